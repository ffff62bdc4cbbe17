// The SMBIOS (DMI) collector: acquires the raw structure table (firmware table, legacy BIOS
// area, physical memory), walks it structure by structure and decodes the structures into
// properties and record lists; its record types, enumerations and code-to-text name tables.
//
// Enumerations mirror SMBIOS codes (ordinal = code - 1 unless said otherwise). A code that
// has no member is held as kNoMember; the name lookup NameOf gives the caller's text for it,
// and no lookup reads outside its table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "collectors/ORU_Common.h"
#include "collectors/ORU_DMA.h"
#include "collectors/Sorvik_SS.h"

namespace sorvik {

// The value an enumerated field holds for a code without member.
inline constexpr uint8_t kNoMember = 0xFF;

// The name of an enumeration value; `none` for a value outside the table.
template <typename E, size_t N>
std::string NameOf(const std::array<const char*, N>& Table, E Value, const char* None = "") {
  const size_t i = static_cast<size_t>(Value);
  return i < N ? Table[i] : None;
}

// ---- structure index --------------------------------------------------------------------

struct TSMBIOS_StructTable {
  uint32_t Address = 0;  // offset of the structure inside SMBIOS_DMA
  uint8_t Indicator = 0;  // structure type
  uint8_t Length = 0;     // length of the formatted area
  uint16_t Handle = 0;
  std::string Name;
  bool operator==(const TSMBIOS_StructTable&) const = default;
};
using TSMBIOS_StructTables = std::vector<TSMBIOS_StructTable>;

struct TStructTypeName {
  uint8_t Type;
  const char* Name;
};
extern const std::array<TStructTypeName, 58> StructTypeNames;

// ---- platform structures (types 0, 1, 2, 3, 11, 12, 13, 24, 39, HP 204/209/221) ---------

enum class TSMBIOS_BIOSChar : uint8_t {
  smbcISA, smbcMCA, smbcEISA, smbcPCI, smbcPCMCIA, smbcPNP, smbcAPM, smbcFlashBIOS,
  smbcBIOSShadow, smbcVLVESA, smbcESCD, smbcBootFromCD, smbcSelectableBoot,
  smbcBIOSROMSocketed, smbcBootFromPCCard, smbcEDD, smbcNECPC98, smbcACPI, smbcUSBLegacy,
  smbcAGP, smbcI2OBoot, smbcLS120Boot, smbcATAPIZIPDriveBoot, smbcIEE1394Boot,
  smbcSmartBattery, smbcBIOSBootSpec, smbcFKINSBoot, smbcTCD, smbcUEFISpec, smbcVM
};
using TSMBIOS_BIOSChars = uint32_t;  // member n at bit n

enum class TSMBIOS_Chassis : uint8_t {
  smchOther, smchUnknown, smchDesktop, smchLowProfileDesktop, smchPizzaBox, smchMiniTower,
  smchTower, smchPortable, smchLapTop, smchNotebook, smchHandHeld, smchDockingStation,
  smchAllInOne, smchSubNotebook, smchSpaceSaving, smchLunchBox, smchMainServer,
  smchExpansion, smchSubChassis, smchBusExpansion, smchPeripheral, smchRAID, smchRackMount,
  smchSealedCasePC, smchMultiSystem, smchCompactPCI, smchAdvTCA, smchBlade, smchBladeEnc
};
inline constexpr std::array<const char*, 29> ChassisTypeNames = {
    "Other", "Unknown", "Desktop", "Low Profile Desktop", "Pizza Box", "Mini Tower", "Tower",
    "Portable", "LapTop", "Notebook", "Hand Held", "Docking Station", "All in One",
    "SubNotebook", "Space-Saving", "Lunch Box", "Main Server Chassis", "Expansion Chassis",
    "SubChassis", "Bus Expansion Chassis", "Peripheral Chassis", "RAID Chassis",
    "Rack-Mount Chassis", "Sealed-case PC", "Multi-system Chassis", "CompactPCI",
    "AdvancedTCA", "Blade", "Blade Enclosure"};

struct TSMBIOS_HardwareSecurity {
  uint8_t PowerOnPassword = 3, KeyboardPassword = 3, AdministratorPassword = 3,
          FrontPanelReset = 3;
  bool operator==(const TSMBIOS_HardwareSecurity&) const = default;
};

struct TSMBIOS_HP_204 {
  std::string RackName, EnclosureName, EnclosureModel, ServerBay;
  uint8_t EnclosureBays = 0, BaysFilled = 0;
  std::string EnclosureSerial;
  bool operator==(const TSMBIOS_HP_204&) const = default;
};

struct TSMBIOS_HP_221 {
  uint8_t DevNo = 0, BusNo = 0;
  std::string MAC;
  bool operator==(const TSMBIOS_HP_221&) const = default;
};

// ---- processor, cache and memory structures (types 4, 5, 6, 7, 16, 17) -----------------

enum class TSMBIOS_Upgrade : uint8_t {
  smuOther, smuUnknown, smuDaughterBoard, smuZIFSocket, smuReplaceablePiggyBack, smuNone,
  smuLIFSocket, smuSlot1, smuSlot2, smu370pinSocket, smuSlotA, smuSlotM, smuSocket423,
  smuSocketA, smuSocket478, smuSocket754, smuSocket940, smuSocket939, smuSocketmPGA604,
  smuSocketLGA771, smuSocketLGA775, smuSocketS1, smuSocketAM2, smuSocketF1207,
  smuSocketLGA1366, smuSocketG34, smuSocketAM3, smuSocketC32, smuSocketLGA1156,
  smuSocketLGA1567, smuSocketPGA988A, smuSocketBGA1288, smuSocketrPGA988B, smuSocketBGA1023,
  smuSocketBGA1224, smuSocketBGA1155, smuSocketLGA1356, smuSocketLGA2011, smuSocketFS1,
  smuSocketFS2, smuSocketFM1, smuSocketFM2, smuSocketLGA2011_3, smuSocketLGA1356_3,
  smuSocketLGA1150, smuSocketBGA1168, smuSocketBGA1234, smuSocketBGA1364, smuSocketAM4,
  smuSocketLGA1151, smuSocketBGA1356, smuSocketBGA1440, smuSocketBGA1515, smuSocketLGA3647_1,
  smuSocketSP3, smuSocketSP3r2, smuSocketLGA2066, smuSocketBGA1392, smuSocketBGA1510,
  smuSocketBGA1528, smuSocketLGA4189
};
inline constexpr std::array<const char*, 61> UpgradeNames = {
    "Other", "Unknown", "Daughter Board", "ZIF Socket", "Replaceable Piggy Back", "None",
    "LIF Socket", "Slot 1", "Slot 2", "370-pin Socket", "Slot A", "Slot M", "Socket 423",
    "Socket A (Socket 462)", "Socket 478", "Socket 754", "Socket 940", "Socket 939",
    "Socket mPGA604", "Socket LGA771", "Socket LGA775", "Socket S1", "Socket AM2",
    "Socket F (1207)", "Socket LGA1366", "Socket G34", "Socket AM3", "Socket C32",
    "Socket LGA1156", "SocketLGA1567", "Socket PGA988A", "Socket BGA1288", "Socket rPGA988B",
    "Socket BGA1023", "Socket BGA1224", "Socket BGA1155", "Socket LGA1356", "Socket LGA2011",
    "Socket FS1", "Socket FS2", "Socket FM1", "Socket FM2", "Socket LGA2011-3",
    "Socket LGA1356-3", "Socket LGA1150", "Socket BGA1168", "Socket BGA1234", "Socket BGA1364",
    "Socket AM4", "Socket LGA1151", "Socket BGA1356", "Socket BGA1440", "Socket BGA1515",
    "Socket LGA3647-1", "Socket SP3", "Socket SP3r2", "SocketLGA2066", "Socket BGA1392",
    "Socket BGA1510", "Socket BGA1528", "Socket LGA4189"};

enum class TSMBIOS_InterleaveSupport : uint8_t {
  smisOther, smisUnknown, smisOnewWay, smisTwoWay, smisFourWay, smisEightWay, smisSixteenWay
};
inline constexpr std::array<const char*, 7> InterleaveNames = {
    "Other", "Unknown", "1-Way", "2-Way", "4-Way", "8-Way", "16-Way"};

enum class TSMBIOS_Voltage : uint8_t { smv5V, smv33V, smv29V };
using TSMBIOS_Voltages = uint8_t;
inline constexpr std::array<const char*, 3> VoltageNames = {"5V", "3.3V", "2.9V"};

enum class TSMBIOS_MemorySpeed : uint8_t { smmsOther, smmsUnknown, smms70ns, smms60ns, smms50ns };
using TSMBIOS_MemorySpeeds = uint8_t;
inline constexpr std::array<const char*, 5> MemorySpeedNames = {"Other", "Unknown", "70ns",
                                                                "60ns", "50ns"};

enum class TSMBIOS_MemoryType : uint8_t {
  smmtOther, smmtUnknown, smmtStandard, smmtFastPageMode, smmtEDO, smmtParity, smmtECC,
  smmtSIMM, smmtDIMM, smmtBurstEDO, smmtSDRAM
};
using TSMBIOS_MemoryTypes = uint16_t;
inline constexpr std::array<const char*, 11> MemoryTypeNames = {
    "Other", "Unknown", "Standard", "Fast Page Mode", "EDO", "Parity", "ECC", "SIMM", "DIMM",
    "Burst EDO", "SDRAM"};

enum class TSMBIOS_MemoryFormFactor : uint8_t {
  smffOther, smffUnknown, smffSIMM, smffSIP, smffChip, smffDIP, smffZIP, smffPropCard,
  smffDIMM, smffTSOP, smffRowChip, smffRIMM, smffSODIMM, smffSRIMM, smffFBDIMM, smffDie
};
inline constexpr std::array<const char*, 16> MemoryFormFactorNames = {
    "Other", "Unknown", "SIMM", "SIP", "Chip", "DIP", "ZIP", "PropCard", "DIMM", "TSOP",
    "RowChip", "RIMM", "SODIMM", "SRIMM", "FB-DIMM", "Die"};

enum class TSMBIOS_MemoryDeviceType : uint8_t {
  smmdOther, smmdUnknown, smmdDRAM, smmdEDRAM, smmdVRAM, smmdSRAM, smmdRAM, smmdROM,
  smmdFLASH, smmdEEPROM, smmdFEPROM, smmdEPROM, smmdCDRAM, smmd3DRAM, smmdSDRAM, smmdSGRAM,
  smmdRDRAM, smmdDDR, smmdDDR2, smmdDDR2FBDIMM, smmdReserved15h, smmdReserved16h,
  smmdReserved17h, smmdDDR3, smmdFBD2, smmdDDR4, smmdLPDDR, smmdLPDDR2, smmdLPDDR3,
  smmdLPDDR4, smmdLogicalNonVolatiledevice, smmdHBM, smmdHBM2, smmdDDR5, smmdLPDDR5
};
inline constexpr std::array<const char*, 35> MemoryDeviceTypeNames = {
    "Other", "Unknown", "DRAM", "EDRAM", "VRAM", "SRAM", "RAM", "ROM", "FLASH", "EEPROM",
    "FEPROM", "EPROM", "CDRAM", "3DRAM", "SDRAM", "SGRAM", "RDRAM", "DDR", "DDR2",
    "DDR 2FB-DIMM", "Reserved15h", "Reserved16h", "Reserved17h", "DDR3", "FBD2", "DDR4",
    "LPDDR", "LPDDR2", "LPDDR3", "LPDDR4", "Logical non-volatile device",
    "HBM (High Bandwidth Memory)", "HBM2 (High Bandwidth Memory Generation 2)", "DDR5",
    "LPDDR5"};

enum class TSMBIOS_MemoryTypeDetail : uint8_t {
  mtdReserved, mtdOther, mtdUnknown, mtdFastPaged, mtdStaticColumn, mtdPseudoStatic,
  mtdRAMBUS, mtdSynchronous, mtdCMOS, mtdEDO, mtdWindowDRAM, mtdCacheDRAM, mtdNonVolatile,
  mtdRegistered, mtdUnbuffered, mtdLRDIMM
};
using TSMBIOS_MemoryTypeDetails = uint16_t;
inline constexpr std::array<const char*, 16> MemoryTypeDetailNames = {
    "Reserved", "Other", "Unknown", "FastPaged", "StaticColumn", "PseudoStatic", "RAMBUS",
    "Synchronous", "CMOS", "EDO", "WindowDRAM", "CacheDRAM", "NonVolatile", "Registered",
    "Unbuffered", "LRDIMM"};

enum class TSMBIOS_MemoryTechnology : uint8_t {
  mtOther, mtUnknown, mtDRAM, mtNVDIMMN, mtNVDIMMF, mtNVDIMMP, mtIntelPersistentMemory
};

enum class TSMBIOS_SRAMType : uint8_t {
  sramOther, sramUnknown, sramNonBurst, sramBurst, sramPipelineBurst, sramSync, sramAsync
};
inline constexpr std::array<const char*, 7> SRAMTypeNames = {
    "Other", "Unknown", "Non-Burst", "Burst", "Pipeline Burst", "Synchronous", "Asynchronous"};

enum class TSMBIOS_CacheType : uint8_t { ctOther, ctUnknown, ctInstruction, ctData, ctUnified };
inline constexpr std::array<const char*, 5> CacheTypeNames = {"Other", "Unknown", "Instruction",
                                                              "Data", "Unified"};

enum class TSMBIOS_CacheAssociativity : uint8_t {
  caOther, caUnknown, caDirectMapped, ca2way, ca4way, caFull, ca8way, ca16way, ca12Way,
  ca24Way, ca32Way, ca48Way, ca64Way, ca20Way
};
inline constexpr std::array<const char*, 14> CacheAssociativityNames = {
    "Other", "Unknown", "Direct Mapped", "2-way Set-Associative", "4-way Set-Associative",
    "Fully Associative", "8-way Set-Associative", "16-way Set-Associative",
    "12-way Set-Associative", "24-way Set-Associative", "32-way Set-Associative",
    "48-way Set-Associative", "64-way Set-Associative", "20-way Set-Associative"};

enum class TSMBIOS_PMALocation : uint8_t {
  pmalOther, pmalUnknown, pmalSystemBoard, pmalISA, pmalEISA, pmalPCI, pmalMCA, pmalPCMCIA,
  pmalProprietary, pmalNuBus, pmalPC98C20, pmalPC98C24, pmalPC98E, pmalPC98LocalBus
};
enum class TSMBIOS_PMAUse : uint8_t {
  pmauOther, pmauUnknown, pmauSystemMemory, pmauVideoMemory, pmauFlashMemory,
  pmauNonVolatileRAM, pmauCacheMemory
};
enum class TSMBIOS_PMAErrorCorrectionType : uint8_t {
  pmaectOther, pmaectUnknown, pmaectNone, pmaectParity, pmaectSinglebitECC, pmaectMultibitECC,
  pmaectCRC
};

struct TSMBIOS_Processor {
  uint8_t Typ = 0, Family = 0;
  std::string Socket, Manufacturer, Version;
  TSMBIOS_Upgrade Upgrade = TSMBIOS_Upgrade::smuOther;
  double Voltage = 0;
  uint16_t Frequency = 0, ExternalClock = 0;
  std::string SerialNumber, AssetTag, PartNumber;
  uint8_t CoreCount = 0, CoreEnabled = 0, ThreadCount = 0;
  uint16_t Flags = 0, Family2 = 0;
  bool operator==(const TSMBIOS_Processor&) const = default;
};

struct TSMBIOS_MemoryModule {
  std::string Socket;
  uint16_t Speed = 0;
  uint32_t Size = 0;
  TSMBIOS_MemoryTypes Types = 0;
  bool operator==(const TSMBIOS_MemoryModule&) const = default;
};

struct TSMBIOS_Cache {
  std::string Designation;
  uint32_t MaxSize = 0, InstalledSize = 0;
  TSMBIOS_SRAMType SRAMType = TSMBIOS_SRAMType::sramOther;
  TSMBIOS_CacheType Typ = TSMBIOS_CacheType::ctOther;
  TSMBIOS_CacheAssociativity Associativity = TSMBIOS_CacheAssociativity::caOther;
  uint16_t Speed = 0;
  bool operator==(const TSMBIOS_Cache&) const = default;
};

struct TSMBIOS_MemoryDevice {
  uint32_t TotalWidth = 0, DataWidth = 0, Size = 0;
  TSMBIOS_MemoryFormFactor FormFactor = TSMBIOS_MemoryFormFactor::smffOther;
  std::string DeviceLocator, BankLocator;
  TSMBIOS_MemoryDeviceType Device = TSMBIOS_MemoryDeviceType::smmdOther;
  TSMBIOS_MemoryTypeDetails TypeDetails = 0;
  uint16_t Speed = 0, MaxSpeed = 0;
  std::string Manufacturer, SerialNumber, AssetTag, PartNumber;
  uint16_t MinimumVoltage = 0, MaximumVoltage = 0, ConfiguredVoltage = 0;
  TSMBIOS_MemoryTechnology MemoryTechnology = TSMBIOS_MemoryTechnology::mtOther;
  uint16_t OperatingModeCapability = 0;
  uint8_t FirmwareVersion = 0;
  uint16_t ModuleManufacturerID = 0, ModuleProductID = 0, SubsystemControllerManufacturerID = 0,
           SubsystemControllerProductID = 0;
  int64_t NonVolatileSize = 0, VolatileSize = 0, CacheSize = 0, LogicalSize = 0;
  uint32_t ExtendedSpeed = 0, ExtendedConfiguredMemorySpeed = 0;
  bool operator==(const TSMBIOS_MemoryDevice&) const = default;
};

// Names of the members present, in ordinal order, joined by "," without blanks.
std::string GetMemoryTypesStr(TSMBIOS_MemoryTypes Value);
std::string GetMemorySpeedsStr(TSMBIOS_MemorySpeeds Value);
std::string GetMemoryVoltagesStr(TSMBIOS_Voltages Value);
std::string GetTypeDetailStr(TSMBIOS_MemoryTypeDetails Value);

// ---- port connectors, system slots, on-board devices (types 8, 9, 10, 41) ---------------

enum class TSMBIOS_ConnectorType : uint8_t {
  smctNone, smctCentronics, smctMiniCentronics, smctProprietary, smctDB25PinMale,
  smctDB25PinFemale, smctDB15PinMale, smctDB15PinFemale, smctDB9PinMale, smctDB9PinFemale,
  smctRJ11, smctRJ45, smct50PinMiniSCSI, smctMiniDIN, smctMicroDIN, smctPS2, smctInfrared,
  smctHPHIL, smctAccessBus, smctSSASCSI, smctCircularDIN8Male, smctCircularDIN8Female,
  smctOnBoardIDE, smctOnBoardFloppy, smct9PinDualInline, smct25PinDualInline,
  smct50PinDualInline, smct68PinDualInline, smctOnBoardSoundInputFromCDROM,
  smctMiniCentronicsType14, smctMiniCentronicsType26, smctMiniJack, smctBNC, smct1394,
  smctSASSATA, smcUSBTypeC, smctPC98, smctPC98Hireso, smctPCH98, smctPC98Note, smctPC98Full,
  smctOther
};
inline constexpr std::array<const char*, 42> ConnectorTypeNames = {
    "None", "Centronics", "Mini Centronics", "Proprietary", "DB-25 pin male",
    "DB-25 pin female", "DB-15 pin male", "DB-15 pin female", "DB-9 pin male",
    "DB-9 pin female", "RJ-11", "RJ-45", "50 Pin MiniSCSI", "Mini-DIN", "Micro-DIN", "PS/2",
    "Infrared", "HP-HIL", "Access Bus (USB)", "SSA SCSI", "Circular DIN-8 male",
    "Circular DIN-8 female", "On Board IDE", "On Board Floppy", "9 Pin Dual Inline (pin 10 cut)",
    "25 Pin Dual Inline (pin 26 cut)", "50 Pin Dual Inline", "68 Pin Dual Inline",
    "On Board Sound Input from CD-ROM", "Mini-Centronics Type-14", "Mini-Centronics Type-26",
    "Mini-jack (headphones)", "BNC", "1394", "SAS/SATA Plug Receptacle",
    "USB Type-C Receptacle", "PC-98", "PC-98Hireso", "PC-H98", "PC-98Note", "PC-98Full",
    "Other"};

enum class TSMBIOS_PortType : uint8_t {
  smptNone, smptParallelXTAT, smptParallelPS2, smptParallelECP, smptParallelEPP,
  smptParallelECPEPP, smptSerialXTAT, smptSerial16450, smptSerial16550, smptSerial16550A,
  smptSCSI, smptMIDI, smptJoyStick, smptKeyboard, smptMouse, smptSSASCSI, smptUSB,
  smptFireWire, smptPCMCIA2, smptPCMCIA2A, smptPCMCIA3, smptCardbus, smptAccessBus,
  smptSCSI2, smptSCSIWide, smptPC98, smptPC98Hireso, smptPCH98, smptVideo, smptAudio,
  smptModem, smptNetwork, smptSATA, smptSAS, smpt8251, smpt8251FIFO, smptOther
};
// Ordinal 18 is SMBIOS code 0x12, "PCMCIA Type I".
inline constexpr std::array<const char*, 37> PortTypeNames = {
    "None", "Parallel Port XT/AT Compatible", "Parallel Port PS/2", "Parallel Port ECP",
    "Parallel Port EPP", "Parallel Port ECP/EPP", "Serial Port XT/AT Compatible",
    "Serial Port 16450 Compatible", "Serial Port 16550 Compatible",
    "Serial Port 16550A Compatible", "SCSI Port", "MIDI Port", "Joy Stick Port",
    "Keyboard Port", "Mouse Port", "SSA SCSI", "USB", "FireWire (IEEE P1394)", "PCMCIA Type I",
    "PCMCIA Type II", "PCMCIA Type III", "Cardbus", "Access Bus Port", "SCSI II", "SCSI Wide",
    "PC-98", "PC-98-Hireso", "PC-H98", "Video Port", "Audio Port", "Modem Port",
    "Network Port", "SATA", "SAS", "8251 Compatible", "8251 FIFO Compatible", "Other"};

enum class TSMBIOS_SlotType : uint8_t {
  smstOther, smstUnknown, smstISA, smstMCA, smstEISA, smstPCI, smstPCMCIA, smstVLVESA,
  smstProprietary, smstProcessorCard, smstProprietaryMemoryCard, smstIORiserCard, smstNuBus,
  smstPCI66MHz, smstAGP, smstAGP2X, smstAGP4X, smstPCIX, smstAGP8X, smstM2Socket1_DP,
  smstM2Socket1_SD, smstM2Socket2, smstM2Socket3, smstMXMTypeI, smstMXMTypeII,
  smstMXMTypeIII, smstMXMTypeIIIHE, smstMXMTypeIV, smstMXM30TypeA, smstMXM30TypeB,
  smstPCIEG2SFF_8639, smstPCIEG3SFF_8639, smstPCIEMini52pin1, smstPCIEMini52pin2,
  smstPCIEMini76pin, smstPCIEG4SFF_8639, smstPCIEG5SFF_8639, smstOCPNIC30SFF,
  smstOCPNIC30LFF, smstCXLFlexBus, smstPC98C20, smstPC98C24, smstPC98E, smstPC98LocalBus,
  smstPC98Card, smstPCIE, smstPCIEX1, smstPCIEX2, smstPCIEX4, smstPCIEX8, smstPCIEX16,
  smstPCIEG2, smstPCIEG2X1, smstPCIEG2X2, smstPCIEG2X4, smstPCIEG2X8, smstPCIEG2X16,
  smstPCIEG3, smstPCIEG3X1, smstPCIEG3X2, smstPCIEG3X4, smstPCIEG3X8, smstPCIEG3X16,
  smstPCIEG4, smstPCIEG4X1, smstPCIEG4X2, smstPCIEG4X4, smstPCIEG4X8, smstPCIEG4X16,
  smstPCIEG5, smstPCIEG5X1, smstPCIEG5X2, smstPCIEG5X4, smstPCIEG5X8, smstPCIEG5X16
};
inline constexpr std::array<const char*, 75> SlotTypeNames = {
    "Other", "Unknown", "ISA", "MCA", "EISA", "PCI", "PC Card (PCMCIA)", "VL-VESA",
    "Proprietary", "Processor Card Slot", "Proprietary Memory Card", "I/O Riser Card Slot",
    "NuBus", "PCI - 66MHz Capable", "AGP", "AGP 2X", "AGP 4X", "PCI-X", "AGP 8X",
    "M.2 Socket 1-DP (Mechanical Key A)", "M.2 Socket 1-SD (Mechanical Key E)",
    "M.2 Socket 2 (Mechanical Key B)", "M.2 Socket 3 (Mechanical Key M)", "MXM Type I",
    "MXM Type II", "MXM Type III", "MXM Type III (HE connector)", "MXM Type IV",
    "MXM 3.0 Type A", "MXM 3.0 Type B", "PCI Express Gen 2 SFF-8639",
    "PCI Express Gen 3 SFF-8639", "PCI Express Mini 52-pin 1", "PCI Express Mini 52-pin 2",
    "PCI Express Mini 76-pin", "PCI Express Gen 4 SFF-8639 (U.2)",
    "PCI Express Gen 5 SFF-8639 (U.2)", "OCP NIC 3.0 Small Form Factor",
    "OCP NIC 3.0 Large Form Factor", "CXL Flexbus 1.0", "PC-98/C20", "PC-98/C24", "PC-98/E",
    "PC-98/Local Bus", "PC-98/Card", "PCI-Express", "PCI-Express x1", "PCI-Express x2",
    "PCI-Express x4", "PCI-Express x8", "PCI-Express x16", "PCI-Express Gen 2",
    "PCI-Express Gen 2 x1", "PCI-Express Gen 2 x2", "PCI-Express Gen 2 x4",
    "PCI-Express Gen 2 x8", "PCI-Express Gen 2 x16", "PCI-Express Gen 3",
    "PCI-Express Gen 3 x1", "PCI-Express Gen 3 x2", "PCI-Express Gen 3 x4",
    "PCI-Express Gen 3 x8", "PCI-Express Gen 3 x16", "PCI-Express Gen 4",
    "PCI-Express Gen 4 x1", "PCI-Express Gen 4 x2", "PCI-Express Gen 4 x4",
    "PCI-Express Gen 4 x8", "PCI-Express Gen 4 x16", "PCI-Express Gen 5",
    "PCI-Express Gen 5 x1", "PCI-Express Gen 5 x2", "PCI-Express Gen 5 x4",
    "PCI-Express Gen 5 x8", "PCI-Express Gen 5 x16"};

enum class TSMBIOS_DataBusType : uint8_t {
  smdbOther, smdbUnknown, smdb8bit, smdb16bit, smdb32bit, smdb64bit, smdb128bit, smdbX1,
  smdbX2, smdbX4, smdbX8, smdbX12, smdbX16, smdbX32
};
inline constexpr std::array<const char*, 14> DataBusTypeNames = {
    "Other", "Unknown", "8 bit", "16 bit", "32 bit", "64 bit", "128 bit", "1x or x1",
    "2x or x2", "4x or x4", "8x or x8", "12x or x12", "16x or x16", "32x or x32"};

enum class TSMBIOS_SlotUsage : uint8_t { smsuOther, smsuUnknown, smsuAvailable, smsuInUse };
inline constexpr std::array<const char*, 4> SlotUsageNames = {"Other", "Unknown", "Available",
                                                              "InUse"};

enum class TSMBIOS_SlotLength : uint8_t { smslOther, smslUnknown, smslShort, smslLong };
inline constexpr std::array<const char*, 4> SlotLengthNames = {"Other", "Unknown", "Short",
                                                               "Long"};

enum class TSMBIOS_OnBoardDeviceType : uint8_t {
  obdOther, obdUnknown, obdVideo, obdSCSICrl, obdEthernet, obdTokenRing, obdSound, obdPATA,
  obdSATA, obdSAS
};
inline constexpr std::array<const char*, 10> OnBoardDeviceTypeNames = {
    "Other", "Unknown", "Video", "SCSI Controller", "Ethernet", "TokenRing", "Sound",
    "PATA Controller", "SATA Controller", "SAS Controller"};

// SMBIOS codes to members; kNoMember for reserved and unknown codes.
TSMBIOS_ConnectorType ConnectorTypeFromCode(uint8_t Code);
TSMBIOS_PortType PortTypeFromCode(uint8_t Code);
TSMBIOS_SlotType SlotTypeFromCode(uint8_t Code);

struct TSMBIOS_Port {
  std::string InternalDesignator, ExternalDesignator;
  TSMBIOS_ConnectorType InternalConnector = TSMBIOS_ConnectorType::smctNone,
                        ExternalConnector = TSMBIOS_ConnectorType::smctNone;
  TSMBIOS_PortType Typ = TSMBIOS_PortType::smptNone;
  bool operator==(const TSMBIOS_Port&) const = default;
};

struct TPeerGroup {
  uint16_t Segment = 0;
  uint8_t Bus = 0, DevFun = 0, DataBusWidth = 0;
  bool operator==(const TPeerGroup&) const = default;
};

struct TSMBIOS_Slot {
  std::string Designation;
  TSMBIOS_SlotType Typ = TSMBIOS_SlotType::smstOther;
  TSMBIOS_DataBusType DataBus = TSMBIOS_DataBusType::smdbOther;
  uint16_t ID = 0;
  TSMBIOS_SlotUsage Usage = TSMBIOS_SlotUsage::smsuOther;
  TSMBIOS_SlotLength Length = TSMBIOS_SlotLength::smslOther;
  uint16_t SegmentGroup = 0;
  uint8_t BusNumber = 0, DevNumber = 0, FuncNumber = 0, DataBusWidth = 0, PeerGroupingCount = 0;
  std::vector<TPeerGroup> PeerGroups;
  uint8_t Info = 0, PhysWidth = 0;
  uint16_t Pitch = 0;
  bool operator==(const TSMBIOS_Slot&) const = default;
};

struct TSMBIOS_OnBoardDevice {
  std::string DeviceName;
  TSMBIOS_OnBoardDeviceType Typ = TSMBIOS_OnBoardDeviceType::obdOther;
  bool Status = false;
  bool operator==(const TSMBIOS_OnBoardDevice&) const = default;
};

struct TSMBIOS_OnBoardDeviceEx {
  std::string DeviceName;
  TSMBIOS_OnBoardDeviceType Typ = TSMBIOS_OnBoardDeviceType::obdOther;
  uint8_t Instance = 0;
  uint16_t SegmentGroupNumber = 0;
  uint8_t BusNumber = 0, DeviceNumber = 0, FunctionNumber = 0;
  bool Status = false;
  bool operator==(const TSMBIOS_OnBoardDeviceEx&) const = default;
};

// ---- probes, cooling devices, batteries, management and TPM devices ---------------------

enum class TSMBIOS_StatusType : uint8_t {
  stOther, stUnknown, stOK, stNonCritical, stCritical, stNonRecoverable
};
enum class TSMBIOS_VoltProbeLocationType : uint8_t {
  vpOther, vpUnknown, vpProcessor, vpDisk, vpPeripheralBay, vpSMM, vpMB, vpMemoryModule,
  vpProcessorModule, vpPowerUnit, vpAddInCard
};
enum class TSMBIOS_CurrProbeLocationType : uint8_t {
  cpOther, cpUnknown, cpProcessor, cpDisk, cpPeripheralBay, cpSMM, cpMB, cpMemoryModule,
  cpProcessorModule, cpPowerUnit, cpAddInCard
};
// tpMemoryModule (SMBIOS code 8) comes last so that the other ordinals stay as stored.
enum class TSMBIOS_TempProbeLocationType : uint8_t {
  tpOther, tpUnknown, tpProcessor, tpDisk, tpPeripheralBay, tpSMM, tpMB, tpProcessorModule,
  tpPowerUnit, tpAddInCard, tpFrontPanelBoard, tpBackPanelBoard, tpPowerSystemBoard,
  tpDriveBackPlane, tpMemoryModule
};
enum class TSMBIOS_CoolingType : uint8_t {
  cdOther, cdUnknown, cdFan, cdCentrifugalBlower, cdChipFan, cdCabinetFan, cdPowerSupplyFan,
  cdHeatPipe, cdIntegratedRefrigeration, cdActiveCooling, cdPassiveCooling
};
enum class TSMBIOS_DeviceChemistry : uint8_t {
  dcOther, dcUnknown, dcLeadAcid, dcNickelCadmium, dcNickelMetalHydride, dcLithiumIon,
  dcZincAir, dcLithiumPolymer
};

// Probe location of a location-and-status byte.
enum class TProbeKind : uint8_t { pkVoltage, pkTemperature, pkCurrent, pkCooling };
// Status from bits 7-5; location (or cooling type) from bits 4-0, as ordinal of the kind's
// enumeration.
void DecodeLocationStatus(uint8_t B, TProbeKind Kind, TSMBIOS_StatusType& Status,
                          uint8_t& Location);

template <typename L>
struct TSMBIOS_Probe {
  std::string Description;
  L Location{};
  TSMBIOS_StatusType Status = TSMBIOS_StatusType::stOther;
  uint16_t Min = 0, Max = 0, Resolution = 0, Tolerance = 0, Accuracy = 0, NominalValue = 0;
  bool operator==(const TSMBIOS_Probe&) const = default;
};
using TSMBIOS_VoltageProbe = TSMBIOS_Probe<TSMBIOS_VoltProbeLocationType>;
using TSMBIOS_TemperatureProbe = TSMBIOS_Probe<TSMBIOS_TempProbeLocationType>;
using TSMBIOS_CurrentProbe = TSMBIOS_Probe<TSMBIOS_CurrProbeLocationType>;

struct TSMBIOS_CoolingDevice {
  uint16_t TemperatureProbeHandle = 0;
  std::string Description;
  TSMBIOS_StatusType Status = TSMBIOS_StatusType::stOther;
  TSMBIOS_CoolingType Typ = TSMBIOS_CoolingType::cdOther;
  uint32_t NominalSpeed = 0;
  uint8_t GroupUnit = 0;
  bool operator==(const TSMBIOS_CoolingDevice&) const = default;
};

struct TSMBIOS_Battery {
  std::string Location, Manufacturer, ManufacturerDate, SerialNumber, DeviceName;
  TSMBIOS_DeviceChemistry DeviceChemistry = TSMBIOS_DeviceChemistry::dcOther;
  uint16_t DesignCapacity = 0, DesignVoltage = 0;
  std::string SBDSVersionNumber;
  uint16_t MaxErrorInBatData = 0, SBDSSerialNumber = 0, SBDSManufactureDate = 0;
  std::string SBDSDeviceChemistry;
  uint8_t DesignCapacityMultiplier = 0;
  uint32_t OEMSpec = 0;
  bool operator==(const TSMBIOS_Battery&) const = default;
};

struct TSMBIOS_ManagementDevice {
  std::string Description;
  uint8_t Typ = 0;
  uint32_t Address = 0;
  uint8_t AddressType = 0;
  bool operator==(const TSMBIOS_ManagementDevice&) const = default;
};

struct TSMBIOS_TPMDevice {
  std::string VendorID;  // the four bytes as characters, NUL bytes included
  uint8_t MajorSpecVersion = 0, MinorSpecVersion = 0;
  uint32_t FirmwareVersion1 = 0, FirmwareVersion2 = 0;
  std::string Description;
  int64_t Chars = 0;
  uint32_t OEMDef = 0;
  bool operator==(const TSMBIOS_TPMDevice&) const = default;
};

// ---- the collector ----------------------------------------------------------------------

// Every value the collector decodes, with its default; Clear assigns a fresh one.
struct TSMBIOS_Data {
  // ---- acquisition and index
  uint32_t SMBIOSAddress = 0;
  uint32_t StructStart = 0;
  uint16_t StructCount = 0;
  uint32_t StructLength = 0;  // 32-bit: tables over 64 KiB keep their length
  uint8_t MajorVersion = 0, MinorVersion = 0, RevisionMajor = 0, RevisionMinor = 0;
  bool UEFI = false;
  TSMBIOS_StructTables StructTables;

  // ---- BIOS, system, baseboard, chassis
  std::string BIOSVendor, BIOSVersion, BIOSDate;
  uint32_t BIOSSize = 0;
  uint8_t BIOSMajorVersion = 0, BIOSMinorVersion = 0, BIOS_ECF_MajorVersion = 0,
          BIOS_ECF_MinorVersion = 0;
  TSMBIOS_BIOSChars BIOSCharacteristics = 0;
  std::string SystemManufacturer, SystemModel, SystemVersion, SystemSerial, SystemUUID;
  std::string MainBoardManufacturer, MainBoardModel, MainBoardVersion, MainBoardSerial,
      MainBoardAssetTag, MainBoardLocationInChassis;
  uint16_t MainBoardChassisHandle = 0;
  uint8_t MainBoardType = 0;
  uint8_t MainBoardNumberOfContainedObjectHandles = 0;
  TSMBIOS_Chassis ChassisModel = TSMBIOS_Chassis::smchUnknown;
  std::string ChassisManufacturer, ChassisVersion, ChassisSerial, ChassisAssetTag,
      ChassisSKUNumber;
  uint8_t ChassisBooUpState = 0, ChassisPowerSupplyState = 0, ChassisThermalState = 0,
          ChassisSecurityStatus = 0;
  uint32_t ChassisOEM = 0;
  uint8_t ChassisHeight = 0, ChassisNumberOfPowerCords = 0, ChassisContainedElementCount = 0;
  std::vector<std::string> OEMStrings, SystemConfigurationOptions, BIOSLanguages;
  uint8_t BIOSInstallableLangCount = 0, BIOSCurrentLangIndex = 0;
  TSMBIOS_HardwareSecurity HardwareSecurity;
  uint8_t SystemPowerSupplyPowerUnitGroup = 0;
  std::string SystemPowerSupplyLocation, SystemPowerSupplyDeviceName,
      SystemPowerSupplyManufacturer, SystemPowerSupplySerialNumber,
      SystemPowerSupplyAssetTagNumber, SystemPowerSupplyModelPartNumber,
      SystemPowerSupplyRevisionLevel;
  uint16_t SystemPowerSupplyMaxPowerCapacity = 0, SystemPowerSupplyChars = 0,
           SystemPowerSupplyInputVoltageProbeHandle = 0, SystemPowerSupplyCoolingDeviceHandle = 0,
           SystemPowerSupplyInputCurrenyProbeHandle = 0;
  TSMBIOS_HP_204 HPProLiantSystemRackLocator;

  // ---- memory controller and physical memory array
  TSMBIOS_InterleaveSupport MemCtrlSupportedInterleave = TSMBIOS_InterleaveSupport::smisUnknown,
                            MemCtrlCurrentInterleave = TSMBIOS_InterleaveSupport::smisUnknown;
  uint16_t MemCtrlMaxSize = 0;
  TSMBIOS_MemorySpeeds MemCtrlSupportedSpeeds = 0;
  TSMBIOS_MemoryTypes MemCtrlSupportedTypes = 0;
  TSMBIOS_Voltages MemCtrlSupportedVoltages = 0;
  uint8_t MemCtrlSlotCount = 0;
  uint8_t MemCtrlEnabledErrorCorrectingCapabilities = 0;
  TSMBIOS_PMALocation PMALocation = TSMBIOS_PMALocation::pmalUnknown;
  TSMBIOS_PMAUse PMAUse = TSMBIOS_PMAUse::pmauUnknown;
  TSMBIOS_PMAErrorCorrectionType PMAErrorCorrectionType =
      TSMBIOS_PMAErrorCorrectionType::pmaectUnknown;
  int64_t PMAMaximumCapacity = 0;  // kilobytes (the extended field, in bytes, is converted)
  uint16_t PMANumberOfMemoryDevices = 0;

  bool operator==(const TSMBIOS_Data&) const = default;

 protected:
  std::vector<uint16_t> FMBCOH, FMCCH;
  std::vector<std::vector<uint8_t>> FCHCE;
  std::vector<TSMBIOS_Processor> FProc;
  std::vector<TSMBIOS_MemoryModule> FMemMod;
  std::vector<TSMBIOS_MemoryDevice> FMemDev;
  std::vector<TSMBIOS_Port> FPort;
  std::vector<TSMBIOS_Slot> FSlot;
  std::vector<TSMBIOS_Cache> FCache;
  std::vector<TSMBIOS_OnBoardDevice> FOBD;
  std::vector<TSMBIOS_OnBoardDeviceEx> FOBDX;
  std::vector<TSMBIOS_TemperatureProbe> FTP;
  std::vector<TSMBIOS_VoltageProbe> FVP;
  std::vector<TSMBIOS_CurrentProbe> FCP;
  std::vector<TSMBIOS_CoolingDevice> FCD;
  std::vector<TSMBIOS_TPMDevice> FTPM;
  std::vector<TSMBIOS_Battery> FBat;
  std::vector<TSMBIOS_ManagementDevice> FMD;
  std::vector<TSMBIOS_HP_221> FHP209, FHP221;
};

class TSorvik_SMBIOS : public TSorvik_Component, public TSMBIOS_Data {
 public:
  explicit TSorvik_SMBIOS(TSorvik_Component* AOwner = nullptr, std::string AName = "SMBIOS");
  ~TSorvik_SMBIOS() override;
  TSorvik_SMBIOS(const TSorvik_SMBIOS&) = delete;
  TSorvik_SMBIOS& operator=(const TSorvik_SMBIOS&) = delete;

  // Acquires (with ReadLocalMemory) or re-decodes the loaded table. Never raises for a
  // missing or damaged source; DataAvailable is True afterwards.
  void RefreshData(TScanObjects AScanObjects) override;
  // Every decoded value back to its default; the readers and the switches stay.
  void Clear() override;
  // The sub-storage "SMBIOS": the decoded values as property lists and the raw table
  // behind its 16-byte header. Loading prefers the raw table and decodes it again.
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                     const std::string& AComment = {},
                     TCodeStreamProcedure ACodeStream = nullptr) override;
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream = nullptr) override;
  // The 16-byte header of the stored raw table followed by the table.
  std::vector<uint8_t> RawTableRecord() const;

  // An image of physical memory from 0xC0000 on.
  void LoadRawMemoryFromFile(const std::string& AFilename);
  // A structure table, with or without the 16-byte "SMBIOS" header.
  void LoadSMBIOSFromFile(const std::string& AFilename);

  static TSMBIOS_StructTable FindTableRecord(uint8_t AType, const TSMBIOS_StructTables& ST,
                                             uint32_t From);
  static int32_t FindTableIndex(uint8_t AType, const TSMBIOS_StructTables& ST, uint32_t From);

  TGUID UEFIGUID() const;
  // Licence secret: never log it.
  std::string WindowsProductKey() const;

  TSorvik_DMA& RAW_DMA() { return FSMBIOS; }
  TSorvik_DMA& SMBIOS_DMA() { return FStructure; }
  const TSorvik_DMA& SMBIOS_DMA() const { return FStructure; }

  bool ReadLocalMemory = true;  // False: decode what was loaded from a file or storage
  bool DisableWMI = false;

  // ---- indexed elements without range check (keep the index below the count)
  uint16_t GetMBCOH(int Index) const { return FMBCOH[static_cast<size_t>(Index)]; }
  uint16_t GetMCCH(int Index) const { return FMCCH[static_cast<size_t>(Index)]; }
  const std::vector<uint8_t>& GetCHCE(int Index) const { return FCHCE[static_cast<size_t>(Index)]; }

  // ---- record lists: a copy at Index (an empty record outside the list); the setter
  // appends at or beyond the end.
#define SORVIK_SMBIOS_LIST(Type, Get, Set, Count, Field)                  \
  Type Get(int Index) const { return ItemAt(Field, Index); }             \
  void Set(int Index, const Type& Value) { PutAt(Field, Index, Value); } \
  int Count() const { return static_cast<int>(Field.size()); }
  SORVIK_SMBIOS_LIST(TSMBIOS_Processor, GetProc, SetProc, ProcessorCount, FProc)
  SORVIK_SMBIOS_LIST(TSMBIOS_MemoryModule, GetMemoryModule, SetMemoryModule, MemoryModuleCount, FMemMod)
  SORVIK_SMBIOS_LIST(TSMBIOS_MemoryDevice, GetMemoryDevice, SetMemoryDevice, MemoryDeviceCount, FMemDev)
  SORVIK_SMBIOS_LIST(TSMBIOS_Port, GetPort, SetPort, PortCount, FPort)
  SORVIK_SMBIOS_LIST(TSMBIOS_Slot, GetSlot, SetSlot, SystemSlotCount, FSlot)
  SORVIK_SMBIOS_LIST(TSMBIOS_Cache, GetCache, SetCache, CacheCount, FCache)
  SORVIK_SMBIOS_LIST(TSMBIOS_OnBoardDevice, GetOBD, SetOBD, OnBoardDeviceCount, FOBD)
  SORVIK_SMBIOS_LIST(TSMBIOS_OnBoardDeviceEx, GetOBDX, SetOBDX, OnBoardDeviceExCount, FOBDX)
  SORVIK_SMBIOS_LIST(TSMBIOS_TemperatureProbe, GetTempProbe, SetTempProbe, TemperatureProbeCount, FTP)
  SORVIK_SMBIOS_LIST(TSMBIOS_VoltageProbe, GetVoltProbe, SetVoltProbe, VoltageProbeCount, FVP)
  SORVIK_SMBIOS_LIST(TSMBIOS_CurrentProbe, GetCurrProbe, SetCurrProbe, CurrentProbeCount, FCP)
  SORVIK_SMBIOS_LIST(TSMBIOS_CoolingDevice, GetCoolDev, SetCoolDev, CoolingDeviceCount, FCD)
  SORVIK_SMBIOS_LIST(TSMBIOS_TPMDevice, GetTPMD, SetTPMD, TPMDeviceCount, FTPM)
  SORVIK_SMBIOS_LIST(TSMBIOS_Battery, GetBat, SetBat, BatteryCount, FBat)
  SORVIK_SMBIOS_LIST(TSMBIOS_ManagementDevice, GetMgmtDev, SetMgmtDev, ManagementDeviceCount, FMD)
  SORVIK_SMBIOS_LIST(TSMBIOS_HP_221, GetHP209, SetHP209, HPBIOSPXENICPCIMACInfoCount, FHP209)
  SORVIK_SMBIOS_LIST(TSMBIOS_HP_221, GetHP221, SetHP221, HPBIOSiSCINICPCIMACInfoCount, FHP221)
#undef SORVIK_SMBIOS_LIST

 private:
  template <typename T>
  static T ItemAt(const std::vector<T>& List, int Index) {
    return Index >= 0 && static_cast<size_t>(Index) < List.size() ? List[static_cast<size_t>(Index)] : T{};
  }
  template <typename T>
  static void PutAt(std::vector<T>& List, int Index, const T& Value) {
    if (Index >= 0 && static_cast<size_t>(Index) < List.size()) List[static_cast<size_t>(Index)] = Value;
    else List.push_back(Value);
  }

  // acquisition and walk (ORU_SMBIOS.cpp)
  bool AcquireLocal();
  bool AcquireLoaded();
  int64_t FindEntryPoint(const TSorvik_DMA& R) const;
  void ReadEntryPoint(const TSorvik_DMA& R, int64_t Entry);
  void ImageToTable(int64_t Entry, uint32_t ImageSize);
  void CopyStructureTable();
  void ApplyRevisionText(const std::string& Text);
  void BuildStructTables();
  void AddStructTable(uint32_t Address, uint8_t Type, uint8_t Length, uint16_t Handle);
  bool IsHP() const;
  void DecodeAll();

  // reads inside one structure (offsets from its type byte)
  std::vector<TSMBIOS_StructTable> EntriesOf(uint8_t Type) const;
  uint8_t B(const TSMBIOS_StructTable& S, uint32_t Offset) const;
  uint16_t W(const TSMBIOS_StructTable& S, uint32_t Offset) const;
  uint32_t D(const TSMBIOS_StructTable& S, uint32_t Offset) const;
  uint64_t Q(const TSMBIOS_StructTable& S, uint32_t Offset) const;
  // The string whose number is the byte at Offset, into Target; Target kept for number 0.
  void ReadStr(const TSMBIOS_StructTable& S, uint32_t Offset, std::string& Target) const;
  // The string of number N of the structure (empty for 0).
  std::string StrNo(const TSMBIOS_StructTable& S, uint8_t N) const;
  bool VersionAtLeast(uint8_t Major, uint8_t Minor) const;

  // decoders (ORU_SMBIOS_platform.cpp, ORU_SMBIOS_memory.cpp, ORU_SMBIOS_slots.cpp,
  // ORU_SMBIOS_probes.cpp)
  void DecodeBIOS();
  void DecodeSystem();
  void DecodeBaseboard();
  void DecodeChassis();
  void DecodeStringList(uint8_t Type, std::vector<std::string>& List);
  void DecodeBIOSLanguages();
  void DecodeHardwareSecurity();
  void DecodePowerSupply();
  void DecodeHP();
  void DecodeProcessors();
  void DecodeMemoryControllers();
  void DecodeMemoryModules();
  void DecodeCaches();
  void DecodePhysicalMemoryArrays();
  void DecodeMemoryDevices();
  void DecodePorts();
  void DecodeSlots();
  void DecodeOnBoardDevices();
  void DecodeOnBoardDevicesEx();
  void DecodeBatteries();
  template <typename P>
  void DecodeProbes(uint8_t Type, TProbeKind Kind, std::vector<P>& List);
  void DecodeCoolingDevices();
  void DecodeManagementDevices();
  void DecodeTPMDevices();

  // storage (ORU_SMBIOS_storage.cpp)
  TStrings PropertyLines() const;
  void ReadPropertyLines(const TStrings& Lines);
  bool LoadRecordLists(TStructuredStorage& Area, TCodeStreamProcedure Codec);
  void SaveRecordLists(TStructuredStorage& Area, TCodeStreamProcedure Codec) const;

  TSorvik_DMA FSMBIOS;     // the raw image
  TSorvik_DMA FStructure;  // the structure table from offset 0
};

}  // namespace sorvik
