// TDataSetModel: a Qt table model over a platform::db::TDataSet, following it through a
// TDataLink the way the platform's data-aware controls do. Any data set fits: the engine's
// tables and queries and the in-memory data sets of tests.
//
// Rows are read in batches (canFetchMore / fetchMore), each kept with its bookmark, so a long
// table shows its first rows at once. Blob and memo columns are never read while a batch is
// read: a cell of one is read on demand (and kept) when the view asks for it.
//
// Every read walks the data set with its controls disabled and goes back to the record that
// was current. Edits go through the data set: setData moves to the row, edits, sets the field
// and posts; a refused post (EAbort, or a database error, handed to OnError) is cancelled and
// the row keeps its stored value.
//
// When the data set closes because its database is lost (platform::db::TDatabaseLostScope),
// the model keeps the rows and headers it read and shows them read-only until the data set
// opens again; any other close clears it.
#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/datalinks.h"

namespace ui {

// Roles beside Qt's: the value for sorting and filters (numbers as numbers, dates as dates),
// and the header's field name.
inline constexpr int RawValueRole = Qt::UserRole + 1;
inline constexpr int FieldNameRole = Qt::UserRole + 2;

// A platform date-time (days since 30 December 1899) as Qt's local date-time.
QDateTime FromDateTime(double value);
// The Qt value of a field's current value (Null: an invalid QVariant).
QVariant FieldToVariant(const platform::db::TField& field);
// A Qt value as the platform's value for the field's type (invalid: Null).
platform::db::Variant VariantToValue(const QVariant& value, platform::db::TFieldType type);

// A data link that calls back when the data set opens or closes, its data or its layout
// changes; not when it only scrolls.
class TDataChangeLink : public platform::db::TDataLink {
 public:
  explicit TDataChangeLink(std::function<void()> on_change) : on_change_(std::move(on_change)) {}

 protected:
  void ActiveChanged() override { on_change_(); }
  void DataSetChanged() override { on_change_(); }
  void DataSetScrolled(int) override {}
  void LayoutChanged() override { on_change_(); }

 private:
  std::function<void()> on_change_;
};

class TDataSetModel : public QAbstractTableModel {
 public:
  explicit TDataSetModel(QObject* parent = nullptr);
  ~TDataSetModel() override;

  // The data set shown (null: none). The model follows it until it is set again or freed.
  void SetDataSet(platform::db::TDataSet* data_set);
  platform::db::TDataSet* DataSet() const;
  // Rows read per batch (at least 1).
  void SetBatchSize(int rows) { batch_size_ = rows < 1 ? 1 : rows; }
  int BatchSize() const { return batch_size_; }
  // Columns that cannot be edited in place, by field name (all columns when ReadOnly).
  void SetReadOnlyField(const std::string& field_name, bool read_only);
  bool ReadOnly = false;
  // A post or edit refused with a database error; the edit is cancelled before.
  std::function<void(const std::string& message)> OnError;

  // Reads the data set again from its first record (its first batch).
  void Reload();
  // Reads every remaining batch.
  void FetchAll();
  // Whether the rows shown are those kept from a data set closed by a lost database.
  bool Kept() const { return kept_; }

  platform::db::TField* FieldOfColumn(int column) const;
  int ColumnOfField(const std::string& field_name) const;
  const platform::db::TBookmark& BookmarkOfRow(int row) const { return rows_[static_cast<size_t>(row)].bookmark; }
  // The row of the data set's current record; -1 when it is not among the rows read.
  int CurrentRow() const;
  // Makes the row the data set's current record; false when the row is gone.
  bool GotoRow(int row);
  // Deletes the row's record through the data set; false when refused (EAbort silently, a
  // database error through OnError).
  bool DeleteRow(int row);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 private:
  // What a column shows, kept beside its field for rows kept after the field is gone.
  struct Column {
    std::string label, name;
    platform::db::TFieldType type;
    bool blob;
  };
  struct Row {
    platform::db::TBookmark bookmark;
    std::vector<QVariant> values;  // blob columns: invalid until read (see blob_cache_)
  };
  // Reads up to count rows after the last one read (all when count < 0); returns the rows.
  std::vector<Row> ReadRows(int count);
  Row ReadCurrent() const;
  void RereadCurrent();
  QVariant Value(int row, int column) const;
  void OnLinkChanged();

  std::unique_ptr<platform::db::TDataSource> source_;
  std::unique_ptr<TDataChangeLink> link_;
  std::vector<platform::db::TField*> fields_;  // empty while kept_
  std::vector<Column> columns_;
  std::vector<Row> rows_;
  std::map<platform::db::TBookmark, int, platform::db::TByteStringLess> row_of_;
  mutable std::map<std::pair<int, int>, QVariant> blob_cache_;
  std::vector<std::string> read_only_fields_;
  bool at_end_ = true;
  bool kept_ = false;
  bool busy_ = false;
  int batch_size_ = 500;
};

}  // namespace ui
