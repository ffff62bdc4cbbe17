#include "engine/support/varnexlb_scopeguard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/support/varnexlb_errorhook.h"

namespace varnex {
namespace {

class ScopeGuard : public ::testing::Test {
 protected:
  void SetUp() override { ClearSwallowedErrors(); }
  void TearDown() override { SetSwallowedErrorHook(nullptr); }
};

// How a scope is left, and whether each kind of guard ran its cleanup.
TEST_F(ScopeGuard, AlwaysAndOnFailureGuardsRunAsTheScopeIsLeft) {
  enum Exit { Normal, Return, Throw };
  struct Case {
    const char* name;
    Exit exit;
    bool dismiss;
    bool alwaysRuns;
    bool onFailureRuns;
  } cases[] = {
      {"normal end", Normal, false, true, false},
      {"early return", Return, false, true, false},
      {"exception", Throw, false, true, true},
      {"dismissed, then exception", Throw, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int always = 0, onFailure = 0;
    auto scope = [&] {
      TVARNEXScopeGuard a([&] { ++always; });
      auto f = OnFailure([&] { ++onFailure; });
      if (c.dismiss) {
        a.Dismiss();
        f.Dismiss();
      }
      if (c.exit == Return) return;
      if (c.exit == Throw) throw std::runtime_error("work failed");
    };
    if (c.exit == Throw) {
      EXPECT_THROW(scope(), std::runtime_error);
    } else {
      scope();
    }
    EXPECT_EQ(always, c.alwaysRuns ? 1 : 0);
    EXPECT_EQ(onFailure, c.onFailureRuns ? 1 : 0);
  }
  EXPECT_EQ(SwallowedErrorCount(), 0u);
}

TEST_F(ScopeGuard, OnFailureInsideACatchBlockRunsOnlyForANewError) {
  int runs = 0;
  try {
    throw std::runtime_error("outer");
  } catch (...) {
    { auto f = OnFailure([&] { ++runs; }); }
    EXPECT_EQ(runs, 0);
    try {
      auto f = OnFailure([&] { ++runs; });
      throw std::runtime_error("inner");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(runs, 1);
  }
}

TEST_F(ScopeGuard, RunRaisesTheCleanupsErrorAndRunsOnce) {
  int runs = 0;
  TVARNEXScopeGuard g([&] {
    ++runs;
    throw EVARNEXSupportError(7, "unlock failed");
  });
  EXPECT_THROW(g.Run(), EVARNEXSupportError);
  g.Run();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(SwallowedErrorCount(), 0u);
}

// A cleanup that fails while the scope unwinds: the first error goes on, the cleanup's is
// recorded with its code and passed to the hook.
TEST_F(ScopeGuard, ACleanupErrorDuringUnwindingIsRecordedAndTheFirstErrorGoesOn) {
  static std::vector<std::string> hooked;
  hooked.clear();
  SetSwallowedErrorHook([](const TVARNEXSwallowedError& e) { hooked.push_back(e.Message); });
  try {
    auto undo = OnFailure([] { throw EVARNEXSupportError(42, "rollback failed"); });
    throw std::runtime_error("write failed");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "write failed");
  }
  EXPECT_EQ(SwallowedErrorCount(), 1u);
  TVARNEXSwallowedError last = LastSwallowedError();
  EXPECT_EQ(last.Where, "scope guard cleanup");
  EXPECT_EQ(last.Message, "rollback failed");
  EXPECT_EQ(last.Code, 42);
  EXPECT_EQ(hooked, std::vector<std::string>{"rollback failed"});
}

TEST_F(ScopeGuard, RecordTellsForeignAndUnknownErrorsAndCountsPerThread) {
  try {
    throw std::runtime_error("disk gone");
  } catch (...) {
    RecordSwallowedError("closing");
  }
  EXPECT_EQ(LastSwallowedError().Message, "disk gone");
  EXPECT_EQ(LastSwallowedError().Code, 0);
  try {
    throw 5;
  } catch (...) {
    RecordSwallowedError("freeing");
  }
  EXPECT_EQ(LastSwallowedError().Where, "freeing");
  EXPECT_EQ(LastSwallowedError().Message, "unknown exception");
  EXPECT_EQ(SwallowedErrorCount(), 2u);
  ClearSwallowedErrors();
  EXPECT_EQ(SwallowedErrorCount(), 0u);
  EXPECT_EQ(LastSwallowedError().Where, "");
}

}  // namespace
}  // namespace varnex
