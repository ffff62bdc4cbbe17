/*
 * Serves the cursor and transaction requests of a client session: a handler unpacks its items in
 * wire order, runs the cursor or database operation and packs the reply. Cursors are found by the
 * handle at the front of the request, and the current request's right is checked against their
 * database. Many requests also carry the client's own position, which is applied to the server's
 * cursor before the operation, because the client can move without telling the server. Counts from
 * the wire are measured against the request or the reply before buffers are sized by them. Errors
 * leave a handler through RaiseError.
 */
#include "engine/server/varnexsv_cursorrequests.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/server/varnexsv_serverthread.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/support/varnexlb_scopeguard.h"

namespace varnex {

// Cap and EntrySize are in bytes. Dividing the cap, rather than multiplying the count, cannot
// overflow: with a cap of 1000 and entries of 300 bytes, 3 passes and 4 is refused. A count of
// zero is refused as well, and an EntrySize of zero skips the size test instead of dividing by it.
void CheckRequestCount(TVARNEXEngineManager& Engine, std::int64_t Count, std::uint64_t EntrySize, std::int64_t Cap) {
  if (Count <= 0 || Cap <= 0) Engine.RaiseError(VARNEX_UNCOMPRESS);
  if (EntrySize != 0 && static_cast<std::uint64_t>(Count) > static_cast<std::uint64_t>(Cap) / EntrySize)
    Engine.RaiseError(VARNEX_UNCOMPRESS);
}

namespace {

// A blob field's entry in the field values of 1340 and 1350: flag, length, 4 address bytes.
constexpr std::uint32_t BlobEntrySize = 9;

// Bytes a reply may give its records: the message cap less room for the header and the
// cursor information (the client's reader holds the same cap).
std::int64_t ReplyRoom(const TVARNEXMessageReader& Reader) {
  // A message cap smaller than the reserve gives a negative result, which CheckRequestCount
  // refuses like any cap that is not positive.
  return static_cast<std::int64_t>(Reader.MaxMessageSize()) - MessageHeaderSize - 2 * MaxKeyDataSize;
}

// The client's position: bookmark, begin and end flags.
struct TPositionItems {
  // Sized for the largest bookmark. Only the cursor's own BookmarkSize travels, and the bytes
  // behind it stay zero.
  std::array<std::uint8_t, BookmarkBufferSize> Bookmark{};
  bool WasBOF = false, WasEOF = false;
};

}  // namespace

// ---- Lookups and reply blocks ------------------------------------------------------------

TVARNEXCursor& TVARNEXServerThread::RequestCursor(TVARNEXServerSession& Session, bool MustBeOpen) {
  // The handle is the first item of a cursor request, so this call has to come before any other
  // unpacking.
  const auto handle = UnpackValue<std::int32_t>();
  // The cast gives null both for a handle the session does not know and for an object of another
  // cursor class. Both are refused alike.
  auto* cursor = dynamic_cast<TVARNEXCursor*>(Session.FindCursor(handle));
  if (!cursor) Engine().RaiseError(VARNEX_REMOTEINVREQUEST, {});
  // The right can only be checked here, because the handle decides which database it applies to.
  // HandleSetToCursor therefore has it checked for both of its cursors.
  if (FRow && FRow->Right != NoRight) Session.CheckRight(*cursor->DatabaseManager, FRow->Right);
  // The cursor's operations need its table: a created cursor is opened first (150).
  if (MustBeOpen && !cursor->IsOpen()) Engine().RaiseError(VARNEX_OSENOENT, {});
  return *cursor;
}

// The order and widths are part of the wire format. CursorInfoWireSize has to count the same
// items, since RecordSteps uses it to work out how many steps fit into one reply.
void TVARNEXServerThread::PackCursorInfo(TVARNEXCursor& Cursor) {
  PackValue<std::int32_t>(Cursor.RecordNumber());
  PackValue<std::int32_t>(Cursor.PhysicalRecordNumber());
  PackValue<std::int32_t>(Cursor.RecordCount());
  PackValue<std::int32_t>(Cursor.PhysicalRecordsUsed());
  PackValue<std::int32_t>(Cursor.LastAutoIncID());
  PackValue<double>(Cursor.LastUpdated());
  PackValue<std::int32_t>(Cursor.TotalRecordCount());
  std::array<std::uint8_t, BookmarkBufferSize> bookmark{};
  Cursor.GetBookmark(bookmark.data());
  Pack(bookmark.data(), Cursor.BookmarkSize());
  PackValue<std::uint8_t>(Cursor.FBOF ? 1 : 0);
  PackValue<std::uint8_t>(Cursor.FEOF ? 1 : 0);
}

// Reads the cursor's state at the time of the call, so it must follow the operation whose outcome
// the client is to see.
void TVARNEXServerThread::ReplyCursorInfo(TVARNEXCursor& Cursor) {
  BeginPack(0);
  PackCursorInfo(Cursor);
  EndPack();
}

void TVARNEXServerThread::PackStaticTableInfo(TVARNEXCursor& Cursor) {
  TVARNEXTableManager& table = *Cursor.TableManager;
  const TVARNEXRights rights = Cursor.DatabaseManager->ServerRights;
  const bool writes = (rights & (RightBit(drInsert) | RightBit(drUpdate) | RightBit(drDelete))) != 0;
  // The client sees the table as read-only if the database rights allow no insert, update or
  // delete, even when the table itself was opened for writing. One of the three rights is enough
  // to leave the decision to the table.
  PackValue<std::uint8_t>(!writes || table.ReadOnly ? 1 : 0);
  PackValue<std::uint8_t>(table.MarkedReadOnly ? 1 : 0);
  // This header and the definitions below travel as raw struct bytes, so their memory layout is
  // part of the wire format.
  const TVARNEXDataHeader data = Cursor.GetDataHeader();
  Pack(&data, sizeof data);
  // The table's password never travels: the client keys the table from its own list.
  if (ClientVersion() >= WireVersionTablePassword) PackString({});
  // Field positions start at 1, and the last one is FieldCount itself.
  for (int i = 1; i <= table.FieldCount(); ++i) {
    // A copy, so that clearing the expression tokens for the wire does not touch the definition
    // the table works with.
    TVARNEXFieldDefinition definition = *table.GetFieldDefinitionByPos(i);
    std::memset(definition.ExpressionTokens, 0, sizeof definition.ExpressionTokens);
    Pack(&definition, sizeof definition);
  }
  const TVARNEXIndexHeader& index = table.GetIndexHeader();
  Pack(&index, sizeof index);
  const TVARNEXIndexDefinition empty{};
  // Runs from slot 0 up to and including IndexCount, which makes IndexCount + 1 records. A slot
  // without a definition is sent as an empty one, so the later records keep their places.
  for (int p = 0; p <= index.IndexCount; ++p) {
    const TVARNEXIndexDefinition* d = table.GetIndexDefinition(p);
    Pack(d ? d : &empty, sizeof empty);
  }
  // The text index has a slot of its own outside the loop. Like the blob header after it, it is
  // sent even when the table has none, so the number of items depends only on the two counts sent
  // before.
  const TVARNEXIndexDefinition* text = table.GetIndexDefinition(TextIndexSlot);
  Pack(text ? text : &empty, sizeof empty);
  const TVARNEXBlobHeader* blob = table.GetBlobHeader();
  const TVARNEXBlobHeader noBlob{};
  Pack(blob ? blob : &noBlob, sizeof noBlob);
}

// ---- Transactions ------------------------------------------------------------------------

void TVARNEXServerThread::HandleStartTransaction(TVARNEXServerSession* Session) {
  TVARNEXDatabaseManager& database = RequestDatabase(*Session);
  std::vector<std::string> tables;
  // Older clients do not send the table list, so nothing may be unpacked for them and
  // StartTransaction gets an empty list.
  if (ClientVersion() >= WireVersionTransactionTables) {
    // With 40 bytes left in the request, for example, at most 10 names are accepted. Zero is a
    // valid count here.
    const auto count = UnpackValue<std::int32_t>();
    // Each name is an item of at least 4 bytes.
    if (count < 0 || count > Request().RemainingSize() / 4) Engine().RaiseError(VARNEX_UNCOMPRESS);
    for (std::int32_t i = 0; i < count; ++i) tables.push_back(UnpackString());
  }
  database.StartTransaction(true, tables);
  Reply(0);
}

void TVARNEXServerThread::HandleCommitTransaction(TVARNEXServerSession* Session) {
  TVARNEXDatabaseManager& database = RequestDatabase(*Session);
  // The byte must still be unpacked, or flush would be read from it.
  UnpackValue<std::uint8_t>();  // release locks: the locks always go
  const bool flush = UnpackValue<std::uint8_t>() != 0;
  database.CommitTransaction(flush, true, true);
  Reply(0);
}

void TVARNEXServerThread::HandleRollbackTransaction(TVARNEXServerSession* Session) {
  RequestDatabase(*Session).RollbackTransaction(true);
  Reply(0);
}

// ---- Cursors -----------------------------------------------------------------------------

void TVARNEXServerThread::HandleCreateCursor(TVARNEXServerSession* Session) {
  TVARNEXDatabaseManager& database = RequestDatabase(*Session);
  // The cursor has no table yet. Until HandleOpenCursor has run, its handle only works for the
  // requests that pass false for MustBeOpen.
  auto* cursor = new TVARNEXCursor(&database, true);
  // Covers adding the cursor to the session and packing the reply. The guard is dismissed only
  // after EndPack, because a client that never received the handle could not free the cursor.
  auto free = OnFailure([&] { delete cursor; });
  const std::int32_t handle = Session->AddCursor(cursor, false);
  BeginPack(0);
  PackValue(handle);
  EndPack();
  free.Dismiss();
}

void TVARNEXServerThread::HandleOpenCursor(TVARNEXServerSession* Session) {
  TVARNEXCursor& cursor = RequestCursor(*Session, false);
  const std::string name = UnpackString();
  const bool exclusive = UnpackValue<std::uint8_t>() != 0;
  const bool readOnly = UnpackValue<std::uint8_t>() != 0;
  // The handle may still have a table open from before, so one cursor can be opened again for
  // another table.
  cursor.CloseCursor(true);
  // Folder parts of either kind never reach the table's file name.
  std::string bare = name;
  // In "sub/dir\orders" the last separator is at 7, so eight characters go and "orders" is left. A
  // name that ends in a separator becomes empty.
  const std::size_t cut = bare.find_last_of("/\\");
  if (cut != std::string::npos) bare.erase(0, cut + 1);
  cursor.SetTableName(bare);
  // Both modes belong to the opening and are therefore set before OpenCursor.
  cursor.Exclusive = exclusive;
  cursor.ReadOnly = readOnly;
  cursor.OpenCursor(true);
  BeginPack(0);
  // The large static block goes out only while this is the table manager's single client use.
  // Nothing in the reply marks whether it is there, so the client has to know that from its own
  // open cursors.
  if (cursor.TableManager->ClientUseCount == 1) PackStaticTableInfo(cursor);
  PackCursorInfo(cursor);
  PackValue<std::uint8_t>(cursor.IndexPos());
  EndPack();
}

// The cursor stays in the session, so its handle can be opened again. Only HandleFreeCursor ends
// it.
void TVARNEXServerThread::HandleCloseCursor(TVARNEXServerSession* Session) {
  RequestCursor(*Session, false).CloseCursor(true);
  Reply(0);
}

void TVARNEXServerThread::HandleFreeCursor(TVARNEXServerSession* Session) {
  TVARNEXCursor* cursor = &RequestCursor(*Session, false);
  // A statement's result cursor is its statement's to free.
  for (const auto& [object, resultSet] : Session->Cursors().Objects())
    if (object == cursor && resultSet) Engine().RaiseError(VARNEX_REMOTEINVREQUEST, {});
  // The search above has ended by now. Deleting inside the loop would change the table while it is
  // being walked.
  delete cursor;  // leaves the session's table through its removal hook
  Reply(0);
}

void TVARNEXServerThread::HandleTextIndexParams(TVARNEXServerSession* Session) {
  TVARNEXCursor& cursor = RequestCursor(*Session);
  const TVARNEXLocaleStringList& words = cursor.TextStopWords();
  // A character set travels as its members in ascending byte order, byte 0 never.
  auto members = [](const TVARNEXCharSet& Set) {
    // A set of "-", tab and space, for example, becomes the three bytes 9, 32, 45, whatever order
    // they were added in.
    std::string text;
    for (int b = 1; b < 256; ++b)
      if (Set.test(static_cast<std::size_t>(b))) text += static_cast<char>(b);
    return text;
  };
  const std::string spaces = members(cursor.TextSpaceChars()), include = members(cursor.TextIncludeChars());
  BeginPack(0);
  PackValue<std::int32_t>(words.Count());
  for (const std::string& word : words.Items()) PackString(word);
  PackString(spaces);
  PackString(include);
  EndPack();
}

// ---- Position items ----------------------------------------------------------------------

namespace {

// Only reads the items and leaves the cursor alone, so a handler can unpack and check the rest of
// its request before anything moves. The bookmark's length comes from the cursor, which must
// therefore be looked up first.
TPositionItems UnpackPosition(TVARNEXMessageReader& Reader, const TVARNEXCursor& Cursor) {
  TPositionItems p;
  Reader.Unpack(p.Bookmark.data(), Cursor.BookmarkSize());
  p.WasBOF = Reader.UnpackValue<std::uint8_t>() != 0;
  p.WasEOF = Reader.UnpackValue<std::uint8_t>() != 0;
  return p;
}

// Brings the server's cursor to where the client stands. It belongs after the last check of the
// request and before the operation that starts from that position.
void ApplyPosition(TVARNEXCursor& Cursor, const TPositionItems& P) {
  Cursor.VerifyBookmarkPosition(P.Bookmark.data(), P.WasBOF, P.WasEOF);
}

// The n, records and bookmarks items of 1330 and 1360: exactly n of each. Both items must be
// there in full, so nothing is allocated for more than the request holds.
std::int32_t UnpackRecordBlock(TVARNEXMessageReader& Reader, const TVARNEXCursor& Cursor,
                               std::vector<std::uint8_t>& Records, std::vector<std::uint8_t>& Bookmarks) {
  TVARNEXEngineManager& engine = *Cursor.DatabaseManager->EngineManager();
  const auto n = Reader.UnpackValue<std::int32_t>();
  const std::uint32_t recordSize = Cursor.RecordSize(), bookmarkSize = Cursor.BookmarkSize();
  // The limit here is the request, since the client sends the blocks itself. With records of 100
  // bytes, bookmarks of 20 and 1250 bytes left, n may be 10 but not 11.
  CheckRequestCount(engine, n, static_cast<std::uint64_t>(recordSize) + bookmarkSize, Reader.RemainingSize());
  Records.assign(static_cast<std::size_t>(n) * recordSize, 0);
  Bookmarks.assign(static_cast<std::size_t>(n) * bookmarkSize, 0);
  for (std::vector<std::uint8_t>* item : {&Records, &Bookmarks}) {
    const auto size = static_cast<std::uint32_t>(item->size());
    // Unpack returns the number of bytes it delivered. A shorter item is refused, since it would
    // leave zeroed records at the end of the block that look like data.
    if (Reader.Unpack(item->data(), size) != static_cast<std::int32_t>(size)) engine.RaiseError(VARNEX_UNCOMPRESS);
  }
  return n;
}

}  // namespace

void TVARNEXServerThread::HandleSetIndexName(TVARNEXServerSession* Session) {
  TVARNEXCursor& cursor = RequestCursor(*Session);
  const TPositionItems position = UnpackPosition(Request(), cursor);
  const std::string name = UnpackString();
  // The bookmark was taken under the index in use so far, so it has to be applied before the
  // switch.
  ApplyPosition(cursor, position);
  cursor.SetIndexName(name);
  ReplyCursorInfo(cursor);
}

// ---- Positioning and single records ------------------------------------------------------

void TVARNEXServerThread::HandleSetToBegin(TVARNEXServerSession* Session) {
  // No position items here, nor in HandleSetToEnd and HandleSetToRecordNumber: an absolute move
  // does not depend on where the client stood before.
  TVARNEXCursor& cursor = RequestCursor(*Session);
  cursor.SetToBegin();
  ReplyCursorInfo(cursor);
}

void TVARNEXServerThread::HandleSetToEnd(TVARNEXServerSession* Session) {
  TVARNEXCursor& cursor = RequestCursor(*Session);
  cursor.SetToEnd();
  ReplyCursorInfo(cursor);
}

void TVARNEXServerThread::HandleSetToRecordNumber(TVARNEXServerSession* Session) {
  TVARNEXCursor& cursor = RequestCursor(*Session);
  cursor.SetToRecordNumber(UnpackValue<std::int32_t>());
  ReplyCursorInfo(cursor);
}

void TVARNEXServerThread::HandleSetToCursor(TVARNEXServerSession* Session) {
  TVARNEXCursor& cursor = RequestCursor(*Session);
  const TPositionItems position = UnpackPosition(Request(), cursor);
  // The second handle follows the first cursor's position items. Each position is unpacked with
  // the bookmark size of its own cursor, so lookups and positions must alternate in this order.
  TVARNEXCursor& source = RequestCursor(*Session);
  const TPositionItems sourcePosition = UnpackPosition(Request(), source);
  ApplyPosition(cursor, position);
  // The source always moves to the client's idea of its position.
  source.ServerSynched = false;
  ApplyPosition(source, sourcePosition);
  cursor.SetToCursor(source);
  ReplyCursorInfo(cursor);
}

void TVARNEXServerThread::HandleGetCurrentRecord(TVARNEXServerSession* Session) {
  TVARNEXCursor& cursor = RequestCursor(*Session);
  const TPositionItems position = UnpackPosition(Request(), cursor);
  std::vector<std::uint8_t> record(cursor.RecordSize());
  Unpack(record.data(), cursor.RecordSize());
  const bool lock = UnpackValue<std::uint8_t>() != 0;
  ApplyPosition(cursor, position);
  // The outcome travels as a value in the reply, not as an error. The cursor information and the
  // record buffer follow whatever it says.
  const std::uint16_t result = cursor.GetCurrentRecord(record.data(), lock);
  BeginPack(0);
  PackValue(result);
  PackCursorInfo(cursor);
  Pack(record.data(), cursor.RecordSize());
  EndPack();
}

void TVARNEXServerThread::RecordSteps(TVARNEXServerSession& Session, bool Forward) {
  TVARNEXCursor& cursor = RequestCursor(Session);
  const TPositionItems position = UnpackPosition(Request(), cursor);
  const auto wanted = UnpackValue<std::int32_t>();
  // The most one step adds to the reply: the 2-byte result and the record, each with 4 bytes of
  // item length, and the cursor information between them. With 100 bytes of cursor information and
  // 200-byte records that is 310, so 3100 bytes of room allow 10 steps.
  const std::uint64_t entry = 4 + 2 + CursorInfoWireSize(cursor.BookmarkSize()) + 4 + cursor.RecordSize();
  CheckRequestCount(Engine(), wanted, entry, ReplyRoom(Request()));
  // Uses the synchronisation state left by earlier requests, so the flag may only be cleared for
  // the next request after this call.
  ApplyPosition(cursor, position);
  // The client moves within the records it got without telling the server.
  if (wanted > 1) cursor.ServerSynched = false;
  std::vector<std::uint8_t> record(cursor.RecordSize());
  BeginPack(0);
  // Stops at the first step that does not return ReadOK, but packs that step too. The client thus
  // learns why it got fewer steps than it wanted.
  for (std::int32_t i = 0; i < wanted; ++i) {
    const std::uint16_t result = Forward ? cursor.GetNextRecord(record.data()) : cursor.GetPriorRecord(record.data());
    PackValue(result);
    PackCursorInfo(cursor);
    Pack(record.data(), cursor.RecordSize());
    if (result != ReadOK) break;
  }
  EndPack();
}

void TVARNEXServerThread::HandleGetNextRecord(TVARNEXServerSession* Session) { RecordSteps(*Session, true); }

void TVARNEXServerThread::HandleGetPriorRecord(TVARNEXServerSession* Session) { RecordSteps(*Session, false); }

// Shared by append, modify and delete, whose requests differ in two items: only modify carries the
// unlock byte, and delete has no blob block. Everything is unpacked before the cursor moves or
// changes a record.
void TVARNEXServerThread::RecordChange(TVARNEXServerSession& Session, int Change) {
  TVARNEXCursor& cursor = RequestCursor(Session);
  const TPositionItems position = UnpackPosition(Request(), cursor);
  std::vector<std::uint8_t> record(cursor.RecordSize());
  Unpack(record.data(), cursor.RecordSize());
  // The order of the operands matters: the right side unpacks a byte and must run only for a
  // modify request. For the others it would take the refresh byte.
  const bool unlock = Change == REQUEST_MODIFYRECORD && UnpackValue<std::uint8_t>() != 0;
  const bool refresh = UnpackValue<std::uint8_t>() != 0;
  if (Change != REQUEST_DELETERECORD) {
    // Blob contents reach the server through blob buffers (request 640), which it does not
    // hand out yet: only an empty blob block is served.
    if (UnpackValue<std::int32_t>() != 0) Engine().RaiseError(VARNEX_REMOTEINVREQUEST, {});
  }
  ApplyPosition(cursor, position);
  if (Change == REQUEST_APPENDRECORD) cursor.AppendRecord(record.data(), refresh);
  else if (Change == REQUEST_MODIFYRECORD) cursor.ModifyRecord(record.data(), unlock, refresh);
  else cursor.DeleteRecord(record.data(), refresh);
  ReplyCursorInfo(cursor);
}

void TVARNEXServerThread::HandleAppendRecord(TVARNEXServerSession* Session) {
  RecordChange(*Session, REQUEST_APPENDRECORD);
}

void TVARNEXServerThread::HandleModifyRecord(TVARNEXServerSession* Session) {
  RecordChange(*Session, REQUEST_MODIFYRECORD);
}

void TVARNEXServerThread::HandleDeleteRecord(TVARNEXServerSession* Session) {
  RecordChange(*Session, REQUEST_DELETERECORD);
}

void TVARNEXServerThread::HandleCancelRecord(TVARNEXServerSession* Session) {
  RequestCursor(*Session).CancelRecord();
  Reply(0);
}

// ---- Flush, refresh, search, range and locks ---------------------------------------------

void TVARNEXServerThread::HandleFlushBuffers(TVARNEXServerSession* Session) {
  TVARNEXCursor& cursor = RequestCursor(*Session);
  TVARNEXFlushOptions options;
  // The five flags are told apart only by their order in the request, so these statements must not
  // be reordered.
  options.EvenWhenExclusive = UnpackValue<std::uint8_t>() != 0;
  options.AdjustBuffers = UnpackValue<std::uint8_t>() != 0;
  options.ForceDataHeader = UnpackValue<std::uint8_t>() != 0;
  options.ForceIndexHeader = UnpackValue<std::uint8_t>() != 0;
  options.ForceBlobHeader = UnpackValue<std::uint8_t>() != 0;
  cursor.FlushBuffers(options);
  Reply(0);
}

void TVARNEXServerThread::HandleFlushOSBuffers(TVARNEXServerSession* Session) {
  RequestCursor(*Session).FlushOSBuffers();
  Reply(0);
}

void TVARNEXServerThread::HandleRefresh(TVARNEXServerSession* Session) {
  TVARNEXCursor& cursor = RequestCursor(*Session);
  ApplyPosition(cursor, UnpackPosition(Request(), cursor));
  cursor.Refresh();
  ReplyCursorInfo(cursor);
}

void TVARNEXServerThread::HandleSetToBookmark(TVARNEXServerSession* Session) {
  TVARNEXCursor& cursor = RequestCursor(*Session);
  std::array<std::uint8_t, BookmarkBufferSize> bookmark{};
  Unpack(bookmark.data(), cursor.BookmarkSize());
  const bool nearSet = UnpackValue<std::uint8_t>() != 0;
  const bool suppress = UnpackValue<std::uint8_t>() != 0;
  // With nearSet the answer is always true, and the cursor information tells the client where it
  // landed. SetToBookmark stands on the left of the operator so that it runs in either case.
  const bool found = cursor.SetToBookmark(bookmark.data(), nearSet, suppress) || nearSet;
  BeginPack(0);
  PackValue<std::uint8_t>(found ? 1 : 0);
  PackCursorInfo(cursor);
  EndPack();
}

void TVARNEXServerThread::HandleFind(TVARNEXServerSession* Session) {
  TVARNEXCursor& cursor = RequestCursor(*Session);
  const TPositionItems position = UnpackPosition(Request(), cursor);
  // Large enough for any key and zeroed. Only the active index's KeySize bytes arrive, and the
  // rest stays zero.
  std::array<std::uint8_t, MaxKeyDataSize> key{};
  Unpack(key.data(), static_cast<std::uint32_t>(cursor.KeySize()));
  const auto fields = UnpackValue<std::int32_t>();
  const bool softSeek = UnpackValue<std::uint8_t>() != 0;
  const auto partial = UnpackValue<std::uint16_t>();
  const bool wantRecord = UnpackValue<std::uint8_t>() != 0;
  // The field count and the partial length are checked against the index in use before the cursor
  // is moved. With three key fields, 0 to 3 are accepted; without an index definition the request
  // is refused.
  const TVARNEXIndexDefinition* index = cursor.GetIndexDefinition(cursor.IndexPos());
  if (!index || fields < 0 || fields > index->KeyFieldCount || partial > cursor.KeySize())
    Engine().RaiseError(VARNEX_UNCOMPRESS);
  ApplyPosition(cursor, position);
  std::vector<std::uint8_t> record(wantRecord ? cursor.RecordSize() : 0);
  const bool found = cursor.Find(true, key.data(), fields, softSeek, partial, wantRecord ? record.data() : nullptr);
  BeginPack(0);
  PackValue<std::uint8_t>(found ? 1 : 0);
  PackCursorInfo(cursor);
  // Goes out whenever the client asked for it, found or not, so the reply's layout depends only on
  // the request.
  if (wantRecord) Pack(record.data(), cursor.RecordSize());
  EndPack();
}

void TVARNEXServerThread::HandleLocate(TVARNEXServerSession* Session) {
  TVARNEXCursor& cursor = RequestCursor(*Session);
  const TPositionItems position = UnpackPosition(Request(), cursor);
  const auto count = UnpackValue<std::uint16_t>();
  // Must precede the loop below, which uses count as its bound on an array of MaxLocateFields
  // entries.
  if (count > MaxLocateFields) Engine().RaiseError(VARNEX_UNCOMPRESS);
  std::array<std::uint16_t, MaxLocateFields> fields{};
  // The whole array travels whatever count says. Only its first count entries are checked and
  // searched for, so the remainder may hold anything.
  Unpack(fields.data(), sizeof fields);
  for (std::uint16_t i = 0; i < count; ++i)
    if (fields[i] < 1 || fields[i] > cursor.FieldCount()) Engine().RaiseError(VARNEX_UNCOMPRESS);
  // The values wanted arrive laid out as one full record of the table, not as a packed list.
  std::vector<std::uint8_t> values(cursor.RecordSize());
  Unpack(values.data(), cursor.RecordSize());
  const bool caseInsensitive = UnpackValue<std::uint8_t>() != 0;
  const auto lastPartial = UnpackValue<std::uint16_t>();
  const bool wantRecord = UnpackValue<std::uint8_t>() != 0;
  ApplyPosition(cursor, position);
  std::vector<std::uint8_t> record(wantRecord ? cursor.RecordSize() : 0);
  const bool found = cursor.Locate(count, fields.data(), values.data(), caseInsensitive, lastPartial,
                                   wantRecord ? record.data() : nullptr);
  BeginPack(0);
  PackValue<std::uint8_t>(found ? 1 : 0);
  PackCursorInfo(cursor);
  if (wantRecord) Pack(record.data(), cursor.RecordSize());
  EndPack();
}

void TVARNEXServerThread::HandleSetRange(TVARNEXServerSession* Session) {
  TVARNEXCursor& cursor = RequestCursor(*Session);
  const TPositionItems position = UnpackPosition(Request(), cursor);
  std::array<std::uint8_t, MaxKeyDataSize> begin{}, end{};
  const auto keySize = static_cast<std::uint32_t>(cursor.KeySize());
  // Each key is followed by its own field count, so the two ends of the range may use a different
  // number of fields. Both keys have the same size.
  Unpack(begin.data(), keySize);
  const auto beginFields = UnpackValue<std::int32_t>();
  Unpack(end.data(), keySize);
  const auto endFields = UnpackValue<std::int32_t>();
  const TVARNEXIndexDefinition* index = cursor.GetIndexDefinition(cursor.IndexPos());
  if (!index || beginFields < 0 || beginFields > index->KeyFieldCount || endFields < 0 ||
      endFields > index->KeyFieldCount)
    Engine().RaiseError(VARNEX_UNCOMPRESS);
  ApplyPosition(cursor, position);
  cursor.SetRange(true, begin.data(), beginFields, end.data(), endFields);
  ReplyCursorInfo(cursor);
}

void TVARNEXServerThread::HandleResetRange(TVARNEXServerSession* Session) {
  TVARNEXCursor& cursor = RequestCursor(*Session);
  ApplyPosition(cursor, UnpackPosition(Request(), cursor));
  cursor.ResetRange();
  ReplyCursorInfo(cursor);
}

void TVARNEXServerThread::HandleLockTable(TVARNEXServerSession* Session) {
  TVARNEXCursor& cursor = RequestCursor(*Session);
  cursor.LockTable();
  ReplyCursorInfo(cursor);
}

void TVARNEXServerThread::HandleUnlockTable(TVARNEXServerSession* Session) {
  RequestCursor(*Session).UnlockTable();
  Reply(0);
}

void TVARNEXServerThread::HandleUnlockRecord(TVARNEXServerSession* Session) {
  TVARNEXCursor& cursor = RequestCursor(*Session);
  const TPositionItems position = UnpackPosition(Request(), cursor);
  const auto record = UnpackValue<std::int32_t>();
  ApplyPosition(cursor, position);
  cursor.UnlockRecord(record, true);
  Reply(0);
}

void TVARNEXServerThread::HandleLockSemaphore(TVARNEXServerSession* Session) {
  TVARNEXCursor& cursor = RequestCursor(*Session);
  // A semaphore that could not be locked is a normal answer of 0, not an error.
  const bool locked = cursor.LockSemaphore(UnpackValue<std::int32_t>());
  BeginPack(0);
  PackValue<std::uint8_t>(locked ? 1 : 0);
  EndPack();
}

void TVARNEXServerThread::HandleUnlockSemaphore(TVARNEXServerSession* Session) {
  TVARNEXCursor& cursor = RequestCursor(*Session);
  const bool unlocked = cursor.UnlockSemaphore(UnpackValue<std::int32_t>());
  BeginPack(0);
  PackValue<std::uint8_t>(unlocked ? 1 : 0);
  EndPack();
}

// ---- Record blocks -----------------------------------------------------------------------

void TVARNEXServerThread::HandleReadRecordBlock(TVARNEXServerSession* Session) {
  // One handler serves six request codes, which differ in the items before the count: next, prior,
  // first and last have none, absolute has an offset, and bookmark has an offset, a bookmark and
  // the reset flag.
  const std::uint16_t code = FCode;
  TVARNEXCursor& cursor = RequestCursor(*Session);
  std::int32_t offset = 0;
  bool resetPosition = false;
  std::array<std::uint8_t, BookmarkBufferSize> bookmark{};
  if (code == REQUEST_READABSOLUTERECORDBLOCK) offset = UnpackValue<std::int32_t>();
  if (code == REQUEST_READBOOKMARKRECORDBLOCK) {
    offset = UnpackValue<std::int32_t>();
    Unpack(bookmark.data(), cursor.BookmarkSize());
    resetPosition = UnpackValue<std::uint8_t>() != 0;
  }
  std::int32_t n = UnpackValue<std::int32_t>();
  const std::uint32_t recordSize = cursor.RecordSize(), bookmarkSize = cursor.BookmarkSize();
  // Here the reply sets the limit, because the records travel to the client. Both buffers are
  // sized only after this check.
  CheckRequestCount(Engine(), n, static_cast<std::uint64_t>(recordSize) + bookmarkSize, ReplyRoom(Request()));
  std::vector<std::uint8_t> records(static_cast<std::size_t>(n) * recordSize);
  std::vector<std::uint8_t> bookmarks(static_cast<std::size_t>(n) * bookmarkSize);
  std::uint16_t result = 0;
  switch (code) {
    case REQUEST_READNEXTRECORDBLOCK: result = cursor.ReadNextRecordBlock(n, records.data(), bookmarks.data()); break;
    case REQUEST_READPRIORRECORDBLOCK: result = cursor.ReadPriorRecordBlock(n, records.data(), bookmarks.data()); break;
    case REQUEST_READFIRSTRECORDBLOCK: result = cursor.ReadFirstRecordBlock(n, records.data(), bookmarks.data()); break;
    case REQUEST_READLASTRECORDBLOCK: result = cursor.ReadLastRecordBlock(n, records.data(), bookmarks.data()); break;
    case REQUEST_READABSOLUTERECORDBLOCK:
      result = cursor.ReadAbsoluteRecordBlock(offset, n, records.data(), bookmarks.data());
      break;
    // Takes the bookmark request. A new code led to this handler without a case of its own would
    // end up here, with offset 0 and an empty bookmark.
    default:
      result = cursor.ReadBookmarkRecordBlock(offset, bookmark.data(), resetPosition, n, records.data(),
                                              bookmarks.data());
      break;
  }
  BeginPack(0);
  PackValue(result);
  PackCursorInfo(cursor);
  // The reply gives n as it stands after the read and cuts both blocks to it. It must therefore
  // never exceed the count the buffers were made for.
  PackValue(n);
  Pack(records.data(), static_cast<std::uint32_t>(n) * recordSize);
  Pack(bookmarks.data(), static_cast<std::uint32_t>(n) * bookmarkSize);
  EndPack();
}

void TVARNEXServerThread::HandleRefreshRecordBlock(TVARNEXServerSession* Session) {
  TVARNEXCursor& cursor = RequestCursor(*Session);
  std::vector<std::uint8_t> records, bookmarks;
  const std::int32_t n = UnpackRecordBlock(Request(), cursor, records, bookmarks);
  // Works on the client's own blocks, which go back at the size they came with. The reply needs no
  // count, since the client sent it.
  cursor.RefreshRecordBlock(n, records.data(), bookmarks.data());
  BeginPack(0);
  PackCursorInfo(cursor);
  Pack(records.data(), static_cast<std::uint32_t>(records.size()));
  Pack(bookmarks.data(), static_cast<std::uint32_t>(bookmarks.size()));
  EndPack();
}

void TVARNEXServerThread::HandleDeleteRecordBlock(TVARNEXServerSession* Session) {
  TVARNEXCursor& cursor = RequestCursor(*Session);
  std::vector<std::uint8_t> records, bookmarks;
  const std::int32_t n = UnpackRecordBlock(Request(), cursor, records, bookmarks);
  std::int32_t deleted = 0;
  // Only the number deleted and the records return to the client; the bookmarks served to find the
  // records and are not sent back.
  cursor.DeleteRecordBlock(n, deleted, records.data(), bookmarks.data());
  BeginPack(0);
  PackCursorInfo(cursor);
  PackValue(deleted);
  Pack(records.data(), static_cast<std::uint32_t>(records.size()));
  EndPack();
}

void TVARNEXServerThread::HandleChangeRecordBlock(TVARNEXServerSession* Session) {
  const bool add = FCode == REQUEST_ADDRECORDBLOCK;
  TVARNEXCursor& cursor = RequestCursor(*Session);
  const std::uint32_t recordSize = cursor.RecordSize(), bookmarkSize = cursor.BookmarkSize();
  std::vector<std::uint8_t> record(recordSize);
  Unpack(record.data(), recordSize);
  std::array<std::uint8_t, BookmarkBufferSize> bookmark{};
  Unpack(bookmark.data(), bookmarkSize);
  // The field values: per logical field one item, a blob field's 9-byte entry followed by an
  // item of its bytes.
  std::vector<std::uint8_t> values(cursor.RecordBlockValuesSize());
  // Holds one entry per blob field in field order, including empty ones, so the n-th entry belongs
  // to the n-th blob field.
  std::vector<std::vector<std::uint8_t>> blobs;
  std::size_t at = 0;
  for (std::uint16_t k = 1; k <= cursor.FieldCount(); ++k) {
    const TVARNEXFieldDefinition* d = cursor.GetFieldDefinition(k);
    if (d->DataType != dtBlob) {
      // A plain field takes one byte more than its data. Fields of 4 bytes, a blob and 10 bytes
      // start at 0, 5 and 14 and end at 25; RecordBlockValuesSize must add up the same widths.
      Unpack(values.data() + at, d->DataSize + 1u);
      at += d->DataSize + 1u;
      continue;
    }
    if (Unpack(values.data() + at, BlobEntrySize) != static_cast<std::int32_t>(BlobEntrySize))
      Engine().RaiseError(VARNEX_UNCOMPRESS);
    std::uint32_t length = 0;
    // The length follows the flag byte and so may lie at an odd address, which is why it is copied
    // out rather than read through a pointer.
    std::memcpy(&length, values.data() + at + 1, 4);
    std::memset(values.data() + at + 5, 0, 4);  // the sender's address bytes mean nothing here
    at += BlobEntrySize;
    // Never more than the request still holds.
    if (length > static_cast<std::uint32_t>(std::max(Request().RemainingSize(), 0))) Engine().RaiseError(VARNEX_UNCOMPRESS);
    std::vector<std::uint8_t>& data = blobs.emplace_back(length);
    if (Unpack(data.data(), length) != static_cast<std::int32_t>(length)) Engine().RaiseError(VARNEX_UNCOMPRESS);
  }
  // Built only after the loop, when blobs no longer grows. The entries borrow its buffers, so
  // blobs has to live until the cursor call has returned.
  std::vector<TVARNEXCursor::TRecordBlockBlob> blobData;
  for (const auto& b : blobs) blobData.push_back({b.data(), static_cast<std::uint32_t>(b.size())});
  std::int32_t changed = 0;
  if (add) cursor.AddRecordBlock(changed, values.data(), values.size(), blobData, record.data(), bookmark.data());
  else cursor.UpdateRecordBlock(changed, values.data(), values.size(), blobData, record.data(), bookmark.data());
  BeginPack(0);
  PackCursorInfo(cursor);
  PackValue(changed);
  // The record and the bookmark go back as the cursor call left them, in the sizes taken before
  // it.
  Pack(record.data(), recordSize);
  Pack(bookmark.data(), bookmarkSize);
  EndPack();
}

}  // namespace varnex
