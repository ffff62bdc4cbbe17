// The update check's rules without widgets: the information file of the maker's web server
// (section "Trivok 5.5" of an ini), HTTPS downloads through libcurl (peer and host verified,
// https only, a size cap, a stall time-out, a cancel flag), plain base names for local files,
// the Ed25519 signature of a download checked with OpenSSL against the publisher's key, the
// start of a verified setup and the day number of the automatic check (its rule is
// TDM::AutoCheckUpdate).
//
// Deployment settings live in HKEY_LOCAL_MACHINE\Software\Malvorn\Trivok\Update of the
// machine-wide store (only root writes it): Server (host[:port] of the web server),
// PublisherKey (path of the publisher's public key, PEM), CAFile (a CA bundle used in place
// of the system's, for tests), MaxDownloadSize (bytes), StallTimeout (seconds).
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace client {

inline constexpr const char* kUpdateUserAgent = "Malvorn Trivok 5.5.0.0 Update Agent";
inline constexpr const char* kUpdateInfoPath = "/info/trivok.info";
inline constexpr const char* kUpdateIniName = "MalvornToolsUpdate.ini";
inline constexpr const char* kUpdateSection = "Trivok 5.5";
inline constexpr const char* kDefaultSetupFileName = "TrivokSetup.exe";
inline constexpr int kThisBuild = 5500;
inline constexpr const char* kUpdateSettingsKey = "Software\\Malvorn\\Trivok\\Update";
inline constexpr const char* kDefaultUpdateServer = "www.malvorn.de";
inline constexpr std::int64_t kDefaultMaxDownload = 512ll * 1024 * 1024;
inline constexpr int kDefaultStallSeconds = 60;
inline constexpr const char* kSignatureSuffix = ".sig";

struct TUpdateSettings {
  std::string Server = kDefaultUpdateServer;
  std::string PublisherKey;
  std::string CAFile;
  std::int64_t MaxDownloadSize = kDefaultMaxDownload;
  int StallTimeout = kDefaultStallSeconds;
};
// The deployment's settings; defaults for missing values.
TUpdateSettings ReadUpdateSettings();

// Section "Trivok 5.5" of the information file.
struct TUpdateInfo {
  int Build = 0;
  std::string Version, UpdateMsg, Url, FileName = kDefaultSetupFileName, NewsUrl;
};
TUpdateInfo ReadUpdateInfo(const std::string& ini_path);

// A name made of [A-Za-z0-9._-] only, not "." or "..".
bool IsPlainBaseName(std::string_view name);
bool IsHttpsUrl(std::string_view url);

// One HTTPS download into a file. On any failure the file is removed and the error text
// (libcurl's, or ours for a cap or a refused address) is returned; "" on success.
struct TDownloadControl {
  const std::atomic<bool>* Cancel = nullptr;  // set: the download stops, with Cancelled
  // Bytes so far and the mean speed in bytes per second; called from the downloading thread.
  std::function<void(std::int64_t bytes, double speed)> Progress;
  bool Cancelled = false;
};
std::string HttpsDownload(const std::string& url, const std::string& path, const TUpdateSettings& settings,
                          TDownloadControl& control);

// The Ed25519 signature in sig_path over the file, checked against the PEM public key at
// key_path; "" when it holds, else why not.
std::string VerifyFileSignature(const std::string& path, const std::string& sig_path, const std::string& key_path);

// Makes the file 0700 and starts it without arguments (posix_spawn), not waited for; false
// when it did not start.
bool StartVerifiedProgram(const std::string& path);

// Days since 1 January 0001 plus one of the local date of t.
std::int32_t UpdateDayNumber(std::time_t t);

}  // namespace client
