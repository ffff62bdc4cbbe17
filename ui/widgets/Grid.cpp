/*
 * Builds a table widget around one TGridModel and one QTableView and keeps the strips around it
 * (find panel, filter row, footer) in step with both. Filters, grouping, sort, summaries and pins
 * are set on the model; its modelReset signal then renews spans, footer and pin actions. Header
 * and scroll bar signals lead to PlaceFilterEdits, which lines up the filter edits and footer
 * labels with their columns. Column numbers are logical indexes, while layouts, fixed fields and
 * summaries go by field name. View rows and source rows are numbered differently, so pinning and
 * deleting go through SourceRow.
 */
#include "ui/widgets/Grid.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/DataSetModel.h"

namespace ui {

TGrid::TGrid(QWidget* parent) : QWidget(parent), model_(new TGridModel(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  find_panel_ = new QWidget(this);
  find_panel_->setObjectName("FindPanel");
  auto* find_layout = new QHBoxLayout(find_panel_);
  find_layout->setContentsMargins(4, 2, 4, 2);
  find_layout->addWidget(new QLabel("Suchen:", find_panel_));
  find_box_ = new QComboBox(find_panel_);
  find_box_->setObjectName("FindBox");
  find_box_->setEditable(true);
  // The list is filled by FillFindBox from find_history_ alone; with another policy Qt would add
  // the typed text itself on Enter.
  find_box_->setInsertPolicy(QComboBox::NoInsert);
  find_box_->setMaxVisibleItems(20);
  // No inline completion: Enter searches for what was typed.
  find_box_->setCompleter(nullptr);
  // The line edit exists only once the box is editable, so this has to follow setEditable.
  find_edit_ = find_box_->lineEdit();
  find_edit_->setObjectName("FindEdit");
  find_layout->addWidget(find_box_, 1);
  auto* find_button = new QPushButton("Suchen", find_panel_);
  find_button->setObjectName("FindButton");
  find_layout->addWidget(find_button);
  // The literal is split because "e" is a hex digit and would otherwise be read as part of the
  // \x9F escape.
  find_close_ = new QPushButton("Schlie\xC3\x9F" "en", find_panel_);
  find_close_->setObjectName("FindCloseButton");
  find_layout->addWidget(find_close_);
  find_panel_->hide();
  layout->addWidget(find_panel_);
  // Enter searches here and goes no further (not to a dialog's default button).
  find_edit_->installEventFilter(this);
  connect(find_button, &QPushButton::clicked, this, [this] { Search(); });
  connect(find_close_, &QPushButton::clicked, this, [this] {
    find_panel_->hide();
    view_->setFocus();
  });

  filter_bar_ = new QWidget(this);
  filter_bar_->setObjectName("FilterRow");
  layout->addWidget(filter_bar_);

  view_ = new QTableView(this);
  view_->setObjectName("GridView");
  view_->setModel(model_);
  columns_ = new TColumnDelegate(view_);
  view_->setItemDelegate(columns_);
  // No sort until a header is clicked.
  view_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  view_->horizontalHeader()->setSortIndicatorShown(true);
  // Enabling sorting sorts at once by the header's indicator, so the indicator must already stand
  // at -1 here.
  view_->setSortingEnabled(true);
  view_->horizontalHeader()->setSectionsMovable(true);
  view_->verticalHeader()->hide();
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::DoubleClicked);
  view_->installEventFilter(this);
  layout->addWidget(view_, 1);
  pin_action_ = new QAction("Anheften", view_);
  pin_action_->setObjectName("PinAction");
  unpin_action_ = new QAction("L\xC3\xB6" "sen", view_);
  unpin_action_->setObjectName("UnpinAction");
  connect(pin_action_, &QAction::triggered, this, [this] { PinSelected(true); });
  connect(unpin_action_, &QAction::triggered, this, [this] { PinSelected(false); });
  view_->addAction(pin_action_);
  view_->addAction(unpin_action_);
  // Needs both actions and the view, so it comes after they are made.
  SetRowPinning(false);
  footer_bar_ = new QWidget(this);
  footer_bar_->setObjectName("Footer");
  footer_bar_->hide();
  layout->addWidget(footer_bar_);

  auto* find = new QShortcut(QKeySequence::Find, this);
  // Ctrl+F answers only while the focus is in this grid or one of its children, so several grids
  // in one window don't compete for it.
  find->setContext(Qt::WidgetWithChildrenShortcut);
  connect(find, &QShortcut::activated, this, &TGrid::ShowFindPanel);

  // The filter edits are rebuilt only when the number of columns changed. A reset that comes while
  // the user types in a filter therefore doesn't delete the edit being typed in.
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    if (static_cast<int>(filter_edits_.size()) != model_->columnCount()) {
      FitColumnsToCaptions();
      RebuildFilterRow();
    }
    if (static_cast<int>(footer_labels_.size()) != model_->columnCount()) RebuildFooter();
    UpdateSpans();
    UpdateFooter();
    UpdatePinActions();
  });
  connect(model_, &QAbstractItemModel::dataChanged, this, &TGrid::UpdateFooter);
  connect(view_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
    if (model_->IsGroupRow(i.row())) ToggleGroup(i.row());
  });
  QHeaderView* header = view_->horizontalHeader();
  // Column resizes, moves, geometry changes and horizontal scrolling each shift the columns under
  // the edits and labels, which are plain widgets and don't follow by themselves.
  connect(header, &QHeaderView::sectionResized, this, &TGrid::PlaceFilterEdits);
  connect(header, &QHeaderView::sectionMoved, this, &TGrid::PlaceFilterEdits);
  connect(header, &QHeaderView::geometriesChanged, this, &TGrid::PlaceFilterEdits);
  connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, this, &TGrid::PlaceFilterEdits);
  filter_bar_->installEventFilter(this);
  // The selection model is made by setModel, so these connections must come after it. Giving the
  // view another model would bring a new selection model without them.
  connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TGrid::UpdatePinActions);
  connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this, &TGrid::UpdatePinActions);
}

// The vectors read by PlaceFilterEdits and UpdateFooter are already destroyed when the QWidget
// destructor deletes the children, so a late header, scroll bar or model signal would reach dead
// members.
TGrid::~TGrid() {
  // The children go after this class: nothing of theirs may call back into it.
  view_->horizontalHeader()->disconnect(this);
  view_->horizontalScrollBar()->disconnect(this);
  model_->disconnect(this);
  if (view_->selectionModel()) view_->selectionModel()->disconnect(this);
  view_->removeEventFilter(this);
  view_->viewport()->removeEventFilter(this);
  find_edit_->removeEventFilter(this);
  filter_bar_->removeEventFilter(this);
}

// The rows are rebuilt here without conditions, because the modelReset handler skips them when the
// new source has as many columns as the old one, even if the fields differ.
void TGrid::SetSourceModel(QAbstractItemModel* source) {
  model_->SetSourceModel(source);
  FitColumnsToCaptions();
  RebuildFilterRow();
  RebuildFooter();
  UpdateSpans();
}

QString TGrid::FieldName(int column) const { return model_->FieldName(column); }

bool TGrid::Fixed(int column) const { return fixed_fields_.count(FieldName(column)) > 0; }

// The name is kept even when no column has it yet; the field then becomes fixed when a later
// source brings the column and the filter row is rebuilt.
void TGrid::SetFieldFixed(const QString& field) {
  fixed_fields_.insert(field);
  const int c = ColumnOfField(field);
  if (c < 0) return;
  // An active filter or grouping is dropped first; otherwise it would go on working behind a
  // disabled edit where the user can't clear it.
  model_->SetFilterText(c, QString());
  if (model_->GroupColumn() == c) model_->SetGroupColumn(-1);
  RebuildFilterRow();
}

// The label and its connections are made on the first call only, so later calls change just the
// text. An empty text hides the label again.
void TGrid::SetEmptyText(const QString& text) {
  if (!empty_label_) {
    empty_label_ = new QLabel(view_->viewport());
    empty_label_->setObjectName("EmptyText");
    empty_label_->setAlignment(Qt::AlignCenter);
    // The label covers the whole viewport, so mouse events must pass through it to the view.
    empty_label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(model_, &QAbstractItemModel::modelReset, this, &TGrid::UpdateEmptyText);
    connect(model_, &QAbstractItemModel::layoutChanged, this, &TGrid::UpdateEmptyText);
    connect(model_, &QAbstractItemModel::rowsInserted, this, &TGrid::UpdateEmptyText);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &TGrid::UpdateEmptyText);
    view_->viewport()->installEventFilter(this);
  }
  empty_label_->setText(text);
  UpdateEmptyText();
}

void TGrid::UpdateEmptyText() {
  if (!empty_label_) return;
  empty_label_->setGeometry(view_->viewport()->rect());
  // Counts the rows of model_, which are the ones the view shows, not those of the source.
  empty_label_->setVisible(!empty_label_->text().isEmpty() && model_->rowCount() == 0);
}

int TGrid::ColumnOfField(const QString& field) const { return model_->ColumnOfField(field); }

void TGrid::SetColumnKind(int column, TColumnKind kind, const QString& mask) {
  // The kind is held by the delegate and not by the model, so the view is told to repaint.
  columns_->SetKind(column, kind, mask);
  view_->viewport()->update();
}

// Shows the former preview column before hiding the new one, so that changing the preview leaves
// at most the current one hidden by it. The delegate is asked again after the change, as it
// decides whether there is a preview column at all.
void TGrid::SetPreview(int column, int max_lines) {
  const int before = columns_->PreviewColumn();
  if (before >= 0) SetColumnHidden(before, false);
  columns_->SetPreview(column, max_lines);
  if (columns_->PreviewColumn() >= 0) SetColumnHidden(columns_->PreviewColumn(), true);
  QHeaderView* rows = view_->verticalHeader();
  // The plain height is taken once, before the first change, so that repeated calls don't add up:
  // with a plain height of 24, a preview of 30 gives 54, and a later one of 15 gives 39, not 69.
  if (default_row_height_ < 0) default_row_height_ = rows->defaultSectionSize();
  rows->setDefaultSectionSize(default_row_height_ + columns_->PreviewHeight(view_->fontMetrics()));
  view_->viewport()->update();
}

void TGrid::SetColumnHidden(int column, bool hidden) {
  view_->setColumnHidden(column, hidden);
  PlaceFilterEdits();
}

void TGrid::SetFilterRowVisible(bool visible) {
  filter_row_visible_ = visible;
  filter_bar_->setVisible(visible);
}

QLineEdit* TGrid::FilterEdit(int column) const {
  if (column < 0 || column >= static_cast<int>(filter_edits_.size())) return nullptr;
  return filter_edits_[static_cast<size_t>(column)];
}

// Only ever widens. With a margin of 4 and an arrow of 12 the padding is 2 * 4 + 12 + 8 = 28, so a
// caption of 70 wants 98: a section of 80 grows to 98 and one of 120 stays.
void TGrid::FitColumnsToCaptions() {
  QHeaderView* header = view_->horizontalHeader();
  const QFontMetrics metrics(header->font());
  // Room for the section's margins and the sort arrow.
  const int padding = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) +
                      header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header) + 8;
  for (int c = 0; c < model_->columnCount(); ++c) {
    const QString caption = model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    const int wanted = metrics.horizontalAdvance(caption) + padding;
    if (header->sectionSize(c) < wanted) header->resizeSection(c, wanted);
  }
}

// Makes one edit per column, hidden columns included, so that the index in filter_edits_ is the
// logical column. Pointers from FilterEdit are invalid after this call.
void TGrid::RebuildFilterRow() {
  for (QLineEdit* e : filter_edits_) delete e;
  filter_edits_.clear();
  const int columns = model_->columnCount();
  int height = 0;
  for (int c = 0; c < columns; ++c) {
    auto* edit = new QLineEdit(filter_bar_);
    edit->setObjectName("Filter_" + FieldName(c));
    if (Fixed(c)) {
      edit->setEnabled(false);
    } else {
      edit->setPlaceholderText("*");
      edit->setText(model_->FilterText(c));
    }
    // Connected after the text is set, so restoring a filter doesn't send it to the model again.
    // The captured c is a logical index and stays right when the user moves columns.
    connect(edit, &QLineEdit::textChanged, this, [this, c](const QString& text) { model_->SetFilterText(c, text); });
    edit->show();
    height = std::max(height, edit->sizeHint().height());
    filter_edits_.push_back(edit);
  }
  // As high as the tallest edit; without columns the row collapses to nothing.
  filter_bar_->setFixedHeight(columns ? height : 0);
  PlaceFilterEdits();
}

// The viewport position already includes scrolling and moved columns; only the view's frame is
// added. With a frame of 1, a column at 120 puts its edit at x = 121, and after scrolling right by
// 50 at x = 71.
void TGrid::PlaceFilterEdits() {
  QHeaderView* header = view_->horizontalHeader();
  const int offset = view_->frameWidth();
  for (int c = 0; c < static_cast<int>(filter_edits_.size()); ++c) {
    QLineEdit* e = filter_edits_[static_cast<size_t>(c)];
    if (header->isSectionHidden(c)) {
      e->hide();
      continue;
    }
    e->setGeometry(offset + header->sectionViewportPosition(c), 0, header->sectionSize(c), filter_bar_->height());
    e->show();
  }
  for (int c = 0; c < static_cast<int>(footer_labels_.size()); ++c) {
    QLabel* l = footer_labels_[static_cast<size_t>(c)];
    if (!l) continue;
    l->setGeometry(offset + header->sectionViewportPosition(c), 0, header->sectionSize(c), footer_bar_->height());
    l->setVisible(!header->isSectionHidden(c));
  }
}

void TGrid::SetSummaries(std::vector<TGridSummary> summaries) {
  model_->SetSummaries(std::move(summaries));
  // The footer reads the summaries back from the model, so the model must have them first.
  RebuildFooter();
}

void TGrid::SetSummaryCaption(const QString& field, const QString& caption) {
  summary_captions_[field] = caption;
  UpdateFooter();
}

QLabel* TGrid::FooterLabel(int column) const {
  return column >= 0 && column < static_cast<int>(footer_labels_.size()) ? footer_labels_[static_cast<size_t>(column)]
                                                                          : nullptr;
}

QString TGrid::SummaryText(const TGridSummary& summary) const { return model_->SummaryText(summary); }

// Makes one label per column that has a summary, however many summaries share it. The vector still
// gets an entry for each column, because the modelReset handler compares its size with the column
// count.
void TGrid::RebuildFooter() {
  for (QLabel* l : footer_labels_) delete l;
  footer_labels_.assign(static_cast<size_t>(model_->columnCount()), nullptr);
  int height = 0;
  for (const TGridSummary& s : model_->Summaries()) {
    const int c = ColumnOfField(s.Field);
    // Skips a summary whose field has no column, and a second one on a column that already has its
    // label.
    if (c < 0 || footer_labels_[static_cast<size_t>(c)]) continue;
    auto* label = new QLabel(footer_bar_);
    label->setObjectName("Footer_" + FieldName(c));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setContentsMargins(4, 0, 4, 0);
    label->setFrameShape(QFrame::StyledPanel);
    footer_labels_[static_cast<size_t>(c)] = label;
    height = std::max(height, label->sizeHint().height() + 4);
  }
  footer_bar_->setFixedHeight(height);
  footer_bar_->setVisible(height > 0);
  UpdateFooter();
  PlaceFilterEdits();
}

// Joins all summaries of a column with two spaces: texts "3" and "120" under the caption "Total"
// give "Total: 3  120", without a caption "3  120".
void TGrid::UpdateFooter() {
  for (int c = 0; c < static_cast<int>(footer_labels_.size()); ++c) {
    QLabel* l = footer_labels_[static_cast<size_t>(c)];
    if (!l) continue;
    QStringList texts;
    QString caption;
    for (const TGridSummary& s : model_->Summaries())
      if (ColumnOfField(s.Field) == c) {
        texts << SummaryText(s);
        if (auto it = summary_captions_.find(s.Field); it != summary_captions_.end()) caption = it->second;
      }
    l->setText(caption.isEmpty() ? texts.join("  ") : caption + ": " + texts.join("  "));
  }
}

// Spans belong to row numbers and don't move with the group rows, so all are cleared and set anew.
// With fewer than two columns there is nothing to span.
void TGrid::UpdateSpans() {
  view_->clearSpans();
  const int columns = model_->columnCount();
  if (columns < 2) return;
  for (int r = 0; r < model_->rowCount(); ++r)
    if (model_->IsGroupRow(r)) view_->setSpan(r, 0, 1, columns);
}

void TGrid::ToggleGroup(int row) {
  // The group row stays current after the rows below it come or go.
  const QString text = model_->data(model_->index(row, 0)).toString();
  // A group counts as expanded when a data row follows it. If another group row or the end of the
  // grid follows, it is collapsed.
  const bool expanded = row + 1 < model_->rowCount() && !model_->IsGroupRow(row + 1);
  model_->SetGroupExpanded(row, !expanded);
  for (int r = 0; r < model_->rowCount(); ++r) {
    // Compares only the part before " (", so a count behind the name may change: "Berlin (3)" is
    // compared as "Berlin".
    if (model_->IsGroupRow(r) && model_->data(model_->index(r, 0)).toString().section(" (", 0, 0) ==
                                     text.section(" (", 0, 0)) {
      view_->setCurrentIndex(model_->index(r, 0));
      break;
    }
  }
}

void TGrid::ShowFindPanel() {
  find_panel_->show();
  find_edit_->setFocus();
  find_edit_->selectAll();
}

// Switching it off brings back the close button but leaves an open panel open.
void TGrid::SetFindPanelAlwaysShown(bool always) {
  find_always_ = always;
  find_close_->setVisible(!always);
  if (always) find_panel_->show();
}

void TGrid::SetFindHistory(std::string_view store_name, int max_entries) {
  find_store_ = std::string(store_name);
  // A negative number counts as 0, which switches the history off: Search then neither adds nor
  // saves.
  find_max_ = std::max(max_entries, 0);
  find_history_ = LoadFindHistory(find_store_, find_max_);
  FillFindBox();
}

// Clearing an editable box also empties its edit, so the text is saved before and put back after.
// The box's signals are blocked meanwhile, so refilling doesn't look like a choice by the user.
void TGrid::FillFindBox() {
  const QString text = find_edit_->text();
  QSignalBlocker block(find_box_);
  find_box_->clear();
  find_box_->addItems(find_history_);
  find_box_->setEditText(text);
}

// A text is remembered whether or not it was found; an empty one never is. The result is that of
// FindNext alone.
bool TGrid::Search() {
  const QString text = find_edit_->text();
  const bool found = FindNext(text);
  if (find_max_ > 0 && !text.isEmpty()) {
    AddFindHistory(find_history_, text, find_max_);
    SaveFindHistory(find_store_, find_history_);
    FillFindBox();
  }
  return found;
}

void TGrid::SetRowPinning(bool enabled) {
  pin_action_->setVisible(enabled);
  unpin_action_->setVisible(enabled);
  // ActionsContextMenu makes Qt build the menu from the actions added to view_. The visibility of
  // pin_action_ set above is also the state RowPinning reports.
  view_->setContextMenuPolicy(enabled ? Qt::ActionsContextMenu : Qt::DefaultContextMenu);
  UpdatePinActions();
}

// The selection lists cells, so a selected row of five columns comes up five times; the set keeps
// it once and in view order. Rows with a negative source row are left out, so the result can be
// empty.
std::vector<int> TGrid::SelectedSourceRows() const {
  std::set<int> rows;
  if (QItemSelectionModel* selection = view_->selectionModel())
    for (const QModelIndex& i : selection->selectedIndexes()) rows.insert(i.row());
  if (rows.empty() && view_->currentIndex().isValid()) rows.insert(view_->currentIndex().row());
  std::vector<int> source_rows;
  for (int row : rows)
    if (const int r = model_->SourceRow(row); r >= 0) source_rows.push_back(r);
  return source_rows;
}

void TGrid::UpdatePinActions() {
  if (!RowPinning()) return;
  bool any_pinned = false, any_free = false;
  // Sets one flag per row, so a selection of pinned and free rows enables both actions.
  for (int r : SelectedSourceRows()) (model_->IsPinned(r) ? any_pinned : any_free) = true;
  pin_action_->setEnabled(any_free);
  unpin_action_->setEnabled(any_pinned);
}

int TGrid::PinSelected(bool pin) {
  int changed = 0;
  // Collected as source rows up front, because pinning moves rows in the view while their source
  // numbers stay.
  const std::vector<int> rows = SelectedSourceRows();
  for (int r : rows) {
    if (model_->IsPinned(r) == pin) continue;
    model_->SetPinned(r, pin);
    ++changed;
  }
  // The rows stay selected where they now stand.
  QItemSelection selection;
  for (int r : rows)
    if (const int row = model_->RowOfSource(r); row >= 0) selection.select(model_->index(row, 0), model_->index(row, model_->columnCount() - 1));
  if (!selection.isEmpty()) {
    // NoUpdate moves the current cell without touching the selection, which the next call then
    // replaces as a whole.
    view_->selectionModel()->setCurrentIndex(selection.indexes().front(), QItemSelectionModel::NoUpdate);
    view_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  }
  UpdatePinActions();
  return changed;
}

bool TGrid::FindNext(const QString& text) {
  const int rows = model_->rowCount();
  if (text.isEmpty() || rows == 0) return false;
  // Without a current row the start is -1, so the first step looks at row 0. With 5 rows and
  // current row 3 the order is 4, 0, 1, 2, 3: the current row comes last and is found again if it
  // is the only match.
  const int start = view_->currentIndex().isValid() ? view_->currentIndex().row() : -1;
  for (int step = 1; step <= rows; ++step) {
    const int r = (start + step) % rows;
    for (int c = 0; c < model_->columnCount(); ++c) {
      // A hit in a hidden column would make a cell current that the user can't see.
      if (view_->isColumnHidden(c)) continue;
      if (model_->data(model_->index(r, c)).toString().contains(text, Qt::CaseInsensitive)) {
        view_->setCurrentIndex(model_->index(r, c));
        view_->scrollTo(model_->index(r, c));
        return true;
      }
    }
  }
  return false;
}

TGridLayout TGrid::CurrentLayout() const {
  TGridLayout layout;
  QHeaderView* header = view_->horizontalHeader();
  for (int c = 0; c < model_->columnCount(); ++c) {
    layout.Columns.push_back({FieldName(c), header->visualIndex(c), header->sectionSize(c), !header->isSectionHidden(c)});
  }
  // A negative sort or group column means none, and the layout's field or list then stays empty.
  if (model_->SortColumn() >= 0) {
    layout.SortField = FieldName(model_->SortColumn());
    layout.SortDescending = model_->SortOrder() == Qt::DescendingOrder;
  }
  if (model_->GroupColumn() >= 0) layout.Group.push_back(FieldName(model_->GroupColumn()));
  layout.Summaries = model_->Summaries();
  layout.FilterRow = filter_row_visible_;
  for (const auto& [column, pattern] : model_->FilterTexts()) layout.Filters.emplace_back(FieldName(column), pattern);
  return layout;
}

void TGrid::ApplyLayout(const TGridLayout& layout) {
  QHeaderView* header = view_->horizontalHeader();
  std::vector<TGridColumnLayout> columns = layout.Columns;
  // Columns are placed from left to right, so a later move can't disturb a finished place. From A
  // B C with C at 0, A at 1 and B at 2, moving C gives C A B, and the other two already stand
  // right.
  std::sort(columns.begin(), columns.end(), [](const auto& a, const auto& b) { return a.Position < b.Position; });
  for (const TGridColumnLayout& c : columns) {
    const int logical = ColumnOfField(c.Field);
    if (logical < 0) continue;
    // A hidden section reports the size 0, so a column saved while hidden has no usable width and
    // keeps the one it has.
    if (c.Width > 0) header->resizeSection(logical, c.Width);
    header->setSectionHidden(logical, !c.Visible);
    // A layout saved with more columns may hold positions past the end; these go to the last
    // place.
    const int to = std::min(c.Position, model_->columnCount() - 1);
    header->moveSection(header->visualIndex(logical), to);
  }
  SetSummaries(layout.Summaries);
  SetFilterRowVisible(layout.FilterRow);
  // One rebuild for filters, grouping and sort together.
  QSignalBlocker block(this);
  for (const auto& [field, pattern] : layout.Filters) {
    const int c = ColumnOfField(field);
    if (c >= 0 && !Fixed(c) && FilterEdit(c)) {
      // Without the block, setText would pass the pattern to the model through textChanged, and
      // the next line would do so again.
      QSignalBlocker edit_block(FilterEdit(c));
      FilterEdit(c)->setText(pattern);
      model_->SetFilterText(c, pattern);
    }
  }
  const int group = layout.Group.empty() ? -1 : ColumnOfField(layout.Group.front());
  model_->SetGroupColumn(group >= 0 && Fixed(group) ? -1 : group);
  // A layout without a sort field, or with one that has no column here, gives -1, the value for no
  // sort.
  const int sort = layout.SortField.isEmpty() ? -1 : ColumnOfField(layout.SortField);
  const Qt::SortOrder order = layout.SortDescending ? Qt::DescendingOrder : Qt::AscendingOrder;
  header->setSortIndicator(sort, order);
  model_->sort(sort, order);
  PlaceFilterEdits();
}

bool TGrid::LoadGridStore(std::string_view store_name) {
  const std::optional<TGridLayout> layout = LoadGridLayout(store_name);
  if (!layout) return false;
  ApplyLayout(*layout);
  return true;
}

void TGrid::SaveGridStore(std::string_view store_name) const { SaveGridLayout(store_name, CurrentLayout()); }

// The question is asked only once there is a record to delete. If ConfirmDelete isn't set, the row
// is deleted without asking. False means nothing to delete, a refusal or a failed DeleteRow.
bool TGrid::DeleteCurrent() {
  auto* source = dynamic_cast<TDataSetModel*>(model_->SourceModel());
  const int row = model_->SourceRow(view_->currentIndex().row());
  if (!source || row < 0) return false;
  if (ConfirmDelete && !ConfirmDelete()) return false;
  return source->DeleteRow(row);
}

void TGrid::GetIDListFromSelected(int column, bool clear_selection, QStringList& list) {
  // The ui:: is needed, because inside the class the bare name finds this member instead of the
  // free function.
  ui::GetIDListFromSelected(view_->selectionModel(), *model_, column, clear_selection, list);
}

bool TGrid::eventFilter(QObject* watched, QEvent* event) {
  if (watched == filter_bar_ && event->type() == QEvent::Resize) PlaceFilterEdits();
  if (empty_label_ && watched == view_->viewport() && event->type() == QEvent::Resize) UpdateEmptyText();
  if (watched == find_edit_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      Search();
      return true;
    }
  }
  if (watched == view_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // The modifiers must be exactly Ctrl, so Ctrl+Shift+Del goes on to the view. The key is
    // consumed even when nothing was deleted.
    if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ControlModifier) {
      DeleteCurrent();
      return true;
    }
    const QModelIndex current = view_->currentIndex();
    // Enter is taken only on a group row; on a data row it passes on to the view.
    if (current.isValid() && model_->IsGroupRow(current.row()) &&
        (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
      ToggleGroup(current.row());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace ui
