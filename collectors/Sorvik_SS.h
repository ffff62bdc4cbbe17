// Structured-storage wrappers of the collectors' compound files, the name=value line routines
// and the stream routines with the codec hook.
//
// Storages, streams and property sets are held by shared pointers: a child keeps its parent
// (and so the chain up to the root) alive, and the last holder of a storage commits it. The
// collectors commit the root explicitly (Commit) so that a failed write reaches the caller;
// the commit on destruction swallows errors.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "collectors/ORU_Defs.h"
#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_StrUtils.h"
#include "platform/devinfo.h"
#include "platform/structstg.h"

namespace sorvik {

using platform::DWORD;
using platform::HRESULT;

// Storage modes of the collectors.
inline constexpr DWORD STG_READ = platform::STGM_SHARE_EXCLUSIVE;                     // 16
inline constexpr DWORD STG_WRITE = platform::STGM_SHARE_EXCLUSIVE | platform::STGM_READWRITE;  // 18
inline constexpr DWORD STG_CREATE = platform::STGM_CREATE | STG_WRITE;                 // 4114

// A failed storage call: the result code and its system text.
class EOleSysError : public std::runtime_error {
 public:
  explicit EOleSysError(HRESULT Code);
  HRESULT ErrorCode;
};
// Raises EOleSysError for a failure code.
void OleCheck(HRESULT Result);

struct TElement {
  std::string Name;
  platform::STATSTG Props;
};
struct TPropSet {
  std::string Name;
  platform::STATPROPSETSTG Props;
};
using TElements = std::vector<TElement>;
using TPropSets = std::vector<TPropSet>;

class TStructuredStorage;
class TStorageStream;
class TStoragePropertySet;
using TStoragePtr = std::shared_ptr<TStructuredStorage>;
using TStorageStreamPtr = std::shared_ptr<TStorageStream>;
using TPropertySetPtr = std::shared_ptr<TStoragePropertySet>;

class TStructuredStorage : public std::enable_shared_from_this<TStructuredStorage> {
 public:
  // Wraps AStorage (a child of AParent, or a root when AParent is empty) and reads its element
  // and property-set lists.
  static TStoragePtr Create(TStoragePtr AParent, platform::IStoragePtr AStorage);
  ~TStructuredStorage();
  TStructuredStorage(const TStructuredStorage&) = delete;
  TStructuredStorage& operator=(const TStructuredStorage&) = delete;

  // The storage or stream at a "\"-separated path below this storage (one leading "\"
  // ignored). Empty for an empty name, and when the element is missing and CanCreate is not
  // set; missing storages on the way are created when CanCreate is set. Raises EOleSysError
  // when a storage on the way or the existing element cannot be opened; a stream named
  // without a path that cannot be opened gives an empty result.
  TStoragePtr OpenSubStorage(const std::string& AName, DWORD AMode, bool CanCreate);
  TStorageStreamPtr OpenStream(const std::string& AName, DWORD AMode, bool CanCreate);
  TStoragePtr CreateSubStorage(const std::string& AName, DWORD AMode);
  TStorageStreamPtr CreateStream(const std::string& AName, DWORD AMode);
  // Removes a direct element with everything below it; errors are swallowed.
  void DeleteElement(const std::string& AName);
  bool ElementExists(const std::string& AName) const;
  TElement GetElement(int Index) const;
  TElement GetElementByName(const std::string& AName) const;  // all-zero when absent
  TPropSet GetPropSet(int Index) const;
  TPropSet GetPropSetByName(const std::string& AName) const;
  // The property set of that format id; created (mode plus STGM_CREATE, no flags, zero class
  // id) when missing and CanCreate is set; else empty. Raises when the creation fails.
  TPropertySetPtr OpenPropertySet(const platform::FMTID& FmtID, DWORD AMode, bool CanCreate,
                                  const std::string& AName = {});
  TPropertySetPtr CreatePropertySet(const std::string& AName, const platform::FMTID& FmtID,
                                    const platform::CLSID& ClassID, DWORD AFlags, DWORD AMode);
  // Deletes the property set of that format id; errors are swallowed.
  void DeletePropertySet(const platform::FMTID& FmtID);
  // Bytes of all streams here and below; errors stop the count silently.
  int64_t GetSize() const;
  // Commits the storage (on the root: writes the file). Raises EOleSysError on failure.
  void Commit();

  const platform::IStoragePtr& _IStorage() const { return FStorage; }
  TStructuredStorage* Parent() const { return FParent.get(); }
  bool IsRoot() const { return !FParent; }
  int ElementCount() const { return static_cast<int>(FElements.size()); }
  int PropertySetCount() const { return static_cast<int>(FPropSets.size()); }

 private:
  TStructuredStorage(TStoragePtr AParent, platform::IStoragePtr AStorage);
  void ReadElements();
  void ReadPropSets();
  // Walks the storages of a path; the last name is left in Last.
  TStoragePtr WalkPath(const std::string& AName, DWORD AMode, bool CanCreate, std::string* Last,
                       bool* HasPath);
  TStoragePtr OpenChildStorage(const std::string& AName, DWORD AMode, bool CanCreate);

  platform::IStoragePtr FStorage;
  TStoragePtr FParent;
  TElements FElements;
  TPropSets FPropSets;
};

class TStorageStream : public TStream {
 public:
  TStorageStream(platform::IStreamPtr Stream, TStoragePtr Storage);
  ~TStorageStream() override;
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  // Position and size 0.
  void Clear();
  const platform::IStreamPtr& _IStream() const { return FStream; }
  TStructuredStorage* Parent() const { return FParent.get(); }

 private:
  platform::IStreamPtr FStream;
  TStoragePtr FParent;
};

class TStoragePropertySet {
 public:
  TStoragePropertySet(platform::IPropertyStoragePtr PropertyStorage, TStoragePtr Storage);
  ~TStoragePropertySet();  // commits
  TStoragePropertySet(const TStoragePropertySet&) = delete;
  TStoragePropertySet& operator=(const TStoragePropertySet&) = delete;

  // Each write is one WriteMultiple; a failure raises EOleSysError.
  void WriteStr(const std::string& Name, const std::string& Value);
  void WriteInt(const std::string& Name, int64_t Value);
  void WriteStrById(platform::PROPID Id, const std::string& Value);
  void WriteFileTimeById(platform::PROPID Id, platform::FILETIME Value);
  // Empty text, 0 or a zero FILETIME when the property is missing.
  std::string ReadStr(const std::string& Name);
  int64_t ReadInt(const std::string& Name);
  std::string ReadStrById(platform::PROPID Id);
  platform::FILETIME ReadFileTimeById(platform::PROPID Id);
  void Commit();

  const platform::IPropertyStoragePtr& _IPropertyStorage() const { return FPS; }
  TStructuredStorage* Parent() const { return FParent.get(); }
  platform::STATPROPSETSTG Stat() const;

 private:
  platform::PROPVARIANT ReadOne(const platform::PROPSPEC& Spec);
  void WriteOne(const platform::PROPSPEC& Spec, const platform::PROPVARIANT& Value);

  platform::IPropertyStoragePtr FPS;
  TStoragePtr FParent;
};

// ---- name=value lines: lookups ignore case and take the first line of the name ----

void WriteStrProperty(TStrings& List, const std::string& Name, const std::string& Value);
void WriteIntProperty(TStrings& List, const std::string& Name, int64_t Value);
// Nine decimals with "." whatever the locale ("0.500000000").
void WriteFloatProperty(TStrings& List, const std::string& Name, double Value);
// A date-time (days since 30 December 1899) written as a float.
void WriteDTProperty(TStrings& List, const std::string& Name, double Value);
void WriteBoolProperty(TStrings& List, const std::string& Name, bool Value);  // 0 or 1
std::string ReadStrProperty(const TStrings& List, const std::string& Name);
// 0 when the name is missing or the value is no number.
int64_t ReadIntProperty(const TStrings& List, const std::string& Name);
double ReadFloatProperty(const TStrings& List, const std::string& Name);
double ReadDTProperty(const TStrings& List, const std::string& Name);
bool ReadBoolProperty(const TStrings& List, const std::string& Name);  // a non-zero number

// ---- streams with the codec hook ----

// The lines, each ended by CR LF, no byte-order mark. Without a codec they are written to
// Stream; with one, the codec gets the rendered memory stream (positioned at its end) as input
// and Stream as output. Stream is left at position 0. A raising codec propagates.
void WriteStrings(const TStrings& Strings, TStream& Stream, TCodeStreamProcedure Codec);
// Clears the list and, when the stream is not empty, loads its lines (CR LF, LF or CR) from
// position 0, raw or through the codec. A codec that raises leaves the list empty and
// propagates: coded bytes are never taken for data.
void ReadStrings(TStream& Stream, TStrings& Strings, TCodeStreamProcedure Codec);
// Memory copied to Stream, raw or through the codec; both end at position 0.
void WriteMemStream(TMemoryStream& Memory, TStream& Stream, TCodeStreamProcedure Codec);
// When Stream is not empty: Memory emptied and filled from it, raw or through the codec (a
// raising codec leaves Memory empty and propagates); Memory ends at position 0.
void ReadMemStream(TStream& Stream, TMemoryStream& Memory, TCodeStreamProcedure Codec);

// ---- the collectors' save and load pattern ----

// For writing: the compound file, created (mode 4114) when AFilename is none, else opened
// (mode 18). Raises EOleSysError on failure.
TStoragePtr OpenStorageFileForWrite(const std::string& AFilename);
// For reading (mode 16); empty when AFilename is no compound file. Raises on failure.
TStoragePtr OpenStorageFileForRead(const std::string& AFilename);
// The collector's area: deleted and created again (mode 18).
TStoragePtr RecreateArea(TStructuredStorage& Root, const std::string& AreaName);
// Saving: the compound file opened for writing, Fill run on its root, the file committed. A
// raising Fill or commit propagates.
void WriteStorageFile(const std::string& AFilename,
                      const std::function<void(TStructuredStorage& Root)>& Fill);
// Saving one area: as WriteStorageFile, with Fill run on the area created anew (RecreateArea)
// and released before the commit.
void WriteStorageArea(const std::string& AFilename, const std::string& AreaName,
                      const std::function<void(TStructuredStorage& Area)>& Fill);
// The collector's area for reading (mode 16); empty when missing or unreadable.
TStoragePtr OpenArea(TStructuredStorage& Storage, const std::string& AreaName);
// The area of the compound file for reading; empty when AFilename is no compound file or the
// area is missing or unreadable. Raises when the file cannot be opened. The area holds the
// file open.
TStoragePtr OpenStoredArea(const std::string& AFilename, const std::string& AreaName);
// Writes the lines into the stream of that name (mode 18, created).
void WriteStreamLines(TStructuredStorage& Storage, const std::string& StreamName,
                      const TStrings& Lines, TCodeStreamProcedure Codec);
// Reads the lines of that stream (mode 16); false (and an empty list) when it is missing.
bool ReadStreamLines(TStructuredStorage& Storage, const std::string& StreamName,
                     TStrings& Lines, TCodeStreamProcedure Codec);

// ---- stored records: one description of a record's name=value lines drives save and load ----

// One property of a stored record of type T: its name, how it is written and how it is read.
template <class T>
struct TStoredProp {
  const char* Name;
  std::function<void(TStrings&, const std::string&, const T&)> Write;
  std::function<void(const TStrings&, const std::string&, T&)> Read;
};
// The properties of a record in storage order.
template <class T>
using TStoredRecord = std::vector<TStoredProp<T>>;

// A value written and read by its type: text as it is, bool as 0 or 1, a number or an
// enumeration as an integer, a float (also a date-time) with nine decimals.
template <class M>
void WriteTypedProperty(TStrings& List, const std::string& Name, const M& Value) {
  if constexpr (std::is_same_v<M, std::string>)
    WriteStrProperty(List, Name, Value);
  else if constexpr (std::is_same_v<M, bool>)
    WriteBoolProperty(List, Name, Value);
  else if constexpr (std::is_floating_point_v<M>)
    WriteFloatProperty(List, Name, Value);
  else
    WriteIntProperty(List, Name, static_cast<int64_t>(Value));
}
template <class M>
M ReadTypedProperty(const TStrings& List, const std::string& Name) {
  if constexpr (std::is_same_v<M, std::string>)
    return ReadStrProperty(List, Name);
  else if constexpr (std::is_same_v<M, bool>)
    return ReadBoolProperty(List, Name);
  else if constexpr (std::is_floating_point_v<M>)
    return static_cast<M>(ReadFloatProperty(List, Name));
  else
    return static_cast<M>(ReadIntProperty(List, Name));
}

// A member stored by its type.
template <class T, class M>
TStoredProp<T> StoredProp(const char* name, M T::*member) {
  return {name,
          [member](TStrings& l, const std::string& n, const T& r) {
            WriteTypedProperty(l, n, r.*member);
          },
          [member](const TStrings& l, const std::string& n, T& r) {
            r.*member = ReadTypedProperty<M>(l, n);
          }};
}

// A member of a member (Outer.Inner) stored by its type.
template <class T, class S, class M>
TStoredProp<T> StoredProp(const char* name, S T::*outer, M S::*inner) {
  return {name,
          [outer, inner](TStrings& l, const std::string& n, const T& r) {
            WriteTypedProperty(l, n, r.*outer.*inner);
          },
          [outer, inner](const TStrings& l, const std::string& n, T& r) {
            r.*outer.*inner = ReadTypedProperty<M>(l, n);
          }};
}

// A member stored through the type As (a count kept unsigned and stored as a signed number).
template <class As, class T, class M>
TStoredProp<T> StoredAsProp(const char* name, M T::*member) {
  return {name,
          [member](TStrings& l, const std::string& n, const T& r) {
            WriteTypedProperty(l, n, static_cast<As>(r.*member));
          },
          [member](const TStrings& l, const std::string& n, T& r) {
            r.*member = static_cast<M>(ReadTypedProperty<As>(l, n));
          }};
}

// An enumeration stored as its ordinal; a read one outside 0 ... Max gives Fallback (by
// default the first value).
template <class T, class M>
TStoredProp<T> StoredOrdinalProp(const char* name, M T::*member, int64_t Max, M Fallback = M{}) {
  return {name,
          [member](TStrings& l, const std::string& n, const T& r) {
            WriteIntProperty(l, n, static_cast<int64_t>(r.*member));
          },
          [member, Max, Fallback](const TStrings& l, const std::string& n, T& r) {
            const int64_t v = ReadIntProperty(l, n);
            r.*member = v >= 0 && v <= Max ? static_cast<M>(v) : Fallback;
          }};
}

// A GUID stored as its braced text; reading tries the older names in turn while the value is
// empty, and a text that is no GUID gives the zero GUID.
template <class T>
TStoredProp<T> StoredGuidProp(const char* name, platform::GUID T::*member,
                              std::vector<std::string> older = {}) {
  return {name,
          [member](TStrings& l, const std::string& n, const T& r) {
            WriteStrProperty(l, n, platform::GuidToText(r.*member));
          },
          [member, older](const TStrings& l, const std::string& n, T& r) {
            std::string text = ReadStrProperty(l, n);
            for (size_t i = 0; text.empty() && i < older.size(); ++i)
              text = ReadStrProperty(l, older[i]);
            if (!platform::TextToGuid(text, &(r.*member))) r.*member = platform::GUID{};
          }};
}

// A bool stored as 0 or 1 and read as true only for 1.
template <class T>
TStoredProp<T> StoredOneProp(const char* name, bool T::*member) {
  return {name,
          [member](TStrings& l, const std::string& n, const T& r) {
            WriteBoolProperty(l, n, r.*member);
          },
          [member](const TStrings& l, const std::string& n, T& r) {
            r.*member = ReadIntProperty(l, n) == 1;
          }};
}

// A list stored as one comma text.
template <class T>
TStoredProp<T> StoredCommaProp(const char* name, TStrings T::*member) {
  return {name,
          [member](TStrings& l, const std::string& n, const T& r) {
            WriteStrProperty(l, n, CommaText(r.*member));
          },
          [member](const TStrings& l, const std::string& n, T& r) {
            r.*member = SplitCommaText(ReadStrProperty(l, n));
          }};
}

// A nested record stored under "Name.<property>" in its own order. Access(record) gives the
// nested value (const for writing, mutable for reading); reading starts from an empty value,
// so members the nested record does not store are reset.
template <class T, class S, class Access>
TStoredProp<T> StoredSubRecord(const char* name, Access access, const TStoredRecord<S>& record) {
  const TStoredRecord<S>* sub = &record;
  return {name,
          [access, sub](TStrings& l, const std::string& n, const T& r) {
            for (const TStoredProp<S>& p : *sub) p.Write(l, n + "." + p.Name, access(r));
          },
          [access, sub](const TStrings& l, const std::string& n, T& r) {
            S value{};
            for (const TStoredProp<S>& p : *sub) p.Read(l, n + "." + p.Name, value);
            access(r) = std::move(value);
          }};
}

// The properties of Record with those names, in that order: the same fields stored in
// another order, or only some of them. A name the record lacks raises std::logic_error.
template <class T>
TStoredRecord<T> StoredSelection(const TStoredRecord<T>& Record,
                                 std::initializer_list<std::string_view> Names) {
  TStoredRecord<T> out;
  for (std::string_view name : Names) {
    size_t i = 0;
    while (i < Record.size() && name != Record[i].Name) ++i;
    if (i == Record.size())
      throw std::logic_error("stored record has no property " + std::string(name));
    out.push_back(Record[i]);
  }
  return out;
}

// A list of varying length stored as one "Name.<key>=<value>" line per element, in list
// order: Key and Value of an element, Make of a key and its value text. Reading takes every
// line whose name is longer than "Name." or an older "Prefix." and starts with it (ignoring
// case), in line order.
template <class T, class E>
struct TStoredKeyedList {
  std::function<std::vector<E>(const T&)> Get;
  std::function<void(T&, std::vector<E>)> Set;
  std::function<std::string(const E&)> Key;
  std::function<void(TStrings&, const std::string&, const E&)> Value;
  std::function<E(const std::string& Key, const std::string& Value)> Make;
  std::vector<std::string> Older;
};
template <class T, class E>
TStoredProp<T> StoredKeyedListProp(const char* name, TStoredKeyedList<T, E> list) {
  auto shared = std::make_shared<const TStoredKeyedList<T, E>>(std::move(list));
  return {name,
          [shared](TStrings& l, const std::string& n, const T& r) {
            for (const E& e : shared->Get(r)) shared->Value(l, n + "." + shared->Key(e), e);
          },
          [shared](const TStrings& l, const std::string& n, T& r) {
            std::vector<std::string> prefixes = {n + "."};
            for (const std::string& o : shared->Older) prefixes.push_back(o + ".");
            std::vector<E> items;
            for (const std::string& line : l) {
              const size_t eq = line.find('=');
              if (eq == std::string::npos) continue;
              const std::string key = line.substr(0, eq);
              for (const std::string& p : prefixes) {
                if (key.size() <= p.size() || !StartsText(p, key)) continue;
                items.push_back(shared->Make(key.substr(p.size()), line.substr(eq + 1)));
                break;
              }
            }
            shared->Set(r, std::move(items));
          }};
}

// Appends the record's lines in storage order.
template <class T>
void WriteStoredRecord(TStrings& Lines, const TStoredRecord<T>& Record, const T& Value) {
  for (const TStoredProp<T>& p : Record) p.Write(Lines, p.Name, Value);
}
// Sets every member of the record from the lines (a missing name gives the empty value).
template <class T>
void ReadStoredRecord(const TStrings& Lines, const TStoredRecord<T>& Record, T& Value) {
  for (const TStoredProp<T>& p : Record) p.Read(Lines, p.Name, Value);
}

// A list of records, each stored as its lines in the stream "Item_<N>" (N from 0) of Storage.
template <class E>
void WriteStoredItems(TStructuredStorage& Storage, const std::vector<E>& Items,
                      const TStoredRecord<E>& Record, TCodeStreamProcedure Codec) {
  for (size_t i = 0; i < Items.size(); ++i) {
    TStrings lines;
    WriteStoredRecord(lines, Record, Items[i]);
    WriteStreamLines(Storage, "Item_" + std::to_string(i), lines, Codec);
  }
}
// Appends the records of "Item_0", "Item_1", ... up to the first missing stream.
template <class E>
void ReadStoredItems(TStructuredStorage& Storage, std::vector<E>& Items,
                     const TStoredRecord<E>& Record, TCodeStreamProcedure Codec) {
  TStrings lines;
  for (int i = 0; ReadStreamLines(Storage, "Item_" + std::to_string(i), lines, Codec); ++i)
    ReadStoredRecord(lines, Record, Items.emplace_back());
}

}  // namespace sorvik
