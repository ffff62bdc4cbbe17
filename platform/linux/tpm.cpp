#include "platform/tpm.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>

#include "platform/fsroot.h"

namespace platform {
namespace {

constexpr char kTpmDir[] = "/sys/class/tpm/tpm0";

// TPM 2.0 command codes and properties.
constexpr uint32_t kCapTpmProperties = 6;
constexpr uint32_t kPtFixed = 0x100;
constexpr uint32_t kPtFamilyIndicator = 0x100, kPtLevel = 0x101, kPtRevision = 0x102,
                   kPtManufacturer = 0x105, kPtVendorString1 = 0x106,
                   kPtFirmwareVersion1 = 0x10B, kPtFirmwareVersion2 = 0x10C;
constexpr uint32_t kPtStartupClear = 0x200;

Status DeviceTransport(const std::string& command, std::string* response) {
  response->clear();
  const std::string path = RootedPath("/dev/tpmrm0");
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(errno, path);
  Status st;
  if (write(fd, command.data(), command.size()) != static_cast<ssize_t>(command.size())) {
    st = Status::FromErrno(errno, path);
  } else {
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) st = Status::FromErrno(errno, path);
    else response->assign(buf, static_cast<size_t>(n));
  }
  close(fd);
  return st;
}

TpmTransport& Transport() {
  static TpmTransport t = DeviceTransport;
  return t;
}

void PutBE(std::string& s, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t GetBE(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

// TPM2_GetCapability(TPM_CAP_TPM_PROPERTIES, first, count) into property -> value.
Status GetProperties(uint32_t first, uint32_t count, std::map<uint32_t, uint32_t>* out) {
  std::string cmd;
  PutBE(cmd, 0x8001, 2);  // TPM_ST_NO_SESSIONS
  PutBE(cmd, 22, 4);
  PutBE(cmd, 0x17A, 4);  // TPM_CC_GetCapability
  PutBE(cmd, kCapTpmProperties, 4);
  PutBE(cmd, first, 4);
  PutBE(cmd, count, 4);
  std::string r;
  Status st = Transport()(cmd, &r);
  if (!st.ok()) return st;
  // header (tag, size, response code), moreData, capability, count, then the pairs
  if (r.size() < 19 || GetBE(r, 6, 4) != 0) return Status::IOError("TPM2_GetCapability failed");
  const size_t n = GetBE(r, 15, 4);
  if (r.size() < 19 + 8 * n) return Status::IOError("TPM2_GetCapability: short response");
  for (size_t i = 0; i < n; ++i) (*out)[GetBE(r, 19 + 8 * i, 4)] = GetBE(r, 23 + 8 * i, 4);
  return Status::OK();
}

std::string Chars(uint32_t v) {
  std::string s;
  for (int i = 3; i >= 0; --i) {
    const char c = static_cast<char>((v >> (8 * i)) & 0xFF);
    if (c != 0) s += c;
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

Status ReadTpm2(TpmFacts* f) {
  std::map<uint32_t, uint32_t> p;
  Status st = GetProperties(kPtFixed, 64, &p);
  if (!st.ok()) return st;
  std::map<uint32_t, uint32_t> v;
  if (GetProperties(kPtStartupClear, 1, &v).ok()) {
    const uint32_t clear = v[kPtStartupClear];
    f->Enabled = (clear & 0x2) != 0;    // shEnable
    f->Activated = (clear & 0x4) != 0;  // ehEnable
  }
  char rev[16];
  std::snprintf(rev, sizeof rev, "%u.%02u", p[kPtRevision] / 100, p[kPtRevision] % 100);
  f->SpecVersion = Chars(p[kPtFamilyIndicator]) + ", " + std::to_string(p[kPtLevel]) + ", " + rev;
  f->ManufacturerId = p[kPtManufacturer];
  f->ManufacturerIdTxt = Chars(p[kPtManufacturer]);
  const uint32_t fw1 = p[kPtFirmwareVersion1], fw2 = p[kPtFirmwareVersion2];
  f->ManufacturerVersion = std::to_string(fw1 >> 16) + "." + std::to_string(fw1 & 0xFFFF) + "." +
                           std::to_string(fw2 >> 16) + "." + std::to_string(fw2 & 0xFFFF);
  for (uint32_t i = 0; i < 4; ++i) f->ManufacturerVersionInfo += Chars(p[kPtVendorString1 + i]);
  return Status::OK();
}

Status ReadTpm12(TpmFacts* f) {
  std::string caps;
  Status st = ReadRootedFile(std::string(kTpmDir) + "/device/caps", &caps);
  if (!st.ok()) return st;
  size_t pos = 0;
  while (pos < caps.size()) {
    const size_t eol = std::min(caps.find('\n', pos), caps.size());
    const std::string line = caps.substr(pos, eol - pos);
    pos = eol + 1;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon), value = Trimmed(line.substr(colon + 1));
    if (key == "Manufacturer") {
      f->ManufacturerId = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 16));
      f->ManufacturerIdTxt = Chars(f->ManufacturerId);
    } else if (key == "TCG version") {
      f->SpecVersion = value;
    } else if (key == "Firmware version") {
      f->ManufacturerVersion = value;
    }
  }
  std::string text;
  f->Enabled = ReadRootedFile(std::string(kTpmDir) + "/device/enabled", &text).ok() &&
               Trimmed(text) == "1";
  f->Activated = ReadRootedFile(std::string(kTpmDir) + "/device/active", &text).ok() &&
                 Trimmed(text) == "1";
  return Status::OK();
}

}  // namespace

Status ReadTpmFacts(TpmFacts* facts) {
  *facts = TpmFacts{};
  struct stat sb {};
  const std::string dir = RootedPath(kTpmDir);
  if (stat(dir.c_str(), &sb) != 0) return Status::NotFound(dir + ": no TPM");
  std::string major;
  const bool known = ReadRootedFile(std::string(kTpmDir) + "/tpm_version_major", &major).ok();
  const std::string caps = RootedPath(std::string(kTpmDir) + "/device/caps");
  const bool v12 = known ? Trimmed(major) == "1" : stat(caps.c_str(), &sb) == 0;
  TpmFacts f;
  Status st = v12 ? ReadTpm12(&f) : ReadTpm2(&f);
  if (st.ok()) *facts = f;
  return st;
}

ScopedTpmTransport::ScopedTpmTransport(TpmTransport transport) : previous_(Transport()) {
  Transport() = std::move(transport);
}

ScopedTpmTransport::~ScopedTpmTransport() { Transport() = std::move(previous_); }

}  // namespace platform
