// The schema upgrade's road at full size: two columns added to a table of 50,000 rows keep
// every row with its record ID and auto-increment value.
#include "engine/cursor/tests/cursor_test_util.h"

namespace varnex {
namespace {

using testing::Field;
using testing::Index;
using testing::TableChecker;

class AlterLargeTest : public testing::CursorFixture {};

TEST_F(AlterLargeTest, TwoColumnsAddedToFiftyThousandRows) {
  auto n = Field(3, "N", dtInteger);
  // The loop below never puts a value in N, so the numbers compared later are the ones given out
  // on append.
  n.SubType = stAutoInc;
  TVARNEXCursor* c = Create("T", {Field(1, "CODE", dtString, 12), Field(2, "NAME", dtString, 20), n},
                            {Index("", {1}, true), Index("ByName", {2})});
  std::vector<std::uint8_t> r(c->RecordSize());
  for (int i = 0; i < 50000; ++i) {
    c->InitRecord(r.data());
    c->PutField(1, r.data(), ("C" + std::to_string(i)).c_str());
    // Names repeat every 977 rows, so each ByName key is shared by 51 or 52 records.
    c->PutField(2, r.data(), ("N" + std::to_string(i % 977)).c_str());
    c->AppendRecord(r.data());
  }
  // Leaves holes at the start, in the middle and near the end: 50,000 - 4 = 49,996 rows remain.
  for (std::int32_t slot : {1, 2, 25000, 49999}) testing::DeleteSlot(*c, slot);
  // Record ID -> CODE, NAME and N.
  auto rows = [](TVARNEXCursor& t) {
    // Keyed by record ID, not slot, so the comparison still holds if the restructure moves rows to
    // other slots.
    std::map<std::int32_t, std::string> out;
    std::vector<std::uint8_t> image(t.TableManager->RecordSize());
    for (std::int32_t slot = 1; slot <= t.PhysicalRecordsUsed(); ++slot) {
      t.ReadRecord(slot, true, false, image.data(), 0);
      if (image[0] != RecordActive) continue;
      std::int32_t autoInc = 0;
      bool blank = false;
      // Field offsets are looked up on every call because the record layout can differ after the
      // alter. The text begins one byte past the field's offset.
      t.GetField(3, image.data(), &autoInc, blank);
      out[TVARNEXCursor::GetRecordID(image.data())] =
          std::string(reinterpret_cast<const char*>(&image[t.GetFieldDefinition(1)->Offset + 1u])) + " " +
          reinterpret_cast<const char*>(&image[t.GetFieldDefinition(2)->Offset + 1u]) + " " + std::to_string(autoInc);
    }
    return out;
  };
  const auto before = rows(*c);
  ASSERT_EQ(before.size(), 49996u);
  const std::int32_t lastAutoInc = c->LastAutoIncID();

  std::vector<TVARNEXFieldDefinition> fields;
  // Definitions are copied by value while the cursor is open, since it is closed before the alter.
  for (int i = 1; i <= c->PhysicalFieldCount(); ++i) fields.push_back(*c->GetPhysicalFieldDefinitionByPos(i));
  std::vector<TVARNEXIndexDefinition> indexes(32);
  // The bound is inclusive: position 0 holds the primary index and IndexCount leaves it out, so
  // here positions 0 and 1 are copied.
  for (int p = 0; p <= c->IndexCount(); ++p) indexes[p] = *c->GetIndexDefinition(p);
  const std::uint8_t indexCount = c->IndexCount();
  c->CloseCursor();
  fields.push_back(Field(4, "QTY", dtInteger));
  fields.push_back(Field(5, "NOTE", dtString, 10));
  // The -1 passes no new last auto-increment value; the check after reopening expects the old one
  // to survive.
  c->AlterTable(0, 1, 0, false, "", "test table", 4096, 512, -1, nullptr, {}, {}, true, false, true,
                static_cast<std::uint16_t>(fields.size()), fields, indexCount, indexes);
  c->OpenCursor();
  EXPECT_EQ(c->FieldCount(), 5);
  EXPECT_EQ(c->LastAutoIncID(), lastAutoInc);
  EXPECT_EQ(c->TotalRecordCount(), 49996);
  EXPECT_EQ(rows(*c), before);
  EXPECT_EQ(TableChecker(*c).Check(), "");
}

}  // namespace
}  // namespace varnex
