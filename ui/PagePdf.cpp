#include "ui/PagePdf.h"

#include <QBuffer>
#include <QPdfWriter>

#include "platform/filewrite.h"

namespace ui {

bool PaintPages(const TPageSource& source, QPagedPaintDevice& device, QString* error) {
  QPainter painter;
  if (!painter.begin(&device)) {
    *error = QStringLiteral("Cannot start painting the pages");
    return false;
  }
  const int count = source.PageCount();
  for (int i = 0; i < count; ++i) {
    if (i > 0 && !device.newPage()) {
      painter.end();
      *error = QStringLiteral("Cannot start page %1").arg(i + 1);
      return false;
    }
    painter.save();
    // One unit is a point on any device (a printer paints at its own resolution).
    painter.scale(device.logicalDpiX() / 72.0, device.logicalDpiY() / 72.0);
    source.PaintPage(i, painter);
    painter.restore();
  }
  if (!painter.end()) {
    *error = QStringLiteral("Cannot finish the pages");
    return false;
  }
  return true;
}

bool PagesToPdf(TPageSource& source, const QPageLayout& layout, QByteArray* bytes, QString* error) {
  if (!source.Paginate(layout, error)) return false;
  bytes->clear();
  {
    QBuffer buffer(bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&buffer);
    pdf.setPdfVersion(QPagedPaintDevice::PdfVersion_1_6);
    pdf.setTitle(QString::fromLatin1(kPdfTitle));
    pdf.setCreator(QString::fromLatin1(kPdfCreator));
    pdf.setResolution(72);
    pdf.setPageLayout(layout);
    if (!PaintPages(source, pdf, error)) return false;
  }
  return true;
}

bool WritePagesToPdf(TPageSource& source, const QPageLayout& layout, const QString& path,
                     QString* error) {
  QByteArray bytes;
  if (!PagesToPdf(source, layout, &bytes, error)) return false;
  const platform::Status s = platform::ReplaceFile(
      path.toStdString(), std::string_view(bytes.constData(), size_t(bytes.size())), 0644);
  if (!s.ok()) {
    *error = QString::fromStdString(s.message());
    return false;
  }
  return true;
}

}  // namespace ui
