#include "platform/firmware.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fsroot.h"

namespace platform {
namespace {

constexpr char kDmiTables[] = "/sys/firmware/dmi/tables/";
constexpr char kAcpiTables[] = "/sys/firmware/acpi/tables/";

// Version bytes of an SMBIOS entry point; false when the anchor is none of the three.
bool ParseEntryPoint(const std::string& ep, uint8_t* major, uint8_t* minor, uint8_t* dmi_rev) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(ep[i]); };
  if (ep.size() >= 0x18 && ep.compare(0, 5, "_SM3_") == 0) {
    *major = byte(7);
    *minor = byte(8);
    *dmi_rev = byte(9);
    return true;
  }
  if (ep.size() >= 0x1F && ep.compare(0, 4, "_SM_") == 0) {
    *major = byte(6);
    *minor = byte(7);
    *dmi_rev = byte(0x1E);
    return true;
  }
  if (ep.size() >= 0x0F && ep.compare(0, 5, "_DMI_") == 0) {
    *major = byte(0x0E) >> 4;
    *minor = byte(0x0E) & 0x0F;
    *dmi_rev = byte(0x0E);
    return true;
  }
  return false;
}

// RawSMBIOSData of the sysfs pair; empty when either part is missing or unreadable.
std::string RawSmbiosData() {
  std::string ep, table;
  if (!ReadRootedFile(std::string(kDmiTables) + "smbios_entry_point", &ep).ok()) return {};
  if (!ReadRootedFile(std::string(kDmiTables) + "DMI", &table).ok()) return {};
  uint8_t major = 0, minor = 0, rev = 0;
  if (!ParseEntryPoint(ep, &major, &minor, &rev)) return {};
  std::string raw(8, '\0');
  raw[1] = static_cast<char>(major);
  raw[2] = static_cast<char>(minor);
  raw[3] = static_cast<char>(rev);
  const uint32_t len = static_cast<uint32_t>(table.size());
  for (int i = 0; i < 4; ++i) raw[4 + i] = static_cast<char>((len >> (8 * i)) & 0xFF);
  raw += table;
  return raw;
}

// The four characters of an ACPI table id; empty unless they are letters or digits.
std::string AcpiTableName(DWORD id) {
  std::string name;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((id >> (8 * i)) & 0xFF);
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!ok) return {};
    name += c;
  }
  return name;
}

DWORD CopyOut(const std::string& data, void* buffer, DWORD buffer_size) {
  const DWORD size = static_cast<DWORD>(data.size());
  if (size != 0 && buffer != nullptr && buffer_size >= size) std::memcpy(buffer, data.data(), size);
  return size;
}

}  // namespace

DWORD GetSystemFirmwareTable(DWORD provider, DWORD table_id, void* buffer, DWORD buffer_size) {
  std::string data;
  if (provider == kFirmwareProviderRSMB) {
    if (table_id == 0) data = RawSmbiosData();
  } else if (provider == kFirmwareProviderACPI) {
    const std::string name = AcpiTableName(table_id);
    if (!name.empty() && !ReadRootedFile(kAcpiTables + name, &data).ok()) data.clear();
  }
  return CopyOut(data, buffer, buffer_size);
}

DWORD EnumSystemFirmwareTables(DWORD provider, void* buffer, DWORD buffer_size) {
  std::string ids;
  if (provider == kFirmwareProviderRSMB) {
    if (!RawSmbiosData().empty()) ids.assign(4, '\0');
  }
  // ACPI: only tables asked for by name are served; FIRM: none.
  return CopyOut(ids, buffer, buffer_size);
}

Status ReadPhysicalMemory(uint64_t address, uint32_t size, std::vector<uint8_t>* out) {
  out->clear();
  if (size == 0 || address < kLegacyBiosAreaStart || address > kLegacyBiosAreaEnd ||
      size > kLegacyBiosAreaEnd - address) {
    return Status::InvalidArgument("physical memory outside the legacy BIOS area");
  }
  const std::string path = RootedPath("/dev/mem");
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(errno, path);
  const long page = sysconf(_SC_PAGESIZE);
  const uint64_t base = address - address % static_cast<uint64_t>(page > 0 ? page : 4096);
  const size_t span = static_cast<size_t>(address - base) + size;
  Status st;
  struct stat sb {};
  // A fixture file shorter than the range would fault beyond its end.
  if (fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) &&
      static_cast<uint64_t>(sb.st_size) < address + size) {
    close(fd);
    return Status::IOError(path + ": shorter than the legacy BIOS area");
  }
  void* view = mmap(nullptr, span, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(base));
  if (view != MAP_FAILED) {
    const uint8_t* p = static_cast<const uint8_t*>(view) + (address - base);
    out->assign(p, p + size);
    munmap(view, span);
  } else {
    out->resize(size);
    size_t done = 0;
    while (done < size) {
      const ssize_t n = pread(fd, out->data() + done, size - done, static_cast<off_t>(address + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        st = n < 0 ? Status::FromErrno(errno, path) : Status::IOError(path + ": short read");
        out->clear();
        break;
      }
      done += static_cast<size_t>(n);
    }
  }
  close(fd);
  return st;
}

bool FirmwareIsUEFI() {
  struct stat sb {};
  return stat(RootedPath("/sys/firmware/efi").c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

}  // namespace platform
