// Column kinds of the grid beyond what the data gives by itself: a colour column (a swatch of
// the database colour 0x00BBGGRR, edited in a drop-down of colours with "Weitere Farben ..."
// for any other), a date column (a date edit with its calendar, no time), a currency column
// (two decimals and the user's currency sign) and a masked text column (QLineEdit input
// mask). Check boxes come from the data (boolean fields). A lookup column shows a stored key
// through another data set (its text field) and edits it in a drop-down of that data set's
// rows. The preview row: the text of one column (a memo) in up to N lines under each data
// row, across the row's whole width.
#pragma once

#include <QComboBox>
#include <QStyledItemDelegate>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::db {
class TDataSet;
}

namespace ui {

enum class TColumnKind { Text, Color, Date, Currency, Masked, Lookup };

// The colour drop-down of a colour column and of the editors: the database colours
// (0x00BBGGRR) and "Weitere Farben ..." for the colour dialog. No colour chosen: nothing.
class TColorBox : public QComboBox {
 public:
  explicit TColorBox(QWidget* parent = nullptr);
  std::optional<qint64> Value() const { return value_; }
  // Selects the colour (added to the list when it is none of the list's); nothing: none.
  void SetValue(std::optional<qint64> value);
  // The user chose a colour (from the list or the colour dialog).
  std::function<void(qint64)> OnChosen;

 private:
  std::optional<qint64> value_;
};

// The (key, text) pairs of a data set's rows, in the data set's order, read with its controls
// disabled and back on the record that was current. A closed data set or a missing field
// gives none.
// The item of a drop-down whose data is the key (keys compared as text, any case); -1 for
// none and for a Null key.
int KeyIndex(const QComboBox& box, const QVariant& key);
std::vector<std::pair<QVariant, QString>> LookupPairs(platform::db::TDataSet& list, const std::string& key_field,
                                                      const std::string& text_field);

class TColumnDelegate : public QStyledItemDelegate {
 public:
  explicit TColumnDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

  void SetKind(int column, TColumnKind kind, const QString& mask = {});
  TColumnKind Kind(int column) const;
  // A lookup column: the stored value is a key_field value of list, shown as its text_field.
  // The pairs are read now and again each time the column's drop-down opens.
  void SetLookup(int column, platform::db::TDataSet* list, const std::string& key_field, const std::string& text_field);
  void RefreshLookup(int column);

  // The text a cell shows (none for a colour: its swatch).
  QString Text(const QModelIndex& index) const;

  // ---- preview row (column -1: none)
  void SetPreview(int column, int max_lines);
  int PreviewColumn() const { return preview_column_; }
  int PreviewLines() const { return preview_lines_; }
  // The preview of the index's row: the first lines of the preview column's text.
  QStringList PreviewText(const QModelIndex& index) const;
  // The height the preview adds to a row.
  int PreviewHeight(const QFontMetrics& metrics) const;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  struct Column {
    TColumnKind kind = TColumnKind::Text;
    QString mask;
    platform::db::TDataSet* list = nullptr;
    std::string key_field, text_field;
    std::vector<std::pair<QVariant, QString>> pairs;
  };
  QString LookupText(int column, const QVariant& key) const;
  std::map<int, Column> columns_;
  int preview_column_ = -1;
  int preview_lines_ = 0;
};

}  // namespace ui
