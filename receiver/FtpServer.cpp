#include "receiver/FtpServer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>

#include "platform/paths.h"

namespace receiver {
namespace {

constexpr size_t kMaxLine = 4096;
constexpr size_t kMaxNameLength = 200;  // leaves room for the temporary name's parts
constexpr int kCloseGraceMs = 50;       // how long a finished upload waits for an abort

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The address as text; IPv4-mapped IPv6 addresses as plain IPv4.
std::string AddressText(const sockaddr_storage& ss) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(ss).sin_addr, buf, sizeof(buf));
  } else if (ss.ss_family == AF_INET6) {
    const auto& a6 = reinterpret_cast<const sockaddr_in6&>(ss);
    if (IN6_IS_ADDR_V4MAPPED(&a6.sin6_addr))
      inet_ntop(AF_INET, &a6.sin6_addr.s6_addr[12], buf, sizeof(buf));
    else
      inet_ntop(AF_INET6, &a6.sin6_addr, buf, sizeof(buf));
  }
  return buf;
}

int PortOf(const sockaddr_storage& ss) {
  if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(ss).sin_port);
  return ntohs(reinterpret_cast<const sockaddr_in6&>(ss).sin6_port);
}

void SetPort(sockaddr_storage* ss, int port) {
  if (ss->ss_family == AF_INET)
    reinterpret_cast<sockaddr_in*>(ss)->sin_port = htons(static_cast<uint16_t>(port));
  else
    reinterpret_cast<sockaddr_in6*>(ss)->sin6_port = htons(static_cast<uint16_t>(port));
}

socklen_t LengthOf(const sockaddr_storage& ss) {
  return ss.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
}

bool ParseAddress(const std::string& text, int port, sockaddr_storage* out) {
  std::memset(out, 0, sizeof(*out));
  auto* a4 = reinterpret_cast<sockaddr_in*>(out);
  auto* a6 = reinterpret_cast<sockaddr_in6*>(out);
  if (inet_pton(AF_INET, text.c_str(), &a4->sin_addr) == 1) {
    a4->sin_family = AF_INET;
  } else if (inet_pton(AF_INET6, text.c_str(), &a6->sin6_addr) == 1) {
    a6->sin6_family = AF_INET6;
  } else {
    return false;
  }
  SetPort(out, port);
  return true;
}

bool ParseUnsigned(std::string_view s, uint64_t* v) {
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *v);
  return ec == std::errc() && end == s.data() + s.size();
}

bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void SetSendTimeout(int fd, int ms) {
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

std::string RandomHex() {
  unsigned char b[8] = {};
  if (getrandom(b, sizeof(b), 0) != static_cast<ssize_t>(sizeof(b))) {
    uint64_t t = static_cast<uint64_t>(std::time(nullptr)) ^ static_cast<uint64_t>(getpid());
    std::memcpy(b, &t, sizeof(b));
  }
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// A name a client may use: one bare, visible file name.
bool IsClientName(std::string_view name) {
  return platform::IsSafePathComponent(name) && name.front() != '.' &&
         name.size() <= kMaxNameLength;
}

// Compared in full, so the reply time tells nothing about a partial match.
bool SameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned diff = 0;
  for (size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  return diff == 0;
}

// Removes the command lines "ABOR" from buffered control input; true when there was one.
bool TakeAbort(std::string* input) {
  bool found = false;
  std::string rest;
  size_t pos = 0;
  while (pos < input->size()) {
    size_t nl = input->find('\n', pos);
    if (nl == std::string::npos) {
      rest += input->substr(pos);
      break;
    }
    std::string line = input->substr(pos, nl + 1 - pos);
    std::string verb;
    for (size_t i = 0; i < line.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(line[i]);
      if (c == 0xff) {
        ++i;
      } else if (c > ' ') {
        verb += static_cast<char>(c);
      } else if (!verb.empty()) {
        break;
      }
    }
    if (Upper(verb) == "ABOR")
      found = true;
    else
      rest += line;
    pos = nl + 1;
  }
  *input = rest;
  return found;
}

bool IsRootPath(std::string_view p) { return p.empty() || p == "/" || p == "." || p == "/."; }

}  // namespace

// One control connection, served on one worker thread from greeting to close.
class FtpServer::Session {
 public:
  Session(FtpServer* server, int fd) : srv_(server), cfg_(server->config_), ctrl_(fd) {
    socklen_t len = sizeof(peer_);
    getpeername(fd, reinterpret_cast<sockaddr*>(&peer_), &len);
    len = sizeof(local_);
    getsockname(fd, reinterpret_cast<sockaddr*>(&local_), &len);
    peer_ip_ = AddressText(peer_);
  }
  ~Session() {
    CloseData();
    close(ctrl_);
  }
  const std::string& peer_ip() const { return peer_ip_; }
  void Run();

 private:
  enum class Wait { kReady, kTimeout, kStop, kError };
  Wait WaitFor(int fd, short events, int timeout_ms);
  bool ReadLine(std::string* line);  // false: closed, timed out or stopping
  void Reply(int code, std::string_view text);
  void Handle(const std::string& verb, const std::string& arg);
  bool LoggedIn();
  bool CheckName(const std::string& name);
  bool StatVisible(const std::string& name, struct stat* st);
  // Data connections.
  void CloseData();
  void Passive(bool extended, const std::string& arg);
  void Active(bool extended, const std::string& arg);
  bool DataReady();  // a PASV/EPSV or PORT/EPRT came first; else 425 is sent
  int OpenData();  // the connected data socket or -1 (425 already sent)
  void Store(const std::string& name);
  void List(bool names_only, const std::string& arg);
  bool ControlAbortPending(int wait_ms);

  FtpServer* srv_;
  const FtpServerConfig& cfg_;
  int ctrl_;
  sockaddr_storage peer_{};
  sockaddr_storage local_{};
  std::string peer_ip_;
  std::string inbuf_;
  bool quit_ = false;
  bool abort_seen_ = false;
  std::string user_;
  bool user_given_ = false;
  bool logged_in_ = false;
  uint64_t rest_ = 0;
  int pasv_fd_ = -1;
  bool active_set_ = false;
  sockaddr_storage active_addr_{};
};

FtpServer::Session::Wait FtpServer::Session::WaitFor(int fd, short events, int timeout_ms) {
  pollfd p[2] = {{fd, events, 0}, {srv_->stop_fd_, POLLIN, 0}};
  for (;;) {
    int n = poll(p, 2, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Wait::kError;
    if (n == 0) return Wait::kTimeout;
    if (p[1].revents) return Wait::kStop;
    return Wait::kReady;
  }
}

bool FtpServer::Session::ReadLine(std::string* line) {
  for (;;) {
    size_t nl = inbuf_.find('\n');
    if (nl != std::string::npos) {
      *line = inbuf_.substr(0, nl);
      inbuf_.erase(0, nl + 1);
      if (!line->empty() && line->back() == '\r') line->pop_back();
      // Telnet IAC sequences (sent with ABOR by some clients) carry no command text.
      std::string clean;
      for (size_t i = 0; i < line->size(); ++i) {
        unsigned char c = static_cast<unsigned char>((*line)[i]);
        if (c == 0xff) {
          ++i;
          continue;
        }
        clean += static_cast<char>(c);
      }
      *line = clean;
      return true;
    }
    if (inbuf_.size() > kMaxLine) {
      Reply(500, "Command line too long.");
      return false;
    }
    Wait w = WaitFor(ctrl_, POLLIN, cfg_.idle_timeout_ms);
    if (w == Wait::kTimeout) Reply(421, "Timeout, closing control connection.");
    if (w == Wait::kStop) Reply(421, "Server is shutting down.");
    if (w != Wait::kReady) return false;
    char buf[1024];
    ssize_t n = recv(ctrl_, buf, sizeof(buf), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    inbuf_.append(buf, static_cast<size_t>(n));
  }
}

void FtpServer::Session::Reply(int code, std::string_view text) {
  std::string line = std::to_string(code) + " ";
  line += text;
  line += "\r\n";
  if (!SendAll(ctrl_, line)) quit_ = true;
}

void FtpServer::Session::Run() {
  Reply(220, cfg_.server_name + " ready.");
  std::string line;
  while (!quit_ && ReadLine(&line)) {
    size_t sp = line.find(' ');
    std::string verb = Upper(line.substr(0, sp));
    std::string arg = sp == std::string::npos ? "" : line.substr(sp + 1);
    Handle(verb, arg);
  }
}

bool FtpServer::Session::LoggedIn() {
  if (!logged_in_) Reply(530, "Please login with USER and PASS.");
  return logged_in_;
}

bool FtpServer::Session::CheckName(const std::string& name) {
  if (srv_->root_fd_ < 0) {
    Reply(550, "No folder to serve.");
    return false;
  }
  if (!IsClientName(name)) {
    Reply(553, "File name not allowed.");
    return false;
  }
  return true;
}

bool FtpServer::Session::StatVisible(const std::string& name, struct stat* st) {
  return fstatat(srv_->root_fd_, name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(st->st_mode);
}

void FtpServer::Session::Handle(const std::string& verb, const std::string& arg) {
  // A restart position holds for the next transfer command only.
  if (verb != "REST" && verb != "STOR" && verb != "RETR" && verb != "TYPE" && verb != "PASV" &&
      verb != "EPSV" && verb != "PORT" && verb != "EPRT")
    rest_ = 0;
  if (verb == "USER") {
    if (logged_in_) return Reply(503, "Already logged in.");
    user_ = arg;
    user_given_ = true;
    return Reply(331, "Password required for " + arg + ".");
  }
  if (verb == "PASS") {
    if (logged_in_) return Reply(503, "Already logged in.");
    if (!user_given_) return Reply(503, "Login with USER first.");
    user_given_ = false;
    if (SameSecret(user_, cfg_.user) && SameSecret(arg, cfg_.password)) {
      logged_in_ = true;
      return Reply(230, "User logged in.");
    }
    return Reply(530, "Login incorrect.");
  }
  if (verb == "QUIT") {
    Reply(221, "Goodbye.");
    quit_ = true;
    return;
  }
  if (verb == "NOOP") return Reply(200, "NOOP command successful.");
  if (verb == "SYST") return Reply(215, "Windows_NT");
  if (verb == "FEAT") {
    std::string text = "211-Features:\r\n SIZE\r\n REST STREAM\r\n MDTM\r\n211 End\r\n";
    if (!SendAll(ctrl_, text)) quit_ = true;
    return;
  }
  if (verb == "OPTS") {
    if (Upper(arg) == "UTF8 ON") return Reply(200, "UTF8 mode on.");
    return Reply(501, "Option not supported.");
  }
  if (verb == "AUTH") return Reply(502, "TLS is not available.");
  if (verb == "PBSZ" || verb == "PROT" || verb == "CCC")
    return Reply(502, "TLS is not available.");
  if (!LoggedIn()) return;

  if (verb == "PWD" || verb == "XPWD") return Reply(257, "\"/\" is the current directory.");
  if (verb == "CWD" || verb == "XCWD") {
    if (IsRootPath(arg)) return Reply(250, "CWD command successful.");
    return Reply(550, "Permission denied.");
  }
  if (verb == "CDUP" || verb == "XCUP") return Reply(250, "CWD command successful.");
  if (verb == "TYPE") {
    std::string t = Upper(arg);
    if (t == "I" || t == "L 8") return Reply(200, "Type set to I.");
    if (t == "A" || t == "A N") return Reply(200, "Type set to A.");
    return Reply(504, "Type not supported.");
  }
  if (verb == "MODE") return Upper(arg) == "S" ? Reply(200, "Mode set to S.")
                                                : Reply(504, "Mode not supported.");
  if (verb == "STRU") return Upper(arg) == "F" ? Reply(200, "Structure set to F.")
                                                : Reply(504, "Structure not supported.");
  if (verb == "ALLO") return Reply(202, "No storage allocation necessary.");
  if (verb == "REST") {
    uint64_t v = 0;
    if (!ParseUnsigned(arg, &v)) return Reply(501, "Bad restart position.");
    rest_ = v;
    return Reply(350, "Restarting at " + arg + ". Send STORE or RETRIEVE.");
  }
  if (verb == "SIZE" || verb == "MDTM") {
    struct stat st;
    if (srv_->root_fd_ < 0 || !IsClientName(arg) || !StatVisible(arg, &st))
      return Reply(550, "File not found.");
    if (verb == "SIZE") return Reply(213, std::to_string(st.st_size));
    std::tm tm{};
    gmtime_r(&st.st_mtime, &tm);
    char buf[32];
    std::strftime(buf, sizeof(buf), "%Y%m%d%H%M%S", &tm);
    return Reply(213, buf);
  }
  if (verb == "PASV") return Passive(false, arg);
  if (verb == "EPSV") return Passive(true, arg);
  if (verb == "PORT") return Active(false, arg);
  if (verb == "EPRT") return Active(true, arg);
  if (verb == "STOR") {
    if (!CheckName(arg)) return;
    if (rest_ != 0) {
      rest_ = 0;
      return Reply(554, "Restart is not supported for uploads.");
    }
    return Store(arg);
  }
  if (verb == "LIST") return List(false, arg);
  if (verb == "NLST") return List(true, arg);
  if (verb == "ABOR") return Reply(226, "No transfer to abort.");
  if (verb == "RETR" || verb == "DELE" || verb == "RNFR" || verb == "RNTO" || verb == "MKD" ||
      verb == "XMKD" || verb == "RMD" || verb == "XRMD" || verb == "APPE" || verb == "STOU" ||
      verb == "SITE" || verb == "SMNT")
    return Reply(550, "Permission denied.");
  if (verb == "ACCT" || verb == "REIN" || verb == "HELP" || verb == "STAT" || verb == "MLSD" ||
      verb == "MLST")
    return Reply(502, "Command not implemented.");
  Reply(500, "Command not understood.");
}

void FtpServer::Session::CloseData() {
  if (pasv_fd_ >= 0) close(pasv_fd_);
  pasv_fd_ = -1;
  active_set_ = false;
}

void FtpServer::Session::Passive(bool extended, const std::string& arg) {
  CloseData();
  std::string a = Upper(arg);
  if (extended && a == "ALL") return Reply(200, "EPSV ALL command successful.");
  if (extended && !a.empty()) {
    int want = local_.ss_family == AF_INET ? 1 : 2;
    if (a != std::to_string(want)) return Reply(522, want == 1 ? "Use (1)." : "Use (2).");
  }
  bool v4 = local_.ss_family == AF_INET ||
            (local_.ss_family == AF_INET6 &&
             IN6_IS_ADDR_V4MAPPED(&reinterpret_cast<sockaddr_in6&>(local_).sin6_addr));
  if (!extended && !v4) return Reply(425, "Use EPSV on IPv6.");
  sockaddr_storage addr = local_;
  SetPort(&addr, 0);
  int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), LengthOf(addr)) != 0 ||
      listen(fd, 1) != 0) {
    if (fd >= 0) close(fd);
    return Reply(425, "Can't open passive connection.");
  }
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  pasv_fd_ = fd;
  int port = PortOf(addr);
  if (extended)
    return Reply(229, "Entering Extended Passive Mode (|||" + std::to_string(port) + "|)");
  std::string ip = AddressText(local_);
  std::replace(ip.begin(), ip.end(), '.', ',');
  Reply(227, "Entering Passive Mode (" + ip + "," + std::to_string(port >> 8) + "," +
                 std::to_string(port & 255) + ").");
}

void FtpServer::Session::Active(bool extended, const std::string& arg) {
  CloseData();
  std::string host;
  uint64_t port = 0;
  if (extended) {
    // EPRT |proto|address|port|
    if (arg.size() < 7) return Reply(501, "Bad EPRT command.");
    char d = arg[0];
    std::vector<std::string> parts;
    size_t pos = 1;
    for (size_t next; (next = arg.find(d, pos)) != std::string::npos; pos = next + 1)
      parts.push_back(arg.substr(pos, next - pos));
    if (parts.size() != 3 || (parts[0] != "1" && parts[0] != "2") ||
        !ParseUnsigned(parts[2], &port))
      return Reply(501, "Bad EPRT command.");
    host = parts[1];
  } else {
    std::vector<uint64_t> n;
    size_t pos = 0;
    while (pos <= arg.size()) {
      size_t comma = arg.find(',', pos);
      if (comma == std::string::npos) comma = arg.size();
      uint64_t v = 0;
      if (!ParseUnsigned(std::string_view(arg).substr(pos, comma - pos), &v) || v > 255)
        return Reply(501, "Bad PORT command.");
      n.push_back(v);
      pos = comma + 1;
    }
    if (n.size() != 6) return Reply(501, "Bad PORT command.");
    host = std::to_string(n[0]) + "." + std::to_string(n[1]) + "." + std::to_string(n[2]) +
           "." + std::to_string(n[3]);
    port = n[4] * 256 + n[5];
  }
  sockaddr_storage addr;
  if (port < 1024 || port > 65535 || !ParseAddress(host, static_cast<int>(port), &addr))
    return Reply(501, "Bad address or port.");
  // Only back to the client itself: no third-party transfers.
  if (AddressText(addr) != peer_ip_) return Reply(501, "Data connection to another host refused.");
  active_addr_ = addr;
  active_set_ = true;
  Reply(200, extended ? "EPRT command successful." : "PORT command successful.");
}

bool FtpServer::Session::DataReady() {
  if (pasv_fd_ >= 0 || active_set_) return true;
  Reply(425, "Use PORT or PASV first.");
  return false;
}

int FtpServer::Session::OpenData() {
  int fd = -1;
  if (pasv_fd_ >= 0) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(cfg_.data_timeout_ms);
    while (fd < 0) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count());
      if (left <= 0 || WaitFor(pasv_fd_, POLLIN, left) != Wait::kReady) break;
      sockaddr_storage from{};
      socklen_t len = sizeof(from);
      int c = accept4(pasv_fd_, reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC);
      if (c < 0) continue;
      if (AddressText(from) == peer_ip_) {
        fd = c;
        SetSendTimeout(fd, cfg_.data_timeout_ms);
      } else {
        close(c);  // only the client itself may connect
      }
    }
  } else if (active_set_) {
    fd = socket(active_addr_.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0) {
      int rc = connect(fd, reinterpret_cast<sockaddr*>(&active_addr_), LengthOf(active_addr_));
      int err = 0;
      socklen_t len = sizeof(err);
      if (rc != 0 && errno != EINPROGRESS) {
        err = errno;
      } else if (rc != 0) {
        if (WaitFor(fd, POLLOUT, cfg_.data_timeout_ms) != Wait::kReady)
          err = ETIMEDOUT;
        else
          getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      }
      if (err != 0) {
        close(fd);
        fd = -1;
      } else {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        SetSendTimeout(fd, cfg_.data_timeout_ms);
      }
    }
  } else {
    Reply(425, "Use PORT or PASV first.");
    return -1;
  }
  CloseData();
  if (fd < 0) Reply(425, "Can't open data connection.");
  return fd;
}

// True when the client gave up: the control connection closed or ABOR arrived.
bool FtpServer::Session::ControlAbortPending(int wait_ms) {
  if (WaitFor(ctrl_, POLLIN, wait_ms) == Wait::kTimeout) return false;
  char buf[512];
  ssize_t n = recv(ctrl_, buf, sizeof(buf), MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    quit_ = true;
    return true;
  }
  if (n > 0) inbuf_.append(buf, static_cast<size_t>(n));
  if (TakeAbort(&inbuf_)) abort_seen_ = true;
  return abort_seen_;
}

void FtpServer::Session::Store(const std::string& name) {
  struct stat st;
  if (fstatat(srv_->root_fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    CloseData();
    return Reply(553, "File exists.");
  }
  if (!DataReady()) return;
  std::string tmp = "." + name + "." + RandomHex() + ".part";
  int out = openat(srv_->root_fd_, tmp.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0) {
    CloseData();
    return Reply(451, "Can't create the file.");
  }
  auto discard = [&] {
    close(out);
    unlinkat(srv_->root_fd_, tmp.c_str(), 0);
  };
  Reply(150, "Opening BINARY mode data connection for " + name + ".");
  int data = OpenData();
  if (data < 0) {
    discard();
    if (srv_->events_.on_put_done) srv_->events_.on_put_done(TransferStatus::kFail, name);
    return;
  }
  TransferStatus status = TransferStatus::kSuccess;
  int code = 226;
  std::string text = "Transfer complete.";
  uint64_t total = 0;
  std::vector<char> buf(64 * 1024);
  pollfd p[3] = {{data, POLLIN, 0}, {ctrl_, POLLIN, 0}, {srv_->stop_fd_, POLLIN, 0}};
  for (;;) {
    int n = poll(p, 3, cfg_.data_timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      status = TransferStatus::kAbort, code = 426, text = "Data connection timed out.";
      break;
    }
    if (p[2].revents) {
      status = TransferStatus::kAbort, code = 426, text = "Server is shutting down.";
      break;
    }
    if (p[1].revents && ControlAbortPending(0)) {
      status = TransferStatus::kAbort, code = 426, text = "Transfer aborted.";
      break;
    }
    if (!p[0].revents) continue;
    ssize_t r = recv(data, buf.data(), buf.size(), 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      status = TransferStatus::kAbort, code = 426, text = "Data connection broken.";
      break;
    }
    if (r == 0) break;
    total += static_cast<uint64_t>(r);
    if (total > cfg_.max_upload_size) {
      status = TransferStatus::kFail, code = 552, text = "File exceeds the size limit.";
      break;
    }
    if (!WriteAll(out, buf.data(), static_cast<size_t>(r))) {
      status = TransferStatus::kFail, code = 451, text = "Local write error.";
      break;
    }
  }
  close(data);
  // A client that was cut off drops the control connection together with the data one.
  if (status == TransferStatus::kSuccess && ControlAbortPending(kCloseGraceMs))
    status = TransferStatus::kAbort, code = 426, text = "Transfer aborted.";
  if (status == TransferStatus::kSuccess) {
    if (fsync(out) != 0) {
      status = TransferStatus::kFail, code = 451, text = "Local write error.";
    } else if (linkat(srv_->root_fd_, tmp.c_str(), srv_->root_fd_, name.c_str(), 0) != 0) {
      status = TransferStatus::kFail, code = 553;
      text = errno == EEXIST ? "File exists." : "Can't store the file.";
    }
  }
  discard();
  if (srv_->events_.on_put_done) srv_->events_.on_put_done(status, name);
  if (abort_seen_) {
    abort_seen_ = false;
    Reply(426, text);
    return Reply(226, "Abort successful.");
  }
  Reply(code, text);
}

void FtpServer::Session::List(bool names_only, const std::string& arg) {
  // Options such as "-la" are ignored; at most one name follows.
  std::string name;
  size_t pos = 0;
  while (pos < arg.size()) {
    size_t sp = arg.find(' ', pos);
    if (sp == std::string::npos) sp = arg.size();
    std::string word = arg.substr(pos, sp - pos);
    if (!word.empty() && word[0] != '-') name = arg.substr(pos);
    if (!name.empty()) break;
    pos = sp + 1;
  }
  if (srv_->root_fd_ < 0) {
    CloseData();
    return Reply(550, "No folder to serve.");
  }
  std::vector<std::pair<std::string, struct stat>> entries;
  struct stat st;
  if (!IsRootPath(name) && name != "*") {
    if (!IsClientName(name) || !StatVisible(name, &st)) {
      CloseData();
      return Reply(550, "File not found.");
    }
    entries.emplace_back(name, st);
  } else {
    int dfd = openat(srv_->root_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = dfd >= 0 ? fdopendir(dfd) : nullptr;
    if (!dir) {
      if (dfd >= 0) close(dfd);
      CloseData();
      return Reply(451, "Can't read the folder.");
    }
    while (dirent* e = readdir(dir)) {
      std::string n = e->d_name;
      if (IsClientName(n) && StatVisible(n, &st)) entries.emplace_back(n, st);
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  std::string text;
  for (const auto& [n, s] : entries) {
    if (!names_only) {
      std::tm tm{};
      gmtime_r(&s.st_mtime, &tm);
      char date[32];
      std::strftime(date, sizeof(date), "%b %d %H:%M", &tm);
      text += "-rw-r--r-- 1 owner group " + std::to_string(s.st_size) + " " + date + " ";
    }
    text += n + "\r\n";
  }
  if (!DataReady()) return;
  Reply(150, "Opening ASCII mode data connection for file list.");
  int data = OpenData();
  if (data < 0) return;
  bool ok = SendAll(data, text);
  close(data);
  if (ok)
    Reply(226, "Transfer complete.");
  else
    Reply(426, "Data connection broken.");
}

// ---------------------------------------------------------------------------------------

FtpServer::~FtpServer() { Stop(); }

void FtpServer::SetConfig(FtpServerConfig config) { config_ = std::move(config); }

void FtpServer::SetEvents(FtpServerEvents events) { events_ = std::move(events); }

// Temporary files a crash left behind are never finished; they go at start.
void FtpServer::RemoveStaleParts() {
  int dfd = openat(root_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = dfd >= 0 ? fdopendir(dfd) : nullptr;
  if (!dir) {
    if (dfd >= 0) close(dfd);
    return;
  }
  std::vector<std::string> stale;
  while (dirent* e = readdir(dir)) {
    std::string n = e->d_name;
    if (n.size() > 6 && n[0] == '.' && n.compare(n.size() - 5, 5, ".part") == 0)
      stale.push_back(n);
  }
  closedir(dir);
  for (const std::string& n : stale) unlinkat(root_fd_, n.c_str(), 0);
}

platform::Status FtpServer::Start() {
  if (active_) return platform::Status::OK();
  sockaddr_storage addr;
  if (!ParseAddress(config_.bind_address, config_.port, &addr) || config_.port < 0 ||
      config_.port > 65535)
    return platform::Status::InvalidArgument("Bad listening address " + config_.bind_address +
                                             ":" + std::to_string(config_.port));
  int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return platform::Status::FromErrno(errno, "socket");
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), LengthOf(addr)) != 0 ||
      listen(fd, static_cast<int>(std::min<size_t>(config_.max_queue, 4096))) != 0) {
    int err = errno;
    close(fd);
    return platform::Status::FromErrno(
        err, "Cannot listen on " + config_.bind_address + ":" + std::to_string(config_.port));
  }
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  bound_port_ = PortOf(addr);
  listen_fd_ = fd;
  stop_fd_ = eventfd(0, EFD_CLOEXEC);
  root_fd_ = config_.root_dir.empty()
                 ? -1
                 : open(config_.root_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_fd_ >= 0) RemoveStaleParts();
  stopping_ = false;
  active_ = true;
  acceptor_ = std::thread([this] { AcceptLoop(); });
  if (events_.on_start) events_.on_start();
  return platform::Status::OK();
}

void FtpServer::Stop() {
  if (!active_) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    for (const Pending& p : queue_) close(p.fd);
    queue_.clear();
  }
  uint64_t one = 1;
  if (write(stop_fd_, &one, sizeof(one)) < 0) {
  }
  cv_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
  idle_workers_ = 0;
  close(listen_fd_);
  close(stop_fd_);
  if (root_fd_ >= 0) close(root_fd_);
  listen_fd_ = stop_fd_ = root_fd_ = -1;
  active_ = false;
  if (events_.on_stop) events_.on_stop();
}

void FtpServer::AcceptLoop() {
  pollfd p[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  for (;;) {
    if (poll(p, 2, -1) < 0 && errno != EINTR) return;
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    int c = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      // Out of descriptors or memory: wait a little instead of spinning on the listener.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        poll(&p[1], 1, 100);
      continue;
    }
    std::lock_guard<std::mutex> lock(mu_);
    if (queue_.size() >= config_.max_queue) {
      SendAll(c, "421 Too many connections, try again later.\r\n");
      close(c);
      continue;
    }
    queue_.push_back({c});
    if (idle_workers_ == 0 && workers_.size() < config_.max_threads)
      workers_.emplace_back([this] { WorkerLoop(); });
    else
      cv_.notify_one();
  }
}

void FtpServer::WorkerLoop() {
  for (;;) {
    int fd;
    {
      std::unique_lock<std::mutex> lock(mu_);
      ++idle_workers_;
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_workers_;
      if (stopping_) return;
      fd = queue_.front().fd;
      queue_.pop_front();
    }
    // A client that stops reading cannot hold a worker (or Stop) for ever.
    SetSendTimeout(fd, config_.data_timeout_ms);
    Session session(this, fd);
    ++connections_;
    if (events_.on_accept) events_.on_accept(session.peer_ip());
    session.Run();
    --connections_;
    if (events_.on_close) events_.on_close(session.peer_ip());
  }
}

}  // namespace receiver
