// The peers of the scanner's tests: Debian's snmpd on 127.0.0.1 at a free port with a
// configuration of the test's own, and a scripted responder that answers each request as
// the test says (BER written and read here).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/deadline.h"
#include "platform/tests/loopback.h"
#include "platform/tests/test_support.h"

extern char** environ;

namespace tarvish::testing {

inline constexpr const char* kCommunity = "c0mm-sekret-77";
inline constexpr const char* kV3User = "tuser";
inline constexpr const char* kV3Password = "v3-geheim-pass";

inline int FreeUdpPort() { return platform::testing::FreeLoopbackPort(SOCK_DGRAM); }

// The whole output of a fixed command (the tests' own constants only).
inline std::string CommandOutput(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// snmpd -f -Lo -C -c <conf> udp:127.0.0.1:<port>, stopped at the end of the scope.
class TSnmpd {
 public:
  explicit TSnmpd(const std::string& dir) : dir_(dir), port_(FreeUdpPort()) {
    const std::string conf = dir + "/snmpd.conf";
    platform::testing::WriteFileBytes(conf, std::string("rocommunity ") + kCommunity + " 127.0.0.1\n" +
                                                "sysName TestName\nsysLocation Lab Room 1\n"
                                                "sysContact admin@example.invalid\n"
                                                "createUser " + kV3User + " SHA \"" + kV3Password + "\" AES\n" +
                                                "rouser " + kV3User + " priv\n" +
                                                "persistentDir " + dir + "/persist\n");
    std::vector<std::string> args = {"/usr/sbin/snmpd", "-f", "-Lf", dir + "/snmpd.log", "-C", "-c", conf,
                                      "udp:127.0.0.1:" + std::to_string(port_)};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Its state stays in the scratch folder from the start (before the configuration is read).
    std::vector<std::string> env = {"SNMP_PERSISTENT_DIR=" + dir + "/persist", "MIBS="};
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("SNMP_PERSISTENT_DIR=", 0) != 0 && std::string(*e).rfind("MIBS=", 0) != 0) env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
    // Ready when it answers.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (pid_ && std::chrono::steady_clock::now() < end) {
      if (!Get("1.3.6.1.2.1.1.5.0").empty()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "snmpd did not answer on port " << port_;
  }
  ~TSnmpd() {
    if (pid_) {
      kill(pid_, SIGTERM);
      platform::testing::WaitChild(pid_);
    }
  }
  int Port() const { return port_; }
  std::string Target() const { return "127.0.0.1:" + std::to_string(port_); }
  // snmpget -v2c -On -Oqvt of one object, its line end removed.
  std::string Get(const std::string& oid, const std::string& version = "-v2c") const {
    const std::string auth = version == "-v3" ? std::string("-v3 -l authPriv -a SHA -x AES -u ") + kV3User +
                                                    " -A " + kV3Password + " -X " + kV3Password
                                              : version + " -c " + kCommunity;
    std::string out = CommandOutput(ToolEnv() + "snmpget -r 0 -t 1 " + auth + " -On -Oqvt " + Target() + " " + oid +
                                    " 2>/dev/null");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  // The environment of net-snmp's tools: no MIB modules, their state in the scratch folder.
  std::string ToolEnv() const { return "MIBS= SNMP_PERSISTENT_DIR=" + dir_ + "/tools "; }
  std::string Walk(const std::string& oid) const {
    return CommandOutput(ToolEnv() + "snmpwalk -r 0 -t 2 -v2c -c " + kCommunity + " -On " + Target() + " " +
                         oid + " 2>/dev/null");
  }

 private:
  std::string dir_;
  int port_;
  pid_t pid_ = 0;
};

// ---- BER

inline std::string Tlv(unsigned char tag, const std::string& content) {
  std::string s(1, static_cast<char>(tag));
  const std::size_t n = content.size();
  if (n < 128) {
    s += static_cast<char>(n);
  } else if (n < 256) {
    s += '\x81';
    s += static_cast<char>(n);
  } else {
    s += '\x82';
    s += static_cast<char>(n >> 8);
    s += static_cast<char>(n & 0xFF);
  }
  return s + content;
}
inline std::string BerInt(long long v, unsigned char tag = 0x02) {
  std::string b;
  do {
    b.insert(b.begin(), static_cast<char>(v & 0xFF));
    v >>= 8;
  } while (v != 0 && v != -1);
  if (tag == 0x02 && v == 0 && (static_cast<unsigned char>(b[0]) & 0x80)) b.insert(b.begin(), '\0');
  if (tag == 0x02 && v == -1 && !(static_cast<unsigned char>(b[0]) & 0x80)) b.insert(b.begin(), '\xFF');
  if (tag != 0x02 && (static_cast<unsigned char>(b[0]) & 0x80)) b.insert(b.begin(), '\0');
  return Tlv(tag, b);
}
inline std::string BerOid(const std::string& text) {
  std::vector<unsigned long> ids;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find('.', i);
    if (end == std::string::npos) end = text.size();
    ids.push_back(std::stoul(text.substr(i, end - i)));
    i = end + 1;
  }
  std::string b(1, static_cast<char>(ids[0] * 40 + ids[1]));
  for (std::size_t k = 2; k < ids.size(); ++k) {
    std::string part(1, static_cast<char>(ids[k] & 0x7F));
    for (unsigned long v = ids[k] >> 7; v; v >>= 7) part.insert(part.begin(), static_cast<char>(0x80 | (v & 0x7F)));
    b += part;
  }
  return Tlv(0x06, b);
}

struct TBer {
  unsigned char tag = 0;
  std::string content;
};
// The TLVs of a content; false when it does not parse.
inline bool ReadTlvs(const std::string& s, std::vector<TBer>* out) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (i + 2 > s.size()) return false;
    TBer b;
    b.tag = static_cast<unsigned char>(s[i++]);
    std::size_t n = static_cast<unsigned char>(s[i++]);
    if (n & 0x80) {
      const std::size_t k = n & 0x7F;
      if (k == 0 || k > 2 || i + k > s.size()) return false;
      n = 0;
      for (std::size_t j = 0; j < k; ++j) n = n << 8 | static_cast<unsigned char>(s[i++]);
    }
    if (i + n > s.size()) return false;
    b.content = s.substr(i, n);
    i += n;
    out->push_back(std::move(b));
  }
  return true;
}
inline long long IntOf(const std::string& c) {
  long long v = c.empty() || !(static_cast<unsigned char>(c[0]) & 0x80) ? 0 : -1;
  for (unsigned char ch : c) v = v << 8 | ch;
  return v;
}
inline std::string OidOf(const std::string& c) {
  if (c.empty()) return {};
  std::string s = std::to_string(static_cast<unsigned char>(c[0]) / 40) + "." +
                  std::to_string(static_cast<unsigned char>(c[0]) % 40);
  unsigned long v = 0;
  for (std::size_t i = 1; i < c.size(); ++i) {
    v = v << 7 | (static_cast<unsigned char>(c[i]) & 0x7F);
    if (!(static_cast<unsigned char>(c[i]) & 0x80)) {
      s += "." + std::to_string(v);
      v = 0;
    }
  }
  return s;
}

// One v1/v2c request as the responder saw it.
struct TRequest {
  int version = 0;
  std::string community;
  unsigned char pdu = 0;  // 0xA0 GET, 0xA1 GETNEXT
  std::int32_t reqid = 0;
  std::vector<std::string> oids;
};
// One answer: values as ready TLVs (a string: Tlv(0x04, ...)).
struct TReply {
  bool from_other_port = false;
  std::int32_t reqid_delta = 0;
  int errstat = 0, errindex = 0;
  std::vector<std::pair<std::string, std::string>> vars;
};

inline std::string Encode(const TRequest& q, const TReply& r) {
  std::string vbs;
  for (const auto& [oid, value] : r.vars) vbs += Tlv(0x30, BerOid(oid) + value);
  const std::string pdu = BerInt(q.reqid + r.reqid_delta) + BerInt(r.errstat) + BerInt(r.errindex) + Tlv(0x30, vbs);
  return Tlv(0x30, BerInt(q.version) + Tlv(0x04, q.community) + Tlv(0xA2, pdu));
}

inline bool Decode(const std::string& packet, TRequest* q) {
  std::vector<TBer> top, msg, pdu, vbl;
  if (!ReadTlvs(packet, &top) || top.size() != 1 || !ReadTlvs(top[0].content, &msg) || msg.size() != 3) return false;
  q->version = static_cast<int>(IntOf(msg[0].content));
  q->community = msg[1].content;
  q->pdu = msg[2].tag;
  if (!ReadTlvs(msg[2].content, &pdu) || pdu.size() != 4 || !ReadTlvs(pdu[3].content, &vbl)) return false;
  q->reqid = static_cast<std::int32_t>(IntOf(pdu[0].content));
  for (const TBer& vb : vbl) {
    std::vector<TBer> pair;
    if (!ReadTlvs(vb.content, &pair) || pair.empty()) return false;
    q->oids.push_back(OidOf(pair[0].content));
  }
  return true;
}

// A UDP responder on a loopback address (at a free port unless given): each request goes to Answer, whose replies it
// sends; stopped at the end of the scope.
class TResponder {
 public:
  std::function<std::vector<TReply>(const TRequest&)> Answer;
  std::atomic<int> Requests{0};

  explicit TResponder(const char* address = "127.0.0.1", int port = 0) {
    fd_ = Bound(address, port);
    other_ = Bound(address, 0);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~TResponder() {
    stop_ = true;
    thread_.join();
    close(fd_);
    close(other_);
  }
  int Port() const { return port_; }

 private:
  static int Bound(const char* address, int port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address, &a.sin_addr);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
  }
  void Run() {
    const auto end = std::chrono::steady_clock::now() + platform::testing::kChildDeadline * 4;
    while (!stop_ && std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[65536];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      TRequest q;
      if (n <= 0 || !Decode(std::string(buf, static_cast<std::size_t>(n)), &q)) continue;
      ++Requests;
      for (const TReply& r : Answer ? Answer(q) : std::vector<TReply>{}) {
        const std::string out = Encode(q, r);
        sendto(r.from_other_port ? other_ : fd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
      }
    }
  }
  int fd_ = -1, other_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace tarvish::testing
