// Items of scanned PCs and SNMP devices over a real database: this machine's scan made by
// trivok and imported by tessira, further PCs and devices beside it; new items from their
// scan data, links moved after the two questions, the rights, a missing device table.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "client/ClientRoutines.h"
#include "client/UpgradeScripts.h"
#include "client/views/InventarEdit.h"
#include "client/views/tests/views_test_support.h"
#include "snmp/CreateDBSQL.h"

namespace client::views {
namespace {

using Kind = ScriptedMessages::Kind;

class InventarLinkTest : public testing::TScannedSuite {
 protected:
  void SetUp() override {
    ImportAndConnect();
    if (HasFatalFailure()) return;
    dm_->DoInventarMsg = [this](int msg) { inventar_msgs_.push_back(msg); };
    form_ = std::make_unique<TfmInventarEdit>(*dm_);
    ASSERT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TPC_ID"), 1);
    host_ = dm_->SqlGetStr("SELECT HOSTNAME FROM TPC_ID WHERE PC_ID = 1");
    ASSERT_FALSE(host_.empty());
  }
  void TearDown() override {
    form_.reset();
    dm_.reset();
  }

  int AddPC(const std::string& host) {
    dm_->SqlExecute("INSERT INTO TPC_ID (HOSTNAME, SCANIP, REG_USER) VALUES ('" + host + "', '10.0.0.7', 'anna')");
    return dm_->SqlGetInt("SELECT MAX(PC_ID) FROM TPC_ID");
  }
  int AddItem(const std::string& name, const std::string& link_column = "", int link = 0) {
    const std::string uid = dm_->GetGUID();
    dm_->SqlExecute("INSERT INTO TINVENTAR (INV_NAME, UID" + (link_column.empty() ? "" : ", " + link_column) +
                    ") VALUES ('" + name + "', '" + uid + "'" + (link_column.empty() ? "" : ", " + std::to_string(link)) +
                    ")");
    return dm_->SqlGetInt("SELECT MAX(INVENTAR_ID) FROM TINVENTAR");
  }
  std::string Item(int id, const std::string& column) {
    return dm_->SqlGetStr("SELECT " + column + " FROM TINVENTAR WHERE INVENTAR_ID = " + std::to_string(id));
  }
  std::string ItemOf(const std::string& link_column, int link, const std::string& column) {
    return dm_->SqlGetStr("SELECT " + column + " FROM TINVENTAR WHERE " + link_column + " = " + std::to_string(link));
  }
  int Count(const std::string& where) { return dm_->SqlGetInt("SELECT COUNT(*) FROM TINVENTAR WHERE " + where); }
  std::string PC(int id, const std::string& column) {
    return dm_->SqlGetStr("SELECT " + column + " FROM TPC_ID WHERE PC_ID = " + std::to_string(id));
  }
  std::string Bios(int id, const std::string& column) {
    return dm_->SqlGetStr("SELECT " + column + " FROM TPC_BIOS WHERE PC_ID = " + std::to_string(id));
  }
  bool RightsRefused() const {
    for (const auto& m : msgs_.All())
      if (m.text == kNoRightsMessage) return true;
    return false;
  }
  void MakeDeviceTable() {
    LocalDatabase db(folder_.App() + "/Database");
    RunSchemaScript(db.Database(), std::string(kUpgradeScriptHeader) + tarvish::kCreateDBSQLScript);
  }

  std::unique_ptr<TfmInventarEdit> form_;
  std::vector<int> inventar_msgs_;
  std::string host_;
};

// Three PCs, the second already linked, the third without a BIOS row: two new items with the
// scan's values; a second import and entries that are no ids change nothing.
TEST_F(InventarLinkTest, PCImportMakesOneItemPerUnlinkedPC) {
  const int linked = AddPC("LINKED");
  dm_->SqlExecute("INSERT INTO TPC_BIOS (PC_ID, SYSTEMMODEL) VALUES (" + std::to_string(linked) + ", 'M2')");
  const int old_item = AddItem("OLD NAME", "PC_ID", linked);
  const int bare = AddPC("BARE");
  ASSERT_EQ(linked, 2);
  ASSERT_EQ(bare, 3);

  form_->PCImport("1,2,3");
  EXPECT_TRUE(msgs_.All().empty());
  EXPECT_EQ(Count("PC_ID IS NOT NULL"), 3);
  EXPECT_EQ(Count("PC_ID = 2"), 1);
  EXPECT_EQ(Item(old_item, "INV_NAME"), "OLD NAME");
  EXPECT_EQ(inventar_msgs_, (std::vector<int>{1, 1}));

  // This machine's item carries its scan's values.
  EXPECT_EQ(ItemOf("PC_ID", 1, "INV_NAME"), host_);
  EXPECT_EQ(ItemOf("PC_ID", 1, "INV_GRUPPE"), "PC-System");
  EXPECT_EQ(ItemOf("PC_ID", 1, "INV_HERSTELLER"), Bios(1, "SYSTEMMANUFACTURER"));
  EXPECT_EQ(ItemOf("PC_ID", 1, "INV_MODEL"), Bios(1, "SYSTEMMODEL"));
  EXPECT_EQ(ItemOf("PC_ID", 1, "INV_SERIENNUMMER"), Bios(1, "SYSTEMSERIAL"));
  EXPECT_EQ(ItemOf("PC_ID", 1, "INV_ANWENDER"), PC(1, "REG_USER"));
  EXPECT_EQ(ItemOf("PC_ID", 1, "INV_REMOTE_ADR"), PC(1, "SCANIP"));
  // The editor's rules: the insert defaults, the change log, the tags; the PC's search text.
  EXPECT_EQ(ItemOf("PC_ID", 1, "INV_STATUS_RADIO"), "Neu");
  EXPECT_EQ(ItemOf("PC_ID", 1, "UID").size(), 38u);
  EXPECT_NE(ItemOf("PC_ID", 1, "INV_CHANGE_LOG").find("[INV_NAME] = New -> " + host_), std::string::npos);
  EXPECT_NE(ItemOf("PC_ID", 1, "INV_TAGS").find("PC-System"), std::string::npos);
  EXPECT_NE(PC(1, "PC_TAGS").find("PC-System"), std::string::npos);

  // Without a BIOS row: no maker, model or serial.
  EXPECT_EQ(ItemOf("PC_ID", 3, "INV_NAME"), "BARE");
  EXPECT_EQ(ItemOf("PC_ID", 3, "INV_ANWENDER"), "anna");
  EXPECT_EQ(ItemOf("PC_ID", 3, "INV_REMOTE_ADR"), "10.0.0.7");
  for (const char* column : {"INV_HERSTELLER", "INV_MODEL", "INV_SERIENNUMMER"})
    EXPECT_EQ(dm_->SqlGetInt(std::string("SELECT COUNT(*) FROM TINVENTAR WHERE PC_ID = 3 AND ") + column + " IS NULL"),
              1)
        << column;

  form_->PCImport("1,2,3");
  form_->PCImport(" , x,2;3,99");
  form_->PCImport("");
  EXPECT_TRUE(msgs_.All().empty());
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TINVENTAR"), 3);
  EXPECT_FALSE(form_->Items.Active());
}

// Without CANINSERT the rights message shows once and the items made before stay.
TEST_F(InventarLinkTest, ImportsNeedTheRightToInsert) {
  AddPC("SECOND");
  dm_->DBRecht = kAllRights & ~CANINSERT;
  form_->PCImport("1,2");
  EXPECT_TRUE(RightsRefused());
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TINVENTAR"), 0);
  dm_->DBRecht = kAllRights;
  form_->PCImport("1");
  msgs_.Clear();
  dm_->DBRecht = kAllRights & ~CANINSERT;
  form_->PCImport("1,2");
  EXPECT_TRUE(RightsRefused());
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TINVENTAR"), 1);
}

// Before the SNMP scanner made its table the engine's message shows and nothing else
// happens; then devices become items by the device columns, a nameless one "<Empty>".
TEST_F(InventarLinkTest, SnmpImportWithAndWithoutTheDeviceTable) {
  form_->SnmpImport("1");
  ASSERT_EQ(msgs_.Count(Kind::kError), 1u);
  EXPECT_NE(msgs_.Texts(Kind::kError)[0].find("TTARVISH"), std::string::npos) << msgs_.Texts(Kind::kError)[0];
  EXPECT_TRUE(dm_->DBSession.Active());
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TINVENTAR"), 0);
  EXPECT_TRUE(inventar_msgs_.empty());
  msgs_.Clear();

  MakeDeviceTable();
  dm_->SqlExecute(
      "INSERT INTO TTARVISH (IPADR, SNMPLOCATION, SNMPNAME, SNMPDESCRIPTION, SNMPCONTACT, SNMPORGANIZATION, SNMPUSER) "
      "VALUES ('10.1.1.1', 'Keller', 'switch-1', 'Ein Switch', 'admin', 'Acme', 'u')");
  dm_->SqlExecute("INSERT INTO TTARVISH (IPADR) VALUES ('10.1.1.2')");
  dm_->SqlExecute("INSERT INTO TTARVISH (IPADR, SNMPNAME) VALUES ('10.1.1.3', 'printer')");
  AddItem("PRINTER ITEM", "SNMP_ID", 3);
  form_->SnmpImport("1,2,3");
  EXPECT_TRUE(msgs_.All().empty());
  EXPECT_EQ(Count("SNMP_ID IS NOT NULL"), 3);
  EXPECT_EQ(ItemOf("SNMP_ID", 1, "INV_NAME"), "switch-1");
  EXPECT_EQ(ItemOf("SNMP_ID", 1, "INV_GRUPPE"), "SNMP-System");
  EXPECT_EQ(ItemOf("SNMP_ID", 1, "INV_MODEL"), "SNMP");
  EXPECT_EQ(ItemOf("SNMP_ID", 1, "INV_HERSTELLER"), "Acme");
  EXPECT_EQ(ItemOf("SNMP_ID", 1, "INV_ANWENDER"), "admin");
  EXPECT_EQ(ItemOf("SNMP_ID", 1, "INV_STANDORT"), "Keller");
  EXPECT_EQ(ItemOf("SNMP_ID", 1, "INV_REMOTE_ADR"), "10.1.1.1");
  EXPECT_EQ(ItemOf("SNMP_ID", 1, "INV_BESCHREIBUNG"), "Ein Switch");
  EXPECT_EQ(ItemOf("SNMP_ID", 2, "INV_NAME"), "<Empty>");
  EXPECT_EQ(ItemOf("SNMP_ID", 3, "INV_NAME"), "PRINTER ITEM");
  EXPECT_EQ(inventar_msgs_, (std::vector<int>{1, 1}));
}

std::string Unlink(const std::string& name) {
  return "Die bestehende Verkn\xC3\xBCpfung \"" + name +
         "\" wird aufgehoben. Klicken Sie auf Ja um eine neue Verkn\xC3\xBCpfung zu setzen.";
}
std::string Relink(const std::string& name, const std::string& host) {
  return "Das Inventar \"" + name + "\" wird jetzt mit \"" + host + "\" verkn\xC3\xBCpft und der Inventarname ge\xC3\xA4ndert!";
}

// The two questions and what each answer leaves: the PC's link moved, kept, or (Yes then No)
// gone; relinking the PC's own item asks both and keeps the link under the host name.
TEST_F(InventarLinkTest, ChangePCLinkAsksBothQuestions) {
  struct Case {
    const char* what;
    bool own;               // the chosen item is the one linked now
    std::vector<bool> answers;
    int questions;
    bool old_linked, chosen_linked;
  };
  const Case cases[] = {
      {"yes, yes", false, {true, true}, 2, false, true},
      {"yes, no", false, {true, false}, 2, false, false},
      {"no", false, {false}, 1, true, false},
      {"own item", true, {true, true}, 2, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dm_->SqlExecute("DELETE FROM TINVENTAR");
    msgs_.Clear();
    inventar_msgs_.clear();
    const int old_item = AddItem("OLD", "PC_ID", 1);
    const int chosen = c.own ? old_item : AddItem("CHOSEN");
    for (bool a : c.answers) msgs_.Answer(a);
    form_->ChangePCLink({"UID=" + Item(chosen, "UID"), "PC_ID=1", "HOSTNAME=" + host_});
    const std::vector<std::string> asked = msgs_.Texts(Kind::kQuestion);
    ASSERT_EQ(asked.size(), static_cast<size_t>(c.questions));
    EXPECT_EQ(asked[0], Unlink("OLD"));
    if (c.questions == 2) {
      EXPECT_EQ(asked[1], Relink(c.own ? "OLD" : "CHOSEN", host_));
    }
    EXPECT_EQ(msgs_.Unscripted(), 0);
    EXPECT_EQ(Item(old_item, "PC_ID") == "1", c.old_linked);
    EXPECT_EQ(Item(chosen, "PC_ID") == "1", c.chosen_linked);
    if (c.chosen_linked) {
      EXPECT_EQ(Item(chosen, "INV_NAME"), host_);
      EXPECT_EQ(inventar_msgs_, (std::vector<int>{1}));
      EXPECT_NE(PC(1, "PC_TAGS").find(host_), std::string::npos);
    }
    EXPECT_EQ(Count("PC_ID = 1"), c.chosen_linked || c.old_linked ? 1 : 0);
  }
}

// A device's link moves the same way; a UID naming no item only takes the old link away;
// without CANEDIT the rights message shows and nothing changes.
TEST_F(InventarLinkTest, ChangeSnmpLinkAndTheRightToEdit) {
  const int old_item = AddItem("OLD", "SNMP_ID", 7);
  const int chosen = AddItem("CHOSEN");
  msgs_.SetDefaultAnswer(true);
  form_->ChangeSnmpLink({"UID=" + Item(chosen, "UID"), "SNMP_ID=7", "SNMPNAME=switch=7"});
  EXPECT_EQ(msgs_.Count(Kind::kQuestion), 2u);
  EXPECT_EQ(Item(old_item, "SNMP_ID"), "");
  EXPECT_EQ(Item(chosen, "SNMP_ID"), "7");
  EXPECT_EQ(Item(chosen, "INV_NAME"), "switch=7");

  form_->ChangeSnmpLink({"UID={no-such-item}", "SNMP_ID=7", "SNMPNAME=x"});
  EXPECT_EQ(Count("SNMP_ID = 7"), 0);

  AddItem("THIRD", "PC_ID", 1);
  msgs_.Clear();
  dm_->DBRecht = kAllRights & ~CANEDIT;
  form_->ChangePCLink({"UID=" + Item(chosen, "UID"), "PC_ID=1", "HOSTNAME=" + host_});
  EXPECT_TRUE(RightsRefused());
  EXPECT_EQ(ItemOf("PC_ID", 1, "INV_NAME"), "THIRD");
  EXPECT_EQ(Item(chosen, "PC_ID"), "");
}

}  // namespace
}  // namespace client::views
