#include "engine/support/varnexlb_sync.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/support/varnexlb_os.h"
#include "platform/tests/deadline.h"

namespace varnex {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Time-out of waits that a working lock never comes near: a broken one fails the test instead
// of hanging it.
constexpr std::uint32_t kDeadlineMs = 20000;
constexpr std::chrono::milliseconds kDeadline{kDeadlineMs};

TEST(CriticalSection, FlatRecordAndClassAreReentrant) {
  TVARNEXCriticalSectionRecord* record = NewCriticalSection();
  ASSERT_NE(record, nullptr);
  InitCriticalSection(record);
  EnterCriticalSectionRecord(record);
  EnterCriticalSectionRecord(record);
  LeaveCriticalSectionRecord(record);
  LeaveCriticalSectionRecord(record);
  DeleteCriticalSectionRecord(record);
  FreeCriticalSection(record);
  EXPECT_EQ(record, nullptr);

  TVARNEXCriticalSection section;
  int counter = 0;
  platform::testing::FinishWithin(kDeadline, [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < 10000; ++i) {
          TVARNEXSectionGuard outer(section);
          TVARNEXSectionGuard inner(section);
          ++counter;
        }
      });
    for (auto& t : threads) t.join();
  });
  EXPECT_EQ(counter, 40000);
}

TEST(Interlocked, ExchangeIfAndCounters) {
  std::atomic<std::int32_t> v{5};
  EXPECT_EQ(InterlockedExchangeIf(v, 9, 4), 5);  // no match: unchanged
  EXPECT_EQ(v.load(), 5);
  EXPECT_EQ(InterlockedExchangeIf(v, 9, 5), 5);
  EXPECT_EQ(v.load(), 9);
  EXPECT_EQ(AtomicIncrement(v), 10);
  EXPECT_EQ(AtomicDecrement(v), 9);
}

TEST(Events, ASignalReleasesExactlyOneWaiter) {
  TVARNEXEvent event;
  EXPECT_EQ(event.WaitFor(0), wrTimeout);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i)
    waiters.emplace_back([&] {
      if (event.WaitFor(300) == wrSignaled) ++released;
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  event.Signal();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released.load(), 1);
  EXPECT_EQ(event.WaitFor(0), wrTimeout);  // not signalled again

  event.Signal();
  EXPECT_EQ(event.WaitFor(InfiniteTimeout), wrSignaled);
  TVARNEXEventHandle none = nullptr;
  EXPECT_EQ(WaitForEventHandle(none, 0), wrError);
}

TEST(Semaphores, CountsAndLimits) {
  TVARNEXSemaphoreHandle h = CreateSemaphoreHandle(1, 2);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(WaitForSemaphoreHandle(h, 0), wrSignaled);
  EXPECT_EQ(WaitForSemaphoreHandle(h, 10), wrTimeout);
  EXPECT_TRUE(ReleaseSemaphoreHandle(h));
  EXPECT_TRUE(ReleaseSemaphoreHandle(h));
  EXPECT_FALSE(ReleaseSemaphoreHandle(h));  // at the maximum
  EXPECT_EQ(LastOSError(), ERROR_TOO_MANY_POSTS);
  CloseSemaphoreHandle(h);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(CreateSemaphoreHandle(3, 2), nullptr);

  TVARNEXSemaphore sem(0, 1);
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sem.Release();
  });
  EXPECT_EQ(sem.WaitFor(kDeadlineMs), wrSignaled);
  releaser.join();
}

TEST(SpinLock, EnterAndLeaveRules) {
  std::atomic<std::int32_t> word{0};
  EXPECT_FALSE(SpinEnterRead(word, 0));  // time-out 0: no try at all
  EXPECT_EQ(word.load(), 0);
  EXPECT_FALSE(SpinLeaveRead(word));
  EXPECT_EQ(word.load(), 0);
  EXPECT_TRUE(SpinEnterRead(word, 10));
  EXPECT_TRUE(SpinEnterRead(word, 10));
  EXPECT_EQ(word.load(), 2);
  EXPECT_FALSE(SpinLeaveWrite(word));  // readers inside
  auto start = Clock::now();
  EXPECT_FALSE(SpinEnterWrite(word, 30));
  EXPECT_GE(MsSince(start), 29);
  EXPECT_TRUE(SpinLeaveRead(word));
  EXPECT_TRUE(SpinLeaveRead(word));
  EXPECT_TRUE(SpinEnterWrite(word, 10));
  EXPECT_EQ(word.load(), -1);
  EXPECT_FALSE(SpinEnterRead(word, 20));
  // With no limit a reader waits while the writer is inside.
  std::atomic<bool> entered{false};
  std::thread reader([&] {
    entered = SpinEnterRead(word, InfiniteTimeout);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(entered.load());
  EXPECT_TRUE(SpinLeaveWrite(word));
  const auto start2 = Clock::now();
  while (!entered && MsSince(start2) < kDeadlineMs) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(entered.load());
  EXPECT_EQ(word.load(), 1);
  if (!entered) word = 0;  // lets a reader that still waits in
  reader.join();
}

TEST(SpinLock, ClassKeepsWritersApart) {
  TVARNEXReadWriteSpinLock lock;
  int shared = 0;
  platform::testing::FinishWithin(kDeadline, [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < 5000; ++i) {
          lock.BeginWrite();
          ++shared;
          lock.EndWrite();
          lock.BeginRead();
          lock.EndRead();
        }
      });
    for (auto& t : threads) t.join();
  });
  EXPECT_EQ(shared, 20000);
}

TEST(ReadWriteLock, WriterWaitsForReaders) {
  TVARNEXReadWriteLock lock;
  ASSERT_TRUE(lock.EnterRead(InfiniteTimeout));
  std::thread second([&] { EXPECT_TRUE(lock.EnterRead(kDeadlineMs)); });
  second.join();
  EXPECT_EQ(lock.ReaderCount(), 2);
  bool got = true;
  std::int64_t waited = 0;
  std::thread writer([&] {
    auto start = Clock::now();
    got = lock.EnterWrite(100);
    waited = MsSince(start);
  });
  writer.join();
  EXPECT_FALSE(got);
  EXPECT_GE(waited, 95);
  EXPECT_LT(waited, 2000);
  EXPECT_TRUE(lock.LeaveRead());
  EXPECT_TRUE(lock.LeaveRead());
  auto start = Clock::now();
  EXPECT_TRUE(lock.EnterWrite(100));
  EXPECT_LT(MsSince(start), 50);
  // The writer itself: no read lock, the count back to 0.
  start = Clock::now();
  EXPECT_FALSE(lock.EnterRead(50));
  EXPECT_GE(MsSince(start), 45);
  EXPECT_EQ(lock.ReaderCount(), 0);
  EXPECT_FALSE(lock.EnterWrite(10));  // not re-entrant
  // Any thread may leave.
  std::thread([&] { EXPECT_TRUE(lock.LeaveWrite()); }).join();
  EXPECT_TRUE(lock.EnterRead(0));
  EXPECT_TRUE(lock.LeaveRead());
  EXPECT_TRUE(lock.LeaveRead());  // unbalanced: changes nothing
  EXPECT_EQ(lock.ReaderCount(), 0);
  EXPECT_TRUE(lock.EnterWrite(0));
  EXPECT_TRUE(lock.LeaveWrite());
}

TEST(ReadWriteLock, ExcludesUnderLoad) {
  TVARNEXReadWriteLock lock;
  std::atomic<int> readers{0}, writers{0};
  std::atomic<bool> broken{false}, stuck{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000 && !stuck; ++i) {
        if (t % 2 == 0) {
          if (!lock.EnterWrite(kDeadlineMs)) {
            stuck = true;
            continue;
          }
          if (++writers != 1 || readers != 0) broken = true;
          --writers;
          lock.LeaveWrite();
        } else {
          if (!lock.EnterRead(kDeadlineMs)) {
            stuck = true;
            continue;
          }
          ++readers;
          if (writers != 0) broken = true;
          --readers;
          lock.LeaveRead();
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(broken.load());
  EXPECT_FALSE(stuck.load());
}

}  // namespace
}  // namespace varnex
