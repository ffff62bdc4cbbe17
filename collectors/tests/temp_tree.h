// Test helpers of the device collectors: a fresh folder below /tmp for a fixture tree
// (removed with everything in it), no X server, the output of a peer command.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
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

// What a shell command writes to its standard output.
inline std::string RunCommand(const std::string& cmd) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p) return out;
  char buf[1024];
  while (fgets(buf, sizeof buf, p.get())) out += buf;
  return out;
}

}  // namespace sorvik::testing
