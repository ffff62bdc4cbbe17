#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>

#include "platform/fsroot.h"
#include "snmp/tests/snmp_peers.h"
#include "snmp/tests/snmp_test_util.h"

namespace tarvish::testing {
namespace {

using platform::db::Variant;
constexpr const char* kMac = "02-00-00-00-00-01";
const std::vector<std::string> kSix = {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.2.0", "1.3.6.1.2.1.1.3.0",
                                       "1.3.6.1.2.1.1.4.0", "1.3.6.1.2.1.1.5.0", "1.3.6.1.2.1.1.6.0"};

std::string Unquoted(std::string s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  if (!s.empty() && s.front() == '.') s.erase(0, 1);
  return s;
}

class ScanTest : public TarvishFixture {
 protected:
  ScanTest() : arp_(platform::testing::SourcePath("platform/tests/fixtures/arp")) {}
  // The data module with the settings row set for port and version; its log in Log.
  std::unique_ptr<TDM> Scanner(int port, int version = 1, const std::string& community = kCommunity) {
    auto dm = Make();
    dm->EnsureSettingsRow();
    auto& c = dm->SnmpConfigTable;
    c.Edit();
    c.FieldByName("COMMUNITY")->SetAsString(community);
    c.FieldByName("SNMPPORT")->SetAsInteger(port);
    c.FieldByName("SNMPVERSION")->SetAsInteger(version);
    c.FieldByName("SNMPUSER")->SetAsString(kV3User);
    c.Post();
    dm->SNMPMsg = [this](const std::string& m) { Log.push_back(m); };
    return dm;
  }
  bool Logged(const std::string& text) const {
    for (const std::string& l : Log)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::string AllLog() const {
    std::string s;
    for (const std::string& l : Log) s += l + "\n";
    return s;
  }

  platform::ScopedFsRoot arp_;
  std::vector<std::string> Log;
};

TEST_F(ScanTest, SelectionScanStoresWhatSnmpgetPrintsAndASecondScanUpdatesTheRow) {
  TSnmpd snmpd(t_.Dir("snmpd"));
  auto dm = Scanner(snmpd.Port());
  dm->StartTarvish(TScanType::fromSelect, {std::string(kMac) + "=127.0.0.1"});
  auto row = DeviceRow(*dm, kMac);
  ASSERT_FALSE(row.empty()) << AllLog();
  EXPECT_EQ(row["SNMPNAME"], Unquoted(snmpd.Get("1.3.6.1.2.1.1.5.0")));
  EXPECT_EQ(row["SNMPNAME"], "TestName");
  EXPECT_EQ(row["SNMPLOCATION"], Unquoted(snmpd.Get("1.3.6.1.2.1.1.6.0")));
  EXPECT_EQ(row["SNMPCONTACT"], Unquoted(snmpd.Get("1.3.6.1.2.1.1.4.0")));
  EXPECT_EQ(row["SNMPDESCRIPTION"], Unquoted(snmpd.Get("1.3.6.1.2.1.1.1.0")));
  EXPECT_EQ(row["SNMPID"], Unquoted(snmpd.Get("1.3.6.1.2.1.1.2.0")));
  EXPECT_FALSE(row["SNMPUPTIME"].empty());
  EXPECT_EQ(row["SNMPUPTIME"].find_first_not_of("0123456789"), std::string::npos) << row["SNMPUPTIME"];
  EXPECT_EQ(row["IPADR"], "127.0.0.1");
  EXPECT_EQ(row["SNMPCOMMUNITY"], kCommunity);
  EXPECT_TRUE(Logged("Response Data from 127.0.0.1"));
  EXPECT_EQ(Log.back(), "Scan finish");
  for (const std::string& l : Log) EXPECT_EQ(l.find(kCommunity), std::string::npos) << l;

  dm->StartTarvish(TScanType::fromSelect, {std::string(kMac) + "=127.0.0.1"});
  EXPECT_EQ(CountRows(*dm, kTarvishTable), 1);
  EXPECT_EQ(DeviceRow(*dm, kMac)["SNMP_ID"], row["SNMP_ID"]);
}

TEST_F(ScanTest, SnmpV3AuthPrivGivesTheValuesOfSnmpget) {
  TSnmpd snmpd(t_.Dir("snmpd"));
  WriteSnmpPassword(kV3Password);
  auto dm = Scanner(snmpd.Port(), snmpverV3, "");
  dm->StartTarvish(TScanType::fromSelect, {std::string(kMac) + "=127.0.0.1"});
  auto row = DeviceRow(*dm, kMac);
  ASSERT_FALSE(row.empty()) << AllLog();
  EXPECT_EQ(row["SNMPNAME"], Unquoted(snmpd.Get("1.3.6.1.2.1.1.5.0", "-v3")));
  EXPECT_EQ(row["SNMPDESCRIPTION"], Unquoted(snmpd.Get("1.3.6.1.2.1.1.1.0", "-v3")));
  EXPECT_EQ(row["SNMPUSER"], kV3User);
  for (const std::string& l : Log) EXPECT_EQ(l.find(kV3Password), std::string::npos) << l;
}

TEST_F(ScanTest, WalkFillsTheDeviceTableWithTheOidsOfSnmpwalkAndStopsAtTheLimit) {
  TSnmpd snmpd(t_.Dir("snmpd"));
  auto dm = Scanner(snmpd.Port());
  auto& c = dm->SnmpConfigTable;
  c.Edit();
  c.FieldByName("SNMPWALKSTARTOID")->SetAsString("1.3.6.1.2.1.1");
  c.Post();
  dm->SnmpWalkFromList({std::string(kMac) + "=127.0.0.1"});
  std::set<std::string> expected;
  std::istringstream lines(snmpd.Walk("1.3.6.1.2.1.1"));
  for (std::string line; std::getline(lines, line);)
    if (line.size() > 1 && line[0] == '.') expected.insert(line.substr(1, line.find(' ') - 1));
  ASSERT_GT(expected.size(), 10u);
  std::set<std::string> stored;
  std::string uptime_type;
  {
    varnex::TVARNEXTable t;
    t.SetSessionName(dm->DBSession.SessionName());
    t.SetDatabaseName(dm->myDatabase.DatabaseName());
    t.SetTableName(kMac);
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
      stored.insert(t.FieldByName("OID")->AsString());
      if (t.FieldByName("OID")->AsString() == "1.3.6.1.2.1.1.3.0") uptime_type = t.FieldByName("VALUETYPE")->AsString();
    }
  }
  EXPECT_EQ(stored, expected) << AllLog();
  EXPECT_EQ(uptime_type, "TimeTicks");
  EXPECT_EQ(Log.back(), "Walk finish");

  // Limit 3 on a fresh device table.
  c.Edit();
  c.FieldByName("SNMPWALKLIMIT")->SetAsInteger(3);
  c.Post();
  dm->SnmpWalkFromList({"02-00-00-00-00-02=127.0.0.1"});
  EXPECT_EQ(CountRows(*dm, "02-00-00-00-00-02"), 3);
}

TEST_F(ScanTest, SilentAddressTimesOutAndTheNextFollowsCancelStopsBeforeTheNext) {
  TSnmpd snmpd(t_.Dir("snmpd"));
  auto dm = Scanner(snmpd.Port());
  const auto start = std::chrono::steady_clock::now();
  dm->StartTarvish(TScanType::fromSelect, {"x=127.0.0.2", std::string(kMac) + "=127.0.0.1"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_TRUE(Logged("Error: Timeout")) << AllLog();
  EXPECT_FALSE(DeviceRow(*dm, kMac).empty()) << "the next address followed";

  Log.clear();
  dm->SNMPMsg = [&](const std::string& m) {
    Log.push_back(m);
    if (m.rfind("Error: ", 0) == 0) dm->BreakJob = true;  // "Abbrechen" during the first address
  };
  dm->BreakJob = false;
  dm->StartTarvish(TScanType::fromSelect, {"x=127.0.0.2", "y=127.0.0.3"});
  EXPECT_TRUE(Logged("Send Scan to 127.0.0.2"));
  EXPECT_FALSE(Logged("Send Scan to 127.0.0.3")) << AllLog();
  EXPECT_EQ(Log.back(), "Scan finish");
}

TEST_F(ScanTest, AnAddressWithoutArpEntryStoresNoRow) {
  TSnmpd snmpd(t_.Dir("snmpd"));
  auto dm = Scanner(snmpd.Port());
  dm->ResolveMac = [](const std::string&) { return std::string(); };
  dm->StartTarvish(TScanType::fromSelect, {"x=127.0.0.1"});
  EXPECT_TRUE(Logged("Die MAC Adresse konnte nicht aufgel\xC3\xB6st werden, 127.0.0.1")) << AllLog();
  EXPECT_EQ(CountRows(*dm, kTarvishTable), 0);
}

// ---- against the scripted responder

TReply Values(const TRequest& q, const std::string& descr = "Scripted device") {
  TReply r;
  for (const std::string& oid : q.oids) {
    std::string v;
    if (oid == kSix[0]) v = Tlv(0x04, descr);
    else if (oid == kSix[1]) v = BerOid("1.3.6.1.4.1.9.1.516");
    else if (oid == kSix[2]) v = BerInt(4711, 0x43);
    else if (oid == kSix[3]) v = Tlv(0x04, "contact");
    else if (oid == kSix[4]) v = Tlv(0x04, "name");
    else v = Tlv(0x04, "location");
    r.vars.emplace_back(oid, v);
  }
  return r;
}

TEST_F(ScanTest, AChangedAddressKeepsTheRowAndTheVendorIsLookedUp) {
  MakeVendorTable(*Make(), {{"9", "ciscoSystems"}}, false);
  TResponder first;
  TResponder second("127.0.0.2", first.Port());
  for (TResponder* p : {&first, &second}) p->Answer = [](const TRequest& q) { return std::vector<TReply>{Values(q)}; };
  auto dm = Scanner(first.Port());
  dm->ResolveMac = [](const std::string&) { return std::string(kMac); };  // one device, two addresses
  dm->StartTarvish(TScanType::fromSelect, {"x=127.0.0.1"});
  const auto before = DeviceRow(*dm, kMac);
  ASSERT_FALSE(before.empty()) << AllLog();
  EXPECT_EQ(before.at("SNMPORGANIZATION"), "ciscoSystems");
  dm->StartTarvish(TScanType::fromSelect, {"x=127.0.0.2"});
  const auto after = DeviceRow(*dm, kMac);
  EXPECT_EQ(CountRows(*dm, kTarvishTable), 1);
  EXPECT_EQ(after.at("SNMP_ID"), before.at("SNMP_ID"));
  EXPECT_EQ(after.at("IPADR"), "127.0.0.2");
  EXPECT_EQ(second.Requests.load(), 1);
}

TEST_F(ScanTest, ForgedAnswersStoreNothing) {
  TResponder peer;
  peer.Answer = [](const TRequest& q) {
    TReply other = Values(q), wrong_id = Values(q);
    other.from_other_port = true;
    wrong_id.reqid_delta = 1;
    return std::vector<TReply>{other, wrong_id};
  };
  auto dm = Scanner(peer.Port());
  dm->StartTarvish(TScanType::fromSelect, {"x=127.0.0.1"});
  EXPECT_EQ(peer.Requests.load(), 1);
  EXPECT_EQ(CountRows(*dm, kTarvishTable), 0);
  EXPECT_TRUE(Logged("Error: Timeout")) << AllLog();
}

TEST_F(ScanTest, V1DeviceMissingOneObjectKeepsTheStoredValueAndLongValuesAreCut) {
  TResponder peer;
  std::atomic<int> round{0};
  peer.Answer = [&](const TRequest& q) {
    if (round == 0) return std::vector<TReply>{Values(q, std::string(600, 'd'))};
    // Second scan: sysContact is missing; SNMPv1 echoes the request with Null values.
    for (std::size_t i = 0; i < q.oids.size(); ++i) {
      if (q.oids[i] != kSix[3]) continue;
      TReply r;
      r.errstat = 2;
      r.errindex = static_cast<int>(i + 1);
      for (const std::string& oid : q.oids) r.vars.emplace_back(oid, Tlv(0x05, ""));
      return std::vector<TReply>{r};
    }
    TReply r = Values(q, "second");
    return std::vector<TReply>{r};
  };
  auto dm = Scanner(peer.Port(), snmpverV1);
  dm->StartTarvish(TScanType::fromSelect, {"x=127.0.0.1"});
  auto row = DeviceRow(*dm, kMac);
  ASSERT_FALSE(row.empty()) << AllLog();
  EXPECT_EQ(row["SNMPDESCRIPTION"], std::string(250, 'd'));
  EXPECT_EQ(row["SNMPID"], "1.3.6.1.4.1.9.1.516");
  EXPECT_EQ(row["SNMPUPTIME"], "4711");
  round = 1;
  dm->StartTarvish(TScanType::fromSelect, {"x=127.0.0.1"});
  row = DeviceRow(*dm, kMac);
  EXPECT_EQ(peer.Requests.load(), 3) << "asked again without the missing object";
  EXPECT_EQ(row["SNMPDESCRIPTION"], "second");
  EXPECT_EQ(row["SNMPCONTACT"], "contact") << "kept";
  EXPECT_EQ(row["SNMPNAME"], "name");
  EXPECT_EQ(row["SNMPLOCATION"], "location");
}

TEST_F(ScanTest, WalkEndsAtANonIncreasingOidAndSkipsOverlongOids) {
  TResponder peer;
  std::string long_oid = "1.3.6.1.2.1.1.9";
  for (int i = 0; i < 45; ++i) long_oid += ".1";
  peer.Answer = [&](const TRequest& q) {
    TReply r;
    if (q.pdu == 0xA0) return std::vector<TReply>{Values(q)};  // the probe
    const std::string& at = q.oids.front();
    if (at == "1.3.6.1.2.1.1") r.vars.emplace_back("1.3.6.1.2.1.1.1.0", Tlv(0x04, "a"));
    else if (at == "1.3.6.1.2.1.1.1.0") r.vars.emplace_back(long_oid, Tlv(0x04, "long"));
    else if (at == long_oid) r.vars.emplace_back("1.3.6.1.2.1.1.9.9", Tlv(0x04, "b"));
    else r.vars.emplace_back("1.3.6.1.2.1.1.2.0", Tlv(0x04, "back"));  // goes backwards, forever
    return std::vector<TReply>{r};
  };
  auto dm = Scanner(peer.Port());
  auto& c = dm->SnmpConfigTable;
  c.Edit();
  c.FieldByName("SNMPWALKSTARTOID")->SetAsString("1.3.6.1.2.1.1");
  c.Post();
  const auto start = std::chrono::steady_clock::now();
  dm->SnmpWalkFromList({std::string(kMac) + "=127.0.0.1"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(Logged("Error: OID not increasing: 1.3.6.1.2.1.1.2.0")) << AllLog();
  EXPECT_TRUE(Logged("OID too long, not stored"));
  EXPECT_EQ(CountRows(*dm, kMac), 2);
  EXPECT_EQ(peer.Requests.load(), 5);
}

}  // namespace
}  // namespace tarvish::testing
