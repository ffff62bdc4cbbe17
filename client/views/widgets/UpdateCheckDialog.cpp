/*
 * Joins the update check's logic in TfmUpdateCheck to a Qt window. The buttons and the action pass
 * clicks to form_, which answers through the IUpdateCheckView methods that fill the log, the
 * status and the action's state. TUpdateActions owns one such dialog and opens it on request or
 * after an automatic check.
 */
#include "client/views/widgets/UpdateCheckDialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QCoreApplication>
#include <QVBoxLayout>

#include <ctime>

namespace client::views {

TUpdateCheckDialog::TUpdateCheckDialog(TDM& dm, QWidget* parent) : QDialog(parent), form_(dm, *this) {
  setObjectName("fmUpdateCheck");
  setWindowTitle(kUpdateCaption);
  resize(560, 360);
  auto* group = new QGroupBox("Trivok Updates", this);
  log_ = new QPlainTextEdit(group);
  log_->setObjectName("ConnectLogBox");
  log_->setReadOnly(true);
  status_ = new QLabel(group);
  status_->setObjectName("cxLabel1");
  auto* inner = new QVBoxLayout(group);
  inner->addWidget(log_, 1);
  inner->addWidget(status_);
  auto* check = new QPushButton("Nach Updates suchen", this);
  check->setObjectName("CheckButton");
  auto* cancel = new QPushButton("Abbrechen", this);
  cancel->setObjectName("CancelButton");
  download_ = new QAction("Update", this);
  download_->setObjectName("acDownload");
  download_->setEnabled(false);
  auto* update = new QPushButton("Update", this);
  update->setObjectName("UpdateButton");
  update->setEnabled(false);
  // SetUpdateEnabled touches only the action, so this connection carries its state to the button.
  // The initial disabled state was set before the connection existed, hence the separate
  // setEnabled(false) above.
  connect(download_, &QAction::changed, update, [this, update] { update->setEnabled(download_->isEnabled()); });
  connect(update, &QPushButton::clicked, download_, &QAction::trigger);
  connect(download_, &QAction::triggered, this, [this] { form_.acDownloadExecute(); });
  connect(check, &QPushButton::clicked, this, [this] { form_.CheckClick(); });
  connect(cancel, &QPushButton::clicked, this, [this] { form_.AbbrechenClick(); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(check);
  buttons->addStretch(1);
  buttons->addWidget(update);
  buttons->addWidget(cancel);
  auto* box = new QVBoxLayout(this);
  box->addWidget(group, 1);
  box->addLayout(buttons);
}

int TUpdateCheckDialog::ShowEx(bool silent) {
  if (silent) {
    ClearLog();
    // The check writes to the log and label of the hidden window, so its text is there if the
    // dialog is opened later.
    form_.CheckClick();
    return 0;
  }
  return exec();
}

void TUpdateCheckDialog::ClearLog() { log_->clear(); }

void TUpdateCheckDialog::AddLog(const std::string& line) { log_->appendPlainText(QString::fromStdString(line)); }

void TUpdateCheckDialog::SetStatus(const std::string& text) { status_->setText(QString::fromStdString(text)); }

void TUpdateCheckDialog::SetUpdateEnabled(bool enabled) { download_->setEnabled(enabled); }

// Handles waiting events for at most 10 ms, so clicks on the dialog's buttons can arrive in the
// middle of a running operation.
void TUpdateCheckDialog::ProcessEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); }

// The qualified call bypasses the override below, which would go back to AbbrechenClick while
// FIsLoading is set.
void TUpdateCheckDialog::CloseCancel() { QDialog::reject(); }

void TUpdateCheckDialog::QuitProgram() {
  QDialog::reject();
  // OnQuit may be empty; the dialog then only closes.
  if (OnQuit) OnQuit();
}

// The window's close button and Escape stop a download first.
void TUpdateCheckDialog::reject() {
  if (form_.FIsLoading) form_.AbbrechenClick();
  else QDialog::reject();
}

TUpdateActions::TUpdateActions(TDM& dm, QWidget* parent, std::function<void()> quit)
    : dm_(dm), dialog_(new TUpdateCheckDialog(dm, parent)) {
  dialog_->OnQuit = std::move(quit);
}

TUpdateActions::~TUpdateActions() { delete dialog_; }

void TUpdateActions::Run(int) { dialog_->ShowEx(false); }

void TUpdateActions::AutoCheck() {
  // AutoCheckUpdate receives the day number and the check as a callback; the window appears only
  // when it returns true.
  if (dm_.AutoCheckUpdate(UpdateDayNumber(std::time(nullptr)), [this] { return dialog_->Form().SilentCheck(); }))
    dialog_->ShowEx(false);
}

}  // namespace client::views
