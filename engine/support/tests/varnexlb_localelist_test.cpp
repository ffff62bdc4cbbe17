/*
 * Checks a string list that can keep itself sorted under a chosen locale and ignores case when it
 * searches. Find tells whether an item is present and sets index to its place or, when it is
 * absent, to the place where it would be inserted. Other searches match by a prefix, and a change
 * of locale or of the sorted flag puts existing items in a new order.
 */
#include "engine/support/varnexlb_localelist.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace varnex {
namespace {

constexpr uint32_t kEnglishUS = 0x0409;
constexpr uint32_t kGerman = 0x0407;

std::unique_ptr<TVARNEXLocaleStringList> ListOf(uint32_t locale,
                                                std::initializer_list<const char*> items) {
  auto list = std::make_unique<TVARNEXLocaleStringList>();
  list->SetLocaleID(locale);
  for (const char* item : items) list->Add(item);
  return list;
}

TEST(LocaleStringList, FindIgnoresCaseUnderEveryLocale) {
  for (uint32_t locale : {0u, kEnglishUS}) {
    SCOPED_TRACE(locale);
    auto list = ListOf(locale, {"THE", "AND", "OF"});
    int32_t index = -1;
    // The sorted order is AND, OF, THE, so THE is at 2. THEY would follow it, which gives index 3,
    // one past the last item.
    EXPECT_TRUE(list->Find("the", index));
    EXPECT_EQ((*list)[index], "THE");
    EXPECT_TRUE(list->Find("The", index));
    EXPECT_EQ(list->Add("the"), index);  // duplicate dropped
    EXPECT_EQ(list->Count(), 3);
    EXPECT_FALSE(list->Find("THEY", index));
    EXPECT_EQ(index, 3);
    EXPECT_EQ(list->IndexOf("of"), 1);
    EXPECT_EQ(list->IndexOf("or"), -1);
  }
}

TEST(LocaleStringList, LocaleOrderDiffersFromByteOrder) {
  auto bytes = ListOf(0, {"zebra", "\xC4pfel", "Birne"});
  // Byte 0xC4 is above every ASCII letter, so byte order puts that word last; the German order
  // ranks the letter with A and puts it first.
  EXPECT_EQ(bytes->Items(), (std::vector<std::string>{"Birne", "zebra", "\xC4pfel"}));
  auto german = ListOf(kGerman, {"zebra", "\xC4pfel", "Birne"});
  EXPECT_EQ(german->Items(), (std::vector<std::string>{"\xC4pfel", "Birne", "zebra"}));
  int32_t index = -1;
  EXPECT_TRUE(german->Find("apfel", index));  // diacritics ignored too
  EXPECT_EQ(index, 0);
  bytes->SetLocaleID(kGerman);  // re-sorted
  EXPECT_EQ(bytes->Items(), german->Items());
  EXPECT_LT(LocaleStringListCompare(*german, 0, 1), 0);
}

TEST(LocaleStringList, PartialSearches) {
  auto list = ListOf(0, {"inter*", "zebra"});
  int32_t index = -1;
  EXPECT_TRUE(list->FindUsingPartials("international", index));
  EXPECT_EQ(index, 0);
  // Without partials the * is an ordinary character. It sorts before n, so the text would be
  // inserted after inter*, at 1.
  EXPECT_FALSE(list->Find("international", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(list->FindUsingPartials("int", index));
  EXPECT_TRUE(list->FindUsingPartials("ZEBRA", index));
  EXPECT_EQ(index, 1);

  auto words = ListOf(0, {"aa", "abc", "abd", "abe", "b"});
  index = 0;
  // Just the first 2 characters count, and index is both start and result: from 0, aa is passed
  // over and abc found at 1; from 4 only b remains, and index stays as it was.
  EXPECT_TRUE(words->FindPartial("abx", index, 2));
  EXPECT_EQ(index, 1);  // the first item beginning with ab
  index = 2;
  EXPECT_TRUE(words->FindPartial("abx", index, 2));
  EXPECT_EQ(index, 2);
  index = 4;
  EXPECT_FALSE(words->FindPartial("abx", index, 2));
  EXPECT_EQ(index, 4);

  TVARNEXLocaleStringList empty;
  index = -1;
  EXPECT_FALSE(empty.Find("x", index));
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(empty.FindUsingPartials("x", index));
  EXPECT_EQ(index, 0);
  index = 3;
  EXPECT_FALSE(empty.FindPartial("x", index, 1));
  EXPECT_EQ(index, 3);
}

TEST(LocaleStringList, DuplicatesAndUnsortedLists) {
  TVARNEXLocaleStringList list;
  list.SetDuplicates(TVARNEXDuplicates::dupAccept);
  list.Add("b");
  // With duplicates accepted, B stays beside b although the two compare as equal; the default
  // drops the second.
  list.Add("B");
  list.Add("a");
  EXPECT_EQ(list.Count(), 3);
  list.SetSorted(false);
  list.Add("0");
  EXPECT_EQ(list[3], "0");
  list.SetSorted(true);
  EXPECT_EQ(list[0], "0");
  list.Delete(0);
  EXPECT_EQ(list[0], "a");
}

TEST(LocaleStringList, ListsEqual) {
  EXPECT_TRUE(LocaleStringListsEqual(0, nullptr, nullptr));
  auto a = ListOf(0, {"x", "y"});
  // Both lists were sorted while being filled, so the order of adding does not matter and the
  // items differ only in case.
  auto b = ListOf(0, {"Y", "X"});
  auto c = ListOf(0, {"x"});
  auto d = ListOf(0, {"x", "z"});  // same count, one item differs
  EXPECT_FALSE(LocaleStringListsEqual(0, a.get(), nullptr));
  EXPECT_TRUE(LocaleStringListsEqual(0, a.get(), b.get()));
  EXPECT_FALSE(LocaleStringListsEqual(0, a.get(), c.get()));
  EXPECT_FALSE(LocaleStringListsEqual(0, a.get(), d.get()));
  EXPECT_FALSE(LocaleStringListsEqual(0, d.get(), a.get()));
}

}  // namespace
}  // namespace varnex
