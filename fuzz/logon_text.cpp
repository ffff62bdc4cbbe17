// The client's Logon value (host and server choice), from the text the user's store holds.
#include <cstdlib>

#include "client/DM.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(fuzz::Bytes(data, size));
  const client::TLogonData parsed = client::ParseLogon(text);
  // What is written back reads back the same.
  if (!(client::ParseLogon(client::FormatLogon(parsed)) == parsed)) std::abort();
  return 0;
}
