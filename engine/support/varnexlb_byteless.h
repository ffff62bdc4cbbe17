// Byte strings in the order std::less gives them, without GCC 12's false -Wstringop-overread
// (see platform::db::TByteStringLess).
#pragma once

#include "platform/db/dbtypes.h"

namespace varnex {

using TVARNEXByteStringLess = platform::db::TByteStringLess;

}  // namespace varnex
