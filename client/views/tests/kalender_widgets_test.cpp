// The calendar view offscreen in the main window: made at the connection and its event
// dialog used before the tab shows, the "Kalender" tab with the week of today and fixture
// events, keys, the linked items, the print preview, the resource editor and a reminder.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <filesystem>

#include "client/SettingsStore.h"
#include "engine/components/varnexdb_session.h"
#include "client/views/tests/views_test_support.h"
#include "client/views/tests/widgets_test_support.h"
#include "client/views/widgets/KalenderMainView.h"
#include "ui/GridPrintPreview.h"

namespace client::views {
namespace {

using platform::db::Variant;

// Notes the tag of each run instead of showing a dialog. The list belongs to the fixture and is
// held by reference, so the record outlives the dialog object that the form's factory creates.
struct TRecordingDialog : TSharedDialog {
  explicit TRecordingDialog(std::vector<int>& runs) : runs_(runs) {}
  void Run(int tag) override { runs_.push_back(tag); }
  std::vector<int>& runs_;
};

// Builds a whole main window over a temporary database, with a fixed clock and scripted message
// answers. Dialogs that would wait for a user are replaced by hooks, so each test runs straight
// through.
class KalenderWidgetsTest : public ::testing::Test {
 protected:
  // The date is today's real one and only the time is fixed, at 10:00. Expected dates therefore
  // have to be derived from the clock.
  KalenderWidgetsTest() : clock_(ui::WallTime(QDate::currentDate(), QTime(10, 0))) {
    App();
    // Set before the window exists, because the calendar view is created during FormShow and has
    // to find this clock from the start.
    TKalenderMainWidget::SetClock(&clock_);
    folder_.MakeDatabase();
    dm_ = std::make_unique<TDM>(msgs_, folder_.App());
    window_ = std::make_unique<TMainWindow>(*dm_, false);
    // The factory runs only when the form needs the dialog, and by then it uses the fixture
    // through the captured pointer.
    window_->Form().RegisterDialog(kInventarEditDialog,
                                   [this] { return std::make_unique<TRecordingDialog>(item_editor_runs_); });
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    EXPECT_TRUE(window_->Form().FormShow());
  }
  ~KalenderWidgetsTest() override {
    // The window goes first, while the data module, the clock and the run list it refers to still
    // exist. Only then is the shared clock pointer cleared, so it cannot point to a destroyed
    // member in the next test.
    window_.reset();
    TKalenderMainWidget::SetClock(nullptr);
  }
  // Gives null when the view is missing or is of another type, so tests check the result before
  // using it.
  TKalenderMainWidget* Calendar() const {
    auto* dock = dynamic_cast<TKalenderMainDock*>(window_->Form().View(kKalenderView));
    return dock ? dock->View() : nullptr;
  }
  // A row stored through the view's table.
  void Add(const QString& caption, const ui::TWallTime& start, int minutes, const QByteArray& rule = {},
           const QStringList& uids = {}) {
    TCalendarEvent e = NewEvent(start, "", caption, "", uids);
    // NewEvent sets the finish to the start, so the length is added here: 09:00 with 90 minutes
    // ends at 10:30.
    e[cfFinish] = DateTimeValue(start.addSecs(minutes * 60));
    // The rule text and the pattern type are set together; without a rule the event stays a single
    // one.
    if (!rule.isEmpty()) {
      e[cfEventType] = Variant(int32_t{ui::etPattern});
      e[cfRecurrenceInfo] = Variant::FromBytes(std::vector<uint8_t>(rule.begin(), rule.end()));
    }
    // A failed assertion leaves only this helper, not the test that called it. The row goes to the
    // database, and the view shows it after a Reload.
    ASSERT_TRUE(SaveEvent(*dm_, Calendar()->Form().EventTable(), e));
  }
  // Events placed relative to this day fall in the displayed week on whatever weekday the test
  // runs.
  QDate Monday() const { return ui::WeekStart(clock_.Now().date()); }

  testing::TProgramFolder folder_;
  ScriptedMessages msgs_;
  ui::TFixedClock clock_;
  std::unique_ptr<TDM> dm_;
  std::unique_ptr<TMainWindow> window_;
  std::vector<int> item_editor_runs_;
};

TEST_F(KalenderWidgetsTest, TheCalendarTabShowsTodaysWeekWithItsEvents) {
  TKalenderMainWidget* cal = Calendar();
  ASSERT_NE(cal, nullptr);  // made at the connection, before its tab
  EXPECT_EQ(window_->Pages().count(), 0);
  // The hook works before the tab was ever shown: OK stores the event.
  std::vector<QString> edited;
  // Stands in for the dialog's own wait for the user: it is called with the filled form and
  // presses OK by the button's object name.
  cal->RunEventEditor = [&](ui::TEventEditorForm& f) {
    edited.push_back(f.Editor().Fields().Subject);
    f.findChild<QPushButton*>("OkButton")->click();
  };
  // The hook has finished when this call returns, so the stored row can be read at once.
  window_->Form().OpenEventDialog(ui::WallTime(Monday(), QTime(13, 0)), "Lager", "Inventur", "", {"{U1}", "{U2}"});
  EXPECT_EQ(dm_->SqlGetStr("SELECT INVUID FROM TCALENDAR"), "{U1},{U2}");
  Add("Wartung Drucker", ui::WallTime(Monday(), QTime(9, 0)), 90);
  // The rule names Monday to Friday, so this one row gives five entries in the week.
  Add("Datensicherung", ui::WallTime(Monday(), QTime(8, 0)), 30, "RRULE:FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR");
  Add("Lieferung Notebooks", ui::WallTime(Monday().addDays(2), QTime(11, 0)), 60);
  // From midnight, 24 * 60 minutes fill exactly one whole day.
  Add("Lizenz läuft aus", ui::WallTime(Monday().addDays(3), QTime(0, 0)), 24 * 60);
  // The rows above were saved past the view's display, which has to read them again before the tab
  // is checked.
  cal->Form().Reload();
  // The order of these inserts matters: the double click on the second item is expected to run the
  // item editor with 2.
  dm_->SqlExecute("INSERT INTO TINVENTAR (INV_NAME, UID) VALUES ('Notebook 1', '{U1}')");
  dm_->SqlExecute("INSERT INTO TINVENTAR (INV_NAME, UID) VALUES ('Notebook 2', '{U2}')");

  window_->Action("acKalenderShow")->trigger();
  ASSERT_EQ(window_->Pages().count(), 1);
  EXPECT_EQ(window_->Pages().tabText(0), "Kalender");
  // The tab holds the same widget that existed before it was opened, not a second calendar.
  EXPECT_EQ(window_->Pages().widget(0), cal);
  EXPECT_EQ(cal->Scheduler().ViewKind(), ui::TSchedulerView::Week);
  EXPECT_EQ(cal->Scheduler().Days().front(), Monday());
  EXPECT_TRUE(cal->Action("acViewWeek")->isChecked());
  EXPECT_EQ(cal->Navigator().Rows(), 2);
  EXPECT_FALSE(cal->Action("acKalenderOutlookSync")->isEnabled());
  EXPECT_FALSE(cal->Action("acOutlookKalenderSync")->isEnabled());
  // Five occurrences of the series, four single events.
  EXPECT_EQ(cal->Scheduler().Shown().size(), 9u);
  QCoreApplication::processEvents();
  ExpectNotBlank(*window_, "kalender");

  // The event with two items lists both; a double click opens the item editor.
  int inventur = -1;
  // Shown holds the entries on display, and each one's Event is an index into Events. Occurrences
  // of a series share an event, so the position in Shown is kept, as that is what SelectShown
  // takes.
  for (size_t i = 0; i < cal->Scheduler().Shown().size(); ++i)
    if (cal->Scheduler().Events()[static_cast<size_t>(cal->Scheduler().Shown()[i].Event)].Caption == "Inventur")
      inventur = static_cast<int>(i);
  ASSERT_GE(inventur, 0);
  cal->Scheduler().SelectShown(inventur);
  ASSERT_EQ(cal->Items().topLevelItemCount(), 2);
  EXPECT_EQ(cal->Items().topLevelItem(0)->text(0), "Notebook 1");
  // The signal is emitted directly, so the check does not depend on where the item is drawn.
  emit cal->Items().itemDoubleClicked(cal->Items().topLevelItem(1), 0);
  EXPECT_EQ(item_editor_runs_, std::vector<int>{2});

  // From Monday, Right and Enter open Tuesday's first event.
  edited.clear();
  // Rejecting closes the editor without saving, so the key test leaves the events as they are.
  cal->RunEventEditor = [&](ui::TEventEditorForm& f) {
    edited.push_back(f.Editor().Fields().Subject);
    f.reject();
  };
  cal->SelectDay(Monday(), true);
  cal->Scheduler().setFocus();
  // Right moves the selection from Monday to Tuesday, where the daily series has the only entry.
  // Enter then has to open that one.
  QTest::keyClick(&cal->Scheduler(), Qt::Key_Right);
  QTest::keyClick(&cal->Scheduler(), Qt::Key_Return);
  EXPECT_EQ(edited, std::vector<QString>{"Datensicherung"});

  // Month, then week: the selected day's week again.
  cal->SelectDay(Monday().addDays(16), false);
  cal->Action("acViewMonth")->trigger();
  EXPECT_EQ(cal->Scheduler().ViewKind(), ui::TSchedulerView::Month);
  cal->Action("acViewWeek")->trigger();
  EXPECT_EQ(cal->Scheduler().Days().front(), Monday().addDays(14));
  cal->Action("acViewWorkWeek")->trigger();
  // The expected days come from the clock's date, not from the day selected two weeks ahead.
  EXPECT_EQ(cal->Scheduler().Days(), ui::VisibleDays(ui::TSchedulerView::WorkWeek, clock_.Now().date()));
}

TEST_F(KalenderWidgetsTest, ASaveWhileTheTableIsLockedShowsOneMessageAndKeepsTheDialog) {
  TKalenderMainWidget* cal = Calendar();
  ASSERT_NE(cal, nullptr);
  // Taken before the dialog opens and released inside the hook, so the first OK meets the lock and
  // the second one does not.
  testing::THeldTable held(dm_->DatabaseDir(), kCalendarTable);
  // Drops whatever was reported during start-up, so the count below belongs to the saves alone.
  msgs_.Clear();
  bool still_open = false;
  QString kept;
  cal->RunEventEditor = [&](ui::TEventEditorForm& f) {
    // The hook replaces the step that would show the form. Without this call isVisible would be
    // false whether or not the failed save closed it.
    f.show();
    f.findChild<QLineEdit*>("Subject")->setText("Gesperrt");
    f.findChild<QPushButton*>("OkButton")->click();
    still_open = f.isVisible();
    // Copied while the form exists, since it is not available to the checks after the call.
    kept = f.findChild<QLineEdit*>("Subject")->text();
    held.Release();
    f.findChild<QPushButton*>("OkButton")->click();
  };
  window_->Form().OpenEventDialog(ui::WallTime(Monday(), QTime(9, 0)), "", "", "", {});
  // One message from the first click and none from the second.
  EXPECT_EQ(msgs_.Count(ScriptedMessages::Kind::kError), 1u);
  EXPECT_TRUE(still_open);
  EXPECT_EQ(kept, "Gesperrt");
  EXPECT_EQ(dm_->SqlGetStr("SELECT CAPTION FROM TCALENDAR"), "Gesperrt");
}

TEST_F(KalenderWidgetsTest, PrintPreviewOfTheWeeksWritesItsSettings) {
  TKalenderMainWidget* cal = Calendar();
  ASSERT_NE(cal, nullptr);
  window_->Action("acKalenderShow")->trigger();
  // Stays at -1 if the preview hook is never reached, which the page check would then reveal.
  int pages = -1;
  QString title;
  ui::SetPreviewShow([&](ui::TPageSource& source, QPrinter& printer, QString* error) {
    // The pages have to be laid out for the printer before they can be counted; a failure is
    // passed on to the caller.
    if (!source.Paginate(printer.pageLayout(), error)) return false;
    pages = source.PageCount();
    title = source.Title();
    return true;
  });
  cal->Action("acViewMonth")->trigger();
  cal->Action("acPrintPreview")->trigger();
  // The hook is global and its lambda refers to local variables of this test, so it is removed
  // before they go out of scope.
  ui::SetPreviewShow({});
  EXPECT_EQ(pages, 1);
  EXPECT_EQ(title, "Kalender");
  EXPECT_TRUE(std::filesystem::exists(PrintSettingsFile("Schedular")));
}

TEST_F(KalenderWidgetsTest, TheResourceEditorAddsAndDeletes) {
  TKalenderMainWidget* cal = Calendar();
  ASSERT_NE(cal, nullptr);
  // Adds two resources and deletes one, so that a single row has to be left once the dialog is
  // done.
  cal->RunResourceEditor = [&](TResourceDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Kalender Resource");
    d.AddResource();
    d.AddResource();
    d.show();
    ExpectNotBlank(d, "kalender-resource");
    EXPECT_EQ(d.List().model()->rowCount(), 2);
    d.List().selectRow(0);
    // The answer must be ready before the delete, which asks for confirmation before it removes
    // the row.
    msgs_.Answer(true);
    d.DeleteSelected();
    EXPECT_EQ(d.List().model()->rowCount(), 1);
  };
  EXPECT_EQ(cal->findChild<QLabel*>("ResourcePage")->text(), "Keine Resourcen");
  cal->Action("acShowResourceEdit")->trigger();
  ASSERT_EQ(cal->Form().ResourceRows().size(), 1u);
  EXPECT_EQ(cal->Form().ResourceRows()[0].Name, "Resource");
  // The scheduler shows it, under the navigator.
  EXPECT_EQ(cal->Scheduler().PageResources(), std::vector<int>{cal->Form().ResourceRows()[0].Id});
  // The en dash is given as UTF-8 bytes. The literal is split after \x93 because the digit 1 that
  // follows would otherwise be taken into the escape.
  EXPECT_EQ(cal->findChild<QLabel*>("ResourcePage")->text(), QString::fromUtf8("Resourcen 1\xE2\x80\x93" "1 von 1"));
}

TEST_F(KalenderWidgetsTest, AReminderShowsOnceAndDismissClearsIt) {
  TKalenderMainWidget* cal = Calendar();
  ASSERT_NE(cal, nullptr);
  cal->RunEventEditor = [&](ui::TEventEditorForm& f) {
    f.findChild<QCheckBox*>("Reminder")->setChecked(true);
    f.findChild<QPushButton*>("OkButton")->click();
  };
  window_->Form().OpenEventDialog(ui::WallTime(clock_.Now().date(), QTime(11, 0)), "", "Termin", "", {});
  // Check is called directly, so nothing waits for real time to pass. At 10:00 the reminder for
  // 11:00 is not due yet.
  cal->ReminderTimer().Check();
  EXPECT_FALSE(cal->ReminderWindow().isVisible());
  // 46 minutes on, the clock reads 10:46, 14 minutes before the event, and the reminder has to be
  // due.
  clock_.Advance(46 * 60);
  cal->ReminderTimer().Check();
  // A second check with the reminder already on show must not list it again, so one entry is
  // expected below.
  cal->ReminderTimer().Check();
  ASSERT_TRUE(cal->ReminderWindow().isVisible());
  ASSERT_EQ(cal->ReminderWindow().Reminders().size(), 1u);
  cal->ReminderWindow().findChild<QPushButton*>("DismissButton")->click();
  EXPECT_FALSE(cal->ReminderWindow().isVisible());
  // Dismissing clears the reminder date but keeps the event, so the row is still there to be
  // counted.
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TCALENDAR WHERE REMINDERDATE IS NULL"), 1);
}

}  // namespace
}  // namespace client::views
