// The engines collector: versions of the installed runtime engines and libraries (database
// engines, ODBC, DAO, ADO, .NET, OpenGL, Internet Explorer, Windows Installer, QuickTime),
// with DirectX and the ASPI layer as owned sub-collectors; and the ASPI binder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "collectors/ORU_Common.h"
#include "collectors/Sorvik_SS.h"

namespace sorvik {

// Adds Text unless the list has it already (compared ignoring the case of a to z).
void AddUniqueText(TStrings& List, const std::string& Text);

class TSorvik_DirectX : public TSorvik_Component {
 public:
  explicit TSorvik_DirectX(TSorvik_Component* AOwner = nullptr, std::string AName = {})
      : TSorvik_Component(AOwner, std::move(AName)) {}
  // Empties the three lists (Version stays).
  void Clear() override;
  void RefreshData(TScanObjects AScanObjects = TScanObjects::All()) override;
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                     const std::string& AComment = {},
                     TCodeStreamProcedure ACodeStream = nullptr) override;
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream = nullptr) override;
  // The stored "Properties" record in storage order.
  static const TStoredRecord<TSorvik_DirectX>& StoredRecord();

  const std::string& Version() const { return FVersion; }
  const TStrings& Direct3D() const { return FDirect3D; }
  const TStrings& DirectPlay() const { return FDirectPlay; }
  const TStrings& DirectMusic() const { return FDirectMusic; }

 private:
  std::string FVersion;
  TStrings FDirect3D, FDirectPlay, FDirectMusic;
};

// "%x.%x" of an InstalledVersion value: its first two bytes (4 bytes) or its two 32-bit
// little-endian words (8 bytes); empty for other sizes.
std::string DirectXVersionText(const std::vector<uint8_t>& Data);

struct TASPIConfig {
  int32_t AdapterCount = 0;
  TStrings Host, LUN, ID, Vendor, Model, Typ, Status, Extra, Revision;
};

// The ASPI binder (wnaspi32.dll is not offered here: nothing binds, the support information
// is 0 and no device is asked).
bool LoadASPI();
void UnloadASPI();
// Empties the lists and fills them for every device; the 32-bit support information, 0 when
// the layer is not available.
uint32_t GetASPIConfig(TASPIConfig& Config);

class TSorvik_ASPI32 : public TSorvik_Component {
 public:
  explicit TSorvik_ASPI32(TSorvik_Component* AOwner = nullptr, std::string AName = {})
      : TSorvik_Component(AOwner, std::move(AName)) {}
  // Empties ASPI only.
  void Clear() override { FASPI.clear(); }
  void RefreshData(TScanObjects AScanObjects = TScanObjects::All()) override;
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                     const std::string& AComment = {},
                     TCodeStreamProcedure ACodeStream = nullptr) override;
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream = nullptr) override;

  const std::string& ASPI() const { return FASPI; }
  const TASPIConfig& Configuration() const { return FASPIConfig; }
  // The SCSI peripheral device type as text; empty for a number outside the table.
  static std::string GetTypeStr(int AType);

 private:
  std::string FASPI;
  TASPIConfig FASPIConfig;
};

class TSorvik_Engines : public TSorvik_Component {
 public:
  explicit TSorvik_Engines(TSorvik_Component* AOwner = nullptr, std::string AName = {});
  void SetOnReadHeader(THeaderReader Value) override;
  void SetOnWriteHeader(THeaderWriter Value) override;
  // Clears both sub-collectors and empties the version texts.
  void Clear() override;
  // The sub-collectors first, then one registry pass per view. Missing keys, values and files
  // leave a version empty; an unreadable value counts as missing.
  void RefreshData(TScanObjects AScanObjects = TScanObjects::All()) override;
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                     const std::string& AComment = {},
                     TCodeStreamProcedure ACodeStream = nullptr) override;
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream = nullptr) override;

  const std::string& BDE() const { return FBDE; }
  const std::string& ODBC() const { return FODBC; }
  const std::string& DAO() const { return FDAO; }
  const std::string& ADO() const { return FADO; }
  const TSorvik_ASPI32& ASPI32() const { return *FASPI32; }
  const TSorvik_DirectX& DirectX() const { return *FDirectX; }
  const std::string& NET() const { return FNET; }
  const std::string& OpenGL() const { return FOpenGL; }
  const std::string& IE() const { return FIE; }
  const std::string& MSI() const { return FMSI; }
  const std::string& QT() const { return FQT; }

 private:
  std::string FBDE, FODBC, FDAO, FADO;
  std::unique_ptr<TSorvik_ASPI32> FASPI32;
  std::unique_ptr<TSorvik_DirectX> FDirectX;
  std::string FNET, FOpenGL, FIE, FMSI, FQT;
};

// The InprocServer32 path of a class: on the second (64-bit view) pass the 32-bit program-
// files variables become their 64-bit names; then environment variables are expanded.
std::string ExpandServerPath(bool SecondPass, const std::string& Path);

}  // namespace sorvik
