// The engine manager: the one engine-wide state object of the embedded database engine.
//
// It holds the settings (file extensions, buffer limits, lock time-outs, the lock-byte layout,
// size limits), the engine signature, the sessions, the registries of open files, the locales,
// the last-error record, the replaceable cipher and compression services and the hooks through
// which the application takes part in engine work. On a database server it owns the server
// manager and forwards the administration calls to it.
//
// Lifecycle: constructed with default settings -> settings written -> Initialize -> working ->
// Reset (everything opened during work freed, settings kept) -> Initialize again or destroyed.
// Settings are written only while not Initialized and then only read.
//
// Thread safety: all sessions and server threads share the manager. Its own locks: the
// session-list lock, the error lock, the locale-settings lock and the two file-list locks.
// Lock order: a file-list lock before a file's section lock (varnexen_files.h).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "engine/storage/varnexen_errors.h"
#include "engine/storage/varnexen_files.h"
#include "engine/storage/varnexen_locales.h"
#include "engine/storage/varnexen_server.h"
#include "engine/storage/varnexen_session.h"
#include "engine/storage/varnexen_socket.h"

namespace varnex {

class TVARNEXDatabaseManager;
class TVARNEXCursor;
struct TVARNEXProcedureCall;

#pragma pack(push, 1)
// A custom SQL function as the application declares it (260 bytes).
struct TVARNEXFunctionDefinition {
  std::uint8_t FunctionNameLength = 0;
  char FunctionName[128] = {};
  std::uint8_t ResultType = 0;
  std::uint8_t ResultSubType = 0;
  std::uint8_t ParamCount = 0;
  std::uint8_t ParamDefinitions[128] = {};  // per parameter: data type, sub type

  std::string Name() const { return std::string(FunctionName, FunctionNameLength); }
};
#pragma pack(pop)
static_assert(sizeof(TVARNEXFunctionDefinition) == 260);

inline constexpr int MaxFunctionDefinitions = 1023;

// An opaque cipher context: the built-in one is the 4184-byte Blowfish context.
using TVARNEXCryptoContext = std::vector<std::uint8_t>;
using TVARNEXByteBuffer = std::vector<std::uint8_t>;

// Progress of a file copy: the file name and the percent done (0..100).
using TVARNEXCopyFileEvent = std::function<void(const std::string& FileName, int Percent)>;

// Answers of TVARNEXEngineEvents::OnTriggerWork.
constexpr int TriggerCallNothing = 0, TriggerCallQuiet = 1, TriggerCallHandler = 2;

// Engine events. Empty means "not set".
struct TVARNEXEngineEvents {
  std::function<void(const void* Key, int KeyLen, TVARNEXCryptoContext& Data)> OnCryptoInit;
  std::function<void(TVARNEXCryptoContext& Data, std::uint8_t* Block)> OnEncryptBlock;
  std::function<void(TVARNEXCryptoContext& Data, std::uint8_t* Block)> OnDecryptBlock;
  std::function<void(TVARNEXCryptoContext& Data)> OnCryptoReset;
  // Return false (or throw) on failure.
  std::function<bool(const void* In, std::size_t InBytes, TVARNEXByteBuffer& Out, int Level)>
      OnCompress;
  std::function<bool(const void* In, std::size_t InBytes, TVARNEXByteBuffer& Out)> OnDecompress;
  std::function<void(const std::string& FieldName, std::string& Text)> OnTextIndexFilter;
  std::function<void(const std::string& FieldName, const std::string& Word, bool& Include)>
      OnTextIndexTokenFilter;
  // Out: Result (empty = not evaluated).
  std::function<void(const std::string& FunctionName, int ParamCount, const void* Params,
                     std::uint8_t ResultType, std::uint8_t ResultSubType,
                     TVARNEXByteBuffer& Result)>
      OnCustomFunction;
  std::function<void(int& FunctionCount, TVARNEXFunctionDefinition* Definitions, int Size)>
      OnGetCustomFunctions;
  std::function<void(int TriggerType, TVARNEXSessionManager* Session,
                     const void* OldRecordBuffer, void* RecordBuffer, std::int32_t RecordNumber,
                     TVARNEXCursor* Cursor, TVARNEXDatabaseManager* Database)>
      OnTrigger;
  // What OnTrigger would do for this trigger type and cursor: TriggerCallNothing, TriggerCallQuiet
  // (no handler runs) or TriggerCallHandler (code that may change any table). Unset: a handler
  // whenever OnTrigger is set.
  std::function<int(int TriggerType, TVARNEXCursor* Cursor)> OnTriggerWork;
  std::function<void(int ErrorType, TVARNEXSessionManager* Session, int& Response,
                     const std::exception& E, void* RecordBuffer, std::int32_t RecordNumber,
                     TVARNEXCursor* Cursor, TVARNEXDatabaseManager* Database)>
      OnError;
  std::function<void(int TriggerType, TVARNEXSessionManager* Session, std::int32_t RecordNumber,
                     TVARNEXCursor* Cursor, TVARNEXDatabaseManager* Database)>
      OnRecordLockTrigger;
  // Kept current by the layer that installs OnTrigger and OnRecordLockTrigger: false when no
  // row trigger call would run anything, or no lock (type 0) or unlock trigger call; the
  // engine then skips those calls. Whoever installs other routines leaves them true. Atomic:
  // a session thread may set them while others read them.
  std::atomic<bool> RowTriggersMayRun{true}, RecordLockTriggerSet{true}, RecordUnlockTriggerSet{true};
  std::function<void(int TriggerType, TVARNEXSessionManager* Session,
                     const std::vector<std::string>* Tables, TVARNEXDatabaseManager* Database)>
      OnTransactionTrigger;
  std::function<void(TVARNEXSessionManager* Session, TVARNEXDatabaseManager* Database,
                     std::int32_t RowsAffected, double ExecutionTime, double Statistic,
                     const std::string& SQL, int StatementType)>
      OnSQLTrigger;
  std::function<void()> OnServerStart;
  std::function<void()> OnServerStop;
  std::function<void(const TVARNEXLogRecord& Record)> OnServerLogEvent;
  std::function<void(std::int32_t& Count)> OnServerLogCount;
  std::function<void(std::int32_t Number, TVARNEXLogRecord& Record)> OnServerLogRecord;
  std::function<void(bool IsEncrypted, const std::string& ConnectAddress, void*& UserData)>
      OnServerConnect;
  std::function<void(bool IsEncrypted, const std::string& ConnectAddress, void* UserData)>
      OnServerReconnect;
  std::function<void(const std::string& UserName, void* UserData)> OnServerLogin;
  std::function<void(void* UserData)> OnServerLogout;
  std::function<void(void* UserData, const std::string& LastConnectAddress)> OnServerDisconnect;
  std::function<void(const std::string& EventName, bool& Completed)> OnServerScheduledEvent;
  std::function<void(TVARNEXSessionManager* Session, const std::string& ProcedureName,
                     TVARNEXProcedureCall& Call)>
      OnServerProcedure;
};

// Byte positions and ranges of the engine's byte-range locks (signed 64-bit offsets near the
// top of the range). Computed by Initialize.
struct TVARNEXLockLayout {
  std::int64_t FileLockByte = 0, FileLockRange = 0;
  std::int64_t TransLockByte = 0, TransLockRange = 0;
  std::int64_t ReadLockByte = 0, ReadLockRange = 0;
  std::int64_t WriteLockByte = 0, WriteLockRange = 0;
  std::int64_t TransWriteLockByte = 0, TransWriteLockRange = 0;
  std::int64_t RecordLockByte = 0, RecordLockRange = 0;
  std::int64_t SemaphoreLockByte = 0, SemaphoreLockRange = 0;
};

// The engine's default signature text (the digest goes into every table file and message).
extern const char* const DefaultEngineSignature;

// ---- Options of OpenFile (the default: a shared open of a disk file) ----
struct TVARNEXOpenFileOptions {
  bool InMemory = false;   // a file of the memory file list
  bool Hidden = false;     // hidden file attribute when the file is first opened
  bool Temporary = false;  // temporary file attribute when the file is first opened
  bool Exclusive = false;  // no other open of the file at the same time
};

class TVARNEXEngineManager {
 public:
  TVARNEXEngineManager();
  ~TVARNEXEngineManager();
  TVARNEXEngineManager(const TVARNEXEngineManager&) = delete;
  TVARNEXEngineManager& operator=(const TVARNEXEngineManager&) = delete;

  // ---- Lifecycle -----------------------------------------------------------------------------

  // Fills the locales, seeds the random generator, stores the lock file name, the size limits
  // and the lock-byte layout, loads the custom functions and, when IsServer, creates the
  // server manager through ServerManagerFactory.
  void Initialize(const std::string& LockFileName, const TVARNEXServerSettings& Server = {});
  // Frees the server manager, every session, the custom functions, every file object and
  // memory file and the locales. Settings keep their values.
  void Reset();
  bool Initialized() const { return FInitialized; }

  // ---- Settings (write only while not Initialized) -------------------------------------------

  bool IsServer = false;
  std::int64_t MaximumFileSize = 128000000000LL;
  std::uint32_t MaximumNumRecords = 1000000000u;
  std::string LockFileName = "varnex.lck";
  std::string DataExtension = ".dat", IndexExtension = ".idx", BlobExtension = ".blb";
  std::string DataBackupExtension = ".dbk", IndexBackupExtension = ".ibk",
              BlobBackupExtension = ".bbk";
  std::string DataUpgradeExtension = ".dup", IndexUpgradeExtension = ".iup",
              BlobUpgradeExtension = ".bup";
  std::string DataTempExtension = ".dat", IndexTempExtension = ".idx",
              BlobTempExtension = ".blb";
  bool TempTablesInDatabase = false;
  std::uint32_t MaxDataBufferSize = 32768, MaxDataBufferCount = 8192;
  std::uint32_t MaxIndexBufferSize = 65536, MaxIndexBufferCount = 8192;
  std::uint32_t MaxBlobBufferSize = 32768, MaxBlobBufferCount = 8192;
  std::uint8_t FilterIndexThreshhold = 1;
  // The bytes one query may hold in memory for its groups, distinct rows or TOP rows; past
  // it they are looked up in its result table. Read as each query runs (may change any time).
  std::uint64_t QueryMemoryBudget = std::uint64_t{64} << 20;
  std::uint16_t ReadLockTimeout = 90, WriteLockTimeout = 90, TransLockTimeout = 90;
  std::uint16_t MaxReadLockCount = 100;
  TVARNEXEngineEvents Events;
  // Creates the server manager when IsServer (installed by the server library).
  TVARNEXServerManagerFactory ServerManagerFactory;
  // Creates the client socket of a remote session's connection attempt (installed by the
  // transport library).
  TVARNEXClientSocketFactory ClientSocketFactory;
  // Creates the request machinery of a remote session (installed by the transport library).
  std::function<std::unique_ptr<TVARNEXRemoteSession>(TVARNEXSessionManager& Session,
                                                      const TVARNEXRemoteSettings& Settings)>
      RemoteSessionFactory;

  void SetSignature(const std::string& Value);
  const std::string& Signature() const { return FSignature; }
  const std::array<std::uint8_t, 16>& SignatureDigest() const { return FSignatureDigest; }

  const TVARNEXLockLayout& LockLayout() const { return FLockLayout; }

  // ---- Errors --------------------------------------------------------------------------------

  // Records the error and raises EVARNEXEngineError with the code; never returns.
  [[noreturn]] void RaiseError(std::uint16_t ErrorCode, const TVARNEXErrorDetails& Details);
  [[noreturn]] void RaiseError(std::uint16_t ErrorCode);
  // The English message of a code with the last-error record's details, at most 254 chars.
  std::string GetErrorString(std::uint16_t ErrorCode) const;
  // The same into a caller buffer of ErrorStringBufferSize bytes (zero-terminated).
  void GetErrorString(std::uint16_t ErrorCode, char* Msg) const;
  static std::string TranslateErrorConstant(std::uint16_t Value) {
    return varnex::TranslateErrorConstant(Value);
  }
  // The code of an EVARNEXEngineError; VARNEX_OSUNKNOWN (11047) for any other exception.
  static std::uint16_t ConvertExceptionToCode(const std::exception& E);
  static std::uint16_t ConvertExceptionToCode(std::exception_ptr E);
  // Maps the calling thread's last OS error to an engine code, keeps it as the thread's pending
  // OS error number and returns it.
  std::uint16_t OSError();
  // Keeps an engine code as the calling thread's pending OS error number.
  void SetPendingOSError(std::uint32_t EngineCode);
  // Keeps a socket error number as the calling thread's pending socket error number.
  void SetSocketErrorNumber(std::uint32_t ErrorNumber);
  // A copy of the last-error record.
  TVARNEXLastError LastError() const;

  // ---- Files (varnexen_files.h) ---------------------------------------------------------------
  // Results: a handle, or 0, on success; a negated engine code on failure. Nothing raises.

  std::int32_t CreateFile(const std::string& FileName, bool IsMemory, bool IsHidden,
                          bool IsTemporary, TVARNEXFile*& File);
  std::int32_t OpenFile(const std::string& FileName, const TVARNEXOpenFileOptions& Options,
                        bool& ReadOnly,
                        bool& MarkedReadOnly, TVARNEXFile*& File);
  std::int32_t CloseFile(TVARNEXFile* File, bool IsMemory, std::int32_t FileHandle);
  std::int32_t RenameFile(const std::string& OldName, bool IsMemory, const std::string& NewName);
  std::int32_t DeleteFile(const std::string& FileName, bool IsMemory);
  bool FindFile(const std::string& Name, bool IsMemory, std::size_t& IndexPos);
  bool FileExists(const std::string& Name, bool IsMemory, bool IsHidden);
  void GetFileNames(bool IsMemory, const std::string& DirMask, std::vector<std::string>& List,
                    bool WithExtension, bool WithPath);
  std::string GetTempFileName(const std::string& TempDirectory, const std::string& Extension,
                              bool IsHidden, bool IsMemory);
  std::size_t PhysicalFileCount();
  std::size_t MemoryFileCount();

  // ---- Locales (varnexen_locales.h) -----------------------------------------------------------

  void PopulateLocales();
  const std::vector<std::unique_ptr<TVARNEXLocale>>& LocaleList() const { return FLocaleList; }
  bool IsValidLocale(std::uint32_t LocaleID) const;
  bool IsValidLocaleConstant(const std::string& LocaleConstant) const;
  std::uint32_t ConvertLocaleConstantToID(const std::string& LocaleConstant) const;
  std::string ConvertIDToLocaleConstant(std::uint32_t LocaleID) const;
  const TVARNEXCharMap& GetLocaleCharMap(std::uint32_t LocaleID) const;
  // Every locale's name and ID, in list order.
  void GetLocaleNames(std::vector<std::pair<std::string, std::uint32_t>>& List) const;
  void LockLocaleSettings() { FLocaleSection.lock(); }
  void UnlockLocaleSettings() { FLocaleSection.unlock(); }
  void GetDefaultLocaleSettings(std::uint32_t LocaleID, TVARNEXLocaleSettings& Settings) const;
  // Copy the process-wide format settings out and in; callers hold the locale-settings lock
  // from the save to the restore.
  void GetLocaleSettings(TVARNEXLocaleSettings& Settings) const;
  void SetLocaleSettings(const TVARNEXLocaleSettings& Settings);

  // ---- Cipher and compression (varnexen_crypto.cpp) -----------------------------------------

  void CryptoInit(const void* Key, int KeyLen, TVARNEXCryptoContext& Data);
  void EncryptBlock(TVARNEXCryptoContext& Data, std::uint8_t* Block);
  void DecryptBlock(TVARNEXCryptoContext& Data, std::uint8_t* Block);
  void CryptoReset(TVARNEXCryptoContext& Data);
  // Each whole 8-byte block in place, then CryptoReset; the last Size mod 8 bytes stay.
  void Encrypt(TVARNEXCryptoContext& Data, void* Buffer, std::size_t BufferSize);
  void Decrypt(TVARNEXCryptoContext& Data, void* Buffer, std::size_t BufferSize);
  // zlib deflate (or OnCompress); any failure raises VARNEX_COMPRESS.
  void Compress(const void* InBuffer, std::size_t InBytes, TVARNEXByteBuffer& OutBuffer,
                int Level);
  // zlib inflate (or OnDecompress); any failure, or more than Limit inflated bytes, raises
  // VARNEX_UNCOMPRESS.
  void Decompress(const void* InBuffer, std::size_t InBytes, TVARNEXByteBuffer& OutBuffer,
                  std::size_t Limit = SIZE_MAX);

  // Compressed file copies. Results 0 or a negated engine code; compression failures raise.
  std::int32_t CopyToFile(TVARNEXFile* FromFile, std::int32_t FromHandle, int ProgressPercent,
                          const TVARNEXCopyFileEvent& OnCopyFile, int Compression,
                          const std::string& ToName, bool ToIsMemory);
  std::int32_t CopyFromFile(TVARNEXFile* ToFile, std::int32_t ToHandle, int ProgressPercent,
                            const TVARNEXCopyFileEvent& OnCopyFile, const std::string& FromName,
                            bool FromIsMemory);
  std::int32_t CopyToHandle(TVARNEXFile* FromFile, std::int32_t FromHandle, int ProgressPercent,
                            const TVARNEXCopyFileEvent& OnCopyFile, int Compression,
                            std::int32_t ToHandle, TVARNEXFile* ToFile);
  std::int32_t CopyFromHandle(TVARNEXFile* ToFile, std::int32_t ToHandle, int ProgressPercent,
                              const TVARNEXCopyFileEvent& OnCopyFile, std::int64_t TotalBytes,
                              std::int32_t FromHandle, TVARNEXFile* FromFile);
  std::int32_t SkipFromHandle(TVARNEXFile* FromFile, std::int32_t FromHandle,
                              std::int64_t TotalBytes);

  // ---- Sessions ------------------------------------------------------------------------------

  TVARNEXSessionManager* StartSession();
  void CloseSession(TVARNEXSessionManager* SessionManager);
  std::size_t SessionCount();

  // ---- Hooks ---------------------------------------------------------------------------------

  // False when no handler ran: the tables are as before the call. The calls that would run
  // nothing end here, without a call.
  bool Trigger(int TriggerType, TVARNEXSessionManager* Session, const void* OldRecordBuffer,
               void* RecordBuffer, std::int32_t RecordNumber, TVARNEXCursor* Cursor,
               TVARNEXDatabaseManager* Database) {
    if (!Events.OnTrigger || !Events.RowTriggersMayRun) return false;
    return CallTrigger(TriggerType, Session, OldRecordBuffer, RecordBuffer, RecordNumber, Cursor, Database);
  }
  void Error(int ErrorType, TVARNEXSessionManager* Session, int& Response,
             const std::exception& E, void* RecordBuffer, std::int32_t RecordNumber,
             TVARNEXCursor* Cursor, TVARNEXDatabaseManager* Database);
  void RecordLockTrigger(int TriggerType, TVARNEXSessionManager* Session,
                         std::int32_t RecordNumber, TVARNEXCursor* Cursor,
                         TVARNEXDatabaseManager* Database) {
    if (TriggerType == 0 ? Events.RecordLockTriggerSet : Events.RecordUnlockTriggerSet)
      CallRecordLockTrigger(TriggerType, Session, RecordNumber, Cursor, Database);
  }
  void TransactionTrigger(int TriggerType, TVARNEXSessionManager* Session,
                          const std::vector<std::string>* Tables,
                          TVARNEXDatabaseManager* Database);
  void SQLTrigger(TVARNEXSessionManager* Session, TVARNEXDatabaseManager* Database,
                  std::int32_t RowsAffected, double ExecutionTime, double Statistic,
                  const std::string& SQL, int StatementType);
  void ServerProcedure(TVARNEXSessionManager* Session, const std::string& ProcedureName,
                       TVARNEXProcedureCall& Call);
  void ServerStart();
  void ServerStop();
  void LogServerEvent(const TVARNEXLogRecord& Record);
  std::int32_t GetServerLogCount();
  void GetServerLogRecord(std::int32_t Number, TVARNEXLogRecord& Record);
  void ServerConnect(bool IsEncrypted, const std::string& ConnectAddress, void*& UserData);
  void ServerReconnect(bool IsEncrypted, const std::string& ConnectAddress, void* UserData);
  void ServerLogin(const std::string& UserName, void* UserData);
  void ServerLogout(void* UserData);
  void ServerDisconnect(void* UserData, const std::string& LastConnectAddress);
  void ServerScheduledEvent(const std::string& EventName, bool& Completed);

  // ---- Custom functions ----------------------------------------------------------------------

  // Calls OnCustomFunction; Result stays empty without a handler.
  void CustomFunction(const std::string& FunctionName, int ParamCount, const void* Params,
                      std::uint8_t ResultType, std::uint8_t ResultSubType,
                      TVARNEXByteBuffer& Result);
  int FunctionCount() const { return FFunctionCount; }
  // 1-based; nullptr for 0 or above FunctionCount.
  const TVARNEXFunctionDefinition* GetFunctionDefinitionByPos(int Position) const;
  // First definition of that name, ignoring case; nullptr when none.
  const TVARNEXFunctionDefinition* GetFunctionDefinitionByName(const std::string& Name) const;

  // ---- Versions and request names ------------------------------------------------------------

  static bool ValidVersion(std::uint8_t Version);
  static std::string VersionToStr(std::uint8_t Version);
  static std::string TranslateRequestConstant(std::uint32_t Value);

  // ---- Server control and status (forwarded to the server manager when IsServer) -------------

  void StartMainServer();
  void StopMainServer();
  void StartAdminServer();
  void StopAdminServer();
  double GetServerUTCDateTime();
  std::int32_t GetServerUpTime();
  std::int32_t GetServerMemoryUsage();
  std::int32_t GetServerSessionCount();
  std::int32_t GetServerConnectedSessionCount();
  bool GetServerSessionInfo(std::int32_t SessionNum, TVARNEXServerSessionInfo& Info);
  bool DisconnectServerSession(std::int32_t SessionID);
  bool RemoveServerSession(std::int32_t SessionID);
  TVARNEXServerManager* ServerManager() const { return FServer.get(); }

  // ---- Server administration (only when IsServer; refusals raise) ----------------------------

  void GetServerUserNames(TVARNEXNameList& List);
  void GetServerUser(const std::string& UserName, TVARNEXServerUser& User);
  void AddServerUser(const std::string& UserName, const TVARNEXServerUser& User);
  void ModifyServerUser(const std::string& UserName, const TVARNEXServerUser& User);
  void ModifyServerUserPassword(const std::string& UserName, const std::string& Password);
  void DeleteServerUser(const std::string& UserName);
  void GetServerDatabaseNames(TVARNEXNameList& List);
  void GetServerDatabase(const std::string& DatabaseName, TVARNEXServerDatabase& Database);
  void AddServerDatabase(const std::string& DatabaseName, const TVARNEXServerDatabase& Database);
  void ModifyServerDatabase(const std::string& DatabaseName,
                            const TVARNEXServerDatabase& Database);
  void DeleteServerDatabase(const std::string& DatabaseName);
  void GetServerDatabaseUserNames(const std::string& DatabaseName, TVARNEXNameList& List);
  void GetServerDatabaseUser(const std::string& DatabaseName, const std::string& UserName,
                             TVARNEXRights& Rights);
  void AddServerDatabaseUser(const std::string& DatabaseName, const std::string& UserName,
                             TVARNEXRights Rights);
  void ModifyServerDatabaseUser(const std::string& DatabaseName, const std::string& UserName,
                                TVARNEXRights Rights);
  void DeleteServerDatabaseUser(const std::string& DatabaseName, const std::string& UserName);
  void GetServerProcedureNames(TVARNEXNameList& List);
  void GetServerProcedure(const std::string& ProcedureName, TVARNEXServerProcedure& Procedure);
  void AddServerProcedure(const std::string& ProcedureName,
                          const TVARNEXServerProcedure& Procedure);
  void ModifyServerProcedure(const std::string& ProcedureName,
                             const TVARNEXServerProcedure& Procedure);
  void DeleteServerProcedure(const std::string& ProcedureName);
  void GetServerProcedureUserNames(const std::string& ProcedureName, TVARNEXNameList& List);
  void GetServerProcedureUser(const std::string& ProcedureName, const std::string& UserName,
                              TVARNEXRights& Rights);
  void AddServerProcedureUser(const std::string& ProcedureName, const std::string& UserName,
                              TVARNEXRights Rights);
  void ModifyServerProcedureUser(const std::string& ProcedureName, const std::string& UserName,
                                 TVARNEXRights Rights);
  void DeleteServerProcedureUser(const std::string& ProcedureName, const std::string& UserName);
  void GetServerEventNames(TVARNEXNameList& List);
  void GetServerEvent(const std::string& EventName, TVARNEXServerEvent& Event);
  void AddServerEvent(const std::string& EventName, const TVARNEXServerEvent& Event);
  void ModifyServerEvent(const std::string& EventName, const TVARNEXServerEvent& Event);
  void DeleteServerEvent(const std::string& EventName);
  void GetServerConfig(TVARNEXServerConfig& Config);
  // A time-out below 60 s is raised to 60; the dead-session timer gets interval x 1000 ms.
  void ModifyServerConfig(const TVARNEXServerConfig& Config);

 private:
  template <typename Hook, typename... Args>
  void CallSessionHook(const Hook& hook, TVARNEXSessionManager* Session, Args&&... args);
  // ---- Trigger calls that may run something ----
  bool CallTrigger(int TriggerType, TVARNEXSessionManager* Session, const void* OldRecordBuffer,
                   void* RecordBuffer, std::int32_t RecordNumber, TVARNEXCursor* Cursor,
                   TVARNEXDatabaseManager* Database);
  void CallRecordLockTrigger(int TriggerType, TVARNEXSessionManager* Session, std::int32_t RecordNumber,
                             TVARNEXCursor* Cursor, TVARNEXDatabaseManager* Database);
  [[noreturn]] void RaiseServerError(std::uint16_t Code, TVARNEXErrorDetails Details);
  TVARNEXServerConfiguration* AdminConfig();
  void ClearFileLists();

  bool FInitialized = false;
  std::unique_ptr<TVARNEXServerManager> FServer;

  // Last-error record (the pending numbers are per thread).
  mutable std::recursive_mutex FErrorSection;
  TVARNEXLastError FLastError;
  static thread_local std::uint32_t TPendingOSError;
  static thread_local std::uint32_t TPendingSocketError;

  // Locales.
  std::recursive_mutex FLocaleSection;
  std::vector<std::unique_ptr<TVARNEXLocale>> FLocaleList;
  TVARNEXLocaleSettings FProcessLocaleSettings;

  std::string FSignature;
  std::array<std::uint8_t, 16> FSignatureDigest{};
  TVARNEXLockLayout FLockLayout;

  // File registries, each sorted by CompareFileName and owning its file objects.
  std::shared_mutex FPhysicalFileListSection;
  std::vector<std::unique_ptr<TVARNEXFile>> FPhysicalFileList;
  std::shared_mutex FMemoryFileListSection;
  std::vector<std::unique_ptr<TVARNEXFile>> FMemoryFileList;

  int FFunctionCount = 0;
  std::vector<TVARNEXFunctionDefinition> FFunctionDefinitions;

  std::mutex FSessionManagerSection;
  std::vector<std::unique_ptr<TVARNEXSessionManager>> FSessionManagerList;
};

// The engine manager of the process's engine instance. Without an installed one, a process
// default is created on first use.
TVARNEXEngineManager* EngineManager();
// Installs the manager of the engine instance (nullptr: back to the process default).
void InstallEngineManager(TVARNEXEngineManager* Manager);

}  // namespace varnex
