// The main server's connection thread: one dispatch table for every code it serves, the
// login gate, and the handshake (0 connect, 1 ping, 10 reconnect, 20 login, 30 logout).
//
// Gate, in one place (Dispatch): during a server callback only the rows that name the
// callback's type are served; otherwise 0, 1, 10 and 30 need no session, 20 needs the
// connection's session, and every other row a logged-in one. Anything else is 11308 with
// empty texts and no log entry. A code with a session runs under that session's lock.
//
// The connection's session handle is set only by an accepted connect or reconnect; a
// connection that ends leaves its session dead (a user logged in) or frees it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/server/varnexsv_handshake.h"
#include "engine/server/varnexsv_manager.h"
#include "engine/server/varnexsv_session.h"

namespace varnex {

// Bits of the callback types during which a code is served.
inline constexpr std::uint16_t CallbackBit(std::uint16_t Type) { return static_cast<std::uint16_t>(1u << Type); }
inline constexpr std::uint16_t AnyCallback = 0x01ff;
inline constexpr std::uint16_t FilterCallback = CallbackBit(ctFilter);

enum TVARNEXListener : std::uint8_t { lnMain = 1, lnAdmin = 2 };
inline constexpr std::uint8_t NoRight = 0xff;

class TVARNEXServerThread;
class TVARNEXCursor;

struct TVARNEXRequestRow {
  std::uint16_t Code;
  const char* Name;
  std::uint8_t Listeners;  // TVARNEXListener bits
  bool NeedsLogin;
  std::uint16_t CallbackTypes;  // CallbackBit set: served during those callbacks
  std::uint8_t Right;           // TDatabaseRight the request needs on its database, or NoRight
  void (TVARNEXServerThread::*Handler)(TVARNEXServerSession* Session);
};

// The main server's rows, in code order.
std::span<const TVARNEXRequestRow> MainRequestTable();
const TVARNEXRequestRow* FindMainRequest(std::uint16_t Code);

class TVARNEXServerThread : public TVARNEXHandshakeThread {
 public:
  TVARNEXServerThread(TVARNEXTCPServerManager& Manager, TVARNEXServerSocketWrapper* Listener,
                      TVARNEXLoginBackoff& Backoff);

 protected:
  void HandleReceive(std::uint16_t Code, bool InCallback, std::uint16_t CallbackType) override;
  void Reset() override;

 private:
  friend std::span<const TVARNEXRequestRow> MainRequestTable();
  // True when the connection's session is bound to another connection thread.
  bool BoundElsewhere();
  void Dispatch(const TVARNEXRequestRow* Row, bool InCallback, std::uint16_t CallbackType);
  // The connect and reconnect checks shared by 0 and 10 (true when all pass).
  bool ConnectionAllowed(const char* Prefix);
  // A second connect or reconnect on a connection lets its first session go.
  void DropOwnSession();

  void HandleConnect(TVARNEXServerSession* Session);
  void HandlePing(TVARNEXServerSession* Session);
  void HandleReconnect(TVARNEXServerSession* Session);
  void HandleLogin(TVARNEXServerSession* Session);
  void HandleLogout(TVARNEXServerSession* Session);
  // Session and database requests.
  void HandleSessionParams(TVARNEXServerSession* Session);
  void HandleDeleteMemoryTables(TVARNEXServerSession* Session);
  void HandleGetTableNames(TVARNEXServerSession* Session);
  void HandleOpenDatabase(TVARNEXServerSession* Session);
  void HandleCloseDatabase(TVARNEXServerSession* Session);
  void HandleAddPassword(TVARNEXServerSession* Session);
  void HandleDeletePassword(TVARNEXServerSession* Session);
  void HandleDeleteAllPasswords(TVARNEXServerSession* Session);
  void HandleChangePassword(TVARNEXServerSession* Session);
  void HandleGetDatabaseNames(TVARNEXServerSession* Session);
  void HandleGetProcedureNames(TVARNEXServerSession* Session);
  void HandleGetDatabaseUser(TVARNEXServerSession* Session);
  // Reads a database handle: the session's own database of it (11308 when it has none), with
  // the right of the request's row checked (11288).
  TVARNEXDatabaseManager& RequestDatabase(TVARNEXServerSession& Session);
  void ReplyNames(const std::vector<std::string>& Names);
  // 80 and 90: the password item given to the engine session, then wiped.
  void PasswordRequest(TVARNEXServerSession& Session, void (TVARNEXSessionManager::*Change)(const std::string&));

  // Transaction, cursor, record, block, search, range and lock requests
  // (varnexsv_cursorrequests.cpp).
  void HandleStartTransaction(TVARNEXServerSession* Session);
  void HandleCommitTransaction(TVARNEXServerSession* Session);
  void HandleRollbackTransaction(TVARNEXServerSession* Session);
  void HandleCreateCursor(TVARNEXServerSession* Session);
  void HandleOpenCursor(TVARNEXServerSession* Session);
  void HandleCloseCursor(TVARNEXServerSession* Session);
  void HandleFreeCursor(TVARNEXServerSession* Session);
  void HandleSetIndexName(TVARNEXServerSession* Session);
  void HandleSetToBegin(TVARNEXServerSession* Session);
  void HandleSetToEnd(TVARNEXServerSession* Session);
  void HandleSetToRecordNumber(TVARNEXServerSession* Session);
  void HandleSetToCursor(TVARNEXServerSession* Session);
  void HandleGetCurrentRecord(TVARNEXServerSession* Session);
  void HandleGetNextRecord(TVARNEXServerSession* Session);
  void HandleGetPriorRecord(TVARNEXServerSession* Session);
  void HandleAppendRecord(TVARNEXServerSession* Session);
  void HandleModifyRecord(TVARNEXServerSession* Session);
  void HandleDeleteRecord(TVARNEXServerSession* Session);
  void HandleCancelRecord(TVARNEXServerSession* Session);
  void HandleFlushBuffers(TVARNEXServerSession* Session);
  void HandleFlushOSBuffers(TVARNEXServerSession* Session);
  void HandleRefresh(TVARNEXServerSession* Session);
  void HandleSetToBookmark(TVARNEXServerSession* Session);
  void HandleFind(TVARNEXServerSession* Session);
  void HandleLocate(TVARNEXServerSession* Session);
  void HandleSetRange(TVARNEXServerSession* Session);
  void HandleResetRange(TVARNEXServerSession* Session);
  void HandleLockTable(TVARNEXServerSession* Session);
  void HandleUnlockTable(TVARNEXServerSession* Session);
  void HandleUnlockRecord(TVARNEXServerSession* Session);
  void HandleLockSemaphore(TVARNEXServerSession* Session);
  void HandleUnlockSemaphore(TVARNEXServerSession* Session);
  void HandleTextIndexParams(TVARNEXServerSession* Session);
  void HandleReadRecordBlock(TVARNEXServerSession* Session);
  void HandleRefreshRecordBlock(TVARNEXServerSession* Session);
  void HandleChangeRecordBlock(TVARNEXServerSession* Session);
  void HandleDeleteRecordBlock(TVARNEXServerSession* Session);
  // Reads a cursor handle: the session's own cursor of it (11308 when it has none), with the
  // right of the request's row checked on its database (11288); a cursor without an open
  // table is refused (11010) unless MustBeOpen is false.
  TVARNEXCursor& RequestCursor(TVARNEXServerSession& Session, bool MustBeOpen = true);
  void PackCursorInfo(TVARNEXCursor& Cursor);
  void ReplyCursorInfo(TVARNEXCursor& Cursor);
  void PackStaticTableInfo(TVARNEXCursor& Cursor);
  // 250 and 260: up to n entries moving one way.
  void RecordSteps(TVARNEXServerSession& Session, bool Forward);
  // 270-290: the record item and the flags, then the change.
  void RecordChange(TVARNEXServerSession& Session, int Change);

  const TVARNEXRequestRow* FRow = nullptr;
};

// Makes the manager's main listener create TVARNEXServerThread connections (one back-off
// table per manager).
void InstallServerThreads(TVARNEXTCPServerManager& Manager, TVARNEXLoginBackoff& Backoff);

}  // namespace varnex
