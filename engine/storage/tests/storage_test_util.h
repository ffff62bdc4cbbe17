// Helpers of the storage tests: a scratch folder and whole-file access.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/tests/deadline.h"

namespace varnex::testing {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "varnex-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Root() const { return path_; }

 private:
  std::string path_;
};

inline std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The commit journal at path holds a commit (it stays between commits, emptied by a zero over
// its first byte).
inline bool JournalHoldsCommit(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
  return bytes.size() >= 8 && std::memcmp(bytes.data(), "VNXJRNL", 7) == 0;
}

inline void WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A child process forked by a test, with a pipe each way: the child reports and waits for
// the test's go-ahead at the points the test must look in between.
class SteppedChild {
 public:
  SteppedChild() {
    if (pipe(up_) != 0 || pipe(down_) != 0) std::abort();
    pid_ = fork();
    if (pid_ < 0) std::abort();
  }
  ~SteppedChild() {
    for (int fd : {up_[0], up_[1], down_[0], down_[1]}) close(fd);
  }
  SteppedChild(const SteppedChild&) = delete;
  SteppedChild& operator=(const SteppedChild&) = delete;

  bool InChild() const { return pid_ == 0; }
  // In the child: reports, then waits for the go-ahead; ends the child with Code when the
  // test is gone.
  void Pause(int Code) {
    char c = 'p';
    if (write(up_[1], &c, 1) != 1 || read(down_[0], &c, 1) != 1) _exit(Code);
  }
  // In the test.
  bool AwaitPause() {
    char c = 0;
    return platform::testing::ReadWithin(up_[0], &c, 1) == 1;
  }
  bool Resume() { return write(down_[1], "g", 1) == 1; }
  // The child's exit code; -1 when it did not exit normally.
  int Wait() {
    const int status = platform::testing::WaitChild(pid_);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  int up_[2] = {-1, -1}, down_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// Deterministic bytes that compress somewhat, but not to nothing.
inline std::vector<std::uint8_t> SampleBytes(std::size_t n, unsigned seed = 1) {
  std::vector<std::uint8_t> v(n);
  unsigned x = seed;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    v[i] = static_cast<std::uint8_t>((i % 7 == 0) ? (x >> 16) : ('a' + (i / 13) % 26));
  }
  return v;
}

}  // namespace varnex::testing
