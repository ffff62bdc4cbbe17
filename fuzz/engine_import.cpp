// The engine's import text: the tokenizer driven line by line as a table import drives it.
// The first byte is the field delimiter.
#include <string>

#include "engine/support/varnexlb_importparser.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varnex;
  if (size < 1) return 0;
  const std::string text(fuzz::Bytes(data + 1, size - 1));  // ends at the first zero
  TVARNEXImportParser parser(nullptr);
  parser.SetErrorCode(11309);
  parser.SetErrorContext("import data");
  parser.SetFieldDelimiter(static_cast<char>(data[0]));
  parser.SetExpression(text.c_str());
  try {
    for (uint8_t t = parser.NextToken(); t != itEnd; t = parser.NextToken()) {
      (void)parser.TokenAsString();
      (void)parser.CheckTokenSymbol("NULL");
      (void)parser.CurColumn();
      if (t == itLineFeed) parser.IncLine();
    }
  } catch (const EVARNEXSupportError&) {
    // An error is how bad input is refused.
  }
  return 0;
}
