/*
 * Runs a scan from the choice of the device to the saved file, with TScannerDlgFm doing the work
 * and the dialog showing its state. Open fills the device list, and SourceChanged copies the
 * chosen device's abilities into the controls. Scan starts the job and a timer; Poll then asks the
 * form for progress until there is a result, adds the thumbnails and sets the buttons again.
 * Saving and cancelling both end in done, which closes the form and puts the controls back to
 * idle, so that the dialog can be opened again.
 */
#include "client/views/widgets/ScannerDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QInputDialog>
#include <QListWidget>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/widgets/Forms.h"

namespace client::views {

namespace {
inline constexpr int kThumb = 110;
}

TScannerDialog::TScannerDialog(TDM& dm, QWidget* parent) : QDialog(parent), form_(dm), timer_(new QTimer(this)) {
  setObjectName("ScannerDlgFm");
  setWindowTitle(kScannerCaption);
  resize(760, 520);
  // A caller may replace this question. An empty optional means cancelled and is not the same as
  // an empty name, which goes on to form_.Save.
  AskName = [this]() -> std::optional<QString> {
    bool ok = false;
    const QString name = QInputDialog::getText(this, kScanNameTitle, kScanNamePrompt, QLineEdit::Normal,
                                               kScanNameDefault, &ok);
    if (!ok) return std::nullopt;
    return name;
  };
  auto* layout = new QVBoxLayout(this);
  auto* columns = new QHBoxLayout;
  auto* settings = new QGroupBox("Einstellungen", this);
  auto* form = new QFormLayout(settings);
  source_ = new QComboBox(settings);
  source_->setObjectName("Quelle");
  form->addRow("Quelle", source_);
  dpi_ = new QSpinBox(settings);
  dpi_->setObjectName("Aufloesung");
  dpi_->setRange(1, 9600);
  dpi_->setValue(300);
  form->addRow(QString::fromUtf8("Aufl\xC3\xB6sung DPI"), dpi_);
  color_ = new QComboBox(settings);
  color_->setObjectName("Farbe");
  form->addRow("Farbe", color_);
  // There is no driver dialog for a SANE device.
  driver_dialog_ = new QCheckBox(QString::fromUtf8("Scanner Dialog \xC3\xB6" "ffnen"), settings);
  driver_dialog_->setObjectName("ScannerDialogOeffnen");
  driver_dialog_->setEnabled(false);
  form->addRow(driver_dialog_);
  feeder_ = new QCheckBox("Automatischer Einzug", settings);
  feeder_->setObjectName("AutomatischerEinzug");
  form->addRow(feeder_);
  duplex_ = new QCheckBox("Duplex Modus", settings);
  duplex_->setObjectName("DuplexModus");
  duplex_->setEnabled(false);
  form->addRow(duplex_);
  no_status_ = new QCheckBox("Status des Scanner nicht anzeigen", settings);
  no_status_->setObjectName("StatusNichtAnzeigen");
  no_status_->setChecked(true);
  form->addRow(no_status_);
  scan_ = new QPushButton("Dokument(e) scannen", settings);
  scan_->setObjectName("ScanButton");
  scan_->setEnabled(false);
  form->addRow(scan_);
  progress_ = new QProgressBar(settings);
  progress_->setObjectName("ScanProgress");
  progress_->setRange(0, 100);
  form->addRow(progress_);
  columns->addWidget(settings);
  auto* preview_box = new QGroupBox("Vorschau", this);
  auto* preview_layout = new QVBoxLayout(preview_box);
  preview_ = new QListWidget(preview_box);
  preview_->setObjectName("Vorschau");
  preview_->setViewMode(QListView::IconMode);
  preview_->setIconSize(QSize(kThumb, kThumb));
  preview_->setResizeMode(QListView::Adjust);
  preview_->setMovement(QListView::Static);
  preview_layout->addWidget(preview_);
  columns->addWidget(preview_box, 1);
  layout->addLayout(columns, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  save_ = new QPushButton(QString::fromUtf8("Speichern und schlie\xC3\x9F" "en"), this);
  save_->setObjectName("SaveButton");
  save_->setEnabled(false);
  auto* cancel = new QPushButton("Abbrechen", this);
  cancel->setObjectName("CancelButton");
  buttons->addWidget(save_);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(source_, &QComboBox::currentIndexChanged, this, [this](int i) { SourceChanged(i); });
  connect(scan_, &QPushButton::clicked, this, [this] { Scan(); });
  connect(save_, &QPushButton::clicked, this, [this] { SaveAndClose(); });
  connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
  connect(timer_, &QTimer::timeout, this, [this] { Poll(); });
}

TScannerDialog::~TScannerDialog() { form_.Close(); }

void TScannerDialog::Open() {
  form_.Prepare();
  if (source_->count() == 0) {
    // The first item added becomes current and would fire SourceChanged before the list is
    // complete. With the signals blocked, the call at the end of Open does that work.
    const QSignalBlocker block(source_);
    for (const std::string& s : form_.Sources) source_->addItem(QString::fromStdString(s));
  }
  progress_->setValue(0);
  save_->setEnabled(false);
  preview_->clear();
  if (source_->currentIndex() < 0) source_->setCurrentIndex(0);
  SourceChanged(source_->currentIndex());
}

int TScannerDialog::ShowEx() {
  Open();
  return exec();
}

void TScannerDialog::SourceChanged(int index) {
  form_.SelectSource(index);
  color_->clear();
  for (const std::string& c : form_.Colors) color_->addItem(QString::fromStdString(c));
  if (form_.CurrentColor >= 0) color_->setCurrentIndex(form_.CurrentColor);
  feeder_->setChecked(form_.Feeder);
  feeder_->setEnabled(form_.FeederAvailable);
  duplex_->setEnabled(form_.DuplexAvailable);
  // A disabled box keeps its check mark and Scan reads it, so the mark is removed as well.
  if (!form_.DuplexAvailable) duplex_->setChecked(false);
  if (index > 0) {
    // The range comes before the value because a spin box clamps: going from 75-300 to 100-1200
    // with a resolution of 600, a value set first would end as 300.
    dpi_->setRange(form_.MinResolution, form_.MaxResolution);
    dpi_->setValue(form_.Resolution);
  }
  scan_->setEnabled(form_.ScanEnabled());
}

void TScannerDialog::Scan() {
  progress_->setValue(0);
  save_->setEnabled(false);
  if (!form_.StartScan(color_->currentText().toStdString(), dpi_->value(), feeder_->isChecked(),
                       duplex_->isChecked()))
    return;
  scan_->setEnabled(false);
  // The device cannot be changed while the timer waits for the result.
  source_->setEnabled(false);
  timer_->start(50);
}

void TScannerDialog::Poll() {
  progress_->setValue(form_.Progress());
  // Counted before TakeResult, which may append pages: with 2 pages there and 3 new ones, the loop
  // runs from 2 to 4 and labels them 3 to 5.
  const size_t before = form_.Pages.size();
  const std::optional<bool> ok = form_.TakeResult();
  // No value means there is no result yet, and the next tick asks again. A false is a result too:
  // it ends the polling and leaves saving off.
  if (!ok) return;
  timer_->stop();
  for (size_t i = before; i < form_.Pages.size(); ++i) {
    const QImage thumb = form_.Pages[i].scaled(kThumb, kThumb, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    preview_->addItem(new QListWidgetItem(QIcon(QPixmap::fromImage(thumb)), QString::number(i + 1)));
  }
  progress_->setValue(0);
  save_->setEnabled(*ok);
  scan_->setEnabled(form_.ScanEnabled());
  source_->setEnabled(true);
}

void TScannerDialog::SaveAndClose() {
  for (;;) {
    const std::optional<QString> name = AskName();
    if (!name) return;  // the dialog stays open
    // A refused name brings the question up again, so a replaced AskName has to give a valid name
    // or nothing at some point, or the loop does not end.
    if (form_.Save(name->toStdString())) break;
  }
  done(1);
}

void TScannerDialog::done(int result) {
  // The timer stops first so that Poll cannot reach the form after Close.
  timer_->stop();
  form_.Close();
  preview_->clear();
  save_->setEnabled(false);
  scan_->setEnabled(false);
  source_->setEnabled(true);
  // Qt's reject passes 0, which becomes 2 here, so Escape and "Abbrechen" give the same result.
  QDialog::done(result == 1 ? 1 : 2);
}

}  // namespace client::views
