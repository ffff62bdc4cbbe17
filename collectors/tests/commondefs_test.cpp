/*
 * Checks the shared record types with small hand-computed inputs: running statistics, version
 * texts, the volume table and process records. The sample tests feed values in sequence, because
 * each delta depends on the value before it. The process test opens a real handle, so finalizing
 * has one to close.
 */
#include "collectors/Sorvik_CommonDefs.h"

#include <gtest/gtest.h>

#include "platform/process.h"

namespace sorvik {
namespace {

TEST(CommonDefs, SampleStatistics) {
  TSample s;
  s.Clear(false);
  // The first delta is taken from 0, so the deltas are 10, -5 and 2, which sum to 7. Min stays 0
  // because the starting zero is below all three values.
  for (double v : {10.0, 5.0, 7.0}) s.Update(v);
  EXPECT_EQ(s.Max, 10);
  EXPECT_EQ(s.Min, 0);
  EXPECT_EQ(s.MaxDelta, 10);
  EXPECT_EQ(s.MinDelta, -5);
  EXPECT_EQ(s.Delta, 2);
  EXPECT_EQ(s.AccumulatedValue, 22);
  EXPECT_EQ(s.AccumulatedDelta, 7);
  EXPECT_EQ(s.AccumulatedCount, 3u);
  EXPECT_DOUBLE_EQ(s.AverageValue(), 22.0 / 3);
  EXPECT_DOUBLE_EQ(s.AverageDelta(), 7.0 / 3);
  TSample once;
  once.Update(4);
  EXPECT_EQ(once.AverageDelta(), 0);
  EXPECT_EQ(TSample{}.AverageValue(), 0);
  TSample r;
  for (double v : {2.5, 3.5, -2.5}) {
    r.Value = v;
    EXPECT_EQ(r.RoundValue(), v == 2.5 ? 2 : v == 3.5 ? 4 : -2) << v;  // halves to even
  }

  TSamples list;
  list.Items.resize(2);
  list.Update(0, 10);
  list.Update(1, 4);
  list.Update(1, 6);
  EXPECT_EQ(list.Sum(), 16);
  // Item 0 went from 0 to 10 and item 1 last went from 4 to 6, giving 10 + 2.
  EXPECT_EQ(list.SumDelta(), 12);
  EXPECT_EQ(list.AverageValue(), 8);
  // With true, the current value and maximum survive and only the accumulated figures are dropped.
  list.ClearValues(true);
  EXPECT_EQ(list.Items[1].Value, 6);
  EXPECT_EQ(list.Items[1].Max, 6);
  EXPECT_EQ(list.SumAccumulatedValue(), 0);
  EXPECT_EQ(list.Items[1].AccumulatedCount, 0u);
  list.Clear();
  EXPECT_EQ(list.AverageDelta(), 0);
}

TEST(CommonDefs, VersionTexts) {
  struct Case {
    const char* company;
    const char* copyright;
    const char* expected;
  };
  const Case companies[] = {
      {"Contoso Ltd", "(c) 2020 CONTOSO LTD. All rights reserved", "(c) 2020 CONTOSO LTD. All rights reserved"},
      {"Contoso", "", "Contoso"},
      {"  ", " (c) Someone ", "(c) Someone"},
      {"Contoso", "(c) Fabrikam", "Contoso - (c) Fabrikam"},
  };
  for (const Case& c : companies) {
    TVersionInfo v;
    v.CompanyName = c.company;
    v.Copyright = c.copyright;
    EXPECT_EQ(v.GetCompany(), c.expected) << c.company;
  }
  TVersionInfo v;
  // Without a description or product name the file name serves, losing its folder and only its
  // last extension.
  v.FileName = "C:\\Tools\\app.tool.exe";
  EXPECT_EQ(v.GetFullDesc(false), "app.tool");
  v.FileVersion = "1.2.3.4";
  v.Description = " Tool ";
  v.ProductName = "Suite";
  EXPECT_EQ(v.GetFullDesc(true), "Tool 1.2.3.4 - Suite");
  v.Description = "Tool";
  // A product name that equals the description apart from case is left out.
  v.ProductName = "TOOL";
  EXPECT_EQ(v.GetFullDesc(false), "Tool");
  v.Description = "";
  EXPECT_EQ(v.GetFullDesc(true), "TOOL 1.2.3.4");
}

TEST(CommonDefs, TablesAndProcessRecords) {
  TVolumeTable t;
  EXPECT_EQ(t.FindVolume("C:"), -1);
  t.Items = {{"C:", "\\Device\\HarddiskVolume2", ""}, {"D:", "", ""}};
  EXPECT_EQ(t.FindVolume("d:"), 1);
  TProcessRecord p;
  p.Initialize();
  p.PID = 7;
  p.ThreadList.resize(2);
  p.ThreadList[1].ID = 42;
  EXPECT_EQ(p.IndexOfThread(42), 1);
  EXPECT_EQ(p.IndexOfThread(5), -1);
  p.Handle = platform::OpenProcessHandle(platform::CurrentProcessId());
  ASSERT_NE(p.Handle, 0u);
  p.Finalize();
  EXPECT_TRUE(p.ThreadList.empty());
  EXPECT_EQ(p.Handle, 0u);
  // The record is reused here: initializing it again must clear the PID of 7.
  p.Initialize();
  EXPECT_EQ(p.PID, 0u);
  uint8_t block[4] = {1, 2, 3, 4};
  // A length of 0 must leave the block untouched.
  ZeroMem(block, 0);
  EXPECT_EQ(block[0], 1);
  ZeroMem(block, 4);
  EXPECT_EQ(block[3], 0);
}

}  // namespace
}  // namespace sorvik
