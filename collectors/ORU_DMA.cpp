#include "collectors/ORU_DMA.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "collectors/RtlUtils.h"
#include "platform/firmware.h"

namespace sorvik {
namespace {

constexpr uint32_t kACPITableUEFI = 0x49464555;  // "UEFI"
constexpr uint32_t kACPITableMSDM = 0x4D44534D;  // "MSDM"

}  // namespace

TSorvik_DMA::TSorvik_DMA(TSorvik_Component* AOwner, std::string AName)
    : TSorvik_Component(AOwner, std::move(AName)) {
  const long ps = sysconf(_SC_PAGESIZE);
  if (ps > 0) FPS = static_cast<uint32_t>(ps);
}

TSorvik_DMA::~TSorvik_DMA() = default;

void TSorvik_DMA::Clear() {
  FMemory.clear();
  FMemory.shrink_to_fit();
  StartAddress = 0;
  EndAddress = 0;
  MemorySize = 0;
}

void TSorvik_DMA::RefreshData(TScanObjects) {
  FMemory.clear();
  std::vector<uint8_t> data;
  const bool ok = StartAddress >= 0 &&
                  platform::ReadPhysicalMemory(static_cast<uint64_t>(StartAddress), MemorySize,
                                               &data)
                      .ok();
  if (ok) FMemory = std::move(data);
  SetDataAvailable(ok);
}

void TSorvik_DMA::LoadFromMemory(const uint8_t* AMemory, uint32_t AStart, uint32_t ASize) {
  FMemory.assign(ASize, 0);
  if (AMemory != nullptr && ASize != 0) std::memcpy(FMemory.data(), AMemory + AStart, ASize);
  SetDataAvailable(true);
}

void TSorvik_DMA::LoadFromStream(std::istream& S) {
  FMemory.assign(std::istreambuf_iterator<char>(S), std::istreambuf_iterator<char>());
  StartAddress = 0;
  MemorySize = static_cast<uint32_t>(FMemory.size());
  SetDataAvailable(true);
}

void TSorvik_DMA::LoadFromFile(const std::string& AFileName) {
  std::ifstream in(AFileName, std::ios::binary);
  if (!in) {
    Clear();
    SetDataAvailable(false);
    return;
  }
  LoadFromStream(in);
}

void TSorvik_DMA::SaveToStream(std::ostream& S, std::string_view ASignature) const {
  if (FMemory.empty()) return;
  if (!ASignature.empty()) S.write(ASignature.data(), static_cast<std::streamsize>(ASignature.size()));
  const size_t n = std::min<size_t>(MemorySize, FMemory.size());
  S.write(reinterpret_cast<const char*>(FMemory.data()), static_cast<std::streamsize>(n));
}

bool TSorvik_DMA::SaveToFile(const std::string& AFileName, std::string_view ASignature) const {
  if (FMemory.empty()) return false;
  const std::string tmp = AFileName + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    SaveToStream(out, ASignature);
    out.flush();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      return false;
    }
  }
  if (std::rename(tmp.c_str(), AFileName.c_str()) != 0) {
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    return false;
  }
  return true;
}

bool TSorvik_DMA::IsValidAddress(int64_t A) const {
  return StartAddress <= A && A <= StartAddress + static_cast<int64_t>(MemorySize);
}

bool TSorvik_DMA::InRange(int64_t Address, uint32_t Width) const {
  if (FMemory.empty() || Address < StartAddress) return false;
  const int64_t held = std::min<int64_t>(MemorySize, static_cast<int64_t>(FMemory.size()));
  return Address - StartAddress + static_cast<int64_t>(Width) <= held;
}

uint64_t TSorvik_DMA::ReadLE(int64_t Address, uint32_t Width) const {
  if (!InRange(Address, Width)) return 0;
  const uint8_t* p = FMemory.data() + (Address - StartAddress);
  uint64_t v = 0;
  for (uint32_t i = 0; i < Width; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

uint8_t TSorvik_DMA::GetAddressByteValue(int64_t Address) const {
  return static_cast<uint8_t>(ReadLE(Address, 1));
}
char TSorvik_DMA::GetAddressCharValue(int64_t Address) const {
  return static_cast<char>(ReadLE(Address, 1));
}
uint16_t TSorvik_DMA::GetAddressWordValue(int64_t Address) const {
  return static_cast<uint16_t>(ReadLE(Address, 2));
}
uint32_t TSorvik_DMA::GetAddressDWORDValue(int64_t Address) const {
  return static_cast<uint32_t>(ReadLE(Address, 4));
}
uint64_t TSorvik_DMA::GetAddressQWORDValue(int64_t Address) const { return ReadLE(Address, 8); }

TArrayBuffer TSorvik_DMA::GetAddressArrayValue(int64_t Address, uint8_t Length) const {
  TArrayBuffer out{};
  if (!InRange(Address, 0) || !InRange(Address, 1)) return out;
  const int64_t held = std::min<int64_t>(MemorySize, static_cast<int64_t>(FMemory.size()));
  const int64_t left = held - (Address - StartAddress);
  const size_t n = static_cast<size_t>(std::min<int64_t>(Length, left));
  std::memcpy(out.data(), FMemory.data() + (Address - StartAddress), n);
  return out;
}

std::string TSorvik_DMA::GetAddressString(int64_t Address, uint8_t Index) const {
  if (Index == 0) return {};
  int64_t at = Address;
  std::string s;
  for (unsigned i = 1; i <= Index; ++i) {
    const TArrayBuffer buf = GetAddressArrayValue(at, 255);
    const auto nul = std::find(buf.begin(), buf.end(), uint8_t{0});
    s.assign(buf.begin(), nul);
    if (s.empty()) return {};
    at += static_cast<int64_t>(s.size()) + 1;
  }
  return Trim(s);
}

uint32_t TSorvik_DMA::FindSequence(int64_t StartAddr, const std::string& Sequence) const {
  std::vector<uint8_t> want;
  for (size_t i = 0; i + 1 < Sequence.size(); i += 2) {
    unsigned v = 0;
    if (std::sscanf(Sequence.substr(i, 2).c_str(), "%2x", &v) != 1) return 0;
    want.push_back(static_cast<uint8_t>(v));
  }
  if (want.empty() || want.size() > 255 || FMemory.empty()) return 0;
  if (!IsValidAddress(StartAddr)) StartAddr = StartAddress;
  const int64_t held = std::min<int64_t>(MemorySize, static_cast<int64_t>(FMemory.size()));
  for (int64_t a = StartAddr; a < StartAddress + held; ++a) {
    if (FMemory[static_cast<size_t>(a - StartAddress)] != want[0]) continue;
    const TArrayBuffer got = GetAddressArrayValue(a, static_cast<uint8_t>(want.size()));
    if (std::equal(want.begin(), want.end(), got.begin())) return static_cast<uint32_t>(a);
  }
  return 0;
}

bool GetFirmwareTable(uint32_t Provider, uint32_t TableID, std::vector<uint8_t>& Data) {
  Data.clear();
  const uint32_t size = platform::GetSystemFirmwareTable(Provider, TableID, nullptr, 0);
  if (size == 0) return false;
  Data.resize(size);
  const uint32_t got = platform::GetSystemFirmwareTable(Provider, TableID, Data.data(), size);
  if (got == 0 || got > size) {
    Data.clear();
    return false;
  }
  Data.resize(got);
  return true;
}

void GetUEFITableIdentifier(TGUID& Id) {
  Id = TGUID{};
  std::vector<uint8_t> t;
  if (!GetFirmwareTable(platform::kFirmwareProviderACPI, kACPITableUEFI, t) || t.size() < 52) return;
  const uint8_t* p = t.data() + 36;
  Id.D1 = static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) | (static_cast<uint32_t>(p[3]) << 24);
  Id.D2 = static_cast<uint16_t>(p[4] | (p[5] << 8));
  Id.D3 = static_cast<uint16_t>(p[6] | (p[7] << 8));
  std::copy(p + 8, p + 16, Id.D4.begin());
}

std::string GetMSDMProductKey() {
  std::vector<uint8_t> t;
  if (!GetFirmwareTable(platform::kFirmwareProviderACPI, kACPITableMSDM, t) || t.size() <= 56) return {};
  const auto begin = t.begin() + 56;
  return std::string(begin, std::find(begin, t.end(), uint8_t{0}));
}

bool ReadFirmwareMemory(uint32_t AStart, uint32_t ALength, uint8_t* Buffer) {
  std::memset(Buffer, 0, ALength);
  const uint32_t list_size = platform::EnumSystemFirmwareTables(platform::kFirmwareProviderFIRM, nullptr, 0);
  if (list_size == 0) return false;
  std::vector<uint8_t> list(list_size + 8);
  if (platform::EnumSystemFirmwareTables(platform::kFirmwareProviderFIRM, list.data(),
                                         static_cast<uint32_t>(list.size())) == 0) {
    return false;
  }
  const uint64_t end = static_cast<uint64_t>(AStart) + ALength;
  bool reaches_end = false, covers_start = false;
  for (uint32_t i = 0; i + 4 <= list_size; i += 4) {
    uint32_t id = 0;
    std::memcpy(&id, list.data() + i, 4);
    if (id >= end) continue;
    std::vector<uint8_t> region;
    if (!GetFirmwareTable(platform::kFirmwareProviderFIRM, id, region)) continue;
    if (static_cast<uint64_t>(id) + region.size() <= AStart) continue;
    const uint64_t dst = id > AStart ? id - AStart : 0;
    const uint64_t src = id < AStart ? AStart - id : 0;
    const uint64_t n = std::min<uint64_t>(region.size() - src, ALength - dst);
    std::memcpy(Buffer + dst, region.data() + src, n);
    if (dst + n >= ALength) reaches_end = true;
    if (id <= AStart) covers_start = true;
  }
  return reaches_end && covers_start;
}

bool GetRawSMBIOSTable(uint32_t ABufSize, uint8_t* Buffer, std::string& Version, uint8_t& Minor,
                       uint8_t& Major, uint32_t& Length) {
  std::vector<uint8_t> raw;
  if (!GetFirmwareTable(platform::kFirmwareProviderRSMB, 0, raw) || raw.size() < 8) return false;
  std::memset(Buffer, 0, ABufSize);
  uint32_t len = 0;
  std::memcpy(&len, raw.data() + 4, 4);
  len = std::min<uint32_t>({len, static_cast<uint32_t>(raw.size() - 8), ABufSize});
  std::memcpy(Buffer, raw.data() + 8, len);
  Length = len;
  Major = raw[1];
  Minor = raw[2];
  Version = std::to_string(raw[3]) + ".0";
  return true;
}

}  // namespace sorvik
