#include "engine/support/varnexlb_errorhook.h"

#include <atomic>

namespace varnex {

namespace {
std::atomic<TVARNEXSupportErrorRaiser> raiser{nullptr};
std::atomic<TVARNEXSupportDetailedErrorRaiser> detailedRaiser{nullptr};
}  // namespace

void SetSupportErrorRaiser(TVARNEXSupportErrorRaiser r) { raiser.store(r); }
void SetSupportDetailedErrorRaiser(TVARNEXSupportDetailedErrorRaiser r) { detailedRaiser.store(r); }

[[noreturn]] void RaiseSupportError(uint16_t code, const std::string& message) {
  if (TVARNEXSupportErrorRaiser r = raiser.load()) r(code, message);
  throw EVARNEXSupportError(code, message);
}

[[noreturn]] void RaiseSupportError(uint16_t code, const TVARNEXSupportErrorDetails& details) {
  if (TVARNEXSupportDetailedErrorRaiser r = detailedRaiser.load()) r(code, details);
  if (TVARNEXSupportErrorRaiser r = raiser.load()) r(code, details.Message);
  throw EVARNEXSupportError(code, details);
}

void TVARNEXErrorSettings::RaiseInContext(const std::string& message, uint32_t line, uint32_t column) const {
  TVARNEXSupportErrorDetails d;
  d.Message = message + " in " + FErrorContext;
  d.TableName = FErrorTableName;
  d.DatabaseName = FErrorDBName;
  d.Line = line;
  d.Column = column;
  RaiseSupportError(FErrorCode, d);
}

}  // namespace varnex
