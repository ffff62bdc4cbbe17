// The stored grid layout: written and read back alike, damaged texts refused (the grid keeps
// its design), and the round trip through the user's GridStore.
#include <gtest/gtest.h>

#include "client/SettingsStore.h"
#include "ui/GridLayout.h"
#include "ui/tests/ui_test_support.h"

namespace ui {
namespace {

TGridLayout Sample() {
  TGridLayout l;
  // Each column has its field, position, width and visibility. The list's order differs from the
  // positions: NAME is at 0, COLOR at 1 and the hidden ID at 2, so a reader that took the list's
  // order for the position would be noticed.
  l.Columns = {{"ID", 2, 40, false}, {"NAME", 0, 180, true}, {"COLOR", 1, 60, true}};
  l.SortField = "NAME";
  l.SortDescending = true;
  l.Group = {"COLOR"};
  l.Summaries = {{"ID", "count"}, {"COLOR", "sum"}};
  l.FilterRow = true;
  // The quote, the umlaut and the backslash have to survive JSON's escaping.
  l.Filters = {{"NAME", "Del*"}, {"COLOR", QString::fromUtf8("\"ä\\")}};
  return l;
}

TEST(GridLayout, WritesAndReadsBackTheSame) {
  const QByteArray text = FormatGridLayout(Sample());
  const std::optional<TGridLayout> back = ParseGridLayout(text);
  // ASSERT stops the test here, since reading an empty optional on the next line would be
  // undefined.
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, Sample());
  // Writing the parsed layout again gives the same bytes, so a stored text can be compared as it
  // stands.
  EXPECT_EQ(FormatGridLayout(*back), text);
  // No sort and no grouping.
  TGridLayout plain;
  // SortField stays unset. A sort object with an empty field is among the refused texts below, so
  // the writer cannot express "no sort" that way and still be read back.
  plain.Columns = {{"A", 0, 10, true}};
  ASSERT_TRUE(ParseGridLayout(FormatGridLayout(plain)));
  EXPECT_EQ(*ParseGridLayout(FormatGridLayout(plain)), plain);
}

TEST(GridLayout, DamagedTextsAreRefused) {
  // Nothing is repaired or filled in: a missing column list, a negative width, a width as text, a
  // position of 0.5, an unknown kind, a filter without its text, half a surrogate pair, 1 in place
  // of true and an empty sort field each cost the whole layout.
  const char* cases[] = {
      "",
      "not json",
      "[]",
      "{\"version\":2,\"columns\":[],\"group\":[],\"summaries\":[],\"filterRow\":true,\"filters\":[]}",
      "{\"version\":1,\"group\":[],\"summaries\":[],\"filterRow\":true,\"filters\":[]}",
      "{\"version\":1,\"columns\":[{\"field\":\"A\",\"position\":0,\"width\":-5,\"visible\":true}],\"group\":[],"
      "\"summaries\":[],\"filterRow\":true,\"filters\":[]}",
      "{\"version\":1,\"columns\":[{\"field\":\"A\",\"position\":0,\"width\":\"10\",\"visible\":true}],\"group\":[],"
      "\"summaries\":[],\"filterRow\":true,\"filters\":[]}",
      "{\"version\":1,\"columns\":[{\"field\":\"A\",\"position\":0.5,\"width\":10,\"visible\":true}],\"group\":[],"
      "\"summaries\":[],\"filterRow\":true,\"filters\":[]}",
      "{\"version\":1,\"columns\":[],\"group\":[],\"summaries\":[{\"field\":\"A\",\"kind\":\"avg\"}],"
      "\"filterRow\":true,\"filters\":[]}",
      "{\"version\":1,\"columns\":[],\"group\":[],\"summaries\":[],\"filterRow\":true,\"filters\":[[\"A\"]]}",
      "{\"version\":1,\"columns\":[],\"group\":[\"\\ud800\"],\"summaries\":[],\"filterRow\":true,\"filters\":[]}",
      "{\"version\":1,\"columns\":[],\"group\":[],\"summaries\":[],\"filterRow\":1,\"filters\":[]}",
      "{\"version\":1,\"columns\":[],\"sort\":{\"field\":\"\",\"descending\":false},\"group\":[],\"summaries\":[],"
      "\"filterRow\":true,\"filters\":[]}",
  };
  for (const char* text : cases) EXPECT_FALSE(ParseGridLayout(QByteArray(text))) << text;
}

TEST(GridLayout, GridStoreRoundTrip) {
  const ui::testing::ScopedUserStore store;
  // A name with nothing stored gives no layout, the same answer as for a damaged text, so a caller
  // cannot tell the two apart.
  EXPECT_FALSE(LoadGridLayout("TestGrid"));
  SaveGridLayout("TestGrid", Sample());
  std::string stored;
  // The raw value is read past LoadGridLayout to show that the store holds exactly the formatted
  // text.
  ASSERT_TRUE(client::LoadGridStore("TestGrid", &stored));
  EXPECT_EQ(QByteArray::fromStdString(stored), FormatGridLayout(Sample()));
  ASSERT_TRUE(LoadGridLayout("TestGrid"));
  EXPECT_EQ(*LoadGridLayout("TestGrid"), Sample());
  // A damaged value keeps the design.
  const std::string damaged = "{\"version\":1,\"columns\":[";
  // Written directly to the store, because SaveGridLayout takes a layout and could not produce
  // this cut-off text.
  client::SaveGridStore("TestGrid", &damaged);
  EXPECT_FALSE(LoadGridLayout("TestGrid"));
}

// A pivot layout: the same text back, through PivotStore\<name>; damaged or self-contradicting
// texts refused.
TEST(PivotLayout, PivotStoreRoundTripAndDamagedTexts) {
  const ui::testing::ScopedUserStore store;
  TPivotLayout l;
  l.Rows = {"ABTEILUNG", "RAUM"};
  l.Columns = {"JAHR"};
  l.Data = {{"PREIS", "sum"}, {"INV_ID", "count"}};
  l.Hidden = {QString::fromUtf8("NOTIZ\"\xC3\xA4")};
  l.GrandTotals = false;
  EXPECT_FALSE(LoadPivotLayout("Installationen"));
  SavePivotLayout("Installationen", l);
  std::string stored;
  ASSERT_TRUE(client::LoadPivotStore("Installationen", &stored));
  EXPECT_EQ(QByteArray::fromStdString(stored), FormatPivotLayout(l));
  ASSERT_TRUE(LoadPivotLayout("Installationen"));
  EXPECT_EQ(*LoadPivotLayout("Installationen"), l);
  EXPECT_FALSE(LoadGridLayout("Installationen"));  // a store of its own

  // The objects fail for a missing grandTotals, another version, an empty name, a number as a
  // name, an unknown kind and a field placed twice. Names are compared without case, so "A" as a
  // row and "a" as a column are the same field.
  const char* damaged[] = {
      "",
      "{\"version\":1,\"rows\":[],\"columns\":[],\"data\":[],\"hidden\":[]}",
      "{\"version\":2,\"rows\":[],\"columns\":[],\"data\":[],\"hidden\":[],\"grandTotals\":true}",
      "{\"version\":1,\"rows\":[\"\"],\"columns\":[],\"data\":[],\"hidden\":[],\"grandTotals\":true}",
      "{\"version\":1,\"rows\":[1],\"columns\":[],\"data\":[],\"hidden\":[],\"grandTotals\":true}",
      "{\"version\":1,\"rows\":[],\"columns\":[],\"data\":[{\"field\":\"A\",\"kind\":\"avg\"}],\"hidden\":[],"
      "\"grandTotals\":true}",
      // A field in two places.
      "{\"version\":1,\"rows\":[\"A\"],\"columns\":[\"a\"],\"data\":[],\"hidden\":[],\"grandTotals\":true}",
      "{\"version\":1,\"rows\":[\"A\"],\"columns\":[],\"data\":[{\"field\":\"A\",\"kind\":\"sum\"}],"
      "\"hidden\":[],\"grandTotals\":true}",
  };
  for (const char* text : damaged) EXPECT_FALSE(ParsePivotLayout(QByteArray(text))) << text;
  // Number 6, counted from 0, is the text with "A" and "a": valid JSON that contradicts itself.
  // Loading has to refuse it just as parsing does; a text inserted before it would shift the
  // number.
  const std::string text = damaged[6];
  client::SavePivotStore("Installationen", &text);
  EXPECT_FALSE(LoadPivotLayout("Installationen"));
}

}  // namespace
}  // namespace ui
