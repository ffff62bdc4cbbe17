/*
 * Converts dates, times and timestamps between calendar parts, pattern text and their stored
 * binary forms. A TVARNEXDateTime is a double holding days, with the time of day as its fraction;
 * calendar and difference functions first split it with DateTimeToTimeStamp into a day number and
 * milliseconds, so rounding is settled in one place. Text readers report bad input by raising a
 * convert error, which the literal checks and the stored-value functions turn into a false result.
 * The state kept here is the replaceable clock source, guarded by clockMutex, while patterns,
 * names and the two-digit year window come from FormatSettings().
 */
#include "engine/support/varnexlb_datetime.h"

#include <time.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/support/varnexlb_expr_internal.h"
#include "engine/support/varnexlb_format.h"
#include "engine/support/varnexlb_sqltext.h"
#include "platform/civil.h"

namespace varnex {

namespace {

constexpr int32_t kMaxDayNumber = 3652059;  // 31 December 9999

// Day number of 1 January 1970 when 1 January of year 1 is day 1. It shifts between the platform's
// day count, which starts in 1970, and the day numbers used here.
constexpr int64_t kDayNumberOf1970 = 719163;

// Day number without any range check (years outside 1..9999 too).
int64_t RawDayNumber(int64_t y, int m, int d) { return platform::DaysFromCivil(y, m, d) + kDayNumberOf1970; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Changes ASCII letters only and keeps the length, so a position found in an upper-case copy is
// also valid in the original text. FormattedTextToTime and FormatDateTimeText rely on that.
char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

std::string UpperCopy(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Upper(c);
  return out;
}

std::mutex clockMutex;
// Empty means the system clock is used. Read and replaced under clockMutex.
TVARNEXClockSource clockSource;

TVARNEXDateTime SystemNow(bool utc) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm parts{};
  const time_t seconds = ts.tv_sec;
  if (utc)
    gmtime_r(&seconds, &parts);
  else
    localtime_r(&seconds, &parts);
  TVARNEXDateTime date = 0, time = 0;
  TryEncodeDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, date);
  // A leap second can arrive as 60, which TryEncodeTime refuses; without the cut to 59 the time
  // would stay 0 and the result would jump back to midnight.
  TryEncodeTime(parts.tm_hour, parts.tm_min, parts.tm_sec > 59 ? 59 : parts.tm_sec, int(ts.tv_nsec / 1000000), time);
  // Plain addition is right for days from date-time 0 onward. For earlier days the fraction has to
  // be subtracted, as TimeStampToDateTime does.
  return date + time;
}

// The source is called while clockMutex is held, so it must not call LocalNow, UTCNow, CurrentYear
// or SetClockSource itself: the mutex is not recursive.
TVARNEXDateTime Now(bool utc) {
  {
    std::lock_guard<std::mutex> lock(clockMutex);
    if (clockSource) return clockSource(utc);
  }
  return SystemNow(utc);
}

int32_t DayOf(TVARNEXDateTime value) { return DateTimeToTimeStamp(value).Date; }

// Day and time-of-day differences are kept apart, and their signs may differ. From 23:00 on one
// day to 01:00 on the next gives days 1 and msecs -79200000; in hours that is 24 - 22 = 2.
struct Difference {
  double days;
  double msecs;
};

Difference Diff(TVARNEXDateTime a, TVARNEXDateTime b) {
  const TVARNEXTimeStamp x = DateTimeToTimeStamp(a), y = DateTimeToTimeStamp(b);
  return {double(int64_t(x.Date) - y.Date), double(int64_t(x.Time) - y.Time)};
}

int64_t CutToward0(double v) {
  // Written as a negated comparison so that NaN also ends here. Casting a double beyond the int64
  // range would be undefined.
  if (!(std::fabs(v) < 9.2e18)) return 0;
  return int64_t(std::trunc(v));
}

// Takes the day from one value and the time of day from the other. Going through the time stamp
// keeps days before date-time 0 right: day -1 with 06:00 gives -1.25, where adding would give
// -0.75.
TVARNEXDateTime CombineDateTime(TVARNEXDateTime date, TVARNEXDateTime time) {
  TVARNEXTimeStamp stamp = DateTimeToTimeStamp(date);
  stamp.Time = DateTimeToTimeStamp(time).Time;
  return TimeStampToDateTime(stamp);
}

}  // namespace

// ---- Calendar ---------------------------------------------------------------------------

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

// Returns 0 for an invalid date. Valid day numbers start at 1, so DateOfDayNumber rejects that 0
// in turn.
int32_t DayNumberOfDate(int year, int month, int day) {
  return IsValidDate(year, month, day) ? int32_t(RawDayNumber(year, month, day)) : 0;
}

// Accepts 1 to kMaxDayNumber. Outside that range the parts become 0, so callers that ignore the
// result still read defined values.
bool DateOfDayNumber(int32_t dayNumber, int& year, int& month, int& day) {
  if (dayNumber < 1 || dayNumber > kMaxDayNumber) {
    year = month = day = 0;
    return false;
  }
  const platform::CivilDate date = platform::CivilFromDays(int64_t(dayNumber) - kDayNumberOf1970);
  year = int(date.year);
  month = date.month;
  day = date.day;
  return true;
}

TVARNEXTimeStamp DateTimeToTimeStamp(TVARNEXDateTime value) {
  // Values far outside the calendar give day 0 (invalid) instead of an overflow.
  if (!std::isfinite(value) || std::fabs(value) > 4.0e6) return {0, 0};
  double whole = std::trunc(value);
  // The fraction counts forward from the start of the day even for negative values: -1.25 is day
  // -1 at 06:00, and both 0.25 and -0.25 are day 0 at 06:00.
  int64_t ms = std::llround(std::fabs(value - whole) * MSecsPerDay);
  // Rounding can reach a full day, as with 0.9999999999, which gives 86400000 ms. The carry moves
  // it to midnight of the next day and keeps Time below MSecsPerDay.
  if (ms >= MSecsPerDay) {
    ms -= MSecsPerDay;
    whole += 1;
  }
  return {int32_t(DelphiEpochDayNumber + int64_t(whole)), int32_t(ms)};
}

// Reverse of DateTimeToTimeStamp. Before date-time 0 the fraction is subtracted so that its size
// still gives the time of day: day -1 at 06:00 becomes -1.25.
TVARNEXDateTime TimeStampToDateTime(TVARNEXTimeStamp stamp) {
  const double days = double(int64_t(stamp.Date) - DelphiEpochDayNumber);
  const double fraction = double(stamp.Time) / MSecsPerDay;
  return days < 0 ? days - fraction : days + fraction;
}

TVARNEXDateTime DayNumberToDateTime(int32_t dayNumber) { return TimeStampToDateTime({dayNumber, 0}); }

TVARNEXDateTime MSecsToDateTime(double timeStampMSecs) {
  // The limit keeps the day count within int32_t. A refused value gives date-time 0, which is
  // itself a valid date, so a caller that must notice NaN has to test for it first.
  if (!std::isfinite(timeStampMSecs) || std::fabs(timeStampMSecs) > 4.0e14) return 0;
  const int64_t total = std::llround(timeStampMSecs);
  int64_t days = total / MSecsPerDay, ms = total % MSecsPerDay;
  // Division truncates toward zero, so a negative total is moved to the day before: -1 ms becomes
  // day -1 with 86399999 ms.
  if (ms < 0) {
    ms += MSecsPerDay;
    --days;
  }
  return TimeStampToDateTime({int32_t(days), int32_t(ms)});
}

double DateTimeToMSecs(TVARNEXDateTime value) {
  const TVARNEXTimeStamp stamp = DateTimeToTimeStamp(value);
  return MakeTimeStampValue(stamp.Date, stamp.Time);
}

// On failure result keeps its old value, so callers set it beforehand. The same holds for
// TryEncodeTime.
bool TryEncodeDate(int year, int month, int day, TVARNEXDateTime& result) {
  if (!IsValidDate(year, month, day)) return false;
  result = double(RawDayNumber(year, month, day) - DelphiEpochDayNumber);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TVARNEXDateTime& result) {
  // Hour 24 and second 60 are refused, which keeps the encoded fraction below one day.
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
    return false;
  result = double(((hour * 60 + minute) * 60 + second) * 1000 + msec) / MSecsPerDay;
  return true;
}

// False, with all parts 0, for a value outside years 1 to 9999, NaN and infinity included:
// DateTimeToTimeStamp gives an invalid day number for these.
bool DecodeDate(TVARNEXDateTime value, int& year, int& month, int& day) {
  return DateOfDayNumber(DayOf(value), year, month, day);
}

void DecodeTime(TVARNEXDateTime value, int& hour, int& minute, int& second, int& msec) {
  int32_t ms = DateTimeToTimeStamp(value).Time;
  msec = ms % 1000;
  ms /= 1000;
  second = ms % 60;
  ms /= 60;
  minute = ms % 60;
  hour = ms / 60;
}

// ---- Clock ------------------------------------------------------------------------------

TVARNEXDateTime LocalNow() { return Now(false); }
TVARNEXDateTime UTCNow() { return Now(true); }

// An empty source brings back the system clock. Waits for a running call of the old source to end,
// since Now holds the same lock during that call.
void SetClockSource(TVARNEXClockSource source) {
  std::lock_guard<std::mutex> lock(clockMutex);
  clockSource = std::move(source);
}

int CurrentYear() {
  int y = 0, m = 0, d = 0;
  DecodeDate(LocalNow(), y, m, d);
  return y;
}

TVARNEXDateTime CurrentUTCDateTime() { return UTCNow(); }

// ---- Differences and intervals ----------------------------------------------------------

int64_t DateTimeDiffSeconds(TVARNEXDateTime a, TVARNEXDateTime b) {
  const Difference d = Diff(a, b);
  return CutToward0(d.msecs / 1000 + d.days * 86400);
}

int64_t DateTimeDiffMinutes(TVARNEXDateTime a, TVARNEXDateTime b) {
  const Difference d = Diff(a, b);
  return CutToward0(d.msecs / 60000 + d.days * 1440);
}

int64_t DateTimeDiffHours(TVARNEXDateTime a, TVARNEXDateTime b) {
  const Difference d = Diff(a, b);
  return CutToward0(d.msecs / 3600000 + d.days * 24);
}

int64_t DateTimeDiffDays(TVARNEXDateTime a, TVARNEXDateTime b) {
  const Difference d = Diff(a, b);
  return CutToward0(d.msecs / 86400000 + d.days);
}

int64_t DateTimeDiffWeeks(TVARNEXDateTime a, TVARNEXDateTime b) {
  const Difference d = Diff(a, b);
  return CutToward0(d.days / 7 + d.msecs / 604800000);
}

namespace {
// A year in an interval is a fixed 365 days; leap years play no part.
constexpr int64_t kMSecsPerYear = 31536000000;
constexpr int64_t kMSecsPerDay = 86400000;
}  // namespace

// The Interval functions split one millisecond count, each taking the remainder left by the larger
// units: 90061001 gives 0 years, 1 day, 1 hour, 1 minute, 1 second and 1 millisecond. A negative
// interval gives parts that are negative or zero.
int64_t IntervalYears(int64_t interval) { return interval / kMSecsPerYear; }
int64_t IntervalDays(int64_t interval) { return interval % kMSecsPerYear / kMSecsPerDay; }
int64_t IntervalHours(int64_t interval) { return interval % kMSecsPerYear % kMSecsPerDay / 3600000; }
int64_t IntervalMinutes(int64_t interval) { return interval % kMSecsPerYear % kMSecsPerDay % 3600000 / 60000; }
int64_t IntervalSeconds(int64_t interval) {
  return interval % kMSecsPerYear % kMSecsPerDay % 3600000 % 60000 / 1000;
}
int64_t IntervalMilliseconds(int64_t interval) { return interval % kMSecsPerYear % kMSecsPerDay % 3600000 % 60000 % 1000; }

// ---- ISO calendar -----------------------------------------------------------------------

namespace {

// 1 is Monday and 7 Sunday; day number 1 is a Monday. The second modulo is for day numbers below
// 1, which occur when ISOWeekOfYear looks at the year before year 1: day 0 gives 7.
int ISODayOfDayNumber(int64_t dayNumber) { return int(((dayNumber - 1) % 7 + 7) % 7) + 1; }

// Monday of ISO week 1, the week that contains 4 January. No range check, as neighbouring years 0
// and 10000 are needed too.
int64_t StartOfISOYearDay(int64_t year) {
  const int64_t jan1 = RawDayNumber(year, 1, 1);
  // First Monday on or after 1 January. If it falls after 4 January, week 1 began a week earlier:
  // with 1 January a Thursday this gives 5 January, moved back to 29 December.
  int64_t monday = jan1 + (8 - ISODayOfDayNumber(jan1)) % 7;
  if (monday > jan1 + 3) monday -= 7;
  return monday;
}

}  // namespace

int ISODayOfWeek(TVARNEXDateTime value) { return ISODayOfDayNumber(DayOf(value)); }

// Renumbers to 1 for Sunday through 7 for Saturday: ISO 7 becomes 1 and ISO 1 becomes 2.
int DayOfWeek(TVARNEXDateTime value) { return ISODayOfWeek(value) % 7 + 1; }

int DayNumberOfYear(TVARNEXDateTime value) {
  int y = 0, m = 0, d = 0;
  if (!DecodeDate(value, y, m, d)) return 0;
  return int(DayOf(value) - RawDayNumber(y, 1, 1) + 1);
}

TVARNEXDateTime StartOfISOYear(int year) { return double(StartOfISOYearDay(year) - DelphiEpochDayNumber); }

int ISOWeekOfYear(TVARNEXDateTime value) {
  int y = 0, m = 0, d = 0;
  if (!DecodeDate(value, y, m, d)) return 0;
  const int64_t day = DayOf(value);
  int64_t start = StartOfISOYearDay(y);
  // Days around New Year can belong to a week of the neighbouring calendar year, so the start of
  // the ISO year that really holds the day is chosen here.
  if (const int64_t next = StartOfISOYearDay(y + 1); day >= next)
    start = next;
  else if (day < start)
    start = StartOfISOYearDay(y - 1);
  // Position in the ISO year counted from 1, then divided by 7 and rounded up. 1 January 2021 lies
  // before that year's start on 4 January, so it counts from 30 December 2019: f is 369, which
  // gives week 53.
  const int64_t f = day - start + 1;
  return int(f / 7 + (f % 7 != 0 ? 1 : 0));
}

// Codes 32 to 35 ask for the first to fourth such weekday of the month, 36 for the last. weekday
// uses the numbering of DayOfWeek, Sunday being 1.
bool IsNthWeekdayOfMonth(int code, int weekday, TVARNEXDateTime value) {
  int y = 0, m = 0, d = 0;
  if (!DecodeDate(value, y, m, d) || DayOfWeek(value) != weekday) return false;
  switch (code) {
    case 32: return d <= 7;
    case 33: return d >= 8 && d <= 14;
    case 34: return d >= 15 && d <= 21;
    case 35: return d >= 22 && d <= 28;
    // The last one is the one with no same weekday 7 days later in the month: days 25 to 31 of a
    // 31-day month. It may also be the fourth, as on 28 February of a common year.
    case 36: return d + 7 > DaysInMonth(y, m);
    default: return false;
  }
}

// ---- Literal checks ---------------------------------------------------------------------

namespace {

// Runs a reader for its verdict alone and drops the value. Only convert errors count as a refusal;
// other exceptions pass through to the caller.
template <typename Reader>
bool Accepts(Reader reader) {
  try {
    reader();
    return true;
  } catch (const EVARNEXConvertError&) {
    return false;
  }
}

}  // namespace

bool IsSQLDateString(std::string_view text) {
  return Accepts([&] { SQLStringToDate(text); });
}
bool IsSQLTimeString(std::string_view text) {
  return Accepts([&] { SQLStringToTime(text); });
}
bool IsSQLDateTimeString(std::string_view text) {
  return Accepts([&] { SQLStringToDateTime(text); });
}
bool IsLocaleDateString(std::string_view text) {
  const std::string format = FormatSettings().ShortDateFormat;
  return Accepts([&] { FormattedTextToDate(text, format); });
}
bool IsLocaleTimeString(std::string_view text) {
  const std::string format = FormatSettings().LongTimeFormat;
  return Accepts([&] { FormattedTextToTime(text, format); });
}
bool IsLocaleDateTimeString(std::string_view text) {
  const TVARNEXFormatSettings& s = FormatSettings();
  const std::string date = s.ShortDateFormat, time = s.LongTimeFormat;
  return Accepts([&] { FormattedTextToDateTime(text, date, time); });
}

// ---- Pattern text -----------------------------------------------------------------------

namespace {

// Field groups of a reading pattern, in order of first appearance, and the separator
// (the first character that is neither a group letter nor a blank).
struct ReadPattern {
  std::vector<char> groups;
  char separator = 0;
  bool twelveHour = false;
};

// Letter case and repeats do not matter: "dd.mm.yyyy" gives groups D, M, Y and the separator '.'.
// Further separators that differ from the first are ignored, so the text must use the first one
// throughout.
ReadPattern ParseReadPattern(std::string_view format, std::string_view letters, size_t maxGroups, bool time) {
  ReadPattern p;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = Upper(format[i]);
    if (time && c == 'N') c = 'M';  // the formatter's minute letter reads as minutes too
    // Must come before the group letters are looked up, otherwise the M of an AM or PM marker
    // would be taken as a minutes group.
    if (time && (c == 'A' || c == 'P') && i + 1 < format.size() && Upper(format[i + 1]) == 'M') {
      p.twelveHour = true;
      ++i;
      continue;
    }
    if (letters.find(c) != std::string_view::npos) {
      bool seen = false;
      for (char g : p.groups) seen = seen || g == c;
      if (!seen && p.groups.size() < maxGroups) p.groups.push_back(c);
      continue;
    }
    if (c == ' ') continue;
    if (p.separator == 0) p.separator = format[i];
  }
  return p;
}

// Cuts the next part off rest: up to the separator, else (when allowed) up to ".",
// else all of it.
std::string_view NextPart(std::string_view& rest, char separator, bool dotSplits) {
  size_t at = separator != 0 ? rest.find(separator) : std::string_view::npos;
  // Lets "12:30:15.250" give up its milliseconds although the separator is ':'. The dot is tried
  // only once no separator is left.
  if (at == std::string_view::npos && dotSplits) at = rest.find('.');
  std::string_view part = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
  return part;
}

bool ReadPartInt(std::string_view part, int& value, int* digitCount = nullptr) {
  part = TrimBlanks(part);
  int64_t v = 0;
  // The limit makes the narrowing to int harmless and keeps later sums, such as adding a century
  // or 12 hours, far from overflow. Real ranges are checked when the date or time is encoded.
  if (!ParseIntegerText(part, v) || v < -1000000 || v > 1000000) return false;
  value = int(v);
  if (digitCount) {
    *digitCount = 0;
    // Counts digits as written, leading zeros included, so a year given as 21 can be told from
    // 0021.
    for (char c : part) *digitCount += c >= '0' && c <= '9';
  }
  return true;
}

}  // namespace

TVARNEXDateTime FormattedTextToDate(std::string_view text, std::string_view format) {
  const ReadPattern p = ParseReadPattern(format, "DMY", 3, false);
  std::string_view rest = text;
  // yearDigits starts at 4 so that a pattern without a year is not completed from the clock: y
  // stays 0 and the date is refused. A missing day or month is refused in the same way.
  int y = 0, m = 0, d = 0, yearDigits = 4;
  bool ok = true;
  for (size_t g = 0; g < p.groups.size(); ++g) {
    const char group = p.groups[g];
    // The third part is all that remains.
    std::string_view part = g == 2 ? std::exchange(rest, std::string_view()) : NextPart(rest, p.separator, false);
    int v = 0, digits = 0;
    if (!ReadPartInt(part, v, &digits)) {
      ok = false;
      break;
    }
    if (group == 'D') d = v;
    if (group == 'M') m = v;
    if (group == 'Y') {
      y = v;
      yearDigits = digits;
    }
  }
  if (ok && yearDigits <= 2) {
    const int current = CurrentYear();
    const int window = FormatSettings().TwoDigitYearCenturyWindow;
    // Places a short year in the 100 years starting at current - window. With 2025 and a window of
    // 50 the base is 1900: 80 becomes 1980, while 30 becomes 1930, lies before 1975 and moves to
    // 2030. A window of 0 keeps the current century.
    y += (current - window) / 100 * 100;
    if (window != 0 && y < current - window) y += 100;
  }
  TVARNEXDateTime result = 0;
  if (!ok || !TryEncodeDate(y, m, d, result)) RaiseConvertError("'%s' is not a valid date", text);
  return result;
}

TVARNEXDateTime FormattedTextToTime(std::string_view text, std::string_view format) {
  const ReadPattern p = ParseReadPattern(format, "HMSZ", 4, true);
  std::string_view rest = text;
  std::string parts[4];
  // Always cuts three parts, however many groups the pattern has; groups are matched to parts by
  // position afterwards.
  for (size_t i = 0; i < 3; ++i) parts[i] = std::string(NextPart(rest, p.separator, true));
  parts[3] = std::string(rest);  // the last part is all that remains
  int offset = 0;
  int meridian = 0;  // 1 AM, 2 PM
  if (p.twelveHour) {
    // The marker may stand in any part, with or without a blank, so each is searched. It has to be
    // removed before the parts are read as numbers.
    for (std::string& part : parts) {
      const std::string upper = UpperCopy(part);
      size_t at = upper.find("AM");
      if (at != std::string::npos) {
        meridian = 1;
        offset = 0;
      } else if ((at = upper.find("PM")) != std::string::npos) {
        meridian = 2;
        offset = 12;
      }
      if (at != std::string::npos) part.erase(at, 2);
      part = std::string(TrimBlanks(part));
    }
  }
  int h = 0, n = 0, s = 0, ms = 0;
  bool ok = true;
  for (size_t g = 0; g < p.groups.size() && ok; ++g) {
    int v = 0;
    // M here means minutes, whether the pattern wrote M or N, because ParseReadPattern joined the
    // two.
    ok = ReadPartInt(parts[g], v);
    switch (p.groups[g]) {
      case 'H': h = v; break;
      case 'M': n = v; break;
      case 'S': s = v; break;
      case 'Z': ms = v; break;
    }
  }
  if (ok && p.twelveHour) {
    // Hour 12 is the exception: 12 AM becomes 0 and 12 PM stays 12. Otherwise 3 PM becomes 15, and
    // 13 PM becomes 25, which TryEncodeTime refuses. Without a marker the hour is kept as read.
    if (h != 12)
      h += offset;
    else if (meridian == 1)
      h = 0;
  }
  TVARNEXDateTime result = 0;
  if (!ok || !TryEncodeTime(h, n, s, ms, result)) RaiseConvertError("'%s' is not a valid time", text);
  return result;
}

TVARNEXDateTime FormattedTextToDateTime(std::string_view text, std::string_view dateFormat,
                                        std::string_view timeFormat) {
  // The first blank ends the date, so a date written with blanks inside cannot be read here. Later
  // blanks stay with the time, as in "3:05 PM".
  const size_t blank = text.find(' ');
  if (blank == std::string_view::npos || dateFormat.empty() || timeFormat.empty())
    RaiseConvertError("'%s' is not a valid date and time", text);
  return CombineDateTime(FormattedTextToDate(text.substr(0, blank), dateFormat),
                         FormattedTextToTime(text.substr(blank + 1), timeFormat));
}

std::string FormatDateTimeText(std::string_view format, TVARNEXDateTime value) {
  int y = 0, mo = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
  // The result is ignored: a value outside the calendar is formatted with year, month and day 0.
  DecodeDate(value, y, mo, d);
  DecodeTime(value, h, n, s, ms);
  const TVARNEXFormatSettings& settings = FormatSettings();
  const std::string upperFormat = UpperCopy(format);
  // Decided for the whole pattern in advance, because the hour usually stands before its AM/PM
  // marker.
  const bool twelveHour = upperFormat.find("AM/PM") != std::string::npos ||
                          upperFormat.find("A/P") != std::string::npos ||
                          upperFormat.find("AMPM") != std::string::npos;
  auto two = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  std::string out;
  char lastSpecifier = 0;
  for (size_t i = 0; i < format.size();) {
    const char c = format[i];
    const char u = Upper(c);
    size_t run = 1;
    while (i + run < format.size() && Upper(format[i + run]) == u) ++run;
    switch (u) {
      case '"':
      case '\'': {
        const size_t close = format.find(c, i + 1);
        // Quoted text is copied unchanged. Without a closing quote, the rest of the pattern counts
        // as quoted.
        out += format.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
        i = close == std::string_view::npos ? format.size() : close + 1;
        continue;
      }
      case 'D':
        if (run == 1) out += std::to_string(d);
        else if (run == 2) out += two(d);
        else if (run == 3) out += settings.ShortDayNames[size_t(DayOfWeek(value) - 1) % 7];
        else out += settings.LongDayNames[size_t(DayOfWeek(value) - 1) % 7];
        break;
      case 'M':
        // M or MM means minutes when the last specifier was an hour, otherwise the month. Literals
        // and quoted text leave lastSpecifier alone, so the MM in "hh:mm" gives minutes and in
        // "dd.mm" the month; three or more M after an hour still give the month name.
        if (lastSpecifier == 'H' && run <= 2) out += run == 1 ? std::to_string(n) : two(n);
        else if (run == 1) out += std::to_string(mo);
        else if (run == 2) out += two(mo);
        else if (mo >= 1) out += (run == 3 ? settings.ShortMonthNames : settings.LongMonthNames)[size_t(mo - 1)];
        break;
      case 'Y':
        if (run <= 2) out += two(y % 100);
        else {
          std::string year = std::to_string(y);
          out += std::string(year.size() < 4 ? 4 - year.size() : 0, '0') + year;
        }
        break;
      case 'H': {
        int hour = h;
        if (twelveHour) {
          // Hours 0 and 12 both show as 12, and 13 shows as 1.
          hour = h % 12;
          if (hour == 0) hour = 12;
        }
        out += run == 1 ? std::to_string(hour) : two(hour);
        break;
      }
      case 'N': out += run == 1 ? std::to_string(n) : two(n); break;
      case 'S': out += run == 1 ? std::to_string(s) : two(s); break;
      case 'Z':
        if (run < 3) out += std::to_string(ms);
        else out += (ms < 100 ? (ms < 10 ? "00" : "0") : "") + std::to_string(ms);
        break;
      case 'A': {
        const std::string_view tail = std::string_view(upperFormat).substr(i);
        if (tail.substr(0, 5) == "AM/PM") {
          // The marker is copied from the pattern itself, so "am/pm" yields lower case. AMPM below
          // takes its words from the settings instead.
          out += format.substr(i + (h >= 12 ? 3 : 0), 2);
          i += 5;
        } else if (tail.substr(0, 3) == "A/P") {
          out += format[i + (h >= 12 ? 2 : 0)];
          i += 3;
        } else if (tail.substr(0, 4) == "AMPM") {
          out += h >= 12 ? settings.TimePMString : settings.TimeAMString;
          i += 4;
        } else {
          out += c;
          ++i;
        }
        lastSpecifier = 'A';
        // Skips the common step at the loop's end, since a marker's length is not the length of
        // its run of A's.
        continue;
      }
      default:
        out.append(format.substr(i, run));
        i += run;
        continue;
    }
    lastSpecifier = u;
    i += run;
  }
  return out;
}

// ---- Stored values from and to text -----------------------------------------------------

namespace {

bool IsDateTimeType(uint8_t t) { return t == dtDate || t == dtTime || t == dtTimeStamp; }

// A date is stored as a 4-byte day number, a time as 4-byte milliseconds since midnight and a
// timestamp as an 8-byte double. memcpy is used because a char buffer need not be aligned for
// these types.
void StoreDateTime(char* buffer, uint8_t dataType, TVARNEXDateTime value) {
  const TVARNEXTimeStamp stamp = DateTimeToTimeStamp(value);
  if (dataType == dtDate) {
    std::memcpy(buffer, &stamp.Date, 4);
  } else if (dataType == dtTime) {
    std::memcpy(buffer, &stamp.Time, 4);
  } else {
    const double ms = MakeTimeStampValue(stamp.Date, stamp.Time);
    std::memcpy(buffer, &ms, 8);
  }
}

// Replaces text in buffer by its stored form. Types other than date, time and timestamp return
// true with the buffer untouched; at least 8 bytes are required even for the 4-byte forms.
template <typename Reader>
bool TextToStored(char* buffer, size_t bufferSize, uint8_t dataType, Reader reader) {
  if (!IsDateTimeType(dataType)) return true;
  if (buffer == nullptr || bufferSize < 8) return false;
  // The text is copied first because the result overwrites it. strnlen copes with text that fills
  // the buffer without a closing zero.
  const std::string text(buffer, strnlen(buffer, bufferSize));
  TVARNEXDateTime value = 0;
  bool ok = true;
  try {
    value = reader(text, dataType);
  } catch (const EVARNEXConvertError&) {
    ok = false;
    value = 0;
  }
  // Clears the 4 bytes a date or time does not use. After a failed read, the stored form of
  // date-time 0 follows, so a date then holds the day number of that epoch rather than 0.
  std::memset(buffer, 0, 8);
  StoreDateTime(buffer, dataType, value);
  return ok;
}

}  // namespace

bool SQLTextToStoredDateTime(char* buffer, size_t bufferSize, uint8_t dataType) {
  return TextToStored(buffer, bufferSize, dataType, [](const std::string& text, uint8_t type) {
    if (type == dtDate) return SQLStringToDate(text);
    if (type == dtTime) return SQLStringToTime(text);
    return SQLStringToDateTime(text);
  });
}

bool FormattedTextToStoredDateTime(char* buffer, size_t bufferSize, uint8_t dataType,
                                   std::string_view dateFormat, std::string_view timeFormat) {
  return TextToStored(buffer, bufferSize, dataType, [&](const std::string& text, uint8_t type) {
    if (type == dtDate) return FormattedTextToDate(text, dateFormat);
    if (type == dtTime) return FormattedTextToTime(text, timeFormat);
    return FormattedTextToDateTime(text, dateFormat, timeFormat);
  });
}

// Replaces the stored value by its text in the same buffer. The value is copied out before
// StoreTextResult runs, and text stays empty when the value is out of range.
bool StoredDateTimeToFormattedText(char* buffer, size_t bufferSize, uint8_t dataType,
                                   std::string_view dateFormat, std::string_view timeFormat) {
  if (!IsDateTimeType(dataType)) return true;
  if (buffer == nullptr || bufferSize == 0) return false;
  std::string text;
  bool ok = true;
  if (dataType == dtDate) {
    int32_t day = 0;
    std::memcpy(&day, buffer, 4);
    int y, m, d;
    ok = DateOfDayNumber(day, y, m, d);
    if (ok) text = FormatDateTimeText(dateFormat, DayNumberToDateTime(day));
  } else if (dataType == dtTime) {
    int32_t ms = 0;
    std::memcpy(&ms, buffer, 4);
    ok = ms >= 0 && ms < MSecsPerDay;
    if (ok) text = FormatDateTimeText(timeFormat, double(ms) / MSecsPerDay);
  } else {
    double ms = 0;
    std::memcpy(&ms, buffer, 8);
    const TVARNEXDateTime value = MSecsToDateTime(ms);
    int y, m, d;
    // MSecsToDateTime turns NaN and infinity into date-time 0, which decodes as a good date, so ms
    // itself has to be tested.
    ok = std::isfinite(ms) && DecodeDate(value, y, m, d);
    if (ok) text = FormatDateTimeText(dateFormat, value) + " " + FormatDateTimeText(timeFormat, value);
  }
  return internal::StoreTextResult(buffer, bufferSize, text, ok);
}

}  // namespace varnex
