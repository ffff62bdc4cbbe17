/*
 * Answers the requests of an admin connection. HandleReceive takes a request code, finds its row
 * in a sorted table, and Dispatch calls the row's handler once the session checks have passed. A
 * handler unpacks its items in wire order, works through FManager or its configuration, and packs
 * a reply, while errors travel as exceptions that HandleReceive turns into an error reply. A
 * client has to connect or reconnect first and then log in as an administrator before the requests
 * that need a session are served. Until then the connection counts against a limit on pending
 * connections, kept in FManager and shared by these threads.
 */
#include "engine/server/varnexsv_adminthread.h"

#include <algorithm>
#include <stdexcept>

#include "engine/storage/varnexen_adminrequests.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/support/varnexlb_datetime.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_text.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

namespace {

constexpr std::int64_t SupportedMajorVersion = 4;
// Compared as text with the client address, so another spelling of the loopback address, such as
// ::1, still goes through the address lists.
constexpr const char* AlwaysAdmittedAddress = "127.0.0.1";

// Expects a name that is already trimmed: HandleAddDatabase trims first, so that blanks around a
// reserved name do not hide it.
bool IsReservedDatabaseName(const std::string& Name) {
  return SameTextValues(Name, "Memory") || SameTextValues(Name, "Remote_Query");
}

// The fill has to come before clear(): afterwards begin() and end() are equal and the fill would
// touch nothing.
void Wipe(std::string& Secret) {
  std::fill(Secret.begin(), Secret.end(), '\0');
  Secret.clear();
}

}  // namespace

// ---- Request items ---------------------------------------------------------------------

namespace {

// N is deduced from the array, so the number of bytes read follows the declared size of the field.
// Resizing Days or Months therefore changes the message layout, here and in PackFlags.
template <std::size_t N>
void UnpackFlags(TVARNEXMessageReader& Reader, bool (&Flags)[N]) {
  // The bytes are read into integers first, because a bool whose memory holds something other than
  // 0 or 1 is undefined behaviour. A nonzero byte, say 7, becomes true.
  std::uint8_t bytes[N] = {};
  Reader.Unpack(bytes, N);
  for (std::size_t i = 0; i < N; ++i) Flags[i] = bytes[i] != 0;
}

}  // namespace

// The order of the reads is the message layout, shared by the add and modify requests. Clients
// below AdminVersionMaxConnections do not send the last item, so it must not be read for them and
// the default stands in. HandleGetUser applies the same version test when it sends a user.
TVARNEXServerUser UnpackAdminUser(TVARNEXMessageReader& Reader, std::int64_t ClientVersion) {
  TVARNEXServerUser user;
  user.Password = Reader.UnpackString();
  user.Description = Reader.UnpackString();
  user.IsAdministrator = Reader.UnpackValue<std::uint8_t>() != 0;
  user.MaxConnections =
      ClientVersion >= AdminVersionMaxConnections ? Reader.UnpackValue<std::uint16_t>() : DefaultUserMaxConnections;
  return user;
}

// The days count from 1 on the wire, as they are stored.
TVARNEXServerEvent UnpackAdminEvent(TVARNEXMessageReader& Reader) {
  // These reads have to match PackEvent field by field, in order and in width, since a client
  // sends back what it received in the same layout. LastRun is not among the items: HandleGetEvent
  // sends it, but a client cannot set it.
  TVARNEXServerEvent e;
  e.Description = Reader.UnpackString();
  e.RunType = Reader.UnpackValue<std::uint8_t>();
  e.StartDate = Reader.UnpackValue<double>();
  e.EndDate = Reader.UnpackValue<double>();
  e.StartTime = Reader.UnpackValue<double>();
  e.EndTime = Reader.UnpackValue<double>();
  e.Interval = Reader.UnpackValue<std::uint16_t>();
  UnpackFlags(Reader, e.Days);
  e.DayOfMonth = Reader.UnpackValue<std::uint8_t>();
  e.DayOfWeek = Reader.UnpackValue<std::uint8_t>();
  UnpackFlags(Reader, e.Months);
  return e;
}

// The five numbers arrive as 16-bit values, so each lies between 0 and 65535. No value is judged
// here; HandleModifyConfig does that before it stores anything. HandleGetConfig writes the same
// layout and has to change together with this function.
TVARNEXServerConfig UnpackAdminConfig(TVARNEXMessageReader& Reader) {
  TVARNEXServerConfig config;
  config.DenyLogins = Reader.UnpackValue<std::uint8_t>() != 0;
  config.MaxConnections = Reader.UnpackValue<std::uint16_t>();
  config.ConnectTimeout = Reader.UnpackValue<std::uint16_t>();
  config.DeadSessionInterval = Reader.UnpackValue<std::uint16_t>();
  config.DeadSessionExpires = Reader.UnpackValue<std::uint16_t>();
  config.MaxDeadSessions = Reader.UnpackValue<std::uint16_t>();
  config.TempDirectory = Reader.UnpackString();
  // Each address is an item of the message, so a count cannot ask for more than it holds.
  for (auto* list : {&config.AuthorizedAddresses, &config.BlockedAddresses}) {
    // The authorized list comes first on the wire, then the blocked one, each with its own count.
    // A count of zero or less leaves the list empty, as the loop does not run.
    const auto count = Reader.UnpackValue<std::int32_t>();
    for (std::int32_t i = 0; i < count; ++i) list->push_back(Reader.UnpackString());
  }
  return config;
}

// ---- Dispatch table --------------------------------------------------------------------

std::span<const TVARNEXAdminRequestRow> AdminRequestTable() {
  using T = TVARNEXAdminThread;
  // Rows must stay in ascending order of the numeric code, because FindAdminRequest does a binary
  // search; a row out of place may never be found. The third field is NeedsSession: where it is
  // false, the handler is called with a null session. The array is static, so the span and the row
  // pointers taken from it stay valid.
  static const TVARNEXAdminRequestRow rows[] = {
      {REQUEST_CONNECTPARAMS, "REQUEST_CONNECTPARAMS", false, &T::HandleConnect},
      {REQUEST_PING, "REQUEST_PING", false, &T::HandlePing},
      {REQUEST_RECONNECT, "REQUEST_RECONNECT", false, &T::HandleReconnect},
      {REQUEST_LOGIN, "REQUEST_LOGIN", true, &T::HandleLogin},
      {REQUEST_LOGOUT, "REQUEST_LOGOUT", false, &T::HandleLogout},
      {REQUEST_SESSIONPARAMS, "REQUEST_SESSIONPARAMS", true, &T::HandleSessionParams},
      {REQUEST_GETUSERNAMES, "REQUEST_GETUSERNAMES", true, &T::HandleGetUserNames},
      {REQUEST_ADDUSER, "REQUEST_ADDUSER", true, &T::HandleAddUser},
      {REQUEST_MODIFYUSER, "REQUEST_MODIFYUSER", true, &T::HandleModifyUser},
      {REQUEST_DELETEUSER, "REQUEST_DELETEUSER", true, &T::HandleDeleteUser},
      {REQUEST_GETUSER, "REQUEST_GETUSER", true, &T::HandleGetUser},
      {REQUEST_GETDBNAMES, "REQUEST_GETDBNAMES", true, &T::HandleGetDatabaseNames},
      {REQUEST_GETPROCNAMES, "REQUEST_GETPROCNAMES", true, &T::HandleGetProcedureNames},
      {REQUEST_ADDDB, "REQUEST_ADDDB", true, &T::HandleAddDatabase},
      {REQUEST_ADDPROC, "REQUEST_ADDPROC", true, &T::HandleAddProcedure},
      {REQUEST_MODIFYDB, "REQUEST_MODIFYDB", true, &T::HandleModifyDatabase},
      {REQUEST_MODIFYPROC, "REQUEST_MODIFYPROC", true, &T::HandleModifyProcedure},
      {REQUEST_DELETEDB, "REQUEST_DELETEDB", true, &T::HandleDeleteDatabase},
      {REQUEST_DELETEPROC, "REQUEST_DELETEPROC", true, &T::HandleDeleteProcedure},
      {REQUEST_GETDB, "REQUEST_GETDB", true, &T::HandleGetDatabase},
      {REQUEST_GETPROC, "REQUEST_GETPROC", true, &T::HandleGetProcedure},
      {REQUEST_GETDBUSERNAMES, "REQUEST_GETDBUSERNAMES", true, &T::HandleGetDatabaseUserNames},
      {REQUEST_GETPROCUSERNAMES, "REQUEST_GETPROCUSERNAMES", true, &T::HandleGetProcedureUserNames},
      {REQUEST_ADDDBUSER, "REQUEST_ADDDBUSER", true, &T::HandleAddDatabaseUser},
      {REQUEST_ADDPROCUSER, "REQUEST_ADDPROCUSER", true, &T::HandleAddProcedureUser},
      {REQUEST_MODIFYDBUSER, "REQUEST_MODIFYDBUSER", true, &T::HandleModifyDatabaseUser},
      {REQUEST_MODIFYPROCUSER, "REQUEST_MODIFYPROCUSER", true, &T::HandleModifyProcedureUser},
      {REQUEST_DELETEDBUSER, "REQUEST_DELETEDBUSER", true, &T::HandleDeleteDatabaseUser},
      {REQUEST_DELETEPROCUSER, "REQUEST_DELETEPROCUSER", true, &T::HandleDeleteProcedureUser},
      {REQUEST_GETDBUSER, "REQUEST_GETDBUSER", true, &T::HandleGetDatabaseUser},
      {REQUEST_GETPROCUSER, "REQUEST_GETPROCUSER", true, &T::HandleGetProcedureUser},
      {REQUEST_GETEVENTNAMES, "REQUEST_GETEVENTNAMES", true, &T::HandleGetEventNames},
      {REQUEST_ADDEVENT, "REQUEST_ADDEVENT", true, &T::HandleAddEvent},
      {REQUEST_MODIFYEVENT, "REQUEST_MODIFYEVENT", true, &T::HandleModifyEvent},
      {REQUEST_DELETEEVENT, "REQUEST_DELETEEVENT", true, &T::HandleDeleteEvent},
      {REQUEST_GETEVENT, "REQUEST_GETEVENT", true, &T::HandleGetEvent},
      {REQUEST_MODIFYCONFIG, "REQUEST_MODIFYCONFIG", true, &T::HandleModifyConfig},
      {REQUEST_GETCONFIG, "REQUEST_GETCONFIG", true, &T::HandleGetConfig},
      {REQUEST_GETLOGCOUNT, "REQUEST_GETLOGCOUNT", true, &T::HandleGetLogCount},
      {REQUEST_GETLOGRECORD, "REQUEST_GETLOGRECORD", true, &T::HandleGetLogRecord},
      {REQUEST_GETSERVERNAME, "REQUEST_GETSERVERNAME", true, &T::HandleGetServerName},
      {REQUEST_GETSERVERDESC, "REQUEST_GETSERVERDESC", true, &T::HandleGetServerDescription},
      {REQUEST_STARTSERVER, "REQUEST_STARTSERVER", true, &T::HandleStartServer},
      {REQUEST_STOPSERVER, "REQUEST_STOPSERVER", true, &T::HandleStopServer},
      {REQUEST_GETUPTIME, "REQUEST_GETUPTIME", true, &T::HandleGetUpTime},
      {REQUEST_GETMEMORYUSAGE, "REQUEST_GETMEMORYUSAGE", true, &T::HandleGetMemoryUsage},
      {REQUEST_GETMAINPORT, "REQUEST_GETMAINPORT", true, &T::HandleGetMainPort},
      {REQUEST_GETADMINPORT, "REQUEST_GETADMINPORT", true, &T::HandleGetAdminPort},
      {REQUEST_GETMAINADDRESS, "REQUEST_GETMAINADDRESS", true, &T::HandleGetMainAddress},
      {REQUEST_GETMAINTHREADCACHESIZE, "REQUEST_GETMAINTHREADCACHESIZE", true, &T::HandleGetMainThreadCacheSize},
      {REQUEST_GETADMINADDRESS, "REQUEST_GETADMINADDRESS", true, &T::HandleGetAdminAddress},
      {REQUEST_GETADMINTHREADCACHESIZE, "REQUEST_GETADMINTHREADCACHESIZE", true,
       &T::HandleGetAdminThreadCacheSize},
      {REQUEST_GETSESSIONS, "REQUEST_GETSESSIONS", true, &T::HandleGetSessions},
      {REQUEST_GETCONNECTEDSESSIONS, "REQUEST_GETCONNECTEDSESSIONS", true, &T::HandleGetConnectedSessions},
      {REQUEST_GETSESSIONINFO, "REQUEST_GETSESSIONINFO", true, &T::HandleGetSessionInfo},
      {REQUEST_DISCONNECTSESSION, "REQUEST_DISCONNECTSESSION", true, &T::HandleDisconnectSession},
      {REQUEST_REMOVESESSION, "REQUEST_REMOVESESSION", true, &T::HandleRemoveSession},
      {1240, "REQUEST_GETDATETIME", true, &T::HandleGetDateTime},
      {1250, "REQUEST_GETUTCDATETIME", true, &T::HandleGetUTCDateTime},
  };
  return rows;
}

// Returns null for a code without a row, which Dispatch answers as an invalid request. The search
// stops at the first code that is not smaller, so equality is tested afterwards: 1245 stops at the
// row for 1250 and gives null, and 1251 runs to the end and gives null too.
const TVARNEXAdminRequestRow* FindAdminRequest(std::uint16_t Code) {
  const auto rows = AdminRequestTable();
  const auto it = std::lower_bound(rows.begin(), rows.end(), Code,
                                   [](const TVARNEXAdminRequestRow& r, std::uint16_t c) { return r.Code < c; });
  return it != rows.end() && it->Code == Code ? &*it : nullptr;
}

// ---- Connection thread -----------------------------------------------------------------

TVARNEXAdminThread::TVARNEXAdminThread(TVARNEXTCPServerManager& Manager, TVARNEXServerSocketWrapper* Listener,
                                       TVARNEXLoginBackoff& Backoff)
    : TVARNEXHandshakeThread(Manager, Listener, Backoff) {}

// Handle 0 means that the connection has no session. The field is cleared before the manager is
// called, so even if that call throws, the connection no longer refers to the session.
// FClientUniqueID must still be the old one at this point, which is why callers replace or clear
// it only afterwards.
void TVARNEXAdminThread::DropOwnSession() {
  const std::int32_t handle = FSessionHandle;
  FSessionHandle = 0;
  if (handle == 0) return;
  // Only the session of this connection's unique ID: the handle may name another one by now.
  FManager.DisconnectOwnAdminSession(handle, FClientUniqueID);
}

// The connection enters the count here and stays in it even when it is rejected for exceeding the
// limit; LeavePending takes it out again, at the latest in Reset. The comparison is with "greater
// than", so a count equal to the limit is still accepted.
void TVARNEXAdminThread::Initialize() {
  TVARNEXHandshakeThread::Initialize();
  FPending = true;
  // Connections that have not logged in cannot fill the registry the main server shares.
  if (++FManager.PendingAdminConnections > MaxPendingAdminConnections) {
    LogEvent(lcWarning, leMaxConnect, "Admin connection rejected, too many connections without a login");
    CloseConnection();
  }
}

// Can be called repeatedly: FPending lets just the first call after Initialize lower the shared
// count. That matters because a connection that logged in has already left the count when Reset
// calls this again.
void TVARNEXAdminThread::LeavePending() {
  if (!FPending) return;
  FPending = false;
  --FManager.PendingAdminConnections;
}

// A failure while dropping the session is logged and goes no further, because the steps after it
// must still run: otherwise the pending count would stay too high and the base class would not be
// reset.
void TVARNEXAdminThread::Reset() {
  try {
    DropOwnSession();
  } catch (const std::exception& e) {
    LogEvent(lcError, leDisconnect, std::string("Internal error removing session [") + e.what() + "]");
  }
  FSessionHandle = 0;
  LeavePending();
  TVARNEXBaseServerThread::Reset();
}

// The single place where a handler's exception ends. It becomes an error reply and the connection
// stays open for the next request, except after a failed connect or reconnect. Handlers can
// therefore throw at any point before they start packing a reply.
void TVARNEXAdminThread::HandleReceive(std::uint16_t Code, bool InCallback, std::uint16_t) {
  FCode = Code;
  try {
    Dispatch(FindAdminRequest(Code), InCallback);
  } catch (const std::exception& e) {
    SendException(e);
    // A connect or reconnect that failed ends the connection.
    if (Code == REQUEST_CONNECTPARAMS || Code == REQUEST_RECONNECT) FCloseAfterSend = true;
  }
  // Both fields belong to one request. They are cleared on the error path too, so that the next
  // request does not log under this one's user.
  FLogUser.clear();
  FCode = 0;
}

// The checks run from cheap to costly: a known code, a session handle, the session itself, its
// ownership, and last the logged-in administrator. A handler with NeedsSession set can rely on a
// non-null session that stays locked while it runs.
void TVARNEXAdminThread::Dispatch(const TVARNEXAdminRequestRow* Row, bool InCallback) {
  // No admin request uses server callbacks.
  if (!Row || InCallback) return SendInvalidRequest();
  // Connect, ping, reconnect and logout come this way, so they work before a login, and their
  // handlers must not use the session argument.
  if (!Row->NeedsSession) return (this->*Row->Handler)(nullptr);
  if (FSessionHandle == 0) return SendInvalidRequest();
  TVARNEXAdminSession* session = nullptr;
  try {
    session = FManager.AcquireAdminSession(FSessionHandle, true);
  } catch (const EVARNEXEngineError& e) {
    // Just the lock error is dealt with here. Other engine errors go on to HandleReceive, which
    // sends them to the client.
    if (e.ErrorCode != VARNEX_SESSIONLOCK) throw;
    // Nothing answers a session kept locked: the connection ends.
    LogEvent(lcError, leNone, std::string("Internal error processing request [") + e.what() + "]");
    CloseConnection();
    return;
  }
  if (!OwnSession(session)) return SendInvalidRequest();
  // Set up before the administrator check and the handler call, so the session is unlocked on the
  // early return, on a normal end and when the handler throws.
  TVARNEXScopeGuard unlock([&] { FManager.UnlockSession(*session); });
  // Everything but the login needs the session's administrator.
  if (Row->Code != REQUEST_LOGIN && session->FUserName.empty()) return SendInvalidRequest();
  // For a login this is still the name from before the request: empty on a fresh session, or the
  // earlier user when a logged-in session logs in again.
  FLogUser = session->FUserName;
  (this->*Row->Handler)(session);
}

// Shared by connect and reconnect. When it returns false, Refuse has already dealt with the client
// and the log, so the caller just returns. Prefix only opens the log text, as in "Admin connection
// rejected, address is blocked".
bool TVARNEXAdminThread::ConnectionAllowed(const char* Prefix) {
  const std::string prefix = Prefix;
  // The admin port always wants encryption.
  if (!FClientEncrypted) {
    Refuse(VARNEX_REMOTEENCRYPTREQ, leEncryptionMismatch, prefix + " rejected, encrypted connection required");
    return false;
  }
  // The computer itself always reaches the admin port, so no address list can lock every
  // administrator out.
  if (ClientAddress() != AlwaysAdmittedAddress && !FManager.Configuration().CheckIPAddress(ClientAddress())) {
    Refuse(VARNEX_REMOTEADDRESSBLOCK, leAddressBlock, prefix + " rejected, address is blocked");
    return false;
  }
  // The local address skips the address lists but not the encryption test above, which applies to
  // it as well.
  return true;
}

void TVARNEXAdminThread::HandleConnect(TVARNEXAdminSession*) {
  UnpackConnectItems();
  // A client may send a connect while it already holds a session; that one is let go before a new
  // one is made. The unique ID is cleared after this call, because DropOwnSession uses it to
  // identify the session.
  DropOwnSession();
  FClientUniqueID.clear();
  FLoggedIn = false;
  // Integer division keeps the major number: 41203 / 10000 is 4 and passes, while 39999 gives 3
  // and 50000 gives 5, and both are refused.
  if (FClientVersion / 10000 != SupportedMajorVersion) {
    Refuse(VARNEX_REMOTEVERSION, leVersionMismatch, "Admin connection rejected, incorrect client version");
    return;
  }
  if (!ConnectionAllowed("Admin connection")) return;
  TVARNEXAdminSession* session = FManager.ConnectAdminSession(this);
  // Handle and unique ID are copied before the unlock, and the session object is not touched after
  // it, since another thread may then change it. These two values are how the connection finds its
  // session again and proves that it owns it.
  FSessionHandle = session->Handle();
  FClientUniqueID = session->FUserUniqueID;
  FManager.UnlockSession(*session);
  // The connection stays pending after this reply: having a session is not enough, and only a
  // login, or a reconnect to a logged-in session, leaves the count.
  PackConnectReply();
  LogEvent(lcInformation, leConnect, "Admin connection accepted");
}

// A ping needs no session and packs no reply here, so there is nothing to do beyond having
// received it.
void TVARNEXAdminThread::HandlePing(TVARNEXAdminSession*) {}

void TVARNEXAdminThread::HandleReconnect(TVARNEXAdminSession*) {
  std::string uniqueID;
  // The ID sent by the client goes into a local first. FClientUniqueID must keep the old value
  // until DropOwnSession has used it.
  const std::int32_t handle = UnpackReconnectItems(uniqueID);
  DropOwnSession();
  FLoggedIn = false;
  FClientUniqueID = uniqueID;
  if (!ConnectionAllowed("Admin re-connection")) return;
  TVARNEXAdminSession* session = nullptr;
  TVARNEXAdminSession* locked = nullptr;
  // Finding the session and acquiring it are two separate calls, so ownership is tested again on
  // the acquired session. A null "locked" afterwards covers each way to fail, and the client gets
  // the same "session not found" answer for all of them.
  if (FManager.ReconnectAdminSession(this, handle, session)) {
    FClientUniqueID = session->FUserUniqueID;
    locked = FManager.AcquireAdminSession(handle, true);
    if (!OwnSession(locked)) locked = nullptr;
  }
  if (!locked) {
    Refuse(VARNEX_REMOTECONNECT, leNoSession, "Admin re-connection rejected, session not found");
    return;
  }
  // Stored only on success. After a refused reconnect the handle is still 0 from DropOwnSession,
  // so Dispatch turns down requests that need a session.
  FSessionHandle = handle;
  FinishReconnect(*locked, "Admin re-connection rejected, max user connections reached",
                  "Admin re-connection accepted");
  // FLoggedIn was set to false above and is looked at again after FinishReconnect. If it is still
  // false, the connection has yet to log in and goes on counting as pending.
  if (FLoggedIn) LeavePending();
}

// First releases what an earlier login on this session held, then tests the password, the
// administrator right and the user's connection limit, in that order. A refusal at one of these
// steps is answered with its own code and leaves the session without a user name, so that a
// further login is the only session request Dispatch lets through.
void TVARNEXAdminThread::HandleLogin(TVARNEXAdminSession* Session) {
  std::string user, password;
  const bool split = UnpackLogin(user, password);
  // A login on a logged-in session first gives back what the session held.
  if (Session->FCountedUser) {
    // Has to run while FUserName still holds the earlier user; SetUserName below empties it.
    FManager.Configuration().DisconnectUser(Session->FUserName);
    Session->FCountedUser = false;
  }
  // From here until LoginAdminSession the session has no administrator. An exception or a refusal
  // in between therefore cannot leave the earlier user logged in.
  Session->SetUserName({});
  FLoggedIn = false;
  // When the login items could not be split, LoginUser is not called, and the client gets the same
  // reply as for a wrong password.
  if (!split || !FManager.Configuration().LoginUser(user, password)) {
    // Slowed per address, so that passwords cannot be tried at speed.
    WaitAfterFailedLogin();
    LogUser(lcWarning, leInvalidLogin, "Invalid admin login", user);
    return Reply(VARNEX_REMOTEINVLOGIN);
  }
  // Called as soon as the password has proved right, before the two checks below. A valid user who
  // is not an administrator, or who is at the connection limit, is refused without the wait for
  // failed logins.
  FBackoff.Succeeded(ClientAddress());
  if (!FManager.Configuration().CheckForAdministrator(user)) {
    LogUser(lcWarning, leInvalidLogin, "Invalid admin login", user);
    return Reply(VARNEX_REMOTENOTADMIN);
  }
  if (!FManager.Configuration().CheckUserMaxConnections(user)) {
    LogUser(lcWarning, leMaxConnect, "Admin connection rejected, max user connections reached", user);
    return Reply(VARNEX_REMOTEMAXCONNECT);
  }
  // Marks that this session holds one of the user's counted connections, so that another login on
  // it knows to give that back through DisconnectUser.
  Session->FCountedUser = true;
  FManager.LoginAdminSession(*Session, user);
  FLoggedIn = true;
  // Only now does the connection stop counting as pending, after all checks have passed and the
  // session carries its user.
  LeavePending();
  Reply(0);
  LogUser(lcInformation, leLogin, "Admin login", user);
}

// Removes the session, where DropOwnSession only disconnects it, and closes the connection without
// packing a reply. The handle is cleared first, so the later Reset finds 0 and does not try to
// drop the same session again.
void TVARNEXAdminThread::HandleLogout(TVARNEXAdminSession*) {
  const std::int32_t handle = FSessionHandle;
  FSessionHandle = 0;
  if (handle != 0) FManager.RemoveOwnAdminSession(handle, FClientUniqueID);
  CloseConnection();
}

// ---- Admin requests --------------------------------------------------------------------

void TVARNEXAdminThread::RaiseNamed(std::uint16_t Code, const std::string& User, const std::string& Database,
                                    const std::string& Procedure, const std::string& Event) {
  // Callers rely on RaiseError to throw: they have no return after this call and would otherwise
  // go on with a rejected name. The names are positional (user, database, procedure, event), so a
  // caller passes {} for those that come before the one it needs.
  TVARNEXErrorDetails details;
  details.RemoteName = FManager.ServerName();
  details.UserName = User;
  details.DatabaseName = Database;
  details.ProcedureName = Procedure;
  details.EventName = Event;
  Engine().RaiseError(Code, details);
}

// The count goes first as a 32-bit value, so the client knows how many strings to read; an empty
// list is sent as a bare 0.
void TVARNEXAdminThread::ReplyNames(const TVARNEXNameList& Names) {
  BeginPack(0);
  PackValue(static_cast<std::int32_t>(Names.size()));
  for (const std::string& name : Names) PackString(name);
  EndPack();
}

void TVARNEXAdminThread::ReplyText(const std::string& Text) {
  BeginPack(0);
  PackString(Text);
  EndPack();
}

// The session settings matter only on the main server: the items are not read.
void TVARNEXAdminThread::HandleSessionParams(TVARNEXAdminSession*) { Reply(0); }

// ---- Users ---------------------------------------------------------------------------

void TVARNEXAdminThread::HandleGetUserNames(TVARNEXAdminSession*) {
  TVARNEXNameList names;
  FManager.Configuration().GetUserList(names);
  ReplyNames(names);
}

void TVARNEXAdminThread::HandleAddUser(TVARNEXAdminSession*) {
  const std::string name = UnpackString();
  // Trimming serves only this test. A name of nothing but blanks is refused, while another name
  // goes to AddUser exactly as it was sent.
  if (TrimText(name).empty()) RaiseNamed(VARNEX_REMOTEINVUSER, name);
  TVARNEXServerUser user = UnpackAdminUser(Request(), FClientVersion);
  // The guard is set up right after the password has been read, so the string is wiped on success
  // and also when AddUser fails and RaiseNamed throws.
  TVARNEXScopeGuard wipe([&] { Wipe(user.Password); });
  if (!FManager.Configuration().AddUser(name, user)) RaiseNamed(VARNEX_REMOTEDUPUSER, name);
  Reply(0);
}

void TVARNEXAdminThread::HandleModifyUser(TVARNEXAdminSession*) {
  const std::string name = UnpackString();
  // Unlike an add, a blank name gets no check of its own here; whether the user exists is decided
  // by ModifyUser.
  TVARNEXServerUser user = UnpackAdminUser(Request(), FClientVersion);
  TVARNEXScopeGuard wipe([&] { Wipe(user.Password); });
  // An empty password keeps the stored one.
  if (!FManager.Configuration().ModifyUser(name, user)) RaiseNamed(VARNEX_REMOTENOUSER, name);
  Reply(0);
}

void TVARNEXAdminThread::HandleDeleteUser(TVARNEXAdminSession*) {
  const std::string name = UnpackString();
  if (!FManager.Configuration().DeleteUser(name)) RaiseNamed(VARNEX_REMOTENOUSER, name);
  Reply(0);
}

void TVARNEXAdminThread::HandleGetUser(TVARNEXAdminSession*) {
  const std::string name = UnpackString();
  TVARNEXServerUser user;
  if (!FManager.Configuration().GetUser(name, user)) RaiseNamed(VARNEX_REMOTENOUSER, name);
  // The reply starts only after the lookup has succeeded, so an error is never raised with a
  // half-packed reply. The empty string keeps the password's place in the layout that
  // UnpackAdminUser reads; a client that sends the same items back as a modify request leaves the
  // stored password as it is.
  BeginPack(0);
  PackString({});  // no password leaves the server
  PackString(user.Description);
  PackValue<std::uint8_t>(user.IsAdministrator ? 1 : 0);
  // Left out for older clients, which do not know the item, in step with the test in
  // UnpackAdminUser.
  if (FClientVersion >= AdminVersionMaxConnections) PackValue(static_cast<std::uint16_t>(user.MaxConnections));
  EndPack();
}

// ---- Databases and procedures ----------------------------------------------------------

void TVARNEXAdminThread::HandleGetDatabaseNames(TVARNEXAdminSession*) {
  TVARNEXNameList names;
  FManager.Configuration().GetAllDatabaseList(names);
  ReplyNames(names);
}

void TVARNEXAdminThread::HandleGetProcedureNames(TVARNEXAdminSession* Session) {
  TVARNEXNameList names;
  // The list is asked for in the name of the logged-in administrator. Apart from the login, this
  // is the only handler that uses its session argument.
  FManager.Configuration().GetProcedureList(Session->FUserName, true, names);
  ReplyNames(names);
}

void TVARNEXAdminThread::HandleAddDatabase(TVARNEXAdminSession*) {
  const std::string name = UnpackString();
  // The trimmed copy is used for the checks alone, so " Memory " is refused like "Memory".
  // AddDatabase gets the name as the client sent it.
  const std::string trimmed = TrimText(name);
  if (trimmed.empty() || IsReservedDatabaseName(trimmed)) RaiseNamed(VARNEX_REMOTEINVDB, {}, name);
  TVARNEXServerDatabase database;
  database.Description = UnpackString();
  database.Directory = UnpackString();
  // Tells the two reasons for a failure apart: true means that the directory was not accepted and
  // is reported as an invalid database, false means that the name is already taken.
  bool invalidDirectory = false;
  if (!FManager.Configuration().AddDatabase(name, database, invalidDirectory))
    RaiseNamed(invalidDirectory ? VARNEX_REMOTEINVDB : VARNEX_REMOTEDUPDB, {}, name);
  Reply(0);
}

void TVARNEXAdminThread::HandleModifyDatabase(TVARNEXAdminSession*) {
  const std::string name = UnpackString();
  TVARNEXServerDatabase database;
  database.Description = UnpackString();
  database.Directory = UnpackString();
  // Works as in HandleAddDatabase, except that a failure with this flag still false means that
  // there is no such database.
  bool invalidDirectory = false;
  if (!FManager.Configuration().ModifyDatabase(name, database, invalidDirectory))
    RaiseNamed(invalidDirectory ? VARNEX_REMOTEINVDB : VARNEX_REMOTENODB, {}, name);
  Reply(0);
}

void TVARNEXAdminThread::HandleDeleteDatabase(TVARNEXAdminSession*) {
  const std::string name = UnpackString();
  if (!FManager.Configuration().DeleteDatabase(name)) RaiseNamed(VARNEX_REMOTENODB, {}, name);
  Reply(0);
}

void TVARNEXAdminThread::HandleGetDatabase(TVARNEXAdminSession*) {
  const std::string name = UnpackString();
  TVARNEXServerDatabase database;
  if (!FManager.Configuration().GetDatabase(name, database)) RaiseNamed(VARNEX_REMOTENODB, {}, name);
  BeginPack(0);
  PackString(database.Description);
  PackString(database.Directory);
  EndPack();
}

void TVARNEXAdminThread::HandleGetDatabaseUserNames(TVARNEXAdminSession*) {
  const std::string name = UnpackString();
  TVARNEXNameList names;
  if (!FManager.Configuration().GetDatabaseUserList(name, names)) RaiseNamed(VARNEX_REMOTENODB, {}, name);
  ReplyNames(names);
}

void TVARNEXAdminThread::HandleAddProcedure(TVARNEXAdminSession*) {
  const std::string name = UnpackString();
  if (TrimText(name).empty()) RaiseNamed(VARNEX_REMOTEINVPROC, {}, {}, name);
  TVARNEXServerProcedure procedure;
  procedure.Description = UnpackString();
  if (!FManager.Configuration().AddProcedure(name, procedure)) RaiseNamed(VARNEX_REMOTEDUPPROC, {}, {}, name);
  Reply(0);
}

void TVARNEXAdminThread::HandleModifyProcedure(TVARNEXAdminSession*) {
  const std::string name = UnpackString();
  TVARNEXServerProcedure procedure;
  procedure.Description = UnpackString();
  if (!FManager.Configuration().ModifyProcedure(name, procedure)) RaiseNamed(VARNEX_REMOTENOPROC, {}, {}, name);
  Reply(0);
}

void TVARNEXAdminThread::HandleDeleteProcedure(TVARNEXAdminSession*) {
  const std::string name = UnpackString();
  if (!FManager.Configuration().DeleteProcedure(name)) RaiseNamed(VARNEX_REMOTENOPROC, {}, {}, name);
  Reply(0);
}

void TVARNEXAdminThread::HandleGetProcedure(TVARNEXAdminSession*) {
  const std::string name = UnpackString();
  TVARNEXServerProcedure procedure;
  if (!FManager.Configuration().GetProcedure(name, procedure)) RaiseNamed(VARNEX_REMOTENOPROC, {}, {}, name);
  ReplyText(procedure.Description);
}

void TVARNEXAdminThread::HandleGetProcedureUserNames(TVARNEXAdminSession*) {
  const std::string name = UnpackString();
  TVARNEXNameList names;
  if (!FManager.Configuration().GetProcedureUserList(name, names)) RaiseNamed(VARNEX_REMOTENOPROC, {}, {}, name);
  ReplyNames(names);
}

TVARNEXAdminThread::TObjectUser TVARNEXAdminThread::UnpackObjectUser(bool Procedure, std::uint16_t EmptyUser,
                                                                       bool WithRights) {
  // Reads the items shared by the eight database-user and procedure-user requests. EmptyUser is
  // the error for a blank user, and 0 turns that check off; only the two add requests pass a code.
  // WithRights says whether the message carries rights, as add and modify do.
  // HandleDeleteDatabaseUser, for example, passes false, 0, false: two strings are read, and a
  // blank user is left for DeleteDatabaseUser to judge.
  TObjectUser r;
  r.Procedure = Procedure;
  r.Name = UnpackString();
  r.User = UnpackString();
  // This check comes before the object lookup, so a blank user in an unknown database is reported
  // as the blank user.
  if (EmptyUser != 0 && TrimText(r.User).empty()) RaiseObjectUser(EmptyUser, r);
  if (WithRights) r.Rights = UnpackValue<TVARNEXRights>();
  // The object first: an unknown one is the error even when the user is unknown too.
  TVARNEXFileServerConfiguration& c = FManager.Configuration();
  // The lookups fill these records, but only their result counts: they show whether the object
  // exists.
  TVARNEXServerProcedure procedure;
  TVARNEXServerDatabase database;
  if (Procedure ? !c.GetProcedure(r.Name, procedure) : !c.GetDatabase(r.Name, database))
    RaiseObjectUser(Procedure ? VARNEX_REMOTENOPROC : VARNEX_REMOTENODB, r);
  return r;
}

void TVARNEXAdminThread::RaiseObjectUser(std::uint16_t Code, const TObjectUser& Request) {
  // Puts the object's name in the procedure or the database position of the error. The second call
  // is reached for databases only, because RaiseNamed throws.
  if (Request.Procedure) RaiseNamed(Code, Request.User, {}, Request.Name);
  RaiseNamed(Code, Request.User, Request.Name);
}

void TVARNEXAdminThread::HandleAddDatabaseUser(TVARNEXAdminSession*) {
  const TObjectUser r = UnpackObjectUser(false, VARNEX_REMOTEINVDBUSER, true);
  // UnpackObjectUser has already made sure that the database exists, so a failure here is reported
  // as a user who is already listed. The other handlers of this group likewise report a failure as
  // one about the user, not the object.
  if (!FManager.Configuration().AddDatabaseUser(r.Name, r.User, r.Rights)) RaiseObjectUser(VARNEX_REMOTEDUPDBUSER, r);
  Reply(0);
}

void TVARNEXAdminThread::HandleModifyDatabaseUser(TVARNEXAdminSession*) {
  const TObjectUser r = UnpackObjectUser(false, 0, true);
  if (!FManager.Configuration().ModifyDatabaseUser(r.Name, r.User, r.Rights)) RaiseObjectUser(VARNEX_REMOTENODBUSER, r);
  Reply(0);
}

void TVARNEXAdminThread::HandleDeleteDatabaseUser(TVARNEXAdminSession*) {
  const TObjectUser r = UnpackObjectUser(false, 0, false);
  if (!FManager.Configuration().DeleteDatabaseUser(r.Name, r.User)) RaiseObjectUser(VARNEX_REMOTENODBUSER, r);
  Reply(0);
}

void TVARNEXAdminThread::HandleGetDatabaseUser(TVARNEXAdminSession*) {
  // Not const, unlike in the add, modify and delete handlers, because the lookup writes the rights
  // into r.
  TObjectUser r = UnpackObjectUser(false, 0, false);
  if (!FManager.Configuration().GetDatabaseUser(r.Name, r.User, r.Rights)) RaiseObjectUser(VARNEX_REMOTENODBUSER, r);
  ReplyValue(r.Rights);
}

void TVARNEXAdminThread::HandleAddProcedureUser(TVARNEXAdminSession*) {
  const TObjectUser r = UnpackObjectUser(true, VARNEX_REMOTEINVPROCUSER, true);
  if (!FManager.Configuration().AddProcedureUser(r.Name, r.User, r.Rights)) RaiseObjectUser(VARNEX_REMOTEDUPPROCUSER, r);
  Reply(0);
}

void TVARNEXAdminThread::HandleModifyProcedureUser(TVARNEXAdminSession*) {
  const TObjectUser r = UnpackObjectUser(true, 0, true);
  if (!FManager.Configuration().ModifyProcedureUser(r.Name, r.User, r.Rights))
    RaiseObjectUser(VARNEX_REMOTENOPROCUSER, r);
  Reply(0);
}

void TVARNEXAdminThread::HandleDeleteProcedureUser(TVARNEXAdminSession*) {
  const TObjectUser r = UnpackObjectUser(true, 0, false);
  if (!FManager.Configuration().DeleteProcedureUser(r.Name, r.User)) RaiseObjectUser(VARNEX_REMOTENOPROCUSER, r);
  Reply(0);
}

void TVARNEXAdminThread::HandleGetProcedureUser(TVARNEXAdminSession*) {
  TObjectUser r = UnpackObjectUser(true, 0, false);
  if (!FManager.Configuration().GetProcedureUser(r.Name, r.User, r.Rights)) RaiseObjectUser(VARNEX_REMOTENOPROCUSER, r);
  ReplyValue(r.Rights);
}

// ---- Scheduled events ------------------------------------------------------------------

namespace {

// The counterpart of UnpackFlags: one byte per flag, written as exactly 0 or 1, so the message
// does not depend on how a bool is stored.
template <std::size_t N>
void PackFlags(TVARNEXAdminThread& Thread, const bool (&Flags)[N]) {
  std::uint8_t bytes[N];
  for (std::size_t i = 0; i < N; ++i) bytes[i] = Flags[i] ? 1 : 0;
  Thread.Pack(bytes, N);
}

}  // namespace

// Must write the same fields in the same order as UnpackAdminEvent reads them. PackValue takes the
// width from the type of its argument, which is why Interval is cast: without it the item would
// have the field's own size and shift everything after it.
void TVARNEXAdminThread::PackEvent(const TVARNEXServerEvent& e) {
  PackString(e.Description);
  PackValue(e.RunType);
  PackValue(e.StartDate);
  PackValue(e.EndDate);
  PackValue(e.StartTime);
  PackValue(e.EndTime);
  PackValue(static_cast<std::uint16_t>(e.Interval));
  PackFlags(*this, e.Days);
  PackValue(e.DayOfMonth);
  PackValue(e.DayOfWeek);
  PackFlags(*this, e.Months);
}

void TVARNEXAdminThread::HandleGetEventNames(TVARNEXAdminSession*) {
  TVARNEXNameList names;
  FManager.Configuration().GetEventList(names);
  ReplyNames(names);
}

void TVARNEXAdminThread::HandleAddEvent(TVARNEXAdminSession*) {
  const std::string name = UnpackString();
  if (TrimText(name).empty()) RaiseNamed(VARNEX_REMOTEINVEVENT, {}, {}, {}, name);
  const TVARNEXServerEvent event = UnpackAdminEvent(Request());
  if (!FManager.Configuration().AddEvent(name, event)) RaiseNamed(VARNEX_REMOTEDUPEVENT, {}, {}, {}, name);
  Reply(0);
}

void TVARNEXAdminThread::HandleModifyEvent(TVARNEXAdminSession*) {
  const std::string name = UnpackString();
  const TVARNEXServerEvent event = UnpackAdminEvent(Request());
  if (!FManager.Configuration().ModifyEvent(name, event)) RaiseNamed(VARNEX_REMOTENOEVENT, {}, {}, {}, name);
  Reply(0);
}

void TVARNEXAdminThread::HandleDeleteEvent(TVARNEXAdminSession*) {
  const std::string name = UnpackString();
  if (!FManager.Configuration().DeleteEvent(name)) RaiseNamed(VARNEX_REMOTENOEVENT, {}, {}, {}, name);
  Reply(0);
}

void TVARNEXAdminThread::HandleGetEvent(TVARNEXAdminSession*) {
  const std::string name = UnpackString();
  TVARNEXServerEvent event;
  if (!FManager.Configuration().GetEvent(name, event)) RaiseNamed(VARNEX_REMOTENOEVENT, {}, {}, {}, name);
  BeginPack(0);
  PackEvent(event);
  // Follows the event's own items, so PackEvent stays an exact mirror of UnpackAdminEvent.
  PackValue(event.LastRun);
  EndPack();
}

// ---- Settings and log ------------------------------------------------------------------

void TVARNEXAdminThread::HandleModifyConfig(TVARNEXAdminSession*) {
  // The whole message is read and checked before ModifyServer is called, so a refused request
  // leaves the stored settings and the timer unchanged.
  TVARNEXServerConfig config = UnpackAdminConfig(Request());
  // Settings that would lock every client out are refused.
  if (config.MaxConnections == 0) throw std::runtime_error("The maximum number of connections must not be 0");
  // all_of is true for an empty range, so a list without entries is refused just like one holding
  // only blank entries. A single entry with text in it is enough to pass.
  if (std::all_of(config.AuthorizedAddresses.begin(), config.AuthorizedAddresses.end(),
                  [](const std::string& a) { return TrimText(a).empty(); }))
    throw std::runtime_error("The list of authorized addresses must not be empty");
  // A low value is raised instead of refused: 10 is stored as 60, while 90 stays 90. The client
  // gets no notice of the change in the reply.
  config.ConnectTimeout = std::max(config.ConnectTimeout, 60);
  FManager.Configuration().ModifyServer(config);
  // The running timer has its own copy of the interval and must be told separately. The product
  // fits 32 bits, as the interval arrived as a 16-bit value: at most 65535 * 1000 = 65535000.
  FManager.SetDeadSessionTimerInterval(static_cast<std::uint32_t>(config.DeadSessionInterval) * 1000u);
  Reply(0);
}

void TVARNEXAdminThread::HandleGetConfig(TVARNEXAdminSession*) {
  TVARNEXServerConfig config;
  FManager.Configuration().GetServer(config);
  BeginPack(0);
  PackValue<std::uint8_t>(config.DenyLogins ? 1 : 0);
  // The order inside the braces is the wire order that UnpackAdminConfig expects. The loop widens
  // the values to 32 bits, and the cast brings each back to the 16 bits of the message.
  for (std::int32_t v : {config.MaxConnections, config.ConnectTimeout, config.DeadSessionInterval,
                         config.DeadSessionExpires, config.MaxDeadSessions})
    PackValue(static_cast<std::uint16_t>(v));
  PackString(config.TempDirectory);
  for (const auto* list : {&config.AuthorizedAddresses, &config.BlockedAddresses}) {
    PackValue(static_cast<std::int32_t>(list->size()));
    for (const std::string& a : *list) PackString(a);
  }
  EndPack();
}

void TVARNEXAdminThread::HandleGetLogCount(TVARNEXAdminSession*) { ReplyValue(FManager.GetLogCount()); }

void TVARNEXAdminThread::HandleGetLogRecord(TVARNEXAdminSession*) {
  const auto number = UnpackValue<std::int32_t>();
  TVARNEXLogRecord record;
  FManager.GetLogRecord(number, record);
  ReplyValue(record);
}

// ---- Server, listeners and sessions ----------------------------------------------------

void TVARNEXAdminThread::HandleGetServerName(TVARNEXAdminSession*) { ReplyText(FManager.Settings().ServerName); }

void TVARNEXAdminThread::HandleGetServerDescription(TVARNEXAdminSession*) {
  ReplyText(FManager.Settings().ServerDescription);
}

void TVARNEXAdminThread::HandleStartServer(TVARNEXAdminSession*) {
  // The reply is packed after the call has returned, so 0 tells the client that the start raised
  // no exception. HandleStopServer works the same way.
  FManager.StartMainServer();
  Reply(0);
}

void TVARNEXAdminThread::HandleStopServer(TVARNEXAdminSession*) {
  FManager.StopMainServer();
  Reply(0);
}

void TVARNEXAdminThread::HandleGetUpTime(TVARNEXAdminSession*) {
  // The cast fixes the size of the reply at 64 bits, whatever type GetUpTime returns. The memory
  // figure below is fixed as a double in the same manner.
  ReplyValue(static_cast<std::int64_t>(FManager.GetUpTime()));
}

void TVARNEXAdminThread::HandleGetMemoryUsage(TVARNEXAdminSession*) {
  ReplyValue(static_cast<double>(FManager.GetMemoryUsage()));
}

void TVARNEXAdminThread::HandleGetMainPort(TVARNEXAdminSession*) { ReplyValue(FManager.Settings().MainPort); }
void TVARNEXAdminThread::HandleGetAdminPort(TVARNEXAdminSession*) { ReplyValue(FManager.Settings().AdminPort); }
void TVARNEXAdminThread::HandleGetMainAddress(TVARNEXAdminSession*) { ReplyText(FManager.Settings().MainAddress); }
void TVARNEXAdminThread::HandleGetAdminAddress(TVARNEXAdminSession*) { ReplyText(FManager.Settings().AdminAddress); }

void TVARNEXAdminThread::HandleGetMainThreadCacheSize(TVARNEXAdminSession*) {
  ReplyValue(FManager.Settings().MainThreadCacheSize);
}

void TVARNEXAdminThread::HandleGetAdminThreadCacheSize(TVARNEXAdminSession*) {
  ReplyValue(FManager.Settings().AdminThreadCacheSize);
}

void TVARNEXAdminThread::HandleGetSessions(TVARNEXAdminSession*) { ReplyValue(FManager.GetServerSessionCount()); }

void TVARNEXAdminThread::HandleGetConnectedSessions(TVARNEXAdminSession*) {
  ReplyValue(FManager.GetConnectedServerSessionCount());
}

void TVARNEXAdminThread::HandleGetSessionInfo(TVARNEXAdminSession*) {
  const auto number = UnpackValue<std::int32_t>();
  TVARNEXServerSessionInfo info;
  const bool found = FManager.GetServerSessionInfo(number, info);
  BeginPack(0);
  // A number without a session is not an error: the reply is then this single 0 byte. The fields
  // follow only after a 1, so a client has to test the byte before it reads on.
  PackValue<std::uint8_t>(found ? 1 : 0);
  if (found) {
    PackValue(info.SessionID);
    PackValue(info.CreatedOn);
    PackValue(info.LastConnectedOn);
    PackString(info.UserName);
    PackString(info.UserAddress);
    PackValue<std::uint8_t>(info.IsEncrypted ? 1 : 0);
    PackString(info.LastUserAddress);
  }
  EndPack();
}

void TVARNEXAdminThread::HandleDisconnectSession(TVARNEXAdminSession*) {
  const auto id = UnpackValue<std::int32_t>();
  // An ID that cannot be disconnected gives a normal reply with 0 instead of an exception.
  // HandleRemoveSession reports its result in the same way.
  ReplyValue<std::uint8_t>(FManager.DisconnectServerSession(id) ? 1 : 0);
}

void TVARNEXAdminThread::HandleRemoveSession(TVARNEXAdminSession*) {
  const auto id = UnpackValue<std::int32_t>();
  ReplyValue<std::uint8_t>(FManager.RemoveServerSession(id) ? 1 : 0);
}

void TVARNEXAdminThread::HandleGetDateTime(TVARNEXAdminSession*) { ReplyValue(LocalNow()); }
void TVARNEXAdminThread::HandleGetUTCDateTime(TVARNEXAdminSession*) { ReplyValue(UTCNow()); }

// The factory keeps references to both arguments, so Manager and Backoff must live as long as it
// can be called and as long as the threads it made. Those threads share the one Backoff, so failed
// logins from an address add up across its connections. Each call creates a new thread object and
// hands it over as a raw pointer; nothing here deletes it.
void InstallAdminThreads(TVARNEXTCPServerManager& Manager, TVARNEXLoginBackoff& Backoff) {
  Manager.AdminThreadFactory = [&Manager, &Backoff](TVARNEXServerSocketWrapper& listener) {
    return static_cast<TVARNEXServerClientThread*>(new TVARNEXAdminThread(Manager, &listener, Backoff));
  };
}

}  // namespace varnex
