// The query builder's reading of SQL text (a stored QUERYSQL or what the user typed).
#include <cstdlib>
#include <string>

#include "ui/QueryBuilder.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto sql = ui::ParseBuilderSql(text);
  if (!sql) return 0;
  // What is written back reads back the same.
  const auto again = ui::ParseBuilderSql(ui::FormatBuilderSql(*sql));
  if (!again || !(*again == *sql)) std::abort();
  return 0;
}
