// A grid's print settings (<store>.prn), as the print-settings folder hands them over.
#include <cstdlib>

#include "fuzz/fuzz_target.h"
#include "ui/GridPrint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const std::optional<ui::TPrintSettings> settings = ui::ParsePrintSettings(text);
  if (!settings) return 0;
  // What is written back reads back the same, and makes a page layout with room on it.
  const std::optional<ui::TPrintSettings> again = ui::ParsePrintSettings(ui::FormatPrintSettings(*settings));
  if (!again || !(*again == *settings)) std::abort();
  if (ui::PageLayoutOf(*settings).paintRectPoints().isEmpty()) std::abort();
  return 0;
}
