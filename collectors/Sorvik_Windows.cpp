/*
 * Answers the collectors' Windows-style questions from the platform layer and converts SIDs
 * between binary form and text. The binders report failure, so their users stay on the fallbacks.
 * Start-up registers one registry provider, then runs the binders and operating-system facts;
 * shut-down finalizes the facts first and removes the provider last. The SID routines share no
 * state.
 */
#include "collectors/Sorvik_Windows.h"

#include "collectors/Sorvik_IPTypes.h"
#include "collectors/Sorvik_Routines.h"

#include <charconv>
#include <cstring>

#include "platform/fsroot.h"
#include "platform/osinfo.h"
#include "platform/sessions.h"
#include "platform/swregistry.h"
#include "platform/systime.h"

namespace sorvik {
namespace {

constexpr size_t kMaxSubAuthorities = 15;   // what a valid SID may hold
constexpr size_t kMaxBuiltSubAuthorities = 8;  // what AllocateAndInitializeSid takes

// The whole text must be one number that fits T; "12a", an empty part or a value too large gives
// 0.
template <typename T>
T ParseNumber(const std::string& s) {
  T v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size() ? v : 0;
}

}  // namespace

bool InitNetAPI() { return false; }
bool InitNativeAPI() { return false; }
bool InitPSAPI() { return false; }
void FreeNetAPI() {}
void FreeNativeAPI() {}
void FreePSAPI() {}

bool IsWow64() { return false; }

bool TerminalServicesAvailable() { return platform::LogonSessionsAvailable(); }

uint64_t TickCount64() { return platform::MillisecondsSinceBoot(); }

void GetNativeSysInfo(TSystemInfo& Info) {
  Info = TSystemInfo{};
  platform::KernelInfo kernel;
  if (platform::ReadKernelInfo(&kernel).ok())
    Info.wProcessorArchitecture = platform::ArchitectureCode(kernel.machine);
  Info.dwPageSize = platform::PageSize();
  Info.dwAllocationGranularity = Info.dwPageSize;
  Info.dwNumberOfProcessors = platform::OnlineProcessorCount();
  // The mask has 64 bits, and a shift by 64 or more would be undefined, so later processors are
  // counted but get no bit.
  for (uint32_t i = 0; i < Info.dwNumberOfProcessors && i < 64; ++i)
    Info.dwActiveProcessorMask |= uint64_t{1} << i;
}

TDpiAwareness GetProcessDPIAwarenessLevel(uintptr_t) { return TDpiAwareness::dpiUnavailable; }
TDpiAwareness GetDPIAwarenessContextKind(uintptr_t) { return TDpiAwareness::dpiUnavailable; }

bool IsValidSid(const TSID& Sid) {
  // The length test comes first because it guards the two index reads. The size must match
  // exactly: 2 sub-authorities need 8 + 4 * 2 = 16 bytes.
  return Sid.size() >= 8 && Sid[0] == 1 && Sid[1] <= kMaxSubAuthorities &&
         Sid.size() == 8 + 4u * Sid[1];
}

std::string SIDToStr(const TSID& Sid) {
  if (Sid.size() < 8) return "";
  uint64_t authority = 0;
  for (int i = 2; i < 8; ++i) authority = (authority << 8) | Sid[static_cast<size_t>(i)];
  std::string out = "S-1-" + std::to_string(authority);
  // Stops at the count or at the last whole 4-byte group, whichever comes first, so a truncated
  // SID is never read past its end.
  for (size_t i = 0; i < Sid[1] && 8 + 4 * i + 4 <= Sid.size(); ++i) {
    uint32_t sub;
    std::memcpy(&sub, Sid.data() + 8 + 4 * i, 4);
    out += "-" + std::to_string(sub);
  }
  return out;
}

std::string SIDToText(const TSID& Sid) { return IsValidSid(Sid) ? SIDToStr(Sid) : ""; }

TSID TextToSID(const std::string& Text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t dash = Text.find('-', start);
    parts.push_back(Text.substr(start, dash == std::string::npos ? dash : dash - start));
    if (dash == std::string::npos) break;
    start = dash + 1;
  }
  // "S-1-5-32-544" splits into 5 parts and leaves 2 sub-authorities. An empty text still gives one
  // part, so the result is an 8-byte SID with authority 0, not an empty one.
  const size_t subs = parts.size() > 3 ? parts.size() - 3 : 0;
  if (subs > kMaxBuiltSubAuthorities) return {};
  TSID sid(8 + 4 * subs, 0);
  sid[0] = 1;
  sid[1] = static_cast<uint8_t>(subs);
  sid[7] = static_cast<uint8_t>(parts.size() > 2 ? ParseNumber<uint64_t>(parts[2]) % 256 : 0);
  for (size_t i = 0; i < subs; ++i) {
    uint32_t v = ParseNumber<uint32_t>(parts[3 + i]);
    std::memcpy(sid.data() + 8 + 4 * i, &v, 4);
  }
  return sid;
}

namespace {
// The registry keys that present Linux facts to the collectors.
std::shared_ptr<platform::RegistryProvider>& InstalledProgramsProvider() {
  static std::shared_ptr<platform::RegistryProvider> provider;
  return provider;
}
}  // namespace

void InitCollectorUnits() {
  // The test keeps a repeated call from registering a second provider.
  if (!InstalledProgramsProvider()) {
    InstalledProgramsProvider() = platform::MakeInstalledProgramsProvider();
    platform::AddRegistryProvider(InstalledProgramsProvider());
  }
  InitPSAPI();
  InitNetAPI();
  InitNativeAPI();
  InitWS2API();
  InitPowrProf();
  InitOSFacts();
}

void FinalizeCollectorUnits() {
  FinalizeOSFacts();
  FreeNativeAPI();
  FreeNetAPI();
  FreePSAPI();
  if (InstalledProgramsProvider()) {
    // The registry needs the pointer to find the provider, so removal precedes the reset. The
    // emptied pointer lets a later start-up register again.
    platform::RemoveRegistryProvider(InstalledProgramsProvider());
    InstalledProgramsProvider().reset();
  }
}

}  // namespace sorvik
