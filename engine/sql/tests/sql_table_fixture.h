// Fixture of the SQL execution tests: integer tables created through the cursor and the
// same rows as a script for sqlite3, and sqlite3's answers to queries over that script.
#pragma once

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/cursor/tests/cursor_test_util.h"
#include "engine/sql/tests/sql_harness.h"
#include "engine/sql/varnexsq_candidaterows.h"

namespace varnex::sqltest {

using testing::Field;
using testing::Index;

// A K value stored blank (NULL).
constexpr std::int32_t kNull = -1;

struct TableRows {
  std::string name;
  std::vector<std::array<std::int32_t, 3>> rows;  // K, X, Y; N counts from 1
  std::vector<std::uint16_t> indexed;              // field numbers (2 = K, 3 = X, 4 = Y, 5 = F)
};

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
    for (const auto& row : def.rows) {
      std::vector<std::uint8_t> r(c->RecordSize());
      c->InitRecord(r.data());
      ++n;
      const std::int16_t flag = row[1] % 2 == 0 ? 1 : 0;
      c->PutField(1, r.data(), &n);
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
    s = std::make_unique<TVARNEXStatementManager>("DB");
    s->ParseStatement(sql);
    return InspectCandidateRows(*s->QueryManager(), db);
  }
  // The error message of preparing the statement ("" when it prepares).
  std::string PrepareError(const std::string& sql) {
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
      std::ofstream f(path);
      f << ".nullvalue NULL\nPRAGMA case_sensitive_like=ON;\n" << script.str();
      for (const auto& q : queries) f << q << ";\nSELECT '----';\n";
    }
    std::FILE* p = ::popen(("timeout 60 sqlite3 :memory: < " + path).c_str(), "r");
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
    for (auto& rows : out) std::sort(rows.begin(), rows.end());
    return out;
  }

  static std::vector<std::string> Sorted(std::vector<std::string> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  std::ostringstream script;
  std::unique_ptr<TVARNEXStatementManager> s;
};

// Random picks and WHERE terms over one table's X and Y.
struct RandomTerms {
  explicit RandomTerms(std::uint32_t seed) : rng(seed) {}
  std::string Pick(std::initializer_list<const char*> items) {
    return std::string(*(items.begin() + rng() % items.size()));
  }
  std::string Term(const std::string& t) {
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
