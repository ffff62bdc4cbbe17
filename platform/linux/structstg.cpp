// Compound files in memory, written whole on commit. Format in cfb_format.h.
#include "platform/structstg.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "cfb_format.h"
#include "platform/text.h"

namespace platform {

namespace cfb {

// One stream or storage of the tree. Handles share the node through shared_ptr, so it outlives its
// removal from the parent. The attached flag then tells such a handle that its node has left the
// file. A storage leaves data empty and a stream leaves children empty.
struct Node {
  std::u16string name;
  BYTE type = kTypeStream;
  std::vector<BYTE> data;                      // streams
  std::vector<std::shared_ptr<Node>> children;  // storages, in no particular order
  CLSID clsid;
  DWORD state_bits = 0;
  QWORD ctime = 0, mtime = 0;
  bool attached = true;  // false once destroyed
};

// One open file: the tree, the lock and the pending changes.
struct File {
  std::string path;
  int fd = -1;  // holds the flock
  bool writable = false;
  // Set by edits to the tree and cleared by Flush once the new file is in place. After a failed
  // Flush it keeps its value, so pending edits are tried again by the next commit or by the
  // destructor.
  bool dirty = false;
  std::shared_ptr<Node> root;

  ~File();
  HRESULT Flush();
};

}  // namespace cfb

namespace {

using cfb::File;
using cfb::Node;

// ---- little-endian helpers ----

uint16_t Get16(const BYTE* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const BYTE* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Get64(const BYTE* p) { return Get32(p) | (static_cast<uint64_t>(Get32(p + 4)) << 32); }
void Put16(std::vector<BYTE>& v, size_t at, uint16_t x) {
  v[at] = static_cast<BYTE>(x);
  v[at + 1] = static_cast<BYTE>(x >> 8);
}
void Put32(std::vector<BYTE>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<BYTE>(x >> (8 * i));
}
void Put64(std::vector<BYTE>& v, size_t at, uint64_t x) {
  Put32(v, at, static_cast<uint32_t>(x));
  Put32(v, at + 4, static_cast<uint32_t>(x >> 32));
}
void Append16(std::vector<BYTE>& v, uint16_t x) {
  v.push_back(static_cast<BYTE>(x));
  v.push_back(static_cast<BYTE>(x >> 8));
}
void Append32(std::vector<BYTE>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<BYTE>(x >> (8 * i)));
}
void Pad4(std::vector<BYTE>& v) {
  while (v.size() % 4) v.push_back(0);
}

void PutGuid(std::vector<BYTE>& v, size_t at, const GUID& g) {
  Put32(v, at, g.Data1);
  Put16(v, at + 4, g.Data2);
  Put16(v, at + 6, g.Data3);
  for (int i = 0; i < 8; ++i) v[at + 8 + i] = g.Data4[i];
}
GUID GetGuid(const BYTE* p) {
  GUID g;
  g.Data1 = Get32(p);
  g.Data2 = Get16(p + 4);
  g.Data3 = Get16(p + 6);
  for (int i = 0; i < 8; ++i) g.Data4[i] = p[8 + i];
  return g;
}
std::array<BYTE, 16> GuidBytes(const GUID& g) {
  std::vector<BYTE> v(16);
  PutGuid(v, 0, g);
  std::array<BYTE, 16> a{};
  std::copy(v.begin(), v.end(), a.begin());
  return a;
}

// FILETIME counts 100 ns ticks from 1601, so microseconds are multiplied by ten and shifted by the
// ticks between 1601 and 1970. One second after 1970 gives 10,000,000 + 116444736000000000 =
// 116444736010000000.
QWORD NowFileTime() {
  using namespace std::chrono;
  auto since1970 = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  return static_cast<QWORD>(since1970) * 10 + 116444736000000000ull;
}

// ---- names ----

// Directory order: shorter names first, then the upper-case units.
int CompareDirNames(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = UpperWide(a[i]), y = UpperWide(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool ValidName(const std::u16string& n) {
  if (n.empty() || n.size() > cfb::kMaxNameUnits) return false;
  for (char16_t c : n)
    if (c == u'\\' || c == u'/' || c == u':' || c == u'!' || c == 0) return false;
  return true;
}

// A linear search, because children has no order. The match ignores case and takes no account of
// the type, so a stream and a storage cannot share a name when created through CreateChild.
std::shared_ptr<Node> FindNode(const Node& parent, const std::u16string& name) {
  for (const auto& c : parent.children)
    if (CompareDirNames(c->name, name) == 0) return c;
  return nullptr;
}

// ---- reading a file ----

class Reader {
 public:
  explicit Reader(const std::vector<BYTE>& bytes) : b_(bytes) {}

  HRESULT Parse(std::shared_ptr<Node>* root) {
    if (b_.size() < cfb::kHeaderSize || std::memcmp(b_.data(), cfb::kSignature, 8) != 0)
      return STG_E_INVALIDHEADER;
    const BYTE* h = b_.data();
    uint16_t major = Get16(h + 26), shift = Get16(h + 30), mshift = Get16(h + 32);
    if (Get16(h + 28) != 0xFFFE) return STG_E_INVALIDHEADER;
    // Sector size is tied to the version: 3 goes with 512 bytes and 4 with 4096. The mini sector
    // shift must be 6, that is 64 bytes, because MiniChain works with a constant size and not with
    // this field.
    if (!((major == 3 && shift == 9) || (major == 4 && shift == 12)) || mshift != 6)
      return STG_E_INVALIDHEADER;
    sector_ = 1u << shift;
    cutoff_ = Get32(h + 56);
    // Sector numbers start after the header, which takes up one whole sector, hence the minus one.
    // A file of 1512 bytes with 512-byte sectors rounds up to 3 and leaves sectors_ = 2, the
    // second being short.
    size_t total = (b_.size() + sector_ - 1) / sector_;
    sectors_ = total > 0 ? static_cast<uint32_t>(total - 1) : 0;

    // FAT sector list: header DIFAT, then the DIFAT chain.
    uint32_t fat_count = Get32(h + 44);
    // A FAT cannot have more sectors than the file does. This also bounds the loops and the memory
    // used below, as fat_count comes straight from the file.
    if (fat_count > sectors_) return STG_E_DOCFILECORRUPT;
    std::vector<uint32_t> fat_sectors;
    for (uint32_t i = 0; i < cfb::kHeaderDifatCount && fat_sectors.size() < fat_count; ++i)
      fat_sectors.push_back(Get32(h + 76 + 4 * i));
    uint32_t difat = Get32(h + 68);
    // A DIFAT sector ends with the number of the next one, so a 512-byte sector holds 128 words
    // but 127 FAT sector numbers.
    uint32_t per = sector_ / 4 - 1;
    uint32_t guard = 0;
    while (fat_sectors.size() < fat_count) {
      // guard counts the DIFAT sectors visited. A chain that loops back on itself passes the
      // sector count and fails instead of running on.
      if (difat >= sectors_ || ++guard > sectors_) return STG_E_DOCFILECORRUPT;
      for (uint32_t i = 0; i < per && fat_sectors.size() < fat_count; ++i)
        fat_sectors.push_back(SectorWord(difat, i));
      difat = SectorWord(difat, per);
    }
    // The order of this list matters: the FAT sector at position k describes sectors from k *
    // (sector_ / 4) onward, so appending in list order makes fat_[n] the successor of sector n.
    for (uint32_t fs : fat_sectors) {
      if (fs >= sectors_) return STG_E_DOCFILECORRUPT;
      for (uint32_t i = 0; i < sector_ / 4; ++i) fat_.push_back(SectorWord(fs, i));
    }

    std::vector<BYTE> dir;
    if (!Chain(Get32(h + 48), fat_, &dir)) return STG_E_DOCFILECORRUPT;
    size_t entries = dir.size() / cfb::kDirEntrySize;
    // Entry 0 has to be the root. Its type byte is at offset 66, and the reads of dir at 76 and
    // 116 below rely on at least one full entry being there.
    if (entries == 0 || dir[66] != cfb::kTypeRoot) return STG_E_DOCFILECORRUPT;
    dir_ = &dir;

    std::vector<BYTE> minifat_bytes;
    uint32_t mf = Get32(h + 60);
    if (mf != cfb::kEndOfChain && !Chain(mf, fat_, &minifat_bytes)) return STG_E_DOCFILECORRUPT;
    for (size_t i = 0; i + 4 <= minifat_bytes.size(); i += 4)
      minifat_.push_back(Get32(minifat_bytes.data() + i));
    // The root entry's start field locates the mini stream, the container for all short streams.
    // It must be loaded before Children runs, as FillEntry cuts stream data out of it.
    uint32_t ms = Get32(dir.data() + 116);
    if (ms != cfb::kEndOfChain && ms != cfb::kFreeSect && !Chain(ms, fat_, &ministream_))
      return STG_E_DOCFILECORRUPT;

    auto r = std::make_shared<Node>();
    r->type = cfb::kTypeRoot;
    visited_.assign(entries, false);
    // Marking the root as seen makes any link back to entry 0 fail in Children.
    visited_[0] = true;
    if (!FillEntry(0, r.get())) return STG_E_DOCFILECORRUPT;
    if (!Children(Get32(dir.data() + 76), r.get(), 0)) return STG_E_DOCFILECORRUPT;
    *root = r;
    return S_OK;
  }

 private:
  const BYTE* Sector(uint32_t n) const { return b_.data() + static_cast<size_t>(n + 1) * sector_; }
  // Word i of sector n; the bytes past the end of a short last sector read as zero.
  uint32_t SectorWord(uint32_t n, uint32_t i) const {
    const size_t off = static_cast<size_t>(n + 1) * sector_ + size_t{4} * i;
    return off + 4 <= b_.size() ? Get32(b_.data() + off) : 0;
  }
  size_t SectorAvail(uint32_t n) const {
    size_t off = static_cast<size_t>(n + 1) * sector_;
    return off >= b_.size() ? 0 : std::min<size_t>(sector_, b_.size() - off);
  }

  // Follows the FAT from start and appends whole sectors, so the result is a multiple of the
  // sector size and callers trim it to the real length. It fails on a number outside the file or
  // the FAT, and also when there are more steps than sectors, which means the chain has a loop.
  bool Chain(uint32_t start, const std::vector<uint32_t>& fat, std::vector<BYTE>* out) {
    out->clear();
    uint32_t n = start, steps = 0;
    while (n != cfb::kEndOfChain) {
      if (n >= sectors_ || n >= fat.size() || ++steps > sectors_) return false;
      size_t avail = SectorAvail(n);
      out->insert(out->end(), Sector(n), Sector(n) + avail);
      // A last sector cut short by the end of the file is filled with zeros, so that later sectors
      // and offsets stay aligned.
      out->resize(out->size() + (sector_ - avail), 0);
      n = fat[n];
    }
    return true;
  }

  // Like Chain, but inside the mini stream and driven by size and not by the end marker: it stops
  // as soon as enough bytes are collected. For size 130 it takes three mini sectors, 192 bytes,
  // and trims them to 130.
  bool MiniChain(uint32_t start, uint64_t size, std::vector<BYTE>* out) {
    out->clear();
    uint32_t n = start;
    size_t steps = 0, limit = ministream_.size() / cfb::kMiniSectorSize;
    while (out->size() < size) {
      if (n >= minifat_.size() || n >= limit || ++steps > limit) return false;
      const BYTE* p = ministream_.data() + static_cast<size_t>(n) * cfb::kMiniSectorSize;
      out->insert(out->end(), p, p + cfb::kMiniSectorSize);
      n = minifat_[n];
    }
    out->resize(size);
    return true;
  }

  // Fills a node from directory entry id. The caller must set node->type first, because it decides
  // whether stream data is loaded. False means the entry or its sector chain is damaged.
  bool FillEntry(uint32_t id, Node* node) {
    const BYTE* e = dir_->data() + static_cast<size_t>(id) * cfb::kDirEntrySize;
    uint16_t len = Get16(e + 64);
    if (len > 64 || len % 2) return false;
    node->name.clear();
    // The stored length is in bytes and includes the terminator, which the bound i + 2 < len
    // drops. A length of 10 reads units at 0, 2, 4 and 6: four characters. With the limit of 64 a
    // name has at most 31 units.
    for (int i = 0; i + 2 < len; i += 2) node->name.push_back(static_cast<char16_t>(Get16(e + i)));
    node->clsid = GetGuid(e + 80);
    node->state_bits = Get32(e + 96);
    node->ctime = Get64(e + 100);
    node->mtime = Get64(e + 108);
    if (node->type == cfb::kTypeStream) {
      // Files with 512-byte sectors keep the size in the low 32 bits, so the upper half of the
      // field is not consulted.
      uint64_t size = sector_ == 512 ? Get32(e + 120) : Get64(e + 120);
      // No stream can be longer than the file, so an absurd size is refused before memory is spent
      // on it.
      if (size > b_.size()) return false;
      uint32_t start = Get32(e + 116);
      // An empty stream owns no sectors, so its start field is not followed, whatever it holds.
      if (size == 0) return true;
      // The cutoff from the header decides where the data lives: shorter streams are in 64-byte
      // mini sectors, the others in normal sectors. The start number means something different in
      // each case.
      if (size < cutoff_) return MiniChain(start, size, &node->data);
      if (!Chain(start, fat_, &node->data) || node->data.size() < size) return false;
      node->data.resize(size);
    }
    return true;
  }

  // Adds entry id and its whole sibling tree to parent. The left and right links lead to siblings
  // with the same parent, while the child link of a storage leads one level down to a new parent.
  // Tree order and colours are not checked, which is why Node promises no order for children.
  bool Children(uint32_t id, Node* parent, int depth) {
    if (id == cfb::kNoStream) return true;
    // Each entry may be reached once, so loops and entries shared by two parents fail here. The
    // depth limit bounds the recursion, which goes one call deeper for sibling links as well as
    // for nesting.
    if (id >= visited_.size() || visited_[id] || depth > 10000) return false;
    visited_[id] = true;
    const BYTE* e = dir_->data() + static_cast<size_t>(id) * cfb::kDirEntrySize;
    BYTE type = e[66];
    if (type == cfb::kTypeStorage || type == cfb::kTypeStream) {
      auto n = std::make_shared<Node>();
      n->type = type;
      if (!FillEntry(id, n.get())) return false;
      if (type == cfb::kTypeStorage && !Children(Get32(e + 76), n.get(), depth + 1)) return false;
      parent->children.push_back(n);
    } else if (type != cfb::kTypeUnused) {
      return false;
    }
    // An unused entry adds no node, but its sibling links are still followed.
    return Children(Get32(e + 68), parent, depth + 1) && Children(Get32(e + 72), parent, depth + 1);
  }

  // A reference, so the byte vector must outlive the reader. The finished tree copies what it
  // needs and does not depend on it.
  const std::vector<BYTE>& b_;
  uint32_t sector_ = 512, sectors_ = 0, cutoff_ = cfb::kMiniStreamCutoff;
  std::vector<uint32_t> fat_, minifat_;
  std::vector<BYTE> ministream_;
  // Points at a local vector in Parse, so FillEntry and Children can be used during that call and
  // not after it.
  const std::vector<BYTE>* dir_ = nullptr;
  std::vector<bool> visited_;
};

// ---- writing a file ----

struct DirEntry {
  const Node* node;
  uint32_t left = cfb::kNoStream, right = cfb::kNoStream, child = cfb::kNoStream;
  BYTE color = cfb::kBlack;
  uint32_t start = cfb::kEndOfChain;
  uint64_t size = 0;
};

// Lays out a Node tree as a version 3 file with 512-byte sectors. Build appends to the members
// without clearing them, so a Writer serves for one Build; Flush makes a fresh one each time.
class Writer {
 public:
  std::vector<BYTE> Build(const Node& root) {
    // The root must be entry 0, where both Reader and DirectoryBytes expect it.
    entries_.push_back(DirEntry{&root});
    entries_[0].child = AddChildren(root);

    // Mini stream: the short streams, each padded to 64 bytes.
    std::vector<BYTE> ministream;
    std::vector<uint32_t> minifat;
    for (auto& e : entries_) {
      if (e.node->type != cfb::kTypeStream) continue;
      e.size = e.node->data.size();
      if (e.size == 0 || e.size >= cfb::kMiniStreamCutoff) continue;
      uint32_t first = static_cast<uint32_t>(minifat.size());
      uint32_t n = static_cast<uint32_t>((e.size + cfb::kMiniSectorSize - 1) / cfb::kMiniSectorSize);
      // Links the stream's mini sectors in a row. A 130-byte stream needs n = 3; with first = 5
      // the new entries are 6, 7 and the end marker.
      for (uint32_t i = 0; i < n; ++i) minifat.push_back(i + 1 < n ? first + i + 1 : cfb::kEndOfChain);
      ministream.insert(ministream.end(), e.node->data.begin(), e.node->data.end());
      // Pads up to the sector count recorded so far, so the next stream starts at mini sector
      // minifat.size(). In the example above the mini stream grows to 8 * 64 = 512 bytes.
      ministream.resize(static_cast<size_t>(minifat.size()) * cfb::kMiniSectorSize, 0);
      e.start = first;
    }

    // Sector data: big streams, mini stream, mini FAT, directory.
    for (auto& e : entries_) {
      if (e.node->type == cfb::kTypeStream && e.size >= cfb::kMiniStreamCutoff)
        e.start = AddChain(e.node->data);
    }
    if (!ministream.empty()) {
      entries_[0].start = AddChain(ministream);
      entries_[0].size = ministream.size();
    }
    uint32_t minifat_start = cfb::kEndOfChain, minifat_sectors = 0;
    if (!minifat.empty()) {
      std::vector<BYTE> mf;
      for (uint32_t x : minifat) Append32(mf, x);
      minifat_sectors = static_cast<uint32_t>((mf.size() + cfb::kSectorSize - 1) / cfb::kSectorSize);
      minifat_start = AddChain(mf);
    }
    // The directory has to come after all other data, because its entries record the start sectors
    // assigned above. Its own start goes into the header alone.
    uint32_t dir_start = AddChain(DirectoryBytes());

    // FAT and DIFAT sectors cover themselves too.
    uint32_t data = static_cast<uint32_t>(fat_.size()), fat_n = 0, difat_n = 0;
    // The FAT must also describe its own sectors and those of the DIFAT, so adding one may call
    // for another. The loop repeats until the counts settle. With 128 data sectors, the need is 1,
    // then (129 + 127) / 128 = 2, and then 2 again for a total of 130, which ends it.
    for (;;) {
      uint32_t total = data + fat_n + difat_n;
      uint32_t need = (total + 127) / 128;
      // The header lists the first kHeaderDifatCount FAT sectors. Each DIFAT sector takes 127
      // more, as its last word is the link to the next.
      uint32_t dneed = need > cfb::kHeaderDifatCount ? (need - cfb::kHeaderDifatCount + 126) / 127 : 0;
      if (need == fat_n && dneed == difat_n) break;
      fat_n = need;
      difat_n = dneed;
    }
    std::vector<uint32_t> fat_list, difat_list;
    // FAT sectors are numbered directly after the data and DIFAT sectors after those. The output
    // below must be appended in the same order, or these numbers point at the wrong sectors.
    for (uint32_t i = 0; i < fat_n; ++i) fat_list.push_back(data + i);
    for (uint32_t i = 0; i < difat_n; ++i) difat_list.push_back(data + fat_n + i);
    // Rounds the table up to whole sectors. Slots beyond the end of the file stay marked free, and
    // the FAT and DIFAT sectors get their own marks so they are not taken for free space or
    // chains.
    fat_.resize(static_cast<size_t>(fat_n) * 128, cfb::kFreeSect);
    for (uint32_t s : fat_list) fat_[s] = cfb::kFatSect;
    for (uint32_t s : difat_list) fat_[s] = cfb::kDifSect;

    std::vector<BYTE> out(cfb::kHeaderSize, 0);
    std::memcpy(out.data(), cfb::kSignature, 8);
    Put16(out, 24, 0x003E);
    Put16(out, 26, 3);
    Put16(out, 28, 0xFFFE);
    Put16(out, 30, 9);
    Put16(out, 32, 6);
    Put32(out, 44, fat_n);
    Put32(out, 48, dir_start);
    Put32(out, 56, cfb::kMiniStreamCutoff);
    Put32(out, 60, minifat_start);
    Put32(out, 64, minifat_sectors);
    Put32(out, 68, difat_n ? difat_list[0] : cfb::kEndOfChain);
    Put32(out, 72, difat_n);
    for (uint32_t i = 0; i < cfb::kHeaderDifatCount; ++i)
      Put32(out, 76 + 4 * i, i < fat_n ? fat_list[i] : cfb::kFreeSect);

    out.insert(out.end(), sectors_.begin(), sectors_.end());
    for (size_t i = 0; i < fat_.size(); ++i) {
      size_t at = out.size();
      out.resize(at + 4);
      Put32(out, at, fat_[i]);
    }
    for (uint32_t d = 0; d < difat_n; ++d) {
      size_t at = out.size();
      // Filling with 0xFF leaves the unused slots of the last DIFAT sector as free markers.
      out.resize(at + cfb::kSectorSize, 0xFF);
      for (uint32_t i = 0; i < 127; ++i) {
        // Continues where the header list stopped: sector d = 0 begins at kHeaderDifatCount and d
        // = 1 begins 127 positions later.
        size_t k = cfb::kHeaderDifatCount + static_cast<size_t>(d) * 127 + i;
        if (k < fat_list.size()) Put32(out, at + 4 * i, fat_list[k]);
      }
      Put32(out, at + 508, d + 1 < difat_n ? difat_list[d + 1] : cfb::kEndOfChain);
    }
    return out;
  }

 private:
  // Adds a storage's children as a balanced tree; red on the last level when it is not full.
  uint32_t AddChildren(const Node& storage) {
    std::vector<const Node*> kids;
    for (const auto& c : storage.children) kids.push_back(c.get());
    std::sort(kids.begin(), kids.end(),
              [](const Node* a, const Node* b) { return CompareDirNames(a->name, b->name) < 0; });
    int full = 0;
    while ((size_t{1} << (full + 1)) - 1 <= kids.size()) ++full;
    return AddRange(kids, 0, kids.size(), 0, full);
  }
  // Adds the half-open range lo to hi as a subtree and returns the id of its top entry, or
  // kNoStream for an empty range. All nodes above the last level are black, so each path down
  // meets the same number of black nodes.
  uint32_t AddRange(const std::vector<const Node*>& kids, size_t lo, size_t hi, int depth, int full) {
    if (lo >= hi) return cfb::kNoStream;
    size_t mid = lo + (hi - lo) / 2;
    // An id is kept instead of a reference because the recursive calls grow entries_ and may move
    // its storage.
    uint32_t id = static_cast<uint32_t>(entries_.size());
    entries_.push_back(DirEntry{kids[mid]});
    entries_[id].color = depth >= full ? cfb::kRed : cfb::kBlack;
    uint32_t l = AddRange(kids, lo, mid, depth + 1, full);
    uint32_t r = AddRange(kids, mid + 1, hi, depth + 1, full);
    entries_[id].left = l;
    entries_[id].right = r;
    if (kids[mid]->type == cfb::kTypeStorage) {
      uint32_t c = AddChildren(*kids[mid]);
      entries_[id].child = c;
    }
    return id;
  }

  // Appends bytes as consecutive sectors, links them in the FAT and returns the first number. If
  // fat_ holds 3 entries, 5000 bytes take 10 sectors, numbered 3 to 12, and the last is
  // zero-filled. bytes must not be empty: no sector would be added, and the returned number would
  // belong to whatever comes next.
  uint32_t AddChain(const std::vector<BYTE>& bytes) {
    uint32_t first = static_cast<uint32_t>(fat_.size());
    uint32_t n = static_cast<uint32_t>((bytes.size() + cfb::kSectorSize - 1) / cfb::kSectorSize);
    for (uint32_t i = 0; i < n; ++i) fat_.push_back(i + 1 < n ? first + i + 1 : cfb::kEndOfChain);
    sectors_.insert(sectors_.end(), bytes.begin(), bytes.end());
    // Keeps sectors_ exactly as long as fat_ says, so sector n starts at n * kSectorSize in this
    // buffer.
    sectors_.resize(static_cast<size_t>(fat_.size()) * cfb::kSectorSize, 0);
    return first;
  }

  std::vector<BYTE> DirectoryBytes() {
    // Rounds up to a multiple of four entries, which fill one 512-byte sector; 6 entries become 8.
    // The spare ones stay zero except for their links, since 0 in a link would mean entry 0.
    size_t count = (entries_.size() + 3) / 4 * 4;
    std::vector<BYTE> d(count * cfb::kDirEntrySize, 0);
    for (size_t i = 0; i < count; ++i) {
      size_t at = i * cfb::kDirEntrySize;
      Put32(d, at + 68, cfb::kNoStream);
      Put32(d, at + 72, cfb::kNoStream);
      Put32(d, at + 76, cfb::kNoStream);
      if (i >= entries_.size()) continue;
      const DirEntry& e = entries_[i];
      std::u16string name = i == 0 ? u"Root Entry" : e.node->name;
      for (size_t k = 0; k < name.size(); ++k) Put16(d, at + 2 * k, name[k]);
      // The length is in bytes and counts the terminator: the 10 characters of the root's name
      // give 22.
      Put16(d, at + 64, static_cast<uint16_t>(2 * (name.size() + 1)));
      d[at + 66] = i == 0 ? cfb::kTypeRoot : e.node->type;
      d[at + 67] = i == 0 ? cfb::kBlack : e.color;
      Put32(d, at + 68, e.left);
      Put32(d, at + 72, e.right);
      Put32(d, at + 76, e.child);
      PutGuid(d, at + 80, e.node->clsid);
      Put32(d, at + 96, e.node->state_bits);
      if (e.node->type == cfb::kTypeStorage) {
        Put64(d, at + 100, e.node->ctime);
        Put64(d, at + 108, e.node->mtime);
      }
      bool has_data = i == 0 || e.node->type == cfb::kTypeStream;
      // An entry with data gets its start sector. An empty stream, or a root without a mini
      // stream, gets the end marker, and a plain storage gets 0.
      Put32(d, at + 116, has_data && e.size ? e.start : (i == 0 || e.node->type == cfb::kTypeStream
                                                             ? cfb::kEndOfChain
                                                             : 0));
      Put64(d, at + 120, has_data ? e.size : 0);
    }
    return d;
  }

  std::vector<DirEntry> entries_;
  std::vector<uint32_t> fat_;
  std::vector<BYTE> sectors_;
};

// ---- files ----

HRESULT ErrnoResult(int err) {
  switch (err) {
    case ENOENT: case ENOTDIR: return STG_E_FILENOTFOUND;
    case EACCES: case EPERM: case EROFS: return STG_E_ACCESSDENIED;
    case ENOSPC: case EDQUOT: return STG_E_MEDIUMFULL;
    default: return STG_E_WRITEFAULT;
  }
}

// Reads from the current file position to the end. A signal that interrupts the read is not an
// error, so EINTR tries again. On failure out may hold part of the content.
bool ReadAll(int fd, std::vector<BYTE>* out) {
  out->clear();
  BYTE buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out->insert(out->end(), buf, buf + n);
  }
}

bool WriteAll(int fd, const std::vector<BYTE>& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may accept fewer bytes than asked for, so the loop goes on from the first byte not yet
    // written.
    done += static_cast<size_t>(n);
  }
  return true;
}

// Takes an exclusive lock without waiting, for readers and writers alike. flock ties the lock to
// the open file description, so a second open of the file conflicts even inside one process, and
// closing the descriptor releases it.
HRESULT LockFile(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    return errno == EWOULDBLOCK ? STG_E_SHAREVIOLATION : ErrnoResult(errno);
  return S_OK;
}

// "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".", so the result can be opened as a
// directory in all three cases.
std::string DirName(const std::string& path) {
  auto p = path.rfind('/');
  if (p == std::string::npos) return ".";
  return p == 0 ? "/" : path.substr(0, p);
}

}  // namespace

namespace cfb {

// Runs when the last handle sharing the file goes away, and writes what was not committed. The
// result is lost here, so a caller who needs to know about errors must commit the root storage.
// Flush comes before the close because it uses fd and may replace it.
File::~File() {
  if (dirty && writable) (void)Flush();
  if (fd >= 0) ::close(fd);
}

// Writes the whole tree to a temporary file and renames it over path. Others see either the old
// content or the complete new one, and a failure before the rename leaves the old file as it was.
HRESULT File::Flush() {
  if (!writable) return STG_E_ACCESSDENIED;
  std::vector<BYTE> bytes = Writer().Build(*root);
  // The temporary file is in the same directory because rename cannot move a file between file
  // systems. mkostemp overwrites the X characters in place, so tmpl afterwards holds the real
  // name.
  std::string tmpl = path + ".XXXXXX";
  int tfd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (tfd < 0) return ErrnoResult(errno);
  struct stat st {};
  mode_t mode = 0644;
  // mkostemp creates the file for the owner alone, so the permissions are copied from the file
  // being replaced. A new file, with no fd yet, gets 0644.
  if (fd >= 0 && ::fstat(fd, &st) == 0) mode = st.st_mode & 07777;
  HRESULT hr = S_OK;
  // The data must be on disk before the rename makes it visible, or a crash could leave an
  // incomplete file under path. The chain stops at the first failure, and errno is converted
  // before the cleanup calls can change it.
  if (::fchmod(tfd, mode) != 0 || !WriteAll(tfd, bytes) || ::fsync(tfd) != 0) hr = ErrnoResult(errno);
  // The new file is locked before it takes over the name, so there is no moment when path leads to
  // an unlocked file while this File is in use.
  if (SUCCEEDED(hr)) hr = LockFile(tfd);
  if (SUCCEEDED(hr) && ::rename(tmpl.c_str(), path.c_str()) != 0) hr = ErrnoResult(errno);
  if (FAILED(hr)) {
    ::unlink(tmpl.c_str());
    ::close(tfd);
    return hr;
  }
  // Syncing the directory makes the rename itself durable. Failure here is ignored, as the new
  // content is already in place.
  int dfd = ::open(DirName(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  // The old descriptor, and its lock on the replaced file, is given up after the new one has taken
  // effect.
  if (fd >= 0) ::close(fd);
  fd = tfd;
  dirty = false;
  return S_OK;
}

}  // namespace cfb

// ---- messages ----

std::string HResultMessage(HRESULT hr) {
  switch (hr) {
    case S_OK: return "The operation completed successfully.";
    case STG_E_INVALIDFUNCTION: return "Unable to perform requested operation.";
    case STG_E_FILENOTFOUND: return "The file could not be found.";
    case STG_E_PATHNOTFOUND: return "The path could not be found.";
    case STG_E_ACCESSDENIED: return "Access Denied.";
    case STG_E_WRITEFAULT: return "A disk error occurred during a write operation.";
    case STG_E_READFAULT: return "A disk error occurred during a read operation.";
    case STG_E_SHAREVIOLATION: return "A share violation has occurred.";
    case STG_E_FILEALREADYEXISTS: return "The file already exists.";
    case STG_E_INVALIDPARAMETER: return "Invalid parameter error.";
    case STG_E_MEDIUMFULL: return "There is insufficient disk space to complete operation.";
    case STG_E_INVALIDHEADER: return "The file is not a valid compound file.";
    case STG_E_INVALIDNAME: return "The name is not valid.";
    case STG_E_REVERTED: return "The object has been invalidated by a subsequent change.";
    case STG_E_DOCFILECORRUPT: return "The compound file is corrupt.";
    case static_cast<HRESULT>(0x80040154u): return "Class not registered";
    default: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "Unknown error 0x%08X", static_cast<unsigned>(hr));
      return buf;
    }
  }
}

PROPVARIANT PROPVARIANT::Text(std::string s) {
  PROPVARIANT v;
  v.vt = VT_LPWSTR;
  v.strVal = std::move(s);
  return v;
}
// intVal serves VT_I2, VT_I4 and VT_I8 alike; vt decides how many bytes SerializePropertySet
// writes.
PROPVARIANT PROPVARIANT::Int64(std::int64_t x) {
  PROPVARIANT v;
  v.vt = VT_I8;
  v.intVal = x;
  return v;
}
PROPVARIANT PROPVARIANT::FileTime(FILETIME ft) {
  PROPVARIANT v;
  v.vt = VT_FILETIME;
  v.filetime = ft;
  return v;
}

// ---- files: open and create ----

HRESULT StgIsStorageFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? STG_E_FILENOTFOUND : ErrnoResult(errno);
  BYTE head[8] = {};
  ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  return n == 8 && std::memcmp(head, cfb::kSignature, 8) == 0 ? S_OK : S_FALSE;
}

HRESULT StgCreateDocfile(const std::string& path, DWORD mode, IStoragePtr* out) {
  out->reset();
  // The low two bits of mode hold the access; zero is read-only, which makes no sense for a new
  // file.
  if ((mode & 3) == 0) return STG_E_INVALIDPARAMETER;
  struct stat st {};
  if (!(mode & STGM_CREATE) && ::stat(path.c_str(), &st) == 0) return STG_E_FILEALREADYEXISTS;
  auto file = std::make_shared<cfb::File>();
  file->path = path;
  file->writable = true;
  file->root = std::make_shared<cfb::Node>();
  file->root->type = cfb::kTypeRoot;
  // An existing file is opened for its lock, so one that is in use is not replaced. The descriptor
  // also lets Flush copy the permissions. If there is no file, fd stays -1.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    HRESULT hr = LockFile(fd);
    if (FAILED(hr)) {
      ::close(fd);
      return hr;
    }
    file->fd = fd;
  }
  // Writes the empty compound file at once, so path exists and is locked when the caller gets the
  // storage.
  HRESULT hr = file->Flush();
  if (FAILED(hr)) return hr;
  *out = std::make_shared<IStorage>(file, file->root, mode);
  return S_OK;
}

HRESULT StgOpenStorage(const std::string& path, DWORD mode, IStoragePtr* out) {
  out->reset();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ErrnoResult(errno);
  auto file = std::make_shared<cfb::File>();
  // File owns the descriptor from here on, so each early return below closes it and drops the
  // lock.
  file->fd = fd;
  file->path = path;
  file->writable = (mode & 3) != 0;
  // Commits replace the file by rename, which needs rights on the directory and not on the file.
  // Without this check a file marked read-only could be overwritten.
  if (file->writable && ::access(path.c_str(), W_OK) != 0) return STG_E_ACCESSDENIED;
  // The lock comes before the read, so that another user of this class cannot change the content
  // in between.
  HRESULT hr = LockFile(fd);
  if (FAILED(hr)) return hr;
  std::vector<BYTE> bytes;
  if (!ReadAll(fd, &bytes)) return STG_E_READFAULT;
  hr = Reader(bytes).Parse(&file->root);
  if (FAILED(hr)) return hr;
  *out = std::make_shared<IStorage>(file, file->root, mode);
  return S_OK;
}

// ---- IStorage ----

IStorage::IStorage(std::shared_ptr<cfb::File> file, std::shared_ptr<cfb::Node> node, DWORD mode)
    : file_(std::move(file)), node_(std::move(node)), mode_(mode) {}

IStorage::~IStorage() = default;

// Both the handle and the file must allow writing; a handle opened for reading stays so in a
// writable file.
bool IStorage::writable() const { return (mode_ & 3) != 0 && file_->writable; }

HRESULT IStorage::FindChild(const std::string& name, BYTE type, DWORD mode,
                            std::shared_ptr<cfb::Node>* out) {
  if (!node_->attached) return STG_E_REVERTED;
  if ((mode & 3) != 0 && !writable()) return STG_E_ACCESSDENIED;
  auto n = FindNode(*node_, Utf8ToUtf16(name));
  // A name held by an element of the other type counts as not found.
  if (!n || n->type != type) return STG_E_FILENOTFOUND;
  *out = n;
  return S_OK;
}

// Adds an empty node under this storage and marks the file dirty; nothing reaches the disk yet.
// Names arrive as UTF-8 and are checked and stored as UTF-16, so the length limit applies to
// UTF-16 units.
HRESULT IStorage::CreateChild(const std::string& name, DWORD mode, BYTE type,
                              std::shared_ptr<cfb::Node>* out) {
  if (!node_->attached) return STG_E_REVERTED;
  if (!writable() || (mode & 3) == 0) return STG_E_ACCESSDENIED;
  std::u16string wide = Utf8ToUtf16(name);
  if (!ValidName(wide)) return STG_E_INVALIDNAME;
  // With STGM_CREATE an existing element of either type is removed first. Handles still open on it
  // are detached and do not move over to the new node.
  if (auto old = FindNode(*node_, wide)) {
    if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
    (void)DestroyElement(name);
  }
  auto n = std::make_shared<cfb::Node>();
  n->name = wide;
  n->type = type;
  if (type == cfb::kTypeStorage) n->ctime = n->mtime = NowFileTime();
  node_->children.push_back(n);
  file_->dirty = true;
  *out = n;
  return S_OK;
}

HRESULT IStorage::CreateStream(const std::string& name, DWORD mode, IStreamPtr* out) {
  out->reset();
  std::shared_ptr<cfb::Node> n;
  HRESULT hr = CreateChild(name, mode, cfb::kTypeStream, &n);
  if (SUCCEEDED(hr)) *out = std::make_shared<IStream>(file_, n, mode);
  return hr;
}

HRESULT IStorage::CreateStorage(const std::string& name, DWORD mode, IStoragePtr* out) {
  out->reset();
  std::shared_ptr<cfb::Node> n;
  HRESULT hr = CreateChild(name, mode, cfb::kTypeStorage, &n);
  if (SUCCEEDED(hr)) *out = std::make_shared<IStorage>(file_, n, mode);
  return hr;
}

HRESULT IStorage::OpenStream(const std::string& name, DWORD mode, IStreamPtr* out) {
  out->reset();
  std::shared_ptr<cfb::Node> n;
  HRESULT hr = FindChild(name, cfb::kTypeStream, mode, &n);
  if (SUCCEEDED(hr)) *out = std::make_shared<IStream>(file_, n, mode);
  return hr;
}

HRESULT IStorage::OpenStorage(const std::string& name, DWORD mode, IStoragePtr* out) {
  out->reset();
  std::shared_ptr<cfb::Node> n;
  HRESULT hr = FindChild(name, cfb::kTypeStorage, mode, &n);
  if (SUCCEEDED(hr)) *out = std::make_shared<IStorage>(file_, n, mode);
  return hr;
}

HRESULT IStorage::DestroyElement(const std::string& name) {
  if (!node_->attached) return STG_E_REVERTED;
  if (!writable()) return STG_E_ACCESSDENIED;
  std::u16string wide = Utf8ToUtf16(name);
  auto& kids = node_->children;
  for (auto it = kids.begin(); it != kids.end(); ++it) {
    if (CompareDirNames((*it)->name, wide) != 0) continue;
    // Marks the whole subtree, because handles may be open on any descendant and each checks its
    // own node. This has to happen before erase, which may free the node and makes the iterator
    // invalid.
    std::function<void(cfb::Node&)> detach = [&](cfb::Node& n) {
      n.attached = false;
      for (auto& c : n.children) detach(*c);
    };
    detach(**it);
    kids.erase(it);
    file_->dirty = true;
    return S_OK;
  }
  return STG_E_FILENOTFOUND;
}

// Children are kept unordered, so they are sorted into directory order here to give callers a
// stable listing. cbSize is 0 for storages, whose data is empty.
HRESULT IStorage::EnumElements(std::vector<STATSTG>* out) {
  out->clear();
  if (!node_->attached) return STG_E_REVERTED;
  std::vector<const cfb::Node*> kids;
  for (const auto& c : node_->children) kids.push_back(c.get());
  std::sort(kids.begin(), kids.end(), [](const cfb::Node* a, const cfb::Node* b) {
    return CompareDirNames(a->name, b->name) < 0;
  });
  for (const cfb::Node* c : kids) {
    STATSTG s;
    s.pwcsName = Utf16ToUtf8(c->name);
    s.type = c->type == cfb::kTypeStream ? STGTY_STREAM : STGTY_STORAGE;
    s.cbSize = c->data.size();
    s.ctime = U64ToFileTime(c->ctime);
    s.mtime = U64ToFileTime(c->mtime);
    s.clsid = c->clsid;
    s.grfStateBits = c->state_bits;
    out->push_back(std::move(s));
  }
  return S_OK;
}

HRESULT IStorage::Stat(STATSTG* out) {
  *out = STATSTG{};
  // The root's stored name is a fixed label and not something the caller chose, so it is reported
  // as empty.
  out->pwcsName = node_ == file_->root ? std::string{} : Utf16ToUtf8(node_->name);
  out->type = STGTY_STORAGE;
  out->ctime = U64ToFileTime(node_->ctime);
  out->mtime = U64ToFileTime(node_->mtime);
  out->grfMode = mode_;
  out->clsid = node_->clsid;
  return S_OK;
}

// The file is written whole, so committing a nested storage writes nothing and its edits wait for
// the root. Open property sets keep changes of their own: commit them before the root, or they
// miss this write.
HRESULT IStorage::Commit(DWORD) {
  if (!node_->attached) return STG_E_REVERTED;
  if (node_ != file_->root || !file_->dirty) return S_OK;
  return file_->Flush();
}

// ---- IStream ----

IStream::IStream(std::shared_ptr<cfb::File> file, std::shared_ptr<cfb::Node> node, DWORD mode)
    : file_(std::move(file)), node_(std::move(node)), mode_(mode) {}

// Reading at or past the end succeeds with a count of 0, so callers must look at the count to find
// the end. pos_ may lie beyond the data after Seek, hence the comparison before the subtraction.
HRESULT IStream::Read(void* buffer, DWORD count, DWORD* read) {
  const auto& d = node_->data;
  QWORD n = pos_ >= d.size() ? 0 : std::min<QWORD>(count, d.size() - pos_);
  if (n) std::memcpy(buffer, d.data() + pos_, n);
  pos_ += n;
  if (read) *read = static_cast<DWORD>(n);
  return S_OK;
}

HRESULT IStream::Write(const void* buffer, DWORD count, DWORD* written) {
  if (written) *written = 0;
  if ((mode_ & 3) == 0 || !file_->writable) return STG_E_ACCESSDENIED;
  if (!node_->attached) return STG_E_REVERTED;
  auto& d = node_->data;
  // Writing past the end fills the gap with zeros. With 10 bytes of data, position 20 and count 4,
  // the stream grows to 24 and bytes 10 to 19 are zero.
  if (pos_ + count > d.size()) d.resize(pos_ + count);
  if (count) std::memcpy(d.data() + pos_, buffer, count);
  pos_ += count;
  file_->dirty = true;
  if (written) *written = count;
  return S_OK;
}

HRESULT IStream::Seek(std::int64_t move, DWORD origin, QWORD* new_position) {
  std::int64_t base = origin == STREAM_SEEK_SET   ? 0
                      : origin == STREAM_SEEK_CUR ? static_cast<std::int64_t>(pos_)
                      : origin == STREAM_SEEK_END ? static_cast<std::int64_t>(node_->data.size())
                                                  : -1;
  // An unknown origin yields base -1 and fails together with positions before the start. A
  // position beyond the end is allowed, and the data grows when something is written there.
  if (base < 0 || base + move < 0) return STG_E_INVALIDFUNCTION;
  pos_ = static_cast<QWORD>(base + move);
  if (new_position) *new_position = pos_;
  return S_OK;
}

// Growth appends zeros and shrinking cuts the tail. The position stays where it was, even if that
// is now past the end.
HRESULT IStream::SetSize(QWORD size) {
  if ((mode_ & 3) == 0 || !file_->writable) return STG_E_ACCESSDENIED;
  if (size > 0x7FFFFFFFu) return STG_E_MEDIUMFULL;
  node_->data.resize(size);
  file_->dirty = true;
  return S_OK;
}

HRESULT IStream::Stat(STATSTG* out) {
  *out = STATSTG{};
  out->pwcsName = Utf16ToUtf8(node_->name);
  out->type = STGTY_STREAM;
  out->cbSize = node_->data.size();
  out->grfMode = mode_;
  return S_OK;
}

// Write and SetSize change the shared node directly, so nothing is left to hand over. The disk is
// reached through the root storage's commit.
HRESULT IStream::Commit(DWORD) { return node_->attached ? S_OK : STG_E_REVERTED; }

// ---- property sets ----

namespace {

// The index of a character is its five-bit value: 'a' is 0, 'z' is 25, '0' is 26 and '5' is 31.
// Encoder and decoder share the table, so its order fixes the stream names on disk.
constexpr char kNameMap[] = "abcdefghijklmnopqrstuvwxyz012345";
constexpr WORD kCodePageUnicode = 1200;

}  // namespace

// Gives the stream name of a property set. Apart from the two well-known sets, the 128 bits of the
// id are cut into groups of five, lowest bits first. That makes 26 characters after the \005
// prefix, the last one carrying 3 real bits.
std::string FmtIdToPropStgName(const FMTID& fmtid) {
  if (fmtid == FMTID_SummaryInformation) return "\005SummaryInformation";
  if (fmtid == FMTID_DocSummaryInformation) return "\005DocumentSummaryInformation";
  auto b = GuidBytes(fmtid);
  std::string out = "\005";
  size_t i = 0;
  unsigned remain = 8;
  while (i < b.size()) {
    unsigned v = b[i] >> (8 - remain);
    if (remain >= 5) {
      char c = kNameMap[v & 31];
      // A letter that starts exactly on a byte boundary is written in upper case. This happens at
      // bytes 0, 5, 10 and 15, the multiples of 40 bits.
      if (remain == 8 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      out.push_back(c);
      remain -= 5;
      if (remain == 0) {
        ++i;
        remain = 8;
      }
    } else {
      // Fewer than five bits are left, so the rest come from the next byte. With remain = 3, two
      // bits are borrowed and 6 are left there, which is 3 + 3. After the last byte the missing
      // bits stay zero.
      if (++i < b.size()) v |= static_cast<unsigned>(b[i]) << remain;
      out.push_back(kNameMap[v & 31]);
      remain += 3;
    }
  }
  return out;
}

// The reverse of FmtIdToPropStgName. A name of the right length may set *fmtid even when the
// result is false, so the value counts only on true.
bool PropStgNameToFmtId(const std::string& name, FMTID* fmtid) {
  if (SameName(name, "\005SummaryInformation")) {
    *fmtid = FMTID_SummaryInformation;
    return true;
  }
  if (SameName(name, "\005DocumentSummaryInformation")) {
    *fmtid = FMTID_DocSummaryInformation;
    return true;
  }
  if (name.size() != 27 || name[0] != '\005') return false;
  // 26 characters carry 130 bits, two more than an id has, so a seventeenth byte catches the
  // excess.
  std::array<BYTE, 17> b{};
  unsigned bit = 0;
  for (size_t k = 1; k < name.size(); ++k) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(name[k])));
    const char* p = std::strchr(kNameMap, c);
    // strchr also finds the terminator of the table, so a zero character has to be refused
    // separately.
    if (!p || c == 0) return false;
    unsigned v = static_cast<unsigned>(p - kNameMap);
    for (unsigned j = 0; j < 5; ++j, ++bit)
      if (v & (1u << j)) b[bit / 8] = static_cast<BYTE>(b[bit / 8] | (1u << (bit % 8)));
  }
  *fmtid = GetGuid(b.data());
  // Encoding the id again refuses names that differ from the canonical form, such as those with
  // the two spare bits set.
  return FmtIdToPropStgName(*fmtid) == name;
}

// The decoded form of one property set, private to its handle. Both maps use the property id as
// key, and a name may exist without a value. flags is kept in memory and is not part of the
// serialized stream.
struct IPropertyStorage::State {
  FMTID fmtid;
  CLSID clsid;
  DWORD flags = 0;
  std::map<PROPID, PROPVARIANT> values;
  std::map<PROPID, std::string> names;
};

namespace {

using PropState = IPropertyStorage::State;

// Parses a property-set stream (its first section). False for a damaged stream.
bool ParsePropertySet(const std::vector<BYTE>& s, PropState* st) {
  // 48 bytes cover the 28-byte header plus the id and offset of the first section. The subtraction
  // in the offset check below also relies on this minimum.
  if (s.size() < 48 || Get16(s.data()) != 0xFFFE) return false;
  st->clsid = GetGuid(s.data() + 8);
  if (Get32(s.data() + 24) < 1) return false;
  st->fmtid = GetGuid(s.data() + 28);
  uint32_t off = Get32(s.data() + 44);
  if (off < 48 || off > s.size() - 8) return false;
  uint32_t size = Get32(s.data() + off), count = Get32(s.data() + off + 4);
  // Each property has an 8-byte pair of id and offset after the 8-byte section header, so a
  // section of 40 bytes has room for at most 4. This bounds the table reads in the loops below.
  if (size < 8 || size > s.size() - off || count > (size - 8) / 8) return false;
  const BYTE* sec = s.data() + off;
  // Offsets are relative to the section. The sum is made in 64 bits, so a huge length from the
  // file cannot wrap round and pass.
  auto in = [&](uint64_t at, uint64_t n) { return at + n <= size; };
  WORD codepage = 1252;
  // The code page is looked up in a pass of its own, because the dictionary and strings depend on
  // it and may come first; SerializePropertySet itself puts the dictionary ahead of it.
  for (uint32_t i = 0; i < count; ++i)
    if (Get32(sec + 8 + 8 * i) == PID_CODEPAGE) {
      uint32_t at = Get32(sec + 12 + 8 * i);
      if (in(at, 6) && Get16(sec + at) == VT_I2) codepage = Get16(sec + at + 4);
    }
  auto narrow = [](const BYTE* p, size_t n) {
    std::string t;
    for (size_t k = 0; k < n && p[k]; ++k) {
      unsigned char c = p[k];
      if (c < 0x80) t.push_back(static_cast<char>(c));
      else t += Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(c)));
    }
    return t;
  };
  auto wide = [](const BYTE* p, size_t units) {
    std::u16string t;
    for (size_t k = 0; k < units; ++k) {
      char16_t c = static_cast<char16_t>(Get16(p + 2 * k));
      if (!c) break;
      t.push_back(c);
    }
    return Utf16ToUtf8(t);
  };
  for (uint32_t i = 0; i < count; ++i) {
    PROPID id = Get32(sec + 8 + 8 * i);
    uint32_t at = Get32(sec + 12 + 8 * i);
    if (!in(at, 4)) return false;
    if (id == PID_DICTIONARY) {
      uint32_t n = Get32(sec + at);
      uint64_t p = at + 4;
      for (uint32_t k = 0; k < n; ++k) {
        if (!in(p, 8)) return false;
        PROPID nid = Get32(sec + p);
        uint32_t len = Get32(sec + p + 4);
        p += 8;
        uint64_t bytes = codepage == kCodePageUnicode ? uint64_t{len} * 2 : len;
        if (!in(p, bytes)) return false;
        st->names[nid] = codepage == kCodePageUnicode ? wide(sec + p, len) : narrow(sec + p, len);
        p += bytes;
        // Unicode names are padded to four bytes within the section: an entry that ends at 26 is
        // followed by one at 28.
        if (codepage == kCodePageUnicode) p = (p + 3) / 4 * 4;
      }
      continue;
    }
    // The code page was handled above, and ids with the top bit set are reserved and not exposed
    // as values.
    if (id == PID_CODEPAGE || id >= 0x80000000u) continue;
    PROPVARIANT v;
    v.vt = Get16(sec + at);
    const uint64_t val = at + 4;
    switch (v.vt) {
      case VT_I2:
        if (!in(val, 2)) return false;
        // The casts through signed types keep negative numbers: the bytes FF FF become -1 and not
        // 65535.
        v.intVal = static_cast<int16_t>(Get16(sec + val));
        break;
      case VT_I4:
        if (!in(val, 4)) return false;
        v.intVal = static_cast<int32_t>(Get32(sec + val));
        break;
      case VT_I8:
        if (!in(val, 8)) return false;
        v.intVal = static_cast<int64_t>(Get64(sec + val));
        break;
      case VT_FILETIME:
        if (!in(val, 8)) return false;
        v.filetime = U64ToFileTime(Get64(sec + val));
        break;
      case VT_LPSTR: {
        if (!in(val, 4)) return false;
        uint32_t n = Get32(sec + val);
        uint64_t bytes = codepage == kCodePageUnicode ? uint64_t{n} * 2 : n;
        if (!in(val + 4, bytes)) return false;
        v.strVal = codepage == kCodePageUnicode ? wide(sec + val + 4, n) : narrow(sec + val + 4, n);
        break;
      }
      case VT_LPWSTR: {
        if (!in(val, 4)) return false;
        uint32_t n = Get32(sec + val);
        if (!in(val + 4, uint64_t{n} * 2)) return false;
        v.strVal = wide(sec + val + 4, n);
        break;
      }
      default:
        continue;  // kept out of reach: types this layer does not read
    }
    st->values[id] = v;
  }
  return true;
}

// Builds a complete stream with one section: header, table of ids and offsets, then the property
// bodies. Text is written as UTF-16, whatever code page the set was read with, so the code page
// entry is always added.
std::vector<BYTE> SerializePropertySet(const PropState& st) {
  std::vector<BYTE> sec(8, 0);
  std::vector<std::pair<PROPID, std::vector<BYTE>>> props;
  if (!st.names.empty()) {
    std::vector<BYTE> d;
    Append32(d, static_cast<uint32_t>(st.names.size()));
    for (const auto& [id, name] : st.names) {
      std::u16string w = Utf8ToUtf16(name);
      Append32(d, id);
      // The length counts units with the terminator. "ab" gives 3 units in 6 bytes, after which
      // Pad4 adds two zeros, matching the rounding in ParsePropertySet.
      Append32(d, static_cast<uint32_t>(w.size() + 1));
      for (char16_t c : w) Append16(d, c);
      Append16(d, 0);
      Pad4(d);
    }
    props.emplace_back(PID_DICTIONARY, std::move(d));
  }
  {
    std::vector<BYTE> cp;
    Append16(cp, VT_I2);
    Append16(cp, 0);
    Append16(cp, kCodePageUnicode);
    Pad4(cp);
    props.emplace_back(PID_CODEPAGE, std::move(cp));
  }
  for (const auto& [id, v] : st.values) {
    std::vector<BYTE> p;
    Append16(p, v.vt);
    Append16(p, 0);
    switch (v.vt) {
      case VT_I2: Append16(p, static_cast<uint16_t>(v.intVal)); break;
      case VT_I4: Append32(p, static_cast<uint32_t>(v.intVal)); break;
      case VT_I8:
        Append32(p, static_cast<uint32_t>(v.intVal));
        Append32(p, static_cast<uint32_t>(static_cast<uint64_t>(v.intVal) >> 32));
        break;
      case VT_FILETIME:
        Append32(p, v.filetime.dwLowDateTime);
        Append32(p, v.filetime.dwHighDateTime);
        break;
      default: {  // VT_LPWSTR (VT_LPSTR is written as Unicode text too)
        std::u16string w = Utf8ToUtf16(v.strVal);
        Put16(p, 0, v.vt);
        Append32(p, static_cast<uint32_t>(w.size() + 1));
        for (char16_t c : w) Append16(p, c);
        Append16(p, 0);
      }
    }
    // Padding each body keeps all the offsets in the table multiples of four.
    Pad4(p);
    props.emplace_back(id, std::move(p));
  }
  // The table must have its full size before bodies are appended, since their offsets are taken
  // from the end of sec. With 3 properties the first body starts at 8 + 24 = 32.
  uint32_t offset = 8 + 8 * static_cast<uint32_t>(props.size());
  sec.resize(offset, 0);
  uint32_t k = 0;
  for (const auto& [id, bytes] : props) {
    Put32(sec, 8 + 8 * k, id);
    Put32(sec, 12 + 8 * k, static_cast<uint32_t>(sec.size()));
    sec.insert(sec.end(), bytes.begin(), bytes.end());
    ++k;
  }
  Put32(sec, 0, static_cast<uint32_t>(sec.size()));
  Put32(sec, 4, static_cast<uint32_t>(props.size()));

  std::vector<BYTE> out(48, 0);
  Put16(out, 0, 0xFFFE);
  Put16(out, 2, 1);                  // version 1: VT_I8 values
  Put32(out, 4, 0x00020006);         // Win32, 6.0
  PutGuid(out, 8, st.clsid);
  Put32(out, 24, 1);
  PutGuid(out, 28, st.fmtid);
  Put32(out, 44, 48);
  out.insert(out.end(), sec.begin(), sec.end());
  return out;
}

bool SupportedType(WORD vt) {
  return vt == VT_I2 || vt == VT_I4 || vt == VT_I8 || vt == VT_LPSTR || vt == VT_LPWSTR ||
         vt == VT_FILETIME;
}

}  // namespace

HRESULT IStorage::CreatePropertySet(const FMTID& fmtid, const CLSID* clsid, DWORD flags,
                                    DWORD mode, IPropertyStoragePtr* out) {
  out->reset();
  std::shared_ptr<cfb::Node> n;
  HRESULT hr = CreateChild(FmtIdToPropStgName(fmtid), mode, cfb::kTypeStream, &n);
  if (FAILED(hr)) return hr;
  auto st = std::make_unique<PropState>();
  st->fmtid = fmtid;
  if (clsid) st->clsid = *clsid;
  st->flags = flags;
  // An empty but valid set goes into the node at once, so the stream can be parsed even if the
  // caller writes no property.
  n->data = SerializePropertySet(*st);
  *out = std::make_shared<IPropertyStorage>(file_, n, std::move(st), mode);
  return S_OK;
}

// Each call parses a state of its own. Two handles on one set do not see each other's changes, and
// the one that commits last replaces the whole stream.
HRESULT IStorage::OpenPropertySet(const FMTID& fmtid, DWORD mode, IPropertyStoragePtr* out) {
  out->reset();
  std::shared_ptr<cfb::Node> n;
  HRESULT hr = FindChild(FmtIdToPropStgName(fmtid), cfb::kTypeStream, mode, &n);
  if (FAILED(hr)) return hr;
  auto st = std::make_unique<PropState>();
  if (!ParsePropertySet(n->data, st.get())) return STG_E_DOCFILECORRUPT;
  *out = std::make_shared<IPropertyStorage>(file_, n, std::move(st), mode);
  return S_OK;
}

HRESULT IStorage::DeletePropertySet(const FMTID& fmtid) {
  return DestroyElement(FmtIdToPropStgName(fmtid));
}

HRESULT IStorage::EnumPropertySets(std::vector<STATPROPSETSTG>* out) {
  out->clear();
  std::vector<STATSTG> elements;
  HRESULT hr = EnumElements(&elements);
  if (FAILED(hr)) return hr;
  for (const auto& e : elements) {
    FMTID id;
    // Sets are recognized by their stream names; the content is not parsed, so fields other than
    // the id keep their defaults.
    if (e.type != STGTY_STREAM || !PropStgNameToFmtId(e.pwcsName, &id)) continue;
    STATPROPSETSTG s;
    s.fmtid = id;
    out->push_back(s);
  }
  return S_OK;
}

// ---- IPropertyStorage ----

IPropertyStorage::IPropertyStorage(std::shared_ptr<cfb::File> file, std::shared_ptr<cfb::Node> node,
                                   std::unique_ptr<State> state, DWORD mode)
    : file_(std::move(file)), node_(std::move(node)), state_(std::move(state)), mode_(mode) {}

// Hands over uncommitted changes while file_ is still held, so the file is marked dirty before its
// own destructor can run. Errors are lost here.
IPropertyStorage::~IPropertyStorage() {
  if (changed_) (void)Commit(STGC_DEFAULT);
}

HRESULT IPropertyStorage::ReadMultiple(const std::vector<PROPSPEC>& specs,
                                       std::vector<PROPVARIANT>* values) {
  values->assign(specs.size(), PROPVARIANT{});
  bool any = false;
  for (size_t i = 0; i < specs.size(); ++i) {
    PROPID id = specs[i].propid;
    if (specs[i].ulKind == PRSPEC_LPWSTR) {
      // The dictionary's id cannot belong to a value, so it serves as the mark for a name that was
      // not found.
      id = PID_DICTIONARY;
      for (const auto& [nid, name] : state_->names)
        if (SameName(name, specs[i].lpwstr)) {
          id = nid;
          break;
        }
      if (id == PID_DICTIONARY) continue;
    }
    auto it = state_->values.find(id);
    if (it == state_->values.end()) continue;
    (*values)[i] = it->second;
    any = true;
  }
  // Missing properties leave a default entry at their position; S_FALSE means that none was found.
  return any ? S_OK : S_FALSE;
}

HRESULT IPropertyStorage::WriteMultiple(const std::vector<PROPSPEC>& specs,
                                        const std::vector<PROPVARIANT>& values,
                                        PROPID first_named_id) {
  if ((mode_ & 3) == 0 || !file_->writable) return STG_E_ACCESSDENIED;
  if (specs.size() != values.size() || first_named_id < PID_FIRST_USABLE)
    return STG_E_INVALIDPARAMETER;
  // All specs and values are checked before the first change, so a refused call leaves the set as
  // it was.
  for (size_t i = 0; i < specs.size(); ++i) {
    if (!SupportedType(values[i].vt)) return STG_E_INVALIDPARAMETER;
    if (specs[i].ulKind == PRSPEC_PROPID &&
        (specs[i].propid < PID_FIRST_USABLE || specs[i].propid >= 0x80000000u))
      return STG_E_INVALIDPARAMETER;
    if (specs[i].ulKind == PRSPEC_LPWSTR && specs[i].lpwstr.empty()) return STG_E_INVALIDPARAMETER;
  }
  for (size_t i = 0; i < specs.size(); ++i) {
    PROPID id = specs[i].propid;
    if (specs[i].ulKind == PRSPEC_LPWSTR) {
      id = PID_DICTIONARY;
      for (const auto& [nid, name] : state_->names)
        if (SameName(name, specs[i].lpwstr)) id = nid;
      if (id == PID_DICTIONARY) {
        // A new name gets the first id from first_named_id upward that has neither a value nor a
        // name. If 2 and 3 are taken and the search starts at 2, it gets 4. The name is recorded
        // at once, so a repeat later in this call finds the same id.
        id = first_named_id;
        while (state_->values.count(id) || state_->names.count(id)) ++id;
        state_->names[id] = specs[i].lpwstr;
      }
    }
    state_->values[id] = values[i];
  }
  changed_ = true;
  return S_OK;
}

HRESULT IPropertyStorage::WritePropertyNames(const std::vector<PROPID>& ids,
                                             const std::vector<std::string>& names) {
  if ((mode_ & 3) == 0 || !file_->writable) return STG_E_ACCESSDENIED;
  if (ids.size() != names.size()) return STG_E_INVALIDPARAMETER;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] == PID_CODEPAGE) return STG_E_INVALIDPARAMETER;  // id 0 names the set
    state_->names[ids[i]] = names[i];
  }
  changed_ = true;
  return S_OK;
}

HRESULT IPropertyStorage::ReadPropertyNames(const std::vector<PROPID>& ids,
                                            std::vector<std::string>* names) {
  names->assign(ids.size(), std::string{});
  bool any = false;
  for (size_t i = 0; i < ids.size(); ++i) {
    auto it = state_->names.find(ids[i]);
    if (it == state_->names.end()) continue;
    (*names)[i] = it->second;
    any = true;
  }
  return any ? S_OK : S_FALSE;
}

// Replaces the stream content with the serialized state and marks the file dirty; the root
// storage's commit puts it on disk. If the stream was destroyed, the changes stay pending and each
// further call reports it again.
HRESULT IPropertyStorage::Commit(DWORD) {
  if (!changed_) return S_OK;
  if (!node_->attached) return STG_E_REVERTED;
  node_->data = SerializePropertySet(*state_);
  file_->dirty = true;
  changed_ = false;
  return S_OK;
}

HRESULT IPropertyStorage::Stat(STATPROPSETSTG* out) {
  *out = STATPROPSETSTG{};
  out->fmtid = state_->fmtid;
  out->clsid = state_->clsid;
  out->grfFlags = state_->flags;
  return S_OK;
}

}  // namespace platform
