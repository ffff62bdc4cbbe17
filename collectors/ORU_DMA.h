// The physical-memory reader and the firmware-table readers.
//
// TSorvik_DMA holds a copy of a range of physical memory (or any buffer filled from a
// firmware table, a file or memory) and offers typed little-endian reads by absolute
// address. Every read outside the held range, or of an empty reader, gives 0, zero bytes or
// empty text; reads never raise.
//
// The firmware-table routines return False or empty when the table is absent (on Linux the
// tables are root-only). The Windows product key of the MSDM table is a licence secret:
// never log it.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "collectors/ORU_Common.h"

namespace sorvik {

using TArrayBuffer = std::array<uint8_t, 255>;

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0, D3 = 0;
  std::array<uint8_t, 8> D4{};
  bool operator==(const TGUID&) const = default;
};

class TSorvik_DMA : public TSorvik_Component {
 public:
  explicit TSorvik_DMA(TSorvik_Component* AOwner = nullptr, std::string AName = {});
  ~TSorvik_DMA() override;

  // Reads MemorySize bytes of physical memory from StartAddress. Only the legacy BIOS area
  // (0xC0000 to 0xFFFFF) is ever read; any other range fails. DataAvailable tells success;
  // on failure Memory is empty. The base refresh is not called.
  void RefreshData(TScanObjects AScanObjects) override;
  // Releases the buffer; StartAddress, EndAddress and MemorySize 0.
  void Clear() override;

  // Memory := ASize bytes from AMemory + AStart (StartAddress, MemorySize are the caller's).
  void LoadFromMemory(const uint8_t* AMemory, uint32_t AStart, uint32_t ASize);
  // Memory := the whole stream / file; StartAddress 0, MemorySize its size. A file that
  // cannot be read leaves an empty reader with DataAvailable False.
  void LoadFromStream(std::istream& S);
  void LoadFromFile(const std::string& AFileName);
  // ASignature (when not empty) then the MemorySize bytes of Memory; nothing when empty.
  // The file is written through a temporary file and renamed; false when that fails.
  void SaveToStream(std::ostream& S, std::string_view ASignature) const;
  bool SaveToFile(const std::string& AFileName, std::string_view ASignature) const;

  bool IsValidAddress(int64_t A) const;
  uint8_t GetAddressByteValue(int64_t Address) const;
  char GetAddressCharValue(int64_t Address) const;
  uint16_t GetAddressWordValue(int64_t Address) const;
  uint32_t GetAddressDWORDValue(int64_t Address) const;
  uint64_t GetAddressQWORDValue(int64_t Address) const;
  // Length bytes from Address, cut at the end of the held range; all zero outside it.
  TArrayBuffer GetAddressArrayValue(int64_t Address, uint8_t Length) const;
  // The Index-th (from 1) of the NUL-terminated strings from Address, trimmed; empty for
  // Index 0, past an empty string or outside the range.
  std::string GetAddressString(int64_t Address, uint8_t Index) const;
  // Address of the first occurrence of the hexadecimal byte text from StartAddr; 0 when none.
  uint32_t FindSequence(int64_t StartAddr, const std::string& Sequence) const;

  int64_t StartAddress = 0;
  int64_t EndAddress = 0;  // informational, kept by the owner
  uint32_t MemorySize = 0;
  const uint8_t* Memory() const { return FMemory.empty() ? nullptr : FMemory.data(); }

 private:
  // True when [Address, Address + Width) lies inside the held bytes.
  bool InRange(int64_t Address, uint32_t Width) const;
  uint64_t ReadLE(int64_t Address, uint32_t Width) const;

  std::vector<uint8_t> FMemory;
  uint32_t FPS = 4096;  // page size
};

// The whole firmware table of a provider; False with empty Data when it is absent.
bool GetFirmwareTable(uint32_t Provider, uint32_t TableID, std::vector<uint8_t>& Data);
// The identifier GUID of the ACPI "UEFI" table (offset 36); all zero when absent.
void GetUEFITableIdentifier(TGUID& Id);
// The product key of the ACPI "MSDM" table (text at offset 56); empty when absent.
std::string GetMSDMProductKey();
// Physical memory from the "FIRM" provider into Buffer (zeroed for ALength bytes). True when
// the regions cover the whole range.
bool ReadFirmwareMemory(uint32_t AStart, uint32_t ALength, uint8_t* Buffer);
// The raw SMBIOS table ("RSMB") into Buffer (zeroed, at most ABufSize bytes); Version
// "%d.%d" of the DMI revision and 0. Length is the number of table bytes copied (32-bit, so
// tables over 64 KiB keep their length; at most ABufSize).
bool GetRawSMBIOSTable(uint32_t ABufSize, uint8_t* Buffer, std::string& Version, uint8_t& Minor,
                       uint8_t& Major, uint32_t& Length);

}  // namespace sorvik
