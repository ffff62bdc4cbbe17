/*
 * Checks the conversion between calendar dates and day counts from 1970-01-01 in both directions,
 * first against fixed pairs, then by round trip over a long run of days.
 */
#include "platform/civil.h"

#include <gtest/gtest.h>

namespace {

TEST(Civil, KnownDaysBothWays) {
  struct Case {
    int64_t y;
    int m, d;
    int64_t days;
  } cases[] = {
      {1970, 1, 1, 0},       {1969, 12, 31, -1},    {2000, 2, 29, 11016},  {2000, 3, 1, 11017},
      {1899, 12, 30, -25569}, {1601, 1, 1, -134774}, {1, 1, 1, -719162},    {9999, 12, 31, 2932896},
      {1900, 3, 1, -25508},  {0, 2, 29, -719469},   {-1, 12, 31, -719529},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::DaysFromCivil(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
    const platform::CivilDate back = platform::CivilFromDays(c.days);
    EXPECT_EQ(back.year, c.y) << c.days;
    EXPECT_EQ(back.month, c.m) << c.days;
    EXPECT_EQ(back.day, c.d) << c.days;
  }
  // Compiles only while DaysFromCivil stays usable in constant expressions.
  static_assert(platform::DaysFromCivil(1970, 1, 2) == 1);
}

TEST(Civil, RoundTripOverFourCenturies) {
  int64_t prev = platform::DaysFromCivil(1599, 12, 31);
  // 146097 days are 400 Gregorian years, so this runs from 1600-01-01 through 2000-01-01, one day
  // past a full leap-year cycle.
  for (int64_t days = prev + 1; days < prev + 146097 + 2; ++days) {
    const platform::CivilDate c = platform::CivilFromDays(days);
    ASSERT_EQ(platform::DaysFromCivil(c.year, c.month, c.day), days);
  }
}

}  // namespace
