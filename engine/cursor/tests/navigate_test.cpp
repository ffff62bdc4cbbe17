// Navigation, record numbers and counts, bookmarks and the choice of the active index.
#include "engine/cursor/tests/cursor_test_util.h"

namespace varnex {
namespace {

using testing::CodeOf;
using testing::Field;
using testing::Index;
using testing::RecordImage;
using testing::TestWriter;

// Record n holds V = 10 x n, so a value read tells which record the cursor is on. The automatic
// primary index is at position 0, ByV at 1 and ByVDesc at 2; the helpers walk the active order
// from either end.
class NavigateTest : public testing::CursorFixture {
 protected:
  // Records 1..Count with V = 10 x n (descending index "ByVDesc" on V as well).
  TVARNEXCursor* Table(int Count) {
    TVARNEXCursor* c =
        Create("T", {Field(1, "V", dtInteger)}, {Index("ByV", {1}), Index("ByVDesc", {1}, false, {true})});
    TestWriter w(*c, false);
    for (int n = 1; n <= Count; ++n) w.Append(RecordImage(*c).Int(1, 10 * n).Bytes());
    c->RefreshRangeAndFilters();
    c->SetToBegin();
    return c;
  }
  static std::int32_t V(TVARNEXCursor& c, const std::vector<std::uint8_t>& R) {
    std::int32_t v = 0;
    // The value starts one byte after the field's offset, behind the flag byte. It is copied out
    // because that address needn't be aligned for an integer.
    std::memcpy(&v, R.data() + c.GetPhysicalFieldDefinitionByPos(1)->Offset + 1, 4);
    return v;
  }
  std::vector<std::int32_t> Forward(TVARNEXCursor& c) {
    std::vector<std::int32_t> out;
    std::vector<std::uint8_t> r(c.RecordSize());
    // SetToBegin stands before the first record, so the first GetNextRecord gives that record and
    // not the second. The loop ends on any answer other than 0, so an error shows up as a list
    // that is too short.
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == 0) out.push_back(V(c, r));
    return out;
  }
  std::vector<std::int32_t> Backward(TVARNEXCursor& c) {
    std::vector<std::int32_t> out;
    std::vector<std::uint8_t> r(c.RecordSize());
    c.SetToEnd();
    while (c.GetPriorRecord(r.data()) == 0) out.push_back(V(c, r));
    return out;
  }
  // Limits the active index to Lo..Hi, both included. The keys are built for the index active at
  // the time, so SetIndexPos has to come first. Of each key 5 bytes are passed: the null flag and
  // the 4-byte integer. Over 10, 20, 30 and so on, Range(c, 50, 90) leaves five records.
  void Range(TVARNEXCursor& c, std::int32_t Lo, std::int32_t Hi) {
    std::vector<std::uint8_t> b(c.KeySize()), e(c.KeySize());
    c.GetKeyValues(RecordImage(c).Int(1, Lo).Bytes().data(), b.data());
    c.GetKeyValues(RecordImage(c).Int(1, Hi).Bytes().data(), e.data());
    c.SetBeginKey(b.data(), 5);
    c.SetEndKey(e.data(), 5);
    c.ActivateRange();
  }
};

TEST_F(NavigateTest, EndsOfTheTableInEveryOrder) {
  TVARNEXCursor* c = Table(12);
  std::vector<std::int32_t> up, down;
  for (int n = 1; n <= 12; ++n) up.push_back(10 * n);
  down.assign(up.rbegin(), up.rend());
  // Records were appended with rising V, so the primary index and the physical order run like ByV,
  // and the descending index alone turns the list round.
  struct {
    std::uint8_t position;
    std::vector<std::int32_t> forward;
  } orders[] = {{0, up}, {1, up}, {2, down}, {PhysicalOrderPosition, up}};
  std::vector<std::uint8_t> r(c->RecordSize(), 0xEE);
  for (const auto& o : orders) {
    c->SetIndexPos(o.position);
    EXPECT_EQ(Forward(*c), o.forward) << int(o.position);
    std::vector<std::int32_t> back(o.forward.rbegin(), o.forward.rend());
    EXPECT_EQ(Backward(*c), back) << int(o.position);
    EXPECT_EQ(c->RecordCount(), 12);

    // Past the last record: 8706, a zeroed buffer, EOF on the last record; prior gives it again.
    c->SetToEnd();
    ASSERT_EQ(c->GetPriorRecord(r.data()), 0);
    EXPECT_EQ(V(*c, r), o.forward.back());
    // Running past the end is a move of its own: the cursor then stands behind the last record, so
    // the next GetPriorRecord gives 120 again in an ascending order and not 110. The same holds in
    // mirror image at the beginning.
    EXPECT_EQ(c->GetNextRecord(r.data()), VARNEX_EOF);
    EXPECT_TRUE(std::all_of(r.begin(), r.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(c->FEOF);
    ASSERT_EQ(c->GetPriorRecord(r.data()), 0);
    EXPECT_EQ(V(*c, r), o.forward.back()) << int(o.position);
    // Before the first: 8705.
    c->SetToBegin();
    EXPECT_EQ(c->GetPriorRecord(r.data()), VARNEX_BOF);
    EXPECT_EQ(c->GetNextRecord(r.data()), 0);
    EXPECT_EQ(V(*c, r), o.forward.front());
  }
}

// Switching to the index already active (as the filter rating may) keeps the position.
TEST_F(NavigateTest, SwitchingToTheActiveIndexKeepsThePosition) {
  TVARNEXCursor* c = Table(10);
  std::vector<std::uint8_t> r(c->RecordSize());
  for (int position : {1, 2, int{PhysicalOrderPosition}}) {
    c->SetIndexPos(static_cast<std::uint8_t>(position));
    c->SetToBegin();
    for (int i = 0; i < 4; ++i) ASSERT_EQ(c->GetNextRecord(r.data()), 0);
    const std::int32_t fourth = V(*c, r);
    // After four reads V is 40 at positions 1 and in physical order, and 70 in the descending
    // index. If the switch lost the place, the next read would start over; it must give 50, or 60
    // when descending, and the read back must give the fourth record again.
    c->SwitchIndexPos(position);
    ASSERT_EQ(c->GetNextRecord(r.data()), 0) << position;
    EXPECT_EQ(V(*c, r), position == 2 ? fourth - 10 : fourth + 10) << position;
    ASSERT_EQ(c->GetPriorRecord(r.data()), 0) << position;
    EXPECT_EQ(V(*c, r), fourth) << position;
  }
  delete c;
}

TEST_F(NavigateTest, EmptyTableAndEmptyRangeCountNothing) {
  TVARNEXCursor* c = Table(0);
  std::vector<std::uint8_t> r(c->RecordSize(), 1);
  for (int p : {0, 1, PhysicalOrderPosition}) {
    c->SetIndexPos(static_cast<std::uint8_t>(p));
    c->SetToBegin();
    EXPECT_EQ(c->GetNextRecord(r.data()), VARNEX_EOF) << int(p);
    EXPECT_EQ(c->GetPriorRecord(r.data()), VARNEX_BOF) << int(p);
    EXPECT_EQ(c->RecordCount(), 0);
    EXPECT_EQ(c->RecordNumber(), 0);
    EXPECT_FALSE(c->SetToRecordNumber(1));
  }
  c->CloseCursor();
  c->OpenCursor();
  // The only record has V = 5, outside the range 100 to 200. The table now has a record but the
  // range has none, and it must answer just as the empty table did.
  TestWriter(*c, false).Append(RecordImage(*c).Int(1, 5).Bytes());
  c->SetIndexPos(1);
  Range(*c, 100, 200);
  c->SetToBegin();
  EXPECT_EQ(c->RecordCount(), 0);
  EXPECT_EQ(c->GetNextRecord(r.data()), VARNEX_EOF);
  EXPECT_EQ(c->RecordNumber(), 0);
}

TEST_F(NavigateTest, RangeNumbersCountFromItsFirstRecord) {
  TVARNEXCursor* c = Table(20);
  c->SetIndexPos(1);
  Range(*c, 50, 90);
  EXPECT_EQ(c->RecordCount(), 5);
  EXPECT_EQ(Forward(*c), (std::vector<std::int32_t>{50, 60, 70, 80, 90}));
  EXPECT_EQ(Backward(*c), (std::vector<std::int32_t>{90, 80, 70, 60, 50}));
  std::vector<std::uint8_t> r(c->RecordSize());
  c->SetToBegin();
  ASSERT_EQ(c->GetNextRecord(r.data()), 0);
  // RecordNumber counts from the start of the range, SequenceNumber over the whole index: V = 50
  // is the first record in the range and the fifth key of ByV.
  EXPECT_EQ(c->RecordNumber(), 1);
  EXPECT_EQ(c->SequenceNumber, 5);
  EXPECT_TRUE(c->SetToRecordNumber(3));
  EXPECT_EQ(V(*c, std::vector<std::uint8_t>(c->GetCurrentRecordBuffer(), c->GetCurrentRecordBuffer() + c->RecordSize())), 70);
  // The range has five records, so number 6 fails and leaves the cursor at the end, although the
  // table itself holds twenty.
  EXPECT_FALSE(c->SetToRecordNumber(6));
  EXPECT_TRUE(c->FEOF);
}

TEST_F(NavigateTest, RecordNumbersInIndexOrder) {
  TVARNEXCursor* c = Table(300);
  c->SetIndexPos(2);  // descending: record number 1 is V = 3000
  // Both ends, their neighbours and the middle are tried. In descending order number k must hold
  // 10 x (301 - k): k = 150 gives V = 1510. Reading the number back must return the same k.
  for (std::int32_t k : {1, 2, 150, 299, 300}) {
    ASSERT_TRUE(c->SetToRecordNumber(k)) << k;
    EXPECT_EQ(c->RecordNumber(), k);
    std::vector<std::uint8_t> r(c->GetCurrentRecordBuffer(), c->GetCurrentRecordBuffer() + c->RecordSize());
    EXPECT_EQ(V(*c, r), 10 * (301 - k)) << k;
  }
  EXPECT_FALSE(c->SetToRecordNumber(301));
  EXPECT_TRUE(c->FEOF);
}

TEST_F(NavigateTest, BookmarksInPhysicalAndIndexOrder) {
  TVARNEXCursor* c = Table(12);
  std::vector<std::uint8_t> r(c->RecordSize());
  // Physical order: 4-byte record numbers.
  c->SetIndexPos(PhysicalOrderPosition);
  EXPECT_EQ(c->BookmarkSize(), 4);
  // A bookmark in physical order is just the record number, so plain integers can stand for
  // bookmarks in the comparisons.
  std::int32_t five = 5, nine = 9;
  EXPECT_EQ(c->CompareBookmarks(reinterpret_cast<std::uint8_t*>(&five), reinterpret_cast<std::uint8_t*>(&nine)), -1);
  EXPECT_EQ(c->CompareBookmarks(reinterpret_cast<std::uint8_t*>(&nine), reinterpret_cast<std::uint8_t*>(&five)), 1);
  EXPECT_EQ(c->CompareBookmarks(reinterpret_cast<std::uint8_t*>(&nine), reinterpret_cast<std::uint8_t*>(&nine)), 0);
  c->SetToBegin();
  for (int k = 0; k < 7; ++k) ASSERT_EQ(c->GetNextRecord(r.data()), 0);
  std::array<std::uint8_t, BookmarkBufferSize> mark{};
  c->GetBookmark(mark.data());
  std::int32_t recorded = 0;
  std::memcpy(&recorded, mark.data(), 4);
  EXPECT_EQ(recorded, 7);
  c->SetToBegin();
  EXPECT_TRUE(c->SetToBookmark(mark.data(), false));
  EXPECT_EQ(c->PhysicalRecordNumber(), 7);
  // The buffer is larger than the bookmark and filled with 9, so clearing too few or too many
  // bytes would both be seen.
  std::array<std::uint8_t, 8> cleared;
  cleared.fill(9);
  c->ClearBookmark(cleared.data());
  EXPECT_EQ(cleared[3], 0);
  EXPECT_EQ(cleared[4], 9);  // exactly 4 bytes

  // Index order: the key; near to a deleted record still succeeds, exact does not.
  c->SetIndexPos(1);
  EXPECT_EQ(c->BookmarkSize(), c->KeySize());
  c->SetToBegin();
  for (int k = 0; k < 4; ++k) ASSERT_EQ(c->GetNextRecord(r.data()), 0);
  c->GetBookmark(mark.data());
  const std::int32_t at = c->PhysicalRecordNumber();
  c->SetToEnd();
  EXPECT_TRUE(c->SetToBookmark(mark.data(), false));
  EXPECT_EQ(c->PhysicalRecordNumber(), at);
  // The bookmark holds the key of V = 40, which now leaves the index. An exact search therefore
  // fails, while the near one, with true as its last argument, stops at the next key, V = 50.
  TestWriter(*c, false).Delete(at);
  c->RefreshRangeAndFilters();
  EXPECT_FALSE(c->SetToBookmark(mark.data(), false));
  EXPECT_TRUE(c->SetToBookmark(mark.data(), true));
  EXPECT_EQ(V(*c, std::vector<std::uint8_t>(c->GetCurrentRecordBuffer(), c->GetCurrentRecordBuffer() + c->RecordSize())), 50);
}

TEST_F(NavigateTest, PhysicalOrderMeetsDeletedSlots) {
  TVARNEXCursor* c = Table(6);
  TestWriter(*c, false).Delete(3);
  c->SetIndexPos(PhysicalOrderPosition);
  c->RefreshRangeAndFilters();
  // The count leaves out the freed slot 3, but the walk below still returns all six slots, so in
  // physical order a reader can get more answers than RecordCount says.
  EXPECT_EQ(c->RecordCount(), 5);
  std::vector<std::uint8_t> r(c->RecordSize());
  std::vector<std::uint8_t> statuses;
  c->SetToBegin();
  while (c->GetNextRecord(r.data()) == 0) statuses.push_back(r[0]);
  // Every slot, the free one included: physical readers skip status != 0 themselves.
  EXPECT_EQ(statuses, (std::vector<std::uint8_t>{0, 0, 1, 0, 0, 0}));
  // Index order never shows it.
  c->SetIndexPos(1);
  EXPECT_EQ(Forward(*c), (std::vector<std::int32_t>{10, 20, 40, 50, 60}));
}

TEST_F(NavigateTest, ChoosingTheActiveIndex) {
  TVARNEXCursor* c = Table(10);
  std::vector<std::uint8_t> r(c->RecordSize());
  c->SetIndexName("BYV");
  EXPECT_EQ(c->IndexPos(), 1);
  c->SetToBegin();
  for (int k = 0; k < 4; ++k) ASSERT_EQ(c->GetNextRecord(r.data()), 0);
  // Switching keeps the current record.
  c->SetIndexName("byvdesc");
  EXPECT_EQ(c->IndexPos(), 2);
  EXPECT_EQ(c->PhysicalRecordNumber(), 4);
  // Record 4 has V = 40. The switch stayed on it, so the next record in descending order is 30.
  ASSERT_EQ(c->GetNextRecord(r.data()), 0);
  EXPECT_EQ(V(*c, r), 30);
  c->SetIndexName("ByVDesc");  // the active one in another case: nothing
  EXPECT_EQ(c->IndexPos(), 2);
  // An unknown name is refused before anything changes, so the descending index stays active.
  EXPECT_EQ(CodeOf([&] { c->SetIndexName("Nope"); }), VARNEX_INVALIDINDEXNAME);
  EXPECT_EQ(c->IndexPos(), 2);
  c->SetIndexName("");  // the unnamed primary index
  EXPECT_EQ(c->IndexPos(), 0);
  EXPECT_EQ(c->BookmarkSize(), 5);
  c->SetIndexPos(PhysicalOrderPosition);
  EXPECT_EQ(c->BookmarkSize(), 4);
  // Physical order has an empty name just like the unnamed primary index, so the two are told
  // apart by IndexPos and not by IndexName.
  EXPECT_EQ(c->IndexName(), "");
}

TEST_F(NavigateTest, VerifyBookmarkPositionBringsTheCursorToTheClientsRecord) {
  TVARNEXCursor* c = Table(10);
  c->SetIndexPos(2);
  std::vector<std::uint8_t> r(c->RecordSize());
  c->SetToBegin();
  for (int k = 0; k < 5; ++k) ASSERT_EQ(c->GetNextRecord(r.data()), 0);
  std::array<std::uint8_t, BookmarkBufferSize> mark{};
  c->GetBookmark(mark.data());
  c->SetToBegin();
  c->VerifyBookmarkPosition(mark.data(), false, false);  // synchronised already: nothing
  EXPECT_TRUE(c->FBOF);
  // The flag decides whether the call moves at all. Cleared, it sends the cursor to the bookmark
  // and is set again. Five steps down from 100 reach V = 60, which is number 5 in this order but
  // physical record 6.
  c->ServerSynched = false;
  c->VerifyBookmarkPosition(mark.data(), false, false);
  EXPECT_TRUE(c->ServerSynched);
  EXPECT_EQ(c->RecordNumber(), 5);
  EXPECT_EQ(c->PhysicalRecordNumber(), 6);
}

TEST_F(NavigateTest, EmptyTableKeepsTheTextParameters) {
  TVARNEXCursor* c = Table(50);
  TVARNEXLocaleStringList words;
  words.Add("keep");
  c->SetTextIndexParams(&words, {}, {});
  c->CloseCursor();
  c->OpenCursor();
  c->EmptyTable();
  EXPECT_EQ(c->RecordCount(), 0);
  EXPECT_EQ(c->TotalRecordCount(), 0);
  EXPECT_EQ(testing::TableChecker(*c).Check(), "");
  std::vector<std::uint8_t> r(c->RecordSize());
  EXPECT_EQ(c->GetNextRecord(r.data()), VARNEX_EOF);
  // The second reopen makes the stop words come from the stored table and not from what the cursor
  // still held when it was emptied.
  c->CloseCursor();
  c->OpenCursor();
  ASSERT_EQ(c->TextStopWords().Count(), 1);
  EXPECT_EQ(c->TextStopWords()[0], "keep");
  TestWriter(*c, false).Append(RecordImage(*c).Int(1, 7).Bytes());
  EXPECT_EQ(testing::TableChecker(*c).Check(), "");
  // The flag alone is cleared here, on a cursor that stays open, and that is enough for EmptyTable
  // to refuse.
  c->Exclusive = false;
  EXPECT_EQ(CodeOf([&] { c->EmptyTable(); }), VARNEX_NEEDEXCLACCESS);
}

TEST_F(NavigateTest, SetToCursorFindsTheSameRecord) {
  TVARNEXCursor* c = Table(10);
  c->CloseCursor();
  // Two cursors are to have the table open at once, so the first one gives up its exclusive access
  // before the second opens it.
  c->Exclusive = false;
  c->OpenCursor();
  TVARNEXCursor* other = NewCursor("T");
  other->OpenCursor();
  other->SetIndexPos(2);
  std::vector<std::uint8_t> r(c->RecordSize());
  c->SetToBegin();
  for (int k = 0; k < 6; ++k) ASSERT_EQ(c->GetNextRecord(r.data()), 0);
  // The two cursors stand in different orders, so the record itself is matched and not its number:
  // the sixth record, V = 60, is the fifth in the other cursor's descending index.
  other->SetToCursor(*c);
  EXPECT_EQ(other->PhysicalRecordNumber(), 6);
  EXPECT_EQ(other->RecordNumber(), 5);  // descending
}

}  // namespace
}  // namespace varnex
