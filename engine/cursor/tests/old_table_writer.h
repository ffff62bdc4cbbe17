// Test writer of tables in the old formats (versions 0..5), built from their layout tables
// (varnexcu_upgrade.cpp): data file, index file and blob file as bytes.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/storage/varnexen_fields.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_text.h"

namespace varnex::testing {

// Builds a small table of a chosen old version in memory and writes it out as files. A caller
// fills the public settings, fields, indexes and rows, calls Build and then WriteTo. Build lays
// out the records first, since placing their blob contents yields the block references, the free
// record chain and the free block head that the file headers need. Width and Offsets fix the
// record layout for both the field definitions and the record images, so the two agree. Each
// finished piece is scrambled last when Encrypted is set, with the data file header as the
// exception.
class OldTable {
 public:
  struct FieldDef {
    FieldDef(std::uint16_t N, std::string Nm, std::uint8_t T, std::uint8_t St = 0, std::uint8_t L = 0,
             std::uint8_t D = 0)
        : Num(N), Name(std::move(Nm)), Type(T), SubType(St), Length(L), Decimals(D) {}
    std::uint16_t Num;
    std::string Name;
    std::uint8_t Type, SubType = 0, Length = 0, Decimals = 0;
    std::string Minimum, Maximum, Default;
    // Which of these reach the file depends on the version: Required is written for all,
    // BcdDecimals from version 3 and CharCase from version 4.
    std::uint8_t Required = 0, CharCase = 0, BcdDecimals = 0;
  };
  struct IndexDef {
    IndexDef() = default;
    IndexDef(std::string N, std::vector<std::uint16_t> F, bool U = false, bool D = false)
        : Name(std::move(N)), Fields(std::move(F)), Unique(U), Descending(D) {}
    std::string Name;
    std::vector<std::uint16_t> Fields;
    bool Unique = false, Descending = false, CaseInsensitive = false;
    // Written from version 3 on; the shorter index entries of versions 0..2 have no byte for it.
    std::uint8_t Compression = 0;
  };
  struct Row {
    Row() = default;
    Row(std::uint8_t S, std::int32_t I, std::map<int, std::string> V) : Status(S), ID(I), Values(std::move(V)) {}
    std::uint8_t Status = 0;
    std::int32_t ID = 0;
    // Field position (1-based) -> value bytes (DataSize; for a BCD of versions 0..4 the packed
    // 64-bit value; for a blob its contents). A field not listed is null.
    std::map<int, std::string> Values;
  };

  explicit OldTable(int Version) : version(Version) {}

  int version;
  std::int32_t BlockSize = 128, LastAutoInc = 0, LastBlobSignature = 0;
  std::uint16_t Language = 0, Sort = 0;
  std::string Description = "old table";
  bool Encrypted = false;
  std::string Password;
  std::vector<FieldDef> Fields;
  // Entry 0 is the primary index (no fields: none defined by the user).
  std::vector<IndexDef> Indexes{IndexDef{}};
  bool WithIndexFile = true;
  std::vector<std::uint16_t> TextFields;  // version 5
  std::vector<std::string> StopWords;     // version 5: stored text parameters when not empty
  std::vector<Row> Rows;

  // Gives the raw bytes in the machine's own order, so the argument's type decides the stored
  // width: an std::int32_t gives four bytes, an std::int64_t eight.
  template <typename T>
  static std::string Bytes(T Value) {
    return std::string(reinterpret_cast<const char*>(&Value), sizeof Value);
  }

  // Asks the engine's own SetFieldDataSize, so the sizes here follow the current definition rules;
  // Width then adjusts them to the old record.
  static std::uint16_t DataSize(const FieldDef& F) {
    TVARNEXFieldDefinition d{};
    d.DataType = F.Type;
    d.SubType = F.SubType;
    d.Length = F.Length;
    SetFieldDataSize(d);
    return d.DataSize;
  }
  bool IsAutoInc(const FieldDef& F) const { return F.Type == dtInteger && F.SubType == stAutoInc; }
  // Bytes of the field in an old record.
  std::uint32_t Width(const FieldDef& F) const {
    // An auto-increment field has no leading null flag byte; its value starts right at the field's
    // offset.
    if (IsAutoInc(F)) return DataSize(F);
    // A flag byte and a 4-byte block reference, joined in version 4 by a 4-byte signature.
    if (F.Type == dtBlob) return version == 5 ? DataSize(F) + 1u : version == 4 ? 9u : 5u;
    if (F.Type == dtBCD && version <= 4) return 9;
    return DataSize(F) + 1u;
  }
  // One entry more than there are fields: the last is the record length. Fields start at 9, after
  // the status byte, the record number and the record ID. In version 3 a blob followed by a BCD
  // gives 9, 14, 23.
  std::vector<std::uint32_t> Offsets() const {
    std::vector<std::uint32_t> out;
    std::uint32_t at = 9;
    for (const auto& f : Fields) {
      out.push_back(at);
      at += Width(f);
    }
    out.push_back(at);
    return out;
  }
  int BlobFieldCount() const {
    return static_cast<int>(std::count_if(Fields.begin(), Fields.end(), [](const FieldDef& f) { return f.Type == dtBlob; }));
  }

  // A link or reference to block B (from 1) as this version stores it.
  std::int32_t Link(std::int32_t B) const { return B == 0 || version >= 5 ? B : 512 + (B - 1) * BlockSize; }

  void Build() {
    // Cleared so that Build can run again after the settings change; a stale block number would
    // keep Chain from adding the free blocks.
    FreeBlock = 0;
    dat.clear();
    idx.clear();
    blb.clear();
    const auto offsets = Offsets();
    const std::uint32_t recordLength = offsets.back();
    // Blob blocks first: the records refer to them.
    std::vector<std::string> blocks;
    std::vector<std::string> images;
    std::int32_t freeHead = 0;
    for (std::size_t r = 0; r < Rows.size(); ++r) {
      const Row& row = Rows[r];
      // Starts as zeros, so a field skipped below keeps a zero flag byte and reads as null.
      std::string image(recordLength, '\0');
      image[0] = static_cast<char>(row.Status);
      const std::int32_t number = static_cast<std::int32_t>(r) + 1;
      std::memcpy(&image[1], &number, 4);
      std::memcpy(&image[5], &row.ID, 4);
      // A row with status 1 is free: its number bytes hold the previous free record instead of its
      // own number. With rows 2 and 5 free, row 2 holds 0, row 5 holds 2, and the header's head is
      // 5.
      if (row.Status == 1) {
        std::memcpy(&image[1], &freeHead, 4);
        freeHead = number;
      }
      int blobOrdinal = 0;
      for (std::size_t i = 0; i < Fields.size(); ++i) {
        const FieldDef& f = Fields[i];
        char* at = &image[offsets[i]];
        // Counted before the null test, so a blob field keeps its ordinal whether or not earlier
        // blobs of the row are null.
        if (f.Type == dtBlob) ++blobOrdinal;
        auto v = row.Values.find(static_cast<int>(i) + 1);
        if (v == row.Values.end()) continue;
        if (IsAutoInc(f)) {
          std::memcpy(at, v->second.data(), std::min<std::size_t>(v->second.size(), DataSize(f)));
        } else if (f.Type == dtBlob) {
          // The second blob field of the third row gets 2 * 10 + 2 = 22. Signatures stay distinct
          // as long as a row has at most ten blob fields. Before version 4 the blocks carry 0 and
          // the record has no signature.
          const std::int32_t signature = version >= 4 ? static_cast<std::int32_t>(r) * 10 + blobOrdinal : 0;
          const std::int32_t first = Chain(v->second, signature, blocks);
          at[0] = 1;
          // Block 3 with 128-byte blocks is stored as 512 + 2 * 128 = 768 up to version 4, and as
          // plain 3 in version 5.
          const std::int32_t ref = Link(first);
          std::memcpy(at + 1, &ref, 4);
          if (version >= 4) std::memcpy(at + 5, &signature, 4);
        } else {
          at[0] = 1;
          // A longer value is cut to the field's width so that it cannot run into the next field;
          // a shorter one leaves zeros behind it.
          std::memcpy(at + 1, v->second.data(), std::min<std::size_t>(v->second.size(), Width(f) - 1));
        }
      }
      images.push_back(image);
    }

    // Data file.
    std::string h(127, '\0');
    Put(h, 0, std::int32_t{1});
    Put(h, 4, BlockSize);
    h[8] = static_cast<char>(version);
    Put(h, 9, freeHead);
    // The number after the last record, with free rows counted as well.
    Put(h, 13, static_cast<std::int32_t>(Rows.size()) + 1);
    Put(h, 17, LastAutoInc);
    Put(h, 21, static_cast<std::uint16_t>(recordLength));
    Put(h, 23, static_cast<std::uint16_t>(Fields.size()));
    Put(h, 25, static_cast<std::uint16_t>(BlobFieldCount()));
    PutText(h, 35, 51, Description);
    h[86] = Encrypted ? 1 : 0;
    PutText(h, 87, 16, Password);
    // Scrambles the two text bodies over their full width, padding included. Their length bytes at
    // 35 and 87 and the rest of the header, with the version and the encryption flag, stay
    // readable.
    if (Encrypted) {
      ScrambleBuffer(&h[36], 50, TVARNEXCursor::LegacyTextScrambleUp, TVARNEXCursor::LegacyTextScrambleDown);
      ScrambleBuffer(&h[88], 15, TVARNEXCursor::LegacyTextScrambleUp, TVARNEXCursor::LegacyTextScrambleDown);
    }
    Put(h, 103, Language);
    Put(h, 105, Sort);
    Put(h, 107, std::uint16_t{1});
    // Taken as the caller set it, like LastAutoInc; neither is worked out from the rows.
    Put(h, 112, LastBlobSignature);
    std::string defs;
    const std::size_t defSize = version <= 2 ? 265 : 768;
    for (std::size_t i = 0; i < Fields.size(); ++i) {
      const FieldDef& f = Fields[i];
      std::string d(defSize, '\0');
      Put(d, 0, f.Num);
      PutText(d, 2, 31, f.Name);
      PutText(d, 33, 51, "");
      d[84] = static_cast<char>(f.Type);
      d[85] = static_cast<char>(f.SubType);
      d[86] = static_cast<char>(f.Length);
      d[87] = static_cast<char>(f.Decimals);
      // From version 3 the offset, the required flag and the texts sit two bytes further on, which
      // makes room for the decimals byte at 89.
      const std::size_t texts = version <= 2 ? 92 : 94;
      if (version <= 2) {
        Put(d, 88, static_cast<std::uint16_t>(offsets[i]));
        d[90] = static_cast<char>(f.Required);
      } else {
        d[89] = static_cast<char>(f.BcdDecimals);
        Put(d, 90, static_cast<std::uint16_t>(offsets[i]));
        d[92] = static_cast<char>(f.Required);
        if (version >= 4) d[93] = static_cast<char>(f.CharCase);
      }
      PutText(d, texts, 51, f.Minimum);
      PutText(d, texts + 51, 51, f.Maximum);
      PutText(d, texts + 102, 51, f.Default);
      defs += d;
    }
    Scramble(defs);
    dat = h + defs;
    for (auto& image : images) {
      Scramble(image);
      dat += image;
    }

    // Index file.
    if (WithIndexFile) {
      const std::size_t headerSize = version <= 2 ? 2560 : 4096, entry = version <= 2 ? 76 : 120;
      std::string ih(headerSize, '\0');
      Put(ih, 0, std::int32_t{1});
      ih[8] = static_cast<char>(version);
      // Entry 0 is not counted, so Indexes must keep at least that one entry, even without fields.
      ih[13] = static_cast<char>(Indexes.size() - 1);
      for (std::size_t p = 0; p < Indexes.size(); ++p) {
        const IndexDef& x = Indexes[p];
        // Entries are not checked against the fixed areas behind them. In version 5, 32 entries
        // end at 14 + 32 * 120 = 3854, ahead of the text field count at 3891; a 33rd would overlap
        // it.
        const std::size_t at = 14 + p * entry;
        const bool v3 = version >= 3;
        PutText(ih, at, 31, x.Name);
        ih[at + (v3 ? 33 : 32)] = x.Descending ? 1 : 0;
        ih[at + (v3 ? 34 : 33)] = x.CaseInsensitive ? 1 : 0;
        ih[at + (v3 ? 35 : 34)] = x.Unique ? 1 : 0;
        if (v3) ih[at + 36] = static_cast<char>(x.Compression);
        ih[at + (v3 ? 37 : 35)] = static_cast<char>(x.Fields.size());
        for (std::size_t k = 0; k < x.Fields.size(); ++k) Put(ih, at + (v3 ? 54 : 36) + 2 * k, x.Fields[k]);
      }
      // Marks that no primary index was defined. Versions 0..2 show this just by entry 0's field
      // count of zero.
      if (version >= 3 && Indexes[0].Fields.empty()) ih[3978] = 1;
      std::string pages;
      if (version == 5) {
        ih[3891] = static_cast<char>(TextFields.size());
        for (std::size_t k = 0; k < TextFields.size(); ++k) Put(ih, 3908 + 2 * k, TextFields[k]);
        if (!StopWords.empty()) {
          // The payload is the word count, each word behind its length, then two 32-byte character
          // sets, each behind its own length.
          std::string payload = Bytes(static_cast<std::int32_t>(StopWords.size()));
          for (const auto& w : StopWords) payload += Bytes(static_cast<std::int32_t>(w.size())) + w;
          for (int set = 0; set < 2; ++set) {
            std::string bits(32, '\0');
            // Blanks separate words; letters and digits make them.
            for (int c = 0; c < 256; ++c) {
              const bool on = set == 0 ? c == ' ' : std::isalnum(c) != 0;
              // Character c is bit c % 8 of byte c / 8: a blank (32) sets bit 0 of byte 4, and 'A'
              // (65) bit 1 of byte 8.
              if (on) bits[static_cast<std::size_t>(c / 8)] = static_cast<char>(bits[static_cast<std::size_t>(c / 8)] | (1 << (c % 8)));
            }
            payload += Bytes(std::int32_t{32}) + bits;
          }
          // Spread over pages of 4096 - 13 data bytes; an odd split shows the chain is followed.
          const std::size_t space = 4096 - 13;
          const std::size_t count = (payload.size() + space - 1) / space;
          for (std::size_t q = 0; q < count; ++q) {
            std::string page(4096, '\0');
            page[0] = 4;
            // Pages count from 1, right after the header, and 0 ends the chain. A payload of 5000
            // bytes takes two: page 1 holds 4083 bytes and links to 2, page 2 holds the other 917
            // and links to 0.
            const std::int32_t next = q + 1 < count ? static_cast<std::int32_t>(q) + 2 : 0;
            Put(page, 7, next);
            const std::string part = payload.substr(q * space, space);
            std::memcpy(&page[13], part.data(), part.size());
            Scramble(page);
            pages += page;
          }
          Put(ih, 3950, std::int32_t{1});
        }
      }
      // Has to follow the last write into the header, including the first page number at 3950;
      // bytes put in later would stay plain.
      Scramble(ih);
      idx = ih + pages;
    }

    // Blob file.
    if (BlobFieldCount() > 0) {
      std::string bh(512, '\0');
      Put(bh, 0, std::int32_t{1});
      bh[8] = static_cast<char>(version);
      Put(bh, 9, Link(FreeBlock));
      Put(bh, 13, Link(static_cast<std::int32_t>(blocks.size()) + 1));
      Scramble(bh);
      blb = bh;
      for (auto& b : blocks) {
        // The 18-byte block header and the block's data are scrambled as two separate buffers.
        std::string head = b.substr(0, 18), rest = b.substr(18);
        Scramble(head);
        Scramble(rest);
        blb += head + rest;
      }
    }
  }

  void WriteTo(const std::string& Folder, const std::string& Name) const {
    auto write = [&](const std::string& Ext, const std::string& Bytes) {
      // A table without index file or blob fields leaves that file out; one already there under
      // the same name is not removed.
      if (Bytes.empty()) return;
      std::ofstream(Folder + "/" + Name + Ext, std::ios::binary).write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    };
    write(".dat", dat);
    write(".idx", idx);
    write(".blb", blb);
  }

  // Blocks not in any chain are appended as free blocks and linked when FreeBlocks > 0.
  int FreeBlocks = 0;
  std::string dat, idx, blb;

 private:
  template <typename T>
  static void Put(std::string& S, std::size_t At, T Value) {
    std::memcpy(&S[At], &Value, sizeof Value);
  }
  // Stores a length byte and then the text, cut to Width - 1 bytes. The rest of the slot is left
  // as it was, which is zeros in the buffers used here.
  static void PutText(std::string& S, std::size_t At, std::size_t Width, const std::string& Text) {
    const std::size_t n = std::min(Text.size(), Width - 1);
    S[At] = static_cast<char>(n);
    std::memcpy(&S[At + 1], Text.data(), n);
  }
  void Scramble(std::string& S) const {
    if (Encrypted) ScrambleBuffer(S.data(), S.size(), TVARNEXCursor::LegacyDataScrambleUp, TVARNEXCursor::LegacyDataScrambleDown);
  }
  // Appends the chain of Contents; its first block number.
  std::int32_t Chain(const std::string& Contents, std::int32_t Signature, std::vector<std::string>& Blocks) {
    // BlockSize must be above 18, the size of the block header; the default 128 leaves 110 bytes
    // of data.
    const std::size_t space = static_cast<std::size_t>(BlockSize) - 18;
    // Empty contents still take one block, so an empty blob has a reference and differs from a
    // null one. With 110 bytes per block, 250 bytes take three: 110, 110 and 30.
    const std::size_t count = std::max<std::size_t>(1, (Contents.size() + space - 1) / space);
    const std::int32_t first = static_cast<std::int32_t>(Blocks.size()) + 1;
    for (std::size_t k = 0; k < count; ++k) {
      std::string b(static_cast<std::size_t>(BlockSize), '\0');
      // A block's number is its place in Blocks plus one, so the chain's blocks must be appended
      // in a row for these links to hold.
      const std::int32_t number = first + static_cast<std::int32_t>(k);
      Put(b, 0, Link(k == 0 ? 0 : number - 1));
      Put(b, 4, Link(k + 1 < count ? number + 1 : 0));
      const std::string part = Contents.substr(std::min(Contents.size(), k * space), space);
      Put(b, 8, static_cast<std::uint16_t>(part.size()));
      Put(b, 10, Signature);
      Put(b, 14, static_cast<std::int32_t>(Contents.size()));
      std::memcpy(&b[18], part.data(), part.size());
      Blocks.push_back(b);
    }
    // Runs once per Build, as FreeBlock is set by the first free block. With FreeBlocks at 2 after
    // a one-block chain, blocks 2 and 3 are free, 2 links to 3 and 3 to 0, and the next chain
    // starts at block 4.
    if (FreeBlocks > 0 && FreeBlock == 0) {
      // Free blocks after the first chain.
      for (int k = 0; k < FreeBlocks; ++k) {
        std::string b(static_cast<std::size_t>(BlockSize), '\0');
        const std::int32_t number = static_cast<std::int32_t>(Blocks.size()) + 1;
        Put(b, 4, Link(k + 1 < FreeBlocks ? number + 1 : 0));
        Blocks.push_back(b);
        if (k == 0) FreeBlock = number;
      }
    }
    return first;
  }
  // Head of the free block chain, by number; 0 means there is none. Build passes it through Link
  // for the blob header.
  std::int32_t FreeBlock = 0;
};

}  // namespace varnex::testing
