#include <gtest/gtest.h>

#include "scan/ScanValues.h"

namespace scan {
namespace {

TEST(ScanValues, Timestamps) {
  const double hour = 1.0 / 24;
  // 1 January 2020 is day 43831 after 30 December 1899.
  EXPECT_DOUBLE_EQ(*ConvertScanTimestamp("737425:3600000"), 43831 + hour);
  EXPECT_DOUBLE_EQ(*ConvertScanTimestamp("738000:3600000"), 44406 + hour);  // 29 July 2021, 01:00
  EXPECT_EQ(ConvertScanTimestamp("737425"), 0.0);  // 30 December 1899
  for (const char* bad : {"", ":", "737425:", ":5", "x:1", "0:0", "737425:86400000", "737425:-1", "99999999:0"})
    EXPECT_FALSE(ConvertScanTimestamp(bad).has_value()) << bad;
  // Before 1899 the fraction runs the other way (the date-time sign rule).
  EXPECT_DOUBLE_EQ(*ConvertScanTimestamp("693593:43200000"), -1.5);
}

TEST(ScanValues, SectionNames) {
  for (const char* ok : {"OS", "BIOS_CPU", "A1", "ABCDEFGHIJKLMNOPQRSTUVWXY"}) EXPECT_TRUE(IsImportableSectionName(ok));
  for (const char* bad : {"", "os", "OS\";DELETE", "X/../Y", "A B", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"})
    EXPECT_FALSE(IsImportableSectionName(bad)) << bad;
}

}  // namespace
}  // namespace scan
