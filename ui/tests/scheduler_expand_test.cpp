// Expansion from a later point: whole periods counted instead of expanded give the same
// occurrences, with the same indexes, as expanding every period from the start.
#include <gtest/gtest.h>

#include <random>

#include "ui/Recurrence.h"

namespace ui {
namespace {

// Expands everything from the series' start up to before, then drops what begins ahead of after.
// An occurrence starting exactly at after is kept, so that bound is inclusive. This is the plain
// reference for the call that gets after itself.
std::vector<TOccurrence> FromStart(const TRecurrenceInfo& info, const TWallTime& start, const TWallTime& before,
                                   const TWallTime& after) {
  std::vector<TOccurrence> out;
  for (const TOccurrence& o : ExpandRecurrence(info, start, before))
    if (!(o.Start < after)) out.push_back(o);
  return out;
}

TEST(SchedulerExpansion, CountedPeriodsKeepTheOccurrencesAndTheirIndexes) {
  // The fixed seed makes repeated runs of one build draw the same cases, so a failure can be
  // reproduced.
  std::mt19937 rng(60);
  const char* kinds[] = {"DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
  const char* extras[] = {"",
                          ";BYDAY=MO,WE,FR",
                          ";BYDAY=TU",
                          ";BYDAY=SU,SU,SA",
                          ";BYMONTHDAY=15",
                          ";BYMONTHDAY=1,28,3",
                          ";BYMONTHDAY=-1",
                          ";BYMONTHDAY=-28,-3",
                          ";BYMONTHDAY=31",
                          ";BYMONTH=2;BYMONTHDAY=29",
                          ";BYMONTH=3,11;BYMONTHDAY=10,20",
                          ";BYDAY=-1FR",
                          ";BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1",
                          ";WKST=SU;BYDAY=SU,MO"};
  int compared = 0;
  for (int i = 0; i < 2000; ++i) {
    QByteArray text = QByteArray("RRULE:FREQ=") + kinds[rng() % 4];
    text += extras[rng() % std::size(extras)];
    if (rng() % 2) text += ";INTERVAL=" + QByteArray::number(static_cast<int>(rng() % 5) + 1);
    // Of the four values, 1 adds a COUNT and 2 an UNTIL; 0 and 3 leave the rule without an end.
    const int end = static_cast<int>(rng() % 4);
    if (end == 1) text += ";COUNT=" + QByteArray::number(static_cast<int>(rng() % 400) + 1);
    const TWallTime start = WallTime(QDate(2018, 1, 1).addDays(rng() % 2500), QTime(static_cast<int>(rng() % 24), 30));
    if (end == 2) text += ";UNTIL=" + start.addDays(rng() % 3000).toString("yyyyMMddTHHmmss").toLatin1();
    if (rng() % 3 == 0) text += "\r\nEXDATE:" + start.addDays(rng() % 400).toString("yyyyMMddTHHmmss").toLatin1();
    const std::optional<TRecurrenceInfo> info = ParseRecurrenceInfo(text);
    // Some random combinations may not parse; they are skipped here and the count after the loop
    // limits how many.
    if (!info) continue;
    // The window opens between 30 days before the start and about 2970 days after it, so it can
    // lie ahead of the first occurrence or years into the series.
    const TWallTime after = start.addDays(static_cast<int>(rng() % 3000) - 30).addSecs(static_cast<int>(rng() % 86400));
    const TWallTime before = after.addDays(static_cast<int>(rng() % 60) + 1);
    EXPECT_EQ(ExpandRecurrence(*info, start, before, kMaxRecurCount, after), FromStart(*info, start, before, after))
        << text.toStdString() << " from " << start.toString(Qt::ISODate).toStdString() << " after "
        << after.toString(Qt::ISODate).toStdString();
    ++compared;
  }
  // Without this floor a parser that refused most rules would let the test pass with little
  // compared.
  EXPECT_GT(compared, 1500);
}

}  // namespace
}  // namespace ui
