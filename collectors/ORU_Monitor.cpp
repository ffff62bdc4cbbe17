/*
 * Collects one record per monitor and stores the list in, or reads it back from, the "Monitor"
 * area of a storage file. RefreshData empties FList, fills it from the X server's screen or, when
 * that yields nothing, from the DRM connectors, and ends with SortMonitors, so positions follow
 * the sorted order and not the order of detection. Saving and loading share the property table of
 * MonitorRecord(), which ties record fields to their stored names. The index-based accessors work
 * on the same FList, so an index holds only until the next refresh, sort or load.
 */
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

// Sides in centimetres, as an EDID gives them, become a diagonal in inches: 52 by 32 gives
// sqrt(2704 + 1024) = 61.06, and divided by 2.54 about 24.04. Zero sides give 0.
double MonitorDiagonal(uint8_t Width, uint8_t Height) {
  return std::sqrt(double(Width) * Width + double(Height) * Height) / 2.54;
}

// The first record marked Primary wins. DRM connectors leave the mark false, so a list built from
// them gives -1.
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
  // No gap is made: index 7 on a list of two records stores the new one at position 2.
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
  // A single record needs no ordering but still gets its IdentityNum of 0.
  if (FList.size() < 2) {
    for (size_t i = 0; i < FList.size(); ++i) FList[i].IdentityNum = static_cast<int32_t>(i);
    return;
  }
  SortContext ctx{&FList};
  const int hi = static_cast<int>(FList.size()) - 1;
  QuickSortList(&ctx, 0, hi, 0, CompareMonitors, ExchangeMonitors);
  // Must stand between the two sorts: IdentityNum keeps the rank by MonitorNum, which the
  // positions no longer show once the list is ordered by DriverKey.
  for (size_t i = 0; i < FList.size(); ++i) FList[i].IdentityNum = static_cast<int32_t>(i);
  QuickSortList(&ctx, 0, hi, 1, CompareMonitors, ExchangeMonitors);
}

void TSorvik_Monitor::RefreshData(TScanObjects AScanObjects) {
  TSorvik_Component::RefreshData(AScanObjects);
  Clear();
  auto add = [&](TMonitorRecord r, const std::string& edid) {
    // Count() before the push is the record's own position, so the numbers run 0, 1, 2 in order of
    // detection.
    r.MonitorNum = Count();
    // A base EDID block has 128 bytes. With less, EDID, Model and Diagonal keep their defaults,
    // and the monitor is still listed.
    if (edid.size() >= 128) {
      DecodeEDID(reinterpret_cast<const uint8_t*>(edid.data()), edid.size(), r.EDID);
      r.Diagonal = MonitorDiagonal(r.EDID.Width, r.EDID.Height);
      char model[16];
      // PNPID "ABC" with product code 0x1F gives the model "ABC001F".
      std::snprintf(model, sizeof model, "%04X", r.EDID.ProductCode);
      r.Model = r.EDID.PNPID + model;
    }
    FList.push_back(std::move(r));
  };
  // The monitors of the X server's desktop.
  platform::ScreenFacts screen;
  if (platform::ReadScreenFacts(&screen)) {
    // Computed once from the whole screen, so the monitors of one desktop share the same DPI.
    const auto dpi = static_cast<int32_t>(ScreenDPI(screen.Height, screen.HeightMM));
    for (const platform::ScreenMonitor& m : screen.Monitors) {
      TMonitorRecord r;
      r.DeviceID = m.Name;
      // Right and Bottom lie one past the last pixel: a monitor 1920 wide at X 1920 spans 1920 to
      // 3840.
      r.Bounds = {m.X, m.Y, m.X + m.Width, m.Y + m.Height};
      r.WorkArea = r.Bounds;
      r.Primary = m.Primary;
      r.DPI = dpi;
      add(std::move(r), m.Edid);
    }
  }
  // Without a desktop: the connected connectors of the DRM cards.
  if (FList.empty()) {
    // Also reached when the screen was read but listed no monitor.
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

namespace {

// One "Item_N" stream of the Monitor area.
const TStoredRecord<TMonitorRecord>& MonitorRecord() {
  using M = TMonitorRecord;
  using R = TMonitorRect;
  using E = TEDIDRecord;
  // Handle, DriverKey, IdentityNum and Diagonal have no entry, so they are not stored and a loaded
  // record has their defaults.
  static const TStoredRecord<M> k = {
      StoredProp("Model", &M::Model),
      StoredProp("Manufacturer", &M::Manufacturer),
      StoredProp("DeviceDescription", &M::DeviceDescription),
      StoredProp("DeviceID", &M::DeviceID),
      StoredProp("RegistryKey", &M::RegistryKey),
      StoredProp("Bounds.Left", &M::Bounds, &R::Left),
      StoredProp("Bounds.Top", &M::Bounds, &R::Top),
      StoredProp("Bounds.Right", &M::Bounds, &R::Right),
      StoredProp("Bounds.Bottom", &M::Bounds, &R::Bottom),
      StoredProp("WorkArea.Left", &M::WorkArea, &R::Left),
      StoredProp("WorkArea.Top", &M::WorkArea, &R::Top),
      StoredProp("WorkArea.Right", &M::WorkArea, &R::Right),
      StoredProp("WorkArea.Bottom", &M::WorkArea, &R::Bottom),
      StoredProp("DPI", &M::DPI),
      StoredProp("MonitorNum", &M::MonitorNum),
      StoredOneProp("Primary", &M::Primary),
      StoredProp("ProductNumber", &M::EDID, &E::ProductNumber),
      StoredProp("Name", &M::EDID, &E::Name),
      StoredProp("EDID_Version", &M::EDID, &E::Version),
      StoredProp("Width", &M::EDID, &E::Width),
      StoredProp("Height", &M::EDID, &E::Height),
      StoredProp("SerialNumber", &M::EDID, &E::SerialNumber),
      StoredProp("Week", &M::EDID, &E::Week),
      StoredProp("Year", &M::EDID, &E::Year),
      StoredProp("ManufacturerCode", &M::EDID, &E::ManufacturerCode),
      StoredProp("ProductCode", &M::EDID, &E::ProductCode),
      StoredProp("Gamma", &M::EDID, &E::Gamma),
      StoredProp("PNPID", &M::EDID, &E::PNPID),
  };
  return k;
}

}  // namespace

void TSorvik_Monitor::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                    int32_t AFormat, const std::string& AComment,
                                    TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  WriteStorageArea(AFilename, "Monitor", [&](TStructuredStorage& area) {
    WriteStoredItems(area, FList, MonitorRecord(), ACodeStream);
  });
}

bool TSorvik_Monitor::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                      TCodeStreamProcedure ACodeStream) {
  FList.clear();
  bool result = TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  TStoragePtr area = OpenStoredArea(AFilename, "Monitor");
  TStrings p;
  // Reading ends at the first missing number, and one record is enough to make the result true.
  for (int i = 0; area && ReadStreamLines(*area, "Item_" + std::to_string(i), p, StreamCodeProc());
       ++i) {
    TMonitorRecord m;
    ReadStoredRecord(p, MonitorRecord(), m);
    FList.push_back(std::move(m));
    result = true;
  }
  SetDataAvailable(result);
  return result;
}

}  // namespace sorvik
