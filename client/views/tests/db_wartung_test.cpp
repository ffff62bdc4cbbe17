// The maintenance dialog's logic on a real database folder: optimise every table, verify and
// repair a damaged one (the engine's own verify passes afterwards), a table held open by
// another session, a cancel after the third table, a remote session.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "client/views/DBWartung.h"
#include "client/views/tests/views_test_support.h"
#include "engine/components/varnexdb_session.h"

namespace client::views {
namespace {

using client::views::testing::TProgramFolder;

struct TFakeWartungView : IDBWartungView {
  std::string caption;
  std::vector<std::string> log;
  std::vector<int> progress;
  int closed = 0, selected = -1, processed = 0;
  std::function<void(const std::string&)> on_log;
  void SetCaption(const std::string& c) override { caption = c; }
  void SetProgress(int p) override { progress.push_back(p); }
  void ClearLog() override { log.clear(); }
  void AddLog(const std::string& line) override {
    log.push_back(line);
    if (on_log) on_log(line);
  }
  void SelectLastLog() override { selected = static_cast<int>(log.size()) - 1; }
  void ProcessEvents() override { ++processed; }
  void CloseDialog() override { ++closed; }
  long Count(const std::string& line) const { return std::count(log.begin(), log.end(), line); }
};

std::string Name(int i) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "T%02d", i);
  return buf;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// One table of the folder in an engine session of its own.
struct TOwnTable {
  TOwnTable(const std::string& dir, const std::string& name) {
    session.SetAutoSessionName(true);
    session.Open();
    table.SetSessionName(session.SessionName());
    table.SetDatabaseName(dir);
    table.SetTableName(name);
  }
  varnex::TVARNEXSession session;
  varnex::TVARNEXTable table;
};

class DBWartungTest : public ::testing::Test {
 protected:
  // Tables T01 .. Tn, each with a primary key, a text index and a few rows.
  void MakeTables(int n) {
    std::filesystem::create_directories(Dir());
    LocalDatabase db(Dir());
    std::string script;
    for (int i = 1; i <= n; ++i) {
      const std::string t = "\"" + Name(i) + "\"";
      script += "CREATE TABLE " + t + " (\"ID\" INTEGER NOT NULL, \"NAME\" VARCHAR(40), PRIMARY KEY (\"ID\"));\n";
      script += "CREATE INDEX \"NAME_IDX\" ON " + t + " (\"NAME\");\n";
      for (int r = 1; r <= 5; ++r)
        script += "INSERT INTO " + t + " VALUES (" + std::to_string(r) + ", 'entry" + std::to_string(r) + "');\n";
    }
    RunSchemaScript(db.Database(), script);
  }
  std::string Dir() const { return folder_.App() + "/Database"; }
  // The engine's own verify of one table, in a session of its own.
  bool EngineVerifies(const std::string& table) { return TOwnTable(Dir(), table).table.VerifyTable(); }
  void Run(TWartungstyp typ) {
    dlg_.Prepare(typ);
    dlg_.StartenClick();
  }

  TProgramFolder folder_;
  ScriptedMessages msgs_;
  TDM dm_{msgs_, folder_.App()};
  TFakeWartungView view_;
  TfmDBWartungDlg dlg_{dm_, view_};
};

TEST_F(DBWartungTest, OptimiseLogsEveryTableAndFertig) {
  MakeTables(40);
  Run(wtOptimize);
  EXPECT_EQ(view_.caption, kOptimizeCaption);
  ASSERT_EQ(dlg_.TableNames.size(), 40u);
  std::vector<std::string> want;
  for (const std::string& name : dlg_.TableNames) want.push_back(name + " OK");
  want.push_back(kWartungDone);
  EXPECT_EQ(view_.log, want);
  for (int i = 1; i <= 40; ++i) EXPECT_EQ(view_.Count(Name(i) + " OK"), 1) << Name(i);
  EXPECT_EQ(view_.selected, 40);
  EXPECT_EQ(view_.progress.back(), 0);
  EXPECT_GT(view_.processed, 40);
  EXPECT_EQ(view_.closed, 0);
  // The rows are all still there.
  EXPECT_TRUE(EngineVerifies("T17"));
}

TEST_F(DBWartungTest, RepairFindsADamagedIndexAndTheEngineVerifiesItAfterwards) {
  MakeTables(3);
  // One byte of an index key of T02.
  const std::string idx = Dir() + "/T02.idx";
  std::string bytes = ReadAll(idx);
  const std::size_t at = bytes.rfind("entry4");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 5] = '9';
  std::ofstream(idx, std::ios::binary | std::ios::trunc) << bytes;
  ASSERT_FALSE(EngineVerifies("T02"));

  Run(wtRepair);
  EXPECT_EQ(view_.caption, kRepairCaption);
  ASSERT_FALSE(view_.log.empty());
  EXPECT_EQ(view_.log.back(), kWartungDone);
  // Only the damaged table is repaired; the engine's findings and fixes are in the log.
  auto has = [&](const std::string& part) {
    return std::any_of(view_.log.begin(), view_.log.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
  };
  EXPECT_TRUE(has("Verification of table T01 started")) << ::testing::PrintToString(view_.log);
  EXPECT_TRUE(has("Verification of table T03 completed"));
  EXPECT_TRUE(has("Repair of table T02 started"));
  EXPECT_TRUE(has("Invalid indexes fixed"));
  EXPECT_FALSE(has("Repair of table T01"));
  EXPECT_FALSE(has("Repair of table T03"));
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(EngineVerifies(Name(i))) << Name(i);
}

TEST_F(DBWartungTest, ATableHeldOpenElsewhereStopsTheRunWithItsNameAndTheEnginesMessage) {
  MakeTables(4);
  TOwnTable held(Dir(), "T03");
  held.table.Open();

  for (TWartungstyp typ : {wtOptimize, wtRepair}) {
    SCOPED_TRACE(typ);
    Run(typ);
    ASSERT_GE(view_.log.size(), 2u);
    EXPECT_EQ(view_.log.back(), kWartungDone);
    const std::string& error = view_.log[view_.log.size() - 2];
    EXPECT_EQ(error.rfind("T03: ", 0), 0u) << error;
    EXPECT_NE(error.find("11013"), std::string::npos) << error;  // access denied
    EXPECT_EQ(view_.Count("T04 OK"), 0);
  }
  EXPECT_EQ(view_.Count("T02 OK"), 0);  // the repair run logs no OK lines
}

TEST_F(DBWartungTest, CancelAfterTheThirdTableFinishesItThenCloses) {
  MakeTables(6);
  view_.on_log = [&](const std::string& line) {
    if (line == "T03 OK") {
      dlg_.SchliessenClick();
      EXPECT_EQ(view_.closed, 0);  // not while the run is on
    }
  };
  Run(wtOptimize);
  EXPECT_EQ(view_.log, (std::vector<std::string>{"T01 OK", "T02 OK", "T03 OK", kWartungBreak, kWartungDone}));
  EXPECT_EQ(view_.closed, 1);
  EXPECT_TRUE(dlg_.aBreak);

  // Outside a run it closes at once.
  view_.on_log = nullptr;
  dlg_.SchliessenClick();
  EXPECT_EQ(view_.closed, 2);
}

TEST_F(DBWartungTest, ARemoteSessionHasNoTablesAndOnlyLogsFertig) {
  MakeTables(2);
  dm_.DBSession.SetSessionType(varnex::stRemote);
  Run(wtOptimize);
  EXPECT_TRUE(dlg_.TableNames.empty());
  EXPECT_EQ(view_.log, (std::vector<std::string>{kWartungDone}));
}

}  // namespace
}  // namespace client::views
