/*
 * Turns a bare error code into a thrown engine exception.
 */
#include "engine/components/varnexdb_errors.h"

namespace varnex {

void RaiseEngineError(std::uint16_t ErrorCode) { throw EVARNEXEngineError(ErrorCode); }

}  // namespace varnex
