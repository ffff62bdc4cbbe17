/*
 * Takes a grid or pivot grid from the modal format choice to a written file. Both ShowEx overloads
 * run the dialog and hand Export a function that builds the table for a given title, since the
 * title comes from the file name the user has yet to choose. Export asks for the path, builds and
 * writes the table, then reports the error or opens the file.
 */
#include "ui/widgets/ExportDlg.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "client/ClientRoutines.h"
#include "ui/ShellOpen.h"
#include "ui/widgets/Forms.h"

namespace ui {

namespace {

// The position in kExportItems is also the radio button's id, so SelectedItem, ItemCaption and
// ItemKind share one index.
struct TItem {
  const char* caption;
  int kind;
};
// The XLS item writes an XLSX workbook (kind 4's settings): there is no BIFF writer.
constexpr TItem kExportItems[TfmExportDlg::kItems] = {
    {"ASCII Export", ekText}, {"XML Export", ekXml}, {"HTML Export", ekHtml},
    {"XLS (Excel) Export", ekXlsx}, {"CSV Export", ekCsv}};

}  // namespace

TExportTable GridViewTable(TGrid& grid, bool expand, bool selected_only, const QString& title) {
  QHeaderView* header = grid.View().horizontalHeader();
  std::vector<TViewColumn> columns;
  // Runs over visual positions and maps each to its model column: if column 3 was dragged to the
  // front, v = 0 gives c = 3 and it is exported first.
  for (int v = 0; v < header->count(); ++v) {
    const int c = header->logicalIndex(v);
    if (!header->isSectionHidden(c)) columns.push_back({c, header->sectionSize(c)});
  }
  TGridExportOptions options;
  options.Expand = expand;
  options.CellText = [&grid](const QModelIndex& index) { return grid.Columns().Text(index); };
  if (selected_only) {
    // selectedIndexes gives one index per selected cell, so a row with five selected cells comes
    // up five times; the set keeps it once. Rows with a negative source row are skipped.
    std::set<int> rows;
    if (QItemSelectionModel* selection = grid.View().selectionModel())
      for (const QModelIndex& index : selection->selectedIndexes()) {
        const int source = grid.Model().SourceRow(index.row());
        if (source >= 0) rows.insert(source);
      }
    options.SourceRows = std::move(rows);
  }
  TExportTable table = GridExportTable(grid.Model(), columns, options);
  table.Title = title;
  return table;
}

TfmExportDlg::TfmExportDlg(QWidget* parent)
    : QDialog(parent), formats_(new QButtonGroup(this)), export_all_(new QCheckBox(this)), expand_(new QCheckBox(this)) {
  setObjectName("fmExportDlg");
  setWindowTitle(QStringLiteral("Tabellen Export"));
  auto* box = new QVBoxLayout(this);
  auto* group = new QGroupBox(QStringLiteral("Export Formate"), this);
  group->setObjectName("rgExportFormat");
  auto* radios = new QVBoxLayout(group);
  for (int i = 0; i < kItems; ++i) {
    auto* radio = new QRadioButton(QString::fromUtf8(kExportItems[i].caption), group);
    radio->setObjectName(QStringLiteral("rgExportFormat%1").arg(i));
    formats_->addButton(radio, i);
    radios->addWidget(radio);
  }
  // One button is checked from the start, as checkedId() would otherwise give -1 and ItemKind no
  // kind.
  formats_->button(0)->setChecked(true);
  box->addWidget(group);
  export_all_->setObjectName("cbExportAll");
  export_all_->setText(QStringLiteral("Alles exportieren"));
  export_all_->setChecked(true);
  expand_->setObjectName("cbExpand");
  expand_->setText(QStringLiteral("Tabelle automatisch expandieren"));
  expand_->setChecked(true);
  box->addWidget(export_all_);
  box->addWidget(expand_);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QStringLiteral("Exportieren"), QDialogButtonBox::AcceptRole);
  ok->setObjectName("btnExport");
  ok->setDefault(true);
  buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole)->setObjectName("btnCancel");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  box->addWidget(buttons);

  RunModal = [this] { return exec(); };
  // The save dialog hangs on the parent because this dialog is already closed by then. With an
  // empty folder the bare name is passed, since a leading slash would point at the root.
  SaveFileName = [this](const QString& folder, const QString& filter, const QString& name) {
    return QFileDialog::getSaveFileName(parentWidget(), windowTitle(),
                                        folder.isEmpty() ? name : folder + QLatin1Char('/') + name, filter);
  };
}

const char* TfmExportDlg::ItemCaption(int item) { return item >= 0 && item < kItems ? kExportItems[item].caption : ""; }
int TfmExportDlg::ItemKind(int item) { return item >= 0 && item < kItems ? kExportItems[item].kind : -1; }
int TfmExportDlg::SelectedItem() const { return formats_->checkedId(); }
void TfmExportDlg::SelectItem(int item) {
  if (QAbstractButton* b = formats_->button(item)) b->setChecked(true);
}

int TfmExportDlg::ShowEx(TGrid& grid) {
  if (RunModal() != QDialog::Accepted) return QDialog::Rejected;
  const bool expand = expand_->isChecked(), all = export_all_->isChecked();
  Export([&](const QString& title) { return GridViewTable(grid, expand, !all, title); }, {});
  return QDialog::Accepted;
}

// The two check boxes have no effect here; the pivot brings its own text format instead.
int TfmExportDlg::ShowEx(TPivotGrid& pivot) {
  if (RunModal() != QDialog::Accepted) return QDialog::Rejected;
  Export([&](const QString& title) { return PivotExportTable(pivot.Pivot(), title); }, PivotTextFormat());
  return QDialog::Accepted;
}

void TfmExportDlg::Export(const std::function<TExportTable(const QString& title)>& table, const TTextFormat& text) {
  const TExportKindInfo* info = ExportKindInfo(ItemKind(SelectedItem()));
  if (!info) return;
  const QString folder = QString::fromStdString(client::GetAppSubDir("Exports"));
  QString path = SaveFileName(folder, QtFileFilter(info->Filter),
                              QStringLiteral("%1.%2").arg(QString::fromUtf8(info->FileName), QString::fromUtf8(info->Extension)));
  if (path.isEmpty()) return;
  // A name typed without a suffix gets the kind's own. Another suffix stays, and the format still
  // follows the chosen item, not the name.
  if (QFileInfo(path).suffix().isEmpty()) path += QLatin1Char('.') + QString::fromUtf8(info->Extension);
  QString error;
  bool ok = false;
  {
    // The block ends the busy cursor before a message box or the opened file appears. The title
    // drops only the last suffix: "Liste.Mai.csv" gives "Liste.Mai".
    TBusyCursor busy;
    ok = WriteExport(table(QFileInfo(path).completeBaseName()), info->Kind, path, &error, text);
  }
  TQtMessages boxes(parentWidget());
  client::TMessages& messages = Messages ? *Messages : boxes;
  if (!ok) {
    messages.ShowError(error.toStdString());
    return;
  }
  if (OpenFile)
    OpenFile(path);
  else
    ShellOpen(path.toStdString(), messages);
}

}  // namespace ui
