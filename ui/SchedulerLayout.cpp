/*
 * Turns dates and shown events into lists of days, event boxes and dragged times, in functions
 * that keep no state between calls. The days from VisibleDays go into LayoutTimeGrid, its boxes go
 * to HitTest, and the part found there tells DragInTimeGrid which end of the event moves. Layout
 * and drag need the same geometry, or pixels and minutes no longer match. Events and days are
 * named by index, so the results hold only while the vectors they came from stay unchanged.
 */
#include "ui/SchedulerLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ui {

namespace {

constexpr qint64 kDayMSecs = 86400000;

TWallTime DayStart(const QDate& day) { return WallTime(day, QTime(0, 0)); }

// Negative before the day and over 1440 after it, so callers clamp: 01:30 on the day gives 90,
// 23:00 on the day before gives -60.
double MinutesOf(const TWallTime& t, const QDate& day) {
  return static_cast<double>(DayStart(day).msecsTo(t)) / 60000.0;
}

// The range is half open: an event that ends at 00:00 does not touch the day beginning then. An
// event without length would fail the overlap test at its own start, so it counts by its start
// alone.
bool Touches(const TShownEvent& e, const TWallTime& from, const TWallTime& to) {
  if (e.Finish > e.Start) return e.Start < to && e.Finish > from;
  return e.Start >= from && e.Start < to;
}

bool Touches(const TShownEvent& e, const QDate& day) { return Touches(e, DayStart(day), DayStart(day.addDays(1))); }

// Length decides, not midnight: 22:00 to 02:00 stays in the columns with a part on both days,
// while exactly 24 hours goes to the band.
bool IsLong(const TShownEvent& e) { return e.Start.msecsTo(e.Finish) >= kDayMSecs; }

// Rounds to the nearest step, halves away from zero: at HourHeight 40 and steps of 15, 25 pixels
// are 37.5 minutes or 2.5 steps, which gives 45. HourHeight must not be zero.
int SnappedMinutes(double pixels, const TTimeGridGeometry& g) {
  const double minutes = pixels / g.HourHeight * 60.0;
  const int snap = std::max(1, g.SnapMinutes);
  return static_cast<int>(std::lround(minutes / snap)) * snap;
}

// floor, not a plain cast, keeps a point left of the grid out of column 0: with Left 0 and
// DayWidth 120, x = -10 gives -1.
int ColumnOf(double x, const TTimeGridGeometry& g) { return static_cast<int>(std::floor((x - g.Left) / g.DayWidth)); }

}  // namespace

// Qt counts Monday as 1 and Sunday as 7, so a Sunday goes back six days and a Monday stays.
QDate WeekStart(const QDate& date) { return date.addDays(1 - date.dayOfWeek()); }

std::vector<QDate> VisibleDays(TSchedulerView view, const QDate& date) {
  std::vector<QDate> days;
  const auto from = [&](const QDate& first, int n) {
    for (int i = 0; i < n; ++i) days.push_back(first.addDays(i));
  };
  switch (view) {
    case TSchedulerView::Day: from(date, 1); break;
    case TSchedulerView::WorkWeek: from(WeekStart(date), 5); break;
    case TSchedulerView::Week: from(WeekStart(date), 7); break;
    // Six weeks hold any month: 31 days beginning on a Sunday need 6 + 31 = 37 cells, more than
    // the 35 of five weeks.
    case TSchedulerView::Month: from(WeekStart(QDate(date.year(), date.month(), 1)), 42); break;
    case TSchedulerView::Year: from(QDate(date.year(), 1, 1), QDate(date.year(), 1, 1).daysInYear()); break;
    case TSchedulerView::Agenda: from(date, kAgendaDays); break;
    case TSchedulerView::Timeline:
    case TSchedulerView::GanttDay: from(date, 1); break;
    case TSchedulerView::GanttMonth: from(QDate(date.year(), date.month(), 1), date.daysInMonth()); break;
  }
  return days;
}

namespace {

// The shown events' times as msecs, read once (comparing QDateTimes costs more than the test
// itself); Order puts an invalid start first, as QDateTime's comparison does.
struct TTimeKeys {
  std::vector<qint64> Start, Finish, Order;
  explicit TTimeKeys(const std::vector<TShownEvent>& shown) {
    Start.reserve(shown.size());
    Finish.reserve(shown.size());
    Order.reserve(shown.size());
    for (const TShownEvent& e : shown) {
      Start.push_back(e.Start.toMSecsSinceEpoch());
      Finish.push_back(e.Finish.toMSecsSinceEpoch());
      Order.push_back(e.Start.isValid() ? Start.back() : std::numeric_limits<qint64>::min());
    }
  }

  std::vector<int> OfDay(const QDate& day) const {
    std::vector<int> out;
    const qint64 from = DayStart(day).toMSecsSinceEpoch();
    const qint64 to = from + kDayMSecs;
    for (size_t i = 0; i < Start.size(); ++i) {
      const qint64 start = Start[i];
      const qint64 finish = Finish[i];
      // The same rule as Touches, written on msecs. The band uses Touches and the columns use this
      // one, so both must change together.
      if (finish > start ? start < to && finish > from : start >= from && start < to) out.push_back(static_cast<int>(i));
    }
    // LayoutTimeGrid forms its clusters in one pass and needs ascending starts; equal starts keep
    // the order of the shown events.
    std::stable_sort(out.begin(), out.end(),
                     [&](int a, int b) { return Order[static_cast<size_t>(a)] < Order[static_cast<size_t>(b)]; });
    return out;
  }
};

}  // namespace

std::vector<int> EventsOfDay(const std::vector<TShownEvent>& shown, const QDate& day) {
  return TTimeKeys(shown).OfDay(day);
}

std::vector<std::vector<int>> EventsOfDays(const std::vector<TShownEvent>& shown, const std::vector<QDate>& days) {
  const TTimeKeys keys(shown);
  std::vector<std::vector<int>> out;
  out.reserve(days.size());
  for (const QDate& day : days) out.push_back(keys.OfDay(day));
  return out;
}

std::vector<TEventBox> LayoutTimeGrid(const std::vector<TShownEvent>& shown, const std::vector<QDate>& days,
                                      const TTimeGridGeometry& g) {
  std::vector<TEventBox> boxes;
  if (days.empty()) return boxes;
  const double first = g.FirstHour * 60.0;
  const double last = g.LastHour * 60.0;
  // The band: long events, one line each over the columns they cover.
  int line = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (!IsLong(shown[i])) continue;
    int lo = -1, hi = -1;
    for (size_t d = 0; d < days.size(); ++d)
      if (Touches(shown[i], days[d])) {
        if (lo < 0) lo = static_cast<int>(d);
        hi = static_cast<int>(d);
      }
    // An event that touches none of the days takes up no line of the band.
    if (lo < 0) continue;
    const QRectF rect(g.Left + lo * g.DayWidth, line * kBandLineHeight, (hi - lo + 1) * g.DayWidth, kBandLineHeight);
    boxes.push_back({static_cast<int>(i), lo, true, rect});
    ++line;
  }
  // Each day's column: the day's parts of shorter events, clustered where they overlap.
  const std::vector<std::vector<int>> of_days = EventsOfDays(shown, days);
  for (size_t d = 0; d < days.size(); ++d) {
    struct TPart {
      int Shown;
      double From, To;  // minutes of the day, clipped to the hours shown
      int Column = 0;
    };
    std::vector<TPart> parts;
    for (const int i : of_days[d]) {
      const TShownEvent& e = shown[static_cast<size_t>(i)];
      if (IsLong(e)) continue;
      const double from = std::clamp(MinutesOf(e.Start, days[d]), first, last);
      // A finish before the start counts as the start, so the part never runs backwards.
      const double to = std::clamp(MinutesOf(std::max(e.Finish, e.Start), days[d]), first, last);
      // At least one minute, so that an event without length still gets a box with some height and
      // takes part in the overlap test.
      parts.push_back({i, from, std::max(to, from + 1.0)});
    }
    size_t begin = 0;
    while (begin < parts.size()) {
      // One cluster: parts joined by overlaps; each takes the first column free at its start.
      std::vector<double> column_ends;
      double cluster_end = parts[begin].To;
      size_t end = begin;
      // The first part always enters, which keeps the outer loop moving. With 9:00-10:00,
      // 9:30-11:00 and 10:00-10:30 the columns are 0, 1, 0 and the cluster ends at 11:00; a part
      // starting at 11:00 opens a new cluster.
      for (; end < parts.size() && (end == begin || parts[end].From < cluster_end); ++end) {
        size_t c = 0;
        while (c < column_ends.size() && column_ends[c] > parts[end].From) ++c;
        if (c == column_ends.size()) column_ends.push_back(0);
        column_ends[c] = parts[end].To;
        parts[end].Column = static_cast<int>(c);
        cluster_end = std::max(cluster_end, parts[end].To);
      }
      // All parts of a cluster share one width, even where fewer of them overlap.
      const double width = g.DayWidth / static_cast<double>(column_ends.size());
      for (size_t p = begin; p < end; ++p) {
        const double y = g.Top + (parts[p].From - first) / 60.0 * g.HourHeight;
        const double h = (parts[p].To - parts[p].From) / 60.0 * g.HourHeight;
        boxes.push_back({parts[p].Shown, static_cast<int>(d), false,
                         QRectF(g.Left + static_cast<double>(d) * g.DayWidth + parts[p].Column * width, y, width, h)});
      }
      begin = end;
    }
  }
  return boxes;
}

std::optional<THit> HitTest(const std::vector<TEventBox>& boxes, const QPointF& point) {
  for (size_t i = boxes.size(); i-- > 0;) {
    const QRectF& r = boxes[i].Rect;
    if (!r.contains(point)) continue;
    THit hit{static_cast<int>(i), TBoxPart::Body};
    // A box of 12 pixels or less is all body, so it can still be moved; band boxes are never
    // resized.
    if (!boxes[i].Band && r.height() > 3 * kResizeEdge) {
      if (point.y() < r.top() + kResizeEdge) hit.Part = TBoxPart::TopEdge;
      else if (point.y() > r.bottom() - kResizeEdge) hit.Part = TBoxPart::BottomEdge;
    }
    return hit;
  }
  return std::nullopt;
}

TEventTimes DragInTimeGrid(const TEventTimes& times, TBoxPart part, const QPointF& from, const QPointF& to,
                           const TTimeGridGeometry& g) {
  const qint64 minutes = SnappedMinutes(to.y() - from.y(), g);
  const qint64 snap = std::max(1, g.SnapMinutes);
  TEventTimes out = times;
  switch (part) {
    case TBoxPart::Body: {
      const int days = ColumnOf(to.x(), g) - ColumnOf(from.x(), g);
      out.Start = times.Start.addDays(days).addSecs(minutes * 60);
      // The length comes from the original times, so the finish follows the start exactly.
      out.Finish = out.Start.addMSecs(times.Start.msecsTo(times.Finish));
      break;
    }
    case TBoxPart::TopEdge:
      // With 10:00-11:00 and steps of 15, dragging the top down by two hours stops at 10:45.
      out.Start = std::min(times.Start.addSecs(minutes * 60), times.Finish.addSecs(-snap * 60));
      break;
    case TBoxPart::BottomEdge:
      out.Finish = std::max(times.Finish.addSecs(minutes * 60), times.Start.addSecs(snap * 60));
      break;
  }
  return out;
}

TEventTimes DragInMonth(const TEventTimes& times, const QDate& from, const QDate& to) {
  const qint64 days = from.daysTo(to);
  return {times.Start.addDays(days), times.Finish.addDays(days)};
}

std::vector<QDate> NavigatorMonths(const QDate& first, int rows, int columns) {
  std::vector<QDate> months;
  // Counting from the first avoids Qt's shortening of dates: a month after 31 January would be the
  // end of February.
  const QDate start(first.year(), first.month(), 1);
  for (int i = 0; i < rows * columns; ++i) months.push_back(start.addMonths(i));
  return months;
}

std::vector<QDate> NavigatorDays(const QDate& month) { return VisibleDays(TSchedulerView::Month, month); }

}  // namespace ui
