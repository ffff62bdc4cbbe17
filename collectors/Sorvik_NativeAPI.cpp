#include "collectors/Sorvik_NativeAPI.h"

namespace sorvik {

bool GetProcessorPerfDistribution(std::vector<uint8_t>& Buffer) {
  Buffer.clear();  // no native API on this system
  return false;
}

}  // namespace sorvik
