#include "collectors/ORU_Engines.h"

#include <cstdio>

#include "collectors/ORU_Software.h"
#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_RegUtils.h"
#include "collectors/Sorvik_Routines.h"
#include "collectors/Sorvik_StrUtils.h"
#include "collectors/Sorvik_Windows.h"
#include "platform/scope_guard.h"
#include "platform/fileinfo.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace sorvik {
namespace {

using platform::TRegDataType;
using platform::TRegistry;

char LowerAZ(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string FileVersionIfExists(const std::string& path) {
  return !path.empty() && ShellFileExists(path) ? GetFileVersion(path) : "";
}

// The stored names of the configuration lists.
std::vector<std::pair<const char*, TStrings*>> ConfigLists(TASPIConfig& c) {
  return {{"Host", &c.Host},     {"LUN", &c.LUN},     {"ID", &c.ID},
          {"Vendor", &c.Vendor}, {"Model", &c.Model}, {"Typ", &c.Typ},
          {"Status", &c.Status}, {"Extra", &c.Extra}, {"Revision", &c.Revision}};
}

// One "Properties" stream in its own area.
void SaveProperties(const std::string& AFilename, const std::string& Area, const TStrings& Lines,
                    TCodeStreamProcedure Codec) {
  SaveItemArea(AFilename, Area, {}, {{"Properties", Lines}}, Codec);
}

bool LoadProperties(const std::string& AFilename, const std::string& Area, TStrings& Lines,
                    TCodeStreamProcedure Codec) {
  std::vector<TStrings> none;
  std::vector<TNamedLines> extra = {{"Properties", {}}};
  if (!LoadItemArea(AFilename, Area, none, &extra, Codec) || !extra[0].Found) return false;
  Lines = extra[0].Lines;
  return true;
}

}  // namespace

void AddUniqueText(TStrings& List, const std::string& Text) {
  for (const std::string& s : List) {
    if (s.size() != Text.size()) continue;
    bool same = true;
    for (size_t i = 0; same && i < s.size(); ++i) same = LowerAZ(s[i]) == LowerAZ(Text[i]);
    if (same) return;
  }
  List.push_back(Text);
}

// ---- DirectX ------------------------------------------------------------------------------

std::string DirectXVersionText(const std::vector<uint8_t>& Data) {
  char buf[32];
  if (Data.size() == 4) {
    std::snprintf(buf, sizeof buf, "%x.%x", Data[0], Data[1]);
    return buf;
  }
  if (Data.size() == 8) {
    auto word = [&](size_t at) {
      return static_cast<unsigned>(Data[at] | Data[at + 1] << 8 | Data[at + 2] << 16 |
                                   static_cast<uint32_t>(Data[at + 3]) << 24);
    };
    std::snprintf(buf, sizeof buf, "%x.%x", word(0), word(4));
    return buf;
  }
  return "";
}

void TSorvik_DirectX::Clear() {
  FDirect3D.clear();
  FDirectPlay.clear();
  FDirectMusic.clear();
}

void TSorvik_DirectX::RefreshData(TScanObjects AScanObjects) {
  TSorvik_Component::RefreshData(AScanObjects);
  Clear();
  const int passes = IsWow64() ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    TRegistry reg(pass == 0 ? platform::KEY_READ : platform::KEY_READ | platform::KEY_WOW64_64KEY);
    reg.SetRootKey(platform::HKEY_LOCAL_MACHINE);
    if (reg.OpenKeyReadOnly("\\SOFTWARE\\Microsoft\\DirectX")) {
      const TRegDataType t = reg.GetDataType("InstalledVersion");
      if (t == TRegDataType::rdBinary || t == TRegDataType::rdUnknown) {
        const std::string v = DirectXVersionText(reg.ReadBinaryData("InstalledVersion"));
        if (!v.empty()) FVersion = v;
      }
    }
    reg.CloseKey();
    const std::pair<const char*, TStrings*> lists[] = {
        {"\\SOFTWARE\\Microsoft\\Direct3D\\Drivers", &FDirect3D},
        {"\\SOFTWARE\\Microsoft\\DirectPlay\\Services", &FDirectPlay},
        {"\\SOFTWARE\\Microsoft\\DirectMusic\\SoftwareSynths", &FDirectMusic}};
    for (const auto& [key, list] : lists) {
      for (const std::string& name : SubKeyNames(reg, key)) {
        if (reg.OpenKeyReadOnly(std::string(key) + "\\" + name) && reg.ValueExists("Description"))
          AddUniqueText(*list, ReadTextValue(reg, "Description"));
        reg.CloseKey();
      }
    }
  }
  SetDataAvailable(true);
}

const TStoredRecord<TSorvik_DirectX>& TSorvik_DirectX::StoredRecord() {
  using D = TSorvik_DirectX;
  static const TStoredRecord<D> k = {
      StoredProp("Version", &D::FVersion),
      StoredCommaProp("Direct3D", &D::FDirect3D),
      StoredCommaProp("DirectPlay", &D::FDirectPlay),
      StoredCommaProp("DirectMusic", &D::FDirectMusic),
  };
  return k;
}

void TSorvik_DirectX::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                    int32_t AFormat, const std::string& AComment,
                                    TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  TStrings l;
  WriteStoredRecord(l, StoredRecord(), *this);
  SaveProperties(AFilename, "DirectX", l, ACodeStream);
}

bool TSorvik_DirectX::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                      TCodeStreamProcedure ACodeStream) {
  Clear();
  const bool result = TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  TStrings l;
  if (!LoadProperties(AFilename, "DirectX", l, ACodeStream)) return result;
  ReadStoredRecord(l, StoredRecord(), *this);
  SetDataAvailable(true);
  return true;
}

// ---- ASPI ---------------------------------------------------------------------------------

bool LoadASPI() { return false; }  // no ASPI library on this system

void UnloadASPI() {}

uint32_t GetASPIConfig(TASPIConfig& Config) {
  if (!LoadASPI()) return 0;
  Config = TASPIConfig{};
  return 0;
}

std::string TSorvik_ASPI32::GetTypeStr(int AType) {
  static const char* const kTypes[] = {
      "Disk",      "Tape",         "Printer",       "Processor",       "Optical Disk",
      "CD/DVD",    "Scanner",      "Optical Disk",  "Medium Changer",  "Communications",
      "Graphics",  "Graphics",     "Storage Array", "Enclosure",       "Simplified Disk",
      "Optical Card Reader"};
  return AType >= 0 && AType < 16 ? kTypes[AType] : "";
}

void TSorvik_ASPI32::RefreshData(TScanObjects AScanObjects) {
  TSorvik_Component::RefreshData(AScanObjects);
  Clear();
  {
    LoadASPI();
    platform::ScopeGuard unload([] { UnloadASPI(); });
    if (((GetASPIConfig(FASPIConfig) >> 8) & 0xFF) == 1) {
      const std::string search = GetWindowsSearchPath();
      FASPI = !search.empty() && !FileSearchNoRedir("wnaspi32.dll", search).empty()
                  ? GetFileVersion("wnaspi32.dll")
                  : "";
    }
  }
  SetDataAvailable(true);
}

void TSorvik_ASPI32::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                   int32_t AFormat, const std::string& AComment,
                                   TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  TASPIConfig& c = FASPIConfig;
  TStrings l;
  WriteStrProperty(l, "ASPI", FASPI);
  WriteIntProperty(l, "AdapterCount", c.AdapterCount);
  for (const auto& [name, list] : ConfigLists(c))
    WriteStrProperty(l, name, CommaText(*list));
  SaveProperties(AFilename, "ASPI32", l, ACodeStream);
}

bool TSorvik_ASPI32::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                     TCodeStreamProcedure ACodeStream) {
  Clear();
  const bool result = TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  TStrings l;
  if (!LoadProperties(AFilename, "ASPI32", l, ACodeStream)) return result;
  TASPIConfig& c = FASPIConfig;
  FASPI = ReadStrProperty(l, "ASPI");
  c.AdapterCount = static_cast<int32_t>(ReadIntProperty(l, "AdapterCount"));
  for (const auto& [name, list] : ConfigLists(c)) *list = SplitCommaText(ReadStrProperty(l, name));
  SetDataAvailable(true);
  return true;
}

// ---- engines ------------------------------------------------------------------------------

std::string ExpandServerPath(bool SecondPass, const std::string& Path) {
  if (Path.empty()) return "";
  std::string p = Path;
  if (SecondPass) {
    p = ReplaceAllIgnoreCase(p, "%CommonProgramFiles%", "%CommonProgramW6432%");
    p = ReplaceAllIgnoreCase(p, "%ProgramFiles%", "%ProgramW6432%");
  }
  return ExpandEnvVars(p, false);
}

TSorvik_Engines::TSorvik_Engines(TSorvik_Component* AOwner, std::string AName)
    : TSorvik_Component(AOwner, std::move(AName)),
      FASPI32(std::make_unique<TSorvik_ASPI32>(this, "ASPI32")),
      FDirectX(std::make_unique<TSorvik_DirectX>(this, "DirectX")) {}

void TSorvik_Engines::SetOnReadHeader(THeaderReader Value) {
  TSorvik_Component::SetOnReadHeader(Value);
  FDirectX->SetOnReadHeader(Value);
  FASPI32->SetOnReadHeader(Value);
}

void TSorvik_Engines::SetOnWriteHeader(THeaderWriter Value) {
  TSorvik_Component::SetOnWriteHeader(Value);
  FDirectX->SetOnWriteHeader(Value);
  FASPI32->SetOnWriteHeader(Value);
}

void TSorvik_Engines::Clear() {
  FDirectX->Clear();
  FASPI32->Clear();
  for (std::string* s : {&FBDE, &FODBC, &FDAO, &FADO, &FNET, &FOpenGL, &FIE, &FMSI, &FQT})
    s->clear();
}

void TSorvik_Engines::RefreshData(TScanObjects AScanObjects) {
  TSorvik_Component::RefreshData(AScanObjects);
  Clear();
  FDirectX->RefreshData(TScanObjects::All());
  FASPI32->RefreshData(TScanObjects::All());
  const int passes = IsWow64() ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    std::unique_ptr<TRegistry> reg = pass == 0 ? std::make_unique<TRegistry>(platform::KEY_READ)
                                               : CreateRegReader(platform::HKEY_LOCAL_MACHINE);
    reg->SetRootKey(platform::HKEY_LOCAL_MACHINE);

    // BDE.
    if (reg->OpenKeyReadOnly("\\SOFTWARE\\Borland\\Database Engine") &&
        reg->ValueExists("DLLPATH")) {
      const std::string dll = platform::JoinPath(ReadTextValue(*reg, "DLLPATH"), "IDAPI32.DLL");
      if (ShellFileExists(dll)) {
        TVersionInfo vi;
        ReadVersionInfo(dll, vi);
        if (vi.FileVersion.empty()) {
          char buf[64];
          std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", vi.Major, vi.Minor, vi.Release, vi.Build);
          FBDE = buf;
        } else {
          FBDE = vi.FileVersion;
        }
      }
    }
    reg->CloseKey();

    // ODBC.
    if (reg->OpenKeyReadOnly("\\SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Core\\FileList")) {
      if (reg->ValueExists("ODBC32.DLL")) FODBC = GetFileVersion(ReadTextValue(*reg, "ODBC32.DLL"));
    } else {
      FODBC = GetSystemFileVersion("ODBC32.DLL");
    }
    reg->CloseKey();

    // .NET: the greatest version text of the NDP keys.
    const std::string ndp = "SOFTWARE\\Microsoft\\NET Framework Setup\\NDP";
    for (const std::string& name : SubKeyNames(*reg, ndp)) {
      for (const std::string& key : {ndp + "\\" + name, ndp + "\\" + name + "\\Full"}) {
        if (reg->OpenKeyReadOnly(key)) {
          const std::string v = ReadTextValue(*reg, "Version");
          if (v > FNET) FNET = v;
        }
        reg->CloseKey();
      }
    }

    // Internet Explorer.
    if (reg->OpenKeyReadOnly("SOFTWARE\\Microsoft\\Internet Explorer") &&
        reg->ValueExists("Version")) {
      FIE = ReadTextValue(*reg, "Version");
      if (reg->ValueExists("svcVersion")) FIE = ReadTextValue(*reg, "svcVersion");
      const std::string update = ReadTextValue(*reg, "svcUpdateVersion");
      reg->CloseKey();
      if (!update.empty() ||
          !reg->OpenKeyReadOnly("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings")) {
        FIE = FIE + " (" + update + ")";
      } else if (reg->ValueExists("MinorVersion")) {
        TStrings kept;
        for (const std::string& item :
             SplitCommaText(ReplaceAllText(ReadTextValue(*reg, "MinorVersion"), ";", ",")))
          if (!Trim(item).empty()) kept.push_back(item);
        FIE = FIE + " (" + CommaText(kept) + ")";
      }
    }
    reg->CloseKey();
    if (FIE.empty()) {
      try {
        FIE = ReadRegString(platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Internet Explorer",
                            "Version");
      } catch (const platform::ERegistryException&) {
        FIE.clear();
      }
    }

    // COM servers of the classes.
    struct Server {
      std::string* property;
      std::vector<const char*> ids;
    };
    const Server servers[] = {
        {&FDAO, {"DAO.DBEngine.36", "DAO.DBEngine.35", "DAO.DBEngine"}},
        {&FADO, {"adodb.connection.2.8", "adodb.connection"}},
        {&FMSI, {"WindowsInstaller.Installer"}},
        {&FQT, {"QuickTime.QuickTime.4", "QuickTime.QuickTime"}},
    };
    reg->SetRootKey(platform::HKEY_CLASSES_ROOT);
    for (const std::string& id : SubKeyNames(*reg, "CLSID")) {
      for (const char* sub : {"VersionIndependentProgID", "ProgId"}) {
        if (std::string(sub) == "ProgId" && !FDAO.empty() && !FADO.empty() && !FMSI.empty() &&
            !FQT.empty())
          break;
        std::string prog;
        const bool opened = reg->OpenKeyReadOnly("CLSID\\" + id + "\\" + sub);
        if (opened) prog = ReadTextValue(*reg, "");
        reg->CloseKey();
        if (!opened) continue;
        for (const Server& s : servers) {
          bool match = false;
          for (const char* p : s.ids) match = match || SameText(prog, p);
          if (!match) continue;
          // An unreadable server path counts as empty, the Windows Installer's too.
          std::string server;
          if (reg->OpenKeyReadOnly("CLSID\\" + id + "\\InprocServer32"))
            server = ReadTextValue(*reg, "");
          reg->CloseKey();
          const std::string v = FileVersionIfExists(ExpandServerPath(pass == 1, server));
          if (!v.empty()) *s.property = v;
        }
      }
    }
  }
  FOpenGL = GetSystemFileVersion("opengl32.dll");
  SetDataAvailable(true);
}

void TSorvik_Engines::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                    int32_t AFormat, const std::string& AComment,
                                    TCodeStreamProcedure ACodeStream) {
  FASPI32->SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  FDirectX->SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  TStrings l;
  const std::pair<const char*, const std::string*> props[] = {
      {"BDE", &FBDE},       {"ODBC", &FODBC}, {"DAO", &FDAO}, {"ADO", &FADO}, {"NET", &FNET},
      {"OpenGL", &FOpenGL}, {"IE", &FIE},     {"MSI", &FMSI}, {"QT", &FQT}};
  for (const auto& [name, value] : props) WriteStrProperty(l, name, *value);
  SaveProperties(AFilename, "Engines", l, ACodeStream);
}

bool TSorvik_Engines::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                      TCodeStreamProcedure ACodeStream) {
  Clear();
  bool result = TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  result = FASPI32->LoadFromStorage(AFilename, AReadHeader, ACodeStream) && result;
  result = FDirectX->LoadFromStorage(AFilename, AReadHeader, ACodeStream) && result;
  if (!OpenStorageFileForRead(AFilename)) return result;
  TStrings l;
  if (!LoadProperties(AFilename, "Engines", l, ACodeStream)) return false;
  const std::pair<const char*, std::string*> props[] = {
      {"BDE", &FBDE},       {"ODBC", &FODBC}, {"DAO", &FDAO}, {"ADO", &FADO}, {"NET", &FNET},
      {"OpenGL", &FOpenGL}, {"IE", &FIE},     {"MSI", &FMSI}, {"QT", &FQT}};
  for (const auto& [name, value] : props) *value = ReadStrProperty(l, name);
  SetDataAvailable(true);
  return true;
}

}  // namespace sorvik
