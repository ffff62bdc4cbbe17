// The registry as Windows programs see it, over a store of our own.
//
// Sources of a root key, asked in this order (the first that holds a value wins):
//   1. the store: one text file per root, HKEY_CURRENT_USER in $XDG_CONFIG_HOME/trivok (or
//      ~/.config/trivok), HKEY_LOCAL_MACHINE in /var/lib/trivok; written atomically (temp
//      file, fsync, rename), mode 0600. Tests replace it by another folder or by a fixture
//      registry loaded from a text file (in memory; writes are kept in memory only).
//   2. read-only providers that present Linux facts as the keys a caller reads.
// A key that no source holds answers ERROR_FILE_NOT_FOUND, as on Windows. Key and value
// names compare without regard to case. Names and texts are UTF-8; string data is held as
// Windows holds it (UTF-16LE with its terminating zero), so sizes and raw reads are the ones
// Windows gives.
//
// Text format of the store and of fixtures (lines; ";" starts a comment line):
//   Trivok Registry 1                        first line of a store file (optional in fixtures)
//   [HKEY_LOCAL_MACHINE\Software\Malvorn]    a key (HKLM and HKCU are accepted as roots)
//   !lastwrite=133350000000000000            optional: the key's last-write time (FILETIME)
//   "Name"="C:\Windows"                      REG_SZ; \\ and \" stand for \ and ", a lone \ for
//                                            itself; texts with control characters go as hex
//   @="text"                                 the default value (empty name)
//   "P"=expand:"%SystemRoot%"                REG_EXPAND_SZ
//   "L"=multi:"a","b"                        REG_MULTI_SZ
//   "D"=dword:0000000a   "Q"=qword:00000000000000ff
//   "B"=hex:01,02,ff     "R"=hex(8):00,01    REG_BINARY, or any type by its number
//
// Thread-safety: every call may be made from any thread; the layer serialises them.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"
#include "platform/wintypes.h"

namespace platform {

// ---- Handles, roots, types, access rights (Windows values) ----

using HKEY = std::uintptr_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_RESOURCE_LIST = 8;
inline constexpr DWORD REG_FULL_RESOURCE_DESCRIPTOR = 9;
inline constexpr DWORD REG_RESOURCE_REQUIREMENTS_LIST = 10;
inline constexpr DWORD REG_QWORD = 11;

inline constexpr DWORD KEY_QUERY_VALUE = 0x0001;
inline constexpr DWORD KEY_SET_VALUE = 0x0002;
inline constexpr DWORD KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr DWORD KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr DWORD KEY_NOTIFY = 0x0010;
inline constexpr DWORD KEY_CREATE_LINK = 0x0020;
inline constexpr DWORD KEY_WOW64_64KEY = 0x0100;
inline constexpr DWORD KEY_WOW64_32KEY = 0x0200;
inline constexpr DWORD KEY_READ = 0x20019;
inline constexpr DWORD KEY_WRITE = 0x20006;
inline constexpr DWORD KEY_EXECUTE = 0x20019;
inline constexpr DWORD KEY_ALL_ACCESS = 0xF003F;
// The access bits that change the registry (a key opened without them is read-only).
inline constexpr DWORD kRegWriteBits = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK |
                                       0x00010000u /* DELETE */;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// ---- Values and key contents ----

// One value: its type and its data in Windows form.
struct RegValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;

  static RegValue String(std::string_view utf8);        // REG_SZ
  static RegValue ExpandString(std::string_view utf8);  // REG_EXPAND_SZ
  static RegValue MultiString(const std::vector<std::string>& items);  // REG_MULTI_SZ
  static RegValue Dword(DWORD v);                       // REG_DWORD, little-endian
  static RegValue Qword(QWORD v);                       // REG_QWORD, little-endian
  static RegValue Binary(std::vector<BYTE> bytes, DWORD type = REG_BINARY);

  // The data as UTF-16 text up to its first zero character (or its end).
  std::string AsText() const;
  // The items of a REG_MULTI_SZ (the data split at zero characters, the final empty run
  // dropped).
  std::vector<std::string> AsMultiText() const;
  bool operator==(const RegValue&) const = default;
};

struct RegNamedValue {
  std::string name;
  RegValue value;
};

// What a source holds of one key. Sub-key names and values in enumeration order.
struct RegKeyContent {
  std::vector<std::string> subkeys;
  std::vector<RegNamedValue> values;
  FILETIME last_write;
};

// A read-only source of keys built from Linux facts. It must present every key on the way
// to what it holds (a provider of A\B\C answers for A and A\B with the sub-key names), and
// compare names without case (SameName in platform/text.h). Calls are serialised.
class RegistryProvider {
 public:
  virtual ~RegistryProvider() = default;
  // path: the key below root, names joined by "\" (no leading or trailing "\"); "" is the
  // root itself. Fills *out and returns true when this provider holds the key.
  virtual bool ReadKey(HKEY root, std::string_view path, RegKeyContent* out) = 0;
};

// Providers are added by the program's start-up list (never by static initialisers) and
// by tests; they stay until removed.
void AddRegistryProvider(std::shared_ptr<RegistryProvider> provider);
void RemoveRegistryProvider(const std::shared_ptr<RegistryProvider>& provider);

// ---- Where the store lives (tests) ----

// Uses dir as the store folder of root (HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE); "" goes
// back to the default folder. Environment: TRIVOK_REGISTRY_DIR, when set, makes
// <dir>/user and <dir>/machine the default folders (for tests that run whole programs).
void SetRegistryStoreDir(HKEY root, std::string dir);
// The store file of root in use ("" while a fixture registry is loaded).
std::string RegistryStoreFile(HKEY root);

// Replaces both stores by a registry parsed from text (the format above) held in memory.
Status LoadRegistryFixtureText(std::string_view text);
Status LoadRegistryFixtureFile(const std::string& path);
// Ends fixture mode: the stores are the folders of SetRegistryStoreDir / the defaults again.
void ClearRegistryFixture();

// For the lifetime of the object the HKEY_CURRENT_USER store lives in <dir>/user and the
// HKEY_LOCAL_MACHINE store in <dir>/machine; restores the previous set-up after.
class ScopedRegistryStoreDir {
 public:
  explicit ScopedRegistryStoreDir(const std::string& dir);
  ~ScopedRegistryStoreDir();
  ScopedRegistryStoreDir(const ScopedRegistryStoreDir&) = delete;
  ScopedRegistryStoreDir& operator=(const ScopedRegistryStoreDir&) = delete;

 private:
  std::string prev_user_, prev_machine_;
};

// A fixture registry (file or text) for the lifetime of the object; check status().
class ScopedRegistryFixture {
 public:
  enum class From { kFile, kText };
  explicit ScopedRegistryFixture(const std::string& path, From from = From::kFile);
  ~ScopedRegistryFixture();
  ScopedRegistryFixture(const ScopedRegistryFixture&) = delete;
  ScopedRegistryFixture& operator=(const ScopedRegistryFixture&) = delete;
  const Status& status() const { return status_; }

 private:
  Status status_;
};

// ---- Win32-like calls ----
// Same arguments, results and error codes as the W functions; texts are UTF-8, string data
// in and out is in Windows form (UTF-16LE). Name lengths (cchName and the like) count UTF-16
// code units. A handle from RegOpenKeyEx / RegCreateKeyEx stays valid until RegCloseKey.

LONG RegOpenKeyEx(HKEY key, std::string_view sub_key, DWORD options, DWORD sam, HKEY* result);
LONG RegCreateKeyEx(HKEY key, std::string_view sub_key, DWORD options, DWORD sam, HKEY* result,
                    DWORD* disposition);
LONG RegCloseKey(HKEY key);
// type and size may be null. data null: only the type and size. Too small: ERROR_MORE_DATA
// with *size set to the needed size.
LONG RegQueryValueEx(HKEY key, std::string_view name, DWORD* type, BYTE* data, DWORD* size);
LONG RegSetValueEx(HKEY key, std::string_view name, DWORD type, const BYTE* data, DWORD size);
LONG RegDeleteValue(HKEY key, std::string_view name);
// Deletes a key without sub-keys (ERROR_ACCESS_DENIED when it has some).
LONG RegDeleteKey(HKEY key, std::string_view sub_key);
// index-th sub-key / value; ERROR_NO_MORE_ITEMS past the end. name receives the name.
LONG RegEnumKeyEx(HKEY key, DWORD index, std::string* name, FILETIME* last_write);
LONG RegEnumValue(HKEY key, DWORD index, std::string* name, DWORD* type, std::vector<BYTE>* data);
// Any output may be null. Lengths of names in UTF-16 code units without the terminator.
LONG RegQueryInfoKey(HKEY key, DWORD* sub_keys, DWORD* max_sub_key_len, DWORD* values,
                     DWORD* max_value_name_len, DWORD* max_value_len, FILETIME* last_write);

// ---- The registry object of the run-time library ----

// Raised by TRegistry for the failures the run-time library raises for.
class ERegistryException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

struct TRegDataInfo {
  TRegDataType RegData = TRegDataType::rdUnknown;
  int DataSize = 0;  // bytes
};

struct TRegKeyInfo {
  int NumSubKeys = 0;
  int MaxSubKeyLen = 0;  // UTF-16 code units
  int NumValues = 0;
  int MaxValueLen = 0;   // UTF-16 code units
  int MaxDataLen = 0;    // bytes
  FILETIME FileTime;
};

// One registry object: a root key, an access mask and at most one open key.
// Key paths: one that begins with "\" is taken from the root, any other relative to the
// open key (from the root when none is open); a trailing "\" is ignored.
// Reads: "not found" answers empty/false/-1; the type and read errors raise
// ERegistryException with the run-time library's texts:
//   "Ungültiger Datentyp für '%s'"       a value of another type than the read asks for
//   "Fehler beim Holen der Daten für '%s'"  a failing read (missing value, data too long)
//   "Fehler beim Setzen der Daten für '%s'" a failing write
class TRegistry {
 public:
  TRegistry();  // KEY_ALL_ACCESS, root HKEY_CURRENT_USER
  explicit TRegistry(DWORD access);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY RootKey() const { return root_; }
  void SetRootKey(HKEY root);  // closes the open key
  DWORD Access() const { return access_; }
  void SetAccess(DWORD access) { access_ = access; }
  HKEY CurrentKey() const { return current_; }  // 0 when no key is open
  // The open key's path below the root, without leading "\".
  const std::string& CurrentPath() const { return current_path_; }

  // Opens the key with Access (creating it when can_create); false when it does not exist or
  // the access is refused.
  bool OpenKey(std::string_view key, bool can_create);
  // Opens the key for reading only (KEY_READ, keeping the view bits of Access).
  bool OpenKeyReadOnly(std::string_view key);
  void CloseKey();
  bool CreateKey(std::string_view key);
  // Deletes the key with all its sub-keys.
  bool DeleteKey(std::string_view key);
  bool DeleteValue(std::string_view name);
  bool KeyExists(std::string_view key);
  bool ValueExists(std::string_view name);
  bool HasSubKeys();
  bool GetKeyInfo(TRegKeyInfo& info);
  // The sub-key / value names of the open key (empty when none is open).
  std::vector<std::string> GetKeyNames();
  std::vector<std::string> GetValueNames();
  void GetKeyNames(std::vector<std::string>& names) { names = GetKeyNames(); }
  void GetValueNames(std::vector<std::string>& names) { names = GetValueNames(); }

  // REG_SZ / REG_EXPAND_SZ are rdString / rdExpandString, REG_DWORD rdInteger, REG_BINARY
  // rdBinary, every other type rdUnknown.
  TRegDataType GetDataType(std::string_view name);
  int GetDataSize(std::string_view name);  // -1 when the value is missing
  bool GetDataInfo(std::string_view name, TRegDataInfo& info);
  // The value's Windows type number (REG_NONE when missing) and raw data.
  bool ReadRawValue(std::string_view name, RegValue* value);

  // "" when missing; a non-string value raises the type error.
  std::string ReadString(std::string_view name);
  // A REG_DWORD; raises the read error when missing or longer than 4 bytes, the type error
  // for another type.
  int32_t ReadInteger(std::string_view name);
  bool ReadBool(std::string_view name) { return ReadInteger(name) != 0; }
  // Copies the data of a binary (or unknown-type) value into buffer; the data size, 0 when
  // missing. Another type or a buffer too small raises the type error.
  int ReadBinaryData(std::string_view name, void* buffer, int buffer_size);
  // The whole data of a binary (or unknown-type) value; empty when missing.
  std::vector<BYTE> ReadBinaryData(std::string_view name);

  void WriteString(std::string_view name, std::string_view value);
  void WriteExpandString(std::string_view name, std::string_view value);
  void WriteInteger(std::string_view name, int32_t value);
  void WriteBool(std::string_view name, bool value) { WriteInteger(name, value ? 1 : 0); }
  void WriteBinaryData(std::string_view name, const void* buffer, int size);

 private:
  bool Open(std::string_view key, DWORD access, bool can_create);
  std::string FullPath(std::string_view key) const;

  HKEY root_ = HKEY_CURRENT_USER;
  DWORD access_ = KEY_ALL_ACCESS;
  HKEY current_ = 0;
  std::string current_path_;
};

}  // namespace platform
