/*
 * Draws a calendar of events in several views and a small month navigator, and turns mouse and
 * keys into callbacks. In TSchedulerWidget the setters change the events, days, hours or resources
 * and then call Relayout, which works out the occurrences in the period (shown_) and a rectangle
 * for each visible one (boxes_). Painting, hit testing and dragging all read those results, so a
 * change that affects positions must go through Relayout before the next repaint. Three kinds of
 * index are in use: into events_, into shown_ and into boxes_; the selection is an index into
 * shown_. The widget does not change events itself: a finished drag, a double click or the delete
 * key is only reported. TDateNavigator works alone and reports clicked days.
 */
#include "ui/widgets/Scheduler.h"

#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <set>

#include "ui/GridModel.h"

namespace ui {

namespace {

// Width left of the time grid for the hour labels; the agenda uses the same column for start
// times.
constexpr double kHourColumn = 48;
// Height of one line of event text, and the unit for rows in the month, agenda and timeline views.
constexpr double kLineHeight = 16;
constexpr double kResourceCaption = 32;  // two lines
constexpr double kGanttLabels = 200;     // the Gantt views' column of event details
// TimeAt measures the timeline with it, counting each day as 24 hours.
constexpr qint64 kDayMSecs = 86400000;
// Fill for events that have no label colour of their own.
const QColor kDefaultBox(0xc6, 0xdb, 0xf5);

TWallTime DayStart(const QDate& day) { return WallTime(day, QTime(0, 0)); }

QString DayCaption(const QDate& day) { return QLocale(QLocale::German).toString(day, "ddd dd.MM."); }

}  // namespace

// ---- TSchedulerWidget

TSchedulerWidget::TSchedulerWidget(QWidget* parent) : QWidget(parent) {
  // Lets the widget take the focus by click and by Tab; without it the arrow keys would not
  // arrive.
  setFocusPolicy(Qt::StrongFocus);
  // Moves are then reported only while a button is held, which is all that dragging needs.
  setMouseTracking(false);
  selected_day_ = QDate::currentDate();
  days_ = VisibleDays(kind_, selected_day_);
  Relayout();
}

void TSchedulerWidget::SetEvents(std::vector<TSchedulerEvent> events) {
  // The selection follows its event and occurrence.
  QString id;
  // The identity is read before events_ is replaced, because shown_ still holds indexes into the
  // old list. Id alone is not enough: the occurrences of a series share it and differ in
  // RecurrenceIndex.
  int index = -1;
  if (selected_ >= 0) {
    id = events_[static_cast<size_t>(shown_[static_cast<size_t>(selected_)].Event)].Times.Id;
    index = shown_[static_cast<size_t>(selected_)].RecurrenceIndex;
  }
  events_ = std::move(events);
  selected_ = -1;
  Relayout();
  // An empty Id identifies nothing, so the loop is skipped then and the selection stays cleared.
  for (size_t i = 0; i < shown_.size() && !id.isEmpty(); ++i)
    if (events_[static_cast<size_t>(shown_[i].Event)].Times.Id == id && shown_[i].RecurrenceIndex == index) {
      selected_ = static_cast<int>(i);
      break;
    }
  update();
}

// The new view is built around the selected day, not around the period shown before. The selection
// is cleared here directly, so OnSelectionChanged is not called.
void TSchedulerWidget::SetViewKind(TSchedulerView kind) {
  kind_ = kind;
  days_ = VisibleDays(kind_, selected_day_);
  selected_ = -1;
  Relayout();
  update();
}

// Moves the visible period only; the selected day stays where it is and may end up outside it.
void TSchedulerWidget::ShowDate(const QDate& date) {
  days_ = VisibleDays(kind_, date);
  Relayout();
  update();
}

// Shows exactly these days instead of a period worked out by VisibleDays. An empty list is
// refused, since the layout and the painting read the first day.
void TSchedulerWidget::ShowDays(std::vector<QDate> days) {
  if (days.empty()) return;
  days_ = std::move(days);
  Relayout();
  update();
}

// Invalid dates are ignored. With make_visible the period moves only if the day is not on display
// yet. The callback comes last, when the widget is already up to date, and is also made when the
// day was selected before.
void TSchedulerWidget::SelectDay(const QDate& day, bool make_visible) {
  if (!day.isValid()) return;
  selected_day_ = day;
  if (make_visible && std::find(days_.begin(), days_.end(), day) == days_.end()) ShowDate(day);
  update();
  if (OnDayChanged) OnDayChanged(day);
}

// Keeps at least one hour visible, which the division by the number of hours in Relayout depends
// on. SetHours(20, 8) gives 20 to 21.
void TSchedulerWidget::SetHours(int first, int last) {
  first_hour_ = std::clamp(first, 0, 23);
  last_hour_ = std::clamp(last, first_hour_ + 1, 24);
  Relayout();
  update();
}

void TSchedulerWidget::SetResources(std::vector<std::pair<int, QString>> resources, int per_page) {
  resources_ = std::move(resources);
  // At least one per page, because ResourcePageCount divides by it. It has to be set before the
  // page is clamped against the new count.
  per_page_ = std::max(1, per_page);
  page_ = std::clamp(page_, 0, ResourcePageCount() - 1);
  Relayout();
  update();
}

// Rounds up, so 7 resources at 3 per page give (7 + 2) / 3 = 3 pages. Without resources there is
// still one page, which keeps the clamp of page_ valid.
int TSchedulerWidget::ResourcePageCount() const {
  return std::max(1, static_cast<int>((resources_.size() + static_cast<size_t>(per_page_) - 1) / static_cast<size_t>(per_page_)));
}

void TSchedulerWidget::SetResourcePage(int page) {
  page_ = std::clamp(page, 0, ResourcePageCount() - 1);
  selected_ = -1;
  Relayout();
  update();
}

// The ids of the current page, fewer on the last one: page 2 at 3 per page starts at index 6 and
// holds one of 7 resources. The result is empty when no resources are set.
std::vector<int> TSchedulerWidget::PageResources() const {
  std::vector<int> ids;
  for (size_t i = static_cast<size_t>(page_ * per_page_); i < resources_.size() && ids.size() < static_cast<size_t>(per_page_); ++i)
    ids.push_back(resources_[i].first);
  return ids;
}

// Column of the resource under x. With groups 300 wide, x = 400 gives floor((400 - 48) / 300) = 1.
// Points beyond either edge count as the nearest group, and before the first time grid layout the
// answer is 0.
int TSchedulerWidget::GroupAt(double x) const {
  if (group_width_ <= 0) return 0;
  const int groups = std::max(1, static_cast<int>(PageResources().size()));
  return std::clamp(static_cast<int>(std::floor((x - kHourColumn) / group_width_)), 0, groups - 1);
}

void TSchedulerWidget::SelectShown(int shown) { SetSelection(shown); }

// The one place where a user's selection changes. An index out of range becomes "none", and an
// unchanged selection returns early, so a callback that sets the same selection again does not
// loop.
void TSchedulerWidget::SetSelection(int shown) {
  if (shown < -1 || shown >= static_cast<int>(shown_.size())) shown = -1;
  if (shown == selected_) return;
  selected_ = shown;
  update();
  if (OnSelectionChanged) OnSelectionChanged(SelectedEvent());
}

// Translates the selection into an index into events_, which is what the callbacks pass on; -1
// when nothing is selected.
int TSchedulerWidget::SelectedEvent() const {
  return selected_ >= 0 ? shown_[static_cast<size_t>(selected_)].Event : -1;
}

// The first box of the occurrence, as one lasting several days can have more than one. The
// rectangle is null when it has no box, for example when it did not fit into its month cell.
QRectF TSchedulerWidget::BoxOf(int shown) const {
  for (const TEventBox& b : boxes_)
    if (b.Shown == shown) return b.Rect;
  return {};
}

// Six rows of seven days below the header. The day at index 9 is in column 9 % 7 = 2 and row 9 / 7
// = 1. A null rectangle means that the day is not shown or the view is another one.
QRectF TSchedulerWidget::CellOf(const QDate& day) const {
  if (kind_ != TSchedulerView::Month) return {};
  const auto it = std::find(days_.begin(), days_.end(), day);
  if (it == days_.end()) return {};
  const int i = static_cast<int>(it - days_.begin());
  const double w = (width() - 1) / 7.0;
  const double h = (height() - header_ - 1) / 6.0;
  return QRectF((i % 7) * w, header_ + (i / 7) * h, w, h);
}

// Rebuilds shown_ and boxes_ from the current state, with one branch per family of views. It does
// not repaint; callers follow it with update() where Qt does not repaint anyway.
void TSchedulerWidget::Relayout() {
  std::vector<TEventRecurrence> times;
  times.reserve(events_.size());
  for (const TSchedulerEvent& e : events_) times.push_back(e.Times);
  // The period runs from midnight of the first day to midnight after the last one, so days_ has to
  // be in ascending order.
  shown_ = days_.empty() ? std::vector<TShownEvent>{}
                         : ShownEvents(times, DayStart(days_.front()), DayStart(days_.back().addDays(1)));
  // Fewer occurrences may be left than before; an index past the end would be read by PaintBox and
  // SelectedEvent.
  if (selected_ >= static_cast<int>(shown_.size())) selected_ = -1;
  boxes_.clear();
  agenda_heads_.clear();
  // The year view marks days in PaintYear straight from shown_ and has no boxes, so nothing can be
  // hit or dragged there.
  if (kind_ == TSchedulerView::Year) return;
  if (IsTimeline()) {
    // A bar per event along the time axis: packed into lanes on the timeline, a row each in
    // the Gantt views.
    const bool gantt = kind_ != TSchedulerView::Timeline;
    const qint64 from = DayStart(days_.front()).toMSecsSinceEpoch();
    const qint64 to = DayStart(days_.back().addDays(1)).toMSecsSinceEpoch();
    const double left = gantt ? kGanttLabels : 4;
    // Pixels per millisecond. A width of 1206 and a left edge of 4 leave 1200 pixels, so over one
    // day an hour takes 50 and an event at 09:00 starts at x = 454.
    const double per_msec = (width() - left - 2) / static_cast<double>(to - from);
    std::vector<double> lane_ends;
    for (size_t i = 0; i < shown_.size(); ++i) {
      const qint64 s = std::clamp(shown_[i].Start.toMSecsSinceEpoch(), from, to);
      // A finish before the start is treated as the start. Clamping both ends to the period cuts
      // off bars that begin earlier or end later.
      const qint64 f = std::clamp(std::max(shown_[i].Finish, shown_[i].Start).toMSecsSinceEpoch(), from, to);
      const double x0 = left + static_cast<double>(s - from) * per_msec;
      // At least 6 pixels wide, so that a very short event can still be seen and clicked.
      const double x1 = std::max(x0 + 6, left + static_cast<double>(f - from) * per_msec);
      size_t lane = gantt ? i : 0;
      // Takes the first lane whose last bar ends at or before x0, or opens a new one. Bars at
      // 10-50, 30-80 and 50-90 get lanes 0, 1 and 0, since a bar may start exactly where another
      // ends.
      if (!gantt) {
        while (lane < lane_ends.size() && lane_ends[lane] > x0) ++lane;
        if (lane == lane_ends.size()) lane_ends.push_back(0);
        lane_ends[lane] = x1;
      }
      // Clamped to a valid index into days_, because an event may have started before the first
      // day shown.
      const int day = static_cast<int>(std::clamp<qint64>(days_.front().daysTo(shown_[i].Start.date()), 0,
                                                          static_cast<qint64>(days_.size()) - 1));
      boxes_.push_back({static_cast<int>(i), day, false,
                        QRectF(x0, 2 * header_ + 2 + static_cast<double>(lane) * (kLineHeight + 8), x1 - x0, kLineHeight + 4)});
    }
    return;
  }
  // The y position runs on through headings and events. The first heading is at 2, its first event
  // at 22 and the next one at 42.
  if (kind_ == TSchedulerView::Agenda) {
    // Each day with events: its caption, then a line per event.
    double y = 2;
    const std::vector<std::vector<int>> of_days = EventsOfDays(shown_, days_);
    for (size_t d = 0; d < days_.size(); ++d) {
      const std::vector<int>& of_day = of_days[d];
      // Days without events get no heading, so an empty agenda_heads_ means that there is nothing
      // to list, which PaintAgenda checks.
      if (of_day.empty()) continue;
      agenda_heads_.push_back({days_[d], y});
      y += kLineHeight + 4;
      for (const int s : of_day) {
        boxes_.push_back({s, static_cast<int>(d), false, QRectF(kHourColumn, y, width() - kHourColumn - 4, kLineHeight + 2)});
        y += kLineHeight + 4;
      }
    }
    return;
  }
  if (kind_ == TSchedulerView::Month) {
    const std::vector<std::vector<int>> of_days = EventsOfDays(shown_, days_);
    for (size_t d = 0; d < days_.size(); ++d) {
      const QRectF cell = CellOf(days_[d]);
      int line = 0;
      for (const int s : of_days[d]) {
        const QRectF rect(cell.left() + 2, cell.top() + kLineHeight * (line + 1), cell.width() - 4, kLineHeight - 1);
        // Events that no longer fit get no box and so cannot be clicked. In a cell 80 high the
        // fourth line ends at 79 and the fifth would end at 95, so four are shown.
        if (rect.bottom() > cell.bottom()) break;
        boxes_.push_back({s, static_cast<int>(d), false, rect});
        ++line;
      }
    }
    return;
  }
  // One group of days per resource shown, each with its own events and those without any.
  const std::vector<int> groups = PageResources();
  // Without resources there is a single group that takes every event, so the code below needs no
  // separate case.
  const size_t group_count = std::max<size_t>(1, groups.size());
  std::vector<std::vector<int>> members(group_count);
  for (size_t i = 0; i < shown_.size(); ++i) {
    const std::vector<int>& of = events_[static_cast<size_t>(shown_[i].Event)].Resources;
    // An event with several resources on this page joins each of their groups and gets boxes in
    // each.
    for (size_t r = 0; r < group_count; ++r)
      if (groups.empty() || of.empty() || std::find(of.begin(), of.end(), groups[r]) != of.end())
        members[r].push_back(static_cast<int>(i));
  }
  top_ = groups.empty() ? 0 : kResourceCaption;
  const double head = top_ + header_;
  group_width_ = (width() - kHourColumn - 1) / static_cast<double>(group_count);
  TTimeGridGeometry g;
  g.Left = kHourColumn;
  // Days do not get narrower than 20 pixels. The group width is then worked out again from the day
  // width, so with many days or groups the grid may be wider than the widget.
  g.DayWidth = std::max(20.0, group_width_ / static_cast<double>(std::max<size_t>(1, days_.size())));
  group_width_ = g.DayWidth * static_cast<double>(std::max<size_t>(1, days_.size()));
  g.FirstHour = first_hour_;
  g.LastHour = last_hour_;
  g.Top = head;
  // Lays out one group at its own left edge. LayoutTimeGrid sees only this group's events, so its
  // box numbers count within them and have to be mapped back to indexes into shown_.
  const auto layout = [&](size_t r, const TTimeGridGeometry& geometry) {
    std::vector<TShownEvent> part;
    for (const int i : members[r]) part.push_back(shown_[static_cast<size_t>(i)]);
    TTimeGridGeometry at = geometry;
    at.Left = kHourColumn + static_cast<double>(r) * group_width_;
    std::vector<TEventBox> out = LayoutTimeGrid(part, days_, at);
    for (TEventBox& b : out) b.Shown = members[r][static_cast<size_t>(b.Shown)];
    return out;
  };
  // The band's lines first (the most of any group), then the grid below them.
  int lines = 0;
  // A first run just to count the band boxes: the grid can only be placed once the height of the
  // band above it is known, and all groups must share the same top.
  for (size_t r = 0; r < group_count; ++r) {
    int of_group = 0;
    for (const TEventBox& b : layout(r, g))
      if (b.Band) ++of_group;
    lines = std::max(lines, of_group);
  }
  g.Top = head + lines * kBandLineHeight + (lines > 0 ? 2 : 0);
  // The hours share the height that is left, but get at least 16 pixels each. With 601 pixels, a
  // top of 40 and 14 hours, an hour takes 560 / 14 = 40.
  g.HourHeight = std::max(16.0, (height() - g.Top - 1) / static_cast<double>(last_hour_ - first_hour_));
  // Kept for painting, hit testing and dragging. Its Left is that of the first group; users of the
  // other groups add multiples of group_width_.
  geometry_ = g;
  for (size_t r = 0; r < group_count; ++r)
    for (TEventBox& b : layout(r, g)) {
      // Band boxes are moved down below the resource captions and the day header; grid boxes
      // already start from g.Top.
      if (b.Band) b.Rect.translate(0, head);
      // A short event keeps a line for its caption.
      else if (b.Rect.height() < kLineHeight) b.Rect.setHeight(kLineHeight);
      boxes_.push_back(b);
    }
}

void TSchedulerWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Every box depends on the widget's size, so a resize needs a new layout before the repaint that
  // follows.
  Relayout();
}

void TSchedulerWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().base());
  switch (kind_) {
    case TSchedulerView::Month: PaintMonth(p); break;
    case TSchedulerView::Year: PaintYear(p); break;
    case TSchedulerView::Timeline:
    case TSchedulerView::GanttMonth:
    case TSchedulerView::GanttDay: PaintTimeline(p); break;
    case TSchedulerView::Agenda: PaintAgenda(p); break;
    // All kinds not named above share the time grid, just as they fall through to it in Relayout.
    default: PaintTimeGrid(p); break;
  }
}

// The rectangle is passed separately from the box, so that a dragged event can be drawn at its new
// place without changing boxes_.
void TSchedulerWidget::PaintBox(QPainter& p, const TEventBox& box, const QRectF& rect) {
  const TShownEvent& s = shown_[static_cast<size_t>(box.Shown)];
  const TSchedulerEvent& e = events_[static_cast<size_t>(s.Event)];
  const QColor fill = e.LabelColor ? ColorFromWindows(*e.LabelColor) : kDefaultBox;
  p.setPen(box.Shown == selected_ ? QPen(palette().highlight().color(), 2) : QPen(fill.darker(150)));
  p.setBrush(fill);
  p.drawRect(rect.adjusted(1, 0, -1, 0));
  QString text = e.Caption;
  if (!e.Location.isEmpty()) text += " (" + e.Location + ")";
  // Occurrences of a series carry a circular arrow before the caption; an index below 0 means that
  // the event stands alone.
  if (s.RecurrenceIndex >= 0) text = QStringLiteral("\u21bb ") + text;
  p.setPen(Qt::black);
  const QRectF inner = rect.adjusted(4, 1, -3, -1);
  // A box of one line shows the caption cut short.
  if (inner.height() < 2 * kLineHeight)
    p.drawText(inner, Qt::AlignLeft | Qt::AlignTop, fontMetrics().elidedText(text, Qt::ElideRight, static_cast<int>(inner.width())));
  else
    p.drawText(inner, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
}

void TSchedulerWidget::PaintTimeGrid(QPainter& p) {
  const TTimeGridGeometry& g = geometry_;
  const QColor line = palette().mid().color();
  const double bottom = g.Top + (g.LastHour - g.FirstHour) * g.HourHeight;
  const QDate today = QDate::currentDate();
  const std::vector<int> groups = PageResources();
  // Runs once even without resources; that single group then has no caption.
  for (size_t r = 0; r < std::max<size_t>(1, groups.size()); ++r) {
    const double left = g.Left + static_cast<double>(r) * group_width_;
    if (!groups.empty()) {
      const QRectF caption(left, 0, group_width_, top_);
      p.fillRect(caption, palette().window());
      p.setPen(palette().windowText().color());
      // The search must succeed, as PageResources takes its ids from resources_, so the result is
      // used without a check.
      const auto it = std::find_if(resources_.begin(), resources_.end(), [&](const auto& e) { return e.first == groups[r]; });
      p.drawText(caption.adjusted(3, 1, -3, -1), Qt::AlignCenter | Qt::TextWordWrap, it->second);
    }
    for (size_t d = 0; d < days_.size(); ++d) {
      const double x = left + static_cast<double>(d) * g.DayWidth;
      const QRectF head(x, top_, g.DayWidth, header_);
      // Drawn before the header and the events, so that the shading of the selected day lies
      // behind them.
      if (days_[d] == selected_day_) p.fillRect(QRectF(x, top_, g.DayWidth, bottom - top_), palette().alternateBase());
      p.fillRect(head, days_[d] == today ? QColor(0xfd, 0xe8, 0xb0) : palette().button().color());
      p.setPen(palette().buttonText().color());
      p.drawText(head, Qt::AlignCenter,
                 g.DayWidth < 80 ? QLocale(QLocale::German).toString(days_[d], "dd.MM.") : DayCaption(days_[d]));
      p.setPen(d == 0 && r > 0 ? palette().dark().color() : line);
      // The line before a group's first day starts at the very top and so also separates the
      // resource captions.
      p.drawLine(QPointF(x, d == 0 ? 0 : top_), QPointF(x, bottom));
    }
  }
  // Includes the last hour to close the grid with a line, but that line gets no label.
  for (int h = g.FirstHour; h <= g.LastHour; ++h) {
    const double y = g.Top + (h - g.FirstHour) * g.HourHeight;
    p.setPen(line);
    p.drawLine(QPointF(g.Left, y), QPointF(width(), y));
    if (h < g.LastHour) {
      p.setPen(palette().text().color());
      p.drawText(QRectF(0, y, g.Left - 4, g.HourHeight), Qt::AlignRight | Qt::AlignTop, QStringLiteral("%1:00").arg(h));
    }
  }
  for (const TEventBox& b : boxes_) {
    QRectF r = b.Rect;
    // The addresses are compared to find the dragged box itself, as the same event can have
    // further boxes that must stay put.
    if (drag_ && drag_->Hit.Box >= 0 && &b == &boxes_[static_cast<size_t>(drag_->Hit.Box)]) {
      // The dragged box where it would land.
      if (const auto t = DraggedTimes(drag_->At); t && !b.Band) {
        // Hours since the first visible one times the hour height: a start at 09:30 with the grid
        // beginning at 07:00 and 40 pixels an hour lies 100 below the top.
        const double top = g.Top + (t->Start.time().msecsSinceStartOfDay() / 3600000.0 - g.FirstHour) * g.HourHeight;
        const double h = t->Start.msecsTo(t->Finish) / 3600000.0 * g.HourHeight;
        const qint64 dd = days_[static_cast<size_t>(b.Day)].daysTo(t->Start.date());
        r = QRectF(b.Rect.left() + dd * g.DayWidth, top, b.Rect.width(), std::max(h, 4.0));
      }
    }
    PaintBox(p, b, r);
  }
}

void TSchedulerWidget::PaintMonth(QPainter& p) {
  const QLocale german(QLocale::German);
  const double w = (width() - 1) / 7.0;
  for (int c = 0; c < 7; ++c) {
    const QRectF head(c * w, 0, w, header_);
    p.fillRect(head, palette().button());
    p.setPen(palette().buttonText().color());
    p.drawText(head, Qt::AlignCenter, german.dayName(c + 1, QLocale::LongFormat));
  }
  const QDate today = QDate::currentDate();
  // The first row can still hold days of the month before, but the first day of the second row
  // belongs to the month shown. The selected day cannot tell, since ShowDate moves the period
  // without it.
  const int month = days_.size() > 7 ? days_[7].month() : selected_day_.month();
  for (const QDate& d : days_) {
    const QRectF cell = CellOf(d);
    if (d == selected_day_) p.fillRect(cell, palette().alternateBase());
    p.setPen(palette().mid().color());
    p.setBrush(Qt::NoBrush);
    p.drawRect(cell);
    p.setPen(d.month() == month ? palette().text().color() : palette().mid().color());
    QFont f = font();
    f.setBold(d == today);
    p.setFont(f);
    p.drawText(cell.adjusted(3, 1, -3, 0), Qt::AlignRight | Qt::AlignTop,
               d.day() == 1 ? german.toString(d, "d. MMM") : QString::number(d.day()));
    // Takes back the bold font set for today, so the events below are drawn in the normal one.
    p.setFont(font());
  }
  for (const TEventBox& b : boxes_) PaintBox(p, b, b.Rect);
}

// Twelve months in three rows of four. The 34 pixels above the days hold the title and the weekday
// names, as drawn in PaintYear. With months 200 wide, August (m = 7) is in column 3, row 1, and
// its days start at x = 604.
QRectF TSchedulerWidget::YearDayRect(const QDate& day) const {
  if (kind_ != TSchedulerView::Year || days_.empty() || day.year() != days_.front().year()) return {};
  const double mw = width() / 4.0, mh = height() / 3.0;
  const int m = day.month() - 1;
  const double cw = (mw - 8) / 7.0, ch = (mh - 36) / 6.0;
  const std::vector<QDate> grid = NavigatorDays(QDate(day.year(), day.month(), 1));
  const int i = static_cast<int>(std::find(grid.begin(), grid.end(), day) - grid.begin());
  return QRectF((m % 4) * mw + 4 + (i % 7) * cw, (m / 4) * mh + 34 + (i / 7) * ch, cw, ch);
}

void TSchedulerWidget::PaintYear(QPainter& p) {
  const QLocale german(QLocale::German);
  const double mw = width() / 4.0, mh = height() / 3.0;
  std::set<QDate> busy;
  for (const TShownEvent& e : shown_)
    for (QDate d = e.Start.date(); d <= e.Finish.date() && d.year() == days_.front().year(); d = d.addDays(1)) {
      busy.insert(d);
      // An event that ends at midnight does not occupy the day that begins then: from the 3rd at
      // 20:00 to the 4th at 00:00 marks only the 3rd.
      if (e.Finish.time() == QTime(0, 0) && d.addDays(1) == e.Finish.date()) break;
    }
  for (int m = 0; m < 12; ++m) {
    const QDate first(days_.front().year(), m + 1, 1);
    const QRectF title((m % 4) * mw + 2, (m / 4) * mh + 2, mw - 4, 16);
    p.fillRect(title, palette().button());
    p.setPen(palette().buttonText().color());
    p.drawText(title, Qt::AlignCenter, german.toString(first, "MMMM yyyy"));
    // The same column width as in YearDayRect, so the weekday names stand above their days.
    const double cw = (mw - 8) / 7.0;
    for (int c = 0; c < 7; ++c)
      p.drawText(QRectF((m % 4) * mw + 4 + c * cw, (m / 4) * mh + 18, cw, 16), Qt::AlignCenter,
                 german.dayName(c + 1, QLocale::ShortFormat).left(2));
    for (QDate d = first; d.month() == first.month(); d = d.addDays(1)) {
      const QRectF cell = YearDayRect(d);
      if (d == selected_day_) p.fillRect(cell, palette().highlight());
      QFont f = font();
      f.setBold(busy.count(d) > 0);
      p.setFont(f);
      // Days with events are blue as well as bold, except the selected day, which needs the text
      // colour that goes with its highlight.
      p.setPen(d == selected_day_ ? palette().highlightedText().color()
                                  : busy.count(d) ? QColor(0x1f, 0x4e, 0x9a) : palette().text().color());
      p.drawText(cell, Qt::AlignCenter, QString::number(d.day()));
    }
    p.setFont(font());
  }
}

// The three views with a horizontal time axis. They share the layout, the painting and the
// conversion from x to time, and do not support dragging.
bool TSchedulerWidget::IsTimeline() const {
  return kind_ == TSchedulerView::Timeline || kind_ == TSchedulerView::GanttMonth || kind_ == TSchedulerView::GanttDay;
}

void TSchedulerWidget::PaintTimeline(QPainter& p) {
  const QLocale german(QLocale::German);
  const bool by_month = kind_ == TSchedulerView::GanttMonth;
  // Must match the left edge used in Relayout and TimeAt, or the scale, the bars and the clicked
  // times would drift apart.
  const double left = kind_ == TSchedulerView::Timeline ? 4 : kGanttLabels;
  // Minor units: the month's days or the day's hours; the major caption above them.
  const int units = by_month ? static_cast<int>(days_.size()) : 24;
  const double unit = (width() - left - 2) / units;
  const QRectF major(left, 0, width() - left, header_);
  p.fillRect(major, palette().button());
  p.setPen(palette().buttonText().color());
  p.drawText(major, Qt::AlignCenter,
             by_month ? german.toString(days_.front(), "MMMM yyyy") : german.toString(days_.front(), "dddd, dd.MM.yyyy"));
  for (int u = 0; u < units; ++u) {
    const double x = left + u * unit;
    const QRectF minor(x, header_, unit, header_);
    // by_month has to be tested first: only then does u count days, while as an hour it would run
    // past the end of days_.
    const bool selected = by_month && days_[static_cast<size_t>(u)] == selected_day_;
    p.fillRect(minor, selected ? palette().alternateBase() : palette().window());
    p.setPen(palette().windowText().color());
    p.drawText(minor, Qt::AlignCenter, by_month ? QString::number(u + 1) : QString::number(u));
    p.setPen(palette().mid().color());
    p.drawLine(QPointF(x, header_), QPointF(x, height()));
  }
  for (const TEventBox& b : boxes_) {
    if (kind_ != TSchedulerView::Timeline) {
      // The Gantt views show each event's details beside its row.
      const TShownEvent& s = shown_[static_cast<size_t>(b.Shown)];
      const TSchedulerEvent& e = events_[static_cast<size_t>(s.Event)];
      const QString details = QStringLiteral("%1  %2–%3").arg(e.Caption, german.toString(s.Start, by_month ? "dd.MM. HH:mm" : "HH:mm"),
                                                             german.toString(s.Finish, by_month ? "dd.MM. HH:mm" : "HH:mm"));
      p.setPen(palette().text().color());
      p.drawText(QRectF(4, b.Rect.top(), kGanttLabels - 8, b.Rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                 fontMetrics().elidedText(details, Qt::ElideRight, static_cast<int>(kGanttLabels - 8)));
    }
    PaintBox(p, b, b.Rect);
  }
}

void TSchedulerWidget::PaintAgenda(QPainter& p) {
  const QLocale german(QLocale::German);
  for (const auto& [day, y] : agenda_heads_) {
    const QRectF head(0, y, width(), kLineHeight + 2);
    p.fillRect(head, day == selected_day_ ? palette().alternateBase() : palette().button());
    p.setPen(palette().buttonText().color());
    p.drawText(head.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, german.toString(day, "dddd, dd.MM.yyyy"));
  }
  for (const TEventBox& b : boxes_) {
    const TShownEvent& s = shown_[static_cast<size_t>(b.Shown)];
    p.setPen(palette().text().color());
    // The start time stands only on the day the event begins; on later days of a longer event the
    // column stays empty.
    p.drawText(QRectF(4, b.Rect.top(), kHourColumn - 6, b.Rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
               s.Start.date() == days_[static_cast<size_t>(b.Day)] ? s.Start.toString("HH:mm") : QString());
    PaintBox(p, b, b.Rect);
  }
  if (agenda_heads_.empty()) {
    p.setPen(palette().mid().color());
    p.drawText(rect(), Qt::AlignCenter, "Keine Termine");
  }
}

// Day under a point, or nothing outside the days. DayAt and TimeAt call each other, but for
// different views: the timeline views find the day through the time, the others the time through
// the day, so there is no endless recursion.
std::optional<QDate> TSchedulerWidget::DayAt(const QPointF& point) const {
  if (IsTimeline()) {
    const TWallTime t = TimeAt(point);
    return t.isValid() ? std::optional<QDate>(t.date()) : std::nullopt;
  }
  if (kind_ == TSchedulerView::Year) {
    for (const QDate& d : days_)
      if (YearDayRect(d).contains(point)) return d;
    return std::nullopt;
  }
  if (kind_ == TSchedulerView::Agenda) {
    // Only the height counts, so a click in the time column beside an event also finds its day.
    for (const TEventBox& b : boxes_)
      if (b.Rect.top() <= point.y() && point.y() < b.Rect.bottom()) return days_[static_cast<size_t>(b.Day)];
    for (const auto& [day, y] : agenda_heads_)
      if (y <= point.y() && point.y() < y + kLineHeight + 4) return day;
    return std::nullopt;
  }
  if (kind_ == TSchedulerView::Month) {
    for (const QDate& d : days_)
      if (CellOf(d).contains(point)) return d;
    return std::nullopt;
  }
  if (point.x() < geometry_.Left) return std::nullopt;
  // The column is counted from the left edge of the group under the point, so the same day is
  // found in each resource's group.
  const double left = geometry_.Left + GroupAt(point.x()) * group_width_;
  const int column = static_cast<int>(std::floor((point.x() - left) / geometry_.DayWidth));
  if (column < 0 || column >= static_cast<int>(days_.size())) return std::nullopt;
  return days_[static_cast<size_t>(column)];
}

// Start time for a new event at a point, rounded down to the view's step; an invalid time when the
// point is on no day.
TWallTime TSchedulerWidget::TimeAt(const QPointF& point) const {
  if (IsTimeline()) {
    const double left = kind_ == TSchedulerView::Timeline ? 4 : kGanttLabels;
    const qint64 span = static_cast<qint64>(days_.size()) * kDayMSecs;
    const double share = (point.x() - left) / (width() - left - 2);
    // Left of the axis, as over the Gantt labels, or past its end there is no time.
    if (share < 0 || share >= 1) return {};
    const qint64 quarter = 15 * 60000;
    // The integer division cuts down to a full quarter hour: a share of 0.4 of one day is 09:36
    // and gives 09:30.
    const qint64 at = static_cast<qint64>(share * static_cast<double>(span)) / quarter * quarter;
    // By month a new event starts at 08:00 of the day, by hours at the quarter hour.
    return DayStart(days_.front())
        .addMSecs(kind_ == TSchedulerView::GanttMonth ? at / kDayMSecs * kDayMSecs + 8 * 3600000 : at);
  }
  const std::optional<QDate> day = DayAt(point);
  if (!day) return {};
  // These views show whole days only, so a new event starts at 08:00.
  if (kind_ == TSchedulerView::Month || kind_ == TSchedulerView::Year || kind_ == TSchedulerView::Agenda)
    return WallTime(*day, QTime(8, 0));
  const TTimeGridGeometry& g = geometry_;
  const int snap = std::max(1, g.SnapMinutes);
  // Minutes since midnight at the point. With the first hour 7, a top of 60 and 40 pixels an hour,
  // y = 170 gives 420 + 165 = 585, which is 09:45; steps of 30 make it 09:30.
  const double minutes = g.FirstHour * 60.0 + (point.y() - g.Top) / g.HourHeight * 60.0;
  // The upper limit is the last step of the day, 23:30 with steps of 30, so the result never
  // becomes midnight of the next day.
  const int snapped = std::clamp(static_cast<int>(std::floor(minutes / snap)) * snap, 0, 24 * 60 - snap);
  return DayStart(*day).addSecs(static_cast<qint64>(snapped) * 60);
}

// The times the dragged event would have if dropped at this point. It serves the preview while
// painting as well as the release, so both agree. Empty without a drag, or when a month or band
// drag leaves the days.
std::optional<TEventTimes> TSchedulerWidget::DraggedTimes(const QPointF& to) const {
  if (!drag_ || drag_->Hit.Box < 0) return std::nullopt;
  const TEventBox& box = boxes_[static_cast<size_t>(drag_->Hit.Box)];
  const TShownEvent& s = shown_[static_cast<size_t>(box.Shown)];
  const TEventTimes times{s.Start, s.Finish};
  // In the month view and in the band above the grid only the day matters, so these drags go by
  // the days under the two points.
  if (kind_ == TSchedulerView::Month || box.Band) {
    const auto from = DayAt(drag_->From);
    const auto at = DayAt(to);
    if (!from || !at) return std::nullopt;
    return DragInMonth(times, *from, *at);
  }
  // Within the resource the drag began in.
  const int group = GroupAt(drag_->From.x());
  TTimeGridGeometry g = geometry_;
  // geometry_ describes the first group, so its left edge is moved to the group in question.
  g.Left += group * group_width_;
  // The pointer is held inside the group, one pixel short of its right edge, since the edge itself
  // already belongs to the next group.
  const QPointF at(std::clamp(to.x(), g.Left, g.Left + group_width_ - 1), to.y());
  return DragInTimeGrid(times, drag_->Hit.Part, drag_->From, at, g);
}

void TSchedulerWidget::mousePressEvent(QMouseEvent* event) {
  setFocus();
  if (event->button() != Qt::LeftButton) return;
  const QPointF pos = event->position();
  if (const auto day = DayAt(pos)) SelectDay(*day, false);
  // Tested after SelectDay, whose callback may lead to a new layout; a box index found earlier
  // could then be out of date.
  const std::optional<THit> hit = HitTest(boxes_, pos);
  SetSelection(hit ? boxes_[static_cast<size_t>(hit->Box)].Shown : -1);
  // Remembers where the drag began and where it is now, both the same at first. A plain click also
  // starts a drag, but then the times do not change and the release reports nothing.
  if (hit && kind_ != TSchedulerView::Agenda && !IsTimeline()) drag_ = TDrag{*hit, pos, pos};
}

void TSchedulerWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!drag_) return;
  drag_->At = event->position();
  // The layout stays as it is during a drag; PaintTimeGrid draws the moved box from drag_.
  update();
}

void TSchedulerWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (!drag_) return;
  drag_->At = event->position();
  const std::optional<TEventTimes> times = DraggedTimes(drag_->At);
  // Copied, and the drag ended, before the callback is made: OnEventMoved may well call SetEvents,
  // which rebuilds shown_ and boxes_.
  const TShownEvent shown = shown_[static_cast<size_t>(boxes_[static_cast<size_t>(drag_->Hit.Box)].Shown)];
  drag_.reset();
  update();
  if (times && (times->Start != shown.Start || times->Finish != shown.Finish) && OnEventMoved)
    OnEventMoved(shown, *times);
}

void TSchedulerWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  // Ends any drag first, so the release that follows a double click finds none and does not report
  // a move.
  drag_.reset();
  const std::optional<THit> hit = HitTest(boxes_, event->position());
  if (hit) {
    // Selects the event first, as SelectedEvent() reads the selection.
    SetSelection(boxes_[static_cast<size_t>(hit->Box)].Shown);
    if (OnEventOpened) OnEventOpened(SelectedEvent());
    return;
  }
  const TWallTime start = TimeAt(event->position());
  if (start.isValid() && OnNewEvent) OnNewEvent(start);
}

// Moves the selected day and, if necessary, the period, then selects the day's first event. The
// order matters, because SelectDay can rebuild shown_, which EventsOfDay reads.
void TSchedulerWidget::MoveDay(int days) {
  SelectDay(selected_day_.addDays(days), true);
  const std::vector<int> of_day = EventsOfDay(shown_, selected_day_);
  SetSelection(of_day.empty() ? -1 : of_day.front());
}

void TSchedulerWidget::MoveInDay(int step) {
  const std::vector<int> of_day = EventsOfDay(shown_, selected_day_);
  if (of_day.empty()) return;
  const auto it = std::find(of_day.begin(), of_day.end(), selected_);
  // If the selection is not among the day's events, the position starts just outside the list:
  // with three events, a step down goes from -1 to 0 and a step up from 3 to 2.
  int pos = it == of_day.end() ? (step > 0 ? -1 : static_cast<int>(of_day.size())) : static_cast<int>(it - of_day.begin());
  pos = std::clamp(pos + step, 0, static_cast<int>(of_day.size()) - 1);
  SetSelection(of_day[static_cast<size_t>(pos)]);
}

// Steps through all occurrences shown, across days, and stops at both ends. With no selection,
// down starts at the first and up at the last.
void TSchedulerWidget::MoveInList(int step) {
  if (shown_.empty()) return;
  const int next = std::clamp(selected_ < 0 ? (step > 0 ? 0 : static_cast<int>(shown_.size()) - 1) : selected_ + step, 0,
                              static_cast<int>(shown_.size()) - 1);
  SetSelection(next);
  // The period stays as it is: an event that began before the first day shown would otherwise move
  // the view away while the user steps through the list.
  SelectDay(shown_[static_cast<size_t>(next)].Start.date(), false);
}

// Left and right go by day in all views. Up and down go by week in the month and year views,
// through the whole list in the agenda and timelines, and through the day's events in the time
// grid.
void TSchedulerWidget::keyPressEvent(QKeyEvent* event) {
  const bool month = kind_ == TSchedulerView::Month || kind_ == TSchedulerView::Year;
  const bool list = kind_ == TSchedulerView::Agenda || IsTimeline();
  switch (event->key()) {
    case Qt::Key_Left: MoveDay(-1); break;
    case Qt::Key_Right: MoveDay(1); break;
    case Qt::Key_Up: month ? MoveDay(-7) : list ? MoveInList(-1) : MoveInDay(-1); break;
    case Qt::Key_Down: month ? MoveDay(7) : list ? MoveInList(1) : MoveInDay(1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (SelectedEvent() >= 0 && OnEventOpened) OnEventOpened(SelectedEvent());
      break;
    case Qt::Key_Delete:
      if (SelectedEvent() >= 0 && OnDeleteEvent) OnDeleteEvent(SelectedEvent());
      break;
    // Returns before accept(), so that unused keys can go on to the parent widget.
    default: QWidget::keyPressEvent(event); return;
  }
  event->accept();
}

// ---- TDateNavigator

namespace {
constexpr double kNavCell = 22;
constexpr double kNavTitle = 20;
constexpr double kNavMonthWidth = 7 * kNavCell + 8;
// The title, then seven rows of cells, one for the weekday names and six for weeks: 20 + 7 * 22 +
// 6 = 180.
constexpr double kNavMonthHeight = kNavTitle + 7 * kNavCell + 6;
}  // namespace

TDateNavigator::TDateNavigator(QWidget* parent) : QWidget(parent) {
  today_ = QDate::currentDate();
  first_ = QDate(today_.year(), today_.month(), 1);
}

// Asks for one month's width and the set number of rows; a wider widget shows more months side by
// side.
QSize TDateNavigator::sizeHint() const {
  return {static_cast<int>(kNavMonthWidth) + 1, static_cast<int>(kNavMonthHeight * rows_) + 1};
}

void TDateNavigator::SetRows(int rows) {
  rows_ = std::max(1, rows);
  // The size hint depends on the number of rows, so the surrounding layout has to ask for it
  // again.
  updateGeometry();
  update();
}

// As many whole months as fit, 2 at a width of 330 with 162 per month, and one even if the widget
// is narrower.
int TDateNavigator::Columns() const { return std::max(1, static_cast<int>(width() / kNavMonthWidth)); }

void TDateNavigator::SetFirstMonth(const QDate& month) {
  if (!month.isValid()) return;
  // Stored as the first of the month, whatever day was passed in.
  first_ = QDate(month.year(), month.month(), 1);
  update();
}

void TDateNavigator::SetSelection(const std::vector<QDate>& days) {
  selection_ = days;
  if (!days.empty()) {
    const std::vector<QDate> months = Months();
    const QDate m(days.front().year(), days.front().month(), 1);
    // Scrolls only when the month of the first selected day is not on display, so choosing a
    // visible day does not make the months jump.
    if (m < months.front() || m > months.back()) SetFirstMonth(m);
  }
  update();
}

void TDateNavigator::SetToday(const QDate& today) {
  today_ = today;
  update();
}

// Months fill the rows from left to right: with two columns, index 3 is in column 1, row 1, at
// (162, 180).
QRectF TDateNavigator::MonthRect(int index) const {
  const int columns = Columns();
  return QRectF((index % columns) * kNavMonthWidth, (index / columns) * kNavMonthHeight, kNavMonthWidth,
                kNavMonthHeight);
}

// Place of a day within its own month, or a null rectangle when that month is not shown. Index 9
// of the month's grid is column 2, row 1, so it starts 48 from the month's left edge and 64 from
// its top.
QRectF TDateNavigator::DayRect(const QDate& day) const {
  const std::vector<QDate> months = Months();
  for (size_t m = 0; m < months.size(); ++m) {
    if (day.year() != months[m].year() || day.month() != months[m].month()) continue;
    const std::vector<QDate> days = NavigatorDays(months[m]);
    const auto it = std::find(days.begin(), days.end(), day);
    const int i = static_cast<int>(it - days.begin());
    const QRectF r = MonthRect(static_cast<int>(m));
    return QRectF(r.left() + 4 + (i % 7) * kNavCell, r.top() + kNavTitle + kNavCell * (1 + i / 7), kNavCell, kNavCell);
  }
  return {};
}

void TDateNavigator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().base());
  const QLocale german(QLocale::German);
  const std::vector<QDate> months = Months();
  for (size_t m = 0; m < months.size(); ++m) {
    const QRectF r = MonthRect(static_cast<int>(m));
    const QRectF title(r.left() + 2, r.top() + 1, r.width() - 4, kNavTitle - 2);
    p.fillRect(title, palette().button());
    p.setPen(palette().buttonText().color());
    p.drawText(title, Qt::AlignCenter, german.toString(months[m], "MMMM yyyy"));
    // The arrows are part of the first and last titles, not buttons; mousePressEvent tests the
    // matching areas.
    if (m == 0) p.drawText(title.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("\u25c0"));
    if (m + 1 == months.size())
      p.drawText(title.adjusted(0, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("\u25b6"));
    for (int c = 0; c < 7; ++c)
      p.drawText(QRectF(r.left() + 4 + c * kNavCell, r.top() + kNavTitle, kNavCell, kNavCell), Qt::AlignCenter,
                 german.dayName(c + 1, QLocale::ShortFormat).left(2));
    for (const QDate& d : NavigatorDays(months[m])) {
      // The grid is filled up with days of the neighbouring months. They are skipped, because
      // DayRect places a day in its own month and would draw it there a second time.
      if (d.month() != months[m].month()) continue;
      const QRectF cell = DayRect(d);
      const bool selected = std::find(selection_.begin(), selection_.end(), d) != selection_.end();
      if (selected) p.fillRect(cell, palette().highlight());
      p.setPen(selected ? palette().highlightedText().color() : palette().text().color());
      p.drawText(cell, Qt::AlignCenter, QString::number(d.day()));
      if (d == today_) {
        p.setPen(QPen(QColor(0xd0, 0x60, 0x00), 1));
        p.drawRect(cell.adjusted(1, 1, -1, -1));
      }
    }
  }
}

void TDateNavigator::mousePressEvent(QMouseEvent* event) {
  const QPointF pos = event->position();
  const std::vector<QDate> months = Months();
  const QRectF first = MonthRect(0);
  const QRectF last = MonthRect(static_cast<int>(months.size()) - 1);
  // The clickable area for paging back is 30 by 20 pixels, larger than the arrow itself. With a
  // single month shown, both arrows are in the same title.
  if (QRectF(first.left(), first.top(), kNavTitle * 1.5, kNavTitle).contains(pos)) {
    SetFirstMonth(first_.addMonths(-1));
    return;
  }
  if (QRectF(last.right() - kNavTitle * 1.5, last.top(), kNavTitle * 1.5, kNavTitle).contains(pos)) {
    SetFirstMonth(first_.addMonths(1));
    return;
  }
  for (const QDate& m : months)
    for (const QDate& d : NavigatorDays(m))
      if (d.month() == m.month() && DayRect(d).contains(pos)) {
        if (OnDateClicked) OnDateClicked(d);
        return;
      }
}

}  // namespace ui
