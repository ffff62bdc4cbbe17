// What the engine manager needs of the database server (engine/server): the server manager it
// creates on Initialize when the engine runs as a server, and the server configuration its
// administration calls forward to. The server library implements these interfaces and
// installs a factory in the engine manager (TVARNEXEngineManager::ServerManagerFactory).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace varnex {

class TVARNEXEngineManager;

// The engine's default encryption and configuration password of the database server. A server
// that still uses it protects nothing: the server warns about it or refuses to start.
inline constexpr const char* DefaultEnginePassword = "quorvanedix";

// Server settings Initialize passes on to the server manager.
struct TVARNEXServerSettings {
  std::string ServerName;
  std::string ServerDescription;
  std::string MainAddress;
  std::int32_t MainPort = 0;
  std::int32_t MainThreadCacheSize = 0;
  std::string AdminAddress;
  std::int32_t AdminPort = 0;
  std::int32_t AdminThreadCacheSize = 0;
  bool EncryptedOnly = false;
  std::string EncryptionPassword = DefaultEnginePassword;
  std::string ConfigFileName;
  std::string ConfigPassword = DefaultEnginePassword;

  bool UsesDefaultPasswords() const {
    return EncryptionPassword == DefaultEnginePassword || ConfigPassword == DefaultEnginePassword;
  }
};

struct TVARNEXServerUser {
  std::string Password;
  std::int32_t MaxConnections = 0;
  bool IsAdministrator = false;
  std::string Description;
};

struct TVARNEXServerDatabase {
  std::string Description;
  std::string Directory;
};

struct TVARNEXServerProcedure {
  std::string Description;
};

// Run types, days and months of a scheduled event as the administration calls carry them.
struct TVARNEXServerEvent {
  std::string Description;
  std::uint8_t RunType = 0;  // TEventRunType
  std::int32_t StartDate = 0;
  std::int32_t EndDate = 0;
  std::int32_t StartTime = 0;
  std::int32_t EndTime = 0;
  std::int32_t Interval = 0;
  std::uint8_t DaysOfWeek[7] = {};
  std::uint8_t DayOfMonth = 0;  // TEventDayOfMonth
  std::uint8_t DayOfWeek = 0;   // TEventDayOfWeek
  std::uint8_t Months[12] = {};
  double LastRun = 0;
  bool InProgress = false;
};

struct TVARNEXServerConfig {
  bool DenyLogins = false;
  std::int32_t MaxConnections = 0;
  std::int32_t ConnectTimeout = 0;           // seconds
  std::int32_t DeadSessionInterval = 0;      // seconds
  std::int32_t DeadSessionExpires = 0;
  std::int32_t MaxDeadSessions = 0;
  std::string TempDirectory;
  std::vector<std::string> AuthorizedAddresses;
  std::vector<std::string> BlockedAddresses;
};

struct TVARNEXServerSessionInfo {
  std::int32_t SessionID = 0;
  double CreatedOn = 0;
  double LastConnectedOn = 0;
  std::string UserName;
  std::string UserAddress;
  bool IsEncrypted = false;
  std::string LastUserAddress;
};

using TVARNEXNameList = std::vector<std::string>;

// Each operation returns true on success and false when the named object is missing (for the
// add operations: already present). AddDatabase and ModifyDatabase set InvalidDirectory when the
// directory was the cause.
class TVARNEXServerConfiguration {
 public:
  virtual ~TVARNEXServerConfiguration() = default;

  virtual void GetUserList(TVARNEXNameList& List) = 0;
  virtual bool GetUser(const std::string& UserName, TVARNEXServerUser& User) = 0;
  virtual bool AddUser(const std::string& UserName, const TVARNEXServerUser& User) = 0;
  virtual bool ModifyUser(const std::string& UserName, const TVARNEXServerUser& User) = 0;
  virtual bool ModifyUserPassword(const std::string& UserName, const std::string& Password) = 0;
  virtual bool DeleteUser(const std::string& UserName) = 0;

  virtual void GetAllDatabaseList(TVARNEXNameList& List) = 0;
  virtual bool GetDatabase(const std::string& Name, TVARNEXServerDatabase& Database) = 0;
  virtual bool AddDatabase(const std::string& Name, const TVARNEXServerDatabase& Database,
                           bool& InvalidDirectory) = 0;
  virtual bool ModifyDatabase(const std::string& Name, const TVARNEXServerDatabase& Database,
                              bool& InvalidDirectory) = 0;
  virtual bool DeleteDatabase(const std::string& Name) = 0;
  virtual bool GetDatabaseUserList(const std::string& Name, TVARNEXNameList& List) = 0;
  virtual bool GetDatabaseUser(const std::string& Name, const std::string& UserName,
                               std::uint16_t& Rights) = 0;
  virtual bool AddDatabaseUser(const std::string& Name, const std::string& UserName,
                               std::uint16_t Rights) = 0;
  virtual bool ModifyDatabaseUser(const std::string& Name, const std::string& UserName,
                                  std::uint16_t Rights) = 0;
  virtual bool DeleteDatabaseUser(const std::string& Name, const std::string& UserName) = 0;

  virtual void GetAllProcedureList(TVARNEXNameList& List) = 0;
  virtual bool GetProcedure(const std::string& Name, TVARNEXServerProcedure& Procedure) = 0;
  virtual bool AddProcedure(const std::string& Name, const TVARNEXServerProcedure& Procedure) = 0;
  virtual bool ModifyProcedure(const std::string& Name,
                               const TVARNEXServerProcedure& Procedure) = 0;
  virtual bool DeleteProcedure(const std::string& Name) = 0;
  virtual bool GetProcedureUserList(const std::string& Name, TVARNEXNameList& List) = 0;
  virtual bool GetProcedureUser(const std::string& Name, const std::string& UserName,
                                std::uint8_t& Rights) = 0;
  virtual bool AddProcedureUser(const std::string& Name, const std::string& UserName,
                                std::uint8_t Rights) = 0;
  virtual bool ModifyProcedureUser(const std::string& Name, const std::string& UserName,
                                   std::uint8_t Rights) = 0;
  virtual bool DeleteProcedureUser(const std::string& Name, const std::string& UserName) = 0;

  virtual void GetEventList(TVARNEXNameList& List) = 0;
  virtual bool GetEvent(const std::string& Name, TVARNEXServerEvent& Event) = 0;
  virtual bool AddEvent(const std::string& Name, const TVARNEXServerEvent& Event) = 0;
  virtual bool ModifyEvent(const std::string& Name, const TVARNEXServerEvent& Event) = 0;
  virtual bool DeleteEvent(const std::string& Name) = 0;

  virtual void GetServer(TVARNEXServerConfig& Config) = 0;
  // Stores the settings, marks the configuration changed and writes it to its file.
  virtual void ModifyServer(const TVARNEXServerConfig& Config) = 0;
};

// The database server. Freeing it stops the server.
class TVARNEXServerManager {
 public:
  virtual ~TVARNEXServerManager() = default;

  virtual const std::string& ServerName() const = 0;
  virtual TVARNEXServerConfiguration& ServerConfiguration() = 0;
  // Interval of the dead-session timer, milliseconds.
  virtual void SetDeadSessionTimerInterval(std::uint32_t Milliseconds) = 0;

  virtual void StartMainServer() = 0;
  virtual void StopMainServer() = 0;
  virtual void StartAdminServer() = 0;
  virtual void StopAdminServer() = 0;
  virtual double GetUTCDateTime() = 0;
  virtual std::int32_t GetUpTime() = 0;
  virtual std::int32_t GetMemoryUsage() = 0;
  virtual std::int32_t GetServerSessionCount() = 0;
  virtual std::int32_t GetConnectedServerSessionCount() = 0;
  virtual bool GetServerSessionInfo(std::int32_t SessionNum, TVARNEXServerSessionInfo& Info) = 0;
  virtual bool DisconnectServerSession(std::int32_t SessionID) = 0;
  virtual bool RemoveServerSession(std::int32_t SessionID) = 0;
};

using TVARNEXServerManagerFactory = std::function<std::unique_ptr<TVARNEXServerManager>(
    TVARNEXEngineManager& Engine, const TVARNEXServerSettings& Settings)>;

}  // namespace varnex
