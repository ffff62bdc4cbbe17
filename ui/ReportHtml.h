// A report's pages as one HTML file of our own: each page a box of the paper's size with
// its texts placed where the PDF has them, lines and boxes as SVG, pictures and codes as
// PNG images inside the file. Written as a whole: on a failure the file is as it was.
#pragma once

#include <QPageLayout>
#include <QString>

#include "ui/ReportRender.h"

namespace ui::report {

// The same HTML in memory.
bool ReportHtml(TReportPages& pages, const QPageLayout& layout, QByteArray* bytes, QString* error);
bool WriteReportHtml(TReportPages& pages, const QPageLayout& layout, const QString& path, QString* error);

}  // namespace ui::report
