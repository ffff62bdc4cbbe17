// Record blocks: reading blocks from every position on every kind of cursor, and the refresh,
// add, update and delete blocks with their per-slot results.
#include "engine/cursor/tests/cursor_test_util.h"

namespace varnex {
namespace {

using testing::CodeOf;
using testing::Field;
using testing::Index;
using testing::TableChecker;

// More slots than any table here has rows (five at most), so a full read runs into the end and
// leaves unused slots to inspect.
constexpr std::int32_t Slots = 10;

// One block of Slots slots of the cursor's record and bookmark sizes.
struct Block {
  // Both buffers start as 0xEE, so a slot found to be zero was cleared by the call under test and
  // not by the allocation. The block keeps a reference to the cursor, which must outlive it;
  // copying a block copies the bytes but shares the cursor.
  explicit Block(TVARNEXCursor& C) : c(C), records(Slots * C.RecordSize(), 0xEE), marks(Slots * C.BookmarkSize(), 0xEE) {}
  // Slots count from 1: slot 3 starts at byte 2 * RecordSize().
  std::uint8_t* Record(int Slot) { return &records[(Slot - 1) * c.RecordSize()]; }
  std::uint8_t* Mark(int Slot) { return &marks[(Slot - 1) * c.BookmarkSize()]; }
  // Field 1 is the ID. Its value starts one byte after the field's offset, behind the flag byte,
  // and is copied out because that address need not be aligned for an integer.
  std::int32_t Id(int Slot) {
    std::int32_t v = 0;
    std::memcpy(&v, Record(Slot) + c.GetFieldDefinition(1)->Offset + 1, 4);
    return v;
  }
  // Count is meant to be the number a read handed back; 0 gives an empty list, which the cases
  // past the end compare against.
  std::vector<std::int32_t> Ids(std::int32_t Count) {
    std::vector<std::int32_t> out;
    for (int s = 1; s <= Count; ++s) out.push_back(Id(s));
    return out;
  }
  // Record and bookmark must both be clear. Tests ask this of the slot just after the last one
  // filled.
  bool Zeroed(int Slot) {
    return std::all_of(Record(Slot), Record(Slot) + c.RecordSize(), [](std::uint8_t b) { return b == 0; }) &&
           std::all_of(Mark(Slot), Mark(Slot) + c.BookmarkSize(), [](std::uint8_t b) { return b == 0; });
  }
  // After a refresh, add, update or delete block, the record's slot starts with a status byte and
  // a four-byte number. In these tests 0 goes with a row that is present, 1 with a row that is
  // gone, and 2 with an operation that failed, the number then being the error code.
  std::pair<std::uint8_t, std::int32_t> Status(int Slot) {
    std::int32_t n = 0;
    std::memcpy(&n, Record(Slot) + 1, 4);
    return {Record(Slot)[0], n};
  }
  TVARNEXCursor& c;
  std::vector<std::uint8_t> records, marks;
};

// Builds one small table per test and hands out plain cursor pointers on it; the test that opens a
// cursor also deletes it.
class RecordBlockTest : public testing::CursorFixture {
 protected:
  // T: ID (unique primary), NAME, MEMO; IDs 30, 10, 40, 20 in physical order.
  void MakeTable() {
    auto memo = Field(3, "MEMO", dtBlob);
    memo.SubType = stMemo;
    // Only the table is wanted here, so the object returned by Create is deleted at once and the
    // rows go in through a cursor from Open.
    delete Create("T", {Field(1, "ID", dtInteger), Field(2, "NAME", dtString, 20), memo}, {Index("", {1}, true)},
                  false);
    TVARNEXCursor* c = Open();
    // The insertion order differs from the ID order, so a result shows whether a read followed the
    // index (10, 20, 30, 40) or the physical order (30, 10, 40, 20).
    for (std::int32_t id : {30, 10, 40, 20}) {
      auto r = Image(*c, id, "row " + std::to_string(id));
      c->AppendRecord(r.data());
    }
    delete c;
  }
  TVARNEXCursor* Open() {
    TVARNEXCursor* c = NewCursor("T");
    c->OpenCursor();
    return c;
  }
  // A whole record image. It serves for appending rows and also as the bounds of a range or the
  // source of a key, where the name does not matter.
  static std::vector<std::uint8_t> Image(TVARNEXCursor& c, std::int32_t Id, const std::string& Name) {
    return testing::IdNameImage(c, Id, Name);
  }
  // The field-value block of ID, NAME and a memo of Memo (its entry announcing EntryLength,
  // -1: the memo's own length), and the data beside it (pointing into Memo).
  static std::vector<std::uint8_t> Values(TVARNEXCursor& c, std::int32_t Id, const std::string& Name,
                                          const std::string& Memo, std::vector<TVARNEXCursor::TRecordBlockBlob>& Data,
                                          std::int64_t EntryLength = -1) {
    std::vector<std::uint8_t> v;
    // Each plain field takes DataSize + 1 bytes: a flag byte of 1, the value, then zeros up to the
    // full width. Size must not exceed the field's DataSize.
    auto field = [&](std::uint16_t k, const void* Bytes, std::size_t Size) {
      std::vector<std::uint8_t> slot(c.GetFieldDefinition(k)->DataSize + 1u, 0);
      slot[0] = 1;
      std::memcpy(&slot[1], Bytes, Size);
      v.insert(v.end(), slot.begin(), slot.end());
    };
    field(1, &Id, 4);
    field(2, Name.data(), Name.size());
    // A given EntryLength lets the entry disagree with the data: 3001 announced for a 3000-byte
    // memo, while Data below still carries 3000.
    const std::uint32_t length = EntryLength < 0 ? static_cast<std::uint32_t>(Memo.size()) : static_cast<std::uint32_t>(EntryLength);
    // The memo's entry is nine bytes: a flag that is 0 for an empty memo, the length in four
    // bytes, and four bytes left zero.
    std::uint8_t entry[9] = {Memo.empty() ? std::uint8_t{0} : std::uint8_t{1}};
    std::memcpy(entry + 1, &length, 4);
    v.insert(v.end(), entry, entry + 9);
    // Only a pointer is stored, so a memo with content must stay alive in the caller until the
    // block call has used it.
    Data = {{Memo.data(), static_cast<std::uint32_t>(Memo.size())}};
    EXPECT_EQ(v.size(), c.RecordBlockValuesSize());
    return v;
  }
  // The current record, read for a change (its image is the expected one).
  static std::vector<std::uint8_t> Edit(TVARNEXCursor& c) {
    // The buffer is seeded with the cursor's current image before the read, because that image is
    // what the read for a change compares with.
    std::vector<std::uint8_t> r(c.GetCurrentRecordBuffer(), c.GetCurrentRecordBuffer() + c.RecordSize());
    EXPECT_EQ(c.GetCurrentRecord(r.data(), true), 0);
    return r;
  }
  // Opens, reads and frees the blob in one go, so that a later OpenBlobCount() of 0 speaks for the
  // block calls and not for this helper.
  static std::string Memo(TVARNEXCursor& c, std::uint8_t* R) {
    const std::uint32_t size = c.OpenBlob(3, R, 0);
    std::string out(size, '\0');
    c.GetBlob(3, R, 0, out.data(), size);
    c.FreeBlob(3, R);
    return out;
  }
};

using Ids = std::vector<std::int32_t>;

TEST_F(RecordBlockTest, FirstLastNextAndPriorBlocks) {
  MakeTable();
  TVARNEXCursor* c = Open();
  Block b(*c);
  // The count goes in as the number of slots wanted and comes back as the number filled, so it is
  // set again before each read.
  std::int32_t n = Slots;
  EXPECT_EQ(c->ReadFirstRecordBlock(n, b.records.data(), b.marks.data()), VARNEX_EOF);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(b.Ids(4), (Ids{10, 20, 30, 40}));
  EXPECT_TRUE(b.Zeroed(5));
  // Each slot's bookmark leads back to its record.
  ASSERT_TRUE(c->SetToBookmark(b.Mark(3), false));
  EXPECT_EQ(TVARNEXCursor::GetRecordID(c->GetCurrentRecordBuffer()), TVARNEXCursor::GetRecordID(b.Record(3)));

  Block l(*c);
  n = Slots;
  // Reading from the end still fills the slots in ascending order from slot 1. The result is
  // VARNEX_BOF because only four rows precede the end and ten were asked for.
  EXPECT_EQ(c->ReadLastRecordBlock(n, l.records.data(), l.marks.data()), VARNEX_BOF);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(l.Ids(4), (Ids{10, 20, 30, 40}));
  EXPECT_TRUE(l.Zeroed(5));
  // Mark(6) is the end of the span, so five bookmarks are compared: the four filled ones and the
  // cleared fifth.
  EXPECT_EQ(std::vector<std::uint8_t>(l.Mark(1), l.Mark(6)), std::vector<std::uint8_t>(b.Mark(1), b.Mark(6)));

  // Blocks of two walk the table forward and back without losing or repeating a record.
  Block s(*c);
  n = 2;
  EXPECT_EQ(c->ReadFirstRecordBlock(n, s.records.data(), s.marks.data()), ReadOK);
  EXPECT_EQ(s.Ids(n), (Ids{10, 20}));
  n = 2;
  // This block takes the last two rows and still returns ReadOK, since both slots were filled; the
  // end shows only in the next read, which fills none.
  EXPECT_EQ(c->ReadNextRecordBlock(n, s.records.data(), s.marks.data()), ReadOK);
  EXPECT_EQ(s.Ids(n), (Ids{30, 40}));
  n = 2;
  EXPECT_EQ(c->ReadNextRecordBlock(n, s.records.data(), s.marks.data()), VARNEX_EOF);
  EXPECT_EQ(n, 0);
  // After VARNEX_EOF the cursor stands behind the last row, so reading back includes 40.
  n = 3;
  EXPECT_EQ(c->ReadPriorRecordBlock(n, s.records.data(), s.marks.data()), ReadOK);
  EXPECT_EQ(s.Ids(n), (Ids{20, 30, 40}));
  n = 3;
  EXPECT_EQ(c->ReadPriorRecordBlock(n, s.records.data(), s.marks.data()), VARNEX_BOF);
  EXPECT_EQ(s.Ids(n), (Ids{10}));
  // Slot 2 held ID 30 from the read before, so this also shows that old contents are cleared.
  EXPECT_TRUE(s.Zeroed(2));

  // An empty view and a block of no slots.
  n = 0;
  EXPECT_EQ(c->ReadFirstRecordBlock(n, s.records.data(), s.marks.data()), ReadOK);
  EXPECT_EQ(n, 0);
  // No ID lies between 50 and 60, which makes the view empty though the table has rows.
  auto lo = Image(*c, 50, ""), hi = Image(*c, 60, "");
  c->SetRange(false, lo.data(), 1, hi.data(), 1);
  n = Slots;
  EXPECT_EQ(c->ReadLastRecordBlock(n, s.records.data(), s.marks.data()), VARNEX_BOF);
  EXPECT_EQ(n, 0);
  delete c;
}

TEST_F(RecordBlockTest, AbsoluteBlocksOnEveryKindOfCursor) {
  MakeTable();
  TVARNEXCursor* c = Open();
  struct Case {
    const char* name;
    std::function<void()> setup;
    // The 1-based position, within the view, of the first row wanted: in the range 20 to 30,
    // offset 2 starts at ID 30.
    std::int32_t offset;
    Ids want;
    std::uint16_t result;
  };
  auto range = [&] {
    c->SetIndexPos(0);
    auto lo = Image(*c, 20, ""), hi = Image(*c, 30, "");
    c->SetRange(false, lo.data(), 1, hi.data(), 1);
  };
  const std::vector<Case> cases = {
      {"physical from 1", [&] { c->SetIndexPos(PhysicalOrderPosition); }, 1, {30, 10, 40, 20}, VARNEX_EOF},
      {"physical from 3", [&] { c->SetIndexPos(PhysicalOrderPosition); }, 3, {40, 20}, VARNEX_EOF},
      {"index from 1", [&] { c->SetIndexPos(0); }, 1, {10, 20, 30, 40}, VARNEX_EOF},
      {"index from 4", [&] { c->SetIndexPos(0); }, 4, {40}, VARNEX_EOF},
      {"index past the end", [&] { c->SetIndexPos(0); }, 5, {}, VARNEX_EOF},
      {"range from 1", range, 1, {20, 30}, VARNEX_EOF},
      {"range from 2", range, 2, {30}, VARNEX_EOF},
      // A result set that is also a source table moves there from the nearer end.
      {"source result from 1", [&] { c->SetIndexPos(0), c->ResultSet = c->SourceTable = true; }, 1, {10, 20, 30, 40},
       VARNEX_EOF},
      {"source result from 2", [&] { c->SetIndexPos(0), c->ResultSet = c->SourceTable = true; }, 2, {20, 30, 40},
       VARNEX_EOF},
      {"source result from 3", [&] { c->SetIndexPos(0), c->ResultSet = c->SourceTable = true; }, 3, {30, 40},
       VARNEX_EOF},
      {"source result from 4", [&] { c->SetIndexPos(0), c->ResultSet = c->SourceTable = true; }, 4, {40}, VARNEX_EOF},
      {"source result past the end", [&] { c->SetIndexPos(0), c->ResultSet = c->SourceTable = true; }, 5, {},
       VARNEX_EOF},
  };
  for (const auto& k : cases) {
    // The cases share one cursor, so the flags and range of the previous case are undone before
    // the next setup.
    c->ResultSet = c->SourceTable = false;
    c->ResetRange();
    k.setup();
    Block b(*c);
    std::int32_t n = Slots;
    EXPECT_EQ(c->ReadAbsoluteRecordBlock(k.offset, n, b.records.data(), b.marks.data()), k.result) << k.name;
    EXPECT_EQ(b.Ids(n), k.want) << k.name;
    EXPECT_TRUE(b.Zeroed(n + 1)) << k.name;
  }
  delete c;
}

TEST_F(RecordBlockTest, BookmarkBlocks) {
  MakeTable();
  TVARNEXCursor* c = Open();
  // Holds the reference bookmarks: slot 2 is ID 20 and slot 3 is ID 30.
  Block all(*c);
  std::int32_t n = Slots;
  c->ReadFirstRecordBlock(n, all.records.data(), all.marks.data());
  // The offset counts rows on from the bookmark: from ID 20, offset 0 starts at 20 itself and
  // offset 2 at 40.
  for (auto [offset, want] : std::vector<std::pair<std::int32_t, Ids>>{{0, {20, 30, 40}}, {1, {30, 40}}, {2, {40}}}) {
    // Moves the cursor off the bookmark's row first, so that finding it there afterwards is the
    // work of the call.
    c->SetToBegin();
    Block b(*c);
    n = Slots;
    EXPECT_EQ(c->ReadBookmarkRecordBlock(offset, all.Mark(2), true, n, b.records.data(), b.marks.data()), VARNEX_EOF);
    EXPECT_EQ(b.Ids(n), want) << offset;
    // Reset: the cursor is back on the bookmark's record.
    EXPECT_EQ(TVARNEXCursor::GetRecordID(c->GetCurrentRecordBuffer()), TVARNEXCursor::GetRecordID(all.Record(2)));
  }
  // Without reset the cursor stays at the end of the block.
  Block b(*c);
  n = 1;
  EXPECT_EQ(c->ReadBookmarkRecordBlock(0, all.Mark(1), false, n, b.records.data(), b.marks.data()), ReadOK);
  n = 1;
  c->ReadNextRecordBlock(n, b.records.data(), b.marks.data());
  EXPECT_EQ(b.Ids(n), (Ids{20}));

  // The bookmark of a deleted row.
  std::vector<std::uint8_t> r(all.Record(3), all.Record(3) + c->RecordSize());
  ASSERT_TRUE(c->SetToBookmark(all.Mark(3), false));
  c->DeleteRecord(r.data());
  n = Slots;
  EXPECT_EQ(c->ReadBookmarkRecordBlock(0, all.Mark(3), true, n, b.records.data(), b.marks.data()), VARNEX_EOF);
  // Nothing is read although ID 40 follows the deleted row: a lost bookmark does not slide on to
  // the next record.
  EXPECT_EQ(n, 0);
  delete c;
}

TEST_F(RecordBlockTest, RefreshAndDeleteBlocksReportPerSlot) {
  MakeTable();
  TVARNEXCursor *a = Open(), *other = Open();
  Block b(*a);
  std::int32_t n = Slots;
  a->ReadFirstRecordBlock(n, b.records.data(), b.marks.data());
  ASSERT_EQ(n, 4);
  // Another session deletes ID 20 and renames ID 30.
  ASSERT_TRUE(other->SetToBookmark(b.Mark(2), false));
  auto r = Edit(*other);
  other->DeleteRecord(r.data());
  ASSERT_TRUE(other->SetToBookmark(b.Mark(3), false));
  r = Edit(*other);
  other->PutField(2, r.data(), "renamed");
  other->ModifyRecord(r.data());

  // The refresh overwrites the slots it is given, so it works on a copy; b keeps the old images
  // that the delete block below needs.
  Block fresh = b;
  a->RefreshRecordBlock(4, fresh.records.data(), fresh.marks.data());
  EXPECT_EQ(fresh.Status(1), std::make_pair(std::uint8_t{0}, TVARNEXCursor::GetRecordNo(b.Record(1))));
  EXPECT_EQ(fresh.Status(2), std::make_pair(std::uint8_t{1}, std::int32_t{VARNEX_KEYORRECDELETED}));
  char name[21] = {};
  bool blank = false;
  a->GetField(2, fresh.Record(3), name, blank);
  EXPECT_STREQ(name, "renamed");

  // The delete block: the stale image of ID 30 fails, the gone ID 20 is not found, the others go.
  a->DeleteRecordBlock(4, n, b.records.data(), b.marks.data());
  // Only IDs 10 and 40 were deleted. Their slots carry status 1 just like the missing ID 20, so
  // the count is what tells how many rows this call removed.
  EXPECT_EQ(n, 2);
  EXPECT_EQ(b.Status(1).first, 1);
  EXPECT_EQ(b.Status(2), std::make_pair(std::uint8_t{1}, std::int32_t{VARNEX_KEYORRECDELETED}));
  // ID 30 still exists but no longer matches the image in its slot, hence 2 and not 1, with the
  // same code.
  EXPECT_EQ(b.Status(3), std::make_pair(std::uint8_t{2}, std::int32_t{VARNEX_KEYORRECDELETED}));
  EXPECT_EQ(b.Status(4).first, 1);
  // Of four rows, one went through the other cursor and two through the block, which leaves ID 30.
  EXPECT_EQ(a->TotalRecordCount(), 1);
  EXPECT_EQ(TableChecker(*a).Check(), "");
  delete other;
  delete a;
}

TEST_F(RecordBlockTest, AddAndUpdateBlocksWithBlobs) {
  MakeTable();
  TVARNEXCursor *c = Open(), *other = Open();
  std::vector<TVARNEXCursor::TRecordBlockBlob> data;
  const std::string text(3000, 'm');

  // Added with its memo; the bookmark finds it.
  std::vector<std::uint8_t> r(c->RecordSize()), mark(c->BookmarkSize());
  c->InitRecord(r.data());
  auto v = Values(*c, 50, "fifty", text, data);
  // Starts at a value no call should return, so the check proves that the count was written.
  std::int32_t count = -1;
  c->AddRecordBlock(count, v.data(), v.size(), data, r.data(), mark.data());
  EXPECT_EQ(count, 1);
  EXPECT_EQ(r[0], 0);
  ASSERT_TRUE(c->SetToBookmark(mark.data(), false));
  std::vector<std::uint8_t> got(c->RecordSize());
  c->GetCurrentRecord(got.data(), false);
  EXPECT_EQ(Memo(*c, got.data()), text);
  EXPECT_EQ(c->OpenBlobCount(), 0u);

  // Failures are the slot's status, never raised, and leave nothing behind.
  struct Failure {
    const char* name;
    std::int32_t id;
    std::int64_t entryLength;
    std::size_t cut;
    std::uint16_t code;
  };
  // ID 10 is already taken; ID 60 is free, so in the other two cases only the memo's entry can be
  // at fault. Cutting one byte removes the last byte of that nine-byte entry.
  for (const auto& f : std::vector<Failure>{{"key violation", 10, -1, 0, VARNEX_KEYVIOL},
                                            {"entry longer than its data", 60, 3001, 0, VARNEX_INVALIDBLOBLEN},
                                            {"block cut short", 60, -1, 1, VARNEX_INVALIDBLOBLEN}}) {
    c->InitRecord(r.data());
    v = Values(*c, f.id, "x", text, data, f.entryLength);
    count = -1;
    c->AddRecordBlock(count, v.data(), v.size() - f.cut, data, r.data(), mark.data());
    EXPECT_EQ(count, 0) << f.name;
    EXPECT_EQ(r[0], 2) << f.name;
    std::int32_t code = 0;
    std::memcpy(&code, &r[1], 4);
    EXPECT_EQ(code, f.code) << f.name;
    // The four original rows plus ID 50 from the successful add.
    EXPECT_EQ(c->TotalRecordCount(), 5) << f.name;
    EXPECT_EQ(c->OpenBlobCount(), 0u) << f.name;
  }

  // Update: two clients read the block; the other changes ID 20 first, so the stale update of
  // ID 20 fails with 8708 while the update of ID 40 applies.
  Block b(*c);
  std::int32_t n = Slots;
  c->ReadFirstRecordBlock(n, b.records.data(), b.marks.data());
  ASSERT_TRUE(other->SetToBookmark(b.Mark(2), false));
  r = Edit(*other);
  other->PutField(2, r.data(), "by other");
  other->ModifyRecord(r.data());

  v = Values(*c, 20, "stale", "", data);
  // The record slot works both ways: it brings in the image the client read earlier and takes back
  // the status.
  c->UpdateRecordBlock(count, v.data(), v.size(), data, b.Record(2), b.Mark(2));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(b.Status(2), std::make_pair(std::uint8_t{2}, std::int32_t{VARNEX_KEYORRECDELETED}));
  const std::string shortMemo = "short memo";  // the data beside the entry lives in the caller
  v = Values(*c, 41, "forty-one", shortMemo, data);
  c->UpdateRecordBlock(count, v.data(), v.size(), data, b.Record(4), b.Mark(4));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(b.Status(4).first, 0);
  // The update changed the key from 40 to 41, and the bookmark in the slot must still lead to the
  // row. The record slot now holds the new record, so Id reads 41.
  ASSERT_TRUE(c->SetToBookmark(b.Mark(4), false));
  EXPECT_EQ(b.Id(4), 41);
  c->GetCurrentRecord(got.data(), false);
  EXPECT_EQ(Memo(*c, got.data()), "short memo");
  // A bookmark no longer in the index.
  v = Values(*c, 42, "x", "", data);
  // A valid image of ID 30 goes with a bookmark built from the unused key 99, so the update has to
  // stop at the bookmark: status 1, not the 2 of a failed change.
  std::vector<std::uint8_t> gone(b.Record(3), b.Record(3) + c->RecordSize());
  std::int32_t missing = 99;
  std::vector<std::uint8_t> missingMark(c->BookmarkSize());
  c->GetKeyValues(Image(*c, missing, "").data(), missingMark.data());
  c->UpdateRecordBlock(count, v.data(), v.size(), data, gone.data(), missingMark.data());
  EXPECT_EQ(count, 0);
  EXPECT_EQ(gone[0], 1);
  EXPECT_EQ(c->OpenBlobCount(), 0u);
  EXPECT_EQ(TableChecker(*c).Check(), "");
  delete other;
  delete c;
}

// A failed update block ends its edit: under the pessimistic protocol the record lock goes.
TEST_F(RecordBlockTest, FailedUpdateGivesTheRecordLockBack) {
  MakeTable();
  // Set before either cursor is opened, so both work under this protocol.
  session->SetLockProtocol(0);
  TVARNEXCursor *c = Open(), *other = Open();
  Block b(*c);
  std::int32_t n = Slots;
  c->ReadFirstRecordBlock(n, b.records.data(), b.marks.data());
  std::vector<TVARNEXCursor::TRecordBlockBlob> data;
  auto v = Values(*c, 10, "clash", "", data);  // ID 10 is slot 1's: a key violation for ID 20
  std::int32_t count = -1;
  c->UpdateRecordBlock(count, v.data(), v.size(), data, b.Record(2), b.Mark(2));
  EXPECT_EQ(b.Status(2), std::make_pair(std::uint8_t{2}, std::int32_t{VARNEX_KEYVIOL}));
  ASSERT_TRUE(other->SetToBookmark(b.Mark(2), false));
  auto r = Edit(*other);
  other->PutField(2, r.data(), "by other");
  // The other cursor changes the very row whose update just failed. A code of 0 means nothing was
  // raised, which a record lock still held by the first cursor would prevent.
  EXPECT_EQ(CodeOf([&] { other->ModifyRecord(r.data()); }), 0);
  delete other;
  delete c;
}

}  // namespace
}  // namespace varnex
