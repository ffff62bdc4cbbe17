// The scan dispatcher: the option set, the scan state (ScanContext), the fixed table of scan
// steps and RunScan, which runs the enabled section writers in that order.
//
// Plugging in a section writer
// ----------------------------
// A section writer is a function `void ScanXxx(ScanContext& ctx)` declared in its own header
// in scan/ (e.g. scan/OSSections.h). It follows one pattern:
//   1. create the collector;
//   2. refresh it inside GuardRefresh(ScanStep::kScanXxx, [&] { c.RefreshData(...); }), so a
//      refresh failure becomes the step's fixed message ("OS scan error");
//   3. per section: one column table (std::vector<ScanColumn<Row>>: name, type, accessor)
//      and WriteTableSection(ctx, "NAME", columns, rows); sub-sections test their own bit
//      with ctx.Options.Has(opt::kXxx);
//   4. let the collector go (RAII), also on error.
// Errors are exceptions (std::exception and descendants); RunScan prints the message on its
// own line and goes on with the next step.
// Then put the writer into its step's row of the table in scan/ScanSteps.cpp; a row without
// a writer is skipped (no dot, no section). The order, the option bits and the messages are
// fixed there and nowhere else.
//
// Thread-safety: one ScanContext serves one scan at a time on one thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "scan/QV_Routines.h"
#include "scan/ScanFileWriter.h"
#include "scan/ScanOutput.h"

namespace scan {

// ---- option set ------------------------------------------------------------------------

// 7 bytes in file order: Main (uint32 LE), Extra (uint16 LE), Sensor (uint8).
struct OptionBit {
  enum Group : uint8_t { kMain, kExtra, kSensor, kAlways };
  Group group;
  uint8_t bit;
};

struct TScanOptions {
  uint32_t Main = 0;
  uint16_t Extra = 0;
  uint8_t Sensor = 0;

  static TScanOptions FromBytes(const std::array<uint8_t, 7>& bytes);
  std::array<uint8_t, 7> ToBytes() const;
  // kAlways is always set.
  bool Has(OptionBit b) const;
};

// 7F B8 F7 FB BD A5 00: the option set of trivok and of the scan service.
inline constexpr std::array<uint8_t, 7> kBuiltinScanOptionBytes = {0x7F, 0xB8, 0xF7, 0xFB,
                                                                   0xBD, 0xA5, 0x00};
TScanOptions BuiltinScanOptions();

// What each bit switches. A sub-section bit has effect only when its group's bit is set
// (the group's writer is not run otherwise). Main.19, Extra.11, Sensor.1..7 switch nothing.
namespace opt {
inline constexpr OptionBit kAlways{OptionBit::kAlways, 0};
inline constexpr OptionBit kCPU{OptionBit::kMain, 0};
inline constexpr OptionBit kCPUFeatures{OptionBit::kMain, 1};
inline constexpr OptionBit kBIOS{OptionBit::kMain, 2};  // group: BIOS and its sub-sections
inline constexpr OptionBit kDevices{OptionBit::kMain, 3};
inline constexpr OptionBit kDisplay{OptionBit::kMain, 4};
inline constexpr OptionBit kTCPIP{OptionBit::kMain, 5};  // group: TCPIP and its sub-sections
inline constexpr OptionBit kTCPIPAdapter{OptionBit::kMain, 6};
inline constexpr OptionBit kTCPIPWinsock{OptionBit::kMain, 7};
inline constexpr OptionBit kNetConnections{OptionBit::kMain, 8};
inline constexpr OptionBit kNetSessions{OptionBit::kMain, 9};
inline constexpr OptionBit kNetOpenFiles{OptionBit::kMain, 10};
inline constexpr OptionBit kMonitor{OptionBit::kMain, 11};
inline constexpr OptionBit kMemory{OptionBit::kMain, 12};
inline constexpr OptionBit kStorage{OptionBit::kMain, 13};  // STORAGE and STORAGEDEVICE
inline constexpr OptionBit kUSB{OptionBit::kMain, 14};
inline constexpr OptionBit kEngines{OptionBit::kMain, 15};
inline constexpr OptionBit kDisk{OptionBit::kMain, 16};
inline constexpr OptionBit kOS{OptionBit::kMain, 17};  // group: OS and its sub-sections
inline constexpr OptionBit kLocalUser{OptionBit::kMain, 18};  // group: LOCALUSER and groups
inline constexpr OptionBit kBIOSCPU{OptionBit::kMain, 20};
inline constexpr OptionBit kBIOSCache{OptionBit::kMain, 21};
inline constexpr OptionBit kMemoryModule{OptionBit::kMain, 22};
inline constexpr OptionBit kMemoryDevice{OptionBit::kMain, 23};
inline constexpr OptionBit kDisplayModes{OptionBit::kMain, 24};
inline constexpr OptionBit kLocalGroups{OptionBit::kMain, 25};
inline constexpr OptionBit kGlobalGroups{OptionBit::kMain, 26};
inline constexpr OptionBit kPortSlot{OptionBit::kMain, 27};
inline constexpr OptionBit kSystemSlot{OptionBit::kMain, 28};
inline constexpr OptionBit kOnboardDevice{OptionBit::kMain, 29};
inline constexpr OptionBit kPrinter{OptionBit::kMain, 30};
inline constexpr OptionBit kPrograms{OptionBit::kMain, 31};
inline constexpr OptionBit kProgramsSHA{OptionBit::kExtra, 0};  // field SHA of PROGRAMS
inline constexpr OptionBit kInstalledSuites{OptionBit::kExtra, 1};
inline constexpr OptionBit kOSHotfix{OptionBit::kExtra, 2};
inline constexpr OptionBit kStartup{OptionBit::kExtra, 3};
inline constexpr OptionBit kServices{OptionBit::kExtra, 4};  // administrators only
inline constexpr OptionBit kNTShare{OptionBit::kExtra, 5};
inline constexpr OptionBit kNTConnect{OptionBit::kExtra, 6};
inline constexpr OptionBit kMSProdukt{OptionBit::kExtra, 7};
inline constexpr OptionBit kEnvironment{OptionBit::kExtra, 8};
inline constexpr OptionBit kFolder{OptionBit::kExtra, 9};
inline constexpr OptionBit kLocalInfo{OptionBit::kExtra, 10};
inline constexpr OptionBit kProzessFiles{OptionBit::kExtra, 12};
inline constexpr OptionBit kTrivokOID{OptionBit::kExtra, 13};  // field TRIVOKOID of SYSTEM19
inline constexpr OptionBit kScanDialog{OptionBit::kExtra, 14};
inline constexpr OptionBit kAntivirus{OptionBit::kExtra, 15};
inline constexpr OptionBit kTemperature{OptionBit::kSensor, 0};
}  // namespace opt

// ---- scan state ------------------------------------------------------------------------

struct ScanContext {
  explicit ScanContext(ScanOutput& out);

  ScanOutput& Out;
  ScanFileWriter ScanStream;                 // the records of this scan
  std::vector<std::string> ProductKeyList;   // "name=key" lines: OS, MSPRODUKT -> PROGRAMS
  std::vector<std::string> HotfixList;       // OS_HOTFIX -> PROGRAMS; emptied by RunScan
  std::string ScanSystemUUID;                // BIOS -> SYSTEM19
  std::string ScanDomain;                    // TCPIP -> SYSTEM19
  std::string ScanLocation;                  // always empty (SCANDIALOG)
  std::string ScanDescription;               // always empty (SCANDIALOG)
  TScanOptions Options;                      // copied by RunScan
  bool IsAdmin;                              // the scanning account is an administrator
};

// Renders the builder (GetCSV) and appends it as section name with the header value 1.
// Throws EScanError ("Section NAME: column \"X\" is not declared") when a value was given to
// a name the section does not declare; RunScan prints it as the step's error line.
void WriteScanSection(ScanContext& ctx, std::string_view name, TMemFields& fields);
// One column of a section declared once: its name, its type ("s", "i", "b", "f", "ts") and how
// a row gives its value (UTF-8). The value is given the row, or the row and its position among
// the section's rows (0 for the first).
template <class Row>
struct ScanColumn {
  template <class F>
  ScanColumn(const char* column_name, const char* column_type, F get)
      : name(column_name), type(column_type) {
    if constexpr (std::is_invocable_v<F&, const Row&, size_t>)
      value = std::move(get);
    else
      value = [g = std::move(get)](const Row& r, size_t) { return std::string(g(r)); };
  }

  const char* name;
  const char* type;
  std::function<std::string(const Row&, size_t)> value;
};

// The "POS=i" column: the row's position counted from base.
template <class Row>
ScanColumn<Row> PosColumn(size_t base = 1) {
  return {"POS", "i", [base](const Row&, size_t i) { return std::to_string(i + base); }};
}

// The rows of one section built from its column table: the declaration line first, then one
// line per AddRow, the values in column order.
template <class Row>
class ScanTable {
 public:
  explicit ScanTable(const std::vector<ScanColumn<Row>>& columns) : columns_(columns) {
    for (const ScanColumn<Row>& c : columns_) fields_.AddField(std::string(c.name) + "=" + c.type);
  }
  void AddRow(const Row& r) {
    for (const ScanColumn<Row>& c : columns_) fields_.AddFieldValue(c.name, c.value(r, rows_));
    ++rows_;
  }
  void Write(ScanContext& ctx, std::string_view name) { WriteScanSection(ctx, name, fields_); }

 private:
  const std::vector<ScanColumn<Row>>& columns_;
  TMemFields fields_;
  size_t rows_ = 0;
};

// Writes a section from its column table and rows (any range of Row, or of std::cref(row)).
template <class Row, class Rows>
void WriteTableSection(ScanContext& ctx, std::string_view name,
                       const std::vector<ScanColumn<Row>>& columns, const Rows& rows) {
  ScanTable<Row> t(columns);
  for (const Row& r : rows) t.AddRow(r);
  t.Write(ctx, name);
}

// The same for count rows given by at(0) ... at(count - 1).
template <class Row, class At>
void WriteTableSection(ScanContext& ctx, std::string_view name,
                       const std::vector<ScanColumn<Row>>& columns, size_t count, At&& at) {
  ScanTable<Row> t(columns);
  for (size_t i = 0; i < count; ++i) t.AddRow(at(i));
  t.Write(ctx, name);
}

// Writes one "." without a line break.
void ShowProgress(ScanContext& ctx);
// True when the account the scan runs under is an administrator (effective user id 0).
bool ScanAccountIsAdmin();

// ---- steps -----------------------------------------------------------------------------

enum class ScanStep : uint8_t {
  kScanDialog = 1, kScanBIOS, kScanMemory, kScanUSB, kScanCPU, kScanStartup, kScanOS,
  kScanMSProduct, kScanPrograms, kScanEngines, kScanDevices, kScanPrinters, kScanDisplay,
  kScanMonitor, kScanNetwork, kScanServices, kScanAccounts, kScanShares, kScanConnections,
  kScanDisks, kScanProcesses, kScanSecurity, kScanStorage, kScanBasicInfo
};

using SectionWriter = std::function<void(ScanContext&)>;

struct ScanStepEntry {
  ScanStep step;
  OptionBit bit;              // the step runs when it is set
  bool admin_only;            // ... and, when true, only for administrators
  const char* prefix;         // put before an error message ("StorageInfo:", "BasicInfo:")
  const char* refresh_error;  // the fixed message of a failing refresh ("" without collector)
  SectionWriter writer;       // empty: the writer does not exist yet; the step is skipped
};

// The fixed table of the 24 steps (scan/ScanSteps.cpp), in order.
const std::vector<ScanStepEntry>& ScanSteps();

// The fixed refresh message of a step ("CPU scan error").
const char* RefreshErrorMessage(ScanStep step);

// An error a section writer raises; its message is what RunScan prints.
class EScanError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs a collector refresh; any error it raises becomes EScanError(RefreshErrorMessage(step)).
template <class F>
void GuardRefresh(ScanStep step, F&& refresh) {
  try {
    std::forward<F>(refresh)();
  } catch (...) {
    throw EScanError(RefreshErrorMessage(step));
  }
}

// Copies the options into ctx, empties HotfixList, then runs every step whose writer exists
// and whose bit is set, in table order: after a writer returns, one progress dot; when it
// throws, its message (with the step's prefix) as one line, and the next step runs. Never
// fails because of a section. HotfixList is emptied again at the end.
void RunScan(ScanContext& ctx, const TScanOptions& options,
             const std::vector<ScanStepEntry>& steps = ScanSteps());

}  // namespace scan
