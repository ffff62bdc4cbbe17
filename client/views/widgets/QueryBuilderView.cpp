#include "client/views/widgets/QueryBuilderView.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "client/views/widgets/QueryView.h"

namespace client::views {

namespace {

constexpr qreal kBoxWidth = 190, kTitleHeight = 22, kRowHeight = 18, kCheckSize = 10;
constexpr int kBoxType = QGraphicsItem::UserType + 1, kLineType = QGraphicsItem::UserType + 2;

int PageIndex(TBuilderPage page) { return static_cast<int>(page); }

// One table's box: the title bar moves it, a row's check box checks its field, a drag from
// a row to a row of another box joins the two fields.
class TBoxItem : public QGraphicsRectItem {
 public:
  TBoxItem(TQueryDiagram& diagram, const TBuilderTable& table)
      : QGraphicsRectItem(0, 0, kBoxWidth, kTitleHeight + kRowHeight * static_cast<qreal>(table.Fields.size())),
        diagram_(diagram),
        table_(table) {
    setFlags(ItemIsMovable | ItemIsSelectable | ItemSendsGeometryChanges);
    setPos(table.X, table.Y);
  }
  int type() const override { return kBoxType; }
  const TBuilderTable& Table() const { return table_; }
  // The field row under a point of the box, -1 on the title.
  int RowAt(const QPointF& local) const {
    if (local.y() < kTitleHeight) return -1;
    const int row = static_cast<int>((local.y() - kTitleHeight) / kRowHeight);
    return row < static_cast<int>(table_.Fields.size()) ? row : -1;
  }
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
    if (row < 0 || e->button() != Qt::LeftButton) return QGraphicsRectItem::mousePressEvent(e);
    e->accept();
    if (e->pos().x() < 6 + kCheckSize + 4) {
      const std::size_t i = static_cast<std::size_t>(row);
      diagram_.Model().SetChecked(table_.Name, table_.Fields[i], !table_.Checked[i]);
      return;
    }
    drag_row_ = row;
    line_ = new QGraphicsLineItem(QLineF(RowRight(row), e->scenePos()));
    line_->setPen(QPen(QColor(0, 90, 180), 1.5, Qt::DashLine));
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
    for (QGraphicsItem* item : scene()->items(e->scenePos())) {
      if (item == this || item->type() != kBoxType) continue;
      auto* other = static_cast<TBoxItem*>(item);
      const int row = other->RowAt(other->mapFromScene(e->scenePos()));
      if (row < 0) break;
      diagram_.Model().AddJoin({table_.Name, table_.Fields[static_cast<std::size_t>(drag_row_)], other->Table().Name,
                                other->Table().Fields[static_cast<std::size_t>(row)]});
      break;
    }
  }
  void contextMenuEvent(QGraphicsSceneContextMenuEvent* e) override {
    QMenu menu;
    QAction* remove = menu.addAction("Entfernen");
    if (menu.exec(e->screenPos()) == remove) diagram_.Model().RemoveTable(table_.Name);
  }
  QVariant itemChange(GraphicsItemChange change, const QVariant& value) override {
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
  if (pending_) return;
  pending_ = true;
  // Not while an item's own event runs: the item goes with the scene.
  QTimer::singleShot(0, this, [this] { RebuildNow(); });
}

void TQueryDiagram::RebuildNow() {
  pending_ = false;
  scene()->clear();
  for (const TBuilderTable& t : model_.Tables()) scene()->addItem(new TBoxItem(*this, t));
  for (int i = 0; i < static_cast<int>(model_.Joins().size()); ++i) scene()->addItem(new TJoinLine(*this, i));
  UpdateLines();
  scene()->setSceneRect(scene()->itemsBoundingRect().adjusted(-20, -20, 200, 200));
}

bool TQueryDiagram::FieldAnchor(const std::string& table, const std::string& field, QPointF& left,
                                QPointF& right) const {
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
    if (line->Index() >= static_cast<int>(model_.Joins().size())) continue;
    const TBuilderJoin& j = model_.Joins()[static_cast<std::size_t>(line->Index())];
    QPointF al, ar, bl, br;
    if (!FieldAnchor(j.LeftTable, j.LeftField, al, ar) || !FieldAnchor(j.RightTable, j.RightField, bl, br)) continue;
    // From the nearer sides of the two boxes.
    const QPointF from = ar.x() <= bl.x() ? ar : al, to = ar.x() <= bl.x() ? bl : br;
    line->setLine(QLineF(from, to));
  }
}

// ---- TQueryMainWidget

TQueryMainWidget::TQueryMainWidget(TDM& dm, QWidget* parent) : QWidget(parent), dm_(dm), form_(dm, *this) {
  setObjectName("TQueryMainfm");
  auto* bar = new QToolBar(this);
  bar->setObjectName("QueryBuilderBar");
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  AddViewAction(this, bar, "acNewQuery", "Neue Abfrage", [this] { form_.acNewQueryExecute(); });
  AddViewAction(this, bar, "acRunQuery", QString::fromUtf8("Abfrage ausf\xC3\xBChren"), [this] {
    form_.acRunQueryExecute();
  })->setShortcut(QKeySequence(Qt::Key_F5));
  save_ = AddViewAction(this, bar, "acSaveQuery", "Abfrage speichern", [this] { form_.acSaveQueryExecute(); });
  AddViewAction(this, bar, "acClose", QString::fromUtf8("Schlie\xC3\x9F" "en"), [this] { form_.acCloseExecute(); });

  tree_ = new QTreeWidget(this);
  tree_->setObjectName("MetadataTree");
  tree_->setHeaderHidden(true);
  diagram_ = new TQueryDiagram(form_.Builder, form_.Lookup(), this);
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    // A table of "Tables": its box.
    if (item->parent() && !item->parent()->parent() && item->parent()->text(0) == kMetadataNodes[0])
      form_.Builder.AddTable(item->text(0).toStdString(), form_.Lookup());
  });
  auto* builder = new QWidget(this);
  LayoutViewPanes(builder, nullptr, tree_, diagram_, 230);

  editor_ = new ui::TSqlEdit(this);
  editor_->setObjectName("SqlEditor");
  grid_ = NewResultGrid(this, form_.Result);

  pages_ = new QTabWidget(this);
  pages_->setObjectName("Pages");
  pages_->addTab(builder, "Builder");
  pages_->addTab(editor_, "SQL");
  pages_->addTab(grid_, "Result");
  pages_->setTabVisible(PageIndex(TBuilderPage::Result), false);
  connect(pages_, &QTabWidget::currentChanged, this, [this](int index) { PageShown(index); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(bar);
  layout->addWidget(pages_, 1);
  UpdateSaveAction();
}

TQueryMainWidget::~TQueryMainWidget() { disconnect(pages_, nullptr, this, nullptr); }

QAction* TQueryMainWidget::Action(const char* name) const { return findChild<QAction*>(name); }

void TQueryMainWidget::PageShown(int index) {
  const TBuilderPage from = shown_, to = static_cast<TBuilderPage>(index);
  shown_ = to;
  if (!form_.PageChanged(from, to)) {
    shown_ = from;
    const QSignalBlocker block(pages_);
    pages_->setCurrentIndex(PageIndex(from));
  }
  UpdateSaveAction();
}

void TQueryMainWidget::UpdateSaveAction() { save_->setEnabled(form_.SaveEnabled()); }

TBuilderPage TQueryMainWidget::Page() const { return shown_; }

void TQueryMainWidget::SetPage(TBuilderPage page) { pages_->setCurrentIndex(PageIndex(page)); }

void TQueryMainWidget::SetResultVisible(bool visible) { pages_->setTabVisible(PageIndex(TBuilderPage::Result), visible); }

std::string TQueryMainWidget::EditorText() const { return editor_->toPlainText().toStdString(); }

void TQueryMainWidget::SetEditorText(const std::string& text) {
  const QString t = QString::fromStdString(text);
  if (editor_->toPlainText() != t) editor_->setPlainText(t);
}

bool TQueryMainWidget::EditorModified() const { return editor_->document()->isModified(); }

void TQueryMainWidget::SetEditorModified(bool modified) { editor_->document()->setModified(modified); }

void TQueryMainWidget::SetMetadata(const std::vector<std::pair<std::string, std::vector<std::string>>>& tables) {
  tree_->clear();
  for (const char* node : kMetadataNodes) new QTreeWidgetItem(tree_, {QString::fromUtf8(node)});
  QTreeWidgetItem* root = tree_->topLevelItem(0);
  for (const auto& [name, fields] : tables) {
    auto* table = new QTreeWidgetItem(root, {QString::fromStdString(name)});
    for (const std::string& f : fields) new QTreeWidgetItem(table, {QString::fromStdString(f)});
  }
  root->setExpanded(true);
}

void TQueryMainWidget::DiagramChanged() { diagram_->Rebuild(); }

bool TQueryMainWidget::AskSaveName(std::string& name) {
  TSaveSqlDialog dialog(this);
  dialog.QueryDescription().setText(QString::fromStdString(name));
  if (dialog.exec() != QDialog::Accepted) return false;
  name = dialog.QueryDescription().text().toStdString();
  return true;
}

void TQueryMainWidget::SetBusy(bool busy) {
  if (busy)
    busy_.emplace();
  else
    busy_.reset();
}

// ---- TSaveSqlDialog

TSaveSqlDialog::TSaveSqlDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("TSaveSqlFm");
  setWindowTitle("Save");
  auto* group = new QGroupBox("Save Query", this);
  auto* label = new QLabel("Query Description", group);
  name_ = new QLineEdit(group);
  name_->setObjectName("QueryDescription");
  name_->setMaxLength(50);
  label->setBuddy(name_);
  auto* inner = new QVBoxLayout(group);
  inner->addWidget(label);
  inner->addWidget(name_);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton("Speichern", QDialogButtonBox::AcceptRole)->setObjectName("SaveButton");
  buttons->addButton("Abbrechen", QDialogButtonBox::RejectRole)->setObjectName("CancelButton");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(buttons);
  resize(360, 150);
}

// ---- TQueryBuilderDock

TQueryBuilderDock::TQueryBuilderDock(TDM& dm) : dm_(dm), widget_(new TQueryMainWidget(dm)) {
  widget_->Form().DoClose = [this] {
    if (DoCloseFormMsg) DoCloseFormMsg(currentPageIndex);
  };
  dm_.DoCloseQueryB = [this] {
    if (widget_) widget_->Form().acNewQueryExecute();
  };
  dm_.DoQueryBuilderOpenQueryMsg = [this](std::int32_t key, const std::string& sql, const std::string& layout,
                                          const std::string& name) {
    if (widget_) widget_->Form().OpenQuery(key, sql, layout, name);
  };
}

TQueryBuilderDock::~TQueryBuilderDock() {
  dm_.DoCloseQueryB = nullptr;
  dm_.DoQueryBuilderOpenQueryMsg = nullptr;
  delete widget_;
}

void TQueryBuilderDock::InitForm() { widget_->Form().InitForm(); }

}  // namespace client::views
