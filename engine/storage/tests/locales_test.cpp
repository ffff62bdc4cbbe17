/*
 * Checks the engine's locale catalogue: its order, the conversions between names and numeric IDs,
 * the byte orderings and the format settings of chosen locales. The fixture fills the catalogue of
 * a fresh engine before each test body, and the tests then query it; the format test also swaps
 * the settings shared by the process. ID 0 is the ANSI entry and serves as the baseline, while
 * 0x7777 plays an ID the catalogue lacks. The ICU collation version is checked without an engine.
 */
#include "engine/storage/varnexen_locales.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_order.h"

namespace varnex {
namespace {

class Locales : public ::testing::Test {
 protected:
  void SetUp() override { engine.PopulateLocales(); }
  TVARNEXEngineManager engine;
};

TEST_F(Locales, TheListStartsWithAnsiStandardAndIsSortedByName) {
  const auto& list = engine.LocaleList();
  ASSERT_GT(list.size(), 10u);
  EXPECT_EQ(list[0]->ID(), 0u);
  EXPECT_EQ(list[0]->Name(), "ANSI Standard");
  EXPECT_EQ(list[0]->ShortName(), "ANSI");
  // Starts at 2, so the first pair compared is entries 1 and 2. Entry 0 holds its place by rule,
  // not by name.
  for (std::size_t i = 2; i < list.size(); ++i) {
    EXPECT_LE(CompareLocaleName(*list[i - 1], *list[i]), 0) << list[i]->Name();
  }
  for (const auto& l : list) EXPECT_FALSE(l->ShortName().empty()) << l->Name();
}

TEST_F(Locales, NamesAndIDsConvertBothWays) {
  // Name lookup ignores letter case: the list holds "ANSI Standard", yet the lower-case and
  // upper-case spellings both find it.
  EXPECT_EQ(engine.ConvertLocaleConstantToID("ansi standard"), 0u);
  EXPECT_FALSE(engine.IsValidLocaleConstant(""));
  EXPECT_TRUE(engine.IsValidLocaleConstant("ANSI STANDARD"));
  EXPECT_EQ(engine.ConvertLocaleConstantToID("German (Germany)"), 0x0407u);
  EXPECT_EQ(engine.ConvertIDToLocaleConstant(0x0409), "English (United States)");
  EXPECT_EQ(engine.ConvertIDToLocaleConstant(0x7777), "");
  EXPECT_TRUE(engine.IsValidLocale(0));
  EXPECT_TRUE(engine.IsValidLocale(0x0407));
  // The phone book order is a locale of its own, with a separate ID and short name, not a setting
  // of 0x0407.
  EXPECT_EQ(engine.ConvertLocaleConstantToID("German (German Phone Book)"), GermanPhoneBookLocaleID);
  std::vector<std::pair<std::string, std::uint32_t>> names;
  engine.GetLocaleNames(names);
  ASSERT_EQ(names.size(), engine.LocaleList().size());
  EXPECT_EQ(names[0], (std::pair<std::string, std::uint32_t>{"ANSI Standard", 0}));
  auto dep = std::find_if(engine.LocaleList().begin(), engine.LocaleList().end(),
                          [](const auto& l) { return l->ID() == GermanPhoneBookLocaleID; });
  // An ASSERT, because the next line dereferences the iterator and end() must not be dereferenced.
  ASSERT_NE(dep, engine.LocaleList().end());
  EXPECT_EQ((*dep)->ShortName(), "DEP");
}

TEST_F(Locales, CharacterMaps) {
  TVARNEXCharMap identity;
  std::iota(identity.begin(), identity.end(), 0);
  EXPECT_EQ(engine.GetLocaleCharMap(0), identity);
  // An unknown ID falls back to plain byte order.
  EXPECT_EQ(engine.GetLocaleCharMap(0x7777), identity);

  const TVARNEXCharMap& german = engine.GetLocaleCharMap(0x0407);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(german[i], i);
  // Sorting a copy gives 0, 1, 2 and so on only if no byte value is lost or repeated.
  TVARNEXCharMap sorted = german;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, identity);  // a permutation
  // The map is indexed by sort position and holds the byte that belongs there, so the rank of a
  // byte is found by searching for its value.
  auto pos = [&](std::uint8_t c) { return std::find(german.begin(), german.end(), c) - german.begin(); };
  EXPECT_LT(pos('a'), pos('b'));
  EXPECT_LT(pos(0xE4), pos('b'));  // "ä" sorts with "a"
  EXPECT_LT(pos('9'), pos('a'));
}

TEST_F(Locales, FormatSettings) {
  TVARNEXLocaleSettings ansi;
  engine.GetDefaultLocaleSettings(0, ansi);
  EXPECT_EQ(ansi.ShortTimeFormat, "hh:mm");
  EXPECT_EQ(ansi.LongTimeFormat, "hh:mm:ss");
  EXPECT_EQ(ansi.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(ansi.LongDateFormat, "dddd, mmmm dd, yyyy");
  EXPECT_EQ(ansi.DateSeparator, '-');
  EXPECT_EQ(ansi.CurrencyDecimals, 2);
  EXPECT_EQ(ansi.CurrencyString, "");
  // Name arrays count from 0: months run from January at 0 to December at 11, and weeks start with
  // Sunday.
  EXPECT_EQ(ansi.LongMonthNames[11], "December");
  EXPECT_EQ(ansi.ShortDayNames[0], "Sun");

  TVARNEXLocaleSettings us;
  engine.GetDefaultLocaleSettings(0x0409, us);
  EXPECT_EQ(us.ShortTimeFormat, "h:mm AMPM");
  EXPECT_EQ(us.LongTimeFormat, "h:mm:ss AMPM");
  EXPECT_EQ(us.ShortDateFormat, "M/d/yyyy");
  EXPECT_EQ(us.LongDateFormat, "dddd, MMMM d, yyyy");
  EXPECT_EQ(us.DateSeparator, '/');
  EXPECT_EQ(us.CurrencyString, "$");
  EXPECT_EQ(us.CurrencyFormat, 0);
  EXPECT_EQ(us.CurrencyDecimals, 2);
  EXPECT_EQ(us.TimeAMString, "AM");
  EXPECT_EQ(us.LongDayNames[0], "Sunday");

  TVARNEXLocaleSettings de;
  engine.GetDefaultLocaleSettings(0x0407, de);
  EXPECT_EQ(de.ShortTimeFormat, "hh:mm");
  EXPECT_EQ(de.ShortDateFormat, "dd.MM.yyyy");
  EXPECT_EQ(de.DateSeparator, '.');
  EXPECT_EQ(de.DecimalSeparator, ',');
  EXPECT_EQ(de.ThousandSeparator, '.');
  EXPECT_EQ(de.CurrencyString, "\x80");  // the euro sign of Windows-1252
  EXPECT_EQ(de.CurrencyFormat, 3);
  EXPECT_EQ(de.NegCurrFormat, 8);
  // One byte per letter, as in Windows-1252. The hex escape ends at "r", which is not a hex digit.
  EXPECT_EQ(de.LongMonthNames[2], "M\xE4rz");
  EXPECT_EQ(de.LongDayNames[0], "Sonntag");

  // The process-wide settings are swapped under the lock and restored.
  engine.LockLocaleSettings();
  // The old settings are copied first and put back before the unlock, so the German ones do not
  // leak into other users of the process-wide state.
  TVARNEXLocaleSettings saved;
  engine.GetLocaleSettings(saved);
  engine.SetLocaleSettings(de);
  TVARNEXLocaleSettings now;
  engine.GetLocaleSettings(now);
  EXPECT_EQ(now, de);
  engine.SetLocaleSettings(saved);
  engine.UnlockLocaleSettings();
}

TEST(LocaleCollation, VersionIsKnownForIcuLocalesOnly) {
  EXPECT_EQ(icu_locale::CollationVersion(0), "");
  EXPECT_FALSE(icu_locale::CollationVersion(0x0407).empty());
}

}  // namespace
}  // namespace varnex
