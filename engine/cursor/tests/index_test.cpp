// Index keys and the B+tree: a randomized oracle against sorted references, the key order of
// locale 0 against sqlite3, and the edge cases of searches and splits.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <tuple>

#include "engine/cursor/tests/cursor_test_util.h"

namespace varnex {
namespace {

using testing::CodeOf;
using testing::Field;
using testing::Index;
using testing::RecordImage;
using testing::TableChecker;
using testing::TestWriter;

// Reference copy of one table record. The tests sort these copies themselves and compare the
// result with what the index pages hold.
struct Row {
  std::int32_t id = 0;
  bool vNull = false;
  std::int32_t v = 0;
  std::string s;
  std::int32_t recordID = 0;
};

// Fixture that pairs a table carrying five explicit indexes with a reference model: Image turns a
// Row into record bytes, Expected computes the order an index must have, Depth measures a tree.
class IndexTest : public testing::CursorFixture {
 protected:
  // ID, V, S with: 1 ByV (non-unique), 2 ByVDesc (descending, full compression), 3 ByS (leading
  // compression),
  // 4 ByID (unique), 5 ByIDNoStats (no key statistics, trailing compression); the automatic
  // primary index on the record ID.
  TVARNEXCursor* MakeTable(std::int32_t PageSize = 1024) {
    auto byS = Index("ByS", {3});
    byS.KeyCompressionType = 1;
    auto desc = Index("ByVDesc", {2}, false, {true});
    desc.KeyCompressionType = 3;
    auto noStats = Index("ByIDNoStats", {1}, true);
    noStats.NoKeyStatistics = 1;
    noStats.KeyCompressionType = 2;
    return Create("T", {Field(1, "ID", dtInteger), Field(2, "V", dtInteger), Field(3, "S", dtString, 40)},
                  {Index("ByV", {2}), desc, byS, Index("ByID", {1}, true), noStats},
                  true, 0, PageSize);
  }

  // A row with vNull set writes a null into field 2 and its v is ignored, so Expected has to
  // ignore v for such rows too.
  std::vector<std::uint8_t> Image(TVARNEXCursor& c, const Row& r) {
    RecordImage img(c);
    img.Int(1, r.id).Str(3, r.s);
    if (r.vNull) img.Null(2);
    else img.Int(2, r.v);
    return img.Bytes();
  }

  // Record numbers in the order the index must hold them.
  std::vector<std::int32_t> Expected(int Position, const std::map<std::int32_t, Row>& Rows) {
    std::vector<std::pair<const Row*, std::int32_t>> v;
    for (const auto& [n, r] : Rows) v.emplace_back(&r, n);
    // Maps a row to (null rank, number, string, record ID), compared from left to right. Parts
    // that an index does not use get the same constant for every row, so they never decide the
    // order.
    auto key = [&](const Row& r) {
      switch (Position) {
        // Nulls get rank 0 and sort before every value. Their number is forced to 0 so that two
        // nulls tie and fall through to the record ID.
        case 1: return std::make_tuple(r.vNull ? 0 : 1, r.vNull ? 0 : static_cast<std::int64_t>(r.v), std::string(), r.recordID);
        // Descending order is expressed by negation: values 7 and -3 become -7 and 3, so 7 comes
        // first. Widening to 64 bits keeps the negation of the smallest 32-bit value from
        // overflowing. Nulls move to the end, but the record ID still ascends among equal values.
        case 2: return std::make_tuple(r.vNull ? 1 : 0, r.vNull ? 0 : -static_cast<std::int64_t>(r.v), std::string(), r.recordID);
        case 3: return std::make_tuple(1, std::int64_t{0}, r.s, r.recordID);
        case 4:
        // Both unique indexes are decided by the ID alone, so no tie-breaker is needed.
        case 5: return std::make_tuple(1, static_cast<std::int64_t>(r.id), std::string(), 0);
        // Position 0 is the automatic primary index, ordered by record ID only.
        default: return std::make_tuple(1, std::int64_t{0}, std::string(), r.recordID);
      }
    };
    std::sort(v.begin(), v.end(), [&](const auto& a, const auto& b) {
      // std::string compares as char; the engine's bytes are unsigned.
      auto ka = key(*a.first), kb = key(*b.first);
      if (std::get<0>(ka) != std::get<0>(kb)) return std::get<0>(ka) < std::get<0>(kb);
      if (std::get<1>(ka) != std::get<1>(kb)) return std::get<1>(ka) < std::get<1>(kb);
      const std::string &sa = std::get<2>(ka), &sb = std::get<2>(kb);
      const int c = std::memcmp(sa.data(), sb.data(), std::min(sa.size(), sb.size()));
      if (c != 0) return c < 0;
      // With equal leading bytes the shorter string goes first, for example "ab" before "abc".
      if (sa.size() != sb.size()) return sa.size() < sb.size();
      return std::get<3>(ka) < std::get<3>(kb);
    });
    std::vector<std::int32_t> out;
    for (auto& [r, n] : v) out.push_back(n);
    return out;
  }

  // Counts levels by following the first child from the root down to a leaf. An empty tree has
  // root page 0 and gives depth 0.
  int Depth(TVARNEXCursor& c, int Position) {
    std::int32_t n = c.TableManager->GetRootPageNumber(Position);
    int depth = 0;
    while (n != 0) {
      ++depth;
      TVARNEXPage* p = c.GetPage(n);
      // On a branch page the record number slot holds the child's page number. It is read before
      // the page is handed back below.
      n = p->IsLeaf() ? 0 : p->GetRecordNumber(1);
      c.PutPage(p);
    }
    return depth;
  }
};

TEST_F(IndexTest, RandomInsertsAndDeletesMatchTheReference) {
  TVARNEXCursor* c = MakeTable();
  TestWriter w(*c, false);
  // The fixed seed repeats the same operations on every run, so the operation number in a failure
  // message can be reached again.
  std::mt19937 rng(26);
  std::map<std::int32_t, Row> rows;
  std::vector<std::int32_t> live;
  std::int32_t nextID = 1;
  const int operations = 100000;
  int deepest = 0;
  for (int op = 1; op <= operations; ++op) {
    // Below 300 live rows it always inserts, and from 3000 on it always deletes. In between, 55
    // inserts against 45 deletes per hundred grow the table by about one row in ten operations, so
    // the trees see both growth and shrinkage.
    const bool insert = live.size() < 300 || (live.size() < 3000 && rng() % 100 < 55);
    if (insert) {
      Row r;
      r.id = nextID++;
      r.vNull = rng() % 20 == 0;
      // Only 400 different values, -200 to 199, for up to 3000 rows: equal keys are common and the
      // record ID often decides the order.
      r.v = static_cast<std::int32_t>(rng() % 400) - 200;
      const int len = 1 + static_cast<int>(rng() % 11);
      for (int k = 0; k < len; ++k) r.s += static_cast<char>('a' + rng() % 3);
      const std::int32_t n = w.Append(Image(*c, r));
      // Must be read before the next append, and before the row is copied into the map, or the
      // reference would carry a wrong tie-breaker.
      r.recordID = c->TableManager->GetLastRecordID();
      rows[n] = r;
      live.push_back(n);
    } else {
      const std::size_t at = rng() % live.size();
      w.Delete(live[at]);
      rows.erase(live[at]);
      // Fills the gap with the last element, since the order of this list does not matter. The map
      // entry has to be erased first, because live[at] is its key.
      live[at] = live.back();
      live.pop_back();
    }
    if (op % 1000 != 0) continue;
    c->SwitchIndexPos(3);
    deepest = std::max(deepest, Depth(*c, 3));
    c->SwitchIndexPos(0);
    ASSERT_EQ(TableChecker(*c).Check(), "") << "after " << op;
    for (int p = 0; p <= 5; ++p) {
      c->SwitchIndexPos(static_cast<std::uint8_t>(p));
      std::vector<std::int32_t> got;
      // Leaves walks the current index, so the switch of position above decides which order is
      // collected.
      for (auto& [key, n] : TableChecker(*c).Leaves()) got.push_back(n);
      const std::vector<std::int32_t> want = Expected(p, rows);
      ASSERT_EQ(got, want) << "index " << p << " after " << op;
      const std::int32_t root = c->TableManager->GetRootPageNumber(p);
      ASSERT_TRUE(root == 0 || c->VerifyIndexPage(root, nullptr, -1)) << "index " << p << " after " << op;
      if (p == 5) continue;  // sequence numbers count only inside a leaf without statistics
      // Sequence numbers are ranks.
      c->RefreshRangeAndFilters();
      for (int probe = 0; probe < 5 && !want.empty(); ++probe) {
        // The rank counts from 0 while sequence numbers count from 1, hence the + 1 in the check
        // below.
        const std::size_t rank = rng() % want.size();
        std::vector<std::uint8_t> image(c->TableManager->RecordSize()), key(c->KeySize());
        c->ReadRecord(want[rank], false, false, image.data(), 0);
        // The key is built from the stored record. Among rows with equal V it must still lead to
        // exactly this one, as the rank and the record number are both checked.
        c->GetKeyValues(image.data(), key.data());
        ASSERT_TRUE(c->FindKey(key.data(), false, false)) << p;
        ASSERT_EQ(c->SequenceNumber, static_cast<std::int32_t>(rank + 1)) << "index " << p << " after " << op;
        ASSERT_EQ(c->PhysicalRecordNumber(), want[rank]);
        ASSERT_TRUE(c->FindKeyForRecord(key.data(), want[rank]));
        // The right key with another record number must not match: both have to agree.
        ASSERT_FALSE(c->FindKeyForRecord(key.data(), want[rank] + 100000));
      }
    }
    // Range counts on V.
    c->SwitchIndexPos(1);
    for (int probe = 0; probe < 5; ++probe) {
      // Bounds run from -220 to 219, a little beyond the stored values, and lo may lie above hi,
      // in which case the wanted count is 0.
      const std::int32_t lo = static_cast<std::int32_t>(rng() % 440) - 220, hi = static_cast<std::int32_t>(rng() % 440) - 220;
      std::vector<std::uint8_t> image = RecordImage(*c).Int(2, lo).Bytes(), b(c->KeySize()), e(c->KeySize());
      c->GetKeyValues(image.data(), b.data());
      // Padding the begin key low and the end key high makes the range include all records equal
      // to either bound, whatever their record IDs.
      c->PadKeyLow(b.data(), 5);
      image = RecordImage(*c).Int(2, hi).Bytes();
      c->GetKeyValues(image.data(), e.data());
      c->PadKeyHigh(e.data(), 5);
      std::int32_t want = 0;
      // Null rows never count, even when lo is below every stored value.
      for (auto& [n, r] : rows) want += !r.vNull && r.v >= lo && r.v <= hi;
      ASSERT_EQ(c->CountKeysInRange(b.data(), e.data()), want) << lo << ".." << hi << " after " << op;
    }
    c->SwitchIndexPos(0);
  }
  EXPECT_GE(deepest, 3);  // branches below the root were split, merged and shared
  // Deleting everything frees every page but nothing leaks: the tree is empty again.
  for (std::int32_t n : live) w.Delete(n);
  EXPECT_EQ(TableChecker(*c).Check(), "");
  for (int p = 0; p <= 5; ++p) EXPECT_EQ(c->TableManager->GetRootPageNumber(p), 0) << p;
}

// Runs of neighbouring keys deleted upwards and downwards, with keys added among them: each
// deletion starts from where the one before it was, through splits, merges and emptied pages.
TEST_F(IndexTest, DeletedRunsOfNeighboursKeepTheTree) {
  TVARNEXCursor* c = MakeTable();
  TestWriter w(*c, false);
  std::mt19937 rng(38);
  std::map<std::int32_t, Row> rows;
  std::vector<std::int32_t> byID;  // record numbers in ID order
  std::int32_t nextID = 1;
  auto add = [&](std::int32_t V) {
    Row r;
    r.id = nextID++;
    r.v = V;
    r.vNull = r.id % 17 == 0;
    r.s = std::string(1 + r.id % 5, static_cast<char>('a' + V % 3));
    const std::int32_t n = w.Append(Image(*c, r));
    r.recordID = c->TableManager->GetLastRecordID();
    rows[n] = r;
    // IDs only grow, so appending at the end keeps this list in ID order.
    byID.push_back(n);
  };
  // Seven consecutive IDs share one V, giving values 0 to 428. A run of neighbouring IDs is
  // therefore mostly a run of neighbours in the V indexes as well.
  for (int k = 0; k < 3000; ++k) add(k / 7);
  // Returns nothing because the ASSERT macros leave the enclosing function with a plain return. A
  // failure ends this check, not the calling test.
  auto check = [&](const std::string& When) {
    ASSERT_EQ(TableChecker(*c).Check(), "") << When;
    for (int p = 0; p <= 5; ++p) {
      c->SwitchIndexPos(static_cast<std::uint8_t>(p));
      std::vector<std::int32_t> got;
      for (auto& [key, n] : TableChecker(*c).Leaves()) got.push_back(n);
      ASSERT_EQ(got, Expected(p, rows)) << "index " << p << " " << When;
      const std::int32_t root = c->TableManager->GetRootPageNumber(p);
      ASSERT_TRUE(root == 0 || c->VerifyIndexPage(root, nullptr, -1)) << "index " << p << " " << When;
    }
    c->SwitchIndexPos(0);
  };
  for (int round = 0; round < 12 && byID.size() > 400; ++round) {
    // The length is 100 to 399 and the loop needs more than 400 records, so the divisor is at
    // least 401 - 399 = 2 and never zero.
    const std::size_t length = 100 + rng() % 300, from = rng() % (byID.size() - length);
    std::vector<std::int32_t> run(byID.begin() + static_cast<std::ptrdiff_t>(from),
                                  byID.begin() + static_cast<std::ptrdiff_t>(from + length));
    byID.erase(byID.begin() + static_cast<std::ptrdiff_t>(from), byID.begin() + static_cast<std::ptrdiff_t>(from + length));
    // Odd rounds delete from the highest ID down, even rounds upwards.
    if (round % 2) std::reverse(run.begin(), run.end());
    for (std::size_t k = 0; k < run.size(); ++k) {
      // Taken before the deletion: once the entry is erased, indexing the map would create an
      // empty row with v = 0.
      const std::int32_t v = rows[run[k]].v;
      w.Delete(run[k]);
      rows.erase(run[k]);
      if (k % 9 == 4) add(v);  // lands among the keys of the run still to go
    }
    check("after round " + std::to_string(round));
  }
  for (std::int32_t n : byID) {
    w.Delete(n);
    // The reference shrinks along with the table, so the final check compares each index with an
    // empty list.
    rows.erase(n);
  }
  check("after deleting everything");
  for (int p = 0; p <= 5; ++p) EXPECT_EQ(c->TableManager->GetRootPageNumber(p), 0) << p;
}

// The locale-0 order of random 8-bit strings equals sqlite3's ORDER BY under BINARY collation.
TEST_F(IndexTest, LocaleZeroOrderEqualsSqliteBinary) {
  if (access("/usr/bin/sqlite3", X_OK) != 0) GTEST_SKIP() << "no sqlite3";
  TVARNEXCursor* c = Create("T", {Field(1, "ID", dtInteger), Field(2, "S", dtString, 16)}, {Index("ByS", {2})});
  TestWriter w(*c, false);
  std::mt19937 rng(5);
  std::ofstream sql(dir.Path("order.sql"));
  sql << "CREATE TABLE t(id INTEGER, s TEXT);\nBEGIN;\n";
  std::map<std::int32_t, std::int32_t> idOfRecord;
  for (int id = 1; id <= 10000; ++id) {
    std::string s;
    const int len = 1 + static_cast<int>(rng() % 15);
    // Bytes range from 1 to 255. Zero is left out because it terminates a string field.
    for (int k = 0; k < len; ++k) s += static_cast<char>(1 + rng() % 255);
    while (!s.empty() && s.back() == ' ') s.back() = 'x';
    const std::int32_t n = w.Append(RecordImage(*c).Int(1, id).Str(2, s).Bytes());
    idOfRecord[n] = id;
    char hex[3];
    // Written as a hex blob and cast to text, so quotes, line breaks and bytes above 127 reach
    // sqlite3 unchanged and need no escaping.
    sql << "INSERT INTO t VALUES(" << id << ", CAST(X'";
    // The unsigned type matters: a negative char would be sign-extended and print more than two
    // hex digits.
    for (unsigned char ch : s) {
      std::snprintf(hex, sizeof hex, "%02X", ch);
      sql << hex;
    }
    sql << "' AS TEXT));\n";
  }
  // Equal strings are ordered by id. Records are appended in id order, so this agrees with the
  // record ID tie-break in the index.
  sql << "COMMIT;\nSELECT id FROM t ORDER BY s COLLATE BINARY, id;\n";
  // Closing flushes the script before the shell command reads it.
  sql.close();
  const std::string command = "/usr/bin/sqlite3 :memory: < " + dir.Path("order.sql");
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::vector<std::int32_t> sqliteOrder;
  char line[64];
  while (std::fgets(line, sizeof line, out)) sqliteOrder.push_back(std::atoi(line));
  pclose(out);
  c->SwitchIndexPos(1);
  std::vector<std::int32_t> ours;
  for (auto& [key, n] : TableChecker(*c).Leaves()) ours.push_back(idOfRecord[n]);
  EXPECT_EQ(ours.size(), 10000u);
  EXPECT_EQ(ours, sqliteOrder);
}

TEST_F(IndexTest, KeyOrderEdgeCases) {
  TVARNEXCursor* c = Create("T", {Field(1, "S", dtString, 10), Field(2, "V", dtInteger)},
                            {Index("Desc", {1}, false, {true}), Index("ByV", {2}, true)});
  TestWriter w(*c, false);
  const std::int32_t a = w.Append(RecordImage(*c).Str(1, "apple").Int(2, 3).Bytes());
  const std::int32_t b = w.Append(RecordImage(*c).Str(1, "banana").Int(2, -7).Bytes());
  const std::int32_t blank = w.Append(RecordImage(*c).Null(1).Int(2, 0).Bytes());
  const std::int32_t a2 = w.Append(RecordImage(*c).Str(1, "apple").Int(2, 100).Bytes());
  c->SwitchIndexPos(1);
  std::vector<std::int32_t> order;
  for (auto& [k, n] : TableChecker(*c).Leaves()) order.push_back(n);
  // Descending: b before a, equal values by record ID, the blank one last.
  EXPECT_EQ(order, (std::vector<std::int32_t>{b, a, a2, blank}));

  // An exact search over the fields of a non-unique index ignores the record ID.
  std::vector<std::uint8_t> key(c->KeySize());
  c->GetKeyValues(RecordImage(*c).Str(1, "apple").Bytes().data(), key.data());
  EXPECT_TRUE(c->FindExactKey(key.data()));
  // The search image holds no particular record ID, so either "apple" record is a correct hit.
  EXPECT_TRUE(c->PhysicalRecordNumber() == a || c->PhysicalRecordNumber() == a2);

  // Nearest above every key: the last key, EOF set, not found.
  c->SwitchIndexPos(2);
  c->RefreshRangeAndFilters();
  c->GetKeyValues(RecordImage(*c).Int(2, 1000).Bytes().data(), key.data());
  EXPECT_FALSE(c->FindKey(key.data(), true, false));
  EXPECT_TRUE(c->FEOF);
  EXPECT_EQ(c->PhysicalRecordNumber(), a2);
  // Nearest between keys: the next one.
  c->GetKeyValues(RecordImage(*c).Int(2, 1).Bytes().data(), key.data());
  EXPECT_FALSE(c->FindKey(key.data(), true, false));
  EXPECT_FALSE(c->FEOF);
  EXPECT_EQ(c->PhysicalRecordNumber(), a);
  // By V the records run -7, 0, 3, 100. The search for 1 stops at 3, the third key.
  EXPECT_EQ(c->SequenceNumber, 3);
  // A missing exact key leaves the position alone.
  c->GetKeyValues(RecordImage(*c).Int(2, 2).Bytes().data(), key.data());
  EXPECT_FALSE(c->FindKey(key.data(), false, false));
  EXPECT_EQ(c->PhysicalRecordNumber(), a);
  EXPECT_FALSE(c->SearchKey(key.data()));
  // The key for V = 2 is still absent, so deleting it must raise the corruption error and not pass
  // silently.
  EXPECT_EQ(CodeOf([&] { c->DeleteIndexKey(key.data()); }), VARNEX_INDEXCORRUPT);
  EXPECT_EQ(CodeOf([&] { c->RaiseKeyViolation(); }), VARNEX_KEYVIOL);
}

TEST_F(IndexTest, SplitKeepsTheLargerHalfAndRootsGrow) {
  TVARNEXCursor* c = Create("T", {Field(1, "V", dtInteger)}, {Index("ByV", {1}, true)}, true, 0, 1024);
  TestWriter w(*c, false);
  c->SwitchIndexPos(1);
  // Each leaf entry takes the key plus four bytes. The key size belongs to the current index, so
  // position 1 has to be selected first.
  const std::uint32_t perLeaf = static_cast<std::uint32_t>(c->IndexPageBufferSize() / (c->KeySize() + 4));
  c->SwitchIndexPos(0);
  // One more key than a leaf holds, in ascending order: the root leaf splits once.
  for (std::uint32_t k = 0; k <= perLeaf; ++k) w.Append(RecordImage(*c).Int(1, static_cast<std::int32_t>(k)).Bytes());
  c->SwitchIndexPos(1);
  TVARNEXPage* root = c->GetPage(c->TableManager->GetRootPageNumber(1));
  ASSERT_EQ(root->PageType(), ptRootBranch);
  ASSERT_EQ(root->NumberOfKeys(), 2);
  const std::uint32_t n = perLeaf + 1;
  // With 50 keys per leaf, for example, n is 51: the left leaf keeps 51 - 25 = 26 keys and the
  // right one gets 25.
  EXPECT_EQ(root->GetLowerKeyCount(1), n - n / 2);
  EXPECT_EQ(root->GetLowerKeyCount(2), n / 2);
  c->PutPage(root);
  EXPECT_EQ(TableChecker(*c).Check(), "");
  // Removing the first key of the right leaf changes the separator in the root.
  TVARNEXPage* again = c->GetPage(c->TableManager->GetRootPageNumber(1));
  // Copied out because the page is handed back and the deletion below changes it.
  std::vector<std::uint8_t> separator(again->GetKey(2), again->GetKey(2) + c->KeySize());
  c->PutPage(again);
  // Ascending appends make the record number equal to the key's rank. In the example with 51 keys
  // this is record 27, the first one in the right leaf.
  w.Delete(static_cast<std::int32_t>(n - n / 2 + 1));
  again = c->GetPage(c->TableManager->GetRootPageNumber(1));
  EXPECT_NE(std::memcmp(again->GetKey(2), separator.data(), separator.size()), 0);
  c->PutPage(again);
  EXPECT_EQ(TableChecker(*c).Check(), "");
}

TEST_F(IndexTest, RangeBoundsAndCounts) {
  TVARNEXCursor* c = Create("T", {Field(1, "V", dtInteger)}, {Index("ByV", {1})});
  TestWriter w(*c, false);
  for (int v = 1; v <= 20; ++v) w.Append(RecordImage(*c).Int(1, v).Bytes());
  c->SetIndexPos(1);
  std::vector<std::uint8_t> b(c->KeySize()), e(c->KeySize());
  // Builds the search key for one value under the current index, which is why the index position
  // is set beforehand.
  auto bound = [&](std::int32_t v, std::vector<std::uint8_t>& k) {
    c->GetKeyValues(RecordImage(*c).Int(1, v).Bytes().data(), k.data());
  };
  bound(9, b);
  bound(5, e);
  c->SetBeginKey(b.data(), 5);
  c->SetEndKey(e.data(), 5);
  c->ActivateRange();
  EXPECT_EQ(c->RecordCount(), 0);  // begin above end
  bound(50, b);
  bound(60, e);
  c->SetBeginKey(b.data(), 5);
  c->SetEndKey(e.data(), 5);
  c->ActivateRange();
  EXPECT_EQ(c->RecordCount(), 0);  // above every key
  bound(5, b);
  bound(9, e);
  c->SetBeginKey(b.data(), 5);
  c->SetEndKey(e.data(), 5);
  c->ActivateRange();
  // Both bounds are inclusive: 5, 6, 7, 8 and 9.
  EXPECT_EQ(c->RecordCount(), 5);
  EXPECT_EQ(c->BeginSequenceNumber, 5);
  // A nearest search below the begin key lands on the first record of the range.
  bound(1, b);
  c->FindKey(b.data(), true, false);
  // The record number counts from the start of the range, so value 5 is record 1 here although it
  // is fifth in the whole index.
  EXPECT_EQ(c->RecordNumber(), 1);
  c->ClearRange();
  EXPECT_EQ(c->RecordCount(), 20);
}

}  // namespace
}  // namespace varnex
