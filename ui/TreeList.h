// The tree lists of the views, without widgets:
//
// - TTreeModel: the nodes, their columns, the selection kept in selection order, a check box
//   per node when asked, and an image for selected nodes (image 1) and the others (image 0).
// - TTreeListModel: a tree bound to a self-referencing data set (key field, parent field, the
//   parent value of top-level nodes). It reads every row once per reload, with the data
//   set's controls disabled, and follows the data set through a TDataLink. A row whose
//   parent is missing, and every row on a cycle of parents, shows at the top level. Nodes
//   may be dragged inside the tree (MoveNode: the row's parent field is set and posted).
// - TSortedTreeModel: an unbound tree of two columns, a text kept sorted ascending (any
//   case) among its siblings and a number.
//
// Keys are the nodes' identities: the selection and the check boxes are kept by key across
// reloads. The widget is widgets/TreeListView.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <QMimeData>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/db/datalinks.h"
#include "ui/DataSetModel.h"

namespace ui {

// A node's key (the key field's value; an unbound node's own number), and its image index.
inline constexpr int TreeKeyRole = Qt::UserRole + 20;
inline constexpr int TreeImageRole = Qt::UserRole + 21;

class TTreeModel : public QAbstractItemModel {
 public:
  explicit TTreeModel(QObject* parent = nullptr);

  // ---- nodes
  QVariant KeyOf(const QModelIndex& index) const;
  // Column 0's index of the node with the key; invalid when there is none.
  QModelIndex IndexOfKey(const QVariant& key) const;
  // Every node's key, depth first in the shown order.
  std::vector<QVariant> Keys() const;

  // ---- selection, in the order the nodes were selected
  void Select(const QModelIndex& index, bool selected);
  void ClearSelection();
  bool IsSelected(const QModelIndex& index) const;
  std::vector<QVariant> SelectedKeys() const { return selected_; }
  QModelIndexList SelectedIndexes() const;
  // After each change of the selection.
  std::function<void()> OnSelectionChanged;

  // ---- check boxes (off by default); Qt::CheckStateRole of column 0
  void SetCheckable(bool checkable);
  bool Checkable() const { return checkable_; }
  void SetChecked(const QModelIndex& index, bool checked);
  bool IsChecked(const QModelIndex& index) const;
  std::vector<QVariant> CheckedKeys() const;
  std::function<void()> OnCheckChanged;

  // Images of column 0: image 1 for a selected node, image 0 for the others.
  void SetImages(const QIcon& image0, const QIcon& image1);

  // Column captions.
  void SetCaptions(const QStringList& captions);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

 protected:
  struct Node {
    QVariant key;
    std::vector<QVariant> values;  // one per column
    int parent = -1;               // node number; -1 at the top level
    std::vector<int> children;     // node numbers in shown order
    bool removed = false;
  };
  static QString KeyText(const QVariant& key);
  int NodeOf(const QModelIndex& index) const;
  int RowOf(int node) const;
  QModelIndex IndexOfNode(int node, int column = 0) const;
  // Replaces every node (inside a model reset): selection and checks keep the keys still there.
  void SetNodes(std::vector<Node> nodes, std::vector<int> roots);
  void NodeChanged(int node);
  bool IsDescendant(int node, int ancestor) const;

  std::vector<Node> nodes_;
  std::vector<int> roots_;
  std::map<QString, int> node_of_key_;

 private:
  QStringList captions_;
  std::vector<QVariant> selected_;
  std::set<QString> checked_;
  bool checkable_ = false;
  QIcon image0_, image1_;
};

// One shown column of a bound tree: its field and caption.
struct TTreeColumn {
  std::string field;
  QString caption;
};

class TTreeListModel : public TTreeModel {
 public:
  explicit TTreeListModel(QObject* parent = nullptr);
  ~TTreeListModel() override;

  // The data set, its key and parent fields and the shown columns; reads it at once.
  void SetDataSet(platform::db::TDataSet* data_set, std::string key_field, std::string parent_field,
                  std::vector<TTreeColumn> columns);
  platform::db::TDataSet* DataSet() const;
  // The parent value of top-level rows (invalid: Null, the default).
  void SetRootValue(const QVariant& value) { root_value_ = value; }
  // Reads every row again.
  void Reload();
  // Makes the node's row the data set's current record; false when it is gone.
  bool GotoNode(const QModelIndex& index);
  // The node of the data set's current record (invalid when none).
  QModelIndex CurrentNode() const;

  // ---- moving a node under another (invalid new_parent: to the top level)
  // Nodes may be dragged inside the tree (off by default). A drop is taken only on a node.
  bool AllowMove = false;
  // False for a node onto itself or one of its own descendants.
  bool CanMove(const QModelIndex& node, const QModelIndex& new_parent) const;
  // Sets the row's parent field and posts; a refused post is cancelled (a database error
  // goes to OnError, EAbort stays silent) and false returned.
  bool MoveNode(const QModelIndex& node, const QModelIndex& new_parent);
  std::function<void(const std::string& message)> OnError;

  Qt::ItemFlags flags(const QModelIndex& index) const override;
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

 private:
  void OnLinkChanged();
  std::vector<int> DroppedNodes(const QMimeData* data) const;

  std::unique_ptr<platform::db::TDataSource> source_;
  std::unique_ptr<TDataChangeLink> link_;
  std::string key_field_, parent_field_;
  std::vector<TTreeColumn> columns_;
  std::vector<platform::db::TBookmark> bookmarks_;  // per node
  QVariant root_value_;
  bool busy_ = false;
};

// Two columns: a text (sorted ascending, any case, among its siblings) and a number.
class TSortedTreeModel : public TTreeModel {
 public:
  explicit TSortedTreeModel(QObject* parent = nullptr);
  // Adds a node under parent (invalid: at the top level) at its sorted place.
  QModelIndex AddNode(const QModelIndex& parent, const QString& text, int number = 0);
  // Removes every child of the node.
  void ClearChildren(const QModelIndex& parent);
  void Clear();
  QString TextOf(const QModelIndex& index) const;
  int NumberOf(const QModelIndex& index) const;

 private:
  int next_key_ = 1;
};

}  // namespace ui
