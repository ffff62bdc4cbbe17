// What the installer needs of one remote PC: the probes, a login, files in its folders and
// commands run as root. LinuxRemoteHost does it over SSH (libssh); tests use a folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace audit {

// Settings of the remote install (registry stand-in, Software\Malvorn\Trivok\Pellith\Remote).
struct TRemoteSettings {
  std::string RemoteUser = "root";
  std::string KeyFile;         // private key (OpenSSH format, no passphrase); empty: ssh-agent
  std::string KnownHostsFile;  // OpenSSH known_hosts; empty: ~/.ssh/known_hosts
  int SshPort = 22;
  std::string ProgramDir = "/opt/trivok";
  std::string UnitDir = "/etc/systemd/system";
  int PingTimeoutMs = 300;
  int PortTimeoutMs = 100;
  int ConnectTimeoutS = 10;
  // The stop wait: polls of 1-10 s, given up after StopTimeoutMs.
  int StopPollMs = 1000;
  int StopTimeoutMs = 30000;
  int FinishPauseMs = 250;
};

inline constexpr const char* kRemoteSettingsKey = "Software\\Malvorn\\Trivok\\Pellith\\Remote";
// The settings of the user's registry store (values RemoteUser, KeyFile, KnownHostsFile,
// SshPort, ProgramDir, UnitDir); a missing or unfit value keeps its default (folders must be
// absolute, names and paths free of control characters, the port 1 to 65535).
TRemoteSettings ReadRemoteSettings();

struct TRemoteStat {
  bool IsDir = false;
  std::uint64_t Size = 0;
};

class TRemoteHost {
 public:
  virtual ~TRemoteHost() = default;
  // ICMP echo within the timeout (see LinuxRemoteHost for the stand-in without ICMP).
  virtual bool Ping(const std::string& ip, int timeout_ms) = 0;
  // The reverse lookup's name; empty when there is none.
  virtual std::string ResolveHostName(const std::string& ip) = 0;
  // A TCP connection to the port within the timeout.
  virtual bool PortOpen(const std::string& ip, int port, int timeout_ms) = 0;
  // Logs in; the message of a failure is the text to show (host-key refusals included).
  virtual platform::Status Connect(const std::string& ip) = 0;
  // "user@host" for messages.
  virtual std::string Where() const = 0;
  // After Connect. Links are followed; NotFound when missing.
  virtual platform::Status Stat(const std::string& path, TRemoteStat* st) = 0;
  // The whole file; an error when it is larger than cap.
  virtual platform::Status ReadFile(const std::string& path, std::size_t cap, std::string* data) = 0;
  // SHA-256 of the file as 64 lower-case hex digits.
  virtual platform::Status FileSha256(const std::string& path, std::string* hex) = 0;
  // Written to a temporary name in the same folder, then renamed over path.
  virtual platform::Status WriteFile(const std::string& path, std::string_view data, int mode) = 0;
  // NotFound when missing.
  virtual platform::Status RemoveFile(const std::string& path) = 0;
  // Runs the program with its arguments as root (through "sudo -n" when the login is not
  // root); the exit status and what it printed.
  virtual platform::Status Run(const std::vector<std::string>& argv, int* exit_status, std::string* output) = 0;
  // Runs the commands in turn up to the first that fails; its exit status (0 when all
  // succeed). The SSH backend runs them on one channel.
  virtual platform::Status RunAll(const std::vector<std::vector<std::string>>& commands, int* exit_status,
                                  std::string* output) {
    *exit_status = 0;
    for (const auto& argv : commands) {
      if (platform::Status s = Run(argv, exit_status, output); !s.ok() || *exit_status != 0) return s;
    }
    return platform::Status::OK();
  }
};

// The SSH backend of one PC.
std::unique_ptr<TRemoteHost> NewLinuxRemoteHost(const TRemoteSettings& settings);

// Probes without a login (used by the SSH backend, and by tests on loopback).
bool PingHost(const std::string& ip, int timeout_ms, int fallback_port);
std::string ReverseLookup(const std::string& ip);
bool TcpPortOpen(const std::string& ip, int port, int timeout_ms, bool refused_answers = false);

// A word quoted for a POSIX shell.
std::string ShellQuote(std::string_view word);

}  // namespace audit
