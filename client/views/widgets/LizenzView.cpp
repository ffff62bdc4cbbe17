/*
 * Shows the licences in a grid and edits one of them in a tabbed dialog, with two pickers for
 * programs and keys. The grid page, the editor and the pickers each own a form object that does
 * the data work; the widgets pass it selections and texts and then refresh from its state. When a
 * form needs another dialog it calls a function member set here, which creates the dialog at first
 * use and keeps it. The editor and pickers share one scheme of results: 0 for not opened, 1 for
 * accepted, 2 for anything else. Their Open must succeed before the modal loop starts, and closing
 * always leads through Finish.
 */
#include "client/views/widgets/LizenzView.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include "client/views/widgets/Dialogs.h"
#include "client/views/widgets/InventarEditDialog.h"
#include "client/views/widgets/InventarSucheDialog.h"
#include "ui/GridPrintPreview.h"
#include "ui/widgets/Editors.h"
#include "ui/widgets/ExportDlg.h"
#include "ui/widgets/Forms.h"

namespace client::views {

namespace {

// A name missing from the table comes back as its own caption, so the button still has a text. The
// result points into the table or at the argument itself and is not a copy.
const char* CaptionOf(const TInventarAction* actions, size_t count, const char* name) {
  for (size_t i = 0; i < count; ++i)
    if (std::string(actions[i].Name) == name) return actions[i].Caption;
  return name;
}

// A picker's grid: read-only, several rows chosen, the find panel always shown, the count in
// the footer.
ui::TGrid* PickerGrid(QDialog& dialog, QAbstractItemModel& model, const char* name, const char* count_field) {
  auto* grid = new ui::TGrid(&dialog);
  grid->setObjectName(name);
  grid->SetSourceModel(&model);
  grid->SetFindPanelAlwaysShown(true);
  grid->SetSummaries({{count_field, "count"}});
  grid->View().setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->View().setSelectionMode(QAbstractItemView::ExtendedSelection);
  grid->View().setSelectionBehavior(QAbstractItemView::SelectRows);
  return grid;
}

}  // namespace

// ---- the program picker

TProgrammSucheDialog::TProgrammSucheDialog(TDM& dm, QWidget* parent) : QDialog(parent), form_(dm) {
  setObjectName("fmProgrammSuche");
  resize(760, 480);
  auto* layout = new QVBoxLayout(this);
  grid_ = PickerGrid(*this, form_.Model, "ProgrammSucheGrid", "PROGRAMS_ID");
  layout->addWidget(grid_, 1);
  // The literal is split because the "b" after \x9C is a hex digit and would be read as part of
  // the escape. Other umlaut captions in this code are cut for the same reason.
  QPushButton* ok = AddButtonRow(*this, *layout, "\xC3\x9C" "bernehmen", "OkButton");
  connect(ok, &QPushButton::clicked, this, [this] { done(1); });
  connect(&grid_->View(), &QAbstractItemView::doubleClicked, this, [this] { done(1); });
  // Loaded once the widgets exist, and under the same name that done() saves to.
  ui::LoadFormStore(*this, "fmProgrammSuche");
}

bool TProgrammSucheDialog::Open(const std::string& aName) {
  if (!form_.Prepare(aName)) return false;
  setWindowTitle(QString::fromStdString(form_.Caption));
  return true;
}

// list_ points at the caller's list only during the modal loop, where done() fills it through
// Finish. It is cleared afterwards, so no pointer to a list that may be gone stays behind.
int TProgrammSucheDialog::ShowEx(std::vector<std::string>& aList, const std::string& aName) {
  if (!Open(aName)) return 0;
  list_ = &aList;
  const int result = exec();
  list_ = nullptr;
  return result;
}

void TProgrammSucheDialog::done(int result) {
  // Every result but 1 becomes 2. Escape arrives as 0 by way of QDialog's reject and leaves as 2,
  // so a caller can tell a cancelled picker from one that never opened.
  const int r = result == 1 ? 1 : 2;
  QStringList ids;
  if (r == 1) grid_->GetIDListFromSelected(form_.Model.ColumnOfField("PROGRAMS_ID"), true, ids);
  std::vector<std::string> chosen;
  for (const QString& id : ids) chosen.push_back(id.toStdString());
  // Takes the result when the dialog was opened through Open alone and there is no caller's list.
  // Finish runs on cancel too, then with nothing chosen.
  std::vector<std::string> none;
  form_.Finish(r, chosen, list_ ? *list_ : none);
  ui::SaveFormStore(*this, "fmProgrammSuche");
  QDialog::done(r);
}

// ---- the key picker

TMSKeySucheDialog::TMSKeySucheDialog(TDM& dm, QWidget* parent) : QDialog(parent), form_(dm) {
  setObjectName("fmMSKeySuche");
  resize(640, 420);
  auto* layout = new QVBoxLayout(this);
  grid_ = PickerGrid(*this, form_.Model, "MSKeySucheGrid", "NAME");
  // No sorting, filtering or moving of columns.
  grid_->View().setSortingEnabled(false);
  grid_->View().horizontalHeader()->setSectionsClickable(false);
  grid_->View().horizontalHeader()->setSectionsMovable(false);
  grid_->SetFilterRowVisible(false);
  layout->addWidget(grid_, 1);
  QPushButton* ok = AddButtonRow(*this, *layout, "\xC3\x9C" "bernehmen", "OkButton");
  // Only the button accepts here; a double click on a row is not connected, unlike in the program
  // picker.
  connect(ok, &QPushButton::clicked, this, [this] { done(1); });
  ui::LoadFormStore(*this, "fmMSKeySuche");
}

bool TMSKeySucheDialog::Open(const std::string& aName) {
  if (!form_.Prepare(aName)) return false;
  setWindowTitle(QString::fromStdString(form_.Caption));
  // Widths are fitted after Prepare, because they depend on the rows and captions it brings.
  grid_->View().resizeColumnsToContents();
  return true;
}

// Works like the program picker: the caller's list is lent to done() for the length of the modal
// loop, and 0 means that Prepare failed.
int TMSKeySucheDialog::ShowEx(QStringList& aList, const std::string& aName) {
  if (!Open(aName)) return 0;
  list_ = &aList;
  const int result = exec();
  list_ = nullptr;
  return result;
}

void TMSKeySucheDialog::done(int result) {
  const int r = result == 1 ? 1 : 2;
  QStringList keys;
  // Column 1 is addressed by position and not by field name, so a change in the model's column
  // order changes what is returned.
  if (r == 1) grid_->GetIDListFromSelected(1, true, keys);
  QStringList none;
  form_.Finish(r, keys, list_ ? *list_ : none);
  ui::SaveFormStore(*this, "fmMSKeySuche");
  QDialog::done(r);
}

// ---- the editor

TLizenzEditDialog::TLizenzEditDialog(TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm), form_(dm) {
  setObjectName(kLizenzEditFormName);
  resize(820, 600);
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QToolBar(this);
  bar->setObjectName("LizenzBar");
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // Actions made here run their handler and then UpdateStates, since a new or deleted licence
  // changes what is allowed. `run` is copied into the connection because the parameter is gone
  // when the action fires.
  const auto add = [this](QToolBar* to, const char* name, std::function<void()> run) {
    QAction* a = to->addAction(QString::fromUtf8(CaptionOf(kLizenzEditActions, kLizenzEditActionCount, name)));
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [this, run] {
      run();
      UpdateStates();
    });
    return a;
  };
  // The dialog stays open and moves on to the new licence, so its title and key list have to be
  // renewed by hand.
  add(bar, "acNewLizenz", [this] {
    form_.NeueLizenz();
    setWindowTitle(QString::fromStdString(form_.Caption()));
    ShowKeys(-1);
  });
  // A deletion that did not happen leaves the dialog open. Otherwise the form is finished with 2,
  // as there is nothing to save, while the caller gets 1. QDialog::done is called directly because
  // the override would call Finish a second time.
  add(bar, "acDelLizenz", [this] {
    if (!form_.LizenzLoeschen()) return;
    form_.Finish(2);
    QDialog::done(1);
  });
  add(bar, "acKalender", [this] { form_.CalendarEntry(ui::WallTime(QDate::currentDate(), QTime::currentTime())); })
      ->setToolTip("Kalender Eintrag");
  layout->addWidget(bar);

  pages_ = new QTabWidget(this);
  pages_->setObjectName("Pages");
  // The order of the tabs matters: their positions reach form_.SetPage as numbers, and Open
  // selects a page by such a number.
  pages_->addTab(BeschreibungPage(), "Beschreibung");
  QWidget* apps = GridPage(programs_, form_.ProgramModel, kLizenzAppGridStore, {"acAddApp", "acDelApp"});
  pages_->addTab(apps, "Anwendungen");
  pages_->addTab(GridPage(installs_, form_.InstallModel, kLizenzInstallGridStore, {}), "Installationen");
  pages_->addTab(GridPage(items_, form_.ItemModel, kLizenzInvGridStore, {"acAddInv", "acShowInv", "acDelInv"}),
                 "Kaufnachweise");
  pages_->addTab(KeyPage(), QString::fromUtf8("Lizenzschl\xC3\xBCssel"));
  layout->addWidget(pages_, 1);
  // Page changes are passed on only while a licence is loaded. Connecting after the tabs are added
  // also keeps out the signal sent for the first one.
  connect(pages_, &QTabWidget::currentChanged, this, [this](int page) {
    if (form_.Lizenz.Active()) form_.SetPage(page);
  });
  // GridPage creates these actions without a handler; here they are found by object name and
  // connected, so the pages must be built first. Their handlers run without the UpdateStates call
  // that follows the main bar's actions.
  for (const auto& [name, run] : std::initializer_list<std::pair<const char*, std::function<void()>>>{
           {"acAddApp", [this] { form_.AddProgramme(); }},
           {"acDelApp", [this] { form_.RemoveProgramme(Selected(*programs_, form_.ProgramModel, "PROGRAMS_ID")); }},
           {"acAddInv", [this] { form_.AddItems(); }},
           {"acShowInv",
            [this] {
              // With several rows selected only the first one is opened, and with none nothing
              // happens.
              const std::vector<std::string> ids = Selected(*items_, form_.ItemModel, "INVENTAR_ID");
              const std::vector<std::int32_t> n = IdsOf(ids);
              if (!n.empty()) form_.ShowItem(n.front());
            }},
           {"acDelInv", [this] { form_.RemoveItems(Selected(*items_, form_.ItemModel, "INVENTAR_ID")); }}})
    if (QAction* a = Action(name)) connect(a, &QAction::triggered, this, run);
  // Triggers the action rather than repeating its code, so button and double click take the same
  // path.
  connect(&items_->View(), &QAbstractItemView::doubleClicked, this, [this] { Action("acShowInv")->trigger(); });

  QPushButton* ok = AddButtonRow(*this, *layout, "\xC3\x9C" "bernehmen", "OkButton");
  connect(ok, &QPushButton::clicked, this, [this] { done(1); });

  // The picker is built at the first request and then reused. It has both an owning pointer and a
  // Qt parent; this works because members are destroyed before the QWidget base deletes its
  // children, and a deleted child removes itself from its parent.
  form_.ShowProgrammSuche = [this](std::vector<std::string>& list, const std::string& name) {
    if (!programm_suche_) programm_suche_ = std::make_unique<TProgrammSucheDialog>(dm_, this);
    return programm_suche_->ShowEx(list, name);
  };
  form_.ShowMSKeySuche = [this](QStringList& list, const std::string& name) {
    if (!key_suche_) key_suche_ = std::make_unique<TMSKeySucheDialog>(dm_, this);
    return key_suche_->ShowEx(list, name);
  };
  form_.ShowInventarSuche = [this](std::vector<std::string>& list, const std::string& name) {
    if (!inventar_suche_) inventar_suche_ = std::make_unique<TInventarSucheDialog>(dm_, this);
    // The item picker is asked for several rows, with GetIDList and LizenzFilter both on and no
    // preset id.
    return inventar_suche_->ShowEx(list, {}, name, TMultiSelect::msOn, true, true);
  };
  form_.ShowInventarEdit = [this](std::int32_t id) {
    if (!inventar_edit_) inventar_edit_ = std::make_unique<TInventarEditDialog>(dm_, this);
    inventar_edit_->ShowEx(id);
  };
  // Held in a member so that the file dialog can be replaced. An empty path means that the user
  // cancelled.
  AskKeyFile = [this] {
    return QFileDialog::getOpenFileName(this, QString::fromUtf8("Text Schl\xC3\xBCsselliste importieren"), QString(),
                                        kKeyFileFilter);
  };
  ui::LoadFormStore(*this, kLizenzEditFormName);
}

// Defined here because deleting through a unique_ptr needs the complete types of the dialogs,
// which this place has.
TLizenzEditDialog::~TLizenzEditDialog() = default;

QAction* TLizenzEditDialog::Action(const char* name) const { return findChild<QAction*>(name); }

QWidget* TLizenzEditDialog::BeschreibungPage() {
  auto* page = new QWidget(this);
  auto* outer = new QVBoxLayout(page);
  auto* group = new QGroupBox("Lizenz", page);
  auto* form = new QFormLayout(group);
  platform::db::TDataSource* src = &form_.LizenzSource;
  auto* name = new ui::TDBTextEdit(group);
  name->setObjectName("LIZENZNAME");
  name->SetField(src, "LIZENZNAME");
  form->addRow("Lizenz Name", name);
  for (const auto& [field, caption] : std::initializer_list<std::pair<const char*, const char*>>{
           {"LIZENZPOOL", "Lizenz Pool"},
           {"LIZENZGEBER", "Lizenzgeber"},
           {"LIZENZNEHMER", "Lizenznehmer"},
           {"LIZENZMODEL", "Lizenzmodel"}}) {
    auto* c = new ui::TDBComboBox(group);
    c->setObjectName(field);
    c->SetField(src, field);
    // The choices are fetched when the list drops down, so values entered since then are offered
    // as well. The field name is copied into the lambda, which outlives the loop.
    c->OnDropDown = [this, f = std::string(field)] { return form_.DistinctValues(f); };
    form->addRow(caption, c);
  }
  // Puts a check box and the edit it governs in one row and hands the edit back, so that
  // UpdateStates can reach it later. The toggled signal comes only on a change: if the box is
  // clear and the record's flag is off too, no signal comes and the edit would stay enabled
  // without UpdateStates.
  const auto flagged = [&](const char* flag, const QString& caption, QWidget* edit) {
    auto* row = new QWidget(group);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto* check = new ui::TDBCheckBox(caption, row);
    check->setObjectName(flag);
    check->SetField(src, flag);
    h->addWidget(check);
    h->addWidget(edit, 1);
    connect(check, &QCheckBox::toggled, edit, &QWidget::setEnabled);
    form->addRow(row);
    return edit;
  };
  auto* parent = new ui::TDBLookupCombo(group);
  parent->setObjectName("UPDATEPARENT_ID");
  parent->SetField(src, "UPDATEPARENT_ID");
  parent->SetList(&form_.Parents, "LIZENZ_ID", "LIZENZNAME");
  parent_lookup_ = flagged("UPDATE", "Update Lizenz", parent);
  auto* text = new ui::TDBMemo(group);
  text->setObjectName("BESCHREIBUNG");
  text->SetField(src, "BESCHREIBUNG");
  text->setMaximumHeight(90);
  form->addRow("Beschreibung", text);
  auto* url = new ui::TDBHyperlinkEdit(group);
  url->setObjectName("UPDATEURL");
  url->SetField(src, "UPDATEURL");
  form->addRow("Update URL", url);
  const auto date = [&](const char* field) {
    auto* d = new ui::TDBDateEdit(group);
    d->setObjectName(field);
    d->SetField(src, field);
    return d;
  };
  wartung_date_ = flagged("WARTUNGSVERTRAG", "Wartung Ende", date("WARTUNGSVERTRAGENDE"));
  update_date_ = flagged("UPDATEVERTRAG", "Update Ende", date("UPDATEVERTRAGENDE"));
  auto* active = new ui::TDBCheckBox("Lizenz ist aktiv", group);
  active->setObjectName("AKTIV");
  active->SetField(src, "AKTIV");
  form->addRow(active);
  auto* count = new ui::TDBSpinEdit(group);
  count->setObjectName("LIZENZANZAHL");
  count->SetField(src, "LIZENZANZAHL");
  form->addRow("Lizenz Anzahl", count);
  form->addRow(QString::fromUtf8("Letzte Lizenz Pr\xC3\xBC" "fung"), date("LETZTEPRUEFUNG"));
  outer->addWidget(group);
  outer->addStretch(1);
  return page;
}

// Fills the caller's grid pointer through the reference. Without action names the page gets no
// toolbar; otherwise the actions are only created and named, and the constructor connects them.
QWidget* TLizenzEditDialog::GridPage(ui::TGrid*& grid, ui::TDataSetModel& model, const char* name,
                                     std::initializer_list<const char*> actions) {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  if (actions.size() > 0) {
    auto* bar = new QToolBar(page);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const char* a : actions) {
      QAction* action = bar->addAction(QString::fromUtf8(CaptionOf(kLizenzEditActions, kLizenzEditActionCount, a)));
      action->setObjectName(a);
    }
    layout->addWidget(bar);
  }
  grid = new ui::TGrid(page);
  grid->setObjectName(name);
  grid->SetSourceModel(&model);
  grid->View().setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->View().setSelectionMode(QAbstractItemView::ExtendedSelection);
  grid->View().setSelectionBehavior(QAbstractItemView::SelectRows);
  // A plain copy of the pointer, because the lambda outlives the reference parameter `grid`. The
  // model may be captured by reference, as it belongs to form_ and not to this call.
  ui::TGrid* g = grid;
  // Column visibility is set again after each model reset, when the columns may be others. A
  // column without a field stays visible.
  connect(&model, &QAbstractItemModel::modelReset, g, [g, &model] {
    for (int c = 0; c < model.columnCount(); ++c) {
      const platform::db::TField* f = model.FieldOfColumn(c);
      g->SetColumnHidden(c, f && !f->Visible);
    }
  });
  layout->addWidget(grid, 1);
  return page;
}

QWidget* TLizenzEditDialog::KeyPage() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  auto* bar = new QToolBar(page);
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  QAction* file = bar->addAction(QString::fromUtf8(CaptionOf(kLizenzEditActions, kLizenzEditActionCount, "acImportKeys")));
  file->setObjectName("acImportKeys");
  file->setToolTip("Lizenzen aus Datei laden");
  QAction* ms = bar->addAction(CaptionOf(kLizenzEditActions, kLizenzEditActionCount, "acImportMSKeys"));
  ms->setObjectName("acImportMSKeys");
  ms->setToolTip("Ausgelesene MS Schl\xC3\xBCssel laden");
  layout->addWidget(bar);
  auto* group = new QGroupBox(QString::fromUtf8("Lizenzschl\xC3\xBCsselliste"), page);
  auto* g = new QVBoxLayout(group);
  auto* row = new QHBoxLayout;
  key_edit_ = new QLineEdit(group);
  key_edit_->setObjectName("KeyEdit");
  row->addWidget(key_edit_, 1);
  // `run` returns the row to select afterwards, or -1 for none. The order counts: `run` reads the
  // edit field, so it is cleared only then, and the list is rebuilt last from the changed keys.
  const auto button = [&](const char* text, const char* hint, const char* object, std::function<int()> run) {
    auto* b = new QPushButton(text, group);
    b->setObjectName(object);
    b->setToolTip(QString::fromUtf8(hint));
    b->setFixedWidth(32);
    connect(b, &QPushButton::clicked, this, [this, run] {
      const int select = run();
      key_edit_->clear();
      ShowKeys(select);
    });
    row->addWidget(b);
  };
  button("A", "Neu", "KeyAddButton", [this] { return form_.KeyAdd(key_edit_->text()); });
  // Without a selected row currentRow is -1, and it is passed to the form as it is.
  button("C", "\xC3\x84ndern", "KeyChangeButton", [this] { return form_.KeyChange(key_list_->currentRow(), key_edit_->text()); });
  button("D", "L\xC3\xB6schen", "KeyDeleteButton", [this] {
    form_.KeyDelete(key_list_->currentRow());
    return -1;
  });
  g->addLayout(row);
  key_list_ = new QListWidget(group);
  key_list_->setObjectName("KeyList");
  g->addWidget(key_list_, 1);
  // A clicked key is copied into the edit field, ready to be altered and written back with the
  // change button.
  connect(key_list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { key_edit_->setText(item->text()); });
  layout->addWidget(group, 1);
  connect(file, &QAction::triggered, this, [this] {
    // AskKeyFile is looked up at the click, since the constructor assigns it only after this page
    // is built. Without it, the path stays empty and nothing is imported.
    const QString path = AskKeyFile ? AskKeyFile() : QString();
    if (path.isEmpty()) return;
    form_.ImportKeyFilePath(path.toStdString());
    ShowKeys(-1);
  });
  connect(ms, &QAction::triggered, this, [this] {
    form_.ImportMSKeys();
    ShowKeys(-1);
  });
  return page;
}

// Turns the grid's selection into the string lists that the form's methods take; no selected rows
// give an empty list.
std::vector<std::string> TLizenzEditDialog::Selected(ui::TGrid& grid, ui::TDataSetModel& model, const char* field) {
  QStringList ids;
  grid.GetIDListFromSelected(model.ColumnOfField(field), true, ids);
  std::vector<std::string> out;
  for (const QString& id : ids) out.push_back(id.toStdString());
  return out;
}

// Rebuilding drops the selection, so it is set again from `select`. With three keys 0 to 2 are
// valid; -1 or 3 leaves no row selected.
void TLizenzEditDialog::ShowKeys(int select) {
  key_list_->clear();
  key_list_->addItems(form_.Keys);
  if (select >= 0 && select < key_list_->count()) key_list_->setCurrentRow(select);
}

// The key buttons are no actions, so they are handled apart and need a licence id other than 0.
// The three edits follow the record's flags here, because the check boxes speak up only when they
// change.
void TLizenzEditDialog::UpdateStates() {
  for (size_t i = 0; i < kLizenzEditActionCount; ++i)
    if (QAction* a = Action(kLizenzEditActions[i].Name)) a->setEnabled(form_.ActionEnabled(kLizenzEditActions[i].Name));
  for (const char* b : {"KeyAddButton", "KeyChangeButton", "KeyDeleteButton"})
    if (auto* button = findChild<QPushButton*>(b)) button->setEnabled(form_.LizenzID() != 0);
  parent_lookup_->setEnabled(form_.FlagSet("UPDATE"));
  wartung_date_->setEnabled(form_.FlagSet("WARTUNGSVERTRAG"));
  update_date_->setEnabled(form_.FlagSet("UPDATEVERTRAG"));
}

bool TLizenzEditDialog::Open(std::int32_t ID) {
  // Asked for anew at each opening, so a source that was set or changed after construction counts.
  // Without one the form gets an empty function.
  form_.OpenEventDialog = EventDialogSource ? EventDialogSource() : TOpenEventDialog();
  // The dialog is reused, so it may still stand on a later page. Blocking the tab widget's signal
  // lets the page turn without a call to SetPage for the licence of the previous run.
  pages_->blockSignals(true);
  pages_->setCurrentIndex(lpBeschreibung);
  pages_->blockSignals(false);
  if (!form_.Prepare(ID)) return false;
  setWindowTitle(QString::fromStdString(form_.Caption()));
  key_edit_->clear();
  ShowKeys(-1);
  UpdateStates();
  return true;
}

int TLizenzEditDialog::ShowEx(std::int32_t ID) {
  if (!Open(ID)) return 0;
  return exec();
}

// Finish can refuse, and then the dialog stays open and its layout is not saved. Escape and the
// close box come through here as well and count as 2.
void TLizenzEditDialog::done(int result) {
  const int r = result == 1 ? 1 : 2;
  if (!form_.Finish(r)) return;
  ui::SaveFormStore(*this, kLizenzEditFormName);
  QDialog::done(r);
}

// ---- the view

TLizenzMainWidget::TLizenzMainWidget(TDM& dm, QWidget* parent)
    : QWidget(parent), dm_(dm), form_(dm), grid_(new ui::TGrid(this)) {
  setObjectName("TfmLizenzMain");
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QToolBar(this);
  bar->setObjectName("LizenzMainBar");
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  const auto action = [&](const char* name, std::function<void()> run) {
    QAction* a = AddViewAction(this, bar, name, QString::fromUtf8(CaptionOf(kLizenzMainActions, kLizenzMainActionCount, name)),
                               std::move(run));
    return a;
  };
  // DoClose is tested at the click, because the dock sets it only after this constructor has run.
  action("acClose", [this] {
    if (DoClose) DoClose();
  });
  action("acNewLizenz", [this] { form_.NeueLizenz(); });
  action("acEditLizenz", [this] { form_.LizenzBearbeiten(); });
  action("acPrintPreview", [this] {
    ui::PrintPreview(*grid_, kLizenzPrintStore, TPrintPrevClass::cGrid, kLizenzPrintTitle, dm_.Messages);
  })->setToolTip("Drucken");
  action("acExport", [this] {
    ui::TfmExportDlg dialog(this);
    dialog.Messages = &dm_.Messages;
    dialog.ShowEx(*grid_);
  });
  layout->addWidget(bar);
  grid_->setObjectName(kLizenzGridStore);
  grid_->SetSourceModel(&form_.Model);
  grid_->SetFindPanelAlwaysShown(true);
  grid_->View().setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->View().setSelectionBehavior(QAbstractItemView::SelectRows);
  // A reset brings the column back into question, so it is hidden again each time; a negative
  // index means that the model has no such field. The actions are updated too, as what they allow
  // can depend on the rows.
  connect(&form_.Model, &QAbstractItemModel::modelReset, this, [this] {
    if (const int c = form_.Model.ColumnOfField("UPDATEPARENT_ID"); c >= 0) grid_->SetColumnHidden(c, true);
    UpdateActions();
  });
  connect(&grid_->View(), &QAbstractItemView::doubleClicked, this, [this] { form_.LizenzBearbeiten(); });
  layout->addWidget(grid_, 1);
  form_.ShowLizenzEdit = [this](std::int32_t id) { return Editor().ShowEx(id); };
}

// Saves what InitForm loads under the same name. The grid is still there at this point, since
// child widgets are deleted only by the QWidget base.
TLizenzMainWidget::~TLizenzMainWidget() {
  grid_->SaveGridStore(kLizenzGridStore);
}

// Builds the editor at the first edit and keeps it. The event source is wrapped in a lambda
// instead of copied, so the editor follows the widget's own EventDialogSource even if that is set
// later.
TLizenzEditDialog& TLizenzMainWidget::Editor() {
  if (!editor_) {
    editor_ = std::make_unique<TLizenzEditDialog>(dm_, this);
    editor_->EventDialogSource = [this] { return EventDialogSource ? EventDialogSource() : TOpenEventDialog(); };
  }
  return *editor_;
}

QAction* TLizenzMainWidget::Action(const char* name) const { return findChild<QAction*>(name); }

void TLizenzMainWidget::UpdateActions() {
  for (size_t i = 0; i < kLizenzMainActionCount; ++i)
    if (QAction* a = Action(kLizenzMainActions[i].Name)) a->setEnabled(form_.ActionEnabled(kLizenzMainActions[i].Name));
}

// The actions are updated even when the form could not be initialised, so they match its state
// either way; the caller learns the outcome from the result.
bool TLizenzMainWidget::InitForm() {
  grid_->LoadGridStore(kLizenzGridStore);
  const bool ok = form_.InitForm();
  UpdateActions();
  return ok;
}

TLizenzDock::TLizenzDock(TDM& dm, std::function<TOpenEventDialog()> events)
    : dm_(dm), widget_(new TLizenzMainWidget(dm)) {
  widget_->EventDialogSource = std::move(events);
  // Closing can be asked for by the page's own button or through dm_ below; both end in the same
  // message with the dock's page index.
  widget_->DoClose = [this] {
    if (DoCloseFormMsg) DoCloseFormMsg(currentPageIndex);
  };
  dm_.DoCloseLizenz = [this] {
    if (DoCloseFormMsg) DoCloseFormMsg(currentPageIndex);
  };
}

TLizenzDock::~TLizenzDock() {
  // The function stored in dm_ holds this dock's pointer, so it is taken out before anything is
  // destroyed; a later call would otherwise use a dead object.
  dm_.DoCloseLizenz = nullptr;
  delete widget_;
}

void TLizenzDock::InitForm() {
  // Without a connection nothing is loaded, and the page stays as it is until InitForm is called
  // again.
  if (dm_.myDatabase.Connected()) widget_->InitForm();
}

}  // namespace client::views
