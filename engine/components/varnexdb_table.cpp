/*
 * Connects a dataset to one engine table: opening it, choosing an index, searching, setting
 * ranges, following a master and running maintenance. Field and index definitions are cached in
 * two lists, which are marked stale when the table's properties or structure change and are reread
 * on demand. Work on the table goes through a cursor, either the dataset's own while it is open or
 * a temporary one that is freed afterwards. Creating and altering a table runs the other way: the
 * two lists are checked, ordered and encoded into engine records for an exclusive cursor. Text is
 * UTF-8 on this side and ANSI on the engine's.
 */
#include "engine/components/varnexdb_table.h"

#include <algorithm>
#include <cstring>

#include "engine/components/varnexdb_convert.h"
#include "engine/components/varnexdb_database.h"
#include "engine/components/varnexdb_engine.h"
#include "engine/components/varnexdb_recorddataset.h"
#include "engine/storage/varnexen.h"
#include "engine/support/varnexlb_localelist.h"
#include "engine/support/varnexlb_text.h"
#include "platform/db/dbcommon.h"
#include "platform/db/params.h"
#include "platform/db/dbconsts.h"
#include "platform/db/sysutils.h"
#include "platform/scope_guard.h"
#include "platform/text.h"

namespace varnex {

using namespace platform::db;

namespace {

// Names and texts pass through here on their way to the engine; AnsiToUtf8 is the way back.
std::string EngineText(const std::string& Utf8) { return Utf8ToAnsi(Utf8); }

// Folder and file part of a name with a path, either separator.
void SplitPath(const std::string& Value, std::string& Folder, std::string& Name) {
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so Folder comes out
  // empty and Name is the whole value. "C:\data\orders" gives "C:\data" and "orders", while
  // "C:\orders" keeps "C:\" because a colon stands before the separator.
  const std::size_t cut = Value.find_last_of("\\/:");
  Folder = Value.substr(0, cut + 1);
  Name = Value.substr(cut + 1);
  // "/data/" names the folder "/data"; a root or drive keeps its separator.
  if (Folder.size() > 1 && (Folder.back() == '/' || Folder.back() == '\\') && Folder[Folder.size() - 2] != ':')
    Folder.pop_back();
}

}  // namespace

// Resets D before filling it, so whatever a field type does not use stays at its default. FieldNo
// is passed in by the caller because index keys refer to fields by this number.
void EncodeFieldDefinition(TVARNEXFieldDefinition& D, const TVARNEXFieldDef& Def, int FieldNo) {
  D = TVARNEXFieldDefinition{};
  D.FieldName.Set(EngineText(Def.Name()));
  D.FieldNum = static_cast<std::uint16_t>(FieldNo);
  FieldTypeToEngine(Def.DataType(), D.DataType, D.SubType);
  // Size means different things by type: a length for strings and bytes, but the number of
  // decimals for ftBCD, so a BCD field of size 4 gets Decimals 4 and no Length. A GUID is stored
  // as its 38-character text form, braces and hyphens included, whatever Size says.
  switch (Def.DataType()) {
    case ftString: case ftBytes: case ftVarBytes: case ftFixedChar: case ftWideString:
      D.Length = static_cast<std::uint16_t>(Def.Size());
      break;
    case ftGuid: D.Length = 38; break;
    case ftBCD: D.Decimals = static_cast<std::uint8_t>(Def.Size()); break;
    default: break;
  }
  D.Required = Def.Required() ? 1 : 0;
  D.Default.Set(EngineText(Def.DefaultValue));
  D.Minimum.Set(EngineText(Def.MinValue));
  D.Maximum.Set(EngineText(Def.MaxValue));
  D.Description.Set(EngineText(Def.Description));
  D.CharCase = static_cast<std::uint8_t>(Def.CharCase);
  D.Compression = Def.Compression;
}

TVARNEXTable::TVARNEXTable(TComponent* Owner)
    : TVARNEXDBDataSet(Owner),
      FFieldDefs(std::make_unique<TVARNEXFieldDefs>(this)),
      FIndexDefs(std::make_unique<TVARNEXIndexDefs>(this)) {
  // Both handlers capture this, so the table must stay at the same address for as long as the link
  // can call them.
  FMasterLink.OnMasterChange = [this](TMasterDataLink*) { MasterChanged(); };
  FMasterLink.OnMasterDisable = [this](TMasterDataLink*) { MasterDisabled(); };
}

// Close has to run here and not be left to a base destructor: by then the overrides of this class
// would no longer be reached and its definition lists would be gone. The master link is detached
// last, after the table is closed.
TVARNEXTable::~TVARNEXTable() {
  Destroying();
  Close();
  FMasterLink.SetDataSource(nullptr);
}

// ---- names and options

void TVARNEXTable::SetTableName(const std::string& Value) {
  // While the component is being loaded the name is stored as it comes, without the inactive
  // check, the path split or the change event.
  if (ComponentState() & csLoading) {
    FTableName = Value;
    return;
  }
  if (Value == FTableName) return;
  CheckInactive();
  // A name with a path also sets the database: "C:\data\orders" makes "C:\data" the database and
  // "orders" the table. The database goes first, so if setting it throws, the old table name is
  // kept.
  if (ContainsPath(Value)) {
    std::string folder, name;
    SplitPath(Value, folder, name);
    SetDatabaseName(folder);
    FTableName = name;
  } else {
    FTableName = Value;
  }
  // Reaches the override of DataEvent below, which marks both definition lists stale, as they
  // described the former table.
  DataEvent(dePropertyChange, 0);
}

// Read by AcquireCursor at the moment of opening, hence the demand that the table be closed.
void TVARNEXTable::SetExclusive(bool Value) {
  if (Value == FExclusive) return;
  CheckInactive();
  FExclusive = Value;
}

// Handed to the cursor when it is made, so it can change only while the table is closed. Opening
// the table may also write this field, see AcquireCursor.
void TVARNEXTable::SetReadOnly(bool Value) {
  if (Value == FReadOnly) return;
  CheckInactive();
  FReadOnly = Value;
}

// The lists are marked stale before the base class passes the event on, so a listener that asks
// for definitions in response gets them read afresh.
void TVARNEXTable::DataEvent(TDataEvent Event, intptr_t Info) {
  if (Event == dePropertyChange) {
    FFieldDefs->SetUpdated(false);
    FIndexDefs->SetUpdated(false);
  }
  TVARNEXDBDataSet::DataEvent(Event, Info);
}

// ---- cursors

TVARNEXCursor* TVARNEXTable::GetTempCursor(bool Open, bool Exclusive_) {
  // Returns a new cursor that the caller owns and must hand to FreeTempCursor. The database must
  // already be connected, which the callers ensure by holding a TDatabaseUse. With Open false the
  // cursor only carries the name and modes, which is how tables are created, renamed or deleted.
  // If the open throws, the guard deletes the cursor.
  if (!Database() || !Database()->Handle()) DatabaseError(SMissingTableName, this);
  auto* c = new TVARNEXCursor(Database()->Handle());
  auto free = OnFailure([&] { delete c; });
  c->SetTableName(EngineText(FTableName));
  c->Exclusive = Exclusive_;
  c->ReadOnly = FReadOnly;
  if (Open) c->OpenCursor(false, false);
  return c;
}

// The table's own cursor and null pass through untouched, so WithCursor can call this without
// knowing which kind of cursor it used.
void TVARNEXTable::FreeTempCursor(TVARNEXCursor* Cursor) {
  if (!Cursor || Cursor == Handle()) return;
  Cursor->CloseCursor(true);
  delete Cursor;
}

// Runs Body on the table's own cursor if there is one, otherwise on a temporary one. Use.Open and
// Use.Exclusive matter only for the temporary cursor; an open table keeps the modes it was opened
// with. Body must not keep the reference, nor anything that belongs to the cursor, after it
// returns.
template <typename F>
auto TVARNEXTable::WithCursor(TCursorUse Use, F&& Body) -> decltype(Body(std::declval<TVARNEXCursor&>())) {
  // Declared before the cursor guard and so destroyed after it: the temporary cursor is closed and
  // deleted while the database is still held in use.
  TDatabaseUse use(this, Use.Flag);
  TVARNEXCursor* c = Handle() ? Handle() : GetTempCursor(Use.Open, Use.Exclusive);
  auto release = platform::ScopeGuard([&] { FreeTempCursor(c); });
  return Body(*c);
}

// Makes the long-lived cursor for an open table, with the table's own exclusive and read-only
// settings. The caller takes ownership; a failed open deletes the cursor. Index definitions are
// marked stale so that they are read again for this opening.
TVARNEXCursor* TVARNEXTable::AcquireCursor() {
  if (FTableName.empty()) DatabaseError(SMissingTableName, this);
  FIndexDefs->SetUpdated(false);
  auto* c = new TVARNEXCursor(Database()->Handle());
  auto free = OnFailure([&] { delete c; });
  c->SetTableName(EngineText(FTableName));
  c->Exclusive = FExclusive;
  c->ReadOnly = FReadOnly;
  c->OpenCursor(false, false);
  // The cursor's mode after the open is what counts, so the table takes it over in case it differs
  // from the request.
  FReadOnly = c->ReadOnly;
  return c;
}

// Position 0 is the primary index slot and serves as the default order when no index is chosen.
// GetIndexInfo comes last because it has to see the index just set.
void TVARNEXTable::ApplyIndex() {
  const std::string name = GetIndexParams(FIndexName, FFieldsIndex);
  if (name.empty()) Handle()->SetIndexPos(0);
  else Handle()->SetIndexName(EngineText(name));
  GetIndexInfo();
}

// The master range goes on after the base open, since CheckMasterRange does nothing without a
// cursor.
void TVARNEXTable::InternalOpen() {
  TVARNEXDBDataSet::InternalOpen();
  CheckMasterRange();
}

// ---- definitions

void TVARNEXTable::InternalInitFieldDefs() {
  // Reads the fields from the engine, numbered from 1, and leaves out hidden ones. ClearDefs runs
  // inside the body, so if no cursor can be had the old definitions survive.
  if (FTableName.empty()) DatabaseError(SMissingTableName, this);
  WithCursor({.Flag = duFieldDefinitions, .Open = true}, [&](TVARNEXCursor& c) {
    ClearDefs();
    for (std::uint16_t i = 1; i <= c.FieldCount(); ++i) {
      const TVARNEXFieldDefinition* d = c.GetFieldDefinition(i);
      if (!d || d->Hidden) continue;
      AddFieldFromDefinition(DescribeField(*d));
    }
  });
}

// Each field goes to the base class's definitions and to this table's richer ones, which also hold
// defaults, limits, case and compression. A field of unknown type stops after the base call. The
// update lock is released before the flag is reset, so notifications sent on its release still
// find FAddingTableDef set.
void TVARNEXTable::AddFieldFromDefinition(const TFieldDescription& D) {
  TVARNEXDBDataSet::AddFieldFromDefinition(D);
  if (D.DataType == ftUnknown) return;
  FAddingTableDef = true;
  auto reset = platform::ScopeGuard([&] { FAddingTableDef = false; });
  TUpdateLock lock(FFieldDefs.get());
  FFieldDefs->Add(D.Name, D.DataType, D.Size, D.Required, D.DefaultValue, D.MinValue, D.MaxValue, D.Description,
                  static_cast<TFieldCharCase>(D.CharCase), D.Compression, D.FieldNo);
}

// Clears both sets of definitions; the flag is up only while this table's own list is emptied, and
// the guard lowers it even on an exception.
void TVARNEXTable::ClearDefs() {
  TVARNEXDBDataSet::ClearDefs();
  FClearingTableDef = true;
  auto reset = platform::ScopeGuard([&] { FClearingTableDef = false; });
  FFieldDefs->Clear();
}

// RecordID and RecordHash are not in the field list and have fixed numbers, so they can be used in
// keys like ordinary fields. Other names are looked up in FFieldDefs, which must be filled
// beforehand.
std::uint16_t TVARNEXTable::FieldNumberOf(const std::string& Name) {
  if (platform::SameName(Name, "RecordID")) return RecordIDFieldNum;
  if (platform::SameName(Name, "RecordHash")) return RecordHashFieldNum;
  return static_cast<std::uint16_t>(FFieldDefs->Find(Name)->FieldNo());
}

// Turns an index described by names into the engine's record of field numbers. ixPrimary is not
// stored in the record: an index is primary by lying in slot 0, which is where
// DecodeIndexDefinition gets it from. Key fields beyond MaxKeyFields are not taken.
void TVARNEXTable::EncodeIndexDefinition(TVARNEXIndexDefinition& D, const std::string& Name,
                                         const std::string& Fields, TIndexOptions Options,
                                         const std::string& DescFields, TIndexCompression Compression,
                                         bool NoKeyStatistics) {
  D = TVARNEXIndexDefinition{};
  D.IndexName.Set(EngineText(Name));
  D.KeyDescending = (Options & ixDescending) ? 1 : 0;
  D.KeyCaseInsensitive = (Options & ixCaseInsensitive) ? 1 : 0;
  D.KeyUnique = (Options & ixUnique) ? 1 : 0;
  for (const std::string& f : ExtractFieldNames(Fields)) {
    if (D.KeyFieldCount >= MaxKeyFields) break;
    D.KeyFields[D.KeyFieldCount++] = FieldNumberOf(f);
  }
  // Descending marks sit at the same position as their key field. With Fields "A;B;C" numbered 1,
  // 2, 3 and DescFields "C", KeyFields is 1, 2, 3 and only KeyDescendingFields[2] is set. A
  // descending field that is not part of the key has no effect.
  for (const std::string& f : ExtractFieldNames(DescFields)) {
    const std::uint16_t n = FieldNumberOf(f);
    for (int k = 0; k < D.KeyFieldCount; ++k)
      if (D.KeyFields[k] == n) D.KeyDescendingFields[k] = 1;
  }
  D.KeyCompressionType = static_cast<std::uint8_t>(Compression);
  D.NoKeyStatistics = NoKeyStatistics ? 1 : 0;
}

// The reverse of EncodeIndexDefinition. It needs FFieldDefs filled, as the record holds only field
// numbers, and it assigns each output, so callers may pass uninitialized variables.
void TVARNEXTable::DecodeIndexDefinition(const TVARNEXIndexDefinition& D, int Position, std::string& Name,
                                         std::string& Fields, TIndexOptions& Options, std::string& DescFields,
                                         TIndexCompression& Compression, bool& NoKeyStatistics) {
  Name = AnsiToUtf8(D.IndexName.Get());
  Options = Position == 0 ? ixPrimary : 0;
  if (D.KeyDescending) Options |= ixDescending;
  if (D.KeyCaseInsensitive) Options |= ixCaseInsensitive;
  if (D.KeyUnique) Options |= ixUnique;
  // An empty result means that the number names no known field; the loop below then leaves that
  // field out of both lists.
  const auto nameOf = [&](std::uint16_t n) -> std::string {
    if (n == RecordIDFieldNum) return "RecordID";
    if (n == RecordHashFieldNum) return "RecordHash";
    if (n == 0 || n > FFieldDefs->Count()) return {};
    return FFieldDefs->Items(n - 1)->Name();
  };
  Fields.clear();
  DescFields.clear();
  for (int k = 0; k < D.KeyFieldCount && k < MaxKeyFields; ++k) {
    const std::string n = nameOf(D.KeyFields[k]);
    if (n.empty()) continue;
    Fields += (Fields.empty() ? "" : ";") + n;
    if (D.KeyDescendingFields[k]) DescFields += (DescFields.empty() ? "" : ";") + n;
  }
  Compression = static_cast<TIndexCompression>(D.KeyCompressionType);
  NoKeyStatistics = D.NoKeyStatistics != 0;
}

// Does nothing while the list is marked current, which also protects definitions set up for a new
// table. Field definitions are updated first because decoding needs them to turn numbers into
// names, and the outer TDatabaseUse spans both steps.
void TVARNEXTable::UpdateIndexDefs() {
  if (FIndexDefs->Updated()) return;
  TDatabaseUse use(this, 5);
  FFieldDefs->Update();
  WithCursor({.Flag = duIndexDefinitions, .Open = true}, [&](TVARNEXCursor& c) {
    TUpdateLock lock(FIndexDefs.get());
    FIndexDefs->Clear();
    // IndexCount leaves out the primary index, so the upper bound is inclusive: with three
    // secondary indexes the slots are 0 to 3. A slot without a definition is skipped.
    for (int i = 0; i <= c.IndexCount(); ++i) {
      const TVARNEXIndexDefinition* d = c.GetIndexDefinition(i);
      if (!d) continue;
      std::string name, fields, desc;
      TIndexOptions options;
      TIndexCompression compression;
      bool noStats;
      DecodeIndexDefinition(*d, i, name, fields, options, desc, compression, noStats);
      TVARNEXIndexDef* def = FIndexDefs->AddIndexDef();
      def->SetName(name);
      def->SetFields(fields);
      def->SetOptions(options);
      def->SetDescFields(desc);
      def->Compression = compression;
      def->NoKeyStatistics = noStats;
    }
  });
  // Set only after the whole read succeeded; if it throws, the list stays stale and the next
  // Update tries again.
  FIndexDefs->SetUpdated(true);
}

// Names come in list order, so a primary index read from the table is first. Earlier contents of
// List are dropped.
void TVARNEXTable::GetIndexNames(std::vector<std::string>& List) {
  FIndexDefs->Update();
  List.clear();
  for (int i = 0; i < FIndexDefs->Count(); ++i) List.push_back(FIndexDefs->Items(i)->Name());
}

// ---- index selection

std::string TVARNEXTable::GetIndexParams(const std::string& Value, bool FieldsIndex) {
  // Value is either an index name, returned as it is, or with FieldsIndex a list of fields, for
  // which the matching index's name is looked up. An empty value stands for the default order and
  // needs no definitions.
  if (Value.empty()) return {};
  FIndexDefs->Update();
  if (!FieldsIndex) return Value;
  return FIndexDefs->FindIndexForFields(Value)->Name();
}

// On an open table the new index is selected first and the properties are stored after that, so a
// failed selection leaves the old values in place. On a closed table the choice is only stored and
// ApplyIndex uses it later.
void TVARNEXTable::SetIndex(const std::string& Value, bool FieldsIndex) {
  if (Active()) CheckBrowseMode();
  if (Value == FIndexName && FieldsIndex == FFieldsIndex) return;
  if (Active()) {
    SelectIndex(EngineText(GetIndexParams(Value, FieldsIndex)));
    // The master range is built on the fields of the current index, so it has to be set again
    // after the switch and before Resync refills the buffers.
    CheckMasterRange();
  }
  FIndexName = Value;
  FFieldsIndex = FieldsIndex;
  if (Active()) Resync(0);
}

// ---- keys and ranges

bool TVARNEXTable::FindKey(const std::vector<Variant>& KeyValues) {
  // Key buffers are told apart by number: 0 holds the search key, 1 and 2 the start and end of a
  // range, and 3 the range in force. This method fills 0 and lets GotoKey search with it.
  CheckBrowseMode();
  StoreKeyFields(0, KeyValues);
  return GotoKey();
}

// Gives the table's change counters from a single header read, so the values belong together.
// There is no mark for a closed table or a remote cursor, and callers must handle the empty
// result.
std::optional<TVARNEXChangeMark> TVARNEXTable::ChangeMark() const {
  TVARNEXCursor* cursor = Handle();
  if (!Active() || !cursor || cursor->IsRemote()) return std::nullopt;
  const TVARNEXDataHeader h = cursor->GetDataHeader();
  return TVARNEXChangeMark{h.Start.UpdateStamp, h.RecordCount,    h.LastRecordID, h.LastAutoIncID,
                           h.NextFreeRecord,    h.NextEndingRecord, h.LastUpdated};
}

// Same path as FindKey, but the key values arrive as ANSI bytes and are stored through
// StoreAnsiKeyFields instead of as variants.
bool TVARNEXTable::FindAnsiKey(std::span<const std::string_view> KeyBytes) {
  CheckBrowseMode();
  StoreAnsiKeyFields(0, KeyBytes);
  return GotoKey();
}

// Shares key buffer 0 with FindKey, so it replaces any search key stored there.
void TVARNEXTable::FindNearest(const std::vector<Variant>& KeyValues) {
  CheckBrowseMode();
  StoreKeyFields(0, KeyValues);
  GotoNearest();
}

// Searches for the key in buffer 0, which has to be filled first. CursorPosChanged comes before
// the search because the cursor is about to leave the dataset's current record.
bool TVARNEXTable::GotoKey() {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  if (!Handle()) return false;
  // The cursor builds the key from the key buffer's record itself.
  TKeyBuffer* kb = KeyBufferOf(0);
  // Success takes both a match in the engine and a resync of the dataset onto it. If either fails
  // the method returns before DoAfterScroll.
  if (!Handle()->Find(false, kb->Data.data(), kb->FieldCount, false, 0, nullptr) || !ResyncFound()) return false;
  DoAfterScroll();
  return true;
}

// Differs from GotoKey in the fourth argument of Find, which asks for the nearest record. The
// result is not needed: wherever the cursor stops, the dataset is resynced around it.
void TVARNEXTable::GotoNearest() {
  CheckBrowseMode();
  CursorPosChanged();
  if (Handle()) {
    TKeyBuffer* kb = KeyBufferOf(0);
    Handle()->Find(false, kb->Data.data(), kb->FieldCount, true, 0, nullptr);
  }
  Resync(rmCenter);
  DoAfterScroll();
}

// Expects the range ends in buffers 1 and 2. The dataset moves to the first record only if
// ApplyCursorRange reports true; otherwise the position stays.
void TVARNEXTable::ApplyRange() {
  CheckBrowseMode();
  if (ApplyCursorRange()) First();
}

// The cursor is put on the dataset's current record before the range goes, so that Resync reloads
// around that record and the user keeps their place.
void TVARNEXTable::CancelRange() {
  CheckBrowseMode();
  UpdateCursorPos();
  if (ClearCursorRange()) Resync(0);
}

// Stores both ends before applying either, so the cursor never works with a new start and an old
// end.
void TVARNEXTable::SetRange(const std::vector<Variant>& StartValues, const std::vector<Variant>& EndValues) {
  CheckBrowseMode();
  StoreKeyFields(1, StartValues);
  StoreKeyFields(2, EndValues);
  ApplyRange();
}

// Buffer 3 holds the range in force, and its Modified flag tells whether there is one. The
// const_cast is needed because KeyBufferOf is not const; nothing is changed here.
bool TVARNEXTable::Ranged() const {
  TVARNEXDataSet* self = const_cast<TVARNEXTable*>(this);
  return Handle() && self->KeyBufferOf(3)->Modified;
}

// Moves this table to the record on which another dataset of the same table stands. Both must be
// in browse mode, and both must name the same database and table, otherwise an error is raised
// before anything moves.
void TVARNEXTable::GotoCurrent(TVARNEXTable& Table) {
  CheckActive();
  CheckBrowseMode();
  Table.CheckBrowseMode();
  bool same;
  // A database given as a folder is compared as text by CompareTextValues; a named or in-memory
  // one is compared as a name.
  if (ContainsPath(DatabaseName()) && !IsMemoryDatabaseName(DatabaseName()))
    same = CompareTextValues(DatabaseName(), Table.DatabaseName()) == 0;
  else
    same = platform::SameName(DatabaseName(), Table.DatabaseName());
  const std::string ext = Database() && Database()->Handle() ? Database()->Handle()->EngineManager()->DataExtension : ".dat";
  // Both names are given the same extension before they are compared, so a table named with its
  // extension can match one named without it.
  same = same && CompareTextValues(ForceFileExtension(FTableName, ext, ext),
                                   ForceFileExtension(Table.FTableName, ext, ext)) == 0;
  if (!same) DatabaseError(SIncompatibleTables, this);
  // The other table's cursor may be away from the record it shows, for instance after filling its
  // buffers, so it is aligned before its position is copied.
  Table.UpdateCursorPos();
  if (Handle() && Table.Handle()) Handle()->SetToCursor(*Table.Handle());
  DoBeforeScroll();
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

// ---- master/detail

void TVARNEXTable::SetMasterSource(TDataSource* Value) {
  // Refuses a source that already depends on this table, as the two would keep moving each other.
  // Null is accepted and ends the link.
  if (Value && IsLinkedTo(Value)) DatabaseError(SCircularLinks, this);
  FMasterLink.SetDataSource(Value);
}

// Runs when the master moves. ApplyRange then takes the table to the first detail record, unlike
// CheckMasterRange, which leaves the position alone.
void TVARNEXTable::MasterChanged() {
  if (!Active()) return;
  CheckBrowseMode();
  if (FMasterLink.Fields().empty()) return;
  ApplyMasterRange(FMasterLink.Fields());
  ApplyRange();
}

// Used on opening and on a change of index, where the caller does the positioning itself. It
// therefore sets the range on the cursor only and does not call First.
void TVARNEXTable::CheckMasterRange() {
  if (!Handle() || !FMasterLink.Active() || FMasterLink.Fields().empty()) return;
  ApplyMasterRange(FMasterLink.Fields());
  ApplyCursorRange();
}

// Copies the master's link values into the index fields by position, so that a new record falls
// inside the current master range. With one master field and an index on two, only the first is
// filled. The base call comes last and finds the values already in place.
void TVARNEXTable::DoOnNewRecord() {
  if (FMasterLink.Active() && !FMasterLink.Fields().empty()) {
    const auto& master = FMasterLink.Fields();
    for (std::size_t i = 0; i < master.size() && static_cast<int>(i) < IndexFieldCount(); ++i)
      GetIndexField(static_cast<int>(i))->Assign(master[i]);
  }
  TVARNEXDBDataSet::DoOnNewRecord();
}

// Writes cached updates to the source table, in a transaction of its own if none is running, and
// lets OnCachedUpdateError decide about records that are refused.
void TVARNEXTable::ApplyCacheToSource(TVARNEXCursor& Cache, TVARNEXCursor& Source) {
  // The source cursor reports the records it cannot take; the record shown to the handler
  // lives only as long as the buffers of the apply.
  auto unhook = platform::ScopeGuard([&] {
    Source.OnCacheError = nullptr;
    FCacheErrorRecord.reset();
  });
  // Without a handler no hook is set, and how a refused record is dealt with is left to the
  // cursor.
  if (OnCachedUpdateError)
    Source.OnCacheError = [this, &Source](std::int32_t RecordNumber, std::uint16_t, std::uint8_t* RecordBuffer,
                                          std::uint8_t* OldRecordBuffer, const std::exception& E,
                                          std::uint8_t OperationType, bool Retrying, std::uint8_t& Response) {
      if (!FCacheErrorRecord) FCacheErrorRecord = std::make_unique<components::TVARNEXRecord>();
      // On a retry the record keeps its earlier binding to the buffers. Binding again is needed
      // only when a new failing record is reported.
      if (!Retrying) FCacheErrorRecord->BindRecord(&Source, RecordNumber, false, RecordBuffer, OldRecordBuffer);
      FCacheErrorRecord->BeginEdit();
      // uaFail is the answer if the handler does not choose an action itself.
      TUpdateAction action = uaFail;
      OnCachedUpdateError(this, *FCacheErrorRecord, E, static_cast<TUpdateType>(OperationType), action);
      // The handler may already have ended the edit, so this is done only if it is still open.
      if (FCacheErrorRecord->IsEditing()) FCacheErrorRecord->EndEdit();
      Response = UpdateActionResponse(action);
    };
  TVARNEXDatabase* d = Database();
  // Inside a caller's transaction the updates join it, and committing or rolling back stays the
  // caller's business.
  if (!d || d->InTransaction()) {
    TVARNEXDBDataSet::ApplyCacheToSource(Cache, Source);
    return;
  }
  d->StartTransaction();
  {
    // The guard lives only in this inner block: an exception while applying rolls everything back,
    // and by the time of Commit the guard is gone.
    auto rollback = OnFailure([&] { d->Rollback(); });
    TVARNEXDBDataSet::ApplyCacheToSource(Cache, Source);
  }
  d->Commit();
}

// ---- creating and restructuring

void TVARNEXTable::CheckDefinitionLimits() {
  // Has to pass before BuildDefinitions, which places indexes into a fixed number of slots without
  // checking.
  if (FFieldDefs->Count() > MaxTableFieldDefs)
    DatabaseErrorFmt(STooManyFieldDefs, {std::to_string(FFieldDefs->Count())}, this);
  int primaries = 0;
  for (int i = 0; i < FIndexDefs->Count(); ++i)
    if (FIndexDefs->Items(i)->Options() & ixPrimary) ++primaries;
  if (primaries > 1) DatabaseError(SOnePrimaryIndex, this);
  // The primary index has its own slot and does not count against the limit: five definitions, one
  // of them primary, make four secondary ones.
  const int secondary = FIndexDefs->Count() - primaries;
  if (secondary > MaxSecondaryIndexDefs) DatabaseErrorFmt(STooManyIndexDefs, {std::to_string(secondary)}, this);
}

// Moves the primary index to position 0, as BuildDefinitions looks for it only there. The list A,
// B, P, C becomes P, A, B, C. The loop starts at 1 because a primary at 0 needs no move.
void TVARNEXTable::PutPrimaryFirst(bool Altering) {
  (void)Altering;  // both forms keep the others in their order
  for (int i = 1; i < FIndexDefs->Count(); ++i) {
    if (!(FIndexDefs->Items(i)->Options() & ixPrimary)) continue;
    if (FIndexDefs->Items(0)->Options() & ixPrimary) DatabaseError(SOnePrimaryIndex, this);
    // Built in a separate list and assigned back at the end, so FIndexDefs stays whole while it is
    // being read.
    TVARNEXIndexDefs reordered(this);
    reordered.AddIndexDef()->Assign(FIndexDefs->Items(i));
    for (int j = 0; j < FIndexDefs->Count(); ++j)
      if (j != i) reordered.AddIndexDef()->Assign(FIndexDefs->Items(j));
    FIndexDefs->Assign(&reordered);
    // Without this a later Update could reread the list from the table and lose the definitions
    // prepared by the caller.
    FIndexDefs->SetUpdated(true);
    return;
  }
}

// Encodes both lists for the engine. Field numbers must be assigned and the primary index moved to
// the front before the call, because keys are stored as field numbers and only the first
// definition is tested for ixPrimary.
void TVARNEXTable::BuildDefinitions(std::vector<TVARNEXFieldDefinition>& Fields,
                                    std::vector<TVARNEXIndexDefinition>& Indexes, std::uint8_t& IndexCount,
                                    const std::string& TextIndexFields) {
  Fields.assign(static_cast<std::size_t>(FFieldDefs->Count()), TVARNEXFieldDefinition{});
  for (int i = 0; i < FFieldDefs->Count(); ++i)
    EncodeFieldDefinition(Fields[static_cast<std::size_t>(i)], *FFieldDefs->Items(i), FFieldDefs->Items(i)->FieldNo());
  // The slot decides the role: 0 is the primary index, secondary ones follow from 1, and
  // TextIndexSlot is kept for the text index. Unused slots stay blank.
  Indexes.assign(32, TVARNEXIndexDefinition{});
  EncodeIndexDefinition(Indexes[TextIndexSlot], "Sys Text", TextIndexFields, 0, "", icFull, true);
  const int n = FIndexDefs->Count();
  const bool primary = n > 0 && (FIndexDefs->Items(0)->Options() & ixPrimary);
  // Without a primary index, slot 0 is left empty. Three definitions including a primary fill
  // slots 0 to 2 and give IndexCount 2; three without one fill slots 1 to 3 and give 3.
  const int first = primary ? 0 : 1;
  for (int i = 0; i < n; ++i) {
    const TVARNEXIndexDef* d = FIndexDefs->Items(i);
    EncodeIndexDefinition(Indexes[static_cast<std::size_t>(first + i)], d->Name(), d->Fields(), d->Options(),
                          d->DescFields(), d->Compression, d->NoKeyStatistics);
  }
  IndexCount = static_cast<std::uint8_t>(primary ? n - 1 : n);
}

namespace {
// Null and empty differ: no vector gives a null pointer, an empty vector an empty list. The result
// points to the caller's List, which must outlive the engine call.
TVARNEXLocaleStringList* StopWordsOf(const std::vector<std::string>* Words, TVARNEXLocaleStringList& List) {
  if (!Words) return nullptr;
  for (const std::string& w : *Words) List.Add(Utf8ToAnsi(w));
  return &List;
}
}  // namespace

// Creates the table from the definition lists. The steps depend on each other: fields are
// gathered, limits checked, numbers given, the primary index moved and only then everything
// encoded. The engine is not touched before that, so a bad definition fails early.
void TVARNEXTable::CreateTable(std::uint32_t NewLocaleID, std::uint16_t NewUserMajorVersion,
                               std::uint16_t NewUserMinorVersion, bool NewEncrypted, const std::string& NewPassword,
                               const std::string& NewDescription, std::int32_t NewIndexPageSize,
                               std::int32_t NewBlobBlockSize, std::int32_t NewLastAutoIncValue,
                               const std::string& NewTextIndexFields, const std::vector<std::string>* NewTextIndexStopWords,
                               const std::string& NewTextIndexSpaceChars, const std::string& NewTextIndexIncludeChars) {
  CheckInactive();
  // Field definitions come from the first source that has some: this table's own list, then the
  // dataset's data fields, then the base class's definitions. Calculated and lookup fields are
  // passed over, since they are not stored.
  if (FFieldDefs->Count() == 0) {
    for (int i = 0; i < Fields().Count(); ++i) {
      TField* f = Fields()[i];
      if (f->FieldKind() != fkData) continue;
      FFieldDefs->Add(f->FieldName(), f->DataType(), f->Size(), f->Required, "", "", "", "", fcNoChange, 0,
                      f->FieldNo());
    }
  }
  if (FFieldDefs->Count() == 0) FFieldDefs->Assign(&TVARNEXDBDataSet::FieldDefs());
  CheckDefinitionLimits();
  // A new table numbers its fields 1 to n in list order, whatever they had before: 2, 5, 9 become
  // 1, 2, 3.
  for (int i = 0; i < FFieldDefs->Count(); ++i) FFieldDefs->Items(i)->SetFieldNo(i + 1);
  PutPrimaryFirst(false);
  std::vector<TVARNEXFieldDefinition> fields;
  std::vector<TVARNEXIndexDefinition> indexes;
  std::uint8_t indexCount = 0;
  BuildDefinitions(fields, indexes, indexCount, NewTextIndexFields);

  TDatabaseUse use(this, 3);
  TVARNEXCursor* c = GetTempCursor(false, true);
  auto release = platform::ScopeGuard([&] { FreeTempCursor(c); });
  // GetTempCursor copied the table's ReadOnly setting, which must not apply to a cursor that is to
  // create files.
  c->ReadOnly = false;
  TVARNEXLocaleStringList stopWords;
  c->CreateTable(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted, Utf8ToAnsi(NewPassword),
                 Utf8ToAnsi(NewDescription), NewIndexPageSize, NewBlobBlockSize, NewLastAutoIncValue,
                 StopWordsOf(NewTextIndexStopWords, stopWords),
                 NewTextIndexSpaceChars.empty() ? DefaultTextIndexSpaceChars() : StringToCharSet(NewTextIndexSpaceChars),
                 NewTextIndexIncludeChars.empty() ? DefaultTextIndexIncludeChars()
                                                  : StringToCharSet(NewTextIndexIncludeChars),
                 false, static_cast<std::uint16_t>(fields.size()), fields, indexCount, indexes, false);
  // The next use of the index definitions reads them back from the table just created.
  FIndexDefs->SetUpdated(false);
}

// Restructures the table to match what the two lists hold now. They are not updated here, as that
// could overwrite the caller's edits, so the caller has to load them before changing them.
void TVARNEXTable::AlterTable(std::uint32_t NewLocaleID, std::uint16_t NewUserMajorVersion,
                              std::uint16_t NewUserMinorVersion, bool NewEncrypted, const std::string& NewPassword,
                              const std::string& NewDescription, std::int32_t NewIndexPageSize,
                              std::int32_t NewBlobBlockSize, std::int32_t NewLastAutoIncValue,
                              const std::string& NewTextIndexFields, const std::vector<std::string>* NewTextIndexStopWords,
                              const std::string& NewTextIndexSpaceChars, const std::string& NewTextIndexIncludeChars,
                              bool SuppressBackups) {
  CheckInactive();
  CheckDefinitionLimits();
  // Existing fields keep their numbers, and only those with number 0, the new ones, get the next
  // ones up. Numbers 1, 2, 0, 5, 0 become 1, 2, 6, 5, 7.
  int highest = 0;
  for (int i = 0; i < FFieldDefs->Count(); ++i) highest = std::max(highest, FFieldDefs->Items(i)->FieldNo());
  for (int i = 0; i < FFieldDefs->Count(); ++i)
    if (FFieldDefs->Items(i)->FieldNo() == 0) FFieldDefs->Items(i)->SetFieldNo(++highest);
  PutPrimaryFirst(true);
  std::vector<TVARNEXFieldDefinition> fields;
  std::vector<TVARNEXIndexDefinition> indexes;
  std::uint8_t indexCount = 0;
  BuildDefinitions(fields, indexes, indexCount, NewTextIndexFields);

  TDatabaseUse use(this, 3);
  TVARNEXCursor* c = GetTempCursor(false, true);
  // The hooks capture this table and are dropped before the cursor is closed, so closing cannot
  // call back into the handlers.
  auto release = platform::ScopeGuard([&] {
    c->OnProgress = nullptr;
    c->OnDataLost = nullptr;
    FreeTempCursor(c);
  });
  if (OnAlterProgress) c->OnProgress = [this](std::uint16_t p) { OnAlterProgress(this, p); };
  if (OnDataLost)
    c->OnDataLost = [this](std::uint8_t Cause, const std::string& Info, bool& Continue, bool& Stop) {
      OnDataLost(this, Cause, AnsiToUtf8(Info), Continue, Stop);
    };
  TVARNEXLocaleStringList stopWords;
  c->AlterTable(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted, Utf8ToAnsi(NewPassword),
                Utf8ToAnsi(NewDescription), NewIndexPageSize, NewBlobBlockSize, NewLastAutoIncValue,
                StopWordsOf(NewTextIndexStopWords, stopWords),
                NewTextIndexSpaceChars.empty() ? DefaultTextIndexSpaceChars() : StringToCharSet(NewTextIndexSpaceChars),
                NewTextIndexIncludeChars.empty() ? DefaultTextIndexIncludeChars()
                                                 : StringToCharSet(NewTextIndexIncludeChars),
                SuppressBackups, static_cast<bool>(OnAlterProgress), static_cast<bool>(OnDataLost),
                static_cast<std::uint16_t>(fields.size()), fields, indexCount, indexes);
  // Only reached on success: both lists are then reread from the restructured table, while after
  // an exception the caller's definitions remain for another try.
  FIndexDefs->SetUpdated(false);
  FFieldDefs->SetUpdated(false);
}

// ---- indexes

void TVARNEXTable::AddIndex(const std::string& Name, const std::string& Fields, TIndexOptions Options,
                            const std::string& DescFields, TIndexCompression Compression, bool NoKeyStatistics) {
  // Field names are turned into numbers below, which needs current field definitions.
  FFieldDefs->Update();
  // ixDescending without a list means that all key fields descend: "A;B" then also becomes the
  // list of descending fields.
  const std::string desc = (Options & ixDescending) && DescFields.empty() ? Fields : DescFields;
  TVARNEXIndexDefinition d;
  EncodeIndexDefinition(d, Name, Fields, Options, desc, Compression, NoKeyStatistics);
  if (Active()) {
    CheckBrowseMode();
    CursorPosChanged();
  }
  // A guard rather than a last statement, so the index list is reread even if building the index
  // fails.
  auto flag = platform::ScopeGuard([&] { FIndexDefs->SetUpdated(false); });
  WithCursor({.Flag = duIndexDefinitions, .Open = true, .Exclusive = true}, [&](TVARNEXCursor& c) {
    // The cursor may be the table's own and live on after this call, so the hooks must be taken
    // off it in any case.
    auto hooks = platform::ScopeGuard([&] {
      c.OnProgress = nullptr;
      c.OnDataLost = nullptr;
    });
    if (OnIndexProgress) c.OnProgress = [this](std::uint16_t p) { OnIndexProgress(this, p); };
    if (OnDataLost)
      c.OnDataLost = [this](std::uint8_t Cause, const std::string& Info, bool& Continue, bool& Stop) {
        OnDataLost(this, Cause, AnsiToUtf8(Info), Continue, Stop);
      };
    if (Options & ixPrimary)
      c.AddPrimaryIndex(d, false, static_cast<bool>(OnIndexProgress), static_cast<bool>(OnDataLost));
    else
      c.AddSecondaryIndex(d, false, static_cast<bool>(OnIndexProgress), static_cast<bool>(OnDataLost));
  });
}

// Works on an open or a closed table. If the open table was ordered by the deleted index, the
// choice is cleared, the index information is read again and the records are reloaded.
void TVARNEXTable::DeleteIndex(const std::string& Name) {
  if (Active()) CheckBrowseMode();
  const bool own = Handle() != nullptr;
  auto flag = platform::ScopeGuard([&] { FIndexDefs->SetUpdated(false); });
  WithCursor({.Flag = duIndexDefinitions, .Open = true, .Exclusive = true},
             [&](TVARNEXCursor& c) { c.DeleteIndex(EngineText(Name)); });
  if (own && platform::SameName(Name, FIndexName)) {
    FIndexName.clear();
    FFieldsIndex = false;
    GetIndexInfo();
    Resync(0);
  }
}

// No index can remain selected afterwards, so unlike DeleteIndex an open table drops its choice
// without comparing names.
void TVARNEXTable::DeleteAllIndexes() {
  if (Active()) CheckBrowseMode();
  const bool own = Handle() != nullptr;
  auto flag = platform::ScopeGuard([&] { FIndexDefs->SetUpdated(false); });
  WithCursor({.Flag = duIndexDefinitions, .Open = true, .Exclusive = true},
             [&](TVARNEXCursor& c) { c.DeleteAllIndexes(); });
  if (own) {
    FIndexName.clear();
    FFieldsIndex = false;
    GetIndexInfo();
    Resync(0);
  }
}

// ---- maintenance

void TVARNEXTable::DeleteTable() {
  // The temporary cursor is never opened, only given the name and exclusive mode.
  CheckInactive();
  TDatabaseUse use(this, 3);
  TVARNEXCursor* c = GetTempCursor(false, true);
  auto release = platform::ScopeGuard([&] { FreeTempCursor(c); });
  c->DeleteTable();
}

// Renames through an unopened cursor, then follows the new name. If the rename throws, FTableName
// is unchanged.
void TVARNEXTable::RenameTable(const std::string& NewTableName) {
  CheckInactive();
  TDatabaseUse use(this, 3);
  TVARNEXCursor* c = GetTempCursor(false, true);
  auto release = platform::ScopeGuard([&] { FreeTempCursor(c); });
  c->RenameTable(EngineText(NewTableName));
  // The cursor may keep the old name after renaming the files.
  const std::string renamed = AnsiToUtf8(c->TableName());
  // Renaming "orders" to "sales" stores "sales" either way: if the cursor still says "orders" the
  // requested name is taken, otherwise the one it reports.
  FTableName = platform::SameName(renamed, FTableName) ? NewTableName : renamed;
}

// An open table has to drop its buffered records as well and tell its listeners; otherwise it
// would go on showing deleted rows. A closed one needs only a temporary exclusive cursor.
void TVARNEXTable::EmptyTable() {
  if (Active()) {
    CheckBrowseMode();
    Handle()->EmptyTable();
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  WithCursor({.Flag = duMaintenance, .Open = true, .Exclusive = true}, [&](TVARNEXCursor& c) { c.EmptyTable(); });
}

// Needs the table closed, as it works through its own exclusive cursor. The progress hook is
// removed before that cursor is freed.
void TVARNEXTable::OptimizeTable(const std::string& OptimizeIndexName, bool SuppressBackups) {
  CheckInactive();
  TDatabaseUse use(this, 3);
  TVARNEXCursor* c = GetTempCursor(false, true);
  auto release = platform::ScopeGuard([&] {
    c->OnProgress = nullptr;
    FreeTempCursor(c);
  });
  if (OnOptimizeProgress) c->OnProgress = [this](std::uint16_t p) { OnOptimizeProgress(this, p); };
  c->OptimizeTable(EngineText(OptimizeIndexName), SuppressBackups, static_cast<bool>(OnOptimizeProgress));
}

// The returned hook refers to Event and does not copy it, so Event must outlive the hook; the
// callers pass members of the table. An unset event gives an empty hook.
TVARNEXDataSet::TProgressHook TVARNEXTable::ProgressOf(const TProgressEvent& Event) {
  if (!Event) return nullptr;
  return [this, &Event](std::uint16_t p) { Event(this, p); };
}

// Shared by verify, repair and upgrade. Unlike WithCursor it insists on a closed table and uses an
// exclusive cursor that is not opened beforehand. The hooks hold references to Progress and Log,
// which is fine for member events, and both are cleared before the cursor is freed.
template <typename F>
auto TVARNEXTable::WithLoggedCursor(const TSteppedProgressEvent& Progress, const TLogEvent& Log, F&& Body)
    -> decltype(Body(std::declval<TVARNEXCursor&>())) {
  CheckInactive();
  TDatabaseUse use(this, 3);
  TVARNEXCursor* c = GetTempCursor(false, true);
  auto release = platform::ScopeGuard([&] {
    c->OnSteppedProgress = nullptr;
    c->OnLog = nullptr;
    FreeTempCursor(c);
  });
  if (Progress)
    c->OnSteppedProgress = [this, &Progress](const std::string& Step, std::uint16_t p) {
      Progress(this, AnsiToUtf8(Step), p);
    };
  if (Log) c->OnLog = [this, &Log](const std::string& Line) { Log(this, AnsiToUtf8(Line)); };
  return Body(*c);
}

// Verifying is the engine's repair call with its first flag set; RepairTable passes false there.
bool TVARNEXTable::VerifyTable() {
  return WithLoggedCursor(OnVerifyProgress, OnVerifyLog, [&](TVARNEXCursor& c) {
    return c.RepairTable(true, false, static_cast<bool>(OnVerifyProgress), static_cast<bool>(OnVerifyLog), false,
                         false);
  });
}

bool TVARNEXTable::RepairTable(bool ForceIndexRebuild) {
  return WithLoggedCursor(OnRepairProgress, OnRepairLog, [&](TVARNEXCursor& c) {
    return c.RepairTable(false, false, static_cast<bool>(OnRepairProgress), static_cast<bool>(OnRepairLog),
                         ForceIndexRebuild, false);
  });
}

void TVARNEXTable::UpgradeTable() {
  WithLoggedCursor(OnUpgradeProgress, OnUpgradeLog, [&](TVARNEXCursor& c) {
    c.UpgradeTable(static_cast<bool>(OnUpgradeProgress), static_cast<bool>(OnUpgradeLog));
  });
}

// Also runs on the open table's own cursor, so the guard must remove the progress hook from it
// afterwards.
void TVARNEXTable::CopyTable(const std::string& NewDatabaseName, const std::string& NewTableName, bool CopyData) {
  WithCursor({.Flag = duMaintenance, .Open = true}, [&](TVARNEXCursor& c) {
    auto clear = platform::ScopeGuard([&] { c.OnProgress = nullptr; });
    c.OnProgress = ProgressOf(OnCopyProgress);
    c.CopyTable(EngineText(NewDatabaseName), EngineText(NewTableName), true, static_cast<bool>(OnCopyProgress),
                CopyData);
  });
}

// The progress hook is passed as an argument and not set on the cursor, so nothing has to be
// cleared, even when the open table's own cursor is used.
void TVARNEXTable::ImportTable(const std::string& FileToImport, char Delimiter, bool ReadHeaders,
                               const std::vector<std::string>* FieldsToImport, const std::string& DateFormat,
                               const std::string& TimeFormat, char DecSeparator) {
  WithCursor({.Flag = duMaintenance, .Open = true}, [&](TVARNEXCursor& c) {
    ImportFromCursorFile(c, FileToImport, Delimiter, ReadHeaders, FieldsToImport, DateFormat, TimeFormat,
                         DecSeparator, ProgressOf(OnImportProgress));
  });
}

void TVARNEXTable::ExportTable(const std::string& ExportToFile, char Delimiter, bool WriteHeaders,
                               const std::vector<std::string>* FieldsToExport, const std::string& DateFormat,
                               const std::string& TimeFormat, char DecSeparator) {
  WithCursor({.Flag = duMaintenance, .Open = true}, [&](TVARNEXCursor& c) {
    ExportFromCursor(c, ExportToFile, Delimiter, WriteHeaders, FieldsToExport, DateFormat, TimeFormat, DecSeparator,
                     ProgressOf(OnExportProgress));
  });
}

void TVARNEXTable::LoadFromStream(TStream& SourceStream) {
  WithCursor({.Flag = duMaintenance, .Open = true},
             [&](TVARNEXCursor& c) { LoadCursorFromStream(c, SourceStream, ProgressOf(OnLoadFromStreamProgress)); });
}

void TVARNEXTable::SaveToStream(TStream& DestStream) {
  WithCursor({.Flag = duMaintenance, .Open = true},
             [&](TVARNEXCursor& c) { SaveCursorToStream(c, DestStream, ProgressOf(OnSaveToStreamProgress)); });
}

void TVARNEXTable::LockTable() {
  CheckActive();
  if (Handle()) Handle()->LockTable();
}
void TVARNEXTable::UnlockTable() {
  CheckActive();
  if (Handle()) Handle()->UnlockTable();
}
bool TVARNEXTable::RecordIsLocked() {
  CheckActive();
  // Puts the cursor on the record the dataset shows, as the question concerns that record and not
  // where the cursor was last left.
  UpdateCursorPos();
  return Handle() && Handle()->RecordIsLocked();
}
bool TVARNEXTable::TableIsLocked() {
  CheckActive();
  return Handle() && Handle()->TableIsLocked();
}
bool TVARNEXTable::LockSemaphore(std::int32_t Value) {
  // False also covers the case of an active dataset without a cursor.
  CheckActive();
  return Handle() && Handle()->LockSemaphore(Value);
}
bool TVARNEXTable::UnlockSemaphore(std::int32_t Value) {
  CheckActive();
  return Handle() && Handle()->UnlockSemaphore(Value);
}

// ---- header and state

bool TVARNEXTable::Exists() {
  // An open table is taken to exist without asking the engine, and an empty name or a database
  // without a handle counts as not existing rather than as an error.
  if (Active()) return true;
  if (FTableName.empty()) return false;
  TDatabaseUse use(this, 3);
  if (!DBHandle()) return false;
  return DBHandle()->TableExists(EngineText(FTableName), false, false);
}

// The folder is the local directory, or the remote database name when one is set. "C:\data" and
// "orders" give "C:\data\orders".
std::string TVARNEXTable::FullTableName() {
  CheckActive();
  const std::string base = Database()->Session() && Database()->RemoteDatabase().empty() ? Database()->Directory()
                                                                                          : Database()->RemoteDatabase();
  return AddTrailingBackslash(base) + FTableName;
}

std::int64_t TVARNEXTable::TableSize() {
  CheckActive();
  return Handle()->TableSize();
}

std::int32_t TVARNEXTable::PhysicalRecordCount() {
  CheckActive();
  return Handle() ? Handle()->TotalRecordCount() : 0;
}

// This and the following readers work on a closed table too. They leave Open at its default, while
// the text index readers further down ask for an opened cursor.
std::int32_t TVARNEXTable::IndexPageSize() {
  return WithCursor({.Flag = duMaintenance}, [](TVARNEXCursor& c) { return c.IndexPageSize(); });
}
std::int32_t TVARNEXTable::BlobBlockSize() {
  return WithCursor({.Flag = duMaintenance}, [](TVARNEXCursor& c) { return c.BlobBlockSize(); });
}
std::int32_t TVARNEXTable::LastAutoIncValue() {
  return WithCursor({.Flag = duMaintenance}, [](TVARNEXCursor& c) { return c.LastAutoIncID(); });
}
std::string TVARNEXTable::VersionNum() {
  return WithCursor({.Flag = duMaintenance}, [](TVARNEXCursor& c) { return c.VersionNum(); });
}
std::uint16_t TVARNEXTable::UserMajorVersion() {
  return WithCursor({.Flag = duMaintenance}, [](TVARNEXCursor& c) { return c.UserMajorVersion(); });
}
std::uint16_t TVARNEXTable::UserMinorVersion() {
  return WithCursor({.Flag = duMaintenance}, [](TVARNEXCursor& c) { return c.UserMinorVersion(); });
}
std::uint32_t TVARNEXTable::LocaleID() {
  return WithCursor({.Flag = duMaintenance}, [](TVARNEXCursor& c) { return c.GetLocaleID(); });
}
std::string TVARNEXTable::Description() {
  return WithCursor({.Flag = duMaintenance}, [](TVARNEXCursor& c) { return AnsiToUtf8(c.Description()); });
}
double TVARNEXTable::LastUpdated() {
  return WithCursor({.Flag = duMaintenance}, [](TVARNEXCursor& c) { return c.LastUpdated(); });
}
bool TVARNEXTable::Encrypted() {
  return WithCursor({.Flag = duMaintenance}, [](TVARNEXCursor& c) { return c.Encrypted(); });
}

// Field definitions are updated first because the text index holds field numbers that must become
// names. An empty string comes back if the slot has no definition.
std::string TVARNEXTable::TextIndexFields() {
  FFieldDefs->Update();
  return WithCursor({.Flag = duMaintenance, .Open = true}, [&](TVARNEXCursor& c) {
    const TVARNEXIndexDefinition* d = c.GetIndexDefinition(TextIndexSlot);
    if (!d) return std::string();
    std::string name, fields, desc;
    TIndexOptions options;
    TIndexCompression compression;
    bool noStats;
    DecodeIndexDefinition(*d, TextIndexSlot, name, fields, options, desc, compression, noStats);
    return fields;
  });
}

std::vector<std::string> TVARNEXTable::TextIndexStopWords() {
  return WithCursor({.Flag = duMaintenance, .Open = true}, [](TVARNEXCursor& c) {
    // The list belongs to the cursor, which may be freed when the body returns, so the words are
    // copied out and converted here.
    const TVARNEXLocaleStringList& words = c.TextStopWords();
    std::vector<std::string> list;
    for (std::int32_t i = 0; i < words.Count(); ++i) list.push_back(AnsiToUtf8(words[i]));
    return list;
  });
}

std::string TVARNEXTable::TextIndexSpaceChars() {
  return WithCursor({.Flag = duMaintenance, .Open = true},
                    [](TVARNEXCursor& c) { return AnsiToUtf8(CharSetToString(c.TextSpaceChars())); });
}

std::string TVARNEXTable::TextIndexIncludeChars() {
  return WithCursor({.Flag = duMaintenance, .Open = true},
                    [](TVARNEXCursor& c) { return AnsiToUtf8(CharSetToString(c.TextIncludeChars())); });
}

// ---- provider support

bool TVARNEXTable::FieldsExist(const TVARNEXIndexDef& Def) {
  // An index is usable for a provider only if every field of it is present in the dataset; a
  // single missing one rules it out.
  for (const std::string& n : ExtractFieldNames(Def.Fields()))
    if (!FindField(n)) return false;
  return true;
}

// The base class's answer has priority. Otherwise the first unique index in list order whose
// fields are all present is used; with no fields in the dataset yet, that presence check is
// skipped.
std::string TVARNEXTable::PSGetKeyFields() {
  std::string keys = TVARNEXDBDataSet::PSGetKeyFields();
  if (!keys.empty() || !Exists()) return keys;
  FIndexDefs->Update();
  for (int i = 0; i < FIndexDefs->Count(); ++i) {
    const TVARNEXIndexDef* d = FIndexDefs->Items(i);
    if ((d->Options() & ixUnique) && (Fields().Count() == 0 || FieldsExist(*d))) return d->Fields();
  }
  return {};
}

// Picks the order in steps: the index chosen by name or by fields, then the primary index, then
// the first unique one. An index with a field missing from the dataset is passed over at each
// step. The caller owns the returned copy; null means that none fits.
std::unique_ptr<TIndexDef> TVARNEXTable::PSGetDefaultOrder() {
  FIndexDefs->Update();
  TVARNEXIndexDef* chosen = nullptr;
  try {
    if (!IndexName().empty()) chosen = FIndexDefs->Find(IndexName());
    else if (!IndexFieldNames().empty()) chosen = FIndexDefs->GetIndexForFields(IndexFieldNames(), false);
  } catch (const EDatabaseError&) {
    // An index that cannot be found is no error here, and the search goes on with the primary and
    // unique ones.
    chosen = nullptr;
  }
  if (chosen && !FieldsExist(*chosen)) chosen = nullptr;
  for (TIndexOptions wanted : {ixPrimary, ixUnique}) {
    // Testing chosen in the loop condition stops at the first match and turns the later pass into
    // a no-op.
    for (int i = 0; !chosen && i < FIndexDefs->Count(); ++i) {
      TVARNEXIndexDef* d = FIndexDefs->Items(i);
      if ((d->Options() & wanted) && FieldsExist(*d)) chosen = d;
    }
  }
  if (!chosen) return nullptr;
  auto copy = std::make_unique<TIndexDef>(nullptr);
  copy->Assign(chosen);
  return copy;
}

std::unique_ptr<TIndexDefs> TVARNEXTable::PSGetIndexDefs(TIndexOptions IndexTypes) {
  FIndexDefs->Update();
  // GetIndexDefs works on the base type, so the definitions are first copied into a plain list;
  // the filter by type happens there.
  TIndexDefs all(nullptr);
  for (int i = 0; i < FIndexDefs->Count(); ++i) all.AddIndexDef()->Assign(FIndexDefs->Items(i));
  return GetIndexDefs(all, IndexTypes);
}

// Turns parameters into a range with equal ends. The same values go into key buffers 1 and 2, so a
// single parameter of 7 leaves the records whose key is 7. Without parameters an open table loses
// its range.
void TVARNEXTable::PSSetParams(TParams* Params) {
  if (Params && Params->Count() > 0) {
    Open();
    for (int key : {1, 2}) {
      SelectKeyBuffer(key, true);
      for (int i = 0; i < Params->Count(); ++i) {
        TParam* p = Params->Items(i);
        // Unnamed parameters go by position in the index, named ones by field name.
        // SelectKeyBuffer has directed the fields to the key buffer, so SetValue changes the range
        // end and Post stores it without touching a record.
        TField* f = p->Name.empty() ? GetIndexField(i) : FieldByName(p->Name);
        f->SetValue(p->Value());
      }
      Post();
    }
    ApplyRange();
  } else if (Active()) {
    CancelRange();
  }
  PSReset();
}

// Refreshes the cursor as well, so the next read sees changes made by others.
void TVARNEXTable::PSReset() {
  TVARNEXDBDataSet::PSReset();
  if (Handle()) Handle()->Refresh();
}

}  // namespace varnex
