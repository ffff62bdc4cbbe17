/*
 * Shows a data set as a table of copied values: Reload and fetchMore walk the records through
 * ReadRows, and views are then served from rows_ without moving the cursor, except for blob cells,
 * which Value reads on demand. Changes in the data set arrive through the link at OnLinkChanged,
 * which rebuilds the rows, waits for a pending edit to end, or freezes what was read. Because
 * reading and posting also cause such notifications, busy_ is set around them, and code that moves
 * the cursor inside the model must do the same. Bookmarks tie the two sides together: row_of_
 * finds the row of a record, GotoRow the record of a row.
 */
#include "ui/DataSetModel.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <algorithm>
#include <cmath>

#include "platform/db/lostscope.h"
#include "platform/db/sysutils.h"

namespace ui {

using platform::db::TDataSet;
using platform::db::TField;
using platform::db::TFieldType;
using platform::db::Variant;
using platform::db::VarType;
namespace db = platform::db;

namespace {
const QDate kDateBase(1899, 12, 30);
}  // namespace

// Splits the value into whole days and a fraction of a day: 2.25 is 1 January 1900, 06:00, since
// 0.25 * 86400000 gives 21600000 ms.
QDateTime FromDateTime(double value) {
  const double days = std::floor(value);
  const auto msecs = static_cast<qint64>(std::llround((value - days) * 86400000.0));
  // The stored time of day as it is: adding elapsed time to midnight would move it by an
  // hour on the days the clocks change.
  const QDate date = kDateBase.addDays(static_cast<qint64>(days));
  // Rounding can fill the whole day, as with a fraction of 0.999999999999. QTime has no 24:00, so
  // this becomes midnight of the next day.
  if (msecs >= 86400000) return QDateTime(date.addDays(1), QTime(0, 0));
  return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs)));
}

namespace {

// The reverse of FromDateTime, also taken from the date and clock time as they read, so no time
// zone offset enters: 06:00 gives 21600000 / 86400000 = 0.25.
double ToDateTime(const QDateTime& value) {
  const double days = static_cast<double>(kDateBase.daysTo(value.date()));
  return days + value.time().msecsSinceStartOfDay() / 86400000.0;
}

bool IsNumeric(TFieldType t) {
  switch (t) {
    case db::ftSmallint: case db::ftInteger: case db::ftWord: case db::ftAutoInc: case db::ftLargeint:
    case db::ftFloat: case db::ftCurrency: case db::ftBCD: case db::ftFMTBcd:
      return true;
    default:
      return false;
  }
}

// Runs f with the data set's controls disabled and goes back to its current record after.
template <typename F>
void AtRecords(TDataSet& ds, F&& f) {
  // DisableControls is paired with one EnableControls on both ways out, the normal one and the
  // throwing one. An early return added between them would leave the controls disabled.
  ds.DisableControls();
  db::TBookmark current;
  // An empty data set has no record to come back to; the bookmark then stays empty and both
  // restores below are skipped.
  if (!ds.IsEmpty()) current = ds.GetBookmark();
  try {
    f();
  } catch (...) {
    // A failure while going back is swallowed here, so that the exception of f is the one rethrown
    // and EnableControls still runs.
    try {
      if (!current.empty() && ds.BookmarkValid(current)) ds.GotoBookmark(current);
    } catch (...) {
    }
    ds.EnableControls();
    throw;
  }
  if (!current.empty() && ds.BookmarkValid(current)) ds.GotoBookmark(current);
  ds.EnableControls();
}

}  // namespace

QVariant FieldToVariant(const TField& field) {
  if (field.IsNull()) return {};
  const Variant v = field.AsVariant();
  // The field's type decides first for dates, because date, time and date-time fields all hold the
  // same day number and only the type tells which part counts. Everything else goes by the type of
  // the value itself.
  switch (field.DataType()) {
    case db::ftDate:
      return FromDateTime(v.AsDateTime()).date();
    case db::ftTime:
      return FromDateTime(v.AsDateTime()).time();
    case db::ftDateTime: case db::ftTimeStamp:
      return FromDateTime(v.AsDateTime());
    default:
      break;
  }
  switch (v.Type()) {
    case VarType::Empty: case VarType::Null:
      return {};
    case VarType::Boolean:
      return v.AsBoolean();
    case VarType::SmallInt: case VarType::Integer: case VarType::Word: case VarType::Byte: case VarType::Int64:
      // All integer widths become one Qt type, so values of different integer columns compare
      // alike.
      return static_cast<qlonglong>(v.AsInt64());
    case VarType::Double: case VarType::Currency:
      return v.AsDouble();
    case VarType::Date:
      return FromDateTime(v.AsDateTime());
    case VarType::ByteArray: {
      const std::vector<uint8_t> b = v.AsBytes();
      return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
    }
    default:
      return QString::fromStdString(v.AsString());
  }
}

Variant VariantToValue(const QVariant& value, TFieldType type) {
  if (!value.isValid() || value.isNull()) return Variant::Null();
  switch (type) {
    case db::ftBoolean:
      // A check state (Qt::Checked is 2) or a plain truth value.
      if (value.typeId() == QMetaType::Int) return Variant(value.toInt() != 0);
      return Variant(value.toBool());
    case db::ftSmallint: case db::ftInteger: case db::ftWord: case db::ftAutoInc:
      return Variant(static_cast<int32_t>(value.toInt()));
    case db::ftLargeint:
      return Variant(static_cast<int64_t>(value.toLongLong()));
    case db::ftFloat: case db::ftCurrency: case db::ftBCD: case db::ftFMTBcd:
      return Variant(value.toDouble());
    case db::ftDate: case db::ftTime: case db::ftDateTime: case db::ftTimeStamp: {
      QDateTime dt;
      // A bare date gets midnight and a bare time gets day zero, so that the unused part adds
      // nothing to the number: 06:00 alone is stored as 0.25.
      if (value.typeId() == QMetaType::QDate) dt = QDateTime(value.toDate(), QTime(0, 0));
      else if (value.typeId() == QMetaType::QTime) dt = QDateTime(kDateBase, value.toTime());
      else dt = value.toDateTime();
      // Text that Qt cannot read as a date-time ends up as Null.
      if (!dt.isValid()) return Variant::Null();
      return Variant::FromDate(ToDateTime(dt));
    }
    default:
      return Variant(value.toString().toStdString());
  }
}

TDataSetModel::TDataSetModel(QObject* parent)
    : QAbstractTableModel(parent),
      source_(std::make_unique<db::TDataSource>()),
      link_(std::make_unique<TDataChangeLink>([this] { OnLinkChanged(); })) {
  // Attached in the body, when every member has its initial value, since attaching may already
  // call OnLinkChanged.
  link_->SetDataSource(source_.get());
}

TDataSetModel::~TDataSetModel() {
  // Set before detaching, so that a notification caused by it does not reset a model that is being
  // destroyed.
  busy_ = true;
  link_->SetDataSource(nullptr);
}

void TDataSetModel::SetDataSet(TDataSet* data_set) {
  // Notifications raised by the switch are ignored; the one Reload below replaces them.
  busy_ = true;
  source_->SetDataSet(data_set);
  busy_ = false;
  Reload();
}

TDataSet* TDataSetModel::DataSet() const { return source_->DataSet(); }

// Names are matched with their case, against FieldName() in flags, while ColumnOfField ignores
// case. Adding a name twice keeps one entry, and removing an unknown one does nothing.
void TDataSetModel::SetReadOnlyField(const std::string& field_name, bool read_only) {
  auto it = std::find(read_only_fields_.begin(), read_only_fields_.end(), field_name);
  if (read_only && it == read_only_fields_.end()) read_only_fields_.push_back(field_name);
  if (!read_only && it != read_only_fields_.end()) read_only_fields_.erase(it);
}

void TDataSetModel::OnLinkChanged() {
  if (busy_) return;
  TDataSet* ds = DataSet();
  // A pending edit is shown as it is; the post that ends it reads again.
  if (ds && ds->Active() && ds->State() != db::dsBrowse) return;
  if (ds && !ds->Active() && db::TDatabaseLostScope::Active()) {
    // The rows read stay as they are, without their fields.
    if (!fields_.empty()) {
      // While the data set is open, headerData asks the field for its label, so the copy in
      // columns_ may be out of date. It is refreshed here, before the field pointers are dropped.
      // A second notification finds fields_ empty and changes nothing.
      for (size_t i = 0; i < fields_.size(); ++i) columns_[i].label = fields_[i]->DisplayLabel();
      fields_.clear();
      // Stops fetchMore from reading on; with fields_ empty, flags also stops offering edits. The
      // dataChanged below makes views ask again.
      at_end_ = true;
      kept_ = true;
      if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
    return;
  }
  Reload();
}

void TDataSetModel::Reload() {
  // Reads at least as many rows again as were loaded, so a scrolled view does not shrink: with
  // batches of 500 and 1500 rows loaded, 1500 are read.
  const int keep = std::max(batch_size_, static_cast<int>(rows_.size()));
  beginResetModel();
  rows_.clear();
  row_of_.clear();
  blob_cache_.clear();
  fields_.clear();
  columns_.clear();
  at_end_ = true;
  kept_ = false;
  TDataSet* ds = DataSet();
  if (ds && ds->Active()) {
    for (int i = 0; i < ds->FieldCount(); ++i) {
      TField* f = ds->Fields()[i];
      // Hidden fields get no column, so a column number is an index into fields_ and columns_, not
      // into the data set's Fields().
      if (!f->Visible) continue;
      fields_.push_back(f);
      columns_.push_back({f->DisplayLabel(), f->FieldName(), f->DataType(), f->IsBlob()});
    }
    // Must be cleared before ReadRows, which returns nothing at the end. If an edit is pending, no
    // rows are read and this stays false, so canFetchMore can offer them once the data set browses
    // again.
    at_end_ = false;
    try {
      rows_ = ReadRows(keep);
    } catch (const std::exception& e) {
      // Marks the end after a failure, so views do not keep repeating the failing read through
      // fetchMore.
      at_end_ = true;
      if (OnError) OnError(e.what());
    }
    for (size_t i = 0; i < rows_.size(); ++i) row_of_[rows_[i].bookmark] = static_cast<int>(i);
  }
  endResetModel();
}

void TDataSetModel::FetchAll() {
  while (canFetchMore({})) fetchMore({});
}

// Only reads and moves at_end_; the caller puts the rows into rows_ and row_of_ and sends the
// model signals.
std::vector<TDataSetModel::Row> TDataSetModel::ReadRows(int count) {
  std::vector<Row> out;
  TDataSet* ds = DataSet();
  if (!ds || !ds->Active() || at_end_ || ds->State() != db::dsBrowse) return out;
  const bool was_busy = busy_;
  busy_ = true;
  try {
    AtRecords(*ds, [&] {
      if (rows_.empty()) {
        ds->First();
      } else {
        // Continues from the bookmark of the last row held, not from the cursor, which others may
        // have moved since the previous batch. If that record is gone there is no place to
        // continue from, and reading ends until the next Reload.
        const db::TBookmark& last = rows_.back().bookmark;
        if (!ds->BookmarkValid(last)) {
          at_end_ = true;
          return;
        }
        ds->GotoBookmark(last);
        ds->Next();
      }
      while (!ds->Eof() && (count < 0 || static_cast<int>(out.size()) < count)) {
        out.push_back(ReadCurrent());
        ds->Next();
      }
      // The cursor already stands one past the last row taken, so a batch that ends exactly with
      // the table is recognised as the end without another read.
      at_end_ = ds->Eof();
    });
  } catch (...) {
    busy_ = was_busy;
    throw;
  }
  // Put back to its former value rather than to false, as the caller may itself be in a busy
  // section.
  busy_ = was_busy;
  return out;
}

TDataSetModel::Row TDataSetModel::ReadCurrent() const {
  Row row;
  row.bookmark = DataSet()->GetBookmark();
  row.values.reserve(fields_.size());
  for (TField* f : fields_) row.values.push_back(f->IsBlob() ? QVariant() : FieldToVariant(*f));
  return row;
}

// Null for every column while rows are kept, as fields_ is then empty; ColumnOfField uses columns_
// and still works.
TField* TDataSetModel::FieldOfColumn(int column) const {
  if (column < 0 || column >= static_cast<int>(fields_.size())) return nullptr;
  return fields_[static_cast<size_t>(column)];
}

int TDataSetModel::ColumnOfField(const std::string& field_name) const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (QString::fromStdString(columns_[i].name).compare(QString::fromStdString(field_name), Qt::CaseInsensitive) == 0)
      return static_cast<int>(i);
  return -1;
}

int TDataSetModel::CurrentRow() const {
  TDataSet* ds = DataSet();
  if (kept_ || !ds || !ds->Active() || ds->IsEmpty()) return -1;
  // A record beyond the batches read so far has no entry and gives -1.
  auto it = row_of_.find(ds->GetBookmark());
  return it == row_of_.end() ? -1 : it->second;
}

bool TDataSetModel::GotoRow(int row) {
  TDataSet* ds = DataSet();
  if (kept_ || !ds || row < 0 || row >= static_cast<int>(rows_.size())) return false;
  const db::TBookmark& bm = rows_[static_cast<size_t>(row)].bookmark;
  if (!ds->BookmarkValid(bm)) return false;
  ds->GotoBookmark(bm);
  return true;
}

bool TDataSetModel::DeleteRow(int row) {
  try {
    if (!GotoRow(row)) return false;
    // busy_ is not set here, so the change the data set reports reaches OnLinkChanged and rebuilds
    // the rows; row numbers held by the caller may be out of date afterwards.
    DataSet()->Delete();
    return true;
  } catch (const db::EAbort&) {
    // A silent abort: its message was shown where it was raised.
  } catch (const std::exception& e) {
    if (OnError) OnError(e.what());
  }
  return false;
}

int TDataSetModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TDataSetModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TDataSetModel::Value(int row, int column) const {
  if (!columns_[static_cast<size_t>(column)].blob) return rows_[static_cast<size_t>(row)].values[static_cast<size_t>(column)];
  // Row numbers are usable as keys because fetchMore only appends; Reload clears the cache and
  // RereadCurrent drops the entries of its row.
  auto key = std::make_pair(row, column);
  auto it = blob_cache_.find(key);
  if (it != blob_cache_.end()) return it->second;
  // A kept row has only the blobs read before.
  if (kept_) return {};
  TField* f = fields_[static_cast<size_t>(column)];
  QVariant v;
  TDataSet* ds = DataSet();
  auto* self = const_cast<TDataSetModel*>(this);
  const bool was_busy = busy_;
  // Reading a cell moves the cursor although the method is const. Without the flag, a notification
  // from that move could reset the model while a view is painting.
  self->busy_ = true;
  try {
    AtRecords(*ds, [&] {
      if (!self->GotoRow(row) || f->IsNull()) return;
      // Blobs and graphics come as bytes, other blob fields such as memos as text.
      v = f->DataType() == db::ftBlob || f->DataType() == db::ftGraphic ? FieldToVariant(*f)
                                                                         : QVariant(QString::fromStdString(f->AsString()));
    });
  } catch (const std::exception&) {
  }
  self->busy_ = was_busy;
  // Null and failed reads are cached too, as an invalid value, so painting does not repeat them.
  blob_cache_[key] = v;
  return v;
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
  const TFieldType type = columns_[static_cast<size_t>(index.column())].type;
  switch (role) {
    case Qt::DisplayRole: {
      const QVariant v = Value(index.row(), index.column());
      if (!v.isValid() || type == db::ftBoolean) return {};
      const QLocale locale;
      switch (type) {
        case db::ftDate: return locale.toString(v.toDate(), QLocale::ShortFormat);
        case db::ftTime: return locale.toString(v.toTime(), QLocale::ShortFormat);
        case db::ftDateTime: case db::ftTimeStamp: return locale.toString(v.toDateTime(), QLocale::ShortFormat);
        case db::ftCurrency: case db::ftBCD: case db::ftFMTBcd: return locale.toCurrencyString(v.toDouble());
        case db::ftFloat: return locale.toString(v.toDouble());
        default: return v.toString();
      }
    }
    case Qt::EditRole:
    case RawValueRole:
      return Value(index.row(), index.column());
    case Qt::CheckStateRole:
      if (type != db::ftBoolean) return {};
      // A Null is an invalid QVariant, which toBool turns into false: it shows as unchecked.
      return Value(index.row(), index.column()).toBool() ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole:
      if (IsNumeric(type)) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    default:
      return {};
  }
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  const Column& c = columns_[static_cast<size_t>(section)];
  if (role == Qt::DisplayRole) return QString::fromStdString(kept_ ? c.label : fields_[static_cast<size_t>(section)]->DisplayLabel());
  if (role == FieldNameRole) return QString::fromStdString(c.name);
  return {};
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  TField* f = FieldOfColumn(index.column());
  TDataSet* ds = DataSet();
  // While rows are kept FieldOfColumn gives null, which makes every cell read-only here.
  if (!f || !ds || ReadOnly || f->ReadOnly || f->IsBlob() || !ds->CanModify()) return flags;
  if (std::find(read_only_fields_.begin(), read_only_fields_.end(), f->FieldName()) != read_only_fields_.end())
    return flags;
  if (f->DataType() == db::ftBoolean) return flags | Qt::ItemIsUserCheckable;
  return flags | Qt::ItemIsEditable;
}

bool TDataSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // The flags also prove that the field and the data set are there, so neither is tested again
  // below.
  if (!index.isValid() || !(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable))) return false;
  TField* f = FieldOfColumn(index.column());
  if (f->DataType() == db::ftBoolean ? role != Qt::CheckStateRole && role != Qt::EditRole : role != Qt::EditRole)
    return false;
  TDataSet* ds = DataSet();
  const bool was_busy = busy_;
  // Keeps the notifications of Edit and Post from reloading the whole model; the one row is read
  // again below instead.
  busy_ = true;
  bool posted = false;
  try {
    if (GotoRow(index.row())) {
      if (ds->State() == db::dsBrowse) ds->Edit();
      f->SetAsVariant(VariantToValue(value, f->DataType()));
      ds->Post();
      posted = true;
    }
  } catch (const db::EAbort&) {
    // A silent abort: its message was shown where it was raised.
  } catch (const std::exception& e) {
    try {
      if (ds->State() != db::dsBrowse) ds->Cancel();
    } catch (...) {
    }
    // Released while the handler runs, so that changes made to the data set in the meantime are
    // followed.
    busy_ = was_busy;
    if (OnError) OnError(e.what());
    busy_ = true;
  }
  try {
    // Ends the edit after a silent abort, which has not been cancelled yet. After a database error
    // it acts only if the first Cancel did not succeed.
    if (ds->State() != db::dsBrowse) ds->Cancel();
  } catch (...) {
  }
  busy_ = was_busy;
  // Shows what the data set holds now, not the value passed in. The whole row is announced, since
  // a post can change other fields too.
  RereadCurrent();
  const int row = CurrentRow() >= 0 ? CurrentRow() : index.row();
  emit dataChanged(this->index(row, 0), this->index(row, columnCount() - 1));
  return posted;
}

void TDataSetModel::RereadCurrent() {
  TDataSet* ds = DataSet();
  if (!ds || !ds->Active() || ds->IsEmpty()) return;
  const int row = CurrentRow();
  if (row < 0) return;
  // row_of_ needs no update: the row was found by the current record's bookmark, so the bookmark
  // is the same.
  rows_[static_cast<size_t>(row)] = ReadCurrent();
  for (auto it = blob_cache_.begin(); it != blob_cache_.end();) {
    it = it->first.first == row ? blob_cache_.erase(it) : std::next(it);
  }
}

bool TDataSetModel::canFetchMore(const QModelIndex& parent) const {
  if (parent.isValid() || at_end_) return false;
  TDataSet* ds = DataSet();
  // Reading moves the cursor, so it has to wait while an edit is pending.
  return ds && ds->Active() && ds->State() == db::dsBrowse;
}

void TDataSetModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  std::vector<Row> more;
  try {
    more = ReadRows(batch_size_);
  } catch (const std::exception& e) {
    at_end_ = true;
    if (OnError) OnError(e.what());
    return;
  }
  // Qt needs a non-empty range in beginInsertRows. With 500 rows held and 120 read, the range is
  // 500 to 619.
  if (more.empty()) return;
  const int first = static_cast<int>(rows_.size());
  beginInsertRows({}, first, first + static_cast<int>(more.size()) - 1);
  for (auto& r : more) {
    // The size before push_back is the index the row is about to get.
    row_of_[r.bookmark] = static_cast<int>(rows_.size());
    rows_.push_back(std::move(r));
  }
  endInsertRows();
}

}  // namespace ui
