// The viewer's core without widgets: a scan file read into its sections for the list, and a
// section as a table model for the table and card views.
#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/ScanFileReader.h"
#include "scan/ScanFormat.h"

namespace viewer {

// Any failure to read or inflate the file.
inline constexpr const char* kFileReadError = "File read error #0001";
// The maker's web site, linked from the export's navigation page.
inline constexpr const char* kMakerWebAddress = "https://www.malvorn.de";

// The list's name of a section: its first "_" replaced by a blank.
QString DisplayName(std::string_view section_name);

struct TSectionEntry {
  QString Caption;
  scan::ScanSection Section;
};

struct TLoadedScan {
  std::vector<TSectionEntry> Sections;  // in file order; names failing the section-name rule left out
  QString Error;                        // empty: the whole file was read
};

// Reads the file through the scan reader, inflating at most max_inflated_size bytes: a file
// that cannot be read or inflated gives kFileReadError and no sections; a damaged record stops
// with the reader's message (naming the section) and keeps the sections before it.
TLoadedScan LoadScanFile(const std::string& path, size_t max_inflated_size = scan::kMaxInflatedSize);

// A ts value "D:M" as a date-time; nothing when the text is none.
std::optional<QDateTime> TimestampToDateTime(std::string_view text);

// One section as a read-only table: a column per declared field (the first one is the
// views' hidden one), the rows in reverse file order. ts values show as the user's short
// date-time, b values as check boxes (Qt::CheckStateRole, ticked for "1"); RawValueRole
// holds the value for sorting.
class TSectionModel : public QAbstractTableModel {
 public:
  // Null, with *error naming the value and the section, when a ts value is no time stamp.
  static std::unique_ptr<TSectionModel> Make(const scan::ScanSection& section, QString* error);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  bool IsCheckBoxColumn(int column) const;
  // The cell's text for an export: a check box as a ticked or empty box.
  QString CellText(int row, int column) const;

 private:
  struct Column {
    QString Name;
    bool CheckBox = false;
    bool Timestamp = false;
  };
  TSectionModel() = default;
  std::vector<Column> columns_;
  std::vector<std::vector<QVariant>> raw_;  // by shown row: text, or the ts date-time
  std::vector<std::vector<QString>> text_;
};

}  // namespace viewer
