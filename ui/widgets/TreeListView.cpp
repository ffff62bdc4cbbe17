/*
 * Keeps a tree view's selection and that of its TTreeModel in step. User changes go to the model
 * through SelectionToModel, and after a reset ShowModelSelection brings the model's selection
 * back; syncing_ keeps one from setting off the other.
 */
#include "ui/widgets/TreeListView.h"

#include <QItemSelectionModel>
#include <QKeyEvent>

namespace ui {

TTreeListView::TTreeListView(QWidget* parent) : QTreeView(parent) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setUniformRowHeights(true);
}

void TTreeListView::SetTreeModel(TTreeModel* model) {
  tree_ = model;
  setModel(model);
  if (!model) return;
  // Connected after setModel, because that call gives the view a new selection model.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& s, const QItemSelection& d) { SelectionToModel(s, d); });
  connect(model, &QAbstractItemModel::modelReset, this, [this] { ShowModelSelection(); });
  // AllowMove is read just here, so it must be set before the model is passed in.
  if (auto* list = dynamic_cast<TTreeListModel*>(model); list && list->AllowMove) {
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
  }
  expandAll();
  ShowModelSelection();
}

void TTreeListView::SetMultiSelect(bool multi) {
  setSelectionMode(multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void TTreeListView::SelectKey(const QVariant& key) {
  if (!tree_) return;
  const QModelIndex index = tree_->IndexOfKey(key);
  // An unknown key leaves the current selection as it is.
  if (!index.isValid()) return;
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TTreeListView::SelectionToModel(const QItemSelection& selected, const QItemSelection& deselected) {
  if (syncing_ || !tree_) return;
  syncing_ = true;
  for (const QModelIndex& i : deselected.indexes())
    if (i.column() == 0) tree_->Select(i, false);
  for (const QModelIndex& i : selected.indexes())
    if (i.column() == 0) tree_->Select(i, true);
  syncing_ = false;
}

// After a reload the view shows the nodes the model still has selected.
void TTreeListView::ShowModelSelection() {
  if (!tree_ || syncing_) return;
  syncing_ = true;
  // A reset collapses the tree, so it is opened again, including nodes the user had closed.
  expandAll();
  QItemSelection selection;
  for (const QModelIndex& i : tree_->SelectedIndexes())
    if (i.isValid()) selection.select(i, i.siblingAtColumn(tree_->columnCount() - 1));
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  syncing_ = false;
}

void TTreeListView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && tree_ && tree_->Checkable()) {
    // The current cell may be in another column, while the check belongs to column 0. Returning
    // afterwards keeps the base class from also using Space to change the selection.
    const QModelIndex current = currentIndex().siblingAtColumn(0);
    if (current.isValid()) {
      tree_->SetChecked(current, !tree_->IsChecked(current));
      event->accept();
      return;
    }
  }
  QTreeView::keyPressEvent(event);
}

}  // namespace ui
