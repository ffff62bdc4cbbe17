#include "collectors/Sorvik_Datetime.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/civil.h"
#include "platform/registry.h"
#include "platform/systime.h"
#include "platform/text.h"

namespace sorvik {
namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kUnixEpochDays = 25569;        // 1970-01-01 as a date-time
constexpr int64_t kMinDateTimeDays = -693593;    // 0001-01-01
constexpr int64_t kMaxDateTimeDays = 2958465;    // 9999-12-31
constexpr uint64_t kFileTimeUnixOffset = 11644473600ull;  // seconds from 1601 to 1970
constexpr int64_t kFileTimeEpochDays = -109205;  // 1601-01-01 as a date-time
constexpr const char* kTimeZonesKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\";

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// A date-time as whole days and milliseconds of the day (the run-time library's reading:
// the day is the integral part, the time the absolute fraction).
bool Split(TDateTime v, int64_t& days, int64_t& ms) {
  if (!std::isfinite(v)) return false;
  double ip = 0;
  double frac = std::modf(v, &ip);
  if (std::fabs(ip) > 1e12) return false;
  days = static_cast<int64_t>(ip);
  ms = std::llround(std::fabs(frac) * kMsPerDay);
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    days += v < 0 ? -1 : 1;
  }
  return true;
}

// The record of a day (as a date-time day number) and the milliseconds into it; false past
// max_year.
bool FillSystemTime(int64_t days, int64_t ms, int64_t max_year, SYSTEMTIME& St) {
  const platform::CivilDate date = platform::CivilFromDays(days - kUnixEpochDays);
  if (date.year > max_year) return false;
  St.wYear = static_cast<uint16_t>(date.year);
  St.wMonth = static_cast<uint16_t>(date.month);
  St.wDay = static_cast<uint16_t>(date.day);
  // 1899-12-30 was a Saturday.
  St.wDayOfWeek = static_cast<uint16_t>(((days % 7) + 7 + 6) % 7);
  St.wHour = static_cast<uint16_t>(ms / 3600000);
  St.wMinute = static_cast<uint16_t>(ms / 60000 % 60);
  St.wSecond = static_cast<uint16_t>(ms / 1000 % 60);
  St.wMilliseconds = static_cast<uint16_t>(ms % 1000);
  return true;
}

int64_t UnixMs(TDateTime v) { return std::llround((v - kUnixEpochDays) * kMsPerDay); }
TDateTime FromUnixMs(int64_t ms) { return kUnixEpochDays + static_cast<double>(ms) / kMsPerDay; }

int YearOf(TDateTime v) {
  SYSTEMTIME st;
  return DateTimeToSystemTime(v, st) ? st.wYear : 0;
}

// REG_TZI_FORMAT: Bias, StandardBias, DaylightBias, StandardDate, DaylightDate.
void CopyTzi(const std::vector<uint8_t>& d, TIME_ZONE_INFORMATION& info) {
  auto i32 = [&](size_t off) {
    int32_t v;
    std::memcpy(&v, d.data() + off, 4);
    return v;
  };
  auto st = [&](size_t off) {
    SYSTEMTIME s;
    uint16_t w[8];
    std::memcpy(w, d.data() + off, 16);
    s.wYear = w[0]; s.wMonth = w[1]; s.wDayOfWeek = w[2]; s.wDay = w[3];
    s.wHour = w[4]; s.wMinute = w[5]; s.wSecond = w[6]; s.wMilliseconds = w[7];
    return s;
  };
  info.Bias = i32(0);
  info.StandardBias = i32(4);
  info.DaylightBias = i32(8);
  info.StandardDate = st(12);
  info.DaylightDate = st(28);
}

bool ReadTzi(platform::TRegistry& reg, const std::string& name, TIME_ZONE_INFORMATION& info) {
  platform::RegValue v;
  if (!reg.ReadRawValue(name, &v) || v.type != platform::REG_BINARY || v.data.size() != 44)
    return false;
  CopyTzi(v.data, info);
  return true;
}

std::string ReadText(platform::TRegistry& reg, const std::string& name, size_t max_chars) {
  try {
    std::string s = reg.ReadString(name);
    std::u16string w = platform::Utf8ToUtf16(s);
    if (w.size() > max_chars) s = platform::Utf16ToUtf8(w.substr(0, max_chars));
    return s;
  } catch (const platform::ERegistryException&) {
    return "";
  }
}

}  // namespace

// ---- The date-time type ----

int DaysInMonth(int Year, int Month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Month < 1 || Month > 12) return 0;
  return Month == 2 && IsLeap(Year) ? 29 : kDays[Month - 1];
}

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Value) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 ||
      Day > DaysInMonth(Year, Month))
    return false;
  Value = static_cast<double>(platform::DaysFromCivil(Year, Month, Day) +
                              kUnixEpochDays);
  return true;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Value) {
  if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 ||
      MSec > 999)
    return false;
  Value = (((Hour * 60 + Min) * 60 + Sec) * 1000.0 + MSec) / kMsPerDay;
  return true;
}

bool DateTimeToSystemTime(TDateTime Value, SYSTEMTIME& St) {
  St = SYSTEMTIME{};
  int64_t days = 0, ms = 0;
  if (!Split(Value, days, ms) || days < kMinDateTimeDays || days > kMaxDateTimeDays) return false;
  return FillSystemTime(days, ms, 9999, St);
}

bool SystemTimeToDateTime(const SYSTEMTIME& St, TDateTime& Value) {
  TDateTime d = 0, t = 0;
  if (!TryEncodeDate(St.wYear, St.wMonth, St.wDay, d) ||
      !TryEncodeTime(St.wHour, St.wMinute, St.wSecond, St.wMilliseconds, t))
    return false;
  Value = d >= 0 ? d + t : d - t;
  return true;
}

bool FileTimeToSystemTime(const FILETIME& Ft, SYSTEMTIME& St) {
  St = SYSTEMTIME{};
  const uint64_t v = platform::FileTimeToU64(Ft);
  if (v >> 63) return false;
  const int64_t ms_total = static_cast<int64_t>(v / 10000);
  return FillSystemTime(ms_total / kMsPerDay + kFileTimeEpochDays, ms_total % kMsPerDay, 30827,
                        St);
}

bool SystemTimeToFileTime(const SYSTEMTIME& St, FILETIME& Ft) {
  if (St.wYear < 1601 || St.wYear > 30827 || St.wMonth < 1 || St.wMonth > 12 || St.wDay < 1 ||
      St.wDay > DaysInMonth(St.wYear, St.wMonth) || St.wHour > 23 || St.wMinute > 59 ||
      St.wSecond > 59 || St.wMilliseconds > 999)
    return false;
  const int64_t days = platform::DaysFromCivil(St.wYear, St.wMonth, St.wDay) + kUnixEpochDays -
                       kFileTimeEpochDays;
  const int64_t ms = days * kMsPerDay +
                     ((St.wHour * 60 + St.wMinute) * 60 + St.wSecond) * 1000 + St.wMilliseconds;
  Ft = platform::U64ToFileTime(static_cast<uint64_t>(ms) * 10000);
  return true;
}

TDateTime UnixToDateTime(int64_t Seconds) { return FromUnixMs(Seconds * 1000); }

TDateTime NowUTC() { return FromUnixMs(platform::UnixTimeMilliseconds()); }

TDateTime LocalNow() { return UTCToLocalTime(NowUTC()); }

int64_t DateTimeToUnix(TDateTime Value) {
  int64_t ms = UnixMs(Value);
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

// ---- Routines ----

void ZeroBuffer(void* Block, int Size) {
  if (Block && Size > 0) std::memset(Block, 0, static_cast<size_t>(Size));
}

TDateTime UTCToLocalTime(TDateTime Utc) {
  SYSTEMTIME st;
  if (!DateTimeToSystemTime(Utc, st)) return Utc;
  int32_t off = 0;
  if (!platform::LocalOffsetAtUtc(DateTimeToUnix(Utc), &off)) return Utc;
  return FromUnixMs(UnixMs(Utc) + static_cast<int64_t>(off) * 1000);
}

TDateTime UTCToLocalTimeBias(TDateTime Utc) {
  int32_t off = 0;
  SYSTEMTIME st;
  if (DateTimeToSystemTime(Utc, st) && platform::LocalOffsetAtUtc(DateTimeToUnix(Utc), &off))
    return FromUnixMs(UnixMs(Utc) + static_cast<int64_t>(off) * 1000);
  return Utc - GetTimeZoneBias(Utc) * 60.0 / 86400.0;
}

int32_t GetTimeZoneBias(TDateTime Value) {
  TIME_ZONE_INFORMATION tz;
  std::string display;
  const int year = YearOf(Value);
  if (ReadTimeZoneInfo(GetTimeZoneKeyName(), tz, year, display)) {
    if (tz.StandardDate.wMonth == 0) return tz.Bias;
    const TDateTime std_start = GetTransitionDate(tz.StandardDate, year);
    const TDateTime dst_start = GetTransitionDate(tz.DaylightDate, year);
    if (tz.DaylightDate.wMonth < tz.StandardDate.wMonth) {
      if (Value < std_start)
        return Value < dst_start ? tz.Bias + tz.StandardBias : tz.Bias + tz.DaylightBias;
      return tz.Bias + tz.StandardBias;
    }
    if (Value < std_start || !(Value < dst_start)) return tz.Bias + tz.DaylightBias;
    return tz.Bias + tz.StandardBias;
  }
  // No Windows zone description: the system zone's offset at that instant.
  int32_t off = 0;
  if (!platform::LocalOffsetAtUtc(DateTimeToUnix(Value), &off)) return 0;
  return -off / 60;
}

std::string GetTimeZoneKeyName() {
  platform::TRegistry reg(platform::KEY_READ);
  reg.SetRootKey(platform::HKEY_LOCAL_MACHINE);
  if (reg.OpenKeyReadOnly("SYSTEM\\CurrentControlSet\\Control\\TimeZoneInformation")) {
    std::string name = ReadText(reg, "TimeZoneKeyName", 1024);
    if (!name.empty()) return name;
  }
  return platform::LocalTimeZoneName();
}

bool ReadTimeZoneInfo(const std::string& KeyName, TIME_ZONE_INFORMATION& Info, int Year,
                      std::string& DisplayName) {
  Info = TIME_ZONE_INFORMATION{};
  if (Year == 0) Year = YearOf(NowUTC());
  if (KeyName.empty()) return false;
  platform::TRegistry reg(platform::KEY_READ);
  reg.SetRootKey(platform::HKEY_LOCAL_MACHINE);
  const std::string key = kTimeZonesKey + KeyName;
  if (!reg.OpenKeyReadOnly(key)) return false;
  DisplayName = ReadText(reg, "Display", 1024);
  Info.StandardName = ReadText(reg, "Std", 31);
  Info.DaylightName = ReadText(reg, "Dlt", 31);
  const bool found = ReadTzi(reg, "TZI", Info);
  if (!found) {
    Info = TIME_ZONE_INFORMATION{};
    return false;
  }
  if (reg.OpenKeyReadOnly("\\" + key + "\\Dynamic DST")) ReadTzi(reg, std::to_string(Year), Info);
  return true;
}

TDateTime GetTransitionDate(const SYSTEMTIME& Rule, int Year) {
  if (Rule.wMonth < 1 || Rule.wMonth > 12 || Rule.wDayOfWeek > 6 || Rule.wDay < 1) return 0;
  TDateTime first = 0, time = 0;
  if (!TryEncodeDate(Year, Rule.wMonth, 1, first) ||
      !TryEncodeTime(Rule.wHour, Rule.wMinute, Rule.wSecond, Rule.wMilliseconds, time))
    return 0;
  SYSTEMTIME st;
  DateTimeToSystemTime(first, st);
  int day = 1 + (Rule.wDayOfWeek - st.wDayOfWeek + 7) % 7 + (Rule.wDay - 1) * 7;
  while (day > DaysInMonth(Year, Rule.wMonth)) day -= 7;
  return first + (day - 1) + time;
}

TDateTime TZRuleToDateTime(const SYSTEMTIME& Rule, int Year) {
  if (Rule.wMonth == 0) return 0;
  if (Rule.wYear != 0) {
    TDateTime v = 0;
    return SystemTimeToDateTime(Rule, v) ? v : 0;
  }
  SYSTEMTIME r = Rule;
  for (int occurrence = Rule.wDay; occurrence >= 1; --occurrence) {
    r.wDay = static_cast<uint16_t>(occurrence);
    TDateTime v = GetTransitionDate(r, Year);
    if (v > 0) return v;
  }
  return 0;
}

int CompareSystemTime(const SYSTEMTIME& A, const SYSTEMTIME& B) {
  const uint16_t a[] = {A.wYear, A.wMonth, A.wDayOfWeek, A.wDay,
                        A.wHour, A.wMinute, A.wSecond,   A.wMilliseconds};
  const uint16_t b[] = {B.wYear, B.wMonth, B.wDayOfWeek, B.wDay,
                        B.wHour, B.wMinute, B.wSecond,   B.wMilliseconds};
  for (int i = 0; i < 8; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

TDateTime FileTimeToDateTime(const FILETIME& Ft, bool ToLocal) {
  SYSTEMTIME st;
  TDateTime v = 0;
  if (!FileTimeToSystemTime(Ft, st) || !SystemTimeToDateTime(st, v)) return 0;
  return ToLocal ? UTCToLocalTime(v) : v;
}

TDateTime SecondsToDateTime(uint32_t Seconds, bool ToLocal) {
  const uint64_t ft = (kFileTimeUnixOffset + Seconds) * 10000000ull;
  return FileTimeToDateTime(platform::U64ToFileTime(ft), ToLocal);
}

void DateTimeToFileTime(FILETIME& Ft, TDateTime Value) {
  Ft = FILETIME{};
  SYSTEMTIME st;
  if (DateTimeToSystemTime(Value, st)) SystemTimeToFileTime(st, Ft);
}

}  // namespace sorvik
