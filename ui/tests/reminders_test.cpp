// Reminders against a clock the test advances: a due reminder shows once, a snoozed one again.
#include <gtest/gtest.h>

#include "ui/Reminders.h"

namespace ui {
namespace {

TWallTime At(int hh, int mm) { return WallTime(QDate(2026, 4, 27), QTime(hh, mm)); }

TEST(Reminders, ADueReminderShowsOnceAndASnoozedOneAgain) {
  TFixedClock clock(At(8, 30));
  TReminderQueue queue;
  const TReminder wartung{"{A}", "Wartung", At(9, 0), ReminderDateFor(At(9, 0), 15)};
  const TReminder later{"{B}", "Besprechung", At(11, 0), ReminderDateFor(At(11, 0), 60)};
  queue.SetReminders({later, wartung});
  EXPECT_EQ(queue.NextDue(), At(8, 45));
  EXPECT_TRUE(queue.TakeDue(clock.Now()).empty());

  clock.Advance(15 * 60);
  EXPECT_EQ(queue.TakeDue(clock.Now()), std::vector<TReminder>{wartung});
  EXPECT_TRUE(queue.TakeDue(clock.Now()).empty());  // once
  clock.Advance(60);
  queue.SetReminders({later, wartung});  // read again: still shown
  EXPECT_TRUE(queue.TakeDue(clock.Now()).empty());
  EXPECT_EQ(queue.NextDue(), At(10, 0));

  // Snooze: the date moves on by the interval, and the reminder is due again then.
  TReminder snoozed = wartung;
  snoozed.ReminderDate = SnoozedReminderDate(clock.Now());
  EXPECT_EQ(snoozed.ReminderDate, At(8, 51));
  EXPECT_EQ(SnoozedReminderDate(clock.Now(), 10), At(8, 56));
  queue.SetReminders({later, snoozed});
  EXPECT_EQ(queue.NextDue(), At(8, 51));
  clock.Set(At(10, 30));
  EXPECT_EQ(queue.TakeDue(clock.Now()), (std::vector<TReminder>{snoozed, later}));
  EXPECT_FALSE(queue.NextDue());
}

}  // namespace
}  // namespace ui
