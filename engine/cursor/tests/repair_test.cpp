// Table verification and repair: the exact log lines of each finding, fixes that the checker
// accepts, verification that writes nothing, recovered records kept off the free chain, and a
// crash loop of a killed writer.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "engine/cursor/tests/cursor_test_util.h"
#include "engine/storage/varnexen_locales.h"
#include "platform/tests/deadline.h"

namespace varnex {
namespace {

using testing::Field;
using testing::FileBytes;
using testing::Index;
using testing::TableChecker;
using Lines = std::vector<std::string>;

// What one RepairTable call yields: its return value, its log without the two framing lines, and
// each progress step as a pair of text and percent.
struct Outcome {
  bool Valid = false;
  Lines Findings;  // between the start and the completion line
  std::vector<std::pair<std::string, int>> Steps;
};

// The output of a shell command (the test fails when it does not succeed).
std::string Shell(const std::string& Command) {
  std::string out;
  // Command ends up between single quotes, so it must hold none itself; the callers quote with
  // double quotes. The timeout turns a hanging command into a nonzero status, which fails the
  // check on pclose.
  FILE* p = popen(("timeout 30 sh -c '" + Command + "'").c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  EXPECT_EQ(pclose(p), 0) << Command;
  return out;
}

class RepairTest : public testing::CursorFixture {
 protected:
  void SetUp() override {
    CursorFixture::SetUp();
    // The settings are read, changed in two formats and written back, so the other locale values
    // stay as they are. The fixed formats make the log timestamps match the digit patterns in Run.
    TVARNEXLocaleSettings s;
    engine.GetLocaleSettings(s);
    s.ShortDateFormat = "yyyy-mm-dd";
    s.LongTimeFormat = "hh:nn:ss";
    engine.SetLocaleSettings(s);
  }

  // P: ID (unique primary), NAME (secondary), NOTE (no index); no blobs.
  void CreatePlain(int Rows) {
    TVARNEXCursor* c = Create("P", {Field(1, "ID", dtInteger), Field(2, "NAME", dtString, 20),
                                    Field(3, "NOTE", dtString, 30)},
                              {Index("", {1}, true), Index("ByName", {2})});
    // Keys run from 1 in a fresh table, so row k lands in slot k with record ID k. The expected
    // log lines depend on that.
    for (std::int32_t k = 1; k <= Rows; ++k) {
      std::vector<std::uint8_t> r(c->RecordSize());
      c->InitRecord(r.data());
      const std::string name = "name" + std::to_string(k), note = "note of row " + std::to_string(k);
      c->PutField(1, r.data(), &k);
      c->PutField(2, r.data(), name.c_str());
      c->PutField(3, r.data(), note.c_str());
      c->AppendRecord(r.data());
    }
    c->CloseCursor();
    delete c;
  }

  // T: ID (unique primary), CODE (unique secondary), SEQ (auto-increment), MEMO, and a text
  // index over MEMO. Row k has CODE 100 + k and a memo of MemoLength(k) bytes.
  static std::uint32_t MemoLength(std::int32_t K) { return K == 1 ? 1200 : K == 2 ? 700 : 40u * K; }
  // Repeats the word of row K and cuts it at exactly Length bytes, so the last word may be partial
  // and a Length of 0 gives an empty memo. With K = 3 and 120 bytes, "word3 " fits exactly 20
  // times. The row number in the word gives rows different entries in the text index.
  static std::string MemoText(std::int32_t K, std::uint32_t Length) {
    std::string s;
    while (s.size() < Length) s += "word" + std::to_string(K) + " ";
    s.resize(Length);
    return s;
  }
  void CreateWithBlobs(int Rows) {
    auto seq = Field(3, "SEQ", dtInteger);
    seq.SubType = 29;
    auto memo = Field(4, "MEMO", dtBlob);
    memo.SubType = stMemo;
    std::vector<TVARNEXIndexDefinition> indexes = {Index("", {1}, true), Index("ByCode", {2}, true)};
    TVARNEXCursor* c = NewCursor("T", true);
    std::vector<TVARNEXFieldDefinition> fields = {Field(1, "ID", dtInteger), Field(2, "CODE", dtInteger), seq, memo};
    std::vector<TVARNEXIndexDefinition> all = {indexes[0], indexes[1]};
    // CreateTable gets a list of 32 index entries: the two ordinary indexes first, empty
    // definitions after them, and the text index at its own slot, keyed on field 4, MEMO.
    all.resize(32, TVARNEXIndexDefinition{});
    all[TextIndexSlot].KeyFields[0] = 4;
    c->CreateTable(0, 1, 0, false, "", "test table", 4096, 512, 0, nullptr, {}, {}, false, 4, fields, 1, all, true);
    for (std::int32_t k = 1; k <= Rows; ++k) Append(*c, k, MemoText(k, MemoLength(k)));
    c->CloseCursor();
    delete c;
  }
  // The memo is written before the record is appended, because the record image carries the number
  // of the memo's first block. SEQ is not set here, which leaves it to the table. CODE follows
  // from K, so two rows with different keys never clash in the unique index.
  static void Append(TVARNEXCursor& C, std::int32_t K, const std::string& Memo) {
    std::vector<std::uint8_t> r(C.RecordSize());
    C.InitRecord(r.data());
    const std::int32_t code = 100 + K;
    C.PutField(1, r.data(), &K);
    C.PutField(2, r.data(), &code);
    WriteMemo(C, r, Memo);
    C.AppendRecord(r.data());
  }
  // Truncating to 0 first matters when a row is edited: a shorter text would otherwise leave the
  // tail of the longer one behind. R only holds the changed image; the caller must still append or
  // modify the record with it.
  static void WriteMemo(TVARNEXCursor& C, std::vector<std::uint8_t>& R, const std::string& Text) {
    C.OpenBlob(4, R.data(), 2);
    C.TruncateBlob(4, R.data(), 0);
    C.PutBlob(4, R.data(), 0, Text.data(), static_cast<std::uint32_t>(Text.size()));
  }

  // Runs RepairTable on a fresh exclusive cursor, checks the start and completion lines by
  // pattern, and returns what lies between them. Both callbacks capture locals by reference, which
  // works because the cursor is deleted before those locals go away.
  Outcome Run(const std::string& Table, bool VerifyOnly, bool Recover = false, bool FixSignatures = false) {
    TVARNEXCursor* c = NewCursor(Table, true);
    Lines lines;
    c->OnLog = [&](const std::string& s) { lines.push_back(s); };
    Outcome o;
    c->OnSteppedProgress = [&](const std::string& Step, std::uint16_t Percent) { o.Steps.emplace_back(Step, Percent); };
    // The argument order differs from Run's own: FixSignatures comes second here and Recover last,
    // while Run takes Recover before FixSignatures.
    o.Valid = c->RepairTable(VerifyOnly, FixSignatures, true, true, false, Recover);
    delete c;
    const std::string what = VerifyOnly ? "Verification" : "Repair";
    const std::regex start(what + " of table " + Table + " started at \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d");
    const std::regex end(what + " of table " + Table + " completed at \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d");
    EXPECT_GE(lines.size(), 2u);
    // Without this return, a log of no lines would make front() and back() undefined, and a log of
    // one line would give assign a range whose start lies behind its end.
    if (lines.size() < 2) return o;
    EXPECT_TRUE(std::regex_match(lines.front(), start)) << lines.front();
    EXPECT_TRUE(std::regex_match(lines.back(), end)) << lines.back();
    o.Findings.assign(lines.begin() + 1, lines.end() - 1);
    return o;
  }

  // Checks the table with TableChecker, separately from RepairTable's own verdict. An empty string
  // means that it found nothing wrong.
  std::string Check(const std::string& Table) {
    TVARNEXCursor* c = NewCursor(Table);
    c->OpenCursor();
    const std::string finding = TableChecker(*c).Check();
    c->CloseCursor();
    delete c;
    return finding;
  }

  // Changes the open table directly (no keys, no hash), then flushes it.
  void Damage(const std::string& Table, const std::function<void(TVARNEXCursor&)>& Body) {
    // Since Body works below the level of record posting, a stored hash stays that of the old
    // bytes unless Body computes a new one. The flush comes before the close, so the damage is in
    // the files when the next cursor opens them.
    TVARNEXCursor* c = NewCursor(Table, true);
    c->OpenCursor();
    Body(*c);
    c->FlushBuffers({});
    c->CloseCursor();
    delete c;
  }
  // N is a physical slot number, counted from 1. The dirty mark is what gets the edited buffer
  // written, and each GetRecord is paired with a PutRecord. A failed ASSERT leaves only this
  // helper, not the calling test.
  static void PatchRecord(TVARNEXCursor& C, std::int32_t N, const std::function<void(std::uint8_t*)>& Body) {
    TVARNEXRecord* r = nullptr;
    ASSERT_TRUE(C.GetRecord(N, false, false, r, 0));
    Body(r->Buffer());
    r->IsDirty = true;
    C.PutRecord(r);
  }
  static void PatchBlock(TVARNEXCursor& C, std::int32_t B, const std::function<void(TVARNEXBlock&)>& Body) {
    TVARNEXBlock* b = nullptr;
    ASSERT_TRUE(C.GetBlock(B, false, b, 0));
    Body(*b);
    b->IsDirty = true;
    C.PutBlock(b);
  }
  // Returns the number of the first block of slot N's memo. The number is stored in the MEMO field
  // one byte after the field's offset; the other direct field reads in these tests skip that byte
  // too.
  static std::int32_t FirstBlockOf(TVARNEXCursor& C, std::int32_t N) {
    std::vector<std::uint8_t> r(C.PhysicalRecordSize());
    C.ReadRecord(N, false, false, r.data(), 0);
    std::int32_t b = 0;
    std::memcpy(&b, &r[C.GetPhysicalFieldDefinitionByPos(4)->Offset + 1u], 4);
    return b;
  }
  // Gives the number of the block after B in its chain, with 0 marking the end. The block is
  // handed back unchanged, so no dirty mark is set.
  static std::int32_t NextOf(TVARNEXCursor& C, std::int32_t B) {
    TVARNEXBlock* b = nullptr;
    EXPECT_TRUE(C.GetBlock(B, false, b, 0));
    const std::int32_t next = b->NextNumber();
    C.PutBlock(b);
    return next;
  }
  // Slot N's offset in the data file and the slot length.
  std::pair<std::int64_t, std::int64_t> Slot(const std::string& Table, std::int32_t N) {
    TVARNEXCursor* c = NewCursor(Table);
    const TVARNEXDataHeader h = c->GetDataHeader();
    delete c;
    // The slots follow a header of 512 bytes and 768 bytes for each field. With the 3 fields of P,
    // slot 1 starts at 512 + 2304 = 2816 and slot 3 two record lengths later; with the 4 fields of
    // T, slot 1 starts at 3584.
    const std::int64_t fields = h.FieldCount, length = h.RecordLength;
    return {512 + 768 * fields + (N - 1) * length, length};
  }
  // Joins the bytes of the table's three files, so that one comparison before and after a run
  // shows whether anything was written.
  std::string Files(const std::string& Table) {
    return FileBytes(dir.Root() + "/" + Table + ".dat") + FileBytes(dir.Root() + "/" + Table + ".idx") +
           FileBytes(dir.Root() + "/" + Table + ".blb");
  }
};

TEST_F(RepairTest, ADamagedByteIsFoundFixedAndTheStoredDigestIsTheSlotsMD5) {
  CreatePlain(5);
  Outcome clean = Run("P", true);
  EXPECT_TRUE(clean.Valid);
  EXPECT_EQ(clean.Findings, Lines{});
  // Stepped progress: the headers, the records in rising percents up to 100, the index trees.
  ASSERT_GE(clean.Steps.size(), 4u);
  EXPECT_EQ(clean.Steps[0], std::make_pair(std::string("Verifying headers"), 0));
  EXPECT_EQ(clean.Steps[1], std::make_pair(std::string("Verifying headers"), 100));
  EXPECT_EQ(clean.Steps.back(), std::make_pair(std::string("Verifying index data"), 100));
  int last = 0;
  // Walks the steps between the two header steps and the index step. As last starts at 0 and each
  // percent must be greater, a repeated percent or a step at 0 would fail.
  for (std::size_t k = 2; k + 1 < clean.Steps.size(); ++k) {
    EXPECT_EQ(clean.Steps[k].first, "Verifying record, index, and BLOB data");
    EXPECT_GT(clean.Steps[k].second, last);
    last = clean.Steps[k].second;
  }
  EXPECT_EQ(last, 100);

  // Flip one byte of slot 3's NOTE field (no index holds it).
  TVARNEXCursor* c = NewCursor("P", true);
  c->OpenCursor();
  // One byte past the offset is where a value begins, so this points at the second byte of the
  // note's text.
  const std::int64_t noteAt = c->GetPhysicalFieldDefinitionByPos(3)->Offset + 2;
  c->CloseCursor();
  delete c;
  const auto [slot, length] = Slot("P", 3);
  const std::string path = dir.Root() + "/P.dat";
  const unsigned char old = static_cast<unsigned char>(FileBytes(path)[std::size_t(slot + noteAt)]);
  char octal[8];
  // Three octal digits are the longest escape that printf reads, so the byte is unambiguous. For a
  // letter, the flip changes its case: 'o' (0x6F) becomes 'O' (0x4F), written as \117.
  std::snprintf(octal, sizeof octal, "\\%03o", old ^ 0x20u);
  // Writing with dd goes past the cursor, so the stored hash still describes the old byte. Without
  // conv=notrunc, dd would cut the file off after the written byte.
  Shell("printf \"" + std::string(octal) + "\" | dd of=" + path + " bs=1 seek=" + std::to_string(slot + noteAt) +
        " conv=notrunc status=none");
  // If the byte had not changed, the findings expected below would have no cause.
  ASSERT_NE(FileBytes(path)[std::size_t(slot + noteAt)], static_cast<char>(old));

  const std::string before = Files("P");
  const std::string line = "Checksum for physical record # 3 (logical record ID of 3) is invalid and the data is "
                           "most likely corrupted";
  // Recovery and signature fixing are both switched on here to show that VerifyOnly wins over
  // them: the three files must stay byte for byte the same.
  Outcome verify = Run("P", true, true, true);
  EXPECT_FALSE(verify.Valid);
  EXPECT_EQ(verify.Findings, Lines{line});
  EXPECT_EQ(Files("P"), before) << "verification wrote to the table";
  EXPECT_NE(Check("P"), "");

  // RepairTable returns false when it had something to report, even if all of it was fixed. Only
  // the next run, which finds nothing, returns true.
  Outcome repair = Run("P", false);
  EXPECT_FALSE(repair.Valid);
  EXPECT_EQ(repair.Findings, Lines{line + ", error fixed"});
  Outcome again = Run("P", true);
  EXPECT_TRUE(again.Valid);
  EXPECT_EQ(again.Findings, Lines{});
  EXPECT_EQ(Check("P"), "");

  // The stored digest takes bytes 9 to 24 of the slot, and it covers byte 25 up to the slot's end.
  // The bytes before 25, the digest among them, are not part of what is hashed. md5sum computes
  // the same value without any engine code.
  std::string digest = Shell("dd if=" + path + " bs=1 skip=" + std::to_string(slot + 25) + " count=" +
                             std::to_string(length - 25) + " status=none | md5sum");
  std::string stored = Shell("dd if=" + path + " bs=1 skip=" + std::to_string(slot + 9) +
                             " count=16 status=none | od -An -tx1 | tr -d \" \\n\"");
  // The first 32 characters are the hex digits; md5sum prints a file name mark after them.
  EXPECT_EQ(digest.substr(0, 32), stored);
}

// Slots are hashed in batches: damaged hashes at the first and last slot of a batch, in a
// partial last batch, and on a blob table, whose hash leaves the memo out, are each found
// once, in slot order, and repaired.
TEST_F(RepairTest, DamagedHashesAcrossHashBatchesAreFoundAndFixed) {
  CreatePlain(40);
  CreateWithBlobs(20);
  // The slots sit at the edges of groups of 16: 1 and 16, 17 and 32, then 33 and 40 in a last
  // group of only 8. For T, the last group holds just slots 17 to 20.
  const struct {
    const char* Table;
    std::vector<std::int32_t> Damaged;
  } cases[] = {{"P", {1, 16, 17, 32, 33, 40}}, {"T", {2, 16, 17, 20}}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Table);
    ASSERT_TRUE(Run(k.Table, true).Valid);
    Damage(k.Table, [&](TVARNEXCursor& C) {
      // Byte 9 is the first byte of the stored hash. The fields themselves stay correct, so the
      // checksum line is the only finding and the indexes still match.
      for (std::int32_t n : k.Damaged) PatchRecord(C, n, [](std::uint8_t* R) { R[9] ^= 0x01; });
    });
    Lines expected;
    for (std::int32_t n : k.Damaged)
      expected.push_back("Checksum for physical record # " + std::to_string(n) + " (logical record ID of " +
                         std::to_string(n) + ") is invalid and the data is most likely corrupted");
    Outcome verify = Run(k.Table, true);
    EXPECT_FALSE(verify.Valid);
    EXPECT_EQ(verify.Findings, expected);
    // The repair log has the same lines with a suffix, so the list is changed in place only after
    // the verification has been compared with it.
    for (auto& line : expected) line += ", error fixed";
    EXPECT_EQ(Run(k.Table, false).Findings, expected);
    Outcome again = Run(k.Table, true);
    EXPECT_TRUE(again.Valid);
    EXPECT_EQ(again.Findings, Lines{});
    EXPECT_EQ(Check(k.Table), "");
  }
}

// One kind of damage with the findings expected from verification and from repair. An empty Repair
// list also means that the repair must return true. FixSignatures applies to the repair run alone.
struct FindingCase {
  const char* Name;
  std::function<void(TVARNEXCursor&)> Damage;
  Lines Verify, Repair;
  bool FixSignatures = false;
};

TEST_F(RepairTest, FindingsAreReportedAndFixed) {
  const std::string mismatch = "Indexes do not match record data and are invalid";
  // The two signature cases do the same damage. Without FixSignatures, the repair cuts row 1's
  // chain and must rebuild the indexes, since the text index still holds the words of the lost
  // memo. With it, the chain is kept, nothing is logged and the repair returns true. In the last
  // case, five rows have used auto-increment values, so 2 is too low.
  const std::vector<FindingCase> cases = {
      {"duplicate record ID",
       [](TVARNEXCursor& C) { PatchRecord(C, 3, [](std::uint8_t* R) { TVARNEXCursor::PutRecordID(2, R); }); },
       {"Record ID 2 for physical record # 3 is invalid", mismatch},
       {"Record ID 2 for physical record # 3 is invalid, error fixed",
        mismatch + ", starting to fix indexes", "Invalid indexes fixed"}},
      {"blob chain running into another record's chain",
       [](TVARNEXCursor& C) {
         // Row 2's last block links to the second block of row 1's chain.
         const std::int32_t into = NextOf(C, FirstBlockOf(C, 1));
         // Row 2's 700 bytes fill two blocks (494 + 206), so the block after its first is also its
         // last. Row 1's 1200 bytes need three, so it has a second block to link to. The asserts
         // below confirm both.
         const std::int32_t last = NextOf(C, FirstBlockOf(C, 2));
         ASSERT_NE(into, 0);
         ASSERT_EQ(NextOf(C, last), 0);
         PatchBlock(C, last, [&](TVARNEXBlock& B) { B.SetNextNumber(into); });
       },
       {"Recursive intra-block pointer in BLOB file for physical record # 2 (logical record ID of 2)"},
       {"Recursive intra-block pointer in BLOB file for physical record # 2 (logical record ID of 2), error fixed"}},
      {"unique index holding duplicates",
       [](TVARNEXCursor& C) {
         // 101 is the CODE of row 1, so the unique index can no longer hold both rows. The hash is
         // computed again after the change; otherwise a checksum finding would be logged as well.
         // The repair keeps row 1, drops row 2 when its key cannot be added, and then corrects the
         // record count of 5.
         PatchRecord(C, 2, [&](std::uint8_t* R) {
           const std::int32_t code = 101;
           std::memcpy(R + C.GetPhysicalFieldDefinitionByPos(2)->Offset + 1, &code, 4);
           TVARNEXCursor::PutRecordHash(C.CalcRecordHash(R), R);
         });
       },
       {mismatch},
       {mismatch + ", starting to fix indexes",
        "Error rebuilding index keys for physical record # 2 (logical record ID of 2), error fixed but physical "
        "record deleted",
        "Invalid indexes fixed", "Invalid total record count of 5, error fixed"}},
      {"foreign signature on a first block, chain cut",
       [](TVARNEXCursor& C) { PatchBlock(C, FirstBlockOf(C, 1), [](TVARNEXBlock& B) { B.SetSignature(777); }); },
       {"Invalid BLOB offset in BLOB file for physical record # 1 (logical record ID of 1)", mismatch},
       {"Invalid BLOB offset in BLOB file for physical record # 1 (logical record ID of 1), error fixed",
        mismatch + ", starting to fix indexes", "Invalid indexes fixed"}},
      {"foreign signature on a first block, signature fixed",
       [](TVARNEXCursor& C) { PatchBlock(C, FirstBlockOf(C, 1), [](TVARNEXBlock& B) { B.SetSignature(777); }); },
       {"Invalid BLOB offset in BLOB file for physical record # 1 (logical record ID of 1)", mismatch},
       {},
       true},
      {"LastAutoIncID too low",
       [](TVARNEXCursor& C) { C.TableManager->SetLastAutoIncID(2); },
       {"Invalid next available auto-increment value of 2"},
       {"Invalid next available auto-increment value of 2, error fixed"}},
  };
  for (const FindingCase& k : cases) {
    SCOPED_TRACE(k.Name);
    // Each case starts from newly created files, so damage from an earlier case cannot add to its
    // findings. Removing a file that does not exist is not an error.
    std::filesystem::remove(dir.Root() + "/T.dat");
    std::filesystem::remove(dir.Root() + "/T.idx");
    std::filesystem::remove(dir.Root() + "/T.blb");
    CreateWithBlobs(5);
    ASSERT_EQ(Check("T"), "");
    ASSERT_TRUE(Run("T", true).Valid);
    Damage("T", k.Damage);
    // The checker must object to the damage first; otherwise its silence after the repair would
    // prove nothing.
    EXPECT_NE(Check("T"), "");
    const std::string before = Files("T");
    Outcome verify = Run("T", true, true, true);
    EXPECT_FALSE(verify.Valid);
    EXPECT_EQ(verify.Findings, k.Verify);
    EXPECT_EQ(Files("T"), before) << "verification wrote to the table";
    Outcome repair = Run("T", false, false, k.FixSignatures);
    // The return value and the log must agree: true exactly when no finding is expected.
    EXPECT_EQ(repair.Valid, k.Repair.empty());
    EXPECT_EQ(repair.Findings, k.Repair);
    Outcome again = Run("T", true);
    EXPECT_TRUE(again.Valid);
    EXPECT_EQ(again.Findings, Lines{});
    EXPECT_EQ(Check("T"), "");
    // Row 1's memo survives unless its chain was cut.
    TVARNEXCursor* c = NewCursor("T");
    c->OpenCursor();
    // ReadRecord fills a whole slot including its header, hence the physical size rather than the
    // RecordSize used for new records.
    std::vector<std::uint8_t> r(c->PhysicalRecordSize());
    c->ReadRecord(1, false, false, r.data(), 0);
    // The expectation is taken from the case's name, so the word "cut" in a name has an effect:
    // such a case expects a memo length of 0 for row 1, while the others expect 1200.
    const bool cut = std::string(k.Name).find("cut") != std::string::npos;
    EXPECT_EQ(c->OpenBlob(4, r.data(), 0, true), cut ? 0u : MemoLength(1));
    c->FreeBlob(4, r.data(), true);
    c->CloseCursor();
    delete c;
  }
}

TEST_F(RepairTest, RecoveredRecordsStayOffTheFreeChain) {
  CreateWithBlobs(6);
  {
    TVARNEXCursor* c = NewCursor("T", true);
    c->OpenCursor();
    // Two deletions leave 4 active rows and put slots 3 and 5 on the free chain, in between slots
    // that are still in use.
    testing::DeleteSlot(*c, 3);
    testing::DeleteSlot(*c, 5);
    c->CloseCursor();
    delete c;
  }
  ASSERT_EQ(Check("T"), "");
  // Verification with the recovery option changes nothing and finds nothing.
  const std::string before = Files("T");
  Outcome verify = Run("T", true, true, true);
  EXPECT_TRUE(verify.Valid);
  EXPECT_EQ(Files("T"), before);

  // The table was already sound, but bringing the deleted rows back changes the record count. That
  // is logged as a finding, so the result is false.
  Outcome repair = Run("T", false, true);
  EXPECT_FALSE(repair.Valid);
  EXPECT_EQ(repair.Findings, Lines{"Record count adjusted to reflect undeleted records"});
  EXPECT_EQ(Check("T"), "");

  TVARNEXCursor* c = NewCursor("T");
  c->OpenCursor();
  EXPECT_EQ(c->TotalRecordCount(), 6);
  // If slots 3 and 5 were still on the free chain, these appends would reuse them and overwrite
  // the recovered rows. The loop below would then meet ID 7 or 8 in a slot up to 6.
  Append(*c, 7, "seven");
  Append(*c, 8, "eight");
  std::set<std::int32_t> ids;
  std::vector<std::uint8_t> r(c->PhysicalRecordSize());
  for (std::int32_t n = 1; n <= c->PhysicalRecordsUsed(); ++n) {
    c->ReadRecord(n, false, false, r.data(), 0);
    ASSERT_EQ(r[0], RecordActive) << n;
    std::int32_t id = 0;
    std::memcpy(&id, &r[c->GetPhysicalFieldDefinitionByPos(1)->Offset + 1u], 4);
    ids.insert(id);
    // Slots up to 6 must hold their own original rows. For the two new rows only the presence of
    // their IDs is checked, not their slots.
    if (n <= 6) {
      EXPECT_EQ(id, n);
    }
  }
  EXPECT_EQ(ids, (std::set<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(TableChecker(*c).Check(), "");
  c->CloseCursor();
  delete c;
  EXPECT_TRUE(Run("T", true).Valid);
}

TEST_F(RepairTest, GuardsAndBlobSpace) {
  CreateWithBlobs(3);
  // This cursor is not exclusive, which RepairTable refuses even for a mere verification.
  TVARNEXCursor* shared = NewCursor("T");
  EXPECT_EQ(testing::CodeOf([&] { shared->RepairTable(true, false, false, false, false, false); }),
            VARNEX_NEEDEXCLACCESS);
  TVARNEXCursor* readOnly = NewCursor("T", true);
  readOnly->ReadOnly = true;
  EXPECT_EQ(testing::CodeOf([&] { readOnly->RepairTable(false, false, false, false, false, false); }),
            VARNEX_OSEACCES);
  // A read-only cursor may verify but not repair, and it is closed again when the call returns.
  EXPECT_TRUE(readOnly->RepairTable(true, false, false, false, false, false));
  EXPECT_FALSE(readOnly->IsOpen());
  shared->OpenCursor();
  // 1200, 700 and 120 bytes in blocks of 494: 3 + 2 + 1 blocks of 512 bytes.
  EXPECT_EQ(shared->GetBlobSpaceUsed(), 6 * 512);
  // The same call on the same cursor failed above for lack of exclusive access. Now that the
  // cursor is open, that state is reported instead.
  EXPECT_EQ(testing::CodeOf([&] { shared->RepairTable(true, false, false, false, false, false); }), VARNEX_TABLEOPEN);
  shared->CloseCursor();
  delete shared;
  delete readOnly;
}

TEST_F(RepairTest, DataHeaderOfAClosedTable) {
  CreatePlain(2);
  TVARNEXCursor* c = NewCursor("P");
  const TVARNEXDataHeader h = c->GetDataHeader();
  // The unary plus passes a promoted value instead of the member, so the macro binds no reference
  // to a header field.
  EXPECT_EQ(+h.Start.VersionNum, 6);
  EXPECT_EQ(+h.RecordCount, 2);
  EXPECT_EQ(h.Description.Get(), "test table");
  delete c;

  // A version-5 header (127 bytes) before its field definitions.
  std::string old(127 + 265, '\0');
  // Values are copied bytewise because many offsets, such as 9 and 13, are not aligned for their
  // type. Whatever is not set stays zero.
  auto put32 = [&](int At, std::int32_t V) { std::memcpy(&old[std::size_t(At)], &V, 4); };
  auto put16 = [&](int At, std::uint16_t V) { std::memcpy(&old[std::size_t(At)], &V, 2); };
  put32(0, 7);
  put32(4, 1024);
  old[8] = 5;
  put32(9, 0);
  put32(13, 11);
  put32(17, 42);
  put16(21, 64);
  put16(23, 1);
  put16(25, 0);
  // The description is stored as a length byte followed by its characters.
  old[35] = 3;
  old.replace(36, 3, "old");
  put16(103, 0x0409);
  put16(105, 0);
  put16(107, 2);
  put16(109, 3);
  put32(112, 20);
  std::ofstream(dir.Root() + "/V5.dat", std::ios::binary) << old;
  c = NewCursor("V5");
  const TVARNEXDataHeader v5 = c->GetDataHeader();
  EXPECT_EQ(+v5.Start.VersionNum, 5);
  // No page size was written above, so 4096 is supplied by the conversion. Likewise the single 42
  // has to appear both as the last record ID and as the last auto-increment value.
  EXPECT_EQ(+v5.IndexPageSize, 4096);
  EXPECT_EQ(+v5.RecordCount, 0);
  EXPECT_EQ(+v5.LastRecordID, 42);
  EXPECT_EQ(+v5.LastAutoIncID, 42);
  EXPECT_EQ(+v5.NextEndingRecord, 11);
  EXPECT_EQ(+v5.BlobBlockSize, 1024);
  EXPECT_EQ(+v5.LastBlobSignature, 20);
  EXPECT_EQ(+v5.RecordLength, 64);
  EXPECT_EQ(v5.Description.Get(), "old");
  EXPECT_EQ(+v5.LocaleID, MakeLocaleID(0x0409, 0));
  EXPECT_EQ(+v5.UserMajorVersion, 2);
  EXPECT_EQ(+v5.UserMinorVersion, 3);
  // The old header was given no signature, so the converted one must carry the engine's own
  // digest.
  EXPECT_EQ(std::memcmp(v5.Start.FileSignature, engine.SignatureDigest().data(), 16), 0);
  old[86] = 1;  // encrypted: its scrambled password cannot be checked here
  // The temporary stream is destroyed at the end of the statement, so the file is complete before
  // it is read. The same cursor then sees the new bytes, as GetDataHeader reads the file on each
  // call.
  std::ofstream(dir.Root() + "/V5.dat", std::ios::binary) << old;
  EXPECT_EQ(testing::CodeOf([&] { c->GetDataHeader(); }), VARNEX_NOTSUFFTABLERIGHTS);
  // The byte at 86 is still set, yet the error is a different one: an unknown version is refused
  // before the encryption is considered.
  old[8] = 9;
  std::ofstream(dir.Root() + "/V5.dat", std::ios::binary) << old;
  EXPECT_EQ(testing::CodeOf([&] { c->GetDataHeader(); }), VARNEX_BADSIGNATURE);
  delete c;

  // A version-6 header with a foreign signature.
  std::string p = FileBytes(dir.Root() + "/P.dat");
  p[9] = static_cast<char>(p[9] ^ 1);
  std::ofstream(dir.Root() + "/P.dat", std::ios::binary) << p;
  c = NewCursor("P");
  EXPECT_EQ(testing::CodeOf([&] { c->GetDataHeader(); }), VARNEX_BADSIGNATURE);
  delete c;
}

// Random bytes changed in the record slots, blob blocks and index pages: repair never stops
// on them, and what it leaves verifies and passes the checker.
TEST_F(RepairTest, RandomDamageIsRepaired) {
  CreateWithBlobs(30);
  const std::string base = dir.Root() + "/T";
  // The undamaged files are kept in memory and each round starts from them, so damage does not
  // build up over the rounds.
  const std::string dat = FileBytes(base + ".dat"), blb = FileBytes(base + ".blb"), idx = FileBytes(base + ".idx");
  const auto [slots, length] = Slot("T", 1);
  (void)length;
  // A fixed seed makes the sequence of changes repeatable, and the trace names the round that
  // failed.
  std::mt19937 random(104);
  const char* env = std::getenv("TRIVOK_REPAIR_DAMAGE_ROUNDS");
  // A value that is not a number counts as 0 and is raised to 1, so at least one round runs.
  const int rounds = env ? std::max(1, std::atoi(env)) : 60;
  int found = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string d = dat, b = blb, i = idx;
    const int changes = 1 + static_cast<int>(random() % 12);
    for (int k = 0; k < changes; ++k) {
      const unsigned which = random() % 3;
      std::string& f = which == 0 ? d : which == 1 ? b : i;
      // Changes begin after each file's header: at the first slot in the data file, at byte 512 in
      // the blob file and after the index file's header. Files with nothing beyond that are
      // skipped.
      const std::size_t from = &f == &d ? std::size_t(slots) : &f == &b ? 512u : IndexFileHeaderSize;
      if (f.size() <= from) continue;
      f[from + random() % (f.size() - from)] = static_cast<char>(random());
    }
    std::ofstream(base + ".dat", std::ios::binary) << d;
    std::ofstream(base + ".blb", std::ios::binary) << b;
    std::ofstream(base + ".idx", std::ios::binary) << i;
    // A round may find nothing, since the new byte can equal the old one or land where nothing is
    // checked. So the rounds with findings are counted instead of each being required to have one.
    if (!Run("T", false).Findings.empty()) ++found;
    Outcome after = Run("T", true);
    EXPECT_TRUE(after.Valid);
    EXPECT_EQ(after.Findings, Lines{});
    ASSERT_EQ(Check("T"), "");
  }
  // Most changes hit something the repair reports.
  EXPECT_GT(found, rounds / 2);
}

// A writer appending and changing rows with memos is killed at a random moment each round;
// verify, repair and verify again; every row whose append had returned is there.
TEST_F(RepairTest, CrashLoopOfAKilledWriter) {
  const char* env = std::getenv("TRIVOK_REPAIR_CRASH_ROUNDS");
  const int rounds = env ? std::max(1, std::atoi(env)) : 20;
  CreateWithBlobs(3);
  std::mt19937 random(29);
  // Keys whose append is known to have returned. The set grows over all rounds, so a row lost by a
  // later crash or repair is noticed too.
  std::set<std::int32_t> posted = {1, 2, 3};
  std::int32_t nextKey = 4;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::uint32_t seed = random();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      try {
        // The child works with an engine of its own rather than the fixture's engine copied by
        // fork.
        TVARNEXEngineManager e;
        TVARNEXCursor* a = OpenInChild(e, "T");
        std::mt19937 r(seed);
        // The loop has no end of its own; the child leaves it through _exit or by being killed.
        // _exit skips the exit handlers and static destructors inherited from the test process.
        for (std::int32_t k = nextKey;; ++k) {
          Append(*a, k, MemoText(k, r() % 1500));
          // The key is sent only after Append has returned, so each key the parent reads stands
          // for a finished append. Four bytes are written to a pipe in one piece, never in part.
          if (write(fds[1], &k, 4) != 4) _exit(2);
          if (r() % 3 != 0) continue;
          // Change the memo of an earlier row.
          const std::int32_t slot = 1 + static_cast<std::int32_t>(r() % a->PhysicalRecordsUsed());
          a->SetIndexPos(PhysicalOrderPosition);
          std::array<std::uint8_t, 4> mark{};
          // In physical order, the bookmark is the slot number itself. If the row cannot be
          // reached or fetched, the writer goes on with the next append.
          std::memcpy(mark.data(), &slot, 4);
          if (!a->SetToBookmark(mark.data(), false)) continue;
          // The edit starts from the image the cursor holds.
          std::vector<std::uint8_t> img(a->GetCurrentRecordBuffer(), a->GetCurrentRecordBuffer() + a->RecordSize());
          if (a->GetCurrentRecord(img.data(), true) != 0) continue;
          WriteMemo(*a, img, MemoText(slot, r() % 1500));
          a->ModifyRecord(img.data());
        }
      } catch (const std::exception& e) {
        std::fprintf(stderr, "writer: %s\n", e.what());
        _exit(1);
      }
    }
    // While the parent held this end open, the draining read below would wait forever instead of
    // seeing the end of the pipe.
    close(fds[1]);
    // The writer never outlives the round, whatever fails.
    bool reaped = false;
    TVARNEXScopeGuard stop([&] {
      close(fds[0]);
      // Once the child has been waited for, its process ID may belong to another process, so it
      // must not be signalled again.
      if (reaped) return;
      kill(pid, SIGKILL);
      platform::testing::WaitChild(pid);
    });
    std::int32_t k = 0;
    // Waiting for the first key ensures that each round has at least one finished append before
    // the kill, which follows after less than 20 milliseconds.
    ASSERT_EQ(platform::testing::ReadWithin(fds[0], &k, 4), 4);
    posted.insert(k);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    kill(pid, SIGKILL);
    const int status = platform::testing::WaitChild(pid);
    reaped = true;
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with " << WEXITSTATUS(status);
    while (read(fds[0], &k, 4) == 4) posted.insert(k);
    stop.Run();
    nextKey = *posted.rbegin() + 1;

    // What a crash leaves behind varies, so the results of this verification and of the repair are
    // not checked. Only the state afterwards is.
    Run("T", true);
    Run("T", false);
    Outcome after = Run("T", true);
    EXPECT_TRUE(after.Valid);
    EXPECT_EQ(after.Findings, Lines{});
    ASSERT_EQ(Check("T"), "");
    TVARNEXCursor* c = NewCursor("T");
    c->OpenCursor();
    std::set<std::int32_t> present;
    std::vector<std::uint8_t> r(c->PhysicalRecordSize());
    for (std::int32_t n = 1; n <= c->PhysicalRecordsUsed(); ++n) {
      c->ReadRecord(n, false, false, r.data(), 0);
      if (r[0] != RecordActive) continue;
      std::int32_t id = 0;
      std::memcpy(&id, &r[c->GetPhysicalFieldDefinitionByPos(1)->Offset + 1u], 4);
      present.insert(id);
    }
    c->CloseCursor();
    delete c;
    // Rows beyond the posted ones are allowed. If 10 was appended but its key never sent, posted
    // ends at 9 while present holds 10, and the next writer starts at 11 to keep the unique key
    // free.
    for (std::int32_t p : posted) ASSERT_TRUE(present.count(p)) << "row " << p << " lost";
    // A row whose append had not returned may be there too: the next writer starts after it.
    nextKey = std::max(nextKey, *present.rbegin() + 1);
  }
}

}  // namespace
}  // namespace varnex
