// System clock and time-zone facts (GetTickCount64, the active time zone).
// The zone is the C library's local zone (TZ, else /etc/localtime); tests set TZ.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Milliseconds since the system started (CLOCK_BOOTTIME: counts suspended time too).
uint64_t MillisecondsSinceBoot();

// Seconds since 1970 (UTC) of now, with the fraction in milliseconds.
int64_t UnixTimeMilliseconds();

// Local time minus UTC, in seconds, at the UTC instant (seconds since 1970). False when the
// C library cannot convert the instant.
bool LocalOffsetAtUtc(int64_t utc_seconds, int32_t* offset_seconds);
// The IANA name of the system zone ("Europe/Berlin"): /etc/timezone, else the target of the
// /etc/localtime link below .../zoneinfo/ (both below the fixture root); empty when neither.
std::string LocalTimeZoneName();

}  // namespace platform
