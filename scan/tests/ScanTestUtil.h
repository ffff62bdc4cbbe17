// Helpers shared by the scan tests.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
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
inline std::vector<ScanSection> WrittenSections(ScanContext& ctx, bool* ok) {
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

}  // namespace scan::testing
