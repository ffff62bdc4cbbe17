// Queries of the native API that the collectors make beyond the binder (Sorvik_Windows).
#pragma once

#include <cstdint>
#include <vector>

namespace sorvik {

// The processor performance distribution (system information class 100) into Buffer.
// False with an empty buffer when the system does not offer it (never here).
bool GetProcessorPerfDistribution(std::vector<uint8_t>& Buffer);

}  // namespace sorvik
