// The general Windows unit of the collectors: what the run-time binding offers on this
// system, the wrappers with built-in fallbacks and the SID text routines.
//
// Nothing is loaded at run time on Linux: the optional Windows libraries (NetAPI, the native
// API, PSAPI, DPI and shell functions) are "not bound", and their users take the fallbacks
// their routines state. Facts that Linux has come from the platform layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>


namespace sorvik {

struct TSystemInfo;  // Sorvik_Routines.h

enum class TDpiAwareness : uint8_t {
  dpiUnavailable, dpiUnaware, dpiSystem, dpiPerMonitor, dpiPerMonitorV2, dpiUnawareGDIScaled
};

// ---- Binders (true when the library and its key export are there) ----
bool InitNetAPI();
bool InitNativeAPI();
bool InitPSAPI();
void FreeNetAPI();
void FreeNativeAPI();
void FreePSAPI();

// ---- Start-up facts ----
// True when the 32-bit program runs on 64-bit Windows; never on Linux.
bool IsWow64();
// True when logged-on sessions can be listed (logind, or a utmp file).
bool TerminalServicesAvailable();

// ---- Wrappers ----
// Milliseconds since the system started, 64-bit.
uint64_t TickCount64();
// SYSTEM_INFO of the machine: architecture, page size, processors. The processor level and
// revision stay 0 (they come from the processor collector's CPUID reading).
void GetNativeSysInfo(TSystemInfo& Info);
// dpiUnavailable for a zero handle and whenever the DPI functions are not bound (always here).
TDpiAwareness GetProcessDPIAwarenessLevel(uintptr_t ProcessHandle);
TDpiAwareness GetDPIAwarenessContextKind(uintptr_t WindowHandle);

// ---- SIDs, in their binary Windows layout ----
// Revision (1), sub-authority count, six authority bytes (big-endian), then the
// sub-authorities as 32-bit little-endian numbers.
using TSID = std::vector<uint8_t>;
bool IsValidSid(const TSID& Sid);
// "S-1-5-32-544"; empty for an invalid SID.
std::string SIDToText(const TSID& Sid);
// The SID of a text split at "-": the first two parts skipped, the third the authority
// (kept modulo 256), the rest sub-authorities; unparsable parts count as 0. Empty (none) for
// a text with more than 8 sub-authorities.
TSID TextToSID(const std::string& Text);
// SIDToText without the validity test. REQUIRES: a SID of at least 8 bytes holding all
// the sub-authorities it counts (else the text stops at the data it has).
std::string SIDToStr(const TSID& Sid);

// ---- Unit start-up and shut-down ----
// Runs the start-up steps of the collector units in the program's unit order (binders,
// operating-system facts); FinalizeCollectorUnits runs their shut-down steps in reverse.
// Programs call these at start and end of main instead of relying on static initialisers.
void InitCollectorUnits();
void FinalizeCollectorUnits();

}  // namespace sorvik
