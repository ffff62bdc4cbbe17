/*
 * Checks a registry kept as text, through the TRegistry class, which reports failure by its result
 * or an exception, and through the Reg functions, which return Win32 error codes. The keys come
 * from a fixture text, from store files in a temporary folder, or from provider objects whose keys
 * appear beside the stored ones. All three are set for the whole process, so they are put in place
 * before a key is opened and taken away afterwards. Some store tests fork, to show that changes
 * reach other processes through the file.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/fsroot.h"
#include "platform/hwregistry.h"
#include "test_support.h"
#include "deadline.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

constexpr const char* kFixture = R"(Trivok Registry 1
; a comment
[HKEY_LOCAL_MACHINE\SOFTWARE\Test]
!lastwrite=133350000000000000
"Text"="abc"
"Quoted"="a \"b\" \\\\ c\d"
@="default"
"Path"=expand:"%SystemRoot%\x"
"List"=multi:"one","two"
"Num"=dword:0000000a
"Big"=qword:00000001000000ff
"Bin"=hex:01,02,ff
"Res"=hex(8):00,01
"One"="1"
"Twelve"="12"
"Umlaut"="Grüße"
[HKLM\SOFTWARE\Test\Zeta]
[HKLM\SOFTWARE\Test\alpha]
[HKEY_CURRENT_USER\Software\Malvorn\Trivok\User]
"Logon"="admin"
)";

TEST(Registry, FixtureReadsEveryValueForm) {
  ScopedRegistryFixture fx(kFixture, ScopedRegistryFixture::From::kText);
  ASSERT_TRUE(fx.status().ok()) << fx.status().message();
  TRegistry reg(KEY_READ);
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  // The leading backslash means "from the root key" and the trailing one is dropped. The lookup
  // ignores case, but CurrentPath keeps the caller's spelling, not the fixture's.
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\software\\TEST\\"));
  EXPECT_EQ(reg.CurrentPath(), "software\\TEST");
  EXPECT_EQ(reg.ReadString("text"), "abc");
  EXPECT_EQ(reg.ReadString("Quoted"), "a \"b\" \\\\ c\\d");
  EXPECT_EQ(reg.ReadString(""), "default");
  EXPECT_EQ(reg.ReadString("Path"), "%SystemRoot%\\x");
  EXPECT_EQ(reg.GetDataType("Path"), TRegDataType::rdExpandString);
  EXPECT_EQ(reg.ReadString("Umlaut"), "Grüße");
  EXPECT_EQ(reg.ReadInteger("Num"), 10);
  EXPECT_EQ(reg.GetDataSize("Text"), 8);   // UTF-16 with its terminator
  EXPECT_EQ(reg.GetDataSize("List"), 18);  // "one\0two\0\0"
  EXPECT_EQ(reg.GetDataSize("Missing"), -1);
  EXPECT_EQ(reg.ReadBinaryData("Bin"), (std::vector<BYTE>{1, 2, 0xFF}));
  EXPECT_EQ(reg.ReadBinaryData("Res"), (std::vector<BYTE>{0, 1}));  // unknown types read raw
  EXPECT_EQ(reg.GetDataType("List"), TRegDataType::rdUnknown);
  RegValue raw;
  ASSERT_TRUE(reg.ReadRawValue("List", &raw));
  EXPECT_EQ(raw.AsMultiText(), (std::vector<std::string>{"one", "two"}));
  ASSERT_TRUE(reg.ReadRawValue("BIG", &raw));
  EXPECT_EQ(raw, RegValue::Qword(0x1000000FFull));
  EXPECT_TRUE(reg.ValueExists("NUM"));
  EXPECT_FALSE(reg.ValueExists("Nope"));
  // Sub-keys come sorted without regard to case. The fixture lists Zeta first, and a plain byte
  // order would also put "Z" before "a".
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"alpha", "Zeta"}));
  std::vector<std::string> values = reg.GetValueNames();
  ASSERT_EQ(values.size(), 12u);
  // Values keep the order of the fixture, unlike the sub-keys. The third is the @ value, whose
  // name is empty.
  EXPECT_EQ(values[0], "Text");
  EXPECT_EQ(values[2], "");
  TRegKeyInfo info;
  ASSERT_TRUE(reg.GetKeyInfo(info));
  EXPECT_EQ(info.NumSubKeys, 2);
  EXPECT_EQ(info.NumValues, 12);
  EXPECT_EQ(info.MaxSubKeyLen, 5);
  EXPECT_EQ(FileTimeToU64(info.FileTime), 133350000000000000ull);
  EXPECT_TRUE(reg.HasSubKeys());
  // Relative paths go below the open key.
  ASSERT_TRUE(reg.OpenKeyReadOnly("zeta"));
  EXPECT_EQ(reg.CurrentPath(), "software\\TEST\\zeta");
  EXPECT_TRUE(reg.GetKeyNames().empty());

  // Without a call of SetRootKey a TRegistry works below HKEY_CURRENT_USER.
  TRegistry user;
  ASSERT_TRUE(user.OpenKeyReadOnly("Software\\Malvorn\\Trivok\\User"));
  EXPECT_EQ(user.ReadString("Logon"), "admin");
}

TEST(Registry, ReadsOfTheWrongKindRaiseTheRuntimeLibraryTexts) {
  ScopedRegistryFixture fx(kFixture, ScopedRegistryFixture::From::kText);
  ASSERT_TRUE(fx.status().ok());
  TRegistry reg(KEY_READ);
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKeyReadOnly("SOFTWARE\\Test"));
  const std::string bad_type = "Ungültiger Datentyp für ";
  const std::string get_failed = "Fehler beim Holen der Daten für ";
  struct Case {
    const char* what;
    std::function<void()> read;
    std::string message;  // empty: no exception
  };
  // For an integer the length decides before the type. "1" takes (1 + 1) * 2 = 4 bytes, fits a
  // DWORD and fails on its type; "12" takes 6 bytes and fails on its length, like the 8-byte
  // qword. A missing value raises an error for an integer, but gives an empty string or 0 bytes
  // for the other two kinds.
  const Case cases[] = {
      {"string of a dword", [&] { reg.ReadString("Num"); }, bad_type + "'Num'"},
      {"string of a multi-string", [&] { reg.ReadString("List"); }, bad_type + "'List'"},
      {"missing string", [&] { EXPECT_EQ(reg.ReadString("Missing"), ""); }, ""},
      {"integer of a missing value", [&] { reg.ReadInteger("Missing"); }, get_failed + "'Missing'"},
      {"integer of a qword (too long)", [&] { reg.ReadInteger("Big"); }, get_failed + "'Big'"},
      {"integer of a 4-byte string", [&] { reg.ReadInteger("One"); }, bad_type + "'One'"},
      {"integer of a 6-byte string", [&] { reg.ReadInteger("Twelve"); }, get_failed + "'Twelve'"},
      {"binary of a string", [&] { reg.ReadBinaryData("Text"); }, bad_type + "'Text'"},
      {"binary into a short buffer",
       [&] {
         BYTE buf[2];
         // Three bytes do not fit into two, and this is reported with the text for a wrong type.
         reg.ReadBinaryData("Bin", buf, 2);
       },
       bad_type + "'Bin'"},
      {"binary of a missing value",
       [&] {
         BYTE buf[4];
         EXPECT_EQ(reg.ReadBinaryData("Missing", buf, 4), 0);
       },
       ""},
  };
  for (const Case& c : cases) {
    // Stays empty when nothing is thrown, which is what the cases without a message expect. An
    // exception of another type is not caught here and fails the test.
    std::string got;
    try {
      c.read();
    } catch (const ERegistryException& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.message) << c.what;
  }
}

TEST(Registry, Win32CallsGiveWindowsResults) {
  ScopedRegistryFixture fx(kFixture, ScopedRegistryFixture::From::kText);
  ASSERT_TRUE(fx.status().ok());
  HKEY h = 0;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nothing", 0, KEY_READ, &h),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\\\Test", 0, KEY_READ, &h),
            ERROR_FILE_NOT_FOUND);  // a doubled separator names no key
  // HKEY_USERS is a known root, so it is the path that is not found. 0x1234 is neither a root nor
  // an open handle, which gives a different code.
  EXPECT_EQ(RegOpenKeyEx(HKEY_USERS, "x", 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyEx(0x1234, "x", 0, KEY_READ, &h), ERROR_INVALID_HANDLE);
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", 0, KEY_READ, &h), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  // A null buffer asks for the type and the size alone.
  EXPECT_EQ(RegQueryValueEx(h, "Text", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 8u);
  BYTE buf[8];
  // A buffer that is too small makes the call fail, but size still receives the 8 bytes needed, so
  // a caller can allocate and ask again.
  size = 4;
  EXPECT_EQ(RegQueryValueEx(h, "Text", &type, buf, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 8u);
  // size is both input and output, so it must hold the capacity of the buffer again before the
  // next call.
  size = sizeof buf;
  EXPECT_EQ(RegQueryValueEx(h, "Text", &type, buf, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::vector<BYTE>(buf, buf + 8), (std::vector<BYTE>{'a', 0, 'b', 0, 'c', 0, 0, 0}));
  EXPECT_EQ(RegQueryValueEx(h, "Missing", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  std::string name;
  EXPECT_EQ(RegEnumKeyEx(h, 1, &name, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(name, "Zeta");
  // Indexes start at 0, so with two sub-keys index 2 is the first past the end. This code is what
  // ends an enumeration loop.
  EXPECT_EQ(RegEnumKeyEx(h, 2, &name, nullptr), ERROR_NO_MORE_ITEMS);
  std::vector<BYTE> data;
  // Index 5 counts the @ value too, which sits at index 2.
  EXPECT_EQ(RegEnumValue(h, 5, &name, &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(name, "Num");
  EXPECT_EQ(type, REG_DWORD);
  DWORD subs = 0, vals = 0, max_data = 0;
  EXPECT_EQ(RegQueryInfoKey(h, &subs, nullptr, &vals, nullptr, &max_data, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(subs, 2u);
  EXPECT_EQ(vals, 12u);
  // 14 characters and the terminator make 15 * 2 = 30 bytes, against 26 for "Quoted" and 18 for
  // "List".
  EXPECT_EQ(max_data, 30u);  // "%SystemRoot%\x" in UTF-16 with terminator
  // A key opened for reading refuses writes.
  EXPECT_EQ(RegSetValueEx(h, "New", REG_BINARY, buf, 1), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
  // The handle value is dead after the first close, so closing it twice is reported.
  EXPECT_EQ(RegCloseKey(h), ERROR_INVALID_HANDLE);
}

TEST(Registry, FixtureParseErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* fragment;
  };
  // Lines count from 1. Nine hexadecimal digits are more than the eight of a dword, and the number
  // is refused rather than cut.
  const Case cases[] = {
      {"\"x\"=\"y\"\n", "line 1: a value before the first key"},
      {"[HKLM\\A]\n\"x\"=\"unclosed\n", "line 2: unclosed quote"},
      {"[HKEY_NOWHERE\\A]\n", "unknown root key"},
      {"[HKLM\\A\n", "\"]\" expected"},
      {"[HKLM\\A]\n\"x\"=dword:123456789\n", "bad hexadecimal number"},
      {"[HKLM\\A]\n\"x\"=hex:1,zz\n", "line 2: bad hexadecimal number"},
      {"[HKLM\\A]\n\"x\"=float:1\n", "unknown value form"},
      {"Trivok Registry 2\n", "unsupported format version"},
  };
  for (const Case& c : cases) {
    Status s = LoadRegistryFixtureText(c.text);
    EXPECT_FALSE(s.ok()) << c.text;
    EXPECT_NE(s.message().find(c.fragment), std::string::npos) << c.text << " -> " << s.message();
  }
  // The texts were loaded directly, with no ScopedRegistryFixture to undo it, so the fixture is
  // cleared by hand for the tests that follow.
  ClearRegistryFixture();
}

TEST(RegistryStore, WritesLandAtomicallyInAPrivateFileAndReadBack) {
  TempDir tmp;
  // Each root gets its own sub-folder below this one, machine or user, and with it its own file.
  ScopedRegistryStoreDir store(tmp.path());
  const std::string file = tmp.path() + "/machine/registry.txt";
  EXPECT_EQ(RegistryStoreFile(HKEY_LOCAL_MACHINE), file);
  {
    TRegistry reg;  // the scan service creates the client id like this
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // Opening for reading does not create a key. The true in the next call does, including the
    // missing keys on the way down.
    EXPECT_FALSE(reg.OpenKeyReadOnly("Software\\Malvorn\\ENB\\Client"));
    ASSERT_TRUE(reg.OpenKey("Software\\Malvorn\\ENB\\Client", true));
    reg.WriteString("ENBClientUID", "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
    // As a DWORD, -2 has the bits 0xFFFFFFFE; it has to come back with its sign.
    reg.WriteInteger("Count", -2);
    // Three bytes are not a whole number of UTF-16 units, so the file has to keep the raw bytes
    // together with the type REG_SZ instead of turning them into text.
    const BYTE odd[] = {0x41, 0x00, 0x0A};  // not a clean UTF-16 text
    ASSERT_EQ(RegSetValueEx(reg.CurrentKey(), "Odd", REG_SZ, odd, 3), ERROR_SUCCESS);
    // A bare line break or quote would end the value early in a text file, so these characters
    // have to survive some form of escaping.
    reg.WriteString("Line", "a\r\n\"b\"\t\x01");
    // The leading backslash makes the path start at the root, so Server becomes a neighbour of
    // Client and not its sub-key.
    EXPECT_TRUE(reg.CreateKey("\\Software\\Malvorn\\ENB\\Server"));
  }
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The owner may read and write; group and others get no rights.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A temporary file left behind by a rewrite would be found here: the store and its lock file are
  // the two names allowed.
  for (const auto& e : fs::directory_iterator(tmp.path() + "/machine"))
    EXPECT_TRUE(e.path().filename() == "registry.txt" || e.path().filename() == "registry.lock")
        << e.path();

  // A fresh load from the file (as another process would see it).
  SetRegistryStoreDir(HKEY_LOCAL_MACHINE, tmp.path() + "/machine");
  TRegistry reader(KEY_READ);
  reader.SetRootKey(HKEY_LOCAL_MACHINE);
  // Spelled in another case than at creation, so the lookup in a reloaded file must ignore case as
  // well.
  ASSERT_TRUE(reader.OpenKeyReadOnly("SOFTWARE\\MALVORN\\enb\\client"));
  EXPECT_EQ(reader.ReadString("enbclientuid"), "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
  EXPECT_EQ(reader.ReadInteger("Count"), -2);
  EXPECT_EQ(reader.ReadString("Line"), "a\r\n\"b\"\t\x01");
  EXPECT_TRUE(reader.KeyExists("\\Software\\Malvorn\\ENB\\Server"));
  RegValue odd;
  ASSERT_TRUE(reader.ReadRawValue("Odd", &odd));
  EXPECT_EQ(odd, (RegValue{REG_SZ, {0x41, 0x00, 0x0A}}));
  // A read-only key refuses writes with the run-time library's text.
  try {
    reader.WriteString("X", "y");
    ADD_FAILURE() << "no exception";
  } catch (const ERegistryException& e) {
    EXPECT_STREQ(e.what(), "Fehler beim Setzen der Daten für 'X'");
  }
  // Nothing was written for the user root.
  EXPECT_FALSE(fs::exists(tmp.path() + "/user/registry.txt"));
}

TEST(RegistryStore, SeesChangesOfOtherProcessesAndDeletesKeys) {
  TempDir tmp;
  ScopedRegistryStoreDir store(tmp.path());
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Malvorn\\Trivok\\GUI\\Grid", true));
  reg.WriteInteger("Width", 5);

  // The child gets a copy of the parent's memory, and its write does not change the parent's copy.
  // The reads after the wait therefore succeed only if the store notices that the file has
  // changed.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TRegistry w;
    bool ok = w.OpenKey("Software\\Malvorn\\Trivok\\GUI", false);
    if (ok) w.WriteString("FromChild", "yes");
    // _exit runs no destructors, so the child does not clean up the temporary folder and the store
    // setting while the parent still uses them.
    _exit(ok ? 0 : 1);
  }
  ASSERT_TRUE(platform::testing::ChildExitsWith(child, 0));

  TRegistry r(KEY_READ);
  ASSERT_TRUE(r.OpenKeyReadOnly("Software\\Malvorn\\Trivok\\GUI"));
  EXPECT_EQ(r.ReadString("FromChild"), "yes");
  EXPECT_EQ(r.GetKeyNames(), std::vector<std::string>{"Grid"});

  HKEY gui = 0;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Malvorn\\Trivok", 0, KEY_ALL_ACCESS, &gui),
            ERROR_SUCCESS);
  // RegDeleteKey refuses a key that has sub-keys, while DeleteKey further down removes GUI
  // together with Grid and leaves the key above them.
  EXPECT_EQ(RegDeleteKey(gui, "GUI"), ERROR_ACCESS_DENIED);  // it has a sub-key
  RegCloseKey(gui);
  EXPECT_TRUE(reg.DeleteValue("Width"));
  // The value is already gone, and a second delete says so by its result, without an exception.
  EXPECT_FALSE(reg.DeleteValue("Width"));
  EXPECT_TRUE(reg.DeleteKey("\\Software\\Malvorn\\Trivok\\GUI"));
  // r was opened before the deletion and was not used for it, yet it has to see the result.
  EXPECT_FALSE(r.KeyExists("\\Software\\Malvorn\\Trivok\\GUI\\Grid"));
  EXPECT_TRUE(r.KeyExists("\\Software\\Malvorn\\Trivok"));
}

// Two processes change the store at the same time: each change is made on the latest file, so
// none of the other's is lost.
TEST(RegistryStore, ConcurrentWritersFromTwoProcessesLoseNothing) {
  TempDir tmp;
  ScopedRegistryStoreDir store(tmp.path());
  // Value i goes to key i % 20, for example 43 to K3, and its name carries the writer's number.
  // The two processes so share the keys but not the values: 2 * 25 = 50 values in a key, 1000 in
  // total.
  constexpr int kEach = 500, kKeys = 20;
  auto KeyOf = [](int k) { return "Software\\Malvorn\\Trivok\\Race\\K" + std::to_string(k); };
  auto ValueOf = [](int p, int i) { return "P" + std::to_string(p) + "_" + std::to_string(i); };
  // Serves as a starting gate. Nothing is written to it; read returns 0 once the last copy of the
  // write end is closed, which releases both children.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      alarm(200);  // a writer that hangs fails the test (within the ctest time-out) instead of holding it
      // The child inherited a copy of the write end. If it stayed open, the child's own read would
      // wait for an end of file that cannot come.
      close(go[1]);
      char c;
      if (read(go[0], &c, 1) != 0) _exit(2);  // both start when the pipe closes
      // Spread over a few keys, so that a change costs little beside the whole-file rewrite.
      std::vector<std::unique_ptr<TRegistry>> keys;
      for (int k = 0; k < kKeys; ++k) {
        keys.push_back(std::make_unique<TRegistry>());
        // Both children ask for the same keys, so whoever comes second opens what the other has
        // created.
        if (!keys.back()->OpenKey(KeyOf(k), true)) _exit(1);
      }
      for (int i = 0; i < kEach; ++i) keys[i % kKeys]->WriteInteger(ValueOf(p, i), i);
      // Leaves without destructors, because the folder and the store setting belong to the parent,
      // which still has to read the result.
      _exit(0);
    }
  }
  close(go[0]);
  // Until the parent closes its copy as well, neither child gets past its read.
  close(go[1]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by alarm dies from a signal, so WIFEXITED is false and the test fails.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  size_t found = 0;
  for (int k = 0; k < kKeys; ++k) {
    TRegistry r(KEY_READ);
    ASSERT_TRUE(r.OpenKeyReadOnly(KeyOf(k)));
    found += r.GetValueNames().size();
    for (int p = 0; p < 2; ++p) {
      // Repeats the spread the writers used: for k = 3 the numbers are 3, 23, 43 and so on up to
      // 483.
      for (int i = k; i < kEach; i += kKeys) {
        ASSERT_TRUE(r.ValueExists(ValueOf(p, i))) << ValueOf(p, i);
        EXPECT_EQ(r.ReadInteger(ValueOf(p, i)), i);
      }
    }
  }
  // The loops above find lost values; the total also rules out extra ones.
  EXPECT_EQ(found, 2u * kEach);
}

TEST(RegistryStore, CorruptOrUnwritableStoresAreNeverOverwritten) {
  TempDir tmp;
  ScopedRegistryStoreDir store(tmp.path());
  fs::create_directories(tmp.path() + "/user");
  const std::string file = tmp.path() + "/user/registry.txt";
  { std::ofstream(file) << "[HKCU\\A]\n\"x\"=broken\n"; }
  TRegistry reg;
  // A file that cannot be parsed gives no keys, not even A, whose line is well formed.
  EXPECT_FALSE(reg.OpenKeyReadOnly("A"));
  // Creating a key has to fail as well: a change rewrites the whole file, and the text that could
  // not be parsed would be lost with it.
  EXPECT_FALSE(reg.OpenKey("B", true));
  EXPECT_FALSE(reg.CreateKey("B"));
  HKEY h = 0;
  // The Win32 call tells a damaged store apart from a missing key or missing rights.
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "B", 0, KEY_ALL_ACCESS, &h, nullptr), ERROR_BADDB);
  std::string text;
  ASSERT_TRUE(ReadWholeFile(file, &text).ok());
  EXPECT_EQ(text, "[HKCU\\A]\n\"x\"=broken\n");

  // A store folder that cannot be created: reads answer "not found", writes are refused.
  { std::ofstream(tmp.path() + "/plain") << "x"; }
  // "plain" is a file, so no folder can be made below it, whatever rights the user running the
  // test has.
  SetRegistryStoreDir(HKEY_LOCAL_MACHINE, tmp.path() + "/plain/machine");
  EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\X", 0, KEY_ALL_ACCESS, &h, nullptr),
            ERROR_ACCESS_DENIED);
  TRegistry machine;
  machine.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(machine.CreateKey("Software\\X"));
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\X", 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND);
}

TEST(RegistryStore, DefaultFoldersFollowXdgAndTheMachineFolder) {
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  // Copied, because the text behind the getenv pointer may not survive the setenv below. old_xdg
  // is later tested for null alone, which tells an unset variable from an empty one.
  std::string saved = old_xdg ? old_xdg : "";
  unsetenv("TRIVOK_REGISTRY_DIR");
  setenv("XDG_CONFIG_HOME", "/tmp/xdg-test", 1);
  ClearRegistryFixture();
  SetRegistryStoreDir(HKEY_CURRENT_USER, "");
  SetRegistryStoreDir(HKEY_LOCAL_MACHINE, "");
  EXPECT_EQ(RegistryStoreFile(HKEY_CURRENT_USER), "/tmp/xdg-test/trivok/registry.txt");
  EXPECT_EQ(RegistryStoreFile(HKEY_LOCAL_MACHINE), "/var/lib/trivok/registry.txt");
  EXPECT_EQ(RegistryStoreFile(HKEY_USERS), "");
  if (old_xdg)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  // Comes after the variable is back, so that a folder worked out from now on follows the real
  // environment and not the test's value.
  SetRegistryStoreDir(HKEY_CURRENT_USER, "");
}

// Presents HKLM\HARDWARE\DESCRIPTION\System\CentralProcessor\0 with one value.
class CpuProvider : public RegistryProvider {
 public:
  // Returns true when the provider has the key at path, given without a leading backslash, and
  // fills out with its content. False means the key is not one of its own, as for any root but
  // HKEY_LOCAL_MACHINE.
  bool ReadKey(HKEY root, std::string_view path, RegKeyContent* out) override {
    if (root != HKEY_LOCAL_MACHINE) return false;
    // Pairs of a key and its one sub-key. Every key on the way down needs an entry, since it can
    // be opened and listed by itself; the first pair hangs HARDWARE below the root key.
    const std::pair<const char*, const char*> chain[] = {
        {"", "HARDWARE"},
        {"HARDWARE", "DESCRIPTION"},
        {"HARDWARE\\DESCRIPTION", "System"},
        {"HARDWARE\\DESCRIPTION\\System", "CentralProcessor"},
        {"HARDWARE\\DESCRIPTION\\System\\CentralProcessor", "0"},
    };
    for (const auto& [key, sub] : chain)
      if (SameName(path, key)) {
        out->subkeys = {sub};
        return true;
      }
    if (SameName(path, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0")) {
      out->values = {{"VendorIdentifier", RegValue::String("GenuineIntel")},
                     {"~MHz", RegValue::Dword(2400)}};
      out->last_write = U64ToFileTime(133000000000000000ull);
      return true;
    }
    return false;
  }
  // The sizes are compared first, because this form of std::equal would read past the end of a
  // shorter b. The casts are needed since toupper is undefined for negative char values.
  static bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::toupper(static_cast<unsigned char>(x)) ==
                    std::toupper(static_cast<unsigned char>(y));
           });
  }
};

TEST(RegistryProviders, FactsAppearAsReadOnlyKeysBesideTheStore) {
  ScopedRegistryFixture fx("[HKLM\\HARDWARE]\n\"Stored\"=dword:1\n[HKLM\\SOFTWARE]\n",
                           ScopedRegistryFixture::From::kText);
  ASSERT_TRUE(fx.status().ok());
  auto provider = std::make_shared<CpuProvider>();
  AddRegistryProvider(provider);
  TRegistry reg(KEY_READ);
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  // Opens the root key itself. HARDWARE comes from both the store and the provider and is listed
  // once.
  ASSERT_TRUE(reg.OpenKeyReadOnly(""));
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"HARDWARE", "SOFTWARE"}));
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\hardware"));
  // The stored value and the provider's sub-key show up through the same open key.
  EXPECT_EQ(reg.ReadInteger("Stored"), 1);
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"DESCRIPTION"});
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0"));
  EXPECT_EQ(reg.ReadString("VendorIdentifier"), "GenuineIntel");
  EXPECT_EQ(reg.ReadInteger("~mhz"), 2400);

  TRegistry writer;
  writer.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(writer.OpenKey("\\HARDWARE\\DESCRIPTION", false));  // provider keys are read-only
  EXPECT_FALSE(writer.DeleteKey("\\HARDWARE\\DESCRIPTION"));
  RemoveRegistryProvider(provider);
  // reg was in use before the removal, and its next question no longer finds the provider's keys.
  EXPECT_FALSE(reg.KeyExists("\\HARDWARE\\DESCRIPTION"));
}

// The processors of /proc/cpuinfo as the keys 0 .. n-1 of CentralProcessor, no more.
TEST(RegistryProviders, CentralProcessorListsEveryProcessorOnce) {
  testing::TempTree t;
  // Two blocks, each closed by a blank line, stand for two processors.
  t.Write("proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\n\n"
                          "processor\t: 1\nvendor_id\t: GenuineIntel\n\n");
  ScopedFsRoot root(t.path());
  auto provider = MakeCentralProcessorProvider();
  AddRegistryProvider(provider);
  TRegistry reg(KEY_READ);
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor"));
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"0", "1"}));
  EXPECT_TRUE(reg.KeyExists("\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\1"));
  // "2" is one past the end, and "01x" starts with digits, so a number parser that ignores the
  // rest would take it for processor 1.
  for (const char* missing : {"2", "01x", "-1"})
    EXPECT_FALSE(reg.KeyExists(std::string("\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\") + missing)) << missing;
  RemoveRegistryProvider(provider);
}

// The time alone (as the software collector asks it for every program) is the time the full
// answer gives: of the store's key, of a provider's key, and none for a key that went.
TEST(RegistryProviders, LastWriteAloneEqualsTheFullAnswer) {
  ScopedRegistryFixture fx("[HKLM\\SOFTWARE\\Kept]\n\"A\"=dword:1\n", ScopedRegistryFixture::From::kText);
  ASSERT_TRUE(fx.status().ok());
  auto provider = std::make_shared<CpuProvider>();
  AddRegistryProvider(provider);
  // The last path is the root key, to which both the store and the provider add sub-keys.
  for (const char* path : {"SOFTWARE\\Kept", "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", ""}) {
    SCOPED_TRACE(path);
    HKEY h = 0;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &h), ERROR_SUCCESS);
    FILETIME alone{}, full{};
    DWORD subs = 0;
    // Asks for the time and nothing else; the next call also wants the sub-key count, which makes
    // it the full question.
    EXPECT_EQ(RegQueryInfoKey(h, nullptr, nullptr, nullptr, nullptr, nullptr, &alone), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryInfoKey(h, &subs, nullptr, nullptr, nullptr, nullptr, &full), ERROR_SUCCESS);
    EXPECT_EQ(FileTimeToU64(alone), FileTimeToU64(full));
    RegCloseKey(h);
  }
  HKEY cpu = 0;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0,
                         KEY_READ, &cpu),
            ERROR_SUCCESS);
  FILETIME t{};
  EXPECT_EQ(RegQueryInfoKey(cpu, nullptr, nullptr, nullptr, nullptr, nullptr, &t), ERROR_SUCCESS);
  EXPECT_EQ(FileTimeToU64(t), 133000000000000000ull);
  RemoveRegistryProvider(provider);
  // The handle outlives the provider: the key behind it is reported as deleted, but the handle
  // still has to be closed.
  EXPECT_EQ(RegQueryInfoKey(cpu, nullptr, nullptr, nullptr, nullptr, nullptr, &t), ERROR_KEY_DELETED);
  RegCloseKey(cpu);
}

}  // namespace
}  // namespace platform
