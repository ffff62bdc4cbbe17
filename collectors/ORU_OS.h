// The operating-system collector and its four sub-collectors: time zone, internet settings,
// regional settings and the experience index.
//
// Every collector reads only what is present and of the expected type: a missing value or
// one of another type leaves its property at its start value and never fails the refresh.
// Values that can carry secrets are stored in a safe form: environment variables whose names
// mark a secret are masked, and user names and passwords are removed from URLs and proxies.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "collectors/ORU_Common.h"
#include "collectors/ORU_Engines.h"  // comma text of string lists
#include "collectors/Sorvik_Datetime.h"
#include "collectors/Sorvik_SysUtils.h"
#include "collectors/Sorvik_WMI.h"

namespace sorvik {

// ---- safe forms ----

inline constexpr const char* kSecretMask = "********";
// True when an environment variable's name marks a secret (PASS, PWD but not the folder
// variables PWD and OLDPWD, SECRET, TOKEN, KEY, CRED, AUTH, COOKIE; any case).
bool IsSecretName(const std::string& Name);
// The value to keep of a NAME=value line: masked for a secret name, URLs without user name
// and password otherwise.
std::string SafeEnvironmentLine(const std::string& Line);
// A proxy server entry without "user:password@" (with or without a scheme).
std::string StripProxyUserInfo(const std::string& Server);

// ---- time zone ----

class TSorvik_TimeZone : public TSorvik_Component {
 public:
  using TSorvik_Component::TSorvik_Component;
  void RefreshData(TScanObjects AScanObjects) override;
  void Clear() override {}
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                     const std::string& AComment = {},
                     TCodeStreamProcedure ACodeStream = nullptr) override;
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream = nullptr) override;
  // The stored record in storage order.
  static const TStoredRecord<TSorvik_TimeZone>& StoredRecord();

  // Refresh from a given zone record and year (RefreshData passes the system's).
  void RefreshFromZone(TIME_ZONE_INFORMATION Current, int Year);

  int32_t StandardBias() const { return FStdBias; }
  int32_t DaylightBias() const { return FDayBias; }
  int32_t Bias() const { return FBias; }
  const std::string& DisplayName() const { return FDisp; }
  const std::string& StandardName() const { return FStd; }
  TDateTime DaylightStart() const { return FDayStart; }
  TDateTime StandardStart() const { return FStdStart; }
  const std::string& DaylightName() const { return FDay; }
  const std::string& MapID() const { return FMap; }

 private:
  int32_t FStdBias = 0, FDayBias = 0, FBias = 0;
  std::string FDisp, FStd;
  TDateTime FDayStart = 0, FStdStart = 0;
  std::string FDay, FMap;
};

// ---- internet settings ----

class TSorvik_Internet : public TSorvik_Component {
 public:
  using TSorvik_Component::TSorvik_Component;
  void RefreshData(TScanObjects AScanObjects) override;
  void Clear() override { FProxy.clear(); }
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                     const std::string& AComment = {},
                     TCodeStreamProcedure ACodeStream = nullptr) override;
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream = nullptr) override;
  // The stored record in storage order.
  static const TStoredRecord<TSorvik_Internet>& StoredRecord();

  static std::string GetConnTypeStr(TConnectionType ACType);

  const std::string& DefaultBrowser() const { return FBrowser; }
  const TStrings& ProxyServer() const { return FProxy; }
  const std::string& DefaultMailClient() const { return FMailClient; }
  TConnectionType ConnectionType() const { return FCType; }
  const std::string& DefaultMailClientName() const { return FMailClientName; }
  const std::string& DefaultBrowserName() const { return FBrowserName; }

 private:
  std::string FBrowser;
  TStrings FProxy;
  std::string FMailClient;
  TConnectionType FCType = TConnectionType::ctNone;
  std::string FMailClientName, FBrowserName;
};

// The program registered for a URL scheme in the session user's choice; name and path empty
// when none is.
void GetDefaultURLHandler(const std::string& Scheme, uint32_t Session, std::string& Name,
                          std::string& Path);
// The client of a kind ("StartMenuInternet", "Mail") registered for the user or the machine.
void GetDefaultClient(const std::string& Kind, uint32_t Session, std::string& Name,
                      std::string& Path);
TConnectionType GetConnectionType(uint32_t Session);
int GetRASConnectionCount();
// The session user's proxy setting ("http=host:port;..." or one server); empty when none.
std::string GetProxyServer(uint32_t Session);
// The proxy list of a setting: ";" as ",", read as comma text; a line without "=" becomes
// "<position>=<line>"; user names and passwords removed.
TStrings ProxyServerLines(const std::string& Setting);

// ---- regional settings ----

enum class TMeasureSystem : uint8_t { Metric, US };
enum class TPositiveCurrencyMode : uint8_t {
  Prefix_No_Separation, Suffix_No_Separation, Prefix_One_Char_Separation,
  Suffix_One_Char_Separation
};
enum class TDateOrder : uint8_t { MDY, DMY, YMD };
enum class TTimeFormat : uint8_t { H12, H24 };
enum class TYearFormat : uint8_t { TwoDigit, FourDigit };

// Windows' negative money pattern n (0..15; any other value the pattern of 0) with its "$"
// replaced by the currency symbol.
std::string NegativeCurrencyText(int Pattern, const std::string& CurrencySymbol);

class TSorvik_LocaleInfo : public TSorvik_Component {
 public:
  using TSorvik_Component::TSorvik_Component;
  void RefreshData(TScanObjects AScanObjects) override;
  void Clear() override {}
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                     const std::string& AComment = {},
                     TCodeStreamProcedure ACodeStream = nullptr) override;
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream = nullptr) override;
  // The stored record in storage order.
  static const TStoredRecord<TSorvik_LocaleInfo>& StoredRecord();

  const std::string& FullLocalizeLanguage() const { return FLang; }
  const std::string& FullLanguageEnglishName() const { return FEngLang; }
  const std::string& AbbreviateLanguageName() const { return FAbbrLang; }
  const std::string& CountryCode() const { return FCountry; }
  const std::string& FullCountryCode() const { return FFCountry; }
  const std::string& AbbreviateCountryCode() const { return FAbbrCtry; }
  const std::string& ListSeparator() const { return FList; }
  const std::string& DecimalSeparator() const { return FDecimal; }
  const std::string& NumberOfDecimalDigits() const { return FDigit; }
  const std::string& LocalMonetarySymbol() const { return FCurrency; }
  const std::string& InternationalMonetarySymbol() const { return FIntlSymbol; }
  const std::string& CurrencyDecimalSeparator() const { return FMonDecSep; }
  const std::string& CurrencyThousandSeparator() const { return FMonThoSep; }
  const std::string& CurrencyDecimalDigits() const { return FCurrdigit; }
  const std::string& NegativeCurrencyMode() const { return FNCurrMode; }
  const std::string& DateSeparator() const { return FDate; }
  const std::string& TimeSeparator() const { return FTime; }
  const std::string& TimeFormat() const { return FTimeFormat; }
  const std::string& ShortDateFormat() const { return FShortDate; }
  TMeasureSystem MeasurementSystem() const { return FMeasure; }
  TPositiveCurrencyMode PositiveCurrencyMode() const { return FPCurrMode; }
  TDateOrder ShortDateOrder() const { return FShortDateOrdr; }
  TDateOrder LongDateOrder() const { return FLongDateOrdr; }
  TTimeFormat TimeFormatSpecifier() const { return FTimeFormatSpec; }
  TYearFormat YearFormat() const { return FYearFormat; }
  const std::string& LongDateFormat() const { return FLongDate; }
  uint32_t LocaleID() const { return FLocaleID; }
  void SetLocaleID(uint32_t Value) { FLocaleID = Value; }
  const std::string& DecimalThousandSeparator() const { return FDecThoSep; }

 private:
  std::string FLang, FEngLang, FAbbrLang, FCountry, FFCountry, FAbbrCtry, FList, FDecimal, FDigit,
      FCurrency, FIntlSymbol, FMonDecSep, FMonThoSep, FCurrdigit, FNCurrMode, FDate, FTime,
      FTimeFormat, FShortDate;
  TMeasureSystem FMeasure = TMeasureSystem::Metric;
  TPositiveCurrencyMode FPCurrMode = TPositiveCurrencyMode::Prefix_No_Separation;
  TDateOrder FShortDateOrdr = TDateOrder::MDY, FLongDateOrdr = TDateOrder::MDY;
  TTimeFormat FTimeFormatSpec = TTimeFormat::H12;
  TYearFormat FYearFormat = TYearFormat::TwoDigit;
  std::string FLongDate;
  uint32_t FLocaleID = 1024;
  std::string FDecThoSep;
};

// ---- experience index ----

class TSorvik_WEI : public TSorvik_Component {
 public:
  using TSorvik_Component::TSorvik_Component;
  void RefreshData(TScanObjects AScanObjects) override;
  void Clear() override;
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                     const std::string& AComment = {},
                     TCodeStreamProcedure ACodeStream = nullptr) override;
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream = nullptr) override;
  // The stored record in storage order.
  static const TStoredRecord<TSorvik_WEI>& StoredRecord();

  float SystemScore() const { return FSystemScore; }
  float CPUScore() const { return FCPUScore; }
  float DiskScore() const { return FDiskScore; }
  float MemoryScore() const { return FMemoryScore; }
  float GraphicsScore() const { return FGraphicsScore; }
  float GamingScore() const { return FGamingScore; }

 private:
  float FSystemScore = 0, FCPUScore = 0, FDiskScore = 0, FMemoryScore = 0, FGraphicsScore = 0,
        FGamingScore = 0;
};

// ---- operating system ----

struct TUpdateRecord {
  std::string ID, InstallDate, InstalledBy, Description, SPInEffect, Comment;
};
using TUpdates = std::vector<TUpdateRecord>;

// The hotfixes of Win32_QuickFixEngineering instances appended to Updates ("InstalledOn" as
// MM/DD/YYYY when it is a FILETIME in hexadecimal; "null" values skipped; IDs holding "File"
// dropped).
void AddQuickFixUpdates(const TInstances& Instances, bool ConvertTimeToLocal, TUpdates& Updates);
// The installed suites of a suite mask (bit 0x1000 sets nothing); the server bits 0x0002,
// 0x0080 and 0x0400 set Product in that order, so the last one present wins.
void ApplySuiteMask(uint16_t Mask, TNTSuites& Suites, TNtProductType& Product);
// The twelve "suite=0|1" lines of the suites.
void AppendInstalledSuites(TNTSuites Suites, TStrings& AList);
// "$" and four lower-case hexadecimal digits; empty for 0 (no language id).
std::string FormatLanguageID(uint16_t LangID);

class TSorvik_OperatingSystem : public TSorvik_Component {
 public:
  explicit TSorvik_OperatingSystem(TSorvik_Component* AOwner = nullptr, std::string AName = {});

  void SetOnReadHeader(THeaderReader Value) override;
  void SetOnWriteHeader(THeaderWriter Value) override;
  void RefreshData(TScanObjects AScanObjects) override;
  void Clear() override;
  void SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat = 0,
                     const std::string& AComment = {},
                     TCodeStreamProcedure ACodeStream = nullptr) override;
  bool LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                       TCodeStreamProcedure ACodeStream = nullptr) override;
  // The stored "Properties" record in storage order, in three parts: 0 the first, 1 the one a
  // version-1 file keeps in the area "NTSpecific", 2 the one it keeps in "VistaSpecific".
  static const TStoredRecord<TSorvik_OperatingSystem>& StoredRecord(int APart);

  uint32_t UpdateCount() const { return static_cast<uint32_t>(FUR.size()); }
  // REQUIRES: Index < UpdateCount().
  TUpdateRecord GetUpdateRec(uint32_t Index) const { return FUR[Index]; }
  // Appends the twelve "suite=0|1" lines.
  void GetInstalledSuitesStr(TStrings& AList) const;

  int32_t BuildNumber() const { return FBuildNumber; }
  int32_t MajorVersion() const { return FMajorVersion; }
  int32_t MinorVersion() const { return FMinorVersion; }
  const std::string& CSD() const { return FCSD; }
  const std::string& RegisteredUser() const { return FRegUser; }
  const std::string& ProductID() const { return FProductID; }
  const std::string& RegisteredOrg() const { return FRegOrg; }
  const TStrings& Environment() const { return FEnv; }
  const TStrings& Folders() const { return FDirs; }
  TSorvik_TimeZone& TimeZone() const { return *FTZ; }
  const std::string& DVDRegion() const { return FDVD; }
  TSorvik_Internet& Internet() const { return *FInternet; }
  TSorvik_LocaleInfo& LocaleInfo() const { return *FLocale; }
  const std::string& LanguageID() const { return FSysLangDefID; }
  const std::string& ProductKey() const { return FProductKey; }
  TDateTime InstallDate() const { return FInstallDate; }
  TOSVersion OS() const { return FOS; }
  const std::string& OSName() const { return FOSName; }
  const std::string& BuildLab() const { return FBuildLab; }
  const std::string& OSEdition() const { return FEdition; }
  const std::string& Version() const { return FVersion; }
  const std::string& MachineGUID() const { return FMGUID; }
  uint32_t Flags() const { return FFlags; }
  uint32_t LicensedUsers() const { return FUsers; }
  uint32_t UsersPerLicense() const { return FLicenses; }
  const std::string& Comment() const { return FComment; }
  void SetComment(std::string Value) { FComment = std::move(Value); }
  const std::string& TaskManager() const { return FTM; }
  bool CompatibilityMode() const { return FCM; }
  const std::string& TrueWindowsVersion() const { return FTV; }
  const std::string& ProductName() const { return FPN; }
  const std::string& InstallationType() const { return FIT; }
  const std::string& LiveID() const { return FLiveID; }
  uint16_t ServicePackMinorVersion() const { return FSPMinorVer; }
  uint16_t ServicePackMajorVersion() const { return FSPMajorVer; }
  TNtProductType ProductType() const { return FProduct; }
  TNTSuites InstalledSuites() const { return FSuites; }
  int32_t NumberOfLicensedUsers() const { return FNOLU; }
  int32_t NumberOfUsers() const { return FNOU; }
  bool GenuineWindows() const { return FGW; }
  uint32_t ProductInfo() const { return FPI; }
  bool DetectUpdatesAndHotfixes() const { return FDUH; }
  void SetDetectUpdatesAndHotfixes(bool Value) { FDUH = Value; }
  bool UserAccountControl() const { return FUAC; }
  bool Virtualization() const { return FV; }
  const TStrings& ParentalControls() const { return FPC; }
  bool DisableWMI() const { return FNoWMI; }
  void SetDisableWMI(bool Value) { FNoWMI = Value; }
  const std::string& ReleaseId() const { return FRelID; }
  uint8_t Bits() const { return FBits; }
  void SetBits(uint8_t Value) { FBits = Value; }
  const std::string& OSBuild() const { return FOSBuild; }
  TSorvik_WEI& WindowsExperienceIndex() const { return *FWEI; }
  TThemeMode AppThemeMode() const { return FATM; }
  TThemeMode SystemThemeMode() const { return FSTM; }
  const std::string& DisplayVersion() const { return FDisplayVersion; }

 private:
  void ReadCurrentVersion();
  void ReadUpdatesFromRegistry();
  void ReadParentalControls();
  void ReadSpecialFolders();
  void ReadVersionDetails();
  void ReadWMI();
  void SetFolder(const std::string& Name, const std::string& Path);
  void ComputeCompatibilityMode();

  int32_t FBuildNumber = 0, FMajorVersion = 0, FMinorVersion = 0;
  std::string FCSD, FRegUser, FProductID, FRegOrg;
  TStrings FEnv, FDirs;
  std::unique_ptr<TSorvik_TimeZone> FTZ;
  std::string FDVD;
  std::unique_ptr<TSorvik_Internet> FInternet;
  std::unique_ptr<TSorvik_LocaleInfo> FLocale;
  std::string FSysLangDefID, FProductKey;
  TDateTime FInstallDate = 0;
  TOSVersion FOS = TOSVersion::osUnknown;
  std::string FOSName, FBuildLab, FEdition, FVersion, FMGUID;
  uint32_t FFlags = 0, FUsers = 0, FLicenses = 0;
  std::string FComment, FTM;
  bool FCM = false;
  std::string FTV, FPN, FIT, FLiveID;
  uint16_t FSPMinorVer = 0, FSPMajorVer = 0;
  TNtProductType FProduct = TNtProductType::ptUnknown;
  TNTSuites FSuites;
  int32_t FNOLU = 0, FNOU = 0;
  bool FGW = false;
  uint32_t FPI = 0;
  bool FDUH = false;
  TUpdates FUR;
  bool FUAC = false, FV = false;
  TStrings FPC;
  bool FNoWMI = false;
  std::string FRelID;
  uint8_t FBits = 0;
  std::string FOSBuild;
  std::unique_ptr<TSorvik_WEI> FWEI;
  TThemeMode FATM = TThemeMode::tmLight, FSTM = TThemeMode::tmLight;
  std::string FDisplayVersion;
};

}  // namespace sorvik
