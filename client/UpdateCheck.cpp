/*
 * Fetches update information and setups over https, checks a file's Ed25519 signature and starts
 * it. The functions are separate steps that a caller strings together: the settings bound the
 * download, the fetched ini is parsed into plain values, and a setup's signature has to hold
 * before the setup is started. During a transfer, HttpsDownload and its two libcurl callbacks
 * share one TTransfer on the stack, whose flags say afterwards why libcurl stopped. Errors travel
 * as texts, with "" for success, so a caller must test for an empty string.
 */
#include "client/UpdateCheck.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>

#include "client/ClientRoutines.h"
#include "platform/ini.h"
#include "platform/registry.h"
#include "platform/scope_guard.h"

namespace client {

// Starts from the struct's defaults and replaces a value when the store holds a usable one.
TUpdateSettings ReadUpdateSettings() {
  using platform::HKEY_LOCAL_MACHINE;
  TUpdateSettings s;
  const std::string server = ReadRegString(HKEY_LOCAL_MACHINE, kUpdateSettingsKey, "Server");
  if (!server.empty()) s.Server = server;
  s.PublisherKey = ReadRegString(HKEY_LOCAL_MACHINE, kUpdateSettingsKey, "PublisherKey");
  s.CAFile = ReadRegString(HKEY_LOCAL_MACHINE, kUpdateSettingsKey, "CAFile");
  // ReadRegInteger gives 0 for a missing value or one of another type. Taking positive numbers
  // alone keeps the default then, and a stored 0 can neither set a cap of no bytes nor switch the
  // stall time-out off.
  if (const int bytes = ReadRegInteger(HKEY_LOCAL_MACHINE, kUpdateSettingsKey, "MaxDownloadSize"); bytes > 0)
    s.MaxDownloadSize = bytes;
  if (const int stall = ReadRegInteger(HKEY_LOCAL_MACHINE, kUpdateSettingsKey, "StallTimeout"); stall > 0)
    s.StallTimeout = stall;
  return s;
}

TUpdateInfo ReadUpdateInfo(const std::string& ini_path) {
  platform::IniFile ini;
  TUpdateInfo info;
  // A file that cannot be loaded gives the default info, whose Build is 0.
  if (!ini.Load(ini_path).ok()) return info;
  const std::string_view sec = kUpdateSection;
  const std::int64_t build = ini.ReadInteger(sec, "Build", 0);
  // The range is checked on the 64-bit value before it is narrowed to int: 5600 stays 5600, while
  // -1 and 1000000000 both become 0.
  info.Build = build > 0 && build < 1000000000 ? static_cast<int>(build) : 0;
  info.Version = ini.ReadString(sec, "Version", "");
  info.UpdateMsg = ini.ReadString(sec, "UpdateMsg", "");
  info.Url = ini.ReadString(sec, "Url", "");
  info.FileName = ini.ReadString(sec, "FileName", kDefaultSetupFileName);
  info.NewsUrl = ini.ReadString(sec, "NewsUrl", "");
  return info;
}

// The characters are compared as ASCII ranges, so the locale has no say and UTF-8 bytes are
// refused. Without "/" or "\" a name cannot lead out of its folder: "TrivokSetup.exe" passes,
// "a/b" does not.
bool IsPlainBaseName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool IsHttpsUrl(std::string_view url) {
  if (url.size() <= 8) return false;
  std::string head(url.substr(0, 8));
  for (char& c : head) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return head == "https://";
}

namespace {

// State of one transfer. The flags are needed because libcurl reports a refused block and a failed
// write with the same error code.
struct TTransfer {
  int fd = -1;
  std::int64_t bytes = 0, cap = 0;
  bool over_cap = false, write_failed = false;
  TDownloadControl* control = nullptr;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

size_t WriteBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<TTransfer*>(user);
  const size_t len = size * n;
  // Tested before writing, so the file does not grow past the cap: with 90 bytes written and a cap
  // of 100, a block of 10 is taken and one of 11 refused. Returning fewer bytes than given makes
  // libcurl stop the transfer.
  if (t->bytes + static_cast<std::int64_t>(len) > t->cap) {
    t->over_cap = true;
    return 0;
  }
  // write may take less than it was given, so the rest is offered again until the block is
  // through.
  for (size_t done = 0; done < len;) {
    const ssize_t w = ::write(t->fd, data + done, len - done);
    if (w <= 0) {
      t->write_failed = true;
      return 0;
    }
    done += static_cast<size_t>(w);
  }
  t->bytes += static_cast<std::int64_t>(len);
  return len;
}

// Runs inside curl_easy_perform. A result other than 0 aborts the transfer, and Cancelled lets
// HttpsDownload tell this from a network error.
int TransferInfo(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
  auto* t = static_cast<TTransfer*>(user);
  TDownloadControl& c = *t->control;
  if (c.Cancel && c.Cancel->load()) {
    c.Cancelled = true;
    return 1;
  }
  if (c.Progress) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t->start).count();
    // The speed is the mean since the transfer began: 1000 bytes after 2 seconds give 500. It is 0
    // while no time has passed.
    c.Progress(now, seconds > 0 ? static_cast<double>(now) / seconds : 0);
  }
  return 0;
}

void GlobalInit() {
  // curl_global_init must run before the first handle is made, and once is enough for the process,
  // whichever thread downloads first.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string HttpsDownload(const std::string& url, const std::string& path, const TUpdateSettings& settings,
                          TDownloadControl& control) {
  control.Cancelled = false;
  if (!IsHttpsUrl(url)) return "Only https addresses are allowed: " + url;
  GlobalInit();
  ::unlink(path.c_str());
  TTransfer t;
  t.cap = settings.MaxDownloadSize;
  t.control = &control;
  // The old file was removed above, and O_EXCL insists on creating a new one, so nothing is
  // written through a file or link that turned up in between.
  t.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (t.fd < 0) return "Cannot create " + path;
  bool keep = false;
  // Runs on each return from here on, and removes the file unless keep was set. It is declared
  // before the curl handle, so the handle is cleaned up first and the descriptor is still open
  // then.
  auto finish = platform::ScopeGuard([&] {
    ::close(t.fd);
    if (!keep) ::unlink(path.c_str());
  });
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return "libcurl could not start";
  CURL* h = curl.get();
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUpdateUserAgent);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects are followed, so the address check above does not cover their targets. This option
  // holds them to https as well.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.CAFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, settings.CAFile.c_str());
  // Without this an HTTP error page (status 400 and up) would be stored as if it were the file.
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Refuses early when the server announces a size above the cap. WriteBody counts the bytes for
  // the case that no size is known beforehand.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.MaxDownloadSize));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.StallTimeout));
  // Stopped after StallTimeout seconds without a byte.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.StallTimeout));
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 256L * 1024);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &TransferInfo);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  // libcurl calls TransferInfo only when progress is switched on, and the cancel flag is read
  // there.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  const CURLcode rc = curl_easy_perform(h);
  // The order matters: a cancel, the cap and a failed write make rc an error too, so the specific
  // reasons are asked for before libcurl's own text.
  if (control.Cancelled) return "Process stopped";
  if (t.over_cap || rc == CURLE_FILESIZE_EXCEEDED)
    return "The download is larger than " + std::to_string(settings.MaxDownloadSize) + " bytes";
  if (t.write_failed) return "Cannot write " + path;
  if (rc != CURLE_OK) return error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
  keep = true;
  return "";
}

std::string VerifyFileSignature(const std::string& path, const std::string& sig_path, const std::string& key_path) {
  if (key_path.empty()) return "no publisher key is set (PublisherKey)";
  std::unique_ptr<FILE, decltype(&std::fclose)> kf(std::fopen(key_path.c_str(), "rbe"), &std::fclose);
  if (!kf) return "the publisher key " + key_path + " cannot be read";
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_PUBKEY(kf.get(), nullptr, nullptr, nullptr),
                                                         &EVP_PKEY_free);
  if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) return "the publisher key is no Ed25519 public key";
  unsigned char sig[64];
  std::size_t sig_len = 0;
  {
    std::unique_ptr<FILE, decltype(&std::fclose)> sf(std::fopen(sig_path.c_str(), "rbe"), &std::fclose);
    if (!sf) return "the signature is missing";
    sig_len = std::fread(sig, 1, sizeof sig, sf.get());
    // The signature is 64 raw bytes. The extra fgetc finds a longer file, which fread alone would
    // accept by its first 64 bytes.
    if (sig_len != sizeof sig || std::fgetc(sf.get()) != EOF) return "the signature is no Ed25519 signature";
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return "the file cannot be read";
  auto close_fd = platform::ScopeGuard([&] { ::close(fd); });
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return "the file cannot be read";
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  const unsigned char* data = reinterpret_cast<const unsigned char*>("");
  void* map = nullptr;
  // mmap refuses a length of 0, so an empty file is not mapped: data keeps pointing at an empty
  // string and the guard below finds no map to release.
  if (size > 0) {
    map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) return "the file cannot be read";
    data = static_cast<const unsigned char*>(map);
  }
  auto unmap = platform::ScopeGuard([&] {
    if (map) ::munmap(map, size);
  });
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // No digest is named because Ed25519 does its own hashing. OpenSSL offers it as a one-shot
  // check, which is why the whole file is mapped instead of being read in blocks.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return "the signature cannot be checked";
  if (EVP_DigestVerify(ctx.get(), sig, sig_len, data, size) != 1) return "the signature does not match";
  return "";
}

bool StartVerifiedProgram(const std::string& path) {
  // HttpsDownload creates files as 0600, so the execute bit must be set before the start. The
  // signature is not looked at here; VerifyFileSignature must have returned "" first.
  if (::chmod(path.c_str(), 0700) != 0) return false;
  return SpawnDetached({path});
}

std::int32_t UpdateDayNumber(std::time_t t) {
  std::tm tm {};
  localtime_r(&t, &tm);
  // Days from 1970-01-01 of the local date (proleptic Gregorian), then from 0001-01-01.
  const int y = tm.tm_year + 1900 - (tm.tm_mon < 2 ? 1 : 0);
  const int m = tm.tm_mon + 1 + (tm.tm_mon < 2 ? 12 : 0);
  const long days_civil = 365L * y + y / 4 - y / 100 + y / 400 + (153L * (m - 3) + 2) / 5 + tm.tm_mday - 1;
  // days_civil counts from 0000-03-01; 1970-01-01 is day 719468 of it.
  const long since_1970 = days_civil - 719468;
  // For 1970-01-01, y is 1969 and m is 13, days_civil is 719468 and since_1970 is 0, so the result
  // is 719163.
  return static_cast<std::int32_t>(since_1970 + 719162 + 1);
}

}  // namespace client
