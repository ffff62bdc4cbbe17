// Settings of the loopback servers and encrypted remote logins the server-mode, host and
// concurrency tests use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/storage/varnexen_server.h"
#include "engine/storage/varnexen_session.h"

namespace varnex::testing {

// The wire encryption password of every test server and client.
inline constexpr const char* WirePassword = "Wire-Pass";

// Both listeners on 127.0.0.1 at free ports, the configuration "Server.scf" in Dir, passwords
// of the test's own.
inline TVARNEXServerSettings LoopbackServerSettings(const std::filesystem::path& Dir) {
  TVARNEXServerSettings settings;
  settings.ConfigFileName = (Dir / "Server").string();
  settings.ConfigPassword = "Config-Pass";
  settings.EncryptionPassword = WirePassword;
  settings.MainAddress = "127.0.0.1";
  settings.AdminAddress = "127.0.0.1";
  return settings;
}

// An encrypted remote session of User at 127.0.0.1:Port.
inline TVARNEXRemoteSettings EncryptedLogin(std::int32_t Port, const std::string& User, const std::string& Password,
                                            const std::string& EncryptPassword = WirePassword) {
  TVARNEXRemoteSettings remote;
  remote.Port = Port;
  remote.UserName = User;
  remote.Password = Password;
  remote.EncryptPassword = EncryptPassword;
  remote.Encrypted = true;
  return remote;
}

}  // namespace varnex::testing
