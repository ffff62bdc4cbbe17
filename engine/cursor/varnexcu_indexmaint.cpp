// Index maintenance: adding and building an index over the existing records, deleting
// indexes, the text dump and the space statistics of an index tree.
//
// A build first copies the index file aside (into the database folder, so the swap back is a
// plain rename-free copy on the same file system). Records that must be given up are only
// collected while the keys are inserted, so a stopped build touches neither the data nor the
// blob file and the restored index file matches them exactly. When there are any, the old
// index file is put back, the records are deleted in one transaction (the commit journal
// makes that all or nothing) and the index is built again.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/storage/varnexen_errors.h"

namespace varnex {

namespace {

constexpr std::uint8_t LostKeyViolation = 1, LostOtherError = 0;

}  // namespace

void TVARNEXCursor::AddPrimaryIndex(const TVARNEXIndexDefinition& NewIndexDefinition, bool SuppressKeyViolation,
                                    bool SendProgress, bool SendDataLost) {
  AddIndex(true, NewIndexDefinition, SuppressKeyViolation, SendProgress, SendDataLost);
}

void TVARNEXCursor::AddSecondaryIndex(const TVARNEXIndexDefinition& NewIndexDefinition, bool SuppressKeyViolation,
                                      bool SendProgress, bool SendDataLost) {
  AddIndex(false, NewIndexDefinition, SuppressKeyViolation, SendProgress, SendDataLost);
}

void TVARNEXCursor::AfterIndexChange(std::uint8_t Active) {
  ClearRange();
  SwitchIndexPos(Active);
  SetFiltersInEffect();
  RefreshRangeAndFilters();
  SetToBegin();
}

void TVARNEXCursor::AddIndex(bool Primary, const TVARNEXIndexDefinition& NewIndexDefinition,
                             bool SuppressKeyViolation, bool SendProgress, bool SendDataLost) {
  CheckTransaction();
  CheckExclusive();
  CheckNotReadOnly();
  if (IsRemote()) RemoteNotBuilt(Primary ? 600 : 610);

  if (!Primary && TrimText(NewIndexDefinition.IndexName.Get()).empty()) Raise(VARNEX_INDEXNAMEREQUIRED);
  // Key size and field count by the rule of table creation.
  std::vector<TVARNEXFieldDefinition> fields;
  for (int i = 1; i <= PhysicalFieldCount(); ++i) fields.push_back(*GetPhysicalFieldDefinitionByPos(i));
  std::vector<TVARNEXIndexDefinition> defs(MaxIndexSlots);
  defs[0] = Primary ? NewIndexDefinition : *GetIndexDefinition(0);
  if (!Primary) defs[1] = NewIndexDefinition;
  defs[TextIndexSlot] = *GetIndexDefinition(TextIndexSlot);
  VerifyIndexDefinitions(IndexPageSize(), defs, Primary ? 0 : 1, fields, PhysicalFieldCount());
  const TVARNEXIndexDefinition def = defs[Primary ? 0 : 1];

  const std::uint8_t previous = FIndexPos;
  ClearRange();
  // Records given up leave the table (with the old indexes, in one transaction) before the
  // index is built again without them; so a crash at any point leaves the table as it was,
  // without those records, or with the new index, whole each time.
  // A result set or a table in memory does not outlive a crash: its records go after the one
  // build (the new index never held them).
  const bool once = ResultSet || Temporary || DatabaseManager->InMemory();
  for (;;) {
    const std::vector<std::int32_t> lost =
        BuildNewIndex(Primary, def, SuppressKeyViolation, SendProgress, SendDataLost, previous, once);
    if (lost.empty()) break;
    auto active = OnFailure([&] {
      FIndexPos = UnchosenIndexPosition;
      AfterIndexChange(previous == UnchosenIndexPosition ? 0 : previous);
    });
    const int skipped = FSkipIndexPos;
    TVARNEXScopeGuard reset([&] { FSkipIndexPos = skipped; });
    if (once) FSkipIndexPos = Primary ? 0 : IndexCount();
    DeleteGivenUpRecords(lost, !once);
    if (once) break;
  }
  AfterIndexChange(previous == UnchosenIndexPosition ? 0 : previous);
}

std::vector<std::int32_t> TVARNEXCursor::BuildNewIndex(bool Primary, const TVARNEXIndexDefinition& def,
                                                       bool SuppressKeyViolation, bool SendProgress,
                                                       bool SendDataLost, std::uint8_t previous,
                                                       bool KeepWithLosses) {
  InternalBackupIndex(DatabaseManager);
  // A crash from here until the build is flushed: the next open puts the backup back.
  std::unique_ptr<TVARNEXEngineFile> marker;
  {
    auto dropBackup = OnFailure([&] { InternalRestoreIndex(DatabaseManager, true, true); });
    marker = BeginIndexBuild();
  }
  std::vector<std::int32_t> lost;
  std::uint8_t position = 0;
  {
    auto restore = OnFailure([&] {
      InternalRestoreIndex(DatabaseManager, false, true);
      RemoveSwapMarker(marker);
      FreeBuffers(false, true, true);
      FIndexPos = UnchosenIndexPosition;
      AfterIndexChange(previous);
    });
    if (Primary) {
      // Only the automatic primary index may be replaced; its pages go first.
      if (!AutoPrimaryIndex()) TableManager->AddPrimaryIndex(def);
      SwitchIndexPos(0);
      if (GetRootPageNumber() != 0) FreeIndexPages(GetRootPageNumber(), 1);
      SetRootPageNumber(0);
      TableManager->AddPrimaryIndex(def);
    } else {
      TableManager->AddSecondaryIndex(def);
      position = IndexCount();
    }
    FIndexPos = UnchosenIndexPosition;
    SwitchIndexPos(position);

    const std::int32_t used = PhysicalRecordsUsed();
    const int step = std::max<int>(1, ProgressPercent());
    int reported = 0;
    bool stopAsking = false;
    std::vector<std::uint8_t> key(MaxKeyDataSize);
    for (std::int32_t n = 1; n <= used; ++n) {
      ReadRecord(n, true, false, ScratchRecord->Buffer(), ReadDirectionForward);
      if (GetRecordStatus(ScratchRecord->Buffer()) == RecordActive) {
        try {
          GetKeyValues(ScratchRecord->Buffer(), key.data());
          if (FKeyUnique && KeyExists(key.data())) {
            if (!SuppressKeyViolation) RaiseKeyViolation();
            lost.push_back(n);
          } else {
            AddIndexKey(key.data(), n);
          }
        } catch (const EVARNEXEngineError& e) {
          // Asked while the caller wants to be asked; a stop lets the error go on.
          const bool violation = e.ErrorCode == VARNEX_KEYVIOL;
          bool carryOn = violation && stopAsking;
          if (!stopAsking && SendDataLost && OnDataLost) {
            OnDataLost(violation ? LostKeyViolation : LostOtherError, violation ? std::string(e.what()) : std::string{},
                       carryOn, stopAsking);
          }
          if (!carryOn) throw;
          lost.push_back(n);
          const std::string text = "Record " + std::to_string(n) + " of table " + ProperTableName() +
                                   " was removed while index " + (Primary ? std::string("Primary") : IndexName()) +
                                   " was built: " + e.what();
          DoLog(text);
          DatabaseManager->DoLog(text);
        }
      }
      const int percent = static_cast<int>(std::int64_t{n} * 100 / used);
      if (SendProgress && OnProgress && percent >= reported + step) {
        reported = percent;
        OnProgress(static_cast<std::uint16_t>(percent));
      }
    }
    if (SendProgress && OnProgress && used > 0 && reported != 100) OnProgress(100);
    if (!lost.empty() && !KeepWithLosses) {
      // The old index file comes back; the records go first.
      InternalRestoreIndex(DatabaseManager, false, true);
      RemoveSwapMarker(marker);
      FreeBuffers(false, true, true);
      FIndexPos = UnchosenIndexPosition;
      return lost;
    }
    TableManager->IndexFile.WriteIndexDefinitions(true);
    FlushBuffers({.ForceDataHeader = false, .ForceBlobHeader = false});
    FlushOSBuffers();
    RemoveSwapMarker(marker);
  }
  InternalRestoreIndex(DatabaseManager, true, true);
  return lost;
}

void TVARNEXCursor::DeleteGivenUpRecords(const std::vector<std::int32_t>& Lost, bool Atomic) {
  const bool triggers = SuppressTriggers;
  TVARNEXScopeGuard reset([&] { SuppressTriggers = triggers; });
  SuppressTriggers = true;
  SwitchIndexPos(PhysicalOrderPosition);
  if (OnSwapStep) OnSwapStep(GivenUpStepBegin);
  // Inside the caller's transaction (a result set's build) the deletions are part of it.
  const bool own = Atomic && !DatabaseManager->InTransaction;
  if (own) DatabaseManager->StartTransaction(false, {});
  {
    auto rollback = OnFailure([&] {
      if (own) DatabaseManager->RollbackTransaction(false);
    });
    std::vector<std::uint8_t> image(std::max<std::size_t>(FRecordSize, PhysicalRecordSize()));
    for (const std::int32_t n : Lost) {
      SetCurrentRecord(n);
      std::memcpy(image.data(), CurrentRecord->Buffer(), std::min<std::size_t>(image.size(), CurrentRecord->Size()));
      DeleteRecord(image.data(), false);
    }
    if (OnSwapStep) OnSwapStep(GivenUpStepCommit);
    if (own) DatabaseManager->CommitTransaction(true, true, false);
  }
  if (OnSwapStep) OnSwapStep(GivenUpStepEnd);
  reset.Run();
}

void TVARNEXCursor::FreeIndexPages(std::int32_t PageNum, int Depth) {
  if (Depth > MaxIndexLevels) Raise(VARNEX_INDEXCORRUPT);
  std::vector<std::int32_t> children;
  {
    TVARNEXPage* page = FetchPage(PageNum);
    TVARNEXScopeGuard put([&] { PutPage(page); });
    if (!page->IsLeaf()) {
      for (int k = 1; k <= page->NumberOfKeys(); ++k) children.push_back(page->GetRecordNumber(k));
    }
    put.Run();
  }
  for (const std::int32_t c : children) FreeIndexPages(c, Depth + 1);
  FreePageNumber(PageNum);
}

void TVARNEXCursor::DeleteIndex(const std::string& DeleteIndexName) {
  CheckExclusive();
  CheckNotReadOnly();
  if (IsRemote()) RemoteNotBuilt(620);
  const std::string wanted = TrimText(DeleteIndexName);
  int found = -1;
  for (int p = 0; p <= IndexCount() && found < 0; ++p) {
    const TVARNEXIndexDefinition* d = GetIndexDefinition(p);
    if (d && SameTextValues(TrimText(d->IndexName.Get()), wanted)) found = p;
  }
  if (found < 0) Raise(VARNEX_INVALIDINDEXNAME, {}, DeleteIndexName);
  ClearRange();
  {
    auto active = OnFailure([&] {
      FIndexPos = UnchosenIndexPosition;
      AfterIndexChange(0);
    });
    DeleteIndexByPos(static_cast<std::uint8_t>(found), true, true);
  }
  FIndexPos = UnchosenIndexPosition;
  AfterIndexChange(0);
}

void TVARNEXCursor::DeleteIndexByPos(std::uint8_t CurIndexPos, bool AddPrimaryIfNeeded, bool AdjustIndexDefinitions) {
  const bool userPrimary = CurIndexPos == 0 && !AutoPrimaryIndex();
  if (!IsRemote() && (CurIndexPos != 0 || userPrimary)) {
    SwitchIndexPos(CurIndexPos);
    if (GetRootPageNumber() != 0) FreeIndexPages(GetRootPageNumber(), 1);
    SetRootPageNumber(0);
  }
  TableManager->DeleteIndex(CurIndexPos, AdjustIndexDefinitions);
  FIndexPos = UnchosenIndexPosition;
  if (userPrimary && AddPrimaryIfNeeded && !IsRemote()) LoadPrimaryIndexKeys();
  TableManager->IndexFile.WriteIndexDefinitions(true);
  FlushBuffers({.ForceDataHeader = false, .ForceBlobHeader = false});
}

void TVARNEXCursor::DeleteAllIndexes() {
  CheckExclusive();
  CheckNotReadOnly();
  if (IsRemote()) RemoteNotBuilt(630);
  ClearRange();
  {
    auto active = OnFailure([&] {
      FIndexPos = UnchosenIndexPosition;
      AfterIndexChange(0);
    });
    for (int p = IndexCount(); p >= 0; --p) DeleteIndexByPos(static_cast<std::uint8_t>(p), true, true);
  }
  AfterIndexChange(0);
}

void TVARNEXCursor::LoadPrimaryIndexKeys() {
  SwitchIndexPos(0);
  SetTotalRecordCount(0);
  std::vector<std::uint8_t> key(MaxKeyDataSize);
  const std::int32_t used = PhysicalRecordsUsed();
  for (std::int32_t n = 1; n <= used; ++n) {
    ReadRecord(n, true, false, ScratchRecord->Buffer(), ReadDirectionForward);
    if (GetRecordStatus(ScratchRecord->Buffer()) != RecordActive) continue;
    IncRecordCount();
    GetKeyValues(ScratchRecord->Buffer(), key.data());
    AddIndexKey(key.data(), n);
  }
}

// ---- Dump and statistics -------------------------------------------------------------------

template <typename F>
void TVARNEXCursor::WalkIndex(std::int32_t PageNum, int Depth, F&& Visit) {
  if (Depth > MaxIndexLevels) Raise(VARNEX_INDEXCORRUPT);
  std::vector<std::int32_t> children;
  {
    TVARNEXPage* page = FetchPage(PageNum);
    TVARNEXScopeGuard put([&] { PutPage(page); });
    Visit(*page);
    if (!page->IsLeaf()) {
      for (int k = 1; k <= page->NumberOfKeys(); ++k) children.push_back(page->GetRecordNumber(k));
    }
    put.Run();
  }
  for (const std::int32_t c : children) WalkIndex(c, Depth + 1, Visit);
}

std::string TVARNEXCursor::DumpIndex(std::int32_t IndexPosToDump) {
  if (IsRemote()) RemoteNotBuilt(0);
  std::string out;
  const std::uint8_t previous = FIndexPos;
  InReadFrame([&] {
    TVARNEXScopeGuard back([&] { SwitchIndexPos(previous); });
    SwitchIndexPos(static_cast<std::uint8_t>(IndexPosToDump));
    const std::int32_t root = GetRootPageNumber();
    if (root == 0) return;
    const std::string rule(30, '=');
    try {
      WalkIndex(root, 1, [&](TVARNEXPage& Page) {
        static const char* const titles[] = {"Root Page # ", "Internal Page # ", "External Page # ",
                                             "Root/External Page # "};
        const char* title = Page.PageType() <= ptRootLeaf ? titles[Page.PageType()] : "Page # ";
        out += "\r\n\r\n" + std::string(title) + std::to_string(Page.Number) + "\r\n" + rule + "\r\n";
        out += "Key Count: " + std::to_string(Page.NumberOfKeys()) + "\r\n";
        out += "Total Page Size: " + std::to_string(Page.CompressedSize()) + "\r\n";
        out += rule + "\r\n\r\n";
        for (int k = 1; k <= Page.NumberOfKeys(); ++k) {
          const std::uint8_t* key = Page.GetKey(k);
          const std::size_t length = std::find(key, key + Page.KeySize(), 0) - key;
          out.append(reinterpret_cast<const char*>(key), length);
          out += "\r\n\r\nRow/Page Pointer: " + std::to_string(Page.GetRecordNumber(k)) + "\r\n\r\n";
        }
      });
    } catch (const EVARNEXEngineError&) {
      // A damaged page ends the dump where it stands: the dump is a diagnostic of that damage.
    }
    back.Run();
  });
  return out;
}

void TVARNEXCursor::GetIndexSpaceStats(std::uint8_t IndexPosToCheck, std::int32_t& InternalCount,
                                       std::int64_t& InternalSpace, std::int32_t& ExternalCount,
                                       std::int64_t& ExternalSpace, std::int64_t& KeyCount) {
  InternalCount = ExternalCount = 0;
  InternalSpace = ExternalSpace = KeyCount = 0;
  const std::uint8_t previous = FIndexPos;
  InReadFrame([&] {
    TVARNEXScopeGuard back([&] { SwitchIndexPos(previous); });
    SwitchIndexPos(IndexPosToCheck);
    if (GetRootPageNumber() == 0) return;
    WalkIndex(GetRootPageNumber(), 1, [&](TVARNEXPage& Page) {
      const std::int64_t keys = Page.NumberOfKeys();
      if (!Page.IsLeaf()) {
        ++InternalCount;
        InternalSpace += keys * (FKeySize + 8);
        return;
      }
      ++ExternalCount;
      ExternalSpace += FKeyCompressionType != 0 ? std::int64_t{Page.CompressedSize()} : keys * (FKeySize + 4);
      KeyCount += keys;
    });
    back.Run();
  });
}

void TVARNEXCursor::GetIndexFreeSpaceStats(std::uint8_t IndexPosToCheck, std::int32_t& InternalCount,
                                           std::int64_t& InternalSpace, std::int32_t& ExternalCount,
                                           std::int64_t& ExternalSpace) {
  InternalCount = ExternalCount = 0;
  InternalSpace = ExternalSpace = 0;
  const std::uint8_t previous = FIndexPos;
  InReadFrame([&] {
    TVARNEXScopeGuard back([&] { SwitchIndexPos(previous); });
    SwitchIndexPos(IndexPosToCheck);
    if (GetRootPageNumber() == 0) return;
    const std::int64_t buffer = IndexPageBufferSize();
    WalkIndex(GetRootPageNumber(), 1, [&](TVARNEXPage& Page) {
      const std::int64_t keys = Page.NumberOfKeys();
      if (!Page.IsLeaf()) {
        ++InternalCount;
        InternalSpace += buffer - keys * (FKeySize + 8);
        return;
      }
      ++ExternalCount;
      if (FKeyCompressionType != 0 && keys > Page.MaximumKeys()) {
        ExternalSpace += buffer - Page.CompressedSize();
      } else {
        ExternalSpace += buffer - keys * (FKeySize + 4);
      }
    });
    back.Run();
  });
}

}  // namespace varnex
