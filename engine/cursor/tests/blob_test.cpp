// Blob access: buffers of record buffers, chains written with the records, compression,
// rewrites by another session, and memo changes checked against a model.
#include <cstdio>
#include <fstream>
#include <random>

#include "engine/cursor/tests/cursor_test_util.h"
#include "engine/storage/varnexen_session.h"

namespace varnex {
namespace {

using testing::CodeOf;
using testing::Field;
using testing::Index;
using testing::TableChecker;

class BlobTest : public testing::CursorFixture {
 protected:
  // T: ID integer (unique primary), MEMO, ZMEMO (compressed memo).
  TVARNEXCursor* Table(bool Shared = true) {
    auto memo = Field(2, "MEMO", dtBlob);
    memo.SubType = stMemo;
    auto zmemo = Field(3, "ZMEMO", dtBlob);
    zmemo.SubType = stMemo;
    zmemo.Compression = 6;
    TVARNEXCursor* c = Create("T", {Field(1, "ID", dtInteger), memo, zmemo}, {Index("", {1}, true)}, !Shared);
    if (!Shared) return c;
    delete c;
    return Open();
  }
  TVARNEXCursor* Open() {
    TVARNEXCursor* c = NewCursor("T");
    c->OpenCursor();
    return c;
  }
  // Appends ID with the given memo texts ("" leaves a field blank); the slot.
  static std::int32_t Append(TVARNEXCursor& c, std::int32_t Id, const std::string& Memo, const std::string& ZMemo = {}) {
    std::vector<std::uint8_t> r(c.RecordSize());
    c.InitRecord(r.data());
    c.PutField(1, r.data(), &Id);
    Write(c, r, 2, Memo);
    Write(c, r, 3, ZMemo);
    c.AppendRecord(r.data());
    return TVARNEXCursor::GetRecordNo(r.data());
  }
  static void Write(TVARNEXCursor& c, std::vector<std::uint8_t>& r, std::uint16_t F, const std::string& Text) {
    if (Text.empty() && !c.ValidBlobHandle(F, r.data())) return;
    c.OpenBlob(F, r.data(), 2);
    c.TruncateBlob(F, r.data(), 0);
    c.PutBlob(F, r.data(), 0, Text.data(), static_cast<std::uint32_t>(Text.size()));
  }
  static std::string Read(TVARNEXCursor& c, std::vector<std::uint8_t>& r, std::uint16_t F) {
    const std::uint32_t size = c.OpenBlob(F, r.data(), 0);
    std::string out(size, '\0');
    EXPECT_EQ(c.GetBlob(F, r.data(), 0, out.data(), size), size);
    c.FreeBlob(F, r.data());
    return out;
  }
  // The image of physical slot N with the cursor on it.
  static std::vector<std::uint8_t> At(TVARNEXCursor& c, std::int32_t N) {
    std::array<std::uint8_t, 4> mark{};
    std::memcpy(mark.data(), &N, 4);
    c.SetIndexPos(PhysicalOrderPosition);
    EXPECT_TRUE(c.SetToBookmark(mark.data(), false));
    return std::vector<std::uint8_t>(c.GetCurrentRecordBuffer(), c.GetCurrentRecordBuffer() + c.RecordSize());
  }
  static std::int32_t FirstBlock(TVARNEXCursor& c, const std::vector<std::uint8_t>& r, std::uint16_t F) {
    std::int32_t b = 0;
    std::memcpy(&b, &r[c.GetFieldDefinition(F)->Offset + 1u], 4);
    return b;
  }
  // The data bytes of the chain from block First, read from the blob file itself.
  std::string ChainBytes(TVARNEXCursor& c, std::int32_t First) {
    std::ifstream f(dir.Root() + "/T.blb", std::ios::binary);
    const std::int64_t size = c.BlobBlockSize();
    std::string out;
    std::int32_t total = -1;
    for (std::int32_t b = First; b != 0;) {
      std::vector<char> block(static_cast<std::size_t>(size));
      f.seekg(512 + (b - 1) * size);
      f.read(block.data(), size);
      TVARNEXBlockHeader h;
      std::memcpy(&h, block.data(), sizeof h);
      if (total < 0) total = h.TotalLength;
      out.append(block.data() + BlockHeaderSize, h.Length);
      b = h.NextNumber;
    }
    out.resize(static_cast<std::size_t>(std::max(total, 0)));
    return out;
  }
};

TEST_F(BlobTest, BufferOperations) {
  TVARNEXCursor* c = Table();
  const std::int32_t slot = Append(*c, 1, "0123456789");
  auto r = At(*c, slot);
  // Two opens share one buffer; the first free keeps it open.
  EXPECT_EQ(c->OpenBlob(2, r.data(), 0), 10u);
  EXPECT_EQ(c->OpenBlob(2, r.data(), 0), 10u);
  EXPECT_EQ(c->OpenBlobCount(), 1u);
  c->FreeBlob(2, r.data());
  EXPECT_TRUE(c->ValidBlobHandle(2, r.data()));
  struct {
    std::uint32_t offset, want, got;
    const char* bytes;
  } reads[] = {{0, 4, 4, "0123"}, {8, 4, 2, "89"}, {10, 1, 0, ""}, {12, 1, 0, ""}, {0, 10, 10, "0123456789"}};
  for (const auto& k : reads) {
    char buf[16] = {};
    EXPECT_EQ(c->GetBlob(2, r.data(), k.offset, buf, k.want), k.got) << k.offset;
    EXPECT_EQ(std::string(buf, k.got), k.bytes);
  }
  // Writes in a read mode change nothing.
  c->PutBlob(2, r.data(), 0, "XX", 2);
  c->TruncateBlob(2, r.data(), 1);
  EXPECT_EQ(c->GetBlobSize(2, r.data()), 10u);
  c->FreeBlob(2, r.data());
  EXPECT_FALSE(c->ValidBlobHandle(2, r.data()));
  EXPECT_EQ(c->OpenBlobCount(), 0u);
  EXPECT_GT(FirstBlock(*c, r, 2), 0);
  // A stale handle in a record buffer.
  auto stale = r;
  c->OpenBlob(2, stale.data(), 0);
  c->FreeAllBlobs(true);
  EXPECT_EQ(CodeOf([&] { c->OpenBlob(2, stale.data(), 0); }), VARNEX_INVALIDBLOBOFFSET);
  EXPECT_EQ(CodeOf([&] { c->FreeBlob(2, stale.data()); }), VARNEX_INVALIDBLOBHANDLE);
  // Mode 3 copies are never written back.
  auto copy = r;
  c->OpenBlob(2, copy.data(), 3);
  c->PutBlob(2, copy.data(), 0, "ZZ", 2);
  EXPECT_EQ(c->GetBlobSize(2, copy.data()), 10u);
  c->FreeAllBlobs(true);
  delete c;
}

TEST_F(BlobTest, ChainsWrittenWithTheRecords) {
  TVARNEXCursor* c = Table();
  const std::uint32_t space = c->TableManager->BlobBlockBufferSize();
  // A 5 MB document round-trips byte-identical.
  std::string doc(5u << 20, '\0');
  std::mt19937 rng(3);
  for (auto& ch : doc) ch = static_cast<char>(rng());
  const std::int32_t big = Append(*c, 1, doc);
  // A 3-block blob rewritten with 1 block of data; then cut to 0: null, first block kept.
  const std::string three(space * 2 + 10, 'x');
  const std::int32_t slot = Append(*c, 2, three);
  EXPECT_EQ(TableChecker(*c).Check(), "");
  auto r = At(*c, slot);
  const std::int32_t used = c->PhysicalBlocksUsed();
  ASSERT_EQ(c->GetCurrentRecord(r.data(), true), 0);
  Write(*c, r, 2, "short");
  c->ModifyRecord(r.data());
  EXPECT_EQ(TableChecker(*c).Check(), "");
  r = At(*c, slot);
  EXPECT_EQ(Read(*c, r, 2), "short");
  const std::int32_t first = FirstBlock(*c, r, 2);
  ASSERT_EQ(c->GetCurrentRecord(r.data(), true), 0);
  c->OpenBlob(2, r.data(), 2);
  c->TruncateBlob(2, r.data(), 0);
  c->ModifyRecord(r.data());
  r = At(*c, slot);
  bool blank = false;
  std::int32_t ref = 0;
  c->GetField(2, r.data(), &ref, blank);
  EXPECT_TRUE(blank);
  EXPECT_EQ(ref, first);
  EXPECT_EQ(TableChecker(*c).Check(), "");
  // Deleting and inserting reuses the slot's chains: the file does not grow.
  ASSERT_EQ(c->GetCurrentRecord(r.data(), true), 0);
  c->DeleteRecord(r.data());
  EXPECT_EQ(TableChecker(*c).Check(), "");
  EXPECT_EQ(Append(*c, 3, std::string(space * 2, 'y')), slot);
  EXPECT_EQ(c->PhysicalBlocksUsed(), used);
  EXPECT_EQ(TableChecker(*c).Check(), "");
  delete c;

  TVARNEXCursor* d = Open();
  r = At(*d, big);
  EXPECT_TRUE(Read(*d, r, 2) == doc);
  delete d;
}

TEST_F(BlobTest, CompressedChainInflatesToTheText) {
  TVARNEXCursor* c = Table();
  std::string text;
  for (int k = 0; k < 400; ++k) text += "stock item " + std::to_string(k % 7) + " on shelf; ";
  const std::int32_t slot = Append(*c, 1, "", text);
  c->FlushBuffers({});
  auto r = At(*c, slot);
  const std::string stored = ChainBytes(*c, FirstBlock(*c, r, 3));
  EXPECT_LT(stored.size(), text.size() / 4);
  const std::string path = dir.Root() + "/chain.bin";
  std::ofstream(path, std::ios::binary) << stored;
  std::FILE* p = ::popen(("python3 -c 'import sys,zlib; sys.stdout.write(zlib.decompress(open(sys.argv[1],\"rb\").read()).decode())' " + path).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string inflated;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) inflated.append(buf, n);
  EXPECT_EQ(::pclose(p), 0);
  EXPECT_EQ(inflated, text);
  EXPECT_EQ(Read(*c, r, 3), text);
  delete c;
}

TEST_F(BlobTest, AnotherSessionsRewriteIsSeen) {
  session->SetLockProtocol(1);
  TVARNEXCursor* a = Table();
  const std::int32_t slot = Append(*a, 1, "first text");
  auto* other = engine.StartSession();
  other->SetLockProtocol(1);
  auto* b = new TVARNEXCursor(other->OpenDatabase("DB2", dir.Root() + "/", false, false, false));
  b->SetTableName("T");
  b->OpenCursor();
  auto ra = At(*a, slot);
  ASSERT_EQ(a->GetCurrentRecord(ra.data(), true), 0);
  auto rb = At(*b, slot);
  ASSERT_EQ(b->GetCurrentRecord(rb.data(), true), 0);
  Write(*b, rb, 2, "second text");
  b->ModifyRecord(rb.data());
  // A's image names the old chain: opening finds the record's new one.
  auto stale = ra;
  EXPECT_EQ(Read(*a, stale, 2), "second text");
  // Only the memo differs, and A's post is refused.
  Write(*a, ra, 2, "lost update");
  EXPECT_EQ(CodeOf([&] { a->ModifyRecord(ra.data()); }), VARNEX_KEYORRECDELETED);
  a->CancelAllBlobs(ra.data());
  a->FreeAllBlobs(true);
  auto now = At(*a, slot);
  EXPECT_EQ(Read(*a, now, 2), "second text");
  delete b;
  delete a;
}

TEST_F(BlobTest, RandomMemoChangesEqualTheModel) {
  TVARNEXCursor* c = Table();
  const std::uint32_t space = c->TableManager->BlobBlockBufferSize();
  std::mt19937 rng(11);
  std::map<std::int32_t, std::pair<std::int32_t, std::string>> model;  // slot -> (ID, memo)
  std::int32_t nextId = 1;
  auto text = [&] { return std::string(rng() % (space * 4), static_cast<char>('a' + rng() % 26)); };
  for (int op = 1; op <= 2000; ++op) {
    const unsigned kind = model.size() < 10 ? 0 : rng() % 3;
    if (kind == 0) {
      const std::string t = text();
      const std::int32_t slot = Append(*c, nextId, t);
      model[slot] = {nextId++, t};
    } else {
      auto it = model.begin();
      std::advance(it, rng() % model.size());
      auto r = At(*c, it->first);
      ASSERT_EQ(c->GetCurrentRecord(r.data(), true), 0);
      if (kind == 1) {
        const std::string t = text();
        Write(*c, r, 2, t);
        if (t.empty() && c->ValidBlobHandle(2, r.data())) c->TruncateBlob(2, r.data(), 0);
        c->ModifyRecord(r.data());
        it->second.second = t;
      } else {
        c->DeleteRecord(r.data());
        model.erase(it);
      }
    }
    if (op % 250 == 0) {
      ASSERT_EQ(TableChecker(*c).Check(), "") << op;
      for (auto& [slot, row] : model) {
        auto r = At(*c, slot);
        ASSERT_EQ(Read(*c, r, 2), row.second) << "slot " << slot << " after " << op;
      }
      ASSERT_EQ(c->OpenBlobCount(), 0u);
    }
  }
  delete c;
}

TEST_F(BlobTest, ClonesAndTriggersHaveBuffersOfTheirOwn) {
  TVARNEXCursor* c = Table();
  const std::string memo(3000, 'm'), zmemo = "compressed words";
  const std::int32_t slot = Append(*c, 1, memo, zmemo);
  At(*c, slot);
  // The clone's memos are copies: written with the clone into chains of their own.
  std::vector<std::uint8_t> clone(c->RecordSize());
  ASSERT_EQ(c->CloneCurrentRecord(clone.data()), 0);
  EXPECT_EQ(c->OpenBlobCount(), 2u);
  const std::int32_t id = 2;
  c->PutField(1, clone.data(), &id);
  c->AppendRecord(clone.data());
  EXPECT_EQ(c->OpenBlobCount(), 0u);
  auto copy = At(*c, TVARNEXCursor::GetRecordNo(clone.data()));
  EXPECT_EQ(Read(*c, copy, 2), memo);
  EXPECT_EQ(Read(*c, copy, 3), zmemo);
  auto original = At(*c, slot);
  EXPECT_NE(FirstBlock(*c, copy, 2), FirstBlock(*c, original, 2));
  EXPECT_EQ(Read(*c, original, 2), memo);

  // Buffers a trigger opens on the images it gets are given back with the write.
  std::vector<std::string> seen;
  engine.Events.OnTrigger = [&](int Type, TVARNEXSessionManager*, const void*, void* New, std::int32_t,
                                TVARNEXCursor* Cursor, TVARNEXDatabaseManager*) {
    if (Type != 3 && Type != 1) return;
    auto* image = static_cast<std::uint8_t*>(New);
    std::string text(Cursor->OpenBlob(2, image, 0), '\0');
    Cursor->GetBlob(2, image, 0, text.data(), static_cast<std::uint32_t>(text.size()));
    seen.push_back(text);
  };
  auto edit = At(*c, slot);
  ASSERT_EQ(c->GetCurrentRecord(edit.data(), true), 0);
  Write(*c, edit, 2, "changed");
  c->ModifyRecord(edit.data());
  Append(*c, 3, "third");
  EXPECT_EQ(seen, (std::vector<std::string>{"changed", "third"}));
  EXPECT_EQ(c->OpenBlobCount(), 0u);
  engine.Events.OnTrigger = nullptr;
  EXPECT_EQ(testing::TableChecker(*c).Check(), "");
  delete c;
}

TEST_F(BlobTest, AFailedWriteInATransactionGivesItsBlocksBack) {
  TVARNEXCursor* c = Table(false);
  auto freeBlocks = [&] {
    int n = 0;
    for (std::int32_t b = c->TableManager->GetBlobHeader()->NextFreeBlock; b != 0 && n <= c->PhysicalBlocksUsed(); ++n) {
      TVARNEXBlock* k = nullptr;
      EXPECT_TRUE(c->GetBlock(b, false, k, 0));
      b = k->NextNumber();
      c->PutBlock(k);
    }
    return n;
  };
  const std::string small = "old memo";
  const std::int32_t slot = Append(*c, 1, small, "kept");
  testing::DeleteSlot(*c, Append(*c, 2, std::string(5000, 'L')));
  const std::int32_t used = c->PhysicalBlocksUsed(), free = freeBlocks();
  db->StartTransaction(false, {});
  c->OnAfterSlotWrite = [] { throw EVARNEXEngineError(VARNEX_WRITEERR); };
  // A change growing the memo (its chain rewritten in place, blocks taken from the free chain
  // and added at the end), then a new record reusing the freed slot's chain.
  auto edit = At(*c, slot);
  ASSERT_EQ(c->GetCurrentRecord(edit.data(), true), 0);
  Write(*c, edit, 2, std::string(9000, 'N'));
  EXPECT_EQ(CodeOf([&] { c->ModifyRecord(edit.data()); }), VARNEX_WRITEERR);
  c->FreeBlob(2, edit.data());
  c->CancelRecord();
  std::vector<std::uint8_t> r(c->RecordSize());
  c->InitRecord(r.data());
  const std::int32_t id = 3;
  c->PutField(1, r.data(), &id);
  Write(*c, r, 2, std::string(7000, 'R'));
  EXPECT_EQ(CodeOf([&] { c->AppendRecord(r.data()); }), VARNEX_WRITEERR);
  c->FreeBlob(2, r.data());
  c->OnAfterSlotWrite = nullptr;
  auto now = At(*c, slot);
  EXPECT_EQ(Read(*c, now, 2), small);
  EXPECT_EQ(Read(*c, now, 3), "kept");
  // Blocks added at the end are free ones now; every other block is as it was.
  EXPECT_EQ(freeBlocks(), free + c->PhysicalBlocksUsed() - used);
  EXPECT_EQ(testing::TableChecker(*c).Check(), "");
  db->CommitTransaction(false, true, false);
  EXPECT_EQ(testing::TableChecker(*c).Check(), "");
  const std::int32_t grown = c->PhysicalBlocksUsed();
  Append(*c, 4, std::string(4000, 'x'));
  EXPECT_EQ(c->PhysicalBlocksUsed(), grown);
  EXPECT_EQ(c->TotalRecordCount(), 2);
  delete c;
  // What was given back is what the file holds, not only the cache.
  c = Open();
  auto reread = At(*c, slot);
  EXPECT_EQ(Read(*c, reread, 2), small);
  EXPECT_EQ(Read(*c, reread, 3), "kept");
  EXPECT_EQ(testing::TableChecker(*c).Check(), "");
  delete c;
}

TEST_F(BlobTest, AMemoOpenedAndLeftEmptyInAReusedSlotReadsBack) {
  for (const bool system : {false, true}) {
    SCOPED_TRACE(system ? "engine's buffer" : "caller's buffer");
    TVARNEXCursor* c = Table(false);
    Append(*c, 1, "");
    const std::int32_t slot = Append(*c, 2, "");
    Append(*c, 3, "");
    testing::DeleteSlot(*c, slot);
    // A record with a memo takes the freed slot and is deleted: its emptied chain stays there.
    ASSERT_EQ(Append(*c, 4, std::string(20, 'x')), slot);
    testing::DeleteSlot(*c, slot);
    // The next record opens its memo and writes nothing into it.
    std::vector<std::uint8_t> r(c->RecordSize());
    c->InitRecord(r.data());
    const std::int32_t id = 5;
    c->PutField(1, r.data(), &id);
    c->OpenBlob(2, r.data(), 2, false, system);
    c->AppendRecord(r.data());
    c->FreeAllBlobs(false, true);
    ASSERT_EQ(TVARNEXCursor::GetRecordNo(r.data()), slot);
    EXPECT_EQ(TableChecker(*c).Check(), "");
    auto now = At(*c, slot);
    EXPECT_EQ(Read(*c, now, 2), "");
    c->CloseCursor();
    c->DeleteTable();
    delete c;
  }
}

}  // namespace
}  // namespace varnex
