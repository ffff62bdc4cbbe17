#include "receiver/FtpServer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <deque>
#include <optional>

#include "platform/paths.h"

namespace receiver {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxLine = 4096;
// Control input buffered during a transfer; past it the control connection is not read until
// the transfer ends.
constexpr size_t kMaxPendingInput = 2 * kMaxLine;
constexpr size_t kMaxNameLength = 200;  // leaves room for the temporary name's parts
// How long an otherwise idle worker waits with a session before it gives it to the loop.
constexpr std::chrono::milliseconds kBriefWait{1};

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

// A name a client may use: one bare, visible file name of printable ASCII, without blanks
// at either end, without a leading "-" and without the characters Windows refuses in names.
bool IsClientName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength || !platform::IsSafePathComponent(name))
    return false;
  if (name.front() == '.' || name.front() == '-' || name.front() == ' ' || name.back() == ' ')
    return false;
  for (char c : name) {
    if (c < 0x20 || c > 0x7e) return false;
    if (std::strchr("/\\:*?\"<>|", c)) return false;
  }
  return true;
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

std::string ReplyLine(int code, std::string_view text) {
  std::string line = std::to_string(code) + " ";
  line += text;
  line += "\r\n";
  return line;
}

// Takes one command line out of buffered input: CR LF cut off, Telnet IAC sequences (sent
// with ABOR by some clients) dropped. False when no whole line is there yet.
bool TakeLine(std::string* input, std::string* line) {
  size_t nl = input->find('\n');
  if (nl == std::string::npos) return false;
  std::string raw = input->substr(0, nl);
  input->erase(0, nl + 1);
  if (!raw.empty() && raw.back() == '\r') raw.pop_back();
  line->clear();
  for (size_t i = 0; i < raw.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c == 0xff) {
      ++i;
      continue;
    }
    *line += static_cast<char>(c);
  }
  return true;
}

void SplitCommand(const std::string& line, std::string* verb, std::string* arg) {
  size_t sp = line.find(' ');
  *verb = Upper(line.substr(0, sp));
  *arg = sp == std::string::npos ? "" : line.substr(sp + 1);
}

// The reply to a command allowed with and without login (QUIT, USER and PASS aside);
// empty when verb is none of them.
std::string CommonReply(const std::string& verb, const std::string& arg) {
  if (verb == "NOOP") return ReplyLine(200, "NOOP command successful.");
  if (verb == "SYST") return ReplyLine(215, "Windows_NT");
  if (verb == "FEAT") return "211-Features:\r\n SIZE\r\n REST STREAM\r\n MDTM\r\n211 End\r\n";
  if (verb == "OPTS") {
    if (Upper(arg) == "UTF8 ON") return ReplyLine(200, "UTF8 mode on.");
    return ReplyLine(501, "Option not supported.");
  }
  if (verb == "AUTH" || verb == "PBSZ" || verb == "PROT" || verb == "CCC")
    return ReplyLine(502, "TLS is not available.");
  return "";
}

int MsLeft(Clock::time_point t, Clock::time_point now) {
  if (t <= now) return 0;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - now).count() + 1;
  return static_cast<int>(std::min<int64_t>(ms, 1 << 30));
}

}  // namespace

// One logged-in control connection. A worker serves its commands and moves its transfer on
// while that goes without waiting; in between it waits in the event loop (WaitsFor says for
// what). Its state (data connection set-up, restart position, EPSV ALL, the transfer under
// way) stays with it.
class FtpServer::Session {
 public:
  // fd: blocking, logged in; input: what came after PASS.
  Session(FtpServer* server, int fd, std::string peer_ip, std::string input)
      : srv_(server), cfg_(server->config_), ctrl_(fd), peer_ip_(std::move(peer_ip)),
        inbuf_(std::move(input)) {
    socklen_t len = sizeof(peer_);
    getpeername(ctrl_, reinterpret_cast<sockaddr*>(&peer_), &len);
    len = sizeof(local_);
    getsockname(ctrl_, reinterpret_cast<sockaddr*>(&local_), &len);
  }
  // A transfer still under way is aborted: nothing of an upload is left.
  ~Session() {
    if (xfer_) ReleaseTransfer(TransferStatus::kAbort);
    CloseData();
    close(ctrl_);
  }
  const std::string& peer_ip() const { return peer_ip_; }
  int fd() const { return ctrl_; }
  enum class Serve { kPark, kDone };
  // Serves every command that is there and moves the transfer on; kPark when it has to wait
  // (WaitsFor), kDone when the connection ends (QUIT, closed, stop, an error).
  Serve ServeReady();
  // What a parked session waits for in the event loop.
  struct Waits {
    uint32_t ctrl_events = 0;  // epoll events of the control connection
    int data_fd = -1;          // a transfer's data connection, or its set-up, or -1
    uint32_t data_events = 0;
    Clock::time_point deadline;
    // At the deadline a worker ends the transfer (and the session goes on); without a
    // transfer the connection is closed.
    bool transfer = false;
  };
  Waits WaitsFor(Clock::time_point now) const;
  // Waits up to limit (and not past the deadline) for what WaitsFor names; true when it is
  // there.
  bool WaitBriefly(std::chrono::milliseconds limit) const;
  // A last reply that never blocks (time-out, overload).
  void Goodbye(int code, std::string_view text) {
    std::string line = ReplyLine(code, text);
    if (send(ctrl_, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
    }
  }

 private:
  enum class Wait { kReady, kTimeout, kStop, kError };
  Wait WaitFor(int fd, short events, int timeout_ms);
  void Reply(int code, std::string_view text);
  void Handle(const std::string& verb, const std::string& arg);
  bool CheckName(const std::string& name);
  bool FolderFull();
  bool StatVisible(const std::string& name, struct stat* st);
  // Data connections.
  void CloseData();
  void Passive(bool extended, const std::string& arg);
  void Active(bool extended, const std::string& arg);
  bool DataReady();  // a PASV/EPSV or PORT/EPRT came first; else 425 is sent
  void Store(const std::string& name);
  void List(bool names_only, const std::string& arg);
  // True when the client gave up: the control connection closed or ABOR arrived.
  bool ControlAbortPending();
  bool CanReply() const;  // the control connection has room for a reply

  // Transfers: after the 150 the event loop drives them; a worker moves them on.
  struct Transfer {
    bool upload = false;
    std::string name;       // an upload's final name
    platform::NewFile file;  // an upload's temporary file
    std::string text;       // a listing
    size_t sent = 0;        // of text
    int data = -1;          // the data connection once it is there
    int connecting = -1;    // active mode: the socket while it connects
    uint64_t total = 0;     // bytes received
    Clock::time_point deadline;  // for the data connection, then for the next packet
  };
  struct Outcome {
    TransferStatus status;
    int code;
    const char* text;
  };
  // True when the transfer may begin; else 421 went out and the connection ends.
  bool AdmitTransfer();
  // Opens the data side of t (active mode connects) and makes it the transfer under way.
  void BeginTransfer(Transfer t);
  // Moves the transfer on as far as it goes without waiting; false while it waits, true
  // once it ended and was answered.
  bool Pump();
  bool TakeDataConnection();  // false while it is not there (yet)
  std::optional<Outcome> Receive();      // empty while more is to come
  std::optional<Outcome> SendListing();  // empty while more is to go
  std::optional<Outcome> CompleteUpload();
  bool EndTransfer(const Outcome& outcome);  // replies; true
  // Closes the transfer's sockets and file (an upload's temporary name goes), frees its
  // place in the cap and reports an upload's status.
  void ReleaseTransfer(TransferStatus status);

  FtpServer* srv_;
  const FtpServerConfig& cfg_;
  int ctrl_;
  std::string peer_ip_;
  std::string inbuf_;
  sockaddr_storage peer_{};
  sockaddr_storage local_{};
  bool quit_ = false;
  bool abort_seen_ = false;
  bool epsv_all_ = false;  // EPSV ALL: no other data connection set-up
  uint64_t rest_ = 0;
  int pasv_fd_ = -1;
  bool active_set_ = false;
  sockaddr_storage active_addr_{};
  std::optional<Transfer> xfer_;
  bool send_blocked_ = false;  // a reply waits for room on the control connection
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


void FtpServer::Session::Reply(int code, std::string_view text) {
  if (!SendAll(ctrl_, ReplyLine(code, text))) quit_ = true;
}

bool FtpServer::Session::CanReply() const {
  pollfd p{ctrl_, POLLOUT, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLOUT);
}

FtpServer::Session::Serve FtpServer::Session::ServeReady() {
  std::string line, verb, arg;
  send_blocked_ = false;
  for (;;) {
    if (quit_) return Serve::kDone;
    if (WaitFor(srv_->stop_fd_, POLLIN, 0) != Wait::kTimeout) {
      Reply(421, "Server is shutting down.");
      return Serve::kDone;
    }
    if (xfer_) {
      if (!Pump()) return Serve::kPark;
      continue;
    }
    // A client that sends commands but reads no replies waits in the loop, not here.
    if (inbuf_.find('\n') != std::string::npos && !CanReply()) {
      send_blocked_ = true;
      return Serve::kPark;
    }
    if (TakeLine(&inbuf_, &line)) {
      SplitCommand(line, &verb, &arg);
      Handle(verb, arg);
      continue;
    }
    if (inbuf_.size() > kMaxLine) {
      Reply(500, "Command line too long.");
      return Serve::kDone;
    }
    char buf[1024];
    ssize_t n = recv(ctrl_, buf, sizeof(buf), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Serve::kPark;
    if (n <= 0) return Serve::kDone;
    inbuf_.append(buf, static_cast<size_t>(n));
  }
}

FtpServer::Session::Waits FtpServer::Session::WaitsFor(Clock::time_point now) const {
  Waits w;
  if (!xfer_) {
    w.ctrl_events = (send_blocked_ ? EPOLLOUT : EPOLLIN) | EPOLLRDHUP;
    w.deadline = now + std::chrono::milliseconds(send_blocked_ ? cfg_.data_timeout_ms
                                                               : cfg_.idle_timeout_ms);
    return w;
  }
  const Transfer& t = *xfer_;
  w.transfer = true;
  w.ctrl_events = inbuf_.size() > kMaxPendingInput ? EPOLLRDHUP : EPOLLIN | EPOLLRDHUP;
  w.deadline = t.deadline;
  if (t.data >= 0) {
    w.data_fd = t.data;
    w.data_events = t.upload ? EPOLLIN : EPOLLOUT;
  } else if (t.connecting >= 0) {
    w.data_fd = t.connecting;
    w.data_events = EPOLLOUT;
  } else if (pasv_fd_ >= 0) {
    w.data_fd = pasv_fd_;
    w.data_events = EPOLLIN;
  }
  return w;
}

bool FtpServer::Session::WaitBriefly(std::chrono::milliseconds limit) const {
  Clock::time_point now = Clock::now();
  Waits w = WaitsFor(now);
  // epoll's and poll's event bits are the same.
  pollfd p[3] = {{ctrl_, static_cast<short>(w.ctrl_events), 0},
                 {srv_->stop_fd_, POLLIN, 0},
                 {w.data_fd, static_cast<short>(w.data_events), 0}};
  int ms = std::min(MsLeft(w.deadline, now), static_cast<int>(limit.count()));
  int n = poll(p, w.data_fd >= 0 ? 3 : 2, ms);
  return n > 0 && !p[1].revents;
}

// Regular files only count: subfolders (such as the importers' Rejected/) and hidden
// temporary files do not.
bool FtpServer::Session::FolderFull() {
  if (cfg_.min_free_bytes > 0) {
    struct statvfs vs;
    if (fstatvfs(srv_->root_.fd(), &vs) == 0 &&
        static_cast<uint64_t>(vs.f_bavail) * vs.f_frsize < cfg_.min_free_bytes)
      return true;
  }
  if (cfg_.max_files == 0) return false;
  int dfd = openat(srv_->root_.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = dfd >= 0 ? fdopendir(dfd) : nullptr;
  if (!dir) {
    if (dfd >= 0) close(dfd);
    return false;
  }
  uint64_t n = 0;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    struct stat st;
    if (e->d_type == DT_REG ||
        (e->d_type == DT_UNKNOWN && fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(st.st_mode)))
      ++n;
  }
  closedir(dir);
  return n >= cfg_.max_files;
}

bool FtpServer::Session::CheckName(const std::string& name) {
  if (!srv_->root_.is_open()) {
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
  return fstatat(srv_->root_.fd(), name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(st->st_mode);
}

void FtpServer::Session::Handle(const std::string& verb, const std::string& arg) {
  // A restart position holds for the next transfer command only.
  if (verb != "REST" && verb != "STOR" && verb != "RETR" && verb != "TYPE" && verb != "PASV" &&
      verb != "EPSV" && verb != "PORT" && verb != "EPRT")
    rest_ = 0;
  if (verb == "USER" || verb == "PASS") return Reply(503, "Already logged in.");
  if (verb == "QUIT") {
    Reply(221, "Goodbye.");
    quit_ = true;
    return;
  }
  if (std::string common = CommonReply(verb, arg); !common.empty()) {
    if (!SendAll(ctrl_, common)) quit_ = true;
    return;
  }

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
    if (!srv_->root_.is_open() || !IsClientName(arg) || !StatVisible(arg, &st))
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
  if (!extended && epsv_all_) return Reply(503, "Only EPSV after EPSV ALL.");
  if (extended && a == "ALL") {
    epsv_all_ = true;
    return Reply(200, "EPSV ALL command successful.");
  }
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
  int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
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
  if (epsv_all_) return Reply(503, "Only EPSV after EPSV ALL.");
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

// True when the client gave up: the control connection closed or ABOR arrived. Other
// commands stay buffered for after the transfer, up to kMaxPendingInput.
bool FtpServer::Session::ControlAbortPending() {
  pollfd p{ctrl_, POLLIN | POLLRDHUP, 0};
  if (poll(&p, 1, 0) != 1) return abort_seen_;
  if (inbuf_.size() > kMaxPendingInput) {
    if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) quit_ = true;
    return quit_ || abort_seen_;
  }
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

bool FtpServer::Session::AdmitTransfer() {
  if (srv_->BeginTransfer(peer_ip_)) return true;
  CloseData();
  Reply(421, "Too many transfers from this address, try again later.");
  quit_ = true;
  srv_->NoteRefusal(peer_ip_, "too many transfers from this address", false);
  return false;
}

void FtpServer::Session::BeginTransfer(Transfer t) {
  t.deadline = Clock::now() + std::chrono::milliseconds(cfg_.data_timeout_ms);
  if (pasv_fd_ < 0 && active_set_) {
    int fd = socket(active_addr_.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0 &&
        connect(fd, reinterpret_cast<sockaddr*>(&active_addr_), LengthOf(active_addr_)) != 0 &&
        errno != EINPROGRESS) {
      close(fd);
      fd = -1;
    }
    t.connecting = fd;  // -1: the transfer fails at once
    active_set_ = false;
  }
  xfer_ = std::move(t);
}

bool FtpServer::Session::Pump() {
  Transfer& t = *xfer_;
  // A data connection already there is taken before an ABOR is looked for.
  bool connected = t.data >= 0 || TakeDataConnection();
  if (ControlAbortPending()) {
    return connected ? EndTransfer({TransferStatus::kAbort, 426, "Transfer aborted."})
                     : EndTransfer({TransferStatus::kAbort, 425, "Can't open data connection."});
  }
  if (!connected) {
    if ((t.connecting < 0 && pasv_fd_ < 0) || Clock::now() >= t.deadline)
      return EndTransfer({TransferStatus::kFail, 425, "Can't open data connection."});
    return false;
  }
  std::optional<Outcome> end = t.upload ? Receive() : SendListing();
  if (end) return EndTransfer(*end);
  if (Clock::now() >= t.deadline)
    return EndTransfer({TransferStatus::kAbort, 426, "Data connection timed out."});
  return false;
}

bool FtpServer::Session::TakeDataConnection() {
  Transfer& t = *xfer_;
  if (t.connecting >= 0) {
    pollfd p{t.connecting, POLLOUT, 0};
    if (poll(&p, 1, 0) != 1) return false;
    int err = 0;
    socklen_t len = sizeof(err);
    if (getsockopt(t.connecting, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      close(t.connecting);
      t.connecting = -1;
      return false;
    }
    t.data = t.connecting;
    t.connecting = -1;
  } else {
    // Only the client itself may connect; anybody else is dropped.
    while (pasv_fd_ >= 0 && t.data < 0) {
      sockaddr_storage from{};
      socklen_t len = sizeof(from);
      int c = accept4(pasv_fd_, reinterpret_cast<sockaddr*>(&from), &len,
                      SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (c < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) CloseData();  // fails, no spinning
        return false;
      }
      if (AddressText(from) == peer_ip_)
        t.data = c;
      else
        close(c);
    }
    if (t.data < 0) return false;
    CloseData();
  }
  t.deadline = Clock::now() + std::chrono::milliseconds(cfg_.data_timeout_ms);
  return true;
}

std::optional<FtpServer::Session::Outcome> FtpServer::Session::Receive() {
  Transfer& t = *xfer_;
  thread_local std::vector<char> buf(64 * 1024);
  // At most 4 MiB in one turn; then the session queues again behind the others.
  for (int turn = 0; turn < 64; ++turn) {
    ssize_t r = recv(t.data, buf.data(), buf.size(), MSG_DONTWAIT);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
    if (r < 0) return Outcome{TransferStatus::kAbort, 426, "Data connection broken."};
    if (r == 0) return CompleteUpload();
    t.deadline = Clock::now() + std::chrono::milliseconds(cfg_.data_timeout_ms);
    t.total += static_cast<uint64_t>(r);
    if (t.total > cfg_.max_upload_size)
      return Outcome{TransferStatus::kFail, 552, "File exceeds the size limit."};
    if (!t.file.Write(std::string_view(buf.data(), static_cast<size_t>(r))).ok())
      return Outcome{TransferStatus::kFail, 451, "Local write error."};
  }
  return std::nullopt;
}

std::optional<FtpServer::Session::Outcome> FtpServer::Session::CompleteUpload() {
  Transfer& t = *xfer_;
  close(t.data);
  t.data = -1;
  // A client that was cut off drops the control connection together with the data one;
  // what has arrived of that by now decides, without waiting for more.
  if (ControlAbortPending()) return Outcome{TransferStatus::kAbort, 426, "Transfer aborted."};
  if (!t.file.Sync().ok()) return Outcome{TransferStatus::kFail, 451, "Local write error."};
  // A second name, which never replaces; the temporary one goes when the transfer ends.
  if (const platform::Status linked = t.file.LinkAs(t.name); !linked.ok())
    return Outcome{TransferStatus::kFail, 553,
                   linked.IsAlreadyExists() ? "File exists." : "Can't store the file."};
  return Outcome{TransferStatus::kSuccess, 226, "Transfer complete."};
}

std::optional<FtpServer::Session::Outcome> FtpServer::Session::SendListing() {
  Transfer& t = *xfer_;
  while (t.sent < t.text.size()) {
    ssize_t n = send(t.data, t.text.data() + t.sent, t.text.size() - t.sent,
                     MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
    if (n <= 0) return Outcome{TransferStatus::kAbort, 426, "Data connection broken."};
    t.sent += static_cast<size_t>(n);
    t.deadline = Clock::now() + std::chrono::milliseconds(cfg_.data_timeout_ms);
  }
  return Outcome{TransferStatus::kSuccess, 226, "Transfer complete."};
}

void FtpServer::Session::ReleaseTransfer(TransferStatus status) {
  Transfer t = std::move(*xfer_);
  xfer_.reset();
  if (t.data >= 0) close(t.data);
  if (t.connecting >= 0) close(t.connecting);
  CloseData();
  t.file.Discard();
  srv_->EndTransfer(peer_ip_);
  if (t.upload && srv_->events_.on_put_done) srv_->events_.on_put_done(status, t.name);
}

bool FtpServer::Session::EndTransfer(const Outcome& outcome) {
  ReleaseTransfer(outcome.status);
  Reply(outcome.code, outcome.text);
  if (abort_seen_) {
    abort_seen_ = false;
    Reply(226, "Abort successful.");
  }
  return true;
}

void FtpServer::Session::Store(const std::string& name) {
  struct stat st;
  if (fstatat(srv_->root_.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    CloseData();
    return Reply(553, "File exists.");
  }
  if (FolderFull()) {
    CloseData();
    return Reply(452, "Insufficient storage space.");
  }
  if (!DataReady() || !AdmitTransfer()) return;
  Transfer t;
  t.upload = true;
  t.name = name;
  // Scans are private: owner and the configured group may read them, nobody else.
  platform::Status made = platform::NewFile::Create(
      srv_->root_, "." + name + "." + RandomHex() + ".part", 0640, &t.file);
  if (made.ok() && cfg_.file_group >= 0)
    made = t.file.SetGroup(static_cast<gid_t>(cfg_.file_group));
  if (!made.ok()) {
    t.file.Discard();
    CloseData();
    srv_->EndTransfer(peer_ip_);
    return Reply(451, "Can't create the file.");
  }
  Reply(150, "Opening BINARY mode data connection for " + name + ".");
  BeginTransfer(std::move(t));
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
  if (!srv_->root_.is_open()) {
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
    int dfd = openat(srv_->root_.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
  if (!DataReady() || !AdmitTransfer()) return;
  Reply(150, "Opening ASCII mode data connection for file list.");
  Transfer t;
  t.text = std::move(text);
  BeginTransfer(std::move(t));
}

// ---------------------------------------------------------------------------------------

// Refusals reach on_refuse at most once per address and interval: the first at once, later
// ones are counted and reported with the address's next line, which Due gives once the
// interval is over. Past kMaxAddresses addresses the rest share one entry.
class FtpServer::RefusalLog {
 public:
  struct Line {
    std::string ip, reason;
    uint64_t count;
  };
  explicit RefusalLog(int interval_ms) : interval_(std::chrono::milliseconds(interval_ms)) {}
  // The line to report now, if any.
  std::optional<Line> Refused(const std::string& ip, const std::string& reason,
                              Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = entries_.find(ip);
    if (it == entries_.end() && entries_.size() >= kMaxAddresses)
      it = entries_.find(kOtherAddresses);
    if (it == entries_.end()) {
      const std::string key = entries_.size() >= kMaxAddresses ? kOtherAddresses : ip;
      entries_[key] = {now, 0, reason};
      next_due_ = std::min(next_due_, now + interval_);
      return Line{key, reason, 1};
    }
    Entry& e = it->second;
    e.reason = reason;
    if (now - e.last_line < interval_) {
      ++e.pending;
      return std::nullopt;
    }
    Line line{it->first, reason, e.pending + 1};
    e.last_line = now;
    e.pending = 0;
    next_due_ = std::min(next_due_, now + interval_);
    return line;
  }
  // Lines of the counted refusals whose interval is over; addresses quiet for an interval
  // are forgotten.
  std::vector<Line> Due(Clock::time_point now) {
    std::vector<Line> out;
    std::lock_guard<std::mutex> lock(mu_);
    if (now < next_due_) return out;
    next_due_ = Clock::time_point::max();
    for (auto it = entries_.begin(); it != entries_.end();) {
      Entry& e = it->second;
      if (now - e.last_line < interval_) {
        next_due_ = std::min(next_due_, e.last_line + interval_);
        ++it;
      } else if (e.pending > 0) {
        out.push_back({it->first, e.reason, e.pending});
        e.last_line = now;
        e.pending = 0;
        next_due_ = std::min(next_due_, now + interval_);
        ++it;
      } else {
        it = entries_.erase(it);
      }
    }
    return out;
  }
  // When Due next has something to do.
  Clock::time_point NextDue() {
    std::lock_guard<std::mutex> lock(mu_);
    return next_due_;
  }

 private:
  struct Entry {
    Clock::time_point last_line;
    uint64_t pending = 0;  // refusals since last_line
    std::string reason;    // the latest
  };
  static constexpr size_t kMaxAddresses = 4096;
  static constexpr const char* kOtherAddresses = "other addresses";
  const std::chrono::milliseconds interval_;
  std::mutex mu_;
  std::map<std::string, Entry> entries_;
  Clock::time_point next_due_ = Clock::time_point::max();
};

// Holds every control connection while it waits, all on one thread: from accept to login it
// serves greeting, USER, PASS and the commands allowed before login, the delay after a wrong
// password, the login time-out, the caps and the lock-out; a logged-in session waits here
// for what WaitsFor names (with its time-out), then goes to a worker.
class FtpServer::LoginLoop {
 public:
  explicit LoginLoop(FtpServer* srv) : srv_(srv), cfg_(srv->config_) {}
  void Run();

 private:
  struct Conn {
    int fd = -1;
    std::string ip;
    std::string in;
    Clock::time_point deadline;
    std::optional<Clock::time_point> reply_at;  // a delayed 530 is due then
    bool close_after_reply = false;
    int failures = 0;
    std::string user;
    bool user_given = false;
  };
  void AcceptAll();
  void Refuse(int fd, const std::string& ip, const char* reply, const char* reason);
  bool Locked(const std::string& ip, Clock::time_point now);
  bool RecordFailure(const std::string& ip, Clock::time_point now);  // true: now locked out
  void OnReadable(Conn& c);
  void Process(Conn& c);
  bool Send(Conn& c, const std::string& text);  // false: the connection was closed
  void Close(Conn& c);
  void Expire(Clock::time_point now);
  int NextTimeout(Clock::time_point now) const;
  void TakeParked(Clock::time_point now);  // sessions the workers gave back
  // A parked session (by control fd) leaves the loop: false when it was not there.
  bool Unpark(int fd, std::unique_ptr<Session>* s);
  void Resume(int fd);  // what a parked session waits for is there: to a worker
  struct Parked {
    std::unique_ptr<Session> session;
    Clock::time_point deadline;
    int data_fd = -1;
    bool transfer = false;
  };
  std::map<int, Parked> parked_;      // by control fd
  std::map<int, int> parked_data_;    // a parked transfer's data fd: its control fd

  FtpServer* srv_;
  const FtpServerConfig& cfg_;
  int ep_ = -1;
  std::map<int, Conn> conns_;
  std::map<std::string, std::deque<Clock::time_point>> failures_;
  std::map<std::string, Clock::time_point> locked_until_;
  Clock::time_point last_prune_ = Clock::now();
};

FtpServer::FtpServer() = default;

FtpServer::~FtpServer() { Stop(); }

void FtpServer::SetConfig(FtpServerConfig config) { config_ = std::move(config); }

void FtpServer::SetEvents(FtpServerEvents events) { events_ = std::move(events); }

// Temporary files a crash left behind are never finished; they go at start. Subfolders and
// what is in them are left alone.
void FtpServer::RemoveStaleParts() {
  int dfd = openat(root_.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = dfd >= 0 ? fdopendir(dfd) : nullptr;
  if (!dir) {
    if (dfd >= 0) close(dfd);
    return;
  }
  std::vector<std::string> stale;
  while (dirent* e = readdir(dir)) {
    std::string n = e->d_name;
    struct stat st;
    if (n.size() > 6 && n[0] == '.' && n.compare(n.size() - 5, 5, ".part") == 0 &&
        fstatat(root_.fd(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      stale.push_back(n);
  }
  closedir(dir);
  for (const std::string& n : stale) (void)root_.Remove(n);
}

platform::Status FtpServer::Start() {
  if (active_) return platform::Status::OK();
  sockaddr_storage addr;
  if (!ParseAddress(config_.bind_address, config_.port, &addr) || config_.port < 0 ||
      config_.port > 65535)
    return platform::Status::InvalidArgument("Bad listening address " + config_.bind_address +
                                             ":" + std::to_string(config_.port));
  int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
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
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Without the folder every command that needs it answers "No folder to serve.".
  if (!config_.root_dir.empty() && platform::Folder::Open(config_.root_dir, &root_).ok())
    RemoveStaleParts();
  refusals_ = std::make_unique<RefusalLog>(config_.refusal_log_interval_ms);
  stopping_ = false;
  active_ = true;
  acceptor_ = std::thread([this] { LoginLoop(this).Run(); });
  if (events_.on_start) events_.on_start();
  return platform::Status::OK();
}

void FtpServer::Stop() {
  if (!active_) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  uint64_t one = 1;
  if (write(stop_fd_, &one, sizeof(one)) < 0) {
  }
  cv_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
  // Sessions no thread holds any more.
  std::deque<std::unique_ptr<Session>> dropped;
  dropped.swap(queue_);
  for (auto& p : to_park_) dropped.push_back(std::move(p));
  to_park_.clear();
  for (auto& p : dropped) CloseSession(std::move(p));
  idle_workers_ = 0;
  close(listen_fd_);
  close(stop_fd_);
  close(wake_fd_);
  root_.Close();
  listen_fd_ = stop_fd_ = wake_fd_ = -1;
  active_ = false;
  if (events_.on_stop) events_.on_stop();
}

void FtpServer::LoginLoop::Run() {
  ep_ = epoll_create1(EPOLL_CLOEXEC);
  if (ep_ < 0) return;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = srv_->listen_fd_;
  epoll_ctl(ep_, EPOLL_CTL_ADD, srv_->listen_fd_, &ev);
  ev.data.fd = srv_->stop_fd_;
  epoll_ctl(ep_, EPOLL_CTL_ADD, srv_->stop_fd_, &ev);
  ev.data.fd = srv_->wake_fd_;
  epoll_ctl(ep_, EPOLL_CTL_ADD, srv_->wake_fd_, &ev);
  bool stop = false;
  while (!stop) {
    epoll_event evs[64];
    int n = epoll_wait(ep_, evs, 64, NextTimeout(Clock::now()));
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      int fd = evs[i].data.fd;
      if (fd == srv_->stop_fd_) {
        stop = true;
      } else if (fd == srv_->listen_fd_) {
        AcceptAll();
      } else if (fd == srv_->wake_fd_) {
        TakeParked(Clock::now());
      } else if (auto it = conns_.find(fd); it != conns_.end()) {
        OnReadable(it->second);
      } else if (parked_.count(fd)) {
        Resume(fd);
      } else if (auto d = parked_data_.find(fd); d != parked_data_.end()) {
        Resume(d->second);
      }
    }
    Expire(Clock::now());
  }
  std::vector<int> fds;
  for (auto& [fd, c] : conns_) fds.push_back(fd);
  for (int fd : fds) Close(conns_.at(fd));
  for (auto& [fd, p] : parked_) {
    p.session->Goodbye(421, "Server is shutting down.");
    srv_->CloseSession(std::move(p.session));
  }
  parked_.clear();
  close(ep_);
}

void FtpServer::LoginLoop::TakeParked(Clock::time_point now) {
  uint64_t count;
  if (read(srv_->wake_fd_, &count, sizeof(count)) < 0) {
  }
  std::vector<std::unique_ptr<Session>> back;
  {
    std::lock_guard<std::mutex> lock(srv_->mu_);
    back.swap(srv_->to_park_);
  }
  for (auto& s : back) {
    int fd = s->fd();
    Session::Waits w = s->WaitsFor(now);
    epoll_event ev{};
    ev.events = w.ctrl_events;
    ev.data.fd = fd;
    if (epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev) != 0) {
      srv_->CloseSession(std::move(s));
      continue;
    }
    if (w.data_fd >= 0) {
      ev.events = w.data_events;
      ev.data.fd = w.data_fd;
      if (epoll_ctl(ep_, EPOLL_CTL_ADD, w.data_fd, &ev) != 0) {
        epoll_ctl(ep_, EPOLL_CTL_DEL, fd, nullptr);
        srv_->CloseSession(std::move(s));
        continue;
      }
      parked_data_[w.data_fd] = fd;
    }
    parked_[fd] = {std::move(s), w.deadline, w.data_fd, w.transfer};
  }
}

bool FtpServer::LoginLoop::Unpark(int fd, std::unique_ptr<Session>* s) {
  auto it = parked_.find(fd);
  if (it == parked_.end()) return false;
  epoll_ctl(ep_, EPOLL_CTL_DEL, fd, nullptr);
  if (it->second.data_fd >= 0) {
    epoll_ctl(ep_, EPOLL_CTL_DEL, it->second.data_fd, nullptr);
    parked_data_.erase(it->second.data_fd);
  }
  *s = std::move(it->second.session);
  parked_.erase(it);
  return true;
}

void FtpServer::LoginLoop::Resume(int fd) {
  std::unique_ptr<Session> s;
  if (!Unpark(fd, &s)) return;
  if (srv_->HandOver(s)) return;
  s->Goodbye(421, "Too many sessions, try again later.");
  srv_->CloseSession(std::move(s));
}

int FtpServer::LoginLoop::NextTimeout(Clock::time_point now) const {
  std::optional<Clock::time_point> next;
  for (const auto& [fd, c] : conns_) {
    Clock::time_point t = c.reply_at ? std::min(*c.reply_at, c.deadline) : c.deadline;
    if (!next || t < *next) next = t;
  }
  for (const auto& [fd, p] : parked_)
    if (!next || p.deadline < *next) next = p.deadline;
  Clock::time_point due = srv_->refusals_->NextDue();
  if (due != Clock::time_point::max() && (!next || due < *next)) next = due;
  return next ? MsLeft(*next, now) : -1;
}

void FtpServer::LoginLoop::Refuse(int fd, const std::string& ip, const char* reply,
                                  const char* reason) {
  std::string line = std::string(reply) + "\r\n";
  if (send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
  }
  close(fd);
  srv_->NoteRefusal(ip, reason, true);
}

bool FtpServer::LoginLoop::Locked(const std::string& ip, Clock::time_point now) {
  if (now - last_prune_ > std::chrono::seconds(60)) {
    last_prune_ = now;
    for (auto it = locked_until_.begin(); it != locked_until_.end();)
      it = it->second <= now ? locked_until_.erase(it) : std::next(it);
    auto window = std::chrono::seconds(cfg_.lockout_window_s);
    for (auto it = failures_.begin(); it != failures_.end();)
      it = it->second.empty() || it->second.back() + window <= now ? failures_.erase(it)
                                                                   : std::next(it);
  }
  auto it = locked_until_.find(ip);
  return it != locked_until_.end() && it->second > now;
}

bool FtpServer::LoginLoop::RecordFailure(const std::string& ip, Clock::time_point now) {
  if (cfg_.lockout_failures <= 0) return false;
  auto& times = failures_[ip];
  times.push_back(now);
  while (!times.empty() && times.front() + std::chrono::seconds(cfg_.lockout_window_s) <= now)
    times.pop_front();
  if (times.size() < static_cast<size_t>(cfg_.lockout_failures)) return false;
  failures_.erase(ip);
  locked_until_[ip] = now + std::chrono::seconds(cfg_.lockout_time_s);
  if (srv_->events_.on_lockout) srv_->events_.on_lockout(ip);
  return true;
}

void FtpServer::LoginLoop::AcceptAll() {
  for (int round = 0; round < 64; ++round) {
    sockaddr_storage from{};
    socklen_t len = sizeof(from);
    int fd = accept4(srv_->listen_fd_, reinterpret_cast<sockaddr*>(&from), &len,
                     SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      // Out of descriptors or memory: wait a little instead of spinning on the listener.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        pollfd p{srv_->stop_fd_, POLLIN, 0};
        poll(&p, 1, 100);
      }
      return;
    }
    std::string ip = AddressText(from);
    Clock::time_point now = Clock::now();
    if (Locked(ip, now)) {
      Refuse(fd, ip, "421 Too many failed logins, try again later.", "locked out");
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(srv_->mu_);
      size_t& mine = srv_->per_address_[ip];
      const char* why = nullptr;
      if (static_cast<size_t>(srv_->connections_.load()) >= cfg_.max_connections)
        why = "too many connections";
      else if (mine >= cfg_.max_per_address)
        why = "too many connections from this address";
      if (why) {
        if (mine == 0) srv_->per_address_.erase(ip);
        Refuse(fd, ip, "421 Too many connections, try again later.", why);
        continue;
      }
      ++mine;
      ++srv_->connections_;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    Conn& c = conns_[fd];
    c.fd = fd;
    c.ip = ip;
    c.deadline = now + std::chrono::milliseconds(cfg_.login_timeout_ms);
    if (srv_->events_.on_accept) srv_->events_.on_accept(ip);
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.fd = fd;
    if (epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev) != 0) {
      Close(c);
      continue;
    }
    Send(c, ReplyLine(220, cfg_.server_name + " ready."));
  }
}

bool FtpServer::LoginLoop::Send(Conn& c, const std::string& text) {
  // Replies are short and the socket fresh: one that does not fit has a peer that reads
  // nothing, and goes.
  ssize_t n = send(c.fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n == static_cast<ssize_t>(text.size())) return true;
  Close(c);
  return false;
}

void FtpServer::LoginLoop::Close(Conn& c) {
  int fd = c.fd;
  std::string ip = std::move(c.ip);
  epoll_ctl(ep_, EPOLL_CTL_DEL, fd, nullptr);
  close(fd);
  conns_.erase(fd);
  srv_->ConnectionClosed(ip);
}

void FtpServer::LoginLoop::OnReadable(Conn& c) {
  char buf[1024];
  for (;;) {
    ssize_t n = recv(c.fd, buf, sizeof(buf), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) return Close(c);
    c.in.append(buf, static_cast<size_t>(n));
    if (c.in.size() > 2 * kMaxLine) break;
  }
  Process(c);
}

// Handles the buffered command lines, unless a delayed reply is still due.
void FtpServer::LoginLoop::Process(Conn& c) {
  std::string line, verb, arg;
  while (!c.reply_at) {
    if (!TakeLine(&c.in, &line)) {
      if (c.in.size() > kMaxLine) {
        if (Send(c, ReplyLine(500, "Command line too long."))) Close(c);
      }
      return;
    }
    SplitCommand(line, &verb, &arg);
    if (verb == "USER") {
      c.user = arg;
      c.user_given = true;
      if (!Send(c, ReplyLine(331, "Password required for " + arg + "."))) return;
    } else if (verb == "PASS") {
      if (!c.user_given) {
        if (!Send(c, ReplyLine(503, "Login with USER first."))) return;
        continue;
      }
      c.user_given = false;
      if (SameSecret(c.user, cfg_.user) && SameSecret(arg, cfg_.password)) {
        if (!Send(c, ReplyLine(230, "User logged in."))) return;
        // From here on a session of its own, on a blocking socket that a client which
        // stops reading cannot hold for ever.
        int fd = c.fd;
        epoll_ctl(ep_, EPOLL_CTL_DEL, fd, nullptr);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        SetSendTimeout(fd, cfg_.data_timeout_ms);
        auto s = std::make_unique<Session>(srv_, fd, c.ip, std::move(c.in));
        conns_.erase(fd);
        if (srv_->HandOver(s)) return;
        s->Goodbye(421, "Too many sessions, try again later.");
        srv_->CloseSession(std::move(s));
        return;
      }
      Clock::time_point now = Clock::now();
      ++c.failures;
      if (srv_->events_.on_login_failed) srv_->events_.on_login_failed(c.ip, c.user);
      bool locked = RecordFailure(c.ip, now);
      c.close_after_reply = locked || c.failures >= cfg_.max_login_failures;
      c.reply_at = now + std::chrono::milliseconds(std::max(0, cfg_.login_fail_delay_ms));
      if (cfg_.login_fail_delay_ms <= 0) {
        Expire(now);
        return;
      }
    } else if (verb == "QUIT") {
      if (Send(c, ReplyLine(221, "Goodbye."))) Close(c);
      return;
    } else if (std::string common = CommonReply(verb, arg); !common.empty()) {
      if (!Send(c, common)) return;
    } else {
      if (!Send(c, ReplyLine(530, "Please login with USER and PASS."))) return;
    }
  }
}

void FtpServer::LoginLoop::Expire(Clock::time_point now) {
  for (const RefusalLog::Line& l : srv_->refusals_->Due(now))
    if (srv_->events_.on_refuse) srv_->events_.on_refuse(l.ip, l.reason, l.count);
  std::vector<int> expired;
  for (const auto& [fd, p] : parked_)
    if (p.deadline <= now) expired.push_back(fd);
  for (int fd : expired) {
    if (parked_.at(fd).transfer) {  // the worker answers and the session goes on
      Resume(fd);
      continue;
    }
    std::unique_ptr<Session> s;
    Unpark(fd, &s);
    s->Goodbye(421, "Timeout, closing control connection.");
    srv_->CloseSession(std::move(s));
  }
  std::vector<int> due;
  for (auto& [fd, c] : conns_)
    if (c.deadline <= now || (c.reply_at && *c.reply_at <= now)) due.push_back(fd);
  for (int fd : due) {
    auto it = conns_.find(fd);
    if (it == conns_.end()) continue;
    Conn& c = it->second;
    if (c.deadline <= now) {
      if (Send(c, ReplyLine(421, "Timeout, closing control connection."))) Close(c);
      continue;
    }
    c.reply_at.reset();
    if (!Send(c, ReplyLine(530, "Login incorrect."))) continue;
    if (c.close_after_reply) {
      Close(c);
      continue;
    }
    Process(c);
  }
}

bool FtpServer::HandOver(std::unique_ptr<Session>& s) {
  std::lock_guard<std::mutex> lock(mu_);
  if (stopping_ || queue_.size() >= config_.max_queue) return false;
  queue_.push_back(std::move(s));
  if (idle_workers_ < queue_.size() && workers_.size() < config_.max_threads)
    workers_.emplace_back([this] { WorkerLoop(); });
  else
    cv_.notify_one();
  return true;
}

bool FtpServer::Park(std::unique_ptr<Session>& s) {
  std::lock_guard<std::mutex> lock(mu_);
  if (stopping_) return false;
  to_park_.push_back(std::move(s));
  uint64_t one = 1;
  if (write(wake_fd_, &one, sizeof(one)) < 0) {
  }
  return true;
}

void FtpServer::CloseSession(std::unique_ptr<Session> s) {
  std::string ip = s->peer_ip();
  s.reset();
  ConnectionClosed(ip);
}

bool FtpServer::BeginTransfer(const std::string& peer_ip) {
  std::lock_guard<std::mutex> lock(mu_);
  size_t& mine = transfers_[peer_ip];
  if (mine >= config_.max_transfers_per_address) {
    if (mine == 0) transfers_.erase(peer_ip);
    return false;
  }
  ++mine;
  return true;
}

void FtpServer::EndTransfer(const std::string& peer_ip) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = transfers_.find(peer_ip);
  if (it != transfers_.end() && --it->second == 0) transfers_.erase(it);
}

void FtpServer::NoteRefusal(const std::string& peer_ip, const std::string& reason,
                            bool from_loop) {
  std::optional<RefusalLog::Line> line = refusals_->Refused(peer_ip, reason, Clock::now());
  if (line) {
    if (events_.on_refuse) events_.on_refuse(line->ip, line->reason, line->count);
  } else if (!from_loop) {  // the loop reports the count when it is due
    uint64_t one = 1;
    if (write(wake_fd_, &one, sizeof(one)) < 0) {
    }
  }
}

void FtpServer::ConnectionClosed(const std::string& peer_ip) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = per_address_.find(peer_ip);
    if (it != per_address_.end() && --it->second == 0) per_address_.erase(it);
    --connections_;
  }
  if (events_.on_close) events_.on_close(peer_ip);
}

void FtpServer::WorkerLoop() {
  for (;;) {
    std::unique_ptr<Session> s;
    {
      std::unique_lock<std::mutex> lock(mu_);
      ++idle_workers_;
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_workers_;
      if (stopping_) return;
      s = std::move(queue_.front());
      queue_.pop_front();
    }
    Session::Serve r = s->ServeReady();
    // A worker nobody waits for keeps a quick client a moment longer: for it, the way
    // through the loop would cost more than the wait.
    while (r == Session::Serve::kPark && QueueEmpty() && s->WaitBriefly(kBriefWait))
      r = s->ServeReady();
    if (r == Session::Serve::kPark && Park(s)) continue;
    CloseSession(std::move(s));
  }
}

bool FtpServer::QueueEmpty() {
  std::lock_guard<std::mutex> lock(mu_);
  return queue_.empty();
}

}  // namespace receiver
