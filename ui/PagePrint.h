#pragma once
// A page source to PDF or to a printer.

#include <QPageLayout>
#include <QString>

#include "ui/PageSource.h"

class QPagedPaintDevice;
class QPrinter;

namespace ui {

inline constexpr const char* kPdfTitle = "Malvorn Trivok PDF Report";
inline constexpr const char* kPdfCreator = "Malvorn Software Tools";

// Paints every page of an already paginated source on `device`, whose page layout the source
// was paginated for. False with `error` when the device cannot be painted on.
bool PaintPages(const TPageSource& source, QPagedPaintDevice& device, QString* error);

// Paginates `source` for `layout` and writes it as one PDF (title kPdfTitle, creator
// kPdfCreator) to `path`, replacing it as a whole: on any failure the file is as it was.
bool WritePagesToPdf(TPageSource& source, const QPageLayout& layout, const QString& path,
                     QString* error);

// Paginates `source` for the printer's page layout and prints it as one job.
bool PrintPages(TPageSource& source, QPrinter& printer, QString* error);

}  // namespace ui
