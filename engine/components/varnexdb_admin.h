// What the engine's and the session's server administration hand over besides texts and
// numbers: a scheduled event's schedule with the public day codes (counted from 0; the
// server counts from 1), and the conversions to and from the engine managers' forms (texts
// UTF-8 here, Windows-1252 there).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/components/varnexdb_convert.h"
#include "engine/storage/varnexen_server.h"
#include "platform/db/variants.h"

namespace varnex {

using TEventDays = std::array<bool, 7>;     // Sunday first
using TEventMonths = std::array<bool, 12>;  // January first

struct TVARNEXEventSchedule {
  std::string EventDescription;
  TEventRunType EventRunType = rtOnce;
  platform::db::TDateTime EventStartDate = 0, EventEndDate = 0, EventStartTime = 0, EventEndTime = 0;
  std::uint16_t EventInterval = 0;
  TEventDays EventDays{};
  TEventDayOfMonth EventDayOfMonth = md1st;
  TEventDayOfWeek EventDayOfWeek = wdSunday;
  TEventMonths EventMonths{};
  // The last completed run (0: none); read only.
  platform::db::TDateTime EventLastRun = 0;
};

// Days of the month and of the week one higher on the way in, one lower on the way out.
TVARNEXServerEvent EventToEngine(const TVARNEXEventSchedule& Schedule);
TVARNEXEventSchedule EventFromEngine(const TVARNEXServerEvent& Event);
TVARNEXServerConfig ConfigToEngine(const TVARNEXServerConfig& Config);
TVARNEXServerConfig ConfigFromEngine(const TVARNEXServerConfig& Config);
TVARNEXServerSessionInfo SessionInfoFromEngine(const TVARNEXServerSessionInfo& Info);
std::vector<std::string> NamesFromEngine(const TVARNEXNameList& Names);

}  // namespace varnex
