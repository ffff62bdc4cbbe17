// The active time zone as Windows describes it (GetTimeZoneInformation): the C library's zone
// (TZ, else /etc/localtime), its standard and daylight offsets and names, and the rules of
// this year's changes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/wintypes.h"

namespace platform {

struct TimeZoneInformation {
  LONG Bias = 0;  // minutes, UTC = local time + bias
  std::string StandardName;
  SYSTEMTIME StandardDate;  // when standard time begins (local daylight time); month 0: never
  LONG StandardBias = 0;
  std::string DaylightName;
  SYSTEMTIME DaylightDate;  // when daylight time begins (local standard time)
  LONG DaylightBias = 0;
};

inline constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;
inline constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
inline constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;
inline constexpr DWORD TIME_ZONE_ID_INVALID = 0xFFFFFFFFu;

// The zone at the instant (seconds since 1970, UTC), with the changes of that instant's year
// in the day-of-week-in-month form (wYear 0, wDay the week 1..5, 5 the last, wDayOfWeek
// 0 = Sunday). A zone without daylight saving that year has both dates zero and names its
// daylight time as its standard time. Gives TIME_ZONE_ID_UNKNOWN without daylight saving,
// else TIME_ZONE_ID_STANDARD or TIME_ZONE_ID_DAYLIGHT for the time at the instant;
// TIME_ZONE_ID_INVALID when the C library cannot convert it.
DWORD GetTimeZoneInformationAt(int64_t utc_seconds, TimeZoneInformation* tzi);
// The same for now.
DWORD GetTimeZoneInformation(TimeZoneInformation* tzi);

}  // namespace platform
