// The machine collector with its firmware sub-collectors: SMBIOS tables, the BIOS texts and
// value list of the registry, and the Trusted Platform Module (WMI Win32_Tpm).
//
// TSorvik_Machine owns "SMBIOS", "BIOS" and "TPM", refreshes them during its own refresh,
// passes its header events on to SMBIOS and BIOS, and saves and loads the three before its
// own data. Nothing here raises for a missing source; an error of the SMBIOS or BIOS refresh
// propagates.
#pragma once

#include <cstdint>
#include <string>

#include "collectors/ORU_Common.h"
#include "collectors/ORU_SMBIOS.h"
#include "collectors/Sorvik_Datetime.h"

namespace sorvik {

struct TBIOSValue {
  std::string Name, Value;
};

class TSorvik_BIOS : public TSorvik_Component {
 public:
  explicit TSorvik_BIOS(TSorvik_Component* AOwner = nullptr, std::string AName = "BIOS");
  void RefreshData(TScanObjects AScanObjects) override;
  void Clear() override;
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                     const std::string& AComment = {},
                     TCodeStreamProcedure ACodeStream = nullptr) override;
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream = nullptr) override;

  // Name and value of line AIndex ("name=value"); empty outside the list.
  TBIOSValue GetValue(int AIndex) const;
  // AName and the value of the first line of that name (case ignored); empty value if none.
  TBIOSValue GetNameValue(const std::string& AName) const;
  int BIOSDataCount() const { return static_cast<int>(FBIOSData.size()); }
  const TStrings& BIOSData() const { return FBIOSData; }

  std::string NameString, Copyright, Date, ExtendedInfo;

 private:
  TStrings FBIOSData;
};

class TSorvik_TPM : public TSorvik_Component {
 public:
  explicit TSorvik_TPM(TSorvik_Component* AOwner = nullptr, std::string AName = "TPM");
  // Win32_Tpm of WMI; every error swallowed. The base refresh is not called.
  void RefreshData(TScanObjects AScanObjects) override;
  void Clear() override;
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                     const std::string& AComment = {},
                     TCodeStreamProcedure ACodeStream = nullptr) override;
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream = nullptr) override;

  // "2.0, 0, 1.38": blanks and line breaks removed, split at commas; the first part is the
  // interface version, the third (when there are more than two) the version.
  static void SplitSpecVersion(const std::string& Spec, std::string& InterfaceVersion,
                               std::string& Version);

  std::string Version, InterfaceVersion, Model, Manufacturer, ManufacturerVersion;
  bool Enabled = false, Activated = false;
  int32_t ManufacturerId = 0;
};

class TSorvik_Machine : public TSorvik_Component {
 public:
  explicit TSorvik_Machine(TSorvik_Component* AOwner = nullptr, std::string AName = "Machine");
  void SetOnReadHeader(THeaderReader Value) override;
  void SetOnWriteHeader(THeaderWriter Value) override;
  void RefreshData(TScanObjects AScanObjects) override;
  // Clears BIOS and SMBIOS (not TPM, not its own values).
  void Clear() override;
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                     const std::string& AComment = {},
                     TCodeStreamProcedure ACodeStream = nullptr) override;
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream = nullptr) override;

  TSorvik_SMBIOS& SMBIOS() { return FSMBIOS; }
  TSorvik_BIOS& BIOS() { return FBIOS; }
  TSorvik_TPM& TPM() { return FTPM; }

  std::string MachineName, User;
  bool AdminRights = false, IsInDomain = false;
  std::string JoinedTo, Computer;
  TDateTime LastBoot = 0, LastShutdown = 0;
  int64_t SystemUpTime = 0;
  bool CapsLock = false, NumLock = false, ScrollLock = false;
  TSessionTypes SessionTypes;  // the machine's Session property
  int8_t SessionProtocol = -1;  // 0 console, 1 ICA, 2 RDP, -1 unknown

  // LastBoot from the current time and the milliseconds since start (real division: the
  // time of day is kept).
  static TDateTime BootTime(TDateTime Now, uint64_t TickCountMs);

 private:
  TSorvik_SMBIOS FSMBIOS;
  TSorvik_BIOS FBIOS;
  TSorvik_TPM FTPM;
};

}  // namespace sorvik
