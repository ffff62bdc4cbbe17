// Damaged index files through the cursor: random bytes of the pages (tree and text-parameter
// chain) are changed, the table is opened and walked. Every case ends in records or an engine
// error, never a crash, an endless walk or a read outside a buffer (run under the sanitizers).
#include <random>

#include "engine/cursor/tests/cursor_test_util.h"

namespace varnex {
namespace {

using testing::Field;
using testing::Index;
using testing::ReadWholeFile;
using testing::RecordImage;
using testing::TestWriter;
using testing::WriteWholeFile;

class CursorFuzzTest : public testing::CursorFixture {};

TEST_F(CursorFuzzTest, DamagedIndexPagesGiveRecordsOrAnEngineError) {
  TVARNEXCursor* c = Create("T", {Field(1, "V", dtInteger), Field(2, "S", dtString, 20)},
                            {Index("ByV", {1}), Index("ByS", {2})}, true, 0, 1024);
  {
    TestWriter w(*c, false);
    std::mt19937 rng(3);
    for (int k = 0; k < 600; ++k)
      w.Append(RecordImage(*c).Int(1, static_cast<std::int32_t>(rng() % 1000)).Str(2, "s" + std::to_string(rng())).Bytes());
    TVARNEXLocaleStringList words;
    for (int k = 0; k < 200; ++k) words.Add("stop" + std::to_string(k));
    c->SetTextIndexParams(&words, {}, {});
  }
  c->CloseCursor();
  const std::vector<std::uint8_t> original = ReadWholeFile(dir.Path("T.idx"));
  ASSERT_GT(original.size(), static_cast<std::size_t>(IndexFileHeaderSize) + 4 * 1024);
  std::mt19937 rng(11);
  int errors = 0;
  for (int round = 0; round < 1000; ++round) {
    std::vector<std::uint8_t> damaged = original;
    const int changes = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < changes; ++k) {
      const std::size_t at = IndexFileHeaderSize + rng() % (damaged.size() - IndexFileHeaderSize);
      damaged[at] = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0 : rng());
    }
    WriteWholeFile(dir.Path("T.idx"), damaged);
    c->Exclusive = true;
    try {
      c->OpenCursor();
      std::vector<std::uint8_t> r(c->RecordSize());
      for (std::uint8_t p : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{0}}) {
        c->SetIndexPos(p);
        c->SetToBegin();
        for (int k = 0; k < 700 && c->GetNextRecord(r.data()) == 0; ++k) {
        }
        c->SetToEnd();
        for (int k = 0; k < 50 && c->GetPriorRecord(r.data()) == 0; ++k) {
        }
        c->SetToRecordNumber(300);
        std::vector<std::uint8_t> key(c->KeySize());
        c->GetKeyValues(RecordImage(*c).Int(1, 500).Str(2, "s5").Bytes().data(), key.data());
        c->FindKey(key.data(), true, false);
        c->CountKeysInRange(key.data(), key.data());
      }
      c->TextStopWords();
      const std::int32_t root = c->TableManager->GetRootPageNumber(1);
      if (root) c->VerifyIndexPage(root, nullptr, -1);
    } catch (const EVARNEXEngineError&) {
      ++errors;
    }
    try {
      c->CloseCursor();
    } catch (const EVARNEXEngineError&) {
    }
  }
  EXPECT_GT(errors, 0);     // the damage was noticed at least sometimes
  EXPECT_LT(errors, 900);   // and many walks ran over damaged pages
  WriteWholeFile(dir.Path("T.idx"), original);
  c->OpenCursor();
  EXPECT_EQ(testing::TableChecker(*c).Check(), "");
}

}  // namespace
}  // namespace varnex
