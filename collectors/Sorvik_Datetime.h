// Date-time routines of the collectors: conversions between FILETIME, SYSTEMTIME, seconds
// since 1970, time-zone rules and the date-time type (TDateTime: days since 30 December
// 1899, the fraction being the time of day).
//
// None of them raises: values that do not convert give 0 (or the input unchanged where the
// routine says so). Local time is the system zone's (platform/systime.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/wintypes.h"

namespace sorvik {

using platform::FILETIME;
using platform::SYSTEMTIME;
using TDateTime = double;

// TIME_ZONE_INFORMATION; the names hold at most 31 characters.
struct TIME_ZONE_INFORMATION {
  int32_t Bias = 0;  // minutes, UTC = local + bias
  std::string StandardName;
  SYSTEMTIME StandardDate;
  int32_t StandardBias = 0;
  std::string DaylightName;
  SYSTEMTIME DaylightDate;
  int32_t DaylightBias = 0;
};

// ---- The date-time type ----

// False for a date or time out of range (years 1 to 9999).
bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Value);
bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Value);
// Year, month, day, weekday (0 = Sunday), hour, minute, second, millisecond of a date-time;
// false when it lies outside years 1 to 9999.
bool DateTimeToSystemTime(TDateTime Value, SYSTEMTIME& St);
// False when the record is no valid date and time.
bool SystemTimeToDateTime(const SYSTEMTIME& St, TDateTime& Value);
int DaysInMonth(int Year, int Month);

// FILETIME <-> SYSTEMTIME (UTC, no zone conversion). FileTimeToSystemTime fails for a value
// with the top bit set or beyond year 30827; SystemTimeToFileTime for an invalid record or
// one before 1601.
bool FileTimeToSystemTime(const FILETIME& Ft, SYSTEMTIME& St);
bool SystemTimeToFileTime(const SYSTEMTIME& St, FILETIME& Ft);

// Seconds since 1970 (UTC) to a date-time and back, without zone conversion.
TDateTime UnixToDateTime(int64_t Seconds);
int64_t DateTimeToUnix(TDateTime Value);
// The current instant as a date-time, to the millisecond: in UTC / in local time.
TDateTime NowUTC();
TDateTime LocalNow();

// ---- Routines of the unit ----

void ZeroBuffer(void* Block, int Size);
// The UTC instant in local time; the input unchanged when it cannot be converted.
TDateTime UTCToLocalTime(TDateTime Utc);
// The same with the active zone; when that fails, the input minus GetTimeZoneBias minutes.
TDateTime UTCToLocalTimeBias(TDateTime Utc);
// Total bias in minutes (UTC = local + bias) at the instant: from the Windows zone
// description in the registry when it holds the active zone, else from the system zone.
int32_t GetTimeZoneBias(TDateTime Value);
// "TimeZoneKeyName" of HKLM SYSTEM\CurrentControlSet\Control\TimeZoneInformation, else the
// system zone's name ("Europe/Berlin"); empty when neither is known.
std::string GetTimeZoneKeyName();
// The registry description of a zone (Time Zones\<KeyName>, with its Dynamic DST value of
// the year, 0 = this year). The record stays zeroed when the key is missing or its TZI is
// not 44 bytes of binary data. Returns true when the zone's TZI was read.
bool ReadTimeZoneInfo(const std::string& KeyName, TIME_ZONE_INFORMATION& Info, int Year,
                      std::string& DisplayName);
// The date-time of a time-zone rule's change in the year (day-of-week-in-month form; a
// fifth occurrence that does not exist is the last one).
TDateTime GetTransitionDate(const SYSTEMTIME& Rule, int Year);
// 0 when the rule's month is 0; an absolute rule (year set) directly; else as
// GetTransitionDate.
TDateTime TZRuleToDateTime(const SYSTEMTIME& Rule, int Year);
// -1, 0, 1 comparing the eight fields unsigned in declared order.
int CompareSystemTime(const SYSTEMTIME& A, const SYSTEMTIME& B);
// 0 when the value does not convert.
TDateTime FileTimeToDateTime(const FILETIME& Ft, bool ToLocal);
// Seconds since 1970 (UTC) as a date-time (local with ToLocal).
TDateTime SecondsToDateTime(uint32_t Seconds, bool ToLocal);
// No zone conversion; Ft is zero when the date-time is before 1601 or out of range.
void DateTimeToFileTime(FILETIME& Ft, TDateTime Value);

}  // namespace sorvik
