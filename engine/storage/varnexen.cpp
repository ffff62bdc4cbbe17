#include "engine/storage/varnexen.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "engine/support/varnexcr.h"
#include "engine/support/varnexlb_text.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

const char* const DefaultEngineSignature = "'VARNEX Database Engine Signature'";

namespace {

struct RequestName {
  std::uint32_t Code;
  const char* Name;
};

// Sorted by code.
constexpr RequestName RequestNames[] = {
    {0, "REQUEST_CONNECTPARAMS"},
    {1, "REQUEST_PING"},
    {10, "REQUEST_RECONNECT"},
    {20, "REQUEST_LOGIN"},
    {30, "REQUEST_LOGOUT"},
    {40, "REQUEST_SESSIONPARAMS"},
    {41, "REQUEST_DELALLMEMTABLES"},
    {50, "REQUEST_GETTABLENAMES"},
    {60, "REQUEST_OPENDATADIR"},
    {70, "REQUEST_CLOSEDATADIR"},
    {80, "REQUEST_ADDPASSWORD"},
    {90, "REQUEST_DELPASSWORD"},
    {100, "REQUEST_DELALLPASSWORDS"},
    {110, "REQUEST_STARTTRANS"},
    {120, "REQUEST_COMMITTRANS"},
    {130, "REQUEST_ROLLBACKTRANS"},
    {131, "REQUEST_BACKUP"},
    {132, "REQUEST_BACKUPINFO"},
    {133, "REQUEST_RESTORE"},
    {140, "REQUEST_CREATECURSOR"},
    {150, "REQUEST_OPENCURSOR"},
    {160, "REQUEST_CLOSECURSOR"},
    {170, "REQUEST_FREECURSOR"},
    {180, "REQUEST_SETINDEXNAME"},
    {190, "REQUEST_SETTOBEGIN"},
    {200, "REQUEST_SETTOEND"},
    {210, "REQUEST_SETTORECNO"},
    {220, "REQUEST_SETTOCURSOR"},
    {230, "REQUEST_GETCURRECORD"},
    {240, "REQUEST_CLONECURRECORD"},
    {250, "REQUEST_GETNEXTRECORD"},
    {260, "REQUEST_GETPRIORRECORD"},
    {270, "REQUEST_APPENDRECORD"},
    {280, "REQUEST_MODIFYRECORD"},
    {290, "REQUEST_DELETERECORD"},
    {300, "REQUEST_CANCELRECORD"},
    {310, "REQUEST_FLUSHBUFFERS"},
    {320, "REQUEST_FLUSHOSBUFFERS"},
    {330, "REQUEST_REFRESH"},
    {340, "REQUEST_SETTOBOOKMARK"},
    {350, "REQUEST_FIND"},
    {360, "REQUEST_LOCATE"},
    {370, "REQUEST_SETRANGE"},
    {380, "REQUEST_RESETRANGE"},
    {390, "REQUEST_LOCKTABLE"},
    {400, "REQUEST_UNLOCKTABLE"},
    {410, "REQUEST_UNLOCKRECORD"},
    {420, "REQUEST_LOCKSEMAPHORE"},
    {430, "REQUEST_UNLOCKSEMAPHORE"},
    {440, "REQUEST_GETDATAHEADER"},
    {450, "REQUEST_TABLEEXISTS"},
    {451, "REQUEST_TABLESIZE"},
    {470, "REQUEST_CREATETABLE"},
    {480, "REQUEST_ALTERTABLE"},
    {490, "REQUEST_REPAIRTABLE"},
    {500, "REQUEST_UPGRADETABLE"},
    {510, "REQUEST_EMPTYTABLE"},
    {520, "REQUEST_DELETETABLE"},
    {530, "REQUEST_RENAMETABLE"},
    {540, "REQUEST_OPTIMIZETABLE"},
    {550, "REQUEST_COPYTABLE"},
    {560, "REQUEST_IMPORTTABLE"},
    {570, "REQUEST_EXPORTTABLE"},
    {580, "REQUEST_LOADFROMSTREAM"},
    {590, "REQUEST_SAVETOSTREAM"},
    {600, "REQUEST_ADDPRIMARYINDEX"},
    {610, "REQUEST_ADDSECONDARYINDEX"},
    {620, "REQUEST_DELETEINDEX"},
    {630, "REQUEST_DELETEALLINDEXES"},
    {640, "REQUEST_OPENBLOB"},
    {650, "REQUEST_FREEBLOB"},
    {660, "REQUEST_FREEALLBLOBS"},
    {670, "REQUEST_GETBLOB"},
    {680, "REQUEST_PUTBLOB"},
    {690, "REQUEST_TRUNCATEBLOB"},
    {700, "REQUEST_GETBLOBSIZE"},
    {710, "REQUEST_TEXTINDEXPARAMS"},
    {720, "REQUEST_ADDEXPRFILTER"},
    {730, "REQUEST_ADDCALLBACKFILTER"},
    {740, "REQUEST_DROPFILTER"},
    {750, "REQUEST_ACTIVATEFILTER"},
    {760, "REQUEST_DEACTIVATEFILTER"},
    {770, "REQUEST_GETFILTEROPTIMIZELEVEL"},
    {780, "REQUEST_CALLBACKRESPONSE"},
    {790, "REQUEST_CREATESTMT"},
    {800, "REQUEST_PREPARESTMT"},
    {810, "REQUEST_EXECUTESTMT"},
    {820, "REQUEST_FREESTMT"},
    {830, "REQUEST_SAVERESULT"},
    {850, "REQUEST_GETUSERNAMES"},
    {860, "REQUEST_ADDUSER"},
    {870, "REQUEST_MODIFYUSER"},
    {880, "REQUEST_DELETEUSER"},
    {890, "REQUEST_GETUSER"},
    {900, "REQUEST_GETDBNAMES"},
    {901, "REQUEST_GETPROCNAMES"},
    {910, "REQUEST_ADDDB"},
    {911, "REQUEST_ADDPROC"},
    {920, "REQUEST_MODIFYDB"},
    {921, "REQUEST_MODIFYPROC"},
    {930, "REQUEST_DELETEDB"},
    {931, "REQUEST_DELETEPROC"},
    {940, "REQUEST_GETDB"},
    {941, "REQUEST_GETPROC"},
    {950, "REQUEST_GETDBUSERNAMES"},
    {951, "REQUEST_GETPROCUSERNAMES"},
    {960, "REQUEST_ADDDBUSER"},
    {961, "REQUEST_ADDPROCUSER"},
    {970, "REQUEST_MODIFYDBUSER"},
    {971, "REQUEST_MODIFYPROCUSER"},
    {980, "REQUEST_DELETEDBUSER"},
    {981, "REQUEST_DELETEPROCUSER"},
    {990, "REQUEST_GETDBUSER"},
    {991, "REQUEST_GETPROCUSER"},
    {1000, "REQUEST_GETEVENTNAMES"},
    {1010, "REQUEST_ADDEVENT"},
    {1020, "REQUEST_MODIFYEVENT"},
    {1030, "REQUEST_DELETEEVENT"},
    {1040, "REQUEST_GETEVENT"},
    {1050, "REQUEST_MODIFYCONFIG"},
    {1060, "REQUEST_GETCONFIG"},
    {1070, "REQUEST_GETLOGCOUNT"},
    {1080, "REQUEST_GETLOGRECORD"},
    {1090, "REQUEST_GETSERVERNAME"},
    {1100, "REQUEST_GETSERVERDESC"},
    {1110, "REQUEST_STARTSERVER"},
    {1120, "REQUEST_STOPSERVER"},
    {1130, "REQUEST_GETUPTIME"},
    {1140, "REQUEST_GETMEMORYUSAGE"},
    {1150, "REQUEST_GETMAINPORT"},
    {1160, "REQUEST_GETADMINPORT"},
    {1170, "REQUEST_GETMAINADDRESS"},
    {1171, "REQUEST_GETMAINTHREADCACHESIZE"},
    {1180, "REQUEST_GETADMINADDRESS"},
    {1181, "REQUEST_GETADMINTHREADCACHESIZE"},
    {1190, "REQUEST_GETSESSIONS"},
    {1200, "REQUEST_GETCONNECTEDSESSIONS"},
    {1210, "REQUEST_GETSESSIONINFO"},
    {1220, "REQUEST_DISCONNECTSESSION"},
    {1230, "REQUEST_REMOVESESSION"},
    {1240, "REQUEST_GETDATETIME"},
    {1250, "REQUEST_GETUTCDATETIME"},
    {1251, "REQUEST_PROCEDURE"},
    {1270, "REQUEST_READNEXTRECORDBLOCK"},
    {1280, "REQUEST_READPRIORRECORDBLOCK"},
    {1290, "REQUEST_READFIRSTRECORDBLOCK"},
    {1300, "REQUEST_READLASTRECORDBLOCK"},
    {1310, "REQUEST_READABSOLUTERECORDBLOCK"},
    {1320, "REQUEST_READBOOKMARKRECORDBLOCK"},
    {1330, "REQUEST_REFRESHRECORDBLOCK"},
    {1340, "REQUEST_ADDRECORDBLOCK"},
    {1350, "REQUEST_UPDATERECORDBLOCK"},
    {1360, "REQUEST_DELETERECORDBLOCK"},
};

constexpr const char* VersionNames[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};

std::mutex GlobalManagerMutex;
TVARNEXEngineManager* InstalledManager = nullptr;

// Sets the session's inside-engine flag for a hook call; on leaving, clears it only when it
// was clear before (nested calls keep it set), or always when asked.
class InsideEngineScope {
 public:
  InsideEngineScope(TVARNEXSessionManager* session, bool alwaysClear)
      : session_(session), wasInside_(session && session->InsideEngine()),
        alwaysClear_(alwaysClear) {
    if (session_) session_->SetInsideEngine(true);
  }
  ~InsideEngineScope() {
    if (session_ && (alwaysClear_ || !wasInside_)) session_->SetInsideEngine(false);
  }
  InsideEngineScope(const InsideEngineScope&) = delete;
  InsideEngineScope& operator=(const InsideEngineScope&) = delete;

 private:
  TVARNEXSessionManager* session_;
  bool wasInside_;
  bool alwaysClear_;
};

}  // namespace

TVARNEXEngineManager* EngineManager() {
  std::lock_guard<std::mutex> g(GlobalManagerMutex);
  if (InstalledManager) return InstalledManager;
  static TVARNEXEngineManager* processDefault = new TVARNEXEngineManager();
  return processDefault;
}

void InstallEngineManager(TVARNEXEngineManager* Manager) {
  std::lock_guard<std::mutex> g(GlobalManagerMutex);
  InstalledManager = Manager;
}

// ---- Lifecycle ---------------------------------------------------------------------------

TVARNEXEngineManager::TVARNEXEngineManager() {
  SetSignature(DefaultEngineSignature);
  FProcessLocaleSettings = AnsiLocaleSettings();
}

TVARNEXEngineManager::~TVARNEXEngineManager() { Reset(); }

void TVARNEXEngineManager::SetSignature(const std::string& Value) {
  FSignature = Value;
  TMD5Digest digest;
  MD5String(Value, digest);
  static_assert(sizeof(digest) == 16);
  std::memcpy(FSignatureDigest.data(), &digest, 16);
}

void TVARNEXEngineManager::Initialize(const std::string& ALockFileName,
                                      const TVARNEXServerSettings& Server) {
  PopulateLocales();
  std::srand(static_cast<unsigned>(
      std::chrono::steady_clock::now().time_since_epoch().count()));
  LockFileName = ALockFileName;
  MaximumFileSize = 128000000000LL;
  MaximumNumRecords = 1000000000u;

  TVARNEXLockLayout& l = FLockLayout;
  l.FileLockByte = INT64_MAX;
  l.FileLockRange = 65535;
  l.TransLockByte = l.FileLockByte - l.FileLockRange;
  l.TransLockRange = 4096;
  l.ReadLockByte = l.TransLockByte - l.TransLockRange;
  l.ReadLockRange = 65535;
  l.WriteLockByte = l.TransLockByte - l.TransLockRange;
  l.WriteLockRange = 65535;
  l.TransWriteLockByte = l.TransLockByte - l.TransLockRange;
  l.TransWriteLockRange = l.TransLockRange * l.WriteLockRange;
  l.RecordLockByte = INT64_MAX;
  l.RecordLockRange = MaximumNumRecords;
  l.SemaphoreLockByte = l.RecordLockByte - l.RecordLockRange;
  l.SemaphoreLockRange = 1024;

  FFunctionDefinitions.clear();
  FFunctionCount = 0;
  if (Events.OnGetCustomFunctions) {
    std::vector<TVARNEXFunctionDefinition> slots(MaxFunctionDefinitions);
    int count = 0;
    Events.OnGetCustomFunctions(count, slots.data(), MaxFunctionDefinitions);
    count = std::clamp(count, 0, MaxFunctionDefinitions);
    slots.resize(static_cast<std::size_t>(count));
    FFunctionDefinitions = std::move(slots);
    FFunctionCount = count;
  }

  if (IsServer && !FServer && ServerManagerFactory) {
    FServer = ServerManagerFactory(*this, Server);
  }
  FInitialized = true;
}

void TVARNEXEngineManager::Reset() {
  if (IsServer) FServer.reset();
  {
    // Closed outside the lock, in the order they were started: closing a session can close
    // another one (a cursor's cached-updates copy has a session of its own, started later).
    std::vector<std::unique_ptr<TVARNEXSessionManager>> closing;
    {
      std::lock_guard<std::mutex> g(FSessionManagerSection);
      closing.swap(FSessionManagerList);
    }
    for (auto& session : closing) session.reset();
  }
  FFunctionDefinitions.clear();
  FFunctionCount = 0;
  ClearFileLists();
  FLocaleList.clear();
  FInitialized = false;
}

// ---- Sessions ----------------------------------------------------------------------------

TVARNEXSessionManager* TVARNEXEngineManager::StartSession() {
  std::lock_guard<std::mutex> g(FSessionManagerSection);
  FSessionManagerList.push_back(std::make_unique<TVARNEXSessionManager>(this));
  return FSessionManagerList.back().get();
}

void TVARNEXEngineManager::CloseSession(TVARNEXSessionManager* SessionManager) {
  std::unique_ptr<TVARNEXSessionManager> closing;
  {
    std::lock_guard<std::mutex> g(FSessionManagerSection);
    auto it = std::find_if(FSessionManagerList.begin(), FSessionManagerList.end(),
                           [&](const auto& s) { return s.get() == SessionManager; });
    if (it == FSessionManagerList.end()) return;
    closing = std::move(*it);
    FSessionManagerList.erase(it);
  }
}

std::size_t TVARNEXEngineManager::SessionCount() {
  std::lock_guard<std::mutex> g(FSessionManagerSection);
  return FSessionManagerList.size();
}

// ---- Hooks -------------------------------------------------------------------------------

template <typename Hook, typename... Args>
void TVARNEXEngineManager::CallSessionHook(const Hook& hook, TVARNEXSessionManager* Session,
                                           Args&&... args) {
  if (!hook) return;
  InsideEngineScope scope(Session, false);
  hook(std::forward<Args>(args)...);
}

bool TVARNEXEngineManager::CallTrigger(int TriggerType, TVARNEXSessionManager* Session,
                                       const void* OldRecordBuffer, void* RecordBuffer,
                                       std::int32_t RecordNumber, TVARNEXCursor* Cursor,
                                       TVARNEXDatabaseManager* Database) {
  const int work = Events.OnTriggerWork ? Events.OnTriggerWork(TriggerType, Cursor) : TriggerCallHandler;
  if (work == TriggerCallNothing) return false;
  if (work == TriggerCallQuiet) {
    // No program code runs: the session need not know it is inside the engine.
    Events.OnTrigger(TriggerType, Session, OldRecordBuffer, RecordBuffer, RecordNumber, Cursor, Database);
    return false;
  }
  CallSessionHook(Events.OnTrigger, Session, TriggerType, Session, OldRecordBuffer, RecordBuffer,
                  RecordNumber, Cursor, Database);
  return true;
}

void TVARNEXEngineManager::Error(int ErrorType, TVARNEXSessionManager* Session, int& Response,
                                 const std::exception& E, void* RecordBuffer,
                                 std::int32_t RecordNumber, TVARNEXCursor* Cursor,
                                 TVARNEXDatabaseManager* Database) {
  CallSessionHook(Events.OnError, Session, ErrorType, Session, Response, E, RecordBuffer,
                  RecordNumber, Cursor, Database);
}

void TVARNEXEngineManager::CallRecordLockTrigger(int TriggerType, TVARNEXSessionManager* Session,
                                                 std::int32_t RecordNumber, TVARNEXCursor* Cursor,
                                                 TVARNEXDatabaseManager* Database) {
  CallSessionHook(Events.OnRecordLockTrigger, Session, TriggerType, Session, RecordNumber,
                  Cursor, Database);
}

void TVARNEXEngineManager::TransactionTrigger(int TriggerType, TVARNEXSessionManager* Session,
                                              const std::vector<std::string>* Tables,
                                              TVARNEXDatabaseManager* Database) {
  CallSessionHook(Events.OnTransactionTrigger, Session, TriggerType, Session, Tables, Database);
}

void TVARNEXEngineManager::SQLTrigger(TVARNEXSessionManager* Session,
                                      TVARNEXDatabaseManager* Database,
                                      std::int32_t RowsAffected, double ExecutionTime,
                                      double Statistic, const std::string& SQL,
                                      int StatementType) {
  CallSessionHook(Events.OnSQLTrigger, Session, Session, Database, RowsAffected, ExecutionTime,
                  Statistic, SQL, StatementType);
}

void TVARNEXEngineManager::ServerProcedure(TVARNEXSessionManager* Session,
                                           const std::string& ProcedureName,
                                           TVARNEXProcedureCall& Call) {
  if (!Events.OnServerProcedure) return;
  InsideEngineScope scope(Session, true);
  Events.OnServerProcedure(Session, ProcedureName, Call);
}

void TVARNEXEngineManager::ServerStart() {
  if (IsServer && Events.OnServerStart) Events.OnServerStart();
}

void TVARNEXEngineManager::ServerStop() {
  if (IsServer && FServer && Events.OnServerStop) Events.OnServerStop();
}

void TVARNEXEngineManager::LogServerEvent(const TVARNEXLogRecord& Record) {
  if (IsServer && Events.OnServerLogEvent) Events.OnServerLogEvent(Record);
}

std::int32_t TVARNEXEngineManager::GetServerLogCount() {
  std::int32_t count = 0;
  if (IsServer && Events.OnServerLogCount) Events.OnServerLogCount(count);
  return count;
}

void TVARNEXEngineManager::GetServerLogRecord(std::int32_t Number,
                                              TVARNEXLogRecord& Record) {
  Record = TVARNEXLogRecord{};
  if (IsServer && Events.OnServerLogRecord) Events.OnServerLogRecord(Number, Record);
}

void TVARNEXEngineManager::ServerConnect(bool IsEncrypted, const std::string& ConnectAddress,
                                         void*& UserData) {
  UserData = nullptr;
  if (IsServer && Events.OnServerConnect) Events.OnServerConnect(IsEncrypted, ConnectAddress, UserData);
}

void TVARNEXEngineManager::ServerReconnect(bool IsEncrypted, const std::string& ConnectAddress,
                                           void* UserData) {
  if (IsServer && Events.OnServerReconnect) {
    Events.OnServerReconnect(IsEncrypted, ConnectAddress, UserData);
  }
}

void TVARNEXEngineManager::ServerLogin(const std::string& UserName, void* UserData) {
  if (IsServer && Events.OnServerLogin) Events.OnServerLogin(UserName, UserData);
}

void TVARNEXEngineManager::ServerLogout(void* UserData) {
  if (IsServer && Events.OnServerLogout) Events.OnServerLogout(UserData);
}

void TVARNEXEngineManager::ServerDisconnect(void* UserData,
                                            const std::string& LastConnectAddress) {
  if (IsServer && Events.OnServerDisconnect) Events.OnServerDisconnect(UserData, LastConnectAddress);
}

void TVARNEXEngineManager::ServerScheduledEvent(const std::string& EventName, bool& Completed) {
  if (IsServer && Events.OnServerScheduledEvent) Events.OnServerScheduledEvent(EventName, Completed);
}

// ---- Custom functions --------------------------------------------------------------------

void TVARNEXEngineManager::CustomFunction(const std::string& FunctionName, int ParamCount,
                                          const void* Params, std::uint8_t ResultType,
                                          std::uint8_t ResultSubType,
                                          TVARNEXByteBuffer& Result) {
  Result.clear();
  if (Events.OnCustomFunction) {
    Events.OnCustomFunction(FunctionName, ParamCount, Params, ResultType, ResultSubType, Result);
  }
}

const TVARNEXFunctionDefinition* TVARNEXEngineManager::GetFunctionDefinitionByPos(
    int Position) const {
  if (Position < 1 || Position > FFunctionCount) return nullptr;
  return &FFunctionDefinitions[static_cast<std::size_t>(Position - 1)];
}

const TVARNEXFunctionDefinition* TVARNEXEngineManager::GetFunctionDefinitionByName(
    const std::string& Name) const {
  for (int i = 1; i <= FFunctionCount; ++i) {
    const TVARNEXFunctionDefinition* d = GetFunctionDefinitionByPos(i);
    if (SameTextValues(d->Name(), Name)) return d;
  }
  return nullptr;
}

// ---- Versions and request names ----------------------------------------------------------

bool TVARNEXEngineManager::ValidVersion(std::uint8_t Version) {
  return Version < std::size(VersionNames);
}

std::string TVARNEXEngineManager::VersionToStr(std::uint8_t Version) {
  return ValidVersion(Version) ? VersionNames[Version] : "";
}

std::string TVARNEXEngineManager::TranslateRequestConstant(std::uint32_t Value) {
  auto it = std::lower_bound(std::begin(RequestNames), std::end(RequestNames), Value,
                             [](const RequestName& r, std::uint32_t v) { return r.Code < v; });
  return (it != std::end(RequestNames) && it->Code == Value) ? it->Name : "";
}

}  // namespace varnex
