/*
 * Draws the tables and joins of a query builder model as boxes and lines and turns mouse actions
 * into calls on that model. Edits go to the model first; the scene catches up when Rebuild throws
 * away all items and makes them again. Moving a box is the exception: it writes the position to
 * the model and redraws the lines at once. Boxes are found by table name, lines by their index in
 * the model's join list, so items are valid only for the state they were built from.
 */
#include "ui/widgets/QueryDiagram.h"

#include <QAction>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QMenu>
#include <QPainter>
#include <QTimer>

namespace ui {

namespace {

constexpr qreal kBoxWidth = 190, kTitleHeight = 22, kRowHeight = 18, kCheckSize = 10;
// The scene also holds the plain line of a running drag, so items are told apart by these numbers
// before a static_cast.
constexpr int kBoxType = QGraphicsItem::UserType + 1, kLineType = QGraphicsItem::UserType + 2;


// One table's box: the title bar moves it, a row's check box checks its field, a drag from
// a row to a row of another box joins the two fields.
class TBoxItem : public QGraphicsRectItem {
 public:
  // Works on a copy of the table: a field checked in the model shows only once a rebuild has made
  // a new box.
  TBoxItem(TQueryDiagram& diagram, const TBuilderTable& table)
      : QGraphicsRectItem(0, 0, kBoxWidth, kTitleHeight + kRowHeight * static_cast<qreal>(table.Fields.size())),
        diagram_(diagram),
        table_(table) {
    setFlags(ItemIsMovable | ItemIsSelectable | ItemSendsGeometryChanges);
    // Geometry changes are already switched on, so a position other than (0, 0) calls itemChange
    // here and is written back to the model.
    setPos(table.X, table.Y);
  }
  int type() const override { return kBoxType; }
  const TBuilderTable& Table() const { return table_; }
  // The field row under a point of the box, -1 on the title.
  int RowAt(const QPointF& local) const {
    // With a title of 22 and rows of 18, y = 45 gives 23 / 18 = 1.27, so row 1. Points below the
    // last row give -1 like the title.
    if (local.y() < kTitleHeight) return -1;
    const int row = static_cast<int>((local.y() - kTitleHeight) / kRowHeight);
    return row < static_cast<int>(table_.Fields.size()) ? row : -1;
  }
  // Half a row is added to reach the middle of the row: row 1 lies at 22 + 27 = 49 in the box.
  // Joins start and end at these points.
  QPointF RowLeft(int row) const { return mapToScene(QPointF(0, kTitleHeight + kRowHeight * (row + 0.5))); }
  QPointF RowRight(int row) const { return mapToScene(QPointF(kBoxWidth, kTitleHeight + kRowHeight * (row + 0.5))); }

  void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override {
    const QRectF r = rect();
    p->setPen(QPen(isSelected() ? QColor(0, 90, 180) : QColor(110, 110, 110), 1));
    p->setBrush(Qt::white);
    p->drawRect(r);
    p->fillRect(QRectF(r.left() + 1, r.top() + 1, r.width() - 1, kTitleHeight - 1), QColor(205, 222, 240));
    QFont bold = p->font();
    bold.setBold(true);
    p->setFont(bold);
    p->setPen(Qt::black);
    p->drawText(QRectF(6, 0, kBoxWidth - 12, kTitleHeight), Qt::AlignVCenter | Qt::AlignLeft,
                QString::fromStdString(table_.Name));
    bold.setBold(false);
    p->setFont(bold);
    for (std::size_t i = 0; i < table_.Fields.size(); ++i) {
      const qreal y = kTitleHeight + kRowHeight * static_cast<qreal>(i);
      const QRectF box(6, y + (kRowHeight - kCheckSize) / 2, kCheckSize, kCheckSize);
      p->setPen(QColor(90, 90, 90));
      p->setBrush(Qt::white);
      p->drawRect(box);
      // Checked runs parallel to Fields and must be as long.
      if (table_.Checked[i]) {
        p->setPen(QPen(QColor(0, 110, 0), 2));
        p->drawLine(QPointF(box.left() + 2, box.center().y()), QPointF(box.center().x(), box.bottom() - 2));
        p->drawLine(QPointF(box.center().x(), box.bottom() - 2), QPointF(box.right() - 1, box.top() + 1));
      }
      p->setPen(Qt::black);
      p->drawText(QRectF(22, y, kBoxWidth - 28, kRowHeight), Qt::AlignVCenter | Qt::AlignLeft,
                  QString::fromStdString(table_.Fields[i]));
    }
  }

 protected:
  void mousePressEvent(QGraphicsSceneMouseEvent* e) override {
    const int row = RowAt(e->pos());
    // The title and the other mouse buttons keep the standard handling, which selects and moves
    // the box.
    if (row < 0 || e->button() != Qt::LeftButton) return QGraphicsRectItem::mousePressEvent(e);
    // Accepting makes this item the mouse grabber, so the moves and the release come here even
    // when the pointer is over another box.
    e->accept();
    // The check box ends at x = 16; 4 more are accepted to make it easier to hit, so a drag starts
    // from x = 20 on.
    if (e->pos().x() < 6 + kCheckSize + 4) {
      const std::size_t i = static_cast<std::size_t>(row);
      diagram_.Model().SetChecked(table_.Name, table_.Fields[i], !table_.Checked[i]);
      return;
    }
    drag_row_ = row;
    line_ = new QGraphicsLineItem(QLineF(RowRight(row), e->scenePos()));
    line_->setPen(QPen(QColor(0, 90, 180), 1.5, Qt::DashLine));
    // The scene owns the line from here on; line_ being set is also the sign that a join is being
    // dragged.
    scene()->addItem(line_);
  }
  void mouseMoveEvent(QGraphicsSceneMouseEvent* e) override {
    if (!line_) return QGraphicsRectItem::mouseMoveEvent(e);
    line_->setLine(QLineF(RowRight(drag_row_), e->scenePos()));
  }
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* e) override {
    if (!line_) return QGraphicsRectItem::mouseReleaseEvent(e);
    delete line_;
    line_ = nullptr;
    // Items come topmost first. The own box is skipped, so a box lying under it can still be the
    // target; the first other box decides, and its title or empty part makes no join.
    for (QGraphicsItem* item : scene()->items(e->scenePos())) {
      if (item == this || item->type() != kBoxType) continue;
      auto* other = static_cast<TBoxItem*>(item);
      const int row = other->RowAt(other->mapFromScene(e->scenePos()));
      if (row < 0) break;
      // The field where the drag began becomes the left side of the join.
      diagram_.Model().AddJoin({table_.Name, table_.Fields[static_cast<std::size_t>(drag_row_)], other->Table().Name,
                                other->Table().Fields[static_cast<std::size_t>(row)]});
      break;
    }
  }
  void contextMenuEvent(QGraphicsSceneContextMenuEvent* e) override {
    QMenu menu;
    QAction* remove = menu.addAction("Entfernen");
    // A dismissed menu returns null, which differs from `remove`, so nothing happens.
    if (menu.exec(e->screenPos()) == remove) diagram_.Model().RemoveTable(table_.Name);
  }
  QVariant itemChange(GraphicsItemChange change, const QVariant& value) override {
    // Sent after the move, so pos() and the row anchors already give the new place when the lines
    // are drawn.
    if (change == ItemPositionHasChanged) {
      diagram_.Model().MoveTable(table_.Name, pos().x(), pos().y());
      diagram_.UpdateLines();
    }
    return QGraphicsRectItem::itemChange(change, value);
  }

 private:
  TQueryDiagram& diagram_;
  TBuilderTable table_;
  int drag_row_ = -1;
  QGraphicsLineItem* line_ = nullptr;
};

// A join's line; a double click removes the join.
class TJoinLine : public QGraphicsLineItem {
 public:
  TJoinLine(TQueryDiagram& diagram, int index) : diagram_(diagram), index_(index) {
    setPen(QPen(QColor(0, 90, 180), 2));
    // Below the boxes, which stay at 0, so a line crossing a box does not cover its text or take
    // its clicks.
    setZValue(-1);
  }
  int type() const override { return kLineType; }
  int Index() const { return index_; }

 protected:
  void mouseDoubleClickEvent(QGraphicsSceneMouseEvent*) override { diagram_.Model().RemoveJoin(index_); }

 private:
  TQueryDiagram& diagram_;
  int index_;
};

// Searches all items by name; null when the table has no box.
TBoxItem* BoxOf(const QGraphicsScene& scene, const std::string& table) {
  for (QGraphicsItem* item : scene.items())
    if (item->type() == kBoxType && static_cast<TBoxItem*>(item)->Table().Name == table)
      return static_cast<TBoxItem*>(item);
  return nullptr;
}

}  // namespace

// ---- TQueryDiagram

TQueryDiagram::TQueryDiagram(TQueryBuilderModel& model, TQueryBuilderModel::TFieldLookup lookup, QWidget* parent)
    : QGraphicsView(parent), model_(model), lookup_(std::move(lookup)) {
  setObjectName("Diagram");
  setScene(new QGraphicsScene(this));
  setRenderHint(QPainter::Antialiasing);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setBackgroundBrush(QColor(246, 246, 246));
}

void TQueryDiagram::Rebuild() {
  // Several requests before the event loop runs again end in one rebuild. The timer is bound to
  // this view and does not fire once the view is gone.
  if (pending_) return;
  pending_ = true;
  // Not while an item's own event runs: the item goes with the scene.
  QTimer::singleShot(0, this, [this] { RebuildNow(); });
}

void TQueryDiagram::RebuildNow() {
  // Reset first, so a request that arrives during the rebuild is scheduled and not lost.
  pending_ = false;
  // Deletes every item, so a direct call must not come from an item's own event handler; use
  // Rebuild there.
  scene()->clear();
  for (const TBuilderTable& t : model_.Tables()) scene()->addItem(new TBoxItem(*this, t));
  // Lines get no position yet; UpdateLines needs all boxes in the scene to find their ends.
  for (int i = 0; i < static_cast<int>(model_.Joins().size()); ++i) scene()->addItem(new TJoinLine(*this, i));
  UpdateLines();
  // The wide margin at the right and bottom leaves free space to drop or move tables into.
  scene()->setSceneRect(scene()->itemsBoundingRect().adjusted(-20, -20, 200, 200));
}

bool TQueryDiagram::FieldAnchor(const std::string& table, const std::string& field, QPointF& left,
                                QPointF& right) const {
  // `left` and `right` are written only when the result is true.
  const TBoxItem* box = BoxOf(*scene(), table);
  if (!box) return false;
  const auto& fields = box->Table().Fields;
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i] == field) {
      left = box->RowLeft(static_cast<int>(i));
      right = box->RowRight(static_cast<int>(i));
      return true;
    }
  return false;
}

void TQueryDiagram::UpdateLines() {
  for (QGraphicsItem* item : scene()->items()) {
    if (item->type() != kLineType) continue;
    auto* line = static_cast<TJoinLine*>(item);
    // Between a change of the model and the rebuild put off for later, a line may point past the
    // end of the join list.
    if (line->Index() >= static_cast<int>(model_.Joins().size())) continue;
    const TBuilderJoin& j = model_.Joins()[static_cast<std::size_t>(line->Index())];
    // With the left table's box at x 0 to 190 and the other at 300 to 490, the line runs from 190
    // to 300. With the other at -300 to -110, 190 is not left of -300, so it runs from 0 to -110.
    QPointF al, ar, bl, br;
    if (!FieldAnchor(j.LeftTable, j.LeftField, al, ar) || !FieldAnchor(j.RightTable, j.RightField, bl, br)) continue;
    // From the nearer sides of the two boxes.
    const QPointF from = ar.x() <= bl.x() ? ar : al, to = ar.x() <= bl.x() ? bl : br;
    line->setLine(QLineF(from, to));
  }
}

// The enter event must be accepted as well, or Qt sends no moves and no drop. The base class is
// not called, so the scene's items do not see the drag.
void TQueryDiagram::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void TQueryDiagram::dragMoveEvent(QDragMoveEvent* event) {
  if (OnDragTable && !OnDragTable(*event).empty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void TQueryDiagram::dropEvent(QDropEvent* event) {
  // Asked again at the drop, since the table name is not kept from the moves.
  const std::string table = OnDragTable ? OnDragTable(*event) : std::string();
  if (table.empty() || !OnDropTable) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // The event's position is in the view; mapping it takes scrolling into account.
  OnDropTable(table, mapToScene(event->position().toPoint()));
}

}  // namespace ui
