// The remote install against the test sshd on loopback: one install (connect, host-key
// check, copy, ini, unit, restart) and a job list of 50 PCs (addresses 127.0.0.1 to
// 127.0.0.50, one sshd), each next to the same steps done with OpenSSH's ssh and scp.
// The program copied is a stripped trivoksrv of the build. The benchmark runs in a network
// namespace of its own (root), where the sshd listens on every address of its loopback.
#include <benchmark/benchmark.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>

#include <cstdlib>
#include <memory>

#include "audit/RemoteIni.h"
#include "audit/ServiceInstall.h"
#include "audit/tests/TestSshd.h"
#include "audit/ztData.h"
#include "platform/sysunit.h"
#include "service/ServiceInstall.h"

namespace {

using namespace audit;
using namespace audit::testing;

std::vector<std::string> Addresses(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back("127.0.0." + std::to_string(i));
  return out;
}

// Each PC of the job list gets folders of its own below the remote folders (<dir>/<address>),
// as 50 real PCs would: the SSH backend with the paths moved once the address is known.
class PerPcFolders final : public TRemoteHost {
 public:
  PerPcFolders(const TRemoteSettings& s) : host_(NewLinuxRemoteHost(s)), s_(s) {}
  bool Ping(const std::string& ip, int t) override { return host_->Ping(ip, t); }
  std::string ResolveHostName(const std::string& ip) override { return host_->ResolveHostName(ip); }
  bool PortOpen(const std::string& ip, int port, int t) override { return host_->PortOpen(ip, port, t); }
  platform::Status Connect(const std::string& ip) override {
    ip_ = ip;
    return host_->Connect(ip);
  }
  std::string Where() const override { return host_->Where(); }
  platform::Status Stat(const std::string& p, TRemoteStat* st) override { return host_->Stat(Map(p), st); }
  platform::Status ReadFile(const std::string& p, std::size_t cap, std::string* d) override {
    return host_->ReadFile(Map(p), cap, d);
  }
  platform::Status FileSha256(const std::string& p, std::string* h) override { return host_->FileSha256(Map(p), h); }
  platform::Status WriteFile(const std::string& p, std::string_view d, int m) override {
    return host_->WriteFile(Map(p), d, m);
  }
  platform::Status RemoveFile(const std::string& p) override { return host_->RemoveFile(Map(p)); }
  platform::Status Run(const std::vector<std::string>& a, int* st, std::string* out) override {
    return host_->Run(a, st, out);
  }
  platform::Status RunAll(const std::vector<std::vector<std::string>>& c, int* st, std::string* out) override {
    return host_->RunAll(c, st, out);
  }

 private:
  std::string Map(const std::string& p) const {
    for (const std::string& dir : {s_.ProgramDir, s_.UnitDir})
      if (p.rfind(dir + "/", 0) == 0 || p == dir) return dir + "/" + ip_ + p.substr(dir.size());
    return p;
  }
  std::unique_ptr<TRemoteHost> host_;
  TRemoteSettings s_;
  std::string ip_;
};

struct Env {
  TestSshd sshd{{"0.0.0.0"}, Addresses(50)};
  platform::testing::TempDir src;
  TRemoteSettings settings;
  std::string ssh, scp;  // the OpenSSH command lines up to the target
  Env() {
    sshd.TrustHostKey();
    Shell("strip -o '" + src.path() + "/trivoksrv' '" + std::string(TRIVOK_BINARY_DIR) + "/bin/trivoksrv'");
    settings = sshd.Settings();
    const std::string opts = " -F /dev/null -i '" + sshd.dir.path() + "/user_key' -o BatchMode=yes -o StrictHostKeyChecking=yes"
                             " -o UserKnownHostsFile='" + sshd.KnownHosts() + "' -o GlobalKnownHostsFile=/dev/null"
                             " -o LogLevel=ERROR";
    ssh = "ssh -p " + std::to_string(sshd.port) + opts;
    scp = "scp -q -P " + std::to_string(sshd.port) + opts;
  }
  void Reset() const {
    for (const char* rel : {"/opt/trivok/trivoksrv", "/opt/trivok/RemoteTrivok.ini", "/etc/systemd/system/RemoteTrivok.service"})
      fs::remove(sshd.Remote(rel));
    for (const std::string& a : Addresses(50)) {
      for (const char* rel : {"/opt/trivok/", "/etc/systemd/system/"}) {
        fs::remove_all(sshd.Remote(rel + a));
        fs::create_directories(sshd.Remote(rel + a));
      }
    }
    fs::remove(sshd.dir.path() + "/running");
    sshd.ClearCalls();
  }
  // The install's steps as a shell script with ssh and scp: read the ini, merge it here,
  // copy program, ini and unit to temporary names, rename them, reload, enable, restart.
  std::string OpenSshScript(const std::string& address, const std::string& work, bool per_pc) const {
    const std::string host = settings.RemoteUser + "@" + address;
    const std::string sub = per_pc ? "/" + address : "";
    const std::string prog = settings.ProgramDir + sub, unit = settings.UnitDir + sub;
    return "set -e; " + ssh + " " + host + " \"cat '" + prog + "/RemoteTrivok.ini' 2>/dev/null || true\" > '" + work +
           "/old.ini'; " + scp + " '" + src.path() + "/trivoksrv' '" + work + "/RemoteTrivok.ini' " + host + ":'" + prog +
           "/.in-" + address + "/'; " + scp + " '" + work + "/RemoteTrivok.service' " + host + ":'" + unit + "/.RemoteTrivok.service." +
           address + "'; " + ssh + " " + host + " \"cd '" + prog + "' && chmod 600 .in-" + address +
           "/RemoteTrivok.ini && mv -f .in-" + address + "/trivoksrv trivoksrv && mv -f .in-" + address +
           "/RemoteTrivok.ini RemoteTrivok.ini && mv -f '" + unit + "/.RemoteTrivok.service." + address + "' '" + unit +
           "/RemoteTrivok.service' && systemctl daemon-reload && systemctl enable RemoteTrivok.service && "
           "systemctl restart RemoteTrivok.service\"";
  }
  // The files the script sends, prepared as the installer would (ini merged, unit rendered).
  void PrepareOpenSsh(const std::string& address, const std::string& work, bool per_pc) const {
    fs::create_directories(work);
    fs::create_directories(settings.ProgramDir + (per_pc ? "/" + address : "") + "/.in-" + address);
    std::string ini;
    (void)MergeServiceIni("", "scans.example", 2121, true, &ini);
    std::ofstream(work + "/RemoteTrivok.ini") << ini;
    std::string unit;
    (void)platform::RenderServiceUnit(service::ServiceUnitFor(settings.ProgramDir + "/trivoksrv"), &unit);
    std::ofstream(work + "/RemoteTrivok.service") << unit;
  }
};

Env& E() {
  static Env env;
  return env;
}

// Every PC of the list got its unit; else the run is marked as failed.
bool AllInstalled(const Env& e, const std::vector<std::string>& addresses, benchmark::State& state) {
  for (const std::string& a : addresses) {
    if (!fs::exists(e.sshd.Remote("/etc/systemd/system/" + a + "/RemoteTrivok.service"))) {
      state.SkipWithError(("not installed on " + a).c_str());
      return false;
    }
  }
  return true;
}

void BM_InstallLibssh(benchmark::State& state) {
  Env& e = E();
  for (auto _ : state) {
    state.PauseTiming();
    e.Reset();
    state.ResumeTiming();
    TServiceInstall inst({"scans.example", "127.0.0.1", e.src.path(), 2121, svInstallAuto, 1, true}, e.settings,
                         NewLinuxRemoteHost(e.settings));
    bool ok = false;
    inst.DoInstallClient = [&](const TInstallReport& r) { ok = r.Success; };
    inst.Execute();
    if (!ok) state.SkipWithError(inst.LastMessage().c_str());
  }
}
BENCHMARK(BM_InstallLibssh)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InstallOpenSsh(benchmark::State& state) {
  Env& e = E();
  platform::testing::TempDir work;
  for (auto _ : state) {
    state.PauseTiming();
    e.Reset();
    e.PrepareOpenSsh("127.0.0.1", work.path(), false);
    const std::string script = e.OpenSshScript("127.0.0.1", work.path(), false);
    state.ResumeTiming();
    int status = 0;
    Shell(script, &status);
    if (status != 0) state.SkipWithError("ssh/scp failed");
  }
}
BENCHMARK(BM_InstallOpenSsh)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JobList50Libssh(benchmark::State& state) {
  Env& e = E();
  platform::testing::TempDir app;
  fs::copy_file(e.src.path() + "/trivoksrv", app.path() + "/trivoksrv");
  TDM dm(app.path());
  dm.RemoteSettings = e.settings;
  dm.RemoteHostFactory = [](const TRemoteSettings& s) { return std::make_unique<PerPcFolders>(s); };
  dm.JobPauseMin = dm.JobPauseMax = 0;
  dm.FTPServer = "scans.example";
  const auto addresses = Addresses(50);
  dm.AddIpFromList(addresses);
  std::vector<std::string> jobs;
  for (std::size_t i = 0; i < addresses.size(); ++i) jobs.push_back(std::to_string(i + 1) + "=" + addresses[i]);
  for (auto _ : state) {
    state.PauseTiming();
    e.Reset();
    state.ResumeTiming();
    dm.AddScanJobFromList(jobs, svInstallAuto);
    while (dm.ThreadCount() > 0) dm.Calls.WaitAndProcess(5);
    dm.FlushWrites();
    dm.ProcessMessages();
    state.PauseTiming();
    if (!AllInstalled(e, addresses, state)) {
      for (dm.ScanJobView.First(); !dm.ScanJobView.Eof(); dm.ScanJobView.Next())
        if (dm.ScanJobView.FieldByName("ScanMsg")->AsString() != kMsgServiceStart)
          std::fprintf(stderr, "%s: %s\n", dm.ScanJobView.FieldByName("IP")->AsString().c_str(),
                       dm.ScanJobView.FieldByName("ScanMsg")->AsString().c_str());
      break;
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_JobList50Libssh)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JobList50OpenSsh(benchmark::State& state) {
  Env& e = E();
  platform::testing::TempDir work;
  std::string script;
  for (const std::string& a : Addresses(50)) script += "( " + e.OpenSshScript(a, work.path() + "/" + a, true) + " ) & ";
  script += "wait";
  for (auto _ : state) {
    state.PauseTiming();
    e.Reset();
    for (const std::string& a : Addresses(50)) e.PrepareOpenSsh(a, work.path() + "/" + a, true);
    state.ResumeTiming();
    Shell(script);
    state.PauseTiming();
    if (!AllInstalled(e, Addresses(50), state)) break;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_JobList50OpenSsh)->Unit(benchmark::kMillisecond)->UseRealTime();

// A network namespace with only its loopback up: nothing leaves it.
bool OwnNetwork() {
  if (unshare(CLONE_NEWNET) != 0) return false;
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq ifr{};
  std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "lo");
  const bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 && (ifr.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &ifr) == 0);
  if (fd >= 0) close(fd);
  return up;
}

}  // namespace

int main(int argc, char** argv) {
  if (!OwnNetwork()) {
    std::fprintf(stderr, "audit_install_bench: needs a network namespace of its own (run as root)\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
