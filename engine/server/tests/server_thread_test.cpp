// The server's connection thread against a raw client on loopback: invalid requests, hostile
// frames and items, and server callbacks with their answers and refusing defaults.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/server/tests/raw_client.h"
#include "engine/server/tests/scripted_server.h"

namespace varnex {
namespace {

using namespace std::chrono_literals;
using testing::TScriptedServer;
using testing::TScriptedServerThread;
using testing::RawClient;

// Runs the server's connection thread against single frames sent by a RawClient on a loopback
// port. A test sets server->Script, which runs on the server's side and reports back through reply
// frames or through atomics it captured. SetUp starts a server with a 300 s time-out; tests that
// need the time-out to expire drop it and call Start(1). Messages are limited to 1 MiB. engine is
// declared before server, so it is destroyed after the server that uses it.
class ServerThreadTest : public ::testing::Test {
 protected:
  TVARNEXEngineManager engine;
  std::unique_ptr<TScriptedServer> server;
  void Start(std::uint32_t timeoutSeconds = 300) {
    TVARNEXServerThreadSettings settings;
    settings.Engine = &engine;
    settings.TimeoutSeconds = timeoutSeconds;
    settings.MaxMessageSize = 1 << 20;
    server = std::make_unique<TScriptedServer>(settings);
  }
  void SetUp() override { Start(); }
};

TEST_F(ServerThreadTest, BaseThreadRefusesUnknownCodesAndAnswersNoPing) {
  RawClient client(engine, server->Port());
  client.Send(140);
  EXPECT_EQ(client.Receive(), VARNEX_REMOTEINVREQUEST);
  TVARNEXErrorDetails details;
  UnpackException(client.Reply(), 0, details);
  client.Send(REQUEST_PING);
  // -1 means that no reply came within 300 ms. That alone does not show that the connection is
  // still open; the answer to 141 does.
  EXPECT_EQ(client.Receive(300), -1);
  client.Send(141);
  EXPECT_EQ(client.Receive(), VARNEX_REMOTEINVREQUEST);
  EXPECT_EQ(server->Pings.load(), 1);
}

TEST_F(ServerThreadTest, ItemErrorsAreRepliedAndTheConnectionStaysUsable) {
  server->Script = [](TScriptedServerThread& t, std::uint16_t, bool, std::uint16_t) {
    const auto value = t.UnpackValue<std::int32_t>();
    t.BeginPack();
    t.PackValue(value);
    t.EndPack();
  };
  RawClient client(engine, server->Port());
  struct Case {
    const char* name;
    std::vector<std::uint8_t> body;
  };
  // An item is a 4-byte length followed by its bytes. item(8, 8) is consistent in itself but too
  // long for the int32 the script reads; item(100, 4) claims 96 bytes more than follow.
  auto item = [](std::int32_t length, std::size_t bytes) {
    std::vector<std::uint8_t> b(4 + bytes, 1);
    std::memcpy(b.data(), &length, 4);
    return b;
  };
  const Case cases[] = {{"negative length", item(-1, 4)}, {"longer than its field", item(8, 8)},
                        {"past the message", item(100, 4)}};
  for (const Case& c : cases) {
    client.Send(500, [&](TVARNEXMessageWriter& w) {
      // Raw body: the writer packs an item, so overwrite it with the case's bytes.
      w.Pack(c.body.data() + 4, static_cast<std::uint32_t>(c.body.size() - 4));
      std::int32_t length;
      std::memcpy(&length, c.body.data(), 4);
      // The body starts at offset 27, right after the header, so these four bytes are the length
      // the writer put before the item. Only the item's own length is wrong then, not the sizes in
      // the header.
      std::memcpy(const_cast<std::uint8_t*>(w.Data()) + 27, &length, 4);
    });
    EXPECT_EQ(client.Receive(), VARNEX_UNCOMPRESS) << c.name;
  }
  client.Send(500, [](TVARNEXMessageWriter& w) { w.PackValue(std::int32_t{77}); });
  ASSERT_EQ(client.Receive(), 0);
  EXPECT_EQ(client.Reply().UnpackValue<std::int32_t>(), 77);
}

TEST_F(ServerThreadTest, HostileFramesCloseTheConnectionWithoutAReply) {
  // The old server goes first: the assignment in Start alone would build the new one while the old
  // one still exists.
  server.reset();
  Start(1);
  TVARNEXMessageWriter w(engine);
  w.BeginPack(140);
  w.EndPack({});
  std::vector<std::uint8_t> good(w.Data(), w.Data() + 32);
  auto withTotal = [&](std::int32_t total) {
    auto m = good;
    std::memcpy(m.data() + 16, &total, 4);
    return m;
  };
  // 4 MiB of zeros shrink to a small body, so the frame itself is under the 1 MiB limit and only
  // the unpacked data passes it.
  TVARNEXByteBuffer bomb;
  engine.Compress(std::vector<std::uint8_t>(4 << 20, 0).data(), 4 << 20, bomb, 9);
  // Header and body, rounded up to a multiple of 8: a body of 10 bytes gives (27 + 10 + 7) / 8 * 8
  // = 40.
  std::vector<std::uint8_t> zip((27 + bomb.size() + 7) / 8 * 8, 0);
  std::memcpy(zip.data(), good.data(), 27);
  std::memcpy(zip.data() + 27, bomb.data(), bomb.size());
  const std::int32_t zipTotal = static_cast<std::int32_t>(zip.size()), zipBody = static_cast<std::int32_t>(bomb.size());
  std::memcpy(zip.data() + 16, &zipTotal, 4);
  zip[20] = 9;
  std::memcpy(zip.data() + 23, &zipBody, 4);
  auto foreign = good;
  foreign[0] ^= 0xFF;
  auto pastTotal = good;
  const std::int32_t body = 64;
  std::memcpy(pastTotal.data() + 23, &body, 4);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  // The totals break one rule each: 24 is a multiple of 8 but shorter than the header, 36 is long
  // enough but no multiple of 8, and 2^31-8 is far over the message limit. 64 is a valid total, so
  // that case ends only by the time-out.
  const Case cases[] = {
      {"foreign signature", foreign},       {"total below 27", withTotal(24)},
      {"total not a multiple of 8", withTotal(36)}, {"total 2^31-8", withTotal(0x7FFFFFF8)},
      {"body past the total", pastTotal},  {"zip bomb", zip},
      {"header only, rest never comes", withTotal(64)},
  };
  for (const Case& c : cases) {
    RawClient client(engine, server->Port());
    client.SendRaw(c.bytes.data(), c.bytes.size());
    EXPECT_TRUE(client.ClosedSilently(3000)) << c.name;
  }
  {
    // One byte every 300 ms: the message does not complete within the 1 s deadline.
    RawClient client(engine, server->Port());
    const auto start = std::chrono::steady_clock::now();
    // WaitForData(0) does not wait and turns true once the server has closed its end, which stops
    // the sending. All 32 bytes would take 32 * 300 ms = 9.6 s, so a deadline that each byte
    // restarted would fail the 3 s check.
    for (std::size_t i = 0; i < good.size() && !client.Socket().Wrapper().WaitForData(0); ++i) {
      client.SendRaw(&good[i], 1);
      std::this_thread::sleep_for(300ms);
    }
    EXPECT_TRUE(client.ClosedSilently(3000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  }
  EXPECT_EQ(server->Requests.load(), 0);
}

TEST_F(ServerThreadTest, CallbacksWaitForTheirAnswerAndServeRequestsMeanwhile) {
  // Written on the server's side and read here, hence atomic. -1 stands for an inner request that
  // never ran.
  std::atomic<int> innerInCallback{-1}, innerType{-1};
  server->Script = [&](TScriptedServerThread& t, std::uint16_t code, bool inCallback, std::uint16_t type) {
    if (code == 501) {
      innerInCallback = inCallback;
      innerType = type;
      t.BeginPack();
      t.PackString("inner");
      t.EndPack();
      return;
    }
    t.CallbackProgress(10);
    t.CallbackSteppedProgress("step", 20);
    t.CallbackLog("line");
    const bool password = t.CallbackPassword();
    bool abort = false;
    t.CallbackAbortProgress(30, abort);
    bool cont = false, stop = false;
    t.CallbackDataLost(2, "context", cont, stop);
    bool procAbort = false;
    t.CallbackProcedureProgress("status", 40, procAbort);
    t.BeginPack();
    for (bool b : {password, abort, cont, stop, procAbort}) t.PackValue<std::uint8_t>(b);
    t.EndPack();
  };
  RawClient client(engine, server->Port());
  client.Send(500);
  auto expectCallback = [&](std::uint16_t type) {
    ASSERT_EQ(client.Receive(), VARNEX_REMOTECALLBACK);
    EXPECT_EQ(client.Reply().UnpackValue<std::uint16_t>(), type);
  };
  // Types 2, 4 and 5 come one after the other without an answer.
  expectCallback(ctProgress);
  EXPECT_EQ(client.Reply().UnpackValue<std::uint16_t>(), 10);
  expectCallback(ctSteppedProgress);
  EXPECT_EQ(client.Reply().UnpackString(), "step");
  expectCallback(ctLog);
  EXPECT_EQ(client.Reply().UnpackString(), "line");
  expectCallback(ctPassword);
  // Nothing more comes until the answer; a request meanwhile is served in the callback.
  EXPECT_EQ(client.Receive(300), -1);
  client.Send(501);
  ASSERT_EQ(client.Receive(), 0);
  EXPECT_EQ(client.Reply().UnpackString(), "inner");
  EXPECT_EQ(innerInCallback.load(), 1);
  EXPECT_EQ(innerType.load(), ctPassword);
  client.Answer({1});
  expectCallback(ctAbortProgress);
  EXPECT_EQ(client.Reply().UnpackValue<std::uint16_t>(), 30);
  client.Answer({0});
  expectCallback(ctDataLost);
  EXPECT_EQ(client.Reply().UnpackValue<std::uint8_t>(), 2);
  EXPECT_EQ(client.Reply().UnpackString(), "context");
  client.Answer({1, 1});
  expectCallback(ctProcedureProgress);
  EXPECT_EQ(client.Reply().UnpackString(), "status");
  client.Answer({1});
  ASSERT_EQ(client.Receive(), 0);
  std::vector<int> results;
  for (int i = 0; i < 5; ++i) results.push_back(client.Reply().UnpackValue<std::uint8_t>());
  EXPECT_EQ(results, (std::vector<int>{1, 0, 1, 1, 1}));
}

TEST_F(ServerThreadTest, UnansweredCallbacksGetTheRefusingDefaults) {
  server.reset();
  Start(1);
  std::atomic<int> done{0};
  std::atomic<bool> password{true}, abort{false}, cont{true}, procAbort{false};
  // The values start as the opposite of a refusal, so the checks prove that the callbacks wrote
  // their results. done is raised last: once the test sees it, the other atomics are set and
  // EndPack has returned, even with the client gone.
  server->Script = [&](TScriptedServerThread& t, std::uint16_t, bool, std::uint16_t) {
    password = t.CallbackPassword();
    bool a = false, c = true, s = false, p = false;
    t.CallbackAbortProgress(1, a);
    t.CallbackDataLost(1, "x", c, s);
    t.CallbackProcedureProgress("x", 1, p);
    abort = a;
    cont = c;
    procAbort = p;
    t.BeginPack();
    t.EndPack();
    ++done;
  };
  for (bool closeClient : {false, true}) {
    SCOPED_TRACE(closeClient ? "client closed" : "time-out");
    // The first round leaves the refused values behind; without this reset the second would pass
    // on them.
    done = 0;
    password = true;
    abort = procAbort = false;
    cont = true;
    RawClient client(engine, server->Port());
    client.Send(500);
    // Waiting for the password callback makes sure that the script is already inside it when the
    // socket is closed.
    ASSERT_EQ(client.Receive(), VARNEX_REMOTECALLBACK);
    if (closeClient) client.Socket().Close();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (done.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(done.load(), 1);
    EXPECT_FALSE(password.load());
    EXPECT_TRUE(abort.load());
    EXPECT_FALSE(cont.load());
    EXPECT_TRUE(procAbort.load());
  }
}

}  // namespace
}  // namespace varnex
