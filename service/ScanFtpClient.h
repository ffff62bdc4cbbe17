// The scan service's FTP client (libcurl): asks whether the receiving server holds a file
// and stores one from memory. Each call is its own connection (connect, login, command,
// QUIT), so no control connection waits idle while the PC is scanned.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace service {

struct FtpTarget {
  std::string host = "localhost";
  int port = 21;
  std::string user;
  std::string password;
  bool passive = false;
  // TLS required: AUTH TLS, protected data connections, the server's certificate verified
  // (against ca_file when set, else the system's CAs). Never falls back to clear text.
  bool tls = false;
  std::string ca_file;
  long connect_timeout_s = 10;  // TCP connection, greeting and login
  long response_timeout_s = 120;
};

enum class ExistsResult {
  kAbsent,         // 550 to SIZE, or not in the listing
  kPresent,        // a size, or in the listing
  kConnectFailed,  // no session: connection or TLS failed, or the server closed it (421)
  kLoginRefused,   // the server refused the login (530): retrying only locks the address out
  kRefused,        // logged in, but the server answered with another failure
};

enum class StoreResult {
  kStored,   // the server confirmed the whole file
  kRefused,       // the server refused the file for good (a 5xx reply after login)
  kLoginRefused,  // the server refused the login (530)
  kFailed,        // connection, a transient reply (4xx, 421 included) or no confirmation: worth a retry
};

class TScanFtpClient {
 public:
  explicit TScanFtpClient(FtpTarget target);

  // TYPE I, SIZE name; a server that rejects SIZE is asked with a listing of the folder.
  // *error: the failure message for kConnectFailed and kRefused; the server's reply line
  // for kLoginRefused.
  ExistsResult Exists(const std::string& name, std::string* error);
  // STOR name with data. kStored only when the server confirmed the whole file (226/250).
  // *error: the failure message; the server's reply line for kLoginRefused.
  StoreResult Store(const std::string& name, std::string_view data, std::string* error);

  // Makes a running and every later call fail at once ("stopped"). Any thread.
  void Cancel() { cancelled_ = true; }

  const FtpTarget& target() const { return target_; }

 private:
  FtpTarget target_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace service
