/*
 * Draws and edits table cells by a kind set per column, and holds the colour box and lookup
 * reading that the delegate is built on. For display, initStyleOption replaces the base class's
 * text or icon from the raw value, and both paint and Text go through it. For editing,
 * createEditor, setEditorData and setModelData each switch on the same Kind, so a new kind needs a
 * case in all of them. Lookup columns work from a cached list of key and text pairs, which
 * RefreshLookup replaces as a whole.
 */
#include "ui/widgets/Columns.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QTableView>

#include <algorithm>

#include "ui/DataSetModel.h"
#include "ui/GridModel.h"
#include "ui/widgets/Forms.h"
#include "platform/db/dataset.h"

namespace ui {

namespace {

// The temporary painter ends with its own statement, so the pixmap is no longer being painted on
// when the icon takes it. A 13 by 13 outline fills the 14 by 14 pixmap, as the one-pixel pen adds
// the last row and column.
QIcon Swatch(const QColor& color) {
  QPixmap p(14, 14);
  p.fill(color);
  QPainter(&p).drawRect(0, 0, 13, 13);
  return QIcon(p);
}

// The drop-down's colours, as database values.
const std::pair<const char*, qint64> kColors[] = {
    {"Schwarz", 0x000000}, {"Rot", 0x0000FF},  {"Gr\xC3\xBCn", 0x008000}, {"Blau", 0xFF0000},
    {"Gelb", 0x00FFFF},    {"Orange", 0x00A5FF}, {"Grau", 0x808080},     {"Wei\xC3\x9F", 0xFFFFFF},
};
constexpr const char* kMoreColors = "Weitere Farben ...";

// Comparing as text lets a number 7 from one field match a string "7" from another. Null equals
// nothing, not even another Null.
bool SameKey(const QVariant& a, const QVariant& b) {
  if (!a.isValid() || !b.isValid() || a.isNull() || b.isNull()) return false;
  return a.toString().compare(b.toString(), Qt::CaseInsensitive) == 0;
}

}  // namespace

TColorBox::TColorBox(QWidget* parent) : QComboBox(parent) {
  for (const auto& [name, value] : kColors) addItem(Swatch(ColorFromWindows(value)), QString::fromUtf8(name), value);
  addItem(QString::fromUtf8(kMoreColors));
  setCurrentIndex(-1);
  // The last entry carries no data and index -1 has none either, so both leave value_ alone. The
  // handler below relies on that to return to the colour chosen before.
  connect(this, &QComboBox::currentIndexChanged, this, [this](int at) {
    const QVariant v = itemData(at);
    if (v.isValid()) value_ = v.toLongLong();
  });
  // activated comes only from the user, so SetValue called by code never reaches OnChosen. On the
  // last entry the colour dialog opens with the present colour; if it is cancelled, SetValue
  // selects the old colour again and nobody is told.
  connect(this, &QComboBox::activated, this, [this](int at) {
    if (at == count() - 1) {
      const qint64 current = value_.value_or(0);
      const std::optional<qint64> chosen = ChooseColor(this, current);
      SetValue(chosen ? chosen : value_);
      if (!chosen) return;
    }
    if (OnChosen && value_) OnChosen(*value_);
  });
}

// value_ is set directly because selecting index -1 does not clear it.
void TColorBox::SetValue(std::optional<qint64> value) {
  value_ = value;
  if (!value) {
    setCurrentIndex(-1);
    return;
  }
  int at = findData(*value);
  if (at < 0) {
    // With the eight fixed colours count() is 9, so the new entry goes to index 8 and the last one
    // moves to 9. It has to stay last, since the activated handler knows it by its position. The
    // text is the database value in hex, padded to six digits: 255 gives "#0000ff".
    at = count() - 1;  // before "Weitere Farben ..."
    insertItem(at, Swatch(ColorFromWindows(*value)), QString("#%1").arg(*value, 6, 16, QLatin1Char('0')), *value);
  }
  setCurrentIndex(at);
}

// Returns the first match, so of duplicate keys the upper entry wins.
int KeyIndex(const QComboBox& box, const QVariant& key) {
  for (int i = 0; i < box.count(); ++i)
    if (SameKey(box.itemData(i), key)) return i;
  return -1;
}

std::vector<std::pair<QVariant, QString>> LookupPairs(platform::db::TDataSet& list, const std::string& key_field,
                                                      const std::string& text_field) {
  std::vector<std::pair<QVariant, QString>> pairs;
  if (!list.Active()) return pairs;
  platform::db::TField* key = list.FindField(key_field);
  platform::db::TField* text = list.FindField(text_field);
  if (!key || !text) return pairs;
  // The loop moves the data set's own cursor, so the controls are held still and the place is
  // marked first. An empty set has no record to mark and keeps an empty bookmark. Each way out
  // calls EnableControls once, also when a read throws, so that the disabling does not outlast the
  // call.
  list.DisableControls();
  const platform::db::TBookmark mark = list.IsEmpty() ? platform::db::TBookmark() : list.GetBookmark();
  try {
    for (list.First(); !list.Eof(); list.Next())
      pairs.emplace_back(FieldToVariant(*key), QString::fromStdString(text->AsString()));
    if (!mark.empty()) list.GotoBookmark(mark);
  } catch (...) {
    list.EnableControls();
    throw;
  }
  list.EnableControls();
  return pairs;
}

// Creates the column's entry if there is none. A list given earlier by SetLookup stays in the
// entry.
void TColumnDelegate::SetKind(int column, TColumnKind kind, const QString& mask) {
  Column& c = columns_[column];
  c.kind = kind;
  c.mask = mask;
}

void TColumnDelegate::SetLookup(int column, platform::db::TDataSet* list, const std::string& key_field,
                                const std::string& text_field) {
  Column& c = columns_[column];
  c.kind = TColumnKind::Lookup;
  c.list = list;
  c.key_field = key_field;
  c.text_field = text_field;
  RefreshLookup(column);
}

// Does nothing for a column without a list, so it can be called for a column of any kind.
void TColumnDelegate::RefreshLookup(int column) {
  auto it = columns_.find(column);
  if (it == columns_.end() || !it->second.list) return;
  it->second.pairs = LookupPairs(*it->second.list, it->second.key_field, it->second.text_field);
}

// An unknown key gives an empty text, so the cell shows blank and not the bare key.
QString TColumnDelegate::LookupText(int column, const QVariant& key) const {
  auto it = columns_.find(column);
  if (it == columns_.end()) return {};
  for (const auto& [k, text] : it->second.pairs)
    if (SameKey(k, key)) return text;
  return {};
}

TColumnKind TColumnDelegate::Kind(int column) const {
  auto it = columns_.find(column);
  return it == columns_.end() ? TColumnKind::Text : it->second.kind;
}

// Lets the base class fill the option first and then overrides only what the kind changes. Null
// values and group rows keep the base result. In a lookup column with the pair (3, "Nord"), a raw
// value of 3 is shown as "Nord".
void TColumnDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (Kind(index.column()) == TColumnKind::Text) return;
  const QVariant raw = index.data(RawValueRole);
  if (!raw.isValid() || raw.isNull() || index.data(GroupRowRole).toBool()) return;
  switch (Kind(index.column())) {
    case TColumnKind::Color:
      option->features |= QStyleOptionViewItem::HasDecoration;
      option->icon = Swatch(ColorFromWindows(raw.toLongLong()));
      option->decorationSize = QSize(14, 14);
      option->text.clear();
      break;
    case TColumnKind::Currency:
      option->text = option->locale.toCurrencyString(raw.toDouble());
      break;
    case TColumnKind::Date:
      option->text = option->locale.toString(raw.toDate(), QLocale::ShortFormat);
      break;
    case TColumnKind::Lookup:
      option->text = LookupText(index.column(), raw);
      break;
    default:
      break;
  }
}

// Both members switch off together: a line count of 0 sets the column to -1, and a column of -1
// sets the lines to 0. PreviewHeight can therefore test the lines alone.
void TColumnDelegate::SetPreview(int column, int max_lines) {
  preview_column_ = max_lines > 0 ? column : -1;
  preview_lines_ = preview_column_ >= 0 ? max_lines : 0;
}

QStringList TColumnDelegate::PreviewText(const QModelIndex& index) const {
  if (preview_column_ < 0 || index.data(GroupRowRole).toBool()) return {};
  const QString text = index.sibling(index.row(), preview_column_).data(Qt::DisplayRole).toString();
  if (text.isEmpty()) return {};
  // The pair CR LF comes first in the pattern so that it counts as one break; otherwise it would
  // give an extra empty line.
  QStringList lines = text.split(QRegularExpression("\\r\\n|\\n|\\r"));
  if (lines.size() > preview_lines_) lines = lines.mid(0, preview_lines_);
  return lines;
}

// Three lines at a line spacing of 15 give 49. The row's height must already include this, because
// paint takes it off the cell's rectangle.
int TColumnDelegate::PreviewHeight(const QFontMetrics& metrics) const {
  return preview_lines_ > 0 ? preview_lines_ * metrics.lineSpacing() + 4 : 0;
}

void TColumnDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const int extra = index.data(GroupRowRole).toBool() ? 0 : PreviewHeight(option.fontMetrics);
  // A row no higher than the preview has no room for both, so the cell is drawn alone.
  if (extra == 0 || option.rect.height() <= extra) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // The cell itself is painted in what is left above the preview: a height of 69 with a preview of
  // 49 leaves 20.
  QStyleOptionViewItem top(option);
  top.rect.setHeight(option.rect.height() - extra);
  QStyledItemDelegate::paint(painter, top, index);
  // The preview runs across the row: each cell draws its own stretch of it.
  QRect below(option.rect.left(), top.rect.bottom() + 1, option.rect.width(), extra);
  // Each cell draws the same text from the same left edge and clips it to its own width, so the
  // pieces join into one line across the row. That edge is the first visible column in visual
  // order, which may not be logical column 0 after columns were moved or hidden. If the parent is
  // not a table view, each cell starts at its own left edge.
  int row_left = option.rect.left();
  if (const auto* view = qobject_cast<const QTableView*>(parent())) {
    const QHeaderView* header = view->horizontalHeader();
    for (int v = 0; v < header->count(); ++v) {
      const int logical = header->logicalIndex(v);
      if (!header->isSectionHidden(logical)) {
        row_left = header->sectionViewportPosition(logical);
        break;
      }
    }
  }
  painter->save();
  painter->setClipRect(below);
  painter->fillRect(below, option.palette.base());
  painter->setPen(option.palette.color(QPalette::Disabled, QPalette::Text));
  const int width = std::max(1, option.rect.right() - row_left);
  painter->drawText(QRect(row_left + 16, below.top() + 2, width, extra - 2), Qt::AlignLeft | Qt::AlignTop,
                    PreviewText(index).join('\n'));
  painter->restore();
}

QString TColumnDelegate::Text(const QModelIndex& index) const {
  QStyleOptionViewItem option;
  initStyleOption(&option, index);
  return option.text;
}

QWidget* TColumnDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
  switch (Kind(index.column())) {
    case TColumnKind::Color: {
      auto* box = new TColorBox(parent);
      box->setObjectName("ColorEdit");
      return box;
    }
    case TColumnKind::Lookup: {
      // Qt declares createEditor const, but the fresh pairs have to be stored in columns_. Reading
      // them here also updates the texts that the column's cells show.
      const_cast<TColumnDelegate*>(this)->RefreshLookup(index.column());
      auto* box = new QComboBox(parent);
      box->setObjectName("LookupEdit");
      // at() cannot miss here: Kind returns Lookup only for a column that has an entry.
      for (const auto& [key, text] : columns_.at(index.column()).pairs) box->addItem(text, key);
      return box;
    }
    case TColumnKind::Date: {
      auto* edit = new QDateEdit(parent);
      edit->setObjectName("DateEdit");
      edit->setCalendarPopup(true);
      edit->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
      return edit;
    }
    case TColumnKind::Currency: {
      auto* spin = new QDoubleSpinBox(parent);
      spin->setObjectName("CurrencyEdit");
      spin->setDecimals(2);
      spin->setRange(-1e12, 1e12);
      spin->setSuffix(" " + QLocale().currencySymbol());
      spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
      return spin;
    }
    case TColumnKind::Masked: {
      auto* edit = new QLineEdit(parent);
      edit->setObjectName("MaskedEdit");
      edit->setInputMask(columns_.at(index.column()).mask);
      return edit;
    }
    case TColumnKind::Text:
      break;
  }
  return QStyledItemDelegate::createEditor(parent, option, index);
}

// Fills the editor from the edit role, not from the shown text. TColorBox has no Q_OBJECT of its
// own, so it is found with dynamic_cast and the Qt classes with qobject_cast. A lookup key that is
// not in the list selects nothing.
void TColumnDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const QVariant v = index.data(Qt::EditRole);
  switch (Kind(index.column())) {
    case TColumnKind::Color:
      if (auto* box = dynamic_cast<TColorBox*>(editor)) box->SetValue(v.isNull() ? 0 : v.toLongLong());
      return;
    case TColumnKind::Lookup:
      if (auto* box = qobject_cast<QComboBox*>(editor)) box->setCurrentIndex(KeyIndex(*box, v));
      return;
    case TColumnKind::Date:
      if (auto* edit = qobject_cast<QDateEdit*>(editor))
        edit->setDate(v.isNull() || !v.isValid() ? QDate::currentDate() : v.toDate());
      return;
    case TColumnKind::Currency:
      if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor)) spin->setValue(v.toDouble());
      return;
    case TColumnKind::Masked:
      if (auto* edit = qobject_cast<QLineEdit*>(editor)) edit->setText(v.toString());
      return;
    case TColumnKind::Text:
      break;
  }
  QStyledItemDelegate::setEditorData(editor, index);
}

// A colour or lookup box with nothing chosen writes nothing, so a stored key that is missing from
// the list survives opening and closing the editor.
void TColumnDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  switch (Kind(index.column())) {
    case TColumnKind::Color:
      if (auto* box = dynamic_cast<TColorBox*>(editor); box && box->Value())
        model->setData(index, *box->Value(), Qt::EditRole);
      return;
    case TColumnKind::Lookup:
      if (auto* box = qobject_cast<QComboBox*>(editor); box && box->currentIndex() >= 0)
        model->setData(index, box->currentData(), Qt::EditRole);
      return;
    case TColumnKind::Date:
      if (auto* edit = qobject_cast<QDateEdit*>(editor)) model->setData(index, edit->date(), Qt::EditRole);
      return;
    case TColumnKind::Currency:
      if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor)) model->setData(index, spin->value(), Qt::EditRole);
      return;
    case TColumnKind::Masked:
      // A text that does not fill the mask is not stored.
      if (auto* edit = qobject_cast<QLineEdit*>(editor); edit && edit->hasAcceptableInput())
        model->setData(index, edit->text(), Qt::EditRole);
      return;
    case TColumnKind::Text:
      break;
  }
  QStyledItemDelegate::setModelData(editor, model, index);
}

}  // namespace ui
