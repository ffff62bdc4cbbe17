/*
 * Shows the catalogue tree with its tags on the left and the programs on the right, and holds the
 * dialogs for installations and for the operating system check. The logic sits in form objects:
 * the main widget hands them the selected ids and names, and is called back through form_.Ui for
 * questions and dialogs. Its commands end in UpdateActions, which sets the buttons from the form's
 * answers. Program rows run from ProgramsModel through a styling proxy to the grid, so a grid row
 * is mapped back before it moves the data set. The dock stores the grid's layout before it frees
 * the widget.
 */
#include "client/views/widgets/SwMainView.h"

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "client/views/widgets/Dialogs.h"
#include "ui/GridPrintPreview.h"
#include "ui/widgets/ExportDlg.h"
#include "ui/widgets/Forms.h"

namespace client::views {

namespace {

// The tree's images: 0 a closed folder, 1 the selected one.
QIcon FolderIcon(const QColor& colour) {
  QPixmap p(16, 16);
  p.fill(Qt::transparent);
  QPainter painter(&p);
  painter.setPen(colour.darker(150));
  painter.setBrush(colour);
  painter.drawRect(1, 4, 13, 10);
  painter.drawRect(1, 2, 6, 3);
  return QIcon(p);
}

}  // namespace

// ---------------------------------------------------------------- TProgramStyleModel

TProgramStyleModel::TProgramStyleModel(ui::TDataSetModel& source, QObject* parent)
    : QIdentityProxyModel(parent), source_(source) {
  setSourceModel(&source);
}

QVariant TProgramStyleModel::data(const QModelIndex& index, int role) const {
  // Reads a field of the same row whatever column is asked for; the proxy keeps the row numbers,
  // so index.row() fits source_ too. A field the data set does not have gives an invalid value.
  const auto raw = [&](const char* field) {
    const int column = source_.ColumnOfField(field);
    return column < 0 ? QVariant() : source_.index(index.row(), column).data(ui::RawValueRole);
  };
  if (role == Qt::ForegroundRole) {
    const QVariant colour = raw("PROGRAMCOLOR");
    // A stored 0 is still taken as a colour; only a missing field or null falls through to the
    // source's own answer.
    if (colour.isValid() && !colour.isNull()) return ui::ColorFromWindows(colour.toLongLong());
  }
  // Just the PRODUKT cell turns bold, and only with ISOS 1; a null or missing ISOS reads as 0.
  if (role == Qt::FontRole && index.column() == source_.ColumnOfField("PRODUKT") && raw("ISOS").toInt() == 1) {
    QFont bold;
    bold.setBold(true);
    return bold;
  }
  return QIdentityProxyModel::data(index, role);
}

// ---------------------------------------------------------------- TSoftwareInstallDialog

TSoftwareInstallDialog::TSoftwareInstallDialog(TDM& dm, QWidget* parent)
    : QDialog(parent),
      form_(dm),
      pages_(new QTabWidget(this)),
      grid_(new ui::TGrid(this)),
      pivot_(new ui::TPivotGrid(this)),
      chart_pivot_(new ui::TPivotGrid(this)),
      chart_(new ui::TPivotChart(this)) {
  setObjectName(kSoftwareInstallFormName);
  resize(900, 520);
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QToolBar(this);
  const auto action = [&](const char* name, const char* caption, std::function<void()> run) {
    AddBarAction(*bar, name, caption, std::move(run));
  };
  action("acClose", "Close", [this] { accept(); });
  action("acExport", "Export", [this] {
    ui::TfmExportDlg dialog(this);
    // The dialog exports the control of the current page; for the chart page that is the hidden
    // pivot behind the chart.
    if (pages_->currentIndex() == TSoftwareInstallFm::kGridPage) dialog.ShowEx(*grid_);
    else dialog.ShowEx(pages_->currentIndex() == TSoftwareInstallFm::kPivotPage ? *pivot_ : *chart_pivot_);
  });
  action("acPrintPreview", "Druckvorschau", [this, &dm] {
    switch (pages_->currentIndex()) {
      case TSoftwareInstallFm::kGridPage:
        ui::PrintPreview(*grid_, "SoftwareInstTab", client::TPrintPrevClass::cGrid, "Software Installationen", dm.Messages);
        break;
      case TSoftwareInstallFm::kPivotPage:
        ui::PrintPreview(*pivot_, "SoftwareInstPivot", client::TPrintPrevClass::cPivot, "Software Pivot", dm.Messages);
        break;
      default:
        ui::PrintPreview(*chart_pivot_, "SoftwareInstChart", client::TPrintPrevClass::cPivot, "Software Chart", dm.Messages);
        break;
    }
  });
  layout->addWidget(bar);
  grid_->setObjectName(kSoftwareInstalledGridStore);
  grid_->SetSourceModel(&form_.GridModel);
  pivot_->setObjectName("SoftwarePivot");
  pivot_->SetSourceModel(&form_.PivotModel);
  // This pivot stays hidden and has no tab: it computes the figures the chart draws, and the chart
  // page's export and preview use it too.
  chart_pivot_->hide();
  chart_pivot_->SetSourceModel(&form_.ChartModel);
  chart_->setObjectName("SoftwareChart");
  pages_->addTab(grid_, "Tabellen Ansicht");
  pages_->addTab(pivot_, "Pivot Ansicht");
  pages_->addTab(chart_, "Chart Ansicht");
  layout->addWidget(pages_, 1);
  // Connected after the tabs are added, since the first addTab already changes the current page
  // and would call PageChanged before Prepare.
  connect(pages_, &QTabWidget::currentChanged, this, [this](int page) { PageChanged(page); });
  ui::LoadFormStore(*this, kSoftwareInstallFormName);
}

TSoftwareInstallDialog::~TSoftwareInstallDialog() {
  ui::SaveFormStore(*this, kSoftwareInstallFormName);
  // After a normal close this is the second Finish, following the one in done.
  form_.Finish();
}

void TSoftwareInstallDialog::PageChanged(int page) {
  if (page == TSoftwareInstallFm::kGridPage) grid_->SaveGridStore(kSoftwareInstalledGridStore);
  form_.SetActivePage(page);
  if (page == TSoftwareInstallFm::kGridPage) grid_->LoadGridStore(kSoftwareInstalledGridStore);
  if (page == TSoftwareInstallFm::kPivotPage) pivot_->SetLayout(SoftwareInstallPivot());
  if (page == TSoftwareInstallFm::kChartPage) {
    chart_pivot_->SetLayout(SoftwareInstallPivot());
    // The chart takes the pivot only after its layout is set, as it draws what that layout yields.
    chart_->SetPivot(chart_pivot_->Pivot());
  }
}

bool TSoftwareInstallDialog::Open(const std::string& ids, const std::string& title) {
  // The busy cursor ends with this method, so it is gone when ShowEx enters the modal loop.
  ui::TBusyCursor busy;
  if (!form_.Prepare(ids, title)) return false;
  setWindowTitle(QString::fromStdString(form_.Caption()));
  // No page change is signalled when the dialog opens on the page that is already current, so that
  // page is set up by a direct call.
  PageChanged(pages_->currentIndex());
  return true;
}

int TSoftwareInstallDialog::ShowEx(const std::string& ids, const std::string& title) {
  if (!Open(ids, title)) return 0;
  const int result = exec();
  return result;
}

void TSoftwareInstallDialog::done(int result) {
  // The layout is saved before Finish ends the work on the data behind the grid. "Close", Escape
  // and the window's close button all pass through here.
  if (pages_->currentIndex() == TSoftwareInstallFm::kGridPage) grid_->SaveGridStore(kSoftwareInstalledGridStore);
  form_.Finish();
  QDialog::done(result);
}

// ---------------------------------------------------------------- TCheckOSDialog

TCheckOSDialog::TCheckOSDialog(TDM& dm, QWidget* parent)
    : QDialog(parent), form_(dm), message_(new QLabel(this)), progress_(new QProgressBar(this)) {
  setObjectName("CheckOSfm");
  resize(420, 160);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QString::fromUtf8(kCheckOSLabel), this));
  message_->setObjectName("MessageLabel");
  layout->addWidget(message_);
  progress_->setObjectName("cxProgressBar");
  layout->addWidget(progress_);
  QPushButton* ok = AddButtonRow(*this, *layout, "\xC3\x9C" "bernehmen", "OkButton");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  // RunJob reports through this callback while accept is still waiting for it. processEvents
  // repaints the bar and lets a click or Escape in, which is how a running job can be cancelled.
  form_.ProcessMessages = [this] {
    progress_->setValue(form_.Position);
    message_->setText(QString::fromStdString(form_.Message));
    QApplication::processEvents();
  };
}

void TCheckOSDialog::Prepare(const std::vector<std::int32_t>& keys, const std::string& title) {
  keys_ = keys;
  form_.Prepare(title);
  setWindowTitle(QString::fromStdString(form_.Caption));
  message_->clear();
  // 40 keys give a range of 0 to 40. An empty list gives 0 to 1, because Qt shows a range of 0 to
  // 0 as an endless busy bar.
  progress_->setRange(0, std::max<int>(1, static_cast<int>(keys.size())));
  progress_->setValue(0);
}

int TCheckOSDialog::ShowEx(const std::vector<std::int32_t>& keys, const std::string& title) {
  Prepare(keys, title);
  return exec();
}

void TCheckOSDialog::accept() {
  // The events handled during the job can bring a second click on the button, which must not start
  // the job again.
  if (running_) return;
  running_ = true;
  form_.RunJob(keys_);
  running_ = false;
  // "Abbrechen" during the job closes with Cancel; the flags posted stay.
  if (form_.BreakJob) QDialog::reject();
  else QDialog::accept();
}

void TCheckOSDialog::reject() {
  form_.Cancel();
  // During a job the dialog only tells the form to cancel and stays open; accept closes it once
  // RunJob has returned.
  if (!running_) QDialog::reject();
}

// ---------------------------------------------------------------- TSwMainWidget

TSwMainWidget::TSwMainWidget(TDM& dm, QWidget* parent)
    : QWidget(parent),
      dm_(dm),
      form_(dm),
      styles_(form_.ProgramsModel, this),
      grid_(new ui::TGrid(this)),
      tree_(new ui::TTreeListView(this)),
      memo_(new QPlainTextEdit(this)),
      catalog_editor_(new TCatalogAppEditDialog(this)) {
  setObjectName("fmSwMain");
  form_.Ui = this;
  form_.Catalogs.ShowEditor = [this](TfmCatalogAppEdit& e) { return catalog_editor_->ShowEx(e); };

  // The bar and its menu "Bearbeiten".
  auto* bar = new QToolBar(this);
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  auto* edit = new QMenu("Bearbeiten", this);
  auto* context = new QMenu(this);
  const auto add = [&](QWidget* to, const char* name, const char* caption, std::function<void()> run) {
    // An action is made once per name. A later add with the same name only puts the existing
    // action into another bar or menu and ignores the caption and callback given. A new action
    // runs its command first and UpdateActions after it, since the command may change what is
    // allowed.
    QAction* a = findChild<QAction*>(name);
    if (!a) a = AddViewAction(this, to, name, QString::fromUtf8(caption), [this, run = std::move(run)] {
      run();
      UpdateActions();
    });
    else to->addAction(a);
    return a;
  };
  add(bar, "acClose", "Schlie\xC3\x9F" "en", [this] {
    if (DoClose) DoClose();
  });
  add(bar, "acRefresh", "Aktualisieren", [this] { form_.Refresh(); });
  add(bar, "acPrintPreview", "Druckvorschau", [this] {
    ui::PrintPreview(*grid_, "SoftwareTab", client::TPrintPrevClass::cGrid, "Software Liste", dm_.Messages);
  });
  add(edit, "acHideUnused", "Nicht verwendete Produkte ausblenden", [this] { form_.HideUnused(); });
  add(edit, "acSetVisible", "Setze Sichtbar", [this] { form_.SetVisible(Selected("PROGRAMS_ID"), true); });
  add(edit, "acSetInvisible", "Setze Unsichtbar", [this] { form_.SetVisible(Selected("PROGRAMS_ID"), false); });
  add(edit, "acSetComment", "Setze Kommentar", [this] { form_.SetComment(Selected("PROGRAMS_ID")); });
  add(edit, "acCheckOS", "Installiert unter", [this] { form_.CheckOS(Selected("PROGRAMS_ID")); });
  add(edit, "acExport", "Export", [this] {
    ui::TfmExportDlg dialog(this);
    dialog.ShowEx(*grid_);
  });
  auto* edit_button = new QToolButton(bar);
  edit_button->setText("Bearbeiten");
  edit_button->setMenu(edit);
  edit_button->setPopupMode(QToolButton::InstantPopup);
  bar->addWidget(edit_button);
  add(bar, "acShowInstall", "Zeige Installationen", [this] { form_.ShowInstallations(Selected("PROGRAMS_ID")); });
  // The callback given to add does not get the check state, so its connection is removed and
  // replaced by one that passes checked on. UpdateActions then sets the mark to what the form
  // holds.
  QAction* invisible = add(bar, "acShowInvisible", "Zeige Unsichtbar", [] {});
  invisible->setCheckable(true);
  disconnect(invisible, &QAction::triggered, nullptr, nullptr);
  connect(invisible, &QAction::triggered, this, [this](bool checked) {
    form_.ShowInvisible(checked);
    UpdateActions();
  });
  QAction* invert = add(bar, "acInvertCatalog", "Katalog umkehren", [] {});
  invert->setCheckable(true);
  disconnect(invert, &QAction::triggered, nullptr, nullptr);
  connect(invert, &QAction::triggered, this, [this](bool checked) {
    form_.InvertCatalog(checked);
    UpdateActions();
  });

  // The list's context menu.
  add(context, "acSetInvisible", "", {});
  // The entries with an empty caption and callback rely on their names having been added above; a
  // new name here would get an empty function, which throws when it is called.
  add(context, "acSetVisible", "", {});
  add(context, "acShowInstall", "", {});
  add(context, "acSetComment", "", {});
  add(context, "acSetColor", "Setze Farbe", [this] { form_.SetColor(Selected("PROGRAMS_ID")); });
  add(context, "acCatalogFromSelection", "Neuer Katalog von Auswahl",
      [this] { form_.NewCatalogFromSelection(SelectedProducts()); });
  add(context, "acProductGoogle", "Produkt Google", [this] { form_.ProductGoogle(); });
  add(context, "acCheckOS", "", {});
  add(context, "acSetTags", "Tags aus Liste setzen", [this] {
    ui::TBusyCursor busy;
    form_.SetTagsFromList(Selected("PROGRAMS_ID"));
  });

  // Left: the catalogue bar, the tree, the memo of the current catalogue's tags.
  auto* left = new QWidget(this);
  auto* left_layout = new QVBoxLayout(left);
  left_layout->setContentsMargins(0, 0, 0, 0);
  auto* catalog_bar = new QToolBar(left);
  add(catalog_bar, "acNewCatalog", "Neuer Katalog", [this] { form_.NewCatalog(); });
  add(catalog_bar, "acEditCatalog", "Katalog bearbeiten", [this] { form_.EditCatalog(); });
  add(catalog_bar, "acDeleteCatalog", "Katalog l\xC3\xB6schen", [this] { form_.DeleteCatalog(); });
  left_layout->addWidget(catalog_bar);
  tree_->setObjectName("SoftwareCatalogTree");
  form_.CatalogTree.SetImages(FolderIcon(QColor(230, 200, 90)), FolderIcon(QColor(90, 160, 90)));
  tree_->SetTreeModel(&form_.CatalogTree);
  left_layout->addWidget(tree_, 1);
  memo_->setObjectName("SearchTagsMemo");
  memo_->setReadOnly(true);
  memo_->setMaximumHeight(120);
  left_layout->addWidget(memo_);
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { CurrentCatalogChanged(); });
  // A model reset clears the current node without a currentChanged signal, so the memo and the
  // actions need this second trigger.
  connect(&form_.CatalogTree, &QAbstractItemModel::modelReset, this, [this] { CurrentCatalogChanged(); });

  // Right: the list.
  grid_->setObjectName(kSoftwareGridStore);
  grid_->SetSourceModel(&styles_);
  grid_->SetFindPanelAlwaysShown(true);
  grid_->SetFindHistory(kSoftwareGridStore, 20);
  grid_->View().setSelectionMode(QAbstractItemView::ExtendedSelection);
  grid_->View().setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->View().setContextMenuPolicy(Qt::CustomContextMenu);
  // The view reports the point in viewport coordinates, so the viewport does the mapping to the
  // screen.
  connect(&grid_->View(), &QWidget::customContextMenuRequested, this,
          [this, context](const QPoint& at) { context->exec(grid_->View().viewport()->mapToGlobal(at)); });
  // Runs after each reset, when the columns may be others than before: they are looked up by name,
  // and one that is missing (-1) is passed over.
  connect(&form_.ProgramsModel, &QAbstractItemModel::modelReset, this, [this] {
    auto& m = form_.ProgramsModel;
    // Hidden, not dropped: Selected reads PROGRAMS_ID and the bold style reads ISOS.
    for (const char* hidden : {"PROGRAMS_ID", "ISOS"})
      if (const int c = m.ColumnOfField(hidden); c >= 0) grid_->SetColumnHidden(c, true);
    if (const int c = m.ColumnOfField("PROGRAMCOLOR"); c >= 0) grid_->SetColumnKind(c, ui::TColumnKind::Color);
    // Every row read, so the footer counts all programs the filter lets through.
    m.FetchAll();
  });
  connect(grid_->View().selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            // With sorting or a filter the grid's row 0 may be the model's row 7, and GotoRow
            // needs the 7. The styling proxy in between does not shift rows.
            const int source = current.isValid() ? grid_->Model().SourceRow(current.row()) : -1;
            if (source >= 0) form_.ProgramsModel.GotoRow(source);
          });
  LayoutViewPanes(this, bar, left, grid_, 240);
}

// form_ outlives this body, so its pointer is cleared before the widget goes.
TSwMainWidget::~TSwMainWidget() { form_.Ui = nullptr; }

QAction* TSwMainWidget::Action(const char* name) const { return findChild<QAction*>(name); }

bool TSwMainWidget::InitForm() {
  const bool ok = form_.InitForm();
  // The design, unless a stored layout says otherwise.
  if (const int product = form_.ProgramsModel.ColumnOfField("PRODUKT"); product >= 0)
    grid_->View().setColumnWidth(product, 220);
  grid_->LoadGridStore(kSoftwareGridStore);
  grid_->SetSummaries({{"PRODUKT", "count"}});
  grid_->SetSummaryCaption("PRODUKT", kProgramsFooter);
  tree_->expandAll();
  tree_->ShowModelSelection();
  // Called directly, because showing the model's selection need not change the tree's current
  // index, and then nothing is signalled.
  CurrentCatalogChanged();
  UpdateActions();
  return ok;
}

void TSwMainWidget::StoreLayout() { grid_->SaveGridStore(kSoftwareGridStore); }

void TSwMainWidget::UpdateActions() {
  for (QAction* a : findChildren<QAction*>()) {
    const std::string name = a->objectName().toStdString();
    // Only names that begin with "ac" belong to the form. Actions that Qt makes itself for menus
    // and bar widgets have no such name and are left alone.
    if (name.rfind("ac", 0) != 0) continue;
    a->setEnabled(form_.ActionEnabled(name));
    // setChecked emits toggled but not triggered, so the handlers of the two checkable actions do
    // not run from here.
    if (a->isCheckable()) a->setChecked(form_.ActionChecked(name));
  }
}

void TSwMainWidget::CurrentCatalogChanged() {
  const QModelIndex current = tree_->currentIndex();
  if (current.isValid()) form_.CatalogTree.GotoNode(current);
  memo_->setPlainText(QString::fromStdString(form_.Catalogs.CurrentTags()));
  UpdateActions();
}

std::string TSwMainWidget::Selected(const char* field) {
  QStringList ids;
  // Ids 12, 15 and 20 give "12,15,20"; without ids the result is an empty string.
  grid_->GetIDListFromSelected(form_.ProgramsModel.ColumnOfField(field), true, ids);
  return ids.join(",").toStdString();
}

std::vector<std::string> TSwMainWidget::SelectedProducts() {
  QStringList names;
  // The names stay separate instead of being joined like the ids, since a product name can hold a
  // comma itself.
  grid_->GetIDListFromSelected(form_.ProgramsModel.ColumnOfField("PRODUKT"), true, names);
  std::vector<std::string> out;
  for (const QString& n : names) out.push_back(n.toStdString());
  return out;
}

// The optional is filled in each case, so the form sees an empty string for Cancel, not a missing
// value.
std::optional<std::string> TSwMainWidget::AskText(const std::string& caption, const std::string& prompt) {
  // InputBox answers the default on Cancel: an empty default changes nothing.
  const QString text = ui::InputBox(this, QString::fromUtf8(caption), QString::fromUtf8(prompt), QString());
  return text.toStdString();
}

std::optional<std::int32_t> TSwMainWidget::AskColor() {
  const std::optional<qint64> colour = ui::ChooseColor(this, 0);
  if (!colour) return std::nullopt;
  return static_cast<std::int32_t>(*colour);
}

int TSwMainWidget::ShowTagEdit(const std::string& title, const std::string& tag_class, std::vector<std::string>& tags) {
  // Made at the first use and kept as a child of the widget, which frees it; later calls reuse it.
  // The installations dialog and the check dialog below are handled alike.
  if (!tag_editor_) tag_editor_ = new TTagEditDialog(dm_, this);
  return tag_editor_->ShowEx(title, tag_class, tags);
}

void TSwMainWidget::ShowInstallations(const std::string& ids, const std::string& title) {
  if (!installs_) installs_ = new TSoftwareInstallDialog(dm_, this);
  installs_->ShowEx(ids, title);
}

void TSwMainWidget::ShowCheckOS(const std::vector<std::int32_t>& ids, const std::string& title) {
  if (!check_os_) check_os_ = new TCheckOSDialog(dm_, this);
  check_os_->ShowEx(ids, title);
}

// ---------------------------------------------------------------- TSwMainDock

TSwMainDock::TSwMainDock(TDM& dm) : dm_(dm), widget_(new TSwMainWidget(dm)) {
  widget_->DoClose = [this] {
    if (DoCloseFormMsg) DoCloseFormMsg(currentPageIndex);
  };
}

// The data module's DoCloseSoftware is the main window's: it frees this view, which stores its
// layout and closes its data sets here.
TSwMainDock::~TSwMainDock() {
  // The layout is read from the live grid, so it has to be stored before the delete.
  if (widget_) widget_->StoreLayout();
  delete widget_;
}

void TSwMainDock::InitForm() { widget_->InitForm(); }

}  // namespace client::views
