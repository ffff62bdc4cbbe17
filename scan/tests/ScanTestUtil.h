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

// A fresh folder below /tmp, removed with everything in it.
struct TempDir {
  TempDir() {
    char tmpl[] = "/tmp/scan_test.XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path))
      out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string path;
};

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
