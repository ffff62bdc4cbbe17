// Navigation and positioning, record numbers and counts, and bookmarks.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/support/varnexlb_scopeguard.h"

namespace varnex {

namespace {
// Request codes for the remote moves: the first three go out through RemoteMove, the last two
// through RemoteStep.
constexpr std::uint32_t RequestSetToBegin = 190, RequestSetToEnd = 200, RequestSetToRecordNumber = 210,
                        RequestGetNextRecord = 250, RequestGetPriorRecord = 260;
}  // namespace

// ---- Re-reading and verifying ------------------------------------------------------------------

void TVARNEXCursor::RefreshCurrentRecord(std::uint8_t Direction) {
  const std::int32_t n = PhysicalRecordNumber();
  std::uint8_t* out = CurrentRecord->Buffer();
  // Number 0 means there is no current record. In that case, or for a number beyond the used
  // slots, the buffer is blanked, so it never keeps the image of an earlier record.
  if (n != 0 && n <= PhysicalRecordsUsed()) {
    ReadRecord(n, true, true, out, Direction == DirBackward ? ReadDirectionBackward : ReadDirectionForward);
    if (!CachedUpdates && GetRecordStatus(out) != RecordFree) PutRecordNo(n, out);
  } else {
    std::memset(out, 0, CurrentRecord->Size());
  }
  CalculateExpressionFields(out);
}

// Tests the image already in CurrentRecord, so the record must be read first. In physical order
// only the slot number is checked; record status, filters and range count in key order only.
bool TVARNEXCursor::BelongsToView() {
  if (PhysicalRecordsUsed() == 0) return false;
  const std::uint8_t* r = CurrentRecord->Buffer();
  if (IsPhysicalNavigation()) return CurRecordNumber >= 1 && CurRecordNumber <= PhysicalRecordsUsed();
  if (FCurrentPageNumber == 0 || GetRecordStatus(r) == RecordFree) return false;
  if (!PassesFilters(PhysicalRecordNumber())) return false;
  if (RangeInEffect) {
    // The key is rebuilt from the record image rather than taken from the index page, so the range
    // is judged by the values just read.
    std::array<std::uint8_t, MaxKeyDataSize> key;  // GetKeyValues fills the key's bytes
    GetKeyValues(r, key.data());
    if (!InRange(key.data())) return false;
  }
  return true;
}

// Moves on from a record that is outside the view, first in the direction of travel, then the
// other way. DirNone counts as forward. If the view holds records 3 and 5 and the cursor runs off
// the end after 5, it comes back to 5 with FEOF set: the flag and a valid current record go
// together.
void TVARNEXCursor::VerifyCurrentRecord(std::uint8_t Direction) {
  const bool forward = Direction != DirBackward;
  auto search = [&](bool Forward) {
    for (;;) {
      if (Forward ? FEOF : FBOF) return false;
      if (BelongsToView()) return true;
      MoveBy(Forward ? 1 : -1);
      // Checked again after the move, so that no record is read once the edge is reached.
      if (Forward ? FEOF : FBOF) return false;
      RefreshCurrentRecord(Forward ? DirForward : DirBackward);
    }
  };
  if (search(forward)) return;
  // Reached the end in the direction of travel: the nearest record of the view the other way.
  const bool endFlag = true;
  // Lowered for the way back and raised again on success, so the caller still learns that the end
  // was passed.
  if (forward) FEOF = false;
  else FBOF = false;
  if (search(!forward)) {
    if (forward) FEOF = endFlag;
    else FBOF = endFlag;
    return;
  }
  // Both flags together mean that the view is empty. The callers test for this pair before they
  // move any further.
  FBOF = FEOF = true;
}

void TVARNEXCursor::ReadCurrentFromPosition(std::uint8_t Direction) {
  // The read has to come first because the check looks at the buffer and not at the stored record.
  RefreshCurrentRecord(Direction);
  VerifyCurrentRecord(Direction);
}

// ---- Beginning, end, next, prior ---------------------------------------------------------------

void TVARNEXCursor::SetToBegin() {
  if (IsRemote()) return RemoteMove(RequestSetToBegin, nullptr);
  InReadFrame([&] {
    MoveToFirst();
    if (FBOF && FEOF) return;
    ReadCurrentFromPosition(DirForward);
    if (FBOF && FEOF) return;
    // One step back from the first record of the view raises FBOF, and the backward check then
    // returns to that same record. With records 4 and 9 in the view the cursor rests on 4 with
    // FBOF set, and the next GetNextRecord delivers 4.
    MoveBy(-1);
    ReadCurrentFromPosition(DirBackward);
  });
}

void TVARNEXCursor::SetToEnd() {
  if (IsRemote()) return RemoteMove(RequestSetToEnd, nullptr);
  InReadFrame([&] {
    MoveToLast();
    if (FBOF && FEOF) return;
    ReadCurrentFromPosition(DirBackward);
    if (FBOF && FEOF) return;
    // The mirror of SetToBegin: the cursor rests on the last record with FEOF set, so that
    // GetPriorRecord delivers that record first.
    MoveBy(1);
    ReadCurrentFromPosition(DirForward);
  });
}

std::uint16_t TVARNEXCursor::GetNextRecord(std::uint8_t* RecordBuffer) {
  if (IsRemote()) return RemoteStep(true, RecordBuffer);
  std::uint16_t result = ReadOK;
  InReadFrame([&] {
    // With FBOF set the first record is current but not yet delivered; a plain step would skip it.
    if (FBOF) MoveToFirst();
    else MoveBy(1);
    if (!FEOF) ReadCurrentFromPosition(DirForward);
    if (FEOF) {
      result = VARNEX_EOF;
      // Only the caller's buffer is blanked at the end; CurrentRecord stays on the record where
      // the check came to rest.
      if (RecordBuffer) std::memset(RecordBuffer, 0, FRecordSize);
    } else if (RecordBuffer) {
      std::memcpy(RecordBuffer, CurrentRecord->Buffer(), FRecordSize);
    }
  });
  return result;
}

std::uint16_t TVARNEXCursor::GetPriorRecord(std::uint8_t* RecordBuffer) {
  if (IsRemote()) return RemoteStep(false, RecordBuffer);
  std::uint16_t result = ReadOK;
  InReadFrame([&] {
    if (FEOF) MoveToLast();
    else MoveBy(-1);
    if (!FBOF) ReadCurrentFromPosition(DirBackward);
    if (FBOF) {
      result = VARNEX_BOF;
      if (RecordBuffer) std::memset(RecordBuffer, 0, FRecordSize);
    } else if (RecordBuffer) {
      std::memcpy(RecordBuffer, CurrentRecord->Buffer(), FRecordSize);
    }
  });
  return result;
}

bool TVARNEXCursor::SetToRecordNumber(std::int32_t Value) {
  if (IsRemote()) {
    RemoteMove(RequestSetToRecordNumber, &Value);
    return !FEOF && !FBOF && RecordNumber() == Value;
  }
  InReadFrame([&] {
    MoveToSequenceNumber(Value);
    // Outside the view the buffer is refreshed but not verified, since the check could move the
    // cursor back and change the flags.
    if (FEOF || FBOF) {
      RefreshCurrentRecord(DirNone);
      return;
    }
    ReadCurrentFromPosition(DirForward);
  });
  // The check may have moved on to another record of the view, so the number is compared again. On
  // false the cursor has still moved.
  return !FEOF && !FBOF && RecordNumber() == Value;
}

// ---- Remote moves ----------------------------------------------------------------------------

void TVARNEXCursor::RemoteMove(std::uint32_t Code, const std::int32_t* RecordNumber) {
  RemoteCursorRequest(
      Code,
      [&](TVARNEXRemoteSession& r) {
        // The record number follows the cursor's ID only when one is given, so the request carries
        // 4 or 8 bytes.
        r.Pack(&FRemoteID, 4);
        if (RecordNumber) r.Pack(RecordNumber, 4);
      },
      [&](TVARNEXRemoteSession& r) { UnpackCursorInfo(r); });
}

void TVARNEXCursor::ApplyKeptEntry(const TKeptEntry& Entry, std::uint8_t* RecordBuffer) {
  SequenceNumber = Entry.Sequence;
  CurRecordNumber = Entry.Record;
  // With the start at 1, RecordNumber gives the entry's sequence number itself and, without
  // filters, RecordCount gives its count: sequence 7 of 20 yields 7 - 1 + 1 = 7 and 20 - 1 + 1 =
  // 20.
  BeginSequenceNumber = 1;
  EndSequenceNumber = Entry.Count;
  TableManager->LocalUnpackVariableTableInfo(Entry.Variable.data());
  BookmarkBuffer.fill(0);
  std::memcpy(BookmarkBuffer.data(), Entry.Bookmark.data(), std::min(Entry.Bookmark.size(), BookmarkBuffer.size()));
  FBOF = Entry.BOF;
  FEOF = Entry.EOF_;
  if (RecordBuffer) {
    std::memset(RecordBuffer, 0, FRecordSize);
    std::memcpy(RecordBuffer, Entry.Image.data(), std::min<std::size_t>(Entry.Image.size(), FRecordSize));
  }
}

std::uint16_t TVARNEXCursor::RemoteStep(bool Forward, std::uint8_t* RecordBuffer) {
  // Kept entries serve only steps in the direction they were fetched for. After a turn a new
  // request is made, and its entries replace the old ones.
  if (!FKeptEntries.empty() && FKeptForward == Forward) {
    const TKeptEntry entry = std::move(FKeptEntries.front());
    FKeptEntries.pop_front();
    ApplyKeptEntry(entry, RecordBuffer);
    return entry.Result;
  }
  // At least one, so the loop below yields an entry for front() even when RecordsToRead is 0.
  const std::int32_t wanted = std::max(RecordsToRead, 1);
  // Filled apart from FKeptEntries, so a request that throws leaves the kept entries and the
  // position as they were.
  std::deque<TKeptEntry> entries;
  RemoteCursorRequest(
      Forward ? RequestGetNextRecord : RequestGetPriorRecord,
      [&](TVARNEXRemoteSession& r) {
        r.Pack(&FRemoteID, 4);
        // Steps served from kept entries send no request, so the bookmark and both flags tell the
        // server where this cursor really stands.
        r.Pack(BookmarkBuffer.data(), BookmarkSize());
        const std::uint8_t bof = FBOF, eof = FEOF;
        r.Pack(&bof, 1);
        r.Pack(&eof, 1);
        r.Pack(&wanted, 4);
      },
      [&](TVARNEXRemoteSession& r) {
        // Up to the number asked for; the server stops after the first that is not 0.
        for (std::int32_t i = 0; i < wanted; ++i) {
          TKeptEntry& e = entries.emplace_back();
          // The order and sizes of these reads are the wire layout of one entry and must match
          // what the server packs. The variable table information takes 4 + 4 + 8 + 4 = 20 bytes.
          r.Unpack(&e.Result, 2);
          r.Unpack(&e.Sequence, 4);
          r.Unpack(&e.Record, 4);
          r.Unpack(&e.Count, 4);
          r.Unpack(e.Variable.data(), 4);
          r.Unpack(e.Variable.data() + 4, 4);
          r.Unpack(e.Variable.data() + 8, 8);
          r.Unpack(e.Variable.data() + 16, 4);
          e.Bookmark.assign(BookmarkBufferSize, 0);
          r.Unpack(e.Bookmark.data(), BookmarkBufferSize);
          std::uint8_t bof = 0, eof = 0;
          r.Unpack(&bof, 1);
          r.Unpack(&eof, 1);
          e.BOF = bof != 0;
          e.EOF_ = eof != 0;
          e.Image.assign(FRecordSize, 0);
          r.Unpack(e.Image.data(), FRecordSize);
          // Nothing follows an entry with a result other than 0, so reading on would run past the
          // reply.
          if (e.Result != 0) break;
        }
      });
  const TKeptEntry first = std::move(entries.front());
  entries.pop_front();
  ApplyKeptEntry(first, RecordBuffer);
  FKeptEntries = std::move(entries);
  FKeptForward = Forward;
  return first.Result;
}

// ---- Numbers and counts ----------------------------------------------------------------------

std::int32_t TVARNEXCursor::RecordNumber() const {
  if (RecordCount() == 0 || SequenceNumber <= 0) return 0;
  // Counts from 1 within the range: when it begins at sequence 11, sequence 15 is record 5.
  return SequenceNumber - BeginSequenceNumber + 1;
}

std::int32_t TVARNEXCursor::PhysicalRecordNumber() const {
  // A remote cursor has it from the server's cursor information.
  if (IsPhysicalNavigation() || IsRemote()) return CurRecordNumber;
  if (!CurrentPage || FCurrentPageNumber == 0 || CurKeyCounter < 1) return 0;
  return CurrentPage->GetRecordNumber(CurKeyCounter);
}

std::int32_t TVARNEXCursor::RecordCount() const {
  if (FiltersInEffect) return FilterRecordCount;
  if (BeginSequenceNumber <= 0 || EndSequenceNumber <= 0) return 0;
  // Both ends are included: 11 to 20 gives 10. A range whose end lies before its start gives 0
  // instead of a negative count.
  return std::max(0, EndSequenceNumber - BeginSequenceNumber + 1);
}

std::int32_t TVARNEXCursor::GetReadAheadCount(std::int32_t MaxRecords, int Direction) {
  std::int32_t count = 1;
  if (IsPhysicalNavigation()) {
    std::int32_t n = CurRecordNumber, seen = 0;
    // MaxRecords limits the counting, not the result: with MaxRecords 5, 3 records found and
    // ReadAheadRecords 10, the method returns 10.
    const std::int32_t limit = std::max(MaxRecords, 1);
    if (Direction == ReadDirectionBackward) FilterBitmap.PriorBitsSet(n, seen, limit);
    else FilterBitmap.NextBitsSet(n, seen, limit);
    count = std::max(seen, 1);
  } else if (CurrentPage && FCurrentPageNumber != 0 && CurKeyCounter >= 1) {
    count = std::max(1, CountConsecutiveRecords(*CurrentPage, CurKeyCounter, std::max(MaxRecords, 1), Direction));
  }
  count = std::max(count, ReadAheadRecords);
  ++TotalReadAheads;
  TotalSizeReadAheads += count;
  return count;
}

// ---- Physical positioning and repositioning --------------------------------------------------------

void TVARNEXCursor::SetCurrentRecord(std::int32_t RecNumber) {
  // A number outside the used slots blanks the image but leaves CurRecordNumber and both flags
  // alone. Filters and range are not consulted for a valid number either.
  if (RecNumber < 1 || RecNumber > PhysicalRecordsUsed()) {
    std::memset(CurrentRecord->Buffer(), 0, CurrentRecord->Size());
    CalculateExpressionFields(CurrentRecord->Buffer());
    return;
  }
  InReadFrame([&] {
    CurRecordNumber = RecNumber;
    ReadRecord(RecNumber, false, true, CurrentRecord->Buffer(), ReadDirectionNone);
    FBOF = FEOF = false;
  });
  CalculateExpressionFields(CurrentRecord->Buffer());
}

void TVARNEXCursor::RepositionCurrentRecord() {
  if (IsPhysicalNavigation()) {
    RepositionPhysical();
  } else {
    RepositionByKey();
  }
  if (FBOF && FEOF) return;
  const bool bof = FBOF, eof = FEOF;
  RefreshCurrentRecord(DirNone);
  // Only a cursor between the edges is verified. With FEOF set the forward search would give up at
  // once and turn back.
  if (!bof && !eof) VerifyCurrentRecord(DirNone);
}

bool TVARNEXCursor::RepositionOnInsertedKey(const TInsertedKeyPlace& Place) {
  // Where RepositionByKey's search goes straight down the tree to the key, and finds it.
  if (Place.Leaf == 0 || Place.At < 1 || !CurrentRecord || IsPhysicalNavigation() || RangeInEffect ||
      UsingFilterKeys() || FBOF || FEOF || TotalRecordCount() == 0 || RecordCount() == 0)
    return false;
  std::array<std::uint8_t, MaxKeyDataSize> built;  // GetKeyValues fills the key's bytes
  // The place may come without its key, which is then built from the current record.
  const std::uint8_t* key = Place.Key;
  if (!key) {
    GetKeyValues(CurrentRecord->Buffer(), built.data());
    key = built.data();
  }
  // The position is taken first and compared with the key afterwards, so a false return leaves it
  // changed and the caller has to run the full search.
  MakeCurrent(Place.Leaf, Place.At, Place.Sequence);
  // Otherwise the search sets the whole position again.
  if (!CurrentPage->IsLeaf() || Place.At > CurrentPage->NumberOfKeys() ||
      CompareKeys(CurrentPage->GetKey(Place.At), key, FKeySize) != 0)
    return false;
  // CurrentRecord holds the image just written to the slot: reading it again gives the same.
  if (CurRecordNumber == GetRecordNo(CurrentRecord->Buffer())) CalculateExpressionFields(CurrentRecord->Buffer());
  else RefreshCurrentRecord(DirNone);
  VerifyCurrentRecord(DirNone);
  return true;
}

void TVARNEXCursor::RefreshRangeAndFilters() {
  // A call made while an update is running returns at once, which stops recursion.
  if (RangeFilterUpdating) return;
  RangeFilterUpdating = true;
  {
    // Without this reset a failed update would leave the flag set and turn each later call into a
    // no-op.
    auto endUpdating = OnFailure([&] { RangeFilterUpdating = false; });
    CalcRangeSequenceNumbers();
    if (FiltersInEffect) {
      // Physical order without filters: every record slot is in the view.
      if (AnyActiveFilter()) UpdateActiveFilters();
      CombineFilterBitmaps();
      BuildFilterKeys();
    }
  }
  RangeFilterUpdating = false;
}

void TVARNEXCursor::CheckError(std::uint16_t ErrorCode, const std::string& ErrorMsg) {
  if (ErrorCode == 0) return;
  TVARNEXErrorDetails d;
  d.TableName = ProperTableName();
  d.DatabaseName = ProperDatabaseName();
  d.Message = ErrorMsg;
  DatabaseManager->EngineManager()->RaiseError(ErrorCode, d);
}

void TVARNEXCursor::VerifyBookmarkPosition(const std::uint8_t* Bookmark, bool WasBOF, bool WasEOF) {
  if (ServerSynched) return;
  {
    // Marked as synched after a failure too, so the next call does not repeat the attempt.
    auto synched = OnFailure([&] { ServerSynched = true; });
    FBOF = WasBOF;
    FEOF = WasEOF;
    std::vector<std::uint8_t> own(std::max<std::size_t>(BookmarkSize(), 4));
    GetBookmark(own.data());
    if (CompareBookmarks(own.data(), Bookmark) != 0) {
      SetToBookmark(Bookmark, true);
      // SetToBookmark clears and recomputes the flags, so the caller's values are put back.
      FBOF = WasBOF;
      FEOF = WasEOF;
    }
  }
  ServerSynched = true;
}

// ---- Bookmarks -------------------------------------------------------------------------------------

void TVARNEXCursor::GetBookmark(std::uint8_t* Bookmark) {
  // A bookmark is a 4-byte record number in physical order and the FKeySize bytes of the key
  // otherwise, so it only fits the order it was taken in. Without a position in key order it is
  // all zeros.
  if (IsPhysicalNavigation()) {
    std::memcpy(Bookmark, &CurRecordNumber, 4);
    return;
  }
  if (!CurrentPage || FCurrentPageNumber == 0 || CurKeyCounter < 1 || CurKeyCounter > CurrentPage->NumberOfKeys()) {
    std::memset(Bookmark, 0, FKeySize);
    return;
  }
  std::memcpy(Bookmark, CurrentPage->GetKey(CurKeyCounter), FKeySize);
}

void TVARNEXCursor::ClearBookmark(std::uint8_t* Bookmark) const { std::memset(Bookmark, 0, BookmarkSize()); }

int TVARNEXCursor::CompareBookmarks(const std::uint8_t* First, const std::uint8_t* Second) {
  if (IsPhysicalNavigation()) {
    // Copied out because the bookmark bytes need not be aligned for an integer.
    std::int32_t a, b;
    std::memcpy(&a, First, 4);
    std::memcpy(&b, Second, 4);
    return a > b ? 1 : a < b ? -1 : 0;
  }
  return CompareKeys(First, Second, FKeySize);
}

bool TVARNEXCursor::SetToBookmark(const std::uint8_t* Bookmark, bool NearSet, bool SuppressChangeDetection) {
  if (IsRemote()) return RemoteSetToBookmark(Bookmark, NearSet, SuppressChangeDetection);
  bool result = false;
  auto body = [&] {
    if (IsPhysicalNavigation()) {
      std::int32_t n;
      std::memcpy(&n, Bookmark, 4);
      CurRecordNumber = n;
      FBOF = FEOF = false;
      if (n < 1 || n > PhysicalRecordsUsed()) RepositionPhysical();
    } else {
      FBOF = FEOF = false;
      // The result is not used: a missing key still leaves a place to read on from, and the
      // comparison below decides whether the match is exact.
      FindKey(Bookmark, true, false);
    }
    if (!(FBOF && FEOF)) ReadCurrentFromPosition(DirForward);
    if (NearSet) {
      result = true;
    } else {
      // The check may have moved past a record outside the view, so the bookmark is taken again
      // and compared. The buffer has at least the 4 bytes that a record number needs.
      std::vector<std::uint8_t> now(std::max<std::size_t>(BookmarkSize(), 4));
      GetBookmark(now.data());
      result = !(FBOF && FEOF) && CompareBookmarks(now.data(), Bookmark) == 0;
    }
  };
  if (SuppressChangeDetection) {
    body();
  } else {
    InReadFrame(body);
  }
  return result;
}

void TVARNEXCursor::SetToCursor(TVARNEXCursor& SourceCursor) {
  if (IsRemote()) return RemoteSetToCursor(SourceCursor);
  InReadFrame([&] {
    if (IsPhysicalNavigation()) {
      CurRecordNumber = SourceCursor.PhysicalRecordNumber();
      FBOF = FEOF = false;
      ReadCurrentFromPosition(DirNone);
      // If the source's record is outside this cursor's view, the check has moved elsewhere. The
      // error is raised with the cursor already moved.
      if (PhysicalRecordNumber() != SourceCursor.PhysicalRecordNumber()) Raise(VARNEX_RECNOTFOUND);
      return;
    }
    std::vector<std::uint8_t> key(FKeySize);
    // The key is built by this cursor's index from the source's record, so the two cursors may be
    // in different index orders.
    GetKeyValues(SourceCursor.GetCurrentRecordBuffer(), key.data());
    const bool found = FindKey(key.data(), false, false);
    if (!found) Raise(VARNEX_RECNOTFOUND);
    ReadCurrentFromPosition(DirNone);
    // Finding the key is not enough, since the read and check after it may end on another record.
    if (!CompareCurrentRecordToKey(key.data(), FKeySize)) Raise(VARNEX_RECNOTFOUND);
  });
}

}  // namespace varnex
