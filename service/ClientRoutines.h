// The scan service's own routines: the computer name, the client identifier in the
// registry and RemoteTrivok.ini.
#pragma once

#include <string>

namespace service {

// The default upload account; the receiving server has the same default.
inline constexpr const char* kDefaultUploadUser = "TrivokUser";
inline constexpr const char* kDefaultUploadPassword = "Trivok4Scans";

// The computer name: the static name of /etc/hostname when it is set, else the machine name
// (first label, upper case, at most 15 characters). Empty when neither is fit for a file name.
std::string ReadComputerName();

// HKEY_LOCAL_MACHINE\Software\Malvorn\ENB\Client, value ENBClientUID.
inline constexpr const char* kClientKey = "Software\\Malvorn\\ENB\\Client";
inline constexpr const char* kClientUIDValue = "ENBClientUID";
bool ClientUIDExists();
// Writes a new GetGUIDString() as ENBClientUID, creating the key; false when it cannot.
bool CreateClientUID();
// The value, empty when it is missing.
std::string ReadClientUID();
// A new random (version 4) GUID as braced upper-case text, 38 characters.
std::string GetGUIDString();

struct ServiceIni {
  std::string server = "localhost";
  std::string user = kDefaultUploadUser;
  std::string password = kDefaultUploadPassword;
  int port = 21;
  bool passive = false;
  bool tls = false;
  std::string ca_file;      // CAFile: the CA certificates that verify the server with TLS
  int retry_period_ms = 60000;  // RetryPeriodMs: pause between connection attempts
  int connect_timeout_s = 10;   // ConnectTimeout: connection and greeting, per attempt
};

// <app_dir>/RemoteTrivok.ini, section Pellith. False when the file does not exist.
bool ReadServiceIni(const std::string& app_dir, ServiceIni* ini);

}  // namespace service
