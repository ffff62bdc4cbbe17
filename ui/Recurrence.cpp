/*
 * Turns stored recurrence text into the dated occurrences that fall in a time window.
 * ParseRecurrenceInfo reads the text strictly, giving nullopt at the first thing it does not know,
 * and the Format functions write the same form back. ExpandRecurrence walks the rule period by
 * period through TExpansion, numbering the rule's days from the start. ShownEvents joins this with
 * single events and with changed or deleted occurrences, which find their pattern's occurrence by
 * that number. So an occurrence's number must come out the same whichever window is asked for.
 */
#include "ui/Recurrence.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <utility>

namespace ui {

// Wall times are tagged UTC so that adding and comparing them meets no daylight saving gap or
// repeated hour; the tag does not mean the time is in UTC.
TWallTime WallTime(const QDate& date, const QTime& time) { return QDateTime(date, time, Qt::UTC); }

// Keeps the clock reading and gives it a zone: 09:00 stays 09:00 in `zone`, it is not converted
// from UTC.
QDateTime InZone(const TWallTime& time, const QTimeZone& zone) { return QDateTime(time.date(), time.time(), zone); }

namespace {

// In the order of QDate::dayOfWeek, Monday first, so index + 1 is the weekday number used
// throughout.
constexpr std::array<const char*, 7> kDayNames = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
constexpr int kLastYear = 9999;

// 1 for MO to 7 for SU, 0 for anything else. The comparison is exact, so lower case is refused by
// the callers, which treat 0 as an error.
int DayNumber(QByteArrayView name) {
  for (int i = 0; i < 7; ++i)
    if (name == kDayNames[static_cast<size_t>(i)]) return i + 1;
  return 0;
}

// A decimal in [lo, hi]; a sign only when `sign`.
std::optional<int> ParseNumber(QByteArrayView text, int lo, int hi, bool sign) {
  bool negative = false;
  // Without `sign` a leading '+' or '-' stays in the text and fails the digit test below.
  if (sign && !text.isEmpty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text = text.sliced(1);
  }
  // Nine digits at most keep the sum below within an int (999999999 fits), so the range check can
  // come after the loop. A lone sign is empty by now and is refused too.
  if (text.isEmpty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  if (value < lo || value > hi) return std::nullopt;
  return value;
}

// One bad item refuses the whole list, an empty one as in "1,,2" included. Zero is tested by
// itself because a range such as -31 to 31 would let it through, and no day or position has that
// number.
std::optional<std::vector<int>> ParseNumberList(const QByteArray& text, int lo, int hi, bool sign) {
  std::vector<int> values;
  for (const QByteArray& item : text.split(',')) {
    const std::optional<int> v = ParseNumber(item, lo, hi, sign);
    if (!v || *v == 0) return std::nullopt;
    values.push_back(*v);
  }
  return values;
}

// YYYYMMDD (is_date) or YYYYMMDDTHHMMSS, floating.
std::optional<std::pair<TWallTime, bool>> ParseStamp(QByteArrayView text) {
  // The length is settled first because the slices below need their characters to be there. A
  // trailing 'Z' makes 16 characters and is refused: stamps carry no zone.
  if (text.size() != 8 && text.size() != 15) return std::nullopt;
  const auto y = ParseNumber(text.sliced(0, 4), 1, kLastYear, false);
  const auto m = ParseNumber(text.sliced(4, 2), 1, 12, false);
  const auto d = ParseNumber(text.sliced(6, 2), 1, 31, false);
  if (!y || !m || !d) return std::nullopt;
  const QDate date(*y, *m, *d);
  // The ranges above let 20230229 through; the calendar refuses it here.
  if (!date.isValid()) return std::nullopt;
  if (text.size() == 8) return std::pair{WallTime(date, QTime(0, 0)), true};
  if (text[8] != 'T') return std::nullopt;
  const auto hh = ParseNumber(text.sliced(9, 2), 0, 23, false);
  const auto mm = ParseNumber(text.sliced(11, 2), 0, 59, false);
  const auto ss = ParseNumber(text.sliced(13, 2), 0, 59, false);
  if (!hh || !mm || !ss) return std::nullopt;
  return std::pair{WallTime(date, QTime(*hh, *mm, *ss)), false};
}

// Zero-padded to the fixed widths ParseStamp slices by; parts of a second are dropped.
QByteArray FormatStamp(const TWallTime& t, bool is_date) {
  const QDate d = t.date();
  if (is_date) return QString::asprintf("%04d%02d%02d", d.year(), d.month(), d.day()).toLatin1();
  const QTime c = t.time();
  return QString::asprintf("%04d%02d%02dT%02d%02d%02d", d.year(), d.month(), d.day(), c.hour(), c.minute(),
                           c.second())
      .toLatin1();
}

// Reads the NAME=VALUE parts in whatever order they come. Each value is checked by itself in the
// loop; rules between parts wait until after it, since FREQ may stand last.
std::optional<TRecurrenceRule> ParseRule(const QByteArray& text) {
  TRecurrenceRule rule;
  std::set<QByteArray> seen;
  bool has_freq = false;
  for (const QByteArray& part : text.split(';')) {
    const qsizetype eq = part.indexOf('=');
    // Refuses a part without '=' (-1) and one without a name (0). A trailing ';' leaves an empty
    // part and so fails here as well.
    if (eq <= 0) return std::nullopt;
    const QByteArray name = part.first(eq);
    const QByteArray value = part.sliced(eq + 1);
    // A name given twice is refused rather than letting the later value win or the lists run
    // together.
    if (!seen.insert(name).second) return std::nullopt;
    if (name == "FREQ") {
      has_freq = true;
      if (value == "DAILY") rule.Frequency = TRecurFrequency::Daily;
      else if (value == "WEEKLY") rule.Frequency = TRecurFrequency::Weekly;
      else if (value == "MONTHLY") rule.Frequency = TRecurFrequency::Monthly;
      else if (value == "YEARLY") rule.Frequency = TRecurFrequency::Yearly;
      else return std::nullopt;
    } else if (name == "INTERVAL") {
      const auto v = ParseNumber(value, 1, kMaxRecurInterval, false);
      if (!v) return std::nullopt;
      rule.Interval = *v;
    } else if (name == "COUNT") {
      const auto v = ParseNumber(value, 1, kMaxRecurCount, false);
      if (!v) return std::nullopt;
      rule.Count = *v;
    } else if (name == "UNTIL") {
      const auto v = ParseStamp(value);
      if (!v) return std::nullopt;
      rule.Until = v->first;
      rule.UntilIsDate = v->second;
    } else if (name == "BYDAY") {
      for (const QByteArray& item : value.split(',')) {
        // last(2) needs two characters. What stands before them is the ordinal: "-1FR" gives -1
        // and Friday, "FR" leaves the ordinal 0, meaning every Friday.
        if (item.size() < 2) return std::nullopt;
        TRecurDay day;
        day.Weekday = DayNumber(item.last(2));
        if (day.Weekday == 0) return std::nullopt;
        if (item.size() > 2) {
          const auto n = ParseNumber(item.first(item.size() - 2), -53, 53, true);
          if (!n || *n == 0) return std::nullopt;
          day.Ordinal = *n;
        }
        rule.ByDay.push_back(day);
      }
    } else if (name == "BYMONTHDAY") {
      auto v = ParseNumberList(value, -31, 31, true);
      if (!v) return std::nullopt;
      rule.ByMonthDay = std::move(*v);
    } else if (name == "BYMONTH") {
      auto v = ParseNumberList(value, 1, 12, false);
      if (!v) return std::nullopt;
      rule.ByMonth = std::move(*v);
    } else if (name == "BYSETPOS") {
      auto v = ParseNumberList(value, -366, 366, true);
      if (!v) return std::nullopt;
      rule.BySetPos = std::move(*v);
    } else if (name == "WKST") {
      rule.WeekStart = DayNumber(value);
      if (rule.WeekStart == 0) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  // COUNT is at least 1 when given, so a count above 0 means it was there. A rule ends by COUNT or
  // by UNTIL, not by both.
  if (!has_freq || (rule.Count > 0 && rule.Until)) return std::nullopt;
  const bool sub_monthly = rule.Frequency == TRecurFrequency::Daily || rule.Frequency == TRecurFrequency::Weekly;
  // An n-th weekday needs a month or a year to count in, so daily and weekly rules may not carry
  // an ordinal.
  if (sub_monthly && std::any_of(rule.ByDay.begin(), rule.ByDay.end(), [](const TRecurDay& d) { return d.Ordinal; }))
    return std::nullopt;
  // No month has a sixth Monday, so a larger ordinal could not match any day; yearly rules keep
  // the range up to 53.
  if (rule.Frequency == TRecurFrequency::Monthly &&
      std::any_of(rule.ByDay.begin(), rule.ByDay.end(), [](const TRecurDay& d) { return std::abs(d.Ordinal) > 5; }))
    return std::nullopt;
  if (rule.Frequency == TRecurFrequency::Weekly && !rule.ByMonthDay.empty()) return std::nullopt;
  // BYSETPOS picks from the days another BY part yields, so it may not stand alone.
  if (!rule.BySetPos.empty() && rule.ByDay.empty() && rule.ByMonthDay.empty() && rule.ByMonth.empty())
    return std::nullopt;
  return rule;
}

// The rule with the days RFC 5545 takes from the start when no BY part names them.
struct TExpansion {
  // A reference: the rule must outlive the expansion. The three lists below are copies that the
  // constructor may fill, so the methods read these and not the rule's own.
  const TRecurrenceRule& Rule;
  std::vector<TRecurDay> ByDay;
  std::vector<int> ByMonthDay;
  std::vector<int> ByMonth;

  // A yearly rule without BY parts starting on 17 May becomes month 5, day 17; a given BYMONTH is
  // kept and gets only the day. A monthly rule starting on the 31st gets day 31, so shorter months
  // have no occurrence. A daily rule needs nothing added.
  TExpansion(const TRecurrenceRule& rule, const QDate& start)
      : Rule(rule), ByDay(rule.ByDay), ByMonthDay(rule.ByMonthDay), ByMonth(rule.ByMonth) {
    if (ByDay.empty() && ByMonthDay.empty()) {
      switch (rule.Frequency) {
        case TRecurFrequency::Yearly:
          if (ByMonth.empty()) ByMonth.push_back(start.month());
          ByMonthDay.push_back(start.day());
          break;
        case TRecurFrequency::Monthly:
          ByMonthDay.push_back(start.day());
          break;
        case TRecurFrequency::Weekly:
          ByDay.push_back({start.dayOfWeek(), 0});
          break;
        case TRecurFrequency::Daily:
          break;
      }
    }
  }

  // Whether `day` belongs to the rule's set; `d.Ordinal` counts within the month, or the year
  // for a yearly rule without BYMONTH.
  bool Matches(const QDate& date) const {
    // The parts read once: each of QDate's accessors converts the day number again.
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day);
    return Matches(date.toJulianDay(), year, month, day);
  }

  // The same for a day given as its Julian day and its parts.
  bool Matches(qint64 jd, int year, int month, int day) const {
    // The parts narrow each other: a day must pass each list that is not empty, while one hit
    // within a list is enough.
    if (!ByMonth.empty() && std::find(ByMonth.begin(), ByMonth.end(), month) == ByMonth.end()) return false;
    const bool leap = QDate::isLeapYear(year);
    static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int last = month == 2 && leap ? 29 : kMonthDays[month - 1];
    if (!ByMonthDay.empty()) {
      // Negative days count from the month's end: -1 in a month of 30 days is 30 - 1 + 1 = 30.
      const bool hit = std::any_of(ByMonthDay.begin(), ByMonthDay.end(),
                                   [&](int md) { return md > 0 ? md == day : last + md + 1 == day; });
      if (!hit) return false;
    }
    if (!ByDay.empty()) {
      // The second + 7 and % 7 keep the remainder in 0 to 6 for negative Julian days too, since %
      // in C++ keeps the sign.
      const int weekday = static_cast<int>(((jd % 7) + 7) % 7) + 1;  // Julian day 0 was a Monday
      const bool in_year = Rule.Frequency == TRecurFrequency::Yearly && ByMonth.empty();
      const int pos = in_year ? static_cast<int>(jd - QDate(year, 1, 1).toJulianDay()) + 1 : day;
      const int len = in_year ? (leap ? 366 : 365) : last;
      // A weekday's place from both ends: the 15th of a 31-day month is the third of its weekday,
      // (15 - 1) / 7 + 1 = 3, and the third from the end, -((31 - 15) / 7 + 1) = -3. An ordinal
      // may match either.
      const int forward = (pos - 1) / 7 + 1;
      const int backward = -((len - pos) / 7 + 1);
      const bool hit = std::any_of(ByDay.begin(), ByDay.end(), [&](const TRecurDay& d) {
        return d.Weekday == weekday && (d.Ordinal == 0 || d.Ordinal == forward || d.Ordinal == backward);
      });
      if (!hit) return false;
    }
    return true;
  }

  // The days of [lo, hi] in the rule's set, in order. Months a yearly rule does not name are
  // not looked at, and days of the month alone are counted out directly.
  void Candidates(const QDate& lo, const QDate& hi, std::vector<QDate>& set) const {
    // `set` is the caller's buffer, reused from period to period. For monthly and yearly rules
    // `lo` alone names the period; `hi` matters to the day-by-day loop at the end.
    set.clear();
    const bool by_month_day_only = ByDay.empty() && !ByMonthDay.empty();
    const auto month = [&](int year, int m) {
      const QDate first(year, m, 1);
      if (by_month_day_only) {
        if (!ByMonth.empty() && std::find(ByMonth.begin(), ByMonth.end(), m) == ByMonth.end()) return;
        const size_t begin = set.size();
        const int last = first.daysInMonth();
        // Days a month lacks are skipped, not moved: 31 in April, or -31 there, which gives 30 -
        // 31 + 1 = 0.
        for (const int md : ByMonthDay) {
          const int day = md > 0 ? md : last + md + 1;
          if (day >= 1 && day <= last) set.push_back(QDate(year, m, day));
        }
        // The list may be unsorted or name a day twice (31 and -1 in January). Sorting just this
        // month's tail is enough, as months are added in calendar order.
        std::sort(set.begin() + static_cast<std::ptrdiff_t>(begin), set.end());
        set.erase(std::unique(set.begin() + static_cast<std::ptrdiff_t>(begin), set.end()), set.end());
        return;
      }
      // Day by day with the parts counted on, not converted from each day again.
      const qint64 jd = first.toJulianDay();
      const int last = first.daysInMonth();
      for (int day = 1; day <= last; ++day)
        if (Matches(jd + day - 1, year, m, day)) set.push_back(QDate::fromJulianDay(jd + day - 1));
    };
    switch (Rule.Frequency) {
      case TRecurFrequency::Monthly:
        month(lo.year(), lo.month());
        return;
      case TRecurFrequency::Yearly:
        // With months or days of the month to go by, the year is built month by month. A yearly
        // rule with weekdays but no BYMONTH breaks out to the walk over the whole year.
        if (by_month_day_only || !ByMonth.empty()) {
          for (int m = 1; m <= 12; ++m)
            if (ByMonth.empty() || std::find(ByMonth.begin(), ByMonth.end(), m) != ByMonth.end()) month(lo.year(), m);
          return;
        }
        break;
      case TRecurFrequency::Daily:
      case TRecurFrequency::Weekly:
        break;
    }
    // After the constructor only a daily rule can have all three lists empty, and its period is
    // one day.
    const bool every_day = ByDay.empty() && ByMonthDay.empty() && ByMonth.empty();
    for (QDate d = lo; d <= hi; d = d.addDays(1))
      if (every_day || Matches(d)) set.push_back(d);
  }

  // The number of the set's days in every whole period when it is the same for all of them
  // (no BYSETPOS, no n-th weekday, days of the month that every month has); 0 otherwise.
  int DaysPerPeriod() const {
    // ExpandRecurrence multiplies this number to skip periods without looking at them, so 0 is the
    // answer whenever periods could differ.
    if (!Rule.BySetPos.empty()) return 0;
    // Takes its list by value, so sorting leaves the expansion's own list alone; a day named twice
    // counts once.
    const auto unique_count = [](auto values) {
      std::sort(values.begin(), values.end());
      return static_cast<int>(std::unique(values.begin(), values.end()) - values.begin());
    };
    // 28 and -28 are the limits because February may have 28 days. Mixed signs are not accepted:
    // 28 and -1 are the same day in such a February but two days in other months.
    const bool every_month_has = std::all_of(ByMonthDay.begin(), ByMonthDay.end(), [](int md) { return md >= 1 && md <= 28; }) ||
                                 std::all_of(ByMonthDay.begin(), ByMonthDay.end(), [](int md) { return md <= -1 && md >= -28; });
    switch (Rule.Frequency) {
      case TRecurFrequency::Daily:
        return ByDay.empty() && ByMonthDay.empty() && ByMonth.empty() ? 1 : 0;
      case TRecurFrequency::Weekly: {
        if (!ByMonthDay.empty() || !ByMonth.empty() || ByDay.empty()) return 0;
        std::vector<int> days;
        for (const TRecurDay& d : ByDay) {
          if (d.Ordinal != 0) return 0;
          days.push_back(d.Weekday);
        }
        return unique_count(days);
      }
      case TRecurFrequency::Monthly:
        if (!ByDay.empty() || !ByMonth.empty() || ByMonthDay.empty() || !every_month_has) return 0;
        return unique_count(ByMonthDay);
      case TRecurFrequency::Yearly:
        if (!ByDay.empty() || ByMonth.empty() || ByMonthDay.empty() || !every_month_has) return 0;
        // Months 3 and 6 with days 1 and 15 give 2 * 2 = 4 days each year.
        return unique_count(ByMonth) * unique_count(ByMonthDay);
    }
    return 0;
  }

  // Periods from the start's whole periods before `day` (a lower bound, 2 short of the last).
  qint64 PeriodsBefore(const QDate& start, const QDate& day) const {
    // Too low a result costs a few more expanded periods, too high a one would lose occurrences,
    // hence the 2 taken off. Monthly from January to June of one year: 5 / 1 - 2 = 3, so expansion
    // resumes in April.
    qint64 units = 0;
    switch (Rule.Frequency) {
      case TRecurFrequency::Daily: units = start.daysTo(day); break;
      case TRecurFrequency::Weekly: units = start.daysTo(day) / 7; break;
      case TRecurFrequency::Monthly: units = (day.year() - start.year()) * 12LL + day.month() - start.month(); break;
      case TRecurFrequency::Yearly: units = day.year() - start.year(); break;
    }
    return units / Rule.Interval - 2;
  }

  // First and last day of period `k` (counted in intervals from the start's period).
  std::pair<QDate, QDate> Period(const QDate& start, qint64 k) const {
    // Counts in steps of the interval from the period that holds the start, which keeps every
    // second week or month aligned to it.
    const qint64 step = k * Rule.Interval;
    switch (Rule.Frequency) {
      case TRecurFrequency::Daily: {
        const QDate d = start.addDays(step);
        return {d, d};
      }
      case TRecurFrequency::Weekly: {
        // Goes back to the week's first day before stepping. From a Wednesday (3) with weeks
        // starting on Sunday (7) that is (3 - 7 + 7) % 7 = 3 days. WKST thus decides which days
        // share a week when the interval is above 1.
        const QDate first = start.addDays(-((start.dayOfWeek() - Rule.WeekStart + 7) % 7) + 7 * step);
        return {first, first.addDays(6)};
      }
      case TRecurFrequency::Monthly: {
        // Months count from 0 so that division carries the year: November plus 3 is 10 + 3 = 13,
        // one year on and month 13 % 12 + 1 = 2.
        const qint64 months = start.month() - 1 + step;
        const QDate first(start.year() + static_cast<int>(months / 12), static_cast<int>(months % 12) + 1, 1);
        return {first, first.addDays(first.daysInMonth() - 1)};
      }
      case TRecurFrequency::Yearly:
        break;
    }
    const int year = static_cast<int>(start.year() + step);
    return {QDate(year, 1, 1), QDate(year, 12, 31)};
  }
};

// The window is half-open, [from, to). An event ending exactly at `from` is out; one without
// length is in when it stands at `from` and out at `to`.
bool Overlaps(const TWallTime& start, const TWallTime& finish, const TWallTime& from, const TWallTime& to) {
  if (!(start < to)) return false;
  if (finish > start) return finish > from;
  return start >= from;
}

}  // namespace

QByteArray CommaText(const std::vector<int>& values) {
  QByteArray out;
  for (const int v : values) {
    if (!out.isEmpty()) out += ',';
    out += QByteArray::number(v);
  }
  return out;
}

// Takes one RRULE line and any number of EXDATE lines, in either order; blank lines are passed
// over. An unknown line refuses the whole text, so nothing in it is silently dropped.
std::optional<TRecurrenceInfo> ParseRecurrenceInfo(const QByteArray& blob) {
  // Plain ASCII without control characters other than line ends. Bytes from 0x80 up are caught by
  // the first test, as plain char may be signed.
  for (const char c : blob)
    if (static_cast<unsigned char>(c) >= 0x80 || (c < 0x20 && c != '\r' && c != '\n')) return std::nullopt;
  TRecurrenceInfo info;
  bool has_rule = false;
  for (QByteArray line : blob.split('\n')) {
    if (line.endsWith('\r')) line.chop(1);
    if (line.isEmpty()) continue;
    if (line.startsWith("RRULE:")) {
      if (has_rule) return std::nullopt;
      std::optional<TRecurrenceRule> rule = ParseRule(line.sliced(6));
      if (!rule) return std::nullopt;
      info.Rule = std::move(*rule);
      has_rule = true;
      continue;
    }
    bool dates = false;
    QByteArray values;
    if (line.startsWith("EXDATE:")) {
      values = line.sliced(7);
    } else if (line.startsWith("EXDATE;VALUE=DATE:")) {
      values = line.sliced(18);
      dates = true;
    } else if (line.startsWith("EXDATE;VALUE=DATE-TIME:")) {
      values = line.sliced(23);
    } else {
      return std::nullopt;
    }
    for (const QByteArray& value : values.split(',')) {
      const auto stamp = ParseStamp(value);
      // The value must be of the kind its line announces: a bare date under "EXDATE:" is refused,
      // as is a date with time under VALUE=DATE.
      if (!stamp || stamp->second != dates) return std::nullopt;
      info.ExDates.push_back({stamp->first, dates});
    }
  }
  if (!has_rule) return std::nullopt;
  return info;
}

// Leaves out what equals the default (interval 1, week from Monday) and writes the parts in a
// fixed order. Weekdays and WeekStart must be 1 to 7, as they index kDayNames.
QByteArray FormatRecurrenceRule(const TRecurrenceRule& rule) {
  // Indexed by the enum's value, so the names must stand in the order of TRecurFrequency.
  static constexpr std::array<const char*, 4> kFrequencies = {"DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
  QByteArray out = QByteArray("FREQ=") + kFrequencies[static_cast<size_t>(rule.Frequency)];
  if (rule.Interval != 1) out += ";INTERVAL=" + QByteArray::number(rule.Interval);
  if (rule.Count > 0) out += ";COUNT=" + QByteArray::number(rule.Count);
  if (rule.Until) out += ";UNTIL=" + FormatStamp(*rule.Until, rule.UntilIsDate);
  if (!rule.ByDay.empty()) {
    out += ";BYDAY=";
    for (size_t i = 0; i < rule.ByDay.size(); ++i) {
      if (i > 0) out += ',';
      if (rule.ByDay[i].Ordinal != 0) out += QByteArray::number(rule.ByDay[i].Ordinal);
      out += kDayNames[static_cast<size_t>(rule.ByDay[i].Weekday - 1)];
    }
  }
  if (!rule.ByMonthDay.empty()) out += ";BYMONTHDAY=" + CommaText(rule.ByMonthDay);
  if (!rule.ByMonth.empty()) out += ";BYMONTH=" + CommaText(rule.ByMonth);
  if (!rule.BySetPos.empty()) out += ";BYSETPOS=" + CommaText(rule.BySetPos);
  if (rule.WeekStart != 1) out += QByteArray(";WKST=") + kDayNames[static_cast<size_t>(rule.WeekStart - 1)];
  return out;
}

// One EXDATE line for each exception, with CR LF between lines and none at the end;
// ParseRecurrenceInfo reads this back.
QByteArray FormatRecurrenceInfo(const TRecurrenceInfo& info) {
  QByteArray out = "RRULE:" + FormatRecurrenceRule(info.Rule);
  for (const TExDate& ex : info.ExDates)
    out += (ex.IsDate ? "\r\nEXDATE;VALUE=DATE:" : "\r\nEXDATE:") + FormatStamp(ex.Time, ex.IsDate);
  return out;
}

// Returns up to `limit` occurrences before `before` and, when `after` is valid, not earlier than
// it. The index counts the rule's days from the start, whether returned or not: with COUNT=3 daily
// from the 1st and the 2nd excluded, the 1st has index 0 and the 3rd index 2. The start itself
// appears only if the rule yields it.
std::vector<TOccurrence> ExpandRecurrence(const TRecurrenceInfo& info, const TWallTime& start,
                                          const TWallTime& before, int limit, const TWallTime& after) {
  std::vector<TOccurrence> out;
  const TRecurrenceRule& rule = info.Rule;
  if (!start.isValid() || !before.isValid() || limit <= 0) return out;
  const QDate first_day = start.date();
  const QTime time = start.time();
  const TExpansion expansion(rule, first_day);
  // An exception given as a date takes out that day's occurrence whatever its time; one with a
  // time must match exactly.
  const auto excluded = [&](const TWallTime& t) {
    return std::any_of(info.ExDates.begin(), info.ExDates.end(), [&](const TExDate& ex) {
      return ex.IsDate ? ex.Time.date() == t.date() : ex.Time == t;
    });
  };
  // Every occurrence has the start's time of day, so dates decide before times; the bounds'
  // parts are taken once.
  struct TPoint {
    QDate Date;
    QTime Time;
  };
  struct TBounds {
    QTime Time;
    TPoint Start, Before, Until, After;
    bool HasAfter = false;
    bool Earlier(const QDate& d, const TPoint& p) const { return d < p.Date || (d == p.Date && Time < p.Time); }
    bool Later(const QDate& d, const TPoint& p) const { return d > p.Date || (d == p.Date && Time > p.Time); }
  } bound;
  const auto point = [](const TWallTime& t) { return TPoint{t.date(), t.time()}; };
  bound.Time = time;
  bound.Start = point(start);
  bound.Before = point(before);
  if (rule.Until) bound.Until = point(*rule.Until);
  bound.HasAfter = after.isValid();
  if (bound.HasAfter) bound.After = point(after);
  // Ends the walk for rules without COUNT or UNTIL, and for those whose periods yield no day at
  // all.
  const QDate last_day = std::min(before.date(), QDate(kLastYear, 12, 31));
  std::vector<QDate> set;
  int index = 0;
  // Whole periods before `after` hold the same number of days each: they are counted, not
  // expanded (the first one, which the start may cut, always is).
  const int per_period = bound.HasAfter ? expansion.DaysPerPeriod() : 0;
  const qint64 skip_to = per_period > 0 ? expansion.PeriodsBefore(first_day, after.date()) : 0;
  for (qint64 k = 0;; ++k) {
    // Period 0 has been expanded, so `index` holds its days; periods 1 to skip_to - 1 are added by
    // number. Daily from 1 January with `after` on the 11th: skip_to is 10 - 2 = 8, the count 1 +
    // 7 * 1 = 8, and the walk goes on at period 8, 9 January, with index 8.
    if (k == 1 && skip_to > 1) {
      const qint64 counted = static_cast<qint64>(index) + (skip_to - 1) * per_period;
      // The COUNT is used up in the skipped periods, so nothing is left at or after `after`.
      if (rule.Count > 0 && counted >= rule.Count) return out;
      index = static_cast<int>(counted);
      k = skip_to;
    }
    const auto [lo, hi] = expansion.Period(first_day, k);
    if (!lo.isValid() || lo > last_day) break;
    expansion.Candidates(lo, hi, set);
    // Positions refer to the whole period, so the pick comes before days ahead of the start are
    // dropped. With 20 days in the set, -1 picks entry 19; positions outside the set pick nothing.
    if (!rule.BySetPos.empty()) {
      std::vector<QDate> picked;
      const auto n = static_cast<int>(set.size());
      for (const int pos : rule.BySetPos) {
        const int i = pos > 0 ? pos - 1 : n + pos;
        if (i >= 0 && i < n) picked.push_back(set[static_cast<size_t>(i)]);
      }
      // Positions may come in any order or meet on one day (1 and -1 in a set of one), while the
      // loop below relies on ascending days without repeats.
      std::sort(picked.begin(), picked.end());
      picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
      set = std::move(picked);
    }
    for (const QDate& d : set) {
      // Days of the first period ahead of the start get no index and do not use up COUNT.
      if (bound.Earlier(d, bound.Start)) continue;
      // The days ascend, so the first one past a bound ends the whole expansion. An UNTIL given as
      // a date still includes that day, whatever the start's time.
      if (rule.Until && (rule.UntilIsDate ? d > bound.Until.Date : bound.Later(d, bound.Until))) return out;
      if (rule.Count > 0 && index >= rule.Count) return out;
      if (!bound.Earlier(d, bound.Before)) return out;
      if (bound.HasAfter && bound.Earlier(d, bound.After)) {
        ++index;
        continue;
      }
      const TWallTime t = WallTime(d, time);
      if (!excluded(t)) {
        out.push_back({index, t});
        if (static_cast<int>(out.size()) >= limit) return out;
      }
      // Excluded days take a number too; otherwise an added exception would shift the later
      // indexes, which changed and deleted occurrences refer to.
      ++index;
    }
  }
  return out;
}

std::vector<TShownEvent> ShownEvents(const std::vector<TEventRecurrence>& events, const TWallTime& from,
                                     const TWallTime& to) {
  // Occurrences a pattern no longer shows itself: (pattern ID, index).
  std::set<std::pair<QString, int>> replaced;
  // Collected in a pass of its own because a changed or deleted occurrence may stand before or
  // after its pattern in `events`.
  for (const TEventRecurrence& e : events)
    if ((e.EventType == etChangedOccurrence || e.EventType == etDeletedOccurrence) && !e.ParentId.isEmpty())
      replaced.insert({e.ParentId, e.RecurrenceIndex});

  std::vector<TShownEvent> out;
  for (size_t i = 0; i < events.size(); ++i) {
    const TEventRecurrence& e = events[i];
    const int event = static_cast<int>(i);
    // A finish before the start, or an invalid one, is taken as an event without length.
    const TWallTime finish = e.Finish > e.Start ? e.Finish : e.Start;
    if (e.EventType == etDeletedOccurrence) continue;
    if (e.EventType == etPattern) {
      const std::optional<TRecurrenceInfo> info = ParseRecurrenceInfo(e.RecurrenceInfo);
      if (!info) {
        // A pattern whose text cannot be read is still shown once at its own time, with index -1
        // and the last field true to tell it apart.
        if (Overlaps(e.Start, finish, from, to)) out.push_back({event, -1, e.Start, finish, true});
        continue;
      }
      const qint64 length = e.Start.msecsTo(finish);
      // Expansion begins one event length before the window to catch occurrences that reach into
      // it. For two hours and a window from 09:00 it begins at 07:00; the one from 07:00 to 09:00
      // is then dropped by Overlaps, one from 07:30 stays.
      for (const TOccurrence& o : ExpandRecurrence(*info, e.Start, to, kMaxRecurCount, from.addMSecs(-length))) {
        if (replaced.count({e.Id, o.Index})) continue;
        const TWallTime end = o.Start.addMSecs(length);
        if (Overlaps(o.Start, end, from, to)) out.push_back({event, o.Index, o.Start, end, false});
      }
      continue;
    }
    // A changed occurrence is shown at its own times and keeps its number in the pattern; other
    // events carry -1.
    if (Overlaps(e.Start, finish, from, to))
      out.push_back({event, e.EventType == etChangedOccurrence ? e.RecurrenceIndex : -1, e.Start, finish, false});
  }
  // By start, then event: the starts as integers (QDateTime's comparisons cost more than the
  // sort itself); an invalid time sorts first, as QDateTime has it.
  struct TKey {
    // Event is the place in `events`, Index the place in `out` from which the entry is moved after
    // sorting.
    qint64 Start;
    int Event;
    int Index;
  };
  std::vector<TKey> keys(out.size());
  for (size_t i = 0; i < out.size(); ++i)
    keys[i] = {out[i].Start.isValid() ? out[i].Start.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min(),
               out[i].Event, static_cast<int>(i)};
  // Stable, so entries with the same start and event keep the order in which they were expanded.
  std::stable_sort(keys.begin(), keys.end(), [](const TKey& a, const TKey& b) {
    return a.Start < b.Start || (a.Start == b.Start && a.Event < b.Event);
  });
  std::vector<TShownEvent> sorted;
  sorted.reserve(out.size());
  for (const TKey& k : keys) sorted.push_back(std::move(out[static_cast<size_t>(k.Index)]));
  return sorted;
}

}  // namespace ui
