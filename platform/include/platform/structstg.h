// Structured storage: compound files with storages, streams and property sets, through the
// calls and result codes of the OLE storage interfaces.
//
// A compound file (CFB version 3, 512-byte sectors, 64-byte mini sectors below 4096 bytes) is
// read whole into memory when it is opened; changes are made in memory and written out by a
// Commit of the root storage (or when the last object of the file goes away): the whole file
// is written to a temporary file beside it, synced and renamed over it, so a crash never
// leaves a torn file. An open file holds an exclusive flock; a second open of the same file
// fails with STG_E_SHAREVIOLATION until the first is released.
//
// Names are UTF-8 here and UTF-16 in the file (at most 31 units; "\", "/", ":" and "!" are not
// allowed); elements are found without regard to case.
//
// Property sets are streams named after their format id ("\005SummaryInformation" for the
// summary information); they are written with byte order 0xFFFE, one section, the Unicode
// code page (1200) and a dictionary for named properties. Supported value types: VT_I2, VT_I4,
// VT_I8, VT_LPSTR (read), VT_LPWSTR and VT_FILETIME.
//
// Thread-safety: an object and everything opened from it are used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace platform {

using HRESULT = std::int32_t;
using PROPID = DWORD;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);
inline constexpr HRESULT STG_E_FILENOTFOUND = static_cast<HRESULT>(0x80030002u);
inline constexpr HRESULT STG_E_PATHNOTFOUND = static_cast<HRESULT>(0x80030003u);
inline constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005u);
inline constexpr HRESULT STG_E_WRITEFAULT = static_cast<HRESULT>(0x8003001Du);
inline constexpr HRESULT STG_E_READFAULT = static_cast<HRESULT>(0x8003001Eu);
inline constexpr HRESULT STG_E_SHAREVIOLATION = static_cast<HRESULT>(0x80030020u);
inline constexpr HRESULT STG_E_FILEALREADYEXISTS = static_cast<HRESULT>(0x80030050u);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = static_cast<HRESULT>(0x80030057u);
inline constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);
inline constexpr HRESULT STG_E_INVALIDHEADER = static_cast<HRESULT>(0x800300FBu);
inline constexpr HRESULT STG_E_INVALIDNAME = static_cast<HRESULT>(0x800300FCu);
inline constexpr HRESULT STG_E_REVERTED = static_cast<HRESULT>(0x80030102u);
inline constexpr HRESULT STG_E_DOCFILECORRUPT = static_cast<HRESULT>(0x80030109u);

inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// The system's English text of a result code ("The file %1 could not be found." style texts
// without the insert); "Unknown error 0x%08X" for codes it does not know.
std::string HResultMessage(HRESULT hr);

// STGM flags.
inline constexpr DWORD STGM_READ = 0x0;
inline constexpr DWORD STGM_WRITE = 0x1;
inline constexpr DWORD STGM_READWRITE = 0x2;
inline constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x10;
inline constexpr DWORD STGM_CREATE = 0x1000;
// STGC flags of Commit (only accepted; every commit is a whole-file rewrite).
inline constexpr DWORD STGC_DEFAULT = 0;
inline constexpr DWORD STGC_ONLYIFCURRENT = 2;
// Element types of STATSTG.
inline constexpr DWORD STGTY_STORAGE = 1;
inline constexpr DWORD STGTY_STREAM = 2;
// Seek origins.
inline constexpr DWORD STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2;

struct GUID {
  DWORD Data1 = 0;
  WORD Data2 = 0, Data3 = 0;
  std::array<BYTE, 8> Data4{};
  bool operator==(const GUID&) const = default;
};
using CLSID = GUID;
using FMTID = GUID;
inline constexpr FMTID FMTID_SummaryInformation{
    0xF29F85E0, 0x4FF9, 0x1068, {0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9}};
inline constexpr FMTID FMTID_DocSummaryInformation{
    0xD5CDD502, 0x2E9C, 0x101B, {0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE}};

struct STATSTG {
  std::string pwcsName;
  DWORD type = 0;
  QWORD cbSize = 0;
  FILETIME mtime, ctime, atime;
  DWORD grfMode = 0;
  CLSID clsid;
  DWORD grfStateBits = 0;
};

struct STATPROPSETSTG {
  FMTID fmtid;
  CLSID clsid;
  DWORD grfFlags = 0;
  FILETIME mtime, ctime, atime;
  DWORD dwOSVersion = 0;
};

// Property values.
inline constexpr WORD VT_EMPTY = 0, VT_I2 = 2, VT_I4 = 3, VT_I8 = 20, VT_LPSTR = 30,
                      VT_LPWSTR = 31, VT_FILETIME = 64;
inline constexpr PROPID PID_DICTIONARY = 0, PID_CODEPAGE = 1, PID_FIRST_USABLE = 2;
inline constexpr DWORD PRSPEC_LPWSTR = 0, PRSPEC_PROPID = 1;

struct PROPSPEC {
  DWORD ulKind = PRSPEC_PROPID;
  PROPID propid = 0;
  std::string lpwstr;  // the name, with PRSPEC_LPWSTR
  static PROPSPEC ById(PROPID id) { return PROPSPEC{PRSPEC_PROPID, id, {}}; }
  static PROPSPEC ByName(std::string name) { return PROPSPEC{PRSPEC_LPWSTR, 0, std::move(name)}; }
};

struct PROPVARIANT {
  WORD vt = VT_EMPTY;
  std::int64_t intVal = 0;  // VT_I2, VT_I4, VT_I8
  std::string strVal;       // VT_LPSTR, VT_LPWSTR (UTF-8 here)
  FILETIME filetime;        // VT_FILETIME
  static PROPVARIANT Text(std::string s);
  static PROPVARIANT Int64(std::int64_t v);
  static PROPVARIANT FileTime(FILETIME ft);
};

class IStream;
class IStorage;
class IPropertyStorage;
using IStreamPtr = std::shared_ptr<IStream>;
using IStoragePtr = std::shared_ptr<IStorage>;
using IPropertyStoragePtr = std::shared_ptr<IPropertyStorage>;

namespace cfb {
struct Node;
struct File;
}  // namespace cfb

// A storage: the root of a file or a storage inside it. Opening an element with write access
// needs write access here. A destroyed element's open objects stay usable but reach nothing.
class IStorage {
 public:
  IStorage(std::shared_ptr<cfb::File> file, std::shared_ptr<cfb::Node> node, DWORD mode);
  ~IStorage();
  IStorage(const IStorage&) = delete;
  IStorage& operator=(const IStorage&) = delete;

  // STG_E_FILEALREADYEXISTS when the name exists and STGM_CREATE is not given (with it, an
  // existing element is replaced).
  HRESULT CreateStream(const std::string& name, DWORD mode, IStreamPtr* out);
  HRESULT CreateStorage(const std::string& name, DWORD mode, IStoragePtr* out);
  // STG_E_FILENOTFOUND when there is no element of that name and type.
  HRESULT OpenStream(const std::string& name, DWORD mode, IStreamPtr* out);
  HRESULT OpenStorage(const std::string& name, DWORD mode, IStoragePtr* out);
  // Removes a direct element with everything below it.
  HRESULT DestroyElement(const std::string& name);
  // The direct elements in the file's order (name length, then upper case).
  HRESULT EnumElements(std::vector<STATSTG>* out);
  HRESULT Stat(STATSTG* out);
  // On the root: writes the file when anything changed (temp file, fsync, rename). Inside
  // the file: nothing to do (changes reach the file with the root's commit).
  HRESULT Commit(DWORD flags);

  // The property sets of this storage (IPropertySetStorage).
  HRESULT CreatePropertySet(const FMTID& fmtid, const CLSID* clsid, DWORD flags, DWORD mode,
                            IPropertyStoragePtr* out);
  HRESULT OpenPropertySet(const FMTID& fmtid, DWORD mode, IPropertyStoragePtr* out);
  HRESULT DeletePropertySet(const FMTID& fmtid);
  HRESULT EnumPropertySets(std::vector<STATPROPSETSTG>* out);

 private:
  HRESULT CreateChild(const std::string& name, DWORD mode, BYTE type,
                      std::shared_ptr<cfb::Node>* out);
  HRESULT FindChild(const std::string& name, BYTE type, DWORD mode,
                    std::shared_ptr<cfb::Node>* out);
  bool writable() const;

  std::shared_ptr<cfb::File> file_;
  std::shared_ptr<cfb::Node> node_;
  DWORD mode_;
};

class IStream {
 public:
  IStream(std::shared_ptr<cfb::File> file, std::shared_ptr<cfb::Node> node, DWORD mode);
  IStream(const IStream&) = delete;
  IStream& operator=(const IStream&) = delete;

  HRESULT Read(void* buffer, DWORD count, DWORD* read);
  // STG_E_ACCESSDENIED on a stream opened without write access.
  HRESULT Write(const void* buffer, DWORD count, DWORD* written);
  HRESULT Seek(std::int64_t move, DWORD origin, QWORD* new_position);
  HRESULT SetSize(QWORD size);
  HRESULT Stat(STATSTG* out);
  HRESULT Commit(DWORD flags);  // nothing to do: the root's commit writes the file

 private:
  std::shared_ptr<cfb::File> file_;
  std::shared_ptr<cfb::Node> node_;
  DWORD mode_;
  QWORD pos_ = 0;
};

// One property set (one section). Changes are put into its stream by Commit, and by the
// destructor when not committed.
class IPropertyStorage {
 public:
  ~IPropertyStorage();
  IPropertyStorage(const IPropertyStorage&) = delete;
  IPropertyStorage& operator=(const IPropertyStorage&) = delete;

  // S_FALSE when none of the properties exists (their values are VT_EMPTY).
  HRESULT ReadMultiple(const std::vector<PROPSPEC>& specs, std::vector<PROPVARIANT>* values);
  // Named properties that do not exist yet get the first free id from first_named_id on.
  // STG_E_INVALIDPARAMETER for an unsupported type or a count mismatch.
  HRESULT WriteMultiple(const std::vector<PROPSPEC>& specs, const std::vector<PROPVARIANT>& values,
                        PROPID first_named_id);
  HRESULT WritePropertyNames(const std::vector<PROPID>& ids, const std::vector<std::string>& names);
  HRESULT ReadPropertyNames(const std::vector<PROPID>& ids, std::vector<std::string>* names);
  HRESULT Commit(DWORD flags);
  HRESULT Stat(STATPROPSETSTG* out);

  struct State;
  IPropertyStorage(std::shared_ptr<cfb::File> file, std::shared_ptr<cfb::Node> node,
                   std::unique_ptr<State> state, DWORD mode);

 private:
  std::shared_ptr<cfb::File> file_;
  std::shared_ptr<cfb::Node> node_;
  std::unique_ptr<State> state_;
  DWORD mode_;
  bool changed_ = false;
};

// S_OK for a compound file, S_FALSE for another file, STG_E_FILENOTFOUND when there is none.
HRESULT StgIsStorageFile(const std::string& path);
// A new, empty compound file, written at once. Without STGM_CREATE an existing file gives
// STG_E_FILEALREADYEXISTS.
HRESULT StgCreateDocfile(const std::string& path, DWORD mode, IStoragePtr* out);
// STG_E_FILENOTFOUND, STG_E_INVALIDHEADER (not a compound file), STG_E_DOCFILECORRUPT (a
// damaged one), STG_E_SHAREVIOLATION (open elsewhere).
HRESULT StgOpenStorage(const std::string& path, DWORD mode, IStoragePtr* out);

// The stream name of a property set: "\005SummaryInformation" and
// "\005DocumentSummaryInformation" for the two standard sets, else "\005" and the format id
// in 26 base-32 letters.
std::string FmtIdToPropStgName(const FMTID& fmtid);
// The reverse; false when the name is not one of a property set.
bool PropStgNameToFmtId(const std::string& name, FMTID* fmtid);

}  // namespace platform
