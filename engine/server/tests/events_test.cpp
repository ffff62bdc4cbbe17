// Scheduled events: the due rules on a table of local times, and runs through the event
// threads with a hook of the test's and a clock it sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>

#include "engine/server/tests/config_test_util.h"
#include "engine/server/varnexsv_events.h"

namespace varnex {
namespace {

// Checks when a scheduled event is due, first as a plain function and then through the scheduler.
// The table test hands IsEventDue hand-built events and moments, so no thread or clock takes part.
// The run tests store events in the fixture's config, set a shared fake clock, call
// CheckScheduledEvents and wait for the run threads, then read the outcome from the stored LastRun
// and InProgress and from the captured log. The hook has to be assigned before a tick, because the
// run calls it from its own thread.
TVARNEXDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  TVARNEXDateTime date = 0, time = 0;
  // EXPECT rather than ASSERT, since gtest's fatal checks need a function returning void. A bad
  // date fails the test but still returns a value.
  EXPECT_TRUE(TryEncodeDate(year, month, day, date));
  EXPECT_TRUE(TryEncodeTime(hour, minute, second, 0, time));
  return date + time;
}

// Open all through 2026, every day and month, interval 0.
TVARNEXServerEvent Event(std::uint8_t runType) {
  TVARNEXServerEvent e;
  e.RunType = runType;
  e.StartDate = At(2026, 1, 1);
  e.EndDate = At(2026, 12, 31);
  e.StartTime = 0;
  // 1899-12-30 is day zero of this date format, so adding it leaves a bare time of day, as with
  // the 0 in StartTime.
  e.EndTime = At(1899, 12, 30, 23, 59, 59);
  for (bool& d : e.Days) d = true;
  for (bool& m : e.Months) m = true;
  return e;
}

TEST(EventDue, RulesPerRunType) {
  auto once = Event(rtOnce);
  // Both dates are midnight of 2 March, yet 8:30 that day is due below: the date range counts
  // whole days.
  once.StartDate = once.EndDate = At(2026, 3, 2);
  once.StartTime = At(1899, 12, 30, 8);
  once.EndTime = At(1899, 12, 30, 9);
  auto onceDone = once;
  onceDone.LastRun = At(2026, 3, 2, 8, 30);

  auto hourly = Event(rtHourly);
  hourly.Interval = 2;
  hourly.LastRun = At(2026, 3, 2, 10, 15);
  auto minute = Event(rtMinute);
  minute.Interval = 5;
  minute.LastRun = At(2026, 3, 2, 10, 0);
  // Interval 1 means a full 24 hours since LastRun, not a change of date: after 10:00 on the 2nd,
  // 9:59 on the 3rd is too early and 10:00 is due.
  auto daily = Event(rtDaily);
  daily.Interval = 1;
  daily.LastRun = At(2026, 3, 2, 10, 0);
  auto future = Event(rtHourly);  // a last run ahead of now
  future.LastRun = At(2026, 3, 3);

  // A start time later than the end time does not wrap past midnight. Both 23:00 and 01:00 are
  // refused, so such an event never falls due at either side.
  auto overnight = Event(rtDaily);
  overnight.StartTime = At(1899, 12, 30, 22);
  overnight.EndTime = At(1899, 12, 30, 2);
  auto reversed = Event(rtDaily);
  reversed.StartDate = At(2026, 6, 2);
  reversed.EndDate = At(2026, 6, 1);

  auto weekly = Event(rtWeekly);  // Mondays only
  for (bool& d : weekly.Days) d = false;
  // Days counts from Sunday at 0, so Monday is 1, while DayOfWeek below counts from Sunday at 1,
  // making Monday 2 and Friday 6.
  weekly.Days[1] = true;
  weekly.Interval = 1;
  weekly.LastRun = At(2026, 3, 2, 10);  // a Monday
  auto weekly0 = weekly;
  // Interval 0 drops the week's wait but not the weekday test: 11:00 on the same Monday is due an
  // hour after the last run, Tuesday is not.
  weekly0.Interval = 0;

  auto day31 = Event(rtMonthly);
  // A plain day number is not moved to the end of shorter months, so 30 April and 28 February give
  // no run.
  day31.DayOfMonth = 31;
  auto day31Ran = day31;
  day31Ran.LastRun = At(2026, 3, 31, 6);
  auto day31NoMarch = day31;
  // Months is zero-based, so index 2 is March.
  day31NoMarch.Months[2] = false;
  auto lastFriday = Event(rtMonthly);
  // Code 36 with a weekday picks its last occurrence: the fifth Friday in January 2026 (the 30th),
  // but the fourth in February (the 27th).
  lastFriday.DayOfMonth = 36;
  lastFriday.DayOfWeek = 6;
  auto secondMonday = Event(rtMonthly);
  // Code 33 picks the second occurrence: of the Mondays 2, 9 and 16 March only the 9th is due.
  secondMonday.DayOfMonth = 33;
  secondMonday.DayOfWeek = 2;
  auto day0 = Event(rtMonthly);
  day0.DayOfMonth = 0;
  auto day37 = Event(rtMonthly);
  day37.DayOfMonth = 37;

  const struct {
    const char* name;
    // A reference, so the named events above must outlive the table. The temporaries from Event(6)
    // and Event(255) live as long as the array only because it is brace-initialised as an
    // aggregate; a constructor on this struct would leave them dangling.
    const TVARNEXServerEvent& event;
    TVARNEXDateTime now;
    bool due;
  } cases[] = {
      {"once inside the window", once, At(2026, 3, 2, 8, 30), true},
      {"once at the window's end", once, At(2026, 3, 2, 9, 0), true},
      {"once before the window", once, At(2026, 3, 2, 7, 59), false},
      {"once after the window", once, At(2026, 3, 2, 9, 1), false},
      {"once the next day", once, At(2026, 3, 3, 8, 30), false},
      {"once completed", onceDone, At(2026, 3, 2, 8, 40), false},
      {"hourly 2: 1 h 59 after", hourly, At(2026, 3, 2, 12, 14), false},
      {"hourly 2: 2 h after", hourly, At(2026, 3, 2, 12, 15), true},
      {"hourly 2: later", hourly, At(2026, 3, 2, 13, 0), true},
      {"minute 5: 4:59 after", minute, At(2026, 3, 2, 10, 4, 59), false},
      {"minute 5: 5 min after", minute, At(2026, 3, 2, 10, 5), true},
      {"daily 1: next day earlier", daily, At(2026, 3, 3, 9, 59), false},
      {"daily 1: next day same time", daily, At(2026, 3, 3, 10, 0), true},
      {"last run ahead of now", future, At(2026, 3, 2, 12), false},
      {"window 22-02 at 23:00", overnight, At(2026, 3, 2, 23), false},
      {"window 22-02 at 01:00", overnight, At(2026, 3, 2, 1), false},
      {"reversed range, end day", reversed, At(2026, 6, 1, 12), false},
      {"reversed range, start day", reversed, At(2026, 6, 2, 12), false},
      {"weekly 1: Monday a week less a minute on", weekly, At(2026, 3, 9, 9, 59), false},
      {"weekly 1: next Monday", weekly, At(2026, 3, 9, 10), true},
      {"weekly 1: a Tuesday", weekly, At(2026, 3, 10, 12), false},
      {"weekly 0: same Monday", weekly0, At(2026, 3, 2, 11), true},
      {"weekly 0: a Tuesday", weekly0, At(2026, 3, 3, 11), false},
      {"day 31 in January", day31, At(2026, 1, 31, 12), true},
      {"day 31 in March", day31, At(2026, 3, 31, 12), true},
      {"day 30 of April", day31, At(2026, 4, 30, 12), false},
      {"end of February", day31, At(2026, 2, 28, 12), false},
      {"day 31 ran today", day31Ran, At(2026, 3, 31, 12), false},
      {"day 31, March not chosen", day31NoMarch, At(2026, 3, 31, 12), false},
      {"last Friday of January", lastFriday, At(2026, 1, 30, 12), true},
      {"a Friday before the last", lastFriday, At(2026, 1, 23, 12), false},
      {"last Friday of February", lastFriday, At(2026, 2, 27, 12), true},
      {"second Monday of March", secondMonday, At(2026, 3, 9, 12), true},
      {"first Monday of March", secondMonday, At(2026, 3, 2, 12), false},
      {"third Monday of March", secondMonday, At(2026, 3, 16, 12), false},
      {"day code 0", day0, At(2026, 3, 9, 12), false},
      {"day code 37", day37, At(2026, 3, 9, 12), false},
      {"run type 6", Event(6), At(2026, 3, 9, 12), false},
      {"run type 255", Event(255), At(2026, 3, 9, 12), false},
  };
  for (const auto& t : cases) EXPECT_EQ(IsEventDue(t.event, t.now), t.due) << t.name;
}

// ---- Runs --------------------------------------------------------------------------------

class EventRunTest : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    ASSERT_TRUE(Load());
    config_->Clock = [this] { return now_.load(); };
    // The lambda looks up hook_ at each call, so a test can assign it after SetUp.
    events_ = std::make_unique<TVARNEXScheduledEvents>(
        *config_, [this](const std::string& name, bool& completed) { hook_(name, completed); },
        [this](TLogCategory, TLogEventType type, const std::string& text) {
          std::lock_guard<std::mutex> lock(runLogMutex_);
          // Other log types are dropped, so Count sees scheduled-event lines only.
          if (type == leScheduledEvent) runLog_.push_back(text);
        });
    events_->Clock = [this] { return now_.load(); };
  }
  void TearDown() override {
    // The scheduler goes before the config it was built on, and before the log members, which are
    // declared after it and would otherwise be destroyed first.
    events_.reset();
    ConfigFixture::TearDown();
  }

  // One timer tick at the time given; waits for the runs it started.
  void Tick(TVARNEXDateTime at) {
    // The clock must be set before the check reads it. Waiting afterwards lets tests read plain
    // variables written by the hook.
    now_ = at;
    events_->CheckScheduledEvents();
    events_->WaitForRuns();
  }
  int Count(const std::string& text) {
    std::lock_guard<std::mutex> lock(runLogMutex_);
    // Matches whole lines, so the expected text must be exact.
    return static_cast<int>(std::count(runLog_.begin(), runLog_.end(), text));
  }

  std::atomic<TVARNEXDateTime> now_{0};
  std::function<void(const std::string&, bool&)> hook_;
  std::unique_ptr<TVARNEXScheduledEvents> events_;
  std::mutex runLogMutex_;
  std::vector<std::string> runLog_;
};

TEST_F(EventRunTest, OnceIsRetriedEachMinuteUntilItCompletes) {
  auto e = Event(rtOnce);
  e.StartDate = e.EndDate = At(2026, 3, 2);
  e.StartTime = At(1899, 12, 30, 8);
  e.EndTime = At(1899, 12, 30, 9);
  ASSERT_TRUE(config_->AddEvent("Backup", e));
  int calls = 0;
  bool complete = false;
  hook_ = [&](const std::string& name, bool& completed) {
    EXPECT_EQ(name, "Backup");
    ++calls;
    completed = complete;
  };
  Tick(At(2026, 3, 2, 7, 59));
  EXPECT_EQ(calls, 0);
  Tick(At(2026, 3, 2, 8, 30));
  Tick(At(2026, 3, 2, 8, 31));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(Count("Scheduled event Backup did not complete"), 2);
  TVARNEXServerEvent got;
  ASSERT_TRUE(config_->GetEvent("Backup", got));
  // An incomplete run leaves LastRun at 0, which keeps the event due for the next tick.
  EXPECT_EQ(got.LastRun, 0);
  EXPECT_FALSE(got.InProgress);

  complete = true;
  Tick(At(2026, 3, 2, 8, 32));
  Tick(At(2026, 3, 2, 8, 33));
  // Calls at 8:30, 8:31 and 8:32; the 8:33 tick is still inside the window but finds the event
  // completed.
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(Count("Scheduled event Backup started"), 3);
  EXPECT_EQ(Count("Scheduled event Backup completed"), 1);
  // LastRun is the run's start, and it is saved.
  events_.reset();
  ASSERT_TRUE(Load());
  ASSERT_TRUE(config_->GetEvent("Backup", got));
  EXPECT_EQ(got.LastRun, At(2026, 3, 2, 8, 32));
}

TEST_F(EventRunTest, ARunStillGoingIsNotStartedAgain) {
  ASSERT_TRUE(config_->AddEvent("Slow", Event(rtMinute)));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> calls{0};
  hook_ = [&](const std::string&, bool& completed) {
    ++calls;
    // Holds the run open until the test releases it, so the checks below meet a run in progress
    // without relying on timing.
    released.wait();
    completed = true;
  };
  now_ = At(2026, 5, 4, 12);
  events_->CheckScheduledEvents();
  // Flagged by the check itself, before the thread has done anything.
  TVARNEXServerEvent got;
  ASSERT_TRUE(config_->GetEvent("Slow", got));
  EXPECT_TRUE(got.InProgress);
  // With interval 0 the event would be due again by time alone; only the run in progress holds it
  // back.
  now_ = At(2026, 5, 4, 12, 1);
  events_->CheckScheduledEvents();
  events_->CheckScheduledEvents();
  EXPECT_EQ(events_->RunningEvents(), 1);
  // Must come before WaitForRuns, which would otherwise wait on a hook that never returns.
  release.set_value();
  events_->WaitForRuns();
  EXPECT_EQ(calls.load(), 1);
  ASSERT_TRUE(config_->GetEvent("Slow", got));
  EXPECT_FALSE(got.InProgress);
  // The start at 12:00 is recorded, although the clock read 12:01 when the run ended.
  EXPECT_EQ(got.LastRun, At(2026, 5, 4, 12));
}

TEST_F(EventRunTest, HookErrorsAreLoggedAndTheEventGoesIdle) {
  ASSERT_TRUE(config_->AddEvent("Bad", Event(rtDaily)));
  ASSERT_TRUE(config_->AddEvent("Good", Event(rtDaily)));
  hook_ = [](const std::string& name, bool& completed) {
    // The exception must be caught on the run's side and its text logged in brackets; Good still
    // completes in the same tick.
    if (name == "Bad") throw std::runtime_error("disk gone");
    completed = true;
  };
  Tick(At(2026, 7, 1, 3));
  EXPECT_EQ(Count("Scheduled event Bad error [disk gone]"), 1);
  EXPECT_EQ(Count("Scheduled event Good completed"), 1);
  TVARNEXServerEvent got;
  ASSERT_TRUE(config_->GetEvent("Bad", got));
  EXPECT_FALSE(got.InProgress);
  // A failed run is not recorded, so Bad would be due again if it were not deleted.
  EXPECT_EQ(got.LastRun, 0);
  // Deleted while idle: the next check skips it.
  ASSERT_TRUE(config_->DeleteEvent("Bad"));
  Tick(At(2026, 7, 2, 3));
  EXPECT_EQ(Count("Scheduled event Good completed"), 2);
}

TEST_F(EventRunTest, WithoutAHookARunDoesNotComplete) {
  // A null hook is passed here because leaving hook_ empty would still hand over the fixture's
  // non-null lambda. The log callback is null too, so the outcome is read from the config alone.
  events_ = std::make_unique<TVARNEXScheduledEvents>(*config_, nullptr, nullptr);
  // The replacement scheduler does not inherit the clock set in SetUp.
  events_->Clock = [this] { return now_.load(); };
  ASSERT_TRUE(config_->AddEvent("E", Event(rtMinute)));
  Tick(At(2026, 7, 1, 3));
  TVARNEXServerEvent got;
  ASSERT_TRUE(config_->GetEvent("E", got));
  EXPECT_EQ(got.LastRun, 0);
  EXPECT_FALSE(got.InProgress);
}

}  // namespace
}  // namespace varnex
