// The scheduler's layout without widgets: days of the views, boxes in the time grid and the
// band, drags that move and resize, the month view's days and the date navigator.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "ui/SchedulerLayout.h"

namespace ui {
namespace {

TWallTime At(int y, int m, int d, int hh = 0, int mm = 0) { return WallTime(QDate(y, m, d), QTime(hh, mm)); }

// The -1 is the recurrence index of an event that belongs to no series.
TShownEvent Shown(int event, const TWallTime& start, const TWallTime& finish) {
  return {event, -1, start, finish, false};
}

TEST(SchedulerLayout, DaysOfTheViews) {
  // 29 April 2026 is a Wednesday, so its work week has to reach back to Monday the 27th. The month
  // cases expect 42 days, six whole weeks from the Monday on or before the 1st: 1 May 2026 is a
  // Friday and gives 27 April, 1 June is a Monday and gives itself.
  const QDate wednesday(2026, 4, 29);
  struct Case {
    const char* name;
    TSchedulerView view;
    QDate date;
    size_t count;
    QDate first;
  } const cases[] = {
      {"day", TSchedulerView::Day, wednesday, 1, wednesday},
      {"work week", TSchedulerView::WorkWeek, wednesday, 5, QDate(2026, 4, 27)},
      {"week from Sunday", TSchedulerView::Week, QDate(2026, 5, 3), 7, QDate(2026, 4, 27)},
      {"week from Monday", TSchedulerView::Week, QDate(2026, 4, 27), 7, QDate(2026, 4, 27)},
      {"month beginning on a Friday", TSchedulerView::Month, QDate(2026, 5, 20), 42, QDate(2026, 4, 27)},
      {"month beginning on a Monday", TSchedulerView::Month, QDate(2026, 6, 30), 42, QDate(2026, 6, 1)},
      {"year's turn", TSchedulerView::Week, QDate(2027, 1, 1), 7, QDate(2026, 12, 28)},
  };
  for (const Case& c : cases) {
    const std::vector<QDate> days = VisibleDays(c.view, c.date);
    ASSERT_EQ(days.size(), c.count) << c.name;
    EXPECT_EQ(days.front(), c.first) << c.name;
    // Size and first day alone would not notice a gap or a repeated day, so neighbours must lie
    // exactly one day apart.
    for (size_t i = 1; i < days.size(); ++i) EXPECT_EQ(days[i - 1].daysTo(days[i]), 1) << c.name;
  }
  EXPECT_EQ(VisibleDays(TSchedulerView::WorkWeek, wednesday).back().dayOfWeek(), 5);
}

TEST(SchedulerLayout, BoxesStandInTheirHoursSideBySideWhereTheyOverlap) {
  const std::vector<QDate> days = VisibleDays(TSchedulerView::Week, QDate(2026, 4, 27));
  // With these values a time stands at y = 20 + (hour - 8) * 40 and a day at x = 50 + day * 100.
  // An event from 9:30 to 11:00 thus begins at 80 and is 60 high.
  TTimeGridGeometry g;
  g.Left = 50;
  g.DayWidth = 100;
  g.Top = 20;
  g.HourHeight = 40;
  g.FirstHour = 8;
  g.LastHour = 18;
  const std::vector<TShownEvent> shown = {
      Shown(0, At(2026, 4, 27, 9), At(2026, 4, 27, 10)),        // Monday, with the next one
      Shown(1, At(2026, 4, 27, 9, 30), At(2026, 4, 27, 11)),
      Shown(2, At(2026, 4, 27, 10), At(2026, 4, 27, 10, 30)),   // starts where the first ends
      Shown(3, At(2026, 4, 27, 14), At(2026, 4, 27, 15)),       // alone in the afternoon
      Shown(4, At(2026, 4, 28, 7), At(2026, 4, 28, 9)),         // before the hours shown
      Shown(5, At(2026, 4, 29, 17), At(2026, 4, 30, 9)),        // overnight: two boxes
      Shown(6, At(2026, 4, 26, 12), At(2026, 4, 29, 12)),       // long: in the band from Monday
      Shown(7, At(2026, 5, 5, 9), At(2026, 5, 5, 10)),          // next week
  };
  const std::vector<TEventBox> boxes = LayoutTimeGrid(shown, days, g);
  // The band box comes first, then the grid boxes by day. Event 2 takes the left half again
  // because event 0 has ended at 10:00, yet it stays half as wide since event 1 runs until 11:00.
  // Event 4 is cut at 8:00 and keeps one hour, and event 5 is cut at 18:00 and goes on at the top
  // of the next day. Event 6 covers three columns, Monday to Wednesday, as its Sunday is not
  // shown.
  const std::vector<TEventBox> expected = {
      {6, 0, true, QRectF(50, 0, 300, kBandLineHeight)},
      {0, 0, false, QRectF(50, 60, 50, 40)},
      {1, 0, false, QRectF(100, 80, 50, 60)},
      {2, 0, false, QRectF(50, 100, 50, 20)},
      {3, 0, false, QRectF(50, 260, 100, 40)},
      {4, 1, false, QRectF(150, 20, 100, 40)},
      {5, 2, false, QRectF(250, 380, 100, 40)},
      {5, 3, false, QRectF(350, 20, 100, 40)},
  };
  EXPECT_EQ(boxes, expected);

  // The list of a day goes by start and knows neither band nor hours, so the long event from
  // Sunday leads Monday's list.
  EXPECT_EQ(EventsOfDay(shown, QDate(2026, 4, 27)), (std::vector<int>{6, 0, 1, 2, 3}));
  EXPECT_EQ(EventsOfDay(shown, QDate(2026, 4, 29)), (std::vector<int>{6, 5}));
  EXPECT_EQ(EventsOfDay(shown, QDate(2026, 4, 30)), (std::vector<int>{5}));
}

TEST(SchedulerLayout, DragsMoveAndResizeInSnappedSteps) {
  TTimeGridGeometry g;
  g.DayWidth = 100;
  g.HourHeight = 40;
  // At 40 pixels an hour the box from 360 to 400 is the hour from 9:00 to 10:00, the same as the
  // times dragged below.
  const std::vector<TEventBox> boxes = {{0, 0, false, QRectF(0, 360, 100, 40)}};
  // One pixel inside the upper or lower border counts as the edge, the middle as the body, and a
  // point beside the box gives no hit at all.
  EXPECT_EQ(HitTest(boxes, QPointF(50, 361))->Part, TBoxPart::TopEdge);
  EXPECT_EQ(HitTest(boxes, QPointF(50, 380))->Part, TBoxPart::Body);
  EXPECT_EQ(HitTest(boxes, QPointF(50, 399))->Part, TBoxPart::BottomEdge);
  EXPECT_FALSE(HitTest(boxes, QPointF(150, 380)));

  const TEventTimes times{At(2026, 4, 27, 9), At(2026, 4, 27, 10)};
  struct Case {
    const char* name;
    TBoxPart part;
    QPointF to;
    TEventTimes expected;
  } const cases[] = {
      {"down 1:30 and two days on", TBoxPart::Body, QPointF(250, 440),
       {At(2026, 4, 29, 10, 30), At(2026, 4, 29, 11, 30)}},
      {"a few pixels snap to nothing", TBoxPart::Body, QPointF(50, 384), times},
      {"a day back, up 6 minutes snapping to 0", TBoxPart::Body, QPointF(-50, 376),
       {At(2026, 4, 26, 9), At(2026, 4, 26, 10)}},
      {"finish later", TBoxPart::BottomEdge, QPointF(50, 410), {At(2026, 4, 27, 9), At(2026, 4, 27, 10, 45)}},
      {"finish before the start", TBoxPart::BottomEdge, QPointF(50, 200), {At(2026, 4, 27, 9), At(2026, 4, 27, 9, 15)}},
      {"start earlier", TBoxPart::TopEdge, QPointF(50, 360), {At(2026, 4, 27, 8, 30), At(2026, 4, 27, 10)}},
      {"start after the finish", TBoxPart::TopEdge, QPointF(50, 600), {At(2026, 4, 27, 9, 45), At(2026, 4, 27, 10)}},
  };
  // Each drag starts at (50, 380), so the distance alone decides: 100 pixels across are a day and
  // 10 down a quarter of an hour. Ending at (250, 440) means two days and 90 minutes, while 4
  // pixels are 6 minutes and round to nothing. An edge dragged past the other one stops 15 minutes
  // short of it, so the event keeps a positive length.
  for (const Case& c : cases)
    EXPECT_EQ(DragInTimeGrid(times, c.part, QPointF(50, 380), c.to, g), c.expected) << c.name;
  // From 27 April to 4 May are seven days; both times shift by them and keep their clock time.
  EXPECT_EQ(DragInMonth(times, QDate(2026, 4, 27), QDate(2026, 5, 4)),
            (TEventTimes{At(2026, 5, 4, 9), At(2026, 5, 4, 10)}));
}

TEST(SchedulerLayout, NavigatorShowsTwoRowsOfMonths) {
  // Two rows of three months count on from the month of the date given, across the turn of the
  // year.
  const std::vector<QDate> months = NavigatorMonths(QDate(2026, 11, 17), 2, 3);
  ASSERT_EQ(months.size(), 6u);
  EXPECT_EQ(months.front(), QDate(2026, 11, 1));
  EXPECT_EQ(months.back(), QDate(2027, 4, 1));
  // February 2027 fills exactly four weeks from its Monday, so the remaining two of the six weeks
  // run to 14 March.
  const std::vector<QDate> days = NavigatorDays(QDate(2027, 2, 1));
  ASSERT_EQ(days.size(), 42u);
  EXPECT_EQ(days.front(), QDate(2027, 2, 1));  // a Monday
  EXPECT_EQ(days.back(), QDate(2027, 3, 14));
}

// A day's events as each call read them before: msecs of every event for the test (a start
// that is no time counts as 0), QDateTime's comparison for the order.
std::vector<int> OfDayEachTime(const std::vector<TShownEvent>& shown, const QDate& day) {
  const qint64 from = WallTime(day, QTime(0, 0)).toMSecsSinceEpoch();
  // The end is exclusive and exactly 24 hours after the day's midnight.
  const qint64 to = from + 86400000;
  std::vector<int> out;
  for (size_t i = 0; i < shown.size(); ++i) {
    const qint64 start = shown[i].Start.toMSecsSinceEpoch();
    const qint64 finish = shown[i].Finish.toMSecsSinceEpoch();
    // An event with a positive length belongs to each day it overlaps, and one finishing at
    // midnight does not reach the new day. With no length, or a finish before the start, it
    // belongs to the day its start lies in.
    if (finish > start ? start < to && finish > from : start >= from && start < to) out.push_back(static_cast<int>(i));
  }
  // A stable sort leaves events with equal starts in the order they have in shown, which the
  // comparison of the lists depends on.
  std::stable_sort(out.begin(), out.end(), [&](int a, int b) {
    return shown[static_cast<size_t>(a)].Start < shown[static_cast<size_t>(b)].Start;
  });
  return out;
}

TEST(SchedulerLayout, MonthViewDaysAsReadOnceMatchThemReadEachTime) {
  std::mt19937 rng(61);
  const char* rules[] = {"RRULE:FREQ=DAILY", "RRULE:FREQ=DAILY;INTERVAL=3", "RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR",
                         "RRULE:FREQ=MONTHLY;BYDAY=-1FR", "RRULE:FREQ=MONTHLY;BYMONTHDAY=15,31",
                         "RRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", "RRULE:FREQ=YEARLY;COUNT=3",
                         "RRULE:FREQ=WEEKLY;UNTIL=20260520T000000", "not a rule"};
  for (int round = 0; round < 40; ++round) {
    // The first round around 1970, where a start that is no time counts as msecs 0.
    const QDate month = round == 0 ? QDate(1969, 12, 1) : QDate(2025, 1, 1).addMonths(static_cast<int>(rng() % 24));
    const std::vector<QDate> days = VisibleDays(TSchedulerView::Month, month);
    std::vector<TEventRecurrence> events;
    for (int i = 0; i < 300; ++i) {
      TEventRecurrence e;
      e.Id = QString::number(i);
      // Starts lie from 70 days before the first visible day to 49 days after it. That gives
      // series already running when the view opens as well as events beyond its 42 days.
      e.Start = WallTime(days.front().addDays(static_cast<int>(rng() % 120) - 70),
                         QTime(static_cast<int>(rng() % 24), 15 * static_cast<int>(rng() % 4)));
      // Lengths from none (and less) to several days; starts that tie.
      const int kind = static_cast<int>(rng() % 4);
      // Kind 0 has no length, kind 1 finishes ten minutes before its start, kind 2 lasts under two
      // hours and kind 3 up to about four and a half days.
      e.Finish = e.Start.addSecs(kind == 0 ? 0 : kind == 1 ? -600 : static_cast<int>(rng() % (kind == 2 ? 7200 : 400000)));
      if (rng() % 2) {
        e.EventType = etPattern;
        // The last rule cannot be read as one, so patterns with a broken rule go through the same
        // path.
        e.RecurrenceInfo = rules[rng() % std::size(rules)];
      }
      events.push_back(e);
    }
    // A changed and a deleted occurrence, and a start that is no time.
    events.push_back({"c", "1", etChangedOccurrence, 2, WallTime(month, QTime(7, 0)), WallTime(month, QTime(8, 0)), {}});
    events.push_back({"d", "3", etDeletedOccurrence, 1, {}, {}, {}});
    events.push_back({"x", {}, etSingle, -1, TWallTime(), WallTime(days.back(), QTime(1, 0)), {}});
    // The window ends at the midnight after the last visible day, so that day is covered in full.
    const std::vector<TShownEvent> shown =
        ShownEvents(events, WallTime(days.front(), QTime(0, 0)), WallTime(days.back().addDays(1), QTime(0, 0)));
    // Makes sure the day lists are compared on a well filled month and not on a handful of events.
    ASSERT_GT(shown.size(), 100u);
    // Equal starts must follow the event's index. The day lists rely on this order where their own
    // sort finds a tie.
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end(), [](const TShownEvent& a, const TShownEvent& b) {
      return a.Start < b.Start || (a.Start == b.Start && a.Event < b.Event);
    })) << month.toString(Qt::ISODate).toStdString();
    // One call for the whole view and one call a day have to agree with the reference, both in the
    // events chosen and in their order.
    const std::vector<std::vector<int>> of_days = EventsOfDays(shown, days);
    ASSERT_EQ(of_days.size(), days.size());
    for (size_t d = 0; d < days.size(); ++d) {
      const std::vector<int> expected = OfDayEachTime(shown, days[d]);
      EXPECT_EQ(of_days[d], expected) << days[d].toString(Qt::ISODate).toStdString();
      EXPECT_EQ(EventsOfDay(shown, days[d]), expected) << days[d].toString(Qt::ISODate).toStdString();
    }
  }
}

}  // namespace
}  // namespace ui
