// TPM facts: TPM 2.0 through its command interface (a recorded device), TPM 1.2 from sysfs.
#include "platform/tpm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/fsroot.h"
#include "test_support.h"

namespace platform {
namespace {

// Creates the parent folders first, because an ofstream does not make them and would drop the data
// without an error.
void Write(const std::string& path, const std::string& data) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

// Appends the low n bytes of v, highest first, as TPM messages need them: BE(s, 0x8001, 2) adds 80
// 01. n must not exceed 4, the size of v.
void BE(std::string& s, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The inverse of BE for four bytes. Without the cast to uint8_t a negative char would be
// sign-extended and overwrite the bytes already shifted in.
uint32_t Word(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

// A TPM 2.0 that answers TPM2_GetCapability(TPM_PROPERTIES) from a property table.
Status FakeTpm2(const std::string& cmd, std::string* response) {
  static const std::map<uint32_t, uint32_t> props = {
      {0x100, 0x322E3000},  // "2.0"
      {0x101, 0},           {0x102, 138},
      {0x105, 0x494E5443},  // "INTC"
      {0x106, 0x534C4239}, {0x107, 0x36373000},  // "SLB9" "670"
      {0x10B, 0x00070002}, {0x10C, 0x00000001},
      {0x200, 0x80000007}};
  // Tag (2 bytes), size, command code, capability, first property and count (4 each) make 22
  // bytes, which puts the code at 6, the first property at 14 and the count at 18.
  EXPECT_EQ(cmd.size(), 22u);
  EXPECT_EQ(Word(cmd, 6), 0x17Au);
  const uint32_t first = Word(cmd, 14), count = Word(cmd, 18);
  std::string pairs;
  uint32_t n = 0;
  for (const auto& [k, v] : props) {
    // The map is ordered, so the answer ascends from the first listed property not below the one
    // asked for: first 0x103 with count 2 yields 0x105 and 0x106.
    if (k < first || n == count) continue;
    BE(pairs, k, 4);
    BE(pairs, v, 4);
    ++n;
  }
  std::string r;
  BE(r, 0x8001, 2);
  // The size field covers the whole message: 2 + 4 + 4 + 1 + 4 + 4 = 19 bytes before the pairs.
  BE(r, static_cast<uint32_t>(19 + pairs.size()), 4);
  BE(r, 0, 4);
  r += '\0';
  BE(r, 6, 4);
  BE(r, n, 4);
  *response = r + pairs;
  return Status::OK();
}

TEST(Tpm, Tpm20FromItsProperties) {
  testing::TempDir dir;
  Write(dir.path() + "/sys/class/tpm/tpm0/tpm_version_major", "2\n");
  ScopedFsRoot root(dir.path());
  ScopedTpmTransport device(FakeTpm2);
  TpmFacts f;
  ASSERT_TRUE(ReadTpmFacts(&f).ok());
  EXPECT_EQ(f.SpecVersion, "2.0, 0, 1.38");
  EXPECT_EQ(f.ManufacturerIdTxt, "INTC");
  EXPECT_EQ(f.ManufacturerId, 0x494E5443u);
  // Two properties, each split into 16-bit halves: 0x00070002 gives 7.2 and 0x00000001 gives 0.1.
  EXPECT_EQ(f.ManufacturerVersion, "7.2.0.1");
  EXPECT_EQ(f.ManufacturerVersionInfo, "SLB9670");
  EXPECT_TRUE(f.Enabled);
  EXPECT_TRUE(f.Activated);
}

TEST(Tpm, Tpm12FromSysfsAndNone) {
  testing::TempDir dir;
  Write(dir.path() + "/sys/class/tpm/tpm0/tpm_version_major", "1\n");
  Write(dir.path() + "/sys/class/tpm/tpm0/device/caps",
        "Manufacturer: 0x49465800\nTCG version: 1.2\nFirmware version: 6.40\n");
  Write(dir.path() + "/sys/class/tpm/tpm0/device/enabled", "1\n");
  // Unlike "enabled", so that mixing up the two flags would show.
  Write(dir.path() + "/sys/class/tpm/tpm0/device/active", "0\n");
  {
    // The block ends this root before the test sets up the empty one.
    ScopedFsRoot root(dir.path());
    TpmFacts f;
    ASSERT_TRUE(ReadTpmFacts(&f).ok());
    EXPECT_EQ(f.SpecVersion, "1.2");
    EXPECT_EQ(f.ManufacturerIdTxt, "IFX");
    EXPECT_EQ(f.ManufacturerVersion, "6.40");
    EXPECT_TRUE(f.Enabled);
    EXPECT_FALSE(f.Activated);
  }
  testing::TempDir none;
  ScopedFsRoot root(none.path());
  TpmFacts f;
  EXPECT_TRUE(ReadTpmFacts(&f).IsNotFound());
  EXPECT_EQ(f.SpecVersion, "");
  // A TPM whose device cannot be opened: no facts.
  Write(none.path() + "/sys/class/tpm/tpm0/tpm_version_major", "2\n");
  EXPECT_FALSE(ReadTpmFacts(&f).ok());
  EXPECT_EQ(f.ManufacturerIdTxt, "");
}

}  // namespace
}  // namespace platform
