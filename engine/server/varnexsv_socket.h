// The engine's socket layer over POSIX TCP sockets (IPv4): socket wrappers, the client and
// server socket components, the accept thread and the cached connection threads.
//
// Linux rules kept here:
//   - a thread blocked in accept or recv is woken by shutdown(), never by another thread's
//     close; only the thread that owns a descriptor closes it (no descriptor-number reuse
//     under a sleeping reader);
//   - sends use MSG_NOSIGNAL; listeners SO_REUSEADDR; every descriptor is close-on-exec;
//   - errno values are reported as the Winsock numbers the engine's messages use (ETIMEDOUT
//     10060, ECONNREFUSED 10061, ECONNRESET 10054, EHOSTUNREACH 10065, ENETUNREACH 10051,
//     EADDRINUSE 10048, ...) with the strerror text.
//
// Listener lifecycle: stopped -> listening (accept thread running) -> shutting down -> stopped.
// Connection thread: created -> idle (waiting on its event, maybe cached) -> serving one
// connection -> idle again, or freed when the cache is full or the listener stops.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/storage/varnexen_socket.h"
#include "engine/support/varnexlb_sync.h"
#include "engine/support/varnexlb_threads.h"
#include "platform/db/sysutils.h"

struct sockaddr_in;

namespace varnex {

class EVARNEXSocketException : public platform::db::Exception {
 public:
  EVARNEXSocketException(std::string Message, std::int32_t Code = 0)
      : Exception(std::move(Message)), ErrorCode(Code) {}
  std::int32_t ErrorCode;  // Winsock number, 0 for the layer's own messages
};

enum TVARNEXSocketEvent { seConnecting, seConnect, seDisconnect, seListen, seAccept };
enum TVARNEXSocketError { eeGeneral, eeSend, eeReceive, eeConnect, eeDisconnect, eeAccept };

inline constexpr std::uint32_t DefaultConnectTimeout = 15000;
inline constexpr std::int32_t DefaultMaxNumThreads = 4096;
inline constexpr std::int32_t DefaultWrapperThreadCache = 64;
inline constexpr std::int32_t DefaultServerThreadCache = 10;

// The Winsock number of an errno value (the value itself when it has none).
std::int32_t WinsockErrorCode(int Errno);
// Records the error number with the engine manager and raises
// "Socket error: <text> (<number>), on API '<api>'".
[[noreturn]] void RaiseSocketError(int Errno, const char* Api);

// IPv4 address of a host's first entry, "0.0.0.0" when unknown.
std::string LookupName(const std::string& Host);
// TCP port of a named service, 0 when unknown.
std::int32_t LookupService(const std::string& Service);

// Wraps one socket descriptor. Sends are serialised by the wrapper's lock; one thread
// receives. Close runs on the owning thread only; Shutdown may come from any thread.
class TVARNEXBaseSocketWrapper : public TVARNEXSocketWrapper {
 public:
  using TSocketEventHandler = std::function<void(TVARNEXBaseSocketWrapper&, TVARNEXSocketEvent)>;
  using TErrorEventHandler =
      std::function<void(TVARNEXBaseSocketWrapper&, TVARNEXSocketError, std::int32_t Code)>;

  explicit TVARNEXBaseSocketWrapper(int Socket = -1);
  ~TVARNEXBaseSocketWrapper() override;

  // Client connect within TimeoutMilliseconds; raises "Socket already open", "No socket
  // address specified", or the socket error on API "connect" (10060 on time-out).
  void Open(const std::string& Host, const std::string& Address, bool NoDelay,
            std::uint32_t TimeoutMilliseconds, std::int32_t Port, const std::string& Service);
  // Bind and listen; raises "Cannot listen on an open socket" or the error of "bind" or
  // "listen".
  virtual void Listen(const std::string& Host, const std::string& Address, bool NoDelay,
                      std::int32_t Port, const std::string& Service);
  // Closes the descriptor (seDisconnect when one was open).
  void Close();
  // Wakes a thread blocked on the socket; the owner closes it afterwards.
  void Shutdown();

  std::int32_t SendBuffer(const void* Buffer, std::int32_t Count) override;
  std::int32_t ReceiveBuffer(void* Buffer, std::int32_t Count) override;
  bool WaitForData(std::uint32_t TimeoutMilliseconds) override;
  bool Connected() const override { return FConnected.load(); }

  int Socket() const { return FSocket.load(); }
  bool NoDelaySet() const { return FNoDelaySet; }
  void SetNoDelay(bool Value);
  std::int32_t LastErrorCode() const { return FLastErrorCode.load(); }
  std::string LocalAddress();
  std::string LocalHost();
  std::int32_t LocalPort();  // -1 without a socket
  std::string RemoteAddress();
  std::string RemoteHost();
  std::int32_t RemotePort();  // 0 without a socket

  TSocketEventHandler OnSocketEvent;
  TErrorEventHandler OnErrorEvent;

 protected:
  virtual void CloseSocket();
  virtual void DoSocketEvent(TVARNEXSocketEvent Event);
  virtual void DoErrorEvent(TVARNEXSocketError Source, std::int32_t Code);
  // A new stream socket, close-on-exec; raises "Cannot create new socket".
  int NewSocket();
  void CloseDescriptor();
  std::mutex& StateLock() { return FStateLock; }

  std::atomic<int> FSocket{-1};
  std::atomic<bool> FConnected{false};

 private:
  void Failed(TVARNEXSocketError Source, int Errno, const char* Api);
  // The local or the peer address of the socket; false without one.
  bool SocketName(bool Peer, sockaddr_in& Addr);

  std::mutex FStateLock;  // descriptor changes, shutdown and address queries
  std::mutex FSendLock;
  std::atomic<std::int32_t> FLastErrorCode{0};
  bool FNoDelaySet = false;
};

class TVARNEXClientSocketWrapper : public TVARNEXBaseSocketWrapper {
 public:
  using TVARNEXBaseSocketWrapper::TVARNEXBaseSocketWrapper;
};

class TVARNEXServerSocketWrapper;

class TVARNEXServerClientSocketWrapper : public TVARNEXBaseSocketWrapper {
 public:
  TVARNEXServerClientSocketWrapper(int Socket, TVARNEXServerSocketWrapper* Listener)
      : TVARNEXBaseSocketWrapper(Socket), FServerSocketWrapper(Listener) {}
  TVARNEXServerSocketWrapper* ServerSocketWrapper() const { return FServerSocketWrapper; }

 private:
  TVARNEXServerSocketWrapper* FServerSocketWrapper;
};

class TVARNEXServerClientThread;

// Runs the listener's accept loop until terminated.
class TVARNEXServerAcceptThread : public TVARNEXThread {
 public:
  explicit TVARNEXServerAcceptThread(TVARNEXServerSocketWrapper* Listener);
  ~TVARNEXServerAcceptThread() override;

 protected:
  void Execute() override;

 private:
  TVARNEXServerSocketWrapper* FListener;
};

// A connection thread: serves one accepted connection at a time (ClientExecute), then waits
// to be handed the next one or frees itself when the cache is full.
class TVARNEXServerClientThread : public TVARNEXThread {
 public:
  explicit TVARNEXServerClientThread(TVARNEXServerSocketWrapper* Listener);
  ~TVARNEXServerClientThread() override;

  // Sets the flag, wakes the connection (shutdown) and the wait.
  void Terminate() override;
  TVARNEXServerClientSocketWrapper* ClientSocketWrapper() const { return FClientSocketWrapper.get(); }
  TVARNEXServerSocketWrapper* ServerSocketWrapper() const { return FServerSocketWrapper; }

 protected:
  void Execute() override;
  // A thread terminated before it ran still gives up its connection and its table entry.
  void DoTerminate() override;
  // Ends a connection still assigned and takes the thread out of the active table; false
  // when it held none.
  bool GiveUpConnection();
  // Serves the current connection; the socket is closed when it returns.
  virtual void ClientExecute() {}
  virtual void SocketEvent(TVARNEXBaseSocketWrapper& Socket, TVARNEXSocketEvent Event);
  virtual void ErrorEvent(TVARNEXBaseSocketWrapper& Socket, TVARNEXSocketError Source,
                          std::int32_t Code);

 private:
  friend class TVARNEXServerSocketWrapper;
  // Takes a new connection and wakes the thread (accept thread).
  void Assign(std::unique_ptr<TVARNEXServerClientSocketWrapper> Wrapper);

  std::unique_ptr<TVARNEXServerClientSocketWrapper> FClientSocketWrapper;
  std::mutex FWrapperLock;  // the pointer, against Terminate from another thread
  TVARNEXServerSocketWrapper* FServerSocketWrapper;
  TVARNEXEvent FEvent;
  std::atomic<bool> FExecuted{false};
};

// The listening wrapper: its accept thread, the idle-thread cache and the active table.
class TVARNEXServerSocketWrapper : public TVARNEXBaseSocketWrapper {
 public:
  using TThreadEvent = std::function<void(TVARNEXServerClientThread&)>;
  using TClientEvent = std::function<void(TVARNEXServerClientSocketWrapper&)>;
  using TClientErrorEvent =
      std::function<void(TVARNEXServerClientSocketWrapper&, TVARNEXSocketError, std::int32_t)>;

  TVARNEXServerSocketWrapper();
  ~TVARNEXServerSocketWrapper() override;

  void Listen(const std::string& Host, const std::string& Address, bool NoDelay,
              std::int32_t Port, const std::string& Service) override;

  std::int32_t ThreadCacheSize() const { return FThreadCacheSize.load(); }
  void SetThreadCacheSize(std::int32_t Value) { FThreadCacheSize.store(Value); }
  std::int32_t MaxNumThreads() const { return FMaxNumThreads; }
  void SetMaxNumThreads(std::int32_t Value) { FMaxNumThreads = Value; }
  std::int32_t ActiveConnections() const { return FNumConnections.load(); }
  std::int32_t ActiveThreads();
  std::int32_t IdleThreads() { return FThreadStack.Count(); }
  bool Disconnecting() const { return FDisconnecting.load(); }

  // May supply the wrapper of an accepted descriptor.
  std::function<std::unique_ptr<TVARNEXServerClientSocketWrapper>(int Socket)> OnGetSocketWrapper;
  // May supply a connection thread (not started).
  std::function<TVARNEXServerClientThread*(TVARNEXServerSocketWrapper&)> OnGetThread;
  TThreadEvent OnThreadStart, OnThreadEnd;
  TClientEvent OnClientConnect, OnClientDisconnect;
  TClientErrorEvent OnClientError;
  // A connection refused because the active table is full (after it was closed).
  std::function<void(const std::string& Address)> OnTableFull;

  // The accept step: -1 when shutting down or on failure.
  int Accept();

 protected:
  void CloseSocket() override;
  virtual TVARNEXServerClientThread* CreateThread();

 private:
  friend class TVARNEXServerAcceptThread;
  friend class TVARNEXServerClientThread;
  void HandleAccepted(int Socket);
  TVARNEXServerClientThread* GetThread();
  // Called by a connection thread when its connection ended: false when it should free
  // itself (the cache is full).
  bool ThreadDone(TVARNEXServerClientThread* Thread);
  void ThreadGone();
  void ClientDisconnected(TVARNEXServerClientSocketWrapper& Wrapper);

  std::atomic<std::int32_t> FThreadCacheSize{DefaultWrapperThreadCache};
  std::int32_t FMaxNumThreads = DefaultMaxNumThreads;
  std::atomic<std::int32_t> FNumConnections{0};
  TVARNEXThreadStack FThreadStack;
  TVARNEXReadWriteSpinLock FThreadsLock;
  std::vector<TVARNEXServerClientThread*> FThreads;
  std::atomic<bool> FDisconnecting{false};
  std::unique_ptr<TVARNEXServerAcceptThread> FAcceptThread;
  std::mutex FLiveLock;
  std::condition_variable FLiveChanged;
  std::int32_t FLiveThreads = 0;  // connection threads not yet past their last listener use
};

// ---- Components ------------------------------------------------------------------------

inline constexpr const char* SocketOpenMessage = "Cannot perform this operation when the socket is open";

// The client socket of a remote session.
class TVARNEXTCPClientSocket : public TVARNEXClientSocket {
 public:
  TVARNEXTCPClientSocket();
  ~TVARNEXTCPClientSocket() override;

  void Open(bool NoDelay) override;
  void Close() override;
  TVARNEXSocketWrapper& Wrapper() override { return FSocketWrapper; }
  TVARNEXClientSocketWrapper& SocketWrapper() { return FSocketWrapper; }
  bool Opened() const { return FSocketWrapper.Connected(); }
  std::uint32_t ConnectTimeout() const { return FConnectTimeout; }
  // Raises "Cannot perform this operation when the socket is open" for a change while open.
  void SetConnectTimeout(std::uint32_t Value);

 private:
  TVARNEXClientSocketWrapper FSocketWrapper;
  std::uint32_t FConnectTimeout = DefaultConnectTimeout;
};

// A new client socket (the engine manager's ClientSocketFactory).
std::unique_ptr<TVARNEXClientSocket> NewClientSocket();

// A listening socket with a cache of 10 idle connection threads.
class TVARNEXServerSocket : public TVARNEXBaseObject {
 public:
  TVARNEXServerSocket();
  ~TVARNEXServerSocket() override;

  void Open(bool NoDelay = false);
  void Close();
  bool Opened() const { return FSocketWrapper.Connected(); }
  TVARNEXServerSocketWrapper& SocketWrapper() { return FSocketWrapper; }

  // Setters raise "Cannot perform this operation when the socket is open" for a change while
  // open (MaxNumThreads whenever open).
  std::int32_t Port() const { return FPort; }
  void SetPort(std::int32_t Value);
  const std::string& Address() const { return FAddress; }
  void SetAddress(const std::string& Value);
  const std::string& Host() const { return FHost; }
  void SetHost(const std::string& Value);
  const std::string& Service() const { return FService; }
  void SetService(const std::string& Value);
  std::int32_t ThreadCacheSize() const { return FSocketWrapper.ThreadCacheSize(); }
  void SetThreadCacheSize(std::int32_t Value) { FSocketWrapper.SetThreadCacheSize(Value); }
  std::int32_t MaxNumThreads() const { return FSocketWrapper.MaxNumThreads(); }
  void SetMaxNumThreads(std::int32_t Value);

 private:
  void CheckClosed(bool Changed) const;
  void SetText(std::string& Field, const std::string& Value);

  TVARNEXServerSocketWrapper FSocketWrapper;
  std::int32_t FPort = 0;
  std::string FAddress, FHost, FService;
};

}  // namespace varnex
