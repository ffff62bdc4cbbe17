#include "scan/ScanDispatcher.h"

#include "platform/accounts.h"
#include "platform/fsroot.h"

namespace scan {

TScanOptions TScanOptions::FromBytes(const std::array<uint8_t, 7>& b) {
  TScanOptions o;
  o.Main = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  o.Extra = static_cast<uint16_t>(b[4] | b[5] << 8);
  o.Sensor = b[6];
  return o;
}

std::array<uint8_t, 7> TScanOptions::ToBytes() const {
  return {static_cast<uint8_t>(Main), static_cast<uint8_t>(Main >> 8),
          static_cast<uint8_t>(Main >> 16), static_cast<uint8_t>(Main >> 24),
          static_cast<uint8_t>(Extra), static_cast<uint8_t>(Extra >> 8), Sensor};
}

bool TScanOptions::Has(OptionBit b) const {
  switch (b.group) {
    case OptionBit::kMain: return (Main >> b.bit) & 1u;
    case OptionBit::kExtra: return (Extra >> b.bit) & 1u;
    case OptionBit::kSensor: return (Sensor >> b.bit) & 1u;
    case OptionBit::kAlways: return true;
  }
  return false;
}

TScanOptions BuiltinScanOptions() { return TScanOptions::FromBytes(kBuiltinScanOptionBytes); }

ScanContext::ScanContext(ScanOutput& out) : Out(out), IsAdmin(ScanAccountIsAdmin()) {}

bool ScanAccountIsAdmin() { return platform::IsEffectiveRoot(); }

void WriteScanSection(ScanContext& ctx, std::string_view name, TMemFields& fields) {
  if (!fields.UndeclaredName().empty())
    throw EScanError("Section " + std::string(name) + ": column \"" + fields.UndeclaredName() +
                     "\" is not declared");
  fields.GetCSV();
  ctx.ScanStream.WriteScanSection(name, 1, fields.SCVStream());
}

void ShowProgress(ScanContext& ctx) { ctx.Out.Text("."); }

const char* RefreshErrorMessage(ScanStep step) {
  for (const ScanStepEntry& e : ScanSteps())
    if (e.step == step) return e.refresh_error;
  return "";
}

void RunScan(ScanContext& ctx, const TScanOptions& options,
             const std::vector<ScanStepEntry>& steps) {
  struct HotfixReset {
    ScanContext& c;
    ~HotfixReset() { c.HotfixList.clear(); }
  } reset{ctx};
  ctx.HotfixList.clear();
  ctx.Options = options;
  // Files the stores mirror (registry, package database) are looked at once per step.
  platform::ScopedCheckPeriods periods;
  for (const ScanStepEntry& e : steps) {
    if (!e.writer || !ctx.Options.Has(e.bit)) continue;
    if (e.admin_only && !ctx.IsAdmin) continue;
    platform::NextCheckPeriod();
    try {
      e.writer(ctx);
    } catch (const std::exception& ex) {
      ctx.Out.Line(std::string(e.prefix) + ex.what());
      continue;
    } catch (...) {
      ctx.Out.Line(std::string(e.prefix) + "Unknown error");
      continue;
    }
    ShowProgress(ctx);
  }
}

}  // namespace scan
