// Structured-storage wrappers, name=value lines and the stream routines.
#include "collectors/Sorvik_SS.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>

#include "platform/scope_guard.h"
#include "platform/text.h"

namespace sorvik {

using namespace platform;

namespace {

constexpr int64_t kBlock = 1 << 20;

std::vector<std::string> SplitPath(const std::string& AName) {
  std::string path = AName;
  if (!path.empty() && path[0] == '\\') path.erase(0, 1);
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t p = path.find('\\', start);
    parts.push_back(path.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return parts;
}

// The value of the first line whose name matches; false when none.
bool FindValue(const TStrings& List, const std::string& Name, std::string* Value) {
  for (const std::string& line : List) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (SameName(std::string_view(line).substr(0, eq), Name)) {
      *Value = line.substr(eq + 1);
      return true;
    }
  }
  return false;
}

void CopyBlocks(TStream& From, TStream& To) {
  std::vector<uint8_t> buf(kBlock);
  for (;;) {
    int64_t n = From.Read(buf.data(), kBlock);
    if (n <= 0) break;
    if (To.Write(buf.data(), n) != n) throw std::runtime_error("Stream write error");
  }
}

// Writes Source (complete) to Stream, raw or through the codec; Stream ends at position 0.
void PutThroughCodec(TMemoryStream& Source, TStream& Stream, TCodeStreamProcedure Codec) {
  if (Codec) {
    Source.Seek(0, TSeekOrigin::soEnd);
    Codec(Source, Stream);
  } else {
    Source.SetPosition(0);
    CopyBlocks(Source, Stream);
  }
  Stream.SetPosition(0);
}

// Stream from position 0 into Memory, raw or through the codec.
void GetThroughCodec(TStream& Stream, TMemoryStream& Memory, TCodeStreamProcedure Codec) {
  Memory.Clear();
  Stream.SetPosition(0);
  if (Codec) {
    platform::ScopeGuard clear([&] { Memory.Clear(); });  // no half-decoded data
    Codec(Stream, Memory);
    clear.Dismiss();
  } else {
    CopyBlocks(Stream, Memory);
  }
  Memory.SetPosition(0);
}

}  // namespace

// ---- errors ----

EOleSysError::EOleSysError(HRESULT Code) : std::runtime_error(HResultMessage(Code)), ErrorCode(Code) {}

void OleCheck(HRESULT Result) {
  if (FAILED(Result)) throw EOleSysError(Result);
}

// ---- TStructuredStorage ----

TStructuredStorage::TStructuredStorage(TStoragePtr AParent, IStoragePtr AStorage)
    : FStorage(std::move(AStorage)), FParent(std::move(AParent)) {}

TStoragePtr TStructuredStorage::Create(TStoragePtr AParent, IStoragePtr AStorage) {
  TStoragePtr s(new TStructuredStorage(std::move(AParent), std::move(AStorage)));
  s->ReadElements();
  s->ReadPropSets();
  return s;
}

TStructuredStorage::~TStructuredStorage() {
  if (FStorage) (void)FStorage->Commit(STGC_ONLYIFCURRENT);
}

void TStructuredStorage::Commit() { OleCheck(FStorage->Commit(STGC_ONLYIFCURRENT)); }

void TStructuredStorage::ReadElements() {
  FElements.clear();
  std::vector<STATSTG> list;
  if (FAILED(FStorage->EnumElements(&list))) return;
  for (auto& s : list) FElements.push_back(TElement{s.pwcsName, s});
}

void TStructuredStorage::ReadPropSets() {
  FPropSets.clear();
  std::vector<STATPROPSETSTG> sets;
  if (FAILED(FStorage->EnumPropertySets(&sets))) return;
  for (const auto& s : sets) {
    IPropertyStoragePtr ps;
    if (FAILED(FStorage->OpenPropertySet(s.fmtid, STG_READ, &ps))) continue;
    std::vector<std::string> names;
    (void)ps->ReadPropertyNames({PID_DICTIONARY}, &names);
    FPropSets.push_back(TPropSet{names.empty() ? std::string{} : names[0], s});
  }
}

bool TStructuredStorage::ElementExists(const std::string& AName) const {
  return std::any_of(FElements.begin(), FElements.end(),
                     [&](const TElement& e) { return SameName(e.Name, AName); });
}

TElement TStructuredStorage::GetElement(int Index) const {
  return Index >= 0 && Index < ElementCount() ? FElements[static_cast<size_t>(Index)] : TElement{};
}

TElement TStructuredStorage::GetElementByName(const std::string& AName) const {
  for (const auto& e : FElements)
    if (SameName(e.Name, AName)) return e;
  return TElement{};
}

TPropSet TStructuredStorage::GetPropSet(int Index) const {
  return Index >= 0 && Index < PropertySetCount() ? FPropSets[static_cast<size_t>(Index)] : TPropSet{};
}

TPropSet TStructuredStorage::GetPropSetByName(const std::string& AName) const {
  for (const auto& p : FPropSets)
    if (SameName(p.Name, AName)) return p;
  return TPropSet{};
}

TStoragePtr TStructuredStorage::OpenChildStorage(const std::string& AName, DWORD AMode,
                                                 bool CanCreate) {
  IStoragePtr child;
  if (!ElementExists(AName) && CanCreate) {
    OleCheck(FStorage->CreateStorage(AName, AMode | STGM_CREATE, &child));
    ReadElements();
  } else {
    OleCheck(FStorage->OpenStorage(AName, AMode, &child));
  }
  return Create(shared_from_this(), child);
}

TStoragePtr TStructuredStorage::WalkPath(const std::string& AName, DWORD AMode, bool CanCreate,
                                         std::string* Last, bool* HasPath) {
  std::vector<std::string> parts = SplitPath(AName);
  *Last = parts.back();
  *HasPath = parts.size() > 1;
  TStoragePtr level = shared_from_this();
  for (size_t i = 0; i + 1 < parts.size(); ++i) level = level->OpenChildStorage(parts[i], AMode, CanCreate);
  return level;
}

TStoragePtr TStructuredStorage::OpenSubStorage(const std::string& AName, DWORD AMode,
                                               bool CanCreate) {
  if (AName.empty()) return nullptr;
  std::string last;
  bool has_path = false;
  TStoragePtr level = WalkPath(AName, AMode, CanCreate, &last, &has_path);
  if (last.empty() || (!level->ElementExists(last) && !CanCreate)) return nullptr;
  return level->OpenChildStorage(last, AMode, CanCreate);
}

TStorageStreamPtr TStructuredStorage::OpenStream(const std::string& AName, DWORD AMode,
                                                 bool CanCreate) {
  if (AName.empty()) return nullptr;
  std::string last;
  bool has_path = false;
  TStoragePtr level = WalkPath(AName, AMode, CanCreate, &last, &has_path);
  if (last.empty()) return nullptr;
  IStreamPtr stream;
  if (!level->ElementExists(last)) {
    if (!CanCreate) return nullptr;
    OleCheck(level->FStorage->CreateStream(last, AMode | STGM_CREATE, &stream));
    level->ReadElements();
  } else {
    HRESULT hr = level->FStorage->OpenStream(last, AMode, &stream);
    if (FAILED(hr)) {
      if (!has_path) return nullptr;
      OleCheck(hr);
    }
  }
  return std::make_shared<TStorageStream>(stream, level);
}

TStoragePtr TStructuredStorage::CreateSubStorage(const std::string& AName, DWORD AMode) {
  return OpenSubStorage(AName, AMode, true);
}

TStorageStreamPtr TStructuredStorage::CreateStream(const std::string& AName, DWORD AMode) {
  return OpenStream(AName, AMode, true);
}

void TStructuredStorage::DeleteElement(const std::string& AName) {
  if (ElementExists(AName) && SUCCEEDED(FStorage->DestroyElement(AName)))
    (void)FStorage->Commit(STGC_ONLYIFCURRENT);
  ReadElements();
}

TPropertySetPtr TStructuredStorage::OpenPropertySet(const FMTID& FmtID, DWORD AMode,
                                                    bool CanCreate, const std::string& AName) {
  IPropertyStoragePtr ps;
  TPropertySetPtr result;
  if (SUCCEEDED(FStorage->OpenPropertySet(FmtID, AMode, &ps)))
    result = std::make_shared<TStoragePropertySet>(ps, shared_from_this());
  else if (CanCreate)
    result = CreatePropertySet(AName, FmtID, CLSID{}, 0, AMode | STGM_CREATE);
  ReadElements();
  return result;
}

TPropertySetPtr TStructuredStorage::CreatePropertySet(const std::string& AName, const FMTID& FmtID,
                                                      const CLSID& ClassID, DWORD AFlags,
                                                      DWORD AMode) {
  IPropertyStoragePtr ps;
  OleCheck(FStorage->CreatePropertySet(FmtID, &ClassID, AFlags, AMode, &ps));
  if (AName.find_first_not_of(' ') != std::string::npos)
    OleCheck(ps->WritePropertyNames({PID_DICTIONARY}, {AName}));
  ReadElements();
  return std::make_shared<TStoragePropertySet>(ps, shared_from_this());
}

void TStructuredStorage::DeletePropertySet(const FMTID& FmtID) {
  (void)FStorage->DeletePropertySet(FmtID);
  ReadElements();
  ReadPropSets();
}

int64_t TStructuredStorage::GetSize() const {
  std::function<int64_t(IStorage&)> count = [&](IStorage& storage) -> int64_t {
    std::vector<STATSTG> list;
    int64_t total = 0;
    if (FAILED(storage.EnumElements(&list))) return total;
    for (const auto& e : list) {
      if (e.type == STGTY_STREAM) {
        total += static_cast<int64_t>(e.cbSize);
      } else if (e.type == STGTY_STORAGE) {
        IStoragePtr child;
        if (FAILED(storage.OpenStorage(e.pwcsName, STG_READ, &child))) break;
        total += count(*child);
      }
    }
    return total;
  };
  return count(*FStorage);
}

// ---- TStorageStream ----

TStorageStream::TStorageStream(IStreamPtr Stream, TStoragePtr Storage)
    : FStream(std::move(Stream)), FParent(std::move(Storage)) {}

TStorageStream::~TStorageStream() {
  if (FStream) (void)FStream->Commit(STGC_ONLYIFCURRENT);
}

int64_t TStorageStream::Read(void* Buffer, int64_t Count) {
  if (!FStream || Count <= 0) return 0;
  DWORD n = 0;
  if (FAILED(FStream->Read(Buffer, static_cast<DWORD>(std::min<int64_t>(Count, 0x7FFFFFFF)), &n))) return 0;
  return n;
}

int64_t TStorageStream::Write(const void* Buffer, int64_t Count) {
  if (!FStream || Count <= 0) return 0;
  DWORD n = 0;
  OleCheck(FStream->Write(Buffer, static_cast<DWORD>(std::min<int64_t>(Count, 0x7FFFFFFF)), &n));
  return n;
}

int64_t TStorageStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  if (!FStream) return 0;
  QWORD pos = 0;
  OleCheck(FStream->Seek(Offset, static_cast<DWORD>(Origin), &pos));
  return static_cast<int64_t>(pos);
}

void TStorageStream::SetSize(int64_t NewSize) {
  if (FStream) OleCheck(FStream->SetSize(static_cast<QWORD>(std::max<int64_t>(0, NewSize))));
}

void TStorageStream::Clear() {
  SetPosition(0);
  SetSize(0);
}

// ---- TStoragePropertySet ----

TStoragePropertySet::TStoragePropertySet(IPropertyStoragePtr PropertyStorage, TStoragePtr Storage)
    : FPS(std::move(PropertyStorage)), FParent(std::move(Storage)) {}

TStoragePropertySet::~TStoragePropertySet() {
  if (FPS) (void)FPS->Commit(STGC_ONLYIFCURRENT);
}

void TStoragePropertySet::Commit() { OleCheck(FPS->Commit(STGC_ONLYIFCURRENT)); }

STATPROPSETSTG TStoragePropertySet::Stat() const {
  STATPROPSETSTG s;
  (void)FPS->Stat(&s);
  return s;
}

void TStoragePropertySet::WriteOne(const PROPSPEC& Spec, const PROPVARIANT& Value) {
  OleCheck(FPS->WriteMultiple({Spec}, {Value}, PID_FIRST_USABLE));
}

PROPVARIANT TStoragePropertySet::ReadOne(const PROPSPEC& Spec) {
  std::vector<PROPVARIANT> v;
  if (FAILED(FPS->ReadMultiple({Spec}, &v)) || v.empty()) return PROPVARIANT{};
  return v[0];
}

void TStoragePropertySet::WriteStr(const std::string& Name, const std::string& Value) {
  WriteOne(PROPSPEC::ByName(Name), PROPVARIANT::Text(Value));
}
void TStoragePropertySet::WriteInt(const std::string& Name, int64_t Value) {
  WriteOne(PROPSPEC::ByName(Name), PROPVARIANT::Int64(Value));
}
void TStoragePropertySet::WriteStrById(PROPID Id, const std::string& Value) {
  WriteOne(PROPSPEC::ById(Id), PROPVARIANT::Text(Value));
}
void TStoragePropertySet::WriteFileTimeById(PROPID Id, FILETIME Value) {
  WriteOne(PROPSPEC::ById(Id), PROPVARIANT::FileTime(Value));
}

std::string TStoragePropertySet::ReadStr(const std::string& Name) {
  PROPVARIANT v = ReadOne(PROPSPEC::ByName(Name));
  return v.vt == VT_LPWSTR || v.vt == VT_LPSTR ? v.strVal : std::string{};
}
int64_t TStoragePropertySet::ReadInt(const std::string& Name) {
  PROPVARIANT v = ReadOne(PROPSPEC::ByName(Name));
  return v.vt == VT_I8 || v.vt == VT_I4 || v.vt == VT_I2 ? v.intVal : 0;
}
std::string TStoragePropertySet::ReadStrById(PROPID Id) {
  PROPVARIANT v = ReadOne(PROPSPEC::ById(Id));
  return v.vt == VT_LPWSTR || v.vt == VT_LPSTR ? v.strVal : std::string{};
}
FILETIME TStoragePropertySet::ReadFileTimeById(PROPID Id) {
  PROPVARIANT v = ReadOne(PROPSPEC::ById(Id));
  return v.vt == VT_FILETIME ? v.filetime : FILETIME{};
}

// ---- name=value lines ----

void WriteStrProperty(TStrings& List, const std::string& Name, const std::string& Value) {
  List.push_back(Name + "=" + Value);
}

void WriteIntProperty(TStrings& List, const std::string& Name, int64_t Value) {
  List.push_back(Name + "=" + std::to_string(Value));
}

void WriteFloatProperty(TStrings& List, const std::string& Name, double Value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed, 9);
  List.push_back(Name + "=" + std::string(buf, r.ec == std::errc() ? r.ptr : buf));
}

void WriteDTProperty(TStrings& List, const std::string& Name, double Value) {
  WriteFloatProperty(List, Name, Value);
}

void WriteBoolProperty(TStrings& List, const std::string& Name, bool Value) {
  WriteIntProperty(List, Name, Value ? 1 : 0);
}

std::string ReadStrProperty(const TStrings& List, const std::string& Name) {
  std::string v;
  return FindValue(List, Name, &v) ? v : std::string{};
}

int64_t ReadIntProperty(const TStrings& List, const std::string& Name) {
  std::string v;
  if (!FindValue(List, Name, &v)) return 0;
  const char* b = v.data();
  const char* e = b + v.size();
  while (b < e && *b == ' ') ++b;
  if (b < e && *b == '+') ++b;
  int64_t x = 0;
  auto r = std::from_chars(b, e, x);
  return r.ec == std::errc() && r.ptr == e ? x : 0;
}

double ReadFloatProperty(const TStrings& List, const std::string& Name) {
  std::string v;
  if (!FindValue(List, Name, &v)) return 0;
  const char* b = v.data();
  const char* e = b + v.size();
  while (b < e && *b == ' ') ++b;
  while (e > b && e[-1] == ' ') --e;
  if (b < e && *b == '+') ++b;
  double x = 0;
  auto r = std::from_chars(b, e, x);
  return r.ec == std::errc() && r.ptr == e ? x : 0;
}

double ReadDTProperty(const TStrings& List, const std::string& Name) {
  return ReadFloatProperty(List, Name);
}

bool ReadBoolProperty(const TStrings& List, const std::string& Name) {
  return ReadIntProperty(List, Name) != 0;
}

// ---- streams ----

void WriteStrings(const TStrings& Strings, TStream& Stream, TCodeStreamProcedure Codec) {
  TMemoryStream mem;
  for (const std::string& line : Strings) {
    mem.Write(line.data(), static_cast<int64_t>(line.size()));
    mem.Write("\r\n", 2);
  }
  PutThroughCodec(mem, Stream, Codec);
}

void ReadStrings(TStream& Stream, TStrings& Strings, TCodeStreamProcedure Codec) {
  Strings.clear();
  if (Stream.Size() == 0) return;
  TMemoryStream mem;
  GetThroughCodec(Stream, mem, Codec);
  const auto& d = mem.Data;
  size_t start = 0, i = 0;
  while (i < d.size()) {
    if (d[i] == '\r' || d[i] == '\n') {
      Strings.emplace_back(reinterpret_cast<const char*>(d.data()) + start, i - start);
      if (d[i] == '\r' && i + 1 < d.size() && d[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < d.size()) Strings.emplace_back(reinterpret_cast<const char*>(d.data()) + start, d.size() - start);
}

void WriteMemStream(TMemoryStream& Memory, TStream& Stream, TCodeStreamProcedure Codec) {
  TMemoryStream scratch;
  Memory.SetPosition(0);
  CopyBlocks(Memory, scratch);
  PutThroughCodec(scratch, Stream, Codec);
  Memory.SetPosition(0);
}

void ReadMemStream(TStream& Stream, TMemoryStream& Memory, TCodeStreamProcedure Codec) {
  if (Stream.Size() == 0) return;
  GetThroughCodec(Stream, Memory, Codec);
}

// ---- the collectors' pattern ----

TStoragePtr OpenStorageFileForWrite(const std::string& AFilename) {
  IStoragePtr root;
  if (StgIsStorageFile(AFilename) != S_OK)
    OleCheck(StgCreateDocfile(AFilename, STG_CREATE, &root));
  else
    OleCheck(StgOpenStorage(AFilename, STG_WRITE, &root));
  return TStructuredStorage::Create(nullptr, root);
}

TStoragePtr OpenStorageFileForRead(const std::string& AFilename) {
  if (StgIsStorageFile(AFilename) != S_OK) return nullptr;
  IStoragePtr root;
  OleCheck(StgOpenStorage(AFilename, STG_READ, &root));
  return TStructuredStorage::Create(nullptr, root);
}

TStoragePtr RecreateArea(TStructuredStorage& Root, const std::string& AreaName) {
  Root.DeleteElement(AreaName);
  return Root.OpenSubStorage(AreaName, STG_WRITE, true);
}

void WriteStorageFile(const std::string& AFilename,
                      const std::function<void(TStructuredStorage& Root)>& Fill) {
  TStoragePtr root = OpenStorageFileForWrite(AFilename);
  Fill(*root);
  root->Commit();
}

void WriteStorageArea(const std::string& AFilename, const std::string& AreaName,
                      const std::function<void(TStructuredStorage& Area)>& Fill) {
  WriteStorageFile(AFilename, [&](TStructuredStorage& root) { Fill(*RecreateArea(root, AreaName)); });
}

TStoragePtr OpenArea(TStructuredStorage& Storage, const std::string& AreaName) {
  try {
    return Storage.OpenSubStorage(AreaName, STG_READ, false);
  } catch (const EOleSysError&) {
    return nullptr;
  }
}

TStoragePtr OpenStoredArea(const std::string& AFilename, const std::string& AreaName) {
  TStoragePtr root = OpenStorageFileForRead(AFilename);
  return root ? OpenArea(*root, AreaName) : nullptr;
}

void WriteStreamLines(TStructuredStorage& Storage, const std::string& StreamName,
                      const TStrings& Lines, TCodeStreamProcedure Codec) {
  TStorageStreamPtr s = Storage.OpenStream(StreamName, STG_WRITE, true);
  if (!s) OleCheck(STG_E_INVALIDNAME);
  WriteStrings(Lines, *s, Codec);
}

bool ReadStreamLines(TStructuredStorage& Storage, const std::string& StreamName, TStrings& Lines,
                     TCodeStreamProcedure Codec) {
  Lines.clear();
  TStorageStreamPtr s = Storage.OpenStream(StreamName, STG_READ, false);
  if (!s) return false;
  ReadStrings(*s, Lines, Codec);
  return true;
}

}  // namespace sorvik
