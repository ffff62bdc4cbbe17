/*
 * Shows the list of PCs on the left and the detail pages of the current PC on the right, with
 * form_ holding the data sets and the rules. Data reaches each grid or card view through an
 * identity proxy that adds fonts, colours or check boxes. A move in the list posts the note, moves
 * the master row, refreshes the details and reloads the note; SyncCurrent carries the row back the
 * other way. Grid layouts are remembered across data set resets and written once on closing. The
 * dock at the end connects the view to the data module and its tab.
 */
#include "client/views/widgets/PCMainView.h"

#include <QAction>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QResizeEvent>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/GridPrintPreview.h"
#include "ui/widgets/Forms.h"

namespace client::views {

TPCMasterStyleModel::TPCMasterStyleModel(ui::TDataSetModel& source, QObject* parent)
    : QIdentityProxyModel(parent), source_(source) {
  setSourceModel(&source);
}

// Row numbers equal those of the source because the proxy is an identity. A field the data set
// lacks gives an invalid QVariant.
QVariant TPCMasterStyleModel::Raw(int row, const char* field) const {
  const int column = source_.ColumnOfField(field);
  return column < 0 ? QVariant() : source_.index(row, column).data(ui::RawValueRole);
}

// Font and colour of a cell depend on other fields of its row, so they are worked out here from
// raw values. The host name column is told apart by its index and gets its own font decision.
QVariant TPCMasterStyleModel::data(const QModelIndex& index, int role) const {
  if (role == Qt::FontRole)
    return PCMasterFont(Raw(index.row(), "ACTIVE"), Raw(index.row(), "INVENTAR_ID"),
                        index.column() == source_.ColumnOfField("HOSTNAME"));
  if (role == Qt::ForegroundRole)
    return PCMasterForeground(Raw(index.row(), "ACTIVE"), Raw(index.row(), "INV_COLOR"));
  return QIdentityProxyModel::data(index, role);
}

TPCCheckModel::TPCCheckModel(ui::TDataSetModel& source, QObject* parent)
    : QIdentityProxyModel(parent), source_(source) {
  setSourceModel(&source);
}

// False also for a column that has no field behind it.
bool TPCCheckModel::Check(int column) const {
  const platform::db::TField* f = source_.FieldOfColumn(column);
  return f && PCCheckColumn(f->FieldName());
}

QVariant TPCCheckModel::data(const QModelIndex& index, int role) const {
  if (index.isValid() && Check(index.column())) {
    if (role == Qt::CheckStateRole) {
      // The raw value is asked of the base class, past this override. Null, invalid and 0 give an
      // empty box; any other number, such as 1, gives a checked one.
      const QVariant v = QIdentityProxyModel::data(index, ui::RawValueRole);
      return v.isValid() && !v.isNull() && v.toInt() != 0 ? Qt::Checked : Qt::Unchecked;
    }
    // Without this the number itself would stand beside the box.
    if (role == Qt::DisplayRole) return {};
  }
  return QIdentityProxyModel::data(index, role);
}

namespace {

// Columns the pages never show.
bool HiddenDetailField(const std::string& field) {
  return field == "PC_ID" || field == "POS" || field == "INVENTAR_ID" || field == "PCLINK_ID" ||
         field == "PROGRAMCOLOR";
}

}  // namespace

TPCMainWidget::TPCMainWidget(TDM& dm, QWidget* parent)
    : QWidget(parent),
      dm_(dm),
      form_(dm),
      styles_(form_.MasterModel, this),
      grid_(new ui::TGrid(this)),
      pages_(new ui::TPageControl(this)) {
  setObjectName("fmPCMain");
  auto* bar = new QToolBar(this);
  // Looks the name up in kPCActions, puts the action on the bar in the order of the calls and
  // records it in actions_, where Action() and UpdateActions() find it. A name not in the table
  // gives null.
  const auto action = [&](const char* name, auto slot) -> QAction* {
    for (size_t i = 0; i < kPCActionCount; ++i)
      if (std::string(kPCActions[i].Name) == name) {
        QAction* a = bar->addAction(QString::fromUtf8(kPCActions[i].Caption));
        a->setObjectName(name);
        a->setEnabled(form_.ActionEnabled(name));
        connect(a, &QAction::triggered, this, slot);
        actions_.push_back(a);
        return a;
      }
    return nullptr;
  };
  action("acClose", [this] {
    if (DoClose) DoClose();
  });
  action("acRefresh", [this] { form_.Refresh(); });
  action("acDeactivate", [this] { form_.Deactivate(Selected("PC_ID")); });
  action("acRename", [this] { form_.Rename(Selected("PC_ID")); });
  // Unlinking works on the linked items, so it collects INVENTAR_ID where its neighbours collect
  // PC_ID.
  action("acUnlink", [this] { form_.Unlink(Selected("INVENTAR_ID")); });
  QAction* del = action("acDeletePC", [this] { form_.DeletePCs(Selected("PC_ID")); });
  action("acPrintPreview", [this] {
    ui::PrintPreview(*grid_, kPCPrintStore, TPrintPrevClass::cGrid, kPCPrintTitle, dm_.Messages);
  });
  QAction* groups = action("acExpandGroups", [this] {
    // Qt has already flipped the check mark when triggered arrives, so isChecked is the state the
    // user wants: checked expands, unchecked collapses.
    if (Action("acExpandGroups")->isChecked()) grid_->Model().ExpandAll();
    else grid_->Model().CollapseAll();
  });
  groups->setCheckable(true);
  groups->setChecked(true);
  // The "Report" menu: "PC Bericht A" and "PC Bericht B", the tags' last digit the mode.
  auto* reports = new QMenu("Report", this);
  for (const auto& [caption, tags] : {std::pair<const char*, std::vector<int>>{"PC Bericht A", {12, 11, 13}},
                                      std::pair<const char*, std::vector<int>>{"PC Bericht B", {21, 22, 23}}}) {
    QMenu* sub = reports->addMenu(caption);
    for (int tag : tags) {
      // The tag becomes the action's name: 12 looks for "acReport12". A tag without an entry in
      // kPCActions gets no menu item.
      const std::string name = "acReport" + std::to_string(tag);
      for (size_t i = 0; i < kPCActionCount; ++i)
        if (name == kPCActions[i].Name) {
          QAction* a = sub->addAction(QString::fromUtf8(kPCActions[i].Caption));
          a->setObjectName(QString::fromStdString(name));
          a->setEnabled(form_.ActionEnabled(name));
          actions_.push_back(a);
          // The false for clear sets reports apart from the actions above, which call Selected
          // with its default.
          connect(a, &QAction::triggered, this, [this, tag] { form_.ShowReport(tag, Selected("PC_ID", false)); });
        }
    }
  }
  auto* report_button = new QToolButton(bar);
  report_button->setText("Report");
  report_button->setMenu(reports);
  report_button->setPopupMode(QToolButton::InstantPopup);
  bar->addWidget(report_button);
  QAction* open_item = action("acOpenInventar", [this] { form_.OpenInventar(); });
  QAction* auto_link = action("acAutoInventarLink", [this] {
    ui::TBusyCursor busy;
    form_.AutoInventarLink(Selected("PC_ID"));
  });
  auto_link->setToolTip(QString::fromUtf8(kAutoInventarLinkHint));
  QAction* change_link = action("acChangeInventarLink", [this] { form_.ChangeInventarLink(); });
  action("acRunApp", [this] {
    if (form_.CurrentPCId() == 0) return;
    // Created on first use and kept for later calls; without a current PC it is not even created.
    if (!run_app_) run_app_ = std::make_unique<TRunAppEditDialog>(dm_, this);
    run_app_->ShowEx(form_.AppParams());
  });
  // OpenInventar is read at the time of the call, since the owner of the view assigns it only
  // after this constructor has finished.
  form_.OpenItem = [this](std::int32_t id) {
    if (OpenInventar) OpenInventar(id);
  };
  // Gives the UID of the chosen item, or nullopt when the dialog is cancelled or yields no usable
  // id.
  form_.ChooseItem = [this](const std::string& host) -> std::optional<std::string> {
    if (!suche_) suche_ = std::make_unique<TInventarSucheDialog>(dm_, this);
    std::vector<std::string> ids;
    // The host name as the search text once the dialog shows.
    QTimer::singleShot(0, suche_.get(), [this, host] {
      const QString text = QString::fromStdString(host);
      suche_->Grid().FindBox()->setEditText(text);
      suche_->Grid().FindNext(text);
    });
    // ShowEx blocks in its modal loop, and the zero timer started above fires inside that loop. It
    // therefore has to be set up before this call.
    if (suche_->ShowEx(ids, {}, host, TMultiSelect::msOff, true, false) != QDialog::Accepted || ids.empty())
      return std::nullopt;
    // The id is joined into the SQL text, so it first passes through CleanIdList. An empty result
    // ends the choice, because the condition would be left without a value.
    const std::string id = CleanIdList(ids.front());
    if (id.empty()) return std::nullopt;
    return dm_.SqlGetStr("SELECT UID FROM TINVENTAR WHERE INVENTAR_ID = " + id);
  };
  // Del in the list is the delete action, with its question.
  del->setShortcut(QKeySequence(Qt::Key_Delete));
  // The scope is the widgets carrying the action: the tool bar and, further down, the grid's view.
  // Del in the note memo thus stays an editing key.
  del->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  form_.AskPrefix = [this]() -> std::optional<std::string> {
    bool ok = false;
    // The literal is split because a hex escape takes every hex digit that follows, and the "f" of
    // "fix" would be read as part of it.
    const QString text = QInputDialog::getText(this, "New Hostname", QString::fromUtf8("Pr\xC3\xA4" "fix"),
                                               QLineEdit::Normal, QString(), &ok);
    // Cancel gives nullopt, whereas OK on an empty field gives an empty string; the caller can
    // tell the two apart.
    if (!ok) return std::nullopt;
    return text.toStdString();
  };

  grid_->setObjectName(kPCMasterGridStore);
  // The grid sits on the style proxy, not on MasterModel itself; otherwise the fonts and colours
  // by state would be lost.
  grid_->SetSourceModel(&styles_);
  grid_->SetFindPanelAlwaysShown(true);
  grid_->ShowFindPanel();
  grid_->SetRowPinning(true);
  grid_->SetSummaries({{"PC_ID", "count"}});
  grid_->View().setSelectionMode(QAbstractItemView::ExtendedSelection);
  grid_->View().setSelectionBehavior(QAbstractItemView::SelectRows);
  // The list's context menu.
  for (QAction* a : {Action("acRefresh"), groups, open_item, auto_link, change_link, Action("acDeactivate"),
                     Action("acRename"), Action("acUnlink"), del})
    grid_->View().addAction(a);
  Action("acRename")->setToolTip(QString::fromUtf8(kRenameHint));
  connect(&grid_->View(), &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
    // Group header rows stand for no PC, so a double click on them opens nothing.
    if (i.isValid() && !grid_->Model().IsGroupRow(i.row())) form_.OpenInventar();
  });
  // "Gruppe ein/ausklappen" only while the list is grouped.
  connect(&grid_->Model(), &QAbstractItemModel::modelReset, this, [this] { UpdateActions(); });
  // Column positions can change with each opening, so hidden and colour columns are found by field
  // name after every reset, and missing fields are skipped. Qt calls slots in the order of
  // connection, so the stored layout from KeepLayout below is applied after this.
  connect(&form_.MasterModel, &QAbstractItemModel::modelReset, this, [this] {
    for (const char* hidden : {"PC_ID", "TRIVOKOID", "SYSTEMUUID", "MARKETINGNAME", "INVENTAR_ID"})
      if (const int c = form_.MasterModel.ColumnOfField(hidden); c >= 0) grid_->SetColumnHidden(c, true);
    if (const int c = form_.MasterModel.ColumnOfField("INV_COLOR"); c >= 0)
      grid_->SetColumnKind(c, ui::TColumnKind::Color);
    SyncCurrent();
  });
  KeepLayout(*grid_, form_.MasterModel, kPCMasterGridStore);
  // The current PC drives the overview and the shown page.
  connect(grid_->View().selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            // This handler also fires when SyncCurrent moves the grid's current row to match the
            // data set. The comparison with CurrentRow ends that echo; a negative source row is
            // skipped too.
            if (!current.isValid()) return;
            const int source = grid_->Model().SourceRow(current.row());
            if (source < 0 || source == form_.MasterModel.CurrentRow()) return;
            // The note belongs to the PC being left, so it is posted before GotoRow changes the
            // current record. LoadNote comes last, once the details have followed.
            form_.PostNote();
            form_.MasterModel.GotoRow(source);
            form_.MasterScrolled();
            LoadNote();
          });

  // The pages, their tabs on the left; a page is read once the switching has settled.
  pages_->setObjectName("PCPageControl");
  level_views_.resize(kPCPageCount);
  for (int p = 0; p < kPCPageCount; ++p) {
    QWidget* page = nullptr;
    if (p == kPCOverviewPage) {
      page = LevelView(form_.Overview(), pages_);
      // The cast holds only while the overview's level has Card set, since LevelView returns a
      // grid otherwise.
      overview_card_ = static_cast<ui::TCardView*>(page);
      overview_card_->setObjectName("PCOverviewCard");
      level_views_[static_cast<size_t>(p)].push_back(page);
    } else if (p == kPCNotizPage) {
      page = new QWidget(pages_);
      auto* layout = new QVBoxLayout(page);
      layout->setContentsMargins(0, 0, 0, 0);
      auto* note_bar = new QToolBar(page);
      note_bar->addWidget(new QLabel(kPCNotizCaption, note_bar));
      layout->addWidget(note_bar);
      memo_ = new QPlainTextEdit(page);
      memo_->setObjectName("NotizMemo");
      // Read-only until LoadNote has found a record and the rights to edit it.
      memo_->setReadOnly(true);
      layout->addWidget(memo_, 1);
      connect(memo_, &QPlainTextEdit::textChanged, this, [this] {
        // setPlainText also emits textChanged; the flag keeps a note that is merely being loaded
        // from being taken for the user's edit.
        if (!loading_note_) form_.SetNoteText(memo_->toPlainText().toStdString());
      });
    } else {
      // Every other page holds one level for each of its details, and each level is a grid or a
      // card view.
      auto* levels = new ui::TGridLevels(pages_);
      for (TPCDetail* d : form_.PageDetails(p)) {
        QWidget* view = LevelView(*d, levels);
        levels->AddLevel(QString::fromUtf8(d->Level.Caption), view);
        level_views_[static_cast<size_t>(p)].push_back(view);
      }
      page = levels;
    }
    page->setObjectName(QString("PCPage%1").arg(p));
    pages_->addTab(page, QString::fromUtf8(kPCPageCaptions[p]));
  }
  // Each tab change restarts the timer, so three changes 20 ms apart lead to a single PageShown,
  // 50 ms after the last. The connection is made after the tabs are added, so building them starts
  // no timer.
  page_timer_.setSingleShot(true);
  page_timer_.setInterval(50);
  connect(&page_timer_, &QTimer::timeout, this, [this] { PageShown(); });
  connect(pages_, &QTabWidget::currentChanged, this, [this] { page_timer_.start(); });

  split_ = new QSplitter(Qt::Horizontal, this);
  split_->addWidget(grid_);
  split_->addWidget(pages_);
  split_->setStretchFactor(0, 1);
  split_->setSizes({600, 500});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(bar);
  layout->addWidget(split_, 1);
}

// Covers a view destroyed without having been closed; after a regular close the call does nothing.
TPCMainWidget::~TPCMainWidget() { FormCloseQuery(); }

// Builds the view for one detail, cards or a grid as the level says. The proxy and the view are
// both children of parent and go with it.
QWidget* TPCMainWidget::LevelView(TPCDetail& detail, QWidget* parent) {
  auto* checks = new TPCCheckModel(detail.Model, parent);
  ui::TDataSetModel& model = detail.Model;
  if (detail.Level.Card) {
    auto* card = new ui::TCardView(parent);
    card->SetModel(checks);
    card->SetCardWidth(360);
    // Done after every reset, because the columns are only known once the data set is open.
    connect(&model, &QAbstractItemModel::modelReset, card, [card, &model] {
      for (int c = 0; c < model.columnCount(); ++c) {
        const platform::db::TField* f = model.FieldOfColumn(c);
        if (f && HiddenDetailField(f->FieldName())) card->SetColumnHidden(c, true);
      }
    });
    if (detail.Level.Page == kPCInventarPage) {
      // A double click on a card opens its item; the page is read again afterwards.
      connect(&model, &QAbstractItemModel::modelReset, card, [this, card] {
        for (int row = 0; row < card->CardCount(); ++row) {
          QFrame* frame = card->Card(row);
          // The row is stored on the frame so that eventFilter can find it from any widget inside.
          // The filter goes on the children as well, since a click is delivered to the widget
          // under the pointer and not to the frame.
          frame->setProperty("pcCardRow", row);
          frame->installEventFilter(this);
          for (QWidget* w : frame->findChildren<QWidget*>()) w->installEventFilter(this);
        }
      });
    }
    return card;
  }
  auto* grid = new ui::TGrid(parent);
  grid->SetSourceModel(checks);
  // Only pages 1 to 11 have the filter row.
  grid->SetFilterRowVisible(detail.Level.Page >= 1 && detail.Level.Page <= 11);
  grid->View().setSelectionBehavior(QAbstractItemView::SelectRows);
  connect(&model, &QAbstractItemModel::modelReset, grid, [grid, &model] {
    for (int c = 0; c < model.columnCount(); ++c) {
      const platform::db::TField* f = model.FieldOfColumn(c);
      if (f && HiddenDetailField(f->FieldName())) grid->SetColumnHidden(c, true);
    }
  });
  // Store must not be null; an empty name means that this grid's layout is not kept.
  if (*detail.Level.Store) {
    grid->setObjectName(detail.Level.Store);
    KeepLayout(*grid, model, detail.Level.Store);
  }
  return grid;
}

void TPCMainWidget::KeepLayout(ui::TGrid& grid, QAbstractItemModel& model, const std::string& store) {
  // The layout of the store, kept while the data set closes and opens again, written back
  // when the view closes; a grid never shown leaves its store as it is.
  auto stored = std::make_shared<TStoredGrid>(TStoredGrid{&grid, store, ui::LoadGridLayout(store), false});
  connect(&model, &QAbstractItemModel::modelAboutToBeReset, &grid, [stored, &model] {
    // No columns means the data set is closed, and taking the layout now would replace the good
    // one with an empty one. Closing and reopening thus saves at the first reset, from 20 columns
    // to 0, and skips the second, from 0 to 20.
    if (model.columnCount() == 0) return;
    stored->Layout = stored->Grid->CurrentLayout();
    stored->Shown = true;
  });
  connect(&model, &QAbstractItemModel::modelReset, &grid, [stored, &model] {
    // Applied only when there are columns to apply it to, which is after the reopening and not
    // after the closing.
    if (model.columnCount() > 0 && stored->Layout) stored->Grid->ApplyLayout(*stored->Layout);
  });
  // The record is shared by both handlers and this list, so FormCloseQuery writes the same layout
  // the handlers last kept.
  stored_grids_.push_back(stored);
}

void TPCMainWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The page control at most half of the view.
  const QList<int> sizes = split_->sizes();
  const int total = sizes.value(0) + sizes.value(1);
  // A total of 1001 with 600 for the pages becomes 501 and 500. Nothing happens before the
  // splitter has a size, and the user can still drag the pages wider until the next resize.
  if (sizes.size() == 2 && total > 0 && sizes[1] > total / 2) split_->setSizes({total - total / 2, total / 2});
}

void TPCMainWidget::PageShown() {
  ui::TBusyCursor busy;
  // SetPage comes first, since the check below and the note both depend on the page form_ now has.
  form_.SetPage(pages_->currentIndex());
  if (form_.Page() == kPCNotizPage) LoadNote();
}

void TPCMainWidget::LoadNote() {
  // The list's row handler is connected before the pages are built, so a call could come while
  // there is no memo yet.
  if (!memo_) return;
  loading_note_ = true;
  memo_->setPlainText(QString::fromStdString(form_.NoteText()));
  // Editing needs three things together: an open note data set, a current PC, and at least one of
  // the edit and insert rights.
  memo_->setReadOnly(!form_.Notiz.Active() || form_.CurrentPCId() == 0 || (dm_.DBRecht & (CANEDIT | CANINSERT)) == 0);
  loading_note_ = false;
}

void TPCMainWidget::FormCloseQuery() {
  if (closed_) return;
  closed_ = true;
  for (const auto& stored : stored_grids_) {
    // A grid that still has columns gives its present layout; one whose data set is closed falls
    // back on the layout kept before its last reset. Only after all of them are stored does form_
    // run its own closing.
    if (stored->Grid->Model().columnCount() > 0) {
      stored->Layout = stored->Grid->CurrentLayout();
      stored->Shown = true;
    }
    if (stored->Shown && stored->Layout) ui::SaveGridLayout(stored->Store, *stored->Layout);
  }
  form_.FormCloseQuery();
}

bool TPCMainWidget::InitForm() {
  // The result is only passed on: actions, current row and note are brought into line even when
  // the opening fails.
  const bool ok = form_.InitForm();
  UpdateActions();
  SyncCurrent();
  LoadNote();
  return ok;
}

void TPCMainWidget::UpdateActions() {
  for (QAction* a : actions_) a->setEnabled(form_.ActionEnabled(a->objectName().toStdString()));
  // Comes after the loop because it overrules what the form allows: without a grouping column
  // there is nothing to expand.
  if (grid_->Model().GroupColumn() < 0) Action("acExpandGroups")->setEnabled(false);
}

QAction* TPCMainWidget::Action(const char* name) const {
  // Finds both the tool bar actions and those of the report menu; an unknown name gives null.
  for (QAction* a : actions_)
    if (a->objectName() == name) return a;
  return nullptr;
}

// Returns the field's values of the selected rows as one comma-separated text, such as "4,7,9".
std::string TPCMainWidget::Selected(const char* field, bool clear) {
  QStringList ids;
  grid_->GetIDListFromSelected(form_.MasterModel.ColumnOfField(field), clear, ids);
  return ids.join(",").toStdString();
}

bool TPCMainWidget::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick)
    for (QObject* o = watched; o; o = o->parent())
      if (const QVariant row = o->property("pcCardRow"); row.isValid()) {
        // The event may delete the cards: after it returns.
        QTimer::singleShot(0, this, [this, r = row.toInt()] { OpenInventarOfCard(r); });
        return true;
      }
  return QWidget::eventFilter(watched, event);
}

void TPCMainWidget::OpenInventarOfCard(int row) {
  std::vector<TPCDetail*> details = form_.PageDetails(kPCInventarPage);
  if (details.empty()) return;
  ui::TDataSetModel& model = details.front()->Model;
  const int column = model.ColumnOfField("INVENTAR_ID");
  // The call is deferred, so the model may have been reset since the click and the row may no
  // longer exist.
  if (column < 0 || row >= model.rowCount()) return;
  const QVariant id = model.index(row, column).data(ui::RawValueRole);
  if (!id.isValid() || id.isNull()) return;
  if (OpenInventar) OpenInventar(id.toInt());
  form_.MasterScrolled();
}

bool TPCMainWidget::ShowPC(std::int32_t PC_ID) {
  if (!form_.ShowPC(PC_ID)) return false;
  SyncCurrent();
  // With a filter text set, focus and selection are left alone. Otherwise the row is selected
  // explicitly, because SyncCurrent moves only the current cell.
  if (grid_->Model().FilterTexts().empty()) {
    grid_->View().setFocus();
    const QModelIndex current = grid_->View().currentIndex();
    if (current.isValid())
      grid_->View().selectionModel()->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  LoadNote();
  return true;
}

void TPCMainWidget::SyncCurrent() {
  const int source = form_.MasterModel.CurrentRow();
  // The grid sorts, groups and filters, so the data set's row has to be translated. A negative
  // result means the row has no place in the grid, and the grid's current cell then stays where it
  // is.
  const int row = source < 0 ? -1 : grid_->Model().RowOfSource(source);
  if (row < 0) return;
  // The current column is kept; it is -1 when nothing is current yet, and max turns that into
  // column 0.
  const QModelIndex at = grid_->Model().index(row, std::max(0, grid_->View().currentIndex().column()));
  grid_->View().selectionModel()->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
}

// ---- the dock

TPCMainDock::TPCMainDock(TDM& dm) : dm_(dm), widget_(new TPCMainWidget(dm)) {
  // currentPageIndex is read when the view closes, not here, as the tab's position is not yet
  // settled at construction.
  widget_->DoClose = [this] {
    if (DoCloseFormMsg) DoCloseFormMsg(currentPageIndex);
  };
  // The view made last owns the scan import's update and the inventory view's request.
  dm_.DoUpdateRecords = [this] {
    if (widget_) widget_->Form().Refresh();
  };
  dm_.DoPCSystemOpenMsg = [this](std::int32_t PC_ID) {
    if (widget_) widget_->ShowPC(PC_ID);
  };
}

TPCMainDock::~TPCMainDock() {
  // Both callbacks captured this dock, so they are cleared before the widget is deleted.
  dm_.DoUpdateRecords = nullptr;
  dm_.DoPCSystemOpenMsg = nullptr;
  delete widget_;
}

void TPCMainDock::InitForm() { widget_->InitForm(); }

}  // namespace client::views
