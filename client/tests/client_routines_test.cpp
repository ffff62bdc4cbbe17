/*
 * Tests the client's helpers for file names, the registry store, GUIDs, SHA-1 texts, file facts,
 * parameter splitting, program starts, folders and month arithmetic. Tests that touch the disk
 * work in a TempTree and turn the registry store, TMPDIR, HOME or XDG_DATA_HOME to it, so the
 * user's own data stays out of play. Expected values come from an independent source where there
 * is one: sha1sum, stat, the passwd entry or a quoting routine written here. Started programs run
 * on their own, so their output has to be waited for.
 */
#include "client/ClientRoutines.h"
#include "platform/civil.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "client/tests/client_test_util.h"
#include "platform/machine.h"
#include "platform/tests/test_support.h"

namespace client {
namespace {

namespace fs = std::filesystem;
using client::testing::FirstLineOf;
using client::testing::ModeOf;
using client::testing::ScopedEnv;
using client::testing::TestProgram;
using platform::testing::ReadFileBytes;
using platform::testing::TempTree;

TEST(ClientRoutines, StripTrailingBackslash) {
  // One backslash goes at most: two at the end leave one. A slash is no backslash and stays.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"C:\\", "C:"}, {"C:\\x", "C:\\x"}, {"", ""}, {"a\\\\", "a\\"}, {"/", "/"}};
  for (const auto& c : cases) EXPECT_EQ(StripTrailingBackslash(c.in), c.out) << c.in;
}

TEST(ClientRoutines, IsValidFileName) {
  const struct {
    const char* text;
    bool with_flag, without_flag;
  } cases[] = {
      {"a.b", false, true},       {"ab", true, true},       {"a;b", true, false},
      {"\xC3\xA4", true, true},   // ä (U+00E4, in the checked range, not forbidden)
      {"\xE2\x82\xAC", true, true},  // €
      {"", false, false},         {"a*b", false, true},     {"a'b", true, false},
      {"a+b", true, false},       {"a=b", true, false},     {"a[b]", true, false},
      {"a:b", false, true},       {"a?b", false, true},     {"a\\b", false, false},
      {"a/b", false, false},      {"a|b", false, false},    {"a\"b", false, false},
      {"a<b", false, false},      {"a>b", false, false},
      {"a\xFF" "b", false, false},  // no UTF-8
      {"\xC0\xAE", false, false},   // an overlong "."
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidFileName(c.text, true), c.with_flag) << "flag set: " << c.text;
    EXPECT_EQ(IsValidFileName(c.text, false), c.without_flag) << "flag clear: " << c.text;
  }
}

TEST(ClientRoutines, RegistryValues) {
  TempTree t;
  // Must stand before the first registry call, which would otherwise go to the real store.
  platform::ScopedRegistryStoreDir store(t.path());
  const auto cu = platform::HKEY_CURRENT_USER;
  const char* key = "Software\\Malvorn\\Trivok\\Test";
  EXPECT_EQ(ReadRegInteger(cu, key, "Missing"), 0);  // key missing
  EXPECT_EQ(ReadRegString(cu, key, "Missing"), "");

  // The key does not exist yet; the write creates it.
  WriteRegInteger(cu, key, "Count", -7);
  WriteRegString(cu, key, "Name", "Grüße \"x\"");
  EXPECT_EQ(ReadRegInteger(cu, key, "Count"), -7);
  EXPECT_EQ(ReadRegString(cu, key, "Name"), "Grüße \"x\"");
  EXPECT_EQ(ReadRegInteger(cu, key, "Missing"), 0);   // value missing
  EXPECT_EQ(ReadRegInteger(cu, key, "Name"), 0);      // another type: no exception
  EXPECT_EQ(ReadRegString(cu, key, "Count"), "");

  const std::string file = platform::RegistryStoreFile(cu);
  ASSERT_FALSE(file.empty());
  // rfind with position 0 tests for a prefix: the store file lies inside the temp folder.
  EXPECT_EQ(file.rfind(t.path(), 0), 0u);
  EXPECT_EQ(ModeOf(file), 0600);

  // A fresh read goes to the file (nothing cached): another store folder sees nothing.
  {
    TempTree other;
    platform::ScopedRegistryStoreDir store2(other.path());
    EXPECT_EQ(ReadRegInteger(cu, key, "Count"), 0);
  }
  // The inner store's scope has ended, so the first folder is in force again and its value is
  // found.
  EXPECT_EQ(ReadRegInteger(cu, key, "Count"), -7);

  auto read = OpenRegistryRead();
  ASSERT_TRUE(read->OpenKeyReadOnly(key));
  EXPECT_EQ(read->ReadInteger("Count"), -7);
  auto full = OpenRegistryFull();
  EXPECT_TRUE(full->OpenKey("Software\\Malvorn\\Trivok\\New", true));
}

TEST(ClientRoutines, NamesOfUserAndMachine) {
  // The expected name belongs to the effective user and comes from the account database, not from
  // an environment variable.
  const passwd* pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(GetWinUserName(), pw->pw_name);
  std::string machine;
  ASSERT_TRUE(platform::MachineName(&machine).ok());
  EXPECT_EQ(ReadComputerName(), machine);
}

TEST(ClientRoutines, GuidTexts) {
  // The form of a random (version 4) GUID: the third group starts with 4, the fourth with 8, 9, A
  // or B.
  const std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string g = GetGUIDString();
    // 32 hex digits, 4 hyphens and 2 braces make 38.
    ASSERT_EQ(g.size(), 38u);
    EXPECT_TRUE(std::regex_match(g, form)) << g;
    seen.insert(g);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(ClientRoutines, FileSHA1TextEqualsSha1sum) {
  TempTree t;
  // 5 << 20 is 5,242,880 bytes.
  std::string five_mib(5 << 20, '\0');
  for (size_t i = 0; i < five_mib.size(); ++i) five_mib[i] = static_cast<char>((i * 131) >> 3);
  const struct {
    const char* name;
    std::string data;
  } cases[] = {{"empty", ""}, {"one", "x"}, {"five", five_mib}};
  for (const auto& c : cases) {
    const std::string file = t.Write(c.name, c.data);
    // sha1sum prints 40 lower-case hex digits and then the file name; the digits are cut off and
    // raised to the upper case that FileSHA1Text gives.
    std::string expect = FirstLineOf("sha1sum '" + file + "'").substr(0, 40);
    for (char& ch : expect) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    ASSERT_EQ(expect.size(), 40u) << c.name;
    EXPECT_EQ(FileSHA1Text(file), expect) << c.name;
  }
  EXPECT_EQ(FileSHA1Text(t.Abs("missing")), "");
  EXPECT_EQ(FileSHA1Text(t.path()), "");  // a folder
}

TEST(ClientRoutines, FileFactsByName) {
  TempTree t;
  const std::string b = t.Write("b.txt", "12345");
  t.Write("a.log", "1");
  t.Write("c.txt", "1234567");
  t.Dir("a.txt");  // a folder that matches first is passed over
  EXPECT_EQ(FileSizeByName(b), 5);
  EXPECT_EQ(FileSizeByName(t.Abs("*.txt")), 5);  // first match in name order: b.txt
  EXPECT_EQ(FileSizeByName(t.Abs("*.none")), 0);
  EXPECT_EQ(FileSizeByName(t.Abs("missing")), 0);

  EXPECT_EQ(FileCreationTimeByName(t.Abs("missing")), 0);
  // stat prints the birth time in whole seconds, or 0 where the file system does not know it. The
  // "0" in front keeps stoll from throwing on an empty line and does not change a number.
  const long long birth = std::stoll("0" + FirstLineOf("stat -c %W '" + b + "'"));
  const platform::db::TDateTime got = FileCreationTimeByName(t.Abs("b.*"));
  if (birth == 0) {
    EXPECT_EQ(got, 0);
  } else {
    // Days since 30 Dec 1899 back to seconds since 1970 (the fraction of a second dropped).
    const double seconds = (got - 25569.0) * 86400.0;
    // 25569 is the day number of 1970-01-01. One second of tolerance covers the fraction that stat
    // drops.
    EXPECT_NEAR(seconds, static_cast<double>(birth), 1.0);
    // Never the modification time: an old mtime does not move the answer.
    ASSERT_EQ(system(("touch -m -d 2001-01-01 '" + b + "'").c_str()), 0);
    EXPECT_NEAR((FileCreationTimeByName(b) - 25569.0) * 86400.0, static_cast<double>(birth),
                1.0);
  }
}

TEST(ClientRoutines, SplitParameters) {
  using V = std::vector<std::string>;
  // The rules the rows pin down: blanks and tabs separate outside quotes; backslashes count as
  // escapes just before a quote, where 2n of them give n and a working quote, and 2n+1 give n and
  // a literal one. Thus \\\"q becomes \"q, while the backslashes of C:\Program stay. A doubled
  // quote inside quotes is one quote, "" alone is an empty argument, and shell signs are plain
  // text.
  const struct {
    const char* in;
    V out;
  } cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"\"a b\" c", {"a b", "c"}},
      {"x\\\"y", {"x\"y"}},
      {"\"f\"\"g\"", {"f\"g"}},
      {"a\"b c\"d", {"ab cd"}},
      {"C:\\Program Files\\x", {"C:\\Program", "Files\\x"}},
      {"\"C:\\dir\\\\\" next", {"C:\\dir\\", "next"}},
      {"\\\\\\\"q", {"\\\"q"}},
      {"\"\"", {""}},
      {"\"unclosed run", {"unclosed run"}},
      {"; touch /tmp/x", {";", "touch", "/tmp/x"}},
      {"$(id) `id` | &", {"$(id)", "`id`", "|", "&"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitParameters(c.in), c.out) << c.in;
}

// Quotes one argument the way Windows programs build command lines for that rule.
std::string QuoteArgument(const std::string& arg) {
  // An empty argument must be quoted too, or it would vanish from the line.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  // Each round takes a run of n backslashes and the character after it, because that character
  // decides how the run is written.
  for (size_t i = 0;; ++i) {
    size_t n = 0;
    while (i < arg.size() && arg[i] == '\\') ++n, ++i;
    if (i == arg.size()) {
      out.append(2 * n, '\\');
      break;
    }
    // Doubles the run and adds one backslash for the quote itself: one backslash and a quote
    // become three backslashes and a quote.
    if (arg[i] == '"') out.append(2 * n + 1, '\\');
    else out.append(n, '\\');
    out += arg[i];
  }
  return out + "\"";
}

TEST(ClientRoutines, SplitParametersUndoesQuoting) {
  // A fixed seed gives the same 2000 rounds on every run, so a failure can be repeated.
  std::mt19937 rng(36);
  // Mostly characters with a meaning to the splitter, so that short texts hit the hard
  // combinations. The array has no closing zero, so its sizeof is the number of characters, 6.
  const char alphabet[] = {'a', ' ', '\t', '"', '\\', ';'};
  for (int round = 0; round < 2000; ++round) {
    // Zero to three arguments of zero to six characters, which includes empty lines and empty
    // arguments.
    std::vector<std::string> args(rng() % 4);
    for (std::string& a : args)
      for (size_t n = rng() % 7; n > 0; --n) a += alphabet[rng() % sizeof alphabet];
    std::string line;
    // A quoted argument has at least two characters, so the line is empty before the first one
    // alone and no separator is lost.
    for (const std::string& a : args) line += (line.empty() ? "" : " ") + QuoteArgument(a);
    ASSERT_EQ(SplitParameters(line), args) << line;
  }
}

// Waits for the probe's output file (it is written by rename, so it is whole).
std::string WaitForFile(const std::string& path) {
  // The started program is not waited for by RunProgram, so the file is polled for up to the
  // deadline.
  const auto end = std::chrono::steady_clock::now() + platform::testing::kChildDeadline;
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > end) {
      ADD_FAILURE() << "no output from the started program: " << path;
      return "";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ReadFileBytes(path);
}

TEST(ClientRoutines, RunProgramPassesArgumentsWithoutShell) {
  TempTree t;
  const std::string out = t.Abs("args");
  // Set before the start, because the program takes over the environment as it is then.
  ScopedEnv env("CLIENT_ARGS_PROBE_OUT", out);
  const std::string pwned = t.Abs("pwned");
  ASSERT_TRUE(RunProgram(TestProgram("client_args_probe"),
                         "\"a b\" x\\\"y ; touch " + pwned + " $(touch " + pwned + ")"));
  const std::string got = WaitForFile(out);
  // The zero bytes are added as single characters, since one inside a literal would end the text
  // there. The text in $( ) is split at its blank like any other.
  const std::string expect = std::string("a b") + '\0' + "x\"y" + '\0' + ";" + '\0' + "touch" +
                             '\0' + pwned + '\0' + "$(touch" + '\0' + pwned + ")" + '\0';
  EXPECT_EQ(got, expect);
  // Run by a shell, the line would have created this file through "; touch" or through $( ). The
  // probe has written its output by now, so the check does not come too early.
  EXPECT_FALSE(fs::exists(pwned));

  EXPECT_FALSE(RunProgram(t.Abs("no-such-program"), ""));
  EXPECT_FALSE(RunProgram("", "x"));
}

TEST(ClientRoutines, TempDirIsPrivatePerUser) {
  TempTree t;
  ScopedEnv env("TMPDIR", t.path());
  const std::string expect = t.path() + "/trivok-" + std::to_string(geteuid());
  EXPECT_EQ(GetTempDir(), expect);
  EXPECT_EQ(ModeOf(expect), 0700);
  // Opens the folder to everybody, to see the next call set the mode back.
  ASSERT_EQ(chmod(expect.c_str(), 0777), 0);
  EXPECT_EQ(GetTempDir(), expect);
  EXPECT_EQ(ModeOf(expect), 0700);  // narrowed again

  // Someone else's link in its place is refused and left alone.
  fs::remove(expect);
  const std::string elsewhere = t.Dir("elsewhere");
  ASSERT_EQ(chmod(elsewhere.c_str(), 0755), 0);
  fs::create_directory_symlink(elsewhere, expect);
  EXPECT_EQ(GetTempDir(), "");
  // The mode 0755 shows that the folder behind the link was not narrowed to 0700.
  EXPECT_EQ(ModeOf(elsewhere), 0755);
  // The archive cache lies below the temp folder, so it fails along with it.
  EXPECT_EQ(GetArchiveCacheDir("TDOKUMENT"), "");
  fs::remove(expect);
  // A plain file in the folder's place is refused as well.
  t.Write("trivok-" + std::to_string(geteuid()), "a file");
  EXPECT_EQ(GetTempDir(), "");
}

TEST(ClientRoutines, ArchiveCache) {
  TempTree t;
  ScopedEnv env("TMPDIR", t.path());
  const std::string cache = GetTempDir() + "/DataArchivCache";
  const std::string dok = GetArchiveCacheDir("TDOKUMENT");
  EXPECT_EQ(dok, cache + "/TDOKUMENT/");
  EXPECT_TRUE(fs::is_directory(dok));
  // Names that would stand for the cache itself or lead to another level are refused.
  for (const char* bad : {"", "..", "a/b", "."}) EXPECT_EQ(GetArchiveCacheDir(bad), "") << bad;

  // Files at every depth of the subfolders go; folders and files directly in the cache stay;
  // a link to a file outside is removed, its target kept.
  const std::string outside = t.Write("outside/keep.txt", "x");
  std::ofstream(dok + "a.pdf") << "1";
  fs::create_directories(dok + "sub/deeper");
  std::ofstream(dok + "sub/deeper/b.doc") << "2";
  std::ofstream(dok + ".hidden") << "3";
  std::ofstream(cache + "/top.txt") << "4";
  fs::create_symlink(outside, dok + "link");
  fs::create_directory_symlink(t.Abs("outside"), dok + "dirlink");
  ClearArchiveCache();
  EXPECT_FALSE(fs::exists(dok + "a.pdf"));
  EXPECT_FALSE(fs::exists(dok + "sub/deeper/b.doc"));
  EXPECT_FALSE(fs::exists(dok + ".hidden"));
  // exists alone follows a link and would report a dangling one as missing. symlink_status looks
  // at the link itself.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dok + "link")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dok + "dirlink")));
  EXPECT_TRUE(fs::is_directory(dok + "sub/deeper"));
  EXPECT_TRUE(fs::exists(cache + "/top.txt"));
  EXPECT_TRUE(fs::exists(outside));
}

TEST(ClientRoutines, SubfoldersAndDeletingFiles) {
  TempTree t;
  t.Write("b/x/f.txt", "1");
  t.Dir("a");
  t.Dir(".git/objects");
  t.Dir("b/.cache");
  t.Write("top.txt", "1");
  fs::create_directory_symlink(t.Abs("a"), t.Abs("link"));
  // The entry already in the list shows that the result is appended.
  std::vector<std::string> list{"kept"};
  ListSubfolders(t.path() + "/", &list);
  // Paths come in name order, a folder before its subfolders, with a slash at the end. Folders
  // starting with a dot and links to folders are left out.
  EXPECT_EQ(list, (std::vector<std::string>{"kept", t.Abs("a/"), t.Abs("b/"), t.Abs("b/x/")}));

  // Works on the top level alone: the file and the link go, while b/x/f.txt and the folders stay.
  DeleteFilesInFolder(t.path());
  EXPECT_FALSE(fs::exists(t.Abs("top.txt")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(t.Abs("link"))));
  EXPECT_TRUE(fs::exists(t.Abs("b/x/f.txt")));
  EXPECT_TRUE(fs::is_directory(t.Abs("a")));
}

TEST(ClientRoutines, ProgramAndDataFolders) {
  const std::string app = GetAppDir();
  EXPECT_EQ(app, fs::read_symlink("/proc/self/exe").parent_path().string());
  const std::string sub = GetAppSubDir("ClientTestSubDir");
  EXPECT_EQ(sub, app + "/ClientTestSubDir");
  EXPECT_TRUE(fs::is_directory(sub));
  // This folder was made beside the test program, outside a TempTree, so it has to be removed by
  // hand.
  fs::remove(sub);
  EXPECT_EQ(GetAppSubDir("../escape"), "");

  TempTree t;
  {
    ScopedEnv xdg("XDG_DATA_HOME", t.Abs("data"));
    EXPECT_EQ(GetLocalAppDataDir(), t.Abs("data"));
    EXPECT_EQ(GetPrintSettingsDir(), t.Abs("data/Trivok_PRN"));
    EXPECT_TRUE(fs::is_directory(t.Abs("data/Trivok_PRN")));
    EXPECT_EQ(ModeOf(t.Abs("data/Trivok_PRN")), 0700);
  }
  {
    // A relative XDG_DATA_HOME does not count, and the folder below HOME is used instead.
    ScopedEnv xdg("XDG_DATA_HOME", "relative/ignored");
    ScopedEnv home("HOME", t.Abs("home"));
    EXPECT_EQ(GetLocalAppDataDir(), t.Abs("home/.local/share"));
    EXPECT_EQ(GetPrintSettingsDir(), t.Abs("home/.local/share/Trivok_PRN"));
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    // HOME names a plain file, so no folder can be made below it and the result is "".
    ScopedEnv home("HOME", t.Abs("file"));
    t.Write("file", "not a folder");
    EXPECT_EQ(GetPrintSettingsDir(), "");
  }
}

}  // namespace
// Whole calendar months: the day clamped to the month's last day, the time kept.
TEST(ClientRoutines, AddCalendarMonthsClampsTheDayAndKeepsTheTime) {
  // Builds a day number counted from 30 Dec 1899 with the time as its fraction. DaysFromCivil
  // counts from 1970-01-01, hence the 25569.
  const auto at = [](int y, int m, int d, double time = 0) {
    return static_cast<double>(platform::DaysFromCivil(y, m, d) + 25569) + time;
  };
  // The last row starts before day 0, where the fraction still counts forward: -1.25 is 29 Dec
  // 1899 at 6:00, not 18:00 of the day before. One month later is 29 Jan 1900 at 6:00, or 30.25.
  struct Case {
    const char* name;
    double from;
    int months;
    double expected;
  } const cases[] = {
      {"to a shorter month", at(2026, 1, 31), 1, at(2026, 2, 28)},
      {"to a leap February", at(2024, 1, 31, 0.375), 1, at(2024, 2, 29, 0.375)},
      {"back", at(2026, 3, 31), -1, at(2026, 2, 28)},
      {"a year, then one more", at(2026, 12, 18, 0.5), 13, at(2028, 1, 18, 0.5)},
      {"back across the year", at(2026, 1, 15), -14, at(2024, 11, 15)},
      {"none", at(2026, 5, 31, 0.25), 0, at(2026, 5, 31, 0.25)},
      {"from before day 0 (time as the fraction's size)", -1.25, 1, at(1900, 1, 29, 0.25)},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(AddCalendarMonths(c.from, c.months), c.expected) << c.name;
}

}  // namespace client
