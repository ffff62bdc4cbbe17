// The USB collector TSorvik_USB: the USB tree as a flat list in depth-first order (host
// controller, root hub, every port of every hub). The registry history of devices, driver
// keys, drive letters, ejection and power states have no source here: no records, empty
// key names, 0.
#pragma once

#include <cstdint>
#include <string>

#include "collectors/ORU_Common.h"
#include "collectors/Sorvik_USB.h"

namespace sorvik {

class TSorvik_USB : public TSorvik_Component {
 public:
  explicit TSorvik_USB(TSorvik_Component* AOwner = nullptr) : TSorvik_Component(AOwner, "USB") {}
  void RefreshData(TScanObjects AScanObjects) override;
  void Clear() override { FNodes.clear(); }
  // Writes the class GUID as "USBClassGUID"; loading accepts it and the older "ClassGUID".
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                     const std::string& AComment = {},
                     TCodeStreamProcedure ACodeStream = nullptr) override;
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream = nullptr) override;

  int32_t USBNodeCount() const { return static_cast<int32_t>(FNodes.size()); }
  // A copy; outside the list an all-zero node with USBClass usbUnknown.
  TUSBNode GetUSBNode(int32_t Index) const;
  int32_t ConnectedDevices() const;
  // First disk-drive or SCSI-adapter node with that serial (ignoring case); else empty.
  TUSBNode FindDevice(const std::string& ASerial) const;
  // First node with a registry record of that drive letter; else empty.
  TUSBNode FindDisk(char ADrive) const;
  // The parent device instance of a node's drive; 0 when none (no drive records here).
  uint32_t IsEjectable(const TUSBNode& ANode) const;
  // Ejection is not offered: false.
  bool EjectDevice(uint32_t AInst) const;
  // The device power state; 0 (unspecified) here.
  int GetDevicePowerState(const std::string& ADeviceInstanceID, const std::string& ADriverKey) const;

 private:
  TUSBNodes FNodes;
};

}  // namespace sorvik
