#include "scan/RuntimeSections.h"

#include <cstdio>

#include "collectors/ORU_Processes.h"
#include "collectors/QV_Services.h"
#include "collectors/Sorvik_AccountsNT.h"
#include "collectors/Sorvik_Routines.h"
#include "platform/osinfo.h"
#include "scan/ScanDispatcher.h"

#include <functional>
#include <utility>
#include <vector>

namespace scan {
namespace {

// A file's version fields: empty without a version resource.
sorvik::TVersionInfo VersionOf(const std::string& file) {
  sorvik::TVersionInfo vi;
  if (file.empty() || !sorvik::ReadVersionInfo(file, vi)) vi = sorvik::TVersionInfo{};
  return vi;
}

// The six version columns of a file's row, the row giving its version record by version(row).
template <class Row, class V>
void AddVersionColumns(std::vector<ScanColumn<Row>>& columns, V version) {
  using I = sorvik::TVersionInfo;
  const std::pair<const char*, std::string I::*> fields[] = {
      {"FILEVERSION", &I::FileVersion}, {"COMPANYNAME", &I::CompanyName},
      {"DESCRIPTION", &I::Description}, {"COPYRIGHT", &I::Copyright},
      {"PRODUCTNAME", &I::ProductName}, {"COMMENTS", &I::Comments}};
  for (const auto& f : fields) {
    std::string I::*field = f.second;
    columns.push_back({f.first, "s", [version, field](const Row& r) { return version(r).*field; }});
  }
}

// A row of a file list with the file's version record.
template <class R>
struct WithVersion {
  R r;
  sorvik::TVersionInfo v;
};

// Renders a short-date pattern of d/M/y letters.
std::string FormatDate(const std::string& pattern, int y, int m, int d) {
  std::string out;
  for (size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    size_t n = 1;
    while (i + n < pattern.size() && pattern[i + n] == c) ++n;
    char buf[24];
    if (c == 'd' || c == 'M') {
      const int v = c == 'd' ? d : m;
      std::snprintf(buf, sizeof buf, n >= 2 ? "%02d" : "%d", v);
      out += buf;
    } else if (c == 'y') {
      std::snprintf(buf, sizeof buf, n <= 2 ? "%02d" : "%04d", n <= 2 ? y % 100 : y);
      out += buf;
    } else {
      out.append(n, c);
    }
    i += n;
  }
  return out;
}

void GroupSection(ScanContext& ctx, const char* name, const char* domain_field, int count,
                  const sorvik::TGroupInfo* (sorvik::TAccounts::*get)(int) const,
                  const sorvik::TAccounts& acc) {
  // POS counts every group, also one left out.
  struct G {
    const sorvik::TGroupInfo& g;
    int index;
  };
  const std::vector<ScanColumn<G>> columns = {
      {"POS", "i", [](const G& r) { return std::to_string(r.index + 1); }},
      {"NAME", "s", [](const G& r) { return r.g.Name; }},
      {"COMMENT", "s", [](const G& r) { return r.g.Comment; }},
      {domain_field, "s", [](const G& r) { return r.g.Domain; }},
      {"SID", "s", [](const G& r) { return r.g.Sid; }},
  };
  ScanTable<G> t(columns);
  for (int i = 0; i < count; ++i)
    if (const sorvik::TGroupInfo* g = (acc.*get)(i)) t.AddRow(G{*g, i});
  t.Write(ctx, name);
}

}  // namespace

std::string LogonTimeText(sorvik::TDateTime utc) {
  if (utc == 0) return {};
  platform::SYSTEMTIME st;
  if (!sorvik::DateTimeToSystemTime(sorvik::UTCToLocalTime(utc), st)) return {};
  const platform::LocaleFormats lf = platform::UserLocaleFormats();
  const std::string pattern = lf.short_date_format.empty() ? "MM/dd/yyyy" : lf.short_date_format;
  char time[32];
  std::snprintf(time, sizeof time, " %02u:%02u:%02u", unsigned{st.wHour}, unsigned{st.wMinute},
                unsigned{st.wSecond});
  return FormatDate(pattern, st.wYear, st.wMonth, st.wDay) + time;
}

std::string SecurityProductTypeText(sorvik::TSecurityProductType t) {
  switch (t) {
    case sorvik::TSecurityProductType::sptAntiVirus: return "AntiVirus";
    case sorvik::TSecurityProductType::sptAntiSpyware: return "AntiSpyware";
    case sorvik::TSecurityProductType::sptFirewall: return "Firewall";
  }
  return {};
}

void ScanServices(ScanContext& ctx) {
  sorvik::TServices svc;
  GuardRefresh(ScanStep::kScanServices, [&] { svc.RefreshData(); });
  using S = WithVersion<sorvik::TQSC>;
  static const std::vector<ScanColumn<S>> kColumns = {
      PosColumn<S>(),
      {"DRIVERTYPE", "s", [](const S& s) { return s.r.ServiceType; }},
      {"STARTTYPE", "s", [](const S& s) { return s.r.StartType; }},
      {"DISPLAYNAME", "s", [](const S& s) { return s.r.DisplayName; }},
      {"SERVICENAME", "s", [](const S& s) { return s.r.ServiceName; }},
      {"BINARYPATHNAME", "s", [](const S& s) { return s.r.BinaryPathName; }},
      {"DRIVERVERSION", "s", [](const S& s) { return s.v.FileVersion; }},
      {"COMPANYNAME", "s", [](const S& s) { return s.v.CompanyName; }},
      {"DESCRIPTION", "s", [](const S& s) { return s.v.Description; }},
      {"COPYRIGHT", "s", [](const S& s) { return s.v.Copyright; }},
      {"PRODUCTNAME", "s", [](const S& s) { return s.v.ProductName; }},
  };
  // The version record is that of the service read last.
  WriteTableSection(ctx, "SERVICES", kColumns, static_cast<size_t>(svc.Count()), [&](size_t i) {
    S row;
    svc.GetService(static_cast<int>(i), row.r);
    row.v = svc.FileVerRec();
    return row;
  });
}

void ScanAccounts(ScanContext& ctx) {
  sorvik::TAccounts acc;
  GuardRefresh(ScanStep::kScanAccounts, [&] {
    uint32_t rc = acc.RefreshUsers();
    acc.RefreshLocalGroups();
    acc.RefreshGlobalGroups();
    if (rc != 0) throw EScanError(sorvik::GetErrorMessage(static_cast<int>(rc)));
  });
  using U = sorvik::TUserInfo;
  static const std::vector<ScanColumn<U>> kColumns = {
      PosColumn<U>(),
      {"USERNAME", "s", [](const U& u) { return u.Name; }},
      {"FULLNAME", "s", [](const U& u) { return u.FullName; }},
      {"COMMENT", "s", [](const U& u) { return u.Comment; }},
      {"USERDOMAIN", "s", [](const U& u) { return u.Domain; }},
      {"SID", "s", [](const U& u) { return u.Sid; }},
      {"LASTLOGON", "s", [](const U& u) { return LogonTimeText(u.LastLogon); }},
      {"LOGONCOUNT", "i", [](const U& u) { return std::to_string(u.LogonCount); }},
  };
  WriteTableSection(ctx, "LOCALUSER", kColumns, static_cast<size_t>(acc.UserCount()),
                    [&](size_t i) { return std::cref(*acc.GetUser(static_cast<int>(i))); });
  if (ctx.Options.Has(opt::kLocalGroups))
    GroupSection(ctx, "LOCALGROUPS", "GROUPDOMAIN", acc.LocalGroupCount(),
                 &sorvik::TAccounts::GetLocalGroup, acc);
  if (ctx.Options.Has(opt::kGlobalGroups))
    GroupSection(ctx, "GLOBALGROUPS", "GROUPDOMAIN", acc.GlobalGroupCount(),
                 &sorvik::TAccounts::GetGlobalGroup, acc);
}

void ScanProcesses(ScanContext& ctx) {
  sorvik::TSorvik_ProcessList pl;
  GuardRefresh(ScanStep::kScanProcesses, [&] { pl.RefreshData(sorvik::TScanObjects::All()); });
  using P = WithVersion<sorvik::TProcessRecord>;
  static const std::vector<ScanColumn<P>> kColumns = [] {
    std::vector<ScanColumn<P>> c = {
        PosColumn<P>(),
        {"NAME", "s", [](const P& p) { return p.r.Name; }},
        {"USERNAME", "s", [](const P& p) { return p.r.UserName; }},
        {"IMAGENAME", "s", [](const P& p) { return p.r.ImageName; }},
    };
    AddVersionColumns(c, [](const P& p) -> const sorvik::TVersionInfo& { return p.v; });
    return c;
  }();
  ScanTable<P> t(kColumns);
  for (int i = 0; i < pl.ProcessCount(); ++i) {
    P p;
    pl.GetProcess(i, p.r);
    if (p.r.ImageName.empty()) continue;
    p.v = VersionOf(p.r.ImageName);
    t.AddRow(p);
  }
  t.Write(ctx, "PROZESSFILES");
}

void ScanSecurity(ScanContext& ctx) {
  sorvik::TSorvik_Security sec;
  GuardRefresh(ScanStep::kScanSecurity, [&] { sec.RefreshData(sorvik::TScanObjects::All()); });
  using P = WithVersion<sorvik::TSecurityProduct>;
  static const std::vector<ScanColumn<P>> kColumns = [] {
    std::vector<ScanColumn<P>> c = {
        PosColumn<P>(0),
        {"NAME", "s", [](const P& p) { return p.r.Name; }},
        {"PATH", "s", [](const P& p) { return p.r.Path; }},
    };
    AddVersionColumns(c, [](const P& p) -> const sorvik::TVersionInfo& { return p.v; });
    c.push_back({"TYP", "s", [](const P& p) { return SecurityProductTypeText(p.r.Typ); }});
    c.push_back({"STATE", "s", [](const P& p) { return sorvik::GetSecurityProductStateStr(p.r.State); }});
    return c;
  }();
  WriteTableSection(ctx, "ANTIVIRUS", kColumns, static_cast<size_t>(sec.Count()), [&](size_t i) {
    P p{sec.GetItem(static_cast<int>(i)), {}};
    p.v = VersionOf(p.r.Path);
    return p;
  });
}

}  // namespace scan
