// The remote halves of the cursor's positioning, record, search, range, lock, flush and
// record-block operations: one request to the database server each, its items in the order
// the server reads them, the reply's cursor information applied to this cursor.
//
// Position items (the client's bookmark and its begin and end flags) go with every request
// whose server cursor must stand where the client's does. Every item of a reply is read into
// a destination of known size (15002 beyond it), and counts the server sends back are checked
// against what was asked for.
#include <algorithm>
#include <array>
#include <initializer_list>
#include <cstring>
#include <vector>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/support/varnexcn.h"
#include "engine/storage/varnexen_session.h"

namespace varnex {

namespace {

constexpr std::uint32_t RequestSetIndexName = 180, RequestSetToCursor = 220, RequestGetCurrentRecord = 230,
                        RequestModifyRecord = 280, RequestDeleteRecord = 290, RequestCancelRecord = 300,
                        RequestFlushBuffers = 310, RequestFlushOSBuffers = 320, RequestSetToBookmark = 340,
                        RequestFind = 350, RequestLocate = 360, RequestSetRange = 370, RequestUnlockRecord = 410,
                        RequestTextIndexParams = 710, RequestReadAbsoluteRecordBlock = 1310,
                        RequestReadBookmarkRecordBlock = 1320, RequestRefreshRecordBlock = 1330;
// The field list of a locate request has a fixed length: 128 slots of two bytes, 256 bytes on the
// wire however many fields are searched.
constexpr std::uint16_t LocateFieldSlots = 128;

// A boolean travels as one byte, 1 or 0, whatever the size of bool on this platform.
std::uint8_t Flag(bool Value) { return Value ? 1 : 0; }

// Takes the next item of the reply as a truth value; a nonzero byte counts as true, not just 1.
bool UnpackFlag(TVARNEXRemoteSession& Remote) {
  std::uint8_t b = 0;
  Remote.Unpack(&b, 1);
  return b != 0;
}

}  // namespace

// ---- Server callbacks ------------------------------------------------------------------------

namespace {

constexpr std::uint32_t CallbackFilter = 1, CallbackProgress = 2, CallbackDataLost = 6;
constexpr std::uint32_t RequestCallbackResponse = 780;
// From this server version on a filter callback names the filter's cursor.
constexpr double FilterCursorVersion = 4.40;
// The largest record image (RecordSize is 16-bit).
constexpr std::uint32_t MaxRecordImage = 65535;

// Sends the reply to a callback: one byte per flag in the order given, which is the order the
// server reads them. The message is closed by EndPack before it is sent.
void Answer(TVARNEXRemoteSession& Remote, std::initializer_list<bool> Flags) {
  Remote.SetRequestCode(RequestCallbackResponse);
  for (bool f : Flags) {
    const std::uint8_t b = Flag(f);
    Remote.Pack(&b, 1);
  }
  Remote.EndPack();
  Remote.SendRequest();
}

}  // namespace

// Handles one callback that arrives while a request of this cursor is running. The items are
// unpacked in the order sent, even those not needed here. Filter and data-lost callbacks are
// answered, progress is not; false tells the caller that the type is unknown and that nothing was
// read.
bool TVARNEXCursor::ServeRemoteCallback(TVARNEXRemoteSession& Remote, std::uint32_t Type) {
  if (Type == CallbackFilter) {
    // The record may belong to another cursor, and its ID comes after the image, so the record
    // size is not known yet. The buffer therefore has the largest possible size.
    std::vector<std::uint8_t> record(MaxRecordImage);
    Remote.Unpack(record.data(), MaxRecordImage);
    std::int32_t number = 0;
    Remote.Unpack(&number, 4);
    // Servers below FilterCursorVersion send no ID, so this cursor's own is taken. With engine
    // version 4.30 the next item is not read; with 4.40 it is, and replaces the default.
    std::uint32_t id = FRemoteID;
    if (Remote.RemoteEngineVersion() >= FilterCursorVersion) Remote.Unpack(&id, 4);
    // Only a cursor of this cursor's database.
    bool pass = false;
    // An ID that finds no cursor leaves pass false: the record is filtered out, yet the server
    // still gets its answer.
    if (auto* cursor = dynamic_cast<TVARNEXCursor*>(DatabaseManager->FindCursorByRemoteID(id))) {
      for (const TVARNEXFilter* f : cursor->FFilters) {
        if (!f->IsCallbackFilter()) continue;
        // The first callback filter in the list decides alone; the loop stops after it, and other
        // kinds of filter are skipped.
        pass = f->Handler()(cursor->FRecordSize, number, record.data());
        break;
      }
    }
    Answer(Remote, {pass});
    return true;
  }
  if (Type == CallbackProgress) {
    std::uint16_t percent = 0;
    Remote.Unpack(&percent, 2);
    if (OnProgress) OnProgress(percent);
    return true;
  }
  if (Type == CallbackDataLost) {
    std::uint8_t cause = 0, proceed = 0, stop = 0;
    Remote.Unpack(&cause, 1);
    const std::string context = Remote.UnpackString();
    Remote.Unpack(&proceed, 1);
    Remote.Unpack(&stop, 1);
    // The server's proposals are the starting values, so without a handler they go back as
    // received, continue first and stop-asking second.
    bool continueFlag = proceed != 0, stopAsking = stop != 0;
    if (OnDataLost) OnDataLost(cause, context, continueFlag, stopAsking);
    Answer(Remote, {continueFlag, stopAsking});
    return true;
  }
  return false;
}

// Reads the reply shared by find and locate: the found flag, the cursor information, then the
// record. The record item is there when the request asked for it, so NewRecordBuffer must be null
// or not null exactly as it was when the want flag was packed.
bool TVARNEXCursor::UnpackSearchReply(TVARNEXRemoteSession& Remote, std::uint8_t* NewRecordBuffer) {
  const bool found = UnpackFlag(Remote);
  UnpackCursorInfo(Remote);
  if (NewRecordBuffer) Remote.Unpack(NewRecordBuffer, FRecordSize);
  return found;
}

void TVARNEXCursor::PackRemoteHandle(TVARNEXRemoteSession& Remote) const { Remote.Pack(&FRemoteID, 4); }

// Packs the three position items in their fixed order: bookmark, begin flag, end flag. The
// bookmark's length depends on BookmarkSize() at the time of the call, so the index must not be
// switched before packing.
void TVARNEXCursor::PackRemotePosition(TVARNEXRemoteSession& Remote) const {
  Remote.Pack(BookmarkBuffer.data(), BookmarkSize());
  const std::uint8_t bof = Flag(FBOF), eof = Flag(FEOF);
  Remote.Pack(&bof, 1);
  Remote.Pack(&eof, 1);
}

// Sends a request whose items are at most the handle and the position. With InfoReply false, no
// cursor information is read from the reply and this cursor keeps its own.
void TVARNEXCursor::RemoteHandleRequest(std::uint32_t Code, bool Position, bool InfoReply) {
  RemoteCursorRequest(
      Code,
      [&](TVARNEXRemoteSession& r) {
        PackRemoteHandle(r);
        if (Position) PackRemotePosition(r);
      },
      [&](TVARNEXRemoteSession& r) {
        if (InfoReply) UnpackCursorInfo(r);
      });
}

// ---- Positioning and single records --------------------------------------------------------

void TVARNEXCursor::RemoteSetIndexPos(std::uint8_t Position) {
  // The server switches by name: only the table's indexes have one.
  const TVARNEXIndexDefinition* d =
      Position == PhysicalOrderPosition || Position == TextIndexSlot ? nullptr : TableManager->GetIndexDefinition(Position);
  // Raised before anything is sent, so a position without a named index leaves client and server
  // where they were.
  if (!d) Raise(VARNEX_INVALIDINDEXNAME, {}, std::to_string(Position));
  const std::string name = d->IndexName.Get();
  RemoteCursorRequest(
      RequestSetIndexName,
      [&](TVARNEXRemoteSession& r) {
        PackRemoteHandle(r);
        PackRemotePosition(r);
        r.PackString(name);
      },
      [&](TVARNEXRemoteSession& r) {
        // The local switch waits for the reply, because the request had to carry the bookmark of
        // the old index. It comes before the cursor information is applied, which describes the
        // cursor on its new index; a range set on the old one no longer holds.
        RangeInEffect = false;
        SwitchIndexPos(Position);
        UnpackCursorInfo(r);
      });
}

void TVARNEXCursor::RemoteSetToCursor(TVARNEXCursor& Source) {
  // The server knows only the cursors of this session.
  if (!Source.IsRemote() || Source.DatabaseManager->SessionManager() != DatabaseManager->SessionManager())
    Raise(VARNEX_RECNOTFOUND);
  // Both cursors send handle and position, this one first. The source's position is needed too,
  // since its server cursor may lag behind its client.
  RemoteCursorRequest(
      RequestSetToCursor,
      [&](TVARNEXRemoteSession& r) {
        PackRemoteHandle(r);
        PackRemotePosition(r);
        Source.PackRemoteHandle(r);
        Source.PackRemotePosition(r);
      },
      [&](TVARNEXRemoteSession& r) { UnpackCursorInfo(r); });
}

// Moves to the given bookmark, which stands in the request where other calls send the cursor's own
// position. The cursor information is applied even when the bookmark is not found; the return
// value tells which it was.
bool TVARNEXCursor::RemoteSetToBookmark(const std::uint8_t* Bookmark, bool NearSet, bool SuppressChangeDetection) {
  bool found = false;
  RemoteCursorRequest(
      RequestSetToBookmark,
      [&](TVARNEXRemoteSession& r) {
        PackRemoteHandle(r);
        r.Pack(Bookmark, BookmarkSize());
        const std::uint8_t nearSet = Flag(NearSet), suppress = Flag(SuppressChangeDetection);
        r.Pack(&nearSet, 1);
        r.Pack(&suppress, 1);
      },
      [&](TVARNEXRemoteSession& r) {
        found = UnpackFlag(r);
        UnpackCursorInfo(r);
      });
  return found;
}

// Fetches the record at the current position and returns the server's two-byte result code, so a
// failed read is reported by value as well. R is both input and output: its present image goes out
// with the request and is replaced by the reply.
std::uint16_t TVARNEXCursor::RemoteGetCurrentRecord(std::uint8_t* R, bool LockIt) {
  std::uint16_t result = ReadOK;
  RemoteCursorRequest(
      RequestGetCurrentRecord,
      [&](TVARNEXRemoteSession& r) {
        PackRemoteHandle(r);
        PackRemotePosition(r);
        r.Pack(R, FRecordSize);
        const std::uint8_t lock = Flag(LockIt);
        r.Pack(&lock, 1);
      },
      [&](TVARNEXRemoteSession& r) {
        r.Unpack(&result, 2);
        UnpackCursorInfo(r);
        // Cleared first, so that bytes the reply does not fill are zero and not left over from the
        // image just sent.
        std::memset(R, 0, FRecordSize);
        r.Unpack(R, FRecordSize);
      });
  return result;
}

// Cancels the edit on the server, then clears the local copy of the last record, if there is one,
// so that no cancelled values stay in it.
void TVARNEXCursor::RemoteCancelRecord() {
  RemoteHandleRequest(RequestCancelRecord, false, false);
  if (LastRecord) std::memset(LastRecord->Buffer(), 0, LastRecord->Size());
}

// Sends one changed record. The items after the image depend on Code: a modify has the unlock
// flag, the refresh flag and the blob count; a delete has the refresh flag alone; another code has
// the refresh flag and the blob count. A new code must fit one of these layouts, as the server
// reads by position.
void TVARNEXCursor::RemoteRecordChange(std::uint32_t Code, const std::uint8_t* R, bool UnlockIt, bool RefreshFilter) {
  RemoteCursorRequest(
      Code,
      [&](TVARNEXRemoteSession& r) {
        PackRemoteHandle(r);
        PackRemotePosition(r);
        r.Pack(R, FRecordSize);
        const std::uint8_t unlock = Flag(UnlockIt), refresh = Flag(RefreshFilter);
        if (Code == RequestModifyRecord) r.Pack(&unlock, 1);
        r.Pack(&refresh, 1);
        if (Code != RequestDeleteRecord) {
          // Blob contents would travel in blob buffers of the server, which a remote cursor has
          // none of: the blob block is empty.
          const std::int32_t blobs = 0;
          r.Pack(&blobs, 4);
        }
      },
      [&](TVARNEXRemoteSession& r) { UnpackCursorInfo(r); });
}

// ---- Flush, search, range and locks --------------------------------------------------------

void TVARNEXCursor::RemoteFlushBuffers(const TVARNEXFlushOptions& Options) {
  RemoteCursorRequest(RequestFlushBuffers, [&](TVARNEXRemoteSession& r) {
    PackRemoteHandle(r);
    // The five options go out as five bytes in this order; the server has nothing but the order to
    // tell them apart.
    for (bool b : {Options.EvenWhenExclusive, Options.AdjustBuffers, Options.ForceDataHeader,
                   Options.ForceIndexHeader, Options.ForceBlobHeader}) {
      const std::uint8_t v = Flag(b);
      r.Pack(&v, 1);
    }
  });
}

void TVARNEXCursor::RemoteFlushOSBuffers() { RemoteHandleRequest(RequestFlushOSBuffers, false, false); }

bool TVARNEXCursor::RemoteFind(bool KeyProvided, const std::uint8_t* Buffer, int SearchFieldCount, bool IsSoftSeek,
                               std::uint16_t PartialLength, std::uint8_t* NewRecordBuffer) {
  // The server searches by key: a record's key is made here.
  std::array<std::uint8_t, MaxKeyDataSize> key{};
  // FKeySize bytes are copied, so a key given by the caller must be complete even when
  // SearchFieldCount uses just its first fields.
  if (KeyProvided) std::memcpy(key.data(), Buffer, FKeySize);
  else GetKeyValues(Buffer, key.data());
  bool found = false;
  RemoteCursorRequest(
      RequestFind,
      [&](TVARNEXRemoteSession& r) {
        PackRemoteHandle(r);
        PackRemotePosition(r);
        r.Pack(key.data(), FKeySize);
        const std::int32_t fields = SearchFieldCount;
        r.Pack(&fields, 4);
        // The want flag tells the server whether to append the record to its reply;
        // UnpackSearchReply makes the same choice from the same pointer.
        const std::uint8_t softSeek = Flag(IsSoftSeek), want = Flag(NewRecordBuffer != nullptr);
        r.Pack(&softSeek, 1);
        r.Pack(&PartialLength, 2);
        r.Pack(&want, 1);
      },
      [&](TVARNEXRemoteSession& r) { found = UnpackSearchReply(r, NewRecordBuffer); });
  return found;
}

bool TVARNEXCursor::RemoteLocate(std::uint16_t NumberOfFields, const std::uint16_t* Fields,
                                 const std::uint8_t* RecordBuffer, bool IsCaseInsensitive,
                                 std::uint16_t LastPartialLength, std::uint8_t* NewRecordBuffer) {
  // Tested before the copy into the fixed array: 128 fields pass, 129 raise the error with nothing
  // sent.
  if (NumberOfFields > LocateFieldSlots) Raise(VARNEX_UNCOMPRESS);
  std::array<std::uint16_t, LocateFieldSlots> fields{};
  std::copy_n(Fields, NumberOfFields, fields.begin());
  bool found = false;
  RemoteCursorRequest(
      RequestLocate,
      [&](TVARNEXRemoteSession& r) {
        PackRemoteHandle(r);
        PackRemotePosition(r);
        r.Pack(&NumberOfFields, 2);
        // The whole array is sent, zeros in the unused slots; NumberOfFields, packed just before,
        // says how many count.
        r.Pack(fields.data(), sizeof fields);
        r.Pack(RecordBuffer, FRecordSize);
        const std::uint8_t caseInsensitive = Flag(IsCaseInsensitive), want = Flag(NewRecordBuffer != nullptr);
        r.Pack(&caseInsensitive, 1);
        r.Pack(&LastPartialLength, 2);
        r.Pack(&want, 1);
      },
      [&](TVARNEXRemoteSession& r) { found = UnpackSearchReply(r, NewRecordBuffer); });
  return found;
}

void TVARNEXCursor::RemoteSetRange(bool KeysProvided, const std::uint8_t* Begin, int BeginFieldCount,
                                   const std::uint8_t* End, int EndFieldCount) {
  // Both bounds become full keys of the active index before the request is built. KeysProvided
  // applies to the two alike: either both are keys or both are records.
  std::array<std::uint8_t, MaxKeyDataSize> begin{}, end{};
  for (auto [from, to] : {std::pair{Begin, begin.data()}, std::pair{End, end.data()}}) {
    if (KeysProvided) std::memcpy(to, from, FKeySize);
    else GetKeyValues(from, to);
  }
  RemoteCursorRequest(
      RequestSetRange,
      [&](TVARNEXRemoteSession& r) {
        PackRemoteHandle(r);
        PackRemotePosition(r);
        const std::int32_t beginFields = BeginFieldCount, endFields = EndFieldCount;
        r.Pack(begin.data(), FKeySize);
        r.Pack(&beginFields, 4);
        r.Pack(end.data(), FKeySize);
        r.Pack(&endFields, 4);
      },
      [&](TVARNEXRemoteSession& r) {
        // Set before the cursor information is applied, so that the information is taken in by a
        // cursor already known to have a range.
        RangeInEffect = true;
        UnpackCursorInfo(r);
      });
}

void TVARNEXCursor::RemoteUnlockRecord(std::int32_t RecordToUnlock) {
  RemoteCursorRequest(RequestUnlockRecord, [&](TVARNEXRemoteSession& r) {
    PackRemoteHandle(r);
    PackRemotePosition(r);
    r.Pack(&RecordToUnlock, 4);
  });
}

// Shared by the semaphore requests, which differ in Code alone. Neither position nor cursor
// information is exchanged, so the cursor does not move; the result is the server's flag.
bool TVARNEXCursor::RemoteSemaphore(std::uint32_t Code, std::int32_t Number) {
  bool done = false;
  RemoteCursorRequest(
      Code,
      [&](TVARNEXRemoteSession& r) {
        PackRemoteHandle(r);
        r.Pack(&Number, 4);
      },
      [&](TVARNEXRemoteSession& r) { done = UnpackFlag(r); });
  return done;
}

// Reads stop words, space characters and include characters into locals and takes them over after
// the whole reply was read. An error halfway leaves the cursor's earlier parameters untouched.
void TVARNEXCursor::RemoteTextIndexParams() {
  TVARNEXLocaleStringList words;
  TVARNEXCharSet spaces, include;
  RemoteCursorRequest(
      RequestTextIndexParams, [&](TVARNEXRemoteSession& r) { PackRemoteHandle(r); },
      [&](TVARNEXRemoteSession& r) {
        std::int32_t count = 0;
        r.Unpack(&count, 4);
        // Each word is an item of the reply: a count beyond them ends with 15002.
        if (count < 0) Raise(VARNEX_UNCOMPRESS);
        for (std::int32_t i = 0; i < count; ++i) words.Add(r.UnpackString());
        // Two strings follow the words, space characters first. The cast to an unsigned byte keeps
        // characters from 128 up as indexes 128 to 255; as a signed char they would turn negative.
        for (TVARNEXCharSet* set : {&spaces, &include})
          for (const char c : r.UnpackString()) set->set(static_cast<std::uint8_t>(c));
      });
  // The locale comes before the words, so that they are added to a list that already has the
  // table's locale.
  FTextStopWords.SetLocaleID(FLocaleID);
  FTextStopWords.Clear();
  for (const std::string& w : words.Items()) FTextStopWords.Add(w);
  FTextSpaceChars = spaces;
  FTextIncludeChars = include;
}

// ---- Record blocks -----------------------------------------------------------------------------

std::uint16_t TVARNEXCursor::RemoteReadBlock(std::uint32_t Code, std::int32_t ReadOffset, const std::uint8_t* Bookmark,
                                             bool ResetPosition, std::int32_t& NumRecords, std::uint8_t* Records,
                                             std::uint8_t* Bookmarks) {
  // NumRecords is the count asked for on entry and the count read on return. The copy keeps the
  // first while the reply is handled, and NumRecords changes only after both blocks were read.
  const std::int32_t wanted = NumRecords;
  if (wanted <= 0) Raise(VARNEX_UNCOMPRESS);
  const std::uint32_t bs = BookmarkSize();
  std::uint16_t result = ReadOK;
  RemoteCursorRequest(
      Code,
      [&](TVARNEXRemoteSession& r) {
        PackRemoteHandle(r);
        // An absolute read has the offset and the count; a bookmark read has the offset, the
        // bookmark, the reset flag and the count; another code has the count alone.
        if (Code == RequestReadAbsoluteRecordBlock || Code == RequestReadBookmarkRecordBlock) r.Pack(&ReadOffset, 4);
        if (Code == RequestReadBookmarkRecordBlock) {
          r.Pack(Bookmark, bs);
          const std::uint8_t reset = Flag(ResetPosition);
          r.Pack(&reset, 1);
        }
        r.Pack(&wanted, 4);
      },
      [&](TVARNEXRemoteSession& r) {
        r.Unpack(&result, 2);
        UnpackCursorInfo(r);
        std::int32_t read = 0;
        r.Unpack(&read, 4);
        // The caller's buffers hold wanted entries, so a larger count must not reach the
        // unpacking: with 10 wanted, a reply of 12 raises the error before either buffer is
        // touched.
        if (read < 0 || read > wanted) Raise(VARNEX_UNCOMPRESS);
        // The full buffers are cleared, not just the part to be filled. With 10 wanted, 4 read and
        // records of 100 bytes, the first 400 bytes get data and the other 600 are zero.
        std::memset(Records, 0, static_cast<std::size_t>(wanted) * FRecordSize);
        std::memset(Bookmarks, 0, static_cast<std::size_t>(wanted) * bs);
        r.Unpack(Records, static_cast<std::uint32_t>(read) * FRecordSize);
        r.Unpack(Bookmarks, static_cast<std::uint32_t>(read) * bs);
        NumRecords = read;
      });
  return result;
}

// Sends a block of records with their bookmarks and takes the records back in place. The buffers
// must hold NumRecords entries. A count of zero or less sends nothing and reports zero changed.
void TVARNEXCursor::RemoteRecordBlock(std::uint32_t Code, std::int32_t NumRecords, std::int32_t* Changed,
                                      std::uint8_t* Records, std::uint8_t* Bookmarks) {
  if (Changed) *Changed = 0;
  if (NumRecords <= 0) return;
  const auto records = static_cast<std::uint32_t>(NumRecords) * FRecordSize;
  const auto bookmarks = static_cast<std::uint32_t>(NumRecords) * BookmarkSize();
  RemoteCursorRequest(
      Code,
      [&](TVARNEXRemoteSession& r) {
        PackRemoteHandle(r);
        r.Pack(&NumRecords, 4);
        r.Pack(Records, records);
        r.Pack(Bookmarks, bookmarks);
      },
      [&](TVARNEXRemoteSession& r) {
        UnpackCursorInfo(r);
        if (Changed) r.Unpack(Changed, 4);
        r.Unpack(Records, records);
        // Bookmarks come back in a refresh reply alone; for other codes the caller's bookmarks
        // stay as they were.
        if (Code == RequestRefreshRecordBlock) r.Unpack(Bookmarks, bookmarks);
      });
}

void TVARNEXCursor::RemoteChangeRecordBlock(std::uint32_t Code, std::int32_t& Changed, const std::uint8_t* Values,
                                            std::size_t ValuesSize, const std::vector<TRecordBlockBlob>& BlobData,
                                            std::uint8_t* RecordBuffer, std::uint8_t* Bookmark) {
  // Checked before anything is sent.
  CheckRecordBlockValues(Values, ValuesSize, BlobData);
  // Taken before the request and used for the reply as well, so the bookmark read back has the
  // size of the buffer the caller passed, whatever the cursor information changes in between.
  const std::uint32_t bs = BookmarkSize();
  RemoteCursorRequest(
      Code,
      [&](TVARNEXRemoteSession& r) {
        PackRemoteHandle(r);
        r.Pack(RecordBuffer, FRecordSize);
        r.Pack(Bookmark, bs);
        ForEachRecordBlockValue(Values, BlobData,
                                [&](std::uint16_t, const TVARNEXFieldDefinition& d, const std::uint8_t* At,
                                    std::uint32_t Length, const TRecordBlockBlob& Data) {
                                  // A plain value is its null flag followed by DataSize bytes, so
                                  // a 4-byte integer takes 5.
                                  if (d.DataType != dtBlob) {
                                    r.Pack(At, d.DataSize + 1u);
                                    return;
                                  }
                                  // Flag and length as given; the address bytes mean nothing
                                  // to the server.
                                  std::array<std::uint8_t, RecordBlockBlobEntrySize> entry{};
                                  // Five bytes are the flag and the four-byte length. The rest of
                                  // the entry stays zero, which keeps the client's memory address
                                  // out of the request.
                                  std::memcpy(entry.data(), At, 5);
                                  r.Pack(entry.data(), RecordBlockBlobEntrySize);
                                  // An empty blob still sends an item, of length zero; the entry
                                  // then serves as the pointer, so that Data.Data is not used.
                                  r.Pack(Length ? Data.Data : entry.data(), Length);
                                });
      },
      [&](TVARNEXRemoteSession& r) {
        UnpackCursorInfo(r);
        r.Unpack(&Changed, 4);
        r.Unpack(RecordBuffer, FRecordSize);
        r.Unpack(Bookmark, bs);
      });
}

}  // namespace varnex
