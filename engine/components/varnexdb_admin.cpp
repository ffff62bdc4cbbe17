// The engine's server administration (server mode) and the session's remote twin: texts to
// and from the engine's 8-bit form, day codes one higher for the engine managers, rights as
// bit words; the engine and session managers do the work.
#include "engine/components/varnexdb_admin.h"

#include "engine/components/varnexdb_engine.h"
#include "engine/components/varnexdb_session.h"
#include "platform/db/sysutils.h"

namespace varnex {

using platform::db::AnsiToUtf8;
using platform::db::EDatabaseError;
using platform::db::Utf8ToAnsi;

namespace {

constexpr const char* SInactiveSession = "Cannot perform this operation on an inactive session";

template <std::size_t N>
void CopyFlags(const std::array<bool, N>& From, bool (&To)[N]) {
  for (std::size_t i = 0; i < N; ++i) To[i] = From[i];
}

template <std::size_t N>
void CopyFlags(const bool (&From)[N], std::array<bool, N>& To) {
  for (std::size_t i = 0; i < N; ++i) To[i] = From[i];
}

std::vector<std::string> AddressesFromEngine(const std::vector<std::string>& List) { return NamesFromEngine(List); }

std::vector<std::string> AddressesToEngine(const std::vector<std::string>& List) {
  std::vector<std::string> out;
  for (const std::string& a : List) out.push_back(Utf8ToAnsi(a));
  return out;
}

TVARNEXServerUser UserToEngine(const std::string& Password, const std::string& Description, bool IsAdministrator,
                               std::uint16_t MaxConnections) {
  TVARNEXServerUser user;
  user.Password = Utf8ToAnsi(Password);
  user.Description = Utf8ToAnsi(Description);
  user.IsAdministrator = IsAdministrator;
  user.MaxConnections = MaxConnections;
  return user;
}

TVARNEXServerDatabase DatabaseToEngine(const std::string& Description, const std::string& Path) {
  TVARNEXServerDatabase database;
  database.Description = Utf8ToAnsi(Description);
  database.Directory = Utf8ToAnsi(Path);
  return database;
}

TVARNEXServerProcedure ProcedureToEngine(const std::string& Description) {
  TVARNEXServerProcedure procedure;
  procedure.Description = Utf8ToAnsi(Description);
  return procedure;
}

}  // namespace

// ---- Conversions -------------------------------------------------------------------------

TVARNEXServerEvent EventToEngine(const TVARNEXEventSchedule& s) {
  TVARNEXServerEvent e;
  e.Description = Utf8ToAnsi(s.EventDescription);
  e.RunType = s.EventRunType;
  e.StartDate = s.EventStartDate;
  e.EndDate = s.EventEndDate;
  e.StartTime = s.EventStartTime;
  e.EndTime = s.EventEndTime;
  e.Interval = s.EventInterval;
  CopyFlags(s.EventDays, e.Days);
  e.DayOfMonth = static_cast<std::uint8_t>(s.EventDayOfMonth + 1);
  e.DayOfWeek = static_cast<std::uint8_t>(s.EventDayOfWeek + 1);
  CopyFlags(s.EventMonths, e.Months);
  return e;
}

TVARNEXEventSchedule EventFromEngine(const TVARNEXServerEvent& e) {
  TVARNEXEventSchedule s;
  s.EventDescription = AnsiToUtf8(e.Description);
  s.EventRunType = static_cast<TEventRunType>(e.RunType);
  s.EventStartDate = e.StartDate;
  s.EventEndDate = e.EndDate;
  s.EventStartTime = e.StartTime;
  s.EventEndTime = e.EndTime;
  s.EventInterval = static_cast<std::uint16_t>(e.Interval);
  CopyFlags(e.Days, s.EventDays);
  s.EventDayOfMonth = static_cast<TEventDayOfMonth>(static_cast<std::uint8_t>(e.DayOfMonth - 1));
  s.EventDayOfWeek = static_cast<TEventDayOfWeek>(static_cast<std::uint8_t>(e.DayOfWeek - 1));
  CopyFlags(e.Months, s.EventMonths);
  s.EventLastRun = e.LastRun;
  return s;
}

TVARNEXServerConfig ConfigToEngine(const TVARNEXServerConfig& Config) {
  TVARNEXServerConfig c = Config;
  c.TempDirectory = Utf8ToAnsi(Config.TempDirectory);
  c.AuthorizedAddresses = AddressesToEngine(Config.AuthorizedAddresses);
  c.BlockedAddresses = AddressesToEngine(Config.BlockedAddresses);
  return c;
}

TVARNEXServerConfig ConfigFromEngine(const TVARNEXServerConfig& Config) {
  TVARNEXServerConfig c = Config;
  c.TempDirectory = AnsiToUtf8(Config.TempDirectory);
  c.AuthorizedAddresses = AddressesFromEngine(Config.AuthorizedAddresses);
  c.BlockedAddresses = AddressesFromEngine(Config.BlockedAddresses);
  return c;
}

TVARNEXServerSessionInfo SessionInfoFromEngine(const TVARNEXServerSessionInfo& Info) {
  TVARNEXServerSessionInfo i = Info;
  i.UserName = AnsiToUtf8(Info.UserName);
  i.UserAddress = AnsiToUtf8(Info.UserAddress);
  i.LastUserAddress = AnsiToUtf8(Info.LastUserAddress);
  return i;
}

std::vector<std::string> NamesFromEngine(const TVARNEXNameList& Names) {
  std::vector<std::string> out;
  for (const std::string& n : Names) out.push_back(AnsiToUtf8(n));
  return out;
}

// ---- The engine's family -------------------------------------------------------------------

namespace {

// The engine manager of an active engine; nullptr in client mode.
TVARNEXEngineManager* ServerOf(const TVARNEXEngine& Engine) {
  Engine.Instance()->CheckActive();
  return Engine.Settings().EngineType == etServer ? Engine.Instance()->Handle() : nullptr;
}

}  // namespace

void TVARNEXEngine::GetServerUserNames(std::vector<std::string>& List) {
  List.clear();
  TVARNEXNameList names;
  if (auto* m = ServerOf(*this)) m->GetServerUserNames(names);
  List = NamesFromEngine(names);
}

void TVARNEXEngine::GetServerUser(const std::string& UserName, std::string& UserPassword,
                                  std::string& UserDescription, bool& IsAdministrator,
                                  std::uint16_t& MaxConnections) {
  auto* m = ServerOf(*this);
  UserPassword.clear();
  UserDescription.clear();
  if (!m) return;
  TVARNEXServerUser user;
  m->GetServerUser(Utf8ToAnsi(UserName), user);
  UserDescription = AnsiToUtf8(user.Description);
  IsAdministrator = user.IsAdministrator;
  MaxConnections = static_cast<std::uint16_t>(user.MaxConnections);
}

void TVARNEXEngine::AddServerUser(const std::string& UserName, const std::string& UserPassword,
                                  const std::string& UserDescription, bool IsAdministrator,
                                  std::uint16_t MaxConnections) {
  if (auto* m = ServerOf(*this))
    m->AddServerUser(Utf8ToAnsi(UserName), UserToEngine(UserPassword, UserDescription, IsAdministrator, MaxConnections));
}

void TVARNEXEngine::ModifyServerUser(const std::string& UserName, const std::string& UserPassword,
                                     const std::string& UserDescription, bool IsAdministrator,
                                     std::uint16_t MaxConnections) {
  if (auto* m = ServerOf(*this))
    m->ModifyServerUser(Utf8ToAnsi(UserName),
                        UserToEngine(UserPassword, UserDescription, IsAdministrator, MaxConnections));
}

void TVARNEXEngine::ModifyServerUserPassword(const std::string& UserName, const std::string& UserPassword) {
  if (auto* m = ServerOf(*this)) m->ModifyServerUserPassword(Utf8ToAnsi(UserName), Utf8ToAnsi(UserPassword));
}

void TVARNEXEngine::DeleteServerUser(const std::string& UserName) {
  if (auto* m = ServerOf(*this)) m->DeleteServerUser(Utf8ToAnsi(UserName));
}

void TVARNEXEngine::GetServerDatabaseNames(std::vector<std::string>& List) {
  List.clear();
  TVARNEXNameList names;
  if (auto* m = ServerOf(*this)) m->GetServerDatabaseNames(names);
  List = NamesFromEngine(names);
}

void TVARNEXEngine::GetServerDatabase(const std::string& DatabaseName, std::string& DatabaseDescription,
                                      std::string& ServerPath) {
  auto* m = ServerOf(*this);
  DatabaseDescription.clear();
  ServerPath.clear();
  if (!m) return;
  TVARNEXServerDatabase database;
  m->GetServerDatabase(Utf8ToAnsi(DatabaseName), database);
  DatabaseDescription = AnsiToUtf8(database.Description);
  ServerPath = AnsiToUtf8(database.Directory);
}

void TVARNEXEngine::AddServerDatabase(const std::string& DatabaseName, const std::string& DatabaseDescription,
                                      const std::string& ServerPath) {
  if (auto* m = ServerOf(*this))
    m->AddServerDatabase(Utf8ToAnsi(DatabaseName), DatabaseToEngine(DatabaseDescription, ServerPath));
}

void TVARNEXEngine::ModifyServerDatabase(const std::string& DatabaseName, const std::string& DatabaseDescription,
                                         const std::string& ServerPath) {
  if (auto* m = ServerOf(*this))
    m->ModifyServerDatabase(Utf8ToAnsi(DatabaseName), DatabaseToEngine(DatabaseDescription, ServerPath));
}

void TVARNEXEngine::DeleteServerDatabase(const std::string& DatabaseName) {
  if (auto* m = ServerOf(*this)) m->DeleteServerDatabase(Utf8ToAnsi(DatabaseName));
}

void TVARNEXEngine::GetServerDatabaseUserNames(const std::string& DatabaseName, std::vector<std::string>& List) {
  List.clear();
  TVARNEXNameList names;
  if (auto* m = ServerOf(*this)) m->GetServerDatabaseUserNames(Utf8ToAnsi(DatabaseName), names);
  List = NamesFromEngine(names);
}

void TVARNEXEngine::GetServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                          TDatabaseRights& UserRights) {
  auto* m = ServerOf(*this);
  if (!m) return;
  TVARNEXRights rights = 0;
  m->GetServerDatabaseUser(Utf8ToAnsi(DatabaseName), Utf8ToAnsi(AuthorizedUser), rights);
  UserRights = EngineToDatabaseRights(static_cast<std::uint16_t>(rights));
}

void TVARNEXEngine::AddServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                          TDatabaseRights RightsToAssign) {
  if (auto* m = ServerOf(*this))
    m->AddServerDatabaseUser(Utf8ToAnsi(DatabaseName), Utf8ToAnsi(AuthorizedUser),
                             DatabaseRightsToEngine(RightsToAssign));
}

void TVARNEXEngine::ModifyServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                             TDatabaseRights RightsToAssign) {
  if (auto* m = ServerOf(*this))
    m->ModifyServerDatabaseUser(Utf8ToAnsi(DatabaseName), Utf8ToAnsi(AuthorizedUser),
                                DatabaseRightsToEngine(RightsToAssign));
}

void TVARNEXEngine::DeleteServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser) {
  if (auto* m = ServerOf(*this)) m->DeleteServerDatabaseUser(Utf8ToAnsi(DatabaseName), Utf8ToAnsi(AuthorizedUser));
}

void TVARNEXEngine::GetServerProcedureNames(std::vector<std::string>& List) {
  List.clear();
  TVARNEXNameList names;
  if (auto* m = ServerOf(*this)) m->GetServerProcedureNames(names);
  List = NamesFromEngine(names);
}

void TVARNEXEngine::GetServerProcedure(const std::string& ProcedureName, std::string& ProcedureDescription) {
  auto* m = ServerOf(*this);
  ProcedureDescription.clear();
  if (!m) return;
  TVARNEXServerProcedure procedure;
  m->GetServerProcedure(Utf8ToAnsi(ProcedureName), procedure);
  ProcedureDescription = AnsiToUtf8(procedure.Description);
}

void TVARNEXEngine::AddServerProcedure(const std::string& ProcedureName, const std::string& ProcedureDescription) {
  if (auto* m = ServerOf(*this))
    m->AddServerProcedure(Utf8ToAnsi(ProcedureName), ProcedureToEngine(ProcedureDescription));
}

void TVARNEXEngine::ModifyServerProcedure(const std::string& ProcedureName,
                                          const std::string& ProcedureDescription) {
  if (auto* m = ServerOf(*this))
    m->ModifyServerProcedure(Utf8ToAnsi(ProcedureName), ProcedureToEngine(ProcedureDescription));
}

void TVARNEXEngine::DeleteServerProcedure(const std::string& ProcedureName) {
  if (auto* m = ServerOf(*this)) m->DeleteServerProcedure(Utf8ToAnsi(ProcedureName));
}

void TVARNEXEngine::GetServerProcedureUserNames(const std::string& ProcedureName, std::vector<std::string>& List) {
  List.clear();
  TVARNEXNameList names;
  if (auto* m = ServerOf(*this)) m->GetServerProcedureUserNames(Utf8ToAnsi(ProcedureName), names);
  List = NamesFromEngine(names);
}

void TVARNEXEngine::GetServerProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                                           TProcedureRights& UserRights) {
  auto* m = ServerOf(*this);
  if (!m) return;
  TVARNEXRights rights = 0;
  m->GetServerProcedureUser(Utf8ToAnsi(ProcedureName), Utf8ToAnsi(AuthorizedUser), rights);
  UserRights = EngineToProcedureRights(static_cast<std::uint16_t>(rights));
}

void TVARNEXEngine::AddServerProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                                           TProcedureRights RightsToAssign) {
  if (auto* m = ServerOf(*this))
    m->AddServerProcedureUser(Utf8ToAnsi(ProcedureName), Utf8ToAnsi(AuthorizedUser),
                              ProcedureRightsToEngine(RightsToAssign));
}

void TVARNEXEngine::ModifyServerProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                                              TProcedureRights RightsToAssign) {
  if (auto* m = ServerOf(*this))
    m->ModifyServerProcedureUser(Utf8ToAnsi(ProcedureName), Utf8ToAnsi(AuthorizedUser),
                                 ProcedureRightsToEngine(RightsToAssign));
}

void TVARNEXEngine::DeleteServerProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser) {
  if (auto* m = ServerOf(*this))
    m->DeleteServerProcedureUser(Utf8ToAnsi(ProcedureName), Utf8ToAnsi(AuthorizedUser));
}

void TVARNEXEngine::GetServerEventNames(std::vector<std::string>& List) {
  List.clear();
  TVARNEXNameList names;
  if (auto* m = ServerOf(*this)) m->GetServerEventNames(names);
  List = NamesFromEngine(names);
}

void TVARNEXEngine::GetServerEvent(const std::string& EventName, TVARNEXEventSchedule& Schedule) {
  auto* m = ServerOf(*this);
  if (!m) return;
  TVARNEXServerEvent event;
  m->GetServerEvent(Utf8ToAnsi(EventName), event);
  Schedule = EventFromEngine(event);
}

void TVARNEXEngine::AddServerEvent(const std::string& EventName, const TVARNEXEventSchedule& Schedule) {
  if (auto* m = ServerOf(*this)) m->AddServerEvent(Utf8ToAnsi(EventName), EventToEngine(Schedule));
}

void TVARNEXEngine::ModifyServerEvent(const std::string& EventName, const TVARNEXEventSchedule& Schedule) {
  if (auto* m = ServerOf(*this)) m->ModifyServerEvent(Utf8ToAnsi(EventName), EventToEngine(Schedule));
}

void TVARNEXEngine::DeleteServerEvent(const std::string& EventName) {
  if (auto* m = ServerOf(*this)) m->DeleteServerEvent(Utf8ToAnsi(EventName));
}

void TVARNEXEngine::GetServerConfig(TVARNEXServerConfig& Config) {
  auto* m = ServerOf(*this);
  Config.AuthorizedAddresses.clear();
  Config.BlockedAddresses.clear();
  if (!m) return;
  TVARNEXServerConfig config;
  m->GetServerConfig(config);
  Config = ConfigFromEngine(config);
}

void TVARNEXEngine::ModifyServerConfig(const TVARNEXServerConfig& Config) {
  if (auto* m = ServerOf(*this)) m->ModifyServerConfig(ConfigToEngine(Config));
}

std::int32_t TVARNEXEngine::GetServerLogCount() {
  auto* m = ServerOf(*this);
  return m ? m->GetServerLogCount() : 0;
}

TVARNEXLogRecord TVARNEXEngine::GetServerLogRecord(std::int32_t Number) {
  TVARNEXLogRecord record;
  if (auto* m = ServerOf(*this)) m->GetServerLogRecord(Number, record);
  return record;
}

void TVARNEXEngine::StartAdminServer() {
  if (auto* m = ServerOf(*this)) m->StartAdminServer();
}
void TVARNEXEngine::StopAdminServer() {
  if (auto* m = ServerOf(*this)) m->StopAdminServer();
}
void TVARNEXEngine::StartMainServer() {
  if (auto* m = ServerOf(*this)) m->StartMainServer();
}
void TVARNEXEngine::StopMainServer() {
  if (auto* m = ServerOf(*this)) m->StopMainServer();
}

platform::db::TDateTime TVARNEXEngine::GetServerUTCDateTime() {
  auto* m = ServerOf(*this);
  return m ? m->GetServerUTCDateTime() : 0;
}

std::int64_t TVARNEXEngine::GetServerUpTime() {
  auto* m = ServerOf(*this);
  return m ? m->GetServerUpTime() : 0;
}

double TVARNEXEngine::GetServerMemoryUsage() {
  auto* m = ServerOf(*this);
  return m ? m->GetServerMemoryUsage() : 0;
}

std::int32_t TVARNEXEngine::GetServerSessionCount() {
  auto* m = ServerOf(*this);
  return m ? m->GetServerSessionCount() : 0;
}

std::int32_t TVARNEXEngine::GetServerConnectedSessionCount() {
  auto* m = ServerOf(*this);
  return m ? m->GetServerConnectedSessionCount() : 0;
}

bool TVARNEXEngine::GetServerSessionInfo(std::int32_t SessionNum, TVARNEXServerSessionInfo& Info) {
  auto* m = ServerOf(*this);
  TVARNEXServerSessionInfo info;
  const bool found = m && m->GetServerSessionInfo(SessionNum, info);
  Info = found ? SessionInfoFromEngine(info) : TVARNEXServerSessionInfo{};
  return found;
}

bool TVARNEXEngine::DisconnectServerSession(std::int32_t SessionID) {
  auto* m = ServerOf(*this);
  return m && m->DisconnectServerSession(SessionID);
}

bool TVARNEXEngine::RemoveServerSession(std::int32_t SessionID) {
  auto* m = ServerOf(*this);
  return m && m->RemoveServerSession(SessionID);
}

// ---- The session's family ------------------------------------------------------------------

namespace {

// The session manager of an active session (local ones send nothing).
TVARNEXSessionManager& ManagerOf(TVARNEXSession& Session) {
  if (!Session.Active()) throw EDatabaseError(SInactiveSession);
  return *Session.Handle();
}

}  // namespace

void TVARNEXSession::GetRemoteUserNames(std::vector<std::string>& List) {
  List.clear();
  TVARNEXNameList names;
  ManagerOf(*this).GetRemoteUserNames(names);
  List = NamesFromEngine(names);
}

void TVARNEXSession::GetRemoteUser(const std::string& UserName, std::string& UserPassword,
                                   std::string& UserDescription, bool& IsAdministrator,
                                   std::uint16_t& MaxConnections) {
  TVARNEXSessionManager& m = ManagerOf(*this);
  UserPassword.clear();
  UserDescription.clear();
  if (!m.IsRemote()) return;
  TVARNEXServerUser user;
  m.GetRemoteUser(Utf8ToAnsi(UserName), user);
  UserDescription = AnsiToUtf8(user.Description);
  IsAdministrator = user.IsAdministrator;
  MaxConnections = static_cast<std::uint16_t>(user.MaxConnections);
}

void TVARNEXSession::AddRemoteUser(const std::string& UserName, const std::string& UserPassword,
                                   const std::string& UserDescription, bool IsAdministrator,
                                   std::uint16_t MaxConnections) {
  ManagerOf(*this).AddRemoteUser(Utf8ToAnsi(UserName),
                                 UserToEngine(UserPassword, UserDescription, IsAdministrator, MaxConnections));
}

void TVARNEXSession::ModifyRemoteUser(const std::string& UserName, const std::string& UserPassword,
                                      const std::string& UserDescription, bool IsAdministrator,
                                      std::uint16_t MaxConnections) {
  ManagerOf(*this).ModifyRemoteUser(Utf8ToAnsi(UserName),
                                    UserToEngine(UserPassword, UserDescription, IsAdministrator, MaxConnections));
}

void TVARNEXSession::ModifyRemoteUserPassword(const std::string& UserName, const std::string& UserPassword) {
  ManagerOf(*this).ModifyRemoteUserPassword(Utf8ToAnsi(UserName), Utf8ToAnsi(UserPassword));
}

void TVARNEXSession::DeleteRemoteUser(const std::string& UserName) {
  ManagerOf(*this).DeleteRemoteUser(Utf8ToAnsi(UserName));
}

void TVARNEXSession::GetRemoteDatabaseNames(std::vector<std::string>& List) {
  List.clear();
  TVARNEXNameList names;
  ManagerOf(*this).GetRemoteDatabaseNames(names);
  List = NamesFromEngine(names);
}

void TVARNEXSession::GetRemoteDatabase(const std::string& DatabaseName, std::string& DatabaseDescription,
                                       std::string& ServerPath) {
  TVARNEXSessionManager& m = ManagerOf(*this);
  DatabaseDescription.clear();
  ServerPath.clear();
  TVARNEXServerDatabase database;
  m.GetRemoteDatabase(Utf8ToAnsi(DatabaseName), database);
  DatabaseDescription = AnsiToUtf8(database.Description);
  ServerPath = AnsiToUtf8(database.Directory);
}

void TVARNEXSession::AddRemoteDatabase(const std::string& DatabaseName, const std::string& DatabaseDescription,
                                       const std::string& ServerPath) {
  ManagerOf(*this).AddRemoteDatabase(Utf8ToAnsi(DatabaseName), DatabaseToEngine(DatabaseDescription, ServerPath));
}

void TVARNEXSession::ModifyRemoteDatabase(const std::string& DatabaseName, const std::string& DatabaseDescription,
                                          const std::string& ServerPath) {
  ManagerOf(*this).ModifyRemoteDatabase(Utf8ToAnsi(DatabaseName), DatabaseToEngine(DatabaseDescription, ServerPath));
}

void TVARNEXSession::DeleteRemoteDatabase(const std::string& DatabaseName) {
  ManagerOf(*this).DeleteRemoteDatabase(Utf8ToAnsi(DatabaseName));
}

void TVARNEXSession::GetRemoteDatabaseUserNames(const std::string& DatabaseName, std::vector<std::string>& List) {
  List.clear();
  TVARNEXNameList names;
  ManagerOf(*this).GetRemoteDatabaseUserNames(Utf8ToAnsi(DatabaseName), names);
  List = NamesFromEngine(names);
}

void TVARNEXSession::GetRemoteDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                           TDatabaseRights& UserRights) {
  TVARNEXSessionManager& m = ManagerOf(*this);
  if (!m.IsRemote()) return;
  TVARNEXRights rights = 0;
  m.GetRemoteDatabaseUser(Utf8ToAnsi(DatabaseName), Utf8ToAnsi(AuthorizedUser), rights);
  UserRights = EngineToDatabaseRights(static_cast<std::uint16_t>(rights));
}

void TVARNEXSession::AddRemoteDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                           TDatabaseRights RightsToAssign) {
  ManagerOf(*this).AddRemoteDatabaseUser(Utf8ToAnsi(DatabaseName), Utf8ToAnsi(AuthorizedUser),
                                         DatabaseRightsToEngine(RightsToAssign));
}

void TVARNEXSession::ModifyRemoteDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                              TDatabaseRights RightsToAssign) {
  ManagerOf(*this).ModifyRemoteDatabaseUser(Utf8ToAnsi(DatabaseName), Utf8ToAnsi(AuthorizedUser),
                                            DatabaseRightsToEngine(RightsToAssign));
}

void TVARNEXSession::DeleteRemoteDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser) {
  ManagerOf(*this).DeleteRemoteDatabaseUser(Utf8ToAnsi(DatabaseName), Utf8ToAnsi(AuthorizedUser));
}

void TVARNEXSession::GetRemoteProcedureNames(std::vector<std::string>& List) {
  List.clear();
  TVARNEXNameList names;
  ManagerOf(*this).GetRemoteProcedureNames(names);
  List = NamesFromEngine(names);
}

void TVARNEXSession::GetRemoteProcedure(const std::string& ProcedureName, std::string& ProcedureDescription) {
  TVARNEXSessionManager& m = ManagerOf(*this);
  ProcedureDescription.clear();
  TVARNEXServerProcedure procedure;
  m.GetRemoteProcedure(Utf8ToAnsi(ProcedureName), procedure);
  ProcedureDescription = AnsiToUtf8(procedure.Description);
}

void TVARNEXSession::AddRemoteProcedure(const std::string& ProcedureName, const std::string& ProcedureDescription) {
  ManagerOf(*this).AddRemoteProcedure(Utf8ToAnsi(ProcedureName), ProcedureToEngine(ProcedureDescription));
}

void TVARNEXSession::ModifyRemoteProcedure(const std::string& ProcedureName,
                                           const std::string& ProcedureDescription) {
  ManagerOf(*this).ModifyRemoteProcedure(Utf8ToAnsi(ProcedureName), ProcedureToEngine(ProcedureDescription));
}

void TVARNEXSession::DeleteRemoteProcedure(const std::string& ProcedureName) {
  ManagerOf(*this).DeleteRemoteProcedure(Utf8ToAnsi(ProcedureName));
}

void TVARNEXSession::GetRemoteProcedureUserNames(const std::string& ProcedureName, std::vector<std::string>& List) {
  List.clear();
  TVARNEXNameList names;
  ManagerOf(*this).GetRemoteProcedureUserNames(Utf8ToAnsi(ProcedureName), names);
  List = NamesFromEngine(names);
}

void TVARNEXSession::GetRemoteProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                                            TProcedureRights& UserRights) {
  TVARNEXSessionManager& m = ManagerOf(*this);
  if (!m.IsRemote()) return;
  TVARNEXRights rights = 0;
  m.GetRemoteProcedureUser(Utf8ToAnsi(ProcedureName), Utf8ToAnsi(AuthorizedUser), rights);
  UserRights = EngineToProcedureRights(static_cast<std::uint16_t>(rights));
}

void TVARNEXSession::AddRemoteProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                                            TProcedureRights RightsToAssign) {
  ManagerOf(*this).AddRemoteProcedureUser(Utf8ToAnsi(ProcedureName), Utf8ToAnsi(AuthorizedUser),
                                          ProcedureRightsToEngine(RightsToAssign));
}

void TVARNEXSession::ModifyRemoteProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                                               TProcedureRights RightsToAssign) {
  ManagerOf(*this).ModifyRemoteProcedureUser(Utf8ToAnsi(ProcedureName), Utf8ToAnsi(AuthorizedUser),
                                             ProcedureRightsToEngine(RightsToAssign));
}

void TVARNEXSession::DeleteRemoteProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser) {
  ManagerOf(*this).DeleteRemoteProcedureUser(Utf8ToAnsi(ProcedureName), Utf8ToAnsi(AuthorizedUser));
}

void TVARNEXSession::GetRemoteEventNames(std::vector<std::string>& List) {
  List.clear();
  TVARNEXNameList names;
  ManagerOf(*this).GetRemoteEventNames(names);
  List = NamesFromEngine(names);
}

void TVARNEXSession::GetRemoteEvent(const std::string& EventName, TVARNEXEventSchedule& Schedule) {
  TVARNEXSessionManager& m = ManagerOf(*this);
  if (!m.IsRemote()) return;
  TVARNEXServerEvent event;
  m.GetRemoteEvent(Utf8ToAnsi(EventName), event);
  Schedule = EventFromEngine(event);
}

void TVARNEXSession::AddRemoteEvent(const std::string& EventName, const TVARNEXEventSchedule& Schedule) {
  ManagerOf(*this).AddRemoteEvent(Utf8ToAnsi(EventName), EventToEngine(Schedule));
}

void TVARNEXSession::ModifyRemoteEvent(const std::string& EventName, const TVARNEXEventSchedule& Schedule) {
  ManagerOf(*this).ModifyRemoteEvent(Utf8ToAnsi(EventName), EventToEngine(Schedule));
}

void TVARNEXSession::DeleteRemoteEvent(const std::string& EventName) {
  ManagerOf(*this).DeleteRemoteEvent(Utf8ToAnsi(EventName));
}

void TVARNEXSession::GetRemoteConfig(TVARNEXServerConfig& Config) {
  TVARNEXSessionManager& m = ManagerOf(*this);
  Config.AuthorizedAddresses.clear();
  Config.BlockedAddresses.clear();
  if (!m.IsRemote()) return;
  TVARNEXServerConfig config;
  m.GetRemoteConfig(config);
  Config = ConfigFromEngine(config);
}

void TVARNEXSession::ModifyRemoteConfig(const TVARNEXServerConfig& Config) {
  ManagerOf(*this).ModifyRemoteConfig(ConfigToEngine(Config));
}

std::int32_t TVARNEXSession::GetRemoteLogCount() { return ManagerOf(*this).GetRemoteLogCount(); }

TVARNEXLogRecord TVARNEXSession::GetRemoteLogRecord(std::int32_t Number) {
  TVARNEXLogRecord record;
  ManagerOf(*this).GetRemoteLogRecord(Number, record);
  return record;
}

void TVARNEXSession::StartRemoteServer() { ManagerOf(*this).StartRemoteServer(); }
void TVARNEXSession::StopRemoteServer() { ManagerOf(*this).StopRemoteServer(); }
std::int32_t TVARNEXSession::GetRemoteMainPort() { return ManagerOf(*this).GetRemoteMainPort(); }
std::int32_t TVARNEXSession::GetRemoteAdminPort() { return ManagerOf(*this).GetRemoteAdminPort(); }
std::string TVARNEXSession::GetRemoteMainAddress() { return AnsiToUtf8(ManagerOf(*this).GetRemoteMainAddress()); }
std::string TVARNEXSession::GetRemoteAdminAddress() { return AnsiToUtf8(ManagerOf(*this).GetRemoteAdminAddress()); }

std::int32_t TVARNEXSession::GetRemoteMainThreadCacheSize() {
  return ManagerOf(*this).GetRemoteMainThreadCacheSize();
}

std::int32_t TVARNEXSession::GetRemoteAdminThreadCacheSize() {
  return ManagerOf(*this).GetRemoteAdminThreadCacheSize();
}

std::string TVARNEXSession::GetRemoteEngineVersion() { return ManagerOf(*this).GetRemoteEngineVersion(); }
std::int64_t TVARNEXSession::GetRemoteUpTime() { return ManagerOf(*this).GetRemoteUpTime(); }
double TVARNEXSession::GetRemoteMemoryUsage() { return ManagerOf(*this).GetRemoteMemoryUsage(); }
std::int32_t TVARNEXSession::GetRemoteSessionCount() { return ManagerOf(*this).GetRemoteSessionCount(); }

std::int32_t TVARNEXSession::GetRemoteConnectedSessionCount() {
  return ManagerOf(*this).GetRemoteConnectedSessionCount();
}

bool TVARNEXSession::GetRemoteSessionInfo(std::int32_t SessionNum, TVARNEXServerSessionInfo& Info) {
  TVARNEXServerSessionInfo info;
  if (!ManagerOf(*this).GetRemoteSessionInfo(SessionNum, info)) return false;
  Info = SessionInfoFromEngine(info);
  return true;
}

bool TVARNEXSession::DisconnectRemoteSession(std::int32_t SessionID) {
  return ManagerOf(*this).DisconnectRemoteSession(SessionID);
}

bool TVARNEXSession::RemoveRemoteSession(std::int32_t SessionID) {
  return ManagerOf(*this).RemoveRemoteSession(SessionID);
}

}  // namespace varnex
