/*
 * Shows the scanned files with check boxes and a log, and turns toolbar actions into calls on
 * form_. The form works back through the widget: it sets the file list, reads the ticked names,
 * writes log lines and switches the busy state. Showing the widget triggers a refresh.
 * TImportScanDock owns the widget and forwards the form's close request to its host.
 */
#include "client/views/widgets/ImportScanView.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace client::views {

TImportScanWidget::TImportScanWidget(TDM& dm, QWidget* parent) : QWidget(parent), form_(dm, *this) {
  setObjectName("TfmImportScan");
  auto* bar = new QToolBar(this);
  bar->setObjectName("ImportBar");
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  AddAction(bar, "acRefresh", "Aktualisieren", &TfmImportScan::acRefreshExecute)->setShortcut(QKeySequence::Refresh);
  auto* choice = new QMenu("Auswahl", this);
  choice->setObjectName("Auswahl");
  AddAction(choice, "acCheckAll", "Alle anhaken", &TfmImportScan::acCheckAllExecute);
  AddAction(choice, "acUncheckAll", "Alle abhaken", &TfmImportScan::acUncheckAllExecute);
  QAction* choice_action = choice->menuAction();
  bar->addAction(choice_action);
  // By default a tool button opens its menu only when held down; InstantPopup opens it on a simple
  // click. The cast gives null if the bar made no tool button for the action.
  if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(choice_action)))
    button->setPopupMode(QToolButton::InstantPopup);
  AddAction(bar, "acImport", "Importieren", &TfmImportScan::acImportExecute)->setShortcut(QKeySequence("Ctrl+I"));
  AddAction(bar, "acOpenDialog", QString::fromUtf8("\xC3\x96" "ffnen"), &TfmImportScan::acOpenDialogExecute)
      ->setShortcut(QKeySequence::Open);
  AddAction(bar, "acClose", QString::fromUtf8("Schlie\xC3\x9F" "en"), &TfmImportScan::acCloseExecute);

  files_ = new QListWidget(this);
  files_->setObjectName("ScanFileListBox");
  log_ = new QListWidget(this);
  log_->setObjectName("ImportLog");
  LayoutViewPanes(this, bar, files_, log_, 280);
}

TImportScanWidget::~TImportScanWidget() = default;

// Takes a pointer to a form method, so each action needs one line in the constructor. The action
// is returned so that a shortcut can be chained on.
QAction* TImportScanWidget::AddAction(QWidget* to, const char* name, const QString& caption,
                                      void (TfmImportScan::*run)()) {
  return AddViewAction(this, to, name, caption, [this, run] { (form_.*run)(); });
}

// Searches by object name, including nested children; an unknown name gives null.
QAction* TImportScanWidget::Action(const char* name) const { return findChild<QAction*>(name); }

// Replaces the list, and earlier ticks are lost: every file starts ticked. An item created with
// files_ as its parent inserts itself, so no addItem() is needed.
void TImportScanWidget::SetFiles(const std::vector<std::string>& names) {
  files_->clear();
  for (const std::string& name : names) {
    auto* item = new QListWidgetItem(QString::fromStdString(name), files_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
  }
}

// Names come back in list order: with a, b and c shown and b unticked, the result is a, c.
std::vector<std::string> TImportScanWidget::CheckedFiles() const {
  std::vector<std::string> names;
  for (int i = 0; i < files_->count(); ++i)
    if (files_->item(i)->checkState() == Qt::Checked) names.push_back(files_->item(i)->text().toStdString());
  return names;
}

void TImportScanWidget::SetAllChecked(bool checked) {
  for (int i = 0; i < files_->count(); ++i) files_->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void TImportScanWidget::AddLog(const std::string& line) {
  log_->addItem(QString::fromStdString(line));
  log_->scrollToBottom();
  log_->repaint();
  // Keeps the window painting during a long import. User input is held back, not discarded, so a
  // click cannot start another action from within this call.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// The state is not counted: after two calls with true, a single false ends it.
void TImportScanWidget::SetBusy(bool busy) {
  if (busy)
    busy_.emplace();
  else
    busy_.reset();
}

// A cancelled question yields an empty list.
std::vector<std::string> TImportScanWidget::ChooseFiles(const std::string& folder) {
  std::vector<std::string> files;
  for (const QString& f : ui::OpenFileNames(this, QString::fromStdString(folder), QString::fromUtf8(kScanFileFilter)))
    files.push_back(f.toStdString());
  return files;
}

// Runs at every show, not just the first, so the refresh also happens when the user comes back to
// this page.
void TImportScanWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  form_.acRefreshExecute();
}

TImportScanDock::TImportScanDock(TDM& dm) : widget_(new TImportScanWidget(dm)) {
  // The page index is read when the close request arrives, not when the lambda is made, so a later
  // change of position is respected. Without a handler the request does nothing.
  widget_->Form().DoClose = [this] {
    if (DoCloseFormMsg) DoCloseFormMsg(currentPageIndex);
  };
}

// The widget was created without a parent, so the dock deletes it. Its form goes with it, and so
// does the DoClose lambda that refers to this dock.
TImportScanDock::~TImportScanDock() { delete widget_; }

}  // namespace client::views
