// The commit journal's rollback. The input is a journal file left in a database folder that
// also holds the table file A.dat (8 KiB of a fixed pattern); opening the database rolls the
// journal back, empties it or refuses it. Writes past 16 MiB fail as on a full disk, so that
// a journal of huge regions or sizes costs no more than that.
#include <filesystem>
#include <string>

#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_database.h"
#include "engine/storage/varnexen_session.h"
#include "engine/support/varnexlb_errorhook.h"
#include "engine/support/varnexlb_os.h"
#include "fuzz/engine_table_files.h"

namespace {

using namespace varnex;

constexpr std::int64_t kDiskBytes = std::int64_t{16} << 20;

// A disk of kDiskBytes per file.
class SmallDisk : public TVARNEXOSServicesWrapper {
 public:
  SmallDisk() : TVARNEXOSServicesWrapper(DefaultOSServices()) {}
  std::int64_t WriteFileHandleGather(TVARNEXFileHandle handle, std::int64_t offset, const TVARNEXWriteSpan* spans,
                                     std::size_t count) override {
    std::int64_t total = 0;
    for (std::size_t k = 0; k < count; ++k) total += static_cast<std::int64_t>(spans[k].Size);
    if (offset > kDiskBytes - total) return Full();
    return TVARNEXOSServicesWrapper::WriteFileHandleGather(handle, offset, spans, count);
  }
  std::int32_t WriteFileHandle(TVARNEXFileHandle handle, const void* buffer, std::int32_t count) override {
    const std::int64_t at = SeekFileHandle(handle, 0, soFromCurrent);
    if (at < 0 || at > kDiskBytes - count) return static_cast<std::int32_t>(Full());
    return TVARNEXOSServicesWrapper::WriteFileHandle(handle, buffer, count);
  }
  bool TruncateFileHandle(TVARNEXFileHandle handle) override {
    const std::int64_t at = SeekFileHandle(handle, 0, soFromCurrent);
    if (at < 0 || at > kDiskBytes) return Full() == 0;
    return TVARNEXOSServicesWrapper::TruncateFileHandle(handle);
  }

 private:
  static std::int64_t Full() {
    SetLastOSError(112);  // disk full
    return -1;
  }
};

struct JournalEngine {
  SmallDisk disk;
  TVARNEXScopedOSServices use{disk};
  fuzz::TableEngine tables{"journal"};
};

JournalEngine& Instance() {
  static auto* e = new JournalEngine;
  return *e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JournalEngine& e = Instance();
  std::string table(8192, '\0');
  for (std::size_t k = 0; k < table.size(); ++k) table[k] = static_cast<char>(k % 251 < 100 ? 0 : k % 251);
  fuzz::WriteScratchFile("journal/A.dat", table);
  fuzz::WriteScratchFile("journal/varnex.jnl", fuzz::Bytes(data, size));
  TVARNEXDatabaseManager* db = nullptr;
  try {
    db = e.tables.session->OpenDatabase("DB", e.tables.dir, false, false, false);
  } catch (const EVARNEXEngineError&) {
    // An error is how bad input is refused.
  } catch (const EVARNEXSupportError&) {
    // An error is how bad input is refused.
  }
  if (db != nullptr) e.tables.session->CloseDatabase(db, false);
  std::error_code ec;
  std::filesystem::remove(e.tables.dir + "A.dat", ec);
  std::filesystem::remove(e.tables.dir + "varnex.jnl", ec);
  return 0;
}
