// The scan import over an inflated section stream: every value through the conversion of its
// declared type (and of every other type), and the stream as a scan file imported into an
// inventory database made once per process (one transaction per input, rolled back on
// failure).
#include <cmath>
#include <memory>
#include <string>

#include "client/ImportData.h"
#include "client/SchemaTools.h"
#include "client/Schema.h"
#include "engine/components/varnexdb_database.h"
#include "engine/components/varnexdb_engine.h"
#include "engine/components/varnexdb_session.h"
#include "fuzz/fuzz_target.h"
#include "scan/ScanFileReader.h"
#include "scan/ScanFileWriter.h"
#include "scan/ScanValues.h"

namespace {

struct Inventory {
  Inventory() {
    varnex::InitializeEngineComponents();
    session = std::make_unique<varnex::TVARNEXSession>();
    session->SetSessionName("FuzzImport");
    database = std::make_unique<varnex::TVARNEXDatabase>(session.get());
    database->SetDatabaseName("FuzzInventory");
    database->SetDirectory(fuzz::ScratchFolder());
    database->SetConnected(true);
    client::CreateSchema(database->Handle(), client::kCurrentSchemaVersion);
    import = std::make_unique<client::TIDM>(database.get());
    import->MaxInflatedSize = size_t{4} << 20;
  }
  std::unique_ptr<varnex::TVARNEXSession> session;
  std::unique_ptr<varnex::TVARNEXDatabase> database;
  std::unique_ptr<client::TIDM> import;
};

void Convert(const scan::ScanSection& section) {
  (void)scan::IsImportableSectionName(section.name);
  for (const auto& row : section.rows)
    for (const std::string& value : row) {
      // Trimmed, then cut: the cut text is a prefix of the trimmed one.
      const std::string trimmed = client::ConvertScanText(value, 0);
      if (!trimmed.empty() && (static_cast<unsigned char>(trimmed.front()) <= 0x20 ||
                               static_cast<unsigned char>(trimmed.back()) <= 0x20))
        __builtin_trap();
      const std::string cut = client::ConvertScanText(value, 25);
      if (cut.size() > 25 || trimmed.compare(0, cut.size(), cut) != 0) __builtin_trap();
      (void)client::ConvertScanInteger(value);
      if (auto ts = scan::ConvertScanTimestamp(value); ts && !std::isfinite(*ts)) __builtin_trap();
      if (!std::isfinite(client::ConvertScanFloat(value, '.')) || !std::isfinite(client::ConvertScanFloat(value, ',')))
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Inventory inventory;
  std::string raw(fuzz::Bytes(data, size));
  scan::ScanFileReader reader;
  reader.OpenRaw(raw);
  scan::ScanSection section;
  platform::Status status;
  while (reader.Next(&section, &status)) Convert(section);

  std::string zipped;
  if (!scan::CompressScanStream(raw, &zipped).ok()) return 0;
  const std::string path = fuzz::WriteScratchFile("input.scan", zipped);
  try {
    inventory.import->ImportFromFile(path);
  } catch (const std::exception&) {
  }
  return 0;
}
