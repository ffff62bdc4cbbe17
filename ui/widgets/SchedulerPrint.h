// The scheduler's print: its events on pages, one week a page (seven day boxes with the
// day's events by start) or one month a page (six weeks of cells), for PrintPreview's
// cSchedular (SetSchedulerPrint) and the PDF writer.
#pragma once

#include <QDate>

#include <vector>

#include "ui/PageSource.h"
#include "ui/SchedulerLayout.h"

namespace ui {

class TSchedulerWidget;

enum class TSchedulerPrintLayout { Week, Month };

class TSchedulerPages : public TPageSource {
 public:
  // `pages` weeks from the week of `first`, or months from its month.
  TSchedulerPages(std::vector<TSchedulerEvent> events, TSchedulerPrintLayout layout, const QDate& first, int pages,
                  QString title);
  bool Paginate(const QPageLayout& layout, QString* error) override;
  int PageCount() const override { return static_cast<int>(pages_.size()); }
  void PaintPage(int index, QPainter& painter) const override;
  QStringList PageTexts(int index) const override;
  QString Title() const override { return title_; }

 private:
  struct TDayLines {
    QDate Day;
    QStringList Lines;
  };
  struct TPage {
    QString Heading;
    std::vector<TDayLines> Days;
  };
  std::vector<TSchedulerEvent> events_;
  TSchedulerPrintLayout layout_;
  QDate first_;
  int count_;
  QString title_;
  QSizeF size_;
  std::vector<TPage> pages_;
};

// The pages of what a scheduler widget shows: its month, or its year's twelve, in month
// layout, else its weeks.
std::unique_ptr<TSchedulerPages> SchedulerPagesOf(const TSchedulerWidget& widget, const QString& title);
// Plugs SchedulerPagesOf into PrintPreview's cSchedular.
void RegisterSchedulerPrint();

}  // namespace ui
