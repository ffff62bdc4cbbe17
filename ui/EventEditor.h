// The event editor's and the recurrence editor's logic without widgets: the fields a user
// edits, the checks before a save, and the recurrence patterns of the editor (daily, weekly,
// monthly, yearly; ending never, after a count or on a date) as rules and back.
#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "ui/Recurrence.h"

namespace ui {

inline constexpr const char* kFinishBeforeStartMessage = "Das Ende darf nicht vor dem Beginn liegen";

struct TEventFields {
  QString Subject;
  QString Location;
  QString Message;
  TWallTime Start;
  TWallTime Finish;
  bool AllDay = false;  // whole days: Start at 00:00, Finish at 00:00 after the last day
  int LabelColor = 0;   // a Windows colour value
  int State = 0;
  std::vector<int> Resources;
  bool Reminder = false;
  int ReminderMinutes = 15;
  std::optional<TRecurrenceRule> Recurrence;  // none: a single event
  bool operator==(const TEventFields&) const = default;
};

// Whether times mark whole days (both at midnight, at least one day apart).
bool IsAllDay(const TWallTime& start, const TWallTime& finish);
// The times stored for the fields: whole days widened to midnights.
std::pair<TWallTime, TWallTime> StoredTimes(const TEventFields& fields);
// The message that refuses a save, or none.
std::optional<QString> CheckEvent(const TEventFields& fields);

// The editor: the fields of one event; Save runs the checks, then the store (which shows its
// own failure); the dialog closes only on success. Cancel (Escape) drops the changes.
class TEventEditor {
 public:
  using TStore = std::function<bool(const TEventFields&)>;
  using TShowError = std::function<void(const QString&)>;
  TEventEditor(TEventFields fields, TStore store, TShowError show_error);
  TEventFields& Fields() { return fields_; }
  const TEventFields& Fields() const { return fields_; }
  // True when stored; the fields stay as they are either way.
  bool Save();
  bool Closed() const { return closed_; }
  bool Saved() const { return saved_; }
  void Cancel() { closed_ = true; }

 private:
  TEventFields fields_;
  TStore store_;
  TShowError show_error_;
  bool closed_ = false;
  bool saved_ = false;
};

// The recurrence editor's pattern.
struct TRecurrencePattern {
  TRecurFrequency Frequency = TRecurFrequency::Weekly;
  int Interval = 1;
  bool EveryWorkDay = false;  // daily: Monday to Friday
  std::vector<int> Weekdays;  // weekly: 1 Monday .. 7 Sunday
  bool ByWeekday = false;     // monthly, yearly: the Ordinal-th Weekday instead of the Day
  int Day = 1;                // monthly, yearly: day of the month
  int Ordinal = 1;            // 1..4, -1 last
  int Weekday = 1;
  int Month = 1;  // yearly
  enum TEnd { Never, AfterCount, OnDate } End = Never;
  int Count = 10;
  QDate Until;
  bool operator==(const TRecurrencePattern&) const = default;
};

TRecurrenceRule RuleOfPattern(const TRecurrencePattern& pattern);
// The pattern of a rule; none when the editor cannot show it (it is then kept as it is).
std::optional<TRecurrencePattern> PatternOfRule(const TRecurrenceRule& rule);
// The pattern the editor offers for a new recurrence of an event starting at `start`.
TRecurrencePattern DefaultPattern(TRecurFrequency frequency, const QDate& start);

}  // namespace ui
