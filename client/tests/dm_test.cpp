// The data module: the Logon choice, connecting with the logon row, the SQL helpers, deleting
// a PC inside a transaction, the rights mask and its guard, and the version check at start-up.
#include "client/DM.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "client/ClientRoutines.h"
#include "client/Schema.h"
#include "client/SchemaTools.h"
#include "client/SettingsStore.h"
#include "client/tests/client_test_util.h"
#include "engine/components/varnexdb_engine.h"
#include "engine/components/varnexdb_events.h"
#include "engine/cursor/varnexcu_cursor.h"
#include "platform/db/sysutils.h"
#include "platform/registry.h"
#include "platform/scope_guard.h"
#include "platform/tests/test_support.h"

namespace client {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedMessages::Kind;
using client::testing::ScopedEnv;
using platform::db::Variant;
using platform::testing::TempTree;

// A program folder, a user store and a temp folder of the test's own.
class DMTest : public ::testing::Test {
 protected:
  // The environment is redirected before a test body can construct a TDM, so settings and
  // temporary files go below t_.
  DMTest()
      : registry_dir_("TRIVOK_REGISTRY_DIR", std::nullopt),
        config_("XDG_CONFIG_HOME", t_.Abs("config")),
        tmp_("TMPDIR", t_.Dir("tmp")) {
    platform::SetRegistryStoreDir(platform::HKEY_CURRENT_USER, "");
  }
  ~DMTest() override { platform::SetRegistryStoreDir(platform::HKEY_CURRENT_USER, ""); }

  std::string App() const { return t_.Abs("app"); }
  // The database of the program folder at that schema version.
  void MakeDatabase(int version = kCurrentSchemaVersion) {
    // The LocalDatabase is a local variable, so it is gone on return, before a TDM opens the same
    // folder.
    fs::create_directories(App() + "/Database");
    LocalDatabase db(App() + "/Database");
    CreateSchema(db.Database(), version);
  }
  // Uses EXPECT because a fatal ASSERT cannot return from a function with a result. The caller
  // owns the data module; destroying it also logs the user off, so several tests put it in an
  // inner scope.
  std::unique_ptr<TDM> Connected() {
    auto dm = std::make_unique<TDM>(msgs_, App());
    EXPECT_TRUE(dm->ConnectDB());
    return dm;
  }
  // The rows of a statement, each field as text joined by "|".
  static std::vector<std::string> Rows(TDM& dm, const std::string& sql) {
    std::vector<std::string> out;
    // ExecQuery is a member shared with the data module: it is closed before its text changes, and
    // again after reading so that no result set stays open. An empty result gives an empty vector.
    dm.ExecQuery.Close();
    dm.ExecQuery.SQL().SetText(sql);
    dm.ExecQuery.Open();
    for (dm.ExecQuery.First(); !dm.ExecQuery.Eof(); dm.ExecQuery.Next()) {
      std::string row;
      for (int i = 0; i < dm.ExecQuery.FieldCount(); ++i)
        row += (i ? "|" : "") + dm.ExecQuery.Fields()[i]->AsString();
      out.push_back(row);
    }
    dm.ExecQuery.Close();
    return out;
  }

  // The same through a session of its own on that folder.
  static std::vector<std::string> RowsIn(const std::string& folder, const std::string& sql) {
    varnex::InitializeEngineComponents();
    // Declared before the session, database and query, so it is destroyed after them and the
    // engine is finalised last, also when an exception leaves the function.
    auto done = platform::ScopeGuard([] { varnex::FinalizeEngineComponents(); });
    // A new session name per call, Reader1, Reader2 and so on, keeps this reader apart from the
    // data module's session.
    static int n = 0;
    varnex::TVARNEXSession s;
    s.SetSessionName("Reader" + std::to_string(++n));
    varnex::TVARNEXDatabase d(&s);
    d.SetDatabaseName("R");
    d.SetDirectory(folder);
    d.Open();
    varnex::TVARNEXQuery q;
    q.SetSessionName(s.SessionName());
    q.SetDatabaseName("R");
    q.SQL().SetText(sql);
    q.Open();
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) {
      std::string row;
      for (int i = 0; i < q.FieldCount(); ++i) row += (i ? "|" : "") + q.Fields()[i]->AsString();
      out.push_back(row);
    }
    return out;
  }

  // Declared first because the environment members below take paths from it. At destruction they
  // restore the variables before the tree goes.
  TempTree t_;
  ScopedEnv registry_dir_, config_, tmp_;
  ScriptedMessages msgs_;
};

TEST(LogonTest, TheValueDecidesHostAndFolder) {
  // Just the wholly empty text falls back to Localhost; a text without SRV gives an empty host.
  // DBSRV counts as remote for "1", while "yes" does not. A quoted item may contain the separator,
  // so "SRV=a,b" in quotes is one host, a,b.
  struct Case {
    std::string text;
    TLogonData expected;
  };
  const Case cases[] = {
      {"", {"Localhost", false}},
      {"SRV=db,DBSRV=1", {"db", true}},
      {"SRV=db,DBSRV=0", {"db", false}},
      {"SRV=db,DBSRV=yes", {"db", false}},
      {"DBSRV=1", {"", true}},
      {"something", {"", false}},
      {"\"SRV=a,b\",DBSRV=1", {"a,b", true}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseLogon(c.text), c.expected) << c.text;
  // Formatting must be reversible. The host a "b",c needs its quotes and comma protected, and the
  // empty host must not be written as an empty text, since that would be read back as Localhost.
  for (const TLogonData& d : {TLogonData{"db", true}, TLogonData{"", false}, TLogonData{"a \"b\",c", true}})
    EXPECT_EQ(ParseLogon(FormatLogon(d)), d) << FormatLogon(d);
}

TEST_F(DMTest, SavedLogonIsReadBackAndRemoteRaisesTheConnectionError) {
  TDM dm(msgs_, App());
  std::string host;
  // Starts as true so that the false expected below must have been written by ReadUserData.
  bool remote = true;
  dm.ReadUserData(host, remote);
  EXPECT_EQ(host, "Localhost");
  EXPECT_FALSE(remote);
  dm.SaveUserData("db", true);
  EXPECT_EQ(ReadRegString(platform::HKEY_CURRENT_USER, kUserKey, kLogonValue), "SRV=db,DBSRV=1");
  dm.ReadUserData(host, remote);
  EXPECT_EQ(host, "db");
  EXPECT_TRUE(remote);

  // Until the client/server transport exists a remote session cannot start.
  std::string error;
  // ConnectDB takes the logon saved above, so it attempts a remote session to "db". The message is
  // kept outside the try block, so a call that raises nothing leaves it empty and fails the search
  // for 11280.
  try {
    dm.ConnectDB();
  } catch (const platform::db::Exception& e) {
    error = e.Message();
  }
  EXPECT_NE(error.find("11280"), std::string::npos) << error;
  EXPECT_FALSE(dm.DBSession.Active());
  // Host and port are set before the session start fails, so they can still be read from the
  // inactive session.
  EXPECT_EQ(dm.DBSession.RemoteHost(), "db");
  EXPECT_EQ(dm.DBSession.RemotePort(), kUserPort);
  // The connect type selects the port: ConnectDB used kUserPort, and Admin switches to kAdminPort
  // although this attempt fails as well.
  EXPECT_ANY_THROW(dm.ConnectToVarnexSrv(TUserConnectType::Admin, true, "adm"));
  EXPECT_EQ(dm.DBSession.RemotePort(), kAdminPort);
  EXPECT_FALSE(dm.DBSession.Active());
  // A remote logon must not create the local database folder.
  EXPECT_FALSE(fs::exists(App() + "/Database"));
}

TEST_F(DMTest, ConnectingCreatesTheDatabaseFolder) {
  TDM dm(msgs_, App());
  // Reports exists as soon as the object is constructed; Database is created by ConnectDB, even
  // though that call then fails.
  EXPECT_TRUE(fs::is_directory(App() + "/Reports"));
  // The new folder holds no SYSTEMLOG: the logon row fails and the error reaches the caller.
  EXPECT_ANY_THROW(dm.ConnectDB());
  EXPECT_TRUE(fs::is_directory(App() + "/Database"));
}

TEST_F(DMTest, EachConnectWritesTheLogonRowOfUserAndHost) {
  MakeDatabase();
  const std::string rowsSql = "SELECT USERNAME, HOSTNAME, LOGON FROM SYSTEMLOG";
  const std::string db = App() + "/Database";
  auto dm = Connected();
  std::string upper = GetWinUserName();
  // The cast to unsigned char is required: toupper has undefined behaviour for a negative char,
  // which a non-ASCII user name could contain.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(dm->UserName, upper);
  const std::string user = dm->UserName, host = dm->HostName;
  EXPECT_EQ(Rows(*dm, rowsSql), std::vector<std::string>{user + "|" + host + "|True"});
  EXPECT_EQ(Rows(*dm, "SELECT USERNAME FROM SYSTEMLOG WHERE LASTLOGON IS NOT NULL").size(), 1u);
  // Closing the database writes False and opening writes True to the same row; a second row would
  // break the one-element comparisons below.
  dm->myDatabase.Close();
  // Read through a separate session because the data module's database is closed, and opening it
  // for the query would itself set the row to True.
  EXPECT_EQ(RowsIn(db, rowsSql), std::vector<std::string>{user + "|" + host + "|False"});
  dm->myDatabase.Open();
  EXPECT_EQ(RowsIn(db, rowsSql), std::vector<std::string>{user + "|" + host + "|True"});
  // Reconnecting (the logon dialog) stops the session first: logged off, then on again.
  ASSERT_TRUE(dm->ConnectToVarnexSrv(TUserConnectType::User, false, "Localhost"));
  // A successful ConnectToVarnexSrv prepares the session but leaves the database closed, so the
  // caller has to open it.
  EXPECT_FALSE(dm->myDatabase.Connected());
  EXPECT_EQ(RowsIn(db, rowsSql), std::vector<std::string>{user + "|" + host + "|False"});
  dm->myDatabase.Open();

  // The same user on another machine gets a row of its own.
  dm->myDatabase.Close();
  // Changed while the database is closed: the old host's row is already logged off, and the next
  // open looks for the pair of user and ZZHOST, finds none and adds a row.
  dm->HostName = "ZZHOST";
  dm->myDatabase.Open();
  auto rows = RowsIn(db, rowsSql);
  // The query has no ORDER BY, so both sides are sorted before they are compared.
  std::sort(rows.begin(), rows.end());
  std::vector<std::string> expected = {user + "|" + host + "|False", user + "|ZZHOST|True"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(rows, expected);
  EXPECT_TRUE(msgs_.All().empty());
}

TEST_F(DMTest, TheCloseLogsOffAndEmptiesTheArchiveCacheButKeepsItsFolders) {
  MakeDatabase();
  std::string folder;
  {
    auto dm = Connected();
    folder = GetArchiveCacheDir("TARCHIV_00");
    ASSERT_FALSE(folder.empty());
    // Checked before anything is written: the cache must lie below the test's temp folder, or
    // closing would empty a real cache.
    ASSERT_EQ(folder.rfind(t_.Abs("tmp"), 0), 0u) << folder;
    // The file name is appended directly, so the returned folder must end with a separator. The
    // logoff and the emptying happen when dm is destroyed at the end of this block.
    platform::testing::WriteFileBytes(folder + "doc.pdf", "x");
  }
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::exists(folder + "doc.pdf"));
  EXPECT_EQ(RowsIn(App() + "/Database", "SELECT LOGON FROM SYSTEMLOG"), std::vector<std::string>{"False"});
  EXPECT_TRUE(msgs_.All().empty());
}

TEST_F(DMTest, SqlHelpersShowErrorsAndNeverRaise) {
  MakeDatabase();
  auto dm = Connected();
  // A query without rows is no error: the helpers return 0, an empty string or Null, and no
  // message appears.
  EXPECT_EQ(dm->SqlGetInt("SELECT PC_ID FROM TPC_ID WHERE PC_ID = 7"), 0);
  EXPECT_EQ(dm->SqlGetStr("SELECT HOSTNAME FROM TPC_ID"), "");
  EXPECT_TRUE(dm->SqlGetValue("SELECT HOSTNAME FROM TPC_ID").IsNull());
  EXPECT_TRUE(msgs_.All().empty());

  dm->SqlExecute("INSERT INTO TPC_ID (HOSTNAME) VALUES ('PC1')");
  EXPECT_EQ(dm->SqlGetStr("SELECT HOSTNAME FROM TPC_ID"), "PC1");
  // The insert gave no PC_ID; the table numbers its rows itself, starting at 1.
  EXPECT_EQ(dm->SqlGetInt("SELECT PC_ID FROM TPC_ID"), 1);
  EXPECT_EQ(dm->SqlGetValue("SELECT TRIVOKDBVER FROM DBVERSION").AsInteger(), 5200);

  // One statement fails on its syntax and one on its table. Both give the default 0 and exactly
  // one message, and clearing inside the loop keeps the counts per statement.
  for (const char* bad : {"SELEC 1 FROM TPC_ID", "SELECT X FROM NOSUCHTABLE"}) {
    msgs_.Clear();
    EXPECT_EQ(dm->SqlGetInt(bad), 0) << bad;
    EXPECT_EQ(msgs_.Count(Kind::kError), 1u) << bad;
    EXPECT_EQ(msgs_.All().size(), 1u) << bad;
  }
  msgs_.Clear();
  dm->SqlExecute("UPDATE NOSUCHTABLE SET A = 1");
  EXPECT_EQ(msgs_.Count(Kind::kError), 1u);
  // Null is also the result of a failed statement, so a caller can tell failure from an empty
  // result by the message, not by the value.
  EXPECT_TRUE(dm->SqlGetValue("SELEC").IsNull());
}

TEST_F(DMTest, TheGlobalCloseCallsTheViewsInOrderThenClosesTheDataSets) {
  MakeDatabase();
  auto dm = Connected();
  std::vector<std::string> called;
  // The hooks are listed in the reverse of the expected order, so calling them in the order of
  // assignment would fail the test. The entries are pointers to dm's members, so assigning through
  // them sets the hooks in the data module.
  const std::vector<std::pair<TDM::TCloseHook*, std::string>> hooks = {
      {&dm->DoClosePatch, "Patch"},       {&dm->DoCloseVertrag, "Vertrag"}, {&dm->DoCloseLizenz, "Lizenz"},
      {&dm->DoCloseKontakt, "Kontakt"},   {&dm->DoCloseSnmp, "Snmp"},       {&dm->DoCloseDokumente, "Dokumente"},
      {&dm->DoCloseKalender, "Kalender"}, {&dm->DoCloseInventar, "Inventar"}, {&dm->DoCloseQueryB, "QueryB"},
      {&dm->DoCloseQuery, "Query"},       {&dm->DoClosePCSystem, "PCSystem"}};
  for (const auto& [hook, name] : hooks) *hook = [&called, name = name] { called.push_back(name); };
  dm->RechteTable.Open();
  dm->SendGlobalCloseMsg();
  EXPECT_EQ(called, (std::vector<std::string>{"PCSystem", "Query", "QueryB", "Inventar", "Kalender", "Dokumente",
                                               "Snmp", "Kontakt", "Lizenz", "Vertrag", "Patch"}));
  EXPECT_FALSE(dm->RechteTable.Active());
  // The size can be asked for after the data sets are closed.
  EXPECT_GT(dm->GetTableSize("TRECHTE"), 0);
}

TEST_F(DMTest, DataSetHelpersShowTheErrorAndAbortSilently) {
  MakeDatabase();
  auto dm = Connected();
  for (const char* tag : {"a", "b", "c"}) dm->SqlExecute(std::string("INSERT INTO TTAGS (TAGCLASS, TAGVALUE) VALUES ('k', '") + tag + "')");
  varnex::TVARNEXTable t, missing;
  for (varnex::TVARNEXTable* d : {&t, &missing}) {
    d->SetSessionName(dm->DBSession.SessionName());
    d->SetDatabaseName(dm->myDatabase.DatabaseName());
  }
  t.SetTableName("TTAGS");
  missing.SetTableName("NOSUCHTABLE");
  // The user has already seen the error, so EAbort merely unwinds the caller and causes no second
  // message.
  EXPECT_THROW(dm->OpenData(&missing), platform::db::EAbort);
  EXPECT_EQ(msgs_.Count(Kind::kError), 1u);
  // Controls must be enabled again on the error path too, or the data set's views would stay
  // frozen.
  EXPECT_FALSE(missing.ControlsDisabled());

  // RefreshData reads again and stays on the row.
  dm->OpenData(&t);
  // Moves off the first row, so that staying on "b" after the refresh cannot be confused with a
  // jump to the start.
  t.Next();
  // Changed through another statement, so t shows the new TAGCLASS by reading again, not through
  // an edit of its own.
  dm->SqlExecute("UPDATE TTAGS SET TAGCLASS = 'x'");
  dm->RefreshData(&t);
  EXPECT_EQ(t.FieldByName("TAGVALUE")->AsString(), "b");
  EXPECT_EQ(t.FieldByName("TAGCLASS")->AsString(), "x");
  t.Edit();
  t.FieldByName("TAGVALUE")->SetAsString("B");
  // Posts the pending "B"; the last line of the test reads it from the database after t is closed.
  dm->AutoSaveData(&t);
  EXPECT_EQ(t.State(), platform::db::dsBrowse);
  msgs_.Clear();
  // The missing table comes first: its error is shown once and does not escape as an exception,
  // unlike with OpenData.
  dm->FirstOpenDataSet({&missing, &t}, 1);
  EXPECT_EQ(msgs_.Count(Kind::kError), 1u);
  dm->CloseManyDataSet({&missing, &t}, 1);
  EXPECT_FALSE(t.Active());
  EXPECT_EQ(dm->SqlGetStr("SELECT TAGVALUE FROM TTAGS WHERE TAGVALUE = 'B'"), "B");
}

class DeletePCTest : public DMTest {
 protected:
  // PCs 1 and 2 with one row in each of the 39 tables, and one item not bound to a PC.
  void Seed(TDM& dm) {
    // The hosts are inserted in order, so the table's own numbering gives PC1 the ID 1 and PC2 the
    // ID 2, which the inserts below rely on.
    for (const char* host : {"PC1", "PC2"}) dm.SqlExecute(std::string("INSERT INTO TPC_ID (HOSTNAME) VALUES ('") + host + "')");
    for (const std::string& t : Tables(dm))
      if (t == "TINVENTAR") {
        for (int pc : {1, 2})
          dm.SqlExecute("INSERT INTO TINVENTAR (INV_NAME, PC_ID) VALUES ('pc', " + std::to_string(pc) + ")");
        // PC_ID stays null here. This row must survive the deletion of either PC.
        dm.SqlExecute("INSERT INTO TINVENTAR (INV_NAME) VALUES ('free')");
      } else if (t != "TPC_ID") {
        for (int pc : {1, 2}) dm.SqlExecute("INSERT INTO " + t + " (PC_ID) VALUES (" + std::to_string(pc) + ")");
      }
    // SqlExecute reports errors as messages instead of raising them, so an empty list is the proof
    // that the inserts worked.
    ASSERT_TRUE(msgs_.All().empty());
  }
  // The tables of DeletePC's statements, in order.
  static std::vector<std::string> Tables(TDM& dm) {
    std::vector<std::string> out;
    for (const std::string& s : Statements(dm)) {
      // The statements have two blanks after FROM, hence the offset 6. In "DELETE FROM  TPC_ID
      // WHERE" the match is at 7, the name starts at 13 and the next blank is at 19, which gives
      // the 6 characters of TPC_ID.
      const auto from = s.find("FROM  ") + 6;
      out.push_back(s.substr(from, s.find(' ', from) - from));
    }
    return out;
  }
  static std::vector<std::string> Statements(TDM& dm) {
    std::vector<std::string> out;
    for (int i = 0; i < dm.DeletePC.SQL().Count(); ++i) out.push_back(dm.DeletePC.SQL().Get(i));
    return out;
  }
  // PC_ID values of every table, as "table:ids".
  std::vector<std::string> Content(TDM& dm) {
    // Takes the table list from DeletePC itself, so seeding and checking follow its statements.
    // Sorted IDs make snapshots comparable: a seeded table reads "TPC_MONITOR:1,2,", and TINVENTAR
    // reads "TINVENTAR:,1,2," because the null ID is an empty text and comes first.
    std::vector<std::string> out;
    for (const std::string& t : Tables(dm)) {
      std::string ids;
      for (const std::string& r : Rows(dm, "SELECT PC_ID FROM " + t + " ORDER BY 1")) ids += r + ",";
      out.push_back(t + ":" + ids);
    }
    return out;
  }
};

TEST_F(DeletePCTest, APCGoesFromAll39TablesOrFromNone) {
  MakeDatabase();
  auto dm = Connected();
  ASSERT_EQ(Tables(*dm).size(), 39u);
  // Index 19 is the 20th statement, the place where the failure is injected below.
  EXPECT_EQ(Tables(*dm)[19], "TPC_MONITOR");
  EXPECT_EQ(Statements(*dm)[0], "DELETE FROM  TPC_ID WHERE  PC_ID = :PC_ID;");
  Seed(*dm);
  const std::vector<std::string> seeded = Content(*dm);

  // A failure at the 20th table: the 19 deletions before it are rolled back.
  auto& triggers = varnex::GetEngineInstance()->Triggers;
  int deleted = 0;
  // Runs once per row to be deleted. PC 1 has one row in each table, so the count equals the
  // tables reached: 19 that succeed and the 20th that throws.
  triggers.BeforeDeleteTrigger = [&](varnex::TVARNEXEngineInstance*, varnex::TVARNEXSession*, varnex::TVARNEXDatabase*,
                                     const std::string& table, varnex::components::TVARNEXRecord*) {
    ++deleted;
    if (table == "TPC_MONITOR") throw std::runtime_error("injected");
  };
  EXPECT_ANY_THROW(dm->ExecDeletePC(1));
  triggers.BeforeDeleteTrigger = nullptr;
  EXPECT_EQ(deleted, 20);
  // ExecDeletePC started this transaction itself, so it must also end it when a deletion fails.
  EXPECT_FALSE(dm->myDatabase.InTransaction());
  EXPECT_EQ(Content(*dm), seeded);

  dm->ExecDeletePC(1);
  for (const std::string& line : Content(*dm)) {
    const std::string table = line.substr(0, line.find(':'));
    // PC 1 is gone from each table. TINVENTAR keeps an extra empty entry for the item without a
    // PC, so its line ends in ":,2,".
    EXPECT_EQ(line, table + (table == "TINVENTAR" ? ":,2," : ":2,")) << line;
  }
  EXPECT_EQ(Rows(*dm, "SELECT INV_NAME FROM TINVENTAR").size(), 2u);

  // Inside the caller's transaction: it stays open, and the caller decides.
  dm->myDatabase.StartTransaction();
  dm->ExecDeletePC(2);
  EXPECT_TRUE(dm->myDatabase.InTransaction());
  dm->myDatabase.Rollback();
  EXPECT_EQ(Rows(*dm, "SELECT PC_ID FROM TPC_ID").size(), 1u);
}

// DeleteSNMP: the device's row and its item (TTARVISH belongs to the SNMP scanner; a stand-in).
TEST_F(DeletePCTest, AnSNMPDeviceGoesWithItsItem) {
  MakeDatabase();
  auto dm = Connected();
  dm->SqlExecute("CREATE TABLE TTARVISH (SNMP_ID INTEGER, NAME VARCHAR(20))");
  for (int id : {1, 2}) {
    dm->SqlExecute("INSERT INTO TTARVISH VALUES (" + std::to_string(id) + ", 'dev')");
    dm->SqlExecute("INSERT INTO TINVENTAR (INV_NAME, SNMP_ID) VALUES ('dev', " + std::to_string(id) + ")");
  }
  ASSERT_TRUE(msgs_.All().empty());
  // The same number links both tables, so device 1 takes its TINVENTAR row along and the pair of
  // device 2 stays.
  dm->ExecDeleteSNMP(1);
  EXPECT_EQ(Rows(*dm, "SELECT SNMP_ID FROM TTARVISH"), std::vector<std::string>{"2"});
  EXPECT_EQ(Rows(*dm, "SELECT SNMP_ID FROM TINVENTAR"), std::vector<std::string>{"2"});
}

// ---- rights

class RightsTest : public DMTest {
 protected:
  // Grants the named rights and leaves other columns out of the statement: "anna" with VIEWPC
  // gives (USERNAME, VIEWPC) VALUES ('anna', True).
  void AddRow(TDM& dm, const std::string& user, const std::vector<std::string>& columns) {
    std::string names = "USERNAME", values = "'" + user + "'";
    for (const std::string& c : columns) {
      names += ", " + c;
      values += ", True";
    }
    dm.SqlExecute("INSERT INTO TRECHTE (" + names + ") VALUES (" + values + ")");
  }
};

TEST_F(RightsTest, TheMaskFollowsTheUsersRow) {
  MakeDatabase();
  auto dm = Connected();
  // This bit lies outside kAllRights and must survive, as SetRightsForCurrentUser replaces just
  // the rights part of the mask.
  dm->DBRecht = 0x80000000u;
  dm->SetRightsForCurrentUser();
  EXPECT_EQ(dm->DBRecht, 0x80000000u | kAllRights);  // empty table: every right

  AddRow(*dm, "anna", {"VIEWPC"});
  AddRow(*dm, "carl", {"CANINSERT", "CANEDIT", "VIEWPATCHPANEL", "RECHTEVERWALTEN"});
  struct Case {
    std::string user;
    std::uint32_t mask;
  };
  // Once the table has rows, a user without one gets no rights, as bert shows. Names match
  // regardless of case. Carl's four columns give four bits: 0x40000 + 0x8 + 0x4 + 0x1 = 0x4000D.
  for (const Case& c : {Case{"anna", 0x20}, Case{"ANNA", 0x20}, Case{"bert", 0}, Case{"Carl", 0x4000D}}) {
    dm->WinUserName = c.user;
    // Starts with all rights set, so a right the user lacks has to be cleared actively; a mask
    // that is merely added to would fail.
    dm->DBRecht = 0xFFF80000u | kAllRights;
    dm->SetRightsForCurrentUser();
    EXPECT_EQ(dm->DBRecht, 0xFFF80000u | c.mask) << c.user;
  }
  EXPECT_TRUE(msgs_.All().empty());
}

TEST_F(RightsTest, TheGuardRefusesEachOperationOnceAndKeepsTheRow) {
  MakeDatabase();
  auto dm = Connected();
  dm->SqlExecute("INSERT INTO TTAGS (TAGCLASS, TAGVALUE) VALUES ('a', 'b')");
  varnex::TVARNEXTable t;
  t.SetSessionName(dm->DBSession.SessionName());
  t.SetDatabaseName(dm->myDatabase.DatabaseName());
  t.SetTableName("TTAGS");
  int ownHandler = 0;
  // Set before the guard is applied, which must keep it and call it for permitted edits. The final
  // count of 1 also shows that the refused Edit never reached it.
  t.BeforeEdit = [&](platform::db::TDataSet*) { ++ownHandler; };
  dm->ApplyRightsGuard(t);
  t.Open();
  // Viewing alone permits no change, so the three operations are refused with one message each and
  // the table stays in browse state.
  dm->DBRecht = VIEWPC;
  EXPECT_THROW(t.Insert(), platform::db::EAbort);
  EXPECT_THROW(t.Edit(), platform::db::EAbort);
  EXPECT_THROW(t.Delete(), platform::db::EAbort);
  EXPECT_EQ(t.State(), platform::db::dsBrowse);
  EXPECT_EQ(msgs_.Texts(Kind::kError), std::vector<std::string>(3, kNoRightsMessage));
  EXPECT_EQ(t.RecordCount(), 1);
  EXPECT_EQ(t.FieldByName("TAGVALUE")->AsString(), "b");

  msgs_.Clear();
  // The guard is not applied again: it checks DBRecht when the event occurs, so a changed mask
  // works at once on an open table.
  dm->DBRecht = CANEDIT;
  t.Edit();
  t.FieldByName("TAGVALUE")->SetAsString("c");
  t.Post();
  EXPECT_TRUE(msgs_.All().empty());
  EXPECT_EQ(ownHandler, 1);
  t.Close();
  EXPECT_EQ(dm->SqlGetStr("SELECT TAGVALUE FROM TTAGS"), "c");
}

// ---- the version check and upgrade at start-up

// A schema dump as the golden listing writes it: SQL type names, the implicit primary key
// left out. Blocks by table name.
std::map<std::string, std::vector<std::string>> ReadableSchema(const std::string& dump) {
  std::map<std::string, std::vector<std::string>> out;
  // Points into the map. Inserting further tables does not move existing entries, so the pointer
  // stays valid; it is null until the first TABLE line.
  std::vector<std::string>* table = nullptr;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind, name;
    words >> kind >> name;
    if (kind == "TABLE") {
      table = &out[name];
    } else if (kind == "FIELD" && table) {
      // Type and size are each preceded by a label word, which is read and dropped; whatever
      // follows the size is kept for the required and default marks.
      std::string typeWord, type, sizeWord, size, rest;
      words >> typeWord >> type >> sizeWord >> size;
      std::getline(words, rest);
      // The type is written as number/subtype: "3/22" gives 3 and 22, which the table below turns
      // into MEMO. Text that is not a number makes stoi throw.
      const int dataType = std::stoi(type.substr(0, type.find('/'))), subType = std::stoi(type.substr(type.find('/') + 1));
      // The size is "length,decimals". Without a comma both parts receive the whole text, because
      // npos + 1 wraps round to 0.
      const std::string length = size.substr(0, size.find(',')), decimals = size.substr(size.find(',') + 1);
      static const std::map<std::pair<int, int>, std::string> names = {
          {{1, 50}, "GUID"},     {{2, 0}, "DATE"},     {{3, 0}, "BLOB"},      {{3, 22}, "MEMO"},
          {{3, 26}, "GRAPHIC"},  {{4, 0}, "BOOLEAN"},  {{5, 0}, "SMALLINT"},  {{6, 0}, "INTEGER"},
          {{6, 29}, "AUTOINC"},  {{7, 0}, "FLOAT"},    {{7, 21}, "MONEY"},    {{11, 0}, "TIMESTAMP"},
          {{12, 0}, "WORD"},     {{18, 0}, "LARGEINT"}};
      std::string sql;
      // The subtype must be 0 here, so that 1/50 falls through to GUID. A pair without a name
      // becomes "TYPE n/m", which shows up as a difference in the comparison.
      if (dataType == 1 && subType == 0) sql = "VARCHAR(" + length + ")";
      else if (dataType == 8) sql = "NUMERIC(p," + decimals + ")";
      else if (auto it = names.find({dataType, subType}); it != names.end()) sql = it->second;
      else sql = "TYPE " + type;
      if (rest.find(" required") != std::string::npos) sql += " NOT NULL";
      // The searched text is 9 characters long, and skipping 8 keeps its last blank: " default 0"
      // becomes " DEFAULT 0".
      if (const auto d = rest.find(" default "); d != std::string::npos) sql += " DEFAULT" + rest.substr(d + 8);
      table->push_back("  " + name + " " + sql);
    } else if (kind == "INDEX" && table) {
      if (name == "(primary)") {
        std::string fields;
        words >> fields;
        if (fields != "(#65535)") table->push_back("  PRIMARY " + fields);
        continue;
      }
      std::string fields, unique;
      // The field list is read as one word, so it must not contain blanks. If nothing follows it,
      // unique stays empty and the index counts as not unique.
      words >> fields >> unique;
      table->push_back("  INDEX " + name + " " + fields + (unique == "unique" ? " UNIQUE" : ""));
    }
  }
  return out;
}

// The hand-written listing: TABLE blocks must equal the dump's; SECTION blocks list columns and
// indexes the table must have; no other table may exist.
void ExpectMatchesGolden(const std::string& dump) {
  const auto actual = ReadableSchema(dump);
  std::ifstream file(std::string(TRIVOK_SOURCE_DIR) + "/client/tests/data/schema_5200.txt");
  // A fatal failure leaves this function alone; the calling test continues.
  ASSERT_TRUE(file.good());
  std::map<std::string, std::vector<std::string>> tables, sections;
  std::vector<std::string>* block = nullptr;
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line[0] == '#') continue;
    // Like the map in ReadableSchema, block stays valid while entries are added. Lines ahead of
    // the first heading have no block and are ignored.
    if (line.rfind("TABLE ", 0) == 0) block = &tables[line.substr(6)];
    else if (line.rfind("SECTION ", 0) == 0) block = &sections[line.substr(8)];
    else if (block) block->push_back(line);
  }
  for (const auto& [name, lines] : tables) {
    auto it = actual.find(name);
    ASSERT_NE(it, actual.end()) << name;
    // Column order as listed; indexes by name.
    std::vector<std::string> want = lines, got = it->second;
    // Sorts from the first INDEX line to the end, so a block must list its indexes last. The dump
    // is not sorted here: its indexes are expected to come in name order already.
    std::sort(std::find_if(want.begin(), want.end(), [](const std::string& l) { return l.rfind("  INDEX", 0) == 0; }),
              want.end());
    EXPECT_EQ(got, want) << name;
  }
  for (const auto& [name, lines] : sections) {
    auto it = actual.find(name);
    ASSERT_NE(it, actual.end()) << name;
    for (const std::string& l : lines)
      EXPECT_TRUE(std::find(it->second.begin(), it->second.end(), l) != it->second.end()) << name << ":" << l;
  }
  for (const auto& entry : actual)
    EXPECT_TRUE(tables.count(entry.first) || sections.count(entry.first)) << "unlisted table " << entry.first;
  // The loops above check names in both directions; the sum also catches a table listed both as
  // TABLE and as SECTION.
  EXPECT_EQ(tables.size() + sections.size(), actual.size());
}

class CreateDBTest : public DMTest {
 protected:
  // Upgrade questions are answered with yes unless a test queues other answers.
  CreateDBTest() { msgs_.SetDefaultAnswer(true); }
  // Lock files are left out, and so is SYSTEMLOG, because connecting writes the logon row there
  // even when the schema stays untouched.
  std::map<std::string, fs::file_time_type> Stamps() {
    std::map<std::string, fs::file_time_type> out;
    for (const auto& e : fs::directory_iterator(App() + "/Database"))
      if (e.path().extension() != ".lck" && e.path().stem() != "SYSTEMLOG")
        out[e.path().filename()] = e.last_write_time();
    return out;
  }
  // Replaces the rows of DBVERSION in the given order, which matters to VersionOutcomes.
  // SqlExecute does not raise, so leftover messages are turned into test failures; callers must
  // clear older ones first.
  void SetVersions(TDM& dm, const std::vector<int>& versions) {
    dm.SqlExecute("DELETE FROM DBVERSION");
    for (int v : versions) dm.SqlExecute("INSERT INTO DBVERSION VALUES (" + std::to_string(v) + ")");
    for (auto& m : msgs_.All()) ADD_FAILURE() << m.text;
  }
};

TEST_F(CreateDBTest, TheBaseIsRaisedTo5200WithOneMessagePerStepAndThenChangesNothing) {
  fs::create_directories(App() + "/Database");
  // The base database comes from the separate program, so its result is what the upgrade starts
  // from.
  ASSERT_EQ(client::testing::RunChild({std::string(TRIVOK_BINARY_DIR) + "/bin/korvane-initdb", App() + "/Database"}), 0);
  std::string dump;
  {
    auto dm = Connected();
    EXPECT_EQ(dm->CreateDB(), TCreateDBResult::Continue);
    EXPECT_EQ(msgs_.Texts(Kind::kQuestion), std::vector<std::string>(24, kUpgradeStepMessage));
    // The total equals the number of questions, so no error or other message came between the 24
    // steps.
    EXPECT_EQ(msgs_.All().size(), 24u);
    EXPECT_EQ(ReadSchemaVersion(dm->myDatabase.Handle()), 5200);
    EXPECT_EQ(dm->SqlGetInt(kDBVersionQuery), 5200);
    EXPECT_EQ(dm->DBRecht, kAllRights);
    dump = DumpSchema(dm->myDatabase.Handle());
    ExpectMatchesGolden(dump);
  }
  {
    // A database created directly at the current version must have the same dump as the upgraded
    // one. A schema change made in just one of the two ways fails here.
    LocalDatabase direct(t_.Dir("direct"));
    CreateSchema(direct.Database(), kCurrentSchemaVersion);
    EXPECT_EQ(DumpSchema(direct.Database()), dump);
  }
  // Again: nothing asked, and no file changes but the logon row's table.
  msgs_.Clear();
  // Taken after the first data module is destroyed, so its closing writes are not mistaken for
  // changes by the second start.
  const auto before = Stamps();
  {
    auto dm = Connected();
    EXPECT_EQ(dm->CreateDB(), TCreateDBResult::Continue);
    EXPECT_TRUE(msgs_.All().empty());
    EXPECT_EQ(DumpSchema(dm->myDatabase.Handle()), dump);
  }
  EXPECT_EQ(Stamps(), before);
}

TEST_F(CreateDBTest, VersionOutcomes) {
  MakeDatabase();
  struct Case {
    std::vector<int> versions;
    TCreateDBResult result;
    std::vector<std::string> errors;
    int after;
  };
  // The first row decides: {5300, 5200} is too new although 5200 would pass, and {4450, 3099}
  // continues although 3099 is too old. Version 4450 is below 5200, yet it passes without a
  // question and stays as it is.
  const Case cases[] = {
      {{4450}, TCreateDBResult::Continue, {}, 4450},
      {{5200}, TCreateDBResult::Continue, {}, 5200},
      {{5300}, TCreateDBResult::EndProgram, {kDBVersionTooNewMessage}, 5300},
      {{3099}, TCreateDBResult::EndProgram, {kDBVersionTooOldMessage}, 3099},
      {{5300, 5200}, TCreateDBResult::EndProgram, {kDBVersionTooNewMessage}, 5300},
      {{4450, 3099}, TCreateDBResult::Continue, {}, 4450},
  };
  auto dm = Connected();
  for (const Case& c : cases) {
    msgs_.Clear();
    SetVersions(*dm, c.versions);
    // Reset for each case so that the rights show the path taken: they are loaded when the program
    // continues and stay 0 when it ends.
    dm->DBRecht = 0;
    EXPECT_EQ(dm->CreateDB(), c.result) << c.versions[0];
    EXPECT_EQ(msgs_.Texts(Kind::kError), c.errors) << c.versions[0];
    EXPECT_EQ(msgs_.Count(Kind::kQuestion), 0u) << c.versions[0];
    EXPECT_EQ(dm->DBRecht, c.result == TCreateDBResult::Continue ? kAllRights : 0u) << c.versions[0];
    EXPECT_EQ(ReadSchemaVersion(dm->myDatabase.Handle()), c.after);
  }

  // Without DBVERSION nothing else is read: not the version, not the rights.
  dm->SqlExecute("DROP TABLE DBVERSION");
  // Confirms that the table's file is really gone, so CreateDB meets a missing table and not an
  // empty one.
  ASSERT_FALSE(fs::exists(App() + "/Database/DBVERSION.dat"));
  msgs_.Clear();
  dm->DBRecht = 0;
  EXPECT_EQ(dm->CreateDB(), TCreateDBResult::EndProgram);
  EXPECT_EQ(msgs_.Texts(Kind::kError), std::vector<std::string>{kDBVersionMissingMessage});
  EXPECT_EQ(msgs_.All().size(), 1u);
  EXPECT_EQ(dm->DBRecht, 0u);
}

// Step 1 with a TPC_OS that already has MACHINEGUID: the column is kept, TPC_ANTIVIRUS made.
TEST_F(CreateDBTest, AColumnAlreadyThereDoesNotStopItsStep) {
  MakeDatabase(kBaseSchemaVersion);
  auto dm = Connected();
  dm->SqlExecute("ALTER TABLE \"TPC_OS\" ADD \"MACHINEGUID\" VARCHAR(50)");
  ASSERT_TRUE(msgs_.All().empty());
  int asked = 0;
  // Says yes to the first question and no to the second, so exactly one step runs and the version
  // returned is 3101.
  EXPECT_EQ(RunUpgradeSteps(dm->myDatabase.Handle(), [&](const std::string&) { return ++asked == 1; }), 3101);
  // Null alone would also result from a missing table; together with the empty message list it
  // proves that TPC_ANTIVIRUS exists.
  EXPECT_TRUE(dm->SqlGetValue("SELECT PC_ID FROM TPC_ANTIVIRUS").IsNull());
  EXPECT_TRUE(msgs_.All().empty());
  const auto tables = ReadableSchema(DumpSchema(dm->myDatabase.Handle()));
  const auto& os = tables.at("TPC_OS");
  // One occurrence means the existing column was neither lost nor doubled; the next line shows
  // that the rest of the step still ran.
  EXPECT_EQ(std::count(os.begin(), os.end(), "  MACHINEGUID VARCHAR(50)"), 1);
  EXPECT_EQ(std::count(os.begin(), os.end(), "  INSTALLATIONTYPE VARCHAR(25)"), 1);
  EXPECT_EQ(dm->CreateDB(), TCreateDBResult::Continue);
  // One of the 24 steps is already done, so 23 questions remain.
  EXPECT_EQ(msgs_.Count(Kind::kQuestion), 23u);
  EXPECT_EQ(ReadSchemaVersion(dm->myDatabase.Handle()), kCurrentSchemaVersion);
}

// Declining a step ends the program before that step; the next start asks again from there.
TEST_F(CreateDBTest, ADeclinedStepEndsTheProgram) {
  MakeDatabase(kBaseSchemaVersion);
  auto dm = Connected();
  // Queued answers are used in order before the default: two steps run, and the third question is
  // declined.
  msgs_.Answer(true);
  msgs_.Answer(true);
  msgs_.Answer(false);
  EXPECT_EQ(dm->CreateDB(), TCreateDBResult::EndProgram);
  EXPECT_EQ(msgs_.Count(Kind::kQuestion), 3u);
  EXPECT_EQ(msgs_.All().size(), 3u);
  // Both accepted steps are kept; declining does not undo them. The rights stay 0 because the
  // program ends before they are read.
  EXPECT_EQ(ReadSchemaVersion(dm->myDatabase.Handle()), 3200);
  EXPECT_EQ(dm->DBRecht, 0u);
  msgs_.Clear();
  EXPECT_EQ(dm->CreateDB(), TCreateDBResult::Continue);
  // With the queue used up, the default yes applies, and 24 - 2 = 22 steps are left.
  EXPECT_EQ(msgs_.Count(Kind::kQuestion), 22u);
  EXPECT_EQ(ReadSchemaVersion(dm->myDatabase.Handle()), kCurrentSchemaVersion);
}

// A step that cannot run ends the program with the engine's message and keeps the version.
TEST_F(CreateDBTest, AStepThatFailsEndsTheProgramAndIsRepeatedNextTime) {
  MakeDatabase(kBaseSchemaVersion);
  auto dm = Connected();
  {
    LocalDatabase other(App() + "/Database");
    // A cursor on TPC_OS held through a second database object blocks the first step, which has to
    // alter that table.
    varnex::TVARNEXCursor holder(other.Database());
    holder.SetTableName("TPC_OS");
    holder.OpenCursor();
    EXPECT_EQ(dm->CreateDB(), TCreateDBResult::EndProgram);
    // Closed while the database object it works on still exists, and before the retry below needs
    // TPC_OS.
    holder.CloseCursor();
  }
  ASSERT_EQ(msgs_.Count(Kind::kError), 1u);
  EXPECT_NE(msgs_.Texts(Kind::kError)[0].find("TPC_OS"), std::string::npos);
  // The failure stops the run at once: no question follows for the second step.
  EXPECT_EQ(msgs_.Count(Kind::kQuestion), 1u);
  EXPECT_EQ(ReadSchemaVersion(dm->myDatabase.Handle()), kBaseSchemaVersion);
  msgs_.Clear();
  EXPECT_EQ(dm->CreateDB(), TCreateDBResult::Continue);
  // The failed step did not raise the version, so it is asked again and the full 24 questions
  // appear.
  EXPECT_EQ(msgs_.Count(Kind::kQuestion), 24u);
  EXPECT_EQ(ReadSchemaVersion(dm->myDatabase.Handle()), kCurrentSchemaVersion);
}

}  // namespace
}  // namespace client
