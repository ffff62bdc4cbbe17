// USB descriptors as the kernel exposes them: the input is the "descriptors" file of the
// device on port 1 of a root hub (device descriptor, then its configuration descriptors),
// and its serial text; the tree is walked as a scan walks it.
#include <filesystem>
#include <string>

#include "collectors/Sorvik_USB.h"
#include "fuzz/fuzz_target.h"
#include "platform/fsroot.h"

namespace {

const std::string& FixtureRoot() {
  static const std::string root = [] {
    const std::string r = fuzz::ScratchFolder() + "/root";
    std::filesystem::create_directories(r + "/sys/bus/usb/devices/usb1");
    std::filesystem::create_directories(r + "/sys/bus/usb/devices/1-1");
    fuzz::WriteScratchFile("root/sys/bus/usb/devices/usb1/maxchild", "1\n");
    fuzz::WriteScratchFile("root/sys/bus/usb/devices/1-1/devnum", "2\n");
    fuzz::WriteScratchFile("root/sys/bus/usb/devices/1-1/product", "Device\n");
    fuzz::WriteScratchFile("root/sys/bus/usb/devices/1-1/manufacturer", "Maker\n");
    return r;
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::ScopedFsRoot root(FixtureRoot());
  const std::string_view bytes = fuzz::Bytes(data, size);
  fuzz::WriteScratchFile("root/sys/bus/usb/devices/1-1/descriptors", bytes);
  fuzz::WriteScratchFile("root/sys/bus/usb/devices/1-1/serial", bytes.substr(0, 64));
  sorvik::TUSBNodes nodes;
  sorvik::EnumUSBTree(nodes);
  const auto* p = data;
  if (size > 18) {
    (void)sorvik::InterfaceClassOf(p + 18, size - 18);
    (void)sorvik::MaxPowerOf(p + 18, size - 18, 0x0300);
  }
  return 0;
}
