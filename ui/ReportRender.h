// A report template over a data set as pages: the rows are read once when paginating (all
// of them, or the current one), grouped by the group headers' conditions, and laid out band
// by band: report title, page header, group headers, master data, group footers, summary,
// and the page footer at the bottom of every page. Aggregates (Sum, Count) run over the
// group's rows in group bands and over all rows elsewhere.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QRectF>

#include <functional>
#include <vector>

#include "ui/PageSource.h"
#include "ui/ReportTemplate.h"

namespace platform::db {
class TDataSet;
}

namespace ui::report {

// One object of a page, evaluated: its box in points from the printable area's top left,
// its text (Text, Field, the code of Barcode128 / QRCode) or picture bytes.
struct TPageItem {
  const TObject* object = nullptr;
  QRectF rect;
  QString text;
  QByteArray picture;
};

class TReportPages : public TPageSource {
 public:
  // `data` may be null (the bands print once, without rows); with `current_only` only the
  // current record is printed. The data set must outlive the pages' Paginate calls.
  TReportPages(TReportTemplate report, platform::db::TDataSet* data, bool current_only = false);
  ~TReportPages() override;

  // Reads the rows (an engine failure gives its message, no pages) and lays them out.
  bool Paginate(const QPageLayout& layout, QString* error) override;
  int PageCount() const override { return int(pages_.size()); }
  void PaintPage(int index, QPainter& painter) const override;
  QStringList PageTexts(int index) const override;
  QString Title() const override;

  const TReportTemplate& Template() const { return report_; }
  // The template's own page layout.
  QPageLayout PageLayout() const { return report_.PageLayout(); }
  // The items of a page in band order.
  void Items(int index, const std::function<void(const TPageItem&)>& each) const;
  // The clock of Date, Time and Now (tests).
  QDateTime now = QDateTime::currentDateTime();

  struct TRows;

 private:
  struct Placed {
    int band;
    double y;
    int row;
    int first, last;  // rows of the aggregates, [first, last)
  };

  TReportTemplate report_;
  platform::db::TDataSet* data_;
  bool current_only_;
  std::unique_ptr<TRows> rows_;
  std::vector<std::vector<Placed>> pages_;
};

// Paints one item (text, line, box, picture, code).
void PaintItem(QPainter& painter, const TPageItem& item);

}  // namespace ui::report
