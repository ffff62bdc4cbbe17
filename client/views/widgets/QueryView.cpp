/*
 * Shows the stored queries as a list beside a result grid and puts the user's commands through to
 * the logic in form_. The traffic runs both ways: an action or a double click calls a TQueryFm
 * method, and the form calls back through IQueryView to fill the list, ask for a text, print or
 * export. The grid reads form_.Result directly, so a new result reaches the screen through the
 * model's reset. The dock owns the widget and hangs callbacks on the form and on the data module.
 */
#include "client/views/widgets/QueryView.h"

#include <QAction>
#include <QInputDialog>
#include <QLabel>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

#include "ui/GridPrintPreview.h"
#include "ui/widgets/ExportDlg.h"

namespace client::views {

ui::TGrid* NewResultGrid(QWidget* parent, TQueryResult& result) {
  auto* grid = new ui::TGrid(parent);
  grid->setObjectName("ResultGrid");
  grid->SetSourceModel(&result.Model);
  grid->SetFilterRowVisible(true);
  grid->View().setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The columns of every new result as wide as their contents.
  QObject::connect(&result.Model, &QAbstractItemModel::modelReset, grid,
                   [grid] { grid->View().resizeColumnsToContents(); });
  return grid;
}

TQueryWidget::TQueryWidget(TDM& dm, QWidget* parent) : QWidget(parent), dm_(dm), form_(dm, *this) {
  setObjectName("TQueryFm");
  auto* bar = new QToolBar(this);
  bar->setObjectName("QueryBar");
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  AddAction(bar, "acRunQuery", QString::fromUtf8("Abfrage ausf\xC3\xBChren"), &TQueryFm::acRunQueryExecute)
      ->setShortcut(QKeySequence(Qt::Key_F5));
  AddAction(bar, "acEditSql", "SQL Bearbeiten", &TQueryFm::acEditSqlExecute);
  AddAction(bar, "acPrintPreview", "Druckvorschau", &TQueryFm::acPrintPreviewExecute)->setShortcut(QKeySequence::Print);
  AddAction(bar, "acExport", "Export", &TQueryFm::acExportExecute);
  AddAction(bar, "acSaveResult", "Ergebnis speichern", &TQueryFm::acSaveResultExecute);
  // The literal is split after \x9F because the e that follows is a hex digit and would be read
  // into the escape.
  AddAction(bar, "acClose", QString::fromUtf8("Schlie\xC3\x9F" "en"), &TQueryFm::acCloseExecute);

  auto* left = new QWidget(this);
  auto* caption = new QLabel(kQueryListCaption, left);
  caption->setObjectName("QueryListCaption");
  names_ = new QListWidget(left);
  names_->setObjectName("QueryList");
  auto* left_layout = new QVBoxLayout(left);
  left_layout->setContentsMargins(0, 0, 0, 0);
  left_layout->addWidget(caption);
  left_layout->addWidget(names_, 1);
  connect(names_, &QListWidget::itemDoubleClicked, this, [this] { form_.acRunQueryExecute(); });

  grid_ = NewResultGrid(this, form_.Result);

  LayoutViewPanes(this, bar, left, grid_, 220);
}

TQueryWidget::~TQueryWidget() = default;

QAction* TQueryWidget::AddAction(QWidget* to, const char* name, const QString& caption, void (TQueryFm::*run)()) {
  return AddViewAction(this, to, name, caption, [this, run] { (form_.*run)(); });
}

QAction* TQueryWidget::Action(const char* name) const { return findChild<QAction*>(name); }

void TQueryWidget::SetNames(const std::vector<std::string>& names) {
  const int row = names_->currentRow();
  names_->clear();
  for (const std::string& n : names) names_->addItem(QString::fromStdString(n));
  // The row number is kept, not the name: with row 4 current and 3 names left, the clamp gives 2,
  // and with no current row (-1) it gives 0. The count is tested first, since an empty list would
  // put the upper bound at -1, below the lower one.
  if (names_->count() > 0) names_->setCurrentRow(std::clamp(row, 0, names_->count() - 1));
}

int TQueryWidget::SelectedIndex() const { return names_->currentRow(); }

void TQueryWidget::SetBusy(bool busy) {
  if (busy)
    busy_.emplace();
  else
    busy_.reset();
}

bool TQueryWidget::InputBox(const std::string& caption, const std::string& prompt, std::string& value) {
  bool ok = false;
  const QString text = QInputDialog::getText(this, QString::fromStdString(caption), QString::fromStdString(prompt),
                                             QLineEdit::Normal, QString::fromStdString(value), &ok);
  // On Cancel the caller's value stays as it was; an empty text confirmed with OK is a real
  // answer.
  if (ok) value = text.toStdString();
  return ok;
}

void TQueryWidget::ShowPrintPreview() {
  ui::PrintPreview(*grid_, kQueryPrintStore, TPrintPrevClass::cGrid, kQueryPrintTitle, dm_.Messages);
}

void TQueryWidget::ShowExport() {
  ui::TfmExportDlg dialog(this);
  dialog.Messages = &dm_.Messages;
  dialog.ShowEx(*grid_);
}

void TQueryWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Without a connection the list stays as it is until a later show.
  if (dm_.myDatabase.Connected()) form_.InitForm();
}

TQueryDock::TQueryDock(TDM& dm) : dm_(dm), widget_(new TQueryWidget(dm)) {
  widget_->Form().DoClose = [this] {
    if (DoCloseFormMsg) DoCloseFormMsg(currentPageIndex);
  };
  dm_.DoCloseQuery = [this] {
    if (widget_) widget_->Form().Result.Clear();
  };
}

TQueryDock::~TQueryDock() {
  // The callback captures this dock, so the data module must not keep it past the dock's life.
  dm_.DoCloseQuery = nullptr;
  delete widget_;
}

void TQueryDock::InitForm() { widget_->Form().InitForm(); }

}  // namespace client::views
