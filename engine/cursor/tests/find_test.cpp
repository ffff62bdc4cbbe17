// Searches by value and ranges: Find on full and partial keys, ExactFind, Locate through an
// index and without one, ranges against sqlite3's counts.
#include <cstdio>
#include <fstream>
#include <random>

#include "engine/cursor/tests/cursor_test_util.h"

namespace varnex {
namespace {

using testing::Field;
using testing::Index;

class FindTest : public testing::CursorFixture {
 protected:
  // T: A integer, B varchar(10); primary unique (A, B), "ByB" on B (non-unique).
  TVARNEXCursor* Table(const std::vector<std::pair<std::int32_t, std::string>>& Rows) {
    TVARNEXCursor* c = Create("T", {Field(1, "A", dtInteger), Field(2, "B", dtString, 10)},
                              {Index("", {1, 2}, true), Index("ByB", {2})}, false);
    delete c;
    c = NewCursor("T");
    c->OpenCursor();
    for (const auto& [a, b] : Rows) {
      auto r = Image(*c, a, b);
      c->AppendRecord(r.data());
    }
    c->SetToBegin();
    return c;
  }
  static std::vector<std::uint8_t> Image(TVARNEXCursor& c, std::int32_t A, const std::string& B) {
    std::vector<std::uint8_t> r(c.RecordSize());
    c.InitRecord(r.data());
    c.PutField(1, r.data(), &A);
    if (!B.empty()) c.PutField(2, r.data(), B.c_str());
    return r;
  }
  static std::string Current(TVARNEXCursor& c) {
    const std::uint8_t* r = c.GetCurrentRecordBuffer();
    std::int32_t a = 0;
    std::memcpy(&a, r + c.GetFieldDefinition(1)->Offset + 1, 4);
    return std::to_string(a) + ":" + std::string(reinterpret_cast<const char*>(r + c.GetFieldDefinition(2)->Offset + 1));
  }
};

const std::vector<std::pair<std::int32_t, std::string>> kRows = {
    {1, "apple"}, {1, "banana"}, {2, "apricot"}, {3, "cherry"}, {3, "cherry2"}, {5, "banana"}, {6, "date"}};

TEST_F(FindTest, FindCases) {
  TVARNEXCursor* c = Table(kRows);
  struct {
    const char* index;
    std::int32_t a;
    const char* b;
    int fields;
    bool soft;
    std::uint16_t partial;
    bool found;
    const char* at;  // the current record after the search
  } cases[] = {
      {"", 2, "apricot", 0, false, 0, true, "2:apricot"},
      {"", 2, "zzz", 0, false, 0, false, "6:date"},  // exact miss: the position stays
      {"", 2, "zzz", 0, true, 0, false, "3:cherry"},  // soft: the next larger key
      {"", 3, "", 1, false, 0, true, "3:cherry"},     // one of two fields
      {"", 4, "", 1, false, 0, false, "5:banana"},    // partial miss: the nearest record
      {"", 9, "", 1, false, 0, false, "6:date"},      // past the end: the last record
      {"ByB", 0, "banana", 0, false, 0, true, "1:banana"},  // duplicates: the first
      {"ByB", 0, "ap", 0, false, 2, true, "1:apple"},       // partial length 2
      {"ByB", 0, "bz", 0, false, 2, false, "3:cherry"},
  };
  for (const auto& k : cases) {
    c->SetIndexName(k.index);
    c->SetToEnd();
    std::vector<std::uint8_t> last(c->RecordSize());
    c->GetPriorRecord(last.data());
    auto r = Image(*c, k.a, k.b);
    std::vector<std::uint8_t> got(c->RecordSize());
    EXPECT_EQ(c->Find(false, r.data(), k.fields, k.soft, k.partial, got.data()), k.found)
        << k.index << " " << k.a << " " << k.b;
    EXPECT_EQ(Current(*c), k.at) << k.index << " " << k.a << " " << k.b;
  }
  // ExactFind ignores the record ID on a non-unique index.
  c->SetIndexName("ByB");
  auto r = Image(*c, 0, "cherry2");
  std::vector<std::uint8_t> got(c->RecordSize());
  EXPECT_TRUE(c->ExactFind(r.data(), got.data()));
  EXPECT_EQ(Current(*c), "3:cherry2");
  EXPECT_FALSE(c->ExactFind(Image(*c, 0, "cherry3").data(), got.data()));
  delete c;
}

// Find's check of the record it settles on: key fields whose bytes differ from the search's
// can still give the same key (case-insensitive index, bytes past a string's end).
TEST_F(FindTest, FindComparesTheSettledRecordByKeyWhereItsBytesDiffer) {
  auto def = Index("NoCase", {2});
  def.KeyCaseInsensitive = 1;
  TVARNEXCursor* c = Create("C", {Field(1, "A", dtInteger), Field(2, "B", dtString, 10)}, {def}, false);
  delete c;
  c = NewCursor("C");
  c->OpenCursor();
  for (const auto& [a, b] : kRows) c->AppendRecord(Image(*c, a, b).data());
  c->SetIndexName("NoCase");
  std::vector<std::uint8_t> got(c->RecordSize());
  auto upper = Image(*c, 0, "CHERRY");
  EXPECT_TRUE(c->Find(false, upper.data(), 0, false, 0, got.data()));
  EXPECT_EQ(Current(*c), "3:cherry");
  auto tail = Image(*c, 3, "date");
  tail[c->GetFieldDefinition(2)->Offset + 1 + 6] = 'x';  // after the terminator
  EXPECT_TRUE(c->Find(false, tail.data(), 0, false, 0, got.data()));
  EXPECT_EQ(Current(*c), "6:date");
  EXPECT_FALSE(c->Find(false, Image(*c, 0, "DATES").data(), 0, false, 0, got.data()));
  delete c;
}

TEST_F(FindTest, LocateThroughAnIndexAndWithout) {
  TVARNEXCursor* c = Table(kRows);
  std::uint8_t pos = 0;
  const std::uint16_t byB[] = {2}, byA[] = {1}, both[] = {1, 2};
  EXPECT_TRUE(c->IndexAvailableForFields(1, byB, false, false, pos));
  EXPECT_EQ(pos, 1);
  EXPECT_FALSE(c->IndexAvailableForFields(1, byB, true, false, pos));  // another case rule
  EXPECT_TRUE(c->IndexAvailableForFields(1, byA, true, false, pos));   // no string: case does not matter
  EXPECT_EQ(pos, 0);
  struct {
    std::uint16_t count;
    const std::uint16_t* fields;
    std::int32_t a;
    const char* b;
    bool ci;
    std::uint16_t partial;
    const char* at;  // "" = not found
  } cases[] = {
      {1, byB, 0, "cherry2", false, 0, "3:cherry2"},  // index ByB
      {1, byB, 0, "CHERRY2", true, 0, "3:cherry2"},   // no case-insensitive index: a scan
      {1, byB, 0, "CHERRY2", false, 0, ""},
      {2, both, 5, "banana", false, 0, "5:banana"},   // the primary index, full key
      {2, both, 3, "CH", true, 2, "3:cherry"},        // a scan with a partial last field
      {1, byA, 4, "", false, 0, ""},
  };
  for (const auto& k : cases) {
    c->SetIndexName("");
    c->SetToBegin();
    std::vector<std::uint8_t> r(c->RecordSize());
    c->GetNextRecord(r.data());
    c->GetNextRecord(r.data());
    const std::string before = Current(*c);
    auto values = Image(*c, k.a, k.b);
    std::vector<std::uint8_t> got(c->RecordSize());
    const bool found = c->Locate(k.count, k.fields, values.data(), k.ci, k.partial, got.data());
    EXPECT_EQ(found, *k.at != 0) << k.b;
    EXPECT_EQ(Current(*c), found ? k.at : before) << k.b;
    EXPECT_EQ(c->IndexPos(), 0);
  }
  delete c;
}

TEST_F(FindTest, RangeCountsEqualSqlite) {
  std::mt19937 rng(5);
  std::vector<std::pair<std::int32_t, std::string>> rows;
  for (int k = 0; k < 3000; ++k) {
    std::string s(1 + rng() % 3, 'A');
    for (auto& ch : s) ch = static_cast<char>("ABCDEabcde"[rng() % 10]);
    rows.emplace_back(k, s);
  }
  rows.emplace_back(5000, "B");
  rows.emplace_back(5001, "D");
  TVARNEXCursor* c = Table(rows);
  const std::string sql = dir.Root() + "/rows.sql";
  {
    std::ofstream f(sql);
    f << "CREATE TABLE t(a INTEGER, b TEXT);\nBEGIN;\n";
    for (const auto& [a, b] : rows) f << "INSERT INTO t VALUES(" << a << ",'" << b << "');\n";
    f << "COMMIT;\n";
  }
  auto sqliteCount = [&](const std::string& Lo, const std::string& Hi) {
    std::FILE* p = ::popen(("sqlite3 :memory: -cmd '.read " + sql + "' \"SELECT count(*) FROM t WHERE b BETWEEN '" +
                            Lo + "' AND '" + Hi + "'\"").c_str(),
                           "r");
    char buf[64] = {};
    const bool ok = p && std::fgets(buf, sizeof buf, p);
    if (p) ::pclose(p);
    return ok ? std::atoi(buf) : -1;
  };
  c->SetIndexName("ByB");
  for (auto [lo, hi] : std::vector<std::pair<std::string, std::string>>{{"B", "D"}, {"A", "a"}, {"Ca", "d"}, {"D", "B"}}) {
    auto b = Image(*c, 0, lo), e = Image(*c, 0, hi);
    c->SetRange(false, b.data(), 1, e.data(), 1);
    const int want = sqliteCount(lo, hi);
    EXPECT_EQ(c->RecordCount(), want) << lo << ".." << hi;
    int seen = 0;
    std::vector<std::uint8_t> r(c->RecordSize());
    c->SetToBegin();
    while (c->GetNextRecord(r.data()) == 0) ++seen;
    EXPECT_EQ(seen, want) << lo << ".." << hi;
  }
  c->ResetRange();
  EXPECT_EQ(c->RecordCount(), static_cast<std::int32_t>(rows.size()));
  delete c;
}

// A unique index over several pages: every key is found by ExactFind, also the first key of
// a leaf other than the first.
TEST_F(FindTest, ExactFindOnAUniqueIndexOverManyPages) {
  TVARNEXCursor* c = Create("U", {Field(1, "ID", dtInteger), Field(2, "B", dtString, 40)},
                            {Index("", {1}, true)}, false);
  delete c;
  c = NewCursor("U");
  c->OpenCursor();
  for (std::int32_t id = 1; id <= 2000; ++id) {
    auto r = Image(*c, id, "row " + std::to_string(id));
    c->AppendRecord(r.data());
  }
  std::vector<std::uint8_t> got(c->RecordSize());
  int missed = 0;
  for (std::int32_t id = 1; id <= 2000; ++id)
    if (!c->ExactFind(Image(*c, id, "").data(), got.data())) ++missed;
  EXPECT_EQ(missed, 0);
  EXPECT_FALSE(c->ExactFind(Image(*c, 2001, "").data(), got.data()));
  delete c;
}


// A non-unique index over many pages, runs of equal keys crossing leaf boundaries: Find
// lands on the first record of each run (also when that leaf ends below the key and the run
// starts the next one), with its rank as the sequence number; a key between runs is not found.
TEST_F(FindTest, FindOnANonUniqueIndexOverManyPagesTakesTheFirstOfARun) {
  std::vector<std::pair<std::int32_t, std::string>> rows;
  for (std::int32_t a = 1; a <= 3000; ++a) {
    char b[8];
    std::snprintf(b, sizeof b, "k%04d", (a - 1) % 1000 * 2);  // every value three times
    rows.emplace_back(a, b);
  }
  TVARNEXCursor* c = Table(rows);
  c->SetIndexName("ByB");
  std::vector<std::uint8_t> got(c->RecordSize());
  int wrong = 0;
  for (int v = 0; v < 1000; ++v) {
    char b[8];
    std::snprintf(b, sizeof b, "k%04d", v * 2);
    const bool found = c->Find(false, Image(*c, 0, b).data(), 0, false, 0, got.data());
    if (!found || Current(*c) != std::to_string(v + 1) + ":" + b || c->SequenceNumber != v * 3 + 1) ++wrong;
    std::snprintf(b, sizeof b, "k%04d", v * 2 + 1);
    if (c->Find(false, Image(*c, 0, b).data(), 0, false, 0, got.data())) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  delete c;
}

}  // namespace
}  // namespace varnex
