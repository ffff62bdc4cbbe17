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
#include <vector>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_convert.h"

namespace varnex {

namespace {

constexpr std::uint8_t dlUnknown = 0, dlKeyViolation = 1, dlValidityCheckFail = 2, dlFieldDeletion = 3,
                       dlFieldConversion = 4;
constexpr std::uint32_t MaxMemoToString = 512;

std::int32_t RoundUpTo8(std::int32_t Size) { return (Size + 7) / 8 * 8; }

struct TStopped {};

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
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();
  NewIndexPageSize = RoundUpTo8(NewIndexPageSize);
  NewBlobBlockSize = RoundUpTo8(NewBlobBlockSize);
  if (IndexDefinitions.size() < MaxIndexSlots) IndexDefinitions.resize(MaxIndexSlots, TVARNEXIndexDefinition{});
  VerifyTableDefinition(NewEncrypted, NewPassword, NewLocaleID, NewIndexPageSize, NewBlobBlockSize, NumberOfFields,
                        FieldDefinitions, NumberOfIndexes, IndexDefinitions);
  if (IsRemote()) RemoteNotBuilt(480);

  OpenCursor();
  TVARNEXScopeGuard close([&] {
    if (IsOpen()) CloseCursor();
  });
  SetIndexPos(PhysicalOrderPosition);

  const std::int32_t lastAutoInc = NewLastAutoIncID == -1 ? LastAutoIncID() : NewLastAutoIncID;
  const TVARNEXLocaleStringList& stopWords = NewTextIndexStopWords ? *NewTextIndexStopWords : TextStopWords();
  const TVARNEXCharSet spaceChars = NewTextIndexSpaceChars.none() ? TextSpaceChars() : NewTextIndexSpaceChars;
  const TVARNEXCharSet includeChars = NewTextIndexIncludeChars.none() ? TextIncludeChars() : NewTextIndexIncludeChars;

  // The index rebuild of a changed index set is done by the full copy as well.
  bool full = NewEncrypted != Encrypted() || (NewEncrypted && !NewPassword.empty()) ||
              NewIndexPageSize != IndexPageSize() || NewBlobBlockSize != BlobBlockSize() ||
              NewLocaleID != GetLocaleID() || NumberOfFields != PhysicalFieldCount() ||
              NumberOfIndexes != IndexCount();
  for (int i = 0; i < NumberOfFields && !full; ++i) {
    full = FieldDefinitionChanged(*GetPhysicalFieldDefinitionByPos(i + 1), FieldDefinitions[static_cast<std::size_t>(i)]);
  }
  for (int p = 0; p <= TextIndexSlot && !full; ++p) {
    if (p > NumberOfIndexes && p != TextIndexSlot) continue;
    full = IndexDefinitionChanged(*GetIndexDefinition(p), IndexDefinitions[static_cast<std::size_t>(p)],
                                  FieldDefinitions, NumberOfFields);
  }
  full = full || PackTextIndexParams(&stopWords, spaceChars, includeChars) !=
                     PackTextIndexParams(&TextStopWords(), TextSpaceChars(), TextIncludeChars());

  if (!full) {
    for (int i = 0; i < NumberOfFields; ++i)
      TableManager->UpdateFieldDefinitionByPos(i + 1, FieldDefinitions[static_cast<std::size_t>(i)]);
    TableManager->DataFile.WriteFieldDefinitions();
    for (int p = 0; p <= TextIndexSlot; ++p) {
      if (p > NumberOfIndexes && p != TextIndexSlot) continue;
      TableManager->UpdateIndexDefinition(p, IndexDefinitions[static_cast<std::size_t>(p)]);
    }
    TableManager->IndexFile.WriteIndexDefinitions(true);
    TableManager->UpdateDataHeader(NewLocaleID, NewUserMajorVersion, lastAutoInc, NewBlobBlockSize, NewIndexPageSize,
                                   NewDescription, NewPassword, NewEncrypted, NewUserMinorVersion);
    FlushBuffers(true, false, true, true, false);
    close.Run();
    return;
  }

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
  fresh->SetErrorTableName(ProperTableName());
  fresh->Exclusive = true;
  fresh->AlteringStructure = true;
  std::vector<TVARNEXFieldDefinition> fields(FieldDefinitions.begin(), FieldDefinitions.begin() + NumberOfFields);
  std::vector<TVARNEXIndexDefinition> indexes = IndexDefinitions;
  fresh->CreateTable(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted, NewPassword, NewDescription,
                     NewIndexPageSize, NewBlobBlockSize, lastAutoInc, &stopWords, spaceChars, includeChars, true,
                     NumberOfFields, fields, NumberOfIndexes, indexes, true);
  auto dropFresh = OnFailure([&] {
    if (fresh->IsOpen()) fresh->CloseCursor();
    fresh->DeleteTable();
  });
  fresh->SuppressRecordIDs = true;
  fresh->SuppressTriggers = true;
  fresh->SetIndexPos(PhysicalOrderPosition);

  bool stopAsking = false;
  // False: the caller stopped the operation.
  auto lose = [&](std::uint8_t Cause, const std::string& Context, std::int32_t Slot, const std::string& What) {
    bool carryOn = true;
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
    const int step = std::max<int>(1, ProgressPercent());
    int reported = 0;
    copied = 0;
    std::vector<std::uint8_t> old(std::max<std::size_t>(RecordSize(), PhysicalRecordSize()));
    std::vector<std::uint8_t> image(std::max<std::size_t>(fresh->RecordSize(), fresh->PhysicalRecordSize()));
    std::vector<std::uint8_t> value;
    std::vector<std::uint8_t> contents;
    const std::int32_t total = Order ? static_cast<std::int32_t>(Order->size()) : used;
    for (std::int32_t visit = 1; visit <= total; ++visit) {
      const std::int32_t slot = Order ? (*Order)[static_cast<std::size_t>(visit - 1)] : visit;
      ReadRecord(slot, true, false, old.data(), ReadDirectionForward);
      if (GetRecordStatus(old.data()) != RecordActive) continue;
      fresh->InitRecord(image.data());
      for (std::uint16_t pos = 1; pos <= PhysicalFieldCount(); ++pos) {
        const TVARNEXFieldDefinition& od = *GetPhysicalFieldDefinitionByPos(pos);
        if (od.Hidden) continue;
        TVARNEXFieldDefinition* nd = fresh->TableManager->GetFieldDefinitionByNumber(od.FieldNum);
        if (!nd) {
          if (old[od.Offset] != 0) lose(dlFieldDeletion, od.FieldName.Get(), slot, "the value of a removed field");
          continue;
        }
        std::uint8_t* target = image.data() + nd->Offset;
        if (old[od.Offset] == 0) {
          target[0] = 0;
          std::memset(target + 1, 0, nd->DataSize);
          continue;
        }
        const bool oldBlob = od.DataType == dtBlob, newBlob = nd->DataType == dtBlob;
        if (oldBlob) {
          const std::uint32_t size = OpenBlob(pos, old.data(), 1, true);
          contents.assign(size, 0);
          if (size) GetBlob(pos, old.data(), 0, contents.data(), size, true);
          FreeBlob(pos, old.data(), true);
          if (!newBlob && !(od.SubType == MemoSubType && nd->DataType == dtString)) {
            lose(dlFieldConversion, nd->FieldName.Get(), slot, "a value that could not be converted");
            continue;
          }
          if (!newBlob) {
            const std::size_t length = std::min<std::size_t>(
                {contents.size(), MaxMemoToString, static_cast<std::size_t>(nd->DataSize) - 1});
            target[0] = 1;
            std::memset(target + 1, 0, nd->DataSize);
            std::memcpy(target + 1, contents.data(), length);
            continue;
          }
        } else if (newBlob) {
          const std::uint8_t* bytes = old.data() + od.Offset + 1;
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
        value.assign(std::max<std::size_t>({od.DataSize, nd->DataSize, static_cast<std::size_t>(kConvertBufferSize)}),
                     0);
        std::memcpy(value.data(), old.data() + od.Offset + 1, od.DataSize);
        if (!ConvertFieldData(od.DataType, od.DataSize, od.DataDecimals, value.data(), nd->DataDecimals, nd->DataSize,
                              nd->DataType)) {
          lose(dlFieldConversion, nd->FieldName.Get(), slot, "a value that could not be converted; the default kept");
          continue;
        }
        target[0] = 1;
        std::memcpy(target + 1, value.data(), nd->DataSize);
      }
      PutRecordID(GetRecordID(old.data()), image.data());
      try {
        fresh->AppendRecord(image.data(), false, true, false, true, false);
        ++copied;
      } catch (const EVARNEXEngineError& e) {
        // The record is left out; the answer decides whether the copy goes on.
        fresh->CancelAllBlobs(image.data());
        const std::uint16_t code = e.ErrorCode;
        if (code == VARNEX_KEYVIOL) {
          lose(dlKeyViolation, e.ErrorIndexName, slot, "a record with a duplicate key");
        } else if (code == VARNEX_MINVALERR || code == VARNEX_MAXVALERR || code == VARNEX_REQDERR) {
          lose(dlValidityCheckFail, e.ErrorFieldName, slot, "a record failing a validity check");
        } else {
          lose(dlUnknown, e.what(), slot, "a record that could not be stored");
        }
      }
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
    fresh->CloseCursor();
    fresh->DeleteTable();
    dropFresh.Dismiss();
    CloseCursor();
    return -1;
  }

  fresh->RenumberDefinitions();
  fresh->TableManager->SetLastAutoIncID(std::max(fresh->LastAutoIncID(), lastAutoInc));
  fresh->TableManager->SetLastRecordID(TableManager->GetLastRecordID());
  fresh->FlushBuffers(true, false, true, true, true);
  fresh->FlushOSBuffers();
  fresh->CloseCursor();
  CloseCursor();

  // The new files are complete and on disk before the swap starts (which removes them when it
  // fails before its marker is written).
  dropFresh.Dismiss();
  SwapInNewTable(fresh->TableName(), SuppressBackups);
  if (SendProgress && OnProgress) OnProgress(100);
  return copied;
}

}  // namespace varnex

namespace varnex {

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
  SetToBegin();
  while (GetNextRecord(nullptr) == ReadOK) order.push_back(PhysicalRecordNumber());
  SetIndexPos(PhysicalOrderPosition);

  std::vector<TVARNEXFieldDefinition> fields;
  for (int i = 1; i <= PhysicalFieldCount(); ++i) fields.push_back(*GetPhysicalFieldDefinitionByPos(i));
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
