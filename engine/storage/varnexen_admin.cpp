// Server control, status and administration calls of the engine manager: each forwards to the
// server manager when the engine runs as a server and turns a refusal into an engine error
// naming the server and the object.
#include <algorithm>

#include "engine/storage/varnexen.h"
#include "engine/support/varnexlb_text.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

namespace {

// Names a database may not take on a server: the in-memory and remote-query databases.
bool IsReservedDatabaseName(const std::string& name) {
  return SameTextValues(name, "Memory") || SameTextValues(name, "Remote_Query");
}

TVARNEXErrorDetails Named(std::string user = {}, std::string database = {},
                          std::string procedure = {}, std::string event = {}) {
  TVARNEXErrorDetails d;
  d.UserName = std::move(user);
  d.DatabaseName = std::move(database);
  d.ProcedureName = std::move(procedure);
  d.EventName = std::move(event);
  return d;
}

}  // namespace

TVARNEXServerConfiguration* TVARNEXEngineManager::AdminConfig() {
  if (!IsServer || !FServer) return nullptr;
  return &FServer->ServerConfiguration();
}

void TVARNEXEngineManager::RaiseServerError(std::uint16_t Code, TVARNEXErrorDetails Details) {
  if (FServer) Details.RemoteName = FServer->ServerName();
  RaiseError(Code, Details);
}

// ---- Control and status ------------------------------------------------------------------

void TVARNEXEngineManager::StartMainServer() {
  if (IsServer && FServer) FServer->StartMainServer();
}
void TVARNEXEngineManager::StopMainServer() {
  if (IsServer && FServer) FServer->StopMainServer();
}
void TVARNEXEngineManager::StartAdminServer() {
  if (IsServer && FServer) FServer->StartAdminServer();
}
void TVARNEXEngineManager::StopAdminServer() {
  if (IsServer && FServer) FServer->StopAdminServer();
}
double TVARNEXEngineManager::GetServerUTCDateTime() {
  return IsServer && FServer ? FServer->GetUTCDateTime() : 0;
}
std::int32_t TVARNEXEngineManager::GetServerUpTime() {
  return IsServer && FServer ? FServer->GetUpTime() : 0;
}
std::int32_t TVARNEXEngineManager::GetServerMemoryUsage() {
  return IsServer && FServer ? FServer->GetMemoryUsage() : 0;
}
std::int32_t TVARNEXEngineManager::GetServerSessionCount() {
  return IsServer && FServer ? FServer->GetServerSessionCount() : 0;
}
std::int32_t TVARNEXEngineManager::GetServerConnectedSessionCount() {
  return IsServer && FServer ? FServer->GetConnectedServerSessionCount() : 0;
}
bool TVARNEXEngineManager::GetServerSessionInfo(std::int32_t SessionNum,
                                                TVARNEXServerSessionInfo& Info) {
  return IsServer && FServer && FServer->GetServerSessionInfo(SessionNum, Info);
}
bool TVARNEXEngineManager::DisconnectServerSession(std::int32_t SessionID) {
  return IsServer && FServer && FServer->DisconnectServerSession(SessionID);
}
bool TVARNEXEngineManager::RemoveServerSession(std::int32_t SessionID) {
  return IsServer && FServer && FServer->RemoveServerSession(SessionID);
}

// ---- Users -------------------------------------------------------------------------------

void TVARNEXEngineManager::GetServerUserNames(TVARNEXNameList& List) {
  List.clear();
  if (auto* c = AdminConfig()) c->GetUserList(List);
}

void TVARNEXEngineManager::GetServerUser(const std::string& UserName, TVARNEXServerUser& User) {
  auto* c = AdminConfig();
  if (c && !c->GetUser(UserName, User)) RaiseServerError(VARNEX_REMOTENOUSER, Named(UserName));
}

void TVARNEXEngineManager::AddServerUser(const std::string& UserName,
                                         const TVARNEXServerUser& User) {
  auto* c = AdminConfig();
  if (!c) return;
  if (TrimText(UserName).empty()) RaiseServerError(VARNEX_REMOTEINVUSER, Named(UserName));
  if (!c->AddUser(UserName, User)) RaiseServerError(VARNEX_REMOTEDUPUSER, Named(UserName));
}

void TVARNEXEngineManager::ModifyServerUser(const std::string& UserName,
                                            const TVARNEXServerUser& User) {
  auto* c = AdminConfig();
  if (c && !c->ModifyUser(UserName, User)) RaiseServerError(VARNEX_REMOTENOUSER, Named(UserName));
}

void TVARNEXEngineManager::ModifyServerUserPassword(const std::string& UserName,
                                                    const std::string& Password) {
  auto* c = AdminConfig();
  if (c && !c->ModifyUserPassword(UserName, Password)) {
    RaiseServerError(VARNEX_REMOTENOUSER, Named(UserName));
  }
}

void TVARNEXEngineManager::DeleteServerUser(const std::string& UserName) {
  auto* c = AdminConfig();
  if (c && !c->DeleteUser(UserName)) RaiseServerError(VARNEX_REMOTENOUSER, Named(UserName));
}

// ---- Databases ---------------------------------------------------------------------------

void TVARNEXEngineManager::GetServerDatabaseNames(TVARNEXNameList& List) {
  List.clear();
  if (auto* c = AdminConfig()) c->GetAllDatabaseList(List);
}

void TVARNEXEngineManager::GetServerDatabase(const std::string& DatabaseName,
                                             TVARNEXServerDatabase& Database) {
  auto* c = AdminConfig();
  if (c && !c->GetDatabase(DatabaseName, Database)) {
    RaiseServerError(VARNEX_REMOTENODB, Named({}, DatabaseName));
  }
}

void TVARNEXEngineManager::AddServerDatabase(const std::string& DatabaseName,
                                             const TVARNEXServerDatabase& Database) {
  auto* c = AdminConfig();
  if (!c) return;
  if (TrimText(DatabaseName).empty() || IsReservedDatabaseName(TrimText(DatabaseName))) {
    RaiseServerError(VARNEX_REMOTEINVDB, Named({}, DatabaseName));
  }
  bool invalidDirectory = false;
  if (!c->AddDatabase(DatabaseName, Database, invalidDirectory)) {
    RaiseServerError(invalidDirectory ? VARNEX_REMOTEINVDB : VARNEX_REMOTEDUPDB,
                     Named({}, DatabaseName));
  }
}

void TVARNEXEngineManager::ModifyServerDatabase(const std::string& DatabaseName,
                                                const TVARNEXServerDatabase& Database) {
  auto* c = AdminConfig();
  if (!c) return;
  bool invalidDirectory = false;
  if (!c->ModifyDatabase(DatabaseName, Database, invalidDirectory)) {
    RaiseServerError(invalidDirectory ? VARNEX_REMOTEINVDB : VARNEX_REMOTENODB,
                     Named({}, DatabaseName));
  }
}

void TVARNEXEngineManager::DeleteServerDatabase(const std::string& DatabaseName) {
  auto* c = AdminConfig();
  if (c && !c->DeleteDatabase(DatabaseName)) {
    RaiseServerError(VARNEX_REMOTENODB, Named({}, DatabaseName));
  }
}

void TVARNEXEngineManager::GetServerDatabaseUserNames(const std::string& DatabaseName,
                                                      TVARNEXNameList& List) {
  List.clear();
  auto* c = AdminConfig();
  if (c && !c->GetDatabaseUserList(DatabaseName, List)) {
    RaiseServerError(VARNEX_REMOTENODB, Named({}, DatabaseName));
  }
}

// Database-user calls: an unknown database first, then the user's own refusal.
#define VARNEX_DATABASE_USER_CALL(call, refusal)                                          \
  auto* c = AdminConfig();                                                                \
  if (!c) return;                                                                         \
  TVARNEXServerDatabase database;                                                         \
  if (!c->GetDatabase(DatabaseName, database)) {                                          \
    RaiseServerError(VARNEX_REMOTENODB, Named(UserName, DatabaseName));                   \
  }                                                                                       \
  if (!(call)) RaiseServerError(refusal, Named(UserName, DatabaseName));

void TVARNEXEngineManager::GetServerDatabaseUser(const std::string& DatabaseName,
                                                 const std::string& UserName,
                                                 TVARNEXRights& Rights) {
  VARNEX_DATABASE_USER_CALL(c->GetDatabaseUser(DatabaseName, UserName, Rights),
                            VARNEX_REMOTENODBUSER)
}

void TVARNEXEngineManager::AddServerDatabaseUser(const std::string& DatabaseName,
                                                 const std::string& UserName,
                                                 TVARNEXRights Rights) {
  VARNEX_DATABASE_USER_CALL(c->AddDatabaseUser(DatabaseName, UserName, Rights),
                            VARNEX_REMOTEDUPDBUSER)
}

void TVARNEXEngineManager::ModifyServerDatabaseUser(const std::string& DatabaseName,
                                                    const std::string& UserName,
                                                    TVARNEXRights Rights) {
  VARNEX_DATABASE_USER_CALL(c->ModifyDatabaseUser(DatabaseName, UserName, Rights),
                            VARNEX_REMOTENODBUSER)
}

void TVARNEXEngineManager::DeleteServerDatabaseUser(const std::string& DatabaseName,
                                                    const std::string& UserName) {
  VARNEX_DATABASE_USER_CALL(c->DeleteDatabaseUser(DatabaseName, UserName), VARNEX_REMOTENODBUSER)
}

#undef VARNEX_DATABASE_USER_CALL

// ---- Procedures --------------------------------------------------------------------------

void TVARNEXEngineManager::GetServerProcedureNames(TVARNEXNameList& List) {
  List.clear();
  if (auto* c = AdminConfig()) c->GetAllProcedureList(List);
}

void TVARNEXEngineManager::GetServerProcedure(const std::string& ProcedureName,
                                              TVARNEXServerProcedure& Procedure) {
  auto* c = AdminConfig();
  if (c && !c->GetProcedure(ProcedureName, Procedure)) {
    RaiseServerError(VARNEX_REMOTENOPROC, Named({}, {}, ProcedureName));
  }
}

void TVARNEXEngineManager::AddServerProcedure(const std::string& ProcedureName,
                                              const TVARNEXServerProcedure& Procedure) {
  auto* c = AdminConfig();
  if (!c) return;
  if (TrimText(ProcedureName).empty()) {
    RaiseServerError(VARNEX_REMOTEINVPROC, Named({}, {}, ProcedureName));
  }
  if (!c->AddProcedure(ProcedureName, Procedure)) {
    RaiseServerError(VARNEX_REMOTEDUPPROC, Named({}, {}, ProcedureName));
  }
}

void TVARNEXEngineManager::ModifyServerProcedure(const std::string& ProcedureName,
                                                 const TVARNEXServerProcedure& Procedure) {
  auto* c = AdminConfig();
  if (c && !c->ModifyProcedure(ProcedureName, Procedure)) {
    RaiseServerError(VARNEX_REMOTENOPROC, Named({}, {}, ProcedureName));
  }
}

void TVARNEXEngineManager::DeleteServerProcedure(const std::string& ProcedureName) {
  auto* c = AdminConfig();
  if (c && !c->DeleteProcedure(ProcedureName)) {
    RaiseServerError(VARNEX_REMOTENOPROC, Named({}, {}, ProcedureName));
  }
}

void TVARNEXEngineManager::GetServerProcedureUserNames(const std::string& ProcedureName,
                                                       TVARNEXNameList& List) {
  List.clear();
  auto* c = AdminConfig();
  if (c && !c->GetProcedureUserList(ProcedureName, List)) {
    RaiseServerError(VARNEX_REMOTENOPROC, Named({}, {}, ProcedureName));
  }
}

// Procedure-user calls: an unknown procedure first, then the user's own refusal.
#define VARNEX_PROCEDURE_USER_CALL(call, refusal)                                         \
  auto* c = AdminConfig();                                                                \
  if (!c) return;                                                                         \
  TVARNEXServerProcedure procedure;                                                       \
  if (!c->GetProcedure(ProcedureName, procedure)) {                                       \
    RaiseServerError(VARNEX_REMOTENOPROC, Named(UserName, {}, ProcedureName));            \
  }                                                                                       \
  if (!(call)) RaiseServerError(refusal, Named(UserName, {}, ProcedureName));

void TVARNEXEngineManager::GetServerProcedureUser(const std::string& ProcedureName,
                                                  const std::string& UserName,
                                                  TVARNEXRights& Rights) {
  VARNEX_PROCEDURE_USER_CALL(c->GetProcedureUser(ProcedureName, UserName, Rights),
                             VARNEX_REMOTENOPROCUSER)
}

void TVARNEXEngineManager::AddServerProcedureUser(const std::string& ProcedureName,
                                                  const std::string& UserName,
                                                  TVARNEXRights Rights) {
  VARNEX_PROCEDURE_USER_CALL(c->AddProcedureUser(ProcedureName, UserName, Rights),
                             VARNEX_REMOTEDUPPROCUSER)
}

void TVARNEXEngineManager::ModifyServerProcedureUser(const std::string& ProcedureName,
                                                     const std::string& UserName,
                                                     TVARNEXRights Rights) {
  VARNEX_PROCEDURE_USER_CALL(c->ModifyProcedureUser(ProcedureName, UserName, Rights),
                             VARNEX_REMOTENOPROCUSER)
}

void TVARNEXEngineManager::DeleteServerProcedureUser(const std::string& ProcedureName,
                                                     const std::string& UserName) {
  VARNEX_PROCEDURE_USER_CALL(c->DeleteProcedureUser(ProcedureName, UserName),
                             VARNEX_REMOTENOPROCUSER)
}

#undef VARNEX_PROCEDURE_USER_CALL

// ---- Events ------------------------------------------------------------------------------

void TVARNEXEngineManager::GetServerEventNames(TVARNEXNameList& List) {
  List.clear();
  if (auto* c = AdminConfig()) c->GetEventList(List);
}

void TVARNEXEngineManager::GetServerEvent(const std::string& EventName,
                                          TVARNEXServerEvent& Event) {
  auto* c = AdminConfig();
  if (c && !c->GetEvent(EventName, Event)) {
    RaiseServerError(VARNEX_REMOTENOEVENT, Named({}, {}, {}, EventName));
  }
}

void TVARNEXEngineManager::AddServerEvent(const std::string& EventName,
                                          const TVARNEXServerEvent& Event) {
  auto* c = AdminConfig();
  if (!c) return;
  if (TrimText(EventName).empty()) {
    RaiseServerError(VARNEX_REMOTEINVEVENT, Named({}, {}, {}, EventName));
  }
  if (!c->AddEvent(EventName, Event)) {
    RaiseServerError(VARNEX_REMOTEDUPEVENT, Named({}, {}, {}, EventName));
  }
}

void TVARNEXEngineManager::ModifyServerEvent(const std::string& EventName,
                                             const TVARNEXServerEvent& Event) {
  auto* c = AdminConfig();
  if (c && !c->ModifyEvent(EventName, Event)) {
    RaiseServerError(VARNEX_REMOTENOEVENT, Named({}, {}, {}, EventName));
  }
}

void TVARNEXEngineManager::DeleteServerEvent(const std::string& EventName) {
  auto* c = AdminConfig();
  if (c && !c->DeleteEvent(EventName)) {
    RaiseServerError(VARNEX_REMOTENOEVENT, Named({}, {}, {}, EventName));
  }
}

// ---- Server configuration ----------------------------------------------------------------

void TVARNEXEngineManager::GetServerConfig(TVARNEXServerConfig& Config) {
  if (auto* c = AdminConfig()) c->GetServer(Config);
}

void TVARNEXEngineManager::ModifyServerConfig(const TVARNEXServerConfig& Config) {
  auto* c = AdminConfig();
  if (!c) return;
  TVARNEXServerConfig stored = Config;
  stored.ConnectTimeout = std::max(stored.ConnectTimeout, 60);
  c->ModifyServer(stored);
  FServer->SetDeadSessionTimerInterval(
      static_cast<std::uint32_t>(std::max(stored.DeadSessionInterval, 0)) * 1000u);
}

}  // namespace varnex
