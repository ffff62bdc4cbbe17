// Cached updates: edits in the private copy reach the real table only when applied; changes
// another cursor made meanwhile reach the cache-error callback with their operation, and its
// answers retry the record, raise the error or end the apply.
#include "engine/cursor/tests/cursor_test_util.h"
#include "engine/storage/varnexen_session.h"

namespace varnex {
namespace {

using testing::CodeOf;
using testing::Field;
using testing::Index;
using testing::TableChecker;

class CacheTest : public testing::CursorFixture {
 protected:
  // T: ID integer (unique primary), NAME varchar(20), index ByName; IDs 1..5 named n1..n5.
  TVARNEXCursor* Table(std::vector<TVARNEXFieldDefinition> Extra = {}) {
    std::vector<TVARNEXFieldDefinition> fields{Field(1, "ID", dtInteger), Field(2, "NAME", dtString, 20)};
    fields.insert(fields.end(), Extra.begin(), Extra.end());
    TVARNEXCursor* c = Create("T", fields, {Index("", {1}, true), Index("ByName", {2})}, false);
    delete c;
    c = Open();
    for (int id = 1; id <= 5; ++id) Append(*c, id, "n" + std::to_string(id));
    return c;
  }
  TVARNEXCursor* Open() {
    TVARNEXCursor* c = NewCursor("T");
    c->OpenCursor();
    return c;
  }
  static void Append(TVARNEXCursor& c, std::int32_t Id, const std::string& Name) {
    std::vector<std::uint8_t> r(c.RecordSize());
    c.InitRecord(r.data());
    c.PutField(1, r.data(), &Id);
    c.PutField(2, r.data(), Name.c_str());
    c.AppendRecord(r.data());
  }
  // Positions on ID in the primary index; false when it is not there.
  static bool Seek(TVARNEXCursor& c, std::int32_t Id, std::vector<std::uint8_t>& R) {
    R.assign(c.RecordSize(), 0);
    c.SetIndexPos(0);
    c.SetToBegin();
    while (c.GetNextRecord(R.data()) == ReadOK) {
      std::int32_t v = 0;
      bool blank = false;
      c.GetField(1, R.data(), &v, blank);
      if (v == Id) return true;
    }
    return false;
  }
  static void Rename(TVARNEXCursor& c, std::int32_t Id, const std::string& Name) {
    std::vector<std::uint8_t> r;
    ASSERT_TRUE(Seek(c, Id, r));
    ASSERT_EQ(c.GetCurrentRecord(r.data(), true), ReadOK);
    c.PutField(2, r.data(), Name.c_str());
    c.ModifyRecord(r.data());
  }
  static void Remove(TVARNEXCursor& c, std::int32_t Id) {
    std::vector<std::uint8_t> r;
    ASSERT_TRUE(Seek(c, Id, r));
    ASSERT_EQ(c.GetCurrentRecord(r.data(), true), ReadOK);
    c.DeleteRecord(r.data());
  }
  // "ID=NAME" of every record in ID order.
  static std::string Contents(TVARNEXCursor& c) {
    std::string out;
    std::vector<std::uint8_t> r(c.RecordSize());
    c.SetIndexPos(0);
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == ReadOK) {
      std::int32_t v = 0;
      bool blank = false;
      c.GetField(1, r.data(), &v, blank);
      out += std::to_string(v) + "=" + reinterpret_cast<const char*>(&r[c.GetFieldDefinitionByPos(2)->Offset + 1u]) +
             " ";
    }
    return out;
  }
};

TEST_F(CacheTest, EditsReachTheTableWhenApplied) {
  TVARNEXCursor* real = Table();
  TVARNEXCursor* cache = real->GetCachedUpdatesCursor();
  ASSERT_NE(cache, nullptr);
  EXPECT_TRUE(cache->CachedUpdates);
  EXPECT_EQ(cache->RecordCount(), 5);
  EXPECT_EQ(cache->IndexCount(), real->IndexCount());
  Rename(*cache, 2, "changed");
  Remove(*cache, 3);
  Append(*cache, 9, "new");
  EXPECT_EQ(Contents(*real), "1=n1 2=n2 3=n3 4=n4 5=n5 ");
  EXPECT_EQ(Contents(*cache), "1=n1 2=changed 4=n4 5=n5 9=new ");

  // Applying on a cursor that is not a cache does nothing.
  TVARNEXCursor* other = Open();
  other->ApplyCachedUpdatesToCursor(real, false);
  EXPECT_EQ(Contents(*real), "1=n1 2=n2 3=n3 4=n4 5=n5 ");

  cache->ApplyCachedUpdatesToCursor(real, false);
  EXPECT_EQ(Contents(*real), "1=n1 2=changed 4=n4 5=n5 9=new ");
  EXPECT_EQ(Contents(*other), "1=n1 2=changed 4=n4 5=n5 9=new ");
  EXPECT_EQ(TableChecker(*real).Check(), "");

  // A second call refills the cache from the table: edits not applied are gone.
  Rename(*cache, 1, "dropped");
  EXPECT_EQ(real->GetCachedUpdatesCursor(), cache);
  EXPECT_EQ(Contents(*cache), "1=n1 2=changed 4=n4 5=n5 9=new ");
  cache->ApplyCachedUpdatesToCursor(real, false);
  EXPECT_EQ(Contents(*real), "1=n1 2=changed 4=n4 5=n5 9=new ");

  // Closing the real cursor frees the cache with its session.
  const std::size_t sessions = engine.SessionCount();
  real->CloseCursor();
  EXPECT_EQ(real->CacheCursor, nullptr);
  EXPECT_EQ(engine.SessionCount(), sessions - 1);
}

TEST_F(CacheTest, ConflictsReachTheHandlerWithTheirOperation) {
  TVARNEXCursor* real = Table();
  TVARNEXCursor* other = Open();
  TVARNEXCursor* cache = real->GetCachedUpdatesCursor();
  Rename(*cache, 2, "mine");
  Remove(*cache, 4);
  Append(*cache, 10, "mine");
  // Meanwhile another cursor changes the same records.
  Rename(*other, 2, "theirs");
  Rename(*other, 4, "theirs");
  Append(*other, 10, "theirs");

  std::vector<std::string> calls;
  real->OnCacheError = [&](std::int32_t, std::uint16_t, std::uint8_t*, std::uint8_t*, const std::exception& E,
                           std::uint8_t Operation, bool Retrying, std::uint8_t& Response) {
    const auto* e = dynamic_cast<const EVARNEXEngineError*>(&E);
    calls.push_back(std::to_string(Operation) + (Retrying ? " again " : " ") + std::to_string(e ? e->ErrorCode : 0));
    if (Operation == 1 && !Retrying) {
      // The other change is taken back: the retry finds the record as the cache knew it.
      Rename(*other, 2, "n2");
      Response = 2;
    } else if (Operation == 2) {
      Response = Retrying ? 1 : 2;  // still changed on the retry: the apply ends
    }
  };
  cache->ApplyCachedUpdatesToCursor(real, false);
  EXPECT_EQ(calls, (std::vector<std::string>{"1 8708", "2 8708", "2 again 8708"}));
  // The update went in after the retry; the delete and the insert after it did not.
  EXPECT_EQ(Contents(*real), "1=n1 2=mine 3=n3 4=theirs 5=n5 10=theirs ");

  // Answer 0 raises the error; no handler is the same.
  Rename(*other, 5, "theirs");
  real->OnCacheError = nullptr;
  TVARNEXCursor* again = real->GetCachedUpdatesCursor();
  Rename(*again, 3, "mine");
  Rename(*other, 3, "theirs");
  EXPECT_EQ(CodeOf([&] { again->ApplyCachedUpdatesToCursor(real, false); }), VARNEX_KEYORRECDELETED);
  EXPECT_EQ(TableChecker(*real).Check(), "");

  // An insert whose key another cursor took meanwhile: operation 0; answering 1 ends the apply.
  TVARNEXCursor* third = real->GetCachedUpdatesCursor();
  Append(*third, 20, "mine");
  Append(*other, 20, "theirs");
  calls.clear();
  real->OnCacheError = [&](std::int32_t, std::uint16_t, std::uint8_t*, std::uint8_t*, const std::exception& E,
                           std::uint8_t Operation, bool, std::uint8_t& Response) {
    const auto* e = dynamic_cast<const EVARNEXEngineError*>(&E);
    calls.push_back(std::to_string(Operation) + " " + std::to_string(e ? e->ErrorCode : 0));
    Response = 1;
  };
  third->ApplyCachedUpdatesToCursor(real, false);
  EXPECT_EQ(calls, std::vector<std::string>{"0 " + std::to_string(VARNEX_KEYVIOL)});
  EXPECT_EQ(TableChecker(*real).Check(), "");

  // Answering 3 leaves the conflicting record out and goes on with the rest.
  TVARNEXCursor* fourth = real->GetCachedUpdatesCursor();
  Rename(*fourth, 1, "mine");
  Rename(*fourth, 3, "mine");
  Rename(*other, 1, "theirs");
  calls.clear();
  real->OnCacheError = [&](std::int32_t, std::uint16_t, std::uint8_t*, std::uint8_t*, const std::exception& E,
                           std::uint8_t Operation, bool, std::uint8_t& Response) {
    const auto* e = dynamic_cast<const EVARNEXEngineError*>(&E);
    calls.push_back(std::to_string(Operation) + " " + std::to_string(e ? e->ErrorCode : 0));
    Response = 3;
  };
  fourth->ApplyCachedUpdatesToCursor(real, false);
  EXPECT_EQ(calls, std::vector<std::string>{"1 8708"});
  EXPECT_EQ(Contents(*real).substr(0, 20), "1=theirs 2=mine 3=mi");
  EXPECT_EQ(TableChecker(*real).Check(), "");
}

TEST_F(CacheTest, HiddenFieldsStayOutAndKeepTheirValues) {
  auto secret = Field(3, "SECRET", dtInteger);
  secret.Hidden = 1;
  auto code = Field(4, "CODE", dtInteger);
  TVARNEXCursor* real = Table({secret, code});
  // Values of the hidden field in the table.
  std::vector<std::uint8_t> r;
  ASSERT_TRUE(Seek(*real, 2, r));
  ASSERT_EQ(real->GetCurrentRecord(r.data(), true), ReadOK);
  const std::int32_t hidden = 42;
  real->PutField(3, r.data(), &hidden);
  real->ModifyRecord(r.data());

  TVARNEXCursor* cache = real->GetCachedUpdatesCursor();
  EXPECT_EQ(cache->FieldCount(), 3);
  EXPECT_FALSE(cache->FieldExists("SECRET"));
  Rename(*cache, 2, "changed");
  cache->ApplyCachedUpdatesToCursor(real, false);
  ASSERT_TRUE(Seek(*real, 2, r));
  std::int32_t v = 0;
  bool blank = true;
  real->GetField(3, r.data(), &v, blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(v, 42);
  EXPECT_EQ(Contents(*real), "1=n1 2=changed 3=n3 4=n4 5=n5 ");
}

// The copy lives in a session of its own: another session cannot open its table.
TEST_F(CacheTest, TheCopyIsPrivate) {
  TVARNEXCursor* real = Table();
  TVARNEXCursor* cache = real->GetCachedUpdatesCursor();
  TVARNEXSessionManager* stranger = engine.StartSession();
  TVARNEXDatabaseManager* memory = stranger->OpenDatabase("Memory", "Temp", false, false, false);
  auto* peek = new TVARNEXCursor(memory);
  peek->SetTableName(cache->TableName());
  EXPECT_NE(CodeOf([&] { peek->OpenCursor(); }), 0);
  delete peek;
  stranger->CloseDatabase(memory, false);
  engine.CloseSession(stranger);
}

}  // namespace
}  // namespace varnex
