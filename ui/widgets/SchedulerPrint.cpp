/*
 * Turns a copy of the scheduler's events into printable pages. Paginate works out the days,
 * headings and text lines and stores them in pages_; PaintPage and PageTexts read only that
 * result, so Paginate has to run first and again when the page size changes. SchedulerPagesOf
 * picks layout, first day and page count from what the widget shows, and RegisterSchedulerPrint
 * offers it to the print preview.
 */
#include "ui/widgets/SchedulerPrint.h"

#include <QLocale>

#include <memory>

#include "ui/GridPrintPreview.h"
#include "ui/widgets/Scheduler.h"

namespace ui {

namespace {

constexpr double kHeading = 28;
constexpr double kDayTitle = 14;
constexpr double kLine = 11;

}  // namespace

TSchedulerPages::TSchedulerPages(std::vector<TSchedulerEvent> events, TSchedulerPrintLayout layout, const QDate& first,
                                 int pages, QString title)
    : events_(std::move(events)), layout_(layout), first_(first), count_(std::max(1, pages)), title_(std::move(title)) {}

bool TSchedulerPages::Paginate(const QPageLayout& layout, QString*) {
  // Points are the unit of all later drawing: the k constants and the font pixel sizes in
  // PaintPage are measured against this size.
  size_ = layout.paintRect(QPageLayout::Point).size();
  pages_.clear();
  std::vector<TEventRecurrence> times;
  // Copied in the order of events_, so that TShownEvent::Event, an index into times, also finds
  // the caption in events_ below.
  for (const TSchedulerEvent& e : events_) times.push_back(e.Times);
  const QLocale german(QLocale::German);
  for (int p = 0; p < count_; ++p) {
    TPage page;
    std::vector<QDate> days;
    if (layout_ == TSchedulerPrintLayout::Week) {
      const QDate monday = WeekStart(first_).addDays(7 * p);
      days = VisibleDays(TSchedulerView::Week, monday);
      page.Heading = QStringLiteral("%1 – %2").arg(german.toString(days.front(), "dd.MM.yyyy"),
                                                   german.toString(days.back(), "dd.MM.yyyy"));
    } else {
      const QDate month = QDate(first_.year(), first_.month(), 1).addMonths(p);
      days = VisibleDays(TSchedulerView::Month, month);
      page.Heading = german.toString(month, "MMMM yyyy");
    }
    // The span runs from midnight of the first day to midnight after the last, so the last day
    // counts in full.
    const std::vector<TShownEvent> shown =
        ShownEvents(times, WallTime(days.front(), QTime(0, 0)), WallTime(days.back().addDays(1), QTime(0, 0)));
    const std::vector<std::vector<int>> of_days = EventsOfDays(shown, days);
    for (size_t i = 0; i < days.size(); ++i) {
      const QDate& d = days[i];
      TDayLines lines{d, {}};
      for (const int s : of_days[i]) {
        const TShownEvent& e = shown[static_cast<size_t>(s)];
        const TSchedulerEvent& ev = events_[static_cast<size_t>(e.Event)];
        // The time stands only on the day the event starts. One from Monday 22:00 to Tuesday 02:00
        // gives "22:00 Caption" on Monday; if listed on Tuesday too, it is just "Caption" there,
        // trimmed of the leading blank.
        lines.Lines << QStringLiteral("%1 %2").arg(e.Start.date() == d ? e.Start.toString("HH:mm") : "", ev.Caption).trimmed();
      }
      page.Days.push_back(std::move(lines));
    }
    pages_.push_back(std::move(page));
  }
  return true;
}

void TSchedulerPages::PaintPage(int index, QPainter& p) const {
  if (index < 0 || index >= PageCount()) return;
  const TPage& page = pages_[static_cast<size_t>(index)];
  const QLocale german(QLocale::German);
  QFont font("Sans Serif");
  font.setPixelSize(14);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(QRectF(0, 0, size_.width(), kHeading), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("%1  %2").arg(title_, page.Heading));
  const bool week = layout_ == TSchedulerPrintLayout::Week;
  const int columns = week ? 1 : 7;
  const int rows = week ? 7 : 6;
  // Cells share what the heading leaves. On a page 728 high a week row gets (728 - 28) / 7 = 100;
  // in month layout day 8 lands in column 8 % 7 = 1, row 8 / 7 = 1.
  const double w = size_.width() / columns;
  const double h = (size_.height() - kHeading) / rows;
  for (size_t i = 0; i < page.Days.size(); ++i) {
    const QRectF cell(static_cast<double>(i % columns) * w, kHeading + static_cast<double>(i / columns) * h, w, h);
    p.setPen(Qt::gray);
    p.drawRect(cell);
    font.setPixelSize(10);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(cell.adjusted(3, 1, -3, 0), Qt::AlignLeft | Qt::AlignTop,
               german.toString(page.Days[i].Day, week ? "dddd, dd.MM.yyyy" : "d."));
    font.setBold(false);
    font.setPixelSize(9);
    p.setFont(font);
    double y = cell.top() + kDayTitle;
    for (const QString& line : page.Days[i].Lines) {
      // Lines that no longer fit whole are left out without a mark: a cell 100 high holds 7, as 14
      // + 7 * 11 = 91. PageTexts still returns them all.
      if (y + kLine > cell.bottom()) break;
      p.drawText(QRectF(cell.left() + 4, y, cell.width() - 8, kLine), Qt::AlignLeft | Qt::AlignVCenter, line);
      y += kLine;
    }
  }
}

QStringList TSchedulerPages::PageTexts(int index) const {
  QStringList texts;
  if (index < 0 || index >= PageCount()) return texts;
  const TPage& page = pages_[static_cast<size_t>(index)];
  texts << title_ << page.Heading;
  for (const TDayLines& d : page.Days) texts << d.Lines;
  return texts;
}

std::unique_ptr<TSchedulerPages> SchedulerPagesOf(const TSchedulerWidget& w, const QString& title) {
  const std::vector<QDate>& days = w.Days();
  // A month grid can begin with up to six days of the month before, so days.front() might name the
  // wrong month; the eighth day is past them.
  if (w.ViewKind() == TSchedulerView::Month || w.ViewKind() == TSchedulerView::GanttMonth)
    return std::make_unique<TSchedulerPages>(w.Events(), TSchedulerPrintLayout::Month, days.at(7), 1, title);
  if (w.ViewKind() == TSchedulerView::Year)
    return std::make_unique<TSchedulerPages>(w.Events(), TSchedulerPrintLayout::Month, days.front(), 12, title);
  // Counts calendar weeks touched, not days / 7: Thursday to the next Wednesday has Mondays 7 days
  // apart, so 7 / 7 + 1 = 2 pages. A single day gives 1.
  const int weeks = static_cast<int>(WeekStart(days.front()).daysTo(WeekStart(days.back())) / 7) + 1;
  return std::make_unique<TSchedulerPages>(w.Events(), TSchedulerPrintLayout::Week, days.front(), weeks, title);
}

void RegisterSchedulerPrint() {
  SetSchedulerPrint([](QWidget& control, const QString& title) -> std::unique_ptr<TPageSource> {
    auto* scheduler = dynamic_cast<TSchedulerWidget*>(&control);
    if (!scheduler) scheduler = control.findChild<TSchedulerWidget*>();
    if (!scheduler) return nullptr;
    return SchedulerPagesOf(*scheduler, title);
  });
}

}  // namespace ui
