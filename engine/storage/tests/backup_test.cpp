/*
 * Checks backup and restore of table files by comparing raw bytes on disk with what a small
 * parser, written here apart from the engine, reads out of a backup file. The fixture opens one
 * database in a scratch folder and collects its log lines, and the tests create closed tables
 * there, back them up, change or damage something, restore, and compare files, listings and the
 * log. Tables must be flushed and closed before their bytes are read, as the comparisons work on
 * the files and not through the engine. The last test replays one restore many times with a
 * different write or rename failing in each run.
 */
#include "engine/storage/varnexen_backup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "engine/storage/tests/storage2_doubles.h"
#include "engine/storage/tests/storage4_doubles.h"
#include "engine/storage/tests/storage_test_util.h"
#include "engine/storage/varnexen_database.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexcr.h"
#include "engine/support/varnexlb_osfault.h"

namespace varnex {
namespace {

using testing::ReadWholeFile;
using testing::ScratchDir;
using testing::WriteWholeFile;
using Bytes = std::vector<std::uint8_t>;

// An independent reader of the backup format: the sections' names and sizes, and the files
// they hold when decompressed.
struct ParsedBackup {
  std::string description;
  double dateTime = 0;
  // Table names without an extension, in the same order as the sections.
  std::vector<std::string> names;
  struct File {
    std::string name;
    // Length of the file before compression, as recorded in the backup; the length of the
    // compressed payload is recorded only chunk by chunk.
    std::int64_t size = 0;
    bool compressed = false;
    // The contents after decompression, so they can be compared directly with a table file at any
    // level.
    Bytes bytes;
  };
  struct Section {
    // Stored with the data file; zero means that the section ends after the index file.
    std::uint32_t blobFields = 0;
    // In stored order: data at 0, index at 1, and blobs at 2 when blobFields is not zero.
    std::vector<File> files;
  };
  std::vector<Section> sections;
};

// A cursor over the bytes of a backup: each read starts at at_ and moves it past what was taken,
// so calls must follow the order of the format exactly. It keeps a reference, so the byte vector
// must outlive the reader. Reads are not checked against the end, which suits complete backups
// only.
class Reader {
 public:
  explicit Reader(const Bytes& b) : b_(b) {}
  template <typename T>
  T Get() {
    T v{};
    // Copied rather than cast, because values follow strings of any length and so may sit at
    // unaligned positions.
    std::memcpy(&v, b_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return v;
  }
  std::string Str() {
    // A string is one length byte followed by its characters, with no terminator, so it holds 255
    // characters at most. "Plain" takes 6 bytes.
    const std::uint8_t n = b_[at_++];
    std::string s(reinterpret_cast<const char*>(b_.data() + at_), n);
    at_ += n;
    return s;
  }
  // Returns the contents of one file, where size is its uncompressed length. Compression is
  // recognised by a leading 16-byte tag, the MD5 of a fixed text; without the tag, the next size
  // bytes are the contents themselves.
  Bytes Payload(std::int64_t size, bool& compressed) {
    TMD5Digest tag;
    MD5String("VARNEX_COMP", tag);
    Bytes out;
    // The length test comes first, so that a short raw payload at the end of the backup is not
    // compared beyond the vector.
    compressed = at_ + 16 <= b_.size() && std::memcmp(b_.data() + at_, &tag, 16) == 0;
    if (!compressed) {
      out.assign(b_.begin() + static_cast<std::ptrdiff_t>(at_), b_.begin() + static_cast<std::ptrdiff_t>(at_ + size));
      at_ += static_cast<std::size_t>(size);
      return out;
    }
    // Steps over the 16 tag bytes and one more byte that stands before the first chunk.
    at_ += 17;
    // Nothing records the number of chunks: they are read until the output reaches size. Each is a
    // 32-bit compressed length followed by that many bytes, so a chunk of 500 moves the cursor by
    // 504. A file of size 0 has no chunk to read.
    while (static_cast<std::int64_t>(out.size()) < size) {
      const auto length = Get<std::int32_t>();
      TVARNEXByteBuffer chunk;
      engine.Decompress(b_.data() + at_, static_cast<std::size_t>(length), chunk);
      out.insert(out.end(), chunk.begin(), chunk.end());
      at_ += static_cast<std::size_t>(length);
    }
    return out;
  }
  std::size_t at() const { return at_; }
  // Used here only for its Decompress method; no session or database is opened on it.
  TVARNEXEngineManager engine;

 private:
  const Bytes& b_;
  std::size_t at_ = 0;
};

// Reads a whole backup: a fixed header, the description, the table count, all the names, and then
// one section per name. Mismatches are recorded as test failures, but parsing goes on, so this is
// meant for backups that were just written successfully.
ParsedBackup Parse(const Bytes& bytes) {
  Reader r(bytes);
  ParsedBackup p;
  // The 16-byte signature is passed over without a check.
  r.Get<std::array<std::uint8_t, 16>>();
  EXPECT_EQ(r.Get<std::int64_t>(), 44900);
  p.dateTime = r.Get<double>();
  p.description = r.Str();
  const auto n = r.Get<std::int32_t>();
  for (int i = 0; i < n; ++i) p.names.push_back(r.Str());
  for (int i = 0; i < n; ++i) {
    ParsedBackup::Section s;
    for (int k = 0; k < 3; ++k) {
      // The count read with the data file decides whether a blob file follows; reading on without
      // one would take the next section's name for it.
      if (k == 2 && s.blobFields == 0) break;
      ParsedBackup::File f;
      f.name = r.Str();
      // The blob field count lies between the data file's name and its size, and is absent for the
      // index and blob files.
      if (k == 0) s.blobFields = r.Get<std::uint32_t>();
      f.size = r.Get<std::int64_t>();
      f.bytes = r.Payload(f.size, f.compressed);
      s.files.push_back(std::move(f));
    }
    p.sections.push_back(std::move(s));
  }
  // The cursor must end exactly at the last byte, which shows that no section was misread and
  // nothing trails the last one.
  EXPECT_EQ(r.at(), bytes.size());
  return p;
}

class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.Initialize("varnex.lck");
    session = engine.StartSession();
    std::filesystem::create_directories(dir.Path("db"));
    std::filesystem::create_directories(dir.Path("copy"));
    db = session->OpenDatabase("DB", dir.Path("db") + "/", false, false, false);
    // Every log line of the database is kept in order, so tests can look at log.back() for the
    // outcome of the latest call.
    db->OnLog = [&](const std::string& line) { log.push_back(line); };
  }
  // A table of Records records (with a blob field when Blobs), its bytes filled from Seed.
  void MakeTable(const std::string& folder, const std::string& name, int records, bool blobs,
                 unsigned seed) {
    // Tables are always created through db, so no other folder can be served. A failed assertion
    // leaves only this helper, not the test that called it.
    ASSERT_EQ(folder, "db");
    auto fields = blobs ? testing::MakeFields({{dtInteger, 0}, {dtBlob, 0}})
                        : testing::MakeFields({{dtInteger, 0}, {dtString, 20}});
    TVARNEXTableManager* t = db->CreateTable(name, 0, 1, 0, false, "", "table " + name, 4096, 512, 0, fields,
                                             {AutoPrimaryIndexDefinition()}, 0, false, false, false);
    // The fill value wraps at 256: with seed 1, record 255 gets 0 and record 256 gets 1 again.
    // Different seeds therefore give tables with different bytes.
    for (int i = 0; i < records; ++i) testing::AppendRecord(*t, static_cast<std::uint8_t>(seed + i));
    // Flushing and closing put the complete table on disk, where File and Backup then find it.
    t->FlushBuffers({.ForceDataHeader = true});
    db->CloseTable(t, {});
  }
  Bytes File(const std::string& rel) { return ReadWholeFile(dir.Path(rel)); }
  std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path(folder)))
      names.push_back(e.path().filename().string());
    // Directory order is unspecified, so names are sorted for comparison. The order is by byte
    // value, which puts "WithBlobs.dat" before "varnex.jnl".
    std::sort(names.begin(), names.end());
    return names;
  }

  // Declared before the engine, so it is destroyed after it and the folder outlives the open
  // database.
  ScratchDir dir;
  TVARNEXEngineManager engine;
  TVARNEXSessionManager* session = nullptr;
  TVARNEXDatabaseManager* db = nullptr;
  std::vector<std::string> log;
};

TEST_F(BackupTest, RoundTripIntoAnEmptyFolderIsByteIdentical) {
  MakeTable("db", "Plain", 2000, false, 1);  // data over several copy chunks
  MakeTable("db", "WithBlobs", 20, true, 2);
  MakeTable("db", "Small", 0, false, 3);
  // Level 0 stores the files raw and level 6 compresses them, which covers both branches of
  // Reader::Payload.
  for (int level : {0, 6}) {
    SCOPED_TRACE(level);
    const std::string backup = dir.Path("b" + std::to_string(level) + ".bkp");
    ASSERT_TRUE(db->Backup(backup, "nightly", level, {"Plain", "WithBlobs.dat", "Small"}, false, false))
        << log.back();
    const std::string folder = "copy" + std::to_string(level);
    std::filesystem::create_directories(dir.Path(folder));
    TVARNEXDatabaseManager* copy = session->OpenDatabase("Copy", dir.Path(folder), false, false, true);
    // "plain" must find the section "Plain", so names are matched without regard to case. The
    // target folder has no earlier tables, so the data files keep their stamp and can be compared
    // whole.
    ASSERT_TRUE(copy->Restore(backup, {"plain", "WithBlobs", "Small"}, false, false));
    for (const char* f : {"Plain.dat", "Plain.idx", "WithBlobs.dat", "WithBlobs.idx", "WithBlobs.blb",
                          "Small.dat", "Small.idx"})
      EXPECT_EQ(File(folder + "/" + f), File(std::string("db/") + f)) << f;
    session->CloseDatabase(copy, false);

    const ParsedBackup p = Parse(File("b" + std::to_string(level) + ".bkp"));
    EXPECT_EQ(p.description, "nightly");
    // The ".dat" given with "WithBlobs.dat" is not stored.
    EXPECT_EQ(p.names, (std::vector<std::string>{"Plain", "WithBlobs", "Small"}));
    ASSERT_EQ(p.sections.size(), 3u);
    EXPECT_EQ(p.sections[0].blobFields, 0u);
    EXPECT_EQ(p.sections[0].files.size(), 2u);  // no blob part
    EXPECT_EQ(p.sections[1].blobFields, 1u);
    ASSERT_EQ(p.sections[1].files.size(), 3u);
    EXPECT_EQ(p.sections[1].files[2].name, "WithBlobs.blb");
    EXPECT_EQ(p.sections[1].files[2].bytes, File("db/WithBlobs.blb"));
    EXPECT_EQ(p.sections[0].files[1].compressed, level != 0);
    // The recorded size is the uncompressed one, so it equals the file's length at both levels.
    EXPECT_EQ(p.sections[0].files[0].size, static_cast<std::int64_t>(File("db/Plain.dat").size()));
  }
  EXPECT_EQ(Listing("copy6"), (std::vector<std::string>{"Plain.dat", "Plain.idx", "Small.dat", "Small.idx",
                                                      "WithBlobs.blb", "WithBlobs.dat", "WithBlobs.idx",
                                                      "varnex.jnl", "varnex.lck"}));
}

TEST_F(BackupTest, TheInMemoryDatabaseRestoresAndBacksUpInMemory) {
  MakeTable("db", "T", 50, true, 4);
  ASSERT_TRUE(db->Backup(dir.Path("disk.bkp"), "", 6, {"T"}, false, false));
  TVARNEXDatabaseManager* memory = session->OpenDatabase("Memory", "", false, false, false);
  ASSERT_TRUE(memory->Restore(dir.Path("disk.bkp"), {"T"}, false, false));
  EXPECT_TRUE(memory->TableExists("T", false, false));
  TVARNEXTableManager* t = memory->OpenTable("T", "T", {});
  EXPECT_EQ(t->RecordCount(), 50);
  memory->CloseTable(t, {});
  ASSERT_TRUE(memory->Backup(dir.Path("memory.bkp"), "", 0, {"T"}, false, false));
  const ParsedBackup p = Parse(File("memory.bkp"));
  ASSERT_EQ(p.sections.size(), 1u);
  // Having passed through the in-memory database, data and blobs must equal the first files on
  // disk; the index bytes are not compared here.
  EXPECT_EQ(p.sections[0].files[0].bytes, File("db/T.dat"));
  EXPECT_EQ(p.sections[0].files[2].bytes, File("db/T.blb"));
  session->CloseDatabase(memory, false);
}

TEST_F(BackupTest, LogLinesAndProgress) {
  MakeTable("db", "T", 5, false, 1);
  std::vector<std::string> steps;
  db->OnSteppedProgress = [&](const std::string& s, std::uint16_t p) { steps.push_back(s + " " + std::to_string(p)); };
  const std::string backup = dir.Path("b.bkp");
  ASSERT_TRUE(db->Backup(backup, "", 1, {"T"}, false, false));
  // The database was opened with a trailing "/", but the log names the folder without it.
  const std::string dbName = dir.Path("db");
  const auto dataSize = std::to_string(File("db/T.dat").size());
  const auto indexSize = std::to_string(File("db/T.idx").size());
  // Asserted before the lines are indexed: three lines frame the run and four belong to the one
  // table.
  ASSERT_EQ(log.size(), 7u);
  // The line ends in a time that changes from run to run, so only its beginning is compared; rfind
  // with position 0 matches at the start alone.
  EXPECT_EQ(log[0].rfind("Backup of database " + dbName + " started at ", 0), 0u) << log[0];
  EXPECT_EQ(log[1], "Backup file " + backup + " created");
  EXPECT_EQ(log[2], "Starting backup of table T");
  EXPECT_EQ(log[3], "Backing up table T (data) " + dataSize + " bytes");
  EXPECT_EQ(log[4], "Backing up table T (index) " + indexSize + " bytes");
  EXPECT_EQ(log[5], "Backup of table T completed");
  EXPECT_EQ(log[6].rfind("Backup of database " + dbName + " completed at ", 0), 0u) << log[6];
  EXPECT_EQ(steps.front(), "T (data) 0");
  EXPECT_EQ(steps.back(), "T (indexes) 100");

  log.clear();
  ASSERT_TRUE(db->Restore(backup, {"T"}, false, false));
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[1], "Backup file " + backup + " read");
  EXPECT_EQ(log[2], "Starting restore of table T");
  EXPECT_EQ(log[3], "Restoring table T (data) " + dataSize + " bytes");
  // Restore writes "(indexes)" where the backup line has "(index)".
  EXPECT_EQ(log[4], "Restoring table T (indexes) " + indexSize + " bytes");
  EXPECT_EQ(log[5], "Restore of table T completed");
}

TEST_F(BackupTest, EmptyBackupAndBackupInfo) {
  const std::string backup = dir.Path("empty.bkp");
  ASSERT_TRUE(db->Backup(backup, "nothing", 6, {}, false, false));
  // Signature, version, time, length byte, the 7 letters of "nothing" and the table count make 44
  // bytes; with no tables, nothing follows.
  EXPECT_EQ(File("empty.bkp").size(), 16u + 8 + 8 + 1 + 7 + 4);

  MakeTable("db", "A", 3, false, 1);
  MakeTable("db", "B", 3, true, 2);
  ASSERT_TRUE(db->Backup(dir.Path("ab.bkp"), std::string(300, 'd'), 6, {"A", "B"}, false, false));
  std::string description = "x";
  double when = 0;
  // Filled beforehand to show that the list is replaced, not appended to.
  std::vector<std::string> names{"stale"};
  ASSERT_TRUE(db->BackupInfo(dir.Path("ab.bkp"), description, when, names));
  // The 300 characters are cut to 255, the most that a one-byte length can express.
  EXPECT_EQ(description, std::string(255, 'd'));
  EXPECT_GT(when, 40000.0);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));

  // A foreign signature and a missing file: false, the outputs left alone.
  Bytes foreign = File("ab.bkp");
  // Changes one byte inside the 16-byte signature and leaves the rest of the backup intact.
  foreign[3] ^= 0xFF;
  WriteWholeFile(dir.Path("foreign.bkp"), foreign);
  description = "kept";
  when = 1.5;
  EXPECT_FALSE(db->BackupInfo(dir.Path("foreign.bkp"), description, when, names));
  EXPECT_FALSE(db->BackupInfo(dir.Path("missing.bkp"), description, when, names));
  EXPECT_EQ(description, "kept");
  EXPECT_EQ(when, 1.5);
  log.clear();
  EXPECT_FALSE(db->Restore(dir.Path("foreign.bkp"), {"A"}, false, false));
  EXPECT_EQ(log.back(), "Error during restore of database " + dir.Path("db") + " - The table or backup file '" +
                            dir.Path("foreign.bkp") + "' is not valid");
}

TEST_F(BackupTest, AMissingTableFailsTheWholeBackup) {
  MakeTable("db", "A", 3, false, 1);
  EXPECT_FALSE(db->Backup(dir.Path("b.bkp"), "", 6, {"A", "Missing"}, false, false));
  // Table A could have been backed up, yet no partial backup file may remain.
  EXPECT_FALSE(std::filesystem::exists(dir.Path("b.bkp")));
  EXPECT_EQ(log.back().rfind("Error during backup of database " + dir.Path("db") + " - ", 0), 0u) << log.back();
  // A folder in a name is dropped; a name that is no file name is refused.
  EXPECT_TRUE(db->Backup(dir.Path("b.bkp"), "", 6, {"../other/A"}, false, false));
  // Removes the file of the successful backup, as the existence check below would otherwise find
  // it.
  std::filesystem::remove(dir.Path("b.bkp"));
  EXPECT_FALSE(db->Backup(dir.Path("b.bkp"), "", 6, {".."}, false, false));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("b.bkp")));
}

TEST_F(BackupTest, RestoreChoosesSections) {
  MakeTable("db", "A", 3, false, 1);
  MakeTable("db", "B", 4, true, 2);
  MakeTable("db", "C", 5, false, 3);
  ASSERT_TRUE(db->Backup(dir.Path("b.bkp"), "", 6, {"A", "B", "C"}, false, false));
  TVARNEXDatabaseManager* copy = session->OpenDatabase("Copy", dir.Path("copy") + "/", false, false, true);
  // An empty list selects no table rather than all of them, and still counts as success.
  EXPECT_TRUE(copy->Restore(dir.Path("b.bkp"), {}, false, false));
  EXPECT_EQ(Listing("copy"), (std::vector<std::string>{"varnex.jnl", "varnex.lck"}));
  // A name the backup does not hold is ignored; the others after a skipped blob section come.
  EXPECT_TRUE(copy->Restore(dir.Path("b.bkp"), {"C", "Nowhere"}, false, false));
  EXPECT_EQ(Listing("copy"), (std::vector<std::string>{"C.dat", "C.idx", "varnex.jnl", "varnex.lck"}));
  // C is the last section, so correct bytes show that the sections of A and B, including B's
  // blobs, were skipped by their exact length.
  EXPECT_EQ(File("copy/C.idx"), File("db/C.idx"));
}

TEST_F(BackupTest, RestoreReplacesTheWholeTableAndRaisesItsStamp) {
  MakeTable("db", "T", 3, false, 1);
  ASSERT_TRUE(db->Backup(dir.Path("b.bkp"), "", 6, {"T"}, false, false));
  const Bytes backedUp = File("db/T.dat");
  const Bytes backedUpIndex = File("db/T.idx");
  // The table changes after the backup and gets a blob file.
  MakeTable("db", "T", 9, true, 5);
  Bytes changed = File("db/T.dat");
  std::int32_t stamp = 40;
  // The first four bytes of a data file hold its stamp. It is set directly in the closed file, so
  // that the expected result is known.
  std::memcpy(changed.data(), &stamp, 4);
  WriteWholeFile(dir.Path("db/T.dat"), changed);

  ASSERT_TRUE(db->Restore(dir.Path("b.bkp"), {"T"}, false, false)) << log.back();
  const Bytes restored = File("db/T.dat");
  std::int32_t restoredStamp = 0, backedUpStamp = 0;
  std::memcpy(&restoredStamp, restored.data(), 4);
  std::memcpy(&backedUpStamp, backedUp.data(), 4);
  // The new stamp exceeds both earlier ones: with 40 on disk and a smaller one in the backup, it
  // becomes 41.
  EXPECT_EQ(restoredStamp, std::max(40, backedUpStamp) + 1);
  // Apart from the stamp, the data file must be the one backed up; the index is compared whole.
  EXPECT_TRUE(std::equal(restored.begin() + 4, restored.end(), backedUp.begin() + 4, backedUp.end()));
  EXPECT_EQ(File("db/T.idx"), backedUpIndex);
  // T.blb must be gone: the backed-up table had no blobs, and a file left from the replaced one
  // would not belong to it.
  EXPECT_EQ(Listing("db"), (std::vector<std::string>{"T.dat", "T.idx", "varnex.jnl", "varnex.lck"}));
}

TEST_F(BackupTest, DamagedOrForeignSectionsLeaveTheOriginalsIntact) {
  MakeTable("db", "A", 3, false, 1);
  MakeTable("db", "B", 4, false, 2);
  ASSERT_TRUE(db->Backup(dir.Path("b.bkp"), "", 6, {"A", "B"}, false, false));
  const Bytes good = File("b.bkp");
  // Both tables now differ from the backup, so a restore that wrongly went through would show in
  // their bytes.
  MakeTable("db", "A", 7, false, 11);
  MakeTable("db", "B", 8, false, 12);
  const Bytes a = File("db/A.idx"), b = File("db/B.idx"), bData = File("db/B.dat");

  struct Case {
    const char* what;
    // Takes its bytes by value, so each case damages its own copy and good stays usable.
    std::function<Bytes(Bytes)> damage;
  } cases[] = {
      {"cut inside the last payload", [](Bytes x) { x.resize(x.size() - 100); return x; }},
      {"a flipped byte in the last chunk", [](Bytes x) { x[x.size() - 50] ^= 0x55; return x; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteWholeFile(dir.Path("bad.bkp"), c.damage(good));
    EXPECT_FALSE(db->Restore(dir.Path("bad.bkp"), {"B"}, false, false));
    EXPECT_EQ(File("db/B.idx"), b);
    EXPECT_EQ(File("db/B.dat"), bData);
    EXPECT_EQ(File("db/A.idx"), a);
    // No temporary or set-aside file may be left behind either.
    EXPECT_EQ(Listing("db"), (std::vector<std::string>{"A.dat", "A.idx", "B.dat", "B.idx", "varnex.jnl", "varnex.lck"}));
  }
  // An index name that does not belong to its table is damage too.
  Bytes foreign = good;
  const std::string idx = "A.idx";
  // The name table holds plain "A", so the first match is the index file's name in A's section.
  // Replacing one letter keeps its length, so all that follows stays in place.
  auto at = std::search(foreign.begin(), foreign.end(), idx.begin(), idx.end());
  ASSERT_NE(at, foreign.end());
  *at = 'Z';
  WriteWholeFile(dir.Path("bad.bkp"), foreign);
  EXPECT_FALSE(db->Restore(dir.Path("bad.bkp"), {"A"}, false, false));
  EXPECT_EQ(File("db/A.idx"), a);
  // A table file held open elsewhere is not replaced.
  TVARNEXEngineFile held(&engine);
  held.FileName = dir.Path("db/A.idx");
  held.OpenFile();
  EXPECT_FALSE(db->Restore(dir.Path("b.bkp"), {"A"}, false, false));
  held.CloseFile();
  EXPECT_EQ(File("db/A.idx"), a);
}

// For every write (and every rename) a restore makes, fail it — or cut it short — and check
// that each table is either wholly the original or wholly the restored one, with no files
// left over.
TEST_F(BackupTest, CrashLoopOverTheWritesAndRenamesOfARestore) {
  MakeTable("db", "A", 30, true, 1);
  MakeTable("db", "B", 40, false, 2);
  ASSERT_TRUE(db->Backup(dir.Path("b.bkp"), "", 6, {"A", "B"}, false, false));
  const std::vector<std::string> files = {"A.dat", "A.idx", "A.blb", "B.dat", "B.idx"};
  std::map<std::string, Bytes> backedUp, original;
  // Taken before the tables are made again; original below holds the later state, which each run
  // starts from.
  for (const auto& f : files) backedUp[f] = File("db/" + f);
  MakeTable("db", "A", 5, true, 21);
  MakeTable("db", "B", 6, false, 22);
  for (const auto& f : files) original[f] = File("db/" + f);
  auto reset = [&] {
    for (const auto& f : files) WriteWholeFile(dir.Path("db/" + f), original[f]);
  };
  // Skips the four stamp bytes, which a restore raises in the data file. Both sides must hold at
  // least four bytes once their sizes match.
  auto sameTail = [](const Bytes& x, const Bytes& y) {
    return x.size() == y.size() && std::equal(x.begin() + 4, x.end(), y.begin() + 4);
  };
  // Checks that all files of one table come from the same state; a new data file with an old index
  // fits neither. With restored set, both states are accepted; without it, only the original.
  auto check = [&](const std::string& table, bool restored) {
    const std::vector<std::string> names =
        table == "A" ? std::vector<std::string>{"A.dat", "A.idx", "A.blb"} : std::vector<std::string>{"B.dat", "B.idx"};
    bool isOriginal = true, isRestored = true;
    for (const auto& f : names) {
      isOriginal = isOriginal && File("db/" + f) == original[f];
      isRestored = isRestored && sameTail(File("db/" + f), backedUp[f]);
    }
    EXPECT_TRUE(restored ? isRestored || isOriginal : isOriginal) << table;
    EXPECT_TRUE(isOriginal || isRestored) << table;
  };

  TVARNEXFaultInjectingOSServices faults;
  // Puts the fault-injecting services in place for this scope; being declared after faults, it is
  // destroyed before them.
  TVARNEXScopedOSServices use(faults);
  // A restore without faults counts the calls. It starts from the original files, as every later
  // run does, so the counts cover each write and rename to be failed.
  ASSERT_TRUE(db->Restore(dir.Path("b.bkp"), {"A", "B"}, false, false));
  const std::uint64_t writes = faults.Calls(TVARNEXFaultOp::Write);
  const std::uint64_t renames = faults.Calls(TVARNEXFaultOp::Rename);
  ASSERT_GT(writes, 5u);
  ASSERT_GE(renames, 10u);
  struct Run {
    TVARNEXFaultOp op;
    bool cut;
    std::uint64_t count;
  } runs[] = {{TVARNEXFaultOp::Write, false, writes}, {TVARNEXFaultOp::Write, true, writes},
              {TVARNEXFaultOp::Rename, false, renames}};
  for (const Run& run : runs) {
    // Calls are numbered from 1, so the loop includes the last one.
    for (std::uint64_t n = 1; n <= run.count; ++n) {
      SCOPED_TRACE(::testing::Message() << (run.cut ? "cut " : "fail ") << static_cast<int>(run.op) << " #" << n);
      reset();
      // Clears the counts after the files are put back, so that n refers to the nth call of this
      // restore.
      faults.Reset();
      if (run.cut)
        faults.CutWriteShort(n, 3);
      else
        faults.FailNth(run.op, n);
      // Either result is accepted. The tables are judged separately, so A may be restored while B
      // is still the original.
      const bool ok = db->Restore(dir.Path("b.bkp"), {"A", "B"}, false, false);
      // Disarms the fault before the files are read and compared.
      faults.Reset();
      check("A", true);
      check("B", true);
      if (!ok) {
        EXPECT_EQ(log.back().rfind("Error during restore", 0), 0u);
      }
      EXPECT_EQ(Listing("db"),
                (std::vector<std::string>{"A.blb", "A.dat", "A.idx", "B.dat", "B.idx", "varnex.jnl", "varnex.lck"}));
    }
  }
}

}  // namespace
}  // namespace varnex
