/*
 * Connects the query builder's logic in form_ with its widgets, in both directions. Actions call
 * the form, and the form works on the pages, editor, tree and diagram through the IQueryMainView
 * methods. A page change, by the user or through SetPage, passes through PageShown, where the form
 * may refuse it. The dock at the end links the widget to the data module's callbacks and takes
 * them back when it is destroyed.
 */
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

// A plain cast, so the tabs have to be added in the order of the enum's values.
int PageIndex(TBuilderPage page) { return static_cast<int>(page); }

}  // namespace

// ---- TQueryMainWidget

TQueryMainWidget::TQueryMainWidget(TDM& dm, QWidget* parent) : QWidget(parent), dm_(dm), form_(dm, *this) {
  // form_ already holds this view, but the widgets behind the view's methods are only created
  // below, so none of those methods may be called before that.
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
  // Only an item on the second level passes. A top node has no parent, and a field's parent is a
  // table, which has a parent itself.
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
  // Connected only after the tabs are added, because adding the first one already emits
  // currentChanged.
  connect(pages_, &QTabWidget::currentChanged, this, [this](int index) { PageShown(index); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(bar);
  layout->addWidget(pages_, 1);
  UpdateSaveAction();
}

// The child widgets are deleted by the QWidget base, after form_ is gone. A currentChanged from
// the dying tab widget would otherwise still run PageShown and reach into the destroyed form.
TQueryMainWidget::~TQueryMainWidget() { disconnect(pages_, nullptr, this, nullptr); }

QAction* TQueryMainWidget::Action(const char* name) const { return findChild<QAction*>(name); }

// shown_ takes the new page before the form is asked, so Page() already gives the target during
// PageChanged. If a change from Builder to SQL is refused, shown_ and the tab both go back to
// Builder.
void TQueryMainWidget::PageShown(int index) {
  const TBuilderPage from = shown_, to = static_cast<TBuilderPage>(index);
  shown_ = to;
  if (!form_.PageChanged(from, to)) {
    shown_ = from;
    // Without the block, going back would call PageShown again and ask the form about a change
    // from a page to itself.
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
  // Equal text is left alone, because setPlainText would reset the cursor, the undo history and
  // the modified flag.
  if (editor_->toPlainText() != t) editor_->setPlainText(t);
}

bool TQueryMainWidget::EditorModified() const { return editor_->document()->isModified(); }

void TQueryMainWidget::SetEditorModified(bool modified) { editor_->document()->setModified(modified); }

void TQueryMainWidget::SetMetadata(const std::vector<std::pair<std::string, std::vector<std::string>>>& tables) {
  tree_->clear();
  for (const char* node : kMetadataNodes) new QTreeWidgetItem(tree_, {QString::fromUtf8(node)});
  // The tables go under the first node, the one the double click compares with; the other nodes
  // stay empty.
  QTreeWidgetItem* root = tree_->topLevelItem(0);
  for (const auto& [name, fields] : tables) {
    auto* table = new QTreeWidgetItem(root, {QString::fromStdString(name)});
    for (const std::string& f : fields) new QTreeWidgetItem(table, {QString::fromStdString(f)});
  }
  root->setExpanded(true);
}

void TQueryMainWidget::DiagramChanged() { diagram_->Rebuild(); }

// The name is both the preset and the result, and stays unchanged on cancel. The edit holds at
// most 50 characters, so a preset of 60 comes back cut to 50 when accepted.
bool TQueryMainWidget::AskSaveName(std::string& name) {
  TSaveSqlDialog dialog(this);
  dialog.QueryDescription().setText(QString::fromStdString(name));
  if (dialog.exec() != QDialog::Accepted) return false;
  name = dialog.QueryDescription().text().toStdString();
  return true;
}

// Calls do not nest: a second true replaces the cursor object, and a single false ends it.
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
  // The callbacks test widget_ because it is a QPointer, which turns null if the widget is deleted
  // elsewhere before the dock.
  dm_.DoCloseQueryB = [this] {
    if (widget_) widget_->Form().acNewQueryExecute();
  };
  dm_.DoQueryBuilderOpenQueryMsg = [this](std::int32_t key, const std::string& sql, const std::string& layout,
                                          const std::string& name) {
    if (widget_) widget_->Form().OpenQuery(key, sql, layout, name);
  };
}

// The callbacks capture this dock, so they are cleared before it goes; the data module has to
// outlive it. Deleting a widget_ that is already null does nothing.
TQueryBuilderDock::~TQueryBuilderDock() {
  dm_.DoCloseQueryB = nullptr;
  dm_.DoQueryBuilderOpenQueryMsg = nullptr;
  delete widget_;
}

void TQueryBuilderDock::InitForm() { widget_->Form().InitForm(); }

}  // namespace client::views
