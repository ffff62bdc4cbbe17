#include "engine/components/varnexdb_dataset.h"

#include <gtest/gtest.h>

#include "engine/components/tests/engine_table.h"
#include "engine/components/tests/refusal.h"
#include "engine/components/varnexdb_blobstream.h"
#include "engine/components/varnexdb_defs.h"
#include "engine/components/varnexdb_recorddataset.h"
#include "engine/storage/varnexen_errors.h"
#include "platform/db/tests/vector_dataset.h"

namespace varnex::testing {
namespace {

// Opens the protected reads for the tests.
class TOpenTable : public TTestTable {
 public:
  using TTestTable::TTestTable;
  using TTestTable::GetRecord;
};

// Counts the field changes a data set reports.
class FieldChanges : public TDataLink {
 public:
  ~FieldChanges() override { SetDataSource(nullptr); }
  int count = 0;

 protected:
  void RecordChanged(TField* f) override {
    if (f) ++count;
  }
};

TVARNEXFieldDefinition Described(TVARNEXFieldDefinition D) {
  D.Description.Set("Article name");
  return D;
}

class EngineDataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.CreateTable("stock",
                  {FieldDef(1, "ID", IntegerType, 0, true), Described(FieldDef(2, "NAME", StringType, 30)),
                   FieldDef(3, "DOC", BlobType)},
                  {IndexDef("", {1}, true), IndexDef("ByName", {2}, false)});
    auto ds = Table();
    ds->Open();
    for (auto [id, name] : {std::pair{2, "Bolt"}, {1, "Anvil"}, {3, "Clamp"}}) {
      ds->Append();
      ds->FieldByName("ID")->SetAsInteger(id);
      ds->FieldByName("NAME")->SetAsString(name);
      ds->Post();
    }
  }
  std::unique_ptr<TOpenTable> Table(const std::string& Index = "") {
    return std::make_unique<TOpenTable>(nullptr, f.database.get(), "stock", Index);
  }
  static std::vector<std::string> Names(TDataSet& ds) {
    std::vector<std::string> out;
    for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName("NAME")->AsString());
    return out;
  }
  EngineFolder f;
};

TEST_F(EngineDataSetTest, BrowsesInIndexOrderAndEditsReachTheTable) {
  auto ds = Table();
  ds->Open();
  EXPECT_EQ(ds->RecordCount(), 3);
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Anvil", "Bolt", "Clamp"}));
  EXPECT_EQ(ds->RecNo(), 3);
  std::vector<std::uint8_t> buffer(ds->Handle()->RecordSize() + 64);
  EXPECT_EQ(ds->GetRecord(buffer.data(), gmNext, true), grEOF);
  EXPECT_EQ(ds->GetRecord(buffer.data(), gmCurrent, true), grEOF);
  ds->First();
  EXPECT_FALSE(ds->RecordHash().empty());
  EXPECT_EQ(ds->RecordHash().size(), 32u);
  EXPECT_GT(ds->RecordID(), 0);
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("Anvil XL");
  ds->Post();
  ds->Last();
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("Clamp für Müller");  // UTF-8 outside, Windows-1252 inside
  ds->Post();
  {
    std::vector<std::uint8_t> r(ds->Handle()->RecordSize());
    ASSERT_EQ(ds->Handle()->GetCurrentRecord(r.data(), false), 0);
    char stored[31] = {};
    bool blank = true;
    ds->Handle()->GetField(2, r.data(), stored, blank);
    EXPECT_STREQ(stored, "Clamp f\xFCr M\xFCller");
  }
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Clamp für Müller");
  auto fresh = Table("ByName");
  fresh->Open();
  EXPECT_EQ(Names(*fresh), (std::vector<std::string>{"Anvil XL", "Bolt", "Clamp für Müller"}));
  EXPECT_EQ(fresh->IndexFieldCount(), 1);
  EXPECT_TRUE(fresh->FieldByName("NAME")->IsIndexField());
  EXPECT_FALSE(fresh->FieldByName("ID")->IsIndexField());
  // Settings and refusals of the core.
  fresh->SetRemoteReadSize(0);
  EXPECT_EQ(fresh->RemoteReadSize(), 1);
  fresh->SetLocalReadSize(5);
  EXPECT_EQ(fresh->Handle()->ReadAheadRecords, 5);
  EXPECT_EQ(RefusalOf([&] { fresh->FieldByName("NAME")->SetAsString("x"); }),
            "Dataset is not in edit or insert mode");
  fresh->FieldByName("ID")->ReadOnly = true;
  fresh->Edit();
  EXPECT_EQ(RefusalOf([&] { fresh->FieldByName("ID")->SetAsInteger(9); }), "Field 'ID' cannot be modified");
  fresh->Cancel();
  TVARNEXDataSet bare;
  EXPECT_EQ(RefusalOf([&] { bare.Open(); }), "Error creating table handle");
}

TEST_F(EngineDataSetTest, FieldDefinitionsOfAClosedDataSetLeaveNoCursorOpen) {
  auto ds = Table();
  ds->FieldDefs().Update();
  ASSERT_EQ(ds->FieldDefs().Count(), 3);
  EXPECT_EQ(ds->FieldDefs().Items(0)->Name(), "ID");
  EXPECT_TRUE(ds->FieldDefs().Items(0)->Required());
  EXPECT_EQ(ds->FieldDefs().Items(1)->Size(), 30);
  EXPECT_EQ(ds->FieldDefs().Items(2)->DataType(), ftBlob);
  EXPECT_EQ(ds->Handle(), nullptr);
  TVARNEXFieldDefs engine_defs(ds.get());
  ds->FieldDefs().SetUpdated(false);
  engine_defs.Update();  // the data set's own definitions are brought up to date
  EXPECT_TRUE(engine_defs.Updated());
  EXPECT_TRUE(ds->FieldDefs().Updated());
  EXPECT_EQ(ds->Handle(), nullptr);
  auto exclusive = Table();
  exclusive->Exclusive = true;
  exclusive->Open();  // no other cursor holds the table
  EXPECT_TRUE(exclusive->Active());
  exclusive->FlushBuffers();
  TField* name = exclusive->FieldByName("NAME");
  EXPECT_EQ(name->DisplayLabel(), "NAME");
  exclusive->SetAutoDisplayLabels(true);
  EXPECT_EQ(name->DisplayLabel(), "Article name");
  EXPECT_EQ(exclusive->FieldByName("ID")->DisplayLabel(), "ID");  // no description
}

TEST_F(EngineDataSetTest, FilteredCountsFollowTheEngineSetting) {
  auto ds = Table();
  ds->Open();
  EXPECT_TRUE(ds->IsSequenced());
  ds->SetOnFilterRecord([](TDataSet* d, bool& accept) { accept = d->FieldByName("ID")->AsInteger() != 2; });
  ds->SetFiltered(true);
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Anvil", "Clamp"}));
  TVARNEXEngineInstance& engine = *GetEngineInstance();
  auto restore = platform::ScopeGuard([&] { engine.FilterRecordCounts = true; });
  EXPECT_EQ(ds->RecordCount(), 2);
  EXPECT_FALSE(ds->IsSequenced());
  engine.FilterRecordCounts = false;
  EXPECT_EQ(ds->RecordCount(), 3);
  EXPECT_EQ(ds->FilterRecordCount(), 2);
  EXPECT_TRUE(ds->IsSequenced());
}

TEST_F(EngineDataSetTest, ANewRecordCopiesTheCurrentOneWithCopyOnAppend) {
  auto ds = Table();
  ds->CopyOnAppend = true;
  ds->Open();
  ds->Last();
  ds->Insert();
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Clamp");
  ds->FieldByName("ID")->SetAsInteger(4);
  ds->Post();
  EXPECT_EQ(ds->RecordCount(), 4);
  ds->CopyOnAppend = false;
  ds->Insert();
  EXPECT_TRUE(ds->FieldByName("NAME")->IsNull());
  ds->Cancel();
}

TEST_F(EngineDataSetTest, ASecondSessionCannotEditTheRecordTheFirstHolds) {
  f.session->Handle()->SetLockRetries(2);
  f.session->Handle()->SetLockWait(10);
  auto first = Table();
  first->Open();
  first->Edit();
  EngineFolder::Count()++;
  TVARNEXSession other;
  other.SetSessionName("Other");
  TVARNEXDatabase db(&other);
  db.SetDatabaseName("OtherDB");
  db.SetDirectory(f.dir.Root());
  db.SetConnected(true);
  other.Handle()->SetLockRetries(2);
  other.Handle()->SetLockWait(10);
  TOpenTable second(nullptr, &db, "stock");
  second.Open();
  std::uint16_t code = 0;
  try {
    second.Edit();
  } catch (const EVARNEXEngineError& e) {
    code = e.ErrorCode;
  }
  EXPECT_EQ(code, VARNEX_RECLOCKFAILED);
  EXPECT_EQ(second.State(), dsBrowse);
  EXPECT_EQ(second.FieldByName("NAME")->AsString(), "Anvil");  // the record shown is unchanged
  first->Cancel();
  second.Edit();  // free again once the first lets go
  second.Cancel();
}

TEST_F(EngineDataSetTest, BlobStreamsWriteReadAndReportOneChange) {
  auto ds = Table();
  TDataSource source;
  source.SetDataSet(ds.get());
  FieldChanges changes;
  changes.SetDataSource(&source);
  ds->Open();
  TField* doc = ds->FieldByName("DOC");
  std::vector<std::uint8_t> data(102400);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  EXPECT_EQ(RefusalOf([&] { ds->CreateBlobStream(doc, bmReadWrite); }), "Dataset is not in edit or insert mode");
  ds->Edit();
  {
    auto s = ds->CreateBlobStream(doc, bmWrite);
    s->WriteBuffer(data.data(), static_cast<std::int32_t>(data.size()));
    EXPECT_EQ(s->Seek(0, TSeekOrigin::soEnd), 102400);
    EXPECT_EQ(s->Seek(-5, TSeekOrigin::soBeginning), 0);  // clamped at the start
    s->SetSize(102400);
    EXPECT_EQ(changes.count, 0);
  }
  EXPECT_EQ(changes.count, 1);
  {
    auto again = ds->CreateBlobStream(doc, bmRead);  // the same edit: the written bytes
    EXPECT_EQ(again->Size(), 102400);
  }
  ds->Post();
  std::vector<std::uint8_t> back;
  EXPECT_EQ(ds->GetBlobFieldData(doc->FieldNo(), back), 102400);
  EXPECT_EQ(back, data);
  auto s = ds->CreateBlobStream(doc, bmRead);
  std::vector<std::uint8_t> read(102400);
  s->ReadBuffer(read.data(), 102400);
  EXPECT_EQ(read, data);
  EXPECT_EQ(s->Read(read.data(), 10), 0);
  s.reset();
  EXPECT_EQ(changes.count, 1);
  EXPECT_EQ(ds->Handle()->OpenBlobCount(), 0u);

  // Ten bytes in a fresh edit: the field is marked, a same-size SetSize changes nothing.
  ds->Edit();
  auto* blob = static_cast<TBlobField*>(doc);
  {
    auto w = ds->CreateBlobStream(doc, bmWrite);
    w->WriteBuffer("0123456789", 10);
  }
  EXPECT_TRUE(blob->Modified);
  EXPECT_EQ(changes.count, 2);
  {
    TVARNEXBlobStream rw(doc, bmReadWrite);
    EXPECT_EQ(rw.Size(), 10);
    rw.SetSize(10);
    EXPECT_FALSE(rw.Modified());
  }
  EXPECT_EQ(changes.count, 2);
  ds->Cancel();
  EXPECT_EQ(ds->GetBlobFieldData(doc->FieldNo(), back), 102400);

  // Only an engine data set's fields have engine blob streams.
  platform::db::testing::TVectorDataSet other(nullptr, {{"DOC", ftBlob}});
  other.Open();
  EXPECT_THROW(TVARNEXBlobStream(other.FieldByName("DOC"), bmRead), EConvertError);

  // Without an active record: nothing to read.
  f.CreateTable("empty", {FieldDef(1, "ID", IntegerType), FieldDef(2, "DOC", BlobType)}, {IndexDef("", {1}, true)});
  TOpenTable empty(nullptr, f.database.get(), "empty");
  empty.Open();
  auto none = empty.CreateBlobStream(empty.FieldByName("DOC"), bmRead);
  char b[4];
  EXPECT_EQ(none->Read(b, 4), 0);
  EXPECT_EQ(empty.GetBlobFieldData(2, back), 0);
}

TEST_F(EngineDataSetTest, KeyBuffersMakeRanges) {
  auto ds = Table();
  ds->Open();
  EXPECT_EQ(RefusalOf([&] { ds->KeyFieldCount(); }), "Dataset is not in edit or insert mode");
  EXPECT_FALSE(ds->ClearCursorRange());
  ds->SelectKeyBuffer(1, true);
  ds->FieldByName("ID")->SetAsInteger(2);
  EXPECT_EQ(RefusalOf([&] { ds->FieldByName("NAME")->SetAsString("x"); }), "Field 'NAME' is not in the current index");
  ds->SetKeyFieldCount(1);
  ds->Post();
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_TRUE(ds->KeyBufferOf(1)->Modified);
  ds->SelectKeyBuffer(2, true);
  ds->FieldByName("ID")->SetAsInteger(3);
  ds->SetKeyFieldCount(1);
  ds->Post();
  // Cancel puts the key buffer back as it was.
  const TKeyBuffer before = *ds->KeyBufferOf(2);
  ds->SelectKeyBuffer(2, true);
  ds->FieldByName("ID")->SetAsInteger(99);
  ds->Cancel();
  EXPECT_TRUE(*ds->KeyBufferOf(2) == before);
  EXPECT_TRUE(ds->ApplyCursorRange());
  ds->First();
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Bolt", "Clamp"}));
  EXPECT_EQ(ds->RecordCount(), 2);
  EXPECT_FALSE(ds->ApplyCursorRange());
  EXPECT_TRUE(ds->ClearCursorRange());
  ds->First();
  EXPECT_EQ(ds->RecordCount(), 3);
  // A saved range comes back and applies again.
  ds->StoreKeyFields(1, {Variant(int32_t{2})});
  ds->StoreKeyFields(2, {Variant(int32_t{3})});
  EXPECT_TRUE(ds->ApplyCursorRange());
  ds->SaveKeyBuffers();
  EXPECT_FALSE(ds->KeyBufferOf(1)->Modified);
  ds->RestoreKeyBuffers();
  EXPECT_TRUE(ds->KeyBufferOf(1)->Modified);
  EXPECT_FALSE(ds->KeyBufferOf(3)->Modified);
  EXPECT_TRUE(ds->ApplyCursorRange());
  ds->First();
  EXPECT_EQ(ds->RecordCount(), 2);
  EXPECT_TRUE(ds->ClearCursorRange());
  // Keys may be set on read-only fields.
  ds->FieldByName("ID")->ReadOnly = true;
  ds->SelectKeyBuffer(0, true);
  ds->FieldByName("ID")->SetAsInteger(3);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 3);
  ds->Post();
  ds->FieldByName("ID")->ReadOnly = false;
  ds->StoreKeyFields(0, {Variant(int32_t{1})});
  EXPECT_EQ(ds->KeyBufferOf(0)->FieldCount, 1);
  EXPECT_EQ(RefusalOf([&] { ds->StoreKeyFields(0, {Variant(int32_t{1}), Variant(int32_t{2})}); }),
            "Field index out of range");
  ds->SetRecNo(2);
  ds->SelectIndex("ByName");
  EXPECT_TRUE(ds->FieldByName("NAME")->IsIndexField());
  ds->Resync(0);
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Bolt");  // still on the same record
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Anvil", "Bolt", "Clamp"}));
  EXPECT_EQ(ds->KeySize(), ds->Handle()->KeySize());

  // An index over the record ID has no field to show.
  f.CreateTable("plain", {FieldDef(1, "A", IntegerType)}, {});
  TOpenTable plain(nullptr, f.database.get(), "plain");
  plain.Open();
  ASSERT_EQ(plain.IndexFieldCount(), 1);
  EXPECT_EQ(RefusalOf([&] { plain.GetIndexField(0); }), "Cannot access index field 'RecordID'");
}

TEST_F(EngineDataSetTest, TheRecordDataSetWorksOnTheEngineBuffer) {
  auto* c = new TVARNEXCursor(f.database->Handle());
  auto free = platform::ScopeGuard([&] { delete c; });
  c->SetTableName("stock");
  c->OpenCursor();
  c->SetIndexPos(0);
  c->SetToBegin();
  std::vector<std::uint8_t> record(c->PhysicalRecordSize()), old(c->PhysicalRecordSize());
  ASSERT_EQ(c->GetNextRecord(record.data()), 0);
  old = record;
  components::TVARNEXRecord r;
  r.BindRecord(c, 7, true, record.data(), old.data());
  TVARNEXRecordDataSet& ds = *r.DataSet();
  ds.First();
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(r.GetFieldValue("NAME"), Variant("Anvil"));
  ds.Next();
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.RecordCount(), 1);
  EXPECT_EQ(r.RecNo(), 7);
  EXPECT_EQ(r.RecordID(), TVARNEXCursor::GetRecordID(record.data()));
  r.BeginEdit();
  r.SetFieldValue("NAME", Variant("Changed"));
  EXPECT_TRUE(r.IsEditing());
  char name[31] = {};
  bool blank = true;
  c->GetPhysicalField(2, record.data(), name, blank);
  EXPECT_STREQ(name, "Changed");  // in the engine's buffer before any post
  ds.SetStateFieldValue(dsOldValue, r.FieldByName("NAME"), Variant("ignored"));
  EXPECT_EQ(r.FieldByName("NAME")->OldValue(), Variant("Anvil"));
  r.EndEdit();
  EXPECT_FALSE(r.IsEditing());
  // A trigger record in browse state reads its blob through a read-write stream.
  auto s = r.CreateBlobStream(r.FieldByName("DOC"), bmReadWrite);
  EXPECT_EQ(s->Size(), 0);
  s.reset();
  r.BindRecord(c, 8, true, record.data(), old.data());
  EXPECT_EQ(r.RecNo(), 8);
  c->CloseCursor();
}

}  // namespace
}  // namespace varnex::testing

namespace varnex::testing {
namespace {

TEST_F(EngineDataSetTest, BackupAndRestoreOfTheDatabaseTables) {
  TVARNEXDatabase& db = *f.database;
  std::vector<std::string> steps, logs;
  db.OnBackupProgress = [&](TVARNEXDatabase* d, const std::string& step, std::uint16_t) {
    EXPECT_EQ(d, &db);
    steps.push_back(step);
  };
  db.OnBackupLog = [&](TVARNEXDatabase*, const std::string& text) { logs.push_back(text); };
  const std::string file = f.dir.Root() + "/stock.bkp";
  ASSERT_TRUE(db.Backup(file, "Nightly", 0, {"stock"}));
  EXPECT_FALSE(steps.empty());
  EXPECT_EQ(db.Handle()->OnSteppedProgress, nullptr);  // the hooks last for the call only
  EXPECT_EQ(db.Handle()->OnLog, nullptr);
  std::string description;
  TDateTime when = 0;
  std::vector<std::string> tables;
  ASSERT_TRUE(db.BackupInfo(file, description, when, tables));
  EXPECT_EQ(description, "Nightly");
  EXPECT_GT(when, 0);
  EXPECT_EQ(tables, std::vector<std::string>{"stock"});
  {
    auto ds = Table();
    ds->Open();
    ds->Delete();
    EXPECT_EQ(ds->RecordCount(), 2);
  }
  int restore_steps = 0;
  db.OnRestoreProgress = [&](TVARNEXDatabase*, const std::string&, std::uint16_t) { ++restore_steps; };
  ASSERT_TRUE(db.Restore(file, {"stock"}));
  EXPECT_GT(restore_steps, 0);
  auto ds = Table();
  ds->Open();
  EXPECT_EQ(ds->RecordCount(), 3);
  EXPECT_FALSE(db.BackupInfo(f.dir.Root() + "/missing.bkp", description, when, tables));
  EXPECT_EQ(description, "Nightly");  // left alone on failure
  // The registered data sets, as engine data sets.
  db.RegisterClient(ds.get());
  EXPECT_EQ(db.GetDataSet(0), ds.get());
  db.UnRegisterClient(ds.get());
  ds.reset();  // the database's cursors go with its connection
  db.SetConnected(false);
  EXPECT_EQ(RefusalOf([&] { db.Backup(file, "", 0, {}); }), "Cannot perform this operation on a closed database");
}

}  // namespace
}  // namespace varnex::testing
