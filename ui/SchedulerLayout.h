// The scheduler's layout without widgets: which days a view shows, where event boxes stand in
// the time grid of the day and week views and in the month view's cells, what a drag of a box
// does to its event, and the date navigator's months. Times are wall-clock times
// (TWallTime, ui/Recurrence.h); weeks begin on Monday.
#pragma once

#include <QDate>
#include <QPointF>
#include <QRectF>

#include <optional>
#include <vector>

#include "ui/Recurrence.h"

namespace ui {

enum class TSchedulerView { Day, WorkWeek, Week, Month, Year, Agenda, Timeline, GanttMonth, GanttDay };
inline constexpr int kAgendaDays = 14;

// What the scheduler shows of one event.
struct TSchedulerEvent {
  TEventRecurrence Times;  // ID, recurrence and times
  QString Caption;
  QString Location;
  std::optional<qint64> LabelColor;  // a Windows colour value
  std::vector<int> Resources;        // none: shown with every resource
};

// The days a view shows around `date`: the day; Monday to Friday of its week; Monday to
// Sunday; the six weeks from the Monday on or before the first of its month; every day of
// its year; kAgendaDays from the day on; the day (the timeline, the Gantt view by day); the
// days of its month (the Gantt view by month).
std::vector<QDate> VisibleDays(TSchedulerView view, const QDate& date);
QDate WeekStart(const QDate& date);

struct TTimeGridGeometry {
  double Left = 0;  // x of the first day's column
  double DayWidth = 120;
  double Top = 0;  // y of FirstHour
  double HourHeight = 40;
  int FirstHour = 0;
  int LastHour = 24;
  int SnapMinutes = 15;  // drags move and resize in these steps
};

struct TEventBox {
  int Shown = 0;    // index into the shown events laid out
  int Day = 0;      // index into the days
  bool Band = false;  // in the band of long events above the grid (Rect.y() is its line)
  QRectF Rect;
  bool operator==(const TEventBox&) const = default;
};

// Boxes of the shown events in a time grid of `days`: events of less than a day stand in
// their days' columns (one box per day they touch, clipped to the hours shown), overlapping
// ones side by side; longer ones lie in the band, one line each (BandLineHeight), over the
// days they cover.
inline constexpr double kBandLineHeight = 18;
std::vector<TEventBox> LayoutTimeGrid(const std::vector<TShownEvent>& shown, const std::vector<QDate>& days,
                                      const TTimeGridGeometry& g);

// The shown events that touch `day`, by start.
std::vector<int> EventsOfDay(const std::vector<TShownEvent>& shown, const QDate& day);
// EventsOfDay for each of `days`, the times read once for all of them.
std::vector<std::vector<int>> EventsOfDays(const std::vector<TShownEvent>& shown, const std::vector<QDate>& days);

enum class TBoxPart { Body, TopEdge, BottomEdge };
inline constexpr double kResizeEdge = 4;  // pixels at a box's top and bottom that resize it

struct THit {
  int Box = -1;
  TBoxPart Part = TBoxPart::Body;
};
// The box under a point (the last drawn wins), and which part of it.
std::optional<THit> HitTest(const std::vector<TEventBox>& boxes, const QPointF& point);

struct TEventTimes {
  TWallTime Start;
  TWallTime Finish;
  bool operator==(const TEventTimes&) const = default;
};

// The times after dragging part `part` of a time-grid box from `from` to `to`: the body moves
// the event by whole days (columns) and snapped minutes keeping its length; an edge moves the
// start or the finish by snapped minutes, never closer than one snap to the other end.
TEventTimes DragInTimeGrid(const TEventTimes& times, TBoxPart part, const QPointF& from, const QPointF& to,
                           const TTimeGridGeometry& g);
// A drag in the month view moves the event by the days between the two cells.
TEventTimes DragInMonth(const TEventTimes& times, const QDate& from, const QDate& to);

// The date navigator: `rows` rows of `columns` months from the month of `first`.
std::vector<QDate> NavigatorMonths(const QDate& first, int rows, int columns);
// The 42 days a navigator month shows (six weeks from Monday on or before its first).
std::vector<QDate> NavigatorDays(const QDate& month);

}  // namespace ui
