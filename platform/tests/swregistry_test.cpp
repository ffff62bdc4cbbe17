/*
 * Tests how the dpkg status database is parsed and how its installed packages appear as Uninstall
 * keys in the registry. The parser tests work on a text constant; the fixture writes the same text
 * into a temporary tree and registers a provider, and ScopedFsRoot makes the provider read that
 * tree. Registry reads then go through TRegistry as in ordinary use. The last test compares the
 * result with dpkg-query on a copy of the machine's own database.
 */
#include "platform/swregistry.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/fsroot.h"
#include "platform/registry.h"
#include "temp_tree.h"

namespace platform {
namespace {

constexpr char kUninstall[] = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The paragraphs cover a continuation line that looks like a field, a held package, a removed one,
// one without a Package field, doubled blank lines, and a last one with CR LF endings and no blank
// line after it.
constexpr char kStatus[] =
    "Package: tool\n"
    "Status: install ok installed\n"
    "Maintainer: Jane Doe <jane@example.org>\n"
    "Architecture: amd64\n"
    "Version: 1.2-3\n"
    "Description: a tool\n"
    " with a long description: Version: 9\n"
    "Homepage: https://tool.example.org/\n"
    "\n"
    "Package: libz\n"
    "Status: hold ok installed\n"
    "Architecture: amd64\n"
    "Multi-Arch: same\n"
    "Version: 1:1.2.13\n"
    "\n"
    "Package: gone\n"
    "Status: deinstall ok config-files\n"
    "Version: 0.1\n"
    "\n"
    "Status: install ok installed\n"
    "Version: 7\n"
    "\n\n"
    "Package: last\r\n"
    "Status: install ok installed\r\n";

TEST(DpkgStatus, ParsesParagraphsAndSkipsTheMalformed) {
  const std::vector<DpkgPackage> p = ParseDpkgStatus(kStatus);
  // Of five paragraphs four remain: the one without a package name is dropped, and the extra blank
  // lines add no empty entry.
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0].package, "tool");
  EXPECT_EQ(p[0].version, "1.2-3");  // the continuation line does not replace it
  EXPECT_EQ(p[0].homepage, "https://tool.example.org/");
  EXPECT_TRUE(p[0].Installed());
  EXPECT_EQ(p[0].BinaryName(), "tool");
  // Its status is "hold ok installed": the last word decides, not the wanted action in front.
  EXPECT_TRUE(p[1].Installed());
  // The architecture is added because of "Multi-Arch: same", where several architectures can be
  // installed side by side. The first package has an Architecture field too but keeps its plain
  // name.
  EXPECT_EQ(p[1].BinaryName(), "libz:amd64");
  EXPECT_FALSE(p[2].Installed());
  // The line ended in CR LF, so a carriage return left in place would make this comparison fail.
  EXPECT_EQ(p[3].package, "last");
  EXPECT_TRUE(p[3].Installed());
}

TEST(DpkgStatus, MaintainerName) {
  EXPECT_EQ(MaintainerName("GNU Libc Maintainers <debian-glibc@lists.debian.org>"),
            "GNU Libc Maintainers");
  EXPECT_EQ(MaintainerName("Plain Name"), "Plain Name");
  // With nothing before the bracket the name is empty; the address is not used in its place.
  EXPECT_EQ(MaintainerName("<only@mail>"), "");
}

// The members are initialised before the constructor body runs, so the empty store is already in
// place when the provider is registered. The destructor takes the provider out of the shared
// registration again, before the members go, so that later tests do not see it.
struct ProviderFixture : ::testing::Test, test::TempTree {
  ProviderFixture() {
    Write("var/lib/dpkg/status", kStatus);
    Write("var/lib/dpkg/info/tool.list", "/usr/bin/tool\n");
    // File lists carry the same name as the key, including the architecture where the package has
    // one.
    Write("var/lib/dpkg/info/libz:amd64.list", "/usr/lib/libz.so\n");
    timeval times[2] = {{1689422400, 0}, {1689422400, 0}};  // 2023-07-15 12:00:00 UTC
    utimes((dir + "/var/lib/dpkg/info/tool.list").c_str(), times);
    AddRegistryProvider(provider);
  }
  ~ProviderFixture() override { RemoveRegistryProvider(provider); }
  std::shared_ptr<RegistryProvider> provider = MakeInstalledProgramsProvider();
  ScopedRegistryFixture empty_store{"", ScopedRegistryFixture::From::kText};
};

TEST_F(ProviderFixture, PresentsInstalledPackagesAsUninstallKeys) {
  ScopedFsRoot root(dir);
  TRegistry reg(KEY_READ);
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\SOFTWARE\\Microsoft"));
  // The keys above Uninstall exist although nothing stored them: the provider has to present the
  // whole path, one level at a time.
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"Windows"});
  ASSERT_TRUE(reg.OpenKeyReadOnly(kUninstall));
  // The keys come sorted by name, not in file order, and the removed package "gone" is absent.
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"last", "libz:amd64", "tool"}));

  ASSERT_TRUE(reg.OpenKeyReadOnly(std::string(kUninstall) + "\\TOOL"));
  EXPECT_EQ(reg.ReadString("DisplayName"), "tool");
  EXPECT_EQ(reg.ReadString("DisplayVersion"), "1.2-3");
  EXPECT_EQ(reg.ReadString("Publisher"), "Jane Doe");
  EXPECT_EQ(reg.ReadString("HelpLink"), "https://tool.example.org/");
  EXPECT_EQ(reg.ReadString("URLInfoAbout"), "https://tool.example.org/");
  // Values the package database cannot supply are absent, which a reader can tell apart from an
  // empty string.
  EXPECT_FALSE(reg.ValueExists("UninstallString"));
  EXPECT_FALSE(reg.ValueExists("InstallSource"));
  EXPECT_FALSE(reg.ValueExists("InstallDate"));
  TRegKeyInfo info;
  ASSERT_TRUE(reg.GetKeyInfo(info));
  // FILETIME counts 100 ns steps from 1601, and 11644473600 seconds lie between 1601 and 1970. The
  // sum of 13333896000 seconds gives 133338960000000000 steps, taken from the modification time of
  // tool.list.
  EXPECT_EQ(FileTimeToU64(info.FileTime), (1689422400ull + 11644473600ull) * 10000000ull);

  // A package without a file list has no last-write time; a removed one has no key.
  ASSERT_TRUE(reg.OpenKeyReadOnly(std::string(kUninstall) + "\\last"));
  ASSERT_TRUE(reg.GetKeyInfo(info));
  EXPECT_EQ(FileTimeToU64(info.FileTime), 0u);
  EXPECT_FALSE(reg.OpenKeyReadOnly(std::string(kUninstall) + "\\gone"));
}

TEST_F(ProviderFixture, FollowsChangesOfTheStatusFile) {
  ScopedFsRoot root(dir);
  TRegistry reg(KEY_READ);
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKeyReadOnly(kUninstall));
  EXPECT_EQ(reg.GetKeyNames().size(), 3u);
  Write("var/lib/dpkg/status", "Package: only\nStatus: install ok installed\n");
  // The key is closed and opened again before the new state is checked; the test asks nothing of a
  // key that stays open across the change.
  reg.CloseKey();
  ASSERT_TRUE(reg.OpenKeyReadOnly(kUninstall));
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"only"});
  std::filesystem::remove(dir + "/var/lib/dpkg/status");
  reg.CloseKey();
  // Without a database the key itself is missing, rather than present and empty.
  EXPECT_FALSE(reg.OpenKeyReadOnly(kUninstall));
}

// Returns the command's output without trailing newlines, as shell substitution does, so it
// compares directly with a value. If the command cannot be started the result is empty, and the
// null pointer is never passed to pclose.
std::string Peer(const char* cmd) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd, "r"), pclose);
  std::array<char, 4096> buf;
  while (p && fgets(buf.data(), buf.size(), p.get())) out += buf.data();
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Both sides read one copy of the package database, so a package installed meanwhile
// changes neither.
TEST(InstalledProgramsPeer, AgreesWithDpkgQuery) {
  if (!std::filesystem::exists("/var/lib/dpkg/status")) GTEST_SKIP() << "no dpkg database";
  test::TempTree snapshot;
  std::filesystem::create_directories(snapshot.dir + "/var/lib/dpkg");
  std::filesystem::copy_file("/var/lib/dpkg/status", snapshot.dir + "/var/lib/dpkg/status");
  // A common prefix for both queries, which points dpkg-query at the snapshot instead of the live
  // database.
  const std::string query = "dpkg-query --admindir='" + snapshot.dir + "/var/lib/dpkg' -W ";
  const std::string count =
      Peer((query + "-f='${db:Status-Status}\\n' 2>/dev/null | grep -c '^installed$'").c_str());
  if (count.empty()) GTEST_SKIP() << "no dpkg-query";
  ScopedRegistryFixture empty_store("", ScopedRegistryFixture::From::kText);
  ScopedFsRoot root(snapshot.dir);
  auto provider = MakeInstalledProgramsProvider();
  AddRegistryProvider(provider);
  TRegistry reg(KEY_READ);
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKeyReadOnly(kUninstall));
  const std::vector<std::string> keys = reg.GetKeyNames();
  EXPECT_EQ(std::to_string(keys.size()), count);
  ASSERT_FALSE(keys.empty());
  // A key name with an architecture suffix is also a valid dpkg-query argument, so the middle key
  // can be passed on unchanged.
  const std::string sample = keys[keys.size() / 2];
  ASSERT_TRUE(reg.OpenKeyReadOnly(std::string(kUninstall) + "\\" + sample));
  EXPECT_EQ(reg.ReadString("DisplayVersion"),
            Peer((query + "-f='${Version}' '" + sample + "'").c_str()));
  RemoveRegistryProvider(provider);
}

}  // namespace
}  // namespace platform
