/*
 * Checks how a TVARNEXParams list is packed into definitions, one record buffer and a list of
 * blobs, and how it is read back from them. The golden tests build the expected bytes by hand and
 * compare them with the raw memory that PackParams filled, so a shifted field or a stray padding
 * byte fails. Other tests unpack into a second list and compare values, or damage the packed data
 * and expect a refusal. The closing tests leave the packed layout mostly aside and cover type
 * inference, namesakes that share a value, access by several names, and copying.
 */
#include "engine/components/varnexdb_params.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/tests/storage_test_util.h"
#include "platform/db/sysutils.h"

namespace varnex {
namespace {

using namespace platform::db;
using Bytes = std::vector<std::uint8_t>;

// A packed definition as raw bytes at the engine's offsets.
struct GoldenDef {
  std::uint16_t Num;
  std::string Name;
  std::uint8_t Type, Sub;
  std::uint16_t DataSize;
  std::uint8_t DataDecimals;
  std::uint16_t Offset;
};
// Numbers are written low byte first. Bytes not set here stay zero, so the comparison in the tests
// also demands zeroed padding and name tails from the packer. The name runs from byte 3 up to the
// type at 164, which leaves room for 161 characters; a longer one would be overwritten by the
// later assignments.
std::array<std::uint8_t, 768> Golden(const GoldenDef& g) {
  std::array<std::uint8_t, 768> b{};
  b[0] = g.Num & 0xFF;
  b[1] = g.Num >> 8;
  b[2] = static_cast<std::uint8_t>(g.Name.size());
  std::memcpy(&b[3], g.Name.data(), g.Name.size());
  b[164] = g.Type;
  b[165] = g.Sub;
  b[169] = g.DataSize & 0xFF;
  b[170] = g.DataSize >> 8;
  b[171] = g.DataDecimals;
  b[172] = g.Offset & 0xFF;
  b[173] = g.Offset >> 8;
  return b;
}
// Copies a fixed 768 bytes, so the definition must be at least that large and plainly copyable; a
// smaller struct would be read past its end.
std::array<std::uint8_t, 768> Raw(const TVARNEXFieldDefinition& d) {
  std::array<std::uint8_t, 768> b;
  std::memcpy(b.data(), &d, 768);
  return b;
}
// Appends the value as it lies in memory, in the byte order of the host. The literal records
// below, such as 1, 5, 0, 0, 0 for the integer 5, assume low byte first as well.
template <typename T>
void Append(Bytes& b, T v) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
  b.insert(b.end(), p, p + sizeof v);
}

TEST(ParamsPack, GoldenBuffersPerType) {
  struct Case {
    const char* What;
    std::function<void(TVARNEXParams&)> Fill;
    std::vector<GoldenDef> Defs;
    Bytes Record;
  };
  // The leading 1 is the flag byte in front of a value: 1 for a value present, 0 for null.
  Bytes dateRec{1}, stampRec{1}, bcdRec{1};
  Append(dateRec, std::int32_t{738900});  // 15 January 2024
  // A timestamp is milliseconds as a double: the day number times 86400000, plus the time of day.
  // 10:30:00.250 is 37800 seconds and 250 ms, hence 37800250.
  Append(stampRec, 738900.0 * 86400000.0 + 37800250.0);
  TBcd bcd{};
  // 32 digits at two per byte fill Fraction[0] to Fraction[15]. The last six are 12 34 57, and
  // with four decimal places that reads 12.3457, which is 12.34567 rounded.
  bcd.Precision = 32;
  bcd.SignSpecialPlaces = 4;
  bcd.Fraction[13] = 0x12;
  bcd.Fraction[14] = 0x34;
  bcd.Fraction[15] = 0x57;
  bcdRec.insert(bcdRec.end(), reinterpret_cast<std::uint8_t*>(&bcd), reinterpret_cast<std::uint8_t*>(&bcd) + 34);
  const TDateTime day = EncodeDate(2024, 1, 15);
  // Offsets count the flag byte. In the first case the integer takes 1 + 4 bytes, so the varchar
  // starts at 5; its size of 3 is two characters and a closing zero. In the last case the fields
  // start at 0, 0 + 1 + 2 = 3 and 3 + 1 + 4 = 8.
  std::vector<Case> cases = {
      {"integer and varchar",
       [](TVARNEXParams& p) {
         p.CreateParam(ftInteger, "N")->SetValue(Variant(std::int32_t{5}));
         p.CreateParam(ftString, "S")->SetValue(Variant("ab"));
       },
       {{1, "N", 6, 0, 4, 0, 0}, {2, "S", 1, 0, 3, 0, 5}},
       {1, 5, 0, 0, 0, 1, 'a', 'b', 0}},
      {"blank varchar is null",
       [](TVARNEXParams& p) { p.AddParam()->SetAsString("  "); },
       {{1, "", 1, 0, 3, 0, 0}},
       {0, 0, 0, 0}},
      {"char keeps its blanks",
       [](TVARNEXParams& p) { p.CreateParam(ftFixedChar, "C")->SetValue(Variant("a ")); },
       {{1, "C", 1, 31, 3, 0, 0}},
       {1, 'a', ' ', 0}},
      {"bcd rounded to four decimals",
       [](TVARNEXParams& p) { p.CreateParam(ftUnknown, "B")->SetAsBCD(DoubleToCurr(12.34567)); },
       {{1, "B", 8, 0, 34, 4, 0}},
       bcdRec},
      {"boolean, date, timestamp with milliseconds",
       [&](TVARNEXParams& p) {
         p.CreateParam(ftUnknown, "L")->SetAsBoolean(true);
         p.CreateParam(ftUnknown, "D")->SetAsDate(day);
         p.CreateParam(ftUnknown, "T")->SetAsDateTime(day + EncodeTime(10, 30, 0, 250));
       },
       {{1, "L", 4, 0, 2, 0, 0}, {2, "D", 2, 0, 4, 0, 3}, {3, "T", 11, 0, 8, 0, 8}},
       [&] {
         // Filled in place: GCC 12 at -O3 warns falsely (-Warray-bounds) on inserting into
         // a vector made from a list of three.
         Bytes r(3 + dateRec.size() + stampRec.size());
         // The flag and the low byte of the two-byte boolean; r[2], its high byte, stays zero from
         // the vector's construction.
         r[0] = 1;
         r[1] = 1;
         std::copy(dateRec.begin(), dateRec.end(), r.begin() + 3);
         std::copy(stampRec.begin(), stampRec.end(), r.begin() + 3 + static_cast<std::ptrdiff_t>(dateRec.size()));
         return r;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TVARNEXParams params;
    c.Fill(params);
    TVARNEXPackedParams packed;
    // An assertion, not an expectation, because the loop below indexes Definitions by the number
    // of expected entries.
    ASSERT_EQ(params.PackParams(packed), static_cast<int>(c.Defs.size()));
    ASSERT_EQ(packed.Definitions.size(), c.Defs.size());
    for (std::size_t i = 0; i < c.Defs.size(); ++i) EXPECT_EQ(Raw(packed.Definitions[i]), Golden(c.Defs[i])) << i;
    EXPECT_EQ(packed.Record, c.Record);
    EXPECT_TRUE(packed.Blobs.empty());
  }
}

TEST(ParamsPack, LongTextGoesToAMemoBlobAndUnpacksBack) {
  TVARNEXParams params;
  const std::string text(600, 'x');
  params.CreateParam(ftUnknown, "M")->SetAsString(text);
  TVARNEXPackedParams packed;
  ASSERT_EQ(params.PackParams(packed), 1);
  EXPECT_EQ(Raw(packed.Definitions[0]), Golden({1, "M", 3, 22, 8, 0, 0}));
  // Instead of the text the record holds its flag, the length 600 and the handle 1. Handles count
  // from 1, so handle 1 means Blobs[0].
  Bytes record{1};
  Append(record, std::uint32_t{600});
  Append(record, std::uint32_t{1});
  EXPECT_EQ(packed.Record, record);
  ASSERT_EQ(packed.Blobs.size(), 1u);
  EXPECT_EQ(std::string(packed.Blobs[0].begin(), packed.Blobs[0].end()), text);

  TVARNEXParams back;
  back.UnpackParams(packed, true);
  EXPECT_EQ(back.Items(0)->DataType(), ftMemo);
  EXPECT_EQ(back.Items(0)->AsString(), text);
  // A handle outside the blob list is refused, not followed.
  packed.Blobs.clear();
  EXPECT_THROW(back.UnpackParams(packed, true), EDatabaseError);
}

TEST(ParamsPack, FileBytesGoAsAGraphicBlob) {
  varnex::testing::ScratchDir dir;
  const std::string path = dir.Root() + "/logo.bin";
  // The length is given explicitly because the fifth byte is zero; built from the bare literal,
  // the string would end after four bytes.
  const std::string bytes("\x89PNG\0\x01\x02", 7);
  {
    TVARNEXParams saver;
    saver.CreateParam(ftUnknown, "X")->SetAsBlob(bytes);
    saver.Items(0)->SaveToFile(path);
  }
  TVARNEXParams params;
  TVARNEXParam* p = params.CreateParam(ftUnknown, "G");
  p->LoadFromFile(path, ftGraphic);
  EXPECT_EQ(p->DataType(), ftGraphic);
  TVARNEXPackedParams packed;
  ASSERT_EQ(params.PackParams(packed), 1);
  // The same data type 3 as the memo above; the subtype, 26 here and 22 there, tells the two kinds
  // of blob apart.
  EXPECT_EQ(packed.Definitions[0].DataType, 3);
  EXPECT_EQ(packed.Definitions[0].SubType, 26);
  ASSERT_EQ(packed.Blobs.size(), 1u);
  EXPECT_EQ(std::string(packed.Blobs[0].begin(), packed.Blobs[0].end()), bytes);
  TVARNEXParams back;
  back.UnpackParams(packed, true);
  EXPECT_EQ(back.Items(0)->AsBlob(), bytes);
  EXPECT_THROW(p->LoadFromFile(dir.Root() + "/missing", ftBlob), platform::db::Exception);
}

TEST(ParamsPack, RoundTripRestoresValues) {
  TVARNEXParams params;
  params.CreateParam(ftUnknown, "I")->SetAsInteger(-7);
  params.CreateParam(ftUnknown, "F")->SetAsFloat(2.5);
  params.CreateParam(ftUnknown, "C")->SetAsCurrency(Currency::FromScaled(123456));
  // Needs more than 32 bits, so a value cut to an integer on the way would show.
  params.CreateParam(ftUnknown, "G")->SetAsLargeInt(std::int64_t{1} << 40);
  params.CreateParam(ftUnknown, "S")->SetAsString("Müller");
  params.CreateParam(ftUnknown, "T")->SetAsTime(EncodeTime(8, 15, 1, 500));
  params.CreateParam(ftInteger, "Z");  // null
  TVARNEXPackedParams packed;
  const int n = params.PackParams(packed);
  TVARNEXParams back;
  ASSERT_EQ(n, 7);
  back.UnpackParams(packed, true);
  ASSERT_EQ(back.Count(), 7);
  EXPECT_EQ(back.ParamByName("I")->AsInteger(), -7);
  EXPECT_EQ(back.ParamByName("F")->AsFloat(), 2.5);
  EXPECT_EQ(back.ParamByName("C")->DataType(), ftCurrency);
  EXPECT_EQ(back.ParamByName("C")->AsCurrency(), Currency::FromScaled(123456));
  EXPECT_EQ(back.ParamByName("G")->AsLargeInt(), std::int64_t{1} << 40);
  EXPECT_EQ(back.ParamByName("S")->AsString(), "Müller");
  // The values are fractions of a day: 1e-9 of a day is about 0.09 ms, so a loss of one
  // millisecond would still fail.
  EXPECT_NEAR(back.ParamByName("T")->AsTime() - kDateDelta * 0.0, EncodeTime(8, 15, 1, 500), 1e-9);
  EXPECT_TRUE(back.ParamByName("Z")->IsNull());

  // A value reaching past the record is refused.
  packed.Record.resize(packed.Record.size() - 1);
  EXPECT_THROW(back.UnpackParams(packed, true), EDatabaseError);
  // Without values only names and types are taken.
  TVARNEXParams shape;
  // The record is still one byte short here; it does no harm because the values are not read.
  shape.UnpackParams(packed, false);
  EXPECT_EQ(shape.ParamByName("S")->DataType(), ftString);
  EXPECT_TRUE(shape.ParamByName("S")->IsNull());
}

TEST(ParamsPack, LimitsAndMissingTypesRefusedBeforeWriting) {
  {
    // 1024 parameters are the most; one more is refused.
    TVARNEXParams params;
    for (int i = 0; i < 1024; ++i) params.CreateParam(ftInteger, "P" + std::to_string(i));
    TVARNEXPackedParams packed;
    // 1024 integers need 1024 * 5 = 5120 bytes, far below the record limit, so the refusal that
    // follows can come from the count alone.
    EXPECT_EQ(params.PackParams(packed), 1024);
    params.CreateParam(ftInteger, "P1024");
    EXPECT_THROW(params.PackParams(packed), EDatabaseError);
    // packed still held the 1024 entries of the successful call, so a refused call must also clear
    // what was there before.
    EXPECT_TRUE(packed.Definitions.empty());
    EXPECT_TRUE(packed.Record.empty());
  }
  {
    // 200 strings of 400 characters need more than 65535 bytes.
    TVARNEXParams params;
    // With flag and closing zero a string takes 402 bytes, together 200 * 402 = 80400. At 400
    // characters the text still goes into the record, unlike the 600 of the memo test.
    for (int i = 0; i < 200; ++i) params.CreateParam(ftUnknown, "P" + std::to_string(i))->SetAsString(std::string(400, 'a'));
    TVARNEXPackedParams packed;
    EXPECT_THROW(params.PackParams(packed), EDatabaseError);
    EXPECT_TRUE(packed.Record.empty());
  }
  {
    TVARNEXParams params;
    // Naming a parameter gives it no type; with neither a type nor a value set, it cannot be
    // packed.
    params.AddParam()->Name = "U";
    TVARNEXPackedParams packed;
    try {
      params.PackParams(packed);
      FAIL();
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), "No parameter type for parameter 'U'");
    }
    EXPECT_THROW(params.Items(0)->GetDataSize(), EDatabaseError);
  }
}

TEST(Params, ValueInferenceTypeChangeAndSharing) {
  TVARNEXParams params;
  TVARNEXParam* a = params.AddParam();
  a->Name = "A";
  EXPECT_TRUE(a->IsNull());
  EXPECT_FALSE(a->Bound);
  EXPECT_EQ(a->DataType(), ftUnknown);
  // While the type is unknown, the variant decides it: a 32-bit integer makes the parameter
  // ftInteger.
  a->SetValue(Variant(std::int32_t{5}));
  EXPECT_EQ(a->DataType(), ftInteger);
  EXPECT_TRUE(a->Bound);
  EXPECT_FALSE(a->IsNull());
  a->SetDataType(ftString);  // at run time the value goes
  EXPECT_TRUE(a->IsNull());
  a->SetValue(Variant());
  EXPECT_FALSE(a->Bound);

  TVARNEXParam* twin = params.AddParam();
  // Names match without regard to case, so "a" is a namesake of "A" and a write through one is
  // read through the other.
  twin->Name = "a";
  params.CreateParam(ftString, "B");
  twin->SetAsInteger(9);
  EXPECT_EQ(a->AsInteger(), 9);
  TVARNEXPackedParams packed;
  ASSERT_EQ(params.PackParams(packed), 3);
  // The second flag sits at offset 5, so A was packed as an integer of 1 + 4 bytes although it was
  // set to ftString before: the write through the twin changed its type too.
  EXPECT_EQ(packed.Record[0], 1);
  EXPECT_EQ(packed.Record[5], 1);  // the namesake packs the shared value
  EXPECT_EQ(packed.Record[6], 9);

  // Names are separated by semicolons and paired with the array elements by position.
  params.SetParamValues("A;B", Variant::FromArray({Variant(std::int32_t{1}), Variant("x")}));
  const Variant both = params.ParamValues("A;B");
  ASSERT_EQ(both.Elements().size(), 2u);
  EXPECT_EQ(both.Elements()[0].AsInteger(), 1);
  EXPECT_EQ(both.Elements()[1].AsString(), "x");
  try {
    params.ParamValues("A;Q");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Parameter 'Q' nicht gefunden");
  }
}

TEST(Params, TypedReadsAssignAndEquality) {
  TVARNEXParams params;
  TVARNEXParam* b = params.CreateParam(ftUnknown, "B");
  b->SetAsBoolean(true);
  EXPECT_EQ(b->AsString(), "True");
  TVARNEXParam* n = params.CreateParam(ftInteger, "N");
  // A null reads as the zero value of the type asked for, not as an error.
  EXPECT_EQ(n->AsInteger(), 0);
  EXPECT_EQ(n->AsString(), "");

  TVARNEXParams other;
  other.CreateParam(ftUnknown, "N")->SetAsInteger(3);
  other.CreateParam(ftUnknown, "Extra")->SetAsInteger(4);
  // Values are matched by name: N takes the 3, while Extra has no counterpart and is not added.
  params.AssignValues(other);
  EXPECT_EQ(params.Count(), 2);
  EXPECT_EQ(n->AsInteger(), 3);

  TVARNEXParams copy;
  copy.Assign(&params);
  EXPECT_TRUE(copy.IsEqual(params));
  // Item 1 is N, whose value goes from 3 to 4. That the lists then differ also shows the copy
  // keeps its own values.
  copy.Items(1)->SetAsInteger(4);
  EXPECT_FALSE(copy.IsEqual(params));
}

}  // namespace
}  // namespace varnex
