#include "service/ScanFtpClient.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>

namespace service {
namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What one transfer saw of the server's replies.
struct Replies {
  bool logged_in = false;   // 230 seen
  bool completed = false;   // 226 or 250 seen after a transfer began
  bool transfer = false;    // 150 or 125 seen
  bool login_refused = false;  // 530 before the login succeeded
  bool closing = false;        // 421: the server closes the connection for now
  std::string refusal;         // the reply line of the first 530 or 421
  std::string body;         // listing data
  std::string_view upload;  // data still to send
  const std::atomic<bool>* cancelled = nullptr;
};

size_t OnHeader(char* p, size_t size, size_t n, void* user) {
  auto* r = static_cast<Replies*>(user);
  std::string_view line(p, size * n);
  if (line.size() >= 3) {
    std::string_view code = line.substr(0, 3);
    if (code == "230") r->logged_in = true;
    if (code == "150" || code == "125") r->transfer = true;
    if (r->transfer && (code == "226" || code == "250")) r->completed = true;
    const bool refused = code == "530" && !r->logged_in;
    if ((refused || code == "421") && r->refusal.empty()) {
      r->refusal = std::string(line.substr(0, std::min<size_t>(line.size(), 512)));
      while (!r->refusal.empty() && (r->refusal.back() == '\n' || r->refusal.back() == '\r')) r->refusal.pop_back();
    }
    r->login_refused |= refused;
    r->closing |= code == "421";
  }
  return size * n;
}

size_t OnWrite(char* p, size_t size, size_t n, void* user) {
  auto* r = static_cast<Replies*>(user);
  if (r->body.size() < (1u << 20)) r->body.append(p, size * n);
  return size * n;
}

size_t OnRead(char* p, size_t size, size_t n, void* user) {
  auto* r = static_cast<Replies*>(user);
  size_t k = std::min(size * n, r->upload.size());
  std::memcpy(p, r->upload.data(), k);
  r->upload.remove_prefix(k);
  return k;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Replies*>(user)->cancelled->load() ? 1 : 0;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;

class Session {
 public:
  Session(const FtpTarget& t, const std::atomic<bool>& cancelled) : t_(t) {
    GlobalInit();
    curl_.reset(curl_easy_init());
    replies_.cancelled = &cancelled;
  }

  // Sets up the handle for the file name (empty: the folder). False: *error says why.
  bool Prepare(const std::string& name, std::string* error) {
    if (!curl_) return Fail("Cannot create the FTP client", error);
    url_.reset(curl_url());
    // Host, port and path as parts: nothing in the ini can change what the URL means.
    std::string path = "/" + name;
    if (!url_ || curl_url_set(url_.get(), CURLUPART_SCHEME, "ftp", 0) != CURLUE_OK ||
        curl_url_set(url_.get(), CURLUPART_HOST, t_.host.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url_.get(), CURLUPART_PORT, std::to_string(t_.port).c_str(), 0) !=
            CURLUE_OK ||
        curl_url_set(url_.get(), CURLUPART_PATH, path.c_str(), CURLU_URLENCODE) != CURLUE_OK)
      return Fail("Bad server address " + t_.host + ":" + std::to_string(t_.port), error);
    CURL* c = curl_.get();
    curl_easy_setopt(c, CURLOPT_CURLU, url_.get());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(c, CURLOPT_USERNAME, t_.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, t_.password.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, t_.connect_timeout_s);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, t_.response_timeout_s);
    curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, t_.response_timeout_s * 1000);
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
    if (t_.passive) {
      curl_easy_setopt(c, CURLOPT_FTPPORT, nullptr);
      curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 1L);
    } else {
      curl_easy_setopt(c, CURLOPT_FTPPORT, "-");
      curl_easy_setopt(c, CURLOPT_FTP_USE_EPRT, 1L);
    }
    if (t_.tls) {
      curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
      curl_easy_setopt(c, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
      if (!t_.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, t_.ca_file.c_str());
    } else {
      curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_NONE));
    }
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &replies_);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &replies_);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &replies_);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf_);
    return true;
  }

  CURLcode Perform() {
    errbuf_[0] = '\0';
    if (replies_.cancelled->load()) return CURLE_ABORTED_BY_CALLBACK;
    return curl_easy_perform(curl_.get());
  }

  std::string Message(CURLcode rc) const {
    if (rc == CURLE_ABORTED_BY_CALLBACK) return "stopped";
    std::string m = errbuf_[0] ? errbuf_ : curl_easy_strerror(rc);
    while (!m.empty() && (m.back() == '\n' || m.back() == '\r')) m.pop_back();
    return m;
  }

  CURL* handle() { return curl_.get(); }
  Replies& replies() { return replies_; }
  const Replies& replies() const { return replies_; }

 private:
  static bool Fail(const std::string& msg, std::string* error) {
    *error = msg;
    return false;
  }
  const FtpTarget& t_;
  CurlPtr curl_;
  UrlPtr url_;
  Replies replies_;
  char errbuf_[CURL_ERROR_SIZE] = {};
};

// What a failed existence check means: a refused login and a closing server (421) apart.
ExistsResult Failure(const Session& s, CURLcode rc, std::string* error) {
  const Replies& r = s.replies();
  if (r.login_refused && rc != CURLE_ABORTED_BY_CALLBACK) {
    *error = r.refusal;
    return ExistsResult::kLoginRefused;
  }
  *error = s.Message(rc);
  return r.logged_in && !r.closing ? ExistsResult::kRefused : ExistsResult::kConnectFailed;
}

}  // namespace

TScanFtpClient::TScanFtpClient(FtpTarget target) : target_(std::move(target)) {}

ExistsResult TScanFtpClient::Exists(const std::string& name, std::string* error) {
  Session s(target_, cancelled_);
  if (!s.Prepare(name, error)) return ExistsResult::kConnectFailed;
  curl_easy_setopt(s.handle(), CURLOPT_NOBODY, 1L);
  curl_easy_setopt(s.handle(), CURLOPT_FILETIME, 0L);
  CURLcode rc = s.Perform();
  if (rc == CURLE_REMOTE_FILE_NOT_FOUND) return ExistsResult::kAbsent;
  if (rc != CURLE_OK) return Failure(s, rc, error);
  curl_off_t size = -1;
  curl_easy_getinfo(s.handle(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
  if (size >= 0) return ExistsResult::kPresent;

  // SIZE was rejected: the folder's name listing decides.
  Session list(target_, cancelled_);
  if (!list.Prepare("", error)) return ExistsResult::kConnectFailed;
  curl_easy_setopt(list.handle(), CURLOPT_DIRLISTONLY, 1L);
  rc = list.Perform();
  if (rc == CURLE_REMOTE_FILE_NOT_FOUND) return ExistsResult::kAbsent;
  if (rc != CURLE_OK) return Failure(list, rc, error);
  std::istringstream in(list.replies().body);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == name || line == "/" + name) return ExistsResult::kPresent;
  }
  return ExistsResult::kAbsent;
}

StoreResult TScanFtpClient::Store(const std::string& name, std::string_view data,
                                  std::string* error) {
  Session s(target_, cancelled_);
  if (!s.Prepare(name, error)) return StoreResult::kRefused;
  s.replies().upload = data;
  curl_easy_setopt(s.handle(), CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(s.handle(), CURLOPT_READFUNCTION, OnRead);
  curl_easy_setopt(s.handle(), CURLOPT_READDATA, &s.replies());
  curl_easy_setopt(s.handle(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(data.size()));
  CURLcode rc = s.Perform();
  if (rc != CURLE_OK) {
    if (s.replies().login_refused && rc != CURLE_ABORTED_BY_CALLBACK) {
      *error = s.replies().refusal;
      return StoreResult::kLoginRefused;
    }
    *error = s.Message(rc);
    long code = 0;
    curl_easy_getinfo(s.handle(), CURLINFO_RESPONSE_CODE, &code);
    bool permanent = s.replies().logged_in && code >= 500 && code < 600;
    return permanent && rc != CURLE_ABORTED_BY_CALLBACK ? StoreResult::kRefused
                                                        : StoreResult::kFailed;
  }
  if (!s.replies().completed || !s.replies().upload.empty()) {
    *error = "The server did not confirm the file";
    return StoreResult::kFailed;
  }
  return StoreResult::kStored;
}

}  // namespace service
