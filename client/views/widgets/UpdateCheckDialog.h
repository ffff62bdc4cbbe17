// TUpdateCheckDialog: the update dialog's window ("Suche nach Updates") over TfmUpdateCheck:
// the group "Trivok Updates" with the read-only log ConnectLogBox, the status label
// cxLabel1 and the buttons "Nach Updates suchen", "Abbrechen" and "Update" (acDownload).
#pragma once

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>

#include "client/views/MainFm.h"
#include "client/views/UpdateCheck.h"

namespace client::views {

class TUpdateCheckDialog : public QDialog, public IUpdateCheckView {
 public:
  explicit TUpdateCheckDialog(TDM& dm, QWidget* parent = nullptr);
  TfmUpdateCheck& Form() { return form_; }
  // Silent: the check without showing the dialog (0); otherwise the dialog, modal, and its
  // result.
  int ShowEx(bool silent);
  QPlainTextEdit& Log() { return *log_; }
  QAction& DownloadAction() { return *download_; }
  // Ends the program once the setup started.
  std::function<void()> OnQuit;

  // IUpdateCheckView
  void ClearLog() override;
  void AddLog(const std::string& line) override;
  void SetStatus(const std::string& text) override;
  void SetUpdateEnabled(bool enabled) override;
  void ProcessEvents() override;
  void CloseCancel() override;
  void QuitProgram() override;

 protected:
  void reject() override;

 private:
  TfmUpdateCheck form_;
  QPlainTextEdit* log_;
  QLabel* status_;
  QAction* download_;
};

// The shared dialog "Updates": the action "Auf Updates prüfen" and the automatic check after
// the start-up (its dialog shown when a newer build exists).
class TUpdateActions : public TSharedDialog {
 public:
  TUpdateActions(TDM& dm, QWidget* parent, std::function<void()> quit);
  ~TUpdateActions() override;
  void Run(int tag) override;
  // TDM::AutoCheckUpdate with this dialog's silent check; the dialog when it found one.
  void AutoCheck();

 private:
  TDM& dm_;
  TUpdateCheckDialog* dialog_;
};

}  // namespace client::views
