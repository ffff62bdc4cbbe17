// An xdg-open first on PATH for the scope that appends each argument it gets as "[arg]" on a
// line of its own to a file.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "client/tests/client_test_util.h"
#include "platform/tests/test_support.h"

namespace ui::testing {

class XdgOpenStub {
 public:
  XdgOpenStub() : out_(t_.Abs("args.txt")), path_("PATH", Install(t_, out_) + ":/usr/bin:/bin") {}
  // What the stub wrote once it holds `lines` lines (or the deadline passed).
  std::string WaitLines(size_t lines) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string text;
    while (std::chrono::steady_clock::now() < end) {
      std::ifstream in(out_);
      text.assign(std::istreambuf_iterator<char>(in), {});
      if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
      usleep(20000);
    }
    return text;
  }
  const platform::testing::TempTree& Tree() const { return t_; }

 private:
  static std::string Install(const platform::testing::TempTree& t, const std::string& out) {
    t.Write("bin/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> '" + out + "'\n");
    chmod(t.Abs("bin/xdg-open").c_str(), 0755);
    return t.Abs("bin");
  }
  platform::testing::TempTree t_;
  std::string out_;
  client::testing::ScopedEnv path_;
};

}  // namespace ui::testing
