/*
 * Builds a small sysfs tree of SCSI devices in a temporary folder, makes it the file system root
 * and enumerates it through the SetupDi calls. Each device found is flattened to one line of text,
 * and the lines are compared in order with the expected list.
 */
#include "platform/devinfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fsroot.h"
#include "temp_tree.h"

namespace platform {
namespace {

// A text property as ASCII, the strings of a multi-string joined by '|'; "-" when it has none.
std::string Text(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property) {
  BYTE buf[1024];
  DWORD type = 0, need = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(set, data, property, &type, buf, sizeof buf, &need))
    return "-";
  std::string out;
  // need counts bytes, and each UTF-16 unit takes two, low byte first; the i + 1 bound keeps an
  // odd last byte from being paired with one past the data. Terminators turn into '|' and trailing
  // ones are dropped, so "sd" with its NUL, 6 bytes, reads "sd|" and ends as "sd".
  for (DWORD i = 0; i + 1 < need; i += 2) {
    const char16_t ch = static_cast<char16_t>(buf[i] | buf[i + 1] << 8);
    out += ch ? static_cast<char>(ch) : '|';
  }
  while (!out.empty() && out.back() == '|') out.pop_back();
  return out;
}

// The SCSI disks and optical drives: class, names and ids from the device's attributes, the
// service from its bound driver; other SCSI device types are no nodes.
TEST(SetupApi, ScsiDisksAndOpticalDrives) {
  test::TempTree t;
  // Vendor and model carry the blank padding of sysfs, which the expected names must not show:
  // "ATA     " and "Samsung SSD 860 " give "ATA Samsung SSD 860".
  const struct {
    const char* name;
    const char* type;
    const char* vendor;
    const char* model;
    const char* driver;  // nullptr: unbound
  } devices[] = {
      {"0:0:0:0", "0", "ATA     ", "Samsung SSD 860 ", "sd"},
      {"1:0:0:0", "5", "HL-DT-ST", "DVDRAM GH24NSD1", "sr"},
      {"2:0:0:0", "0", "Generic", "Card Reader", nullptr},
      {"3:0:0:0", "1", "HP", "Ultrium 5", "st"},  // a tape
  };
  for (const auto& d : devices) {
    const std::string dir = std::string("sys/bus/scsi/devices/") + d.name;
    t.Write(dir + "/type", std::string(d.type) + "\n");
    t.Write(dir + "/vendor", std::string(d.vendor) + "\n");
    t.Write(dir + "/model", std::string(d.model) + "\n");
    // Four levels up from the device folder is sys, so the link's last component names the driver;
    // without a link the service reads "-".
    if (d.driver) t.Link(dir + "/driver", std::string("../../../../bus/scsi/drivers/") + d.driver);
  }
  // Has to be in place before the set is requested, so that the devices come from the fixture.
  ScopedFsRoot root(t.dir);
  HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  std::vector<std::string> got;
  SP_DEVINFO_DATA data;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i)
    got.push_back(Text(set, &data, SPDRP_CLASS) + " / " + Text(set, &data, SPDRP_DEVICEDESC) +
                  " / " + Text(set, &data, SPDRP_FRIENDLYNAME) + " / " +
                  Text(set, &data, SPDRP_HARDWAREID) + " / " + Text(set, &data, SPDRP_SERVICE));
  SetupDiDestroyDeviceInfoList(set);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "DiskDrive / Disk drive / ATA Samsung SSD 860 / "
                     "SCSI\\Disk&Ven_ATA&Prod_Samsung_SSD_860 / sd",
                     "CDROM / CD-ROM Drive / HL-DT-ST DVDRAM GH24NSD1 / "
                     "SCSI\\CdRom&Ven_HL-DT-ST&Prod_DVDRAM_GH24NSD1 / sr",
                     "DiskDrive / Disk drive / Generic Card Reader / "
                     "SCSI\\Disk&Ven_Generic&Prod_Card_Reader / -",
                 }));
}

}  // namespace
}  // namespace platform
