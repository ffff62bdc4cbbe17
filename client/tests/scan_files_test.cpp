// What becomes of a scan file: imported and deleted, rejected into Rejected/ without
// overwriting anything there, or kept when the failure may pass.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "client/ImportData.h"
#include "client/ScanFiles.h"
#include "client/tests/import_test_util.h"
#include "engine/components/varnexdb_errors.h"

namespace client {
namespace {

using namespace client::testing;
using varnex::testing::ScratchDir;

std::exception_ptr EngineError(std::uint16_t code, std::uint32_t os_error = 0) {
  varnex::TVARNEXLastError details;
  details.OSErrorNumber = os_error;
  varnex::EVARNEXEngineError e(code, details);
  e.OSErrorCode = os_error;
  return std::make_exception_ptr(e);
}

// A row error as the import raises it: its own message around the engine's error.
std::exception_ptr RowError(std::exception_ptr inner) {
  try {
    std::rethrow_exception(inner);
  } catch (...) {
    try {
      std::throw_with_nested(std::runtime_error("x Import Error on File f.scan"));
    } catch (...) {
      return std::current_exception();
    }
  }
  return nullptr;
}

TEST(ScanFiles, FailuresThatMayPassAreToldFromBadContent) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    bool passing;
  };
  const Case cases[] = {
      {"decompression", std::make_exception_ptr(std::runtime_error("Decompression error, File: a")), false},
      {"field not found", std::make_exception_ptr(platform::db::EDatabaseError("Das Feld 'X' wurde nicht gefunden")),
       false},
      {"required value", EngineError(varnex::VARNEX_REQDERR), false},
      {"duplicate key", EngineError(varnex::VARNEX_KEYVIOL), false},
      {"row error over a required value", RowError(EngineError(varnex::VARNEX_REQDERR)), false},
      {"table locked", EngineError(varnex::VARNEX_LOCKED), true},
      {"transaction lock", EngineError(varnex::VARNEX_TRANSLOCK), true},
      {"record lock", EngineError(varnex::VARNEX_RECLOCKFAILED), true},
      {"write error", EngineError(varnex::VARNEX_WRITEERR), true},
      {"read error", EngineError(varnex::VARNEX_READERR), true},
      {"access denied", EngineError(varnex::VARNEX_OSEACCES), true},
      {"connection lost", EngineError(varnex::VARNEX_REMOTECOMMLOST), true},
      {"database damaged", EngineError(varnex::VARNEX_FILECORRUPT), true},
      {"any code with an OS error", EngineError(varnex::VARNEX_KEYVIOL, 112), true},
      {"row error over a full disk", RowError(EngineError(varnex::VARNEX_WRITEERR)), true},
      {"memory", std::make_exception_ptr(std::bad_alloc()), true},
      {"system error", std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::io_error))), true},
  };
  for (const Case& c : cases) {
    try {
      std::rethrow_exception(c.error);
    } catch (const std::exception& e) {
      EXPECT_EQ(IsPassingImportFailure(e), c.passing) << c.name;
    }
  }
}

TEST(ScanFiles, RejectedFilesNeverOverwriteEachOther) {
  ScratchDir dir;
  const std::string scans = dir.Path("Scans");
  fs::create_directories(scans);
  const std::string rejected = scans + "/Rejected";
  std::vector<std::string> moved;
  for (const char* content : {"first", "second", "third"}) {
    WriteBytes(scans + "/a.scan", content);
    moved.push_back(RejectScanFile(scans + "/a.scan"));
    EXPECT_FALSE(fs::exists(scans + "/a.scan"));
  }
  // A free name is looked for past one taken by another file.
  WriteBytes(rejected + "/b-2.scan", "other");
  WriteBytes(scans + "/b.scan", "b1");
  RejectScanFile(scans + "/b.scan");
  WriteBytes(scans + "/b.scan", "b2");
  EXPECT_EQ(RejectScanFile(scans + "/b.scan"), rejected + "/b-3.scan");

  EXPECT_EQ(moved, (std::vector<std::string>{rejected + "/a.scan", rejected + "/a-2.scan", rejected + "/a-3.scan"}));
  EXPECT_EQ(ReadBytes(rejected + "/a.scan"), "first");
  EXPECT_EQ(ReadBytes(rejected + "/a-2.scan"), "second");
  EXPECT_EQ(ReadBytes(rejected + "/a-3.scan"), "third");
  EXPECT_EQ(ReadBytes(rejected + "/b-2.scan"), "other");
  struct stat st {};
  ASSERT_EQ(stat(rejected.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);

  // A rejected file is no scan file of the folder any more.
  std::vector<std::string> listed;
  ListScanFiles(scans, &listed);
  EXPECT_TRUE(listed.empty());
}

TEST(ScanFiles, ARejectedFolderThatIsNoFolderKeepsTheFile) {
  ScratchDir dir;
  const std::string scans = dir.Path("Scans");
  fs::create_directories(scans);
  fs::create_directories(dir.Path("elsewhere"));
  fs::create_directory_symlink(dir.Path("elsewhere"), scans + "/Rejected");
  WriteBytes(scans + "/a.scan", "x");
  EXPECT_THROW(RejectScanFile(scans + "/a.scan"), std::runtime_error);
  EXPECT_TRUE(fs::exists(scans + "/a.scan"));
  EXPECT_TRUE(fs::is_empty(dir.Path("elsewhere")));
}

TEST(ScanFiles, EachFileIsImportedRejectedOrKept) {
  ScratchDir dir;
  CopyTemplateDatabase(dir.Path("db"));
  const std::string scans = dir.Path("Scans");
  fs::create_directories(scans);
  ImportDatabase db(dir.Path("db"));

  const std::string good = scans + "/good.scan";
  WriteScan(good, {BasicSection("PC1")});
  TScanFileResult r = ImportScanFile(*db.import, good);
  EXPECT_EQ(r.Outcome, TScanFileResult::Imported);
  EXPECT_FALSE(fs::exists(good));
  EXPECT_EQ(ImportScanFile(*db.import, good).Outcome, TScanFileResult::Gone);

  // Messages that do not name the file get its path in front.
  FixtureSection two_rows = BasicSection("PC1");
  two_rows.rows.push_back(two_rows.rows[0]);
  const std::string bad = scans + "/bad.scan";
  WriteScan(bad, {two_rows});
  r = ImportScanFile(*db.import, bad);
  EXPECT_EQ(r.Outcome, TScanFileResult::Rejected);
  EXPECT_EQ(r.Message, bad + ": List index out of bounds (1)");
  EXPECT_EQ(r.RejectedAs, scans + "/Rejected/bad.scan");
  EXPECT_FALSE(fs::exists(bad));
  EXPECT_TRUE(fs::exists(r.RejectedAs));

  // A file that cannot be read holds no bad content: it stays, with the same message.
  const std::string unreadable = scans + "/folder.scan";
  fs::create_directories(unreadable);
  r = ImportScanFile(*db.import, unreadable);
  EXPECT_EQ(r.Outcome, TScanFileResult::Kept);
  EXPECT_EQ(r.Message, unreadable + ": Decompression error, File: " + unreadable);
  EXPECT_TRUE(fs::is_directory(unreadable));

  // Another session holds the PC table: the failure passes, the file stays.
  const std::string later = scans + "/later.scan";
  WriteScan(later, {BasicSection("PC2")});
  {
    ImportDatabase other(dir.Path("db"));
    auto held = std::make_unique<varnex::TVARNEXTable>();
    held->SetSessionName(other.session->SessionName());
    held->SetDatabaseName(other.database->DatabaseName());
    held->SetTableName("TPC_ID");
    held->SetExclusive(true);
    held->Open();
    r = ImportScanFile(*db.import, later);
    EXPECT_EQ(r.Outcome, TScanFileResult::Kept) << r.Message;
    EXPECT_EQ(r.Message.rfind(later + ": ", 0), 0u) << r.Message;
    EXPECT_TRUE(fs::exists(later));
  }
  r = ImportScanFile(*db.import, later);
  EXPECT_EQ(r.Outcome, TScanFileResult::Imported) << r.Message;
}

// A file read ahead (as tessira reads the next file while it writes one) is written only while
// its path still names it, and only the file that was read is deleted.
TEST(ScanFiles, AFileReadAheadIsSettledOnlyWhileItsPathNamesIt) {
  ScratchDir dir;
  CopyTemplateDatabase(dir.Path("db"));
  const std::string scans = dir.Path("Scans");
  fs::create_directories(scans);
  ImportDatabase db(dir.Path("db"));
  auto model = [&](const std::string& host) {
    const auto pcs = db.Rows("TPC_ID");
    for (const auto& pc : pcs)
      if (pc.at("HOSTNAME") == host) {
        const auto bios = db.Rows("TPC_BIOS", std::stoi(pc.at("PC_ID")));
        return bios.empty() ? std::string("no BIOS") : bios[0].at("SYSTEMMODEL");
      }
    return std::string("no PC");
  };
  auto bios = [](const std::string& m) {
    return FixtureSection{"BIOS", "POS=i,SYSTEMMODEL=s", {{"1", m}}};
  };
  // Written beside and renamed over the path, as an upload ends: a new file of that name.
  auto replace = [&](const std::string& path, const std::vector<FixtureSection>& sections) {
    WriteScan(path + ".part", sections);
    fs::rename(path + ".part", path);
  };

  // Another importer took it meanwhile: nothing is written.
  const std::string a = scans + "/a.scan";
  WriteScan(a, {bios("A1"), BasicSection("PCA")});
  TScanRead read;
  read.Read(a, db.import->MaxInflatedSize);
  fs::remove(a);
  EXPECT_EQ(ImportScanFile(*db.import, read).Outcome, TScanFileResult::Gone);
  EXPECT_EQ(model("PCA"), "no PC");

  // A newer scan came under the same name: that one is imported, never the old one read.
  WriteScan(a, {bios("A1"), BasicSection("PCA")});
  read.Read(a, db.import->MaxInflatedSize);
  replace(a, {bios("A2"), BasicSection("PCA")});
  EXPECT_EQ(ImportScanFile(*db.import, read).Outcome, TScanFileResult::Imported);
  EXPECT_EQ(model("PCA"), "A2");
  EXPECT_FALSE(fs::exists(a));

  // A damaged file replaced by a good one after its read: the good one is imported, nothing
  // rejected.
  const std::string c = scans + "/c.scan";
  WriteBytes(c, "not a scan");
  read.Read(c, db.import->MaxInflatedSize);
  replace(c, {bios("C1"), BasicSection("PCC")});
  EXPECT_EQ(ImportScanFile(*db.import, read).Outcome, TScanFileResult::Imported);
  EXPECT_EQ(model("PCC"), "C1");
  EXPECT_FALSE(fs::exists(scans + "/" + kRejectedFolderName));

  // A new file arriving while the old one is written stays for the next run. The log of a
  // program linked by its SHA comes in the middle of the import.
  const std::string b = scans + "/b.scan";
  WriteScan(b, {bios("B1"), ProgramsSection({{"Tool", "1.0"}, {"Too", "l1.0"}}), BasicSection("PCB")});
  db.import->OnLog = [&](const std::string&) { replace(b, {bios("B2"), BasicSection("PCB")}); };
  read.Read(b, db.import->MaxInflatedSize);
  EXPECT_EQ(ImportScanFile(*db.import, read).Outcome, TScanFileResult::Imported);
  db.import->OnLog = nullptr;
  EXPECT_EQ(model("PCB"), "B1");
  ASSERT_TRUE(fs::exists(b));
  EXPECT_EQ(ImportScanFile(*db.import, b).Outcome, TScanFileResult::Imported);
  EXPECT_EQ(model("PCB"), "B2");
  EXPECT_FALSE(fs::exists(b));
}

}  // namespace
}  // namespace client
