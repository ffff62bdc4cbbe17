// The engine in server mode: InstallDatabaseServer gives the engine manager the remote
// transport and the factory of its database server, whose main listener runs
// TVARNEXServerThread and whose admin listener runs TVARNEXAdminThread connections.
//
// While a built-in password is in force (TVARNEXServerSettings::UsesDefaultPasswords) the
// admin listener is bound to 127.0.0.1 whatever address it was given, and every start of the
// main server logs a warning.
#pragma once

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

// Sets the engine manager's ClientSocketFactory, RemoteSessionFactory and
// ServerManagerFactory (a TVARNEXDatabaseServer).
void InstallDatabaseServer(TVARNEXEngineManager& Engine);

}  // namespace varnex
