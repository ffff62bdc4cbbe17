#include "reportserver/QueryMainDialog.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTextCursor>
#include <QToolBar>
#include <QVBoxLayout>

namespace reportserver {

namespace {

int PageIndex(TQbPage page) { return static_cast<int>(page); }

}  // namespace

TfrQueryMainDialog::TfrQueryMainDialog(varnex::TVARNEXSession& session, const std::string& database, QWidget* parent)
    : QDialog(parent), form_(session, database, *this), boxes_(this) {
  setObjectName("TfrQueryMainForm");
  setWindowTitle("QB");
  resize(900, 600);
  auto* bar = new QToolBar(this);
  bar->setObjectName("ToolBar");
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  const auto add = [&](const char* name, const char* caption, auto slot) {
    QAction* a = bar->addAction(QString::fromUtf8(caption));
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  add("acClear", "Neue Abfrage", [this] { form_.acClear(); });
  add("acCancel", "Abbrechen", [this] { form_.acCancel(); });
  save_ = add("acSave", "\xC3\x9C" "bernehmen", [this] { form_.acSave(); });
  save_->setToolTip("Abfrage speichern");
  add("acExecute", "Abfrage ausf\xC3\xBChren", [this] { form_.acExecute(); });

  tables_ = new QTreeWidget;
  tables_->setObjectName("lvTables");
  tables_->setHeaderLabels({"Tables"});
  tables_->setRootIsDecorated(false);
  tables_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(tables_, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { form_.AddTable(item->text(0).toStdString()); });

  pages_ = new QTabWidget;
  pages_->setObjectName("Pages");
  diagram_ = new ui::TQueryDiagram(form_.Builder, [this](const std::string& t) { return form_.FieldsOf(t); });
  diagram_->setObjectName("QueryBuilder");
  // Drops only from the table list, and only with an item selected.
  tables_->setDragEnabled(true);
  tables_->setDragDropMode(QAbstractItemView::DragOnly);
  diagram_->setAcceptDrops(true);
  diagram_->OnDragTable = [this](const QDropEvent& event) {
    QTreeWidgetItem* item = tables_->currentItem();
    if (event.source() != tables_ || !item || !item->isSelected()) return std::string();
    return item->text(0).toStdString();
  };
  diagram_->OnDropTable = [this](const std::string& table, QPointF at) { form_.AddTable(table, at.x(), at.y()); };
  editor_ = new ui::TSqlEdit;
  editor_->setObjectName("mmSQL");
  grid_ = new QTableView;
  grid_->setObjectName("cxGrid");
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSortingEnabled(false);
  grid_->setShowGrid(true);
  result_ = new ui::TDataSetModel(grid_);
  grid_->setModel(result_);
  const auto page = [&](const char* name, const char* caption, QWidget* inner) {
    auto* w = new QWidget;
    w->setObjectName(name);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(inner);
    pages_->addTab(w, caption);
  };
  page("tsBuilder", "Builder", diagram_);
  page("tsSQL", "SQL", editor_);
  page("tsResult", "Result", grid_);
  pages_->setTabVisible(PageIndex(TQbPage::Result), false);
  connect(pages_, &QTabWidget::currentChanged, this, [this](int index) { PageShown(index); });

  auto* split = new QSplitter;
  split->addWidget(tables_);
  split->addWidget(pages_);
  split->setStretchFactor(1, 1);
  split->setSizes({200, 700});
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(bar);
  layout->addWidget(split, 1);

  form_.FormCreate();
}

TfrQueryMainDialog::~TfrQueryMainDialog() {
  disconnect(pages_, nullptr, this, nullptr);
  result_->SetDataSet(nullptr);
}

int TfrQueryMainDialog::ShowEx(const std::string& sql) {
  ShowResult(nullptr);
  form_.Query.Close();
  form_.sSQL = sql;
  form_.FormShow();
  const int result = exec() == 1 ? 1 : 2;
  form_.sSQL = form_.BuilderSql();
  return result;
}

QAction* TfrQueryMainDialog::Action(const char* name) const { return findChild<QAction*>(name); }

void TfrQueryMainDialog::PageShown(int index) {
  const TQbPage from = shown_, to = static_cast<TQbPage>(index);
  if (!form_.PagesChanging(from, to)) {
    const QSignalBlocker block(pages_);
    pages_->setCurrentIndex(PageIndex(from));
  } else {
    shown_ = to;
  }
  save_->setEnabled(form_.SaveEnabled());
}

void TfrQueryMainDialog::SetPage(TQbPage page) { pages_->setCurrentIndex(PageIndex(page)); }

void TfrQueryMainDialog::SetResultVisible(bool visible) { pages_->setTabVisible(PageIndex(TQbPage::Result), visible); }

void TfrQueryMainDialog::SetTables(const std::vector<std::string>& tables) {
  tables_->clear();
  for (const std::string& name : tables) tables_->addTopLevelItem(new QTreeWidgetItem({QString::fromStdString(name)}));
}

std::string TfrQueryMainDialog::SqlText() const { return editor_->toPlainText().toStdString(); }

void TfrQueryMainDialog::SetSqlText(const std::string& text) { editor_->setPlainText(QString::fromStdString(text)); }

bool TfrQueryMainDialog::SqlModified() const { return editor_->document()->isModified(); }

void TfrQueryMainDialog::SetSqlModified(bool modified) { editor_->document()->setModified(modified); }

void TfrQueryMainDialog::SelectSql(std::size_t start, std::size_t length) {
  const std::string text = SqlText();
  if (start > text.size()) return;
  length = std::min(length, text.size() - start);
  // Bytes of the UTF-8 text as the editor's positions.
  const auto from = static_cast<int>(QString::fromUtf8(text.data(), static_cast<qsizetype>(start)).size());
  const auto to = static_cast<int>(QString::fromUtf8(text.data(), static_cast<qsizetype>(start + length)).size());
  QTextCursor cursor(editor_->document());
  cursor.setPosition(from);
  cursor.setPosition(to, QTextCursor::KeepAnchor);
  editor_->setTextCursor(cursor);
}

void TfrQueryMainDialog::ShowError(const std::string& message) { messages_->ShowError(message); }

void TfrQueryMainDialog::DiagramChanged() { diagram_->Rebuild(); }

void TfrQueryMainDialog::ShowResult(platform::db::TDataSet* data) { result_->SetDataSet(data); }

void TfrQueryMainDialog::SetBusy(bool busy) {
  if (busy)
    busy_.emplace();
  else
    busy_.reset();
}

ui::TQueryBuilderHook QueryBuilderHook(varnex::TVARNEXSession& session, std::string database) {
  return [&session, database](QWidget* parent, QString& sql) {
    TfrQueryMainDialog dialog(session, database, parent);
    if (dialog.ShowEx(sql.toStdString()) != 1) return false;
    sql = QString::fromStdString(dialog.Form().sSQL);
    return true;
  };
}

}  // namespace reportserver
