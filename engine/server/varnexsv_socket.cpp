/*
 * Wraps blocking IPv4 TCP sockets and runs a listener that serves each accepted connection on a
 * thread of its own. The accept thread wraps a new descriptor and assigns it to a cached or new
 * connection thread, which runs ClientExecute, closes the connection and then goes back to the
 * cache or ends. The listener keeps a table of serving threads, a stack of idle ones and a count
 * of live ones, and closing it drains them in that order. System errors are turned into Winsock
 * numbers before they are stored, reported or raised.
 */
#include "engine/server/varnexsv_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/storage/varnexen.h"
#include "engine/support/varnexlb_errorhook.h"
#include "platform/system.h"

namespace varnex {

namespace {

struct ErrnoCode {
  int Errno;
  std::int32_t Code;
};

// Winsock has no broken-pipe error, so EPIPE shares 10054 with ECONNRESET: both mean that the peer
// is gone.
constexpr ErrnoCode WinsockCodes[] = {
    {EINTR, 10004},         {EBADF, 10009},         {EACCES, 10013},
    {EFAULT, 10014},        {EINVAL, 10022},        {EMFILE, 10024},
    {EWOULDBLOCK, 10035},   {EINPROGRESS, 10036},   {EALREADY, 10037},
    {ENOTSOCK, 10038},      {EDESTADDRREQ, 10039},  {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},    {ENOPROTOOPT, 10042},   {EPROTONOSUPPORT, 10043},
    {EOPNOTSUPP, 10045},    {EAFNOSUPPORT, 10047},  {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},      {ENETUNREACH, 10051},
    {ENETRESET, 10052},     {ECONNABORTED, 10053},  {ECONNRESET, 10054},
    {EPIPE, 10054},         {ENOBUFS, 10055},       {EISCONN, 10056},
    {ENOTCONN, 10057},      {ESHUTDOWN, 10058},     {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},  {EHOSTDOWN, 10064},     {EHOSTUNREACH, 10065},
};

// Fills an IPv4 address: the host's first address, else the dotted address, else (when
// AnyAddress) any local address; the service's port, else Port.
bool SetUpAddress(sockaddr_in& addr, const std::string& host, const std::string& address,
                  std::int32_t port, const std::string& service, bool anyAddress) {
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  if (!host.empty()) {
    if (inet_pton(AF_INET, LookupName(host).c_str(), &addr.sin_addr) != 1) return false;
  } else if (!address.empty()) {
    if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) return false;
  } else if (anyAddress) {
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
  } else {
    return false;
  }
  const std::int32_t p = service.empty() ? port : LookupService(service);
  addr.sin_port = htons(static_cast<std::uint16_t>(p));
  return true;
}

std::string AddressText(const sockaddr_in& addr) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
  return text;
}

std::string HostText(const sockaddr_in& addr) {
  char host[NI_MAXHOST] = {};
  // NI_NAMEREQD makes the lookup fail when the address has no name, so the result is empty and not
  // the dotted address.
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&addr), sizeof addr, host, sizeof host,
                  nullptr, 0, NI_NAMEREQD) != 0) {
    return {};
  }
  return host;
}

}  // namespace

std::int32_t WinsockErrorCode(int Errno) {
  for (const ErrnoCode& e : WinsockCodes) {
    if (e.Errno == Errno) return e.Code;
  }
  // An error outside the table keeps its own number.
  return Errno;
}

void RaiseSocketError(int Errno, const char* Api) {
  const std::int32_t code = WinsockErrorCode(Errno);
  // The engine and the exception get the translated number, while the message text comes from the
  // system's own: a refused connect reads the system's text, then "(10061), on API 'connect'".
  EngineManager()->SetSocketErrorNumber(static_cast<std::uint32_t>(code));
  throw EVARNEXSocketException("Socket error: " + platform::SystemErrorMessage(Errno) + " (" + std::to_string(code) +
                                   "), on API '" + Api + "'",
                               code);
}

std::string LookupName(const std::string& Host) {
  addrinfo hints{};
  // Asking for IPv4 only is what makes the cast of the result to sockaddr_in valid.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (Host.empty() || getaddrinfo(Host.c_str(), nullptr, &hints, &result) != 0 || !result) {
    return "0.0.0.0";
  }
  std::string text = AddressText(*reinterpret_cast<const sockaddr_in*>(result->ai_addr));
  freeaddrinfo(result);
  return text;
}

std::int32_t LookupService(const std::string& Service) {
  servent entry{};
  servent* found = nullptr;
  // The reentrant lookup writes into this buffer and not into shared storage, so several threads
  // can resolve services at once.
  char buffer[1024];
  if (Service.empty() ||
      getservbyname_r(Service.c_str(), "tcp", &entry, buffer, sizeof buffer, &found) != 0 || !found) {
    return 0;
  }
  // The service entry holds its port in network byte order.
  return ntohs(static_cast<std::uint16_t>(found->s_port));
}

// ---- Wrapper ---------------------------------------------------------------------------

TVARNEXBaseSocketWrapper::TVARNEXBaseSocketWrapper(int Socket) : FSocket(Socket), FConnected(Socket >= 0) {}

TVARNEXBaseSocketWrapper::~TVARNEXBaseSocketWrapper() {
  // Events are not fired from a destructor: the receivers may be gone.
  OnSocketEvent = nullptr;
  OnErrorEvent = nullptr;
  CloseDescriptor();
}

int TVARNEXBaseSocketWrapper::NewSocket() {
  // Close-on-exec keeps a program started by this process from inheriting the socket.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw EVARNEXSocketException("Cannot create new socket");
  return fd;
}

void TVARNEXBaseSocketWrapper::SetNoDelay(bool Value) {
  const int fd = FSocket.load();
  int flag = Value ? 1 : 0;
  if (fd >= 0) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &flag, sizeof flag);
  // Remembered even without a descriptor: the listener's setting is what HandleAccepted passes on
  // to each accepted connection.
  FNoDelaySet = Value;
}

void TVARNEXBaseSocketWrapper::Open(const std::string& Host, const std::string& Address, bool NoDelay,
                                    std::uint32_t TimeoutMilliseconds, std::int32_t Port,
                                    const std::string& Service) {
  if (Connected()) throw EVARNEXSocketException("Socket already open");
  if (Host.empty() && Address.empty()) throw EVARNEXSocketException("No socket address specified");
  sockaddr_in addr;
  // The outcome is kept and only acted on inside the try block, where a failure also closes the
  // descriptor.
  const bool resolved = SetUpAddress(addr, Host, Address, Port, Service, false);
  const int fd = NewSocket();
  {
    std::lock_guard lock(FStateLock);
    // Stored before the connection attempt, so a Shutdown or close from another thread can reach
    // the descriptor during the wait.
    FSocket.store(fd);
  }
  try {
    if (!resolved) {
      CloseDescriptor();
      RaiseSocketError(EHOSTUNREACH, "connect");
    }
    DoSocketEvent(seConnecting);
    // Non-blocking mode makes connect return at once, which leaves the waiting, and so the
    // timeout, to poll.
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (NoDelay) SetNoDelay(true);
    (void)::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    // The attempt goes on after the old flags are back; sends and receives rely on a blocking
    // socket.
    fcntl(fd, F_SETFL, flags);
    pollfd p{fd, POLLOUT, 0};
    int ready;
    do {
      // The cap keeps the cast from turning negative, which poll takes as no timeout: 3000000000
      // becomes 2147483647 milliseconds.
      ready = ::poll(&p, 1, static_cast<int>(std::min<std::uint32_t>(TimeoutMilliseconds, INT32_MAX)));
    } while (ready < 0 && errno == EINTR);
    // A timeout sets no errno, so the code is supplied here.
    if (ready == 0) RaiseSocketError(ETIMEDOUT, "connect");
    // For an attempt in progress, poll reports the socket ready when it has ended either way;
    // SO_ERROR then tells success (0) from the reason it failed.
    int pending = 0;
    socklen_t length = sizeof pending;
    if (ready < 0) pending = errno;
    else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) pending = errno;
    if (pending != 0) RaiseSocketError(pending, "connect");
  } catch (...) {
    // Harmless after an earlier close, because CloseDescriptor then finds -1 and closes nothing.
    CloseDescriptor();
    throw;
  }
  // Set before the event, so a receiver of seConnect already finds the socket connected.
  FConnected.store(true);
  DoSocketEvent(seConnect);
}

void TVARNEXBaseSocketWrapper::Listen(const std::string& Host, const std::string& Address, bool NoDelay,
                                      std::int32_t Port, const std::string& Service) {
  if (Connected()) throw EVARNEXSocketException("Cannot listen on an open socket");
  sockaddr_in addr;
  const bool resolved = SetUpAddress(addr, Host, Address, Port, Service, true);
  const int fd = NewSocket();
  {
    std::lock_guard lock(FStateLock);
    FSocket.store(fd);
  }
  try {
    // Raised inside the try block so that the new descriptor is closed on this path too.
    if (!resolved) RaiseSocketError(EADDRNOTAVAIL, "bind");
    int on = 1;
    // Lets a restarted server bind its port while connections of the previous run are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) RaiseSocketError(errno, "bind");
    if (NoDelay) SetNoDelay(true);
    // Fired after the bind and before clients can connect; a receiver that throws stops the
    // listener from opening, and the descriptor is closed.
    DoSocketEvent(seListen);
    if (::listen(fd, SOMAXCONN) != 0) RaiseSocketError(errno, "listen");
  } catch (...) {
    CloseDescriptor();
    throw;
  }
  FConnected.store(true);
}

void TVARNEXBaseSocketWrapper::CloseDescriptor() {
  std::lock_guard lock(FStateLock);
  // The exchange gives the descriptor to one caller only, so it is closed once. The lock keeps
  // Shutdown and SocketName from using a number that was just closed and may already belong to
  // another socket.
  const int fd = FSocket.exchange(-1);
  FConnected.store(false);
  if (fd >= 0) ::close(fd);
}

void TVARNEXBaseSocketWrapper::CloseSocket() {
  // Noted before the close, so closing a closed socket fires no second seDisconnect; the
  // listener's connection count relies on one event per connection.
  const bool wasOpen = FSocket.load() >= 0;
  CloseDescriptor();
  // Fired after CloseDescriptor has released FStateLock, since a receiver that asks for an address
  // takes the same lock. By then the descriptor is gone and the address texts are empty.
  if (wasOpen) DoSocketEvent(seDisconnect);
}

void TVARNEXBaseSocketWrapper::Close() { CloseSocket(); }

void TVARNEXBaseSocketWrapper::Shutdown() {
  std::lock_guard lock(FStateLock);
  const int fd = FSocket.load();
  // Shutting down wakes a thread blocked in accept or recv but keeps the descriptor, which its
  // owner still has to close.
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void TVARNEXBaseSocketWrapper::Failed(TVARNEXSocketError Source, int Errno, const char* Api) {
  const std::int32_t code = WinsockErrorCode(Errno);
  // The code is stored and the error event fired while the descriptor is still open, so a receiver
  // can read the peer's address. The close and its seDisconnect follow, and the exception comes
  // last. Errno arrives as a parameter because these steps may change the global one.
  FLastErrorCode.store(code);
  DoErrorEvent(Source, code);
  CloseSocket();
  if (Errno != 0) RaiseSocketError(Errno, Api);
}

std::int32_t TVARNEXBaseSocketWrapper::SendBuffer(const void* Buffer, std::int32_t Count) {
  // Keeps the sends of two threads from running at the same time. One call may send less than
  // Count, so the caller has to look at the returned number.
  std::lock_guard lock(FSendLock);
  const int fd = FSocket.load();
  if (!Connected() || fd < 0 || Count <= 0) return 0;
  ssize_t n;
  do {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; otherwise SIGPIPE would by
    // default end the process.
    n = ::send(fd, Buffer, static_cast<std::size_t>(Count), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) Failed(eeSend, errno, "send");
  return static_cast<std::int32_t>(n);
}

std::int32_t TVARNEXBaseSocketWrapper::ReceiveBuffer(void* Buffer, std::int32_t Count) {
  const int fd = FSocket.load();
  if (!Connected() || fd < 0 || Count <= 0) return 0;
  ssize_t n;
  do {
    n = ::recv(fd, Buffer, static_cast<std::size_t>(Count), 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    Failed(eeReceive, errno, "recv");
    return 0;
  }
  // 0 means that the peer closed its side in order, the same answer as for a socket that is not
  // connected.
  return static_cast<std::int32_t>(n);
}

bool TVARNEXBaseSocketWrapper::WaitForData(std::uint32_t TimeoutMilliseconds) {
  const int fd = FSocket.load();
  if (!Connected() || fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, static_cast<int>(std::min<std::uint32_t>(TimeoutMilliseconds, INT32_MAX)));
  } while (ready < 0 && errno == EINTR);
  // Also true when the peer has closed or the connection failed, as poll reports both as ready;
  // the next ReceiveBuffer finds out which.
  return ready > 0;
}

bool TVARNEXBaseSocketWrapper::SocketName(bool Peer, sockaddr_in& Addr) {
  // Held across the system call, so the descriptor cannot be closed between reading it and asking
  // for its name.
  std::lock_guard lock(FStateLock);
  const int fd = FSocket.load();
  socklen_t length = sizeof Addr;
  std::memset(&Addr, 0, sizeof Addr);
  if (fd < 0) return false;
  return (Peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&Addr), &length)
               : getsockname(fd, reinterpret_cast<sockaddr*>(&Addr), &length)) == 0;
}

std::string TVARNEXBaseSocketWrapper::LocalAddress() {
  sockaddr_in addr;
  return SocketName(false, addr) ? AddressText(addr) : std::string();
}

std::string TVARNEXBaseSocketWrapper::LocalHost() {
  if (FSocket.load() < 0) return {};
  char name[256] = {};
  // One byte less than the buffer leaves the last zero in place, so even a name that was cut short
  // is terminated.
  gethostname(name, sizeof name - 1);
  return name;
}

std::int32_t TVARNEXBaseSocketWrapper::LocalPort() {
  sockaddr_in addr;
  // A closed socket gives -1 here, while RemotePort gives 0.
  return SocketName(false, addr) ? ntohs(addr.sin_port) : -1;
}

std::string TVARNEXBaseSocketWrapper::RemoteAddress() {
  sockaddr_in addr;
  return SocketName(true, addr) ? AddressText(addr) : std::string();
}

std::string TVARNEXBaseSocketWrapper::RemoteHost() {
  sockaddr_in addr;
  return SocketName(true, addr) ? HostText(addr) : std::string();
}

std::int32_t TVARNEXBaseSocketWrapper::RemotePort() {
  sockaddr_in addr;
  return SocketName(true, addr) ? ntohs(addr.sin_port) : 0;
}

void TVARNEXBaseSocketWrapper::DoSocketEvent(TVARNEXSocketEvent Event) {
  if (OnSocketEvent) OnSocketEvent(*this, Event);
}

void TVARNEXBaseSocketWrapper::DoErrorEvent(TVARNEXSocketError Source, std::int32_t Code) {
  if (OnErrorEvent) OnErrorEvent(*this, Source, Code);
}

// ---- Accept thread ---------------------------------------------------------------------

TVARNEXServerAcceptThread::TVARNEXServerAcceptThread(TVARNEXServerSocketWrapper* Listener)
    : TVARNEXThread(tpLower), FListener(Listener) {}

TVARNEXServerAcceptThread::~TVARNEXServerAcceptThread() {
  // A thread cannot wait for itself, and one that never started has nothing to wait for. The flag
  // is set before the listener is shut down, so the woken accept loop sees it and leaves.
  if (Started() && !IsCurrentThread()) {
    Terminate();
    FListener->Shutdown();
    WaitFor();
  }
}

void TVARNEXServerAcceptThread::Execute() {
  while (!Terminated()) {
    // -1 stands for a stopping listener as well as a failed accept; the two flags below tell them
    // apart, and only the failure pauses.
    const int fd = FListener->Accept();
    if (fd >= 0) {
      FListener->HandleAccepted(fd);
    } else if (!Terminated() && !FListener->Disconnecting()) {
      // A failed accept (descriptor limit): give the system a moment.
      struct timespec pause{0, 10 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }
}

// ---- Connection thread -----------------------------------------------------------------

TVARNEXServerClientThread::TVARNEXServerClientThread(TVARNEXServerSocketWrapper* Listener)
    : TVARNEXThread(tpLower), FServerSocketWrapper(Listener) {}

TVARNEXServerClientThread::~TVARNEXServerClientThread() {
  if (Started() && !IsCurrentThread()) {
    Terminate();
    WaitFor();
  }
}

void TVARNEXServerClientThread::Terminate() {
  // The flag goes first, so a thread woken by either step below sees it. Shutting the socket down
  // frees a thread blocked on its client, and the signal frees one waiting for work.
  TVARNEXThread::Terminate();
  {
    // Keeps the connection thread from freeing the wrapper while it is being shut down here.
    std::lock_guard lock(FWrapperLock);
    if (FClientSocketWrapper) FClientSocketWrapper->Shutdown();
  }
  FEvent.Signal();
}

void TVARNEXServerClientThread::Assign(std::unique_ptr<TVARNEXServerClientSocketWrapper> Wrapper) {
  // Hooked up before the thread can see the wrapper, so no disconnect escapes the listener's
  // count.
  Wrapper->OnSocketEvent = [this](TVARNEXBaseSocketWrapper& s, TVARNEXSocketEvent e) { SocketEvent(s, e); };
  Wrapper->OnErrorEvent = [this](TVARNEXBaseSocketWrapper& s, TVARNEXSocketError source, std::int32_t code) {
    ErrorEvent(s, source, code);
  };
  {
    std::lock_guard lock(FWrapperLock);
    FClientSocketWrapper = std::move(Wrapper);
  }
  // Signalled only once the wrapper is stored, since Execute goes back to waiting when it wakes
  // and finds none.
  FEvent.Signal();
}

bool TVARNEXServerClientThread::GiveUpConnection() {
  std::unique_ptr<TVARNEXServerClientSocketWrapper> left;
  {
    std::lock_guard lock(FWrapperLock);
    // Moved out under the lock and closed outside it, so the close events run without the lock and
    // a later Terminate finds no wrapper.
    left = std::move(FClientSocketWrapper);
  }
  if (!left) return false;
  left->Close();
  left.reset();
  // A thread that is not taken into the cache has no owner left, so it frees itself.
  if (!FServerSocketWrapper->ThreadDone(this)) SetFreeOnTerminate(true);
  return true;
}

void TVARNEXServerClientThread::DoTerminate() {
  // Terminated before it ran: its connection ends here and it leaves the table as a finished
  // one does, or a stopping listener would wait for it forever. (Without a connection it never
  // got one: its start failed, and the listener has counted it gone.)
  if (!FExecuted.load() && GiveUpConnection()) FServerSocketWrapper->ThreadGone();
  TVARNEXThread::DoTerminate();
}

void TVARNEXServerClientThread::Execute() {
  // Tells DoTerminate that this method does the bookkeeping, so the thread is counted gone once.
  FExecuted.store(true);
  TVARNEXServerSocketWrapper* listener = FServerSocketWrapper;
  try {
    if (listener->OnThreadStart) listener->OnThreadStart(*this);
    while (!Terminated()) {
      if (FEvent.WaitFor(InfiniteTimeout) != wrSignaled) break;
      std::unique_ptr<TVARNEXServerClientSocketWrapper> done;
      {
        std::lock_guard lock(FWrapperLock);
        // A wake without a wrapper comes from Terminate or a leftover signal: the first ends the
        // loop, the second waits again.
        if (!FClientSocketWrapper) {
          if (Terminated()) break;
          continue;
        }
      }
      if (!Terminated()) {
        // An error while serving one client ends that connection only; the thread can still take
        // the next one.
        try {
          ClientExecute();
        } catch (...) {
          RecordSwallowedError("TVARNEXServerClientThread: ClientExecute");
        }
      }
      // Closed without the lock, so the disconnect handlers do not run under it. The wrapper stays
      // in its field until then, which lets Terminate shut it down while it is being served.
      FClientSocketWrapper->Close();
      {
        std::lock_guard lock(FWrapperLock);
        done = std::move(FClientSocketWrapper);
      }
      // Freed before ThreadDone, because a cached thread can be given its next connection at once.
      done.reset();
      if (!listener->ThreadDone(this)) {
        SetFreeOnTerminate(true);
        TVARNEXThread::Terminate();
        break;
      }
    }
  } catch (...) {
    RecordSwallowedError("TVARNEXServerClientThread: Execute");
  }
  // Terminated between an assignment and serving it.
  GiveUpConnection();
  try {
    if (listener->OnThreadEnd) listener->OnThreadEnd(*this);
  } catch (...) {
    RecordSwallowedError("TVARNEXServerClientThread: OnThreadEnd");
  }
  // The last use of the listener: once the live count reaches zero, CloseSocket may return and the
  // listener may be destroyed.
  listener->ThreadGone();
}

void TVARNEXServerClientThread::SocketEvent(TVARNEXBaseSocketWrapper& Socket, TVARNEXSocketEvent Event) {
  if (Event == seDisconnect) {
    // The cast holds because Assign hooks this handler to client wrappers only.
    FServerSocketWrapper->ClientDisconnected(static_cast<TVARNEXServerClientSocketWrapper&>(Socket));
  }
}

void TVARNEXServerClientThread::ErrorEvent(TVARNEXBaseSocketWrapper& Socket, TVARNEXSocketError Source,
                                           std::int32_t Code) {
  if (FServerSocketWrapper->OnClientError) {
    FServerSocketWrapper->OnClientError(static_cast<TVARNEXServerClientSocketWrapper&>(Socket), Source, Code);
  }
}

// ---- Listener --------------------------------------------------------------------------

TVARNEXServerSocketWrapper::TVARNEXServerSocketWrapper() = default;

TVARNEXServerSocketWrapper::~TVARNEXServerSocketWrapper() {
  // Has to happen here: the base destructor closes just the descriptor and would leave the accept
  // and connection threads running.
  if (Socket() >= 0 || FAcceptThread) CloseSocket();
  OnSocketEvent = nullptr;
}

void TVARNEXServerSocketWrapper::Listen(const std::string& Host, const std::string& Address, bool NoDelay,
                                        std::int32_t Port, const std::string& Service) {
  // The socket listens before the accept thread exists; clients that arrive in between wait in the
  // system's queue.
  TVARNEXBaseSocketWrapper::Listen(Host, Address, NoDelay, Port, Service);
  {
    FThreadsLock.BeginWrite();
    FThreads.clear();
    FThreads.reserve(static_cast<std::size_t>(std::max(FMaxNumThreads, 0)));
    FThreadsLock.EndWrite();
  }
  FAcceptThread = std::make_unique<TVARNEXServerAcceptThread>(this);
  try {
    FAcceptThread->Start();
  } catch (...) {
    FAcceptThread.reset();
    // Closes without a disconnect event, as the listener never came into service.
    CloseDescriptor();
    throw;
  }
}

std::int32_t TVARNEXServerSocketWrapper::ActiveThreads() {
  FThreadsLock.BeginRead();
  const auto n = static_cast<std::int32_t>(FThreads.size());
  FThreadsLock.EndRead();
  return n;
}

int TVARNEXServerSocketWrapper::Accept() {
  if (FDisconnecting.load()) return -1;
  const int listener = Socket();
  if (listener < 0) return -1;
  // Blocks until a client arrives or Shutdown ends the wait.
  const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  return fd < 0 ? -1 : fd;
}

void TVARNEXServerSocketWrapper::HandleAccepted(int Socket) {
  std::unique_ptr<TVARNEXServerClientSocketWrapper> wrapper;
  // The hook may supply its own kind of wrapper; without a hook, or when it returns none, the
  // plain one is used.
  if (OnGetSocketWrapper) wrapper = OnGetSocketWrapper(Socket);
  if (!wrapper) wrapper = std::make_unique<TVARNEXServerClientSocketWrapper>(Socket, this);
  if (NoDelaySet()) wrapper->SetNoDelay(true);
  DoSocketEvent(seAccept);

  FThreadsLock.BeginRead();
  // With a maximum of 2 and two threads serving, the third connection is refused. Threads enter
  // the table only further down in this method, so between this test and that step the number can
  // only fall.
  const bool full = static_cast<std::int32_t>(FThreads.size()) >= FMaxNumThreads;
  FThreadsLock.EndRead();
  if (full) {
    // Read before the wrapper is freed, which closes the socket. A refused connection was never
    // counted, and freeing its wrapper fires no disconnect event.
    const std::string address = wrapper->RemoteAddress();
    wrapper.reset();
    if (OnTableFull) OnTableFull(address);
    return;
  }
  // Raised before a thread is found, so every way out from here has to end in ClientDisconnected,
  // which lowers it again.
  AtomicIncrement(FNumConnections);
  if (OnClientConnect) OnClientConnect(*wrapper);
  TVARNEXServerClientThread* thread = GetThread();
  if (!thread) {
    // Without a thread, Assign never hooks the events, so a handler is set here to let the close
    // below lower the count and report the disconnect.
    wrapper->OnSocketEvent = [this](TVARNEXBaseSocketWrapper& s, TVARNEXSocketEvent e) {
      if (e == seDisconnect) ClientDisconnected(static_cast<TVARNEXServerClientSocketWrapper&>(s));
    };
    wrapper->Close();
    return;
  }
  FThreadsLock.BeginWrite();
  // Entered in the table before Assign: a short connection could otherwise finish first, and its
  // ThreadDone would erase nothing and leave a stale entry behind.
  FThreads.push_back(thread);
  FThreadsLock.EndWrite();
  thread->Assign(std::move(wrapper));
}

TVARNEXServerClientThread* TVARNEXServerSocketWrapper::CreateThread() {
  return new TVARNEXServerClientThread(this);
}

TVARNEXServerClientThread* TVARNEXServerSocketWrapper::GetThread() {
  // A cached thread is already started and counted as live, so it skips the steps below.
  if (auto* idle = static_cast<TVARNEXServerClientThread*>(FThreadStack.Pop())) return idle;
  TVARNEXServerClientThread* thread = OnGetThread ? OnGetThread(*this) : nullptr;
  if (!thread) thread = CreateThread();
  {
    std::lock_guard lock(FLiveLock);
    // Counted before the start, since the new thread may reach ThreadGone at once; a failed start
    // takes the count back.
    ++FLiveThreads;
  }
  try {
    thread->Start();
  } catch (...) {
    RecordSwallowedError("TVARNEXServerSocketWrapper: starting a connection thread");
    delete thread;
    ThreadGone();
    return nullptr;
  }
  return thread;
}

bool TVARNEXServerSocketWrapper::ThreadDone(TVARNEXServerClientThread* Thread) {
  FThreadsLock.BeginWrite();
  std::erase(FThreads, Thread);
  // Decided under the table's lock: a listener stopping either still finds the thread in
  // the table or finds it cached.
  const bool keep = FDisconnecting.load() || FThreadStack.Count() < FThreadCacheSize.load();
  // A stopping listener ignores the cache limit and keeps the thread. Otherwise, with a cache size
  // of 5 and five threads idle, the next one to finish is told to end.
  if (keep) FThreadStack.Push(Thread);
  FThreadsLock.EndWrite();
  return keep;
}

void TVARNEXServerSocketWrapper::ThreadGone() {
  std::lock_guard lock(FLiveLock);
  --FLiveThreads;
  // Notified under the lock, so the waiting CloseSocket cannot return, and the listener cannot be
  // destroyed, before this call is done.
  FLiveChanged.notify_all();
}

void TVARNEXServerSocketWrapper::ClientDisconnected(TVARNEXServerClientSocketWrapper& Wrapper) {
  // Lowered first, so a disconnect handler that reads the number no longer finds this connection
  // in it.
  AtomicDecrement(FNumConnections);
  if (OnClientDisconnect) OnClientDisconnect(Wrapper);
}

void TVARNEXServerSocketWrapper::CloseSocket() {
  // Set before anything else: Accept then refuses new work, and ThreadDone keeps each finishing
  // thread, so the pointers copied below stay valid.
  FDisconnecting.store(true);
  if (FAcceptThread) {
    FAcceptThread->Terminate();
    Shutdown();  // releases the blocked accept
    // Once the accept thread has ended, no new connection thread can enter the table.
    FAcceptThread->WaitFor();
    FAcceptThread.reset();
  }
  TVARNEXBaseSocketWrapper::CloseSocket();
  FThreadsLock.BeginRead();
  // Copied because the threads take the write lock to erase themselves, which they could not do if
  // it were held across the Terminate calls.
  const std::vector<TVARNEXServerClientThread*> active = FThreads;
  FThreadsLock.EndRead();
  for (TVARNEXServerClientThread* thread : active) thread->Terminate();
  // Each ends its connection and moves to the cache (the listener is shutting down).
  for (;;) {
    FThreadsLock.BeginRead();
    const bool empty = FThreads.empty();
    FThreadsLock.EndRead();
    if (empty) break;
    struct timespec pause{0, 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  // Cleared only after the table is empty, because finishing threads are still pushed onto the
  // stack until then.
  FThreadStack.Clear();
  {
    std::unique_lock lock(FLiveLock);
    // An empty table is not enough: a thread leaves it before its last use of the listener, and
    // only ThreadGone marks that point.
    FLiveChanged.wait(lock, [&] { return FLiveThreads == 0; });
  }
  // Reset last, so the same listener can be opened again.
  FDisconnecting.store(false);
}

// ---- Components ------------------------------------------------------------------------

TVARNEXTCPClientSocket::TVARNEXTCPClientSocket() = default;
TVARNEXTCPClientSocket::~TVARNEXTCPClientSocket() = default;

void TVARNEXTCPClientSocket::Open(bool NoDelay) {
  FSocketWrapper.Open(Host(), Address(), NoDelay, FConnectTimeout, Port(), Service());
}

void TVARNEXTCPClientSocket::Close() { FSocketWrapper.Close(); }

void TVARNEXTCPClientSocket::SetConnectTimeout(std::uint32_t Value) {
  // Setting the value it already has is accepted on an open socket; only a change is refused.
  if (Value != FConnectTimeout && Opened()) throw EVARNEXSocketException(SocketOpenMessage);
  FConnectTimeout = Value;
}

std::unique_ptr<TVARNEXClientSocket> NewClientSocket() { return std::make_unique<TVARNEXTCPClientSocket>(); }

TVARNEXServerSocket::TVARNEXServerSocket() { FSocketWrapper.SetThreadCacheSize(DefaultServerThreadCache); }

TVARNEXServerSocket::~TVARNEXServerSocket() { Close(); }

void TVARNEXServerSocket::Open(bool NoDelay) { FSocketWrapper.Listen(FHost, FAddress, NoDelay, FPort, FService); }

void TVARNEXServerSocket::Close() { FSocketWrapper.Close(); }

void TVARNEXServerSocket::CheckClosed(bool Changed) const {
  // Shared by the setters, which call it before they assign, so a refused change leaves the old
  // value in place.
  if (Changed && Opened()) throw EVARNEXSocketException(SocketOpenMessage);
}

void TVARNEXServerSocket::SetText(std::string& Field, const std::string& Value) {
  CheckClosed(!SameTextValues(Field, Value));
  Field = Value;
}

void TVARNEXServerSocket::SetPort(std::int32_t Value) {
  CheckClosed(Value != FPort);
  FPort = Value;
}
void TVARNEXServerSocket::SetAddress(const std::string& Value) { SetText(FAddress, Value); }
void TVARNEXServerSocket::SetHost(const std::string& Value) { SetText(FHost, Value); }
void TVARNEXServerSocket::SetService(const std::string& Value) { SetText(FService, Value); }

void TVARNEXServerSocket::SetMaxNumThreads(std::int32_t Value) {
  // Refused on any open listener, even for the same number, because Listen sizes the table by it
  // and the accept thread reads it for each connection.
  CheckClosed(true);
  FSocketWrapper.SetMaxNumThreads(Value);
}

}  // namespace varnex
