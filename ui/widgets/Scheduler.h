// The scheduler's widgets over its headless layout (ui/SchedulerLayout.h): the painted day,
// work-week, week and month views with event boxes that drags move and resize, and the date
// navigator with rows of months. Widgets hold no storage: a drag reports the new times and
// the owner stores them and hands the events in again.
#pragma once

#include <QDate>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "ui/Recurrence.h"
#include "ui/SchedulerLayout.h"

namespace ui {

// One view of the scheduler: a time grid (day, work week, week) with the band of long events
// above it, the month's six weeks, the year's twelve months (days with events in bold) or the
// agenda (the events of kAgendaDays days by day and start), or a bar per event along the time
// axis: the day's timeline ("Zeit", overlapping events in lanes) and the Gantt views by month
// (days under the month) and by day (hours under the day), a row per event with its details. Arrows move the selected day (Up and Down through the
// day's events in a time grid, by weeks in the month), Enter opens the selected event, Del
// asks its deletion, a double click on a free place asks a new event there.
class TSchedulerWidget : public QWidget {
 public:
  explicit TSchedulerWidget(QWidget* parent = nullptr);

  void SetEvents(std::vector<TSchedulerEvent> events);
  const std::vector<TSchedulerEvent>& Events() const { return events_; }
  void SetViewKind(TSchedulerView kind);
  TSchedulerView ViewKind() const { return kind_; }
  // The days shown: those of the view around `date`.
  void ShowDate(const QDate& date);
  // Shows exactly these days (a work week counted from another day than the selection).
  void ShowDays(std::vector<QDate> days);
  const std::vector<QDate>& Days() const { return days_; }
  // Selects the day; with `make_visible` the view moves to it when it is not shown.
  void SelectDay(const QDate& day, bool make_visible = true);
  QDate SelectedDay() const { return selected_day_; }
  // The hours of the time grid.
  void SetHours(int first, int last);
  // Resources (id, caption) of the time grid, `per_page` side by side, each with the days; an
  // event shows with each of its resources, one without any with every resource. None: no
  // resource columns.
  void SetResources(std::vector<std::pair<int, QString>> resources, int per_page);
  void SetResourcePage(int page);
  int ResourcePage() const { return page_; }
  int ResourcePageCount() const;
  // The ids of the resources shown.
  std::vector<int> PageResources() const;

  // Selection of a shown event (index into Shown()), -1 for none.
  void SelectShown(int shown);
  int SelectedShown() const { return selected_; }
  // The event (index into Events()) of the selection, -1 for none.
  int SelectedEvent() const;
  const std::vector<TShownEvent>& Shown() const { return shown_; }
  // The boxes as painted, the time grid's or the month cells' lines.
  const std::vector<TEventBox>& Boxes() const { return boxes_; }
  TTimeGridGeometry Geometry() const { return geometry_; }
  // The first box of a shown event, or an empty rectangle.
  QRectF BoxOf(int shown) const;
  // The month view's cell of a day (empty outside it and in a time grid).
  QRectF CellOf(const QDate& day) const;
  // The year view's place of a day (empty in other views).
  QRectF YearDayRect(const QDate& day) const;

  // A drag moved or resized a shown event to these times.
  std::function<void(const TShownEvent& shown, const TEventTimes& times)> OnEventMoved;
  std::function<void(int event)> OnEventOpened;  // double click or Enter
  std::function<void(int event)> OnDeleteEvent;  // Del
  std::function<void(int event)> OnSelectionChanged;  // -1: none
  std::function<void(const QDate& day)> OnDayChanged;
  std::function<void(const TWallTime& start)> OnNewEvent;  // double click on a free place

  QSize sizeHint() const override { return {760, 560}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Relayout();
  void PaintTimeGrid(class QPainter& p);
  void PaintMonth(class QPainter& p);
  void PaintYear(class QPainter& p);
  void PaintAgenda(class QPainter& p);
  void PaintTimeline(class QPainter& p);
  bool IsTimeline() const;
  void PaintBox(class QPainter& p, const TEventBox& box, const QRectF& rect);
  std::optional<QDate> DayAt(const QPointF& point) const;
  TWallTime TimeAt(const QPointF& point) const;
  std::optional<TEventTimes> DraggedTimes(const QPointF& to) const;
  void MoveDay(int days);
  void MoveInDay(int step);
  void MoveInList(int step);
  void SetSelection(int shown);

  std::vector<TSchedulerEvent> events_;
  TSchedulerView kind_ = TSchedulerView::Week;
  std::vector<QDate> days_;
  QDate selected_day_;
  int first_hour_ = 7;
  int last_hour_ = 20;
  std::vector<TShownEvent> shown_;
  std::vector<TEventBox> boxes_;
  TTimeGridGeometry geometry_;
  double header_ = 22;  // day captions
  std::vector<std::pair<QDate, double>> agenda_heads_;  // the agenda's day captions and their y
  std::vector<std::pair<int, QString>> resources_;
  int per_page_ = 2;
  int page_ = 0;
  double top_ = 0;          // the resource captions' height above the day captions
  double group_width_ = 0;  // the width of one resource's days
  int GroupAt(double x) const;
  int selected_ = -1;
  struct TDrag {
    THit Hit;
    QPointF From;
    QPointF At;
  };
  std::optional<TDrag> drag_;
};

// The date navigator: `rows` rows of months (columns as the width allows), the selected days
// marked and today framed. A click on a day reports it; the arrows in the first and last
// month's title move the months by one.
class TDateNavigator : public QWidget {
 public:
  explicit TDateNavigator(QWidget* parent = nullptr);
  void SetRows(int rows);
  int Rows() const { return rows_; }
  int Columns() const;
  void SetFirstMonth(const QDate& month);
  QDate FirstMonth() const { return first_; }
  std::vector<QDate> Months() const { return NavigatorMonths(first_, rows_, Columns()); }
  // The days shown selected; the months move so that the first of them is shown.
  void SetSelection(const std::vector<QDate>& days);
  void SetToday(const QDate& today);
  // Where a day of a shown month stands (empty when not shown).
  QRectF DayRect(const QDate& day) const;
  std::function<void(const QDate& day)> OnDateClicked;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QRectF MonthRect(int index) const;
  int rows_ = 2;
  QDate first_;
  QDate today_;
  std::vector<QDate> selection_;
};

}  // namespace ui
