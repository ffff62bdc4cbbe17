// Filters: the rows and counts of filter expressions against sqlite3 over the same rows, in
// physical and index order; the limits and errors; another session's delete during a scan.
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "engine/cursor/tests/cursor_test_util.h"

namespace varnex {
namespace {

using testing::CodeOf;
using testing::Field;
using testing::Index;

class FilterTest : public testing::CursorFixture {
 protected:
  // T: A integer (index "ByA"), B varchar(8), C integer; no NULLs and no empty strings.
  TVARNEXCursor* Table(int Rows, bool Descending = false) {
    TVARNEXCursor* c = Create("T", {Field(1, "A", dtInteger), Field(2, "B", dtString, 8), Field(3, "C", dtInteger)},
                              {Index("ByA", {1}, false, {Descending})}, false);
    delete c;
    c = NewCursor("T");
    c->OpenCursor();
    std::mt19937 rng(9);
    std::ofstream sql(dir.Root() + "/rows.sql");
    sql << "PRAGMA case_sensitive_like=ON;\nCREATE TABLE t(n INTEGER, a INTEGER, b TEXT, c INTEGER);\nBEGIN;\n";
    for (int k = 0; k < Rows; ++k) {
      std::vector<std::uint8_t> r(c->RecordSize());
      c->InitRecord(r.data());
      const std::int32_t a = static_cast<std::int32_t>(rng() % 20), cc = static_cast<std::int32_t>(rng() % 1000);
      std::string b(1 + rng() % 4, 'x');
      for (auto& ch : b) ch = "abcxyzAB"[rng() % 8];
      c->PutField(1, r.data(), &a);
      c->PutField(2, r.data(), b.c_str());
      c->PutField(3, r.data(), &cc);
      c->AppendRecord(r.data());
      sql << "INSERT INTO t VALUES(" << TVARNEXCursor::GetRecordNo(r.data()) << "," << a << ",'" << b << "'," << cc
          << ");\n";
    }
    sql << "COMMIT;\n";
    return c;
  }
  std::vector<std::int32_t> Sqlite(const std::string& Where) {
    std::FILE* p = ::popen(("sqlite3 :memory: -cmd '.read " + dir.Root() + "/rows.sql' \"SELECT n FROM t WHERE " +
                            Where + " ORDER BY n\"").c_str(),
                           "r");
    std::vector<std::int32_t> out;
    char buf[64];
    while (p && std::fgets(buf, sizeof buf, p)) out.push_back(std::atoi(buf));
    if (p) ::pclose(p);
    return out;
  }
  // The record numbers the cursor shows, sorted.
  static std::vector<std::int32_t> Shown(TVARNEXCursor& c) {
    std::vector<std::int32_t> out;
    std::vector<std::uint8_t> r(c.RecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == 0)
      if (r[0] == RecordActive) out.push_back(TVARNEXCursor::GetRecordNo(r.data()));
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(FilterTest, RowsAndCountsEqualSqlite) {
  TVARNEXCursor* c = Table(3000);
  ASSERT_GT(Sqlite("a = 5").size(), 50u);
  struct {
    const char* filter;
    const char* where;
  } cases[] = {
      {"A = 5", "a = 5"},
      {"A = 5 AND B > 'x'", "a = 5 AND b > 'x'"},
      {"A < 3 OR C >= 990", "a < 3 OR c >= 990"},
      {"NOT (A = 7)", "NOT (a = 7)"},
      {"A <> 7 AND NOT (C < 500)", "a <> 7 AND NOT (c < 500)"},
      {"5 > A", "a < 5"},
      {"A IN (1, 4, 9)", "a IN (1, 4, 9)"},
      {"C BETWEEN 100 AND 200", "c BETWEEN 100 AND 200"},
      {"B = 'ab*'", "b LIKE 'ab%'"},
      {"B = 'a*' OR B = 'B*'", "b LIKE 'a%' OR b LIKE 'B%'"},
      {"(A = 1 OR A = 2) AND (C < 100 OR C > 900)", "(a = 1 OR a = 2) AND (c < 100 OR c > 900)"},
      {"B >= 'b' AND B <= 'c'", "b >= 'b' AND b <= 'c'"},
      {"A + 1 = C", "a + 1 = c"},
      {"A > 100", "a > 100"},
  };
  for (const auto& k : cases) {
    const std::vector<std::int32_t> want = Sqlite(k.where);
    const std::uint32_t h = c->AddFilter(k.filter, nullptr, false, {}, false, true);
    for (int position : {int{PhysicalOrderPosition}, 1}) {
      c->SetIndexPos(static_cast<std::uint8_t>(position));
      c->ActivateFilter(h);
      EXPECT_EQ(c->RecordCount(), static_cast<std::int32_t>(want.size())) << k.filter << " @" << position;
      EXPECT_EQ(Shown(*c), want) << k.filter << " @" << position;
    }
    c->DropFilter(h);
  }
  // No filter active: the view counts the live records.
  const std::uint32_t h = c->AddFilter("A = 1", nullptr, false, {}, false, true);
  c->SetIndexPos(PhysicalOrderPosition);
  EXPECT_EQ(c->RecordCount(), c->TotalRecordCount());
  c->DropFilter(h);
  delete c;
}

// A unique key of one field has no room behind the value for the padding of a strict bound:
// the value itself must still be left out, also in <>, NOT BETWEEN and descending keys.
TEST_F(FilterTest, StrictComparisonsOnAUniqueKeyLeaveTheValueOut) {
  for (bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    std::filesystem::remove(dir.Root() + "/U.dat");
    std::filesystem::remove(dir.Root() + "/U.idx");
    TVARNEXCursor* c = Create("U", {Field(1, "A", dtInteger), Field(2, "B", dtString, 3)},
                              {Index("", {1}, true, {descending}), Index("ByB", {2}, true, {descending})});
    for (std::int32_t a = 1; a <= 10; ++a) {
      std::vector<std::uint8_t> r(c->RecordSize());
      c->InitRecord(r.data());
      const std::string b = a < 10 ? "b0" + std::to_string(a) : "b10";
      c->PutField(1, r.data(), &a);
      c->PutField(2, r.data(), b.c_str());
      c->AppendRecord(r.data());
    }
    const struct {
      const char* filter;
      std::vector<std::int32_t> slots;
    } cases[] = {
        {"A > 5", {6, 7, 8, 9, 10}},
        {"5 < A", {6, 7, 8, 9, 10}},
        {"A < 5", {1, 2, 3, 4}},
        {"A <> 5", {1, 2, 3, 4, 6, 7, 8, 9, 10}},
        {"A NOT BETWEEN 3 AND 7", {1, 2, 8, 9, 10}},
        {"A > 10", {}},
        {"B > 'b05'", {6, 7, 8, 9, 10}},
        {"B < 'b05'", {1, 2, 3, 4}},
    };
    for (const auto& k : cases) {
      const std::uint32_t h = c->AddFilter(k.filter, nullptr, false, {}, false, true);
      EXPECT_NE(c->FilterOptimizeLevel(), TVARNEXOptimizeLevel::olNone) << k.filter;
      // The estimate from the key counts leaves the value out too (BETWEEN forms estimate
      // from their halves).
      if (std::string(k.filter).find("BETWEEN") == std::string::npos) {
        EXPECT_EQ(c->FindFilter(h)->FilterTokens()->OptimizeCount(), static_cast<std::int64_t>(k.slots.size()))
            << k.filter;
      }
      for (int position : {int{PhysicalOrderPosition}, 0, 1}) {
        c->SetIndexPos(static_cast<std::uint8_t>(position));
        c->ActivateFilter(h);
        EXPECT_EQ(Shown(*c), k.slots) << k.filter << " @" << position;
        EXPECT_EQ(c->RecordCount(), static_cast<std::int32_t>(k.slots.size())) << k.filter << " @" << position;
      }
      c->DropFilter(h);
    }
    delete c;
  }
}

TEST_F(FilterTest, IndexedConditionsAreAnsweredFromTheIndex) {
  for (bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    std::filesystem::remove(dir.Root() + "/T.dat");
    std::filesystem::remove(dir.Root() + "/T.idx");
    TVARNEXCursor* c = Table(3000, descending);
    struct {
      const char* filter;
      const char* where;
      TVARNEXOptimizeLevel level;
    } cases[] = {
        {"A = 5 AND B > 'x'", "a = 5 AND b > 'x'", TVARNEXOptimizeLevel::olPartial},
        {"B > 'x' AND A = 5", "a = 5 AND b > 'x'", TVARNEXOptimizeLevel::olPartial},
        {"A BETWEEN 3 AND 6", "a BETWEEN 3 AND 6", TVARNEXOptimizeLevel::olFull},
        {"A > 17 OR A < 2", "a > 17 OR a < 2", TVARNEXOptimizeLevel::olFull},
        {"A >= 17", "a >= 17", TVARNEXOptimizeLevel::olFull},
        {"A <= 2", "a <= 2", TVARNEXOptimizeLevel::olFull},
        {"NOT (A <> 4)", "a = 4", TVARNEXOptimizeLevel::olPartial},
        {"A IN (2, 3)", "a IN (2, 3)", TVARNEXOptimizeLevel::olFull},
        {"C = 5", "c = 5", TVARNEXOptimizeLevel::olNone},
    };
    for (const auto& k : cases) {
      const std::uint32_t h = c->AddFilter(k.filter, nullptr, false, {}, false, true);
      EXPECT_EQ(c->FilterOptimizeLevel(), k.level) << k.filter;
      const std::int64_t read = c->FilterRecordsRead;
      c->SetIndexPos(PhysicalOrderPosition);
      c->ActivateFilter(h);
      const std::int64_t cost = c->FilterRecordsRead - read;
      const std::vector<std::int32_t> want = Sqlite(k.where);
      EXPECT_EQ(Shown(*c), want) << k.filter;
      EXPECT_EQ(c->RecordCount(), static_cast<std::int32_t>(want.size())) << k.filter;
      const std::int64_t limit = k.level == TVARNEXOptimizeLevel::olFull      ? 0
                                 : k.level == TVARNEXOptimizeLevel::olPartial ? c->PhysicalRecordsUsed() / 5
                                                                              : c->PhysicalRecordsUsed();
      EXPECT_LE(cost, limit) << k.filter;
      if (k.level == TVARNEXOptimizeLevel::olNone) {
        EXPECT_EQ(cost, c->PhysicalRecordsUsed()) << k.filter;
      }
      c->DropFilter(h);
    }
    delete c;
  }
}

TEST_F(FilterTest, LimitsErrorsAndChanges) {
  TVARNEXCursor* c = Table(50);
  std::vector<std::uint32_t> handles;
  for (int k = 0; k < 64; ++k) handles.push_back(c->AddFilter("A >= 0", nullptr, false, {}, false, false));
  EXPECT_EQ(CodeOf([&] { c->AddFilter("A = 1", nullptr, false, {}, false, false); }), VARNEX_INTERNALLIMIT);
  c->DropFilter(handles.back());
  c->AddFilter("A = 1", nullptr, false, {}, false, false);
  c->DropFilter(0);
  EXPECT_EQ(c->FilterCount(), 0u);
  try {
    c->AddFilter("A + 1", nullptr, false, {}, false, false);
    ADD_FAILURE();
  } catch (const EVARNEXEngineError& e) {
    EXPECT_EQ(e.ErrorCode, VARNEX_INVALIDFILTER);
    EXPECT_NE(std::string(e.what()).find("filter expression must be a boolean expression"), std::string::npos) << e.what();
  }
  EXPECT_EQ(CodeOf([&] { c->AddFilter("NOSUCH = 1", nullptr, false, {}, false, false); }), VARNEX_INVALIDFILTER);
  EXPECT_EQ(CodeOf([&] { c->AddFilter("", nullptr, false, {}, false, false); }), VARNEX_INVALIDFILTER);
  EXPECT_EQ(CodeOf([&] { c->ActivateFilter(999); }), VARNEX_NOSUCHFILTER);
  // Filters on existing bitmaps come after the others; a callback filter.
  const std::uint32_t later = c->AddFilter("C < 500", nullptr, false, {}, true, false);
  const std::uint32_t first = c->AddFilter("A < 10", nullptr, false, {}, false, false);
  const std::uint32_t odd = c->AddFilter("", nullptr, false,
                                         [](std::int32_t, std::int32_t N, const void*) { return N % 2 == 1; }, false, false);
  (void)later;
  (void)first;
  (void)odd;
  c->ActivateFilter(0);
  const std::vector<std::int32_t> want = Sqlite("a < 10 AND c < 500 AND n % 2 = 1");
  EXPECT_EQ(Shown(*c), want);
  // Records written while filters are active join or leave the view.
  std::vector<std::uint8_t> r(c->RecordSize());
  c->InitRecord(r.data());
  const std::int32_t a = 1, cc = 1;
  c->PutField(1, r.data(), &a);
  c->PutField(2, r.data(), "new");
  c->PutField(3, r.data(), &cc);
  c->AppendRecord(r.data());
  const std::int32_t slot = TVARNEXCursor::GetRecordNo(r.data());
  auto shown = Shown(*c);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), slot), slot % 2);
  EXPECT_EQ(c->RecordCount(), static_cast<std::int32_t>(shown.size()));
  // A server's handler takes over every callback filter.
  c->SetFilterEventHandlers([](std::int32_t, std::int32_t N, const void*) { return N % 2 == 0; });
  c->ActivateFilter(0);
  shown = Shown(*c);
  EXPECT_FALSE(shown.empty());
  EXPECT_TRUE(std::all_of(shown.begin(), shown.end(), [](std::int32_t N) { return N % 2 == 0; }));
  c->DropFilter(0);
  delete c;
}

TEST_F(FilterTest, CostsOrderAndDemoteConditions) {
  // A: 100 values of 30 records each; B: one of 26 letters; both indexed.
  TVARNEXCursor* c = Create("T", {Field(1, "A", dtInteger), Field(2, "B", dtString, 8)},
                            {Index("ByA", {1}), Index("ByB", {2})});
  std::mt19937 rng(5);
  for (int k = 0; k < 3000; ++k) {
    std::vector<std::uint8_t> r(c->RecordSize());
    c->InitRecord(r.data());
    const std::int32_t a = k % 100;
    const std::string b(1, static_cast<char>('a' + rng() % 26));
    c->PutField(1, r.data(), &a);
    c->PutField(2, r.data(), b.c_str());
    c->AppendRecord(r.data());
  }
  auto fieldOf = [](const TVARNEXExprToken* T) { return T->LeftExpToken()->FieldName(); };
  struct {
    const char* filter;
    bool costs;
    const char* first;  // the field of the condition evaluated first
    TVARNEXOptimizeLevel level;
    std::int64_t maxRead;
  } cases[] = {
      // The index walk over nearly every B key costs more than reading A's 30 records.
      {"B >= 'a' AND A = 5", true, "A", TVARNEXOptimizeLevel::olPartial, 30},
      {"A = 5 AND B >= 'a'", true, "A", TVARNEXOptimizeLevel::olPartial, 30},
      // The cheapest condition of a chain moves leftmost and shallowest.
      {"(B >= 'a' AND A = 5) AND B <= 'z'", true, "A", TVARNEXOptimizeLevel::olPartial, 60},
      {"(B >= 'a' AND B <= 'z') AND A = 5", true, "A", TVARNEXOptimizeLevel::olPartial, 60},
      // Without costs both sides use their index and keep their order.
      {"B >= 'a' AND A = 5", false, "B", TVARNEXOptimizeLevel::olFull, 0},
      // A condition without fields is a record test beside another condition.
      {"A = 5 AND 1 = 1", true, "A", TVARNEXOptimizeLevel::olPartial, 30},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.filter) + (k.costs ? " with costs" : ""));
    const std::uint32_t h = c->AddFilter(k.filter, nullptr, false, {}, false, k.costs);
    TVARNEXExprToken* root = c->FindFilter(h)->FilterTokens();
    EXPECT_EQ(fieldOf(root->LeftExpToken()), k.first);
    EXPECT_EQ(c->FilterOptimizeLevel(), k.level);
    const std::int64_t read = c->FilterRecordsRead;
    c->ActivateFilter(h);
    EXPECT_LE(c->FilterRecordsRead - read, k.maxRead);
    EXPECT_EQ(c->RecordCount(), 30);
    c->DropFilter(h);
  }
  // Counts from the key statistics (BETWEEN: the smaller of its two halves).
  struct {
    const char* filter;
    std::int32_t count;
  } counts[] = {{"A = 5", 30}, {"A IN (1, 2, 3)", 90}, {"A BETWEEN 10 AND 19", 600}, {"A > 97", 60},
                {"A <> 5", 2970}, {"A < 0", 0}};
  for (const auto& k : counts) {
    const std::uint32_t h = c->AddFilter(k.filter, nullptr, false, {}, false, true);
    const TVARNEXExprToken* root = c->FindFilter(h)->FilterTokens();
    EXPECT_EQ(root->OptimizeCount(), k.count) << k.filter;
    EXPECT_GT(root->OptimizeCost(), k.count > 0 ? 0 : -1) << k.filter;
    c->DropFilter(h);
  }
  delete c;
}

TEST_F(FilterTest, BetweenCountsAlikeOnDescendingIndexes) {
  std::int32_t counts[2] = {};
  for (bool descending : {false, true}) {
    std::filesystem::remove(dir.Root() + "/T.dat");
    std::filesystem::remove(dir.Root() + "/T.idx");
    TVARNEXCursor* c = Table(2000, descending);
    const std::uint32_t h = c->AddFilter("A BETWEEN 3 AND 6", nullptr, false, {}, false, true);
    counts[descending] = c->FindFilter(h)->FilterTokens()->OptimizeCount();
    EXPECT_EQ(counts[descending],
              static_cast<std::int32_t>(std::min(Sqlite("a >= 3").size(), Sqlite("a <= 6").size())));
    delete c;
  }
  EXPECT_EQ(counts[0], counts[1]);
}

// A selective filter in the order of another index: navigation walks the sorted list of the
// passing records' keys and shows the same rows, forward and backward, as the walk over the
// index; also after the cursor's own inserts, changes and deletes keep the list up to date.
TEST_F(FilterTest, FilterKeysShowTheSameRowsAsTheIndexWalk) {
  TVARNEXCursor* c = Create("K", {Field(1, "A", dtInteger), Field(2, "B", dtString, 8)}, {Index("ByB", {2})});
  std::vector<std::uint8_t> r(c->RecordSize());
  auto append = [&](std::int32_t A, const std::string& B) {
    c->InitRecord(r.data());
    c->PutField(1, r.data(), &A);
    c->PutField(2, r.data(), B.c_str());
    c->AppendRecord(r.data());
  };
  for (std::int32_t a = 0; a < 2000; ++a) append(a, "s" + std::to_string((a * 7919) % 2000));
  c->SetIndexName("ByB");
  const std::uint32_t h = c->AddFilter("A >= 1000 AND A < 1020", nullptr, false, {}, false, true);
  // IDs forward, then backward, and the record count.
  auto walk = [&] {
    std::vector<std::int32_t> ids;
    c->SetToBegin();
    while (c->GetNextRecord(r.data()) == ReadOK) ids.push_back(TVARNEXCursor::GetRecordID(r.data()));
    ids.push_back(-1);
    c->SetToEnd();
    while (c->GetPriorRecord(r.data()) == ReadOK) ids.push_back(TVARNEXCursor::GetRecordID(r.data()));
    ids.push_back(c->RecordCount());
    // Finds by B: exact, soft and on a leading part; the result and the record reached.
    std::vector<std::uint8_t> search(c->RecordSize()), found(c->RecordSize());
    for (const char* b : {"a", "b", "s1", "s10", "s1047", "s5", "s999", "zz", "zzz"}) {
      for (int kind = 0; kind < 3; ++kind) {
        c->InitRecord(search.data());
        c->PutField(2, search.data(), b);
        const bool ok = c->Find(false, search.data(), 1, kind == 1, kind == 2 ? 2 : 0, found.data());
        ids.push_back(ok ? TVARNEXCursor::GetRecordID(found.data()) : -2);
        ids.push_back(c->GetNextRecord(r.data()) == ReadOK ? TVARNEXCursor::GetRecordID(r.data()) : -3);
      }
    }
    // Positioning by record number (the numbers of the index); the number stood on counts
    // only on a record (off the ends the two walks rest on different keys).
    for (std::int32_t n : {0, 1, 2, 500, 1000, 1600, 1999, 2000, 2003, 5000}) {
      const bool on = c->SetToRecordNumber(n);
      ids.push_back(on);
      ids.push_back(c->GetCurrentRecord(r.data(), false) == 0 ? TVARNEXCursor::GetRecordID(r.data()) : -4);
      ids.push_back(on ? c->RecordNumber() : 0);
    }
    return ids;
  };
  // The walk with the list kept up to date, then over the index (no list), then over a list
  // built afresh: all the same.
  auto same = [&](const std::string& Where) {
    ASSERT_FALSE(c->FilterKeys().empty()) << Where;
    EXPECT_EQ(static_cast<std::int32_t>(c->FilterKeys().size()), c->RecordCount()) << Where;
    const std::int64_t moves = c->FilterKeyMoves;
    const std::vector<std::int32_t> kept = walk();
    EXPECT_GT(c->FilterKeyMoves, moves) << Where;
    engine.FilterIndexThreshhold = 0;
    c->ActivateFilter(h);
    EXPECT_TRUE(c->FilterKeys().empty()) << Where;
    const std::int64_t none = c->FilterKeyMoves;
    const std::vector<std::int32_t> index = walk();
    EXPECT_EQ(c->FilterKeyMoves, none) << Where;
    engine.FilterIndexThreshhold = 100;
    c->ActivateFilter(h);
    EXPECT_EQ(kept, index) << Where;
    EXPECT_EQ(walk(), index) << Where;
  };
  // 1 % of the slots pass: the list is built by the default threshold.
  c->ActivateFilter(h);
  ASSERT_EQ(c->RecordCount(), 20);
  same("built");
  engine.FilterIndexThreshhold = 100;
  auto atRow = [&](int N) {
    c->SetToBegin();
    for (int i = 0; i < N; ++i) ASSERT_EQ(c->GetNextRecord(r.data()), ReadOK);
    ASSERT_EQ(c->GetCurrentRecord(r.data(), true), 0);
  };
  append(1010, "zz");
  append(1011, "a");
  append(5, "m");  // does not pass
  same("appended");
  atRow(3);
  std::int32_t out = 5;
  c->PutField(1, r.data(), &out);
  c->ModifyRecord(r.data());
  same("changed to fail");
  atRow(4);
  c->PutField(2, r.data(), "b");
  c->ModifyRecord(r.data());
  same("key changed");
  atRow(2);
  c->DeleteRecord(r.data());
  same("deleted");
  EXPECT_EQ(c->RecordCount(), 20);
  // A range, or physical order: no list.
  c->SetIndexPos(PhysicalOrderPosition);
  c->ActivateFilter(h);
  EXPECT_TRUE(c->FilterKeys().empty());
  engine.FilterIndexThreshhold = 1;
  delete c;
}

// The physical view without filters grows with each append rather than being built again:
// it must still show exactly the live records after any mix of appends, deletes and filters
// added and dropped.
TEST_F(FilterTest, PhysicalViewFollowsAppendsDeletesAndDroppedFilters) {
  TVARNEXCursor* c = Table(0);
  c->SetIndexPos(PhysicalOrderPosition);
  std::mt19937 rng(5);
  std::set<std::int32_t> live;
  std::map<std::int32_t, std::int32_t> aOf;
  std::vector<std::uint8_t> r(c->RecordSize());
  std::uint32_t filter = 0;
  for (int step = 0; step < 600; ++step) {
    const unsigned op = rng() % 10;
    if (op < 6 || live.empty()) {
      c->InitRecord(r.data());
      const std::int32_t a = static_cast<std::int32_t>(rng() % 4), cc = 0;
      c->PutField(1, r.data(), &a);
      c->PutField(2, r.data(), "x");
      c->PutField(3, r.data(), &cc);
      c->AppendRecord(r.data());
      const std::int32_t n = TVARNEXCursor::GetRecordNo(r.data());
      live.insert(n);
      aOf[n] = a;
    } else if (op < 9) {
      // Delete a live record shown by the view.
      auto it = live.begin();
      std::advance(it, static_cast<long>(rng() % live.size()));
      if (filter && aOf[*it] != 1) continue;
      c->SetToBegin();
      bool found = false;
      while (c->GetNextRecord(r.data()) == 0)
        if (TVARNEXCursor::GetRecordNo(r.data()) == *it) {
          found = true;
          break;
        }
      ASSERT_TRUE(found) << step;
      c->DeleteRecord(r.data());
      live.erase(it);
    } else if (filter) {
      c->DropFilter(filter);
      filter = 0;
    } else {
      filter = c->AddFilter("A = 1", nullptr, false, {}, false, false);
      c->ActivateFilter(filter);
    }
    std::vector<std::int32_t> want;
    for (std::int32_t n : live)
      if (!filter || aOf[n] == 1) want.push_back(n);
    ASSERT_EQ(Shown(*c), want) << "step " << step;
    ASSERT_EQ(c->RecordCount(), static_cast<std::int32_t>(want.size())) << "step " << step;
  }
  delete c;
}

TEST_F(FilterTest, AnotherSessionsDeleteDropsOut) {
  TVARNEXCursor* a = Table(200);
  auto* other = engine.StartSession();
  auto* b = new TVARNEXCursor(other->OpenDatabase("DB2", dir.Root() + "/", false, false, false));
  b->SetTableName("T");
  b->OpenCursor();
  const std::uint32_t h = a->AddFilter("A < 10", nullptr, false, {}, false, false);
  a->ActivateFilter(h);
  const std::vector<std::int32_t> before = Shown(*a);
  ASSERT_GT(before.size(), 2u);
  const std::int32_t victim = before[before.size() / 2];
  std::array<std::uint8_t, 4> mark{};
  std::memcpy(mark.data(), &victim, 4);
  b->SetIndexPos(PhysicalOrderPosition);
  ASSERT_TRUE(b->SetToBookmark(mark.data(), false));
  std::vector<std::uint8_t> r(b->GetCurrentRecordBuffer(), b->GetCurrentRecordBuffer() + b->RecordSize());
  // Halfway through A's scan.
  a->SetToBegin();
  std::vector<std::uint8_t> ra(a->RecordSize());
  std::vector<std::int32_t> seen;
  while (a->GetNextRecord(ra.data()) == 0) {
    seen.push_back(TVARNEXCursor::GetRecordNo(ra.data()));
    if (seen.size() == 2) b->DeleteRecord(r.data());
  }
  std::vector<std::int32_t> want = before;
  want.erase(std::find(want.begin(), want.end(), victim));
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, want);
  EXPECT_EQ(a->RecordCount(), static_cast<std::int32_t>(want.size()));
  delete b;
  delete a;
}

}  // namespace
}  // namespace varnex
