/*
 * Keeps trees as a flat vector of nodes that refer to parent and children by position, and
 * presents them to Qt's views. A model index carries the node's position, which a reload may give
 * to another row, so selection and checks are held by key and survive it. One derived model
 * rebuilds its tree from a dataset and writes moves back to it; the other is filled node by node
 * in sorted order. Both pass through SetNodes, which drops the selection and checks of keys that
 * are gone.
 */
#include "ui/TreeList.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>

#include "platform/db/sysutils.h"
#include "ui/DataSetModel.h"

namespace ui {

namespace db = platform::db;

namespace {
const char kKeysMime[] = "application/x-trivok-tree-keys";
}  // namespace

// ---------------------------------------------------------------- TTreeModel

TTreeModel::TTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

// Keys are compared by this text throughout, so the number 5 and the string "5" mean the same
// node; an invalid key becomes the empty text.
QString TTreeModel::KeyText(const QVariant& key) { return key.isValid() ? key.toString() : QString(); }

// Gives -1 for an invalid index, one of another model, a position out of range or a removed node;
// methods that take an index rely on this check. An index must not be kept over a reset, as its
// position may then belong to another node; keep the key instead.
int TTreeModel::NodeOf(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this) return -1;
  const auto node = static_cast<int>(index.internalId());
  return node >= 0 && node < static_cast<int>(nodes_.size()) && !nodes_[size_t(node)].removed ? node : -1;
}

// Searches the siblings, so the cost grows with their number. The node must stand in its parent's
// list, otherwise the result is one past the last row.
int TTreeModel::RowOf(int node) const {
  const int parent = nodes_[size_t(node)].parent;
  const std::vector<int>& siblings = parent < 0 ? roots_ : nodes_[size_t(parent)].children;
  return static_cast<int>(std::find(siblings.begin(), siblings.end(), node) - siblings.begin());
}

QModelIndex TTreeModel::IndexOfNode(int node, int column) const {
  if (node < 0) return {};
  return createIndex(RowOf(node), column, quintptr(node));
}

QVariant TTreeModel::KeyOf(const QModelIndex& index) const {
  const int node = NodeOf(index);
  return node < 0 ? QVariant() : nodes_[size_t(node)].key;
}

QModelIndex TTreeModel::IndexOfKey(const QVariant& key) const {
  auto it = node_of_key_.find(KeyText(key));
  return it == node_of_key_.end() ? QModelIndex() : IndexOfNode(it->second);
}

// Depth first, a parent before its children: roots A and B with C under A give A, C, B. Pushing in
// reverse makes the first sibling come off the stack first.
std::vector<QVariant> TTreeModel::Keys() const {
  std::vector<QVariant> keys;
  std::vector<int> stack(roots_.rbegin(), roots_.rend());
  while (!stack.empty()) {
    const int node = stack.back();
    stack.pop_back();
    keys.push_back(nodes_[size_t(node)].key);
    const auto& children = nodes_[size_t(node)].children;
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return keys;
}

void TTreeModel::NodeChanged(int node) {
  const QModelIndex first = IndexOfNode(node, 0);
  // The whole row is reported because the selected state is answered for any column; the max
  // guards a model that has no captions yet.
  emit dataChanged(first, first.siblingAtColumn(std::max(0, columnCount() - 1)));
}

void TTreeModel::Select(const QModelIndex& index, bool selected) {
  const int node = NodeOf(index);
  if (node < 0) return;
  const QVariant& key = nodes_[size_t(node)].key;
  auto it = std::find_if(selected_.begin(), selected_.end(), [&](const QVariant& k) { return KeyText(k) == KeyText(key); });
  // Nothing to change means no signal and no callback, so a handler may set the same state again
  // without a loop.
  if (selected == (it != selected_.end())) return;
  if (selected) selected_.push_back(key);
  else selected_.erase(it);
  NodeChanged(node);
  if (OnSelectionChanged) OnSelectionChanged();
}

void TTreeModel::ClearSelection() {
  if (selected_.empty()) return;
  std::vector<QVariant> was;
  // Emptied before the signals go out, so a view that asks IsSelected while repainting already
  // gets false.
  was.swap(selected_);
  for (const QVariant& key : was) {
    auto it = node_of_key_.find(KeyText(key));
    if (it != node_of_key_.end()) NodeChanged(it->second);
  }
  if (OnSelectionChanged) OnSelectionChanged();
}

bool TTreeModel::IsSelected(const QModelIndex& index) const {
  const int node = NodeOf(index);
  if (node < 0) return false;
  const QString key = KeyText(nodes_[size_t(node)].key);
  return std::any_of(selected_.begin(), selected_.end(), [&](const QVariant& k) { return KeyText(k) == key; });
}

// In the order in which the nodes were selected, not in tree order.
QModelIndexList TTreeModel::SelectedIndexes() const {
  QModelIndexList list;
  for (const QVariant& key : selected_) list.push_back(IndexOfKey(key));
  return list;
}

void TTreeModel::SetCheckable(bool checkable) {
  if (checkable_ == checkable) return;
  // The change affects the flags and check state of all nodes, so views have to ask for everything
  // again. The checks themselves are kept.
  beginResetModel();
  checkable_ = checkable;
  endResetModel();
}

void TTreeModel::SetChecked(const QModelIndex& index, bool checked) {
  const int node = NodeOf(index);
  if (node < 0 || !checkable_) return;
  const QString key = KeyText(nodes_[size_t(node)].key);
  if (checked == (checked_.count(key) > 0)) return;
  if (checked) checked_.insert(key);
  else checked_.erase(key);
  NodeChanged(node);
  if (OnCheckChanged) OnCheckChanged();
}

bool TTreeModel::IsChecked(const QModelIndex& index) const {
  const int node = NodeOf(index);
  return node >= 0 && checked_.count(KeyText(nodes_[size_t(node)].key)) > 0;
}

std::vector<QVariant> TTreeModel::CheckedKeys() const {
  std::vector<QVariant> keys;
  // Walking the tree gives the keys in tree order and with their original type, since checked_
  // holds only their texts.
  for (const QVariant& key : Keys())
    if (checked_.count(KeyText(key))) keys.push_back(key);
  return keys;
}

void TTreeModel::SetImages(const QIcon& image0, const QIcon& image1) {
  image0_ = image0;
  image1_ = image1;
  if (!roots_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, 0));
}

void TTreeModel::SetCaptions(const QStringList& captions) {
  // The number of captions is the column count, so a caller that changes it wraps the call in a
  // model reset, as SetDataSet does.
  captions_ = captions;
  emit headerDataChanged(Qt::Horizontal, 0, std::max(0, columnCount() - 1));
}

// Sends no model signals of its own: the caller has to announce the change to the views.
void TTreeModel::SetNodes(std::vector<Node> nodes, std::vector<int> roots) {
  nodes_ = std::move(nodes);
  roots_ = std::move(roots);
  node_of_key_.clear();
  // If two nodes share a key text, the later one is found by key.
  for (size_t i = 0; i < nodes_.size(); ++i)
    if (!nodes_[i].removed) node_of_key_[KeyText(nodes_[i].key)] = static_cast<int>(i);
  // Entries can only drop out here, so comparing the sizes is enough to see a change.
  const size_t had = selected_.size();
  selected_.erase(std::remove_if(selected_.begin(), selected_.end(),
                                 [&](const QVariant& k) { return node_of_key_.count(KeyText(k)) == 0; }),
                  selected_.end());
  for (auto it = checked_.begin(); it != checked_.end();) it = node_of_key_.count(*it) ? std::next(it) : checked_.erase(it);
  if (had != selected_.size() && OnSelectionChanged) OnSelectionChanged();
}

// A node counts as its own descendant, which CanMove relies on. The walk ends only because the
// parents form no cycle; Reload makes sure of that.
bool TTreeModel::IsDescendant(int node, int ancestor) const {
  for (int n = node; n >= 0; n = nodes_[size_t(n)].parent)
    if (n == ancestor) return true;
  return false;
}

int TTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(roots_.size());
  // By Qt's convention children hang on column 0 alone; index() keeps the same rule.
  if (parent.column() != 0) return 0;
  const int node = NodeOf(parent);
  return node < 0 ? 0 : static_cast<int>(nodes_[size_t(node)].children.size());
}

int TTreeModel::columnCount(const QModelIndex&) const { return static_cast<int>(captions_.size()); }

QModelIndex TTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= columnCount()) return {};
  const std::vector<int>* siblings = &roots_;
  if (parent.isValid()) {
    const int node = NodeOf(parent);
    if (node < 0 || parent.column() != 0) return {};
    siblings = &nodes_[size_t(node)].children;
  }
  if (row >= static_cast<int>(siblings->size())) return {};
  return createIndex(row, column, quintptr((*siblings)[size_t(row)]));
}

QModelIndex TTreeModel::parent(const QModelIndex& child) const {
  const int node = NodeOf(child);
  if (node < 0) return {};
  // A top-level node has parent -1, which gives the invalid index Qt expects for it.
  return IndexOfNode(nodes_[size_t(node)].parent);
}

QVariant TTreeModel::data(const QModelIndex& index, int role) const {
  const int node = NodeOf(index);
  if (node < 0) return {};
  const Node& n = nodes_[size_t(node)];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      // A node with fewer values than there are columns shows empty cells.
      return size_t(index.column()) < n.values.size() ? n.values[size_t(index.column())] : QVariant();
    case TreeKeyRole:
      return n.key;
    case TreeImageRole:
      return IsSelected(index) ? 1 : 0;
    case Qt::DecorationRole:
      if (index.column() != 0) return {};
      // Without a second image a selected node shows no picture; it does not fall back to the
      // first.
      if (IsSelected(index)) return image1_.isNull() ? QVariant() : QVariant(image1_);
      return image0_.isNull() ? QVariant() : QVariant(image0_);
    case Qt::CheckStateRole:
      if (!checkable_ || index.column() != 0) return {};
      return IsChecked(index) ? Qt::Checked : Qt::Unchecked;
    default:
      return {};
  }
}

QVariant TTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= captions_.size()) return {};
  return captions_[section];
}

Qt::ItemFlags TTreeModel::flags(const QModelIndex& index) const {
  if (NodeOf(index) < 0) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (checkable_ && index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

bool TTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Check boxes are all that can be changed through the view; cell values are refused.
  if (role != Qt::CheckStateRole || !checkable_ || NodeOf(index) < 0) return false;
  SetChecked(index, value.toInt() == Qt::Checked);
  return true;
}

// ---------------------------------------------------------------- TTreeListModel

TTreeListModel::TTreeListModel(QObject* parent)
    : TTreeModel(parent),
      source_(std::make_unique<db::TDataSource>()),
      link_(std::make_unique<TDataChangeLink>([this] { OnLinkChanged(); })) {
  link_->SetDataSource(source_.get());
}

TTreeListModel::~TTreeListModel() {
  // Set first, so that a notice raised by detaching does not start a Reload in a model that is
  // being destroyed.
  busy_ = true;
  link_->SetDataSource(nullptr);
}

void TTreeListModel::SetDataSet(db::TDataSet* data_set, std::string key_field, std::string parent_field,
                                std::vector<TTreeColumn> columns) {
  key_field_ = std::move(key_field);
  parent_field_ = std::move(parent_field);
  columns_ = std::move(columns);
  QStringList captions;
  for (const TTreeColumn& c : columns_) captions << c.caption;
  // Holds off the link while the dataset is exchanged, so the tree is read once, by the Reload at
  // the end.
  busy_ = true;
  source_->SetDataSet(data_set);
  busy_ = false;
  beginResetModel();
  SetCaptions(captions);
  endResetModel();
  Reload();
}

db::TDataSet* TTreeListModel::DataSet() const { return source_->DataSet(); }

void TTreeListModel::OnLinkChanged() {
  if (busy_) return;
  db::TDataSet* ds = DataSet();
  // During an edit or insert the tree stays as it is and follows once the dataset is back in
  // browse state. A closed dataset passes on to Reload, which empties the tree.
  if (ds && ds->Active() && ds->State() != db::dsBrowse) return;
  Reload();
}

// Reads all rows into local vectors, links them by parent key, then swaps the result in within one
// reset. nodes, parents and bookmarks run in parallel: position i is the same row in all three. A
// dataset that is closed or being edited gives an empty tree.
void TTreeListModel::Reload() {
  std::vector<Node> nodes;
  std::vector<db::TBookmark> bookmarks;
  std::vector<QVariant> parents;
  db::TDataSet* ds = DataSet();
  if (ds && ds->Active() && ds->State() == db::dsBrowse) {
    // Walking the rows moves the cursor, and without this flag the link could call Reload from
    // within itself.
    busy_ = true;
    ds->DisableControls();
    db::TBookmark current;
    try {
      if (!ds->IsEmpty()) current = ds->GetBookmark();
      db::TField* key = ds->FieldByName(key_field_);
      db::TField* parent = ds->FieldByName(parent_field_);
      std::vector<db::TField*> fields;
      for (const TTreeColumn& c : columns_) fields.push_back(ds->FieldByName(c.field));
      for (ds->First(); !ds->Eof(); ds->Next()) {
        Node n;
        n.key = FieldToVariant(*key);
        for (db::TField* f : fields) n.values.push_back(f->IsBlob() ? QVariant(QString::fromStdString(f->AsString()))
                                                                     : FieldToVariant(*f));
        nodes.push_back(std::move(n));
        parents.push_back(FieldToVariant(*parent));
        bookmarks.push_back(ds->GetBookmark());
      }
    } catch (const std::exception& e) {
      // A failure halfway leaves an empty tree, not a partial one, and keeps the three vectors the
      // same length.
      nodes.clear();
      parents.clear();
      bookmarks.clear();
      if (OnError) OnError(e.what());
    }
    // Puts the cursor back even after a failed read. An error here is ignored, as it does not
    // affect the rows already read.
    try {
      if (!current.empty() && ds->BookmarkValid(current)) ds->GotoBookmark(current);
    } catch (const std::exception&) {
    }
    // Before busy_ is cleared, so that a notice sent on enabling the controls does not start
    // another Reload.
    ds->EnableControls();
    busy_ = false;
  }

  // Parents by key: a row whose parent is the root value or missing goes to the top level,
  // as does every row on a cycle of parents (state 1 while on the walk, 2 when placed).
  std::map<QString, int> by_key;
  // emplace keeps the first entry, so among rows with the same key the first one gets the
  // children.
  for (size_t i = 0; i < nodes.size(); ++i) by_key.emplace(KeyText(nodes[i].key), static_cast<int>(i));
  const QString root = KeyText(root_value_);
  std::vector<int> up(nodes.size(), -1);
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!parents[i].isValid() || KeyText(parents[i]) == root) continue;
    auto it = by_key.find(KeyText(parents[i]));
    if (it != by_key.end()) up[i] = it->second;
  }
  std::vector<int> state(nodes.size(), 0);
  for (size_t start = 0; start < nodes.size(); ++start) {
    std::vector<int> path;
    int n = static_cast<int>(start);
    // Follows the parents until a root or a node already visited. With A under B, B under C and C
    // under B, the walk from A collects A, B, C and meets B again: B and C go to the top level, A
    // stays under B. Meeting a node of state 2 cuts nothing, as its way up is already settled.
    while (n >= 0 && state[size_t(n)] == 0) {
      state[size_t(n)] = 1;
      path.push_back(n);
      n = up[size_t(n)];
    }
    if (n >= 0 && state[size_t(n)] == 1)  // the walk met itself: cut the cycle
      for (auto it = std::find(path.begin(), path.end(), n); it != path.end(); ++it) up[size_t(*it)] = -1;
    for (int p : path) state[size_t(p)] = 2;
  }
  std::vector<int> roots;
  // Going through the rows in order keeps siblings in the order of the dataset.
  for (size_t i = 0; i < nodes.size(); ++i) {
    nodes[i].parent = up[i];
    if (up[i] < 0) roots.push_back(static_cast<int>(i));
    else nodes[size_t(up[i])].children.push_back(static_cast<int>(i));
  }
  beginResetModel();
  // GotoNode looks up bookmarks by node position, so they have to be exchanged together with the
  // nodes.
  bookmarks_ = std::move(bookmarks);
  SetNodes(std::move(nodes), std::move(roots));
  endResetModel();
}

bool TTreeListModel::GotoNode(const QModelIndex& index) {
  const int node = NodeOf(index);
  db::TDataSet* ds = DataSet();
  if (node < 0 || !ds || !ds->Active()) return false;
  const db::TBookmark& bm = bookmarks_[size_t(node)];
  if (!ds->BookmarkValid(bm)) return false;
  // Moving the cursor must not trigger a Reload, which would rebuild the tree just because another
  // node was chosen.
  busy_ = true;
  try {
    ds->GotoBookmark(bm);
  } catch (...) {
    // The flag has to be cleared before the exception goes on, or the tree would no longer follow
    // the dataset.
    busy_ = false;
    throw;
  }
  busy_ = false;
  return true;
}

// Invalid when there is no open dataset or it has no rows, and also when the current row's key is
// not in the tree.
QModelIndex TTreeListModel::CurrentNode() const {
  db::TDataSet* ds = DataSet();
  if (!ds || !ds->Active() || ds->IsEmpty()) return {};
  return IndexOfKey(FieldToVariant(*ds->FieldByName(key_field_)));
}

bool TTreeListModel::CanMove(const QModelIndex& node, const QModelIndex& new_parent) const {
  const int n = NodeOf(node);
  if (n < 0) return false;
  // An invalid new parent means the top level, which is open to any node.
  if (!new_parent.isValid()) return true;
  const int p = NodeOf(new_parent);
  return p >= 0 && !IsDescendant(p, n);
}

bool TTreeListModel::MoveNode(const QModelIndex& node, const QModelIndex& new_parent) {
  if (!CanMove(node, new_parent)) return false;
  db::TDataSet* ds = DataSet();
  // Taken before anything moves: notices from Edit and Post are not held off and may rebuild the
  // tree, so neither index is used after GotoNode.
  const QVariant parent_key = new_parent.isValid() ? KeyOf(new_parent) : root_value_;
  bool moved = false;
  try {
    if (!GotoNode(node)) return false;
    db::TField* parent = ds->FieldByName(parent_field_);
    ds->Edit();
    // Converted to the parent field's own type, as the root value or the key may be of another
    // one.
    parent->SetValue(VariantToValue(parent_key, parent->DataType()));
    ds->Post();
    moved = true;
  } catch (const db::EAbort&) {
    // A silent abort: its message was shown where it was raised.
  } catch (const std::exception& e) {
    if (OnError) OnError(e.what());
  }
  // A failed Edit or Post can leave the dataset in edit state, in which Reload would show an empty
  // tree; Cancel returns it to browse first.
  if (!moved && ds->State() != db::dsBrowse) {
    try {
      ds->Cancel();
    } catch (const std::exception&) {
    }
  }
  Reload();
  return moved;
}

Qt::ItemFlags TTreeListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = TTreeModel::flags(index);
  // Qt asks the flags before it starts a drag or offers a drop, so AllowMove switches both.
  if (AllowMove && f != Qt::NoItemFlags) f |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
  return f;
}

QStringList TTreeListModel::mimeTypes() const { return {QString::fromLatin1(kKeysMime)}; }

QMimeData* TTreeListModel::mimeData(const QModelIndexList& indexes) const {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  std::set<int> seen;
  for (const QModelIndex& i : indexes) {
    const int node = NodeOf(i);
    // A view passes one index per column of a selected row; the set writes the node's key once.
    if (node >= 0 && seen.insert(node).second) out << KeyText(nodes_[size_t(node)].key);
  }
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(kKeysMime), bytes);
  return data;
}

std::vector<int> TTreeListModel::DroppedNodes(const QMimeData* data) const {
  std::vector<int> nodes;
  if (!data || !data->hasFormat(QString::fromLatin1(kKeysMime))) return nodes;
  QDataStream in(data->data(QString::fromLatin1(kKeysMime)));
  while (!in.atEnd()) {
    QString key;
    in >> key;
    // All or nothing: a damaged stream or a key no longer in the tree gives an empty list, which
    // canDropMimeData refuses.
    if (in.status() != QDataStream::Ok) return {};
    auto it = node_of_key_.find(key);
    if (it == node_of_key_.end()) return {};
    nodes.push_back(it->second);
  }
  return nodes;
}

bool TTreeListModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                     const QModelIndex& parent) const {
  // Only onto a node (row -1), never onto the node itself or below it.
  if (!AllowMove || action != Qt::MoveAction || row != -1 || NodeOf(parent) < 0) return false;
  const std::vector<int> nodes = DroppedNodes(data);
  return !nodes.empty() && std::all_of(nodes.begin(), nodes.end(),
                                       [&](int n) { return CanMove(IndexOfNode(n), parent.siblingAtColumn(0)); });
}

bool TTreeListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                  const QModelIndex& parent) {
  if (!canDropMimeData(data, action, row, column, parent)) return false;
  const QVariant target = KeyOf(parent);
  // Keys are collected before the first move, because MoveNode reloads the tree and positions
  // change; both indexes are looked up afresh for the next one.
  std::vector<QVariant> keys;
  for (int n : DroppedNodes(data)) keys.push_back(nodes_[size_t(n)].key);
  for (const QVariant& key : keys) MoveNode(IndexOfKey(key), IndexOfKey(target));
  // The rows were moved here; the view must remove nothing.
  return false;
}

// ---------------------------------------------------------------- TSortedTreeModel

TSortedTreeModel::TSortedTreeModel(QObject* parent) : TTreeModel(parent) {
  // Two empty captions make the two columns, text and number.
  SetCaptions({QString(), QString()});
}

// Inserts by binary search, which needs the siblings sorted by text without regard to case; this
// holds as long as nodes are added here alone. A parent that is no longer in the tree gives an
// invalid index and adds nothing.
QModelIndex TSortedTreeModel::AddNode(const QModelIndex& parent, const QString& text, int number) {
  const int p = parent.isValid() ? NodeOf(parent) : -1;
  if (parent.isValid() && p < 0) return {};
  std::vector<int>& siblings = p < 0 ? roots_ : nodes_[size_t(p)].children;
  // After equal texts, so equal texts keep the order they came in.
  auto at = std::upper_bound(siblings.begin(), siblings.end(), text, [&](const QString& t, int n) {
    return t.compare(nodes_[size_t(n)].values[0].toString(), Qt::CaseInsensitive) < 0;
  });
  const int row = static_cast<int>(at - siblings.begin());
  // Qt needs the announcement before the data changes, so the row is worked out first.
  beginInsertRows(p < 0 ? QModelIndex() : IndexOfNode(p), row, row);
  Node n;
  // The counter is not set back, not even by Clear, so a new node never takes over the key of a
  // removed one.
  n.key = next_key_++;
  n.values = {text, number};
  n.parent = p;
  const int id = static_cast<int>(nodes_.size());
  nodes_.push_back(std::move(n));
  std::vector<int>& again = p < 0 ? roots_ : nodes_[size_t(p)].children;  // nodes_ may have moved
  again.insert(again.begin() + row, id);
  node_of_key_[KeyText(nodes_[size_t(id)].key)] = id;
  endInsertRows();
  return IndexOfNode(id);
}

// Works on the children of a node only; an invalid index does nothing, and the top level is
// emptied by Clear.
void TSortedTreeModel::ClearChildren(const QModelIndex& parent) {
  const int p = NodeOf(parent);
  if (p < 0 || nodes_[size_t(p)].children.empty()) return;
  beginRemoveRows(IndexOfNode(p), 0, static_cast<int>(nodes_[size_t(p)].children.size()) - 1);
  std::vector<int> stack = nodes_[size_t(p)].children;
  nodes_[size_t(p)].children.clear();
  while (!stack.empty()) {
    const int n = stack.back();
    stack.pop_back();
    Node& node = nodes_[size_t(n)];
    stack.insert(stack.end(), node.children.begin(), node.children.end());
    node.children.clear();
    // Marked and left in the vector, since erasing would shift the positions held by other nodes
    // and by indexes in use.
    node.removed = true;
    node_of_key_.erase(KeyText(node.key));
  }
  endRemoveRows();
  // Selection and checks drop the removed keys.
  std::vector<Node> keep;
  // The same nodes go out and back in at the same positions, so the views need no reset; the trip
  // through SetNodes just rebuilds the key map and tidies selection and checks.
  keep.swap(nodes_);
  std::vector<int> roots;
  roots.swap(roots_);
  SetNodes(std::move(keep), std::move(roots));
}

void TSortedTreeModel::Clear() {
  beginResetModel();
  SetNodes({}, {});
  endResetModel();
}

QString TSortedTreeModel::TextOf(const QModelIndex& index) const {
  const int n = NodeOf(index);
  return n < 0 ? QString() : nodes_[size_t(n)].values[0].toString();
}

// 0 stands for an invalid index as well as for a stored 0.
int TSortedTreeModel::NumberOf(const QModelIndex& index) const {
  const int n = NodeOf(index);
  return n < 0 ? 0 : nodes_[size_t(n)].values[1].toInt();
}

}  // namespace ui
