// A scanner frame's bytes as SANE hands them over (client/views/ScanPdf FrameToImage).
// Layout: byte 0 the format (mod 3), byte 1 the depth (1, 8, 16, or the byte itself), bytes
// 2-3 bytes per line, 4-5 pixels per line, 6-7 lines (signed), little endian; the rest the
// frame's bytes.
#include <cstdlib>
#include <cstring>

#include "client/views/ScanPdf.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  client::views::TScanFrame frame;
  frame.format = data[0] % 3;
  frame.depth = data[1] % 4 == 0 ? 1 : data[1] % 4 == 1 ? 8 : data[1] % 4 == 2 ? 16 : data[1];
  frame.bytes_per_line = data[2] | data[3] << 8;
  frame.pixels_per_line = data[4] | data[5] << 8;
  std::int16_t lines;
  std::memcpy(&lines, data + 6, sizeof lines);
  frame.lines = lines;
  const std::string_view bytes = fuzz::Bytes(data + 8, size - 8);
  std::string error;
  const QImage image = client::views::FrameToImage(frame, bytes, 300, &error);
  if (image.isNull()) {
    if (error.empty()) std::abort();
    return 0;
  }
  // An image only of complete lines the bytes hold, as wide as the frame says.
  if (image.width() != frame.pixels_per_line) std::abort();
  if (static_cast<std::int64_t>(image.height()) * frame.bytes_per_line > static_cast<std::int64_t>(bytes.size()))
    std::abort();
  if (frame.lines >= 0 && image.height() > frame.lines) std::abort();
  return 0;
}
