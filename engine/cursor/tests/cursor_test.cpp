// The cursor object: field mapping limits, the collation check at open, corrupt roots, record
// access and the refresh frame.
#include "engine/cursor/tests/cursor_test_util.h"
#include "engine/storage/varnexen_locales.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {
namespace {

using testing::CodeOf;
using testing::Field;
using testing::Index;
using testing::RecordImage;
using testing::TestWriter;

class CursorTest : public testing::CursorFixture {};

TEST_F(CursorTest, FieldMappingLimits) {
  TVARNEXCursor* c = Create("T", {Field(1, "A", dtInteger)});
  // The definitions are numbered 1 to 1025 with distinct names, so the count is what gets the
  // mapping refused, not a duplicate field.
  std::vector<TVARNEXFieldDefinition> many(1025);
  for (std::size_t k = 0; k < many.size(); ++k) many[k] = Field(static_cast<std::uint16_t>(k + 1), "F" + std::to_string(k), dtInteger);
  EXPECT_EQ(CodeOf([&] { c->SetFieldMapping(1025, many); }), VARNEX_FLDLIMIT);

  // Expression fields live behind the record: 128 strings of 512 pass 65535 bytes.
  std::vector<TVARNEXFieldDefinition> wide{*c->GetPhysicalFieldDefinitionByPos(1)};
  // Each string takes 514 bytes of the mapped record: a flag byte, 512 characters and a closing
  // zero. The 130 strings need 66820 bytes, past 65535 even before the physical record is added.
  for (int k = 0; k < 130; ++k) {
    TVARNEXFieldDefinition d = Field(static_cast<std::uint16_t>(k + 2), "E" + std::to_string(k), dtString, 512);
    d.ExpressionField = 1;
    wide.push_back(d);
  }
  EXPECT_EQ(CodeOf([&] { c->SetFieldMapping(static_cast<std::uint16_t>(wide.size()), wide); }), VARNEX_RECTOOBIG);
  EXPECT_EQ(c->FieldCount(), 1);  // the old mapping stays

  // What remains is the physical field and the first two expression strings, a mapping that fits.
  wide.resize(3);
  c->SetFieldMapping(3, wide);
  EXPECT_EQ(c->FieldCount(), 3);
  EXPECT_TRUE(c->HasExpressionFields);
  const std::uint32_t physical = c->TableManager->RecordSize();
  // The first expression field starts exactly where the physical record ends, so stored fields
  // keep their offsets whatever is mapped behind them.
  EXPECT_EQ(int{c->GetFieldDefinitionByPos(2)->Offset}, static_cast<int>(physical));
  EXPECT_EQ(c->RecordSize(), physical + 2 * 514);
  // The cursor's own record buffer has to grow with the mapping, or reading a calculated field
  // would run past its end.
  EXPECT_EQ(c->CurrentRecord->Size(), c->RecordSize());
}

TEST_F(CursorTest, ChangedCollationIsRefusedNamingTheIndex) {
  const std::uint32_t english = 0x0409;
  if (!IsValidLocaleID(english) || icu_locale::CollationVersion(english).empty()) GTEST_SKIP() << "no collation";
  TVARNEXCursor* c = Create("T", {Field(1, "S", dtString, 10), Field(2, "I", dtInteger)},
                            {Index("ByS", {1}), Index("ByI", {2})}, true, english);
  EXPECT_EQ(RecordedCollationVersion(*c->GetIndexDefinition(1)), icu_locale::CollationVersion(english));
  c->CloseCursor();
  c->Exclusive = false;
  c->OpenCursor();  // the same collation: opens
  // The version is replaced in the open table's definitions first and then written to the index
  // file, because the next open has to meet it there.
  RecordCollationVersion(*c->GetIndexDefinition(1), "0.0");
  RecordCollationVersion(*c->GetIndexDefinition(2), "0.0");  // no string key: not checked
  c->TableManager->IndexFile.WriteIndexDefinitions(true);
  c->CloseCursor();
  try {
    c->OpenCursor();
    ADD_FAILURE() << "opened";
  } catch (const EVARNEXEngineError& e) {
    EXPECT_EQ(e.ErrorCode, VARNEX_INDEXCORRUPT);
    EXPECT_EQ(e.ErrorIndexName, "ByS");
  }
  // The refused open leaves the cursor closed, so the same object can be switched to repairing and
  // opened again.
  EXPECT_FALSE(c->IsOpen());
  c->Repairing = true;  // a repair may still open it
  c->OpenCursor();
  EXPECT_TRUE(c->IsOpen());
}

TEST_F(CursorTest, LocaleStringKeysCompareByCollation) {
  const std::uint32_t english = 0x0409;
  if (!IsValidLocaleID(english)) GTEST_SKIP() << "no collation";
  TVARNEXCursor* c = Create("T", {Field(1, "S", dtString, 10)}, {Index("ByS", {1})}, true, english);
  TestWriter w(*c, false);
  for (const char* s : {"b", "B", "a", "c", "A"}) w.Append(RecordImage(*c).Str(1, s).Bytes());
  EXPECT_EQ(testing::TableChecker(*c).Check(), "");
  c->SetIndexPos(1);
  std::vector<std::string> order;
  // Fields start at byte 25 of a record, behind the header. Byte 25 is the flag of field 1 and its
  // text begins at byte 26, where the loop below reads it.
  std::vector<std::uint8_t> r(c->RecordSize());
  c->SetToBegin();
  while (c->GetNextRecord(r.data()) == 0) order.emplace_back(reinterpret_cast<const char*>(r.data() + 26));
  // Letters before case: a and A next to each other, then the b's, then c.
  ASSERT_EQ(order.size(), 5u);
  // Either case is accepted in each place, so the test does not fix whether a or A comes first.
  EXPECT_TRUE(SameTextValues(order[0], "a") && SameTextValues(order[1], "a"));
  EXPECT_TRUE(SameTextValues(order[2], "b") && SameTextValues(order[3], "b"));
  EXPECT_EQ(order[4], "c");
}

TEST_F(CursorTest, CorruptRootIsReported) {
  TVARNEXCursor* c = Create("T", {Field(1, "A", dtInteger)});
  TestWriter w(*c, false);
  w.Append(RecordImage(*c).Int(1, 1).Bytes());
  TVARNEXPage* root = c->GetPage(c->TableManager->GetRootPageNumber(0));
  // A root has its own page types, so plain ptLeaf on the root page is damage even though its
  // single key is intact.
  root->SetPageType(ptLeaf);
  c->PutPage(root);
  TVARNEXPage* page = nullptr;
  bool retry = false;
  EXPECT_EQ(CodeOf([&] { c->GetRootPage(page, retry); }), VARNEX_INDEXCORRUPT);
  EXPECT_EQ(CodeOf([&] { c->SetToBegin(); }), VARNEX_INDEXCORRUPT);
}

TEST_F(CursorTest, RecordAccessAndTheFreeChain) {
  TVARNEXCursor* c = Create("T", {Field(1, "A", dtInteger)});
  TestWriter w(*c, false);
  for (int v = 1; v <= 3; ++v) w.Append(RecordImage(*c).Int(1, v).Bytes());
  EXPECT_EQ(c->TableManager->GetNextFreeRecordNumber(), 4);
  w.Delete(2);
  EXPECT_EQ(c->TableManager->GetNextFreeRecordNumber(), 2);
  // The freed slot is the next one taken.
  EXPECT_EQ(w.Append(RecordImage(*c).Int(1, 9).Bytes()), 2);
  EXPECT_EQ(c->TableManager->GetNextFreeRecordNumber(), 4);
  std::vector<std::uint8_t> r(c->RecordSize());
  c->ReadRecord(2, false, false, r.data(), 0);
  EXPECT_EQ(TVARNEXCursor::GetRecordStatus(r.data()), RecordActive);
  EXPECT_EQ(TVARNEXCursor::GetRecordNo(r.data()), 2);
  // Slot numbers are reused but record IDs are not: the first three records took IDs 1 to 3, so
  // the new record in slot 2 has ID 4.
  EXPECT_EQ(TVARNEXCursor::GetRecordID(r.data()), 4);
  c->SetCurrentRecord(3);
  EXPECT_EQ(TVARNEXCursor::GetRecordID(c->GetCurrentRecordBuffer()), 3);
  // No slot 99 exists. The current record then shows ID 0, which no stored record has, since IDs
  // start at 1.
  c->SetCurrentRecord(99);
  EXPECT_EQ(TVARNEXCursor::GetRecordID(c->GetCurrentRecordBuffer()), 0);
  EXPECT_EQ(testing::TableChecker(*c).Check(), "");
}

TEST_F(CursorTest, RefreshTakesAndDropsTheReadLock) {
  TVARNEXCursor* c = Create("T", {Field(1, "A", dtInteger)});
  c->CloseCursor();
  c->Exclusive = false;
  c->OpenCursor();
  c->Refresh();
  EXPECT_FALSE(c->TableManager->TableLockManager()->Has(TVARNEXLockState::lsReadLocked));
  // Nobody else has changed the table since the refresh, so there is no change to detect.
  EXPECT_FALSE(c->PerformChangeDetection());
  session->SetStrictChangeDetection(true);
  // With strict change detection on, positioning must still leave no read lock behind.
  c->SetToBegin();
  EXPECT_FALSE(c->TableManager->TableLockManager()->Has(TVARNEXLockState::lsReadLocked));
  // Code 0 means success and raises nothing, so CodeOf returns 0; a nonzero code comes back as the
  // exception's ErrorCode.
  EXPECT_EQ(CodeOf([&] { c->CheckError(0, ""); }), 0);
  EXPECT_EQ(CodeOf([&] { c->CheckError(VARNEX_KEYVIOL, "dup"); }), VARNEX_KEYVIOL);
}

}  // namespace
}  // namespace varnex
