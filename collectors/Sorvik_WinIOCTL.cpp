#include "collectors/Sorvik_WinIOCTL.h"

#include <cstdio>

namespace sorvik {

std::string GetPartitionTypeStr(uint8_t Typ) {
  switch (Typ) {
    case 1: return "FAT12";
    case 2:
    case 3: return "Xenix";
    case 4:
    case 6: return "FAT16";
    case 7: return "NTFS";
    case 10: return "HPFS";
    case 11:
    case 12:
    case 14:
    case 15: return "FAT32";
    case 99: return "Unix";
    case 130: return "Linux Swap";
    case 131: return "Linux Ext2, Ext3 or ReiserFS";
    case 133: return "Linux Entended";
    default: return "Unknown";
  }
}

namespace {
bool IsBasicRecognized(uint8_t t) {
  return t == 1 || t == 6 || t == 7 || t == 11 || t == 12 || t == 14;
}
}  // namespace

bool IsRecognizedPartition(uint8_t t) {
  if (t == 4 || IsBasicRecognized(t)) return true;
  return (t & 0x80) != 0 && IsBasicRecognized(static_cast<uint8_t>(t & ~0xC0));
}
bool IsContainerPartition(uint8_t t) { return t == 5 || t == 15; }
bool IsFTPartition(uint8_t t) { return (t & 0x80) != 0 && IsRecognizedPartition(t); }

std::string GetPartitionKindStr(uint32_t Number, uint8_t Typ) {
  std::string s = "Primary";
  if (IsContainerPartition(Typ)) s = "Extended";
  if (IsFTPartition(Typ)) s = "FT";
  if (!IsContainerPartition(Typ) && Number > 1) s = "Logical";
  return s;
}

std::string GetMediaTypeName(uint32_t MediaType) {
  static const char* const kNames[] = {
      nullptr,
      "5.25\", 1.2MB,  512 bytes/sector",
      "3.5\",  1.44MB, 512 bytes/sector",
      "3.5\",  2.88MB, 512 bytes/sector",
      "3.5\",  20.8MB, 512 bytes/sector",
      "3.5\",  720KB,  512 bytes/sector",
      "5.25\", 360KB,  512 bytes/sector",
      "5.25\", 320KB,  512 bytes/sector",
      "5.25\", 320KB,  1024 bytes/sector",
      "5.25\", 180KB,  512 bytes/sector",
      "5.25\", 160KB,  512 bytes/sector",
      "Removable media other than floppy",
      "Fixed hard disk media",
      "3.5\", 120M Floppy",
      "3.5\" ,  640KB,  512 bytes/sector",
      "5.25\",  640KB,  512 bytes/sector",
      "5.25\",  720KB,  512 bytes/sector",
      "3.5\" ,  1.2Mb,  512 bytes/sector",
      "3.5\" ,  1.23Mb, 1024 bytes/sector",
      "5.25\",  1.23MB, 1024 bytes/sector",
      "3.5\" MO 128Mb   512 bytes/sector",
      "3.5\" MO 230Mb   512 bytes/sector",
      "8\",     256KB,  128 bytes/sector",
      "3.5\",   200M Floppy (HiFD)",
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 24-31
      "Tape - DAT DDS1,2,... (all vendors)",
      "Tape - miniQIC Tape",
      "Tape - Travan TR-1,2,3,...",
      "Tape - QIC",
      "Tape - 8mm Exabyte Metal Particle",
      "Tape - 8mm Exabyte Advanced Metal Evap",
      "Tape - 8mm Sony AIT",
      "Tape - DLT Compact IIIxt, IV",
      "Tape - Philips NCTP",
      "Tape - IBM 3480",
      "Tape - IBM 3490E",
      "Tape - IBM Magstar 3590",
      "Tape - IBM Magstar MP",
      "Tape - STK Data D3",
      "Tape - Sony DTF",
      "Tape - 6mm Digital Video",
      "Tape - Exabyte DMI and compatibles",
      "Tape - Sony D2S and D2L",
      "Cleaner - All Drive types that support Drive Cleaners",
      "Optical disk - CD",
      "Optical disk - CD-Recordable (Write Once)",
      "Optical disk - CD-Rewriteable",
      "Optical disk - DVD-ROM",
      "Optical disk - DVD-Recordable (Write Once)",
      "Optical disk - DVD-Rewriteable",
      "Optical disk - 3.5\" Rewriteable MO Disk",
      "Optical disk - MO 5.25\" Write Once",
      "Optical disk - MO 5.25\" Rewriteable (not LIMDOW)",
      "Optical disk - MO 5.25\" Rewriteable (LIMDOW)",
      "Optical disk - Phase Change 5.25\" Write Once Optical",
      "Optical disk - Phase Change 5.25\" Rewriteable",
      "Optical disk - PhaseChange Dual Rewriteable",
      "Optical disk - Ablative 5.25\" Write Once Optical",
      "Optical disk - Pinnacle Apex 4.6GB Rewriteable Optical",
      "Optical disk - Sony 12\" Write Once",
      "Optical disk - Philips/LMS 12\" Write Once",
      "Optical disk - Hitachi 12\" Write Once",
      "Optical disk - Cygnet/ATG 12\" Write Once",
      "Optical disk - Kodak 14\" Write Once",
      "Optical disk - Near Field Recording (Terastor)",
      "Optical disk - Nikon 12\" Rewriteable",
      "Magnetic disk - Iomega Zip",
      "Magnetic disk - Iomega Jaz",
      "Magnetic disk - Syquest EZ135",
      "Magnetic disk - Syquest EzFlyer",
      "Magnetic disk - Syquest SyJet",
      "Magnetic disk - 2.5\" Floppy",
      "Tape - 8mm Hitachi",
      "Ampex DST Small Tapes",
      "Ampex DST Medium Tapes",
      "Ampex DST Large Tapes",
      "Ecrix 8mm Tape",
      "Ecrix 8mm Tape",
      "STK 9840",
      "IBM, HP, Seagate LTO Ultrium",
      "IBM, HP, Seagate LTO Accelis",
      "Optical disk - DVD-RAM",
      "AIT2 or higher",
      "OnStream ADR Mediatypes",
      nullptr,  // 91
      "STK 9940",
  };
  static_assert(sizeof(kNames) / sizeof(kNames[0]) == 93);
  if (MediaType < sizeof(kNames) / sizeof(kNames[0]) && kNames[MediaType]) return kNames[MediaType];
  char buf[32];
  std::snprintf(buf, sizeof(buf), "Unknown (0x%x)", MediaType);
  return buf;
}

}  // namespace sorvik
