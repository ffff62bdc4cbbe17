#include "scan/ScanValues.h"

#include <charconv>
#include <cstdint>
#include <system_error>

#include "scan/ScanFormat.h"

namespace scan {
namespace {

constexpr std::int64_t kMSecsPerDay = 86400000;
// Day number of 30 December 1899 in the D:M form.
constexpr std::int64_t kDateDelta = 693594;
// Day number of 31 December 9999.
constexpr std::int64_t kLastDay = 3652059;

bool ParseWhole(std::string_view text, std::int64_t* value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && p == end;
}

}  // namespace

bool IsImportableSectionName(std::string_view name) {
  if (name.empty() || name.size() > kSectionNameMax) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

std::optional<double> ConvertScanTimestamp(std::string_view text) {
  if (text.empty()) return std::nullopt;  // no value is no date
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return 0.0;
  std::int64_t day = 0, msecs = 0;
  if (!ParseWhole(text.substr(0, colon), &day) || !ParseWhole(text.substr(colon + 1), &msecs)) return std::nullopt;
  if (day <= 0 || day > kLastDay || msecs < 0 || msecs >= kMSecsPerDay) return std::nullopt;
  const double days = static_cast<double>(day - kDateDelta);
  const double frac = static_cast<double>(msecs) / static_cast<double>(kMSecsPerDay);
  return days >= 0 ? days + frac : days - frac;
}

}  // namespace scan
