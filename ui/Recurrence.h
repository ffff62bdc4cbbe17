// Recurring calendar events: the rule stored in RECURRENCEINFO and the occurrences it gives,
// as pure functions over dates (no widget, no database).
//
// RECURRENCEINFO (blob) holds UTF-8 text of RFC 5545 content lines, separated by CR LF (LF
// alone is read too; empty lines are skipped):
//
//   RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE;COUNT=10      exactly one
//   EXDATE:20260105T090000,20260112T090000                 any number; one date-time each
//   EXDATE;VALUE=DATE:20260119                             a date removes that day's occurrence
//
// | RRULE part  | values                                             | note                          |
// |-------------|----------------------------------------------------|-------------------------------|
// | FREQ        | DAILY, WEEKLY, MONTHLY, YEARLY                     | required, first               |
// | INTERVAL    | 1..9999                                            | default 1                     |
// | COUNT       | 1..1000000                                         | not with UNTIL                |
// | UNTIL       | YYYYMMDDTHHMMSS (floating) or YYYYMMDD (whole day) | inclusive                     |
// | BYDAY       | [+-n]MO..SU, comma list                            | n (1..53) only MONTHLY/YEARLY |
// | BYMONTHDAY  | -31..-1, 1..31                                     | not WEEKLY                    |
// | BYMONTH     | 1..12                                              |                               |
// | BYSETPOS    | -366..-1, 1..366                                   | needs another BY part         |
// | WKST        | MO..SU                                             | default MO                    |
//
// Anything else (BYHOUR, TZID, DTSTART lines, a repeated part, a binary blob of the original
// pack) is not understood: the reader answers "no rule", and such an event shows as a single
// event at its start while its blob stays as it is.
//
// The rule starts at the event's START_TS (there is no DTSTART line); an occurrence lasts
// FINISH - START_TS. Occurrences are those of RFC 5545 as python-dateutil's rrule gives them:
// START_TS itself counts only when it matches the rule; days a rule names that a month lacks
// (the 31st, 29 February) are skipped.
//
// Times are wall-clock times without a zone, as START_TS stores them: an occurrence keeps its
// time of day across daylight-saving changes (09:00 stays 09:00). Values of type TWallTime are
// QDateTime in Qt::UTC used only as such floating times; `InZone` places one in a zone.
//
// Rows of TCALENDAR and the recurrence (EVENTTYPE, PARENDID, RECURRENCEINDEX):
//
// | EVENTTYPE | meaning             | PARENDID     | RECURRENCEINDEX                    |
// |-----------|---------------------|--------------|------------------------------------|
// | 0         | single event        | Null         | -1 or Null                         |
// | 1         | pattern (has RRULE) | Null         | -1 or Null                         |
// | 2         | changed occurrence  | pattern's ID | index of the occurrence it replaces|
// | 3         | deleted occurrence  | pattern's ID | index of the occurrence removed    |
//
// The index counts the rule's occurrences from 0, EXDATEs included, so it stays when dates are
// excluded. Deleting an occurrence writes an EXDATE to its pattern; a row of type 3 is read
// the same way. A changed occurrence shows with its own row's times instead of the pattern's.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace ui {

using TWallTime = QDateTime;  // floating time: QDateTime in Qt::UTC, see above

// A floating time from a date and a time of day.
TWallTime WallTime(const QDate& date, const QTime& time);
// The same wall-clock time in a zone (across a change it keeps the time of day).
QDateTime InZone(const TWallTime& time, const QTimeZone& zone);

enum class TRecurFrequency { Daily, Weekly, Monthly, Yearly };

struct TRecurDay {
  int Weekday = 1;  // 1 Monday .. 7 Sunday (QDate::dayOfWeek)
  int Ordinal = 0;  // 0: every such day; 1 first, -1 last, ...
  bool operator==(const TRecurDay&) const = default;
};

struct TRecurrenceRule {
  TRecurFrequency Frequency = TRecurFrequency::Daily;
  int Interval = 1;
  int Count = 0;  // 0: no count
  std::optional<TWallTime> Until;
  bool UntilIsDate = false;  // UNTIL was a date: the whole day counts
  std::vector<TRecurDay> ByDay;
  std::vector<int> ByMonthDay;
  std::vector<int> ByMonth;
  std::vector<int> BySetPos;
  int WeekStart = 1;
  bool operator==(const TRecurrenceRule&) const = default;
};

struct TExDate {
  TWallTime Time;
  bool IsDate = false;  // the whole day
  bool operator==(const TExDate&) const = default;
};

struct TRecurrenceInfo {
  TRecurrenceRule Rule;
  std::vector<TExDate> ExDates;
  bool operator==(const TRecurrenceInfo&) const = default;
};

// Bounds the reader accepts.
inline constexpr int kMaxRecurInterval = 9999;
inline constexpr int kMaxRecurCount = 1000000;

// RECURRENCEINFO's text; nothing when it is not understood.
std::optional<TRecurrenceInfo> ParseRecurrenceInfo(const QByteArray& blob);
QByteArray FormatRecurrenceInfo(const TRecurrenceInfo& info);
// Numbers as "3,7,12" (BY parts, RESOURCEID).
QByteArray CommaText(const std::vector<int>& values);
// The rule alone as its RRULE value ("FREQ=...").
QByteArray FormatRecurrenceRule(const TRecurrenceRule& rule);

struct TOccurrence {
  int Index = 0;  // in the rule's sequence, from 0
  TWallTime Start;
  bool operator==(const TOccurrence&) const = default;
};

// The rule's occurrences from `start` that begin before `before`, at most `limit` of them,
// EXDATEs left out (their indexes are skipped, not reused). With a valid `after`, those that
// begin earlier are counted but not returned.
std::vector<TOccurrence> ExpandRecurrence(const TRecurrenceInfo& info, const TWallTime& start,
                                          const TWallTime& before, int limit = kMaxRecurCount,
                                          const TWallTime& after = TWallTime());

enum TCalendarEventType { etSingle = 0, etPattern = 1, etChangedOccurrence = 2, etDeletedOccurrence = 3 };

// What expansion needs of a TCALENDAR row.
struct TEventRecurrence {
  QString Id;
  QString ParentId;
  int EventType = etSingle;
  int RecurrenceIndex = -1;
  TWallTime Start;
  TWallTime Finish;
  QByteArray RecurrenceInfo;
};

struct TShownEvent {
  int Event = 0;             // index into the events given
  int RecurrenceIndex = -1;  // -1: not an occurrence of a pattern
  TWallTime Start;
  TWallTime Finish;
  bool Unreadable = false;  // a pattern whose rule is not understood, shown once
  bool operator==(const TShownEvent&) const = default;
};

// The events shown between `from` and `to` (those that end after `from` and begin before
// `to`; an event without length counts at its start), ordered by start. Patterns are
// expanded, their changed occurrences take the place of the ones they replace, deleted ones
// are left out; a pattern whose rule is not understood shows once at its start.
std::vector<TShownEvent> ShownEvents(const std::vector<TEventRecurrence>& events, const TWallTime& from,
                                     const TWallTime& to);

}  // namespace ui
