#include "scan/TrivokConsole.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "platform/machine.h"
#include "scan/ScanFileReader.h"

#include "scan/tests/ScanTestUtil.h"

namespace scan {
namespace {

namespace fs = std::filesystem;

using testing::StringOutput;
using testing::TempDir;

// Output of a shell command ("" when it cannot run).
std::string Shell(const std::string& cmd) {
  FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  std::string text;
  char buf[512];
  while (p && fgets(buf, sizeof(buf), p)) text += buf;
  if (p) pclose(p);
  return text;
}

std::string Machine() {
  std::string m;
  EXPECT_TRUE(platform::MachineName(&m).ok());
  return m;
}

TEST(ScanFilePath, StripsOneTrailingSeparator) {
  EXPECT_EQ(ScanFilePath("/srv/scans/", "PC1"), "/srv/scans/PC1.scan");
  EXPECT_EQ(ScanFilePath("/srv/scans", "PC1"), "/srv/scans/PC1.scan");
  EXPECT_EQ(ScanFilePath("/", "PC1"), "/PC1.scan");
}

TEST(RunTrivok, MissingFolder) {
  for (const char* arg : {"/nonexistent", "-A", ""}) {
    StringOutput out;
    std::istringstream in;
    EXPECT_EQ(RunTrivok({arg}, in, out), 1) << arg;
    EXPECT_NE(out.text.find("\nAuf das Verzeichnis kann nicht zugegriffen werden, " +
                            std::string(arg) + "\n"),
              std::string::npos)
        << out.text;
    EXPECT_EQ(out.text.find("Start trivok"), std::string::npos);
  }
}

TEST(RunTrivok, ScansIntoTheFolderWithSystem19) {
  TempDir dir;
  StringOutput out;
  std::istringstream in;
  // Extra arguments have no effect; a trailing "/" gives the same path.
  ASSERT_EQ(RunTrivok({dir.path() + "/", "-A"}, in, out), 0) << out.text;
  const std::string path = dir.path() + "/" + Machine() + ".scan";
  const std::regex shape(
      "trivok 5\\.5\\.0\\.0[^\n]*\nDas System wird gescannt, dieser Vorgang kann etwas "
      "dauern\\.\nStart trivok \\.+ Ok\nScan gespeichert unter: " +
      std::regex_replace(path, std::regex("[.]"), "\\.") + "\n");
  EXPECT_TRUE(std::regex_match(out.text, shape)) << out.text;

  std::vector<ScanSection> secs;
  ASSERT_TRUE(ReadScanFile(path, &secs).ok());
  ASSERT_FALSE(secs.empty());
  const ScanSection& s = secs.back();
  EXPECT_EQ(s.name, "SYSTEM19");
  std::vector<std::string> names;
  for (const ScanField& f : s.fields) names.push_back(f.name + "=" + f.type);
  EXPECT_EQ(names, (std::vector<std::string>{"HOSTNAME=s", "SYSTEMUUID=s", "TRIVOKOID=s",
                                             "SCANDATE=ts", "LOGONUSER=s", "REG_USER=s",
                                             "REG_DOMAIN=s", "ISADMIN=b", "TRIVOKVER=s",
                                             "SRVCOMMENT=s", "SCANIP=s"}));
  ASSERT_EQ(s.rows.size(), 1u);
  const auto& row = s.rows[0];
  EXPECT_EQ(row[s.FieldIndex("HOSTNAME")], Machine());
  EXPECT_EQ(row[s.FieldIndex("ISADMIN")], geteuid() == 0 ? "1" : "0");
  EXPECT_EQ(row[s.FieldIndex("TRIVOKVER")], "5.5.0.0");
  EXPECT_TRUE(std::regex_match(row[s.FieldIndex("SCANDATE")], std::regex("[0-9]{6}:[0-9]{1,8}")));
  const passwd* pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(row[s.FieldIndex("LOGONUSER")], pw->pw_name);

  // Peers: the host name, the interface list and the login history.
  std::string host = Shell("hostname -s | tr a-z A-Z | cut -c1-15 | tr -d '\\n'");
  if (!host.empty()) {
    EXPECT_EQ(row[s.FieldIndex("HOSTNAME")], host);
  }
  if (Shell("command -v ip") != "") {
    const std::string ips = Shell(
        "ip -4 -o addr show up | awk '$2 != \"lo\" {sub(\"/.*\", \"\", $4); print $4}' | "
        "paste -sd, | tr -d '\\n'");
    EXPECT_EQ(row[s.FieldIndex("SCANIP")], ips);
  }
  if (Shell("command -v last") != "") {
    const std::string last = Shell(
        "last -n1 -w | awk 'NR == 1 && $1 != \"wtmp\" && $1 != \"reboot\" {printf \"%s\", $1}'");
    EXPECT_EQ(row[s.FieldIndex("REG_USER")], last);
  }

  // A second run replaces the file.
  StringOutput again;
  ASSERT_EQ(RunTrivok({dir.path()}, in, again), 0) << again.text;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(RunTrivok, WithoutArgumentShowsUsageWaitsAndScansIntoTheCurrentFolder) {
  TempDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  StringOutput out;
  std::istringstream in("\n");
  const int rc = RunTrivok({}, in, out);
  fs::current_path(before);
  EXPECT_EQ(rc, 0) << out.text;
  EXPECT_NE(out.text.find("\n\nBefehl: trivok Verzeichnis\n"), std::string::npos) << out.text;
  EXPECT_NE(out.text.find("\nPress [Enter] to Scan ...\nPress [CTRL + C] to Exit ...\n"),
            std::string::npos);
  // The usage block as a whole, its examples included.
  EXPECT_NE(out.text.find("\n\nBefehl: trivok Verzeichnis\ntrivok /pfad/zum/ordner\noder\n"
                          "trivok /mnt/server/freigabe\n\nPress [Enter] to Scan ...\n"),
            std::string::npos)
      << out.text;
  EXPECT_TRUE(fs::exists(dir.path() + "/" + Machine() + ".scan"));
}

// The program itself: exit status and output on a missing folder, end of input as Enter.
TEST(TrivokProgram, ExitStatus) {
  const std::string exe = TRIVOK_BINARY_DIR "/bin/trivok";
  auto run = [&](const std::string& args) {
    const std::string cmd = "timeout -k 5 60 " + exe + " " + args + " </dev/null 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string text;
    char buf[512];
    while (p && fgets(buf, sizeof(buf), p)) text += buf;
    const int st = p ? pclose(p) : -1;
    return std::make_pair(WIFEXITED(st) ? WEXITSTATUS(st) : -1, text);
  };
  auto [rc, text] = run("/nonexistent");
  EXPECT_EQ(rc, 1);
  EXPECT_NE(text.find("Auf das Verzeichnis kann nicht zugegriffen werden, /nonexistent\n"),
            std::string::npos)
      << text;
  TempDir dir;
  std::tie(rc, text) = run(dir.path());
  EXPECT_EQ(rc, 0) << text;
  EXPECT_NE(text.find(" Ok\nScan gespeichert unter: "), std::string::npos) << text;
}

}  // namespace
}  // namespace scan
