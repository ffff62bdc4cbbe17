// The calendar view's widget (view 6, "Kalender"): the bar with "Schließen", the menus
// "Bearbeiten" (the two Outlook synchronisations, disabled: there is no Outlook on Linux;
// "Resourcen bearbeiten") and "Ansicht" (the sub-menu "Planung" with the two Gantt views,
// then day, work week, week, month, time, year and agenda; one checked group), and
// "Druckvorschau"; on the left the date navigator (DateNavigator, two rows of months) over the
// linked items of the selected event (InventarList, column INVENTAR; a double click opens the
// item editor); on the right the scheduler (Scheduler). The reminder window and its timer
// run while the client runs.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <memory>

#include "client/views/KalenderMain.h"
#include "client/views/widgets/MainWindow.h"
#include "ui/DataSetModel.h"
#include "ui/widgets/Scheduler.h"
#include "ui/widgets/SchedulerEditors.h"

class QLabel;
class QTableView;

namespace client::views {

// TfmResource ("Kalender Resource"): the resources in one editable column NAME, several rows
// selected; "Neu" adds a row, "Löschen" deletes the selected ones (asked), "Schließen" ends.
class TResourceDialog : public QDialog {
 public:
  TResourceDialog(TDM& dm, QWidget* parent = nullptr);
  ~TResourceDialog() override;
  // Opens TCALENDARRESOURCE, shows the list modally (or through `run`), closes the table; the
  // modal result.
  int ShowEx(int aid, const std::function<int(TResourceDialog&)>& run = {});
  QTableView& List() { return *list_; }
  varnex::TVARNEXTable& Table() { return table_; }
  void AddResource();
  void DeleteSelected();

 private:
  TDM& dm_;
  varnex::TVARNEXTable table_;
  ui::TDataSetModel model_;
  QTableView* list_;
};

class TKalenderMainWidget : public QWidget, public IKalenderView {
 public:
  TKalenderMainWidget(TDM& dm, TMainFm* main, QWidget* parent = nullptr);
  ~TKalenderMainWidget() override;

  TfmKalenderMain& Form() { return form_; }
  ui::TSchedulerWidget& Scheduler() { return *scheduler_; }
  ui::TDateNavigator& Navigator() { return *navigator_; }
  QTreeWidget& Items() { return *items_; }
  ui::TReminderWindow& ReminderWindow() { return *reminder_window_; }
  ui::TReminderTimer& ReminderTimer() { return *reminder_timer_; }
  QAction* Action(const char* name) const;

  // How the event editor and the resource editor run (modal by default); tests replace them.
  std::function<void(ui::TEventEditorForm&)> RunEventEditor;
  std::function<void(TResourceDialog&)> RunResourceEditor;
  // The clock of "Now", the view switches and the reminders; tests set a fixed one before
  // the form reads it.
  static void SetClock(const ui::TClock* clock);

  // IKalenderView
  void SetEvents(std::vector<ui::TSchedulerEvent> events) override;
  void SetResources(const std::vector<TCalendarResource>& resources) override;
  QDate SelectionStart() const override;
  void SelectDay(const QDate& day, bool make_visible) override;
  void ShowView(int tag, ui::TSchedulerView kind, const std::vector<QDate>& days) override;
  void SetNavigatorRows(int rows) override;
  void EditEvent(const ui::TEventFields& fields, const ui::TEventEditor::TStore& store) override;
  void ShowLinkedItems(const std::vector<TLinkedItem>& items) override;
  void ShowResourceEdit() override;
  void ShowPrintPreview() override;

 private:
  void UpdateNavigator();
  // The resources' page moved by `step` (0: the label only).
  void TurnResourcePage(int step);
  TDM& dm_;
  TfmKalenderMain form_;
  ui::TSchedulerWidget* scheduler_;
  ui::TDateNavigator* navigator_;
  QTreeWidget* items_;
  QLabel* resource_label_ = nullptr;
  std::vector<std::pair<int, QString>> resources_;
  std::unique_ptr<ui::TReminderWindow> reminder_window_;
  std::unique_ptr<ui::TReminderTimer> reminder_timer_;
  QTimer connection_watch_;
  bool seen_offline_ = false;
};

// View 6 docked in the main window; made at the first connection, docked on first request.
class TKalenderMainDock : public TDockedView {
 public:
  TKalenderMainDock(TDM& dm, TMainFm* main);
  ~TKalenderMainDock() override;
  QWidget* Widget() override { return widget_; }
  TKalenderMainWidget* View() const { return widget_; }
  void InitForm() override;

 private:
  QPointer<TKalenderMainWidget> widget_;
};

}  // namespace client::views
