#pragma once
// A page source to a printer (and, through PagePdf, to PDF).

#include "ui/PagePdf.h"

class QPrinter;

namespace ui {

// Paginates `source` for the printer's page layout and prints it as one job.
bool PrintPages(TPageSource& source, QPrinter& printer, QString* error);

}  // namespace ui
