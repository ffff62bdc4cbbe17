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

// Rights and schedule values the administration calls carry (as single bytes, rights as bit
// sets).
enum TDatabaseRight : std::uint8_t {
  drRead, drInsert, drUpdate, drDelete, drCreate, drAlter, drDrop, drRename, drMaintain,
  drBackup, drRestore
};
enum TProcedureRight : std::uint8_t { prExecute };
// A rights value: bit n set for right n.
using TVARNEXRights = std::uint32_t;
inline constexpr TVARNEXRights RightBit(unsigned right) { return TVARNEXRights{1} << right; }

enum TEventRunType : std::uint8_t { rtOnce, rtHourly, rtDaily, rtWeekly, rtMonthly, rtMinute };
enum TEventDayOfMonth : std::uint8_t {
  md1st, md2nd, md3rd, md4th, md5th, md6th, md7th, md8th, md9th, md10th, md11th, md12th, md13th,
  md14th, md15th, md16th, md17th, md18th, md19th, md20th, md21st, md22nd, md23rd, md24th, md25th,
  md26th, md27th, md28th, md29th, md30th, md31st, mdFirstDayOfWeek, mdSecondDayOfWeek,
  mdThirdDayOfWeek, mdFourthDayOfWeek, mdLastDayOfWeek
};
enum TEventDayOfWeek : std::uint8_t {
  wdSunday, wdMonday, wdTuesday, wdWednesday, wdThursday, wdFriday, wdSaturday
};
enum TLogCategory : std::uint8_t { lcInformation, lcWarning, lcError };
enum TLogEventType : std::uint8_t {
  leNone, leServerStart, leServerStop, leConnect, leReconnect, leDisconnect, leLogin, leLogout,
  leDeadSession, leNoSession, leAddressBlock, leMaxConnect, leInvalidLogin, leLoginDenied,
  leConfiguration, leScheduledEvent, leEncryptionMismatch, leVersionMismatch
};
// Event type of a remote session's trace record.
enum TTraceEventType : std::uint8_t { teConnect, teReconnect, teDisconnect, teRequest, teReply };

#pragma pack(push, 1)
// The server's log entry (416 bytes). Texts are length-prefixed (a length byte, then up to
// the stated number of characters).
struct TVARNEXLogRecord {
  double DateTime = 0;
  std::uint8_t Category = lcInformation;
  std::uint8_t EventType = leNone;
  std::uint8_t TextLength = 0;
  char Text[255] = {};
  std::int64_t ServerVersion = 0;  // currency: version x 10000
  std::int64_t ClientVersion = 0;
  std::uint8_t ClientAddressLength = 0;
  char ClientAddress[60] = {};
  std::uint8_t ClientEncrypted = 0;
  std::uint8_t ClientUserLength = 0;
  char ClientUser[30] = {};
  std::uint16_t ClientRequest = 0;
  std::uint8_t ClientRequestNameLength = 0;
  char ClientRequestName[30] = {};
  std::uint32_t ClientThread = 0;
  std::uint32_t ClientSession = 0;
};
#pragma pack(pop)
static_assert(sizeof(TVARNEXLogRecord) == 416);

// The engine's default encryption and configuration password of the database server. A server
// that still uses it protects nothing: the server warns about it or refuses to start.
inline constexpr const char* DefaultEnginePassword = "quorvanedix";
// The remote password the client programs start with (their user "Trivok"). A server refuses
// it as a user's password, as it refuses DefaultEnginePassword.
inline constexpr const char* DefaultClientRemotePassword = "qpvn://kd.ulmortexa.z";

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
  // Folders the server sessions' backup and exchange files must lie in (empty: none set).
  std::string BackupDirectory;
  std::string ExchangeDirectory;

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
  std::uint8_t RunType = rtOnce;
  double StartDate = 0;  // day counts
  double EndDate = 0;
  double StartTime = 0;
  double EndTime = 0;
  std::int32_t Interval = 0;
  bool Days[7] = {};  // Sunday first
  std::uint8_t DayOfMonth = md1st;
  std::uint8_t DayOfWeek = wdSunday;
  bool Months[12] = {};  // January first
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
                               TVARNEXRights& Rights) = 0;
  virtual bool AddDatabaseUser(const std::string& Name, const std::string& UserName,
                               TVARNEXRights Rights) = 0;
  virtual bool ModifyDatabaseUser(const std::string& Name, const std::string& UserName,
                                  TVARNEXRights Rights) = 0;
  virtual bool DeleteDatabaseUser(const std::string& Name, const std::string& UserName) = 0;

  virtual void GetAllProcedureList(TVARNEXNameList& List) = 0;
  virtual bool GetProcedure(const std::string& Name, TVARNEXServerProcedure& Procedure) = 0;
  virtual bool AddProcedure(const std::string& Name, const TVARNEXServerProcedure& Procedure) = 0;
  virtual bool ModifyProcedure(const std::string& Name,
                               const TVARNEXServerProcedure& Procedure) = 0;
  virtual bool DeleteProcedure(const std::string& Name) = 0;
  virtual bool GetProcedureUserList(const std::string& Name, TVARNEXNameList& List) = 0;
  virtual bool GetProcedureUser(const std::string& Name, const std::string& UserName,
                                TVARNEXRights& Rights) = 0;
  virtual bool AddProcedureUser(const std::string& Name, const std::string& UserName,
                                TVARNEXRights Rights) = 0;
  virtual bool ModifyProcedureUser(const std::string& Name, const std::string& UserName,
                                   TVARNEXRights Rights) = 0;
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
