/*
 * Pins the sort orders for file and table names, lock offsets, buffer numbers, table managers and
 * characters. The comparisons return -1, 0 or 1, and lookups in sorted lists depend on that order
 * staying consistent.
 */
#include "engine/storage/varnexen_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace varnex {
namespace {

TEST(Orderings, NamesCompareTrimmedAndWithoutCase) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"  Customer.DAT ", "customer.dat", 0},
      {"\\data\\\xC4RGER.dat", "\\DATA\\\xE4rger.DAT", 0},
      {"alpha", "beta", -1},
      {"beta", "Alpha", 1},
      {"abc", "abcd", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(CompareFileName(c.a, c.b), c.expected);
    EXPECT_EQ(CompareTableManagerName(c.a, c.b), c.expected);
  }
}

TEST(Orderings, NumbersCompareAsSigned64Bit) {
  EXPECT_EQ(CompareLockOffset(INT64_MAX, INT64_MAX - 1), 1);
  // An unsigned comparison would put -1 last.
  EXPECT_EQ(CompareLockOffset(-1, 0), -1);
  EXPECT_EQ(CompareLockOffset(7, 7), 0);
  EXPECT_EQ(CompareBufferNumber(2, 10), -1);
}

TEST(Orderings, TablesWithoutLockManagerComeFirstThenByTableID) {
  struct Entry {
    bool hasLock;
    std::uint32_t id;
  };
  std::vector<Entry> entries = {{true, 9}, {false, 50}, {true, 2}, {false, 1}, {true, 5}};
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return CompareTableManagerLockID(a.hasLock, a.id, b.hasLock, b.id) < 0;
  });
  EXPECT_FALSE(entries[0].hasLock);
  EXPECT_FALSE(entries[1].hasLock);
  EXPECT_EQ(entries[2].id, 2u);
  EXPECT_EQ(entries[3].id, 5u);
  EXPECT_EQ(entries[4].id, 9u);
  // Without lock managers the IDs are ignored, so 50 and 1 tie.
  EXPECT_EQ(CompareTableManagerLockID(false, 50, false, 1), 0);
}

TEST(Orderings, CharactersOfLocaleZeroCompareByCode) {
  // By code 'a' is 97 and 'B' is 66; an alphabetical order would give -1.
  EXPECT_EQ(CompareCharByLocale(0, 'a', 'B'), 1);
  EXPECT_EQ(CompareCharByLocale(0, 0xE4, 0xE4), 0);
}

}  // namespace
}  // namespace varnex
