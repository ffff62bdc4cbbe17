// The codes a report draws: Code 128 (code set B) and QR codes (libqrencode).
#pragma once

#include <QPainter>
#include <QRectF>
#include <QString>

#include <vector>

namespace ui::report {

// Bar and space widths in modules, bar first, start and stop codes and the check symbol
// included; empty when the text holds a character outside code set B (printable ASCII).
std::vector<int> Code128Modules(const QString& text);
// The QR code of the text's UTF-8 bytes (error correction M) as rows of dark modules; empty
// when the text is too long for a QR code.
std::vector<std::vector<bool>> QRModules(const QString& text);

// Draw into `rect` with the quiet zones the codes need; false when the text cannot be coded
// (nothing is drawn then).
bool PaintCode128(QPainter& painter, const QRectF& rect, const QString& text);
bool PaintQRCode(QPainter& painter, const QRectF& rect, const QString& text);

}  // namespace ui::report
