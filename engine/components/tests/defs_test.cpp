#include "engine/components/varnexdb_defs.h"

#include <gtest/gtest.h>

#include "engine/components/tests/refusal.h"

namespace varnex {
namespace {

using namespace platform::db;

TEST(FieldDefs, TypeSetsTheDefaultSizeAndSizesAreChecked) {
  TVARNEXFieldDefs defs(nullptr);
  TVARNEXFieldDef* d = defs.Add("NAME", ftString, 50, true, "x", "a", "z", "Name", fcUpperCase, 0, 7);
  EXPECT_EQ(d->Size(), 50);
  EXPECT_EQ(d->FieldNo(), 7);
  EXPECT_TRUE(d->Required());
  d->SetDataType(ftString);
  EXPECT_EQ(d->Size(), 20);
  struct Case {
    TFieldType type;
    int size;
    int default_size;
    bool ok;
  } cases[] = {{ftString, 600, 20, false}, {ftString, 512, 20, true}, {ftInteger, 4, 0, false},
               {ftBCD, 32, 4, true},       {ftBCD, 33, 4, false},     {ftGuid, 38, 38, true},
               {ftVarBytes, 0, 16, false}, {ftArray, 0, 10, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(FieldTypeName(c.type) + std::string(" ") + std::to_string(c.size));
    d->SetDataType(c.type);
    EXPECT_EQ(d->Size(), c.default_size);
    EXPECT_EQ(RefusalOf([&] { d->SetSize(c.size); }), c.ok ? "" : "Ungültige Feldgröße");
  }
  EXPECT_EQ(RefusalOf([&] { defs.Add("", ftInteger); }), "Feldname fehlt");
  EXPECT_EQ(RefusalOf([&] { defs.Find("missing"); }), "Das Feld 'missing' wurde nicht gefunden");
  EXPECT_EQ(RefusalOf([&] { defs.Add("BAD", ftInteger, 4); }), "Ungültige Feldgröße");
  EXPECT_EQ(defs.Count(), 1);  // the refused one is gone again
  EXPECT_EQ(defs.Find("name"), d);
  defs.Insert(0, "FIRST", ftInteger);
  EXPECT_EQ(defs.Items(0)->Name(), "FIRST");
  EXPECT_EQ(d->FieldClass(), DefaultFieldClass(ftArray));
  TVARNEXFieldDef loose(nullptr);
  EXPECT_EQ(loose.FieldClass(), nullptr);
}

TEST(FieldDefs, AssignCarriesTheExtrasOnlyBetweenEngineDefinitions) {
  TVARNEXFieldDefs defs(nullptr);
  TVARNEXFieldDef* a = defs.Add("A", ftString, 10, false, "dflt", "min", "max", "About", fcLowerCase, 3, 2);
  a->SetAttributes(faRequired | faFixed);
  TVARNEXFieldDefs other(nullptr);
  TVARNEXFieldDef* c = other.AddFieldDef();
  c->Assign(a);
  EXPECT_EQ(c->Name(), "A");
  EXPECT_EQ(c->DefaultValue, "dflt");
  EXPECT_EQ(c->CharCase, fcLowerCase);
  EXPECT_EQ(c->Compression, 3);
  EXPECT_EQ(c->Size(), 10);

  TFieldDefs platform_defs(nullptr);
  TFieldDef* p = platform_defs.AddFieldDef();
  p->Assign(a);  // AssignTo a platform definition
  EXPECT_EQ(p->Name(), "A");
  EXPECT_EQ(p->DataType(), ftString);
  EXPECT_EQ(p->Size(), 10);
  EXPECT_EQ(p->FieldNo(), 2);
  EXPECT_EQ(p->Attributes(), faRequired | faFixed);
  TVARNEXFieldDef* back = other.AddFieldDef();
  p->SetName("P");
  back->Assign(p);
  EXPECT_EQ(back->Name(), "P");
  EXPECT_TRUE(back->DefaultValue.empty());
}

TEST(IndexDefs, OptionsDescendingFieldsAndDisplayName) {
  TVARNEXIndexDefs defs(nullptr);
  TVARNEXIndexDef* d = defs.Add("ByNameCity", "A;B", 0);
  EXPECT_EQ(d->DescFields(), "");
  d->SetOptions(ixDescending);
  EXPECT_EQ(d->DescFields(), "A;B");
  TVARNEXIndexDef* e = defs.Add("Desc", "X;Y", ixUnique, "Y", icFull, true);
  EXPECT_EQ(e->Options(), ixUnique | ixDescending);
  EXPECT_EQ(e->Compression, icFull);
  EXPECT_TRUE(e->NoKeyStatistics);
  EXPECT_EQ(RefusalOf([&] { defs.Add("desc", "Z", 0); }), "Doppelter Indexname 'desc'");
  EXPECT_EQ(RefusalOf([&] { defs.Find("none"); }), "Index 'none' wurde nicht gefunden");
  TVARNEXIndexDef* primary = defs.Add("", "ID", ixPrimary);
  EXPECT_EQ(primary->DisplayName(), "<Primary>");
  EXPECT_EQ(d->DisplayName(), "ByNameCity");

  TIndexDefs platform_defs(nullptr);
  TIndexDef* p = platform_defs.Add("P", "Q", ixCaseInsensitive);
  e->Assign(p);
  EXPECT_EQ(e->Name(), "P");
  EXPECT_EQ(e->Fields(), "Q");
  EXPECT_EQ(e->Options(), ixCaseInsensitive);
  EXPECT_EQ(e->Compression, icNone);
  EXPECT_FALSE(e->NoKeyStatistics);
  TIndexDef* q = platform_defs.AddIndexDef();
  q->Assign(d);
  EXPECT_EQ(q->Name(), "ByNameCity");
  EXPECT_EQ(q->Fields(), "A;B");
  EXPECT_EQ(q->DescFields(), "A;B");
}

TEST(IndexDefs, GetIndexForFieldsPrefersTheExactListAndNeedsWholeFields) {
  TVARNEXIndexDefs defs(nullptr);
  defs.Add("NameCity", "Name;City", 0);
  EXPECT_EQ(defs.GetIndexForFields("Name", false)->Name(), "NameCity");
  defs.Add("Name", "Name", 0);
  defs.Add("Expr", "Na", ixExpression);
  EXPECT_EQ(defs.GetIndexForFields("name", false)->Name(), "Name");
  EXPECT_EQ(defs.GetIndexForFields("Na", false), nullptr);
  EXPECT_EQ(defs.GetIndexForFields("Name", true), nullptr);
  defs.Add("NameCI", "Name", ixCaseInsensitive);
  EXPECT_EQ(defs.GetIndexForFields("Name", true)->Name(), "NameCI");
  EXPECT_EQ(RefusalOf([&] { defs.FindIndexForFields("City"); }), "Kein Index für die Felder 'City' vorhanden");
}

}  // namespace
}  // namespace varnex
