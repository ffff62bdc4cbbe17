#include "collectors/ORU_Monitor.h"

#include <cmath>
#include <cstdio>

#include "collectors/ORU_Display.h"
#include "collectors/Sorvik_Routines.h"
#include "collectors/Sorvik_SS.h"
#include "platform/devinfo.h"
#include "platform/screen.h"
#include "platform/text.h"

namespace sorvik {

double MonitorDiagonal(uint8_t Width, uint8_t Height) {
  return std::sqrt(double(Width) * Width + double(Height) * Height) / 2.54;
}

int32_t TSorvik_Monitor::PrimaryMonitorIndex() const {
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i].Primary) return static_cast<int32_t>(i);
  return -1;
}

TMonitorRecord TSorvik_Monitor::GetMonitor(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return {};
  return FList[Index];
}

void TSorvik_Monitor::SetMonitor(int32_t Index, const TMonitorRecord& Value) {
  if (Index < 0) return;
  if (Index >= Count()) FList.push_back(Value);
  else FList[Index] = Value;
}

namespace {
struct SortContext {
  TMonitorList* list;
};
int CompareMonitors(void* ctx, int index, uint8_t by_driver_key, int pivot) {
  auto& c = *static_cast<SortContext*>(ctx);
  const TMonitorRecord& a = (*c.list)[index];
  const TMonitorRecord& p = (*c.list)[pivot];
  if (by_driver_key) return platform::CompareNames(a.DriverKey, p.DriverKey);
  return a.MonitorNum < p.MonitorNum ? -1 : a.MonitorNum > p.MonitorNum ? 1 : 0;
}
void ExchangeMonitors(void* ctx, int i, int j) {
  auto& c = *static_cast<SortContext*>(ctx);
  std::swap((*c.list)[i], (*c.list)[j]);
}
}  // namespace

void TSorvik_Monitor::SortMonitors() {
  if (FList.size() < 2) {
    for (size_t i = 0; i < FList.size(); ++i) FList[i].IdentityNum = static_cast<int32_t>(i);
    return;
  }
  SortContext ctx{&FList};
  const int hi = static_cast<int>(FList.size()) - 1;
  QuickSortList(&ctx, 0, hi, 0, CompareMonitors, ExchangeMonitors);
  for (size_t i = 0; i < FList.size(); ++i) FList[i].IdentityNum = static_cast<int32_t>(i);
  QuickSortList(&ctx, 0, hi, 1, CompareMonitors, ExchangeMonitors);
}

void TSorvik_Monitor::RefreshData(TScanObjects AScanObjects) {
  TSorvik_Component::RefreshData(AScanObjects);
  Clear();
  auto add = [&](TMonitorRecord r, const std::string& edid) {
    r.MonitorNum = Count();
    if (edid.size() >= 128) {
      DecodeEDID(reinterpret_cast<const uint8_t*>(edid.data()), edid.size(), r.EDID);
      r.Diagonal = MonitorDiagonal(r.EDID.Width, r.EDID.Height);
      char model[16];
      std::snprintf(model, sizeof model, "%04X", r.EDID.ProductCode);
      r.Model = r.EDID.PNPID + model;
    }
    FList.push_back(std::move(r));
  };
  // The monitors of the X server's desktop.
  platform::ScreenFacts screen;
  if (platform::ReadScreenFacts(&screen)) {
    const auto dpi = static_cast<int32_t>(ScreenDPI(screen.Height, screen.HeightMM));
    for (const platform::ScreenMonitor& m : screen.Monitors) {
      TMonitorRecord r;
      r.DeviceID = m.Name;
      r.Bounds = {m.X, m.Y, m.X + m.Width, m.Y + m.Height};
      r.WorkArea = r.Bounds;
      r.Primary = m.Primary;
      r.DPI = dpi;
      add(std::move(r), m.Edid);
    }
  }
  // Without a desktop: the connected connectors of the DRM cards.
  if (FList.empty()) {
    for (const platform::DrmCard& card : platform::ListDrmCards())
      for (const platform::DrmConnector& con : card.Connectors)
        if (con.Connected) {
          TMonitorRecord r;
          r.DeviceID = card.Name + "-" + con.Name;
          add(std::move(r), con.Edid);
        }
  }
  SortMonitors();
  SetDataAvailable(true);
}

void TSorvik_Monitor::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                    int32_t AFormat, const std::string& AComment,
                                    TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  TStoragePtr root = OpenStorageFileForWrite(AFilename);
  TStoragePtr area = RecreateArea(*root, "Monitor");
  for (size_t i = 0; i < FList.size(); ++i) {
    const TMonitorRecord& m = FList[i];
    TStrings p;
    WriteStrProperty(p, "Model", m.Model);
    WriteStrProperty(p, "Manufacturer", m.Manufacturer);
    WriteStrProperty(p, "DeviceDescription", m.DeviceDescription);
    WriteStrProperty(p, "DeviceID", m.DeviceID);
    WriteStrProperty(p, "RegistryKey", m.RegistryKey);
    WriteIntProperty(p, "Bounds.Left", m.Bounds.Left);
    WriteIntProperty(p, "Bounds.Top", m.Bounds.Top);
    WriteIntProperty(p, "Bounds.Right", m.Bounds.Right);
    WriteIntProperty(p, "Bounds.Bottom", m.Bounds.Bottom);
    WriteIntProperty(p, "WorkArea.Left", m.WorkArea.Left);
    WriteIntProperty(p, "WorkArea.Top", m.WorkArea.Top);
    WriteIntProperty(p, "WorkArea.Right", m.WorkArea.Right);
    WriteIntProperty(p, "WorkArea.Bottom", m.WorkArea.Bottom);
    WriteIntProperty(p, "DPI", m.DPI);
    WriteIntProperty(p, "MonitorNum", m.MonitorNum);
    WriteIntProperty(p, "Primary", m.Primary ? 1 : 0);
    WriteStrProperty(p, "ProductNumber", m.EDID.ProductNumber);
    WriteStrProperty(p, "Name", m.EDID.Name);
    WriteStrProperty(p, "EDID_Version", m.EDID.Version);
    WriteIntProperty(p, "Width", m.EDID.Width);
    WriteIntProperty(p, "Height", m.EDID.Height);
    WriteIntProperty(p, "SerialNumber", m.EDID.SerialNumber);
    WriteIntProperty(p, "Week", m.EDID.Week);
    WriteIntProperty(p, "Year", m.EDID.Year);
    WriteIntProperty(p, "ManufacturerCode", m.EDID.ManufacturerCode);
    WriteIntProperty(p, "ProductCode", m.EDID.ProductCode);
    WriteFloatProperty(p, "Gamma", m.EDID.Gamma);
    WriteStrProperty(p, "PNPID", m.EDID.PNPID);
    WriteStreamLines(*area, "Item_" + std::to_string(i), p, ACodeStream);
  }
  area.reset();
  root->Commit();
}

bool TSorvik_Monitor::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                      TCodeStreamProcedure ACodeStream) {
  FList.clear();
  bool result = TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  TStoragePtr root = OpenStorageFileForRead(AFilename);
  TStoragePtr area = root ? OpenArea(*root, "Monitor") : nullptr;
  TStrings p;
  for (int i = 0; area && ReadStreamLines(*area, "Item_" + std::to_string(i), p, StreamCodeProc());
       ++i) {
    TMonitorRecord m;
    auto num = [&](const char* n) { return static_cast<int32_t>(ReadIntProperty(p, n)); };
    m.Model = ReadStrProperty(p, "Model");
    m.Manufacturer = ReadStrProperty(p, "Manufacturer");
    m.DeviceDescription = ReadStrProperty(p, "DeviceDescription");
    m.DeviceID = ReadStrProperty(p, "DeviceID");
    m.RegistryKey = ReadStrProperty(p, "RegistryKey");
    m.Bounds = {num("Bounds.Left"), num("Bounds.Top"), num("Bounds.Right"), num("Bounds.Bottom")};
    m.WorkArea = {num("WorkArea.Left"), num("WorkArea.Top"), num("WorkArea.Right"),
                  num("WorkArea.Bottom")};
    m.DPI = num("DPI");
    m.MonitorNum = num("MonitorNum");
    m.Primary = num("Primary") == 1;
    m.EDID.ProductNumber = ReadStrProperty(p, "ProductNumber");
    m.EDID.Name = ReadStrProperty(p, "Name");
    m.EDID.Version = ReadStrProperty(p, "EDID_Version");
    m.EDID.Width = static_cast<uint8_t>(num("Width"));
    m.EDID.Height = static_cast<uint8_t>(num("Height"));
    m.EDID.SerialNumber = static_cast<uint32_t>(ReadIntProperty(p, "SerialNumber"));
    m.EDID.Week = static_cast<uint16_t>(num("Week"));
    m.EDID.Year = static_cast<uint16_t>(num("Year"));
    m.EDID.ManufacturerCode = static_cast<uint16_t>(num("ManufacturerCode"));
    m.EDID.ProductCode = static_cast<uint16_t>(num("ProductCode"));
    m.EDID.Gamma = ReadFloatProperty(p, "Gamma");
    m.EDID.PNPID = ReadStrProperty(p, "PNPID");
    FList.push_back(std::move(m));
    result = true;
  }
  SetDataAvailable(result);
  return result;
}

}  // namespace sorvik
