// The engine's wire: encode plus decode of 64 KiB bodies (plain, zlib 1 and 6, encrypted),
// the Blowfish-CBC pass alone (next to `openssl speed -provider legacy -provider default
// -evp bf-cbc`), and loopback round trips through the server's connection thread with an
// echo handler next to a bare TCP echo of the same bytes, for 1, 8 and 32 clients.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "engine/server/tests/scripted_server.h"

namespace {

using namespace varnex;

constexpr std::size_t BodySize = 64 * 1024;

// Repeats a 15-character text, shifted by 0, 1 or 2 from one 4096-byte block to the next, so the
// body compresses well without being constant. At i = 4096 the index is 4096 % 15 = 1, 'B', and
// the shift 1 makes it 'C'.
std::vector<std::uint8_t> InventoryLikeBody() {
  std::vector<std::uint8_t> body(BodySize);
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>("ABCD efgh 0123 "[i % 15] + (i / 4096) % 3);
  return body;
}

// Mode 0 plain, 1 zlib level 1, 2 zlib level 6, 3 encrypted.
void BM_FrameEncodeDecode(benchmark::State& state) {
  TVARNEXEngineManager engine;
  TVARNEXMessageWriter writer(engine);
  TVARNEXMessageReader reader(engine);
  TVARNEXCryptoContext cipher;
  MakeWireCipher(engine, DefaultEnginePassword, cipher);
  const auto body = InventoryLikeBody();
  TVARNEXFrameOptions options;
  const int mode = static_cast<int>(state.range(0));
  // Modes 0 and 3 both leave compression at 0, so the encrypted case measures the cipher without
  // zlib.
  options.Compression = mode == 1 ? 1 : mode == 2 ? 6 : 0;
  options.Cipher = mode == 3 ? &cipher : nullptr;
  std::vector<std::uint8_t> out(BodySize);
  for (auto _ : state) {
    writer.BeginPack(1270);
    writer.Pack(body.data(), static_cast<std::uint32_t>(body.size()));
    writer.EndPack(options);
    // The reader takes the frame straight from the writer's buffer, with no socket between, and
    // needs the same cipher pointer that EndPack was given.
    if (!reader.DecodeBytes(writer.Data(), static_cast<std::size_t>(writer.TotalSize()), options.Cipher)) {
      state.SkipWithError("decode failed");
      break;
    }
    reader.Unpack(out.data(), static_cast<std::uint32_t>(out.size()));
    benchmark::DoNotOptimize(out.data());
  }
  // Counts the unpacked body once per iteration, not the frame size, so the rates of the four
  // modes compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(BodySize));
  state.SetLabel(mode == 0 ? "plain" : mode == 1 ? "zlib 1" : mode == 2 ? "zlib 6" : "encrypted");
}
BENCHMARK(BM_FrameEncodeDecode)->DenseRange(0, 3);

// Encrypts in place, so each pass works on the output of the one before; the buffer is not
// refilled, which would add a copy to the time.
void BM_BlowfishCBC(benchmark::State& state) {
  TVARNEXEngineManager engine;
  TVARNEXCryptoContext cipher;
  MakeWireCipher(engine, DefaultEnginePassword, cipher);
  auto body = InventoryLikeBody();
  for (auto _ : state) {
    engine.Encrypt(cipher, body.data(), body.size());
    benchmark::DoNotOptimize(body.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(BodySize));
}
BENCHMARK(BM_BlowfishCBC);

constexpr int RoundTripsPerClient = 200;

// Requests per second through the connection thread: each client sends request 1240 with a
// 16-byte item and reads the echoed reply.
void BM_ServerEcho(benchmark::State& state) {
  TVARNEXEngineManager engine;
  TVARNEXServerThreadSettings settings;
  settings.Engine = &engine;
  testing::TScriptedServer server(settings);
  server.Script = [](testing::TScriptedServerThread& t, std::uint16_t, bool, std::uint16_t) {
    std::uint8_t item[16];
    // The reply carries as many bytes as Unpack reported, not the full buffer size.
    const std::int32_t n = t.Unpack(item, sizeof item);
    t.BeginPack();
    t.Pack(item, static_cast<std::uint32_t>(n));
    t.EndPack();
  };
  const int clients = static_cast<int>(state.range(0));
  // Connections are opened once, before the timed loop, and reused by every iteration.
  std::vector<std::unique_ptr<TVARNEXTCPClientSocket>> sockets;
  for (int i = 0; i < clients; ++i) {
    auto s = std::make_unique<TVARNEXTCPClientSocket>();
    s->SetAddress("127.0.0.1");
    s->SetPort(server.Port());
    s->Open(true);
    sockets.push_back(std::move(s));
  }
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
      // The index is captured by value because the loop changes it while threads run. Each thread
      // has its own writer, reader and socket; only the engine is shared. Starting the threads is
      // part of the measured time, spread over 200 round trips per client.
      threads.emplace_back([&, i] {
        TVARNEXMessageWriter writer(engine);
        TVARNEXMessageReader reader(engine);
        const std::uint8_t item[16] = {1, 2, 3};
        for (int r = 0; r < RoundTripsPerClient; ++r) {
          writer.BeginPack(1240);
          writer.Pack(item, sizeof item);
          writer.EndPack({});
          SendMessage(sockets[static_cast<std::size_t>(i)]->Wrapper(), writer.Data(), writer.TotalSize());
          if (ReceiveMessage(sockets[static_cast<std::size_t>(i)]->Wrapper(), reader, 5000) != rrComplete) return;
          reader.Decode(nullptr);
        }
      });
    }
    for (auto& t : threads) t.join();
  }
  // With 8 clients one iteration counts 8 * 200 = 1600 round trips.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * clients * RoundTripsPerClient);
}
// The work happens in other threads while this one waits in join, so rates are based on wall-clock
// time, not on this thread's CPU time.
BENCHMARK(BM_ServerEcho)->Arg(1)->Arg(8)->Arg(32)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same bytes (a 48-byte request, a 48-byte reply) through a bare TCP echo, one thread per
// connection.
void BM_BareTcpEcho(benchmark::State& state) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so bind lets the kernel pick a free one; getsockname below writes it back
  // into addr, which the clients then connect to.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener, SOMAXCONN);
  socklen_t length = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length);
  const int clients = static_cast<int>(state.range(0));
  std::vector<int> fds;
  std::vector<std::thread> servers;
  // Connect can finish before accept is called on the same thread, because the kernel completes
  // the handshake for a listening socket. Taking one pair per turn matches each client with its
  // own echo thread.
  for (int i = 0; i < clients; ++i) {
    const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    // Set on both ends so that Nagle's algorithm does not hold back the small messages.
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fds.push_back(c);
    const int s = ::accept(listener, nullptr, nullptr);
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    servers.emplace_back([s] {
      char buffer[48];
      for (;;) {
        std::size_t got = 0;
        // TCP keeps no message boundaries, so a read may return part of a request. After 20 bytes
        // the next call asks for the remaining 28.
        while (got < sizeof buffer) {
          const ssize_t n = ::recv(s, buffer + got, sizeof buffer - got, 0);
          // Zero means the client closed its end; that is how this thread normally finishes.
          if (n <= 0) {
            ::close(s);
            return;
          }
          got += static_cast<std::size_t>(n);
        }
        ::send(s, buffer, sizeof buffer, MSG_NOSIGNAL);
      }
    });
  }
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
      threads.emplace_back([&, i] {
        char buffer[48] = {};
        const int c = fds[static_cast<std::size_t>(i)];
        for (int r = 0; r < RoundTripsPerClient; ++r) {
          ::send(c, buffer, sizeof buffer, MSG_NOSIGNAL);
          std::size_t got = 0;
          while (got < sizeof buffer) {
            const ssize_t n = ::recv(c, buffer + got, sizeof buffer - got, 0);
            if (n <= 0) return;
            got += static_cast<std::size_t>(n);
          }
        }
      });
    }
    for (auto& t : threads) t.join();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * clients * RoundTripsPerClient);
  // Closing the client ends comes before the joins: it makes each echo thread's recv return 0. In
  // the other order join would wait forever.
  for (int c : fds) ::close(c);
  for (auto& t : servers) t.join();
  ::close(listener);
}
BENCHMARK(BM_BareTcpEcho)->Arg(1)->Arg(8)->Arg(32)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
