// The session component: one engine session with its settings and table passwords. A remote
// session reaches its server through the engine manager's RemoteSessionFactory (installed by
// the client/server transport); without one, starting it raises the engine's connection error.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/components/varnexdb_engine.h"
#include "engine/storage/varnexen_session.h"
#include "platform/db/classes.h"

namespace varnex {

class TVARNEXDatabase;

enum TLockProtocol : std::uint8_t { lpPessimistic, lpOptimistic };
enum TSessionType : std::uint8_t { stLocal, stRemote };

class TVARNEXSession : public platform::db::TComponent {
 public:
  // Raises "This auto-session already exists" when the owner holds an auto-named session.
  explicit TVARNEXSession(platform::db::TComponent* Owner = nullptr);
  ~TVARNEXSession() override;
  const char* ClassName() const override { return "TVARNEXSession"; }
  void SetName(const std::string& Name) override;

  bool Active() const { return FHandle != nullptr; }
  void SetActive(bool Value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // The session manager; reading it starts the session.
  TVARNEXSessionManager* Handle();
  bool IsDefault() const { return FIsDefault; }
  void MarkDefault() { FIsDefault = true; }

  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& Value);
  bool AutoSessionName() const { return FAutoSessionName; }
  void SetAutoSessionName(bool Value);

  // Live settings: passed to the manager at once while active.
  bool ForceBufferFlush() const { return FForceBufferFlush; }
  void SetForceBufferFlush(bool Value);
  bool StrictChangeDetection() const { return FStrictChangeDetection; }
  void SetStrictChangeDetection(bool Value);
  std::uint8_t LockRetryCount() const { return FLockRetryCount; }
  void SetLockRetryCount(std::uint8_t Value);
  std::uint16_t LockWaitTime() const { return FLockWaitTime; }
  void SetLockWaitTime(std::uint16_t Value);
  TLockProtocol LockProtocol() const { return FLockProtocol; }
  void SetLockProtocol(TLockProtocol Value);
  std::uint16_t ProgressSteps() const { return FProgressSteps; }
  void SetProgressSteps(std::uint16_t Value);  // above 100: kept
  const std::string& PrivateDir() const { return FPrivateDir; }
  void SetPrivateDir(const std::string& Value);
  bool KeepConnections = true;

  // Inactive-only settings.
  TSessionType SessionType() const { return FSessionType; }
  void SetSessionType(TSessionType Value);
  const std::string& RemoteHost() const { return FRemoteHost; }
  void SetRemoteHost(const std::string& Value);
  const std::string& RemoteAddress() const { return FRemoteAddress; }
  void SetRemoteAddress(const std::string& Value);
  std::int32_t RemotePort() const { return FRemotePort; }
  void SetRemotePort(std::int32_t Value);
  std::uint16_t RemoteTimeout() const { return FRemoteTimeout; }
  void SetRemoteTimeout(std::uint16_t Value);  // below 60: 60
  std::uint16_t RemotePingInterval() const { return FRemotePingInterval; }
  void SetRemotePingInterval(std::uint16_t Value);  // below 30: 30; live
  bool RemoteEncryption() const { return FRemoteEncryption; }
  void SetRemoteEncryption(bool Value);
  const std::string& RemoteEncryptionPassword() const { return FRemoteEncryptionPassword; }
  void SetRemoteEncryptionPassword(const std::string& Value);
  const std::string& RemoteService() const { return FRemoteService; }
  void SetRemoteService(const std::string& Value);
  const std::string& RemoteUser() const { return FRemoteUser; }
  void SetRemoteUser(const std::string& Value);
  const std::string& RemotePassword() const { return FRemotePassword; }
  void SetRemotePassword(const std::string& Value);
  // Live remote settings.
  std::uint8_t RemoteCompression() const { return FRemoteCompression; }
  void SetRemoteCompression(std::uint8_t Value);
  bool RemoteTrace() const { return FRemoteTrace; }
  void SetRemoteTrace(bool Value);
  bool RemotePing() const { return FRemotePing; }
  void SetRemotePing(bool Value);
  // Active remote session: the server's number of this session, else 0.
  std::int32_t CurrentRemoteID() const;

  // Table passwords; the session must be active.
  void AddPassword(const std::string& Password);
  void RemovePassword(const std::string& Password);
  void RemoveAllPasswords();
  // The manager's question for a missing table password: OnPassword's answer (Continue starts
  // false), false without a handler.
  bool GetPassword();

  // Database registry. OpenDatabase starts the session and finds the database by name or
  // makes a temporary one, connects it and raises its use count; CloseDatabase lowers it.
  TVARNEXDatabase* OpenDatabase(const std::string& DatabaseName);
  void CloseDatabase(TVARNEXDatabase* Database);
  TVARNEXDatabase* FindDatabase(const std::string& DatabaseName);
  void DropConnections();
  std::vector<std::string> GetDatabaseNames();
  std::vector<std::string> GetTableNames(const std::string& DatabaseName);
  int DatabaseCount();
  TVARNEXDatabase* GetDatabase(int Index);

  // ---- Remote administration of the database server (varnexdb_admin.cpp) ----
  // The session must be active ("Cannot perform this operation on an inactive session"); a
  // remote one connected to the server's admin port (12006) as an administrator. Each call is
  // the session manager's of the same name: one request, the server's refusals raised
  // (11289-11308). A local session sends nothing: lists come back empty, counts 0, results
  // false, texts handed back empty. No password is ever handed back.
  void GetRemoteUserNames(std::vector<std::string>& List);
  void GetRemoteUser(const std::string& UserName, std::string& UserPassword, std::string& UserDescription,
                     bool& IsAdministrator, std::uint16_t& MaxConnections);
  void AddRemoteUser(const std::string& UserName, const std::string& UserPassword,
                     const std::string& UserDescription, bool IsAdministrator, std::uint16_t MaxConnections);
  // An empty UserPassword keeps the stored one.
  void ModifyRemoteUser(const std::string& UserName, const std::string& UserPassword,
                        const std::string& UserDescription, bool IsAdministrator, std::uint16_t MaxConnections);
  void ModifyRemoteUserPassword(const std::string& UserName, const std::string& UserPassword);
  void DeleteRemoteUser(const std::string& UserName);
  void GetRemoteDatabaseNames(std::vector<std::string>& List);
  void GetRemoteDatabase(const std::string& DatabaseName, std::string& DatabaseDescription, std::string& ServerPath);
  void AddRemoteDatabase(const std::string& DatabaseName, const std::string& DatabaseDescription,
                         const std::string& ServerPath);
  void ModifyRemoteDatabase(const std::string& DatabaseName, const std::string& DatabaseDescription,
                            const std::string& ServerPath);
  void DeleteRemoteDatabase(const std::string& DatabaseName);
  void GetRemoteDatabaseUserNames(const std::string& DatabaseName, std::vector<std::string>& List);
  void GetRemoteDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                             TDatabaseRights& UserRights);
  void AddRemoteDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                             TDatabaseRights RightsToAssign);
  void ModifyRemoteDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                TDatabaseRights RightsToAssign);
  void DeleteRemoteDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser);
  void GetRemoteProcedureNames(std::vector<std::string>& List);
  void GetRemoteProcedure(const std::string& ProcedureName, std::string& ProcedureDescription);
  void AddRemoteProcedure(const std::string& ProcedureName, const std::string& ProcedureDescription);
  void ModifyRemoteProcedure(const std::string& ProcedureName, const std::string& ProcedureDescription);
  void DeleteRemoteProcedure(const std::string& ProcedureName);
  void GetRemoteProcedureUserNames(const std::string& ProcedureName, std::vector<std::string>& List);
  void GetRemoteProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                              TProcedureRights& UserRights);
  void AddRemoteProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                              TProcedureRights RightsToAssign);
  void ModifyRemoteProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                                 TProcedureRights RightsToAssign);
  void DeleteRemoteProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser);
  void GetRemoteEventNames(std::vector<std::string>& List);
  void GetRemoteEvent(const std::string& EventName, TVARNEXEventSchedule& Schedule);
  void AddRemoteEvent(const std::string& EventName, const TVARNEXEventSchedule& Schedule);
  void ModifyRemoteEvent(const std::string& EventName, const TVARNEXEventSchedule& Schedule);
  void DeleteRemoteEvent(const std::string& EventName);
  // The address lists are filled (cleared first).
  void GetRemoteConfig(TVARNEXServerConfig& Config);
  // A ConnectTimeout below 60 is stored as 60; the dead-session check takes the interval.
  void ModifyRemoteConfig(const TVARNEXServerConfig& Config);
  std::int32_t GetRemoteLogCount();
  TVARNEXLogRecord GetRemoteLogRecord(std::int32_t Number);
  void StartRemoteServer();
  void StopRemoteServer();
  std::int32_t GetRemoteMainPort();
  std::int32_t GetRemoteAdminPort();
  std::string GetRemoteMainAddress();
  std::int32_t GetRemoteMainThreadCacheSize();
  std::string GetRemoteAdminAddress();
  std::int32_t GetRemoteAdminThreadCacheSize();
  // The server engine's version and build, for example "4.49 Build 4"; sends nothing.
  std::string GetRemoteEngineVersion();
  // Seconds since the server's main listener was opened, -1 while it is closed.
  std::int64_t GetRemoteUpTime();
  double GetRemoteMemoryUsage();
  std::int32_t GetRemoteSessionCount();
  std::int32_t GetRemoteConnectedSessionCount();
  // False (Info left as it is) when there is no session of that 1-based number.
  bool GetRemoteSessionInfo(std::int32_t SessionNum, TVARNEXServerSessionInfo& Info);
  bool DisconnectRemoteSession(std::int32_t SessionID);
  bool RemoveRemoteSession(std::int32_t SessionID);

  std::function<void(TVARNEXSession*, bool& Continue)> OnPassword;
  std::function<void(TVARNEXSession*)> OnStartup, OnShutdown;
  // Remote events; each hook of the session manager does nothing while its event is empty.
  std::function<void(TVARNEXSession*, std::string& UserName, std::string& Password, bool& Continue)>
      OnRemoteLogin;
  std::function<void(TVARNEXSession*, bool& StayConnected)> OnRemoteTimeout;
  std::function<void(TVARNEXSession*, std::int32_t NumBytes, std::uint16_t PercentDone)>
      OnRemoteSendProgress, OnRemoteReceiveProgress;
  std::function<void(TVARNEXSession*, const TVARNEXTraceRecord& TraceRecord)> OnRemoteTrace;
  std::function<void(TVARNEXSession*, bool& Continue, bool& StopAsking)> OnRemoteReconnect;
  std::function<void(TVARNEXSession*, const std::string& Status, std::uint16_t PercentDone, bool& Abort)>
      OnRemoteProcedureProgress;

 private:
  friend class TVARNEXDatabase;
  void AddDatabase(TVARNEXDatabase* Database);
  void RemoveDatabase(TVARNEXDatabase* Database);
  TVARNEXDatabase* MatchDatabase(const std::string& DatabaseName, bool AnyName);
  void Start();
  void StartRemote();
  void Stop();
  TVARNEXRemoteSettings RemoteSettings() const;
  void PassLiveRemoteSettings();
  void ClearRemoteHooks();
  void CheckInactive() const;
  template <typename T>
  bool ChangeInactive(T& Member, const T& Value);
  void UpdateAutoSessionName();
  bool OwnerHoldsOtherSession(bool AutoOnly) const;

  TVARNEXSessionManager* FHandle = nullptr;
  std::recursive_mutex FDatabaseSection;
  std::vector<TVARNEXDatabase*> FDatabases;
  bool FIsDefault = false;
  bool FUpdatingAutoSessionName = false;
  std::int32_t FSessionNumber = -1;
  std::string FSessionName;
  bool FAutoSessionName = false;
  bool FForceBufferFlush = false, FStrictChangeDetection = false;
  std::uint8_t FLockRetryCount = 15;
  std::uint16_t FLockWaitTime = 100;
  TLockProtocol FLockProtocol = lpPessimistic;
  std::uint16_t FProgressSteps = 20;
  std::string FPrivateDir;
  TSessionType FSessionType = stLocal;
  std::string FRemoteHost, FRemoteAddress = "127.0.0.1";
  std::int32_t FRemotePort = 12005;
  std::uint16_t FRemoteTimeout = 300, FRemotePingInterval = 60;
  bool FRemoteEncryption = false, FRemoteTrace = false, FRemotePing = true;
  std::string FRemoteEncryptionPassword = DefaultEnginePassword;
  std::string FRemoteService, FRemoteUser, FRemotePassword;
  std::uint8_t FRemoteCompression = 0;
};

}  // namespace varnex
