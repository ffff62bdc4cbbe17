// The run states of the systemd units over the system bus (D-Bus): the manager's ListUnits
// call, and MainPID of every running service, on /run/dbus/system_bus_socket (below the fixture root), authenticated as the caller's
// user id. Without a bus (no socket, nobody listening) NotFound; the answer of a bus that
// breaks the protocol is IOError. Every call has a time limit of two seconds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace platform {

struct UnitRunState {
  std::string name;          // "ssh.service"
  std::string active_state;  // active, reloading, inactive, failed, activating, deactivating
  std::string sub_state;     // running, exited, dead, ...
  std::string object_path;   // the unit's object on the bus
  uint32_t main_pid = 0;     // running services: MainPID; else 0
};

Status ListUnitRunStates(std::vector<UnitRunState>* out);

// The Windows service state of a unit's active state: active and reloading 4 (running),
// activating 2 (start pending), deactivating 3 (stop pending), inactive and failed 1
// (stopped); 0 for anything else.
uint32_t ServiceStateOfActiveState(const std::string& active_state);

}  // namespace platform
