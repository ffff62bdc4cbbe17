// New GUIDs as Windows writes them.
#pragma once

#include <string>

namespace platform {

// A new random (version 4, RFC 4122 variant) GUID from the kernel's random source, as braced
// upper-case text of 38 characters: "{0123ABCD-…}". Empty when the random source fails.
std::string NewGuidText();

}  // namespace platform
