// The scan-import view's widget: the check list ScanFileListBox on the left, the list
// ImportLog beside it, and a bar with "Aktualisieren", "Auswahl" ("Alle anhaken",
// "Alle abhaken"), "Importieren", "Öffnen" and "Schließen". The list is read again whenever
// the view is shown.
#pragma once

#include <QListWidget>
#include <QWidget>

#include <memory>
#include <optional>

#include "client/views/ImportScan.h"
#include "client/views/widgets/MainWindow.h"
#include "ui/widgets/Forms.h"

namespace client::views {

class TImportScanWidget : public QWidget, public IImportScanView {
 public:
  explicit TImportScanWidget(TDM& dm, QWidget* parent = nullptr);
  ~TImportScanWidget() override;

  TfmImportScan& Form() { return form_; }
  QListWidget& FileList() { return *files_; }
  QListWidget& Log() { return *log_; }
  QAction* Action(const char* name) const;

  // IImportScanView
  void SetFiles(const std::vector<std::string>& names) override;
  std::vector<std::string> CheckedFiles() const override;
  void SetAllChecked(bool checked) override;
  void AddLog(const std::string& line) override;
  void SetBusy(bool busy) override;
  std::vector<std::string> ChooseFiles(const std::string& folder) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QAction* AddAction(QWidget* to, const char* name, const QString& caption, void (TfmImportScan::*run)());
  TfmImportScan form_;
  QListWidget* files_;
  QListWidget* log_;
  std::optional<ui::TBusyCursor> busy_;
};

// View 4 docked in the main window.
class TImportScanDock : public TDockedView {
 public:
  explicit TImportScanDock(TDM& dm);
  ~TImportScanDock() override;
  QWidget* Widget() override { return widget_; }
  TImportScanWidget* View() const { return widget_; }

 private:
  QPointer<TImportScanWidget> widget_;
};

}  // namespace client::views
