// The EDID decoder, on blocks of any length as a monitor or the kernel hands them over.
#include "collectors/Sorvik_EDID.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sorvik::TEDIDRecord record;
  sorvik::DecodeEDID(data, size, record);
  return 0;
}
