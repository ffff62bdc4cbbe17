// SetupAPI device information sets over sysfs; pci.ids / usb.ids names; DRM cards; CUPS.
#include "platform/devinfo.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/fsroot.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Each thread has its own code. The enumeration, property and description calls set it to 0 on
// success and, through Fail, to an error code on failure.
thread_local DWORD g_last_error = 0;

// Returns false so that a caller can record the code and leave in one statement.
bool Fail(DWORD code) {
  g_last_error = code;
  return false;
}

// Cuts every byte up to the space character at both ends, newlines and tabs included. The unsigned
// casts keep UTF-8 bytes from 0x80 up from comparing as negative and being cut.
std::string Trimmed(std::string s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  return s.substr(i);
}

// An attribute file below the fixture root, trimmed; empty when missing.
std::string Attr(const std::string& dir, const char* name) {
  std::string text;
  if (!ReadRootedFile(dir + "/" + name, &text).ok()) return {};
  return Trimmed(text);
}

// Reads both the "0x8086" form of PCI attributes and the bare "8086" of USB ones. A missing or
// unreadable number gives 0, because from_chars leaves v alone when it fails.
uint32_t HexAttr(const std::string& dir, const char* name) {
  std::string t = Attr(dir, name);
  if (t.rfind("0x", 0) == 0) t = t.substr(2);
  uint32_t v = 0;
  std::from_chars(t.data(), t.data() + t.size(), v, 16);
  return v;
}

// Entry names of a folder below the fixture root, sorted.
std::vector<std::string> ListDir(const std::string& abs) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(RootedPath(abs), ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  // Directory order is unspecified. Sorting keeps the order of the device lists repeatable and
  // lets UsbNode take the first interface by name.
  std::sort(out.begin(), out.end());
  return out;
}

bool Exists(const std::string& abs) {
  std::error_code ec;
  return fs::exists(RootedPath(abs), ec);
}

// Basename of a symbolic link below the fixture root; empty when missing.
std::string LinkName(const std::string& abs) {
  std::error_code ec;
  // Reads one link level without needing the target to exist: a driver link to
  // "../../../bus/pci/drivers/nvme" gives "nvme".
  fs::path target = fs::read_symlink(RootedPath(abs), ec);
  return ec ? std::string() : target.filename().string();
}

// ---- ids files ----

// An ids file (pci.ids, usb.ids) kept as its text with an index of the vendor lines; a name
// is parsed when asked. A vendor listed twice keeps the last name, a device the last line.
struct IdsTable {
  std::string text;
  // Offsets rather than pointers or views, so the index stays valid when the table is moved or
  // copied along with its text.
  std::unordered_map<uint32_t, std::vector<size_t>> vendor_lines;  // offsets, in file order

  // "xxxx  name" with a 4-digit hex id.
  static bool ParseId(std::string_view s, uint32_t& v) {
    // More than 6 characters means the id, two separators and at least one character of name, so
    // callers may cut the name at offset 6 without a further check.
    return s.size() > 6 && std::from_chars(s.data(), s.data() + 4, v, 16).ec == std::errc() &&
           s[4] == ' ';
  }
  // The view points into text and must not outlive the table.
  std::string_view LineAt(size_t pos) const {
    const size_t end = text.find('\n', pos);
    return std::string_view(text).substr(pos, end == std::string::npos ? std::string::npos : end - pos);
  }
  std::string Vendor(uint32_t vendor) const {
    auto it = vendor_lines.find(vendor);
    if (it == vendor_lines.end()) return {};
    return Trimmed(std::string(LineAt(it->second.back()).substr(6)));
  }
  std::string Device(uint32_t vendor, uint32_t device) const {
    auto it = vendor_lines.find(vendor);
    if (it == vendor_lines.end()) return {};
    std::string found;
    // Each line of a repeated vendor opens its own run of device lines, and all runs are searched,
    // since a later one may hold the device. Not stopping at the first match is what lets the last
    // line win.
    for (size_t start : it->second) {
      size_t pos = text.find('\n', start);
      // pos stands on the newline that ends the previous line; ++pos steps to the start of the
      // next one. The `continue` below relies on pos having already moved to the end of its line.
      while (pos != std::string::npos && ++pos < text.size()) {
        const std::string_view line = LineAt(pos);
        pos += line.size();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] != '\t') break;  // the next vendor (or section)
        uint32_t id = 0;
        // One tab marks a device, two tabs a subsystem line, which is skipped. The name starts at
        // 7: the tab, four digits and two spaces.
        if (line.size() > 1 && line[1] != '\t' && ParseId(line.substr(1), id) && id == device)
          found = Trimmed(std::string(line.substr(7)));
      }
    }
    return found;
  }
};

// The first file that can be read wins. With none the text stays empty and each lookup returns an
// empty name.
IdsTable LoadIds(std::initializer_list<const char*> paths) {
  IdsTable t;
  for (const char* p : paths)
    if (ReadWholeFile(p, &t.text).ok()) break;
  size_t pos = 0;
  while (pos < t.text.size()) {
    size_t end = t.text.find('\n', pos);
    if (end == std::string::npos) end = t.text.size();
    const std::string_view line(t.text.data() + pos, end - pos);
    // Keeps the line's start, because pos moves on before the id is stored.
    const size_t at = pos;
    pos = end + 1;
    if (line.empty() || line[0] == '#' || line[0] == '\t') continue;
    // "C xx  class" sections end the vendor list.
    if (line[0] == 'C' && line.size() > 1 && line[1] == ' ') break;
    uint32_t id = 0;
    if (IdsTable::ParseId(line, id)) t.vendor_lines[id].push_back(at);
  }
  return t;
}

// Kept for the life of the process and never torn down.
const IdsTable& PciIds() {
  // Loaded at the first lookup, with the thread-safe initialisation of a local static. Since the
  // table is never destroyed, references to it still hold while other statics are torn down at
  // exit.
  static const IdsTable* const t = new IdsTable(
      LoadIds({"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids", "/usr/share/pci.ids"}));
  return *t;
}

const IdsTable& UsbIds() {
  static const IdsTable* const t =
      new IdsTable(LoadIds({"/usr/share/misc/usb.ids", "/usr/share/hwdata/usb.ids"}));
  return *t;
}

// ---- setup classes ----

struct SetupClass {
  const char* name;
  const char* guid;
  const char* description;
};

// ClassNamed falls back to index 3, so the System entry must stay fourth when entries are added or
// moved.
const SetupClass kClasses[] = {
    {"Display", "{4D36E968-E325-11CE-BFC1-08002BE10318}", "Display adapters"},
    {"Net", "{4D36E972-E325-11CE-BFC1-08002BE10318}", "Network adapters"},
    {"MEDIA", "{4D36E96C-E325-11CE-BFC1-08002BE10318}", "Sound, video and game controllers"},
    {"System", "{4D36E97D-E325-11CE-BFC1-08002BE10318}", "System devices"},
    {"USB", "{36FC9E60-C465-11CF-8056-444553540000}", "Universal Serial Bus controllers"},
    {"HDC", "{4D36E96A-E325-11CE-BFC1-08002BE10318}", "IDE ATA/ATAPI controllers"},
    {"SCSIAdapter", "{4D36E97B-E325-11CE-BFC1-08002BE10318}", "Storage controllers"},
    {"DiskDrive", "{4D36E967-E325-11CE-BFC1-08002BE10318}", "Disk drives"},
    {"CDROM", "{4D36E965-E325-11CE-BFC1-08002BE10318}", "DVD/CD-ROM drives"},
    {"HIDClass", "{745A17A0-74D3-11D0-B6FE-00A0C90F57DA}", "Human Interface Devices"},
    {"Ports", "{4D36E978-E325-11CE-BFC1-08002BE10318}", "Ports (COM & LPT)"},
    {"Processor", "{50127DC3-0F36-415E-A6CC-4CB3BE910B65}", "Processors"},
    {"Image", "{6BDD1FC6-810F-11D0-BEC7-08002BE10318}", "Imaging devices"},
    {"Printer", "{4D36E979-E325-11CE-BFC1-08002BE10318}", "Printers"},
    {"Camera", "{CA3E7AB9-B4C3-4AE6-8251-579EF933890F}", "Cameras"},
    {"SmartCardReader", "{50DD5230-BA8A-11D1-BF5D-0000F805F530}", "Smart card readers"},
    {"Bluetooth", "{E0CBF06C-CD8B-4647-BB8A-263B43F0F974}", "Bluetooth"},
    {"Monitor", "{4D36E96E-E325-11CE-BFC1-08002BE10318}", "Monitors"},
    {"WPD", "{EEC5AD98-8080-425F-922A-DABF3DE3F69A}", "Portable Devices"},
    {"Keyboard", "{4D36E96B-E325-11CE-BFC1-08002BE10318}", "Keyboards"},
    {"Mouse", "{4D36E96F-E325-11CE-BFC1-08002BE10318}", "Mice and other pointing devices"},
};

// The match is exact, including case. The returned reference is to the static table and stays
// valid.
const SetupClass& ClassNamed(std::string_view name) {
  for (const SetupClass& c : kClasses)
    if (name == c.name) return c;
  return kClasses[3];  // System
}

// The sysfs value packs base class, subclass and programming interface as 0xBBSSPP. 0x010601 has
// base 0x01 and subclass 0x06 and gives "HDC"; 0x010802 has subclass 0x08 and gives "SCSIAdapter";
// 0x0C0330 gives "USB".
const char* PciClass(uint32_t cls) {
  switch (cls >> 16) {
    case 0x01:
      return ((cls >> 8) & 0xFF) == 0x01 || ((cls >> 8) & 0xFF) == 0x06 ? "HDC" : "SCSIAdapter";
    case 0x02: return "Net";
    case 0x03: return "Display";
    case 0x04: return "MEDIA";
    case 0x07: return "Ports";
    case 0x09: return "HIDClass";
    case 0x0C: return ((cls >> 8) & 0xFF) == 0x03 ? "USB" : "System";
    case 0x0D: return ((cls >> 8) & 0xFF) == 0x11 ? "Bluetooth" : "Net";
    default: return "System";
  }
}

// Takes the one-byte USB class code of a device or interface. Codes not listed, such as the
// vendor-specific 0xFF, end up as "USB".
const char* UsbClass(uint32_t cls) {
  switch (cls) {
    case 0x01: return "MEDIA";
    case 0x02: case 0x0A: return "Ports";
    case 0x03: return "HIDClass";
    case 0x06: return "Image";
    case 0x07: return "Printer";
    case 0x08: return "USB";
    case 0x09: return "USB";
    case 0x0B: return "SmartCardReader";
    case 0x0E: return "Camera";
    case 0xE0: return "Bluetooth";
    default: return "USB";
  }
}

// ---- the device nodes ----

struct Node {
  // An empty string means that the device lacks the property; the query functions turn it into an
  // error instead of returning empty text. class_name and class_guid must come from the same
  // kClasses entry.
  std::string class_name;
  GUID class_guid;
  std::string description, manufacturer, service, location, friendly_name, driver_version;
  std::vector<std::string> hardware_ids;
  std::string instance_id, parent;
  std::string bus;  // "PCI", "USB", ...
  std::string real_path;  // the device's folder below /sys/devices (for the parent)
  DWORD power_state = 0;  // DEVICE_POWER_STATE of power/runtime_status; 0 when unknown
};

// The kernel's run-time power state as Windows names device power states: a device that is
// running (or cannot suspend) is in D0 (1), a suspended one in D3 (4).
DWORD PowerStateOf(const std::string& dir) {
  const std::string s = Attr(dir + "/power", "runtime_status");
  if (s == "active" || s == "resuming" || s == "unsupported") return 1;
  if (s == "suspended" || s == "suspending") return 4;
  // Also reached when the file is missing. With 0 the power property is reported as absent rather
  // than guessed.
  return 0;
}

// The result already contains the fixture root, so it must not go through RootedPath again. It
// serves as a key for matching folders in AllNodes. A path that does not exist gives an empty
// string.
std::string RealPath(const std::string& abs) {
  std::error_code ec;
  const fs::path p = fs::canonical(RootedPath(abs), ec);
  return ec ? std::string() : p.string();
}

std::u16string Wide(std::string_view s) { return Utf8ToUtf16(s); }

// The UTF-16LE bytes of a text with its NUL, or of a list with the closing NUL.
std::vector<BYTE> WideBytes(const std::vector<std::string>& items, bool multi) {
  // For {"a"} the result is 61 00 00 00 as a single text, and 61 00 00 00 00 00 as a list. A
  // single text takes just the first item; an empty input gives one NUL in either form.
  std::u16string w;
  for (const std::string& s : items) {
    w += Wide(s);
    w.push_back(u'\0');
    if (!multi) break;
  }
  if (multi || items.empty()) w.push_back(u'\0');
  std::vector<BYTE> b(w.size() * 2);
  for (size_t i = 0; i < w.size(); ++i) {
    // Written byte by byte, low half first, so the output is little-endian whatever the host's
    // byte order.
    b[2 * i] = static_cast<BYTE>(w[i] & 0xFF);
    b[2 * i + 1] = static_cast<BYTE>(w[i] >> 8);
  }
  return b;
}

// digits is a minimum width: Hex(0x8, 4) gives "0008", while a larger value is written in full.
// Eight digits and the NUL fit the buffer.
std::string Hex(uint32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, v);
  return buf;
}

std::string HexLower(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04x", v);
  return buf;
}

std::string DriverVersion(const std::string& driver) {
  // The name becomes one path component below /sys/module, so a slash would point to another
  // folder. An empty name would read the folder of all modules.
  if (driver.empty() || driver.find('/') != std::string::npos) return {};
  return Attr("/sys/module/" + driver, "version");
}

// Builds the node from the function's attributes alone. real_path and parent stay empty here:
// AllNodes fills them, while the display interface set uses the node as it is. Missing attributes
// count as 0 in the ids.
Node PciNode(const std::string& name) {
  const std::string dir = "/sys/bus/pci/devices/" + name;
  Node n;
  n.bus = "PCI";
  const uint32_t ven = HexAttr(dir, "vendor"), dev = HexAttr(dir, "device"),
                 sv = HexAttr(dir, "subsystem_vendor"), sd = HexAttr(dir, "subsystem_device"),
                 rev = HexAttr(dir, "revision"), cls = HexAttr(dir, "class");
  const SetupClass& c = ClassNamed(PciClass(cls));
  n.class_name = c.name;
  TextToGuid(c.guid, &n.class_guid);
  n.description = PciDeviceName(ven, dev);
  n.manufacturer = PciVendorName(ven);
  if (n.description.empty()) {
    // As lspci names a function that pci.ids does not know.
    n.description = (n.manufacturer.empty() ? "Vendor " + HexLower(ven) + " " : std::string()) +
                    "Device " + HexLower(dev);
  }
  const std::string base = "PCI\\VEN_" + Hex(ven, 4) + "&DEV_" + Hex(dev, 4);
  // The subsystem device comes before its vendor: vendor 1043 with device 889A gives
  // "&SUBSYS_889A1043".
  const std::string subsys = "&SUBSYS_" + Hex(sd, 4) + Hex(sv, 4);
  // Ordered from the most specific id to the least, as Windows lists hardware ids. The sysfs
  // address at the end of the instance id tells two identical cards apart.
  n.hardware_ids = {base + subsys + "&REV_" + Hex(rev, 2), base + subsys, base};
  n.instance_id = base + subsys + "\\" + name;
  n.service = LinkName(dir + "/driver");
  // The module can have another name than the driver, so the version is looked up through the
  // driver's module link. Without that link the name, and so the version, is empty.
  n.driver_version = DriverVersion(LinkName(dir + "/driver/module"));
  unsigned domain = 0, bus = 0, slot = 0, func = 0;
  // Sysfs writes the address in hexadecimal and the location text is decimal: "0000:0a:00.1"
  // becomes "PCI bus 10, device 0, function 1". A name of another shape leaves the location empty.
  if (std::sscanf(name.c_str(), "%x:%x:%x.%x", &domain, &bus, &slot, &func) == 4) {
    n.location = "PCI bus " + std::to_string(bus) + ", device " + std::to_string(slot) +
                 ", function " + std::to_string(func);
  }
  return n;
}

// Like PciNode this leaves real_path and parent to AllNodes. The name is the port path, such as
// "1-2", which keeps the instance ids of two equal devices apart.
Node UsbNode(const std::string& name) {
  const std::string dir = "/sys/bus/usb/devices/" + name;
  Node n;
  n.bus = "USB";
  const uint32_t ven = HexAttr(dir, "idVendor"), prod = HexAttr(dir, "idProduct"),
                 rev = HexAttr(dir, "bcdDevice");
  uint32_t cls = HexAttr(dir, "bDeviceClass");
  // Class 0 in the device descriptor means that the interfaces carry the class. Their folders are
  // named after the device, as "1-2:1.0" below "1-2", and ListDir is sorted, so the first match is
  // the lowest name.
  if (cls == 0) {
    // The class of a composite device is that of its first interface.
    for (const std::string& e : ListDir(dir))
      if (e.rfind(name + ":", 0) == 0) {
        cls = HexAttr(dir + "/" + e, "bInterfaceClass");
        break;
      }
  }
  // Root hubs are named "usb1", "usb2" and so on, and are classed as USB without looking at cls.
  const SetupClass& c = ClassNamed(name.rfind("usb", 0) == 0 ? "USB" : UsbClass(cls));
  n.class_name = c.name;
  TextToGuid(c.guid, &n.class_guid);
  // The ids file comes first for product and vendor names; the device's own strings fill in when
  // it has none.
  n.description = UsbProductName(ven, prod);
  if (n.description.empty()) n.description = Attr(dir, "product");
  n.manufacturer = UsbVendorName(ven);
  if (n.manufacturer.empty()) n.manufacturer = Attr(dir, "manufacturer");
  const std::string base = "USB\\VID_" + Hex(ven, 4) + "&PID_" + Hex(prod, 4);
  n.hardware_ids = {base + "&REV_" + Hex(rev, 4), base};
  n.instance_id = base + "\\" + name;
  n.service = LinkName(dir + "/driver");
  n.driver_version = DriverVersion(n.service);
  n.power_state = PowerStateOf(dir);
  return n;
}

Node ScsiNode(const std::string& name) {
  const std::string dir = "/sys/bus/scsi/devices/" + name;
  Node n;
  n.bus = "SCSI";
  const std::string type = Attr(dir, "type");
  // Type 5 is a CD/DVD drive. AllNodes passes in types 0 and 5, so the other branch stands for a
  // disk.
  const SetupClass& c = ClassNamed(type == "5" ? "CDROM" : "DiskDrive");
  n.class_name = c.name;
  TextToGuid(c.guid, &n.class_guid);
  const std::string vendor = Attr(dir, "vendor"), model = Attr(dir, "model");
  // c.name is a char pointer; building a std::string makes this compare the text and not the
  // addresses.
  n.description = c.name == std::string("CDROM") ? "CD-ROM Drive" : "Disk drive";
  n.friendly_name = Trimmed(vendor + " " + model);
  // The backslash separates the parts of an instance id, so none may remain inside this part.
  // Vendor "ATA" and model "Samsung SSD 870" give "Disk&Ven_ATA&Prod_Samsung_SSD_870"; the
  // friendly name keeps its spaces.
  std::string id = std::string(type == "5" ? "CdRom" : "Disk") + "&Ven_" + vendor + "&Prod_" + model;
  for (char& ch : id)
    if (ch == ' ' || ch == '\\') ch = '_';
  n.hardware_ids = {"SCSI\\" + id};
  n.instance_id = "SCSI\\" + id + "\\" + name;
  n.service = LinkName(dir + "/driver");
  return n;
}

Node WithClass(const char* class_name) {
  Node n;
  const SetupClass& c = ClassNamed(class_name);
  n.class_name = c.name;
  TextToGuid(c.guid, &n.class_guid);
  return n;
}

// A device of /sys/bus/pnp (the firmware's serial and parallel ports, PS/2 keyboard and
// mouse, ...), classed by its first PnP id; named as lshw names it.
Node PnpNode(const std::string& name) {
  const std::string dir = "/sys/bus/pnp/devices/" + name;
  std::string ids;
  (void)ReadRootedFile(dir + "/id", &ids);
  // The id file can list several ids, one per line; the first is used. When the file cannot be
  // read the id is empty and the device falls into the System class.
  const std::string id = Trimmed(ids.substr(0, ids.find('\n')));
  std::string up = id;  // the kernel writes some ids with lower-case hex digits ("PNP0f13")
  // The upper-case copy serves the prefix tests alone; the ids handed out keep the kernel's
  // spelling.
  for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const char* cls = "System";
  if (up.rfind("PNP05", 0) == 0 || up.rfind("PNP04", 0) == 0) cls = "Ports";
  else if (up.rfind("PNP03", 0) == 0) cls = "Keyboard";
  else if (up.rfind("PNP0F", 0) == 0) cls = "Mouse";
  Node n = WithClass(cls);
  n.bus = "ACPI";
  n.description = "PnP device " + id;
  n.hardware_ids = {"ACPI\\" + id, "*" + id};
  n.instance_id = "ACPI\\" + id + "\\" + name;
  n.service = LinkName(dir + "/driver");
  n.real_path = RealPath(dir);
  return n;
}

// An input device of the kernel (/sys/class/input/inputN): relative axes make a mouse, key
// repeat a keyboard, anything else a human interface device.
Node InputNode(const std::string& name) {
  const std::string dir = "/sys/class/input/" + name;
  auto bits = [&](const char* f) { return Attr(dir + "/capabilities", f); };
  const std::string rel = bits("rel");
  uint64_t ev = 0;
  const std::string evs = bits("ev");
  std::from_chars(evs.data(), evs.data() + evs.size(), ev, 16);
  // In the event mask bit 20 is key repeat and bit 1 is keys. A mask of 120013 has both and gives
  // a keyboard; a power button with mask 3 has keys without repeat and becomes HIDClass. Relative
  // axes are tested first, so a mouse with buttons stays a mouse.
  const char* cls = !rel.empty() && rel != "0" ? "Mouse"
                    : (ev & (uint64_t{1} << 20)) && (ev & 2) ? "Keyboard"
                                                              : "HIDClass";
  Node n = WithClass(cls);
  n.bus = "INPUT";
  n.description = Attr(dir, "name");
  const uint32_t ven = HexAttr(dir + "/id", "vendor"), prod = HexAttr(dir + "/id", "product");
  n.hardware_ids = {"INPUT\\VID_" + Hex(ven, 4) + "&PID_" + Hex(prod, 4)};
  n.instance_id = n.hardware_ids[0] + "\\" + name;
  n.real_path = RealPath(dir);
  return n;
}

// A disk outside the SCSI layer (virtio, NVMe, MMC, Xen), named by its model where the
// device has one.
Node BlockDiskNode(const std::string& name) {
  const std::string dir = "/sys/block/" + name;
  Node n = WithClass("DiskDrive");
  n.bus = "BLOCK";
  n.description = "Disk drive";
  // Empty where the device has no model attribute; the description is then the text left to show.
  n.friendly_name = Attr(dir + "/device", "model");
  n.hardware_ids = {"BLOCK\\Disk"};
  n.instance_id = "BLOCK\\Disk\\" + name;
  n.real_path = RealPath(dir);
  return n;
}

// Accepts whole disks such as "vda", "xvdb", "mmcblk0" and "nvme0n1". SCSI disks ("sda") are
// refused because the SCSI bus lists them already, and "loop0", "dm-0" and "mmcblk0boot0" fail the
// patterns too.
bool IsNonScsiDisk(const std::string& n) {
  auto digits = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  auto letters = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  };
  const std::string_view v(n);
  if (v.rfind("vd", 0) == 0) return letters(v.substr(2));
  if (v.rfind("xvd", 0) == 0) return letters(v.substr(3));
  if (v.rfind("mmcblk", 0) == 0) return digits(v.substr(6));
  if (v.rfind("nvme", 0) == 0) {  // nvme<ctrl>n<ns>; nvme0c0n1 paths of multipath are hidden
    // The search starts after the "nvme" prefix. In "nvme0n1" it finds index 5, with "0" before
    // and "1" after; in "nvme0c0n1" it finds index 7, and "0c0" is not all digits.
    const size_t p = v.find('n', 4);
    return p != std::string_view::npos && digits(v.substr(4, p - 4)) && digits(v.substr(p + 1));
  }
  return false;
}

// Scans sysfs afresh on each call. The order of the steps matters: the sound step compares with
// the nodes found before it, and the parent step needs the complete list.
std::vector<Node> AllNodes() {
  std::vector<Node> out;
  for (const std::string& d : ListDir("/sys/bus/pci/devices")) {
    out.push_back(PciNode(d));
    out.back().real_path = RealPath("/sys/bus/pci/devices/" + d);
  }
  // A name with a colon, such as "1-2:1.0", is an interface of a device that has its own entry.
  for (const std::string& d : ListDir("/sys/bus/usb/devices"))
    if (d.find(':') == std::string::npos) {
      out.push_back(UsbNode(d));
      out.back().real_path = RealPath("/sys/bus/usb/devices/" + d);
    }
  for (const std::string& d : ListDir("/sys/bus/scsi/devices")) {
    // Hosts and targets share this folder but have no type attribute, so they drop out here along
    // with the other device types.
    const std::string t = Attr("/sys/bus/scsi/devices/" + d, "type");
    if (t == "0" || t == "5") out.push_back(ScsiNode(d));
  }
  for (const std::string& d : ListDir("/sys/block"))
    if (IsNonScsiDisk(d)) out.push_back(BlockDiskNode(d));
  for (const std::string& d : ListDir("/sys/bus/pnp/devices")) out.push_back(PnpNode(d));
  for (const std::string& d : ListDir("/sys/class/input"))
    if (d.rfind("input", 0) == 0) {
      Node n = InputNode(d);
      // An input device without a name is left out.
      if (!n.description.empty()) out.push_back(std::move(n));
    }
  // Sound cards that no PCI or USB function above stands for (a card of its own driver).
  {
    // Holds the folders of every node so far that has a real_path, so PnP, input and block nodes
    // count as well.
    std::unordered_map<std::string, bool> known;
    for (const Node& n : out)
      if (!n.real_path.empty()) known[n.real_path] = true;
    for (const std::string& d : ListDir("/sys/class/sound")) {
      if (d.rfind("card", 0) != 0) continue;
      const std::string dev = RealPath("/sys/class/sound/" + d + "/device");
      bool covered = false;
      // Climbs from the card's device towards "/". A USB card's device is the interface folder
      // "1-2:1.0", whose parent "1-2" is a listed node, so the card is covered. If the device link
      // does not resolve, the path is empty and the card is not covered.
      for (std::string p = dev; !covered && p.size() > 1; p = fs::path(p).parent_path().string())
        covered = known.count(p) > 0;
      if (covered) continue;
      Node n = WithClass("MEDIA");
      n.bus = "SOUND";
      n.description = Attr("/sys/class/sound/" + d, "id");
      n.hardware_ids = {"SOUND\\" + n.description};
      n.instance_id = "SOUND\\" + d;
      n.service = LinkName("/sys/class/sound/" + d + "/device/driver");
      n.real_path = RealPath("/sys/class/sound/" + d);
      if (!n.description.empty()) out.push_back(std::move(n));
    }
  }
  std::string cpuinfo;
  (void)ReadRootedFile("/proc/cpuinfo", &cpuinfo);
  for (const std::string& d : ListDir("/sys/devices/system/cpu")) {
    // The folder also holds entries such as "cpufreq" and "cpuidle". The length test is needed
    // because all_of is true for an empty range and would let a bare "cpu" through.
    if (d.size() < 4 || d.rfind("cpu", 0) != 0 ||
        !std::all_of(d.begin() + 3, d.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
      continue;
    Node n;
    n.bus = "ACPI";
    const SetupClass& c = ClassNamed("Processor");
    n.class_name = c.name;
    TextToGuid(c.guid, &n.class_guid);
    n.instance_id = "ACPI\\PROCESSOR\\" + d.substr(3);
    n.hardware_ids = {"ACPI\\Processor"};
    // The model name of the matching /proc/cpuinfo block.
    const std::string& info = cpuinfo;
    {
      // The closing newline keeps processor 1 from matching the line of processor 10.
      const std::string key = "processor\t: " + d.substr(3) + "\n";
      size_t at = info.find(key);
      // Each search hands npos on to the next, so a missing processor or model name leaves the
      // description empty, and the processor is then not listed.
      size_t m = at == std::string::npos ? at : info.find("model name", at);
      size_t colon = m == std::string::npos ? m : info.find(':', m);
      if (colon != std::string::npos)
        n.description = Trimmed(info.substr(colon + 1, info.find('\n', colon) - colon - 1));
    }
    if (!n.description.empty()) out.push_back(n);
  }
  // Parents: the node whose sysfs folder holds the device's folder.
  std::unordered_map<std::string, std::string> by_path;
  // Filled after the last node is added, so a parent may come later in the list than its child.
  for (const Node& n : out)
    if (!n.real_path.empty()) by_path[n.real_path] = n.instance_id;
  // Nodes without a real_path, such as the processors, keep an empty parent.
  for (Node& n : out) {
    if (n.real_path.empty()) continue;
    // The nearest listed node above (a disk sits below virtio0/block of its PCI function).
    const std::string& root = FsRoot();
    // Starts one folder up, so a node cannot become its own parent. For
    // ".../0000:00:04.0/virtio1/block/vda" it passes "virtio1/block" and "virtio1" and stops at
    // the PCI function.
    for (fs::path p = fs::path(n.real_path).parent_path(); p.string().size() > root.size();
         p = p.parent_path()) {
      auto it = by_path.find(p.string());
      if (it != by_path.end()) {
        n.parent = it->second;
        break;
      }
      // The parent of "/" is "/" itself; without this test the loop would not end when the root
      // text is empty.
      if (p == p.parent_path()) break;
    }
  }
  return out;
}

}  // namespace

// What an HDEVINFO points to: a snapshot taken by SetupDiGetClassDevsW. The list does not change
// afterwards, so device numbers and node pointers hold until the set is destroyed.
struct DeviceInfoSet {
  std::vector<Node> nodes;
};

DWORD SetupGetLastError() { return g_last_error; }

std::string GuidToText(const GUID& g) {
  // The text has 38 characters; with the NUL it fits.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

// Accepts just the 38-character form with braces, with hex digits in either case. *g is written
// once everything has parsed, so a failure leaves it untouched.
bool TextToGuid(std::string_view t, GUID* g) {
  if (t.size() != 38 || t[0] != '{' || t[37] != '}' || t[9] != '-' || t[14] != '-' ||
      t[19] != '-' || t[24] != '-')
    return false;
  auto hex = [&](size_t at, size_t n, uint32_t& v) {
    auto r = std::from_chars(t.data() + at, t.data() + at + n, v, 16);
    // The end check refuses a field with fewer digits than its width, since from_chars would
    // otherwise stop early and succeed.
    return r.ec == std::errc() && r.ptr == t.data() + at + n;
  };
  uint32_t d1, d2, d3, b;
  if (!hex(1, 8, d1) || !hex(10, 4, d2) || !hex(15, 4, d3)) return false;
  GUID out;
  out.Data1 = d1;
  out.Data2 = static_cast<WORD>(d2);
  out.Data3 = static_cast<WORD>(d3);
  // Starts of the last eight bytes; the jump from 22 to 25 passes the dash at 24.
  const size_t pos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!hex(pos[i], 2, b)) return false;
    out.Data4[i] = static_cast<BYTE>(b);
  }
  *g = out;
  return true;
}

std::string PciVendorName(uint32_t vendor) { return PciIds().Vendor(vendor); }
std::string PciDeviceName(uint32_t vendor, uint32_t device) {
  return PciIds().Device(vendor, device);
}
std::string UsbVendorName(uint32_t vendor) { return UsbIds().Vendor(vendor); }
std::string UsbProductName(uint32_t vendor, uint32_t product) {
  return UsbIds().Device(vendor, product);
}

namespace {
const GUID kDisplayAdapterInterface{
    0x5B45201D, 0xF2F2, 0x4F3B, {0x85, 0xBB, 0x30, 0xFF, 0x1F, 0x95, 0x35, 0x99}};
}

// The caller owns the returned set and releases it with SetupDiDestroyDeviceInfoList. When nothing
// matches the set is empty, not null, and the first enumeration call reports the end.
HDEVINFO SetupDiGetClassDevsW(const GUID* ClassGuid, const char* Enumerator, void*, DWORD Flags) {
  auto* set = new DeviceInfoSet;
  // With this flag ClassGuid names an interface class and not a setup class, so it is handled
  // apart from the filter below. Interface classes other than the display one give an empty set.
  if (Flags & DIGCF_DEVICEINTERFACE) {
    // Display adapters: the PCI functions that drive a DRM card.
    if (ClassGuid && *ClassGuid == kDisplayAdapterInterface) {
      for (const DrmCard& card : ListDrmCards())
        if (!card.PciSlot.empty()) set->nodes.push_back(PciNode(card.PciSlot));
    }
    g_last_error = 0;
    return set;
  }
  for (Node& n : AllNodes()) {
    // A null ClassGuid lets every class through even without DIGCF_ALLCLASSES.
    if (!(Flags & DIGCF_ALLCLASSES) && ClassGuid && !(n.class_guid == *ClassGuid)) continue;
    // The enumerator must equal the node's bus text exactly, as in "PCI" or "USB"; an empty one
    // does not filter.
    if (Enumerator && *Enumerator && n.bus != Enumerator) continue;
    set->nodes.push_back(std::move(n));
  }
  g_last_error = 0;
  return set;
}

bool SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
  delete DeviceInfoSet;
  return true;
}

bool SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data) {
  if (!set || !data) return Fail(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Callers count index up from 0 until this error, which is the normal end of the list.
  if (index >= set->nodes.size()) return Fail(static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  data->ClassGuid = set->nodes[index].class_guid;
  // Numbered from 1, so that 0 can stand for no device: index 0 gives DevInst 1, which NodeOf maps
  // back to nodes[0].
  data->DevInst = index + 1;
  g_last_error = 0;
  return true;
}

namespace {

// DevInst has a meaning just within the set that filled it. The pointer belongs to the set and
// ends with it.
const Node* NodeOf(HDEVINFO set, const SP_DEVINFO_DATA* data) {
  if (!set || !data || data->DevInst == 0 || data->DevInst > set->nodes.size()) return nullptr;
  return &set->nodes[data->DevInst - 1];
}

bool CopyOut(const std::vector<BYTE>& bytes, DWORD type, DWORD* out_type, BYTE* buf, DWORD size,
             DWORD* required) {
  if (out_type) *out_type = type;
  // Written before the size check, so a caller can ask with a null buffer, read the needed byte
  // count and call again. That first call returns false with ERROR_INSUFFICIENT_BUFFER.
  if (required) *required = static_cast<DWORD>(bytes.size());
  if (!buf || size < bytes.size()) return Fail(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::memcpy(buf, bytes.data(), bytes.size());
  g_last_error = 0;
  return true;
}

// The 16 bytes as a GUID lies in memory: the first three fields in host byte order, then Data4 as
// it stands.
std::vector<BYTE> GuidBytes(const GUID& g) {
  std::vector<BYTE> b(16);
  std::memcpy(b.data(), &g.Data1, 4);
  std::memcpy(b.data() + 4, &g.Data2, 2);
  std::memcpy(b.data() + 6, &g.Data3, 2);
  std::memcpy(b.data() + 8, g.Data4.data(), 8);
  return b;
}

// One text property of a node; nullopt-like: empty pointer when the node has none.
const std::string* TextOf(const Node& n, DWORD spdrp) {
  const std::string* p = nullptr;
  switch (spdrp) {
    case SPDRP_DEVICEDESC: p = &n.description; break;
    case SPDRP_MFG: p = &n.manufacturer; break;
    case SPDRP_SERVICE: p = &n.service; break;
    case SPDRP_CLASS: p = &n.class_name; break;
    case SPDRP_LOCATION_INFORMATION: p = &n.location; break;
    case SPDRP_FRIENDLYNAME: p = &n.friendly_name; break;
    default: return nullptr;
  }
  // An empty field counts as absent, so the caller reports an error and not an empty string.
  return p->empty() ? nullptr : p;
}

}  // namespace

bool SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD prop,
                                       DWORD* type, BYTE* buf, DWORD size, DWORD* required) {
  const Node* n = NodeOf(set, data);
  if (!n) return Fail(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // With no hardware ids the request falls through the tests below, none of which answers it, to
  // the final error.
  if (prop == SPDRP_HARDWAREID && !n->hardware_ids.empty())
    return CopyOut(WideBytes(n->hardware_ids, true), REG_MULTI_SZ, type, buf, size, required);
  if (prop == SPDRP_CLASSGUID)
    return CopyOut(WideBytes({GuidToText(n->class_guid)}, false), REG_SZ, type, buf, size,
                   required);
  if (const std::string* t = TextOf(*n, prop))
    return CopyOut(WideBytes({*t}, false), REG_SZ, type, buf, size, required);
  if (prop == SPDRP_DEVICE_POWER_DATA && n->power_state != 0) {
    // CM_POWER_DATA: PD_Size, PD_MostRecentPowerState, then capabilities, latencies and the
    // state mappings, which the kernel does not give (zero).
    std::vector<BYTE> b(56, 0);
    // The size is 4 each for size, state and capabilities, 12 for three latencies, 28 for seven
    // state mappings and 4 for the deepest wake state: 56 bytes.
    const DWORD pd_size = 56;
    std::memcpy(b.data(), &pd_size, 4);
    std::memcpy(b.data() + 4, &n->power_state, 4);
    return CopyOut(b, REG_BINARY, type, buf, size, required);
  }
  return Fail(ERROR_INVALID_DATA_CODE);
}

bool SetupDiGetDevicePropertyW(HDEVINFO set, SP_DEVINFO_DATA* data, const DEVPROPKEY* key,
                               DWORD* type, BYTE* buf, DWORD size, DWORD* required, DWORD) {
  const Node* n = NodeOf(set, data);
  if (!n || !key) return Fail(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  static const GUID kDevice{0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}};
  static const GUID kRelations{0x4340A6C5, 0x93FA, 0x4706, {0x97, 0x2C, 0x7B, 0x64, 0x80, 0x08, 0xA5, 0xA7}};
  static const GUID kDriver{0xA8B865DD, 0x2E3D, 0x4094, {0xAD, 0x97, 0xE5, 0x93, 0xA7, 0x0C, 0x75, 0xD6}};
  static const GUID kInstance{0x78C34FC8, 0x104A, 0x4ACA, {0x9E, 0xA4, 0x52, 0x4D, 0x52, 0x99, 0x6E, 0x57}};
  // Shared by the text properties: empty text is reported as not found, anything else is copied
  // out as a string with its NUL.
  auto text = [&](const std::string& s) {
    if (s.empty()) return Fail(ERROR_NOT_FOUND_CODE);
    return CopyOut(WideBytes({s}, false), DEVPROP_TYPE_STRING, type, buf, size, required);
  };
  // A property is named by its format GUID and a number within it, so the same pid means different
  // things under different GUIDs. Pairs not handled here reach the not-found error at the end.
  if (key->fmtid == kDevice) {
    switch (key->pid) {
      case 2: return text(n->description);
      case 3:
        if (n->hardware_ids.empty()) return Fail(ERROR_NOT_FOUND_CODE);
        return CopyOut(WideBytes(n->hardware_ids, true), DEVPROP_TYPE_STRING_LIST, type, buf,
                       size, required);
      case 6: return text(n->service);
      case 9: return text(n->class_name);
      // Given as 16 raw bytes, whereas SetupDiGetDeviceRegistryPropertyW returns the class GUID as
      // text.
      case 10: return CopyOut(GuidBytes(n->class_guid), DEVPROP_TYPE_GUID, type, buf, size, required);
      case 13: return text(n->manufacturer);
      case 14: return text(n->friendly_name);
      case 15: return text(n->location);
      default: break;
    }
  } else if (key->fmtid == kRelations && key->pid == 8) {
    // The instance id of the parent node, which a caller can match against the instance id
    // property of another device.
    return text(n->parent);
  } else if (key->fmtid == kDriver && key->pid == 3) {
    return text(n->driver_version);
  } else if (key->fmtid == kInstance && key->pid == 256) {
    return text(n->instance_id);
  }
  return Fail(ERROR_NOT_FOUND_CODE);
}

bool SetupDiGetClassDescriptionW(const GUID* ClassGuid, char16_t* out, DWORD size,
                                 DWORD* required) {
  if (!ClassGuid) return Fail(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  for (const SetupClass& c : kClasses) {
    GUID g;
    if (!TextToGuid(c.guid, &g) || !(g == *ClassGuid)) continue;
    const std::u16string w = Wide(c.description);
    // Counted in characters with the NUL, not in bytes as in the property functions: "Network
    // adapters" needs 17. It is set before the size check so that a caller can ask for the size
    // first.
    if (required) *required = static_cast<DWORD>(w.size() + 1);
    if (!out || size < w.size() + 1) return Fail(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::copy(w.begin(), w.end(), out);
    out[w.size()] = u'\0';
    g_last_error = 0;
    return true;
  }
  return Fail(ERROR_NOT_FOUND_CODE);
}

// ---- DRM ----

std::vector<DrmCard> ListDrmCards() {
  std::vector<DrmCard> cards;
  // Holds cards ("card0") and their connectors ("card0-HDMI-A-1") side by side; the one listing
  // serves both loops.
  const std::vector<std::string> entries = ListDir("/sys/class/drm");
  for (const std::string& e : entries) {
    if (e.size() < 5 || e.rfind("card", 0) != 0 ||
        !std::all_of(e.begin() + 4, e.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
      continue;
    DrmCard card;
    card.Name = e;
    const std::string dev = "/sys/class/drm/" + e + "/device";
    // A card whose device lacks these PCI attributes keeps an empty PciSlot, and
    // SetupDiGetClassDevsW leaves it out of the display set.
    if (Exists(dev + "/vendor") && Exists(dev + "/class")) {
      std::error_code ec;
      // The last folder of the resolved path is the PCI address, such as "0000:01:00.0", which
      // PciNode takes as its name. If resolving fails, the name in the link itself is used.
      card.PciSlot = fs::canonical(RootedPath(dev), ec).filename().string();
      if (ec) card.PciSlot = LinkName(dev);
      card.Vendor = HexAttr(dev, "vendor");
      card.Device = HexAttr(dev, "device");
      card.SubVendor = HexAttr(dev, "subsystem_vendor");
      card.SubDevice = HexAttr(dev, "subsystem_device");
      card.Revision = HexAttr(dev, "revision");
    }
    card.Driver = LinkName(dev + "/driver");
    const std::string vram = Attr(dev, "mem_info_vram_total");
    // Not every driver offers this attribute; without it VideoMemory keeps its initial value.
    std::from_chars(vram.data(), vram.data() + vram.size(), card.VideoMemory);
    for (const std::string& c : entries) {
      // The dash belongs to the prefix: "card1-" does not match "card10-DP-1".
      if (c.rfind(e + "-", 0) != 0) continue;
      DrmConnector con;
      con.Name = c.substr(e.size() + 1);
      const std::string dir = "/sys/class/drm/" + c;
      con.Connected = Attr(dir, "status") == "connected";
      // EDID is binary, so it is read directly and not through Attr, whose trimming could remove
      // bytes from its ends.
      if (!ReadRootedFile(dir + "/edid", &con.Edid).ok()) con.Edid.clear();
      std::string modes;
      if (!ReadRootedFile(dir + "/modes", &modes).ok()) modes.clear();
      size_t p = 0;
      // One mode per line in the kernel's order. Empty lines are skipped, and a last line without
      // a newline still counts.
      while (p < modes.size()) {
        size_t q = modes.find('\n', p);
        if (q == std::string::npos) q = modes.size();
        if (q > p) con.Modes.push_back(modes.substr(p, q - p));
        p = q + 1;
      }
      card.Connectors.push_back(std::move(con));
    }
    cards.push_back(std::move(card));
  }
  return cards;
}

// ---- CUPS ----

std::string CupsDestination::Option(std::string_view name) const {
  // The first option of that name wins. A missing option and one with an empty value both give an
  // empty string.
  for (const auto& [k, v] : Options)
    if (k == name) return v;
  return {};
}

namespace {
// The public layout of libcups' cups_option_t and cups_dest_t.
struct CupsOptionC {
  char* name;
  char* value;
};
// libcups fills this memory itself, so the order and types of the fields must match its own
// declaration exactly.
struct CupsDestC {
  char* name;
  char* instance;
  int is_default;
  int num_options;
  CupsOptionC* options;
};
using GetDests2Fn = int (*)(void* http, CupsDestC** dests);
using FreeDestsFn = void (*)(int num, CupsDestC* dests);

// True when something accepts a connection on the loopback port within 200 ms.
bool LoopbackPortOpen(uint16_t port) {
  for (int family : {AF_INET, AF_INET6}) {
    // Non-blocking, so that connect returns at once and the poll below sets the time limit. A
    // family the system does not support is skipped.
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    sockaddr_storage a{};
    socklen_t len = 0;
    if (family == AF_INET) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
      v4->sin_family = AF_INET;
      v4->sin_port = htons(port);
      v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *v4;
    } else {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(port);
      v6->sin6_addr = in6addr_loopback;
      len = sizeof *v6;
    }
    bool open = connect(fd, reinterpret_cast<sockaddr*>(&a), len) == 0;
    if (!open && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int err = 0;
      socklen_t err_len = sizeof err;
      // POLLOUT tells just that the attempt has finished; a refused connection raises it too, and
      // SO_ERROR tells the two apart. The limit holds per address family, so both together can
      // take 400 ms.
      open = poll(&p, 1, 200) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &err_len) == 0 &&
             err == 0;
    }
    close(fd);
    if (open) return true;
  }
  return false;
}

// Whether libcups could find a destination anywhere: a server named by the environment or a
// client.conf, lpoptions of the user or the system, a scheduler's socket or port on this
// machine, or the DNS-SD daemon. Without any it answers no destinations, so it is not loaded
// (with its dependencies it costs about 5 MiB and 4 ms). Below a fixture root only the
// fixture's files count.
bool CupsMayHaveDestinations() {
  for (const char* var : {"CUPS_SERVER", "CUPS_SERVERROOT"}) {
    const char* v = std::getenv(var);
    // A variable that is set but empty counts as not set.
    if (v != nullptr && *v != '\0') return true;
  }
  std::vector<std::string> files = {"/etc/cups/client.conf", "/etc/cups/lpoptions",
                                    "/run/cups/cups.sock", "/var/run/cups/cups.sock",
                                    "/run/avahi-daemon/socket", "/var/run/avahi-daemon/socket"};
  // A relative HOME is ignored, since the names below are appended to an absolute path.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    for (const char* rel : {"/.cups/client.conf", "/.cups/lpoptions", "/.config/cups/client.conf",
                            "/.config/cups/lpoptions"})
      files.push_back(std::string(home) + rel);
  }
  for (const std::string& f : files)
    if (access(RootedPath(f).c_str(), F_OK) == 0) return true;
  // The port, 631 for IPP, is tried last because it can take time, and just on the live root,
  // where the machine's own scheduler matters.
  return FsRootIsLive() && LoopbackPortOpen(631);
}
}  // namespace

std::vector<CupsDestination> ListCupsDestinations() {
  std::vector<CupsDestination> out;
  // Loaded once and kept: libcups keeps state of its own past cupsFreeDests, which an
  // unloaded library would leave behind unreachable.
  if (!CupsMayHaveDestinations()) return out;
  // Reached after the check above, so a machine without printers can still load the library on a
  // later call. Once tried, the result is kept, a failed load included.
  static void* const lib = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return out;
  auto get = reinterpret_cast<GetDests2Fn>(dlsym(lib, "cupsGetDests2"));
  auto free_dests = reinterpret_cast<FreeDestsFn>(dlsym(lib, "cupsFreeDests"));
  if (get && free_dests) {
    CupsDestC* dests = nullptr;
    // The array belongs to libcups. Names and options are copied into strings before cupsFreeDests
    // gets the array back with the same count.
    const int n = get(nullptr, &dests);  // CUPS_HTTP_DEFAULT
    for (int i = 0; i < n && dests; ++i) {
      const CupsDestC& d = dests[i];
      // An instance is a second set of saved options for the same queue; skipping it lists the
      // queue once.
      if (!d.name || d.instance) continue;
      CupsDestination dest;
      dest.Name = d.name;
      dest.IsDefault = d.is_default != 0;
      for (int j = 0; j < d.num_options; ++j)
        if (d.options[j].name)
          dest.Options.emplace_back(d.options[j].name, d.options[j].value ? d.options[j].value : "");
      out.push_back(std::move(dest));
    }
    if (dests) free_dests(n, dests);
  }
  return out;
}

std::string CupsPpdFile(std::string_view queue) {
  // The queue name becomes part of a file name, so it is checked before the path is built.
  if (!IsSafePathComponent(queue)) return {};
  const std::string ppd = "/etc/cups/ppd/" + std::string(queue) + ".ppd";
  std::string probe;
  // The file is read to learn whether it can be opened, so one that exists but is unreadable also
  // gives an empty result. The path comes back without the fixture root; a reader has to apply it,
  // as ReadRootedFile does.
  return ReadRootedFile(ppd, &probe).ok() ? ppd : std::string();
}

}  // namespace platform
