/*
 * Lays a template's bands out on pages over the rows of a data set and draws or lists what stands
 * on them. Paginate copies the rows into memory, binds the expressions and records for each page
 * which band stands at which height, with its row and the row range of its aggregates. Texts are
 * computed later, in Items, when the number of pages is known; painting and the text list both go
 * through it. So Paginate must succeed before a page can be used. Positions are in points from the
 * corner of the printable area.
 */
#include "ui/ReportRender.h"

#include <QFontMetricsF>
#include <QImage>

#include <cmath>
#include <exception>

#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "ui/ReportBarcode.h"

namespace ui::report {

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;

bool IsNumber(platform::db::TFieldType t) {
  using namespace platform::db;
  switch (t) {
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD: case ftAutoInc:
    case ftLargeint: case ftFMTBcd: return true;
    default: return false;
  }
}
bool IsDate(platform::db::TFieldType t) {
  using namespace platform::db;
  return t == ftDate || t == ftTime || t == ftDateTime || t == ftTimeStamp;
}
bool IsBinary(platform::db::TFieldType t) {
  using namespace platform::db;
  return t == ftBlob || t == ftGraphic || t == ftBytes || t == ftVarBytes || t == ftTypedBinary;
}

// Days are counted from 30 December 1899 with the time as the fraction: 2.25 is 1 January 1900,
// 06:00. Rounding to milliseconds keeps a time from falling just short of its value.
QDateTime FromDelphi(double days) {
  return QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addMSecs(qint64(std::llround(days * 86400000.0)));
}

}  // namespace

// The rows read from the data set.
struct TReportPages::TRows {
  QStringList names, labels;
  std::vector<std::vector<TValue>> values;
  std::vector<std::vector<QByteArray>> blobs;  // per row, per field (binary fields only)

  // Labels are searched before names, so a field's label wins over another field's name; of equal
  // labels the first counts.
  int Find(const QString& name) const {
    for (int i = 0; i < labels.size(); ++i)
      if (labels[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    for (int i = 0; i < names.size(); ++i)
      if (names[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
  }
};

namespace {

// Gives expressions their view of the rows: Set picks the current row, the half-open row range of
// the aggregates and the page. It keeps a reference to the rows, so it must not outlive them.
class Scope : public TScope {
 public:
  Scope(const TReportPages::TRows& rows, QDateTime now) : rows_(rows), now_(std::move(now)) {}
  int FindField(const QString& name) const override { return rows_.Find(name); }
  TValue Field(int field) const override {
    if (row_ < 0 || size_t(row_) >= rows_.values.size()) return {};
    return rows_.values[size_t(row_)][size_t(field)];
  }
  int PageNumber() const override { return page_ + 1; }
  int TotalPages() const override { return total_; }
  int Line() const override { return row_ + 1; }
  QDateTime Now() const override { return now_; }
  void ForEachAggregateRow(const std::function<void()>& each) const override {
    // Aggregates move the current row, which is why row_ is mutable; it is put back so that the
    // rest of the expression reads the band's own row.
    const int keep = row_;
    for (int r = first_; r < last_; ++r) {
      row_ = r;
      each();
    }
    row_ = keep;
  }
  void Set(int row, int first, int last, int page, int total) {
    row_ = row;
    first_ = first;
    last_ = last;
    page_ = page;
    total_ = total;
  }

 private:
  const TReportPages::TRows& rows_;
  QDateTime now_;
  mutable int row_ = -1;
  int first_ = 0, last_ = 0, page_ = 0, total_ = 0;
};

}  // namespace

TReportPages::TReportPages(TReportTemplate report, platform::db::TDataSet* data, bool current_only)
    : report_(std::move(report)), data_(data), current_only_(current_only), rows_(std::make_unique<TRows>()) {}

TReportPages::~TReportPages() = default;

QString TReportPages::Title() const { return report_.title.isEmpty() ? report_.name : report_.title; }

bool TReportPages::Paginate(const QPageLayout& layout, QString* error) {
  using namespace platform::db;
  // Each failing return comes before the first page is added, so after a failure no pages of an
  // earlier run are left either.
  pages_.clear();
  auto rows = std::make_unique<TRows>();

  // ---- read the rows, the data set left where it was
  if (data_) {
    bool disabled = false;
    try {
      data_->CheckActive();
      for (TField* f : data_->Fields()) {
        rows->names << QString::fromStdString(f->FieldName());
        rows->labels << QString::fromStdString(f->DisplayLabel());
      }
      auto read_row = [&] {
        std::vector<TValue> values;
        std::vector<QByteArray> blobs(size_t(data_->FieldCount()));
        int i = 0;
        for (TField* f : data_->Fields()) {
          if (f->IsNull()) {
            values.emplace_back();
          } else if (IsBinary(f->DataType())) {
            // A null value holds the binary field's place, so that positions in the row stay equal
            // to field numbers; the bytes go to blobs.
            values.emplace_back();
            if (f->IsBlob()) {
              const auto bytes = static_cast<TBlobField*>(f)->AsBytes();
              blobs[size_t(i)] = QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
            }
          } else if (IsNumber(f->DataType())) {
            values.push_back(TValue::Number(f->AsFloat()));
          } else if (IsDate(f->DataType())) {
            values.push_back(TValue::Date(FromDelphi(f->AsDateTime())));
          } else {
            values.push_back(TValue::Text(QString::fromStdString(f->AsString())));
          }
          ++i;
        }
        rows->values.push_back(std::move(values));
        rows->blobs.push_back(std::move(blobs));
      };
      if (current_only_) {
        if (!data_->IsEmpty()) read_row();
      } else {
        data_->DisableControls();
        disabled = true;
        const TBookmark mark = data_->GetBookmark();
        try {
          for (data_->First(); !data_->Eof(); data_->Next()) read_row();
        } catch (...) {
          // A second failure while going back is dropped, so that the first one is reported.
          try {
            data_->GotoBookmark(mark);
          } catch (...) {
          }
          throw;
        }
        // The position is restored while the controls are still disabled, so they don't follow the
        // movement; if this raises, the outer catch enables them.
        data_->GotoBookmark(mark);
        data_->EnableControls();
        disabled = false;
      }
    } catch (const std::exception& e) {
      if (disabled) data_->EnableControls();
      *error = QString::fromUtf8(e.what());
      return false;
    }
  }
  rows_ = std::move(rows);

  // ---- bind the expressions to the fields
  Scope scope(*rows_, now);
  // One condition per group header, in band order, so the index matches headers further down.
  std::vector<TExpr> conditions;
  for (size_t b = 0; b < report_.bands.size(); ++b) {
    TBand& band = report_.bands[b];
    const QString place = QStringLiteral("Report template \"%1\", band %2 (%3)")
                              .arg(report_.name).arg(b + 1).arg(QLatin1String(BandKindName(band.kind)));
    QString why;
    if (band.kind == TBandKind::GroupHeader) {
      conditions.emplace_back();
      if (!TExpr::Parse(band.condition, &conditions.back(), &why) || !conditions.back().Bind(scope, &why)) {
        *error = place + ", condition: " + why;
        return false;
      }
    }
    for (size_t o = 0; o < band.objects.size(); ++o) {
      TObject& obj = band.objects[o];
      // Without a data set there are no field names, so a template that reads a field fails here
      // rather than printing blanks.
      bool ok = obj.parsed.Bind(scope, &why);
      if (ok && obj.kind == TObjectKind::Picture && rows_->Find(obj.field) < 0) {
        why = QStringLiteral("unknown field \"%1\"").arg(obj.field);
        ok = false;
      }
      if (!ok) {
        *error = place + QStringLiteral(", object %1: ").arg(o + 1) + why;
        return false;
      }
    }
  }

  // ---- lay the bands out
  const double height = layout.paintRect(QPageLayout::Point).height();
  // Headers and footers pair by position, outermost first: with two headers and one footer, the
  // footer closes the outer group.
  std::vector<int> headers, footers;
  int title = -1, page_header = -1, page_footer = -1, master = -1, summary = -1;
  for (int b = 0; b < int(report_.bands.size()); ++b) {
    switch (report_.bands[size_t(b)].kind) {
      case TBandKind::ReportTitle: title = b; break;
      case TBandKind::PageHeader: page_header = b; break;
      case TBandKind::PageFooter: page_footer = b; break;
      case TBandKind::MasterData: master = b; break;
      case TBandKind::Summary: summary = b; break;
      case TBandKind::GroupHeader: headers.push_back(b); break;
      case TBandKind::GroupFooter: footers.push_back(b); break;
    }
  }
  auto band_height = [&](int b) { return b < 0 ? 0.0 : report_.bands[size_t(b)].height * kPointsPerMm; };
  const double footer_height = band_height(page_footer);
  const int row_count = int(rows_->values.size());
  double y = 0;
  bool page_has_content = false;
  int last_row = 0;
  // The footer sits at the bottom of the page however little the bands above fill, and reads the
  // row placed last on the page.
  auto finish_page = [&] {
    if (page_footer >= 0) pages_.back().push_back({page_footer, height - footer_height, last_row, 0, row_count});
  };
  auto new_page = [&] {
    pages_.emplace_back();
    y = 0;
    // The page header doesn't count as content, so a band taller than the page is placed here at
    // once instead of leaving a page with only its header.
    page_has_content = false;
    if (page_header >= 0) {
      pages_.back().push_back({page_header, 0, last_row, 0, row_count});
      y = band_height(page_header);
    }
  };
  auto place = [&](int b, int row, int first, int last) {
    if (b < 0) return;
    const double h = band_height(b);
    // With 800 pt of height and a footer of 30, a band of 25 at y 745 ends at 770 and fits; at 750
    // it moves to a new page.
    if (page_has_content && y + h > height - footer_height) {
      finish_page();
      new_page();
    }
    pages_.back().push_back({b, y, row, first, last});
    y += h;
    page_has_content = true;
    last_row = row;
  };

  // The first page: the report title above the page header.
  pages_.emplace_back();
  place(title, 0, 0, row_count);
  if (page_header >= 0) {
    pages_.back().push_back({page_header, y, 0, 0, row_count});
    y += band_height(page_header);
  }
  if (master >= 0) {
    // The group keys of every row; a group ends where its key or an outer key changes.
    std::vector<std::vector<QString>> keys(headers.size());
    for (size_t level = 0; level < headers.size(); ++level)
      for (int r = 0; r < row_count; ++r) {
        scope.Set(r, r, r + 1, 0, 0);
        keys[level].push_back(conditions[level].Eval(scope).ToText());
      }
    auto differs = [&](size_t level, int a, int b) {
      for (size_t l = 0; l <= level; ++l)
        if (keys[l][size_t(a)] != keys[l][size_t(b)]) return true;
      return false;
    };
    // The end is exclusive, and only adjacent rows form a group: the keys A, A, B, A give groups
    // ending at 2, 3 and 4. Rows are not sorted here.
    auto group_end = [&](size_t level, int start) {
      int end = start + 1;
      while (end < row_count && !differs(level, start, end)) ++end;
      return end;
    };
    std::vector<int> group_start(headers.size(), 0);
    for (int r = 0; r < row_count; ++r) {
      // The outermost level that starts anew at this row, or the number of levels when none does.
      // For the keys A/X, A/Y, B/Y it is 0, 1 and 0.
      size_t opened = headers.size();
      for (size_t level = 0; level < headers.size(); ++level)
        if (r == 0 || differs(level, r - 1, r)) {
          opened = level;
          break;
        }
      // Groups close from the inside out, with the previous row current. In that example row 1
      // closes the inner group of row 0; row 2 closes the inner group of row 1, then the outer one
      // of rows 0 and 1.
      if (r > 0)
        for (size_t level = headers.size(); level-- > opened;)
          if (level < footers.size()) place(footers[level], r - 1, group_start[level], r);
      // Groups open from the outside in. The group's end is looked up ahead, so aggregates in a
      // header cover the whole group.
      for (size_t level = opened; level < headers.size(); ++level) {
        group_start[level] = r;
        place(headers[level], r, r, group_end(level, r));
      }
      place(master, r, 0, row_count);
    }
    // The last groups have no following row to close them.
    if (row_count > 0)
      for (size_t level = headers.size(); level-- > 0;)
        if (level < footers.size()) place(footers[level], row_count - 1, group_start[level], row_count);
  }
  place(summary, std::max(0, row_count - 1), 0, row_count);
  finish_page();
  return true;
}

void TReportPages::Items(int index, const std::function<void(const TPageItem&)>& each) const {
  if (index < 0 || index >= PageCount()) return;
  Scope scope(*rows_, now);
  for (const Placed& p : pages_[size_t(index)]) {
    // Bands placed in a report without rows carry row 0; with -1 their fields read as null and
    // Line as 0.
    scope.Set(rows_->values.empty() ? -1 : p.row, p.first, p.last, index, PageCount());
    const TBand& band = report_.bands[size_t(p.band)];
    for (const TObject& obj : band.objects) {
      TPageItem item;
      item.object = &obj;
      item.rect = QRectF(obj.x * kPointsPerMm, p.y + obj.y * kPointsPerMm, obj.w * kPointsPerMm,
                         obj.h * kPointsPerMm);
      if (obj.kind == TObjectKind::Picture) {
        const int field = rows_->Find(obj.field);
        if (field >= 0 && !rows_->values.empty()) item.picture = rows_->blobs[size_t(p.row)][size_t(field)];
      } else if (obj.kind == TObjectKind::Field && !obj.format.isEmpty()) {
        // The format needs the raw number or date, so this case skips the parsed text; a text
        // value ignores the format.
        const int field = rows_->Find(obj.field);
        const TValue v = field >= 0 ? scope.Field(field) : TValue{};
        item.text = v.kind == TValue::kNumber ? FormatFloat(obj.format, v.number)
                    : v.kind == TValue::kDate ? FormatDateTime(obj.format, v.date)
                                              : v.ToText();
      } else if (obj.kind != TObjectKind::Line && obj.kind != TObjectKind::Rect) {
        item.text = obj.parsed.Eval(scope);
      }
      each(item);
    }
  }
}

void PaintItem(QPainter& painter, const TPageItem& item) {
  const TObject& obj = *item.object;
  const double line = std::max(0.1, obj.line_width * kPointsPerMm);
  switch (obj.kind) {
    case TObjectKind::Line:
      painter.setPen(QPen(obj.color, line));
      painter.drawLine(item.rect.topLeft(), item.rect.bottomRight());
      return;
    case TObjectKind::Rect:
      painter.setPen(QPen(obj.color, line));
      painter.setBrush(obj.fill.isValid() ? QBrush(obj.fill) : Qt::NoBrush);
      painter.drawRect(item.rect);
      return;
    case TObjectKind::Picture: {
      const QImage image = QImage::fromData(item.picture);
      if (image.isNull()) return;
      // The picture keeps its proportions and starts at the top left: 200 by 100 pixels in a box
      // of 50 by 50 become 50 by 25.
      const QSizeF size = QSizeF(image.size()).scaled(item.rect.size(), Qt::KeepAspectRatio);
      painter.drawImage(QRectF(item.rect.topLeft(), size), image);
      return;
    }
    case TObjectKind::Barcode128: PaintCode128(painter, item.rect, item.text); return;
    case TObjectKind::QRCode: PaintQRCode(painter, item.rect, item.text); return;
    case TObjectKind::Text:
    case TObjectKind::Field: {
      if (obj.fill.isValid()) painter.fillRect(item.rect, obj.fill);
      if (obj.frame) {
        painter.setPen(QPen(obj.color, line));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(item.rect);
      }
      // Sizes in points whatever the device's resolution: the painter's unit is one point.
      QFont font(obj.font.family);
      // On a device of 96 dpi a size of 10 is set as 7.5, which Qt turns into 7.5 * 96 / 72 = 10
      // units.
      font.setPointSizeF(obj.font.size * 72.0 / std::max(1, painter.device()->logicalDpiY()));
      font.setBold(obj.font.bold);
      font.setItalic(obj.font.italic);
      painter.setFont(font);
      painter.setPen(obj.color);
      const Qt::Alignment align = obj.align == TAlign::Center  ? Qt::AlignHCenter
                                  : obj.align == TAlign::Right ? Qt::AlignRight
                                                               : Qt::AlignLeft;
      painter.save();
      painter.setClipRect(item.rect, Qt::IntersectClip);
      // A box of one line clips; a taller one wraps.
      const bool wrap = item.rect.height() >= 1.8 * QFontMetricsF(font, painter.device()).lineSpacing();
      // With a line spacing of 12 the limit is 21.6: a box 20 high holds one line, centred
      // vertically, and a box 24 high wraps from its top.
      painter.drawText(item.rect.adjusted(1, 0, -1, 0),
                       int(align | (wrap ? Qt::AlignTop | Qt::TextWordWrap : Qt::AlignVCenter)), item.text);
      painter.restore();
      return;
    }
  }
}

void TReportPages::PaintPage(int index, QPainter& painter) const {
  // PaintItem changes the pen, brush and font; saving around the page gives the caller's settings
  // back.
  painter.save();
  Items(index, [&](const TPageItem& item) { PaintItem(painter, item); });
  painter.restore();
}

QStringList TReportPages::PageTexts(int index) const {
  QStringList texts;
  Items(index, [&](const TPageItem& item) {
    if ((item.object->kind == TObjectKind::Text || item.object->kind == TObjectKind::Field) && !item.text.isEmpty())
      texts << item.text;
  });
  return texts;
}

}  // namespace ui::report
