// The database server's cursor requests as a logged-in client sends them: one main server in
// this process on a loopback port, serving a database with a table of five records on which
// the client holds an open cursor. Byte 0 picks the request code; the rest is split into
// items (a length byte, then that many bytes), sent after the real cursor (or database)
// handle. Every request must get a reply and the connection must go on serving.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/server/varnexsv_cursorrequests.h"
#include "engine/server/varnexsv_remote.h"
#include "engine/server/varnexsv_serverthread.h"
#include "fuzz/engine_cursor_tables.h"
#include "fuzz/fuzz_target.h"

namespace {

using namespace varnex;

// Byte 0 modulo the 37 entries selects one, so 40 gives index 3, REQUEST_SETINDEXNAME. Adding or
// reordering entries changes which request an existing input stands for.
constexpr std::uint16_t Codes[] = {
    REQUEST_STARTTRANS,          REQUEST_COMMITTRANS,          REQUEST_ROLLBACKTRANS,
    REQUEST_SETINDEXNAME,         REQUEST_SETTOBEGIN,
    REQUEST_SETTOEND,            REQUEST_SETTORECNO,           REQUEST_SETTOCURSOR,
    REQUEST_GETCURRECORD,        REQUEST_GETNEXTRECORD,        REQUEST_GETPRIORRECORD,
    REQUEST_APPENDRECORD,        REQUEST_MODIFYRECORD,         REQUEST_DELETERECORD,
    REQUEST_CANCELRECORD,        REQUEST_FLUSHBUFFERS,         REQUEST_REFRESH,
    REQUEST_SETTOBOOKMARK,       REQUEST_FIND,                 REQUEST_LOCATE,
    REQUEST_SETRANGE,            REQUEST_RESETRANGE,           REQUEST_LOCKTABLE,
    REQUEST_UNLOCKTABLE,         REQUEST_UNLOCKRECORD,         REQUEST_LOCKSEMAPHORE,
    REQUEST_UNLOCKSEMAPHORE,     REQUEST_READNEXTRECORDBLOCK,  REQUEST_READPRIORRECORDBLOCK,
    REQUEST_READFIRSTRECORDBLOCK, REQUEST_READLASTRECORDBLOCK, REQUEST_READABSOLUTERECORDBLOCK,
    REQUEST_READBOOKMARKRECORDBLOCK, REQUEST_REFRESHRECORDBLOCK, REQUEST_ADDRECORDBLOCK,
    REQUEST_UPDATERECORDBLOCK,   REQUEST_DELETERECORDBLOCK};

// The server's settings and the client's login cipher both take this value, so the two ends agree
// on the key.
constexpr const char* WirePassword = "Fuzz-Wire";

// Holds the server and its one client in the same process. The constructor leaves the client
// logged in with the database and two cursors open, the state in which the first input finds it.
struct TServer {
  TServer() {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/fuzz_cursor_XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    const std::string served = dir + "/served";
    mkdir(served.c_str(), 0700);
    engine.IsServer = true;
    engine.Initialize("varnex.lck");
    InstallRemoteTransport(engine);
    // The table is created and closed again before the server starts.
    MakeTable(served);
    TVARNEXServerSettings settings;
    settings.ConfigFileName = dir + "/Server";
    settings.ConfigPassword = "Fuzz-Config";
    settings.EncryptionPassword = WirePassword;
    settings.MainAddress = "127.0.0.1";
    manager = std::make_unique<TVARNEXTCPServerManager>(engine, settings, false);
    auto& config = manager->Configuration();
    config.HashIterations = 1000;
    TVARNEXServerUser user;
    user.Password = "pw";
    user.MaxConnections = 10;
    config.AddUser("fuzz", user);
    bool invalid = false;
    config.AddDatabase("Stock", {"fuzz", served}, invalid);
    config.AddDatabaseUser("Stock", "fuzz", AllDatabaseRights);
    InstallServerThreads(*manager, backoff);
    manager->StartMainServer();
    // Connect needs the port, which is read from the listening socket and so only after the start.
    port = manager->MainServer().SocketWrapper().LocalPort();
    Connect();
  }
  // Members would be destroyed only after this body, hence the explicit resets: the client goes
  // first, then the server, and the folder is removed once the manager serving its files is gone.
  ~TServer() {
    client.reset();
    manager.reset();
    std::filesystem::remove_all(dir);
  }
  // Works through an engine manager of its own, separate from the server's. Record ids run from 1
  // to 5 with names n1 to n5, under a unique primary index on field 1.
  static void MakeTable(const std::string& folder) {
    TVARNEXEngineManager local;
    local.Initialize("varnex.lck");
    TVARNEXDatabaseManager* db = local.StartSession()->OpenDatabase("L", folder + "/", false, false, false);
    std::vector<TVARNEXIndexDefinition> primary(1);
    primary[0].KeyUnique = 1;
    primary[0].KeyFields[0] = 1;
    TVARNEXCursor* c = fuzz::CreateEngineTable(
        db, {fuzz::EngineField(1, "ID", dtInteger), fuzz::EngineField(2, "NAME", dtString, 10)}, primary);
    for (std::int32_t id = 1; id <= 5; ++id) {
      std::vector<std::uint8_t> r(c->RecordSize());
      c->InitRecord(r.data());
      c->PutField(1, r.data(), &id);
      c->PutField(2, r.data(), ("n" + std::to_string(id)).c_str());
      c->AppendRecord(r.data());
    }
    // The helper leaves the table open exclusively, so the cursor must go before the client's
    // cursors open the same table.
    delete c;
  }
  // A request and its reply's code (-1: none).
  int Request(std::uint16_t Code, const std::function<void(TVARNEXMessageWriter&)>& Items) {
    // Items adds the payload between BeginPack and EndPack. The reply stays in the shared reader,
    // so a caller must unpack its values before the next Request overwrites them. A failed send,
    // an incomplete reply and one that does not decode all give -1.
    writer->BeginPack(Code);
    Items(*writer);
    writer->EndPack({});
    if (!SendMessage(client->Wrapper(), writer->Data(), writer->TotalSize())) return -1;
    if (ReceiveMessage(client->Wrapper(), *reader, 10000) != rrComplete || !reader->Decode(nullptr)) return -1;
    return reader->Code();
  }
  // Runs the handshake in order: connection parameters, login, database, cursors. Each step must
  // answer 0 or the process aborts, because later requests depend on the handles obtained here.
  void Connect() {
    client = std::make_unique<TVARNEXTCPClientSocket>();
    client->SetAddress("127.0.0.1");
    client->SetPort(port);
    client->Open(true);
    writer = std::make_unique<TVARNEXMessageWriter>(engine);
    reader = std::make_unique<TVARNEXMessageReader>(engine);
    if (Request(REQUEST_CONNECTPARAMS, [](TVARNEXMessageWriter& w) {
          w.PackValue(EngineWireVersion);
          w.PackValue<std::uint8_t>(0);
          w.PackString("FUZZ/1");
          w.PackValue<std::uint32_t>(1);
        }) != 0)
      std::abort();
    TVARNEXCryptoContext cipher;
    MakeWireCipher(engine, WirePassword, cipher);
    const TVARNEXByteBuffer block = BuildLoginBlock(engine, cipher, "fuzz", "pw");
    if (Request(REQUEST_LOGIN, [&](TVARNEXMessageWriter& w) {
          w.PackValue(static_cast<std::int32_t>(block.size()));
          w.Pack(block.data(), static_cast<std::uint32_t>(block.size()));
        }) != 0)
      std::abort();
    if (Request(REQUEST_OPENDATADIR, [](TVARNEXMessageWriter& w) {
          w.PackString("Stock");
          w.PackValue<std::uint8_t>(0);
        }) != 0)
      std::abort();
    database = reader->UnpackValue<std::uint32_t>();
    // One pass per cursor: the handle returned by the create request is stored through the
    // pointer, then sent back to open table T.
    for (std::int32_t* cursor : {&first, &second}) {
      if (Request(REQUEST_CREATECURSOR, [&](TVARNEXMessageWriter& w) { w.PackValue(database); }) != 0) std::abort();
      *cursor = reader->UnpackValue<std::int32_t>();
      if (Request(REQUEST_OPENCURSOR, [&](TVARNEXMessageWriter& w) {
            w.PackValue(*cursor);
            w.PackString("T");
            w.PackValue<std::uint8_t>(0);
            w.PackValue<std::uint8_t>(0);
          }) != 0)
        std::abort();
    }
  }

  std::string dir;
  // Members are destroyed in reverse order, so the engine and the backoff, declared ahead of the
  // manager that is set up with them, outlive it.
  TVARNEXEngineManager engine;
  TVARNEXLoginBackoff backoff;
  std::unique_ptr<TVARNEXTCPServerManager> manager;
  std::int32_t port = 0;
  std::unique_ptr<TVARNEXTCPClientSocket> client;
  std::unique_ptr<TVARNEXMessageWriter> writer;
  std::unique_ptr<TVARNEXMessageReader> reader;
  std::uint32_t database = 0;
  std::int32_t first = 0, second = 0;
};

// Built on the first call and kept until exit, so the connection, the cursors and the table carry
// over from one input to the next.
TServer& Server() {
  static TServer server;
  return server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TServer& s = Server();
  const std::uint16_t code = Codes[data[0] % std::size(Codes)];
  // The handle is chosen by the code's numeric value, not its place in Codes: up to
  // REQUEST_ROLLBACKTRANS the database handle is sent, above it the first cursor's.
  const bool byDatabase = code <= REQUEST_ROLLBACKTRANS;
  const int reply = s.Request(code, [&](TVARNEXMessageWriter& w) {
    if (byDatabase) w.PackValue(s.database);
    else w.PackValue(s.first);
    // After the code byte, 02 41 42 05 43 gives two items: 41 42, then 43 alone, since the length
    // 5 is cut to the one byte left. A zero length, or a length byte at the very end, packs an
    // empty item and still advances by one.
    for (size_t at = 1; at < size;) {
      const size_t length = std::min<size_t>(data[at], size - at - 1);
      w.Pack(data + at + 1, static_cast<std::uint32_t>(length));
      at += 1 + length;
    }
  });
  // Any reply code passes, an error included; only the lack of a decodable reply aborts.
  if (reply < 0) std::abort();  // the server dropped the connection or crashed
  // Put the cursor back where the next input expects it.
  if (s.Request(REQUEST_ROLLBACKTRANS, [&](TVARNEXMessageWriter& w) { w.PackValue(s.database); }) != 0) std::abort();
  // Unlike the rollback, which must answer 0 even when the input started no transaction, this
  // result is ignored, so an error reply does not abort.
  s.Request(REQUEST_UNLOCKTABLE, [&](TVARNEXMessageWriter& w) { w.PackValue(s.first); });
  return 0;
}
