#include "client/views/ScanPdf.h"

#include <QBuffer>
#include <QImageWriter>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/filewrite.h"

namespace client::views {

namespace {

inline constexpr int kMaxSide = 100000;

std::string Obj(int n, const std::string& body) { return std::to_string(n) + " 0 obj\n" + body + "\nendobj\n"; }

std::string Points(int pixels, int dpm) {
  const double dpi = dpm > 0 ? dpm * 0.0254 : 72.0;
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", pixels * 72.0 / dpi);
  return text;
}

}  // namespace

QImage FrameToImage(const TScanFrame& frame, std::string_view bytes, int dpi, std::string* error) {
  const auto fail = [error](const char* why) {
    if (error) *error = why;
    return QImage();
  };
  if (frame.format != 0 && frame.format != 1) return fail("unsupported frame format");
  if (frame.depth != 1 && frame.depth != 8 && frame.depth != 16) return fail("unsupported depth");
  if (frame.format == 1 && frame.depth == 1) return fail("unsupported depth");
  if (frame.pixels_per_line <= 0 || frame.pixels_per_line > kMaxSide || frame.bytes_per_line <= 0 ||
      frame.lines < -1 || frame.lines > kMaxSide)
    return fail("frame size out of range");
  const int channels = frame.format == 1 ? 3 : 1;
  const std::int64_t needed = frame.depth == 1 ? (std::int64_t{frame.pixels_per_line} + 7) / 8
                                               : std::int64_t{frame.pixels_per_line} * channels * (frame.depth / 8);
  if (frame.bytes_per_line < needed) return fail("too few bytes per line");
  std::int64_t lines = static_cast<std::int64_t>(bytes.size()) / frame.bytes_per_line;
  if (frame.lines >= 0 && lines > frame.lines) lines = frame.lines;
  if (lines <= 0 || lines > kMaxSide) return fail("no complete line");
  QImage image(frame.pixels_per_line, static_cast<int>(lines),
               channels == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
  if (image.isNull()) return fail("out of memory");
  for (int y = 0; y < lines; ++y) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data()) + std::int64_t{y} * frame.bytes_per_line;
    unsigned char* out = image.scanLine(y);
    for (int x = 0; x < frame.pixels_per_line * channels; ++x) {
      if (frame.depth == 1)
        out[x] = (in[x / 8] & (0x80 >> (x % 8))) ? 0 : 255;
      else if (frame.depth == 8)
        out[x] = in[x];
      else {  // 16 bits in the machine's byte order: the high byte
        std::uint16_t v;
        std::memcpy(&v, in + 2 * x, sizeof v);
        out[x] = static_cast<unsigned char>(v >> 8);
      }
    }
  }
  if (dpi > 0) {
    const int dpm = static_cast<int>(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
  }
  return image;
}

std::string ScanPdfBytes(const std::vector<QImage>& pages, std::string* error) {
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  const auto add = [&](int n, const std::string& body) {
    offsets.resize(static_cast<size_t>(n));
    offsets[static_cast<size_t>(n - 1)] = pdf.size();
    pdf += Obj(n, body);
  };
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) kids += std::to_string(4 + 3 * i) + " 0 R ";
  add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  add(3, std::string("<< /Creator (") + kScanPdfCreator + ") /Producer (Trivok) >>");
  for (size_t i = 0; i < pages.size(); ++i) {
    const QImage& page = pages[i];
    const QImage::Format f = page.format();
    const bool gray = f == QImage::Format_Grayscale8 || f == QImage::Format_Grayscale16 || f == QImage::Format_Mono ||
                      f == QImage::Format_MonoLSB || f == QImage::Format_Alpha8 ||
                      (f == QImage::Format_Indexed8 && page.isGrayscale());
    const QImage pixels = page.convertToFormat(gray ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kScanJpegQuality);
    if (pixels.isNull() || !writer.write(pixels)) {
      if (error) *error = "JPEG: " + writer.errorString().toStdString();
      return {};
    }
    const int n = 4 + 3 * static_cast<int>(i);
    const std::string w = Points(pixels.width(), page.dotsPerMeterX());
    const std::string h = Points(pixels.height(), page.dotsPerMeterY());
    add(n, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h + "] /Resources << /XObject << /Im0 " +
               std::to_string(n + 2) + " 0 R >> >> /Contents " + std::to_string(n + 1) + " 0 R >>");
    const std::string content = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q\n";
    add(n + 1, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
    add(n + 2, "<< /Type /XObject /Subtype /Image /Width " + std::to_string(pixels.width()) + " /Height " +
                   std::to_string(pixels.height()) + " /ColorSpace " + (gray ? "/DeviceGray" : "/DeviceRGB") +
                   " /BitsPerComponent 8 /Filter /DCTDecode /Length " + std::to_string(jpeg.size()) +
                   " >>\nstream\n" + std::string(jpeg.constData(), static_cast<size_t>(jpeg.size())) + "\nendstream");
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (const size_t o : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R /Info 3 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

bool WriteScanPdf(const std::vector<QImage>& pages, const std::string& path, std::string* error) {
  const std::string pdf = ScanPdfBytes(pages, error);
  if (pdf.empty()) return false;
  const platform::Status s = platform::ReplaceFile(path, pdf, 0600);
  if (!s.ok() && error) *error = s.message();
  return s.ok();
}

}  // namespace client::views
