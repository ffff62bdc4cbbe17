/*
 * Pins down the value layer beneath the data sets: variant conversions, date and time stamps, the
 * packed decimal form of currency, and the change between single-byte text and UTF-8. Conversions
 * run through tables of source, target type and expected result, while the other areas go there
 * and back and compare with the start. Refusal matters as much as success, so many cases expect
 * EConvertError or a false return. The cases are independent except for FormatSettings(), which is
 * shared state that has to be put back after a change.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/db/dbconsts.h"
#include "platform/db/variants.h"

using namespace platform::db;

namespace {

// One row of the conversion table. The expected value is itself a Variant, and name only labels a
// failing row in the trace.
struct ConvCase {
  const char* name;
  Variant from;
  VarType to;
  Variant expect;
};

TEST(Variants, ConversionTable) {
  // Noon on a leap day is a whole number plus exactly 0.5, which a double holds without error, so
  // the date rows can be compared for equality.
  const TDateTime d = EncodeDate(2024, 2, 29) + EncodeTime(12, 0, 0, 0);
  const ConvCase cases[] = {
      {"int->int64", Variant(int32_t{-7}), VarType::Int64, Variant(int64_t{-7})},
      {"int->double", Variant(int32_t{3}), VarType::Double, Variant(3.0)},
      {"int->currency", Variant(int32_t{3}), VarType::Currency, Variant(Currency{30000})},
      {"int->string", Variant(int32_t{-42}), VarType::String, Variant("-42")},
      {"int->bool", Variant(int32_t{2}), VarType::Boolean, Variant(true)},
      {"int64->int", Variant(int64_t{123456}), VarType::Integer, Variant(int32_t{123456})},
      {"double->int half even", Variant(2.5), VarType::Integer, Variant(int32_t{2})},
      {"double->int half even up", Variant(3.5), VarType::Integer, Variant(int32_t{4})},
      {"double->currency", Variant(1.23456), VarType::Currency, Variant(Currency{12346})},
      {"double->string", Variant(0.1), VarType::String, Variant("0.1")},
      {"currency->double", Variant(Currency{15000}), VarType::Double, Variant(1.5)},
      {"currency->string", Variant(Currency{-12500}), VarType::String, Variant("-1.25")},
      {"currency->int", Variant(Currency{25000}), VarType::Integer, Variant(int32_t{2})},
      {"date->double", Variant::FromDate(d), VarType::Double, Variant(d)},
      {"date->string", Variant::FromDate(d), VarType::String, Variant("29.02.2024 12:00:00")},
      {"date midnight->string", Variant::FromDate(EncodeDate(1899, 12, 30)), VarType::String,
       Variant("30.12.1899")},
      {"string->date", Variant("29.02.2024 12:00:00"), VarType::Date, Variant::FromDate(d)},
      {"bool->int", Variant(true), VarType::Integer, Variant(int32_t{-1})},
      {"bool->string", Variant(false), VarType::String, Variant("False")},
      {"string->bool", Variant("true"), VarType::Boolean, Variant(true)},
      {"string->int", Variant(" 17"), VarType::Integer, Variant(int32_t{17})},
      {"string->int64", Variant("9000000000"), VarType::Int64, Variant(int64_t{9000000000})},
      {"string->double", Variant("-2.75"), VarType::Double, Variant(-2.75)},
      {"string->currency exact", Variant("0.1"), VarType::Currency, Variant(Currency{1000})},
      {"empty->int", Variant(), VarType::Integer, Variant(int32_t{0})},
      {"empty->string", Variant(), VarType::String, Variant("")},
      {"empty->bool", Variant(), VarType::Boolean, Variant(false)},
  };
  // Currency carries four decimals in an integer: 3 becomes 30000, and 1.23456 becomes 12345.6 and
  // then 12346. Halves going to an integer round to the even neighbour, so 2.5 gives 2, 3.5 gives
  // 4 and currency 25000 gives 2. True becomes -1, not 1.
  for (const ConvCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.from.ConvertTo(c.to), c.expect) << c.from.ConvertTo(c.to).AsString();
  }
}

TEST(Variants, FailingConversionsRaiseConvertError) {
  struct Fail {
    const char* name;
    Variant from;
    VarType to;
  };
  // Null is refused for each target listed here, unlike the unassigned Variant, which converts to
  // 0, an empty string or False. The overflow rows lie outside the target range: 40000 exceeds the
  // SmallInt limit of 32767, and 1 << 40 does not fit 32 bits.
  const Fail cases[] = {
      {"null->int", Variant::Null(), VarType::Integer},
      {"null->string", Variant::Null(), VarType::String},
      {"null->date", Variant::Null(), VarType::Date},
      {"text->int", Variant("abc"), VarType::Integer},
      {"text->bool", Variant("yes"), VarType::Boolean},
      {"text->date", Variant("31.02.2024"), VarType::Date},
      {"int64->int overflow", Variant(int64_t{1} << 40), VarType::Integer},
      {"int->smallint overflow", Variant(int32_t{40000}), VarType::SmallInt},
      {"negative->word", Variant(int32_t{-1}), VarType::Word},
      {"double->int64 overflow", Variant(1e30), VarType::Int64},
      {"array->string", Variant::FromArray({Variant(int32_t{1})}), VarType::String},
  };
  for (const Fail& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(c.from.ConvertTo(c.to), EConvertError);
  }
  // EXPECT_THROW discards the exception, so checking its text needs a catch of its own. FAIL()
  // covers the path on which nothing is thrown.
  try {
    Variant::Null().AsInteger();
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Variante des Typs (Null) konnte nicht in Typ (Integer) konvertiert werden");
  }
}

TEST(Variants, NullUnassignedAndEmptyStringStayApart) {
  Variant unassigned, null = Variant::Null(), empty("");
  EXPECT_TRUE(unassigned.IsEmpty());
  EXPECT_FALSE(unassigned.IsNull());
  EXPECT_TRUE(null.IsNull());
  EXPECT_FALSE(null.IsEmpty());
  EXPECT_FALSE(empty.IsNull() || empty.IsEmpty());
  // The three kinds of nothing are unequal to each other, so code that compares values can tell a
  // null field from one holding an empty string.
  EXPECT_FALSE(unassigned == null);
  EXPECT_FALSE(null == empty);
  EXPECT_FALSE(unassigned == empty);
  // VarToStr is the lenient way to text: it gives an empty string for Null, where
  // ConvertTo(String) raises.
  EXPECT_EQ(VarToStr(null), "");
  EXPECT_EQ(VarToStr(unassigned), "");
}

TEST(Variants, ArraysForFieldValues) {
  Variant a = Variant::FromArray({Variant(int32_t{1}), Variant("x"), Variant::Null()});
  ASSERT_EQ(a.Elements().size(), 3u);
  EXPECT_TRUE(a.Elements()[2].IsNull());
  Variant b = Variant::FromBytes({1, 2, 255});
  // Bytes become one array element each, typed uint8_t, so 255 stays 255 and does not turn
  // negative.
  EXPECT_EQ(b.Elements()[2], Variant(uint8_t{255}));
  EXPECT_EQ(a.ConvertTo(VarType::Array), a);
  // The way back accepts elements of another integer type: an int32_t 7 becomes the single byte 7.
  EXPECT_EQ(Variant::FromArray({Variant(int32_t{7})}).AsBytes(), (std::vector<uint8_t>{7}));
}

TEST(Variants, DecimalSeparatorSetting) {
  // The separator governs both directions, writing and parsing. The checks are EXPECT and not
  // ASSERT, so a failed one still reaches the line that restores the point, which rows such as
  // "-2.75" in the conversion table need.
  FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(Variant(1.5).AsString(), "1,5");
  EXPECT_EQ(Variant("2,25").AsDouble(), 2.25);
  EXPECT_THROW(Variant("2.25").AsDouble(), EConvertError);
  EXPECT_EQ(Variant("0,5").AsCurrency(), Currency{5000});
  FormatSettings().DecimalSeparator = '.';
}

TEST(DateTime, EpochAndEngineForms) {
  // 30 December 1899 is day 0 of TDateTime and day 693594 of the engine.
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(DateTimeToTimeStamp(0).Date, kDateDelta);
  // 1 January of year 1 is 693593 days before day 0, and 693594 - 693593 = 1, so engine days count
  // from 1.
  EXPECT_EQ(DateTimeToTimeStamp(EncodeDate(1, 1, 1)).Date, 1);
  TDateTime dt = EncodeDate(2000, 1, 1) + EncodeTime(6, 30, 15, 250);
  TTimeStamp ts = DateTimeToTimeStamp(dt);
  // 06:30:15.250 is 23415 seconds and 250 ms, so Time is 23415250 milliseconds since midnight.
  EXPECT_EQ(ts.Time, ((6 * 60 + 30) * 60 + 15) * 1000 + 250);
  EXPECT_EQ(TimeStampToMSecs(ts), ts.Date * 86400000.0 + ts.Time);
  TTimeStamp back = MSecsToTimeStamp(TimeStampToMSecs(ts));
  EXPECT_EQ(back.Date, ts.Date);
  EXPECT_EQ(back.Time, ts.Time);
  EXPECT_NEAR(TimeStampToDateTime(ts), dt, 1e-9);
  // Before 1899 the time of day is the fraction away from zero.
  TDateTime old = -(2 + 0.25);  // 28 December 1899, 06:00
  // For -2.25 the whole part counts back two days and the fraction 0.25 still runs forward from
  // midnight, giving 6 hours. Rounding down to -3 would yield the wrong day.
  EXPECT_EQ(DateTimeToTimeStamp(old).Date, kDateDelta - 2);
  EXPECT_EQ(DateTimeToTimeStamp(old).Time, 6 * 3600000);
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  // Stored values a time stamp cannot hold (a damaged field) are refused, not cast.
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300}) {
    EXPECT_THROW(DateTimeToTimeStamp(bad), EConvertError) << bad;
    EXPECT_THROW(MSecsToTimeStamp(bad), EConvertError) << bad;
  }
}

TEST(Bcd, CurrencyRoundTripsThroughThe34ByteForm) {
  // The extremes matter because INT64_MIN has no positive counterpart in int64_t, so a plain
  // negation would overflow.
  const int64_t values[] = {0, 1, -1, 12345678, -98765432109876, INT64_MAX, INT64_MIN};
  for (int64_t v : values) {
    SCOPED_TRACE(v);
    TBcd bcd;
    ASSERT_TRUE(CurrToBCD(Currency{v}, bcd, 32, 4));
    EXPECT_EQ(bcd.Precision, 32);
    // The low six bits of SignSpecialPlaces hold the number of decimals, and the top bit holds the
    // sign.
    EXPECT_EQ(bcd.SignSpecialPlaces & 0x3F, 4);
    Currency back;
    ASSERT_TRUE(BCDToCurr(bcd, back));
    EXPECT_EQ(back.scaled, v);
  }
}

TEST(Bcd, LayoutScaleAndLimits) {
  TBcd bcd;
  ASSERT_TRUE(CurrToBCD(Currency{-123450}, bcd, 32, 2));  // -12.345 at 2 decimals
  EXPECT_EQ(bcd.SignSpecialPlaces, 0x80 | 2);
  // 32 digits, the last two the fraction: ...001235 (rounded half away).
  EXPECT_EQ(bcd.Fraction[13], 0x00);
  EXPECT_EQ(bcd.Fraction[14], 0x12);
  EXPECT_EQ(bcd.Fraction[15], 0x35);
  Currency c;
  ASSERT_TRUE(BCDToCurr(bcd, c));
  // The rounded value is what comes back: -12.35, or -123500, not the -123450 that went in.
  EXPECT_EQ(c.scaled, -123500);
  // Six decimals: more digits than the currency keeps are rounded on reading.
  ASSERT_TRUE(CurrToBCD(Currency{10001}, bcd, 32, 6));
  ASSERT_TRUE(BCDToCurr(bcd, c));
  // 1.0001 is written as 1.000100, so the two digits dropped on reading are zeros and nothing is
  // lost.
  EXPECT_EQ(c.scaled, 10001);
  TBcd zero{};
  ASSERT_TRUE(BCDToCurr(zero, c));
  EXPECT_EQ(c.scaled, 0);
  // Ten digits with four decimals leave six before the point, far too few for a 19-digit scaled
  // value. The misfit is reported by the return value, not by an exception.
  EXPECT_FALSE(CurrToBCD(Currency{INT64_MAX}, bcd, 10, 4));  // does not fit
  TBcd bad{};
  bad.Precision = 2;
  bad.Fraction[0] = 0xA0;  // a nibble above 9
  EXPECT_FALSE(BCDToCurr(bad, c));
}

TEST(TextBoundary, All256BytesRoundTripAndForeignCharactersAreRefused) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string utf8 = AnsiToUtf8(all);
  EXPECT_EQ(Utf8ToAnsi(utf8), all);
  // 0x80 is the euro sign, while 0x81 and 0x9D have no printable character and map to the control
  // codes of the same number. That keeps the mapping reversible for all 256 bytes.
  EXPECT_EQ(AnsiToUtf8("\x80\x81\x9D"), "\u20AC\u0081\u009D");
  // The literal is split after \xDF because a hex escape takes in every hex digit that follows,
  // and the "e" is one.
  EXPECT_EQ(Utf8ToAnsi("Größe €"), "Gr\xF6\xDF" "e \x80");
  try {
    Utf8ToAnsi("łódź");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_NE(e.Message().find("łódź"), std::string::npos);
  }
  EXPECT_THROW(Utf8ToAnsi("\xFF"), EConvertError);  // not UTF-8
}

}  // namespace
