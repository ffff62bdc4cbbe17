// What the views rely on of the engine's support library, checked against the built engine
// over a 5200 database: the filter language of data sets, TEXTSEARCH over the item table's
// memo columns, and WildcardMatch.
#include <gtest/gtest.h>

#include "client/views/tests/views_test_support.h"
#include "engine/support/varnexlb_text.h"

namespace client::views {
namespace {

constexpr const char* kGuidA = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
constexpr const char* kGuidB = "{6F9619FF-8B86-D011-B42D-00C04FC964FA}";  // the last group differs

class SupportContract : public testing::TConnectedTest {
 protected:
  SupportContract() {
    // Names, tags, relations, a status that is Null for the last row, and a count.
    Insert("A", "'Dellx Monitor'", std::string("'") + kGuidA + "'", "'Neu'", 1);
    Insert("B", "'Notebook Dell'", std::string("'") + kGuidB + "'", "'Im Lager'", 2);
    Insert("O'Brien", "NULL", "NULL", "NULL", 3);
    items_.SetSessionName(dm_->DBSession.SessionName());
    items_.SetDatabaseName(dm_->myDatabase.DatabaseName());
    items_.SetTableName("TINVENTAR");
    dm_->OpenData(&items_);
    EXPECT_TRUE(msgs_.All().empty());
  }
  ~SupportContract() override { items_.Close(); }
  void Insert(const std::string& name, const std::string& tags, const std::string& relation, const std::string& status,
              int count) {
    std::string quoted = name;
    for (size_t at = quoted.find('\''); at != std::string::npos; at = quoted.find('\'', at + 2)) quoted.insert(at, "'");
    dm_->SqlExecute("INSERT INTO TINVENTAR (INV_NAME, INV_TAGS, BEZIEHUNG, INV_STATUS_RADIO, INV_ANZAHL) VALUES ('" +
                    quoted + "', " + tags + ", " + relation + ", " + status + ", " + std::to_string(count) + ")");
  }
  // The names of the rows the filter lets through, in table order.
  std::string Names(const std::string& filter) {
    items_.SetFiltered(false);
    items_.SetFilterText(filter);
    items_.SetFiltered(true);
    std::string names;
    for (items_.First(); !items_.Eof(); items_.Next())
      names += (names.empty() ? "" : ",") + items_.FieldByName("INV_NAME")->AsString();
    return names;
  }

  varnex::TVARNEXTable items_;
};

TEST_F(SupportContract, FilterLanguage) {
  struct Case {
    const char* filter;
    const char* names;
  } const cases[] = {
      {"INV_NAME = 'A'", "A"},
      {"INV_NAME = 'O''Brien'", "O'Brien"},
      {"INV_NAME <> 'A'", "B,O'Brien"},
      {"INV_STATUS_RADIO IS NULL", "O'Brien"},
      {"INV_NAME IN ('A', 'O''Brien')", "A,O'Brien"},
      {"INV_ANZAHL NOT IN (1, 3)", "B"},
      {"INV_NAME LIKE 'O%'", "O'Brien"},
      {"Upper(INV_STATUS_RADIO) = 'IM LAGER'", "B"},
      {"(INV_NAME = 'A' or INV_NAME = 'B') AnD INV_ANZAHL = 2", "B"},
      // Every character up to the blank separates tokens, line breaks and tabs too.
      {"INV_NAME\r\n=\t'A'", "A"},
  };
  for (const Case& c : cases) EXPECT_EQ(Names(c.filter), c.names) << c.filter;
  // A literal across a line break and an invalid expression raise the engine's error.
  for (const char* bad : {"INV_NAME = 'A\r\nB'", "INV_NAME = = 'A'", "NOSUCHCOLUMN = 1"}) {
    EXPECT_ANY_THROW(Names(bad)) << bad;
  }
}

TEST_F(SupportContract, TextSearchOverTheItemsMemos) {
  struct Case {
    const char* filter;
    const char* names;
  } const cases[] = {
      // Whole words: "Dell" is no word of "Dellx Monitor"; a trailing * matches the prefix.
      {"TEXTSEARCH('Dell' IN INV_TAGS)", "B"},
      {"TEXTSEARCH('dell' IN INV_TAGS)", "B"},
      {"TEXTSEARCH('Del*' IN INV_TAGS)", "A,B"},
      {"TEXTSEARCH('Dell Notebook' IN INV_TAGS)", "B"},
      {"TEXTSEARCH('Dell Monitor' IN INV_TAGS)", ""},
      // An item's UID finds only the rows listing that UID, not one differing in a group.
      {"TEXTSEARCH('{6F9619FF-8B86-D011-B42D-00C04FC964FF}' IN BEZIEHUNG)", "A"},
      {"TEXTSEARCH('{6F9619FF-8B86-D011-B42D-00C04FC964FA}' IN BEZIEHUNG)", "B"},
  };
  for (const Case& c : cases) EXPECT_EQ(Names(c.filter), c.names) << c.filter;
  // An empty literal has no word to look for: pinned as it is.
  const std::string empty = Names("TEXTSEARCH('' IN INV_TAGS)");
  EXPECT_EQ(empty, "A,B,O'Brien") << "TEXTSEARCH('' IN ...) lets " << empty << " through";
}

TEST(SupportContractWildcard, FileAndSqlModes) {
  struct Case {
    const char* text;
    const char* pattern;
    bool sql, case_sensitive;
    char escape;
    bool match;
  } const cases[] = {
      {"192.168.1.20", "192.168.*", false, false, 0, true},
      {"192.168.1.20", "192.168.*.2", false, false, 0, false},
      {"Anna", "an*", false, false, 0, true},
      {"Anna", "an*", false, true, 0, false},
      {"Anna", "*", false, false, 0, true},
      {"", "*", false, false, 0, true},
      {"", "", false, false, 0, true},
      {"", "a", false, false, 0, false},
      {"a?c", "a?c", false, false, 0, true},  // no single-character wildcard in file mode
      {"abc", "a?c", false, false, 0, false},
      {"abc", "a_c", true, false, 0, true},
      {"abbc", "a%c", true, false, 0, true},
      {"", "%", true, false, 0, true},
      {"a%c", "a\\%c", true, false, '\\', true},
      {"abc", "a\\%c", true, false, '\\', false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(varnex::WildcardMatch(c.text, c.pattern, c.sql, c.case_sensitive, c.escape), c.match)
        << c.text << " ~ " << c.pattern;
}

}  // namespace
}  // namespace client::views
