#include "audit/ztData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>

#include "audit/tests/FixtureRemoteHost.h"
#include "engine/components/varnexdb_table.h"
#include "platform/tests/test_support.h"

namespace audit::testing {
namespace {

using platform::db::Variant;

struct Row {
  bool found = false;
  std::string IP, Host, ScanMsg;
  std::int64_t IPNum = 0;
  int Status = 0, ScanProbe = 0, RecNo = 0;
  double Scandate = 0, NextScan = 0;
};

Row ReadRow(TDM& dm, const std::string& ip) {
  varnex::TVARNEXTable t;
  t.SetSessionName(dm.DBSession.SessionName());
  t.SetDatabaseName(dm.Database.DatabaseName());
  t.SetTableName(kScanTab);
  t.SetIndexName("IP_IDX");
  t.Open();
  Row r;
  if (!t.FindKey({Variant(ip)})) return r;
  r.found = true;
  r.IP = t.FieldByName("IP")->AsString();
  r.Host = t.FieldByName("Host")->AsString();
  r.ScanMsg = t.FieldByName("ScanMsg")->AsString();
  r.IPNum = t.FieldByName("IPNum")->AsLargeInt();
  r.Status = t.FieldByName("Status")->AsInteger();
  r.ScanProbe = t.FieldByName("ScanProbe")->AsInteger();
  r.RecNo = t.FieldByName("RecNo")->AsInteger();
  r.Scandate = t.FieldByName("Scandate")->AsDateTime();
  r.NextScan = t.FieldByName("NextScan")->AsDateTime();
  return r;
}

int RowCount(TDM& dm) {
  dm.ScanJobView.Refresh();
  int n = 0;
  for (dm.ScanJobView.First(); !dm.ScanJobView.Eof(); dm.ScanJobView.Next()) ++n;
  return n;
}

TEST(NetCalcTest, IpToNumIsStrictAndUnsigned) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> num;
  };
  const Case cases[] = {
      {"10.0.0.255", 167772415u},      {"255.255.255.255", 4294967295u}, {"192.168.1.1", 3232235777u},
      {"10.0.0.1\r\n", 167772161u},    {"10.0.0.1\n", 167772161u},       {"256.1.1.1", std::nullopt},
      {"10.0.0.1 ", std::nullopt},     {"10.0.0.1x", std::nullopt},      {"10.0.1", std::nullopt},
      {" 10.0.0.1", std::nullopt},     {"10.0.0.1\r", std::nullopt},     {"", std::nullopt},
      {"1.2.3.4\n\n", std::nullopt},   {std::string("1.2.3.4\0x", 9), std::nullopt},
      {"010.0.0.1", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseIpv4(c.text), c.num) << c.text;
    if (!c.num) {
      EXPECT_THROW(IpToNum(c.text), EIpAddressError) << c.text;
    }
  }
  EXPECT_EQ(NumToIp(167772415u), "10.0.0.255");
}

TEST(NetCalcTest, BuildIpListIsABoxAndBounded) {
  EXPECT_EQ(BuildIpList({{192, 168, 1, 1}, {192, 168, 2, 2}}),
            (std::vector<std::string>{"192.168.1.1", "192.168.1.2", "192.168.2.1", "192.168.2.2"}));
  EXPECT_TRUE(BuildIpList({{192, 168, 1, 9}, {192, 168, 1, 3}}).empty());
  EXPECT_EQ(IpBoxCount({{10, 0, 0, 0}, {10, 0, 255, 255}}), 65536u);
  try {
    (void)BuildIpList({{10, 0, 0, 0}, {10, 255, 255, 255}});
    FAIL() << "a /8 was built";
  } catch (const std::length_error& e) {
    EXPECT_NE(std::string(e.what()).find("16777216"), std::string::npos) << e.what();
  }
  EXPECT_EQ(PresetIpRange({0xC0A80A37, 0xFFFFFF00}).From, (std::array<int, 4>{192, 168, 10, 1}));
  EXPECT_EQ(PresetIpRange({0xC0A80A37, 0xFFFFFF00}).To, (std::array<int, 4>{192, 168, 10, 254}));
  EXPECT_EQ(PresetIpRange({0xAC10FFFE, 0xFFFF0000}).From, (std::array<int, 4>{172, 16, 0, 1}));
  EXPECT_EQ(PresetIpRange({0xAC10FFFE, 0xFFFF0000}).To, (std::array<int, 4>{172, 16, 255, 254}));
}

TEST(StatusTest, ReportsMapToStatusCodes) {
  struct Case {
    TInstMethode m;
    TInstStatus st;
    bool ok;
    int code;
  };
  const Case cases[] = {
      {svInstallAuto, svStart, false, 2}, {svInstallAuto, svFinish, false, 5}, {svInstallAuto, svFinish, true, 2},
      {svInstallMan, svFinish, false, 3}, {svInstallMan, svFinish, true, 2},   {svUninstall, svStart, false, 3},
      {svUninstall, svFinish, true, 1},   {svUninstall, svFinish, false, 3},   {svGetHostName, svFinish, true, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StatusForReport({1, "", c.ok, c.m, c.st, ""}), c.code) << c.m << " " << c.st << " " << c.ok;
}

class DMTest : public ::testing::Test {
 protected:
  void SetUp() override { StopFlag().store(false); }
  platform::testing::TempDir dir;
};

TEST_F(DMTest, JobTableIsCreatedOnceAndKept) {
  {
    TDM dm(dir.path());
    for (const char* name : {"RecNo", "IP", "IPNum", "Host", "Scandate", "ScanMsg", "Status", "NextScan", "ScanProbe",
                             "ScanFileName"})
      EXPECT_NE(dm.ScanJobView.FindField(name), nullptr) << name;
    dm.AddIpFromList({"10.0.0.2", "10.0.0.1"});
    EXPECT_EQ(RowCount(dm), 2);
  }
  TDM dm(dir.path());
  EXPECT_EQ(RowCount(dm), 2);
  dm.ScanJobView.First();
  EXPECT_EQ(dm.ScanJobView.FieldByName("IP")->AsString(), "10.0.0.1");  // by IPNum
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/Scans"));
}

TEST_F(DMTest, AddressesAreCanonicalDuplicatesSkippedBadLineStops) {
  TDM dm(dir.path());
  std::vector<std::string> msgs;
  dm.OnScanMsg = [&](const std::string& m) { msgs.push_back(m); };
  dm.AddIpFromList({"10.0.0.255", "192.168.1.1\r\n", "10.0.0.255", "192.168.1.1"});
  EXPECT_EQ(RowCount(dm), 2);
  const Row r = ReadRow(dm, "192.168.1.1");
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.IPNum, 3232235777);
  EXPECT_EQ(r.ScanMsg, "New IP Address");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(ReadRow(dm, "10.0.0.255").IPNum, 167772415);
  EXPECT_EQ(msgs, (std::vector<std::string>{"Add new IPs"}));
  EXPECT_THROW(dm.AddIpFromList({"10.0.0.7", "256.1.1.1", "10.0.0.8"}), EIpAddressError);
  EXPECT_TRUE(ReadRow(dm, "10.0.0.7").found);
  EXPECT_FALSE(ReadRow(dm, "10.0.0.8").found);
}

TEST_F(DMTest, FailedAutomaticInstallsCountAndScheduleMessagesKeptAsTheyAre) {
  TDM dm(dir.path());
  dm.AddIpFromList({"10.1.1.1", "10.1.1.2"});
  const int rec = ReadRow(dm, "10.1.1.1").RecNo;
  for (int i = 0; i < 2; ++i) dm.InstallNotify({rec, "Ping antwortet nicht", false, svInstallAuto, svFinish, "h"});
  dm.FlushWrites();
  Row r = ReadRow(dm, "10.1.1.1");
  EXPECT_EQ(r.Status, 5);
  EXPECT_EQ(r.ScanProbe, 2);
  EXPECT_NEAR((r.NextScan - r.Scandate) * 86400.0, 180.0, 0.01);

  const int rec2 = ReadRow(dm, "10.1.1.2").RecNo;
  dm.InstallNotify({rec2, "it's\r\nbroken; DROP TABLE ScanTab --'", false, svInstallMan, svFinish, "O'Brien"});
  dm.FlushWrites();
  r = ReadRow(dm, "10.1.1.2");
  EXPECT_EQ(r.ScanMsg, "it's broken; DROP TABLE ScanTab --'");
  EXPECT_EQ(r.Host, "O'Brien");
  EXPECT_EQ(r.Status, 3);
  EXPECT_EQ(r.ScanProbe, 0);
  // A reset clears the count; queuing empties the host.
  dm.UpdateScanTable({rec, std::nullopt, std::nullopt, std::nullopt, "Refresh", 0, 0});
  dm.UpdateScanTable({rec2, std::nullopt, std::nullopt, std::nullopt, "Add Scan Job", 1, -1});
  dm.FlushWrites();
  EXPECT_EQ(ReadRow(dm, "10.1.1.1").ScanProbe, 0);
  EXPECT_EQ(ReadRow(dm, "10.1.1.2").Host, "");
  EXPECT_EQ(ReadRow(dm, "10.1.1.2").Status, 1);
}

TEST_F(DMTest, FailedWriteGoesToScanLog) {
  TDM dm(dir.path());
  dm.UpdateScanTable({1, std::nullopt, std::nullopt, std::nullopt, "x", 1, -1});  // no such row: no error
  dm.WriteScanLog("first line");
  dm.FlushWrites();
  dm.ProcessMessages();
  std::ifstream in(dm.ServerLog);
  std::string line;
  std::getline(in, line);
  EXPECT_NE(line.find("] first line"), std::string::npos) << line;
  EXPECT_EQ(line.front(), '[');
}

TEST_F(DMTest, QueuedJobsEndWithEachRowsFinalStatus) {
  TDM dm(dir.path());
  { std::ofstream(dir.path() + "/trivoksrv") << "program"; }
  std::deque<FixturePc> pcs;
  std::mutex mu;
  int made = 0;
  dm.RemoteSettings.FinishPauseMs = 0;
  dm.JobPauseMin = dm.JobPauseMax = 0;
  dm.RemoteHostFactory = [&](const TRemoteSettings&) -> std::unique_ptr<TRemoteHost> {
    std::lock_guard lock(mu);
    FixturePc& pc = pcs.emplace_back();
    pc.Root = dir.path() + "/pc" + std::to_string(made);
    pc.Answers = made % 2 == 0;
    ++made;
    std::filesystem::create_directories(pc.Root + "/opt/trivok");
    std::filesystem::create_directories(pc.Root + "/etc/systemd/system");
    return std::make_unique<FixtureRemoteHost>(pc);
  };
  std::vector<std::string> ips;
  for (int i = 0; i < 200; ++i) ips.push_back("10.2." + std::to_string(i / 100) + "." + std::to_string(i % 100 + 1));
  dm.AddIpFromList(ips);
  std::vector<std::string> jobs;
  for (const std::string& ip : ips) jobs.push_back(std::to_string(ReadRow(dm, ip).RecNo) + "=" + ip);
  int max_threads = 0;
  dm.OnThreadMsg = [&](int n) { max_threads = std::max(max_threads, n); };
  dm.AddScanJobFromList(jobs, svInstallAuto);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (dm.ThreadCount() > 0 && std::chrono::steady_clock::now() < deadline) dm.Calls.WaitAndProcess(50);
  ASSERT_EQ(dm.ThreadCount(), 0);
  dm.FlushWrites();
  EXPECT_GT(max_threads, 0);
  int ok = 0, failed = 0;
  for (const std::string& ip : ips) {
    const Row r = ReadRow(dm, ip);
    if (r.Status == 2 && r.ScanMsg == kMsgServiceStart) {
      ++ok;
    } else if (r.Status == 5 && r.ScanMsg == kMsgNoPing && r.ScanProbe == 1) {
      ++failed;
    } else {
      ADD_FAILURE() << ip << " ended with " << r.Status << " " << r.ScanMsg;
    }
  }
  EXPECT_EQ(ok, 100);
  EXPECT_EQ(failed, 100);
}

TEST_F(DMTest, StopFlagEndsTheLoops) {
  TDM dm(dir.path());
  StopFlag().store(true);
  dm.AddIpFromList({"10.0.0.1"});
  dm.AddScanJobFromList({"1=10.0.0.1"}, svInstallAuto);
  EXPECT_EQ(RowCount(dm), 0);
  EXPECT_EQ(dm.ThreadCount(), 0);
  StopFlag().store(false);
}

}  // namespace
}  // namespace audit::testing
