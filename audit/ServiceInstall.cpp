#include "audit/ServiceInstall.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "audit/RemoteIni.h"
#include "platform/sysunit.h"
#include "service/ServiceInstall.h"

namespace audit {
namespace {

[[noreturn]] void Raise(const std::string& message) { throw std::runtime_error(message); }

platform::Status ReadLocalFile(const std::string& path, std::string* data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return platform::Status::NotFound("cannot open " + path);
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return platform::Status::IOError("cannot read " + path);
  *data = std::move(s).str();
  return platform::Status::OK();
}

std::string Hex(const unsigned char* p, unsigned n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

}  // namespace

std::string NoAccessMessage(const std::string& where) {
  return "Zugiff auf " + where + " nicht m\xC3\xB6glich";
}

platform::Status LocalFileSha256(const std::string& path, std::string* hex) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return platform::Status::NotFound("cannot open " + path);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) EVP_DigestUpdate(ctx, buf, static_cast<std::size_t>(in.gcount()));
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_DigestFinal_ex(ctx, md, &n);
  EVP_MD_CTX_free(ctx);
  if (in.bad()) return platform::Status::IOError("cannot read " + path);
  *hex = Hex(md, n);
  return platform::Status::OK();
}

TServiceInstall::TServiceInstall(TInstallJob job, TRemoteSettings settings, std::unique_ptr<TRemoteHost> host)
    : job_(std::move(job)), settings_(std::move(settings)), host_(std::move(host)) {
  if (job_.Methode == svInstallAuto || job_.Methode == svInstallMan)
    aLastMessage = "New Scan Thread, please wait..";
  else if (job_.Methode == svUninstall)
    aLastMessage = "New uninstall Thread, please wait..";
}

void TServiceInstall::Report() {
  if (DoInstallClient) DoInstallClient({job_.RecID, aLastMessage, aOK, job_.Methode, aStatus, sHost});
}

std::string TServiceInstall::RemotePath(const char* name) const { return settings_.ProgramDir + "/" + name; }

void TServiceInstall::Execute() {
  aStatus = svStart;
  Report();
  try {
    if (!host_->Ping(job_.Address, settings_.PingTimeoutMs)) Raise(kMsgNoPing);
    sHost = host_->ResolveHostName(job_.Address);
    if (!host_->PortOpen(job_.Address, settings_.SshPort, settings_.PortTimeoutMs)) Raise(kMsgNoShare);
    if (job_.Methode == svInstallAuto || job_.Methode == svInstallMan)
      InstallService();
    else if (job_.Methode == svUninstall)
      UninstallService();
  } catch (const std::exception& e) {
    aLastMessage = e.what();
    aOK = false;
  }
  aStatus = svFinish;
  Report();
  if (settings_.FinishPauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(settings_.FinishPauseMs));
}

void TServiceInstall::Systemctl(const std::vector<std::vector<std::string>>& calls) {
  std::vector<std::vector<std::string>> commands;
  for (const auto& args : calls) {
    commands.push_back({"systemctl"});
    commands.back().insert(commands.back().end(), args.begin(), args.end());
  }
  int status = 0;
  std::string output;
  if (platform::Status s = host_->RunAll(commands, &status, &output); !s.ok()) Raise(s.message());
  if (status != 0) {
    std::string line = "systemctl failed (exit status " + std::to_string(status) + ")";
    const auto end = output.find_last_not_of("\r\n ");
    if (end != std::string::npos) line += ": " + output.substr(0, std::min<std::size_t>(end + 1, 200));
    Raise(line);
  }
}

bool TServiceInstall::ServiceRunning() {
  int status = 0;
  std::string output;
  if (platform::Status s = host_->Run({"systemctl", "is-active", kUnitFile}, &status, &output); !s.ok())
    Raise(s.message());
  const auto end = output.find_first_of("\r\n");
  const std::string state = output.substr(0, end);
  return state == "active" || state == "activating" || state == "deactivating" || state == "reloading";
}

void TServiceInstall::StopService() {
  Systemctl({{"stop", kUnitFile}});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.StopTimeoutMs);
  const int poll = std::clamp(settings_.StopPollMs, 1, 10000);
  while (ServiceRunning()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      aLastMessage = kMsgCannotStop;
      Raise(kMsgCannotStop);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(poll));
  }
  aLastMessage = kMsgStopped;
}

void TServiceInstall::WriteServiceIni() {
  const std::string path = RemotePath(kIniName);
  const std::string where = NoAccessMessage(host_->Where() + ":" + settings_.ProgramDir);
  std::string text;
  platform::Status s = host_->ReadFile(path, kMaxRemoteIniSize, &text);
  if (!s.ok() && !s.IsNotFound()) Raise(where);
  std::string merged;
  if (!MergeServiceIni(text, job_.ServerName, job_.ServerPort, job_.PassiveMode, &merged).ok()) Raise(where);
  if (!host_->WriteFile(path, merged, 0600).ok()) Raise(where);
}

void TServiceInstall::CopyProgram(const std::string& local) {
  std::string data;
  if (platform::Status s = ReadLocalFile(local, &data); !s.ok()) Raise(s.message());
  if (platform::Status s = host_->WriteFile(RemotePath(kProgramName), data, 0755); !s.ok()) Raise(s.message());
}

void TServiceInstall::InstallService() {
  if (platform::Status s = host_->Connect(job_.Address); !s.ok()) Raise(s.message());
  const std::string where = host_->Where() + ":" + settings_.ProgramDir;
  TRemoteStat dir;
  if (!host_->Stat(settings_.ProgramDir, &dir).ok() || !dir.IsDir) Raise(NoAccessMessage(where));
  WriteServiceIni();

  const std::string local = job_.Source + "/" + kProgramName;
  const std::string unit_path = settings_.UnitDir + "/" + kUnitFile;
  std::string unit_text;
  if (platform::Status s = platform::RenderServiceUnit(service::ServiceUnitFor(RemotePath(kProgramName)), &unit_text);
      !s.ok())
    Raise(s.message());
  TRemoteStat st;
  const bool service_exists = host_->Stat(unit_path, &st).ok();
  // Programs carry no version: the same size and SHA-256 mean the same program.
  bool copy = true;
  TRemoteStat remote;
  if (service_exists && host_->Stat(RemotePath(kProgramName), &remote).ok()) {
    std::string local_sha, remote_sha;
    std::error_code ec;
    const auto local_size = std::filesystem::file_size(local, ec);
    if (!ec && local_size == remote.Size && LocalFileSha256(local, &local_sha).ok() &&
        host_->FileSha256(RemotePath(kProgramName), &remote_sha).ok() && local_sha == remote_sha)
      copy = false;
  }
  if (copy) CopyProgram(local);
  // The unit as trivoksrv -INSTALL writes it; rewritten when it differs.
  std::string old_unit;
  std::vector<std::vector<std::string>> calls;
  if (!service_exists || !host_->ReadFile(unit_path, kMaxRemoteIniSize, &old_unit).ok() || old_unit != unit_text) {
    if (platform::Status s = host_->WriteFile(unit_path, unit_text, 0644); !s.ok()) Raise(s.message());
    calls = {{"daemon-reload"}, {"enable", kUnitFile}};
  }
  // Without its unit the service did not exist: nothing runs.
  if (service_exists && ServiceRunning()) {
    if (!calls.empty()) Systemctl(calls);
    calls.clear();
    StopService();
  }
  calls.push_back({"restart", kUnitFile});
  Systemctl(calls);
  aLastMessage = kMsgServiceStart;
  aOK = true;
}

void TServiceInstall::UninstallService() {
  if (!host_->Connect(job_.Address).ok()) Raise(kMsgNoRemoteService);
  const std::string unit_path = settings_.UnitDir + "/" + kUnitFile;
  TRemoteStat st;
  if (!host_->Stat(unit_path, &st).ok()) Raise(kMsgNotInstalled);
  if (ServiceRunning()) StopService();
  Systemctl({{"disable", kUnitFile}});
  if (platform::Status s = host_->RemoveFile(unit_path); !s.ok() && !s.IsNotFound()) Raise(s.message());
  Systemctl({{"daemon-reload"}});
  if (platform::Status s = host_->RemoveFile(RemotePath(kProgramName)); !s.ok() && !s.IsNotFound())
    Raise(s.message());
  aLastMessage = kMsgUninstalled;
  aOK = true;
}

}  // namespace audit
