// The server's cursor requests on loopback against a local open of the same folder: one table
// of request codes with their items checked against the server's reader (and the client's
// writer where it exists), the reply blocks, record and block reads, rights, handles of one
// session only, and hostile counts and buffers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/server/tests/scripted_server.h"
#include "engine/server/tests/server_fixture.h"
#include "engine/server/varnexsv_cursorrequests.h"
#include "engine/server/varnexsv_session.h"
#include "engine/storage/varnexen_database.h"
#include "engine/support/varnexcn.h"

namespace varnex {
namespace {

using testing::RawClient;

// The name under which the server offers the folder. Rights are granted on it and open requests
// carry it, while the local engine opens the same folder by path.
constexpr const char* Served = "Stock";
// Many expected numbers follow from this count, such as three records left after moving to record
// 17, so the tests derive them from it where they can.
constexpr std::int32_t Rows = 20;

// Item kinds of a request's table row.
enum TItem : std::uint8_t { iHandle, iCursor2, iBookmark, iRecord, iKey, iString, iCount, iFixed };
// Width has a meaning for iFixed alone. Handles, counts and strings have their own form, and
// PackRow takes the sizes of bookmarks, records and keys from its arguments, because those depend
// on the table and its active index.
struct TItemSpec {
  TItem Kind;
  std::uint32_t Width = 0;  // iFixed
};
// Items stand in wire order. An item carries its length but no name, so the order and the widths
// are the whole contract between writer and reader.
struct TRequestSpec {
  std::uint16_t Code;
  std::vector<TItemSpec> Items;
  std::int64_t FromVersion = 0;  // items only for clients from this version on (0: always)
};

// Keeps the table rows short: F(4) is one item of four bytes.
TItemSpec F(std::uint32_t Width) { return {iFixed, Width}; }
// A position is three items, a bookmark and the one-byte BOF and EOF flags. POS is a macro because
// it must expand to three elements inside an initialiser list, and it is undefined again after the
// table.
const TItemSpec H{iHandle}, BM{iBookmark}, REC{iRecord}, KEY{iKey}, STR{iString}, N{iCount};
// Position items.
#define POS BM, F(1), F(1)

// Every code the server serves here, its items in order after nothing but the frame.
const std::vector<TRequestSpec>& RequestTable() {
  // Built on the first call and kept for the whole run, so a pointer to a row stays valid after
  // the function returns.
  static const std::vector<TRequestSpec> table = {
      {REQUEST_STARTTRANS, {H, {iFixed, 4}}, WireVersionTransactionTables},
      {REQUEST_COMMITTRANS, {H, F(1), F(1)}},
      {REQUEST_ROLLBACKTRANS, {H}},
      {REQUEST_CREATECURSOR, {H}},
      {REQUEST_OPENCURSOR, {H, STR, F(1), F(1)}},
      {REQUEST_CLOSECURSOR, {H}},
      {REQUEST_FREECURSOR, {H}},
      {REQUEST_SETINDEXNAME, {H, POS, STR}},
      {REQUEST_SETTOBEGIN, {H}},
      {REQUEST_SETTOEND, {H}},
      {REQUEST_SETTORECNO, {H, F(4)}},
      {REQUEST_SETTOCURSOR, {H, POS, {iCursor2}, POS}},
      {REQUEST_GETCURRECORD, {H, POS, REC, F(1)}},
      {REQUEST_GETNEXTRECORD, {H, POS, N}},
      {REQUEST_GETPRIORRECORD, {H, POS, N}},
      {REQUEST_APPENDRECORD, {H, POS, REC, F(1), F(4)}},
      {REQUEST_MODIFYRECORD, {H, POS, REC, F(1), F(1), F(4)}},
      {REQUEST_DELETERECORD, {H, POS, REC, F(1)}},
      {REQUEST_CANCELRECORD, {H}},
      {REQUEST_FLUSHBUFFERS, {H, F(1), F(1), F(1), F(1), F(1)}},
      {REQUEST_FLUSHOSBUFFERS, {H}},
      {REQUEST_REFRESH, {H, POS}},
      {REQUEST_SETTOBOOKMARK, {H, BM, F(1), F(1)}},
      {REQUEST_FIND, {H, POS, KEY, F(4), F(1), F(2), F(1)}},
      {REQUEST_LOCATE, {H, POS, F(2), F(256), REC, F(1), F(2), F(1)}},
      {REQUEST_SETRANGE, {H, POS, KEY, F(4), KEY, F(4)}},
      {REQUEST_RESETRANGE, {H, POS}},
      {REQUEST_LOCKTABLE, {H}},
      {REQUEST_UNLOCKTABLE, {H}},
      {REQUEST_UNLOCKRECORD, {H, POS, F(4)}},
      {REQUEST_LOCKSEMAPHORE, {H, F(4)}},
      {REQUEST_UNLOCKSEMAPHORE, {H, F(4)}},
      {REQUEST_TEXTINDEXPARAMS, {H}},
      {REQUEST_READNEXTRECORDBLOCK, {H, N}},
      {REQUEST_READPRIORRECORDBLOCK, {H, N}},
      {REQUEST_READFIRSTRECORDBLOCK, {H, N}},
      {REQUEST_READLASTRECORDBLOCK, {H, N}},
      {REQUEST_READABSOLUTERECORDBLOCK, {H, F(4), N}},
      {REQUEST_READBOOKMARKRECORDBLOCK, {H, F(4), BM, F(1), N}},
  };
  return table;
}
#undef POS

// The engine error code an action raises, 0 when it raises none.
template <typename F>
int EngineErrorOf(F&& Action) {
  // Just the engine's own exception is turned into a number. An exception of another type passes
  // through and fails the test instead of being mistaken for a code.
  try {
    Action();
  } catch (const EVARNEXEngineError& e) {
    return e.ErrorCode;
  }
  return 0;
}

// The ten values of the cursor info block, which many replies share. EOF_ has its underscore
// because EOF is a macro of the C library.
struct TCursorInfo {
  std::int32_t RecordNumber = 0, Physical = 0, Count = 0, Used = 0, AutoInc = 0, Total = 0;
  double Updated = 0;
  std::vector<std::uint8_t> Bookmark;
  bool BOF = false, EOF_ = false;
};

// Sets up two views of one folder: the server's engine, reached over loopback, and a second engine
// in this process that opens the files directly. The tests do the same work through both and
// compare, or let one side hold a lock that the other must respect. Requests go out either by hand
// through RawClient or through a client engine with the remote transport.
class CursorRequests : public testing::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // Serving has to start first, because it yields the folder that the local engine opens below
    // and the database on which the reader gets its single right.
    served_ = StartServing(Served);
    auto& config = manager_->Configuration();
    AddUser("reader", 10);
    ASSERT_TRUE(config.AddDatabaseUser(Served, "reader", RightBit(drRead)));
    local_ = std::make_unique<TVARNEXEngineManager>();
    local_->Initialize("varnex.lck");
    TVARNEXSessionManager* s = local_->StartSession();
    // Few retries and a short wait let a local lock attempt give up quickly when the server holds
    // the lock.
    s->SetLockRetries(2);
    s->SetLockWait(10);
    // localDb_ is a plain pointer into what local_ keeps. Cursors on it must be deleted before
    // TearDown resets local_; the tests do so by holding them in the test body.
    localDb_ = s->OpenDatabase("Local", served_.string() + "/", false, false, false);
    MakeTable();
  }
  void TearDown() override {
    // The local engine lets go of the folder before the base class tears down its own part.
    local_.reset();
    ServerTest::TearDown();
  }

  // A table of ID integer (unique primary) and a second field (a string one with the index
  // ByValue), left open exclusively.
  TVARNEXCursor* CreateTable(const std::string& name, std::uint8_t type, std::uint16_t length,
                             std::uint8_t subType = 0) {
    // The caller owns the returned cursor and has to delete it before another cursor can open the
    // table, since it holds the table exclusively. It is handed back open so that the caller can
    // append rows first.
    auto* c = new TVARNEXCursor(localDb_);
    c->SetTableName(name);
    c->Exclusive = true;
    std::vector<TVARNEXFieldDefinition> fields(2);
    fields[0].FieldNum = 1;
    fields[0].FieldName.Set("ID");
    fields[0].DataType = dtInteger;
    fields[1].FieldNum = 2;
    fields[1].FieldName.Set("VALUE");
    fields[1].DataType = type;
    fields[1].SubType = subType;
    fields[1].Length = length;
    // Slot 0 describes the primary index and the slots after it the secondary ones, so ByValue in
    // slot 1 is the index at position 1 for IndexPos.
    std::vector<TVARNEXIndexDefinition> indexes(32);
    indexes[0].KeyUnique = 1;
    indexes[0].KeyFields[0] = 1;
    std::uint8_t secondary = 0;
    // Just a string table gets the second index. For the memo table secondary stays 0, and slot 1
    // stays unused.
    if (type == dtString) {
      indexes[1].IndexName.Set("ByValue");
      indexes[1].KeyFields[0] = 2;
      secondary = 1;
    }
    c->CreateTable(0, 1, 0, false, "", name, 4096, 512, 0, nullptr, {}, {}, false, 2, fields, secondary, indexes,
                   true);
    return c;
  }
  // Items: ID, VALUE string 20; IDs 1..Rows.
  void MakeTable() {
    TVARNEXCursor* c = CreateTable("Items", dtString, 20);
    // Rows are appended in ID order, so on the primary index record number and ID agree: record 7
    // has ID 7. On ByValue the order is that of text: item 1, item 10, item 11, item 12.
    for (std::int32_t id = 1; id <= Rows; ++id) {
      auto r = Image(*c, id, "item " + std::to_string(id));
      c->AppendRecord(r.data());
    }
    delete c;
  }
  // Builds a record for a table of the two-field shape made by CreateTable. InitRecord prepares
  // the buffer before the fields are put in. The result also serves as a search key where Find,
  // Locate or SetRange takes values from a record.
  static std::vector<std::uint8_t> Image(TVARNEXCursor& c, std::int32_t id, const std::string& name) {
    std::vector<std::uint8_t> r(c.RecordSize());
    c.InitRecord(r.data());
    c.PutField(1, r.data(), &id);
    c.PutField(2, r.data(), name.c_str());
    return r;
  }
  // A cursor open on a table of the database.
  static std::unique_ptr<TVARNEXCursor> OpenedOn(TVARNEXDatabaseManager* db, const std::string& table = "Items") {
    // The pointer is owned before OpenCursor runs, so an open that raises does not leak the
    // cursor.
    std::unique_ptr<TVARNEXCursor> c(new TVARNEXCursor(db));
    c->SetTableName(table);
    c->OpenCursor();
    return c;
  }
  TVARNEXCursor* LocalCursor() {
    // Each call gives a new cursor with its own position and locks. The caller owns it, and most
    // callers wrap it at once.
    auto* c = new TVARNEXCursor(localDb_);
    c->SetTableName("Items");
    c->OpenCursor();
    return c;
  }

  std::unique_ptr<RawClient> LoggedIn(const std::string& user = "ann") {
    // The connect reply has to be read before the login is sent. EXPECT is used instead of ASSERT
    // because ASSERT cannot return from a function with a result.
    auto c = Raw();
    EXPECT_EQ(Connect(*c), 0);
    std::int32_t id = 0;
    std::string unique;
    ConnectReply(*c, id, unique);
    EXPECT_EQ(Login(*c, user, "pw-" + user), 0);
    return c;
  }
  int Request(RawClient& c, std::uint16_t code, const std::function<void(TVARNEXMessageWriter&)>& items = {}) {
    // One request and its reply, in step. The result is the reply's code, and its items are read
    // afterwards through Reply, which gives the same reader each time, so a reference to it taken
    // once also reads the later replies.
    c.Send(code, items);
    return c.Receive();
  }
  std::uint32_t OpenDatabase(RawClient& c) {
    EXPECT_EQ(Request(c, REQUEST_OPENDATADIR,
                      [&](TVARNEXMessageWriter& w) {
                        w.PackString(Served);
                        w.PackValue<std::uint8_t>(0);
                      }),
              0);
    // The handle comes first and the read-only flag second. The flag is read as well, so that the
    // reply is used up.
    const auto handle = c.Reply().UnpackValue<std::uint32_t>();
    c.Reply().UnpackValue<std::uint8_t>();
    return handle;
  }
  // The new cursor has a handle but no table yet. Until OpenCursor names one, requests that
  // position it are refused.
  std::int32_t CreateCursor(RawClient& c, std::uint32_t db) {
    EXPECT_EQ(Request(c, REQUEST_CREATECURSOR, [&](TVARNEXMessageWriter& w) { w.PackValue(db); }), 0);
    return c.Reply().UnpackValue<std::int32_t>();
  }
  // Request 150 on Items; the static block's read-only flag, or -1 when the reply has none.
  int OpenCursor(RawClient& c, std::int32_t cursor, const std::string& table = "Items") {
    EXPECT_EQ(Request(c, REQUEST_OPENCURSOR,
                      [&](TVARNEXMessageWriter& w) {
                        w.PackValue(cursor);
                        w.PackString(table);
                        w.PackValue<std::uint8_t>(0);
                        w.PackValue<std::uint8_t>(0);
                      }),
              0);
    // The reply's items are counted without being decoded, as the static block's length depends on
    // the table.
    TVARNEXMessageReader& r = c.Reply();
    // The cursor info block alone plus the index byte: 10 + 1 items.
    std::size_t items = 0;
    std::uint8_t first = 0;
    std::vector<std::uint8_t> item(1024);
    while (r.RemainingSize() > 0) {
      r.Unpack(item.data(), 1024);
      // When the static block is present it comes first, and its first byte is the read-only flag.
      if (items++ == 0) first = item[0];
    }
    // Eleven items mean that just the info block and the index byte came, so the result is -1.
    // With more, the static block was there too, and the result is its flag, 0 or 1.
    return items > 11 ? first : -1;
  }
  // A logged-in client with Items open on a cursor.
  struct TClient {
    // The two handles have a meaning within this client's session alone, so they are kept together
    // with the connection.
    std::unique_ptr<RawClient> c;
    std::uint32_t db = 0;
    std::int32_t cursor = 0;
  };
  TClient Opened(const std::string& user = "ann") {
    // The steps build on each other: log in, open the database, create a cursor on its handle,
    // then open the table on that cursor. The client is moved out to the caller.
    TClient t;
    t.c = LoggedIn(user);
    t.db = OpenDatabase(*t.c);
    t.cursor = CreateCursor(*t.c, t.db);
    OpenCursor(*t.c, t.cursor);
    return t;
  }
  static TCursorInfo UnpackInfo(TVARNEXMessageReader& r) {
    TCursorInfo i;
    // The order of these reads is the order on the wire, and each one uses up an item. Exactly ten
    // items are read, so the caller can go on with whatever follows the block.
    i.RecordNumber = r.UnpackValue<std::int32_t>();
    i.Physical = r.UnpackValue<std::int32_t>();
    i.Count = r.UnpackValue<std::int32_t>();
    i.Used = r.UnpackValue<std::int32_t>();
    i.AutoInc = r.UnpackValue<std::int32_t>();
    i.Updated = r.UnpackValue<double>();
    i.Total = r.UnpackValue<std::int32_t>();
    // The bookmark's length depends on the active index. The buffer is made as large as a bookmark
    // can be and then cut to the length that Unpack returns, for example to 5 bytes on the primary
    // index of Items.
    i.Bookmark.resize(BookmarkBufferSize);
    i.Bookmark.resize(static_cast<std::size_t>(r.Unpack(i.Bookmark.data(), BookmarkBufferSize)));
    i.BOF = r.UnpackValue<std::uint8_t>() != 0;
    i.EOF_ = r.UnpackValue<std::uint8_t>() != 0;
    return i;
  }
  // A client engine whose session is logged in to this server as "ann".
  std::unique_ptr<TVARNEXEngineManager> ClientEngine(TVARNEXSessionManager*& session) {
    // The returned engine owns the session, so the session pointer is good just as long as the
    // caller keeps the engine. The transport has to be installed before the remote session is
    // made, and the session is connected and logged in on return.
    auto client = std::make_unique<TVARNEXEngineManager>();
    client->Initialize("varnex.lck");
    InstallRemoteTransport(*client);
    session = client->StartSession();
    TVARNEXRemoteSessionClient& remote = MakeRemote(*session, RemoteSettings());
    remote.Connect();
    remote.Login();
    return client;
  }
  std::string FileOf(const std::string& name) {
    // Read in binary mode, so that two results can be compared byte for byte. A file that cannot
    // be opened gives an empty string.
    std::ifstream f(served_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  // local_ owns the session behind localDb_, and served_ is the folder that both engines use.
  std::filesystem::path served_;
  std::unique_ptr<TVARNEXEngineManager> local_;
  TVARNEXDatabaseManager* localDb_ = nullptr;
};

// The client's remote session with every request's items recorded (each as its 4-byte
// length and its bytes, in the order packed) before they go to the real server.
class TRecordingRemote : public TVARNEXRemoteSession {
 public:
  // A wrapper that owns the real remote session and forwards to it. Requests written through this
  // object's Pack methods are recorded. Those that the inner session builds by itself, as in
  // OpenDataDir or AddPassword, use its own Pack and do not appear.
  explicit TRecordingRemote(std::unique_ptr<TVARNEXRemoteSession> Inner) : FInner(std::move(Inner)) {}
  std::vector<std::pair<std::uint32_t, std::string>> Requests;  // code, items as hex

  void Connect() override { FInner->Connect(); }
  void Login() override { FInner->Login(); }
  void Logout() override { FInner->Logout(); }
  void Disconnect() override { FInner->Disconnect(); }
  bool Connected() const override { return FInner->Connected(); }
  bool LoggedIn() const override { return FInner->LoggedIn(); }
  void BeginRequest() override { FInner->BeginRequest(); }
  void EndRequest() override { FInner->EndRequest(); }
  void CheckConnection(bool Interactive) override { FInner->CheckConnection(Interactive); }
  void SetRequestCode(std::uint32_t Code) override {
    // A new entry is opened for each code, and the Pack calls that follow add to the last entry.
    // The code must therefore be set before the first item.
    Requests.emplace_back(Code, std::string());
    FInner->SetRequestCode(Code);
  }
  void Pack(const void* Buffer, std::uint32_t Size) override {
    // The length is recorded as its four bytes in memory, the low byte first on a little-endian
    // machine: a size of 5 becomes 05000000.
    Record(&Size, 4);
    Record(Buffer, Size);
    FInner->Pack(Buffer, Size);
  }
  void PackString(const std::string& Text) override {
    // A string is recorded in the same form as a raw item, length and then bytes without a
    // terminator.
    const auto size = static_cast<std::uint32_t>(Text.size());
    Record(&size, 4);
    Record(Text.data(), size);
    FInner->PackString(Text);
  }
  void EndPack() override { FInner->EndPack(); }
  void SendRequest() override { FInner->SendRequest(); }
  std::uint16_t ReceiveReply() override { return FInner->ReceiveReply(); }
  std::uint32_t CallbackType() const override { return FInner->CallbackType(); }
  void Unpack(void* Buffer, std::uint32_t Size) override { FInner->Unpack(Buffer, Size); }
  std::string UnpackString() override { return FInner->UnpackString(); }
  void CheckForException() override { FInner->CheckForException(); }
  bool Reconnect() override { return FInner->Reconnect(); }
  std::string RemoteLocation() const override { return FInner->RemoteLocation(); }
  double RemoteEngineVersion() const override { return FInner->RemoteEngineVersion(); }
  std::int32_t RemoteEngineBuildNumber() const override { return FInner->RemoteEngineBuildNumber(); }
  bool IsEncrypted() const override { return FInner->IsEncrypted(); }
  void SetSessionParams() override { FInner->SetSessionParams(); }
  void OpenDataDir(TVARNEXDatabaseManager& Database, bool Keep) override { FInner->OpenDataDir(Database, Keep); }
  void CloseDataDir(TVARNEXDatabaseManager& Database) override { FInner->CloseDataDir(Database); }
  void AddPassword(const std::string& Text) override { FInner->AddPassword(Text); }
  void DeletePassword(const std::string& Text) override { FInner->DeletePassword(Text); }
  void DeleteAllPasswords() override { FInner->DeleteAllPasswords(); }
  TVARNEXReplyReader* CurrentReply() override { return FInner->CurrentReply(); }
  std::int32_t RemoteID() const override { return FInner->RemoteID(); }

 private:
  void Record(const void* Buffer, std::uint32_t Size) {
    static const char* digits = "0123456789abcdef";
    const auto* b = static_cast<const std::uint8_t*>(Buffer);
    // High half of the byte first, so 0x4a is written as 4a.
    for (std::uint32_t i = 0; i < Size; ++i) {
      Requests.back().second += digits[b[i] >> 4];
      Requests.back().second += digits[b[i] & 15];
    }
  }
  std::unique_ptr<TVARNEXRemoteSession> FInner;
};

// The scripted server's answer to 60 (database handle 5); false for other codes.
bool AnswerOpenDatabase(testing::TScriptedServerThread& thread, std::uint16_t code) {
  // A true result means that the reply has been sent, and the calling script has to return at once
  // instead of answering twice.
  if (code != REQUEST_OPENDATADIR) return false;
  // The name and the read-only flag are skipped so that the request is used up before the reply is
  // written.
  thread.SkipUnpack();
  thread.SkipUnpack();
  thread.BeginPack(0);
  thread.PackValue<std::uint32_t>(5);
  thread.PackValue<std::uint8_t>(0);
  thread.EndPack();
  return true;
}

// A session of the client engine logged in to the scripted server.
TVARNEXSessionManager* ScriptedSession(TVARNEXEngineManager& client, testing::TScriptedServer& scripted) {
  // The factories have to exist before the remote session can be made from them. The returned
  // session belongs to the client engine, and the scripted server has to outlive both.
  InstallRemoteTransport(client);
  TVARNEXSessionManager* session = client.StartSession();
  TVARNEXRemoteSettings settings;
  settings.Port = scripted.Port();
  settings.UserName = scripted.UserName;
  settings.Password = scripted.Password;
  session->SetRemoteSession(client.RemoteSessionFactory(*session, settings));
  session->Remote->Connect();
  session->Remote->Login();
  return session;
}

// Packs a request from its table row; Drop leaves out the last item, Widen makes the first
// fixed-width item one byte longer.
void PackRow(TVARNEXMessageWriter& w, const TRequestSpec& row, std::int32_t handle, std::int32_t cursor2,
             std::uint32_t bookmark, std::uint32_t record, std::uint32_t key, bool drop, bool widen) {
  // Leaving out the last item of a one-item row would send an empty request, so the caller does
  // not ask for that.
  const std::size_t count = row.Items.size() - (drop ? 1 : 0);
  bool widened = false;
  for (std::size_t i = 0; i < count; ++i) {
    const TItemSpec& item = row.Items[i];
    std::uint32_t width = 0;
    // Kinds with their own form are packed here and go on with the next item. The others set just
    // a width and share the packing below.
    switch (item.Kind) {
      case iHandle: w.PackValue(handle); continue;
      case iCursor2: w.PackValue(cursor2); continue;
      case iString: w.PackString("x"); continue;
      case iCount: w.PackValue<std::int32_t>(1); continue;
      case iBookmark: width = bookmark; break;
      case iRecord: width = record; break;
      case iKey: width = key; break;
      case iFixed: width = item.Width; break;
    }
    // One item grows by a single byte and the rest keep their size, so a refusal can come from
    // nothing but that width. In a row with a position, a bookmark of 5 bytes goes out as 6.
    if (widen && !widened) {
      ++width;
      widened = true;
    }
    // Zero bytes satisfy the layout but not necessarily the engine, which is why the caller lets a
    // complete request fail for other reasons.
    std::vector<std::uint8_t> zeros(width);
    w.Pack(zeros.data(), width);
  }
}

TEST_F(CursorRequests, EveryCodeOfTheTableReadsExactlyItsItems) {
  std::unique_ptr<TVARNEXCursor> local(LocalCursor());
  // These sizes depend on the table and its active index, so they are taken from a local cursor on
  // the same table instead of being written into the rows.
  const std::uint32_t bookmark = local->BookmarkSize(), record = local->RecordSize(),
                      key = static_cast<std::uint32_t>(local->KeySize());
  for (const TRequestSpec& row : RequestTable()) {
    SCOPED_TRACE(row.Code);
    // Each row gets a session of its own, because some requests start a transaction, take locks,
    // or close or free the cursor, and that must not affect the next row.
    TClient t = Opened();
    const std::int32_t second = CreateCursor(*t.c, t.db);
    OpenCursor(*t.c, second);
    // Codes up to and including the creation of a cursor name a database, the later ones a cursor.
    // This relies on the codes being in ascending order.
    const bool byDatabase = row.Code < REQUEST_CREATECURSOR + 1;
    const std::int32_t handle = byDatabase ? static_cast<std::int32_t>(t.db) : t.cursor;
    auto send = [&](bool drop, bool widen) {
      return Request(*t.c, row.Code, [&](TVARNEXMessageWriter& w) {
        PackRow(w, row, handle, second, bookmark, record, key, drop, widen);
      });
    };
    bool hasFixed = false;
    // Tells whether PackRow has an item it can widen. A row of handle and count has none, and
    // widening it would send the correct request.
    for (const TItemSpec& i : row.Items) hasFixed |= i.Kind == iFixed || i.Kind == iBookmark || i.Kind == iRecord || i.Kind == iKey;
    if (row.Items.size() > 1) {
      // The broken forms go before the whole one, since the whole request may close or free the
      // very cursor that the others name.
      EXPECT_EQ(send(true, false), VARNEX_UNCOMPRESS) << "one item short";
    }
    if (hasFixed) {
      EXPECT_EQ(send(false, true), VARNEX_UNCOMPRESS) << "an item too wide";
    }
    // The whole request may fail in the engine (zero values), never in its items.
    const int whole = send(false, false);
    // These two codes stand for items that do not fit and for an unknown handle. Another engine
    // error is accepted here, because it shows that the items had been read.
    EXPECT_NE(whole, VARNEX_UNCOMPRESS);
    EXPECT_NE(whole, VARNEX_REMOTEINVREQUEST);
    // Logged out, the session goes with its cursors and locks.
    t.c->Send(REQUEST_LOGOUT);
    // Waiting for the server to close the connection makes sure that the locks of this row are
    // gone before the next client logs in.
    EXPECT_TRUE(t.c->ClosedSilently(5000));
  }
}

// The database manager's writer of 110, 120 and 130 against the table, at the scripted server.
TEST_F(CursorRequests, TheClientsTransactionRequestsMatchTheTable) {
  testing::TScriptedServer scripted;
  std::vector<std::pair<std::uint16_t, std::vector<std::int32_t>>> seen;
  std::mutex lock;
  scripted.Script = [&](testing::TScriptedServerThread& thread, std::uint16_t code, bool, std::uint16_t) {
    std::vector<std::int32_t> lengths;
    std::vector<std::uint8_t> item(4096);
    // The open is answered first and not recorded, so seen holds just the transaction requests.
    if (AnswerOpenDatabase(thread, code)) return;
    while (thread.Request().RemainingSize() > 0) lengths.push_back(thread.Unpack(item.data(), 4096));
    {
      std::lock_guard<std::mutex> g(lock);
      seen.emplace_back(code, lengths);
    }
    thread.BeginPack(0);
    thread.EndPack();
  };
  TVARNEXEngineManager client;
  TVARNEXSessionManager* session = ScriptedSession(client, scripted);
  TVARNEXDatabaseManager* db = session->OpenDatabase(Served, "", false, false, false);
  // Five calls give five requests, in this order: start, commit, rollback, start with one table
  // name, rollback.
  db->StartTransaction(false, {});
  db->CommitTransaction(true, false, false);
  db->RollbackTransaction(false);
  db->StartTransaction(false, {"Items"});
  db->RollbackTransaction(false);
  std::lock_guard<std::mutex> g(lock);
  ASSERT_EQ(seen.size(), 5u);
  for (const auto& [code, lengths] : seen) {
    SCOPED_TRACE(code);
    const TRequestSpec* row = nullptr;
    for (const TRequestSpec& r : RequestTable())
      if (r.Code == code) row = &r;
    ASSERT_NE(row, nullptr);
    // More items than the row has are allowed, because table names may follow the fixed part of a
    // start request.
    ASSERT_GE(lengths.size(), row->Items.size());
    for (std::size_t i = 0; i < row->Items.size(); ++i) {
      const TItemSpec& item = row->Items[i];
      // Handles and fixed items have a known width to compare with.
      if (item.Kind == iHandle) {
        EXPECT_EQ(lengths[i], 4);
      } else if (item.Kind == iFixed) {
        EXPECT_EQ(lengths[i], static_cast<std::int32_t>(item.Width));
      }
    }
  }
  // The table list follows its count: none, then one name.
  EXPECT_EQ(seen[0].second.size(), 2u);
  EXPECT_EQ(seen[3].second.size(), 3u);
}

TEST_F(CursorRequests, BlocksAndSingleRecordsReadWhatALocalOpenReads) {
  TClient t = Opened();
  std::unique_ptr<TVARNEXCursor> local(LocalCursor());
  const std::uint32_t size = local->RecordSize(), mark = local->BookmarkSize();
  // 1290 with n = 50 over 20 records: 20 records, 20 bookmarks and 8706.
  ASSERT_EQ(Request(*t.c, REQUEST_READFIRSTRECORDBLOCK,
                    [&](TVARNEXMessageWriter& w) {
                      w.PackValue(t.cursor);
                      w.PackValue<std::int32_t>(50);
                    }),
            0);
  TVARNEXMessageReader& r = t.c->Reply();
  // The reply holds the result, the info block, the number of records, then the records as one
  // item and the bookmarks as another.
  EXPECT_EQ(r.UnpackValue<std::uint16_t>(), VARNEX_EOF);
  UnpackInfo(r);
  // An ASSERT, since the buffers below are sized for exactly this number of records.
  ASSERT_EQ(r.UnpackValue<std::int32_t>(), Rows);
  std::vector<std::uint8_t> records(Rows * size), marks(Rows * mark);
  ASSERT_EQ(r.Unpack(records.data(), static_cast<std::uint32_t>(records.size())), Rows * static_cast<std::int32_t>(size));
  ASSERT_EQ(r.Unpack(marks.data(), static_cast<std::uint32_t>(marks.size())), Rows * static_cast<std::int32_t>(mark));
  std::vector<std::uint8_t> localRecords(Rows * size), localMarks(Rows * mark);
  // The count goes in as the number wanted and comes back as the number read.
  std::int32_t n = Rows;
  local->ReadFirstRecordBlock(n, localRecords.data(), localMarks.data());
  EXPECT_EQ(records, localRecords);
  EXPECT_EQ(marks, localMarks);

  // 250 with n = 10 and 3 records left: 4 entries, the last 8706, each as the local cursor.
  ASSERT_EQ(Request(*t.c, REQUEST_SETTORECNO,
                    [&](TVARNEXMessageWriter& w) {
                      w.PackValue(t.cursor);
                      // Record 17 of 20, which leaves 18, 19 and 20 to be read.
                      w.PackValue<std::int32_t>(Rows - 3);
                    }),
            0);
  const TCursorInfo at = UnpackInfo(t.c->Reply());
  EXPECT_EQ(at.RecordNumber, Rows - 3);
  local->SetToRecordNumber(Rows - 3);
  ASSERT_EQ(Request(*t.c, REQUEST_GETNEXTRECORD,
                    [&](TVARNEXMessageWriter& w) {
                      w.PackValue(t.cursor);
                      // The position sent back is the one that the server has just returned, so
                      // the client and the server agree on where the read starts.
                      w.Pack(at.Bookmark.data(), static_cast<std::uint32_t>(at.Bookmark.size()));
                      w.PackValue<std::uint8_t>(at.BOF);
                      w.PackValue<std::uint8_t>(at.EOF_);
                      w.PackValue<std::int32_t>(10);
                    }),
            0);
  int entries = 0;
  std::uint16_t last = 0;
  std::vector<std::uint8_t> one(size), localOne(size);
  while (r.RemainingSize() > 0) {
    last = r.UnpackValue<std::uint16_t>();
    const TCursorInfo info = UnpackInfo(r);
    ASSERT_EQ(r.Unpack(one.data(), size), static_cast<std::int32_t>(size));
    // The local cursor moves one step for each entry. Reading 18, 19 and 20 gives three entries,
    // and the step past the end gives the fourth with the end-of-file result, which both sides
    // must report alike.
    EXPECT_EQ(last, local->GetNextRecord(localOne.data()));
    EXPECT_EQ(one, localOne);
    EXPECT_EQ(info.RecordNumber, local->RecordNumber());
    ++entries;
  }
  EXPECT_EQ(entries, 4);
  EXPECT_EQ(last, VARNEX_EOF);

  // 710: the table's own stop words and character sets, as the local cursor reads them.
  ASSERT_EQ(Request(*t.c, REQUEST_TEXTINDEXPARAMS, [&](TVARNEXMessageWriter& w) { w.PackValue(t.cursor); }), 0);
  const auto words = r.UnpackValue<std::int32_t>();
  ASSERT_EQ(words, local->TextStopWords().Count());
  for (std::int32_t i = 0; i < words; ++i) EXPECT_EQ(r.UnpackString(), local->TextStopWords()[i]);
  const std::string spaces = r.UnpackString();
  // The character set travels as a string without the character 0, so the string is one shorter
  // than the set when bit 0 is set.
  EXPECT_EQ(spaces.size(), local->TextSpaceChars().count() - (local->TextSpaceChars().test(0) ? 1 : 0));
  r.UnpackString();
  // With nothing left over, the reply is known to hold the stop words and two character sets and
  // no more.
  EXPECT_EQ(r.RemainingSize(), 0);
}

TEST_F(CursorRequests, StaticBlockOncePerSessionAndTableWithTheRightsReadOnlyFlag) {
  TClient a = Opened();
  // A second cursor of the same session on the same table: the client has the structure already,
  // so the server leaves it out.
  const std::int32_t again = CreateCursor(*a.c, a.db);
  EXPECT_EQ(OpenCursor(*a.c, again), -1) << "the session's second cursor gets no static block";
  TClient b;
  b.c = LoggedIn();
  b.db = OpenDatabase(*b.c);
  b.cursor = CreateCursor(*b.c, b.db);
  EXPECT_EQ(OpenCursor(*b.c, b.cursor), 0) << "another session gets its own, writable";
  auto reader = LoggedIn("reader");
  const std::uint32_t db = OpenDatabase(*reader);
  const std::int32_t cursor = CreateCursor(*reader, db);
  // The flag follows the user's rights and not the file's: the other user got 0 for the same
  // table.
  EXPECT_EQ(OpenCursor(*reader, cursor), 1) << "read right only: read-only flag 1";
}

TEST_F(CursorRequests, AMissingRightChangesNothingAndHandlesBelongToTheirSession) {
  TClient reader = Opened("reader");
  std::unique_ptr<TVARNEXCursor> local(LocalCursor());
  // Taken after the local cursor is open, so the open itself cannot account for a difference
  // later.
  const std::string before = FileOf("Items.dat");
  // ID 99 is not in the table, so a refusal cannot be mistaken for a key violation.
  auto r = Image(*local, 99, "no right");
  std::vector<std::uint8_t> mark(local->BookmarkSize());
  const int code = Request(*reader.c, REQUEST_APPENDRECORD, [&](TVARNEXMessageWriter& w) {
    w.PackValue(reader.cursor);
    w.Pack(mark.data(), static_cast<std::uint32_t>(mark.size()));
    w.PackValue<std::uint8_t>(1);
    w.PackValue<std::uint8_t>(0);
    w.Pack(r.data(), static_cast<std::uint32_t>(r.size()));
    w.PackValue<std::uint8_t>(1);
    w.PackValue<std::int32_t>(0);
  });
  EXPECT_EQ(code, VARNEX_REMOTENOTAUTH);
  EXPECT_EQ(FileOf("Items.dat"), before);
  // Another session's cursor handle is as unknown as a missing one.
  const std::int32_t readersSecond = CreateCursor(*reader.c, reader.db);
  TClient other = Opened();
  // Makes sure that the number is not by chance a handle of the other session too. Without this
  // the check below could pass or fail for the wrong reason.
  ASSERT_NE(readersSecond, other.cursor);
  for (std::int32_t handle : {readersSecond, 4000}) {
    EXPECT_EQ(Request(*other.c, REQUEST_SETTOBEGIN, [&](TVARNEXMessageWriter& w) { w.PackValue(handle); }),
              VARNEX_REMOTEINVREQUEST);
  }
  // The reader's own cursor still works after its refused append and after the other session's
  // attempts.
  EXPECT_EQ(Request(*reader.c, REQUEST_SETTOBEGIN, [&](TVARNEXMessageWriter& w) { w.PackValue(reader.cursor); }), 0);
}

TEST_F(CursorRequests, HostileCountsAndBuffersGetAnErrorReply) {
  TClient t = Opened();
  std::unique_ptr<TVARNEXCursor> local(LocalCursor());
  std::vector<std::uint8_t> mark(local->BookmarkSize()), record(local->RecordSize());
  // The lambdas refer to locals of this test, so the cases can be run just within its body.
  struct TCase {
    const char* what;
    std::uint16_t code;
    std::function<void(TVARNEXMessageWriter&)> items;
  };
  // An empty bookmark with BOF set: a valid position, so that each case fails through the item it
  // is about.
  auto position = [&](TVARNEXMessageWriter& w) {
    w.Pack(mark.data(), static_cast<std::uint32_t>(mark.size()));
    w.PackValue<std::uint8_t>(1);
    w.PackValue<std::uint8_t>(0);
  };
  const std::vector<TCase> cases = {
      {"360 with 200 fields", REQUEST_LOCATE,
       [&](TVARNEXMessageWriter& w) {
         w.PackValue(t.cursor);
         position(w);
         // The field list has a fixed length of 256 bytes, room for 128 numbers of two bytes, so a
         // count of 200 would reach past it.
         w.PackValue<std::uint16_t>(200);
         std::vector<std::uint16_t> fields(128, 1);
         w.Pack(fields.data(), 256);
         w.Pack(record.data(), static_cast<std::uint32_t>(record.size()));
         w.PackValue<std::uint8_t>(0);
         w.PackValue<std::uint16_t>(0);
         w.PackValue<std::uint8_t>(0);
       }},
      {"360 with a field beyond the count", REQUEST_LOCATE,
       [&](TVARNEXMessageWriter& w) {
         w.PackValue(t.cursor);
         position(w);
         w.PackValue<std::uint16_t>(1);
         // The count is valid, but the field number 9 does not exist in a table with two fields.
         std::vector<std::uint16_t> fields(128, 9);
         w.Pack(fields.data(), 256);
         w.Pack(record.data(), static_cast<std::uint32_t>(record.size()));
         w.PackValue<std::uint8_t>(0);
         w.PackValue<std::uint16_t>(0);
         w.PackValue<std::uint8_t>(0);
       }},
      {"1290 with n = 0x7FFFFFFF", REQUEST_READFIRSTRECORDBLOCK,
       [&](TVARNEXMessageWriter& w) {
         w.PackValue(t.cursor);
         // Multiplied by the 56 bytes of a record of Items, this count no longer fits in 32 bits,
         // so it must be refused before a size is computed from it.
         w.PackValue<std::int32_t>(0x7FFFFFFF);
       }},
      {"1270 with n = 0", REQUEST_READNEXTRECORDBLOCK,
       [&](TVARNEXMessageWriter& w) {
         w.PackValue(t.cursor);
         // A block needs at least one record, so zero is an error and not an empty reply.
         w.PackValue<std::int32_t>(0);
       }},
      {"250 with n = -1", REQUEST_GETNEXTRECORD,
       [&](TVARNEXMessageWriter& w) {
         w.PackValue(t.cursor);
         position(w);
         w.PackValue<std::int32_t>(-1);
       }},
      {"260 with n = 0x7FFFFFFF", REQUEST_GETPRIORRECORD,
       [&](TVARNEXMessageWriter& w) {
         w.PackValue(t.cursor);
         position(w);
         w.PackValue<std::int32_t>(0x7FFFFFFF);
       }},
      {"a bookmark longer than BookmarkSize", REQUEST_SETTOBOOKMARK,
       [&](TVARNEXMessageWriter& w) {
         w.PackValue(t.cursor);
         // One byte more than the largest bookmark buffer, the smallest length that has to be
         // refused on every index.
         std::vector<std::uint8_t> longer(BookmarkBufferSize + 1);
         w.Pack(longer.data(), static_cast<std::uint32_t>(longer.size()));
         w.PackValue<std::uint8_t>(0);
         w.PackValue<std::uint8_t>(0);
       }},
      {"1330 whose items are shorter than n records", REQUEST_REFRESHRECORDBLOCK,
       [&](TVARNEXMessageWriter& w) {
         w.PackValue(t.cursor);
         // Two records are announced, which for Items means 112 bytes, while the item holds the 56
         // of one.
         w.PackValue<std::int32_t>(2);
         w.Pack(record.data(), static_cast<std::uint32_t>(record.size()));
         w.Pack(mark.data(), static_cast<std::uint32_t>(mark.size()));
       }},
      {"1360 announcing a million records", REQUEST_DELETERECORDBLOCK,
       [&](TVARNEXMessageWriter& w) {
         w.PackValue(t.cursor);
         w.PackValue<std::int32_t>(1000000);
         w.Pack(record.data(), static_cast<std::uint32_t>(record.size()));
         w.Pack(mark.data(), static_cast<std::uint32_t>(mark.size()));
       }},
      {"350 with more search fields than the index has", REQUEST_FIND,
       [&](TVARNEXMessageWriter& w) {
         w.PackValue(t.cursor);
         position(w);
         std::vector<std::uint8_t> key(static_cast<std::size_t>(local->KeySize()));
         w.Pack(key.data(), static_cast<std::uint32_t>(key.size()));
         // The primary index has a single field, so five search fields go beyond its key.
         w.PackValue<std::int32_t>(5);
         w.PackValue<std::uint8_t>(0);
         w.PackValue<std::uint16_t>(0);
         w.PackValue<std::uint8_t>(0);
       }},
      {"370 with a negative field count", REQUEST_SETRANGE,
       [&](TVARNEXMessageWriter& w) {
         w.PackValue(t.cursor);
         position(w);
         std::vector<std::uint8_t> key(static_cast<std::size_t>(local->KeySize()));
         w.Pack(key.data(), static_cast<std::uint32_t>(key.size()));
         w.PackValue<std::int32_t>(-1);
         w.Pack(key.data(), static_cast<std::uint32_t>(key.size()));
         w.PackValue<std::int32_t>(0);
       }},
  };
  // The cases share one connection and one cursor, so each also shows that the refusal before it
  // left both usable.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Request(*t.c, c.code, c.items), VARNEX_UNCOMPRESS);
  }
  // A created cursor without its table is refused, not used.
  const std::int32_t unopened = CreateCursor(*t.c, t.db);
  for (std::uint16_t code : {REQUEST_SETTOBEGIN, REQUEST_SETTOEND, REQUEST_LOCKTABLE, REQUEST_CANCELRECORD})
    EXPECT_EQ(Request(*t.c, code, [&](TVARNEXMessageWriter& w) { w.PackValue(unopened); }), VARNEX_OSENOENT);
  // Closing a cursor that has no table is accepted, unlike the requests above that need one.
  EXPECT_EQ(Request(*t.c, REQUEST_CLOSECURSOR, [&](TVARNEXMessageWriter& w) { w.PackValue(unopened); }), 0);
  EXPECT_EQ(Request(*t.c, REQUEST_FREECURSOR, [&](TVARNEXMessageWriter& w) { w.PackValue(unopened); }), 0);
  // After the free, the same number is an unknown handle, and the error changes accordingly.
  EXPECT_EQ(Request(*t.c, REQUEST_SETTOBEGIN, [&](TVARNEXMessageWriter& w) { w.PackValue(unopened); }),
            VARNEX_REMOTEINVREQUEST);
  // The connection and the cursor still serve.
  EXPECT_EQ(Request(*t.c, REQUEST_SETTOBEGIN, [&](TVARNEXMessageWriter& w) { w.PackValue(t.cursor); }), 0);
}

TEST_F(CursorRequests, DeleteBlockGivesAStaleBookmarkStatusOneAnd8708) {
  TClient t = Opened();
  std::unique_ptr<TVARNEXCursor> local(LocalCursor());
  const std::uint32_t size = local->RecordSize(), mark = local->BookmarkSize();
  std::vector<std::uint8_t> records(3 * size), marks(3 * mark);
  std::int32_t n = 3;
  // The local block supplies the records and bookmarks as a client would hold them after reading;
  // they go to the server unchanged.
  local->ReadFirstRecordBlock(n, records.data(), marks.data());
  ASSERT_EQ(n, 3);
  // Another process deletes the second one.
  std::vector<std::uint8_t> r(records.begin() + size, records.begin() + 2 * size);
  ASSERT_TRUE(local->SetToBookmark(&marks[mark], false));
  ASSERT_EQ(local->GetCurrentRecord(r.data(), true), 0);
  local->DeleteRecord(r.data());
  ASSERT_EQ(Request(*t.c, REQUEST_DELETERECORDBLOCK,
                    [&](TVARNEXMessageWriter& w) {
                      w.PackValue(t.cursor);
                      w.PackValue<std::int32_t>(3);
                      w.Pack(records.data(), static_cast<std::uint32_t>(records.size()));
                      w.Pack(marks.data(), static_cast<std::uint32_t>(marks.size()));
                    }),
            0);
  TVARNEXMessageReader& reply = t.c->Reply();
  UnpackInfo(reply);
  // The request as a whole succeeds and two records are deleted. The failed one is reported in its
  // own slot.
  EXPECT_EQ(reply.UnpackValue<std::int32_t>(), 2);
  std::vector<std::uint8_t> back(3 * size);
  ASSERT_EQ(reply.Unpack(back.data(), static_cast<std::uint32_t>(back.size())), static_cast<std::int32_t>(back.size()));
  std::int32_t code = 0;
  // A returned slot starts with a status byte, followed by a four-byte error code. For the second
  // record of 56 bytes that is offset 56 for the status and 57 for the code, which is unaligned
  // and so is copied out.
  std::memcpy(&code, &back[size + 1], 4);
  EXPECT_EQ(back[size], 1);
  EXPECT_EQ(code, VARNEX_KEYORRECDELETED);
  std::int32_t count = 0;
  // The local cursor has to be refreshed before it counts the server's deletions. Of the 20
  // records, one went locally and two on the server, which leaves 17.
  local->Refresh();
  count = local->TotalRecordCount();
  EXPECT_EQ(count, Rows - 3);
}

TEST_F(CursorRequests, CommitWithReleaseLocksZeroStillReleases) {
  TClient t = Opened();
  ASSERT_EQ(Request(*t.c, REQUEST_STARTTRANS,
                    [&](TVARNEXMessageWriter& w) {
                      w.PackValue(t.db);
                      // A table count of zero, so no names follow.
                      w.PackValue<std::int32_t>(0);
                    }),
            0);
  ASSERT_EQ(Request(*t.c, REQUEST_COMMITTRANS,
                    [&](TVARNEXMessageWriter& w) {
                      w.PackValue(t.db);
                      w.PackValue<std::uint8_t>(0);
                      w.PackValue<std::uint8_t>(1);
                    }),
            0);
  // A local process on the folder writes at once; a second start is a new transaction.
  std::unique_ptr<TVARNEXCursor> local(LocalCursor());
  auto r = Image(*local, 500, "after commit");
  // An exception here would fail the test, so a lock left behind by the commit shows at this line.
  local->AppendRecord(r.data());
  // A second start succeeds just because the first transaction has ended. The rollback after it
  // leaves none open.
  EXPECT_EQ(Request(*t.c, REQUEST_STARTTRANS,
                    [&](TVARNEXMessageWriter& w) {
                      w.PackValue(t.db);
                      w.PackValue<std::int32_t>(0);
                    }),
            0);
  EXPECT_EQ(Request(*t.c, REQUEST_ROLLBACKTRANS, [&](TVARNEXMessageWriter& w) { w.PackValue(t.db); }), 0);
}

// The field values of 1340 and 1350: one item per field, a blob's entry and then its bytes.
void PackFieldValues(TVARNEXMessageWriter& w, TVARNEXCursor& c, const std::vector<std::uint8_t>& record,
                     const std::string& blob = {}) {
  // Fields are numbered from 1. Their values must go out in this order, because the server matches
  // them to the table's fields by position.
  for (std::uint16_t k = 1; k <= c.FieldCount(); ++k) {
    const TVARNEXFieldDefinition* d = c.GetFieldDefinition(k);
    if (d->DataType != dtBlob) {
      // A plain field is sent as it lies in the record, its flag byte and then the value, hence
      // the size plus one. For the integer ID that is 5 bytes.
      w.Pack(record.data() + d->Offset, d->DataSize + 1u);
      continue;
    }
    // A blob's entry has 9 bytes: the flag 1, the length in the next four, and zeros. The contents
    // follow as an item of their own, which is sent even when the length is 0.
    std::uint8_t entry[9] = {1};
    const auto size = static_cast<std::uint32_t>(blob.size());
    std::memcpy(entry + 1, &size, 4);
    w.Pack(entry, 9);
    w.Pack(blob.data(), size);
  }
}

TEST_F(CursorRequests, AddBlockReportsAKeyViolationInTheRecordAndUpdateBlockBlanksAnEmptyBlob) {
  TClient t = Opened();
  std::unique_ptr<TVARNEXCursor> local(LocalCursor());
  // ID 5 already exists, so the primary index has to refuse this record.
  const auto duplicate = Image(*local, 5, "twice");
  std::vector<std::uint8_t> mark(local->BookmarkSize());
  ASSERT_EQ(Request(*t.c, REQUEST_ADDRECORDBLOCK,
                    [&](TVARNEXMessageWriter& w) {
                      w.PackValue(t.cursor);
                      w.Pack(duplicate.data(), static_cast<std::uint32_t>(duplicate.size()));
                      w.Pack(mark.data(), static_cast<std::uint32_t>(mark.size()));
                      PackFieldValues(w, *local, duplicate);
                    }),
            0);
  TVARNEXMessageReader& r = t.c->Reply();
  UnpackInfo(r);
  // The reply's code is 0 although nothing was added. For a block request the error of a record is
  // found in its slot and not in the reply's code.
  EXPECT_EQ(r.UnpackValue<std::int32_t>(), 0);
  std::vector<std::uint8_t> back(local->RecordSize());
  r.Unpack(back.data(), static_cast<std::uint32_t>(back.size()));
  std::int32_t code = 0;
  std::memcpy(&code, &back[1], 4);
  // Status 2 marks the key violation, where a record that has vanished gives status 1. The error
  // code follows in bytes 1 to 4.
  EXPECT_EQ(back[0], 2);
  EXPECT_EQ(code, VARNEX_KEYVIOL);
  local->Refresh();
  EXPECT_EQ(local->TotalRecordCount(), Rows);

  // Notes: a memo with text; an update block with a size-0 entry leaves it blank.
  TVARNEXCursor* notes = CreateTable("Notes", dtBlob, 0, stMemo);
  std::vector<std::uint8_t> row(notes->RecordSize());
  notes->InitRecord(row.data());
  std::int32_t id = 7;
  notes->PutField(1, row.data(), &id);
  // The blob has to be opened in the record buffer before text is put into it; the record is
  // appended after that.
  notes->OpenBlob(2, row.data(), 2);
  notes->PutBlob(2, row.data(), 0, "some text", 9);
  notes->AppendRecord(row.data());
  // Frees the exclusive hold, without which the server could not open the table.
  delete notes;
  const std::int32_t cursor = CreateCursor(*t.c, t.db);
  OpenCursor(*t.c, cursor, "Notes");
  // The update needs the record as the server has it and its bookmark, so both are read over the
  // wire first.
  ASSERT_EQ(Request(*t.c, REQUEST_READFIRSTRECORDBLOCK,
                    [&](TVARNEXMessageWriter& w) {
                      w.PackValue(cursor);
                      w.PackValue<std::int32_t>(1);
                    }),
            0);
  // One record was wanted and one was there, so the result is 0 and not the end of the file.
  EXPECT_EQ(r.UnpackValue<std::uint16_t>(), 0);
  UnpackInfo(r);
  ASSERT_EQ(r.UnpackValue<std::int32_t>(), 1);
  r.Unpack(row.data(), static_cast<std::uint32_t>(row.size()));
  std::vector<std::uint8_t> noteMark(BookmarkBufferSize);
  noteMark.resize(static_cast<std::size_t>(r.Unpack(noteMark.data(), BookmarkBufferSize)));
  // The pointer is used again for a shared open. It provides the field definitions for packing and
  // later reads the stored record.
  notes = new TVARNEXCursor(localDb_);
  notes->SetTableName("Notes");
  notes->OpenCursor();
  ASSERT_EQ(Request(*t.c, REQUEST_UPDATERECORDBLOCK,
                    [&](TVARNEXMessageWriter& w) {
                      w.PackValue(cursor);
                      w.Pack(row.data(), static_cast<std::uint32_t>(row.size()));
                      w.Pack(noteMark.data(), static_cast<std::uint32_t>(noteMark.size()));
                      // The empty text is the point of this request: the entry has its flag set
                      // but a length of 0, and the server has to store that as a blank memo.
                      PackFieldValues(w, *notes, row, "");
                    }),
            0);
  UnpackInfo(r);
  EXPECT_EQ(r.UnpackValue<std::int32_t>(), 1);
  notes->SetToBegin();
  std::vector<std::uint8_t> stored(notes->RecordSize());
  ASSERT_EQ(notes->GetNextRecord(stored.data()), 0);
  // The first byte of a field in the record is its flag, and 0 there means that the field has no
  // value.
  EXPECT_EQ(stored[notes->GetFieldDefinition(2)->Offset], 0) << "the memo is blank";
  delete notes;
}

TEST_F(CursorRequests, RecordLocksHoldAcrossTheWireBothWays) {
  TClient t = Opened();
  std::unique_ptr<TVARNEXCursor> local(LocalCursor());
  const std::uint32_t size = local->RecordSize();
  // The remote cursor reads the first record and locks it.
  ASSERT_EQ(Request(*t.c, REQUEST_SETTOBEGIN, [&](TVARNEXMessageWriter& w) { w.PackValue(t.cursor); }), 0);
  // info holds the client's position. Each step sends it and replaces it with the new one, so a
  // lock request that follows names the record just read.
  TCursorInfo info = UnpackInfo(t.c->Reply());
  auto step = [&](std::vector<std::uint8_t>& record) {
    EXPECT_EQ(Request(*t.c, REQUEST_GETNEXTRECORD,
                      [&](TVARNEXMessageWriter& w) {
                        w.PackValue(t.cursor);
                        w.Pack(info.Bookmark.data(), static_cast<std::uint32_t>(info.Bookmark.size()));
                        w.PackValue<std::uint8_t>(info.BOF);
                        w.PackValue<std::uint8_t>(info.EOF_);
                        w.PackValue<std::int32_t>(1);
                      }),
              0);
    EXPECT_EQ(t.c->Reply().UnpackValue<std::uint16_t>(), 0);
    info = UnpackInfo(t.c->Reply());
    t.c->Reply().Unpack(record.data(), size);
  };
  auto lockRemote = [&](std::vector<std::uint8_t>& record) {
    return Request(*t.c, REQUEST_GETCURRECORD, [&](TVARNEXMessageWriter& w) {
      w.PackValue(t.cursor);
      w.Pack(info.Bookmark.data(), static_cast<std::uint32_t>(info.Bookmark.size()));
      w.PackValue<std::uint8_t>(info.BOF);
      w.PackValue<std::uint8_t>(info.EOF_);
      w.Pack(record.data(), size);
      // The last item asks for the lock. The record goes along as it was read, so that the server
      // can compare it with the stored one.
      w.PackValue<std::uint8_t>(1);
    });
  };
  std::vector<std::uint8_t> first(size), second(size), mine(size);
  step(first);
  ASSERT_EQ(lockRemote(first), 0);
  // Gives 0 when the lock was taken, -1 when the record could not be read, and otherwise the
  // engine's error code. The record is read without a lock first, since the locking call needs
  // what was read.
  auto lockLocal = [&](std::int32_t recordNumber) {
    try {
      local->SetToRecordNumber(recordNumber);
      if (local->GetCurrentRecord(mine.data(), false) != 0) return -1;
      return static_cast<int>(local->GetCurrentRecord(mine.data(), true));
    } catch (const EVARNEXEngineError& e) {
      return static_cast<int>(e.ErrorCode);
    }
  };
  EXPECT_EQ(lockLocal(1), VARNEX_RECLOCKFAILED) << "the remote session's lock refuses the local process";
  // The server's lock is an open-file-description lock on one of the table's files.
  std::set<unsigned long> inodes;
  // lslocks names a locked file by its inode, so the inodes of the folder are collected for the
  // comparison.
  for (const auto& e : std::filesystem::directory_iterator(served_)) {
    struct stat st {};
    if (stat(e.path().c_str(), &st) == 0) inodes.insert(static_cast<unsigned long>(st.st_ino));
  }
  // The test depends on the lslocks tool. If it cannot be run, no line is read and the check below
  // fails.
  FILE* pipe = popen("lslocks --noheadings --raw -o TYPE,INODE 2>/dev/null", "r");
  ASSERT_NE(pipe, nullptr);
  bool shown = false;
  char type[32] = {};
  unsigned long inode = 0;
  while (fscanf(pipe, "%31s %lu", type, &inode) == 2) shown |= std::string(type) == "OFDLCK" && inodes.count(inode) > 0;
  pclose(pipe);
  EXPECT_TRUE(shown) << "lslocks shows an OFDLCK lock on a file of the served folder";
  // The other way round: the local process holds record 2.
  EXPECT_EQ(lockLocal(2), 0);
  // Reading a record that another holder has locked still works; just the request for the lock is
  // refused.
  step(second);
  EXPECT_EQ(lockRemote(second), VARNEX_RECLOCKFAILED) << "the local lock refuses the remote session";
}

// The client's table manager unpacks the static and variable information of a real server's
// reply: the structure of the table, the read-only flag, the counters, and for an encrypted
// table the cipher from the client's own password list (no password travels).
TEST_F(CursorRequests, TheClientsTableManagerTakesTheServersBlocksAndKeysFromItsOwnPasswords) {
  {
    auto* c = new TVARNEXCursor(localDb_);
    c->SetTableName("Secret");
    c->Exclusive = true;
    std::vector<TVARNEXFieldDefinition> fields(1);
    fields[0].FieldNum = 1;
    fields[0].FieldName.Set("ID");
    fields[0].DataType = dtInteger;
    std::vector<TVARNEXIndexDefinition> indexes(32);
    // The one place where the password is used to make the table. From here on the client has to
    // find it in its own list.
    c->CreateTable(0, 1, 0, true, "Sesame", "secret", 4096, 512, 0, nullptr, {}, {}, false, 1, fields, 0, indexes,
                   true);
    std::vector<std::uint8_t> r(c->RecordSize());
    c->InitRecord(r.data());
    std::int32_t id = 1;
    c->PutField(1, r.data(), &id);
    c->AppendRecord(r.data());
    // The exclusive hold ends here, before the server is asked to open the table.
    delete c;
  }
  TVARNEXSessionManager* session = nullptr;
  const auto client = ClientEngine(session);
  // The cast is valid because ClientEngine gave this session a remote session of exactly that
  // type.
  auto& remote = static_cast<TVARNEXRemoteSessionClient&>(*session->Remote);
  // The password has to be in the client's list before the blocks are unpacked, because the table
  // manager looks for the table's cipher there.
  session->AddPassword("Sesame");
  EXPECT_EQ(session->PasswordCount(), 1u) << "the remote session keeps its own list";
  TVARNEXDatabaseManager* db = session->OpenDatabase(Served, "", false, false, false);
  // Goes through the session's own request calls in their required order. The reply's items remain
  // readable after EndRequest, and the code below relies on that.
  auto request = [&](std::uint16_t code, const std::function<void()>& items) {
    remote.BeginRequest();
    remote.SetRequestCode(code);
    items();
    remote.EndPack();
    remote.SendRequest();
    const std::uint16_t result = remote.ReceiveReply();
    remote.EndRequest();
    return result;
  };
  const std::uint32_t database = db->RemoteID;
  ASSERT_EQ(request(REQUEST_CREATECURSOR, [&] { remote.Pack(&database, 4); }), 0);
  std::int32_t cursor = 0;
  remote.Unpack(&cursor, 4);
  for (const char* name : {"Secret", "Items"}) {
    SCOPED_TRACE(name);
    // One server cursor is used for both tables. In the first round it has no table yet, and
    // closing it is accepted; in the second it lets go of the first table.
    ASSERT_EQ(request(REQUEST_CLOSECURSOR, [&] { remote.Pack(&cursor, 4); }), 0);
    ASSERT_EQ(request(REQUEST_OPENCURSOR,
                      [&] {
                        remote.Pack(&cursor, 4);
                        remote.PackString(name);
                        const std::uint8_t no = 0;
                        remote.Pack(&no, 1);
                        remote.Pack(&no, 1);
                      }),
              0);
    TVARNEXTableManager table(client.get(), db, name);
    // Reads from the session's current reply, so no other request may come between the open and
    // this call. The static block comes first in that reply and has to be unpacked first.
    table.UnpackStaticTableInfo();
    std::unique_ptr<TVARNEXCursor> local(new TVARNEXCursor(localDb_));
    local->SetTableName(name);
    local->OpenCursor();
    // Compared with the physical counts and sizes, as the table manager describes the stored
    // structure and not a cursor's view of it.
    EXPECT_EQ(table.FieldCount(), local->PhysicalFieldCount());
    EXPECT_EQ(table.RecordSize(), local->PhysicalRecordSize());
    EXPECT_EQ(table.IndexCount(), local->IndexCount());
    EXPECT_FALSE(table.ReadOnly);
    EXPECT_EQ(std::string(table.GetFieldDefinitionByPos(1)->FieldName.Get()), "ID");
    const bool secret = std::string(name) == "Secret";
    EXPECT_EQ(table.Encrypted(), secret);
    // True for the encrypted table alone; for Items the same password in the list has no effect.
    EXPECT_EQ(table.IsTablePassword("Sesame"), secret);
    // The first three values of the info block belong to the cursor and not to the table. They
    // have to be read away by hand before the table manager can take the counters that follow.
    std::int32_t sequence = 0, number = 0, count = 0;
    remote.Unpack(&sequence, 4);
    remote.Unpack(&number, 4);
    remote.Unpack(&count, 4);
    table.UnpackVariableTableInfo();
    EXPECT_EQ(table.RecordCount(), local->TotalRecordCount());
    EXPECT_DOUBLE_EQ(table.LastUpdated(), local->LastUpdated());
  }
  session->DeleteAllPasswords();
  EXPECT_EQ(session->PasswordCount(), 0u);
}

// Index switches, finds, locates and ranges leave the server cursor where a local cursor
// doing the same stands; position items move it only after a multi-step read.
TEST_F(CursorRequests, SearchesRangesIndexSwitchesAndTheSyncMarkFollowTheLocalCursor) {
  TClient t = Opened();
  std::unique_ptr<TVARNEXCursor> local(LocalCursor());
  TVARNEXMessageReader& r = t.c->Reply();
  TCursorInfo info;
  std::vector<std::uint8_t> mark(BookmarkBufferSize);
  // Sends the client's idea of its position, which is taken from the reply before. A test line
  // that forgets to update info would send an old one.
  auto position = [&](TVARNEXMessageWriter& w) {
    w.Pack(info.Bookmark.data(), static_cast<std::uint32_t>(info.Bookmark.size()));
    w.PackValue<std::uint8_t>(info.BOF);
    w.PackValue<std::uint8_t>(info.EOF_);
  };
  auto same = [&](const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(info.RecordNumber, local->RecordNumber());
    EXPECT_EQ(info.Physical, local->PhysicalRecordNumber());
    EXPECT_EQ(info.Count, local->RecordCount());
    local->GetBookmark(mark.data());
    // The size of a bookmark changes with the active index, so just the part in use is compared.
    EXPECT_EQ(info.Bookmark, std::vector<std::uint8_t>(mark.begin(), mark.begin() + local->BookmarkSize()));
  };
  ASSERT_EQ(Request(*t.c, REQUEST_SETTOBEGIN, [&](TVARNEXMessageWriter& w) { w.PackValue(t.cursor); }), 0);
  info = UnpackInfo(r);
  ASSERT_EQ(Request(*t.c, REQUEST_SETINDEXNAME,
                    [&](TVARNEXMessageWriter& w) {
                      w.PackValue(t.cursor);
                      position(w);
                      w.PackString("ByValue");
                    }),
            0);
  info = UnpackInfo(r);
  // The local cursor repeats each step after the remote one, so the two start the next step from
  // the same place.
  local->SetIndexName("ByValue");
  same("index switch");

  // Locate VALUE "item 7" (with the record), then find key of "item 12".
  std::vector<std::uint8_t> values = Image(*local, 7, "item 7");
  ASSERT_EQ(Request(*t.c, REQUEST_LOCATE,
                    [&](TVARNEXMessageWriter& w) {
                      w.PackValue(t.cursor);
                      position(w);
                      w.PackValue<std::uint16_t>(1);
                      // The first number is 2 and the other 127 are zero. Just the first counts,
                      // as the count item before is 1.
                      std::uint16_t fields[128] = {2};
                      w.Pack(fields, sizeof fields);
                      w.Pack(values.data(), static_cast<std::uint32_t>(values.size()));
                      w.PackValue<std::uint8_t>(0);
                      w.PackValue<std::uint16_t>(0);
                      // Asks for the record itself, which then follows the found flag and the info
                      // block in the reply.
                      w.PackValue<std::uint8_t>(1);
                    }),
            0);
  EXPECT_EQ(r.UnpackValue<std::uint8_t>(), 1);
  info = UnpackInfo(r);
  std::vector<std::uint8_t> found(local->RecordSize()), localFound(local->RecordSize());
  EXPECT_EQ(r.Unpack(found.data(), local->RecordSize()), static_cast<std::int32_t>(local->RecordSize()));
  const std::uint16_t two = 2;
  ASSERT_TRUE(local->Locate(1, &two, values.data(), false, 0, localFound.data()));
  EXPECT_EQ(found, localFound);
  same("locate");

  // Sized after the index switch, since the key now is that of ByValue.
  std::vector<std::uint8_t> key(static_cast<std::size_t>(local->KeySize()));
  const auto keyRecord = Image(*local, 12, "item 12");
  // Takes the key of the active index out of a complete record, in the form in which the index
  // stores it.
  local->GetKeyValues(keyRecord.data(), key.data());
  ASSERT_EQ(Request(*t.c, REQUEST_FIND,
                    [&](TVARNEXMessageWriter& w) {
                      w.PackValue(t.cursor);
                      position(w);
                      w.Pack(key.data(), static_cast<std::uint32_t>(key.size()));
                      w.PackValue<std::int32_t>(1);
                      w.PackValue<std::uint8_t>(0);
                      w.PackValue<std::uint16_t>(0);
                      w.PackValue<std::uint8_t>(0);
                    }),
            0);
  EXPECT_EQ(r.UnpackValue<std::uint8_t>(), 1);
  info = UnpackInfo(r);
  EXPECT_EQ(r.RemainingSize(), 0) << "without the want-record flag the reply ends after the info block";
  // The first argument says that the buffer holds a finished key. Where false is passed, it is a
  // record from which the key is taken.
  ASSERT_TRUE(local->Find(true, key.data(), 1, false, 0, nullptr));
  same("find");

  // A range from "item 12" to "item 16" on ByValue: 12..16 (5 records).
  std::vector<std::uint8_t> endKey(key.size());
  // In text order item 12, 13, 14, 15 and 16 follow each other directly, which gives the five
  // records.
  local->GetKeyValues(Image(*local, 16, "item 16").data(), endKey.data());
  ASSERT_EQ(Request(*t.c, REQUEST_SETRANGE,
                    [&](TVARNEXMessageWriter& w) {
                      w.PackValue(t.cursor);
                      position(w);
                      w.Pack(key.data(), static_cast<std::uint32_t>(key.size()));
                      w.PackValue<std::int32_t>(1);
                      w.Pack(endKey.data(), static_cast<std::uint32_t>(endKey.size()));
                      w.PackValue<std::int32_t>(1);
                    }),
            0);
  info = UnpackInfo(r);
  local->SetRange(true, key.data(), 1, endKey.data(), 1);
  EXPECT_EQ(info.Count, 5);
  same("range");

  // Three steps forward leave the server unsynchronised; the next request's position items
  // move it back to the client's record (the first of the three) once.
  ASSERT_EQ(Request(*t.c, REQUEST_SETTOBEGIN, [&](TVARNEXMessageWriter& w) { w.PackValue(t.cursor); }), 0);
  info = UnpackInfo(r);
  ASSERT_EQ(Request(*t.c, REQUEST_GETNEXTRECORD,
                    [&](TVARNEXMessageWriter& w) {
                      w.PackValue(t.cursor);
                      position(w);
                      w.PackValue<std::int32_t>(3);
                    }),
            0);
  r.UnpackValue<std::uint16_t>();
  // Three entries came, but the client takes just the first as its current record. The server's
  // cursor, meanwhile, has moved on to the third.
  const TCursorInfo firstOfThree = UnpackInfo(r);
  info = firstOfThree;
  std::vector<std::uint8_t> current(local->RecordSize());
  auto getCurrent = [&] {
    EXPECT_EQ(Request(*t.c, REQUEST_GETCURRECORD,
                      [&](TVARNEXMessageWriter& w) {
                        w.PackValue(t.cursor);
                        position(w);
                        w.Pack(current.data(), static_cast<std::uint32_t>(current.size()));
                        w.PackValue<std::uint8_t>(0);
                      }),
              0);
    EXPECT_EQ(r.UnpackValue<std::uint16_t>(), 0);
    return UnpackInfo(r);
  };
  EXPECT_EQ(getCurrent().Bookmark, firstOfThree.Bookmark) << "moved to the client's record";
  // Synchronised again: other position items change nothing.
  info.Bookmark.assign(info.Bookmark.size(), 0xff);
  EXPECT_EQ(getCurrent().Bookmark, firstOfThree.Bookmark) << "the mark is set again";

  // 220: the source is moved to the client's idea of its position, then the cursor follows it.
  const std::int32_t source = CreateCursor(*t.c, t.db);
  OpenCursor(*t.c, source);
  ASSERT_EQ(Request(*t.c, REQUEST_SETTORECNO,
                    [&](TVARNEXMessageWriter& w) {
                      w.PackValue(source);
                      w.PackValue<std::int32_t>(15);
                    }),
            0);
  const TCursorInfo fifteen = UnpackInfo(r);
  ASSERT_EQ(Request(*t.c, REQUEST_SETTORECNO,
                    [&](TVARNEXMessageWriter& w) {
                      // The source is moved on to record 3 after the bookmark of record 15 was
                      // kept, so its position on the server and the one sent for it differ.
                      w.PackValue(source);
                      w.PackValue<std::int32_t>(3);
                    }),
            0);
  ASSERT_EQ(Request(*t.c, REQUEST_SETTOCURSOR,
                    [&](TVARNEXMessageWriter& w) {
                      w.PackValue(t.cursor);
                      position(w);
                      w.PackValue(source);
                      w.Pack(fifteen.Bookmark.data(), static_cast<std::uint32_t>(fifteen.Bookmark.size()));
                      w.PackValue<std::uint8_t>(0);
                      w.PackValue<std::uint8_t>(0);
                    }),
            0);
  // Compared by physical record number, because the source is on the primary index and the other
  // cursor on ByValue, where the same record has another number. Record 15 lies within the range
  // still set from item 12 to item 16.
  EXPECT_EQ(UnpackInfo(r).Physical, fifteen.Physical) << "the source's client position, not its server one";

  // 340 with NearSet reports true even for a bookmark no record has.
  std::vector<std::uint8_t> nowhere(fifteen.Bookmark.size(), 0x7f);
  for (std::uint8_t nearSet : {1, 0}) {
    ASSERT_EQ(Request(*t.c, REQUEST_SETTOBOOKMARK,
                      [&](TVARNEXMessageWriter& w) {
                        w.PackValue(t.cursor);
                        w.Pack(nowhere.data(), static_cast<std::uint32_t>(nowhere.size()));
                        w.PackValue(nearSet);
                        w.PackValue<std::uint8_t>(0);
                      }),
              0);
    // The answer equals the flag: 1 when a near position was allowed, 0 when an exact match was
    // asked for.
    EXPECT_EQ(r.UnpackValue<std::uint8_t>(), nearSet);
  }
}

// The client's cursor on a remote database: created (140), opened with the static block on
// its table's first cursor only (150), closed (160) and freed (170) on the server.
TEST_F(CursorRequests, ARemoteCursorOpensClosesAndFreesTheServersCursor) {
  TVARNEXSessionManager* session = nullptr;
  const auto client = ClientEngine(session);
  auto& remote = static_cast<TVARNEXRemoteSessionClient&>(*session->Remote);
  TVARNEXDatabaseManager* db = session->OpenDatabase(Served, "", false, false, false);
  // Looks at the server's session directly instead of through a request. Acquiring it holds a lock
  // on the session, which has to be given back before the client's next request. Without a session
  // the result is -1.
  auto serverCursors = [&] {
    TVARNEXServerSession* s = manager_->AcquireServerSession(remote.RemoteID(), true);
    EXPECT_NE(s, nullptr);
    const std::int32_t n = s ? s->Cursors().Count() : -1;
    if (s) manager_->UnlockSession(*s);
    return n;
  };
  std::unique_ptr<TVARNEXCursor> local(LocalCursor());
  auto* first = new TVARNEXCursor(db);
  // Constructing a cursor on a remote database already creates the one on the server, before a
  // table is named.
  EXPECT_NE(first->RemoteID(), 0u);
  first->SetTableName("Items");
  first->OpenCursor();
  auto* second = new TVARNEXCursor(db);
  second->SetTableName("Items");
  second->OpenCursor();  // no static block: the table manager has the structure
  EXPECT_EQ(serverCursors(), 2);
  for (TVARNEXCursor* c : {first, second}) {
    EXPECT_TRUE(c->IsOpen());
    EXPECT_EQ(c->FieldCount(), local->FieldCount());
    EXPECT_EQ(c->RecordSize(), local->RecordSize());
    EXPECT_EQ(c->RecordCount(), Rows);
    EXPECT_EQ(c->TotalRecordCount(), Rows);
    EXPECT_EQ(c->IndexPos(), 0);
    EXPECT_TRUE(c->FBOF);
    EXPECT_EQ(c->GetFieldDefinition(2)->FieldName.Get(), "VALUE");
  }
  // Both cursors share one table manager, which is where the second got its structure from.
  EXPECT_EQ(first->TableManager, second->TableManager);
  first->CloseCursor();
  EXPECT_FALSE(first->IsOpen());
  delete first;
  // Deleting the client's cursor is what frees the server's, so the count follows the deletes.
  EXPECT_EQ(serverCursors(), 1);
  delete second;
  EXPECT_EQ(serverCursors(), 0);
  // An unknown table travels back as the server's error.
  auto* missing = new TVARNEXCursor(db);
  missing->SetTableName("Nowhere");
  EXPECT_THROW(missing->OpenCursor(), EVARNEXEngineError);
  EXPECT_FALSE(missing->IsOpen());
  // The failed open leaves a cursor that is valid but closed. It still has its counterpart on the
  // server, and deleting it frees that too.
  delete missing;
  EXPECT_EQ(serverCursors(), 0);
}

// A remote browse returns the local cursor's records and positions; ten steps with
// RecordsToRead 10 cost one request, the eleventh another, and a turn asks the server again.
TEST_F(CursorRequests, ARemoteBrowseReadsWhatALocalOneReadsWithKeptEntries) {
  TVARNEXSessionManager* session = nullptr;
  const auto client = ClientEngine(session);
  int requests = 0;
  session->OnSend = [&](std::int32_t done, std::uint16_t) {
    // The callback may run several times for one request as its bytes go out. A progress of 0
    // marks the start, so each request is counted once.
    if (done == 0) ++requests;
  };
  TVARNEXDatabaseManager* db = session->OpenDatabase(Served, "", false, false, false);
  auto remote = OpenedOn(db);
  std::unique_ptr<TVARNEXCursor> local(LocalCursor());
  remote->RecordsToRead = 10;
  remote->SetToBegin();
  local->SetToBegin();
  std::vector<std::uint8_t> a(local->RecordSize()), b(local->RecordSize());
  // Counted from here, so that opening and positioning are left out.
  const int before = requests;
  // Moves both cursors one step and compares the result, the record, both record numbers and the
  // end flags. The steps have to stay paired, since one that moved just one cursor would upset the
  // comparisons after it.
  auto step = [&](bool forward, const char* what) {
    SCOPED_TRACE(what);
    const std::uint16_t ra = forward ? remote->GetNextRecord(a.data()) : remote->GetPriorRecord(a.data());
    const std::uint16_t rb = forward ? local->GetNextRecord(b.data()) : local->GetPriorRecord(b.data());
    EXPECT_EQ(ra, rb);
    EXPECT_EQ(a, b);
    EXPECT_EQ(remote->RecordNumber(), local->RecordNumber());
    EXPECT_EQ(remote->PhysicalRecordNumber(), local->PhysicalRecordNumber());
    EXPECT_EQ(remote->FBOF, local->FBOF);
    EXPECT_EQ(remote->FEOF, local->FEOF);
  };
  for (int i = 0; i < 10; ++i) {
    step(true, "first ten");
    // Semaphores leave the kept entries.
    if (i == 4) {
      EXPECT_TRUE(remote->LockSemaphore(1));
      EXPECT_TRUE(remote->UnlockSemaphore(1));
    }
  }
  // One read that brought ten records and two requests for the semaphore. Had the semaphore calls
  // dropped the kept entries, a further read would have been needed.
  EXPECT_EQ(requests - before, 3);
  step(true, "eleventh");
  // The ten kept entries are used up, so this step has to ask again.
  EXPECT_EQ(requests - before, 4);
  // Just the first of the three steps back costs a request, and the other two use the entries it
  // brought.
  for (int i = 0; i < 3; ++i) step(false, "back");
  EXPECT_EQ(requests - before, 5) << "a turn asks the server from the client's record";
  // The cursors stand on record 8 after eleven steps forward and three back. Twelve more reach
  // record 20, and the rest repeat the step at the end of the file.
  for (int i = 0; i < 30; ++i) step(true, "to the end and past it");
  EXPECT_TRUE(remote->FEOF);
  remote->SetToEnd();
  local->SetToEnd();
  step(false, "from the end");
  // Jumping to a record must also drop entries read earlier, or the next step would not return
  // record 8.
  EXPECT_TRUE(remote->SetToRecordNumber(7));
  local->SetToRecordNumber(7);
  step(true, "after record 7");
}

// 10,000 rows browsed remotely, forward then backward, give the local cursor's records,
// bookmarks and record numbers.
TEST_F(CursorRequests, TenThousandRowsBrowseRemotelyAsLocally) {
  {
    TVARNEXCursor* c = CreateTable("Big", dtString, 20);
    for (std::int32_t id = 1; id <= 10000; ++id) {
      // IDs run downwards from 10000, so the order of the primary index is the reverse of the
      // order in the file, and record number and physical number differ. The remainder makes many
      // rows share a value.
      auto r = Image(*c, 10001 - id, "row " + std::to_string(id % 977));
      c->AppendRecord(r.data());
    }
    delete c;
  }
  TVARNEXSessionManager* session = nullptr;
  const auto client = ClientEngine(session);
  TVARNEXDatabaseManager* db = session->OpenDatabase(Served, "", false, false, false);
  std::unique_ptr<TVARNEXCursor> remote(new TVARNEXCursor(db));
  remote->SetTableName("Big");
  remote->OpenCursor();
  std::unique_ptr<TVARNEXCursor> local(new TVARNEXCursor(localDb_));
  local->SetTableName("Big");
  local->OpenCursor();
  // Each request fetches up to a hundred records, so the browse crosses many borders between one
  // set of kept entries and the next.
  remote->RecordsToRead = 100;
  ASSERT_EQ(remote->RecordCount(), 10000);
  std::vector<std::uint8_t> a(local->RecordSize()), b(local->RecordSize()), mark(BookmarkBufferSize);
  // Differences are counted and not reported row by row, which keeps a failure to one line instead
  // of thousands.
  int differences = 0, rows = 0;
  for (bool forward : {true, false}) {
    for (;;) {
      const std::uint16_t ra = forward ? remote->GetNextRecord(a.data()) : remote->GetPriorRecord(a.data());
      const std::uint16_t rb = forward ? local->GetNextRecord(b.data()) : local->GetPriorRecord(b.data());
      local->GetBookmark(mark.data());
      if (ra != rb || a != b || remote->RecordNumber() != local->RecordNumber() ||
          std::memcmp(remote->BookmarkBuffer.data(), mark.data(), local->BookmarkSize()) != 0)
        ++differences;
      // The comparison comes before this exit, so the result at either end is compared too,
      // although it does not count as a row.
      if (ra != 0) break;
      ++rows;
    }
  }
  // 10000 forward and 10000 back. The way back starts from the end that the first pass reached,
  // without a new positioning.
  EXPECT_EQ(rows, 20000);
  EXPECT_EQ(differences, 0);
}

// The remote cursor's searches, ranges, bookmarks and index switches give the positions of a
// local cursor on the same folder.
TEST_F(CursorRequests, ARemoteCursorSearchesRangesAndSwitchesIndexesAsALocalOne) {
  TVARNEXSessionManager* session = nullptr;
  const auto client = ClientEngine(session);
  TVARNEXDatabaseManager* db = session->OpenDatabase(Served, "", false, false, false);
  auto remote = OpenedOn(db);
  std::unique_ptr<TVARNEXCursor> local(LocalCursor());
  const std::uint32_t size = local->RecordSize();
  std::vector<std::uint8_t> a(size), b(size), mb(BookmarkBufferSize);
  // Also reads the current record through both cursors. It overwrites a, b and mb, and some later
  // lines use what it leaves there.
  auto same = [&](const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(remote->RecordNumber(), local->RecordNumber());
    EXPECT_EQ(remote->PhysicalRecordNumber(), local->PhysicalRecordNumber());
    EXPECT_EQ(remote->RecordCount(), local->RecordCount());
    EXPECT_EQ(remote->FBOF, local->FBOF);
    EXPECT_EQ(remote->FEOF, local->FEOF);
    EXPECT_EQ(remote->GetCurrentRecord(a.data(), false), local->GetCurrentRecord(b.data(), false));
    EXPECT_EQ(a, b);
    local->GetBookmark(mb.data());
    EXPECT_EQ(0, std::memcmp(remote->BookmarkBuffer.data(), mb.data(), local->BookmarkSize()));
  };
  for (TVARNEXCursor* c : {remote.get(), local.get()}) c->SetIndexName("ByValue");
  EXPECT_EQ(remote->IndexPos(), 1);
  EXPECT_EQ(remote->KeySize(), local->KeySize());
  // In text order the fourth value is item 12, so this also tells the order of ByValue from that
  // of the IDs.
  for (TVARNEXCursor* c : {remote.get(), local.get()}) c->SetToRecordNumber(4);
  same("record 4 by value");
  // Find by a record's key, exact and soft; the record comes with the reply when asked.
  for (const char* value : {"item 7", "item 75", "zzz"}) {
    SCOPED_TRACE(value);
    for (bool soft : {false, true}) {
      // The ID 0 does not matter here: the key is taken from the record for the active index,
      // which has just the second field.
      auto key = Image(*local, 0, value);
      std::vector<std::uint8_t> got(size), want(size);
      EXPECT_EQ(remote->Find(false, key.data(), 1, soft, 0, got.data()),
                local->Find(false, key.data(), 1, soft, 0, want.data()));
      EXPECT_EQ(got, want);
      same(soft ? "soft" : "exact");
    }
  }
  // Locate on the second field, case-insensitive and partial, with and without the record.
  const std::uint16_t fields[] = {2};
  for (const char* value : {"ITEM 12", "item 1", "none"}) {
    SCOPED_TRACE(value);
    auto values = Image(*local, 0, value);
    EXPECT_EQ(remote->Locate(1, fields, values.data(), true, 0, nullptr),
              local->Locate(1, fields, values.data(), true, 0, nullptr));
    same("locate");
    std::vector<std::uint8_t> got(size), want(size);
    // The second search respects case and is partial, so the value in capitals takes another path
    // than in the first.
    EXPECT_EQ(remote->Locate(1, fields, values.data(), false, 4, got.data()),
              local->Locate(1, fields, values.data(), false, 4, want.data()));
    EXPECT_EQ(got, want);
    same("partial locate");
  }
  // A range of IDs on the primary index, browsed; reset.
  for (TVARNEXCursor* c : {remote.get(), local.get()}) c->SetIndexPos(0);
  same("back on the primary index");
  // On the primary index just the IDs count, so the second field can stay empty. IDs 5 to 9 give
  // the five records checked below.
  auto low = Image(*local, 5, ""), high = Image(*local, 9, "");
  for (TVARNEXCursor* c : {remote.get(), local.get()}) {
    c->SetRange(false, low.data(), 1, high.data(), 1);
    c->SetToBegin();
  }
  EXPECT_EQ(remote->RecordCount(), 5);
  // Five steps read the range and two more go past its end, where both cursors must report the
  // same.
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(remote->GetNextRecord(a.data()), local->GetNextRecord(b.data()));
    same("in the range");
  }
  for (TVARNEXCursor* c : {remote.get(), local.get()}) c->ResetRange();
  EXPECT_EQ(remote->RecordCount(), Rows);
  // A bookmark of the local cursor sets the remote one; a second remote cursor follows it.
  local->SetToRecordNumber(13);
  local->GetBookmark(mb.data());
  // A bookmark can pass from one cursor to the other because both are on the same table and the
  // same index.
  EXPECT_TRUE(remote->SetToBookmark(mb.data(), false, false));
  same("set to a bookmark");
  auto other = OpenedOn(db);
  other->SetToCursor(*remote);
  EXPECT_EQ(other->RecordNumber(), 13);
  EXPECT_EQ(other->GetCurrentRecord(a.data(), false), 0);
  // b still holds record 13 from the comparison before the second cursor was opened.
  EXPECT_EQ(a, b);
  // Refresh, the flushes and the text-index parameters as the server's cursor has them.
  EXPECT_NO_THROW(remote->Refresh());
  same("refreshed");
  EXPECT_NO_THROW(remote->FlushBuffers({}));
  EXPECT_NO_THROW(remote->FlushOSBuffers());
  EXPECT_EQ(remote->TextStopWords().Items(), local->TextStopWords().Items());
  EXPECT_EQ(remote->TextSpaceChars(), local->TextSpaceChars());
  EXPECT_EQ(remote->TextIncludeChars(), local->TextIncludeChars());
  // Physical order has no name the server switches by.
  EXPECT_EQ(EngineErrorOf([&] { remote->SetIndexPos(PhysicalOrderPosition); }), VARNEX_INVALIDINDEXNAME);
}

// The remote cursor's record changes, record blocks, locks and semaphores, seen by a local
// cursor on the same folder.
TEST_F(CursorRequests, ARemoteCursorChangesRecordsAndBlocksAndLocksOnTheServer) {
  TVARNEXSessionManager* session = nullptr;
  const auto client = ClientEngine(session);
  TVARNEXDatabaseManager* db = session->OpenDatabase(Served, "", false, false, false);
  auto remote = OpenedOn(db);
  std::unique_ptr<TVARNEXCursor> local(LocalCursor());
  const std::uint32_t size = local->RecordSize(), bs = local->BookmarkSize();
  ASSERT_EQ(remote->BookmarkSize(), bs);
  std::vector<std::uint8_t> a(size), b(size);
  // An edit reads the record and then locks it, comparing with what it read.
  auto edit = [](TVARNEXCursor& c, std::vector<std::uint8_t>& r) {
    const std::uint16_t read = c.GetCurrentRecord(r.data(), false);
    return read != 0 ? read : c.GetCurrentRecord(r.data(), true);
  };
  // Looks the ID up through the local cursor and so shows what is really stored. It moves that
  // cursor to the record and leaves the record in b.
  auto localValue = [&](std::int32_t id) {
    auto key = Image(*local, id, "");
    if (!local->Find(false, key.data(), 1, false, 0, b.data())) return std::string("(none)");
    char text[32] = {};
    bool isNull = false;
    local->GetField(2, b.data(), text, isNull);
    return std::string(text);
  };
  // Append, modify, delete.
  auto row = Image(*local, 100, "appended");
  remote->AppendRecord(row.data());
  EXPECT_EQ(remote->RecordCount(), Rows + 1);
  // ID 100 is higher than the others, so the new record comes last, and the remote cursor stands
  // on it after the append.
  EXPECT_EQ(remote->RecordNumber(), Rows + 1);
  EXPECT_EQ(localValue(100), "appended");
  ASSERT_EQ(edit(*remote, a), 0);
  const std::string changed = "changed";
  // Changes just the buffer; the server learns of it with ModifyRecord.
  remote->PutField(2, a.data(), changed.c_str());
  remote->ModifyRecord(a.data());
  EXPECT_EQ(localValue(100), "changed");
  // The record is read again because the buffer has to match what is stored when the delete is
  // asked for.
  ASSERT_EQ(remote->GetCurrentRecord(a.data(), false), 0);
  remote->DeleteRecord(a.data());
  EXPECT_EQ(localValue(100), "(none)");
  EXPECT_EQ(remote->RecordCount(), Rows);
  // A key violation travels back as the server's error.
  auto duplicate = Image(*local, 3, "again");
  EXPECT_EQ(EngineErrorOf([&] { remote->AppendRecord(duplicate.data()); }), VARNEX_KEYVIOL);
  // A record locked by GetCurrentRecord and given back by CancelRecord.
  remote->SetToRecordNumber(2);
  ASSERT_EQ(edit(*remote, a), 0);
  local->SetToRecordNumber(2);
  // A record held by the other side raises an exception in the locking read instead of returning a
  // code, hence the wrapper.
  EXPECT_EQ(EngineErrorOf([&] { edit(*local, b); }), VARNEX_RECLOCKFAILED);
  remote->CancelRecord();
  EXPECT_EQ(edit(*local, b), 0);
  local->CancelRecord();
  ASSERT_EQ(edit(*remote, a), 0);
  // A second way to release the lock besides CancelRecord. The local edit that follows would fail
  // if it did not.
  remote->UnlockRecord(0);
  EXPECT_EQ(edit(*local, b), 0);
  local->CancelRecord();
  // Semaphores and the table lock.
  EXPECT_TRUE(remote->LockSemaphore(3));
  // A semaphore held elsewhere gives false, while the table lock below raises an error.
  EXPECT_FALSE(local->LockSemaphore(3));
  EXPECT_TRUE(remote->UnlockSemaphore(3));
  EXPECT_TRUE(local->LockSemaphore(3));
  EXPECT_TRUE(local->UnlockSemaphore(3));
  remote->LockTable();
  EXPECT_EQ(EngineErrorOf([&] { local->LockTable(); }), VARNEX_LOCKED);
  remote->UnlockTable();
  EXPECT_NO_THROW(local->LockTable());
  local->UnlockTable();

  // Block reads give the local cursor's blocks.
  constexpr std::int32_t n = 50;
  // The pairs start out as zeros and are compared in full, so bytes beyond the records read have
  // to agree too: neither side may write more than the other.
  std::vector<std::uint8_t> ra(n * size), rb(n * size), ba(n * bs), bb(n * bs);
  auto sameBlock = [&](const char* what, std::uint16_t resultA, std::int32_t readA, std::uint16_t resultB,
                       std::int32_t readB) {
    SCOPED_TRACE(what);
    EXPECT_EQ(resultA, resultB);
    EXPECT_EQ(readA, readB);
    EXPECT_EQ(ra, rb);
    EXPECT_EQ(ba, bb);
    EXPECT_EQ(remote->RecordNumber(), local->RecordNumber());
  };
  {
    // Separate counts, because each call replaces the wanted number with the number read.
    std::int32_t na = n, nb = n;
    const auto x = remote->ReadFirstRecordBlock(na, ra.data(), ba.data());
    const auto y = local->ReadFirstRecordBlock(nb, rb.data(), bb.data());
    EXPECT_EQ(na, Rows);
    EXPECT_EQ(x, VARNEX_EOF);
    sameBlock("first", x, na, y, nb);
  }
  {
    std::int32_t na = 5, nb = 5;
    const auto x = remote->ReadLastRecordBlock(na, ra.data(), ba.data());
    const auto y = local->ReadLastRecordBlock(nb, rb.data(), bb.data());
    sameBlock("last", x, na, y, nb);
    na = nb = 4;
    // Starts from where the read before left each cursor. The chain of reads therefore also checks
    // the position after a block, not just its contents.
    const auto p = remote->ReadPriorRecordBlock(na, ra.data(), ba.data());
    const auto q = local->ReadPriorRecordBlock(nb, rb.data(), bb.data());
    sameBlock("prior", p, na, q, nb);
    na = nb = 3;
    const auto s = remote->ReadNextRecordBlock(na, ra.data(), ba.data());
    const auto t = local->ReadNextRecordBlock(nb, rb.data(), bb.data());
    sameBlock("next", s, na, t, nb);
    na = nb = 6;
    const auto u = remote->ReadAbsoluteRecordBlock(8, na, ra.data(), ba.data());
    const auto v = local->ReadAbsoluteRecordBlock(8, nb, rb.data(), bb.data());
    sameBlock("absolute", u, na, v, nb);
    // The bookmark of the second record in the block. It is copied because the next read writes
    // over the buffer it comes from.
    std::vector<std::uint8_t> mark(bb.begin() + bs, bb.begin() + 2 * bs);
    na = nb = 4;
    const auto w = remote->ReadBookmarkRecordBlock(2, mark.data(), false, na, ra.data(), ba.data());
    const auto z = local->ReadBookmarkRecordBlock(2, mark.data(), false, nb, rb.data(), bb.data());
    sameBlock("from a bookmark", w, na, z, nb);
  }
  // Refresh a block of three after a local change to the second; delete the block after a
  // local delete of the third: two go, the third's slot has status 1 and 8708.
  {
    std::int32_t three = 3;
    remote->ReadFirstRecordBlock(three, ra.data(), ba.data());
    local->SetToRecordNumber(2);
    edit(*local, b);
    const std::string value = "local edit";
    local->PutField(2, b.data(), value.c_str());
    local->ModifyRecord(b.data());
    remote->RefreshRecordBlock(3, ra.data(), ba.data());
    // The second slot begins one record size into the buffer, and its first byte is the status.
    EXPECT_EQ(ra[size], 0) << "status 0";
    char text[32] = {};
    bool isNull = false;
    remote->GetField(2, ra.data() + size, text, isNull);
    EXPECT_STREQ(text, "local edit");
    local->SetToRecordNumber(3);
    local->GetCurrentRecord(b.data(), false);
    // The remote side still holds the third record as it was, so its bookmark now leads to a
    // record that is gone.
    local->DeleteRecord(b.data());
    std::int32_t deleted = -1;
    remote->DeleteRecordBlock(3, deleted, ra.data(), ba.data());
    EXPECT_EQ(deleted, 2);
    std::int32_t code = 0;
    // The third slot begins at twice the record size; for 56-byte records its status is at 112 and
    // its code at 113.
    std::memcpy(&code, ra.data() + 2 * size + 1, 4);
    EXPECT_EQ(ra[2 * size], 1);
    EXPECT_EQ(code, VARNEX_KEYORRECDELETED);
    local->Refresh();
    EXPECT_EQ(local->RecordCount(), Rows - 3);
  }
  // Add and update by field values (null flag and value per field).
  {
    const std::size_t valuesSize = remote->RecordBlockValuesSize();
    std::vector<std::uint8_t> values(valuesSize);
    const std::int32_t id = 500;
    // The values lie one after another without a header: a flag at 0, the ID at 1 to 4, the next
    // flag at 5 and the text from 6 on. The flag 1 means that a value is present. The buffer is
    // zeroed, so the text ends with a zero.
    values[0] = 1;
    std::memcpy(values.data() + 1, &id, 4);
    values[5] = 1;
    std::memcpy(values.data() + 6, "by block", 8);
    std::vector<std::uint8_t> image(size), mark(BookmarkBufferSize);
    std::int32_t added = 0;
    remote->AddRecordBlock(added, values.data(), values.size(), {}, image.data(), mark.data());
    EXPECT_EQ(added, 1);
    EXPECT_EQ(image[0], 0);
    EXPECT_EQ(localValue(500), "by block");
    // An update carries the record as read.
    auto key = Image(*local, id, "");
    // Reads the record as stored into the image and moves the cursor to it, so that the bookmark
    // copied next belongs to the same record.
    ASSERT_TRUE(remote->Find(false, key.data(), 1, false, 0, image.data()));
    std::memcpy(mark.data(), remote->BookmarkBuffer.data(), bs);
    // Eight characters like the text it replaces, so nothing of the old value remains and the zero
    // after it stays.
    std::memcpy(values.data() + 6, "updated!", 8);
    std::int32_t updated = 0;
    remote->UpdateRecordBlock(updated, values.data(), values.size(), {}, image.data(), mark.data());
    EXPECT_EQ(updated, 1);
    EXPECT_EQ(localValue(500), "updated!");
    // A key violation is the slot's status 2 with the code.
    added = -1;
    // The values still carry ID 500, which now exists. The count starts at -1, so the 0 checked
    // below must have been set by the call.
    remote->AddRecordBlock(added, values.data(), values.size(), {}, image.data(), mark.data());
    EXPECT_EQ(added, 0);
    EXPECT_EQ(image[0], 2);
    std::int32_t code = 0;
    std::memcpy(&code, image.data() + 1, 4);
    EXPECT_EQ(code, VARNEX_KEYVIOL);
  }
}

// The callbacks of a cursor request, at the scripted server: progress (no answer), data lost
// (its two bytes round-trip through the cursor's handler) and filter callbacks (answered on
// the client: a cursor of this database without a callback filter, or a cursor no database
// of the request has, rejects the record), then the final reply.
TEST_F(CursorRequests, ACursorRequestsCallbacksAreServedOnTheRequestingThread) {
  testing::TScriptedServer scripted;
  std::mutex lock;
  std::vector<int> answers;
  std::int32_t otherCursor = 0;
  scripted.Script = [&](testing::TScriptedServerThread& thread, std::uint16_t code, bool, std::uint16_t) {
    if (AnswerOpenDatabase(thread, code)) return;
    if (code == REQUEST_CREATECURSOR) {
      // The first cursor created gets 77, the number that the first filter callback uses, and the
      // next one a number after it.
      static std::atomic<std::int32_t> next{77};
      thread.BeginPack(0);
      thread.PackValue<std::int32_t>(next++);
      thread.EndPack();
      return;
    }
    // Requests other than the semaphore get an empty success, which is enough for the cursors to
    // be created and freed.
    if (code != REQUEST_LOCKSEMAPHORE) {
      thread.BeginPack(0);
      thread.EndPack();
      return;
    }
    // The callbacks, then the semaphore's answer.
    thread.CallbackProgress(40);
    bool proceed = true, stopAsking = false;
    // The two flags go out as true and false and come back as the client's handler left them.
    thread.CallbackDataLost(3, "field VALUE", proceed, stopAsking);
    const std::uint8_t image[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    // Three cursor numbers are tried: one that exists but has no callback filter, one of another
    // database, and one that does not exist. The client has to answer each with a rejection, and
    // must not leave the server waiting.
    const bool own = thread.CallbackFilter(image, sizeof image, 5, 77);
    const bool other = thread.CallbackFilter(image, sizeof image, 5, otherCursor);
    const bool none = thread.CallbackFilter(image, sizeof image, 5, 999);
    {
      std::lock_guard<std::mutex> g(lock);
      answers = {proceed, stopAsking, own, other, none};
    }
    thread.BeginPack(0);
    // The final reply. The 1 is what makes LockSemaphore return true.
    thread.PackValue<std::uint8_t>(1);
    thread.EndPack();
  };
  TVARNEXEngineManager client;
  TVARNEXSessionManager* session = ScriptedSession(client, scripted);
  TVARNEXDatabaseManager* db = session->OpenDatabase(Served, "", false, false, false);
  TVARNEXDatabaseManager* elsewhere = session->OpenDatabase("Elsewhere", "", false, false, false);
  // The handlers' state outlives the cursors.
  const std::thread::id requester = std::this_thread::get_id();
  std::vector<std::uint16_t> progress;
  std::string context;
  int cause = 0;
  bool onRequester = true;
  std::unique_ptr<TVARNEXCursor> cursor(new TVARNEXCursor(db));
  ASSERT_EQ(cursor->RemoteID(), 77u);
  std::unique_ptr<TVARNEXCursor> foreign(new TVARNEXCursor(elsewhere));
  // Set before LockSemaphore sends the request, since the script reads it while it serves that
  // request.
  otherCursor = static_cast<std::int32_t>(foreign->RemoteID());
  cursor->OnProgress = [&](std::uint16_t percent) {
    progress.push_back(percent);
    // Stays true just if each call of a handler came on the thread that made the request.
    onRequester &= std::this_thread::get_id() == requester;
  };
  cursor->OnDataLost = [&](std::uint8_t Cause, const std::string& Context, bool& Continue, bool& StopAsking) {
    cause = Cause;
    context = Context;
    EXPECT_TRUE(Continue);
    EXPECT_FALSE(StopAsking);
    // Both flags are turned round, so the answers seen by the script can have come from this
    // handler alone.
    Continue = false;
    StopAsking = true;
    onRequester &= std::this_thread::get_id() == requester;
  };
  EXPECT_TRUE(cursor->LockSemaphore(3));
  EXPECT_EQ(progress, (std::vector<std::uint16_t>{40}));
  EXPECT_EQ(cause, 3);
  EXPECT_EQ(context, "field VALUE");
  EXPECT_TRUE(onRequester);
  std::lock_guard<std::mutex> g(lock);
  // In order: do not proceed, stop asking, and three rejected records.
  EXPECT_EQ(answers, (std::vector<int>{0, 1, 0, 0, 0}));
}

// The golden bytes of the client's requests 140, 150, 250, 270 and 1270 (items after the frame
// header) as the real server reads them.
TEST_F(CursorRequests, TheClientsCursorRequestsKeepTheirGoldenBytes) {
  auto client = std::make_unique<TVARNEXEngineManager>();
  client->Initialize("varnex.lck");
  InstallRemoteTransport(*client);
  TVARNEXSessionManager* session = client->StartSession();
  // The session will own this object. The plain pointer is kept to read the recording and is valid
  // as long as the session holds it.
  auto* recording = new TRecordingRemote(engine_.RemoteSessionFactory(*session, RemoteSettings()));
  session->SetRemoteSession(std::unique_ptr<TVARNEXRemoteSession>(recording));
  session->Remote->Connect();
  session->Remote->Login();
  TVARNEXDatabaseManager* db = session->OpenDatabase(Served, "", false, false, false);
  // Drops whatever was recorded up to here, so that the first entry of each code comes from the
  // calls below.
  recording->Requests.clear();
  auto remote = OpenedOn(db);
  remote->RecordsToRead = 3;
  std::vector<std::uint8_t> r(remote->RecordSize());
  ASSERT_EQ(remote->GetNextRecord(r.data()), 0);
  auto row = Image(*remote, 21, "golden");
  remote->AppendRecord(row.data());
  std::vector<std::uint8_t> records(2 * remote->RecordSize()), marks(2 * remote->BookmarkSize());
  std::int32_t n = 2;
  remote->ReadNextRecordBlock(n, records.data(), marks.data());
  std::map<std::uint32_t, std::string> seen;
  // emplace does not replace an entry, so for each code the first request is the one compared.
  for (const auto& [code, items] : recording->Requests) seen.emplace(code, items);
  // Each item is its 4-byte length (little-endian) and its bytes; handles are the server's
  // first database (1) and cursor (1); the bookmark of the primary index is the key of ID 1
  // (a value flag and the sortable integer).
  const std::string handle = "04000000" "01000000", bookmark = "05000000" "0180000001";
  EXPECT_EQ(seen[REQUEST_CREATECURSOR], handle);
  // The name is five bytes, 49 74 65 6d 73, and the two flags after it are items of one byte each,
  // both 0.
  EXPECT_EQ(seen[REQUEST_OPENCURSOR], handle + "05000000" "4974656d73" "0100000000" "0100000000");
  // The BOF flag is 1 because nothing has been read yet, and the count is the RecordsToRead of 3.
  EXPECT_EQ(seen[REQUEST_GETNEXTRECORD], handle + bookmark + "0100000001" "0100000000" "04000000" "03000000");
  // The record has 25 zero bytes, the flag and the ID 21 as 15000000, then the flag, the six
  // letters and 19 zero bytes: 56 in all, which is the 38000000 in front of it.
  const std::string image = std::string(50, '0') + "01" "15000000" "01" "676f6c64656e" + std::string(38, '0');
  EXPECT_EQ(seen[REQUEST_APPENDRECORD],
            handle + bookmark + "0100000000" "0100000000" "38000000" + image + "0100000001" "04000000" "00000000");
  // A block read carries no position items, just the handle and the number of records wanted.
  EXPECT_EQ(seen[REQUEST_READNEXTRECORDBLOCK], handle + "04000000" "02000000");
}

}  // namespace
}  // namespace varnex
