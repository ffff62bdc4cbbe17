// TDBWartungDialog: the maintenance dialog's window ("DB Tool") over TfmDBWartungDlg: the
// buttons "Starten" and "Schließen", cxProgressBar and LogBox.
#pragma once

#include <QDialog>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include "client/views/DBWartung.h"
#include "client/views/MainFm.h"

namespace client::views {

class TDBWartungDialog : public QDialog, public IDBWartungView {
 public:
  explicit TDBWartungDialog(TDM& dm, QWidget* parent = nullptr);
  TfmDBWartungDlg& Form() { return form_; }
  // Prepares the run for the type and shows the dialog modally; the dialog's result.
  int ShowEx(TWartungstyp typ);
  QListWidget& LogBox() { return *log_; }
  QProgressBar& ProgressBar() { return *progress_; }

  // IDBWartungView
  void SetCaption(const std::string& caption) override;
  void SetProgress(int percent) override;
  void ClearLog() override;
  void AddLog(const std::string& line) override;
  void SelectLastLog() override;
  void ProcessEvents() override;
  void CloseDialog() override;

 protected:
  // The window's close button and Escape act as "Schließen".
  void reject() override;

 private:
  TfmDBWartungDlg form_;
  QProgressBar* progress_;
  QListWidget* log_;
  QPushButton* start_;
  QPushButton* close_;
};

// The shared dialog "Maintenance": tag 1 optimise, tag 2 repair, in a dialog of its own.
class TDBWartungActions : public TSharedDialog {
 public:
  TDBWartungActions(TDM& dm, QWidget* parent) : dm_(dm), parent_(parent) {}
  void Run(int tag) override;

 private:
  TDM& dm_;
  QWidget* parent_;
};

}  // namespace client::views
