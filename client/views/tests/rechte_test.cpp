// The rights editor: read-only without RECHTEVERWALTEN, the editor rule on TRECHTE, the
// last manager kept (an untick set back, a delete refused, a first row made manager), user
// names lowered, and the mask loaded again when it closes.
#include <gtest/gtest.h>

#include "client/views/Rechte.h"
#include "client/views/tests/views_test_support.h"

namespace client::views {
namespace {

using Kind = ScriptedMessages::Kind;

class RechteTest : public testing::TConnectedTest {
 protected:
  RechteTest() {
    editor_ = std::make_unique<TRechteFM>(*dm_);
  }
  int Column(const char* field) const { return editor_->Model.ColumnOfField(field); }
  int RowOf(const std::string& user) const {
    const auto& m = editor_->Model;
    for (int r = 0; r < m.rowCount(); ++r)
      if (m.data(m.index(r, Column("USERNAME"))).toString().toStdString() == user) return r;
    return -1;
  }
  bool SetManager(const std::string& user, bool on) {
    auto& m = editor_->Model;
    return m.setData(m.index(RowOf(user), Column("RECHTEVERWALTEN")), on ? Qt::Checked : Qt::Unchecked,
                     Qt::CheckStateRole);
  }
  bool Manager(const std::string& user) const {
    return dm_->SqlGetInt("SELECT COUNT(*) FROM TRECHTE WHERE USERNAME = '" + user + "' AND RECHTEVERWALTEN = True") == 1;
  }

  std::unique_ptr<TRechteFM> editor_;
};

TEST_F(RechteTest, TheLastManagerIsKept) {
  editor_->Prepare();
  EXPECT_FALSE(editor_->ReadOnly());
  EXPECT_EQ(editor_->Model.headerData(Column("USERNAME"), Qt::Horizontal).toString().toStdString(), kUserNameCaption);
  EXPECT_EQ(Column("RECHTE_ID"), -1);

  // The first row, saved with no manager stored, becomes one.
  editor_->AppendUser("Anna");
  EXPECT_EQ(msgs_.Texts(Kind::kInformation), (std::vector<std::string>{kLastManagerMessage}));
  ASSERT_GE(RowOf("anna"), 0);
  EXPECT_TRUE(Manager("anna"));

  // The only manager's untick is set back, with the message.
  msgs_.Clear();
  EXPECT_TRUE(SetManager("anna", false));
  EXPECT_EQ(msgs_.Texts(Kind::kInformation), (std::vector<std::string>{kLastManagerMessage}));
  EXPECT_TRUE(Manager("anna"));

  // Nor can the only manager's row be deleted.
  msgs_.Clear();
  EXPECT_FALSE(editor_->DeleteRow(RowOf("anna")));
  EXPECT_EQ(msgs_.Texts(Kind::kInformation), (std::vector<std::string>{kLastManagerMessage}));
  EXPECT_GE(RowOf("anna"), 0);

  // With a second manager both go through.
  msgs_.Clear();
  editor_->AppendUser("BERT");
  EXPECT_TRUE(msgs_.All().empty());
  EXPECT_FALSE(Manager("bert"));
  EXPECT_TRUE(SetManager("bert", true));
  EXPECT_TRUE(SetManager("anna", false));
  EXPECT_FALSE(Manager("anna"));
  EXPECT_TRUE(editor_->DeleteRow(RowOf("anna")));
  EXPECT_EQ(RowOf("anna"), -1);
  EXPECT_TRUE(msgs_.All().empty());
  EXPECT_TRUE(editor_->OK());

  // Closing loads the mask: the process user has no row now.
  editor_->Finish();
  EXPECT_EQ(dm_->DBRecht, 0u);
}

TEST_F(RechteTest, ARefusedSaveShowsTheMessageAndWhatIsStoredNow) {
  editor_->Prepare();
  // A new row without a name, in an empty table: refused, and nothing is left half-edited.
  editor_->RechteTable.Append();
  EXPECT_FALSE(editor_->OK());
  EXPECT_EQ(msgs_.Texts(Kind::kError).size(), 1u);
  EXPECT_EQ(editor_->RechteTable.State(), platform::db::dsBrowse);
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TRECHTE"), 0);

  editor_->AppendUser("anna");
  msgs_.Clear();
  // Another user adds a row while this one is edited into a row the engine refuses.
  dm_->SqlExecute("INSERT INTO TRECHTE (USERNAME) VALUES ('dora')");
  editor_->RechteTable.Edit();
  editor_->RechteTable.FindField("USERNAME")->Clear();
  EXPECT_FALSE(editor_->OK());
  EXPECT_EQ(msgs_.Texts(Kind::kError).size(), 1u);
  EXPECT_EQ(editor_->RechteTable.State(), platform::db::dsBrowse);
  EXPECT_GE(RowOf("anna"), 0);
  EXPECT_GE(RowOf("dora"), 0);
}

TEST_F(RechteTest, ReadOnlyWithoutTheRightAndTheEditorRuleApplies) {
  dm_->DBRecht = VIEWPC;
  editor_->Prepare();
  EXPECT_TRUE(editor_->ReadOnly());
  EXPECT_FALSE(editor_->Model.flags(editor_->Model.index(0, 0)) & Qt::ItemIsUserCheckable);
  editor_->Finish();

  // Managing rights without CANINSERT: the insert is refused with the message.
  dm_->DBRecht = RECHTEVERWALTEN;
  editor_->Prepare();
  EXPECT_FALSE(editor_->ReadOnly());
  editor_->AppendUser("carl");
  EXPECT_EQ(msgs_.Texts(Kind::kError), (std::vector<std::string>{kNoRightsMessage}));
  EXPECT_EQ(editor_->Model.rowCount(), 0);
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TRECHTE"), 0);
}

}  // namespace
}  // namespace client::views
