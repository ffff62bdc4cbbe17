#pragma once
// A page source to PDF (Qt Gui only, no printer).

#include <QByteArray>
#include <QPageLayout>
#include <QString>

#include "ui/PageSource.h"

class QPagedPaintDevice;

namespace ui {

inline constexpr const char* kPdfTitle = "Malvorn Trivok PDF Report";
inline constexpr const char* kPdfCreator = "Malvorn Software Tools";

// Paints every page of an already paginated source on `device`, whose page layout the source
// was paginated for. False with `error` when the device cannot be painted on.
bool PaintPages(const TPageSource& source, QPagedPaintDevice& device, QString* error);

// Paginates `source` for `layout` into one PDF in memory (title kPdfTitle, creator kPdfCreator).
bool PagesToPdf(TPageSource& source, const QPageLayout& layout, QByteArray* bytes, QString* error);
// Paginates `source` for `layout` and writes it as one PDF (title kPdfTitle, creator
// kPdfCreator) to `path`, replacing it as a whole: on any failure the file is as it was.
bool WritePagesToPdf(TPageSource& source, const QPageLayout& layout, const QString& path,
                     QString* error);

}  // namespace ui
