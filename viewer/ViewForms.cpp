/*
 * Puts a section's model into a grid or into cards and turns either view back into an export
 * table. The base class takes the model first, so the constructors of both forms can hand model_
 * to their widget. The grid's export follows the columns and rows as the user has arranged them,
 * while the cards' export goes straight to the model.
 */
#include "viewer/ViewForms.h"

#include <QHeaderView>
#include <QVBoxLayout>

namespace viewer {
namespace {

// Creating the layout on the form installs it there, and addWidget makes the view a child of the
// form.
void Fill(QWidget* form, QWidget* view) {
  auto* layout = new QVBoxLayout(form);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view);
}

}  // namespace

TViewForm::TViewForm(std::unique_ptr<TSectionModel> model, QWidget* parent) : QWidget(parent), model_(std::move(model)) {}

TfmTableView::TfmTableView(std::unique_ptr<TSectionModel> model, QWidget* parent)
    : TViewForm(std::move(model), parent), grid_(new ui::TGrid(this)) {
  setObjectName("TableView");
  grid_->setObjectName("cxGridTv");
  grid_->SetSourceModel(model_.get());
  // A section that declares no fields has no column to hide.
  if (model_->columnCount() > 0) grid_->SetColumnHidden(0, true);
  QTableView& v = grid_->View();
  v.setEditTriggers(QAbstractItemView::NoEditTriggers);
  v.setShowGrid(true);
  v.horizontalHeader()->setSectionsMovable(false);
  v.resizeColumnsToContents();  // best fit
  Fill(this, grid_);
}

ui::TExportTable TfmTableView::ExportTable(const QString& title) const {
  std::vector<ui::TViewColumn> columns;
  const QHeaderView& header = *grid_->View().horizontalHeader();
  // Walks the columns in screen order; logicalIndex gives the model column at each place.
  for (int visual = 0; visual < header.count(); ++visual) {
    const int c = header.logicalIndex(visual);
    if (!header.isSectionHidden(c)) columns.push_back({c, header.sectionSize(c)});
  }
  ui::TGridExportOptions options;
  ui::TGridModel& grid = grid_->Model();
  options.CellText = [&grid, this](const QModelIndex& index) {
    // The grid may be sorted or filtered, so its row is mapped back to the section's row. A
    // negative result means no such row, and the grid's own text is used.
    const int row = grid.SourceRow(index.row());
    return row >= 0 ? model_->CellText(row, index.column()) : index.data().toString();
  };
  ui::TExportTable table = ui::GridExportTable(grid, columns, options);
  table.Title = title;
  return table;
}

TfmCardView::TfmCardView(std::unique_ptr<TSectionModel> model, QWidget* parent)
    : TViewForm(std::move(model), parent), cards_(new ui::TCardView(this)) {
  setObjectName("CardView");
  cards_->setObjectName("cxGridCv");
  cards_->SetCardWidth(500);
  cards_->SetAutoWidth(true);
  cards_->SetHideEmptyRows(true);
  cards_->SetColumnHidden(0, true);
  cards_->SetModel(model_.get());
  Fill(this, cards_);
}

ui::TExportTable TfmCardView::ExportTable(const QString& title) const {
  ui::TExportTable table;
  table.Title = title;
  // Starts at 1, as field 0 is hidden in the cards too; the cell loop below must start alike to
  // stay under its headers.
  for (int c = 1; c < model_->columnCount(); ++c) {
    table.Headers << model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    table.Widths.push_back(0);
  }
  for (int r = 0; r < model_->rowCount(); ++r) {
    ui::TExportRow row;
    for (int c = 1; c < model_->columnCount(); ++c) row.Cells << model_->CellText(r, c);
    table.Rows.push_back(std::move(row));
  }
  return table;
}

}  // namespace viewer
