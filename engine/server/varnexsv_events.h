// Scheduled events of the database server: when an event is due, and its runs.
//
// The server manager's 60-second timer calls CheckScheduledEvents. For each idle event it
// takes now once, decides by the run type whether the event is due (IsEventDue) and, when it
// is, flags it in progress (StartRun := now) and starts a TVARNEXScheduledEventThread for it.
// The flag is set by the check, before the thread exists, so a slow run is never started
// twice. Each run: log "started", call the hook, then on Completed record LastRun := StartRun
// (written to the file) and log "completed", else log "did not complete" (the event stays due
// at the next check); a hook error is logged with its message; the flag is cleared at the end.
//
// Times are local and compared as day number and milliseconds of the day: across a daylight
// saving change a run may repeat or be skipped, as the wall clock does.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/server/varnexsv_config.h"
#include "engine/storage/varnexen_server.h"
#include "engine/support/varnexlb_datetime.h"
#include "engine/support/varnexlb_threads.h"

namespace varnex {

// The due rule of the event's run type at now (local); run types above rtMinute never run.
bool IsEventDue(const TVARNEXServerEvent& Event, TVARNEXDateTime Now);

// The work of an event (the engine manager's ServerScheduledEvent): sets Completed when done.
using TVARNEXScheduledEventHook = std::function<void(const std::string& EventName, bool& Completed)>;

class TVARNEXScheduledEvents {
 public:
  TVARNEXScheduledEvents(TVARNEXFileServerConfiguration& Config, TVARNEXScheduledEventHook Hook,
                         TVARNEXServerLog Log);
  // Waits for the runs still going: they use the configuration and the log.
  ~TVARNEXScheduledEvents();
  TVARNEXScheduledEvents(const TVARNEXScheduledEvents&) = delete;
  TVARNEXScheduledEvents& operator=(const TVARNEXScheduledEvents&) = delete;

  // Local now; empty: LocalNow().
  std::function<TVARNEXDateTime()> Clock;

  // The due-event check: starts every due, idle event and returns without waiting.
  void CheckScheduledEvents();
  // Starts a run of the event on a thread of its own (tpLower, freed when it ends). The
  // event must be flagged in progress already.
  void StartScheduledEvent(const std::string& EventName);
  // Runs started and not yet ended.
  int RunningEvents();
  // Waits until no run is going.
  void WaitForRuns();

  // What a run shares with the scheduler; lives as long as its last user.
  struct TShared {
    TShared(TVARNEXFileServerConfiguration& config, TVARNEXScheduledEventHook hook, TVARNEXServerLog log)
        : Config(config), Hook(std::move(hook)), Log(std::move(log)) {}
    TVARNEXFileServerConfiguration& Config;
    TVARNEXScheduledEventHook Hook;
    TVARNEXServerLog Log;
    std::mutex Mutex;
    std::condition_variable Idle;
    int Running = 0;
  };

 private:
  std::shared_ptr<TShared> FShared;
};

// One run of one event.
class TVARNEXScheduledEventThread final : public TVARNEXThread {
 public:
  TVARNEXScheduledEventThread(std::shared_ptr<TVARNEXScheduledEvents::TShared> Shared, std::string EventName);

 protected:
  void Execute() override;

 private:
  std::shared_ptr<TVARNEXScheduledEvents::TShared> FShared;
  std::string FEventName;
};

}  // namespace varnex
