// Table, index and transaction statements run against a scratch database folder: the
// definitions they build read back through a cursor, IF [NOT] EXISTS, the primary key
// placement, ALTER that changes nothing, transactions, result tables and masked secrets.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/sql/tests/sql_corpus.h"
#include "engine/sql/varnexsq_statement.h"
#include "engine/storage/tests/storage_test_util.h"
#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_errorhook.h"

namespace varnex {
namespace {

using testing::ScratchDir;

// Common form of the engine's and the support library's exceptions, so a test can check code, text
// and position without caring which layer refused the statement.
struct Failure {
  uint16_t code = 0;
  std::string message;
  uint32_t line = 0, column = 0;
};

// Returns 0 when f does not throw. Only engine errors are turned into a code; anything else
// reaches the test framework.
template <typename F>
uint16_t CodeOf(F&& f) {
  try {
    f();
  } catch (const EVARNEXEngineError& e) {
    return e.ErrorCode;
  }
  return 0;
}

// Each test gets its own database folder, private folder, engine and session. Run and Fails share
// the statement manager s, so preparing the next statement replaces the one before; the helper
// cursors open the tables separately and see what the statements left behind.
class SqlTables : public ::testing::Test {
 protected:
  // The order is fixed: the engine is initialized, the session started and set up, the database
  // opened, and only then the statement manager made on it. The small retry count and wait limit
  // how long a statement tries for a table that another cursor holds.
  void SetUp() override {
    engine.Initialize("varnex.lck");
    session = engine.StartSession();
    session->SetLockRetries(2);
    session->SetLockWait(10);
    // Result tables go to a folder of their own, so they never show up in Stamps and PrivateFiles
    // can count them.
    session->SetPrivateDirectory(priv.Root() + "/");
    db = session->OpenDatabase("DB", dir.Root() + "/", false, false, false);
    s = std::make_unique<TVARNEXStatementManager>(db);
  }
  // The statement goes first, with its result cursor, then the cursors from Table. Both happen
  // while engine, session and database still exist, since those are members and are destroyed
  // after TearDown.
  void TearDown() override {
    s.reset();
    for (TVARNEXCursor* c : cursors) delete c;
  }

  // Runs one statement; RowsAffected of it.
  int32_t Run(const std::string& sql) {
    // Prepares and executes in one go on s. The count is read from the query manager, which stays
    // available to the test until the next statement.
    s->PrepareStatement(sql);
    s->ExecuteStatement();
    return s->QueryManager()->RowsAffected;
  }
  // Executes the statement for real, so one that unexpectedly succeeds does change the database.
  // That case is recorded as a test failure and returns an empty Failure with code 0.
  Failure Fails(const std::string& sql) {
    Failure f;
    try {
      Run(sql);
      ADD_FAILURE() << "no error for " << sql;
    } catch (const EVARNEXEngineError& e) {
      f = {e.ErrorCode, e.ErrorMessage, e.ErrorLine, e.ErrorColumn};
    } catch (const EVARNEXSupportError& e) {
      f = {e.ErrorCode(), e.Details().Message, e.Details().Line, e.Details().Column};
    }
    return f;
  }

  // A closed cursor on the table (freed with the test).
  TVARNEXCursor& Table(const std::string& name) {
    auto* c = new TVARNEXCursor(db);
    // Stored before the name is set, so TearDown frees the cursor even if SetTableName throws. The
    // list holds pointers, so references handed out stay valid while it grows.
    cursors.push_back(c);
    c->SetTableName(name);
    return *c;
  }
  // Copies of the definitions, which stay usable after the cursor that read them is closed.
  struct Structure {
    std::vector<TVARNEXFieldDefinition> fields;
    std::vector<TVARNEXIndexDefinition> indexes;  // 0 primary, then secondary, text index last
    bool autoPrimary = false;
    uint16_t major = 0;
    std::string description;
  };
  Structure Read(const std::string& name) {
    TVARNEXCursor& c = Table(name);
    c.OpenCursor();
    Structure st;
    for (int i = 1; i <= c.PhysicalFieldCount(); ++i) st.fields.push_back(*c.GetPhysicalFieldDefinitionByPos(i));
    // IndexCount leaves out the primary index, hence the inclusive bound. The text index slot is
    // always added after it, so a table with one secondary index gives three entries: primary,
    // secondary, text.
    for (int p = 0; p <= c.IndexCount(); ++p) st.indexes.push_back(*c.GetIndexDefinition(p));
    st.indexes.push_back(*c.GetIndexDefinition(TextIndexSlot));
    st.autoPrimary = c.AutoPrimaryIndex();
    st.major = c.UserMajorVersion();
    st.description = c.Description();
    c.CloseCursor();
    return st;
  }
  // Gives name:number pairs, each followed by a space, so a and b read "a:1 b:2 " with the
  // trailing space the expected strings carry.
  static std::string Names(const Structure& st) {
    std::string out;
    for (const auto& f : st.fields) out += f.FieldName.Get() + ":" + std::to_string(f.FieldNum) + " ";
    return out;
  }
  // Appends rows of integers (one value per field, in field order).
  void Append(const std::string& name, const std::vector<std::vector<int32_t>>& rows) {
    TVARNEXCursor& c = Table(name);
    c.OpenCursor();
    std::vector<uint8_t> r(c.RecordSize());
    for (const auto& row : rows) {
      c.InitRecord(r.data());
      // Field numbers start at 1, so value k goes to field k + 1. A row shorter than the table
      // leaves the remaining fields as InitRecord set them.
      for (size_t k = 0; k < row.size(); ++k) c.PutField(uint16_t(k + 1), r.data(), &row[k]);
      c.AppendRecord(r.data());
    }
    c.CloseCursor();
  }
  int32_t Count(const std::string& name) {
    TVARNEXCursor& c = Table(name);
    c.OpenCursor();
    const int32_t n = c.TotalRecordCount();
    c.CloseCursor();
    return n;
  }
  // Comparing two of these maps shows files that were added, removed or written again. It goes by
  // write times, not contents, and covers the database folder only.
  std::map<std::string, std::filesystem::file_time_type> Stamps() {
    std::map<std::string, std::filesystem::file_time_type> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.Root())) out[e.path().filename()] = e.last_write_time();
    return out;
  }
  // Runs the script's statements but the data changes (kinds 2 to 4, not run here yet);
  // returns the kinds of all statements.
  std::vector<int> RunDdl(const std::string& script) {
    std::vector<int> kinds;
    std::string text = script;
    // Each pass parses the first statement left in text and goes on with the rest. The guard stops
    // the loop after 100 statements should the rest never become empty.
    for (int guard = 0; guard < 100 && !text.empty(); ++guard) {
      uint8_t kind = 0;
      try {
        kind = s->ParseStatement(text);
      } catch (const EVARNEXSupportError& e) {
        // A script that ends in comments leaves text without a statement, and the parser's message
        // for that ends the loop. Any other parse error is thrown on to the test.
        if (e.Details().Message.rfind("Missing SELECT, INSERT", 0) == 0) break;  // comments only
        throw;
      }
      // Taken before the statement is prepared, because preparing works on the same manager with
      // new text.
      const std::string rest = s->Rest();
      if (kind < 2 || kind > 4) {
        s->PrepareStatement(text);
        s->ExecuteStatement();
      }
      kinds.push_back(kind);
      text = rest;
    }
    return kinds;
  }
  bool Exists(const std::string& file) { return std::filesystem::exists(dir.Path(file)); }
  // Counts .dat files only, so a result table made of several files counts once.
  size_t PrivateFiles() {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(priv.Root()))
      if (e.path().extension() == ".dat") ++n;
    return n;
  }

  // Declared before the engine, so the folders are destroyed after it and are still there while it
  // shuts down.
  ScratchDir dir, priv;
  TVARNEXEngineManager engine;
  TVARNEXSessionManager* session = nullptr;
  TVARNEXDatabaseManager* db = nullptr;
  std::vector<TVARNEXCursor*> cursors;
  std::unique_ptr<TVARNEXStatementManager> s;
};

// Data changes run through the statement manager's prepare and execute like the table
// statements do; an aggregate beside a plain column without GROUP BY is refused.
TEST_F(SqlTables, DataChangesRunThroughTheStatementManager) {
  Run("CREATE TABLE t (a INTEGER PRIMARY KEY, b VARCHAR(10))");
  EXPECT_EQ(Run("INSERT INTO t VALUES (1, 'one')"), 1);
  EXPECT_EQ(Run("INSERT INTO t VALUES (2, 'two')"), 1);
  EXPECT_EQ(Run("INSERT INTO t VALUES (3, 'three')"), 1);
  // Rows 2 and 3 satisfy a >= 2, so two are updated; the next DELETE finds the same two by their
  // new text and leaves one row for the last DELETE.
  EXPECT_EQ(Run("UPDATE t SET b = 'TWO' WHERE a >= 2"), 2);
  EXPECT_EQ(Run("DELETE FROM t WHERE b = 'TWO'"), 2);
  EXPECT_EQ(Run("DELETE FROM t"), 1);
  const Failure refused = Fails("SELECT COUNT(*), b FROM t");
  EXPECT_EQ(refused.code, VARNEX_SQLPARSE);
  EXPECT_EQ(refused.message,
            "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing in SELECT SQL statement");
}

// Runs a statement with a leading comment, quoted names, column clauses and table clauses
// together, then checks the stored definitions rather than the parsed ones.
TEST_F(SqlTables, CreateTableDefinitionsReadBackAsWritten) {
  Run("/* SQL-92 Table Creation Script with VARNEX Extensions */\n"
      "CREATE TABLE IF NOT EXISTS \"TPC_ANTIVIRUS\" (\"PC_ID\" INTEGER, \"NAME\" VARCHAR(50) DESCRIPTION 'Name' "
      "NOT NULL DEFAULT 'none', \"PRICE\" DECIMAL(10,2), \"ACTIVE\" BOOLEAN DEFAULT True, \"MEMO\" MEMO, "
      "PRIMARY KEY (\"RecordID\") COMPRESS NONE DESCRIPTION 'Antivirus' LOCALE CODE 0 USER MAJOR VERSION 3)");
  const Structure st = Read("TPC_ANTIVIRUS");
  ASSERT_EQ(st.fields.size(), 5u);
  EXPECT_EQ(Names(st), "PC_ID:1 NAME:2 PRICE:3 ACTIVE:4 MEMO:5 ");
  EXPECT_EQ(st.fields[0].DataType, dtInteger);
  EXPECT_EQ(st.fields[1].DataType, dtString);
  // Unary plus passes a promoted copy to the macro instead of a reference to the member of the
  // definition.
  EXPECT_EQ(+st.fields[1].Length, 50);
  EXPECT_EQ(st.fields[1].Description.Get(), "Name");
  EXPECT_EQ(st.fields[1].Required, 1);
  EXPECT_EQ(st.fields[1].Default.Get(), "none");
  EXPECT_EQ(st.fields[2].DataType, dtBCD);
  EXPECT_EQ(st.fields[2].Decimals, 2);
  // Defaults are kept as the text written in the statement, so the BOOLEAN column gives back the
  // word True.
  EXPECT_EQ(st.fields[3].Default.Get(), "True");
  EXPECT_EQ(st.fields[4].DataType, dtBlob);
  EXPECT_TRUE(st.autoPrimary) << "PRIMARY KEY (\"RecordID\") is the automatic key";
  EXPECT_EQ(st.major, 3);
  EXPECT_EQ(st.description, "Antivirus");

  // A table without any key clause must end up like one with PRIMARY KEY ("RecordID"). The
  // comparison covers the whole index definition byte for byte, unused parts included.
  Run("CREATE TABLE plain (a INTEGER)");
  const Structure p = Read("plain");
  EXPECT_TRUE(p.autoPrimary);
  EXPECT_EQ(std::memcmp(&p.indexes[0], &st.indexes[0], sizeof(TVARNEXIndexDefinition)), 0);
}

// An explicit PRIMARY KEY clause is index 0 wherever it stands, and it is enforced.
TEST_F(SqlTables, PrimaryKeyClauseIsThePrimaryIndexWhereverItStands) {
  // The UNIQUE on a comes first in the text, yet b has to be index 0. Three entries are expected:
  // the primary key, the index named after column a, and the text index slot.
  Run("CREATE TABLE t (a INTEGER UNIQUE, b INTEGER, PRIMARY KEY (b))");
  const Structure st = Read("t");
  ASSERT_EQ(st.indexes.size(), 3u);
  EXPECT_FALSE(st.autoPrimary);
  EXPECT_EQ(+st.indexes[0].KeyFields[0], 2);
  EXPECT_EQ(st.indexes[1].IndexName.Get(), "a");
  EXPECT_EQ(st.indexes[1].KeyUnique, 1);
  EXPECT_EQ(+st.indexes[1].KeyFields[0], 1);
  // Both rows have b = 10 but different values of a, so the unique index on a has no objection and
  // the refusal must come from the primary key.
  Append("t", {{1, 10}});
  try {
    Append("t", {{2, 10}});
    ADD_FAILURE() << "duplicate primary key accepted";
  } catch (const EVARNEXEngineError& e) {
    EXPECT_EQ(e.ErrorCode, 9729);
  }

  // With the key column between two UNIQUE columns, the secondary indexes keep the order of their
  // columns: a, then c.
  Run("CREATE TABLE u (a VARCHAR(10) UNIQUE, b INTEGER PRIMARY KEY, c INTEGER UNIQUE)");
  const Structure u = Read("u");
  ASSERT_EQ(u.indexes.size(), 4u);
  EXPECT_EQ(+u.indexes[0].KeyFields[0], 2);
  EXPECT_EQ(u.indexes[1].IndexName.Get(), "a");
  EXPECT_EQ(u.indexes[2].IndexName.Get(), "c");
}

// RecordID and RecordHash are no declared columns but can be indexed, and they resolve to their
// reserved field numbers. Declared columns resolve to their position in the table.
TEST_F(SqlTables, IndexColumnsResolveToFieldNumbers) {
  Run("CREATE TABLE t (a INTEGER, b VARCHAR(20), TEXT INDEX (b))");
  Run("CREATE INDEX ab ON t (b DESC, RecordID, a)");
  Run("CREATE UNIQUE NOCASE INDEX h ON t (RecordHash)");
  const Structure st = Read("t");
  // Primary, ab, h and the text index, which stands last although it was declared before the other
  // two.
  ASSERT_EQ(st.indexes.size(), 4u);
  const TVARNEXIndexDefinition& ab = st.indexes[1];
  EXPECT_EQ(ab.IndexName.Get(), "ab");
  EXPECT_EQ(+ab.KeyFields[0], 2);
  EXPECT_EQ(+ab.KeyFields[1], RecordIDFieldNum);
  EXPECT_EQ(+ab.KeyFields[2], 1);
  // The descending flag belongs to the position in the key, not to the field: entry 0 is b DESC
  // and entry 2 is a without DESC.
  EXPECT_EQ(ab.KeyDescendingFields[0], 1);
  EXPECT_EQ(ab.KeyDescendingFields[2], 0);
  EXPECT_EQ(+st.indexes[2].KeyFields[0], RecordHashFieldNum);
  EXPECT_EQ(st.indexes[2].KeyUnique, 1);
  EXPECT_EQ(st.indexes[2].KeyCaseInsensitive, 1);
  EXPECT_EQ(st.indexes.back().IndexName.Get(), "Sys Text");
  EXPECT_EQ(+st.indexes.back().KeyFields[0], 2);

  const Failure f = Fails("CREATE INDEX x ON t (a, nosuch)");
  EXPECT_EQ(f.code, 11949);
  EXPECT_NE(f.message.find("nosuch"), std::string::npos) << f.message;
  // Columns count from 1 and point at the unknown name: in this text nosuch begins at character
  // 25.
  EXPECT_EQ(f.column, 25u);
}

TEST_F(SqlTables, AlterTableMergesWithTheCurrentStructure) {
  Run("CREATE TABLE t (a INTEGER, b INTEGER)");
  Append("t", {{1, 2}, {3, 4}});
  // Prepared definitions: kept fields keep their numbers, an added one gets a number no
  // field has, even at position 1.
  s->PrepareStatement("ALTER TABLE t ADD c INTEGER AT 1, REDEFINE b VARCHAR(30) DESCRIPTION 'bee', DROP a, "
                      "ADD PRIMARY KEY (c, RecordID) USER MAJOR VERSION 4");
  TVARNEXQueryManager& q = *s->QueryManager();
  // Fields a and b hold numbers 1 and 2, so the new c gets 3 although it stands first and a is
  // dropped. The key refers to c by that 3, which lets the definitions be matched with the old
  // records before anything is renumbered.
  ASSERT_EQ(q.FieldCount, 2);
  EXPECT_EQ(q.FieldDefinitions[0].FieldName.Get(), "c");
  EXPECT_EQ(+q.FieldDefinitions[0].FieldNum, 3);
  EXPECT_EQ(+q.FieldDefinitions[1].FieldNum, 2);
  EXPECT_EQ(+q.IndexDefinitions[0].KeyFields[0], 3);
  EXPECT_EQ(+q.IndexDefinitions[0].KeyFields[1], RecordIDFieldNum);
  EXPECT_TRUE(q.StructureAltered);
  // Execution renumbers by position: c goes from 3 to 1, and the primary key's field follows it.
  // The two rows survive the dropped column and the changed type of b.
  s->ExecuteStatement();
  Structure st = Read("t");
  EXPECT_EQ(Names(st), "c:1 b:2 ");
  EXPECT_EQ(st.fields[1].DataType, dtString);
  EXPECT_EQ(+st.fields[1].Length, 30);
  EXPECT_EQ(st.fields[1].Description.Get(), "bee");
  EXPECT_EQ(+st.indexes[0].KeyFields[0], 1);
  EXPECT_EQ(st.major, 4);
  EXPECT_EQ(Count("t"), 2);

  // From c, b: the rename gives c, bb; adding d at 2 gives c, d, bb; moving c to 9 puts it at the
  // end, since a position past the last column means last. The result is d, bb, c.
  Run("ALTER TABLE t REDEFINE b bb VARCHAR(30), ADD d INTEGER AT 2, REDEFINE c AT 9");
  EXPECT_EQ(Names(Read("t")), "d:1 bb:2 c:3 ");
}

// The first group fails during preparation and must leave the files as they were; the second
// succeeds with nothing to do. Both are checked against the same file times.
TEST_F(SqlTables, AlterTableErrorsAndConditions) {
  Run("CREATE TABLE t (a INTEGER, b INTEGER, PRIMARY KEY (a))");
  struct Case {
    const char* sql;
    const char* message;
    uint32_t column;
  } cases[] = {
      {"ALTER TABLE t ADD a INTEGER", "Duplicate a column not allowed", 19},
      {"ALTER TABLE t ADD PRIMARY KEY (b)", "Cannot REDEFINE an existing primary index using the ADD keyword", 19},
      {"ALTER TABLE t REDEFINE zz INTEGER", "zz", 24},
      {"ALTER TABLE t DROP zz", "zz", 20},
  };
  const auto before = Stamps();
  for (const Case& c : cases) {
    const Failure f = Fails(c.sql);
    EXPECT_EQ(f.code, 11949) << c.sql;
    EXPECT_NE(f.message.find(c.message), std::string::npos) << c.sql << ": " << f.message;
    EXPECT_EQ(f.column, c.column) << c.sql;
  }
  EXPECT_EQ(Stamps(), before) << "a failed preparation writes nothing";

  // Each of these has its condition unmet, or no clause at all, so it runs without error and
  // leaves StructureAltered false.
  for (const char* sql : {"ALTER TABLE t ADD IF NOT EXISTS a INTEGER", "ALTER TABLE t DROP IF EXISTS zz",
                          "ALTER TABLE t REDEFINE IF EXISTS zz INTEGER", "ALTER TABLE IF EXISTS missing ADD x INTEGER",
                          "ALTER TABLE t"}) {
    Run(sql);
    EXPECT_FALSE(s->QueryManager()->StructureAltered) << sql;
  }
  EXPECT_EQ(Stamps(), before);
  EXPECT_FALSE(Exists("missing.dat"));
  // Without IF EXISTS the absent table is an error of the file system, not of the statement text.
  EXPECT_EQ(Fails("ALTER TABLE missing ADD x INTEGER").code, VARNEX_OSENOENT);

  // Dropping and adding the key in one statement is allowed, while ADD alone was refused above
  // because a key existed. Dropping it without a new one brings back the automatic key.
  Run("ALTER TABLE t DROP PRIMARY KEY, ADD PRIMARY KEY (b)");
  EXPECT_EQ(+Read("t").indexes[0].KeyFields[0], 2);
  Run("ALTER TABLE t DROP PRIMARY KEY");
  EXPECT_TRUE(Read("t").autoPrimary);
}

// The guarded DDL of the upgrade scripts: a second run changes nothing on disk.
TEST_F(SqlTables, GuardedScriptDdlRunsTwiceWithoutChanges) {
  // The order matters: IMPORT_IDX uses MACHINEGUID, which the first ALTER adds. The last two
  // statements find nothing to drop, since one index was never made and the primary key is already
  // the automatic one.
  const char* script[] = {
      "CREATE TABLE IF NOT EXISTS \"TPC_OS\" (\"PC_ID\" INTEGER, \"NAME\" VARCHAR(50), "
      "PRIMARY KEY (\"RecordID\") COMPRESS NONE LOCALE CODE 0 USER MAJOR VERSION 1)",
      "ALTER TABLE IF EXISTS \"TPC_OS\" ADD IF NOT EXISTS \"MACHINEGUID\" VARCHAR(50), ADD IF NOT EXISTS "
      "\"TRUEWINDOWSVERSION\" VARCHAR(15), ADD IF NOT EXISTS \"INSTALLATIONTYPE\" VARCHAR(25);",
      "ALTER TABLE IF EXISTS \"TPC_OS\" ADD IF NOT EXISTS \"ACTIVE\" BOOLEAN DEFAULT True;",
      "CREATE INDEX IF NOT EXISTS \"PC_ID_IDX\" ON \"TPC_OS\" (\"PC_ID\");",
      "CREATE INDEX IF NOT EXISTS \"IMPORT_IDX\" ON \"TPC_OS\" (\"NAME\", \"MACHINEGUID\");",
      "DROP INDEX IF EXISTS \"TPC_OS\".\"LIZENZNAME_IDX\";",
      "DROP INDEX IF EXISTS \"TPC_OS\".PRIMARY",
  };
  for (const char* sql : script) Run(sql);
  const Structure st = Read("TPC_OS");
  EXPECT_EQ(Names(st), "PC_ID:1 NAME:2 MACHINEGUID:3 TRUEWINDOWSVERSION:4 INSTALLATIONTYPE:5 ACTIVE:6 ");
  EXPECT_EQ(st.fields[5].Default.Get(), "True");
  ASSERT_EQ(st.indexes.size(), 4u);
  EXPECT_EQ(st.indexes[1].IndexName.Get(), "PC_ID_IDX");
  // MACHINEGUID is the second key column of IMPORT_IDX and the third column of the table.
  EXPECT_EQ(+st.indexes[2].KeyFields[1], 3);
  EXPECT_TRUE(st.autoPrimary);

  // Taken after Read has closed its cursor, so the second run is the only thing that could change
  // a file time.
  const auto before = Stamps();
  for (const char* sql : script) Run(sql);
  EXPECT_EQ(Stamps(), before);
}

// The 24 upgrade scripts over a database of version 3100, then once more: the second run
// changes no file.
TEST_F(SqlTables, UpgradeScriptsOverAVersion3100Database) {
  // Sets up the tables that the scripts expect to find, with a few columns each. The scripts bring
  // the remaining columns, tables and indexes.
  for (const char* ddl : {
           "CREATE TABLE \"DBVERSION\" (\"TRIVOKDBVER\" INTEGER)",
           "CREATE TABLE \"TPC_OS\" (\"PC_ID\" INTEGER, \"NAME\" VARCHAR(50))",
           "CREATE TABLE \"TPROGRAMS\" (\"PRODUKT\" VARCHAR(100), \"SWVERSION\" VARCHAR(50))",
           "CREATE TABLE \"TLIZENZ\" (\"LIZENZNAME\" VARCHAR(100))",
           "CREATE INDEX \"LIZENZNAME_IDX\" ON \"TLIZENZ\" (\"LIZENZNAME\")",
           "CREATE TABLE \"TKONTAKT\" (\"NAME\" VARCHAR(50))",
           "CREATE TABLE \"TPC_PROGRAMS\" (\"PC_ID\" INTEGER)",
           "CREATE TABLE \"TPC_ID\" (\"PC_ID\" INTEGER, PRIMARY KEY (\"PC_ID\"))",
           "CREATE TABLE \"TRECHTE\" (\"RECHTEVERWALTEN\" BOOLEAN)",
           "CREATE TABLE \"TINVENTAR\" (\"NAME\" VARCHAR(50))",
           "CREATE TABLE \"TPC_BIOS\" (\"PC_ID\" INTEGER)",
           "CREATE TABLE \"TNETDEVICEPORT\" (\"PORT\" INTEGER)",
           "CREATE TABLE \"TPANELPORT\" (\"PORT\" INTEGER)",
       })
    Run(ddl);
  // Two rows in the table with an explicit primary key; the count further down shows that they
  // outlive the ALTER statements.
  Append("TPC_ID", {{7}, {8}});
  const std::vector<sqltest::Script> scripts = sqltest::UpgradeScripts();
  for (const auto& script : scripts) {
    SCOPED_TRACE(script.text);
    // The list of kinds shows that every statement of the script was recognized, including the
    // data changes that RunDdl parses but does not run.
    EXPECT_EQ(RunDdl(script.text), script.kinds);
  }
  EXPECT_EQ(RunDdl(sqltest::SnmpScript()), (std::vector<int>{5, 5, 16, 16, 16}));

  EXPECT_EQ(Names(Read("TPROGRAMS")), "PRODUKT:1 SWVERSION:2 OS10:3 OS11:4 OS2019:5 ");
  const Structure programs = Read("TPROGRAMS");
  ASSERT_EQ(programs.indexes.size(), 3u);
  EXPECT_EQ(programs.indexes[1].IndexName.Get(), "IMPORT_IDX");
  EXPECT_EQ(+programs.indexes[1].KeyFieldCount, 2);
  const Structure antivirus = Read("TPC_ANTIVIRUS");
  EXPECT_EQ(antivirus.fields.size(), 12u);
  EXPECT_EQ(antivirus.fields.back().FieldName.Get(), "STATE");
  EXPECT_EQ(antivirus.indexes[1].IndexName.Get(), "PC_ID_IDX");
  // Two entries are the primary index and the text index slot, so no secondary index is left.
  EXPECT_EQ(Read("TLIZENZ").indexes.size(), 2u) << "LIZENZNAME_IDX dropped";
  const Structure id = Read("TPC_ID");
  EXPECT_EQ(id.fields.back().Default.Get(), "True");
  EXPECT_FALSE(id.autoPrimary);
  EXPECT_EQ(Count("TPC_ID"), 2);
  EXPECT_EQ(Names(Read("TPANELPORT")), "PORT:1 LINENUMBER:2 RAUM:3 LINKDEVICE_UID:4 ");
  EXPECT_EQ(Read("TTARVISH").indexes.size(), 5u);

  // The scripts are guarded, so running them over their own result must not write any file, not
  // even with the same contents.
  const auto before = Stamps();
  for (const auto& script : scripts) RunDdl(script.text);
  RunDdl(sqltest::SnmpScript());
  EXPECT_EQ(Stamps(), before);
}

// Follows settings that are not part of the column list: given at creation, kept by an unrelated
// ALTER, and replaced by an ALTER that names them.
TEST_F(SqlTables, TableSettingsAndTextIndexParameters) {
  struct Settings {
    int32_t pageSize, blockSize, lastAutoInc;
    std::vector<std::string> stopWords;
    bool dashIsSpace;
    std::string description;
    uint16_t minor;
  };
  // Opens a fresh cursor each time, so the values come from the table as stored and not from the
  // statement that set them. The initializer follows the order of the members of Settings.
  auto read = [&] {
    TVARNEXCursor& c = Table("t");
    c.OpenCursor();
    Settings st{c.IndexPageSize(), c.BlobBlockSize(), c.LastAutoIncID(), c.TextStopWords().Items(),
                c.TextSpaceChars()['-'], c.Description(), c.UserMinorVersion()};
    c.CloseCursor();
    return st;
  };
  Run("CREATE TABLE t (a MEMO, b INTEGER, TEXT INDEX (a) STOP WORDS 'der die das' SPACE CHARS ' -' "
      "INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 LAST AUTOINC 7)");
  Settings st = read();
  EXPECT_EQ(st.pageSize, 8192);
  EXPECT_EQ(st.blockSize, 1024);
  EXPECT_EQ(st.lastAutoInc, 7);
  // Stop words come back sorted, not in the order written: der die das becomes das, der, die.
  EXPECT_EQ(st.stopWords, (std::vector<std::string>{"das", "der", "die"}));
  EXPECT_TRUE(st.dashIsSpace);

  // Settings an ALTER does not give stay as they are.
  Run("ALTER TABLE t ADD c INTEGER");
  st = read();
  EXPECT_EQ(st.pageSize, 8192);
  EXPECT_EQ(st.blockSize, 1024);
  EXPECT_EQ(st.stopWords.size(), 3u);
  EXPECT_TRUE(st.dashIsSpace);
  EXPECT_EQ(Read("t").indexes.back().IndexName.Get(), "Sys Text");

  Run("ALTER TABLE t TEXT INDEX (a) STOP WORDS 'und'");
  // New stop words alone count as a change of structure. They replace the earlier list instead of
  // adding to it, so one word is left of what were three.
  EXPECT_TRUE(s->QueryManager()->StructureAltered);
  EXPECT_EQ(read().stopWords, (std::vector<std::string>{"und"}));
  Run("ALTER TABLE t DESCRIPTION 'neu' USER MINOR VERSION 5");
  st = read();
  EXPECT_EQ(st.description, "neu");
  EXPECT_EQ(st.minor, 5);
  // An ALTER that only sets a description and a minor version leaves the new stop words in place.
  EXPECT_EQ(st.stopWords, (std::vector<std::string>{"und"}));
}

// Statement text is only parsed, since no table t exists. The test fills in the field numbers and
// types that preparation would find, then calls the two steps that build the result table.
TEST_F(SqlTables, EncryptedResultTableAndGroupingIndexes) {
  s->ParseStatement("SELECT DISTINCT a, b FROM t GROUP BY a, b ENCRYPTED WITH 'geheim'");
  TVARNEXQueryManager& q = *s->QueryManager();
  for (size_t i = 0; i < 2; ++i) {
    TVARNEXResultField& f = *q.ResultFields[i];
    f.ResultNum = uint16_t(i + 1);
    f.DataType = dtInteger;
    f.DataSize = 4;
    f.ResultName = f.FieldName();
  }
  // The grouping order is set to 2, 1, the reverse of the select list, so the key check below
  // cannot pass by taking the columns in list order.
  q.GroupByFields[0]->FieldNum = 2;
  q.GroupByFields[1]->FieldNum = 1;
  const size_t passwords = session->PasswordCount();
  q.OpenResultCursor();
  q.CreateResultTable();
  EXPECT_EQ(session->PasswordCount(), passwords);
  EXPECT_FALSE(session->CheckForPassword("geheim")) << "the password is the creation's only";
  TVARNEXCursor& c = *q.ResultCursor;
  EXPECT_TRUE(c.Encrypted());
  // Primary key: the grouping fields followed by the record ID. The two secondary indexes are
  // GroupBy and Distinct, the latter on the record hash and not on the columns themselves.
  ASSERT_EQ(c.IndexCount(), 2);
  const TVARNEXIndexDefinition& key = *c.GetIndexDefinition(0);
  EXPECT_EQ(+key.KeyFields[0], 2);
  EXPECT_EQ(+key.KeyFields[1], 1);
  EXPECT_EQ(+key.KeyFields[2], RecordIDFieldNum);
  EXPECT_EQ(c.GetIndexDefinition(1)->IndexName.Get(), "GroupBy");
  EXPECT_EQ(c.GetIndexDefinition(2)->IndexName.Get(), "Distinct");
  EXPECT_EQ(+c.GetIndexDefinition(2)->KeyFields[0], RecordHashFieldNum);
}

// DDL in the subset both engines share: every statement succeeds or fails alike, and the
// tables end with the same columns in the same order as sqlite3's.
TEST_F(SqlTables, DdlAgreesWithSqlite) {
  // The statements build on each other and run in the same order on both sides. The second CREATE
  // TABLE t must fail, the guarded one must pass, and DROP TABLE v passes once and fails the
  // second time.
  const char* statements[] = {
      "CREATE TABLE t (a INTEGER, b VARCHAR(20))",
      "CREATE TABLE t (x INTEGER)",
      "CREATE TABLE IF NOT EXISTS t (x INTEGER)",
      "CREATE TABLE u (k INTEGER, PRIMARY KEY (k))",
      "ALTER TABLE t ADD c INTEGER",
      "ALTER TABLE t ADD COLUMN d VARCHAR(5)",
      "ALTER TABLE t ADD a INTEGER",
      "ALTER TABLE t DROP COLUMN b",
      "ALTER TABLE t DROP COLUMN zz",
      "ALTER TABLE missing ADD e INTEGER",
      "CREATE INDEX ic ON t (c)",
      "CREATE INDEX IF NOT EXISTS ic ON t (c)",
      "CREATE INDEX ix ON t (nosuch)",
      "CREATE INDEX iy ON missing (a)",
      "DROP TABLE missing",
      "DROP TABLE IF EXISTS missing",
      "CREATE TABLE v (a INTEGER)",
      "DROP TABLE v",
      "DROP TABLE v",
      "CREATE TABLE w (a INTEGER, b INTEGER, c INTEGER)",
      "ALTER TABLE w DROP COLUMN a",
      "ALTER TABLE w ADD a INTEGER",
  };
  // Each call below starts a new sqlite3 process, so its database has to be a file to keep the
  // tables between calls. It lies in the private folder, away from the tables that are listed.
  const std::string file = priv.Path("oracle.db");
  auto sqlite = [&](const std::string& sql, std::string* out) {
    const std::string script = priv.Path("oracle.sql");
    {
      std::ofstream f(script);
      f << sql << ";\n";
    }
    // With -bail an error ends sqlite3 with a non-zero status, which is all that is compared. Its
    // messages are dropped, as many of these statements are meant to fail.
    std::FILE* p = ::popen(("timeout 60 sqlite3 -bail " + file + " < " + script + " 2>/dev/null").c_str(), "r");
    EXPECT_NE(p, nullptr);
    char buffer[256];
    std::string text;
    while (p && std::fgets(buffer, sizeof buffer, p)) text += buffer;
    const int status = p ? ::pclose(p) : -1;
    if (out) *out = text;
    return status == 0;
  };
  for (const char* sql : statements) {
    bool ok = true;
    try {
      Run(sql);
    } catch (const std::exception&) {
      ok = false;
    }
    EXPECT_EQ(ok, sqlite(sql, nullptr)) << sql;
  }
  std::string tables;
  ASSERT_TRUE(sqlite("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", &tables));
  std::vector<std::string> ours;
  db->ListTableNames(ours, false);
  // Sorted and joined with line breaks, the list has the form sqlite3 prints for ORDER BY name.
  std::sort(ours.begin(), ours.end());
  std::string joined;
  for (const std::string& name : ours) joined += name + "\n";
  EXPECT_EQ(joined, tables);
  for (const std::string& name : ours) {
    std::string columns;
    ASSERT_TRUE(sqlite("SELECT group_concat(name, ' ') FROM pragma_table_info('" + name + "')", &columns));
    std::string mine;
    // Builds the column names in table order with single spaces, as group_concat does; the line
    // break that sqlite3 prints is added in the comparison.
    for (const auto& f : Read(name).fields) mine += (mine.empty() ? "" : " ") + f.FieldName.Get();
    EXPECT_EQ(mine + "\n", columns) << name;
  }
}

// The guard has to be answered without taking the table for itself: with another cursor open, the
// existing name ia passes while the new index ib fails until that cursor is closed.
TEST_F(SqlTables, CreateIndexIfNotExistsNeverOpensExclusively) {
  Run("CREATE TABLE t (a INTEGER, b INTEGER)");
  Run("CREATE INDEX ia ON t (a)");
  TVARNEXCursor& user = Table("t");
  user.OpenCursor();
  Run("CREATE INDEX IF NOT EXISTS ia ON t (a)");
  EXPECT_EQ(Fails("CREATE INDEX ib ON t (b)").code, 11013) << "a new index needs the table alone";
  user.CloseCursor();
  Run("CREATE INDEX ib ON t (b)");
  EXPECT_EQ(Read("t").indexes.size(), 4u);
}

// Takes one table through its whole life: indexes dropped, records optimized and emptied, renamed,
// dropped. After each step the guarded form must pass and, where tried, the plain form must fail.
TEST_F(SqlTables, DropIndexAndTableStatements) {
  Run("CREATE TABLE t (a INTEGER, b INTEGER, PRIMARY KEY (a))");
  Run("CREATE INDEX ib ON t (b)");
  Run("DROP INDEX IF EXISTS t.nosuch");
  EXPECT_EQ(Fails("DROP INDEX t.nosuch").code, 10022);
  Run("DROP INDEX t.ib");
  // The first drop removes the declared key on a and leaves the automatic one. A repeated drop
  // then has nothing to remove, which the file times confirm.
  Run("DROP INDEX IF EXISTS t.PRIMARY");
  EXPECT_TRUE(Read("t").autoPrimary);
  const auto before = Stamps();
  Run("DROP INDEX IF EXISTS t.PRIMARY");
  EXPECT_EQ(Stamps(), before) << "the automatic primary index stays";

  Append("t", {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}});
  // Both statements report the records they dealt with: ten kept by the optimization, then ten
  // removed by the emptying.
  EXPECT_EQ(Run("OPTIMIZE TABLE t NOBACKUP"), 10);
  EXPECT_EQ(Run("EMPTY TABLE t"), 10);
  EXPECT_EQ(Count("t"), 0);

  EXPECT_EQ(Fails("CREATE TABLE t (x INTEGER)").code, VARNEX_TABLEEXISTS);
  Run("CREATE TABLE IF NOT EXISTS t (x INTEGER)");
  // The guarded CREATE with a different column list must not touch the existing table, so its
  // columns are still a and b.
  EXPECT_EQ(Names(Read("t")), "a:1 b:2 ");
  Run("RENAME TABLE t TO r");
  EXPECT_FALSE(Exists("t.dat"));
  EXPECT_TRUE(Exists("r.dat"));
  Run("RENAME TABLE IF EXISTS t TO q");
  Run("EMPTY TABLE IF EXISTS t");
  Run("OPTIMIZE TABLE IF EXISTS t");
  Run("DROP TABLE r");
  EXPECT_FALSE(Exists("r.dat"));
  Run("DROP TABLE IF EXISTS r");
  EXPECT_NE(Fails("DROP TABLE r").code, 0);
  EXPECT_NE(Fails("EMPTY TABLE r").code, 0);
}

// An open cursor does not stop preparation, since the table is opened no earlier than execution;
// it does stop each execution with code 11013.
TEST_F(SqlTables, TableStatementsNeedTheTableAlone) {
  Run("CREATE TABLE t (a INTEGER)");
  TVARNEXCursor& user = Table("t");
  user.OpenCursor();
  // Preparing a table statement opens nothing but the result cursor.
  for (const char* sql : {"EMPTY TABLE t", "OPTIMIZE TABLE t", "DROP TABLE t", "RENAME TABLE t TO r"}) {
    const uint8_t kind = s->PrepareStatement(sql);
    EXPECT_EQ(kind, s->QueryManager()->QueryType);
    EXPECT_FALSE(s->QueryManager()->ResultCursor->IsOpen()) << sql;
  }
  for (const char* sql : {"EMPTY TABLE t", "DROP TABLE t", "ALTER TABLE t ADD b INTEGER", "DROP INDEX t.PRIMARY"})
    EXPECT_EQ(Fails(sql).code, 11013) << sql;
  user.CloseCursor();
  // The refused DROP and the other refused statements have left the data file in place.
  EXPECT_TRUE(Exists("t.dat"));
}

// Writes a table to CSV, has an independent reader check it, imports it into a table with another
// column order, and exports that again for a comparison byte by byte.
TEST_F(SqlTables, ExportAndImportTables) {
  Run("CREATE TABLE t (a INTEGER, b VARCHAR(20), c INTEGER)");
  {
    TVARNEXCursor& c = Table("t");
    c.OpenCursor();
    std::vector<uint8_t> r(c.RecordSize());
    // A comma and double quotes inside the values force the export to quote and to double the
    // quotes. Column c gets no value.
    const char* texts[] = {"eins", "zwei, mit Komma", "drei \"zitiert\""};
    for (int32_t i = 0; i < 3; ++i) {
      c.InitRecord(r.data());
      c.PutField(1, r.data(), &i);
      c.PutField(2, r.data(), texts[i]);
      c.AppendRecord(r.data());
    }
    c.CloseCursor();
  }
  const std::string out = dir.Path("out.csv");
  EXPECT_EQ(Run("EXPORT TABLE t TO \"" + out + "\" WITH HEADERS"), 3);
  EXPECT_TRUE(s->QueryManager()->Fields == nullptr) << "the field names are the export's only";
  // Python's csv module reads the header and the rows.
  std::FILE* p = ::popen(("timeout 60 python3 -c \"import csv,sys; rows=list(csv.reader(open(sys.argv[1], newline='')));"
                          " print(len(rows)); print('|'.join(rows[0])); print(rows[2][1]); print(rows[3][1])\" " + out).c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buffer[256];
  std::string text;
  while (std::fgets(buffer, sizeof buffer, p)) text += buffer;
  EXPECT_EQ(::pclose(p), 0);
  // Four lines are the header and three rows. The two texts printed are the values with the comma
  // and with the quotes, which must come back unchanged.
  EXPECT_EQ(text, "4\na|b|c\nzwei, mit Komma\ndrei \"zitiert\"\n");

  // The columns stand in the order c, a, b, while the file has a, b, c. The import can put the
  // values right only by matching the names in the header line.
  Run("CREATE TABLE u (c INTEGER, a INTEGER, b VARCHAR(20))");
  EXPECT_EQ(Run("IMPORT TABLE u FROM \"" + out + "\" WITH HEADERS"), 3);
  EXPECT_EQ(Count("u"), 3);
  // Read back by the header line: u exported in t's column order is the same file.
  const std::string back = dir.Path("back.csv");
  EXPECT_EQ(Run("EXPORT TABLE u TO \"" + back + "\" WITH HEADERS COLUMNS (a, b, c)"), 3);
  auto contents = [](const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  // Equal files show that the values went to the right columns and that blank fields are written
  // the same way again.
  EXPECT_EQ(contents(back), contents(out));
  EXPECT_EQ(Run("EXPORT TABLE u EXCLUSIVE TO \"" + dir.Path("cols.csv") + "\" DELIMITER ';' COLUMNS (b, a)"), 3);
  EXPECT_FALSE(s->QueryManager()->Fields == nullptr) << "a column list stays the statement's";
  std::ifstream cols(dir.Path("cols.csv"));
  std::string first;
  std::getline(cols, first);
  // No header was asked for, so the first line is data: b, quoted, then a, separated by the chosen
  // delimiter. A carriage return left by getline is cut off before comparing.
  EXPECT_EQ(first.substr(0, first.find_last_not_of("\r") + 1), "\"eins\";0") << first;

  Run("EXPORT TABLE IF EXISTS missing TO \"" + dir.Path("none.csv") + "\"");
  EXPECT_FALSE(Exists("none.csv"));
  EXPECT_EQ(Fails("EXPORT TABLE t TO \"" + dir.Path("x.csv") + "\" COLUMNS (a, nosuch)").code, 9985);
  EXPECT_NE(Fails("IMPORT TABLE u FROM \"" + dir.Path("nosuch.csv") + "\"").code, 0);
  // The failed import must not have added or removed rows in u.
  EXPECT_EQ(Count("u"), 3);
  EXPECT_EQ(Run("CREATE INDEX ia ON t (a)"), 0) << "the tables were closed again";
}

// Runs the three maintenance statements on an intact table and watches the hooks set on the
// statement manager, which stay set from one Run to the next.
TEST_F(SqlTables, VerifyRepairAndUpgradeReportThroughTheStatement) {
  Run("CREATE TABLE t (a INTEGER, b VARCHAR(10))");
  Run("CREATE INDEX ia ON t (a)");
  Append("t", {{1}, {2}, {3}});
  std::vector<std::string> steps, log;
  s->OnSteppedProgress = [&](const std::string& step, uint16_t) { steps.push_back(step); };
  s->OnLog = [&](const std::string& line) { log.push_back(line); };
  Run("VERIFY TABLE t");
  EXPECT_FALSE(steps.empty());
  const auto before = Stamps();
  Run("VERIFY TABLE t");
  EXPECT_EQ(Stamps(), before) << "verification writes nothing";
  Run("REPAIR TABLE t FORCEINDEXREBUILD");
  EXPECT_EQ(Count("t"), 3);
  EXPECT_EQ(Read("t").indexes.size(), 3u);
  // Emptied so that the check below sees the lines of the UPGRADE alone.
  log.clear();
  Run("UPGRADE TABLE t");
  EXPECT_FALSE(log.empty()) << "a current table is left alone with a log line";
  for (const char* sql : {"VERIFY TABLE IF EXISTS missing", "REPAIR TABLE IF EXISTS missing",
                          "UPGRADE TABLE IF EXISTS missing"})
    Run(sql);
  // IF EXISTS makes an absent table pass quietly above; without it the same statement is an error.
  EXPECT_NE(Fails("VERIFY TABLE missing").code, 0);

  TVARNEXCursor& user = Table("t");
  user.OpenCursor();
  EXPECT_EQ(Fails("REPAIR TABLE t").code, 11013) << "repair needs the table alone";
  user.CloseCursor();
}

// The check's result stays with the statement; REPAIR keeps copies of the files as they were,
// numbered and never overwritten, and counts the records before and after.
TEST_F(SqlTables, VerifyAndRepairKeepTheirResultAndRepairKeepsTheFilesFirst) {
  Run("CREATE TABLE t (a INTEGER, b VARCHAR(10))");
  std::vector<std::vector<int32_t>> rows;
  // Two hundred records make the data file longer than the range overwritten below, which the size
  // check confirms before the fill.
  for (int32_t k = 1; k <= 200; ++k) rows.push_back({k});
  Append("t", rows);
  Run("VERIFY TABLE t");
  EXPECT_TRUE(s->TableValid);
  EXPECT_TRUE(s->KeptFiles.empty());

  // Garbage over some records in the middle of the data file.
  const std::string data = dir.Path("t.dat");
  std::vector<uint8_t> bytes = testing::ReadWholeFile(data);
  ASSERT_GT(bytes.size(), 6000u);
  // Overwrites 1024 bytes, offsets 4096 to 5119, past the start of the file, so the table can
  // still be opened and the harm is to records.
  std::fill(bytes.begin() + 4096, bytes.begin() + 5120, uint8_t{0xab});
  testing::WriteWholeFile(data, bytes);
  // The index file as it stands before the repair, to compare with the copy that the repair keeps.
  const std::vector<uint8_t> index = testing::ReadWholeFile(dir.Path("t.idx"));
  Run("VERIFY TABLE t");
  EXPECT_FALSE(s->TableValid);
  EXPECT_EQ(testing::ReadWholeFile(data), bytes) << "verification writes nothing";
  Run("SELECT * FROM t");
  EXPECT_TRUE(s->TableValid) << "another kind of statement says nothing of a table";

  Run("REPAIR TABLE t");
  // After REPAIR the flag tells how the table was found, not how it was left. The VERIFY that
  // follows shows the repaired state, and the second REPAIR reports true.
  EXPECT_FALSE(s->TableValid);
  // The engine's own names (folder and name joined its way): compared by name.
  auto names = [&] {
    std::vector<std::string> out;
    for (const std::string& f : s->KeptFiles) out.push_back(f.substr(f.find_last_of("/\\") + 1));
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"t.dat.damaged", "t.idx.damaged"}));
  EXPECT_EQ(testing::ReadWholeFile(dir.Path("t.dat.damaged")), bytes);
  EXPECT_EQ(testing::ReadWholeFile(dir.Path("t.idx.damaged")), index);
  // All 200 records are counted before the repair; afterwards the count matches the table and is
  // lower, because overwritten records cannot be recovered.
  EXPECT_EQ(s->RecordsBefore, 200);
  EXPECT_EQ(s->RecordsAfter, Count("t"));
  EXPECT_LT(s->RecordsAfter, 200);
  Run("VERIFY TABLE t");
  EXPECT_TRUE(s->TableValid);

  // A second repair: new names, the first copies stay as they were.
  Run("REPAIR TABLE t");
  EXPECT_TRUE(s->TableValid);
  // The names from the first repair are taken, so the next copies end in 2. The first copy must
  // still hold the damaged bytes.
  EXPECT_EQ(names(), (std::vector<std::string>{"t.dat.damaged2", "t.idx.damaged2"}));
  EXPECT_EQ(testing::ReadWholeFile(dir.Path("t.dat.damaged")), bytes);
  EXPECT_EQ(s->RecordsBefore, s->RecordsAfter);
}

// COMMIT and ROLLBACK without a transaction and a second START are refused with the database's
// name in the message. The pairs after them show rows undone and rows kept.
TEST_F(SqlTables, Transactions) {
  Run("CREATE TABLE t (a INTEGER)");
  const std::string name = db->ProperDatabaseName();
  Failure f = Fails("COMMIT");
  EXPECT_EQ(f.code, VARNEX_SQLEXEC);
  EXPECT_EQ(f.message, "No transaction in progress for " + name + " database");
  EXPECT_EQ(Fails("ROLLBACK WORK").message, "No transaction in progress for " + name + " database");

  Run("START TRANSACTION");
  EXPECT_EQ(Fails("START TRANSACTION").message, "Transaction already in progress for " + name + " database");
  // The rows go in through a separate cursor on the same database, and they still belong to the
  // open transaction, so the rollback removes them.
  Append("t", {{1}, {2}});
  Run("ROLLBACK");
  EXPECT_EQ(Count("t"), 0);

  Run("START TRANSACTION WITH t");
  Append("t", {{1}});
  Run("COMMIT WORK FLUSH");
  EXPECT_FALSE(db->InTransaction);
  EXPECT_EQ(Count("t"), 1);
}

// The statements run between START TRANSACTION and ROLLBACK leave no trace; after COMMIT
// they stay.
TEST_F(SqlTables, RollbackUndoesTheDataChangesOfTheTransaction) {
  Run("CREATE TABLE t (a INTEGER, b INTEGER)");
  Append("t", {{1, 1}, {2, 2}, {3, 3}});
  // Uses a manager of its own, so reading the rows does not disturb s, and orders by a so that the
  // text does not depend on storage order.
  auto rows = [&] {
    TVARNEXStatementManager select(db);
    select.PrepareStatement("SELECT a, b FROM t ORDER BY a");
    TVARNEXCursor* c = nullptr;
    select.ExecuteStatement(c);
    std::string out;
    std::vector<uint8_t> r(c->RecordSize());
    c->SetToBegin();
    while (c->GetNextRecord(r.data()) == ReadOK) {
      int32_t a = 0, b = 0;
      bool blank = false;
      c->GetField(1, r.data(), &a, blank);
      c->GetField(2, r.data(), &b, blank);
      out += std::to_string(a) + "|" + std::to_string(b) + " ";
    }
    return out;
  };
  // Created before the transaction starts, since a structure statement inside one would end it.
  Run("CREATE TABLE u (a INTEGER, b INTEGER)");
  Append("u", {{7, 7}});
  // The UPDATE asks for a commit after every row. Inside an open transaction that must not make
  // anything permanent, or the ROLLBACK could not bring the old values back.
  const char* changes[] = {"INSERT INTO t VALUES (4, 4)", "UPDATE t SET b = 9 WHERE a >= 2 COMMIT INTERVAL 1",
                           "DELETE FROM t WHERE a = 1", "INSERT INTO t (a, b) SELECT a, b FROM u"};
  Run("START TRANSACTION");
  for (const char* sql : changes) Run(sql);
  // From 1|1 2|2 3|3: the insert adds 4|4, the update sets b to 9 for 2, 3 and 4, the delete
  // removes 1, and the copy from u adds 7|7.
  EXPECT_EQ(rows(), "2|9 3|9 4|9 7|7 ");
  Run("ROLLBACK");
  EXPECT_FALSE(db->InTransaction);
  EXPECT_EQ(rows(), "1|1 2|2 3|3 ");
  Run("START TRANSACTION WITH t");
  for (const char* sql : changes) Run(sql);
  Run("COMMIT");
  EXPECT_EQ(rows(), "2|9 3|9 4|9 7|7 ");
}

// Guarded DDL that finds nothing to do never needs the table alone: it runs while another
// cursor has the table open, and no file changes.
TEST_F(SqlTables, GuardedDdlWithNothingToDoLeavesATableInUseAlone) {
  Run("CREATE TABLE t (a INTEGER, b INTEGER)");
  Run("CREATE INDEX ia ON t (a)");
  TVARNEXCursor& user = Table("t");
  user.OpenCursor();
  const auto before = Stamps();
  // Each guard is decided by name alone: the CREATE TABLE lists another column and the CREATE
  // INDEX names column b, but t and ia exist, so nothing is done.
  for (const char* sql : {"CREATE TABLE IF NOT EXISTS t (x INTEGER)", "ALTER TABLE IF EXISTS t ADD IF NOT EXISTS a INTEGER",
                          "ALTER TABLE IF EXISTS nosuch ADD c INTEGER", "CREATE INDEX IF NOT EXISTS ia ON t (b)",
                          "DROP TABLE IF EXISTS nosuch"}) {
    EXPECT_NO_THROW(Run(sql)) << sql;
  }
  EXPECT_EQ(Stamps(), before);
  user.CloseCursor();
}

// Duplicate select-list names are numbered, in live and canned results alike.
TEST_F(SqlTables, DuplicateColumnNamesAreNumbered) {
  Run("CREATE TABLE t (a INTEGER, b INTEGER)");
  Append("t", {{1, 2}});
  // Runs the same select list both ways, because the column names come from the result cursor in
  // each case. The second a becomes a_1, and b, being unique, keeps its name.
  for (bool live : {true, false}) {
    TVARNEXStatementManager select(db);
    select.WantLiveResult = live;
    select.PrepareStatement("SELECT a, a, b FROM t");
    TVARNEXCursor* c = nullptr;
    select.ExecuteStatement(c);
    ASSERT_NE(c, nullptr);
    std::string names;
    for (int k = 1; k <= c->FieldCount(); ++k) names += c->GetFieldDefinitionByPos(k)->FieldName.Get() + " ";
    EXPECT_EQ(names, "a a_1 b ") << (live ? "live" : "canned");
  }
}

// A structure statement inside a transaction ends it first; DROP INDEX too.
TEST_F(SqlTables, IndexStatementsInsideATransactionEndItFirst) {
  Run("CREATE TABLE t (a INTEGER, b INTEGER)");
  Run("CREATE INDEX ia ON t (a)");
  Run("CREATE INDEX ib ON t (b)");
  Append("t", {{1, 2}});
  for (const char* sql : {"DROP INDEX t.ia", "CREATE INDEX ic ON t (a, b)"}) {
    SCOPED_TRACE(sql);
    // A transaction is started anew in each round, since the statement under test has ended the
    // one before.
    Run("START TRANSACTION WITH t");
    Append("t", {{3, 4}});
    Run(sql);
    EXPECT_FALSE(db->InTransaction);
    // With the transaction gone, ROLLBACK has nothing to undo and fails, so the row appended in it
    // is kept.
    EXPECT_EQ(Fails("ROLLBACK").code, VARNEX_SQLEXEC);
  }
  const Structure st = Read("t");
  ASSERT_EQ(st.indexes.size(), 4u);
  EXPECT_EQ(st.indexes[1].IndexName.Get(), "ib");
  EXPECT_EQ(st.indexes[2].IndexName.Get(), "ic");
  // One row from the start and one from each of the two rounds: ending the transaction meant
  // committing it.
  EXPECT_EQ(Count("t"), 3);
}

// Follows the private files of two statement managers: preparation creates a result table, each
// manager has its own, and Reset or the next preparation removes it.
TEST_F(SqlTables, ResultTablesLiveInThePrivateFolderUntilTheStatementGoes) {
  s->PrepareStatement("SELECT @@IDENTITY");
  EXPECT_EQ(PrivateFiles(), 1u);
  TVARNEXCursor* c = s->QueryManager()->ResultCursor;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->ErrorTableName(), "query (" + c->TableName() + ")");
  ASSERT_EQ(c->FieldCount(), 1);
  EXPECT_EQ(c->GetFieldDefinition(1)->FieldName.Get(), "Identity");
  EXPECT_EQ(c->GetFieldDefinition(1)->DataType, dtInteger);

  TVARNEXStatementManager other(db);
  other.PrepareStatement("SELECT @@IDENTITY");
  EXPECT_EQ(PrivateFiles(), 2u);
  // Two results open at once in the same folder must not share a table name.
  EXPECT_NE(other.QueryManager()->ResultCursor->TableName(), c->TableName());
  s->Reset();
  EXPECT_EQ(PrivateFiles(), 1u);
  // A statement of a different kind gives up the previous result table as soon as it is prepared,
  // without a Reset.
  other.PrepareStatement("START TRANSACTION");
  EXPECT_EQ(PrivateFiles(), 0u);
  // No CREATE ran in this test, so the lock file is what the database folder lists first.
  EXPECT_EQ(std::filesystem::directory_iterator(dir.Root())->path().filename(), "varnex.lck");
}

// Parses a statement over a table that does not exist and fills in the result fields by hand, so
// only the layout of the result table is under test.
TEST_F(SqlTables, CannedResultTableLayout) {
  s->ParseStatement("SELECT a, AVG(b), x.c FROM t x ORDER BY 3 DESC, 1 DESC NOCASE");
  TVARNEXQueryManager& q = *s->QueryManager();
  ASSERT_EQ(q.ResultFields.size(), 3u);
  const uint8_t types[] = {dtInteger, dtInteger, dtString};
  for (size_t i = 0; i < 3; ++i) {
    TVARNEXResultField& f = *q.ResultFields[i];
    f.ResultNum = uint16_t(i + 1);
    f.DataType = f.ResultDataType = types[i];
    // A string's data size includes one byte more than its length: 21 here gives the Length of 20
    // checked below.
    f.DataSize = f.ResultDataSize = types[i] == dtString ? 21 : 4;
    f.ResultName = q.MakeResultName(f.FieldName(), f.AutoResultName ? "" : f.ResultName, f.CalculationType, i);
  }
  // An average needs more than its visible column: the layout gains a hidden count as field 4 and
  // a hidden 64-bit sum as field 5 behind the three visible ones.
  q.ResultFields[1]->CalculationType = rcAvg;
  q.OrderByFields[0]->FieldNum = 3;
  q.OrderByFields[1]->FieldNum = 1;
  q.OpenResultCursor();
  q.CreateResultTable();
  TVARNEXCursor& c = *q.ResultCursor;
  // The 32-bit average also keeps a 64-bit sum.
  ASSERT_EQ(c.PhysicalFieldCount(), 5);
  EXPECT_EQ(c.GetPhysicalFieldDefinitionByPos(3)->Length, 20);
  const TVARNEXFieldDefinition& aux = *c.GetPhysicalFieldDefinitionByPos(4);
  EXPECT_EQ(aux.FieldName.Get(), "Sys__Avg__Count4");
  EXPECT_EQ(aux.Hidden, 1);
  EXPECT_EQ(q.ResultFields[1]->CountNum, 4);
  const TVARNEXFieldDefinition& sum = *c.GetPhysicalFieldDefinitionByPos(5);
  EXPECT_EQ(sum.FieldName.Get(), "Sys__Avg__Sum5");
  EXPECT_EQ(sum.DataType, dtLargeInt);
  EXPECT_EQ(sum.Hidden, 1);
  const TVARNEXIndexDefinition& key = *c.GetIndexDefinition(0);
  // ORDER BY 3, 1 becomes the primary key 3, 1, followed by the record ID, which keeps rows with
  // equal values apart. NOCASE on one term marks the whole key as case-insensitive.
  ASSERT_EQ(+key.KeyFieldCount, 3);
  EXPECT_EQ(+key.KeyFields[0], 3);
  EXPECT_EQ(+key.KeyFields[1], 1);
  EXPECT_EQ(+key.KeyFields[2], RecordIDFieldNum);
  EXPECT_EQ(key.KeyCaseInsensitive, 1);
  EXPECT_EQ(PrivateFiles(), 1u);
  s->Reset();
  EXPECT_EQ(PrivateFiles(), 0u);
}

// A canned SELECT: a private result table created at preparation, filled by each execution
// (emptied first), not modifiable, limited by MaxNumOfRows and TOP, stopped by a progress
// handler, and removed with the statement; an INTO table stays; what it cannot hold yet is
// refused.
TEST_F(SqlTables, CannedSelectFillsAPrivateResultTable) {
  Run("CREATE TABLE t (a INTEGER, b INTEGER)");
  Append("t", {{1, 30}, {2, 10}, {3, 20}, {4, 40}});
  // Reads integer rows in the cursor's own order, with -1 for a blank, so the tests can check
  // ORDER BY too.
  auto rows = [&](TVARNEXCursor& c) {
    std::vector<std::vector<int32_t>> out;
    std::vector<uint8_t> r(c.RecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == ReadOK) {
      std::vector<int32_t> row;
      for (uint16_t k = 1; k <= c.FieldCount(); ++k) {
        int32_t v = 0;
        bool blank = false;
        c.GetPhysicalField(k, r.data(), &v, blank);
        row.push_back(blank ? -1 : v);
      }
      out.push_back(row);
    }
    return out;
  };
  // The alias b in third place clashes with the first column and becomes b_1. Rows 2, 3 and 4 pass
  // the WHERE and come out by b downwards, so the first is 40, 8, 4.
  s->PrepareStatement("SELECT b, a * 2 AS d, a AS b FROM t WHERE a > 1 ORDER BY 1 DESC");
  EXPECT_FALSE(s->IsLiveResult);
  EXPECT_EQ(PrivateFiles(), 1u);
  // The second pass executes the same preparation again. Without emptying the table first it would
  // give six rows instead of three.
  for (int pass = 0; pass < 2; ++pass) {
    TVARNEXCursor* c = nullptr;
    ASSERT_TRUE(s->ExecuteStatement(c));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetFieldDefinition(2)->FieldName.Get(), "d");
    EXPECT_EQ(c->GetFieldDefinition(3)->FieldName.Get(), "b_1");
    EXPECT_EQ(rows(*c), (std::vector<std::vector<int32_t>>{{40, 8, 4}, {20, 6, 3}, {10, 4, 2}})) << pass;
    EXPECT_EQ(s->QueryManager()->RowsAffected, 3);
  }
  s->Reset();
  EXPECT_EQ(PrivateFiles(), 0u);

  // A limit of -1 means none and 0 means no rows. TOP 9 over four records gives four.
  struct {
    const char* sql;
    int32_t maxRows;
    size_t count;
  } limits[] = {{"SELECT b FROM t TOP 2", -1, 2}, {"SELECT b FROM t", 1, 1}, {"SELECT b FROM t", 0, 0},
                {"SELECT b FROM t ORDER BY b", 3, 3}, {"SELECT b FROM t ORDER BY b DESC TOP 2", -1, 2},
                {"SELECT b FROM t ORDER BY b TOP 9", -1, 4}};
  for (const auto& k : limits) {
    // Set before the preparation, because the same manager is used for all cases; it is put back
    // to -1 after the loop.
    s->MaxNumOfRows = k.maxRows;
    s->PrepareStatement(k.sql);
    TVARNEXCursor* c = nullptr;
    ASSERT_TRUE(s->ExecuteStatement(c));
    EXPECT_EQ(rows(*c).size(), k.count) << k.sql;
  }
  s->MaxNumOfRows = -1;

  // Keyed by the record ID alone, a single table's result rows keep their records' IDs.
  s->PrepareStatement("SELECT b FROM t WHERE a > 2");
  TVARNEXCursor* ids = nullptr;
  ASSERT_TRUE(s->ExecuteStatement(ids));
  std::vector<int32_t> seen;
  std::vector<uint8_t> r(ids->RecordSize());
  ids->SetToBegin();
  while (ids->GetNextRecord(r.data()) == ReadOK) seen.push_back(TVARNEXCursor::GetRecordID(r.data()));
  // Records 3 and 4 pass the WHERE and keep those numbers, where a freshly numbered result would
  // give 1 and 2.
  EXPECT_EQ(seen, (std::vector<int32_t>{3, 4}));

  struct {
    const char* sql;
    const char* message;
  } refused[] = {
      {"SELECT NULL FROM t", "Invalid column expression"},
      {"SELECT * AS z FROM t", "Invalid use of column correlation name z"},
      {"SELECT a FROM t ORDER BY 2", "column number"},
      {"SELECT a FROM t ORDER BY nosuch", "column name"},
      {"SELECT a, nosuch FROM t", "nosuch"},
      {"SELECT a FROM t GROUP BY 2", "column number"},
      {"SELECT a, COUNT(*) FROM t", "the necessary GROUP BY clause is missing"},
  };
  for (const auto& k : refused) {
    EXPECT_NE(Fails(k.sql).message.find(k.message), std::string::npos) << k.sql << ": " << Fails(k.sql).message;
    // A refused preparation must also take back a result table it may have begun. The message
    // operand with the second Fails call runs only when the expectation before it fails.
    EXPECT_EQ(PrivateFiles(), 0u) << k.sql;
  }

  // A handler that stops at its first report leaves the rows made so far.
  s->OnAbortProgress = [](int32_t, bool& abort) { abort = true; };
  s->PrepareStatement("SELECT b FROM t ORDER BY b");
  TVARNEXCursor* partial = nullptr;
  // An aborted execution returns false but still hands out the cursor. The one row is 30, from the
  // first record of t and not the smallest value, so the stop came after one record.
  EXPECT_FALSE(s->ExecuteStatement(partial));
  ASSERT_NE(partial, nullptr);
  EXPECT_EQ(rows(*partial), (std::vector<std::vector<int32_t>>{{30}}));
  // Taken off again, or the executions below would be stopped too.
  s->OnAbortProgress = nullptr;

  // INTO replaces the named table with the result, which stays after the statement.
  Run("CREATE TABLE r (z INTEGER)");
  Append("r", {{9}});
  s->PrepareStatement("SELECT a * 3 AS d INTO r FROM t WHERE a < 3");
  TVARNEXCursor* into = nullptr;
  ASSERT_TRUE(s->ExecuteStatement(into));
  // Reset lets go of the result table, so the helpers below can open r like any other table. It
  // now has two rows and the column d, with nothing left of z and its row.
  s->Reset();
  EXPECT_EQ(Count("r"), 2);
  EXPECT_EQ(Read("r").fields.at(0).FieldName.Get(), "d");
  EXPECT_EQ(PrivateFiles(), 0u);
}

// Builds the INTO table straight from a parsed statement. The existing r has other columns and a
// row; after creation it is empty, and after Reset it remains with the single new column.
TEST_F(SqlTables, SelectIntoReplacesAnExistingTableAndKeepsIt) {
  Run("CREATE TABLE r (x INTEGER, y INTEGER)");
  Append("r", {{1, 2}});
  s->ParseStatement("SELECT a INTO r FROM t");
  TVARNEXQueryManager& q = *s->QueryManager();
  ASSERT_EQ(q.ResultTableName, "r");
  TVARNEXResultField& f = *q.ResultFields[0];
  f.ResultNum = 1;
  f.DataType = dtInteger;
  f.DataSize = 4;
  f.ResultName = "a";
  q.OpenResultCursor();
  q.CreateResultTable();
  EXPECT_EQ(q.ResultCursor->TotalRecordCount(), 0);
  s->Reset();
  EXPECT_EQ(PrivateFiles(), 0u);
  EXPECT_EQ(Names(Read("r")), "a:1 ");
}

// A table name with a folder works on that folder; "Memory\" on the in-memory database.
TEST_F(SqlTables, TableNamesWithAFolder) {
  ScratchDir other;
  // The quotes let the folder's path be part of the table name; the table's files then go there
  // and not into the database folder.
  const std::string name = "\"" + other.Root() + "/x\"";
  Run("CREATE TABLE " + name + " (a INTEGER)");
  EXPECT_TRUE(std::filesystem::exists(other.Path("x.dat")));
  EXPECT_FALSE(Exists("x.dat"));
  Run("CREATE INDEX ia ON " + name + " (a)");
  Run("DROP TABLE " + name);
  EXPECT_FALSE(std::filesystem::exists(other.Path("x.dat")));

  // The doubled backslash is one in the SQL text. The in-memory table answers IF NOT EXISTS and a
  // repeated CREATE like a table on disk but leaves no file.
  Run("CREATE TABLE Memory\\m (a INTEGER)");
  Run("CREATE TABLE IF NOT EXISTS Memory\\m (a INTEGER)");
  EXPECT_EQ(Fails("CREATE TABLE Memory\\m (a INTEGER)").code, VARNEX_TABLEEXISTS);
  EXPECT_FALSE(Exists("m.dat"));
  Run("DROP TABLE Memory\\m");
  Run("DROP TABLE IF EXISTS Memory\\m");
}

// Checks how result columns are named, from the source name, the alias, the kind of calculation
// and the names already given to the columns before it.
TEST_F(SqlTables, ResultNames) {
  s->ParseStatement("SELECT a FROM t");
  TVARNEXQueryManager& q = *s->QueryManager();
  // Names are limited to 60 characters. A longer alias is cut to 60, and when that is taken, to 58
  // so that _1 still fits.
  const std::string alias70(70, 'x');
  struct Case {
    std::vector<std::string> before;
    std::string source, alias;
    TVARNEXResultCalculation calc;
    std::string expected;
  } cases[] = {
      {{}, "a", "", rcNone, "a"},
      {{"a"}, "a", "", rcNone, "a_1"},
      {{"a", "A_1"}, "a", "", rcNone, "a_2"},
      {{}, "x", "RecordID", rcNone, "RecordID_1"},
      {{}, "", "", rcNone, "Expression"},
      {{"Expression"}, "", "", rcNone, "Expression_1"},
      {{}, "b", "", rcSum, "Sum Of b"},
      {{}, "", "", rcList, "List of Expr"},
      {{}, "b", "", rcList, "List Of b"},
      {{}, "*", "", rcCount, "Count Of *"},
      {{}, "b", "", rcAvg, "Average Of b"},
      {{}, "b", alias70, rcNone, std::string(60, 'x')},
      {{std::string(60, 'x')}, "b", alias70, rcNone, std::string(58, 'x') + "_1"},
  };
  // The fields before the new one get their names directly, and their count tells MakeResultName
  // how many to compare with. Case is ignored: a_1 clashes with A_1, so the third a becomes a_2.
  for (const Case& c : cases) {
    q.ResultFields.clear();
    for (const std::string& name : c.before) {
      q.ResultFields.push_back(std::make_unique<TVARNEXResultField>(&q));
      q.ResultFields.back()->ResultName = name;
    }
    EXPECT_EQ(q.MakeResultName(c.source, c.alias, c.calc, c.before.size()), c.expected) << c.source << "/" << c.alias;
  }
}

// Hooks the engine's SQL event and checks what it receives: the text with the password replaced,
// the statement's kind and the number of rows.
TEST_F(SqlTables, TheSqlTriggerSeesMaskedTextAndRowsAffected) {
  std::vector<std::pair<std::string, int32_t>> seen;
  engine.Events.OnSQLTrigger = [&](TVARNEXSessionManager*, TVARNEXDatabaseManager* d, int32_t rows, double, double,
                                   const std::string& sql, int kind) {
    EXPECT_EQ(d, db);
    seen.emplace_back(sql + " #" + std::to_string(kind), rows);
  };
  Run("CREATE TABLE e (a INTEGER ENCRYPTED WITH 'geheim')");
  // Rows appended through a cursor are not SQL and cause no event, so the two reports expected
  // below are the CREATE and the EMPTY.
  Append("e", {{1}, {2}, {3}});
  EXPECT_EQ(Run("EMPTY TABLE e"), 3);
  EXPECT_EQ(s->RowsAffected, 3);
  // Prepared to fail on the unknown column, this statement must not reach the trigger.
  EXPECT_NE(Fails("ALTER TABLE e DROP zz ENCRYPTED WITH 'neu'").message.find("zz"), std::string::npos);
  ASSERT_EQ(seen.size(), 2u) << "a failed statement is not reported";
  EXPECT_EQ(seen[0].first, "CREATE TABLE e (a INTEGER ENCRYPTED WITH '***') #5");
  EXPECT_EQ(seen[1], std::make_pair(std::string("EMPTY TABLE e #7"), int32_t(3)));
  // The handler refers to the local list seen, so it must not stay on the engine after the test
  // body ends.
  engine.Events.OnSQLTrigger = nullptr;
}

// Turns a text column into an integer where one of three values, x, is no number. The hook decides
// whether the ALTER stops or goes on without that value.
TEST_F(SqlTables, AlterAndIndexReportsReachTheStatementHooks) {
  Run("CREATE TABLE t (a VARCHAR(10), b INTEGER)");
  {
    TVARNEXCursor& c = Table("t");
    c.OpenCursor();
    std::vector<uint8_t> r(c.RecordSize());
    for (const char* v : {"12", "x", "7"}) {
      c.InitRecord(r.data());
      c.PutField(1, r.data(), v);
      c.AppendRecord(r.data());
    }
    c.CloseCursor();
  }
  int lost = 0;
  bool carryOn = false;
  s->OnDataLost = [&](uint8_t, const std::string&, bool& Continue, bool&) {
    // Reads carryOn by reference, so setting the variable further down changes the answer without
    // installing the hook again.
    ++lost;
    Continue = carryOn;
  };
  const auto before = Stamps();
  // The stop is the statement's result: the execution reports it did not complete.
  TVARNEXCursor* result = nullptr;
  s->PrepareStatement("ALTER TABLE t REDEFINE a INTEGER");
  // A stop by the hook is not an error: nothing is thrown, and the result is false. The column
  // type and the file times show that the table is as before.
  EXPECT_FALSE(s->ExecuteStatement(result));
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(Read("t").fields[0].DataType, dtString) << "a stopped ALTER leaves the table";
  EXPECT_EQ(Stamps(), before);

  carryOn = true;
  s->PrepareStatement("ALTER TABLE t REDEFINE a INTEGER");
  EXPECT_TRUE(s->ExecuteStatement(result));
  // One loss in each of the two runs, both for the value x; 12 and 7 convert.
  EXPECT_EQ(lost, 2);
  EXPECT_EQ(Read("t").fields[0].DataType, dtInteger);

  std::vector<uint16_t> percents;
  s->OnProgress = [&](uint16_t p) { percents.push_back(p); };
  Run("CREATE INDEX ia ON t (a)");
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
}

// Mutated table statements run against a real folder: each one works or fails with an
// engine error, never worse, and the tables it leaves still open.
TEST_F(SqlTables, MutatedTableStatementsFailCleanly) {
  // Words and signs are set apart by spaces, so splitting at spaces gives tokens that can be
  // swapped one by one.
  const std::vector<std::string> seeds = {
      "CREATE TABLE t ( a INTEGER , b VARCHAR(20) DEFAULT 'x' , c MEMO , PRIMARY KEY ( a ) )",
      "CREATE TABLE IF NOT EXISTS u ( a INTEGER UNIQUE , b BOOLEAN , m MEMO , TEXT INDEX ( m ) INDEX PAGE SIZE 1024 )",
      "ALTER TABLE t ADD d INTEGER AT 1 , REDEFINE b VARCHAR(30) , DROP c , DROP PRIMARY KEY , ADD PRIMARY KEY ( b )",
      "ALTER TABLE IF EXISTS u ADD IF NOT EXISTS e GUID , REDEFINE a a2 SMALLINT AT 3 BLOB BLOCK SIZE 2048",
      "CREATE UNIQUE NOCASE INDEX IF NOT EXISTS i ON t ( b DESC , RecordID , a )",
      "DROP INDEX IF EXISTS t . i",
      "DROP INDEX t . PRIMARY",
      "EMPTY TABLE IF EXISTS t",
      "OPTIMIZE TABLE u ON i NOBACKUP",
      "RENAME TABLE IF EXISTS u TO v",
      "RENAME TABLE v TO u",
      "DROP TABLE IF EXISTS t",
      "VERIFY TABLE IF EXISTS t",
      "REPAIR TABLE u FORCEINDEXREBUILD",
      "UPGRADE TABLE IF EXISTS u",
      "START TRANSACTION WITH t , u",
      "COMMIT WORK FLUSH",
      "ROLLBACK",
  };
  std::vector<std::string> words;
  for (const std::string& seed : seeds) {
    std::istringstream in(seed);
    for (std::string w; in >> w;) words.push_back(w);
  }
  // Adds values at the edges of number ranges, an empty literal and stray punctuation to the words
  // taken from the statements.
  words.insert(words.end(), {"0", "65535", "99999999", "-1", "''", "RecordHash", "AT", "(", ")", ","});
  // The unchanged statements run first and must at least parse. They may fail for the state of the
  // tables, but not as bad SQL.
  for (const std::string& seed : seeds) {
    SCOPED_TRACE(seed);
    try {
      Run(seed);
    } catch (const EVARNEXEngineError& e) {
      EXPECT_NE(e.ErrorCode, VARNEX_SQLPARSE) << e.what();
    }
  }
  // A fixed seed makes the 3000 rounds the same on every run, so a failing statement can be found
  // again.
  std::mt19937 random(20261219);
  auto pick = [&](size_t n) { return size_t(random() % n); };
  int failures = 0;
  int successes = 0;
  for (int round = 0; round < 3000; ++round) {
    // Keeps the tables there for most statements to work on.
    if (!Exists("t.dat")) Run(seeds[0]);
    // The table goes by u or v, as the RENAME statements move it back and forth, and it is made
    // again only when neither file is there.
    if (!Exists("u.dat") && !Exists("v.dat")) Run(seeds[1]);
    std::istringstream in(seeds[pick(seeds.size())]);
    std::vector<std::string> tokens;
    for (std::string w; in >> w;) tokens.push_back(w);
    // Zero, one or two changes per statement: a token replaced, removed or inserted. Some rounds
    // therefore run a statement as it is, against whatever state the earlier rounds left.
    for (int k = 0, n = int(pick(3)); k < n && !tokens.empty(); ++k) {
      const size_t at = pick(tokens.size());
      switch (pick(3)) {
        case 0: tokens[at] = words[pick(words.size())]; break;
        case 1: tokens.erase(tokens.begin() + long(at)); break;
        default: tokens.insert(tokens.begin() + long(at), words[pick(words.size())]);
      }
    }
    std::string sql;
    for (const std::string& w : tokens) sql += w + " ";
    // Only the two engine exception types are accepted. Anything else escapes and fails the test.
    try {
      Run(sql);
      ++successes;
    } catch (const EVARNEXEngineError&) {
      ++failures;
    } catch (const EVARNEXSupportError&) {
      ++failures;
    }
    // An open transaction lives on for some rounds and is ended here about one time in four. The
    // draw is made only while a transaction is open.
    if (db->InTransaction && pick(4) == 0) db->RollbackTransaction(false);
  }
  // Keeps the test meaningful: if nearly all statements failed, or nearly none, the mutations
  // would no longer reach both paths.
  EXPECT_GT(failures, 100);
  EXPECT_GT(successes, 400);
  if (db->InTransaction) db->RollbackTransaction(false);
  std::vector<std::string> tables;
  db->ListTableNames(tables, false);
  for (const std::string& name : tables) {
    SCOPED_TRACE(name);
    // Opening the table and reading all its definitions throws if the rounds left it broken; the
    // name in the trace tells which one.
    Read(name);
  }
}

// Works on parsed statements alone, with no database behind the manager, so the result numbers and
// the calculation type are filled in by hand.
TEST(SqlLookups, SourceTablesAndResultColumns) {
  TVARNEXStatementManager s("DB");
  s.ParseStatement("SELECT c.a, b AS x, a + 1 y, SUM(b) FROM t c, u");
  TVARNEXQueryManager& q = *s.QueryManager();
  ASSERT_EQ(q.ResultFields.size(), 4u);
  for (size_t i = 0; i < 4; ++i) q.ResultFields[i]->ResultNum = uint16_t(i + 1);
  q.ResultFields[3]->CalculationType = rcSum;
  EXPECT_EQ(q.FindSourceTableByAlias("C"), q.SourceTables[0].get());
  // An empty alias stands for the first table of the FROM list, names are compared without regard
  // to case, and an aliased table no longer answers to its own name.
  EXPECT_EQ(q.FindSourceTableByAlias(""), q.SourceTables[0].get());
  EXPECT_EQ(q.FindSourceTableByAlias("u"), q.SourceTables[1].get());
  EXPECT_EQ(q.FindSourceTableByAlias("t"), nullptr) << "t is known as c";

  struct Case {
    bool aggregates;
    const char* name;
    const char* alias;
    // Column b is found by its source name and by its alias x. The alias belongs to the result,
    // not to a table, so x qualified with c finds nothing.
    int expected;  // ResultNum, 0 for none
  } cases[] = {
      {false, "A", "", 1}, {false, "a", "c", 1}, {false, "a", "u", 0}, {false, "X", "", 2},
      {false, "x", "c", 0}, {false, "y", "", 3}, {false, "b", "", 2},  {true, "Sum Of b", "", 0},
  };
  for (const Case& c : cases) {
    uint16_t number = 0;
    TVARNEXResultField* f = q.FindResultField(c.aggregates, c.name, number, c.alias);
    EXPECT_EQ(f ? int(number) : 0, c.expected) << c.name << "/" << c.alias;
  }
  // Once named, the aggregate column is found only when the caller asks for aggregates.
  q.ResultFields[3]->ResultName = "total";
  uint16_t number = 0;
  EXPECT_EQ(q.FindResultField(false, "total", number, ""), nullptr);
  EXPECT_EQ(q.FindResultField(true, "total", number, ""), q.ResultFields[3].get());

  TVARNEXStatementManager other("DB");
  other.ParseStatement("SELECT a + 1, a + 2 FROM t");
  TVARNEXQueryManager& o = *other.QueryManager();
  // Expressions are matched by their tokens, even from another statement: a + 1 finds the third
  // column although that one has the alias y, while a + 2 finds nothing.
  EXPECT_EQ(q.FindResultFieldByExpression(o.ResultFields[0]->ExpressionTokens.get()), q.ResultFields[2].get());
  EXPECT_EQ(q.FindResultFieldByExpression(o.ResultFields[1]->ExpressionTokens.get()), nullptr);
}

// Shows what counts as the clause: case, comments and line breaks between the words do not matter
// and a doubled quote stays inside the literal. The same words in a string, a quoted name, a
// comment or a longer word are left alone. An unterminated literal is masked to the end of the
// text.
TEST(SqlSecrets, EncryptedWithLiteralsAreMasked) {
  struct Case {
    const char* text;
    const char* masked;
  } cases[] = {
      {"CREATE TABLE t (a INTEGER) ENCRYPTED WITH 'geheim'", "CREATE TABLE t (a INTEGER) ENCRYPTED WITH '***'"},
      {"select * from t encrypted  /* c */ with\n'it''s' top 1", "select * from t encrypted  /* c */ with\n'***' top 1"},
      {"SELECT 'ENCRYPTED WITH ''x''' FROM t", "SELECT 'ENCRYPTED WITH ''x''' FROM t"},
      {"SELECT \"ENCRYPTED\" FROM t WHERE a = 'WITH'", "SELECT \"ENCRYPTED\" FROM t WHERE a = 'WITH'"},
      {"ALTER TABLE t ENCRYPTED WITH 'a' -- ENCRYPTED WITH 'b'", "ALTER TABLE t ENCRYPTED WITH '***' -- ENCRYPTED WITH 'b'"},
      {"x ENCRYPTED WITH 'unterminated", "x ENCRYPTED WITH '***'"},
      {"NOTENCRYPTED WITH 'x'", "NOTENCRYPTED WITH 'x'"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskSQLSecrets(c.text), c.masked) << c.text;
}

TEST_F(SqlTables, StatementsNeedADatabaseAndAPreparation) {
  // Made with a name instead of an open database, so the refusal comes from PrepareStatement
  // itself, before any execution.
  TVARNEXStatementManager bare("X");
  for (const char* sql : {"COMMIT", "DROP TABLE t"}) {
    try {
      bare.PrepareStatement(sql);
      ADD_FAILURE() << sql;
    } catch (const EVARNEXEngineError& e) {
      EXPECT_EQ(e.ErrorCode, VARNEX_SQLEXEC);
    }
  }
  s->PrepareStatement("START TRANSACTION");
  // Parsing new text cancels the earlier preparation, so executing must neither run the old START
  // TRANSACTION nor the COMMIT.
  s->ParseStatement("COMMIT");
  EXPECT_EQ(CodeOf([&] { s->ExecuteStatement(); }), VARNEX_SQLEXEC) << "parsed is not prepared";
}

// The literal has to be gone from both texts of the exception, the stored message and what(),
// since callers may show either one.
TEST_F(SqlTables, ExecutionErrorsMaskSecrets) {
  try {
    s->ExecuteError("failed: ALTER TABLE t ENCRYPTED WITH 'geheim'");
    FAIL();
  } catch (const EVARNEXEngineError& e) {
    EXPECT_EQ(e.ErrorCode, VARNEX_SQLEXEC);
    EXPECT_EQ(e.ErrorMessage.find("geheim"), std::string::npos);
    EXPECT_EQ(std::string(e.what()).find("geheim"), std::string::npos);
  }
}

}  // namespace
}  // namespace varnex
