// COM stand-in: the calls that create a Windows component object by class id.
// Linux has no COM server registry, so creating any server object fails the way Windows
// fails for a class that is not registered; collectors then take their non-COM paths.
#pragma once

#include <string_view>

#include "platform/status.h"

namespace platform {

// CoInitialize on the calling thread: always OK (there is nothing to initialise).
Status CoInitialize();

// CoCreateInstance of the class id ("{76A64158-...}"). Unsupported ("class not registered")
// for every class: no component server exists on this system.
Status CreateServerObject(std::string_view class_id);

}  // namespace platform
