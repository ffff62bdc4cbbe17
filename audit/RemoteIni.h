// RemoteTrivok.ini on a PC: the receiving server's keys merged into the text found there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace audit {

inline constexpr std::size_t kMaxRemoteIniSize = 64 * 1024;

// The text with ServerName, ServerPort and PassiveMode ("1"/"0") of section Pellith set:
// an existing key's line is replaced in place, a missing one added at the end of the
// section, a missing section appended. Every other line stays as it was, the line ends of
// the text are kept. InvalidArgument when the text is larger than kMaxRemoteIniSize or the
// server name holds a control character.
platform::Status MergeServiceIni(std::string_view text, std::string_view server_name, std::int32_t server_port,
                                 bool passive_mode, std::string* out);

}  // namespace audit
