// A TRemoteHost over a local folder: remote paths lie below Root, probes answer as set, and
// systemctl is a small state machine that records every call.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "audit/RemoteHost.h"
#include "audit/ServiceInstall.h"

namespace audit::testing {

struct FixturePc {
  std::string Root;
  bool Answers = true, PortOpen = true, LoginOk = true;
  std::string HostName = "pc1";
  bool Running = false;
  bool StopHangs = false;  // "systemctl stop" leaves it running
  std::mutex Mu;
  std::vector<std::string> Calls;  // systemctl arguments, one line per call
  int ProgramWrites = 0;
  std::function<void()> BeforePing;  // e.g. holds the installer until the test lets it go
};

class FixtureRemoteHost final : public TRemoteHost {
 public:
  explicit FixtureRemoteHost(FixturePc& pc) : pc_(pc) {}
  bool Ping(const std::string&, int) override {
    if (pc_.BeforePing) pc_.BeforePing();
    return pc_.Answers;
  }
  std::string ResolveHostName(const std::string&) override { return pc_.HostName; }
  bool PortOpen(const std::string&, int, int) override { return pc_.PortOpen; }
  platform::Status Connect(const std::string& ip) override {
    ip_ = ip;
    return pc_.LoginOk ? platform::Status::OK() : platform::Status::AccessDenied("login refused");
  }
  std::string Where() const override { return "root@" + ip_; }
  platform::Status Stat(const std::string& path, TRemoteStat* st) override {
    std::error_code ec;
    const auto p = Local(path);
    if (!std::filesystem::exists(p, ec)) return platform::Status::NotFound(path);
    st->IsDir = std::filesystem::is_directory(p, ec);
    st->Size = st->IsDir ? 0 : std::filesystem::file_size(p, ec);
    return platform::Status::OK();
  }
  platform::Status ReadFile(const std::string& path, std::size_t cap, std::string* data) override {
    std::ifstream in(Local(path), std::ios::binary);
    if (!in) return platform::Status::NotFound(path);
    std::ostringstream s;
    s << in.rdbuf();
    *data = s.str();
    if (data->size() > cap) return platform::Status::InvalidArgument("too large");
    return platform::Status::OK();
  }
  platform::Status FileSha256(const std::string& path, std::string* hex) override {
    return LocalFileSha256(Local(path), hex);
  }
  platform::Status WriteFile(const std::string& path, std::string_view data, int mode) override {
    if (path.ends_with(std::string("/") + kProgramName)) {
      std::lock_guard lock(pc_.Mu);
      ++pc_.ProgramWrites;
    }
    const std::string tmp = Local(path) + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary);
      if (!out) return platform::Status::AccessDenied(path);
      out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    std::filesystem::permissions(tmp, static_cast<std::filesystem::perms>(mode));
    std::filesystem::rename(tmp, Local(path));
    return platform::Status::OK();
  }
  platform::Status RemoveFile(const std::string& path) override {
    std::error_code ec;
    return std::filesystem::remove(Local(path), ec) ? platform::Status::OK() : platform::Status::NotFound(path);
  }
  platform::Status Run(const std::vector<std::string>& argv, int* exit_status, std::string* output) override {
    std::lock_guard lock(pc_.Mu);
    std::string line;
    for (std::size_t i = 1; i < argv.size(); ++i) line += (i > 1 ? " " : "") + argv[i];
    pc_.Calls.push_back(line);
    *exit_status = 0;
    output->clear();
    const std::string& verb = argv.at(1);
    if (verb == "is-active") {
      *output = pc_.Running ? "active\n" : "inactive\n";
      *exit_status = pc_.Running ? 0 : 3;
    } else if (verb == "stop") {
      if (!pc_.StopHangs) pc_.Running = false;
    } else if (verb == "restart" || verb == "start") {
      pc_.Running = true;
    }
    return platform::Status::OK();
  }

 private:
  std::string Local(const std::string& path) const { return pc_.Root + path; }
  FixturePc& pc_;
  std::string ip_;
};

}  // namespace audit::testing
