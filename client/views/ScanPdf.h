// The scanner's pages: a SANE frame's bytes as an image, and the multi-page PDF of our own
// making (one page per image, each a DCTDecode JPEG at quality 75; the creator in the
// document's information).
//
// PDF layout written by ScanPdfBytes (PDF 1.4, one cross-reference section):
//   1 0 obj  Catalog  /Pages 2 0 R
//   2 0 obj  Pages    /Kids [page objects] /Count n
//   3 0 obj  Info     /Creator (Malvorn's Trivok 3.0) /Producer (Trivok)
//   then per page i (from 0): 4+3i Page (/MediaBox in points from the image's dots per
//   inch, /Resources /XObject /Im0), 5+3i its content stream ("q w 0 0 h 0 0 cm /Im0 Do Q"),
//   6+3i the image XObject (/DeviceGray or /DeviceRGB, 8 bits, /DCTDecode).
#pragma once

#include <QImage>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace client::views {

inline constexpr const char* kScanPdfCreator = "Malvorn's Trivok 3.0";
inline constexpr int kScanJpegQuality = 75;

// What sane_get_parameters says of a frame (the values SANE gives, unchecked).
struct TScanFrame {
  int format = 0;  // 0 gray, 1 RGB (SANE_FRAME_GRAY, SANE_FRAME_RGB); others refused
  int bytes_per_line = 0;
  int pixels_per_line = 0;
  int lines = 0;  // -1: unknown, the bytes decide
  int depth = 0;  // 1, 8 or 16
};

// The image of a frame's bytes: gray 1 bit (1 is black), 8 or 16 bits as Grayscale8, RGB 8
// or 16 bits as RGB888; dots per inch set. A null image, and the reason in *error, for
// parameters that do not describe the bytes (a size out of range, too few bytes per line, a
// format or depth SANE does not define for one-pass frames). Lines beyond the bytes are cut.
QImage FrameToImage(const TScanFrame& frame, std::string_view bytes, int dpi, std::string* error);

// The PDF of the pages; empty (and *error) when a page cannot be encoded.
std::string ScanPdfBytes(const std::vector<QImage>& pages, std::string* error);
// Written to path as a whole (replaced atomically, mode 0600); false and *error otherwise.
bool WriteScanPdf(const std::vector<QImage>& pages, const std::string& path, std::string* error);

}  // namespace client::views
