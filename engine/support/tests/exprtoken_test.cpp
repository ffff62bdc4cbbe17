/*
 * Exercises the expression token on its own and then the byte form that whole trees are packed
 * into. Trees come from the shared builders, go through PackExpression and UnpackExpression, and
 * are compared both as trees and as bytes. One small tree pins the exact layout, while a table of
 * varied trees feeds the round trips and the fuzzing. The malformed cases walk a packed record to
 * find the bytes to damage, then expect the engine's error. They count on the default exception,
 * so the last test, which installs its own raiser, has to remove it again.
 */
#include "engine/support/varnexlb_exprtoken.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/support/tests/expr_builders.h"
#include "engine/support/varnexlb_bitmaps.h"
#include "engine/support/varnexlb_errorhook.h"
#include "engine/support/varnexlb_numeric.h"
#include "engine/support/varnexlb_sqltext.h"

namespace varnex {
namespace {

using namespace testing_trees;

TEST(ExprToken, ValueBufferRule) {
  TVARNEXExprToken t;
  EXPECT_EQ(t.ValueBufferSize(), 1024);
  EXPECT_EQ(t.DataSize(), 0);
  EXPECT_EQ(t.OptimizeNumber(), -1);
  struct Step {
    int32_t size;
    int32_t buffer;
  } steps[] = {{1, 1024}, {2000, 2000}, {1500, 2000}, {300, 1024}, {0, 0}, {5, 1024}, {1025, 1025}};
  // The steps build on each other, since the buffer left by one is the start of the next. 1500
  // after 2000 keeps the larger buffer, 300 falls back to 1024, 0 releases it altogether, and 1025
  // after 1024 grows it to the exact size.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.size);
    t.SetDataSize(s.size);
    EXPECT_EQ(t.DataSize(), s.size);
    EXPECT_EQ(t.ValueBufferSize(), s.buffer);
  }
  // Bytes that growing adds are zero.
  t.Value()[1024] = 7;
  // Shrinking to 1 cuts the buffer from 1025 back to 1024 bytes and drops the 7 at index 1024;
  // growing to 3000 must not bring it back.
  t.SetDataSize(1);
  t.SetDataSize(3000);
  for (int32_t i = 1024; i < 3000; ++i) ASSERT_EQ(t.Value()[i], 0) << i;
}

TEST(ExprToken, ArgumentsAndAttributes) {
  TVARNEXExprToken t;
  TVARNEXExprToken arg;
  // Filling slot 3 stretches the list to four entries with null in the gaps, and reading past the
  // end gives null too, so callers walking the arguments have to expect both. arg lives on the
  // stack: the token merely points to it.
  t.SetArgumentExpToken(3, &arg);
  EXPECT_EQ(t.ArgumentCount(), 4);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t.GetArgumentExpToken(i), nullptr);
  EXPECT_EQ(t.GetArgumentExpToken(3), &arg);
  EXPECT_EQ(t.GetArgumentExpToken(4), nullptr);

  TVARNEXExprToken memo;
  memo.SetDataType(dtBlob);
  memo.SetSubType(stMemo);
  memo.SetInvalidValue(true);
  TVARNEXExprToken target;
  target.SetDataSize(5);
  target.Value()[0] = 'x';
  // Taking over a memo's attributes leaves the target null with a one byte empty text, so the size
  // drops from 5 to 1 and the x becomes a zero. An integer source leaves no data at all.
  target.CopyAttributes(memo);
  EXPECT_TRUE(target.IsNull());
  EXPECT_TRUE(target.InvalidValue());
  EXPECT_EQ(target.DataSize(), 1);
  EXPECT_EQ(target.Value()[0], 0);
  TVARNEXExprToken integer;
  integer.SetDataType(dtInteger);
  target.CopyAttributes(integer);
  EXPECT_EQ(target.DataSize(), 0);

  EXPECT_TRUE(t.CheckBitmap());
  EXPECT_FALSE(t.CheckBitmap());
  t.Bitmap()->SetBitCount(10);
  t.Bitmap()->SetBit(3);
  EXPECT_TRUE(t.Bitmap()->BitSet(3));
  t.FreeBitmap();
  EXPECT_EQ(t.Bitmap(), nullptr);
}

TEST(ExprToken, CopyKeepsReferencesAndLeavesPositions) {
  Tree tree(Binary(eoEQ, "=", Field("a"), Int(5)));
  TVARNEXExprToken* src = tree.root;
  src->SetLine(3);
  src->SetOptimizeNumber(2);
  src->SetDataType(dtBoolean);
  src->SetDataSize(2);
  TVARNEXExprToken copy;
  // Copy shares the child pointers instead of cloning them. Line and optimize number stay at their
  // defaults, 0 and -1, although the source has 3 and 2, and Compare ignores that difference.
  copy.Copy(*src);
  EXPECT_EQ(copy.LeftExpToken(), src->LeftExpToken());
  EXPECT_EQ(copy.RightExpToken(), src->RightExpToken());
  EXPECT_EQ(copy.TokenLiteral(), "=");
  EXPECT_EQ(copy.DataSize(), 2);
  EXPECT_EQ(copy.Line(), 0);
  EXPECT_EQ(copy.OptimizeNumber(), -1);
  EXPECT_TRUE(copy.Compare(*src));
  copy.SetLeftExpToken(nullptr);
  copy.SetRightExpToken(nullptr);

  TVARNEXExprToken value;
  value.CopyValue(*src->RightExpToken());
  EXPECT_TRUE(value.CompareValue(src->RightExpToken()->Value(), 4));
}

TEST(ExprToken, ParamForms) {
  TVARNEXExprToken s;
  s.SetDataType(dtString);
  s.SetDataSize(513);
  EXPECT_EQ(s.GetParamDataType(), dtString);
  EXPECT_EQ(s.GetParamDataSize(), 513);
  // 513 bytes still travel as a string; at 514 the parameter is passed as a memo blob, which
  // changes its type, its size and the form of its data.
  s.SetDataSize(514);
  std::memset(s.Value(), 'q', 513);
  EXPECT_EQ(s.GetParamDataType(), dtBlob);
  EXPECT_EQ(s.GetParamSubType(), stMemo);
  ASSERT_EQ(s.GetParamDataSize(), int32_t(4 + sizeof(void*)));
  uint8_t out[16] = {};
  // A blob is written as a 4 byte length followed directly by a pointer, 12 bytes where pointers
  // have 8. The pointer sits at offset 4 and may be unaligned, hence the memcpy. It leads to a
  // separate copy that the receiver has to free.
  s.GetParamData(out);
  int32_t length = 0;
  char* copy = nullptr;
  std::memcpy(&length, out, 4);
  std::memcpy(&copy, out + 4, sizeof copy);
  EXPECT_EQ(length, 514);  // not a memo sub type: the whole size
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy[0], 'q');
  EXPECT_NE(static_cast<void*>(copy), static_cast<void*>(s.Value()));
  FreeMemAndNil(copy);

  TVARNEXExprToken memo;
  memo.SetDataType(dtBlob);
  memo.SetSubType(stMemo);
  memo.SetDataSize(4);
  std::memcpy(memo.Value(), "abc", 4);
  memo.GetParamData(out);
  std::memcpy(&length, out, 4);
  std::memcpy(&copy, out + 4, sizeof copy);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(std::string(copy, 3), "abc");
  FreeMemAndNil(copy);
  memo.SetIsNull(true);
  memo.GetParamData(out);
  std::memcpy(&length, out, 4);
  std::memcpy(&copy, out + 4, sizeof copy);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(copy, nullptr);

  Tree i(Int(-9));
  i.root->GetParamData(out);
  EXPECT_EQ(std::memcmp(out, i.root->Value(), 4), 0);
}

TEST(ExprToken, CompareValueByType) {
  auto token = [](uint8_t type, const void* v, int32_t size) {
    auto* t = new TVARNEXExprToken;
    t->SetDataType(type);
    t->SetDataSize(size);
    std::memcpy(t->Value(), v, size_t(size));
    return t;
  };
  const int32_t time = 5000;
  Tree t1(token(dtTime, &time, 4));
  // A time compares unequal even to its own bytes, so false from CompareValue does not prove that
  // the values differ.
  EXPECT_FALSE(t1.root->CompareValue(&time, 4));
  const uint16_t yes = 0xFFFF, one = 1, no = 0;
  Tree b(token(dtBoolean, &yes, 2));
  EXPECT_TRUE(b.root->CompareValue(&one, 2));
  EXPECT_FALSE(b.root->CompareValue(&no, 2));
  TVARNEXBCD x, y;
  ASSERT_TRUE(CurrencyToBcdValue(2, x, 125000));
  ASSERT_TRUE(CurrencyToBcdValue(4, y, 125000));
  Tree bcd(token(dtBCD, &x, 34));
  EXPECT_TRUE(bcd.root->CompareValue(&y, 34));
  Tree s(token(dtString, "abc", 4));
  EXPECT_TRUE(s.root->CompareValue("abc", 4));
  // The literal occupies 5 bytes with its implicit terminator, so the read stays in bounds; the
  // size differs from the token's 4 and the strings count as unequal although their text is the
  // same.
  EXPECT_FALSE(s.root->CompareValue("abc\0", 5));
  const double d = 2.5;
  Tree f(token(dtFloat, &d, 8));
  EXPECT_TRUE(f.root->CompareValue(&d, 8));
}

// ---- Packed form ------------------------------------------------------------------------

struct Item {
  size_t pos;
  uint32_t length;
};

// Reads the 19 items of the record at pos straight from the layout table.
std::vector<Item> Items(const std::vector<uint8_t>& b, size_t pos) {
  std::vector<Item> items;
  for (int i = 0; i < 19; ++i) {
    // An item is a 4 byte length followed by that many bytes, so it can be found only by stepping
    // over those before it. Nothing is checked against the end of the buffer; pass only the output
    // of PackExpression.
    uint32_t len = 0;
    std::memcpy(&len, b.data() + pos, 4);
    items.push_back({pos + 4, len});
    pos += 4 + len;
  }
  return items;
}

int32_t ItemInt(const std::vector<uint8_t>& b, const Item& item) {
  int32_t v = 0;
  std::memcpy(&v, b.data() + item.pos, 4);
  return v;
}

TVARNEXExprToken* GoldenTree() {
  TVARNEXExprToken* a = Field("a");
  a->SetFieldNumber(1);
  TVARNEXExprToken* b = Field("b");
  b->SetFieldNumber(2);
  TVARNEXExprToken* eq = Binary(eoEQ, "=", b, Int(7));
  eq->SetDataType(dtBoolean);
  eq->SetDataSize(2);
  TVARNEXExprToken* root = Binary(eoAND, "AND", a, eq);
  root->SetDataType(dtBoolean);
  root->SetDataSize(2);
  return root;
}

// Lines that start with # are skipped and the rest are joined and read as pairs of hex digits. A
// file that cannot be opened yields an empty vector, so the comparison fails instead of passing
// unnoticed.
std::vector<uint8_t> ReadHexFixture(const std::string& name) {
  std::ifstream in(std::string(TRIVOK_SOURCE_DIR) + "/engine/support/tests/fixtures/" + name);
  std::string line, hex;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') hex += line;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

TEST(PackedExpression, LayoutOfAAndBEquals7) {
  Tree tree(GoldenTree());
  std::vector<uint8_t> buffer;
  // Records lie in the order node, left subtree, right subtree: AND takes 116 bytes, a 117, the
  // equality 114, b 117 and the constant 116, which adds up to 580.
  ASSERT_EQ(PackExpression(tree.root, buffer), 580);
  ASSERT_EQ(buffer.size(), 580u);
  EXPECT_EQ(tree.root->GetTotalPackSize(), 111 + 3 + 2);
  const std::vector<Item> andRec = Items(buffer, 0);
  EXPECT_EQ(ItemInt(buffer, andRec[15]), 116);  // left: a's record right behind
  EXPECT_EQ(ItemInt(buffer, andRec[16]), 233);  // right: the equality
  EXPECT_EQ(ItemInt(buffer, andRec[18]), 0);
  const std::vector<Item> eqRec = Items(buffer, 233);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data() + eqRec[0].pos), eqRec[0].length), "=");
  // Offsets count from the start of the buffer and not from the record: 233 + 114 = 347.
  EXPECT_EQ(ItemInt(buffer, eqRec[15]), 347);
  EXPECT_EQ(ItemInt(buffer, eqRec[16]), 464);
  // The same bytes as the fixture built from the layout table alone.
  EXPECT_EQ(buffer, ReadHexFixture("packed_a_and_b_eq_7.hex"));

  TVARNEXExprToken* back = nullptr;
  ASSERT_EQ(UnpackExpression(buffer.data(), buffer.size(), back), 580);
  Tree unpacked(back);
  EXPECT_TRUE(ExpressionsEqual(back, tree.root));
  EXPECT_EQ(back->RightExpToken()->LeftExpToken()->FieldNumber(), 2);
  // Unpacking does not link nodes to their parents, so code that walks upwards has to set those
  // links itself.
  EXPECT_EQ(back->UpperExpToken(), nullptr);
  EXPECT_EQ(back->LeftExpToken()->UpperExpToken(), nullptr);
}

TEST(PackedExpression, LoneConstant) {
  Tree c(Node(etCONST, eoNOTDEFINED, ""));
  c.root->SetDataType(dtSmallInt);
  c.root->SetDataSize(2);
  std::vector<uint8_t> buffer;
  ASSERT_EQ(PackExpression(c.root, buffer), 111 + 2);
  const std::vector<Item> rec = Items(buffer, 0);
  // Offset 0 means no operand. It cannot be confused with a real one, because the root's record
  // occupies position 0 and the root is nobody's child.
  for (int i : {15, 16, 17, 18}) EXPECT_EQ(ItemInt(buffer, rec[size_t(i)]), 0) << i;
  TVARNEXExprToken* back = nullptr;
  UnpackExpression(buffer.data(), buffer.size(), back);
  Tree b(back);
  EXPECT_EQ(back->LeftExpToken(), nullptr);
  EXPECT_EQ(back->RightExpToken(), nullptr);
  EXPECT_EQ(back->ArgumentCount(), 0);

  std::vector<uint8_t> untouched{1, 2, 3};
  EXPECT_EQ(PackExpression(nullptr, untouched), 0);
  EXPECT_EQ(untouched.size(), 3u);
  TVARNEXExprToken* root = back;
  // A null buffer stands for no tree: the result is 0 and root keeps its old value, so a caller
  // should start from a null pointer.
  EXPECT_EQ(UnpackExpression(nullptr, 0, root), 0);
  EXPECT_EQ(root, back);
}

// Trees of every node kind and every data type.
std::vector<TVARNEXExprToken*> TreeTable() {
  std::vector<TVARNEXExprToken*> trees;
  const uint8_t types[] = {dtString, dtDate,  dtBlob,      dtBoolean, dtSmallInt, dtInteger, dtFloat,
                           dtBCD,    dtBytes, dtTime,      dtTimeStamp, dtWord,  dtVarBytes, dtLargeInt};
  const int32_t sizes[] = {11, 4, 9, 2, 2, 4, 8, 34, 5, 4, 8, 2, 6, 8};
  for (size_t i = 0; i < std::size(types); ++i) {
    TVARNEXExprToken* c = Node(etCONST, eoNOTDEFINED, "c" + std::to_string(i));
    c->SetDataType(types[i]);
    c->SetSubType(types[i] == dtBlob ? stMemo : 0);
    c->SetDataSize(sizes[i]);
    // The last byte is left alone so that text values keep a terminator; the unpacker refuses a
    // long text without one.
    for (int32_t k = 0; k < sizes[i] - 1; ++k) c->Value()[k] = uint8_t('a' + (k + int32_t(i)) % 26);
    c->SetIsNull(i % 5 == 0);
    c->SetPartialLength(int32_t(i));
    c->SetCaseInsensitive(i % 2 == 0);
    c->SetDescending(i % 3 == 0);
    c->SetDataDecimals(uint8_t(i));
    trees.push_back(c);
  }
  trees.push_back(Node(etNULL, eoNOTDEFINED, "NULL"));
  trees.push_back(Unary(eoMINUS, "-x", Field("x")));
  trees.push_back(Binary(eoOR, "OR", Unary(eoNOT, "NOT", Field("ä", dtString, 21)),
                         Binary(eoGE, ">=", Field("y"), Int(3), etCOMPARE)));
  trees.push_back(WithArgs(etEXTBINARY, eoIN, "IN", {Field("x"), Int(1), Int(2), Int(3)}));
  trees.push_back(WithArgs(etEXTBINARY, eoLIKE, "LIKE", {Field("s", dtString, 11), Str("a%"), Str("\\")}));
  trees.push_back(WithArgs(etTUPLE, eoNOTDEFINED, "", {Int(1), Str("two")}));
  trees.push_back(WithArgs(etFUNC, eoCASE, "CASE",
                           {WithArgs(etFUNC, eoCASEOPTION, "", {Binary(eoEQ, "=", Field("x"), Int(1))}),
                            WithArgs(etFUNC, eoCASERESULT, "", {Str("one"), Node(etCONST, eoNOTDEFINED, "NULL")})}));
  trees.push_back(WithArgs(etFUNC, eoPI, "PI", {}));
  TVARNEXExprToken* big = Str(std::string(3000, 'z'));
  trees.push_back(WithArgs(etFUNC, eoUPPER, "UPPER", {big}));
  TVARNEXExprToken* opt = Binary(eoEQ, "=", Field("f"), Int(0), etCOMPARE);
  opt->SetOptimizeLevel(TVARNEXOptimizeLevel::olFull);
  trees.push_back(opt);
  return trees;
}

TEST(PackedExpression, RoundTripsEveryKindAndTypeByteExactly) {
  for (TVARNEXExprToken* root : TreeTable()) {
    Tree tree(root);
    SCOPED_TRACE(ExpressionToString(root));
    std::vector<uint8_t> first, second;
    const int32_t size = PackExpression(root, first);
    TVARNEXExprToken* back = nullptr;
    ASSERT_EQ(UnpackExpression(first.data(), first.size(), back), size);
    Tree unpacked(back);
    EXPECT_TRUE(ExpressionsEqual(back, root));
    // Packing the unpacked tree again and comparing bytes also covers attributes that
    // ExpressionsEqual might not look at.
    EXPECT_EQ(PackExpression(back, second), size);
    EXPECT_EQ(first, second);

    // The older peers' numbering survives the trip too.
    MapTokenTypesToPacked(root);
    std::vector<uint8_t> old;
    PackExpression(root, old);
    // The mapping rewrites the token types in place, so it is undone before the tree serves for
    // comparison again. The tree in fromOld is converted during unpacking, by the flag.
    MapTokenTypesFromPacked(root);
    TVARNEXExprToken* fromOld = nullptr;
    UnpackExpression(old.data(), old.size(), fromOld, /*packedNumbering=*/true);
    Tree o(fromOld);
    EXPECT_TRUE(ExpressionsEqual(fromOld, root));
  }
}

TEST(PackedExpression, TokenTypeNumberingOfOlderPeers) {
  Tree tree(WithArgs(etFUNC, eoCONCAT, "CONCAT",
                     {WithArgs(etEXTBINARY, eoIN, "IN", {Field("a"), WithArgs(etTUPLE, eoNOTDEFINED, "", {Int(1)})})}));
  MapTokenTypesToPacked(tree.root);
  TVARNEXExprToken* in = tree.root->GetArgumentExpToken(0);
  EXPECT_EQ(uint8_t(tree.root->TokenType()), 10);
  EXPECT_EQ(uint8_t(in->TokenType()), 12);
  EXPECT_EQ(uint8_t(in->GetArgumentExpToken(0)->TokenType()), 4);
  EXPECT_EQ(uint8_t(in->GetArgumentExpToken(1)->TokenType()), 6);
  EXPECT_EQ(uint8_t(in->GetArgumentExpToken(1)->GetArgumentExpToken(0)->TokenType()), 5);
  MapTokenTypesFromPacked(tree.root);
  EXPECT_EQ(tree.root->TokenType(), etFUNC);
  EXPECT_EQ(in->TokenType(), etEXTBINARY);
  EXPECT_EQ(in->GetArgumentExpToken(1)->TokenType(), etTUPLE);
  MapTokenTypesToPacked(nullptr);
}

// ---- Malformed input --------------------------------------------------------------------

// Unpacks and reports whether the buffer was refused with the engine's error; any other
// outcome than success or that error fails the test.
bool Refused(const std::vector<uint8_t>& bytes, bool packedNumbering = false) {
  TVARNEXExprToken* root = nullptr;
  try {
    UnpackExpression(bytes.data(), bytes.size(), root, packedNumbering);
  } catch (const EVARNEXSupportError& e) {
    EXPECT_EQ(e.ErrorCode(), kMalformedPackedTreeError);
    EXPECT_EQ(root, nullptr);
    return true;
  }
  FreeExpression(root);
  return false;
}

void PutInt(std::vector<uint8_t>& b, size_t pos, int32_t v) { std::memcpy(b.data() + pos, &v, 4); }

TEST(PackedExpression, MalformedBuffersAreRefused) {
  Tree tree(GoldenTree());
  std::vector<uint8_t> good;
  PackExpression(tree.root, good);
  ASSERT_FALSE(Refused(good));
  // Every truncation; an empty block is malformed too (only a nil buffer means no tree).
  const uint8_t none = 0;
  TVARNEXExprToken* root = nullptr;
  EXPECT_THROW(UnpackExpression(&none, 0, root), EVARNEXSupportError);
  for (size_t n = 1; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(n));
    ASSERT_TRUE(Refused(cut)) << n;
  }
  const std::vector<Item> rec = Items(good, 0);
  // pos points into the root record: at an item's contents, or at its length prefix 4 bytes
  // earlier. asByte limits the write to one byte, since a 4 byte write to a one byte item would
  // run over the next item's prefix.
  struct Case {
    const char* name;
    size_t pos;
    int32_t value;
    bool asByte;
  } cases[] = {
      {"token type 9", rec[1].pos, 9, true},
      {"operator 110", rec[2].pos, 110, true},
      {"optimise level 3", rec[3].pos, 3, true},
      {"type item of 2 bytes", rec[1].pos - 4, 2, false},
      {"data size beyond its value", rec[6].pos, 3, false},
      {"negative data size", rec[6].pos, -1, false},
      {"huge literal length", 0, 0x7FFFFFF0, false},
      {"argument count without arguments", rec[17].pos, 1, false},
      {"argument count beyond the buffer", rec[17].pos, 1000000, false},
      {"binary node without right operand", rec[16].pos, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    if (c.asByte)
      bad[c.pos] = uint8_t(c.value);
    else
      PutInt(bad, c.pos, c.value);
    EXPECT_TRUE(Refused(bad));
  }
  // Type 7 (TUPLE) does not exist in the older numbering.
  Tree tuple(WithArgs(etTUPLE, eoNOTDEFINED, "", {}));
  std::vector<uint8_t> t;
  PackExpression(tuple.root, t);
  EXPECT_FALSE(Refused(t));
  EXPECT_TRUE(Refused(t, /*packedNumbering=*/true));
}

TEST(PackedExpression, NestingAndTextLimits) {
  // depth counts nodes: the constant plus depth - 1 minus signs. The limit itself is still
  // accepted and one more is refused; PackExpression writes both, so it is reading that enforces
  // the limit.
  auto chain = [](int depth) {
    TVARNEXExprToken* t = Int(1);
    for (int i = 1; i < depth; ++i) t = Unary(eoMINUS, "-", t);
    return t;
  };
  for (int depth : {kMaxPackedTreeDepth, kMaxPackedTreeDepth + 1}) {
    Tree tree(chain(depth));
    std::vector<uint8_t> b;
    PackExpression(tree.root, b);
    EXPECT_EQ(Refused(b), depth > kMaxPackedTreeDepth) << depth;
  }
  // A long text whose bytes hold no terminator would be read past its buffer.
  Tree s(Str(std::string(2000, 'x')));
  std::vector<uint8_t> b;
  PackExpression(s.root, b);
  EXPECT_FALSE(Refused(b));
  const std::vector<Item> rec = Items(b, 0);
  // The text fills bytes 0 to 1999 and its terminator is byte 2000. Overwriting that leaves no
  // zero in the value, and at this size the token's buffer has no spare zeros behind it.
  b[rec[7].pos + 2000] = 'x';
  EXPECT_TRUE(Refused(b));
}

// Random bit flips and byte changes over packed trees: every result is a tree or the
// engine's error (run this binary under AddressSanitizer to see no read past the end).
TEST(PackedExpression, FuzzedBuffersNeverCrash) {
  std::mt19937 rng(11);
  std::vector<std::vector<uint8_t>> seeds;
  for (TVARNEXExprToken* root : TreeTable()) {
    Tree tree(root);
    seeds.emplace_back();
    PackExpression(root, seeds.back());
  }
  int refused = 0, accepted = 0;
  for (int round = 0; round < 4000; ++round) {
    std::vector<uint8_t> b = seeds[size_t(round) % seeds.size()];
    const int flips = 1 + int(rng() % 4);
    for (int f = 0; f < flips; ++f) {
      const size_t at = rng() % b.size();
      if (rng() % 2)
        b[at] ^= uint8_t(1u << (rng() % 8));
      else
        b[at] = uint8_t(rng());
    }
    // About a quarter of the buffers are also cut short, possibly down to nothing. A packed tree
    // is never empty, so the modulus is not zero.
    if (rng() % 4 == 0) b.resize(rng() % b.size());
    // Copy into an exact-size heap block so that a read past the end is caught.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size() + 1]);
    std::memcpy(exact.get(), b.data(), b.size());
    TVARNEXExprToken* root = nullptr;
    try {
      // The numbering is chosen at random too, so both ways of reading types get damaged input.
      // Another exception type is not caught and fails the test.
      UnpackExpression(exact.get(), b.size(), root, rng() % 2 == 0);
      ++accepted;
      FreeExpression(root);
    } catch (const EVARNEXSupportError& e) {
      ASSERT_EQ(e.ErrorCode(), kMalformedPackedTreeError);
      ++refused;
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(accepted, 0);
}

TEST(SupportError, InstalledRaiserTakesOver) {
  struct Raised {
    uint16_t code;
  };
  SetSupportErrorRaiser([](uint16_t code, const std::string&) { throw Raised{code}; });
  std::vector<uint8_t> junk{1, 2, 3};
  TVARNEXExprToken* root = nullptr;
  try {
    UnpackExpression(junk.data(), junk.size(), root);
    ADD_FAILURE();
  } catch (const Raised& r) {
    EXPECT_EQ(r.code, kMalformedPackedTreeError);
  }
  // The raiser is a global setting. Left in place it would break tests that expect
  // EVARNEXSupportError, such as those built on Refused; null restores the default, as the next
  // line checks.
  SetSupportErrorRaiser(nullptr);
  EXPECT_THROW(RaiseSupportError(1), EVARNEXSupportError);
}

}  // namespace
}  // namespace varnex
