// Table restructuring: a closed table's fields, indexes and options changed. A change of the
// stored form (fields, sizes, locale, encryption, indexes, text parameters) copies every record
// into a new table in the database folder, which then takes the old table's place; a change of
// names and header options only is written in place.
//
// Records or values that cannot be carried over go through the data-lost callback (it starts
// with Continue true); every one of them is also written to the log, so nothing is lost
// silently. A stop deletes the new table and leaves the old one as it was.
//
// The swap (varnexcu_swap.cpp) goes through a marker that the next open completes after a
// crash; with SuppressBackups the backup files are removed only once the new table is in place.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/storage/varnexen_server.h"
#include "engine/storage/varnexen_session.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_convert.h"

namespace varnex {

namespace {

constexpr std::uint8_t dlUnknown = 0, dlKeyViolation = 1, dlValidityCheckFail = 2, dlFieldDeletion = 3,
                       dlFieldConversion = 4;
// Upper bound, in bytes, on what a memo passes on when its field becomes a string field.
constexpr std::uint32_t MaxMemoToString = 512;

// Rounds up to a multiple of 8: 4097 becomes 4104, while 4096 and 0 stay as they are.
std::int32_t RoundUpTo8(std::int32_t Size) { return (Size + 7) / 8 * 8; }

// Thrown by the data-lost helper of CopyToNewTable and caught outside its record loop. It is no
// engine error, so the handler around AppendRecord does not take it for a refused record.
struct TStopped {};

// The new table of a copy is deleted when the copy fails.
auto DropOnFailure(TVARNEXCursor& Fresh) {
  // The guard holds a reference, so the cursor must outlive it; both callers declare the cursor
  // first. The table is closed before it is deleted, and the test covers a failure that comes
  // after the cursor was closed.
  return OnFailure([&Fresh] {
    if (Fresh.IsOpen()) Fresh.CloseCursor();
    Fresh.DeleteTable();
  });
}

// The new table takes the records as given (IDs, no triggers), in physical order.
void PrepareCopyTarget(TVARNEXCursor& Fresh) {
  // With its own numbering off, the new table keeps the IDs that the copy loops write into the
  // image with PutRecordID.
  Fresh.SuppressRecordIDs = true;
  Fresh.SuppressTriggers = true;
  Fresh.SetIndexPos(PhysicalOrderPosition);
}

}  // namespace

void TVARNEXCursor::AlterTable(std::uint32_t NewLocaleID, std::uint16_t NewUserMajorVersion,
                               std::uint16_t NewUserMinorVersion, bool NewEncrypted, const std::string& NewPassword,
                               const std::string& NewDescription, std::int32_t NewIndexPageSize,
                               std::int32_t NewBlobBlockSize, std::int32_t NewLastAutoIncID,
                               const TVARNEXLocaleStringList* NewTextIndexStopWords,
                               const TVARNEXCharSet& NewTextIndexSpaceChars,
                               const TVARNEXCharSet& NewTextIndexIncludeChars, bool SuppressBackups,
                               bool SendProgress, bool SendDataLost, std::uint16_t NumberOfFields,
                               std::vector<TVARNEXFieldDefinition>& FieldDefinitions, std::uint8_t NumberOfIndexes,
                               std::vector<TVARNEXIndexDefinition>& IndexDefinitions) {
  // All conditions are checked before the table is opened. The cursor must be closed here because
  // the method opens it itself and, on a full copy, has to close it again before the files are
  // swapped.
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();
  // Rounding comes before both the verification and the comparison with the stored sizes. A
  // request for 4090 on a table that has 4096 thus counts as no change and does not force a copy.
  NewIndexPageSize = RoundUpTo8(NewIndexPageSize);
  NewBlobBlockSize = RoundUpTo8(NewBlobBlockSize);
  // Slots up to TextIndexSlot are addressed below whatever number of indexes is given, so a
  // shorter list would be read past its end. The caller's own vector is the one that grows.
  if (IndexDefinitions.size() < MaxIndexSlots) IndexDefinitions.resize(MaxIndexSlots, TVARNEXIndexDefinition{});
  VerifyTableDefinition(NewEncrypted, NewPassword, NewLocaleID, NewIndexPageSize, NewBlobBlockSize, NumberOfFields,
                        FieldDefinitions, NumberOfIndexes, IndexDefinitions);
  if (IsRemote()) RemoteNotBuilt(480);

  OpenCursor();
  // Closes the table on each way out. The test is needed because CopyToNewTable closes this cursor
  // itself before the swap.
  TVARNEXScopeGuard close([&] {
    if (IsOpen()) CloseCursor();
  });
  SetIndexPos(PhysicalOrderPosition);

  // An argument of -1 keeps the stored counter. In the same way a null stop word list and an empty
  // character set stand for the current ones, so an empty set cannot be asked for. The current
  // values are read here because the table has to be open for them.
  const std::int32_t lastAutoInc = NewLastAutoIncID == -1 ? LastAutoIncID() : NewLastAutoIncID;
  const TVARNEXLocaleStringList& stopWords = NewTextIndexStopWords ? *NewTextIndexStopWords : TextStopWords();
  const TVARNEXCharSet spaceChars = NewTextIndexSpaceChars.none() ? TextSpaceChars() : NewTextIndexSpaceChars;
  const TVARNEXCharSet includeChars = NewTextIndexIncludeChars.none() ? TextIncludeChars() : NewTextIndexIncludeChars;

  // The index rebuild of a changed index set is done by the full copy as well.
  bool full = NewEncrypted != Encrypted() || (NewEncrypted && !NewPassword.empty()) ||
              NewIndexPageSize != IndexPageSize() || NewBlobBlockSize != BlobBlockSize() ||
              NewLocaleID != GetLocaleID() || NumberOfFields != PhysicalFieldCount() ||
              NumberOfIndexes != IndexCount();
  // Reached with work to do only if the field counts match, so position i + 1 exists in the stored
  // table. Stored positions count from 1, the given definitions from 0.
  for (int i = 0; i < NumberOfFields && !full; ++i) {
    full = FieldDefinitionChanged(*GetPhysicalFieldDefinitionByPos(i + 1), FieldDefinitions[static_cast<std::size_t>(i)]);
  }
  // Visits slot 0, the secondary slots and the text index slot, and skips the unused ones between.
  // With NumberOfIndexes 2 that is 0, 1, 2 and TextIndexSlot.
  for (int p = 0; p <= TextIndexSlot && !full; ++p) {
    if (p > NumberOfIndexes && p != TextIndexSlot) continue;
    full = IndexDefinitionChanged(*GetIndexDefinition(p), IndexDefinitions[static_cast<std::size_t>(p)],
                                  FieldDefinitions, NumberOfFields);
  }
  // The three text parameters are compared in packed form. Arguments left at their defaults were
  // filled from the table above, so both sides are then equal.
  full = full || PackTextIndexParams(&stopWords, spaceChars, includeChars) !=
                     PackTextIndexParams(&TextStopWords(), TextSpaceChars(), TextIncludeChars());

  // Version numbers, description and the auto-increment counter take no part in the test above, so
  // changing just these ends up here. A non-empty password together with encryption does force the
  // copy, even when the table is already encrypted.
  if (!full) {
    for (int i = 0; i < NumberOfFields; ++i)
      TableManager->UpdateFieldDefinitionByPos(i + 1, FieldDefinitions[static_cast<std::size_t>(i)]);
    // The cached default image belongs to the old definitions and must not outlive them.
    InvalidateDefaultImage();
    TableManager->DataFile.WriteFieldDefinitions();
    for (int p = 0; p <= TextIndexSlot; ++p) {
      if (p > NumberOfIndexes && p != TextIndexSlot) continue;
      TableManager->UpdateIndexDefinition(p, IndexDefinitions[static_cast<std::size_t>(p)]);
    }
    TableManager->IndexFile.WriteIndexDefinitions(true);
    // The header goes last, after the field and index definitions, and the flush follows while the
    // table is still open.
    TableManager->UpdateDataHeader(NewLocaleID, NewUserMajorVersion, lastAutoInc, NewBlobBlockSize, NewIndexPageSize,
                                   NewDescription, NewPassword, NewEncrypted, NewUserMinorVersion);
    FlushBuffers({.ForceBlobHeader = false});
    close.Run();
    return;
  }

  // The null Order makes the copy walk all slots in physical order.
  CopyToNewTable(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted, NewPassword, NewDescription,
                 NewIndexPageSize, NewBlobBlockSize, lastAutoInc, stopWords, spaceChars, includeChars, NumberOfFields,
                 FieldDefinitions, NumberOfIndexes, IndexDefinitions, nullptr, SuppressBackups, SendProgress,
                 SendDataLost);
}

// Copies the records (all live ones, or the slots of Order in that order) into a new table of
// the given structure and swaps it in. -1 when the data-lost answer stopped the copy.
std::int32_t TVARNEXCursor::CopyToNewTable(
    std::uint32_t NewLocaleID, std::uint16_t NewUserMajorVersion, std::uint16_t NewUserMinorVersion,
    bool NewEncrypted, const std::string& NewPassword, const std::string& NewDescription,
    std::int32_t NewIndexPageSize, std::int32_t NewBlobBlockSize, std::int32_t lastAutoInc,
    const TVARNEXLocaleStringList& stopWords, const TVARNEXCharSet& spaceChars, const TVARNEXCharSet& includeChars,
    std::uint16_t NumberOfFields, std::vector<TVARNEXFieldDefinition>& FieldDefinitions,
    std::uint8_t NumberOfIndexes, std::vector<TVARNEXIndexDefinition>& IndexDefinitions,
    const std::vector<std::int32_t>* Order, bool SuppressBackups, bool SendProgress, bool SendDataLost) {
  // The new table, under a temporary name in this database's folder.
  auto fresh = std::make_unique<TVARNEXCursor>(DatabaseManager);
  fresh->SetTableName(DatabaseManager->GetTempTableName());
  // Errors raised by the temporary table carry the name of the table being altered, which is the
  // one the caller knows.
  fresh->SetErrorTableName(ProperTableName());
  fresh->Exclusive = true;
  fresh->AlteringStructure = true;
  // Copies are handed to CreateTable, so whatever it does to them leaves the caller's definitions
  // untouched. Entries beyond NumberOfFields are dropped.
  std::vector<TVARNEXFieldDefinition> fields(FieldDefinitions.begin(), FieldDefinitions.begin() + NumberOfFields);
  std::vector<TVARNEXIndexDefinition> indexes = IndexDefinitions;
  fresh->CreateTable(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted, NewPassword, NewDescription,
                     NewIndexPageSize, NewBlobBlockSize, lastAutoInc, &stopWords, spaceChars, includeChars, true,
                     NumberOfFields, fields, NumberOfIndexes, indexes, true);
  // Armed once the table exists, and declared after the cursor so that it is destroyed first,
  // while the cursor can still be closed.
  auto dropFresh = DropOnFailure(*fresh);
  PrepareCopyTarget(*fresh);

  bool stopAsking = false;
  // False: the caller stopped the operation.
  auto lose = [&](std::uint8_t Cause, const std::string& Context, std::int32_t Slot, const std::string& What) {
    bool carryOn = true;
    // The callback can set stopAsking; later losses then skip the question, carry on and are still
    // logged. The same happens when SendDataLost is false or no callback is set, since carryOn
    // then stays true.
    if (!stopAsking && SendDataLost && OnDataLost) OnDataLost(Cause, Context, carryOn, stopAsking);
    if (!carryOn) throw TStopped{};
    const std::string text =
        "Table " + ProperTableName() + ", record " + std::to_string(Slot) + ": " + What + " (" + Context + ")";
    DoLog(text);
    DatabaseManager->DoLog(text);
  };

  bool stopped = false;
  std::int32_t copied = 0;
  try {
    const std::int32_t used = PhysicalRecordsUsed();
    // At least 1, because a step of 0 would report progress for each record.
    const int step = std::max<int>(1, ProgressPercent());
    int reported = 0;
    copied = 0;
    std::vector<std::uint8_t> old(std::max<std::size_t>(RecordSize(), PhysicalRecordSize()));
    std::vector<std::uint8_t> image(std::max<std::size_t>(fresh->RecordSize(), fresh->PhysicalRecordSize()));
    std::vector<std::uint8_t> value;
    std::vector<std::uint8_t> contents;
    const std::int32_t total = Order ? static_cast<std::int32_t>(Order->size()) : used;
    for (std::int32_t visit = 1; visit <= total; ++visit) {
      // Slots count from 1. With an Order of 7, 2, 5 the first visit reads slot 7, which becomes
      // the first record appended to the new table.
      const std::int32_t slot = Order ? (*Order)[static_cast<std::size_t>(visit - 1)] : visit;
      ReadRecord(slot, true, false, old.data(), ReadDirectionForward);
      if (GetRecordStatus(old.data()) != RecordActive) continue;
      fresh->InitRecord(image.data());
      for (std::uint16_t pos = 1; pos <= PhysicalFieldCount(); ++pos) {
        const TVARNEXFieldDefinition& od = *GetPhysicalFieldDefinitionByPos(pos);
        if (od.Hidden) continue;
        // Old and new fields are matched by number, not by name or position, so a renamed or moved
        // field keeps its values. A number that the new table does not have means the field was
        // removed.
        TVARNEXFieldDefinition* nd = fresh->TableManager->GetFieldDefinitionByNumber(od.FieldNum);
        if (!nd) {
          // The first byte of a field tells whether it holds a value, and the data follows it. A
          // removed field that is blank in this record loses nothing and is not reported.
          if (old[od.Offset] != 0) lose(dlFieldDeletion, od.FieldName.Get(), slot, "the value of a removed field");
          continue;
        }
        std::uint8_t* target = image.data() + nd->Offset;
        // A blank is written out explicitly; otherwise the field would keep whatever InitRecord
        // put there, and a blank could turn into a default value.
        if (old[od.Offset] == 0) {
          target[0] = 0;
          std::memset(target + 1, 0, nd->DataSize);
          continue;
        }
        const bool oldBlob = od.DataType == dtBlob, newBlob = nd->DataType == dtBlob;
        if (oldBlob) {
          // The whole blob is read into memory and released before its fate is decided, so the
          // branches below have nothing left to free.
          const std::uint32_t size = OpenBlob(pos, old.data(), 1, true);
          contents.assign(size, 0);
          if (size) GetBlob(pos, old.data(), 0, contents.data(), size, true);
          FreeBlob(pos, old.data(), true);
          // Of the blobs, a memo going to a string field is the one case that can leave blob form.
          // Any other is reported as lost, and the field keeps its content from InitRecord.
          if (!newBlob && !(od.SubType == MemoSubType && nd->DataType == dtString)) {
            lose(dlFieldConversion, nd->FieldName.Get(), slot, "a value that could not be converted");
            continue;
          }
          if (!newBlob) {
            // One byte is kept back for the closing zero, which the memset supplies. A memo of 700
            // bytes gives 255 bytes for a DataSize of 256, and 512 bytes for a DataSize of 600.
            const std::size_t length = std::min<std::size_t>(
                {contents.size(), MaxMemoToString, static_cast<std::size_t>(nd->DataSize) - 1});
            target[0] = 1;
            std::memset(target + 1, 0, nd->DataSize);
            std::memcpy(target + 1, contents.data(), length);
            continue;
          }
        } else if (newBlob) {
          const std::uint8_t* bytes = old.data() + od.Offset + 1;
          // A string is cut at its first zero byte, so "Oslo" in a field of 21 bytes gives a blob
          // of 4. Other types pass on their stored bytes at full size.
          const std::size_t length =
              od.DataType == dtString ? ::strnlen(reinterpret_cast<const char*>(bytes), od.DataSize) : od.DataSize;
          contents.assign(bytes, bytes + length);
        }
        if (newBlob) {
          fresh->OpenBlob(nd->FieldNum, image.data(), 2, true);
          if (!contents.empty())
            fresh->PutBlob(nd->FieldNum, image.data(), 0, contents.data(), static_cast<std::uint32_t>(contents.size()),
                           true);
          continue;
        }
        // The conversion works in place, so the buffer must hold the old value, the new value and
        // the converter's own minimum, whichever is largest.
        value.assign(std::max<std::size_t>({od.DataSize, nd->DataSize, static_cast<std::size_t>(kConvertBufferSize)}),
                     0);
        std::memcpy(value.data(), old.data() + od.Offset + 1, od.DataSize);
        if (!ConvertFieldData(od.DataType, od.DataSize, od.DataDecimals, value.data(), nd->DataDecimals, nd->DataSize,
                              nd->DataType)) {
          // The target has not been touched yet, so going on to the next field leaves the content
          // from InitRecord in place.
          lose(dlFieldConversion, nd->FieldName.Get(), slot, "a value that could not be converted; the default kept");
          continue;
        }
        target[0] = 1;
        std::memcpy(target + 1, value.data(), nd->DataSize);
      }
      // The ID moves with the record, so a reference to it by ID stays valid after the
      // restructuring.
      PutRecordID(GetRecordID(old.data()), image.data());
      try {
        // Counted only after the append has succeeded, so the result leaves out the refused
        // records.
        fresh->AppendRecord(image.data(), false, true, false, true, false);
        ++copied;
      } catch (const EVARNEXEngineError& e) {
        // The record is left out; the answer decides whether the copy goes on.
        fresh->CancelAllBlobs(image.data());
        // The blobs written for this record are cancelled before this point because the calls
        // below can throw TStopped. That exception leaves the handler and is caught outside the
        // loop.
        const std::uint16_t code = e.ErrorCode;
        if (code == VARNEX_KEYVIOL) {
          lose(dlKeyViolation, e.ErrorIndexName, slot, "a record with a duplicate key");
        } else if (code == VARNEX_MINVALERR || code == VARNEX_MAXVALERR || code == VARNEX_REQDERR) {
          lose(dlValidityCheckFail, e.ErrorFieldName, slot, "a record failing a validity check");
        } else {
          lose(dlUnknown, e.what(), slot, "a record that could not be stored");
        }
      }
      // The product is formed in 64 bits: 30,000,000 visits times 100 would overflow 32. The
      // division cannot meet a zero total, since the loop would not have run.
      const int percent = static_cast<int>(std::int64_t{visit} * 100 / total);
      if (SendProgress && OnProgress && percent >= reported + step) {
        reported = percent;
        OnProgress(static_cast<std::uint16_t>(percent));
      }
    }
  } catch (const TStopped&) {
    stopped = true;
  }
  if (stopped) {
    // The guard is dismissed only once the deletion has gone through, so a failure here still
    // leaves it armed.
    fresh->CloseCursor();
    fresh->DeleteTable();
    dropFresh.Dismiss();
    CloseCursor();
    return -1;
  }

  // Must wait until the last record is copied, because the loop matches fields by their old
  // numbers.
  fresh->RenumberDefinitions();
  // The higher counter wins. If the caller asks for 50 but the new table already stands at 120, it
  // stays at 120 and no used number is handed out again.
  fresh->TableManager->SetLastAutoIncID(std::max(fresh->LastAutoIncID(), lastAutoInc));
  // The records kept their IDs, so the ID counter has to come along, or new records could repeat
  // them.
  fresh->TableManager->SetLastRecordID(TableManager->GetLastRecordID());
  fresh->FlushBuffers({});
  fresh->FlushOSBuffers();
  fresh->CloseCursor();
  // Neither cursor may hold its files open during the swap. The closing guards of AlterTable and
  // OptimizeTable find this cursor closed and do nothing.
  CloseCursor();

  // The new files are complete and on disk before the swap starts (which removes them when it
  // fails before its marker is written).
  dropFresh.Dismiss();
  SwapInNewTable(fresh->TableName(), SuppressBackups);
  // Sent once the swap is done; the loop may have reported 100 already, when only the copying was
  // complete.
  if (SendProgress && OnProgress) OnProgress(100);
  return copied;
}

}  // namespace varnex

namespace varnex {

// Rewrites the table with its records in the order of the chosen index, keeping its definitions
// and options, and returns the number of records copied. The data-lost callback is switched off,
// so losses are logged without a question and the copy cannot be stopped with -1.
std::int32_t TVARNEXCursor::OptimizeTable(const std::string& OptimizeIndexName, bool SuppressBackups,
                                          bool SendProgress) {
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();
  if (IsRemote()) RemoteNotBuilt(540);
  OpenCursor();
  TVARNEXScopeGuard close([&] {
    if (IsOpen()) CloseCursor();
  });
  SetIndexName(OptimizeIndexName);
  // The slots in the order of the chosen index.
  std::vector<std::int32_t> order;
  // The order is gathered completely before the cursor goes back to physical order, because
  // CopyToNewTable then reads by slot number. The list takes four bytes per record.
  SetToBegin();
  while (GetNextRecord(nullptr) == ReadOK) order.push_back(PhysicalRecordNumber());
  SetIndexPos(PhysicalOrderPosition);

  std::vector<TVARNEXFieldDefinition> fields;
  for (int i = 1; i <= PhysicalFieldCount(); ++i) fields.push_back(*GetPhysicalFieldDefinitionByPos(i));
  // Sized to all slots, so that the text index can sit in its fixed place and the unused ones
  // between stay empty.
  std::vector<TVARNEXIndexDefinition> indexes(MaxIndexSlots);
  for (int p = 0; p <= IndexCount(); ++p) indexes[static_cast<std::size_t>(p)] = *GetIndexDefinition(p);
  indexes[TextIndexSlot] = *GetIndexDefinition(TextIndexSlot);
  const TVARNEXLocaleStringList& stopWords = TextStopWords();
  return CopyToNewTable(GetLocaleID(), UserMajorVersion(), UserMinorVersion(), Encrypted(), "", Description(),
                        IndexPageSize(), BlobBlockSize(), LastAutoIncID(), stopWords, TextSpaceChars(),
                        TextIncludeChars(), static_cast<std::uint16_t>(fields.size()), fields, IndexCount(), indexes,
                        &order, SuppressBackups, SendProgress, false);
}

}  // namespace varnex

namespace varnex {

namespace {

// Trailing backslashes go in either case, leading ones on request: "\Sales\" gives "Sales" with
// Leading and "\Sales" without. Directory names are passed without it, since a network path begins
// with backslashes. A name of nothing but backslashes comes back empty, which CopyTable takes as
// the current database.
std::string WithoutBackslashes(std::string Name, bool Leading) {
  while (!Name.empty() && Name.back() == '\\') Name.pop_back();
  std::size_t start = 0;
  while (Leading && start < Name.size() && Name[start] == '\\') ++start;
  return Name.substr(start);
}

}  // namespace

// Copies through the open cursor, so it takes the records that GetNextRecord yields, in the
// cursor's current order, and the fields as the cursor shows them. The source table stays as it
// is, and no swap takes place.
void TVARNEXCursor::CopyTable(const std::string& NewDatabaseName, const std::string& NewTableName, bool CopyIndexes,
                              bool SendProgress, bool CopyData) {
  CheckTransaction();
  if (!FIsOpen) throw std::logic_error("CopyTable needs an open cursor");
  if (IsRemote()) RemoteNotBuilt(550);
  (void)SendProgress;  // travels only to a server
  // Held from reading the definitions to the last record, and released by the guard if anything
  // fails.
  ReadLockTable();
  TVARNEXScopeGuard unlock([&] { ReadUnlockTable(); });

  // The destination database.
  TVARNEXSessionManager* session = DatabaseManager->SessionManager();
  TVARNEXDatabaseManager* target = nullptr;
  if (session->IsServer()) {
    std::string name = WithoutBackslashes(NewDatabaseName, true);
    if (name.empty()) name = DatabaseManager->Name();
    std::string path;
    session->DoGetPath(name, path);
    target = session->OpenDatabase(name, path, false, true, true);
  } else {
    // Outside a server a database is named by its directory, except for one in memory, which goes
    // by name.
    std::string name = WithoutBackslashes(NewDatabaseName, false);
    if (name.empty()) name = DatabaseManager->InMemory() ? DatabaseManager->Name() : DatabaseManager->Directory();
    if (IsMemoryDatabaseName(name)) {
      std::string path;
      session->DoGetPath(name, path);
      target = session->OpenDatabase(name, path, false, false, true);
    } else {
      target = session->OpenDatabase("", name, false, false, false);
    }
  }
  // Declared after the lock guard, so on a failure the target is closed first and the lock
  // released after it, the same order as at the end of the method.
  TVARNEXScopeGuard closeTarget([&] { session->CloseDatabase(target, false); });
  if (session->IsServer()) {
    // The rights must be loaded into the target before they can be checked. A refusal leaves
    // through the guard, which closes the database again.
    session->DoGetRights(target->Name(), target->ServerRights);
    session->DoCheckRights(target, drCreate);
  }

  // The copied fields: the visible ones in order, calculated ones stored, numbered anew.
  std::vector<TVARNEXFieldDefinition> fields;
  std::vector<std::uint16_t> from;  // logical position of each copied field
  std::vector<std::pair<std::uint16_t, std::uint16_t>> numbers;  // old field number -> new
  // Stays true only while the visible fields are exactly the stored ones. Six fields in the cursor
  // over five stored ones, a hidden field or a calculated one each make it false.
  bool sameLayout = FFieldCount == PhysicalFieldCount();
  for (std::uint16_t k = 1; k <= FFieldCount; ++k) {
    TVARNEXFieldDefinition d = *GetFieldDefinitionByPos(k);
    if (d.Hidden || d.ExpressionField) sameLayout = false;
    if (d.Hidden) continue;
    // The new numbers close the gaps: visible fields 1, 2, 4 and 7 become 1, 2, 3 and 4. The pairs
    // let the index definitions follow.
    numbers.emplace_back(d.FieldNum, static_cast<std::uint16_t>(fields.size() + 1));
    d.FieldNum = static_cast<std::uint16_t>(fields.size() + 1);
    d.ExpressionField = 0;
    std::memset(d.ExpressionTokens, 0, sizeof d.ExpressionTokens);
    fields.push_back(d);
    from.push_back(k);
  }
  // Indexes whose key fields are all copied (or the record ID or hash).
  auto renumbered = [&](TVARNEXIndexDefinition& D) {
    // The key list ends at the first 0 or when full. On false the definition may be half
    // renumbered, so the callers must discard it, as both do.
    for (int i = 0; i < MaxKeyFields && D.KeyFields[i] != 0; ++i) {
      const std::uint16_t n = D.KeyFields[i];
      // These two stand for record properties rather than table fields and keep their numbers in
      // each table.
      if (n == RecordIDFieldNum || n == RecordHashFieldNum) continue;
      auto it = std::find_if(numbers.begin(), numbers.end(), [&](const auto& P) { return P.first == n; });
      if (it == numbers.end()) return false;
      D.KeyFields[i] = it->second;
    }
    return true;
  };
  std::vector<TVARNEXIndexDefinition> indexes(MaxIndexSlots);
  std::uint8_t secondary = 0;
  if (CopyIndexes) {
    // Secondary indexes move up when one is dropped: if 2 of 1 to 3 cannot be kept, index 3 lands
    // in slot 2 and the count is 2. Slot 0 is outside that count and stays empty if its key cannot
    // be kept.
    for (int p = 0; p <= IndexCount(); ++p) {
      TVARNEXIndexDefinition d = *GetIndexDefinition(p);
      if (!renumbered(d)) continue;
      if (p == 0) indexes[0] = d;
      else indexes[static_cast<std::size_t>(++secondary)] = d;
    }
    TVARNEXIndexDefinition text = *GetIndexDefinition(TextIndexSlot);
    if (renumbered(text)) indexes[TextIndexSlot] = text;
  }

  auto fresh = std::make_unique<TVARNEXCursor>(target);
  fresh->SetTableName(NewTableName);
  fresh->SetErrorTableName(FTableName);
  fresh->Exclusive = true;
  const TVARNEXLocaleStringList& stopWords = TextStopWords();
  // The last argument is true when data is to be copied, as in CopyToNewTable; the code below then
  // uses the new cursor without opening it. Without data the work ends with the empty table.
  fresh->CreateTable(GetLocaleID(), UserMajorVersion(), UserMinorVersion(), Encrypted(), "", Description(),
                     IndexPageSize(), BlobBlockSize(), LastAutoIncID(), &stopWords, TextSpaceChars(),
                     TextIncludeChars(), true, static_cast<std::uint16_t>(fields.size()), fields, secondary, indexes,
                     CopyData);
  if (CopyData) {
    // A copy that fails on the way is removed: no half-filled table is left.
    auto dropFresh = DropOnFailure(*fresh);
    PrepareCopyTarget(*fresh);
    std::vector<std::uint8_t> old(FRecordSize), image(std::max(fresh->RecordSize(), fresh->PhysicalRecordSize()));
    std::vector<std::uint8_t> value, contents;
    const int step = std::max<int>(1, ProgressPercent());
    // At least 1, so that the percentage is never divided by zero.
    const std::int32_t total = std::max(RecordCount(), 1);
    int reported = 0;
    std::int32_t count = 1;
    SetToBegin();
    while (GetNextRecord(old.data()) == ReadOK) {
      if (GetRecordStatus(old.data()) == RecordActive) {
        fresh->InitRecord(image.data());
        for (std::size_t j = 0; j < from.size(); ++j) {
          // The source is addressed by its position in the cursor, the copy by j + 1, which is
          // also the number given to the field above. The two differ as soon as a hidden field has
          // been skipped.
          const std::uint16_t k = from[j], n = static_cast<std::uint16_t>(j + 1);
          const TVARNEXFieldDefinition& d = *GetFieldDefinitionByPos(k);
          bool blank = false;
          value.assign(std::max<std::size_t>(d.DataSize, 8) + 1, 0);
          GetField(k, old.data(), value.data(), blank);
          if (blank) {
            fresh->PutField(n, image.data(), nullptr);
          } else if (d.DataType == dtBlob) {
            const std::uint32_t size = OpenBlob(k, old.data(), 1);
            {
              // Frees the source blob even if reading it throws, and before the new one is opened.
              TVARNEXScopeGuard free([&] { FreeBlob(k, old.data()); });
              contents.assign(size, 0);
              if (size) GetBlob(k, old.data(), 0, contents.data(), size);
            }
            // Opened for an empty blob too, so that one is not treated like the blank case above.
            fresh->OpenBlob(n, image.data(), 2);
            if (size) fresh->PutBlob(n, image.data(), 0, contents.data(), size);
          } else {
            fresh->PutField(n, image.data(), value.data());
          }
        }
        PutRecordID(GetRecordID(old.data()), image.data());
        PutRecordHash(GetRecordHash(old.data()), image.data());
        {
          // A refused record drops its blobs and the error goes on to the caller. Unlike
          // CopyToNewTable, this copy leaves no record out: one failure ends it, and the new table
          // is removed.
          auto cancel = OnFailure([&] { fresh->CancelAllBlobs(image.data()); });
          fresh->AppendRecord(image.data(), false, !sameLayout, true, true, false);
        }
      }
      const int percent = static_cast<int>(std::int64_t{count} * 100 / total);
      if (OnProgress && percent >= reported + step) {
        reported = percent;
        // Capped because the loop may meet more records than the count taken at the start.
        OnProgress(static_cast<std::uint16_t>(std::min(percent, 100)));
      }
      ++count;
    }
    // Covers an empty table and steps that miss the end: with a step of 30 the loop reports 30, 60
    // and 90, and this adds the 100.
    if (OnProgress && reported != 100) OnProgress(100);
    fresh->TableManager->SetLastAutoIncID(LastAutoIncID());
    fresh->TableManager->SetLastRecordID(TableManager->GetLastRecordID());
    fresh->FlushBuffers({});
    fresh->CloseCursor();
    // Dismissed only after the flush and the close, so an error in either still removes the copy.
    dropFresh.Dismiss();
  }
  // The database frees its cursors when it goes.
  fresh.reset();
  closeTarget.Run();
  unlock.Run();
}

}  // namespace varnex
