// Record blocks: many records read in one go from the cursor's position, and records
// refreshed, added, changed and deleted by bookmark with a result per slot.
//
// A block is two parallel arrays of NumRecords slots: record images (RecordSize bytes) and
// bookmarks (BookmarkSize bytes), in cursor order from slot 1. The refresh, add, update and
// delete blocks report in the slot's image: status 0 with the record number (done), 1 with
// 8708 (bookmark not found, image zeroed), 1 with the record number (deleted), 2 with the
// engine error code (failed).
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/storage/varnexen_session.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_scopeguard.h"

namespace varnex {

namespace {

constexpr std::uint8_t SlotDone = 0, SlotGone = 1, SlotFailed = 2;

// Overwrites the first five bytes of the image and leaves the rest as it was. The number goes in
// by memcpy because Image + 1 need not be aligned for a 32-bit integer.
void PutSlotStatus(std::uint8_t* Image, std::uint8_t Status, std::int32_t Number) {
  Image[0] = Status;
  std::memcpy(Image + 1, &Number, 4);
}

}  // namespace

// ---- Reading blocks --------------------------------------------------------------------------

template <typename F>
std::uint16_t TVARNEXCursor::ReadBlock(F&& Body) {
  // The callback given to InReadFrame returns nothing, so the body's result comes out through this
  // variable, captured by reference.
  std::uint16_t result = ReadOK;
  InReadFrame([&] { result = Body(); });
  return result;
}

// Slots count from 1, so with records of 100 bytes slot 3 starts at byte 200. The cast comes
// before the multiplication, so the offset of a large block is computed in std::size_t. Slot 0
// would point before the array.
std::uint8_t* TVARNEXCursor::BlockRecord(std::uint8_t* Records, std::int32_t Slot) const {
  return Records + static_cast<std::size_t>(Slot - 1) * FRecordSize;
}

std::uint8_t* TVARNEXCursor::BlockBookmark(std::uint8_t* Bookmarks, std::int32_t Slot) const {
  return Bookmarks + static_cast<std::size_t>(Slot - 1) * BookmarkSize();
}

// NumRecords is the number wanted on entry and the number filled on return. With 5 wanted and 3
// records left, slots 1 to 3 are filled, slot 4 is zeroed, slot 5 keeps its old bytes, and the
// result is VARNEX_EOF with NumRecords 3. A block that ends exactly on the last record still
// returns ReadOK; the next call reports the end.
std::uint16_t TVARNEXCursor::ReadRecordsForward(std::int32_t& NumRecords, std::uint8_t* Records,
                                                std::uint8_t* Bookmarks) {
  const std::int32_t wanted = NumRecords;
  // Cleared first and raised after each complete slot, so the count is right even if a read throws
  // halfway.
  NumRecords = 0;
  for (std::int32_t s = 1; s <= wanted; ++s) {
    // Before the first record the next one is the first, so the cursor goes there instead of
    // stepping. At the end it does not move at all, and a repeated call gives zero records and
    // VARNEX_EOF again.
    if (FBOF) MoveToFirst();
    else if (!FEOF) MoveBy(1);
    if (!FEOF) ReadCurrentFromPosition(DirForward);
    // Tested again after the read, so an end met by the move and one met by the read finish the
    // block in the same way.
    if (FEOF) {
      std::memset(BlockRecord(Records, s), 0, FRecordSize);
      std::memset(BlockBookmark(Bookmarks, s), 0, BookmarkSize());
      return VARNEX_EOF;
    }
    std::memcpy(BlockRecord(Records, s), CurrentRecord->Buffer(), FRecordSize);
    GetBookmark(BlockBookmark(Bookmarks, s));
    NumRecords = s;
  }
  return ReadOK;
}

// Fills from the last slot down, so the records stand in cursor order although they are read in
// reverse. After a full block the cursor rests on the record of slot 1, from where the next
// backward block goes on.
std::uint16_t TVARNEXCursor::ReadRecordsBackward(std::int32_t& NumRecords, std::uint8_t* Records,
                                                 std::uint8_t* Bookmarks) {
  const std::int32_t wanted = NumRecords;
  std::uint16_t result = ReadOK;
  // Starting one past the last slot makes the count below come out as 0 when nothing is read.
  std::int32_t first = wanted + 1;  // the lowest slot filled
  for (std::int32_t s = wanted; s >= 1; --s) {
    if (FEOF) MoveToLast();
    else if (!FBOF) MoveBy(-1);
    if (!FBOF) ReadCurrentFromPosition(DirBackward);
    if (FBOF) {
      result = VARNEX_BOF;
      break;
    }
    std::memcpy(BlockRecord(Records, s), CurrentRecord->Buffer(), FRecordSize);
    GetBookmark(BlockBookmark(Bookmarks, s));
    first = s;
  }
  // With 5 wanted and 2 found, slots 5 and 4 are filled, first is 4 and the count is 5 - 4 + 1 =
  // 2.
  NumRecords = std::max<std::int32_t>(wanted - first + 1, 0);
  // A full block has first at 1 and is already in place.
  if (first > 1 && wanted >= 1) {
    // The filled slots sit at the end: moved to the front, the rest zeroed.
    const std::size_t bs = BookmarkSize();
    // Source and target can overlap, hence memmove: with 4 of 5 slots filled, slots 2 to 5 move to
    // 1 to 4.
    std::memmove(Records, BlockRecord(Records, first), static_cast<std::size_t>(NumRecords) * FRecordSize);
    std::memmove(Bookmarks, BlockBookmark(Bookmarks, first), static_cast<std::size_t>(NumRecords) * bs);
    // Unlike the forward read, this clears every unused slot; when nothing was found the whole
    // array is zeroed.
    std::memset(BlockRecord(Records, NumRecords + 1), 0, static_cast<std::size_t>(wanted - NumRecords) * FRecordSize);
    std::memset(BlockBookmark(Bookmarks, NumRecords + 1), 0, static_cast<std::size_t>(wanted - NumRecords) * bs);
  }
  return result;
}

std::uint16_t TVARNEXCursor::ReadFirstRecordBlock(std::int32_t& NumRecords, std::uint8_t* RecordsBuffer,
                                                  std::uint8_t* BookmarksBuffer) {
  if (IsRemote()) return RemoteReadBlock(1290, 0, nullptr, false, NumRecords, RecordsBuffer, BookmarksBuffer);
  return ReadBlock([&] {
    MoveToFirst();
    MoveBy(-1);
    // Set by hand so that ReadRecordsForward begins with MoveToFirst and the first record lands in
    // slot 1, wherever the two moves left the flag.
    FBOF = true;
    return ReadRecordsForward(NumRecords, RecordsBuffer, BookmarksBuffer);
  });
}

std::uint16_t TVARNEXCursor::ReadNextRecordBlock(std::int32_t& NumRecords, std::uint8_t* RecordsBuffer,
                                                 std::uint8_t* BookmarksBuffer) {
  if (IsRemote()) return RemoteReadBlock(1270, 0, nullptr, false, NumRecords, RecordsBuffer, BookmarksBuffer);
  // Starts with the record after the current one. A full block leaves the cursor on its last
  // record, so successive calls join without a gap or a repeat.
  return ReadBlock([&] { return ReadRecordsForward(NumRecords, RecordsBuffer, BookmarksBuffer); });
}

std::uint16_t TVARNEXCursor::ReadPriorRecordBlock(std::int32_t& NumRecords, std::uint8_t* RecordsBuffer,
                                                  std::uint8_t* BookmarksBuffer) {
  if (IsRemote()) return RemoteReadBlock(1280, 0, nullptr, false, NumRecords, RecordsBuffer, BookmarksBuffer);
  // Starts with the record before the current one, not before the last block: after a forward
  // block of records 11 to 20, ten records backward are 10 to 19.
  return ReadBlock([&] { return ReadRecordsBackward(NumRecords, RecordsBuffer, BookmarksBuffer); });
}

std::uint16_t TVARNEXCursor::ReadLastRecordBlock(std::int32_t& NumRecords, std::uint8_t* RecordsBuffer,
                                                 std::uint8_t* BookmarksBuffer) {
  if (IsRemote()) return RemoteReadBlock(1300, 0, nullptr, false, NumRecords, RecordsBuffer, BookmarksBuffer);
  return ReadBlock([&] {
    MoveToLast();
    MoveBy(1);
    // The mirror of the first block: with FEOF set, ReadRecordsBackward begins with MoveToLast and
    // the last record goes into the highest slot.
    FEOF = true;
    return ReadRecordsBackward(NumRecords, RecordsBuffer, BookmarksBuffer);
  });
}

std::uint16_t TVARNEXCursor::ReadAbsoluteRecordBlock(std::int32_t ReadOffset, std::int32_t& NumRecords,
                                                     std::uint8_t* RecordsBuffer, std::uint8_t* BookmarksBuffer) {
  if (IsRemote()) return RemoteReadBlock(1310, ReadOffset, nullptr, false, NumRecords, RecordsBuffer, BookmarksBuffer);
  return ReadBlock([&] {
    if (ResultSet && SourceTable) {
      // On record ReadOffset - 1 (before the first for 1), reached from the nearer end.
      const std::int32_t count = RecordCount(), target = ReadOffset - 1;
      // An offset of zero or less is treated like 1 and reads from the first record.
      if (target <= 0) {
        MoveToFirst();
        MoveBy(-1);
        FBOF = true;
      } else if (ReadOffset > count / 2) {
        MoveToLast();
        // With 100 records and ReadOffset 81, target is 80: from record 100 the move is 80 - 100 =
        // -20, and the forward read then steps to 81. For ReadOffset 101 the move is 0 and that
        // step meets the end.
        MoveBy(target - count);
      } else {
        MoveToFirst();
        // With ReadOffset 21, target is 20, which is 19 steps from record 1.
        MoveBy(target - 1);
      }
    } else {
      // One less than the offset here too, since ReadRecordsForward steps before it reads.
      MoveToSequenceNumber(ReadOffset - 1);
    }
    if (!FBOF && !FEOF) ReadCurrentFromPosition(DirForward);
    return ReadRecordsForward(NumRecords, RecordsBuffer, BookmarksBuffer);
  });
}

std::uint16_t TVARNEXCursor::ReadBookmarkRecordBlock(std::int32_t ReadOffset, const std::uint8_t* Bookmark,
                                                     bool ResetPosition, std::int32_t& NumRecords,
                                                     std::uint8_t* RecordsBuffer, std::uint8_t* BookmarksBuffer) {
  // The bookmark may be the caller's copy of one of the slots about to be overwritten.
  const std::vector<std::uint8_t> mark(Bookmark, Bookmark + BookmarkSize());
  if (IsRemote()) return RemoteReadBlock(1320, ReadOffset, Bookmark, ResetPosition, NumRecords, RecordsBuffer, BookmarksBuffer);
  return ReadBlock([&] {
    // Set up before the cursor moves, so the return to the bookmark also covers an exit by
    // exception; on the normal path back.Run() does it once the block is filled.
    TVARNEXScopeGuard back([&] {
      if (ResetPosition) SetToBookmark(mark.data(), true, true);
    });
    std::uint16_t result = VARNEX_EOF;
    // A bookmark that is not found gives VARNEX_EOF with no records and leaves both buffers
    // untouched.
    if (!SetToBookmark(mark.data(), false, true)) {
      NumRecords = 0;
    } else {
      // The forward read adds one step of its own: ReadOffset 0 puts the bookmarked record in slot
      // 1, 1 the record after it, and -5 the record five before it.
      MoveBy(ReadOffset - 1);
      // ReadRecordsForward does not step while FEOF is set. Cleared, it makes its step and finds
      // the end for itself.
      FEOF = false;
      result = ReadRecordsForward(NumRecords, RecordsBuffer, BookmarksBuffer);
    }
    back.Run();
    return result;
  });
}

// ---- Refresh, add, update, delete -------------------------------------------------------------

void TVARNEXCursor::RefreshRecordBlock(std::int32_t NumRecords, std::uint8_t* RecordsBuffer,
                                       std::uint8_t* BookmarksBuffer) {
  if (IsRemote()) return RemoteRecordBlock(1330, NumRecords, nullptr, RecordsBuffer, BookmarksBuffer);
  // Done once for the whole block, before the first bookmark is looked up.
  if (!DatabaseManager->StrictChangeDetection()) Refresh();
  for (std::int32_t s = 1; s <= NumRecords; ++s) {
    std::uint8_t* image = BlockRecord(RecordsBuffer, s);
    std::uint8_t* mark = BlockBookmark(BookmarksBuffer, s);
    if (!SetToBookmark(mark, false)) {
      std::memset(image, 0, FRecordSize);
      PutSlotStatus(image, SlotGone, VARNEX_KEYORRECDELETED);
      continue;
    }
    try {
      GetCurrentRecord(image, false);
      // Must follow GetCurrentRecord, which fills the same image and would overwrite the status.
      PutRecordStatus(SlotDone, image);
      GetBookmark(mark);
    } catch (const std::exception& e) {
      // The error stays in its slot and the loop goes on with the next bookmark.
      PutSlotStatus(image, SlotFailed, TVARNEXEngineManager::ConvertExceptionToCode(e));
    }
  }
}

// The size of the fixed part of a value block. A plain field takes its data size plus a leading
// byte that tells null from a value, so 4 bytes of data take 5; a blob takes a fixed entry, and
// its contents come in BlobData.
std::size_t TVARNEXCursor::RecordBlockValuesSize() {
  std::size_t size = 0;
  for (std::uint16_t k = 1; k <= FFieldCount; ++k) {
    const TVARNEXFieldDefinition* d = GetFieldDefinition(k);
    size += d->DataType == dtBlob ? RecordBlockBlobEntrySize : d->DataSize + 1u;
  }
  return size;
}

void TVARNEXCursor::CheckRecordBlockValues(const std::uint8_t* Values, std::size_t ValuesSize,
                                           const std::vector<TRecordBlockBlob>& BlobData) {
  // Comes before the walk, which is not given the size and so cannot notice a short buffer. A
  // longer buffer is accepted.
  if (ValuesSize < RecordBlockValuesSize()) Raise(VARNEX_INVALIDBLOBLEN);
  // The data travels beside the entry; its length must hold what the entry announces.
  ForEachRecordBlockValue(Values, BlobData,
                          [&](std::uint16_t, const TVARNEXFieldDefinition& d, const std::uint8_t*, std::uint32_t Length,
                              const TRecordBlockBlob& Data) {
                            // An entry announcing 10 bytes fails with 8 supplied and passes with
                            // 12, of which 10 are written later. Length 0 needs no data pointer.
                            if (Length > Data.Length || (Length > 0 && !Data.Data))
                              Raise(VARNEX_INVALIDBLOBLEN, d.FieldName.Get());
                          });
}

void TVARNEXCursor::PutRecordBlockValues(const std::uint8_t* Values, std::size_t ValuesSize,
                                         const std::vector<TRecordBlockBlob>& BlobData, std::uint8_t* R) {
  // The whole block is checked before the first field is written, so a bad length leaves the image
  // unchanged.
  CheckRecordBlockValues(Values, ValuesSize, BlobData);
  ForEachRecordBlockValue(Values, BlobData,
                          [&](std::uint16_t k, const TVARNEXFieldDefinition& d, const std::uint8_t* At,
                              std::uint32_t Length, const TRecordBlockBlob& Data) {
                            if (d.DataType != dtBlob) {
                              // A zero in the leading byte stores null; otherwise the value begins
                              // one byte further on.
                              PutField(k, R, At[0] ? At + 1 : nullptr);
                              return;
                            }
                            OpenBlob(k, R, 2);
                            // Emptied first, or a new value of 40 bytes over an old one of 100
                            // would keep the last 60. With Length 0 the blob stays empty. The
                            // callers release the handles opened here.
                            TruncateBlob(k, R, 0);
                            if (Length > 0) PutBlob(k, R, 0, Data.Data, Length);
                          });
}

void TVARNEXCursor::AddRecordBlock(std::int32_t& RecordsAdded, const std::uint8_t* ParamRecordBuffer,
                                   std::size_t ParamSize, const std::vector<TRecordBlockBlob>& BlobData,
                                   std::uint8_t* RecordBuffer, std::uint8_t* BookmarkBuffer) {
  if (IsRemote())
    return RemoteChangeRecordBlock(1340, RecordsAdded, ParamRecordBuffer, ParamSize, BlobData, RecordBuffer, BookmarkBuffer);
  // One record is added per call, so the count ends as 0 or 1. The values go into the image the
  // caller passes in, which is not cleared here.
  RecordsAdded = 0;
  try {
    PutRecordBlockValues(ParamRecordBuffer, ParamSize, BlobData, RecordBuffer);
    AppendRecord(RecordBuffer, true, true, false, false);
    PutRecordStatus(SlotDone, RecordBuffer);
    // Taken from the cursor's position, so it has to follow the append.
    GetBookmark(BookmarkBuffer);
    RecordsAdded = 1;
  } catch (const std::exception& e) {
    CancelRecord();
    PutSlotStatus(RecordBuffer, SlotFailed, TVARNEXEngineManager::ConvertExceptionToCode(e));
  }
  // Outside the try, so the blob handles are released after success and failure alike.
  ReleaseBlobHandles(RecordBuffer, false);
}

void TVARNEXCursor::UpdateRecordBlock(std::int32_t& RecordsUpdated, const std::uint8_t* ParamRecordBuffer,
                                      std::size_t ParamSize, const std::vector<TRecordBlockBlob>& BlobData,
                                      std::uint8_t* RecordBuffer, std::uint8_t* BookmarkBuffer) {
  if (IsRemote())
    return RemoteChangeRecordBlock(1350, RecordsUpdated, ParamRecordBuffer, ParamSize, BlobData, RecordBuffer,
                                   BookmarkBuffer);
  RecordsUpdated = 0;
  if (!SetToBookmark(BookmarkBuffer, false)) {
    std::memset(RecordBuffer, 0, FRecordSize);
    PutSlotStatus(RecordBuffer, SlotGone, VARNEX_KEYORRECDELETED);
    // No blob has been opened yet, so there is nothing to release on this way out.
    return;
  }
  // Kept from before the edit, because the handler needs this record's number even when the cursor
  // has left it.
  const std::int32_t n = PhysicalRecordNumber();
  try {
    // The image carries the hash the client read: a record changed since fails with 8708.
    const std::uint16_t read = GetCurrentRecord(RecordBuffer, true);
    // Turns a returned code into an exception, so that it takes the same path of cancel, unlock
    // and slot status as a failed write.
    if (read != ReadOK) Raise(read);
    PutRecordBlockValues(ParamRecordBuffer, ParamSize, BlobData, RecordBuffer);
    ModifyRecord(RecordBuffer, true, true, false);
    PutRecordStatus(SlotDone, RecordBuffer);
    // Taken again because the update may have changed fields the bookmark depends on.
    GetBookmark(BookmarkBuffer);
    RecordsUpdated = 1;
  } catch (const std::exception& e) {
    // The edit ends; a record lock of the pessimistic protocol is given back (a failed write
    // may have moved the cursor off the record).
    try {
      CancelRecord();
      // Asks for the lock first, since cancelling the edit may already have released it.
      if (DatabaseManager->SessionManager()->LockProtocol() == 0 && TableManager->RecordIsLocked(n)) UnlockRecord(n);
    } catch (...) {
      // An error while cleaning up is recorded and goes no further, so the slot still reports the
      // failure that ended the update.
      RecordSwallowedError("UpdateRecordBlock: cancelling the edit");
    }
    PutSlotStatus(RecordBuffer, SlotFailed, TVARNEXEngineManager::ConvertExceptionToCode(e));
  }
  ReleaseBlobHandles(RecordBuffer, false);
}

void TVARNEXCursor::DeleteRecordBlock(std::int32_t NumRecords, std::int32_t& RecordsDeleted,
                                      std::uint8_t* RecordsBuffer, std::uint8_t* BookmarksBuffer) {
  if (IsRemote()) return RemoteRecordBlock(1360, NumRecords, &RecordsDeleted, RecordsBuffer, BookmarksBuffer);
  RecordsDeleted = 0;
  for (std::int32_t s = 1; s <= NumRecords; ++s) {
    std::uint8_t* image = BlockRecord(RecordsBuffer, s);
    if (!SetToBookmark(BlockBookmark(BookmarksBuffer, s), false)) {
      std::memset(image, 0, FRecordSize);
      PutSlotStatus(image, SlotGone, VARNEX_KEYORRECDELETED);
      continue;
    }
    try {
      // Read before the delete, while the cursor still stands on the record.
      const std::int32_t n = PhysicalRecordNumber();
      DeleteRecord(image, true);
      MoveBy(-1);
      // A successful delete reports SlotGone, not SlotDone; the record number instead of 8708 sets
      // it apart from a missing bookmark. The image is not zeroed here.
      PutSlotStatus(image, SlotGone, n);
      // Missing and failed slots are not counted, so the total can be below NumRecords without the
      // call itself failing.
      ++RecordsDeleted;
    } catch (const std::exception& e) {
      PutSlotStatus(image, SlotFailed, TVARNEXEngineManager::ConvertExceptionToCode(e));
    }
  }
}

}  // namespace varnex
