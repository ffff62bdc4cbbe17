// Dates and times: the calendar, whole-unit differences, millisecond intervals, ISO
// weeks, the literal checks, and reading and writing dates and times as text.
//
// A date-time (TVARNEXDateTime) is the platform's floating day count: whole days since
// 30 December 1899, the fraction being the time of day (for negative values the
// fraction counts forward from the start of the day, as the platform does). Its stored
// forms are the day number (1 January of year 1 is day 1) and the milliseconds of the
// day; a stored timestamp is day number x 86400000 + milliseconds, as a double.
//
// Readers raise EVARNEXConvertError ("'%s' is not a valid date", ...); the Is... checks
// and the stored-form routines never raise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

using TVARNEXDateTime = double;

// Day number and milliseconds of the day of a date-time.
struct TVARNEXTimeStamp {
  int32_t Date = 0;  // day number; 0 when the date-time is out of the calendar's range
  int32_t Time = 0;  // 0 .. 86399999
};

// ---- Calendar ---------------------------------------------------------------------------

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);  // 0 for a month outside 1..12
bool IsValidDate(int year, int month, int day);  // years 1 to 9999
// Day number of a valid date; 0 otherwise.
int32_t DayNumberOfDate(int year, int month, int day);
// Year, month and day of a day number 1 .. 3652059 (year 9999); false (and zeros)
// outside that range.
bool DateOfDayNumber(int32_t dayNumber, int& year, int& month, int& day);

TVARNEXTimeStamp DateTimeToTimeStamp(TVARNEXDateTime value);
TVARNEXDateTime TimeStampToDateTime(TVARNEXTimeStamp stamp);
// Stored forms: day number, milliseconds, timestamp milliseconds.
TVARNEXDateTime DayNumberToDateTime(int32_t dayNumber);
TVARNEXDateTime MSecsToDateTime(double timeStampMSecs);
double DateTimeToMSecs(TVARNEXDateTime value);

// False for an impossible date or time (nothing is changed then).
bool TryEncodeDate(int year, int month, int day, TVARNEXDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int msec, TVARNEXDateTime& result);
// False (and zeros) when the date-time lies outside years 1 to 9999.
bool DecodeDate(TVARNEXDateTime value, int& year, int& month, int& day);
void DecodeTime(TVARNEXDateTime value, int& hour, int& minute, int& second, int& msec);

// ---- Clock ------------------------------------------------------------------------------

// Current local date-time and current UTC date-time (clock_gettime and localtime_r
// under TZ). Tests replace the source; nullptr restores the system clock.
TVARNEXDateTime LocalNow();
TVARNEXDateTime UTCNow();
using TVARNEXClockSource = std::function<TVARNEXDateTime(bool utc)>;
void SetClockSource(TVARNEXClockSource source);

int CurrentYear();
TVARNEXDateTime CurrentUTCDateTime();

// ---- Differences and intervals ----------------------------------------------------------

// First minus second, as day number and milliseconds, the sum cut toward zero once.
int64_t DateTimeDiffSeconds(TVARNEXDateTime a, TVARNEXDateTime b);
int64_t DateTimeDiffMinutes(TVARNEXDateTime a, TVARNEXDateTime b);
int64_t DateTimeDiffHours(TVARNEXDateTime a, TVARNEXDateTime b);
int64_t DateTimeDiffDays(TVARNEXDateTime a, TVARNEXDateTime b);
int64_t DateTimeDiffWeeks(TVARNEXDateTime a, TVARNEXDateTime b);

// Components of a millisecond interval (a year counts 365 days), each cut toward zero.
int64_t IntervalYears(int64_t interval);
int64_t IntervalDays(int64_t interval);
int64_t IntervalHours(int64_t interval);
int64_t IntervalMinutes(int64_t interval);
int64_t IntervalSeconds(int64_t interval);
int64_t IntervalMilliseconds(int64_t interval);

// ---- ISO calendar -----------------------------------------------------------------------

int ISODayOfWeek(TVARNEXDateTime value);     // Monday 1 .. Sunday 7
int DayNumberOfYear(TVARNEXDateTime value);  // 1 for 1 January
TVARNEXDateTime StartOfISOYear(int year);
int ISOWeekOfYear(TVARNEXDateTime value);
// Platform weekday: Sunday 1 .. Saturday 7.
int DayOfWeek(TVARNEXDateTime value);

// Monthly scheduled events: code 32..35 first..fourth, 36 last occurrence of weekday
// (1 Sunday .. 7 Saturday) in the month of value; any other code false.
bool IsNthWeekdayOfMonth(int code, int weekday, TVARNEXDateTime value);

// ---- Literal checks ---------------------------------------------------------------------

bool IsSQLDateString(std::string_view text);
bool IsSQLTimeString(std::string_view text);
bool IsSQLDateTimeString(std::string_view text);
// Under the process-wide format settings (short date and long time patterns).
bool IsLocaleDateString(std::string_view text);
bool IsLocaleTimeString(std::string_view text);
bool IsLocaleDateTimeString(std::string_view text);

// ---- Pattern text -----------------------------------------------------------------------

// Reads text by a pattern of D, M, Y groups (date) or H, M (or N), S, Z groups with an
// optional am/pm (time); the algorithms of IMPORT TABLE. Raise EVARNEXConvertError.
TVARNEXDateTime FormattedTextToDate(std::string_view text, std::string_view format);
TVARNEXDateTime FormattedTextToTime(std::string_view text, std::string_view format);
TVARNEXDateTime FormattedTextToDateTime(std::string_view text, std::string_view dateFormat,
                                        std::string_view timeFormat);

// Writes value by a pattern: d dd m mm yy yyyy h hh n nn s ss z zzz am/pm, "m" or "mm"
// after an hour meaning minutes, text in double or single quotes as it stands; any
// other character is copied.
std::string FormatDateTimeText(std::string_view format, TVARNEXDateTime value);

// ---- Stored values from and to text -----------------------------------------------------
//
// buffer holds a null-terminated text of at most bufferSize bytes and receives the
// stored value of type 2 (date), 10 (time) or 11 (timestamp) in place (or the reverse).
// Any other type is left alone and reported as converted. On a text that does not
// convert the buffer receives the stored form of date-time 0 and the result is false.
// REQUIRES: bufferSize >= 8 for the stored forms.

bool SQLTextToStoredDateTime(char* buffer, size_t bufferSize, uint8_t dataType);
bool FormattedTextToStoredDateTime(char* buffer, size_t bufferSize, uint8_t dataType,
                                   std::string_view dateFormat, std::string_view timeFormat);
// A stored date (dateFormat), time (timeFormat) or timestamp (both, a blank between)
// becomes its null-terminated text; a text that does not fit bufferSize, or a stored
// value outside the calendar, gives an empty text and false.
bool StoredDateTimeToFormattedText(char* buffer, size_t bufferSize, uint8_t dataType,
                                   std::string_view dateFormat, std::string_view timeFormat);

}  // namespace varnex
