// Scans per second through the scan import (ImportFromFile into a 5200 inventory database),
// next to SQLite doing the same rows per scan: 100 synthetic scans of 10 PCs (each about 900
// program rows plus the usual sections), every scan one transaction committed durably on
// both sides (the engine's forced flush; SQLite with its default rollback journal and
// synchronous=FULL). Both sides read each file through the scan reader, and both keep the
// catalogue entries of earlier scans while nobody else has changed the catalogue (the import's
// change mark of TPROGRAMS; SQLite's data_version). Prints both rates and their ratio after
// the benchmarks.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/ImportData.h"
#include "client/Schema.h"
#include "client/SchemaTools.h"
#include "engine/components/varnexdb_database.h"
#include "engine/components/varnexdb_engine.h"
#include "engine/components/varnexdb_session.h"
#include "engine/storage/tests/storage_test_util.h"
#include "importer/Tessira.h"
#include "scan/ScanFileReader.h"
#include "scan/ScanFileWriter.h"

namespace {

// Imports the same generated scans three ways, each into a database made fresh for the run, and
// compares scans per second. MakeScan() builds a scan's sections as text, and ScanFiles() writes
// all of them to disk once for the benchmarks to share. Two benchmarks hand the files to a
// client::TIDM, one directly and one through tessira's loop, while SqliteImport() does the work
// with SQL of its own. Each benchmark leaves its rate in a global, from which main() prints the
// ratios once all have run.
constexpr int kScans = 100, kHosts = 10, kPrograms = 900, kProgramPool = 1200;

// A scan section before it is written. The declarations are a comma-separated list of NAME=type,
// and each row holds its values as text in that same order.
struct Section {
  std::string name, declarations;
  std::vector<std::vector<std::string>> rows;
};

std::string Body(const Section& s) {
  std::string body = s.declarations + "\r\n";
  for (const auto& row : s.rows) {
    std::string line;
    // Only the first value finds the line empty, since even an empty value leaves its two quotes
    // behind; the values 1 and Xeon become "1","Xeon". Values are not escaped, so they must not
    // contain a double quote.
    for (const std::string& v : row) line += (line.empty() ? "\"" : ",\"") + v + "\"";
    body += line + "\r\n";
  }
  return body;
}

// Scan n: PC n % kHosts; a window of the program pool that shifts from scan to scan, so most
// programs are in the catalogue already and some are new.
std::string MakeScan(int n) {
  // With 100 scans over 10 hosts each PC comes up ten times: scans 0 to 9 create the PCs, and the
  // other 90 replace the data of a PC already stored.
  const std::string host = "BENCH-PC" + std::to_string(n % kHosts);
  std::vector<Section> sections;
  sections.push_back({"BIOS", "POS=i,SYSTEMMODEL=s,SYSTEMMANUFACTURER=s,SYSTEMSERIAL=s",
                      {{"1", "Model " + std::to_string(n % kHosts), "Maker", "SN" + std::to_string(n)}}});
  sections.push_back({"CPU", "POS=i,CPUNAME=s,MARKETINGNAME=s", {{"1", "Xeon", "Xeon Gold 6130"}}});
  sections.push_back({"OS", "POS=i,OSTYPE=s,OSNAME=s,MAJORVERSION=i,MINORVERSION=i,BUILD=i,INSTALLDATE=ts",
                      {{"1", "Windows 10", "Windows 10 Pro", "10", "0", "19045", "737425:3600000"}}});
  Section services{"SERVICES", "POS=i,DRIVERTYPE=s,STARTTYPE=s,DISPLAYNAME=s,SERVICENAME=s,BINARYPATHNAME=s", {}};
  for (int i = 1; i <= 110; ++i)
    services.rows.push_back({std::to_string(i), "Win32", "Auto", "Service " + std::to_string(i),
                             "svc" + std::to_string(i), "C:\\Windows\\System32\\svc" + std::to_string(i) + ".exe"});
  sections.push_back(services);
  Section users{"LOCALUSER", "POS=i,USERNAME=s,FULLNAME=s,COMMENT=s", {}};
  for (int i = 1; i <= 25; ++i) users.rows.push_back({std::to_string(i), "user" + std::to_string(i), "User", ""});
  sections.push_back(users);
  Section programs{"PROGRAMS",
                   "POS=i,SHA=s,PRODUKT=s,SWVERSION=s,UNINSTALL=s,COMPANY=s,INSTALLSOURCE=s,INSTALLDATE=s,"
                   "URLINFOABOUT=s,LIZENZKEY=s,ISOS=i",
                   {}};
  for (int i = 0; i < kPrograms; ++i) {
    // Scan 0 covers programs 0 to 899, scan 1 covers 3 to 902, and scan 99 covers 297 to 1196.
    // Each scan after the first therefore brings three programs not seen before, 1,197 in all. The
    // modulo only takes effect with more than 101 scans.
    const int p = (i + n * 3) % kProgramPool;
    const std::string name = "Program " + std::to_string(p), version = std::to_string(p % 7) + ".0";
    char sha[41];
    // The product wraps in 32 bits, and because the factor is odd, different p give different
    // values. The unique index on SHA relies on that. The array holds 40 hex digits and the
    // closing zero.
    std::snprintf(sha, sizeof sha, "%040x", p * 2654435761u);
    programs.rows.push_back({std::to_string(i + 1), sha, name, version, "C:\\uninst" + std::to_string(p) + ".exe",
                             "Company " + std::to_string(p % 50), "", "20200101", "https://example.org/", "",
                             i == 0 ? "1" : "0"});
  }
  sections.push_back(programs);
  // The section that names the PC comes last in the file, so an importer has to look ahead for it
  // before it can store the others.
  sections.push_back({"SYSTEM19", "HOSTNAME=s,SYSTEMUUID=s,SCANDATE=ts,LOGONUSER=s,ISADMIN=b,TRIVOKVER=s,SCANIP=s",
                      {{host, "UUID-" + host, "738000:1000", "admin", "1", "5.5.0.0", "10.0.0.1"}}});
  scan::ScanFileWriter w;
  for (const Section& s : sections) w.WriteScanSection(s.name, 1, Body(s));
  std::string z;
  if (!scan::CompressScanStream(w.Stream(), &z).ok()) throw std::runtime_error("compress");
  return z;
}

// The scan files, written once.
const std::vector<std::string>& ScanFiles() {
  // Static, so the folder and the paths handed out last for the whole process. It stands before
  // the list because the code filling the list writes into it.
  static varnex::testing::ScratchDir dir;
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    for (int n = 0; n < kScans; ++n) {
      const std::string path = dir.Path("scan" + std::to_string(n) + ".scan");
      const std::string bytes = MakeScan(n);
      std::FILE* f = std::fopen(path.c_str(), "wb");
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
      out.push_back(path);
    }
    return out;
  }();
  return files;
}

// Zero means the benchmark has not run, for example because a filter on the command line left it
// out; main() then prints no comparison for it.
double g_engine_rate = 0, g_sqlite_rate = 0;

void BM_EngineImport(benchmark::State& state) {
  const auto& files = ScanFiles();
  for (auto _ : state) {
    state.PauseTiming();
    varnex::testing::ScratchDir dir;
    varnex::InitializeEngineComponents();
    auto session = std::make_unique<varnex::TVARNEXSession>();
    session->SetSessionName("ImportBench");
    auto database = std::make_unique<varnex::TVARNEXDatabase>(session.get());
    database->SetDatabaseName("ImportBenchDB");
    database->SetDirectory(dir.Root());
    database->SetConnected(true);
    client::CreateSchema(database->Handle(), client::kCurrentSchemaVersion);
    // SqliteImport() writes no PC_TAGS, so RebuildPCTags is switched off here before the first
    // file is imported.
    auto import = std::make_unique<client::TIDM>(database.get());
    import->RebuildPCTags = false;
    state.ResumeTiming();
    // The rate has a clock of its own, read directly around the imports. Setup and teardown stay
    // out of it, as does the scratch folder's destructor, which runs after ResumeTiming().
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& f : files) import->ImportFromFile(f);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_engine_rate = files.size() / seconds;
    state.PauseTiming();
    import.reset();
    // Teardown runs against the order of construction: first the import, which was given the
    // database, then the database, then its session, and the engine components last. The scratch
    // folder goes at the end of the loop body, after the database has let go of its files.
    database.reset();
    session.reset();
    varnex::FinalizeEngineComponents();
    state.ResumeTiming();
  }
  state.counters["scans/s"] = g_engine_rate;
}

// The same scans through tessira's loop (the next file read on a second thread while one is
// written; each file deleted after its import), from a fresh copy of the files.
double g_tessira_rate = 0;

void BM_TessiraImport(benchmark::State& state) {
  const auto& files = ScanFiles();
  for (auto _ : state) {
    state.PauseTiming();
    varnex::testing::ScratchDir dir;
    std::vector<std::string> copies;
    for (const std::string& f : files) {
      // The loop deletes what it imports, and BM_SqliteImport still needs the shared originals
      // afterwards. Each copy keeps its file name.
      copies.push_back(dir.Path(std::filesystem::path(f).filename().string()));
      std::filesystem::copy_file(f, copies.back());
    }
    // The database gets a subfolder, apart from the scan files that disappear during the run.
    std::filesystem::create_directories(dir.Path("db"));
    varnex::InitializeEngineComponents();
    auto session = std::make_unique<varnex::TVARNEXSession>();
    session->SetSessionName("TessiraBench");
    auto database = std::make_unique<varnex::TVARNEXDatabase>(session.get());
    database->SetDatabaseName("TessiraBenchDB");
    database->SetDirectory(dir.Path("db"));
    database->SetConnected(true);
    client::CreateSchema(database->Handle(), client::kCurrentSchemaVersion);
    auto import = std::make_unique<client::TIDM>(database.get());
    import->RebuildPCTags = false;
    std::FILE* log = std::fopen("/dev/null", "w");
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    // A false result ends the program with an exception, since a rate over a partly finished
    // import would mean nothing.
    if (!tessira::ImportScanFiles(*import, copies, log)) throw std::runtime_error("tessira loop failed");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_tessira_rate = copies.size() / seconds;
    state.PauseTiming();
    std::fclose(log);
    import.reset();
    database.reset();
    session.reset();
    varnex::FinalizeEngineComponents();
    state.ResumeTiming();
  }
  state.counters["scans/s"] = g_tessira_rate;
}

// ---- SQLite doing the same rows ----

class Sqlite {
 public:
  explicit Sqlite(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
    Exec("PRAGMA synchronous=FULL");
  }
  // Statements are finalized first, because sqlite3_close() refuses to close a connection that
  // still has any.
  ~Sqlite() {
    for (auto& [sql, st] : statements_) sqlite3_finalize(st);
    sqlite3_close(db_);
  }
  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      // The message belongs to SQLite, so it is copied before being freed and then thrown.
      // sqlite3_exec() runs all statements of a text separated by semicolons, which lets the whole
      // schema go in as one call.
      const std::string e = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(e + " in " + sql);
    }
  }
  // A cached prepared statement, reset and bound with texts (or integers where given).
  sqlite3_stmt* Prepare(const std::string& sql) {
    // A new text gets a null entry, and the reference lets sqlite3_prepare_v2() store the
    // statement straight into the cache. The key is the exact SQL text, so asking for the same
    // text again returns the same statement and discards its pending result: read the columns
    // first.
    sqlite3_stmt*& st = statements_[sql];
    if (!st && sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
    // A statement that has been stepped must be reset before it takes new values. A reset keeps
    // the old ones, so they are cleared as well, and a parameter left unbound is NULL.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return st;
  }
  // True means a row is ready to be read, false that the statement has finished. Everything else
  // throws, so callers that ignore the result still notice a failed insert.
  bool Step(sqlite3_stmt* st) {
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    return false;
  }
  // Holds only until the next insert on this connection, so callers read it directly after their
  // own.
  std::int64_t LastId() { return sqlite3_last_insert_rowid(db_); }

  // The catalogue entries of earlier scans, as the import keeps them: PROGRAMS_ID by name and
  // version, used while no other connection has changed the database (PRAGMA data_version).
  std::unordered_map<std::string, std::int64_t> catalogue;
  void CheckCatalogue() {
    sqlite3_stmt* st = Prepare("PRAGMA data_version");
    // data_version does not move for commits of this same connection, only for those of others.
    // The entries therefore survive from scan to scan here, and are dropped as soon as someone
    // else may have changed TPROGRAMS.
    const std::int64_t version = Step(st) ? sqlite3_column_int64(st, 0) : -1;
    if (version != data_version_) catalogue.clear();
    data_version_ = version;
  }

 private:
  // No version read yet; the first check then clears a map that is still empty.
  std::int64_t data_version_ = -1;
  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*> statements_;
};

// Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the text, which is needed because
// many callers pass a temporary that is gone before the statement is stepped.
void Bind(sqlite3_stmt* st, int i, const std::string& v) { sqlite3_bind_text(st, i, v.data(), int(v.size()), SQLITE_TRANSIENT); }

// Imports one scan as one transaction: the PC row is found or created first, because its PC_ID
// goes into every row written afterwards, then each section's rows replace the PC's earlier ones.
// The file must have a SYSTEM19 section with a row, as MakeScan() writes it.
void SqliteImport(Sqlite& db, const std::string& file, const std::set<std::string>& tables) {
  std::vector<scan::ScanSection> sections;
  if (!scan::ReadScanFile(file, &sections).ok()) throw std::runtime_error("read " + file);
  db.Exec("BEGIN");
  db.CheckCatalogue();
  const scan::ScanSection* basic = nullptr;
  for (const auto& s : sections)
    if (s.name == "SYSTEM19") basic = &s;
  const std::string host = client::ConvertScanText(basic->rows[0][basic->FieldIndex("HOSTNAME")], 25);
  sqlite3_stmt* find = db.Prepare("SELECT PC_ID FROM TPC_ID WHERE HOSTNAME = ?");
  Bind(find, 1, host);
  // Zero serves as "not found", since AUTOINCREMENT ids start at 1.
  std::int64_t pc = db.Step(find) ? sqlite3_column_int64(find, 0) : 0;
  std::string sets, marks, names;
  for (const auto& f : basic->fields) {
    // For HOSTNAME and SCANIP this gives sets "HOSTNAME=?,SCANIP=?", names ",HOSTNAME,SCANIP" and
    // marks ",?,?". The last two begin with a comma because ACTIVE stands before them in the
    // INSERT.
    sets += (sets.empty() ? "" : ",") + f.name + "=?";
    names += "," + f.name;
    marks += ",?";
  }
  // Both texts have their parameters in field order, so one binding loop serves either. The id is
  // part of the UPDATE's text, which makes one cached statement per PC, ten in this run.
  sqlite3_stmt* pcst = pc ? db.Prepare("UPDATE TPC_ID SET ACTIVE=1," + sets + " WHERE PC_ID=" + std::to_string(pc))
                          : db.Prepare("INSERT INTO TPC_ID (ACTIVE" + names + ") VALUES (1" + marks + ")");
  for (size_t i = 0; i < basic->fields.size(); ++i) Bind(pcst, int(i) + 1, client::ConvertScanText(basic->rows[0][i], 0));
  db.Step(pcst);
  if (!pc) pc = db.LastId();

  for (const auto& s : sections) {
    const std::string table = "TPC_" + s.name;
    // SYSTEM19 is passed over here: its data is already in TPC_ID, and no table TPC_SYSTEM19 is in
    // the set.
    if (!tables.count(table)) continue;
    // The PC's old rows go before the new ones come, so a program or service missing from the new
    // scan does not linger.
    sqlite3_stmt* del = db.Prepare("DELETE FROM \"" + table + "\" WHERE PC_ID = ?");
    sqlite3_bind_int64(del, 1, pc);
    db.Step(del);
    if (s.name == "PROGRAMS") {
      for (const auto& row : s.rows) {
        auto text = [&](const char* n, int w) { return client::ConvertScanText(row[s.FieldIndex(n)], w); };
        const std::string produkt = text("PRODUKT", 100), version = text("SWVERSION", 100);
        // The catalogue look-up: found, marked in use; not found, a new entry.
        auto entry = [&]() -> std::int64_t {
          sqlite3_stmt* look = db.Prepare("SELECT PROGRAMS_ID FROM TPROGRAMS WHERE PRODUKT = ? AND SWVERSION = ?");
          Bind(look, 1, produkt);
          Bind(look, 2, version);
          if (db.Step(look)) {
            const std::int64_t found = sqlite3_column_int64(look, 0);
            // IS NOT also matches NULL, which <> would not, and rows already at 0 are left alone,
            // sparing a write.
            sqlite3_stmt* up =
                db.Prepare("UPDATE TPROGRAMS SET PROGNOTUSE = 0 WHERE PROGRAMS_ID = ? AND PROGNOTUSE IS NOT 0");
            sqlite3_bind_int64(up, 1, found);
            db.Step(up);
            return found;
          }
          sqlite3_stmt* ins = db.Prepare(
              "INSERT INTO TPROGRAMS (COMPANY, ISOS, PRODUKT, SHA, SWVERSION, URLINFOABOUT, CREATEDATE, PROGTAGS, "
              "PROGNOTUSE) VALUES (?, ?, ?, ?, ?, ?, date('now'), ?, 0)");
          const std::string company = text("COMPANY", 100);
          Bind(ins, 1, company);
          sqlite3_bind_int(ins, 2, *client::ConvertScanInteger(row[s.FieldIndex("ISOS")]));
          Bind(ins, 3, produkt);
          Bind(ins, 4, text("SHA", 40));
          Bind(ins, 5, version);
          Bind(ins, 6, text("URLINFOABOUT", 128));
          Bind(ins, 7, produkt + "," + version + "," + company);
          db.Step(ins);
          return db.LastId();
        };
        // The zero byte keeps the two parts apart: without it "Program 1" with "12.0" and "Program
        // 11" with "2.0" would both give "Program 112.0".
        const std::string key = produkt + '\0' + version;
        auto known = db.catalogue.find(key);
        // entry() runs only for a key not yet in the map. That is 900 times in the first scan and
        // three times in each later one; the other programs cost no query.
        if (known == db.catalogue.end()) known = db.catalogue.emplace(key, entry()).first;
        const std::int64_t id = known->second;
        // What differs from PC to PC, such as position and licence key, goes into the link row;
        // what all PCs share stays in TPROGRAMS.
        sqlite3_stmt* link = db.Prepare(
            "INSERT INTO TPC_PROGRAMS (PC_ID, PROGRAMS_ID, POS, UNINSTALL, LIZENZKEY, INSTALLSOURCE, INSTALLDATE) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)");
        sqlite3_bind_int64(link, 1, pc);
        sqlite3_bind_int64(link, 2, id);
        sqlite3_bind_int(link, 3, *client::ConvertScanInteger(row[s.FieldIndex("POS")]));
        Bind(link, 4, text("UNINSTALL", 255));
        Bind(link, 5, text("LIZENZKEY", 100));
        Bind(link, 6, text("INSTALLSOURCE", 255));
        Bind(link, 7, text("INSTALLDATE", 25));
        db.Step(link);
      }
      continue;
    }
    // For LOCALUSER this gives "PC_ID,POS,USERNAME,FULLNAME,COMMENT" and five question marks.
    // Column names come from the file, so they must match those the table was created with.
    std::string cols = "PC_ID", qs = "?";
    for (const auto& f : s.fields) {
      cols += "," + f.name;
      qs += ",?";
    }
    sqlite3_stmt* ins = db.Prepare("INSERT INTO \"" + table + "\" (" + cols + ") VALUES (" + qs + ")");
    for (const auto& row : s.rows) {
      // The statement is prepared once per section and only reset per row. Old values stay bound,
      // so each row has to bring a value for every field.
      sqlite3_reset(ins);
      sqlite3_bind_int64(ins, 1, pc);
      // Parameter 1 is the PC_ID, so field 0 goes to parameter 2. All values are bound as text; a
      // column declared INTEGER turns "12" into the number 12.
      for (size_t i = 0; i < row.size(); ++i) Bind(ins, int(i) + 2, client::ConvertScanText(row[i], 255));
      db.Step(ins);
    }
  }
  // With synchronous=FULL the commit waits for the disk, so this cost falls once on every scan.
  db.Exec("COMMIT");
}

void BM_SqliteImport(benchmark::State& state) {
  const auto& files = ScanFiles();
  std::set<std::string> tables;
  std::map<std::string, std::string> declared;  // section table -> its columns
  {
    // The first scan supplies the columns for the section tables, which is enough because
    // MakeScan() gives every scan the same sections.
    std::vector<scan::ScanSection> sections;
    if (!scan::ReadScanFile(files[0], &sections).ok()) throw std::runtime_error("read " + files[0]);
    for (const auto& s : sections) {
      if (s.name == "SYSTEM19" || s.name == "PROGRAMS") continue;
      std::string cols;
      // For LOCALUSER this gives ", POS INTEGER, USERNAME TEXT, FULLNAME TEXT, COMMENT TEXT",
      // ready to follow PC_ID in the CREATE TABLE. Dates and flags become TEXT too.
      for (const auto& fd : s.fields) cols += ", " + fd.name + (fd.type == "i" ? " INTEGER" : " TEXT");
      declared["TPC_" + s.name] = cols;
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    varnex::testing::ScratchDir dir;
    auto db = std::make_unique<Sqlite>(dir.Path("inventory.db"));
    // IMPORT_IDX covers the catalogue look-up by PRODUKT and SWVERSION, and HOST_IDX the search
    // for the PC. The remaining indexes have to be maintained with each insert and are part of the
    // measured work.
    db->Exec(
        "CREATE TABLE TPC_ID (PC_ID INTEGER PRIMARY KEY AUTOINCREMENT, HOSTNAME TEXT NOT NULL, SYSTEMUUID TEXT, "
        "TRIVOKOID TEXT, SCANDATE TEXT, LOGONUSER TEXT, REG_USER TEXT, REG_DOMAIN TEXT, ISADMIN INTEGER, "
        "TRIVOKVER TEXT, SRVCOMMENT TEXT, SCANIP TEXT, OU TEXT, ACTIVE INTEGER, PC_TAGS TEXT);"
        "CREATE INDEX HOST_IDX ON TPC_ID (HOSTNAME);"
        "CREATE TABLE TPC_PROGRAMS (PC_ID INTEGER, PROGRAMS_ID INTEGER, POS INTEGER, UNINSTALL TEXT, LIZENZKEY TEXT, "
        "INSTALLSOURCE TEXT, INSTALLDATE TEXT, ACTIVE INTEGER DEFAULT 1);"
        "CREATE INDEX TPC_PROGRAMS_PC_ID_IDX ON TPC_PROGRAMS (PC_ID);"
        "CREATE TABLE TPROGRAMS (PROGRAMS_ID INTEGER PRIMARY KEY AUTOINCREMENT, SHA TEXT NOT NULL, ISOS INTEGER, "
        "PRODUKT TEXT, SWVERSION TEXT, URLINFOABOUT TEXT, COMPANY TEXT, COMMENT TEXT, VISIBLE INTEGER DEFAULT 1, "
        "PROGRAMCOLOR INTEGER, PROGNOTUSE INTEGER, PROGTAGS TEXT, CREATEDATE TEXT, LIZENZ_ID INTEGER);"
        "CREATE UNIQUE INDEX SHA_IDX ON TPROGRAMS (SHA);"
        "CREATE INDEX PRODUKT_IDX ON TPROGRAMS (PRODUKT);"
        "CREATE INDEX PROGNOTUSE_IDX ON TPROGRAMS (PROGNOTUSE);"
        "CREATE INDEX VISIBLE_IDX ON TPROGRAMS (VISIBLE);"
        "CREATE INDEX IMPORT_IDX ON TPROGRAMS (PRODUKT, SWVERSION);");
    // Assigned, not added to, so each run starts with the one table from the fixed schema and then
    // takes in those created below.
    tables = {"TPC_PROGRAMS"};
    for (const auto& [table, cols] : declared) {
      db->Exec("CREATE TABLE \"" + table + "\" (PC_ID INTEGER" + cols + ")");
      db->Exec("CREATE INDEX \"" + table + "_PC_ID_IDX\" ON \"" + table + "\" (PC_ID)");
      tables.insert(table);
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& f : files) SqliteImport(*db, f, tables);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_sqlite_rate = files.size() / seconds;
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
  state.counters["scans/s"] = g_sqlite_rate;
}

// One iteration already imports all 100 scans. Real time is used because CPU time would miss the
// waiting for the disk and the work of tessira's second thread.
BENCHMARK(BM_EngineImport)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TessiraImport)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteImport)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Both rates must exist, which also keeps the division away from zero. A ratio above 1 means the
  // engine is faster: 50 against 25 scans/s prints 2.00.
  if (g_engine_rate > 0 && g_sqlite_rate > 0)
    std::printf("import: engine %.1f scans/s, SQLite %.1f scans/s, engine/SQLite %.2f\n", g_engine_rate,
                g_sqlite_rate, g_engine_rate / g_sqlite_rate);
  if (g_tessira_rate > 0 && g_sqlite_rate > 0)
    std::printf("import: tessira's loop %.1f scans/s, tessira/SQLite %.2f\n", g_tessira_rate,
                g_tessira_rate / g_sqlite_rate);
  return 0;
}
