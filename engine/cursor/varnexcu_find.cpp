// Searches by value: Find, ExactFind, CompareFind and Locate, the choice of an index for a list
// of fields, and ranges on the active index.
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

// Works out how many key bytes a search compares. On a unique index of three fields, a count of 2
// gives a partial search over two fields, while 3 or 0 gives the whole FKeySize.
int TVARNEXCursor::SearchLength(int SearchFieldCount, int PartialLength, bool& Partial) const {
  Partial = (SearchFieldCount >= 1 && SearchFieldCount < FKeyFieldCount) || !FKeyUnique ||
            (PartialLength > 0 && SearchFieldCount == 0);
  if (!Partial) return FKeySize;
  int fields = SearchFieldCount;
  // No field count means all key fields, as on an index that is not unique, or none when only a
  // partial length is given.
  if (fields <= 0) fields = PartialLength > 0 ? 0 : FKeyFieldCount;
  return PartialKeyLength(fields, PartialLength > 0 ? PartialLength : -1);
}

// Moves from the place a search reached to a record of the view: forward first, then back from the
// last record if the end was hit. Both flags set together leave nothing to go back to.
void TVARNEXCursor::SettleAfterSearch() {
  RefreshCurrentRecord(DirForward);
  VerifyCurrentRecord(DirForward);
  if (FEOF && !FBOF) {
    MoveToLast();
    RefreshCurrentRecord(DirBackward);
    VerifyCurrentRecord(DirBackward);
  }
}

// Searches the active index by a ready key or by the key fields of a record. With IsSoftSeek a
// miss still returns false, but leaves the cursor settled near the place where the key would be.
bool TVARNEXCursor::Find(bool KeyProvided, const std::uint8_t* Buffer, int SearchFieldCount, bool IsSoftSeek,
                         std::uint16_t PartialLength, std::uint8_t* NewRecordBuffer) {
  if (!Buffer) return false;
  if (IsRemote()) return RemoteFind(KeyProvided, Buffer, SearchFieldCount, IsSoftSeek, PartialLength, NewRecordBuffer);
  // Physical navigation has no key order to search in.
  if (IsPhysicalNavigation()) return false;
  bool found = false;
  InReadFrame([&] {
    std::array<std::uint8_t, MaxKeyDataSize> key;  // only the first FKeySize bytes are used
    if (KeyProvided) std::memcpy(key.data(), Buffer, FKeySize);
    else GetKeyValues(Buffer, key.data());
    bool partial = false;
    const int length = SearchLength(SearchFieldCount, PartialLength, partial);
    if (partial) {
      // Low bytes after the compared part make the search land on the first key with that
      // beginning: a search for 5 among (5,1) and (5,2) reaches (5,1).
      PadKeyLow(key.data(), length);
      FindKey(key.data(), true, false, length);
      // The padded key itself need not exist, so FindKey's answer is not used; the key reached is
      // compared over the first length bytes instead.
      found = RecordCount() > 0 && !FBOF && !FEOF && CurrentPage && FCurrentPageNumber != 0 &&
              CompareKeys(CurrentPage->GetKey(CurKeyCounter), key.data(), length) == 0;
    } else {
      found = FindKey(key.data(), IsSoftSeek, false);
    }
    // A failed exact search is not settled; only a partial, successful or soft one looks for a
    // visible record.
    if (partial || found || IsSoftSeek) SettleAfterSearch();
    // Found means a record of the view holds the key (the settling may have moved past one
    // the filters hide). Key fields as in the search's record give the same key.
    if (found)
      found = (!KeyProvided && SameKeyFieldBytes(Buffer, CurrentRecord->Buffer(), length)) ||
              CompareCurrentRecordToKey(key.data(), length);
    // Filled on a miss too, with whatever record is current, so callers must go by the result.
    if (NewRecordBuffer) std::memcpy(NewRecordBuffer, CurrentRecord->Buffer(), FRecordSize);
  });
  return found;
}

// Looks for the complete key of the record given and stays on exactly that entry, without moving
// on to a neighbour as Find may.
bool TVARNEXCursor::ExactFind(const std::uint8_t* Buffer, std::uint8_t* NewRecordBuffer) {
  if (!Buffer || IsPhysicalNavigation()) return false;
  std::array<std::uint8_t, MaxKeyDataSize> key{};
  GetKeyValues(Buffer, key.data());
  if (!FindExactKey(key.data())) return false;
  // Reached only on a hit; a miss returns before these flags are touched.
  FBOF = FEOF = false;
  RefreshCurrentRecord(DirNone);
  if (NewRecordBuffer) std::memcpy(NewRecordBuffer, CurrentRecord->Buffer(), FRecordSize);
  return true;
}

// Tells how the place found compares with the search fields, not only whether they match exactly.
bool TVARNEXCursor::CompareFind(const std::uint8_t* Buffer, int SearchFieldCount) {
  if (!Buffer || IsPhysicalNavigation()) return false;
  std::array<std::uint8_t, MaxKeyDataSize> key{};
  GetKeyValues(Buffer, key.data());
  bool result;
  if (SearchFieldCount > 0 && SearchFieldCount < FKeyFieldCount) {
    const int length = PartialKeyLength(SearchFieldCount);
    PadKeyLow(key.data(), length);
    FindKey(key.data(), true, false, length);
    // For a partial key the result is true when the key reached is not greater than the search
    // value over the first length bytes.
    result = RecordCount() > 0 && CurrentPage && FCurrentPageNumber != 0 &&
             CompareKeys(CurrentPage->GetKey(CurKeyCounter), key.data(), length) <= 0;
  } else {
    result = FindKey(key.data(), true, false);
  }
  // Past the end there is no record to refresh, so the last one is taken.
  if (FEOF) MoveToLast();
  RefreshCurrentRecord(DirNone);
  return result;
}

// ---- Index choice ---------------------------------------------------------------------------------

bool TVARNEXCursor::CompareIndexDefinitions(const TVARNEXIndexDefinition& First, const TVARNEXIndexDefinition& Second,
                                            bool PartialFieldsMatch, bool DescendingFieldsMatch) {
  // With PartialFieldsMatch, First needs to be only the leading part of Second: fields 3, 5 fit an
  // index on 3, 5, 7 but not one on 5, 3.
  if (!PartialFieldsMatch && First.KeyFieldCount != Second.KeyFieldCount) return false;
  if (DescendingFieldsMatch && First.KeyDescending != Second.KeyDescending) return false;
  // Case sensitivity is compared only if a string field takes part, as it makes no difference to
  // other types.
  bool strings = false;
  for (int k = 0; k < MaxKeyFields && First.KeyFields[k] != 0; ++k) {
    const TVARNEXFieldDefinition* f = TableManager->GetFieldDefinitionByNumber(First.KeyFields[k]);
    if (f && f->DataType == dtString) strings = true;
  }
  if (strings && (First.KeyCaseInsensitive != 0) != (Second.KeyCaseInsensitive != 0)) return false;
  for (int k = 0; k < MaxKeyFields && First.KeyFields[k] != 0; ++k) {
    if (First.KeyFields[k] != Second.KeyFields[k]) return false;
    if (DescendingFieldsMatch && First.KeyDescendingFields[k] != Second.KeyDescendingFields[k]) return false;
  }
  return true;
}

// Finds the first index, in order of position, whose leading fields are those asked for.
// AvailableIndexPos is written only on success.
bool TVARNEXCursor::IndexAvailableForFields(std::uint16_t NumberOfFields, const std::uint16_t* Fields,
                                            bool IsCaseInsensitive, bool MatchDescending,
                                            std::uint8_t& AvailableIndexPos) {
  if (NumberOfFields == 0 || NumberOfFields > MaxKeyFields) return false;
  // Starts as all zeros: the first zero field number ends the list, and the zero descending marks
  // mean that MatchDescending accepts only indexes whose compared marks are zero too.
  TVARNEXIndexDefinition probe{};
  for (int k = 0; k < NumberOfFields; ++k) probe.KeyFields[k] = Fields[k];
  probe.KeyFieldCount = static_cast<std::uint8_t>(NumberOfFields);
  probe.KeyCaseInsensitive = IsCaseInsensitive ? 1 : 0;
  for (int p = 0; p <= IndexCount(); ++p) {
    const TVARNEXIndexDefinition* d = GetIndexDefinition(p);
    if (d && d->KeyFieldCount > 0 && CompareIndexDefinitions(probe, *d, true, MatchDescending)) {
      AvailableIndexPos = static_cast<std::uint8_t>(p);
      return true;
    }
  }
  return false;
}

// ---- Locate -------------------------------------------------------------------------------------------

bool TVARNEXCursor::Locate(std::uint16_t NumberOfFields, const std::uint16_t* Fields, const std::uint8_t* RecordBuffer,
                           bool IsCaseInsensitive, std::uint16_t LastPartialLength, std::uint8_t* NewRecordBuffer) {
  if (!RecordBuffer || !Fields || NumberOfFields == 0) return false;
  if (IsRemote())
    return RemoteLocate(NumberOfFields, Fields, RecordBuffer, IsCaseInsensitive, LastPartialLength, NewRecordBuffer);
  bool found = false;
  InReadFrame([&] {
    std::uint8_t pos = 0;
    // While a range is in effect only its own index will do, since the range keys mean nothing on
    // another one; otherwise the records are scanned.
    if (IndexAvailableForFields(NumberOfFields, Fields, IsCaseInsensitive, false, pos) &&
        (!RangeInEffect || pos == FIndexPos)) {
      found = LocateByIndex(pos, NumberOfFields, RecordBuffer, LastPartialLength);
    } else {
      found = LocateByScan(NumberOfFields, Fields, RecordBuffer, IsCaseInsensitive, LastPartialLength);
    }
    if (found && NewRecordBuffer) std::memcpy(NewRecordBuffer, CurrentRecord->Buffer(), FRecordSize);
  });
  return found;
}

// Searches through the index at Position, then carries the record found over to the active index.
// The two may be the same, in which case no switch takes place.
bool TVARNEXCursor::LocateByIndex(std::uint8_t Position, std::uint16_t NumberOfFields, const std::uint8_t* RecordBuffer,
                                  std::uint16_t LastPartialLength) {
  const std::uint8_t active = FIndexPos;
  const bool range = RangeInEffect;
  std::array<std::uint8_t, MaxKeyDataSize> key{};
  int length = 0;
  bool found = false;
  auto back = [&] {
    // The test makes a second run harmless, and the range flag is put back only after a real
    // switch.
    if (FIndexPos != active) {
      SwitchIndexPos(active);
      RangeInEffect = range;
    }
  };
  {
    TVARNEXScopeGuard switchBack(back);
    if (Position != active) SwitchIndexPos(Position);
    GetKeyValues(RecordBuffer, key.data());
    // Only a unique index with all its fields given whole can be searched by the exact key; other
    // cases compare the leading bytes.
    const bool full = LastPartialLength == 0 && FKeyUnique && NumberOfFields >= FKeyFieldCount;
    // With three fields and a last partial length of 4, two whole fields and 4 characters of the
    // third are compared.
    length = LastPartialLength > 0 ? PartialKeyLength(NumberOfFields - 1, LastPartialLength)
                                   : (full ? FKeySize : PartialKeyLength(NumberOfFields));
    if (!full) PadKeyLow(key.data(), length);
    if (full) {
      found = FindKey(key.data(), false, false);
    } else {
      FindKey(key.data(), true, false, length);
      found = RecordCount() > 0 && !FEOF && CurrentPage && FCurrentPageNumber != 0 &&
              CompareKeys(CurrentPage->GetKey(CurKeyCounter), key.data(), length) == 0;
    }
    if (found) {
      FBOF = FEOF = false;
      RefreshCurrentRecord(DirNone);
      // The index entry alone does not settle it: the record is loaded and its own key compared.
      found = CompareCurrentRecordToKey(key.data(), length);
    }
    // Must happen before the code below, which works on the active index again.
    switchBack.Run();
  }
  if (Position == active) {
    if (found) SettleAfterSearch();
    return found;
  }
  if (!found) {
    // The search moved the cursor on another index, so its place on the active one has to be set
    // up again.
    RepositionCurrentRecord();
    return false;
  }
  // The record found through another index: its place on the active one, inside the view.
  std::array<std::uint8_t, MaxKeyDataSize> own{};
  // The record's key is now built in the layout of the active index, which is in force again.
  GetKeyValues(CurrentRecord->Buffer(), own.data());
  if (IsPhysicalNavigation()) {
    CurRecordNumber = GetRecordNo(CurrentRecord->Buffer());
    FBOF = FEOF = false;
    return BelongsToView();
  }
  FindKey(own.data(), true, false);
  if (FBOF || FEOF || !CurrentPage || FCurrentPageNumber == 0) return false;
  // The soft search may stop at a neighbour when the record has no entry here, so the whole key is
  // checked.
  if (CompareKeys(CurrentPage->GetKey(CurKeyCounter), own.data(), FKeySize) != 0) return false;
  RefreshCurrentRecord(DirNone);
  return true;
}

bool TVARNEXCursor::FieldMatches(const TVARNEXFieldDefinition& D, const std::uint8_t* Record, const std::uint8_t* Values,
                                 bool IsCaseInsensitive, std::uint16_t PartialLength) const {
  const bool blankA = Record[D.Offset] == 0, blankB = Values[D.Offset] == 0;
  // Two blank fields match each other; a blank and a filled one do not.
  if (blankA || blankB) return blankA == blankB;
  const std::uint8_t* a = Record + D.Offset + 1;
  const std::uint8_t* b = Values + D.Offset + 1;
  if (D.DataType == dtString) {
    // strnlen stops at DataSize, as a string that fills its field may have no closing zero.
    std::string sa(reinterpret_cast<const char*>(a), strnlen(reinterpret_cast<const char*>(a), D.DataSize));
    std::string sb(reinterpret_cast<const char*>(b), strnlen(reinterpret_cast<const char*>(b), D.DataSize));
    // Both sides are cut alike, so "Smithson" matches "Smith" at a partial length of 5.
    if (PartialLength > 0) {
      sa = sa.substr(0, PartialLength);
      sb = sb.substr(0, PartialLength);
    }
    return CompareStringsByLocale(FLocaleID, sa.c_str(), sb.c_str(), IsCaseInsensitive) == 0;
  }
  // Types other than strings match only if all their bytes are equal.
  return std::memcmp(a, b, D.DataSize) == 0;
}

// Goes from the beginning, record by record, when no index can serve. On a match the cursor stays
// there; on a miss it returns to where it was.
bool TVARNEXCursor::LocateByScan(std::uint16_t NumberOfFields, const std::uint16_t* Fields,
                                 const std::uint8_t* RecordBuffer, bool IsCaseInsensitive,
                                 std::uint16_t LastPartialLength) {
  std::array<std::uint8_t, BookmarkBufferSize> mark{};
  GetBookmark(mark.data());
  const bool wasBOF = FBOF, wasEOF = FEOF;
  std::vector<const TVARNEXFieldDefinition*> defs;
  // Field definitions are looked up once here instead of for each record.
  for (int k = 0; k < NumberOfFields; ++k) defs.push_back(GetFieldDefinition(Fields[k]));
  std::vector<std::uint8_t> r(FRecordSize);
  SetToBegin();
  while (GetNextRecord(r.data()) == ReadOK) {
    if (r[0] == RecordFree) continue;
    bool all = true;
    for (int k = 0; k < NumberOfFields && all; ++k) {
      // The partial length applies to the last field alone; those before it must match whole.
      const bool last = k + 1 == NumberOfFields;
      all = FieldMatches(*defs[static_cast<std::size_t>(k)], r.data(), RecordBuffer, IsCaseInsensitive,
                         last ? LastPartialLength : 0);
    }
    if (all) return true;
  }
  // Both flags set mean an empty view, which has no record for the bookmark to lead back to.
  if (wasBOF && wasEOF) {
    SetToBegin();
  } else {
    SetToBookmark(mark.data(), true, true);
    // Put back after the bookmark, so that moving to it does not decide these flags.
    FBOF = wasBOF;
    FEOF = wasEOF;
  }
  return false;
}

// ---- Ranges -------------------------------------------------------------------------------------------------

void TVARNEXCursor::RangeKey(bool KeysProvided, const std::uint8_t* Buffer, int FieldCount, bool Low,
                             std::uint8_t* Key) {
  // Without a buffer the key stays all zeros, for both ends of the range.
  std::memset(Key, 0, MaxKeyDataSize);
  if (!Buffer) return;
  if (KeysProvided) std::memcpy(Key, Buffer, FKeySize);
  else GetKeyValues(Buffer, Key);
  // Low bytes after the begin key and high bytes after the end key take in every key with that
  // beginning: 5 to 5 on the first of two fields covers all second values. An index that is not
  // unique is padded even when all fields are given.
  if ((FieldCount >= 1 && FieldCount < FKeyFieldCount) || !FKeyUnique) {
    const int length = PartialKeyLength(FieldCount >= 1 ? FieldCount : FKeyFieldCount);
    if (Low) PadKeyLow(Key, length);
    else PadKeyHigh(Key, length);
  }
}

void TVARNEXCursor::SetRange(bool KeysProvided, const std::uint8_t* Begin, int BeginFieldCount, const std::uint8_t* End,
                             int EndFieldCount) {
  if (IsRemote()) return RemoteSetRange(KeysProvided, Begin, BeginFieldCount, End, EndFieldCount);
  if (IsPhysicalNavigation()) return;
  InReadFrame([&] {
    // Both ends are built aside, so a failure in the second leaves the previous range keys as they
    // were.
    std::vector<std::uint8_t> b(MaxKeyDataSize), e(MaxKeyDataSize);
    RangeKey(KeysProvided, Begin, BeginFieldCount, true, b.data());
    RangeKey(KeysProvided, End, EndFieldCount, false, e.data());
    std::memcpy(BeginBuffer.data(), b.data(), FKeySize);
    std::memcpy(EndBuffer.data(), e.data(), FKeySize);
    // Set ahead of the refresh, since BuildRangeBitmap and CombineFilterBitmaps ignore the range
    // without it.
    RangeInEffect = true;
    RefreshRangeAndFilters();
    RepositionCurrentRecord();
  });
}

void TVARNEXCursor::ResetRange() {
  if (IsRemote()) {
    RangeInEffect = false;
    return RemoteHandleRequest(380, true, true);
  }
  InReadFrame([&] {
    ClearRange();
    RefreshRangeAndFilters();
    // Comes after the refresh, so the cursor is placed by the view without the range.
    RepositionCurrentRecord();
  });
}

}  // namespace varnex
