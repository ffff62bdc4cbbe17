#include "scan/OSSections.h"

#include "collectors/ORU_OS.h"
#include "collectors/Sorvik_StrUtils.h"
#include "platform/text.h"
#include "scan/QV_Routines.h"
#include "scan/ScanDispatcher.h"

namespace scan {

namespace {

using sorvik::TSorvik_OperatingSystem;
using sorvik::TStrings;

const char* PositiveCurrencyText(sorvik::TPositiveCurrencyMode m) {
  using M = sorvik::TPositiveCurrencyMode;
  switch (m) {
    case M::Prefix_No_Separation: return "Prefix_No_Separation";
    case M::Suffix_No_Separation: return "Suffix_No_Separation";
    case M::Prefix_One_Char_Separation: return "Prefix_One_Char_Separation";
    case M::Suffix_One_Char_Separation: return "Suffix_One_Char_Separation";
  }
  return "";
}

const char* DateOrderText(sorvik::TDateOrder o) {
  using O = sorvik::TDateOrder;
  return o == O::MDY ? "M-D-Y" : o == O::DMY ? "D-M-Y" : "Y-M-D";
}

void WriteOSRow(ScanContext& ctx, const TSorvik_OperatingSystem& os) {
  using OS = TSorvik_OperatingSystem;
  static const std::vector<ScanColumn<OS>> kColumns = {
      {"POS", "i", [](const OS&) { return std::string("1"); }},
      {"OSTYPE", "s",
       [](const OS&) {
         return std::string(OSGenerationName(static_cast<int>(sorvik::OSFacts().OSVersion)));
       }},
      {"OSNAME", "s", [](const OS& o) { return o.OSName(); }},
      {"OSEDITION", "s", [](const OS&) { return GetOSCaptionWMI(); }},
      {"PRODUCTTYPE", "s", [](const OS& o) { return o.OSEdition(); }},
      {"SERVICEPACK", "s", [](const OS& o) { return o.CSD(); }},
      {"VERSIONNAME", "s", [](const OS& o) { return o.Version(); }},
      {"MAJORVERSION", "i", [](const OS& o) { return std::to_string(o.MajorVersion()); }},
      {"MINORVERSION", "i", [](const OS& o) { return std::to_string(o.MinorVersion()); }},
      {"BUILD", "i", [](const OS& o) { return std::to_string(o.BuildNumber()); }},
      {"PRODUCTID", "s", [](const OS& o) { return o.ProductID(); }},
      {"PRODUCTKEY", "s", [](const OS& o) { return o.ProductKey(); }},
      {"REGISTEREDUSER", "s", [](const OS& o) { return o.RegisteredUser(); }},
      {"REGISTEREDORGANISATION", "s", [](const OS& o) { return o.RegisteredOrg(); }},
      {"DVDREGION", "s", [](const OS& o) { return o.DVDRegion(); }},
      {"LANGUAGEID", "s", [](const OS& o) { return o.LanguageID(); }},
      // No install date is no date, not 30 December 1899.
      {"INSTALLDATE", "ts",
       [](const OS& o) {
         return o.InstallDate() == 0 ? std::string() : DateTimeToScanStamp(o.InstallDate());
       }},
      {"DEFAULTBROWSER", "s", [](const OS& o) { return o.Internet().DefaultBrowserName(); }},
      {"DEFAULTMAILCLIENT", "s", [](const OS& o) { return o.Internet().DefaultMailClientName(); }},
      {"PROXYSERVER", "s", [](const OS& o) { return sorvik::CommaText(o.Internet().ProxyServer()); }},
      {"USERACCOUNTCONTROL", "b",
       [](const OS& o) { return std::string(o.UserAccountControl() ? "1" : "0"); }},
      {"MACHINEGUID", "s", [](const OS& o) { return o.MachineGUID(); }},
      {"TRUEWINDOWSVERSION", "s", [](const OS& o) { return o.TrueWindowsVersion(); }},
      {"INSTALLATIONTYPE", "s", [](const OS& o) { return o.InstallationType(); }},
  };
  ctx.ProductKeyList.push_back(os.OSName() + " " + os.OSEdition() + "=" +
                               (os.ProductKey().empty() ? os.ProductID() : os.ProductKey()));
  WriteTableSection(ctx, "OS", kColumns, std::array{std::cref(os)});
}

void WriteInstalledSuites(ScanContext& ctx, const TSorvik_OperatingSystem& os) {
  TStrings lines;
  os.GetInstalledSuitesStr(lines);
  using L = std::string;
  static const std::vector<ScanColumn<L>> kColumns = {
      PosColumn<L>(),
      {"INSTALLEDSUITES", "s", [](const L& l) { return sorvik::GetNamePart(l, "="); }},
      {"INSTALLED", "b", [](const L& l) { return sorvik::GetValuePart(l, "="); }},
  };
  WriteTableSection(ctx, "INSTALLEDSUITES", kColumns, lines);
}

void WriteHotfixes(ScanContext& ctx, const TSorvik_OperatingSystem& os) {
  using U = sorvik::TUpdateRecord;
  static const std::vector<ScanColumn<U>> kColumns = {
      PosColumn<U>(),
      {"HOTFIX_ID", "s", [](const U& u) { return u.ID; }},
      {"DESCRIPTION", "s", [](const U& u) { return u.Description; }},
      {"INSTALLDATE", "s", [](const U& u) { return u.InstallDate; }},
      {"INSTALLEDBY", "s", [](const U& u) { return u.InstalledBy; }},
      {"COMMENT", "s", [](const U& u) { return u.Comment; }},
      {"SPINEFFECT", "s", [](const U& u) { return u.SPInEffect; }},
  };
  ScanTable<U> t(kColumns);
  for (uint32_t i = 0; i < os.UpdateCount(); ++i) {
    const U u = os.GetUpdateRec(i);
    t.AddRow(u);
    ctx.HotfixList.push_back(u.ID);
  }
  t.Write(ctx, "OS_HOTFIX");
}

void WriteLocaleInfo(ScanContext& ctx, const sorvik::TSorvik_LocaleInfo& l) {
  using sorvik::TMeasureSystem;
  using sorvik::TTimeFormat;
  using sorvik::TYearFormat;
  const std::pair<const char*, std::string> rows[] = {
      {"ABBREVIATECOUNTRYCODE", l.AbbreviateCountryCode()},
      {"ABBREVIATELANGUAGECODE", l.AbbreviateLanguageName()},
      {"COUNTRYCODE", l.CountryCode()},
      {"CURRENCYDECIMALDIGITS", l.CurrencyDecimalDigits()},
      {"FULLCOUNTRYCODE", l.FullCountryCode()},
      {"FULLENGLISHLANGUAGENAME", l.FullLanguageEnglishName()},
      {"FULLLOCALIZELANGUAGENAME", l.FullLocalizeLanguage()},
      {"INTLMONETARYSYMBOL", l.InternationalMonetarySymbol()},
      {"LOCALMONETARYSYMBOL", l.LocalMonetarySymbol()},
      {"POSITIVECURRENCYMODE", PositiveCurrencyText(l.PositiveCurrencyMode())},
      {"NEGATIVECURRENCYMODE", l.NegativeCurrencyMode()},
      {"CURRENCYDECIMALSEPARATOR", l.CurrencyDecimalSeparator()},
      {"CURRENCYTHOUSANDSEPARATOR", l.CurrencyThousandSeparator()},
      {"DECIMALSEPARATOR", l.DecimalSeparator()},
      {"NUMBEROFDECIMALDIGITS", l.NumberOfDecimalDigits()},
      {"LISTSEPARATOR", l.ListSeparator()},
      {"DATESEPARATOR", l.DateSeparator()},
      {"LONGDATEORDER", DateOrderText(l.LongDateOrder())},
      {"SHORTDATEORDER", DateOrderText(l.ShortDateOrder())},
      {"SHORTDATEFORMAT", l.ShortDateFormat()},
      {"TIMEFORMAT", l.TimeFormat()},
      {"TIMEFORMATSPECIFIER", l.TimeFormatSpecifier() == TTimeFormat::H12 ? "12H" : "24H"},
      {"YEARFORMAT", l.YearFormat() == TYearFormat::TwoDigit ? "Two Digit" : "Four Digit"},
      {"MEASUREMENTSYSTEM", l.MeasurementSystem() == TMeasureSystem::Metric ? "Metric" : "U.S."},
  };
  TMemFields f;
  f.AddField("POS=i");
  for (const auto& r : rows) f.AddField(std::string(r.first) + "=s");
  f.AddFieldValue("POS", "1");
  for (const auto& r : rows) f.AddFieldValue(r.first, r.second);
  WriteScanSection(ctx, "LOCALINFO", f);
}

}  // namespace

// One row per name=value line: the name and the value of the first line of that name.
void WriteNameValueSection(ScanContext& ctx, const char* section, const char* name_field,
                           const char* value_field, const sorvik::TStrings& lines) {
  TMemFields f;
  f.AddField("POS=i");
  f.AddField(std::string(name_field) + "=s");
  f.AddField(std::string(value_field) + "=s");
  auto name_of = [](const std::string& line) { return line.substr(0, line.find('=')); };
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string name = name_of(lines[i]);
    std::string value;
    for (const std::string& l : lines) {
      if (!platform::SameName(name_of(l), name)) continue;
      size_t eq = l.find('=');
      value = eq == std::string::npos ? "" : l.substr(eq + 1);
      break;
    }
    f.AddFieldValue("POS", std::to_string(i + 1));
    f.AddFieldValue(name_field, name);
    f.AddFieldValue(value_field, value);
  }
  WriteScanSection(ctx, section, f);
}

std::string OSGenerationName(int OSVersion) {
  static const char* const kNames[] = {
      "Unknown", "W2K", "XP", "Server 2003", "Vista", "Server 2008", "Windows Seven",
      "Server 2008 R2", "Windows 8", "Server 2012", "Windows 8", "Server 2012 R2", "Windows 10",
      "Server 2016", "Server 2019", "Windows 11"};
  return OSVersion >= 0 && OSVersion < static_cast<int>(std::size(kNames)) ? kNames[OSVersion] : "";
}

void WriteOSSections(ScanContext& ctx, const TSorvik_OperatingSystem& os) {
  WriteOSRow(ctx, os);
  if (ctx.Options.Has(opt::kInstalledSuites)) WriteInstalledSuites(ctx, os);
  if (ctx.Options.Has(opt::kOSHotfix)) WriteHotfixes(ctx, os);
  if (ctx.Options.Has(opt::kEnvironment))
    WriteNameValueSection(ctx, "ENVIRONMENT", "ENVNAME", "ENVVALUE", os.Environment());
  if (ctx.Options.Has(opt::kFolder))
    WriteNameValueSection(ctx, "FOLDER", "FOLDERNAME", "FOLDERVALUE", os.Folders());
  if (ctx.Options.Has(opt::kLocalInfo)) WriteLocaleInfo(ctx, os.LocaleInfo());
}

void ScanOS(ScanContext& ctx) {
  TSorvik_OperatingSystem os;
  os.SetDetectUpdatesAndHotfixes(true);
  GuardRefresh(ScanStep::kScanOS, [&] { os.RefreshData(sorvik::TScanObjects::All()); });
  WriteOSSections(ctx, os);
}

}  // namespace scan
