#include "service/ClientRoutines.h"


#include <cctype>
#include <cstdio>

#include "platform/fsroot.h"
#include "platform/guid.h"
#include "platform/ini.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace service {

std::string ReadComputerName() {
  std::string name;
  if (platform::ConfiguredMachineName(&name).ok()) return name;
  if (!platform::MachineName(&name).ok()) return "";
  return name;
}

std::string GetGUIDString() { return platform::NewGuidText(); }

bool ReadServiceIni(const std::string& app_dir, ServiceIni* ini) {
  platform::IniFile f;
  if (!f.Load(platform::JoinPath(app_dir, "RemoteTrivok.ini")).ok()) return false;
  const char* s = "Pellith";
  ServiceIni d;
  ini->server = f.ReadString(s, "ServerName", d.server);
  ini->port = static_cast<int>(f.ReadInteger(s, "ServerPort", d.port));
  ini->user = f.ReadString(s, "UserName", d.user);
  ini->password = f.ReadString(s, "Password", d.password);
  ini->passive = f.ReadBool(s, "PassiveMode", d.passive);
  ini->tls = f.ReadBool(s, "TLS", d.tls);
  ini->ca_file = f.ReadString(s, "CAFile", d.ca_file);
  int64_t retry = f.ReadInteger(s, "RetryPeriodMs", d.retry_period_ms);
  ini->retry_period_ms = retry >= 0 && retry <= 3600000 ? static_cast<int>(retry)
                                                        : d.retry_period_ms;
  int64_t connect = f.ReadInteger(s, "ConnectTimeout", d.connect_timeout_s);
  ini->connect_timeout_s = connect >= 1 && connect <= 300 ? static_cast<int>(connect)
                                                          : d.connect_timeout_s;
  return true;
}

}  // namespace service

namespace service {

bool ClientUIDExists() {
  try {
    platform::TRegistry reg(platform::KEY_READ);
    reg.SetRootKey(platform::HKEY_LOCAL_MACHINE);
    return reg.OpenKeyReadOnly(kClientKey) && reg.ValueExists(kClientUIDValue);
  } catch (const std::exception&) {
    return false;
  }
}

bool CreateClientUID() {
  try {
    platform::TRegistry reg(platform::KEY_ALL_ACCESS);
    reg.SetRootKey(platform::HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey(kClientKey, true)) return false;
    reg.WriteString(kClientUIDValue, GetGUIDString());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string ReadClientUID() {
  try {
    platform::TRegistry reg(platform::KEY_READ);
    reg.SetRootKey(platform::HKEY_LOCAL_MACHINE);
    if (!reg.OpenKeyReadOnly(kClientKey)) return "";
    return reg.ReadString(kClientUIDValue);
  } catch (const std::exception&) {
    return "";
  }
}

}  // namespace service
