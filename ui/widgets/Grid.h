// TGrid: the grid of every view — a QTableView over a TGridModel, with the filter row above
// it (one edit per column, kept under its column), the find panel (Ctrl+F, or always shown;
// its edit a combo box of the texts searched last), group rows spanned over the columns
// (double click or Enter toggles a group), sorting by a header click, rows pinned to the top
// (context menu "Anheften" / "Lösen"), the footer with the summaries (count, sum) under their
// columns, and the layout of GridStore.
#pragma once

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ui/GridLayout.h"
#include "ui/GridModel.h"
#include "ui/widgets/Columns.h"

namespace ui {

class TGrid : public QWidget {
 public:
  explicit TGrid(QWidget* parent = nullptr);
  ~TGrid() override;

  void SetSourceModel(QAbstractItemModel* source);
  TGridModel& Model() { return *model_; }
  QTableView& View() { return *view_; }

  void SetColumnHidden(int column, bool hidden);
  // Colour, date, currency and masked columns (widgets/Columns.h).
  void SetColumnKind(int column, TColumnKind kind, const QString& mask = {});
  TColumnDelegate& Columns() { return *columns_; }
  // The preview row: the column's text in up to max_lines lines under each row, the column
  // itself hidden; max_lines 0 turns it off and shows the column again.
  void SetPreview(int column, int max_lines);
  void SetFilterRowVisible(bool visible);
  bool FilterRowVisible() const { return filter_row_visible_; }
  // A field whose column takes no filter (its filter edit stays disabled and empty, a layout's
  // filter on it is ignored) and no grouping (a layout's group on it is ignored).
  void SetFieldFixed(const QString& field);
  // The text shown over the empty grid (none by default).
  void SetEmptyText(const QString& text);
  QLabel* EmptyLabel() const { return empty_label_; }
  QLineEdit* FilterEdit(int column) const;

  // ---- footer: one text under each column with a summary; hidden without summaries
  void SetSummaries(std::vector<TGridSummary> summaries);
  // A text the footer shows before the summaries of a field ("<caption>: <summary>").
  void SetSummaryCaption(const QString& field, const QString& caption);
  const std::vector<TGridSummary>& Summaries() const { return model_->Summaries(); }
  QLabel* FooterLabel(int column) const;
  // "count": the rows that pass the filters; "sum": their sum in the user's locale.
  QString SummaryText(const TGridSummary& summary) const;

  // ---- find panel
  void ShowFindPanel();
  QWidget* FindPanel() const { return find_panel_; }
  // Always shown: the panel stays, without its close button.
  void SetFindPanelAlwaysShown(bool always);
  bool FindPanelAlwaysShown() const { return find_always_; }
  // The texts searched last (most recent first, each once, at most max_entries), kept under
  // the grid store name in the user's settings; read at once, written after each search.
  void SetFindHistory(std::string_view store_name, int max_entries);
  QStringList FindHistory() const { return find_history_; }
  QComboBox* FindBox() const { return find_box_; }
  // Enter or "Suchen": FindNext with the edit's text, which is remembered.
  bool Search();
  // The next row after the current one (wrapping) holding the text in any column, without
  // regard to case; group rows are searched too. True when one was found and made current.
  bool FindNext(const QString& text);

  // ---- row pinning: the context menu's "Anheften" pins the selected data rows (else the
  // current one) to the top, "Lösen" unpins them; off by default.
  void SetRowPinning(bool enabled);
  bool RowPinning() const { return pin_action_->isVisible(); }
  // Pins or unpins the selected data rows (else the current one); how many changed.
  int PinSelected(bool pin);
  QAction* PinAction() const { return pin_action_; }
  QAction* UnpinAction() const { return unpin_action_; }

  // ---- layout (by field name; columns the layout does not know keep their design)
  TGridLayout CurrentLayout() const;
  void ApplyLayout(const TGridLayout& layout);
  // LoadGridStore / SaveGridStore: a missing or damaged layout keeps the design.
  bool LoadGridStore(std::string_view store_name);
  void SaveGridStore(std::string_view store_name) const;

  // Ctrl+Del: the current data row's record deleted after the question (a source that is
  // no TDataSetModel has none to delete).
  std::function<bool()> ConfirmDelete;
  bool DeleteCurrent();

  // The column's texts of the selected data rows (group rows skipped).
  void GetIDListFromSelected(int column, bool clear_selection, QStringList& list);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString FieldName(int column) const;
  int ColumnOfField(const QString& field) const;
  // Widens each column whose caption would be cut to the caption's width.
  void FitColumnsToCaptions();
  void RebuildFilterRow();
  void PlaceFilterEdits();
  void RebuildFooter();
  void UpdateFooter();
  void UpdateSpans();
  void ToggleGroup(int row);
  void UpdateEmptyText();
  bool Fixed(int column) const;
  std::vector<int> SelectedSourceRows() const;
  void UpdatePinActions();
  // The combo box's list from find_history_, the edit's text kept.
  void FillFindBox();

  TGridModel* model_;
  QTableView* view_;
  TColumnDelegate* columns_;
  int default_row_height_ = -1;
  QWidget* filter_bar_;
  QWidget* find_panel_;
  QComboBox* find_box_;
  QLineEdit* find_edit_;
  QPushButton* find_close_;
  bool find_always_ = false;
  std::string find_store_;
  int find_max_ = 0;
  QStringList find_history_;
  QAction* pin_action_;
  QAction* unpin_action_;
  std::vector<QLineEdit*> filter_edits_;
  QWidget* footer_bar_;
  std::vector<QLabel*> footer_labels_;  // by column; null without a summary
  std::map<QString, QString> summary_captions_;  // by field
  bool filter_row_visible_ = true;
  std::set<QString> fixed_fields_;
  QLabel* empty_label_ = nullptr;
};

}  // namespace ui
