// Product keys and session detection.
#include "collectors/Sorvik_Routines.h"

#include <mutex>

#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_RegUtils.h"
#include "platform/absence.h"
#include "platform/fsroot.h"
#include "platform/metrics.h"
#include "platform/sessions.h"

namespace sorvik {
namespace {

// Divides the 15-byte little-endian number by 24 in place; returns the remainder.
unsigned DivideBy24(TProductKeyBytes& key) {
  unsigned r = 0;
  for (int i = 14; i >= 0; --i) {
    unsigned c = r * 256 + key[static_cast<size_t>(i)];
    key[static_cast<size_t>(i)] = static_cast<uint8_t>(c / 24);
    r = c % 24;
  }
  return r;
}

constexpr const char* kCurrentVersion = "\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

bool RunningNewerKeyLayout() {
  const TOSVersionInfoEx& v = OSFacts().OSVersionInfo;
  return UsesNewerKeyLayout(v.dwMajorVersion, v.dwMinorVersion);
}

// The device texts "0".."Count-1" of an Enum key that exist.
bool EnumHoldsText(const std::string& key, const std::string& text) {
  auto reg = CreateRegReader(platform::HKEY_LOCAL_MACHINE);
  if (!reg->OpenKeyReadOnly(key)) return false;
  try {
    if (reg->GetDataType("Count") != platform::TRegDataType::rdInteger) return false;
    const int count = reg->ReadInteger("Count");
    for (int i = 0; i < count; ++i) {
      const std::string name = std::to_string(i);
      if (!reg->ValueExists(name)) continue;
      if (ContainsText(ReadRegValueAsStr(platform::HKEY_LOCAL_MACHINE, key, name, false), text))
        return true;
    }
  } catch (const platform::ERegistryException&) {
    platform::NoteAbsentFactOfCurrentException("device texts of " + key);
  }
  return false;
}

}  // namespace

bool ReadDigitalProductId(platform::TRegistry& Registry, std::vector<uint8_t>& Data) {
  Data.clear();
  platform::RegValue v;
  if (!Registry.ReadRawValue("DigitalProductId", &v) || v.type != platform::REG_BINARY ||
      v.data.empty())
    return false;
  Data = v.data;
  return true;
}

bool ReadWindowsDigitalProductId(std::vector<uint8_t>& Data) {
  Data.clear();
  auto reg = CreateRegReader(platform::HKEY_LOCAL_MACHINE);
  if (!reg->OpenKeyReadOnly(kCurrentVersion)) return false;
  return ReadDigitalProductId(*reg, Data);
}

std::string GetWindowsProductKey() {
  std::vector<uint8_t> data;
  if (!ReadWindowsDigitalProductId(data)) return "";
  return DecodeDigitalProductId(data, RunningNewerKeyLayout());
}

std::string GetProductKeyFromRegistry(platform::TRegistry& Registry) {
  std::vector<uint8_t> data;
  if (!ReadDigitalProductId(Registry, data)) return "";
  return DecodeDigitalProductId(data, RunningNewerKeyLayout());
}

int GetGenuineState() {
  // SLIsGenuineLocal is not offered on this system.
  return -1;
}

bool IsDiskIDPresent(const std::string& Text) {
  return EnumHoldsText("SYSTEM\\CurrentControlSet\\Services\\Disk\\Enum", Text) ||
         EnumHoldsText("SYSTEM\\CurrentControlSet\\Services\\cdrom\\Enum", Text);
}

bool IsBIOSTextPresent(const std::string& Text) {
  try {
    const platform::HKEY hklm = platform::HKEY_LOCAL_MACHINE;
    const char* system = "HARDWARE\\DESCRIPTION\\System";
    if (ReadRegValueAsStr(hklm, system, "SystemBiosVersion", false).find(Text) != std::string::npos)
      return true;
    if (ReadRegValueAsStr(hklm, system, "VideoBiosVersion", false).find(Text) != std::string::npos)
      return true;
    return SameText(ReadRegValueAsStr(hklm, "HARDWARE\\DESCRIPTION\\System\\Bios",
                                      "SystemManufacturer", false),
                    Text);
  } catch (const platform::ERegistryException&) {
    return false;
  }
}

bool IsVMware() { return IsDiskIDPresent("VMWARE"); }

bool IsVirtualBox() { return IsDiskIDPresent("VBOX") && IsBIOSTextPresent("VirtualBox"); }

bool IsVirtualPC() {
  return (IsDiskIDPresent("VIRTUAL_DISK") || IsDiskIDPresent("VIRTUAL_HD")) &&
         IsBIOSTextPresent("VRTUAL");
}

bool IsQEMU() { return IsDiskIDPresent("QEMU"); }

bool IsCitrixSession() {
  try {
    const std::string gina = ReadRegValueAsStr(
        platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
        "GinaDLL", false);
    if (UpperCase(gina).find("CTXGINA") != std::string::npos) return true;
  } catch (const platform::ERegistryException&) {
    platform::NoteAbsentFactOfCurrentException("Winlogon GinaDLL");
  }
  auto reg = CreateRegReader(platform::HKEY_CURRENT_USER);
  return reg->KeyExists("Software\\Citrix\\GoToAssist\\ConnectionInfo\\LastGood\\0000");
}

bool IsRemoteSession() {
  if (platform::GetSystemMetrics(platform::SM_REMOTESESSION) > 0) return true;
  auto reg = CreateRegReader(platform::HKEY_LOCAL_MACHINE);
  if (!reg->OpenKeyReadOnly("System\\CurrentControlSet\\Control\\Terminal Server")) return false;
  try {
    if (reg->GetDataType("GlassSessionId") != platform::TRegDataType::rdInteger) return false;
    const uint32_t glass = static_cast<uint32_t>(reg->ReadInteger("GlassSessionId"));
    const platform::DWORD own = platform::ProcessSessionNumber(0);
    return own != platform::kNoSession && glass != own;
  } catch (const platform::ERegistryException&) {
    return false;
  }
}

namespace {

// The virtual machine the PC runs in; tested once per scan (fsroot.h's runs), every collector
// of the scan asks it.
TSessionTypes VirtualMachineType() {
  static std::mutex mu;
  static uint64_t run = 0;
  static bool have = false;
  static TSessionTypes kept;
  std::lock_guard<std::mutex> lock(mu);
  if (!platform::RunCheckDue(&run) && have) return kept;
  TSessionTypes t;
  if (IsVMware()) t.Include(TSessionType::stVMWare);
  else if (IsVirtualBox()) t.Include(TSessionType::stVBOX);
  else if (IsVirtualPC()) t.Include(TSessionType::stVPC);
  else if (IsQEMU()) t.Include(TSessionType::stQEMU);
  kept = t;
  have = true;
  return t;
}

}  // namespace

TSessionTypes GetSessionType() {
  TSessionTypes t = VirtualMachineType();
  if (IsCitrixSession()) t.Include(TSessionType::stCitrix);
  t.Include(IsRemoteSession() ? TSessionType::stTerminal : TSessionType::stLocal);
  return t;
}

std::string DecodeProductKey(TProductKeyBytes KeyBytes) {
  std::string result;
  for (int n = 29; n >= 1; --n) {
    if (n % 6 == 0)
      result.insert(result.begin(), '-');
    else
      result.insert(result.begin(), KeyAlphabet[DivideBy24(KeyBytes)]);
  }
  return result;
}

std::string DecodeProductKeyN(TProductKeyBytes KeyBytes) {
  std::string digits;
  unsigned last = 0;
  for (int round = 0; round < 25; ++round) {
    last = DivideBy24(KeyBytes);
    digits.insert(digits.begin(), KeyAlphabet[last]);
  }
  std::string key = digits.substr(1, last) + "N" + digits.substr(last + 1);
  for (size_t pos : {5u, 11u, 17u, 23u})
    if (key.size() >= pos) key.insert(pos, "-");
  return key;
}

bool UsesNewerKeyLayout(uint32_t Major, uint32_t Minor) {
  return Major > 6 || (Major == 6 && Minor >= 2);
}

std::string DecodeDigitalProductId(const std::vector<uint8_t>& Data, bool NewerLayout) {
  const size_t offset = Data.size() <= 164 ? 52 : 808;
  if (Data.size() < offset + 15) return "";
  TProductKeyBytes key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = Data[offset + i];
  if (!NewerLayout) return DecodeProductKey(key);
  key[14] &= 0xF7;
  return DecodeProductKeyN(key);
}

std::string SessionTypesToText(TSessionTypes Types) {
  static constexpr TSessionType kOrder[] = {
      TSessionType::stLocal, TSessionType::stTerminal, TSessionType::stCitrix,
      TSessionType::stVMWare, TSessionType::stVPC, TSessionType::stVBOX, TSessionType::stQEMU};
  std::string text;
  for (TSessionType t : kOrder)
    if (Types.Has(t)) text += std::string(SessionTypeNames[static_cast<size_t>(t)]) + "+";
  if (!text.empty()) text.pop_back();
  return text;
}

int SetByteToInt(TSessionTypes Types) { return Types.Bits & 0x7F; }

TSessionTypes IntToSetByte(int Value) { return TSessionTypes{static_cast<uint8_t>(Value & 0x7F)}; }

}  // namespace sorvik
