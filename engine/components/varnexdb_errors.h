// The engine's exception at the components' level. EVARNEXEngineError itself lives with the
// engine managers (engine/storage/varnexen_errors.h), which build it under their error lock.
#pragma once

#include <cstdint>

#include "engine/storage/varnexen_errors.h"

namespace varnex {

// Raises EVARNEXEngineError with the code and the engine manager's last-error record.
[[noreturn]] void RaiseEngineError(std::uint16_t ErrorCode);

}  // namespace varnex
