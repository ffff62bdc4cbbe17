#include "scan/SoftwareSections.h"

#include <cstdio>

#include "collectors/ORU_Engines.h"
#include "collectors/ORU_MSProduct.h"
#include "collectors/ORU_Software.h"
#include "collectors/ORU_Startup.h"
#include "collectors/RtlUtils.h"
#include "collectors/Sorvik_Datetime.h"
#include "collectors/Sorvik_Routines.h"
#include "platform/text.h"
#include "scan/ScanDispatcher.h"

namespace scan {
namespace {

std::string Padded(int value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", digits, value);
  return buf;
}

}  // namespace

std::string LookupLicenseKey(const std::vector<std::string>& product_key_list,
                             std::string_view product_name) {
  for (const std::string& line : product_key_list) {
    const size_t eq = line.find('=');
    const std::string_view name = std::string_view(line).substr(0, eq);
    if (platform::SameName(name, product_name))
      return eq == std::string::npos ? "" : line.substr(eq + 1);
  }
  return "";
}

std::string ShortDateText(TDateTime value, const std::string& format, char date_separator) {
  platform::SYSTEMTIME st;
  if (!sorvik::DateTimeToSystemTime(value, st)) return "";
  std::string out;
  for (size_t i = 0; i < format.size();) {
    const char c = format[i];
    size_t run = 1;
    while (i + run < format.size() && format[i + run] == c) ++run;
    if (c == 'd' || c == 'D') {
      out += run >= 2 ? Padded(st.wDay, 2) : std::to_string(st.wDay);
    } else if (c == 'M' || c == 'm') {
      out += run >= 2 ? Padded(st.wMonth, 2) : std::to_string(st.wMonth);
    } else if (c == 'y' || c == 'Y') {
      out += run >= 3 ? Padded(st.wYear, 4) : Padded(st.wYear % 100, 2);
    } else {
      out.append(run, c == '/' ? date_separator : c);
    }
    i += run;
  }
  return out;
}

void ScanStartup(ScanContext& ctx) {
  sorvik::TSorvik_Startup c;
  GuardRefresh(ScanStep::kScanStartup, [&] { c.RefreshData(sorvik::TScanObjects::All()); });
  using A = sorvik::TAutorun;
  static const std::vector<ScanColumn<A>> kColumns = {
      PosColumn<A>(),
      {"STARTSECTION", "s", [](const A& a) { return a.Path; }},
      {"STARTNAME", "s", [](const A& a) { return a.Name; }},
      {"STARTVALUE", "s", [](const A& a) { return a.CmdLine; }},
      {"DESCRIPTION", "s", [](const A& a) { return a.VersionInfo.Description; }},
      {"COMPANY", "s", [](const A& a) { return a.VersionInfo.CompanyName; }},
      {"VERSION", "s", [](const A& a) { return a.VersionInfo.FileVersion; }},
  };
  WriteTableSection(ctx, "STARTUP", kColumns, c.Count(),
                    [&](size_t i) { return c.GetAutorun(static_cast<uint32_t>(i)); });
  }

void ScanMSProduct(ScanContext& ctx) {
  sorvik::TSorvik_MSProduct c;
  GuardRefresh(ScanStep::kScanMSProduct, [&] { c.RefreshData(sorvik::TScanObjects::All()); });
  using P = sorvik::TMSProduct;
  static const std::vector<ScanColumn<P>> kColumns = {
      PosColumn<P>(),
      {"PRODUKTKEY", "s", [](const P& p) { return p.ProductKey; }},
      {"PRODUKTID", "s", [](const P& p) { return p.ProductID; }},
      {"PRODUKTNAME", "s", [](const P& p) { return p.Name; }},
  };
  ScanTable<P> t(kColumns);
  for (int i = 0; i < c.ProductCount(); ++i) {
    const P p = c.GetProduct(i);
    t.AddRow(p);
    ctx.ProductKeyList.push_back(p.Name + "=" + (p.ProductKey.empty() ? p.ProductID : p.ProductKey));
  }
  t.Write(ctx, "MSPRODUKT");
  }

void ScanPrograms(ScanContext& ctx) {
  sorvik::TSorvik_Software c;
  GuardRefresh(ScanStep::kScanPrograms, [&] { c.RefreshData(sorvik::TScanObjects::All()); });
  const bool with_sha = ctx.Options.Has(opt::kProgramsSHA);
  TMemFields f;
  f.AddField("POS=i");
  if (with_sha) f.AddField("SHA=s");
  for (const char* d : {"PRODUKT=s", "SWVERSION=s", "UNINSTALL=s", "COMPANY=s", "INSTALLSOURCE=s",
                        "INSTALLDATE=s", "URLINFOABOUT=s", "LIZENZKEY=s", "ISOS=b"})
    f.AddField(d);

  const sorvik::TOSFacts& os = sorvik::OSFacts();
  const std::string os_product = os.OSName + " " + os.OSEdition;
  f.AddFieldValue("POS", "1");
  if (with_sha) f.AddFieldValue("SHA", StringSHA1(os.OSName + os.OSEdition));
  f.AddFieldValue("PRODUKT", os_product);
  for (const char* e : {"SWVERSION", "UNINSTALL", "COMPANY", "INSTALLSOURCE", "INSTALLDATE",
                        "URLINFOABOUT"})
    f.AddFieldValue(e, "");
  f.AddFieldValue("LIZENZKEY", LookupLicenseKey(ctx.ProductKeyList, os_product));
  f.AddFieldValue("ISOS", "1");

  const sorvik::TFormatSettings& fs = sorvik::FormatSettings();
  int pos = 2;
  for (int i = 0; i < c.Count(); ++i) {
    const sorvik::TInstallRecord r = c.GetIR(i);
    if (r.Name.empty()) continue;
    bool hotfix = false;
    for (const std::string& h : ctx.HotfixList) hotfix = hotfix || platform::SameName(h, r.Name);
    if (hotfix) continue;
    f.AddFieldValue("POS", std::to_string(pos++));
    if (with_sha) f.AddFieldValue("SHA", StringSHA1(r.Name + r.Version));
    f.AddFieldValue("PRODUKT", r.Name);
    f.AddFieldValue("SWVERSION", r.Version);
    f.AddFieldValue("UNINSTALL", r.Uninstall);
    f.AddFieldValue("COMPANY", r.Company);
    f.AddFieldValue("INSTALLSOURCE", r.InstallSource);
    f.AddFieldValue("INSTALLDATE", ShortDateText(r.InstallDate, fs.ShortDateFormat, fs.DateSeparator));
    f.AddFieldValue("URLINFOABOUT", r.UpdateLink);
    f.AddFieldValue("LIZENZKEY", LookupLicenseKey(ctx.ProductKeyList, r.Name));
    f.AddFieldValue("ISOS", "0");
  }
  WriteScanSection(ctx, "PROGRAMS", f);
}

void ScanEngines(ScanContext& ctx) {
  sorvik::TSorvik_Engines c;
  GuardRefresh(ScanStep::kScanEngines, [&] { c.RefreshData(sorvik::TScanObjects::All()); });
  TMemFields f;
  const std::pair<const char*, std::string> row[] = {
      {"ODBC", c.ODBC()}, {"BDE", c.BDE()},       {"DAO", c.DAO()},
      {"ADO", c.ADO()},   {"OPENGL", c.OpenGL()}, {"IE", c.IE()},
      {"NET", c.NET()},   {"DIRECTX", c.DirectX().Version()}, {"MSI", c.MSI()},
      {"QT", c.QT()}};
  f.AddField("POS=i");
  for (const auto& [name, value] : row) f.AddField(std::string(name) + "=s");
  f.AddFieldValue("POS", "1");
  for (const auto& [name, value] : row) f.AddFieldValue(name, value);
  WriteScanSection(ctx, "ENGINES", f);
}

}  // namespace scan
