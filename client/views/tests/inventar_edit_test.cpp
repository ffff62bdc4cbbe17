// The item editor's shared rules over the real item table: the search tags.
#include <gtest/gtest.h>

#include "client/views/InventarEdit.h"
#include "client/views/tests/views_test_support.h"

namespace client::views {
namespace {

TEST(InvTags, SortedOnceIgnoringCaseWithTheDescriptionAlways) {
  struct Case {
    const char* name;
    std::string description;
    std::vector<std::string> texts;
    std::string tags;
  } const cases[] = {
      {"empty description first", "", {"Drucker", "Lager"}, "\r\nDrucker\r\nLager"},
      {"once, any case, sorted", "HP", {"lager", "Drucker", "LAGER", "", "hp"}, "Drucker\r\nHP\r\nlager"},
      {"umlauts compared", "", {"\xC3\x9C" "bung", "\xC3\xBC" "bung"}, "\r\n\xC3\x9C" "bung"},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildTagText(c.description, c.texts), c.tags) << c.name;
}

class InvTagsTest : public testing::TConnectedTest {};

TEST_F(InvTagsTest, TheItemsStringFieldsWithoutTheUnloggedOnes) {
  varnex::TVARNEXTable items;
  items.SetSessionName(dm_->DBSession.SessionName());
  items.SetDatabaseName(dm_->myDatabase.DatabaseName());
  items.SetTableName("TINVENTAR");
  dm_->OpenData(&items);
  items.Append();
  items.FieldByName("INV_NAME")->SetAsString("Laptop");
  items.FieldByName("INV_STANDORT")->SetAsString("lager");
  items.FieldByName("INV_RAUM")->SetAsString("Lager");
  items.FieldByName("UID")->SetAsString("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
  items.FieldByName("BEZIEHUNG")->SetAsString("{00000000-0000-0000-0000-000000000001}");
  items.FieldByName("INV_GARANTIE_INFO")->SetAsString("nur Memo");
  BuildInvTags(items);
  items.Post();
  EXPECT_EQ(items.FieldByName("INV_TAGS")->AsString(), "\r\nlager\r\nLaptop");
  items.Edit();
  items.FieldByName("INV_BESCHREIBUNG")->SetAsString("Zweiter Stock");
  BuildInvTags(items);
  items.Post();
  EXPECT_EQ(items.FieldByName("INV_TAGS")->AsString(), "lager\r\nLaptop\r\nZweiter Stock");
  EXPECT_TRUE(IsUnloggedField("uid"));
  EXPECT_FALSE(IsUnloggedField("INV_NAME"));
  items.Close();
}

}  // namespace
}  // namespace client::views
