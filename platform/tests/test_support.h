// Test support shared by the tests of every folder (it needs only the C++ library):
// temporary folders and trees, whole-file reads, and the fixture roots of the source tree.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace platform::testing {

// A fresh folder below the temp folder, removed with its content (read-only parts too) at the
// end of the test.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "trivok-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // The names in the folder, sorted.
  std::vector<std::string> Names() const;

 private:
  std::string path_;
};

// The names in a folder, sorted; none when it cannot be read.
inline std::vector<std::string> FolderNames(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

inline std::vector<std::string> TempDir::Names() const { return FolderNames(path_); }

// A temporary folder filled by the test: files, folders and links by relative path.
class TempTree : public TempDir {
 public:
  std::string Abs(const std::string& rel) const { return path() + "/" + rel; }
  // Writes the file (and its folders); returns its full path.
  std::string Write(const std::string& rel, const std::string& data) const {
    const std::filesystem::path p = Abs(rel);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
    return p.string();
  }
  std::string Dir(const std::string& rel) const {
    std::filesystem::create_directories(Abs(rel));
    return Abs(rel);
  }
  // A symbolic link at rel pointing to target (an existing entry there is replaced).
  void Link(const std::string& rel, const std::string& target) const {
    const std::filesystem::path p = Abs(rel);
    std::filesystem::create_directories(p.parent_path());
    std::error_code ec;
    std::filesystem::remove(p, ec);
    std::filesystem::create_symlink(target, p, ec);
  }
};

// Writes the whole file (replacing it); its folder must exist.
inline void WriteFileBytes(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

// The whole file; empty when it cannot be read.
inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

#ifdef TRIVOK_SOURCE_DIR
// A path in the source tree ("collectors/tests/fixtures/net-eth").
inline std::string SourcePath(std::string_view rel) {
  return std::string(TRIVOK_SOURCE_DIR) + "/" + std::string(rel);
}
// A fixture PC of the collectors' tree, a root for ScopedFsRoot.
inline std::string CollectorFixtureRoot(std::string_view name) {
  return SourcePath("collectors/tests/fixtures/" + std::string(name));
}
#endif

}  // namespace platform::testing
