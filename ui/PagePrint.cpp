#include "ui/PagePrint.h"

#include <QPrinter>

namespace ui {

bool PrintPages(TPageSource& source, QPrinter& printer, QString* error) {
  if (!source.Paginate(printer.pageLayout(), error)) return false;
  printer.setDocName(source.Title());
  return PaintPages(source, printer, error);
}

}  // namespace ui
