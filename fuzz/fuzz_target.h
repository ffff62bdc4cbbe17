// What every fuzz target shares: the libFuzzer entry point and a scratch folder for the
// parsers that read files.
//
// Each target is one .cpp defining LLVMFuzzerTestOneInput. Built with clang and
// -fsanitize=fuzzer it is a libFuzzer program; built with replay_main.cpp it feeds the
// files of the folders named on its command line (the regression inputs in ctest).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

// A folder of this process below the temporary folder, made on first use and removed at
// exit.
const std::string& ScratchFolder();

// Writes bytes to ScratchFolder()/name (replacing it); the path.
std::string WriteScratchFile(const std::string& name, std::string_view bytes);

inline std::string_view Bytes(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz
