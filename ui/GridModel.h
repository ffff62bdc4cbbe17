// TGridModel: what a grid shows of a flat source model — the filter row, sorting, pinned
// rows, group rows with their counts, and row styles from data. A flat table itself: a group
// row is a row of its own (IsGroupRow) followed by its data rows while it is expanded, so a
// QTableView shows it with one spanned cell.
//
// Order of the rows: pinned rows first (in the order they were pinned), then either the data
// rows in sort order or, grouped, one group row per value of the group column (ascending,
// Null first) with its rows in sort order. Filters apply to every data row, pinned ones
// too; a group row counts the rows that passed and shows the summaries over them
// ("COLOR: 0 (2)  PREIS: 30", each summary as its column's caption and value).
//
// Any change of the source's rows rebuilds the rows (a model reset); a change of values is
// passed on as it is, without filtering or sorting again until the next rebuild. Pinned rows
// follow their rows when the source inserts or removes rows, and are found again by their key
// (the key field's value, else the data set's bookmark) when the source reloads; a pinned key
// not among the rows read waits until a row with it arrives.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QItemSelectionModel>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "ui/GridLayout.h"

namespace ui {

inline constexpr int GroupRowRole = Qt::UserRole + 10;  // true on a group row
inline constexpr int GroupCountRole = Qt::UserRole + 11;
inline constexpr int PinnedRowRole = Qt::UserRole + 12;  // true on a pinned row shown on top

// The filter row's match: the whole text against the pattern, without regard to case; "*"
// stands for any run of characters. A pattern without "*" matches the texts that begin with
// it. An empty pattern matches everything.
bool WildcardMatch(const QString& pattern, const QString& text);

// A database colour (Windows COLORREF, 0x00BBGGRR) as a Qt colour.
QColor ColorFromWindows(qint64 value);
// A Qt colour as a database colour.
qint64 ColorToWindows(const QColor& color);

// What a row looks like, from its data.
struct TRowStyle {
  std::optional<QColor> TextColor;
  bool Bold = false;      // bold and underlined
  bool Inactive = false;  // italic and struck out
};

class TGridModel : public QAbstractTableModel {
 public:
  explicit TGridModel(QObject* parent = nullptr);

  void SetSourceModel(QAbstractItemModel* source);
  QAbstractItemModel* SourceModel() const { return source_; }

  // ---- filter row (per column; empty: no filter)
  void SetFilterText(int column, const QString& pattern);
  QString FilterText(int column) const;
  const std::map<int, QString>& FilterTexts() const { return filters_; }
  void ClearFilters();

  // ---- sort (column -1: the source's order); stable, by the source's raw value
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
  int SortColumn() const { return sort_column_; }
  Qt::SortOrder SortOrder() const { return sort_order_; }

  // ---- grouping (-1: none); groups start expanded
  void SetGroupColumn(int column);
  int GroupColumn() const { return group_column_; }
  void SetGroupExpanded(int row, bool expanded);  // row: a group row
  void ExpandAll();
  void CollapseAll();

  // ---- pinned rows, by source row
  void SetPinned(int source_row, bool pinned);
  bool IsPinned(int source_row) const;
  const std::vector<int>& PinnedRows() const { return pinned_; }
  void ClearPinned();
  // The field whose value names a row across reloads (empty: the bookmark of a TDataSetModel
  // source; other sources then lose their pins on a reload).
  void SetKeyField(const QString& field);

  // ---- styles: the row's look, from the source row (unset: none)
  std::function<TRowStyle(int source_row)> RowStyle;

  // ---- mapping
  bool IsGroupRow(int row) const;
  int SourceRow(int row) const;      // -1 for a group row or a row out of range
  int RowOfSource(int source_row) const;  // -1 when hidden
  int GroupCount(int row) const;     // rows of a group row's group
  // Rows that pass the filters (pinned ones included).
  int DataRowCount() const { return data_rows_; }
  // Footer summaries over the rows that pass the filters, those of collapsed groups too.
  double Sum(int column) const;
  // The sum over a group row's rows that pass the filters, shown or folded (0 for a data row).
  double GroupSum(int row, int column) const;

  // ---- summaries (count, sum) by field name, for the footer and every group row
  void SetSummaries(std::vector<TGridSummary> summaries);
  const std::vector<TGridSummary>& Summaries() const { return summaries_; }
  // A summary's text over every row that passes the filters (row -1) or over a group row's
  // group; empty for an unknown kind or field.
  QString SummaryText(const TGridSummary& summary, int row = -1) const;
  // The field name of a column (FieldNameRole, else the caption), and back (-1: none).
  QString FieldName(int column) const;
  int ColumnOfField(const QString& field) const;

  // Rebuilds the rows from the source.
  void Rebuild();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 private:
  struct Entry {
    int source_row;  // -1: a group row
    int group;       // index into groups_, -1 when not grouped
  };
  struct Group {
    QVariant value;
    QString text;
    int count = 0;
    bool expanded = true;
    std::vector<int> members;  // source rows that passed, in sort order
  };
  struct Pin {
    int source_row;  // -1: waiting for its key
    QByteArray key;  // empty: none
  };
  QByteArray RowKey(int source_row) const;
  // Finds the waiting pins among the source rows from first on.
  void ResolvePins(int first);
  bool IsPinnedRow(int source_row) const;  // among pins_
  void SyncPinned();
  QString SourceText(int source_row, int column) const;
  QVariant SourceRaw(int source_row, int column) const;
  bool Passes(int source_row) const;
  void Connect();

  QPointer<QAbstractItemModel> source_;
  std::vector<QMetaObject::Connection> connections_;
  std::map<int, QString> filters_;
  int sort_column_ = -1;
  Qt::SortOrder sort_order_ = Qt::AscendingOrder;
  int group_column_ = -1;
  std::set<QString> collapsed_;  // group texts
  std::vector<Pin> pins_;
  std::vector<int> pinned_;  // the rows of pins_ that are found, in pin order
  QString key_field_;
  std::vector<TGridSummary> summaries_;
  std::vector<Entry> rows_;
  std::vector<Group> groups_;
  std::vector<int> row_of_source_;
  int data_rows_ = 0;
  int pinned_shown_ = 0;  // the first rows: pinned ones
};

// GetIDListFromSelected: the column's text of every selected data row (group rows skipped),
// in row order, each row once; clears the selection after when asked.
void GetIDListFromSelected(QItemSelectionModel* selection, const TGridModel& grid, int column,
                           bool clear_selection, QStringList& list);

// The find panel's remembered texts, most recent first: text moved or put in front (an empty
// text changes nothing), each text once, at most max_entries kept.
void AddFindHistory(QStringList& history, const QString& text, int max_entries);
// The stored form, one text per line, and back (empty lines skipped, repeats and entries
// beyond max_entries dropped).
QString FormatFindHistory(const QStringList& history);
QStringList ParseFindHistory(const QString& text, int max_entries);
// The texts kept for a grid store name in the user's settings ("<store>.FindHistory" beside
// its layout in GridStore); empty when there are none.
QStringList LoadFindHistory(std::string_view store_name, int max_entries);
void SaveFindHistory(std::string_view store_name, const QStringList& history);

}  // namespace ui
