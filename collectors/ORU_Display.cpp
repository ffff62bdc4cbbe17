/*
 * Collects the display adapters, the screen figures and the mode texts, and saves them to or
 * restores them from the "Display" storage area. RefreshData walks the device nodes and passes
 * each candidate through AddAdapter, which filters it and derives its identifiers, then adds video
 * memory, BIOS texts and the screen. In storage each adapter has its own "Item_N" stream written
 * through AdapterRecord, while the other values share the "Properties" stream through
 * StoredRecord. Both tables serve writing and reading, so renaming an entry cuts off data saved
 * under the old name.
 */
#include "collectors/ORU_Display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "collectors/Sorvik_RegUtils.h"
#include "collectors/Sorvik_Routines.h"
#include "collectors/Sorvik_SS.h"
#include "collectors/Sorvik_SetupApi.h"
#include "platform/devinfo.h"
#include "platform/screen.h"
#include "platform/text.h"

namespace sorvik {

using namespace platform;

std::string WDDMVersionText(uint32_t Version) {
  // Matches are exact, with no rounding to a neighbour: 1105 gives "1.1", but 1150 gives an empty
  // text.
  switch (Version) {
    case 1000: return "1.0";
    case 1102: return "1.1 (pre-release)";
    case 1105: return "1.1";
    case 1200: return "1.2";
    case 1300: return "1.3";
    case 2000: return "2.0";
    case 2100: return "2.1";
    case 2200: return "2.2";
    case 2300: return "2.3";
    case 2400: return "2.4";
    case 2500: return "2.5";
    case 2600: return "2.6";
    case 2700: return "2.7";
    default: return {};
  }
}

std::string TechnologyText(int32_t Value) {
  static const char* const kTexts[] = {"Vector Plotter", "Raster Display", "Raster Printer",
                                       "Raster Camera",  "Character Stream", "Metafile",
                                       "Display File"};
  // The bounds must follow the seven entries of the table; 6 is the last valid index.
  return Value >= 0 && Value <= 6 ? kTexts[Value] : std::string();
}

uint32_t ScreenDPI(int32_t Pixels, int32_t Millimetres) {
  // Rules out a division by zero and a negative result, which the unsigned return type could not
  // hold.
  if (Pixels <= 0 || Millimetres <= 0) return 0;
  // There are 25.4 mm to the inch, so 1080 pixels on 286 mm give 95.9, rounded to 96.
  return static_cast<uint32_t>(std::lround(Pixels * 25.4 / Millimetres));
}

// Screen figures and BIOS texts are not reset here, so they last through a refresh that finds no
// screen.
void TSorvik_Display::Clear() {
  FGPU = false;
  FAdapters.clear();
  FModes.clear();
}

TDisplayAdapter TSorvik_Display::GetAdapter(int32_t Index) const {
  if (Index < 0 || Index >= AdapterCount()) return {};
  return FAdapters[Index];
}

int32_t TSorvik_Display::GetAdapterByLUID(uint64_t ALUID) const {
  // The first match wins. RefreshData leaves LUID at its default 0, so after a refresh a search
  // for 0 gives the first adapter, if there is one.
  for (size_t i = 0; i < FAdapters.size(); ++i)
    if (FAdapters[i].LUID == ALUID) return static_cast<int32_t>(i);
  return -1;
}

bool TSorvik_Display::AddAdapter(TDisplayAdapter a) {
  // The 4 is a mask, not a bit number: Flags 5 is refused, Flags 3 passes.
  if (a.Location.empty() || (a.Flags & 4)) return false;
  for (const TDisplayAdapter& x : FAdapters)
    if (SameName(x.SymbolicLink, a.SymbolicLink)) return false;
  // Has to come before the move below, which gives up the contents of the local record.
  ParseDeviceID(a.SymbolicLink, a.VendorID, a.DeviceID, a.Revision, a.SubSysID);
  FAdapters.push_back(std::move(a));
  return true;
}

void TSorvik_Display::AddMode(int32_t Width, int32_t Height, int32_t Bits) {
  char buf[64];
  // The longest possible text, with three 11-character numbers, takes 43 characters, so 64 bytes
  // are enough. 1920, 1080 and 32 give "1920 x 1080 - 32 bit".
  std::snprintf(buf, sizeof buf, "%d x %d - %d bit", Width, Height, Bits);
  // Comparing the finished text makes modes of equal size and depth appear once, in the order
  // first added.
  if (std::find(FModes.begin(), FModes.end(), buf) == FModes.end()) FModes.push_back(buf);
}

void TSorvik_Display::RefreshData(TScanObjects AScanObjects) {
  TSorvik_Component::RefreshData(AScanObjects);
  Clear();
  // Used twice: to select the devices to enumerate and as the last part of each SymbolicLink built
  // below.
  static const GUID kDisplayInterface{
      0x5B45201D, 0xF2F2, 0x4F3B, {0x85, 0xBB, 0x30, 0xFF, 0x1F, 0x95, 0x35, 0x99}};
  HDEVINFO set = SetupDiGetClassDevsW(&kDisplayInterface, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  int32_t total_nodes = 0;
  // Without a device set only the adapter list stays empty; the BIOS texts and the screen are
  // still read.
  if (set != INVALID_DEVINFO_HANDLE) {
    using devpkey::Key;
    SP_DEVINFO_DATA data;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
      // Reads a text property of the node that data holds at the moment of the call, so it is
      // valid only within the current pass.
      auto text = [&](const GUID& g, uint32_t pid) {
        return GetDevicePropertyText(set, data, Key(g, pid));
      };
      TDisplayAdapter a;
      a.Name = text(devpkey::kDevice, 14);
      // Property 2 stands in for the name when property 14 is empty.
      if (a.Name.empty()) a.Name = text(devpkey::kDevice, 2);
      GUID cls;
      uint8_t raw[513] = {};
      if (GetDevicePropertyBuf(set, data, Key(devpkey::kDevice, 10), raw, 513))
        std::copy(raw, raw + 16, reinterpret_cast<uint8_t*>(&cls));
      std::string id = text(devpkey::kInstance, 256);
      for (char& c : id)
        if (c == '\\') c = '#';
      // Builds the link from the instance path with '#' for each backslash: "PCI\A\B" becomes
      // "\\?\PCI#A#B#" and the interface GUID. AddAdapter detects duplicates by this text and
      // parses the identifiers from it, and the video memory step searches it for the card's PCI
      // slot, so its form matters to all three.
      a.SymbolicLink = "\\\\?\\" + id + "#" + GuidToText(kDisplayInterface);
      a.Manufacturer = text(devpkey::kDevice, 13);
      a.Location = text(devpkey::kDevice, 15);
      ParseLocationInfo(a.Location, a.PCI, a.Dev, a.Func);
      a.Service = text(devpkey::kDevice, 6);
      a.Driver = text(devpkey::kDevice, 11);
      a.DriverVersion = text(devpkey::kDriver, 3);
      a.DriverDesc = text(devpkey::kDriver, 4);
      // The display kernel interface is absent: the node queries fail at once.
      total_nodes += a.NodeCount;
      // The node count is added before this call because the move empties the local record.
      // Refused adapters are therefore counted too.
      AddAdapter(std::move(a));
    }
    SetupDiDestroyDeviceInfoList(set);
  }
  // Video memory where the driver tells it.
  for (const DrmCard& card : ListDrmCards())
    for (TDisplayAdapter& a : FAdapters)
      if (card.VideoMemory && a.SymbolicLink.find(card.PciSlot) != std::string::npos)
        a.Memory = static_cast<int64_t>(card.VideoMemory);
  FGPU = total_nodes > 0;
  FBIOSVersion = ReadRegValueAsStr(HKEY_LOCAL_MACHINE, "\\HARDWARE\\DESCRIPTION\\System",
                                   "VideoBiosVersion", false);
  FBIOSDate = ReadRegValueAsStr(HKEY_LOCAL_MACHINE, "\\HARDWARE\\DESCRIPTION\\System",
                                "VideoBiosDate", false);
  // The screen of the X server; without one the figures keep their values and there are
  // no modes.
  platform::ScreenFacts screen;
  if (platform::ReadScreenFacts(&screen)) {
    FDeviceDriverVersion = 0;
    // Taken from the vertical side only; the width plays no part.
    FFontResolution = ScreenDPI(screen.Height, screen.HeightMM);
    FHorzRes = screen.Width;
    FVertRes = screen.Height;
    FHorzSize = screen.WidthMM;
    FVertSize = screen.HeightMM;
    FColorDepth = screen.BitsPerPixel;
    // Rounded to whole hertz, so 59.94 becomes 60.
    FVerticalRefreshRate = static_cast<uint32_t>(std::lround(screen.Refresh));
    FTechnology = TechnologyText(1);  // a raster display
    for (const platform::ScreenMode& m : screen.Modes)
      AddMode(m.Width, m.Height, screen.BitsPerPixel);
  }
  SetDataAvailable(true);
}

namespace {

// Nothing is escaped, so an item must not contain a comma or SplitComma will cut it in two. The
// texts made by AddMode have none.
std::string JoinComma(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) (out += i ? "," : "") += items[i];
  return out;
}

std::vector<std::string> SplitComma(const std::string& text) {
  std::vector<std::string> out;
  // An empty text means an empty list; without this test the final push_back would return one
  // empty item.
  if (text.empty()) return out;
  size_t p = 0;
  for (size_t q; (q = text.find(',', p)) != std::string::npos; p = q + 1)
    out.push_back(text.substr(p, q - p));
  // Adds what follows the last comma, even if empty: "a,,b" gives three items and "a," gives two.
  out.push_back(text.substr(p));
  return out;
}

// A list stored as its items joined with commas.
template <class T>
TStoredProp<T> JoinedProp(const char* name, std::vector<std::string> T::*member) {
  // Both lambdas capture the member pointer by value, because they are called long after this
  // function has returned.
  return {name,
          [member](TStrings& l, const std::string& n, const T& r) {
            WriteStrProperty(l, n, JoinComma(r.*member));
          },
          [member](const TStrings& l, const std::string& n, T& r) {
            r.*member = SplitComma(ReadStrProperty(l, n));
          }};
}

// One "Item_N" stream of the Display area.
const TStoredRecord<TDisplayAdapter>& AdapterRecord() {
  using A = TDisplayAdapter;
  // VendorID, DeviceID, SubSysID and Revision are not listed, as LoadFromStorage parses them again
  // from SymbolicLink. That entry must therefore stay in the table.
  static const TStoredRecord<A> k = {
      StoredProp("Adapter", &A::Name),
      StoredProp("DAC", &A::DAC),
      StoredProp("Chipset", &A::Chipset),
      StoredProp("BIOS", &A::BIOS),
      StoredProp("Manufacturer", &A::Manufacturer),
      StoredProp("Service", &A::Service),
      StoredProp("Driver", &A::Driver),
      StoredProp("DriverDesc", &A::DriverDesc),
      StoredProp("DriverVersion", &A::DriverVersion),
      StoredProp("Location", &A::Location),
      StoredProp("SymbolicLink", &A::SymbolicLink),
      StoredProp("Memory", &A::Memory),
      StoredProp("PhysId", &A::PhysID),
      StoredProp("LUID", &A::LUID),
      StoredProp("PCI", &A::PCI),
      StoredProp("Device", &A::Dev),
      StoredProp("Function", &A::Func),
      StoredProp("WDDM", &A::WDDMVersion),
      StoredProp("NodeCount", &A::NodeCount),
      JoinedProp("Nodes", &A::Nodes),
      StoredProp("Flags", &A::Flags),
  };
  return k;
}

}  // namespace

// The capability sets are absent here: stored as 0 and not read.
const TStoredRecord<TSorvik_Display>& TSorvik_Display::StoredRecord() {
  using D = TSorvik_Display;
  // Built once on first use; the lambda allows the capability entries to be appended to the list
  // before it becomes constant.
  static const TStoredRecord<D> k = [] {
    TStoredRecord<D> r = {
        StoredProp("BIOSString", &D::FBIOSString),
        StoredProp("BIOSDate", &D::FBIOSDate),
        StoredProp("BIOSVersion", &D::FBIOSVersion),
        StoredProp("Technology", &D::FTechnology),
        StoredProp("ColorDepth", &D::FColorDepth),
        StoredProp("HorzRes", &D::FHorzRes),
        StoredProp("VertRes", &D::FVertRes),
        StoredProp("HorzSize", &D::FHorzSize),
        StoredProp("VertSize", &D::FVertSize),
        JoinedProp("Modes", &D::FModes),
        StoredProp("FontResolution", &D::FFontResolution),
        StoredProp("PixelDiagonal", &D::FPixelDiagonal),
        StoredProp("PixelWidth", &D::FPixelWidth),
        StoredProp("PixelHeight", &D::FPixelHeight),
        StoredProp("VerticalRefreshRate", &D::FVerticalRefreshRate),
        StoredProp("DeviceDriverVersion", &D::FDeviceDriverVersion),
    };
    // These names have no field behind them, so the writer ignores the record and the reader does
    // nothing. Being appended, they come last in the stored order.
    for (const char* caps : {"TextCaps", "LineCaps", "RasterCaps", "CurveCaps", "PolygonCaps",
                             "ColorMgmtCaps", "ShadeBlendCaps"})
      r.push_back({caps,
                   [](TStrings& l, const std::string& n, const D&) { WriteIntProperty(l, n, 0); },
                   [](const TStrings&, const std::string&, D&) {}});
    return r;
  }();
  return k;
}

void TSorvik_Display::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                    int32_t AFormat, const std::string& AComment,
                                    TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  WriteStorageArea(AFilename, "Display", [&](TStructuredStorage& area) {
    WriteStoredItems(area, FAdapters, AdapterRecord(), ACodeStream);
    TStrings p;
    WriteStoredRecord(p, StoredRecord(), *this);
    WriteStreamLines(area, "Properties", p, ACodeStream);
  });
}

bool TSorvik_Display::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                      TCodeStreamProcedure ACodeStream) {
  // The base result is not used; the return value tells only whether the "Properties" stream was
  // read.
  TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  Clear();
  TStoragePtr area = OpenStoredArea(AFilename, "Display");
  TStrings p;
  const bool result = area && ReadStreamLines(*area, "Properties", p, StreamCodeProc());
  if (result) {
    // SaveToStorage puts adapter names in the item streams and not in "Properties", so this record
    // gets a name only from the older layout and current storages gain no extra adapter.
    TDisplayAdapter old;
    old.Name = ReadStrProperty(p, "Adapter");
    old.Chipset = ReadStrProperty(p, "Chipset");
    old.DAC = ReadStrProperty(p, "DAC");
    old.Memory = ReadIntProperty(p, "Memory");
    // Added directly, since AddAdapter would refuse a record without a Location.
    if (!old.Name.empty()) FAdapters.push_back(old);
    ReadStoredRecord(p, StoredRecord(), *this);
  }
  TStrings l;
  // Numbering must be unbroken, as the loop ends at the first stream it cannot read: with items 0,
  // 1 and 3 only the first two are loaded.
  for (int i = 0; area && ReadStreamLines(*area, "Item_" + std::to_string(i), l, StreamCodeProc());
       ++i) {
    TDisplayAdapter a;
    ReadStoredRecord(l, AdapterRecord(), a);
    ParseDeviceID(a.SymbolicLink, a.VendorID, a.DeviceID, a.Revision, a.SubSysID);
    // AddAdapter's filters are bypassed, so the list comes back as it was saved, in the same
    // order.
    FAdapters.push_back(std::move(a));
  }
  SetDataAvailable(true);
  return result;
}

}  // namespace sorvik
