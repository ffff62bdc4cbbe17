// The engine in server mode: InstallDatabaseServer gives the engine manager the remote
// transport and the factory of its database server, whose main listener runs
// TVARNEXServerThread and whose admin listener runs TVARNEXAdminThread connections.
//
// While a built-in password is in force (TVARNEXServerSettings::UsesDefaultPasswords) the
// admin listener is bound to 127.0.0.1 whatever address it was given, and every start of the
// main server logs a warning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "engine/server/varnexsv_manager.h"
#include "engine/server/varnexsv_serverthread.h"
#include "engine/storage/varnexen.h"

namespace varnex {

inline constexpr const char* LoopbackAddress = "127.0.0.1";

// True for an IPv4 loopback address (127.x.x.x) or "localhost".
bool IsLoopbackAddress(const std::string& Address);

// The settings the server runs with: Settings, with the admin listener kept on loopback while
// a built-in password is in force.
TVARNEXServerSettings SafeServerSettings(const TVARNEXServerSettings& Settings);

// The failed logins of both listeners, per client address; a base of the server, so that it
// outlives the connection threads.
struct TVARNEXServerBackoffs {
  TVARNEXLoginBackoff LoginBackoff;
};

// The server manager of a database server, with both connection threads installed.
class TVARNEXDatabaseServer : public TVARNEXServerBackoffs, public TVARNEXTCPServerManager {
 public:
  TVARNEXDatabaseServer(TVARNEXEngineManager& Engine, const TVARNEXServerSettings& Settings,
                        bool StartTimers = true);
  void StartMainServer() override;
  void StartAdminServer() override;

  static constexpr const char* DefaultPasswordWarning =
      "A built-in password is in force: set the encryption and configuration passwords";

 private:
  bool FAdminKeptOnLoopback;
};

// The last entries of the server log, for the log-count and log-record hooks of a host.
// Thread-safe.
class TVARNEXServerLogRing {
 public:
  explicit TVARNEXServerLogRing(std::size_t Capacity = 10000) : FCapacity(Capacity) {}
  // Keeps Record, dropping the oldest one when full.
  void Add(const TVARNEXLogRecord& Record);
  std::int32_t Count();
  // Number 0 is the oldest kept; any other number leaves Record as it is.
  void Get(std::int32_t Number, TVARNEXLogRecord& Record);

 private:
  std::mutex FLock;
  std::deque<TVARNEXLogRecord> FRecords;
  std::size_t FCapacity;
};

// The folders of a host that the engine's settings do not carry: each server session's
// engine session gets them as its BackupDirectories and ExchangeDirectories.
struct TVARNEXServerFolders {
  std::string BackupDirectory, ExchangeDirectory;
};

// Sets the engine manager's ClientSocketFactory, RemoteSessionFactory and
// ServerManagerFactory (a TVARNEXDatabaseServer); a folder given in Folders replaces the one
// of the server's settings.
void InstallDatabaseServer(TVARNEXEngineManager& Engine, const TVARNEXServerFolders& Folders = {});

}  // namespace varnex
