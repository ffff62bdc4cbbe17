// The session manager: one session of the engine, created and owned by the engine manager
// (TVARNEXEngineManager::StartSession). It owns the session's open databases (a registry of
// handle objects, at most 512, with use counts), its settings, its private directory and the
// hooks through which the application or a server takes decisions.
//
// A session is local, or remote for its whole connected life: a remote session reaches its
// server through a TVARNEXRemoteSession installed by the client/server library (Remote);
// every remote operation is one request and one reply under the session's request lock.
//
// Private directory: temporary result tables live there. The default is a folder of the
// current user below the temporary directory ("varnex-<uid>"), created 0700; one that exists
// but belongs to someone else or lets others in is not used (the session falls back to a
// folder of its own process). Temporary files in it are created exclusively, never through a
// link, readable by the owner only.
//
// Thread safety: one thread at a time uses a session (a remote session's ping thread takes
// the request lock of TVARNEXRemoteSession).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/varnexen_server.h"
#include "engine/support/varnexlb_base.h"
#include "engine/support/varnexlb_handles.h"

namespace varnex {

class TVARNEXEngineManager;
class TVARNEXDatabaseManager;
class TVARNEXCursor;
class TVARNEXDatabaseCursor;
class TVARNEXDatabaseStatement;
class TVARNEXPassword;
class TVARNEXReplyReader;
struct TVARNEXProcedureCall;

inline constexpr std::int32_t MaxSessionDatabases = 512;

// Right numbers of OnCheckRights and of the ServerRights bits of a database.
enum TVARNEXRightNumber : std::uint8_t {
  rnRead = 0, rnInsert, rnUpdate, rnDelete, rnCreate, rnAlter, rnDrop, rnRename, rnMaintain,
  rnBackup, rnRestore
};

// Where and how a remote session connects (the session component fills it).
struct TVARNEXRemoteSettings {
  std::string Host;
  std::string Address = "127.0.0.1";
  std::int32_t Port = 12005;
  std::string Service;
  std::string UserName, Password;
  bool Encrypted = false;
  // Keys the wire cipher and the login block; must equal the server's.
  std::string EncryptPassword = DefaultEnginePassword;
  std::uint8_t Compression = 0;  // zlib level 0..9
  std::uint16_t TimeOut = 300;   // seconds to wait for a reply
  bool Ping = false;
  std::uint16_t PingInterval = 60;  // seconds
  bool Tracing = false;
  // Largest reply (and inflated reply) accepted.
  std::int32_t MaxMessageSize = 64 * 1024 * 1024;
};

// A length byte and up to 255 characters.
struct TVARNEXTraceText {
  std::uint8_t Length = 0;
  char Text[255] = {};
  void Assign(const std::string& Value);
  std::string Value() const { return std::string(Text, Length); }
};

#pragma pack(push, 1)
// What a remote session reports of each connect, reconnect, disconnect, request and reply.
struct TVARNEXTraceRecord {
  double DateTime = 0;
  std::uint8_t EventType = teConnect;
  std::uint32_t ElapsedTime = 0;  // milliseconds
  bool RemoteEncryption = false;
  std::uint8_t RemoteCompression = 0;
  TVARNEXTraceText RemoteHost, RemoteAddress;
  std::int32_t RemotePort = 0;
  TVARNEXTraceText RemoteService, RemoteUser;
  std::uint16_t RemoteRequestID = 0;
  TVARNEXTraceText RemoteRequestName;
  std::int32_t RemoteRequestSize = 0;
  std::uint16_t RemoteReplyResultID = 0;
  TVARNEXTraceText RemoteReplyResultName;
  std::int32_t RemoteReplySize = 0;
};
#pragma pack(pop)

// The request machinery of a remote session (the client/server library implements it). Each
// step raises the engine's error on failure.
class TVARNEXRemoteSession {
 public:
  virtual ~TVARNEXRemoteSession() = default;

  // Opens the connection and binds a server session (request 0); 11280 when the socket
  // cannot be opened, the server's refusal code otherwise.
  virtual void Connect() = 0;
  // Request 20 with the settings' user, asking OnLogin after each refusal; 11287 after the
  // third.
  virtual void Login() = 0;
  // Request 30 without waiting for a reply, then Disconnect; never raises.
  virtual void Logout() = 0;
  virtual void Disconnect() = 0;
  virtual bool Connected() const = 0;

  virtual bool LoggedIn() const = 0;
  // The request lock of the session (shared with its ping thread).
  virtual void BeginRequest() = 0;
  virtual void EndRequest() = 0;
  // Makes sure the session is connected, reconnecting (asking the user when Interactive).
  virtual void CheckConnection(bool Interactive) = 0;
  virtual void SetRequestCode(std::uint32_t Code) = 0;
  // One parameter: 4-byte length, then the bytes.
  virtual void Pack(const void* Buffer, std::uint32_t Size) = 0;
  virtual void PackString(const std::string& Text) = 0;
  virtual void EndPack() = 0;
  virtual void SendRequest() = 0;
  // Receives one reply, answering password and procedure-progress callbacks itself; returns
  // the reply's result code (VARNEX_REMOTECALLBACK for a callback the caller must serve).
  virtual std::uint16_t ReceiveReply() = 0;
  virtual std::uint32_t CallbackType() const = 0;
  virtual void Unpack(void* Buffer, std::uint32_t Size) = 0;
  virtual std::string UnpackString() = 0;
  // Raises the server's error when the reply carries one.
  virtual void CheckForException() = 0;
  // After a failed exchange: false when the user refused to reconnect.
  virtual bool Reconnect() = 0;
  // "host:port" of the server, for 11276.
  virtual std::string RemoteLocation() const = 0;
  // The server engine's version (for example 4.49) and build.
  virtual double RemoteEngineVersion() const = 0;
  virtual std::int32_t RemoteEngineBuildNumber() const = 0;
  virtual bool IsEncrypted() const = 0;
  // Request 40 with all six settings of the session.
  virtual void SetSessionParams() = 0;
  // Request 60 (open) and 70 (close) of a database; 80, 90, 100 of passwords.
  virtual void OpenDataDir(TVARNEXDatabaseManager& Database, bool KeepSharedTablesOpen) = 0;
  virtual void CloseDataDir(TVARNEXDatabaseManager& Database) = 0;
  virtual void AddPassword(const std::string& Text) = 0;
  virtual void DeletePassword(const std::string& Text) = 0;
  virtual void DeleteAllPasswords() = 0;
  // The reply being read (for the table managers of remote tables).
  virtual TVARNEXReplyReader* CurrentReply() = 0;
  // Takes the settings that may change while connected: compression, tracing, time-out, ping
  // and its interval (the others stay).
  virtual void SetLiveSettings(const TVARNEXRemoteSettings& Settings) { (void)Settings; }
  // The server's number of this session (0 before the first connect).
  virtual std::int32_t RemoteID() const { return 0; }
  // Sends the packed request and receives its reply (a client may reconnect and repeat once).
  virtual void SendReceive() {
    SendRequest();
    ReceiveReply();
  }
};

// Handlers a database passes to its cursors and statements.
struct TVARNEXDatabaseEventHandlers {
  std::function<bool(void* DataSet, TVARNEXCursor* Cursor, std::int32_t RecordSize,
                     std::int32_t RecordNumber, const void* RecordBuffer)>
      OnFilter;
  std::function<void(const std::string& Step, bool& Abort)> OnAbortProgress;
  std::function<void(const std::string& Text, bool& Continue)> OnDataLost;
  std::function<void(std::uint16_t PercentDone)> OnProgress;
  std::function<void(const std::string& Text)> OnLog;
  std::function<void(const std::string& Step, std::uint16_t PercentDone)> OnSteppedProgress;
};

class TVARNEXSessionManager : public TVARNEXBaseObject {
 public:
  explicit TVARNEXSessionManager(TVARNEXEngineManager* Owner);
  // Resets every database (first without, then with cursors) and frees them.
  ~TVARNEXSessionManager() override;

  TVARNEXEngineManager* EngineManager() const { return FEngineManager; }

  // ---- Databases -------------------------------------------------------------------------

  // The database of that directory (and, with CompareNames, that name) once more, or a new
  // one with use count 1. Without a path a local session takes the current directory, except
  // for "Memory". A 513th database raises "Handle objects container capacity (512) exceeded"
  // and registers nothing; an open that fails registers nothing.
  TVARNEXDatabaseManager* OpenDatabase(const std::string& DatabaseName,
                                       const std::string& DatabasePath,
                                       bool KeepSharedTablesOpen, bool NoRemoteCall,
                                       bool CompareNames);
  // One use less; the last frees the database (a remote server is told, never raising).
  void CloseDatabase(TVARNEXDatabaseManager* ExistingDatabaseManager, bool NoRemoteCall);
  bool HasOpenDirectories() const;
  std::size_t DatabaseCount() const;
  TVARNEXHandleObjects& DatabaseManagers() { return FDatabaseManagers; }
  // Cursor, filter, abort-progress, ... handlers for every open database.
  void SetDatabaseEventHandlers(const TVARNEXDatabaseEventHandlers& Handlers);

  // ---- Settings (a remote session sends all six again on a change) ------------------------

  bool ForceBufferFlush() const { return FForceBufferFlush; }
  bool StrictChangeDetection() const { return FStrictChangeDetection; }
  std::uint8_t LockRetries() const { return FLockRetries; }
  std::uint16_t LockWait() const { return FLockWait; }
  std::uint8_t LockProtocol() const { return FLockProtocol; }
  std::uint16_t Progress() const { return FProgress; }
  // 100 / Progress; 100 when Progress is 0.
  std::uint16_t ProgressPercent() const { return FProgress == 0 ? 100 : 100 / FProgress; }
  void SetForceBufferFlush(bool Value);
  void SetStrictChangeDetection(bool Value);
  void SetLockRetries(std::uint8_t Value);
  void SetLockWait(std::uint16_t Value);
  void SetLockProtocol(std::uint8_t Value);
  void SetProgress(std::uint16_t Value);

  // The stored directory, or the current directory when it is empty; trailing delimiter.
  std::string PrivateDirectory() const;
  // Empty clears it; otherwise stored trimmed with a trailing delimiter.
  void SetPrivateDirectory(const std::string& Value);

  // Folders that backup and restore file names must lie in; empty: any folder the process
  // may write (a server sets its configured backup folder).
  std::vector<std::string> BackupDirectories;
  // Backup and restore names resolved against BackupDirectories: a bare name goes into the
  // first folder; a name with a folder must lie directly in one of them. "" when refused.
  std::string ResolveBackupName(const std::string& BackupName) const;
  // Folders a server session's exchange files (imports and exports) must lie in; empty: no
  // such limit (local sessions).
  std::vector<std::string> ExchangeDirectories;

  // ---- Table passwords -------------------------------------------------------------------
  // Entries are only freed with the session: open tables keep using the cipher of the entry
  // that opened them, and a password added again takes its old entry back. A remote session
  // sends them to its server instead (requests 80, 90, 100).

  // Nothing for an empty text or one already known.
  void AddPassword(const std::string& Text);
  void DeletePassword(const std::string& Text);
  void DeleteAllPasswords();
  bool CheckForPassword(const std::string& Text) const;
  TVARNEXPassword* GetDataPassword(const std::string& Text) const;
  // The first entry whose proof is the table's 16 stored bytes.
  TVARNEXPassword* FindPasswordByDigest(const std::uint8_t* Digest) const;
  // OnPassword's answer; false without a handler.
  bool AskForPassword();
  std::size_t PasswordCount() const { return FPasswordList.size(); }

  // ---- Remote ----------------------------------------------------------------------------

  // Installed by the client/server library for a remote session; nullptr locally.
  TVARNEXRemoteSession* Remote = nullptr;
  // Takes a remote session made by the engine manager's RemoteSessionFactory and points
  // Remote at it (nullptr: local again).
  void SetRemoteSession(std::unique_ptr<TVARNEXRemoteSession> Session) {
    FRemoteSession = std::move(Session);
    Remote = FRemoteSession.get();
  }
  bool IsRemote() const { return Remote != nullptr; }
  TVARNEXReplyReader* Reply() const { return Remote ? Remote->CurrentReply() : nullptr; }

  // ---- Remote administration (varnexen_remoteadmin.cpp) ------------------------------------
  // One request each to the server's admin listener; a local session sends nothing: lists
  // stay empty, counts and results are 0 or false, values handed back are left as they are.
  // Days of the month and of the week count from 1, as the server stores them. No password
  // comes back: GetRemoteUser leaves User.Password empty.

  void GetRemoteUserNames(TVARNEXNameList& List);
  void GetRemoteUser(const std::string& UserName, TVARNEXServerUser& User);
  void AddRemoteUser(const std::string& UserName, const TVARNEXServerUser& User);
  void ModifyRemoteUser(const std::string& UserName, const TVARNEXServerUser& User);
  // Request 840, on the main listener: the session's own user only.
  void ModifyRemoteUserPassword(const std::string& UserName, const std::string& Password);
  void DeleteRemoteUser(const std::string& UserName);
  void GetRemoteDatabaseNames(TVARNEXNameList& List);
  void GetRemoteDatabase(const std::string& DatabaseName, TVARNEXServerDatabase& Database);
  void AddRemoteDatabase(const std::string& DatabaseName, const TVARNEXServerDatabase& Database);
  void ModifyRemoteDatabase(const std::string& DatabaseName, const TVARNEXServerDatabase& Database);
  void DeleteRemoteDatabase(const std::string& DatabaseName);
  void GetRemoteDatabaseUserNames(const std::string& DatabaseName, TVARNEXNameList& List);
  void GetRemoteDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                             TVARNEXRights& Rights);
  void AddRemoteDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                             TVARNEXRights Rights);
  void ModifyRemoteDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                TVARNEXRights Rights);
  void DeleteRemoteDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser);
  void GetRemoteProcedureNames(TVARNEXNameList& List);
  void GetRemoteProcedure(const std::string& ProcedureName, TVARNEXServerProcedure& Procedure);
  void AddRemoteProcedure(const std::string& ProcedureName, const TVARNEXServerProcedure& Procedure);
  void ModifyRemoteProcedure(const std::string& ProcedureName, const TVARNEXServerProcedure& Procedure);
  void DeleteRemoteProcedure(const std::string& ProcedureName);
  void GetRemoteProcedureUserNames(const std::string& ProcedureName, TVARNEXNameList& List);
  void GetRemoteProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                              TVARNEXRights& Rights);
  void AddRemoteProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                              TVARNEXRights Rights);
  void ModifyRemoteProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                                 TVARNEXRights Rights);
  void DeleteRemoteProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser);
  void GetRemoteEventNames(TVARNEXNameList& List);
  void GetRemoteEvent(const std::string& EventName, TVARNEXServerEvent& Event);
  void AddRemoteEvent(const std::string& EventName, const TVARNEXServerEvent& Event);
  void ModifyRemoteEvent(const std::string& EventName, const TVARNEXServerEvent& Event);
  void DeleteRemoteEvent(const std::string& EventName);
  // The address lists are appended to Config's.
  void GetRemoteConfig(TVARNEXServerConfig& Config);
  void ModifyRemoteConfig(const TVARNEXServerConfig& Config);
  std::int32_t GetRemoteLogCount();
  // Record is zero-filled first.
  void GetRemoteLogRecord(std::int32_t Number, TVARNEXLogRecord& Record);
  void StartRemoteServer();
  void StopRemoteServer();
  // Seconds since the main listener started, -1 while it is stopped.
  std::int64_t GetRemoteUpTime();
  double GetRemoteMemoryUsage();
  std::int32_t GetRemoteMainPort();
  std::int32_t GetRemoteAdminPort();
  std::string GetRemoteMainAddress();
  std::int32_t GetRemoteMainThreadCacheSize();
  std::string GetRemoteAdminAddress();
  std::int32_t GetRemoteAdminThreadCacheSize();
  std::int32_t GetRemoteSessionCount();
  std::int32_t GetRemoteConnectedSessionCount();
  // False (Info left as it is) when there is no main-server session of that 1-based number.
  bool GetRemoteSessionInfo(std::int32_t SessionNum, TVARNEXServerSessionInfo& Info);
  bool DisconnectRemoteSession(std::int32_t SessionID);
  bool RemoveRemoteSession(std::int32_t SessionID);
  // The server engine's version and build, for example "4.49 Build 4"; sends nothing ("" locally).
  std::string GetRemoteEngineVersion();

  // ---- Server and callbacks --------------------------------------------------------------

  // The engine runs as a server and the session is not inside a callback of the engine.
  bool IsServer() const;
  bool InsideEngine() const { return FInsideEngine; }
  // Entering keeps OnPassword aside; leaving puts it back.
  void SetInsideEngine(bool Value);
  void SetOnPassword(std::function<bool()> Handler);
  const std::function<bool()>& OnPassword() const { return FOnPassword; }

  std::function<bool(std::string& UserName, std::string& Password)> OnLogin;
  std::function<void(bool& StayConnected)> OnTimeout;
  std::function<void(std::int32_t NumBytes, std::uint16_t PercentDone)> OnSend, OnReceive;
  std::function<void(bool& Continue, bool& StopAsking)> OnReconnect;
  std::function<void(const std::string& DatabaseName, std::string& Path)> OnGetPath;
  std::function<void(const std::string& DatabaseName, std::uint32_t& Rights)> OnGetRights;
  // Raises when the right is missing.
  std::function<void(TVARNEXDatabaseManager* Database, std::uint8_t RightToCheck)> OnCheckRights;
  std::function<void(const std::string& Status, std::uint16_t PercentDone, bool& Abort)>
      OnProcedureProgress;
  std::function<void(TVARNEXDatabaseStatement*)> OnRemoveStatementManager;
  std::function<void(TVARNEXDatabaseCursor*)> OnRemoveCursor;
  // A remote session's trace records (while its settings' Tracing is on).
  std::function<void(const TVARNEXTraceRecord& Record)> OnTrace;

  void DoGetPath(const std::string& DatabaseName, std::string& Path);
  void DoGetRights(const std::string& DatabaseName, std::uint32_t& Rights);
  void DoCheckRights(TVARNEXDatabaseManager* Database, std::uint8_t RightToCheck);
  void DoProcedureProgress(const std::string& Status, std::uint16_t PercentDone, bool& Abort);
  void DoRemoveCursor(TVARNEXDatabaseCursor* Cursor);
  void DoRemoveStatementManager(TVARNEXDatabaseStatement* Statement);

  // Outputs cleared, then the engine manager's server-procedure hook runs for this session.
  void ServerProcedure(const std::string& ProcedureName, TVARNEXProcedureCall& Call);

  std::string Name;
  std::unique_ptr<TVARNEXBaseObject> CallbackSessionObject;
  std::int32_t SessionLastAutoInc = 0;

 private:
  void SettingChanged();
  TVARNEXDatabaseManager* Register(std::unique_ptr<TVARNEXDatabaseManager> Database,
                                   bool KeepSharedTablesOpen);
  TVARNEXDatabaseManager* FindDatabase(const std::string& Path, const std::string& Name,
                                       bool ComparePath, bool CompareNames) const;
  void ResetDatabases(bool ResetCursors);

  TVARNEXEngineManager* FEngineManager;
  TVARNEXHandleObjects FDatabaseManagers{MaxSessionDatabases, false};
  std::string FPrivateDirectory;
  std::uint16_t FProgress = 20;
  bool FForceBufferFlush = false;
  bool FStrictChangeDetection = false;
  std::uint8_t FLockRetries = 15;
  std::uint16_t FLockWait = 100;
  std::uint8_t FLockProtocol = 0;
  bool FInsideEngine = false;
  std::function<bool()> FOnPassword, FSaveOnPassword;
  std::vector<std::unique_ptr<TVARNEXPassword>> FPasswordList, FPasswordStack;

  // Passwords entered into the list so far: a password question that added none ends.
  std::uint64_t FPasswordsAdded = 0;

  // Declared last: freed first, while the rest of the session is still there.
  std::unique_ptr<TVARNEXRemoteSession> FRemoteSession;
};

// The default private directory of the current user: "<temp>varnex-<uid>\", created 0700
// when missing. One that is not a plain directory of this user, or that others may enter, is
// refused; then "<temp>varnex-<uid>-<pid>\" is tried. "" when neither can be had.
std::string DefaultPrivateDirectory();

}  // namespace varnex
