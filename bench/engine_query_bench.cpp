// The engine's SELECTs next to SQLite's on an inventory: 200 PCs with 900 programs each
// (PROGRAMS, 180,000 rows, secondary indexes on PC_ID and NAME), the same rows on both sides.
// Each query class runs as "<class>/varnex" and "<class>/sqlite"; before it is timed both
// sides run it once and every row must be equal (in order where the query orders them,
// otherwise as sorted lists). The end of the output is a table of our time, SQLite's and the
// ratio per class.
//
// The engine runs through TVARNEXQuery (canned results unless the planner picks a live one),
// every row read through its fields; SQLite through prepared statements, every column read.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "engine/components/varnexdb_database.h"
#include "engine/components/varnexdb_engine.h"
#include "engine/components/varnexdb_query.h"
#include "engine/components/varnexdb_session.h"
#include "engine/storage/tests/storage_test_util.h"

namespace varnex {
namespace {

// Loads one inventory into the engine and into SQLite and times the same list of queries on both.
// The rows are computed from their number alone, so both sides hold identical data without sharing
// any. Ours and Lite each offer a Select that returns rows as joined strings; Difference runs both
// once per class and compares them, and BM_Query times a class only when they agree. Both
// databases live in one Loaded object, built when the first class is checked and released by main
// after the run.
constexpr int Pcs = 200;
constexpr int ProgramsPerPc = 900;
constexpr int Programs = Pcs * ProgramsPerPc;
constexpr int Names = 3000;

using Rows = std::vector<std::string>;  // each row its columns joined by "|"

struct Program {
  // ProgramAt fills the members by position, so their order must match its braces; it is not the
  // column order of PROGRAMS.
  std::int32_t id, pc, version, size;
  std::string name, vendor;
};

// Every fifth row takes one of 100 popular names, so the counts per name differ.
Program ProgramAt(std::int32_t i) {
  // In the first case i is a multiple of 5, so i % 100 gives the 20 values 0, 5 to 95: row 205
  // gets name 5, and each such name has 1,800 rows. The other rows never produce a multiple of 5:
  // row 206 gets 1442, and each of their 2,400 names has exactly 60 rows. GroupByHaving with its
  // COUNT(*) > 60 therefore keeps just the 20 frequent names.
  const std::int32_t name = i % 5 == 0 ? i % 100 : (i * 7) % Names;
  // Integer division puts rows 1 to 900 on PC 1 and row 901 on PC 2. Sizes are all different,
  // because 7919 and 180007 share no factor and there are fewer than 180007 rows, so ordering by
  // SIZE has no ties. The 64-bit product matters once i passes 271,181, where 32 bits would
  // overflow.
  return {i, (i - 1) / ProgramsPerPc + 1, (i * 13) % 97, static_cast<std::int32_t>((std::int64_t{i} * 7919) % 180007),
          "Program " + std::to_string(name), "Vendor " + std::to_string(name % 250)};
}
std::string HostOf(int pc) {
  char buf[16];
  // Padded to three digits, so that text order is number order and PC 77 becomes the 'pc-077' that
  // OnePcByHostJoin looks for.
  std::snprintf(buf, sizeof buf, "pc-%03d", pc);
  return buf;
}
// Picked by PC number % 5, so each system gets 40 of the 200 PCs: PC 5 has the first entry, PC 1
// the second.
const char* const Systems[] = {"Windows 10", "Windows 11", "Windows 7", "Server 2019", "Server 2022"};

// Both sides execute these texts as they stand, so they must keep to SQL that both understand.
const char* const Schema[] = {
    "CREATE TABLE PCS (ID INTEGER, HOST VARCHAR(20), OS VARCHAR(20), PRIMARY KEY (ID))",
    "CREATE TABLE PROGRAMS (ID INTEGER, PC_ID INTEGER, NAME VARCHAR(40), VENDOR VARCHAR(20), VERSION INTEGER, "
    "SIZE INTEGER, PRIMARY KEY (ID))",
    "CREATE INDEX PROGRAMS_PC ON PROGRAMS (PC_ID)",
    "CREATE INDEX PROGRAMS_NAME ON PROGRAMS (NAME)",
};

// ---- the engine

class Ours {
 public:
  Ours() {
    InitializeEngineComponents();
    session_ = std::make_unique<TVARNEXSession>();
    session_->SetSessionName("BenchQuery");
    database_ = std::make_unique<TVARNEXDatabase>(session_.get());
    database_->SetDatabaseName("BenchQueryDB");
    database_->SetDirectory(dir_.Root());
    database_->SetConnected(true);
    for (const char* sql : Schema) database_->Execute(sql);
    // One transaction around all 180,200 inserts, so there is a single commit instead of one per
    // row.
    database_->StartTransaction();
    auto pc = Prepared("INSERT INTO PCS VALUES (:ID, :HOST, :OS)");
    for (int k = 1; k <= Pcs; ++k) {
      pc->ParamByName("ID")->SetAsInteger(k);
      pc->ParamByName("HOST")->SetAsString(HostOf(k));
      pc->ParamByName("OS")->SetAsString(Systems[k % 5]);
      pc->ExecSQL();
    }
    auto pr = Prepared("INSERT INTO PROGRAMS VALUES (:ID, :PC, :NAME, :VENDOR, :VERSION, :SIZE)");
    for (int k = 1; k <= Programs; ++k) {
      const Program p = ProgramAt(k);
      pr->ParamByName("ID")->SetAsInteger(p.id);
      pr->ParamByName("PC")->SetAsInteger(p.pc);
      pr->ParamByName("NAME")->SetAsString(p.name);
      pr->ParamByName("VENDOR")->SetAsString(p.vendor);
      pr->ParamByName("VERSION")->SetAsInteger(p.version);
      pr->ParamByName("SIZE")->SetAsInteger(p.size);
      pr->ExecSQL();
    }
    database_->Commit(false);
  }
  ~Ours() {
    // The database was made on the session, so it goes first, and both go before the components
    // are finalized; as plain members they would be destroyed only after that call.
    database_.reset();
    session_.reset();
    FinalizeEngineComponents();
  }
  Rows Select(const std::string& SQL) {
    // Preparing, opening and turning each field into text are all part of the time measured for a
    // class, as they are in Lite::Select.
    auto q = Prepared(SQL);
    q->Open();
    Rows out;
    const int n = q->FieldCount();
    for (q->First(); !q->Eof(); q->Next()) {
      std::string row;
      for (int k = 0; k < n; ++k) row += (k ? "|" : "") + q->Fields()[k]->AsString();
      out.push_back(std::move(row));
    }
    return out;
  }

 private:
  std::unique_ptr<TVARNEXQuery> Prepared(const std::string& SQL) {
    auto q = std::make_unique<TVARNEXQuery>();
    // The query is tied to its session and database by name, so both names are set before Prepare.
    q->SetSessionName(session_->SessionName());
    q->SetDatabaseName(database_->DatabaseName());
    q->SQL().SetText(SQL);
    q->Prepare();
    return q;
  }
  testing::ScratchDir dir_;
  std::unique_ptr<TVARNEXSession> session_;
  std::unique_ptr<TVARNEXDatabase> database_;
};

// ---- SQLite

class Lite {
 public:
  Lite() {
    if (sqlite3_open(dir_.Path("bench.db").c_str(), &db_) != SQLITE_OK) throw std::runtime_error("sqlite: open");
    // SQLite then leaves its writes to the operating system without waiting for the disk.
    Exec("PRAGMA synchronous = OFF");
    for (const char* sql : Schema) Exec(sql);
    Exec("BEGIN");
    sqlite3_stmt* pc = Prepare("INSERT INTO PCS VALUES (?, ?, ?)");
    for (int k = 1; k <= Pcs; ++k) {
      sqlite3_bind_int(pc, 1, k);
      // HostOf returns a temporary that is gone after this statement, so SQLITE_TRANSIENT has
      // SQLite copy the text. The Systems literals last as long as the program and can be bound
      // without a copy.
      sqlite3_bind_text(pc, 2, HostOf(k).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(pc, 3, Systems[k % 5], -1, SQLITE_STATIC);
      Step(pc);
    }
    sqlite3_finalize(pc);
    sqlite3_stmt* pr = Prepare("INSERT INTO PROGRAMS VALUES (?, ?, ?, ?, ?, ?)");
    for (int k = 1; k <= Programs; ++k) {
      const Program p = ProgramAt(k);
      sqlite3_bind_int(pr, 1, p.id);
      sqlite3_bind_int(pr, 2, p.pc);
      sqlite3_bind_text(pr, 3, p.name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(pr, 4, p.vendor.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(pr, 5, p.version);
      sqlite3_bind_int(pr, 6, p.size);
      Step(pr);
    }
    sqlite3_finalize(pr);
    Exec("COMMIT");
    // Gathers the statistics on the indexes for SQLite's planner; it has to follow the load, when
    // the rows are there to be counted.
    Exec("ANALYZE");
  }
  ~Lite() { sqlite3_close(db_); }
  Rows Select(const std::string& SQL) {
    sqlite3_stmt* s = Prepare(SQL);
    Rows out;
    const int n = sqlite3_column_count(s);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      std::string row;
      for (int k = 0; k < n; ++k) {
        const unsigned char* text = sqlite3_column_text(s, k);
        // SQLite returns a null pointer for NULL, which becomes an empty string here, as
        // std::string cannot be built from null.
        row += (k ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "");
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(s);
    // The loop ends on an error as well as after the last row; only SQLITE_DONE means that the
    // rows are complete.
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
    return out;
  }

 private:
  void Exec(const std::string& SQL) {
    char* error = nullptr;
    if (sqlite3_exec(db_, SQL.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      // Copied before the free, because SQLite allocated the message and the exception still needs
      // its text.
      const std::string text = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error("sqlite: " + text + " in " + SQL);
    }
  }
  sqlite3_stmt* Prepare(const std::string& SQL) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, SQL.c_str(), -1, &s, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_) + " in " + SQL);
    return s;
  }
  void Step(sqlite3_stmt* S) {
    if (sqlite3_step(S) != SQLITE_DONE) throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
    // Makes the statement ready for the next row's values; binding to a statement that has not
    // been reset fails.
    sqlite3_reset(S);
  }
  testing::ScratchDir dir_;
  sqlite3* db_ = nullptr;
};

struct Loaded {
  Ours ours;
  Lite lite;
};
Loaded& TheLoaded() { return bench::TheLoaded<Loaded>(); }

// ---- the query classes

struct QueryClass {
  // Also the key under which Difference remembers its result, so each class needs a name of its
  // own.
  const char* name;
  const char* ours;
  const char* lite;   // nullptr: the same text
  bool ordered;       // compared row by row in order (else as sorted lists)
};

// Registered benchmarks keep pointers to these entries, so the array must last until the run is
// over. An ordered class needs an order without ambiguous ties, or two correct results could
// differ: here the sizes are distinct, ID comes last, or every column shown is sorted on.
const QueryClass Classes[] = {
    {"Top20BySize", "SELECT NAME, SIZE FROM PROGRAMS ORDER BY SIZE DESC TOP 20",
     "SELECT NAME, SIZE FROM PROGRAMS ORDER BY SIZE DESC LIMIT 20", true},
    {"DistinctVendorOrdered", "SELECT DISTINCT VENDOR FROM PROGRAMS ORDER BY VENDOR", nullptr, true},
    {"GroupBy3000", "SELECT NAME, COUNT(*) AS N FROM PROGRAMS GROUP BY NAME", nullptr, false},
    {"GroupByHaving", "SELECT NAME, COUNT(*) AS N FROM PROGRAMS GROUP BY NAME HAVING COUNT(*) > 60", nullptr, false},
    {"NotInSubSelect",
     "SELECT COUNT(*) FROM PROGRAMS WHERE NAME NOT IN (SELECT NAME FROM PROGRAMS WHERE PC_ID = 3)", nullptr, false},
    {"OnePcByKeyOrdered", "SELECT ID, NAME, VERSION FROM PROGRAMS WHERE PC_ID = 77 ORDER BY NAME, ID", nullptr, true},
    {"LikePrefixJoinOrdered",
     "SELECT PCS.HOST, PROGRAMS.NAME FROM PROGRAMS INNER JOIN PCS ON PCS.ID = PROGRAMS.PC_ID "
     "WHERE PROGRAMS.NAME LIKE 'Program 12%' ORDER BY PCS.HOST, PROGRAMS.NAME",
     nullptr, true},
    {"LikeInfixCount", "SELECT COUNT(*) FROM PROGRAMS WHERE NAME LIKE '%77%'", nullptr, false},
    {"GroupByJoinFewGroups",
     "SELECT PCS.OS, COUNT(*) AS N FROM PROGRAMS INNER JOIN PCS ON PCS.ID = PROGRAMS.PC_ID GROUP BY PCS.OS", nullptr,
     false},
    {"OnePcByHostJoin",
     "SELECT PROGRAMS.NAME FROM PCS INNER JOIN PROGRAMS ON PROGRAMS.PC_ID = PCS.ID WHERE PCS.HOST = 'pc-077'", nullptr,
     false},
    {"PlainTwoColumns", "SELECT NAME, SIZE FROM PROGRAMS", nullptr, false},
};

// "" when both sides give the same rows; checked once per class.
const std::string& Difference(const QueryClass& Q) {
  static std::map<std::string, std::string> checked;
  // Adds an empty text for a class not seen before; otherwise fresh is false and the earlier
  // result is returned. The reference handed out stays valid, since a std::map does not move its
  // entries when others are added.
  auto [at, fresh] = checked.try_emplace(Q.name);
  if (!fresh) return at->second;
  Loaded& all = TheLoaded();
  Rows ours, lite;
  try {
    ours = all.ours.Select(Q.ours);
  } catch (const std::exception& e) {
    // A query the engine throws on becomes the difference of its class, so the other classes still
    // run.
    return at->second = std::string("the engine refuses it: ") + e.what();
  }
  lite = all.lite.Select(Q.lite ? Q.lite : Q.ours);
  if (!Q.ordered) {
    std::sort(ours.begin(), ours.end());
    std::sort(lite.begin(), lite.end());
  }
  // Two empty results would compare equal and prove nothing, so no rows counts as a difference.
  if (ours.empty()) return at->second = "no rows";
  if (ours != lite) {
    // Stops at the first unequal row or at the end of the shorter list. With 3 rows against 5 and
    // the first 3 equal, k is 3 and the message shows "end" for ours and the fourth row for
    // SQLite.
    std::size_t k = 0;
    while (k < ours.size() && k < lite.size() && ours[k] == lite[k]) ++k;
    at->second = "rows differ at " + std::to_string(k) + ": ours " + std::to_string(ours.size()) + " rows (" +
                 (k < ours.size() ? ours[k] : "end") + "), SQLite " + std::to_string(lite.size()) + " rows (" +
                 (k < lite.size() ? lite[k] : "end") + ")";
  }
  return at->second;
}

void BM_Query(benchmark::State& state, const QueryClass* Q, bool OursSide) {
  // Outside the timed loop, so loading the data and the comparison do not count; the second side
  // of a class finds the result ready.
  const std::string& difference = Difference(*Q);
  if (!difference.empty()) {
    state.SkipWithError(difference.c_str());
    return;
  }
  Loaded& all = TheLoaded();
  std::size_t rows = 0;
  for (auto _ : state) {
    const Rows r = OursSide ? all.ours.Select(Q->ours) : all.lite.Select(Q->lite ? Q->lite : Q->ours);
    rows = r.size();
  }
  state.counters["rows"] = static_cast<double>(rows);
}

}  // namespace
}  // namespace varnex

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has taken out the flags it knows, so anything left is a mistake; this ends the
  // program before any data is loaded.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // By reference, because &q has to point into Classes; the address of a copy would be dangling by
  // the time the benchmarks run.
  for (const varnex::QueryClass& q : varnex::Classes) {
    // Side by side: each class on our side, then on SQLite's.
    benchmark::RegisterBenchmark((std::string(q.name) + "/varnex").c_str(), varnex::BM_Query, &q, true)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5);
    benchmark::RegisterBenchmark((std::string(q.name) + "/sqlite").c_str(), varnex::BM_Query, &q, false)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5);
  }
  std::printf("PCS %d rows, PROGRAMS %d rows (%d names); no fsync on either side\n", varnex::Pcs, varnex::Programs,
              varnex::Names);
  varnex::bench::RatioReporter reporter("Query classes, PROGRAMS " + std::to_string(varnex::Programs) + " rows");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Emptied while main is still running, so the databases do not wait for the destruction of
  // static objects at exit.
  varnex::bench::LoadedSlot<varnex::Loaded>().reset();
  benchmark::Shutdown();
  return 0;
}
