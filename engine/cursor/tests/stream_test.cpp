// Table streams: the header bytes, loading by field name with conversions, mode 1 with record
// IDs and hashes, and damaged streams (cut at every byte, hostile lengths and sizes) refused
// with 11312 after the whole records before the damage.
#include <algorithm>
#include <cstring>

#include "engine/cursor/tests/cursor_test_util.h"
#include "engine/storage/varnexen_session.h"

namespace varnex {
namespace {

using testing::CodeOf;
using testing::Field;
using testing::Index;
using testing::TableChecker;

class StreamTest : public testing::CursorFixture {
 protected:
  // S: A integer (unique primary), B varchar(10), M memo.
  TVARNEXCursor* Source() {
    auto memo = Field(3, "M", dtBlob);
    memo.SubType = stMemo;
    return Create("S", {Field(1, "A", dtInteger), Field(2, "B", dtString, 10), memo}, {Index("", {1}, true)});
  }
  static void Add(TVARNEXCursor& c, std::int32_t A, const std::string& B, const std::string& M) {
    std::vector<std::uint8_t> r(c.RecordSize());
    c.InitRecord(r.data());
    c.PutField(1, r.data(), &A);
    if (B != "<null>") c.PutField(2, r.data(), B.c_str());
    if (!M.empty()) {
      c.OpenBlob(3, r.data(), 2);
      c.PutBlob(3, r.data(), 0, M.data(), static_cast<std::uint32_t>(M.size()));
    }
    c.AppendRecord(r.data());
  }
  // Every record in the active order as "field=value" texts.
  static std::vector<std::string> Rows(TVARNEXCursor& c) {
    std::vector<std::string> rows;
    std::vector<std::uint8_t> r(c.RecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == ReadOK) {
      std::string row;
      for (int pos = 1; pos <= c.FieldCount(); ++pos) {
        const TVARNEXFieldDefinition& d = *c.GetFieldDefinitionByPos(pos);
        row += d.FieldName.Get() + "=";
        if (r[d.Offset] == 0) {
          row += "<null> ";
          continue;
        }
        if (d.DataType == dtBlob) {
          std::string text(c.OpenBlob(d.FieldNum, r.data(), 1), '\0');
          if (!text.empty()) c.GetBlob(d.FieldNum, r.data(), 0, text.data(), static_cast<std::uint32_t>(text.size()));
          c.FreeBlob(d.FieldNum, r.data());
          row += text;
        } else if (d.DataType == dtString) {
          row += reinterpret_cast<const char*>(&r[d.Offset + 1u]);
        } else {
          std::int32_t v = 0;
          std::memcpy(&v, &r[d.Offset + 1u], 4);
          row += std::to_string(v);
        }
        row += " ";
      }
      rows.push_back(row);
    }
    return rows;
  }
  // The end of the values of one record that starts at At (fields A, B(10), M).
  static std::size_t SkipValues(const std::vector<std::uint8_t>& S, std::size_t At) {
    for (int f = 0; f < 3; ++f) {
      if (S[At++] == 0) continue;
      if (f == 0) {
        At += 4;
      } else if (f == 1) {
        At += 11;
      } else {
        std::uint32_t l = 0;
        std::memcpy(&l, &S[At], 4);
        At += 4 + l;
      }
    }
    return At;
  }
  static std::vector<std::uint8_t> Save(TVARNEXCursor& c, std::uint8_t Mode) {
    std::vector<std::uint8_t> s;
    const std::uint32_t size = c.SaveToStream(s, Mode, false);
    EXPECT_EQ(size, s.size());
    return s;
  }
  // The message of the 11312 a load raises ("" when it loads, the code otherwise).
  static std::string LoadError(TVARNEXCursor& c, const std::vector<std::uint8_t>& S, std::uint8_t Mode) {
    try {
      c.LoadFromStream(S.data(), static_cast<std::uint32_t>(S.size()), Mode, false, false);
    } catch (const EVARNEXEngineError& e) {
      return e.ErrorCode == VARNEX_LOADSTREAMERROR ? e.ErrorMessage : std::to_string(e.ErrorCode);
    }
    return "";
  }
};

TEST_F(StreamTest, HeaderHoldsTheSignatureDigestVersionAndFieldDescriptions) {
  TVARNEXCursor* s = Source();
  const auto bytes = Save(*s, 0);
  TMD5Digest digest;
  MD5String(DefaultEngineSignature, digest);
  ASSERT_GE(bytes.size(), 26u);
  EXPECT_EQ(std::memcmp(bytes.data(), &digest, 16), 0);
  const std::vector<std::uint8_t> version{0x64, 0xAF, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 16, bytes.begin() + 24), version);
  EXPECT_EQ(bytes[24], 3);
  EXPECT_EQ(bytes[25], 0);
  // A: integer, 4 bytes, no decimals, name "A".
  const std::vector<std::uint8_t> a{dtInteger, 4, 0, 0, 1, 'A'};
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 26, bytes.begin() + 32), a);
  // No records: the stream ends after the descriptions.
  EXPECT_EQ(bytes.size(), 26u + 6u + (5u + 1u) + (5u + 1u));
}

TEST_F(StreamTest, LoadsByFieldNameWithDefaultsAndConversions) {
  TVARNEXCursor* s = Source();
  Add(*s, 1, "x", "first memo");
  Add(*s, 2, "<null>", "");
  Add(*s, 3, "12345", std::string(70000, 'm'));
  const auto stream = Save(*s, 0);

  // Fields in another order, B wider, and C with a default.
  auto c = Field(4, "C", dtInteger);
  c.Default.Set("7");
  auto memo = Field(2, "M", dtBlob);
  memo.SubType = stMemo;
  TVARNEXCursor* t = Create("T", {Field(1, "B", dtString, 20), memo, Field(3, "A", dtInteger), c});
  t->LoadFromStream(stream.data(), static_cast<std::uint32_t>(stream.size()), 0, false, false);
  t->SetIndexPos(PhysicalOrderPosition);
  const std::vector<std::string> rows = Rows(*t);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], "B=x M=first memo A=1 C=7 ");
  EXPECT_EQ(rows[1], "B=<null> M=<null> A=2 C=7 ");
  EXPECT_EQ(rows[2], "B=12345 M=" + std::string(70000, 'm') + " A=3 C=7 ");
  EXPECT_EQ(TableChecker(*t).Check(), "");

  // A CHAR holding digits goes into an INTEGER; one that is not a number is refused.
  auto memo3 = memo;
  memo3.FieldNum = 3;
  TVARNEXCursor* n = Create("N", {Field(1, "A", dtInteger), Field(2, "B", dtInteger), memo3});
  EXPECT_EQ(LoadError(*n, stream, 0), "Invalid data value in stream data");
  EXPECT_EQ(n->TotalRecordCount(), 0);
  TVARNEXCursor* d = Create("D", {Field(1, "B", dtInteger)});
  std::vector<std::uint8_t> digits;
  {
    TVARNEXCursor* only = Create("O", {Field(1, "B", dtString, 10)});
    std::vector<std::uint8_t> r(only->RecordSize());
    only->InitRecord(r.data());
    only->PutField(1, r.data(), "12345");
    only->AppendRecord(r.data());
    digits = Save(*only, 0);
  }
  EXPECT_EQ(LoadError(*d, digits, 0), "");
  EXPECT_EQ(Rows(*d), std::vector<std::string>{"B=12345 "});

  // A name the table lacks: 9985 before any record.
  TVARNEXCursor* u = Create("U", {Field(1, "A", dtInteger)});
  EXPECT_EQ(LoadError(*u, stream, 0), std::to_string(VARNEX_OUTOFRANGE));
  EXPECT_EQ(u->TotalRecordCount(), 0);
}

TEST_F(StreamTest, ModeOneKeepsRecordIDsAndHashesAndComputesMissingHashes) {
  TVARNEXCursor* s = Source();
  for (int k = 1; k <= 5; ++k) Add(*s, k, "v" + std::to_string(k), k % 2 ? "memo" : "");
  // Slot 2 freed: IDs no longer follow the slots.
  testing::DeleteSlot(*s, 2);
  s->SetIndexPos(0);
  const auto stream = Save(*s, 1);
  TVARNEXCursor* t = Create("T", {Field(1, "A", dtInteger), Field(2, "B", dtString, 10),
                                  [] { auto m = Field(3, "M", dtBlob); m.SubType = stMemo; return m; }()},
                            {Index("", {1}, true)});
  ASSERT_EQ(LoadError(*t, stream, 1), "");
  auto ids = [](TVARNEXCursor& c) {
    std::vector<std::pair<std::int32_t, std::string>> out;
    std::vector<std::uint8_t> r(c.RecordSize());
    c.SetIndexPos(0);
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == ReadOK) {
      const TMD5Digest h = TVARNEXCursor::GetRecordHash(r.data());
      out.emplace_back(TVARNEXCursor::GetRecordID(r.data()), std::string(reinterpret_cast<const char*>(&h), 16));
    }
    return out;
  };
  EXPECT_EQ(ids(*t), ids(*s));
  EXPECT_EQ(Rows(*t), Rows(*s));
  EXPECT_EQ(TableChecker(*t).Check(), "");

  // The same stream as an engine of version 41700 writes it: no hashes, so they are computed.
  std::vector<std::uint8_t> old(stream.begin(), stream.begin() + 16);
  const std::int64_t v41700 = 41700;
  old.insert(old.end(), reinterpret_cast<const std::uint8_t*>(&v41700), reinterpret_cast<const std::uint8_t*>(&v41700) + 8);
  std::size_t at = 24;
  std::size_t descriptions = at + 2;
  for (int f = 0; f < 3; ++f) descriptions += 5u + stream[descriptions + 4];
  old.insert(old.end(), stream.begin() + 24, stream.begin() + static_cast<long>(descriptions));
  at = descriptions;
  while (at < stream.size()) {
    old.insert(old.end(), stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at) + 8);
    at += 8 + 16;  // the hash is left out
    const std::size_t values = at;
    at = SkipValues(stream, at + 1);  // after the status
    old.insert(old.end(), stream.begin() + static_cast<long>(values), stream.begin() + static_cast<long>(at));
  }
  TVARNEXCursor* h = Create("H", {Field(1, "A", dtInteger), Field(2, "B", dtString, 10),
                                  [] { auto m = Field(3, "M", dtBlob); m.SubType = stMemo; return m; }()},
                            {Index("", {1}, true)});
  ASSERT_EQ(LoadError(*h, old, 1), "");
  EXPECT_EQ(ids(*h), ids(*s));
}

// Every cut through a valid stream loads the whole records before it; a cut off a record
// boundary is refused with the message of where it ends.
TEST_F(StreamTest, EveryCutIsRefusedOrEndsOnARecordBoundary) {
  TVARNEXCursor* s = Source();
  Add(*s, 1, "one", "memo one");
  Add(*s, 2, "<null>", "");
  Add(*s, 3, "three", "m");
  for (std::uint8_t mode : {std::uint8_t{0}, std::uint8_t{1}}) {
    const auto stream = Save(*s, mode);
    const std::size_t header = mode == 1 ? 25 : 0;
    // Record boundaries: after the descriptions, and after each record.
    std::vector<std::size_t> ends;
    std::size_t at = 26 + 6 + 6 + 6;
    ends.push_back(at);
    for (int rec = 0; rec < 3; ++rec) {
      at = SkipValues(stream, at + header);
      ends.push_back(at);
    }
    ASSERT_EQ(ends.back(), stream.size());
    std::map<std::string, int> messages;
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
      TVARNEXCursor* t = Create("T", {Field(1, "A", dtInteger), Field(2, "B", dtString, 10),
                                      [] { auto m = Field(3, "M", dtBlob); m.SubType = stMemo; return m; }()});
      const std::vector<std::uint8_t> part(stream.begin(), stream.begin() + static_cast<long>(cut));
      const std::string error = LoadError(*t, part, mode);
      const auto boundary = std::find(ends.begin(), ends.end(), cut);
      if (boundary != ends.end()) {
        EXPECT_EQ(error, "") << cut;
        EXPECT_EQ(t->TotalRecordCount(), boundary - ends.begin()) << cut;
      } else {
        EXPECT_NE(error, "") << cut;
        const auto before = std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin() - 1;
        EXPECT_EQ(t->TotalRecordCount(), std::max<std::ptrdiff_t>(before, 0)) << cut;
        ++messages[error];
      }
      EXPECT_EQ(TableChecker(*t).Check(), "");
      t->CloseCursor();
      t->DeleteTable();
      delete t;
    }
    std::set<std::string> expected{"Invalid signature in stream data",
                                   "Invalid engine version number in stream data",
                                   "Invalid field count in stream data",
                                   "Invalid field definitions in stream data",
                                   "Invalid NULL byte in stream data",
                                   "Invalid data value in stream data",
                                   "Invalid BLOB field size in stream data",
                                   "Invalid BLOB data value in stream data"};
    if (mode == 1) expected.insert("Invalid record header in stream data");
    std::set<std::string> seen;
    for (auto& [m, n] : messages) seen.insert(m);
    EXPECT_EQ(seen, expected) << int(mode);
  }
}

// Values a hostile stream may carry: each refused before use.
// A damaged string value without its zero, widened on load, ends where the stored value ends:
// nothing of the wider value read before it (the record's previous field) is appended.
TEST_F(StreamTest, AStringWithoutItsZeroTakesNothingOfTheValueBefore) {
  TVARNEXCursor* s = Create("S", {Field(1, "W", dtString, 30), Field(2, "B", dtString, 10)});
  std::vector<std::uint8_t> r(s->RecordSize());
  s->InitRecord(r.data());
  s->PutField(1, r.data(), std::string(30, 'w').c_str());
  s->PutField(2, r.data(), "b");
  s->AppendRecord(r.data());
  auto stream = Save(*s, 0);
  // W's 31 bytes, B's presence byte, then B's 11 bytes, all made non-zero.
  const std::string w(30, 'w');
  const auto at = std::search(stream.begin(), stream.end(), w.begin(), w.end());
  ASSERT_NE(at, stream.end());
  const std::size_t b = static_cast<std::size_t>(at - stream.begin()) + 32;
  ASSERT_EQ(b + 11, stream.size());
  std::fill(stream.begin() + static_cast<long>(b), stream.end(), 'B');
  TVARNEXCursor* t = Create("T", {Field(1, "W", dtString, 30), Field(2, "B", dtString, 20)});
  EXPECT_EQ(LoadError(*t, stream, 0), "");
  EXPECT_EQ(Rows(*t), std::vector<std::string>{"W=" + w + " B=BBBBBBBBBBB "});
}

TEST_F(StreamTest, HostileCountsLengthsAndSizesAreRefused) {
  TVARNEXCursor* s = Source();
  Add(*s, 1, "one", "memo");
  const auto stream = Save(*s, 0);
  const std::size_t blobLength = stream.size() - 4 - 4;  // the memo's length field
  struct Case {
    const char* name;
    std::size_t at;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  const std::vector<Case> cases{
      {"foreign signature", 0, {0x00}, "Invalid signature in stream data"},
      {"1025 fields", 24, {0x01, 0x04}, "Invalid field count in stream data"},
      {"size 65535", 27, {0xFF, 0xFF}, "Invalid field definitions in stream data"},
      {"an integer of 2 bytes", 27, {0x02, 0x00}, "Invalid field definitions in stream data"},
      {"type 99", 26, {99}, "Invalid field definitions in stream data"},
      {"size 514 of a string", 33, {0x02, 0x02}, "Invalid field definitions in stream data"},
      {"name past the end", 30, {0xFF}, "Invalid field definitions in stream data"},
      {"negative blob length", blobLength, {0xFF, 0xFF, 0xFF, 0xFF}, "Invalid BLOB data value in stream data"},
      {"blob length past the end", blobLength, {0x05, 0x00, 0x00, 0x00}, "Invalid BLOB data value in stream data"},
      {"blob length 2^31-1", blobLength, {0xFF, 0xFF, 0xFF, 0x7F}, "Invalid BLOB data value in stream data"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bad = stream;
    ASSERT_LE(c.at + c.bytes.size(), bad.size()) << c.name;
    std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<long>(c.at));
    TVARNEXCursor* t = Create("T", {Field(1, "A", dtInteger), Field(2, "B", dtString, 10),
                                    [] { auto m = Field(3, "M", dtBlob); m.SubType = stMemo; return m; }()});
    EXPECT_EQ(LoadError(*t, bad, 0), c.message) << c.name;
    EXPECT_EQ(t->TotalRecordCount(), 0) << c.name;
    t->CloseCursor();
    t->DeleteTable();
    delete t;
  }
  // The engine's own stream before the changes loads.
  TVARNEXCursor* t = Create("T", {Field(1, "A", dtInteger), Field(2, "B", dtString, 10),
                                  [] { auto m = Field(3, "M", dtBlob); m.SubType = stMemo; return m; }()});
  EXPECT_EQ(LoadError(*t, stream, 0), "");
  EXPECT_EQ(t->TotalRecordCount(), 1);
}

}  // namespace
}  // namespace varnex
