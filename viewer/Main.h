// TfmMain: drosmet's window. The sections of one scan file listed on the left; a click shows
// a section on a tab of its own (a card for one row, else a table); closing a tab hides it
// until the next click on its section; "Export" writes the visible tabs as linked HTML pages
// (HtmlExport.h) and opens the index page.
#pragma once

#include <QAction>
#include <QListWidget>
#include <QMainWindow>
#include <QStringList>
#include <QTabWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "viewer/ScanSections.h"
#include "viewer/ViewForms.h"

namespace viewer {

class TfmMain : public QMainWindow {
 public:
  TfmMain();
  ~TfmMain() override;

  // Loads the first argument when it names an existing file.
  void OpenParam(const QStringList& args);
  // Closes every view, empties the list and reads the file; false when not all of it was read
  // (the message shown, the sections before a damaged one listed).
  bool LoadScanFile(const QString& path);
  // The selected section's tab: shown again when it has a view, else built.
  void ListBoxClick();
  // Writes the visible tabs' pages; false when nothing was written.
  bool Export();

  QListWidget* ListBox() const { return list_box_; }
  QTabWidget* PageControl() const { return page_control_; }
  QAction* OpenAction() const { return ac_open_; }
  QAction* ExportAction() const { return ac_export_; }
  QAction* CloseAction() const { return ac_close_; }
  // The view shown on a tab (its tag is the view's index), or null.
  TViewForm* ViewOfTab(int tab) const;
  int ViewCount() const { return static_cast<int>(table_forms_.size()); }

  // Seams for tests; the defaults are the file dialogs, a message box and ShellOpen.
  std::function<QString()> ChooseOpenFile;
  std::function<QString()> ChooseSaveFile;
  std::function<void(const QString&)> ShowMessage;
  std::function<bool(const std::string& target, std::string* error)> OpenDocument;
  size_t MaxInflatedSize = scan::kMaxInflatedSize;

 private:
  void CloseAllViews();
  void ShowSection(int entry);
  void ShowViewTab(int view);
  void UpdateCloseButtons();

  QListWidget* list_box_;
  QTabWidget* page_control_;
  QAction* ac_open_;
  QAction* ac_export_;
  QAction* ac_close_;
  std::vector<TSectionEntry> sections_;
  // aTableForms: display name and view; a tab's tag is its view's index here.
  std::vector<std::pair<QString, TViewForm*>> table_forms_;
};

}  // namespace viewer
