/*
 * Checks which steps a scan runs, in what order, and what it prints when one fails. Most tests
 * take the real step table and swap its writers for fakes that write empty sections, so option
 * bits, administrator flags and prefixes remain the real ones. RunScan then fills the context's
 * stream, which is read back into section names, while a dot or an error line per executed step
 * goes to the output. Other tests pass small tables of their own, or compare the real table with
 * literal values.
 */
#include "scan/ScanDispatcher.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "scan/ScanFileReader.h"

#include "scan/tests/ScanTestUtil.h"

namespace scan {
namespace {

using testing::StringOutput;


// Ties a section to the option bit that switches it on. kAlways marks a section that is written
// whenever its step runs.
struct Sub {
  const char* section;
  OptionBit bit;
};

// What every writer writes and which bit switches each of its sections.
const std::map<ScanStep, std::vector<Sub>>& FakeSections() {
  using S = ScanStep;
  using namespace opt;
  // The order inside each list is the order in which the fake writes. The map needs an entry for
  // every step of the real table, since the fake writers look it up with at(), which throws for an
  // unknown step.
  static const std::map<ScanStep, std::vector<Sub>> m = {
      {S::kScanDialog, {{"SCANDIALOG", kAlways}}},
      {S::kScanBIOS, {{"BIOS", kAlways}, {"BIOS_CPU", kBIOSCPU}, {"BIOS_CACHE", kBIOSCache},
                      {"MEMORYMODULE", kMemoryModule}, {"MEMORYDEVICE", kMemoryDevice},
                      {"PORTSLOT", kPortSlot}, {"SYSTEMSLOT", kSystemSlot},
                      {"ONBOARDDEVICE", kOnboardDevice}, {"TEMPERATURE", kTemperature}}},
      {S::kScanMemory, {{"MEMORY", kAlways}}},
      {S::kScanUSB, {{"USB", kAlways}}},
      {S::kScanCPU, {{"CPU", kAlways}, {"CPU_FEATURES", kCPUFeatures}}},
      {S::kScanStartup, {{"STARTUP", kAlways}}},
      {S::kScanOS, {{"OS", kAlways}, {"INSTALLEDSUITES", kInstalledSuites},
                    {"OS_HOTFIX", kOSHotfix}, {"ENVIRONMENT", kEnvironment},
                    {"FOLDER", kFolder}, {"LOCALINFO", kLocalInfo}}},
      {S::kScanMSProduct, {{"MSPRODUKT", kAlways}}},
      {S::kScanPrograms, {{"PROGRAMS", kAlways}}},
      {S::kScanEngines, {{"ENGINES", kAlways}}},
      {S::kScanDevices, {{"DEVICES", kAlways}}},
      {S::kScanPrinters, {{"PRINTER", kAlways}}},
      {S::kScanDisplay, {{"DISPLAY", kAlways}, {"DISPLAYMODES", kDisplayModes}}},
      {S::kScanMonitor, {{"MONITOR", kAlways}}},
      {S::kScanNetwork, {{"TCPIP", kAlways}, {"TCPIP_ADAPTER", kTCPIPAdapter},
                         {"TCPIP_WINSOCK", kTCPIPWinsock}, {"NET_CONNECTIONS", kNetConnections},
                         {"NET_SESSIONS", kNetSessions}, {"NET_OPENFILES", kNetOpenFiles}}},
      {S::kScanServices, {{"SERVICES", kAlways}}},
      {S::kScanAccounts, {{"LOCALUSER", kAlways}, {"LOCALGROUPS", kLocalGroups},
                          {"GLOBALGROUPS", kGlobalGroups}}},
      {S::kScanShares, {{"NTSHARE", kAlways}}},
      {S::kScanConnections, {{"NTCONNECT", kAlways}}},
      {S::kScanDisks, {{"DISK", kAlways}}},
      {S::kScanProcesses, {{"PROZESSFILES", kAlways}}},
      {S::kScanSecurity, {{"ANTIVIRUS", kAlways}}},
      {S::kScanStorage, {{"STORAGE", kAlways}, {"STORAGEDEVICE", kAlways}}},
      {S::kScanBasicInfo, {{"SYSTEM19", kAlways}}},
  };
  return m;
}

// The real table with every writer replaced by a fake; `failing` steps throw instead.
std::vector<ScanStepEntry> FakeSteps(std::map<ScanStep, std::function<void()>> failing = {}) {
  // Works on a copy, so the real table stays as it is for other tests.
  std::vector<ScanStepEntry> steps = ScanSteps();
  for (ScanStepEntry& e : steps) {
    const ScanStep step = e.step;
    auto fail = failing.count(step) ? failing[step] : std::function<void()>();
    // Captures by value, because the loop variables and `failing` are gone by the time RunScan
    // calls the writer.
    e.writer = [step, fail](ScanContext& ctx) {
      // The failure comes before the first section, so a failing step leaves nothing in the
      // stream.
      if (fail) fail();
      for (const Sub& s : FakeSections().at(step)) {
        if (!ctx.Options.Has(s.bit)) continue;
        // One declared field without values renders as a declaration line only, which is enough
        // for the reader to recognise a section.
        TMemFields f;
        f.AddField("A=s");
        WriteScanSection(ctx, s.section, f);
      }
    };
  }
  return steps;
}

std::vector<std::string> SectionNames(const ScanContext& ctx) {
  ScanFileReader r;
  r.OpenRaw(ctx.ScanStream.Stream());
  std::vector<std::string> names;
  ScanSection sec;
  platform::Status s;
  while (r.Next(&sec, &s)) names.push_back(sec.name);
  // Next returns false at the end and also on a parse error; the status tells the two apart, so a
  // damaged stream cannot pass as a short list.
  EXPECT_TRUE(s.ok()) << s.message();
  return names;
}

TEST(TScanOptions, BuiltinValue) {
  const TScanOptions o = BuiltinScanOptions();
  // The value can be checked against the step bits: Main 0xFBF7B87F has bit 14 off, so USB is not
  // scanned, and Extra 0xA5BD has bit 14 off, so the dialog step is not either.
  EXPECT_EQ(o.Main, 0xFBF7B87Fu);
  EXPECT_EQ(o.Extra, 0xA5BDu);
  EXPECT_EQ(o.Sensor, 0u);
  EXPECT_EQ(o.ToBytes(), kBuiltinScanOptionBytes);
  EXPECT_TRUE(o.Has(opt::kTrivokOID));
  EXPECT_FALSE(o.Has(opt::kScanDialog));
  EXPECT_FALSE(o.Has(opt::kUSB));
}

TEST(RunScan, BuiltinOptionsGiveTheFixedOrder) {
  const std::vector<std::string> expected = {
      "BIOS", "BIOS_CPU", "BIOS_CACHE", "MEMORYMODULE", "MEMORYDEVICE", "PORTSLOT",
      "SYSTEMSLOT", "ONBOARDDEVICE", "MEMORY", "CPU", "CPU_FEATURES", "STARTUP", "OS",
      "OS_HOTFIX", "ENVIRONMENT", "LOCALINFO", "MSPRODUKT", "PROGRAMS", "ENGINES", "DEVICES",
      "PRINTER", "DISPLAY", "DISPLAYMODES", "MONITOR", "TCPIP", "TCPIP_ADAPTER", "SERVICES",
      "LOCALUSER", "LOCALGROUPS", "NTSHARE", "DISK", "ANTIVIRUS", "STORAGE", "STORAGEDEVICE",
      "SYSTEM19"};
  for (bool admin : {true, false}) {
    StringOutput out;
    ScanContext ctx(out);
    ctx.IsAdmin = admin;
    RunScan(ctx, BuiltinScanOptions(), FakeSteps());
    std::vector<std::string> want = expected;
    // Without administrator rights the only difference is the services step, which writes a single
    // section.
    if (!admin) want.erase(std::find(want.begin(), want.end(), "SERVICES"));
    EXPECT_EQ(SectionNames(ctx), want) << "admin " << admin;
    // A dot stands for a step, not for a section: the BIOS step writes eight sections here and
    // prints one dot. Of the 24 steps, the dialog, USB, connections and processes steps are off,
    // which leaves 20, or 19 without the services.
    EXPECT_EQ(out.text, std::string(admin ? 20 : 19, '.')) << "admin " << admin;
  }
}

TEST(RunScan, OptionCornerCases) {
  struct Case { const char* name; TScanOptions options; std::vector<std::string> sections; };
  TScanOptions adapter_only;
  // A sub-section bit has no effect while the bit of its group is off, because the step that would
  // look at it is never called.
  adapter_only.Main = 1u << 6;  // TCPIP_ADAPTER without its group
  TScanOptions usb_dialog;
  // Both options use the number 14 but lie in different words: Main 14 is USB and Extra 14 is the
  // dialog.
  usb_dialog.Main = 1u << 14;
  usb_dialog.Extra = 1u << 14;
  const Case cases[] = {
      {"all zero", TScanOptions{}, {"SYSTEM19"}},
      {"sub-section without group", adapter_only, {"SYSTEM19"}},
      {"dialog and usb", usb_dialog, {"SCANDIALOG", "USB", "SYSTEM19"}},
  };
  for (const Case& c : cases) {
    StringOutput out;
    ScanContext ctx(out);
    RunScan(ctx, c.options, FakeSteps());
    EXPECT_EQ(SectionNames(ctx), c.sections) << c.name;
    // The counts match here because each of these steps writes exactly one section.
    EXPECT_EQ(out.text, std::string(c.sections.size(), '.')) << c.name;
  }
}

TEST(RunScan, AFailingWriterPrintsItsLineAndTheScanGoesOn) {
  StringOutput out;
  ScanContext ctx(out);
  ctx.IsAdmin = true;
  // Covers three kinds of failure. GuardRefresh turns whatever is thrown, be it an int or a
  // runtime_error, into the fixed message of the step, so the text "x" is lost. An EScanError
  // thrown by the writer itself keeps its own text.
  auto steps = FakeSteps({
      {ScanStep::kScanMemory, [] { GuardRefresh(ScanStep::kScanMemory, [] { throw 42; }); }},
      {ScanStep::kScanStorage,
       [] { GuardRefresh(ScanStep::kScanStorage, [] { throw std::runtime_error("x"); }); }},
      {ScanStep::kScanBasicInfo, [] { throw EScanError("no host"); }},
  });
  RunScan(ctx, BuiltinScanOptions(), steps);
  // The first dot is the BIOS step. Of the 20 steps that run, three fail and one has printed its
  // dot already, which leaves 16 dots between the memory and storage lines. A failing step prints
  // its prefix, message and line feed in place of its dot.
  EXPECT_EQ(out.text, ".Memory scan error\n" + std::string(16, '.') +
                          "StorageInfo:Storage Scan error\nBasicInfo:no host\n");
  const auto names = SectionNames(ctx);
  EXPECT_EQ(std::count(names.begin(), names.end(), "MEMORY"), 0);
  // Storage and basic information both failed, so the security section is the last one written.
  EXPECT_EQ(names.back(), "ANTIVIRUS");
}

TEST(RunScan, AnUndeclaredColumnIsTheStepsErrorLine) {
  StringOutput out;
  ScanContext ctx(out);
  ctx.IsAdmin = true;
  // A table of its own with two steps, the first with a misspelt column, shows that the second
  // still runs.
  std::vector<ScanStepEntry> steps = {
      {ScanStep::kScanMemory, opt::kAlways, false, "", "Memory scan error",
       [](ScanContext& c) {
         TMemFields f;
         f.AddField("POS=i");
         f.AddField("PHYSICALTOTAL=i");
         f.AddFieldValue("POS", "1");
         f.AddFieldValue("PHYSICALTOTL", "2");
         WriteScanSection(c, "MEMORY", f);
       }},
      {ScanStep::kScanBasicInfo, opt::kAlways, false, "BasicInfo:", "",
       [](ScanContext& c) {
         TMemFields f;
         f.AddField("HOSTNAME=s");
         f.AddFieldValue("HOSTNAME", "pc");
         WriteScanSection(c, "SYSTEM19", f);
       }},
  };
  RunScan(ctx, BuiltinScanOptions(), steps);
  // The line names the section and column, not "Memory scan error". That message belongs to
  // failures inside GuardRefresh, whereas this one arises while the section is written. The dot is
  // from the second step.
  EXPECT_EQ(out.text, "Section MEMORY: column \"PHYSICALTOTL\" is not declared\n.");
  EXPECT_EQ(SectionNames(ctx), std::vector<std::string>{"SYSTEM19"});
}

TEST(RunScan, HotfixListLivesForOneScan) {
  StringOutput out;
  ScanContext ctx(out);
  // An entry left from before must be removed when the scan starts: the programs step has to see
  // one entry, not two.
  ctx.HotfixList = {"stale"};
  // Starts at a value the list cannot have here, so the check also fails if the second step is
  // never called.
  size_t seen = 99;
  std::vector<ScanStepEntry> steps = {
      {ScanStep::kScanOS, opt::kAlways, false, "", "", [](ScanContext& c) { c.HotfixList.push_back("KB1"); }},
      {ScanStep::kScanPrograms, opt::kAlways, false, "", "",
       [&seen](ScanContext& c) { seen = c.HotfixList.size(); }},
  };
  RunScan(ctx, TScanOptions{}, steps);
  // The list carries data from the OS step to the programs step, so it must survive between steps
  // and be emptied only after the last one.
  EXPECT_EQ(seen, 1u);
  EXPECT_TRUE(ctx.HotfixList.empty());
}

TEST(ScanSteps, OrderBitsPrefixesAndRefreshMessages) {
  using S = ScanStep;
  // The bits are written as plain numbers and not through the opt constants, so a changed constant
  // is noticed as well.
  auto M = [](int n) { return OptionBit{OptionBit::kMain, static_cast<uint8_t>(n)}; };
  auto E = [](int n) { return OptionBit{OptionBit::kExtra, static_cast<uint8_t>(n)}; };
  const OptionBit kAlways = opt::kAlways;
  struct Row { ScanStep step; OptionBit bit; const char* prefix; const char* message; };
  const Row rows[] = {
      {S::kScanDialog, E(14), "", ""},
      {S::kScanBIOS, M(2), "", "Bios Scan error"},
      {S::kScanMemory, M(12), "", "Memory scan error"},
      {S::kScanUSB, M(14), "", "USB scan error"},
      {S::kScanCPU, M(0), "", "CPU scan error"},
      {S::kScanStartup, E(3), "", "Startup scan error"},
      {S::kScanOS, M(17), "", "OS scan error"},
      {S::kScanMSProduct, E(7), "", "MS Produkt scan error"},
      {S::kScanPrograms, M(31), "", "Program scan error"},
      {S::kScanEngines, M(15), "", "Engine Scan error"},
      {S::kScanDevices, M(3), "", "Device Scan error"},
      {S::kScanPrinters, M(30), "", "Printer scan error"},
      {S::kScanDisplay, M(4), "", "Display scan error"},
      {S::kScanMonitor, M(11), "", "Monitor scan error"},
      {S::kScanNetwork, M(5), "", "NetWork scan error"},
      {S::kScanServices, E(4), "", "Services Scan error"},
      {S::kScanAccounts, M(18), "", "Accounts scan error"},
      {S::kScanShares, E(5), "", "Net Share scan error"},
      {S::kScanConnections, E(6), "", "Connections Scan error"},
      {S::kScanDisks, M(16), "", "Disk Scan error"},
      {S::kScanProcesses, E(12), "", "Prozess Scan error"},
      {S::kScanSecurity, E(15), "", "Security Scan error"},
      {S::kScanStorage, M(13), "StorageInfo:", "Storage Scan error"},
      {S::kScanBasicInfo, kAlways, "BasicInfo:", ""},
  };
  const std::vector<ScanStepEntry>& steps = ScanSteps();
  // Has to stop the test on a mismatch, because the loop indexes `rows` by the size of the real
  // table.
  ASSERT_EQ(steps.size(), std::size(rows));
  for (size_t i = 0; i < steps.size(); ++i) {
    const ScanStepEntry& e = steps[i];
    EXPECT_EQ(e.step, rows[i].step) << i;
    EXPECT_EQ(e.bit.group, rows[i].bit.group) << i;
    EXPECT_EQ(e.bit.bit, rows[i].bit.bit) << i;
    // The services step must be the only one reserved for administrators.
    EXPECT_EQ(e.admin_only, e.step == S::kScanServices) << i;
    EXPECT_STREQ(e.prefix, rows[i].prefix) << i;
    EXPECT_STREQ(e.refresh_error, rows[i].message) << i;
    // The message is reachable in two ways, through the table entry and through
    // RefreshErrorMessage, and both must give the same text. Steps without a message give an empty
    // string.
    EXPECT_STREQ(RefreshErrorMessage(e.step), rows[i].message) << i;
  }
}

}  // namespace
}  // namespace scan
