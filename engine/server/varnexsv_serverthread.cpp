/*
 * Serves one client connection of the database server by taking each request code, finding its row
 * in a sorted table and calling the handler named there. HandleReceive turns exceptions into
 * replies, while Dispatch decides whether the request is allowed now and holds the session's lock
 * while its handler runs. Connect or reconnect binds a session through FSessionHandle and
 * FClientUniqueID, login gives it a user, and the rows marked as needing a login are refused until
 * then. Reset and logout undo the binding in different ways: one disconnects the session, the
 * other removes it. The remaining handlers unpack their items in wire order, work on the session's
 * engine objects and pack a reply.
 */
#include "engine/server/varnexsv_serverthread.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "engine/server/varnexsv_cursorrequests.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_text.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

namespace {

// Compared with the client version divided by 10000, so versions 40000 to 49999 are accepted.
constexpr std::int64_t SupportedMajorVersion = 4;
// On the same scale as FClientVersion, where 41700 is 4.17. Clients from this version on send one
// more byte when they open a database.
constexpr std::int64_t WireVersionKeepSharedTables = 41700;

// Overwrites a secret the request carried once it has been used.
void Wipe(std::string& Secret) {
  // The characters are overwritten first because clear() alone only sets the length to zero and
  // can leave the text in the buffer.
  std::fill(Secret.begin(), Secret.end(), '\0');
  Secret.clear();
}

// The computer part of a handshake's process text (the computer name, then the process ID).
std::string ComputerOfProcess(const std::string& Process) {
  // Strips digits from the end, so "ALPHA4312" gives "ALPHA". Text made up of digits alone gives
  // an empty string, as does empty text. The cast matters because isdigit is undefined for
  // negative char values.
  std::size_t end = Process.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(Process[end - 1]))) --end;
  return Process.substr(0, end);
}

// True when Folder is Prefix followed by a process ID (compared without case, no wildcards).
bool FolderOfComputer(const std::string& Folder, const std::string& Prefix) {
  // A folder equal to the prefix fails here, so at least one character is left for the digit test;
  // all_of would accept an empty rest. With prefix "ab", "AB12" matches, while "ab" and "ab1x" do
  // not.
  if (Folder.size() <= Prefix.size() || strncasecmp(Folder.c_str(), Prefix.c_str(), Prefix.size()) != 0)
    return false;
  return std::all_of(Folder.begin() + static_cast<std::ptrdiff_t>(Prefix.size()), Folder.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

// ---- Dispatch table --------------------------------------------------------------------

std::span<const TVARNEXRequestRow> MainRequestTable() {
  using T = TVARNEXServerThread;
  // Rows must stay in ascending order of code, because FindMainRequest searches by halves and
  // would miss a misplaced row. After code and name, a row holds the listeners that accept it,
  // whether a login is needed, the callback types during which it may arrive, the database right
  // that RequestDatabase checks, and the handler. Several codes may share a handler, as the record
  // block reads do.
  static const TVARNEXRequestRow rows[] = {
      {REQUEST_CONNECTPARAMS, "REQUEST_CONNECTPARAMS", lnMain | lnAdmin, false, 0, NoRight, &T::HandleConnect},
      {REQUEST_PING, "REQUEST_PING", lnMain | lnAdmin, false, 0, NoRight, &T::HandlePing},
      {REQUEST_RECONNECT, "REQUEST_RECONNECT", lnMain | lnAdmin, false, 0, NoRight, &T::HandleReconnect},
      {REQUEST_LOGIN, "REQUEST_LOGIN", lnMain | lnAdmin, false, 0, NoRight, &T::HandleLogin},
      {REQUEST_LOGOUT, "REQUEST_LOGOUT", lnMain | lnAdmin, false, 0, NoRight, &T::HandleLogout},
      {REQUEST_SESSIONPARAMS, "REQUEST_SESSIONPARAMS", lnMain, true, 0, NoRight, &T::HandleSessionParams},
      {REQUEST_DELALLMEMTABLES, "REQUEST_DELALLMEMTABLES", lnMain, true, 0, NoRight, &T::HandleDeleteMemoryTables},
      {REQUEST_GETTABLENAMES, "REQUEST_GETTABLENAMES", lnMain, true, 0, drRead, &T::HandleGetTableNames},
      {REQUEST_OPENDATADIR, "REQUEST_OPENDATADIR", lnMain, true, 0, drRead, &T::HandleOpenDatabase},
      {REQUEST_CLOSEDATADIR, "REQUEST_CLOSEDATADIR", lnMain, true, 0, NoRight, &T::HandleCloseDatabase},
      {REQUEST_ADDPASSWORD, "REQUEST_ADDPASSWORD", lnMain, true, AnyCallback, NoRight, &T::HandleAddPassword},
      {REQUEST_DELPASSWORD, "REQUEST_DELPASSWORD", lnMain, true, AnyCallback, NoRight, &T::HandleDeletePassword},
      {REQUEST_DELALLPASSWORDS, "REQUEST_DELALLPASSWORDS", lnMain, true, AnyCallback, NoRight,
       &T::HandleDeleteAllPasswords},
      {REQUEST_STARTTRANS, "REQUEST_STARTTRANS", lnMain, true, 0, NoRight, &T::HandleStartTransaction},
      {REQUEST_COMMITTRANS, "REQUEST_COMMITTRANS", lnMain, true, 0, NoRight, &T::HandleCommitTransaction},
      {REQUEST_ROLLBACKTRANS, "REQUEST_ROLLBACKTRANS", lnMain, true, 0, NoRight, &T::HandleRollbackTransaction},
      {REQUEST_CREATECURSOR, "REQUEST_CREATECURSOR", lnMain, true, 0, NoRight, &T::HandleCreateCursor},
      {REQUEST_OPENCURSOR, "REQUEST_OPENCURSOR", lnMain, true, 0, drRead, &T::HandleOpenCursor},
      {REQUEST_CLOSECURSOR, "REQUEST_CLOSECURSOR", lnMain, true, 0, NoRight, &T::HandleCloseCursor},
      {REQUEST_FREECURSOR, "REQUEST_FREECURSOR", lnMain, true, 0, NoRight, &T::HandleFreeCursor},
      {REQUEST_SETINDEXNAME, "REQUEST_SETINDEXNAME", lnMain, true, 0, NoRight, &T::HandleSetIndexName},
      {REQUEST_SETTOBEGIN, "REQUEST_SETTOBEGIN", lnMain, true, 0, NoRight, &T::HandleSetToBegin},
      {REQUEST_SETTOEND, "REQUEST_SETTOEND", lnMain, true, 0, NoRight, &T::HandleSetToEnd},
      {REQUEST_SETTORECNO, "REQUEST_SETTORECNO", lnMain, true, 0, NoRight, &T::HandleSetToRecordNumber},
      {REQUEST_SETTOCURSOR, "REQUEST_SETTOCURSOR", lnMain, true, 0, NoRight, &T::HandleSetToCursor},
      {REQUEST_GETCURRECORD, "REQUEST_GETCURRECORD", lnMain, true, 0, NoRight, &T::HandleGetCurrentRecord},
      {REQUEST_GETNEXTRECORD, "REQUEST_GETNEXTRECORD", lnMain, true, 0, NoRight, &T::HandleGetNextRecord},
      {REQUEST_GETPRIORRECORD, "REQUEST_GETPRIORRECORD", lnMain, true, 0, NoRight, &T::HandleGetPriorRecord},
      {REQUEST_APPENDRECORD, "REQUEST_APPENDRECORD", lnMain, true, 0, drInsert, &T::HandleAppendRecord},
      {REQUEST_MODIFYRECORD, "REQUEST_MODIFYRECORD", lnMain, true, 0, drUpdate, &T::HandleModifyRecord},
      {REQUEST_DELETERECORD, "REQUEST_DELETERECORD", lnMain, true, 0, drDelete, &T::HandleDeleteRecord},
      {REQUEST_CANCELRECORD, "REQUEST_CANCELRECORD", lnMain, true, 0, NoRight, &T::HandleCancelRecord},
      {REQUEST_FLUSHBUFFERS, "REQUEST_FLUSHBUFFERS", lnMain, true, 0, NoRight, &T::HandleFlushBuffers},
      {REQUEST_FLUSHOSBUFFERS, "REQUEST_FLUSHOSBUFFERS", lnMain, true, 0, NoRight, &T::HandleFlushOSBuffers},
      {REQUEST_REFRESH, "REQUEST_REFRESH", lnMain, true, 0, NoRight, &T::HandleRefresh},
      {REQUEST_SETTOBOOKMARK, "REQUEST_SETTOBOOKMARK", lnMain, true, 0, NoRight, &T::HandleSetToBookmark},
      {REQUEST_FIND, "REQUEST_FIND", lnMain, true, 0, NoRight, &T::HandleFind},
      {REQUEST_LOCATE, "REQUEST_LOCATE", lnMain, true, 0, NoRight, &T::HandleLocate},
      {REQUEST_SETRANGE, "REQUEST_SETRANGE", lnMain, true, 0, NoRight, &T::HandleSetRange},
      {REQUEST_RESETRANGE, "REQUEST_RESETRANGE", lnMain, true, 0, NoRight, &T::HandleResetRange},
      {REQUEST_LOCKTABLE, "REQUEST_LOCKTABLE", lnMain, true, 0, NoRight, &T::HandleLockTable},
      {REQUEST_UNLOCKTABLE, "REQUEST_UNLOCKTABLE", lnMain, true, 0, NoRight, &T::HandleUnlockTable},
      {REQUEST_UNLOCKRECORD, "REQUEST_UNLOCKRECORD", lnMain, true, 0, NoRight, &T::HandleUnlockRecord},
      {REQUEST_LOCKSEMAPHORE, "REQUEST_LOCKSEMAPHORE", lnMain, true, 0, NoRight, &T::HandleLockSemaphore},
      {REQUEST_UNLOCKSEMAPHORE, "REQUEST_UNLOCKSEMAPHORE", lnMain, true, 0, NoRight, &T::HandleUnlockSemaphore},
      {REQUEST_TEXTINDEXPARAMS, "REQUEST_TEXTINDEXPARAMS", lnMain, true, 0, NoRight, &T::HandleTextIndexParams},
      {REQUEST_CHANGEPASSWORD, "", lnMain, true, 0, NoRight, &T::HandleChangePassword},
      {REQUEST_GETDBNAMES, "REQUEST_GETDBNAMES", lnMain | lnAdmin, true, 0, NoRight, &T::HandleGetDatabaseNames},
      {REQUEST_GETPROCNAMES, "REQUEST_GETPROCNAMES", lnMain | lnAdmin, true, 0, NoRight,
       &T::HandleGetProcedureNames},
      {REQUEST_GETDBUSER, "REQUEST_GETDBUSER", lnMain | lnAdmin, true, 0, NoRight, &T::HandleGetDatabaseUser},
      {REQUEST_READNEXTRECORDBLOCK, "REQUEST_READNEXTRECORDBLOCK", lnMain, true, 0, NoRight, &T::HandleReadRecordBlock},
      {REQUEST_READPRIORRECORDBLOCK, "REQUEST_READPRIORRECORDBLOCK", lnMain, true, 0, NoRight, &T::HandleReadRecordBlock},
      {REQUEST_READFIRSTRECORDBLOCK, "REQUEST_READFIRSTRECORDBLOCK", lnMain, true, 0, NoRight, &T::HandleReadRecordBlock},
      {REQUEST_READLASTRECORDBLOCK, "REQUEST_READLASTRECORDBLOCK", lnMain, true, 0, NoRight, &T::HandleReadRecordBlock},
      {REQUEST_READABSOLUTERECORDBLOCK, "REQUEST_READABSOLUTERECORDBLOCK", lnMain, true, 0, NoRight,
       &T::HandleReadRecordBlock},
      {REQUEST_READBOOKMARKRECORDBLOCK, "REQUEST_READBOOKMARKRECORDBLOCK", lnMain, true, 0, NoRight,
       &T::HandleReadRecordBlock},
      {REQUEST_REFRESHRECORDBLOCK, "REQUEST_REFRESHRECORDBLOCK", lnMain, true, 0, NoRight, &T::HandleRefreshRecordBlock},
      {REQUEST_ADDRECORDBLOCK, "REQUEST_ADDRECORDBLOCK", lnMain, true, 0, drInsert, &T::HandleChangeRecordBlock},
      {REQUEST_UPDATERECORDBLOCK, "REQUEST_UPDATERECORDBLOCK", lnMain, true, 0, drUpdate, &T::HandleChangeRecordBlock},
      {REQUEST_DELETERECORDBLOCK, "REQUEST_DELETERECORDBLOCK", lnMain, true, 0, drDelete, &T::HandleDeleteRecordBlock},
  };
  // The array is static, so the returned span and the row pointers taken from it stay valid after
  // the call.
  return rows;
}

// Returns null for an unknown code. lower_bound stops at the first row whose code is not smaller,
// so the code must still be compared for equality, and the end of the table ruled out before that.
const TVARNEXRequestRow* FindMainRequest(std::uint16_t Code) {
  const auto rows = MainRequestTable();
  const auto it = std::lower_bound(rows.begin(), rows.end(), Code,
                                   [](const TVARNEXRequestRow& r, std::uint16_t c) { return r.Code < c; });
  return it != rows.end() && it->Code == Code ? &*it : nullptr;
}

// ---- Connection thread -----------------------------------------------------------------

TVARNEXServerThread::TVARNEXServerThread(TVARNEXTCPServerManager& Manager, TVARNEXServerSocketWrapper* Listener,
                                         TVARNEXLoginBackoff& Backoff)
    : TVARNEXHandshakeThread(Manager, Listener, Backoff) {}

// Lets go of the session before the base class resets the connection. The handle is cleared even
// when the removal fails, so a second Reset does not try again.
void TVARNEXServerThread::Reset() {
  // The connection went: the session stays dead when a user logged in, else it is freed.
  if (FSessionHandle != 0) {
    // A failure is logged and goes no further, so that the base Reset below still runs.
    try {
      if (!BoundElsewhere()) FManager.DisconnectOwnSession(FSessionHandle, FClientUniqueID);
    } catch (const std::exception& e) {
      LogEvent(lcError, leDisconnect, std::string("Internal error removing session [") + e.what() + "]");
    }
    // Zero means that no session is bound; Dispatch, DropOwnSession and HandleLogout test for it
    // as well.
    FSessionHandle = 0;
  }
  TVARNEXBaseServerThread::Reset();
}

// Tells Reset whether to leave the session alone. The answer is worked out under the session's
// lock, which is released again before returning.
bool TVARNEXServerThread::BoundElsewhere() {
  // A client that reconnected while this connection was ending owns the session now.
  TVARNEXServerSession* session = FManager.AcquireServerSession(FSessionHandle, true);
  if (!session) return false;
  // A session with no thread at all does not count as bound elsewhere, so Reset still disconnects
  // it.
  const bool elsewhere = session->Thread() && session->Thread() != this;
  FManager.UnlockSession(*session);
  return elsewhere;
}

// FRow and FCode describe the current request only while its handler runs; RequestDatabase reads
// the needed right from FRow. An exception derived from std::exception is sent to the client as
// the reply, and the two fields are cleared afterwards either way.
void TVARNEXServerThread::HandleReceive(std::uint16_t Code, bool InCallback, std::uint16_t CallbackType) {
  FCode = Code;
  try {
    FRow = FindMainRequest(Code);
    Dispatch(FRow, InCallback, CallbackType);
  } catch (const std::exception& e) {
    SendException(e);
  }
  FRow = nullptr;
  FCode = 0;
}

// The checks run from cheap to costly: known code, callback state, bound session, ownership,
// login. Each refusal sends the same invalid-request answer, so the client cannot tell which check
// failed.
void TVARNEXServerThread::Dispatch(const TVARNEXRequestRow* Row, bool InCallback, std::uint16_t CallbackType) {
  if (!Row || !(Row->Listeners & lnMain)) return SendInvalidRequest();
  // While the server waits inside a callback, only a row that lists that callback type may run.
  // The three session password requests accept callbacks; the other rows have 0 here and are
  // refused, ping included. Types of 16 and above are turned down before CallbackBit is asked for
  // a bit.
  if (InCallback && !(CallbackType < 16 && (Row->CallbackTypes & CallbackBit(CallbackType))))
    return SendInvalidRequest();
  const std::uint16_t code = Row->Code;
  // These four run without a session and without its lock, since they create, replace or remove
  // the binding themselves or, like ping, need none. Their handlers get nullptr and must not use
  // the parameter. Login is not among them, so it needs a connect or reconnect first.
  if (code == REQUEST_CONNECTPARAMS || code == REQUEST_PING || code == REQUEST_RECONNECT ||
      code == REQUEST_LOGOUT)
    return (this->*Row->Handler)(nullptr);
  if (FSessionHandle == 0) return SendInvalidRequest();
  // The handle may have been freed and given to another client since.
  TVARNEXServerSession* session = FManager.AcquireServerSession(FSessionHandle, true);
  // The acquired pointer is passed on as it is, null included, so OwnSession has to cope with a
  // handle that no longer finds a session.
  if (!OwnSession(session)) return SendInvalidRequest();
  // The session stays locked for the whole handler. On an exception the lock is released before
  // the rethrow, so HandleReceive sends the error with the session already unlocked.
  try {
    // An empty user name marks a session that is connected but not logged in. The login row itself
    // does not need a login, otherwise no session could pass this test.
    if (Row->NeedsLogin && session->FUserName.empty()) {
      SendInvalidRequest();
    } else {
      (this->*Row->Handler)(session);
    }
  } catch (...) {
    FManager.UnlockSession(*session);
    throw;
  }
  FManager.UnlockSession(*session);
}

// Shared by connect and reconnect. The first check that fails sends the refusal and writes the log
// entry, so on false the caller only has to return. Prefix merely starts the log text, as in
// "Re-connection rejected, address is blocked".
bool TVARNEXServerThread::ConnectionAllowed(const char* Prefix) {
  const std::string prefix = Prefix;
  if (FManager.Settings().EncryptedOnly && !FClientEncrypted) {
    Refuse(VARNEX_REMOTEENCRYPTREQ, leEncryptionMismatch, prefix + " rejected, encrypted connection required");
    return false;
  }
  if (!FManager.CheckMaxConnections()) {
    Refuse(VARNEX_REMOTEMAXCONNECT, leMaxConnect, prefix + " rejected, max connections reached");
    return false;
  }
  if (!FManager.Configuration().CheckIPAddress(ClientAddress())) {
    Refuse(VARNEX_REMOTEADDRESSBLOCK, leAddressBlock, prefix + " rejected, address is blocked");
    return false;
  }
  return true;
}

// Does nothing when no session is bound. It identifies the session by FClientUniqueID as well as
// by handle, so callers must run it before they overwrite that ID.
void TVARNEXServerThread::DropOwnSession() {
  if (FSessionHandle == 0) return;
  FManager.DisconnectOwnSession(FSessionHandle, FClientUniqueID);
  FSessionHandle = 0;
}

// A client may connect again on the same connection; the session it had is dropped before the new
// one is considered. A refusal therefore leaves the connection without a session.
void TVARNEXServerThread::HandleConnect(TVARNEXServerSession*) {
  UnpackConnectItems();
  DropOwnSession();
  FClientUniqueID.clear();
  FLoggedIn = false;  // the new session has no user: the login deadline holds again
  // Integer division keeps just the major version: 41700 gives 4 and passes, 39999 gives 3 and
  // 50000 gives 5, and both are refused.
  if (FClientVersion / 10000 != SupportedMajorVersion) {
    Refuse(VARNEX_REMOTEVERSION, leVersionMismatch, "Connection rejected, incorrect client version");
    return;
  }
  if (!ConnectionAllowed("Connection")) return;
  // The new session comes back locked. Its handle and unique ID are copied under that lock, and
  // later calls that disconnect or remove the session present both.
  TVARNEXServerSession* session = FManager.ConnectServerSession(this);
  FSessionHandle = session->Handle();
  FClientUniqueID = session->FUserUniqueID;
  FManager.UnlockSession(*session);
  PackConnectReply();
  LogEvent(lcInformation, leConnect, "Connection accepted");
}

// Packs no reply and touches no session; Dispatch calls it before looking at the handle, so a ping
// is accepted before login too.
void TVARNEXServerThread::HandlePing(TVARNEXServerSession*) {}

void TVARNEXServerThread::HandleReconnect(TVARNEXServerSession*) {
  std::string uniqueID;
  const std::int32_t handle = UnpackReconnectItems(uniqueID);
  // Must come before FClientUniqueID takes the ID sent by the client, because the old session is
  // released under the old ID.
  DropOwnSession();
  FLoggedIn = false;
  FClientUniqueID = uniqueID;
  if (!ConnectionAllowed("Re-connection")) return;
  TVARNEXServerSession* session = nullptr;
  // On this refusal, as on those above, FSessionHandle is still 0 from DropOwnSession, so Reset
  // will have nothing to release.
  if (!FManager.ReconnectServerSession(this, handle, session)) {
    Refuse(VARNEX_REMOTECONNECT, leNoSession, "Re-connection rejected, session not found");
    return;
  }
  FSessionHandle = handle;
  FClientUniqueID = session->FUserUniqueID;
  // The session is fetched again under its lock and its ownership checked, since another
  // connection could have taken it over after the call above returned.
  TVARNEXServerSession* locked = FManager.AcquireServerSession(handle, true);
  if (!OwnSession(locked)) {
    // Unbinds the handle so that neither a later request nor Reset acts on a session that is not
    // this connection's.
    FSessionHandle = 0;
    Refuse(VARNEX_REMOTECONNECT, leNoSession, "Re-connection rejected, session not found");
    return;
  }
  // The session is handed over still locked; this method does not unlock it.
  FinishReconnect(*locked, "Connection rejected, max user connections reached", "Re-connection accepted");
}

// Refusals are sent as result codes, not raised as exceptions. The client stays connected to the
// same session and can send another login.
void TVARNEXServerThread::HandleLogin(TVARNEXServerSession* Session) {
  std::string user, password;
  const bool split = UnpackLogin(user, password);
  TVARNEXServerConfig config;
  FManager.Configuration().GetServer(config);
  // Tested before the password, so a login refused for this reason neither waits nor counts as a
  // failed attempt. The settings are read at each login, so a change applies from the next one on.
  if (config.DenyLogins) {
    LogUser(lcWarning, leLoginDenied, "Login denied", user);
    return Reply(VARNEX_REMOTENOLOGIN);
  }
  // Login data that could not be split is handled like a wrong password: LoginUser is not called,
  // but the delay and the answer are the same.
  if (!split || !FManager.Configuration().LoginUser(user, password)) {
    // Slowed per address, so that passwords cannot be tried at speed.
    WaitAfterFailedLogin();
    LogUser(lcWarning, leInvalidLogin, "Invalid login", user);
    return Reply(VARNEX_REMOTEINVLOGIN);
  }
  // The address is cleared as soon as the password proves right, even if the user's connection
  // limit refuses the login just below.
  FBackoff.Succeeded(ClientAddress());
  if (!FManager.LoginServerSession(*Session, user)) {
    LogUser(lcWarning, leMaxConnect, "Connection rejected, max user connections reached", user);
    return Reply(VARNEX_REMOTEMAXCONNECT);
  }
  FLoggedIn = true;
  Reply(0);
  LogUser(lcInformation, leLogin, "Login", user);
}

// Clears the handle before the removal, so the Reset that follows the end of the connection finds
// nothing to disconnect. The connection is closed even when no session was bound, and no reply is
// packed here.
void TVARNEXServerThread::HandleLogout(TVARNEXServerSession*) {
  const std::int32_t handle = FSessionHandle;
  FSessionHandle = 0;
  if (handle != 0) FManager.RemoveOwnSession(handle, FClientUniqueID);
  CloseConnection();
}

// ---- Session and database requests ----------------------------------------------------

TVARNEXDatabaseManager& TVARNEXServerThread::RequestDatabase(TVARNEXServerSession& Session) {
  // Reads the database handle from the request, so a handler must call this at the point where
  // that item is next. An unknown handle raises an error before the pointer is used. The right
  // comes from the request's table row: listing table names demands drRead, while closing a
  // database demands none.
  const auto handle = UnpackValue<std::uint32_t>();
  TVARNEXDatabaseManager* database = Session.FindDatabase(handle);
  if (!database) Engine().RaiseError(VARNEX_REMOTEINVREQUEST, {});
  if (FRow && FRow->Right != NoRight) Session.CheckRight(*database, FRow->Right);
  return *database;
}

// The reply is the count as a 32-bit integer followed by that many strings; an empty list sends
// just the count 0.
void TVARNEXServerThread::ReplyNames(const std::vector<std::string>& Names) {
  BeginPack(0);
  PackValue(static_cast<std::int32_t>(Names.size()));
  for (const std::string& name : Names) PackString(name);
  EndPack();
}

// The order and width of the reads are the wire format and must match what the client packs. Each
// setting takes effect as it is read, so if a later read raises, the earlier ones stay changed.
void TVARNEXServerThread::HandleSessionParams(TVARNEXServerSession* Session) {
  TVARNEXSessionManager& s = Session->EngineSession();
  s.SetForceBufferFlush(UnpackValue<std::uint8_t>() != 0);
  s.SetStrictChangeDetection(UnpackValue<std::uint8_t>() != 0);
  s.SetLockRetries(UnpackValue<std::uint8_t>());
  s.SetLockWait(UnpackValue<std::uint16_t>());
  s.SetLockProtocol(UnpackValue<std::uint8_t>());
  s.SetProgress(UnpackValue<std::uint16_t>());
  Reply(0);
}

void TVARNEXServerThread::HandleDeleteMemoryTables(TVARNEXServerSession* Session) {
  // The computer named in the request is not trusted: the caller's own user and handshake
  // decide, so no one reaches another user's or computer's in-memory tables.
  SkipUnpack();
  // The process ID is left out of the prefix, so the folders of all this user's processes on the
  // computer match, not just those of the calling process.
  const std::string prefix =
      TVARNEXTCPServerManager::MemoryDirectory(Session->FUserName, ComputerOfProcess(Session->FUserProcess));
  const TVARNEXEngineManager& e = Engine();
  const std::string extensions[] = {e.DataExtension,        e.DataTempExtension,   e.DataUpgradeExtension,
                                    e.DataBackupExtension,  e.IndexExtension,      e.IndexTempExtension,
                                    e.IndexUpgradeExtension, e.IndexBackupExtension, e.BlobExtension,
                                    e.BlobTempExtension,    e.BlobUpgradeExtension, e.BlobBackupExtension};
  std::vector<std::string> names;
  Engine().GetFileNames(true, "*", names, true, true);
  for (const std::string& name : names) {
    const std::size_t cut = name.find_last_of(PathDelimiter);
    // The part before the last delimiter is the folder that must match; a name without a delimiter
    // is skipped.
    if (cut == std::string::npos || !FolderOfComputer(name.substr(0, cut), prefix)) continue;
    const std::string extension = ExtractFileExtension(name);
    // Only the engine's own data, index and blob files, with their temporary, upgrade and backup
    // forms, are deleted. Anything else in the folder stays.
    if (std::none_of(std::begin(extensions), std::end(extensions),
                     [&](const std::string& x) { return SameTextValues(x, extension); }))
      continue;
    Engine().DeleteFile(name, true);  // an open one stays
  }
  Reply(0);
}

void TVARNEXServerThread::HandleGetTableNames(TVARNEXServerSession* Session) {
  TVARNEXDatabaseManager& database = RequestDatabase(*Session);
  std::vector<std::string> names;
  database.ListTableNames(names, false);
  ReplyNames(names);
}

// The client sends a name, and the path is looked up on the server. This handler has no database
// handle to give RequestDatabase, so the row's drRead is not checked that way; DoGetPath refuses
// instead.
void TVARNEXServerThread::HandleOpenDatabase(TVARNEXServerSession* Session) {
  const std::string name = TrimText(UnpackString());
  // The version is tested first because an older client does not send the byte: at 41699 nothing
  // is unpacked and keep is false, at 41700 the byte is read.
  const bool keep = FClientVersion >= WireVersionKeepSharedTables && UnpackValue<std::uint8_t>() != 0;
  const bool memory = IsMemoryDatabaseName(name);
  std::string path;
  Session->DoGetPath(name, path);  // 11294 for a database the user may not read
  TVARNEXRights rights = 0;
  Session->DoGetRights(name, rights);
  TVARNEXSessionManager& s = Session->EngineSession();
  TVARNEXDatabaseManager* database = s.OpenDatabase(name, path, keep, true, !memory);
  // Until the reply is packed the client has no handle with which to close the database, so any
  // exception in between closes it here.
  auto close = OnFailure([&] { s.CloseDatabase(database, true); });
  database->ServerRights = rights;
  Session->ApplyEventHandlers();
  BeginPack(0);
  PackValue(static_cast<std::uint32_t>(database->Handle()));
  PackValue<std::uint8_t>(database->ReadOnly ? 1 : 0);
  EndPack();
  // Comes after EndPack, so a failure while packing still closes the database.
  close.Dismiss();
}

void TVARNEXServerThread::HandleCloseDatabase(TVARNEXServerSession* Session) {
  TVARNEXDatabaseManager& database = RequestDatabase(*Session);
  // The reference is dead after this call, so nothing below may use it.
  Session->EngineSession().CloseDatabase(&database, true);
  Reply(0);
}

// The add and delete requests differ only in the session method passed as Change.
void TVARNEXServerThread::PasswordRequest(TVARNEXServerSession& Session,
                                          void (TVARNEXSessionManager::*Change)(const std::string&)) {
  std::string password = UnpackString();
  // Declared after the password, so it runs first on the way out, while the string still exists,
  // and also when Change raises.
  TVARNEXScopeGuard wipe([&] { Wipe(password); });
  (Session.EngineSession().*Change)(password);
  Reply(0);
}

void TVARNEXServerThread::HandleAddPassword(TVARNEXServerSession* Session) {
  PasswordRequest(*Session, &TVARNEXSessionManager::AddPassword);
}

void TVARNEXServerThread::HandleDeletePassword(TVARNEXServerSession* Session) {
  PasswordRequest(*Session, &TVARNEXSessionManager::DeletePassword);
}

void TVARNEXServerThread::HandleDeleteAllPasswords(TVARNEXServerSession* Session) {
  Session->EngineSession().DeleteAllPasswords();
  Reply(0);
}

// Someone else's name and a failed change raise the same error, with the name as the client sent
// it. The change itself is made under the session's name, and only once the two names match.
void TVARNEXServerThread::HandleChangePassword(TVARNEXServerSession* Session) {
  const std::string user = UnpackString();
  std::string password = UnpackString();
  TVARNEXScopeGuard wipe([&] { Wipe(password); });
  // Only the session's own user, administrators included.
  if (!SameTextValues(user, Session->FUserName) ||
      !FManager.Configuration().ModifyUserPassword(Session->FUserName, password)) {
    TVARNEXErrorDetails details;
    details.UserName = user;
    Engine().RaiseError(VARNEX_REMOTENOUSER, details);
  }
  Reply(0);
}

// The list is asked for in the name of the session's user, not of one given in the request.
void TVARNEXServerThread::HandleGetDatabaseNames(TVARNEXServerSession* Session) {
  TVARNEXNameList names;
  FManager.Configuration().GetDatabaseList(Session->FUserName, true, names);
  ReplyNames(names);
}

void TVARNEXServerThread::HandleGetProcedureNames(TVARNEXServerSession* Session) {
  TVARNEXNameList names;
  FManager.Configuration().GetProcedureList(Session->FUserName, true, names);
  ReplyNames(names);
}

// Returns the rights of the session's own user on one database. Asking about another user gives
// the same error as a user without an entry, and does so before the database is looked up, so it
// does not reveal whether that database exists.
void TVARNEXServerThread::HandleGetDatabaseUser(TVARNEXServerSession* Session) {
  const std::string database = TrimText(UnpackString());
  const std::string user = UnpackString();
  TVARNEXErrorDetails details;
  details.UserName = user;
  details.DatabaseName = database;
  if (!SameTextValues(user, Session->FUserName)) Engine().RaiseError(VARNEX_REMOTENODBUSER, details);
  TVARNEXServerDatabase entry;
  if (!FManager.Configuration().GetDatabase(database, entry)) Engine().RaiseError(VARNEX_REMOTENODB, details);
  TVARNEXRights rights = 0;
  if (!FManager.Configuration().GetDatabaseUser(database, Session->FUserName, rights))
    Engine().RaiseError(VARNEX_REMOTENODBUSER, details);
  BeginPack(0);
  PackValue(rights);
  EndPack();
}

// The factory keeps references, so Manager and Backoff must outlive every call to it. All threads
// share the one Backoff, so failed logins from an address add up across its connections. Each
// thread is created with new and passed to the caller as a bare pointer.
void InstallServerThreads(TVARNEXTCPServerManager& Manager, TVARNEXLoginBackoff& Backoff) {
  Manager.ServerThreadFactory = [&Manager, &Backoff](TVARNEXServerSocketWrapper& listener) {
    return static_cast<TVARNEXServerClientThread*>(new TVARNEXServerThread(Manager, &listener, Backoff));
  };
}

}  // namespace varnex
