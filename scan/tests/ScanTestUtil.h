// Helpers shared by the scan tests.
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tests/test_support.h"
#include "scan/ScanDispatcher.h"
#include "scan/ScanFileReader.h"
#include "scan/ScanOutput.h"

namespace scan::testing {

// Collects what a scan writes to its output.
class StringOutput : public ScanOutput {
 public:
  void Text(std::string_view t) override { text += t; }
  void Line(std::string_view t) override { (text += t) += '\n'; }
  std::string text;
};

// A fresh temporary folder, removed with everything in it (read-only parts too).
using platform::testing::TempDir;

// The sections a scan context has written so far; false through ok when one does not read.
inline std::vector<ScanSection> WrittenSections(const ScanContext& ctx, bool* ok) {
  ScanFileReader r;
  r.OpenRaw(ctx.ScanStream.Stream());
  std::vector<ScanSection> out;
  ScanSection sec;
  platform::Status s;
  while (r.Next(&sec, &s)) out.push_back(sec);
  *ok = s.ok();
  return out;
}

// The value of a field in a row; "<absent>" for a field or row that is not there.
inline std::string FieldValue(const ScanSection& s, const char* field, size_t row = 0) {
  const int i = s.FieldIndex(field);
  return i < 0 || row >= s.rows.size() ? "<absent>" : s.rows[row][static_cast<size_t>(i)];
}
inline std::string Value(const ScanSection& s, const char* field, size_t row = 0) {
  return FieldValue(s, field, row);
}

// The sections a scan context has written, in order; a stream that does not read fails the
// test.
inline std::vector<ScanSection> Sections(const ScanContext& ctx) {
  bool ok = false;
  std::vector<ScanSection> out = WrittenSections(ctx, &ok);
  EXPECT_TRUE(ok) << "the scan stream does not read";
  return out;
}
// The same by section name (the last section of a name wins).
inline std::map<std::string, ScanSection> SectionsByName(const ScanContext& ctx) {
  std::map<std::string, ScanSection> out;
  for (ScanSection& s : Sections(ctx)) out[s.name] = std::move(s);
  return out;
}

}  // namespace scan::testing
