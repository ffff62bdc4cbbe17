/*
 * Collects files in the table dm_.FilesGrid, shows them in a grid and has form_ store them with a
 * shared description and keywords. Open() fills the table and attaches files_, the model between
 * table and grid; Archivieren() detaches it for the run and attaches it again afterwards. Because
 * events are processed while storing, clicks and keys can arrive in the middle of a run, so the
 * handlers check Storing() first. Every way of closing ends in done().
 */
#include "client/views/widgets/DokumentAddDialog.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "client/views/widgets/Dialogs.h"
#include "ui/widgets/Editors.h"
#include "ui/widgets/Forms.h"
#include "ui/widgets/Grid.h"

namespace client::views {

TDokumentAddDialog::TDokumentAddDialog(TDM& dm, QWidget* parent)
    : QDialog(parent), dm_(dm), form_(dm), grid_(new ui::TGrid(this)) {
  setObjectName(kDokumentAddFormName);
  setWindowTitle(kDokumentAddCaption);
  resize(860, 480);
  // A replaceable function, so a caller can supply file names without the open dialog appearing.
  AskFiles = [this] { return ui::OpenFileNames(this, QString(), "Alle Dateien (*)"); };
  form_.ProcessMessages = [] { QCoreApplication::processEvents(); };
  auto* layout = new QVBoxLayout(this);
  auto* columns = new QHBoxLayout;
  grid_->setObjectName("FilesGrid");
  files_.ReadOnly = true;
  grid_->SetSourceModel(&files_);
  grid_->SetFilterRowVisible(false);
  grid_->View().horizontalHeader()->setStretchLastSection(true);
  columns->addWidget(grid_, 3);
  auto* right = new QVBoxLayout;
  auto* all = new QGroupBox(QString::fromUtf8("Beschreibung f\xC3\xBCr alle Dateien"), this);
  auto* all_layout = new QVBoxLayout(all);
  beschreibung_ = new QLineEdit(all);
  beschreibung_->setObjectName("Beschreibung");
  beschreibung_->setMaxLength(100);
  all_layout->addWidget(beschreibung_);
  right->addWidget(all);
  auto* words = new QGroupBox(QString::fromUtf8("Schl\xC3\xBCsselw\xC3\xB6rter f\xC3\xBCr alle Dateien"), this);
  auto* words_layout = new QVBoxLayout(words);
  keywords_ = new QPlainTextEdit(words);
  keywords_->setObjectName("Keywords");
  words_layout->addWidget(keywords_);
  right->addWidget(words, 1);
  auto* own = new QGroupBox(QString::fromUtf8("Schl\xC3\xBCsselw\xC3\xB6rter f\xC3\xBCr markierte Datei "), this);
  auto* own_layout = new QVBoxLayout(own);
  auto* own_words = new ui::TDBMemo(own);
  own_words->setObjectName("FileKeywords");
  // The memo is bound to the data source and not to the grid, so it edits the table's current
  // record.
  own_words->SetField(&dm.FilesGridData, "Keywords");
  own_layout->addWidget(own_words);
  right->addWidget(own, 1);
  columns->addLayout(right, 2);
  layout->addLayout(columns, 1);

  auto* add = new QPushButton(QString::fromUtf8("Dateien hinzuf\xC3\xBCgen"), this);
  add->setObjectName("AddFilesButton");
  connect(add, &QPushButton::clicked, this, [this] { AddFiles(); });
  auto* insert = new QShortcut(QKeySequence(Qt::Key_Insert), this);
  connect(insert, &QShortcut::activated, this, [this] { AddFiles(); });
  auto* row = new QHBoxLayout;
  row->addWidget(add);
  row->addStretch();
  layout->addLayout(row);
  QPushButton* ok = AddButtonRow(*this, *layout, "Archivieren", "ArchivierenButton");
  connect(ok, &QPushButton::clicked, this, [this] { Archivieren(); });
  ui::LoadFormStore(*this, kDokumentAddFormName);
}

// The table belongs to the TDM and outlives the dialog, so the model lets go of it before it is
// destroyed.
TDokumentAddDialog::~TDokumentAddDialog() { files_.SetDataSet(nullptr); }

// Chosen files are added to those passed in, and false comes back only if both are empty: with one
// file passed, a cancelled question still opens the dialog with that file. With ask false, an
// empty list is accepted.
bool TDokumentAddDialog::Open(const std::vector<std::string>& files, const std::string& INVUID, bool ask) {
  std::vector<std::string> chosen = files;
  if (ask) {
    for (const QString& f : AskFiles()) chosen.push_back(f.toStdString());
    if (chosen.empty()) return false;
  }
  // Detached while the table is prepared and filled, so the grid does not follow each step. It is
  // attached again once label and visibility are set, and First() then gives it a current record.
  files_.SetDataSet(nullptr);
  if (!form_.Prepare(INVUID)) return false;
  for (const std::string& f : chosen) form_.AddFile(f);
  platform::db::TField* name = dm_.FilesGrid.FieldByName("Filename");
  name->SetDisplayLabel("Dateiname");
  dm_.FilesGrid.FieldByName("Keywords")->Visible = false;
  files_.SetDataSet(&dm_.FilesGrid);
  dm_.FilesGrid.First();
  return true;
}

int TDokumentAddDialog::ShowEx(const std::string& aFileName, const std::string& INVUID) {
  // 0 means the dialog was never shown; once shown, done() yields 1 or 2.
  if (aFileName.empty()) return Open({}, INVUID, true) ? exec() : 0;
  return Open({aFileName}, INVUID, false) ? exec() : 0;
}

int TDokumentAddDialog::ShowEx(const std::vector<std::string>& files, const std::string& INVUID) {
  return Open(files, INVUID, false) ? exec() : 0;
}

void TDokumentAddDialog::AddFiles() {
  // The button and the Insert key remain reachable while storing runs, and the list must not grow
  // then.
  if (form_.Storing() || !dm_.FilesGrid.Active()) return;
  for (const QString& f : AskFiles()) form_.AddFile(f.toStdString());
  files_.Reload();
}

void TDokumentAddDialog::Archivieren() {
  // Keeps a second click, processed during the run, from starting a nested one.
  if (form_.Storing()) return;
  form_.Beschreibung = beschreibung_->text().toStdString();
  // The text widget separates lines with a bare line feed, while the form gets CR LF: "a\nb"
  // becomes "a\r\nb".
  form_.Keywords = keywords_->toPlainText().replace("\n", "\r\n").toStdString();
  // The list is not followed while the files are stored.
  files_.SetDataSet(nullptr);
  int result = 1;
  {
    ui::TBusyCursor busy;
    result = form_.Archivieren();
  }
  files_.SetDataSet(&dm_.FilesGrid);
  done(result);
}

// A result other than 1 needs the consent of Abbrechen(); if refused, the dialog stays open and no
// layout is saved. Escape, for example, comes in as 0, passes Abbrechen() and leaves as 2.
void TDokumentAddDialog::done(int result) {
  if (result != 1 && !form_.Abbrechen()) return;  // the run stops after the current file
  ui::SaveFormStore(*this, kDokumentAddFormName);
  QDialog::done(result == 1 ? 1 : 2);
}

}  // namespace client::views
