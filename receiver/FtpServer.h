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
// Threads: one event-loop thread holds every control connection while it waits: for a command,
// for room to send its reply, or, during a transfer, for the data connection, its data or
// room to send a listing. It accepts, serves everything up to the login (greeting, USER, PASS
// and the few commands allowed before login) and keeps the time-outs. A logged-in connection
// with something to do waits in a queue (at most max_queue) for one of at most max_threads
// worker threads, which serves its commands and moves its transfer on as far as it goes
// without waiting, then hands it back to the loop. So idle, stalled or hostile clients hold
// no worker. Caps (per address and in total) and the lock-out of addresses with many failed
// logins are checked at accept, before anything else is spent on the connection; the cap on
// transfers per address at STOR, LIST and NLST. Refusals are reported at most once per
// address and refusal_log_interval_ms, with a count. The event callbacks run on the loop
// thread or on a worker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/filewrite.h"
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
  size_t max_threads = 25;        // workers: commands and transfers served at once
  size_t max_queue = 500;         // logged-in sessions with a command, waiting for a worker
  size_t max_connections = 500;   // open control connections in all
  size_t max_per_address = 10;    // open control connections from one address
  uint64_t max_upload_size = 64ull << 20;
  int login_timeout_ms = 30000;   // from accept to a successful login; commands do not extend it
  int idle_timeout_ms = 300000;   // logged-in control connection without a command
  int data_timeout_ms = 30000;    // data connection set-up and stalls
  size_t max_transfers_per_address = 10;  // transfers under way from one address; more get 421
  int refusal_log_interval_ms = 60000;    // on_refuse at most once per address this often
  int login_fail_delay_ms = 1000; // before the reply to a wrong password
  int max_login_failures = 3;     // per connection; then it is closed
  int lockout_failures = 20;      // failed logins from one address within lockout_window_s
  int lockout_window_s = 600;     // ... lock that address out for lockout_time_s
  int lockout_time_s = 600;
  uint64_t max_files = 0;         // files in the folder past which uploads get 452; 0: none
  uint64_t min_free_bytes = 0;    // free space below which uploads get 452; 0: none
  int file_group = -1;            // group id of stored files; -1: the process's
};

struct FtpServerEvents {
  std::function<void()> on_start;
  std::function<void()> on_stop;
  std::function<void(const std::string& peer_ip)> on_accept;
  std::function<void(const std::string& peer_ip)> on_close;
  // The file name without folder; called before the final reply goes to the client.
  std::function<void(TransferStatus, const std::string& name)> on_put_done;
  // Connections refused at accept (caps, lock-out) or at a transfer (its cap); reason is a
  // short text. The first refusal from an address is reported at once, later ones at most
  // once per refusal_log_interval_ms: count is the number of refusals since the address's
  // last report, this one included.
  std::function<void(const std::string& peer_ip, const std::string& reason, uint64_t count)>
      on_refuse;
  // A wrong user name or password (the password itself is never passed on).
  std::function<void(const std::string& peer_ip, const std::string& user)> on_login_failed;
  // An address reached lockout_failures and is refused for lockout_time_s.
  std::function<void(const std::string& peer_ip)> on_lockout;
};

class FtpServer {
 public:
  FtpServer();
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
  // Open control connections (before and after login).
  int ConnectionCount() const { return connections_; }
  // The listening port (the real one when config port was 0).
  int Port() const { return bound_port_; }

 private:
  class Session;
  class LoginLoop;
  class RefusalLog;
  void WorkerLoop();
  bool QueueEmpty();  // no session waits for a worker
  void RemoveStaleParts();
  // Queues a logged-in session for a worker; false (s untouched) when the queue is full or
  // the server stops.
  bool HandOver(std::unique_ptr<Session>& s);
  // A worker gives a session that waits for its next command back to the loop; false (s
  // untouched) when the server stops.
  bool Park(std::unique_ptr<Session>& s);
  void CloseSession(std::unique_ptr<Session> s);  // any thread
  void ConnectionClosed(const std::string& peer_ip);  // any thread
  // A transfer from peer_ip begins; false (nothing counted) when that address is at its cap.
  bool BeginTransfer(const std::string& peer_ip);  // any thread
  void EndTransfer(const std::string& peer_ip);    // any thread
  // A refused connection or transfer, reported through on_refuse as RefusalLog allows.
  void NoteRefusal(const std::string& peer_ip, const std::string& reason, bool from_loop);

  FtpServerConfig config_;
  FtpServerEvents events_;
  std::atomic<bool> active_{false};
  std::atomic<int> connections_{0};
  int bound_port_ = 0;
  int listen_fd_ = -1;
  int stop_fd_ = -1;  // eventfd, readable once Stop began
  platform::Folder root_;  // the served folder, when it could be opened
  std::thread acceptor_;
  std::mutex mu_;
  std::map<std::string, size_t> per_address_;  // open connections, under mu_
  std::map<std::string, size_t> transfers_;    // transfers under way, under mu_
  std::unique_ptr<RefusalLog> refusals_;
  std::condition_variable cv_;
  std::deque<std::unique_ptr<Session>> queue_;     // ready for a worker, under mu_
  std::vector<std::unique_ptr<Session>> to_park_;  // back to the loop, under mu_
  int wake_fd_ = -1;                               // eventfd: to_park_ has sessions
  std::vector<std::thread> workers_;
  size_t idle_workers_ = 0;
  bool stopping_ = false;
};

}  // namespace receiver
