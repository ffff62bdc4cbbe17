// TfmExportDlg ("Tabellen Export"): the export of a grid or pivot grid to a file. The format
// (`rgExportFormat`), "Alles exportieren" (`cbExportAll`: every row, else the selected ones)
// and "Tabelle automatisch expandieren" (`cbExpand`: folded groups exported with their rows);
// then the save dialog in the folder Exports beside the programs (created when missing), the
// writer of the kind (ExportWriters.h) under the busy cursor, and the file opened through
// ShellOpen. A cancelled save dialog writes and opens nothing; a failed export shows its
// message and leaves no file.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>

#include <functional>

#include "client/ClientMessages.h"
#include "ui/ExportTable.h"
#include "ui/ExportWriters.h"
#include "ui/widgets/Grid.h"
#include "ui/widgets/PivotGrid.h"

namespace ui {

// The table a grid shows: its visible columns in view order (the masked ones left out), the
// cells as the column kinds show them.
TExportTable GridViewTable(TGrid& grid, bool expand, bool selected_only, const QString& title);

class TfmExportDlg : public QDialog {
 public:
  explicit TfmExportDlg(QWidget* parent = nullptr);

  // The modal result: Rejected after "Abbrechen", else Accepted (also when the save dialog
  // was cancelled or the export failed).
  int ShowEx(TGrid& grid);
  int ShowEx(TPivotGrid& pivot);

  // The radio items in their order, and the export kind of each.
  static constexpr int kItems = 5;
  static const char* ItemCaption(int item);
  static int ItemKind(int item);
  int SelectedItem() const;
  void SelectItem(int item);
  QCheckBox& ExportAll() { return *export_all_; }
  QCheckBox& Expand() { return *expand_; }

  // Seams: the modal loop (default exec()), the save dialog (folder, Qt filter, proposed name;
  // empty when cancelled) and the opening of the written file (default ShellOpen).
  std::function<int()> RunModal;
  std::function<QString(const QString& folder, const QString& filter, const QString& name)> SaveFileName;
  std::function<void(const QString& path)> OpenFile;
  // Where errors go; unset: message boxes over the dialog's parent.
  client::TMessages* Messages = nullptr;

 private:
  // Asks for the file and writes it; the table is made only once a file is chosen.
  void Export(const std::function<TExportTable(const QString& title)>& table, const TTextFormat& text);

  QButtonGroup* formats_;
  QCheckBox* export_all_;
  QCheckBox* expand_;
};

}  // namespace ui
