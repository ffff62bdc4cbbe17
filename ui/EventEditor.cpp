/*
 * Checks and stores the fields of an event and translates between the recurrence editor's pattern
 * and a recurrence rule. Save passes the fields through CheckEvent and hands them to the store
 * callback only when nothing is refused. RuleOfPattern can express each pattern, while
 * PatternOfRule gives none for rules whose details the pattern has no place for, so callers must
 * handle an empty result.
 */
#include "ui/EventEditor.h"

#include <algorithm>
#include <utility>

namespace ui {

namespace {

const QTime kMidnight(0, 0);

// Exactly five entries, with each of 1 to 5 found, leaves no room for duplicates or other days;
// their order does not matter.
bool IsWorkWeek(const std::vector<TRecurDay>& days) {
  if (days.size() != 5) return false;
  for (int d = 1; d <= 5; ++d)
    if (std::find(days.begin(), days.end(), TRecurDay{d, 0}) == days.end()) return false;
  return true;
}

}  // namespace

bool IsAllDay(const TWallTime& start, const TWallTime& finish) {
  return start.time() == kMidnight && finish.time() == kMidnight && start.date() < finish.date();
}

std::pair<TWallTime, TWallTime> StoredTimes(const TEventFields& f) {
  if (!f.AllDay) return {f.Start, f.Finish};
  // A finish at midnight belongs to the day before: 3 May to 5 May 00:00 ends on 4 May and is
  // stored up to 5 May 00:00, while 5 May 09:00 is stored up to 6 May 00:00.
  const QDate last = f.Finish.time() == kMidnight && f.Finish.date() > f.Start.date() ? f.Finish.date().addDays(-1)
                                                                                     : f.Finish.date();
  // The max keeps the span at one day or more, even when the finish lies before the start.
  return {WallTime(f.Start.date(), kMidnight), WallTime(std::max(last, f.Start.date()).addDays(1), kMidnight)};
}

std::optional<QString> CheckEvent(const TEventFields& f) {
  // Equal times pass, so an event may have no duration.
  if (!f.Start.isValid() || !f.Finish.isValid() || f.Finish < f.Start) return QString(kFinishBeforeStartMessage);
  return std::nullopt;
}

TEventEditor::TEventEditor(TEventFields fields, TStore store, TShowError show_error)
    : fields_(std::move(fields)), store_(std::move(store)), show_error_(std::move(show_error)) {}

bool TEventEditor::Save() {
  if (const std::optional<QString> refused = CheckEvent(fields_)) {
    show_error_(*refused);
    return false;
  }
  // When the store refuses, the editor stays open and Saved() remains unchanged.
  if (!store_(fields_)) return false;
  saved_ = true;
  closed_ = true;
  return true;
}

TRecurrenceRule RuleOfPattern(const TRecurrencePattern& p) {
  TRecurrenceRule r;
  r.Frequency = p.Frequency;
  r.Interval = std::max(1, p.Interval);
  switch (p.Frequency) {
    case TRecurFrequency::Daily:
      if (p.EveryWorkDay) {
        // Every work day is written as a daily rule on days 1 to 5 with interval 1, the one form
        // PatternOfRule reads back as EveryWorkDay.
        r.Interval = 1;
        for (int d = 1; d <= 5; ++d) r.ByDay.push_back({d, 0});
      }
      break;
    case TRecurFrequency::Weekly:
      for (const int d : p.Weekdays) r.ByDay.push_back({d, 0});
      break;
    case TRecurFrequency::Monthly:
    case TRecurFrequency::Yearly:
      if (p.Frequency == TRecurFrequency::Yearly) r.ByMonth = {p.Month};
      if (p.ByWeekday)
        r.ByDay = {{p.Weekday, p.Ordinal}};
      else
        r.ByMonthDay = {p.Day};
      break;
  }
  if (p.End == TRecurrencePattern::AfterCount) r.Count = std::max(1, p.Count);
  if (p.End == TRecurrencePattern::OnDate) {
    r.Until = WallTime(p.Until, kMidnight);
    r.UntilIsDate = true;
  }
  return r;
}

std::optional<TRecurrencePattern> PatternOfRule(const TRecurrenceRule& r) {
  TRecurrencePattern p;
  p.Frequency = r.Frequency;
  p.Interval = r.Interval;
  if (!r.BySetPos.empty() || r.WeekStart != 1) return std::nullopt;
  if (r.Count > 0) {
    p.End = TRecurrencePattern::AfterCount;
    p.Count = r.Count;
  } else if (r.Until) {
    // The pattern holds only a date, so an end with a time of day would lose that time.
    if (!r.UntilIsDate) return std::nullopt;
    p.End = TRecurrencePattern::OnDate;
    p.Until = r.Until->date();
  }
  switch (r.Frequency) {
    case TRecurFrequency::Daily:
      if (!r.ByMonth.empty() || !r.ByMonthDay.empty()) return std::nullopt;
      if (r.ByDay.empty()) break;
      if (!IsWorkWeek(r.ByDay) || r.Interval != 1) return std::nullopt;
      p.EveryWorkDay = true;
      break;
    case TRecurFrequency::Weekly:
      if (!r.ByMonth.empty() || r.ByDay.empty()) return std::nullopt;
      for (const TRecurDay& d : r.ByDay) p.Weekdays.push_back(d.Weekday);
      break;
    case TRecurFrequency::Monthly:
    case TRecurFrequency::Yearly: {
      const bool yearly = r.Frequency == TRecurFrequency::Yearly;
      if (yearly ? r.ByMonth.size() != 1 : !r.ByMonth.empty()) return std::nullopt;
      if (yearly) p.Month = r.ByMonth[0];
      // Days counted from the end of the month are negative and have no place in the pattern.
      if (r.ByMonthDay.size() == 1 && r.ByDay.empty() && r.ByMonthDay[0] > 0) {
        p.Day = r.ByMonthDay[0];
      } else if (r.ByDay.size() == 1 && r.ByMonthDay.empty() &&
                 ((r.ByDay[0].Ordinal >= 1 && r.ByDay[0].Ordinal <= 4) || r.ByDay[0].Ordinal == -1)) {
        p.ByWeekday = true;
        p.Ordinal = r.ByDay[0].Ordinal;
        p.Weekday = r.ByDay[0].Weekday;
      } else {
        return std::nullopt;
      }
      break;
    }
  }
  return p;
}

TRecurrencePattern DefaultPattern(TRecurFrequency frequency, const QDate& start) {
  TRecurrencePattern p;
  p.Frequency = frequency;
  p.Weekdays = {start.dayOfWeek()};
  p.Day = start.day();
  p.Weekday = start.dayOfWeek();
  // Day 15 gives 14 / 7 + 1 = 3, the third such weekday. Days 29 to 31 would give 5, which the
  // pattern does not know, so they are cut to 4.
  p.Ordinal = std::min(4, (start.day() - 1) / 7 + 1);
  p.Month = start.month();
  p.Until = start.addMonths(3);
  return p;
}

}  // namespace ui
