// Builds SMBIOS structure tables for tests and writes them the ways a machine offers them:
// as the sysfs pair (smbios_entry_point + DMI below a fixture root) and as a
// `dmidecode --dump-bin` file (entry point at 0, table at 0x20), with either entry point.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace sorvik::test {

using Bytes = std::vector<uint8_t>;

inline void PutLE(Bytes& b, size_t at, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void WriteBytes(const std::string& path, const Bytes& b) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                             static_cast<std::streamsize>(b.size()));
}

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SmbiosBuilder {
 public:
  enum class Entry { k32, k64 };

  SmbiosBuilder(uint8_t major, uint8_t minor) : major_(major), minor_(minor) {}

  // One structure: the formatted area after the 4-byte header, then its strings.
  // Returns the handle.
  uint16_t Add(uint8_t type, const Bytes& body, std::initializer_list<std::string> strings = {}) {
    const uint16_t handle = next_handle_++;
    const size_t at = table_.size();
    table_.resize(at + 4);
    table_[at] = type;
    table_[at + 1] = static_cast<uint8_t>(4 + body.size());
    PutLE(table_, at + 2, handle, 2);
    table_.insert(table_.end(), body.begin(), body.end());
    for (const std::string& s : strings) {
      table_.insert(table_.end(), s.begin(), s.end());
      table_.push_back(0);
    }
    if (strings.size() == 0) table_.push_back(0);
    table_.push_back(0);
    ++count_;
    return handle;
  }
  void End() { Add(127, {}); }
  // Raw bytes appended as they are (damaged tables).
  void Raw(const Bytes& b) { table_.insert(table_.end(), b.begin(), b.end()); }

  const Bytes& Table() const { return table_; }
  uint16_t Count() const { return count_; }

  Bytes EntryPoint(Entry kind, uint64_t table_address) const {
    if (kind == Entry::k64) {
      Bytes ep(0x18, 0);
      std::copy_n("_SM3_", 5, ep.begin());
      ep[6] = 0x18;
      ep[7] = major_;
      ep[8] = minor_;
      ep[9] = 0;     // docrev
      ep[0x0A] = 1;  // entry point revision
      PutLE(ep, 0x0C, table_.size(), 4);
      PutLE(ep, 0x10, table_address, 8);
      Checksum(ep, 0, ep.size(), 5);
      return ep;
    }
    Bytes ep(0x1F, 0);
    std::copy_n("_SM_", 4, ep.begin());
    ep[5] = 0x1F;
    ep[6] = major_;
    ep[7] = minor_;
    PutLE(ep, 8, 0x100, 2);  // largest structure
    std::copy_n("_DMI_", 5, ep.begin() + 0x10);
    PutLE(ep, 0x16, table_.size(), 2);
    PutLE(ep, 0x18, table_address, 4);
    PutLE(ep, 0x1C, count_, 2);
    ep[0x1E] = static_cast<uint8_t>((major_ << 4) | (minor_ & 0x0F));
    Checksum(ep, 0x10, 0x0F, 0x15);
    Checksum(ep, 0, 0x1F, 4);
    return ep;
  }

  // <root>/sys/firmware/dmi/tables/{smbios_entry_point,DMI}
  void WriteSysfs(const std::string& root, Entry kind) const {
    const std::string dir = root + "/sys/firmware/dmi/tables/";
    WriteBytes(dir + "smbios_entry_point", EntryPoint(kind, 0x000F0000));
    WriteBytes(dir + "DMI", table_);
  }

  // Entry point at 0 (address field 0x20), the table at 0x20.
  void WriteDumpBin(const std::string& path, Entry kind) const {
    Bytes out(0x20, 0);
    const Bytes ep = EntryPoint(kind, 0x20);
    std::copy(ep.begin(), ep.end(), out.begin());
    out.insert(out.end(), table_.begin(), table_.end());
    WriteBytes(path, out);
  }

 private:
  static void Checksum(Bytes& b, size_t from, size_t len, size_t at) {
    b[at] = 0;
    uint8_t sum = 0;
    for (size_t i = from; i < from + len; ++i) sum = static_cast<uint8_t>(sum + b[i]);
    b[at] = static_cast<uint8_t>(-sum);
  }

  uint8_t major_, minor_;
  uint16_t next_handle_ = 0;
  uint16_t count_ = 0;
  Bytes table_;
};

// A dump-bin file (entry point at 0, table at its address field) as the sysfs pair.
inline void DumpBinToSysfs(const Bytes& bin, const std::string& root) {
  const bool is64 = bin.size() > 5 && std::string(bin.begin(), bin.begin() + 5) == "_SM3_";
  const size_t ep_len = is64 ? 0x18 : 0x1F;
  const std::string dir = root + "/sys/firmware/dmi/tables/";
  WriteBytes(dir + "smbios_entry_point", Bytes(bin.begin(), bin.begin() + ep_len));
  WriteBytes(dir + "DMI", Bytes(bin.begin() + 0x20, bin.end()));
}

// The dmidecode program; empty when it is not installed.
inline std::string DmidecodePath() {
  for (const char* p : {"/usr/sbin/dmidecode", "/sbin/dmidecode", "/usr/bin/dmidecode"}) {
    if (std::filesystem::exists(p)) return p;
  }
  return {};
}

}  // namespace sorvik::test
