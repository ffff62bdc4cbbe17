// A remote table's information as the client unpacks it from a server's reply: byte 0 bit 0
// a server from 4.16 on (a password item in the static block); the rest one reply message
// (unencrypted, 1 MiB cap) read as the static table information block (table manager
// UnpackStaticTableInfo) followed by the cursor information block's counters
// (UnpackVariableTableInfo). Every read is bounded by its destination (15002).
#include <memory>
#include <string>

#include "engine/server/varnexsv_frame.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/storage/varnexen_password.h"
#include "engine/storage/varnexen_tablemanager.h"
#include "fuzz/engine_wire.h"
#include "fuzz/fuzz_target.h"

namespace {

using namespace varnex;

class TReply : public TVARNEXReplyReader {
 public:
  TReply(TVARNEXMessageReader& Reader, bool Password) : FReader(Reader), FPassword(Password) {}
  void Unpack(void* Buffer, std::size_t Size) override {
    FReader.Unpack(Buffer, static_cast<std::uint32_t>(Size));
  }
  std::string UnpackString() override { return FReader.UnpackString(); }
  bool ReplyHasTablePassword() const override { return FPassword; }

 private:
  TVARNEXMessageReader& FReader;
  bool FPassword;
};

// A remote database with one password in its list.
class TRemoteDatabase : public TVARNEXTableDatabase {
 public:
  explicit TRemoteDatabase(TVARNEXEngineManager& Engine) : FPassword(&Engine) { FPassword.Initialize("fuzz"); }
  std::string ProperDatabaseName() const override { return "Remote"; }
  std::string DatabaseDirectory() const override { return ""; }
  bool InMemory() const override { return false; }
  bool KeepTablesOpen() const override { return false; }
  bool RestrictedTransaction() const override { return false; }
  bool IsRemote() const override { return true; }
  bool Connected() const override { return true; }
  TVARNEXDatabaseLockManager* LockManager() override { return nullptr; }
  bool ForceBufferFlush() const override { return false; }
  bool StrictChangeDetection() const override { return false; }
  std::uint8_t LockRetries() const override { return 1; }
  std::uint16_t LockWait() const override { return 1; }
  void AddPassword(const std::string&) override {}
  TVARNEXPassword* GetDataPassword(const std::string& Text) override {
    return FPassword.ComparePassword(Text) ? &FPassword : nullptr;
  }
  TVARNEXPassword* FindPasswordByDigest(const std::uint8_t* Digest) override {
    return FPassword.CompareDigest(Digest) ? &FPassword : nullptr;
  }
  bool AskForPassword() override { return false; }
  TVARNEXReplyReader* Reply() override { return FReply; }
  TVARNEXReplyReader* FReply = nullptr;

 private:
  TVARNEXPassword FPassword;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TVARNEXEngineManager& engine = fuzz::WireEngine();
  TVARNEXMessageReader reader(engine, 1 << 20);
  if (!reader.DecodeBytes(data + 1, size - 1, nullptr)) return 0;
  TReply reply(reader, (data[0] & 1) != 0);
  TRemoteDatabase database(engine);
  database.FReply = &reply;
  TVARNEXTableManager table(&engine, &database, "T");
  try {
    table.OpenTable({.HeaderChecks = false});
    table.UnpackStaticTableInfo();
    for (int i = 0; i < 3; ++i) (void)reader.UnpackValue<std::int32_t>();
    table.UnpackVariableTableInfo();
    // What a cursor then reads of the structure.
    for (int k = 1; k <= table.FieldCount(); ++k) (void)table.GetFieldDefinitionByPos(k);
    for (int p = 0; p <= table.IndexCount(); ++p) (void)table.GetIndexDefinition(p);
    (void)table.RecordSize();
    (void)table.RecordCount();
  } catch (const EVARNEXEngineError&) {
  }
  return 0;
}
