// TEXTSEARCH and TEXTOCCURS over string and memo fields, in cursor filters and in SQL: a table
// without a text index (every record's value matched by the cursor's word search) gives the
// rows the same table with a text index gives.
#include "engine/sql/tests/sql_table_fixture.h"

namespace varnex {
namespace {

class SqlTextSearch : public sqltest::SqlTableFixture {
 protected:
  // ID integer, NAME varchar(40), MEMO; Indexed: the text index on NAME and MEMO.
  void MakeItems(const std::string& name, bool indexed) {
    auto memo = testing::Field(3, "MEMO", dtBlob);
    memo.SubType = stMemo;
    std::vector<TVARNEXFieldDefinition> fields{testing::Field(1, "ID", dtInteger),
                                               testing::Field(2, "NAME", dtString, 40), memo};
    std::vector<TVARNEXIndexDefinition> all(32);
    all[0] = testing::Index("", {1}, true);
    if (indexed) {
      all[31].KeyFields[0] = 2;
      all[31].KeyFields[1] = 3;
    }
    std::unique_ptr<TVARNEXCursor> c(NewCursor(name, true));
    c->CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, 3, fields, 0, all, true);
    const struct {
      std::int32_t id;
      const char* name;
      const char* memo;
    } rows[] = {
        {1, "Notebook Dell", "Red laptop, second floor.\r\nBought with the docking station"},
        {2, "Dellx Monitor", "blue screen; blue cable"},
        {3, "", ""},
        {4, "Drucker", "{6F9619FF-8B86-D011-B42D-00C04FC964FF} {6F9619FF-8B86-D011-B42D-00C04FC964FA}"},
    };
    for (const auto& row : rows) {
      std::vector<std::uint8_t> r(c->RecordSize());
      c->InitRecord(r.data());
      c->PutField(1, r.data(), &row.id);
      if (*row.name) c->PutField(2, r.data(), row.name);
      if (*row.memo) {
        c->OpenBlob(3, r.data(), 2);
        c->PutBlob(3, r.data(), 0, row.memo, static_cast<std::uint32_t>(std::strlen(row.memo)));
      }
      c->AppendRecord(r.data());
    }
  }

  // The IDs the cursor's filter lets through, in ID order.
  std::string FilterIds(const std::string& table, const std::string& filter) {
    std::unique_ptr<TVARNEXCursor> c(NewCursor(table));
    c->OpenCursor();
    c->ActivateFilter(c->AddFilter(filter, nullptr, false, {}, false, true));
    std::string ids;
    std::vector<std::uint8_t> r(c->RecordSize());
    c->SetToBegin();
    while (c->GetNextRecord(r.data()) == ReadOK) {
      std::int32_t id = 0;
      bool blank = false;
      c->GetPhysicalField(1, r.data(), &id, blank);
      ids += (ids.empty() ? "" : ",") + std::to_string(id);
    }
    return ids;
  }

  static std::string Joined(const std::vector<std::string>& rows) {
    std::string out;
    for (const std::string& r : rows) out += (out.empty() ? "" : ",") + r;
    return out;
  }
};

TEST_F(SqlTextSearch, FiltersAndStatementsMatchWholeWordsWithAndWithoutTheTextIndex) {
  MakeItems("PLAIN", false);
  MakeItems("INDEXED", true);
  const struct {
    const char* condition;
    const char* ids;
  } cases[] = {
      // Whole words, any case: "Dell" is no word of "Dellx Monitor"; a trailing * takes the prefix.
      {"TEXTSEARCH('Dell' IN NAME)", "1"},
      {"TEXTSEARCH('dell' IN NAME)", "1"},
      {"TEXTSEARCH('Del*' IN NAME)", "1,2"},
      {"TEXTSEARCH('Dell Notebook' IN NAME)", "1"},
      {"TEXTSEARCH('Dell Monitor' IN NAME)", ""},
      // Memo words across punctuation and line breaks.
      {"TEXTSEARCH('laptop' IN MEMO)", "1"},
      {"TEXTSEARCH('floor docking' IN MEMO)", "1"},
      {"TEXTSEARCH('blue CABLE' IN MEMO)", "2"},
      {"TEXTSEARCH('bl*' IN MEMO)", "2"},
      {"TEXTSEARCH('nosuch' IN MEMO)", ""},
      {"TEXTSEARCH('{6F9619FF-8B86-D011-B42D-00C04FC964FA}' IN MEMO)", "4"},
      {"NOT TEXTSEARCH('laptop' IN MEMO)", "2,3,4"},
      {"TEXTSEARCH('blue' IN MEMO) OR TEXTSEARCH('Drucker' IN NAME)", "2,4"},
      {"ID > 1 AND TEXTSEARCH('Del*' IN NAME)", "2"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.condition);
    for (const char* table : {"PLAIN", "INDEXED"}) {
      EXPECT_EQ(FilterIds(table, k.condition), k.ids) << table;
      EXPECT_EQ(Joined(Result(std::string("SELECT ID FROM ") + table + " WHERE " + k.condition + " ORDER BY ID")),
                k.ids)
          << table;
    }
  }
  // In a join's condition and as a value of the select list.
  for (const char* table : {"PLAIN", "INDEXED"}) {
    SCOPED_TRACE(table);
    const std::string t(table);
    EXPECT_EQ(Joined(Result("SELECT A.ID, B.ID FROM " + t + " A INNER JOIN " + t +
                            " B ON B.ID = A.ID + 1 AND TEXTSEARCH('blue' IN B.MEMO) ORDER BY A.ID")),
              "1|2");
    EXPECT_EQ(Joined(Result("SELECT ID, TEXTOCCURS('blue' IN MEMO), TEXTSEARCH('red' IN MEMO) FROM " + t +
                            " ORDER BY ID")),
              "1|0|1,2|2|0,3|0|0,4|0|0");
  }
}

}  // namespace
}  // namespace varnex
