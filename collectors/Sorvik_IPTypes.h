// IPv4 and IPv6 address values of the collectors (the part the scan core uses).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvik {

// The 32-bit value with its four bytes in reverse order (network order to a number whose
// highest byte is the first octet). No failure.
uint32_t SwapDWord(uint32_t value);
// "%d.%d.%d.%d" of the four bytes of an address whose highest byte is the first octet.
std::string IPv4ToStr(uint32_t address);

// The custom variant types that hold an IPv4 and an IPv6 address; one instance of each is
// created by the unit's start-up step.
class TIPv4VariantType;
class TIPv6VariantType;

// Binds the power-policy library; true when it is loaded and IsPwrShutdownAllowed is bound.
// Never raises. Run once at start-up; on Linux the library is absent.
bool InitPowrProf();

// The next item of a comma-separated text: skips blanks at P, returns the text up to the next
// "," and leaves P behind that comma, or empty at the end of the text.
std::u16string_view NextCommaItem(std::u16string_view& P);

}  // namespace sorvik
