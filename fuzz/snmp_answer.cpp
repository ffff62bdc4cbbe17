// An SNMP answer's PDU as a device sends it: net-snmp parses it, the scanner reads its
// objects as text and makes them what the tables store.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "snmp/Data.h"
#include "snmp/SnmpMgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tarvish::TSnmpManager init;  // sets the library up once
  // A bad PDU is no news here: its log lines go to a handler that drops them.
  static const bool quiet = netsnmp_register_loghandler(NETSNMP_LOGHANDLER_NONE, LOG_DEBUG) != nullptr;
  (void)quiet;
  std::vector<u_char> bytes(data, data + size);
  netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_RESPONSE);
  pdu->version = SNMP_VERSION_2c;
  size_t length = bytes.size();
  if (snmp_pdu_parse(pdu, bytes.data(), &length) == 0) {
    std::uint32_t addr = 0;
    std::uint16_t port = 0;
    const tarvish::TSnmpResponse r = tarvish::ReadAnswer(pdu, 1, &addr, &port);
    for (const tarvish::TSnmpObject& o : r.Objects) {
      std::vector<unsigned long> oid;
      // Every identifier read back parses to itself.
      if (!o.Oid.empty() && tarvish::ParseOid(o.Oid, &oid) && tarvish::OidText(oid.data(), oid.size()) != o.Oid)
        std::abort();
      const std::string stored = tarvish::CutToWidth(tarvish::ValueToAnsi(o.Value), 255);
      if (stored.size() > 255 || tarvish::ValueTypeName(o.Type).empty()) std::abort();
    }
  }
  snmp_free_pdu(pdu);
  return 0;
}
