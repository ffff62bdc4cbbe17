#include "platform/absence.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "platform/scope_guard.h"

namespace platform {
namespace {

TEST(AbsentFacts, NotesTheReasonOfTheExceptionAndAreTakenOnce) {
  (void)TakeAbsentFacts();
  try {
    throw std::runtime_error("key not found");
  } catch (...) {
    NoteAbsentFactOfCurrentException("CPU vendor");
  }
  try {
    throw 7;
  } catch (...) {
    NoteAbsentFactOfCurrentException("CPU name");
  }
  NoteAbsentFact("page file", "no swap area");
  std::thread([] { NoteAbsentFact("other thread", "kept apart"); }).join();
  const auto notes = TakeAbsentFacts();
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].fact, "CPU vendor");
  EXPECT_EQ(notes[0].reason, "key not found");
  EXPECT_EQ(notes[1].reason, "unknown error");
  EXPECT_EQ(notes[2].reason, "no swap area");
  EXPECT_TRUE(TakeAbsentFacts().empty());
}

TEST(AbsentFacts, KeepsTheLatestNotes) {
  for (size_t i = 0; i < kMaxAbsentFacts + 5; ++i) NoteAbsentFact(std::to_string(i), "x");
  const auto notes = TakeAbsentFacts();
  ASSERT_EQ(notes.size(), kMaxAbsentFacts);
  EXPECT_EQ(notes.front().fact, "5");
}

TEST(ScopeGuard, RunsOnExitAndOnThrowUnlessDismissed) {
  int runs = 0;
  { ScopeGuard g([&] { ++runs; }); }
  EXPECT_EQ(runs, 1);
  {
    ScopeGuard g([&] { ++runs; });
    g.Dismiss();
  }
  EXPECT_EQ(runs, 1);
  EXPECT_THROW(
      {
        ScopeGuard g([&] { ++runs; });
        throw std::runtime_error("x");
      },
      std::runtime_error);
  EXPECT_EQ(runs, 2);
}

// A cleanup that fails while the scope unwinds: the first error goes on and the cleanup's
// reaches the guard's record, the default one or one plugged in.
struct CountingRecord {
  static inline int calls = 0;
  static void Record(const char*) noexcept { ++calls; }
};

TEST(ScopeGuard, ACleanupErrorWhileUnwindingGoesToTheRecord) {
  (void)TakeAbsentFacts();
  try {
    auto undo = OnFailure([] { throw std::runtime_error("rollback failed"); });
    throw std::runtime_error("write failed");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "write failed");
  }
  const auto notes = TakeAbsentFacts();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].fact, "scope guard cleanup");
  EXPECT_EQ(notes[0].reason, "rollback failed");

  CountingRecord::calls = 0;
  { ScopeGuard<void (*)(), CountingRecord> g([] { throw std::runtime_error("close failed"); }); }
  EXPECT_EQ(CountingRecord::calls, 1);
  EXPECT_TRUE(TakeAbsentFacts().empty());
}

TEST(ScopeGuard, OnFailureRunsOnlyForAnErrorAndRunRaisesOnce) {
  int undone = 0, runs = 0;
  { auto undo = OnFailure([&] { ++undone; }); }
  EXPECT_EQ(undone, 0);
  ScopeGuard g([&] {
    ++runs;
    throw std::runtime_error("unlock failed");
  });
  EXPECT_THROW(g.Run(), std::runtime_error);
  g.Run();
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace platform
