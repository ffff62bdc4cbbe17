// TfmKalenderMain: the calendar view (view 6) as a controller without widgets over the
// storage of KalenderStore. It is made at the first connection and lives, hidden or shown,
// until the global close; other forms open its event dialog at any time through
// TMainFm::OpenEventDialog, which it sets. The window is a thin widget behind IKalenderView
// (widgets/KalenderMainView.h).
#pragma once

#include <QDate>
#include <QStringList>

#include <array>
#include <string>
#include <vector>

#include "client/views/KalenderStore.h"
#include "client/views/MainFm.h"
#include "ui/EventEditor.h"
#include "ui/Reminders.h"
#include "ui/SchedulerLayout.h"

namespace client::views {

inline constexpr const char* kSchedulerPrintStore = "Schedular";
inline constexpr const char* kSchedulerPrintTitle = "Kalender";
inline constexpr const char* kResourceEditCaption = "Kalender Resource";
inline constexpr const char* kDeleteEventQuestion = "Datensatz löschen?";
// Asked after kDeleteEventQuestion for an occurrence of a series: "Ja" the series, "Nein" the
// occurrence alone.
inline constexpr const char* kDeleteSeriesQuestion = "Die ganze Serie löschen?";

struct TKalenderAction {
  const char* Name;
  const char* Caption;
  int Tag;
};
// The view actions by tag: 0 day, 1 work week, 2 week, 3 month, 4 time grid, 5 year, 6 and
// 7 Gantt by month and by day, 8 agenda.
extern const std::array<TKalenderAction, 9> kKalenderViewActions;
inline constexpr int kViewTagDay = 0, kViewTagWorkWeek = 1, kViewTagWeek = 2, kViewTagMonth = 3;
// Whether the tag is one of the views.
bool KalenderViewBuilt(int tag);
// Whether switching to the tag scrolls the selected day into view (0, 1, 2, 4, 6).
bool SwitchMakesVisible(int tag);
// The Outlook actions: no Outlook on Linux, so they stay disabled.
inline constexpr TKalenderAction kOutlookActions[] = {
    {"acKalenderOutlookSync", "Synchronization Kalender mit Outlook", 1},
    {"acOutlookKalenderSync", "Synchronization Outlook mit Kalender", 2},
};

// The filter of TINVENTAR for an INVUID: "UID IN('a','b')", each UID quoted with inner quotes
// doubled; the list is split at commas, blanks and line breaks. Empty for no UID.
std::string LinkedItemsFilter(const QString& invuid);

struct TLinkedItem {
  int InventarId = 0;
  QString Name;
  bool operator==(const TLinkedItem&) const = default;
};

// What the controller asks of the window.
class IKalenderView {
 public:
  virtual ~IKalenderView() = default;
  virtual void SetEvents(std::vector<ui::TSchedulerEvent> events) = 0;
  virtual void SetResources(const std::vector<TCalendarResource>& resources) = 0;
  // The first selected day.
  virtual QDate SelectionStart() const = 0;
  virtual void SelectDay(const QDate& day, bool make_visible) = 0;
  // The view of a built tag and the days it shows.
  virtual void ShowView(int tag, ui::TSchedulerView kind, const std::vector<QDate>& days) = 0;
  virtual void SetNavigatorRows(int rows) = 0;
  // The event editor, modal, on the fields; `store` writes them (it shows its own failure).
  virtual void EditEvent(const ui::TEventFields& fields, const ui::TEventEditor::TStore& store) = 0;
  virtual void ShowLinkedItems(const std::vector<TLinkedItem>& items) = 0;
  // TfmResource, modal.
  virtual void ShowResourceEdit() = 0;
  virtual void ShowPrintPreview() = 0;
};

class TfmKalenderMain : public TViewForm {
 public:
  // Opens the tables when the database is connected; sets main->OpenEventDialog.
  TfmKalenderMain(TDM& dm, TMainFm* main, const ui::TClock& clock);
  ~TfmKalenderMain() override;
  void SetView(IKalenderView* view);

  // Today and now in view, AnchorDate today, the settings restored.
  void InitForm() override;
  // A new event with start and finish `date`, the texts and INVUID the UIDs' comma text (Null
  // without), in the event editor; stored only when saved there.
  void OpenEventDialog(const ui::TWallTime& date, const QString& location, const QString& subject,
                       const QString& body, const QStringList& uids);
  // The view actions (tags 0..8) with the AnchorDate rules.
  void ViewExecute(int tag);
  int ViewTag() const { return view_tag_; }
  QDate AnchorDate;
  int NavigatorRows() const { return navigator_rows_; }
  int ResourcesPerPage() const { return resources_per_page_; }

  // The rows and resources read again and shown.
  void Reload();
  const std::vector<TCalendarEvent>& Rows() const { return rows_; }
  const std::vector<TCalendarResource>& ResourceRows() const { return resource_rows_; }

  // The scheduler's requests, by row index (Rows()).
  void EditRow(int row);
  void NewEventAt(const ui::TWallTime& start);
  // A drag: a single event or a changed occurrence moves; an occurrence of a pattern becomes
  // a changed occurrence.
  bool MoveEvent(const ui::TShownEvent& shown, const ui::TEventTimes& times);
  // Del, asked first: an occurrence of a pattern is excluded from it (or, asked, the whole
  // series goes), anything else deleted.
  bool DeleteShown(const ui::TShownEvent& shown);
  // The selection changed: the linked items of the row (-1: none).
  void SelectionChanged(int row);
  const std::vector<TLinkedItem>& LinkedItems() const { return linked_; }
  // A double click on a linked item: the item editor.
  void OpenLinkedItem(int inventar_id);

  void acShowResourceEditExecute();
  void acPrintPreviewExecute();
  void acCloseExecute();
  // Settings stored, tables closed.
  bool CloseQuery();
  void LoadSettings();
  void SaveSettings() const;

  // The reminders (for the timer), Dismiss and Snooze.
  std::optional<std::vector<ui::TReminder>> ReadReminders();
  bool Dismiss(const ui::TReminder& reminder);
  bool Snooze(const ui::TReminder& reminder, int minutes);

  varnex::TVARNEXTable& EventTable() { return events_; }
  varnex::TVARNEXTable& ResourceTable() { return resources_; }
  TDM& DM() { return dm_; }

 private:
  bool Store(TCalendarEvent& row);
  void Edit(const TCalendarEvent& row);
  void ShowRows();
  int RowOfId(const platform::db::Variant& id) const;

  TDM& dm_;
  TMainFm* main_;
  const ui::TClock& clock_;
  IKalenderView* view_ = nullptr;
  varnex::TVARNEXTable events_;
  varnex::TVARNEXTable resources_;
  varnex::TVARNEXTable items_;
  std::vector<TCalendarEvent> rows_;
  std::vector<TCalendarResource> resource_rows_;
  std::vector<TLinkedItem> linked_;
  int view_tag_ = kViewTagWeek;
  int navigator_rows_ = 2;
  int resources_per_page_ = 2;
  bool resource_dialog_open_ = false;
};

}  // namespace client::views
