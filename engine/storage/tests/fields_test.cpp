/*
 * Checks the sizes derived for field definitions, the key bytes built from field values, the check
 * of literal texts and the comparison of filter keys. Field builds a definition with its data size
 * worked out, and Key turns a value into bytes under that definition. The key tests compare those
 * byte vectors directly, so key order here means plain unsigned byte order.
 */
#include "engine/storage/varnexen_fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/storage/varnexen_cursorservices.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_numeric.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {
namespace {

// SetFieldDataSize comes last because it derives the size from the type, subtype and length set
// before it.
TVARNEXFieldDefinition Field(std::uint8_t type, std::uint8_t sub = 0, std::uint16_t length = 0) {
  TVARNEXFieldDefinition d = EmptyFieldDefinition();
  d.DataType = type;
  d.SubType = sub;
  d.Length = length;
  SetFieldDataSize(d);
  return d;
}

// Strings take one byte beyond their characters: CHAR(10) needs 11 and WIDECHAR(10) needs 2 * 10 +
// 1 = 21. Byte fields take exactly their length, and an unknown type falls back to its length too,
// here 5.
TEST(FieldDefinitionTest, DataSizesFollowTypeSubTypeAndLength) {
  struct Case {
    const char* name;
    std::uint8_t type, sub;
    std::uint16_t length, size;
  } cases[] = {
      {"WIDECHAR(10)", dtString, stWideChar, 10, 21}, {"CHAR(10)", dtString, stFixedChar, 10, 11},
      {"VARCHAR(0)", dtString, 0, 0, 1},              {"BYTES(16)", dtBytes, 0, 16, 16},
      {"VARBYTES(7)", dtVarBytes, 0, 7, 7},           {"BLOB", dtBlob, 0, 0, 8},
      {"DATE", dtDate, 0, 0, 4},                      {"TIMESTAMP", dtTimeStamp, 0, 0, 8},
      {"BOOLEAN", dtBoolean, 0, 0, 2},                {"DECIMAL", dtBCD, 0, 0, 34},
      {"LARGEINT", dtLargeInt, 0, 0, 8},              {"unknown 40", 40, 0, 5, 5},
  };
  for (const Case& c : cases) {
    // The unary plus yields a temporary value, so the macro does not bind a reference to the
    // member itself.
    EXPECT_EQ(+Field(c.type, c.sub, c.length).DataSize, c.size) << c.name;
  }
  EXPECT_EQ(GetDefaultDataSize(dtString, stWideChar), 256);
  EXPECT_EQ(GetDefaultDataSize(dtString, stGUID), 39);
  EXPECT_EQ(GetDefaultDataSize(dtString, 0), 513);
  EXPECT_EQ(GetDefaultDataSize(dtVarBytes, 0), 513);
  EXPECT_EQ(GetDefaultDataSize(dtBCD, 0), 34);
  EXPECT_EQ(GetDefaultDataSize(99, 0), 0);

  TVARNEXFieldDefinition bcd = Field(dtBCD);
  bcd.Decimals = 2;
  SetFieldDataDecimals(bcd);
  EXPECT_EQ(bcd.DataDecimals, 2);
  // The key of a BCD field takes 8 bytes although the stored value takes 34, while a string key is
  // as long as the stored field.
  EXPECT_EQ(GetFieldKeySize(bcd), 8);
  EXPECT_EQ(GetFieldKeySize(Field(dtString, 0, 20)), 21);
}

std::vector<std::uint8_t> Key(const TVARNEXFieldDefinition& d, const void* value,
                              bool caseInsensitive = false) {
  // One byte more than the key size is reserved, and that leading byte is dropped before
  // comparing. The 0xEE filling makes a key byte that was never written show up in an exact
  // comparison.
  std::vector<std::uint8_t> key(1 + GetFieldKeySize(d), 0xEE);
  PutFieldKeyValue(d, value, key.data(), 0, caseInsensitive);
  key.erase(key.begin());
  return key;
}

TVARNEXBCD Bcd(TVARNEXCurrency value, std::uint8_t decimals) {
  TVARNEXBCD b;
  EXPECT_TRUE(CurrencyToBcdValue(decimals, b, value));
  return b;
}

TEST(FieldDefinitionTest, BcdKeysIgnoreScaleAndStayInOrder) {
  TVARNEXFieldDefinition d = Field(dtBCD);
  TVARNEXBCD a = Bcd(15000, 1), b = Bcd(15000, 2), c = Bcd(-25000, 2);
  // The same amount stored with one and with two decimals must give identical bytes, or equal
  // values would land in different places in an index.
  EXPECT_EQ(Key(d, &a), Key(d, &b));
  EXPECT_LT(Key(d, &c), Key(d, &a));

  // 30 digits, far outside the currency range: the key ends up above every currency value.
  TVARNEXBCD huge{};
  huge.Precision = 32;
  // Fifteen bytes of 0x99 hold two digits each, which gives the 30 nines.
  std::memset(huge.Fraction, 0x99, 15);
  TVARNEXBCD big = Bcd(std::numeric_limits<TVARNEXCurrency>::max() - 1, 4);
  EXPECT_GT(Key(d, &huge), Key(d, &big));
  // Setting the top bit makes the same digits negative, so the key has to move from above all the
  // others to below the ordinary negative value.
  huge.SignSpecialPlaces = 0x80;
  EXPECT_LT(Key(d, &huge), Key(d, &c));
}

TEST(FieldDefinitionTest, StringKeysFoldCaseAndStayInsideTheField) {
  TVARNEXFieldDefinition d = Field(dtString, 0, 5);
  char lower[6] = "mixed", upper[6] = "MIXED";
  EXPECT_EQ(Key(d, lower, true), Key(d, upper, true));
  EXPECT_NE(Key(d, lower, false), Key(d, upper, false));

  // No terminator inside the field: the key holds DataSize - 1 characters and a zero.
  char damaged[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
  // The sixth character, 'f', gives way to the closing zero.
  std::vector<std::uint8_t> expect = {'a', 'b', 'c', 'd', 'e', 0};
  EXPECT_EQ(Key(d, damaged), expect);

  // Plain little-endian bytes would sort these wrongly, since -5 starts with 0xFB and 7 with 0x07.
  // The key therefore has to rearrange the value.
  std::int32_t i1 = -5, i2 = 7;
  TVARNEXFieldDefinition integer = Field(dtInteger);
  EXPECT_LT(Key(integer, &i1), Key(integer, &i2));
}

// An empty text passes even for a BLOB, which refuses any other text shown here. Numbers are also
// checked for range: 70000 is too large for 16 bits, and -1 does not fit an unsigned word. Type 40
// is unknown and is not checked.
TEST(FieldDefinitionTest, LiteralTextsAreCheckedByType) {
  struct Case {
    const char* text;
    std::uint8_t type;
    bool valid;
  } cases[] = {
      {"current_time", dtTimeStamp, true}, {"Current_Date", dtTimeStamp, true},
      {"2024-01-01", dtTimeStamp, true},  {"noon", dtTimeStamp, false},
      {"", dtInteger, true},              {"12x", dtInteger, false},
      {"70000", dtSmallInt, false},       {"-1", dtWord, false},
      {"x", dtBlob, false},               {"", dtBlob, true},
      {"anything", dtString, true},       {"current_date", dtDate, true},
      {"current_time", dtDate, false},    {"12:30", dtTime, true},
      {"TRUE", dtBoolean, true},          {"1.25", dtBCD, true},
      {"whatever", 40, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidFieldValueText(c.text, c.type), c.valid) << c.text << " type " << int(c.type);
  }
}

class KeyCursor : public TVARNEXCursorServices {
 public:
  std::int32_t GetReadAheadCount(std::int32_t, int) override { return 1; }
  bool CheckForChangesOnMiss() override { return false; }
  void DoLog(const std::string&) override {}
  int CompareKeys(const void* A, const void* B, int Size) override {
    lastSize = Size;
    // The factor 7 makes results other than -1, 0 and 1 likely, so the test below shows that
    // CompareFilterKey reduces them to a sign.
    return std::memcmp(A, B, static_cast<std::size_t>(Size)) * 7;
  }
  int KeySize() const override { return 3; }
  int lastSize = 0;
};

TEST(FieldDefinitionTest, FilterKeysCompareOverTheCursorsKeySize) {
  KeyCursor cursor;
  EXPECT_EQ(CompareFilterKey(cursor, "abX", "abY"), -1);
  EXPECT_EQ(cursor.lastSize, 3);
  // The keys differ only in their fourth character, which lies beyond the cursor's key size of 3.
  EXPECT_EQ(CompareFilterKey(cursor, "abcX", "abcY"), 0);
  EXPECT_EQ(CompareFilterKey(cursor, "bxx", "axx"), 1);
}

}  // namespace
}  // namespace varnex
