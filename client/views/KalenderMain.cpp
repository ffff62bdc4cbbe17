/*
 * Drives the calendar form between the event and resource tables and the view. Reload reads both
 * tables into memory, and ShowRows hands the view the events in the same order, so the view's
 * event numbers are indexes into rows_. Editing and moving change a copy of a row and pass it to
 * Store, which saves it and reloads; after that, older indexes no longer hold. Without a view the
 * data is still loaded but not shown.
 */
#include "client/views/KalenderMain.h"

#include <QRegularExpression>

#include <algorithm>
#include <exception>

#include "client/ClientRoutines.h"
#include "client/SettingsStore.h"
#include "client/views/InventarEdit.h"
#include "platform/db/sysutils.h"

namespace client::views {

using platform::db::Variant;

// The third value is the tag that KindOfTag maps and SaveSettings stores, so renumbering would
// change what a saved setting means.
const std::array<TKalenderAction, 9> kKalenderViewActions = {{
    {"acViewDay", "Tag", 0},
    {"acViewWorkWeek", "Arbeitswoche", 1},
    {"acViewWeek", "Woche", 2},
    {"acViewMonth", "Monat", 3},
    {"acViewTime", "Zeit", 4},
    {"acViewYear", "Jahr", 5},
    {"acViewGantMonth", "Monats- Planung", 6},
    {"acViewGantDay", "Tages- Planung", 7},
    {"acViewAgenda", "Agenda", 8},
}};

bool KalenderViewBuilt(int tag) { return tag >= 0 && tag <= 8; }

bool SwitchMakesVisible(int tag) { return tag == 0 || tag == 1 || tag == 2 || tag == 4 || tag == 6; }

namespace {

// Settings under the scheduler's key.
constexpr const char* kViewValue = "View";
constexpr const char* kNavigatorRowsValue = "NavigatorRows";
constexpr const char* kResourcesPerPageValue = "ResourcesPerPage";

ui::TSchedulerView KindOfTag(int tag) {
  switch (tag) {
    case kViewTagDay: return ui::TSchedulerView::Day;
    case kViewTagWorkWeek: return ui::TSchedulerView::WorkWeek;
    case kViewTagMonth: return ui::TSchedulerView::Month;
    case 4: return ui::TSchedulerView::Timeline;
    case 5: return ui::TSchedulerView::Year;
    case 6: return ui::TSchedulerView::GanttMonth;
    case 7: return ui::TSchedulerView::GanttDay;
    case 8: return ui::TSchedulerView::Agenda;
    default: return ui::TSchedulerView::Week;
  }
}

}  // namespace

// Two UIDs a and b give UID IN(a,b) with each one quoted. An event without UIDs gives an empty
// text, which SelectionChanged takes as no items rather than no filter.
std::string LinkedItemsFilter(const QString& invuid) {
  std::string list;
  for (const std::string& uid : SplitUidList(invuid.toStdString())) {
    if (!list.empty()) list += ",";
    list += QuotedSqlString(uid);
  }
  return list.empty() ? std::string() : "UID IN(" + list + ")";
}

TfmKalenderMain::TfmKalenderMain(TDM& dm, TMainFm* main, const ui::TClock& clock)
    : dm_(dm), main_(main), clock_(clock) {
  BindCalendarTable(dm_, events_, kCalendarTable);
  BindCalendarTable(dm_, resources_, kCalendarResourceTable);
  items_.SetSessionName(dm_.DBSession.SessionName());
  items_.SetDatabaseName(dm_.myDatabase.DatabaseName());
  items_.SetTableName("TINVENTAR");
  items_.SetIndexName("INVENTAR_ID_IDX");
  AnchorDate = clock_.Now().date();
  if (main_)
    main_->OpenEventDialog = [this](const ui::TWallTime& date, const QString& location, const QString& subject,
                                    const QString& body, const QStringList& uids) {
      OpenEventDialog(date, location, subject, body, uids);
    };
  if (dm_.myDatabase.Connected()) Reload();
}

TfmKalenderMain::~TfmKalenderMain() {
  // The callback holds this, so it has to be taken back before main_ could call into a form that
  // is gone.
  if (main_) main_->OpenEventDialog = nullptr;
}

void TfmKalenderMain::SetView(IKalenderView* view) {
  view_ = view;
  if (view_) {
    view_->SetNavigatorRows(navigator_rows_);
    ShowRows();
  }
}

void TfmKalenderMain::InitForm() {
  LoadSettings();
  AnchorDate = clock_.Now().date();
  if (!view_) return;
  view_->SetNavigatorRows(navigator_rows_);
  view_->SelectDay(AnchorDate, true);
  const int tag = view_tag_;
  view_tag_ = -1;
  ViewExecute(tag);
}

void TfmKalenderMain::ViewExecute(int tag) {
  if (!KalenderViewBuilt(tag) || !view_) return;
  // The day selected in the view becomes the anchor; today stands in when nothing valid is
  // selected.
  AnchorDate = view_->SelectionStart().isValid() ? view_->SelectionStart() : clock_.Now().date();
  view_->SelectDay(AnchorDate, SwitchMakesVisible(tag));
  view_tag_ = tag;
  // The work week is the one of today, not of the anchor.
  const QDate around = tag == kViewTagWorkWeek ? clock_.Now().date() : AnchorDate;
  view_->ShowView(tag, KindOfTag(tag), ui::VisibleDays(KindOfTag(tag), around));
}

void TfmKalenderMain::Reload() {
  try {
    if (!events_.Active()) events_.Open();
    if (!resources_.Active()) resources_.Open();
    // Each list is replaced only once its read has returned, so a failed read keeps the old rows,
    // and ShowRows below runs in either case.
    rows_ = ReadEvents(events_);
    resource_rows_ = ReadResources(resources_);
  } catch (const platform::db::EAbort&) {
    // A silent abort: its message was shown where it was raised.
  } catch (const std::exception& e) {
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
  }
  ShowRows();
}

void TfmKalenderMain::ShowRows() {
  if (!view_) return;
  std::vector<ui::TSchedulerEvent> events;
  events.reserve(rows_.size());
  for (const TCalendarEvent& row : rows_) events.push_back(SchedulerEventOf(row));
  view_->SetEvents(std::move(events));
  view_->SetResources(resource_rows_);
}

int TfmKalenderMain::RowOfId(const Variant& id) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i][cfID] == id) return static_cast<int>(i);
  return -1;
}

bool TfmKalenderMain::Store(TCalendarEvent& row) {
  if (!SaveEvent(dm_, events_, row)) return false;
  Reload();
  return true;
}

void TfmKalenderMain::Edit(const TCalendarEvent& row) {
  if (!view_) return;
  const ui::TEventFields before = EventFieldsOf(row);
  // The callback keeps copies of the row and its fields, since rows_ may be replaced by a Reload
  // before the user is done. Its result is Store's, so the view learns whether the save worked.
  view_->EditEvent(before, [this, row, before](const ui::TEventFields& after) {
    TCalendarEvent changed = row;
    ApplyEventFields(before, after, changed);
    return Store(changed);
  });
}

void TfmKalenderMain::OpenEventDialog(const ui::TWallTime& date, const QString& location, const QString& subject,
                                      const QString& body, const QStringList& uids) {
  Edit(NewEvent(date, location, subject, body, uids));
}

void TfmKalenderMain::EditRow(int row) {
  if (row >= 0 && row < static_cast<int>(rows_.size())) Edit(rows_[static_cast<size_t>(row)]);
}

void TfmKalenderMain::NewEventAt(const ui::TWallTime& start) {
  TCalendarEvent row = NewEvent(start, {}, {}, {}, {});
  // A new event lasts 30 minutes, counted in seconds: a start at 09:00 finishes at 09:30.
  row[cfFinish] = DateTimeValue(start.addSecs(30 * 60));
  Edit(row);
}

bool TfmKalenderMain::MoveEvent(const ui::TShownEvent& shown, const ui::TEventTimes& times) {
  if (shown.Event < 0 || shown.Event >= static_cast<int>(rows_.size())) return false;
  TCalendarEvent row = rows_[static_cast<size_t>(shown.Event)];
  if (shown.RecurrenceIndex >= 0 && SchedulerEventOf(row).Times.EventType == ui::etPattern) {
    // The occurrence becomes a row of its own that replaces it.
    const Variant pattern = row[cfID];
    // With the id Null and the parent set, the copy no longer stands for the pattern's own row,
    // which stays as it is.
    row[cfID] = Variant::Null();
    row[cfParentID] = pattern;
    row[cfEventType] = Variant(int32_t{ui::etChangedOccurrence});
    row[cfRecurrenceIndex] = Variant(int32_t{shown.RecurrenceIndex});
    row[cfRecurrenceInfo] = Variant::Null();
    row[cfSyncID] = Variant::Null();
    // The occurrence's times replace the pattern's ahead of the EventFieldsOf call, so the change
    // is measured from where the event was shown. A pattern begun on Monday whose Wednesday
    // occurrence is dragged to Thursday counts as moved from Wednesday to Thursday.
    row[cfStart] = DateTimeValue(shown.Start);
    row[cfFinish] = DateTimeValue(shown.Finish);
  }
  const ui::TEventFields before = EventFieldsOf(row);
  ui::TEventFields after = before;
  after.Start = times.Start;
  after.Finish = times.Finish;
  // An all-day event keeps the mark only if IsAllDay accepts the new times; a timed event does not
  // gain it by being moved.
  after.AllDay = before.AllDay && ui::IsAllDay(times.Start, times.Finish);
  ApplyEventFields(before, after, row);
  return Store(row);
}

bool TfmKalenderMain::DeleteShown(const ui::TShownEvent& shown) {
  if (shown.Event < 0 || shown.Event >= static_cast<int>(rows_.size())) return false;
  if (!dm_.Messages.AskYesNo(kDeleteEventQuestion)) return false;
  TCalendarEvent row = rows_[static_cast<size_t>(shown.Event)];
  const ui::TSchedulerEvent event = SchedulerEventOf(row);
  // Asked only for an occurrence of a series. No removes just this occurrence, by adding its start
  // to the pattern's exceptions; Yes goes on to delete the row and with it the series.
  if (event.Times.EventType == ui::etPattern && shown.RecurrenceIndex >= 0 &&
      !dm_.Messages.AskYesNo(kDeleteSeriesQuestion)) {
    std::optional<ui::TRecurrenceInfo> info = ui::ParseRecurrenceInfo(event.Times.RecurrenceInfo);
    // With a rule that cannot be parsed the exception has no place to go, and the stored text
    // stays untouched.
    if (!info) return false;
    info->ExDates.push_back({shown.Start, false});
    const QByteArray text = ui::FormatRecurrenceInfo(*info);
    row[cfRecurrenceInfo] = Variant::FromBytes(std::vector<uint8_t>(text.begin(), text.end()));
    return Store(row);
  }
  if (event.Times.EventType == ui::etChangedOccurrence) {
    // A changed occurrence is not deleted but retyped, so its row remains as the record that this
    // occurrence is gone.
    row[cfEventType] = Variant(int32_t{ui::etDeletedOccurrence});
    return Store(row);
  }
  if (!client::views::DeleteEvent(dm_, events_, row[cfID])) return false;
  // A pattern takes its changed and deleted occurrences with it.
  if (event.Times.EventType == ui::etPattern)
    for (const TCalendarEvent& child : rows_)
      if (child[cfParentID] == row[cfID] && !client::views::DeleteEvent(dm_, events_, child[cfID])) break;
  // Only after the loop, which walks rows_ while deleting; a Reload inside it would replace the
  // vector underfoot.
  Reload();
  return true;
}

void TfmKalenderMain::SelectionChanged(int row) {
  linked_.clear();
  std::string filter;
  if (row >= 0 && row < static_cast<int>(rows_.size()))
    filter = LinkedItemsFilter(EventText(rows_[static_cast<size_t>(row)][cfInvUID]));
  try {
    // Closed first, so the new filter applies from the opening on; with no row or no UIDs the
    // table stays closed and an empty list is shown.
    items_.Close();
    if (!filter.empty()) {
      items_.SetFilterText(filter);
      items_.SetFiltered(true);
      items_.Open();
      for (items_.First(); !items_.Eof(); items_.Next())
        linked_.push_back({items_.FieldByName("INVENTAR_ID")->AsInteger(),
                           QString::fromStdString(items_.FieldByName("INV_NAME")->AsString())});
    }
  } catch (const std::exception& e) {
    // Drops what was read before the failure, so no partial list is shown.
    linked_.clear();
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
  }
  if (view_) view_->ShowLinkedItems(linked_);
}

void TfmKalenderMain::OpenLinkedItem(int inventar_id) {
  if (!main_) return;
  if (TSharedDialog* editor = main_->Dialog(kInventarEditDialog)) editor->Run(inventar_id);
}

void TfmKalenderMain::acShowResourceEditExecute() {
  if (resource_dialog_open_ || !view_) return;
  // Guards against a second call while ShowResourceEdit is still running.
  resource_dialog_open_ = true;
  view_->ShowResourceEdit();
  resource_dialog_open_ = false;
  try {
    // Closed so that Reload opens the table anew and reads what the dialog changed.
    resources_.Close();
  } catch (const std::exception&) {
  }
  Reload();
}

void TfmKalenderMain::acPrintPreviewExecute() {
  if (view_) view_->ShowPrintPreview();
}

void TfmKalenderMain::acCloseExecute() {
  if (DoCloseFormMsg) DoCloseFormMsg(currentPageIndex);
}

bool TfmKalenderMain::CloseQuery() {
  SaveSettings();
  try {
    events_.Close();
    resources_.Close();
    items_.Close();
  } catch (const std::exception&) {
  }
  return true;
}

void TfmKalenderMain::LoadSettings() {
  using platform::HKEY_CURRENT_USER;
  const std::string view = ReadRegString(HKEY_CURRENT_USER, kSchedulerKey, kViewValue);
  // Tags are one digit, so "6" gives 6; an empty, longer or out-of-range text such as "9" keeps
  // the present tag.
  if (view.size() == 1 && KalenderViewBuilt(view[0] - '0'))
    view_tag_ = view[0] - '0';
  if (const int rows = ReadRegInteger(HKEY_CURRENT_USER, kSchedulerKey, kNavigatorRowsValue); rows >= 1 && rows <= 4)
    navigator_rows_ = rows;
  if (const int n = ReadRegInteger(HKEY_CURRENT_USER, kSchedulerKey, kResourcesPerPageValue); n >= 1 && n <= 8)
    resources_per_page_ = n;
}

void TfmKalenderMain::SaveSettings() const {
  using platform::HKEY_CURRENT_USER;
  WriteRegString(HKEY_CURRENT_USER, kSchedulerKey, kViewValue, std::to_string(view_tag_));
  WriteRegInteger(HKEY_CURRENT_USER, kSchedulerKey, kNavigatorRowsValue, navigator_rows_);
  WriteRegInteger(HKEY_CURRENT_USER, kSchedulerKey, kResourcesPerPageValue, resources_per_page_);
}

std::optional<std::vector<ui::TReminder>> TfmKalenderMain::ReadReminders() {
  // None, not an empty list, so the caller can tell being disconnected from having no reminders.
  if (!dm_.myDatabase.Connected()) return std::nullopt;
  return client::views::ReadReminders(dm_, events_);
}

bool TfmKalenderMain::Dismiss(const ui::TReminder& reminder) {
  const bool ok = DismissReminder(dm_, events_, reminder.EventId);
  if (ok) Reload();
  return ok;
}

bool TfmKalenderMain::Snooze(const ui::TReminder& reminder, int minutes) {
  // The new time is worked out from the present time and the minutes, not from the event.
  const bool ok = SnoozeReminder(dm_, events_, reminder.EventId, ui::SnoozedReminderDate(clock_.Now(), minutes));
  if (ok) Reload();
  return ok;
}

}  // namespace client::views
