// TSorvik_SMBIOS: port connectors, system slots and on-board devices; the code tables.
#include "collectors/ORU_SMBIOS.h"
#include "collectors/ORU_SMBIOS_internal.h"

namespace sorvik {
using namespace smbios_internal;

TSMBIOS_ConnectorType ConnectorTypeFromCode(uint8_t Code) {
  using E = TSMBIOS_ConnectorType;
  if (Code == 0xFF) return E::smctOther;
  if (Code <= static_cast<uint8_t>(E::smcUSBTypeC)) return Member<E>(Code);
  if (Code >= 0xA0 && Code <= 0xA4) return Member<E>(Code - 124u);
  return Member<E>(kNoMember);
}

TSMBIOS_PortType PortTypeFromCode(uint8_t Code) {
  using E = TSMBIOS_PortType;
  if (Code == 0xFF) return E::smptOther;
  if (Code <= static_cast<uint8_t>(E::smptSAS)) return Member<E>(Code);
  if (Code == 0xA0 || Code == 0xA1) return Member<E>(Code - 126u);
  return Member<E>(kNoMember);
}

// SMBIOS skips 0xB7 (reserved) between PCI Express Gen 3 x16 and Gen 4, and 0x28..0x2F
// hold no member here.
TSMBIOS_SlotType SlotTypeFromCode(uint8_t Code) {
  using E = TSMBIOS_SlotType;
  if (Code >= 0x01 && Code <= 0x27) return Member<E>(Code - 1u);
  if (Code == 0x30) return E::smstCXLFlexBus;
  if (Code >= 0xA0 && Code <= 0xB6) return Member<E>(Code - 120u);
  if (Code >= 0xB8 && Code <= 0xC3) return Member<E>(Code - 121u);
  return Member<E>(kNoMember);
}

void TSorvik_SMBIOS::DecodePorts() {
  for (const TSMBIOS_StructTable& s : EntriesOf(8)) {
    TSMBIOS_Port p;
    ReadStr(s, 0x04, p.InternalDesignator);
    p.InternalConnector = ConnectorTypeFromCode(B(s, 0x05));
    ReadStr(s, 0x06, p.ExternalDesignator);
    p.ExternalConnector = ConnectorTypeFromCode(B(s, 0x07));
    p.Typ = PortTypeFromCode(B(s, 0x08));
    if (p.ExternalDesignator.empty()) p.ExternalDesignator = Numbered("PortSlot_", FPort.size());
    FPort.push_back(std::move(p));
  }
}

void TSorvik_SMBIOS::DecodeSlots() {
  for (const TSMBIOS_StructTable& s : EntriesOf(9)) {
    TSMBIOS_Slot t;
    ReadStr(s, 0x04, t.Designation);
    t.Typ = SlotTypeFromCode(B(s, 0x05));
    t.DataBus = CodeMinusOne<TSMBIOS_DataBusType>(B(s, 0x06), DataBusTypeNames.size());
    t.Usage = CodeMinusOne<TSMBIOS_SlotUsage>(B(s, 0x07), SlotUsageNames.size());
    t.Length = CodeMinusOne<TSMBIOS_SlotLength>(B(s, 0x08), SlotLengthNames.size());
    t.ID = W(s, 0x09);
    if (VersionAtLeast(2, 6)) {
      t.SegmentGroup = W(s, 0x0D);
      t.BusNumber = B(s, 0x0F);
      t.DevNumber = B(s, 0x10) >> 3;
      t.FuncNumber = B(s, 0x10) & 0x07;
    }
    uint32_t n = 0;
    if (VersionAtLeast(3, 2)) {
      t.DataBusWidth = B(s, 0x11);
      t.PeerGroupingCount = B(s, 0x12);
      n = t.PeerGroupingCount;
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = 0x13 + 5 * i;
        t.PeerGroups.push_back({W(s, at), B(s, at + 2), B(s, at + 3), B(s, at + 4)});
      }
    }
    if (VersionAtLeast(3, 4)) {
      t.Info = B(s, 0x13 + 5 * n);
      t.PhysWidth = B(s, 0x14 + 5 * n);
      t.Pitch = W(s, 0x15 + 5 * n);
    }
    if (t.Designation.empty()) t.Designation = Numbered("Slot_", FSlot.size());
    FSlot.push_back(std::move(t));
  }
}

void TSorvik_SMBIOS::DecodeOnBoardDevices() {
  using E = TSMBIOS_OnBoardDeviceType;
  for (const TSMBIOS_StructTable& s : EntriesOf(10)) {
    const int n = (static_cast<int>(s.Length) - 4) / 2;
    for (int i = 0; i < n; ++i) {
      const uint8_t b = B(s, 0x04 + 2u * i);
      TSMBIOS_OnBoardDevice d;
      d.Status = (b & 0x80) != 0;
      const unsigned t = b > 128 ? b - 128u : b;
      // t 0 has no member; above 10 (128 alone among them) counts as Other.
      d.Typ = t >= 1 && t <= 10 ? Member<E>(t - 1) : t > 10 ? E::obdOther : Member<E>(kNoMember);
      ReadStr(s, 0x05 + 2u * i, d.DeviceName);
      FOBD.push_back(std::move(d));
    }
  }
}

void TSorvik_SMBIOS::DecodeOnBoardDevicesEx() {
  using E = TSMBIOS_OnBoardDeviceType;
  for (const TSMBIOS_StructTable& s : EntriesOf(41)) {
    TSMBIOS_OnBoardDeviceEx d;
    ReadStr(s, 0x04, d.DeviceName);
    const uint8_t b = B(s, 0x05);
    d.Status = (b & 0x80) != 0;
    const unsigned t = b & 0x7F;
    d.Typ = t >= 1 && t <= 10 ? Member<E>(t - 1) : E::obdUnknown;
    d.Instance = B(s, 0x06);
    d.SegmentGroupNumber = W(s, 0x07);
    d.BusNumber = B(s, 0x09);
    d.DeviceNumber = B(s, 0x0A) >> 3;
    d.FunctionNumber = B(s, 0x0A) & 0x07;
    FOBDX.push_back(std::move(d));
  }
}

}  // namespace sorvik
