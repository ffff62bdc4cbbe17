// The operating-system collector and its sub-collectors.
#include "collectors/ORU_OS.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_RegUtils.h"
#include "collectors/Sorvik_Routines.h"
#include "collectors/Sorvik_SS.h"
#include "collectors/Sorvik_StrUtils.h"
#include "collectors/Sorvik_WINSATLib_TLB.h"
#include "platform/absence.h"
#include "platform/com.h"
#include "platform/localeinfo.h"
#include "platform/osregistry.h"
#include "platform/timezone.h"

namespace sorvik {

using platform::HKEY_CLASSES_ROOT;
using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;
using platform::HKEY_USERS;
using platform::TRegDataType;
using platform::TRegistry;
using platform::BYTE;
using platform::WORD;

namespace {

constexpr uint32_t kOwnSession = 0xFFFFFFFFu;

// ---- registry reads that never raise: present and of the expected type, else false ----

bool RegStr(TRegistry& r, const std::string& name, std::string& out) {
  TRegDataType t = r.GetDataType(name);
  if (!r.ValueExists(name) || (t != TRegDataType::rdString && t != TRegDataType::rdExpandString))
    return false;
  out = r.ReadString(name);
  return true;
}

bool RegInt(TRegistry& r, const std::string& name, int32_t& out) {
  if (!r.ValueExists(name) || r.GetDataType(name) != TRegDataType::rdInteger ||
      r.GetDataSize(name) > 4)
    return false;
  out = r.ReadInteger(name);
  return true;
}

std::string RegStrOr(TRegistry& r, const std::string& name) {
  std::string v;
  RegStr(r, name, v);
  return v;
}

// The default value of a key opened read-only; empty when it does not open.
std::string KeyDefault(platform::HKEY root, const std::string& key) {
  auto r = CreateRegReader(root);
  if (!r->OpenKeyReadOnly(key)) return "";
  return RegStrOr(*r, "");
}

std::string LimitChars(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

int CurrentYear() {
  SYSTEMTIME st;
  DateTimeToSystemTime(LocalNow(), st);
  return st.wYear;
}

TIME_ZONE_INFORMATION FromPlatform(const platform::TimeZoneInformation& z) {
  TIME_ZONE_INFORMATION t;
  t.Bias = z.Bias;
  t.StandardName = LimitChars(z.StandardName, 31);
  t.StandardDate = z.StandardDate;
  t.StandardBias = z.StandardBias;
  t.DaylightName = LimitChars(z.DaylightName, 31);
  t.DaylightDate = z.DaylightDate;
  t.DaylightBias = z.DaylightBias;
  return t;
}

// The TZI value: bias, standard bias, daylight bias, standard date, daylight date.
bool ReadZoneTzi(TRegistry& r, TIME_ZONE_INFORMATION& z) {
  std::vector<BYTE> d = r.ReadBinaryData("TZI");
  if (d.size() != 44) return false;
  auto i32 = [&](size_t at) {
    return static_cast<int32_t>(d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) |
                                (static_cast<uint32_t>(d[at + 3]) << 24));
  };
  auto st = [&](size_t at) {
    SYSTEMTIME s;
    WORD* f[] = {&s.wYear, &s.wMonth, &s.wDayOfWeek, &s.wDay,
                 &s.wHour, &s.wMinute, &s.wSecond, &s.wMilliseconds};
    for (int i = 0; i < 8; ++i) *f[i] = static_cast<WORD>(d[at + 2 * i] | (d[at + 2 * i + 1] << 8));
    return s;
  };
  z.Bias = i32(0);
  z.StandardBias = i32(4);
  z.DaylightBias = i32(8);
  z.StandardDate = st(12);
  z.DaylightDate = st(28);
  return true;
}

// The session user's SID text; empty when it does not resolve.
std::string SessionSID(uint32_t Session) {
  std::string user = GetLoggedUser(Session);
  return user.empty() ? "" : GetAccountSIDText("", user);
}

// A key of the session user: below HKEY_USERS under the SID when known, else the current
// user's.
std::unique_ptr<TRegistry> OpenUserKey(uint32_t Session, const std::string& Key) {
  const std::string sid = SessionSID(Session);
  auto r = CreateRegReader(sid.empty() ? HKEY_CURRENT_USER : HKEY_USERS);
  std::string path = sid.empty() ? Key : sid + (Key.rfind('\\', 0) == 0 ? "" : "\\") + Key;
  if (!r->OpenKeyReadOnly(path)) return nullptr;
  return r;
}

// Storage helpers of the sub-collectors: one area with a "Properties" stream.
void SaveArea(const std::string& AFilename, const std::string& Area, const TStrings& Lines,
              TCodeStreamProcedure Codec) {
  WriteStorageArea(AFilename, Area, [&](TStructuredStorage& area) {
    WriteStreamLines(area, "Properties", Lines, Codec);
  });
}

// 0: not a compound file (base result stands); 1: read; -1: compound file, area missing.
int LoadArea(const std::string& AFilename, const std::string& Area, TStrings& Lines,
             TCodeStreamProcedure Codec) {
  TStoragePtr root = OpenStorageFileForRead(AFilename);
  if (!root) return 0;
  TStoragePtr area = OpenArea(*root, Area);
  if (!area || !ReadStreamLines(*area, "Properties", Lines, Codec)) return -1;
  return 1;
}

// The ordinal of an enumerated locale text: its first character as a digit, else 0.
int FirstDigit(const std::string& s, int max) {
  if (s.empty() || s[0] < '0' || s[0] > '9') return 0;
  int v = s[0] - '0';
  return v > max ? 0 : v;
}

}  // namespace

// ---- safe forms ----

bool IsSecretName(const std::string& Name) {
  const std::string n = UpperCase(Name);
  if (n == "PWD" || n == "OLDPWD") return false;
  for (const char* marker : {"PASS", "PWD", "SECRET", "TOKEN", "KEY", "CRED", "AUTH", "COOKIE"})
    if (n.find(marker) != std::string::npos) return true;
  return false;
}

std::string SafeEnvironmentLine(const std::string& Line) {
  size_t eq = Line.find('=');
  if (eq == std::string::npos) return platform::StripUrlUserInfo(Line);
  const std::string name = Line.substr(0, eq);
  if (IsSecretName(name)) return name + "=" + kSecretMask;
  return name + "=" + platform::StripUrlUserInfo(Line.substr(eq + 1));
}

std::string StripProxyUserInfo(const std::string& Server) {
  std::string s = platform::StripUrlUserInfo(Server);
  if (s.find("://") != std::string::npos) return s;
  size_t at = s.rfind('@', s.find('/'));
  return at == std::string::npos ? s : s.substr(at + 1);
}

// ---- time zone ----

void TSorvik_TimeZone::RefreshData(TScanObjects AScanObjects) {
  TSorvik_Component::RefreshData(AScanObjects);
  Clear();
  platform::TimeZoneInformation z;
  platform::GetTimeZoneInformation(&z);
  RefreshFromZone(FromPlatform(z), CurrentYear());
}

void TSorvik_TimeZone::RefreshFromZone(TIME_ZONE_INFORMATION Current, int Year) {
  FDisp = LimitChars(Current.StandardName, 32);
  std::string sought = FDisp;
  auto reg = CreateRegReader(HKEY_LOCAL_MACHINE);
  if (reg->OpenKeyReadOnly("SYSTEM\\CurrentControlSet\\Control\\TimeZoneInformation")) {
    std::string key;
    if (RegStr(*reg, "TimeZoneKeyName", key)) sought = key;
    reg->CloseKey();
  }
  const std::string zones = "\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones";
  if (reg->OpenKeyReadOnly(zones)) {
    std::vector<std::string> names = reg->GetKeyNames();
    reg->CloseKey();
    for (const std::string& name : names) {
      if (!reg->OpenKeyReadOnly(zones + "\\" + name)) continue;
      TIME_ZONE_INFORMATION cand;
      bool tzi = reg->GetDataType("TZI") == TRegDataType::rdBinary && ReadZoneTzi(*reg, cand);
      if (tzi) {
        cand.StandardName = LimitChars(RegStrOr(*reg, "Std"), 32);
        cand.DaylightName = LimitChars(RegStrOr(*reg, "Dlt"), 32);
      }
      if (tzi && (SameTimeZoneInfo(cand, Current) || SameText(name, sought))) {
        FDisp = RegStrOr(*reg, "Display");
        Current.StandardName = cand.StandardName;
        Current.DaylightName = cand.DaylightName;
        FMap = RegStrOr(*reg, "MapID");
        reg->CloseKey();
        break;
      }
      reg->CloseKey();
    }
  }
  FBias = Current.Bias;
  FStd = LimitChars(Current.StandardName, 32);
  FDay = LimitChars(Current.DaylightName, 32);
  TDateTime day = 0, std_start = 0;
  int32_t day_bias = 0, std_bias = 0;
  if (GetTimeZoneTransitions(Current, Year, day, std_start, day_bias, std_bias)) {
    FDayStart = day;
    FStdStart = std_start;
    FDayBias = day_bias;
    FStdBias = std_bias;
  }
  SetDataAvailable(true);
}

const TStoredRecord<TSorvik_TimeZone>& TSorvik_TimeZone::StoredRecord() {
  using Z = TSorvik_TimeZone;
  static const TStoredRecord<Z> k = {
      StoredProp("DisplayName", &Z::FDisp),
      StoredProp("StandardName", &Z::FStd),
      StoredProp("DaylightName", &Z::FDay),
      StoredProp("Bias", &Z::FBias),
      StoredProp("StandardBias", &Z::FStdBias),
      StoredProp("DaylightBias", &Z::FDayBias),
      StoredProp("StandardStart", &Z::FStdStart),
      StoredProp("DaylightStart", &Z::FDayStart),
  };
  return k;
}

void TSorvik_TimeZone::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                     int32_t AFormat, const std::string& AComment,
                                     TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  TStrings l;
  WriteStoredRecord(l, StoredRecord(), *this);
  SaveArea(AFilename, "TimeZone", l, ACodeStream);
}

bool TSorvik_TimeZone::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                       TCodeStreamProcedure ACodeStream) {
  bool result = TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  Clear();
  TStrings l;
  int r = LoadArea(AFilename, "TimeZone", l, StreamCodeProc());
  if (r == 0) return result;
  if (r < 0) return false;
  ReadStoredRecord(l, StoredRecord(), *this);
  SetDataAvailable(true);
  return true;
}

// ---- internet ----

void GetDefaultURLHandler(const std::string& Scheme, uint32_t Session, std::string& Name,
                          std::string& Path) {
  Name.clear();
  Path.clear();
  std::string progid;
  if (auto r = OpenUserKey(Session, "\\Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\" +
                                         Scheme + "\\UserChoice"))
    progid = RegStrOr(*r, "ProgId");
  if (!progid.empty()) {
    auto r = CreateRegReader(HKEY_CLASSES_ROOT);
    if (r->OpenKeyReadOnly("\\" + progid + "\\Application")) {
      Name = RegStrOr(*r, "AppUserModelID");
      size_t bang = Name.find('!');
      if (bang != std::string::npos) Name = LimitChars(Name.substr(bang + 1), 255);
      r->CloseKey();
    }
    if (r->OpenKeyReadOnly("\\" + progid + "\\shell\\open\\command"))
      Path = TrimToExistingFile(RegStrOr(*r, ""));
  }
  if (Name.empty() && !Path.empty() && ShellFileExists(Path)) Name = GetFileDesc(Path);
}

void GetDefaultClient(const std::string& Kind, uint32_t Session, std::string& Name,
                      std::string& Path) {
  Name.clear();
  Path.clear();
  const std::string key = "\\SOFTWARE\\Clients\\" + Kind + "\\";
  std::string client;
  const std::string sid = SessionSID(Session);
  const platform::HKEY user_root = sid.empty() ? HKEY_CURRENT_USER : HKEY_USERS;
  const std::string user_key = sid.empty() ? key : sid + key;
  {
    auto r = CreateRegReader(user_root);
    if (r->OpenKeyReadOnly(user_key)) {
      client = RegStrOr(*r, "");
      if (!client.empty()) {
        std::string n = KeyDefault(user_root, user_key + client);
        if (!n.empty()) Name = n;
        Path = TrimToExistingFile(KeyDefault(user_root, user_key + client + "\\shell\\open\\command"));
      }
    }
  }
  auto m = CreateRegReader(HKEY_LOCAL_MACHINE);
  if (!m->OpenKeyReadOnly(key)) return;
  if (client.empty()) client = RegStrOr(*m, "");
  if (client.empty()) return;
  auto sub = CreateRegReader(HKEY_LOCAL_MACHINE);
  if (sub->OpenKeyReadOnly(key + client)) Name = RegStrOr(*sub, "");
  if (sub->OpenKeyReadOnly(key + client + "\\shell\\open\\command"))
    Path = TrimToExistingFile(RegStrOr(*sub, ""));
}

int GetRASConnectionCount() { return platform::DialupConnectionCount(); }

TConnectionType GetConnectionType(uint32_t Session) {
  try {
    if (auto r = OpenUserKey(Session, "\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet settings")) {
      uint32_t enable = 0;
      if (r->GetDataType("ProxyEnable") == TRegDataType::rdBinary) {
        std::vector<BYTE> d = r->ReadBinaryData("ProxyEnable");
        for (size_t i = 0; i < 4 && i < d.size(); ++i) enable |= static_cast<uint32_t>(d[i]) << (8 * i);
      } else {
        int32_t v = 0;
        if (RegInt(*r, "ProxyEnable", v)) enable = v != 0;
      }
      if (enable != 0 && !RegStrOr(*r, "ProxyServer").empty()) return TConnectionType::ctLAN;
    }
  } catch (const std::exception&) {
    platform::NoteAbsentFactOfCurrentException("LAN proxy settings");
  }
  return GetRASConnectionCount() > 0 ? TConnectionType::ctDialup : TConnectionType::ctNone;
}

std::string GetProxyServer(uint32_t Session) {
  auto r = OpenUserKey(Session, "\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet settings");
  return r ? RegStrOr(*r, "ProxyServer") : "";
}

TStrings ProxyServerLines(const std::string& Setting) {
  std::string text = Setting;
  std::replace(text.begin(), text.end(), ';', ',');
  TStrings lines = SplitCommaText(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    size_t eq = lines[i].find('=');
    if (eq == std::string::npos)
      lines[i] = std::to_string(i) + "=" + StripProxyUserInfo(lines[i]);
    else
      lines[i] = lines[i].substr(0, eq + 1) + StripProxyUserInfo(lines[i].substr(eq + 1));
  }
  return lines;
}

std::string TSorvik_Internet::GetConnTypeStr(TConnectionType ACType) {
  switch (ACType) {
    case TConnectionType::ctLAN: return "LAN";
    case TConnectionType::ctDialup: return "Dialup";
    default: return "None";
  }
}

void TSorvik_Internet::RefreshData(TScanObjects AScanObjects) {
  TSorvik_Component::RefreshData(AScanObjects);
  Clear();
  GetDefaultURLHandler("http", SessionID(), FBrowserName, FBrowser);
  if (FBrowserName.empty()) GetDefaultClient("StartMenuInternet", SessionID(), FBrowserName, FBrowser);
  GetDefaultURLHandler("mailto", SessionID(), FMailClientName, FMailClient);
  if (FMailClientName.empty()) GetDefaultClient("Mail", SessionID(), FMailClientName, FMailClient);
  FCType = GetConnectionType(kOwnSession);
  FProxy = ProxyServerLines(GetProxyServer(SessionID()));
  SetDataAvailable(true);
}

const TStoredRecord<TSorvik_Internet>& TSorvik_Internet::StoredRecord() {
  using I = TSorvik_Internet;
  static const TStoredRecord<I> k = {
      StoredProp("DefaultBrowser", &I::FBrowser),
      StoredProp("DefaultMailClient", &I::FMailClient),
      StoredProp("DefaultBrowserName", &I::FBrowserName),
      StoredProp("DefaultMailClientName", &I::FMailClientName),
      StoredCommaProp("ProxyServer", &I::FProxy),
      StoredOrdinalProp("ConnectionType", &I::FCType, 2),
  };
  return k;
}

void TSorvik_Internet::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                     int32_t AFormat, const std::string& AComment,
                                     TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  TStrings l;
  WriteStoredRecord(l, StoredRecord(), *this);
  SaveArea(AFilename, "Internet", l, ACodeStream);
}

bool TSorvik_Internet::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                       TCodeStreamProcedure ACodeStream) {
  bool result = TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  Clear();
  TStrings l;
  int r = LoadArea(AFilename, "Internet", l, StreamCodeProc());
  if (r == 0) return result;
  if (r < 0) return false;
  ReadStoredRecord(l, StoredRecord(), *this);
  SetDataAvailable(true);
  return true;
}

// ---- regional settings ----

std::string NegativeCurrencyText(int Pattern, const std::string& CurrencySymbol) {
  static const char* const kPatterns[16] = {
      "($1.1)", "-$1.1", "$-1.1", "$1.1-", "(1.1$)", "-1.1$", "1.1-$", "1.1$-",
      "-1.1 $", "-$ 1.1", "1.1 $-", "$ 1.1-", "$ -1.1", "1.1- $", "($ 1.1)", "(1.1 $)"};
  std::string p = kPatterns[Pattern >= 0 && Pattern < 16 ? Pattern : 0];
  size_t d = p.find('$');
  return p.replace(d, 1, CurrencySymbol);
}

void TSorvik_LocaleInfo::RefreshData(TScanObjects AScanObjects) {
  Clear();
  TSorvik_Component::RefreshData(AScanObjects);
  auto get = [&](platform::DWORD lctype) { return platform::GetLocaleInfo(FLocaleID, lctype); };
  FLang = get(platform::LOCALE_SLANGUAGE);
  FEngLang = get(platform::LOCALE_SENGLANGUAGE);
  FAbbrLang = get(platform::LOCALE_SABBREVLANGNAME);
  FCountry = get(platform::LOCALE_ICOUNTRY);
  FFCountry = get(platform::LOCALE_SCOUNTRY);
  FAbbrCtry = get(platform::LOCALE_SABBREVCTRYNAME);
  FList = get(platform::LOCALE_SLIST);
  FDecimal = get(platform::LOCALE_SDECIMAL);
  FDigit = get(platform::LOCALE_IDIGITS);
  FCurrency = get(platform::LOCALE_SCURRENCY);
  FIntlSymbol = get(platform::LOCALE_SINTLSYMBOL);
  FMonDecSep = get(platform::LOCALE_SMONDECIMALSEP);
  FMonThoSep = get(platform::LOCALE_SMONTHOUSANDSEP);
  FCurrdigit = get(platform::LOCALE_ICURRDIGITS);
  const std::string neg = get(platform::LOCALE_INEGCURR);
  int pattern = 0;
  if (!neg.empty() && neg[0] >= '0' && neg[0] <= '9') {
    pattern = neg[0] - '0';
    if (neg.size() > 1 && neg[1] >= '0' && neg[1] <= '9') pattern = pattern * 10 + (neg[1] - '0');
  }
  FNCurrMode = NegativeCurrencyText(pattern, FCurrency);
  FDate = get(platform::LOCALE_SDATE);
  FTime = get(platform::LOCALE_STIME);
  FTimeFormat = get(platform::LOCALE_STIMEFORMAT);
  FShortDate = get(platform::LOCALE_SSHORTDATE);
  FMeasure = static_cast<TMeasureSystem>(FirstDigit(get(platform::LOCALE_IMEASURE), 1));
  FPCurrMode = static_cast<TPositiveCurrencyMode>(FirstDigit(get(platform::LOCALE_ICURRENCY), 3));
  FShortDateOrdr = static_cast<TDateOrder>(FirstDigit(get(platform::LOCALE_IDATE), 2));
  FLongDateOrdr = static_cast<TDateOrder>(FirstDigit(get(platform::LOCALE_ILDATE), 2));
  FTimeFormatSpec = static_cast<TTimeFormat>(FirstDigit(get(platform::LOCALE_ITIME), 1));
  FYearFormat = static_cast<TYearFormat>(FirstDigit(get(platform::LOCALE_ICENTURY), 1));
  FLongDate = get(platform::LOCALE_SLONGDATE);
  FDecThoSep = get(platform::LOCALE_STHOUSAND);
  SetDataAvailable(true);
}

const TStoredRecord<TSorvik_LocaleInfo>& TSorvik_LocaleInfo::StoredRecord() {
  using L = TSorvik_LocaleInfo;
  static const TStoredRecord<L> k = {
      StoredProp("LocaleID", &L::FLocaleID),
      StoredProp("FullLocalizeLanguage", &L::FLang),
      StoredProp("FullLanguageEnglishName", &L::FEngLang),
      StoredProp("AbbreviateLanguageName", &L::FAbbrLang),
      StoredProp("CountryCode", &L::FCountry),
      StoredProp("FullCountryCode", &L::FFCountry),
      StoredProp("AbbreviateCountyCode", &L::FAbbrCtry),
      StoredProp("ListSeparator", &L::FList),
      StoredProp("DecimalSeparator", &L::FDecimal),
      StoredProp("NumberOfDecimalDigits", &L::FDigit),
      StoredProp("LocalMonetarySymbol", &L::FCurrency),
      StoredProp("InternationalMonetarySymbol", &L::FIntlSymbol),
      StoredProp("CurrencyDecimalSeparator", &L::FMonDecSep),
      StoredProp("CurrencyThousandSeparator", &L::FMonThoSep),
      StoredProp("CurrencyDecimalDigits", &L::FCurrdigit),
      StoredProp("NegativeCurrencyMode", &L::FNCurrMode),
      StoredProp("DateSeparator", &L::FDate),
      StoredProp("TimeSeparator", &L::FTime),
      StoredProp("TimeFormat", &L::FTimeFormat),
      StoredProp("ShortDateFormat", &L::FShortDate),
      StoredProp("LongDateFormat", &L::FLongDate),
      StoredProp("DecimalThousandSeparator", &L::FDecThoSep),
      StoredOrdinalProp("MeasurementSystem", &L::FMeasure, 1),
      StoredOrdinalProp("PositiveCurrencyMode", &L::FPCurrMode, 3),
      StoredOrdinalProp("ShortDateOrder", &L::FShortDateOrdr, 2),
      StoredOrdinalProp("LongDateOrder", &L::FLongDateOrdr, 2),
      StoredOrdinalProp("TimeFormatSpecifier", &L::FTimeFormatSpec, 1),
      StoredOrdinalProp("YearFormat", &L::FYearFormat, 1),
  };
  return k;
}

void TSorvik_LocaleInfo::SaveToStorage(const std::string& AFilename, bool& AWriteHeader,
                                       int32_t AFormat, const std::string& AComment,
                                       TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  TStrings l;
  WriteStoredRecord(l, StoredRecord(), *this);
  SaveArea(AFilename, "LocaleInfo", l, ACodeStream);
}

bool TSorvik_LocaleInfo::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                         TCodeStreamProcedure ACodeStream) {
  bool result = TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  Clear();
  TStrings l;
  int r = LoadArea(AFilename, "LocaleInfo", l, StreamCodeProc());
  if (r == 0) return result;
  if (r < 0) return false;
  ReadStoredRecord(l, StoredRecord(), *this);
  SetDataAvailable(true);
  return true;
}

// ---- experience index ----

void TSorvik_WEI::Clear() {
  FSystemScore = FCPUScore = FDiskScore = FMemoryScore = FGraphicsScore = FGamingScore = 0;
}

void TSorvik_WEI::RefreshData(TScanObjects) {
  Clear();
  try {
    (void)platform::CoInitialize();
    std::unique_ptr<IQueryRecentWinSATAssessment> recent = CoCQueryWinSAT::Create();
    FSystemScore = recent->Info()->SystemRating();
    FGraphicsScore = recent->Info()->GetAssessmentInfo(WINSAT_ASSESSMENT_GRAPHICS)->Score();
    FGamingScore = recent->Info()->GetAssessmentInfo(WINSAT_ASSESSMENT_D3D)->Score();
    FCPUScore = recent->Info()->GetAssessmentInfo(WINSAT_ASSESSMENT_CPU)->Score();
    FMemoryScore = recent->Info()->GetAssessmentInfo(WINSAT_ASSESSMENT_MEMORY)->Score();
    FDiskScore = recent->Info()->GetAssessmentInfo(WINSAT_ASSESSMENT_DISK)->Score();
    if (std::fabs(FSystemScore) <= 0.0001f) {
      std::unique_ptr<IQueryAllWinSATAssessments> all = CoCQueryAllWinSAT::Create();
      std::map<std::string, std::string> scores = all->AllXML("WinsatAssessments/WinSAT/WinSPR");
      auto score = [&](const char* name) {
        auto it = scores.find(name);
        double v = 0;
        if (it != scores.end()) {
          TStrings one{std::string("v=") + it->second};
          v = ReadFloatProperty(one, "v");
        }
        return static_cast<float>(v);
      };
      if (!scores.empty()) {
        FSystemScore = score("SystemScore");
        FMemoryScore = score("MemoryScore");
        FGraphicsScore = score("GraphicsScore");
        FGamingScore = score("GamingScore");
        FDiskScore = score("DiskScore");
        FCPUScore = score("CpuScore");
      }
    }
  } catch (...) {
    // no experience index here: the scores read so far stay
  }
}

const TStoredRecord<TSorvik_WEI>& TSorvik_WEI::StoredRecord() {
  using W = TSorvik_WEI;
  static const TStoredRecord<W> k = {
      StoredProp("SystemScore", &W::FSystemScore),
      StoredProp("CpuScore", &W::FCPUScore),
      StoredProp("MemoryScore", &W::FMemoryScore),
      StoredProp("GraphicsScore", &W::FGraphicsScore),
      StoredProp("GamingScore", &W::FGamingScore),
      StoredProp("DiskScore", &W::FDiskScore),
  };
  return k;
}

void TSorvik_WEI::SaveToStorage(const std::string& AFilename, bool& AWriteHeader, int32_t AFormat,
                                const std::string& AComment, TCodeStreamProcedure ACodeStream) {
  TSorvik_Component::SaveToStorage(AFilename, AWriteHeader, AFormat, AComment, ACodeStream);
  TStrings l;
  WriteStoredRecord(l, StoredRecord(), *this);
  SaveArea(AFilename, "WindowsExperienceIndex", l, ACodeStream);
}

bool TSorvik_WEI::LoadFromStorage(const std::string& AFilename, bool& AReadHeader,
                                  TCodeStreamProcedure ACodeStream) {
  bool result = TSorvik_Component::LoadFromStorage(AFilename, AReadHeader, ACodeStream);
  Clear();
  TStrings l;
  int r = LoadArea(AFilename, "WindowsExperienceIndex", l, StreamCodeProc());
  if (r == 0) return result;
  if (r < 0) return false;
  ReadStoredRecord(l, StoredRecord(), *this);
  SetDataAvailable(true);
  return true;
}

}  // namespace sorvik
