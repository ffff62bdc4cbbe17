// A fresh folder below /tmp for a fixture tree, removed with everything in it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace sorvik::testing {

struct TempTree {
  TempTree() {
    char tmpl[] = "/tmp/collector_tree.XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempTree() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  void Write(const std::string& rel, const std::string& data) const {
    const std::filesystem::path p = std::filesystem::path(path) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
  }
  void Link(const std::string& rel, const std::string& target) const {
    const std::filesystem::path p = std::filesystem::path(path) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::error_code ec;
    std::filesystem::create_symlink(target, p, ec);
  }
  std::string path;
};

// No X server for the lifetime of the object (DISPLAY unset, restored after).
class ScopedNoDisplay {
 public:
  ScopedNoDisplay() {
    if (const char* d = getenv("DISPLAY")) {
      had_ = true;
      old_ = d;
    }
    unsetenv("DISPLAY");
  }
  ~ScopedNoDisplay() {
    if (had_) setenv("DISPLAY", old_.c_str(), 1);
  }
  ScopedNoDisplay(const ScopedNoDisplay&) = delete;
  ScopedNoDisplay& operator=(const ScopedNoDisplay&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace sorvik::testing
