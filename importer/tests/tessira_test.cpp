// tessira as a program: usage, command line, file selection, exit status, the end-to-end road
// of this machine's scan, crashes in the middle of an import and the inflation cap.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "client/ClientRoutines.h"
#include "client/ScanFiles.h"
#include "client/tests/import_test_util.h"
#include "importer/Tessira.h"
#include "platform/tests/deadline.h"
#include "scan/ScanFileReader.h"

extern char** environ;

namespace tessira {
namespace {

using namespace client::testing;
using varnex::testing::ScratchDir;

struct Result {
  int status = -1;  // exit code, -1 when killed or not started
  std::string out;
  long max_rss_kib = 0;
};

// A copy of tessira in a folder of its own, so its Database folder is the test's.
class TessiraTest : public ::testing::Test {
 protected:
  TessiraTest() {
    fs::create_directories(app_dir());
    const fs::path exe = fs::path(app_dir()) / "tessira";
    std::error_code ec;
    fs::create_hard_link(std::string(TRIVOK_BINARY_DIR) + "/bin/tessira", exe, ec);
    if (ec) fs::copy_file(std::string(TRIVOK_BINARY_DIR) + "/bin/tessira", exe);
    CopyTemplateDatabase(app_dir() + "/Database");
    fs::create_directories(scans());
  }
  std::string app_dir() const { return dir.Path("app"); }
  std::string scans() const { return dir.Path("Scans"); }
  std::string database() const { return app_dir() + "/Database"; }

  // Starts tessira with stdin from input (nullptr: end of input at once) and stdout to the
  // file out.
  pid_t Start(const std::vector<std::string>& args, const char* input = nullptr, const std::string& out = "stdout") {
    WriteBytes(dir.Path("stdin"), input ? input : "");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, dir.Path("stdin").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, dir.Path(out).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<std::string> all{app_dir() + "/tessira"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
  }
  Result Finish(pid_t pid, const std::string& out = "stdout") {
    Result r;
    if (pid < 0) return r;
    const auto end = std::chrono::steady_clock::now() + platform::testing::kChildDeadline;
    int status = 0;
    rusage ru{};
    while (wait4(pid, &status, WNOHANG, &ru) == 0) {
      if (std::chrono::steady_clock::now() >= end) {
        ADD_FAILURE() << "tessira still running; killed";
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &ru);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadBytes(dir.Path(out));
    r.max_rss_kib = ru.ru_maxrss;
    return r;
  }
  Result Run(const std::vector<std::string>& args, const char* input = nullptr) { return Finish(Start(args, input)); }

  std::string Scan(const std::string& name, const std::vector<FixtureSection>& sections) {
    const std::string path = scans() + "/" + name;
    WriteScan(path, sections);
    return path;
  }
  static std::vector<FixtureSection> Fixture(const std::string& host) {
    return {{"OS", "POS=i,OSTYPE=s,MAJORVERSION=i", {{"1", "Windows 10", "10"}}},
            ProgramsSection({{"Debian", "12"}, {"Tool", "1.0"}}), BasicSection(host)};
  }
  // The database as the test reads it (tessira must not run meanwhile).
  std::unique_ptr<ImportDatabase> Open() { return std::make_unique<ImportDatabase>(database()); }

  ScratchDir dir;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t b = 0;
  for (size_t e; (e = text.find('\n', b)) != std::string::npos; b = e + 1) out.push_back(text.substr(b, e - b));
  if (b < text.size()) out.push_back(text.substr(b));
  return out;
}

TEST_F(TessiraTest, UsageWaitsForOneLineOrTheEndOfInput) {
  const std::vector<std::string> usage = {"Malvorn Trivok Import 5.5.0.0", "", "Params:",
                                          "        [Path] or [\"Path\"] [DBServer]", "Example:",
                                          "        tessira /Scans", "", "Press return to exit"};
  for (const char* input : {"\nmore\n", static_cast<const char*>(nullptr)}) {
    const Result r = Run({}, input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Lines(r.out), usage);
  }
}

TEST_F(TessiraTest, CommandLineForms) {
  EXPECT_EQ(FolderArgument("\"/a/b/\""), "/a/b");
  EXPECT_EQ(FolderArgument("/a/b\\"), "/a/b");
  EXPECT_EQ(FolderArgument("/a/b//"), "/a/b/");
  EXPECT_EQ(FolderArgument("\""), "\"");

  // A quoted folder with a trailing separator; three arguments import locally.
  const std::string a = Scan("a.scan", Fixture("PCA"));
  Result r = Run({"\"" + scans() + "/\""});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(fs::exists(a));
  const std::string b = Scan("b.scan", Fixture("PCB"));
  r = Run({scans() + "/", "dbhost", "third"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(fs::exists(b));
  EXPECT_EQ(Open()->Rows("TPC_ID").size(), 2u);

  // Two arguments: the server, which answers with the engine's connection error for now.
  const std::string c = Scan("c.scan", Fixture("PCC"));
  r = Run({scans(), "dbhost"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(Lines(r.out).size(), 1u) << r.out;
  EXPECT_EQ(r.out.rfind("Exception: VARNEX Engine Error # 11280 ", 0), 0u) << r.out;
  EXPECT_TRUE(fs::exists(c));

  r = Run({"/x"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "Error, /x not found..\n");

  // No database folder beside the program: no connection, no file touched.
  fs::remove_all(database());
  WriteBytes(database(), "");
  r = Run({scans()});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "Error, can not connect to Database..\n");
  EXPECT_TRUE(fs::exists(c));
}

TEST_F(TessiraTest, OnlyNonEmptyPlainScanFilesAreImported) {
  const std::string good = Scan("good.scan", Fixture("PCA"));
  const std::string also = Scan("ALSO.SCAN", Fixture("PCB"));
  const std::string empty = scans() + "/empty.scan";
  WriteBytes(empty, "");
  const std::string hidden = Scan(".hidden.scan", Fixture("PCH"));
  const std::string other = Scan("notes.txt", Fixture("PCT"));
  fs::create_directories(dir.Path("elsewhere"));
  const std::string target = dir.Path("elsewhere/target.scan");
  WriteScan(target, Fixture("PCL"));
  fs::create_symlink(target, scans() + "/link.scan");
  fs::create_directories(scans() + "/dir.scan");

  std::vector<std::string> listed;
  client::ListScanFiles(scans(), &listed);
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), (std::set<std::string>{good, also}));

  const Result r = Run({scans()});
  EXPECT_EQ(r.status, 0) << r.out;
  for (const std::string& kept : {empty, hidden, other, scans() + "/link.scan", target}) EXPECT_TRUE(fs::exists(kept)) << kept;
  EXPECT_FALSE(fs::exists(good));
  EXPECT_FALSE(fs::exists(also));
  // Nothing in an empty folder: connects, lists nothing, prints nothing, status 0.
  const Result again = Run({scans()});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "");
}

TEST_F(TessiraTest, DamagedFilesAreSetAsideWhileTheOthersAreImported) {
  const std::string a = Scan("a.scan", Fixture("PCA"));
  const std::string truncated = scans() + "/t.scan";
  const std::string cut = ReadBytes(a).substr(0, 100);
  WriteBytes(truncated, cut);
  const std::string no_basic = Scan("n.scan", {{"OS", "POS=i", {{"1"}}}});
  FixtureSection two_rows = BasicSection("PCB");
  two_rows.rows.push_back(two_rows.rows[0]);
  const std::string bad_basic = Scan("b.scan", {two_rows});
  const std::string z = Scan("z.scan", Fixture("PCZ"));
  // A file of the same name rejected by an earlier run stays as it is.
  const std::string rejected = scans() + "/Rejected";
  fs::create_directories(rejected);
  WriteBytes(rejected + "/t.scan", "earlier");

  const Result r = Run({scans()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("] " + truncated + ": Decompression error, File: " + truncated + "\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("] " + no_basic + ": No basic section, File: " + no_basic + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("] " + bad_basic + ": List index out of bounds (1)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("] Rejected " + truncated + ", moved to " + rejected + "/t-2.scan\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(ReadBytes(rejected + "/t-2.scan"), cut);
  EXPECT_EQ(ReadBytes(rejected + "/t.scan"), "earlier");
  for (const char* name : {"n.scan", "b.scan"}) EXPECT_TRUE(fs::exists(rejected + "/" + name)) << name;
  for (const std::string& gone : {a, z, truncated, no_basic, bad_basic}) EXPECT_FALSE(fs::exists(gone)) << gone;
  EXPECT_EQ(Open()->Rows("TPC_ID").size(), 2u);

  // The next run does not see them.
  const Result again = Run({scans()});
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(again.out, "");
  EXPECT_TRUE(fs::exists(rejected + "/t-2.scan"));
}

// A file that fails on a table another program holds stays for the next run.
TEST_F(TessiraTest, AFileFailingOnALockedTableStays) {
  const std::string a = Scan("a.scan", Fixture("PCA"));
  {
    auto db = Open();
    auto held = db->Table("TPC_OS");
    held->Close();
    held->SetExclusive(true);
    held->Open();
    const Result r = Run({scans()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("] " + a + ": "), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(a));
    EXPECT_FALSE(fs::exists(scans() + "/Rejected"));
  }
  const Result r = Run({scans()});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(fs::exists(a));
}

// A zlib stream of n zero bytes, deflated in pieces so the test never holds them all.
std::string ZlibOfZeros(size_t n) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, Z_BEST_COMPRESSION), Z_OK);
  const std::string zeros(size_t{1} << 20, '\0');
  std::string out;
  char buf[1 << 16];
  for (int flush = Z_NO_FLUSH; flush != Z_FINISH;) {
    const size_t piece = std::min(n, zeros.size());
    n -= piece;
    flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(piece);
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

TEST_F(TessiraTest, AFileInflatingBeyondTheCapIsRefusedWithinTheCap) {
  // A 400 MiB bomb: refused once the reader's 64 MiB cap is passed, and set aside.
  const std::string big = scans() + "/big.scan";
  WriteBytes(big, ZlibOfZeros(size_t{400} << 20));
  const Result r = Run({scans()});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("] " + big + ": Decompression error, File: " + big), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(scans() + "/Rejected/big.scan"));
  // The sanitizers keep freed memory in quarantine: the peak says nothing there.
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(r.max_rss_kib, 150L << 10);
#endif
}

// This machine's scan by trivok, imported by tessira: the PC row, and per kept section as many
// of the PC's rows as the file holds (counted by a small Python reader).
TEST_F(TessiraTest, ThisMachinesScanEndToEnd) {
  ASSERT_EQ(RunChild({std::string(TRIVOK_BINARY_DIR) + "/bin/trivok", scans()}), 0);
  std::vector<std::string> files;
  client::ListScanFiles(scans(), &files);
  ASSERT_EQ(files.size(), 1u);
  const std::string file = files[0];
  const std::string host = client::ReadComputerName();
  EXPECT_EQ(fs::path(file).filename().string(), host + ".scan");

  std::map<std::string, size_t> counts;
  {
    const std::string cmd = "python3 " + std::string(TRIVOK_SOURCE_DIR) + "/importer/tests/count_scan_rows.py '" + file + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char name[64];
    size_t n = 0;
    while (std::fscanf(p, "%63s %zu", name, &n) == 2) counts[name] = n;
    ASSERT_EQ(pclose(p), 0);
  }
  std::vector<scan::ScanSection> sections;
  ASSERT_TRUE(scan::ReadScanFile(file, &sections).ok());
  ASSERT_EQ(counts.size(), sections.size());
  std::set<std::pair<std::string, std::string>> pairs;
  for (const scan::ScanSection& s : sections) {
    EXPECT_EQ(counts[s.name], s.rows.size()) << s.name;
    if (s.name != "PROGRAMS") continue;
    for (const auto& row : s.rows)
      pairs.insert({client::ConvertScanText(row[s.FieldIndex("PRODUKT")], 100),
                    client::ConvertScanText(row[s.FieldIndex("SWVERSION")], 100)});
  }

  const Result r = Run({scans()});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("] Import " + file + " ("), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" Sec.)\n"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(file));

  const std::string shell = std::string(TRIVOK_BINARY_DIR) + "/bin/varnexsql " + database() +
                            " 'SELECT HOSTNAME, ISADMIN FROM TPC_ID'";
  EXPECT_EQ(FirstLineOf(shell).substr(0, host.size() + 1), host + "|");

  auto db = Open();
  const auto pcs = db->Rows("TPC_ID");
  ASSERT_EQ(pcs.size(), 1u);
  const int pc = std::stoi(pcs[0].at("PC_ID"));
  std::vector<std::string> names;
  db->database->Handle()->ListTableNames(names);
  const std::set<std::string> tables(names.begin(), names.end());
  int kept = 0;
  for (const auto& [name, n] : counts) {
    if (!tables.count("TPC_" + name) || name == "ID") continue;
    ++kept;
    EXPECT_EQ(db->Rows("TPC_" + name, pc).size(), n) << name;
  }
  EXPECT_GT(kept, 10);
  EXPECT_GT(counts["PROGRAMS"], 0u);
  std::set<std::pair<std::string, std::string>> catalogue;
  for (const auto& row : db->Rows("TPROGRAMS")) catalogue.insert({row.at("PRODUKT"), row.at("SWVERSION")});
  for (const auto& p : pairs) EXPECT_TRUE(catalogue.count(p)) << p.first << " " << p.second;
  // tessira leaves the search text alone.
  EXPECT_EQ(db->Rows("TPC_ID", pc, true)[0].at("PC_TAGS"), "<null>");
}

// kill -9 at random moments of a 50-file import, then a full run: after every kill each PC's
// rows are those of one whole file of it, and a PC whose files are all gone has its rows.
TEST_F(TessiraTest, KilledImportsLeaveWholeFiles) {
  constexpr int kHosts = 10, kFiles = 50;
  std::map<std::string, std::vector<int>> files_of;  // host -> file ids
  for (int f = 0; f < kFiles; ++f) {
    const std::string host = "PC" + std::to_string(f % kHosts);
    FixtureSection os{"OS", "POS=i,OSTYPE=s,MAJORVERSION=i", {}};
    for (int i = 0; i < 1 + f % 3; ++i) os.rows.push_back({std::to_string(i + 1), "W", std::to_string(f)});
    std::vector<std::pair<std::string, std::string>> programs;
    for (int i = 0; i < 20 + f; ++i) programs.push_back({"Program" + std::to_string(i), std::to_string(f)});
    Scan("f" + std::to_string(f) + ".scan", {os, ProgramsSection(programs), BasicSection(host)});
    files_of[host].push_back(f);
  }
  auto check = [&](const char* when) {
    auto db = Open();
    std::map<int, std::string> host_of;
    for (const auto& row : db->Rows("TPC_ID")) host_of[std::stoi(row.at("PC_ID"))] = row.at("HOSTNAME");
    std::set<std::string> present;
    for (const auto& [pc, host] : host_of) {
      present.insert(host);
      const auto os = db->Rows("TPC_OS", pc);
      ASSERT_FALSE(os.empty()) << when << " " << host;
      const int f = std::stoi(os[0].at("MAJORVERSION"));
      for (const auto& row : os) EXPECT_EQ(row.at("MAJORVERSION"), std::to_string(f)) << when << " " << host;
      EXPECT_EQ(static_cast<int>(os.size()), 1 + f % 3) << when << " " << host;
      EXPECT_EQ(static_cast<int>(db->Rows("TPC_PROGRAMS", pc).size()), 20 + f) << when << " " << host;
      EXPECT_EQ(f % kHosts, std::stoi(host.substr(2))) << when;
    }
    for (const auto& [host, ids] : files_of) {
      bool any_gone = false;
      for (int f : ids) any_gone |= !fs::exists(scans() + "/f" + std::to_string(f) + ".scan");
      EXPECT_TRUE(!any_gone || present.count(host)) << when << ": a file of " << host << " is gone, its rows are not there";
    }
  };

  // One full run's duration bounds the kill moments.
  const auto t0 = std::chrono::steady_clock::now();
  Run({dir.Path("none")});  // start-up and shut-down only
  const auto startup = std::chrono::steady_clock::now() - t0;
  std::mt19937 rng(4711);
  for (int round = 0; round < 8; ++round) {
    const auto limit = std::chrono::duration_cast<std::chrono::microseconds>(startup * 6);
    std::uniform_int_distribution<long> moment(0, std::max<long>(1, limit.count()));
    const pid_t pid = Start({scans()});
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(rng)));
    kill(pid, SIGKILL);
    Finish(pid);
    check(("after kill " + std::to_string(round)).c_str());
  }
  const Result r = Run({scans()});
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<std::string> left;
  client::ListScanFiles(scans(), &left);
  EXPECT_TRUE(left.empty());
  check("after the full run");
}

// Two importers on one folder at once (each reading its next file while it writes one): every
// file is imported by one of them, none is rejected, and each PC holds one whole file's rows.
TEST_F(TessiraTest, TwoImportersOnOneFolderLoseNothing) {
  constexpr int kHosts = 8, kFiles = 40;
  for (int f = 0; f < kFiles; ++f) {
    FixtureSection os{"OS", "POS=i,OSTYPE=s,MAJORVERSION=i", {}};
    for (int i = 0; i < 1 + f % 3; ++i) os.rows.push_back({std::to_string(i + 1), "W", std::to_string(f)});
    std::vector<std::pair<std::string, std::string>> programs;
    for (int i = 0; i < 20 + f; ++i) programs.push_back({"Program" + std::to_string(i), std::to_string(f)});
    Scan("f" + std::to_string(f) + ".scan", {os, ProgramsSection(programs), BasicSection("PC" + std::to_string(f % kHosts))});
  }
  const pid_t a = Start({scans()}, nullptr, "out-a"), b = Start({scans()}, nullptr, "out-b");
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  const Result ra = Finish(a, "out-a"), rb = Finish(b, "out-b");
  // A file may meet the other's lock and stay for the next run; none is rejected.
  int imported = 0;
  for (const Result* r : {&ra, &rb})
    for (const std::string& line : Lines(r->out)) {
      EXPECT_EQ(line.find("Rejected"), std::string::npos) << line;
      imported += line.find("] Import ") != std::string::npos;
    }
  EXPECT_GT(imported, 0);
  const Result last = Run({scans()});
  EXPECT_EQ(last.status, 0) << last.out;
  std::vector<std::string> left;
  client::ListScanFiles(scans(), &left);
  EXPECT_TRUE(left.empty());
  EXPECT_FALSE(fs::exists(scans() + "/" + client::kRejectedFolderName));

  auto db = Open();
  const auto pcs = db->Rows("TPC_ID");
  ASSERT_EQ(static_cast<int>(pcs.size()), kHosts);
  for (const auto& pc : pcs) {
    const int id = std::stoi(pc.at("PC_ID"));
    const auto os = db->Rows("TPC_OS", id);
    ASSERT_FALSE(os.empty()) << pc.at("HOSTNAME");
    const int f = std::stoi(os[0].at("MAJORVERSION"));
    EXPECT_EQ("PC" + std::to_string(f % kHosts), pc.at("HOSTNAME"));
    EXPECT_EQ(static_cast<int>(os.size()), 1 + f % 3) << pc.at("HOSTNAME");
    EXPECT_EQ(static_cast<int>(db->Rows("TPC_PROGRAMS", id).size()), 20 + f) << pc.at("HOSTNAME");
  }
}

}  // namespace
}  // namespace tessira
