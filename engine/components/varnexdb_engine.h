// The process-wide engine instance and the engine component that forwards to it, with the
// helpers that write values as the literals of the engine's SQL dialect and read them back.
// Texts cross this boundary as UTF-8; the engine keeps them in Windows-1252.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/components/varnexdb_admin.h"
#include "engine/components/varnexdb_events.h"
#include "engine/components/varnexdb_functions.h"
#include "engine/components/varnexdb_stringlist.h"
#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_server.h"
#include "platform/db/classes.h"
#include "platform/db/variants.h"

namespace varnex {

enum TEngineType : std::uint8_t { etClient, etServer };

class TVARNEXSession;

// The engine's settings with their defaults; see TVARNEXEngineInstance for the rules applied
// when one is set.
struct TVARNEXEngineSettings {
  TEngineType EngineType = etClient;
  std::string EngineSignature = DefaultEngineSignature;
  std::string LockFileName = "varnex.lck";
  std::uint32_t MaxTableDataBufferSize = 32768, MaxTableDataBufferCount = 8192;
  std::uint32_t MaxTableIndexBufferSize = 65536, MaxTableIndexBufferCount = 8192;
  std::uint32_t MaxTableBlobBufferSize = 32768, MaxTableBlobBufferCount = 8192;
  std::string TableDataExtension = ".dat", TableIndexExtension = ".idx",
              TableBlobExtension = ".blb";
  std::string TableDataBackupExtension = ".dbk", TableIndexBackupExtension = ".ibk",
              TableBlobBackupExtension = ".bbk";
  std::string TableDataUpgradeExtension = ".dup", TableIndexUpgradeExtension = ".iup",
              TableBlobUpgradeExtension = ".bup";
  std::string TableDataTempExtension = ".dat", TableIndexTempExtension = ".idx",
              TableBlobTempExtension = ".blb";
  bool CreateTempTablesInDatabase = false;
  std::uint8_t TableFilterIndexThreshhold = 1;
  std::uint16_t TableReadLockTimeout = 90, TableWriteLockTimeout = 90,
                TableTransLockTimeout = 90;
  std::uint16_t TableMaxReadLockCount = 100;
  std::string ServerName = "MARDOC";
  std::string ServerDescription = "VARNEX Database Server";
  std::string ServerMainAddress;
  std::int32_t ServerMainPort = 12005;
  std::int32_t ServerMainThreadCacheSize = 10;
  // Loopback unless set: the admin port is not reachable from other computers by default.
  std::string ServerAdminAddress = "127.0.0.1";
  std::int32_t ServerAdminPort = 12006;
  std::int32_t ServerAdminThreadCacheSize = 1;
  bool ServerEncryptedOnly = false;
  // Never logged. The built-in defaults are those of the engine manager.
  std::string ServerEncryptionPassword = DefaultEnginePassword;
  std::string ServerConfigFileName = "mardoc.scf";
  std::string ServerConfigPassword = DefaultEnginePassword;
};

// The state of the engine, one per process. Owns the engine manager and installs it as the
// process's engine manager while it lives.
class TVARNEXEngineInstance {
 public:
  TVARNEXEngineInstance();
  ~TVARNEXEngineInstance();
  TVARNEXEngineInstance(const TVARNEXEngineInstance&) = delete;
  TVARNEXEngineInstance& operator=(const TVARNEXEngineInstance&) = delete;

  TVARNEXEngineManager* Handle() const { return FHandle.get(); }
  static const char* EngineVersion() { return "4.49 Build 4"; }

  bool Active() const;
  // Activation: OnStartup, the manager's Initialize, then (server mode) the admin and the
  // main listener; deactivation: (server mode) the main and the admin listener stop, the
  // sessions, the manager's Reset, then OnShutdown. A failure of Initialize propagates and
  // leaves the engine inactive; a listener that fails to start leaves it active.
  void SetActive(bool Value);
  void CheckActive() const;
  void CheckInactive() const;

  // ---- Settings: setting a different value needs an inactive engine ----
  const TVARNEXEngineSettings& Settings() const { return FSettings; }
  // Read by the data sets only; no check of the engine state.
  bool FilterRecordCounts = true;

  void SetEngineType(TEngineType Value);
  void SetEngineSignature(const std::string& Value);
  void SetLockFileName(const std::string& Value);
  void SetMaxTableDataBufferSize(std::uint32_t Value);    // minimum 8192
  void SetMaxTableDataBufferCount(std::uint32_t Value);   // minimum 16
  void SetMaxTableIndexBufferSize(std::uint32_t Value);   // minimum 32768
  void SetMaxTableIndexBufferCount(std::uint32_t Value);  // minimum 8
  void SetMaxTableBlobBufferSize(std::uint32_t Value);    // minimum 8192
  void SetMaxTableBlobBufferCount(std::uint32_t Value);   // minimum 32

  // The twelve file extensions; a leading "." is added, an empty text keeps the old value.
  enum TExtension : std::uint8_t {
    exData, exIndex, exBlob, exDataBackup, exIndexBackup, exBlobBackup, exDataUpgrade,
    exIndexUpgrade, exBlobUpgrade, exDataTemp, exIndexTemp, exBlobTemp
  };
  const std::string& Extension(TExtension Which) const;
  void SetExtension(TExtension Which, const std::string& Value);

  void SetCreateTempTablesInDatabase(bool Value);
  void SetTableFilterIndexThreshhold(std::uint8_t Value);  // above 100: kept
  void SetTableReadLockTimeout(std::uint16_t Value);
  void SetTableWriteLockTimeout(std::uint16_t Value);
  void SetTableTransLockTimeout(std::uint16_t Value);
  void SetTableMaxReadLockCount(std::uint16_t Value);  // 0: kept

  void SetServerName(const std::string& Value);
  void SetServerDescription(const std::string& Value);
  void SetServerMainAddress(const std::string& Value);
  void SetServerMainPort(std::int32_t Value);
  void SetServerMainThreadCacheSize(std::int32_t Value);
  void SetServerAdminAddress(const std::string& Value);
  void SetServerAdminPort(std::int32_t Value);
  void SetServerAdminThreadCacheSize(std::int32_t Value);
  void SetServerEncryptedOnly(bool Value);
  void SetServerEncryptionPassword(const std::string& Value);
  void SetServerConfigFileName(const std::string& Value);
  void SetServerConfigPassword(const std::string& Value);

  std::function<void(TVARNEXEngineInstance*)> OnStartup, OnShutdown;

  // ---- Hooks that replace a built-in part of the engine ----
  // Setting one installs it as the engine manager's callback; clearing it gives the manager
  // back its built-in behaviour. Sender is always the instance.
  using TCryptoInitEvent =
      std::function<void(TVARNEXEngineInstance*, const void* Key, int KeyLen, TVARNEXCryptoContext& OutData)>;
  using TCryptoBlockEvent =
      std::function<void(TVARNEXEngineInstance*, TVARNEXCryptoContext& Data, std::uint8_t* Block)>;
  using TCryptoResetEvent = std::function<void(TVARNEXEngineInstance*, TVARNEXCryptoContext& Data)>;
  // Out receives the result; an exception is a failure.
  using TCompressEvent = std::function<void(TVARNEXEngineInstance*, const void* In, std::size_t InBytes, int Level,
                                            TVARNEXByteBuffer& Out)>;
  using TDecompressEvent =
      std::function<void(TVARNEXEngineInstance*, const void* In, std::size_t InBytes, TVARNEXByteBuffer& Out)>;
  // The engine's text-index calls carry no table name: TableName is "".
  using TTextIndexFilterEvent = std::function<void(TVARNEXEngineInstance*, const std::string& TableName,
                                                   const std::string& FieldName, std::string& TextToIndex)>;
  using TTextIndexTokenFilterEvent =
      std::function<void(TVARNEXEngineInstance*, const std::string& TableName, const std::string& FieldName,
                         const std::string& TextIndexToken, bool& Include)>;
  const TCryptoInitEvent& OnCryptoInit() const { return FOnCryptoInit; }
  void SetOnCryptoInit(TCryptoInitEvent Value);
  const TCryptoBlockEvent& OnEncryptBlock() const { return FOnEncryptBlock; }
  void SetOnEncryptBlock(TCryptoBlockEvent Value);
  const TCryptoBlockEvent& OnDecryptBlock() const { return FOnDecryptBlock; }
  void SetOnDecryptBlock(TCryptoBlockEvent Value);
  const TCryptoResetEvent& OnCryptoReset() const { return FOnCryptoReset; }
  void SetOnCryptoReset(TCryptoResetEvent Value);
  const TCompressEvent& OnCompress() const { return FOnCompress; }
  void SetOnCompress(TCompressEvent Value);
  const TDecompressEvent& OnDecompress() const { return FOnDecompress; }
  void SetOnDecompress(TDecompressEvent Value);
  const TTextIndexFilterEvent& OnTextIndexFilter() const { return FOnTextIndexFilter; }
  void SetOnTextIndexFilter(TTextIndexFilterEvent Value);
  const TTextIndexTokenFilterEvent& OnTextIndexTokenFilter() const { return FOnTextIndexTokenFilter; }
  void SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent Value);

  // ---- Triggers, error events and custom functions (varnexdb_events.h) ----
  // The trigger and error events only store the handler. OnCustomFunction installs the
  // instance's DoCustomFunction as the engine manager's callback; clearing it leaves every
  // custom function NULL. Functions' definitions reach the engine when it becomes active.
  TVARNEXEngineTriggers Triggers;
  TVARNEXFunctions& Functions() { return *FFunctions; }
  const TCustomFunctionEvent& OnCustomFunction() const { return FOnCustomFunction; }
  void SetOnCustomFunction(TCustomFunctionEvent Value);

  // ---- Server events (server mode only) ----
  // Called on the server's connection and scheduled-event threads, so handlers must be
  // thread-safe; OnServerLogEvent runs under the server's log lock. Set them while the engine
  // is inactive. Texts are UTF-8; UserData is what OnServerConnect left for its connection.
  using TServerNotifyEvent = std::function<void(TVARNEXEngineInstance*)>;
  using TServerLogEvent = std::function<void(TVARNEXEngineInstance*, const TVARNEXLogRecord& LogRecord)>;
  using TServerLogCountEvent = std::function<void(TVARNEXEngineInstance*, std::int32_t& LogCount)>;
  using TServerLogRecordEvent =
      std::function<void(TVARNEXEngineInstance*, std::int32_t Number, TVARNEXLogRecord& LogRecord)>;
  using TServerConnectEvent = std::function<void(TVARNEXEngineInstance*, bool IsEncrypted,
                                                 const std::string& ConnectAddress, void*& UserData)>;
  using TServerReconnectEvent = std::function<void(TVARNEXEngineInstance*, bool IsEncrypted,
                                                   const std::string& ConnectAddress, void* UserData)>;
  using TServerLoginEvent =
      std::function<void(TVARNEXEngineInstance*, const std::string& UserName, void* UserData)>;
  using TServerLogoutEvent = std::function<void(TVARNEXEngineInstance*, void* UserData)>;
  using TServerDisconnectEvent =
      std::function<void(TVARNEXEngineInstance*, void* UserData, const std::string& LastConnectAddress)>;
  using TServerScheduledEvent =
      std::function<void(TVARNEXEngineInstance*, const std::string& EventName, bool& Completed)>;
  TServerNotifyEvent OnServerStart, OnServerStop;
  TServerLogEvent OnServerLogEvent;
  TServerLogCountEvent OnServerLogCount;
  TServerLogRecordEvent OnServerLogRecord;
  TServerConnectEvent OnServerConnect;
  TServerReconnectEvent OnServerReconnect;
  TServerLoginEvent OnServerLogin;
  TServerLogoutEvent OnServerLogout;
  TServerDisconnectEvent OnServerDisconnect;
  TServerScheduledEvent OnServerScheduledEvent;

  // ---- Sessions, in registration order; the first registered is the default one ----
  void AddSession(TVARNEXSession* Session);
  void RemoveSession(TVARNEXSession* Session);
  std::int32_t SessionCount();
  // Raises EListError for a bad index.
  TVARNEXSession* GetSession(std::int32_t Index);
  // "" gives the default session; other names compare case-insensitively.
  TVARNEXSession* FindSession(const std::string& SessionName);
  // Raises "Session name '%s' is not valid" when there is none.
  TVARNEXSession* GetSessionByName(const std::string& SessionName);
  std::vector<std::string> GetSessionNames();
  // Finds or creates (without owner) the session and makes it active.
  TVARNEXSession* OpenSession(const std::string& SessionName);
  // Last to first: stops every session that does not wrap a manager opened elsewhere.
  void DeactivateSessions();
  // Last to first: frees every session component.
  void FreeSessions();

  // ---- Session numbers ----
  // The lowest number from 0 not in use, now in use.
  std::int32_t AllocateSessionNumber();
  // Negative numbers are ignored.
  void FreeSessionNumber(std::int32_t Number);

  // ---- Locales (the engine must be active) ----
  bool IsValidLocale(std::uint32_t LocaleID) const;
  bool IsValidLocaleConstant(const std::string& LocaleConstant) const;
  std::uint32_t ConvertLocaleConstantToID(const std::string& LocaleConstant) const;
  std::string ConvertIDToLocaleConstant(std::uint32_t LocaleID) const;
  void GetLocaleNames(std::vector<std::pair<std::string, std::uint32_t>>& List) const;

  // ---- Text-index helpers ----
  // WordList is cleared and holds each word of WordBuffer once (compared under its locale,
  // case ignored, first spelling kept), with its occurrence count or the 0-based position
  // where it first started. SpaceChars end a word, IncludeChars belong to it.
  void BuildWordList(const std::string& TableName, const std::string& FieldName, const std::string& WordBuffer,
                     TVARNEXStringList& WordList, const std::string& SpaceChars, const std::string& IncludeChars,
                     bool Occurrences, bool PartialWords);
  // The 22 default stop words are added to StopWordsList; the two texts become the default
  // space and include characters in code order.
  static void GetDefaultTextIndexParams(TVARNEXStringList& StopWordsList, std::string& TextSpaceChars,
                                        std::string& TextIncludeChars);

 private:
  template <typename T>
  bool Change(T& Member, const T& Value);
  void ApplyToManager();
  void InstallServerEvents();
  template <typename S>
  static auto& ExtensionSlot(S& Settings, TExtension Which);

  std::unique_ptr<TVARNEXEngineManager> FHandle;
  mutable std::recursive_mutex FSection;
  std::recursive_mutex FSessionSection;
  std::vector<TVARNEXSession*> FSessions;
  std::vector<std::unique_ptr<TVARNEXSession>> FOwnSessions;  // made by OpenSession
  bool FDestroying = false;
  std::vector<bool> FSessionNumbers;
  TVARNEXEngineSettings FSettings;
  TCryptoInitEvent FOnCryptoInit;
  TCryptoBlockEvent FOnEncryptBlock, FOnDecryptBlock;
  TCryptoResetEvent FOnCryptoReset;
  TCompressEvent FOnCompress;
  TDecompressEvent FOnDecompress;
  TTextIndexFilterEvent FOnTextIndexFilter;
  TTextIndexTokenFilterEvent FOnTextIndexTokenFilter;
  std::unique_ptr<TVARNEXFunctions> FFunctions;
  TCustomFunctionEvent FOnCustomFunction;
};

// The engine instance; created by the first engine component, freed with the last.
TVARNEXEngineInstance* GetEngineInstance();

// Creates the default engine component and the session "Default" on the first call; later
// calls only count. FinalizeEngineComponents frees the engine when the count returns to 0.
void InitializeEngineComponents();
void FinalizeEngineComponents();
// Holds the engine components for its lifetime (a data module's first member).
struct TVARNEXEngineComponentsUse {
  TVARNEXEngineComponentsUse() { InitializeEngineComponents(); }
  ~TVARNEXEngineComponentsUse() { FinalizeEngineComponents(); }
  TVARNEXEngineComponentsUse(const TVARNEXEngineComponentsUse&) = delete;
  TVARNEXEngineComponentsUse& operator=(const TVARNEXEngineComponentsUse&) = delete;
};
class TVARNEXEngine;
TVARNEXEngine* DefaultEngine();
TVARNEXSession* DefaultSession();

// The engine component. Every engine component of the process shows the one instance.
class TVARNEXEngine : public platform::db::TComponent {
 public:
  explicit TVARNEXEngine(platform::db::TComponent* Owner = nullptr);
  ~TVARNEXEngine() override;
  const char* ClassName() const override { return "TVARNEXEngine"; }

  TVARNEXEngineInstance* Instance() const { return GetEngineInstance(); }
  bool Active() const { return Instance()->Active(); }
  void SetActive(bool Value) { Instance()->SetActive(Value); }
  static const char* EngineVersion() { return TVARNEXEngineInstance::EngineVersion(); }

  // ---- Forwarders: every setting, session and locale call is the instance's ----
  const TVARNEXEngineSettings& Settings() const { return Instance()->Settings(); }
  bool FilterRecordCounts() const { return Instance()->FilterRecordCounts; }
  void SetFilterRecordCounts(bool Value) { Instance()->FilterRecordCounts = Value; }
  void SetEngineType(TEngineType Value) { Instance()->SetEngineType(Value); }
  void SetEngineSignature(const std::string& Value) { Instance()->SetEngineSignature(Value); }
  void SetLockFileName(const std::string& Value) { Instance()->SetLockFileName(Value); }
  void SetMaxTableDataBufferSize(std::uint32_t Value) { Instance()->SetMaxTableDataBufferSize(Value); }
  void SetMaxTableDataBufferCount(std::uint32_t Value) { Instance()->SetMaxTableDataBufferCount(Value); }
  void SetMaxTableIndexBufferSize(std::uint32_t Value) { Instance()->SetMaxTableIndexBufferSize(Value); }
  void SetMaxTableIndexBufferCount(std::uint32_t Value) { Instance()->SetMaxTableIndexBufferCount(Value); }
  void SetMaxTableBlobBufferSize(std::uint32_t Value) { Instance()->SetMaxTableBlobBufferSize(Value); }
  void SetMaxTableBlobBufferCount(std::uint32_t Value) { Instance()->SetMaxTableBlobBufferCount(Value); }
  const std::string& Extension(TVARNEXEngineInstance::TExtension Which) const {
    return Instance()->Extension(Which);
  }
  void SetExtension(TVARNEXEngineInstance::TExtension Which, const std::string& Value) {
    Instance()->SetExtension(Which, Value);
  }
  void SetCreateTempTablesInDatabase(bool Value) { Instance()->SetCreateTempTablesInDatabase(Value); }
  void SetTableFilterIndexThreshhold(std::uint8_t Value) { Instance()->SetTableFilterIndexThreshhold(Value); }
  void SetTableReadLockTimeout(std::uint16_t Value) { Instance()->SetTableReadLockTimeout(Value); }
  void SetTableWriteLockTimeout(std::uint16_t Value) { Instance()->SetTableWriteLockTimeout(Value); }
  void SetTableTransLockTimeout(std::uint16_t Value) { Instance()->SetTableTransLockTimeout(Value); }
  void SetTableMaxReadLockCount(std::uint16_t Value) { Instance()->SetTableMaxReadLockCount(Value); }
  void SetServerName(const std::string& Value) { Instance()->SetServerName(Value); }
  void SetServerDescription(const std::string& Value) { Instance()->SetServerDescription(Value); }
  void SetServerMainAddress(const std::string& Value) { Instance()->SetServerMainAddress(Value); }
  void SetServerMainPort(std::int32_t Value) { Instance()->SetServerMainPort(Value); }
  void SetServerMainThreadCacheSize(std::int32_t Value) { Instance()->SetServerMainThreadCacheSize(Value); }
  void SetServerAdminAddress(const std::string& Value) { Instance()->SetServerAdminAddress(Value); }
  void SetServerAdminPort(std::int32_t Value) { Instance()->SetServerAdminPort(Value); }
  void SetServerAdminThreadCacheSize(std::int32_t Value) { Instance()->SetServerAdminThreadCacheSize(Value); }
  void SetServerEncryptedOnly(bool Value) { Instance()->SetServerEncryptedOnly(Value); }
  void SetServerEncryptionPassword(const std::string& Value) {
    Instance()->SetServerEncryptionPassword(Value);
  }
  void SetServerConfigFileName(const std::string& Value) { Instance()->SetServerConfigFileName(Value); }
  void SetServerConfigPassword(const std::string& Value) { Instance()->SetServerConfigPassword(Value); }
  std::int32_t SessionCount() { return Instance()->SessionCount(); }
  TVARNEXSession* GetSession(std::int32_t Index) { return Instance()->GetSession(Index); }
  TVARNEXSession* FindSession(const std::string& SessionName) { return Instance()->FindSession(SessionName); }
  TVARNEXSession* GetSessionByName(const std::string& SessionName) {
    return Instance()->GetSessionByName(SessionName);
  }
  std::vector<std::string> GetSessionNames() { return Instance()->GetSessionNames(); }
  TVARNEXSession* OpenSession(const std::string& SessionName) { return Instance()->OpenSession(SessionName); }
  std::int32_t AllocateSessionNumber() { return Instance()->AllocateSessionNumber(); }
  void FreeSessionNumber(std::int32_t Number) { Instance()->FreeSessionNumber(Number); }
  bool IsValidLocale(std::uint32_t LocaleID) const { return Instance()->IsValidLocale(LocaleID); }
  bool IsValidLocaleConstant(const std::string& LocaleConstant) const {
    return Instance()->IsValidLocaleConstant(LocaleConstant);
  }
  std::uint32_t ConvertLocaleConstantToID(const std::string& LocaleConstant) const {
    return Instance()->ConvertLocaleConstantToID(LocaleConstant);
  }
  std::string ConvertIDToLocaleConstant(std::uint32_t LocaleID) const {
    return Instance()->ConvertIDToLocaleConstant(LocaleID);
  }
  void GetLocaleNames(std::vector<std::pair<std::string, std::uint32_t>>& List) const {
    Instance()->GetLocaleNames(List);
  }

  void SetOnCryptoInit(TVARNEXEngineInstance::TCryptoInitEvent Value) {
    Instance()->SetOnCryptoInit(std::move(Value));
  }
  void SetOnEncryptBlock(TVARNEXEngineInstance::TCryptoBlockEvent Value) {
    Instance()->SetOnEncryptBlock(std::move(Value));
  }
  void SetOnDecryptBlock(TVARNEXEngineInstance::TCryptoBlockEvent Value) {
    Instance()->SetOnDecryptBlock(std::move(Value));
  }
  void SetOnCryptoReset(TVARNEXEngineInstance::TCryptoResetEvent Value) {
    Instance()->SetOnCryptoReset(std::move(Value));
  }
  void SetOnCompress(TVARNEXEngineInstance::TCompressEvent Value) { Instance()->SetOnCompress(std::move(Value)); }
  void SetOnDecompress(TVARNEXEngineInstance::TDecompressEvent Value) {
    Instance()->SetOnDecompress(std::move(Value));
  }
  void SetOnTextIndexFilter(TVARNEXEngineInstance::TTextIndexFilterEvent Value) {
    Instance()->SetOnTextIndexFilter(std::move(Value));
  }
  void SetOnTextIndexTokenFilter(TVARNEXEngineInstance::TTextIndexTokenFilterEvent Value) {
    Instance()->SetOnTextIndexTokenFilter(std::move(Value));
  }

  // ---- Triggers, error events and custom functions (the instance's) ----
  TVARNEXEngineTriggers& Triggers() { return Instance()->Triggers; }
  TVARNEXFunctions& Functions() { return Instance()->Functions(); }
  void SetOnCustomFunction(TCustomFunctionEvent Value) { Instance()->SetOnCustomFunction(std::move(Value)); }

  // ---- Server administration (varnexdb_admin.cpp) ----
  // The engine must be active ("Cannot perform this operation when the engine is not
  // active"). In server mode each call is the engine manager's of the same name, which raises
  // the server's refusals (11290-11307); in client mode nothing happens: lists come back
  // empty, counts 0, results false, texts handed back empty. No password is ever handed back.
  void GetServerUserNames(std::vector<std::string>& List);
  void GetServerUser(const std::string& UserName, std::string& UserPassword, std::string& UserDescription,
                     bool& IsAdministrator, std::uint16_t& MaxConnections);
  void AddServerUser(const std::string& UserName, const std::string& UserPassword,
                     const std::string& UserDescription, bool IsAdministrator, std::uint16_t MaxConnections);
  // An empty UserPassword keeps the stored one.
  void ModifyServerUser(const std::string& UserName, const std::string& UserPassword,
                        const std::string& UserDescription, bool IsAdministrator, std::uint16_t MaxConnections);
  void ModifyServerUserPassword(const std::string& UserName, const std::string& UserPassword);
  void DeleteServerUser(const std::string& UserName);
  void GetServerDatabaseNames(std::vector<std::string>& List);
  void GetServerDatabase(const std::string& DatabaseName, std::string& DatabaseDescription, std::string& ServerPath);
  void AddServerDatabase(const std::string& DatabaseName, const std::string& DatabaseDescription,
                         const std::string& ServerPath);
  void ModifyServerDatabase(const std::string& DatabaseName, const std::string& DatabaseDescription,
                            const std::string& ServerPath);
  void DeleteServerDatabase(const std::string& DatabaseName);
  void GetServerDatabaseUserNames(const std::string& DatabaseName, std::vector<std::string>& List);
  void GetServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                             TDatabaseRights& UserRights);
  void AddServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                             TDatabaseRights RightsToAssign);
  void ModifyServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                TDatabaseRights RightsToAssign);
  void DeleteServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser);
  void GetServerProcedureNames(std::vector<std::string>& List);
  void GetServerProcedure(const std::string& ProcedureName, std::string& ProcedureDescription);
  void AddServerProcedure(const std::string& ProcedureName, const std::string& ProcedureDescription);
  void ModifyServerProcedure(const std::string& ProcedureName, const std::string& ProcedureDescription);
  void DeleteServerProcedure(const std::string& ProcedureName);
  void GetServerProcedureUserNames(const std::string& ProcedureName, std::vector<std::string>& List);
  void GetServerProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                              TProcedureRights& UserRights);
  void AddServerProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                              TProcedureRights RightsToAssign);
  void ModifyServerProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                                 TProcedureRights RightsToAssign);
  void DeleteServerProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser);
  void GetServerEventNames(std::vector<std::string>& List);
  void GetServerEvent(const std::string& EventName, TVARNEXEventSchedule& Schedule);
  void AddServerEvent(const std::string& EventName, const TVARNEXEventSchedule& Schedule);
  void ModifyServerEvent(const std::string& EventName, const TVARNEXEventSchedule& Schedule);
  void DeleteServerEvent(const std::string& EventName);
  // The address lists are filled (cleared first).
  void GetServerConfig(TVARNEXServerConfig& Config);
  // A ConnectTimeout below 60 is stored as 60; the dead-session check takes the interval.
  void ModifyServerConfig(const TVARNEXServerConfig& Config);
  std::int32_t GetServerLogCount();
  TVARNEXLogRecord GetServerLogRecord(std::int32_t Number);
  void StartAdminServer();
  void StopAdminServer();
  void StartMainServer();
  void StopMainServer();
  platform::db::TDateTime GetServerUTCDateTime();
  // Seconds since the main listener was opened, -1 while it is closed.
  std::int64_t GetServerUpTime();
  double GetServerMemoryUsage();
  std::int32_t GetServerSessionCount();
  std::int32_t GetServerConnectedSessionCount();
  // False and empty texts when there is no session of that 1-based number.
  bool GetServerSessionInfo(std::int32_t SessionNum, TVARNEXServerSessionInfo& Info);
  bool DisconnectServerSession(std::int32_t SessionID);
  bool RemoveServerSession(std::int32_t SessionID);

  // SQL literal forms; no engine state is touched. Readers raise EConvertError.
  static std::string QuotedSQLStr(const std::string& Value);
  static std::string DateToAnsiStr(platform::db::TDateTime Value);
  static std::string TimeToAnsiStr(platform::db::TDateTime Value, bool MilitaryTime);
  static std::string DateTimeToAnsiStr(platform::db::TDateTime Value, bool MilitaryTime);
  static platform::db::TDateTime AnsiStrToDate(const std::string& Value);
  static platform::db::TDateTime AnsiStrToTime(const std::string& Value);
  static platform::db::TDateTime AnsiStrToDateTime(const std::string& Value);
  static std::string BooleanToAnsiStr(bool Value);
  static bool AnsiStrToBoolean(const std::string& Value);
  static std::string FloatToAnsiStr(double Value);
  static double AnsiStrToFloat(const std::string& Value);
  static std::string CurrToAnsiStr(platform::db::Currency Value);
  static platform::db::Currency AnsiStrToCurr(const std::string& Value);

  // Text-index helpers (the instance's).
  void BuildWordList(const std::string& TableName, const std::string& FieldName, const std::string& WordBuffer,
                     TVARNEXStringList& WordList, const std::string& SpaceChars, const std::string& IncludeChars,
                     bool Occurrences, bool PartialWords) {
    Instance()->BuildWordList(TableName, FieldName, WordBuffer, WordList, SpaceChars, IncludeChars, Occurrences,
                              PartialWords);
  }
  static void GetDefaultTextIndexParams(TVARNEXStringList& StopWordsList, std::string& TextSpaceChars,
                                        std::string& TextIncludeChars) {
    TVARNEXEngineInstance::GetDefaultTextIndexParams(StopWordsList, TextSpaceChars, TextIncludeChars);
  }
};

}  // namespace varnex
