// Fixture of the SQL execution tests: integer tables created through the cursor and the
// same rows as a script for sqlite3, sqlite3's answers to queries over that script, and a
// statement's result rows as text.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/cursor/tests/cursor_test_util.h"
#include "engine/sql/tests/sql_harness.h"
#include "engine/sql/varnexsq_candidaterows.h"
#include "engine/support/varnexlb_numeric.h"
#include "engine/support/varnexlb_sqltext.h"

namespace varnex::sqltest {

using testing::Field;
using testing::Index;

// A K value stored blank (NULL).
constexpr std::int32_t kNull = -1;

// One test table as literal data. Each number in indexed becomes its own single-column index, so
// {2, 4} gives an index I2 on K and an index I4 on Y.
struct TableRows {
  std::string name;
  std::vector<std::array<std::int32_t, 3>> rows;  // K, X, Y; N counts from 1
  std::vector<std::uint16_t> indexed;              // field numbers (2 = K, 3 = X, 4 = Y, 5 = F)
};

// Every MakeTable call writes its rows twice: through a cursor into the engine's table and as SQL
// text appended to script. Sqlite replays the whole script so far, so tables have to be made
// before queries are compared. Result and Cell render the engine's rows as text that can be set
// beside sqlite3's output.
class SqlTableFixture : public testing::CursorFixture {
 protected:
  // N integer, K integer, X integer, Y integer, F boolean (= X is even); no NULLs.
  void MakeTable(const TableRows& def) {
    std::vector<TVARNEXIndexDefinition> indexes;
    for (std::uint16_t f : def.indexed) indexes.push_back(Index("I" + std::to_string(f), {f}));
    TVARNEXCursor* c = Create(def.name,
                              {Field(1, "N", dtInteger), Field(2, "K", dtInteger), Field(3, "X", dtInteger),
                               Field(4, "Y", dtInteger), Field(5, "F", dtBoolean)},
                              indexes);
    script << "CREATE TABLE " << def.name << "(n INTEGER, k INTEGER, x INTEGER, y INTEGER, f INTEGER);\n";
    std::int32_t n = 0;
    // N comes from the position in def.rows, so the first row is 1. Each row gets a new buffer, so
    // nothing carries over from the row before.
    for (const auto& row : def.rows) {
      std::vector<std::uint8_t> r(c->RecordSize());
      c->InitRecord(r.data());
      ++n;
      // F is kept as a 16-bit 0 or 1, the width Cell reads back for dtBoolean. X = 4 gives 1 and X
      // = 3 gives 0, and sqlite3 gets the same number in an INTEGER column.
      const std::int16_t flag = row[1] % 2 == 0 ? 1 : 0;
      c->PutField(1, r.data(), &n);
      // A null pointer in place of the value stores K blank; the script writes NULL for the same
      // row.
      c->PutField(2, r.data(), row[0] == kNull ? nullptr : &row[0]);
      c->PutField(3, r.data(), &row[1]);
      c->PutField(4, r.data(), &row[2]);
      c->PutField(5, r.data(), &flag);
      c->AppendRecord(r.data());
      script << "INSERT INTO " << def.name << " VALUES(" << n << ","
             << (row[0] == kNull ? std::string("NULL") : std::to_string(row[0])) << "," << row[1] << "," << row[2]
             << "," << flag << ");\n";
    }
    delete c;
  }

  // K falls in 0 to keys - 1 and X and Y in 0 to 4, so keys must be above zero and kNull never
  // comes up here. The braces evaluate left to right, so a seed gives the same rows on every run.
  static std::vector<std::array<std::int32_t, 3>> Rows(int count, int keys, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::array<std::int32_t, 3>> out;
    for (int k = 0; k < count; ++k)
      out.push_back({static_cast<std::int32_t>(rng() % keys), static_cast<std::int32_t>(rng() % 5),
                     static_cast<std::int32_t>(rng() % 5)});
    return out;
  }

  // The statement's candidate rows and placements; the statement manager lives on in s.
  TVARNEXCandidateRows Inspect(const std::string& sql) {
    // Parsing is enough here: nothing is prepared or executed before the candidate rows are worked
    // out.
    s = std::make_unique<TVARNEXStatementManager>("DB");
    s->ParseStatement(sql);
    return InspectCandidateRows(*s->QueryManager(), db);
  }
  // The error message of preparing the statement ("" when it prepares).
  std::string PrepareError(const std::string& sql) {
    // Goes through Inspect, so the errors seen are those of parsing and of the candidate row
    // inspection. Other exception types pass through to the test.
    try {
      Inspect(sql);
    } catch (const EVARNEXSupportError& e) {
      return e.Details().Message;
    }
    return {};
  }

  // Each query's rows (sorted) from sqlite3 over the same tables.
  std::vector<std::vector<std::string>> Sqlite(const std::vector<std::string>& queries) {
    const std::string path = dir.Root() + "/compare.sql";
    {
      // The inner block closes the stream, so the whole script is on disk before sqlite3 reads it.
      std::ofstream f(path);
      // Blank values print as NULL, the text Cell uses for them, and LIKE is made to respect case.
      f << ".nullvalue NULL\nPRAGMA case_sensitive_like=ON;\n" << script.str();
      for (const auto& q : queries) f << q << ";\nSELECT '----';\n";
    }
    std::FILE* p = ::popen(("timeout 60 sqlite3 :memory: < " + path).c_str(), "r");
    // Starts with one list for the first query; each ---- line opens the next. Two queries print
    // two separators and leave three lists, and the empty last one is dropped after the loop.
    std::vector<std::vector<std::string>> out(1);
    char buf[256];
    while (p && std::fgets(buf, sizeof buf, p)) {
      std::string line(buf);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      if (line == "----") out.emplace_back();
      else out.back().push_back(line);
    }
    if (p) ::pclose(p);
    out.pop_back();
    // Rows are compared as a set of lines, so the engine's side has to go through Sorted as well.
    for (auto& rows : out) std::sort(rows.begin(), rows.end());
    return out;
  }

  static std::vector<std::string> Sorted(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  static std::string Cell(TVARNEXCursor& c, const TVARNEXFieldDefinition& d, std::uint8_t* record) {
    // The buffer is zeroed and two bytes longer than the field, which leaves a terminator behind a
    // string that fills its field.
    std::vector<std::uint8_t> v(d.DataSize + 2u, 0);
    bool blank = false;
    if (d.DataType == dtBlob) {
      // A blob is opened, read in one piece and freed again. Size 0 becomes NULL, so an empty blob
      // and a blank one look alike in the text.
      const std::uint32_t size = c.OpenBlob(d.FieldNum, record, 0, true);
      std::string text(size, '\0');
      if (size) c.GetBlob(d.FieldNum, record, 0, text.data(), size, true);
      c.FreeBlob(d.FieldNum, record, true);
      return size ? text : "NULL";
    }
    c.GetPhysicalField(d.FieldNum, record, v.data(), blank);
    if (blank) return "NULL";
    char buf[64];
    switch (d.DataType) {
      case dtSmallInt: return std::to_string(*reinterpret_cast<std::int16_t*>(v.data()));
      case dtWord: return std::to_string(*reinterpret_cast<std::uint16_t*>(v.data()));
      case dtInteger: return std::to_string(*reinterpret_cast<std::int32_t*>(v.data()));
      case dtLargeInt: return std::to_string(*reinterpret_cast<std::int64_t*>(v.data()));
      case dtFloat:
        // Fifteen significant digits hide binary rounding: 0.1 prints as 0.1, not
        // 0.10000000000000001.
        std::snprintf(buf, sizeof buf, "%.15g", *reinterpret_cast<double*>(v.data()));
        return buf;
      case dtBoolean: return *reinterpret_cast<std::int16_t*>(v.data()) ? "1" : "0";
      case dtBCD: {
        TVARNEXBCD bcd;
        std::memcpy(&bcd, v.data(), sizeof bcd);
        return CurrencyToSQLString(BcdToCurrencyValue(bcd));
      }
      case dtString: return reinterpret_cast<const char*>(v.data());
      default: return "?";
    }
  }

  // The visible columns of the result rows in their order, "a|b".
  std::vector<std::string> Result(const std::string& sql, std::int32_t maxRows = -1) {
    // The cursor belongs to this local manager and is not deleted here, so the rows must be turned
    // into text before the function returns.
    TVARNEXStatementManager m(db);
    m.MaxNumOfRows = maxRows;
    m.PrepareStatement(sql);
    TVARNEXCursor* c = nullptr;
    m.ExecuteStatement(c);
    std::vector<std::string> out;
    if (!c) return out;
    std::vector<std::uint8_t> record(c->RecordSize());
    c->SetToBegin();
    while (c->GetNextRecord(record.data()) == ReadOK) {
      std::string line;
      bool firstCell = true;
      // Positions count from 1. Hidden columns, such as the helper count an AVG keeps, are skipped
      // and take no separator either.
      for (std::uint16_t k = 1; k <= c->PhysicalFieldCount(); ++k) {
        const TVARNEXFieldDefinition* d = c->GetPhysicalFieldDefinitionByPos(k);
        if (d->Hidden) continue;
        line += (firstCell ? "" : "|") + Cell(*c, *d, record.data());
        firstCell = false;
      }
      out.push_back(line);
    }
    return out;
  }

  std::ostringstream script;
  std::unique_ptr<TVARNEXStatementManager> s;
};

// Random picks and WHERE terms over one table's X and Y.
struct RandomTerms {
  // Pick and Term draw from the same generator, so the seed and the order of calls together decide
  // every text.
  explicit RandomTerms(std::uint32_t seed) : rng(seed) {}
  std::string Pick(std::initializer_list<const char*> items) {
    return std::string(*(items.begin() + rng() % items.size()));
  }
  std::string Term(const std::string& t) {
    // The value is drawn before the form of the term. It covers 0 to 4 like X and Y in Rows; a 0
    // can produce BETWEEN 1 AND 0, which matches no row.
    const std::string v = std::to_string(rng() % 5);
    switch (rng() % 5) {
      case 0: return t + ".X = " + v;
      case 1: return t + ".Y < " + v;
      case 2: return t + ".X BETWEEN 1 AND " + v;
      case 3: return t + ".Y IN (0, " + v + ")";
      default: return "(" + t + ".X = " + v + " OR " + t + ".Y > 2)";
    }
  }
  std::mt19937 rng;
};

}  // namespace varnex::sqltest
