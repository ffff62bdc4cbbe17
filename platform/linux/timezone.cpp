// The active zone from localtime_r: offsets and names of its standard and daylight times, and
// this year's changes found by a day-by-day walk and a binary search to the second.
#include "platform/timezone.h"

#include <time.h>

#include <vector>

namespace platform {

namespace {

struct Moment {
  bool ok = false;
  bool dst = false;
  long offset = 0;  // seconds east of UTC
  std::string zone;
  struct tm local {};
};

Moment At(int64_t t) {
  Moment m;
  time_t tt = static_cast<time_t>(t);
  if (!localtime_r(&tt, &m.local)) return m;
  m.ok = true;
  m.dst = m.local.tm_isdst > 0;
  m.offset = m.local.tm_gmtoff;
  m.zone = m.local.tm_zone ? m.local.tm_zone : "";
  return m;
}

int DaysIn(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The wall time just before the change at utc (in the offset in force before it), as a rule.
SYSTEMTIME Rule(int64_t utc, long offset_before) {
  time_t wall = static_cast<time_t>(utc + offset_before);
  struct tm t {};
  gmtime_r(&wall, &t);
  SYSTEMTIME r;
  r.wMonth = static_cast<WORD>(t.tm_mon + 1);
  r.wDayOfWeek = static_cast<WORD>(t.tm_wday);
  int week = (t.tm_mday - 1) / 7 + 1;
  if (t.tm_mday + 7 > DaysIn(t.tm_year + 1900, t.tm_mon + 1)) week = 5;
  r.wDay = static_cast<WORD>(week);
  r.wHour = static_cast<WORD>(t.tm_hour);
  r.wMinute = static_cast<WORD>(t.tm_min);
  r.wSecond = static_cast<WORD>(t.tm_sec);
  return r;
}

int64_t YearStartUtc(int year) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mday = 1;
  return static_cast<int64_t>(timegm(&t));
}

}  // namespace

DWORD GetTimeZoneInformationAt(int64_t now, TimeZoneInformation* tzi) {
  *tzi = TimeZoneInformation{};
  tzset();
  Moment cur = At(now);
  if (!cur.ok) return TIME_ZONE_ID_INVALID;
  const int year = cur.local.tm_year + 1900;

  // Walk the year in steps of a day; find each change of the daylight flag to the second.
  const int64_t begin = YearStartUtc(year) - 86400, end = YearStartUtc(year + 1) + 86400;
  Moment prev = At(begin);
  bool have_std = !prev.dst, have_dst = prev.dst;
  Moment std_m = prev, dst_m = prev;
  bool found_std_change = false, found_dst_change = false;
  for (int64_t t = begin + 86400; t <= end && prev.ok; t += 86400) {
    Moment m = At(t);
    if (!m.ok) break;
    if (m.dst != prev.dst) {
      int64_t lo = t - 86400, hi = t;  // flag of lo == prev.dst, of hi == m.dst
      while (hi - lo > 1) {
        int64_t mid = lo + (hi - lo) / 2;
        (At(mid).dst == prev.dst ? lo : hi) = mid;
      }
      Moment before = At(lo), after = At(hi);
      int after_year = after.local.tm_year + 1900;
      if (after_year == year) {
        if (after.dst && !found_dst_change) {
          tzi->DaylightDate = Rule(hi, before.offset);
          found_dst_change = true;
        } else if (!after.dst && !found_std_change) {
          tzi->StandardDate = Rule(hi, before.offset);
          found_std_change = true;
        }
      }
    }
    if (m.dst) {
      dst_m = m;
      have_dst = true;
    } else {
      std_m = m;
      have_std = true;
    }
    prev = m;
  }
  if (!have_std) std_m = cur;
  tzi->Bias = static_cast<LONG>(-std_m.offset / 60);
  tzi->StandardName = std_m.zone;
  if (found_std_change && found_dst_change && have_dst) {
    tzi->DaylightName = dst_m.zone;
    tzi->DaylightBias = static_cast<LONG>(-(dst_m.offset - std_m.offset) / 60);
    return cur.dst ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
  }
  tzi->StandardDate = SYSTEMTIME{};
  tzi->DaylightDate = SYSTEMTIME{};
  tzi->DaylightName = std_m.zone;
  return TIME_ZONE_ID_UNKNOWN;
}

DWORD GetTimeZoneInformation(TimeZoneInformation* tzi) {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return GetTimeZoneInformationAt(static_cast<int64_t>(ts.tv_sec), tzi);
}

}  // namespace platform
