// Software licences over a real database: the key-file reader, the licence list's counts, the
// editor's new, delete, programs, items, installations, keys and calendar entry, the two
// pickers and the rights.
#include <gtest/gtest.h>

#include <QDate>
#include <QTime>

#include <fstream>

#include "client/views/InventarSuche.h"
#include "client/views/KeyFile.h"
#include "client/views/LizenzEdit.h"
#include "client/views/LizenzMain.h"
#include "client/views/tests/lizenz_fixture.h"
#include "client/views/tests/views_test_support.h"

namespace client::views {
namespace {

using Kind = ScriptedMessages::Kind;

// Each case hands ReadKeyFile the raw bytes of a file and the keys already listed. The result
// holds just the new keys, in file order, each in the spelling of its first occurrence.
TEST(KeyFileTest, ReadsUtf8OrWindows1252LinesOnceIgnoringCase) {
  struct Case {
    const char* name;
    std::string bytes;
    QStringList existing;
    QStringList expected;
  };
  // In the second case both spellings of abc-1 drop out against the listed ABC-1, and NEW drops
  // out against the new read one line before. A lone 0xFC is no valid UTF-8, so that text is read
  // as Windows-1252, where 0x80 is the euro sign. When adding cases, mind that a \x escape
  // swallows every hex digit after it: the character that follows must not be 0-9 or a-f.
  const Case cases[] = {
      {"CR LF, LF and blank lines", "A-1\r\n\r\nB-2\n\n  \r\nC-3", {}, {"A-1", "B-2", "C-3"}},
      {"listed in any case", "abc-1\nABC-1\nnew\nNEW\n", {"ABC-1"}, {"new"}},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBFSchl\xC3\xBCssel\n", {}, {QString::fromUtf8("Schl\xC3\xBCssel")}},
      {"Windows-1252", "M\xFCller\r\n\x80-1\r\n", {}, {QString::fromUtf8("M\xC3\xBCller"), QString::fromUtf8("\xE2\x82\xAC-1")}},
      {"an empty file", "", {"X"}, {}},
      {"blanks trimmed", "  K 1  \t\n", {}, {"K 1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadKeyFile(c.bytes, c.existing), c.expected) << c.name;
  // The result is the index of the entry, here "Bc" at 1, and -1 for a key that is not listed.
  EXPECT_EQ(IndexOfKey({"a", "Bc"}, "bC"), 1);
  EXPECT_EQ(IndexOfKey({"a"}, "b"), -1);
}

// Fixture with the editor under test on a connected database that holds the rows of kLizenzRows.
// The tests rely on those rows: licence 1 (Office 2019) has program 1 and items 1 and 2, licence 2
// (Project) has program 4, licence 3 (Leer) has item 4, while program 2 and item 3 are free.
// Changing a row there moves the expected counts and ids in many tests, in the widget tests too.
class LizenzTest : public testing::TConnectedTest {
 protected:
  LizenzTest() : edit_(*dm_) {
    for (const char* sql : testing::kLizenzRows) dm_->SqlExecute(sql);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(msgs_.All().empty()) << msgs_.All().front().text;
  }
  // Reads the link straight from the table, past the editor's data sets. A cleared link comes back
  // as "Null", which keeps it apart from a stored 0.
  std::string Licence(const std::string& table, const std::string& key, int id) {
    const platform::db::Variant v = dm_->SqlGetValue("SELECT LIZENZ_ID FROM " + table + " WHERE " + key + " = " +
                                                     std::to_string(id));
    return v.IsNull() ? "Null" : std::to_string(v.AsInteger());
  }
  // One column of a data set's rows.
  static std::vector<std::string> Column(platform::db::TDataSet& ds, const char* field) {
    std::vector<std::string> out;
    // Leaves the data set behind its last row, so a test that needs a current row has to position
    // it again afterwards.
    for (ds.First(); !ds.Eof(); ds.Next())
      out.push_back(ds.FieldByName(field)->IsNull() ? "Null" : ds.FieldByName(field)->AsString());
    return out;
  }
  // One editor serves the whole test: each Prepare opens it on a licence, and Finish ends that
  // round with 1 for OK or 2 for Cancel.
  TfmLizenzEdit edit_;
};

// The expected columns follow the row order of the names: Office 2019, Project, Leer. Licence 1
// shows 3 installations although the editor's installations page lists only two PCs, because the
// list counts a deactivated PC as well.
TEST_F(LizenzTest, ListCountsItemsAndInstallationsOfDeactivatedPCs) {
  TfmLizenzMain list(*dm_);
  ASSERT_TRUE(list.InitForm());
  EXPECT_EQ(list.List.FieldByName("LIZENZ_ID")->DisplayLabel(), "ID");
  EXPECT_EQ(list.List.FieldByName("LIZENZANZAHL")->DisplayLabel(), "ANZAHL");
  EXPECT_EQ(list.List.FieldByName("GESAMT")->DisplayLabel(), "GESAMTNACHWEIS");
  // The position matters here, not just the name: INSTALLATIONEN has to be the fourth field of the
  // list.
  EXPECT_EQ(list.List.Fields()[3]->FieldName(), "INSTALLATIONEN");
  EXPECT_EQ(Column(list.List, "LIZENZNAME"), (std::vector<std::string>{"Office 2019", "Project", "Leer"}));
  // No item: GESAMT is Null; the deactivated PC counts.
  EXPECT_EQ(Column(list.List, "GESAMT"), (std::vector<std::string>{"5", "Null", "1"}));
  EXPECT_EQ(Column(list.List, "INSTALLATIONEN"), (std::vector<std::string>{"3", "1", "0"}));
  EXPECT_EQ(Column(list.List, "UPDATEVON"), (std::vector<std::string>{"Null", "Office 2019", "Null"}));
  // The counts are those of the per-row COUNT of each licence.
  for (int id = 1; id <= 3; ++id) {
    // The inner joins drop programs that are on no PC. COUNT takes joined rows, not distinct PCs,
    // so a PC with two programs of the same licence would count twice, and InstallCounts has to
    // agree with that.
    const int count = dm_->SqlGetInt(
        "SELECT COUNT(TPC_ID.PC_ID) AS ANZAHL FROM TPROGRAMS INNER JOIN TPC_PROGRAMS ON (TPROGRAMS.PROGRAMS_ID = "
        "TPC_PROGRAMS.PROGRAMS_ID) INNER JOIN TPC_ID ON (TPC_PROGRAMS.PC_ID = TPC_ID.PC_ID) WHERE TPROGRAMS.LIZENZ_ID "
        "= " + std::to_string(id));
    // A licence without installations may have no entry in InstallCounts, and at() would throw for
    // it. A missing entry is therefore taken as 0, which is the count of licence 3.
    EXPECT_EQ(list.InstallCounts.count(id) ? list.InstallCounts.at(id) : 0, count) << id;
  }
  EXPECT_EQ(list.Model.rowCount(), 3);
  EXPECT_TRUE(msgs_.All().empty());
}

// Prepare(0) stores the new row at once, so Cancel does not take it back. The ids continue after
// the fixture's three licences: 4 from Prepare(0), then 5 from NeueLizenz.
TEST_F(LizenzTest, NewLicenceStaysAfterCancelAndUnknownIdOpensNothing) {
  // An id without a row is refused before anything stays open, so no Finish is needed before the
  // next Prepare.
  EXPECT_FALSE(edit_.Prepare(99));
  EXPECT_FALSE(edit_.Lizenz.Active());
  ASSERT_TRUE(edit_.Prepare(0));
  EXPECT_EQ(edit_.Caption(), "Neuer Lizenzeintrag");
  EXPECT_EQ(edit_.LizenzID(), 4);
  // Cancel of a new licence still returns true, and the row is found in the table right after it.
  EXPECT_TRUE(edit_.Finish(2));
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TLIZENZ WHERE LIZENZNAME = 'Neuer Lizenzeintrag'"), 1);
  // Only the length of the UID is checked, not its value.
  EXPECT_EQ(dm_->SqlGetStr("SELECT UID FROM TLIZENZ WHERE LIZENZ_ID = 4").size(), 38u);
  ASSERT_TRUE(edit_.Prepare(1));
  EXPECT_EQ(edit_.Caption(), "Office 2019 [1]");
  // Called while the editor shows licence 1: it moves on to the new record, and the program list
  // must no longer hold the programs of licence 1.
  edit_.NeueLizenz();
  EXPECT_EQ(edit_.LizenzID(), 5);
  EXPECT_EQ(edit_.ProgramModel.rowCount(), 0);
  edit_.Finish(2);
  // Three fixture licences plus the two new ones, both kept in spite of Cancel.
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TLIZENZ"), 5);
  EXPECT_TRUE(msgs_.All().empty());
}

// Deleting a licence takes away its own row only. Programs and items stay in their tables with
// LIZENZ_ID set to Null, and the links to other licences are untouched.
TEST_F(LizenzTest, DeleteClearsTheLinksOfProgramsAndItems) {
  ASSERT_TRUE(edit_.Prepare(1));
  // The answer is queued before the call that asks, since LizenzLoeschen puts its question and
  // goes on within the same call.
  msgs_.Answer(false);
  EXPECT_FALSE(edit_.LizenzLoeschen());
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TLIZENZ"), 3);
  msgs_.Answer(true);
  EXPECT_TRUE(edit_.LizenzLoeschen());
  // Two entries, because the refused attempt asked the question too.
  EXPECT_EQ(msgs_.Texts(Kind::kQuestion), (std::vector<std::string>(2, kDeleteLizenzQuestion)));
  edit_.Finish(2);
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TLIZENZ WHERE LIZENZ_ID = 1"), 0);
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TPROGRAMS"), 4);
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TINVENTAR"), 4);
  EXPECT_EQ(Licence("TPROGRAMS", "PROGRAMS_ID", 1), "Null");
  EXPECT_EQ(Licence("TINVENTAR", "INVENTAR_ID", 1), "Null");
  EXPECT_EQ(Licence("TINVENTAR", "INVENTAR_ID", 2), "Null");
  // Program 4 and item 4 belong to licences 2 and 3 and show that the clearing is limited to the
  // deleted licence.
  EXPECT_EQ(Licence("TPROGRAMS", "PROGRAMS_ID", 4), "2");
  EXPECT_EQ(Licence("TINVENTAR", "INVENTAR_ID", 4), "3");
}

// Another user changed the licence meanwhile: the delete fails after the links were cleared,
// which is rolled back; the engine's message shows once.
TEST_F(LizenzTest, AFailedDeleteRollsBackAndShowsTheMessageOnce) {
  // The editor has to read the record before the other session changes it. Otherwise it would hold
  // the new state and the delete would find no conflict.
  ASSERT_TRUE(edit_.Prepare(1));
  {
    // A session of its own plays the other user. The automatic session name keeps it apart from
    // the session of dm_, and it is closed again before the delete runs.
    varnex::TVARNEXSession session;
    session.SetAutoSessionName(true);
    session.Open();
    varnex::TVARNEXQuery other;
    other.SetSessionName(session.SessionName());
    other.SetDatabaseName(folder_.App() + "/Database");
    other.SQL().SetText("UPDATE TLIZENZ SET LIZENZNAME = 'Anders' WHERE LIZENZ_ID = 1");
    other.ExecSQL();
    session.Close();
  }
  msgs_.Answer(true);
  EXPECT_FALSE(edit_.LizenzLoeschen());
  EXPECT_EQ(msgs_.Count(Kind::kError), 1u);
  // The editor stays on the licence after the failure, so the user can go on or cancel.
  EXPECT_EQ(edit_.LizenzID(), 1);
  edit_.Finish(2);
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TLIZENZ WHERE LIZENZ_ID = 1"), 1);
  // Both links are back at 1, so the clearing of programs and items belongs to the same
  // transaction as the delete.
  EXPECT_EQ(Licence("TPROGRAMS", "PROGRAMS_ID", 1), "1");
  EXPECT_EQ(Licence("TINVENTAR", "INVENTAR_ID", 1), "1");
}

// AddProgramme calls the ShowProgrammSuche hook, which runs the real picker without a window.
// Finish(1, ...) puts the chosen ids into the list passed by reference, and from that list the
// editor sets LIZENZ_ID and reads its programs again.
TEST_F(LizenzTest, ProgramPickerOffersVisibleProgramsWithoutALicence) {
  TfmProgrammSuche picker(*dm_);
  std::vector<std::string> offered;
  edit_.ShowProgrammSuche = [&](std::vector<std::string>& list, const std::string& name) {
    EXPECT_TRUE(picker.Prepare(name)) << (msgs_.All().empty() ? std::string() : msgs_.All().back().text);
    EXPECT_EQ(picker.Caption, "Neue Beziehung zu: \"Office 2019\"");
    // Taken while the picker is open; the comparison follows after AddProgramme has returned.
    offered = Column(picker.Programs, "PRODUKT");
    EXPECT_EQ(picker.Programs.FieldByName("PROGRAMS_ID")->DisplayLabel(), "ID");
    return picker.Finish(1, {"2"}, list);
  };
  ASSERT_TRUE(edit_.Prepare(1));
  EXPECT_EQ(Column(edit_.Programs, "PRODUKT"), std::vector<std::string>{"Office"});
  edit_.AddProgramme();
  EXPECT_EQ(offered, std::vector<std::string>{"Visio"});
  EXPECT_EQ(Licence("TPROGRAMS", "PROGRAMS_ID", 2), "1");
  EXPECT_EQ(Column(edit_.Programs, "PRODUKT"), (std::vector<std::string>{"Office", "Visio"}));
  // The "x" is no id and is passed over without a message, while 1 and 2 are still unlinked.
  edit_.RemoveProgramme({"1", "2", "x"});
  EXPECT_EQ(Licence("TPROGRAMS", "PROGRAMS_ID", 1), "Null");
  EXPECT_EQ(Licence("TPROGRAMS", "PROGRAMS_ID", 2), "Null");
  EXPECT_EQ(edit_.ProgramModel.rowCount(), 0);
  edit_.Finish(2);
  EXPECT_TRUE(msgs_.All().empty());
}

// The same round trip for items: the picker offers item 3 alone, since the other three already
// have a licence. Adding links it to licence 1, and removing only clears the link of item 1.
TEST_F(LizenzTest, ProofsOfPurchaseOfferOnlyItemsWithoutALicence) {
  TfmInventarSuche picker(*dm_);
  std::vector<std::string> offered;
  edit_.ShowInventarSuche = [&](std::vector<std::string>& list, const std::string& name) {
    EXPECT_TRUE(picker.Prepare(name, TMultiSelect::msOn, true));
    offered = Column(picker.Items, "INV_NAME");
    return picker.Finish(1, {"3"}, list, "", true);
  };
  ASSERT_TRUE(edit_.Prepare(1));
  EXPECT_EQ(Column(edit_.Items, "INV_NAME"), (std::vector<std::string>{"Box A", "Box B"}));
  EXPECT_EQ(edit_.Items.FieldByName("INV_ANZAHL")->DisplayLabel(), "ANZAHL");
  edit_.AddItems();
  EXPECT_EQ(offered, std::vector<std::string>{"Frei"});
  EXPECT_EQ(Licence("TINVENTAR", "INVENTAR_ID", 3), "1");
  edit_.RemoveItems({"1"});
  EXPECT_EQ(Licence("TINVENTAR", "INVENTAR_ID", 1), "Null");
  EXPECT_EQ(Column(edit_.Items, "INV_NAME"), (std::vector<std::string>{"Box B", "Frei"}));
  std::vector<std::int32_t> shown;
  // ShowItem does not open anything itself; it hands the id to this hook.
  edit_.ShowInventarEdit = [&](std::int32_t id) { shown.push_back(id); };
  edit_.ShowItem(2);
  EXPECT_EQ(shown, std::vector<std::int32_t>{2});
  edit_.Finish(2);
}

// The installations are read when their page is selected, not by Prepare, and Finish closes the
// data set again. PC_ID stays in the data set as a hidden field.
TEST_F(LizenzTest, InstallationsPageListsActivePCsOnly) {
  ASSERT_TRUE(edit_.Prepare(1));
  EXPECT_FALSE(edit_.Installs.Active());
  edit_.SetPage(lpInstallationen);
  EXPECT_EQ(Column(edit_.Installs, "HOSTNAME"), (std::vector<std::string>{"PC-A", "PC-B"}));
  EXPECT_EQ(edit_.Installs.FieldByName("REG_DOMAIN")->DisplayLabel(), "DOMAIN");
  EXPECT_FALSE(edit_.Installs.FieldByName("PC_ID")->Visible);
  edit_.Finish(2);
  EXPECT_FALSE(edit_.Installs.Active());
}

// KeyAdd returns the index at which the key now stands. A key listed in another case yields the
// index of the existing entry and keeps its spelling, and a blank one yields -1. The edits work on
// the list in memory; only Finish(1) writes it to the table.
TEST_F(LizenzTest, KeyListIsUniqueIgnoringCaseAndStoredWithTheEditor) {
  ASSERT_TRUE(edit_.Prepare(1));
  EXPECT_EQ(edit_.KeyAdd("abc-1"), 0);
  EXPECT_EQ(edit_.KeyAdd("ABC-1"), 0);
  EXPECT_EQ(edit_.KeyAdd("  "), -1);
  EXPECT_EQ(edit_.Keys, QStringList{"abc-1"});
  EXPECT_EQ(edit_.KeyAdd("def-2"), 1);
  EXPECT_EQ(edit_.KeyChange(1, "ABC-1"), 0);  // listed: that entry selected, nothing changed
  // Index -1 means that no entry is selected, so there is nothing to change.
  EXPECT_EQ(edit_.KeyChange(-1, "ghi"), -1);
  EXPECT_EQ(edit_.KeyChange(1, "ghi-3"), 1);
  EXPECT_EQ(edit_.Keys, (QStringList{"abc-1", "ghi-3"}));
  // The return value counts the keys added: GHI-3 is listed already and the blank line is skipped,
  // which leaves one. The list is now abc-1, ghi-3, Mü-4.
  EXPECT_EQ(edit_.ImportKeyFile("GHI-3\r\n\r\nM\xFC-4\r\n"), 1);
  edit_.KeyDelete(0);
  // An index beyond the list is ignored; only the entry at 0 was removed.
  edit_.KeyDelete(7);
  ASSERT_TRUE(edit_.Finish(1));
  // The keys are stored as UTF-8, joined by CR LF with none after the last, so the 0xFC byte from
  // the file appears as two bytes here.
  EXPECT_EQ(dm_->SqlGetStr("SELECT LIZENZKEYS FROM TLIZENZ WHERE LIZENZ_ID = 1"), "ghi-3\r\nM\xC3\xBC-4");

  // From a file; an unreadable one shows its message.
  ASSERT_TRUE(edit_.Prepare(1));
  EXPECT_EQ(edit_.Keys, (QStringList{"ghi-3", QString::fromUtf8("M\xC3\xBC-4")}));
  const std::string path = folder_.Tree().Abs("keys.txt");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the import reads it.
  std::ofstream(path) << "new-5\nNEW-5\n";
  EXPECT_EQ(edit_.ImportKeyFilePath(path), 1);
  // A failed read counts as 0 keys added and shows one error; the keys imported before stay in the
  // list.
  EXPECT_EQ(edit_.ImportKeyFilePath(path + ".missing"), 0);
  EXPECT_EQ(msgs_.Count(Kind::kError), 1u);
  // Cancelled: the stored list stays.
  edit_.Finish(2);
  EXPECT_EQ(dm_->SqlGetStr("SELECT LIZENZKEYS FROM TLIZENZ WHERE LIZENZ_ID = 1"), "ghi-3\r\nM\xC3\xBC-4");
}

TEST_F(LizenzTest, KeyPickerListsSystemAndFirmwareKeysLeavingEmptyOnesOut) {
  // The order is part of the check: the system's keys come first, then the firmware key, marked by
  // the "UEFI-" prefix in its name.
  const std::vector<TMSKeyRow> expected = {{"Windows 10 Pro", "KEY-OS-1"},
                                           {"Office 2019", "KEY-OFF-1"},
                                           {"UEFI-Windows 10", "KEY-OS-1"}};
  EXPECT_EQ(ReadMSKeyRows(*dm_), expected);
  TfmMSKeySuche picker(*dm_);
  edit_.ShowMSKeySuche = [&](QStringList& list, const std::string& name) {
    EXPECT_TRUE(picker.Prepare(name)) << (msgs_.All().empty() ? std::string() : msgs_.All().back().text);
    EXPECT_EQ(picker.Caption, "Importiere Keys zu: \"Office 2019\"");
    EXPECT_EQ(picker.Table.DatabaseName(), "Memory");
    EXPECT_EQ(picker.Model.rowCount(), 3);
    QStringList keys;
    // Column 1 holds the key. The three rows are passed on as they are, duplicates included,
    // because dropping duplicates is the editor's task.
    for (int r = 0; r < picker.Model.rowCount(); ++r) keys << picker.Model.index(r, 1).data().toString();
    EXPECT_EQ(picker.Model.headerData(1, Qt::Horizontal).toString(), "KEY");
    return picker.Finish(1, keys, list);
  };
  ASSERT_TRUE(edit_.Prepare(1));
  // The same key from the system and the firmware is added once.
  EXPECT_EQ(edit_.ImportMSKeys(), 2);
  EXPECT_EQ(edit_.Keys, (QStringList{"KEY-OS-1", "KEY-OFF-1"}));
  // Finish closes the picker's in-memory table and empties its model, so the next Prepare starts
  // without old rows.
  EXPECT_FALSE(picker.Table.Active());
  EXPECT_EQ(picker.Model.rowCount(), 0);
  edit_.Finish(1);
}

TEST_F(LizenzTest, CalendarEntryOpensTheEventDialogWithTheLicenceName) {
  ASSERT_TRUE(edit_.Prepare(1));
  // The entry is off as long as no OpenEventDialog hook is set. Setting the hook turns it on
  // without another Prepare.
  EXPECT_FALSE(edit_.CalendarEnabled());
  EXPECT_FALSE(edit_.ActionEnabled("acKalender"));
  QString subject;
  ui::TWallTime when;
  edit_.OpenEventDialog = [&](const ui::TWallTime& date, const QString&, const QString& s, const QString&,
                              const QStringList& uids) {
    when = date;
    subject = s;
    EXPECT_TRUE(uids.isEmpty());
  };
  EXPECT_TRUE(edit_.ActionEnabled("acKalender"));
  // A fixed time keeps the test independent of the clock; the dialog must receive exactly this
  // value.
  const ui::TWallTime now = ui::WallTime(QDate(2026, 12, 29), QTime(11, 30));
  edit_.CalendarEntry(now);
  EXPECT_EQ(subject, "Lizenz Office 2019");
  EXPECT_EQ(when, now);
  edit_.Finish(2);
}

// With VIEWLIZENZ alone the editor opens, but each changing call is refused with a message and
// leaves the tables as they were.
TEST_F(LizenzTest, RightsGuardTheActionsAndTheLicenceTable) {
  dm_->DBRecht = VIEWLIZENZ;
  ASSERT_TRUE(edit_.Prepare(1));
  for (size_t i = 0; i < kLizenzEditActionCount; ++i) {
    const TInventarAction& a = kLizenzEditActions[i];
    // Only actions that need no right are expected to be on. acKalender is left out because no
    // OpenEventDialog is set in this test, which keeps it off whatever its right.
    EXPECT_EQ(edit_.ActionEnabled(a.Name), a.Right == 0 && std::string(a.Name) != "acKalender") << a.Name;
  }
  // No CANEDIT: the key stays out; no CANINSERT: no new licence.
  EXPECT_EQ(edit_.KeyAdd("K-1"), -1);
  EXPECT_TRUE(edit_.Keys.isEmpty());
  edit_.NeueLizenz();
  // A yes is queued, so the delete is not stopped by the question but by the missing right.
  msgs_.Answer(true);
  EXPECT_FALSE(edit_.LizenzLoeschen());
  // One refusal each from KeyAdd, NeueLizenz and LizenzLoeschen.
  EXPECT_EQ(msgs_.Texts(Kind::kError), (std::vector<std::string>(3, kNoRightsMessage)));
  edit_.Finish(1);
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TLIZENZ"), 3);
  EXPECT_EQ(dm_->SqlGetStr("SELECT LIZENZKEYS FROM TLIZENZ WHERE LIZENZ_ID = 1"), "");
  msgs_.Clear();
  // Opening a new licence would insert a row, so it needs the insert right before the editor opens
  // at all.
  EXPECT_FALSE(edit_.Prepare(0));
  EXPECT_EQ(msgs_.Texts(Kind::kError), std::vector<std::string>{kNoRightsMessage});
  TfmLizenzMain list(*dm_);
  EXPECT_FALSE(list.ActionEnabled("acNewLizenz"));
}

TEST_F(LizenzTest, ViewOpensTheEditorAndReadsTheListAgain) {
  TfmLizenzMain list(*dm_);
  std::vector<std::int32_t> opened;
  // Stands in for the editor window and returns a dialog result. Finish(2) on a new licence yields
  // true, so the hook reports 1 in both rounds. The renaming is left unposted here and is stored
  // by Finish(1).
  list.ShowLizenzEdit = [&](std::int32_t id) {
    opened.push_back(id);
    EXPECT_TRUE(edit_.Prepare(id));
    if (id != 0) {
      edit_.Lizenz.Edit();
      edit_.Lizenz.FieldByName("LIZENZNAME")->SetAsString("Umbenannt");
    }
    return edit_.Finish(id == 0 ? 2 : 1) ? 1 : 2;
  };
  ASSERT_TRUE(list.InitForm());
  list.NeueLizenz();
  // The list was read again after the hook returned: three licences plus the one that Prepare(0)
  // stored.
  EXPECT_EQ(list.Model.rowCount(), 4);
  ASSERT_TRUE(list.Locate(2));
  list.LizenzBearbeiten();
  EXPECT_EQ(opened, (std::vector<std::int32_t>{0, 2}));
  // Reading the list again would normally put the cursor on the first row; it has to return to the
  // licence that was edited.
  EXPECT_EQ(list.CurrentId(), 2);
  EXPECT_EQ(list.List.FieldByName("LIZENZNAME")->AsString(), "Umbenannt");
}

}  // namespace
}  // namespace client::views
