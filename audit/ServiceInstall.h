// TServiceInstall: the work on one PC of the network audit. It probes the PC, looks up its
// name and installs, re-installs or removes the scan service RemoteTrivok over a
// TRemoteHost, reporting its start and its end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audit/RemoteHost.h"

namespace audit {

enum TInstMethode { svInstallAuto = 0, svInstallMan = 1, svUninstall = 2, svGetHostName = 3 };
enum TInstStatus { svStart, svFinish };

// What an installer reports (the DoInstallClient event).
struct TInstallReport {
  std::int32_t RecID = 0;
  std::string Msg;
  bool Success = false;
  TInstMethode Methode = svInstallAuto;
  TInstStatus Status = svStart;
  std::string Host;
};

inline constexpr const char* kMsgNoPing = "Ping antwortet nicht";
inline constexpr const char* kMsgNoShare = "Keine Datei und Druckfreigabe";
inline constexpr const char* kMsgCannotStop = "Cannot stop Service";
inline constexpr const char* kMsgStopped = "Service currently stopt";
inline constexpr const char* kMsgServiceStart = "Service Start";
inline constexpr const char* kMsgNoRemoteService = "Zugriff auf Remote Service nicht m\xC3\xB6glich";
inline constexpr const char* kMsgNotInstalled = "Kein RemoteClient installiert";
inline constexpr const char* kMsgUninstalled = "Deinstallation success";
inline constexpr const char* kProgramName = "trivoksrv";
inline constexpr const char* kIniName = "RemoteTrivok.ini";
inline constexpr const char* kUnitFile = "RemoteTrivok.service";
// "Zugiff auf <where> nicht möglich".
std::string NoAccessMessage(const std::string& where);

struct TInstallJob {
  std::string ServerName;  // receiving server written into the ini
  std::string Address;     // the PC (IPv4 text)
  std::string Source;      // folder holding trivoksrv
  std::int32_t ServerPort = 21;
  TInstMethode Methode = svInstallAuto;
  std::int32_t RecID = 0;
  bool PassiveMode = false;
};

class TServiceInstall {
 public:
  TServiceInstall(TInstallJob job, TRemoteSettings settings, std::unique_ptr<TRemoteHost> host);

  // Called on the installer's thread with each report.
  std::function<void(const TInstallReport&)> DoInstallClient;
  // The run: both reports, the steps between.
  void Execute();

  const std::string& LastMessage() const { return aLastMessage; }

 private:
  void Report();
  // Each raises std::runtime_error with the row's message.
  void InstallService();
  void UninstallService();
  void WriteServiceIni();
  void CopyProgram(const std::string& local);
  bool ServiceRunning();
  void StopService();
  // systemctl with each argument list in turn.
  void Systemctl(const std::vector<std::vector<std::string>>& calls);
  std::string RemotePath(const char* name) const;

  TInstallJob job_;
  TRemoteSettings settings_;
  std::unique_ptr<TRemoteHost> host_;
  std::string sHost;
  std::string aLastMessage;
  bool aOK = false;
  TInstStatus aStatus = svStart;
};

// SHA-256 of a local file as 64 lower-case hex digits.
platform::Status LocalFileSha256(const std::string& path, std::string* hex);

}  // namespace audit
