// The event editor's checks and save, and the recurrence editor's patterns as rules and back.
#include <gtest/gtest.h>

#include "ui/EventEditor.h"

namespace ui {
namespace {

TWallTime At(int d, int hh, int mm = 0) { return WallTime(QDate(2026, 4, d), QTime(hh, mm)); }

TEST(EventEditor, RefusesAFinishBeforeTheStartAndKeepsTheFieldsWhenTheStoreFails) {
  std::vector<QString> errors;
  int stores = 0;
  bool store_ok = false;
  TEventFields f;
  f.Subject = "Wartung";
  f.Start = At(27, 10);
  f.Finish = At(27, 9);
  // store_ok is captured by reference, so flipping it below changes the answer that this same
  // editor gets at its next Save.
  TEventEditor editor(f, [&](const TEventFields&) { ++stores; return store_ok; },
                      [&](const QString& e) { errors.push_back(e); });
  EXPECT_FALSE(editor.Save());
  EXPECT_EQ(errors, std::vector<QString>{kFinishBeforeStartMessage});
  // The times are checked before the store is called: a finish at 9:00 against a start at 10:00
  // gives one message and no store.
  EXPECT_EQ(stores, 0);
  EXPECT_FALSE(editor.Closed());

  editor.Fields().Finish = At(27, 10);  // no length is allowed
  EXPECT_FALSE(editor.Save());          // the store failed and said so itself
  EXPECT_EQ(stores, 1);
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_FALSE(editor.Closed());
  EXPECT_EQ(editor.Fields().Subject, "Wartung");

  store_ok = true;
  EXPECT_TRUE(editor.Save());
  EXPECT_TRUE(editor.Closed());
  EXPECT_TRUE(editor.Saved());

  TEventEditor escaped(f, [&](const TEventFields&) { ++stores; return true; }, [](const QString&) {});
  escaped.Cancel();
  EXPECT_TRUE(escaped.Closed());
  EXPECT_FALSE(escaped.Saved());
  // The two stores are the failed and the successful Save of the first editor. Cancel added none,
  // though this callback would have succeeded.
  EXPECT_EQ(stores, 2);
}

TEST(EventEditor, AllDayEventsCoverWholeDays) {
  TEventFields f;
  f.AllDay = true;
  f.Start = At(27, 10);
  f.Finish = At(27, 12);
  // The stored finish is the midnight after the last day: 10:00 to 12:00 on the 27th becomes the
  // 27th 0:00 to the 28th 0:00.
  EXPECT_EQ(StoredTimes(f), std::make_pair(At(27, 0), At(28, 0)));
  f.Finish = At(29, 0);  // Monday to Tuesday as stored
  // A finish already at midnight is not moved on by another day.
  EXPECT_EQ(StoredTimes(f), std::make_pair(At(27, 0), At(29, 0)));
  EXPECT_TRUE(IsAllDay(At(27, 0), At(29, 0)));
  EXPECT_FALSE(IsAllDay(At(27, 0), At(27, 0)));
  EXPECT_FALSE(IsAllDay(At(27, 0), At(28, 1)));
  f.AllDay = false;
  EXPECT_EQ(StoredTimes(f), std::make_pair(At(27, 10), At(29, 0)));
}

TEST(RecurrenceEditor, PatternsAsRulesAndBack) {
  const QDate start(2026, 4, 27);  // the fourth Monday
  struct Case {
    const char* name;
    TRecurrencePattern pattern;
    const char* rule;
  };
  std::vector<Case> cases;
  TRecurrencePattern p = DefaultPattern(TRecurFrequency::Daily, start);
  p.Interval = 3;
  cases.push_back({"every 3 days", p, "FREQ=DAILY;INTERVAL=3"});
  // An interval of 1 is left out of the rule's text. The count of 10 is DefaultPattern's, since
  // only End is set here.
  p.Interval = 1;
  p.EveryWorkDay = true;
  p.End = TRecurrencePattern::AfterCount;
  cases.push_back({"every work day, 10 times", p, "FREQ=DAILY;COUNT=10;BYDAY=MO,TU,WE,TH,FR"});
  // Starting again from a default pattern keeps EveryWorkDay and the count end out of the weekly
  // case.
  p = DefaultPattern(TRecurFrequency::Weekly, start);
  // Weekdays are numbered from Monday as 1, so 1 and 3 become MO and WE.
  p.Weekdays = {1, 3};
  p.Interval = 2;
  p.End = TRecurrencePattern::OnDate;
  p.Until = QDate(2026, 7, 31);
  cases.push_back({"every 2 weeks on Monday and Wednesday until", p,
                   "FREQ=WEEKLY;INTERVAL=2;UNTIL=20260731;BYDAY=MO,WE"});
  p = DefaultPattern(TRecurFrequency::Monthly, start);
  cases.push_back({"monthly on the 27th", p, "FREQ=MONTHLY;BYMONTHDAY=27"});
  // The 4 and the Monday come from DefaultPattern, which takes them from the start date.
  p.ByWeekday = true;
  cases.push_back({"monthly on the fourth Monday", p, "FREQ=MONTHLY;BYDAY=4MO"});
  p.Ordinal = -1;
  p.Weekday = 5;
  cases.push_back({"monthly on the last Friday", p, "FREQ=MONTHLY;BYDAY=-1FR"});
  p = DefaultPattern(TRecurFrequency::Yearly, start);
  cases.push_back({"yearly on 27 April", p, "FREQ=YEARLY;BYMONTHDAY=27;BYMONTH=4"});
  p.ByWeekday = true;
  p.Ordinal = 2;
  p.Weekday = 2;
  p.Month = 11;
  cases.push_back({"yearly on the second Tuesday of November", p, "FREQ=YEARLY;BYDAY=2TU;BYMONTH=11"});
  for (const Case& c : cases) {
    const TRecurrenceRule rule = RuleOfPattern(c.pattern);
    EXPECT_EQ(FormatRecurrenceRule(rule), c.rule) << c.name;
    // The editor shows the rule as a pattern that gives the same rule again.
    const std::optional<TRecurrencePattern> shown = PatternOfRule(rule);
    ASSERT_TRUE(shown) << c.name;
    // The rules are compared, not the patterns: a pattern also holds fields that its rule does not
    // use, such as Weekday in a pattern by day of the month.
    EXPECT_EQ(RuleOfPattern(*shown), rule) << c.name;
    EXPECT_EQ(shown->End, c.pattern.End) << c.name;
  }

  // Every work day from a Friday: Friday, Monday, Tuesday.
  const TRecurrenceInfo info{RuleOfPattern(cases[1].pattern), {}};
  // cases[1] is the work day pattern, so its place in the list matters. The range ends on
  // Wednesday 6 May at 0:00, before that day's 8:00, which leaves 1, 4 and 5 May; the count of 10
  // is not reached.
  const std::vector<TOccurrence> o = ExpandRecurrence(info, WallTime(QDate(2026, 5, 1), QTime(8, 0)),
                                                      WallTime(QDate(2026, 5, 6), QTime(0, 0)));
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o[1].Start.date(), QDate(2026, 5, 4));

  // Rules the editor cannot show are kept as they are.
  for (const char* text : {"RRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", "RRULE:FREQ=WEEKLY;BYDAY=MO;WKST=SU",
                           "RRULE:FREQ=MONTHLY;BYMONTHDAY=1,15", "RRULE:FREQ=DAILY;UNTIL=20260101T090000"})
    EXPECT_FALSE(PatternOfRule(ParseRecurrenceInfo(text)->Rule)) << text;
}

}  // namespace
}  // namespace ui
