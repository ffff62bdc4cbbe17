// The print of a grid or pivot grid: its printer settings as stored in <store>.prn, and the
// page source that lays a TExportTable out on pages.
//
// A .prn file is JSON text (lengths in millimetres):
//
//   {"version": 1,
//    "printer": "Office",                  ("" : the default printer)
//    "paper": "A4",                         (a QPageSize key: "A4", "Letter", "A3", ...)
//    "orientation": "portrait",             ("portrait" or "landscape")
//    "margins": {"left": 10, "top": 10, "right": 10, "bottom": 10}}
//
// The reader takes outside text: anything it does not understand, or margins that leave no
// room on the paper, make it answer "no settings".
#pragma once

#include <QByteArray>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QString>

#include <optional>
#include <vector>

#include "ui/ExportTable.h"
#include "ui/PageSource.h"

namespace ui {

struct TPrintSettings {
  QString Printer;
  QPageSize::PageSizeId Paper = QPageSize::A4;
  QPageLayout::Orientation Orientation = QPageLayout::Portrait;
  QMarginsF Margins{10, 10, 10, 10};  // millimetres
  bool operator==(const TPrintSettings&) const = default;
};

inline constexpr int kPrintSettingsVersion = 1;
inline constexpr int kMaxPrinterName = 256;

QByteArray FormatPrintSettings(const TPrintSettings& settings);
std::optional<TPrintSettings> ParsePrintSettings(const QByteArray& text);

// The page layout of the settings, and the settings of a page layout and printer.
QPageLayout PageLayoutOf(const TPrintSettings& settings);
TPrintSettings PrintSettingsOf(const QPageLayout& layout, const QString& printer);

// Lays a table out: the title on the first page, the captions on every page, the rows (a
// group row in bold across the columns), the summaries after the last row, "Seite n von m"
// at the foot of each page. Columns keep their widths in the view (one pixel as 3/4 point)
// and are narrowed together when they are wider than the page; longer texts are cut.
class TTablePageSource : public TPageSource {
 public:
  explicit TTablePageSource(TExportTable table) : table_(std::move(table)) {}
  const TExportTable& Table() const { return table_; }

  bool Paginate(const QPageLayout& layout, QString* error) override;
  int PageCount() const override { return int(pages_.size()); }
  void PaintPage(int index, QPainter& painter) const override;
  QStringList PageTexts(int index) const override;
  QString Title() const override { return table_.Title; }

 private:
  struct Page {
    size_t first = 0, last = 0;  // rows [first, last); last == rows + 1 takes the summaries
  };
  QStringList RowTexts(size_t row) const;
  TExportTable table_;
  std::vector<double> widths_;
  std::vector<Page> pages_;
  QSizeF page_size_;
  double row_height_ = 0;
  double title_height_ = 0;
  double foot_height_ = 0;
};

}  // namespace ui
