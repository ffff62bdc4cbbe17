// SANE's configuration folder for the scanner's tests, one for the process: SANE keeps the
// folder list it read first across sane_exit, and the tests move TMPDIR into folders of their
// own, so it is made below /tmp. SetSaneBackends writes its dll.conf afresh.
#pragma once

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/tests/test_support.h"

namespace client::views::testing {

inline const std::string& SaneConfigDir() {
  struct TDir {
    TDir() {
      char name[] = "/tmp/trivok-sane-XXXXXX";
      if (::mkdtemp(name)) path = name;
      ::setenv("SANE_CONFIG_DIR", path.c_str(), 1);
      // The test backend stays loaded after sane_exit: what it keeps for the process stays
      // reachable for the leak checker instead of counting as lost with the unloaded library.
      ::dlopen("/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1", RTLD_NOW | RTLD_NODELETE);
    }
    ~TDir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
    std::string path;
  };
  static TDir dir;
  return dir.path;
}

inline void SetSaneBackends(const std::string& dll_conf) {
  platform::testing::WriteFileBytes(SaneConfigDir() + "/dll.conf", dll_conf);
}

}  // namespace client::views::testing
