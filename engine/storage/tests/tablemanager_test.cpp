/*
 * Drives the table manager against real files in a scratch folder and checks the bytes on disk,
 * the cached headers and the locks. A fixture supplies one engine and a database double whose
 * public fields set passwords, lock retries, kept-open tables and restricted transactions;
 * managers made on it act as sessions of one process. Swapping the operating system services for a
 * scope makes chosen reads, writes or syncs fail, and also counts lock calls. Cases with a second
 * process fork a child with its own engine, which reports through a pipe and waits while the test
 * looks. A newly created table must be closed and reopened before such a child can open it.
 */
#include "engine/storage/varnexen_tablemanager.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "engine/storage/tests/storage2_doubles.h"
#include "engine/storage/tests/storage_test_util.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_osfault.h"
#include "platform/tests/deadline.h"

namespace varnex {
namespace {

using testing::ErrorCodeOf;
using testing::MakeFields;
using testing::ReadWholeFile;
using testing::SampleBytes;
using testing::ScratchDir;
using Bytes = std::vector<std::uint8_t>;

// A database manager and session as the table manager sees them.
class TestTableDatabase : public TVARNEXTableDatabase, public TVARNEXDatabaseLockOwner {
 public:
  // The lock manager gets this object as its owner, so it is opened in the body, after the
  // remaining members have their initial values.
  TestTableDatabase(TVARNEXEngineManager& e, std::string dir) : engine(e), dir_(std::move(dir)), locks(&e, this) {
    locks.Open();
  }
  std::string ProperDatabaseName() const override { return "DB"; }
  std::string DatabaseDirectory() const override { return dir_ + "/"; }
  bool InMemory() const override { return false; }
  void ListTableNames(std::vector<std::string>& names) override { names.clear(); }
  bool KeepTablesOpen() const override { return keepOpen; }
  bool RestrictedTransaction() const override { return restricted; }
  bool IsRemote() const override { return false; }
  bool Connected() const override { return true; }
  TVARNEXDatabaseLockManager* LockManager() override { return &locks; }
  bool ForceBufferFlush() const override { return force; }
  bool StrictChangeDetection() const override { return false; }
  std::uint8_t LockRetries() const override { return retries; }
  std::uint16_t LockWait() const override { return wait; }
  void AddPassword(const std::string& text) override {
    // Empty text and passwords already present are ignored, so the list holds no duplicates.
    // Entries sit behind unique_ptr, which keeps pointers returned by GetDataPassword valid while
    // the vector grows.
    if (text.empty() || GetDataPassword(text)) return;
    passwords.push_back(std::make_unique<TVARNEXPassword>(&engine));
    passwords.back()->Initialize(text);
  }
  TVARNEXPassword* GetDataPassword(const std::string& text) override {
    for (auto& p : passwords) if (p->ComparePassword(text)) return p.get();
    return nullptr;
  }
  TVARNEXPassword* FindPasswordByDigest(const std::uint8_t* digest) override {
    for (auto& p : passwords) if (p->CompareDigest(digest)) return p.get();
    return nullptr;
  }
  // Gives up after a few questions, so a password that never matches (a broken cipher) fails
  // the test instead of asking for ever.
  bool AskForPassword() override {
    // Questions 1 to 10 reach onPassword and the 11th is refused outright. With no handler the
    // first question already gets false, which leaves asked at 1.
    if (++asked > 10) return false;
    return onPassword ? onPassword(*this) : false;
  }
  TVARNEXReplyReader* Reply() override { return nullptr; }

  TVARNEXEngineManager& engine;
  std::string dir_;
  TVARNEXDatabaseLockManager locks;
  std::vector<std::unique_ptr<TVARNEXPassword>> passwords;
  std::function<bool(TestTableDatabase&)> onPassword;
  bool keepOpen = false, restricted = false, force = false;
  // A small retry count and wait keep the many refused locks in these tests quick.
  std::uint8_t retries = 2;
  std::uint16_t wait = 5;
  int asked = 0;
};

// Every data type: string, date, memo, boolean, smallint, integer, float, BCD, bytes, time,
// timestamp, word, varbytes, largeint, blob.
std::vector<TVARNEXFieldDefinition> AllFields() {
  // Positions count from 1, so f[2] is field 3 and the last blob is field 15; the tests fetch blob
  // definitions by those two positions.
  auto f = MakeFields({{dtString, 20}, {dtDate, 0}, {dtBlob, 0}, {dtBoolean, 0}, {dtSmallInt, 0},
                       {dtInteger, 0}, {dtFloat, 0}, {dtBCD, 0}, {dtBytes, 8}, {dtTime, 0},
                       {dtTimeStamp, 0}, {dtWord, 0}, {dtVarBytes, 10}, {dtLargeInt, 0}, {dtBlob, 0}});
  f[2].SubType = stMemo;
  f[2].Compression = 6;
  return f;
}

// Describes a unique index over a single field, given by its position from 1. The caller supplies
// the key size; it is not derived from the field.
TVARNEXIndexDefinition SecondaryIndex(const std::string& name, std::uint16_t field, std::uint16_t keySize) {
  TVARNEXIndexDefinition d{};
  d.IndexName.Set(name);
  d.KeySize = keySize;
  d.KeyUnique = 1;
  d.KeyFieldCount = 1;
  d.KeyFields[0] = field;
  return d;
}

class TableManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { engine.Initialize("varnex.lck"); }

  // Returns a manager that is not yet open. Two managers with the same name act as two sessions of
  // this process on one table.
  std::unique_ptr<TVARNEXTableManager> Manager(const std::string& name = "ITEMS") {
    return std::make_unique<TVARNEXTableManager>(&engine, &db, name);
  }
  void Create(TVARNEXTableManager& t, const std::string& password = "", bool encrypted = false) {
    // The primary definition comes first and is left out of the count passed after the vector: two
    // entries here, count 1. The table is open when CreateTable returns.
    std::vector<TVARNEXIndexDefinition> indexes = {AutoPrimaryIndexDefinition(), SecondaryIndex("ByName", 1, 22)};
    t.CreateTable(0, 1, false, false, indexes, 1, AllFields(), -1, 512, 4096, "items", password, encrypted, 2);
  }
  // Appends a record whose bytes after the slot header are all Fill.
  void AddRecord(TVARNEXTableManager& t, std::uint8_t fill) {
    TVARNEXRecord* r = nullptr;
    const std::int32_t n = t.DataFile.GetNextFreeRecordNumber();
    // ASSERT_TRUE returns from this helper only, so the calling test is marked failed but
    // continues.
    ASSERT_TRUE(t.GetRecord(nullptr, n, r, false, 0));
    r->SetStatus(RecordActive);
    r->SetOriginalNumber(n);
    r->SetID(t.DataFile.GetNextRecordID());
    std::memset(r->Buffer() + 25, fill, r->Size() - 25);
    t.DataFile.IncRecordCount();
    t.PutRecord(r);
  }
  std::string FilePath(const std::string& name) const { return dir.Path(name); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(FilePath(name)); }
  // Reads the first four bytes of the file itself, not the cached header, so it shows what was
  // really written. A missing file or one under 4 bytes gives 0.
  std::int32_t StampOnDisk(const std::string& name) {
    const Bytes b = ReadWholeFile(FilePath(name));
    std::int32_t v = 0;
    if (b.size() >= 4) std::memcpy(&v, b.data(), 4);
    return v;
  }

  // The order matters at the end: db goes first, then the engine it refers to, and the folder is
  // removed last.
  ScratchDir dir;
  TVARNEXEngineManager engine;
  TestTableDatabase db{engine, dir.Root()};
};

// Takes one table through create, reopen, empty, rename and delete. The first round of checks
// follows a close and reopen, so it reads what reached the files.
TEST_F(TableManagerTest, ATableWithEveryFieldTypeGoesThroughItsLifecycle) {
  auto t = Manager();
  Create(*t);
  EXPECT_TRUE(Exists("ITEMS.dat"));
  EXPECT_TRUE(Exists("ITEMS.idx"));
  EXPECT_TRUE(Exists("ITEMS.blb"));
  AddRecord(*t, 7);
  auto memo = std::make_unique<TVARNEXBlobBuffer>(&engine, nullptr, *t.get()->DataFile.GetFieldDefinitionByPos(3));
  memo->Buffer = SampleBytes(5000);
  memo->Signature = t->DataFile.GetNextBlobSignature();
  // Writing sets the memo's BlockNumber. That number and the signature are what the read after the
  // reopen uses to find the 5000 bytes.
  t->BlobFile.WriteBlob(nullptr, *memo);
  t->FlushBuffers({});
  t->CloseTable({});
  EXPECT_FALSE(t->IsOpen());

  t->OpenTable({});
  EXPECT_FALSE(t->MissingIndex());
  EXPECT_EQ(t->RecordCount(), 1);
  EXPECT_EQ(t->DataFile.FieldCount(), 15);
  EXPECT_EQ(t->DataFile.BlobFieldCount(), 2);
  // Two definitions were passed to the create, but the primary one is not counted, and the text
  // index sits in a slot of its own.
  EXPECT_EQ(t->IndexFile.IndexCount(), 1);
  EXPECT_EQ(t->IndexFile.GetIndexDefinition(1)->IndexName.Get(), "ByName");
  EXPECT_EQ(t->IndexFile.GetIndexDefinition(TextIndexSlot)->IndexName.Get(), TextIndexName);
  TVARNEXBlobBuffer back(&engine, nullptr, *t->DataFile.GetFieldDefinitionByPos(3));
  back.BlockNumber = memo->BlockNumber;
  back.Signature = memo->Signature;
  EXPECT_TRUE(t->BlobFile.ReadBlob(nullptr, back));
  EXPECT_EQ(back.Buffer, SampleBytes(5000));

  t->EmptyTable();
  t->FlushBuffers({.ForceDataHeader = true, .ToDisk = true, .ForceBlobHeader = true, .ForceIndexHeader = true});
  EXPECT_EQ(t->RecordCount(), 0);
  EXPECT_EQ(t->PhysicalRecordsUsed(), 0);
  EXPECT_EQ(t->PhysicalBlocksUsed(), 0);
  t->CloseTable({});

  // Renaming works on the closed table. With false as the last argument the files keep their live
  // extensions; true would switch them to the backup ones.
  t->RenameTable(nullptr, "STOCK", false);
  EXPECT_FALSE(Exists("ITEMS.dat"));
  EXPECT_TRUE(Exists("STOCK.dat") && Exists("STOCK.idx") && Exists("STOCK.blb"));
  // The renamed table is opened through a new manager, which shows that the files alone carry it
  // under the new name.
  auto s = Manager("STOCK");
  s->OpenTable({});
  EXPECT_EQ(s->RecordCount(), 0);
  s->CloseTable({});
  s->DeleteTable();
  EXPECT_FALSE(Exists("STOCK.dat") || Exists("STOCK.idx") || Exists("STOCK.blb"));
}

// Tries names with separators, a drive colon, a control character, a parent reference and nothing
// at all, for create, open and rename alike. A refusal must come before any file is made.
TEST_F(TableManagerTest, TableNamesThatLeaveTheFolderAreRefused) {
  for (const std::string name : {"../outside", "sub/dir", "sub\\dir", "c:drive", "bad\x01name", "..", ""}) {
    SCOPED_TRACE(name);
    auto t = Manager(name);
    EXPECT_EQ(ErrorCodeOf([&] { Create(*t); }), VARNEX_OSEACCES);
    EXPECT_EQ(ErrorCodeOf([&] { t->OpenTable({.HeaderChecks = false}); }), VARNEX_OSEACCES);
    EXPECT_FALSE(t->IsOpen());
  }
  // The engine's lock file is the only entry allowed, so a refused create that left a partial file
  // fails here.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Root())) {
    EXPECT_EQ(entry.path().filename().string(), "varnex.lck");
  }
  // "../outside" would have landed next to the scratch folder, where the loop above does not look.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.Root()).parent_path() / "outside.dat"));
  auto t = Manager();
  Create(*t);
  t->CloseTable({});
  // A rename looks at the part after the last separator: "x/.." leaves "..", "x/" leaves nothing,
  // and "c:evil" still has its colon.
  for (const std::string name : {"x/..", "c:evil", "x/"}) {
    EXPECT_EQ(ErrorCodeOf([&] { t->RenameTable(nullptr, name, false); }), VARNEX_OSEACCES) << name;
  }
  EXPECT_TRUE(Exists("ITEMS.dat"));
  t->RenameTable(nullptr, "elsewhere/INSIDE", false);  // only the file-name part counts
  EXPECT_TRUE(Exists("INSIDE.dat"));
}

// Only the built-in definitions can be recreated. ByName was stored in the removed file, so the
// index count drops from 1 to 0 and MissingIndex tells the caller.
TEST_F(TableManagerTest, AMissingIndexFileIsRecreatedWithTheBuiltInDefinitions) {
  auto t = Manager();
  Create(*t);
  t->CloseTable({});
  std::filesystem::remove(FilePath("ITEMS.idx"));
  t->OpenTable({});
  EXPECT_TRUE(t->MissingIndex());
  EXPECT_EQ(t->IndexFile.IndexCount(), 0);
  EXPECT_TRUE(t->IndexFile.AutoPrimaryIndex());
  EXPECT_EQ(t->IndexFile.GetIndexDefinition(TextIndexSlot)->IndexName.Get(), TextIndexName);
  t->CloseTable({});
  EXPECT_TRUE(Exists("ITEMS.idx"));
}

// An index file cut short is kept under a free name beside the rebuilt one (an older damaged
// copy stays as it was), and the engine log says so.
TEST_F(TableManagerTest, AnIndexFileCutShortIsKeptBesideItsRebuiltOne) {
  auto t = Manager();
  Create(*t);
  t->CloseTable({});
  // 600 bytes is less than a whole index file, as the size check on the rebuilt one confirms.
  std::filesystem::resize_file(FilePath("ITEMS.idx"), 600);
  const Bytes cut = ReadWholeFile(FilePath("ITEMS.idx"));
  const Bytes older = SampleBytes(100, 7);
  // Occupies the first name a damaged copy would take, so the new copy has to move on to
  // ITEMS.idx.damaged2.
  testing::WriteWholeFile(FilePath("ITEMS.idx.damaged"), older);
  std::vector<std::string> log;
  engine.IsServer = true;  // the engine log reaches its handler in server mode
  engine.Events.OnServerLogEvent = [&](const TVARNEXLogRecord& r) {
    EXPECT_EQ(r.Category, lcWarning);
    log.emplace_back(r.Text, r.TextLength);
  };
  t->OpenTable({});
  // Turned off while log still exists: the handler holds a reference to this local vector, and the
  // engine outlives it.
  engine.IsServer = false;
  EXPECT_TRUE(t->MissingIndex());
  EXPECT_EQ(t->IndexFile.IndexCount(), 0);
  t->CloseTable({});
  EXPECT_TRUE(ReadWholeFile(FilePath("ITEMS.idx.damaged")) == older);
  EXPECT_TRUE(ReadWholeFile(FilePath("ITEMS.idx.damaged2")) == cut);
  EXPECT_GT(std::filesystem::file_size(FilePath("ITEMS.idx")), 600u);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("ITEMS.idx.damaged2"), std::string::npos) << log[0];
}

// Fails the first read of every index file opened while armed.
class IndexReadFaults : public TVARNEXFaultInjectingOSServices {
 public:
  TVARNEXFileHandle OpenFileHandle(std::string_view name, bool readOnly, bool exclusive, bool hidden,
                                   bool temporary) override {
    // The fault is armed as the index file is being opened, so reads of the data file made before
    // that go through.
    if (armed && name.ends_with(".idx")) FailNth(TVARNEXFaultOp::Read, 1, ERROR_IO_DEVICE);
    return TVARNEXFaultInjectingOSServices::OpenFileHandle(name, readOnly, exclusive, hidden, temporary);
  }
  bool armed = true;
};

// A read of the index file that the system fails (EIO) raises 9217 and rebuilds nothing: the
// file stays as it was, and opens whole once the disk reads again.
TEST_F(TableManagerTest, AnIOErrorReadingTheIndexFileRaisesAndChangesNothing) {
  auto t = Manager();
  Create(*t);
  t->CloseTable({});
  const Bytes before = ReadWholeFile(FilePath("ITEMS.idx"));
  {
    // The replacement services apply while use is alive. It is declared after faults and so
    // destroyed first, which restores the normal services before faults goes away.
    IndexReadFaults faults;
    TVARNEXScopedOSServices use(faults);
    EXPECT_EQ(ErrorCodeOf([&] { t->OpenTable({}); }), VARNEX_READERR);
    // Exactly one fault means the open gave up at the first failed read and did not try again.
    EXPECT_EQ(faults.FaultsFired(), 1u);
  }
  EXPECT_TRUE(ReadWholeFile(FilePath("ITEMS.idx")) == before);
  EXPECT_FALSE(Exists("ITEMS.idx.damaged"));
  t->OpenTable({});
  EXPECT_FALSE(t->MissingIndex());
  EXPECT_EQ(t->IndexFile.IndexCount(), 1);
  t->CloseTable({});
}

// A create that fails at any write leaves no table file behind.
TEST_F(TableManagerTest, ACreateThatFailsPartWayLeavesNoFiles) {
  // A first create with no fault counts the writes. The loop then repeats the create once per
  // write and fails a different one each time, so each point of interruption is covered.
  TVARNEXFaultInjectingOSServices faults;
  std::uint64_t writes = 0;
  {
    TVARNEXScopedOSServices use(faults);
    auto t = Manager("COUNT");
    Create(*t);
    // Taken before CloseTable, so writes made by closing are not counted as part of the create.
    writes = faults.Calls(TVARNEXFaultOp::Write);
    t->CloseTable({});
  }
  // Guards the loop below, which would prove little if hardly any writes had been counted.
  ASSERT_GT(writes, 3u);
  for (std::uint64_t n = 1; n <= writes; ++n) {
    SCOPED_TRACE(n);
    auto t = Manager();
    // Clears the call count and fault of the previous round, so that n counts from the start of
    // this create.
    faults.Reset();
    faults.FailNth(TVARNEXFaultOp::Write, n);
    {
      TVARNEXScopedOSServices use(faults);
      EXPECT_NE(ErrorCodeOf([&] { Create(*t); }), 0);
    }
    // Also a precondition of the next round, which creates ITEMS again in the same folder.
    EXPECT_FALSE(Exists("ITEMS.dat") || Exists("ITEMS.idx") || Exists("ITEMS.blb"));
    EXPECT_FALSE(t->IsOpen());
  }
  // A bad index definition fails after the data file was written.
  auto t = Manager();
  // "A" and "a" collide because index names are compared without regard to case. The count passed
  // is 2, again without the primary definition.
  std::vector<TVARNEXIndexDefinition> indexes = {AutoPrimaryIndexDefinition(), SecondaryIndex("A", 1, 22),
                                                 SecondaryIndex("a", 1, 22)};
  EXPECT_EQ(ErrorCodeOf([&] {
              t->CreateTable(0, 1, false, false, indexes, 2, AllFields(), -1, 512, 4096, "", "", false, 0);
            }),
            VARNEX_INDEXEXISTS);
  EXPECT_FALSE(Exists("ITEMS.dat") || Exists("ITEMS.idx") || Exists("ITEMS.blb"));
}

TEST_F(TableManagerTest, AnEncryptedTableNeedsItsPassword) {
  {
    auto t = Manager("SECRET");
    Create(*t, "pw", true);
    EXPECT_TRUE(t->HasPassword());
    EXPECT_TRUE(t->IsTablePassword("pw"));
    // Unlike index names, passwords are case-sensitive.
    EXPECT_FALSE(t->IsTablePassword("PW"));
    AddRecord(*t, 'Q');
    t->FlushBuffers({});
    t->CloseTable({});
  }
  // Searches the raw files for an index name, the text index's name and a run of the record's fill
  // byte. Stored unencrypted, the definitions or the record would show up here.
  for (const char* file : {"SECRET.dat", "SECRET.idx", "SECRET.blb"}) {
    const Bytes b = ReadWholeFile(FilePath(file));
    const std::string text(b.begin(), b.end());
    EXPECT_EQ(text.find("ByName"), std::string::npos) << file;
    EXPECT_EQ(text.find("Sys Text"), std::string::npos) << file;
    EXPECT_EQ(text.find("QQQQ"), std::string::npos) << file;
  }
  // Empties the database's password list, so the open cannot find "pw" there and has to ask.
  db.passwords.clear();
  auto t = Manager("SECRET");
  EXPECT_EQ(ErrorCodeOf([&] { t->OpenTable({}); }), VARNEX_NOTSUFFTABLERIGHTS);
  // No handler is set yet, so the first question is answered with false and the open stops there.
  EXPECT_EQ(db.asked, 1);
  EXPECT_FALSE(t->IsOpen());
  db.onPassword = [](TestTableDatabase& d) {
    // asked has already been raised when the handler runs, so question 1 gets the wrong password
    // and question 2 the right one. Returning true lets the open try again.
    d.AddPassword(d.asked == 1 ? "wrong" : "pw");
    return true;
  };
  // Without this reset the next question would be number 2, and the wrong password would never be
  // tried.
  db.asked = 0;
  t->OpenTable({});
  EXPECT_EQ(db.asked, 2);
  EXPECT_EQ(t->IndexFile.GetIndexDefinition(1)->IndexName.Get(), "ByName");
  TVARNEXRecord* r = nullptr;
  ASSERT_TRUE(t->GetRecord(nullptr, 1, r, false, 0));
  // Byte 30 lies in the filled part, which starts at 25, so reading 'Q' shows that the record was
  // decrypted.
  EXPECT_EQ(r->Buffer()[30], 'Q');
  t->PutRecord(r);
}

// Peer: openssl's Blowfish-CBC with a zero IV, keyed with the password's MD5, decrypts a
// record slot cut from the data file.
TEST_F(TableManagerTest, OpenSSLDecryptsARecordSlotOfAnEncryptedTable) {
  auto t = Manager("SECRET");
  Create(*t, "pw", true);
  AddRecord(*t, 'Z');
  TVARNEXRecord* r = nullptr;
  ASSERT_TRUE(t->GetRecord(nullptr, 1, r, false, 0));
  // Copied while the record is held, as the plain text that openssl has to reproduce from the
  // file.
  const Bytes plain(r->Buffer(), r->Buffer() + r->Size());
  t->PutRecord(r);
  t->FlushBuffers({});
  // Slot 1 starts directly after the header. The size is read while the table is still open.
  const std::int64_t at = t->DataFile.HeaderSize();
  t->CloseTable({});
  const Bytes file = ReadWholeFile(FilePath("SECRET.dat"));
  ASSERT_GE(file.size(), at + plain.size());
  testing::WriteWholeFile(FilePath("slot"), Bytes(file.begin() + at, file.begin() + at + plain.size()));
  TMD5Digest key;
  MD5String("pw", key);
  // The MD5 gives Blowfish a 16-byte key, passed as hex digits. -nopad is needed because the slot
  // carries no padding block for openssl to remove.
  const std::string command = "openssl enc -d -bf-cbc -provider legacy -provider default -nopad -K " +
                              MD5DigestToString(key) + " -iv 0000000000000000 -in " + FilePath("slot") +
                              " -out " + FilePath("plain") + " 2>/dev/null";
  // Blowfish lives in OpenSSL's legacy provider, which some systems lack, so a failing command
  // skips the test.
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "openssl without Blowfish";
  EXPECT_EQ(ReadWholeFile(FilePath("plain")), plain);
}

TEST_F(TableManagerTest, ARestoredIndexBackupKeepsNoTailOfTheNewerFile) {
  auto t = Manager();
  Create(*t);
  t->FlushBuffers({});
  // Declared before tempDb, so the folder is removed only after the database using it is gone.
  ScratchDir temp;
  TestTableDatabase tempDb(engine, temp.Root());
  t->InternalBackupIndex(&tempDb);
  const Bytes backup = ReadWholeFile(temp.Path("ITEMS.ibk"));
  ASSERT_FALSE(backup.empty());
  // Three extra pages make the index file longer than its backup, which gives the restore a tail
  // to remove.
  for (int i = 0; i < 3; ++i) {
    TVARNEXPage* p = nullptr;
    ASSERT_TRUE(t->GetPage(nullptr, 1, p, t->IndexFile.GetNextFreePageNumber()));
    p->SetPageType(ptLeaf);
    t->PutPage(p);
  }
  t->FlushBuffers({});
  EXPECT_GT(ReadWholeFile(FilePath("ITEMS.idx")).size(), backup.size());
  t->InternalRestoreIndex(&tempDb, false, false);
  // Comparing the whole file also checks its length: copying the backup over the start alone would
  // leave the new pages behind it.
  EXPECT_EQ(ReadWholeFile(FilePath("ITEMS.idx")), backup);
  // The open manager must also drop its cached header, or it would still count the three pages.
  EXPECT_EQ(t->PhysicalPagesUsed(), 0);
  EXPECT_TRUE(Exists("ITEMS.ibk"));  // moved into the table's own folder
  EXPECT_FALSE(std::filesystem::exists(temp.Path("ITEMS.ibk")));
}

// A server reply as a byte stream.
class TestReply : public TVARNEXReplyReader {
 public:
  template <typename T>
  void Add(const T& value) {
    // Copies the object's raw bytes, so it suits plain structs and numbers only. Items must be
    // added in the order the manager unpacks them.
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof value);
  }
  void Unpack(void* buffer, std::size_t size) override {
    // Reading beyond the reply marks the test failed and returns with the buffer unfilled.
    ASSERT_LE(at + size, bytes.size());
    std::memcpy(buffer, bytes.data() + at, size);
    at += size;
  }
  // The password is held apart from bytes, so returning it does not move at.
  std::string UnpackString() override { return password; }
  bool ReplyHasTablePassword() const override { return !password.empty(); }
  Bytes bytes;
  std::size_t at = 0;
  std::string password;
};

TEST_F(TableManagerTest, ARemoteTableTakesItsHeadersFromTheReply) {
  struct RemoteDatabase : TestTableDatabase {
    using TestTableDatabase::TestTableDatabase;
    bool IsRemote() const override { return true; }
    TVARNEXReplyReader* Reply() override { return &reply; }
    TestReply reply;
  } remote(engine, dir.Root());
  TVARNEXTableManager t(&engine, &remote, "ITEMS");
  // A remote table counts as open although no local data file is opened; its headers arrive later
  // through the reply.
  t.OpenTable({.HeaderChecks = false});
  EXPECT_TRUE(t.IsOpen());
  EXPECT_FALSE(t.DataFile.IsOpen());

  TestReply& r = remote.reply;
  r.Add(std::uint8_t{0});
  r.Add(std::uint8_t{1});  // marked read-only
  TVARNEXDataHeader data{};
  data.FieldCount = 1;
  data.RecordCount = 42;
  data.Encrypted = 1;
  // The digest of the database's own "pw" keys the table, never the reply's item.
  remote.AddPassword("pw");
  // Must come before Add(data), which copies the header as it stands at that moment.
  remote.GetDataPassword("pw")->GetProof(data.Digest);
  r.Add(data);
  r.password = "not the key";
  r.Add(MakeFields({{dtInteger, 0}})[0]);
  TVARNEXIndexHeader index{};
  // Three definitions follow although the count is 1: the primary and the text index are sent as
  // well but not counted.
  index.IndexCount = 1;
  r.Add(index);
  r.Add(AutoPrimaryIndexDefinition());
  r.Add(SecondaryIndex("ByName", 1, 5));
  r.Add(TextIndexDefinition());
  TVARNEXBlobHeader blob{};
  blob.NextEndingBlock = 9;
  r.Add(blob);
  t.UnpackStaticTableInfo();
  // Equality means the manager consumed the whole reply, with no item skipped or left over.
  EXPECT_EQ(r.at, r.bytes.size());
  EXPECT_TRUE(t.ReadOnly && t.MarkedReadOnly);
  EXPECT_EQ(t.RecordCount(), 42);
  EXPECT_EQ(t.GetFieldDefinitionByPos(1)->DataType, dtInteger);
  EXPECT_EQ(t.GetIndexDefinition(1)->IndexName.Get(), "ByName");
  EXPECT_EQ(t.GetIndexDefinition(TextIndexSlot)->IndexName.Get(), TextIndexName);
  // The unary plus hands EXPECT_EQ a copy of the value instead of a reference into the header.
  EXPECT_EQ(+t.BlobFile.GetHeader().NextEndingBlock, 9);
  EXPECT_TRUE(t.IsTablePassword("pw"));

  // The second reply reuses the same stream, so both the bytes and the read position have to start
  // again.
  r.bytes.clear();
  r.at = 0;
  r.Add(std::int32_t{7});
  r.Add(std::int32_t{100});
  r.Add(double{700000.5});
  r.Add(std::int32_t{6});
  // Takes four values in this order: physical records, last autoinc ID, update time, record count.
  // The count of 42 from the first reply becomes 6, below the 7 physical records.
  t.UnpackVariableTableInfo();
  EXPECT_EQ(t.PhysicalRecordsUsed(), 7);
  EXPECT_EQ(t.GetLastAutoIncID(), 100);
  EXPECT_DOUBLE_EQ(t.LastUpdated(), 700000.5);
  EXPECT_EQ(t.RecordCount(), 6);
  t.CloseTable({});
  EXPECT_FALSE(t.IsOpen());
}

TEST_F(TableManagerTest, CommitsKeepOrReleaseLocksAndRestrictedTransactionsTakeTheirLock) {
  auto t = Manager();
  Create(*t);
  t->CloseTable({});
  t->OpenTable({});
  t->StartTransaction();
  t->LockRecord(4);
  // LockRecord leaves a read lock on the table when it succeeds, so the tests follow each
  // successful call with ReadUnlockTable.
  t->ReadUnlockTable();
  // Inside a transaction this only marks the record: it stays locked until a commit that releases
  // locks, as the checks below show.
  t->UnlockRecord(4);
  AddRecord(*t, 1);
  // Taken after AddRecord, so the later rise of the stamp can only come from the commit.
  const std::int32_t stamp = StampOnDisk("ITEMS.dat");
  t->CommitTransaction(false, false);  // written, locks kept, still in the transaction
  EXPECT_TRUE(t->InTransaction());
  EXPECT_TRUE(t->RecordIsLocked(4));
  EXPECT_GT(StampOnDisk("ITEMS.dat"), stamp);
  t->CommitTransaction(false, true);
  EXPECT_FALSE(t->InTransaction());
  EXPECT_FALSE(t->RecordIsLocked(4));

  // In a restricted transaction StartTransaction itself takes the transaction lock. Both ways out,
  // commit and rollback, must leave LockStates at 0.
  db.restricted = true;
  t->StartTransaction();
  ASSERT_NE(t->TableLockManager(), nullptr);
  EXPECT_TRUE(t->TableLockManager()->Has(TVARNEXLockState::lsTransLocked));
  AddRecord(*t, 2);
  t->CommitTransaction(false, true);
  EXPECT_EQ(t->TableLockManager()->LockStates, 0);
  t->StartTransaction();
  AddRecord(*t, 3);
  t->RollbackTransaction();
  EXPECT_EQ(t->TableLockManager()->LockStates, 0);
  // The commits stored the records filled with 1 and 2; the one filled with 3 went with the
  // rollback.
  EXPECT_EQ(t->RecordCount(), 2);
}

TEST_F(TableManagerTest, RenamingToBackupExtensionsReplacesOlderBackups) {
  auto t = Manager();
  Create(*t);
  t->CloseTable({});
  // A three-byte file stands in the way as an older backup. The rename must replace it, not fail
  // or append.
  testing::WriteWholeFile(FilePath("ITEMS.dbk"), {1, 2, 3});
  const Bytes data = ReadWholeFile(FilePath("ITEMS.dat"));
  t->RenameTable(nullptr, "ITEMS", true);
  EXPECT_EQ(ReadWholeFile(FilePath("ITEMS.dbk")), data);
  EXPECT_TRUE(Exists("ITEMS.ibk") && Exists("ITEMS.bbk"));
  EXPECT_FALSE(Exists("ITEMS.dat") || Exists("ITEMS.idx") || Exists("ITEMS.blb"));
}

TEST_F(TableManagerTest, RecordTableAndSemaphoreLocksInOneProcess) {
  auto t = Manager();
  Create(*t);
  // Record numbers start at 1, so 0 is refused with the same code as a lock held elsewhere.
  EXPECT_EQ(ErrorCodeOf([&] { t->LockRecord(0); }), VARNEX_RECLOCKFAILED);
  t->LockRecord(5);
  t->ReadUnlockTable();
  EXPECT_TRUE(t->RecordIsLocked(5));
  // Record locks do not nest: a second lock by the same session is refused. The failed call needs
  // no ReadUnlockTable.
  EXPECT_EQ(ErrorCodeOf([&] { t->LockRecord(5); }), VARNEX_RECLOCKFAILED);
  // Even the session's own record lock stands in the way of its table lock.
  EXPECT_EQ(ErrorCodeOf([&] { t->LockTable(); }), VARNEX_LOCKED);
  t->UnlockRecord(5);
  EXPECT_EQ(ErrorCodeOf([&] { t->UnlockRecord(5); }), VARNEX_UNLOCKFAILED);
  t->LockRecord(20000);  // beyond the first bit count
  t->ReadUnlockTable();
  t->UnlockRecord(20000);

  t->LockTable();
  EXPECT_TRUE(t->TableIsLocked());
  // Under its own table lock a session needs no record locks, so LockRecord returns false without
  // raising and records nothing. There is no read lock to give back.
  EXPECT_FALSE(t->LockRecord(3));
  EXPECT_FALSE(t->RecordIsLocked(3));
  EXPECT_EQ(ErrorCodeOf([&] { t->LockTable(); }), VARNEX_LOCKED);
  t->UnlockTable();
  EXPECT_EQ(ErrorCodeOf([&] { t->UnlockTable(); }), VARNEX_UNLOCKFAILED);

  // Semaphores run from 1 to 1024. Values outside, and unlocking one that is not held, give false
  // where record locks would raise.
  EXPECT_FALSE(t->LockSemaphore(0));
  EXPECT_FALSE(t->LockSemaphore(1025));
  EXPECT_TRUE(t->LockSemaphore(1));
  EXPECT_TRUE(t->LockSemaphore(1024));
  EXPECT_TRUE(t->UnlockSemaphore(1));
  EXPECT_FALSE(t->UnlockSemaphore(1));
  t->UnlockAllSemaphores();
  EXPECT_FALSE(t->UnlockSemaphore(1024));
}

TEST_F(TableManagerTest, SeveralRecordLocksHeldAtOnceAreGivenBackInAnyOrder) {
  auto t = Manager();
  Create(*t);
  auto lock = [&](std::int32_t n) {
    t->LockRecord(n);
    t->ReadUnlockTable();
  };
  for (std::int32_t n : {7, 3, 9}) lock(n);
  for (std::int32_t n : {7, 3, 9}) {
    EXPECT_TRUE(t->RecordIsLocked(n)) << n;
    EXPECT_EQ(ErrorCodeOf([&] { t->LockRecord(n); }), VARNEX_RECLOCKFAILED) << n;
  }
  // Takes out a lock that is neither the first nor the last one taken; the others must survive,
  // and 3 must be free to lock again.
  t->UnlockRecord(3);
  EXPECT_FALSE(t->RecordIsLocked(3));
  lock(3);
  t->UnlockRecord(9);
  t->UnlockRecord(3);
  EXPECT_EQ(ErrorCodeOf([&] { t->UnlockRecord(9); }), VARNEX_UNLOCKFAILED);
  // Record 7 alone still refuses the table lock.
  EXPECT_EQ(ErrorCodeOf([&] { t->LockTable(); }), VARNEX_LOCKED);
  t->UnlockRecord(7);
  t->LockTable();
  t->UnlockTable();

  // Inside a transaction, records unlocked while others are held stay locked until the end.
  t->StartTransaction();
  for (std::int32_t n : {2, 3, 4}) lock(n);
  t->UnlockRecord(3);
  t->UnlockRecord(2);
  TVARNEXFaultInjectingOSServices calls;
  {
    TVARNEXScopedOSServices use(calls);
    lock(2);  // kept: locked again without a new byte lock
  }
  EXPECT_EQ(calls.Calls(TVARNEXFaultOp::Lock), 0u);
  // The record counts as locked once more, although no byte lock was placed, so a second attempt
  // is refused as usual.
  EXPECT_EQ(ErrorCodeOf([&] { t->LockRecord(2); }), VARNEX_RECLOCKFAILED);
  t->UnlockRecord(2);
  t->UnlockRecord(4);
  {
    TVARNEXScopedOSServices use(calls);
    calls.Reset();
    t->CommitTransaction(false, true);
  }
  EXPECT_EQ(calls.Calls(TVARNEXFaultOp::Unlock), 1u);  // 2, 3 and 4 as one run
  for (std::int32_t n : {2, 3, 4}) EXPECT_FALSE(t->RecordIsLocked(n)) << n;
  // Succeeds only if no record lock is left behind.
  t->LockTable();
  t->UnlockTable();
}

// A child process with its own engine on the same folder: it runs Hold, reports, and waits.
class Child {
 public:
  Child(const std::string& dir, const std::function<int(TVARNEXTableManager&)>& hold) {
    EXPECT_EQ(pipe(up_), 0);
    EXPECT_EQ(pipe(down_), 0);
    pid_ = fork();
    if (pid_ == 0) {
      int rc = 0;
      try {
        // The child builds its own engine, database and manager. The copies made by fork carry the
        // parent's lock state in memory and would not act as a second process.
        TVARNEXEngineManager engine;
        engine.Initialize("varnex.lck");
        TestTableDatabase db(engine, dir);
        TVARNEXTableManager t(&engine, &db, "ITEMS");
        t.OpenTable({});
        rc = hold(t);
        // Only the low byte travels: a result of 100 + 8192 arrives as 100. It is still not 0, the
        // value for success.
        char c = static_cast<char>(rc);
        if (write(up_[1], &c, 1) != 1) rc = 20;
        // Blocks with the table open and its locks held until Finish sends a byte, so the test can
        // examine them in between.
        if (read(down_[0], &c, 1) != 1) rc = 21;
        t.CloseTable({});
      } catch (const EVARNEXEngineError& e) {
        fprintf(stderr, "child: %s\n", e.what());
        // By now unwinding has destroyed the child's manager and engine. The code is still
        // reported so the parent does not wait for it, and the child exits without awaiting the
        // go-ahead.
        rc = 10;
        char c = static_cast<char>(rc);
        if (write(up_[1], &c, 1) != 1) rc = 20;
      } catch (...) {
        rc = 11;
        char c = static_cast<char>(rc);
        if (write(up_[1], &c, 1) != 1) rc = 20;
      }
      // _exit keeps the child from returning into the test, where it would run the remaining
      // checks and remove the parent's scratch folder.
      _exit(rc);
    }
    char c = 0;
    // Construction finishes only after the child has reported, so the child's locks are in place
    // when the test continues.
    EXPECT_EQ(platform::testing::ReadWithin(up_[0], &c, 1), 1);
    reported = c;
  }
  int Finish() {
    char c = 1;
    // The parent still has the pipe's read end open too, so this write succeeds even if the child
    // has already exited.
    EXPECT_EQ(write(down_[1], &c, 1), 1);
    // Waiting for the exit ensures the child's locks are gone before the test goes on. A child
    // killed by a signal gives -1.
    const int status = platform::testing::WaitChild(pid_);
    for (int fd : {up_[0], up_[1], down_[0], down_[1]}) close(fd);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int reported = -1;

 private:
  pid_t pid_ = -1;
  int up_[2] = {-1, -1}, down_[2] = {-1, -1};
};

TEST_F(TableManagerTest, TwoProcessesShareATableThroughItsLocks) {
  auto t = Manager();
  Create(*t);
  AddRecord(*t, 1);
  t->FlushBuffers({});
  t->CloseTable({});  // a file is held exclusively from its creation until closed
  t->OpenTable({});

  {
    // A record the other process holds is refused after the retries.
    Child other(dir.Root(), [](TVARNEXTableManager& c) {
      c.LockRecord(1);
      c.ReadUnlockTable();
      return 0;
    });
    ASSERT_EQ(other.reported, 0);
    EXPECT_EQ(ErrorCodeOf([&] { t->LockRecord(1); }), VARNEX_RECLOCKFAILED);
    EXPECT_FALSE(t->RecordIsLocked(1));
    EXPECT_EQ(ErrorCodeOf([&] { t->LockTable(); }), VARNEX_LOCKED);
    EXPECT_EQ(other.Finish(), 0);
  }
  // Works now because the child closed its table in Finish.
  t->LockRecord(1);
  t->ReadUnlockTable();

  // Unlocked inside a transaction, the record stays locked for others until the commit.
  t->StartTransaction();
  t->UnlockRecord(1);
  // Unlocking again raises nothing here, since the record is still kept by the transaction;
  // outside one, a second unlock raises VARNEX_UNLOCKFAILED.
  EXPECT_FALSE(ErrorCodeOf([&] { t->UnlockRecord(1); }));
  // Gives 1 when the child is refused the record and 0 when it gets it.
  auto tryLock = [](TVARNEXTableManager& c) { return ErrorCodeOf([&] { c.LockRecord(1); c.ReadUnlockTable(); }) ? 1 : 0; };
  {
    Child other(dir.Root(), tryLock);
    EXPECT_EQ(other.reported, 1);
    other.Finish();
  }
  t->CommitTransaction(false, true);
  {
    Child other(dir.Root(), tryLock);
    EXPECT_EQ(other.reported, 0);
    other.Finish();
  }
}

TEST_F(TableManagerTest, ACommitReleasesRunsOfRecordLocksAndNothingBetweenThem) {
  auto t = Manager();
  Create(*t);
  t->CloseTable({});
  t->OpenTable({});
  // Another session of this process shares the data file's handle and holds the gaps.
  auto u = Manager();
  u->OpenTable({});
  auto lock = [](TVARNEXTableManager& m, std::initializer_list<std::int32_t> records) {
    for (std::int32_t n : records) {
      m.LockRecord(n);
      m.ReadUnlockTable();
    }
  };
  // These three records split the other session's locks into the runs 1-3, 5 and 7-9.
  lock(*u, {4, 6, 10});
  t->StartTransaction();
  lock(*t, {1, 2, 3, 5, 7, 8, 9});
  // Unlocked inside the transaction, so the byte locks stay until the commit gives them back.
  for (std::int32_t n : {1, 2, 3, 5, 7, 8, 9}) t->UnlockRecord(n);
  TVARNEXFaultInjectingOSServices calls;
  {
    TVARNEXScopedOSServices use(calls);
    t->CommitTransaction(false, true);
  }
  // One unlock spanning 1 to 9 would be a single call, but it would also free 4 and 6, which the
  // other session holds through the same handle.
  EXPECT_EQ(calls.Calls(TVARNEXFaultOp::Unlock), 3u);  // one for each run
  // Also false for 4, 6 and 10: the question concerns this session's own locks, not those of the
  // other one.
  for (std::int32_t n = 1; n <= 10; ++n) EXPECT_EQ(t->RecordIsLocked(n), false) << n;

  // 0 when another process can lock exactly the records the commit released.
  auto check = [](TVARNEXTableManager& c) {
    for (std::int32_t n = 1; n <= 11; ++n) {
      const bool free = n != 4 && n != 6 && n != 10;
      // Compares the outcome with the expectation in both directions and returns 100 plus the
      // first record that differs, so 106 means record 6.
      if (!ErrorCodeOf([&] { c.LockRecord(n); c.ReadUnlockTable(); }) != free) return 100 + n;
    }
    return 0;
  };
  {
    Child other(dir.Root(), check);
    EXPECT_EQ(other.reported, 0);
    other.Finish();
  }
  // The other session still holds its records and can give each back.
  for (std::int32_t n : {4, 6, 10}) EXPECT_EQ(ErrorCodeOf([&] { t->LockRecord(n); }), VARNEX_RECLOCKFAILED) << n;
  for (std::int32_t n : {4, 6, 10}) u->UnlockRecord(n);
  // A run that ends with the last bit of the lock set (grown past its first size) as well.
  lock(*t, {3, 4, 5, 8191, 8192, 8193});
  {
    TVARNEXScopedOSServices use(calls);
    calls.Reset();
    t->UnlockAll(false);
  }
  EXPECT_EQ(calls.Calls(TVARNEXFaultOp::Unlock), 2u);
  Child other(dir.Root(), [](TVARNEXTableManager& c) {
    // 8190 and 8194 are the neighbours of the second run, and must be free as well.
    for (std::int32_t n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 8190, 8191, 8192, 8193, 8194}) {
      if (ErrorCodeOf([&] { c.LockRecord(n); c.ReadUnlockTable(); })) return 100 + n;
    }
    return 0;
  });
  EXPECT_EQ(other.reported, 0);
  other.Finish();
  u->CloseTable({});
}

TEST_F(TableManagerTest, ClaimsCoverTheRunsOfRecordsNoLockHoldsYet) {
  auto t = Manager();
  Create(*t);
  t->CloseTable({});
  t->OpenTable({});
  auto u = Manager();  // another session of this process
  u->OpenTable({});
  auto lock = [](TVARNEXTableManager& m, std::int32_t n) {
    m.LockRecord(n);
    m.ReadUnlockTable();
  };
  lock(*u, 15);
  t->StartTransaction();
  lock(*t, 8);
  t->UnlockRecord(8);  // kept
  lock(*t, 3);
  TVARNEXSparseBitmap records;
  records.SetBitCount(20);
  // Of these, 3 and 8 are already locked by this session, which breaks the set into 1-2, 4, 6-7,
  // 9-10, 12 and 14-15.
  for (std::int32_t n : {1, 2, 3, 4, 6, 7, 8, 9, 10, 12, 14, 15}) records.SetBit(n);
  TVARNEXFaultInjectingOSServices calls;
  {
    TVARNEXScopedOSServices use(calls);
    // Claims a run with one lock call. The run 14-15 fails as a whole because the other session
    // holds 15, so 14 stays free and no error is raised.
    t->ClaimRecordLocks(records);
    // 1-2, 6-7, 9-10 and the refused 14-15; single records are left to LockRecord.
    EXPECT_EQ(calls.Calls(TVARNEXFaultOp::Lock), 4u);
    calls.Reset();
    t->ClaimRecordLocks(records);  // nothing new to claim
    EXPECT_EQ(calls.Calls(TVARNEXFaultOp::Lock), 1u);  // 14-15 once more
    calls.Reset();
    lock(*t, 1);  // uses its claim
    EXPECT_EQ(calls.Calls(TVARNEXFaultOp::Lock), 0u);
    // Record 4 stood alone and was not claimed, so it costs a lock call of its own.
    lock(*t, 4);
    EXPECT_EQ(calls.Calls(TVARNEXFaultOp::Lock), 1u);
  }
  // 0 when another process finds exactly the records held by locks and claims taken.
  auto check = [](const std::vector<std::int32_t>& held) {
    return [held](TVARNEXTableManager& c) {
      for (std::int32_t n = 1; n <= 16; ++n) {
        const bool free = std::find(held.begin(), held.end(), n) == held.end();
        // A successful lock is kept, but that does not matter: each record is tried once, and the
        // child's exit ends its locks.
        const bool got = !ErrorCodeOf([&] { c.LockRecord(n); c.ReadUnlockTable(); });
        if (got != free) return 100 + n;
      }
      return 0;
    };
  };
  {
    // 12 and 14 are missing from the list: the first was a single record, the second part of the
    // refused run.
    Child other(dir.Root(), check({1, 2, 3, 4, 6, 7, 8, 9, 10, 15}));
    EXPECT_EQ(other.reported, 0);
    other.Finish();
  }
  {
    TVARNEXScopedOSServices use(calls);
    calls.Reset();
    // Gives back only claims that never became locks. Record 1 was locked through its claim, so
    // just 2 remains of the run 1-2.
    t->ReleaseClaimedRecordLocks();
    EXPECT_EQ(calls.Calls(TVARNEXFaultOp::Unlock), 3u);  // 2, 6-7, 9-10
  }
  {
    Child other(dir.Root(), check({1, 3, 4, 8, 15}));
    EXPECT_EQ(other.reported, 0);
    other.Finish();
  }
  t->CommitTransaction(false, true);
  t->UnlockAll(false);
  u->UnlockRecord(15);
  u->CloseTable({});
}

TEST_F(TableManagerTest, AnIndexOnlyChangeStillChangesTheDataStamp) {
  auto t = Manager();
  Create(*t);
  t->FlushBuffers({});
  // Both stamps are read after a flush, so any later rise belongs to the transaction.
  const std::int32_t data = StampOnDisk("ITEMS.dat"), index = StampOnDisk("ITEMS.idx");
  t->StartTransaction();
  TVARNEXPage* p = nullptr;
  ASSERT_TRUE(t->GetPage(nullptr, 1, p, t->IndexFile.GetNextFreePageNumber()));
  p->SetPageType(ptRootLeaf);
  t->PutPage(p);
  t->IndexFile.SetRootPageNumber(1, 1);
  t->FlushBuffers({});  // inside the transaction: nothing written
  EXPECT_EQ(StampOnDisk("ITEMS.idx"), index);
  t->CommitTransaction(false, true);
  EXPECT_GT(StampOnDisk("ITEMS.idx"), index);
  // No record was touched, yet the commit must raise the data file's stamp along with the index
  // file's.
  EXPECT_GT(StampOnDisk("ITEMS.dat"), data);
}

TEST_F(TableManagerTest, RollbackDropsChangesAndRereadsHeaders) {
  auto t = Manager();
  Create(*t);
  AddRecord(*t, 1);
  t->FlushBuffers({});
  const Bytes before = ReadWholeFile(FilePath("ITEMS.dat"));
  t->StartTransaction();
  AddRecord(*t, 2);
  AddRecord(*t, 3);
  // The cached count includes the uncommitted records; the file still holds one.
  EXPECT_EQ(t->RecordCount(), 3);
  t->RollbackTransaction();
  EXPECT_EQ(t->RecordCount(), 1);
  EXPECT_EQ(t->PhysicalRecordsUsed(), 1);
  t->CloseTable({});
  // The files match byte for byte, so neither the rollback nor the close wrote anything, a new
  // stamp included.
  EXPECT_EQ(ReadWholeFile(FilePath("ITEMS.dat")), before);
}

TEST_F(TableManagerTest, AnExclusiveTransactionThatOverflowsItsCacheRollsBackCleanly) {
  auto t = Manager();
  Create(*t);
  t->CloseTable({});
  // Set while the table is closed, so that OpenTable sees it.
  t->Exclusive = true;
  t->OpenTable({});
  AddRecord(*t, 1);
  t->FlushBuffers({});
  const Bytes data = ReadWholeFile(FilePath("ITEMS.dat")), index = ReadWholeFile(FilePath("ITEMS.idx"));
  t->DataFile.MaxTransactionCacheBytes = 64 * 1024;
  t->StartTransaction();
  std::uint16_t code = 0;
  // Stops at the first error. If the 64 KiB limit never took effect, the loop would end after 5000
  // records with code 0 and the next check would fail.
  for (int i = 0; i < 5000 && code == 0; ++i) code = ErrorCodeOf([&] { AddRecord(*t, 9); });
  EXPECT_EQ(code, VARNEX_OSENOMEM);
  t->RollbackTransaction();
  t->CloseTable({});
  // Equal bytes show that no buffer was written out early to make room when the cache filled up.
  EXPECT_EQ(ReadWholeFile(FilePath("ITEMS.dat")), data);
  EXPECT_EQ(ReadWholeFile(FilePath("ITEMS.idx")), index);
}

// A flush cut off at any write leaves files that open, and that repair makes consistent.
TEST_F(TableManagerTest, AFlushCutAtEveryWriteLeavesRepairableFiles) {
  auto t = Manager();
  Create(*t);
  AddRecord(*t, 1);
  t->FlushBuffers({});
  t->CloseTable({});
  // Saved images of a consistent table with one record. They are written back before each round,
  // so no damage carries over.
  const Bytes dat = ReadWholeFile(FilePath("ITEMS.dat")), idx = ReadWholeFile(FilePath("ITEMS.idx")),
              blb = ReadWholeFile(FilePath("ITEMS.blb"));
  // One flush has to touch all three files: five records for the data file, a root page for the
  // index and a blob for the blob file.
  auto change = [&](TVARNEXTableManager& m) {
    for (int i = 0; i < 5; ++i) AddRecord(m, static_cast<std::uint8_t>(10 + i));
    TVARNEXPage* p = nullptr;
    m.GetPage(nullptr, 1, p, m.IndexFile.GetNextFreePageNumber());
    p->SetPageType(ptRootLeaf);
    m.PutPage(p);
    m.IndexFile.SetRootPageNumber(1, p->Number);
    TVARNEXBlobBuffer v(&engine, nullptr, *m.DataFile.GetFieldDefinitionByPos(15));
    v.Buffer = SampleBytes(2000);
    v.Signature = m.DataFile.GetNextBlobSignature();
    m.BlobFile.WriteBlob(nullptr, v);
    m.FlushBuffers({});
  };
  TVARNEXFaultInjectingOSServices faults;
  // The process stops at the nth write, or (flushing every write through) at the nth sync.
  for (const TVARNEXFaultOp op : {TVARNEXFaultOp::Write, TVARNEXFaultOp::Sync}) {
    SCOPED_TRACE(op == TVARNEXFaultOp::Write ? "write" : "sync");
    // With the flag set, flushes go through to the disk, which produces the sync calls to be cut.
    db.force = op == TVARNEXFaultOp::Sync;
    std::uint64_t calls = 0;
    {
      testing::WriteWholeFile(FilePath("ITEMS.dat"), dat);
      testing::WriteWholeFile(FilePath("ITEMS.idx"), idx);
      testing::WriteWholeFile(FilePath("ITEMS.blb"), blb);
      auto m = Manager();
      m->OpenTable({});
      faults.Reset();
      TVARNEXScopedOSServices use(faults);
      change(*m);
      // A run without faults counts the operations; reading the count before CloseTable leaves out
      // those made by closing.
      calls = faults.Calls(op);
      m->CloseTable({});
    }
    ASSERT_GE(calls, 3u);
    for (std::uint64_t n = 1; n <= calls; ++n) {
      SCOPED_TRACE(n);
      testing::WriteWholeFile(FilePath("ITEMS.dat"), dat);
      testing::WriteWholeFile(FilePath("ITEMS.idx"), idx);
      testing::WriteWholeFile(FilePath("ITEMS.blb"), blb);
      auto m = Manager();
      m->OpenTable({});
      faults.Reset();
      // FailFrom fails the nth call and those after it, unlike FailNth, so nothing later reaches
      // the disk.
      faults.FailFrom(op, n);
      {
        TVARNEXScopedOSServices use(faults);
        EXPECT_NE(ErrorCodeOf([&] { change(*m); }), 0);
        m->FreeBuffers(false, false, false);  // the process dies: nothing more is written
        // Closed while the faults are still active, so a late write cannot complete the
        // interrupted flush.
        m->CloseTable({});
      }
      auto r = Manager();
      // Set before the open, which also skips the header checks, because the files may disagree
      // with each other at this point.
      r->DataFile.OpenForRepair = true;
      ASSERT_EQ(ErrorCodeOf([&] { r->OpenTable({.HeaderChecks = false}); }), 0);
      testing::TestCursor log;
      // With false this pass repairs the headers. The forced flush stores the result, and the
      // second pass, with true, only reports whether it is valid.
      r->RepairHeaders(&log, false);
      r->FlushBuffers({.ForceDataHeader = true, .ToDisk = true, .ForceBlobHeader = true, .ForceIndexHeader = true});
      // Drops the messages of the repair, so a failure below shows one from the check.
      log.log.clear();
      const auto valid = r->RepairHeaders(&log, true);
      EXPECT_TRUE(valid.Data && valid.Index && valid.Blob) << (log.log.empty() ? "" : log.log.front());
      EXPECT_NO_THROW(r->CheckHeaders());
      // The upper bound is the one original record plus the five added; a cut may keep fewer.
      EXPECT_LE(r->RecordCount(), 6);
    }
  }
}

TEST_F(TableManagerTest, KeptOpenTablesOnlyCountTheirUses) {
  db.keepOpen = true;
  auto t = Manager();
  Create(*t);
  t->FlushBuffers({});
  t->CloseTable({});
  EXPECT_TRUE(t->IsOpen());
  EXPECT_TRUE(t->DataFile.IsOpen());
  t->OpenTable({});
  // The kept-open close had lowered the count, so reopening brings it back to 1, not 2.
  EXPECT_EQ(t->UseCount, 1);
  // The setting is consulted at close time, so switching it off is enough for the next close to
  // really close the files.
  db.keepOpen = false;
  t->CloseTable({});
  EXPECT_FALSE(t->IsOpen());
  EXPECT_FALSE(t->DataFile.IsOpen());
}

}  // namespace
}  // namespace varnex
