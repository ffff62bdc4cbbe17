#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "collectors/ORU_HndListMon.h"
#include "collectors/ORU_SysProcMon.h"
#include "collectors/Sorvik_Routines.h"
#include "collectors/tests/fixture_tree.h"
#include "collectors/tests/peer.h"
#include "platform/fsroot.h"
#include "platform/process.h"

namespace sorvik {
namespace {

// One /proc/<pid> of the fixture: stat with the given CPU ticks and thread states.
void WriteProcess(const test::FixtureTree& t, uint32_t pid, uint32_t ppid, const char* comm,
                  uint64_t utime, uint64_t starttime, const std::vector<char>& thread_states,
                  uint64_t rss_anon_kb) {
  const std::string base = "proc/" + std::to_string(pid);
  auto stat = [&](uint32_t id, char state) {
    return std::to_string(id) + " (" + comm + ") " + state + " " + std::to_string(ppid) +
           " 1 1 0 -1 4194560 10 0 2 0 " + std::to_string(utime) + " 0 0 0 20 0 " +
           std::to_string(thread_states.size()) + " 0 " + std::to_string(starttime) +
           " 1000000 50 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n";
  };
  t.Write(base + "/stat", stat(pid, thread_states.empty() ? 'S' : thread_states[0]));
  t.Write(base + "/status", "Name:\t" + std::string(comm) + "\nTgid:\t" + std::to_string(pid) +
                                "\nUid:\t1000\t1000\t1000\t1000\nGid:\t1000\t1000\t1000\t1000\n"
                                "VmPeak:\t  2000 kB\nVmSize:\t  1800 kB\nVmHWM:\t   900 kB\n"
                                "VmRSS:\t   800 kB\nRssAnon:\t  " +
                                std::to_string(rss_anon_kb) + " kB\nCpus_allowed:\tff\n");
  t.Write(base + "/io", "rchar: 4096\nwchar: 1024\nsyscr: 4\nsyscw: 2\n");
  t.Dir(base + "/fd");
  t.Dir(base + "/task");
  for (size_t i = 0; i < thread_states.size(); ++i) {
    const uint32_t tid = pid + static_cast<uint32_t>(i);
    t.Write(base + "/task/" + std::to_string(tid) + "/stat", stat(tid, thread_states[i]));
  }
}

void WriteMachine(const test::FixtureTree& t, uint32_t cpus, uint64_t idle_per_cpu) {
  t.Write("proc/stat", "cpu  100 0 100 " + std::to_string(idle_per_cpu * cpus) +
                           " 0 0 0 0 0 0\nbtime 1700000000\n");
  t.Write("proc/meminfo", "MemTotal:       8000000 kB\nMemAvailable:   6000000 kB\n");
}

class ProcMon : public ::testing::Test {
 protected:
  void SetUp() override { (void)OSFacts(); }  // the live facts, before any fixture root
};

TEST_F(ProcMon, TwoPassesOverAFixtureGiveUsageFromTheDeltas) {
  test::FixtureTree a, b;
  uint64_t tick = 1000;
  TSysProcMonThread t;
  t.SetTickSource([&] { return tick; });
  const uint32_t n = t.CPUCount();
  // Pass 1: pid 10 has used 1 s, pid 20 is stopped; pass 2 one second later: pid 10 used
  // another 0.5 s, the processors were idle half the time, and pid 20 was replaced by a new
  // process of the same id.
  WriteMachine(a, n, 1000);
  WriteProcess(a, 10, 1, "worker", 100, 500, {'S', 'R'}, 400);
  WriteProcess(a, 20, 1, "stopped", 0, 600, {'T'}, 100);
  WriteProcess(a, 30, 1, "nothreads", 0, 700, {}, 100);
  WriteMachine(b, n, 1050);
  WriteProcess(b, 10, 1, "worker", 150, 500, {'S', 'R'}, 500);
  WriteProcess(b, 20, 1, "newer", 0, 900, {'S'}, 100);
  {
    platform::ScopedFsRoot root(a.path());
    t.ExecutePass();
  }
  ASSERT_EQ(t.RecordCount(), 3);
  TProcessRecord r;
  t.GetRecordByPID(10, r);
  EXPECT_EQ(r.Name, "worker");
  EXPECT_TRUE(r.IsNew);
  EXPECT_EQ(r.Performance.CPUUsage.Value, 0);  // no baseline yet
  EXPECT_EQ(r.ThreadCount, 2u);
  EXPECT_FALSE(r.IsSuspended);
  EXPECT_EQ(r.VMCounters.PrivatePageCount, 400u * 1024);
  EXPECT_EQ(r.IOCounters.ReadTransferCount, 4096u);
  EXPECT_EQ(r.Priority, 0x20u);
  t.GetRecordByPID(20, r);
  EXPECT_TRUE(r.IsSuspended);
  t.GetRecordByPID(30, r);
  EXPECT_TRUE(r.IsSuspended);  // a process without threads stays suspended
  EXPECT_TRUE(r.ImageName.empty());
  const TDateTime first_creation = r.CreationTime;

  tick = 2000;
  {
    platform::ScopedFsRoot root(b.path());
    t.ExecutePass();
  }
  ASSERT_EQ(t.RecordCount(), 2);
  t.GetRecordByPID(10, r);
  EXPECT_FALSE(r.IsNew);
  EXPECT_NEAR(r.Performance.CPUUsage.Value, 50.0 / n, 1e-9);
  EXPECT_EQ(r.Performance.PrivateBytes.Delta, 100.0 * 1024);
  EXPECT_NEAR(t.CPUUsage(), 50.0, 1e-9);
  EXPECT_NEAR(t.GetCPURecord(0).Usage, 50.0, 1e-9);
  EXPECT_EQ(t.MaxCPUUsageProcessID(), 10u);
  t.GetRecordByPID(20, r);
  EXPECT_TRUE(r.IsNew);  // same id, later start: a new record
  EXPECT_EQ(r.Name, "newer");
  EXPECT_NE(r.CreationTime, first_creation);
  t.GetRecord(t.RecordCount(), r);
  EXPECT_EQ(r.PID, 0u);
  EXPECT_TRUE(r.Name.empty());
}

TEST_F(ProcMon, WithoutPerformanceMeasuringRecordsStay) {
  test::FixtureTree a;
  WriteMachine(a, 1, 10);
  WriteProcess(a, 10, 1, "worker", 100, 500, {'S'}, 400);
  platform::ScopedFsRoot root(a.path());
  TSysProcMonThread t;
  t.SetPerformanceMeasuring(false);
  t.ExecutePass();
  t.ExecutePass();
  TProcessRecord r;
  t.GetRecordByPID(10, r);
  EXPECT_FALSE(r.IsNew);
}

TEST_F(ProcMon, SamplesAndIntervalEventsAfterTheFirstPass) {
  test::FixtureTree a;
  WriteMachine(a, 1, 10);
  WriteProcess(a, 10, 1, "worker", 100, 500, {'S'}, 400);
  platform::ScopedFsRoot root(a.path());
  uint64_t tick = 1000;
  TSysProcMonThread t;
  t.SetTickSource([&] { return tick; });
  t.SetSamplePeriod(1000);
  TSampleData got;
  int samples = 0, intervals = 0;
  t.SetOnSample([&](TSysProcMonThread*, const TSampleData& d) {
    got = d;
    ++samples;
  });
  t.SetOnInterval([&](TSysProcMonThread*) { ++intervals; });
  tick = 2000;
  t.ExecutePass();  // the first pass fires nothing
  t.ProcessPendingEvents();
  EXPECT_EQ(samples + intervals, 0);
  t.SkipFirstPass();
  tick = 3000;
  t.ExecutePass();
  EXPECT_EQ(intervals, 0);  // queued for the owner's thread
  t.ProcessPendingEvents();
  EXPECT_EQ(intervals, 1);
  ASSERT_EQ(samples, 1);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Name, "System");
  EXPECT_EQ(got[0].ID, 0u);
  EXPECT_EQ(got[1].ID, 10u);
  EXPECT_EQ(got[1].Name, "worker");
}

TEST_F(ProcMon, ThreadTextsAreSavedAndLoaded) {
  test::FixtureTree a;
  TSysProcMonThread t;
  t.SetThreadText(7, "first");
  t.SetThreadText(7, "second");
  t.SetThreadText(8, "other");
  EXPECT_EQ(t.GetThreadText(7), "second");
  t.RemoveThreadText(8);
  EXPECT_EQ(t.GetThreadText(8), "");
  t.SaveThreadTexts(a.Abs("texts"), false);
  std::ifstream f(a.Abs("texts"));
  std::string line;
  std::getline(f, line);
  EXPECT_EQ(line, "7=second\r");
  EXPECT_EQ(TSysProcMonThread::GetThreadName(platform::CurrentProcessId()).empty(), false);
}

TEST_F(ProcMon, SamplePeriodFollowsInterval) {
  TSysProcMonThread t;
  t.SetSamplePeriod(500);
  EXPECT_EQ(t.SamplePeriod(), 1000u);
  t.SetInterval(2000);
  EXPECT_EQ(t.SamplePeriod(), 2000u);
  t.SetSamplePeriod(0);
  t.SetInterval(3000);
  EXPECT_EQ(t.SamplePeriod(), 0u);
}

TEST_F(ProcMon, OwnRecordOnThisMachine) {
  TSysProcMonThread t;
  const int ps_before = std::stoi(test::PeerOutput("ps -e --no-headers | wc -l"));
  t.SetCalculateHash(true);
  t.SetWatchedProcess(platform::CurrentProcessId(), true);
  t.SetEnumerateThreads(true);
  t.SetEnumerateModules(true);
  t.ExecutePass();
  const TProcessRecord me = t.CurrentProcess();
  EXPECT_EQ(me.PID, platform::CurrentProcessId());
  EXPECT_EQ(me.SHA1, test::PeerOutput("sha1sum /proc/" + std::to_string(me.PID) +
                                      "/exe | cut -c1-40 | tr a-f A-F"));
  EXPECT_EQ(me.Platform, 64u);
  EXPECT_FALSE(me.ThreadList.empty());
  EXPECT_NE(me.IndexOfThread(platform::CurrentProcessId()), -1);
  EXPECT_FALSE(me.ModuleList.empty());
  EXPECT_EQ(me.CommandLine, me.ImageName);  // command lines are not read unless asked
  const int ps_after = std::stoi(test::PeerOutput("ps -e --no-headers | wc -l"));
  const int slack = std::max(10, std::max(ps_before, ps_after) / 10);  // others' processes churn
  EXPECT_GE(t.RecordCount(), std::min(ps_before, ps_after) - slack);
  EXPECT_LE(t.RecordCount(), std::max(ps_before, ps_after) + slack);
}

TEST_F(ProcMon, MachineFiguresAgreeWithPeers) {
  EXPECT_EQ(TSysProcMonThread::InstalledMemoryOf(static_cast<uint64_t>(7.9 * (1ULL << 30))), 8u);
  EXPECT_EQ(TSysProcMonThread::InstalledMemoryOf(4ULL << 30), 4u);
  EXPECT_EQ(TSysProcMonThread::FindThreadProcess(0x7FFFFFF0u), 0xFFFFFFFFu);
  EXPECT_EQ(TSysProcMonThread::FindThreadProcess(platform::CurrentProcessId()),
            platform::CurrentProcessId());
  EXPECT_TRUE(TSysProcMonThread::GetProcessImageNameByPID(0x7FFFFFF0u).empty());
  const std::string total = test::PeerOutput("free -b | awk '/^Mem:/{print $2}'");
  if (!total.empty()) {
    const double peer = std::stod(total);
    EXPECT_NEAR(static_cast<double>(TSysProcMonThread::TotalPhysMemory()), peer, peer * 0.01);
  }
  const std::string df = test::PeerOutput("df -B1 --output=size / | tail -1");
  if (!df.empty()) {
    EXPECT_EQ(TSysProcMonThread::DiskTotalSpace("/"), std::stoull(df));
  }
  EXPECT_EQ(TSysProcMonThread::SystemDisk(), "/");
  const std::string model = test::PeerOutput("lscpu | sed -n 's/^Model name: *//p' | tr -s ' ' | tr '@' '-'");
  if (!model.empty()) {
    EXPECT_EQ(TSysProcMonThread::CPUName(), model);
  }
  EXPECT_GT(TSysProcMonThread::BootTime(), 0);
}

TEST_F(ProcMon, HandlesOfThisProcessShowAnOpenFile) {
  char path[] = "/tmp/procmon_handle.XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "abcdef", 6), 6);
  std::vector<THandleRecord> list;
  TSysProcMonThread::GetProcessHandles(platform::CurrentProcessId(), 0, list);
  bool found = false;
  for (const THandleRecord& h : list)
    if (h.Handle == fd) {
      found = true;
      EXPECT_EQ(h.Name, path);
      EXPECT_EQ(h.FilePos, 6);
      EXPECT_EQ(h.Typ, 28);
    }
  EXPECT_TRUE(found);
  THndListMonThread hm;
  hm.RefreshPass();
  THandleRecord r;
  hm.GetRecordByHandle(static_cast<uint16_t>(fd), r);
  EXPECT_EQ(r.Handle, fd);
  close(fd);
  unlink(path);
}

// The worker's passes and a reader copying the table at the same time (run under
// ThreadSanitizer to see the locking).
TEST_F(ProcMon, ReadersSeeFinishedPassesWhileTheWorkerRuns) {
  TSysProcMonThread t;
  t.SetInterval(10);
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    std::vector<TProcessRecord> copy;
    while (!stop) {
      t.GetProcessList(copy);
      for (const TProcessRecord& r : copy) ASSERT_TRUE(r._Exists);
    }
  });
  t.Resume();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  stop = true;
  reader.join();
  EXPECT_GT(t.RecordCount(), 0);
}

}  // namespace
}  // namespace sorvik
