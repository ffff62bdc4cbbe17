// A throw-away fixture root: files and links written below a fresh temp folder.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace sorvik::test {

class FixtureTree {
 public:
  FixtureTree() {
    char tmpl[] = "/tmp/collectors_fixture.XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~FixtureTree() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  FixtureTree(const FixtureTree&) = delete;
  FixtureTree& operator=(const FixtureTree&) = delete;

  const std::string& path() const { return path_; }
  std::string Abs(const std::string& rel) const { return path_ + "/" + rel; }
  void Write(const std::string& rel, const std::string& data) const {
    const std::filesystem::path p = Abs(rel);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
  }
  void Dir(const std::string& rel) const { std::filesystem::create_directories(Abs(rel)); }
  void Link(const std::string& target, const std::string& rel) const {
    const std::filesystem::path p = Abs(rel);
    std::filesystem::create_directories(p.parent_path());
    std::error_code ec;
    std::filesystem::remove(p, ec);
    std::filesystem::create_symlink(target, p);
  }

 private:
  std::string path_;
};

}  // namespace sorvik::test
