// libFuzzer entry point: any bytes as one SQL text, split into statements at ";" the way a
// script runner does, and by the shell's statement splitter. A parse error is a normal outcome; a crash or a leak is not. The same
// text also goes through the masking of ENCRYPTED WITH literals.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/sql/varnexsq_scriptsplit.h"
#include "engine/sql/varnexsq_statement.h"
#include "engine/support/varnexlb_errorhook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // Masking the secrets of any text ends, and masking again changes nothing.
  const std::string masked = varnex::MaskSQLSecrets(text);
  if (varnex::MaskSQLSecrets(masked) != masked) std::abort();
  // The shell's statement boundaries move forward and stay inside the text.
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = varnex::SQLStatementEnd(text, pos);
    if (end == std::string::npos) break;
    if (end <= pos || end > text.size()) std::abort();
    pos = end;
  }
  varnex::TVARNEXStatementManager statement("Fuzz");
  for (int i = 0; i < 64 && !text.empty(); ++i) {
    try {
      statement.ParseStatement(text);
      const std::string rest = statement.Rest();
      if (rest.size() >= text.size()) break;
      text = rest;
    } catch (const varnex::EVARNEXSupportError&) {
      break;
    }
  }
  return 0;
}
