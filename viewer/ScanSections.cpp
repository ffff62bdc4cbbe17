/*
 * Reads a scan file into captioned sections and turns one section into a read-only table model.
 * LoadScanFile pulls sections from the reader until it stops, and its status then tells the end of
 * the file from damage. TSectionModel::Make does all conversion up front and fills raw_ and text_
 * cell by cell in parallel, so data and CellText just look values up. A model is either complete
 * or not made at all.
 */
#include "viewer/ScanSections.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <cmath>

#include "platform/codepage.h"
#include "scan/ScanValues.h"
#include "ui/DataSetModel.h"

namespace viewer {

QString DisplayName(std::string_view section_name) {
  QString caption = QString::fromStdString(platform::Ansi1252ToUtf8(section_name));
  const qsizetype i = caption.indexOf('_');
  if (i >= 0) caption[i] = ' ';
  return caption;
}

TLoadedScan LoadScanFile(const std::string& path, size_t max_inflated_size) {
  TLoadedScan loaded;
  scan::ScanFileReader reader;
  reader.SetMaxInflatedSize(max_inflated_size);
  // The reader's own message is dropped here for the fixed text; damage found later, in Next,
  // keeps its message.
  if (!reader.OpenFile(path).ok()) {
    loaded.Error = kFileReadError;
    return loaded;
  }
  platform::Status status;
  scan::ScanSection section;
  while (reader.Next(&section, &status)) {
    if (!scan::IsImportableSectionName(section.name)) continue;  // its caption names export files
    // A braced list is evaluated from left to right, so the name is read before the section is
    // moved away.
    loaded.Sections.push_back({DisplayName(section.name), std::move(section)});
    // A moved-from section has no defined content, so the next read gets a fresh one.
    section = {};
  }
  if (!status.ok()) loaded.Error = QString::fromStdString(status.message());
  return loaded;
}

std::optional<QDateTime> TimestampToDateTime(std::string_view text) {
  const std::optional<double> v = scan::ConvertScanTimestamp(text);
  if (!v) return std::nullopt;
  // Days since 30 December 1899; the fraction's size is the time of day whatever the sign.
  const double days = std::trunc(*v);
  // For -1.5, days is -1 and the rest 0.5, which gives 43200000 ms: 29 December 1899, 12:00.
  const auto msecs = static_cast<int>(std::llround(std::fabs(*v - days) * 86400000.0));
  const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(days));
  // Rounding can reach 86400000, which is no valid time of day; the limit keeps it at 23:59:59.999
  // of the same day.
  return QDateTime(date, QTime::fromMSecsSinceStartOfDay(std::min(msecs, 86400000 - 1)));
}

std::unique_ptr<TSectionModel> TSectionModel::Make(const scan::ScanSection& section, QString* error) {
  std::unique_ptr<TSectionModel> m(new TSectionModel);
  for (const scan::ScanField& f : section.fields) {
    // Lower case first, so that "TS" and "ts" declare the same type.
    const QString type = QString::fromStdString(f.type).toLower();
    m->columns_.push_back({QString::fromStdString(f.name), type == "b", type == "ts"});
  }
  const QLocale locale;
  const size_t n = section.rows.size();
  m->raw_.resize(n);
  m->text_.resize(n);
  for (size_t r = 0; r < n; ++r) {
    const std::vector<std::string>& row = section.rows[r];
    std::vector<QVariant>& raw = m->raw_[n - 1 - r];  // new rows go to the top
    std::vector<QString>& text = m->text_[n - 1 - r];
    for (size_t c = 0; c < m->columns_.size(); ++c) {
      // A short row is filled up with empty cells and surplus values are dropped, so each row has
      // as many cells as there are columns. data indexes without a further check and needs this.
      const std::string& value = c < row.size() ? row[c] : std::string();
      const QString utf = QString::fromStdString(platform::Ansi1252ToUtf8(value));
      // An empty time stamp is allowed and falls through to the text branch as an empty cell.
      if (m->columns_[c].Timestamp && !value.empty()) {
        const std::optional<QDateTime> dt = TimestampToDateTime(value);
        if (!dt) {
          *error = QStringLiteral("'%1' is not a valid time stamp (section %2, field %3)")
                       .arg(utf, QString::fromStdString(section.name), m->columns_[c].Name);
          return nullptr;
        }
        // The date-time itself is kept beside its text, so that sorting goes by time and not by
        // the locale's spelling.
        raw.push_back(*dt);
        text.push_back(locale.toString(*dt, QLocale::ShortFormat));
      } else {
        raw.push_back(utf);
        text.push_back(utf);
      }
    }
  }
  return m;
}

// A table has no child rows, so a valid parent gives 0.
int TSectionModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(raw_.size());
}

int TSectionModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

bool TSectionModel::IsCheckBoxColumn(int column) const {
  return column >= 0 && column < columnCount() && columns_[static_cast<size_t>(column)].CheckBox;
}

QVariant TSectionModel::data(const QModelIndex& index, int role) const {
  // Also turns away indexes of another model or out of range, before they reach the vectors.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  const auto r = static_cast<size_t>(index.row()), c = static_cast<size_t>(index.column());
  if (columns_[c].CheckBox) {
    // Just the text "1" is ticked; "0", an empty cell or other text is not.
    if (role == Qt::CheckStateRole) return text_[r][c] == "1" ? Qt::Checked : Qt::Unchecked;
    if (role == ui::RawValueRole) return text_[r][c] == "1";
    // No display text for these cells, so a view draws the box without a "1" beside it.
    return {};
  }
  switch (role) {
    case Qt::DisplayRole: return text_[r][c];
    case ui::RawValueRole: return raw_[r][c];
    default: return {};
  }
}

QString TSectionModel::CellText(int row, int column) const {
  // Check box cells have no display text, so the state is read instead.
  if (IsCheckBoxColumn(column))
    return data(index(row, column), Qt::CheckStateRole) == Qt::Checked ? QStringLiteral("\u2611") : QStringLiteral("\u2610");
  return data(index(row, column), Qt::DisplayRole).toString();
}

QVariant TSectionModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  if (role == Qt::DisplayRole || role == ui::FieldNameRole) return columns_[static_cast<size_t>(section)].Name;
  return {};
}

// Without the editable and user-checkable flags, a click cannot change a cell or a box.
Qt::ItemFlags TSectionModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace viewer
