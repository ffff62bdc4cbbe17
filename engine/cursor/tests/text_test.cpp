// The text index: the words of every record change counted by keys, and matching of search
// words.
#include <random>

#include "engine/cursor/tests/cursor_test_util.h"
#include "engine/storage/varnexen_indexfile.h"

namespace varnex {
namespace {

using testing::Field;
using testing::Index;
using testing::TableChecker;

// These tests fill a small table whose text index covers a string field and a memo, then compare
// the words held in the index, or the rows a search finds, with expectations worked out beside the
// engine. Table builds and reopens the table, and Append hands back the physical record number
// that Edit later uses to find the same record. Words reads the index directly, while TableChecker
// judges the table as a whole. Each test owns the cursor it gets from Table and deletes it at the
// end.
class TextTest : public testing::CursorFixture {
 protected:
  // T: ID integer (unique primary), NAME varchar(100), MEMO; the text index on NAME and MEMO.
  TVARNEXCursor* Table() {
    // The memo is built apart from the other fields because its sub type has to be set after Field
    // has made the definition.
    auto memo = Field(3, "MEMO", dtBlob);
    memo.SubType = stMemo;
    std::vector<TVARNEXFieldDefinition> fields{Field(1, "ID", dtInteger), Field(2, "NAME", dtString, 100), memo};
    // The list has 32 places. The primary index sits at position 0 and the text index at the last
    // one, 31, where the key fields are simply the numbers of the fields whose words are indexed.
    std::vector<TVARNEXIndexDefinition> all(32);
    all[0] = Index("", {1}, true);
    all[31].KeyFields[0] = 2;
    all[31].KeyFields[1] = 3;
    // Creation runs on an exclusive cursor that is deleted at once, so the cursor handed to the
    // test is a second one that opened the finished files.
    TVARNEXCursor* c = NewCursor("T", true);
    c->CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, 3, fields, 0, all, false);
    delete c;
    c = NewCursor("T");
    c->OpenCursor();
    return c;
  }
  static std::int32_t Append(TVARNEXCursor& c, std::int32_t Id, const std::string& Name, const std::string& Memo) {
    std::vector<std::uint8_t> r(c.RecordSize());
    c.InitRecord(r.data());
    c.PutField(1, r.data(), &Id);
    c.PutField(2, r.data(), Name.c_str());
    // An empty memo leaves the blob field as InitRecord set it, so no blob is opened for the
    // record.
    if (!Memo.empty()) {
      c.OpenBlob(3, r.data(), 2);
      c.PutBlob(3, r.data(), 0, Memo.data(), static_cast<std::uint32_t>(Memo.size()));
    }
    c.AppendRecord(r.data());
    // The number is read from the buffer after the append, because the record has no place in the
    // file before it.
    return TVARNEXCursor::GetRecordNo(r.data());
  }
  static std::vector<std::uint8_t> Edit(TVARNEXCursor& c, std::int32_t N) {
    // In physical order a bookmark is just the four bytes of the record number, so the order has
    // to be switched before the bookmark is set. The cursor stays in physical order afterwards.
    std::array<std::uint8_t, 4> mark{};
    std::memcpy(mark.data(), &N, 4);
    c.SetIndexPos(PhysicalOrderPosition);
    EXPECT_TRUE(c.SetToBookmark(mark.data(), false));
    std::vector<std::uint8_t> r(c.GetCurrentRecordBuffer(), c.GetCurrentRecordBuffer() + c.RecordSize());
    EXPECT_EQ(c.GetCurrentRecord(r.data(), true), 0);
    return r;
  }
  // The words of the text index's keys, upper-cased, in key order.
  static std::vector<std::string> Words(TVARNEXCursor& c) {
    // The active index position is saved and put back, so a test can look at the words in the
    // middle of its changes without moving to another order.
    const std::uint8_t active = c.IndexPos();
    c.SwitchIndexPos(static_cast<std::uint8_t>(TextIndexSlot));
    std::vector<std::string> out;
    // A word starts after three leading key bytes. The length is capped at 61, since a word that
    // fills its whole space need not have a zero behind it.
    for (auto& [key, n] : TableChecker(c).Leaves())
      out.emplace_back(reinterpret_cast<const char*>(key.data() + 3), strnlen(reinterpret_cast<const char*>(key.data() + 3), 61));
    c.SwitchIndexPos(active);
    return out;
  }
};

TEST_F(TextTest, WordsFollowTheRecordChanges) {
  TVARNEXCursor* c = Table();
  const std::int32_t slot = Append(*c, 1, "Red apple, green PEAR", "one two three");
  EXPECT_EQ(TableChecker(*c).Check(), "");
  auto words = Words(*c);
  // The bytes before each word come first in the key, so key order need not be alphabetical across
  // both fields. Sorting makes the comparison independent of that.
  std::sort(words.begin(), words.end());
  EXPECT_EQ(words, (std::vector<std::string>{"APPLE", "GREEN", "ONE", "PEAR", "RED", "THREE", "TWO"}));
  // A memo change removes and adds only the changed words.
  auto r = Edit(*c, slot);
  c->OpenBlob(3, r.data(), 2);
  // The old memo is cut to length 0 before the new text is written. Going from "one two three" to
  // "two three four" must drop ONE and add FOUR, while the words of NAME stay.
  c->TruncateBlob(3, r.data(), 0);
  const std::string memo = "two three four";
  c->PutBlob(3, r.data(), 0, memo.data(), static_cast<std::uint32_t>(memo.size()));
  c->ModifyRecord(r.data());
  words = Words(*c);
  std::sort(words.begin(), words.end());
  EXPECT_EQ(words, (std::vector<std::string>{"APPLE", "FOUR", "GREEN", "PEAR", "RED", "THREE", "TWO"}));
  EXPECT_EQ(TableChecker(*c).Check(), "");
  // A 70-letter word is kept by its first 61 letters.
  const std::string longWord(70, 'q');
  Append(*c, 2, "x " + longWord, "");
  EXPECT_EQ(TableChecker(*c).Check(), "");
  words = Words(*c);
  EXPECT_EQ(std::count(words.begin(), words.end(), std::string(61, 'Q')), 1);
  r = Edit(*c, slot);
  c->DeleteRecord(r.data());
  EXPECT_EQ(TableChecker(*c).Check(), "");
  words = Words(*c);
  // With the first record gone, only the words of the second are left: X and the shortened word of
  // 61 letters.
  EXPECT_EQ(words.size(), 2u);
  delete c;
}

TEST_F(TextTest, RandomChangesKeepTheIndex) {
  TVARNEXCursor* c = Table();
  // The fixed seed repeats the same changes on each run, so a failure can be reproduced.
  std::mt19937 rng(4);
  const char* vocabulary[] = {"alpha", "beta", "gamma", "delta", "the", "and", "omega", "Kappa", "zeta"};
  auto text = [&] {
    std::string t;
    // A text has 0 to 5 words, so empty values and words repeated within one record both occur.
    for (unsigned k = rng() % 6; k > 0; --k) t += std::string(vocabulary[rng() % 9]) + (rng() % 2 ? ", " : " ");
    return t;
  };
  std::vector<std::int32_t> slots;
  for (int op = 1; op <= 300; ++op) {
    // Below five records the test always appends, so the other branch has something to pick from
    // and the modulo by slots.size() cannot divide by zero.
    if (slots.size() < 5 || rng() % 3 == 0) {
      slots.push_back(Append(*c, op, text(), text()));
    } else {
      const std::size_t at = rng() % slots.size();
      auto r = Edit(*c, slots[at]);
      if (rng() % 2) {
        const std::string name = text(), memo = text();
        c->PutField(2, r.data(), name.c_str());
        c->OpenBlob(3, r.data(), 2);
        c->TruncateBlob(3, r.data(), 0);
        c->PutBlob(3, r.data(), 0, memo.data(), static_cast<std::uint32_t>(memo.size()));
        c->ModifyRecord(r.data());
      } else {
        c->DeleteRecord(r.data());
        // A deleted record leaves the list at once, because Edit expects its record to exist.
        slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
    if (op % 50 == 0) {
      // The check is fatal, as further changes on a broken index would only hide the first bad
      // operation. The number printed is the operation at which it was noticed.
      ASSERT_EQ(TableChecker(*c).Check(), "") << op;
    }
  }
  delete c;
}

TEST_F(TextTest, SearchAndOccurrences) {
  TVARNEXCursor* c = Table();
  const std::string longWord(70, 'q');
  // A search needs all its words, but the count adds up the hits of those present: "apple kiwi" in
  // "pear, apple" is not found, yet counts 1. The word "the" is left out of the search, so it
  // matches a text without it and counts 0, just like an empty search.
  struct {
    const char* search;
    std::string value;
    bool found;
    std::int32_t occurs;
  } cases[] = {
      {"ab*", "xx ABcdef", true, 1},
      {"AB*", "abc", true, 1},
      {"xyz*", "abc xy", false, 0},
      {"apple pear", "pear, apple", true, 2},
      {"apple kiwi", "pear, apple", false, 1},
      {"the", "nothing here", true, 0},
      {"fox", "fox Fox FOX", true, 3},
      {"", "anything", true, 0},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(c->TextSearch(2, "NAME", k.search, k.value), k.found) << k.search;
    EXPECT_EQ(c->TextOccurs(2, "NAME", k.search, k.value), k.occurs) << k.search;
  }
  // Search words are shortened like indexed ones, so the 70-letter word and its first 61 letters
  // both find the long word.
  EXPECT_TRUE(c->TextSearch(2, "NAME", longWord, "a " + longWord));
  EXPECT_TRUE(c->TextSearch(2, "NAME", std::string(61, 'q'), "a " + longWord));
  delete c;
}

// The text parameters live in the table's files: a closed cursor refuses to read them.
TEST_F(TextTest, AClosedCursorRefusesTheTextParameters) {
  TVARNEXCursor* c = Table();
  EXPECT_TRUE(c->TextSpaceChars().any());
  c->CloseCursor();
  // One cursor was open and then closed, the other was never opened. Both must give the same
  // error.
  TVARNEXCursor* never = NewCursor("T");
  for (TVARNEXCursor* k : {c, never}) {
    EXPECT_EQ(testing::CodeOf([&] { (void)k->TextStopWords(); }), VARNEX_OSENOENT);
    EXPECT_EQ(testing::CodeOf([&] { (void)k->TextSpaceChars(); }), VARNEX_OSENOENT);
    EXPECT_EQ(testing::CodeOf([&] { (void)k->TextIncludeChars(); }), VARNEX_OSENOENT);
  }
  c->OpenCursor();
  EXPECT_TRUE(c->TextSpaceChars().any());
  delete never;
  delete c;
}

TEST_F(TextTest, TextSearchFiltersAreAnsweredFromTheIndex) {
  TVARNEXCursor* c = Table();
  const std::string longWord(70, 'q');
  const std::vector<std::string> vocabulary{"apple", "Abacus", "abc", "pear", "kiwi", "the", longWord, "fox"};
  std::mt19937 rng(3);
  // The map is ordered by slot, so the expected slots come out ascending. That matches a walk in
  // physical order and is what binary_search needs.
  std::map<std::int32_t, std::pair<std::string, std::string>> rows;  // slot -> NAME, MEMO
  auto text = [&] {
    std::string t;
    for (int w = 0, n = 1 + static_cast<int>(rng() % 3); w < n; ++w) t += vocabulary[rng() % vocabulary.size()] + " ";
    return t;
  };
  for (std::int32_t id = 1; id <= 300; ++id) {
    // Two separate declarators fix the order of the two draws, which function arguments would not.
    const std::string name = text(), memo = text();
    rows[Append(*c, id, name, memo)] = {name, memo};
  }
  struct {
    const char* field;
    std::string search;
  } cases[] = {{"NAME", "ab*"}, {"NAME", "APPLE pear"}, {"MEMO", "kiwi"}, {"MEMO", "fox ab*"},
               {"NAME", longWord}, {"NAME", std::string(61, 'q')}, {"NAME", "nosuch"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.field) + " " + k.search);
    std::vector<std::int32_t> want;
    for (const auto& [slot, values] : rows) {
      const std::string& value = std::string(k.field) == "NAME" ? values.first : values.second;
      // The expected rows come from the plain text comparison on the remembered values,
      // independent of the index that answers the filter.
      if (c->TextSearch(std::string(k.field) == "NAME" ? 2 : 3, k.field, k.search, value)) want.push_back(slot);
    }
    // Only "nosuch" may match nothing; otherwise a case could pass by comparing two empty lists.
    EXPECT_EQ(want.empty(), k.search == "nosuch");
    for (bool negated : {false, true}) {
      const std::string filter = std::string(negated ? "NOT " : "") + "TEXTSEARCH('" + k.search + "' IN " + k.field + ")";
      const std::uint32_t h = c->AddFilter(filter, nullptr, false, {}, false, true);
      EXPECT_EQ(c->FilterOptimizeLevel(), negated ? TVARNEXOptimizeLevel::olPartial : TVARNEXOptimizeLevel::olFull);
      // The counter is taken after AddFilter and compared right after ActivateFilter. An unchanged
      // value shows that activation read no records, for the negated filter as well.
      const std::int64_t read = c->FilterRecordsRead;
      c->SetIndexPos(PhysicalOrderPosition);
      c->ActivateFilter(h);
      EXPECT_EQ(c->FilterRecordsRead, read);
      std::vector<std::int32_t> shown;
      std::vector<std::uint8_t> r(c->RecordSize());
      c->SetToBegin();
      while (c->GetNextRecord(r.data()) == ReadOK)
        if (r[0] == RecordActive) shown.push_back(TVARNEXCursor::GetRecordNo(r.data()));
      std::vector<std::int32_t> expected = want;
      if (negated) {
        // For NOT the expectation is the complement: each slot of the table that the plain search
        // did not find.
        expected.clear();
        for (const auto& [slot, values] : rows)
          if (!std::binary_search(want.begin(), want.end(), slot)) expected.push_back(slot);
      }
      EXPECT_EQ(shown, expected) << filter;
      c->DropFilter(h);
    }
  }
  delete c;
}

}  // namespace
}  // namespace varnex
