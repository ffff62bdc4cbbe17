// Process environment, system error texts, processor topology and the user's special folders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace platform {

// The NAME=value entries of the process environment, in their order.
std::vector<std::string> EnvironmentStrings();

// The system's text for an errno value, in English (the C locale).
std::string SystemErrorMessage(int err);

// Processor packages, cores and logical processors from
// /sys/devices/system/cpu/cpu*/topology/{physical_package_id,core_id} (below the fixture root).
// NotFound (all 0) when the topology is not there.
struct ProcessorTopology {
  uint32_t packages = 0, cores = 0, logical = 0;
};
Status ReadProcessorTopology(ProcessorTopology* topo);

// The user's special folders (XDG): Desktop and the media folders from
// $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config), with the XDG defaults; the
// configuration and data folders; the autostart folders; the font folder.
enum class SpecialFolder {
  kDesktop, kDocuments, kMusic, kPictures, kVideos, kTemplates, kAppData, kLocalAppData,
  kProfile, kStartup, kCommonStartup, kFonts
};
// Empty when the folder cannot be named (no home folder).
std::string SpecialFolderPath(SpecialFolder folder);


// ExpandEnvironmentStrings: every %NAME% of a variable of the environment replaced by its
// value (the name found without regard to case when no exact match exists); unknown names
// and single "%" stay as written. False when the result is longer than max_chars UTF-16
// characters (out is then the unexpanded text).
bool ExpandEnvironmentStrings(std::string_view text, std::string* out, size_t max_chars);

}  // namespace platform
