// A small FTP server (RFC 959, 2389, 2428, 3659) that receives scan files into one folder.
//
// One account. The folder is flat: names are bare file names inside it, nothing else is
// reachable. The account may log in, store new files, ask their size and date and list the
// folder; it may not download, delete, rename, append or make folders. An upload is written
// to a hidden temporary name (".<name>.<random>.part", never listed or sized) and gets its
// final name only when the whole file arrived; a failed or aborted upload leaves nothing.
// An existing file is never replaced. Data connections go only to or come only from the
// address of the control connection's peer (no FTP bounce).
//
// Threads: one accept thread; connections wait in a queue (at most max_queue) for one of at
// most max_threads worker threads. The event callbacks run on those threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/status.h"

namespace receiver {

enum class TransferStatus { kSuccess, kFail, kAbort };

struct FtpServerConfig {
  std::string server_name = "Trivok ScanFile Server";
  std::string bind_address = "0.0.0.0";  // an IPv4 or IPv6 literal
  int port = 21;                          // 0: any free port (see FtpServer::Port)
  std::string user;
  std::string password;
  std::string root_dir;  // empty: every file command is refused
  size_t max_threads = 25;
  size_t max_queue = 500;
  uint64_t max_upload_size = 64ull << 20;
  int idle_timeout_ms = 300000;  // control connection without a command
  int data_timeout_ms = 60000;   // data connection set-up and stalls
};

struct FtpServerEvents {
  std::function<void()> on_start;
  std::function<void()> on_stop;
  std::function<void(const std::string& peer_ip)> on_accept;
  std::function<void(const std::string& peer_ip)> on_close;
  // The file name without folder; called before the final reply goes to the client.
  std::function<void(TransferStatus, const std::string& name)> on_put_done;
};

class FtpServer {
 public:
  FtpServer() = default;
  ~FtpServer();
  FtpServer(const FtpServer&) = delete;
  FtpServer& operator=(const FtpServer&) = delete;

  // REQUIRES: not active. Takes effect at the next Start.
  void SetConfig(FtpServerConfig config);
  const FtpServerConfig& config() const { return config_; }
  void SetEvents(FtpServerEvents events);

  // Listens and starts serving; on_start runs before it returns. Fails (nothing started)
  // when the address cannot be bound.
  platform::Status Start();
  // Closes the listener and every connection (uploads in progress are aborted), waits for
  // all threads; on_stop runs before it returns. No-op when not active. Not from a callback.
  void Stop();
  bool Active() const { return active_; }
  // Connections being served now.
  int ConnectionCount() const { return connections_; }
  // The listening port (the real one when config port was 0).
  int Port() const { return bound_port_; }

 private:
  class Session;
  struct Pending {
    int fd;
  };
  void AcceptLoop();
  void WorkerLoop();
  void RemoveStaleParts();

  FtpServerConfig config_;
  FtpServerEvents events_;
  std::atomic<bool> active_{false};
  std::atomic<int> connections_{0};
  int bound_port_ = 0;
  int listen_fd_ = -1;
  int stop_fd_ = -1;  // eventfd, readable once Stop began
  int root_fd_ = -1;
  std::thread acceptor_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Pending> queue_;
  std::vector<std::thread> workers_;
  size_t idle_workers_ = 0;
  bool stopping_ = false;
};

}  // namespace receiver
