// An IP list file as "IP Text Liste importieren" reads it: the file's lines, then each
// line's address; an accepted address must come back as the same number from its canonical
// text.
#include <cstdlib>
#include <stdexcept>

#include "audit/NetCalc.h"
#include "audit/ztMain.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteScratchFile("ips.txt", fuzz::Bytes(data, size));
  std::vector<std::string> lines;
  try {
    lines = audit::TztMainFm::ReadIpListFile(path);
  } catch (const std::runtime_error&) {
    return 0;
  }
  for (const std::string& line : lines) {
    const auto num = audit::ParseIpv4(line);
    if (!num) continue;
    const std::string canonical = audit::NumToIp(*num);
    if (audit::ParseIpv4(canonical) != num || audit::IpToNum(canonical) != *num) std::abort();
  }
  return 0;
}
