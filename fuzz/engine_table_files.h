// What the engine table targets share: an engine and session over a scratch folder, and the
// input layout of two 32-bit lengths followed by the .dat, .idx and .blb bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_session.h"
#include "fuzz/fuzz_target.h"

namespace fuzz {

struct TableEngine {
  varnex::TVARNEXEngineManager engine;
  varnex::TVARNEXSessionManager* session = nullptr;
  std::string dir;  // ends in "/"
  explicit TableEngine(const std::string& Folder) {
    dir = ScratchFolder() + "/" + Folder + "/";
    std::filesystem::create_directories(dir);
    engine.Initialize("varnex.lck");
    session = engine.StartSession();
    session->SetLockWait(1);
    session->SetLockRetries(1);
  }
};

// Writes the input's three files as Folder/T.dat, .idx and .blb; false for an input too
// short to hold the lengths.
inline bool WriteTableFiles(const uint8_t* data, size_t size, const std::string& Folder) {
  if (size < 8) return false;
  uint32_t lengths[2];
  std::memcpy(lengths, data, 8);
  const std::string_view rest = Bytes(data + 8, size - 8);
  const size_t dat = std::min<size_t>(lengths[0], rest.size());
  const size_t idx = std::min<size_t>(lengths[1], rest.size() - dat);
  WriteScratchFile(Folder + "/T.dat", rest.substr(0, dat));
  WriteScratchFile(Folder + "/T.idx", rest.substr(dat, idx));
  WriteScratchFile(Folder + "/T.blb", rest.substr(dat + idx));
  return true;
}

}  // namespace fuzz
