/*
 * Turns text into bar widths or a grid of dark squares and paints these as black rectangles. The
 * encoding functions count in modules and know no sizes; the painting functions divide the target
 * rectangle by the module count, quiet zones included, to get the size of one module. An empty
 * encoding means the text cannot be coded, and painting then returns false before it touches the
 * painter.
 */
#include "ui/ReportBarcode.h"

#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace ui::report {

namespace {

// Widths of the 107 Code 128 symbols: values 0..102, start A, B, C (103..105), stop (106).
constexpr const char* kCode128[] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};
// A symbol's value is its index in kCode128, so start and stop are looked up like data.
constexpr int kStartB = 104, kStop = 106;
constexpr int kCode128Quiet = 10, kQRQuiet = 4;

}  // namespace

// The check symbol is the start value plus each value times its position, modulo 103. For "A"
// (value 33) that is 104 + 1 * 33 = 137, giving 34, so the symbols are 104, 33, 34, 106.
std::vector<int> Code128Modules(const QString& text) {
  std::vector<int> values{kStartB};
  for (const QChar c : text) {
    if (c.unicode() < 32 || c.unicode() > 127) return {};
    values.push_back(c.unicode() - 32);
  }
  if (text.isEmpty()) return {};
  int check = kStartB;
  for (size_t i = 1; i < values.size(); ++i) check += int(i) * values[i];
  values.push_back(check % 103);
  values.push_back(kStop);
  std::vector<int> modules;
  for (const int v : values)
    for (const char* w = kCode128[v]; *w; ++w) modules.push_back(*w - '0');
  return modules;
}

std::vector<std::vector<bool>> QRModules(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  if (utf8.isEmpty()) return {};
  // Version 0 lets the library pick the size. The library allocates the result, so QRcode_free has
  // to release it.
  std::unique_ptr<QRcode, void (*)(QRcode*)> code(
      QRcode_encodeData(int(utf8.size()), reinterpret_cast<const unsigned char*>(utf8.constData()), 0, QR_ECLEVEL_M),
      QRcode_free);
  if (!code) return {};
  std::vector<std::vector<bool>> rows(size_t(code->width), std::vector<bool>(size_t(code->width)));
  // Only the lowest bit of a data byte tells dark from light; the others must be masked off.
  for (int y = 0; y < code->width; ++y)
    for (int x = 0; x < code->width; ++x) rows[size_t(y)][size_t(x)] = code->data[y * code->width + x] & 1;
  return rows;
}

bool PaintCode128(QPainter& painter, const QRectF& rect, const QString& text) {
  const std::vector<int> modules = Code128Modules(text);
  if (modules.empty()) return false;
  int total = 2 * kCode128Quiet;
  for (const int m : modules) total += m;
  const double unit = rect.width() / total;
  double x = rect.left() + kCode128Quiet * unit;
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  for (size_t i = 0; i < modules.size(); ++i) {
    const double w = modules[i] * unit;
    // Even entries are bars, odd ones spaces. Symbols have six widths, so each starts on a bar
    // again; the stop symbol has seven and ends with one.
    if (i % 2 == 0) painter.drawRect(QRectF(x, rect.top(), w, rect.height()));
    x += w;
  }
  painter.restore();
  return true;
}

bool PaintQRCode(QPainter& painter, const QRectF& rect, const QString& text) {
  const auto rows = QRModules(text);
  if (rows.empty()) return false;
  const int n = int(rows.size()) + 2 * kQRQuiet;
  // Modules must stay square, so the shorter side sets the unit, and the code sits at the top left
  // of a longer rectangle.
  const double side = std::min(rect.width(), rect.height());
  const double unit = side / n;
  const QPointF origin = rect.topLeft() + QPointF(kQRQuiet * unit, kQRQuiet * unit);
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows.size(); ++x)
      if (rows[y][x]) painter.drawRect(QRectF(origin.x() + x * unit, origin.y() + y * unit, unit, unit));
  painter.restore();
  return true;
}

}  // namespace ui::report
