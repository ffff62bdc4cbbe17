// A local HTTPS file server for the update check's tests: Python's http.server with ssl on
// 127.0.0.1 at a free port, its certificate made by openssl req -x509 (also the CA file the
// client is given), every request logged as "<method> <path> <User-Agent>".
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "client/tests/client_test_util.h"
#include "platform/tests/deadline.h"

namespace client::views::testing {

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class TLocalHttpsServer {
 public:
  // Serves the files below root; tls is a folder for the certificate, its key and the log.
  TLocalHttpsServer(const std::string& root, const std::string& tls) : cert_(tls + "/cert.pem"), log_(tls + "/requests.log"), errors_(tls + "/server.err") {
    const std::string key = tls + "/key.pem";
    if (client::testing::RunChild({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                   "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert_, "-days",
                                   "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}) != 0) {
      ADD_FAILURE() << "openssl req -x509 failed";
      return;
    }
    WriteFile(log_, "");
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    // The server's own errors, for the failure message.
    posix_spawn_file_actions_addopen(&fa, 2, errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args = {"/usr/bin/python3",
                                     std::string(TRIVOK_SOURCE_DIR) + "/client/views/tests/fixtures/https_server.py",
                                     root, cert_, key, log_};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    char buf[32] = {};
    if (pid_ > 0 && platform::testing::ReadWithin(out[0], buf, sizeof buf - 1) > 0) port_ = std::atoi(buf);
    close(out[0]);
    if (port_ <= 0 || !Listening()) {
      ADD_FAILURE() << "the HTTPS server did not start: " << ReadAll(errors_);
      port_ = 0;
    }
  }
  ~TLocalHttpsServer() {
    if (pid_ <= 0) return;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      ADD_FAILURE() << "the HTTPS server ended early (status " << status << "): " << ReadAll(errors_);
      return;
    }
    kill(pid_, SIGTERM);
    platform::testing::WaitChild(pid_);
  }
  TLocalHttpsServer(const TLocalHttpsServer&) = delete;
  TLocalHttpsServer& operator=(const TLocalHttpsServer&) = delete;

  int Port() const { return port_; }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::string& Cert() const { return cert_; }
  // The requests so far, one line each.
  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadAll(log_));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

 private:
  // A TCP connect to the port succeeds within the child deadline.
  bool Listening() const {
    const auto end = std::chrono::steady_clock::now() + platform::testing::kChildDeadline;
    do {
      const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port_));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(s);
      if (ok) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }

  std::string cert_, log_, errors_;
  pid_t pid_ = 0;
  int port_ = 0;
};

}  // namespace client::views::testing
