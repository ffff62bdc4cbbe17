// Why a fact is missing. A collector that gives up on a fact after an error notes the fact
// and the reason, so "absent" can be told from "failed". Notes are kept per thread, the last
// kMaxAbsentFacts of them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct AbsentFact {
  std::string fact;    // what is missing ("CPU vendor")
  std::string reason;  // why (the error's message)
};

inline constexpr size_t kMaxAbsentFacts = 256;

void NoteAbsentFact(std::string_view fact, std::string_view reason);
// Inside a catch block: notes the fact with the message of the exception being handled
// ("unknown error" for one that is no std::exception).
void NoteAbsentFactOfCurrentException(std::string_view fact);
// The notes of this thread since the last call, oldest first; clears them.
std::vector<AbsentFact> TakeAbsentFacts();

}  // namespace platform
