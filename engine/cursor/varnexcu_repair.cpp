// Table verification and repair: one pass over the record slots checks IDs, hashes, index
// keys, auto-increment values, blob chains and text words; then the index trees; then, when
// the indexes do not match or a rebuild is asked for, the index rebuild (key violations
// delete the record); last the next record ID, the next auto-increment value and the record
// count. Every finding goes to the log. Verification writes nothing.
//
// Repair empties the free record chain before the pass and links exactly the slots that stay
// deleted, so a slot on the chain twice or a recovered record on the chain cannot happen.
#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/storage/varnexen_locales.h"
#include "engine/storage/varnexen_textindex.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_datetime.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

namespace {

// The highest value of a signed 32-bit counter. A last ID that has reached it leaves no room for
// another, so Counters treats it as invalid.
constexpr std::int32_t LargestID = 2147483647;
constexpr std::uint8_t AutoIncType = 29;
// 1 + 4 + 4 + 16 = 25 bytes; the hash therefore starts at byte 9 and the first field can start no
// earlier than byte 25.
constexpr std::uint32_t SlotHeaderSize = 25;  // status, number, ID, hash

// References lie at odd offsets inside the record image, so they are copied byte by byte; reading
// through a cast pointer would be an unaligned access.
std::int32_t LoadRef(const std::uint8_t* P) {
  std::int32_t v;
  std::memcpy(&v, P, 4);
  return v;
}
void StoreRef(std::uint8_t* P, std::int32_t V) { std::memcpy(P, &V, 4); }

// Takes the engine's own text when the exception is one of its errors, else the standard what()
// text.
std::string ErrorTextOf(const std::exception& E) {
  if (const auto* engine = dynamic_cast<const EVARNEXEngineError*>(&E)) return engine->ErrorText;
  return E.what();
}

}  // namespace

// The working state of one run and its steps.
struct TVARNEXCursor::TRepairRun {
  TVARNEXCursor& C;
  bool VerifyOnly, FixBlobSignatures, ForceIndexRebuild, RecoverDeletedRecords;
  // TableValid becomes the result of the run and is cleared by a finding even when repair mends
  // it. IndexValid is a switch as well: once false, the remaining index checks are skipped and
  // Rebuild takes over.
  bool TableValid = true, DataValid = true, IndexValid = true, BlobValid = true;
  // RecordPass fills these and Counters compares them with the header at the end. NextIDCounter is
  // advanced in verification alone, where it plays the part of the table's last ID without
  // changing the table.
  std::int32_t NextIDCounter = 0, MaxRecordID = 0, MaxAutoInc = 0, ActiveCount = 0;
  // The number of word keys the text index ought to hold, summed over the active records and
  // compared with its tree in TreePass.
  std::int64_t TextKeyCount = 0;
  std::uint16_t LastPercent = 0;

  void Log(const std::string& Text) { C.DoLog(Text); }
  // The verification form, or the repair form with Fixed appended.
  void Finding(const std::string& Text, const std::string& Fixed = ", error fixed") {
    Log(VerifyOnly ? Text : Text + Fixed);
  }
  void Step(const std::string& Verify, const std::string& Repair, std::uint16_t Percent) {
    if (C.OnSteppedProgress) C.OnSteppedProgress(VerifyOnly ? Verify : Repair, Percent);
  }
  // Progress of item Done of Total under the step's text: sent each ProgressPercent.
  void Progress(const std::string& Text, std::int64_t Done, std::int64_t Total) {
    if (Total <= 0) return;
    const auto percent = static_cast<std::uint16_t>(Done * 100 / Total);
    // With a step of 5 and 200 items, item 10 gives 5 percent and is sent, items 11 to 19 are
    // below 10 and stay silent, and item 20 is sent.
    if (percent >= C.ProgressPercent() + LastPercent) {
      if (C.OnSteppedProgress) C.OnSteppedProgress(Text, percent);
      LastPercent = percent;
    }
  }
  // Sends the closing 100 percent unless Progress already did, and resets the counter for the next
  // step.
  void FinishProgress(const std::string& Text) {
    if (LastPercent != 100 && C.OnSteppedProgress) C.OnSteppedProgress(Text, 100);
    LastPercent = 0;
  }
  static std::string Of(std::int32_t N, std::int32_t ID) {
    return std::to_string(N) + " (logical record ID of " + std::to_string(ID) + ")";
  }

  std::string NowText() {
    TVARNEXEngineManager& engine = *C.DatabaseManager->EngineManager();
    TVARNEXLocaleSettings settings;
    engine.LockLocaleSettings();
    engine.GetLocaleSettings(settings);
    engine.UnlockLocaleSettings();
    // Without both formats the text would lack its date or its time, so the built-in settings
    // replace the whole set.
    if (settings.ShortDateFormat.empty() || settings.LongTimeFormat.empty()) settings = AnsiLocaleSettings();
    return FormatDateTimeText(settings.ShortDateFormat + " " + settings.LongTimeFormat, LocalNow());
  }

  // Every field inside the record: the record steps read fields at their offsets.
  bool FieldsFitRecord() {
    const std::uint32_t size = C.TableManager->RecordSize();
    if (size < SlotHeaderSize) return false;
    for (std::uint16_t k = 1; k <= C.PhysicalFieldCount(); ++k) {
      const TVARNEXFieldDefinition* d = C.GetPhysicalFieldDefinitionByPos(k);
      // One byte more than DataSize, for the null flag in front of the value. A field at offset 25
      // with 4 data bytes ends at 30 and needs a record of at least 30 bytes.
      if (!d || d->Offset < SlotHeaderSize || std::uint32_t{d->Offset} + d->DataSize + 1u > size) return false;
    }
    return true;
  }

  // Loads the text indexing parameters, which TextKeysOf needs later. If they cannot be read,
  // IndexValid goes false, so the text index is not checked against them; repair puts the defaults
  // in their place and marks them dirty, and Rebuild then makes the words anew.
  void TextParams() {
    try {
      C.ReadTextIndexParams();
      C.FTextParamsRead = true;
    } catch (const std::exception&) {
      Finding("Invalid or corrupt text indexing parameters in index");
      IndexValid = false;
      if (!VerifyOnly) {
        TVARNEXLocaleStringList stop;
        stop.SetLocaleID(C.FLocaleID);
        TVARNEXCharSet space, include;
        GetDefaultTextIndexParams(stop, space, include);
        C.SetTextIndexParams(&stop, space, include);
        C.FTextParamsRead = true;
        C.FTextParamsDirty = true;
      }
    }
  }

  // The checks of slot N (ID, recovery, hash, keys, auto-increment, blobs, words) with Hash
  // the record hash of its bytes as read; true when the image is to be written back.
  bool CheckRecord(std::int32_t N, std::vector<std::uint8_t>& R, const TMD5Digest& Hash) {
    bool write = false;
    std::int32_t id = GetRecordID(R.data());
    // RecordIDBitmap holds the IDs of the slots before this one, so the first holder keeps a
    // duplicate. If slots 4 and 9 both have ID 3, slot 9 gets the new one.
    if (id <= 0 || C.RecordIDBitmap.BitSet(id)) {
      TableValid = false;
      Finding("Record ID " + std::to_string(id) + " for physical record # " + std::to_string(N) + " is invalid");
      // Verification gives the image a made-up ID from its own counter, so that later messages and
      // the bitmap go on as in a repair while the table stays unchanged.
      if (VerifyOnly) {
        NextIDCounter = NextIDValue(NextIDCounter);
        id = NextIDCounter;
      } else {
        id = C.TableManager->GetNextRecordID();
        write = true;
      }
      PutRecordID(id, R.data());
    }
    C.RecordIDBitmap.SetBit(id);
    MaxRecordID = std::max(MaxRecordID, id);
    if (R[0] == RecordFree && RecoverDeletedRecords) {
      R[0] = RecordActive;
      // The slot number is written again, as the header of a deleted slot need not hold it any
      // more.
      PutRecordNo(N, R.data());
      write = true;
    }
    // A slot that stays deleted has neither hash, keys nor auto-increment value checked, only its
    // blob references. CheckBlobs stands to the left of the || because it must run even when write
    // is already true.
    if (R[0] != RecordActive) return CheckBlobs(N, id, R, false) || write;

    // Hash stays the digest of R: the header bytes changed above are not hashed.
    if (std::memcmp(&Hash, R.data() + 9, 16) != 0) {
      TableValid = false;
      Finding("Checksum for physical record # " + Of(N, id) + " is invalid and the data is most likely corrupted");
      if (!VerifyOnly) {
        // The stored hash is replaced by that of the bytes as they are: the data is accepted, not
        // restored, and the message says it is probably damaged.
        PutRecordHash(Hash, R.data());
        write = true;
      }
    }
    ++ActiveCount;
    // Skipped once the indexes are known to be bad or are to be rebuilt anyway, as the result
    // could change nothing.
    if (!ForceIndexRebuild && IndexValid) CheckKeys(N, R);
    for (std::uint16_t k = 1; k <= C.PhysicalFieldCount(); ++k) {
      const TVARNEXFieldDefinition* d = C.GetPhysicalFieldDefinitionByPos(k);
      // Null values are passed over: with the flag at 0 the four bytes after it do not count for
      // the maximum.
      if (d->DataType != dtInteger || d->SubType != AutoIncType || R[d->Offset] == 0) continue;
      MaxAutoInc = std::max(MaxAutoInc, LoadRef(R.data() + d->Offset + 1));
    }
    write = CheckBlobs(N, id, R, true) || write;
    if (!ForceIndexRebuild && IndexValid) CheckWords(N, R);
    return write;
  }

  // Looks up the record's key in the indexes at positions 0 to IndexCount(), both included, and
  // stops at the first miss. An error on the way, such as an unreadable page, counts as an index
  // that does not match and does not end the pass. The cursor is left on the last index tried;
  // RecordPass switches back.
  void CheckKeys(std::int32_t N, const std::vector<std::uint8_t>& R) {
    std::vector<std::uint8_t> key(MaxKeyDataSize);
    try {
      for (int p = 0; p <= C.IndexCount() && IndexValid; ++p) {
        C.SwitchIndexPos(static_cast<std::uint8_t>(p));
        C.GetKeyValues(R.data(), key.data());
        if (!C.FindKeyForRecord(key.data(), N)) IndexValid = false;
      }
    } catch (const std::exception&) {
      IndexValid = false;
    }
  }

  void CheckWords(std::int32_t N, const std::vector<std::uint8_t>& R) {
    if (!C.HasTextIndex()) return;
    try {
      const auto keys = C.TextKeysOf(R.data());
      // Counted before the search: the search finds words missing from the index, the total finds
      // surplus ones later in TreePass.
      TextKeyCount += static_cast<std::int64_t>(keys.size());
      C.SwitchIndexPos(static_cast<std::uint8_t>(TextIndexSlot));
      for (const auto& key : keys) {
        if (!C.FindKeyForRecord(key.data(), N)) {
          IndexValid = false;
          return;
        }
      }
    } catch (const std::exception&) {
      IndexValid = false;
    }
  }

  // Every blob reference of the image and its chain; true when a reference was changed.
  bool CheckBlobs(std::int32_t N, std::int32_t ID, std::vector<std::uint8_t>& R, bool Active) {
    // Checks the references of deleted slots too, because blocks their chains hold are entered in
    // BlockOffsetBitmap and so kept off the free chain.
    if (!C.TableManager->HasBlobFields()) return false;
    bool write = false;
    for (std::uint16_t k = 1; k <= C.PhysicalFieldCount(); ++k) {
      const TVARNEXFieldDefinition* d = C.GetPhysicalFieldDefinitionByPos(k);
      if (d->DataType != dtBlob) continue;
      std::uint8_t* at = R.data() + d->Offset;
      // A blob field is a flag byte, the first block at +1 and the signature at +5. The local b is
      // the corrected reference; VerifyBlobChain may set it to 0 through its parameter.
      std::int32_t b = LoadRef(at + 1);
      auto badOffset = [&] {
        TableValid = false;
        const std::string text = "Invalid BLOB offset into BLOB file for physical record # ";
        // The repair form has no blank before the parenthesis.
        Log(VerifyOnly ? text + Of(N, ID)
                       : text + std::to_string(N) + "(logical record ID of " + std::to_string(ID) + "), error fixed");
      };
      // The range is tested here, before VerifyBlobChain fetches the block by this number.
      if (b != 0 && (b > C.PhysicalBlocksUsed() || b < 0)) {
        badOffset();
        b = 0;
      } else if (b != 0) {
        if (!C.VerifyBlobChain(VerifyOnly, b, FixBlobSignatures, ID, N, LoadRef(at + 5))) TableValid = false;
      } else if (Active && at[0] != 0) {
        // An active record whose flag says the blob has content but whose reference is 0
        // contradicts itself. Repair settles it below by clearing the flag.
        badOffset();
      }
      if (VerifyOnly) continue;
      // Flag and reference must agree, so a reference dropped to 0 takes the flag with it. The
      // image counts as changed just when one of the two differs from what was read.
      const std::uint8_t null = b == 0 ? 0 : at[0];
      if (LoadRef(at + 1) != b || null != at[0]) {
        StoreRef(at + 1, b);
        at[0] = null;
        write = true;
      }
    }
    return write;
  }

  // Slots are read a batch at a time so that their hashes are computed side by side; each is
  // then checked and written back in order. A read that fails ends the pass after the slots
  // read before it have been checked, as one slot at a time would.
  void RecordPass() {
    const std::string text = VerifyOnly ? "Verifying record, index, and BLOB data" : "Repairing record, index, and BLOB data";
    constexpr std::int32_t Batch = 16;
    std::vector<std::vector<std::uint8_t>> images(Batch, std::vector<std::uint8_t>(C.TableManager->RecordSize()));
    const std::uint8_t* hashed[Batch];
    TMD5Digest hashes[Batch];
    LastPercent = 0;
    for (std::int32_t first = 1; first <= C.PhysicalRecordsUsed(); first += Batch) {
      // The last batch may be short. With 40 slots the batches start at 1, 17 and 33, and the last
      // has min(16, 40 - 33 + 1) = 8.
      const std::int32_t count = std::min(Batch, C.PhysicalRecordsUsed() - first + 1);
      // Declared outside the try so that it survives a failed read. If slot 20 fails in the batch
      // from 17, read is 3: slots 17 to 19 are checked and the stored exception is thrown after
      // them.
      std::int32_t read = 0;
      std::exception_ptr failed;
      try {
        for (; read < count; ++read) C.ReadRecord(first + read, true, false, images[read].data(), ReadDirectionForward);
      } catch (...) {
        failed = std::current_exception();
      }
      for (std::int32_t k = 0; k < read; ++k) hashed[k] = images[k].data();
      C.CalcRecordHashes(hashed, hashes, static_cast<std::size_t>(read));
      for (std::int32_t k = 0; k < read; ++k) {
        const std::int32_t n = first + k;
        std::vector<std::uint8_t>& R = images[k];
        bool write = false;
        try {
          // When this throws, write keeps its false, so an active slot is not written back half
          // checked. The error goes to the log and the pass goes on with the next slot.
          write = CheckRecord(n, R, hashes[k]);
        } catch (const std::exception& e) {
          TableValid = false;
          const std::string mode = VerifyOnly ? "verification" : "repair";
          Log("Unexpected error '" + ErrorTextOf(e) + "' during " + mode + " for physical record # " +
              Of(n, GetRecordID(R.data())) + ", continuing with " + mode);
        }
        // The key checks leave the cursor on some index, also when they end early; physical order
        // is restored before a slot is written or the next batch is read.
        C.SwitchIndexPos(PhysicalOrderPosition);
        if (!VerifyOnly) PutBack(n, R, write);
        Progress(text, n, C.PhysicalRecordsUsed());
      }
      if (failed) std::rethrow_exception(failed);
    }
    FinishProgress(text);
  }

  // Writes the image back when changed; a slot that stays deleted joins the free chain.
  void PutBack(std::int32_t N, const std::vector<std::uint8_t>& R, bool Changed) {
    // An unchanged active slot needs no write. A deleted one goes on even when unchanged, because
    // the free chain was emptied before the pass and the slot must be linked again.
    if (!Changed && R[0] == RecordActive) return;
    TVARNEXRecord* r = nullptr;
    if (!C.GetRecord(N, false, false, r, ReadDirectionNone)) C.Raise(VARNEX_READERR);
    TVARNEXScopeGuard put([&] { C.PutRecord(r); });
    std::memcpy(r->Buffer(), R.data(), std::min<std::size_t>(R.size(), r->Size()));
    // Linked after the image was copied in; the copy would otherwise overwrite what ReleaseRecord
    // puts into the buffer.
    if (R[0] != RecordActive) C.ReleaseRecord(r);
    r->IsDirty = true;
    put.Run();
  }

  // The free block chain must stay off every chain the slots hold (a write cut short can
  // leave a block on both); repair rebuilds it from the blocks no slot holds.
  void FreeBlocks() {
    if (!C.TableManager->HasBlobFields()) return;
    const std::int32_t used = C.PhysicalBlocksUsed();
    // Blocks already met on the free chain, kept apart from BlockOffsetBitmap, which holds the
    // blocks of the records' chains. RecordPass must be finished by now, or a block in use would
    // not be known as such.
    TVARNEXSparseBitmap seen(false);
    bool bad = false;
    for (std::int32_t b = C.TableManager->GetBlobHeader()->NextFreeBlock; b != 0 && !bad;) {
      // Ends the walk on a number outside the file, a block met before (5, 9, 5 is a cycle) or a
      // block a record holds.
      if (b < 0 || b > used || seen.BitSet(b) || C.BlockOffsetBitmap.BitSet(b)) {
        bad = true;
        break;
      }
      seen.SetBit(b);
      TVARNEXBlock* block = nullptr;
      if (!C.GetBlock(b, false, block, 0)) C.Raise(VARNEX_READERR);
      b = block->NextNumber();
      C.PutBlock(block);
    }
    if (!bad) return;
    TableValid = false;
    Finding("Invalid free block chain in BLOB file");
    if (VerifyOnly) return;
    C.SetNextFreeBlockNumber(0);
    // Going downwards and linking at the head leaves the chain in rising order. With 6 blocks, of
    // which 2 and 5 are held, 6, 4, 3 and 1 are linked in turn and the chain reads 1, 3, 4, 6.
    for (std::int32_t b = used; b >= 1; --b) {
      if (C.BlockOffsetBitmap.BitSet(b)) continue;
      TVARNEXBlock* block = nullptr;
      if (!C.GetBlock(b, false, block, 0)) C.Raise(VARNEX_READERR);
      block->SetPrevNumber(0);
      block->SetSignature(0);
      block->SetTotalLength(0);
      // A head of used + 1 stands for an empty chain here, so it is stored as 0, the value that
      // ends the walk above.
      block->SetNextNumber(C.GetNextFreeBlockNumber() == used + 1 ? 0 : C.GetNextFreeBlockNumber());
      block->IsDirty = true;
      C.PutBlock(block);
      C.SetNextFreeBlockNumber(b);
    }
  }

  // The pages of the tree from Root into Pages; false for a page outside the file or too deep.
  bool CollectPages(std::int32_t Root, TVARNEXSparseBitmap& Pages) {
    std::vector<std::pair<std::int32_t, int>> todo = {{Root, 1}};
    while (!todo.empty()) {
      const auto [n, depth] = todo.back();
      todo.pop_back();
      // Also false for a page already in Pages. The caller passes one bitmap for all trees, so
      // this catches a cycle within a tree and a page shared by two indexes. Each page is entered
      // once, which bounds the loop.
      if (depth > MaxIndexLevels || !C.TableManager->IndexFile.IsValidPageNumber(n) || Pages.BitSet(n)) return false;
      Pages.SetBit(n);
      TVARNEXPage* p = C.FetchPage(n);
      // On an inner page the record number of a key is the number of its child page, one level
      // further down.
      if (!p->IsLeaf())
        for (int k = 1; k <= p->NumberOfKeys(); ++k) todo.emplace_back(p->GetRecordNumber(k), depth + 1);
      C.PutPage(p);
    }
    return true;
  }

  // The free page chain has no cycle, stays in the file and shares no page with an index.
  void FreePages() {
    // Runs after TreePass and before Rebuild, so that a bad chain found here still leads to a
    // rebuild, which empties the index and with it the chain.
    if (!IndexValid) return;
    try {
      TVARNEXSparseBitmap live(false), seen(false);
      for (int p = 0; p <= TextIndexSlot && IndexValid; ++p) {
        // The text index has a slot of its own beyond the ordinary ones, so the unused positions
        // between IndexCount() and TextIndexSlot are passed over.
        if (p > C.IndexCount() && p != TextIndexSlot) continue;
        const std::int32_t root = C.TableManager->GetRootPageNumber(p);
        if (root == 0) continue;
        C.SwitchIndexPos(static_cast<std::uint8_t>(p));
        if (!CollectPages(root, live)) IndexValid = false;
      }
      for (std::int32_t n = C.TableManager->GetIndexHeader().NextFreePage; n != 0 && IndexValid;) {
        if (!C.TableManager->IndexFile.IsValidPageNumber(n) || seen.BitSet(n) || live.BitSet(n)) {
          IndexValid = false;
          break;
        }
        seen.SetBit(n);
        TVARNEXPage* p = C.FetchPage(n);
        n = p->RightNumber();
        C.PutPage(p);
      }
    } catch (const std::exception&) {
      IndexValid = false;
    }
    C.SwitchIndexPos(PhysicalOrderPosition);
  }

  // Checks the trees against the totals of RecordPass. CheckKeys has shown that the records' keys
  // are present; comparing the count shows keys too many, such as those of deleted records. With
  // no active record the trees are not examined.
  void TreePass() {
    if (!IndexValid) return;
    const std::string text = VerifyOnly ? "Verifying index data" : "Repairing index data";
    LastPercent = 0;
    const int count = C.IndexCount();
    for (int p = 0; p <= count; ++p) {
      if (IndexValid && ActiveCount > 0) VerifyTree(p, ActiveCount);
      if (count > 0) Progress(text, p, count);
    }
    if (IndexValid && C.HasTextIndex() && TextKeyCount > 0) VerifyTree(TextIndexSlot, TextKeyCount);
    if (count > 0) FinishProgress(text);
  }

  void VerifyTree(int Position, std::int64_t Keys) {
    try {
      C.SwitchIndexPos(static_cast<std::uint8_t>(Position));
      const std::int32_t root = C.GetRootPageNumber();
      if (root == 0 || !C.VerifyIndexPage(root, nullptr, Keys)) IndexValid = false;
      // Without key statistics the tree check cannot count the keys.
      else if (C.FNoKeyStatistics && LeafKeys(root) != Keys) IndexValid = false;
    } catch (const std::exception&) {
      IndexValid = false;
    }
    C.SwitchIndexPos(PhysicalOrderPosition);
  }

  // The keys of the leaf chain from the leftmost leaf; -1 for a chain longer than the file.
  std::int64_t LeafKeys(std::int32_t Root) {
    std::int32_t n = Root;
    for (int level = 0;; ++level) {
      if (level > MaxIndexLevels) return -1;
      TVARNEXPage* p = C.FetchPage(n);
      const bool leaf = p->IsLeaf();
      const std::int32_t child = p->NumberOfKeys() > 0 ? p->GetRecordNumber(1) : 0;
      C.PutPage(p);
      if (leaf) break;
      if (!C.TableManager->IndexFile.IsValidPageNumber(child)) return -1;
      n = child;
    }
    std::int64_t keys = 0;
    for (std::int32_t steps = 0; n != 0; ++steps) {
      if (steps > C.PhysicalPagesUsed() || !C.TableManager->IndexFile.IsValidPageNumber(n)) return -1;
      TVARNEXPage* p = C.FetchPage(n);
      keys += p->NumberOfKeys();
      n = p->RightNumber();
      C.PutPage(p);
    }
    return keys;
  }

  void Rebuild() {
    // Nothing to do while the indexes match, unless a rebuild is asked for.
    if (!ForceIndexRebuild && IndexValid) return;
    if (VerifyOnly) {
      Log("Indexes do not match record data and are invalid");
      if (!ForceIndexRebuild) TableValid = false;
      return;
    }
    if (!ForceIndexRebuild) Log("Indexes do not match record data and are invalid, starting to fix indexes");
    // Fetched while the index still holds them: EmptyIndex comes next, and the dirty mark has the
    // parameters written again afterwards.
    C.GetTextIndexParams();
    C.FTextParamsDirty = true;
    C.EmptyIndex();
    C.SwitchIndexPos(PhysicalOrderPosition);
    LastPercent = 0;
    const std::string text = ForceIndexRebuild ? "Rebuilding indexes" : "Repairing indexes";
    std::vector<std::uint8_t> R(C.TableManager->RecordSize()), key(MaxKeyDataSize);
    for (std::int32_t n = 1; n <= C.PhysicalRecordsUsed(); ++n) {
      C.ReadRecord(n, true, false, R.data(), ReadDirectionForward);
      if (R[0] != RecordActive) {
        Progress(text, n, C.PhysicalRecordsUsed());
        continue;
      }
      try {
        // The unique indexes are tested as a group before the second loop adds a key. If the test
        // were joined with the adding, a violation in the third index would leave the record's
        // keys in the first two, pointing to a deleted slot.
        for (int p = 0; p <= C.IndexCount(); ++p) {
          C.SwitchIndexPos(static_cast<std::uint8_t>(p));
          if (!C.FKeyUnique) continue;
          C.GetKeyValues(R.data(), key.data());
          if (C.KeyExists(key.data())) C.RaiseKeyViolation();
        }
        for (int p = 0; p <= C.IndexCount(); ++p) {
          C.SwitchIndexPos(static_cast<std::uint8_t>(p));
          C.GetKeyValues(R.data(), key.data());
          C.AddIndexKey(key.data(), n);
        }
        C.SwitchIndexPos(PhysicalOrderPosition);
        C.AddTextIndexEntries(R.data(), n);
      } catch (const std::exception& e) {
        C.SwitchIndexPos(PhysicalOrderPosition);
        TableValid = false;
        const auto* engine = dynamic_cast<const EVARNEXEngineError*>(&e);
        // A key violation alone costs the record its slot. After another error the record stays,
        // and the rebuild goes on with the next one.
        if (!engine || engine->ErrorCode != VARNEX_KEYVIOL) {
          Log("Unexpected error '" + ErrorTextOf(e) + "' during rebuild of index keys for physical record # " +
              Of(n, GetRecordID(R.data())) + ", continuing with repair");
        } else {
          Log("Error rebuilding index keys for physical record # " + Of(n, GetRecordID(R.data())) +
              ", error fixed but physical record deleted");
          DropRecord(n, R);
        }
      }
      Progress(text, n, C.PhysicalRecordsUsed());
    }
    FinishProgress(text);
    if (!ForceIndexRebuild) {
      Log("Invalid indexes fixed");
      TableValid = false;
    }
  }

  // A record given up by the rebuild: its blocks freed, the slot on the free chain. No key or
  // word of it was added (the unique keys are tested before any is added).
  void DropRecord(std::int32_t N, std::vector<std::uint8_t>& R) {
    if (C.TableManager->HasBlobFields()) {
      for (std::uint16_t k = 1; k <= C.PhysicalFieldCount(); ++k) {
        const TVARNEXFieldDefinition* d = C.GetPhysicalFieldDefinitionByPos(k);
        if (d->DataType != dtBlob) continue;
        const std::int32_t b = LoadRef(R.data() + d->Offset + 1);
        if (b > 0) C.TableManager->BlobFile.FreeBlob(&C, b);
        // The reference is cleared along with freeing the blob, so that the deleted slot no longer
        // names blocks that are on the free chain.
        StoreRef(R.data() + d->Offset + 1, 0);
        R[d->Offset] = 0;
      }
    }
    R[0] = RecordFree;
    PutBack(N, R, true);
    // Counters runs after the rebuild and compares this total with the stored one, so the dropped
    // record must be taken off here.
    --ActiveCount;
  }

  // Compares the header's counters with what the passes found. The stored last ID must not be
  // below the highest ID in use: with a last ID of 40 and a record 57, the next new records would
  // run into existing IDs, so repair raises it to 57.
  void Counters(std::int32_t LastIDAtStart) {
    if (VerifyOnly) {
      if (NextIDCounter < MaxRecordID || NextIDCounter == LargestID) {
        Log("Invalid next available record ID of " + std::to_string(NextIDCounter));
        TableValid = false;
      }
    } else if (C.TableManager->GetLastRecordID() < MaxRecordID || LastIDAtStart == LargestID) {
      Log("Invalid next available record ID of " + std::to_string(C.TableManager->GetLastRecordID()) +
          ", error fixed");
      C.TableManager->SetLastRecordID(MaxRecordID);
      TableValid = false;
    }
    const std::int32_t autoInc = C.TableManager->GetLastAutoIncID();
    if (autoInc < MaxAutoInc || autoInc == LargestID) {
      Finding("Invalid next available auto-increment value of " + std::to_string(autoInc));
      if (!VerifyOnly) C.TableManager->SetLastAutoIncID(MaxAutoInc);
      TableValid = false;
    }
    // Last of the comparisons. Recovered records make the stored count differ as a matter of
    // course, hence the milder message; the count is set either way in a repair.
    if (C.TotalRecordCount() != ActiveCount) {
      if (RecoverDeletedRecords) Log("Record count adjusted to reflect undeleted records");
      else Finding("Invalid total record count of " + std::to_string(C.TotalRecordCount()));
      if (!VerifyOnly) C.SetTotalRecordCount(ActiveCount);
      TableValid = false;
    }
  }
};

// Runs the whole check on a closed table: opens it, goes through the steps of TRepairRun in a
// fixed order and closes it again. The result is true when nothing was found wrong; a repair that
// mended something returns false as well.
bool TVARNEXCursor::RepairTable(bool VerifyOnly, bool FixBlobSignatures, bool SendProgress, bool SendLog,
                                bool ForceIndexRebuild, bool RecoverDeletedRecords) {
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  if (!VerifyOnly) CheckNotReadOnly();
  if (IsRemote()) RemoteNotBuilt(490);
  // Verification never writes: both options change records.
  if (VerifyOnly) FixBlobSignatures = RecoverDeletedRecords = false;
  // Recovering records forces the rebuild, since the keys of a deleted record are not in the
  // indexes.
  TRepairRun run{*this, VerifyOnly, FixBlobSignatures, ForceIndexRebuild || RecoverDeletedRecords,
                 RecoverDeletedRecords};
  // CloseCursor clears the events; the caller's stay set.
  const auto log = OnLog;
  const auto stepped = OnSteppedProgress;
  const auto progress = OnProgress;
  const auto lost = OnDataLost;
  Repairing = true;
  // Declared before the table is opened, so it also runs when opening fails, and after the cursor
  // was closed in either case.
  TVARNEXScopeGuard finish([&] {
    Repairing = false;
    OnLog = log;
    OnSteppedProgress = stepped;
    OnProgress = progress;
    OnDataLost = lost;
  });
  OpenCursor();
  {
    auto close = OnFailure([&] {
      try {
        CloseCursor(true);
      } catch (...) {
        RecordSwallowedError("TVARNEXCursor::RepairTable: closing the cursor after a failure");
      }
    });
    OnLog = SendLog ? log : nullptr;
    OnSteppedProgress = SendProgress ? stepped : nullptr;
    // Tested again now that the table is open, and before RepairHeaders could write.
    if (!VerifyOnly && ReadOnly) Raise(VARNEX_OSEACCES);
    const std::string name = ProperTableName();
    run.Log((VerifyOnly ? "Verification of table " : "Repair of table ") + name + " started at " + run.NowText());
    run.Step("Verifying headers", "Repairing headers", 0);
    const TVARNEXTableManager::THeaderValidity headers = RepairHeaders(VerifyOnly);
    run.DataValid = headers.Data;
    run.IndexValid = headers.Index;
    run.BlobValid = headers.Blob;
    run.TableValid = headers.Data && headers.Index && headers.Blob;
    if (!headers.Data) {
      // The repaired header may give another locale, other field definitions and another
      // record length.
      FLocaleID = TableManager->LocaleID();
      FCharMap = &DatabaseManager->EngineManager()->GetLocaleCharMap(FLocaleID);
      FFieldCount = TableManager->FieldCount();
      FRecordSize = TableManager->RecordSize();
      CopyFieldDefinitions();
      // The record buffers were made for the old record length and are replaced, after FRecordSize
      // and the field definitions have their new values.
      CurrentRecord = TableManager->CreateRecord();
      LastRecord = TableManager->CreateRecord();
      ScratchRecord = TableManager->CreateRecord();
      HashRecord = TableManager->CreateRecord();
    }
    run.TextParams();
    run.Step("Verifying headers", "Repairing headers", 100);
    if (!run.FieldsFitRecord()) {
      // Field definitions the header check could not mend: no record can be read.
      if (!VerifyOnly) Raise(VARNEX_HEADERCORRUPT);
      run.TableValid = false;
      run.Log("Verification of table " + name + " completed at " + run.NowText());
      CloseCursor(true);
      return false;
    }
    SwitchIndexPos(PhysicalOrderPosition);
    // Kept from before the pass, as the repair of invalid IDs moves the table's counter.
    const std::int32_t lastID = TableManager->GetLastRecordID();
    run.NextIDCounter = lastID;
    RecordIDBitmap.ClearBits();
    BlockOffsetBitmap.ClearBits();
    // The free chain is rebuilt from the slots that stay deleted.
    if (!VerifyOnly) TableManager->SetNextFreeRecordNumber(0);
    // The order matters. RecordPass collects the blocks in use for FreeBlocks and the totals for
    // TreePass; TreePass and FreePages decide whether Rebuild has work; Rebuild may still drop
    // records, so Counters comes last.
    run.RecordPass();
    run.FreeBlocks();
    run.TreePass();
    run.FreePages();
    run.Rebuild();
    run.Counters(lastID);
    RecordIDBitmap.ClearBits();
    BlockOffsetBitmap.ClearBits();
    // Flushed before the closing line is logged, so the log does not report completion of a repair
    // whose writes failed.
    if (!VerifyOnly) FlushBuffers({});
    run.Log((VerifyOnly ? "Verification of table " : "Repair of table ") + name + " completed at " +
            run.NowText());
  }
  CloseCursor(true);
  return run.TableValid;
}

// Follows one blob from its first block, checking signature, block lengths, links and total
// length, and enters the blocks in BlockOffsetBitmap. FirstBlock is set to 0 by a repair when the
// blob cannot be kept, and the caller stores that in the record. FirstBlock must lie inside the
// file, as CheckBlobs ensures.
bool TVARNEXCursor::VerifyBlobChain(bool VerifyOnly, std::int32_t& FirstBlock, bool FixBlobSignatures,
                                    std::int32_t RecordID, std::int32_t PhysicalRecordNumber,
                                    std::int32_t Signature) {
  if (FirstBlock == 0) return true;
  if (VerifyOnly) FixBlobSignatures = false;
  const std::string where = TRepairRun::Of(PhysicalRecordNumber, RecordID);
  auto finding = [&](const std::string& Text) {
    DoLog(Text + where + (VerifyOnly ? "" : ", error fixed"));
  };
  const std::string signatureText = "Invalid BLOB offset in BLOB file for physical record # ";
  const std::string recursionText = "Recursive intra-block pointer in BLOB file for physical record # ";
  const std::int32_t space = BlobBlockBufferSize();
  const std::int32_t used = PhysicalBlocksUsed();
  TVARNEXBlock* current = nullptr;
  // Hands back the block in hand on every way out, errors included. For that, current must be null
  // or a block not yet put back.
  TVARNEXScopeGuard put([&] {
    if (current) PutBlock(current);
  });
  auto fetch = [&](std::int32_t Number) {
    TVARNEXBlock* b = nullptr;
    if (!GetBlock(Number, false, b, 0)) Raise(VARNEX_READERR);
    return b;
  };
  current = fetch(FirstBlock);
  // The signature links a blob to its record; a difference means the reference leads to another
  // blob. Without FixBlobSignatures the reference is given up, and the block itself is left alone.
  if (current->Signature() != Signature) {
    if (!FixBlobSignatures) {
      finding(signatureText);
      if (!VerifyOnly) FirstBlock = 0;
      return false;
    }
    current->SetSignature(Signature);
  }
  const std::int32_t first = FirstBlock;
  const std::int64_t total = current->TotalLength();
  std::int64_t done = 0;
  if (!VerifyOnly) current->SetPrevNumber(0);
  // The block already belongs to a blob checked earlier. The earlier one keeps it, and this
  // reference is dropped.
  if (BlockOffsetBitmap.BitSet(first)) {
    finding(signatureText);
    if (!VerifyOnly) FirstBlock = 0;
    return false;
  }
  BlockOffsetBitmap.SetBit(first);
  bool valid = true;
  // The loop ends at a 0 link or a bad one, not at the total length, so blocks beyond the length
  // are also marked as held. Their sizes are not checked.
  while (total > 0) {
    if (done < total) {
      // Blocks are full except the last. With 100 bytes of space and a total of 250, the lengths
      // must be 100, 100 and 50.
      const auto want = static_cast<std::uint16_t>(std::min<std::int64_t>(space, total - done));
      if (current->Length() != want) {
        finding("Invalid block size in BLOB file for physical record # ");
        if (!VerifyOnly) current->SetLength(want);
        valid = false;
      }
    }
    const std::int32_t next = current->NextNumber();
    if (next == 0) break;
    if (next > used || next <= 0) {
      finding("Invalid intra-block pointer in BLOB file for physical record # ");
      if (!VerifyOnly) current->SetNextNumber(0);
      valid = false;
      break;
    }
    // Catches both a chain that runs back into itself and one that runs into another blob. Repair
    // cuts the chain before the shared block.
    if (BlockOffsetBitmap.BitSet(next)) {
      finding(recursionText);
      if (!VerifyOnly) current->SetNextNumber(0);
      valid = false;
      break;
    }
    BlockOffsetBitmap.SetBit(next);
    // The next block is fetched while the current one is still held, so its back link can be set
    // from current->Number and a failed fetch still leaves current to the guard.
    TVARNEXBlock* following = fetch(next);
    if (done < total) done += current->Length();
    if (!VerifyOnly) following->SetPrevNumber(current->Number);
    PutBlock(current);
    current = following;
  }
  // Adds the block the loop stopped at. A chain cut after two of the three blocks above gives 200
  // against 250, and the total is corrected to 200 below.
  if (done < total) done += current->Length();
  PutBlock(current);
  // Cleared so that the guard does not put the same block back a second time.
  current = nullptr;
  if (done != total) {
    finding("BLOB size mismatch in BLOB file for physical record # ");
    if (!VerifyOnly) {
      current = fetch(first);
      current->SetTotalLength(static_cast<std::int32_t>(done));
    }
    valid = false;
  }
  return valid;
}

// ---- Data header of a closed table ------------------------------------------------------------

TVARNEXDataHeader ConvertOldDataHeader(const std::uint8_t* Old, const std::array<std::uint8_t, 16>& Signature) {
  // Builds a current header from the old layout, field by field at fixed byte offsets. Old must
  // hold at least 116 bytes, since the last value read is four bytes at 112. Fields not set here
  // stay zero.
  TVARNEXDataHeader h{};
  auto i32 = [&](int At) { return LoadRef(Old + At); };
  auto u16 = [&](int At) {
    std::uint16_t v;
    std::memcpy(&v, Old + At, 2);
    return v;
  };
  h.Start.UpdateStamp = i32(0);
  h.Start.VersionNum = Old[8];
  std::memcpy(h.Start.FileSignature, Signature.data(), 16);
  h.NextFreeRecord = i32(9);
  h.NextEndingRecord = i32(13);
  // The old header has a single counter for both purposes, so record IDs and auto-increment values
  // continue from the same number.
  h.LastRecordID = h.LastAutoIncID = i32(17);
  h.RecordCount = 0;
  h.RecordLength = u16(21);
  h.FieldCount = u16(23);
  h.BlobFieldCount = u16(25);
  h.BlobBlockSize = i32(4);
  h.LastBlobSignature = i32(112);
  h.IndexPageSize = 4096;
  std::memcpy(&h.LastUpdated, Old + 27, 8);
  // Byte 35 is the length and the text has room from 36 to 85, with the next field at 86. A length
  // byte of 200 is therefore cut to 50.
  h.Description.Set(std::string(reinterpret_cast<const char*>(Old + 36), std::min<std::size_t>(Old[35], 50)));
  h.Encrypted = Old[86];
  h.LocaleID = MakeLocaleID(u16(103), u16(105));
  h.UserMajorVersion = u16(107);
  h.UserMinorVersion = u16(109);
  return h;
}

// Gives the header of an open table from memory. For a closed one it reads the header from the
// data file through a temporary table manager, so this cursor stays closed.
TVARNEXDataHeader TVARNEXCursor::GetDataHeader() {
  if (FIsOpen) return TableManager->GetDataHeader();
  if (IsRemote()) RemoteNotBuilt(440);
  TVARNEXTableManager probe(DatabaseManager->EngineManager(), DatabaseManager, FTableName);
  probe.ErrorTableName = FErrorTableName;
  probe.AssignTableParams(false, false);
  TVARNEXDataFile& file = probe.DataFile;
  // Only the header is read, under the file's lock.
  std::array<std::uint8_t, TableFileHeaderSize> raw{};
  // The qualified name calls the buffered file's OpenFile directly, not an override of it in the
  // data file's class.
  file.TVARNEXBufferedFile::OpenFile();
  {
    // Closes the file if locking or reading fails; on success the close comes after the block,
    // with the lock released.
    auto close = OnFailure([&] { file.CloseFile(); });
    file.LockFile();
    TVARNEXScopeGuard unlock([&] { file.UnlockFile(); });
    file.Seek(SeekFromStart, 0);
    file.Read(raw.data(), static_cast<std::int32_t>(raw.size()), true);
    unlock.Run();
  }
  file.CloseFile();
  const std::uint8_t version = raw[8];
  // Tested before the bytes are interpreted, since the version decides which of the two layouts
  // applies.
  if (!TVARNEXEngineManager::ValidVersion(version)) file.RaiseFileError(VARNEX_BADSIGNATURE);
  TVARNEXDataHeader h{};
  if (version == TableFileVersion) {
    std::memcpy(&h, raw.data(), sizeof h);
    // The dirty mark describes the file at the moment of reading and is not passed on to the
    // caller.
    h.IsDirty = 0;
    CheckTableFileStart(file, h.Start);
    // For an encrypted table the password digest must match before the header is handed out.
    if (h.Encrypted == 1) probe.VerifyDigest(h.Digest);
    return h;
  }
  h = ConvertOldDataHeader(raw.data(), DatabaseManager->EngineManager()->SignatureDigest());
  // The password of an old encrypted header is scrambled with the old format's seeds, which
  // only the upgrade reads: the header is refused rather than given out unchecked.
  if (h.Encrypted == 1) Raise(VARNEX_NOTSUFFTABLERIGHTS);
  return h;
}

// Adds up the bytes of the blocks that the records' blobs need and of those on the free chain. A
// table that is closed or has no blob fields uses 0. One read frame covers both parts, so they are
// counted from the same state of the table.
std::int64_t TVARNEXCursor::GetBlobSpaceUsed() {
  if (!FIsOpen || !TableManager->HasBlobFields()) return 0;
  const std::int64_t blockSize = BlobBlockSize();
  const std::int64_t space = BlobBlockBufferSize();
  std::int64_t bytes = 0;
  std::vector<std::uint8_t> R(TableManager->RecordSize());
  InReadFrame([&] {
    for (std::int32_t n = 1; n <= PhysicalRecordsUsed(); ++n) {
      ReadRecord(n, true, false, R.data(), ReadDirectionForward);
      for (std::uint16_t k = 1; k <= PhysicalFieldCount(); ++k) {
        const TVARNEXFieldDefinition* d = GetPhysicalFieldDefinitionByPos(k);
        if (d->DataType != dtBlob || R[d->Offset] == 0) continue;
        const std::int32_t b = LoadRef(R.data() + d->Offset + 1);
        // A reference outside the file is passed over without an error, as this method measures
        // and does not check.
        if (b <= 0 || b > PhysicalBlocksUsed()) continue;
        TVARNEXBlock* block = nullptr;
        if (!GetBlock(b, false, block, 0)) Raise(VARNEX_READERR);
        const std::int64_t total = block->TotalLength();
        PutBlock(block);
        // Rounded up to whole blocks. With blocks of 512 bytes, 480 of them for data, a blob of
        // 1000 bytes needs 3 blocks and counts as 1536.
        bytes += (total / space + (total % space != 0 ? 1 : 0)) * blockSize;
      }
    }
    // The free chain, bounded by the blocks in the file.
    const std::int32_t used = PhysicalBlocksUsed();
    std::int32_t b = GetNextFreeBlockNumber();
    // The step limit ends the walk on a chain that runs in a circle: it cannot count more free
    // blocks than the file has.
    for (std::int32_t steps = 0; b > 0 && b <= used && b != used + 1 && steps < used; ++steps) {
      bytes += blockSize;
      TVARNEXBlock* block = nullptr;
      if (!GetBlock(b, false, block, 0)) Raise(VARNEX_READERR);
      b = block->NextNumber();
      PutBlock(block);
    }
  });
  return bytes;
}

}  // namespace varnex
