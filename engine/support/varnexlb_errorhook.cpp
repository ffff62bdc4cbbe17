/*
 * Routes errors raised in the support library to whichever raiser has been installed, and keeps a
 * per-thread record of errors dropped on purpose. The raisers, the code reader and the hook are
 * process-wide atomics that may be replaced at any time. The swallowed record is thread-local, so
 * it needs no lock and shows one thread only what it dropped itself.
 */
#include "engine/support/varnexlb_errorhook.h"

#include <atomic>

namespace varnex {

namespace {
std::atomic<TVARNEXSupportErrorRaiser> raiser{nullptr};
std::atomic<TVARNEXSupportDetailedErrorRaiser> detailedRaiser{nullptr};
std::atomic<TVARNEXErrorCodeReader> codeReader{nullptr};
std::atomic<TVARNEXSwallowedErrorHook> swallowedHook{nullptr};

struct TSwallowedRecord {
  TVARNEXSwallowedError Last;
  uint64_t Count = 0;
};
thread_local TSwallowedRecord swallowed;

// Rethrows the exception in flight to learn its type, so it may only run while one is being
// handled. The support error is caught before std::exception, its base, because the other order
// would lose its code.
void Describe(TVARNEXSwallowedError& error) {
  try {
    throw;
  } catch (const EVARNEXSupportError& e) {
    error.Message = e.what();
    error.Code = e.ErrorCode();
  } catch (const std::exception& e) {
    error.Message = e.what();
    if (TVARNEXErrorCodeReader r = codeReader.load()) error.Code = r(e);
  } catch (...) {
    error.Message = "unknown exception";
  }
}
}  // namespace

void SetSupportErrorRaiser(TVARNEXSupportErrorRaiser r) { raiser.store(r); }
void SetSupportDetailedErrorRaiser(TVARNEXSupportDetailedErrorRaiser r) { detailedRaiser.store(r); }

[[noreturn]] void RaiseSupportError(uint16_t code, const std::string& message) {
  // The pointer is loaded once, so a concurrent reset to nullptr cannot slip between the test and
  // the call. Should the raiser return, the throw below still keeps the noreturn promise.
  if (TVARNEXSupportErrorRaiser r = raiser.load()) r(code, message);
  throw EVARNEXSupportError(code, message);
}

[[noreturn]] void RaiseSupportError(uint16_t code, const TVARNEXSupportErrorDetails& details) {
  if (TVARNEXSupportDetailedErrorRaiser r = detailedRaiser.load()) r(code, details);
  if (TVARNEXSupportErrorRaiser r = raiser.load()) r(code, details.Message);
  throw EVARNEXSupportError(code, details);
}

void SetSwallowedErrorCodeReader(TVARNEXErrorCodeReader r) { codeReader.store(r); }
void SetSwallowedErrorHook(TVARNEXSwallowedErrorHook h) { swallowedHook.store(h); }

void RecordSwallowedError(const char* where) noexcept {
  // Counted before anything that can allocate, so the count holds even when the details cannot be
  // stored.
  ++swallowed.Count;
  try {
    TVARNEXSwallowedError error;
    error.Where = where;
    if (std::current_exception()) Describe(error);
    swallowed.Last = error;
    if (TVARNEXSwallowedErrorHook h = swallowedHook.load()) h(error);
  } catch (...) {
    // Out of memory while recording: the count still tells that something was dropped.
  }
}

TVARNEXSwallowedError LastSwallowedError() { return swallowed.Last; }
uint64_t SwallowedErrorCount() { return swallowed.Count; }
void ClearSwallowedErrors() { swallowed = TSwallowedRecord{}; }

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
