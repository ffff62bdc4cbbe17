// Reminders of calendar events while the client runs, and the clock they, "Now" and the view
// switches read. Tests hand in a TFixedClock and advance it.
#pragma once

#include <QString>

#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "ui/Recurrence.h"

namespace ui {

class TClock {
 public:
  virtual ~TClock() = default;
  // The local wall-clock time.
  virtual TWallTime Now() const = 0;
};

class TSystemClock : public TClock {
 public:
  TWallTime Now() const override;
};

class TFixedClock : public TClock {
 public:
  explicit TFixedClock(TWallTime now) : now_(std::move(now)) {}
  TWallTime Now() const override { return now_; }
  void Set(const TWallTime& now) { now_ = now; }
  void Advance(qint64 seconds) { now_ = now_.addSecs(seconds); }

 private:
  TWallTime now_;
};

inline constexpr int kDefaultSnoozeMinutes = 5;

struct TReminder {
  QString EventId;
  QString Caption;
  TWallTime Start;
  TWallTime ReminderDate;  // REMINDERDATE: when it is due
  bool operator==(const TReminder&) const = default;
};

// REMINDERDATE of an event starting at `start` reminded `minutes` before.
TWallTime ReminderDateFor(const TWallTime& start, int minutes);
// REMINDERDATE after "Snooze": `minutes` from now.
TWallTime SnoozedReminderDate(const TWallTime& now, int minutes = kDefaultSnoozeMinutes);

// The reminders of the events read, each due one shown once: a reminder counts as shown for
// its event and REMINDERDATE, so a snoozed one (a new date) is due again.
class TReminderQueue {
 public:
  // The events that have a reminder, as read from the table.
  void SetReminders(std::vector<TReminder> reminders);
  // The reminders due at `now` not shown yet, by date; they count as shown from now on.
  std::vector<TReminder> TakeDue(const TWallTime& now);
  // When the next reminder not shown yet is due (the timer's next shot), or none.
  std::optional<TWallTime> NextDue() const;

 private:
  std::vector<TReminder> reminders_;
  std::set<std::pair<QString, qint64>> shown_;  // event ID, REMINDERDATE in msecs
};

}  // namespace ui
