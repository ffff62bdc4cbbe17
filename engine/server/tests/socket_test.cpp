// The socket layer on loopback: connect errors and time-out, the thread cache, stopping and
// restarting a listener, a full active table, setters while open, and message transfer
// against peers that trickle, stop or close mid-message.
#include "engine/server/varnexsv_socket.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "engine/server/varnexsv_frame.h"

namespace varnex {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Polls until the condition holds or 5 s pass.
template <typename F>
bool Eventually(F condition) {
  // The limit is fixed once on the steady clock, so a change of the system time can neither
  // shorten nor stretch the wait.
  const auto deadline = Clock::now() + 5s;
  // The condition is tested before the clock, so it runs at least once and one that already holds
  // returns without sleeping. Callers pass conditions over counters that other threads change.
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A connection thread that serves until the peer closes.
class DrainThread : public TVARNEXServerClientThread {
 public:
  using TVARNEXServerClientThread::TVARNEXServerClientThread;

 protected:
  // The loop ends after 10 s of silence or when ReceiveBuffer returns 0, which is how a closed
  // peer shows itself. Returning ends service for this connection, not necessarily the thread: the
  // cache test sees ten threads kept afterwards.
  void ClientExecute() override {
    char buffer[256];
    while (ClientSocketWrapper()->WaitForData(10000) && ClientSocketWrapper()->ReceiveBuffer(buffer, sizeof buffer) > 0) {
      // The reply is one byte however many came in, up to 256. Ping sends one byte and waits for
      // its answer before going on, so there the counts match.
      ClientSocketWrapper()->SendBuffer(buffer, 1);
    }
  }
};

class ListenerTest : public ::testing::Test {
 protected:
  TVARNEXServerSocket server;
  // Atomic because the hooks raise them on connection threads while the test thread reads them.
  std::atomic<int> starts{0}, ends{0};

  // The hooks are in place before Open, so the very first connection already gets a DrainThread
  // and is counted. No port is set here; tests ask Port() for the one in use.
  void SetUp() override {
    server.SetAddress("127.0.0.1");
    auto& w = server.SocketWrapper();
    w.OnGetThread = [](TVARNEXServerSocketWrapper& l) { return new DrainThread(&l); };
    w.OnThreadStart = [this](TVARNEXServerClientThread&) { ++starts; };
    w.OnThreadEnd = [this](TVARNEXServerClientThread&) { ++ends; };
    server.Open();
  }
  std::int32_t Port() { return server.SocketWrapper().LocalPort(); }

  // A returned client is connected as far as TCP goes, but that does not show that the server has
  // given it a thread. Tests that depend on this call Ping next.
  std::unique_ptr<TVARNEXTCPClientSocket> Connect() {
    auto client = std::make_unique<TVARNEXTCPClientSocket>();
    client->SetAddress("127.0.0.1");
    client->SetPort(Port());
    client->Open(true);
    return client;
  }
  // A round trip proves a thread serves the connection.
  static void Ping(TVARNEXTCPClientSocket& client) {
    // A failed ASSERT leaves this helper and not the calling test, which carries on with the
    // failure recorded. Waiting up to 5 s before the receive keeps a silent server from blocking
    // the test.
    char c = 'x';
    ASSERT_EQ(client.Wrapper().SendBuffer(&c, 1), 1);
    ASSERT_TRUE(client.Wrapper().WaitForData(5000));
    ASSERT_EQ(client.Wrapper().ReceiveBuffer(&c, 1), 1);
  }
};

TEST_F(ListenerTest, CacheKeepsTenIdleThreadsAndReusesThem) {
  std::vector<std::unique_ptr<TVARNEXTCPClientSocket>> clients;
  // Eleven is one more than the cache keeps. The earlier clients stay open while the next one
  // connects, so no thread falls idle and eleven separate ones must start.
  for (int i = 0; i < 11; ++i) {
    clients.push_back(Connect());
    Ping(*clients.back());
  }
  auto& w = server.SocketWrapper();
  EXPECT_EQ(w.ActiveThreads(), 11);
  EXPECT_EQ(w.ActiveConnections(), 11);
  clients.clear();
  // Closing the clients ends the eleven ClientExecute loops. Ten threads stay idle and the
  // eleventh ends, hence ends == 1; both values are polled since the threads get there in their
  // own time.
  ASSERT_TRUE(Eventually([&] { return w.ActiveThreads() == 0 && ends.load() == 1; }));
  EXPECT_EQ(w.IdleThreads(), 10);
  EXPECT_EQ(w.ActiveConnections(), 0);
  EXPECT_EQ(starts.load(), 11);

  // The new connection takes one of the ten idle threads, which leaves 9 and keeps the count of
  // starts at 11.
  auto twelfth = Connect();
  Ping(*twelfth);
  EXPECT_EQ(starts.load(), 11);  // no new thread
  EXPECT_EQ(w.IdleThreads(), 9);
}

TEST_F(ListenerTest, StoppingClosesOpenConnectionsAndJoinsQuickly) {
  std::vector<std::unique_ptr<TVARNEXTCPClientSocket>> clients;
  for (int i = 0; i < 5; ++i) {
    clients.push_back(Connect());
    Ping(*clients.back());
  }
  // The serving threads sit in WaitForData for up to 10 s, so finishing within 2 s shows that
  // Close wakes them instead of waiting that period out.
  const auto start = Clock::now();
  server.Close();
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_FALSE(server.Opened());
  EXPECT_EQ(server.SocketWrapper().ActiveThreads(), 0);
  EXPECT_EQ(server.SocketWrapper().IdleThreads(), 0);
  EXPECT_EQ(server.SocketWrapper().ActiveConnections(), 0);
  EXPECT_EQ(ends.load(), 5);
  for (auto& c : clients) {
    char b;
    // For a closed connection WaitForData reports true and the receive then gives 0 bytes, so the
    // pair tells a close from mere silence.
    ASSERT_TRUE(c->Wrapper().WaitForData(2000));
    EXPECT_EQ(c->Wrapper().ReceiveBuffer(&b, 1), 0);
  }
}

TEST_F(ListenerTest, AThreadTerminatedBeforeServingStillLeavesTheTable) {
  // The new connection's thread starts only once the listener is stopping, so it is
  // terminated with its connection assigned and never serves it.
  server.Close();
  server.SocketWrapper().OnThreadStart = [&](TVARNEXServerClientThread& thread) {
    ++starts;
    // This limit is shorter than the 10 s allowed for Close below, so the hook itself cannot be
    // what uses up that time.
    const auto deadline = Clock::now() + 5s;
    while (!thread.Terminated() && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  };
  server.Open();
  auto client = Connect();
  // Once the count is 1 the thread is inside the hook, which holds it there until it is
  // terminated. Closing earlier could stop the listener before it had a thread at all.
  ASSERT_TRUE(Eventually([&] { return starts.load() == 1; }));
  // Close runs on a second thread so that this one can time it.
  auto closed = std::async(std::launch::async, [&] {
    server.Close();
  });
  if (closed.wait_for(10s) != std::future_status::ready) {
    std::fprintf(stderr, "the listener still waits for a thread that never served\n");
    // Leaving the test normally would not help: the destructor of a future from std::async waits
    // for its task, so a stuck Close would hang the whole run. _Exit runs no destructors.
    std::_Exit(1);
  }
  EXPECT_EQ(server.SocketWrapper().ActiveThreads(), 0);
  EXPECT_EQ(ends.load(), 1);
  char b;
  ASSERT_TRUE(client->Wrapper().WaitForData(2000));
  EXPECT_EQ(client->Wrapper().ReceiveBuffer(&b, 1), 0);
}

TEST_F(ListenerTest, ListenerRestartsOnItsPortAtOnce) {
  const std::int32_t port = Port();
  server.Close();
  // The first Open took whatever port it was given. Setting that number explicitly makes both
  // later opens ask for the same port, which is what the test is about.
  server.SetPort(port);
  server.Open();
  {
    auto client = Connect();
    Ping(*client);
  }
  server.Close();  // the server closed first: its side is in TIME_WAIT
  server.Open();
  EXPECT_EQ(Port(), port);
  auto client = Connect();
  Ping(*client);
}

TEST_F(ListenerTest, AFullActiveTableClosesTheNewConnectionAtOnce) {
  // The table size can be set only while the listener is closed; SettersWhileOpenRefuseChanges
  // shows that even an unchanged value is refused on an open one.
  server.Close();
  server.SetMaxNumThreads(1);
  std::atomic<int> refused{0};
  server.SocketWrapper().OnTableFull = [&](const std::string& address) {
    EXPECT_EQ(address, "127.0.0.1");
    ++refused;
  };
  server.Open();
  auto first = Connect();
  // The ping makes sure the first client holds the single place before the second one arrives.
  Ping(*first);
  // This connect succeeds even though the server will refuse it, because the kernel completes the
  // handshake before the server sees the connection. The refusal shows up on the first read.
  auto second = Connect();
  char b = 'x';
  // If the server closes with this byte still unread, TCP may answer with a reset instead of an
  // orderly end. That is why the read below accepts either 0 bytes or error 10054.
  second->Wrapper().SendBuffer(&b, 1);
  ASSERT_TRUE(second->Wrapper().WaitForData(5000));
  try {
    EXPECT_EQ(second->Wrapper().ReceiveBuffer(&b, 1), 0);
  } catch (const EVARNEXSocketException& e) {
    EXPECT_EQ(e.ErrorCode, 10054);  // reset rather than closed: refused all the same
  }
  EXPECT_TRUE(Eventually([&] { return refused.load() == 1; }));
  EXPECT_EQ(server.SocketWrapper().ActiveConnections(), 1);
  Ping(*first);
}

TEST_F(ListenerTest, SettersWhileOpenRefuseChanges) {
  // The raises field applies to the open listener. The second pass runs the same setters on a
  // closed one and expects none of them to throw.
  struct Case {
    const char* name;
    std::function<void()> set;
    bool raises;
  };
  const std::int32_t port = Port();
  server.Close();
  server.SetPort(port);
  server.Open();
  // Port, address and service accept a value equal to the present one while open, but the thread
  // table refuses any call, even with its own current size.
  const Case cases[] = {
      {"same port", [&] { server.SetPort(port); }, false},
      {"other port", [&] { server.SetPort(port + 1); }, true},
      {"same address in other case", [&] { server.SetAddress("127.0.0.1"); }, false},
      {"other address", [&] { server.SetAddress("127.0.0.2"); }, true},
      {"host", [&] { server.SetHost("localhost"); }, true},
      {"same empty service", [&] { server.SetService(""); }, false},
      {"service", [&] { server.SetService("ftp"); }, true},
      {"unchanged thread table", [&] { server.SetMaxNumThreads(server.MaxNumThreads()); }, true},
  };
  for (const Case& c : cases) {
    if (c.raises) {
      try {
        c.set();
        ADD_FAILURE() << c.name;
      } catch (const EVARNEXSocketException& e) {
        EXPECT_STREQ(e.what(), "Cannot perform this operation when the socket is open") << c.name;
      }
    } else {
      EXPECT_NO_THROW(c.set()) << c.name;
    }
  }
  server.Close();
  for (const Case& c : cases) EXPECT_NO_THROW(c.set()) << c.name << " (closed)";

  auto client = std::make_unique<TVARNEXTCPClientSocket>();
  client->SetAddress("127.0.0.1");
  client->SetPort(port);
  // The closed pass really applied its changes, among them another port, host localhost and
  // service ftp. These calls undo them so that the server listens where the client will connect.
  server.SetPort(port);
  server.SetHost("");
  server.SetService("");
  server.SetAddress("127.0.0.1");
  server.Open();
  client->Open(false);
  // The client's time-out follows the same rule as the port: repeating the value in force is
  // accepted while open, a different one is not.
  EXPECT_NO_THROW(client->SetConnectTimeout(DefaultConnectTimeout));
  EXPECT_THROW(client->SetConnectTimeout(1000), EVARNEXSocketException);
  client->SetPort(port + 1);  // a target change closes the connection first
  EXPECT_FALSE(client->Opened());
  EXPECT_NO_THROW(client->SetConnectTimeout(1000));
}

// A free loopback port, closed again.
std::int32_t UnusedPort() {
  // Port 0 lets the system pick a free port, which LocalPort then reports. Once the probe is
  // closed nothing listens there, so a connect is refused at once instead of timing out.
  TVARNEXBaseSocketWrapper probe;
  probe.Listen("", "127.0.0.1", false, 0, "");
  const std::int32_t port = probe.LocalPort();
  probe.Close();
  return port;
}

TEST(SocketTest, ConnectErrorsCarryTheWinsockNumber) {
  TVARNEXTCPClientSocket client;
  client.SetAddress("127.0.0.1");
  client.SetPort(UnusedPort());
  try {
    client.Open(false);
    FAIL() << "connected";
  } catch (const EVARNEXSocketException& e) {
    EXPECT_EQ(e.ErrorCode, 10061);
    EXPECT_STREQ(e.what(), "Socket error: Connection refused (10061), on API 'connect'");
  }
  EXPECT_FALSE(client.Opened());
  EXPECT_EQ(EngineManager()->LastError().SocketErrorNumber, 0u);  // not an engine error yet

  TVARNEXTCPClientSocket noTarget;
  try {
    noTarget.Open(false);
    FAIL();
  } catch (const EVARNEXSocketException& e) {
    EXPECT_STREQ(e.what(), "No socket address specified");
  }
}

TEST(SocketTest, ConnectToAFullBacklogTimesOutWith10060) {
  // A listener nobody accepts on, its queue filled until new connects hang.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address leaves the port at 0, so bind picks one; getsockname below writes the real
  // number back into the same structure.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t length = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  std::vector<std::unique_ptr<TVARNEXTCPClientSocket>> fillers;
  bool hung = false;
  // The number of connects that fit is left to the kernel, so the loop goes on until one times
  // out. The 64 is merely a stop in case none does.
  for (int i = 0; i < 64 && !hung; ++i) {
    auto c = std::make_unique<TVARNEXTCPClientSocket>();
    c->SetAddress("127.0.0.1");
    c->SetPort(ntohs(addr.sin_port));
    c->SetConnectTimeout(200);
    try {
      c->Open(false);
      fillers.push_back(std::move(c));
    } catch (const EVARNEXSocketException& e) {
      ASSERT_EQ(e.ErrorCode, 10060);
      hung = true;
    }
  }
  ASSERT_TRUE(hung);
  TVARNEXTCPClientSocket client;
  client.SetAddress("127.0.0.1");
  client.SetPort(ntohs(addr.sin_port));
  // A value other than the fillers' 200 ms shows that the client's own setting is obeyed. The
  // check below allows 50 ms of slack, 650 instead of 700.
  client.SetConnectTimeout(700);
  const auto start = Clock::now();
  try {
    client.Open(false);
    ADD_FAILURE() << "connected";
  } catch (const EVARNEXSocketException& e) {
    EXPECT_EQ(e.ErrorCode, 10060);
    EXPECT_NE(std::string(e.what()).find("(10060), on API 'connect'"), std::string::npos);
  }
  EXPECT_GE(Clock::now() - start, 650ms);
  ::close(fd);
}

TEST(SocketTest, UnconnectedWrapperAndLookups) {
  TVARNEXBaseSocketWrapper w;
  char b[4];
  // Transfers on a wrapper without a connection report 0 bytes and do not throw. The port queries
  // differ from each other: -1 for the local one, 0 for the remote one.
  EXPECT_EQ(w.ReceiveBuffer(b, 4), 0);
  EXPECT_EQ(w.SendBuffer(b, 4), 0);
  EXPECT_FALSE(w.WaitForData(0));
  EXPECT_EQ(w.LocalPort(), -1);
  EXPECT_EQ(w.RemotePort(), 0);
  EXPECT_EQ(w.RemoteAddress(), "");

  EXPECT_EQ(LookupName("localhost"), "127.0.0.1");
  EXPECT_EQ(LookupName("no-such-host.invalid"), "0.0.0.0");
  EXPECT_EQ(LookupService("no-such-service"), 0);
  if (access("/etc/services", R_OK) == 0) {
    EXPECT_EQ(LookupService("ftp"), 21);
  }

  const std::pair<int, std::int32_t> codes[] = {{ETIMEDOUT, 10060}, {ECONNREFUSED, 10061},
                                               {ECONNRESET, 10054}, {EHOSTUNREACH, 10065},
                                               {ENETUNREACH, 10051}, {EADDRINUSE, 10048}};
  for (auto [err, code] : codes) EXPECT_EQ(WinsockErrorCode(err), code) << err;
  try {
    RaiseSocketError(EADDRINUSE, "bind");
  } catch (const EVARNEXSocketException& e) {
    EXPECT_STREQ(e.what(), "Socket error: Address already in use (10048), on API 'bind'");
  }
}

// ---- Message transfer against misbehaving peers -----------------------------------------

class TransferTest : public ::testing::Test {
 protected:
  // Members are built in the order of declaration and the reader takes the engine, so the engine
  // has to stay first.
  TVARNEXEngineManager engine;
  TVARNEXMessageReader reader{engine, 1 << 20};
  TVARNEXBaseSocketWrapper listener;
  TVARNEXTCPClientSocket client;
  std::unique_ptr<TVARNEXBaseSocketWrapper> served;

  // One thread can do both ends in turn because the kernel completes the connect before accept4 is
  // called. The deadline test calls this again for every case, after closing the sockets of the
  // one before.
  void SetUp() override {
    listener.Listen("", "127.0.0.1", false, 0, "");
    client.SetAddress("127.0.0.1");
    client.SetPort(listener.LocalPort());
    client.Open(true);
    served = std::make_unique<TVARNEXBaseSocketWrapper>(::accept4(listener.Socket(), nullptr, nullptr, SOCK_CLOEXEC));
  }
  std::vector<std::uint8_t> Message() {
    TVARNEXMessageWriter writer(engine);
    writer.BeginPack(140);
    writer.PackString(std::string(100, 'm'));
    writer.EndPack({});
    // The bytes are copied out because the writer, whose buffer Data points into, ends with this
    // function.
    return {writer.Data(), writer.Data() + writer.TotalSize()};
  }
};

TEST_F(TransferTest, WholeMessagesArriveAndSilenceIsATimeout) {
  auto m = Message();
  // With no byte received the result is rrTimeout and the connection stays usable, as the message
  // that follows shows. Silence after part of a message is rrBroken instead.
  EXPECT_EQ(ReceiveMessage(*served, reader, 50), rrTimeout);
  ASSERT_TRUE(SendMessage(client.Wrapper(), m.data(), static_cast<std::int32_t>(m.size())));
  ASSERT_EQ(ReceiveMessage(*served, reader, 2000), rrComplete);
  ASSERT_TRUE(reader.Decode(nullptr));
  EXPECT_EQ(reader.UnpackString(), std::string(100, 'm'));
}

TEST_F(TransferTest, MessagesSentTogetherAreReadOneByOne) {
  auto m = Message();
  std::vector<std::uint8_t> three;
  for (int i = 0; i < 3; ++i) three.insert(three.end(), m.begin(), m.end());
  three.insert(three.end(), m.begin(), m.begin() + 10);  // and the start of a fourth
  ASSERT_TRUE(SendMessage(client.Wrapper(), three.data(), static_cast<std::int32_t>(three.size())));
  // One read may bring in bytes of several messages. The reader keeps the surplus for the next
  // call, so after three messages the 10 bytes of the fourth remain.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(ReceiveMessage(*served, reader, 2000), rrComplete) << i;
    ASSERT_TRUE(reader.Decode(nullptr));
    EXPECT_EQ(reader.UnpackString(), std::string(100, 'm'));
  }
  EXPECT_EQ(reader.KeptBytes(), 10u);
  // The fourth completes when its rest comes; a peer that stops in it breaks by the deadline.
  ASSERT_TRUE(SendMessage(client.Wrapper(), m.data() + 10, static_cast<std::int32_t>(m.size() - 10)));
  ASSERT_EQ(ReceiveMessage(*served, reader, 2000), rrComplete);
  EXPECT_EQ(reader.KeptBytes(), 0u);
  ASSERT_TRUE(SendMessage(client.Wrapper(), m.data(), 30));
  EXPECT_EQ(ReceiveMessage(*served, reader, 300), rrBroken);
}

TEST_F(TransferTest, TricklingStoppingOrClosingPeersBreakByTheDeadline) {
  struct Case {
    const char* name;
    std::size_t sendBytes;
    std::chrono::milliseconds gap;  // between single bytes; 0: all at once
    bool closeAfter;
  };
  // At 40 ms a byte, 80 bytes take about 3.2 s against a deadline of 600 ms. A wait that began
  // afresh with every byte would run past the 1.5 s limit below.
  const Case cases[] = {
      {"one byte at a time, slower than the deadline", 80, 40ms, false},
      {"stops in the middle", 60, 0ms, false},
      {"closes in the middle", 60, 0ms, true},
      {"closes inside the signature", 10, 0ms, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client.Close();
    served.reset();
    listener.Close();
    SetUp();
    auto m = Message();
    std::thread peer([&] {
      if (c.gap.count() == 0) {
        client.Wrapper().SendBuffer(m.data(), static_cast<std::int32_t>(c.sendBytes));
      } else {
        for (std::size_t i = 0; i < c.sendBytes && client.Opened(); ++i) {
          try {
            client.Wrapper().SendBuffer(m.data() + i, 1);
          } catch (const EVARNEXSocketException&) {
            // Once the served side is closed a send can raise. An exception that left the thread
            // function would end the whole test program, so it just stops the trickle.
            break;
          }
          std::this_thread::sleep_for(c.gap);
        }
      }
      if (c.closeAfter) client.Close();
    });
    const auto start = Clock::now();
    EXPECT_EQ(ReceiveMessage(*served, reader, 600), rrBroken);
    EXPECT_LT(Clock::now() - start, 1500ms);
    // Closing before the join cuts a trickling peer short; otherwise the join would wait until all
    // 80 bytes were sent. The join in turn has to come before the next case touches the client
    // again.
    served->Close();
    peer.join();
  }
}

}  // namespace
}  // namespace varnex
