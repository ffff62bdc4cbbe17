// Filters of a cursor: up to 64 expression or callback filters, their bitmaps, the combined
// bitmap over the active ones and the range, and the record-by-record evaluation the filter
// object asks for.
//
#include <algorithm>
#include <cstring>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_errorhook.h"
#include "engine/support/varnexlb_evaluate.h"
#include "engine/support/varnexlb_exprparser.h"
#include "engine/support/varnexlb_exprtree.h"
#include "engine/support/varnexlb_exprverifier.h"
#include "engine/support/varnexlb_filterprep.h"
#include "engine/support/varnexlb_os.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/storage/varnexen_textindex.h"

namespace varnex {

namespace {

// Bounds both the filter list and the handle table: AddRatedFilter refuses a 65th filter and
// FilterHandles creates its table with the same figure.
constexpr std::size_t MaxFilters = 64;

// Covers the operators that keep their meaning when the sides change places and the operator is
// mirrored. Other operators are left as written.
bool IsComparison(const TVARNEXExprToken* T) {
  switch (T->TokenOperator()) {
    case eoEQ: case eoNE: case eoLT: case eoLE: case eoGT: case eoGE:
      return true;
    default:
      return false;
  }
}

// Turns the comparison at the top (or under unary operators) round when only its right side
// holds a field.
void FieldToTheLeft(TVARNEXExprToken* Root) {
  // Steps down through nodes that have only a left operand, as in NOT (5 < Age). It stops at the
  // first node with two operands, so comparisons beneath AND or OR are not turned here.
  TVARNEXExprToken* t = Root;
  while (t && t->RightExpToken() == nullptr && t->LeftExpToken() && !IsComparison(t)) t = t->LeftExpToken();
  if (!t || !IsComparison(t) || !t->LeftExpToken() || !t->RightExpToken()) return;
  // 5 < Age becomes Age > 5. With fields on both sides, as in A < B, or on neither, the tree stays
  // as it is.
  if (!ExpressionHasFields(t->LeftExpToken()) && ExpressionHasFields(t->RightExpToken())) ReverseComparison(t);
}

}  // namespace

// ---- Filter list ----------------------------------------------------------------------------------

TVARNEXHandleObjects& TVARNEXCursor::FilterHandles() {
  // Created with the first filter. Code that uses the table without this call does so only for
  // filters already in FFilters, or tests the pointer first as FindFilter does.
  if (!FFilterHandles) FFilterHandles = std::make_unique<TVARNEXHandleObjects>(static_cast<std::int32_t>(MaxFilters), false);
  return *FFilterHandles;
}

void TVARNEXCursor::FreeAllFilters() {
  for (TVARNEXFilter* f : FFilters) {
    // The handle goes before the object, so the table does not keep a pointer to a deleted filter.
    FFilterHandles->RemoveObject(f, false);
    delete f;
  }
  FFilters.clear();
}

bool TVARNEXCursor::AnyActiveFilter() const {
  return std::any_of(FFilters.begin(), FFilters.end(), [](const TVARNEXFilter* f) { return f->IsActive; });
}

// Physical navigation counts as well, even without a filter. Code that needs a real condition must
// also ask AnyActiveFilter, as PassesFilters and BuildFilterKeys do.
void TVARNEXCursor::SetFiltersInEffect() { FiltersInEffect = IsPhysicalNavigation() || AnyActiveFilter(); }

// Parses, verifies and prepares a filter text. The guard frees root on success too, so the tree
// PrepareFilterExpression hands back must not share nodes with it; that tree is what the caller
// owns.
TVARNEXExprToken* TVARNEXCursor::ParseFilter(const std::string& Text, bool CaseInsensitive, bool NoPartialMatch) {
  TVARNEXExprParser parser(nullptr);
  parser.SetErrorCode(kInvalidFilterError);
  parser.SetErrorContext("filter expression");
  TVARNEXExprVerifier verifier(nullptr);
  verifier.SetErrorCode(kInvalidFilterError);
  verifier.SetErrorContext("filter expression");
  // Binds each field name in the text to a physical field of this cursor; a name that matches none
  // is reported back as false.
  verifier.SetOnVerifyField([&](TVARNEXExprToken* t) { return ResolveFieldToken(t); });
  TVARNEXExprToken* root = nullptr;
  TVARNEXScopeGuard freeRoot([&] { FreeExpression(root); });
  try {
    parser.SetExpression(Text);
    parser.NextToken();
    root = parser.ParseExpression1(pmAllowExtPredicates);
    // Refuses text left over after a complete expression, which would otherwise be dropped
    // silently.
    if (parser.Token() != tkEnd) parser.InvalidExpressionError(false);
    verifier.VerifyExpression(root, true, true, false);
    if (root->DataType() != dtBoolean)
      Raise(VARNEX_INVALIDFILTER, {}, {}, "filter expression must be a boolean expression");
    // Done on the verified tree and ahead of the preparation, so the prepared tree already has its
    // field on the left.
    FieldToTheLeft(root);
    return PrepareFilterExpression(root, FLocaleID, CaseInsensitive, NoPartialMatch, FFieldReader);
  } catch (const EVARNEXSupportError& e) {
    // Parser and verifier failures leave here as the engine's invalid filter error, with only
    // their message text kept.
    Raise(VARNEX_INVALIDFILTER, {}, {}, e.Details().Message);
  }
}

bool TVARNEXCursor::ResolveFieldToken(TVARNEXExprToken* T) {
  for (std::uint16_t k = 1; k <= PhysicalFieldCount(); ++k) {
    const TVARNEXFieldDefinition* d = GetPhysicalFieldDefinitionByPos(k);
    if (!SameTextValues(d->FieldName.Get(), T->FieldName())) continue;
    // The field's number rather than its position k, because GetFilterFieldValue and
    // BestIndexForField look the field up by number.
    T->SetFieldNumber(d->FieldNum);
    T->SetDataType(d->DataType);
    T->SetSubType(d->SubType);
    T->SetDataSize(d->DataSize);
    T->SetDataDecimals(d->DataDecimals);
    T->SetDataSource(this);
    return true;
  }
  return false;
}

// Passes no rating, so the filter object works out its own optimize level.
std::uint32_t TVARNEXCursor::AddFilter(const std::string& FilterExpr, TVARNEXExprToken* NextToken, bool FreeTokens,
                                       TVARNEXFilterHandler FilterHandler, bool UseExisting, bool CalculateCosts,
                                       bool CaseInsensitive, bool NoPartialMatch) {
  return AddRatedFilter(FilterExpr, NextToken, FreeTokens, std::move(FilterHandler), UseExisting, CalculateCosts,
                        CaseInsensitive, NoPartialMatch, nullptr);
}

// Takes the condition from the first source present: the text, then the ready tree, then the
// callback. The filter is only listed here; its bitmap is evaluated by ActivateFilter or
// ResetFilter. FreeTokens matters for a ready tree alone, since a parsed one always belongs to the
// filter.
std::uint32_t TVARNEXCursor::AddRatedFilter(const std::string& FilterExpr, TVARNEXExprToken* NextToken,
                                            bool FreeTokens, TVARNEXFilterHandler FilterHandler, bool UseExisting,
                                            bool CalculateCosts, bool CaseInsensitive, bool NoPartialMatch,
                                            const TVARNEXOptimizeLevel* Rated) {
  if (FFilters.size() >= MaxFilters) Raise(VARNEX_INTERNALLIMIT, {}, {}, "filters per cursor");
  if (IsRemote()) RemoteNotBuilt(FilterExpr.empty() && !NextToken ? 730 : 720);
  TVARNEXExprToken* tree = nullptr;
  bool owns = FreeTokens;
  if (!FilterExpr.empty()) {
    tree = ParseFilter(FilterExpr, CaseInsensitive, NoPartialMatch);
    owns = true;
  } else if (NextToken) {
    tree = NextToken;
  } else if (!FilterHandler) {
    Raise(VARNEX_INVALIDFILTER, {}, {}, "invalid filter specified");
  }
  // A callback filter asks the server's handler once one is installed.
  TVARNEXFilterHandler handler;
  // The installed handler is looked up at each call, so one set later also serves filters already
  // listed. The lambda holds this, so the filter must not outlive the cursor.
  if (!tree) {
    handler = [this, own = FilterHandler](std::int32_t Size, std::int32_t Number, const void* Record) {
      return FServerFilterHandler ? FServerFilterHandler(Size, Number, Record) : own(Size, Number, Record);
    };
  }
  // Until the release below, the filter is deleted if rating it or giving it a handle throws.
  auto filter = std::make_unique<TVARNEXFilter>(this, handler,
                                                tree ? CalculateCosts : false, UseExisting, owns, tree, FilterExpr);
  // A parsed text is a new tree: the rating given is for a ready one only.
  const bool rated = Rated && FilterExpr.empty() && tree;
  InReadFrame([&] {
    if (rated) filter->SetOptimizeLevel(*Rated);
    else filter->SetOptimizeLevel();
  });
  const std::uint32_t handle = FilterHandles().AddObject(filter.get(), false);
  TVARNEXFilter* f = filter.release();
  // Filters that build on existing bitmaps stay behind those that do not, because UpdateFilter
  // narrows them by the ones in front. With * for such a filter, adding C to A, B* gives A, C, B*,
  // and adding D* then gives A, C, B*, D*.
  if (UseExisting) {
    FFilters.push_back(f);
  } else {
    auto at = std::find_if(FFilters.begin(), FFilters.end(), [](const TVARNEXFilter* g) { return g->UseExistingBitmaps; });
    FFilters.insert(at, f);
  }
  return handle;
}

void TVARNEXCursor::SetFilterEventHandlers(const TVARNEXFilterHandler& FilterHandler) {
  FServerFilterHandler = FilterHandler;
}

TVARNEXFilter* TVARNEXCursor::FindFilter(std::uint32_t FilterHandle) {
  // A cursor that never had a filter has no handle table, and answers with the same error as an
  // unknown handle.
  auto* f = FFilterHandles ? static_cast<TVARNEXFilter*>(FFilterHandles->FindObject(FilterHandle)) : nullptr;
  if (!f) Raise(VARNEX_NOSUCHFILTER, {}, {}, std::to_string(FilterHandle));
  return f;
}

// Brings the whole view into line after a change to the filters. Rebuild evaluates conditions
// again, for Only or for every active filter when Only is null; without it the bitmaps at hand are
// merely combined anew.
void TVARNEXCursor::FiltersChanged(bool Rebuild, TVARNEXFilter* Only) {
  SetFiltersInEffect();
  InReadFrame([&] {
    CalcRangeSequenceNumbers();
    if (Rebuild) {
      RangeFilterUpdating = true;
      const std::uint32_t start = TickCount();
      {
        // Clears the flag on an exception as well; otherwise the cursor would seem to be updating
        // for good.
        TVARNEXScopeGuard updated([&] { RangeFilterUpdating = false; });
        if (Only) UpdateFilter(*Only);
        else UpdateActiveFilters();
      }
      // Unsigned subtraction gives the right span even if the counter wraps: from 4294967290 to 10
      // is 16. Only the evaluation is timed, not the combining below.
      const std::uint32_t elapsed = TickCount() - start;
      FilterExecutionTime = static_cast<double>(elapsed) / 1000.0;
    }
    // The order matters: this sets FilterBitmap and FilterRecordCount, BuildFilterKeys reads both,
    // and the cursor is repositioned only when the new view is complete.
    CombineFilterBitmaps();
    BuildFilterKeys();
    RepositionCurrentRecord();
  });
}

// Handle 0 activates and evaluates every filter. With a single handle only that filter is
// evaluated, and the bitmaps of the others are used as they stand.
void TVARNEXCursor::ActivateFilter(std::uint32_t FilterHandle) {
  if (IsRemote()) RemoteNotBuilt(750);
  TVARNEXFilter* only = nullptr;
  if (FilterHandle == 0) {
    for (TVARNEXFilter* f : FFilters) f->Activate();
  } else {
    only = FindFilter(FilterHandle);
    only->Activate();
    // Evaluated afresh: the kept results of its conditions predate the writes since.
    only->Reset();
  }
  FiltersChanged(true, only);
}

void TVARNEXCursor::DeactivateFilter(std::uint32_t FilterHandle) {
  if (IsRemote()) RemoteNotBuilt(760);
  if (FilterHandle == 0) {
    for (TVARNEXFilter* f : FFilters) f->Deactivate();
  } else {
    FindFilter(FilterHandle)->Deactivate();
  }
  // Nothing has to be evaluated: the filters still active keep their bitmaps, and one fewer is
  // combined.
  FiltersChanged(false, nullptr);
}

// Handle 0 drops all filters. NoRemoteCall lets a remote cursor get rid of its local filter
// objects.
void TVARNEXCursor::DropFilter(std::uint32_t FilterHandle, bool NoRemoteCall) {
  if (IsRemote() && !NoRemoteCall) RemoteNotBuilt(740);
  auto drop = [&](TVARNEXFilter* f) {
    // The handle and the list entry go first, so neither refers to the filter once it is deleted.
    FFilterHandles->RemoveObject(f, false);
    FFilters.erase(std::find(FFilters.begin(), FFilters.end(), f));
    delete f;
  };
  if (FilterHandle == 0) {
    while (!FFilters.empty()) drop(FFilters.back());
  } else {
    drop(FindFilter(FilterHandle));
  }
  // Combining asks TableManager for the number of slots, so on a closed cursor the filters are
  // just removed.
  if (FIsOpen && TableManager) FiltersChanged(false, nullptr);
}

// Gives a filter's expression new values and activates it. The condition is evaluated again only
// when ResetFilterExpression answers true; otherwise the existing bitmap is combined as it is.
void TVARNEXCursor::ResetFilter(std::uint32_t FilterHandle, void* RecordBuffer, const TVARNEXEvaluateFieldEvent& Reader,
                                std::uint32_t Locale, bool ForceReset) {
  TVARNEXFilter* f = FindFilter(FilterHandle);
  f->Activate();
  SetFiltersInEffect();
  if (f->ResetFilterExpression(RecordBuffer, Locale, ForceReset, Reader)) FiltersChanged(true, f);
  else FiltersChanged(false, nullptr);
}

TVARNEXOptimizeLevel TVARNEXCursor::FilterOptimizeLevel() const {
  if (FFilters.empty()) return TVARNEXOptimizeLevel::olNone;
  TVARNEXOptimizeLevel level = FFilters.front()->OptimizeLevel;
  // Takes the smallest level in enumerator order, so one poorly rated filter sets the result.
  // Inactive filters count too.
  for (const TVARNEXFilter* f : FFilters) level = std::min(level, f->OptimizeLevel);
  return level;
}

bool TVARNEXCursor::HasActiveCallbackFilter() const {
  return std::any_of(FFilters.begin(), FFilters.end(), [](const TVARNEXFilter* f) { return f->IsActive && f->IsCallbackFilter(); });
}

// ---- Bitmaps --------------------------------------------------------------------------------------------

void TVARNEXCursor::BuildRangeBitmap() {
  // A range is defined by the order of an index, which physical navigation does not have.
  if (!RangeInEffect || IsPhysicalNavigation()) return;
  // The size comes from FilterBitmap, so callers must size that one first, as UpdateFilter and
  // UpdateActiveFilters do.
  RangeBitmap.SetBitCount(FilterBitmap.BitCount());
  RangeBitmap.ClearBits();
  TVARNEXFilterKey lower(BeginBuffer.begin(), BeginBuffer.begin() + FKeySize),
      upper(EndBuffer.begin(), EndBuffer.begin() + FKeySize);
  KeyOrderRangeBitmap(lower, upper, RangeBitmap);
}

// Evaluates one filter, starting where possible from a smaller set of candidates. If the range
// covers 40 of 1000 slots, the filter's bitmap starts with those 40 bits and Update receives
// eoAND; with nothing to narrow by, it receives eoNOTDEFINED.
void TVARNEXCursor::UpdateFilter(TVARNEXFilter& F) {
  if (!F.IsActive || PhysicalRecordsUsed() == 0) return;
  FilterBitmap.SetBitCount(PhysicalRecordsUsed());
  TVARNEXSparseBitmap* bits = F.FilterBitmap();
  bits->SetBitCount(PhysicalRecordsUsed());
  TVARNEXExprOperator upper = eoNOTDEFINED;
  if (RangeInEffect && !IsPhysicalNavigation()) {
    // Built here as well because a single filter from FiltersChanged does not pass through
    // UpdateActiveFilters.
    BuildRangeBitmap();
    bits->Assign(RangeBitmap);
    upper = eoAND;
  }
  // Only a filter rated below olFull that asked for existing bitmaps starts from earlier results.
  // The walk ends at F, since the filters behind it may not have been evaluated yet.
  if (F.OptimizeLevel != TVARNEXOptimizeLevel::olFull && F.UseExistingBitmaps) {
    for (TVARNEXFilter* g : FFilters) {
      if (g == &F) break;
      if (!g->IsActive) continue;
      // Without a range the first active filter's bits are copied and later ones intersected: {1,
      // 2, 3} and then {2, 3, 5} leave {2, 3}.
      if (upper == eoAND) {
        bits->AndBits(*g->FilterBitmap());
      } else {
        bits->Assign(*g->FilterBitmap());
        upper = eoAND;
      }
    }
  }
  F.Update(upper);
}

void TVARNEXCursor::UpdateActiveFilters() {
  FilterBitmap.SetBitCount(PhysicalRecordsUsed());
  BuildRangeBitmap();
  // List order is essential, as a filter using existing bitmaps reads those of the filters ahead
  // of it.
  for (TVARNEXFilter* f : FFilters) {
    if (!f->IsActive) continue;
    f->Reset();
    UpdateFilter(*f);
  }
}

void TVARNEXCursor::CombineFilterBitmaps() {
  // Leaves FilterBitmap and FilterRecordCount untouched when nothing is in effect, so they mean
  // something only while FiltersInEffect is set.
  if (!FiltersInEffect) return;
  const std::int32_t slots = PhysicalRecordsUsed();
  const bool range = RangeInEffect && !IsPhysicalNavigation();
  // Every slot in the view (no filter, no range) and the bitmap built so before: only the
  // slots appended since are added, so that each append does not build it again.
  const bool allSlots = FFilters.empty() && !range;
  // With 100 slots built before and 103 now, only bits 101 to 103 are set. The test of BitCount
  // rejects a bitmap that was resized elsewhere in between, and the -1 set below fails the test
  // for more than zero.
  if (allSlots && FAllSlotsBitCount > 0 && FAllSlotsBitCount <= slots && FilterBitmap.BitCount() == FAllSlotsBitCount) {
    FilterBitmap.SetBitCount(slots);
    for (std::int32_t n = FAllSlotsBitCount + 1; n <= slots; ++n) FilterBitmap.SetBit(n);
    FAllSlotsBitCount = slots;
    FilterRecordCount = TotalRecordCount();
    return;
  }
  // Forgets the all-slots state until the end of this function establishes it again.
  FAllSlotsBitCount = -1;
  FilterBitmap.SetBitCount(slots);
  FilterBitmap.ClearBits();
  if (slots == 0) {
    FilterRecordCount = 0;
    return;
  }
  // Begins with every slot; the range and each active filter can only take bits away.
  FilterBitmap.SetBits();
  if (range) FilterBitmap.AndBits(RangeBitmap);
  bool any = false;
  for (TVARNEXFilter* f : FFilters) {
    if (!f->IsActive) continue;
    // The filter's bitmap may date from a time with fewer slots, so it is brought to the same
    // length before the two are intersected.
    f->FilterBitmap()->SetBitCount(slots);
    FilterBitmap.AndBits(*f->FilterBitmap());
    any = true;
  }
  if (any || range) {
    // Keeps the count from exceeding the live records: 10 bits over 8 live records count as 8.
    FilterRecordCount = static_cast<std::int32_t>(std::min<std::int64_t>(FilterBitmap.TotalBitsSet(), TotalRecordCount()));
    return;
  }
  // No active filter: the view is every live record, as without filters.
  if (!FFilters.empty()) ClearDeletedBits(FilterBitmap);
  else FAllSlotsBitCount = slots;
  // Taken from the table and not from the bits, which may include free slots when the filter list
  // is empty.
  FilterRecordCount = TotalRecordCount();
}

// Answers from the combined bitmap, which must be up to date; the conditions themselves are not
// evaluated.
bool TVARNEXCursor::PassesFilters(std::int32_t RecordNum) const {
  if (!FiltersInEffect || IsPhysicalNavigation() || !AnyActiveFilter()) return true;
  // Record numbers start at 1. A number beyond the bitmap does not pass, and the bounds are tested
  // before the bit is read.
  return RecordNum >= 1 && RecordNum <= FilterBitmap.BitCount() && FilterBitmap.BitSet(RecordNum);
}

// Follows the write or deletion of one record by adjusting its bit in each active filter and in
// the range, without evaluating the other records.
void TVARNEXCursor::UpdateRangeAndFilterBits(std::int32_t RecordNum, const std::uint8_t* RecordBuffer, bool Deleted) {
  if (!AnyActiveFilter()) return;
  const std::int32_t slots = PhysicalRecordsUsed();
  for (TVARNEXFilter* f : FFilters) {
    if (!f->IsActive) continue;
    // An appended record may lie past the end of the bitmap, so room is made before its bit is
    // touched.
    f->FilterBitmap()->SetBitCount(slots);
    if (Deleted) f->DeleteRecord(RecordNum);
    else f->UpdateRecord(RecordNum, RecordBuffer);
  }
  RangeBitmap.SetBitCount(slots);
  if (RangeInEffect && !IsPhysicalNavigation()) {
    std::vector<std::uint8_t> key(MaxKeyDataSize);
    GetKeyValues(RecordBuffer, key.data());
    if (!Deleted && InRange(key.data())) RangeBitmap.SetBit(RecordNum);
    else RangeBitmap.ClearBit(RecordNum);
  }
  CombineFilterBitmaps();
  // Comes last because it asks PassesFilters, which reads the bitmap just combined.
  UpdateFilterKey(RecordNum, RecordBuffer, Deleted);
}

// ---- Filter keys ------------------------------------------------------------------------------------

void TVARNEXCursor::ClearFilterKeys() {
  FFilterKeys.clear();
  // No index has position -1, so UsingFilterKeys cannot match it.
  FFilterKeyIndexPos = -1;
  FFilterKeyPos = 0;
}

// Builds a sorted list of the index keys of the records that pass, so that moves can jump from one
// to the next instead of walking the index over hidden records.
void TVARNEXCursor::BuildFilterKeys() {
  ClearFilterKeys();
  const std::int64_t slots = PhysicalRecordsUsed();
  // FilterIndexThreshhold works as a percentage of the slots: at 10 with 5000 slots, 500 records
  // still get a list and 501 do not. The products are 64-bit because a count times 100 can exceed
  // 32 bits.
  if (!FiltersInEffect || !AnyActiveFilter() || slots == 0 || IsPhysicalNavigation() || RangeInEffect ||
      FIndexPos == TextIndexSlot || FilterRecordCount <= 0 ||
      std::int64_t{FilterRecordCount} * 100 > slots * DatabaseManager->EngineManager()->FilterIndexThreshhold)
    return;
  std::vector<std::uint8_t> r(TableManager->RecordSize());
  std::vector<TFilterKeyEntry> keys;
  keys.reserve(static_cast<std::size_t>(FilterRecordCount));
  // Holds the table's read lock over the whole loop where that is possible; the guard gives it
  // back if a read throws.
  const bool bulk = BeginBulkRead();
  TVARNEXScopeGuard endBulk([&] { EndBulkRead(bulk); });
  for (std::int32_t n = 0; FilterBitmap.NextBitSet(n);) {
    ReadRecord(n, false, false, r.data(), ReadDirectionNone);
    if (GetRecordStatus(r.data()) == RecordFree) continue;
    TFilterKeyEntry e;
    // GetKeyValues is given room for the longest key, and the entry is then cut to the FKeySize
    // bytes that are compared.
    e.Key.resize(MaxKeyDataSize);
    GetKeyValues(r.data(), e.Key.data());
    e.Key.resize(FKeySize);
    e.RecordNumber = n;
    keys.push_back(std::move(e));
  }
  // The binary search in FilterKeyLowerBound relies on this same comparison and order.
  std::sort(keys.begin(), keys.end(), [this](const TFilterKeyEntry& A, const TFilterKeyEntry& B) {
    return CompareKeys(A.Key.data(), B.Key.data(), FKeySize) < 0;
  });
  FFilterKeys = std::move(keys);
  // Ties the list to the index it was built on. After a switch to another index UsingFilterKeys
  // turns it down.
  FFilterKeyIndexPos = FIndexPos;
}

// ---- Bulk reads ---------------------------------------------------------------------------------

bool TVARNEXCursor::BeginBulkRead() {
  // Takes the table's read lock once for a run of reads. The result tells whether it was taken
  // here and must be passed to EndBulkRead, which otherwise would release a lock it does not own.
  if (Exclusive || MarkedReadOnly || IsRemote() || DatabaseManager->StrictChangeDetection()) return false;
  TVARNEXTableLockManager* locks = TableManager->TableLockManager();
  // If any lock is already held, the bulk read stays out of it, so that ending it cannot disturb
  // that lock.
  if (!locks || locks->LockStates != 0 || TableManager->TableIsLocked()) return false;
  // A change found here drops the buffers, as the first miss would have.
  TableManager->ReadLockTable();
  BulkReadHeld = locks->Has(TVARNEXLockState::lsReadLocked);
  return BulkReadHeld;
}

void TVARNEXCursor::EndBulkRead(bool Taken) {
  if (!Taken) return;
  // The flag is cleared ahead of the unlock, so it does not outlast the lock it stands for.
  BulkReadHeld = false;
  TableManager->ReadUnlockTable();
}

bool TVARNEXCursor::UsingFilterKeys() const {
  return FiltersInEffect && !FFilterKeys.empty() && FFilterKeyIndexPos == FIndexPos && !RangeInEffect &&
         !IsPhysicalNavigation();
}

// Gives the position of the first entry not below Key, or the list's size if there is none. For
// keys 10, 20, 30: 20 gives 1, 25 gives 2 and 35 gives 3.
std::size_t TVARNEXCursor::FilterKeyLowerBound(const std::uint8_t* Key) {
  const auto at = std::lower_bound(FFilterKeys.begin(), FFilterKeys.end(), Key,
                                   [this](const TFilterKeyEntry& E, const std::uint8_t* K) {
                                     return CompareKeys(E.Key.data(), K, FKeySize) < 0;
                                   });
  return static_cast<std::size_t>(at - FFilterKeys.begin());
}

void TVARNEXCursor::UpdateFilterKey(std::int32_t RecordNum, const std::uint8_t* RecordBuffer, bool Deleted) {
  // A list that does not fit the present index or view is discarded rather than patched.
  if (!UsingFilterKeys()) {
    ClearFilterKeys();
    return;
  }
  // Searched by record number, since the write may have changed the key. The old entry is removed
  // first, so a record is not listed twice.
  const auto old = std::find_if(FFilterKeys.begin(), FFilterKeys.end(),
                                [&](const TFilterKeyEntry& E) { return E.RecordNumber == RecordNum; });
  if (old != FFilterKeys.end()) FFilterKeys.erase(old);
  if (Deleted || !PassesFilters(RecordNum) || FilterRecordCount <= 0) return;
  TFilterKeyEntry e;
  e.Key.resize(MaxKeyDataSize);
  GetKeyValues(RecordBuffer, e.Key.data());
  e.Key.resize(FKeySize);
  e.RecordNumber = RecordNum;
  const std::size_t at = FilterKeyLowerBound(e.Key.data());
  FFilterKeys.insert(FFilterKeys.begin() + static_cast<std::ptrdiff_t>(at), std::move(e));
}

// Moves the cursor to the index entry of a listed key. The list supplies only the key; the index
// must still lead to the same record, or the list is given up and the caller falls back on the
// index.
bool TVARNEXCursor::PositionOnFilterKey(std::size_t Pos) {
  if (Pos >= FFilterKeys.size()) return false;
  const TFilterKeyEntry& e = FFilterKeys[Pos];
  bool restart = false;
  const std::int32_t page = FCurrentPageNumber, counter = CurKeyCounter, seq = SequenceNumber, rec = CurRecordNumber;
  if (!PositionOnKey(e.Key.data(), restart) || CurRecordNumber != e.RecordNumber) {
    // Out of step with the index (changed meanwhile): the index walk takes over.
    if (!restart && FCurrentPageNumber != page && page != 0) {
      // Returns to the page the cursor stood on, so the index walk starts from there. Page 0 means
      // there was none.
      MakeCurrent(page, counter, seq);
      CurRecordNumber = rec;
    }
    // Emptying the list makes UsingFilterKeys false, so later moves do not try it again.
    ClearFilterKeys();
    return false;
  }
  FFilterKeyPos = static_cast<std::int32_t>(Pos);
  ++FilterKeyMoves;
  return true;
}

bool TVARNEXCursor::MoveToSequenceNumberInFilterKeys(std::int32_t RecordNum) {
  // The first entry whose number in the index is at least RecordNum: a binary search with one
  // descent per probe.
  std::size_t low = 0, high = FFilterKeys.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (!PositionOnFilterKey(middle)) return false;
    // Turns the index's sequence number into a position counted from 1: a begin of 5 and a number
    // of 7 give 3. With entries at 3, 8 and 12 and RecordNum 9, the probes see 8, then 12, and
    // settle on 12.
    if (SequenceNumber - BeginSequenceNumber + 1 < RecordNum) low = middle + 1;
    else high = middle;
  }
  const bool past = low >= FFilterKeys.size();
  // The last probe need not have been the answer, so the cursor is placed once more. For an empty
  // list size() - 1 wraps to a huge value, which PositionOnFilterKey refuses.
  if (!PositionOnFilterKey(past ? FFilterKeys.size() - 1 : low)) return false;
  FBOF = false;
  FEOF = past;
  return true;
}

// Moves Count entries forward or, if negative, backward through the list. False tells the caller
// that the list could not be used.
bool TVARNEXCursor::MoveByFilterKeys(std::int32_t Count) {
  if (!UsingFilterKeys() || FCurrentPageNumber == 0 || CurKeyCounter < 1 ||
      CurKeyCounter > CurrentPage->NumberOfKeys())
    return false;
  // Where the current key stands in the list (it need not be in it).
  const std::vector<std::uint8_t> key(CurrentPage->GetKey(CurKeyCounter), CurrentPage->GetKey(CurKeyCounter) + FKeySize);
  const std::int64_t below = static_cast<std::int64_t>(FilterKeyLowerBound(key.data()));
  const bool on = below < static_cast<std::int64_t>(FFilterKeys.size()) &&
                  CompareKeys(FFilterKeys[static_cast<std::size_t>(below)].Key.data(), key.data(), FKeySize) == 0;
  // A key between two entries counts the next one as the first step. With keys 10, 20, 30, 40:
  // from 20, +1 gives 30; from 25, +1 also gives 30 and -1 gives 20.
  std::int64_t target = Count > 0 ? (on ? below : below - 1) + Count : below + Count;
  const std::int64_t last = static_cast<std::int64_t>(FFilterKeys.size()) - 1;
  bool clamped = false;
  if (target > last) {
    target = last;
    clamped = true;
  } else if (target < 0) {
    target = 0;
    clamped = true;
  }
  if (!PositionOnFilterKey(static_cast<std::size_t>(target))) return false;
  // Landing exactly on the last or first entry sets no flag; only a target beyond the list,
  // clamped above, does.
  FBOF = FEOF = false;
  if (clamped && Count > 0) FEOF = true;
  if (clamped && Count < 0) FBOF = true;
  return true;
}

// ---- Services of the filter object ----------------------------------------------------------------------

std::int32_t TVARNEXCursor::PhysicalRecordsUsed() { return TableManager->PhysicalRecordsUsed(); }

// Narrows to one byte, so the -1 for "no index" must be sorted out by the caller, as
// ChangeToIndexForFields does.
void TVARNEXCursor::SwitchIndexPos(int Position) { SwitchIndexPos(static_cast<std::uint8_t>(Position)); }

// Leaves the cursor on the index chosen; -1 means none fits and the active index stays.
int TVARNEXCursor::ChangeToIndexForFields(std::uint16_t FieldNumber, bool CaseInsensitive, bool AnyIndex) {
  const int best = BestIndexForField(FieldNumber, CaseInsensitive, AnyIndex);
  if (best >= 0) SwitchIndexPos(static_cast<std::uint8_t>(best));
  return best;
}

// Picks the index with the shortest key among those that begin with the field. Sizes 40, 12 and 12
// at positions 0, 1 and 2 give 1, as a tie keeps the earlier one.
int TVARNEXCursor::BestIndexForField(std::uint16_t FieldNumber, bool CaseInsensitive, bool AnyIndex) const {
  int best = -1;
  std::uint16_t bestSize = 0;
  for (int p = 0; p <= IndexCount(); ++p) {
    const TVARNEXIndexDefinition* d = TableManager->GetIndexDefinition(p);
    if (!d || d->KeyFieldCount == 0 || d->KeyFields[0] != FieldNumber) continue;
    const TVARNEXFieldDefinition* f = TableManager->GetFieldDefinitionByNumber(FieldNumber);
    // Case matters only for string fields, and AnyIndex waives even that.
    if (!AnyIndex && f && f->DataType == dtString && (d->KeyCaseInsensitive != 0) != CaseInsensitive) continue;
    if (best < 0 || d->KeySize < bestSize) {
      best = p;
      bestSize = d->KeySize;
    }
  }
  return best;
}

void TVARNEXCursor::EvaluateFilterBits(TVARNEXSparseBitmap& Bitmap, TVARNEXExprToken* Token,
                                       const TVARNEXFilterHandler& Handler, bool Candidates) {
  const std::uint8_t active = FIndexPos;
  const bool inEffect = FiltersInEffect, range = RangeInEffect;
  // With Candidates the bitmap already holds the records worth reading. Without it every slot is a
  // candidate, as evaluation only clears bits and never sets them.
  if (!Candidates) {
    Bitmap.ClearBits();
    if (Bitmap.BitCount() > 0) Bitmap.SetBits();
  }
  std::vector<std::uint8_t> r(TableManager->RecordSize());
  // The flags are written after the index switch, so whatever the switch does to them is
  // overruled.
  auto restore = [&] {
    if (FIndexPos != active) SwitchIndexPos(active);
    FiltersInEffect = inEffect;
    RangeInEffect = range;
  };
  TVARNEXScopeGuard restoreView(restore);
  {
    std::int32_t n = 0;
    // The numbers are collected beforehand because the loop below clears bits in the very bitmap
    // being walked.
    std::vector<std::int32_t> visit;
    while (Bitmap.NextBitSet(n)) visit.push_back(n);
    for (std::int32_t k : visit) {
      try {
        ReadRecord(k, false, false, r.data(), ReadDirectionNone);
      } catch (const EVARNEXEngineError& e) {
        // A record that has been deleted simply loses its bit; other errors end the evaluation.
        if (e.ErrorCode != VARNEX_KEYORRECDELETED) throw;
        Bitmap.ClearBit(k);
        continue;
      }
      if (r[0] == RecordFree) {
        Bitmap.ClearBit(k);
        continue;
      }
      ++FilterRecordsRead;
      EvaluateFilterRecord(r.data(), k, Token, Handler, Bitmap);
    }
  }
  // Restores in the normal flow, where an error from the index switch can reach the caller; the
  // guard covers exits by exception.
  restoreView.Run();
}

// Reads every record whose bit is set, so on a full bitmap it costs a pass over the whole table.
void TVARNEXCursor::ClearDeletedBits(TVARNEXSparseBitmap& Bitmap) {
  std::vector<std::uint8_t> r(TableManager->RecordSize());
  std::int32_t n = 0;
  std::vector<std::int32_t> visit;
  while (Bitmap.NextBitSet(n)) visit.push_back(n);
  for (std::int32_t k : visit) {
    ReadRecord(k, false, false, r.data(), ReadDirectionNone);
    if (r[0] == RecordFree) Bitmap.ClearBit(k);
  }
}

// Tests one record by the callback if there is one, otherwise by the expression. A failing record
// has its bit cleared, while a passing one leaves the bitmap alone.
bool TVARNEXCursor::EvaluateFilterRecord(const void* RecordBuffer, std::int32_t RecordNum, TVARNEXExprToken* Token,
                                         const TVARNEXFilterHandler& Handler, TVARNEXSparseBitmap& Bitmap) {
  bool pass;
  if (Handler) {
    pass = Handler(static_cast<std::int32_t>(FRecordSize), RecordNum, RecordBuffer);
  } else {
    EvaluateExpression(Token, const_cast<void*>(RecordBuffer), FLocaleID, FFieldReader);
    std::int16_t v = 0;
    if (Token->Value()) std::memcpy(&v, Token->Value(), 2);
    // The boolean arrives as a 16-bit value. A NULL result does not pass, whatever the value bytes
    // hold.
    pass = !Token->IsNull() && v != 0;
  }
  if (!pass) Bitmap.ClearBit(RecordNum);
  return pass;
}

// Supplies a field's value to the expression evaluator. A field starts with one byte that is zero
// when it is blank, followed by its data: offset 10 and size 4 put the marker at 10 and the data
// at 11 to 14.
void TVARNEXCursor::GetFilterFieldValue(void* RecordBuffer, TVARNEXExprToken* T) {
  auto* r = static_cast<std::uint8_t*>(RecordBuffer);
  const TVARNEXFieldDefinition* d = TableManager->GetFieldDefinitionByNumber(T->FieldNumber());
  if (!d || !r) {
    T->SetIsNull(true);
    return;
  }
  const bool blank = r[d->Offset] == 0;
  if (d->DataType == dtBlob) {
    std::string bytes;
    // A negative reference is loaded even if the marker says blank. Blank with any other reference
    // counts as empty, without opening the blob.
    if (!blank || LoadBlobRef(r, d) < 0) {
      const std::uint32_t size = OpenBlob(d->FieldNum, r, 0, true, true);
      bytes.resize(size);
      if (size) GetBlob(d->FieldNum, r, 0, bytes.data(), size, true);
      FreeBlob(d->FieldNum, r, true, true);
    }
    const bool memo = d->SubType == stMemo;
    // A memo has one byte more for its closing zero, so 3 bytes of text give a size of 4.
    T->SetDataSize(static_cast<std::int32_t>(bytes.size() + (memo ? 1 : 0)));
    if (T->Value()) {
      std::memset(T->Value(), 0, static_cast<std::size_t>(T->ValueBufferSize()));
      std::memcpy(T->Value(), bytes.data(), bytes.size());
    }
    // A memo without text (NULL or empty) is NULL, as a string field without text is.
    T->SetIsNull(bytes.empty());
    return;
  }
  if (T->Value()) {
    std::memset(T->Value(), 0, static_cast<std::size_t>(T->ValueBufferSize()));
    // Copies no more than the token's buffer holds; the zeros written before fill any remainder.
    std::memcpy(T->Value(), r + d->Offset + 1,
                std::min<std::size_t>(d->DataSize, static_cast<std::size_t>(T->ValueBufferSize())));
  }
  T->SetIsNull(blank);
}

std::int32_t TVARNEXCursor::LoadBlobRef(const std::uint8_t* R, const TVARNEXFieldDefinition* D) {
  std::int32_t v;
  // Copied byte by byte, since the reference follows the marker byte and need not be aligned.
  std::memcpy(&v, R + D->Offset + 1, 4);
  return v;
}

void TVARNEXCursor::BuildWordList(const std::string& Text, std::vector<std::string>& Words) {
  TVARNEXWordList list;
  // The namespace is spelled out because the member of the same name hides the free function.
  varnex::BuildWordList(*DatabaseManager->EngineManager(), ProperTableName(), {}, Text.data(),
                        static_cast<std::int32_t>(Text.size()), list, TextSpaceChars(), TextIncludeChars(), false, true);
  Words.clear();
  for (std::int32_t k = 0; k < list.Count(); ++k) Words.push_back(list[k].Word);
}

bool TVARNEXCursor::IsStopWord(const std::string& Word) {
  const TVARNEXLocaleStringList& stops = TextStopWords();
  for (std::int32_t k = 0; k < stops.Count(); ++k)
    if (SameTextValues(stops[k], Word)) return true;
  return false;
}

}  // namespace varnex
