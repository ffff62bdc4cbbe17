// Column kinds of the grid beyond what the data gives by itself: a colour column (a swatch of
// the database colour 0x00BBGGRR, edited in a drop-down of colours with "Weitere Farben ..."
// for any other), a date column (a date edit with its calendar, no time), a currency column
// (two decimals and the user's currency sign) and a masked text column (QLineEdit input
// mask). Check boxes come from the data (boolean fields). The preview row: the text of one
// column (a memo) in up to N lines under each data row, across the row's whole width.
#pragma once

#include <QStyledItemDelegate>

#include <map>

namespace ui {

enum class TColumnKind { Text, Color, Date, Currency, Masked };

class TColumnDelegate : public QStyledItemDelegate {
 public:
  explicit TColumnDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

  void SetKind(int column, TColumnKind kind, const QString& mask = {});
  TColumnKind Kind(int column) const;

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
  };
  std::map<int, Column> columns_;
  int preview_column_ = -1;
  int preview_lines_ = 0;
};

}  // namespace ui
