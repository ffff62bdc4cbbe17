/*
 * Computes reminder times by plain arithmetic on floating times and hands out due reminders from a
 * date-sorted list, remembering what was handed out in shown_, which SetReminders leaves alone so
 * that reading the table again does not repeat a reminder.
 */
#include "ui/Reminders.h"

#include <algorithm>

namespace ui {

namespace {

std::pair<QString, qint64> Key(const TReminder& r) { return {r.EventId, r.ReminderDate.toMSecsSinceEpoch()}; }

}  // namespace

TWallTime TSystemClock::Now() const {
  const QDateTime now = QDateTime::currentDateTime();
  return WallTime(now.date(), now.time());
}

TWallTime ReminderDateFor(const TWallTime& start, int minutes) { return start.addSecs(-60LL * minutes); }

TWallTime SnoozedReminderDate(const TWallTime& now, int minutes) { return now.addSecs(60LL * minutes); }

void TReminderQueue::SetReminders(std::vector<TReminder> reminders) {
  reminders_ = std::move(reminders);
  std::stable_sort(reminders_.begin(), reminders_.end(),
                   [](const TReminder& a, const TReminder& b) { return a.ReminderDate < b.ReminderDate; });
}

std::vector<TReminder> TReminderQueue::TakeDue(const TWallTime& now) {
  std::vector<TReminder> due;
  for (const TReminder& r : reminders_)
    if (r.ReminderDate <= now && shown_.insert(Key(r)).second) due.push_back(r);
  return due;
}

// The list is sorted, so the first key missing from shown_ is the earliest; it may already lie in
// the past until TakeDue collects it.
std::optional<TWallTime> TReminderQueue::NextDue() const {
  for (const TReminder& r : reminders_)
    if (!shown_.count(Key(r))) return r.ReminderDate;
  return std::nullopt;
}

}  // namespace ui
