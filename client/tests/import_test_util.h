// Helpers of the scan-import tests: a 5200 inventory database in a scratch folder (copied from
// one korvane-initdb makes per test program), scan files written from section texts, and a
// text dump of one PC's rows for before/after comparisons.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/ImportData.h"
#include "client/tests/client_test_util.h"
#include "engine/components/varnexdb_database.h"
#include "engine/components/varnexdb_engine.h"
#include "engine/components/varnexdb_session.h"
#include "engine/components/varnexdb_table.h"
#include "engine/storage/tests/storage_test_util.h"
#include "platform/db/fields.h"
#include "scan/ScanFileWriter.h"
#include "scan/tests/ScanFixtureFile.h"

namespace client::testing {

namespace fs = std::filesystem;

// A folder holding the 5200 base, made once per test program by korvane-initdb --upgrade.
// The folder is removed when the program ends.
inline const std::string& TemplateDatabase() {
  static varnex::testing::ScratchDir dir;
  static const std::string path = [] {
    const std::string db = dir.Path("db");
    const std::string cmd = std::string(TRIVOK_BINARY_DIR) + "/bin/korvane-initdb " + db + " --upgrade >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "korvane-initdb failed";
    return db;
  }();
  return path;
}

// Copies the template into folder (created).
inline void CopyTemplateDatabase(const std::string& folder) {
  fs::create_directories(folder);
  for (const auto& e : fs::directory_iterator(TemplateDatabase()))
    if (e.path().extension() != ".lck") fs::copy_file(e.path(), fs::path(folder) / e.path().filename());
}

// Fixture sections and scan files (scan/tests/ScanFixtureFile.h).
using scan::testing::FixtureSection;
using scan::testing::RawScan;
using scan::testing::SectionBody;
using scan::testing::WriteBytes;

inline void WriteScan(const std::string& path, const std::vector<FixtureSection>& sections) {
  std::string z;
  ASSERT_TRUE(scan::CompressScanStream(RawScan(sections), &z).ok());
  WriteBytes(path, z);
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline FixtureSection BasicSection(const std::string& host, const std::string& ip = "10.0.0.7") {
  return {"SYSTEM19",
          "HOSTNAME=s,SYSTEMUUID=s,TRIVOKOID=s,SCANDATE=ts,LOGONUSER=s,REG_USER=s,REG_DOMAIN=s,ISADMIN=b,"
          "TRIVOKVER=s,SRVCOMMENT=s,SCANIP=s",
          {{host, "UUID-1", "", "737425:3600000", "alice", "alice", "WORK", "1", "5.5.0.0", "", ip}}};
}

inline FixtureSection ProgramsSection(const std::vector<std::pair<std::string, std::string>>& programs) {
  FixtureSection s{"PROGRAMS",
                   "POS=i,SHA=s,PRODUKT=s,SWVERSION=s,UNINSTALL=s,COMPANY=s,INSTALLSOURCE=s,INSTALLDATE=s,"
                   "URLINFOABOUT=s,LIZENZKEY=s,ISOS=i",
                   {}};
  int pos = 1;
  for (const auto& [name, version] : programs) {
    // The scanner's SHA: name and version concatenated (a test stand-in of the same shape).
    std::string sha = name + version;
    s.rows.push_back({std::to_string(pos), sha, name, version, "rm -r", "ACME", "", "2020-01-01", "",
                      pos == 1 ? "KEY-1" : "", pos == 1 ? "1" : "0"});
    ++pos;
  }
  return s;
}

// An engine session and database over a folder, with the import on it.
class ImportDatabase {
 public:
  explicit ImportDatabase(const std::string& folder) {
    varnex::InitializeEngineComponents();
    session = std::make_unique<varnex::TVARNEXSession>();
    session->SetSessionName("ImportTests" + std::to_string(++Count()));
    database = std::make_unique<varnex::TVARNEXDatabase>(session.get());
    database->SetDatabaseName("ImportDB" + std::to_string(Count()));
    database->SetDirectory(folder);
    database->SetConnected(true);
    import = std::make_unique<client::TIDM>(database.get());
  }
  ~ImportDatabase() {
    import.reset();
    database.reset();
    session.reset();
    varnex::FinalizeEngineComponents();
  }
  static int& Count() {
    static int n = 0;
    return n;
  }

  std::unique_ptr<varnex::TVARNEXTable> Table(const std::string& name) {
    auto t = std::make_unique<varnex::TVARNEXTable>();
    t->SetSessionName(session->SessionName());
    t->SetDatabaseName(database->DatabaseName());
    t->SetTableName(name);
    t->Open();
    return t;
  }

  // Every row of the table (fields by name, AsString), optionally only those of one PC.
  std::vector<std::map<std::string, std::string>> Rows(const std::string& table, int pc_id = -1,
                                                       bool with_null = false) {
    std::vector<std::map<std::string, std::string>> out;
    auto t = Table(table);
    for (t->First(); !t->Eof(); t->Next()) {
      if (pc_id >= 0 && t->FieldByName("PC_ID")->AsInteger() != pc_id) continue;
      std::map<std::string, std::string> row;
      for (int i = 0; i < t->Fields().Count(); ++i) {
        platform::db::TField* f = t->Fields()[i];
        row[f->FieldName()] = with_null && f->IsNull() ? "<null>" : f->AsString();
      }
      out.push_back(std::move(row));
    }
    return out;
  }
  // Rows of the PC in TPC_ID and in every TPC_ table, and the whole catalogue, as text.
  std::string DumpPC(int pc_id) {
    std::vector<std::string> names;
    database->Handle()->ListTableNames(names);
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& name : names) {
      if (name.rfind("TPC_", 0) != 0 && name != "TPROGRAMS") continue;
      for (const auto& row : Rows(name, name == "TPROGRAMS" ? -1 : pc_id)) {
        out += name + ":";
        for (const auto& [k, v] : row) out += " " + k + "=" + v;
        out += "\n";
      }
    }
    return out;
  }

  std::unique_ptr<varnex::TVARNEXSession> session;
  std::unique_ptr<varnex::TVARNEXDatabase> database;
  std::unique_ptr<client::TIDM> import;
};

}  // namespace client::testing
