/*
 * Checks the integer list, above all how sorting and the duplicate mode affect adding and
 * searching, and then the texts made for code addresses. The list tests depend on order: each step
 * works on the contents that the one before it left behind. The address tests use a function of
 * the running C library, so they need it at the path given.
 */
#include <gtest/gtest.h>

#include "collectors/Sorvik_Lists.h"

namespace sorvik {
namespace {

TEST(IntegerList, DuplicateModes) {
  struct Case {
    TDuplicates mode;
    int second_index;  // -2: raises
    int count;
  } cases[] = {
      {TDuplicates::dupIgnore, 0, 2},
      {TDuplicates::dupAccept, 0, 3},  // appended, but the first occurrence is returned
      {TDuplicates::dupError, -2, 2},
  };
  for (const Case& c : cases) {
    TIntegerList l;
    // The mode is set while the list is empty, so that it governs each Add below.
    l.SetDuplicates(c.mode);
    EXPECT_EQ(l.Add(7), 0);
    EXPECT_EQ(l.Add(9), 1);
    // -2 can't be an index, so it marks the mode in which the second 7 has to raise and leave the
    // count at 2.
    if (c.second_index == -2) {
      try {
        l.Add(7);
        ADD_FAILURE() << "no error";
      } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "Value 7 already exists in the no duplicates list");
      }
    } else {
      EXPECT_EQ(l.Add(7), c.second_index);
    }
    EXPECT_EQ(l.Count(), c.count) << static_cast<int>(c.mode);
  }
}

TEST(IntegerList, SortedFindAndIndexOf) {
  TIntegerList l;
  for (int64_t v : {7, 5, -3, 5}) l.Add(v);
  // Sorting gives -3, 5, 5, 7, which the indexes below refer to.
  l.SetSorted(true);
  ASSERT_EQ(l.Count(), 4);
  EXPECT_EQ(l[0], -3);
  EXPECT_EQ(l[3], 7);
  EXPECT_EQ(l.IndexOf(5), 1);  // the first of equal values under dupAccept
  int at = -1;
  // On a miss the position is where the value belongs: 6 would go to index 3, before the 7.
  EXPECT_FALSE(l.Find(6, at));
  EXPECT_EQ(at, 3);  // insertion position
  l.Add(6);          // a sorted list stays sorted
  EXPECT_EQ(l.IndexOf(6), 3);
  l.Insert(0, 100);  // breaks the order; IndexOf still searches as if sorted
  EXPECT_EQ(l[0], 100);
  // The list is now 100, -3, 5, 5, 6, 7. A binary search for 100 moves to the right, away from
  // index 0, and finds nothing.
  EXPECT_EQ(l.IndexOf(100), -1);
}

TEST(IntegerList, EqualsAssignAndAverage) {
  TIntegerList a, b;
  EXPECT_TRUE(a.Equals(b));
  // An empty list has no average, so the call throws instead of dividing by zero.
  EXPECT_THROW(a.Average(), std::domain_error);
  a.Add(-2);
  a.Add(4);
  b.Assign(a);
  EXPECT_TRUE(a.Equals(b));
  EXPECT_DOUBLE_EQ(a.Average(), 1.0);
  std::vector<std::string> texts = {"old"};
  // The old contents of the target are replaced, not added to.
  a.AssignTo(texts);
  EXPECT_EQ(texts, (std::vector<std::string>{"-2", "4"}));
  EXPECT_THROW(a.GetItem(2), EListError);
  a.Move(0, 1);
  EXPECT_EQ(a[0], 4);
  a.Delete(0);
  EXPECT_EQ(a.Count(), 1);
}

}  // namespace
}  // namespace sorvik

#include <cstdio>

#include "collectors/Sorvik_DbgHelp.h"

namespace sorvik {
namespace {

TEST(DbgHelp, SymbolTextsOfCodeAddresses) {
  const uint64_t f = reinterpret_cast<uintptr_t>(&fclose);
  const std::string exact = GetAddrModuleSymbol(0, f, 0, "/lib/x86_64-linux-gnu/libc.so.6");
  ASSERT_TRUE(exact.starts_with("libc.so.6!")) << exact;
  EXPECT_EQ(GetAddrSymbolOffset(0, f, 0, "/lib/x86_64-linux-gnu/libc.so.6"), exact);
  // The offset is appended to the symbol in hex, padded to four digits.
  EXPECT_EQ(GetAddrSymbolOffset(0, f + 0x1A, 0, "/lib/x86_64-linux-gnu/libc.so.6"),
            exact + "+ 0x001A");
  // Only the exact start of a function has a module symbol; an address inside it gives an empty
  // text.
  EXPECT_EQ(GetAddrModuleSymbol(0, f + 0x1A, 0, "libc.so.6"), "");
  // Another process: no symbols, the module offset form.
  EXPECT_EQ(GetAddrSymbolOffset(77, 0x401234, 0x400000, "/usr/bin/prog"), "prog + 0x1234");
  EXPECT_EQ(GetAddrModuleSymbol(77, 0x401234, 0x400000, "/usr/bin/prog"), "");
}

TEST(DbgHelp, WindowCallbacksFindNoWindowsWithoutAWindowSystem) {
  std::vector<TWindowRecord> list;
  TEnumWindowsParam p{false, 1234, &list, 0};
  // The callbacks still return true, though they add nothing to the list or the count.
  EXPECT_TRUE(EnumProcessWindowsProc(0x10, p));
  EXPECT_TRUE(EnumChildWindowsProc(0x11, p));
  EXPECT_EQ(p.Count, 0);
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace sorvik
