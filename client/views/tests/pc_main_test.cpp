// The PC view's master list and actions over a real database: the left joins beside
// sqlite3's over the same rows, the row styles, deactivating, renaming with a prefix,
// unlinking, deleting, the rights and showing one PC.
#include <gtest/gtest.h>

#include <QColor>
#include <QFont>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "client/views/PCMain.h"
#include "client/views/tests/views_test_support.h"

namespace client::views {
namespace {

using Kind = ScriptedMessages::Kind;

// The fixture's rows, as statements both engines run.
const char* const kRows[] = {
    "INSERT INTO TPC_ID (HOSTNAME, SCANIP, ACTIVE) VALUES ('ALPHA', '10.0.0.1', True)",
    "INSERT INTO TPC_ID (HOSTNAME, SCANIP, ACTIVE) VALUES ('BARE', '10.0.0.2', True)",
    "INSERT INTO TPC_ID (HOSTNAME, SCANIP, ACTIVE) VALUES ('TWICE', '10.0.0.3', True)",
    "INSERT INTO TPC_BIOS (PC_ID, SYSTEMMODEL, SYSTEMSERIAL) VALUES (1, 'M1', 'S1')",
    "INSERT INTO TPC_CPU (PC_ID, CPUNAME) VALUES (1, 'Cpu One')",
    "INSERT INTO TPC_OS (PC_ID, OSNAME) VALUES (1, 'Debian')",
    "INSERT INTO TPC_OS (PC_ID, OSNAME) VALUES (3, 'Other')",
    "INSERT INTO TINVENTAR (INV_NAME, INV_NUMMER, PC_ID) VALUES ('A', 'N1', 1)",
    "INSERT INTO TINVENTAR (INV_NAME, INV_NUMMER, PC_ID) VALUES ('T1', 'N2', 3)",
    "INSERT INTO TINVENTAR (INV_NAME, INV_NUMMER, PC_ID) VALUES ('T2', 'N3', 3)",
};

// Only sqlite3 runs this statement; the form builds its own. The five columns stand in the order
// MasterRows() reads its fields, because the two outputs are compared as whole lines. There is no
// ORDER BY, so both sides must be sorted before comparing.
const char* const kCompared =
    "SELECT TPC_ID.HOSTNAME, TPC_BIOS.SYSTEMMODEL, TPC_CPU.CPUNAME, TPC_OS.OSNAME, TINVENTAR.INV_NUMMER FROM TPC_ID "
    "LEFT OUTER JOIN TPC_BIOS ON (TPC_ID.PC_ID = TPC_BIOS.PC_ID) LEFT OUTER JOIN TPC_CPU ON (TPC_ID.PC_ID = "
    "TPC_CPU.PC_ID) LEFT OUTER JOIN TPC_OS ON (TPC_ID.PC_ID = TPC_OS.PC_ID) LEFT OUTER JOIN TINVENTAR ON "
    "(TPC_ID.PC_ID = TINVENTAR.PC_ID)";

// Fills the tables before a test's body runs but leaves InitForm() to the test, so a test can add
// rows of its own first. The statements in kRows refer to PCs by number, which relies on a fresh
// database handing out PC_ID 1, 2 and 3 for ALPHA, BARE and TWICE in insertion order.
class PCMainTest : public testing::TConnectedTest {
 protected:
  PCMainTest() : form_(*dm_) {
    for (const char* sql : kRows) dm_->SqlExecute(sql);
    // Later checks count messages from zero, so the setup must leave none behind.
    EXPECT_TRUE(msgs_.All().empty());
  }
  // The master list's rows as "HOST|MODEL|CPU|OS|NUMMER" lines, sorted.
  std::vector<std::string> MasterRows() {
    // Walks the form's own data set and leaves its cursor at the end. A test that depends on the
    // current PC has to position it again afterwards.
    std::vector<std::string> rows;
    for (form_.Master.First(); !form_.Master.Eof(); form_.Master.Next()) {
      std::string line;
      for (const char* f : {"HOSTNAME", "SYSTEMMODEL", "CPUNAME", "OSNAME", "INV_NUMMER"}) {
        const platform::db::TField* field = form_.Master.FieldByName(f);
        // An empty line marks the first field, which holds because every HOSTNAME in kRows has
        // text. Nulls add only their separator: BARE starts as "BARE" and its four Null fields
        // make it "BARE||||".
        line += (line.empty() ? "" : "|") + (field->IsNull() ? std::string() : field->AsString());
      }
      rows.push_back(line);
    }
    // Host name alone does not settle the order of TWICE's two rows, so the full lines are sorted.
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // Asks the table directly, so a rename is checked in the database and not in what the list
  // happens to show.
  std::string Host(int id) { return dm_->SqlGetStr("SELECT HOSTNAME FROM TPC_ID WHERE PC_ID = " + std::to_string(id)); }
  TfmPCMain form_;
};

TEST_F(PCMainTest, MasterListEqualsSqliteLeftJoins) {
  ASSERT_TRUE(form_.InitForm());
  // ALPHA and BARE give one row each and TWICE gives one per item: 1 + 1 + 2 = 4.
  EXPECT_EQ(form_.Master.RecordCount(), 4);
  const std::vector<std::string> ours = MasterRows();
  // A PC without any joined rows once with Nulls, a PC with two items twice.
  EXPECT_EQ(ours, (std::vector<std::string>{"ALPHA|M1|Cpu One|Debian|N1", "BARE||||", "TWICE|||Other|N2",
                                            "TWICE|||Other|N3"}));

  const std::string dir = folder_.Tree().Dir("sqlite");
  {
    // The stream lives in its own block so that it is flushed and closed before the shell command
    // reads the file.
    std::ofstream script(dir + "/rows.sql");
    // AUTOINCREMENT numbers the PCs 1, 2, 3 in insertion order, matching the ids written into the
    // child rows.
    script << "CREATE TABLE TPC_ID (PC_ID INTEGER PRIMARY KEY AUTOINCREMENT, HOSTNAME TEXT, SCANIP TEXT, ACTIVE);\n"
              "CREATE TABLE TPC_BIOS (PC_ID INTEGER, SYSTEMMODEL TEXT, SYSTEMSERIAL TEXT);\n"
              "CREATE TABLE TPC_CPU (PC_ID INTEGER, CPUNAME TEXT);\n"
              "CREATE TABLE TPC_OS (PC_ID INTEGER, OSNAME TEXT);\n"
              "CREATE TABLE TINVENTAR (INV_NAME TEXT, INV_NUMMER TEXT, PC_ID INTEGER);\n";
    for (const char* sql : kRows) script << sql << ";\n";
    // List mode separates columns with "|" and prints Null as nothing, which is exactly the line
    // format MasterRows() builds.
    script << ".mode list\n" << kCompared << ";\n";
  }
  // With /dev/null as init file, a user's own sqlite3 settings cannot change the output format.
  // Error output is dropped; the exit status checked below reports a failed run.
  const std::string cmd = "sqlite3 -batch -init /dev/null :memory: < " + dir + "/rows.sql 2>/dev/null";
  std::vector<std::string> theirs;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  // A result line must fit in this buffer, since fgets would hand over a longer one in pieces and
  // each piece would count as a row. The fixture's lines are far shorter.
  char buf[256];
  while (fgets(buf, sizeof buf, p)) {
    std::string line = buf;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    theirs.push_back(line);
  }
  // A missing sqlite3 shows up here as a non-zero status from the shell, because popen itself
  // still succeeds then.
  ASSERT_EQ(pclose(p), 0);
  std::sort(theirs.begin(), theirs.end());
  EXPECT_EQ(ours, theirs);

  // The list is ordered by host name.
  form_.Master.First();
  // MasterRows() sorted its copy, so the list's own order has to be read from the data set.
  EXPECT_EQ(form_.Master.FieldByName("HOSTNAME")->AsString(), "ALPHA");
  form_.Master.Last();
  EXPECT_EQ(form_.Master.FieldByName("HOSTNAME")->AsString(), "TWICE");
}

TEST(PCMasterStyles, InactiveStruckOutLinkedHostBoldColourFromTheItem) {
  // The null value has a type but no content, as a Null integer column would; it differs from the
  // invalid QVariant() used below.
  const QVariant no = QVariant(false), yes = QVariant(true), null = QVariant(QMetaType(QMetaType::Int));
  // The PC here is both inactive and linked, and the inactive style must show even so.
  const QFont inactive = PCMasterFont(no, QVariant(5), true).value<QFont>();
  EXPECT_TRUE(inactive.italic());
  EXPECT_TRUE(inactive.strikeOut());
  const QFont linked = PCMasterFont(yes, QVariant(5), true).value<QFont>();
  EXPECT_TRUE(linked.bold());
  EXPECT_TRUE(linked.underline());
  // An invalid QVariant means no font of its own, so the view falls back to its default. The same
  // linked PC gets the bold font only when the last argument is true.
  EXPECT_FALSE(PCMasterFont(yes, QVariant(5), false).isValid());
  EXPECT_FALSE(PCMasterFont(yes, null, true).isValid());
  // An unknown active state does not count as inactive: without a link the cell stays plain.
  EXPECT_FALSE(PCMasterFont(QVariant(), null, true).isValid());
  // 0x00BBGGRR.
  EXPECT_EQ(PCMasterForeground(yes, QVariant(0x0000FF)).value<QColor>(), QColor(255, 0, 0));
  // An inactive PC loses its item's colour.
  EXPECT_FALSE(PCMasterForeground(no, QVariant(0x0000FF)).isValid());
  EXPECT_FALSE(PCMasterForeground(yes, null).isValid());
}

TEST_F(PCMainTest, DeactivateSetsBothTablesInactive) {
  dm_->SqlExecute("INSERT INTO TPC_PROGRAMS (PC_ID, PROGRAMS_ID, ACTIVE) VALUES (1, 1, True)");
  dm_->SqlExecute("INSERT INTO TPC_PROGRAMS (PC_ID, PROGRAMS_ID, ACTIVE) VALUES (2, 1, True)");
  // PC 3 gets a program row too, so that the count of two below proves the update was limited to
  // the chosen PCs.
  dm_->SqlExecute("INSERT INTO TPC_PROGRAMS (PC_ID, PROGRAMS_ID, ACTIVE) VALUES (3, 1, True)");
  ASSERT_TRUE(form_.InitForm());
  // The answer is scripted before the call because Deactivate() asks its question while it runs.
  msgs_.Answer(true);
  form_.Deactivate("1,2");
  EXPECT_EQ(msgs_.Texts(Kind::kQuestion), std::vector<std::string>{kDeactivateQuestion});
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TPC_ID WHERE ACTIVE = False"), 2);
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TPC_PROGRAMS WHERE ACTIVE = False"), 2);
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TPC_ID WHERE PC_ID = 3 AND ACTIVE = True"), 1);
  // Still listed.
  EXPECT_EQ(form_.Master.RecordCount(), 4);
  EXPECT_EQ(msgs_.Count(Kind::kError), 0u);
}

TEST_F(PCMainTest, RenamePutsThePrefixAsAParameterOrRefusesTooLongNames) {
  ASSERT_TRUE(form_.InitForm());
  msgs_.SetDefaultAnswer(true);
  // The apostrophe would end a quoted SQL literal if the prefix were pasted into the statement
  // text.
  form_.AskPrefix = [] { return std::optional<std::string>("O'"); };
  // The blank after the comma is deliberate; the id list must be accepted with it.
  form_.Rename("1, 2");
  EXPECT_EQ(Host(1), "O'ALPHA");
  EXPECT_EQ(Host(2), "O'BARE");
  EXPECT_EQ(Host(3), "TWICE");
  EXPECT_EQ(msgs_.Count(Kind::kError), 0u);

  // "O'ALPHA" (7) with 19 more is 26: nothing is renamed.
  form_.AskPrefix = [] { return std::optional<std::string>(std::string(19, 'x')); };
  // TWICE alone would fit, 19 + 5 = 24, but one name that is too long stops the whole selection.
  // The limit is 25 characters: 26 is refused here and 18 + 7 = 25 passes below.
  form_.Rename("1,3");
  ASSERT_EQ(msgs_.Count(Kind::kError), 1u);
  // The message has to contain the name as it would have become, prefix included.
  EXPECT_NE(msgs_.Texts(Kind::kError)[0].find(std::string(19, 'x') + "O'ALPHA"), std::string::npos);
  EXPECT_EQ(Host(1), "O'ALPHA");
  EXPECT_EQ(Host(3), "TWICE");
  // 18 fit.
  form_.AskPrefix = [] { return std::optional<std::string>(std::string(18, 'y')); };
  form_.Rename("1");
  EXPECT_EQ(Host(1), std::string(18, 'y') + "O'ALPHA");
  // No prefix: nothing.
  form_.AskPrefix = [] { return std::optional<std::string>(); };
  form_.Rename("3");
  EXPECT_EQ(Host(3), "TWICE");
}

TEST_F(PCMainTest, UnlinkSkipsEmptyIds) {
  ASSERT_TRUE(form_.InitForm());
  msgs_.SetDefaultAnswer(true);
  form_.Unlink(",,");  // the selection holds only PCs without items
  EXPECT_TRUE(msgs_.All().empty());
  // These are item ids, not PC ids: 2 is item T1, which belongs to PC 3. Afterwards one item has
  // no PC and T2 is still linked to PC 3. Read as a PC id, 2 would mean BARE, which has no item to
  // unlink.
  form_.Unlink(",2,");
  EXPECT_EQ(msgs_.Count(Kind::kError), 0u);
  EXPECT_EQ(msgs_.Count(Kind::kQuestion), 1u);
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TINVENTAR WHERE PC_ID IS NULL"), 1);
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TINVENTAR WHERE PC_ID = 3"), 1);
}

TEST_F(PCMainTest, DeleteRemovesThePCsRowsAndKeepsTheCatalogue) {
  dm_->SqlExecute("INSERT INTO TPROGRAMS (SHA, PRODUKT) VALUES ('sha', 'Editor')");
  dm_->SqlExecute("INSERT INTO TPC_PROGRAMS (PC_ID, PROGRAMS_ID) VALUES (1, 1)");
  dm_->SqlExecute("INSERT INTO TPC_NOTIZ (PC_ID, NOTIZ) VALUES (1, 'note')");
  ASSERT_TRUE(form_.InitForm());
  // First the refusal, which must leave all three PCs, then the same call with a yes. Both calls
  // ask, hence two questions in total.
  msgs_.Answer(false);
  form_.DeletePCs("1");
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TPC_ID"), 3);
  msgs_.Answer(true);
  form_.DeletePCs("1");
  EXPECT_EQ(msgs_.Texts(Kind::kQuestion), (std::vector<std::string>(2, kDeletePCQuestion)));
  EXPECT_EQ(msgs_.Count(Kind::kError), 0u);
  for (const char* table : {"TPC_ID", "TPC_BIOS", "TPC_CPU", "TPC_OS", "TPC_PROGRAMS", "TPC_NOTIZ", "TINVENTAR"})
    EXPECT_EQ(dm_->SqlGetInt(std::string("SELECT COUNT(*) FROM ") + table + " WHERE PC_ID = 1"), 0) << table;
  // The program entry is shared between PCs, so only the linking row in TPC_PROGRAMS goes.
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TPROGRAMS"), 1);
  // ALPHA had one row in the list of four, so three remain without a separate refresh by the test.
  EXPECT_EQ(form_.Master.RecordCount(), 3);
}

TEST_F(PCMainTest, RightsAndAnEmptySelection) {
  ASSERT_TRUE(form_.InitForm());
  // The rights are changed after InitForm(), so they have to be looked up when an action is
  // queried or run.
  dm_->DBRecht = VIEWPC;
  for (const char* a : {"acDeactivate", "acRename", "acUnlink", "acDeletePC", "acAutoInventarLink",
                        "acChangeInventarLink", "acOpenInventar", "acReport11", "acReport21"})
    EXPECT_FALSE(form_.ActionEnabled(a)) << a;
  // Viewing rights allow the preview, acReport12, but not the designer, acReport11.
  for (const char* a : {"acRefresh", "acReport12", "acRunApp"}) EXPECT_TRUE(form_.ActionEnabled(a)) << a;
  msgs_.SetDefaultAnswer(true);
  // Calling the methods directly bypasses ActionEnabled(); they must refuse by themselves, and
  // before asking any question.
  form_.Deactivate("1");
  form_.DeletePCs("1");
  EXPECT_EQ(msgs_.Texts(Kind::kError), (std::vector<std::string>(2, kNoRightsMessage)));
  EXPECT_EQ(msgs_.Count(Kind::kQuestion), 0u);
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TPC_ID WHERE ACTIVE = True"), 3);
  dm_->DBRecht = kAllRights;
  msgs_.Clear();
  form_.Deactivate("");
  EXPECT_EQ(msgs_.Texts(Kind::kInformation), std::vector<std::string>{kSelectRecordsMessage});
}

// The item actions: an automatic link for the PC without one, a link changed to a chosen item
// after both questions, the item opened, the values for the external programs.
TEST_F(PCMainTest, ItemLinksAndTheItemOfThePC) {
  ASSERT_TRUE(form_.InitForm());
  form_.AutoInventarLink("");
  EXPECT_TRUE(msgs_.All().empty());
  // PC 1 already has an item and must keep exactly that one; only PC 2 gets a new item, named
  // after its host.
  form_.AutoInventarLink("1,2");
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TINVENTAR WHERE PC_ID = 2"), 1);
  EXPECT_EQ(dm_->SqlGetStr("SELECT INV_NAME FROM TINVENTAR WHERE PC_ID = 2"), "BARE");
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TINVENTAR WHERE PC_ID = 1"), 1);
  // BARE was already listed once with Nulls, so its new item fills that row and adds none.
  EXPECT_EQ(form_.Master.RecordCount(), 4);

  // BARE linked to another item.
  dm_->SqlExecute("INSERT INTO TINVENTAR (INV_NAME, UID) VALUES ('Spare', '{SPARE-UID}')");
  const int spare = dm_->SqlGetInt("SELECT INVENTAR_ID FROM TINVENTAR WHERE UID = '{SPARE-UID}'");
  // ChangeInventarLink() takes no id and works on the current PC, so BARE must be made current
  // first.
  ASSERT_TRUE(form_.ShowPC(2));
  std::string asked;
  form_.ChooseItem = [&](const std::string& host) {
    asked = host;
    return std::optional<std::string>("{SPARE-UID}");
  };
  msgs_.SetDefaultAnswer(true);
  form_.ChangeInventarLink();
  EXPECT_EQ(asked, "BARE");
  EXPECT_EQ(msgs_.Count(Kind::kQuestion), 2u);
  EXPECT_EQ(dm_->SqlGetInt("SELECT PC_ID FROM TINVENTAR WHERE INVENTAR_ID = " + std::to_string(spare)), 2);
  EXPECT_EQ(form_.CurrentPCId(), 2);
  // Nothing chosen: nothing asked.
  form_.ChooseItem = [](const std::string&) { return std::optional<std::string>(); };
  form_.ChangeInventarLink();
  EXPECT_EQ(msgs_.Count(Kind::kQuestion), 2u);

  std::vector<std::int32_t> opened;
  form_.OpenItem = [&](std::int32_t id) { opened.push_back(id); };
  form_.OpenInventar();
  EXPECT_EQ(opened, std::vector<std::int32_t>{spare});
  dm_->SqlExecute("INSERT INTO TPC_ID (HOSTNAME, SCANIP, LOGONUSER, ACTIVE) VALUES ('ZULU', '10.0.0.9', 'x; y', True)");
  dm_->SqlExecute("INSERT INTO TPC_BIOS (PC_ID, SYSTEMSERIAL) VALUES (4, 'A B')");
  // The list does not know the PC inserted directly into the table until it is read again; only
  // then can ShowPC(4) find it.
  form_.Refresh();
  ASSERT_TRUE(form_.ShowPC(4));
  form_.OpenInventar();
  EXPECT_EQ(msgs_.Texts(Kind::kInformation), std::vector<std::string>{kNoInventarLinkMessage});
  EXPECT_EQ(opened.size(), 1u);
  const TAppParams params = form_.AppParams();
  EXPECT_EQ(params.HostName, "ZULU");
  EXPECT_EQ(params.IP, "10.0.0.9");
  // The blank in the serial and the semicolon in the user must arrive unchanged, with no quoting
  // or splitting at this stage.
  EXPECT_EQ(params.Serial, "A B");
  EXPECT_EQ(params.User, "x; y");
  EXPECT_EQ(msgs_.Count(Kind::kError), 0u);

  // Without the right to edit nothing is linked; without VIEWINV nothing opens.
  dm_->DBRecht = VIEWPC;
  form_.AutoInventarLink("4");
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TINVENTAR WHERE PC_ID = 4"), 0);
  EXPECT_EQ(msgs_.Texts(Kind::kError), std::vector<std::string>{kNoRightsMessage});
  // PC 4 has no item, so with the right to view items this would repeat the missing-link message.
  // The count staying at 1 shows that the rights are checked first.
  form_.OpenInventar();
  EXPECT_EQ(msgs_.Count(Kind::kInformation), 1u);
}

// The report tags: the report, its mode, the selected PCs as its data, open only while it runs.
TEST_F(PCMainTest, ReportsOverTheSelectedPCs) {
  ASSERT_TRUE(form_.InitForm());
  struct Call {
    int report;
    int rows;
    TReportOpenMode mode;
  };
  std::vector<Call> calls;
  // The data set is inspected inside the callback because ShowReport() closes it again before
  // returning.
  form_.ShowReportEx = [&](int report, platform::db::TDataSet* ds, TReportDataMode, TReportOpenMode mode) {
    EXPECT_TRUE(ds->Active());
    calls.push_back({report, ds->RecordCount(), mode});
  };
  // The first digit of a tag picks the report and the second the mode: 1 designs, 2 previews, 3
  // prints. Tag 23 is therefore report B, printed.
  const struct {
    int tag, report;
    TReportOpenMode mode;
  } cases[] = {{11, kPCReportA, TReportOpenMode::rDesign}, {12, kPCReportA, TReportOpenMode::rPreview},
               {13, kPCReportA, TReportOpenMode::rPrint},  {21, kPCReportB, TReportOpenMode::rDesign},
               {22, kPCReportB, TReportOpenMode::rPreview}, {23, kPCReportB, TReportOpenMode::rPrint}};
  for (const auto& c : cases) {
    calls.clear();
    form_.ShowReport(c.tag, "1,3");
    ASSERT_EQ(calls.size(), 1u) << c.tag;
    EXPECT_EQ(calls[0].report, c.report) << c.tag;
    EXPECT_EQ(calls[0].mode, c.mode) << c.tag;
    // One row per PC, unlike the master list: PC 3 has two items but counts once here.
    EXPECT_EQ(calls[0].rows, 2) << c.tag;
    EXPECT_FALSE(form_.ReportData.Active());
  }
  calls.clear();
  form_.ShowReport(12, "");
  EXPECT_EQ(msgs_.Texts(Kind::kInformation), std::vector<std::string>{kMarkRecordsMessage});
  dm_->DBRecht = VIEWPC;
  form_.ShowReport(11, "1");
  form_.ShowReport(12, "1");
  EXPECT_EQ(msgs_.Texts(Kind::kError), std::vector<std::string>{kNoRightsMessage});
  // Of the three calls since the clear, only the preview reached the callback; the empty selection
  // and the designer were stopped earlier.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].mode, TReportOpenMode::rPreview);
  EXPECT_TRUE(msgs_.Texts(Kind::kQuestion).empty());
}

TEST_F(PCMainTest, ShowPCMovesToItOrSaysItIsNotThere) {
  ASSERT_TRUE(form_.InitForm());
  EXPECT_TRUE(form_.ShowPC(3));
  EXPECT_EQ(form_.CurrentPCId(), 3);
  EXPECT_FALSE(form_.ShowPC(99));
  EXPECT_EQ(msgs_.Texts(Kind::kInformation), std::vector<std::string>{kRecordNotFoundMessage});
  // A failed search must not move the list, so the PC found before stays current.
  EXPECT_EQ(form_.CurrentPCId(), 3);
}

}  // namespace
}  // namespace client::views

namespace client::views {
namespace {

// Another session holds TPC_NOTIZ, late in the delete's script: the delete fails with the
// engine's message and every row of the PC is still there.
TEST_F(PCMainTest, AFailedDeleteRollsBackAndShowsTheMessage) {
  dm_->SqlExecute("INSERT INTO TPC_NOTIZ (PC_ID, NOTIZ) VALUES (1, 'note')");
  ASSERT_TRUE(form_.InitForm());
  varnex::TVARNEXSession session;
  // The second session needs a name that does not collide with the data module's, since the table
  // finds its session by name.
  session.SetAutoSessionName(true);
  session.Open();
  varnex::TVARNEXTable held;
  held.SetSessionName(session.SessionName());
  held.SetDatabaseName(folder_.App() + "/Database");
  held.SetTableName("TPC_NOTIZ");
  // Exclusive use is what makes the delete fail when it reaches this table.
  held.SetExclusive(true);
  held.Open();
  msgs_.Answer(true);
  form_.DeletePCs("1,2");
  // The lock has to go before the checks, which read TPC_NOTIZ themselves.
  held.Close();
  session.Close();
  ASSERT_EQ(msgs_.Count(Kind::kError), 1u);
  EXPECT_FALSE(msgs_.Texts(Kind::kError)[0].empty());
  // PC 1 has exactly one row in each of these tables, the note coming from this test, so a count
  // of 1 means nothing was lost or doubled.
  for (const char* table : {"TPC_ID", "TPC_BIOS", "TPC_CPU", "TPC_OS", "TPC_NOTIZ", "TINVENTAR"})
    EXPECT_EQ(dm_->SqlGetInt(std::string("SELECT COUNT(*) FROM ") + table + " WHERE PC_ID = 1"), 1) << table;
  // The delete stopped at the first PC.
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TPC_ID"), 3);
  // An ordinary failure keeps the connection open, unlike a lost database, which ends the session.
  EXPECT_TRUE(dm_->DBSession.Active());
  EXPECT_EQ(form_.Master.RecordCount(), 4);
}

// A database that is really gone: its message once, then offline; the master list keeps its
// rows.
TEST_F(PCMainTest, ADeleteOnALostDatabaseGoesOffline) {
  ASSERT_TRUE(form_.InitForm());
  // Reads through the model and not through the Master data set, because it is the model that must
  // still supply rows once the session has ended.
  const auto hosts = [&] {
    std::vector<std::string> out;
    const int column = form_.MasterModel.ColumnOfField("HOSTNAME");
    for (int r = 0; r < form_.MasterModel.rowCount(); ++r)
      out.push_back(form_.MasterModel.data(form_.MasterModel.index(r, column)).toString().toStdString());
    return out;
  };
  const std::vector<std::string> before = hosts();
  ASSERT_EQ(before.size(), 4u);
  msgs_.Answer(true);
  {
    testing::TLostFolder lost(folder_.App() + "/Database");
    form_.DeletePCs("1");
  }
  EXPECT_EQ(msgs_.Count(Kind::kError), 1u);
  EXPECT_FALSE(dm_->DBSession.Active());
  // The model must report that it shows kept rows, and these must equal the hosts read before the
  // loss, ALPHA included.
  EXPECT_TRUE(form_.MasterModel.Kept());
  EXPECT_EQ(hosts(), before);
}

}  // namespace
}  // namespace client::views
