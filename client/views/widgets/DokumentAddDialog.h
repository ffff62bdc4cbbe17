// The add dialog "Archiv Dateien verschlagworten", a thin widget over TfmDokumentAdd: the
// pending files on the left, the description and the keywords for all files and for the
// selected one on the right, "Dateien hinzufügen", "Archivieren" (1) and "Abbrechen" (2; while
// storing runs it stops after the current file).
#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

#include "client/views/DokumentAdd.h"
#include "ui/DataSetModel.h"

class QLineEdit;
class QPlainTextEdit;

namespace ui {
class TGrid;
}

namespace client::views {

inline constexpr const char* kDokumentAddFormName = "fmDokumentAdd";

class TDokumentAddDialog : public QDialog {
 public:
  explicit TDokumentAddDialog(TDM& dm, QWidget* parent = nullptr);
  ~TDokumentAddDialog() override;
  // aFileName added and the dialog shown; without a file the file question first (cancelled:
  // 0, nothing shown). The modal result.
  int ShowEx(const std::string& aFileName, const std::string& INVUID);
  // Every file of the list added, then shown.
  int ShowEx(const std::vector<std::string>& files, const std::string& INVUID);
  // ShowEx without the modal loop; false when nothing is shown.
  bool Open(const std::vector<std::string>& files, const std::string& INVUID, bool ask);
  TfmDokumentAdd& Form() { return form_; }
  ui::TGrid& Grid() { return *grid_; }
  // The file question (default: the open dialog for several files, "Alle Dateien").
  std::function<QStringList()> AskFiles;
  // "Dateien hinzufügen": the chosen files that exist join the list.
  void AddFiles();
  void done(int result) override;

 private:
  void Archivieren();
  TDM& dm_;
  TfmDokumentAdd form_;
  ui::TDataSetModel files_;
  ui::TGrid* grid_;
  QLineEdit* beschreibung_;
  QPlainTextEdit* keywords_;
};

}  // namespace client::views
