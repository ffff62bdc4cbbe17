#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "collectors/ORU_Processes.h"
#include "collectors/ORU_Security.h"
#include "collectors/Sorvik_Lists.h"
#include "collectors/Sorvik_SS.h"
#include "collectors/tests/fixture_tree.h"
#include "collectors/tests/peer.h"
#include "platform/process.h"

namespace sorvik {
namespace {

int PsCount() { return std::stoi(test::PeerOutput("ps -e --no-headers | wc -l")); }

// Other tests start and end processes meanwhile: the count lies within a few of what ps saw
// just before and just after.
void ExpectNearPs(int count, int before, int after) {
  const int slack = std::max(10, std::max(before, after) / 10);
  EXPECT_GE(count, std::min(before, after) - slack);
  EXPECT_LE(count, std::max(before, after) + slack);
}

TEST(ProcessList, RefreshRunsTheThreadsToTheirEnd) {
  TSorvik_ProcessList pl;
  EXPECT_EQ(pl.ProcessCount(), 0);
  const int ps_before = PsCount();
  const auto start = std::chrono::steady_clock::now();
  pl.RefreshData();
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(secs, 1.0);  // the refresh waits for the threads' passes
  EXPECT_TRUE(pl.DataAvailable());
  ExpectNearPs(pl.ProcessCount(), ps_before, PsCount());
  EXPECT_GT(pl.ServiceCount(), 0);
  EXPECT_EQ(pl.HandleCount(), 0);  // not in the default range
  const TProcessRecord me = pl.GetProcessByPID(platform::CurrentProcessId());
  EXPECT_FALSE(me.ImageName.empty());
  EXPECT_FALSE(me.UserName.empty());
  EXPECT_THROW(pl.GetProcess(pl.ProcessCount()), EListError);
  // A second refresh makes one more pass per thread over emptied tables.
  const int ps_again = PsCount();
  pl.RefreshData();
  ExpectNearPs(pl.ProcessCount(), ps_again, PsCount());
  EXPECT_TRUE(pl.GetProcessByPID(platform::CurrentProcessId()).IsNew);
}

TEST(ProcessList, HandlesOnlyWhenAsked) {
  TSorvik_ProcessList pl;
  pl.SetDetectionRange(TDetectionRange{1u << static_cast<unsigned>(TDetectionType::dtHandles)});
  pl.RefreshData();
  EXPECT_EQ(pl.ProcessCount(), 0);
  EXPECT_EQ(pl.ServiceCount(), 0);
  bool own = false;
  for (int i = 0; i < pl.HandleCount(); ++i) {
    const THandleRecord h = pl.GetHandle(i);
    EXPECT_FALSE(h.Name.empty());
    EXPECT_EQ(h.Typ, OB_TYPE_FILE);
    own = own || (h.PID == platform::CurrentProcessId() && !h._ProcessName.empty());
  }
  EXPECT_TRUE(own);
  // Saved and loaded again.
  test::FixtureTree dir;
  bool wh = true;
  pl.SaveToStorage(dir.Abs("h.stg"), wh);
  EXPECT_FALSE(wh);
  TSorvik_ProcessList back;
  bool rh = true;
  EXPECT_TRUE(back.LoadFromStorage(dir.Abs("h.stg"), rh));
  ASSERT_EQ(back.HandleCount(), pl.HandleCount());
  EXPECT_EQ(back.GetHandle(0).Name, pl.GetHandle(0).Name);
  EXPECT_EQ(back.GetHandle(0).PID, pl.GetHandle(0).PID);
}

TEST(ProcessList, StorageRoundTripAndOlderKeys) {
  test::FixtureTree dir;
  const std::string file = dir.Abs("p.stg");
  {
    TStoragePtr root = OpenStorageFileForWrite(file);
    TStoragePtr area = RecreateArea(*root, "ProcessList");
    const TStrings items[] = {
        {"PID=10", "Name=a", "CreateTime=0", "CreationTime=45000.500000000", "Is64=1"},
        {"PID=11", "Name=b", "CreateTime=133000000000000000", "CreationTime=1.0", "Is64=0"},
        {"PID=13", "Name=skipped"},
    };
    WriteStreamLines(*area, "Item_0", items[0], nullptr);
    WriteStreamLines(*area, "Item_1", items[1], nullptr);
    WriteStreamLines(*area, "Item_3", items[2], nullptr);
    TStoragePtr h = RecreateArea(*root, "HandleList");
    WriteStreamLines(*h, "Item_0", {"Name=/tmp/x", "Handle=7", "Type=28", "PID=10"}, nullptr);
    root->Commit();
  }
  TSorvik_ProcessList pl;
  bool rh = false;
  EXPECT_TRUE(pl.LoadFromStorage(file, rh));
  ASSERT_EQ(pl.ProcessCount(), 2);  // reading stops at the missing Item_2
  EXPECT_EQ(pl.GetProcess(0).CreationTime, 45000.5);
  EXPECT_EQ(pl.GetProcess(0).Platform, 64u);
  EXPECT_NE(pl.GetProcess(1).CreationTime, 1.0);  // taken from the FILETIME
  EXPECT_EQ(pl.GetProcess(1).Platform, 32u);
  ASSERT_EQ(pl.HandleCount(), 1);
  EXPECT_EQ(pl.GetHandle(0).Handle, 7);
  EXPECT_FALSE(pl.LiveData());
  bool wh = false;
  EXPECT_THROW(pl.SaveToStorage(file, wh), EAbort);  // stored data is not saved again
}

TEST(Security, ProductStateTable) {
  const struct {
    uint32_t state;
    const char* text;
  } cases[] = {{0x61100, "Enabled"},
               {0x60110, "Disabled,OutOfDate"},
               {0x41010, "Enabled,OutOfDate"},
               {0, "Disabled"}};
  for (const auto& c : cases)
    EXPECT_EQ(GetSecurityProductStateStr(DecodeProductState(c.state)), c.text) << c.state;
  EXPECT_EQ(GetSecurityProductStateStr(TSecurityProductStates{}), "");
  EXPECT_EQ(GetSecurityProductStateStr(TSecurityProductStates{9}), "Unknown,OutOfDate");
}

TEST(Security, NoSecurityCenterGivesAnEmptyListAndProductsDeduplicate) {
  TSorvik_Security s;
  s.RefreshData();
  EXPECT_EQ(s.Count(), 0);
  EXPECT_TRUE(s.DataAvailable());
  TSecurityProduct p;
  p.Name = "Defender";
  s.AddProduct(p);
  p.Name = "DEFENDER";
  s.AddProduct(p);  // same name and type: kept once
  p.Typ = TSecurityProductType::sptAntiSpyware;
  s.AddProduct(p);
  EXPECT_EQ(s.Count(), 2);
  EXPECT_THROW(s.GetItem(2), EListError);
}

TEST(Security, StorageLayouts) {
  test::FixtureTree dir;
  const std::string file = dir.Abs("s.stg");
  {
    TStoragePtr root = OpenStorageFileForWrite(file);
    TStoragePtr area = RecreateArea(*root, "Security");
    WriteStreamLines(*area, "Properties", {"AntiVirus=AV One=C:\\a.exe,AV Two=C:\\b.exe"}, nullptr);
    WriteStreamLines(*area, "Item_0", {"Name=FW", "Typ=2", "State=9"}, nullptr);
    root->Commit();
  }
  TSorvik_Security s;
  bool rh = false;
  EXPECT_TRUE(s.LoadFromStorage(file, rh));
  ASSERT_EQ(s.Count(), 3);
  EXPECT_EQ(s.GetItem(0).Name, "AV One");
  EXPECT_EQ(s.GetItem(1).Path, "C:\\b.exe");
  EXPECT_EQ(GetSecurityProductStateStr(s.GetItem(1).State), "Unknown");
  EXPECT_EQ(s.GetItem(2).Typ, TSecurityProductType::sptFirewall);
  EXPECT_EQ(GetSecurityProductStateStr(s.GetItem(2).State), "Unknown,OutOfDate");

  // A live list saved and loaded again.
  TSorvik_Security live;
  live.RefreshData();
  TSecurityProduct p;
  p.Name = "X";
  p.State = DecodeProductState(0x41010);
  live.AddProduct(p);
  bool wh = false;
  live.SaveToStorage(file, wh);
  TSorvik_Security back;
  EXPECT_TRUE(back.LoadFromStorage(file, rh));
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(back.GetItem(0).State.Bits, 10);  // Enabled (2) + OutOfDate (8)
}

}  // namespace
}  // namespace sorvik
