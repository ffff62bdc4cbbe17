// The calendar view's logic over a real 5200 database with a view of the test's own: the
// event dialog through the main window's hook (INVUID, before the tab was shown), the linked
// items, the view switches and their AnchorDate rules, rights, drags of occurrences, deleting,
// reminders and the settings.
#include <gtest/gtest.h>

#include "client/ClientRoutines.h"
#include "client/SettingsStore.h"
#include "client/views/InventarEdit.h"
#include "client/views/KalenderMain.h"
#include "client/views/tests/views_test_support.h"

namespace client::views {
namespace {

using Kind = ScriptedMessages::Kind;
using platform::db::Variant;

// The date lies at the turn of the year on purpose of the week tests: its week begins on Monday,
// 28 December 2026, and its Friday is already 1 January 2027.
const QDate kToday(2026, 12, 30);  // a Wednesday

// Records what the form sends to its view and plays the user's part in the editor. Nothing is
// drawn, so the tests compare the recorded values directly.
struct TFakeKalenderView : IKalenderView {
  std::vector<ui::TSchedulerEvent> events;
  QDate selected = kToday;
  std::vector<QDate> days;
  // -1 is no view's tag, so a test can tell that ShowView has not been called yet.
  int tag = -1;
  std::vector<std::pair<QDate, bool>> selects;  // day, made visible
  std::vector<TLinkedItem> items;
  // What the user does in the editor: change the fields, then save (true) or cancel.
  std::function<bool(ui::TEventFields&)> user = [](ui::TEventFields&) { return true; };
  std::vector<bool> saves;

  void SetEvents(std::vector<ui::TSchedulerEvent> e) override { events = std::move(e); }
  void SetResources(const std::vector<TCalendarResource>&) override {}
  QDate SelectionStart() const override { return selected; }
  // A day outside the shown ones replaces them only when it is to be made visible; otherwise the
  // selection moves and the shown days stay. Each call is recorded in selects, even when it
  // changes nothing.
  void SelectDay(const QDate& day, bool make_visible) override {
    selected = day;
    selects.push_back({day, make_visible});
    if (make_visible && std::find(days.begin(), days.end(), day) == days.end()) days = {day};
  }
  void ShowView(int t, ui::TSchedulerView, const std::vector<QDate>& d) override {
    tag = t;
    days = d;
  }
  void SetNavigatorRows(int) override {}
  // The user's changes go into a copy, and the form's store callback runs before this returns.
  // saves takes the callback's result, so false means that storing was refused, while a cancelled
  // editor adds no entry at all.
  void EditEvent(const ui::TEventFields& fields, const ui::TEventEditor::TStore& store) override {
    ui::TEventFields f = fields;
    if (user(f)) saves.push_back(store(f));
  }
  void ShowLinkedItems(const std::vector<TLinkedItem>& i) override { items = i; }
  void ShowResourceEdit() override {}
  void ShowPrintPreview() override {}
};

class KalenderMainTest : public testing::TConnectedTest {
 protected:
  // The form is given main_ so that it can set the OpenEventDialog hook there, and a clock that
  // stands at 10:30. dm_ is already dereferenced here, so the base class must have created it in
  // its constructor, not in SetUp.
  KalenderMainTest() : main_(*dm_, main_view_), clock_(ui::WallTime(kToday, QTime(10, 30))) {
    form_ = std::make_unique<TfmKalenderMain>(*dm_, &main_, clock_);
    form_->SetView(&view_);
  }
  int Rows() { return dm_->SqlGetInt("SELECT COUNT(*) FROM TCALENDAR"); }
  // A stored event; its row index in the form.
  int AddEvent(const QString& caption, const ui::TWallTime& start, int minutes, const QByteArray& rule = {}) {
    TCalendarEvent e = NewEvent(start, "", caption, "", {});
    e[cfFinish] = DateTimeValue(start.addSecs(minutes * 60));
    if (!rule.isEmpty()) {
      e[cfEventType] = Variant(int32_t{ui::etPattern});
      e[cfRecurrenceInfo] = Variant::FromBytes(std::vector<uint8_t>(rule.begin(), rule.end()));
    }
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns int.
    EXPECT_TRUE(SaveEvent(*dm_, form_->EventTable(), e));
    form_->Reload();
    for (size_t i = 0; i < form_->Rows().size(); ++i)
      if (form_->Rows()[i][cfID] == e[cfID]) return static_cast<int>(i);
    return -1;
  }
  // Expands the view's events over 40 days on either side of today and picks one occurrence.
  // s.Event is an index into view_.events, so the view must hold the events in the order of the
  // form's rows. A single event has the index -1, the occurrences of a series count from 0. If
  // none fits, the test is marked as failed and goes on with an empty event.
  ui::TShownEvent ShownOf(int row, int index) const {
    std::vector<ui::TEventRecurrence> times;
    for (const ui::TSchedulerEvent& e : view_.events) times.push_back(e.Times);
    for (const ui::TShownEvent& s : ui::ShownEvents(times, ui::WallTime(kToday.addDays(-40), QTime(0, 0)),
                                                    ui::WallTime(kToday.addDays(40), QTime(0, 0))))
      if (s.Event == row && s.RecurrenceIndex == index) return s;
    ADD_FAILURE() << "no occurrence " << index << " of row " << row;
    return {};
  }

  testing::TFakeMainView main_view_;
  TMainFm main_;
  ui::TFixedClock clock_;
  TFakeKalenderView view_;
  // Declared last so that it is destroyed first: the form still refers to the main window, the
  // clock and the view, and it takes its hook out of main_ when it goes.
  std::unique_ptr<TfmKalenderMain> form_;
};

TEST_F(KalenderMainTest, TheHookStoresANewEventWithItsItemsAsCommaText) {
  ASSERT_TRUE(main_.OpenEventDialog);
  const ui::TWallTime at = ui::WallTime(kToday, QTime(14, 0));
  // Before the tab was ever shown (InitForm not run), as the contract editor calls it.
  main_.OpenEventDialog(at, "Lager", "Wartung", "Filter tauschen", {"{U1}", "{U2}"});
  // One entry, and true: the editor was opened once and the form stored what it returned.
  ASSERT_EQ(view_.saves, std::vector<bool>{true});
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(dm_->SqlGetStr("SELECT INVUID FROM TCALENDAR"), "{U1},{U2}");
  EXPECT_EQ(dm_->SqlGetStr("SELECT LOCATION FROM TCALENDAR"), "Lager");
  EXPECT_EQ(dm_->SqlGetStr("SELECT MESSAGE FROM TCALENDAR"), "Filter tauschen");
  ASSERT_EQ(view_.events.size(), 1u);
  EXPECT_EQ(view_.events[0].Caption, "Wartung");
  EXPECT_EQ(view_.events[0].Times.Start, at);

  // Without UIDs INVUID stays Null; a cancelled editor stores nothing.
  main_.OpenEventDialog(at, "", "Ohne", "", {});
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TCALENDAR WHERE INVUID IS NULL"), 1);
  view_.user = [](ui::TEventFields&) { return false; };
  main_.OpenEventDialog(at, "", "Abgebrochen", "", {});
  EXPECT_EQ(Rows(), 2);
  // The hook leads into the form, so the form has to clear it on destruction; otherwise the main
  // window would call an object that is gone.
  form_.reset();
  EXPECT_FALSE(main_.OpenEventDialog);
}

TEST_F(KalenderMainTest, TheItemEditorsNewEventStoresTheItem) {
  dm_->SqlExecute(
      "INSERT INTO TINVENTAR (INV_NAME, INV_STANDORT, INV_MODEL, UID) VALUES ('Drucker 3', 'Lager', 'LJ 4', '{UID-3}')");
  const int id = dm_->SqlGetInt("SELECT MAX(INVENTAR_ID) FROM TINVENTAR");
  TfmInventarEdit editor(*dm_);
  // The event must start at the item editor's own time, 15:45. The calendar's clock stands at
  // 10:30, so a start taken from there would show in the comparison below.
  editor.Now = [] { return DateTimeValue(ui::WallTime(kToday, QTime(15, 45))).AsDateTime(); };
  ASSERT_TRUE(editor.Prepare(id));
  editor.NewCalendarEvent(main_.OpenEventDialog);
  editor.Finish(2);
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(dm_->SqlGetStr("SELECT CAPTION FROM TCALENDAR"), "Drucker 3");
  EXPECT_EQ(dm_->SqlGetStr("SELECT LOCATION FROM TCALENDAR"), "Lager");
  EXPECT_EQ(dm_->SqlGetStr("SELECT INVUID FROM TCALENDAR"), "{UID-3}");
  const std::string body = dm_->SqlGetStr("SELECT MESSAGE FROM TCALENDAR");
  // rfind with position 0 tests only the beginning of the text, so the lines after the model are
  // left open here.
  EXPECT_EQ(body.rfind("Name: Drucker 3 [" + std::to_string(id) + "]\r\nModel: LJ 4\r\n", 0), 0u) << body;
  ASSERT_EQ(form_->Rows().size(), 1u);
  EXPECT_EQ(WallTimeOf(form_->Rows()[0][cfStart]), ui::WallTime(kToday, QTime(15, 45)));
  // Without a calendar nothing happens.
  editor.NewCalendarEvent({});
}

TEST_F(KalenderMainTest, SelectingAnEventListsItsItems) {
  dm_->SqlExecute("INSERT INTO TINVENTAR (INV_NAME, UID) VALUES ('Drucker', '{U1}')");
  // The doubled quote is SQL's escape, so the stored UID is {U'2}. The lookup has to escape it
  // again in its filter, or the query would break at the quote.
  dm_->SqlExecute("INSERT INTO TINVENTAR (INV_NAME, UID) VALUES ('Beamer', '{U''2}')");
  dm_->SqlExecute("INSERT INTO TINVENTAR (INV_NAME, UID) VALUES ('Anderes', '{U3}')");
  main_.OpenEventDialog(ui::WallTime(kToday, QTime(9, 0)), "", "Zwei", "", {"{U1}", "{U'2}"});
  main_.OpenEventDialog(ui::WallTime(kToday, QTime(10, 0)), "", "Weg", "", {"{GONE}"});
  main_.OpenEventDialog(ui::WallTime(kToday, QTime(11, 0)), "", "Keine", "", {});
  ASSERT_EQ(form_->Rows().size(), 3u);
  // Rows are looked up by caption, so the test does not depend on the order in which the form
  // loads them.
  const auto row_of = [&](const char* caption) {
    for (size_t i = 0; i < form_->Rows().size(); ++i)
      if (EventText(form_->Rows()[i][cfCaption]) == caption) return static_cast<int>(i);
    return -1;
  };
  form_->SelectionChanged(row_of("Zwei"));
  EXPECT_EQ(view_.items, (std::vector<TLinkedItem>{{1, "Drucker"}, {2, "Beamer"}}));
  // Deleted items list nothing; no UIDs and no selection close the list.
  form_->SelectionChanged(row_of("Weg"));
  EXPECT_TRUE(view_.items.empty());
  // "Zwei" is selected again before each of the next checks so that the list is filled; otherwise
  // an empty list left over from the step before would pass.
  form_->SelectionChanged(row_of("Zwei"));
  form_->SelectionChanged(row_of("Keine"));
  EXPECT_TRUE(view_.items.empty());
  form_->SelectionChanged(row_of("Zwei"));
  form_->SelectionChanged(-1);
  EXPECT_TRUE(view_.items.empty());
  EXPECT_EQ(msgs_.Count(Kind::kError), 0u);
  // Blanks, commas and line breaks all separate UIDs, and a text with nothing but separators gives
  // no filter at all instead of an empty IN list.
  EXPECT_EQ(LinkedItemsFilter("{A}, {B}\r\n{C}"), "UID IN('{A}','{B}','{C}')");
  EXPECT_EQ(LinkedItemsFilter(" "), "");
}

TEST_F(KalenderMainTest, ViewSwitchesKeepTheAnchor) {
  form_->InitForm();
  EXPECT_EQ(form_->AnchorDate, kToday);
  EXPECT_EQ(view_.tag, kViewTagWeek);
  EXPECT_EQ(view_.days.front(), QDate(2026, 12, 28));

  // Month, then week: the week of the former selection.
  view_.selected = QDate(2027, 1, 20);
  form_->ViewExecute(kViewTagMonth);
  EXPECT_EQ(view_.tag, kViewTagMonth);
  EXPECT_EQ(form_->AnchorDate, QDate(2027, 1, 20));
  EXPECT_EQ(view_.days.size(), 42u);
  form_->ViewExecute(kViewTagWeek);
  EXPECT_EQ(view_.days, ui::VisibleDays(ui::TSchedulerView::Week, QDate(2027, 1, 20)));

  // The work week is today's, whatever is selected.
  form_->ViewExecute(kViewTagWorkWeek);
  EXPECT_EQ(view_.days, (std::vector<QDate>{{2026, 12, 28}, {2026, 12, 29}, {2026, 12, 30}, {2026, 12, 31}, {2027, 1, 1}}));

  // Which tags scroll the selected day into view.
  const bool visible[] = {true, true, true, false, true, false, true, false, false};
  for (int tag = 0; tag < 9; ++tag) EXPECT_EQ(SwitchMakesVisible(tag), visible[tag]) << tag;
  // Clearing the record makes front() the first selection of the switch that follows and not one
  // of an earlier switch.
  view_.selects.clear();
  form_->ViewExecute(kViewTagMonth);
  ASSERT_FALSE(view_.selects.empty());
  EXPECT_FALSE(view_.selects.front().second);
  // The year, the agenda, the timeline and the Gantt views of the anchor; another tag changes
  // nothing.
  form_->ViewExecute(5);
  EXPECT_EQ(view_.days.size(), 365u);
  form_->ViewExecute(8);
  EXPECT_EQ(view_.days.front(), view_.selected);
  EXPECT_EQ(view_.days.size(), size_t{ui::kAgendaDays});
  form_->ViewExecute(6);
  EXPECT_EQ(view_.days, ui::VisibleDays(ui::TSchedulerView::GanttMonth, QDate(2027, 1, 20)));
  EXPECT_EQ(view_.days.size(), 31u);
  form_->ViewExecute(7);
  EXPECT_EQ(view_.days, std::vector<QDate>{QDate(2027, 1, 20)});
  form_->ViewExecute(4);
  EXPECT_EQ(view_.tag, 4);
  // Tag 9 lies beyond the last view, so both the view and the form's own tag stay at 4.
  form_->ViewExecute(9);
  EXPECT_EQ(view_.tag, 4);
  EXPECT_EQ(form_->ViewTag(), 4);
}

TEST_F(KalenderMainTest, SettingsAreKeptUnderTheSchedulerKey) {
  form_->InitForm();
  form_->ViewExecute(kViewTagMonth);
  // Closing is what writes the settings; without this call the second form below would have
  // nothing to read.
  EXPECT_TRUE(form_->CloseQuery());
  EXPECT_EQ(ReadRegString(platform::HKEY_CURRENT_USER, kSchedulerKey, "View"), "3");
  EXPECT_EQ(ReadRegInteger(platform::HKEY_CURRENT_USER, kSchedulerKey, "NavigatorRows"), 2);
  EXPECT_EQ(ReadRegInteger(platform::HKEY_CURRENT_USER, kSchedulerKey, "ResourcesPerPage"), 2);
  TFakeKalenderView other;
  // The second form gets no main window, so it sets no hook and leaves the one of form_ alone.
  TfmKalenderMain again(*dm_, nullptr, clock_);
  again.SetView(&other);
  again.InitForm();
  EXPECT_EQ(other.tag, kViewTagMonth);
  // A value that is no view keeps the one before.
  WriteRegString(platform::HKEY_CURRENT_USER, kSchedulerKey, "View", "x");
  again.LoadSettings();
  EXPECT_EQ(again.ViewTag(), kViewTagMonth);
}

TEST_F(KalenderMainTest, WithoutInsertRightANewEventIsRefused) {
  dm_->DBRecht = kAllRights & ~CANINSERT;
  main_.OpenEventDialog(ui::WallTime(kToday, QTime(9, 0)), "", "Nein", "", {"{U1}"});
  // The editor still opens without the right; the refusal comes when its result is stored, so the
  // entry is false instead of missing.
  EXPECT_EQ(view_.saves, std::vector<bool>{false});
  EXPECT_EQ(msgs_.Texts(Kind::kError), std::vector<std::string>{kNoRightsMessage});
  EXPECT_EQ(Rows(), 0);
  // Changing and deleting need their rights too.
  dm_->DBRecht = kAllRights;
  // The event is made with all rights, because the refusals below need a row that exists.
  // CANINSERT stays on afterwards, so only the rights to edit and delete are missing.
  const int row = AddEvent("Da", ui::WallTime(kToday, QTime(9, 0)), 60);
  dm_->DBRecht = kAllRights & ~CANEDIT & ~CANDELETE;
  msgs_.Clear();
  EXPECT_FALSE(form_->MoveEvent(ShownOf(row, -1), {ui::WallTime(kToday, QTime(10, 0)), ui::WallTime(kToday, QTime(11, 0))}));
  // The "Yes" is scripted so that the deletion fails for the missing right and not because the
  // question was denied.
  msgs_.Answer(true);
  EXPECT_FALSE(form_->DeleteShown(ShownOf(row, -1)));
  EXPECT_EQ(msgs_.Texts(Kind::kError), (std::vector<std::string>{kNoRightsMessage, kNoRightsMessage}));
  EXPECT_EQ(Rows(), 1);
}

TEST_F(KalenderMainTest, DragsAndDeletesOfASeries) {
  const int single = AddEvent("Einmal", ui::WallTime(kToday, QTime(9, 0)), 60);
  // The rule gives five occurrences at 08:00, from 30 December as index 0 to 3 January as index 4.
  const int series = AddEvent("Backup", ui::WallTime(kToday, QTime(8, 0)), 30, "RRULE:FREQ=DAILY;COUNT=5");
  ASSERT_GE(single, 0);
  ASSERT_GE(series, 0);
  const ui::TWallTime ten = ui::WallTime(kToday.addDays(1), QTime(10, 0));
  // A single event moves.
  ASSERT_TRUE(form_->MoveEvent(ShownOf(single, -1), {ten, ten.addSecs(3600)}));
  EXPECT_EQ(Rows(), 2);
  // An occurrence becomes a changed occurrence of its own; the series keeps its rule.
  const int series_row = [&] {
    for (size_t i = 0; i < form_->Rows().size(); ++i)
      if (EventText(form_->Rows()[i][cfCaption]) == "Backup") return static_cast<int>(i);
    return -1;
  }();
  // Index 2 is 1 January, 08:00. It goes to 31 December, 12:00 to 12:30, since ten is 10:00 on
  // that day and 7200 and 9000 seconds are added; its length of 30 minutes stays.
  ASSERT_TRUE(form_->MoveEvent(ShownOf(series_row, 2), {ten.addSecs(7200), ten.addSecs(9000)}));
  ASSERT_EQ(Rows(), 3);
  EXPECT_EQ(dm_->SqlGetInt("SELECT RECURRENCEINDEX FROM TCALENDAR WHERE EVENTTYPE = 2"), 2);
  EXPECT_EQ(dm_->SqlGetStr("SELECT CAPTION FROM TCALENDAR WHERE EVENTTYPE = 2"), "Backup");
  std::vector<ui::TEventRecurrence> times;
  for (const ui::TSchedulerEvent& e : view_.events) times.push_back(e.Times);
  const auto shown = ui::ShownEvents(times, ui::WallTime(kToday, QTime(0, 0)), ui::WallTime(kToday.addDays(7), QTime(0, 0)));
  int backups = 0, moved = 0;
  for (const ui::TShownEvent& s : shown) {
    if (view_.events[static_cast<size_t>(s.Event)].Caption != "Backup") continue;
    ++backups;
    if (s.Start == ten.addSecs(7200)) ++moved;
  }
  // Four occurrences come from the rule and one from the row of its own. If the changed row did
  // not hide the original on 1 January, there would be six.
  EXPECT_EQ(backups, 5);
  EXPECT_EQ(moved, 1);

  // Deleting occurrence 3 alone writes an EXDATE; a "No" keeps everything.
  msgs_.Answer(false);
  EXPECT_FALSE(form_->DeleteShown(ShownOf(series_row, 3)));
  // "Yes" confirms the deletion, and "No" to the second question limits it to this occurrence. Two
  // "Yes" answers, as further down, take the whole series.
  msgs_.Answer(true);
  msgs_.Answer(false);
  // Two rows are now called "Backup", the series and its changed occurrence, so the event type has
  // to decide as well.
  const auto pattern_row = [&] {
    for (size_t i = 0; i < form_->Rows().size(); ++i)
      if (EventText(form_->Rows()[i][cfCaption]) == "Backup" && form_->Rows()[i][cfEventType].AsInteger() == 1)
        return static_cast<int>(i);
    return -1;
  };
  ASSERT_TRUE(form_->DeleteShown(ShownOf(pattern_row(), 3)));
  bool excluded = false;
  for (const TCalendarEvent& e : form_->Rows())
    if (SchedulerEventOf(e).Times.EventType == ui::etPattern)
      excluded = SchedulerEventOf(e).Times.RecurrenceInfo.contains("\r\nEXDATE:20270102T080000");
  EXPECT_TRUE(excluded);
  // The rows stay: the single event, the series and its changed occurrence.
  EXPECT_EQ(Rows(), 3);
  // The whole series goes with its changed occurrence.
  msgs_.Answer(true);
  msgs_.Answer(true);
  // Any occurrence can stand for the series here. The row of the changed occurrence must go too,
  // or it would be left without its series; three rows become one.
  ASSERT_TRUE(form_->DeleteShown(ShownOf(pattern_row(), 0)));
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(dm_->SqlGetStr("SELECT CAPTION FROM TCALENDAR"), "Einmal");
  // Each question met a scripted answer, so no deletion asked more often than the test expects.
  EXPECT_EQ(msgs_.Unscripted(), 0);
}

TEST_F(KalenderMainTest, ARemindersDismissClearsItsDate) {
  main_.OpenEventDialog(ui::WallTime(kToday, QTime(11, 0)), "", "Termin", "", {});
  ASSERT_EQ(form_->Rows().size(), 1u);
  // Set only after the event was made, so the first editor saved it without a reminder and EditRow
  // is what adds one.
  view_.user = [](ui::TEventFields& f) {
    f.Reminder = true;
    f.ReminderMinutes = 15;
    return true;
  };
  form_->EditRow(0);
  auto reminders = form_->ReadReminders();
  ASSERT_TRUE(reminders.has_value());
  ASSERT_EQ(reminders->size(), 1u);
  // The reminder is the start less its minutes: 11:00 less 15 is 10:45. It is read although the
  // clock still stands at 10:30, so the list also holds reminders that are not due yet.
  EXPECT_EQ(reminders->front().ReminderDate, ui::WallTime(kToday, QTime(10, 45)));
  ASSERT_TRUE(form_->Snooze(reminders->front(), 10));
  // Snoozing counts from the clock: 10:30 and 10 minutes give 10:40, not 10:55 from the old
  // reminder and not 10:50 from the start.
  EXPECT_EQ(form_->ReadReminders()->front().ReminderDate, ui::WallTime(kToday, QTime(10, 40)));
  // This is still the copy read before the snooze, with 10:45 in it while the row holds 10:40, so
  // dismissing must not depend on the date matching.
  ASSERT_TRUE(form_->Dismiss(reminders->front()));
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TCALENDAR WHERE REMINDERDATE IS NULL"), 1);
  EXPECT_TRUE(form_->ReadReminders()->empty());
}

}  // namespace
}  // namespace client::views
