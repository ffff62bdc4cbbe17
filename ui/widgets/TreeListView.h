// TTreeListView: the tree list of the views, a QTreeView over a TTreeModel (ui/TreeList.h).
// Several nodes may be selected (Ctrl and Shift extend the selection, the arrows move); the
// model keeps them in selection order and shows image 1 on them. Space checks the current
// node when the model has check boxes. A TTreeListModel with AllowMove takes nodes dragged
// onto another node as its children.
#pragma once

#include <QTreeView>

#include "ui/TreeList.h"

namespace ui {

class TTreeListView : public QTreeView {
 public:
  explicit TTreeListView(QWidget* parent = nullptr);

  void SetTreeModel(TTreeModel* model);
  TTreeModel* TreeModel() const { return tree_; }
  // One node at a time (false) or several (true, the default).
  void SetMultiSelect(bool multi);
  // Selects the node with the key alone and makes it current.
  void SelectKey(const QVariant& key);
  // Shows the model's selection (after the model was selected in code).
  void ShowModelSelection();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void SelectionToModel(const QItemSelection& selected, const QItemSelection& deselected);

  TTreeModel* tree_ = nullptr;
  bool syncing_ = false;
};

}  // namespace ui
