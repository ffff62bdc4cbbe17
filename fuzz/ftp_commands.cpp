// The FTP server's command lines and data-channel names (PORT, EPRT, EPSV arguments and
// file names): the input is sent as one client's control stream to a server on loopback,
// and the replies are read until the server closes. The served folder is emptied after
// each input so every input meets the same server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "fuzz/fuzz_target.h"
#include "receiver/FtpServer.h"

namespace {

receiver::FtpServer& Server() {
  static receiver::FtpServer* server = [] {
    const std::string root = fuzz::ScratchFolder() + "/ftp";
    std::filesystem::create_directories(root);
    auto* s = new receiver::FtpServer;
    receiver::FtpServerConfig config;
    config.bind_address = "127.0.0.1";
    config.port = 0;
    config.user = "fuzz";
    config.password = "fuzz";
    config.root_dir = root;
    config.max_threads = 2;
    config.max_upload_size = 1 << 16;
    config.idle_timeout_ms = 2000;
    config.data_timeout_ms = 20;
    s->SetConfig(config);
    if (!s->Start().ok()) std::abort();
    return s;
  }();
  return *server;
}

void EmptyServedFolder() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(fuzz::ScratchFolder() + "/ftp", ec))
    std::filesystem::remove_all(e.path(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  receiver::FtpServer& server = Server();
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) std::abort();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(server.Port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // libFuzzer's timer signal may interrupt the calls; an interrupted connect goes on.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    int err = errno;
    if (err == EINTR) {
      pollfd p{fd, POLLOUT, 0};
      while (poll(&p, 1, 5000) < 0 && errno == EINTR) {
      }
      socklen_t len = sizeof(err);
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    }
    if (err != 0) {
      errno = err;
      std::perror("ftp_commands: connect");
      std::abort();
    }
  }
  // Send and read at once, so a server that answers while the input is still going out
  // never blocks on a full socket.
  size_t sent = 0;
  bool shut = false;
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    if (sent == size && !shut) {
      shutdown(fd, SHUT_WR);
      shut = true;
    }
    pollfd p{fd, static_cast<short>(POLLIN | (shut ? 0 : POLLOUT)), 0};
    if (std::chrono::steady_clock::now() > deadline) break;
    const int ready = poll(&p, 1, 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (p.revents & POLLIN) {
      const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
    }
    if (!shut && (p.revents & POLLOUT)) {
      const ssize_t n = send(fd, data + sent, std::min<size_t>(size - sent, 4096), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      sent += static_cast<size_t>(n);
    }
    if (p.revents & (POLLERR | POLLHUP) && !(p.revents & POLLIN)) break;
  }
  // Closed with a reset: hundreds of inputs a second would otherwise use up the local
  // ports in TIME_WAIT.
  const linger reset{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
  close(fd);
  // The session ends on its own once it sees the close.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (server.ConnectionCount() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  EmptyServedFolder();
  return 0;
}
