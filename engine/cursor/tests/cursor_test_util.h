// Helpers of the cursor tests: a database in a scratch folder, table definitions, a test-only
// record writer over the table manager and AddIndexKey (until record changes exist), and the
// table checker that verifies a table's files against the cursor's invariants.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/storage/tests/storage_test_util.h"
#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_byteless.h"
#include "engine/support/varnexlb_exprparser.h"
#include "engine/support/varnexlb_exprtree.h"
#include "engine/support/varnexlb_exprverifier.h"

namespace varnex::testing {

// Index entries (key, record number) in std::less's order, without its false GCC 12
// stringop-overread warning at -O3.
struct TKeyEntryLess {
  // Keys are compared in both directions, so that only equal keys fall through to the record
  // number. The entry (key 01, record 5) therefore sorts before (key 01, record 7). The multiset
  // built on this order keeps repeated entries, so an entry stored twice makes a comparison of two
  // sets fail.
  bool operator()(const std::pair<std::vector<std::uint8_t>, std::int32_t>& a,
                  const std::pair<std::vector<std::uint8_t>, std::int32_t>& b) const {
    const TVARNEXByteStringLess less;
    if (less(a.first, b.first)) return true;
    if (less(b.first, a.first)) return false;
    return a.second < b.second;
  }
};
using TKeyEntries = std::multiset<std::pair<std::vector<std::uint8_t>, std::int32_t>, TKeyEntryLess>;

// The whole file as bytes ("" when it cannot be read).
inline std::string FileBytes(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Deletes the record in physical slot Slot through the cursor (left in physical order).
inline void DeleteSlot(TVARNEXCursor& C, std::int32_t Slot) {
  // The physical order has to be chosen before the bookmark is used, because in that order a
  // bookmark is just the four bytes of the slot number.
  C.SetIndexPos(PhysicalOrderPosition);
  std::array<std::uint8_t, 4> mark{};
  std::memcpy(mark.data(), &Slot, 4);
  // A failed ASSERT leaves this helper only; the calling test runs on with the failure recorded.
  ASSERT_TRUE(C.SetToBookmark(mark.data(), false));
  std::vector<std::uint8_t> r(C.RecordSize());
  ASSERT_EQ(C.GetCurrentRecord(r.data(), true), 0);
  C.DeleteRecord(r.data());
}

// Runs F and returns the error code of the engine error it throws, or 0 when it throws nothing.
// Exceptions of other types pass through to the test.
template <typename F>
std::uint16_t CodeOf(F&& f) {
  try {
    f();
  } catch (const EVARNEXEngineError& e) {
    return e.ErrorCode;
  }
  return 0;
}

inline TVARNEXFieldDefinition Field(std::uint16_t Num, const std::string& Name, std::uint8_t Type,
                                    std::uint16_t Length = 0) {
  // Value initialization zeroes the members not set here, so ExpressionField is 0 and the field
  // counts as a physical one until a test changes it.
  TVARNEXFieldDefinition d{};
  d.FieldNum = Num;
  d.FieldName.Set(Name);
  d.DataType = Type;
  d.Length = Length;
  return d;
}

inline TVARNEXIndexDefinition Index(const std::string& Name, std::vector<std::uint16_t> Fields, bool Unique = false,
                                    std::vector<bool> Descending = {}) {
  TVARNEXIndexDefinition d{};
  d.IndexName.Set(Name);
  d.KeyUnique = Unique ? 1 : 0;
  // Descending may be shorter than Fields; key fields without an entry are ascending. With Fields
  // {1, 2} and Descending {true}, field 1 is descending and field 2 ascending. Unused KeyFields
  // entries stay 0.
  for (std::size_t k = 0; k < Fields.size(); ++k) {
    d.KeyFields[k] = Fields[k];
    d.KeyDescendingFields[k] = k < Descending.size() && Descending[k] ? 1 : 0;
  }
  return d;
}

// One engine, session and database over a scratch folder; cursors belong to the database.
class CursorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.Initialize("varnex.lck");
    session = engine.StartSession();
    // Few retries and a short wait keep a test that runs into a held lock from stalling.
    session->SetLockRetries(2);
    session->SetLockWait(10);
    db = session->OpenDatabase("DB", dir.Root() + "/", false, false, false);
  }

  TVARNEXCursor* NewCursor(const std::string& Name, bool Exclusive = false) {
    // The cursor is handed to the database, so tests do not delete it. It is only named here, not
    // opened; Exclusive has to be set before the open that should use it.
    auto* c = new TVARNEXCursor(db);
    c->SetTableName(Name);
    c->Exclusive = Exclusive;
    return c;
  }

  // Creates the table and leaves it open (exclusive) on the returned cursor unless Close.
  TVARNEXCursor* Create(const std::string& Name, std::vector<TVARNEXFieldDefinition> Fields,
                        std::vector<TVARNEXIndexDefinition> Indexes = {}, bool LeaveOpen = true,
                        std::uint32_t Locale = 0, std::int32_t PageSize = 4096) {
    TVARNEXCursor* c = NewCursor(Name, true);
    std::vector<TVARNEXIndexDefinition> all;
    // Entry 0 is kept for the primary index, and a definition without a name replaces it. Named
    // definitions follow from entry 1 in the order given, so {ByV, ByS} gives ByV position 1, ByS
    // position 2 and a secondary count of 2.
    all.push_back(TVARNEXIndexDefinition{});
    std::uint8_t secondary = 0;
    for (auto& d : Indexes) {
      if (d.IndexName.Len == 0) {
        all[0] = d;
      } else {
        all.push_back(d);
        ++secondary;
      }
    }
    // The list is filled up to 32 entries with blank definitions, which is why the number of
    // secondary indexes is passed on separately.
    all.resize(32, TVARNEXIndexDefinition{});
    c->CreateTable(Locale, 1, 0, false, "", "test table", PageSize, 512, 0, nullptr, {}, {}, false,
                   static_cast<std::uint16_t>(Fields.size()), Fields, secondary, all, LeaveOpen);
    return c;
  }

  // In a forked child: its own engine over the same folder and a shared cursor open on Table.
  TVARNEXCursor* OpenInChild(TVARNEXEngineManager& E, const std::string& Table) {
    // E is initialized here, so the child passes a fresh engine and keeps it alive as long as it
    // uses the cursor.
    E.Initialize("varnex.lck");
    auto* c = new TVARNEXCursor(E.StartSession()->OpenDatabase("DB", dir.Root() + "/", false, false, false));
    c->SetTableName(Table);
    c->OpenCursor();
    return c;
  }

  // Gives "name:size " for each file of the folder, so that two listings show whether a file was
  // added, removed or resized. A change that keeps the size does not show. The lock and journal
  // files are left out because they belong to the engine and not to a table.
  std::string Listing() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Root())) {
      const std::string n = e.path().filename().string();
      if (n == "varnex.lck" || n == "varnex.jnl") continue;
      names.push_back(n + ":" + std::to_string(e.file_size()));
    }
    // A directory is iterated in no fixed order, so the names are sorted to make listings
    // comparable.
    std::sort(names.begin(), names.end());
    std::string out;
    for (auto& n : names) out += n + " ";
    return out;
  }

  // Members are destroyed in reverse order, so the engine is gone before the scratch folder it
  // works in. Keep dir declared first.
  ScratchDir dir;
  TVARNEXEngineManager engine;
  TVARNEXSessionManager* session = nullptr;
  TVARNEXDatabaseManager* db = nullptr;
};

// A record image of the cursor's table with the listed fields set (position -> bytes).
class RecordImage {
 public:
  // The size is taken once from the cursor, so the table must be open with its final field
  // mapping. All bytes start at zero, which makes every field null until it is set.
  explicit RecordImage(TVARNEXCursor& C) : c_(C), bytes_(C.RecordSize(), 0) {}
  RecordImage& Int(int Pos, std::int32_t V) {
    const auto* f = c_.GetPhysicalFieldDefinitionByPos(Pos);
    // A field is a flag byte, 1 for a value and 0 for null, followed by its data.
    bytes_[f->Offset] = 1;
    std::memcpy(&bytes_[f->Offset + 1u], &V, 4);
    return *this;
  }
  RecordImage& Str(int Pos, const std::string& S) {
    const auto* f = c_.GetPhysicalFieldDefinitionByPos(Pos);
    bytes_[f->Offset] = 1;
    // The whole data area is cleared first, so no rest of a longer earlier text stays behind the
    // new one; those bytes would go into the record hash. At most DataSize - 1 characters are
    // copied to keep the closing zero: a field of length 10 has DataSize 11 and keeps the first 10
    // characters of a longer text.
    std::memset(&bytes_[f->Offset + 1u], 0, f->DataSize);
    std::memcpy(&bytes_[f->Offset + 1u], S.data(), std::min<std::size_t>(S.size(), f->DataSize - 1u));
    return *this;
  }
  RecordImage& Null(int Pos) {
    const auto* f = c_.GetPhysicalFieldDefinitionByPos(Pos);
    // The data is cleared along with the flag, DataSize + 1 bytes in all, so a null field has the
    // same bytes whatever it held before.
    std::memset(&bytes_[f->Offset], 0, f->DataSize + 1u);
    return *this;
  }
  // The reference points into this object. In a chain on a temporary it lasts until the end of the
  // full expression, long enough for Append to copy it into its own parameter.
  std::vector<std::uint8_t>& Bytes() { return bytes_; }

 private:
  TVARNEXCursor& c_;
  std::vector<std::uint8_t> bytes_;
};

// Test-only record writes: slot, header count and the keys of every index, under the table's
// write lock; the buffers are flushed so other processes see the change.
class TestWriter {
 public:
  // Flush: write the buffers after every change (for readers in other processes).
  explicit TestWriter(TVARNEXCursor& C, bool Flush = true) : c_(C), flush_(Flush) {}

  // Stores Image as a new record and returns its slot number. Image is taken by value because
  // status, number, ID and hash are written into it before it is stored.
  std::int32_t Append(std::vector<std::uint8_t> Image) {
    // The lock comes before the allocation, since the free slot and the next record ID are shared
    // by everyone who writes the table.
    c_.WriteLockTable();
    TVARNEXRecord* r = c_.AllocateRecord();
    const std::int32_t n = r->Number;
    Image[0] = RecordActive;
    TVARNEXCursor::PutRecordNo(n, Image.data());
    TVARNEXCursor::PutRecordID(c_.TableManager->GetNextRecordID(), Image.data());
    TMD5Digest d;
    // The hash covers the fields from byte 25 on and not the header, so setting the number and ID
    // does not affect it. It is itself stored in the header, in the 16 bytes from byte 9, where
    // CheckRecords compares it.
    MD5Buffer(Image.data() + 25, Image.size() - 25, d);
    TVARNEXCursor::PutRecordHash(d, Image.data());
    // Image has the size of the cursor's mapped record, which can be longer than the slot when
    // expression fields are mapped; the copy stops at the shorter of the two.
    std::memcpy(r->Buffer(), Image.data(), std::min<std::size_t>(r->Size(), Image.size()));
    r->IsDirty = true;
    c_.PutRecord(r);
    c_.IncRecordCount();
    ForEachIndex([&] {
      // KeySize depends on the active index, so the buffer is made anew for each one.
      std::vector<std::uint8_t> key(c_.KeySize());
      c_.GetKeyValues(Image.data(), key.data());
      c_.AddIndexKey(key.data(), n);
    });
    Done();
    return n;
  }

  void Delete(std::int32_t N) {
    c_.WriteLockTable();
    // The stored image is read before the slot is released, because the keys to remove are
    // computed from its field values.
    std::vector<std::uint8_t> image(c_.TableManager->RecordSize());
    c_.ReadRecord(N, false, false, image.data(), 0);
    ForEachIndex([&] {
      std::vector<std::uint8_t> key(c_.KeySize());
      c_.GetKeyValues(image.data(), key.data());
      c_.DeleteIndexKey(key.data());
    });
    TVARNEXRecord* r = nullptr;
    ASSERT_TRUE(c_.GetRecord(N, false, false, r, 0));
    // Releasing puts the slot at the head of the free chain, which is why the next Append gets it.
    // The buffer itself is still held and goes back with PutRecord.
    c_.ReleaseRecord(r);
    c_.PutRecord(r);
    c_.DecRecordCount();
    Done();
  }

  // Changes the listed record's image in place and its keys.
  void Modify(std::int32_t N, std::vector<std::uint8_t> Image) {
    c_.WriteLockTable();
    std::vector<std::uint8_t> old(c_.TableManager->RecordSize());
    c_.ReadRecord(N, false, false, old.data(), 0);
    // The 25 header bytes come from the stored record, so status, slot number and record ID
    // survive the change. This also copies the old hash, so the new one must be written
    // afterwards; in the other order the record would keep a hash of its former fields.
    std::memcpy(Image.data(), old.data(), 25);
    TMD5Digest d;
    MD5Buffer(Image.data() + 25, Image.size() - 25, d);
    TVARNEXCursor::PutRecordHash(d, Image.data());
    ForEachIndex([&] {
      // The old and the new key are both built for the active index, and the entry is replaced
      // even where the two are equal.
      std::vector<std::uint8_t> a(c_.KeySize()), b(c_.KeySize());
      c_.GetKeyValues(old.data(), a.data());
      c_.GetKeyValues(Image.data(), b.data());
      c_.ReplaceIndexKey(a.data(), b.data(), N);
    });
    TVARNEXRecord* r = nullptr;
    ASSERT_TRUE(c_.GetRecord(N, false, false, r, 0));
    std::memcpy(r->Buffer(), Image.data(), std::min<std::size_t>(r->Size(), Image.size()));
    r->IsDirty = true;
    c_.PutRecord(r);
    Done();
  }

 private:
  // Runs Body once per index with that index active: position 0 and then the IndexCount secondary
  // ones, so two secondary indexes give three runs. The position found at the start is put back,
  // as the key calls in Body work on the active index.
  template <typename F>
  void ForEachIndex(F&& Body) {
    const std::uint8_t active = c_.IndexPos();
    for (int p = 0; p <= c_.IndexCount(); ++p) {
      c_.SwitchIndexPos(static_cast<std::uint8_t>(p));
      Body();
    }
    c_.SwitchIndexPos(active);
  }
  void Done() {
    // The buffers are written while the lock is still held. After the unlock another process may
    // read the files at once and would otherwise find the old pages.
    if (flush_) c_.FlushBuffers({.ForceBlobHeader = false});
    c_.WriteUnlockTable();
  }
  TVARNEXCursor& c_;
  bool flush_;
};

// Verifies one open table: for every index position, the tree shape (types, counts, first
// keys, sibling links both ways, depth at most 64), leaf keys strictly ascending in CompareKeys
// order, and the leaves equal to the keys of the active slots; the record count, unique
// record IDs up to LastRecordID, stored hashes, auto-increment values up to LastAutoIncID; the free record chain visits exactly the free slots; every blob chain carries
// its record's signature and a total length its blocks hold, no block is in two chains, and
// the free block and page chains have no cycle and share nothing with live data; the text
// index holds exactly the keys of the active records' words. Returns ""
// or the first finding.
class TableChecker {
 public:
  explicit TableChecker(TVARNEXCursor& C) : c_(C) {}

  // The order of the checks matters. CheckRecords collects the active images from which the index
  // checks compute their expected keys, and CheckIndex collects the pages in use that
  // CheckFreePages compares with, so that check runs last. The first finding stops the rest, and
  // the caller's index position is restored in either case.
  std::string Check() {
    const std::uint8_t active = c_.IndexPos();
    images_.clear();
    livePages_.clear();
    std::string finding = CheckRecords();
    if (finding.empty()) finding = CheckFreeRecords();
    if (finding.empty()) finding = CheckBlobs();
    for (int p = 0; finding.empty() && p <= c_.IndexCount(); ++p) {
      c_.SwitchIndexPos(static_cast<std::uint8_t>(p));
      finding = CheckIndex(p);
    }
    if (finding.empty()) finding = CheckTextIndex();
    c_.SwitchIndexPos(active);
    if (finding.empty()) finding = CheckFreePages();
    return finding;
  }

  // Leaf entries of the active index in chain order: (key, record number).
  std::vector<std::pair<std::vector<std::uint8_t>, std::int32_t>> Leaves() {
    std::vector<std::pair<std::vector<std::uint8_t>, std::int32_t>> out;
    std::int32_t n = c_.TableManager->GetRootPageNumber(c_.IndexPos());
    if (n == 0) return out;
    // In a branch page the record number of an entry is the page number of its child, so following
    // entry 1 leads to the leftmost leaf.
    for (;;) {  // leftmost leaf
      TVARNEXPage* p = c_.GetPage(n);
      const bool leaf = p->IsLeaf();
      const std::int32_t child = p->GetRecordNumber(1);
      c_.PutPage(p);
      if (leaf) break;
      n = child;
    }
    // From there the right links lead through all leaves until a link of 0. Each page is put back
    // before the next is fetched, so one page is held at a time.
    while (n != 0) {
      TVARNEXPage* p = c_.GetPage(n);
      for (int k = 1; k <= p->NumberOfKeys(); ++k)
        out.emplace_back(std::vector<std::uint8_t>(p->GetKey(k), p->GetKey(k) + c_.KeySize()), p->GetRecordNumber(k));
      n = p->RightNumber();
      c_.PutPage(p);
    }
    return out;
  }

 private:
  std::string CheckRecords() {
    std::set<std::int32_t> ids;
    std::int32_t active = 0;
    std::vector<std::uint8_t> image(c_.TableManager->RecordSize());
    // Slots are numbered from 1. Slots that are not active are skipped here and left to
    // CheckFreeRecords.
    for (std::int32_t n = 1; n <= c_.PhysicalRecordsUsed(); ++n) {
      c_.ReadRecord(n, false, false, image.data(), 0);
      if (image[0] != RecordActive) continue;
      images_.emplace_back(n, image);
      ++active;
      const std::int32_t id = TVARNEXCursor::GetRecordID(image.data());
      if (!ids.insert(id).second) return "duplicate record ID in slot " + std::to_string(n);
      // IDs are handed out upward from LastRecordID, so a stored ID above it would later be given
      // to a second record.
      if (id <= 0 || id > c_.TableManager->GetLastRecordID())
        return "record ID " + std::to_string(id) + " of slot " + std::to_string(n) + " outside 1..LastRecordID";
      const TMD5Digest hash = c_.CalcRecordHash(image.data());
      if (std::memcmp(&hash, image.data() + 9, 16) != 0) return "stored hash of slot " + std::to_string(n) + " is wrong";
      for (std::uint16_t k = 1; k <= c_.PhysicalFieldCount(); ++k) {
        const auto* f = c_.GetPhysicalFieldDefinitionByPos(k);
        // Integer fields of subtype 29 are the auto-increment ones, and nulls are passed over.
        // Just the upper bound is tested, so gaps in the values are fine.
        if (f->DataType != dtInteger || f->SubType != 29 || image[f->Offset] == 0) continue;
        std::int32_t v = 0;
        std::memcpy(&v, &image[f->Offset + 1u], 4);
        if (v > c_.TableManager->GetLastAutoIncID())
          return "auto-increment value " + std::to_string(v) + " of slot " + std::to_string(n) + " above LastAutoIncID";
      }
    }
    if (active != c_.TotalRecordCount())
      return "record count " + std::to_string(c_.TotalRecordCount()) + " but " + std::to_string(active) + " active slots";
    return {};
  }

  std::string CheckFreeRecords() {
    // The free slots are found in two ways, by their status byte and by following the chain, and
    // both must give the same set.
    std::set<std::int32_t> freeSlots, chain;
    std::vector<std::uint8_t> image(c_.TableManager->RecordSize());
    for (std::int32_t n = 1; n <= c_.PhysicalRecordsUsed(); ++n) {
      c_.ReadRecord(n, false, false, image.data(), 0);
      if (image[0] == RecordFree) freeSlots.insert(n);
    }
    std::int32_t n = c_.TableManager->DataFile.GetHeader().NextFreeRecord;
    // The chain ends at 0 or at a number past the slots in use. A table with three records and no
    // free slot has 4 in its header, so the loop does not run at all.
    while (n != 0 && n <= c_.PhysicalRecordsUsed()) {
      if (!chain.insert(n).second) return "free record chain has a cycle at " + std::to_string(n);
      c_.ReadRecord(n, false, false, image.data(), 0);
      if (image[0] != RecordFree) return "free record chain reaches active slot " + std::to_string(n);
      // In a free slot the record number field holds the next free slot instead of the slot's own
      // number.
      n = TVARNEXCursor::GetRecordNo(image.data());
    }
    // Each slot in the chain was already seen to be free, so a difference here means free slots
    // that the chain does not reach.
    if (chain != freeSlots) return "free record chain misses free slots";
    return {};
  }

  std::string CheckBlobs() {
    if (!c_.TableManager->HasBlobFields()) return {};
    blocks_.clear();
    const std::int32_t used = c_.PhysicalBlocksUsed();
    const std::uint32_t space = c_.TableManager->BlobBlockBufferSize();
    std::vector<std::uint8_t> image(c_.TableManager->RecordSize());
    // All slots are visited, not just the active ones. A chain still referred to by a free slot
    // must also stay inside the file and share no block, while signature, length and null flag are
    // compared for active records only.
    for (std::int32_t n = 1; n <= c_.PhysicalRecordsUsed(); ++n) {
      c_.ReadRecord(n, false, false, image.data(), 0);
      for (std::uint16_t k = 1; k <= c_.PhysicalFieldCount(); ++k) {
        const auto* f = c_.GetPhysicalFieldDefinitionByPos(k);
        if (f->DataType != dtBlob) continue;
        std::int32_t first = 0, sig = 0;
        // Behind the flag byte a blob field holds the number of its first block and then the
        // signature, four bytes each.
        std::memcpy(&first, &image[f->Offset + 1u], 4);
        std::memcpy(&sig, &image[f->Offset + 5u], 4);
        const std::string where = "blob of slot " + std::to_string(n) + " field " + std::to_string(k) + ": ";
        if (first < 0) return where + "an open handle is stored";
        // No first block means no chain, which in an active record goes with a null flag.
        if (first == 0) {
          if (image[0] == RecordActive && image[f->Offset] != 0) return where + "not null without a chain";
          continue;
        }
        // A total of -1 means that the first block has not been read yet; total length and
        // signature are taken from that block alone.
        std::int64_t total = -1, sum = 0;
        for (std::int32_t b = first; b != 0;) {
          if (b < 0 || b > used) return where + "link " + std::to_string(b) + " outside the file";
          // The set is shared by the chains of all records, so it catches a block used twice and
          // also ends a chain that runs in a circle.
          if (!blocks_.insert(b).second) return where + "block " + std::to_string(b) + " in two chains";
          TVARNEXBlock* blk = nullptr;
          if (!c_.GetBlock(b, false, blk, 0)) return where + "block unreadable";
          if (total < 0) {
            total = blk->TotalLength();
            if (image[0] == RecordActive && blk->Signature() != sig) {
              c_.PutBlock(blk);
              return where + "signature differs from the first block's";
            }
          }
          sum += blk->Length();
          if (blk->Length() > space) {
            c_.PutBlock(blk);
            return where + "block longer than its space";
          }
          // The link is read before the block is put back, since the buffer must not be used after
          // that.
          const std::int32_t next = blk->NextNumber();
          c_.PutBlock(blk);
          b = next;
        }
        // The lengths of the blocks must add up to the total in the first one: a total of 1200 is
        // met by blocks of 512, 512 and 176 bytes.
        if (image[0] == RecordActive && sum != total)
          return where + "total length " + std::to_string(total) + " but blocks hold " + std::to_string(sum);
        // An empty blob has to be null and a null blob has to be empty; total 0 with the flag set
        // is a finding.
        if (image[0] == RecordActive && (total == 0) != (image[f->Offset] == 0)) return where + "null flag and length disagree";
      }
    }
    std::set<std::int32_t> freeBlocks;
    // This runs after all records were walked, when blocks_ holds every block reached from a
    // record.
    for (std::int32_t b = c_.TableManager->GetBlobHeader()->NextFreeBlock; b != 0;) {
      if (b < 0 || b > used) return "free block chain leaves the file";
      if (!freeBlocks.insert(b).second) return "free block chain has a cycle";
      if (blocks_.count(b)) return "free block " + std::to_string(b) + " is in a live chain";
      TVARNEXBlock* blk = nullptr;
      if (!c_.GetBlock(b, false, blk, 0)) return "free block unreadable";
      b = blk->NextNumber();
      c_.PutBlock(blk);
    }
    return {};
  }

  // The text-index keys are the non-stop words of the active records' indexed fields.
  std::string CheckTextIndex() {
    if (!c_.HasTextIndex()) return {};
    TKeyEntries expected;
    for (const auto& [n, image] : images_)
      for (auto& key : c_.TextKeysOf(image.data())) expected.emplace(key, n);
    // Leaves, CompareKeys and KeySize follow the active index, so the text index must be selected
    // first. Check switches back afterwards.
    c_.SwitchIndexPos(static_cast<std::uint8_t>(TextIndexSlot));
    auto leaves = Leaves();
    for (std::size_t i = 1; i < leaves.size(); ++i)
      if (c_.CompareKeys(leaves[i - 1].first.data(), leaves[i].first.data(), c_.KeySize()) >= 0)
        return "text index keys out of order at " + std::to_string(i);
    TKeyEntries got(leaves.begin(), leaves.end());
    if (got != expected)
      return "text index holds " + std::to_string(got.size()) + " keys, the words are " + std::to_string(expected.size());
    return {};
  }

  std::string CheckFreePages() {
    std::set<std::int32_t> seen;
    // Free pages are linked through their right-sibling number, starting in the index header and
    // ending at 0.
    for (std::int32_t p = c_.TableManager->GetIndexHeader().NextFreePage; p != 0;) {
      if (!seen.insert(p).second) return "free page chain has a cycle";
      if (livePages_.count(p)) return "free page " + std::to_string(p) + " is in an index";
      // The range is tested before GetPage, so a damaged link is reported instead of being
      // fetched.
      if (p > c_.PhysicalPagesUsed() || p < 0) return "free page chain leaves the file";
      TVARNEXPage* pg = c_.GetPage(p);
      p = pg->RightNumber();
      c_.PutPage(pg);
    }
    return {};
  }

  struct Level {
    std::vector<std::int32_t> pages;
  };

  std::string CheckIndex(int Position) {
    const std::string where = "index " + std::to_string(Position) + ": ";
    const int ks = c_.KeySize();
    // The expected entries are computed afresh from the record images, independent of what the
    // index holds.
    TKeyEntries expected;
    for (const auto& [n, image] : images_) {
      std::vector<std::uint8_t> key(ks);
      c_.GetKeyValues(image.data(), key.data());
      expected.emplace(key, n);
    }
    const std::int32_t root = c_.TableManager->GetRootPageNumber(Position);
    // An index without keys has no root page, so root 0 is right exactly when no record is active.
    if (root == 0) return expected.empty() ? "" : where + "no root but " + std::to_string(expected.size()) + " keys";
    std::vector<std::vector<std::int32_t>> levels;
    std::string finding;
    std::uint32_t total = Walk(root, 1, nullptr, levels, finding, true);
    if (!finding.empty()) return where + finding;
    if (total != expected.size()) return where + std::to_string(total) + " keys, expected " + std::to_string(expected.size());
    // Walk lists the pages of each level from left to right, and the links must tell the same
    // order. For a level of pages 5, 9, 7, page 9 must have 5 on its left and 7 on its right, and
    // the outer links of 5 and 7 must be 0.
    for (auto& level : levels) {
      for (std::size_t i = 0; i < level.size(); ++i) {
        TVARNEXPage* p = c_.GetPage(level[i]);
        const std::int32_t left = p->LeftNumber(), right = p->RightNumber();
        c_.PutPage(p);
        const std::int32_t wantLeft = i == 0 ? 0 : level[i - 1], wantRight = i + 1 == level.size() ? 0 : level[i + 1];
        if (left != wantLeft || right != wantRight) return where + "sibling links of page " + std::to_string(level[i]);
      }
    }
    auto leaves = Leaves();
    for (std::size_t i = 1; i < leaves.size(); ++i) {
      // Equal neighbours are a finding too, even in an index that is not unique, so records with
      // the same field values must still have different keys.
      if (c_.CompareKeys(leaves[i - 1].first.data(), leaves[i].first.data(), ks) >= 0)
        return where + "leaf keys out of order at " + std::to_string(i);
    }
    TKeyEntries got(leaves.begin(), leaves.end());
    // This comparison goes by the key bytes, so it also finds a key that CompareKeys treats as
    // equal although its bytes differ.
    if (got != expected) return where + "leaf entries differ from the active slots' keys";
    return {};
  }

  // Checks the subtree below Page and returns the number of leaf keys in it. A fault is written to
  // Finding and makes the calls above return 0 as well, so callers look at Finding before they use
  // the count.
  std::uint32_t Walk(std::int32_t Page, std::size_t Depth, const std::uint8_t* FirstKey,
                     std::vector<std::vector<std::int32_t>>& Levels, std::string& Finding, bool IsRootPage) {
    if (!Finding.empty()) return 0;
    // The depth limit also ends the recursion when a damaged child number leads back to a page
    // higher up.
    if (Depth > 64) {
      Finding = "deeper than 64 levels";
      return 0;
    }
    if (Levels.size() < Depth) Levels.resize(Depth);
    // Children are visited in key order, so appending here gives each level its order from left to
    // right, which CheckIndex needs for the sibling links.
    Levels[Depth - 1].push_back(Page);
    livePages_.insert(Page);
    TVARNEXPage* p = c_.GetPage(Page);
    const int keys = p->NumberOfKeys();
    const std::uint8_t type = p->PageType();
    const int ks = c_.KeySize();
    // The root has types of its own, and a root type further down is as wrong as a plain type at
    // the top. A page without keys is refused as well, since an empty index has no page.
    const bool typeOk = IsRootPage ? (type == ptRootBranch || type == ptRootLeaf) : (type == ptBranch || type == ptLeaf);
    if (!typeOk || keys == 0) {
      c_.PutPage(p);
      Finding = "page " + std::to_string(Page) + " of type " + std::to_string(type) + " with " + std::to_string(keys) + " keys";
      return 0;
    }
    // A branch entry repeats the first key of its child. As this holds on every level, the first
    // key of the root equals the first key of the leftmost leaf.
    if (FirstKey && c_.CompareKeys(p->GetKey(1), FirstKey, ks) != 0) {
      c_.PutPage(p);
      Finding = "branch key differs from the first key of page " + std::to_string(Page);
      return 0;
    }
    if (p->IsLeaf()) {
      c_.PutPage(p);
      return static_cast<std::uint32_t>(keys);
    }
    // The entries are copied so that the page can be put back before the descent; otherwise a page
    // would be held for each level. FirstKey in the calls below points into this copy.
    std::vector<std::tuple<std::int32_t, std::uint32_t, std::vector<std::uint8_t>>> children;
    for (int k = 1; k <= keys; ++k)
      children.emplace_back(p->GetRecordNumber(k), p->GetLowerKeyCount(k),
                            std::vector<std::uint8_t>(p->GetKey(k), p->GetKey(k) + ks));
    const bool stats = !p->NoKeyStatistics();
    c_.PutPage(p);
    std::uint32_t total = 0;
    for (auto& [child, count, key] : children) {
      const std::uint32_t sub = Walk(child, Depth + 1, key.data(), Levels, Finding, false);
      if (!Finding.empty()) return 0;
      // A branch keeps the number of leaf keys below each child. An entry that says 40 over a
      // subtree in which 39 were counted is a finding. Pages marked as having no key statistics
      // are excused from this.
      if (stats && sub != count) {
        Finding = "lower-key count " + std::to_string(count) + " of child " + std::to_string(child) + " holding " +
                  std::to_string(sub);
        return 0;
      }
      total += sub;
    }
    return total;
  }

  TVARNEXCursor& c_;
  std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> images_;  // the active slots
  // CheckBlobs fills blocks_ and compares the free block chain with it; Walk fills livePages_ for
  // CheckFreePages.
  std::set<std::int32_t> blocks_, livePages_;
};

// A fresh record (defaults set) with field 1 an integer and field 2 a string.
inline std::vector<std::uint8_t> IdNameImage(TVARNEXCursor& C, std::int32_t Id, const std::string& Name) {
  std::vector<std::uint8_t> r(C.RecordSize());
  // InitRecord has to come first, because it sets up the whole record and would undo fields
  // already put.
  C.InitRecord(r.data());
  C.PutField(1, r.data(), &Id);
  C.PutField(2, r.data(), Name.c_str());
  return r;
}
// ---- Calculated fields ----------------------------------------------------------------------

// An expression over the physical fields of C, parsed and verified; freed with the object.
class FieldExpression {
 public:
  FieldExpression(TVARNEXCursor& C, const std::string& Text) {
    TVARNEXExprParser parser(nullptr);
    TVARNEXExprVerifier verifier(nullptr);
    // Field names in the text are resolved against the cursor through this callback, so it must be
    // set before VerifyExpression runs.
    verifier.SetOnVerifyField([&](TVARNEXExprToken* t) { return C.ResolveFieldToken(t); });
    parser.SetExpression(Text);
    // The parser works from a current token, so the first one is loaded before parsing starts.
    parser.NextToken();
    root_ = parser.ParseExpression1(pmAllowExtPredicates);
    verifier.VerifyExpression(root_, true, true, false);
  }
  // The object owns the tree. Copying is disabled below because two objects would free the same
  // tokens, and a pointer from Tree is valid only while the object lives.
  ~FieldExpression() { FreeExpression(root_); }
  FieldExpression(const FieldExpression&) = delete;
  FieldExpression& operator=(const FieldExpression&) = delete;
  TVARNEXExprToken* Tree() const { return root_; }
  // A calculated field of the expression's result type.
  TVARNEXFieldDefinition Definition(std::uint16_t Num, const std::string& Name) const {
    TVARNEXFieldDefinition d{};
    d.FieldNum = Num;
    d.FieldName.Set(Name);
    d.DataType = root_->DataType();
    d.SubType = root_->SubType();
    // The data size of a string includes its closing zero, so a size of 21 gives a length of 20.
    if (d.DataType == dtString) d.Length = static_cast<std::uint16_t>(root_->DataSize() - 1);
    d.ExpressionField = 1;
    return d;
  }

 private:
  TVARNEXExprToken* root_ = nullptr;
};

}  // namespace varnex::testing
