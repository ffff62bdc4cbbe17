// Scheduled events: the due rules and the event threads.
#include "engine/server/varnexsv_events.h"

#include <exception>

namespace varnex {

namespace {

void LogRun(TVARNEXScheduledEvents::TShared& shared, TLogCategory category, const std::string& text) {
  if (shared.Log) shared.Log(category, leScheduledEvent, text);
}

bool MonthlyDayDue(const TVARNEXServerEvent& e, TVARNEXDateTime now, int day) {
  if (e.DayOfMonth >= 1 && e.DayOfMonth <= 31) return day == e.DayOfMonth;
  return e.DayOfMonth >= 32 && e.DayOfMonth <= 36 && IsNthWeekdayOfMonth(e.DayOfMonth, e.DayOfWeek, now);
}

}  // namespace

bool IsEventDue(const TVARNEXServerEvent& e, TVARNEXDateTime now) {
  const TVARNEXTimeStamp at = DateTimeToTimeStamp(now);
  const bool window = at.Time >= DateTimeToTimeStamp(e.StartTime).Time && at.Time <= DateTimeToTimeStamp(e.EndTime).Time;
  const bool range = at.Date >= DateTimeToTimeStamp(e.StartDate).Date && at.Date <= DateTimeToTimeStamp(e.EndDate).Date;
  if (!window || !range) return false;
  const std::int64_t interval = e.Interval;
  switch (e.RunType) {
    case rtOnce:
      return e.LastRun == 0;
    case rtMinute:
      return DateTimeDiffMinutes(now, e.LastRun) >= interval;
    case rtHourly:
      return DateTimeDiffHours(now, e.LastRun) >= interval;
    case rtDaily:
      return DateTimeDiffDays(now, e.LastRun) >= interval;
    case rtWeekly: {
      const int weekday = DayOfWeek(now);
      return DateTimeDiffWeeks(now, e.LastRun) >= interval && weekday >= 1 && weekday <= 7 && e.Days[weekday - 1];
    }
    case rtMonthly: {
      int year = 0, month = 0, day = 0;
      if (!DecodeDate(now, year, month, day)) return false;
      return at.Date > DateTimeToTimeStamp(e.LastRun).Date && e.Months[month - 1] && MonthlyDayDue(e, now, day);
    }
    default:
      return false;
  }
}

TVARNEXScheduledEvents::TVARNEXScheduledEvents(TVARNEXFileServerConfiguration& Config,
                                               TVARNEXScheduledEventHook Hook, TVARNEXServerLog Log)
    : FShared(std::make_shared<TShared>(Config, std::move(Hook), std::move(Log))) {}

TVARNEXScheduledEvents::~TVARNEXScheduledEvents() { WaitForRuns(); }

void TVARNEXScheduledEvents::CheckScheduledEvents() {
  TVARNEXNameList names;
  FShared->Config.GetEventList(names);
  for (const std::string& name : names) {
    TVARNEXServerEvent event;
    if (!FShared->Config.GetEvent(name, event) || event.InProgress) continue;
    const TVARNEXDateTime now = Clock ? Clock() : LocalNow();
    if (!IsEventDue(event, now)) continue;
    if (FShared->Config.ClaimEventRun(name, now)) StartScheduledEvent(name);
  }
}

void TVARNEXScheduledEvents::StartScheduledEvent(const std::string& EventName) {
  {
    std::lock_guard<std::mutex> lock(FShared->Mutex);
    ++FShared->Running;
  }
  auto* thread = new TVARNEXScheduledEventThread(FShared, EventName);
  try {
    thread->Start();
  } catch (const std::exception& e) {
    delete thread;
    LogRun(*FShared, lcError, "Scheduled event " + EventName + " error [" + e.what() + "]");
    FShared->Config.ModifyEventInProgress(EventName, false);
    std::lock_guard<std::mutex> lock(FShared->Mutex);
    --FShared->Running;
    FShared->Idle.notify_all();
  }
}

int TVARNEXScheduledEvents::RunningEvents() {
  std::lock_guard<std::mutex> lock(FShared->Mutex);
  return FShared->Running;
}

void TVARNEXScheduledEvents::WaitForRuns() {
  std::unique_lock<std::mutex> lock(FShared->Mutex);
  FShared->Idle.wait(lock, [&] { return FShared->Running == 0; });
}

TVARNEXScheduledEventThread::TVARNEXScheduledEventThread(
    std::shared_ptr<TVARNEXScheduledEvents::TShared> Shared, std::string EventName)
    : TVARNEXThread(tpLower), FShared(std::move(Shared)), FEventName(std::move(EventName)) {
  SetFreeOnTerminate(true);
}

void TVARNEXScheduledEventThread::Execute() {
  TVARNEXScheduledEvents::TShared& shared = *FShared;
  const std::string prefix = "Scheduled event " + FEventName;
  LogRun(shared, lcInformation, prefix + " started");
  try {
    bool completed = false;
    if (shared.Hook) shared.Hook(FEventName, completed);
    if (completed) {
      shared.Config.ModifyEventLastRun(FEventName);
      LogRun(shared, lcInformation, prefix + " completed");
    } else {
      LogRun(shared, lcWarning, prefix + " did not complete");
    }
  } catch (const std::exception& e) {
    LogRun(shared, lcError, prefix + " error [" + e.what() + "]");
  } catch (...) {
    LogRun(shared, lcError, prefix + " error [unknown error]");
  }
  shared.Config.ModifyEventInProgress(FEventName, false);
  std::lock_guard<std::mutex> lock(shared.Mutex);
  --shared.Running;
  shared.Idle.notify_all();
}

}  // namespace varnex
