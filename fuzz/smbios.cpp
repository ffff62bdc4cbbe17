// The SMBIOS structure walk and every decoder. The first byte picks where the rest comes
// from, as the scanner meets it:
//   0  a dmidecode --dump-bin image (entry point at 0, table at 0x20), presented as the
//      kernel's /sys/firmware/dmi/tables/{smbios_entry_point,DMI} and read as a scan does;
//   1  a structure table file, with or without its 16-byte "SMBIOS" header;
//   2  an image of physical memory from 0xC0000 on, searched for the entry point.
#include <filesystem>

#include "collectors/ORU_SMBIOS.h"
#include "fuzz/fuzz_target.h"
#include "platform/fsroot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view rest = fuzz::Bytes(data + 1, size - 1);
  sorvik::TSorvik_SMBIOS smbios;
  switch (data[0] % 3) {
    case 0: {
      static const bool made = std::filesystem::create_directories(
          fuzz::ScratchFolder() + "/root/sys/firmware/dmi/tables");
      (void)made;
      const size_t entry = rest.substr(0, 5) == "_SM3_" ? 0x18 : 0x1F;
      fuzz::WriteScratchFile("root/sys/firmware/dmi/tables/smbios_entry_point", rest.substr(0, entry));
      fuzz::WriteScratchFile("root/sys/firmware/dmi/tables/DMI", rest.size() > 0x20 ? rest.substr(0x20) : "");
      platform::ScopedFsRoot root(fuzz::ScratchFolder() + "/root");
      smbios.RefreshData(sorvik::TScanObjects::All());
      break;
    }
    case 1:
      smbios.LoadSMBIOSFromFile(fuzz::WriteScratchFile("smbios.bin", rest));
      break;
    default:
      smbios.LoadRawMemoryFromFile(fuzz::WriteScratchFile("smbios.bin", rest));
      break;
  }
  (void)smbios.RawTableRecord();
  (void)smbios.WindowsProductKey();
  (void)smbios.UEFIGUID();
  return 0;
}
