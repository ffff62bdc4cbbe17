// Helpers of the receiver tests: a raw FTP control client on 127.0.0.1 and running a command
// line; temporary folders and file reads come from platform/tests/test_support.h.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/loopback.h"
#include "platform/tests/test_support.h"
#include "receiver/FtpServer.h"

namespace receiver::testing {

using platform::testing::FolderNames;
using platform::testing::ReadFileBytes;
using platform::testing::TempDir;
using platform::testing::WriteFileBytes;

// Exit code of one program run by the shell; 124 when it still runs after 60 s (then it is
// killed).
inline int Shell(const std::string& cmd) {
  int st = std::system(("timeout -k 5 60 " + cmd + " >/dev/null 2>&1").c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Waits until pred() holds, at most 20 seconds.
template <class F>
bool WaitUntil(F pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

// A port on 127.0.0.1 that was free a moment ago.
inline int FreePort() { return platform::testing::FreeLoopbackPort(); }

// The local addresses ("127.0.0.1", "::1", ...) on which this process listens for TCP on port,
// read from /proc: unlike a test connection, another process's listener on the same port of
// another address family cannot answer in its place.
inline std::vector<std::string> OwnListenAddresses(int port) {
  std::vector<std::string> inodes;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string t = std::filesystem::read_symlink(e.path(), ec).string();
    if (!ec && t.rfind("socket:[", 0) == 0) inodes.push_back(t.substr(8, t.size() - 9));
  }
  std::vector<std::string> out;
  for (const bool v6 : {false, true}) {
    std::ifstream in(v6 ? "/proc/net/tcp6" : "/proc/net/tcp");
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      f >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      const std::size_t colon = local.find(':');
      if (state != "0A" || colon == std::string::npos || std::stoi(local.substr(colon + 1), nullptr, 16) != port)
        continue;
      if (std::find(inodes.begin(), inodes.end(), inode) == inodes.end()) continue;
      // The address as the kernel prints it: 32-bit words in host order, as hex.
      unsigned char bytes[16] = {};
      const std::string hex = local.substr(0, colon);
      for (std::size_t w = 0; w < hex.size() / 8; ++w) {
        const auto word = static_cast<std::uint32_t>(std::stoul(hex.substr(w * 8, 8), nullptr, 16));
        std::memcpy(bytes + 4 * w, &word, 4);
      }
      char text[INET6_ADDRSTRLEN] = {};
      inet_ntop(v6 ? AF_INET6 : AF_INET, bytes, text, sizeof text);
      out.push_back(text);
    }
  }
  return out;
}

inline int ConnectTcp(int port, const char* from_ip = nullptr) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (from_ip) {
    sockaddr_in src{};
    src.sin_family = AF_INET;
    inet_pton(AF_INET, from_ip, &src.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof(src));
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    close(fd);
    return -1;
  }
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  return fd;
}

// A server on 127.0.0.1 at a free port, account U / P, serving root.
inline FtpServerConfig LoopbackConfig(const std::string& root) {
  FtpServerConfig config;
  config.bind_address = "127.0.0.1";
  config.port = 0;
  config.user = "U";
  config.password = "P";
  config.root_dir = root;
  return config;
}

// A control connection that sends one command and reads one (last line of a) reply.
class RawFtp {
 public:
  explicit RawFtp(int port, const char* from_ip = nullptr) : fd_(ConnectTcp(port, from_ip)) {
    greeting_ = Read();
  }
  const std::string& greeting() const { return greeting_; }
  int fd() const { return fd_; }
  // True when the server closed the connection (within the receive time-out).
  bool ClosedByServer() {
    char c;
    return recv(fd_, &c, 1, 0) == 0;
  }
  ~RawFtp() { Close(); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // The reply text of the command ("227 Entering ...").
  std::string Cmd(const std::string& line) {
    std::string l = line + "\r\n";
    send(fd_, l.data(), l.size(), MSG_NOSIGNAL);
    return Read();
  }
  std::string Read() {
    for (;;) {
      size_t nl;
      while ((nl = buf_.find("\r\n")) != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 2);
        if (line.size() >= 4 && line[3] == ' ' && isdigit(line[0])) return line;
      }
      char b[512];
      ssize_t n = recv(fd_, b, sizeof(b), 0);
      if (n <= 0) return "";
      buf_.append(b, static_cast<size_t>(n));
    }
  }
  bool Login(const std::string& user, const std::string& pass) {
    Cmd("USER " + user);
    return Cmd("PASS " + pass).rfind("230", 0) == 0;
  }
  // Port of a "229 ... (|||p|)" reply.
  static int EpsvPort(const std::string& reply) {
    size_t p = reply.find("(|||");
    return p == std::string::npos ? -1 : std::atoi(reply.c_str() + p + 4);
  }

 private:
  int fd_;
  std::string buf_;
  std::string greeting_;
};

}  // namespace receiver::testing
