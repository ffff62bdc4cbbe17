// What the cursor relies on of the support library and the table storage: order-preserving
// key bytes, the text helpers, digests, the default text-index parameters and word splitting,
// compression errors and the record-lock rule.
#include <cmath>
#include <cstdio>
#include <random>

#include "engine/cursor/tests/cursor_test_util.h"
#include "engine/storage/varnexen_fields.h"
#include "engine/storage/varnexen_textindex.h"
#include "engine/support/varnexcr.h"
#include "engine/support/varnexlb_numeric.h"
#include "engine/support/varnexlb_os.h"
#include "engine/support/varnexlb_sqltext.h"
#include "engine/support/varnexlb_text.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {
namespace {

using testing::CodeOf;

// The key bytes of a stored value of a field of Type.
template <typename T>
std::vector<std::uint8_t> KeyOf(std::uint8_t Type, const T& Value) {
  TVARNEXFieldDefinition f = testing::Field(1, "F", Type);
  SetFieldDataSize(f);
  // The buffers start zeroed and have the same size for all values of a type, so two keys can be
  // compared over their full length.
  std::vector<std::uint8_t> stored(f.DataSize, 0), key(GetFieldKeySize(f) + 1u, 0);
  std::memcpy(stored.data(), &Value, std::min<std::size_t>(sizeof(T), stored.size()));
  PutFieldKeyValue(f, stored.data(), key.data(), 0, false);
  return key;
}

template <typename T>
void ExpectOrderKept(std::uint8_t Type, std::vector<T> Values, const char* Name) {
  // After sorting, comparing neighbours is enough, as order carries over from pair to pair. Equal
  // values must give identical keys, not merely keys in a harmless order.
  std::sort(Values.begin(), Values.end());
  for (std::size_t i = 1; i < Values.size(); ++i) {
    const auto a = KeyOf(Type, Values[i - 1]), b = KeyOf(Type, Values[i]);
    const int c = std::memcmp(a.data(), b.data(), a.size());
    if (Values[i - 1] == Values[i]) {
      EXPECT_EQ(c, 0) << Name << " " << Values[i];
    } else {
      EXPECT_LT(c, 0) << Name << " " << Values[i - 1] << " < " << Values[i];
    }
  }
}

TEST(ServicesContract, KeyBytesKeepTheOrderOfValues) {
  std::mt19937 rng(7);
  // The extremes and the values around zero are where a signed number's raw bytes sort wrongly: as
  // plain bytes, -1 would come after 1.
  std::vector<std::int32_t> ints{0, -1, 1, INT32_MIN, INT32_MAX};
  std::vector<std::int16_t> smalls{0, -1, 1, INT16_MIN, INT16_MAX};
  std::vector<std::int64_t> larges{0, -1, 1, INT64_MIN, INT64_MAX};
  std::vector<double> floats{0.0, -0.0, 1e-300, -1e-300, 1e300, -1e300, 0.5, -0.5};
  for (int k = 0; k < 500; ++k) {
    ints.push_back(static_cast<std::int32_t>(rng()));
    smalls.push_back(static_cast<std::int16_t>(rng()));
    // Two 32-bit draws are joined, one as the upper half and one as the lower, so the whole 64-bit
    // range is reached.
    larges.push_back((static_cast<std::int64_t>(rng()) << 32) ^ rng());
    // Centring the draw on zero gives both signs, and dividing by 1 to 1000 adds fractions.
    floats.push_back((static_cast<double>(rng()) - 2147483648.0) / (1 + rng() % 1000));
  }
  ExpectOrderKept(dtInteger, ints, "integer");
  ExpectOrderKept(dtSmallInt, smalls, "smallint");
  ExpectOrderKept(dtLargeInt, larges, "largeint");
  // +0 and -0 are equal numbers; their keys need only sort between the negatives and positives.
  std::vector<double> noNegativeZero;
  // The helper demands identical keys for equal values, which the two zeros need not have, so -0
  // is left out here and compared separately below.
  for (double d : floats)
    if (!(d == 0.0 && std::signbit(d))) noNegativeZero.push_back(d);
  ExpectOrderKept(dtFloat, noNegativeZero, "float");
  const auto minus = KeyOf(dtFloat, -0.0), plus = KeyOf(dtFloat, 0.0), tiny = KeyOf(dtFloat, -1e-300);
  EXPECT_LE(std::memcmp(tiny.data(), minus.data(), minus.size()), 0);
  EXPECT_LE(std::memcmp(minus.data(), plus.data(), plus.size()), 0);

  // BCD through currency values with four places.
  std::vector<TVARNEXCurrency> amounts{0, 1, -1, 10000, -10000, 123456789, -987654321};
  for (int k = 0; k < 200; ++k) amounts.push_back(static_cast<TVARNEXCurrency>(rng()) - 2147483648LL);
  std::sort(amounts.begin(), amounts.end());
  for (std::size_t i = 1; i < amounts.size(); ++i) {
    TVARNEXBCD a{}, b{};
    ASSERT_TRUE(CurrencyToBcdValue(4, a, amounts[i - 1]));
    ASSERT_TRUE(CurrencyToBcdValue(4, b, amounts[i]));
    const auto ka = KeyOf(dtBCD, a), kb = KeyOf(dtBCD, b);
    const int c = std::memcmp(ka.data(), kb.data(), ka.size());
    if (amounts[i - 1] == amounts[i]) EXPECT_EQ(c, 0);
    else EXPECT_LT(c, 0) << amounts[i - 1] << " < " << amounts[i];
  }
  std::uint8_t encoded[4];
  // -2 is 0xFFFFFFFE. Flipping the sign bit gives 0x7FFFFFFE, stored with the highest byte first,
  // so that negatives sort before positives in a byte comparison.
  EncodeIntegerKey(encoded, -2);
  EXPECT_EQ(encoded[0], 0x7F);
  EXPECT_EQ(encoded[3], 0xFE);
}

TEST(ServicesContract, TextHelpers) {
  EXPECT_EQ(QuotedSQLString("it's"), "'it''s'");
  EXPECT_EQ(QuotedSQLString(std::string("a\tb")), "'a'+#9+'b'");
  // Control characters are written as codes outside the quotes, and no empty literal follows when
  // the text ends in one.
  EXPECT_EQ(QuotedSQLString(std::string("x\r\n")), "'x'+#13+#10");
  // Times are fractions of a day: 12 AM is hour 0, 12 PM is noon, and 1:30 PM is 13.5 / 24 =
  // 0.5625.
  EXPECT_DOUBLE_EQ(SQLStringToTime("12:00 AM"), 0.0);
  EXPECT_DOUBLE_EQ(SQLStringToTime("12:00 PM"), 0.5);
  EXPECT_DOUBLE_EQ(SQLStringToTime("1:30 PM"), 13.5 / 24);
  EXPECT_EQ(RoundUpToMultiple(1020, 8), 1024);
  EXPECT_EQ(RoundUpToMultiple(1024, 8), 1024);
  EXPECT_EQ(ExtractBaseFileName("C:\\x\\y\\Foo.dat", ".dat"), "Foo");
  // Both kinds of path separator are understood, and the extension is matched without regard to
  // case.
  EXPECT_EQ(ExtractBaseFileName("/x/y/Foo.DAT", ".dat"), "Foo");
  EXPECT_TRUE(IsIdentStartChar('_'));
  EXPECT_TRUE(IsIdentStartChar(static_cast<char>(200)));
  EXPECT_FALSE(IsIdentStartChar(static_cast<char>(255)));
  EXPECT_FALSE(IsIdentStartChar('1'));
  TVARNEXCharSet set;
  // Character 0 is in the set but not in the resulting string, and the others come out in code
  // order whatever the order of insertion.
  set.set(0);
  set.set('b');
  set.set('a');
  EXPECT_EQ(CharSetToString(set), "ab");
  EXPECT_EQ(StringToCharSet("ba"), StringToCharSet("ab"));
  // Locale 0 is byte order.
  EXPECT_LT(CompareStringsByLocale(0, "B", "a", false, 0), 0);
  EXPECT_LT(CompareStringsByLocale(0, "ab", "abc", false, 0), 0);
  EXPECT_TRUE(SameTextValues("Name", "nAME"));
}

TEST(ServicesContract, MD5AgreesWithMd5sum) {
  const std::string text = "The quick brown fox jumps over the lazy dog";
  TMD5Digest d;
  MD5Buffer(text.data(), text.size(), d);
  EXPECT_EQ(MD5DigestToString(d), "9E107D9D372BB6826BD81D3542A419D6");
  // printf with %s adds no line end, so md5sum reads exactly the bytes hashed above. Its output is
  // in lower case, while MD5DigestToString gives upper case.
  FILE* p = popen("printf '%s' 'The quick brown fox jumps over the lazy dog' | md5sum", "r");
  ASSERT_NE(p, nullptr);
  char line[80] = {};
  ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
  pclose(p);
  std::string ours = MD5DigestToString(d);
  std::transform(ours.begin(), ours.end(), ours.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_EQ(std::string(line).substr(0, 32), ours);
}

TEST(ServicesContract, TextIndexDefaultsAndWords) {
  TVARNEXLocaleStringList words;
  TVARNEXCharSet spaces, includes;
  GetDefaultTextIndexParams(words, spaces, includes);
  EXPECT_EQ(words.Count(), 22);
  EXPECT_TRUE(spaces.test(' '));
  EXPECT_TRUE(includes.test('a'));
  EXPECT_FALSE(includes.test(' '));
  TVARNEXEngineManager engine;
  engine.Initialize("varnex.lck");
  TVARNEXWordList list;
  // The run of 70 letters is longer than a word may be: it is cut to 61 characters and the rest
  // does not turn up as a fourth word.
  const std::string text = "alpha be*ta " + std::string(70, 'z');
  BuildWordList(engine, "T", "F", text.data(), static_cast<std::int32_t>(text.size()), list, spaces, includes, true, true);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list[0].Word, "alpha");
  EXPECT_EQ(list[1].Word, "be*ta");
  EXPECT_EQ(list[2].Word, std::string(61, 'z'));
}

TEST(ServicesContract, CompressionErrors) {
  TVARNEXEngineManager engine;
  engine.Initialize("varnex.lck");
  TVARNEXByteBuffer out;
  const std::string junk = "not a deflate stream";
  EXPECT_EQ(CodeOf([&] { engine.Decompress(junk.data(), junk.size(), out); }), VARNEX_UNCOMPRESS);
  // An exception from the hook must reach the caller as the engine's own compression error. The
  // return type is spelled out because a body that only throws would be deduced as void.
  engine.Events.OnCompress = [](const void*, std::size_t, TVARNEXByteBuffer&, int) -> bool {
    throw std::runtime_error("hook failed");
  };
  EXPECT_EQ(CodeOf([&] { engine.Compress(junk.data(), junk.size(), out, 6); }), VARNEX_COMPRESS);
}

}  // namespace
}  // namespace varnex
