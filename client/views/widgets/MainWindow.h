// TMainWindow: the thin widget of TMainFm — menus and tool bar of the actions (found by their
// names), the page control of the views, the four status panels, the dialogs. Every view is
// a TDockedView with a widget of its own; a view without one shows its caption.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>

#include <functional>
#include <map>
#include <memory>

#include "client/views/MainFm.h"

namespace ui {
class TQtReportUi;
class TReportService;
}  // namespace ui

namespace client::views {

class TRechteDialog;

// A view with its widget, docked in a tab; the widget goes with the view.
class TDockedView : public TViewForm {
 public:
  ~TDockedView() override;
  virtual QWidget* Widget() = 0;
};

// A view's widget: the bar (if any) on top, and under it the two panes side by side, the right one
// taking the room; the split.
QSplitter* LayoutViewPanes(QWidget* view, QToolBar* bar, QWidget* left, QWidget* right, int left_width);
// An action of a view: its object name, its shortcut within the view, run when triggered,
// on the bar or menu `to`.
QAction* AddViewAction(QWidget* view, QWidget* to, const char* name, const QString& caption,
                       std::function<void()> run);

class TMainWindow : public QMainWindow, public IMainFmView {
 public:
  // AutoStart: the start-up (TMainFm::FormShow) runs when the window is first shown.
  TMainWindow(TDM& dm, bool auto_start = true, QWidget* parent = nullptr);
  ~TMainWindow() override;

  TMainFm& Form() { return form_; }
  QTabWidget& Pages() { return *pages_; }
  QAction* Action(const std::string& name) const;
  QString StatusText(int panel) const;
  TRechteDialog* RechteDialog() const { return rechte_; }
  ui::TReportService& ReportService() { return *report_service_; }

  // IMainFmView
  void SetCaption(const std::string& caption) override;
  void SetActionState(const TActionDef& action, bool enabled, bool checked) override;
  void SetStatusText(int panel, const std::string& text) override;
  int AddViewTab(TViewForm& view, const std::string& caption, int image_index) override;
  void SetTabVisible(int page, bool visible) override;
  void SetCurrentTab(int page) override;
  void ApplySkin(int tag) override;
  bool ShowLogin() override;
  void ShowRechte() override;
  void ShowInfo() override;
  void OpenLink(const std::string& target) override;
  void QuitProgram() override;
  // The update timer's work: TDM::AutoCheckUpdate, the dialog when a newer build exists.
  void AutoCheckUpdate();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildActions();
  TDM& dm_;
  // The program's report service (ui::Reports), before the views that use it.
  std::unique_ptr<ui::TQtReportUi> report_ui_;
  std::unique_ptr<ui::TReportService> report_service_;
  TMainFm form_;
  QTabWidget* pages_;
  QLabel* panels_[4];
  std::map<std::string, QAction*> actions_;
  TRechteDialog* rechte_ = nullptr;
  bool auto_start_;
  bool started_ = false;
  bool info_shown_ = false;
  bool closed_ = false;
};

}  // namespace client::views
