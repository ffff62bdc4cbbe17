/*
 * Puts a Qt window in front of the maintenance form: the buttons call form_, and form_ calls back
 * through IDBWartungView to set caption, progress and log. Since form_ receives *this before the
 * widgets exist, it can use the view methods only once the constructor is done.
 * TDBWartungActions::Run builds a fresh dialog for each call, so no log or progress carries over.
 */
#include "client/views/widgets/DBWartungDialog.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace client::views {

TDBWartungDialog::TDBWartungDialog(TDM& dm, QWidget* parent) : QDialog(parent), form_(dm, *this) {
  setObjectName("fmDBWartungDlg");
  setWindowTitle(kWartungCaption);
  resize(520, 420);
  progress_ = new QProgressBar(this);
  progress_->setObjectName("cxProgressBar");
  progress_->setRange(0, 100);
  log_ = new QListWidget(this);
  log_->setObjectName("LogBox");
  start_ = new QPushButton("Starten", this);
  start_->setObjectName("StartButton");
  close_ = new QPushButton(QString::fromUtf8("Schlie\xC3\x9F" "en"), this);
  close_->setObjectName("CloseButton");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(start_);
  buttons->addWidget(close_);
  auto* box = new QVBoxLayout(this);
  box->addWidget(progress_);
  box->addWidget(log_, 1);
  box->addLayout(buttons);
  connect(start_, &QPushButton::clicked, this, [this] {
    // ProcessEvents() lets clicks through during a run, so the button is locked to prevent a
    // second, nested start.
    start_->setEnabled(false);
    form_.StartenClick();
    start_->setEnabled(true);
  });
  connect(close_, &QPushButton::clicked, this, [this] { form_.SchliessenClick(); });
}

int TDBWartungDialog::ShowEx(TWartungstyp typ) {
  form_.Prepare(typ);
  return exec();
}

void TDBWartungDialog::SetCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

void TDBWartungDialog::SetProgress(int percent) { progress_->setValue(percent); }

void TDBWartungDialog::ClearLog() { log_->clear(); }

void TDBWartungDialog::AddLog(const std::string& line) {
  log_->addItem(QString::fromStdString(line));
  log_->scrollToBottom();
}

// With an empty log this sets row -1, which means no current row.
void TDBWartungDialog::SelectLastLog() { log_->setCurrentRow(log_->count() - 1); }

void TDBWartungDialog::ProcessEvents() { QCoreApplication::processEvents(); }

// Closing must bypass reject(), which would only hand the request back to form_.
void TDBWartungDialog::CloseDialog() { QDialog::accept(); }

void TDBWartungDialog::reject() { form_.SchliessenClick(); }

void TDBWartungActions::Run(int tag) {
  TDBWartungDialog dialog(dm_, parent_);
  // Tag 2 repairs; any other value, such as 1, optimises.
  dialog.ShowEx(tag == 2 ? wtRepair : wtOptimize);
}

}  // namespace client::views
