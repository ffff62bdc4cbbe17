/*
 * Answers registry keys about disks, CD-ROM drives and the BIOS from sysfs files below the
 * configured root. Each Make function fills a LeafKeysProvider with key paths and callbacks; a
 * callback turns the facts it finds into values and returns false when it has none. The files are
 * read when a callback runs, not when the provider is built.
 */
#include "platform/hwregistry.h"

#include <dirent.h>

#include <algorithm>
#include <charconv>
#include <tuple>
#include <functional>
#include <string>
#include <vector>

#include "leaf_keys.h"
#include "platform/fsroot.h"
#include "platform/text.h"

namespace platform {
namespace {

// An unreadable file and a blank one both give "", so callers test only for emptiness. Sysfs ends
// its texts with a newline and SCSI names are padded with spaces; both are cut here.
std::string ReadFact(const std::string& abs_path) {
  std::string text;
  if (!ReadRootedFile(abs_path, &text).ok()) return "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r'))
    text.pop_back();
  size_t b = 0;
  while (b < text.size() && text[b] == ' ') ++b;
  return text.substr(b);
}

std::string Underscored(std::string s) {
  std::replace(s.begin(), s.end(), ' ', '_');
  return s;
}

// Device texts of the block devices whose name passes the filter, sorted by device name.
std::vector<std::string> DeviceTexts(const char* kind, bool optical) {
  std::vector<std::string> names;
  const std::string dir = RootedPath("/sys/block");
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      // The comparison serves both kinds: sr0 is kept when optical is true, sda when it is false.
      if ((n.rfind("sr", 0) == 0) == optical) names.push_back(n);
    }
    closedir(d);
  }
  // readdir promises no order; sorting keeps the numbered values the same from one read to the
  // next.
  std::sort(names.begin(), names.end());
  std::vector<std::string> out;
  for (const std::string& n : names) {
    const std::string model = ReadFact("/sys/block/" + n + "/device/model");
    // Devices without a model text, such as loop devices, drop out here. A missing vendor does not
    // drop a device; it leaves the part after "Ven_" empty.
    if (model.empty()) continue;
    const std::string vendor = ReadFact("/sys/block/" + n + "/device/vendor");
    // Vendor "ATA" and model "Disk X1" give SCSI\Disk&Ven_ATA&Prod_Disk_X1 for kind "Disk".
    out.push_back(std::string("SCSI\\") + kind + "&Ven_" + Underscored(vendor) + "&Prod_" +
                  Underscored(model));
  }
  return out;
}

// Two disks give Count = 2 and the values "0" and "1". Skipped devices leave no gap, because the
// numbers follow the finished list.
bool EnumKey(const char* kind, bool optical, RegKeyContent* out) {
  const std::vector<std::string> texts = DeviceTexts(kind, optical);
  if (texts.empty()) return false;
  out->values.push_back({"Count", RegValue::Dword(static_cast<DWORD>(texts.size()))});
  for (size_t i = 0; i < texts.size(); ++i)
    out->values.push_back({std::to_string(i), RegValue::String(texts[i])});
  return true;
}

}  // namespace

std::shared_ptr<RegistryProvider> MakeStorageEnumProvider() {
  auto p = std::make_shared<LeafKeysProvider>();
  p->Add("SYSTEM\\CurrentControlSet\\Services\\Disk\\Enum",
         [](RegKeyContent* out) { return EnumKey("Disk", false, out); });
  p->Add("SYSTEM\\CurrentControlSet\\Services\\cdrom\\Enum",
         [](RegKeyContent* out) { return EnumKey("CdRom", true, out); });
  return p;
}

std::shared_ptr<RegistryProvider> MakeBiosDescriptionProvider() {
  auto p = std::make_shared<LeafKeysProvider>();
  p->Add("HARDWARE\\DESCRIPTION\\System", [](RegKeyContent* out) {
    const std::string v = ReadFact("/sys/class/dmi/id/bios_version");
    if (!v.empty()) out->values.push_back({"SystemBiosVersion", RegValue::MultiString({v})});
    const std::string d = ReadFact("/sys/class/dmi/id/bios_date");
    if (!d.empty()) out->values.push_back({"SystemBiosDate", RegValue::String(d)});
    return !out->values.empty();
  });
  p->Add("HARDWARE\\DESCRIPTION\\System\\BIOS", [](RegKeyContent* out) {
    static const std::pair<const char*, const char*> kFacts[] = {
        {"BIOSVendor", "bios_vendor"},          {"BIOSVersion", "bios_version"},
        {"BIOSReleaseDate", "bios_date"},       {"SystemManufacturer", "sys_vendor"},
        {"SystemProductName", "product_name"},  {"SystemFamily", "product_family"},
        {"SystemVersion", "product_version"},   {"SystemSKU", "product_sku"},
        {"BaseBoardManufacturer", "board_vendor"}, {"BaseBoardProduct", "board_name"},
        {"BaseBoardVersion", "board_version"},
    };
    for (const auto& [name, file] : kFacts) {
      const std::string v = ReadFact(std::string("/sys/class/dmi/id/") + file);
      if (!v.empty()) out->values.push_back({name, RegValue::String(v)});
    }
    // "major.minor" release numbers as two DWORDs each.
    static const std::tuple<const char*, const char*, const char*> kReleases[] = {
        {"bios_release", "BiosMajorRelease", "BiosMinorRelease"},
        {"ec_firmware_release", "ECFirmwareMajorRelease", "ECFirmwareMinorRelease"},
    };
    for (const auto& [file, major, minor] : kReleases) {
      const std::string v = ReadFact(std::string("/sys/class/dmi/id/") + file);
      const size_t dot = v.find('.');
      // "5.17" gives 5 and 17. Without a dot, or without a number right at the start of either
      // half, both values are left out, so a major number never appears alone.
      if (dot == std::string::npos) continue;
      DWORD hi = 0, lo = 0;
      const auto r1 = std::from_chars(v.data(), v.data() + dot, hi);
      const auto r2 = std::from_chars(v.data() + dot + 1, v.data() + v.size(), lo);
      if (r1.ec != std::errc() || r2.ec != std::errc()) continue;
      out->values.push_back({major, RegValue::Dword(hi)});
      out->values.push_back({minor, RegValue::Dword(lo)});
    }
    return !out->values.empty();
  });
  return p;
}

}  // namespace platform
