// Values and names of a scan file that its readers (the import, the viewer) interpret alike.
#pragma once

#include <optional>
#include <string_view>

namespace scan {

// A section name usable as a table or file name: [A-Z0-9_]{1,25}.
bool IsImportableSectionName(std::string_view name);

// ts "D:M" (D days since 1 January 0001 plus one, M milliseconds since midnight): the
// date-time (days since 30 December 1899, the fraction the time of day); a non-empty text
// without a colon: 0 (30 December 1899); empty or anything else: nothing.
std::optional<double> ConvertScanTimestamp(std::string_view text);

}  // namespace scan
