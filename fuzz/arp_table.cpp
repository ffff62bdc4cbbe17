// The ARP table's text (/proc/net/arp) and the identifier texts of the settings row (walk
// start, the six objects), as the scanner reads them.
#include <cstdlib>

#include "fuzz/fuzz_target.h"
#include "platform/arp.h"
#include "snmp/SnmpMgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(fuzz::Bytes(data, size));
  for (const platform::ArpEntry& e : platform::ParseArpTable(text))
    if (!platform::IsHyphenMac(e.Mac)) std::abort();  // only well-formed MAC text becomes a table name
  std::vector<unsigned long> oid;
  if (tarvish::ParseOid(text, &oid) && tarvish::OidText(oid.data(), oid.size()) != text) std::abort();
  return 0;
}
