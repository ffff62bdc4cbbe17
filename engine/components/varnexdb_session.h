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
