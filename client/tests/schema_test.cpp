// The inventory schema: a 3100 base raised by the 24 upgrade steps equals the 5200 schema
// created directly, a second run changes nothing, every field a scan declares has a column,
// and korvane-initdb refuses a folder that already holds a database.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/Schema.h"
#include "client/SchemaTools.h"
#include "client/UpgradeScripts.h"
#include "engine/cursor/varnexcu_cursor.h"
#include "engine/storage/tests/storage_test_util.h"
#include "engine/support/varnexcn.h"
#include "platform/fsroot.h"
#include "scan/OSSections.h"
#include "scan/RuntimeSections.h"
#include "scan/ScanFileReader.h"
#include "scan/tests/ScanTestUtil.h"

namespace client {
namespace {

namespace fs = std::filesystem;
using varnex::testing::ScratchDir;

// These tests build inventory databases in scratch folders and judge them by three measures: the
// text of DumpSchema, the number from ReadSchemaVersion, and the write times of the files. Upgrade
// tests start from a base schema, run the steps with a callback that answers each question, and
// then compare. The column test turns the check around and holds the fields of scan sections
// against the physical columns of the current schema. Stamps leaves out .lck files, so two equal
// maps mean that no other file was added, removed or rewritten between them.
std::map<std::string, fs::file_time_type> Stamps(const std::string& dir) {
  std::map<std::string, fs::file_time_type> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() != ".lck") out[e.path().filename()] = e.last_write_time();
  return out;
}

TEST(Schema, UpgradeFromTheBaseEqualsTheCurrentSchemaAndRunsOnce) {
  ScratchDir upgraded, direct;
  std::string upgradedDump;
  {
    LocalDatabase db(upgraded.Root());
    CreateSchema(db.Database(), kBaseSchemaVersion);
    EXPECT_EQ(ReadSchemaVersion(db.Database()), kBaseSchemaVersion);
    const std::string base = DumpSchema(db.Database());
    // These three checks show that the starting point really is the older schema; without them the
    // later equality could hold because nothing needed upgrading.
    EXPECT_EQ(base.find("TABLE TPC_ANTIVIRUS"), std::string::npos);
    EXPECT_NE(base.find("INDEX LIZENZNAME_IDX"), std::string::npos);
    EXPECT_NE(base.find("FIELD LIZENZ_ID"), std::string::npos);

    std::vector<std::string> asked;
    const int reached = RunUpgradeSteps(db.Database(), [&](const std::string& text) {
      asked.push_back(text);
      return true;
    });
    EXPECT_EQ(reached, kCurrentSchemaVersion);
    // Each step asks exactly once and with the same text, so 24 equal entries mean that 24 steps
    // were offered and accepted.
    EXPECT_EQ(asked, std::vector<std::string>(24, kUpgradeStepMessage));
    upgradedDump = DumpSchema(db.Database());

    // Again: no step runs, and the scripts themselves change no file.
    const auto before = Stamps(upgraded.Root());
    // The callback throws instead of answering, so a step that was still pending would end the
    // test with an exception.
    EXPECT_EQ(RunUpgradeSteps(db.Database(), [](const std::string&) -> bool { throw std::logic_error("asked"); }),
              kCurrentSchemaVersion);
    for (const UpgradeStep& step : UpgradeSteps())
      if (step.writes != 4500) {  // that one writes its version before its guarded change
        // Only the text before the marker is run, since rewriting the version rows would change a
        // stamp. For a script without the marker, find gives npos and substr takes the whole text.
        RunSchemaScript(db.Database(), step.text.substr(0, step.text.find("/*Alte")));
      }
    EXPECT_EQ(Stamps(upgraded.Root()), before);
    EXPECT_EQ(DumpSchema(db.Database()), upgradedDump);
  }
  LocalDatabase db(direct.Root());
  CreateSchema(db.Database(), kCurrentSchemaVersion);
  EXPECT_EQ(ReadSchemaVersion(db.Database()), kCurrentSchemaVersion);
  EXPECT_EQ(DumpSchema(db.Database()), upgradedDump);
  // Two equal dumps could share the same mistake, so one composite primary key is also checked by
  // its literal text.
  EXPECT_NE(upgradedDump.find("INDEX (primary)  (KONTAKT_ID,INVENTAR_ID)"), std::string::npos) << upgradedDump;
}

TEST(Schema, StepsStopWhereTheAnswerIsNoAndTheLargestVersionCounts) {
  ScratchDir dir;
  LocalDatabase db(dir.Root());
  CreateSchema(db.Database(), kBaseSchemaVersion);
  int asked = 0;
  // The answers are yes, yes, no: two steps run and bring 3100 to 3200, while the third is asked
  // about but not run. That is why asked ends at 3.
  EXPECT_EQ(RunUpgradeSteps(db.Database(), [&](const std::string&) { return ++asked <= 2; }), 3200);
  EXPECT_EQ(asked, 3);
  // The lower number is inserted last, so a reader that took the newest row instead of the largest
  // would return 3101.
  RunSchemaScript(db.Database(), "INSERT INTO \"DBVERSION\" VALUES (3101);");
  EXPECT_EQ(ReadSchemaVersion(db.Database()), 3200);
}

TEST(Schema, ScriptErrorsOtherThanExistenceStopTheScript) {
  ScratchDir dir;
  LocalDatabase db(dir.Root());
  CreateSchema(db.Database(), kBaseSchemaVersion);
  // The unknown type fails in the first statement. If the script carried on, the DELETE and INSERT
  // after it would leave 3101 as the version.
  EXPECT_ANY_THROW(RunSchemaScript(db.Database(), "ALTER TABLE \"TPC_OS\" ADD \"X\" NOSUCHTYPE;\n"
                                                  "DELETE FROM \"DBVERSION\";\nINSERT INTO \"DBVERSION\" VALUES (3101);\n"));
  EXPECT_EQ(ReadSchemaVersion(db.Database()), kBaseSchemaVersion);
  EXPECT_EQ(ReadSchemaVersion(db.Database()).value_or(0), 3100);
}

// A table another session holds open cannot be altered: the step stops with the engine's
// error before its version statements, and the next run carries on from there.
TEST(Schema, AStepThatCannotRunLeavesTheVersion) {
  ScratchDir dir;
  LocalDatabase db(dir.Root());
  CreateSchema(db.Database(), kBaseSchemaVersion);
  {
    LocalDatabase other(dir.Root());
    varnex::TVARNEXCursor holder(other.Database());
    holder.SetTableName("TPC_OS");
    holder.OpenCursor();
    std::string error;
    try {
      // If no exception comes, error stays empty and the search for the table name below fails.
      RunUpgradeSteps(db.Database(), [](const std::string&) { return true; });
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_NE(error.find("TPC_OS"), std::string::npos) << error;
    EXPECT_EQ(ReadSchemaVersion(db.Database()), kBaseSchemaVersion);
    // The cursor has to be closed before the second run, which needs to alter the same table.
    holder.CloseCursor();
  }
  EXPECT_EQ(RunUpgradeSteps(db.Database(), [](const std::string&) { return true; }), kCurrentSchemaVersion);
}

// Each field of every section of the scan core's saved scans (and of the writers they lack)
// has a column of a fitting type in TPC_<section>; the sections not stored have no table.
TEST(Schema, EveryDeclaredScanFieldHasAColumn) {
  const std::set<std::string> notStored = {"INSTALLEDSUITES", "GLOBALGROUPS", "TCPIP_WINSOCK", "USB",
                                           "NET_CONNECTIONS", "NET_SESSIONS", "NET_OPENFILES", "NTCONNECT",
                                           "PROZESSFILES", "SCANDIALOG", "TEMPERATURE"};
  ScratchDir dir;
  LocalDatabase db(dir.Root());
  CreateSchema(db.Database(), kCurrentSchemaVersion);
  const std::vector<std::string> tables = SectionTableNames();
  for (const std::string& s : notStored)
    EXPECT_EQ(std::count(tables.begin(), tables.end(), "TPC_" + s), 0) << s;

  int checked = 0;
  const auto check = [&](const scan::ScanSection& sec, const std::string& where) {
    if (notStored.count(sec.name) || sec.name.rfind("SYSTEM", 0) == 0 || sec.name == "PROGRAMS") return;
    SCOPED_TRACE(where + " " + sec.name);
    if (!db.Database()->TableExists("TPC_" + sec.name, false, false)) {
      ADD_FAILURE() << "no table";
      return;
    }
    varnex::TVARNEXCursor c(db.Database());
    c.SetTableName("TPC_" + sec.name);
    c.OpenCursor();
    std::map<std::string, int> types;
    // Physical field positions count from 1, so the loop includes the count itself.
    for (int i = 1; i <= c.PhysicalFieldCount(); ++i) {
      const auto& f = *c.GetPhysicalFieldDefinitionByPos(i);
      types[f.FieldName.Get()] = f.DataType;
    }
    c.CloseCursor();
    for (const scan::ScanField& f : sec.fields) {
      // Looked up with count first, because operator[] would insert a missing name with type 0.
      // The loop then goes on, so one run reports every missing column of the section.
      if (!types.count(f.name)) {
        ADD_FAILURE() << "no column " << f.name << "=" << f.type;
        continue;
      }
      const int t = types[f.name];
      if (f.type == "s") EXPECT_EQ(t, varnex::dtString) << f.name;
      else if (f.type == "ts") EXPECT_EQ(t, varnex::dtTimeStamp) << f.name;
      else if (f.type == "f") EXPECT_TRUE(t == varnex::dtFloat || t == varnex::dtBCD) << f.name;
      else EXPECT_TRUE(t == varnex::dtInteger || t == varnex::dtSmallInt || t == varnex::dtBoolean) << f.name;
      // Counts only fields whose column was found; the total is tested at the end.
      ++checked;
    }
  };
  // Sections the saved scans do not hold, as the scan library's writers declare them: the
  // account, service and operating-system steps run over a small fixture root.
  {
    scan::testing::TempDir root;
    for (const auto& [rel, text] : {std::pair<const char*, const char*>{"etc/passwd", "root:x:0:0:root:/root:/bin/sh\n"},
                                    {"etc/group", "root:x:0:\n"}}) {
      const fs::path p = fs::path(root.path()) / rel;
      fs::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary) << text;
    }
    platform::ScopedFsRoot fsRoot(root.path());
    scan::testing::StringOutput out;
    scan::ScanContext ctx(out);
    ctx.Options = scan::BuiltinScanOptions();
    ctx.Options.Extra |= 1u << scan::opt::kFolder.bit;
    scan::ScanAccounts(ctx);
    scan::ScanServices(ctx);
    scan::ScanOS(ctx);
    std::set<std::string> unsaved = {"LOCALGROUPS", "LOCALUSER", "SERVICES", "FOLDER"};
    for (const scan::ScanSection& sec : scan::testing::Sections(ctx)) {
      // erase returns 1 only the first time a listed name is met, so other sections are skipped
      // and the names left over are those no writer produced.
      if (unsaved.erase(sec.name)) check(sec, "writer");
    }
    // The message is evaluated only on failure, when the set is not empty, so begin() can be
    // dereferenced.
    EXPECT_TRUE(unsaved.empty()) << "not written: " << *unsaved.begin();
  }
  for (const auto& file : fs::directory_iterator(std::string(TRIVOK_SOURCE_DIR) + "/scan/tests/golden")) {
    if (file.path().extension() != ".scan") continue;
    // A saved scan: the console output, then the record stream as written.
    std::ifstream in(file.path(), std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.find("\n-- stream\n");
    ASSERT_NE(at, std::string::npos) << file.path();
    scan::ScanFileReader reader;
    // The marker is 11 characters long, counting both line breaks, so the stream starts at at +
    // 11.
    reader.OpenRaw(text.substr(at + 11));
    scan::ScanSection sec;
    platform::Status status;
    while (reader.Next(&sec, &status)) check(sec, file.path().filename().string());
    // Next ends the loop both at the end of the stream and on an error; only the status tells them
    // apart.
    EXPECT_TRUE(status.ok()) << file.path();
  }
  // Guards against an empty pass, for example when the folder holds no .scan file.
  EXPECT_GT(checked, 100);
}

// Gives the tool's exit code, or -1 when the command did not exit normally, so 0 always means
// success.
int RunTool(const std::string& args) {
  const std::string cmd = std::string(TRIVOK_BINARY_DIR) + "/bin/korvane-initdb " + args + " >/dev/null 2>&1";
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(KorvaneInitDb, CreatesUpgradesAndRefusesAnExistingDatabase) {
  ScratchDir dir;
  const std::string db = dir.Path("db");
  EXPECT_NE(RunTool(""), 0);
  EXPECT_NE(RunTool(db + " --bogus"), 0);
  EXPECT_EQ(RunTool(db + " --upgrade"), 0);
  const auto stamps = Stamps(db);
  EXPECT_NE(RunTool(db), 0);
  // Equal stamps show that the refusal came before any database file was touched.
  EXPECT_EQ(Stamps(db), stamps);
  {
    LocalDatabase local(db);
    EXPECT_EQ(ReadSchemaVersion(local.Database()), kCurrentSchemaVersion);
  }
  // Without --upgrade the tool stops at the base schema, which the version read below confirms.
  EXPECT_EQ(RunTool(dir.Path("plain")), 0);
  LocalDatabase local(dir.Path("plain"));
  EXPECT_EQ(ReadSchemaVersion(local.Database()), kBaseSchemaVersion);
}

}  // namespace
}  // namespace client
