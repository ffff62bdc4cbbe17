/*
 * Exercises the file, folder, volume, environment, version and time zone helpers against three
 * kinds of reference. Parsing tests point ScopedFsRoot at a folder of recorded system tables, so
 * their expected values are fixed. File tests build their own temporary tree and compare full
 * paths below it. Tests of live facts ask command line tools through PeerOutput and skip where the
 * machine can't give a comparable answer. Environment variables and the working folder belong to
 * the whole process, so tests that change them put them back before they end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "collectors/Sorvik_Mappings.h"
#include "collectors/Sorvik_NativeAPI.h"
#include "collectors/Sorvik_Routines.h"
#include "collectors/tests/peer.h"
#include "platform/fsroot.h"
#include "platform/mounts.h"
#include "platform/tests/test_support.h"

namespace sorvik {
namespace {

namespace fs = std::filesystem;
using test::PeerOutput;

const std::string kFixtures = TRIVOK_SOURCE_DIR "/collectors/tests/fixtures";

// A temporary folder tree removed at the end of a test: File writes a file ("x" unless told).
class TempTree : public platform::testing::TempTree {
 public:
  // Returns the full path of the new file, which the tests then compare with what the path
  // functions give back.
  std::string File(const std::string& rel, const std::string& content = "x") const {
    return Write(rel, content);
  }
  const std::string& root() const { return path(); }
};

// Sets an environment variable for the test's lifetime.
class ScopedEnv {
 public:
  // The old value is copied into a string before setenv, because the pointer from getenv may no
  // longer be valid after the change. The name is kept as a bare pointer, so it must outlive the
  // object; the tests pass literals.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    setenv(name, value.c_str(), 1);
  }
  // had_ tells a variable that was unset from one that was set to an empty text: the first is
  // removed again, the second gets its empty value back.
  ~ScopedEnv() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(Mounts, FixtureTableGivesDrivesInMountOrderRootFirst) {
  // The root has to be in place before the reads below, and it holds until the end of the test.
  platform::ScopedFsRoot root(kFixtures + "/mounts");
  std::vector<platform::MountEntry> mounts;
  ASSERT_TRUE(platform::ReadMountinfo(&mounts).ok());
  ASSERT_EQ(mounts.size(), 11u);  // the malformed line is skipped
  EXPECT_EQ(mounts[2].mount_point, "/media/usb stick");
  EXPECT_EQ(mounts[6].fs_type, "xfs");  // optional fields before "-" skipped
  EXPECT_EQ(mounts[6].source, "/dev/sda2");

  std::vector<platform::DriveEntry> drives;
  ASSERT_TRUE(platform::ReadDrives(&drives).ok());
  ASSERT_EQ(drives.size(), 5u);  // no proc, devtmpfs, loop, bind of /srv, nfs, second /dev/sda2
  // Letters run on from C in the order of the kept mounts, so the five drives take C to G without
  // a gap.
  EXPECT_EQ(drives[0].letter, 'C');
  EXPECT_EQ(drives[0].mount.mount_point, "/");
  EXPECT_EQ(drives[0].uuid, "0f3e2d1c-aaaa-bbbb-cccc-123456789abc");
  EXPECT_FALSE(drives[0].removable);
  EXPECT_EQ(drives[1].letter, 'D');
  EXPECT_EQ(drives[1].mount.mount_point, "/media/usb stick");
  EXPECT_EQ(drives[1].label, "USB STICK");
  EXPECT_TRUE(drives[1].removable);
  EXPECT_EQ(drives[2].letter, 'E');
  EXPECT_EQ(drives[2].mount.mount_point, "/tmp");
  EXPECT_EQ(drives[3].letter, 'F');
  EXPECT_EQ(drives[3].mount.mount_point, "/home");
  EXPECT_EQ(drives[4].letter, 'G');
  EXPECT_EQ(drives[4].uuid, "5555aaaa-0000-1111-2222-333344445555");  // through /dev/mapper
  // One character per drive, joined without separators or colons.
  EXPECT_EQ(GetLogicalDriveLetters(false), "CDEFG");
}

// Covers the way from a file system UUID to a 32-bit serial: eight hex digits with a hyphen are
// read as one number, and of sixteen digits the low eight count, so 0123456789ABCDEF gives
// 0x89ABCDEF. The long 36-character form has no such serial and returns false.
TEST(Mounts, VolumeSerialFromFileSystemUuid) {
  uint32_t serial = 0;
  EXPECT_TRUE(platform::VolumeSerialOfUuid("1A2B-3C4D", &serial));
  EXPECT_EQ(serial, 0x1A2B3C4Du);
  EXPECT_TRUE(platform::VolumeSerialOfUuid("0123456789ABCDEF", &serial));
  EXPECT_EQ(serial, 0x89ABCDEFu);
  EXPECT_FALSE(platform::VolumeSerialOfUuid("0f3e2d1c-aaaa-bbbb-cccc-123456789abc", &serial));

  // E: of the fixture is a FAT volume with that serial (its space is the fixture's table).
  platform::ScopedFsRoot root(kFixtures + "/mounts");
  TDiskInfo e;
  GetDiskInfo("E:", e);
  EXPECT_EQ(e.SerialNumber, "1A2B-3C4D");
  EXPECT_EQ(e.Serial, 0x1A2B3C4Du);
  EXPECT_EQ(e.FileSystem, "vfat");
  EXPECT_FALSE(e.FileFlags.Has(TFileFlag::fsCaseSensitive));
  TDiskInfo d;
  // The drive is found whatever the case of the letter, and Sign keeps the text as the caller
  // wrote it.
  GetDiskInfo("d:", d);
  EXPECT_EQ(d.Sign, "d:");
  EXPECT_EQ(d.MediaType, TMediaType::dtRemovable);
  EXPECT_EQ(d.SerialNumber, "");  // the mount point does not exist here: not ready
  TDiskInfo c;
  GetDiskInfo("C:", c);
  EXPECT_EQ(c.MediaType, TMediaType::dtFixed);
  EXPECT_EQ(c.FileSystem, "ext4");
  EXPECT_EQ(c.SerialNumber, "");  // ext4 carries no volume serial
  // The space of the fixture's table (volume-space), not of the live machine's "/".
  EXPECT_EQ(c.Capacity, 2621440LL * 4096);
  // 1179648 blocks of 4096 bytes are 4831838208 bytes, 4.5 GiB of the 10 GiB capacity. The LL
  // suffix makes the product 64-bit; as plain int it would overflow.
  EXPECT_EQ(c.FreeSpace, 1179648LL * 4096);
  EXPECT_EQ(c.TotalClusters, 2621440u);
  EXPECT_TRUE(IsDriveReady("C:"));
  EXPECT_FALSE(IsDriveReady("G:"));  // /data: not in the table
  // A letter without a drive is an ordinary result: the type says dtNotExists and the sizes are
  // zero.
  TDiskInfo z;
  GetDiskInfo("Z:", z);
  EXPECT_EQ(z.MediaType, TMediaType::dtNotExists);
  EXPECT_EQ(z.Capacity, 0);
}

// Runs without a fixture root, so it compares the mounts of the running machine with what findmnt
// and df print.
TEST(Mounts, LiveDriveCAgreesWithFindmntAndDf) {
  std::vector<platform::DriveEntry> drives;
  ASSERT_TRUE(platform::ReadDrives(&drives).ok());
  const std::string source = PeerOutput("findmnt -n -o SOURCE /");
  // In a container the root is often an overlay whose source is no /dev path, and then there is no
  // drive C to compare. rfind with position 0 is a prefix test.
  if (source.rfind("/dev/", 0) != 0) GTEST_SKIP() << "root is no block device: " << source;
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives[0].letter, 'C');
  EXPECT_EQ(drives[0].mount.source, source);
  EXPECT_EQ(drives[0].mount.fs_type, PeerOutput("findmnt -n -o FSTYPE /"));
  EXPECT_TRUE(IsDriveReady("C:"));
  TDiskInfo c;
  GetDiskInfo("C:", c);
  // df prints a heading first, so tail keeps just the number, and -B1 asks for bytes. Text that is
  // no number makes stoll throw, which fails the test.
  const int64_t size = std::stoll(PeerOutput("df -B1 --output=size / | tail -1"));
  const int64_t avail = std::stoll(PeerOutput("df -B1 --output=avail / | tail -1"));
  EXPECT_EQ(c.Capacity, size);
  // Free space may change between the two reads as other processes write, hence the margin of 64
  // MiB. The capacity is compared exactly.
  EXPECT_NEAR(static_cast<double>(c.FreeSpace), static_cast<double>(avail), 64.0 * 1024 * 1024);
  // Widening the first factor makes the whole product 64-bit, since clusters times sectors times
  // bytes passes 32 bits on any disk of 4 GiB or more.
  EXPECT_EQ(static_cast<int64_t>(c.TotalClusters) * c.SectorsPerCluster * c.BytesPerSector,
            c.Capacity);
  EXPECT_TRUE(c.FileFlags.Has(TFileFlag::fsCaseSensitive));
}

TEST(Environment, ExpandEnvVars) {
  TempTree t;
  const std::string real = t.File("Program Files/App/app.exe");
  ScopedEnv a("TRIVOKTEST_A", "alpha");
  ScopedEnv b("TRIVOKTEST_B", "beta");
  ScopedEnv r("TRIVOKROOT", t.root());
  // This folder is never created. The last case of the table needs that: the expanded path does
  // not exist, while the one without " (x86)" does.
  ScopedEnv x("TRIVOKPF86", t.root() + "/Program Files (x86)");
  struct Case { const char* text; bool roots; std::string expect; };
  // The flag roots turns on the second spelling, a backslash and the variable name near the start
  // of the text. With it off such a text comes back unchanged, as does a percent name that is not
  // set. Names match without regard to case, as %trivoktest_b% shows.
  const Case cases[] = {
      {"%TRIVOKTEST_A%-%trivoktest_b%", false, "alpha-beta"},
      {"%TRIVOKTEST_A% %TRIVOKTEST_A%", false, "alpha %TRIVOKTEST_A%"},  // first occurrence only
      {"%TRIVOKTEST_NONE%\\x", false, "%TRIVOKTEST_NONE%\\x"},
      {"\\TRIVOKROOT/Program Files/App/app.exe", true, real},
      {"\\TRIVOKROOT/Program Files/App/app.exe", false, "\\TRIVOKROOT/Program Files/App/app.exe"},
      {"abcd\\TRIVOKROOT/x", true, "abcd\\TRIVOKROOT/x"},  // not at position 1 to 3
      {"abc\\TRIVOKROOT/x", true, "abc\\TRIVOKROOT/x"},
      {"ab\\TRIVOKROOT/x", true, "ab" + t.root() + "/x"},  // the last place a root name counts
      {"/usr/bin/tool --x", true, "/usr/bin/tool --x"},
      {"%TRIVOKPF86%/App/app.exe", false, real},           // exists only without " (x86)"
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandEnvVars(c.text, c.roots), c.expect) << c.text;
  // Both spellings of a root name give the same path.
  EXPECT_EQ(ExpandEnvVars("%TRIVOKROOT%/Program Files/App/app.exe", false),
            ExpandEnvVars("\\TRIVOKROOT/Program Files/App/app.exe", true));
  // The list holds one NAME=value text per variable, so a whole entry can be searched for.
  std::vector<std::string> env;
  GetEnvironmentList(env);
  EXPECT_NE(std::find(env.begin(), env.end(), "TRIVOKTEST_A=alpha"), env.end());
}

TEST(Files, CommandLinesAndExistingFiles) {
  TempTree t;
  const std::string app = t.File("Program Files/App/app.exe");
  t.Dir("Program Files/App/sub");
  // The path has a space and no quotes, so cutting at the first space would leave ".../Program".
  // The result has to be the longer text that names the real file.
  EXPECT_EQ(ExtractExecPath(t.root() + "/Program Files/App/app.exe -x", false), app);
  // Within quotes the closing quote ends the path, and the comma and switch after it are dropped.
  EXPECT_EQ(ExtractExecPath("\"" + app + "\",-y", false), app);
  EXPECT_EQ(ExtractExecPath("", false), "");
  EXPECT_EQ(TrimToExistingFile("\"" + app + "\" /arg"), app);
  // Shorter texts that name a folder do not count.
  EXPECT_EQ(TrimToExistingFile(t.root() + "/Program Files/App/sub/none.exe"), "");

  // The name is chosen so that both patterns below would match it: a search with wildcards would
  // return 5 where -1 is expected.
  const std::string ab = t.File("ab", "12345");
  EXPECT_EQ(GetFileSizeByName(ab), 5);
  EXPECT_EQ(GetFileSizeByName(t.root() + "/a*"), -1);  // no wildcard search
  EXPECT_EQ(GetFileSizeByName(t.root() + "/a?"), -1);
  EXPECT_EQ(GetFileSizeByName(t.root() + "/missing"), -1);
  // A folder gives 0, which keeps it apart from the -1 of a missing path.
  EXPECT_EQ(GetFileSizeByName(t.root()), 0);
  // Folders count as existing here, unlike in TrimToExistingFile above.
  EXPECT_TRUE(ShellFileExists(t.root()));
  EXPECT_FALSE(ShellFileExists(""));

  // The folder list is split at semicolons, not at the colons usual on Linux. The trailing slash
  // of the second entry must not be doubled in the result.
  EXPECT_EQ(FileSearchNoRedir("app.exe", "/nonexistent;" + t.root() + "/Program Files/App/"),
            app);
  // Empty entries never search the current folder.
  const std::string cwd = fs::current_path();
  // The working folder is shared by the whole process. Until it is restored only EXPECT checks are
  // used, since a failed ASSERT would leave the test before the restoring line.
  fs::current_path(t.root());
  EXPECT_EQ(FileSearchNoRedir("nope", ";;"), "");
  EXPECT_EQ(FileSearchNoRedir("ab", ";;"), "ab");  // the name itself exists
  fs::current_path(cwd);
  EXPECT_EQ(GetWindowsSearchPath(), "");
  EXPECT_EQ(GetWinDir(true), "");
}

// Opening a FIFO for reading normally waits until some process opens it for writing. Nobody does
// so here, so a blocking open would hang; the descriptor has to come back within two seconds.
TEST(Files, OpenDeviceNeverBlocksOnAFifo) {
  TempTree t;
  const std::string fifo = t.root() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The steady clock is not moved by changes to the system time, so the measured span stays true.
  const auto start = std::chrono::steady_clock::now();
  const int fd = OpenDevice(fifo);
  EXPECT_GE(fd, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  if (fd >= 0) close(fd);
  EXPECT_EQ(OpenDevice(t.root() + "/missing"), -1);
}

TEST(Folders, XdgUserDirsAndDefaults) {
  ScopedEnv home("HOME", kFixtures + "/home-xdg");
  // The XDG rules treat an empty variable like an unset one, so the configuration and data folders
  // fall back to .config and .local/share below HOME.
  ScopedEnv cfg("XDG_CONFIG_HOME", "");
  ScopedEnv data("XDG_DATA_HOME", "");
  const std::string h = kFixtures + "/home-xdg";
  EXPECT_EQ(GetSpecialFolder(0, CSIDL_DESKTOP), h + "/Schreibtisch");
  EXPECT_EQ(GetSpecialFolder(0, CSIDL_DESKTOPDIRECTORY), h + "/Schreibtisch");
  EXPECT_EQ(GetSpecialFolder(0, CSIDL_PERSONAL), h + "/Dokumente");
  // An absolute entry is taken as it stands and may lie outside HOME.
  EXPECT_EQ(GetSpecialFolder(0, CSIDL_MYMUSIC), "/data/Musik");
  EXPECT_EQ(GetSpecialFolder(0, CSIDL_MYPICTURES), h + "/Pictures");
  EXPECT_EQ(GetSpecialFolder(0, CSIDL_APPDATA), h + "/.config");
  EXPECT_EQ(GetSpecialFolder(0, CSIDL_LOCAL_APPDATA), h + "/.local/share");
  // The user's autostart folder hangs below the configuration folder and so follows HOME; the
  // common one on the next line does not.
  EXPECT_EQ(GetSpecialFolder(0, CSIDL_STARTUP), h + "/.config/autostart");
  EXPECT_EQ(GetSpecialFolder(0, CSIDL_COMMON_STARTUP), "/etc/xdg/autostart");
  EXPECT_EQ(GetSpecialFolder(0, CSIDL_PROFILE), h);
  EXPECT_EQ(GetSpecialFolder(0, 0x0024), "");  // CSIDL_WINDOWS
  // The GUID is the Windows id of the Documents folder, so it must lead to the same place as
  // CSIDL_PERSONAL.
  EXPECT_EQ(GetKnownFolder("{fdd39ad0-238f-46af-adb4-6c85480369c7}"), h + "/Dokumente");
  EXPECT_EQ(GetKnownFolder("{00000000-0000-0000-0000-000000000000}"), "");
}

TEST(Helpers, DeviceIdsBitsMessagesAndSorting) {
  struct Case { const char* id; uint32_t ven, dev, rev, sub; };
  // PCI ids name their fields VEN and DEV, USB and HID ids VID and PID, and the underscore may be
  // missing as in the last row. SUBSYS is read as one eight-digit number. Letters that are no hex
  // digits, as in VIDxxxx, give 0.
  const Case cases[] = {
      {"PCI\\VEN_8086&DEV_1C3A&SUBSYS_1C3A8086&REV_04\\3&11583659&0&B0", 0x8086, 0x1C3A, 0x04, 0x1C3A8086},
      {"USB\\VID_046D&PID_C52B\\5&2D1A5E2C&0&2", 0x046D, 0xC52B, 0, 0},
      {"HID#VID_046D&PID_C52B&MI_00#7&1", 0x046D, 0xC52B, 0, 0},
      {"ACPI\\PNP0303&VIDxxxx", 0, 0, 0, 0},
      {"SWD\\X&VID1234&PID5678&REV0100", 0x1234, 0x5678, 0x0100, 0},
  };
  for (const Case& c : cases) {
    // The start value 9 appears in no expected result, so an output that ParseDeviceID left
    // untouched would show up.
    uint32_t v = 9, d = 9, r = 9, s = 9;
    ParseDeviceID(c.id, v, d, r, s);
    EXPECT_EQ(v, c.ven) << c.id;
    EXPECT_EQ(d, c.dev) << c.id;
    EXPECT_EQ(r, c.rev) << c.id;
    EXPECT_EQ(s, c.sub) << c.id;
  }
  EXPECT_TRUE(IsBitSet64(40, uint64_t{1} << 40));
  EXPECT_FALSE(IsBitSet64(39, uint64_t{1} << 40));
  // Both bounds are inclusive: bits 8 to 15 of 0xABCD1234 are 0x12.
  EXPECT_EQ(GetBitRange(0xABCD1234, 8, 15), 0x12u);
  // The full width is the edge case, because a mask built by shifting a 32-bit one by 32 places
  // would be undefined.
  EXPECT_EQ(GetBitRange(0xABCD1234, 0, 31), 0xABCD1234u);
  EXPECT_EQ(GetBitRange(0xABCD1234, 28, 31), 0xAu);
  EXPECT_EQ(CountSetBits(0xF0F0), 8u);
  // Here the last argument is a length, not an end bit: 0xABCD1234 shifted right by 4 ends in 0x23
  // within eight bits. Reading it as an end bit would give 0x03.
  EXPECT_EQ(GetBitField(0xABCD1234, 4, 8), 0x23u);
  EXPECT_EQ(GetErrorMessage(2), "No such file or directory");

  std::vector<int> v = {5, 3, 9, 1, 5, 7, 2, 8, 0, 6, 4};
  // The sorter knows only indexes; the data is reached through the context pointer in both
  // callbacks. The pivot also arrives as an index, so the sorter has to follow it when an exchange
  // moves it. Subtracting is fine for these small values but could overflow for large ones.
  auto cmp = [](void* ctx, int i, uint8_t, int p) {
    auto& a = *static_cast<std::vector<int>*>(ctx);
    return a[static_cast<size_t>(i)] - a[static_cast<size_t>(p)];
  };
  auto xchg = [](void* ctx, int i, int j) {
    auto& a = *static_cast<std::vector<int>*>(ctx);
    std::swap(a[static_cast<size_t>(i)], a[static_cast<size_t>(j)]);
  };
  // The upper bound is the last index, not the count. The value 5 occurs twice, so equal items are
  // covered as well.
  QuickSortList(&v, 0, static_cast<int>(v.size()) - 1, 0, cmp, xchg);
  EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
  EXPECT_EQ(v.size(), 11u);
}

TEST(Helpers, ProcessorCountsAgreeWithLscpu) {
  uint32_t packages = 0, cores = 0, logical = 0;
  GetProcessorCounts(packages, cores, logical);
  const std::string lscpu = PeerOutput("command -v lscpu");
  // command -v prints nothing when the tool is missing, and then there is nothing to compare.
  if (lscpu.empty()) GTEST_SKIP() << "no lscpu";
  // lscpu -p prints one line per logical processor after its # lines. One socket with four cores
  // of two threads gives 8 lines here, 4 distinct socket and core pairs, and 1 distinct socket.
  EXPECT_EQ(logical, std::stoul(PeerOutput("lscpu -p=CPU | grep -v '^#' | wc -l")));
  // The socket is part of the pair because core numbers alone need not be unique across sockets.
  EXPECT_EQ(cores, std::stoul(PeerOutput("lscpu -p=SOCKET,CORE | grep -v '^#' | sort -u | wc -l")));
  EXPECT_EQ(packages, std::stoul(PeerOutput("lscpu -p=SOCKET | grep -v '^#' | sort -u | wc -l")));
}

TEST(MappedFile, MapsRegularFilesOnly) {
  TempTree t;
  const std::string f = t.File("data.bin", "hello");
  TMappedFile m(f);
  // An ASSERT, because the text comparison below reads through this pointer.
  ASSERT_NE(m.Content(), nullptr);
  EXPECT_EQ(m.Size(), 5);
  EXPECT_EQ(m.Filename(), f);
  // The mapping has no terminating zero that could be relied on, so the length is passed
  // explicitly.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Content()), 5), "hello");

  TMappedFile missing(t.root() + "/missing");
  EXPECT_EQ(missing.Content(), nullptr);
  EXPECT_EQ(missing.Size(), 0);
  EXPECT_EQ(missing.Filename(), "");

  // mmap refuses a length of zero, so an empty file ends like a missing one: no content, size 0
  // and no name.
  TMappedFile empty(t.File("empty", ""));
  EXPECT_EQ(empty.Content(), nullptr);
  EXPECT_EQ(empty.Size(), 0);
  EXPECT_EQ(empty.Filename(), "");

  const std::string fifo = t.root() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  TMappedFile pipe(fifo);  // returns at once, maps nothing
  EXPECT_EQ(pipe.Content(), nullptr);
  TMappedFile dir(t.root());
  EXPECT_EQ(dir.Content(), nullptr);

  // Filled beforehand to show that the call empties the vector as well as returning false.
  std::vector<uint8_t> perf(4, 1);
  EXPECT_FALSE(GetProcessorPerfDistribution(perf));
  EXPECT_TRUE(perf.empty());
}

TEST(Volumes, TableOfTheDrivesAndKernelPaths) {
  {
    // The inner braces end the fixture root before the hand-made table is used.
    platform::ScopedFsRoot root(kFixtures + "/mounts");
    TVolumeTable t;
    BuildVolumeTable(t);
    ASSERT_EQ(t.Items.size(), 5u);
    EXPECT_EQ(t.Items[0].DiskSign, "C:");
    EXPECT_EQ(t.Items[0].DeviceName, "/dev/sda1");
    EXPECT_EQ(t.Items[0].VolumeID, "/dev/disk/by-uuid/0f3e2d1c-aaaa-bbbb-cccc-123456789abc");
    EXPECT_EQ(t.Items[3].VolumeID, "");
    // The result is an index into Items, not a letter: E: is the third entry, so 2.
    EXPECT_EQ(t.FindVolume("e:"), 2);
    EXPECT_EQ(GetVolumeDeviceName("/dev/disk/by-uuid/1A2B-3C4D"), "/dev/sdc1");
    EXPECT_EQ(GetVolumeDeviceName("/dev/disk/by-uuid/none"), "");
  }
  TVolumeTable w;
  // HarddiskVolume1 is a prefix of HarddiskVolume10, so a plain prefix test would turn D: paths
  // into C: paths. The empty device name of E: is a prefix of every text and must match nothing.
  w.Items = {{"C:", "\\Device\\HarddiskVolume1", ""}, {"D:", "\\Device\\HarddiskVolume10", ""},
             {"E:", "", ""}};
  struct Case { const char* path; const char* dos; };
  // A device name counts only when a backslash or the end of the text follows it, and its case
  // does not matter. Paths with a short name such as PROGRA~1, unknown volumes, Unix paths and
  // socket names come back unchanged.
  const Case cases[] = {
      {"\\Device\\HarddiskVolume10\\Data\\a.txt", "D:\\Data\\a.txt"},
      {"\\Device\\HarddiskVolume1\\Windows\\x.dll", "C:\\Windows\\x.dll"},
      {"\\device\\harddiskvolume1\\y", "C:\\y"},
      {"\\Device\\HarddiskVolume1", "C:"},
      {"\\Device\\HarddiskVolume1\\PROGRA~1\\x", "\\Device\\HarddiskVolume1\\PROGRA~1\\x"},
      {"\\Device\\HarddiskVolume2\\z", "\\Device\\HarddiskVolume2\\z"},
      {"/etc/hostname", "/etc/hostname"},
      {"socket:[1234]", "socket:[1234]"},
  };
  for (const Case& c : cases) EXPECT_EQ(KernelPathToDosPath(c.path, w), c.dos) << c.path;
}

TEST(Versions, NoVersionResourcesAndTheProgramsOwnRecord) {
  TVersionInfo v;
  // A leftover value, to prove that a failed read resets the record. The file name is filled in
  // even so.
  v.Major = 9;
  EXPECT_FALSE(ReadVersionInfo("/bin/sh", v));
  EXPECT_EQ(v.FileName, "/bin/sh");
  EXPECT_EQ(v.Major, 0u);
  EXPECT_EQ(GetFileVersion("/bin/sh"), "");
  EXPECT_EQ(GetFileDesc("/bin/sh"), "");
  const TOSFacts& f = OSFacts();
  EXPECT_EQ(f.ExeVersionInfo.FileVersion, TRIVOK_TEST_VERSION ".0");
  EXPECT_EQ(f.ExeVersionInfo.FileName, f.ExeFileName);
  // Fails only if the table is empty while the root lies on a /dev source, so a container with an
  // overlay root passes.
  EXPECT_FALSE(f.VolumeTable.Items.empty() && PeerOutput("findmnt -n -o SOURCE /").rfind("/dev/", 0) == 0);
}

TEST(TimeZones, TransitionsAndComparison) {
  TIME_ZONE_INFORMATION z;
  // Biases are minutes to add to local time to get UTC, so -60 stands for a zone one hour ahead of
  // UTC.
  z.Bias = -60;
  z.StandardBias = 0;
  z.DaylightBias = -60;
  z.StandardName = "W. Europe Standard Time";
  // With the year 0 the date is a rule: month, weekday (0 is Sunday) and which occurrence in the
  // month, where 5 means the last one.
  z.StandardDate = {0, 10, 0, 5, 3, 0, 0, 0};  // last Sunday of October, 03:00
  z.DaylightDate = {0, 3, 0, 5, 2, 0, 0, 0};   // last Sunday of March, 02:00
  TDateTime dst = 0, std_ = 0;
  int32_t dbias = 0, sbias = 0;
  ASSERT_TRUE(GetTimeZoneTransitions(z, 2024, dst, std_, dbias, sbias));
  TDateTime expect_dst = 0, expect_std = 0, t2 = 0, t3 = 0;
  ASSERT_TRUE(TryEncodeDate(2024, 3, 31, expect_dst) && TryEncodeTime(2, 0, 0, 0, t2));
  ASSERT_TRUE(TryEncodeDate(2024, 10, 27, expect_std) && TryEncodeTime(3, 0, 0, 0, t3));
  // A TDateTime counts days, with the time as the fraction, so date and time are simply added.
  EXPECT_DOUBLE_EQ(dst, expect_dst + t2);
  EXPECT_DOUBLE_EQ(std_, expect_std + t3);
  // Each result is the base bias plus that of its season: -60 + -60 = -120 for daylight time, -60
  // + 0 = -60 for standard time.
  EXPECT_EQ(dbias, -120);
  EXPECT_EQ(sbias, -60);

  TIME_ZONE_INFORMATION other = z;
  other.DaylightBias = -30;  // daylight fields are not compared
  other.DaylightName = "x";
  EXPECT_TRUE(SameTimeZoneInfo(z, other));
  other.StandardDate.wHour = 2;
  EXPECT_FALSE(SameTimeZoneInfo(z, other));
  // Without transition dates there is no change to compute, and the call returns false.
  TIME_ZONE_INFORMATION none;
  none.Bias = -330;
  EXPECT_FALSE(GetTimeZoneTransitions(none, 2024, dst, std_, dbias, sbias));
}

}  // namespace
}  // namespace sorvik
