/*
 * Connects the engine's callback events to the handlers a program sets on its engine instance, and
 * runs custom functions for expressions. InstallEngineEvents fills the event slots with lambdas
 * that forward to the Do functions; these find the session and database components by their
 * managers, convert text between the engine's ANSI and the program's UTF-8, and call the handler.
 * Row triggers and error events share one record object per cursor: a before trigger opens an edit
 * on the caller's buffer, and the after trigger or a failed write ends it, unless a retry is asked
 * for.
 */
#include "engine/components/varnexdb_events.h"
#include "engine/support/varnexlb_unaligned.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>

#include "engine/components/varnexdb_database.h"
#include "engine/components/varnexdb_engine.h"
#include "engine/components/varnexdb_functions.h"
#include "engine/components/varnexdb_recorddataset.h"
#include "engine/components/varnexdb_session.h"
#include "engine/cursor/varnexcu_cursor.h"
#include "engine/storage/varnexen_database.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_convert.h"
#include "engine/support/varnexlb_exprservices.h"
#include "engine/support/varnexlb_numeric.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

using namespace platform::db;

namespace {

// The program's session component over a session manager, and its database component over a
// database manager.
TVARNEXSession* SessionOf(TVARNEXEngineInstance& I, TVARNEXSessionManager* Manager) {
  if (!Manager) return nullptr;
  for (std::int32_t i = 0; i < I.SessionCount(); ++i) {
    TVARNEXSession* s = I.GetSession(i);
    // Only an active session counts as a match; if none fits, the handler is still called, with a
    // null session.
    if (s->Active() && s->Handle() == Manager) return s;
  }
  return nullptr;
}

// Searches only the session found by SessionOf, so a null session also means a null database for
// the handler.
TVARNEXDatabase* DatabaseOf(TVARNEXSession* Session, TVARNEXDatabaseManager* Manager) {
  if (!Session || !Manager) return nullptr;
  for (int i = 0; i < Session->DatabaseCount(); ++i)
    if (Session->GetDatabase(i)->Handle() == Manager) return Session->GetDatabase(i);
  return nullptr;
}

// The record object, kept with the cursor, and the record buffer it shows.
struct TCallbackRecord : TVARNEXCursor::TCallbackObject {
  components::TVARNEXRecord Record;
  // Not owned: it points into the buffer of the write in progress and is used only to tell whether
  // an open edit belongs to that same buffer.
  std::uint8_t* Bound = nullptr;
};

// Creates the holder on first use and leaves it with the cursor. The static_cast relies on
// CallbackRecordObject holding nothing but a TCallbackRecord. Code that only wants to know whether
// an edit is open tests the pointer first, so that asking does not create a record.
TCallbackRecord& HolderOf(TVARNEXCursor* Cursor) {
  if (!Cursor->CallbackRecordObject) Cursor->CallbackRecordObject = std::make_unique<TCallbackRecord>();
  return static_cast<TCallbackRecord&>(*Cursor->CallbackRecordObject);
}

components::TVARNEXRecord& RecordOf(TVARNEXCursor* Cursor) { return HolderOf(Cursor).Record; }

// Loads the record object in edit state unless it is editing this buffer already. An edit
// of another buffer is left from a write that has gone (a retry that never succeeded): the
// new binding ends it on the live buffers.
void EditRecord(TVARNEXCursor* Cursor, std::int32_t RecordNumber, std::uint8_t* Buffer, std::uint8_t* Old) {
  TCallbackRecord& h = HolderOf(Cursor);
  // The same buffer still in edit means a before trigger or an earlier error event has begun this
  // write's edit. Binding again would replace the old buffer given then, so the running edit is
  // kept.
  if (h.Record.IsEditing() && h.Bound == Buffer) return;
  h.Record.BindRecord(Cursor, RecordNumber, true, Buffer, Old);
  h.Bound = Buffer;
  h.Record.BeginEdit();
}

// Runs a handler: engine errors pass unchanged, any other exception becomes Code with its
// message.
template <typename F>
void Converted(TVARNEXEngineInstance& I, std::uint16_t Code, TVARNEXErrorDetails Details, F&& Handler) {
  // The engine error clause has to come first, or the general one would wrap such errors in Code
  // and lose their own. An exception not derived from std::exception matches neither clause and
  // passes through as it is.
  try {
    Handler();
  } catch (const EVARNEXEngineError&) {
    throw;
  } catch (const std::exception& e) {
    Details.Message = e.what();
    I.Handle()->RaiseError(Code, Details);
  }
}

TVARNEXErrorDetails TableDetails(TVARNEXCursor* Cursor) {
  TVARNEXErrorDetails d;
  if (Cursor) d.TableName = Cursor->ProperTableName();
  return d;
}

TVARNEXErrorDetails DatabaseDetails(TVARNEXDatabaseManager* Database) {
  TVARNEXErrorDetails d;
  if (Database) d.DatabaseName = Database->ProperDatabaseName();
  return d;
}

using TRowTriggerEvent = TVARNEXWatchedEvent<TTriggerEvent>;

// The row trigger events by trigger type.
std::array<const TRowTriggerEvent*, 6> TriggerEvents(const TVARNEXEngineTriggers& t) {
  // The order is the trigger type number and other code counts on it: even types are before
  // triggers, odd ones after triggers, and Type + 1 of a before trigger is its after trigger. Type
  // 2 is before update, 3 after update. The pointers refer to the members of t, so later changes
  // of a handler are seen through them.
  return {&t.BeforeInsertTrigger, &t.AfterInsertTrigger,  &t.BeforeUpdateTrigger,
          &t.AfterUpdateTrigger,  &t.BeforeDeleteTrigger, &t.AfterDeleteTrigger};
}

// An after trigger ends an edit left open by a before trigger or an error event.
bool EndsOpenEdit(int Type, TVARNEXCursor* Cursor) {
  // The pointer test keeps RecordOf from creating a record object for a cursor that never ran a
  // handler.
  return Type % 2 == 1 && Cursor->CallbackRecordObject && RecordOf(Cursor).IsEditing();
}

bool AnyTriggerEvent(const std::array<const TRowTriggerEvent*, 6>& Events) {
  return std::any_of(Events.begin(), Events.end(), [](const TRowTriggerEvent* e) { return static_cast<bool>(*e); });
}

// What DoTrigger does: program code runs for the trigger event of the type or the posting of
// an open edit (its data set's events); with no trigger event at all it does nothing.
int TriggerWork(TVARNEXEngineInstance& I, int Type, TVARNEXCursor* Cursor) {
  const std::array<const TRowTriggerEvent*, 6> events = TriggerEvents(I.Triggers);
  if (Type < 0 || Type > 5 || !Cursor) return TriggerCallNothing;
  if (*events[Type] || EndsOpenEdit(Type, Cursor)) return TriggerCallHandler;
  return AnyTriggerEvent(events) ? TriggerCallQuiet : TriggerCallNothing;
}

void DoTrigger(TVARNEXEngineInstance& I, int Type, TVARNEXSessionManager* SessionManager, const void* OldRecordBuffer,
               void* RecordBuffer, std::int32_t RecordNumber, TVARNEXCursor* Cursor,
               TVARNEXDatabaseManager* DatabaseManager) {
  const std::array<const TRowTriggerEvent*, 6> events = TriggerEvents(I.Triggers);
  if (Type < 0 || Type > 5 || !Cursor) return;
  // An edit an error event left open (daRetry) ends with the write also when no trigger is
  // set: the record object must not keep the caller's buffer past the call.
  if (EndsOpenEdit(Type, Cursor)) RecordOf(Cursor).EndEdit();
  // Leaving here, before NoteRecordObject and RecordOf, means that a program without row triggers
  // never gets a record object on its cursors.
  if (!AnyTriggerEvent(events)) return;
  I.Triggers.NoteRecordObject();
  TVARNEXSession* session = SessionOf(I, SessionManager);
  TVARNEXDatabase* database = DatabaseOf(session, DatabaseManager);
  components::TVARNEXRecord& record = RecordOf(Cursor);
  auto* buffer = static_cast<std::uint8_t*>(RecordBuffer);
  // The const is cast away only because BindRecord and CreateBlobCopies take the old buffer as a
  // plain pointer.
  auto* old = static_cast<std::uint8_t*>(const_cast<void*>(OldRecordBuffer));
  const TRowTriggerEvent& event = *events[Type];
  const std::string table = AnsiToUtf8(Cursor->TableName());

  // Before an update or delete, copies of the old record's blobs are made if either handler of the
  // pair wants them. The after trigger is included because it runs once the write is done, so the
  // copies have to be made in the before call: for type 4, events 4 and 5 are tested.
  if ((Type == 2 || Type == 4) && (*events[Type] || *events[Type + 1]) && Cursor->TableManager &&
      Cursor->TableManager->HasBlobFields())
    Cursor->CreateBlobCopies(old, true);

  Converted(I, VARNEX_TRIGGERERROR, TableDetails(Cursor), [&] {
    if (Type % 2 == 0) {
      if (!event) return;
      EditRecord(Cursor, RecordNumber, buffer, old);
      // Ends the edit only when the handler throws. After a normal return it stays open on
      // purpose, so that the error event can go on with the same edit or the after trigger can end
      // it.
      auto endEdit = OnFailure([&] { record.EndEdit(); });
      event(&I, session, database, table, &record);
      return;
    }
    if (record.IsEditing()) record.EndEdit();
    if (!event) return;
    // An after trigger sees the written record bound but not in edit state, as no BeginEdit
    // follows.
    record.BindRecord(Cursor, RecordNumber, true, buffer, old);
    HolderOf(Cursor).Bound = buffer;
    event(&I, session, database, table, &record);
  });
}

// Runs the error event of a failed write and passes its choice back in Response. Unlike the
// triggers it does not go through Converted, so an exception from the handler reaches the engine
// unchanged, and Response then keeps the value it had.
void DoError(TVARNEXEngineInstance& I, int Type, TVARNEXSessionManager* SessionManager, int& Response,
             const std::exception& E, void* RecordBuffer, std::int32_t RecordNumber, TVARNEXCursor* Cursor,
             TVARNEXDatabaseManager* DatabaseManager) {
  TVARNEXEngineTriggers& t = I.Triggers;
  if (!Cursor) return;
  // With no error event at all, Response is left untouched and the engine's own default stands.
  if (!t.OnInsertError && !t.OnUpdateError && !t.OnDeleteError) {
    // The failed write ends a before trigger's edit: the caller's buffer goes with the call.
    if (Cursor->CallbackRecordObject && RecordOf(Cursor).IsEditing()) RecordOf(Cursor).EndEdit();
    return;
  }
  // The answer when this type has no handler or the handler does not change it.
  TDataAction action = daFail;
  I.Triggers.NoteRecordObject();
  TVARNEXSession* session = SessionOf(I, SessionManager);
  TVARNEXDatabase* database = DatabaseOf(session, DatabaseManager);
  components::TVARNEXRecord& record = RecordOf(Cursor);
  const TErrorEvent* event = Type == 0   ? &t.OnInsertError
                             : Type == 1 ? &t.OnUpdateError
                             : Type == 3 ? &t.OnDeleteError
                                         : nullptr;
  if (event && *event) {
    auto* buffer = static_cast<std::uint8_t*>(RecordBuffer);
    // Buffer is passed as the old record too, since this event receives no separate one. That
    // matters only for a new binding: an edit still open from the before trigger keeps the old
    // buffer it was bound with.
    EditRecord(Cursor, RecordNumber, buffer, buffer);
    auto endEdit = OnFailure([&] { record.EndEdit(); });
    (*event)(&I, session, database, AnsiToUtf8(Cursor->TableName()), &record, E, action);
  }
  Response = action;
  // On daRetry the edit stays open, so the handler's changes go on in the same buffer for the next
  // attempt. Its after trigger ends the edit, or the next binding does if the attempt never
  // succeeds. Any other answer ends it now, before the caller's buffer goes away.
  if (action != daRetry && record.IsEditing()) record.EndEdit();
}

void DoRecordLockTrigger(TVARNEXEngineInstance& I, int Type, TVARNEXSessionManager* SessionManager,
                         std::int32_t RecordNumber, TVARNEXCursor* Cursor, TVARNEXDatabaseManager* DatabaseManager) {
  // Type 0 is the lock; any other value is taken as the unlock.
  const auto& event = Type == 0 ? I.Triggers.RecordLockTrigger : I.Triggers.RecordUnlockTrigger;
  if (!event || !Cursor) return;
  TVARNEXSession* session = SessionOf(I, SessionManager);
  TVARNEXDatabase* database = DatabaseOf(session, DatabaseManager);
  Converted(I, VARNEX_TRIGGERERROR, TableDetails(Cursor),
            [&] { event(&I, session, database, AnsiToUtf8(Cursor->TableName()), RecordNumber); });
}

// Types 0 and 1 are start and commit, and any other value is a rollback. Only a start passes on
// table names; a null Tables gives the handler an empty list.
void DoTransactionTrigger(TVARNEXEngineInstance& I, int Type, TVARNEXSessionManager* SessionManager,
                          const std::vector<std::string>* Tables, TVARNEXDatabaseManager* DatabaseManager) {
  TVARNEXEngineTriggers& t = I.Triggers;
  if (Type == 0 ? !t.StartTransactionTrigger : Type == 1 ? !t.CommitTrigger : !t.RollbackTrigger) return;
  TVARNEXSession* session = SessionOf(I, SessionManager);
  TVARNEXDatabase* database = DatabaseOf(session, DatabaseManager);
  Converted(I, VARNEX_TRANSTRIGGERERROR, DatabaseDetails(DatabaseManager), [&] {
    if (Type == 0) {
      std::vector<std::string> tables;
      if (Tables)
        for (const std::string& name : *Tables) tables.push_back(AnsiToUtf8(name));
      t.StartTransactionTrigger(&I, session, database, tables);
    } else if (Type == 1) {
      t.CommitTrigger(&I, session, database);
    } else {
      t.RollbackTrigger(&I, session, database);
    }
  });
}

void DoSQLTrigger(TVARNEXEngineInstance& I, TVARNEXSessionManager* SessionManager,
                  TVARNEXDatabaseManager* DatabaseManager, std::int32_t RowsAffected, double ExecutionTime,
                  const std::string& SQL, int StatementType) {
  if (!I.Triggers.SQLTrigger) return;
  TVARNEXSession* session = SessionOf(I, SessionManager);
  TVARNEXDatabase* database = DatabaseOf(session, DatabaseManager);
  // Handler exceptions get a code of their own here, and the details name the database, because no
  // single table belongs to a statement.
  Converted(I, VARNEX_SQLTRIGGERERROR, DatabaseDetails(DatabaseManager), [&] {
    I.Triggers.SQLTrigger(&I, session, database, EngineToSQLStatementType(static_cast<std::uint8_t>(StatementType)),
                          AnsiToUtf8(SQL), ExecutionTime, RowsAffected);
  });
}

// ---- Custom functions

// An 8-bit text of at most Size bytes, ending at its first zero.
Variant TextValue(const std::uint8_t* Value, std::uint16_t Size) {
  const auto* text = reinterpret_cast<const char*>(Value);
  // strnlen stops at Size, so a text that fills its whole slot without a closing zero is not read
  // past its end.
  return Variant(AnsiToUtf8(std::string(text, strnlen(text, Size))));
}

Variant ArgumentValue(std::uint8_t Type, std::uint8_t SubType, const std::uint8_t* Value, std::uint16_t Size) {
  switch (Type) {
    case dtString: return TextValue(Value, Size);
    // A date is stored as a 32-bit day number, so the time part is zero.
    case dtDate: return Variant::FromDate(TimeStampToDateTime(TTimeStamp{0, LoadUnaligned<std::int32_t>(Value)}));
    case dtTime:
      // A time is stored as milliseconds since midnight and set on the epoch day, so that only the
      // time part counts: 3600000 becomes one hour into that day.
      return Variant::FromDate(TimeStampToDateTime(TTimeStamp{LoadUnaligned<std::int32_t>(Value), DelphiEpochDayNumber}));
    case dtTimeStamp: return Variant::FromDate(TimeStampToDateTime(MSecsToTimeStamp(LoadUnaligned<double>(Value))));
    case dtBoolean: return Variant(LoadUnaligned<std::uint16_t>(Value) != 0);
    case dtSmallInt: return Variant(LoadUnaligned<std::int16_t>(Value));
    case dtInteger: return Variant(LoadUnaligned<std::int32_t>(Value));
    case dtWord: return Variant(LoadUnaligned<std::uint16_t>(Value));
    case dtLargeInt: return Variant(LoadUnaligned<std::int64_t>(Value));
    case dtFloat: return Variant(LoadUnaligned<double>(Value));
    case dtBCD: return Variant(Currency{BcdToCurrencyValue(LoadUnaligned<TVARNEXBCD>(Value))});
    case dtBlob:
      if (SubType == 22) return TextValue(Value, Size);
      return Variant::FromBytes(std::vector<std::uint8_t>(Value, Value + Size));
    default: return Variant::FromBytes(std::vector<std::uint8_t>(Value, Value + Size));
  }
}

// Turns the packed parameter block into named variants, in parameter order. Without definitions or
// values the loop does not start and the handler gets no arguments, whatever Count says.
TVARNEXFunctionArguments UnpackArguments(int Count, const TVARNEXCustomFunctionCall& Call) {
  TVARNEXFunctionArguments args;
  const auto* values = static_cast<const std::uint8_t*>(Call.Params);
  for (int i = 0; i < Count && Call.ParamDefinitions && values; ++i) {
    // Each definition has the layout of a table's field definition.
    const auto d =
        LoadUnaligned<TVARNEXFieldDefinition>(Call.ParamDefinitions + static_cast<std::size_t>(i) * kParamDefinitionSize);
    TVARNEXFunctionArgument a;
    std::int32_t fieldNo = 0;
    std::uint16_t length = 0;
    bool required = false;
    std::string defaultValue, minimum, maximum, description;
    std::uint8_t charCase = 0, compression = 0;
    // Only the name and data type are used; the other outputs are there because the call requires
    // them.
    ConvertFieldDefinition(d, fieldNo, a.Name, a.DataType, length, required, defaultValue, minimum, maximum,
                           description, charCase, compression);
    a.Name = AnsiToUtf8(a.Name);
    const std::uint8_t* slot = values + d.Offset;
    // Each slot starts with a flag byte, zero for NULL, and the value follows it. With an Offset
    // of 10 the flag is at byte 10 and the data starts at byte 11; DataSize does not count the
    // flag.
    a.Value = slot[0] == 0 ? Variant::Null() : ArgumentValue(d.DataType, d.SubType, slot + 1, d.DataSize);
    args.push_back(std::move(a));
  }
  return args;
}

// The Result in its variant's engine type; false for a type without one.
bool StoreResult(const Variant& Result, std::uint8_t* Buffer, std::uint8_t& Type, std::uint16_t& Size) {
  switch (Result.Type()) {
    case VarType::SmallInt:
    // A byte is widened to 16 bits, so 200 stays 200 and does not turn negative.
    case VarType::Byte:
      Type = dtSmallInt;
      Size = 2;
      StoreUnaligned(Buffer, static_cast<std::int16_t>(Result.AsInteger()));
      return true;
    case VarType::Integer:
      Type = dtInteger;
      Size = 4;
      StoreUnaligned(Buffer, Result.AsInteger());
      return true;
    case VarType::Double:
      Type = dtFloat;
      Size = 8;
      StoreUnaligned(Buffer, Result.AsDouble());
      return true;
    case VarType::Currency: {
      TVARNEXBCD bcd{};
      if (!CurrencyToBcdValue(4, bcd, Result.AsCurrency().scaled)) return false;
      Type = dtBCD;
      Size = sizeof bcd;
      StoreUnaligned(Buffer, bcd);
      return true;
    }
    case VarType::Date:
      Type = dtTimeStamp;
      Size = 8;
      StoreUnaligned(Buffer, TimeStampToMSecs(DateTimeToTimeStamp(Result.AsDateTime())));
      return true;
    case VarType::Boolean:
      Type = dtBoolean;
      Size = 2;
      StoreUnaligned(Buffer, static_cast<std::uint16_t>(Result.AsBoolean() ? 1 : 0));
      return true;
    case VarType::Int64:
      Type = dtLargeInt;
      Size = 8;
      StoreUnaligned(Buffer, Result.AsInt64());
      return true;
    case VarType::String: {
      // Cut one byte short of the buffer to leave room for the closing zero.
      const std::string text = Utf8ToAnsi(Result.AsString()).substr(0, kConvertBufferSize - 1);
      Type = dtString;
      // Size counts the closing zero, but memcpy does not write it; it comes from the zero-filled
      // buffer. The text 42 gives Size 3 with two bytes copied.
      Size = static_cast<std::uint16_t>(text.size() + 1);
      std::memcpy(Buffer, text.data(), text.size());
      return true;
    }
    default: return false;
  }
}

// Routes the expression machinery's custom functions to the engine; everything else goes to
// the services installed before.
class TVARNEXEngineExprServices final : public TVARNEXExprServices {
 public:
  explicit TVARNEXEngineExprServices(TVARNEXExprServices* next) : FNext(next) {}

  const TVARNEXFunctionDefinition* FunctionDefinitionByName(const std::string& name) override {
    TVARNEXEngineInstance* i = GetEngineInstance();
    if (i && i->Active())
      if (const TVARNEXFunctionDefinition* d = i->Handle()->GetFunctionDefinitionByName(name)) return d;
    return FNext->FunctionDefinitionByName(name);
  }
  TVARNEXFunctionSignature DescribeFunction(const TVARNEXFunctionDefinition* d) override {
    if (!d) return FNext->DescribeFunction(d);
    TVARNEXFunctionSignature s;
    s.Name = d->Name();
    s.ResultType = d->ResultType;
    s.ResultSubType = d->ResultSubType;
    // A definition keeps two bytes per parameter, type and then subtype, so parameter 1 is read
    // from bytes 2 and 3. This is not the layout of the parameter definitions passed with a call,
    // which UnpackArguments reads.
    for (int k = 0; k < d->ParamCount && k < MaxFunctionParams; ++k)
      s.Params.emplace_back(d->ParamDefinitions[2 * k], d->ParamDefinitions[2 * k + 1]);
    return s;
  }
  void CustomFunction(const std::string& upperName, int paramCount, const void* params, const uint8_t* paramDefinitions,
                      uint8_t resultType, uint8_t resultSubType, std::vector<uint8_t>& result) override {
    TVARNEXEngineInstance* i = GetEngineInstance();
    const TVARNEXFunctionDefinition* d =
        i && i->Active() ? i->Handle()->GetFunctionDefinitionByName(upperName) : nullptr;
    if (!d)
      return FNext->CustomFunction(upperName, paramCount, params, paramDefinitions, resultType, resultSubType, result);
    // The engine's event has a single Params pointer, so values and definitions travel together in
    // this struct, and the lambda in SetOnCustomFunction casts it back. It lives on the stack and
    // is valid only during the call.
    TVARNEXCustomFunctionCall call{params, paramDefinitions};
    // Passes the name as the definition spells it, not the upper-case one used for the lookup.
    i->Handle()->CustomFunction(d->Name(), paramCount, &call, resultType, resultSubType, result);
  }
  std::string DataExtension() override { return FNext->DataExtension(); }
  int32_t DefaultDataSize(uint8_t dataType, uint8_t subType) override {
    return FNext->DefaultDataSize(dataType, subType);
  }
  bool IsStatementOwner(TVARNEXBaseObject* owner) override { return FNext->IsStatementOwner(owner); }
  void AddConstantParameter(TVARNEXBaseObject* owner, TVARNEXExprToken* parameter) override {
    FNext->AddConstantParameter(owner, parameter);
  }
  TVARNEXBaseObject* ParseSubQuery(TVARNEXExprParser& parser, TVARNEXBaseObject* owner,
                                   TVARNEXBaseObject* objectContext) override {
    return FNext->ParseSubQuery(parser, owner, objectContext);
  }
  std::string SubQueryText(TVARNEXBaseObject* subQuery) override { return FNext->SubQueryText(subQuery); }
  bool SubSelectHasRows(TVARNEXBaseObject* subQuery, TVARNEXExprToken* node) override {
    return FNext->SubSelectHasRows(subQuery, node);
  }
  TVARNEXBaseObject* AddExtraTable(TVARNEXBaseObject* verifierOwner, const std::string& tableName) override {
    return FNext->AddExtraTable(verifierOwner, tableName);
  }
  bool TextSearch(TVARNEXBaseObject* d, const TVARNEXExprToken& c, const std::string& s) override {
    return FNext->TextSearch(d, c, s);
  }
  int32_t TextOccurs(TVARNEXBaseObject* d, const TVARNEXExprToken& c, const std::string& s) override {
    return FNext->TextOccurs(d, c, s);
  }
  int32_t LastAutoIncID(TVARNEXBaseObject* d) override { return FNext->LastAutoIncID(d); }
  std::string DataSourceTableName(TVARNEXBaseObject* d) override { return FNext->DataSourceTableName(d); }

 private:
  // Not owned; must live as long as this object.
  TVARNEXExprServices* FNext;
};

void InstallEngineExprServices() {
  static std::mutex section;
  std::lock_guard<std::mutex> lock(section);
  // Kept for the process: installed services must outlive every parse.
  static std::unique_ptr<TVARNEXEngineExprServices> installed;
  // Later engine instances reuse the first object. A second one would take the installed object as
  // its FNext and then destroy it by the assignment to installed.
  if (installed) return;
  installed = std::make_unique<TVARNEXEngineExprServices>(&ExprServices());
  SetExprServices(installed.get());
}

}  // namespace

void DoCustomFunction(TVARNEXEngineInstance& Instance, const std::string& FunctionName, int ParamCount,
                      const TVARNEXCustomFunctionCall& Call, std::uint8_t ResultType, std::uint8_t ResultSubType,
                      TVARNEXByteBuffer& Result) {
  // An empty Result means NULL, so every early return below gives NULL: no handler, no value set,
  // or a value that cannot be converted.
  Result.clear();
  const TCustomFunctionEvent& event = Instance.OnCustomFunction();
  if (!event) return;
  Variant value = Variant::Null();
  {
    const TVARNEXFunctionArguments args = UnpackArguments(ParamCount, Call);
    event(&Instance, AnsiToUtf8(FunctionName), args, value);
  }
  if (value.IsNull() || value.IsEmpty()) return;

  const bool text = value.Type() == VarType::String;
  std::string ansi;
  if (text) {
    try {
      ansi = Utf8ToAnsi(value.AsString());
    } catch (const EConvertError&) {
      return;  // not representable in the engine's code page: NULL
    }
  }
  // Blobs and strings too long for the conversion buffer are passed on as raw bytes, without
  // ConvertFieldData. The limit leaves a byte for the closing zero: a text of kConvertBufferSize -
  // 1 bytes still takes the normal way, one byte more comes here.
  if (ResultType == dtBlob || (ResultType == dtString && text && ansi.size() > kConvertBufferSize - 1)) {
    // Only text can become a blob; a number or date gives NULL.
    if (!text) return;
    Result.assign(ansi.begin(), ansi.end());
    // Texts carry their closing zero in the result: abc gives 4 bytes for subtype 22 and 3 for
    // other blobs.
    if (ResultType == dtString || ResultSubType == 22) Result.push_back(0);
    return;
  }

  // StoreResult relies on the zeros for the end of a text.
  std::vector<std::uint8_t> buffer(kConvertBufferSize, 0);
  std::uint8_t type = 0;
  std::uint16_t size = 0;
  if (!StoreResult(value, buffer.data(), type, size)) return;
  const std::uint16_t target = GetDefaultDataSize(ResultType, ResultSubType);
  // Converts within the same buffer from the variant's engine type to the declared result type. A
  // value that does not convert gives NULL, not an error.
  if (!ConvertFieldData(type, size, 4, buffer.data(), 4, target, ResultType)) return;
  // The result has the default size of its type; the minimum keeps the copy inside the buffer.
  Result.assign(buffer.begin(), buffer.begin() + std::min<std::size_t>(target, buffer.size()));
}

void TVARNEXEngineInstance::SetOnCustomFunction(TCustomFunctionEvent Value) {
  FOnCustomFunction = std::move(Value);
  // Clearing the handler also empties the engine's slot, so the engine can see that no custom
  // function handler is set.
  if (!FOnCustomFunction) {
    FHandle->Events.OnCustomFunction = nullptr;
    return;
  }
  FHandle->Events.OnCustomFunction = [this](const std::string& FunctionName, int ParamCount, const void* Params,
                                            std::uint8_t ResultType, std::uint8_t ResultSubType,
                                            TVARNEXByteBuffer& Result) {
    // Stands in when the engine passes no Params, so the handler is still called.
    const TVARNEXCustomFunctionCall none;
    DoCustomFunction(*this, FunctionName, ParamCount,
                     Params ? *static_cast<const TVARNEXCustomFunctionCall*>(Params) : none, ResultType, ResultSubType,
                     Result);
  };
}

void InstallEngineEvents(TVARNEXEngineInstance& I) {
  TVARNEXEngineEvents& e = I.Handle()->Events;
  e.OnGetCustomFunctions = [&I](int& Count, TVARNEXFunctionDefinition* Definitions, int Size) {
    Count = I.Functions().BuildDefinitions(Definitions, Size);
  };
  e.OnTrigger = [&I](int Type, TVARNEXSessionManager* Session, const void* Old, void* Record, std::int32_t Number,
                     TVARNEXCursor* Cursor, TVARNEXDatabaseManager* Database) {
    DoTrigger(I, Type, Session, Old, Record, Number, Cursor, Database);
  };
  e.OnTriggerWork = [&I](int Type, TVARNEXCursor* Cursor) { return TriggerWork(I, Type, Cursor); };
  e.OnError = [&I](int Type, TVARNEXSessionManager* Session, int& Response, const std::exception& E, void* Record,
                   std::int32_t Number, TVARNEXCursor* Cursor, TVARNEXDatabaseManager* Database) {
    DoError(I, Type, Session, Response, E, Record, Number, Cursor, Database);
  };
  e.OnRecordLockTrigger = [&I](int Type, TVARNEXSessionManager* Session, std::int32_t Number, TVARNEXCursor* Cursor,
                               TVARNEXDatabaseManager* Database) {
    DoRecordLockTrigger(I, Type, Session, Number, Cursor, Database);
  };
  e.OnTransactionTrigger = [&I](int Type, TVARNEXSessionManager* Session, const std::vector<std::string>* Tables,
                                TVARNEXDatabaseManager* Database) {
    DoTransactionTrigger(I, Type, Session, Tables, Database);
  };
  e.OnSQLTrigger = [&I](TVARNEXSessionManager* Session, TVARNEXDatabaseManager* Database, std::int32_t Rows,
                        double Time, double, const std::string& SQL,
                        int Kind) { DoSQLTrigger(I, Session, Database, Rows, Time, SQL, Kind); };
  // Comes after the slots are filled, since it sets the flags that announce the triggers,
  // including handlers assigned earlier.
  I.Triggers.TellEngine(&e);
  InstallEngineExprServices();
}

void TVARNEXEngineTriggers::TellEngine(TVARNEXEngineEvents* Events) {
  FEngine.Events = Events;
  HandlersChanged();
}

// Called before a record object is first used. While the flag is set, RowTriggersMayRun stays true
// even if the program removes its handlers, so that DoTrigger can still end an open edit. The
// atomic exchange lets only the first caller update the flags.
void TVARNEXEngineTriggers::NoteRecordObject() {
  if (FEngine.RecordObjects.exchange(true)) return;
  HandlersChanged();
}

void TVARNEXEngineTriggers::HandlersChanged() {
  TVARNEXEngineEvents* e = FEngine.Events;
  // Handlers may be set before the events are known; TellEngine calls this again once they are.
  if (!e) return;
  // Must be worked out again whenever a handler is set or cleared, or the flags no longer match
  // the handlers.
  e->RowTriggersMayRun = FEngine.RecordObjects || AnyTriggerEvent(TriggerEvents(*this));
  e->RecordLockTriggerSet = static_cast<bool>(RecordLockTrigger);
  e->RecordUnlockTriggerSet = static_cast<bool>(RecordUnlockTrigger);
}

}  // namespace varnex
