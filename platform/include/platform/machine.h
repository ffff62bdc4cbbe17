// The computer's name as Windows programs see it.
#pragma once

#include <string>

#include "platform/status.h"

namespace platform {

// The first label of the host name, upper case, cut to 15 characters. Under a fixture root
// the name comes from <root>/proc/sys/kernel/hostname. A name that is unfit for a file name
// ("/", "\", NUL, "..", empty) is refused with InvalidArgument.
Status MachineName(std::string* name);

// The name the system is configured with (/etc/hostname): its first label (up to the first
// ".", blank or line break), upper case, cut to 15 characters. NotFound without the file,
// InvalidArgument when the label is unfit for a file name.
Status ConfiguredMachineName(std::string* name);

}  // namespace platform
