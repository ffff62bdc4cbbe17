// A temporary folder tree for a test: TempDir with helpers that fill it.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "test_support.h"

namespace platform::test {

struct TempTree {
  void Write(const std::string& rel, const std::string& text) const {
    const std::filesystem::path p = std::filesystem::path(dir) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  void Link(const std::string& rel, const std::string& target) const {
    const std::filesystem::path p = std::filesystem::path(dir) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::filesystem::create_symlink(target, p);
  }
  testing::TempDir temp;
  const std::string dir = temp.path();
};

}  // namespace platform::test
