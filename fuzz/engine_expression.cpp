// The engine's expression parser: the input as a filter expression, parsed, verified
// against a record of every column type, evaluated and prepared as a filter.
#include <string>

#include "engine/support/tests/expr_harness.h"
#include "engine/support/varnexlb_filterprep.h"
#include "fuzz/fuzz_target.h"

namespace {

using namespace varnex;
using namespace varnex::testing_expr;

const Record& Columns() {
  static const Record record = EveryTypeRecord();
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the parse options and the verifier's switches.
  const uint8_t mode = data[0];
  const std::string text(fuzz::Bytes(data + 1, size - 1));
  const Record& record = Columns();
  auto load = [&](void*, TVARNEXExprToken* t) { record.Load(t); };
  TVARNEXExprToken* root = nullptr;
  TVARNEXExprToken* prepared = nullptr;
  try {
    TVARNEXExprParser parser(nullptr);
    parser.SetErrorCode(kInvalidFilterError);
    parser.SetErrorContext("filter expression");
    parser.SetExpression(text);
    parser.NextToken();
    root = parser.ParseExpression1(static_cast<TVARNEXParseModifiers>(mode & 0x3F));
    TVARNEXExprVerifier verifier(nullptr);
    verifier.SetOnVerifyField([&](TVARNEXExprToken* t) { return record.Verify(t); });
    verifier.VerifyExpression(root, mode & 0x40, true, mode & 0x80);
    EvaluateExpression(root, nullptr, 0, load);
    (void)ValueText(*root);
    std::vector<uint8_t> packed;
    PackExpression(root, packed);
    prepared = PrepareFilterExpression(root, 0, mode & 0x40, mode & 0x80, load);
    if (prepared != nullptr) EvaluateExpression(prepared, nullptr, 0, load);
  } catch (const EVARNEXSupportError&) {
    // An error is how bad input is refused.
  }
  FreeExpression(root);
  FreeExpression(prepared);
  return 0;
}
