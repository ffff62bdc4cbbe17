/*
 * Checks field and index definitions, field values and parameters against in-memory data sets. The
 * definition tests compare German error texts, prefixed with a component's name once it has one,
 * and look up indexes by field list. The StoredForms tests share a fixture that opens a data set
 * and inserts a blank record; they set values through fields and read them back through the same
 * fields or as raw record bytes. The last test covers parameter lists, which need no data set.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/db/dbconsts.h"
#include "platform/db/params.h"
#include "vector_dataset.h"

using namespace platform::db;
using platform::db::testing::Column;
using platform::db::testing::TVectorDataSet;

namespace {

// Only database errors are caught, so an exception of another kind escapes and fails the test. The
// fallback text matches none of the expected messages, which makes a call that does not throw fail
// the comparison too.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EDatabaseError& e) {
    return e.Message();
  }
  return "(no error)";
}

TEST(Definitions, GermanMessages) {
  TVectorDataSet ds(nullptr, {});
  TIndexDefs& idx = ds.IndexDefs();
  idx.Add("X", "A", 0);
  TParams params;
  TFieldDef* cursor_def = ds.FieldDefs().Add("C", ftCursor);
  // The cases share idx and run in order. "x" collides with "X" because index names ignore case.
  // The rename case first adds Y without trouble, and the error comes from SetName. The first case
  // searches a fresh, empty definition list, not the one holding C.
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* text;
  } cases[] = {
      {"field not found", [&] { TFieldDefs(&ds).Find("X"); }, "Das Feld 'X' wurde nicht gefunden"},
      {"field name missing", [&] { ds.FieldDefs().Add("", ftInteger); }, "Feldname fehlt"},
      {"duplicate index", [&] { idx.Add("x", "B", 0); }, "Doppelter Indexname 'x'"},
      {"duplicate by rename", [&] { idx.Add("Y", "B", 0)->SetName("X"); }, "Doppelter Indexname 'X'"},
      {"index not found", [&] { idx.Find("Z"); }, "Index 'Z' wurde nicht gefunden"},
      {"no index for fields", [&] { idx.FindIndexForFields("B;C"); },
       "Kein Index für die Felder 'B;C' vorhanden"},
      {"unknown field type", [&] { cursor_def->CreateField(&ds); }, "Typ für Feld 'C' ist unbekannt"},
      {"parameter not found", [&] { params.ParamByName("X"); }, "Parameter 'X' nicht gefunden"},
      {"field by name", [&] { ds.FieldByName("nope"); }, "Das Feld 'nope' wurde nicht gefunden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf(c.call), c.text);
  }
  // A component's database errors name it first.
  ds.SetName("Q1");
  EXPECT_EQ(ErrorOf([&] { ds.FieldDefs().Find("X"); }), "Q1: Das Feld 'X' wurde nicht gefunden");
  // The prefix comes from the owner here: a parameter list has no name of its own, so it reports
  // under the component it was built with.
  TComponent owner;
  owner.SetName("Q1");
  TParams owned(&owner);
  EXPECT_EQ(ErrorOf([&] { owned.ParamByName("P"); }), "Q1: Parameter 'P' nicht gefunden");
  EXPECT_EQ(ErrorOf([&] { DatabaseError("Text", &owner); }), "Q1: Text");
}

TEST(Definitions, IndexForFieldsExactBeforePrefix) {
  TVectorDataSet ds(nullptr, {});
  TIndexDefs& idx = ds.IndexDefs();
  // The two-field index is added first on purpose: a single pass taking the first index that
  // begins with "Name" would return it instead of the exact match.
  TIndexDef* both = idx.Add("ByNameCity", "Name;City", 0);
  TIndexDef* name = idx.Add("ByName", "Name", 0);
  idx.Add("Expr", "Name", ixExpression);
  EXPECT_EQ(idx.GetIndexForFields("name", false), name);  // exact pass wins
  EXPECT_EQ(idx.GetIndexForFields("Na", false), nullptr);  // a prefix ends at ";"
  EXPECT_EQ(idx.GetIndexForFields("Name;City", false), both);
  EXPECT_EQ(idx.GetIndexForFields("Name", true), nullptr);  // none is case-insensitive
  name->SetOptions(ixCaseInsensitive);
  EXPECT_EQ(idx.GetIndexForFields("Name", true), name);
  // Deleting a definition also takes it out of the list. The expression index therefore moves up
  // to position 1, and with no exact match left the search falls back to "Name;City", which begins
  // with "Name".
  delete name;
  EXPECT_EQ(idx.FindIndexForFields("Name"), both);  // prefix pass
  EXPECT_EQ(idx.Items(1)->Fields(), "");              // expression index hides its fields
  EXPECT_EQ(idx.Items(1)->Expression(), "Name");
}

TEST(Definitions, IndexDefSettersAndFieldDefAssign) {
  TVectorDataSet ds(nullptr, {});
  TIndexDef* d = ds.IndexDefs().Add("I", "A;B", ixPrimary);
  // The setters keep the options in step with the data: naming descending fields sets
  // ixDescending, an expression empties the field list, and setting fields again drops
  // ixExpression. Fields and an expression exclude each other.
  d->SetDescFields("B");
  EXPECT_TRUE(d->Options() & ixDescending);
  d->SetExpression("A+B");
  EXPECT_EQ(d->Fields(), "");
  d->SetFields("C");
  EXPECT_FALSE(d->Options() & ixExpression);
  EXPECT_EQ(ds.PSGetKeyFields(), "C");

  TFieldDef* src = ds.FieldDefs().Add("Name", ftString, 40, true);
  // The fixed attribute has to survive two steps, Assign into the copy and CreateField from it,
  // before it shows up as FixedChar on the string field.
  src->SetAttributes(src->Attributes() | faFixed);
  TFieldDefs other(&ds);
  TFieldDef* copy = other.AddFieldDef();
  copy->Assign(src);
  EXPECT_EQ(copy->Name(), "Name");
  EXPECT_EQ(copy->Size(), 40);
  EXPECT_TRUE(copy->Required());
  EXPECT_EQ(copy->FieldNo(), src->FieldNo());
  TField* f = copy->CreateField(&ds);
  EXPECT_EQ(f->ClassName(), std::string("TStringField"));
  EXPECT_TRUE(static_cast<TStringField*>(f)->FixedChar);
  EXPECT_TRUE(f->Required);
  EXPECT_EQ(f->DataSet(), &ds);
  EXPECT_THROW(ds.IndexDefs().Assign(&ds.FieldDefs()), EConvertError);  // definitions of another kind
}

// One column of each stored form, read back as bytes from the record buffer.
class StoredForms : public ::testing::Test {
 protected:
  // Insert leaves the data set on a blank record in an editing state, so tests can set fields at
  // once. The data set belongs to owner_, which frees it.
  void SetUp() override {
    ds_ = new TVectorDataSet(&owner_, {{"D", ftDate},
                                       {"T", ftTime},
                                       {"TS", ftDateTime},
                                       {"B", ftBCD, 2},
                                       {"C", ftCurrency},
                                       {"S", ftString, 255},
                                       {"X", ftString, 512},
                                       {"W", ftWideString, 10},
                                       {"L", ftLargeint},
                                       {"I", ftInteger},
                                       {"O", ftBoolean},
                                       {"V", ftVarBytes, 4},
                                       {"M", ftMemo},
                                       {"G", ftBlob}});
    ds_->Open();
    ds_->Insert();
  }
  // T has to match the column's stored form, because sizeof T bytes are copied from the buffer
  // without regard to its length. The copy through memcpy avoids reading through a misaligned
  // pointer.
  template <typename T>
  T Stored(const char* name) {
    std::vector<uint8_t> b;
    EXPECT_TRUE(ds_->GetFieldData(ds_->FieldByName(name), b));
    T v;
    std::memcpy(&v, b.data(), sizeof v);
    return v;
  }
  TComponent owner_;
  TVectorDataSet* ds_ = nullptr;
};

TEST_F(StoredForms, EngineFormsRoundTrip) {
  const TDateTime day = EncodeDate(2024, 3, 1);
  const TDateTime time = EncodeTime(13, 45, 30, 125);
  ds_->FieldByName("D")->SetAsDateTime(day + time);  // a date keeps only the day
  ds_->FieldByName("T")->SetAsDateTime(time);
  ds_->FieldByName("TS")->SetAsDateTime(day + time);
  // A Currency counts ten-thousandths. The column keeps 2 decimals, so -123.4567 is rounded to
  // -123.46 on storing and reads back as -1234600, not as the value that was set.
  ds_->FieldByName("B")->SetAsCurrency(Currency{-1234567});  // -123.4567 at 2 decimals
  ds_->FieldByName("C")->SetAsCurrency(Currency{25000});
  ds_->FieldByName("L")->SetAsLargeInt(int64_t{1} << 40);
  ds_->FieldByName("O")->SetAsBoolean(true);
  ds_->FieldByName("V")->SetValue(Variant::FromBytes({9, 8}));
  ds_->Post();

  const int32_t day_no = DateTimeToTimeStamp(day).Date;
  EXPECT_EQ(day_no, 738946);  // 1 March 2024, 1 January 0001 being day 1
  EXPECT_EQ(Stored<int32_t>("D"), day_no);
  // 13:45:30.125 is 49530125 milliseconds after midnight. The date and time column combines this
  // with the day number times 86400000.
  EXPECT_EQ(Stored<int32_t>("T"), ((13 * 60 + 45) * 60 + 30) * 1000 + 125);
  EXPECT_EQ(Stored<double>("TS"), day_no * 86400000.0 + ((13 * 60 + 45) * 60 + 30) * 1000 + 125);
  TBcd bcd = Stored<TBcd>("B");
  EXPECT_EQ(bcd.Precision, 32);
  // The top bit is the minus sign and the low bits hold the number of decimals. The digits are
  // packed two to a byte and aligned to the right, so 12346 ends in the bytes 0x23 and 0x46.
  EXPECT_EQ(bcd.SignSpecialPlaces, 0x80 | 2);
  EXPECT_EQ(bcd.Fraction[14], 0x23);  // 123.46: the last digits 1 2 3 4 6
  EXPECT_EQ(bcd.Fraction[15], 0x46);
  EXPECT_EQ(Stored<double>("C"), 2.5);
  EXPECT_EQ(Stored<int16_t>("O"), 1);
  // Read as a little-endian number, the bytes 9, 8, 0, 0 give 0x0809. The padding becomes part of
  // the value: the field later returns four bytes, not the two that were set.
  EXPECT_EQ(Stored<uint32_t>("V"), 0x0809u);  // the declared 4 bytes, zero-filled

  EXPECT_EQ(ds_->FieldByName("D")->AsDateTime(), day);
  // A time is a fraction of a day, so the trip through whole milliseconds may not return the
  // identical double. The tolerance of 1e-9 days is about 0.09 milliseconds, finer than the stored
  // unit.
  EXPECT_NEAR(ds_->FieldByName("T")->AsDateTime(), time, 1e-9);
  EXPECT_NEAR(ds_->FieldByName("TS")->AsDateTime(), day + time, 1e-9);
  EXPECT_EQ(ds_->FieldByName("B")->AsCurrency(), Currency{-1234600});
  EXPECT_EQ(ds_->FieldByName("B")->Value(), Variant(Currency{-1234600}));
  EXPECT_EQ(ds_->FieldByName("C")->AsCurrency(), Currency{25000});
  EXPECT_EQ(ds_->FieldByName("L")->AsString(), "1099511627776");
  EXPECT_EQ(ds_->FieldByName("O")->AsString(), "True");
  EXPECT_EQ(ds_->FieldByName("V")->Value(), Variant::FromBytes({9, 8, 0, 0}));
  EXPECT_TRUE(ds_->FieldByName("S")->IsNull());
  EXPECT_EQ(ds_->FieldByName("S")->AsString(), "");
  EXPECT_EQ(ds_->FieldByName("S")->AsInteger(), 0);
}

TEST_F(StoredForms, TextCrossesAsWindows1252) {
  // Windows-1252 assigns no character to 0x81, 0x8D, 0x8F, 0x90 and 0x9D, yet these bytes have to
  // come back unchanged as well. All 255 bytes just fill the column.
  std::string all;  // 1..255; 0 ends a stored string
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  TField* s = ds_->FieldByName("S");
  s->SetAsString(AnsiToUtf8(all));
  std::vector<uint8_t> raw;
  ASSERT_TRUE(ds_->GetFieldData(s, raw));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(raw.data())), all);
  EXPECT_EQ(Utf8ToAnsi(s->AsString()), all);
  EXPECT_THROW(s->SetAsString("ł"), EConvertError);
  EXPECT_EQ(Utf8ToAnsi(s->AsString()), all);  // nothing stored
  TField* m = ds_->FieldByName("M");
  m->SetAsString("Größe");
  EXPECT_EQ(static_cast<TBlobField*>(m)->AsBytes(), (std::vector<uint8_t>{'G', 'r', 0xF6, 0xDF, 'e'}));
  EXPECT_THROW(m->SetAsString("ł"), EConvertError);
  EXPECT_EQ(m->AsString(), "Größe");
  // Windows-1252 bytes go in as they are, cut to the size; a wide string field reads them as text.
  s->SetAsAnsiString("Gr\xF6\xDF" "e \x80");
  EXPECT_EQ(s->AsString(), "Größe €");
  s->SetAsAnsiString(std::string(static_cast<size_t>(s->Size()) + 3, 'x'));
  EXPECT_EQ(s->AsString(), std::string(static_cast<size_t>(s->Size()), 'x'));
  s->SetAsAnsiString(std::string_view());  // an empty view has no bytes to copy
  EXPECT_EQ(s->AsString(), "");
  // A wide field's value, longer than the stack's share of a value, and a shorter one after it.
  TField* x = ds_->FieldByName("X");
  // The 600 bytes are cut to the column's 512. Each 0xE4 byte turns into two bytes of UTF-8, so
  // the text read back is 1024 bytes long. The short value that follows must show no remains of
  // it.
  x->SetAsAnsiString(std::string(600, '\xE4'));
  EXPECT_EQ(x->AsString(), AnsiToUtf8(std::string(512, '\xE4')));
  x->SetAsString("kurz");
  EXPECT_EQ(x->AsString(), "kurz");
  ds_->FieldByName("W")->SetAsAnsiString("\x80 \xF6");
  EXPECT_EQ(ds_->FieldByName("W")->AsString(), "€ ö");
  ds_->FieldByName("W")->SetAsString("łódź");  // wide strings keep any character
  EXPECT_EQ(ds_->FieldByName("W")->AsString(), "łódź");
  ds_->FieldByName("G")->SetValue(Variant::FromBytes({0, 1, 2}));
  ds_->Post();
  EXPECT_EQ(m->AsString(), "Größe");
  EXPECT_EQ(ds_->FieldByName("G")->Value(), Variant::FromBytes({0, 1, 2}));
  EXPECT_EQ(static_cast<TBlobField*>(ds_->FieldByName("G"))->BlobSize(), 3);
  std::vector<uint8_t> blob;
  EXPECT_EQ(ds_->GetBlobFieldData(ds_->FieldByName("G")->FieldNo(), blob), 3);
}

TEST_F(StoredForms, ConversionFailuresStoreNothing) {
  TField* l = ds_->FieldByName("L");
  l->SetAsInteger(5);
  EXPECT_THROW(l->SetAsString("five"), EConvertError);
  EXPECT_THROW(ds_->FieldByName("D")->SetAsString("31.02.2024"), EConvertError);
  // The stored day number is the date value plus 693594, so -700000 would give -6406, below day 1.
  EXPECT_THROW(ds_->FieldByName("D")->SetAsDateTime(-700000), EConvertError);  // before year 1
  EXPECT_EQ(l->AsInteger(), 5);
  l->Clear();
  EXPECT_TRUE(l->IsNull());
  EXPECT_TRUE(l->Value().IsNull());
  // An integer field reads and writes its value directly: null still reads 0.
  TField* i = ds_->FieldByName("I");
  EXPECT_EQ(i->AsInteger(), 0);
  i->SetAsInteger(-7);
  EXPECT_EQ(i->AsInteger(), -7);
  EXPECT_EQ(i->Value(), Variant(-7));
  i->Clear();
  EXPECT_TRUE(i->IsNull());
  EXPECT_EQ(i->AsInteger(), 0);
}

TEST(Params, ValuesTypesAndAssign) {
  TParams p;
  TParam* a = p.CreateParam(ftUnknown, "A", ptInput);
  p.CreateParam(ftInteger, "B", ptInput);
  EXPECT_TRUE(a->IsNull());
  EXPECT_FALSE(a->Bound);
  // An untyped parameter takes its type from the first value set, and setting a value marks it as
  // bound.
  a->SetValue(Variant("x"));
  EXPECT_EQ(a->DataType, ftString);
  EXPECT_TRUE(a->Bound);
  // The names are matched to the array's elements by position and looked up without regard to
  // case.
  p.SetParamValues("a;b", Variant::FromArray({Variant("y"), Variant(int32_t{7})}));
  EXPECT_EQ(p.ParamValues("A;B"), Variant::FromArray({Variant("y"), Variant(int32_t{7})}));
  TParams q;
  q.CreateParam(ftUnknown, "b", ptInput);
  // Values are copied by name, so b receives 7 from B although the positions differ. The lists
  // stay unequal because q has no A; Assign, further down, copies the whole list.
  q.AssignValues(p);
  EXPECT_EQ(q.ParamByName("B")->AsInteger(), 7);
  EXPECT_FALSE(p.IsEqual(q));
  TParams r;
  r.Assign(&p);
  EXPECT_TRUE(r.IsEqual(p));
}

}  // namespace
