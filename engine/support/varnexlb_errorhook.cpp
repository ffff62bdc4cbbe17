#include "engine/support/varnexlb_errorhook.h"

#include <atomic>

namespace varnex {

namespace {
std::atomic<TVARNEXSupportErrorRaiser> raiser{nullptr};
}  // namespace

void SetSupportErrorRaiser(TVARNEXSupportErrorRaiser r) { raiser.store(r); }

[[noreturn]] void RaiseSupportError(uint16_t code, const std::string& message) {
  if (TVARNEXSupportErrorRaiser r = raiser.load()) r(code, message);
  throw EVARNEXSupportError(code, message);
}

}  // namespace varnex
