// The scheduler's widgets offscreen: drags through the layout, keys, the navigator, the
// event and recurrence editors and the reminder window with its timer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QPainter>
#include <QTest>

#include <cstdlib>
#include <set>

#include "ui/tests/lazy_app.h"
#include "ui/widgets/Scheduler.h"
#include "ui/widgets/SchedulerEditors.h"
#include "ui/widgets/SchedulerPrint.h"

namespace ui {
namespace {

// A widget can be built only once a QApplication exists, so tests without the fixture call this
// before anything else.
QApplication& App() { return ui::testing::LazyApp<QApplication>(); }

// The week of this Monday runs to 3 January 2027, which takes the tests across a month and a year.
const QDate kMonday(2026, 12, 28);

TWallTime At(const QDate& d, int h, int m = 0) { return WallTime(d, QTime(h, m)); }

TSchedulerEvent Event(const QString& id, const TWallTime& start, const TWallTime& finish, const QString& caption,
                      const QByteArray& rule = {}) {
  TSchedulerEvent e;
  e.Times.Id = id;
  // The rule alone decides the type: an empty one makes a single event, any other a pattern.
  e.Times.EventType = rule.isEmpty() ? etSingle : etPattern;
  e.Times.Start = start;
  e.Times.Finish = finish;
  e.Times.RecurrenceInfo = rule;
  e.Caption = caption;
  return e;
}

// Checks that a widget has painted something by counting the colours of every second pixel in both
// directions. The scan stops at eight colours, and at least three are needed, so a plain
// background with a single text colour would not pass.
void ExpectNotBlank(QWidget& w, const char* name) {
  const QImage image = w.grab().toImage();
  std::set<QRgb> seen;
  for (int y = 0; y < image.height() && seen.size() < 8; y += 2)
    for (int x = 0; x < image.width() && seen.size() < 8; x += 2) seen.insert(image.pixel(x, y));
  EXPECT_GT(seen.size(), 2u) << name;
  // The picture is written only when the variable names a directory; the check itself does not
  // depend on it.
  if (const char* dir = std::getenv("TRIVOK_SCREENSHOT_DIR")) image.save(QStringLiteral("%1/%2.png").arg(dir, name));
}

// Shows a week with two single events and a daily series. Their places in the event list, 0 for
// {A}, 1 for {B} and 2 for {C}, are what the tests compare with the indexes the callbacks report,
// so new events have to go at the end.
class SchedulerWidgetTest : public ::testing::Test {
 protected:
  SchedulerWidgetTest() {
    view_.resize(760, 600);
    view_.SelectDay(kMonday);
    view_.SetEvents({Event("{A}", At(kMonday, 10), At(kMonday, 11), "Wartung"),
                     Event("{B}", At(kMonday.addDays(1), 9), At(kMonday.addDays(1), 9, 30), "Besprechung"),
                     Event("{C}", At(kMonday, 8), At(kMonday, 8, 30), "Backup",
                           "RRULE:FREQ=DAILY;COUNT=5")});
    // The move is only recorded and not written back to the events. Several drags in one test
    // therefore start from the same times and the same box.
    view_.OnEventMoved = [this](const TShownEvent& s, const TEventTimes& t) { moved_.push_back({s, t}); };
    view_.show();
    // Mouse events and box positions need a window that is really up, so the tests wait for it
    // here.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view_));
  }
  // Looks up the place in Shown() of an event's occurrence; the index -1 asks for a single event.
  // The result is -1 when nothing matches, which tests check before they use it as an index. It
  // holds only until the view, its days or its events change.
  int ShownOf(const QString& id, int index = -1) const {
    for (size_t i = 0; i < view_.Shown().size(); ++i)
      if (view_.Events()[static_cast<size_t>(view_.Shown()[i].Event)].Times.Id == id &&
          view_.Shown()[i].RecurrenceIndex == index)
        return static_cast<int>(i);
    return -1;
  }
  // Sends a press, a single move and a release, with positions rounded to whole pixels. Equal
  // points make a plain click.
  void Drag(const QPointF& from, const QPointF& to) {
    QTest::mousePress(&view_, Qt::LeftButton, {}, from.toPoint());
    QTest::mouseMove(&view_, to.toPoint());
    QTest::mouseRelease(&view_, Qt::LeftButton, {}, to.toPoint());
  }
  // Members are built in the order they are declared, so the application has to stand before the
  // widget.
  QApplication& app_ = App();
  TSchedulerWidget view_;
  std::vector<std::pair<TShownEvent, TEventTimes>> moved_;
};

TEST_F(SchedulerWidgetTest, WeekShowsMondayToSundayWithTheSeriesOccurrences) {
  ASSERT_EQ(view_.Days().size(), 7u);
  EXPECT_EQ(view_.Days().front(), kMonday);
  // Two single events and the pattern's five occurrences.
  EXPECT_EQ(view_.Shown().size(), 7u);
  // Indexes count from 0, so 4 is the fifth and last occurrence, on Friday 1 January.
  EXPECT_GE(ShownOf("{C}", 4), 0);
  ExpectNotBlank(view_, "scheduler-week");
}

TEST_F(SchedulerWidgetTest, DragsMoveAndResizeByQuarterHours) {
  const TTimeGridGeometry g = view_.Geometry();
  const int a = ShownOf("{A}");
  ASSERT_GE(a, 0);
  // Read once for all the cases, which works because no drag changes the events.
  const QRectF box = view_.BoxOf(a);
  struct Case {
    const char* name;
    QPointF from, to;
    TEventTimes want;
  } cases[] = {
      // Half an hour down and one day on: Tuesday 10:30, its length kept.
      {"body", box.center(), box.center() + QPointF(g.DayWidth, g.HourHeight / 2),
       {At(kMonday.addDays(1), 10, 30), At(kMonday.addDays(1), 11, 30)}},
      // A fifth of an hour snaps to a quarter.
      {"snap", box.center(), box.center() + QPointF(0, g.HourHeight / 5), {At(kMonday, 10, 15), At(kMonday, 11, 15)}},
      {"bottom edge", QPointF(box.center().x(), box.bottom() - 1), QPointF(box.center().x(), box.bottom() - 1 + g.HourHeight),
       {At(kMonday, 10), At(kMonday, 12)}},
      // The top edge never passes the finish: one quarter is left.
      {"top edge", QPointF(box.center().x(), box.top() + 1), QPointF(box.center().x(), box.top() + 1 + 3 * g.HourHeight),
       {At(kMonday, 10, 45), At(kMonday, 11)}},
  };
  // The expected times come from the geometry: a column is a day and HourHeight an hour. A fifth
  // of an hour is 12 minutes and becomes 15. The edges are grabbed one pixel inside the box, and
  // the top edge, pulled three hours down to 13:00, stops at 10:45.
  for (const Case& c : cases) {
    moved_.clear();
    Drag(c.from, c.to);
    ASSERT_EQ(moved_.size(), 1u) << c.name;
    // Index 0 is {A}, so the press has hit the intended event and not a neighbour.
    EXPECT_EQ(moved_[0].first.Event, 0) << c.name;
    EXPECT_EQ(moved_[0].second, c.want) << c.name;
  }
  // A click without a move changes nothing.
  moved_.clear();
  // The press still selects the event, even though no move is reported.
  Drag(box.center(), box.center());
  EXPECT_TRUE(moved_.empty());
  EXPECT_EQ(view_.SelectedEvent(), 0);
}

TEST_F(SchedulerWidgetTest, MonthDragMovesByDaysAndKeepsTheOccurrence) {
  view_.SetViewKind(TSchedulerView::Month);
  ASSERT_EQ(view_.Days().size(), 42u);
  // Index 2 is the occurrence of Wednesday 30 December; two cells further is 1 January, so the
  // drag also crosses into the next month.
  const int third = ShownOf("{C}", 2);
  ASSERT_GE(third, 0);
  const QDate day = view_.Shown()[static_cast<size_t>(third)].Start.date();
  const QPointF from = view_.BoxOf(third).center();
  // Cell centres are used because the target is the day under the pointer, whatever the height
  // within the cell.
  const QPointF to = view_.CellOf(day.addDays(2)).center();
  Drag(from, to);
  ASSERT_EQ(moved_.size(), 1u);
  // The reported index tells the receiver which occurrence of the series to change, as all of them
  // share one event.
  EXPECT_EQ(moved_[0].first.RecurrenceIndex, 2);
  // Only the date moves in the month view; 08:00 to 08:30 is kept.
  EXPECT_EQ(moved_[0].second, (TEventTimes{At(day.addDays(2), 8), At(day.addDays(2), 8, 30)}));
  ExpectNotBlank(view_, "scheduler-month");
}

TEST_F(SchedulerWidgetTest, ArrowsAndEnterOpenTheNextDaysEvent) {
  std::vector<int> opened, deleted;
  view_.OnEventOpened = [&](int e) { opened.push_back(e); };
  view_.OnDeleteEvent = [&](int e) { deleted.push_back(e); };
  view_.setFocus();
  QTest::keyClick(&view_, Qt::Key_Right);
  EXPECT_EQ(view_.SelectedDay(), kMonday.addDays(1));
  // Tuesday: the series at 08:00 first, then the meeting.
  QTest::keyClick(&view_, Qt::Key_Down);
  // A single Down is enough to get past the 08:00 occurrence, event 2, to the meeting, event 1.
  QTest::keyClick(&view_, Qt::Key_Return);
  EXPECT_EQ(opened, std::vector<int>{1});
  // Delete reports the selected event to the callback, which only records it here, so the
  // selection is the same as for Return.
  QTest::keyClick(&view_, Qt::Key_Delete);
  EXPECT_EQ(deleted, std::vector<int>{1});
  // Past Sunday the next week comes into view.
  for (int i = 0; i < 6; ++i) QTest::keyClick(&view_, Qt::Key_Right);
  // Six days on from Tuesday 29 December is Monday 4 January, the first day outside the week
  // shown.
  EXPECT_EQ(view_.Days().front(), kMonday.addDays(7));
}

TEST_F(SchedulerWidgetTest, SelectingADayWithoutScrollingKeepsTheDays) {
  // Twenty days on is Sunday 17 January. With false the selection leaves the visible week alone;
  // with true the view goes to the week holding that day, which begins on Monday the 11th, 14 days
  // on.
  view_.SelectDay(kMonday.addDays(20), false);
  EXPECT_EQ(view_.Days().front(), kMonday);
  view_.SelectDay(kMonday.addDays(20), true);
  EXPECT_EQ(view_.Days().front(), kMonday.addDays(14));
}

TEST_F(SchedulerWidgetTest, ResourcesTwoAPageWithSharedEventsAndThoseWithoutAny) {
  std::vector<TSchedulerEvent> events = view_.Events();
  events[0].Resources = {1};     // "Wartung": room 1 only
  events[1].Resources = {1, 2};  // "Besprechung": shared
  // The series has none: shown with every resource.
  events.push_back(Event("{D}", At(kMonday, 14), At(kMonday, 15), "Beamer"));
  events.back().Resources = {3};
  view_.SetEvents(events);
  // Three resources at two a page make two pages, the second with one resource.
  view_.SetResources({{1, "Raum 1"}, {2, "Raum 2 mit einem langen Namen"}, {3, "Beamer"}}, 2);
  EXPECT_EQ(view_.ResourcePageCount(), 2);
  EXPECT_EQ(view_.PageResources(), (std::vector<int>{1, 2}));
  // Goes from box to shown entry to event, since a box knows only its place in Shown(). An event
  // is counted once for each resource and day it is drawn in.
  const auto boxes_of = [&](const QString& id) {
    int n = 0;
    for (const TEventBox& b : view_.Boxes())
      if (view_.Events()[static_cast<size_t>(view_.Shown()[static_cast<size_t>(b.Shown)].Event)].Times.Id == id) ++n;
    return n;
  };
  EXPECT_EQ(boxes_of("{A}"), 1);
  // One box under each of its two resources.
  EXPECT_EQ(boxes_of("{B}"), 2);
  EXPECT_EQ(boxes_of("{C}"), 10);  // five days, both resources
  // Its resource 3 is on the other page, so it has no box here.
  EXPECT_EQ(boxes_of("{D}"), 0);
  ExpectNotBlank(view_, "scheduler-resources");
  // The second resource's columns start where the first one's end; a drag stays in its resource.
  const TTimeGridGeometry g = view_.Geometry();
  const QRectF box = view_.BoxOf(ShownOf("{A}"));
  // Each resource has seven day columns, so a box of the first one has to end within them, give or
  // take a pixel.
  EXPECT_LT(box.right(), g.Left + 7 * g.DayWidth + 1);
  // Seven columns to the right would be the same Monday under the second resource. The day is held
  // at the last one of its own resource instead, Sunday 3 January, while the hour down still
  // counts and gives 11:00.
  Drag(box.center(), box.center() + QPointF(7 * g.DayWidth, g.HourHeight));
  ASSERT_EQ(moved_.size(), 1u);
  EXPECT_EQ(moved_[0].second.Start, At(kMonday.addDays(6), 11));
  // Pages count from 0, so this is the second one.
  view_.SetResourcePage(1);
  EXPECT_EQ(view_.PageResources(), std::vector<int>{3});
  EXPECT_EQ(boxes_of("{A}"), 0);
  EXPECT_EQ(boxes_of("{D}"), 1);
  // With a single resource on the page the series is drawn once a day, half as often as before.
  EXPECT_EQ(boxes_of("{C}"), 5);
  // A page past the end becomes the last one.
  view_.SetResourcePage(5);
  EXPECT_EQ(view_.ResourcePage(), 1);
}

TEST_F(SchedulerWidgetTest, TheAgendaListsByDayAndStartTheYearSelectsADay) {
  std::vector<int> opened;
  view_.OnEventOpened = [&](int e) { opened.push_back(e); };
  view_.SetViewKind(TSchedulerView::Agenda);
  // The list begins with the selected day and has a fixed number of days, not a calendar week.
  ASSERT_EQ(view_.Days().size(), size_t{kAgendaDays});
  EXPECT_EQ(view_.Days().front(), kMonday);
  // One line for each occurrence: five of the series and the two single events.
  ASSERT_EQ(view_.Boxes().size(), 7u);
  // Monday's series occurrence, then Monday's "Wartung", then Tuesday's lines.
  const QRectF backup = view_.BoxOf(ShownOf("{C}", 0));
  const QRectF wartung = view_.BoxOf(ShownOf("{A}"));
  const QRectF meeting = view_.BoxOf(ShownOf("{B}"));
  EXPECT_LT(backup.top(), wartung.top());
  EXPECT_LT(wartung.top(), view_.BoxOf(ShownOf("{C}", 1)).top());
  EXPECT_LT(view_.BoxOf(ShownOf("{C}", 1)).top(), meeting.top());
  ExpectNotBlank(view_, "scheduler-agenda");
  // No drags in the list; a double click opens, Down moves on.
  QTest::mouseDClick(&view_, Qt::LeftButton, {}, wartung.center().toPoint());
  EXPECT_EQ(opened, std::vector<int>{0});
  Drag(wartung.center(), wartung.center() + QPointF(0, 60));
  EXPECT_TRUE(moved_.empty());
  // The press of the drag above has left "Wartung" selected. The next line already belongs to
  // Tuesday, so the selected day has to follow the selection.
  QTest::keyClick(&view_, Qt::Key_Down);
  EXPECT_EQ(view_.SelectedShown(), ShownOf("{C}", 1));
  EXPECT_EQ(view_.SelectedDay(), kMonday.addDays(1));

  view_.SetViewKind(TSchedulerView::Year);
  // The selected day is still in December 2026, so the view shows that year, from its 1 January.
  EXPECT_EQ(view_.Days().size(), 365u);
  EXPECT_EQ(view_.Days().front(), QDate(2026, 1, 1));
  // The day's place is asked of the view, so the test does not depend on how the months are
  // arranged.
  QTest::mouseClick(&view_, Qt::LeftButton, {}, view_.YearDayRect(QDate(2026, 2, 14)).center().toPoint());
  EXPECT_EQ(view_.SelectedDay(), QDate(2026, 2, 14));
  ExpectNotBlank(view_, "scheduler-year");
}

TEST_F(SchedulerWidgetTest, TimelineAndGanttViewsLayBarsAlongTheTime) {
  std::vector<TSchedulerEvent> events = view_.Events();
  // It overlaps "Wartung" from 10:30 to 11:00 and stands at index 3.
  events.push_back(Event("{E}", At(kMonday, 10, 30), At(kMonday, 12), "Parallel"));
  view_.SetEvents(events);
  std::vector<int> opened;
  view_.OnEventOpened = [&](int e) { opened.push_back(e); };
  view_.SetViewKind(TSchedulerView::Timeline);
  // The timeline covers the selected day alone, which leaves out the series' later occurrences and
  // Tuesday's meeting.
  EXPECT_EQ(view_.Days(), std::vector<QDate>{kMonday});
  ASSERT_EQ(view_.Shown().size(), 3u);  // the series' first, "Wartung", "Parallel"
  const QRectF backup = view_.BoxOf(ShownOf("{C}", 0));
  const QRectF wartung = view_.BoxOf(ShownOf("{A}"));
  const QRectF parallel = view_.BoxOf(ShownOf("{E}"));
  // Along the hours: 08:00 before 10:00; one hour twice as long as half an hour.
  EXPECT_LT(backup.right(), wartung.left());
  EXPECT_NEAR(wartung.width(), 2 * backup.width(), 1.0);
  // The 24 hours share the width less 6 pixels and begin at 4. At a width of 760, 10:00 is 754 *
  // 10 / 24, about 314 pixels, after that start.
  EXPECT_NEAR(wartung.left() - 4, (view_.width() - 6) * 10 / 24.0, 1.0);
  // Overlapping ones in lanes; the series shares the first lane.
  EXPECT_EQ(backup.top(), wartung.top());
  EXPECT_GT(parallel.top(), wartung.top());
  ExpectNotBlank(view_, "scheduler-timeline");
  // No drags; a double click opens.
  Drag(wartung.center(), wartung.center() + QPointF(80, 0));
  EXPECT_TRUE(moved_.empty());
  QTest::mouseDClick(&view_, Qt::LeftButton, {}, parallel.center().toPoint());
  EXPECT_EQ(opened, std::vector<int>{3});

  // The Gantt view by day: a row each; by month: the month's days.
  view_.SetViewKind(TSchedulerView::GanttDay);
  // These two share a lane in the timeline, but here each event has a row of its own.
  EXPECT_GT(view_.BoxOf(ShownOf("{A}")).top(), view_.BoxOf(ShownOf("{C}", 0)).top());
  view_.SetViewKind(TSchedulerView::GanttMonth);
  ASSERT_EQ(view_.Days().size(), 31u);
  EXPECT_EQ(view_.Days().front(), QDate(2026, 12, 1));
  EXPECT_EQ(view_.Shown().size(), 7u);  // four of the series in December, the three single events
  ExpectNotBlank(view_, "scheduler-gantt");
}

TEST_F(SchedulerWidgetTest, PrintsAPageAWeekOrAMonth) {
  const QPageLayout a4(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20));
  // The day given is a Thursday, and the first page must still begin with that week's Monday. The
  // 4 asks for four weeks, one to a page.
  TSchedulerPages weeks(view_.Events(), TSchedulerPrintLayout::Week, kMonday.addDays(3), 4, "Kalender");
  QString error;
  // Pages are laid out here, before their count and texts are asked for.
  ASSERT_TRUE(weeks.Paginate(a4, &error));
  ASSERT_EQ(weeks.PageCount(), 4);
  // The first page: the week of the day given, with the events of each day by start.
  const QStringList first = weeks.PageTexts(0);
  EXPECT_TRUE(first.contains("28.12.2026 – 03.01.2027")) << first.join('|').toStdString();
  EXPECT_LT(first.indexOf("08:00 Backup"), first.indexOf("10:00 Wartung"));
  EXPECT_TRUE(first.contains("09:00 Besprechung"));
  // The series ends after five days, on 1 January, so the second week has nothing of it.
  EXPECT_EQ(weeks.PageTexts(1).filter("Backup").size(), 0);
  QImage page(600, 850, QImage::Format_RGB32);
  page.fill(Qt::white);
  QPainter painter(&page);
  weeks.PaintPage(0, painter);
  // The painter has to be finished with the image before its pixels are read.
  painter.end();
  int inked = 0;
  for (int y = 0; y < page.height(); y += 2)
    for (int x = 0; x < page.width(); x += 2) inked += page.pixel(x, y) != qRgb(255, 255, 255);
  // Every second pixel in both directions makes 127500 samples, of which more than 500 must differ
  // from the white fill.
  EXPECT_GT(inked, 500);

  view_.SetViewKind(TSchedulerView::Month);
  // Takes layout and days from the view as it stands, so the month view gives a single month page.
  const auto month = SchedulerPagesOf(view_, "Kalender");
  ASSERT_TRUE(month->Paginate(a4, &error));
  EXPECT_EQ(month->PageCount(), 1);
  EXPECT_TRUE(month->PageTexts(0).contains("Dezember 2026"));
  // The fifth occurrence is on 1 January, so it counts among the days after the month's end that
  // the page also shows.
  EXPECT_EQ(month->PageTexts(0).filter("Backup").size(), 5);
}

TEST(DateNavigator, TwoRowsOfMonthsClicksAndArrows) {
  App();
  TDateNavigator nav;
  // A month is 7 * 22 + 8 = 162 pixels wide, so a width of 400 holds two of them side by side.
  nav.resize(400, nav.sizeHint().height());
  nav.SetFirstMonth(QDate(2026, 12, 1));
  nav.SetSelection({kMonday, kMonday.addDays(1)});
  nav.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&nav));
  EXPECT_EQ(nav.Rows(), 2);
  ASSERT_EQ(nav.Columns(), 2);
  EXPECT_EQ(nav.Months(), (std::vector<QDate>{{2026, 12, 1}, {2027, 1, 1}, {2027, 2, 1}, {2027, 3, 1}}));
  QDate clicked;
  nav.OnDateClicked = [&](const QDate& d) { clicked = d; };
  QTest::mouseClick(&nav, Qt::LeftButton, {}, nav.DayRect(QDate(2027, 2, 14)).center().toPoint());
  EXPECT_EQ(clicked, QDate(2027, 2, 14));
  // The right arrow in the last month's title, then the left one in the first.
  const QRectF march = nav.DayRect(QDate(2027, 3, 1));
  // The x is 8 pixels inside the right border of the second column, 2 * 162 - 8 = 316. 1 March
  // 2027 is a Monday and stands in its month's first row of days, so two rows of 22 above it lead
  // to the title. The point has to change with the cell size.
  QTest::mouseClick(&nav, Qt::LeftButton, {}, QPoint(2 * (7 * 22 + 8) - 8, int(march.top()) - 2 * 22 + 6));
  EXPECT_EQ(nav.FirstMonth(), QDate(2027, 1, 1));
  // The first month's title is at the top left, so its arrow needs no calculation.
  QTest::mouseClick(&nav, Qt::LeftButton, {}, QPoint(8, 8));
  EXPECT_EQ(nav.FirstMonth(), QDate(2026, 12, 1));
  // A selection outside the months brings its month first.
  nav.SetSelection({QDate(2027, 6, 2)});
  EXPECT_EQ(nav.FirstMonth(), QDate(2027, 6, 1));
  ExpectNotBlank(nav, "scheduler-navigator");
}

TEST(EventEditorForm, OkStoresEscapeCancelsAndARefusedSaveStaysOpen) {
  App();
  TEventFields fields;
  fields.Subject = "Wartung";
  fields.Start = At(kMonday, 10);
  fields.Finish = At(kMonday, 11);
  fields.Resources = {3, 7};
  std::vector<TEventFields> stored;
  std::vector<QString> errors;
  bool store_ok = true;
  // Every call is recorded before it is answered, so an attempt that is refused also appears in
  // stored.
  const auto store = [&](const TEventFields& f) {
    stored.push_back(f);
    return store_ok;
  };
  const auto error = [&](const QString& m) { errors.push_back(m); };
  {
    TEventEditorForm form(fields, store, error, {{3, "Raum 1"}, {7, "Beamer"}});
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ExpectNotBlank(form, "scheduler-event-editor");
    form.findChild<QLineEdit*>("Subject")->setText("Wartung Server");
    form.findChild<QLineEdit*>("Location")->setText("Keller");
    // The finish before the start: refused with the message, the dialog stays.
    form.findChild<QDateTimeEdit*>("Finish")->setDateTime(At(kMonday, 9));
    form.findChild<QPushButton*>("OkButton")->click();
    EXPECT_EQ(errors, std::vector<QString>{kFinishBeforeStartMessage});
    // The form checks the times itself and does not call store with a finish before the start.
    EXPECT_TRUE(stored.empty());
    EXPECT_TRUE(form.isVisible());
    // A store that fails keeps the dialog open with what was typed.
    form.findChild<QDateTimeEdit*>("Finish")->setDateTime(At(kMonday, 12));
    store_ok = false;
    form.findChild<QPushButton*>("OkButton")->click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.findChild<QLineEdit*>("Subject")->text(), "Wartung Server");
    store_ok = true;
    // Changed after the refused save, to show that the second attempt reads the controls again.
    form.findChild<QCheckBox*>("Reminder")->setChecked(true);
    form.findChild<QPushButton*>("OkButton")->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // The refused attempt and the accepted one; the wrong finish never got this far.
    ASSERT_EQ(stored.size(), 2u);
    const TEventFields& f = stored.back();
    EXPECT_EQ(f.Subject, "Wartung Server");
    EXPECT_EQ(f.Location, "Keller");
    EXPECT_EQ(f.Finish, At(kMonday, 12));
    EXPECT_TRUE(f.Reminder);
    // The resource was not touched: both stay.
    EXPECT_EQ(f.Resources, (std::vector<int>{3, 7}));
  }
  {
    stored.clear();
    TEventEditorForm form(fields, store, error, {{3, "Raum 1"}, {7, "Beamer"}});
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Index 2 is resource 7, the second in the list, because the resources begin at index 1.
    form.findChild<QComboBox*>("Resource")->setCurrentIndex(2);
    // Carries what the controls hold into the editor's fields, without storing or closing.
    form.TakeFields();
    EXPECT_EQ(form.Editor().Fields().Resources, std::vector<int>{7});
    form.findChild<QLineEdit*>("Subject")->setText("anders");
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.Editor().Closed());
    // Closed and saved are kept apart: Escape ends the editor, but the changed subject goes
    // nowhere.
    EXPECT_FALSE(form.Editor().Saved());
    EXPECT_TRUE(stored.empty());
  }
}

TEST(RecurrenceEditorForm, ShowsAPatternAndGivesItBack) {
  App();
  // 25 December 2026 is a Friday; ordinal -1 with weekday 5 means the last Friday of the month, a
  // rule that the day of the month could not express.
  TRecurrencePattern last_friday = DefaultPattern(TRecurFrequency::Monthly, QDate(2026, 12, 25));
  last_friday.ByWeekday = true;
  last_friday.Ordinal = -1;
  last_friday.Weekday = 5;
  last_friday.End = TRecurrencePattern::AfterCount;
  last_friday.Count = 6;
  TRecurrencePattern weekly = DefaultPattern(TRecurFrequency::Weekly, kMonday);
  weekly.Weekdays = {1, 3};
  weekly.End = TRecurrencePattern::OnDate;
  weekly.Until = QDate(2027, 3, 1);
  for (const TRecurrencePattern& p : {last_friday, weekly}) {
    TRecurrenceEditorForm form(p);
    // An untouched form must return the same pattern, or opening and confirming it would change
    // the series.
    EXPECT_EQ(form.Pattern(), p);
    EXPECT_FALSE(form.Removed());
  }
  TRecurrenceEditorForm form(weekly);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  ExpectNotBlank(form, "scheduler-recurrence-editor");
  form.findChild<QCheckBox*>("Weekday5")->setChecked(true);
  form.findChild<QSpinBox*>("Interval")->setValue(2);
  // The ticked day joins those already there, and the list stays in weekday order.
  EXPECT_EQ(form.Pattern().Weekdays, (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(form.Pattern().Interval, 2);
  form.findChild<QPushButton*>("RemoveButton")->click();
  // Removing also accepts the dialog, so a caller has to ask Removed() before it uses the pattern.
  EXPECT_TRUE(form.Removed());
  EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST(EventEditorForm, TheSeriesButtonPutsTheRuleIntoTheFields) {
  App();
  TEventFields fields;
  fields.Start = At(kMonday, 10);
  fields.Finish = At(kMonday, 11);
  TEventEditorForm form(fields, [](const TEventFields&) { return true; }, [](const QString&) {}, {});
  TRecurrencePattern p = DefaultPattern(TRecurFrequency::Weekly, kMonday);
  // Takes the place of the recurrence dialog and writes the rule directly into the fields, as a
  // user's choice would.
  form.EditRecurrence = [&](TEventEditorForm& f) { f.Editor().Fields().Recurrence = RuleOfPattern(p); };
  form.findChild<QLineEdit*>("Subject")->setText("Jour fixe");
  form.findChild<QPushButton*>("RecurrenceButton")->click();
  ASSERT_TRUE(form.Editor().Fields().Recurrence.has_value());
  EXPECT_EQ(*form.Editor().Fields().Recurrence, RuleOfPattern(p));
  // What was typed before stays.
  EXPECT_EQ(form.Editor().Fields().Subject, "Jour fixe");
}

TEST(ReminderTimer, ShowsADueReminderOnceDismissAndAFailedRead) {
  App();
  TFixedClock clock(At(kMonday, 10, 30));
  // Fifteen minutes before 11:00 makes the reminder due at 10:45.
  const TReminder r{"{A}", "Wartung", At(kMonday, 11), ReminderDateFor(At(kMonday, 11), 15)};
  std::vector<TReminder> table{r};
  bool fail = false;
  int reads = 0;
  TReminderWindow window;
  // The timer gets clock, read function and window from outside. The read returns nothing when it
  // fails, which differs from an empty list, the sign that no reminder is left.
  TReminderTimer timer(
      clock,
      [&]() -> std::optional<std::vector<TReminder>> {
        ++reads;
        if (fail) return std::nullopt;
        return table;
      },
      window);
  std::vector<QString> dismissed;
  // Clearing the table stands for the stored dismissal, so later reads no longer find the
  // reminder. True reports success.
  window.OnDismiss = [&](const TReminder& d) {
    dismissed.push_back(d.EventId);
    table.clear();
    return true;
  };
  std::vector<int> snoozed;
  window.OnSnooze = [&](const TReminder& s, int minutes) {
    snoozed.push_back(minutes);
    // The new date counts from the clock's present time, not from the event's start: snoozed at
    // 10:45 by 5 minutes, it is due at 10:50.
    table = {TReminder{s.EventId, s.Caption, s.Start, SnoozedReminderDate(clock.Now(), minutes)}};
    return true;
  };
  // At 10:30 the reminder is read but not yet due, so the window stays closed.
  timer.Check();
  EXPECT_FALSE(window.isVisible());
  // Now it is exactly 10:45; a reminder is due at its date and not only after it.
  clock.Advance(15 * 60);
  timer.Check();
  EXPECT_TRUE(window.isVisible());
  ASSERT_EQ(window.Reminders().size(), 1u);
  ExpectNotBlank(window, "scheduler-reminder");
  // Snoozed by the interval chosen, 5 minutes unless changed: due again then, once.
  EXPECT_EQ(window.SnoozeMinutes(), kDefaultSnoozeMinutes);
  window.findChild<QPushButton*>("SnoozeButton")->click();
  EXPECT_EQ(snoozed, std::vector<int>{5});
  EXPECT_FALSE(window.isVisible());
  // The clock still says 10:45 and the snoozed date is 10:50, so the check must not bring the
  // window back at once.
  timer.Check();
  EXPECT_FALSE(window.isVisible());
  clock.Advance(5 * 60);
  timer.Check();
  // The second check finds the same due reminder again and must not add it to the window twice.
  timer.Check();
  ASSERT_EQ(window.Reminders().size(), 1u);
  window.findChild<QPushButton*>("DismissButton")->click();
  EXPECT_EQ(dismissed, std::vector<QString>{"{A}"});
  EXPECT_FALSE(window.isVisible());
  // A failed read (its message shown by the read) stops the timer until the next connection.
  fail = true;
  timer.Start();
  timer.Check();
  EXPECT_TRUE(timer.Waiting());
  EXPECT_FALSE(timer.Timer().isActive());
  const int before = reads;
  // While the timer waits, a check returns without reading, so a lost connection does not bring up
  // its message again and again.
  timer.Check();
  EXPECT_EQ(reads, before);
  fail = false;
  // Resume ends the waiting without reading by itself; the one extra read comes from the check
  // after it.
  timer.Resume();
  timer.Check();
  EXPECT_EQ(reads, before + 1);
  EXPECT_TRUE(timer.Timer().isActive());
}

}  // namespace
}  // namespace ui
