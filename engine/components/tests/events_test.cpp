// Triggers and error events run by the cursor's record writes, and transaction triggers.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/components/tests/engine_table.h"
#include "engine/components/varnexdb_events.h"
#include "engine/components/varnexdb_recorddataset.h"
#include "engine/cursor/tests/cursor_test_util.h"

namespace varnex::testing {
namespace {

// Each test gets a table T keyed on ID and one open cursor on it. The triggers are not part of the
// fixture: they sit in the engine instance, so handlers set by one test would still be there for
// the next if TearDown did not reset them.
class EventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.CreateTable("T", {FieldDef(1, "ID", IntegerType), FieldDef(2, "NAME", StringType, 20)},
                       {IndexDef("", {1}, true)});
    cursor = std::make_unique<TVARNEXCursor>(folder.database->Handle());
    cursor->SetTableName("T");
    cursor->OpenCursor();
  }
  void TearDown() override {
    // The handlers hold references to locals of the test body, which has ended by now. They are
    // cleared before the cursor is closed, so that nothing done while closing can call them.
    Triggers() = TVARNEXEngineTriggers{};
    cursor.reset();
  }
  static TVARNEXEngineTriggers& Triggers() { return GetEngineInstance()->Triggers; }

  // Builds a record buffer without storing it. InitRecord has to come first, since PutField fills
  // single fields of an already valid buffer. The caller owns the result, which lets a test keep
  // the buffer alive beyond the write.
  std::vector<std::uint8_t> Image(std::int32_t Id, const std::string& Name) {
    std::vector<std::uint8_t> r(cursor->RecordSize());
    cursor->InitRecord(r.data());
    cursor->PutField(1, r.data(), &Id);
    cursor->PutField(2, r.data(), Name.c_str());
    return r;
  }
  // The buffer is gone when this returns. Tests that need it to outlive a failed write call Image
  // and AppendRecord themselves.
  void Append(std::int32_t Id, const std::string& Name) {
    auto r = Image(Id, Name);
    cursor->AppendRecord(r.data());
  }
  // The stored rows as "id:name", in key order.
  std::vector<std::string> Rows() {
    // A cursor of its own, so that listing the rows does not move the cursor under test or touch
    // its record object.
    TVARNEXCursor c(folder.database->Handle());
    c.SetTableName("T");
    c.OpenCursor();
    // Index 0 gives the key order. SetToBegin stands before the first row, so the first
    // GetNextRecord returns that row.
    c.SetIndexPos(0);
    c.SetToBegin();
    std::vector<std::string> out;
    std::vector<std::uint8_t> r(c.RecordSize());
    while (c.GetNextRecord(r.data()) == 0) {
      std::int32_t id = 0;
      // NAME holds 20 characters; the extra byte is for the terminating zero.
      std::vector<char> name(21, 0);
      bool blank = false;
      c.GetField(1, r.data(), &id, blank);
      c.GetField(2, r.data(), name.data(), blank);
      // The second GetField has overwritten blank, so here it speaks of NAME and not of ID.
      out.push_back(std::to_string(id) + ":" + (blank ? "<null>" : name.data()));
    }
    return out;
  }
  // Positions the cursor on the record with key Id, ready to modify or delete it.
  std::vector<std::uint8_t> Current(std::int32_t Id) {
    cursor->SetIndexPos(0);
    cursor->SetToBegin();
    std::vector<std::uint8_t> r(cursor->RecordSize());
    while (cursor->GetNextRecord(r.data()) == 0) {
      std::int32_t id = 0;
      bool blank = false;
      cursor->GetField(1, r.data(), &id, blank);
      if (id == Id) {
        // The scan only finds the row. Reading it again with true is the step that comes before
        // each ModifyRecord and DeleteRecord in these tests.
        EXPECT_EQ(cursor->GetCurrentRecord(r.data(), true), 0);
        return r;
      }
    }
    // The test goes on after this failure, with a buffer that does not hold the wanted record.
    ADD_FAILURE() << "no record " << Id;
    return r;
  }
  // Returns a handler that logs tag, table, record number and NAME, for example "AI T 1 set by
  // trigger". Tag is copied into the handler, but Log is held by reference and must live as long
  // as the handler is set.
  static TTriggerEvent Logger(std::vector<std::string>& Log, const std::string& Tag) {
    return [&Log, Tag](TVARNEXEngineInstance*, TVARNEXSession*, TVARNEXDatabase*, const std::string& Table,
                       components::TVARNEXRecord* R) {
      Log.push_back(Tag + " " + Table + " " + std::to_string(R->RecNo()) + " " +
                    R->GetFieldValue("NAME").AsString());
    };
  }

  // Declared before the cursor and so destroyed after it, because the cursor works on this
  // folder's database handle.
  EngineFolder folder;
  std::unique_ptr<TVARNEXCursor> cursor;
};

TEST_F(EventsTest, RecordTriggersSeeTheRecordAndWhatTheyWriteIsStored) {
  std::vector<std::string> log;
  TVARNEXSession* seenSession = nullptr;
  TVARNEXDatabase* seenDatabase = nullptr;
  Triggers().BeforeInsertTrigger = [&](TVARNEXEngineInstance* Sender, TVARNEXSession* S, TVARNEXDatabase* D,
                                       const std::string& Table, components::TVARNEXRecord* R) {
    EXPECT_EQ(Sender, GetEngineInstance());
    seenSession = S;
    seenDatabase = D;
    log.push_back("BI " + Table + " " + std::to_string(R->RecNo()));
    // Overwrites the caller's "given" before the row is stored, so the row read back must show
    // this text.
    R->SetFieldValue("NAME", Variant("set by trigger"));
  };
  Triggers().AfterInsertTrigger = Logger(log, "AI");
  Triggers().BeforeUpdateTrigger = [&](TVARNEXEngineInstance*, TVARNEXSession*, TVARNEXDatabase*,
                                       const std::string&, components::TVARNEXRecord* R) {
    log.push_back("BU " + R->GetFieldValue("NAME").AsString());
    // Reads the value about to be written, not the stored one: "changed" comes in and "changed!"
    // is stored.
    R->SetFieldValue("NAME", Variant(R->GetFieldValue("NAME").AsString() + "!"));
  };
  Triggers().AfterUpdateTrigger = Logger(log, "AU");
  Triggers().BeforeDeleteTrigger = Logger(log, "BD");
  Triggers().AfterDeleteTrigger = [&](TVARNEXEngineInstance*, TVARNEXSession*, TVARNEXDatabase*,
                                      const std::string&, components::TVARNEXRecord* R) {
    log.push_back("AD " + std::to_string(R->RecNo()));
  };

  Append(1, "given");
  // The handler gets the component objects of the session and the database, not the engine's
  // handles behind them.
  EXPECT_EQ(seenSession, folder.session.get());
  EXPECT_EQ(seenDatabase, folder.database.get());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:set by trigger"}));

  auto r = Current(1);
  cursor->PutField(2, r.data(), "changed");
  cursor->ModifyRecord(r.data());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:changed!"}));

  r = Current(1);
  cursor->DeleteRecord(r.data());
  EXPECT_TRUE(Rows().empty());
  // One entry per trigger, in the order of the writes. Before the insert the record has no number
  // yet, hence -1; from the after-insert trigger on it is record 1. AU and BD both see the "!"
  // that the before-update handler added.
  EXPECT_EQ(log, (std::vector<std::string>{"BI T -1", "AI T 1 set by trigger", "BU changed", "AU T 1 changed!",
                                           "BD T 1 changed!", "AD 1"}));
  // The record object handed to the handlers stays with the cursor after the writes are done.
  ASSERT_NE(cursor->CallbackRecordObject, nullptr);
}

// The engine learns which trigger calls may run code: those of a set event. An after-insert
// trigger writing to the table itself leaves the writing cursor on its own record.
TEST_F(EventsTest, TriggerCallsThatMayRunCodeAreThoseOfASetEvent) {
  const auto& work = GetEngineInstance()->Handle()->Events.OnTriggerWork;
  // An ASSERT, because answers calls the hook.
  ASSERT_TRUE(work);
  auto answers = [&] {
    std::vector<int> out;
    // Collects the answers for trigger types 0 to 5 in order, so the position in the list is the
    // type.
    for (int type = 0; type <= 5; ++type) out.push_back(work(type, cursor.get()));
    return out;
  };
  // With no handler set, the engine may skip all six calls.
  EXPECT_EQ(answers(), std::vector<int>(6, TriggerCallNothing));
  std::vector<std::string> log;
  Triggers().AfterDeleteTrigger = Logger(log, "AD");
  // One handler changes all the answers, not just its own. Type 5, the after-delete trigger,
  // reports a handler, while the other five move from Nothing to Quiet.
  EXPECT_EQ(answers(), (std::vector<int>{TriggerCallQuiet, TriggerCallQuiet, TriggerCallQuiet, TriggerCallQuiet,
                                         TriggerCallQuiet, TriggerCallHandler}));
  Triggers().AfterDeleteTrigger = nullptr;

  // Even keys over several leaves; the trigger adds odd ones among them, in leaves before the
  // new key's.
  for (std::int32_t id = 0; id < 4000; id += 2) Append(id, "");
  // The trigger inserts through this second cursor, because the first one is still in the middle
  // of its own append.
  TVARNEXCursor other(folder.database->Handle());
  other.SetTableName("T");
  other.OpenCursor();
  Triggers().AfterInsertTrigger = [&](TVARNEXEngineInstance*, TVARNEXSession*, TVARNEXDatabase*,
                                      const std::string&, components::TVARNEXRecord* R) {
    const std::int32_t id = R->GetFieldValue("ID").AsInteger();
    // The trigger's insert fires the same trigger again. Its ids are 1001 to 1007, below 5000, so
    // the nested call returns here and the recursion ends after one level.
    if (id < 5000) return;
    auto r = Image(id - 4000, "by trigger");
    other.AppendRecord(r.data());
  };
  for (const std::int32_t id : {5001, 5003, 5005, 5007}) {
    Append(id, "own");
    std::int32_t seen = 0;
    bool blank = false;
    // Although the trigger has added a row through the other cursor, the writing cursor's buffer
    // must still hold the row it appended.
    cursor->GetField(1, cursor->GetCurrentRecordBuffer(), &seen, blank);
    EXPECT_EQ(seen, id);
    // Taken before the reposition for comparison. The trigger's key went in among lower keys and
    // may have shifted the leaves, so a stale position would show up as a different record number.
    const std::int32_t number = cursor->RecordNumber();
    cursor->RepositionCurrentRecord();
    EXPECT_EQ(cursor->RecordNumber(), number) << id;
  }
  // 2000 even ids from 0 to 3998, the 4 rows appended in the loop and the 4 added by the trigger.
  EXPECT_EQ(Rows().size(), 2008u);
}

TEST_F(EventsTest, BeforeUpdateAndDeleteTriggersReadTheOldBlobValues) {
  folder.CreateTable("M", {FieldDef(1, "ID", IntegerType), FieldDef(2, "NOTE", BlobType, 0, false, 22)},
                     {IndexDef("", {1}, true)});
  TVARNEXCursor c(folder.database->Handle());
  c.SetTableName("M");
  c.OpenCursor();
  // Puts text into the NOTE blob of the record in r. Truncating to 0 first keeps the tail of a
  // longer old text from surviving behind a shorter new one.
  auto write = [&](std::vector<std::uint8_t>& r, const std::string& text) {
    c.OpenBlob(2, r.data(), 2);
    c.TruncateBlob(2, r.data(), 0);
    c.PutBlob(2, r.data(), 0, text.data(), static_cast<std::uint32_t>(text.size()));
  };
  std::vector<std::uint8_t> r(c.RecordSize());
  c.InitRecord(r.data());
  std::int32_t id = 1;
  c.PutField(1, r.data(), &id);
  write(r, "first note");
  c.AppendRecord(r.data());

  std::vector<std::string> seen;
  auto reader = [&](TVARNEXEngineInstance*, TVARNEXSession*, TVARNEXDatabase*, const std::string&,
                    components::TVARNEXRecord* R) {
    // OldValue must give the stored note. When the before-update trigger runs, the caller's buffer
    // already carries the new blob.
    seen.push_back(R->FieldByName("NOTE")->OldValue().AsString());
  };
  Triggers().BeforeUpdateTrigger = reader;
  Triggers().BeforeDeleteTrigger = reader;
  c.SetToBegin();
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  ASSERT_EQ(c.GetCurrentRecord(r.data(), true), 0);
  // The new text is written before ModifyRecord is called, so the trigger could read the wrong
  // note if old and new blobs were not kept apart.
  write(r, "second note");
  c.ModifyRecord(r.data());
  c.SetToBegin();
  ASSERT_EQ(c.GetNextRecord(r.data()), 0);
  ASSERT_EQ(c.GetCurrentRecord(r.data(), true), 0);
  c.DeleteRecord(r.data());
  // The update sees the note it replaces; the delete sees the note which that update stored.
  EXPECT_EQ(seen, (std::vector<std::string>{"first note", "second note"}));
}

TEST_F(EventsTest, AnExceptionInATriggerFailsTheWriteAndLeavesNoEdit) {
  // raise runs inside the trigger. message is compared only where code is VARNEX_TRIGGERERROR, so
  // the engine case leaves it empty.
  struct Case {
    const char* name;
    std::function<void()> raise;
    std::uint16_t code;
    const char* message;
  };
  // Exceptions from outside the engine are turned into VARNEX_TRIGGERERROR and keep their text. An
  // engine error raised in a trigger passes with its own code.
  const Case cases[] = {
      {"plain", [] { throw std::runtime_error("Bad value"); }, VARNEX_TRIGGERERROR, "Bad value"},
      {"data-access", [] { platform::db::DatabaseError("Not today"); }, VARNEX_TRIGGERERROR, "Not today"},
      {"engine", [] { GetEngineInstance()->Handle()->RaiseError(VARNEX_NOCURRREC); }, VARNEX_NOCURRREC, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    components::TVARNEXRecord* record = nullptr;
    Triggers().BeforeInsertTrigger = [&](TVARNEXEngineInstance*, TVARNEXSession*, TVARNEXDatabase*,
                                         const std::string&, components::TVARNEXRecord* R) {
      // Kept beyond the handler so that its edit state can be checked once the write has failed.
      record = R;
      // Gives the record a half-done edit before the exception, so that there is something for the
      // failure path to cancel.
      R->SetFieldValue("NAME", Variant("half"));
      k.raise();
    };
    try {
      Append(7, "x");
      ADD_FAILURE() << "no error";
    } catch (const EVARNEXEngineError& e) {
      EXPECT_EQ(e.ErrorCode, k.code);
      if (k.code == VARNEX_TRIGGERERROR) {
        EXPECT_EQ(e.ErrorMessage, k.message);
        EXPECT_EQ(e.ErrorTableName, "T");
        EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << e.what();
      }
    }
    ASSERT_NE(record, nullptr);
    // If the edit survived, the record object would stay bound to the buffer of Append, which no
    // longer exists.
    EXPECT_FALSE(record->IsEditing());
    EXPECT_TRUE(Rows().empty());
  }
  // A write that fails after its before trigger leaves no edit behind: the next insert's
  // trigger writes into that insert's record.
  Triggers().BeforeInsertTrigger = [](TVARNEXEngineInstance*, TVARNEXSession*, TVARNEXDatabase*, const std::string&,
                                      components::TVARNEXRecord* R) { R->SetFieldValue("NAME", Variant("set")); };
  Append(1, "a");
  auto failed = Image(1, "b");  // kept: a stale binding would write here
  // The before trigger runs and succeeds; only then does the duplicate key 1 fail the write. This
  // is a different path from a trigger that throws.
  EXPECT_EQ(CodeOf([&] { cursor->AppendRecord(failed.data()); }), VARNEX_KEYVIOL);
  Append(2, "c");
  // With a binding left over from the failed insert, "set" would have gone into the kept buffer
  // and the second row would read "2:c".
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:set", "2:set"}));

  // An after trigger's exception is converted the same way.
  Triggers().BeforeInsertTrigger = nullptr;
  Triggers().AfterInsertTrigger = [](TVARNEXEngineInstance*, TVARNEXSession*, TVARNEXDatabase*, const std::string&,
                                     components::TVARNEXRecord*) { throw std::runtime_error("too late"); };
  // Only the error code is checked here, not whether row 8 stays in the table.
  EXPECT_EQ(CodeOf([&] { Append(8, "y"); }), VARNEX_TRIGGERERROR);
}

TEST_F(EventsTest, ErrorEventsDecideWhatTheFailedWriteDoes) {
  Append(1, "one");
  int calls = 0;
  components::TVARNEXRecord* record = nullptr;
  std::uint16_t reported = 0;
  // Captured by reference, so that the single handler below can be steered from case to case
  // without being set again.
  TDataAction answer = daFail;
  Triggers().OnInsertError = [&](TVARNEXEngineInstance*, TVARNEXSession*, TVARNEXDatabase*, const std::string& Table,
                                 components::TVARNEXRecord* R, const std::exception& E, TDataAction& Action) {
    ++calls;
    record = R;
    EXPECT_EQ(Table, "T");
    // The record is open for editing while the handler runs, which is what allows it to correct
    // fields before a retry.
    EXPECT_TRUE(R->IsEditing());
    // Stays unchanged when the exception is not an engine error.
    if (auto* e = dynamic_cast<const EVARNEXEngineError*>(&E)) reported = e->ErrorCode;
    // Retrying with a free key stores the row.
    if (answer == daRetry) R->SetFieldValue("ID", Variant(std::int32_t{2}));
    Action = answer;
  };

  // daFail lets the original error reach the caller.
  EXPECT_EQ(CodeOf([&] { Append(1, "dup"); }), VARNEX_KEYVIOL);
  EXPECT_EQ(reported, VARNEX_KEYVIOL);
  answer = daAbort;
  // daAbort ends the write silently: no exception comes out, which CodeOf shows as 0, and no row
  // is stored.
  EXPECT_EQ(CodeOf([&] { Append(1, "dup"); }), 0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:one"}));
  ASSERT_NE(record, nullptr);
  EXPECT_FALSE(record->IsEditing());
  // The retried write ends the edit also without record triggers: the record object must not
  // keep the caller's buffer, which is gone after the call.
  answer = daRetry;
  // Key 1 collides, the handler changes ID to 2 and asks for a retry, and the second attempt
  // stores the row as "2:retried".
  EXPECT_EQ(CodeOf([&] { Append(1, "retried"); }), 0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:one", "2:retried"}));
  EXPECT_FALSE(record->IsEditing());
  answer = daFail;
  EXPECT_EQ(CodeOf([&] { Append(2, "dup"); }), VARNEX_KEYVIOL);
  // One call for each failed attempt: fail, abort, retry and fail again. The retried write
  // succeeded, so it added no further call.
  EXPECT_EQ(calls, 4);

  // A retry that never succeeds leaves an edit of the failed buffer; the next write's
  // trigger still writes into that write's record.
  answer = daRetry;
  // Asks for a retry without changing the key, so each attempt collides again. The write still
  // returns, with VARNEX_KEYVIOL, so the engine does not retry without end.
  Triggers().OnInsertError = [&](TVARNEXEngineInstance*, TVARNEXSession*, TVARNEXDatabase*, const std::string&,
                                 components::TVARNEXRecord*, const std::exception&, TDataAction& Action) {
    Action = daRetry;
  };
  auto failed = Image(1, "dup");  // kept: a stale binding would write here
  EXPECT_EQ(CodeOf([&] { cursor->AppendRecord(failed.data()); }), VARNEX_KEYVIOL);
  Triggers().BeforeInsertTrigger = [](TVARNEXEngineInstance*, TVARNEXSession*, TVARNEXDatabase*, const std::string&,
                                      components::TVARNEXRecord* R) { R->SetFieldValue("NAME", Variant("set")); };
  Append(3, "c");
  // "3:set" shows that the trigger wrote into the new record. Through the stale binding the row
  // would have been "3:c".
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:one", "2:retried", "3:set"}));
  Triggers().BeforeInsertTrigger = nullptr;

  // A handler's own exception replaces the failure.
  Triggers().OnInsertError = [](TVARNEXEngineInstance*, TVARNEXSession*, TVARNEXDatabase*, const std::string&,
                                components::TVARNEXRecord*, const std::exception&,
                                TDataAction&) { throw std::runtime_error("handler"); };
  try {
    Append(1, "dup");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "handler");
  }
}

// Writes without handlers leave the engine skipping the trigger calls; handlers set afterwards
// (one by one, or with the whole set) run, and once a record object exists the row trigger
// calls are made even with every handler cleared (an after trigger may have an edit to end).
TEST_F(EventsTest, HandlersSetAfterWritesWithoutOneRun) {
  // A reference, so the later checks read the flags as they stand at that moment.
  const TVARNEXEngineEvents& told = GetEngineInstance()->Handle()->Events;
  EXPECT_FALSE(told.RecordLockTriggerSet);
  EXPECT_FALSE(told.RecordUnlockTriggerSet);
  Append(1, "one");
  // Takes a row for editing and gives it up again, so more than a plain insert has run without
  // handlers before the first one is set.
  auto r = Current(1);
  cursor->CancelRecord();
  // No record object is made as long as no handler needs one.
  EXPECT_EQ(cursor->CallbackRecordObject, nullptr);

  std::vector<std::string> log;
  auto tag = [&](const std::string& Tag) {
    return [&log, Tag](TVARNEXEngineInstance*, TVARNEXSession*, TVARNEXDatabase*, const std::string&,
                       components::TVARNEXRecord* R) { log.push_back(Tag + " " + R->GetFieldValue("NAME").AsString()); };
  };
  // Assigning a single handler has to update what the engine was told. Otherwise it would go on
  // skipping the calls and the next insert would log nothing.
  Triggers().BeforeInsertTrigger = tag("BI");
  Triggers().RecordLockTrigger = [&](TVARNEXEngineInstance*, TVARNEXSession*, TVARNEXDatabase*, const std::string&,
                                     std::int32_t N) { log.push_back("lock " + std::to_string(N)); };
  Triggers().RecordUnlockTrigger = [&](TVARNEXEngineInstance*, TVARNEXSession*, TVARNEXDatabase*, const std::string&,
                                       std::int32_t N) { log.push_back("unlock " + std::to_string(N)); };
  Append(2, "two");
  // The before trigger comes first, then the new record 2 is locked and, once written, unlocked.
  EXPECT_EQ(log, (std::vector<std::string>{"BI two", "lock 2", "unlock 2"}));
  EXPECT_NE(cursor->CallbackRecordObject, nullptr);

  log.clear();
  Triggers() = TVARNEXEngineTriggers{};
  // Clearing the set resets the two lock flags, which follow their handlers alone. The row flag
  // stays on because the cursor now has a record object.
  EXPECT_TRUE(told.RowTriggersMayRun);
  EXPECT_FALSE(told.RecordLockTriggerSet);
  EXPECT_FALSE(told.RecordUnlockTriggerSet);
  Append(3, "three");
  EXPECT_TRUE(log.empty());

  // Filled while detached from the engine and then assigned as a whole, so the flags must follow
  // this kind of assignment too.
  TVARNEXEngineTriggers set;
  set.AfterInsertTrigger = tag("AI");
  set.RecordUnlockTrigger = [&](TVARNEXEngineInstance*, TVARNEXSession*, TVARNEXDatabase*, const std::string&,
                                std::int32_t N) { log.push_back("unlock " + std::to_string(N)); };
  Triggers() = set;
  EXPECT_TRUE(told.RecordUnlockTriggerSet);
  Append(4, "four");
  // The after trigger runs before the unlock, so the record is still locked while the handler sees
  // it.
  EXPECT_EQ(log, (std::vector<std::string>{"AI four", "unlock 4"}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:one", "2:two", "3:three", "4:four"}));
}

TEST_F(EventsTest, LockTransactionAndSQLTriggersReachTheirHandlers) {
  std::vector<std::string> log;
  Triggers().RecordLockTrigger = [&](TVARNEXEngineInstance*, TVARNEXSession*, TVARNEXDatabase*,
                                     const std::string& Table, std::int32_t N) {
    log.push_back("lock " + Table + " " + std::to_string(N));
  };
  Triggers().StartTransactionTrigger = [&](TVARNEXEngineInstance*, TVARNEXSession*, TVARNEXDatabase* D,
                                           const std::vector<std::string>& Tables) {
    EXPECT_EQ(D, folder.database.get());
    // The number of tables named at the start; StartTransaction without arguments gives an empty
    // list and so "start 0".
    log.push_back("start " + std::to_string(Tables.size()));
  };
  Triggers().RollbackTrigger = [&](TVARNEXEngineInstance*, TVARNEXSession*, TVARNEXDatabase*) {
    log.push_back("rollback");
  };
  // Appended outside the transaction, so the log begins with the lock and the rollback has no row
  // to take back.
  Append(1, "one");
  folder.database->StartTransaction();
  folder.database->Rollback();
  EXPECT_EQ(log, (std::vector<std::string>{"lock T 1", "start 0", "rollback"}));

  // A plain exception of a transaction trigger becomes 11315 naming the database.
  Triggers().CommitTrigger = [](TVARNEXEngineInstance*, TVARNEXSession*, TVARNEXDatabase*) {
    throw std::runtime_error("no commit");
  };
  folder.database->StartTransaction();
  try {
    folder.database->Commit();
    ADD_FAILURE() << "no error";
  } catch (const EVARNEXEngineError& e) {
    EXPECT_EQ(e.ErrorCode, VARNEX_TRANSTRIGGERERROR);
    EXPECT_EQ(e.ErrorMessage, "no commit");
    EXPECT_FALSE(e.ErrorDatabaseName.empty());
  }
  // A commit whose trigger throws still ends the transaction.
  EXPECT_FALSE(folder.database->InTransaction());

  // The statement manager's call after a statement (kind 6 is ALTER TABLE; texts are 8-bit).
  std::string seen;
  Triggers().SQLTrigger = [&](TVARNEXEngineInstance*, TVARNEXSession* S, TVARNEXDatabase* D, TSQLStatementType Type,
                              const std::string& SQL, double Time, std::int32_t Rows) {
    EXPECT_EQ(S, folder.session.get());
    EXPECT_EQ(D, folder.database.get());
    EXPECT_EQ(Type, stAlterTable);
    EXPECT_EQ(Time, 0.25);
    EXPECT_EQ(Rows, 3);
    seen = SQL;
    if (SQL.find("fail") != std::string::npos) throw std::runtime_error("no SQL");
  };
  TVARNEXEngineManager* m = GetEngineInstance()->Handle();
  // Calls the manager's hook directly; no statement is executed. The handles must be mapped back
  // to the component session and database, and the single byte C4 must reach the handler as UTF-8.
  m->SQLTrigger(folder.session->Handle(), folder.database->Handle(), 3, 0.25, 0, "ALTER TABLE \xC4", 6);
  EXPECT_EQ(seen, "ALTER TABLE \u00C4");
  try {
    // The kind, time and row count are the same as before, so the handler's checks hold for this
    // call as well and only the text makes it throw.
    m->SQLTrigger(folder.session->Handle(), folder.database->Handle(), 3, 0.25, 0, "fail", 6);
    ADD_FAILURE() << "no error";
  } catch (const EVARNEXEngineError& e) {
    EXPECT_EQ(e.ErrorCode, VARNEX_SQLTRIGGERERROR);
    EXPECT_EQ(e.ErrorMessage, "no SQL");
    EXPECT_EQ(e.ErrorDatabaseName, folder.database->Handle()->ProperDatabaseName());
  }
}

}  // namespace
}  // namespace varnex::testing

namespace varnex::testing {
namespace {

// Replacing the cipher and compression and then clearing the hooks gives the built-in ones back.
TEST(EngineHooksRestore, ClearedCipherAndCompressionHooksRestoreTheBuiltInOnes) {
  TVARNEXEngine engine;
  TVARNEXEngineManager& m = *engine.Instance()->Handle();
  // Uses a new context on each call, so that results are comparable. The 20 bytes are two whole
  // blocks of 8 and 4 bytes over.
  auto encrypt = [&] {
    TVARNEXCryptoContext context;
    m.CryptoInit("secret", 6, context);
    std::vector<std::uint8_t> b(20, 7);
    m.Encrypt(context, b.data(), b.size());
    return b;
  };
  // The built-in results are taken before any hook is set; the end of the test compares against
  // them.
  const std::vector<std::uint8_t> builtIn = encrypt();
  const std::string text(300, 'a');
  TVARNEXByteBuffer packed, unpacked;
  m.Compress(text.data(), text.size(), packed, 6);

  int resets = 0;
  // Ignores the password and makes the context a single byte, which the block hook below then XORs
  // over each of its 8 bytes.
  engine.SetOnCryptoInit([](TVARNEXEngineInstance*, const void*, int, TVARNEXCryptoContext& Data) { Data = {0x5A}; });
  engine.SetOnEncryptBlock([](TVARNEXEngineInstance*, TVARNEXCryptoContext& Data, std::uint8_t* Block) {
    for (int i = 0; i < 8; ++i) Block[i] ^= Data[0];
  });
  engine.SetOnCryptoReset([&](TVARNEXEngineInstance*, TVARNEXCryptoContext&) { ++resets; });
  engine.SetOnCompress([](TVARNEXEngineInstance*, const void*, std::size_t, int, TVARNEXByteBuffer& Out) {
    Out = {1, 2, 3};
  });
  std::vector<std::uint8_t> hooked(16, 7 ^ 0x5A);
  hooked.resize(20, 7);  // the bytes after the last whole block stay as they are
  EXPECT_EQ(encrypt(), hooked);
  // One reset for the whole Encrypt call, although it covered two blocks.
  EXPECT_EQ(resets, 1);
  TVARNEXByteBuffer replaced;
  m.Compress(text.data(), text.size(), replaced, 6);
  EXPECT_EQ(replaced, (TVARNEXByteBuffer{1, 2, 3}));

  engine.SetOnCryptoInit(nullptr);
  engine.SetOnEncryptBlock(nullptr);
  engine.SetOnCryptoReset(nullptr);
  engine.SetOnCompress(nullptr);
  EXPECT_EQ(encrypt(), builtIn);
  // Without this the restore check would prove nothing, as it would also hold if the hooks had
  // never taken effect.
  EXPECT_NE(builtIn, hooked);
  TVARNEXByteBuffer again;
  m.Compress(text.data(), text.size(), again, 6);
  EXPECT_EQ(again, packed);
  // The round trip shows that the restored output is real compressed data and not the hook's three
  // bytes.
  m.Decompress(again.data(), again.size(), unpacked);
  EXPECT_EQ(std::string(unpacked.begin(), unpacked.end()), text);
}

}  // namespace
}  // namespace varnex::testing
