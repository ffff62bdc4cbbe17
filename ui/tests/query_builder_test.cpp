// The query builder's model: its SQL written from boxes and joins and read back, and the layout.
#include <gtest/gtest.h>

#include "ui/QueryBuilder.h"

namespace ui {
namespace {

// Checks the query builder's model by writing SQL from boxes and joins, reading that SQL into a
// second model and comparing what the second one writes, and by doing the same with layouts. Field
// names come from this lookup alone, where an empty list means the table does not exist. PC is
// known in both cases because one statement names it in lower case, and one DISK field holds a
// quote so that quoting is tested. The refusal test starts from the filled model of TwoJoined, so
// that a failed read can be seen to change nothing.
const TQueryBuilderModel::TFieldLookup kFields = [](const std::string& t) -> std::vector<std::string> {
  if (t == "PC" || t == "pc") return {"PC_ID", "NAME"};
  if (t == "DISK") return {"PC_ID", "SIZE", "Na\"me"};
  if (t == "OS") return {"PC_ID", "OS"};
  return {};
};

// DISK gets a position of its own so that the layout test can recognise it, and the join is given
// with DISK on the left so that its sides have to be turned in the SQL.
TQueryBuilderModel TwoJoined() {
  TQueryBuilderModel m;
  EXPECT_TRUE(m.AddTable("PC", kFields));
  EXPECT_TRUE(m.AddTable("DISK", kFields, 300, 40));
  EXPECT_TRUE(m.SetChecked("PC", "NAME", true));
  EXPECT_TRUE(m.SetChecked("DISK", "SIZE", true));
  EXPECT_TRUE(m.AddJoin({"DISK", "PC_ID", "PC", "PC_ID"}));
  return m;
}

TEST(QueryBuilderModel, WritesJoinedBoxesAndReadsThemBack) {
  TQueryBuilderModel m = TwoJoined();
  EXPECT_FALSE(m.AddTable("PC", kFields)) << "a table once";
  EXPECT_FALSE(m.AddTable("NONE", kFields));
  EXPECT_FALSE(m.AddJoin({"PC", "PC_ID", "DISK", "PC_ID"})) << "the same join turned";
  EXPECT_FALSE(m.AddJoin({"PC", "NOPE", "DISK", "PC_ID"}));
  EXPECT_FALSE(m.AddJoin({"PC", "PC_ID", "PC", "NAME"}));
  const std::string sql = m.Sql();
  // PC was added first and so follows FROM; the ON clause names the earlier box first, although
  // the join was added from DISK.
  EXPECT_EQ(sql,
            "SELECT \"PC\".\"NAME\", \"DISK\".\"SIZE\"\nFROM \"PC\"\n"
            "INNER JOIN \"DISK\" ON \"PC\".\"PC_ID\" = \"DISK\".\"PC_ID\"");

  TQueryBuilderModel back;
  // The SQL has to be read first, since it creates the boxes that the layout then places.
  ASSERT_TRUE(back.ReadSql(sql, kFields));
  ASSERT_TRUE(back.ReadLayout(m.Layout()));
  ASSERT_EQ(back.Tables().size(), 2u);
  EXPECT_EQ(back.Tables()[1].Name, "DISK");
  EXPECT_EQ(back.Tables()[1].X, 300);
  EXPECT_EQ(back.Tables()[1].Y, 40);
  // Checked runs parallel to the lookup's fields: PC has PC_ID and NAME, so only NAME is checked.
  EXPECT_EQ(back.Tables()[0].Checked, (std::vector<bool>{false, true}));
  EXPECT_EQ(back.Tables()[1].Checked, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(back.Joins(), (std::vector<TBuilderJoin>{{"PC", "PC_ID", "DISK", "PC_ID"}}));
  EXPECT_EQ(back.Sql(), sql);

  // A third box joined to the second, a fourth to none; no field checked: *.
  TQueryBuilderModel wide;
  wide.AddTable("OS", kFields);
  wide.AddTable("PC", kFields);
  wide.AddTable("DISK", kFields);
  wide.AddJoin({"DISK", "PC_ID", "PC", "PC_ID"});
  wide.AddJoin({"DISK", "Na\"me", "PC", "NAME"});
  // OS has no join, so PC follows after a comma; both joins of DISK share one ON, and the quote in
  // the field name is doubled.
  EXPECT_EQ(wide.Sql(), "SELECT *\nFROM \"OS\"\n, \"PC\"\nINNER JOIN \"DISK\" ON \"PC\".\"PC_ID\" = "
                        "\"DISK\".\"PC_ID\" AND \"PC\".\"NAME\" = \"DISK\".\"Na\"\"me\"");
  TQueryBuilderModel wide_back;
  ASSERT_TRUE(wide_back.ReadSql(wide.Sql(), kFields));
  EXPECT_EQ(wide_back.Sql(), wide.Sql());
  wide.RemoveTable("PC");
  EXPECT_TRUE(wide.Joins().empty());
}

TEST(QueryBuilderModel, ReadsOnlyTheBuildersForm) {
  // Lower case, brackets, bare names, a closing semicolon, a plain JOIN and either order of the ON
  // sides are all accepted.
  const char* const read[] = {
      "select pc.name from pc",
      "SELECT [PC].[NAME], \"DISK\".SIZE FROM PC INNER JOIN DISK ON DISK.PC_ID = PC.PC_ID;",
      "SELECT * FROM PC JOIN DISK ON PC.PC_ID = DISK.PC_ID, OS",
  };
  for (const char* sql : read) {
    TQueryBuilderModel m;
    EXPECT_TRUE(m.ReadSql(sql, kFields)) << sql;
  }
  const char* const refused[] = {
      "",
      "DELETE FROM PC",
      "SELECT * FROM PC WHERE PC.PC_ID = 1",
      "SELECT NAME FROM PC",
      "SELECT * FROM PC, PC",
      "SELECT * FROM PC INNER JOIN DISK ON OS.PC_ID = DISK.PC_ID",
      "SELECT * FROM PC INNER JOIN DISK ON PC.PC_ID = PC.NAME",
      "SELECT * FROM PC INNER JOIN DISK",
      "SELECT * FROM PC LEFT OUTER JOIN DISK ON PC.PC_ID = DISK.PC_ID",
      "SELECT * FROM PC; DELETE FROM PC",
      "SELECT * FROM \"PC",
      "SELECT * FROM NONE",
      "SELECT PC.NOPE FROM PC",
      "SELECT OS.OS FROM PC",
      "SELECT * FROM PC ORDER BY PC.NAME",
  };
  for (const char* sql : refused) {
    TQueryBuilderModel m = TwoJoined();
    // A refused statement must leave the boxes and joins as they were.
    const std::string before = m.Sql();
    EXPECT_FALSE(m.ReadSql(sql, kFields)) << sql;
    EXPECT_EQ(m.Sql(), before) << sql;
  }
}

TEST(QueryBuilderModel, LayoutRefusesWhatIsNotOurs) {
  const TBuilderLayout layout{{{"PC", 1.5, -2}, {"DISK", 300, 40}}, {{"PC", "PC_ID", "DISK", "PC_ID"}}};
  EXPECT_EQ(ParseBuilderLayout(FormatBuilderLayout(layout)), layout);
  const char* const refused[] = {
      "",
      "SELECT * FROM PC",
      "{}",
      R"({"version":2,"tables":[],"joins":[]})",
      R"({"version":1,"tables":[],"joins":[],"more":1})",
      R"({"version":1,"tables":[{"name":"PC","x":1}],"joins":[]})",
      R"({"version":1,"tables":[{"name":"PC","x":1,"y":1e300}],"joins":[]})",
      R"({"version":1,"tables":[{"name":"","x":1,"y":1}],"joins":[]})",
      R"({"version":1,"tables":[],"joins":[{"left":"PC","leftField":"PC_ID","right":"DISK"}]})",
      R"({"version":1,"tables":"PC","joins":[]})",
  };
  for (const char* text : refused) EXPECT_FALSE(ParseBuilderLayout(text).has_value()) << text;
  // The positions and joins of a layout go only to the boxes there.
  TQueryBuilderModel m;
  m.ReadSql("SELECT * FROM PC, DISK", kFields);
  // The SQL gave two boxes and no join, so the single join below comes from the layout.
  ASSERT_TRUE(m.ReadLayout(FormatBuilderLayout(layout)));
  EXPECT_EQ(m.Tables()[0].X, 1.5);
  EXPECT_EQ(m.Joins().size(), 1u);
  EXPECT_FALSE(m.ReadLayout("<former builder layout/>"));
}

}  // namespace
}  // namespace ui
