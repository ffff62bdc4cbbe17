// Writes the seeds that have no outside fixture, with the project's own writers:
//   fuzz_make_seeds <corpus folder>
// compound_file/sample.stg, engine_tables/items.tables, engine_upgrade/*.tables (old table
// versions), scan_file/sections.raw and .scan, engine_stream/*.stream, engine_journal/rollback.jnl,
// engine_wire_admin/*.bin (admin requests 860, 1010 and 1050).
// Run again (and commit the result) when one of those formats changes.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "engine/cursor/tests/old_table_writer.h"
#include "engine/server/varnexsv_frame.h"
#include "engine/storage/varnexen_adminrequests.h"
#include "fuzz/engine_cursor_tables.h"
#include "engine/storage/tests/storage2_doubles.h"
#include "engine/storage/tests/storage4_doubles.h"
#include "engine/storage/varnexen_blobfile.h"
#include "engine/storage/varnexen_session.h"
#include "engine/support/varnexlb_osfault.h"
#include "platform/structstg.h"
#include "scan/ScanFileWriter.h"

namespace {

// A file that is missing or can't be opened gives an empty string; Tables and Journal rely on that
// to notice that the engine left nothing behind.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates the parent folders first, so the corpus may start out empty. The stream is a temporary,
// so the file is closed by the end of the statement.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Builds the storage tree in one && chain: the first call that fails ends it and makes the result
// false. The order matters, as each storage or stream is opened through the pointer filled by an
// earlier call, and the root is committed last.
bool CompoundFile(const std::string& path) {
  using namespace platform;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::filesystem::remove(path);
  IStoragePtr root, area, inner;
  IStreamPtr s, big;
  IPropertyStoragePtr ps;
  // The sizes are on both sides of the compound file format's usual cutoff of 4096 bytes: 23 bytes
  // of text belong in the mini stream, 10000 in ordinary sectors.
  const std::string text = "Name=Debian\r\nBuild=12\r\n", large(10000, 'x');
  DWORD written = 0;
  const DWORD rw = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
  return SUCCEEDED(StgCreateDocfile(path, rw | STGM_CREATE, &root)) &&
         SUCCEEDED(root->CreateStorage("OS", rw, &area)) &&
         SUCCEEDED(area->CreateStream("PROPERTIES", rw, &s)) &&
         SUCCEEDED(s->Write(text.data(), static_cast<DWORD>(text.size()), &written)) &&
         SUCCEEDED(area->CreateStorage("Updates", rw, &inner)) &&
         SUCCEEDED(inner->CreateStream("Update_0", rw, &big)) &&
         SUCCEEDED(big->Write(large.data(), static_cast<DWORD>(large.size()), &written)) &&
         SUCCEEDED(root->CreatePropertySet(FMTID_SummaryInformation, nullptr, 0, rw | STGM_CREATE, &ps)) &&
         SUCCEEDED(ps->WriteMultiple({PROPSPEC::ById(2), PROPSPEC::ByName("SIFVersion")},
                                     {PROPVARIANT::Text("Trivok"), PROPVARIANT::Int64(2)}, 2)) &&
         SUCCEEDED(ps->Commit(STGC_DEFAULT)) && SUCCEEDED(root->Commit(STGC_DEFAULT));
}

// A table of every field type with a secondary index, two records and a memo; the three
// files behind two 32-bit lengths (the layout of the engine_tables target).
bool Tables(const std::string& path) {
  using namespace varnex;
  const std::string dir = std::filesystem::temp_directory_path() / "trivok-seeds";
  // A run that broke off may have left its database here. Journal uses the same folder name, so
  // the two must run one after the other.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  TVARNEXEngineManager engine;
  engine.Initialize("varnex.lck");
  TVARNEXSessionManager* session = engine.StartSession();
  TVARNEXDatabaseManager* db = session->OpenDatabase("DB", dir + "/", false, false, false);
  auto fields = varnex::testing::MakeFields({{dtString, 20}, {dtDate, 0}, {dtBlob, 0}, {dtBoolean, 0},
                                     {dtSmallInt, 0}, {dtInteger, 0}, {dtFloat, 0}, {dtBCD, 0},
                                     {dtBytes, 8}, {dtTime, 0}, {dtTimeStamp, 0}, {dtWord, 0},
                                     {dtVarBytes, 10}, {dtLargeInt, 0}});
  // The vector counts from 0 and the engine's field positions from 1: fields[2] is the dtBlob
  // field that GetFieldDefinitionByPos(3) returns below.
  fields[2].SubType = stMemo;
  fields[2].Compression = 6;
  TVARNEXIndexDefinition by_name{};
  by_name.IndexName.Set("ByName");
  by_name.KeySize = 22;
  by_name.KeyUnique = 1;
  by_name.KeyFieldCount = 1;
  by_name.KeyFields[0] = 1;
  TVARNEXTableManager* t = db->CreateTable("ITEMS", 0, 1, 0, false, "", "items", 1024, 256, 0, fields,
                                           {AutoPrimaryIndexDefinition(), by_name}, 1, false, false, false);
  varnex::testing::AppendRecord(*t, 7);
  varnex::testing::AppendRecord(*t, 9);
  TVARNEXBlobBuffer memo(&engine, nullptr, *t->DataFile.GetFieldDefinitionByPos(3));
  memo.Buffer.assign(3000, 'm');
  // The signature has to be set before WriteBlob. The memo goes straight to the blob file here,
  // not through a field of one of the two records.
  memo.Signature = t->DataFile.GetNextBlobSignature();
  t->BlobFile.WriteBlob(nullptr, memo);
  // Forces the data, blob and index headers out as well, since the three files are read back as
  // plain bytes below.
  t->FlushBuffers({.ForceDataHeader = true, .ToDisk = true, .ForceBlobHeader = true, .ForceIndexHeader = true});
  db->CloseTable(t, {});
  session->CloseDatabase(db, false);
  const std::string dat = ReadFile(dir + "/ITEMS.dat"), idx = ReadFile(dir + "/ITEMS.idx"),
                    blb = ReadFile(dir + "/ITEMS.blb");
  std::filesystem::remove_all(dir);
  if (dat.empty() || idx.empty()) return false;
  // Only the first two lengths are stored; the blob file is whatever follows. With 1000 bytes of
  // dat and 300 of idx, the blob part starts at 8 + 1000 + 300 = 1308. The lengths are copied in
  // the byte order of the machine that runs this.
  std::string out(8, '\0');
  const uint32_t lengths[2] = {static_cast<uint32_t>(dat.size()), static_cast<uint32_t>(idx.size())};
  std::memcpy(out.data(), lengths, 8);
  WriteFile(path, out + dat + idx + blb);
  return true;
}

// The journal of a commit whose table writes failed, left for the rollback: the old bytes of
// A.dat, records of zeros (kept as runs) and of a pattern.
bool Journal(const std::string& path) {
  using namespace varnex;
  const std::string dir = std::filesystem::temp_directory_path() / "trivok-seeds";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // Becomes true only when the second commit throws an engine error. A commit that succeeds
  // despite the injected faults makes the function return false, and no seed is written.
  bool ok = false;
  {
    TVARNEXEngineManager engine;
    engine.Initialize("varnex.lck");
    TVARNEXSessionManager* session = engine.StartSession();
    TVARNEXDatabaseManager* db = session->OpenDatabase("DB", dir + "/", false, false, false);
    TVARNEXTableManager* t = db->CreateTable("A", 0, 1, 0, false, "", "", 4096, 512, 0,
                                             varnex::testing::MakeFields({{dtInteger, 0}, {dtString, 200}}),
                                             {AutoPrimaryIndexDefinition()}, 0, false, false, false);
    db->CloseTable(t, {});
    db->StartTransaction(false, {"A"});
    // The rows go in through the transaction's own table managers; t is already closed. Six
    // records alternate between the values 0 and 3, and this first commit must succeed so that the
    // second one has old contents to save.
    for (TVARNEXTableManager* a : db->TransactionTableManagers()) {
      for (int i = 0; i < 6; ++i) varnex::testing::AppendRecord(*a, i % 2 == 0 ? 0 : 3);
    }
    db->CommitTransaction(true, true, false);
    db->StartTransaction(false, {"A"});
    for (TVARNEXTableManager* a : db->TransactionTableManagers()) {
      for (std::int32_t n = 1; n <= 6; ++n) {
        TVARNEXRecord* r = nullptr;
        if (!a->GetRecord(nullptr, n, r, false, 0)) return false;
        // Keeps the first 25 bytes of the record and overwrites the rest, so the second commit has
        // to replace bytes of records that are already in the file. IsDirty is set before
        // PutRecord hands the change over.
        std::memset(r->Buffer() + 25, 7, r->Size() - 25);
        r->IsDirty = true;
        a->PutRecord(r);
      }
    }
    // Declared before the scope that installs it, so it outlives its use. That inner scope ends
    // before the engine is destroyed, which keeps the engine's shutdown outside the injected
    // faults.
    TVARNEXFaultInjectingOSServices faults;
    {
      TVARNEXScopedOSServices use(faults);
      faults.FailFrom(TVARNEXFaultOp::Write, 2);
      try {
        db->CommitTransaction(true, true, false);
      } catch (const EVARNEXEngineError&) {
        ok = true;  // the journal stays behind
      }
    }
  }
  // Read after the block above has destroyed the engine, and before the folder is removed.
  const std::string journal = ReadFile(dir + "/varnex.jnl");
  std::filesystem::remove_all(dir);
  if (!ok || journal.size() < 16) return false;
  WriteFile(path, journal);
  return true;
}

// Old-version tables (versions 1, 3, 4 and 5, one encrypted) from the old layouts, in the
// layout of the engine_upgrade target.
bool OldTables(const std::string& folder) {
  using namespace varnex;
  using varnex::testing::OldTable;
  // Builds the same three rows for each version, so the seeds differ only in what the version
  // itself changes. The memos are 50, 100 and 150 bytes long, one below and two above the
  // BlockSize of 64.
  auto table = [](int Version) {
    OldTable t(Version);
    t.BlockSize = 64;
    t.Fields = {{1, "ID", dtInteger}, {2, "NAME", dtString, 0, 8}, {3, "PRICE", dtBCD, 0, 0, 2},
                {4, "MEMO", dtBlob, stMemo}, {5, "N", dtInteger, stAutoInc}};
    t.Indexes = {{"", {1}, true}, {"ByName", {2}}};
    for (std::int32_t r = 1; r <= 3; ++r) {
      OldTable::Row row(r == 2 ? 1 : 0, r, {{1, OldTable::Bytes(r)}, {2, "r" + std::to_string(r)},
                                            {4, std::string(static_cast<std::size_t>(r) * 50, 'm')},
                                            {5, OldTable::Bytes(r)}});
      // Up to version 4, PRICE is set as an eight-byte integer: 12346, 12347 and 12348 for the
      // three rows. In the version 5 table the rows carry no value for field 3.
      if (Version <= 4) row.Values[3] = OldTable::Bytes(std::int64_t{12345 + r});
      t.Rows.push_back(row);
    }
    // Matches the highest value of the autoincrement field N, which is 3 in the last row. Adding
    // rows means raising this too.
    t.LastAutoInc = 3;
    if (Version == 5) {
      t.TextFields = {2, 4};
      t.StopWords = {"THE", "A"};
    }
    return t;
  };
  // Takes the table by value, so Build fills in dat, idx and blb of a copy. Everything that
  // affects the files, such as Encrypted and Password, must therefore be set before the call.
  auto write = [&](OldTable t, const std::string& Name) {
    t.Build();
    std::string out(8, '\0');
    const uint32_t lengths[2] = {static_cast<uint32_t>(t.dat.size()), static_cast<uint32_t>(t.idx.size())};
    std::memcpy(out.data(), lengths, 8);
    WriteFile(folder + "/" + Name, out + t.dat + t.idx + t.blb);
  };
  write(table(1), "v1.tables");
  write(table(3), "v3.tables");
  write(table(4), "v4.tables");
  write(table(5), "v5.tables");
  OldTable secret = table(3);
  secret.Encrypted = true;
  secret.Password = "secret";
  write(secret, "v3-encrypted.tables");
  return true;
}

// Writes the same sections twice, raw and compressed. Compression comes first, so if it fails
// neither file is written. The rows cover doubled quotes (the second name reads PC "two"), an
// empty text, a negative number, an exponent and a section with a header but no rows.
bool ScanStream(const std::string& raw_path, const std::string& scan_path) {
  scan::ScanFileWriter w;
  w.WriteScanSection("SYSTEM19", 1,
                     "COMPUTERNAME=s,DOMAIN=s,CPUCOUNT=i,ADMIN=b,LOAD=f,SCANTIME=ts\r\n"
                     "\"PC-01\",\"WORKGROUP\",\"4\",\"1\",\"0.25\",\"45000:0.5\"\r\n"
                     "\"PC \"\"two\"\"\",\"\",\"-1\",\"0\",\"1e10\",\"0:0\"\r\n");
  w.WriteScanSection("BIOS", 1, "VENDOR=s,VERSION=s\r\n\"LENOVO\",\"N24ET56W (1.31 )\"\r\n");
  w.WriteScanSection("EMPTY", 1, "NAME=s\r\n");
  std::string compressed;
  if (!scan::CompressScanStream(w.Stream(), &compressed).ok()) return false;
  WriteFile(raw_path, w.Stream());
  WriteFile(scan_path, compressed);
  return true;
}


// Streams of the engine_stream target's table (A integer, B varchar(10), M memo, F float,
// D date), a mode byte in front: its three records in modes 0 and 1, and as mode 2 changes
// (record 1 changed, record 2 deleted, one inserted).
bool Streams(const std::string& folder) {
  using namespace varnex;
  const std::string dir = std::filesystem::temp_directory_path() / "trivok-seeds-stream/";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  TVARNEXEngineManager engine;
  engine.Initialize("varnex.lck");
  TVARNEXDatabaseManager* db = engine.StartSession()->OpenDatabase("DB", dir, false, false, false);
  TVARNEXCursor* t = fuzz::CreateStreamTable(db);
  // One buffer serves all three records, so InitRecord must clear it on each pass. Field 5 is
  // never set, and record 2 has an empty text in field 2.
  std::vector<std::uint8_t> r(t->RecordSize());
  for (std::int32_t a = 1; a <= 3; ++a) {
    t->InitRecord(r.data());
    t->PutField(1, r.data(), &a);
    t->PutField(2, r.data(), a == 2 ? "" : "text");
    const double f = a * 1.5;
    t->PutField(4, r.data(), &f);
    const std::string m(static_cast<std::size_t>(a) * 20, 'm');
    // The blob is opened on the record buffer before it is written, and the record is appended
    // only afterwards. The memos are 20, 40 and 60 bytes long.
    t->OpenBlob(3, r.data(), 2);
    t->PutBlob(3, r.data(), 0, m.data(), static_cast<std::uint32_t>(m.size()));
    t->AppendRecord(r.data());
  }
  std::vector<std::uint8_t> plain, full;
  t->SaveToStream(plain, 0, false);
  t->SaveToStream(full, 1, false);
  auto write = [&](const std::string& name, std::uint8_t mode, const std::vector<std::uint8_t>& bytes) {
    std::string out(1, static_cast<char>(mode));
    out.append(bytes.begin(), bytes.end());
    WriteFile(folder + "/" + name, out);
  };
  write("plain.stream", 0, plain);
  write("full.stream", 1, full);
  // Mode 2 from the mode 1 stream: the status bytes of records 1 and 2, record 3 inserted.
  std::vector<std::uint8_t> changes = full;
  // Walks over the stream's head to the first record. Each of the five columns takes five bytes,
  // the last of which counts the bytes that follow: a count of 1 moves on by 6.
  std::size_t at = 26;
  for (int f = 0; f < 5; ++f) at += 5u + changes[at + 4];
  std::vector<std::size_t> starts;
  while (at < changes.size()) {
    starts.push_back(at);
    // A record starts with 25 bytes, the last of them (offset 24) being the status byte changed
    // below.
    at += 4 + 4 + 16 + 1;
    for (int f = 0; f < 5; ++f) {
      // A zero byte marks a field without a value, and no data follows it. Otherwise the size
      // depends on the column: 4, 11, a 4-byte length plus the memo, 8 or 4. If D has no value,
      // record 1 takes 25 + 5 + 12 + 25 + 9 + 1 = 77 bytes.
      if (changes[at++] == 0) continue;
      std::uint32_t length = 0;
      if (f == 2) std::memcpy(&length, &changes[at], 4);
      at += f == 0 ? 4 : f == 1 ? 11 : f == 2 ? 4 + length : f == 3 ? 8 : 4;
    }
  }
  // Guards the patching below: if the stream layout or the table changes, the walk is likely to
  // find another number of records.
  if (starts.size() != 3) return false;
  changes[starts[0] + 24] = 3;
  changes[starts[1] + 24] = 1;
  // The changed and the inserted record both get status 3; what sets the insert apart is that its
  // first four bytes are zero.
  std::memset(&changes[starts[2]], 0, 4);
  changes[starts[2] + 24] = 3;
  write("changes.stream", 2, changes);
  t->CloseCursor();
  delete t;
  std::filesystem::remove_all(dir);
  return true;
}

}  // namespace

// One unencrypted request per file after the target's option byte 0 (a client from 4.09 on).
bool AdminRequests(const std::string& folder) {
  using namespace varnex;
  TVARNEXEngineManager engine;
  // Each request gets a fresh writer. The items must be packed between BeginPack and EndPack, and
  // the bytes are taken only after EndPack has completed the message.
  auto write = [&](const std::string& name, std::uint16_t code, const std::function<void(TVARNEXMessageWriter&)>& items) {
    TVARNEXMessageWriter writer(engine);
    writer.BeginPack(code);
    items(writer);
    writer.EndPack({});
    // The option byte is built with a count because a string made from the literal "\0" would be
    // empty.
    WriteFile(folder + "/" + name, std::string(1, '\0') +
                                       std::string(reinterpret_cast<const char*>(writer.Data()),
                                                   static_cast<std::size_t>(writer.TotalSize())));
  };
  write("add_user.bin", REQUEST_ADDUSER, [](TVARNEXMessageWriter& w) {
    w.PackString("carl");
    w.PackString("Carl-pw-1");
    w.PackString("Carl");
    // The template argument fixes the width on the wire: a plain 0 would be packed as an int.
    // Values carry no names, so their order and widths are the format.
    w.PackValue<std::uint8_t>(0);
    w.PackValue<std::uint16_t>(5);
  });
  write("add_event.bin", REQUEST_ADDEVENT, [](TVARNEXMessageWriter& w) {
    const std::uint8_t days[7] = {0, 0, 0, 0, 0, 1, 0};
    const std::uint8_t months[12] = {1};
    w.PackString("Count");
    w.PackString("Stock count");
    w.PackValue<std::uint8_t>(4);
    for (double d : {46000.0, 47000.0, 0.0, 0.99}) w.PackValue(d);
    w.PackValue<std::uint16_t>(1);
    w.Pack(days, sizeof(days));
    w.PackValue<std::uint8_t>(36);
    w.PackValue<std::uint8_t>(6);
    w.Pack(months, sizeof(months));
  });
  write("modify_config.bin", REQUEST_MODIFYCONFIG, [](TVARNEXMessageWriter& w) {
    w.PackValue<std::uint8_t>(0);
    // The loop type makes each of the five numbers two bytes wide.
    for (std::uint16_t v : {100, 60, 30, 300, 64}) w.PackValue(v);
    w.PackString("/tmp");
    // Each address list is preceded by its count, here 2 and then 1. Adding or removing an address
    // means changing the count with it.
    w.PackValue<std::int32_t>(2);
    w.PackString("127.0.0.1");
    w.PackString("192.168.*");
    w.PackValue<std::int32_t>(1);
    w.PackString("10.0.0.*");
  });
  return true;
}

// Exits with 2 on wrong usage, 1 if a writer reports failure and 0 otherwise. The first failure
// skips the remaining writers, but seeds written before it stay in the corpus folder.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds <corpus folder>\n");
    return 2;
  }
  const std::string corpus = argv[1];
  const bool ok = CompoundFile(corpus + "/compound_file/sample.stg") &&
                  Tables(corpus + "/engine_tables/items.tables") && OldTables(corpus + "/engine_upgrade") &&
                  ScanStream(corpus + "/scan_file/sections.raw", corpus + "/scan_file/sections.scan") &&
                  Streams(corpus + "/engine_stream") && Journal(corpus + "/engine_journal/rollback.jnl") &&
                  AdminRequests(corpus + "/engine_wire_admin");
  if (!ok) std::fprintf(stderr, "fuzz_make_seeds: a writer failed\n");
  return ok ? 0 : 1;
}
