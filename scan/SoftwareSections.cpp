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
  // The operating system's row first, then every named program that is no hotfix.
  struct P {
    sorvik::TInstallRecord r;
    bool is_os;
  };
  const sorvik::TFormatSettings& fs = sorvik::FormatSettings();
  std::vector<ScanColumn<P>> columns = {
      PosColumn<P>(),
      {"PRODUKT", "s", [](const P& p) { return p.r.Name; }},
      {"SWVERSION", "s", [](const P& p) { return p.r.Version; }},
      {"UNINSTALL", "s", [](const P& p) { return p.r.Uninstall; }},
      {"COMPANY", "s", [](const P& p) { return p.r.Company; }},
      {"INSTALLSOURCE", "s", [](const P& p) { return p.r.InstallSource; }},
      {"INSTALLDATE", "s",
       [&](const P& p) {
         return p.is_os ? std::string() : ShortDateText(p.r.InstallDate, fs.ShortDateFormat, fs.DateSeparator);
       }},
      {"URLINFOABOUT", "s", [](const P& p) { return p.r.UpdateLink; }},
      {"LIZENZKEY", "s", [&](const P& p) { return LookupLicenseKey(ctx.ProductKeyList, p.r.Name); }},
      {"ISOS", "b", [](const P& p) { return p.is_os ? "1" : "0"; }},
  };
  const sorvik::TOSFacts& os = sorvik::OSFacts();
  if (ctx.Options.Has(opt::kProgramsSHA))
    columns.insert(columns.begin() + 1, {"SHA", "s", [&](const P& p) {
                     return p.is_os ? StringSHA1(os.OSName + os.OSEdition) : StringSHA1(p.r.Name + p.r.Version);
                   }});
  ScanTable<P> t(columns);
  P os_row{};
  os_row.r.Name = os.OSName + " " + os.OSEdition;
  os_row.is_os = true;
  t.AddRow(os_row);
  for (int i = 0; i < c.Count(); ++i) {
    P row{c.GetIR(i), false};
    if (row.r.Name.empty()) continue;
    bool hotfix = false;
    for (const std::string& h : ctx.HotfixList) hotfix = hotfix || platform::SameName(h, row.r.Name);
    if (hotfix) continue;
    t.AddRow(row);
  }
  t.Write(ctx, "PROGRAMS");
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
