// HKLM HARDWARE\DESCRIPTION\System\CentralProcessor\<n> from the blocks of /proc/cpuinfo.
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fsroot.h"
#include "platform/hwregistry.h"
#include "platform/text.h"

namespace platform {
namespace {

using Block = std::map<std::string, std::string>;

// "key<TAB>: value" lines; blocks end at an empty line.
std::vector<Block> ParseCpuinfo(const std::string& text) {
  std::vector<Block> blocks;
  Block current;
  size_t pos = 0;
  // The bound includes text.size(), so a text ending in a newline gets one more, empty line, which
  // closes its last block. Without that newline the loop ends after the last line and the push
  // below the loop keeps the block.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    const size_t colon = line.find(':');
    if (line.empty() || colon == std::string::npos) {
      // Runs of empty lines add no empty blocks. The clear() after the move gives the map a known
      // state for the next block.
      if (line.empty() && !current.empty()) blocks.push_back(std::move(current)), current.clear();
      if (end == text.size()) break;
      continue;
    }
    std::string key = line.substr(0, colon);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(value.begin());
    // A key repeated within a block keeps its last value.
    current[key] = value;
  }
  if (!current.empty()) blocks.push_back(std::move(current));
  return blocks;
}

// The processor blocks of /proc/cpuinfo, read once per check period (fsroot.h): the kernel
// formats the whole file for every reader.
std::vector<Block> ProcessorBlocks() {
  static std::mutex mu;
  static std::vector<Block> blocks;
  static uint64_t checked = 0;
  // The lock covers both the refresh and the copy made by the return, so a caller's list stays
  // intact while another thread refreshes.
  std::lock_guard<std::mutex> lock(mu);
  if (FileCheckDue(&checked)) {
    // Cleared before the read: when the read fails the list stays empty, and ReadKey then reports
    // the keys as absent.
    blocks.clear();
    std::string text;
    if (ReadRootedFile("/proc/cpuinfo", &text).ok())
      for (Block& b : ParseCpuinfo(text))
        if (b.count("processor")) blocks.push_back(std::move(b));
  }
  return blocks;
}

void FillProcessor(const Block& b, RegKeyContent* out) {
  if (auto it = b.find("vendor_id"); it != b.end())
    out->values.push_back({"VendorIdentifier", RegValue::String(it->second)});
  if (auto it = b.find("model name"); it != b.end())
    out->values.push_back({"ProcessorNameString", RegValue::String(it->second)});
  if (auto it = b.find("microcode"); it != b.end()) {
    // Windows keeps the revision in the high dword of an 8-byte value.
    std::string_view s = it->second;
    if (s.substr(0, 2) == "0x") s.remove_prefix(2);
    uint32_t rev = 0;
    // from_chars takes no "0x", hence the prefix removal above. "0xf0" gives rev 0xF0 and the
    // bytes 00 00 00 00 F0 00 00 00.
    if (std::from_chars(s.data(), s.data() + s.size(), rev, 16).ec == std::errc()) {
      std::vector<BYTE> bytes(8, 0);
      for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<BYTE>(rev >> (8 * i));
      out->values.push_back({"Update Revision", RegValue::Binary(std::move(bytes))});
    }
  }
  if (auto it = b.find("cpu MHz"); it != b.end()) {
    double mhz = 0;
    const std::string& s = it->second;
    // Rounded to the nearest whole number: "2893.202" becomes 2893.
    if (std::from_chars(s.data(), s.data() + s.size(), mhz).ec == std::errc())
      out->values.push_back({"~MHz", RegValue::Dword(static_cast<DWORD>(std::lround(mhz)))});
  }
}

class CentralProcessorProvider : public RegistryProvider {
 public:
  bool ReadKey(HKEY root, std::string_view path, RegKeyContent* out) override {
    if (root != HKEY_LOCAL_MACHINE) return false;
    static const char* const kWay[] = {"HARDWARE", "DESCRIPTION", "System", "CentralProcessor"};
    // Every HKLM read asks every provider: a key outside HARDWARE is left at once.
    if (!path.empty() && !SameName(path.substr(0, path.find('\\')), kWay[0])) return false;
    std::string prefix;
    for (const char* part : kWay) {
      // At this point prefix holds the parts before `part`, so each ancestor key names the next
      // step: "" lists HARDWARE, "HARDWARE" lists DESCRIPTION. With no processor blocks the
      // ancestors are not offered either.
      if (SameName(prefix, path) || (prefix.empty() && path.empty())) {
        if (ProcessorBlocks().empty()) return false;
        out->subkeys.push_back(part);
        return true;
      }
      prefix += prefix.empty() ? part : std::string("\\") + part;
    }
    // Every HKLM read asks every provider: leave other keys before reading /proc/cpuinfo.
    const bool is_list = SameName(prefix, path);
    // The length test comes first because it keeps path[prefix.size()] in range; it also demands
    // at least one character after the backslash.
    if (!is_list && (path.size() <= prefix.size() + 1 ||
                     !SameName(path.substr(0, prefix.size()), prefix) ||
                     path[prefix.size()] != '\\'))
      return false;
    // One copy serves the count, the bounds check and the fill, so a refresh in between cannot
    // make the index stale.
    const std::vector<Block> blocks = ProcessorBlocks();
    if (blocks.empty()) return false;
    if (is_list) {
      for (size_t i = 0; i < blocks.size(); ++i) out->subkeys.push_back(std::to_string(i));
      return true;
    }
    std::string_view n = path.substr(prefix.size() + 1);
    size_t index = 0;
    auto r = std::from_chars(n.data(), n.data() + n.size(), index);
    // The whole rest must be a number, so "0\\x" and an empty name are refused. The index is the
    // position among the kept blocks, not the value of their "processor" line.
    if (r.ec != std::errc() || r.ptr != n.data() + n.size() || index >= blocks.size())
      return false;
    FillProcessor(blocks[index], out);
    return true;
  }
};

}  // namespace

std::shared_ptr<RegistryProvider> MakeCentralProcessorProvider() {
  return std::make_shared<CentralProcessorProvider>();
}

}  // namespace platform
