// The monitor collector TSorvik_Monitor: one record per monitor with its position, device
// texts and decoded EDID. The monitors are the RandR monitors of the X server (work area =
// bounds, DPI from the screen's size, EDID from the output's "EDID" property); without a
// desktop the connected DRM connectors are the monitors
// (Bounds zero, DeviceID the connector, e.g. "card0-HDMI-A-1"); their edid files are the
// EDID data, and the model is "<PNPID><product code hex>" as Windows' hardware id gives it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "collectors/ORU_Common.h"
#include "collectors/Sorvik_EDID.h"

namespace sorvik {

struct TMonitorRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TMonitorRect&) const = default;
};

struct TMonitorRecord {
  uintptr_t Handle = 0;
  std::string DeviceID, DeviceDescription, Model, Manufacturer, RegistryKey, DriverKey;
  TMonitorRect Bounds, WorkArea;
  int32_t IdentityNum = 0, MonitorNum = 0, DPI = 0;
  bool Primary = false;
  TEDIDRecord EDID;
  double Diagonal = 0;
};
using TMonitorList = std::vector<TMonitorRecord>;

// Square root of (Width² + Height²) divided by 2.54.
double MonitorDiagonal(uint8_t Width, uint8_t Height);

class TSorvik_Monitor : public TSorvik_Component {
 public:
  explicit TSorvik_Monitor(TSorvik_Component* AOwner = nullptr)
      : TSorvik_Component(AOwner, "Monitor") {}
  void RefreshData(TScanObjects AScanObjects) override;
  void Clear() override { FList.clear(); }
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                     const std::string& AComment = {},
                     TCodeStreamProcedure ACodeStream = nullptr) override;
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream = nullptr) override;

  int32_t Count() const { return static_cast<int32_t>(FList.size()); }
  int32_t PrimaryMonitorIndex() const;
  // A copy; an all-zero record outside the list.
  TMonitorRecord GetMonitor(int32_t Index) const;
  // Stores at Index, or appends when Index is beyond the last record.
  void SetMonitor(int32_t Index, const TMonitorRecord& Value);
  // Orders by MonitorNum, numbers IdentityNum, then orders by DriverKey (ignoring case).
  void SortMonitors();

 private:
  TMonitorList FList;
};

}  // namespace sorvik
