// Replays inputs through a fuzz entry point without libFuzzer: every regular file of each
// folder (or each file) named on the command line, in name order. A folder that does not
// exist counts as empty. A crash or sanitizer report fails the run; otherwise it exits 0.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"

namespace {

std::vector<std::filesystem::path> InputsOf(const std::filesystem::path& arg) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  if (std::filesystem::is_regular_file(arg, ec)) return {arg};
  if (!std::filesystem::is_directory(arg, ec)) return {};
  for (const auto& e : std::filesystem::recursive_directory_iterator(arg, ec))
    if (e.is_regular_file() && e.path().filename() != "SOURCES") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  size_t count = 0;
  for (int i = 1; i < argc; ++i) {
    for (const auto& path : InputsOf(argv[i])) {
      std::ifstream in(path, std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      ++count;
    }
  }
  std::printf("%zu inputs replayed\n", count);
  return 0;
}
