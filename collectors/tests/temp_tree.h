// Test helpers of the device collectors: the shared temporary tree, no X server, the output
// of a peer command.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/tests/test_support.h"

namespace sorvik::testing {

using platform::testing::TempTree;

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
