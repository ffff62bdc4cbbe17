// Test doubles of the table manager and the cursor for the table file tests, and a small table
// builder.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_cursorservices.h"
#include "engine/storage/varnexen_datafile.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexcr.h"
#include "engine/storage/tests/storage_test_util.h"

namespace varnex::testing {

class TestTableOwner : public TVARNEXTableFileOwner {
 public:
  // Keeps a reference to the engine, so the engine must outlive the owner. An empty password means
  // the table is unencrypted; the flags are plain fields that a test sets directly.
  explicit TestTableOwner(TVARNEXEngineManager& e) : engine(e) {}

  std::string ProperTableName() const override { return table; }
  std::string ProperDatabaseName() const override { return database; }
  bool InTransaction() const override { return inTransaction; }
  bool StrictChangeDetection() const override { return strict; }
  bool ForceBufferFlush() const override { return force; }
  bool WrittenTo() const override { return written; }
  void SetWrittenTo() override { written = true; }
  bool Encrypted() const override { return !password.empty(); }
  void Encrypt(void* b, std::size_t n) override { engine.Encrypt(Context(), b, n); }
  void Decrypt(void* b, std::size_t n) override { engine.Decrypt(Context(), b, n); }
  // Recomputes the proof from the current password and compares all 16 bytes. Any difference
  // raises VARNEX_INVALIDPASSWORD, and a match simply returns.
  void VerifyDigest(const std::uint8_t* digest) override {
    std::uint8_t proof[16];
    Proof(proof);
    if (std::memcmp(proof, digest, 16) != 0) engine.RaiseError(VARNEX_INVALIDPASSWORD);
  }
  // The password proof: the digest of the password encrypted with itself.
  void Proof(std::uint8_t* out) {
    TMD5Digest d;
    MD5String(password, d);
    std::memcpy(out, &d, 16);
    Encrypt(out, 16);
  }

  TVARNEXEngineManager& engine;
  std::string table = "T", database = "DB", password;
  bool inTransaction = false, strict = true, force = false, written = false;

 private:
  TVARNEXCryptoContext& Context() {
    // The context is keyed once, from the MD5 of the password at the first Encrypt, Decrypt or
    // Proof, and then reused. Set password before any of these, because a later change does not
    // rekey it.
    if (ctx.empty()) {
      TMD5Digest d;
      MD5String(password, d);
      engine.CryptoInit(&d, 16, ctx);
    }
    return ctx;
  }
  TVARNEXCryptoContext ctx;
};

class TestCursor : public TVARNEXCursorServices {
 public:
  // Answers with the fixed readAhead and keeps the argument in lastMax, so a test can check what
  // was asked for.
  std::int32_t GetReadAheadCount(std::int32_t MaxRecords, int) override {
    lastMax = MaxRecords;
    return readAhead;
  }
  // Without a handler in onMiss, a miss reports no changes.
  bool CheckForChangesOnMiss() override { return onMiss ? onMiss() : false; }
  void DoLog(const std::string& Text) override { log.push_back(Text); }
  int CompareKeys(const void* A, const void* B, int Size) override {
    return std::memcmp(A, B, static_cast<std::size_t>(Size));
  }
  int KeySize() const override { return 4; }

  std::int32_t readAhead = 1, lastMax = 0;
  std::function<bool()> onMiss;
  std::vector<std::string> log;
};

inline TVARNEXFieldDefinition MakeField(std::uint16_t num, const std::string& name,
                                        std::uint8_t type, std::uint16_t length, std::uint16_t offset) {
  TVARNEXFieldDefinition d{};
  d.FieldNum = num;
  d.FieldName.Set(name);
  d.DataType = type;
  d.Length = length;
  // Must follow DataType and Length, since d is its only input; MakeFields then reads DataSize to
  // place the next field.
  SetFieldDataSize(d);
  d.Offset = offset;
  return d;
}

// Fields with consecutive offsets from 25.
inline std::vector<TVARNEXFieldDefinition> MakeFields(
    const std::vector<std::pair<std::uint8_t, std::uint16_t>>& types) {
  std::vector<TVARNEXFieldDefinition> v;
  std::uint16_t offset = 25;
  for (const auto& [type, length] : types) {
    v.push_back(MakeField(static_cast<std::uint16_t>(v.size() + 1), "F" + std::to_string(v.size() + 1),
                          type, length, offset));
    // One byte more than the data is reserved per field: after a field of DataSize 4 at offset 25,
    // the next one starts at 30.
    offset = static_cast<std::uint16_t>(offset + v.back().DataSize + 1);
  }
  return v;
}

// Creates a data file with the fields and Records slots, slot n filled with the byte n from
// offset 25, and closes it.
inline void CreateDataFile(TVARNEXEngineManager& engine, TestTableOwner& owner, const std::string& path,
                           const std::vector<TVARNEXFieldDefinition>& fields, int records) {
  TVARNEXDataFile f(&engine, &owner);
  f.FileName = path;
  f.CreateFile();
  std::uint8_t proof[16] = {};
  // Only an encrypted table gets a real proof; otherwise the zeroed array goes into the header.
  if (owner.Encrypted()) owner.Proof(proof);
  f.UpdateHeader(0, 0, 0, 512, 4096, "test table", proof, owner.Encrypted(), 0);
  f.SetFieldDefinitions(fields);
  f.WriteHeader(true);
  f.WriteFieldDefinitions();
  f.InitializeBuffers();
  // Record numbers start at 1. memset keeps only the low byte of n, so slot 257 would look like
  // slot 1.
  for (int n = 1; n <= records; ++n) {
    TVARNEXBuffer* b = nullptr;
    f.GetBuffer(nullptr, 0, n, false, 0, b);
    auto* r = static_cast<TVARNEXRecord*>(b);
    r->SetStatus(RecordActive);
    r->SetOriginalNumber(n);
    r->SetID(f.GetNextRecordID());
    // Starting at 25 leaves the status, number and ID set just above untouched.
    std::memset(b->Buffer() + 25, n, b->Size() - 25);
    f.IncRecordCount();
    f.PutBuffer(b);
  }
  f.FlushBuffers();
  // The header is written a second time because the loop raised the record count after the first
  // write.
  f.WriteHeader(false);
  f.CloseFile();
}

// The engine error code f raises, 0 when it returns.
inline std::uint16_t ErrorCodeOf(const std::function<void()>& f) {
  try {
    // Only engine errors become a code. Any other exception passes through and fails the test that
    // called.
    f();
  } catch (const EVARNEXEngineError& e) {
    return e.ErrorCode;
  }
  return 0;
}

// A scratch folder, an initialised engine, the doubles and a data file object on "t.dat".
class TableFileFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.Initialize("varnex.lck");
    path = dir.Path("t.dat");
    file.FileName = path;
  }

  // Members are destroyed in reverse order, so the file object goes before the owner and engine it
  // points to, and the folder is removed last.
  ScratchDir dir;
  TVARNEXEngineManager engine;
  TestTableOwner owner{engine};
  TestCursor cursor;
  TVARNEXDataFile file{&engine, &owner};
  std::string path;
};

}  // namespace varnex::testing
