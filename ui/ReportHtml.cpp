/*
 * Turns a report into one HTML text and can put that text into a file. Pagination runs first and
 * decides the pages; each page then becomes a section of the paper's size, and the items handed
 * out for it become positioned elements inside. Texts turn into div boxes, pictures and codes are
 * drawn by the shared painting code and embedded, while lines and boxes are gathered into one SVG
 * at the end of the section.
 */
#include "ui/ReportHtml.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include "platform/filewrite.h"

namespace ui::report {

namespace {

// The number is written with a decimal point whatever the locale, since CSS and SVG would misread
// a decimal comma.
QString Num(double v) { return QString::number(v, 'f', 2); }

QString Css(const QColor& c) { return c.name(QColor::HexRgb); }

// A picture or a code drawn at four pixels per point, as a data address.
QString ImageAddress(const TPageItem& item) {
  // An item of 50.3 by 20 pt gives 201 by 80 pixels. At least one pixel is kept, because an image
  // without width or height cannot be painted.
  const QSize size(std::max(1, int(item.rect.width() * 4)), std::max(1, int(item.rect.height() * 4)));
  // A side of 2001 pt gives 8004 pixels, over the limit; the empty result makes the caller leave
  // the image out.
  if (size.width() > 8000 || size.height() > 8000) return {};
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    // PaintItem works in points, so the painter is scaled; the image covers just this item, so its
    // box moves to the origin.
    painter.scale(4, 4);
    TPageItem at_origin = item;
    at_origin.rect.moveTopLeft(QPointF(0, 0));
    PaintItem(painter, at_origin);
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

}  // namespace

bool ReportHtml(TReportPages& pages, const QPageLayout& layout, QByteArray* bytes, QString* error) {
  // The pages must be laid out for this layout before their count and items are read; on failure
  // bytes stays untouched.
  if (!pages.Paginate(layout, error)) return false;
  const QRectF paper = layout.fullRect(QPageLayout::Point);
  const QRectF printable = layout.paintRect(QPageLayout::Point);
  QString html;
  html += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\"/>\n<title>" + pages.Title().toHtmlEscaped() +
          "</title>\n<style>\n"
          "body { background: #808080; margin: 0; }\n"
          ".page { position: relative; background: #FFFFFF; margin: 12pt auto; overflow: hidden; }\n"
          ".page div, .page img, .page svg { position: absolute; }\n"
          ".page div { overflow: hidden; white-space: pre-wrap; display: flex; align-items: center; }\n"
          "</style>\n</head>\n<body>\n";
  for (int i = 0; i < pages.PageCount(); ++i) {
    html += QStringLiteral("<section class=\"page\" style=\"width: %1pt; height: %2pt\">\n")
                .arg(Num(paper.width()), Num(paper.height()));
    QString svg;
    pages.Items(i, [&](const TPageItem& item) {
      const TObject& o = *item.object;
      // Items are placed relative to the printable area, while the section is the whole paper, so
      // the margins are added: with a left margin of 28 pt an item at 10 lands at 38.
      const QRectF r = item.rect.translated(printable.topLeft());
      const QString box = QStringLiteral("left: %1pt; top: %2pt; width: %3pt; height: %4pt")
                              .arg(Num(r.left()), Num(r.top()), Num(r.width()), Num(r.height()));
      const double line = std::max(0.1, o.line_width * 72.0 / 25.4);
      switch (o.kind) {
        case TObjectKind::Line:
          svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\" stroke=\"%5\" stroke-width=\"%6\"/>\n")
                     .arg(Num(r.left()), Num(r.top()), Num(r.right()), Num(r.bottom()), Css(o.color), Num(line));
          return;
        case TObjectKind::Rect:
          svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" stroke=\"%5\" "
                                "stroke-width=\"%6\" fill=\"%7\"/>\n")
                     .arg(Num(r.left()), Num(r.top()), Num(r.width()), Num(r.height()), Css(o.color), Num(line),
                          o.fill.isValid() ? Css(o.fill) : QStringLiteral("none"));
          return;
        case TObjectKind::Picture:
        case TObjectKind::Barcode128:
        case TObjectKind::QRCode: {
          const QString src = ImageAddress(item);
          if (!src.isEmpty())
            html += QStringLiteral("<img style=\"%1\" alt=\"%2\" src=\"%3\"/>\n")
                        .arg(box, item.text.toHtmlEscaped(), src);
          return;
        }
        case TObjectKind::Text:
        case TObjectKind::Field: {
          // The family stands in single quotes inside a double-quoted attribute, so both kinds of
          // quote are taken out of the name.
          QString style = box + QStringLiteral("; font-family: '%1'; font-size: %2pt; color: %3")
                                    .arg(QString(o.font.family).remove('\'').remove('"').toHtmlEscaped(),
                                         Num(o.font.size), Css(o.color));
          if (o.font.bold) style += "; font-weight: bold";
          if (o.font.italic) style += "; font-style: italic";
          if (o.fill.isValid()) style += "; background: " + Css(o.fill);
          if (o.frame) style += QStringLiteral("; box-sizing: border-box; border: %1pt solid %2").arg(Num(line), Css(o.color));
          style += o.align == TAlign::Center  ? "; justify-content: center; text-align: center"
                   : o.align == TAlign::Right ? "; justify-content: flex-end; text-align: right"
                                              : "";
          // Both arguments are filled in one call, so a %1 that occurs in the report's text is not
          // taken for a placeholder.
          html += QStringLiteral("<div style=\"%1\">%2</div>\n").arg(style, item.text.toHtmlEscaped());
          return;
        }
      }
    });
    if (!svg.isEmpty())
      html += QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" style=\"left: 0; top: 0\" width=\"%1pt\" "
                             "height=\"%2pt\" viewBox=\"0 0 %1 %2\">\n")
                  .arg(Num(paper.width()), Num(paper.height())) +
              svg + "</svg>\n";
    html += "</section>\n";
  }
  html += "</body>\n</html>\n";
  *bytes = html.toUtf8();
  return true;
}

bool WriteReportHtml(TReportPages& pages, const QPageLayout& layout, const QString& path, QString* error) {
  QByteArray bytes;
  if (!ReportHtml(pages, layout, &bytes, error)) return false;
  // The HTML is complete in memory before this call, so a failed layout never reaches the file.
  const platform::Status s = platform::ReplaceFile(
      path.toStdString(), std::string_view(bytes.constData(), size_t(bytes.size())), 0644);
  if (!s.ok()) {
    *error = QString::fromStdString(s.message());
    return false;
  }
  return true;
}

}  // namespace ui::report
