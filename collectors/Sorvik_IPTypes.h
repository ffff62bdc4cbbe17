// IPv4 and IPv6 address values of the collectors: number, text and scale conversions,
// 128-bit arithmetic and comparison, the IPv6 object, and the small run-time binders of the
// network and power units (Winsock 2 text conversion, power information).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sorvik {

// ---- errors -----------------------------------------------------------------------------

class EVariantError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// "'%s' is not a valid IPv4 address"
class EIPv4Error : public EVariantError {
 public:
  using EVariantError::EVariantError;
};
// "'%s' is not a valid IPv6 address"
class EIPv6Error : public EVariantError {
 public:
  using EVariantError::EVariantError;
};

// ---- IPv4 -------------------------------------------------------------------------------
// An IPv4 address is a 32-bit number whose highest byte is the first octet of the text.

inline constexpr uint32_t kIPv4ScaleMax = 4294967295u;

// The 32-bit value with its four bytes in reverse order (network order to a number whose
// highest byte is the first octet). No failure.
uint32_t SwapDWord(uint32_t value);
// "%d.%d.%d.%d" of the four bytes, highest first.
std::string IPv4ToStr(uint32_t address);
// "%.3d.%.3d.%.3d.%.3d" of the four bytes, highest first.
std::string IPv4ToStrOutwritten(uint32_t address);
// The value of a dotted text: four parts, each ending at a "." (one is appended first); a part
// that is no decimal number from 0 to 255 gives the octet 0; text after the fourth part is
// ignored. Raises EIPv4Error when a part has no "." after it (fewer than four parts).
uint32_t StrToIPv4(std::string_view text);
// protocol + "://" + text + ":" + port + "/"; without ":port" for port 80 and protocol "http".
std::string IPv4ToURL(uint32_t address, std::string_view protocol = "http", int port = 80);
// Scale values: address / 4294967295.
long double IPv4ToExtended(uint32_t address);
double IPv4ToDouble(uint32_t address);
float IPv4ToSingle(uint32_t address);
// The integer nearest to x * 4294967295 (half to even), clamped to 0..4294967295.
uint32_t ScaleToIPv4(long double x);

// ---- IPv6 -------------------------------------------------------------------------------

// Eight 16-bit groups; A is the most significant (first in the text), H the least. Group(i)
// counts in declaration order (0 is H), as the record's Groups array does.
struct TIPv6 {
  uint16_t H = 0, G = 0, F = 0, E = 0, D = 0, C = 0, B = 0, A = 0;

  uint16_t Group(int i) const;  // REQUIRES: 0 <= i < 8; 0 is H
  void SetGroup(int i, uint16_t v);
  bool IsZero() const;
  bool operator==(const TIPv6&) const = default;
};

// "%X" of A to H, no leading zeros, no group left out.
std::string IPv6ToStr(const TIPv6& a);
// The first run of zero groups (even a single one) written as "::".
std::string IPv6ToStrCompressed(const TIPv6& a);
// "%.4X" of A to H.
std::string IPv6ToStrOutwritten(const TIPv6& a);
// The address of a text in one of three forms: eight groups; "::" with an IPv4-mapped tail
// ("::FFFF:a.b.c.d"); "::" standing for the missing zero groups. Raises EIPv6Error.
TIPv6 StrToIPv6(std::string_view text);
// 16 bytes in network order: A = bytes 0 and 1 (byte 0 high), ..., H = bytes 14 and 15.
TIPv6 InAddr6ToIPv6(const uint8_t bytes[16]);
// protocol + "://[" + text + "]:" + port + "/"; without ":port" for port 80 and "http".
std::string IPv6ToURL(const TIPv6& a, std::string_view protocol = "http", int port = 80);

// -1, 0 or 1 by the first group, from A down, in which they differ.
int CompareIPv6(const TIPv6& a, const TIPv6& b);
// Group-wise with carry from H up; a carry out of A is lost.
TIPv6 AddIPv6(const TIPv6& a, const TIPv6& b);
// Group-wise with borrow from H up; the zero address when a borrow remains after A.
TIPv6 SubIPv6(const TIPv6& a, const TIPv6& b);
TIPv6 AndIPv6(const TIPv6& a, const TIPv6& b);
TIPv6 OrIPv6(const TIPv6& a, const TIPv6& b);
TIPv6 XorIPv6(const TIPv6& a, const TIPv6& b);

// Scale values: the address as a 128-bit number divided by 2^128 - 1 (computed in floating
// point, so the low groups lose precision).
long double IPv6ToExtended(const TIPv6& a);
double IPv6ToDouble(const TIPv6& a);
float IPv6ToSingle(const TIPv6& a);
TIPv6 ScaleToIPv6(long double x);

// An IPv6 address as an object.
class TIPv6Object {
 public:
  TIPv6Object() = default;
  explicit TIPv6Object(const TIPv6& v) : IPv6(v) {}
  explicit TIPv6Object(std::string_view text) : IPv6(StrToIPv6(text)) {}  // raises EIPv6Error

  std::string AsString() const { return IPv6ToStr(IPv6); }
  std::string AsStringCompressed() const { return IPv6ToStrCompressed(IPv6); }
  std::string AsStringOutwritten() const { return IPv6ToStrOutwritten(IPv6); }
  void SetAsString(std::string_view text) { IPv6 = StrToIPv6(text); }  // raises EIPv6Error
  long double AsExtended() const { return IPv6ToExtended(IPv6); }
  double AsDouble() const { return IPv6ToDouble(IPv6); }
  float AsSingle() const { return IPv6ToSingle(IPv6); }
  void SetAsExtended(long double x) { IPv6 = ScaleToIPv6(x); }
  // Index 0 is A, 7 is H. REQUIRES: 0 <= Index < 8.
  uint16_t Groups(int Index) const { return IPv6.Group(7 - Index); }
  void SetGroups(int Index, uint16_t v) { IPv6.SetGroup(7 - Index, v); }
  uint16_t Group(int Index) const { return Groups(Index); }
  bool IsZero() const { return IPv6.IsZero(); }
  // The comparison plus 1: 0 less, 1 equal, 2 greater.
  int Compare(const TIPv6& Value) const { return CompareIPv6(IPv6, Value) + 1; }
  bool Equals(const TIPv6& Value) const { return IPv6 == Value; }
  // The text parsed with StrToIPv6 (raises EIPv6Error) and compared.
  bool Equals(std::string_view Text) const { return IPv6 == StrToIPv6(Text); }
  std::string AsURL() const { return IPv6ToURL(IPv6); }
  // Opens AsURL with the desktop's URL handler (xdg-open, no shell); false when it cannot
  // be started.
  bool Follow() const;

  TIPv6 IPv6;
};

// ---- run-time binders -------------------------------------------------------------------

// InetNtopW of Winsock 2: the text of an address of family 2 (4 bytes) or 23 (16 bytes) in
// network order; false for another family. Unbound (null) until InitWS2API has run.
using TInetNtopW = bool (*)(int Family, const void* Addr, std::string& Text);
extern TInetNtopW InetNtopW;
// Binds the Winsock 2 functions the collectors use (only InetNtopW); true when bound.
bool InitWS2API();

// One entry of the processor information of CallNtPowerInformation (24 bytes each).
struct PROCESSOR_POWER_INFORMATION {
  uint32_t Number = 0;
  uint32_t MaxMhz = 0;
  uint32_t CurrentMhz = 0;
  uint32_t MhzLimit = 0;
  uint32_t MaxIdleState = 0;
  uint32_t CurrentIdleState = 0;
};
inline constexpr int ProcessorInformation = 11;
// CallNtPowerInformation: for ProcessorInformation fills one entry per logical processor
// into Output (OutputLength bytes) and returns 0; 0xC0000023 (buffer too small) when it does
// not fit, 0xC0000002 (not implemented) for other levels. Unbound until InitPowrProf.
using TCallNtPowerInformation = uint32_t (*)(int InformationLevel, const void* Input,
                                             uint32_t InputLength, void* Output,
                                             uint32_t OutputLength);
extern TCallNtPowerInformation CallNtPowerInformation;
// Binds the power-management functions; true when the library and IsPwrShutdownAllowed are
// there, which is never the case here (the power-policy functions are absent). Binds
// CallNtPowerInformation (processor clocks from cpufreq). Never raises.
bool InitPowrProf();

// The next item of a comma-separated text: nothing (empty) at the end; otherwise blanks at P
// are skipped, the item runs to the next "," or the end of the text, and P moves behind that
// comma or to the end. The caller's text is never changed.
std::u16string_view NextCommaItem(std::u16string_view& P);

}  // namespace sorvik
