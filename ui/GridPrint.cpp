/*
 * Turns print settings into strict JSON and back, converts them to and from a QPageLayout, and
 * breaks a table into pages that it can paint or list as text. Parsing accepts exactly the keys
 * that formatting writes and gives nullopt at the first value that doesn't fit. For a table,
 * Paginate runs first: it stores the heights, column widths and row ranges that PaintPage and
 * PageTexts then read. Everything is laid out in points from the top left corner of the printable
 * area, so the painter needs that origin and scale.
 */
#include "ui/GridPrint.h"

#include <QFont>
#include <QFontMetricsF>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <numeric>

namespace ui {

namespace {

constexpr const char* kPortrait = "portrait";
constexpr const char* kLandscape = "landscape";
constexpr double kMaxMargin = 500;  // mm
constexpr double kCellPadding = 3;

// True when the object holds exactly these keys. No key is unknown and JSON object keys are
// unique, so an equal count proves that none is missing.
bool OnlyKeys(const QJsonObject& o, std::initializer_list<const char*> keys) {
  for (auto it = o.begin(); it != o.end(); ++it) {
    bool known = false;
    for (const char* k : keys) known = known || it.key() == QLatin1String(k);
    if (!known) return false;
  }
  return o.size() == qsizetype(keys.size());
}

std::optional<QPageSize::PageSizeId> PaperOfKey(const QString& key) {
  for (int id = 0; id <= int(QPageSize::LastPageSize); ++id) {
    const auto size = QPageSize::PageSizeId(id);
    if (size != QPageSize::Custom && QPageSize::key(size) == key) return size;
  }
  return std::nullopt;
}

// Sized in pixels, so the font is measured in the same units as the layout and doesn't depend on
// the device's resolution.
QFont BodyFont() {
  QFont f;
  f.setPixelSize(9);
  return f;
}

QFont BoldFont(int pixels) {
  QFont f;
  f.setPixelSize(pixels);
  f.setBold(true);
  return f;
}

}  // namespace

// A key added here must also go into the OnlyKeys lists of ParsePrintSettings, which refuses
// unknown and missing keys alike.
QByteArray FormatPrintSettings(const TPrintSettings& s) {
  QJsonObject margins{{"left", s.Margins.left()},
                      {"top", s.Margins.top()},
                      {"right", s.Margins.right()},
                      {"bottom", s.Margins.bottom()}};
  QJsonObject o{{"version", kPrintSettingsVersion},
                {"printer", s.Printer},
                {"paper", QPageSize::key(s.Paper)},
                {"orientation", s.Orientation == QPageLayout::Landscape ? kLandscape : kPortrait},
                {"margins", margins}};
  return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

std::optional<TPrintSettings> ParsePrintSettings(const QByteArray& text) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject o = doc.object();
  if (!OnlyKeys(o, {"version", "printer", "paper", "orientation", "margins"})) return std::nullopt;
  // Compared as a double, so a fractional version is refused instead of being cut down to a match.
  if (!o["version"].isDouble() || o["version"].toDouble() != kPrintSettingsVersion) return std::nullopt;
  TPrintSettings s;
  if (!o["printer"].isString()) return std::nullopt;
  s.Printer = o["printer"].toString();
  if (s.Printer.size() > kMaxPrinterName) return std::nullopt;
  // An empty name passes; a line break or a tab does not.
  for (QChar c : s.Printer)
    if (c.category() == QChar::Other_Control) return std::nullopt;
  const std::optional<QPageSize::PageSizeId> paper = PaperOfKey(o["paper"].toString());
  if (!o["paper"].isString() || !paper) return std::nullopt;
  s.Paper = *paper;
  // A value that isn't a string reads as empty and is refused below, being neither word.
  const QString orientation = o["orientation"].toString();
  if (orientation == QLatin1String(kLandscape))
    s.Orientation = QPageLayout::Landscape;
  else if (orientation != QLatin1String(kPortrait))
    return std::nullopt;
  if (!o["margins"].isObject()) return std::nullopt;
  const QJsonObject m = o["margins"].toObject();
  if (!OnlyKeys(m, {"left", "top", "right", "bottom"})) return std::nullopt;
  double v[4];
  int i = 0;
  for (const char* k : {"left", "top", "right", "bottom"}) {
    if (!m[k].isDouble()) return std::nullopt;
    v[i] = m[k].toDouble();
    if (!std::isfinite(v[i]) || v[i] < 0 || v[i] > kMaxMargin) return std::nullopt;
    ++i;
  }
  s.Margins = QMarginsF(v[0], v[1], v[2], v[3]);
  // The margins must leave some area on the turned sheet: A4 in landscape is 297 by 210 mm, so
  // left and right together stay below 297, top and bottom below 210.
  QSizeF paper_mm = QPageSize(s.Paper).size(QPageSize::Millimeter);
  if (s.Orientation == QPageLayout::Landscape) paper_mm.transpose();
  if (v[0] + v[2] >= paper_mm.width() || v[1] + v[3] >= paper_mm.height()) return std::nullopt;
  return s;
}

QPageLayout PageLayoutOf(const TPrintSettings& s) {
  return QPageLayout(QPageSize(s.Paper), s.Orientation, s.Margins, QPageLayout::Millimeter);
}

TPrintSettings PrintSettingsOf(const QPageLayout& layout, const QString& printer) {
  TPrintSettings s;
  s.Printer = printer;
  // A custom size has no key that PaperOfKey would accept, so the default paper stays.
  if (layout.pageSize().id() != QPageSize::Custom) s.Paper = layout.pageSize().id();
  s.Orientation = layout.orientation();
  const QMarginsF m = layout.margins(QPageLayout::Millimeter);
  // Hundredths of a millimetre are enough, and keep the file tidy.
  auto round = [](double x) { return std::round(x * 100) / 100; };
  s.Margins = QMarginsF(round(m.left()), round(m.top()), round(m.right()), round(m.bottom()));
  return s;
}

bool TTablePageSource::Paginate(const QPageLayout& layout, QString* error) {
  const QRectF area = layout.paintRectPoints();
  page_size_ = area.size();
  const QFontMetricsF body(BodyFont());
  row_height_ = body.height() + 4;
  title_height_ = QFontMetricsF(BoldFont(14)).height() + 10;
  foot_height_ = body.height() + 6;
  const double usable = area.height() - foot_height_ - row_height_;  // less the captions
  // The first page is the tightest because of its title; if one row fits there, one fits on every
  // later page.
  if (area.width() <= 0 || usable - title_height_ < row_height_) {
    *error = QStringLiteral("The page has no room for the table");
    return false;
  }

  widths_.clear();
  const QFontMetricsF bold(BoldFont(9));
  for (qsizetype c = 0; c < table_.Headers.size(); ++c) {
    const int view = size_t(c) < table_.Widths.size() ? table_.Widths[size_t(c)] : 0;
    // A view width of 120 becomes 90; a column without one is measured by its bold caption.
    widths_.push_back(view > 0 ? view * 0.75 : bold.horizontalAdvance(table_.Headers[c]) + 2 * kCellPadding + 20);
  }
  const double total = std::accumulate(widths_.begin(), widths_.end(), 0.0);
  // Too wide a table shrinks in proportion: columns of 600 and 400 on a width of 500 become 300
  // and 200. A narrower one isn't stretched.
  if (total > area.width())
    for (double& w : widths_) w *= area.width() / total;

  pages_.clear();
  // The footer counts as one more row, with the index just past the data rows.
  const size_t rows = table_.Rows.size() + (table_.Footer.isEmpty() ? 0 : 1);
  size_t at = 0;
  // Runs at least once, so an empty table still gets a page with title and captions. With 700
  // usable, a title of 30 and rows of 15, the first page takes 44 rows and later ones 46, so 100
  // rows split at 44 and 90.
  do {
    const double room = usable - (pages_.empty() ? title_height_ : 0);
    const size_t fit = std::max<size_t>(1, size_t(room / row_height_));
    Page page{at, std::min(rows, at + fit)};
    pages_.push_back(page);
    at = page.last;
  } while (at < rows);
  return true;
}

QStringList TTablePageSource::RowTexts(size_t row) const {
  return row < table_.Rows.size() ? table_.Rows[row].Cells : table_.Footer;
}

void TTablePageSource::PaintPage(int index, QPainter& painter) const {
  if (index < 0 || index >= PageCount()) return;
  const Page& page = pages_[size_t(index)];
  const double width = std::accumulate(widths_.begin(), widths_.end(), 0.0);
  double y = 0;
  painter.setPen(Qt::black);
  if (index == 0) {
    painter.setFont(BoldFont(14));
    painter.drawText(QRectF(0, 0, std::max(width, 400.0), title_height_), Qt::AlignLeft | Qt::AlignVCenter,
                     table_.Title);
    y = title_height_;
  }
  // Draws one row at y and moves y down. Missing cells become empty boxes, cells beyond the
  // columns are dropped.
  auto draw_cells = [&](const QStringList& cells, const QFont& font) {
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    double x = 0;
    for (size_t c = 0; c < widths_.size(); ++c) {
      const QRectF cell(x, y, widths_[c], row_height_);
      painter.drawRect(cell);
      const QRectF inner = cell.adjusted(kCellPadding, 0, -kCellPadding, 0);
      painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter,
                       metrics.elidedText(cells.value(qsizetype(c)), Qt::ElideRight, inner.width()));
      x += widths_[c];
    }
    y += row_height_;
  };
  // Keeps the grey fill to the caption row; the rows below are drawn with the painter's own brush.
  painter.save();
  painter.setBrush(QColor(230, 230, 230));
  draw_cells(table_.Headers, BoldFont(9));
  painter.restore();
  for (size_t r = page.first; r < page.last; ++r) {
    // The size check comes first because r may be the footer's index. A group row shows just its
    // first cell, in one band across all columns.
    if (r < table_.Rows.size() && table_.Rows[r].Group) {
      const QRectF band(0, y, width, row_height_);
      painter.setFont(BoldFont(9));
      painter.drawRect(band);
      const QRectF inner = band.adjusted(kCellPadding, 0, -kCellPadding, 0);
      painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetricsF(BoldFont(9)).elidedText(table_.Rows[r].Cells.value(0), Qt::ElideRight, inner.width()));
      y += row_height_;
    } else {
      draw_cells(RowTexts(r), r < table_.Rows.size() ? BodyFont() : BoldFont(9));
    }
  }
  painter.setFont(BodyFont());
  // Placed from the bottom edge, in the strip Paginate kept free of rows.
  painter.drawText(QRectF(0, page_size_.height() - foot_height_, page_size_.width(), foot_height_),
                   Qt::AlignRight | Qt::AlignBottom, QStringLiteral("Seite %1 von %2").arg(index + 1).arg(PageCount()));
}

// Follows the order of PaintPage, so a change there belongs here too, but gives the texts in full,
// without eliding, and all cells of a group row.
QStringList TTablePageSource::PageTexts(int index) const {
  QStringList texts;
  if (index < 0 || index >= PageCount()) return texts;
  if (index == 0) texts << table_.Title;
  texts << table_.Headers;
  const Page& page = pages_[size_t(index)];
  for (size_t r = page.first; r < page.last; ++r) texts << RowTexts(r);
  texts << QStringLiteral("Seite %1 von %2").arg(index + 1).arg(PageCount());
  return texts;
}

}  // namespace ui
