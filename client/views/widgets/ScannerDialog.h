// The scanner dialog "Scanner Dialog", a thin widget over TScannerDlgFm: "Einstellungen"
// (Quelle, Auflösung DPI, Farbe, the check boxes, "Dokument(e) scannen", the progress bar),
// the pages as 110 × 110 thumbnails in "Vorschau", "Speichern und schließen" (1) and
// "Abbrechen" (2, also Escape and the window's close; a running scan is cancelled).
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

#include "client/views/ScannerDlg.h"

class QCheckBox;
class QComboBox;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;

namespace client::views {

class TScannerDialog : public QDialog {
 public:
  explicit TScannerDialog(TDM& dm, QWidget* parent = nullptr);
  ~TScannerDialog() override;
  // Prepared and shown modally; 1 after "Speichern und schließen" (the file in
  // Form().sFileName), else 2.
  int ShowEx();
  // ShowEx's preparation without the modal loop.
  void Open();
  TScannerDlgFm& Form() { return form_; }
  // The name question (default: the input box "Dokument" / "Name ohne Erweiterung" with
  // "Neuer Scan"); nothing when cancelled.
  std::function<std::optional<QString>()> AskName;
  // "Dokument(e) scannen" with the dialog's settings.
  void Scan();
  // "Speichern und schließen": the name asked until it is valid; cancelled, the dialog stays.
  void SaveAndClose();
  void done(int result) override;

 private:
  void SourceChanged(int index);
  void Poll();
  TScannerDlgFm form_;
  QComboBox* source_;
  QSpinBox* dpi_;
  QComboBox* color_;
  QCheckBox* driver_dialog_;
  QCheckBox* feeder_;
  QCheckBox* duplex_;
  QCheckBox* no_status_;
  QPushButton* scan_;
  QProgressBar* progress_;
  QListWidget* preview_;
  QPushButton* save_;
  QTimer* timer_;
};

}  // namespace client::views
