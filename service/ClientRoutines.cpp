#include "service/ClientRoutines.h"

#include <sys/random.h>

#include <cctype>
#include <cstdio>
#include <ctime>

#include "platform/fsroot.h"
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

std::string GetGUIDString() {
  unsigned char b[16] = {};
  if (getrandom(b, sizeof(b), 0) != static_cast<ssize_t>(sizeof(b))) {
    // getrandom never fails for 16 bytes once the pool is ready; keep a value all the same.
    std::timespec ts{};
    std::timespec_get(&ts, TIME_UTC);
    for (size_t i = 0; i < sizeof(b); ++i)
      b[i] = static_cast<unsigned char>((ts.tv_nsec >> (i % 8)) ^ (ts.tv_sec >> i) ^ (i * 37));
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  char out[39];
  std::snprintf(out, sizeof(out),
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return out;
}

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
