// Table creation with its definition checks, deletion, renaming, emptying, the internal
// backup names, and the text-indexing parameters stored in the index file.
//
// Text-indexing parameters: one byte stream over a chain of pages of type 4 of index position
// 31 (the head is the index header's data root page 31, 0 when none is stored; pages are
// linked by their right number). Items are never split across pages: one that does not fit
// the rest of a page starts the next.
//
// | item              | width | content                            |
// |-------------------|-------|------------------------------------|
// | word count N      |   4   | int32                              |
// | N x length L      |   4   | int32, at most the page data space |
// | N x word          |   L   | the stop word                      |
// | space set length  |   4   | 32                                 |
// | space set         |  32   | bit c mod 8 of byte c div 8        |
// | include set length|   4   | 32                                 |
// | include set       |  32   |                                    |
#include <algorithm>
#include <cstring>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/storage/varnexen_fields.h"
#include "engine/storage/varnexen_locales.h"
#include "engine/storage/varnexen_textindex.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_os.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

namespace {

constexpr std::uint8_t AutoIncSubType = 29;
constexpr std::uint8_t WideStringSubType = 32;

bool ValidNameStart(const std::string& Name) { return !Name.empty() && IsIdentStartChar(Name[0]); }

// The primary index is stored with an empty name, so messages about it need a substitute.
std::string IndexErrorName(int Position, const TVARNEXIndexDefinition& D) {
  return Position == 0 ? "Primary" : D.IndexName.Get();
}

}  // namespace

// ---- Definition checks ------------------------------------------------------------------------

void TVARNEXCursor::VerifyTableDefinition(bool NewEncrypted, const std::string& NewPassword, std::uint32_t NewLocaleID,
                                          std::int32_t NewIndexPageSize, std::int32_t NewBlobBlockSize,
                                          std::uint16_t NumberOfFields,
                                          std::vector<TVARNEXFieldDefinition>& FieldDefinitions,
                                          std::uint8_t NumberOfIndexes,
                                          std::vector<TVARNEXIndexDefinition>& IndexDefinitions) {
  // The definitions are corrected in place, not only checked: names are trimmed, sizes, offsets
  // and key lengths filled in. Callers must use the vectors as they are after the call. The
  // password is judged by its trimmed length, and only when the table is to be encrypted.
  const std::string password = TrimText(NewPassword);
  if (NewEncrypted && (password.empty() || password.size() > MaxPasswordChars)) Raise(VARNEX_INVALIDPASSWORD);
  if (NewLocaleID != 0 && !IsValidLocaleID(NewLocaleID)) Raise(VARNEX_CANNOTLOADLDDRV);
  if (NumberOfFields == 0 || NumberOfFields > MaxTableFields || FieldDefinitions.size() < NumberOfFields)
    Raise(VARNEX_FLDLIMIT);
  if (NewIndexPageSize < MinIndexPageSize || NewIndexPageSize > MaxIndexPageSize) Raise(VARNEX_INDEXLIMIT);
  if (NumberOfIndexes > MaxSecondaryIndexes) Raise(VARNEX_INDEXLIMIT);
  if (NewBlobBlockSize < MinBlobBlockSize || NewBlobBlockSize > MaxBlobBlockSize) Raise(VARNEX_BLOBLIMIT);
  // Fields go first because the key lengths of the indexes are worked out from the field
  // definitions completed here.
  VerifyFieldDefinitions(true, NumberOfFields, false, FieldDefinitions);
  VerifyIndexDefinitions(NewIndexPageSize, IndexDefinitions, NumberOfIndexes, FieldDefinitions, NumberOfFields);
}

void TVARNEXCursor::VerifyFieldDefinitions(bool AssignOffsets, std::uint16_t NumberOfFields, bool AllowExpressionFields,
                                           std::vector<TVARNEXFieldDefinition>& Fields) {
  if (Fields.size() < NumberOfFields) Raise(VARNEX_FLDLIMIT);
  // Kept in 32 bits although Offset has 16, so that the sum over many long fields cannot wrap
  // around before the record limit is tested.
  std::uint32_t offset = RecordDataOffset;
  for (std::size_t i = 0; i < NumberOfFields; ++i) {
    TVARNEXFieldDefinition& d = Fields[i];
    // The name is trimmed and cut before it is compared, so two long names that differ only beyond
    // MaxFieldNameChars count as duplicates. The two names refused below are those of the built-in
    // record ID and record hash.
    const std::string name = LeftString(TrimText(d.FieldName.Get()), MaxFieldNameChars);
    d.FieldName.Set(name);
    if (!ValidNameStart(name) || SameTextValues(name, "RecordID") || SameTextValues(name, "RecordHash"))
      Raise(VARNEX_INVALIDFIELDNAME, name);
    // Comparing with the earlier fields alone is enough, since each pair is met once, when its
    // later field is reached. Names and field numbers must both be unique; the numbers of the
    // record ID and hash are exempt.
    for (std::size_t j = 0; j < i; ++j) {
      if (SameTextValues(TrimText(Fields[j].FieldName.Get()), name)) Raise(VARNEX_INVALIDFIELDNAME, name);
      if (Fields[j].FieldNum == d.FieldNum && d.FieldNum != RecordIDFieldNum && d.FieldNum != RecordHashFieldNum)
        Raise(VARNEX_INVALIDFLDTYPE, name);
    }
    if (d.DataType == 0) Raise(VARNEX_INVALIDFLDTYPE, name);
    if (d.DataType == dtString || d.DataType == dtBytes || d.DataType == dtVarBytes) {
      const std::uint16_t most = d.DataType == dtString && d.SubType == WideStringSubType ? 256 : 512;
      if (d.Length < 1 || d.Length > most) Raise(VARNEX_INVALIDFLDTYPE, name);
    } else {
      // Other types have no declared length, so whatever the caller left there is cleared before
      // the data size is set.
      d.Length = 0;
    }
    // Default, minimum and maximum are optional texts. Each one present must be readable as a
    // value of the field's type, and a blob field may have none of them.
    for (const auto* text : {&d.Default, &d.Minimum, &d.Maximum}) {
      const std::string t = text->Get();
      if (t.empty()) continue;
      if (d.DataType == dtBlob || !IsValidFieldValueText(t, d.DataType)) Raise(VARNEX_INVALIDVCHKSTRUCT, name);
    }
    // Compression is for blob fields only and runs from 1 to 9; 0 means none and is accepted for
    // every type.
    if (d.Compression != 0 && !(d.DataType == dtBlob && d.Compression < 10)) Raise(VARNEX_INVALIDFLDTYPE, name);
    if (d.ExpressionField && !AllowExpressionFields) Raise(VARNEX_INVALIDFLDTYPE, name);
    if (d.DataType != dtBCD) d.Decimals = 0;
    SetFieldDataSize(d);
    SetFieldDataDecimals(d);
    // Expression fields take no room in the record: they get no offset and do not move the fields
    // after them.
    if (!d.ExpressionField) {
      // Each field takes its flag byte plus its data, so a field with 4 data bytes at offset 30
      // puts the next one at 35. The cap at 0xFFFF keeps the stored offset from wrapping before
      // the limit below raises.
      if (AssignOffsets) d.Offset = static_cast<std::uint16_t>(std::min<std::uint32_t>(offset, 0xFFFF));
      offset += std::uint32_t{d.DataSize} + 1;
      if (AssignOffsets && offset > MaxRecordLength + 1) Raise(VARNEX_RECTOOBIG, name);
    }
  }
}

void TVARNEXCursor::VerifyIndexDefinitions(std::int32_t NewIndexPageSize, std::vector<TVARNEXIndexDefinition>& Indexes,
                                           std::uint8_t NumberOfIndexes,
                                           const std::vector<TVARNEXFieldDefinition>& Fields,
                                           std::uint16_t NumberOfFields) {
  // The text index is addressed by its fixed slot further down, so the vector needs all its slots
  // even if the caller passed only the indexes in use.
  if (Indexes.size() < MaxIndexSlots) Indexes.resize(MaxIndexSlots, TVARNEXIndexDefinition{});
  auto findField = [&](std::uint16_t Number) -> const TVARNEXFieldDefinition* {
    for (std::size_t i = 0; i < NumberOfFields && i < Fields.size(); ++i)
      if (Fields[i].FieldNum == Number) return &Fields[i];
    return nullptr;
  };
  const std::int32_t pageLimit = (NewIndexPageSize - static_cast<std::int32_t>(PageHeaderSize)) / 3;
  for (int p = 0; p <= NumberOfIndexes; ++p) {
    TVARNEXIndexDefinition& d = Indexes[static_cast<std::size_t>(p)];
    if (p == 0) {
      d.IndexName.Set("");
      d.KeyUnique = 1;
      // Without key fields the primary index falls back to the record ID alone, and every other
      // setting of the key is reset, so nothing left over in the definition can influence it.
      if (d.KeyFields[0] == 0) {
        const TVARNEXIndexDefinition automatic = AutoPrimaryIndexDefinition();
        d.KeyDescending = d.KeyCaseInsensitive = 0;
        d.KeyFieldCount = 1;
        std::memset(d.KeyFields, 0, sizeof d.KeyFields);
        d.KeyFields[0] = RecordIDFieldNum;
        d.KeySize = automatic.KeySize;
        std::memset(d.KeyDescendingFields, 0, sizeof d.KeyDescendingFields);
        d.KeyCompressionType = 0;
        d.NoKeyStatistics = 0;
      }
    } else {
      const std::string name = LeftString(TrimText(d.IndexName.Get()), 60);
      d.IndexName.Set(name);
      if (!ValidNameStart(name)) Raise(VARNEX_INVALIDINDEXNAME, {}, name);
      // Only the secondary indexes before this one are compared, starting at 1, since the primary
      // index has no name.
      for (int q = 1; q < p; ++q) {
        if (SameTextValues(Indexes[static_cast<std::size_t>(q)].IndexName.Get(), name))
          Raise(VARNEX_INDEXEXISTS, {}, name);
      }
    }
    const std::string indexName = IndexErrorName(p, d);
    int length = 0, count = 0;
    bool ended = false;
    // Key fields must be packed at the front of the array. The numbers 3, 5, 0 give two key
    // fields, while 3, 0, 5 raises at the 5, because code elsewhere stops at the first zero.
    for (int k = 0; k < MaxKeyFields; ++k) {
      const std::uint16_t n = d.KeyFields[k];
      if (n == 0) {
        ended = true;
        continue;
      }
      if (ended) Raise(VARNEX_INVALIDIDXDESC, std::to_string(n), indexName);
      ++count;
      // Each key part costs its size plus one byte, which makes 5 for the record ID and 17 for the
      // hash. A non-unique key over a field with key size 20 and the record ID comes to 21 + 5 + 4
      // = 30 bytes.
      if (n == RecordIDFieldNum) {
        length += 5;
      } else if (n == RecordHashFieldNum) {
        length += 17;
      } else {
        const TVARNEXFieldDefinition* f = findField(n);
        if (!f) Raise(VARNEX_INVALIDIDXDESC, std::to_string(n), indexName);
        if (f->DataType == dtBlob) Raise(VARNEX_SEARCHCOLREQD, f->FieldName.Get(), indexName);
        length += GetFieldKeySize(*f) + 1;
      }
    }
    // The record ID that makes a non-unique key unique counts against both limits: every key
    // buffer holds at most 4106 bytes and a page at least three keys.
    if (!d.KeyUnique) length += 4;
    if (length == 0 || length > MaxKeyDataSize || length > pageLimit) Raise(VARNEX_INVALIDKEY, {}, indexName);
    // Count and size are derived here from the key fields, so values supplied by the caller are
    // overwritten.
    d.KeyFieldCount = static_cast<std::uint8_t>(count);
    d.KeySize = static_cast<std::uint16_t>(length);
  }
  // The text index has a fixed name, key size, compression and statistics setting, whatever the
  // caller passed. Only its field list is taken over. An empty list is allowed and gives a field
  // count of 0.
  TVARNEXIndexDefinition& t = Indexes[TextIndexSlot];
  t.IndexName.Set(TextIndexName);
  t.KeySize = TextIndexKeySize;
  t.KeyCompressionType = 3;
  t.NoKeyStatistics = 1;
  bool ended = false;
  int count = 0;
  for (int k = 0; k < MaxKeyFields; ++k) {
    const std::uint16_t n = t.KeyFields[k];
    if (n == 0) {
      ended = true;
      continue;
    }
    if (ended) Raise(VARNEX_INVALIDIDXDESC, std::to_string(n), TextIndexName);
    const TVARNEXFieldDefinition* f = findField(n);
    if (!f) Raise(VARNEX_INVALIDIDXDESC, std::to_string(n), TextIndexName);
    // Only strings and memo blobs can be text-indexed. For the ordinary indexes above, any blob
    // field is refused.
    if (!(f->DataType == dtString || (f->DataType == dtBlob && f->SubType == MemoSubType)))
      Raise(VARNEX_SEARCHCOLREQD, f->FieldName.Get(), TextIndexName);
    ++count;
  }
  t.KeyFieldCount = static_cast<std::uint8_t>(count);
}

// Takes both vectors by value, so filling in data sizes and the automatic primary key does not
// touch the caller's definitions. The key length follows the same rule as in
// VerifyIndexDefinitions, and the two have to be changed together.
std::int32_t TVARNEXCursor::GetMaxPageSize(std::uint16_t NumberOfFields, std::vector<TVARNEXFieldDefinition> Fields,
                                           std::uint8_t NumberOfIndexes, std::vector<TVARNEXIndexDefinition> Indexes) {
  if (Indexes.empty()) Indexes.resize(1, TVARNEXIndexDefinition{});
  if (Indexes[0].KeyFields[0] == 0) Indexes[0] = AutoPrimaryIndexDefinition();
  Indexes[0].KeyUnique = 1;
  int longest = 0;
  for (int p = 0; p <= NumberOfIndexes && p < static_cast<int>(Indexes.size()); ++p) {
    const TVARNEXIndexDefinition& d = Indexes[static_cast<std::size_t>(p)];
    int length = 0;
    for (int k = 0; k < MaxKeyFields && d.KeyFields[k] != 0; ++k) {
      const std::uint16_t n = d.KeyFields[k];
      if (n == RecordIDFieldNum) length += 5;
      else if (n == RecordHashFieldNum) length += 17;
      else {
        for (std::size_t i = 0; i < NumberOfFields && i < Fields.size(); ++i) {
          if (Fields[i].FieldNum != n) continue;
          SetFieldDataSize(Fields[i]);
          length += GetFieldKeySize(Fields[i]) + 1;
          break;
        }
      }
    }
    if (!d.KeyUnique) length += 4;
    longest = std::max(longest, length);
  }
  // The longest key decides. A non-unique key over one field with key size 250 has 250 + 1 + 4 =
  // 255 bytes and gets 4096; with key size 252 it has 257 and gets 8192.
  return longest <= 256 ? 4096 : longest <= 512 ? 8192 : 16384;
}

// ---- CreateTable -------------------------------------------------------------------------------------

void TVARNEXCursor::CreateTable(std::uint32_t NewLocaleID, std::uint16_t NewUserMajorVersion,
                                std::uint16_t NewUserMinorVersion, bool NewEncrypted, const std::string& NewPassword,
                                const std::string& NewDescription, std::int32_t NewIndexPageSize,
                                std::int32_t NewBlobBlockSize, std::int32_t NewLastAutoIncID,
                                const TVARNEXLocaleStringList* NewTextIndexStopWords,
                                const TVARNEXCharSet& NewTextIndexSpaceChars,
                                const TVARNEXCharSet& NewTextIndexIncludeChars, bool OverwriteExisting,
                                std::uint16_t NumberOfFields, std::vector<TVARNEXFieldDefinition>& FieldDefinitions,
                                std::uint8_t NumberOfIndexes, std::vector<TVARNEXIndexDefinition>& IndexDefinitions,
                                bool LeaveOpen) {
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  // Rounding comes before the checks, so the limits apply to the sizes really used: 4097 becomes
  // 4104.
  NewIndexPageSize = static_cast<std::int32_t>(RoundUpToMultiple(NewIndexPageSize, 8));
  NewBlobBlockSize = static_cast<std::int32_t>(RoundUpToMultiple(NewBlobBlockSize, 8));
  VerifyTableDefinition(NewEncrypted, NewPassword, NewLocaleID, NewIndexPageSize, NewBlobBlockSize, NumberOfFields,
                        FieldDefinitions, NumberOfIndexes, IndexDefinitions);
  if (!OverwriteExisting && DatabaseManager->TableExists(FTableName, false, false)) Raise(VARNEX_TABLEEXISTS);
  // Indexes over strings of a locale keep the collation version they were built with.
  if (NewLocaleID != 0) {
    const std::string version = icu_locale::CollationVersion(NewLocaleID);
    for (int p = 0; p <= NumberOfIndexes; ++p) RecordCollationVersion(IndexDefinitions[static_cast<std::size_t>(p)], version);
    RecordCollationVersion(IndexDefinitions[TextIndexSlot], version);
  }
  // The caller's vector may be longer than NumberOfFields; only the counted fields are passed on.
  std::vector<TVARNEXFieldDefinition> fields(FieldDefinitions.begin(), FieldDefinitions.begin() + NumberOfFields);
  TableManager = DatabaseManager->CreateTable(FTableName, NewLocaleID, NewUserMajorVersion, NewUserMinorVersion,
                                              NewEncrypted, NewPassword, NewDescription, NewIndexPageSize,
                                              NewBlobBlockSize, NewLastAutoIncID, fields, IndexDefinitions,
                                              NumberOfIndexes, Temporary, LeaveOpen, ResultSet);
  // Remembered so that the clean-up below can tell the manager made by this call from another one
  // found under the same name.
  TVARNEXTableManager* made = TableManager;
  FIsOpen = true;
  {
    // Runs only when something after the creation raises. Each step has its own try block, so that
    // one failing step does not keep the next from running and the error that caused the clean-up
    // is the one that reaches the caller.
    auto removeTable = OnFailure([&] {
      const std::string name = FTableName;
      try {
        CloseCursor(false);
      } catch (...) {
        RecordSwallowedError("TVARNEXCursor::CreateTable: closing the cursor of a failed create");
      }
      // A create that failed after the files were written takes them away again; a table
      // manager left open by a failed close drops its buffers and closes first.
      std::int32_t at = 0;
      if (DatabaseManager->FindTableManager(name, at) && DatabaseManager->TableManagers()[at] == made) {
        try {
          made->FreeBuffers(false, false, false);
          made->UseCount = 0;
          made->CloseTable({.FreeIfTemporary = true});
        } catch (...) {
          RecordSwallowedError("TVARNEXCursor::CreateTable: closing the table of a failed create");
        }
      }
      try {
        DatabaseManager->DeleteTable(name);
      } catch (...) {
        RecordSwallowedError("TVARNEXCursor::CreateTable: deleting the files of a failed create");
      }
    });
    if (IsRemote()) RemoteNotBuilt(470);
    // The definitions keep their collation version on disk (the index file stores only the
    // key description of a definition it is given).
    for (int p = 0; p <= TextIndexSlot; ++p) {
      // Slots between the last secondary index and the text index are not in use.
      if (p > NumberOfIndexes && p != TextIndexSlot) continue;
      TVARNEXIndexDefinition* stored = TableManager->GetIndexDefinition(p);
      if (!stored) continue;
      std::memcpy(stored->EmptySpace, IndexDefinitions[static_cast<std::size_t>(p)].EmptySpace, 32);
    }
    if (NewLocaleID != 0) TableManager->IndexFile.WriteIndexDefinitions(true);
    FLocaleID = NewLocaleID;
    TVARNEXLocaleStringList defaults;
    TVARNEXCharSet spaces, includes;
    GetDefaultTextIndexParams(defaults, spaces, includes);
    // An empty character set means the default one. Stop words differ: only a null pointer selects
    // the default list, while a list without entries is kept and means no stop words.
    if (NewTextIndexSpaceChars.any()) spaces = NewTextIndexSpaceChars;
    if (NewTextIndexIncludeChars.any()) includes = NewTextIndexIncludeChars;
    SetTextIndexParams(NewTextIndexStopWords ? NewTextIndexStopWords : &defaults, spaces, includes);
    FTextParamsRead = true;
    if (LeaveOpen) {
      // The open mark set above is taken back so that OpenCursor does the full opening. The flags
      // of the text-indexing parameters are put back afterwards, because the values set above
      // exist only in memory so far and would not be written if the dirty flag were lost.
      FIsOpen = false;
      const bool dirty = FTextParamsDirty;
      OpenCursor(false, true);
      FTextParamsDirty = dirty;
      FTextParamsRead = true;
    } else {
      // The parameters are written while the table is still this cursor's.
      FCharMap = &DatabaseManager->EngineManager()->GetLocaleCharMap(FLocaleID);
      CloseCursor(false);
    }
  }
}

// ---- Deleting, renaming, emptying ----------------------------------------------------------------------

void TVARNEXCursor::DeleteTable() {
  CheckTransaction();
  CheckNotOpen();
  GetDataHeader();
  DatabaseManager->DeleteTable(FTableName);
  if (IsRemote()) RemoteNotBuilt(520);
}

void TVARNEXCursor::RenameTable(const std::string& NewTableName) {
  CheckTransaction();
  CheckNotOpen();
  GetDataHeader();
  DatabaseManager->RenameTable(FTableName, nullptr, NewTableName, false);
  if (IsRemote()) RemoteNotBuilt(530);
}

void TVARNEXCursor::EmptyTable() {
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  if (!FIsOpen) Raise(VARNEX_OSENOENT);
  if (IsRemote()) RemoteNotBuilt(510);
  // The parameters must be in memory before the table is emptied, since they are stored in its
  // index file. They are marked dirty only afterwards, so that they are written again; reading
  // them would clear the mark.
  GetTextIndexParams();
  TableManager->EmptyTable();
  FTextParamsDirty = true;
  RefreshRangeAndFilters();
  SetToBegin();
}

// The table keeps its name in this call; only the last argument sets it apart from an ordinary
// rename.
void TVARNEXCursor::InternalBackupTable() { DatabaseManager->RenameTable(FTableName, nullptr, FTableName, true); }

void TVARNEXCursor::InternalRestoreTable(TVARNEXDatabaseManager* ActualDatabaseManager,
                                         const std::string& ActualTableName) {
  // Within one folder on disk the files move in through a swap marker (crash-safe).
  if (RestoreTableThroughSwap(ActualDatabaseManager ? ActualDatabaseManager : DatabaseManager, ActualTableName)) return;
  // Reached when the swap reports that it did not do the move. A null ActualDatabaseManager is
  // passed on as it is here, while the swap was given this cursor's own manager in its place.
  DatabaseManager->RenameTable(FTableName, ActualDatabaseManager, ActualTableName, false);
}

// ---- Restructure helpers ------------------------------------------------------------------------------------

bool TVARNEXCursor::FieldDefinitionChanged(const TVARNEXFieldDefinition& C, const TVARNEXFieldDefinition& N) {
  // Name and offset are not among the properties compared, so a field that is only renamed or
  // moved within the record does not count as changed.
  if (C.FieldNum != N.FieldNum || C.DataType != N.DataType || C.DataSize != N.DataSize ||
      C.DataDecimals != N.DataDecimals || C.Required != N.Required || C.CharCase != N.CharCase ||
      C.Compression != N.Compression)
    return true;
  // Turning a plain field into an auto-increment one counts as a change although its type and size
  // stay the same. The opposite direction does not.
  if (N.SubType == AutoIncSubType && C.SubType == 0) return true;
  return !SameTextValues(C.Default.Get(), N.Default.Get()) || !SameTextValues(C.Minimum.Get(), N.Minimum.Get()) ||
         !SameTextValues(C.Maximum.Get(), N.Maximum.Get());
}

// Tells whether index N differs from the stored index C in a way that matters for its keys. The
// index name is not compared. C's fields are looked up in the current table and N's in NewFields,
// so the table must still have its old definitions when this is called.
bool TVARNEXCursor::IndexDefinitionChanged(const TVARNEXIndexDefinition& C, const TVARNEXIndexDefinition& N,
                                           const std::vector<TVARNEXFieldDefinition>& NewFields,
                                           std::uint16_t NewFieldCount) {
  if (C.KeySize != N.KeySize || C.KeyFieldCount != N.KeyFieldCount || C.KeyCaseInsensitive != N.KeyCaseInsensitive ||
      C.KeyUnique != N.KeyUnique || C.KeyCompressionType != N.KeyCompressionType ||
      C.NoKeyStatistics != N.NoKeyStatistics)
    return true;
  for (int k = 0; k < MaxKeyFields && N.KeyFields[k] != 0; ++k) {
    const std::uint16_t n = N.KeyFields[k];
    const TVARNEXFieldDefinition* nf = nullptr;
    for (std::size_t i = 0; i < NewFieldCount && i < NewFields.size(); ++i)
      if (NewFields[i].FieldNum == n) nf = &NewFields[i];
    // The record ID and hash are not in the field list, so only other numbers that cannot be found
    // are an error.
    if (!nf && n != RecordIDFieldNum && n != RecordHashFieldNum) Raise(VARNEX_OUTOFRANGE, std::to_string(n));
    if (n != C.KeyFields[k] || N.KeyDescendingFields[k] != C.KeyDescendingFields[k]) return true;
    if (nf) {
      // An index with the same description still counts as changed when one of its key fields
      // does, since its keys are built from that field's values.
      const TVARNEXFieldDefinition* cf = TableManager->GetFieldDefinitionByNumber(C.KeyFields[k]);
      if (cf && FieldDefinitionChanged(*cf, *nf)) return true;
    }
  }
  return false;
}

// Replaces field numbers by field positions. With fields numbered 4, 7 and 9, a key over 9 and 4
// becomes 3 and 1. An entry that matches no field keeps its number. The break matters: the new
// number could otherwise match a later field and be replaced again.
void TVARNEXCursor::RenumberIndexKeyFields(TVARNEXIndexDefinition& Definition) {
  const std::uint16_t n = TableManager->FieldCount();
  for (int k = 0; k < MaxKeyFields && Definition.KeyFields[k] != 0; ++k) {
    for (std::uint16_t p = 1; p <= n; ++p) {
      if (TableManager->GetFieldDefinitionByPos(p)->FieldNum == Definition.KeyFields[k]) {
        Definition.KeyFields[k] = p;
        break;
      }
    }
  }
}

// The indexes must go first, because their key fields are found through the old field numbers,
// which the second loop overwrites.
void TVARNEXCursor::RenumberDefinitions() {
  for (int p = 0; p <= TextIndexSlot; ++p) {
    if (p > IndexCount() && p != TextIndexSlot) continue;
    TVARNEXIndexDefinition copy = *TableManager->GetIndexDefinition(p);
    RenumberIndexKeyFields(copy);
    TableManager->UpdateIndexDefinition(p, copy);
  }
  const std::uint16_t n = TableManager->FieldCount();
  for (std::uint16_t p = 1; p <= n; ++p) {
    TVARNEXFieldDefinition d = *TableManager->GetFieldDefinitionByPos(p);
    d.FieldNum = p;
    TableManager->UpdateFieldDefinitionByPos(p, d);
  }
  // The default record image and the key definition were made from the old definitions and have to
  // follow the new numbers.
  InvalidateDefaultImage();
  LoadKeyDefinition();
}

// ---- Text-indexing parameters ----------------------------------------------------------------------------

void TVARNEXCursor::GetTextIndexParams() {
  // The parameters live in the table's files.
  if (!FIsOpen || !TableManager) Raise(VARNEX_OSENOENT);
  // Read once and then kept. SetTextIndexParams sets the same flag, so values set but not yet
  // written are not replaced by the stored ones.
  if (FTextParamsRead) return;
  if (IsRemote()) RemoteTextIndexParams();
  else ReadTextIndexParams();
  FTextParamsRead = true;
}

const TVARNEXLocaleStringList& TVARNEXCursor::TextStopWords() {
  GetTextIndexParams();
  return FTextStopWords;
}
TVARNEXCharSet TVARNEXCursor::TextSpaceChars() {
  GetTextIndexParams();
  return FTextSpaceChars;
}
TVARNEXCharSet TVARNEXCursor::TextIncludeChars() {
  GetTextIndexParams();
  return FTextIncludeChars;
}

// Changes the values in memory only; WriteTextIndexParams stores them later. A null StopWords
// leaves the list empty. The cursor's own list must not be passed in, since it is cleared before
// the words are copied.
void TVARNEXCursor::SetTextIndexParams(const TVARNEXLocaleStringList* StopWords, const TVARNEXCharSet& SpaceChars,
                                       const TVARNEXCharSet& IncludeChars) {
  FTextStopWords.SetLocaleID(FLocaleID);
  FTextStopWords.Clear();
  if (StopWords) {
    for (const std::string& w : StopWords->Items()) FTextStopWords.Add(w);
  }
  FTextSpaceChars = SpaceChars;
  FTextIncludeChars = IncludeChars;
  FTextParamsDirty = true;
  FTextParamsRead = true;
}

namespace {

// Reads the parameter stream item by item across the page chain.
class TTextParamReader {
 public:
  // Corrupt must raise and never return, because the reader carries on after calling it as if the
  // check had passed. Get hands over a page that the reader holds until it passes it to Put.
  TTextParamReader(TVARNEXCursor& Cursor, std::function<TVARNEXPage*(std::int32_t)> Get,
                   std::function<void(TVARNEXPage*)> Put, std::function<void()> Corrupt, std::int32_t Space)
      : FGet(std::move(Get)), FPut(std::move(Put)), FCorrupt(std::move(Corrupt)), FSpace(Space) {
    (void)Cursor;
  }
  // Gives back the page still held, both at the normal end and when an error leaves the reading
  // half done.
  ~TTextParamReader() {
    if (FPage) FPut(FPage);
  }
  void Start(std::int32_t First) { Load(First); }
  void Take(void* To, std::int32_t Size) {
    if (Size < 0 || Size > FSpace) FCorrupt();
    // Follows the rule by which WriteTextParamPages splits the stream. With 1000 bytes per page
    // and 998 used, a 4-byte item is read from the start of the next page and the 2 bytes left
    // over are skipped. Changing one side alone makes stored parameters unreadable.
    if (FAt + Size > FSpace) {
      const std::int32_t next = FPage->RightNumber();
      if (next <= 0) FCorrupt();
      Load(next);
    }
    std::memcpy(To, FPage->Entries() + FAt, static_cast<std::size_t>(Size));
    FAt += Size;
  }
  std::int32_t TakeLength() {
    std::int32_t n = 0;
    Take(&n, 4);
    // A length is checked before the caller sizes its buffer by it, so a damaged page cannot ask
    // for more than one page of memory.
    if (n < 0 || n > FSpace) FCorrupt();
    return n;
  }

 private:
  void Load(std::int32_t Number) {
    // The next page is fetched before the current one is given back. If fetching raises, FPage
    // still names the old page, and the destructor returns it exactly once.
    TVARNEXPage* p = FGet(Number);
    if (FPage) FPut(FPage);
    FPage = p;
    if (!FPage || FPage->PageType() != ptParameters) FCorrupt();
    // Makes sure the entries buffer spans the full page space, since Take checks its reads against
    // FSpace and not against the buffer's own size.
    if (static_cast<std::int32_t>(FPage->EntriesSize()) < FSpace) FPage->AllocateBuffer();
    FAt = 0;
  }
  std::function<TVARNEXPage*(std::int32_t)> FGet;
  std::function<void(TVARNEXPage*)> FPut;
  std::function<void()> FCorrupt;
  std::int32_t FSpace;
  TVARNEXPage* FPage = nullptr;
  std::int32_t FAt = 0;
};

}  // namespace

void TVARNEXCursor::ReadTextIndexParams() {
  FTextStopWords.SetLocaleID(FLocaleID);
  FTextStopWords.Clear();
  FTextSpaceChars.reset();
  FTextIncludeChars.reset();
  InReadFrame([&] {
    const std::int32_t first = GetTextParamsRoot();
    // No parameters are stored, so the defaults apply. They are not marked dirty and are therefore
    // not written just because they were read.
    if (first == 0) {
      GetDefaultTextIndexParams(FTextStopWords, FTextSpaceChars, FTextIncludeChars);
      return;
    }
    const std::int32_t space = IndexPageBufferSize();
    auto get = [&](std::int32_t n) {
      if (!TableManager->IndexFile.IsValidPageNumber(n)) Raise(VARNEX_INDEXCORRUPT, {}, TextIndexName);
      // A restart is dealt with for the single page. Words already added to the list stay valid,
      // and reading goes on where it was. After more than 100 retries the page is reported as
      // corrupt.
      for (int attempt = 0;; ++attempt) {
        try {
          return GetTextPage(n);
        } catch (const TRestart&) {
          if (attempt > 100) Raise(VARNEX_INDEXCORRUPT, {}, TextIndexName);
        }
      }
    };
    TTextParamReader reader(
        *this, get, [&](TVARNEXPage* p) { PutPage(p); }, [&] { Raise(VARNEX_INDEXCORRUPT, {}, TextIndexName); },
        space);
    reader.Start(first);
    std::int32_t words = 0;
    reader.Take(&words, 4);
    // The count has no upper check of its own: each word is read through the page chain, so a
    // count that is too large ends in the corruption error when the chain runs out.
    if (words < 0) Raise(VARNEX_INDEXCORRUPT, {}, TextIndexName);
    std::string word;
    for (std::int32_t i = 0; i < words; ++i) {
      word.assign(static_cast<std::size_t>(reader.TakeLength()), '\0');
      reader.Take(word.data(), static_cast<std::int32_t>(word.size()));
      FTextStopWords.Add(word);
    }
    TVARNEXCharSetBytes bytes{};
    if (reader.TakeLength() != 32) Raise(VARNEX_INDEXCORRUPT, {}, TextIndexName);
    reader.Take(bytes.data(), 32);
    FTextSpaceChars = BytesToCharSet(bytes);
    if (reader.TakeLength() != 32) Raise(VARNEX_INDEXCORRUPT, {}, TextIndexName);
    reader.Take(bytes.data(), 32);
    FTextIncludeChars = BytesToCharSet(bytes);
  });
  // What is in memory now equals what is stored, or the defaults if nothing is.
  FTextParamsDirty = false;
}

void TVARNEXCursor::WriteTextIndexParams() {
  // Does nothing for unchanged parameters, without a table, or on a remote cursor, so it can be
  // called without testing first.
  if (!FTextParamsDirty || !TableManager || IsRemote()) return;
  if (!Exclusive) {
    // A shared table: the pages are written under the write lock and flushed, since closing
    // a shared table writes no buffers.
    WriteLockTable();
    {
      // Releases the write lock only if writing or flushing raises. The normal path unlocks below,
      // after the flush, so that other sessions find the complete pages on disk.
      auto unlock = OnFailure([&] { WriteUnlockTable(); });
      WriteTextParamPages();
      FlushBuffers({.ForceBlobHeader = false});
    }
    WriteUnlockTable();
    return;
  }
  WriteTextParamPages();
}

// Writes the whole stream anew over the existing page chain, adds pages when it runs out and frees
// those left over. The caller has to hold the table exclusively or under the write lock.
void TVARNEXCursor::WriteTextParamPages() {
  const std::int32_t space = IndexPageBufferSize();
  TVARNEXPage* page = nullptr;
  std::int32_t at = 0;
  auto prepare = [&](TVARNEXPage* p) {
    p->SetPageType(ptParameters);
    p->SetNumberOfKeys(0);
    if (static_cast<std::int32_t>(p->EntriesSize()) < space) p->AllocateBuffer();
    p->IsDirty = true;
  };
  {
    // Exactly one page is held between the steps, and this gives it back on an error. For that
    // reason page is set to null once the last page has been returned.
    auto putPage = OnFailure([&] { if (page) PutPage(page); });
    const std::int32_t first = GetTextParamsRoot();
    if (first == 0) {
      page = AllocateTextPage();
      prepare(page);
      // A new page has to end the chain, because put follows the right number to find a page to
      // reuse.
      page->SetRightNumber(0);
      SetTextParamsRoot(page->Number);
    } else {
      page = GetTextPage(first);
      if (page->PageType() != ptParameters) Raise(VARNEX_INDEXCORRUPT, {}, TextIndexName);
      prepare(page);
    }
    auto put = [&](const void* From, std::int32_t Size) {
      // An item that does not fit moves to the next page as a whole. The page already linked is
      // reused if there is one. The old page gets its link before it is given back, and at
      // restarts at 0.
      if (at + Size > space) {
        const std::int32_t next = page->RightNumber();
        TVARNEXPage* p = nullptr;
        if (next >= 1) {
          p = GetTextPage(next);
        } else {
          p = AllocateTextPage();
          p->SetRightNumber(0);
        }
        prepare(p);
        page->SetRightNumber(p->Number);
        PutPage(page);
        page = p;
        at = 0;
      }
      std::memcpy(page->Entries() + at, From, static_cast<std::size_t>(Size));
      at += Size;
    };
    const std::int32_t words = FTextStopWords.Count();
    put(&words, 4);
    for (const std::string& w : FTextStopWords.Items()) {
      // A word longer than one page is cut to the page space, since items are not split and the
      // reader rejects longer lengths.
      const std::int32_t len = std::min<std::int32_t>(static_cast<std::int32_t>(w.size()), space);
      put(&len, 4);
      put(w.data(), len);
    }
    const std::int32_t setSize = 32;
    const TVARNEXCharSetBytes spaces = CharSetToBytes(FTextSpaceChars), includes = CharSetToBytes(FTextIncludeChars);
    put(&setSize, 4);
    put(spaces.data(), 32);
    put(&setSize, 4);
    put(includes.data(), 32);
    // Pages of a longer earlier list go back to the free chain.
    std::int32_t rest = page->RightNumber();
    page->SetRightNumber(0);
    PutPage(page);
    page = nullptr;
    // The counter stops the walk after 1048576 pages, so links that form a ring cannot keep it
    // going forever.
    for (int guard = 0; rest >= 1 && guard < 1 << 20; ++guard) {
      if (!TableManager->IndexFile.IsValidPageNumber(rest)) break;
      TVARNEXPage* p = GetTextPage(rest);
      // Taken before ReleasePage, which puts the page on the free chain and may change its link.
      const std::int32_t next = p->PageType() == ptParameters ? p->RightNumber() : 0;
      ReleasePage(p);
      PutPage(p);
      rest = next;
    }
  }
  // Cleared only when everything has been written. After an error the parameters stay dirty and
  // the next call writes them again.
  FTextParamsDirty = false;
}

std::vector<std::string> TVARNEXCursor::PackTextIndexParams(const TVARNEXLocaleStringList* StopWords,
                                                            const TVARNEXCharSet& SpaceChars,
                                                            const TVARNEXCharSet& IncludeChars) {
  std::vector<std::string> values;
  // A count of -1 stands for no list at all, as opposed to 0 for an empty one. The result holds
  // the count as 4 raw bytes, one string for each word and the two character sets: two words give
  // five strings, a null list gives three.
  const std::int32_t count = StopWords ? StopWords->Count() : -1;
  values.emplace_back(reinterpret_cast<const char*>(&count), 4);
  if (StopWords) {
    for (const std::string& w : StopWords->Items()) values.push_back(w);
  }
  values.push_back(CharSetToString(SpaceChars));
  values.push_back(CharSetToString(IncludeChars));
  return values;
}

}  // namespace varnex
