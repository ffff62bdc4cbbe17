// The engine next to SQLite on one inventory-like workload: the same generated rows go into
// both (PCs, and software rows with two secondary indexes), and each workload runs once per
// side as "<workload>/varnex" and "<workload>/sqlite". Before a workload is timed, both
// sides run it once and their counts and sums must agree. At the end a table prints our
// time, SQLite's and the ratio ours/SQLite.
//
// The engine runs through the components the programs use (TVARNEXQuery with prepared
// ":name" parameters, TVARNEXTable::FindKey); SQLite through prepared statements.
// Durability, the same on both sides: no fsync (default), or TRIVOK_BENCH_FSYNC=1 for an
// fsync at every commit on both.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/components/varnexdb_database.h"
#include "engine/components/varnexdb_engine.h"
#include "engine/components/varnexdb_query.h"
#include "engine/components/varnexdb_session.h"
#include "engine/components/varnexdb_table.h"
#include "bench/side_by_side.h"
#include "engine/storage/tests/storage_test_util.h"

namespace varnex {
namespace {

using namespace platform::db;

constexpr int PcRows = 1000;
constexpr int SwRows = 100000;
constexpr int BulkRows = 100000;
constexpr int PerRowCommits = 5000;
// 1000 rows: the width of a range scan and also the items counted for each.
constexpr int RangeRows = SwRows / 100;
// Look-ups compared before timing.
constexpr int LookupSample = 50;

// Unset, empty or starting with 0 means off; anything else, such as 1, means on. Both sides ask
// this function, which keeps their durability equal.
bool Fsync() {
  const char* v = std::getenv("TRIVOK_BENCH_FSYNC");
  return v && *v && *v != '0';
}

// ---- the data

struct SwRow {
  std::int32_t id, pc, ver, size, g100, g50k;
  std::string name;
};

// The rows are generated once in memory and both sides are loaded from them. The fixed seed makes
// the random values repeatable from run to run; adding or moving a call of rnd() changes all
// values drawn after it.
struct Data {
  std::vector<std::string> hosts;
  std::vector<std::int32_t> rams;
  std::vector<SwRow> sw;
  Data() {
    std::mt19937 rnd(35117);
    const char* products[] = {"office", "zip", "browser", "viewer", "driver", "runtime", "editor", "player"};
    for (int i = 1; i <= PcRows; ++i) {
      // Scatters the names: 1 gives host-7919, and 13 gives 102947 % 100003, host-2944. The two
      // factors have no common divisor, so the 1000 names are all different.
      hosts.push_back("host-" + std::to_string(i * 7919 % 100003));
      // One of 4, 8, 16, 32 and 64.
      rams.push_back(static_cast<std::int32_t>(4 << (rnd() % 5)));
    }
    for (int i = 1; i <= SwRows; ++i) {
      SwRow r;
      r.id = i;
      // Between 1 and 1000, the IDs of the PC table, so each software row finds its partner in the
      // join.
      r.pc = static_cast<std::int32_t>(rnd() % PcRows) + 1;
      r.ver = static_cast<std::int32_t>(rnd() % 40);
      r.size = static_cast<std::int32_t>(rnd() % 100000);
      // G100 makes 100 groups of 1000 rows, and G50K makes 50,000 groups of two: rows 1 and 50001
      // share the value 1.
      r.g100 = i % 100;
      r.g50k = i % 50000;
      // At most 8 * 500 = 4000 different names, so the index on NAME holds many duplicates. The
      // longest have 11 characters and fit the VARCHAR(20).
      r.name = std::string(products[rnd() % 8]) + "-" + std::to_string(rnd() % 500);
      sw.push_back(std::move(r));
    }
  }
};

const Data& TheData() {
  static const Data d;
  return d;
}

// Rows and an integer sum over one column of a result: what both sides must agree on.
struct Checksum {
  // The count shows missing or extra rows, the sum wrong values. Neither depends on the order of
  // the rows, so the queries need no ORDER BY to be compared.
  std::int64_t rows = 0, sum = 0;
  bool operator==(const Checksum&) const = default;
  std::string Text() const { return std::to_string(rows) + " rows, sum " + std::to_string(sum); }
};

// One definition for both sides. The order of the columns is a contract: the VALUES list of
// SwInsert and the bind numbers 1 to 7 in Lite::InsertSw follow it.
std::string SwColumns(const std::string& name) {
  return "CREATE TABLE " + name +
         " (ID INTEGER, PC INTEGER, NAME VARCHAR(20), VER INTEGER, SIZE INTEGER, G100 INTEGER, G50K INTEGER, "
         "PRIMARY KEY (ID))";
}
std::vector<std::string> SwIndexes(const std::string& name) {
  // The table's name is part of the index names because SQLite wants index names unique in the
  // whole database, and the insert workloads create tables next to SW.
  return {"CREATE INDEX " + name + "_PC ON " + name + " (PC)", "CREATE INDEX " + name + "_NAME ON " + name + " (NAME)"};
}
const char* SwInsert = "INSERT INTO %s VALUES (:ID, :PC, :NAME, :VER, :SIZE, :G100, :G50K)";

std::string Format(const char* pattern, const std::string& table) {
  std::string out = pattern;
  // The pattern must contain %s: without it find returns npos and replace throws
  // std::out_of_range.
  out.replace(out.find("%s"), 2, table);
  return out;
}

// ---- the engine

class Ours {
 public:
  // From the outside in: the components, then a named session, then a database in it, connected
  // once its name and folder are set. The names are what queries and tables use to find the two.
  Ours() {
    InitializeEngineComponents();
    session_ = std::make_unique<TVARNEXSession>();
    session_->SetSessionName("BenchSqlite");
    database_ = std::make_unique<TVARNEXDatabase>(session_.get());
    database_->SetDatabaseName("BenchSqliteDB");
    database_->SetDirectory(dir_.Root());
    database_->SetConnected(true);
  }
  ~Ours() {
    // The reverse of the constructor: the database goes before the session it was built on, and
    // the components are finalized when both are gone. The scratch folder, the first member, is
    // removed last.
    database_.reset();
    session_.reset();
    FinalizeEngineComponents();
  }
  void Exec(const std::string& SQL) { database_->Execute(SQL); }
  // Returns a query that is prepared but not run; the caller owns it and must release it before
  // this object goes. RequestLive is set ahead of Prepare.
  std::unique_ptr<TVARNEXQuery> Prepared(const std::string& SQL, bool Live = false) {
    auto q = std::make_unique<TVARNEXQuery>();
    q->SetSessionName(session_->SessionName());
    q->SetDatabaseName(database_->DatabaseName());
    q->RequestLive = Live;
    q->SQL().SetText(SQL);
    q->Prepare();
    return q;
  }
  void Begin() { database_->StartTransaction(); }
  // The argument decides whether the commit is flushed to disk, matching the synchronous setting
  // in Lite.
  void Commit() { database_->Commit(Fsync()); }
  // The rows of the open query and the sum of field SumField.
  static Checksum Read(TVARNEXQuery& Q, const std::string& SumField) {
    Checksum c;
    // First makes the count start at the top wherever the query stands. Finding the field by name
    // in each row is part of the time measured on this side.
    for (Q.First(); !Q.Eof(); Q.Next()) {
      ++c.rows;
      c.sum += Q.FieldByName(SumField)->AsInteger();
    }
    return c;
  }
  // Prepares, opens and frees a query in each call, so a whole-query workload pays for the
  // preparation each time, as the SQLite side does with its temporary Stmt.
  Checksum Select(const std::string& SQL, const std::string& SumField) {
    auto q = Prepared(SQL);
    q->Open();
    return Read(*q, SumField);
  }
  void CreateSw(const std::string& Name) {
    Exec(SwColumns(Name));
    for (const std::string& s : SwIndexes(Name)) Exec(s);
  }
  void InsertSw(TVARNEXQuery& Q, const SwRow& R) {
    // Set by name, so their order here is free. The statement stays prepared, and each ExecSQL
    // runs it with the values set last.
    Q.ParamByName("ID")->SetAsInteger(R.id);
    Q.ParamByName("PC")->SetAsInteger(R.pc);
    Q.ParamByName("NAME")->SetAsString(R.name);
    Q.ParamByName("VER")->SetAsInteger(R.ver);
    Q.ParamByName("SIZE")->SetAsInteger(R.size);
    Q.ParamByName("G100")->SetAsInteger(R.g100);
    Q.ParamByName("G50K")->SetAsInteger(R.g50k);
    Q.ExecSQL();
  }
  // The table comes back closed; the caller opens it.
  std::unique_ptr<TVARNEXTable> Table(const std::string& Name) {
    auto t = std::make_unique<TVARNEXTable>();
    t->SetSessionName(session_->SessionName());
    t->SetDatabaseName(database_->DatabaseName());
    t->SetTableName(Name);
    return t;
  }

 private:
  testing::ScratchDir dir_;
  std::unique_ptr<TVARNEXSession> session_;
  std::unique_ptr<TVARNEXDatabase> database_;
};

// ---- SQLite

class Stmt {
 public:
  Stmt(sqlite3* Db, const std::string& SQL) : db_(Db) {
    // On an error SQLite leaves the statement null, so nothing is left over when the constructor
    // throws and the destructor does not run.
    if (sqlite3_prepare_v2(Db, SQL.c_str(), -1, &s_, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(Db) + " in " + SQL);
  }
  ~Stmt() { sqlite3_finalize(s_); }
  // A copy would finalize the same statement a second time.
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  // Parameters count from 1, while the result columns in Run count from 0. Returning the object
  // lets the binds be chained.
  Stmt& Bind(int I, std::int64_t V) {
    sqlite3_bind_int64(s_, I, V);
    return *this;
  }
  Stmt& Bind(int I, const std::string& V) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the string may be gone by the time the
    // statement runs.
    sqlite3_bind_text(s_, I, V.c_str(), static_cast<int>(V.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // Runs to the end; the rows and the sum of column SumColumn.
  Checksum Run(int SumColumn = 0) {
    // An INSERT ends at the first step with no row and gives an empty checksum, so the same method
    // serves for reading and writing.
    Checksum c;
    int rc;
    while ((rc = sqlite3_step(s_)) == SQLITE_ROW) {
      ++c.rows;
      c.sum += sqlite3_column_int64(s_, SumColumn);
    }
    // Reset comes before the check, so the statement can be bound and run again and holds no read
    // lock, whatever the outcome. The bound values survive a reset.
    sqlite3_reset(s_);
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
    return c;
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
};

class Lite {
 public:
  Lite() {
    if (sqlite3_open(dir_.Path("bench.db").c_str(), &db_) != SQLITE_OK) throw std::runtime_error("sqlite: open");
    // FULL syncs at each commit, OFF leaves the writing to the operating system; this is the
    // counterpart of the flag in Ours::Commit.
    Exec(Fsync() ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = OFF");
  }
  // sqlite3_close refuses while statements are still open, so each Stmt has to be destroyed before
  // its Lite.
  ~Lite() { sqlite3_close(db_); }
  void Exec(const std::string& SQL) {
    char* error = nullptr;
    if (sqlite3_exec(db_, SQL.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      // SQLite allocated the message; it is copied before sqlite3_free gives it back.
      std::string text = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error("sqlite: " + text + " in " + SQL);
    }
  }
  sqlite3* Db() const { return db_; }
  void CreateSw(const std::string& Name) {
    Exec(SwColumns(Name));
    for (const std::string& s : SwIndexes(Name)) Exec(s);
  }
  static void InsertSw(Stmt& S, const SwRow& R) {
    S.Bind(1, R.id).Bind(2, R.pc).Bind(3, R.name).Bind(4, R.ver).Bind(5, R.size).Bind(6, R.g100).Bind(7, R.g50k);
    S.Run();
  }

 private:
  testing::ScratchDir dir_;
  sqlite3* db_ = nullptr;
};

// ---- both sides loaded with PC (1,000 rows) and SW (100,000 rows)

struct Loaded {
  Ours ours;
  Lite lite;
  // Fills both sides with the same rows, each in one transaction and with the secondary indexes
  // already in place. The prepared statements are locals, so they are released at the end of the
  // constructor, well before the databases close.
  Loaded() {
    const Data& d = TheData();
    const char* pc = "CREATE TABLE PC (ID INTEGER, HOST VARCHAR(20), RAM INTEGER, PRIMARY KEY (ID))";
    ours.Exec(pc);
    lite.Exec(pc);
    ours.CreateSw("SW");
    lite.CreateSw("SW");
    ours.Begin();
    auto qp = ours.Prepared("INSERT INTO PC VALUES (:ID, :HOST, :RAM)");
    for (int i = 0; i < PcRows; ++i) {
      // IDs run from 1 while the vectors run from 0: host 0 belongs to PC 1.
      qp->ParamByName("ID")->SetAsInteger(i + 1);
      qp->ParamByName("HOST")->SetAsString(d.hosts[static_cast<std::size_t>(i)]);
      qp->ParamByName("RAM")->SetAsInteger(d.rams[static_cast<std::size_t>(i)]);
      qp->ExecSQL();
    }
    auto qs = ours.Prepared(Format(SwInsert, "SW"));
    for (const SwRow& r : d.sw) ours.InsertSw(*qs, r);
    ours.Commit();
    lite.Exec("BEGIN");
    Stmt sp(lite.Db(), "INSERT INTO PC VALUES (?, ?, ?)");
    for (int i = 0; i < PcRows; ++i)
      sp.Bind(1, i + 1).Bind(2, d.hosts[static_cast<std::size_t>(i)]).Bind(3, d.rams[static_cast<std::size_t>(i)]).Run();
    Stmt ss(lite.Db(), "INSERT INTO SW VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (const SwRow& r : d.sw) Lite::InsertSw(ss, r);
    lite.Exec("COMMIT");
  }
};

Loaded& TheLoaded() { return bench::TheLoaded<Loaded>(); }

// ---- checks before timing: once per workload, both sides

struct Check {
  // Three outcomes: an empty error means agreement, an error alone means different results, and an
  // error with refused means that the engine threw, in which case SQLite was not asked.
  bool done = false;
  std::string error;  // empty: both agree
  bool refused = false;
};

// Runs both sides' checksums once; a refusal by the engine is remembered as such.
const Check& Checked(const std::string& Workload, const std::function<Checksum()>& OursRun,
                     const std::function<Checksum()>& LiteRun) {
  // Kept for the whole run and keyed by workload, so the varnex and the sqlite benchmark of one
  // workload share a single check. References into a std::map stay valid when entries are added,
  // so the result may be held by reference.
  static std::map<std::string, Check> checks;
  Check& c = checks[Workload];
  if (c.done) return c;
  c.done = true;
  Checksum o, l;
  try {
    o = OursRun();
  } catch (const std::exception& e) {
    c.refused = true;
    c.error = std::string("the engine refuses the statement: ") + e.what();
    return c;
  }
  l = LiteRun();
  if (!(o == l)) c.error = "results differ: ours " + o.Text() + ", SQLite " + l.Text();
  return c;
}

// ---- workloads; each names its SQL once for both sides

enum Side { kOurs, kLite };

// Rows rows of SW into a new table with two secondary indexes: in one transaction, or
// (PerRow) each in a transaction of its own. The stored rows are checked afterwards.
void InsertRows(benchmark::State& state, Side side, int Rows, bool PerRow) {
  // Times the inserts and commits alone: creating the table, preparing, reading back and dropping
  // happen while the timer is paused. The check is made against the generated data, not against
  // the other side.
  const Data& d = TheData();
  Loaded& all = TheLoaded();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A table of its own for each round: the first bulk round is INS0_1 for the engine and INS1_1
    // for SQLite. Numbers start again in the next call, which works because each table is dropped
    // at the end of its round.
    const std::string name = (PerRow ? "ROW" : "INS") + std::to_string(side) + "_" + std::to_string(++round);
    Checksum got;
    if (side == kOurs) {
      all.ours.CreateSw(name);
      auto q = all.ours.Prepared(Format(SwInsert, name));
      state.ResumeTiming();
      if (!PerRow) all.ours.Begin();
      for (int i = 0; i < Rows; ++i) {
        if (PerRow) all.ours.Begin();
        all.ours.InsertSw(*q, d.sw[static_cast<std::size_t>(i)]);
        if (PerRow) all.ours.Commit();
      }
      if (!PerRow) all.ours.Commit();
      state.PauseTiming();
      // The prepared insert refers to this table, so it is let go before the table is dropped.
      q.reset();
      got = all.ours.Select("SELECT * FROM " + name, "SIZE");
      all.ours.Exec("DROP TABLE " + name);
    } else {
      all.lite.CreateSw(name);
      Stmt s(all.lite.Db(), "INSERT INTO " + name + " VALUES (?, ?, ?, ?, ?, ?, ?)");
      state.ResumeTiming();
      if (!PerRow) all.lite.Exec("BEGIN");
      for (int i = 0; i < Rows; ++i) {
        if (PerRow) all.lite.Exec("BEGIN");
        Lite::InsertSw(s, d.sw[static_cast<std::size_t>(i)]);
        if (PerRow) all.lite.Exec("COMMIT");
      }
      if (!PerRow) all.lite.Exec("COMMIT");
      state.PauseTiming();
      // The temporary statement is finalized at the end of this line, and s was reset by its last
      // Run, so no active statement stands in the way of the DROP.
      got = Stmt(all.lite.Db(), "SELECT SIZE FROM " + name).Run(0);
      all.lite.Exec("DROP TABLE " + name);
    }
    Checksum want;
    for (int i = 0; i < Rows; ++i) want.sum += d.sw[static_cast<std::size_t>(i)].size;
    want.rows = Rows;
    if (!(got == want)) state.SkipWithError(("stored rows differ: " + got.Text() + ", wanted " + want.Text()).c_str());
    // The next round begins with a pause, so the timer has to be running again when this one ends.
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * Rows);
}

void BM_InsertOneTransaction(benchmark::State& state, Side side) { InsertRows(state, side, BulkRows, false); }
void BM_InsertCommitPerRow(benchmark::State& state, Side side) { InsertRows(state, side, PerRowCommits, true); }

// Keys visited by the look-ups and range scans: the same sequence on both sides.
std::int32_t KeyAt(std::int64_t I) { return static_cast<std::int32_t>((I * 7919) % SwRows) + 1; }

// One look-up per iteration; LookupSample of them compared first.
void RunLookups(benchmark::State& state, Side side, const std::string& Workload,
                const std::function<Checksum(std::int64_t)>& Ours, const std::function<Checksum(std::int64_t)>& Lite) {
  // Adds up the look-ups 0 to 49. Each key exists, so the total should show 50 rows.
  auto sample = [](const std::function<Checksum(std::int64_t)>& F) {
    Checksum all;
    for (int i = 0; i < LookupSample; ++i) {
      const Checksum c = F(i);
      all.rows += c.rows;
      all.sum += c.sum;
    }
    return all;
  };
  const Check& c = Checked(Workload, [&] { return sample(Ours); }, [&] { return sample(Lite); });
  // A refusal by the engine skips the SQLite row as well, unlike in RunQuery.
  if (!c.error.empty()) {
    state.SkipWithError(c.error.c_str());
    return;
  }
  const auto& run = side == kOurs ? Ours : Lite;
  std::int64_t i = 0;
  // Both sides begin at 0 and visit the same keys. DoNotOptimize keeps the compiler from dropping
  // a result nobody reads.
  for (auto _ : state) benchmark::DoNotOptimize(run(i++));
  state.SetItemsProcessed(state.iterations());
}

// Look-ups by the unique key: a prepared SELECT (a live result on our side).
void BM_PointSelect(benchmark::State& state, Side side) {
  Loaded& all = TheLoaded();
  // The engine's query and SQLite's statement are both prepared whichever side is timed, because
  // the check runs both. Preparation stays outside the timed loop.
  auto q = all.ours.Prepared("SELECT * FROM SW WHERE ID = :ID", true);
  Stmt s(all.lite.Db(), "SELECT SIZE FROM SW WHERE ID = ?");
  RunLookups(
      state, side, "PointSelect",
      [&](std::int64_t i) {
        q->ParamByName("ID")->SetAsInteger(KeyAt(i));
        q->Open();
        const Checksum c = Ours::Read(*q, "SIZE");
        // Closed after each look-up, so that the next Open runs with the new parameter.
        q->Close();
        return c;
      },
      [&](std::int64_t i) { return s.Bind(1, KeyAt(i)).Run(0); });
}

// Look-ups by the unique key through TVARNEXTable::FindKey; SQLite answers with its
// prepared SELECT.
void BM_FindKey(benchmark::State& state, Side side) {
  Loaded& all = TheLoaded();
  auto t = all.ours.Table("SW");
  t->Open();
  Stmt s(all.lite.Db(), "SELECT SIZE FROM SW WHERE ID = ?");
  RunLookups(
      state, side, "FindKey",
      [&](std::int64_t i) {
        Checksum c;
        // A key that is not found leaves the checksum at zero rows, which the comparison with
        // SQLite would show.
        if (t->FindKey({Variant(KeyAt(i))})) {
          c.rows = 1;
          c.sum = t->FieldByName("SIZE")->AsInteger();
        }
        return c;
      },
      [&](std::int64_t i) { return s.Bind(1, KeyAt(i)).Run(0); });
}

// Range scans of 1 % of SW by its key.
void BM_RangeScan(benchmark::State& state, Side side) {
  Loaded& all = TheLoaded();
  auto q = all.ours.Prepared("SELECT * FROM SW WHERE ID BETWEEN :LO AND :HI", true);
  Stmt s(all.lite.Db(), "SELECT SIZE FROM SW WHERE ID BETWEEN ? AND ?");
  // The start lies between 1 and 99,000, so the end is at most 99,999 and each range holds its
  // full 1000 rows. For i = 3 the range is 23758 to 24757.
  auto lo = [](std::int64_t i) { return static_cast<std::int32_t>((i * 7919) % (SwRows - RangeRows)) + 1; };
  auto ours = [&](std::int64_t i) {
    q->ParamByName("LO")->SetAsInteger(lo(i));
    q->ParamByName("HI")->SetAsInteger(lo(i) + RangeRows - 1);
    q->Open();
    const Checksum c = Ours::Read(*q, "SIZE");
    q->Close();
    return c;
  };
  auto lite = [&](std::int64_t i) { return s.Bind(1, lo(i)).Bind(2, lo(i) + RangeRows - 1).Run(0); };
  // One range is compared, the one for i = 3; the loop starts again at 0.
  const Check& c = Checked("RangeScan", [&] { return ours(3); }, [&] { return lite(3); });
  if (!c.error.empty()) {
    state.SkipWithError(c.error.c_str());
    return;
  }
  std::int64_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(side == kOurs ? ours(i++) : lite(i++));
  state.SetItemsProcessed(state.iterations() * RangeRows);
}

// A whole query per iteration: SW's 100,000 rows joined with PC's 1,000 on PC's key, or a
// grouping or DISTINCT; the engine may refuse the statement (then the workload is skipped).
void RunQuery(benchmark::State& state, Side side, const std::string& Workload, const std::string& SQL,
              const std::string& SumField, int SumColumn) {
  Loaded& all = TheLoaded();
  auto ours = [&] { return all.ours.Select(SQL, SumField); };
  auto lite = [&] { return Stmt(all.lite.Db(), SQL).Run(SumColumn); };
  const Check& c = Checked(Workload, ours, lite);
  // When the engine refuses the statement, SQLite's time is still taken and just our row is
  // skipped. When the results differ, both rows are.
  if (!c.error.empty() && (side == kOurs || !c.refused)) {
    state.SkipWithError(c.error.c_str());
    return;
  }
  std::int64_t rows = 0;
  for (auto _ : state) {
    const Checksum r = side == kOurs ? ours() : lite();
    rows += r.rows;
  }
  // The average number of result rows per run, for instance 100,000 for the join.
  state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}

void BM_Join(benchmark::State& state, Side side) {
  // The column to sum is given twice, by name for the engine and by position for SQLite, and both
  // must mean the same one: SIZE is column 0 here, S is column 2 in the groupings.
  RunQuery(state, side, "Join", "SELECT SW.SIZE, PC.RAM FROM SW INNER JOIN PC ON PC.ID = SW.PC", "SIZE", 0);
}
void BM_GroupBy100(benchmark::State& state, Side side) {
  RunQuery(state, side, "GroupBy100", "SELECT G100, COUNT(*) AS N, SUM(SIZE) AS S FROM SW GROUP BY G100", "S", 2);
}
void BM_GroupBy50000(benchmark::State& state, Side side) {
  RunQuery(state, side, "GroupBy50000", "SELECT G50K, COUNT(*) AS N, SUM(SIZE) AS S FROM SW GROUP BY G50K", "S", 2);
}
void BM_Distinct(benchmark::State& state, Side side) {
  // Reduces 100,000 rows to at most 1000 values, over a column that has a secondary index.
  RunQuery(state, side, "Distinct", "SELECT DISTINCT PC FROM SW", "PC", 0);
}

// Registers a workload for both sides, under the names fn/varnex and fn/sqlite. The extra
// arguments are appended to each registration, and the last one has no semicolon, as the line
// using the macro supplies it.
#define BOTH(fn, ...)                                           \
  BENCHMARK_CAPTURE(fn, varnex, kOurs)->Unit(benchmark::kMillisecond)__VA_ARGS__; \
  BENCHMARK_CAPTURE(fn, sqlite, kLite)->Unit(benchmark::kMillisecond)__VA_ARGS__

// A fixed count, because each round inserts the whole set again; without it the library would
// choose the number of rounds by time.
BOTH(BM_InsertOneTransaction, ->Iterations(2));
BOTH(BM_InsertCommitPerRow, ->Iterations(2));
// The unit given here comes after the milliseconds of the macro and replaces them.
BOTH(BM_PointSelect, ->Unit(benchmark::kMicrosecond));
BOTH(BM_FindKey, ->Unit(benchmark::kMicrosecond));
BOTH(BM_RangeScan);
BOTH(BM_Join, ->Iterations(3));
BOTH(BM_GroupBy100, ->Iterations(3));
BOTH(BM_GroupBy50000, ->Iterations(3));
BOTH(BM_Distinct, ->Iterations(3));

const char* Durability() {
  return Fsync() ? "an fsync at each commit (engine: Commit with flush; SQLite: synchronous=FULL)"
                 : "no fsync (engine: commits without flush; SQLite: synchronous=OFF)";
}

}  // namespace
}  // namespace varnex

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // A misspelled option ends the program before any table is loaded.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("Durability on both sides: %s\n", varnex::Durability());
  std::printf("Per-row commits: %d rows; bulk insert: %d rows; SW %d rows, PC %d rows\n", varnex::PerRowCommits,
              varnex::BulkRows, varnex::SwRows, varnex::PcRows);
  varnex::bench::RatioReporter reporter(std::string("Durability on both sides: ") + varnex::Durability());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Closes both databases and removes their folders while main is still running, rather than
  // during the destruction of statics.
  varnex::bench::LoadedSlot<varnex::Loaded>().reset();
  benchmark::Shutdown();
  return 0;
}
