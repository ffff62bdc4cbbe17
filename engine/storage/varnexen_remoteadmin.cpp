// The session manager's remote administration: one request to the database server per call,
// under the remote session's request lock. A local session sends nothing.
#include <cmath>
#include <cstdio>

#include "engine/storage/varnexen_adminrequests.h"
#include "engine/storage/varnexen_session.h"
#include "engine/support/varnexlb_scopeguard.h"

namespace varnex {

namespace {

// Also served by the main listener.
constexpr std::uint16_t REQUEST_CHANGEPASSWORD = 840;
constexpr std::uint16_t REQUEST_GETDBNAMES = 900;
constexpr std::uint16_t REQUEST_GETPROCNAMES = 901;
constexpr std::uint16_t REQUEST_GETDBUSER = 990;

// One parameter of a request or reply.
class TAdminExchange {
 public:
  explicit TAdminExchange(TVARNEXRemoteSession& Remote) : FRemote(Remote) {}

  template <typename T>
  void Put(const T& Value) {
    FRemote.Pack(&Value, sizeof(T));
  }
  void PutText(const std::string& Text) { FRemote.PackString(Text); }
  void PutBool(bool Value) { Put<std::uint8_t>(Value ? 1 : 0); }
  void PutNames(const TVARNEXNameList& List) {
    Put(static_cast<std::int32_t>(List.size()));
    for (const std::string& name : List) PutText(name);
  }
  template <typename T>
  T Get() {
    T value{};
    FRemote.Unpack(&value, sizeof(T));
    return value;
  }
  std::string GetText() { return FRemote.UnpackString(); }
  bool GetBool() { return Get<std::uint8_t>() != 0; }
  // A count, then that many names, appended.
  void GetNames(TVARNEXNameList& List) {
    const auto count = Get<std::int32_t>();
    for (std::int32_t i = 0; i < count; ++i) List.push_back(GetText());
  }
  template <std::size_t N>
  void PutFlags(const bool (&Flags)[N]) {
    std::uint8_t bytes[N];
    for (std::size_t i = 0; i < N; ++i) bytes[i] = Flags[i] ? 1 : 0;
    FRemote.Pack(bytes, N);
  }
  template <std::size_t N>
  void GetFlags(bool (&Flags)[N]) {
    std::uint8_t bytes[N] = {};
    FRemote.Unpack(bytes, N);
    for (std::size_t i = 0; i < N; ++i) Flags[i] = bytes[i] != 0;
  }
  bool ServerFrom(std::int64_t Version) const {
    return std::llround(FRemote.RemoteEngineVersion() * 10000) >= Version;
  }

 private:
  TVARNEXRemoteSession& FRemote;
};

// Request Code with the items Pack adds; Unpack reads the reply. False for a local session.
bool Exchange(TVARNEXRemoteSession* Remote, std::uint16_t Code, const std::function<void(TAdminExchange&)>& Pack,
              const std::function<void(TAdminExchange&)>& Unpack = {}) {
  if (!Remote) return false;
  TAdminExchange x(*Remote);
  Remote->BeginRequest();
  TVARNEXScopeGuard end([&] { Remote->EndRequest(); });
  Remote->CheckConnection(true);
  Remote->SetRequestCode(Code);
  if (Pack) Pack(x);
  Remote->EndPack();
  Remote->SendReceive();
  Remote->CheckForException();
  if (Unpack) Unpack(x);
  return true;
}

void PutUser(TAdminExchange& x, const std::string& UserName, const TVARNEXServerUser& User) {
  x.PutText(UserName);
  x.PutText(User.Password);
  x.PutText(User.Description);
  x.PutBool(User.IsAdministrator);
  if (x.ServerFrom(AdminVersionMaxConnections)) x.Put(static_cast<std::uint16_t>(User.MaxConnections));
}

void PutEvent(TAdminExchange& x, const std::string& EventName, const TVARNEXServerEvent& e) {
  x.PutText(EventName);
  x.PutText(e.Description);
  x.Put(e.RunType);
  x.Put(e.StartDate);
  x.Put(e.EndDate);
  x.Put(e.StartTime);
  x.Put(e.EndTime);
  x.Put(static_cast<std::uint16_t>(e.Interval));
  x.PutFlags(e.Days);
  x.Put(e.DayOfMonth);
  x.Put(e.DayOfWeek);
  x.PutFlags(e.Months);
}

auto Names(TVARNEXNameList& List) {
  return [&List](TAdminExchange& x) { x.GetNames(List); };
}

auto Text(const std::string& Value) {
  return [&Value](TAdminExchange& x) { x.PutText(Value); };
}

auto Texts(const std::string& First, const std::string& Second) {
  return [&First, &Second](TAdminExchange& x) {
    x.PutText(First);
    x.PutText(Second);
  };
}

auto TextsAndRights(const std::string& First, const std::string& Second, TVARNEXRights Rights) {
  return [&First, &Second, Rights](TAdminExchange& x) {
    x.PutText(First);
    x.PutText(Second);
    x.Put(Rights);
  };
}

template <typename T>
auto Value(T Sent) {
  return [Sent](TAdminExchange& x) { x.Put(Sent); };
}

template <typename T>
T Fetch(TVARNEXRemoteSession* Remote, std::uint16_t Code, T Default = T{}) {
  T result = Default;
  Exchange(Remote, Code, {}, [&](TAdminExchange& x) { result = x.Get<T>(); });
  return result;
}

std::string FetchText(TVARNEXRemoteSession* Remote, std::uint16_t Code) {
  std::string result;
  Exchange(Remote, Code, {}, [&](TAdminExchange& x) { result = x.GetText(); });
  return result;
}

bool FetchResult(TVARNEXRemoteSession* Remote, std::uint16_t Code, std::int32_t Sent) {
  bool result = false;
  Exchange(Remote, Code, Value(Sent), [&](TAdminExchange& x) { result = x.GetBool(); });
  return result;
}

}  // namespace

// ---- Users -------------------------------------------------------------------------------

void TVARNEXSessionManager::GetRemoteUserNames(TVARNEXNameList& List) {
  List.clear();
  Exchange(Remote, REQUEST_GETUSERNAMES, {}, Names(List));
}

void TVARNEXSessionManager::GetRemoteUser(const std::string& UserName, TVARNEXServerUser& User) {
  Exchange(Remote, REQUEST_GETUSER, Text(UserName), [&](TAdminExchange& x) {
    User.Password = x.GetText();
    User.Description = x.GetText();
    User.IsAdministrator = x.GetBool();
    User.MaxConnections = x.ServerFrom(AdminVersionMaxConnections) ? x.Get<std::uint16_t>() : DefaultUserMaxConnections;
  });
}

void TVARNEXSessionManager::AddRemoteUser(const std::string& UserName, const TVARNEXServerUser& User) {
  Exchange(Remote, REQUEST_ADDUSER, [&](TAdminExchange& x) { PutUser(x, UserName, User); });
}

void TVARNEXSessionManager::ModifyRemoteUser(const std::string& UserName, const TVARNEXServerUser& User) {
  Exchange(Remote, REQUEST_MODIFYUSER, [&](TAdminExchange& x) { PutUser(x, UserName, User); });
}

void TVARNEXSessionManager::ModifyRemoteUserPassword(const std::string& UserName, const std::string& Password) {
  Exchange(Remote, REQUEST_CHANGEPASSWORD, Texts(UserName, Password));
}

void TVARNEXSessionManager::DeleteRemoteUser(const std::string& UserName) {
  Exchange(Remote, REQUEST_DELETEUSER, Text(UserName));
}

// ---- Databases ---------------------------------------------------------------------------

void TVARNEXSessionManager::GetRemoteDatabaseNames(TVARNEXNameList& List) {
  List.clear();
  Exchange(Remote, REQUEST_GETDBNAMES, {}, Names(List));
}

void TVARNEXSessionManager::GetRemoteDatabase(const std::string& DatabaseName, TVARNEXServerDatabase& Database) {
  Exchange(Remote, REQUEST_GETDB, Text(DatabaseName), [&](TAdminExchange& x) {
    Database.Description = x.GetText();
    Database.Directory = x.GetText();
  });
}

void TVARNEXSessionManager::AddRemoteDatabase(const std::string& DatabaseName, const TVARNEXServerDatabase& Database) {
  Exchange(Remote, REQUEST_ADDDB, [&](TAdminExchange& x) {
    x.PutText(DatabaseName);
    x.PutText(Database.Description);
    x.PutText(Database.Directory);
  });
}

void TVARNEXSessionManager::ModifyRemoteDatabase(const std::string& DatabaseName,
                                                 const TVARNEXServerDatabase& Database) {
  Exchange(Remote, REQUEST_MODIFYDB, [&](TAdminExchange& x) {
    x.PutText(DatabaseName);
    x.PutText(Database.Description);
    x.PutText(Database.Directory);
  });
}

void TVARNEXSessionManager::DeleteRemoteDatabase(const std::string& DatabaseName) {
  Exchange(Remote, REQUEST_DELETEDB, Text(DatabaseName));
}

void TVARNEXSessionManager::GetRemoteDatabaseUserNames(const std::string& DatabaseName, TVARNEXNameList& List) {
  List.clear();
  Exchange(Remote, REQUEST_GETDBUSERNAMES, Text(DatabaseName), Names(List));
}

void TVARNEXSessionManager::GetRemoteDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                                  TVARNEXRights& Rights) {
  Exchange(Remote, REQUEST_GETDBUSER, Texts(DatabaseName, AuthorizedUser),
           [&](TAdminExchange& x) { Rights = x.Get<TVARNEXRights>(); });
}

void TVARNEXSessionManager::AddRemoteDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                                  TVARNEXRights Rights) {
  Exchange(Remote, REQUEST_ADDDBUSER, TextsAndRights(DatabaseName, AuthorizedUser, Rights));
}

void TVARNEXSessionManager::ModifyRemoteDatabaseUser(const std::string& DatabaseName,
                                                     const std::string& AuthorizedUser, TVARNEXRights Rights) {
  Exchange(Remote, REQUEST_MODIFYDBUSER, TextsAndRights(DatabaseName, AuthorizedUser, Rights));
}

void TVARNEXSessionManager::DeleteRemoteDatabaseUser(const std::string& DatabaseName,
                                                     const std::string& AuthorizedUser) {
  Exchange(Remote, REQUEST_DELETEDBUSER, Texts(DatabaseName, AuthorizedUser));
}

// ---- Procedures --------------------------------------------------------------------------

void TVARNEXSessionManager::GetRemoteProcedureNames(TVARNEXNameList& List) {
  List.clear();
  Exchange(Remote, REQUEST_GETPROCNAMES, {}, Names(List));
}

void TVARNEXSessionManager::GetRemoteProcedure(const std::string& ProcedureName, TVARNEXServerProcedure& Procedure) {
  Exchange(Remote, REQUEST_GETPROC, Text(ProcedureName),
           [&](TAdminExchange& x) { Procedure.Description = x.GetText(); });
}

void TVARNEXSessionManager::AddRemoteProcedure(const std::string& ProcedureName,
                                               const TVARNEXServerProcedure& Procedure) {
  Exchange(Remote, REQUEST_ADDPROC, Texts(ProcedureName, Procedure.Description));
}

void TVARNEXSessionManager::ModifyRemoteProcedure(const std::string& ProcedureName,
                                                  const TVARNEXServerProcedure& Procedure) {
  Exchange(Remote, REQUEST_MODIFYPROC, Texts(ProcedureName, Procedure.Description));
}

void TVARNEXSessionManager::DeleteRemoteProcedure(const std::string& ProcedureName) {
  Exchange(Remote, REQUEST_DELETEPROC, Text(ProcedureName));
}

void TVARNEXSessionManager::GetRemoteProcedureUserNames(const std::string& ProcedureName, TVARNEXNameList& List) {
  List.clear();
  Exchange(Remote, REQUEST_GETPROCUSERNAMES, Text(ProcedureName), Names(List));
}

void TVARNEXSessionManager::GetRemoteProcedureUser(const std::string& ProcedureName,
                                                   const std::string& AuthorizedUser, TVARNEXRights& Rights) {
  Exchange(Remote, REQUEST_GETPROCUSER, Texts(ProcedureName, AuthorizedUser),
           [&](TAdminExchange& x) { Rights = x.Get<TVARNEXRights>(); });
}

void TVARNEXSessionManager::AddRemoteProcedureUser(const std::string& ProcedureName,
                                                   const std::string& AuthorizedUser, TVARNEXRights Rights) {
  Exchange(Remote, REQUEST_ADDPROCUSER, TextsAndRights(ProcedureName, AuthorizedUser, Rights));
}

void TVARNEXSessionManager::ModifyRemoteProcedureUser(const std::string& ProcedureName,
                                                      const std::string& AuthorizedUser, TVARNEXRights Rights) {
  Exchange(Remote, REQUEST_MODIFYPROCUSER, TextsAndRights(ProcedureName, AuthorizedUser, Rights));
}

void TVARNEXSessionManager::DeleteRemoteProcedureUser(const std::string& ProcedureName,
                                                      const std::string& AuthorizedUser) {
  Exchange(Remote, REQUEST_DELETEPROCUSER, Texts(ProcedureName, AuthorizedUser));
}

// ---- Scheduled events --------------------------------------------------------------------

void TVARNEXSessionManager::GetRemoteEventNames(TVARNEXNameList& List) {
  List.clear();
  Exchange(Remote, REQUEST_GETEVENTNAMES, {}, Names(List));
}

void TVARNEXSessionManager::GetRemoteEvent(const std::string& EventName, TVARNEXServerEvent& Event) {
  Exchange(Remote, REQUEST_GETEVENT, Text(EventName), [&](TAdminExchange& x) {
    Event.Description = x.GetText();
    Event.RunType = x.Get<std::uint8_t>();
    Event.StartDate = x.Get<double>();
    Event.EndDate = x.Get<double>();
    Event.StartTime = x.Get<double>();
    Event.EndTime = x.Get<double>();
    Event.Interval = x.Get<std::uint16_t>();
    x.GetFlags(Event.Days);
    Event.DayOfMonth = x.Get<std::uint8_t>();
    Event.DayOfWeek = x.Get<std::uint8_t>();
    x.GetFlags(Event.Months);
    Event.LastRun = x.Get<double>();
  });
}

void TVARNEXSessionManager::AddRemoteEvent(const std::string& EventName, const TVARNEXServerEvent& Event) {
  Exchange(Remote, REQUEST_ADDEVENT, [&](TAdminExchange& x) { PutEvent(x, EventName, Event); });
}

void TVARNEXSessionManager::ModifyRemoteEvent(const std::string& EventName, const TVARNEXServerEvent& Event) {
  Exchange(Remote, REQUEST_MODIFYEVENT, [&](TAdminExchange& x) { PutEvent(x, EventName, Event); });
}

void TVARNEXSessionManager::DeleteRemoteEvent(const std::string& EventName) {
  Exchange(Remote, REQUEST_DELETEEVENT, Text(EventName));
}

// ---- Settings and log ----------------------------------------------------------------------

void TVARNEXSessionManager::GetRemoteConfig(TVARNEXServerConfig& Config) {
  Exchange(Remote, REQUEST_GETCONFIG, {}, [&](TAdminExchange& x) {
    Config.DenyLogins = x.GetBool();
    for (std::int32_t* v : {&Config.MaxConnections, &Config.ConnectTimeout, &Config.DeadSessionInterval,
                            &Config.DeadSessionExpires, &Config.MaxDeadSessions})
      *v = x.Get<std::uint16_t>();
    Config.TempDirectory = x.GetText();
    x.GetNames(Config.AuthorizedAddresses);
    x.GetNames(Config.BlockedAddresses);
  });
}

void TVARNEXSessionManager::ModifyRemoteConfig(const TVARNEXServerConfig& Config) {
  Exchange(Remote, REQUEST_MODIFYCONFIG, [&](TAdminExchange& x) {
    x.PutBool(Config.DenyLogins);
    for (std::int32_t v : {Config.MaxConnections, Config.ConnectTimeout, Config.DeadSessionInterval,
                           Config.DeadSessionExpires, Config.MaxDeadSessions})
      x.Put(static_cast<std::uint16_t>(v));
    x.PutText(Config.TempDirectory);
    x.PutNames(Config.AuthorizedAddresses);
    x.PutNames(Config.BlockedAddresses);
  });
}

std::int32_t TVARNEXSessionManager::GetRemoteLogCount() { return Fetch<std::int32_t>(Remote, REQUEST_GETLOGCOUNT); }

void TVARNEXSessionManager::GetRemoteLogRecord(std::int32_t Number, TVARNEXLogRecord& Record) {
  if (!Remote) return;
  Record = TVARNEXLogRecord{};
  Exchange(Remote, REQUEST_GETLOGRECORD, Value(Number), [&](TAdminExchange& x) { Record = x.Get<TVARNEXLogRecord>(); });
}

// ---- Server, listeners and sessions ------------------------------------------------------

void TVARNEXSessionManager::StartRemoteServer() { Exchange(Remote, REQUEST_STARTSERVER, {}); }
void TVARNEXSessionManager::StopRemoteServer() { Exchange(Remote, REQUEST_STOPSERVER, {}); }
std::int64_t TVARNEXSessionManager::GetRemoteUpTime() { return Fetch<std::int64_t>(Remote, REQUEST_GETUPTIME); }
double TVARNEXSessionManager::GetRemoteMemoryUsage() { return Fetch<double>(Remote, REQUEST_GETMEMORYUSAGE); }
std::int32_t TVARNEXSessionManager::GetRemoteMainPort() { return Fetch<std::int32_t>(Remote, REQUEST_GETMAINPORT); }
std::int32_t TVARNEXSessionManager::GetRemoteAdminPort() { return Fetch<std::int32_t>(Remote, REQUEST_GETADMINPORT); }
std::string TVARNEXSessionManager::GetRemoteMainAddress() { return FetchText(Remote, REQUEST_GETMAINADDRESS); }
std::string TVARNEXSessionManager::GetRemoteAdminAddress() { return FetchText(Remote, REQUEST_GETADMINADDRESS); }

std::int32_t TVARNEXSessionManager::GetRemoteMainThreadCacheSize() {
  return Fetch<std::int32_t>(Remote, REQUEST_GETMAINTHREADCACHESIZE);
}

std::int32_t TVARNEXSessionManager::GetRemoteAdminThreadCacheSize() {
  return Fetch<std::int32_t>(Remote, REQUEST_GETADMINTHREADCACHESIZE);
}

std::int32_t TVARNEXSessionManager::GetRemoteSessionCount() { return Fetch<std::int32_t>(Remote, REQUEST_GETSESSIONS); }

std::int32_t TVARNEXSessionManager::GetRemoteConnectedSessionCount() {
  return Fetch<std::int32_t>(Remote, REQUEST_GETCONNECTEDSESSIONS);
}

bool TVARNEXSessionManager::GetRemoteSessionInfo(std::int32_t SessionNum, TVARNEXServerSessionInfo& Info) {
  bool found = false;
  Exchange(Remote, REQUEST_GETSESSIONINFO, Value(SessionNum), [&](TAdminExchange& x) {
    found = x.GetBool();
    if (!found) return;
    Info.SessionID = x.Get<std::int32_t>();
    Info.CreatedOn = x.Get<double>();
    Info.LastConnectedOn = x.Get<double>();
    Info.UserName = x.GetText();
    Info.UserAddress = x.GetText();
    Info.IsEncrypted = x.GetBool();
    Info.LastUserAddress = x.GetText();
  });
  return found;
}

bool TVARNEXSessionManager::DisconnectRemoteSession(std::int32_t SessionID) {
  return FetchResult(Remote, REQUEST_DISCONNECTSESSION, SessionID);
}

bool TVARNEXSessionManager::RemoveRemoteSession(std::int32_t SessionID) {
  return FetchResult(Remote, REQUEST_REMOVESESSION, SessionID);
}

std::string TVARNEXSessionManager::GetRemoteEngineVersion() {
  if (!Remote) return {};
  const long long hundredths = std::llround(Remote->RemoteEngineVersion() * 100);
  char text[64];
  std::snprintf(text, sizeof(text), "%lld.%02lld Build %d", hundredths / 100, hundredths % 100,
                static_cast<int>(Remote->RemoteEngineBuildNumber()));
  return text;
}

}  // namespace varnex
