// Item properties over a real database: sets and names, assigning a set to an item (twice,
// only the missing names), a deleted name keeping its value row, the value list's drop-down
// rule and deleting an item's properties.
#include <gtest/gtest.h>

#include "client/views/PropertyEdit.h"
#include "client/views/tests/views_test_support.h"

namespace client::views {
namespace {

using Kind = ScriptedMessages::Kind;

class PropertyEditTest : public testing::TConnectedTest {
 protected:
  PropertyEditTest() {
    form_ = std::make_unique<TPropertyEditFm>(*dm_);
  }
  int Values(int item) {
    return dm_->SqlGetInt("SELECT COUNT(*) FROM TPROPERTYVALUES WHERE INV_ID = " + std::to_string(item));
  }
  // A set with its names (value lists joined by CR LF); its PROPERTY_ID.
  int MakeSet(const std::string& set, const std::vector<std::pair<std::string, std::string>>& names) {
    EXPECT_TRUE(form_->Prepare(0, 0));
    form_->InsertSet(set);
    const int id = form_->Sets.FieldByName("PROPERTY_ID")->AsInteger();
    for (const auto& [name, list] : names) {
      form_->NewName();
      form_->Names.FieldByName("NAME")->SetAsString(name);
      if (!list.empty()) form_->Names.FieldByName("VALUELIST")->SetAsString(list);
    }
    form_->Finish(2);
    return id;
  }
  int NameId(const std::string& name) {
    return dm_->SqlGetInt("SELECT PROPERTYNAMES_ID FROM TPROPERTYNAMES WHERE NAME = '" + name + "'");
  }

  std::unique_ptr<TPropertyEditFm> form_;
};

TEST_F(PropertyEditTest, AssigningASetAddsOnlyTheMissingNames) {
  const int notebook = MakeSet("Notebook", {{"RAM", ""}, {"Farbe", "rot\r\ngr\xC3\xBCn"}});
  const int printer = MakeSet("Drucker", {{"Toner", ""}});
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TPROPERTYNAMES WHERE PROPERTY_ID = " + std::to_string(notebook)), 2);
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TPROPERTYNAMES WHERE PROPERTY_ID = " + std::to_string(printer)), 1);

  // The set shown first is PID's; result 1 assigns it; twice gives no second row.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(form_->Prepare(notebook, 7));
    EXPECT_EQ(form_->SetName(), "Notebook");
    EXPECT_EQ(form_->NameModel.rowCount(), 2);
    EXPECT_EQ(form_->Finish(1), 1);
    EXPECT_EQ(Values(7), 2) << round;
  }
  // A stored value stays; a further name of the set is added alone.
  dm_->SqlExecute("UPDATE TPROPERTYVALUES SET VALUE = '16 GB' WHERE PROPERTYNAMES_ID = " + std::to_string(NameId("RAM")));
  ASSERT_TRUE(form_->Prepare(notebook, 7));
  form_->NewName();
  form_->Names.FieldByName("NAME")->SetAsString("CPU");
  form_->Finish(1);  // the pending name is posted first
  EXPECT_EQ(Values(7), 3);
  EXPECT_EQ(dm_->SqlGetStr("SELECT VALUE FROM TPROPERTYVALUES WHERE INV_ID = 7 AND PROPERTYNAMES_ID = " +
                           std::to_string(NameId("RAM"))),
            "16 GB");
  // "Schließen" saves the edits only; an unknown PID shows the first set.
  ASSERT_TRUE(form_->Prepare(4711, 8));
  EXPECT_EQ(form_->SetName(), "Notebook");
  form_->RenameSet("Laptop");
  form_->RenameSet("");
  EXPECT_EQ(form_->Finish(2), 2);
  EXPECT_EQ(Values(8), 0);
  EXPECT_EQ(dm_->SqlGetStr("SELECT NAME FROM TPROPERTY WHERE PROPERTY_ID = " + std::to_string(notebook)), "Laptop");

  // A deleted name keeps its value row.
  ASSERT_TRUE(form_->Prepare(notebook, 0));
  ASSERT_TRUE(form_->Names.Locate("NAME", platform::db::Variant("CPU"), {}));
  form_->DeleteName();
  form_->Finish(2);
  EXPECT_EQ(NameId("CPU"), 0);
  EXPECT_EQ(Values(7), 3);
  EXPECT_TRUE(msgs_.All().empty()) << msgs_.All()[0].text;
}

TEST_F(PropertyEditTest, AValueListAcceptsOnlyItsValues) {
  MakeSet("Notebook", {{"Farbe", "rot\r\ngr\xC3\xBCn\r\n"}, {"RAM", ""}});
  const std::vector<std::string> colours = PropertyValueList(*dm_, NameId("Farbe"));
  EXPECT_EQ(colours, (std::vector<std::string>{"rot", "gr\xC3\xBCn"}));
  struct Case {
    const char* typed;
    std::optional<std::string> stored;
  } const cases[] = {{"rot", "rot"}, {"GR\xC3\x9CN", "gr\xC3\xBCn"}, {"blau", std::nullopt}, {"", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(AcceptPropertyValue(colours, c.typed), c.stored) << c.typed;
  // No list: any text.
  EXPECT_TRUE(PropertyValueList(*dm_, NameId("RAM")).empty());
  EXPECT_EQ(AcceptPropertyValue({}, "16 GB"), "16 GB");
}

TEST_F(PropertyEditTest, DeletingAnItemsPropertiesNeedsTheRightAndAYes) {
  const int set = MakeSet("Notebook", {{"RAM", ""}, {"CPU", ""}});
  ASSERT_TRUE(form_->Prepare(set, 5));
  form_->Finish(1);
  ASSERT_TRUE(form_->Prepare(set, 6));
  form_->Finish(1);
  dm_->DBRecht = kAllRights & ~CANDELETE;
  EXPECT_FALSE(DeleteProperties(*dm_, 5));
  EXPECT_EQ(msgs_.Texts(Kind::kError), (std::vector<std::string>{kNoRightsMessage}));
  dm_->DBRecht = kAllRights;
  msgs_.Answer(false);
  EXPECT_FALSE(DeleteProperties(*dm_, 5));
  EXPECT_EQ(Values(5), 2);
  msgs_.Answer(true);
  EXPECT_TRUE(DeleteProperties(*dm_, 5));
  EXPECT_EQ(Values(5), 0);
  EXPECT_EQ(Values(6), 2);
  EXPECT_EQ(msgs_.Texts(Kind::kQuestion), (std::vector<std::string>{kDeletePropertiesQuestion, kDeletePropertiesQuestion}));
}

}  // namespace
}  // namespace client::views
