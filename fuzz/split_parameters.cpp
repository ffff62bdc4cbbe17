// The client's parameter splitter, from a parameter text as a program start passes it.
#include <cstdlib>

#include "client/ClientRoutines.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(fuzz::Bytes(data, size));
  const std::vector<std::string> args = client::SplitParameters(text);
  // Splitting only removes quotes and backslashes: no argument outgrows the text.
  size_t total = 0;
  for (const std::string& a : args) total += a.size();
  if (total > text.size()) std::abort();
  return 0;
}
