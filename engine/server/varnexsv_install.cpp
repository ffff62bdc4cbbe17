/*
 * Assembles the database server and hands the engine manager a factory for it. The settings are
 * adjusted before the base manager sees them, then the constructor installs the threads of both
 * listeners, which share one back-off. The log ring is independent of this and guards its queue
 * with its own lock.
 */
#include "engine/server/varnexsv_install.h"

#include <strings.h>

#include "engine/server/varnexsv_adminthread.h"
#include "engine/server/varnexsv_remote.h"
#include "engine/server/varnexsv_serverthread.h"

namespace varnex {

bool IsLoopbackAddress(const std::string& Address) {
  return Address.rfind("127.", 0) == 0 || strcasecmp(Address.c_str(), "localhost") == 0;
}

// Both conditions must hold for a replacement: with a built-in password in force an empty address
// becomes LoopbackAddress, while "localhost" stays as given.
TVARNEXServerSettings SafeServerSettings(const TVARNEXServerSettings& Settings) {
  TVARNEXServerSettings settings = Settings;
  if (settings.UsesDefaultPasswords() && !IsLoopbackAddress(settings.AdminAddress))
    settings.AdminAddress = LoopbackAddress;
  return settings;
}

TVARNEXDatabaseServer::TVARNEXDatabaseServer(TVARNEXEngineManager& Engine, const TVARNEXServerSettings& Settings,
                                             bool StartTimers)
    : TVARNEXTCPServerManager(Engine, SafeServerSettings(Settings), StartTimers),
      FAdminKeptOnLoopback(SafeServerSettings(Settings).AdminAddress != Settings.AdminAddress) {
  InstallServerThreads(*this, LoginBackoff);
  InstallAdminThreads(*this, LoginBackoff);
}

void TVARNEXDatabaseServer::StartMainServer() {
  // Tested before the base call, because that call clears the stopped state; a start while the
  // server already runs logs no warning.
  if (Stopped() && Settings().UsesDefaultPasswords()) LogEvent(lcWarning, leServerStart, DefaultPasswordWarning);
  TVARNEXTCPServerManager::StartMainServer();
}

void TVARNEXDatabaseServer::StartAdminServer() {
  if (FAdminKeptOnLoopback)
    LogEvent(lcWarning, leServerStart, "Admin server kept on loopback while a built-in password is in force");
  TVARNEXTCPServerManager::StartAdminServer();
}

void TVARNEXServerLogRing::Add(const TVARNEXLogRecord& Record) {
  std::lock_guard<std::mutex> g(FLock);
  FRecords.push_back(Record);
  while (FRecords.size() > FCapacity) FRecords.pop_front();
}

std::int32_t TVARNEXServerLogRing::Count() {
  std::lock_guard<std::mutex> g(FLock);
  return static_cast<std::int32_t>(FRecords.size());
}

void TVARNEXServerLogRing::Get(std::int32_t Number, TVARNEXLogRecord& Record) {
  std::lock_guard<std::mutex> g(FLock);
  // The sign is tested before the cast, which would turn -1 into a huge index.
  if (Number >= 0 && static_cast<std::size_t>(Number) < FRecords.size())
    Record = FRecords[static_cast<std::size_t>(Number)];
}

void InstallDatabaseServer(TVARNEXEngineManager& Engine, const TVARNEXServerFolders& Folders) {
  InstallRemoteTransport(Engine);
  // Folders is captured by copy, because the engine may run the factory after the caller's
  // argument is gone.
  Engine.ServerManagerFactory = [Folders](TVARNEXEngineManager& engine, const TVARNEXServerSettings& settings) {
    TVARNEXServerSettings s = settings;
    if (!Folders.BackupDirectory.empty()) s.BackupDirectory = Folders.BackupDirectory;
    if (!Folders.ExchangeDirectory.empty()) s.ExchangeDirectory = Folders.ExchangeDirectory;
    return std::unique_ptr<TVARNEXServerManager>(std::make_unique<TVARNEXDatabaseServer>(engine, s));
  };
}

}  // namespace varnex
