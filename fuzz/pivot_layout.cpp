// A pivot grid's stored layout (PivotStore), as the user's store hands it over.
#include <cstdlib>

#include "fuzz/fuzz_target.h"
#include "ui/GridLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const std::optional<ui::TPivotLayout> layout = ui::ParsePivotLayout(text);
  if (!layout) return 0;
  // What is written back reads back the same.
  const std::optional<ui::TPivotLayout> again = ui::ParsePivotLayout(ui::FormatPivotLayout(*layout));
  if (!again || !(*again == *layout)) std::abort();
  return 0;
}
