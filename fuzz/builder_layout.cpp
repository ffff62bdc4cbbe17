// The query builder's stored layout (QBUILDER of TQUERYS), as a stored row hands it over.
#include <cstdlib>
#include <string>

#include "ui/QueryBuilder.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto layout = ui::ParseBuilderLayout(text);
  if (!layout) return 0;
  // What is written back reads back the same.
  const auto again = ui::ParseBuilderLayout(ui::FormatBuilderLayout(*layout));
  if (!again || !(*again == *layout)) std::abort();
  return 0;
}
