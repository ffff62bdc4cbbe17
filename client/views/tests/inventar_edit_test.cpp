// The item editor's shared rules over the real item table: the search tags and the change
// log's lines under de_DE.UTF-8.
#include <gtest/gtest.h>

#include <locale.h>

#include <algorithm>
#include <functional>

#include "client/views/InventarEdit.h"
#include "client/views/tests/views_test_support.h"
#include "platform/civil.h"

namespace client::views {
namespace {

// Tags are joined with CRLF. The description takes part even when empty and then sorts first,
// which gives the leading line break; other empty texts are dropped. Of spellings that differ in
// case the first one met stays: the description HP beats hp, and lager beats the later LAGER.
TEST(InvTags, SortedOnceIgnoringCaseWithTheDescriptionAlways) {
  // The umlaut literals are split after the escape because b is a hex digit: written in one piece,
  // \x9C would swallow the b of "bung".
  struct Case {
    const char* name;
    std::string description;
    std::vector<std::string> texts;
    std::string tags;
  } const cases[] = {
      {"empty description first", "", {"Drucker", "Lager"}, "\r\nDrucker\r\nLager"},
      {"once, any case, sorted", "HP", {"lager", "Drucker", "LAGER", "", "hp"}, "Drucker\r\nHP\r\nlager"},
      {"umlauts compared", "", {"\xC3\x9C" "bung", "\xC3\xBC" "bung"}, "\r\n\xC3\x9C" "bung"},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildTagText(c.description, c.texts), c.tags) << c.name;
}

class InvTagsTest : public testing::TConnectedTest {};

TEST_F(InvTagsTest, TheItemsStringFieldsWithoutTheUnloggedOnes) {
  varnex::TVARNEXTable items;
  // The table finds its database by name, so it has to carry the names of the fixture's session
  // and database before OpenData.
  items.SetSessionName(dm_->DBSession.SessionName());
  items.SetDatabaseName(dm_->myDatabase.DatabaseName());
  items.SetTableName("TINVENTAR");
  dm_->OpenData(&items);
  items.Append();
  items.FieldByName("INV_NAME")->SetAsString("Laptop");
  items.FieldByName("INV_STANDORT")->SetAsString("lager");
  // The same word as INV_STANDORT in another case. The tags below hold it once, as lager, the
  // spelling of INV_STANDORT. UID, BEZIEHUNG and INV_GARANTIE_INFO are filled to show that they
  // stay out.
  items.FieldByName("INV_RAUM")->SetAsString("Lager");
  items.FieldByName("UID")->SetAsString("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
  items.FieldByName("BEZIEHUNG")->SetAsString("{00000000-0000-0000-0000-000000000001}");
  items.FieldByName("INV_GARANTIE_INFO")->SetAsString("nur Memo");
  // Called while the row is still being inserted, since the tags are stored by the Post that
  // follows.
  BuildInvTags(items);
  items.Post();
  EXPECT_EQ(items.FieldByName("INV_TAGS")->AsString(), "\r\nlager\r\nLaptop");
  items.Edit();
  items.FieldByName("INV_BESCHREIBUNG")->SetAsString("Zweiter Stock");
  // The tags are built anew instead of extended: the filled description replaces the empty one, so
  // the leading line break disappears and the text sorts in as Zweiter Stock.
  BuildInvTags(items);
  items.Post();
  EXPECT_EQ(items.FieldByName("INV_TAGS")->AsString(), "lager\r\nLaptop\r\nZweiter Stock");
  // The field name is matched in any case, as the lower-case uid shows.
  EXPECT_TRUE(IsUnloggedField("uid"));
  EXPECT_FALSE(IsUnloggedField("INV_NAME"));
  items.Close();
}

// newlocale returns a null handle when the system lacks the locale. The probe leaves the process's
// own locale untouched and frees the handle it got.
bool HaveLocale(const char* name) {
  locale_t l = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
  if (l == static_cast<locale_t>(0)) return false;
  freelocale(l);
  return true;
}

// 18 December 2026, 09:15:02.
platform::db::TDateTime Frozen() { return static_cast<double>(platform::DaysFromCivil(2026, 12, 18) + 25569) + 33302.0 / 86400; }

// Opens the item table under German settings for each test. LC_ALL is set by the first member, so
// it is in force before the table opens and is restored after the table object is gone.
class ChangeLogTest : public testing::TConnectedTest {
 protected:
  ChangeLogTest() : lc_all_("LC_ALL", "de_DE.UTF-8") {
    items_.SetSessionName(dm_->DBSession.SessionName());
    items_.SetDatabaseName(dm_->myDatabase.DatabaseName());
    items_.SetTableName("TINVENTAR");
    dm_->OpenData(&items_);
  }
  // The destructor body runs before the base class is torn down, so the table closes while the
  // data module and its database still exist.
  ~ChangeLogTest() override { items_.Close(); }
  client::testing::ScopedEnv lc_all_;
  varnex::TVARNEXTable items_;
};

TEST_F(ChangeLogTest, LinesOfAnInsertAndOfEdits) {
  // The expected lines contain German dates, which cannot come out right without the installed
  // locale; the test is skipped then, not failed.
  if (!HaveLocale("de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  EXPECT_EQ(UserDateTimeText(Frozen()), "18.12.2026 09:15:02");
  const std::string at = "18.12.2026 09:15:02 ";

  // An insert logs its filled string fields as "New"; dates, UID and prices do not log.
  items_.Append();
  items_.FieldByName("INV_NAME")->SetAsString("Neues Inventar");
  items_.FieldByName("INV_STATUS_RADIO")->SetAsString("Neu");
  items_.FieldByName("INV_STANDORT")->SetAsString("Lager");
  items_.FieldByName("UID")->SetAsString("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
  items_.FieldByName("INV_ERSTELLT")->SetAsDateTime(Frozen());
  items_.FieldByName("INV_KAUFDATUM")->SetAsDateTime(Frozen());
  items_.FieldByName("INV_ANSCHAFFUNGSWERT")->SetAsFloat(100);
  // INV_STATUS_RADIO was filled before INV_STANDORT but is logged after it, so the order of the
  // lines does not follow the order of typing.
  EXPECT_EQ(ChangeLogLines(items_, Frozen()),
            (std::vector<std::string>{at + "[INV_NAME] = New -> Neues Inventar", at + "[INV_STANDORT] = New -> Lager",
                                      at + "[INV_STATUS_RADIO] = New -> Neu"}));
  // Must come before Post: the log is a field of the same row and is stored with it.
  AppendChangeLog(items_, Frozen());
  items_.Post();

  struct Case {
    const char* name;
    // Runs on the row in edit state. The old values on the left of the arrows are those posted
    // above: Lager, 18.12.2026 and 100. The purchase date, silent on insert, is logged on an edit
    // without its time: 18 plus 3 days gives 21.12.2026.
    std::function<void(platform::db::TDataSet&)> change;
    std::vector<std::string> lines;
  } const cases[] = {
      {"text changed", [](auto& d) { d.FieldByName("INV_STANDORT")->SetAsString("B\xC3\xBCro 2"); },
       {at + "[INV_STANDORT] = Lager -> B\xC3\xBCro 2"}},
      {"text cleared", [](auto& d) { d.FieldByName("INV_STANDORT")->Clear(); }, {at + "[INV_STANDORT] = Lager -> Delete"}},
      {"purchase date", [](auto& d) { d.FieldByName("INV_KAUFDATUM")->SetAsDateTime(Frozen() + 3); },
       {at + "[INV_KAUFDATUM] = 18.12.2026 -> 21.12.2026"}},
      {"price", [](auto& d) { d.FieldByName("INV_ANSCHAFFUNGSWERT")->SetAsFloat(120); }, {}},
      {"unlogged fields",
       [](auto& d) {
         d.FieldByName("UID")->SetAsString("{00000000-0000-0000-0000-000000000001}");
         d.FieldByName("BEZIEHUNG")->SetAsString("x");
         d.FieldByName("INV_TAGS")->SetAsString("y");
       },
       {}},
      {"same text again", [](auto& d) { d.FieldByName("INV_STANDORT")->SetAsString("Lager"); }, {}},
  };
  for (const Case& c : cases) {
    items_.Edit();
    c.change(items_);
    EXPECT_EQ(ChangeLogLines(items_, Frozen()), c.lines) << c.name;
    // Cancel puts the stored row back, so each case starts from the same values and no case sees
    // another's change.
    items_.Cancel();
  }
  // The log holds the insert's lines; cancelled edits left the row as it was.
  EXPECT_EQ(items_.FieldByName("INV_CHANGE_LOG")->AsString(),
            at + "[INV_NAME] = New -> Neues Inventar\r\n" + at + "[INV_STANDORT] = New -> Lager\r\n" + at +
                "[INV_STATUS_RADIO] = New -> Neu");
  EXPECT_EQ(items_.FieldByName("INV_STANDORT")->AsString(), "Lager");
}

TEST_F(ChangeLogTest, ANewItemGetsItsDefaultsNumberAndThreeNewLines) {
  if (!HaveLocale("de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  // The last number given out is 41 and the step 1, so the next is 42; five digits and the prefix
  // make INV-00042.
  dm_->SqlExecute("INSERT INTO TINVENTAR_NR (PRAEFIX, STELLEN, INKREMENT, INVENTARNR, AUTO) VALUES ('INV-', 5, 1, 41, True)");
  items_.Append();
  // The defaults go in first, because the log reports the fields that are filled at the time of
  // the call.
  ApplyInsertDefaults(*dm_, items_, Frozen(), nullptr);
  AppendChangeLog(items_, Frozen());
  items_.Post();
  EXPECT_EQ(items_.FieldByName("INV_NAME")->AsString(), "Neues Inventar");
  EXPECT_EQ(items_.FieldByName("INV_STATUS_RADIO")->AsString(), "Neu");
  EXPECT_EQ(items_.FieldByName("INV_NUMMER")->AsString(), "INV-00042");
  EXPECT_DOUBLE_EQ(items_.FieldByName("INV_ERSTELLT")->AsDateTime(), Frozen());
  const std::string uid = items_.FieldByName("UID")->AsString();
  // A braced GUID: 32 hex digits, 4 hyphens and 2 braces make 38 characters.
  EXPECT_EQ(uid.size(), 38u);
  EXPECT_EQ(uid.front(), '{');
  EXPECT_EQ(uid.back(), '}');
  std::string log = items_.FieldByName("INV_CHANGE_LOG")->AsString();
  std::vector<std::string> fields;
  // Collects the bracketed field names by jumping from one [ to the next. Nothing else in these
  // lines contains a bracket. Sorting afterwards makes the check independent of the order of the
  // lines.
  for (size_t at = log.find('['); at != std::string::npos; at = log.find('[', at + 1))
    fields.push_back(log.substr(at + 1, log.find(']', at) - at - 1));
  std::sort(fields.begin(), fields.end());
  EXPECT_EQ(fields, (std::vector<std::string>{"INV_NAME", "INV_NUMMER", "INV_STATUS_RADIO"})) << log;
  // Two breaks for three lines: entries are separated by a line break and the last one has none
  // after it.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_NE(log.find("[INV_NUMMER] = New -> INV-00042"), std::string::npos);
  EXPECT_TRUE(msgs_.All().empty());
}

}  // namespace
}  // namespace client::views
