// The display collector TSorvik_Display: the display adapters (the PCI functions of the DRM
// cards), the screen's figures and the display modes. The screen is the X server's (RandR
// modes of the primary output at the root depth's bits per pixel, 32 for depth 24); without
// one the figures stay zero and there are no modes. The display-driver-model queries and the
// GDI capability sets are absent (NodeCount 0, WDDMVersion empty, empty sets).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "collectors/ORU_Common.h"
#include "collectors/Sorvik_SS.h"

namespace sorvik {

struct TDisplayAdapter {
  std::string Name, DAC, Chipset, Manufacturer, BIOS;
  int64_t Memory = 0;
  std::string Service, Driver, DriverDesc, DriverVersion, DevPar;
  uint32_t PhysID = 0;
  uint64_t LUID = 0;
  std::string Location, SymbolicLink;
  int32_t PCI = -1, Dev = -1, Func = -1, NodeCount = 0;
  std::string WDDMVersion;
  std::vector<std::string> Nodes;
  uint32_t Flags = 0;
  uint32_t VendorID = 0, DeviceID = 0, SubSysID = 0, Revision = 0;
};
using TDisplayAdapters = std::vector<TDisplayAdapter>;

// "1.0" .. "2.7" for the display driver model versions of the table; empty otherwise.
std::string WDDMVersionText(uint32_t Version);
// Dots per inch of a screen side; 0 when a size is unknown.
uint32_t ScreenDPI(int32_t Pixels, int32_t Millimetres);
// GetDeviceCaps TECHNOLOGY as text; empty for a value outside the table.
std::string TechnologyText(int32_t Value);

class TSorvik_Display : public TSorvik_Component {
 public:
  explicit TSorvik_Display(TSorvik_Component* AOwner = nullptr)
      : TSorvik_Component(AOwner, "Display") {}
  void RefreshData(TScanObjects AScanObjects) override;
  void Clear() override;
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                     const std::string& AComment = {},
                     TCodeStreamProcedure ACodeStream = nullptr) override;
  // Also reads the older single-adapter names "Adapter", "Chipset", "DAC", "Memory".
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream = nullptr) override;
  // The stored "Properties" record in storage order.
  static const TStoredRecord<TSorvik_Display>& StoredRecord();

  int32_t AdapterCount() const { return static_cast<int32_t>(FAdapters.size()); }
  // A copy; an empty record outside the list.
  TDisplayAdapter GetAdapter(int32_t Index) const;
  int32_t GetAdapterByLUID(uint64_t ALUID) const;

  int32_t HorzRes() const { return FHorzRes; }
  int32_t VertRes() const { return FVertRes; }
  int32_t HorzSize() const { return FHorzSize; }
  int32_t VertSize() const { return FVertSize; }
  int32_t ColorDepth() const { return FColorDepth; }
  int32_t DeviceDriverVersion() const { return FDeviceDriverVersion; }
  uint32_t FontResolution() const { return FFontResolution; }
  uint32_t VerticalRefreshRate() const { return FVerticalRefreshRate; }
  const std::string& Technology() const { return FTechnology; }
  int32_t PixelWidth() const { return FPixelWidth; }
  int32_t PixelHeight() const { return FPixelHeight; }
  int32_t PixelDiagonal() const { return FPixelDiagonal; }
  const std::string& BIOSVersion() const { return FBIOSVersion; }
  const std::string& BIOSDate() const { return FBIOSDate; }
  const std::string& BIOSString() const { return FBIOSString; }
  const std::vector<std::string>& Modes() const { return FModes; }
  bool GPU() const { return FGPU; }

  // Appends an adapter unless one with the same SymbolicLink (ignoring case) is listed, its
  // Location is empty or it is a software device (Flags bit 4); the identifiers are parsed
  // from the SymbolicLink. True when appended.
  bool AddAdapter(TDisplayAdapter Adapter);
  // Adds the mode text "%d x %d - %d bit" unless listed.
  void AddMode(int32_t Width, int32_t Height, int32_t Bits);

 private:
  TDisplayAdapters FAdapters;
  std::vector<std::string> FModes;
  int32_t FHorzRes = 0, FVertRes = 0, FHorzSize = 0, FVertSize = 0, FColorDepth = 0,
          FDeviceDriverVersion = 0;
  uint32_t FFontResolution = 0, FVerticalRefreshRate = 0;
  std::string FTechnology;
  int32_t FPixelWidth = 0, FPixelHeight = 0, FPixelDiagonal = 0;
  std::string FBIOSVersion, FBIOSDate, FBIOSString;
  bool FGPU = false;
};

}  // namespace sorvik
