/*
 * Runs TVARNEXFilter over a 40-row table held in memory and checks which records its bitmap keeps.
 * A Tree supplies the expression nodes, and the filter calls back into a FakeCursor for the index
 * choice, key ranges, word lists and record tests. Expected records come from evaluating the
 * expression directly or from a loop over the rows, not from the index walk. The cursor's counters
 * show how a result was reached, so several tests also fail on needless reads. Record numbers are
 * 1-based: row i is bit i + 1.
 */
#include "engine/storage/varnexen_filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_errorhook.h"
#include "engine/support/varnexlb_exprtree.h"

namespace varnex {
namespace {

// A table of rows with an integer field 1 (indexed at position 1), a text field 2 (text index)
// and deleted slots; it counts record reads and key-range walks.
struct Row {
  bool deleted = false;
  // No value stands for NULL. An empty text is reported as NULL too, by the cursor's field
  // callback.
  std::optional<std::int32_t> x;
  std::string text;
};

class FakeCursor : public TVARNEXFilterCursor {
 public:
  explicit FakeCursor(std::vector<Row> r) : rows(std::move(r)) {
    // The record pointer is the Row itself, so the callback captures nothing and also works on a
    // Row outside the table, as the parameter test needs.
    field = [](void* record, TVARNEXExprToken* token) {
      const Row& row = *static_cast<const Row*>(record);
      if (token->FieldNumber() == 1) {
        token->SetDataType(dtInteger);
        token->SetDataSize(4);
        token->SetIsNull(!row.x);
        // A NULL still copies four defined bytes (0); readers must go by the NULL flag, not by the
        // value.
        const std::int32_t v = row.x.value_or(0);
        std::memcpy(token->Value(), &v, 4);
      } else {
        token->SetDataType(dtString);
        // The size counts the closing zero byte, so "red apple" has size 10.
        token->SetDataSize(static_cast<std::int32_t>(row.text.size()) + 1);
        token->SetIsNull(row.text.empty());
        std::memcpy(token->Value(), row.text.c_str(), row.text.size() + 1);
      }
    };
  }

  bool IsRemote() const override { return false; }
  std::uint32_t LocaleID() const override { return 0; }
  std::int32_t PhysicalRecordsUsed() override { return static_cast<std::int32_t>(rows.size()); }
  TVARNEXOptimizeLevel GetExpressionOptimizeLevel(TVARNEXExprToken*, bool) override {
    return TVARNEXOptimizeLevel::olFull;
  }
  bool RewriteExpression(TVARNEXExprToken*, bool) override { return false; }
  int CurrentIndexPos() const override { return position; }
  void SwitchIndexPos(int p) override { position = p; }
  // The field number doubles as the index position, so field 1 lands on position 1, the one
  // BuildKeyRangeBitmap expects. It sets the position directly, without going through
  // SwitchIndexPos.
  int ChangeToIndexForFields(std::uint16_t f, bool, bool) override {
    ++indexChoices;
    position = f;
    return f;
  }
  // Keys: kind (0 open, 1 inclusive, 2 exclusive, 3 first non-NULL), NULL flag, value.
  static TVARNEXFilterKey Key(int kind, bool isNull, std::int32_t v) {
    // Six bytes: the kind, a flag that is 0 for NULL and 1 for a value, then the integer in native
    // byte order at offset 2. BuildKeyRangeBitmap reads the same offsets.
    TVARNEXFilterKey k(6);
    k[0] = static_cast<std::uint8_t>(kind);
    k[1] = isNull ? 0 : 1;
    std::memcpy(k.data() + 2, &v, 4);
    return k;
  }
  // Turns one comparison into a lower and an upper bound. For x > 3 the lower key is exclusive 3
  // and the upper key is open; for x = 5 both keys are inclusive 5.
  void BuildRangeKeys(TVARNEXExprOperator op, const TVARNEXExprToken& value, bool nullKey, std::int32_t,
                      TVARNEXFilterKey& lower, TVARNEXFilterKey& upper) override {
    std::int32_t v = 0;
    if (!nullKey) std::memcpy(&v, value.Value(), 4);
    switch (op) {
      case eoEQ: lower = upper = Key(1, nullKey, v); break;
      case eoGT: lower = Key(2, nullKey, v); upper = Key(0, false, 0); break;
      case eoGE: lower = Key(1, nullKey, v); upper = Key(0, false, 0); break;
      // NULLs sort below all values, so an open lower end would let them into x < 0. Kind 3 starts
      // the range at the first real value.
      case eoLT: lower = Key(3, false, 0); upper = Key(2, nullKey, v); break;
      // With a NULL operand both bounds become inclusive NULL, which selects just the NULL rows.
      case eoLE: lower = nullKey ? Key(1, true, 0) : Key(3, false, 0); upper = Key(1, nullKey, v); break;
      // Not-equal, IN and BETWEEN have no range of their own here, so the filter has to break them
      // down into the five operators above before asking for keys.
      default: FAIL() << "operator " << int(op);
    }
  }
  // -1, 0, 1 of a row's key against a bound's key.
  static int Compare(const std::optional<std::int32_t>& x, bool isNull, std::int32_t v) {
    // Two NULLs compare as equal and a NULL row is below any value, the order the bounds rely on.
    if (!x) return isNull ? 0 : -1;
    if (isNull) return 1;
    return *x < v ? -1 : *x > v ? 1 : 0;
  }
  // Walks the rows in place of index pages and sets the bit of each row within both bounds. It
  // only sets bits and counts no record reads. With x > NULL, a row holding 4 compares as 1 and
  // passes the exclusive bound, while a NULL row compares as 0 and stays out.
  void BuildKeyRangeBitmap(const TVARNEXFilterKey& lower, const TVARNEXFilterKey& upper,
                           TVARNEXSparseBitmap& bitmap) override {
    ++keyRanges;
    if (position == TextIndexPosition) return TextRange(lower, upper, bitmap);
    EXPECT_EQ(position, 1);
    auto v = [](const TVARNEXFilterKey& k) {
      std::int32_t x;
      std::memcpy(&x, k.data() + 2, 4);
      return x;
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row& row = rows[i];
      // An index holds no entries for deleted records, so a range gives none and the filter need
      // not read records to drop them.
      if (row.deleted) continue;
      bool in = true;
      const int lo = Compare(row.x, lower[1] == 0, v(lower));
      // Kind 0 matches none of these tests and so leaves that end of the range open.
      if (lower[0] == 1) in = in && lo >= 0;
      if (lower[0] == 2) in = in && lo > 0;
      if (lower[0] == 3) in = in && row.x.has_value();
      const int hi = Compare(row.x, upper[1] == 0, v(upper));
      if (upper[0] == 1) in = in && hi <= 0;
      if (upper[0] == 2) in = in && hi < 0;
      if (in) bitmap.SetBit(static_cast<std::int32_t>(i + 1));
    }
  }
  // The searched word starts at the fourth byte of the lower key. An upper key longer than the
  // lower one marks a prefix search: APP then matches APPLE, while without it the words must be
  // equal.
  void TextRange(const TVARNEXFilterKey& lower, const TVARNEXFilterKey& upper, TVARNEXSparseBitmap& bitmap) {
    const std::string word(lower.begin() + 3, lower.end());
    const bool prefix = upper.size() > lower.size();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].deleted) continue;
      std::vector<std::string> words;
      BuildWordList(rows[i].text, words);
      for (std::string w : words) {
        // Row words are raised to upper case before the comparison, so the key must carry its word
        // in upper case. The unsigned cast is needed because toupper is undefined for negative
        // char values.
        for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (prefix ? w.rfind(word, 0) == 0 : w == word) bitmap.SetBit(static_cast<std::int32_t>(i + 1));
      }
    }
  }
  bool Test(std::int32_t n, TVARNEXExprToken* token, const TVARNEXFilterHandler& handler) {
    // Counted before the deleted check, so an empty slot costs a read as well.
    ++reads;
    Row& row = rows[static_cast<std::size_t>(n - 1)];
    if (row.deleted) return false;
    // A handler replaces the expression entirely; the token may then be null.
    if (handler) return handler(0, n, &row);
    EvaluateExpression(token, &row, 0, field);
    // Booleans take two bytes. b stays 0 for a NULL result, so an unknown condition rejects the
    // record.
    std::uint16_t b = 0;
    if (!token->IsNull()) std::memcpy(&b, token->Value(), 2);
    return b != 0;
  }
  void EvaluateFilterBits(TVARNEXSparseBitmap& bitmap, TVARNEXExprToken* token, const TVARNEXFilterHandler& handler,
                          bool candidates) override {
    // Without candidates all bits are set first and the loop clears the failures; with candidates
    // only the bits already set are tested. Clearing bit n is harmless to the walk, which goes on
    // from n.
    if (!candidates) bitmap.SetBits();
    for (std::int32_t n = 0; bitmap.NextBitSet(n);)
      if (!Test(n, token, handler)) bitmap.ClearBit(n);
  }
  // Each set bit costs a read, which is how the tests notice that a filter had to drop deleted
  // slots itself.
  void ClearDeletedBits(TVARNEXSparseBitmap& bitmap) override {
    for (std::int32_t n = 0; bitmap.NextBitSet(n);) {
      ++reads;
      if (rows[static_cast<std::size_t>(n - 1)].deleted) bitmap.ClearBit(n);
    }
  }
  bool EvaluateFilterRecord(const void*, std::int32_t n, TVARNEXExprToken* token, const TVARNEXFilterHandler& handler,
                            TVARNEXSparseBitmap& bitmap) override {
    const bool ok = Test(n, token, handler);
    // A failing record loses its bit here, but a passing one does not gain it.
    if (!ok) bitmap.ClearBit(n);
    return ok;
  }
  void BuildWordList(const std::string& text, std::vector<std::string>& words) override {
    // Splits at white space and adds to the list without clearing it, so the caller passes an
    // empty one.
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
  }
  bool IsStopWord(const std::string& w) override { return w == "the" || w == "and"; }
  const TVARNEXEvaluateFieldEvent& EvaluateField() const override { return field; }

  std::vector<Row> rows;
  TVARNEXEvaluateFieldEvent field;
  // 255 is the position before any index is chosen, and the range test checks that Update returns
  // to it.
  int position = 255, indexChoices = 0;
  std::int64_t reads = 0, keyRanges = 0;
};

// Expression trees, built as the filter preparation leaves them (every node optimisable
// unless made with Scan).
class Tree {
 public:
  // The tree owns its nodes and hands out plain pointers, which stay valid when the vector grows
  // because each node is allocated separately. Declare the Tree before the filter, so that the
  // filter is destroyed first.
  TVARNEXExprToken* Node(TVARNEXExprTokenType type, TVARNEXExprOperator op) {
    owned_.push_back(std::make_unique<TVARNEXExprToken>());
    TVARNEXExprToken* t = owned_.back().get();
    t->SetTokenType(type);
    t->SetTokenOperator(op);
    t->SetOptimizeLevel(TVARNEXOptimizeLevel::olFull);
    return t;
  }
  TVARNEXExprToken* Field(std::uint16_t n) {
    TVARNEXExprToken* t = Node(etFIELD, eoFIELD);
    t->SetFieldNumber(n);
    t->SetFieldName(n == 1 ? "X" : "TEXT");
    t->SetDataType(n == 1 ? dtInteger : dtString);
    t->SetDataSize(n == 1 ? 4 : 100);
    return t;
  }
  TVARNEXExprToken* Int(std::optional<std::int32_t> v) {
    TVARNEXExprToken* t = Node(etCONST, eoCONST);
    t->SetDataType(dtInteger);
    t->SetDataSize(4);
    t->SetIsNull(!v);
    const std::int32_t x = v.value_or(0);
    std::memcpy(t->Value(), &x, 4);
    return t;
  }
  TVARNEXExprToken* Text(const std::string& s) {
    TVARNEXExprToken* t = Node(etCONST, eoCONST);
    t->SetDataType(dtString);
    t->SetDataSize(static_cast<std::int32_t>(s.size()) + 1);
    std::memcpy(t->Value(), s.c_str(), s.size() + 1);
    return t;
  }
  TVARNEXExprToken* Bool(bool v) {
    TVARNEXExprToken* t = Node(etCONST, eoCONST);
    t->SetDataType(dtBoolean);
    // Two bytes, the size that Test and Oracle read back from a result.
    t->SetDataSize(2);
    const std::uint16_t b = v ? 1 : 0;
    std::memcpy(t->Value(), &b, 2);
    return t;
  }
  TVARNEXExprToken* Bin(TVARNEXExprOperator op, TVARNEXExprToken* l, TVARNEXExprToken* r) {
    TVARNEXExprToken* t = Node(etBINARY, op);
    t->SetLeftExpToken(l);
    t->SetRightExpToken(r);
    return t;
  }
  TVARNEXExprToken* Not(TVARNEXExprToken* x) {
    TVARNEXExprToken* t = Node(etUNARY, eoNOT);
    t->SetLeftExpToken(x);
    return t;
  }
  // The first argument is the tested operand; the values of a list, or the low and high bounds,
  // follow in order.
  TVARNEXExprToken* Ext(TVARNEXExprOperator op, std::vector<TVARNEXExprToken*> args) {
    TVARNEXExprToken* t = Node(etEXTBINARY, op);
    for (auto* a : args) t->AddArgumentExpToken(a);
    return t;
  }
  // Wraps the search as TEXTSEARCH(words, field 2) = TRUE, with the words as the first argument.
  TVARNEXExprToken* TextSearch(const std::string& words) {
    TVARNEXExprToken* f = Node(etFUNC, eoTEXTSEARCH);
    f->AddArgumentExpToken(Text(words));
    f->AddArgumentExpToken(Field(2));
    return Bin(eoEQ, f, Bool(true));
  }
  // Node sets no data type, so an arithmetic node such as x + 1 gets its integer result type here.
  static TVARNEXExprToken* Typed(TVARNEXExprToken* t) {
    t->SetDataType(dtInteger);
    t->SetDataSize(4);
    return t;
  }
  // Marks a node as unable to use an index, so its condition has to be tested record by record.
  static TVARNEXExprToken* Scan(TVARNEXExprToken* t) {
    t->SetOptimizeLevel(TVARNEXOptimizeLevel::olNone);
    return t;
  }

 private:
  std::vector<std::unique_ptr<TVARNEXExprToken>> owned_;
};

// Of 40 rows, i = 5, 16, 27 and 38 are deleted, leaving 36 live. x is NULL for i = 3, 10, 17, 24,
// 31 and 38, and the texts repeat every five rows. Tests depend on these patterns, so a change
// here moves their expected records.
std::vector<Row> Fixture() {
  std::vector<Row> rows;
  const char* texts[] = {"red apple", "green apple pie", "the red car", "blue sky", "apple and pear"};
  for (int i = 0; i < 40; ++i) {
    Row r;
    if (i % 7 != 3) r.x = (i * 13) % 17 - 4;  // -4..12, some repeated
    r.deleted = i % 11 == 5;
    r.text = texts[i % 5];
    rows.push_back(r);
  }
  return rows;
}

std::vector<std::int32_t> Bits(const TVARNEXSparseBitmap& b) {
  std::vector<std::int32_t> v;
  // NextBitSet moves n to the next set bit, so starting from 0 gives the records in ascending
  // order.
  for (std::int32_t n = 0; b.NextBitSet(n);) v.push_back(n);
  return v;
}

// The records a plain scan with the evaluator passes.
std::vector<std::int32_t> Oracle(FakeCursor& cursor, TVARNEXExprToken* root) {
  std::vector<std::int32_t> v;
  for (std::size_t i = 0; i < cursor.rows.size(); ++i) {
    if (cursor.rows[i].deleted) continue;
    // Calls the evaluator directly rather than through Test, so the cursor's read counter is
    // untouched.
    EvaluateExpression(root, &cursor.rows[i], 0, cursor.field);
    std::uint16_t b = 0;
    if (!root->IsNull()) std::memcpy(&b, root->Value(), 2);
    if (b) v.push_back(static_cast<std::int32_t>(i + 1));
  }
  return v;
}

TEST(FilterTest, IndexRangesAgreeWithAPlainScan) {
  // Not-equal through an index leaves out the NULLs, unlike the evaluator.
  struct Case {
    const char* what;
    std::function<TVARNEXExprToken*(Tree&)> make;
    // Set for the negated conditions whose expected list must lose its NULL rows before it is
    // compared.
    bool withoutNulls = false;
  } cases[] = {
      {"x = 5", [](Tree& t) { return t.Bin(eoEQ, t.Field(1), t.Int(5)); }},
      {"x <> 5", [](Tree& t) { return t.Bin(eoNE, t.Field(1), t.Int(5)); }, true},
      {"x > 3", [](Tree& t) { return t.Bin(eoGT, t.Field(1), t.Int(3)); }},
      {"x >= 3", [](Tree& t) { return t.Bin(eoGE, t.Field(1), t.Int(3)); }},
      {"x < 0", [](Tree& t) { return t.Bin(eoLT, t.Field(1), t.Int(0)); }},
      {"x <= 0", [](Tree& t) { return t.Bin(eoLE, t.Field(1), t.Int(0)); }},
      {"not x = 5", [](Tree& t) { return t.Not(t.Bin(eoEQ, t.Field(1), t.Int(5))); }},
      {"x > 2 and x < 9", [](Tree& t) {
         return t.Bin(eoAND, t.Bin(eoGT, t.Field(1), t.Int(2)), t.Bin(eoLT, t.Field(1), t.Int(9)));
       }},
      {"x = 1 or x = 12", [](Tree& t) {
         return t.Bin(eoOR, t.Bin(eoEQ, t.Field(1), t.Int(1)), t.Bin(eoEQ, t.Field(1), t.Int(12)));
       }},
      {"x in (1, 4, 7)", [](Tree& t) { return t.Ext(eoIN, {t.Field(1), t.Int(1), t.Int(4), t.Int(7)}); }},
      {"x not in (1, 4)", [](Tree& t) { return t.Ext(eoNOTIN, {t.Field(1), t.Int(1), t.Int(4)}); }, true},
      {"x between 0 and 6", [](Tree& t) { return t.Ext(eoBETWEEN, {t.Field(1), t.Int(0), t.Int(6)}); }},
      {"x not between 0 and 6", [](Tree& t) { return t.Ext(eoNOTBETWEEN, {t.Field(1), t.Int(0), t.Int(6)}); },
       true},
      {"x > null", [](Tree& t) { return t.Bin(eoGT, t.Field(1), t.Int(std::nullopt)); }},
      {"x = 3 and (x + 1 = 4)", [](Tree& t) {
         // The left side gives records 12 and 29 from the index; x + 1 = 4 is then evaluated for
         // those two only, so two reads are expected.
         return t.Bin(eoAND, t.Bin(eoEQ, t.Field(1), t.Int(3)),
                      Tree::Scan(t.Bin(eoEQ, Tree::Scan(t.Typed(t.Bin(eoADD, t.Field(1), t.Int(1)))), t.Int(4))));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh cursor and tree for each case, so counters and token values do not carry over. For x
    // = 5 the bitmap must hold records 3, 20 and 37.
    FakeCursor cursor(Fixture());
    Tree tree;
    TVARNEXExprToken* root = c.make(tree);
    std::vector<std::int32_t> expected = Oracle(cursor, root);
    if (c.withoutNulls)
      std::erase_if(expected, [&](std::int32_t n) { return !cursor.rows[std::size_t(n - 1)].x; });
    cursor.reads = 0;
    TVARNEXFilter filter(&cursor, nullptr, false, false, false, root, c.what);
    filter.Update(eoNOTDEFINED);
    EXPECT_EQ(Bits(*filter.FilterBitmap()), expected);
    // Index ranges, no record reads, except where a part cannot use an index.
    EXPECT_TRUE(cursor.keyRanges > 0 || expected.empty());
    // The case's text picks the check, so rewording it can change what is tested. Only a leading
    // "not x" matches here, not "x not in", and a '+' marks the case with a scanned part.
    if (std::string(c.what).rfind("not x", 0) == 0) {
      EXPECT_GT(cursor.reads, 0);  // NOT drops the deleted slots by reading them
    } else if (std::string(c.what).find('+') == std::string::npos) {
      EXPECT_EQ(cursor.reads, 0);
    } else {
      EXPECT_EQ(cursor.reads, std::ssize(expected));  // only the x = 3 candidates are read
    }
    EXPECT_EQ(cursor.position, 255);  // the cursor's index is restored
  }
}

// An index walk that fails, and a cursor that then cannot go back to its index: the walk's
// error reaches the caller and the failed restore is recorded (it used to end the process).
TEST(FilterTest, AFailedIndexRestoreDuringAFailedUpdateIsRecorded) {
  // ChangeToIndexForFields still succeeds, so the walk throws first and the restore throws while
  // that error is on its way out. A second exception must not replace the first.
  struct FailingCursor : FakeCursor {
    using FakeCursor::FakeCursor;
    void BuildKeyRangeBitmap(const TVARNEXFilterKey&, const TVARNEXFilterKey&, TVARNEXSparseBitmap&) override {
      throw std::runtime_error("index page unreadable");
    }
    void SwitchIndexPos(int) override { throw std::runtime_error("index switch failed"); }
  } cursor(Fixture());
  Tree tree;
  TVARNEXFilter filter(&cursor, nullptr, false, false, false, tree.Bin(eoEQ, tree.Field(1), tree.Int(5)), "x = 5");
  // The record of swallowed errors outlives a single test, so it is emptied first; otherwise the
  // count of 1 could include older errors.
  ClearSwallowedErrors();
  try {
    filter.Update(eoNOTDEFINED);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "index page unreadable");
  }
  EXPECT_EQ(SwallowedErrorCount(), 1u);
  EXPECT_EQ(LastSwallowedError().Message, "index switch failed");
  ClearSwallowedErrors();
}

TEST(FilterTest, FieldFreeConditionsReadNothingWhenFalse) {
  FakeCursor cursor(Fixture());
  Tree tree;
  // With no field in the condition, one evaluation settles it for the whole table. The read count
  // is checked before the second filter uses the same cursor.
  TVARNEXFilter no(&cursor, nullptr, false, false, false, tree.Bin(eoEQ, tree.Int(1), tree.Int(2)), "1 = 2");
  no.Update(eoNOTDEFINED);
  EXPECT_TRUE(Bits(*no.FilterBitmap()).empty());
  EXPECT_EQ(cursor.reads, 0);
  TVARNEXFilter yes(&cursor, nullptr, false, false, false, tree.Bin(eoEQ, tree.Int(2), tree.Int(2)), "2 = 2");
  yes.Update(eoNOTDEFINED);
  std::vector<std::int32_t> live;
  for (std::size_t i = 0; i < cursor.rows.size(); ++i)
    if (!cursor.rows[i].deleted) live.push_back(static_cast<std::int32_t>(i + 1));
  // A true condition still has to leave out the four deleted slots, giving 36 records.
  EXPECT_EQ(Bits(*yes.FilterBitmap()), live);
}

// All words must occur, and stop words are dropped: "the red" also finds "red apple", which has no
// "the". A search of stop words alone finds nothing rather than everything.
TEST(FilterTest, TextSearchAndsTheWordsAndSkipsStopWords) {
  struct Case {
    const char* words;
    std::vector<int> textsMatched;  // positions in the fixture's five texts
  } cases[] = {{"apple", {0, 1, 4}}, {"red apple", {0}}, {"the and", {}}, {"app*", {0, 1, 4}},
               {"the red", {0, 2}}, {"gr* pie", {1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    FakeCursor cursor(Fixture());
    Tree tree;
    TVARNEXFilter filter(&cursor, nullptr, false, false, false, tree.TextSearch(c.words), "");
    filter.Update(eoNOTDEFINED);
    std::vector<std::int32_t> expected;
    for (std::size_t i = 0; i < cursor.rows.size(); ++i)
      for (int m : c.textsMatched)
        if (!cursor.rows[i].deleted && static_cast<int>(i % 5) == m) expected.push_back(static_cast<std::int32_t>(i + 1));
    EXPECT_EQ(Bits(*filter.FilterBitmap()), expected);
    EXPECT_EQ(cursor.reads, 0);
  }
}

TEST(FilterTest, CandidatesCachedBitmapsAndRecordChanges) {
  FakeCursor cursor(Fixture());
  Tree tree;
  TVARNEXExprToken* value = tree.Int(5);
  TVARNEXExprToken* outer = tree.Field(1);
  value->SetParamExpToken(outer);  // a join's value from another table's current row
  TVARNEXFilter filter(&cursor, nullptr, false, false, false, tree.Bin(eoGE, tree.Field(1), value), "x >= ?");

  // A range in effect: only its records are candidates.
  filter.FilterBitmap()->SetBitCount(cursor.PhysicalRecordsUsed());
  for (std::int32_t n = 1; n <= 10; ++n) filter.FilterBitmap()->SetBit(n);
  // eoAND keeps only records already set, here 2, 3, 7 and 10; eoNOTDEFINED starts from the whole
  // table.
  filter.Update(eoAND);
  std::vector<std::int32_t> expected;
  for (std::int32_t n = 1; n <= 10; ++n) {
    const Row& r = cursor.rows[static_cast<std::size_t>(n - 1)];
    if (!r.deleted && r.x && *r.x >= 5) expected.push_back(n);
  }
  EXPECT_EQ(Bits(*filter.FilterBitmap()), expected);

  // The same parameter value: nothing changes and no key range is walked again.
  Row current;
  current.x = 5;
  // Evaluates the outer field against the given row and compares it with the value held, 5 in both
  // cases, so it reports no change and the cached bitmaps stay.
  EXPECT_FALSE(filter.ResetFilterExpression(&current, 0, false, cursor.field));
  const std::int64_t ranges = cursor.keyRanges;
  filter.Update(eoNOTDEFINED);
  EXPECT_EQ(cursor.keyRanges, ranges);
  EXPECT_EQ(cursor.indexChoices, 1);
  // A new value frees the bitmaps that depend on it.
  current.x = 11;
  // 11 differs from 5, so the range is walked again and gives records 10, 14, 27 and 31. The
  // chosen index does not depend on the value and is kept.
  EXPECT_TRUE(filter.ResetFilterExpression(&current, 0, false, cursor.field));
  filter.Update(eoNOTDEFINED);
  EXPECT_GT(cursor.keyRanges, ranges);
  expected.clear();
  for (std::size_t i = 0; i < cursor.rows.size(); ++i)
    if (!cursor.rows[i].deleted && cursor.rows[i].x && *cursor.rows[i].x >= 11) expected.push_back(std::int32_t(i + 1));
  EXPECT_EQ(Bits(*filter.FilterBitmap()), expected);
  EXPECT_EQ(cursor.indexChoices, 1);  // the index chosen once

  // A record that changes to fail loses its bit; a deleted one too.
  ASSERT_FALSE(expected.empty());
  const std::int32_t n = expected.front();
  cursor.rows[static_cast<std::size_t>(n - 1)].x = 0;
  // Record 10 now holds 0, which fails x >= 11, so the check also clears its bit.
  EXPECT_FALSE(filter.VerifyRecord(n, &cursor.rows[static_cast<std::size_t>(n - 1)]));
  EXPECT_FALSE(filter.FilterBitmap()->BitSet(n));
  cursor.rows[static_cast<std::size_t>(n - 1)].x = 12;
  EXPECT_TRUE(filter.VerifyRecord(n, &cursor.rows[static_cast<std::size_t>(n - 1)]));
  filter.DeleteRecord(n);
  EXPECT_FALSE(filter.FilterBitmap()->BitSet(n));
}

TEST(FilterTest, CallbackFilterTestsEveryRecordOrTheCandidates) {
  FakeCursor cursor(Fixture());
  // The handler decides by record number alone, so the expression text passed with it must be
  // dropped.
  TVARNEXFilter filter(&cursor, [](std::int32_t, std::int32_t n, const void*) { return n % 2 == 0; }, true, false,
                       false, nullptr, "ignored");
  EXPECT_TRUE(filter.IsCallbackFilter());
  EXPECT_FALSE(filter.Costs);
  EXPECT_EQ(filter.FilterExpr(), "");
  filter.Update(eoNOTDEFINED);
  std::vector<std::int32_t> expected;
  for (std::size_t i = 0; i < cursor.rows.size(); ++i)
    if (!cursor.rows[i].deleted && (i + 1) % 2 == 0) expected.push_back(std::int32_t(i + 1));
  EXPECT_EQ(Bits(*filter.FilterBitmap()), expected);
  // One read for each of the 40 slots, deleted ones included, though only 18 live records have an
  // even number.
  EXPECT_EQ(cursor.reads, 40);
}

}  // namespace
}  // namespace varnex
