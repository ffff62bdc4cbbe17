#include "snmp/SnmpMgr.h"

#include "client/ClientRoutines.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/snmp_transport.h>
#include <arpa/inet.h>
#include <sys/select.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <mutex>

namespace tarvish {

static_assert(sizeof(oid) == sizeof(unsigned long), "net-snmp's oid is an unsigned long");

namespace {

void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    // No user or system snmp.conf, no persistent state, no MIB files: identifiers stay numeric.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_WARNINGS, 0);
    // What the library still makes at start (its certificate index folder) goes to the user's
    // private temp folder, not to /var/lib/snmp.
    static const std::string state = client::GetTempDir().empty() ? std::string() : client::GetTempDir() + "/snmp";
    if (!state.empty()) netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PERSISTENT_DIR, state.c_str());
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_ERRORS, 0);
    // As net-snmp's own tools do for "-m ''": no MIB modules.
    setenv("MIBS", "", 1);
    netsnmp_set_mib_directory("");
    init_snmp("tarvish");
  });
}

std::string Hex(const unsigned char* p, std::size_t n) {
  std::string out;
  char buf[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", p[i]);
    out += buf;
  }
  return out;
}

std::string ValueText(const netsnmp_variable_list* v) {
  switch (v->type) {
    case ASN_OCTET_STR:
      return std::string(reinterpret_cast<const char*>(v->val.string), v->val_len);
    case ASN_INTEGER:
      return std::to_string(*v->val.integer);
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER:
      return std::to_string(static_cast<unsigned long>(*v->val.integer) & 0xFFFFFFFFul);
    case ASN_COUNTER64:
      return std::to_string((static_cast<unsigned long long>(v->val.counter64->high) << 32) |
                            (v->val.counter64->low & 0xFFFFFFFFul));
    case ASN_OBJECT_ID:
      return OidText(v->val.objid, v->val_len / sizeof(oid));
    case ASN_IPADDRESS:
      if (v->val_len == 4) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", v->val.string[0], v->val.string[1], v->val.string[2],
                      v->val.string[3]);
        return buf;
      }
      return Hex(v->val.string, v->val_len);
    case ASN_NULL:
    case SNMP_NOSUCHOBJECT:
    case SNMP_NOSUCHINSTANCE:
    case SNMP_ENDOFMIBVIEW:
      return {};
    default:
      return Hex(v->val.string, v->val_len);
  }
}

std::string SessionError(void* sess) {
  int lib = 0, sys = 0;
  char* text = nullptr;
  snmp_sess_error(sess, &lib, &sys, &text);
  std::string s = text ? text : "SNMP error";
  free(text);
  return s;
}

}  // namespace

bool ParseOid(const std::string& text, std::vector<unsigned long>* out) {
  out->clear();
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned long long n = 0;
    std::size_t digits = 0;
    const std::size_t first = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
      n = n * 10 + static_cast<unsigned>(text[i] - '0');
      if (n > 0xFFFFFFFFull) return false;
    }
    // A leading zero is no text an agent answers with: the OID would never compare equal.
    if (digits == 0 || (digits > 1 && text[first] == '0') || out->size() == MAX_OID_LEN) return false;
    out->push_back(static_cast<unsigned long>(n));
    if (i < text.size() && (text[i] != '.' || ++i == text.size())) return false;
  }
  return !out->empty();
}

std::string OidText(const unsigned long* o, std::size_t len) {
  std::string s;
  for (std::size_t i = 0; i < len; ++i) {
    if (i) s += '.';
    s += std::to_string(o[i]);
  }
  return s;
}

TSnmpResponse ReadAnswer(const void* p, std::int32_t reqid, std::uint32_t* from_addr, std::uint16_t* from_port) {
  const auto* pdu = static_cast<const netsnmp_pdu*>(p);
  TSnmpResponse r;
  r.RequestId = reqid;
  r.Version = pdu->version == SNMP_VERSION_3 ? snmpverV3 : pdu->version == SNMP_VERSION_2c ? snmpverV2c : snmpverV1;
  if (pdu->community) r.Community.assign(reinterpret_cast<const char*>(pdu->community), pdu->community_len);
  if (pdu->securityName) r.User.assign(pdu->securityName, pdu->securityNameLen);
  r.SecurityLevel = pdu->securityLevel;
  r.ErrorStatus = static_cast<int>(pdu->errstat);
  r.ErrorIndex = static_cast<int>(pdu->errindex);
  r.ErrorDescription = snmp_errstring(static_cast<int>(pdu->errstat));
  *from_addr = 0;
  *from_port = 0;
  if (pdu->transport_data && pdu->transport_data_length >= static_cast<int>(sizeof(netsnmp_indexed_addr_pair))) {
    const auto* pair = static_cast<const netsnmp_indexed_addr_pair*>(pdu->transport_data);
    if (pair->remote_addr.sa.sa_family == AF_INET) {
      *from_addr = pair->remote_addr.sin.sin_addr.s_addr;
      *from_port = pair->remote_addr.sin.sin_port;
      char buf[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &pair->remote_addr.sin.sin_addr, buf, sizeof buf);
      r.SourceAddress = buf;
      r.SourcePort = ntohs(*from_port);
    }
  }
  for (const netsnmp_variable_list* v = pdu->variables; v; v = v->next_variable)
    r.Objects.push_back({OidText(v->name, v->name_length), ValueText(v), v->type});
  return r;
}

struct TSnmpCallbacks {
  static int Answer(int operation, netsnmp_session*, int reqid, netsnmp_pdu* pdu, void* magic) {
    static_cast<TSnmpManager*>(magic)->Handle(operation, reqid, pdu);
    return 1;
  }
};

TSnmpManager::TSnmpManager() { InitLibrary(); }

TSnmpManager::~TSnmpManager() {
  close_pending_ = false;
  in_callback_ = 0;
  CloseNow();
}

void TSnmpManager::Reset() {
  Deactivate();
  Community = "public";
  RemotePort = 161;
  SnmpVersion = snmpverV1;
  User.clear();
  Password.clear();
  RemoteHost.clear();
  Timeout = 0;
  WalkLimit = 0;
  Objects.clear();
}

void TSnmpManager::Activate() {
  Deactivate();
  if (close_pending_) CloseNow();
  in_addr a{};
  if (inet_pton(AF_INET, RemoteHost.c_str(), &a) != 1) throw ESnmpError("Invalid remote host: " + RemoteHost);
  if (RemotePort <= 0 || RemotePort > 65535) throw ESnmpError("Invalid remote port: " + std::to_string(RemotePort));
  broadcast_ = a.s_addr == INADDR_BROADCAST;
  target_addr_ = a.s_addr;
  target_port_ = htons(static_cast<std::uint16_t>(RemotePort));

  netsnmp_session s;
  snmp_sess_init(&s);
  std::string peer = "udp:" + RemoteHost + ":" + std::to_string(RemotePort);
  s.peername = peer.data();
  s.retries = 0;
  s.timeout = static_cast<long>(Timeout > 0 ? Timeout : kBroadcastListenSeconds) * 1000000L;
  if (broadcast_) s.flags |= SNMP_FLAGS_UDP_BROADCAST;
  std::string community = Community, user = User;
  if (SnmpVersion == snmpverV3) {
    if (Password.size() < USM_LENGTH_P_MIN) throw ESnmpError("The SNMPv3 password needs at least 8 characters");
    s.version = SNMP_VERSION_3;
    s.securityName = user.data();
    s.securityNameLen = user.size();
    s.securityLevel = SNMP_SEC_LEVEL_AUTHPRIV;
    s.securityAuthProto = usmHMACSHA1AuthProtocol;
    s.securityAuthProtoLen = OID_LENGTH(usmHMACSHA1AuthProtocol);
    s.securityAuthKeyLen = USM_AUTH_KU_LEN;
    s.securityPrivProto = usmAESPrivProtocol;
    s.securityPrivProtoLen = OID_LENGTH(usmAESPrivProtocol);
    s.securityPrivKeyLen = USM_PRIV_KU_LEN;
    auto* pw = reinterpret_cast<u_char*>(Password.data());
    if (generate_Ku(s.securityAuthProto, static_cast<u_int>(s.securityAuthProtoLen), pw, Password.size(),
                    s.securityAuthKey, &s.securityAuthKeyLen) != SNMPERR_SUCCESS ||
        generate_Ku(s.securityAuthProto, static_cast<u_int>(s.securityAuthProtoLen), pw, Password.size(),
                    s.securityPrivKey, &s.securityPrivKeyLen) != SNMPERR_SUCCESS)
      throw ESnmpError("Cannot derive the SNMPv3 keys");
  } else {
    s.version = SnmpVersion == snmpverV2c ? SNMP_VERSION_2c : SNMP_VERSION_1;
    s.community = reinterpret_cast<u_char*>(community.data());
    s.community_len = community.size();
  }
  sess_ = snmp_sess_open(&s);
  if (!sess_) {
    int lib = 0, sys = 0;
    char* text = nullptr;
    snmp_error(&s, &lib, &sys, &text);
    std::string msg = text ? text : "Cannot open the SNMP session";
    free(text);
    throw ESnmpError(msg);
  }
  active_ = true;
}

void TSnmpManager::Deactivate() {
  active_ = false;
  in_flight_ = 0;
  if (in_callback_ > 0)
    close_pending_ = true;
  else
    CloseNow();
}

void TSnmpManager::CloseNow() {
  close_pending_ = false;
  if (fixed_pdu_) snmp_free_pdu(static_cast<netsnmp_pdu*>(fixed_pdu_));
  fixed_pdu_ = nullptr;
  if (sess_) snmp_sess_close(sess_);
  sess_ = nullptr;
}

std::vector<int> TSnmpManager::Sockets() const {
  std::vector<int> fds;
  if (!sess_ || !active_) return fds;
  int numfds = 0, block = 1;
  fd_set set;
  FD_ZERO(&set);
  timeval tv{};
  snmp_sess_select_info(sess_, &numfds, &set, &tv, &block);
  for (int fd = 0; fd < numfds; ++fd)
    if (FD_ISSET(fd, &set)) fds.push_back(fd);
  return fds;
}

void TSnmpManager::PumpOnce(int ms) {
  if (!sess_ || !active_) return;
  int numfds = 0, block = 1;
  fd_set set;
  FD_ZERO(&set);
  timeval tv{};
  snmp_sess_select_info(sess_, &numfds, &set, &tv, &block);
  const timeval limit{ms / 1000, (ms % 1000) * 1000};
  if (block || timercmp(&tv, &limit, >)) tv = limit;
  const int n = select(numfds, &set, nullptr, nullptr, &tv);
  ++in_callback_;
  if (n > 0) snmp_sess_read(sess_, &set);
  if (active_) snmp_sess_timeout(sess_);
  --in_callback_;
  if (close_pending_ && in_callback_ == 0) CloseNow();
}

void TSnmpManager::Poll() { PumpOnce(0); }

void TSnmpManager::Pump(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !active_) return;
    PumpOnce(static_cast<int>(std::min<long long>(left.count(), 50)));
  }
}

void TSnmpManager::Handle(int operation, int reqid, void* p) {
  if (!active_) return;
  if (operation == NETSNMP_CALLBACK_OP_TIMED_OUT) {
    if (reqid == waited_) timed_out_ = true;
    if (reqid == in_flight_) in_flight_ = 0;
    return;
  }
  if (operation != NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE || !p) return;
  auto* pdu = static_cast<netsnmp_pdu*>(p);
  std::uint32_t from_addr = 0;
  std::uint16_t from_port = 0;
  TSnmpResponse r = ReadAnswer(pdu, reqid, &from_addr, &from_port);
  // A unicast answer counts only from the target's address and port.
  if (!broadcast_ && (from_addr != target_addr_ || from_port != target_port_)) return;
  if (reqid == waited_) {
    answered_ = true;
    if (r.Version == snmpverV1 && r.ErrorStatus == SNMP_ERR_NOSUCHNAME && !walking_) {
      // SNMPv1 echoes the request with Null values: ask again without the missing object.
      if (fixed_pdu_) snmp_free_pdu(static_cast<netsnmp_pdu*>(fixed_pdu_));
      fixed_pdu_ = snmp_fix_pdu(pdu, SNMP_MSG_GET);
      return;
    }
    last_ = r;
    if (walking_) return;
  }
  if (OnResponse) OnResponse(r);
  // A unicast request is answered once; a broadcast stays open for more answers.
  if (reqid == in_flight_ && !broadcast_) in_flight_ = 0;
}

std::int32_t TSnmpManager::Send(void* p) {
  auto* pdu = static_cast<netsnmp_pdu*>(p);
  if (!sess_ || !active_) {
    snmp_free_pdu(pdu);
    throw ESnmpError("The SNMP manager is not active");
  }
  snmp_sess_session(sess_)->timeout = static_cast<long>(Timeout > 0 ? Timeout : kBroadcastListenSeconds) * 1000000L;
  const int reqid = snmp_sess_async_send(sess_, pdu, &TSnmpCallbacks::Answer, this);
  if (reqid == 0) {
    const std::string msg = SessionError(sess_);
    snmp_free_pdu(pdu);
    throw ESnmpError(msg);
  }
  in_flight_ = reqid;
  return reqid;
}

bool TSnmpManager::Wait(std::int32_t reqid) {
  waited_ = reqid;
  answered_ = timed_out_ = false;
  // Our own deadline too: an answer from a wrong peer ends net-snmp's request without a
  // time-out report.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(Timeout);
  while (active_ && !answered_ && !timed_out_) {
    if (std::chrono::steady_clock::now() >= end) break;
    PumpOnce(50);
    if (ProcessMessages && !answered_) ProcessMessages();
  }
  waited_ = 0;
  return answered_;
}

std::int32_t TSnmpManager::SendGetRequest() {
  netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
  for (const std::string& o : Objects) {
    std::vector<unsigned long> name;
    if (!ParseOid(o, &name)) {
      snmp_free_pdu(pdu);
      throw ESnmpError("Invalid OID: " + o);
    }
    snmp_add_null_var(pdu, name.data(), name.size());
  }
  const std::int32_t first = Send(pdu);
  if (Timeout <= 0) return first;
  std::int32_t reqid = first;
  for (;;) {
    if (!Wait(reqid)) {
      if (!active_) return first;
      throw ESnmpError("Timeout");
    }
    if (!fixed_pdu_) return first;
    void* again = fixed_pdu_;
    fixed_pdu_ = nullptr;
    reqid = Send(again);
  }
}

void TSnmpManager::Walk(const std::string& start) {
  std::vector<unsigned long> root, cur, next;
  if (!ParseOid(start, &root)) throw ESnmpError("Invalid OID: " + start);
  cur = root;
  int count = 0;
  walking_ = true;
  struct TEnd {
    bool& flag;
    ~TEnd() { flag = false; }
  } end{walking_};
  while (active_) {
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GETNEXT);
    snmp_add_null_var(pdu, cur.data(), cur.size());
    const std::int32_t reqid = Send(pdu);
    if (!Wait(reqid)) {
      if (!active_) return;
      throw ESnmpError("Timeout");
    }
    const TSnmpResponse r = last_;
    if (r.ErrorStatus != 0 || r.Objects.empty()) return;
    const TSnmpObject& o = r.Objects.front();
    if (o.Type == SNMP_ENDOFMIBVIEW || !ParseOid(o.Oid, &next)) return;
    if (next.size() < root.size() || !std::equal(root.begin(), root.end(), next.begin())) return;
    if (snmp_oid_compare(next.data(), next.size(), cur.data(), cur.size()) <= 0)
      throw ESnmpError("OID not increasing: " + o.Oid);
    if (OnResponse) OnResponse(r);
    if (WalkLimit > 0 && ++count >= WalkLimit) return;
    cur = next;
  }
}

}  // namespace tarvish
