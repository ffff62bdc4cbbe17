#include "scan/BasicInfoSections.h"

#include <gtest/gtest.h>

#include "scan/ScanDispatcher.h"
#include "scan/ScanFileReader.h"
#include "scan/tests/ScanTestUtil.h"

namespace scan {
namespace {

using testing::StringOutput;

// Runs one writer and reads back the one section it wrote.
ScanSection RunWriter(ScanContext& ctx, const SectionWriter& writer) {
  writer(ctx);
  ScanFileReader r;
  r.OpenRaw(ctx.ScanStream.Stream());
  ScanSection sec;
  platform::Status s;
  EXPECT_TRUE(r.Next(&sec, &s)) << s.message();
  EXPECT_FALSE(r.Next(&sec, &s));
  EXPECT_EQ(sec.rows.size(), 1u);
  return sec;
}

std::string Value(const ScanSection& s, const char* field) {
  const int i = s.FieldIndex(field);
  return i < 0 || s.rows.empty() ? "<absent>" : s.rows[0][static_cast<size_t>(i)];
}

TEST(ScanBasicInfo, CarriesTheScanStateAndTheOptionalField) {
  for (bool with_oid : {true, false}) {
    StringOutput out;
    ScanContext ctx(out);
    ctx.Options = TScanOptions{};
    if (with_oid) ctx.Options.Extra = 1u << 13;
    ctx.ScanSystemUUID = "4C4C4544-0042-3510-8052-B4C04F4E3132";
    ctx.ScanDomain = "corp.example";
    ctx.IsAdmin = false;
    const ScanSection s = RunWriter(ctx, ScanBasicInfo);
    EXPECT_EQ(s.name, "SYSTEM19");
    EXPECT_EQ(s.fields.size(), with_oid ? 11u : 10u);
    EXPECT_EQ(Value(s, "TRIVOKOID"), with_oid ? "" : "<absent>");
    EXPECT_EQ(Value(s, "SYSTEMUUID"), ctx.ScanSystemUUID);
    EXPECT_EQ(Value(s, "REG_DOMAIN"), "corp.example");
    EXPECT_EQ(Value(s, "ISADMIN"), "0");
    EXPECT_EQ(Value(s, "TRIVOKVER"), "5.5.0.0");
    EXPECT_EQ(Value(s, "SRVCOMMENT"), "");
  }
}

TEST(ScanDialog, TwoEmptyValues) {
  StringOutput out;
  ScanContext ctx(out);
  const ScanSection s = RunWriter(ctx, ScanDialog);
  EXPECT_EQ(s.name, "SCANDIALOG");
  ASSERT_EQ(s.fields.size(), 2u);
  EXPECT_EQ(s.fields[0].name, "STANDORT");
  EXPECT_EQ(s.fields[1].name, "BESCHREIBUNG");
  EXPECT_EQ(s.rows[0], (std::vector<std::string>{"", ""}));
}

}  // namespace
}  // namespace scan
