// Service-control routines of the collectors (the Service Control Manager's calls).
//
// Linux: services are the systemd service units (type 16, own process), drivers the loaded
// kernel modules (type 1, start type 1, running). Only the local machine answers. Run states
// of units come from systemd over the system bus; without a bus they stay unknown (0).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvik {

enum class TServiceType : uint8_t {
  svcUnknown, svcKernelDriver, svcFileSystemDriver, svcAdapter, svcRecognizerDriver,
  svcOwnProcess, svcSharedProcess, svcDesktopInteractiveProcess, svcOwnInteractiveProcess,
  svcShareInteractiveProcess
};
// A set of TServiceType, bit i for member i.
struct TServiceTypes {
  uint16_t Bits = 0;
  static constexpr TServiceTypes All() { return TServiceTypes{0x3FF}; }
  constexpr bool Has(TServiceType t) const { return Bits & (1u << static_cast<unsigned>(t)); }
  constexpr void Include(TServiceType t) { Bits |= static_cast<uint16_t>(1u << static_cast<unsigned>(t)); }
};
// The type bits a set asks the system for (OR of the members' bits).
uint32_t ServiceTypesToBits(TServiceTypes Types);
// The member of a reported type; svcUnknown for any other value.
TServiceType ServiceTypeOfBits(uint32_t Type);

inline constexpr uint32_t SERVICE_KERNEL_DRIVER = 0x1;
inline constexpr uint32_t SERVICE_WIN32_OWN_PROCESS = 0x10;
inline constexpr uint32_t SERVICE_ACTIVE = 1, SERVICE_INACTIVE = 2, SERVICE_STATE_ALL = 3;
inline constexpr uint32_t SERVICE_STOPPED = 1, SERVICE_RUNNING = 4;
inline constexpr uint32_t ERROR_ACCESS_DENIED_CODE = 5;
inline constexpr uint32_t RPC_S_SERVER_UNAVAILABLE = 1722;

struct TServiceConfig {
  uint32_t dwServiceType = 0, dwStartType = 0, dwErrorControl = 0;
  std::string BinaryPathName, LoadOrderGroup;
  uint32_t dwTagId = 0;
  std::string Dependencies;  // joined by single blanks
  std::string ServiceStartName, DisplayName;
};

// One entry of the service enumeration.
struct TServiceEntry {
  std::string ServiceName, DisplayName;
  uint32_t ServiceType = 0;
  uint32_t CurrentState = 0;  // 0 unknown
  uint32_t ProcessId = 0;
};

// All services and drivers of the type mask (state mask: 1 active, 2 inactive, 3 both; an
// unknown state counts as inactive). Empty machine: the local one. 0, or the
// error code (a remote machine: RPC_S_SERVER_UNAVAILABLE).
uint32_t EnumServices(const std::string& Machine, uint32_t ServiceType, uint32_t ServiceState,
                      std::vector<TServiceEntry>& List);
// The display names of EnumServices, appended to List.
uint32_t EnumServiceNames(const std::string& Machine, uint32_t ServiceType, uint32_t ServiceState,
                          std::vector<std::string>& List);
// The service name of a display name; empty when none (or on a remote machine).
std::string GetServiceKeyNameStr(const std::string& DisplayName, const std::string& Machine);
// The configuration of a service; False when it cannot be read.
bool GetServiceConfig(const std::string& Machine, const std::string& ServiceName,
                      TServiceConfig& Config);
// The unit's description; empty for drivers and unknown services.
std::string GetServiceDescription(const std::string& ServiceName);

// "Kernel Driver", "File System Driver", "Adapter", "Recognizer Driver", "Own Process",
// "Shared Process", "Desktop Interactive Driver" for 1, 2, 4, 8, 16, 32, 256; else
// "<unknown>".
std::string ServiceTypeToStr(uint32_t Type);
// "Boot", "System", "Automatic", "Manual", "Disabled" for 0 to 4; else "<unknown>".
std::string StartTypeToStr(uint32_t Type);

}  // namespace sorvik
