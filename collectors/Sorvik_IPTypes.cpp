/*
 * Converts IPv4 and IPv6 addresses between numbers, text, URLs and scale values, and does 128-bit
 * arithmetic on the IPv6 groups. Text code counts groups from A, while arithmetic counts from H,
 * the least significant; TextGroup and SetTextGroup translate between the two orders. Parsers
 * raise the address errors, whereas the scale conversions clamp out-of-range values. The end of
 * the unit holds two function pointers that stay null until their Init function has run, and a
 * splitter for comma-separated text.
 */
#include "collectors/Sorvik_IPTypes.h"

#include <arpa/inet.h>
#include <spawn.h>
#include <sys/wait.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/osinfo.h"

extern char** environ;

namespace sorvik {
namespace {

std::string Printf4(const char* fmt, uint32_t a) {
  char buf[32];
  std::snprintf(buf, sizeof buf, fmt, (a >> 24) & 255, (a >> 16) & 255, (a >> 8) & 255, a & 255);
  return buf;
}

// A decimal number made of digits only.
bool ParseDecimal(std::string_view s, uint32_t* v) {
  // Nine digits at most, so the value (up to 999999999) fits 32 bits and from_chars cannot
  // overflow. On failure *v is left unwritten.
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  std::from_chars(s.data(), s.data() + s.size(), *v);
  return true;
}

// One to four hexadecimal digits.
bool ParseGroup(std::string_view s, uint16_t* v) {
  if (s.empty() || s.size() > 4) return false;
  unsigned value = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    value = value * 16 + d;
  }
  *v = static_cast<uint16_t>(value);
  return true;
}

[[noreturn]] void BadIPv6(std::string_view text) {
  throw EIPv6Error("'" + std::string(text) + "' is not a valid IPv6 address");
}

// Groups in text order (A first).
void SetTextGroup(TIPv6& a, int i, uint16_t v) { a.SetGroup(7 - i, v); }
uint16_t TextGroup(const TIPv6& a, int i) { return a.Group(7 - i); }

std::string Hex(uint16_t v, bool four) {
  char buf[8];
  std::snprintf(buf, sizeof buf, four ? "%.4X" : "%X", v);
  return buf;
}

std::string Url(std::string_view protocol, const std::string& host, int port) {
  std::string out = std::string(protocol) + "://" + host;
  // Both conditions must hold to drop the port: https on port 80 still gets ":80", and the
  // protocol comparison is case-sensitive.
  if (!(port == 80 && protocol == "http")) out += ":" + std::to_string(port);
  return out + "/";
}

// Index 0 is the least significant group. The carry, borrow and comparison loops depend on this
// order.
constexpr uint16_t TIPv6::*kGroups[8] = {&TIPv6::H, &TIPv6::G, &TIPv6::F, &TIPv6::E,
                                         &TIPv6::D, &TIPv6::C, &TIPv6::B, &TIPv6::A};

// 2^128 - 1 as the unit's start-up computes it (65536 to the eighth power minus 1).
const long double kIPv6ScaleMax = std::pow(65536.0L, 8) - 1;

}  // namespace

// ---- IPv4 -------------------------------------------------------------------------------

uint32_t SwapDWord(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

std::string IPv4ToStr(uint32_t address) { return Printf4("%u.%u.%u.%u", address); }
std::string IPv4ToStrOutwritten(uint32_t address) { return Printf4("%.3u.%.3u.%.3u.%.3u", address); }

uint32_t StrToIPv4(std::string_view text) {
  std::string s(text);
  // The extra dot lets the fourth part end like the others. "10.0.0" then has only three dots, so
  // the fourth search fails and raises.
  s += '.';
  uint32_t result = 0;
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    size_t dot = s.find('.', pos);
    if (dot == std::string::npos)
      throw EIPv4Error("'" + std::string(text) + "' is not a valid IPv4 address");
    uint32_t octet = 0;
    // A bad part becomes 0 instead of an error: "1.300.x.4" gives 1.0.0.4.
    if (!ParseDecimal(std::string_view(s).substr(pos, dot - pos), &octet) || octet > 255) octet = 0;
    result = (result << 8) | octet;
    pos = dot + 1;
  }
  return result;
}

std::string IPv4ToURL(uint32_t address, std::string_view protocol, int port) {
  return Url(protocol, IPv4ToStr(address), port);
}

long double IPv4ToExtended(uint32_t a) { return static_cast<long double>(a) / kIPv4ScaleMax; }
double IPv4ToDouble(uint32_t a) { return static_cast<double>(a) / kIPv4ScaleMax; }
float IPv4ToSingle(uint32_t a) { return static_cast<float>(IPv4ToDouble(a)); }

uint32_t ScaleToIPv4(long double x) {
  long double y = std::nearbyint(x * kIPv4ScaleMax);  // the default mode: half to even
  // Written as a negation so that NaN also ends here; converting NaN or a negative value to
  // uint32_t would be undefined.
  if (!(y > 0)) return 0;
  if (y >= kIPv4ScaleMax) return kIPv4ScaleMax;
  return static_cast<uint32_t>(y);
}

// ---- IPv6 -------------------------------------------------------------------------------

uint16_t TIPv6::Group(int i) const { return this->*kGroups[i]; }
void TIPv6::SetGroup(int i, uint16_t v) { this->*kGroups[i] = v; }
bool TIPv6::IsZero() const { return *this == TIPv6{}; }

std::string IPv6ToStr(const TIPv6& a) {
  std::string out;
  for (int i = 0; i < 8; ++i) out += (i ? ":" : "") + Hex(TextGroup(a, i), false);
  return out;
}

std::string IPv6ToStrOutwritten(const TIPv6& a) {
  std::string out;
  for (int i = 0; i < 8; ++i) out += (i ? ":" : "") + Hex(TextGroup(a, i), true);
  return out;
}

// Walks the groups from A with a state for the first zero run: not met, inside, or past.
// 1:0:0:2:0:0:0:3 becomes "1::2:0:0:0:3", because only the first run is shortened, even when a
// later one is longer.
std::string IPv6ToStrCompressed(const TIPv6& a) {
  enum { kBefore, kIn, kAfter } run = kBefore;
  std::string out;
  for (int i = 0; i < 8; ++i) {
    const uint16_t g = TextGroup(a, i);
    if (g != 0) {
      if (run == kIn) run = kAfter;
      if (i) out += ':';
      out += Hex(g, false);
    } else if (run == kBefore) {
      // Writes one colon for the whole run; the second comes from the next nonzero group or from
      // the check after the loop. All zeros thus give "::".
      out += ':';
      run = kIn;
    } else if (run == kAfter) {
      out += ":0";
    }
  }
  if (run == kIn) out += ':';
  return out;
}

TIPv6 StrToIPv6(std::string_view text) {
  TIPv6 r;
  const size_t dc = text.find("::");
  if (dc == std::string_view::npos) {
    std::string s(text);
    s += ':';
    size_t pos = 0;
    for (int i = 0; i < 8; ++i) {
      size_t colon = s.find(':', pos);
      uint16_t g;
      // An empty group fails in ParseGroup, and too few groups fail in the search. BadIPv6 does
      // not return, so g is set whenever the next line runs.
      if (colon == std::string::npos || !ParseGroup(std::string_view(s).substr(pos, colon - pos), &g))
        BadIPv6(text);
      SetTextGroup(r, i, g);
      pos = colon + 1;
    }
    return r;
  }
  // After a "::", a dot anywhere selects the IPv4-mapped form.
  if (text.find('.') != std::string_view::npos) {
    std::string_view tag = text.substr(dc + 2, 4);
    if (tag.size() != 4) BadIPv6(text);
    for (char c : tag)
      if (c != 'f' && c != 'F') BadIPv6(text);
    r.F = 0xFFFF;
    // Skips "::", four letters and one separator. The length test keeps substr from throwing its
    // own out_of_range; an empty rest fails below with EIPv6Error.
    std::string s(text.size() > dc + 7 ? text.substr(dc + 7) : std::string_view());
    s += '.';
    uint32_t octets[4];
    size_t pos = 0;
    for (uint32_t& o : octets) {
      size_t dot = s.find('.', pos);
      // Stricter than StrToIPv4: a bad octet raises here instead of counting as 0.
      if (dot == std::string::npos || !ParseDecimal(std::string_view(s).substr(pos, dot - pos), &o) ||
          o > 255)
        BadIPv6(text);
      pos = dot + 1;
    }
    r.G = static_cast<uint16_t>(octets[0] * 256 + octets[1]);
    r.H = static_cast<uint16_t>(octets[2] * 256 + octets[3]);
    return r;
  }
  // Groups before the "::" (each ended by a ":"), then the groups after it.
  std::vector<uint16_t> before, after;
  auto split = [&](std::string_view part, std::vector<uint16_t>& out) {
    // An empty side adds no groups, which is what lets "::" and "::1" parse. An empty group within
    // a side, as in "1:::2", still raises.
    if (part.empty()) return;
    size_t pos = 0;
    while (true) {
      size_t colon = part.find(':', pos);
      uint16_t g;
      if (!ParseGroup(part.substr(pos, colon == std::string_view::npos ? colon : colon - pos), &g))
        BadIPv6(text);
      out.push_back(g);
      if (colon == std::string_view::npos) break;
      pos = colon + 1;
    }
  };
  split(text.substr(0, dc), before);
  split(text.substr(dc + 2), after);
  // The "::" must stand for at least one group, so at most seven may be written out.
  if (before.size() + after.size() > 7) BadIPv6(text);
  for (size_t i = 0; i < before.size(); ++i) SetTextGroup(r, static_cast<int>(i), before[i]);
  // The tail is aligned to the end: in "1::2:3" the two last groups go to text positions 6 and 7,
  // and the gap keeps its zeros.
  for (size_t i = 0; i < after.size(); ++i)
    SetTextGroup(r, static_cast<int>(8 - after.size() + i), after[i]);
  return r;
}

TIPv6 InAddr6ToIPv6(const uint8_t bytes[16]) {
  TIPv6 r;
  for (int i = 0; i < 8; ++i)
    SetTextGroup(r, i, static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]));
  return r;
}

std::string IPv6ToURL(const TIPv6& a, std::string_view protocol, int port) {
  // The brackets separate the address's own colons from the one before the port.
  return Url(protocol, "[" + IPv6ToStr(a) + "]", port);
}

int CompareIPv6(const TIPv6& a, const TIPv6& b) {
  for (int i = 7; i >= 0; --i) {
    if (a.Group(i) < b.Group(i)) return -1;
    if (a.Group(i) > b.Group(i)) return 1;
  }
  return 0;
}

TIPv6 AddIPv6(const TIPv6& a, const TIPv6& b) {
  TIPv6 r;
  uint32_t carry = 0;
  for (int i = 0; i < 8; ++i) {
    // The sum is at most 0x1FFFF, so 32 bits hold it and the carry is 0 or 1.
    uint32_t s = uint32_t{a.Group(i)} + b.Group(i) + carry;
    r.SetGroup(i, static_cast<uint16_t>(s));
    carry = s >> 16;
  }
  return r;
}

TIPv6 SubIPv6(const TIPv6& a, const TIPv6& b) {
  TIPv6 r;
  int borrow = 0;
  for (int i = 0; i < 8; ++i) {
    // Signed arithmetic lets d go below zero, down to -65536. Adding 65536 brings it back into
    // group range, and the borrow passes to the next group.
    int d = int{a.Group(i)} - b.Group(i) - borrow;
    borrow = d < 0;
    r.SetGroup(i, static_cast<uint16_t>(d + (borrow ? 65536 : 0)));
  }
  // A final borrow means a < b; the result is then zero, not a wrapped difference.
  return borrow ? TIPv6{} : r;
}

namespace {
template <class Op>
TIPv6 GroupWise(const TIPv6& a, const TIPv6& b, Op op) {
  TIPv6 r;
  for (int i = 0; i < 8; ++i) r.SetGroup(i, static_cast<uint16_t>(op(a.Group(i), b.Group(i))));
  return r;
}
}  // namespace

TIPv6 AndIPv6(const TIPv6& a, const TIPv6& b) { return GroupWise(a, b, std::bit_and<>()); }
TIPv6 OrIPv6(const TIPv6& a, const TIPv6& b) { return GroupWise(a, b, std::bit_or<>()); }
TIPv6 XorIPv6(const TIPv6& a, const TIPv6& b) { return GroupWise(a, b, std::bit_xor<>()); }

long double IPv6ToExtended(const TIPv6& a) {
  long double v = 0;
  // Builds the number from A down, multiplying by 65536 before each group is added.
  for (int i = 7; i >= 0; --i) v = v * 65536.0L + a.Group(i);
  return v / kIPv6ScaleMax;
}
double IPv6ToDouble(const TIPv6& a) { return static_cast<double>(IPv6ToExtended(a)); }
float IPv6ToSingle(const TIPv6& a) { return static_cast<float>(IPv6ToExtended(a)); }

TIPv6 ScaleToIPv6(long double x) {
  TIPv6 r;
  long double y = x * kIPv6ScaleMax;
  // Peels off one base-65536 digit per step, highest first. Where long double rounds the scale to
  // 2^128, x = 0.5 gives q = 32768, so A is 0x8000 and the other groups are 0.
  for (int k = 7; k >= 0; --k) {
    const long double w = std::pow(65536.0L, k);
    long double q = y / w;
    long double ip = std::trunc(q);
    // The clamp keeps out-of-range quotients, as from x below 0 or above 1, inside a group.
    r.SetGroup(k, static_cast<uint16_t>(ip < 0 ? 0 : ip > 65535 ? 65535 : ip));
    // Only the fraction goes on to the lower groups.
    y = (q - ip) * w;
  }
  return r;
}

bool TIPv6Object::Follow() const {
  std::string url = AsURL();
  char prog[] = "xdg-open";
  char* argv[] = {prog, url.data(), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ) != 0) return false;
  int status;
  // Blocks until xdg-open exits and reaps the child. A nonzero exit code or death by a signal also
  // makes the result false.
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---- run-time binders -------------------------------------------------------------------

namespace {

bool InetNtopImpl(int Family, const void* Addr, std::string& Text) {
  char buf[INET6_ADDRSTRLEN] = {};
  // Callers pass the Winsock family numbers; 23 has to be translated because AF_INET6 has another
  // value on Linux.
  int af = Family == 2 ? AF_INET : Family == 23 ? AF_INET6 : -1;
  if (af < 0 || !inet_ntop(af, Addr, buf, sizeof buf)) return false;
  Text = buf;
  return true;
}

uint32_t CallNtPowerInformationImpl(int Level, const void*, uint32_t, void* Output,
                                    uint32_t OutputLength) {
  if (Level != ProcessorInformation) return 0xC0000002u;
  const std::vector<platform::ProcessorFrequency> cpus = platform::ReadProcessorFrequencies();
  // Checked before any write, so a buffer that is too small stays untouched.
  if (OutputLength < cpus.size() * sizeof(PROCESSOR_POWER_INFORMATION)) return 0xC0000023u;
  auto* out = static_cast<PROCESSOR_POWER_INFORMATION*>(Output);
  for (size_t i = 0; i < cpus.size(); ++i) {
    // The two idle-state fields are not filled from the platform data and keep their default 0.
    PROCESSOR_POWER_INFORMATION p;
    p.Number = cpus[i].number;
    p.MaxMhz = cpus[i].max_mhz;
    p.CurrentMhz = cpus[i].current_mhz;
    p.MhzLimit = cpus[i].limit_mhz;
    out[i] = p;
  }
  return 0;
}

}  // namespace

TInetNtopW InetNtopW = nullptr;
TCallNtPowerInformation CallNtPowerInformation = nullptr;

bool InitWS2API() {
  InetNtopW = InetNtopImpl;
  return true;
}

bool InitPowrProf() {
  CallNtPowerInformation = CallNtPowerInformationImpl;
  // The pointer is bound despite this false, so callers that need CallNtPowerInformation must test
  // the pointer, not the result.
  return false;  // IsPwrShutdownAllowed and the power-policy functions are absent
}

// For " a,b" the first call returns "a" and leaves "b". Blanks before a comma stay in the item.
// "a,,b" yields an empty item in the middle, so test P, not the item, for the end.
std::u16string_view NextCommaItem(std::u16string_view& P) {
  size_t i = 0;
  while (i < P.size() && P[i] == u' ') ++i;
  P.remove_prefix(i);
  size_t comma = P.find(u',');
  std::u16string_view item = P.substr(0, comma);
  P.remove_prefix(comma == std::u16string_view::npos ? P.size() : comma + 1);
  return item;
}

}  // namespace sorvik
