// config.xml of the report web server: where it listens, which folder holds the report
// templates, the accounts and the optional TLS certificate. The file beside the program:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <ulvaro>
//     <server address="127.0.0.1" port="8087"/>          required; an IPv4 or IPv6 literal
//     <reports folder="Reports"/>                         required; relative: the program folder's
//     <tls certificate="server.crt" key="server.key"/>    optional; PEM files, relative as above
//     <account name="admin" iterations="100000"           any number; PBKDF2-HMAC-SHA256
//              salt="hex" hash="hex"/>                    (hex with or without ":" between bytes)
//   </ulvaro>
//
// The reader refuses anything else (unknown elements or attributes, duplicates, bad values).
// Binding an address other than loopback needs at least one account and TLS.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace reportserver {

inline constexpr const char* kConfigFileName = "config.xml";

struct TWebAccount {
  std::string name;
  std::vector<std::uint8_t> salt;
  std::vector<std::uint8_t> hash;  // PBKDF2-HMAC-SHA256 of the password, hash.size() bytes
  int iterations = 0;
};

struct TWebConfig {
  std::string address = "127.0.0.1";
  int port = 0;
  std::string report_folder;  // absolute
  std::string tls_certificate, tls_key;  // absolute; both empty without TLS
  std::vector<TWebAccount> accounts;

  bool Tls() const { return !tls_certificate.empty(); }
};

// Reads the file's text; relative paths are taken from app_dir. InvalidArgument with the
// reason (and the line) for anything the reader does not take.
platform::Status ParseWebConfig(const QByteArray& text, const std::string& app_dir, TWebConfig* out);
// Reads the file itself: a missing or unreadable file is an error like a bad one.
platform::Status LoadWebConfig(const std::string& path, const std::string& app_dir, TWebConfig* out);

// 127.0.0.0/8 or ::1.
bool IsLoopbackAddress(const std::string& address);

// Whether password is the account's (a constant-time comparison of the derived key).
bool CheckPassword(const TWebAccount& account, const std::string& password);
// The account of that name with that password; null when there is none.
const TWebAccount* FindAccount(const TWebConfig& config, const std::string& name, const std::string& password);

}  // namespace reportserver
