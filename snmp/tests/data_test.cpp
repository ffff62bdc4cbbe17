#include <gtest/gtest.h>

#include <filesystem>

#include "client/SchemaTools.h"
#include "snmp/SnmpMgr.h"
#include "snmp/tests/snmp_test_util.h"

namespace tarvish::testing {
namespace {

namespace fs = std::filesystem;
using platform::db::Variant;

std::map<std::string, fs::file_time_type> FileTimes(const std::string& dir) {
  std::map<std::string, fs::file_time_type> times;
  for (const auto& e : fs::directory_iterator(dir)) times[e.path().filename().string()] = e.last_write_time();
  return times;
}

class DataTest : public TarvishFixture {};

TEST_F(DataTest, FirstStartCreatesTablesAndSettingsRowSecondChangesNothing) {
  std::string schema;
  {
    auto dm = Make();
    ASSERT_TRUE(dm->myDatabase.Connected());
    dm->EnsureSettingsRow();
    schema = client::DumpSchema(dm->myDatabase.Handle());
    EXPECT_NE(schema.find("TSNMPCONFIG"), std::string::npos);
    for (const char* idx : {"SNMP_ID_IDX", "MACADR_IDX", "IPADR_IDX"}) EXPECT_NE(schema.find(idx), std::string::npos) << idx;
    EXPECT_EQ(CountRows(*dm, kConfigTable), 1);
    auto& c = dm->SnmpConfigTable;
    EXPECT_EQ(c.FieldByName("NAME")->AsString(), "SNMP Einstellung 0");
    EXPECT_EQ(c.FieldByName("COMMUNITY")->AsString(), "public");
    EXPECT_EQ(c.FieldByName("SNMPPORT")->AsInteger(), 161);
    EXPECT_EQ(c.FieldByName("SNMPVERSION")->AsInteger(), 0);
    EXPECT_EQ(c.FieldByName("SNMPWALKSTARTOID")->AsString(), "1.3.6.1.2");
    EXPECT_EQ(c.FieldByName("OID_UPTIME")->AsString(), "1.3.6.1.2.1.1.3.0");
    EXPECT_FALSE(dm->UseVendorTable);
  }
  const auto times = FileTimes(App() + "/Database");
  auto dm = Make();
  dm->EnsureSettingsRow();
  EXPECT_EQ(client::DumpSchema(dm->myDatabase.Handle()), schema);
  EXPECT_EQ(CountRows(*dm, kConfigTable), 1);
  EXPECT_EQ(FileTimes(App() + "/Database"), times);
}

TEST_F(DataTest, VendorOrganisationFromTheVendorTable) {
  MakeVendorTable(*Make(), {{"9", "ciscoSystems"}, {"8072", "net-snmp"}}, true);
  auto dm = Make();
  EXPECT_TRUE(dm->UseVendorTable);
  EXPECT_EQ(dm->VendorOrganisation("1.3.6.1.4.1.9.1.516"), "ciscoSystems");
  EXPECT_EQ(dm->VendorOrganisation("1.3.6.1.4.1.8072"), "net-snmp");
  EXPECT_EQ(dm->VendorOrganisation("1.3.6.1.4.1.77.1"), "");
  // Eleven characters: nothing is looked up (the table stays closed).
  EXPECT_EQ(dm->VendorOrganisation("1.3.6.1.2.1"), "");
  EXPECT_FALSE(dm->VendorTable.Active());
}

TEST(ValueTypeNameTest, Table) {
  const std::pair<int, const char*> cases[] = {
      {2, "Integer"},      {4, "OctetString"}, {5, "Null"},        {6, "ObjectId"},
      {64, "IPAddress"},   {65, "Counter32"},  {66, "Gauge32"},    {67, "TimeTicks"},
      {68, "Opaque"},      {69, "NSAP"},       {70, "Counter64"},  {71, "UnsignedInteger32"},
      {128, "NoSuchObject"}, {129, "NoSuchInstance"}, {130, "EndOfMibView"},
      {3, "Unknow"},       {7, "Unknow"},      {0, "Unknow"},      {255, "Unknow"}};
  for (const auto& [code, name] : cases) EXPECT_EQ(ValueTypeName(code), name) << code;
}

// Identifier texts as the settings hold them: numeric, no leading dot, no leading zero; one
// that is taken reads back as the same text.
TEST(OidTextTest, ParsedOnlyInTheFormAgentsAnswerWith) {
  const std::pair<const char*, bool> cases[] = {
      {"1.3.6.1.2.1.1.5.0", true}, {"0.0", true}, {"4294967295", true}, {"1.03", false},
      {"04.299", false},          {".1.3", false}, {"1..3", false},   {"1.3.", false},
      {"4294967296", false},      {"", false},     {"1.x", false}};
  for (const auto& [text, ok] : cases) {
    std::vector<unsigned long> oid;
    EXPECT_EQ(tarvish::ParseOid(text, &oid), ok) << text;
    if (ok) {
      EXPECT_EQ(tarvish::OidText(oid.data(), oid.size()), text);
    }
  }
}

TEST_F(DataTest, WalkTableCreatedOnceThenReused) {
  auto dm = Make();
  const std::string db = dm->myDatabase.DatabaseName();
  ASSERT_TRUE(dm->CreateWalkTable("02-00-00-00-00-01", db, "walkpass"));
  dm->SnmpWalkTable.SetTableName("02-00-00-00-00-01");
  dm->SnmpWalkTable.Open();
  dm->SnmpWalkTable.AppendRecord({Variant("1.3.6.1"), Variant("x"), Variant("OctetString")});
  dm->SnmpWalkTable.Close();
  const auto times = FileTimes(App() + "/Database");
  EXPECT_TRUE(dm->CreateWalkTable("02-00-00-00-00-01", db, "walkpass"));
  EXPECT_EQ(CountRows(*dm, "02-00-00-00-00-01"), 1) << "the existing table is kept";
  varnex::TVARNEXTable t;
  t.SetSessionName(dm->DBSession.SessionName());
  t.SetDatabaseName(db);
  t.SetTableName("02-00-00-00-00-01");
  EXPECT_TRUE(t.Encrypted());
  // A name that is no MAC text never becomes a table.
  for (const char* bad : {"../x", "TTARVISH", "02-00-00-00-00-0g"}) EXPECT_FALSE(dm->CreateWalkTable(bad, db, "")) << bad;
  EXPECT_EQ(FileTimes(App() + "/Database"), times);
}

TEST(RoutinesTest, SelectionLinesCutsAndText) {
  EXPECT_EQ(GetIDListFromSelected({{"02-00-00-00-00-01", "127.0.0.1"}, {"AA-BB-CC-DD-EE-FF", "10.0.0.8"}}),
            (std::vector<std::string>{"02-00-00-00-00-01=127.0.0.1", "AA-BB-CC-DD-EE-FF=10.0.0.8"}));
  EXPECT_EQ(CutToWidth(std::string(600, 'x'), 250).size(), 250u);
  EXPECT_EQ(CutToWidth("abc", 250), "abc");
  EXPECT_EQ(ValueToAnsi("Gr\xC3\xBC\xC3\x9F" "e"), "Gr\xFC\xDF" "e");
  EXPECT_EQ(ValueToAnsi("\xFF\x01"), "\xFF\x01") << "bytes that are no UTF-8 stay";
}

TEST_F(DataTest, SnmpPasswordLivesInTheUserStoreOnly) {
  WriteSnmpPassword("geheim-v3-pass");
  EXPECT_EQ(ReadSnmpPassword(), "geheim-v3-pass");
  auto dm = Make();
  dm->InitSnmpMGR();
  EXPECT_EQ(dm->ipnSNMPMgr.Password, "geheim-v3-pass");
  EXPECT_EQ(dm->SnmpConfigTable.FieldByName("SNMPPASS")->AsString(), "");
  bool found = false;
  for (const auto& e : fs::recursive_directory_iterator(t_.Abs("config"))) {
    if (!e.is_regular_file()) continue;
    if (platform::testing::ReadFileBytes(e.path().string()).find("geheim-v3-pass") == std::string::npos) continue;
    found = true;
    EXPECT_EQ(fs::status(e.path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace tarvish::testing
