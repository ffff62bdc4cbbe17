// Record images, field values and record changes: inserts, changes and deletes with their keys
// against a model, failed writes leaving the files as they were, concurrent edits, defaults and
// validity, the error hook.
#include <fstream>
#include <random>

#include "engine/cursor/tests/cursor_test_util.h"
#include "engine/storage/varnexen_session.h"
#include "engine/support/varnexlb_datetime.h"

namespace varnex {
namespace {

using testing::CodeOf;
using testing::FileBytes;
using testing::Field;
using testing::Index;
using testing::TableChecker;

class RecordTest : public testing::CursorFixture {
 protected:
  // T: ID integer (unique primary), NAME varchar(20) (index "ByName"), N auto-increment.
  TVARNEXCursor* Table(bool Shared = true) {
    auto n = Field(3, "N", dtInteger);
    n.SubType = stAutoInc;
    TVARNEXCursor* c = Create("T", {Field(1, "ID", dtInteger), Field(2, "NAME", dtString, 20), n},
                              {Index("", {1}, true), Index("ByName", {2})}, !Shared);
    if (!Shared) return c;
    delete c;
    c = NewCursor("T");
    c->OpenCursor();
    return c;
  }
  // T: ID integer (unique primary), CODE varchar(10) (unique index "ByCode"), shared.
  TVARNEXCursor* CodedTable() {
    delete Create("T", {Field(1, "ID", dtInteger), Field(2, "CODE", dtString, 10)},
                  {Index("", {1}, true), Index("ByCode", {2}, true)}, false);
    TVARNEXCursor* c = NewCursor("T");
    c->OpenCursor();
    return c;
  }
  // Appends (Id, Code) to CodedTable's T; the record's slot.
  static std::int32_t AppendCoded(TVARNEXCursor& c, std::int32_t Id, const char* Code) {
    std::vector<std::uint8_t> r(c.RecordSize());
    c.InitRecord(r.data());
    c.PutField(1, r.data(), &Id);
    c.PutField(2, r.data(), Code);
    c.AppendRecord(r.data());
    return TVARNEXCursor::GetRecordNo(r.data());
  }
  static std::vector<std::uint8_t> Image(TVARNEXCursor& c, std::int32_t Id, const std::string& Name) {
    std::vector<std::uint8_t> r(c.RecordSize());
    c.InitRecord(r.data());
    c.PutField(1, r.data(), &Id);
    c.PutField(2, r.data(), Name.c_str());
    return r;
  }
  static std::int32_t Int(TVARNEXCursor& c, const std::vector<std::uint8_t>& R, std::uint16_t F) {
    std::int32_t v = 0;
    bool blank = false;
    c.GetField(F, R.data(), &v, blank);
    return blank ? -1 : v;
  }
  static std::string Str(TVARNEXCursor& c, const std::vector<std::uint8_t>& R, std::uint16_t F) {
    std::vector<char> v(c.GetFieldDefinition(F)->DataSize + 1u, 0);
    bool blank = false;
    c.GetField(F, R.data(), v.data(), blank);
    return blank ? "<null>" : std::string(v.data());
  }
  // Positions on physical slot N; the image of the record.
  static std::vector<std::uint8_t> Position(TVARNEXCursor& c, std::int32_t N) {
    std::vector<std::uint8_t> r(c.RecordSize());
    std::array<std::uint8_t, 4> mark{};
    std::memcpy(mark.data(), &N, 4);
    c.SetIndexPos(PhysicalOrderPosition);
    EXPECT_TRUE(c.SetToBookmark(mark.data(), false));
    std::memcpy(r.data(), c.GetCurrentRecordBuffer(), r.size());
    return r;
  }
  // Positions on physical slot N and starts an edit of it.
  static std::vector<std::uint8_t> Edit(TVARNEXCursor& c, std::int32_t N) {
    auto r = Position(c, N);
    EXPECT_EQ(c.GetCurrentRecord(r.data(), true), 0);
    return r;
  }
  // Two cursors of one session on T holding one record "ONE"; its slot.
  std::int32_t TwoCursorsOnOneRecord(TVARNEXCursor*& A, TVARNEXCursor*& B) {
    A = Table();
    B = NewCursor("T");
    B->OpenCursor();
    auto r = Image(*A, 1, "ONE");
    A->AppendRecord(r.data());
    return TVARNEXCursor::GetRecordNo(r.data());
  }
  std::string Files() {
    return FileBytes(dir.Root() + "/T.dat") + "|" + FileBytes(dir.Root() + "/T.idx") + "|" +
           FileBytes(dir.Root() + "/T.blb");
  }
  // Slot -> (ID, NAME) of every active record.
  static std::map<std::int32_t, std::pair<std::int32_t, std::string>> Rows(TVARNEXCursor& c) {
    std::map<std::int32_t, std::pair<std::int32_t, std::string>> out;
    std::vector<std::uint8_t> r(c.TableManager->RecordSize());
    for (std::int32_t n = 1; n <= c.PhysicalRecordsUsed(); ++n) {
      c.ReadRecord(n, false, false, r.data(), 0);
      if (r[0] == RecordActive) out[n] = {Int(c, r, 1), Str(c, r, 2)};
    }
    return out;
  }
};

// The unique key check of an append starts from where the last insert went: duplicates of the
// last key, the first and one between are found as well, also across split leaves, and keys
// between others still go in. The cursor stands on each record appended.
TEST_F(RecordTest, KeysAppendedInOrderFindEveryDuplicate) {
  TVARNEXCursor* c = Create("T", {Field(1, "ID", dtInteger), Field(2, "NAME", dtString, 20)},
                            {Index("", {1}, true), Index("ByName", {2})}, true, 0, 1024);
  auto append = [&](std::int32_t Id) {
    auto r = Image(*c, Id, "N" + std::to_string(Id % 7));
    c->AppendRecord(r.data());
    return r;
  };
  auto current = [&] {
    return std::vector<std::uint8_t>(c->GetCurrentRecordBuffer(), c->GetCurrentRecordBuffer() + c->RecordSize());
  };
  for (std::int32_t id = 2; id <= 1200; id += 2) {
    const auto r = append(id);
    ASSERT_EQ(c->PhysicalRecordNumber(), TVARNEXCursor::GetRecordNo(r.data()));
    ASSERT_EQ(Int(*c, current(), 1), id);
    ASSERT_EQ(c->SequenceNumber, id / 2);
  }
  for (const std::int32_t id : {1200, 2, 600, 1198})
    EXPECT_EQ(CodeOf([&] { append(id); }), VARNEX_KEYVIOL) << id;
  for (const std::int32_t id : {1201, 3, 1}) {
    append(id);
    EXPECT_EQ(Int(*c, current(), 1), id);
  }
  EXPECT_EQ(c->SequenceNumber, 1);
  EXPECT_EQ(c->TotalRecordCount(), 603);
  EXPECT_EQ(TableChecker(*c).Check(), "");
  std::vector<std::int32_t> ids;
  std::vector<std::uint8_t> r(c->TableManager->RecordSize());
  for (auto& [key, n] : TableChecker(*c).Leaves()) {
    c->ReadRecord(n, false, false, r.data(), 0);
    ids.push_back(Int(*c, r, 1));
  }
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_EQ(ids.size(), 603u);
}

TEST_F(RecordTest, RandomChangesEqualTheModel) {
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    if (!shared) {
      std::filesystem::remove(dir.Root() + "/T.dat");
      std::filesystem::remove(dir.Root() + "/T.idx");
    }
    TVARNEXCursor* c = Table(shared);
    std::mt19937 rng(shared ? 7 : 8);
    std::map<std::int32_t, std::pair<std::int32_t, std::string>> model;
    std::int32_t nextId = 1;
    auto name = [&] { return std::string(1, static_cast<char>('A' + rng() % 6)) + std::to_string(rng() % 50); };
    for (int op = 1; op <= 10000; ++op) {
      const unsigned kind = model.size() < 20 ? 0 : rng() % 10;
      if (kind < 5) {
        auto r = Image(*c, nextId, name());
        c->AppendRecord(r.data());
        const std::int32_t slot = TVARNEXCursor::GetRecordNo(r.data());
        ASSERT_EQ(model.count(slot), 0u);
        model[slot] = {nextId++, Str(*c, r, 2)};
      } else {
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        auto r = Edit(*c, it->first);
        if (kind < 8) {
          const bool clash = rng() % 8 == 0;
          const std::int32_t id = clash ? std::next(it) == model.end() ? model.begin()->second.first
                                                                        : std::next(it)->second.first
                                        : it->second.first;
          const std::string nm = name();
          c->PutField(1, r.data(), &id);
          c->PutField(2, r.data(), nm.c_str());
          if (clash && id != it->second.first) {
            ASSERT_EQ(CodeOf([&] { c->ModifyRecord(r.data()); }), VARNEX_KEYVIOL);
            c->CancelRecord();
          } else {
            c->ModifyRecord(r.data());
            it->second = {id, nm};
          }
        } else {
          c->DeleteRecord(r.data());
          model.erase(it);
        }
      }
      if (op % 1000 == 0) {
        ASSERT_EQ(Rows(*c), model) << "after " << op;
        ASSERT_EQ(TableChecker(*c).Check(), "");
        ASSERT_EQ(c->TotalRecordCount(), static_cast<std::int32_t>(model.size()));
      }
    }
    delete c;
  }
}

// An append follows the path of its unique-key search into the index; the tree it builds is
// the one of inserts that search on their own (key checks skipped), byte for byte.
TEST_F(RecordTest, AppendsAfterTheirKeyChecksBuildTheSameIndex) {
  auto build = [&](const std::string& Name, bool SkipKeyChecks) {
    TVARNEXCursor* c = Create(Name, {Field(1, "ID", dtInteger), Field(2, "CODE", dtString, 30), Field(3, "NAME", dtString, 8)},
                              {Index("", {1}, true), Index("ByCode", {2}, true), Index("ByName", {3})}, true, 0, 1024);
    std::mt19937 rng(11);
    std::vector<std::int32_t> ids(3000);
    for (std::size_t k = 0; k < ids.size(); ++k) ids[k] = static_cast<std::int32_t>(k);
    std::shuffle(ids.begin(), ids.end(), rng);
    // Runs of falling and rising keys put new keys first and last in their leaves.
    std::sort(ids.begin(), ids.begin() + 300, std::greater<>());
    std::sort(ids.begin() + 300, ids.begin() + 600);
    std::vector<std::int32_t> positions;
    for (const std::int32_t id : ids) {
      std::vector<std::uint8_t> r(c->RecordSize());
      c->InitRecord(r.data());
      const std::string code = std::to_string(100000 - id * 7 % 3001), name = std::to_string(id % 13);
      c->PutField(1, r.data(), &id);
      c->PutField(2, r.data(), code.c_str());
      c->PutField(3, r.data(), name.c_str());
      c->AppendRecord(r.data(), true, true, SkipKeyChecks);
      positions.push_back(c->RecordNumber());
    }
    EXPECT_EQ(TableChecker(*c).Check(), "");
    delete c;
    return std::make_pair(positions, FileBytes(dir.Root() + "/" + Name + ".idx"));
  };
  const auto checked = build("A", false), unchecked = build("B", true);
  EXPECT_EQ(checked.first, unchecked.first);
  EXPECT_TRUE(checked.second == unchecked.second);
  EXPECT_GT(checked.second.size(), 100u * 1024u);
}

// After an append the cursor stands where a search for the new key puts it: on the primary
// and on a non-unique index, with and without key statistics, and when an after-insert
// trigger (declared idle, or appending a record itself) runs between the insert and the
// positioning.
TEST_F(RecordTest, AnAppendStandsWhereASearchForItsKeyWouldPutIt) {
  enum class Hook { None, Idle, Appends };
  struct Case {
    const char* name;
    std::uint8_t index;
    bool statistics;
    Hook hook;
  };
  const Case cases[] = {{"P", 0, true, Hook::None},     {"N", 1, true, Hook::None},
                        {"S", 1, false, Hook::None},    {"I", 1, true, Hook::Idle},
                        {"A", 0, true, Hook::Appends},  {"B", 1, true, Hook::Appends}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto byName = Index("ByName", {2});
    byName.NoKeyStatistics = k.statistics ? 0 : 1;
    auto primary = Index("", {1}, true);
    primary.NoKeyStatistics = byName.NoKeyStatistics;
    delete Create(k.name, {Field(1, "ID", dtInteger), Field(2, "NAME", dtString, 8)}, {primary, byName}, false, 0, 1024);
    TVARNEXCursor* c = NewCursor(k.name);
    c->OpenCursor();
    c->SetIndexPos(k.index);
    TVARNEXCursor* other = NewCursor(k.name);
    other->OpenCursor();
    std::int32_t extra = 100000;
    bool inside = false;
    auto image = [&](TVARNEXCursor& C, std::int32_t Id) {
      std::vector<std::uint8_t> r(C.RecordSize());
      C.InitRecord(r.data());
      const std::string name = std::to_string(Id % 17);
      C.PutField(1, r.data(), &Id);
      C.PutField(2, r.data(), name.c_str());
      return r;
    };
    if (k.hook != Hook::None) {
      engine.Events.OnTrigger = [&](int Type, TVARNEXSessionManager*, const void*, void*, std::int32_t,
                                    TVARNEXCursor* Cursor, TVARNEXDatabaseManager*) {
        // Every third append adds a record with a low key (before the new one) on the way.
        if (k.hook != Hook::Appends || Type != 1 || Cursor != c || inside || extra % 3 != 0) return;
        inside = true;
        auto r = image(*other, -extra);
        other->AppendRecord(r.data());
        inside = false;
      };
    }
    if (k.hook == Hook::Idle) engine.Events.OnTriggerWork = [](int, TVARNEXCursor*) { return TriggerCallQuiet; };
    std::mt19937 rng(5);
    std::vector<std::int32_t> ids(1500);
    for (std::size_t n = 0; n < ids.size(); ++n) ids[n] = static_cast<std::int32_t>(n);
    std::shuffle(ids.begin(), ids.end(), rng);
    std::sort(ids.begin(), ids.begin() + 200, std::greater<>());
    std::sort(ids.begin() + 200, ids.begin() + 400);
    std::vector<std::uint8_t> mark(c->BookmarkSize()), searched(c->BookmarkSize());
    int mismatches = 0;
    for (const std::int32_t id : ids) {
      ++extra;
      auto r = image(*c, id);
      c->AppendRecord(r.data());
      const std::int32_t number = c->RecordNumber();
      c->GetBookmark(mark.data());
      const std::vector<std::uint8_t> current(c->GetCurrentRecordBuffer(), c->GetCurrentRecordBuffer() + c->RecordSize());
      c->RepositionCurrentRecord();
      c->GetBookmark(searched.data());
      const bool same = number == c->RecordNumber() && mark == searched &&
                        std::memcmp(current.data(), c->GetCurrentRecordBuffer(), current.size()) == 0;
      if (!same && ++mismatches <= 3) ADD_FAILURE() << "append of " << id << " at " << number << ", search " << c->RecordNumber();
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(TableChecker(*c).Check(), "");
    engine.Events.OnTrigger = nullptr;
    engine.Events.OnTriggerWork = nullptr;
    delete other;
    delete c;
  }
}

TEST_F(RecordTest, SlotsAutoIncrementAndRecordIDs) {
  TVARNEXCursor* c = Table();
  std::vector<std::int32_t> slots;
  for (int k = 1; k <= 3; ++k) {
    auto r = Image(*c, k, "X");
    c->AppendRecord(r.data());
    slots.push_back(TVARNEXCursor::GetRecordNo(r.data()));
    EXPECT_EQ(Int(*c, std::vector<std::uint8_t>(c->GetCurrentRecordBuffer(), c->GetCurrentRecordBuffer() + c->RecordSize()), 3), k);
  }
  // An explicit larger value moves the counter on; a blank one takes the next.
  auto r = Image(*c, 4, "Y");
  std::int32_t big = 100;
  c->PutField(3, r.data(), &big);
  c->AppendRecord(r.data());
  EXPECT_EQ(c->LastAutoIncID(), 100);
  EXPECT_EQ(db->SessionManager()->SessionLastAutoInc, 100);
  r = Image(*c, 5, "Z");
  c->AppendRecord(r.data());
  EXPECT_EQ(Int(*c, std::vector<std::uint8_t>(c->GetCurrentRecordBuffer(), c->GetCurrentRecordBuffer() + c->RecordSize()), 3), 101);
  // A deleted slot is the next one used; record IDs stay unique.
  auto e = Edit(*c, slots[1]);
  const std::int32_t oldId = TVARNEXCursor::GetRecordID(e.data());
  c->DeleteRecord(e.data());
  r = Image(*c, 6, "W");
  c->AppendRecord(r.data());
  EXPECT_EQ(TVARNEXCursor::GetRecordNo(r.data()), slots[1]);
  EXPECT_NE(TVARNEXCursor::GetRecordID(c->GetCurrentRecordBuffer()), oldId);
  EXPECT_EQ(TableChecker(*c).Check(), "");
  delete c;
}

TEST_F(RecordTest, KeyViolationNamesTheIndexAndChangesNothing) {
  TVARNEXCursor* c = CodedTable();
  auto put = [&](std::int32_t id, const char* code) { AppendCoded(*c, id, code); };
  put(1, "a");
  put(2, "b");
  const std::string before = Files();
  for (auto [id, code, index] : std::vector<std::tuple<int, const char*, const char*>>{{1, "c", "Primary"}, {3, "b", "ByCode"}}) {
    try {
      put(id, code);
      ADD_FAILURE() << "no key violation";
    } catch (const EVARNEXEngineError& e) {
      EXPECT_EQ(e.ErrorCode, VARNEX_KEYVIOL);
      EXPECT_NE(std::string(e.what()).find(index), std::string::npos) << e.what();
    }
    EXPECT_EQ(Files(), before);
  }
  EXPECT_EQ(c->TotalRecordCount(), 2);
  delete c;
}

// The key checks of an append hold their pages for its inserts: a failed append gives them
// back (a page still held when a later write queues it fails that write's flush), and the
// records appended after it keep slots of their own.
TEST_F(RecordTest, FailedAppendsGiveBackTheirPagesAndSlots) {
  TVARNEXCursor* c = CodedTable();
  auto put = [&](std::int32_t id, const std::string& code) { return AppendCoded(*c, id, code.c_str()); };
  for (bool inTransaction : {false, true}) {
    SCOPED_TRACE(inTransaction ? "transaction" : "no transaction");
    const std::int32_t base = inTransaction ? 1000 : 0;
    std::int32_t last = 0;
    for (int k = 1; k <= 40; ++k) last = put(base + k, "c" + std::to_string(base + k));
    c->FlushBuffers({.ForceBlobHeader = false});
    if (inTransaction) db->StartTransaction(false, {});
    // A violation of the second unique index, after the first one's check held its pages.
    EXPECT_EQ(CodeOf([&] { put(base + 41, "c" + std::to_string(base + 7)); }), VARNEX_KEYVIOL);
    // A delete changes the pages the failed append searched.
    auto e = Edit(*c, last);
    c->DeleteRecord(e.data());
    EXPECT_EQ(CodeOf([&] { c->FlushBuffers({.ForceBlobHeader = false}); }), 0);
    c->OnAfterSlotWrite = [] { throw EVARNEXEngineError(VARNEX_WRITEERR); };
    EXPECT_EQ(CodeOf([&] { put(base + 42, "new"); }), VARNEX_WRITEERR);
    c->OnAfterSlotWrite = nullptr;
    // Undone in the transaction: a slot added at the end is a free one, the chain ends there.
    EXPECT_EQ(TableChecker(*c).Check(), "");
    for (int k = 43; k <= 200; ++k) put(base + k, "c" + std::to_string(base + k));
    if (inTransaction) db->CommitTransaction(false, true, false);
    EXPECT_EQ(CodeOf([&] { c->FlushBuffers({.ForceBlobHeader = false}); }), 0);
    EXPECT_EQ(TableChecker(*c).Check(), "");
  }
  EXPECT_EQ(c->TotalRecordCount(), 2 * 197);
  delete c;
}

TEST_F(RecordTest, AFailureAfterTheSlotWriteLeavesTheFilesAsTheyWere) {
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    std::filesystem::remove(dir.Root() + "/T.dat");
    std::filesystem::remove(dir.Root() + "/T.idx");
    TVARNEXCursor* c = Table(shared);
    for (int k = 1; k <= 300; ++k) {
      auto r = Image(*c, k, "N" + std::to_string(k));
      c->AppendRecord(r.data());
    }
    if (!shared) c->FlushBuffers({.ForceBlobHeader = false});
    const std::string before = Files();
    c->OnAfterSlotWrite = [] { throw EVARNEXEngineError(VARNEX_WRITEERR); };
    auto r = Image(*c, 1000, "NEW");
    EXPECT_EQ(CodeOf([&] { c->AppendRecord(r.data()); }), VARNEX_WRITEERR);
    auto e = Edit(*c, 5);
    c->PutField(2, e.data(), "CHANGED");
    EXPECT_EQ(CodeOf([&] { c->ModifyRecord(e.data()); }), VARNEX_WRITEERR);
    e = Edit(*c, 6);
    EXPECT_EQ(CodeOf([&] { c->DeleteRecord(e.data()); }), VARNEX_WRITEERR);
    c->OnAfterSlotWrite = nullptr;
    c->FlushBuffers({.ForceDataHeader = false, .ForceIndexHeader = false, .ForceBlobHeader = false});
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(TableChecker(*c).Check(), "");
    EXPECT_EQ(c->TotalRecordCount(), 300);
    delete c;
  }
}

TEST_F(RecordTest, ConcurrentEditsAreDetected) {
  session->SetLockProtocol(1);
  TVARNEXCursor *a = nullptr, *b = nullptr;
  const std::int32_t slot = TwoCursorsOnOneRecord(a, b);
  std::vector<std::uint8_t> r;
  auto ea = Edit(*a, slot), eb = Edit(*b, slot);
  a->PutField(2, ea.data(), "BY A");
  a->ModifyRecord(ea.data());
  b->PutField(2, eb.data(), "BY B");
  EXPECT_EQ(CodeOf([&] { b->ModifyRecord(eb.data()); }), VARNEX_KEYORRECDELETED);
  b->CancelRecord();

  // Deleted and its slot reused by an identical record: the stale edit is refused.
  auto stale = Edit(*b, slot);
  ea = Edit(*a, slot);
  a->DeleteRecord(ea.data());
  r = Image(*a, 1, "BY A");
  a->AppendRecord(r.data());
  ASSERT_EQ(TVARNEXCursor::GetRecordNo(r.data()), slot);
  b->PutField(2, stale.data(), "STALE");
  EXPECT_EQ(CodeOf([&] { b->ModifyRecord(stale.data()); }), VARNEX_KEYORRECDELETED);
  b->CancelRecord();
  stale = Edit(*b, slot);
  ea = Edit(*a, slot);
  a->PutField(2, ea.data(), "AGAIN");
  a->ModifyRecord(ea.data());
  EXPECT_EQ(CodeOf([&] { b->DeleteRecord(stale.data()); }), VARNEX_KEYORRECDELETED);
  EXPECT_EQ(TableChecker(*a).Check(), "");
  delete b;
  delete a;
}

TEST_F(RecordTest, PessimisticEditHoldsTheRecordLock) {
  TVARNEXCursor *a = nullptr, *b = nullptr;
  const std::int32_t slot = TwoCursorsOnOneRecord(a, b);
  std::vector<std::uint8_t> r;
  auto ea = Edit(*a, slot);
  auto rb = Position(*b, slot);
  EXPECT_EQ(CodeOf([&] { b->GetCurrentRecord(rb.data(), true); }), VARNEX_RECLOCKFAILED);
  a->ModifyRecord(ea.data());
  EXPECT_EQ(b->GetCurrentRecord(rb.data(), true), 0);
  b->CancelRecord();
  delete b;
  delete a;
}

// A change refused under the pessimistic protocol (a key violation) keeps the edit's lock
// until the edit is cancelled; the cancel gives it back.
TEST_F(RecordTest, CancelAfterARefusedPessimisticChangeGivesTheLockBack) {
  TVARNEXCursor *a = nullptr, *b = nullptr;
  const std::int32_t slot = TwoCursorsOnOneRecord(a, b);
  auto two = Image(*a, 2, "TWO");
  a->AppendRecord(two.data());
  auto ea = Edit(*a, slot);
  const std::int32_t taken = 2;
  a->PutField(1, ea.data(), &taken);
  EXPECT_EQ(CodeOf([&] { a->ModifyRecord(ea.data()); }), VARNEX_KEYVIOL);
  auto rb = Position(*b, slot);
  EXPECT_EQ(CodeOf([&] { b->GetCurrentRecord(rb.data(), true); }), VARNEX_RECLOCKFAILED);
  a->CancelRecord();
  EXPECT_EQ(b->GetCurrentRecord(rb.data(), true), 0);
  b->CancelRecord();
  EXPECT_EQ(TableChecker(*a).Check(), "");
  delete b;
  delete a;
}

TEST_F(RecordTest, FieldValuesDefaultsAndValidity) {
  auto name = Field(1, "NAME", dtString, 10);
  auto code = Field(2, "CODE", dtString, 6);
  code.SubType = stFixedChar;
  auto day = Field(3, "DAY", dtDate);
  day.Default.Set("current_date");
  auto qty = Field(4, "QTY", dtInteger);
  qty.Minimum.Set("1");
  qty.Maximum.Set("9");
  qty.Default.Set("5");
  auto flag = Field(5, "FLAG", dtBoolean);
  auto upper = Field(6, "UP", dtString, 10);
  upper.CharCase = 2;
  name.Required = 1;
  TVARNEXCursor* c = Create("T", {name, code, day, qty, flag, upper});
  std::vector<std::uint8_t> r(c->RecordSize());
  c->InitRecord(r.data());
  std::int32_t d = 0;
  bool blank = true;
  c->GetField(3, r.data(), &d, blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(d, DateTimeToTimeStamp(LocalNow()).Date);
  EXPECT_EQ(Int(*c, r, 4), 5);

  c->PutField(1, r.data(), "ab  ");
  c->PutField(2, r.data(), "ab  ");
  c->PutField(6, r.data(), "mixed");
  std::uint16_t yes = 7;
  c->PutField(5, r.data(), &yes);
  EXPECT_EQ(Str(*c, r, 1), "ab");
  EXPECT_EQ(Str(*c, r, 2), "ab  ");
  EXPECT_EQ(Str(*c, r, 6), "MIXED");
  EXPECT_EQ(r[c->GetFieldDefinition(5)->Offset + 1u], 1);
  c->AppendRecord(r.data());

  struct {
    const char* name;
    std::int32_t qty;
    std::uint16_t code;
  } cases[] = {{"", 5, VARNEX_REQDERR}, {"   ", 5, VARNEX_REQDERR}, {"x", 0, VARNEX_MINVALERR},
               {"x", 10, VARNEX_MAXVALERR}, {"x", 9, 0}};
  for (const auto& k : cases) {
    c->InitRecord(r.data());
    c->PutField(1, r.data(), k.name);
    c->PutField(4, r.data(), &k.qty);
    EXPECT_EQ(CodeOf([&] { c->AppendRecord(r.data()); }), k.code) << k.name << " " << k.qty;
  }
  EXPECT_EQ(c->TotalRecordCount(), 2);
  delete c;
}

// The fixed defaults come the same for each new record; the moment and GUID defaults are worked
// out for each one, and suppressed trimming keeps a default's blanks.
TEST_F(RecordTest, DefaultsOfEachNewRecord) {
  auto day = Field(1, "DAY", dtDate);
  day.Default.Set("CURRENT_DATE");
  auto stamp = Field(2, "STAMP", dtTimeStamp);
  stamp.Default.Set("current_timestamp");
  auto guid = Field(3, "GUID", dtString, 40);
  guid.Default.Set("CURRENT_GUID");
  auto qty = Field(4, "QTY", dtInteger);
  qty.Default.Set("5");
  auto note = Field(5, "NOTE", dtString, 10);
  note.Default.Set("ab  ");
  note.CharCase = 2;
  TVARNEXCursor* c = Create("T", {day, stamp, guid, qty, note});
  TVARNEXDateTime now = DayNumberToDateTime(740000) + 0.25;
  SetClockSource([&](bool) { return now; });
  struct TClockBack {
    ~TClockBack() { SetClockSource(nullptr); }
  } back;
  std::vector<std::vector<std::uint8_t>> records;
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    std::vector<std::uint8_t> r(c->RecordSize());
    c->InitRecord(r.data());
    EXPECT_EQ(Int(*c, r, 1), DateTimeToTimeStamp(now).Date);
    double ms = 0;
    bool blank = true;
    c->GetField(2, r.data(), &ms, blank);
    EXPECT_FALSE(blank);
    EXPECT_EQ(ms, DateTimeToMSecs(now));
    EXPECT_EQ(Int(*c, r, 4), 5);
    EXPECT_EQ(Str(*c, r, 5), "AB");
    for (const auto& earlier : records) EXPECT_NE(Str(*c, r, 3), Str(*c, earlier, 3));
    records.push_back(r);
    now += 1.5;
  }
  EXPECT_EQ(Str(*c, records[0], 3).size(), 38u);
  c->SuppressFieldTrimming = true;
  c->InitRecord(records[0].data());
  EXPECT_EQ(Str(*c, records[0], 5), "AB  ");
  c->SuppressFieldTrimming = false;
  c->InitRecord(records[0].data());
  EXPECT_EQ(Str(*c, records[0], 5), "AB");
  delete c;
}

// A text value overwrites the whole field: a shorter value over a longer one, a cut value, a
// value of blanks and a source inside the record leave the same bytes as a fresh image does
// (the record hash covers them all).
TEST_F(RecordTest, TextValuesLeaveNoBytesOfTheOldValue) {
  auto lower = Field(2, "LOW", dtString, 8);
  lower.CharCase = 1;
  TVARNEXCursor* c = Create("T", {Field(1, "NAME", dtString, 8), lower});
  const std::uint32_t at = c->GetFieldDefinition(1)->Offset + 1u;
  auto fresh = [&](std::uint16_t f, const char* value) {
    std::vector<std::uint8_t> r(c->RecordSize());
    c->InitRecord(r.data());
    if (value) c->PutField(f, r.data(), value);
    return r;
  };
  struct {
    std::uint16_t field;
    const char* value;
    const char* expected;  // null: the field is blank
  } cases[] = {{1, "ab", "ab"},        {1, "abcdefghij", "abcdefgh"}, {1, "    ", nullptr},
               {1, "", nullptr},       {2, "MiXeD  ", "mixed"},      {2, "ABCDEFGHIJ", "abcdefgh"},
               {2, "  ", nullptr}};
  for (const auto& k : cases) {
    auto r = fresh(k.field, "LONGVAL");
    c->PutField(k.field, r.data(), k.value);
    EXPECT_EQ(Str(*c, r, k.field), k.expected ? k.expected : "<null>") << k.value;
    auto want = fresh(k.field, k.expected);
    EXPECT_EQ(r, want) << k.value;
  }
  // The value taken from the field's own bytes, shifted by two.
  auto r = fresh(1, "xyzabc  ");
  c->PutField(1, r.data(), reinterpret_cast<const char*>(r.data() + at + 2));
  EXPECT_EQ(r, fresh(1, "zabc"));
  delete c;
}

TEST_F(RecordTest, TriggersAndTheErrorHook) {
  TVARNEXCursor* c = Table();
  std::vector<int> triggers;
  std::vector<std::int32_t> numbers;  // the record number each trigger was given
  engine.Events.OnTrigger = [&](int Type, TVARNEXSessionManager*, const void*, void*, std::int32_t N, TVARNEXCursor*,
                         TVARNEXDatabaseManager*) {
    triggers.push_back(Type);
    numbers.push_back(N);
  };
  int calls = 0, answer = 2;
  engine.Events.OnError = [&](int Type, TVARNEXSessionManager*, int& Response, const std::exception&, void*, std::int32_t N,
                       TVARNEXCursor*, TVARNEXDatabaseManager*) {
    EXPECT_EQ(Type, 0);
    EXPECT_EQ(N, -1);
    ++calls;
    Response = answer;
  };
  auto r = Image(*c, 1, "A");
  c->AppendRecord(r.data());
  EXPECT_EQ(triggers, (std::vector<int>{0, 1}));
  EXPECT_EQ(numbers, (std::vector<std::int32_t>{-1, 1}));  // none yet before the insert
  triggers.clear();
  numbers.clear();
  // Retry runs the before-trigger again, a bounded number of times; then the error propagates.
  c->ErrorRetryLimit = 3;
  r = Image(*c, 1, "DUP");
  EXPECT_EQ(CodeOf([&] { c->AppendRecord(r.data()); }), VARNEX_KEYVIOL);
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(triggers, (std::vector<int>{0, 0, 0, 0}));
  // A silent abort.
  answer = 1;
  EXPECT_EQ(CodeOf([&] { c->AppendRecord(r.data()); }), 0);
  EXPECT_EQ(c->TotalRecordCount(), 1);
  auto e = Edit(*c, 1);
  triggers.clear();
  numbers.clear();
  c->DeleteRecord(e.data());
  EXPECT_EQ(triggers, (std::vector<int>{4, 5}));
  EXPECT_EQ(numbers, (std::vector<std::int32_t>{1, 1}));
  EXPECT_EQ(c->TotalRecordCount(), 0);
  // Physical order keeps the freed slot in view.
  EXPECT_EQ(c->GetCurrentRecord(e.data(), false), 0);
  EXPECT_EQ(e[0], RecordFree);
  engine.Events.OnTrigger = nullptr;
  engine.Events.OnError = nullptr;
  delete c;
}

TEST_F(RecordTest, ADeleteInPhysicalOrderStandsOnTheFreedSlot) {
  // After the delete the cursor shows its slot as the file holds it, also when an
  // after-delete trigger moved it; the next record follows.
  enum class Hook { None, Quiet, Moves };
  for (const int run : {0, 1, 2, 3, 4, 5}) {
    const bool refresh = run >= 3;
    const Hook hook = static_cast<Hook>(run % 3);
    const std::string name = std::string(refresh ? "R" : "P") + std::to_string(static_cast<int>(hook));
    SCOPED_TRACE(name);
    delete Create(name, {Field(1, "ID", dtInteger), Field(2, "NAME", dtString, 20)}, {Index("", {1}, true)}, false);
    TVARNEXCursor* c = NewCursor(name);
    c->OpenCursor();
    for (std::int32_t id : {1, 2, 3, 4}) {
      auto r = Image(*c, id, "n" + std::to_string(id));
      c->AppendRecord(r.data());
    }
    if (hook != Hook::None)
      engine.Events.OnTrigger = [&](int Type, TVARNEXSessionManager*, const void*, void*, std::int32_t,
                                    TVARNEXCursor* Cursor, TVARNEXDatabaseManager*) {
        if (hook != Hook::Moves || Type != 5 || Cursor != c) return;
        std::vector<std::uint8_t> r(c->RecordSize());
        c->SetToEnd();
        EXPECT_EQ(c->GetPriorRecord(r.data()), ReadOK);
      };
    if (hook == Hook::Quiet) engine.Events.OnTriggerWork = [](int, TVARNEXCursor*) { return TriggerCallQuiet; };
    auto e = Edit(*c, 2);
    c->DeleteRecord(e.data(), refresh);
    EXPECT_EQ(c->PhysicalRecordNumber(), 2);
    const std::vector<std::uint8_t> shown(c->GetCurrentRecordBuffer(), c->GetCurrentRecordBuffer() + c->RecordSize());
    EXPECT_EQ(shown[0], RecordFree);
    ASSERT_EQ(c->GetNextRecord(e.data()), ReadOK);
    EXPECT_EQ(Int(*c, e, 1), 3);
    EXPECT_EQ(Position(*c, 2), shown);
    engine.Events.OnTrigger = nullptr;
    engine.Events.OnTriggerWork = nullptr;
    delete c;
  }
}

TEST_F(RecordTest, ExpressionFieldsFollowTheRecord) {
  TVARNEXCursor* c = Table(false);
  for (std::int32_t id : {4, 2, 7}) {
    auto r = Image(*c, id, "n" + std::to_string(id));
    c->AppendRecord(r.data());
  }
  auto blank = Image(*c, 0, "z");
  c->PutField(1, blank.data(), nullptr);
  c->AppendRecord(blank.data());
  testing::FieldExpression twice(*c, "ID * 2"), tag(*c, "UPPER(NAME) || '!'");
  std::vector<TVARNEXFieldDefinition> mapping;
  for (std::uint16_t k = 1; k <= 3; ++k) mapping.push_back(*c->GetPhysicalFieldDefinitionByPos(k));
  mapping.push_back(twice.Definition(4, "TWICE"));
  mapping.push_back(tag.Definition(5, "TAG"));
  c->SetFieldMapping(5, mapping, {nullptr, nullptr, nullptr, twice.Tree(), tag.Tree()});
  ASSERT_EQ(c->RecordSize(),
            c->PhysicalRecordSize() + c->GetFieldDefinition(4)->DataSize + c->GetFieldDefinition(5)->DataSize + 2u);

  auto value = [&](const std::vector<std::uint8_t>& R, std::uint16_t F) {
    const TVARNEXFieldDefinition* d = c->GetFieldDefinition(F);
    std::vector<std::uint8_t> v(std::max<int>(d->DataSize, 8) + 1, 0);
    bool isBlank = false;
    c->GetField(F, R.data(), v.data(), isBlank);
    if (isBlank) return std::string("<null>");
    if (d->DataType == dtString) return std::string(reinterpret_cast<char*>(v.data()));
    std::int64_t n = 0;
    if (d->DataSize == 8) std::memcpy(&n, v.data(), 8);
    else n = *reinterpret_cast<std::int32_t*>(v.data());
    return std::to_string(n);
  };
  // Navigation computes them for every record; a null operand gives a blank field.
  c->SetIndexPos(0);
  std::vector<std::string> seen;
  std::vector<std::uint8_t> r(c->RecordSize());
  c->SetToBegin();
  while (c->GetNextRecord(r.data()) == ReadOK) seen.push_back(value(r, 4) + "/" + value(r, 5));
  EXPECT_EQ(seen, (std::vector<std::string>{"<null>/Z!", "4/N2!", "8/N4!", "14/N7!"}));
  // Writing a field recomputes them; writing them directly is refused.
  std::int32_t id = 21;
  c->PutField(1, r.data(), &id);
  c->PutField(2, r.data(), "x");
  EXPECT_EQ(value(r, 4) + "/" + value(r, 5), "42/X!");
  c->PutField(5, r.data(), "other");
  EXPECT_EQ(value(r, 5), "X!");
  // The stored record has no room for them: an append keeps the physical record only.
  c->AppendRecord(r.data());
  EXPECT_EQ(c->GetRecordStatus(r.data()), RecordActive);
  EXPECT_EQ(TableChecker(*c).Check(), "");
  // A mapping without trees calculates nothing.
  c->SetFieldMapping(5, mapping);
  c->SetToBegin();
  ASSERT_EQ(c->GetNextRecord(r.data()), ReadOK);
  EXPECT_EQ(value(r, 4), "<null>");
  delete c;
}

TEST_F(RecordTest, AFreeSlotIsNeitherChangedNorDeleted) {
  TVARNEXCursor* c = Table(false);
  for (std::int32_t id : {1, 2, 3}) {
    auto r = Image(*c, id, "n");
    c->AppendRecord(r.data());
  }
  testing::DeleteSlot(*c, 2);
  c->FlushBuffers({});
  const std::string files = FileBytes(dir.Root() + "/T.dat") + FileBytes(dir.Root() + "/T.idx");
  // Physical order stands on free slots too; the exclusive table runs no change test.
  auto r = Position(*c, 2);
  ASSERT_EQ(r[0], RecordFree);
  ASSERT_EQ(c->GetCurrentRecord(r.data(), true), 0);
  EXPECT_EQ(CodeOf([&] { c->DeleteRecord(r.data()); }), VARNEX_KEYORRECDELETED);
  std::int32_t id = 9;
  c->PutField(1, r.data(), &id);
  // The free slot's number bytes link the free chain: no record is named.
  EXPECT_EQ(CodeOf([&] { c->ModifyRecord(r.data()); }), VARNEX_NOCURRREC);
  EXPECT_TRUE(FileBytes(dir.Root() + "/T.dat") + FileBytes(dir.Root() + "/T.idx") == files);
  EXPECT_EQ(c->TotalRecordCount(), 2);
  EXPECT_EQ(TableChecker(*c).Check(), "");
  delete c;
}

}  // namespace
}  // namespace varnex
