// The base class of every collector: live refresh, clearing, and saving to and loading from
// compound files with the storage header.
//
// Life of a collector: construct, RefreshData (live data) or LoadFromStorage (stored data),
// read the properties, Clear, destroy. Sub-collectors are owned by their collector (which
// creates them with itself as owner and a fixed name) and are refreshed, saved and loaded
// before its own data; header events given to a collector reach its sub-collectors.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "collectors/ORU_Defs.h"
#include "collectors/Sorvik_Routines.h"

namespace sorvik {

// The storage header record.
struct TStorageInfoRecord {
  int32_t SIFVersion = 0;
  int32_t SIFFormat = 0;
  std::string Machine, Title, Copyright, Application, OS, OSName, OSEdition;
  int32_t OSMajorVersion = 0;
  int32_t OSMinorversion = 0;
  int32_t OSBuildNumber = 0;
  std::string OSCSDVersion;
  double Timestamp = 0;  // days since 30 December 1899
  std::string Security, LoggedUser, LoggedUserSID, Account, Session;
  uint32_t SessionID = 0;
  std::string Comment, IP, FileName, MD5, CSVersion, CSName;
  int32_t EXEBits = 0;
};

// Replacements of the built-in header writer and reader.
using THeaderWriter =
    std::function<void(const std::string& AFilename, int32_t AFormat, const std::string& AComment)>;
using THeaderReader = std::function<void(const std::string& AFilename, TStorageInfoRecord* Record)>;

// The collector kit.
inline constexpr const char* kCollectorKitName = "Sorvik System Collectors";
inline constexpr int kCollectorKitMajor = 1, kCollectorKitMinor = 0, kCollectorKitRelease = 0;
std::string CollectorKitVersion();  // "1.0.0"

class TSorvik_Component {
 public:
  explicit TSorvik_Component(TSorvik_Component* AOwner = nullptr, std::string AName = {});
  virtual ~TSorvik_Component() = default;
  TSorvik_Component(const TSorvik_Component&) = delete;
  TSorvik_Component& operator=(const TSorvik_Component&) = delete;

  virtual void SetOnReadHeader(THeaderReader Value);
  virtual void SetOnWriteHeader(THeaderWriter Value);
  // Base: LiveData on, the version fields, kit and IP list of StorageInfo read again.
  // Overrides call the base first, then Clear, read their data, SetDataAvailable(true).
  virtual void RefreshData(TScanObjects AScanObjects);
  virtual void Clear() = 0;
  // Base: raises EAbort on stored data; when AWriteHeader is set writes the storage header
  // (through OnWriteHeader when assigned) and clears AWriteHeader.
  virtual void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                             const std::string& AComment = {},
                             TCodeStreamProcedure ACodeStream = nullptr);
  // Base: stored-data mode (LiveData off, DataAvailable off, StorageFilename and
  // StreamCodeProc kept); reads the header when AReadHeader is set and clears it. True.
  virtual bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                               TCodeStreamProcedure ACodeStream = nullptr);
  // Through OnReadHeader when assigned, else the built-in header reader.
  virtual void LoadStorageInfo(const std::string& AFilename, TStorageInfoRecord* Record);

  // Points the collector at another session (0xFFFFFFFF: the program's own).
  void SetSession(uint32_t ASessionID);

  const std::string& Name() const { return FName; }
  TSorvik_Component* Owner() const { return FOwner; }
  const std::string& _About() const { return FAbout; }
  const std::string& _Refresh() const { return FRefresh; }
  const std::string& StorageFilename() const { return FFilename; }
  bool LiveData() const { return FLiveData; }
  const TStorageInfoRecord& StorageInfo() const { return FSIR; }
  const THeaderReader& OnReadHeader() const { return FHeaderReader; }
  const THeaderWriter& OnWriteHeader() const { return FHeaderWriter; }
  bool DataAvailable() const { return FDA; }
  const std::string& SID() const { return FSID; }
  const std::string& LoggedUser() const { return FLU; }
  TSessionTypes Session() const { return FST; }
  uint32_t SessionID() const { return FSessionID; }
  TCodeStreamProcedure StreamCodeProc() const { return FCS; }
  bool ConvertTimeToLocal() const { return FCTTL; }
  void SetConvertTimeToLocal(bool Value) { FCTTL = Value; }
  // Live: kit major * 100 + minor. Stored: from StorageInfo.CSVersion ("1.2.3" gives 102);
  // 0 without a "."; a missing or non-numeric part counts as 0.
  int32_t DataVersionNumber() const { return GetDataVersionNumber(); }

 protected:
  void SetDataAvailable(bool Value) { FDA = Value; }
  void SetLiveData(bool Value) { FLiveData = Value; }
  int32_t GetDataVersionNumber() const;
  TStorageInfoRecord& MutableStorageInfo() { return FSIR; }

 private:
  void ReadSystemVersion();

  std::string FName;
  TSorvik_Component* FOwner = nullptr;
  std::string FAbout;
  std::string FRefresh;
  std::string FFilename;
  bool FLiveData = true;
  TStorageInfoRecord FSIR;
  THeaderReader FHeaderReader;
  THeaderWriter FHeaderWriter;
  bool FDA = false;
  std::string FSID;
  std::string FLU;
  TSessionTypes FST;
  uint32_t FSessionID = 0xFFFFFFFFu;
  TCodeStreamProcedure FCS = nullptr;
  bool FCTTL = true;
};

}  // namespace sorvik
