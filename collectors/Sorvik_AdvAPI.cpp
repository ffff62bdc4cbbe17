#include "collectors/Sorvik_AdvAPI.h"

#include <map>

#include "collectors/RtlUtils.h"
#include "platform/machine.h"
#include "platform/procfs.h"
#include "platform/svcunits.h"
#include "platform/sysbus.h"

namespace sorvik {
namespace {

constexpr uint32_t kTypeBits[10] = {0, 0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x100, 0x110, 0x120};

bool IsLocal(const std::string& Machine) {
  if (Machine.empty() || Machine == "." || Machine == "localhost") return true;
  std::string m = Machine;
  while (m.starts_with("\\")) m.erase(0, 1);
  std::string host;
  return platform::MachineName(&host).ok() && SameText(m, host);
}

bool IsModuleName(const std::string& Name) { return !Name.ends_with(".service"); }

}  // namespace

uint32_t ServiceTypesToBits(TServiceTypes Types) {
  uint32_t bits = 0;
  for (unsigned i = 0; i < 10; ++i)
    if (Types.Has(static_cast<TServiceType>(i))) bits |= kTypeBits[i];
  return bits;
}

TServiceType ServiceTypeOfBits(uint32_t Type) {
  for (unsigned i = 1; i < 10; ++i)
    if (kTypeBits[i] == Type) return static_cast<TServiceType>(i);
  return TServiceType::svcUnknown;
}

uint32_t EnumServices(const std::string& Machine, uint32_t ServiceType, uint32_t ServiceState,
                      std::vector<TServiceEntry>& List) {
  if (!IsLocal(Machine)) return RPC_S_SERVER_UNAVAILABLE;
  // A stopped or unknown state counts as inactive, every other one as active.
  auto wanted = [&](uint32_t state) {
    return (ServiceState & ((state == 0 || state == SERVICE_STOPPED) ? SERVICE_INACTIVE
                                                                     : SERVICE_ACTIVE)) != 0;
  };
  if (ServiceType & SERVICE_WIN32_OWN_PROCESS) {
    std::vector<platform::ServiceUnitInfo> units;
    (void)platform::ListServiceUnits(&units);
    // Run states only when a system bus answers.
    std::map<std::string, platform::UnitRunState> states;
    std::vector<platform::UnitRunState> run;
    if (platform::ListUnitRunStates(&run).ok())
      for (auto& r : run) states.emplace(r.name, std::move(r));
    for (const auto& u : units) {
      auto it = states.find(u.name);
      const uint32_t state =
          it == states.end() ? 0 : platform::ServiceStateOfActiveState(it->second.active_state);
      if (!wanted(state)) continue;
      List.push_back({u.name, u.description.empty() ? u.name : u.description,
                      SERVICE_WIN32_OWN_PROCESS, state, it == states.end() ? 0 : it->second.main_pid});
    }
  }
  if ((ServiceType & SERVICE_KERNEL_DRIVER) && (ServiceState & SERVICE_ACTIVE)) {
    // A loaded module is a running driver.
    std::vector<platform::KernelModule> mods;
    (void)platform::ListKernelModules(&mods);
    for (const auto& m : mods)
      List.push_back({m.name, m.name, SERVICE_KERNEL_DRIVER, SERVICE_RUNNING, 0});
  }
  return 0;
}

uint32_t EnumServiceNames(const std::string& Machine, uint32_t ServiceType, uint32_t ServiceState,
                          std::vector<std::string>& List) {
  std::vector<TServiceEntry> entries;
  uint32_t rc = EnumServices(Machine, ServiceType, ServiceState, entries);
  for (const TServiceEntry& e : entries) List.push_back(e.DisplayName);
  return rc;
}

std::string GetServiceKeyNameStr(const std::string& DisplayName, const std::string& Machine) {
  std::vector<TServiceEntry> entries;
  if (EnumServices(Machine, 0x3FF, SERVICE_STATE_ALL, entries) != 0) return {};
  for (const TServiceEntry& e : entries)
    if (SameText(e.DisplayName, DisplayName)) return e.ServiceName.substr(0, 255);
  return {};
}

bool GetServiceConfig(const std::string& Machine, const std::string& ServiceName,
                      TServiceConfig& Config) {
  if (!IsLocal(Machine) || ServiceName.empty()) return false;
  if (IsModuleName(ServiceName)) {
    std::vector<platform::KernelModule> mods;
    if (!platform::ListKernelModules(&mods).ok()) return false;
    for (const auto& m : mods) {
      if (m.name != ServiceName) continue;
      Config = TServiceConfig{};
      Config.dwServiceType = SERVICE_KERNEL_DRIVER;
      Config.dwStartType = 1;
      Config.dwErrorControl = 1;
      Config.DisplayName = m.name;
      return true;
    }
    return false;
  }
  platform::ServiceUnitInfo u;
  if (!platform::ReadServiceUnit(ServiceName, &u).ok()) return false;
  Config = TServiceConfig{};
  Config.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  Config.dwStartType = platform::UnitStartType(u.state);
  Config.dwErrorControl = 1;
  Config.BinaryPathName = u.exec_start;
  for (const std::string& d : u.depends) {
    if (!Config.Dependencies.empty()) Config.Dependencies += ' ';
    Config.Dependencies += d;
  }
  Config.ServiceStartName = u.user.empty() ? "root" : u.user;
  Config.DisplayName = u.description.empty() ? u.name : u.description;
  return true;
}

std::string GetServiceDescription(const std::string& ServiceName) {
  platform::ServiceUnitInfo u;
  if (IsModuleName(ServiceName) || !platform::ReadServiceUnit(ServiceName, &u).ok()) return {};
  return u.description;
}

std::string ServiceTypeToStr(uint32_t Type) {
  switch (Type) {
    case 1: return "Kernel Driver";
    case 2: return "File System Driver";
    case 4: return "Adapter";
    case 8: return "Recognizer Driver";
    case 16: return "Own Process";
    case 32: return "Shared Process";
    case 256: return "Desktop Interactive Driver";
    default: return "<unknown>";
  }
}

std::string StartTypeToStr(uint32_t Type) {
  static const char* const kNames[] = {"Boot", "System", "Automatic", "Manual", "Disabled"};
  return Type < 5 ? kNames[Type] : "<unknown>";
}

}  // namespace sorvik
