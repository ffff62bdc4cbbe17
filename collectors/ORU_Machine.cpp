#include "collectors/ORU_Machine.h"

#include <algorithm>

#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_RegUtils.h"
#include "collectors/Sorvik_Routines.h"
#include "collectors/Sorvik_SS.h"
#include "collectors/Sorvik_SysUtils.h"
#include "collectors/Sorvik_WMI.h"
#include "collectors/Sorvik_Windows.h"
#include "platform/keyboard.h"
#include "platform/registry.h"
#include "platform/tpm.h"

namespace sorvik {

namespace {

// The stored records, each a "Properties" stream in this order.
const TStoredRecord<TSorvik_BIOS>& BIOSRecord() {
  using B = TSorvik_BIOS;
  static const TStoredRecord<B> k = {
      StoredProp("NameString", &B::NameString),
      StoredProp("ExtendedInfo", &B::ExtendedInfo),
      StoredProp("Copyright", &B::Copyright),
      StoredProp("Date", &B::Date),
  };
  return k;
}

const TStoredRecord<TSorvik_TPM>& TPMRecord() {
  using T = TSorvik_TPM;
  static const TStoredRecord<T> k = {
      StoredProp("Version", &T::Version),
      StoredProp("Enabled", &T::Enabled),
      StoredProp("Model", &T::Model),
      StoredProp("Activated", &T::Activated),
      StoredProp("InterfaceVersion", &T::InterfaceVersion),
      StoredProp("Manufacturer", &T::Manufacturer),
      StoredProp("ManufacturerVersion", &T::ManufacturerVersion),
      StoredProp("ManufacturerId", &T::ManufacturerId),
  };
  return k;
}

// "Domain" repeats "JoinName" in a domain and is read only when "JoinName" is empty.
const TStoredRecord<TSorvik_Machine>& MachineRecord() {
  using M = TSorvik_Machine;
  static const TStoredRecord<M> k = {
      StoredProp("MachineName", &M::MachineName),
      StoredProp("User", &M::User),
      StoredProp("IsAdmin", &M::AdminRights),
      StoredOneProp("IsInDomain", &M::IsInDomain),
      StoredProp("JoinName", &M::JoinedTo),
      {"Domain",
       [](TStrings& l, const std::string& n, const M& m) {
         if (m.IsInDomain) WriteStrProperty(l, n, m.JoinedTo);
       },
       [](const TStrings& l, const std::string& n, M& m) {
         if (m.JoinedTo.empty()) m.JoinedTo = ReadStrProperty(l, n);
       }},
      StoredProp("Computer", &M::Computer),
      StoredProp("SystemUpTime", &M::SystemUpTime),
      StoredProp("LastBoot", &M::LastBoot),
      StoredProp("LastShutdown", &M::LastShutdown),
      StoredProp("ScrollLock", &M::ScrollLock),
      StoredProp("NumLock", &M::NumLock),
      StoredProp("CapsLock", &M::CapsLock),
      {"Session",
       [](TStrings& l, const std::string& n, const M& m) {
         WriteIntProperty(l, n, SetByteToInt(m.SessionTypes));
       },
       [](const TStrings& l, const std::string& n, M& m) {
         m.SessionTypes = IntToSetByte(static_cast<int>(ReadIntProperty(l, n)));
       }},
      StoredProp("SessionProto", &M::SessionProtocol),
  };
  return k;
}

}  // namespace

namespace {

constexpr char kSystemKey[] = "\\HARDWARE\\DESCRIPTION\\System";
constexpr char kBIOSKey[] = "\\HARDWARE\\DESCRIPTION\\System\\BIOS";

std::string ReplaceLineBreaks(std::string s) {
  for (size_t p; (p = s.find("\r\n")) != std::string::npos;) s.replace(p, 2, " ");
  return s;
}

}  // namespace

// ---- BIOS ---------------------------------------------------------------------------------

TSorvik_BIOS::TSorvik_BIOS(TSorvik_Component* AOwner, std::string AName)
    : TSorvik_Component(AOwner, std::move(AName)) {}

void TSorvik_BIOS::Clear() { FBIOSData.clear(); }

void TSorvik_BIOS::RefreshData(TScanObjects AScanObjects) {
  TSorvik_Component::RefreshData(AScanObjects);
  const platform::HKEY hklm = platform::HKEY_LOCAL_MACHINE;
  Copyright = ReplaceLineBreaks(ReadRegValueAsStr(hklm, kSystemKey, "SystemBiosVersion", false));
  NameString = ReadRegValueAsStr(hklm, kSystemKey, "Identifier", false);
  Date = ReadRegValueAsStr(hklm, kSystemKey, "SystemBiosDate", false);
  ExtendedInfo.clear();
  FBIOSData.clear();
  std::unique_ptr<platform::TRegistry> reg = CreateRegReader(hklm);
  if (reg->OpenKeyReadOnly(kBIOSKey)) {
    for (const std::string& name : reg->GetValueNames()) {
      try {
        platform::RegValue v;
        if (!reg->ReadRawValue(name, &v)) continue;
        if (v.type == platform::REG_SZ || v.type == platform::REG_EXPAND_SZ) {
          FBIOSData.push_back(name + "=" + v.AsText());
        } else if (v.type == platform::REG_DWORD) {
          FBIOSData.push_back(name + "=" + std::to_string(reg->ReadInteger(name)));
        } else {
          // The first 256 bytes as UTF-16 text, ended at its first zero character or there.
          if (v.data.size() > 256) v.data.resize(256);
          FBIOSData.push_back(name + "=" + v.AsText());
        }
      } catch (const std::exception&) {
        // a failing value is skipped
      }
    }
  }
  SetDataAvailable(true);
}

TBIOSValue TSorvik_BIOS::GetValue(int AIndex) const {
  if (AIndex < 0 || AIndex >= BIOSDataCount()) return {};
  const std::string& line = FBIOSData[static_cast<size_t>(AIndex)];
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return {line, {}};
  return {line.substr(0, eq), line.substr(eq + 1)};
}

TBIOSValue TSorvik_BIOS::GetNameValue(const std::string& AName) const {
  for (int i = 0; i < BIOSDataCount(); ++i) {
    TBIOSValue v = GetValue(i);
    if (SameText(v.Name, AName)) return {AName, v.Value};
  }
  return {AName, {}};
}

void TSorvik_BIOS::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                 int32_t AFormat, const std::string& AComment,
                                 TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  WriteStorageArea(AFilename, "BIOS", [&](TStructuredStorage& area) {
    TStrings props;
    WriteStoredRecord(props, BIOSRecord(), *this);
    WriteStreamLines(area, "Properties", props, ACodeStream);
    WriteStreamLines(area, "BIOSData", FBIOSData, ACodeStream);
  });
}

bool TSorvik_BIOS::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                   TCodeStreamProcedure ACodeStream) {
  Clear();
  TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  TStoragePtr area = OpenStoredArea(AFilename, "BIOS");
  if (!area) return false;
  TStrings props;
  if (!ReadStreamLines(*area, "Properties", props, ACodeStream)) return false;
  ReadStoredRecord(props, BIOSRecord(), *this);
  ReadStreamLines(*area, "BIOSData", FBIOSData, ACodeStream);
  SetDataAvailable(true);
  return true;
}

// ---- TPM ----------------------------------------------------------------------------------

TSorvik_TPM::TSorvik_TPM(TSorvik_Component* AOwner, std::string AName)
    : TSorvik_Component(AOwner, std::move(AName)) {
  Clear();
}

void TSorvik_TPM::Clear() {
  Version.clear();
  InterfaceVersion.clear();
  Model.clear();
  Manufacturer.clear();
  ManufacturerVersion.clear();
  Enabled = Activated = false;
  ManufacturerId = 0;
}

void TSorvik_TPM::SplitSpecVersion(const std::string& Spec, std::string& InterfaceVersion,
                                   std::string& Version) {
  std::string s;
  for (char c : Spec) {
    if (c != ' ' && c != '\r' && c != '\n' && c != '\t') s += c;
  }
  std::vector<std::string> parts;
  for (size_t from = 0;;) {
    const size_t comma = s.find(',', from);
    parts.push_back(s.substr(from, comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  InterfaceVersion = parts[0];
  Version = parts.size() > 2 ? parts[2] : std::string();
}

// Win32_Tpm's instance as WMI gives it; without WMI the same properties come from the
// platform's TPM facts.
void TSorvik_TPM::RefreshData(TScanObjects) {
  Clear();
  std::shared_ptr<ISWbemServices> services;
  try {
    TInstances inst;
    if (WMIConnect("", "", "", services, "root\\CIMV2\\Security\\MicrosoftTpm")) {
      WMICommand(services.get(), "Win32_Tpm", inst);
    } else if (platform::TpmFacts f; platform::ReadTpmFacts(&f).ok()) {
      inst.push_back({{"SpecVersion", f.SpecVersion},
                      {"IsEnabled_InitialValue", f.Enabled ? "True" : "False"},
                      {"IsActivated_InitialValue", f.Activated ? "True" : "False"},
                      {"ManufacturerVersionInfo", f.ManufacturerVersionInfo},
                      {"ManufacturerIdTxt", f.ManufacturerIdTxt},
                      {"ManufacturerVersion", f.ManufacturerVersion},
                      {"ManufacturerId", std::to_string(f.ManufacturerId)}});
    }
    if (!inst.empty()) {
      std::string v;
      GetInstancePropValue(inst, "SpecVersion", 0, v);
      SplitSpecVersion(v, InterfaceVersion, Version);
      GetInstancePropValue(inst, "IsEnabled_InitialValue", 0, v);
      Enabled = SameText(v, "True");
      GetInstancePropValue(inst, "IsActivated_InitialValue", 0, v);
      Activated = SameText(v, "True");
      GetInstancePropValue(inst, "ManufacturerVersionInfo", 0, Model);
      GetInstancePropValue(inst, "ManufacturerIdTxt", 0, Manufacturer);
      GetInstancePropValue(inst, "ManufacturerVersion", 0, ManufacturerVersion);
      GetInstancePropValue(inst, "ManufacturerId", 0, v);
      // A 32-bit number that may be written unsigned.
      ManufacturerId = static_cast<int32_t>(std::strtoll(v.c_str(), nullptr, 10));
    }
  } catch (...) {
    // no TPM data
  }
  ReleaseIntf(services);
}

void TSorvik_TPM::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                int32_t AFormat, const std::string& AComment,
                                TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  WriteStorageArea(AFilename, "TPM", [&](TStructuredStorage& area) {
    TStrings props;
    WriteStoredRecord(props, TPMRecord(), *this);
    WriteStreamLines(area, "Properties", props, ACodeStream);
  });
}

bool TSorvik_TPM::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                  TCodeStreamProcedure ACodeStream) {
  Clear();
  TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  TStoragePtr area = OpenStoredArea(AFilename, "TPM");
  if (!area) return false;
  TStrings props;
  if (!ReadStreamLines(*area, "Properties", props, ACodeStream)) return false;
  ReadStoredRecord(props, TPMRecord(), *this);
  SetDataAvailable(true);
  return true;
}

// ---- Machine ------------------------------------------------------------------------------

TSorvik_Machine::TSorvik_Machine(TSorvik_Component* AOwner, std::string AName)
    : TSorvik_Component(AOwner, std::move(AName)),
      FSMBIOS(this, "SMBIOS"),
      FBIOS(this, "BIOS"),
      FTPM(this, "TPM") {}

void TSorvik_Machine::SetOnReadHeader(THeaderReader Value) {
  TSorvik_Component::SetOnReadHeader(Value);
  FBIOS.SetOnReadHeader(Value);
  FSMBIOS.SetOnReadHeader(Value);
}

void TSorvik_Machine::SetOnWriteHeader(THeaderWriter Value) {
  TSorvik_Component::SetOnWriteHeader(Value);
  FBIOS.SetOnWriteHeader(Value);
  FSMBIOS.SetOnWriteHeader(Value);
}

void TSorvik_Machine::Clear() {
  FBIOS.Clear();
  FSMBIOS.Clear();
}

TDateTime TSorvik_Machine::BootTime(TDateTime Now, uint64_t TickCountMs) {
  return Now - static_cast<double>(TickCountMs) / 1000.0 / 86400.0;
}

void TSorvik_Machine::RefreshData(TScanObjects AScanObjects) {
  TSorvik_Component::RefreshData(AScanObjects);
  Clear();
  AdminRights = IsAdmin();
  try {
    IsInDomain = GetDomainWMI(JoinedTo);
  } catch (...) {
    IsInDomain = false;
    JoinedTo.clear();
  }
  if (!IsInDomain) JoinedTo.clear();
  // The device of setup class "computer": no device manager here, Computer stays empty.
  FBIOS.RefreshData(AScanObjects);
  FSMBIOS.RefreshData(AScanObjects);
  FTPM.RefreshData(AScanObjects);
  const uint64_t ticks = TickCount64();
  LastBoot = ticks != 0 ? BootTime(LocalNow(), ticks) : 0;
  SystemUpTime = static_cast<int64_t>(ticks / 1000);
  MachineName = GetMachineName();
  User = GetLoggedUser(SessionID());
  if (User.empty()) User = GetCurrentUserName();
  std::array<uint8_t, 256> keys{};
  platform::GetKeyboardState(keys);
  CapsLock = keys[platform::VK_CAPITAL] == 1;
  NumLock = keys[platform::VK_NUMLOCK] == 1;
  ScrollLock = keys[platform::VK_SCROLL] == 1;
  SessionProtocol = static_cast<int8_t>(GetSessionProtocolType(SessionID(), 0));
  SessionTypes = GetSessionType();
  std::unique_ptr<platform::TRegistry> reg = CreateRegReader(platform::HKEY_LOCAL_MACHINE);
  platform::TRegKeyInfo info;
  if (reg->OpenKeyReadOnly("SYSTEM\\CurrentControlSet\\Control\\Windows") && reg->GetKeyInfo(info) &&
      platform::FileTimeToU64(info.FileTime) != 0) {
    LastShutdown = FileTimeToDateTime(info.FileTime, true);
  }
  SetDataAvailable(true);
}

void TSorvik_Machine::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                    int32_t AFormat, const std::string& AComment,
                                    TCodeStreamProcedure ACodeStream) {
  FBIOS.SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  FSMBIOS.SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  FTPM.SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  WriteStorageArea(AFilename, "Machine", [&](TStructuredStorage& area) {
    TStrings props;
    WriteStoredRecord(props, MachineRecord(), *this);
    WriteStreamLines(area, "Properties", props, ACodeStream);
  });
}

bool TSorvik_Machine::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                      TCodeStreamProcedure ACodeStream) {
  Clear();
  TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  FBIOS.LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  FSMBIOS.LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  FTPM.LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  TStoragePtr area = OpenStoredArea(AFilename, "Machine");
  if (!area) return false;
  TStrings props;
  if (!ReadStreamLines(*area, "Properties", props, ACodeStream)) return false;
  ReadStoredRecord(props, MachineRecord(), *this);
  SetDataAvailable(true);
  return true;
}

}  // namespace sorvik
