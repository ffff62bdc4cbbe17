// The SNMP manager over net-snmp's single-session API: GET requests of the configured
// objects (unicast or broadcast), GETNEXT walks, SNMPv1/v2c with a community and SNMPv3
// authPriv (SHA, AES; the one password serves as both keys). Answers reach OnResponse on the
// caller's thread: from within the blocking sends and walks, or, for a broadcast, from Poll
// and ReadSocket, which the window's event loop drives over Sockets().
//
// Identifiers are numeric text without the leading dot; values are plain text as
// `snmpget -On -Oqvt` prints them, without the quotes of string values (octet strings as
// their bytes, TimeTicks as the raw number, object identifiers numeric without the dot).
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvish {

class ESnmpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum TSnmpVersion : int { snmpverV1 = 0, snmpverV2c = 1, snmpverV3 = 2 };

// One object of an answer: identifier, value text and the type code (net-snmp's ASN_*,
// SNMP_NOSUCHOBJECT, SNMP_NOSUCHINSTANCE, SNMP_ENDOFMIBVIEW).
struct TSnmpObject {
  std::string Oid;
  std::string Value;
  int Type = 0;
};

struct TSnmpResponse {
  std::int32_t RequestId = 0;
  int Version = 0;
  std::string Community, User;
  int SecurityLevel = 0;
  std::string SourceAddress;
  int SourcePort = 0;
  int ErrorIndex = 0, ErrorStatus = 0;
  std::string ErrorDescription;
  std::vector<TSnmpObject> Objects;
};

// Numeric identifier text ("1.3.6.1") without a leading dot; false for anything else or more
// than 128 sub-identifiers.
bool ParseOid(const std::string& text, std::vector<unsigned long>* out);
std::string OidText(const unsigned long* oid, std::size_t len);

// The answer of a received net-snmp PDU (netsnmp_pdu*): its objects as text, the sender's
// IPv4 address and port (network order; 0 when the PDU carries none).
TSnmpResponse ReadAnswer(const void* pdu, std::int32_t reqid, std::uint32_t* from_addr, std::uint16_t* from_port);

// How long a broadcast's request stays open for answers (time-out 0).
inline constexpr int kBroadcastListenSeconds = 30;

class TSnmpManager {
 public:
  TSnmpManager();
  ~TSnmpManager();
  TSnmpManager(const TSnmpManager&) = delete;
  TSnmpManager& operator=(const TSnmpManager&) = delete;

  // ---- settings, read by Activate
  std::string Community = "public";  // secret: never logged
  int RemotePort = 161;
  int SnmpVersion = snmpverV1;
  std::string User;
  std::string Password;  // secret: SNMPv3 authentication and privacy password
  std::string RemoteHost;  // dotted IPv4 address
  // Seconds a send or walk step waits for its answer; 0: the send returns at once and
  // answers arrive through Poll / ReadSocket (a broadcast).
  int Timeout = 0;
  int WalkLimit = 0;  // objects of a walk, 0: no limit
  std::vector<std::string> Objects;

  // ---- events
  std::function<void(const TSnmpResponse&)> OnResponse;
  // Runs while a send or walk waits (the window's pending messages).
  std::function<void()> ProcessMessages;

  // Opens the session to RemoteHost:RemotePort (255.255.255.255: broadcast). Raises
  // ESnmpError (a bad address, an SNMPv3 password shorter than 8 characters, the engine
  // discovery of SNMPv3 failing).
  void Activate();
  // Closes the session; requests in flight are dropped. Safe inside OnResponse (the close
  // then happens after it returns).
  void Deactivate();
  bool Active() const { return active_; }
  // Deactivate and the default settings.
  void Reset();

  // The request identifier of the next request: net-snmp's, random.
  // GET of Objects. With a time-out, waits for the answer (OnResponse runs first) and raises
  // ESnmpError("Timeout") when none came; an SNMPv1 noSuchName answer is asked again without
  // the object at its error index (the first answer is reported too). Returns the request
  // identifier of the (first) request.
  std::int32_t SendGetRequest();
  // GETNEXT from start: every object within the start's subtree reaches OnResponse as an
  // answer of its own. Stops at endOfMibView, an error status, the walk limit, an object
  // outside the subtree, or on Deactivate. An identifier that does not increase raises
  // ESnmpError, as does a step without an answer ("Timeout").
  void Walk(const std::string& start);
  // The identifier of the request now in flight (the one an answer must carry).
  std::int32_t RequestInFlight() const { return in_flight_; }

  // ---- the event loop
  std::vector<int> Sockets() const;
  // Reads what waits on the sockets and handles expired requests; never blocks.
  void Poll();
  // Waits up to ms milliseconds for answers, handling them (tests and the blocking sends).
  void Pump(int ms);

 private:
  friend struct TSnmpCallbacks;
  void Handle(int operation, int reqid, void* pdu);
  void PumpOnce(int ms);
  std::int32_t Send(void* pdu);
  // Waits until the request is answered or timed out; false on a time-out.
  bool Wait(std::int32_t reqid);
  void CloseNow();

  void* sess_ = nullptr;
  bool active_ = false, broadcast_ = false;
  int in_callback_ = 0;
  bool close_pending_ = false;
  std::uint32_t target_addr_ = 0;  // network order
  std::uint16_t target_port_ = 0;  // network order
  std::int32_t in_flight_ = 0;
  // The last answer of the request waited for.
  std::int32_t waited_ = 0;
  bool answered_ = false, timed_out_ = false;
  bool walking_ = false;
  TSnmpResponse last_;
  void* fixed_pdu_ = nullptr;  // the SNMPv1 noSuchName request asked again
};

}  // namespace tarvish
