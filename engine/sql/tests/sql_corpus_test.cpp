// The SQL the programs run: the 24 schema upgrade scripts, the SNMP table script and the
// client's queries. Every statement parses with its kind; scripts split at ";".
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/sql/tests/sql_corpus.h"
#include "engine/sql/tests/sql_harness.h"

namespace varnex::sqltest {
namespace {

// Parses every statement of a script; returns the kind of each (-1 and the message on
// the first error).
std::vector<int> RunScript(const std::string& script, std::string& error) {
  TVARNEXStatementManager s("DB");
  std::vector<int> kinds;
  std::string text = script;
  // Each pass parses one statement and feeds what follows it back in. The cap ends the loop even
  // if the remaining text never shrinks, so a parser fault shows up as a wrong list of kinds
  // instead of a hang.
  for (int guard = 0; guard < 1000; ++guard) {
    const Outcome o = Parse(s, text);
    // Only blanks and comments left: the script is done.
    if (o.kind < 0 && o.message.rfind("Missing SELECT, INSERT", 0) == 0) break;
    // Tested after the end-of-script case, because that also comes back with a negative kind. The
    // -1 goes behind the kinds already read: a failure in the third statement gives two kinds and
    // then -1.
    if (o.kind < 0) {
      error = o.message;
      kinds.push_back(-1);
      break;
    }
    kinds.push_back(o.kind);
    // "SELECT a FROM t; DELETE FROM u" leaves "DELETE FROM u" here after the first pass and
    // nothing after the second.
    const std::string rest = s.Rest();
    if (rest.empty()) break;
    text = rest;
  }
  return kinds;
}

TEST(SqlCorpus, UpgradeScriptsParse) {
  const std::vector<Script> scripts = UpgradeScripts();
  // A short or empty list would let the loop below pass with scripts unchecked.
  ASSERT_EQ(scripts.size(), 24u);
  for (const Script& s : scripts) {
    SCOPED_TRACE(s.text);
    std::string error;
    // The script runs while the comparison is evaluated, so error is already filled when it is
    // streamed.
    EXPECT_EQ(RunScript(s.text, error), s.kinds) << error;
  }
}

TEST(SqlCorpus, SnmpTablesParse) {
  const std::string script = SnmpScript();
  std::string error;
  // The parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(RunScript(script, error), (std::vector<int>{5, 5, 16, 16, 16})) << error;
}

TEST(SqlCorpus, ClientQueriesParse) {
  // Named parameters reach the engine as "?".
  const std::vector<std::pair<const char*, int>> queries = {
      {"SELECT MAX(DBVERSION.TRIVOKDBVER) AS FIELD_1 FROM DBVERSION", 1},
      {"SELECT DISTINCT COUNT(TRECHTE.RECHTEVERWALTEN) AS RECHTECOUNT FROM TRECHTE WHERE "
       "TRECHTE.RECHTEVERWALTEN = True", 1},
      {"SELECT TPC_ID.PC_ID, TPC_ID.PCNAME, TPC_OS.OSNAME FROM TPC_ID LEFT OUTER JOIN TPC_OS ON "
       "TPC_ID.PC_ID = TPC_OS.PC_ID WHERE TPC_ID.ACTIVE = True ORDER BY 2, 1", 1},
      {"SELECT * FROM TPROGRAMS WHERE PRODUKT LIKE 'Micro%' AND SWVERSION IS NULL ORDER BY 1", 1},
      {"SELECT PC_ID FROM TPC_ID WHERE PC_ID IN (1, 2, 3) OR PCNAME IN ('A', 'B')", 1},
      {"SELECT * FROM TINVENTAR WHERE TEXTSEARCH('drucker' IN BEZEICHNUNG)", 1},
      {"SELECT NAME, COUNT(*) AS ANZAHL FROM TPC_PROGRAMS GROUP BY NAME ORDER BY 2 DESC", 1},
      {"SELECT PCNAME || ' (' || CAST(PC_ID AS CHAR(10)) || ')' AS TEXT1, VORNAME + ' ' + NACHNAME FROM TPC_ID", 1},
      {"SELECT * FROM TPROGRAMS WHERE PROGRAM_ID NOT IN (SELECT PROGRAM_ID FROM TPC_PROGRAMS)", 1},
      {"UPDATE TPC_ID SET ACTIVE = False, LASTSCAN = ? WHERE PC_ID = ?", 3},
      {"DELETE FROM TPC_ID WHERE PC_ID = ?; DELETE FROM TPC_BIOS WHERE PC_ID = ?", 4},
      {"INSERT INTO \"DBVERSION\" VALUES (3101);", 2},
      {"DELETE FROM \"DBVERSION\";", 4},
  };
  for (const auto& [sql, kind] : queries) {
    SCOPED_TRACE(sql);
    // One kind comes back per text, so the entry with two DELETEs is compared with a single 4.
    const Outcome o = Parse(sql);
    EXPECT_EQ(o.kind, kind) << o.message << " at " << o.line << ":" << o.column;
  }
}

TEST(SqlCorpus, TwoStatementsSplitAtSemicolon) {
  TVARNEXStatementManager s("DB");
  ASSERT_EQ(s.ParseStatement("SELECT a FROM t; DELETE FROM u"), 1);
  // The semicolon stays with the statement it ends; the blank after it belongs to neither part.
  EXPECT_EQ(s.QueryManager()->StatementText, "SELECT a FROM t;");
  EXPECT_EQ(s.Rest(), "DELETE FROM u");
  // The same manager parses the remainder, replacing both its statement text and its rest.
  ASSERT_EQ(s.ParseStatement(s.Rest()), 4);
  EXPECT_EQ(s.QueryManager()->StatementText, "DELETE FROM u");
  EXPECT_EQ(s.Rest(), "");
}

}  // namespace
}  // namespace varnex::sqltest
