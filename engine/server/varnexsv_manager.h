// The database server manager: the main and admin listeners, the server log, the session
// registry with its locks, and the dead-session and scheduled-event timers.
//
// Registry: up to 4096 sessions under handles 1..4096 (lowest free first), guarded by one
// shared mutex (shared for lookups and walks, exclusive to register, unregister and free).
// Each session has a timed lock, re-entrant on the thread that holds it (a handler that
// calls back into the manager). Another thread only tries a session's lock for 1 ms while
// it holds the registry shared, and drops the registry between tries, so a busy session
// never blocks the registry. A session is freed only by the thread holding its lock, after
// it was unregistered under the exclusive lock: no other thread can still reach it.
//
// Session states: connected (has a connection thread) -> dead (the connection went while a
// user was logged in) -> connected again (reconnect with a matching identity) -> freed
// (remove, a disconnect without a user, or the dead-session pass).
//
// Identity: a session with a user is found for a reconnect only by its non-empty unique ID,
// compared in constant time; a busy session is cancelled only after its identity matched.
// Per-user connection counts: a session gives back exactly what it took (one count at most).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/varnexsv_config.h"
#include "engine/server/varnexsv_events.h"
#include "engine/server/varnexsv_socket.h"
#include "engine/server/varnexsv_thread.h"
#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_server.h"
#include "engine/support/varnexlb_datetime.h"
#include "engine/support/varnexlb_threads.h"

namespace varnex {

inline constexpr std::int32_t MaxServerSessions = 4096;
inline constexpr std::uint32_t SessionLockTimeout = 2000;  // ms
inline constexpr std::int64_t ServerEngineVersion = 44900;
inline constexpr const char* DefaultServerConfigName = "Mardoc";

class TVARNEXTCPServerManager;

// A session's lock: timed, re-entrant on the thread that holds it.
class TVARNEXSessionLock {
 public:
  bool TryLockFor(std::chrono::milliseconds Timeout);
  // Only by the holding thread.
  void Unlock();

 private:
  std::mutex FMutex;
  std::condition_variable FFree;
  std::thread::id FOwner;
  int FDepth = 0;
};

// What the manager keeps of one connection's session.
class TVARNEXBaseSession {
 public:
  explicit TVARNEXBaseSession(TVARNEXTCPServerManager& Manager);
  virtual ~TVARNEXBaseSession() = default;
  TVARNEXBaseSession(const TVARNEXBaseSession&) = delete;
  TVARNEXBaseSession& operator=(const TVARNEXBaseSession&) = delete;

  std::int32_t Handle() const { return FHandle; }
  // True for main-server sessions: they are counted, numbered and locked by the walks.
  virtual bool IncludeInScans() const = 0;

  // Binds the session to a connection thread (its address, encryption and identity).
  void Connect(TVARNEXBaseServerThread* Thread);
  void Disconnect();
  bool Connected() const { return FThread.load() != nullptr; }
  // The connection thread the session is bound to, nullptr while dead.
  TVARNEXBaseServerThread* Thread() const { return FThread.load(); }
  // Closes the connection the session is busy on, so that its request ends.
  void CancelProgress();

  // Under the session lock; the user name also under FInfoLock, for the session lists.
  void SetUserName(const std::string& Name);

  // Set by the manager under the session lock (the fields the session lists show also under
  // FInfoLock); read by the lists under the registry lock.
  TVARNEXDateTime FCreated = 0, FLastConnected = 0;
  std::string FUserName, FUserAddress, FLastAddress, FUserUniqueID, FUserProcess;
  std::uint32_t FUserThread = 0;
  std::uint32_t FThreadID = 0;
  std::int64_t FClientVersion = 0;
  bool FIsEncrypted = false;
  bool FCountedUser = false;  // holds one of FUserName's connections in the configuration
  void* FUserData = nullptr;  // the engine's connect hook object
  // In-memory folder of the session's "Memory" database (set at login).
  std::string FMemoryDirectory;
  std::mutex FInfoLock;

 protected:
  TVARNEXTCPServerManager& FManager;

 private:
  friend class TVARNEXTCPServerManager;
  std::int32_t FHandle = 0;
  std::atomic<TVARNEXBaseServerThread*> FThread{nullptr};
  TVARNEXSessionLock FLock;
  // Times the holding thread took FLock (touched only by that thread).
  int FLockDepth = 0;
};

// The main server's session (varnexsv_session.h).
class TVARNEXServerSession;

class TVARNEXAdminSession : public TVARNEXBaseSession {
 public:
  using TVARNEXBaseSession::TVARNEXBaseSession;
  bool IncludeInScans() const override { return false; }
};

// The configuration file's full name: trimmed, ".scf" added unless it is the extension
// (without regard to case); empty gives "Mardoc.scf".
std::string ServerConfigFileName(const std::string& Name);

// Length-prefixed copy of Text into a record field of Capacity characters (cut to fit).
void SetLogText(std::uint8_t& Length, char* Field, std::size_t Capacity, const std::string& Text);
std::string GetLogText(std::uint8_t Length, const char* Field);

// Constant-time comparison of two identity texts (the time depends on the lengths only).
bool SameIdentity(const std::string& A, const std::string& B);

// What a connection-related log entry carries besides category, event and text.
struct TVARNEXLogDetails {
  std::int64_t ClientVersion = 0;
  std::string ClientAddress;
  bool ClientEncrypted = false;
  std::string ClientUser;
  std::uint16_t ClientRequest = 0;
  std::uint32_t ClientThread = 0;
  std::uint32_t ClientSession = 0;
};

class TVARNEXTCPServerManager : public TVARNEXServerManager {
 public:
  // Reads the configuration file (ReadFromFile) and checks its temporary folder; raises
  // std::runtime_error when the file and its backup are both unusable. The timers start
  // unless StartTimers is false (tests drive the passes themselves).
  TVARNEXTCPServerManager(TVARNEXEngineManager& Engine, const TVARNEXServerSettings& Settings,
                          bool StartTimers = true);
  ~TVARNEXTCPServerManager() override;

  // ---- TVARNEXServerManager ---------------------------------------------------------------
  const std::string& ServerName() const override { return FSettings.ServerName; }
  TVARNEXServerConfiguration& ServerConfiguration() override { return *FConfiguration; }
  void SetDeadSessionTimerInterval(std::uint32_t Milliseconds) override;
  void StartMainServer() override;
  void StopMainServer() override;
  void StartAdminServer() override;
  void StopAdminServer() override;
  double GetUTCDateTime() override { return UTCNow(); }
  // Whole seconds since the main server started, -1 while it is stopped.
  std::int32_t GetUpTime() override;
  std::int32_t GetMemoryUsage() override { return 0; }
  std::int32_t GetServerSessionCount() override;
  std::int32_t GetConnectedServerSessionCount() override;
  bool GetServerSessionInfo(std::int32_t SessionNum, TVARNEXServerSessionInfo& Info) override;
  bool DisconnectServerSession(std::int32_t SessionID) override;
  bool RemoveServerSession(std::int32_t SessionID) override;

  // ---- Settings and parts -----------------------------------------------------------------
  const TVARNEXServerSettings& Settings() const { return FSettings; }
  const std::string& ConfigFileName() const { return FSettings.ConfigFileName; }
  TVARNEXFileServerConfiguration& Configuration() { return *FConfiguration; }
  TVARNEXEngineManager& Engine() { return FEngine; }
  bool Stopped() const { return FStopped.load(); }
  TVARNEXServerSocket& MainServer() { return FMainServer; }
  TVARNEXServerSocket& AdminServer() { return FAdminServer; }
  // Local now; empty: LocalNow(). For the dead-session expiry.
  std::function<TVARNEXDateTime()> Clock;
  // Connection threads of the listeners (the dispatching threads install theirs); empty: a
  // thread that serves no request.
  std::function<TVARNEXServerClientThread*(TVARNEXServerSocketWrapper&)> ServerThreadFactory,
      AdminThreadFactory;
  // The scheduled events and their timer (every 60000 ms; tests shorten it).
  TVARNEXScheduledEvents& ScheduledEvents() { return *FEvents; }
  std::int32_t ScheduledEventTimerInterval() const { return FScheduledEventTimer.Interval(); }
  void SetScheduledEventTimerInterval(std::int32_t Milliseconds) { FScheduledEventTimer.SetInterval(Milliseconds); }
  // Milliseconds a fresh connection has to log in before it is closed.
  std::atomic<std::uint32_t> LoginDeadline{30000};
  // Admin connections open without a login (the admin threads count them).
  std::atomic<int> PendingAdminConnections{0};
  // What every connection thread gets: the engine, the encryption password and the log.
  TVARNEXServerThreadSettings ThreadSettings();

  // ---- Log --------------------------------------------------------------------------------
  void LogEvent(TLogCategory Category, TLogEventType EventType, const std::string& Text,
                const TVARNEXLogDetails& Details = {});
  std::int32_t GetLogCount();
  void GetLogRecord(std::int32_t Number, TVARNEXLogRecord& Record);

  // ---- Sessions of the main server ---------------------------------------------------------
  // Returned sessions are locked by the calling thread unless said otherwise; the caller
  // releases them with UnlockSession.

  // A new session, registered, locked and connected to Thread. Raises when the registry is
  // full (nothing is left registered).
  TVARNEXServerSession* ConnectServerSession(TVARNEXBaseServerThread* Thread);
  // The server session of Handle (locked when AcquireLock, raising 10243 after 2000 ms);
  // nullptr for a free handle or an admin session.
  TVARNEXServerSession* AcquireServerSession(std::int32_t Handle, bool AcquireLock);
  // Attaches the session of Handle to Thread when the thread's identity matches; the session
  // is left unlocked. False for handle 0, a free handle, an admin session, a session with a
  // user and no or another unique ID, and a session without a user whose process or thread
  // differ from the thread's.
  bool ReconnectServerSession(TVARNEXBaseServerThread* Thread, std::int32_t Handle,
                              TVARNEXServerSession*& Session);
  // Takes one of User's connections (after giving back one the session already held) and
  // names the session: false when the user's limit is reached (the session is then left
  // with no user).
  bool LoginServerSession(TVARNEXServerSession& Session, const std::string& User);
  // Takes one of the session user's connections again after a reconnect, unless it holds
  // one: false when the limit is reached.
  bool CountUserConnection(TVARNEXBaseSession& Session);
  // A connection's own session: dropped only when Handle still names the session of that
  // unique ID (a freed handle may have been given to another client since).
  bool DisconnectOwnSession(std::int32_t SessionID, const std::string& UniqueID);
  bool RemoveOwnSession(std::int32_t SessionID, const std::string& UniqueID);
  // True while the connected server sessions are below the configuration's MaxConnections.
  bool CheckMaxConnections();

  // ---- Sessions of the admin server ----------------------------------------------------------
  TVARNEXAdminSession* ConnectAdminSession(TVARNEXBaseServerThread* Thread);
  TVARNEXAdminSession* AcquireAdminSession(std::int32_t Handle, bool AcquireLock);
  bool ReconnectAdminSession(TVARNEXBaseServerThread* Thread, std::int32_t Handle,
                             TVARNEXAdminSession*& Session);
  void LoginAdminSession(TVARNEXAdminSession& Session, const std::string& User);
  bool DisconnectAdminSession(std::int32_t Handle);
  bool RemoveAdminSession(std::int32_t Handle);
  // A connection's own admin session (as DisconnectOwnSession and RemoveOwnSession).
  bool DisconnectOwnAdminSession(std::int32_t Handle, const std::string& UniqueID);
  bool RemoveOwnAdminSession(std::int32_t Handle, const std::string& UniqueID);

  // ---- Locks -------------------------------------------------------------------------------
  // Raises 10243 "Cannot lock the session (ID: %u)" when not had within Timeout ms.
  void LockSession(TVARNEXBaseSession& Session, std::uint32_t Timeout);
  bool TryLockSession(TVARNEXBaseSession& Session, std::uint32_t Timeout);
  void UnlockSession(TVARNEXBaseSession& Session);

  // Finds Handle's session. With AcquireLock the session comes back locked; a given unique
  // ID (else process name and thread) must match the session's. With CancelIfBusy a busy
  // session whose identity matched (or any, when Strict is false and no identity is given)
  // is cancelled while waiting. Raises 10243 after TimeLimit ms.
  struct TFindIdentity {
    std::uint32_t Thread = 0;
    std::string Process, UniqueID;
  };
  TVARNEXBaseSession* FindSession(std::int32_t Handle, const TFindIdentity& Identity,
                                  bool CancelIfBusy, std::uint32_t TimeLimit, bool AcquireLock);

  // ---- Dead sessions and in-memory files ------------------------------------------------------
  // One pass of the dead-session timer.
  void RemoveDeadSessions();
  // Deletes the in-memory files matching Mask (open ones are skipped); List gets their names.
  void DeleteMemoryFiles(const std::string& Mask, std::vector<std::string>& List);
  // The in-memory folder of a session's "Memory" database: its user and handshake process,
  // each with "%", "@", path delimiters and wildcards escaped (one folder per user and process;
  // a process text's prefix gives a prefix of the folder name).
  static std::string MemoryDirectory(const std::string& UserName, const std::string& Process);

 private:
  enum class TDropKind { Disconnect, Remove };
  template <typename T>
  T* ConnectSession(TVARNEXBaseServerThread* Thread);
  bool DropSession(std::int32_t Handle, bool Admin, TDropKind Kind, const std::string& UniqueID);
  TVARNEXBaseSession* AcquireSession(std::int32_t Handle, bool AcquireLock, bool Admin);
  bool ReconnectSession(TVARNEXBaseServerThread* Thread, std::int32_t Handle, bool Admin,
                        TVARNEXBaseSession*& Session);
  void AddSession(TVARNEXBaseSession* Session);
  // Unregisters and frees a session whose lock the calling thread holds.
  void FreeSession(TVARNEXBaseSession* Session);
  void ReleaseUserConnection(TVARNEXBaseSession& Session);
  // Deletes the in-memory files inside Folder (no wildcards in it).
  void DeleteMemoryFolder(const std::string& Folder);
  TVARNEXDateTime Now() const { return Clock ? Clock() : LocalNow(); }
  void StartListener(bool Admin);
  void StopListener(bool Admin);
  void ConfigLog(TLogCategory Category, TLogEventType EventType, const std::string& Text);

  TVARNEXEngineManager& FEngine;
  TVARNEXServerSettings FSettings;
  std::unique_ptr<TVARNEXFileServerConfiguration> FConfiguration;
  std::unique_ptr<TVARNEXScheduledEvents> FEvents;
  TVARNEXServerSocket FMainServer, FAdminServer;
  TVARNEXThreadTimer FDeadSessionTimer, FScheduledEventTimer;
  std::atomic<bool> FStopped{true};
  std::atomic<TVARNEXDateTime> FStartTime{0};
  std::mutex FListenerLock;

  mutable std::shared_mutex FSessionsLock;
  std::vector<TVARNEXBaseSession*> FSessions;  // index = handle - 1
  // In-memory folders of server sessions freed since the last pass that found none left.
  std::set<std::string> FFreedMemoryDirectories;
  std::mutex FFreedLock;

  std::recursive_mutex FLogSection;
};

// Installs the server manager's factory in the engine manager: a manager whose main listener
// runs TVARNEXServerThread connections.
void InstallServerManager(TVARNEXEngineManager& Engine);

}  // namespace varnex

// Every user of the manager sees its sessions whole.
#include "engine/server/varnexsv_session.h"  // IWYU pragma: export
