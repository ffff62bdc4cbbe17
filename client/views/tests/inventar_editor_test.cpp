// The item editor's logic over a real database: a new item through ShowEx's two halves, the
// change log and tags on save, cancel, rights, a refused post kept as typed, the suggestion
// lists, the pages' data sets, the picture search through an xdg-open stub, the PC's tags
// and the delete.
#include <gtest/gtest.h>

#include <QString>

#include <locale.h>

#include <algorithm>
#include <optional>
#include <tuple>

#include "client/views/InventarEdit.h"
#include "engine/storage/varnexen_errors.h"
#include "client/views/InventarSuche.h"
#include "client/views/tests/views_test_support.h"
#include "platform/civil.h"
#include "ui/tests/xdg_open_stub.h"

namespace client::views {
namespace {

using Kind = ScriptedMessages::Kind;

// Asks the system for the locale without switching to it, so the answer has no effect on the test
// that follows. A null handle means it is not installed and must not be freed.
bool HaveLocale(const char* name) {
  locale_t l = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
  if (l == static_cast<locale_t>(0)) return false;
  freelocale(l);
  return true;
}

// 18 December 2026, 09:15:02.
platform::db::TDateTime Frozen() {
  // The whole part counts days, with 25569 shifting DaysFromCivil's result to TDateTime's count.
  // The fraction is the time of day: 9 * 3600 + 15 * 60 + 2 = 33302 seconds of 86400.
  return static_cast<double>(platform::DaysFromCivil(2026, 12, 18) + 25569) + 33302.0 / 86400;
}

// Drives the editor without a window: Prepare opens an item, or a new one for id 0, and Finish
// takes the dialog's result, 1 to save and 2 to cancel. The form works on the connected data
// module of the base fixture.
class InventarEditorTest : public testing::TConnectedTest {
 protected:
  InventarEditorTest() : lc_all_("LC_ALL", "de_DE.UTF-8"), form_(*dm_) {
    // The form's clock is replaced, so the time stamps in the change log can be compared as fixed
    // text.
    form_.Now = Frozen;
    // Keeps the codes the form reports through the data module. In these tests a stored change
    // arrives as 2 and a delete as 1, and the vector shows that cancelled or refused actions
    // report nothing.
    dm_->DoInventarMsg = [this](int msg) { inventar_msgs_.push_back(msg); };
  }
  // A stored item; its INVENTAR_ID.
  int AddItem(const std::string& columns, const std::string& values) {
    // Written with plain SQL past the form, so the row has no change log or tags of the editor's
    // making. The values are pasted in as they are and bring their own quotes. The id is read back
    // as the highest one, which fits because the row was just added.
    dm_->SqlExecute("INSERT INTO TINVENTAR (" + columns + ") VALUES (" + values + ")");
    return dm_->SqlGetInt("SELECT MAX(INVENTAR_ID) FROM TINVENTAR");
  }
  int Items() { return dm_->SqlGetInt("SELECT COUNT(*) FROM TINVENTAR"); }
  // Reads the stored row. Use F for what stands in the editor's row, which may not be saved yet.
  std::string Column(int id, const std::string& column) {
    return dm_->SqlGetStr("SELECT " + column + " FROM TINVENTAR WHERE INVENTAR_ID = " + std::to_string(id));
  }
  platform::db::TField& F(const char* name) { return *form_.Items.FieldByName(name); }

  client::testing::ScopedEnv lc_all_;
  TfmInventarEdit form_;
  std::vector<int> inventar_msgs_;
};

TEST_F(InventarEditorTest, ANewItemStoredAsItsDefaultsOrNothingOnCancel) {
  if (!HaveLocale("de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  dm_->SqlExecute("INSERT INTO TINVENTAR_NR (PRAEFIX, STELLEN, INKREMENT, INVENTARNR, AUTO) VALUES ('INV-', 5, 1, 41, True)");
  ASSERT_TRUE(form_.Prepare(0));
  EXPECT_EQ(form_.Caption(), "Neues Inventar");
  // A new item counts as pending before anything is typed, so OK alone stores it with its
  // defaults.
  EXPECT_TRUE(form_.HasPendingChanges());
  ASSERT_TRUE(form_.Finish(1));
  // A successful Finish closes the item table; after a refused one it stays open for another try.
  EXPECT_FALSE(form_.Items.Active());
  ASSERT_EQ(Items(), 1);
  const int id = dm_->SqlGetInt("SELECT MAX(INVENTAR_ID) FROM TINVENTAR");
  EXPECT_EQ(Column(id, "INV_NAME"), "Neues Inventar");
  EXPECT_EQ(Column(id, "INV_STATUS_RADIO"), "Neu");
  EXPECT_EQ(Column(id, "INV_NUMMER"), "INV-00042");
  const std::string uid = Column(id, "UID");
  EXPECT_EQ(uid.size(), 38u);
  EXPECT_EQ(uid.front(), '{');
  EXPECT_EQ(uid.back(), '}');
  const std::string at = "18.12.2026 09:15:02 ";
  EXPECT_EQ(Column(id, "INV_CHANGE_LOG"), at + "[INV_NAME] = New -> Neues Inventar\r\n" + at +
                                              "[INV_NUMMER] = New -> INV-00042\r\n" + at +
                                              "[INV_STATUS_RADIO] = New -> Neu");
  // The tags: the empty description first, then the texts sorted; the UID is not among them.
  EXPECT_EQ(Column(id, "INV_TAGS"), "\r\nINV-00042\r\nNeu\r\nNeues Inventar");
  EXPECT_EQ(inventar_msgs_, (std::vector<int>{2}));

  // Opened again: the caption names the item; a cancelled new item stores nothing.
  ASSERT_TRUE(form_.Prepare(id));
  EXPECT_EQ(form_.Caption(), "Neues Inventar [" + std::to_string(id) + "]");
  EXPECT_FALSE(form_.HasPendingChanges());
  // OK without a change succeeds but reports nothing: the message list below still holds just the
  // 2 from the first save.
  EXPECT_TRUE(form_.Finish(1));
  ASSERT_TRUE(form_.Prepare(0));
  ASSERT_TRUE(form_.Finish(2));
  EXPECT_EQ(Items(), 1);
  EXPECT_EQ(inventar_msgs_, (std::vector<int>{2}));
  EXPECT_TRUE(msgs_.All().empty()) << msgs_.All()[0].text;
}

TEST_F(InventarEditorTest, AnUnknownIdShowsNothing) {
  AddItem("INV_NAME", "'A'");
  // No item has this id. Prepare answers false without a message and leaves neither the item table
  // nor the PC list open.
  EXPECT_FALSE(form_.Prepare(4711));
  EXPECT_FALSE(form_.Items.Active());
  EXPECT_FALSE(form_.PCList.Active());
  EXPECT_TRUE(msgs_.All().empty());
}

TEST_F(InventarEditorTest, SaveLogsTheChangesAndCancelKeepsTheRow) {
  if (!HaveLocale("de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  const int id = AddItem("INV_NAME, INV_STANDORT, INV_ANSCHAFFUNGSWERT, INV_BESCHREIBUNG",
                         "'Drucker', 'Lager', 100, 'HP LaserJet'");
  ASSERT_TRUE(form_.Prepare(id));
  form_.Items.Edit();
  F("INV_STANDORT").SetAsString("B\xC3\xBCro 2");
  F("INV_ANSCHAFFUNGSWERT").SetAsFloat(120);
  // Result 2 drops the edit, so neither the site nor the log reaches the database, and no message
  // is sent.
  ASSERT_TRUE(form_.Finish(2));
  EXPECT_EQ(Column(id, "INV_STANDORT"), "Lager");
  EXPECT_EQ(Column(id, "INV_CHANGE_LOG"), "");

  ASSERT_TRUE(form_.Prepare(id));
  form_.Items.Edit();
  F("INV_STANDORT").Clear();
  F("INV_RAUM").SetAsString("drucker");
  // The price changes as well but gets no line in the log below, which holds the site and the room
  // alone.
  F("INV_ANSCHAFFUNGSWERT").SetAsFloat(120);
  ASSERT_TRUE(form_.Finish(1));
  EXPECT_EQ(Column(id, "INV_CHANGE_LOG"),
            "18.12.2026 09:15:02 [INV_STANDORT] = Lager -> Delete\r\n18.12.2026 09:15:02 [INV_RAUM] = New -> drucker");
  // The room drucker equals the name Drucker apart from case and is not repeated; the cleared site
  // is gone; the description sorts after the name.
  EXPECT_EQ(Column(id, "INV_TAGS"), "Drucker\r\nHP LaserJet");
  EXPECT_EQ(inventar_msgs_, (std::vector<int>{2}));
}

TEST_F(InventarEditorTest, WithoutEditRightTheFieldStaysAndTheMessageShowsOnce) {
  const int id = AddItem("INV_NAME", "'Drucker'");
  // Removes one bit from the full set, so the refusal below can come from the missing edit right
  // alone.
  dm_->DBRecht = kAllRights & ~CANEDIT;
  ASSERT_TRUE(form_.Prepare(id));
  // The refusal shows its message and then throws EAbort, the silent exception. Finish below adds
  // no second message, which the count of 1 confirms.
  EXPECT_THROW(form_.Items.Edit(), platform::db::EAbort);
  EXPECT_EQ(msgs_.Texts(Kind::kError), (std::vector<std::string>{kNoRightsMessage}));
  EXPECT_TRUE(form_.Finish(1));
  EXPECT_EQ(Column(id, "INV_NAME"), "Drucker");
  EXPECT_EQ(msgs_.All().size(), 1u);

  // Without CANINSERT there is no new item to show.
  dm_->DBRecht = kAllRights & ~CANINSERT;
  msgs_.Clear();
  // A new item without the right is refused in Prepare already, before there is anything to type
  // or to finish.
  EXPECT_FALSE(form_.Prepare(0));
  EXPECT_EQ(msgs_.Texts(Kind::kError), (std::vector<std::string>{kNoRightsMessage}));
  EXPECT_EQ(Items(), 1);
}

TEST_F(InventarEditorTest, EachActionIsEnabledByItsRight) {
  // Checks the action table from three sides: without rights just the entries with Right 0 are
  // enabled, an action's own right is enough, and having the other rights does not make up for its
  // lack.
  for (size_t i = 0; i < kInventarActionCount; ++i) {
    const TInventarAction& a = kInventarActions[i];
    dm_->DBRecht = 0;
    EXPECT_EQ(form_.ActionEnabled(a.Name), a.Right == 0) << a.Name;
    if (a.Right == 0) continue;
    dm_->DBRecht = a.Right;
    EXPECT_TRUE(form_.ActionEnabled(a.Name)) << a.Name;
    dm_->DBRecht = kAllRights & ~a.Right;
    EXPECT_FALSE(form_.ActionEnabled(a.Name)) << a.Name;
  }
  // The two relation actions need the insert and the delete right, both present here.
  // acVertragShow needs one outside this set, and an unknown name counts as disabled.
  dm_->DBRecht = CANINSERT | CANDELETE | VIEWKONTAKT;
  EXPECT_TRUE(form_.ActionEnabled("acNeueBeziehung"));
  EXPECT_TRUE(form_.ActionEnabled("acDelBeziehung"));
  EXPECT_FALSE(form_.ActionEnabled("acVertragShow"));
  EXPECT_FALSE(form_.ActionEnabled("acNoSuchAction"));
}

TEST_F(InventarEditorTest, ARefusedPostKeepsWhatWasTyped) {
  if (!HaveLocale("de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  ASSERT_TRUE(form_.Prepare(0));
  // An item without a name cannot be posted, which makes the save fail for a reason the user can
  // mend.
  F("INV_NAME").Clear();
  F("INV_MODEL").SetAsString("T14");
  EXPECT_FALSE(form_.Finish(1));
  ASSERT_EQ(msgs_.Count(Kind::kError), 1u);
  EXPECT_TRUE(form_.Items.Active());
  // Still inserting: the failed post has not cancelled the row, so the typed model survives and
  // the next Finish can post the same row.
  EXPECT_EQ(form_.Items.State(), platform::db::dsInsert);
  EXPECT_EQ(F("INV_MODEL").AsString(), "T14");
  EXPECT_EQ(Items(), 0);
  // Saved once the name is there: the log holds this post's lines only.
  F("INV_NAME").SetAsString("Notebook");
  ASSERT_TRUE(form_.Finish(1));
  const int id = dm_->SqlGetInt("SELECT MAX(INVENTAR_ID) FROM TINVENTAR");
  const std::string log = Column(id, "INV_CHANGE_LOG");
  // Two breaks mean three lines. Lines left over from the refused post would raise the count.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_NE(log.find("[INV_MODEL] = New -> T14"), std::string::npos) << log;
  EXPECT_EQ(msgs_.Count(Kind::kError), 1u);
}

// The local engine keeps writing through files it holds open when their folder goes, so the
// write error of a lost database is raised where the post writes.
TEST_F(InventarEditorTest, APostOnALostDatabaseKeepsTheTypedItemForTheNextSave) {
  const int id = AddItem("INV_NAME", "'Drucker'");
  // The form's own handler is kept and called first by the replacement. The error is thus raised
  // after the form has done its work before the post, at the point where the engine would write.
  const auto before_post = form_.Items.BeforePost;
  bool lose = false;
  form_.Items.BeforePost = [&](platform::db::TDataSet* ds) {
    before_post(ds);
    if (lose) throw varnex::EVARNEXEngineError(varnex::VARNEX_WRITEERR);
  };
  int lost = 0;
  // Counts the reports of a lost connection; the 2 at the end stands for one in each round of the
  // loop.
  dm_->DoConnectionLost = [&] { ++lost; };
  // Id 0 covers a row being inserted and id a row being edited, as both have to survive the loss
  // of the database.
  for (const int item : {0, id}) {
    ASSERT_TRUE(form_.Prepare(item));
    if (item) form_.Items.Edit();
    F("INV_NAME").SetAsString("Getippt");
    F("INV_RAUM").SetAsString("R 12");
    msgs_.Clear();
    lose = true;
    EXPECT_FALSE(form_.Finish(1)) << item;
    // Switched off at once: the next Finish has to fail because the connection is gone, not
    // through the thrown error.
    lose = false;
    EXPECT_EQ(msgs_.Count(Kind::kError), 1u) << item;
    // The write error makes the data module drop the connection, while the typed row stays with
    // the form.
    EXPECT_FALSE(dm_->myDatabase.Connected());
    // A save before the reconnect changes nothing and still keeps the item.
    EXPECT_FALSE(form_.Finish(1));
    // Still 1: saving without a connection fails quietly, after the message already shown.
    EXPECT_EQ(msgs_.Count(Kind::kError), 1u) << msgs_.All().back().text;
    ASSERT_TRUE(dm_->ConnectDB());

    // Full rights are set by hand after the reconnect, so that the save does not depend on what
    // ConnectDB leaves in DBRecht.
    dm_->DBRecht = kAllRights;
    msgs_.Clear();
    ASSERT_TRUE(form_.Finish(1)) << (msgs_.All().empty() ? "" : msgs_.All()[0].text);
    // Exactly one row proves that the earlier attempts stored nothing and that the last one stored
    // the item once.
    EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TINVENTAR WHERE INV_NAME = 'Getippt' AND INV_RAUM = 'R 12'"), 1)
        << item;
    EXPECT_TRUE(msgs_.All().empty()) << msgs_.All()[0].text;
    // Removes the item the first round added. Otherwise the second round, which gives the edited
    // item the same name and room, would count two.
    dm_->SqlExecute("DELETE FROM TINVENTAR WHERE INV_NAME = 'Getippt' AND INVENTAR_ID <> " + std::to_string(id));
  }
  EXPECT_EQ(lost, 2);
  EXPECT_EQ(Column(id, "INV_NAME"), "Getippt");
  const std::string log = Column(id, "INV_CHANGE_LOG");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;  // name and room, once
}

TEST_F(InventarEditorTest, ComboListsAreSortedOnceIgnoringCase) {
  // Two spellings of one site, a second site and an item without any. The list below keeps two
  // entries: the repeated spelling is folded and the blank one left out.
  for (const auto& [name, site] : {std::pair{"a", "lager"}, std::pair{"b", "B\xC3\xBCro"}, std::pair{"c", "Lager"},
                                   std::pair{"d", ""}}) {
    ASSERT_TRUE(form_.Prepare(0));
    F("INV_NAME").SetAsString(name);
    // Tests the first character, so for the empty literal the field is never assigned and stays
    // null.
    if (*site) F("INV_STANDORT").SetAsString(site);
    ASSERT_TRUE(form_.Finish(1));
  }
  ASSERT_TRUE(form_.Prepare(0));
  const std::vector<std::string> list = form_.ComboList("INV_STANDORT");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], "B\xC3\xBCro");
  // Which of the two spellings survives is left open, so the entry is compared in lower case.
  EXPECT_EQ(QString::fromStdString(list[1]).toLower(), "lager");
  std::vector<std::string> names = form_.TextSuggestions("INV_NAME");
  // No order is asked of the text suggestions, unlike the combo list above.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d"}));
  // Only a column of the item table is asked for.
  EXPECT_TRUE(form_.ComboList("INV_NAME FROM TRECHTE --").empty());
  EXPECT_TRUE(form_.ComboList("NO_SUCH_COLUMN").empty());
  EXPECT_TRUE(msgs_.All().empty());
  form_.Finish(2);
}

TEST_F(InventarEditorTest, EachPageOpensItsDataSetOnlyWhileShown) {
  // The monitor names this UID in lower case and must still be found as related. The mouse names a
  // UID that differs in its last digit and must not be.
  const int id = AddItem("INV_NAME, UID", "'PC', '{AAAAAAAA-0000-0000-0000-000000000001}'");
  AddItem("INV_NAME, BEZIEHUNG", "'Monitor', '{aaaaaaaa-0000-0000-0000-000000000001}'");
  AddItem("INV_NAME, BEZIEHUNG", "'Maus', '{AAAAAAAA-0000-0000-0000-000000000002}'");
  dm_->SqlExecute("INSERT INTO TKONTAKT (UID, KONTAKTNAME) VALUES ('{K}', 'Meier')");
  dm_->SqlExecute("INSERT INTO TKONTAKT_INV (KONTAKT_ID, INVENTAR_ID) VALUES (" +
                  std::to_string(dm_->SqlGetInt("SELECT MAX(KONTAKT_ID) FROM TKONTAKT")) + ", " + std::to_string(id) +
                  ")");
  ASSERT_TRUE(form_.Prepare(id));
  // Preparing an item opens none of the page data sets; they wait until their page is shown.
  EXPECT_EQ(form_.OpenPageDataSets(), 0);
  struct Case {
    int page;
    platform::db::TDataSet* data_set;
  } const cases[] = {{pgKontakt, &form_.Contacts},       {pgBeziehungen, &form_.Relations},
                     {pgDokumente, &form_.Documents},    {pgPropertys, &form_.PropertyValues},
                     {pgVertraege, &form_.Contracts}};
  for (const Case& c : cases) {
    form_.SetPage(c.page);
    EXPECT_TRUE(c.data_set->Active()) << c.page;
    // Exactly 1 after each change of page: the new page's data set is open and the previous page's
    // has been closed.
    EXPECT_EQ(form_.OpenPageDataSets(), 1) << c.page;
    EXPECT_EQ(form_.PictureSearchVisible(), false);
  }
  form_.SetPage(pgKontakt);
  // The contact is reached through its row in TKONTAKT_INV, which ties it to the item.
  ASSERT_EQ(form_.Contacts.RecordCount(), 1);
  EXPECT_EQ(form_.Contacts.FieldByName("KONTAKTNAME")->AsString(), "Meier");
  form_.SetPage(pgBeziehungen);
  ASSERT_EQ(form_.Relations.RecordCount(), 1);
  EXPECT_EQ(form_.Relations.FieldByName("INV_NAME")->AsString(), "Monitor");
  form_.SetPage(pgBild);
  // The picture page has no data set of its own, so leaving the relations page brings the count
  // back to 0. It is also the page on which the picture search shows.
  EXPECT_EQ(form_.OpenPageDataSets(), 0);
  EXPECT_TRUE(form_.PictureSearchVisible());
  ASSERT_TRUE(form_.Finish(2));
  EXPECT_EQ(form_.OpenPageDataSets(), 0);
  EXPECT_TRUE(msgs_.All().empty()) << msgs_.All()[0].text;
}

TEST_F(InventarEditorTest, PictureSearchPassesTheModelPercentEncoded) {
  // Takes the place of xdg-open for as long as the object lives, so it has to exist before the
  // search starts a program and stay until its lines are read.
  const ui::testing::XdgOpenStub xdg_open;
  const int id = AddItem("INV_NAME, INV_MODEL", "'X', 'A&B 1/2'");
  const int none = AddItem("INV_NAME", "'Y'");
  ASSERT_TRUE(form_.Prepare(none));
  // This item has no model, so there is nothing to search for and the call answers false.
  EXPECT_FALSE(form_.PictureSearch());
  form_.Finish(2);
  ASSERT_TRUE(form_.Prepare(id));
  ASSERT_TRUE(form_.PictureSearch());
  // & becomes %26, the space %20 and / becomes %2F. A bare & would end the q parameter and cut the
  // model down to A. The stub is waited for, since the opener runs as a process of its own.
  EXPECT_EQ(xdg_open.WaitLines(1), "[https://www.google.com/search?tbm=isch&q=A%26B%201%2F2]\n");
  form_.Finish(2);
}

TEST_F(InventarEditorTest, SavingAnItemOfAPcRebuildsThePcsTags) {
  dm_->SqlExecute("INSERT INTO TPC_ID (HOSTNAME) VALUES ('ws01')");
  const int pc = dm_->SqlGetInt("SELECT MAX(PC_ID) FROM TPC_ID");
  // PC_ID ties the item to the computer; through it the save below finds the row whose tags need
  // rebuilding.
  const int id = AddItem("INV_NAME, PC_ID", "'Rechner', " + std::to_string(pc));
  ASSERT_TRUE(form_.Prepare(id));
  EXPECT_FALSE(form_.PCLinkEnabled());
  form_.Items.Edit();
  F("INV_MODEL").SetAsString("Optiplex");
  ASSERT_TRUE(form_.Finish(1));
  // Read from the PC's row, not the item's: the new model must be found there after the item was
  // saved.
  const std::string tags = dm_->SqlGetStr("SELECT PC_TAGS FROM TPC_ID WHERE PC_ID = " + std::to_string(pc));
  EXPECT_NE(tags.find("Optiplex"), std::string::npos) << tags;
  EXPECT_TRUE(msgs_.All().empty()) << msgs_.All()[0].text;
}

TEST_F(InventarEditorTest, DeleteAsksAndTakesTheContactLinks) {
  const int id = AddItem("INV_NAME", "'Alt'");
  // A link alone is enough here; no contact with this id is created. The delete has to clear the
  // link table along with the item.
  dm_->SqlExecute("INSERT INTO TKONTAKT_INV (KONTAKT_ID, INVENTAR_ID) VALUES (7, " + std::to_string(id) + ")");
  ASSERT_TRUE(form_.Prepare(id));
  // The answer is queued before the call that asks. Three tries follow: declined, accepted without
  // the right, accepted with it.
  msgs_.Answer(false);
  EXPECT_FALSE(form_.DeleteInv());
  EXPECT_EQ(Items(), 1);
  dm_->DBRecht = kAllRights & ~CANDELETE;
  msgs_.Answer(true);
  EXPECT_FALSE(form_.DeleteInv());
  EXPECT_EQ(Items(), 1);
  dm_->DBRecht = kAllRights;
  msgs_.Answer(true);
  EXPECT_TRUE(form_.DeleteInv());
  EXPECT_EQ(Items(), 0);
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TKONTAKT_INV"), 0);
  // One entry: neither the declined nor the refused delete reported anything.
  EXPECT_EQ(inventar_msgs_, (std::vector<int>{1}));
  // Three questions for three tries: the question comes before the check of the right, so it is
  // asked even when the delete is then refused.
  EXPECT_EQ(msgs_.Texts(Kind::kQuestion), (std::vector<std::string>(3, kDeleteItemQuestion)));
  EXPECT_EQ(msgs_.Texts(Kind::kError), (std::vector<std::string>{kNoRightsMessage}));
  form_.Finish(2);
}

TEST_F(InventarEditorTest, WarrantyEndsCalendarMonthsAfterThePurchase) {
  // bought and months are SQL literals, which lets a case pass NULL. One month after 31 January
  // 2026 is clamped to 28 February; 24 months lead to the same day two years on. Missing months
  // count as none and give the purchase date itself, while a missing purchase date gives no end at
  // all.
  struct Case {
    const char* name;
    const char* bought;
    const char* months;
    std::optional<std::tuple<int, int, int>> end;
  } const cases[] = {
      {"clamped to the month's end", "'2026-01-31'", "1", std::tuple{2026, 2, 28}},
      {"over a year", "'2026-12-18'", "24", std::tuple{2028, 12, 18}},
      {"no months", "'2026-12-18'", "NULL", std::tuple{2026, 12, 18}},
      {"no purchase date", "NULL", "12", std::nullopt},
  };
  for (const Case& c : cases) {
    const int id = AddItem("INV_NAME, INV_KAUFDATUM, GARANTIE_ZEIT", std::string("'W', ") + c.bought + ", " + c.months);
    ASSERT_TRUE(form_.Prepare(id)) << c.name;
    const auto end = form_.GarantieEnde();
    // An assertion, not an expectation: the loop body reads *c.end when the form returned a value,
    // which is valid only if the two agree.
    ASSERT_EQ(end.has_value(), c.end.has_value()) << c.name;
    if (end) {
      const auto [y, m, d] = *c.end;
      // The end is a whole day without a time of day, hence the bare day count.
      EXPECT_DOUBLE_EQ(*end, static_cast<double>(platform::DaysFromCivil(y, m, d) + 25569)) << c.name;
    }
    form_.Finish(2);
  }
  EXPECT_TRUE(msgs_.All().empty()) << msgs_.All()[0].text;
}

TEST_F(InventarEditorTest, ReportTagsChooseTheReportAndTheModeOverTheCurrentItem) {
  const int id = AddItem("INV_NAME", "'Drucker'");
  std::vector<std::tuple<int, int, TReportDataMode, TReportOpenMode>> calls;
  // Stands in for the report window. Reading the id from the data set it receives proves that the
  // data set is positioned on the edited item.
  form_.ShowReportEx = [&](int tag, platform::db::TDataSet* ds, TReportDataMode data, TReportOpenMode open) {
    calls.emplace_back(tag, ds->FieldByName("INVENTAR_ID")->AsInteger(), data, open);
  };
  ASSERT_TRUE(form_.Prepare(id));
  // The tens choose the report and the units the mode: 11, 12 and 13 give design, preview and
  // print of report 1000, and 21 to 23 the same of 1001. The last four tags match no pair and must
  // cause no call.
  for (const int tag : {11, 12, 13, 21, 22, 23, 10, 14, 31, 0}) form_.Report(tag);
  using M = TReportOpenMode;
  const auto c = TReportDataMode::Current;
  EXPECT_EQ(calls, (std::vector<std::tuple<int, int, TReportDataMode, TReportOpenMode>>{
                       {1000, id, c, M::rDesign}, {1000, id, c, M::rPreview}, {1000, id, c, M::rPrint},
                       {1001, id, c, M::rDesign}, {1001, id, c, M::rPreview}, {1001, id, c, M::rPrint}}));
  form_.Finish(2);
}

TEST_F(InventarEditorTest, EventBodyListsTheItem) {
  const int id = AddItem("INV_NAME, INV_MODEL, INV_BESCHREIBUNG", "'Drucker', 'M1', 'Zeile 1'");
  ASSERT_TRUE(form_.Prepare(id));
  // Empty fields keep their label, so the text has the same lines for every item. The description
  // starts on a line of its own because it may have several.
  EXPECT_EQ(form_.GetEventBody(), "Name: Drucker [" + std::to_string(id) +
                                      "]\r\nModel: M1\r\nGruppe: \r\nNummer: \r\nSeriennummer: \r\nHersteller: "
                                      "\r\nAnwender: \r\nBeschreibung:\r\nZeile 1");
  form_.Finish(2);
}

TEST_F(InventarEditorTest, PropertyPageShowsTheItemsValuesAndKeepsToTheValueList) {
  const int id = AddItem("INV_NAME", "'Drucker'");
  const int other = AddItem("INV_NAME", "'Anderes'");
  // The property names below refer to this row by the literal id 1, which relies on it being the
  // first in a new table.
  dm_->SqlExecute("INSERT INTO TPROPERTY (NAME) VALUES ('Drucker')");
  // The allowed values are one text with a line per value; the editor offers them as separate
  // entries.
  const int farbe = testing::AddPropertyName(*dm_, 1, "Farbe", "rot\r\ngelb");
  dm_->SqlExecute("INSERT INTO TPROPERTYNAMES (PROPERTY_ID, NAME) VALUES (1, 'Toner')");
  const int toner = dm_->SqlGetInt("SELECT MAX(PROPERTYNAMES_ID) FROM TPROPERTYNAMES");
  // 999 has no row in TPROPERTYNAMES, and the last pair belongs to another item. The page must
  // show the first and leave out the second, which makes three rows.
  for (const auto& [item, name] : {std::pair{id, farbe}, std::pair{id, toner}, std::pair{id, 999}, std::pair{other, farbe}})
    dm_->SqlExecute("INSERT INTO TPROPERTYVALUES (INV_ID, PROPERTYNAMES_ID) VALUES (" + std::to_string(item) + ", " +
                    std::to_string(name) + ")");
  ASSERT_TRUE(form_.Prepare(id));
  form_.SetPage(pgPropertys);
  ASSERT_TRUE(form_.PropertyNames.Active());
  // The item's rows only, also the one whose name is gone.
  EXPECT_EQ(form_.PropertyValues.RecordCount(), 3);
  // CurrentValueList and SetPropertyValue work on the current row, so each check first moves to
  // the row it means.
  ASSERT_TRUE(form_.PropertyValues.Locate("PROPERTYNAMES_ID", platform::db::Variant(static_cast<int32_t>(farbe)), {}));
  EXPECT_EQ(form_.CurrentValueList(), (std::vector<std::string>{"rot", "gelb"}));
  // A name with a value list takes no other value. GELB on the next line is accepted in any case
  // and is stored, as checked further down, in the list's spelling gelb.
  EXPECT_FALSE(form_.SetPropertyValue("blau"));
  EXPECT_TRUE(form_.SetPropertyValue("GELB"));
  ASSERT_TRUE(form_.PropertyValues.Locate("PROPERTYNAMES_ID", platform::db::Variant(static_cast<int32_t>(toner)), {}));
  EXPECT_TRUE(form_.CurrentValueList().empty());
  // Toner has no value list, so free text is accepted.
  EXPECT_TRUE(form_.SetPropertyValue("HP 85A"));
  // Reads the stored value by item and name, which also shows that the other item's row for the
  // same name was not touched.
  const auto value = [&](int item, int name) {
    return dm_->SqlGetStr("SELECT VALUE FROM TPROPERTYVALUES WHERE INV_ID = " + std::to_string(item) +
                          " AND PROPERTYNAMES_ID = " + std::to_string(name));
  };
  EXPECT_EQ(value(id, farbe), "gelb");
  EXPECT_EQ(value(id, toner), "HP 85A");
  EXPECT_EQ(value(other, farbe), "");

  // "Bearbeiten" saves the pending item first and reads the values again.
  std::vector<std::pair<int, int>> shown;
  // Plays the part of the property dialog and adds a value row for the item behind the form's
  // back. The form sees it only if it reads the values again: 3 rows become 4.
  form_.ShowPropertyEdit = [&](int pid, int iid) {
    shown.emplace_back(pid, iid);
    dm_->SqlExecute("INSERT INTO TPROPERTYVALUES (INV_ID, PROPERTYNAMES_ID) VALUES (" + std::to_string(iid) + ", 5)");
  };
  form_.Items.Edit();
  form_.Items.FieldByName("INV_MODEL")->SetAsString("M2");
  form_.OpenPropertyEdit();
  EXPECT_EQ(shown, (std::vector<std::pair<int, int>>{{0, id}}));
  // Checked without a Finish in between: the model typed before opening the dialog is already in
  // the database.
  EXPECT_EQ(Column(id, "INV_MODEL"), "M2");
  EXPECT_EQ(form_.PropertyValues.RecordCount(), 4);
  msgs_.Answer(true);
  form_.DelPropertys();
  EXPECT_EQ(form_.PropertyValues.RecordCount(), 0);
  // The four rows of this item are gone; the one left belongs to the other item.
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TPROPERTYVALUES"), 1);
  form_.Finish(2);
  EXPECT_FALSE(form_.PropertyNames.Active());
  EXPECT_EQ(msgs_.Count(Kind::kError), 0u);
}

// Three items with known UIDs, and the editor's search window replaced by the real search logic
// without its surface. A test puts the ids to be picked into chosen_, and the captions are kept
// for checking.
class RelationsTest : public InventarEditorTest {
 protected:
  RelationsTest() {
    a_ = AddItem("INV_NAME, UID", "'A', '" + std::string(kA) + "'");
    b_ = AddItem("INV_NAME, UID", "'B', '" + std::string(kB) + "'");
    // The one item with a LIZENZ_ID, which the search leaves out when asked for licence
    // candidates.
    c_ = AddItem("INV_NAME, UID, LIZENZ_ID", "'C', '" + std::string(kC) + "', 5");
    form_.ShowInventarSuche = [this](std::vector<std::string>& list, const std::string& uid, const std::string& name,
                                     TMultiSelect multi, bool ids, bool licence) {
      TfmInventarSuche suche(*dm_);
      EXPECT_TRUE(suche.Prepare(name, multi, licence));
      captions_.push_back(suche.Caption);
      // The id list the form passed in is filled by the search itself, and its result goes back
      // unchanged, as the window would return it.
      return suche.Finish(1, chosen_, list, uid, ids);
    };
  }
  static constexpr const char* kA = "{AAAAAAAA-0000-0000-0000-000000000000}";
  static constexpr const char* kB = "{bbbbbbbb-0000-0000-0000-000000000000}";
  static constexpr const char* kC = "{CCCCCCCC-0000-0000-0000-000000000000}";
  int a_, b_, c_;
  std::vector<std::string> chosen_, captions_;
};

TEST_F(RelationsTest, RelatedOnBothSidesOnceAndRemovedFromBoth) {
  // Picked as C, then B, while the stored list below reads B, then C: it is sorted, not kept in
  // the order of picking.
  chosen_ = {std::to_string(c_), std::to_string(b_)};
  // The second round picks the same items again and must leave the lists as they were, without a
  // repeated UID.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(form_.Prepare(a_));
    form_.SetPage(pgBeziehungen);
    form_.NeueBeziehung();
    EXPECT_EQ(form_.Relations.RecordCount(), 2);  // B and C name A
    ASSERT_TRUE(form_.Finish(1));
    // The relation is kept on both sides: A lists B and C, and each of them lists A.
    EXPECT_EQ(Column(a_, "BEZIEHUNG"), std::string(kB) + "\r\n" + kC) << round;
    EXPECT_EQ(Column(b_, "BEZIEHUNG"), kA) << round;
    EXPECT_EQ(Column(c_, "BEZIEHUNG"), kA) << round;
  }
  EXPECT_EQ(captions_, (std::vector<std::string>(2, "Neue Beziehung zu: \"A\"")));
  // B's page shows A; following the relation moves the editor to A.
  ASSERT_TRUE(form_.Prepare(b_));
  form_.SetPage(pgBeziehungen);
  ASSERT_EQ(form_.Relations.RecordCount(), 1);
  form_.GeheZuBeziehung();
  EXPECT_EQ(form_.Caption(), "A [" + std::to_string(a_) + "]");
  EXPECT_TRUE(form_.Relations.Active());
  EXPECT_EQ(form_.Relations.RecordCount(), 2);
  ASSERT_TRUE(form_.Finish(2));

  // Removed on A's page: A leaves B's list and B leaves A's, saved with OK.
  ASSERT_TRUE(form_.Prepare(a_));
  form_.Items.Edit();
  form_.Items.FieldByName("BEZIEHUNG")->SetAsString(std::string(kB) + "\r\n" + kC + "\r\n" + kA);
  form_.Items.Post();
  form_.SetPage(pgBeziehungen);
  ASSERT_EQ(form_.Relations.RecordCount(), 3);  // and A names itself
  form_.Finish(2);
  // Sets a known start with plain SQL while the editor is closed: B and C name A through the first
  // statement, and the second then makes A name B instead of itself.
  dm_->SqlExecute("UPDATE TINVENTAR SET BEZIEHUNG = '" + std::string(kA) + "' WHERE INVENTAR_ID = " + std::to_string(a_) +
                  " OR INVENTAR_ID = " + std::to_string(b_) + " OR INVENTAR_ID = " + std::to_string(c_));
  dm_->SqlExecute("UPDATE TINVENTAR SET BEZIEHUNG = '" + std::string(kB) + "' WHERE INVENTAR_ID = " + std::to_string(a_));
  ASSERT_TRUE(form_.Prepare(a_));
  form_.SetPage(pgBeziehungen);
  // Deleting works on the current relation, so the page is first moved to B.
  ASSERT_TRUE(form_.Relations.Locate("INVENTAR_ID", platform::db::Variant(static_cast<int32_t>(b_)), {}));
  msgs_.Answer(false);
  // Declined: B still names A.
  form_.DelBeziehung();
  EXPECT_EQ(Column(b_, "BEZIEHUNG"), kA);
  msgs_.Answer(true);
  form_.DelBeziehung();
  // A's own list belongs to the edited item, so it is checked after the save.
  ASSERT_TRUE(form_.Finish(1));
  EXPECT_EQ(Column(b_, "BEZIEHUNG"), "");
  EXPECT_EQ(Column(a_, "BEZIEHUNG"), "");
  // C also names A but was not the current row, so its side of the relation stays.
  EXPECT_EQ(Column(c_, "BEZIEHUNG"), kA);
  EXPECT_EQ(msgs_.Texts(Kind::kQuestion), (std::vector<std::string>(2, kDeleteRelationQuestion)));
  EXPECT_EQ(msgs_.Count(Kind::kError), 0u);
}

TEST_F(RelationsTest, SelectionReturnsIdsOrUidsAndKeepsAVanishedId) {
  TfmInventarSuche suche(*dm_);
  // list starts with an x so that appending shows: earlier entries stay in front. With ids the
  // picks return as numbers, otherwise as UIDs. msOff keeps the first pick alone. 9999 has no item
  // and so no UID, and is passed on as the id. The licence search offers 2 of the 3 items, since C
  // already has one.
  struct Case {
    const char* name;
    TMultiSelect multi;
    bool ids, licence;
    std::vector<std::string> chosen, list;
    int offered;
  } const cases[] = {
      {"ids", TMultiSelect::msOn, true, false, {std::to_string(b_), std::to_string(c_)},
       {"x", std::to_string(b_), std::to_string(c_)}, 3},
      {"one only", TMultiSelect::msOff, false, false, {std::to_string(b_), std::to_string(c_)}, {"x", kB}, 3},
      {"vanished", TMultiSelect::msOn, false, false, {"9999", std::to_string(c_)}, {"x", "9999", kC}, 3},
      {"licence", TMultiSelect::msOn, true, true, {std::to_string(a_)}, {"x", std::to_string(a_)}, 2},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(suche.Prepare("PC", c.multi, c.licence)) << c.name;
    EXPECT_EQ(suche.Items.RecordCount(), c.offered) << c.name;
    std::vector<std::string> list = {"x"};
    EXPECT_EQ(suche.Finish(1, c.chosen, list, "", c.ids), 1) << c.name;
    EXPECT_EQ(list, c.list) << c.name;
    // Finish closes the item list, which lets the same object be prepared again for the next case.
    EXPECT_FALSE(suche.Items.Active());
  }
  EXPECT_EQ(Column(b_, "BEZIEHUNG"), "");
  // Recording a relation needs CANEDIT: without it one message and nothing written.
  dm_->DBRecht = kAllRights & ~CANEDIT;
  ASSERT_TRUE(suche.Prepare("A", TMultiSelect::msOn, false));
  std::vector<std::string> list;
  // With a UID given, the picks are to be related to that item. The missing right turns the result
  // into 2, as for a cancel, and the list stays empty.
  EXPECT_EQ(suche.Finish(1, {std::to_string(b_)}, list, kA, false), 2);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(Column(b_, "BEZIEHUNG"), "");
  EXPECT_EQ(msgs_.Texts(Kind::kError), (std::vector<std::string>{kNoRightsMessage}));
}

// Adding sorts the list and skips a UID that is there in any case: {c} leaves the stored {C}
// untouched. Removing changes the text in place and returns whether an entry was found. Splitting
// accepts commas as well as line breaks and drops the blank after a comma.
TEST(UidList, SortedOnceIgnoringCaseAndRemovedByAnyCase) {
  EXPECT_EQ(AddUidToList("{b}\r\n{C}", "{a}"), "{a}\r\n{b}\r\n{C}");
  EXPECT_EQ(AddUidToList("{b}\r\n{C}", "{c}"), "{b}\r\n{C}");
  EXPECT_EQ(AddUidToList("", "{a}"), "{a}");
  std::string list = "{a}\r\n{B}";
  EXPECT_TRUE(RemoveUidFromList(list, "{b}"));
  EXPECT_EQ(list, "{a}");
  EXPECT_FALSE(RemoveUidFromList(list, "{x}"));
  EXPECT_EQ(list, "{a}");
  EXPECT_EQ(SplitUidList("{a}, {b}\r\n{c}"), (std::vector<std::string>{"{a}", "{b}", "{c}"}));
}

}  // namespace
}  // namespace client::views
