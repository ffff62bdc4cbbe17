#pragma once
// Pages to show, print or export: what a report, a grid's print or a pivot's print
// hands to the preview window, the printer and the PDF writer.

#include <QPainter>
#include <QPageLayout>
#include <QString>

namespace ui {

class TPageSource {
 public:
  virtual ~TPageSource() = default;

  // Lays the pages out for `layout` (paper, orientation, margins); false with `error`
  // set when the data could not be read. Called again after the layout changes.
  virtual bool Paginate(const QPageLayout& layout, QString* error) = 0;
  virtual int PageCount() const = 0;
  // Paints page `index` (0-based) at 1/72 inch per unit into the printable area, whose
  // top left corner is the painter's origin.
  virtual void PaintPage(int index, QPainter& painter) const = 0;
  // The texts on page `index`, in reading order, for the preview's find.
  virtual QStringList PageTexts(int index) const = 0;
  // Title for the window and the PDF.
  virtual QString Title() const = 0;
};

}  // namespace ui
