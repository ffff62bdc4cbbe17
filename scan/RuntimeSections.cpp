#include "scan/RuntimeSections.h"

#include <cstdio>

#include "collectors/ORU_Processes.h"
#include "collectors/QV_Services.h"
#include "collectors/Sorvik_AccountsNT.h"
#include "collectors/Sorvik_Routines.h"
#include "platform/osinfo.h"

namespace scan {
namespace {

// The six version fields of a file's row: empty without a version resource.
void AddVersionFields(TMemFields& f, bool with_comments) {
  f.AddField("FILEVERSION=s");
  f.AddField("COMPANYNAME=s");
  f.AddField("DESCRIPTION=s");
  f.AddField("COPYRIGHT=s");
  f.AddField("PRODUCTNAME=s");
  if (with_comments) f.AddField("COMMENTS=s");
}

void AddVersionValues(TMemFields& f, const std::string& file) {
  sorvik::TVersionInfo vi;
  if (file.empty() || !sorvik::ReadVersionInfo(file, vi)) vi = sorvik::TVersionInfo{};
  f.AddFieldValue("FILEVERSION", vi.FileVersion);
  f.AddFieldValue("COMPANYNAME", vi.CompanyName);
  f.AddFieldValue("DESCRIPTION", vi.Description);
  f.AddFieldValue("COPYRIGHT", vi.Copyright);
  f.AddFieldValue("PRODUCTNAME", vi.ProductName);
  f.AddFieldValue("COMMENTS", vi.Comments);
}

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
  TMemFields f;
  f.AddField("POS=i");
  f.AddField("NAME=s");
  f.AddField("COMMENT=s");
  f.AddField(std::string(domain_field) + "=s");
  f.AddField("SID=s");
  for (int i = 0; i < count; ++i) {
    const sorvik::TGroupInfo* g = (acc.*get)(i);
    if (!g) continue;
    f.AddFieldValue("POS", std::to_string(i + 1));
    f.AddFieldValue("NAME", g->Name);
    f.AddFieldValue("COMMENT", g->Comment);
    f.AddFieldValue(domain_field, g->Domain);
    f.AddFieldValue("SID", g->Sid);
  }
  WriteScanSection(ctx, name, f);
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
  TMemFields f;
  f.AddField("POS=i");
  f.AddField("DRIVERTYPE=s");
  f.AddField("STARTTYPE=s");
  f.AddField("DISPLAYNAME=s");
  f.AddField("SERVICENAME=s");
  f.AddField("BINARYPATHNAME=s");
  f.AddField("DRIVERVERSION=s");
  f.AddField("COMPANYNAME=s");
  f.AddField("DESCRIPTION=s");
  f.AddField("COPYRIGHT=s");
  f.AddField("PRODUCTNAME=s");
  for (int i = 0; i < svc.Count(); ++i) {
    sorvik::TQSC q;
    svc.GetService(i, q);
    const sorvik::TVersionInfo& v = svc.FileVerRec();
    f.AddFieldValue("POS", std::to_string(i + 1));
    f.AddFieldValue("DRIVERTYPE", q.ServiceType);
    f.AddFieldValue("STARTTYPE", q.StartType);
    f.AddFieldValue("DISPLAYNAME", q.DisplayName);
    f.AddFieldValue("SERVICENAME", q.ServiceName);
    f.AddFieldValue("BINARYPATHNAME", q.BinaryPathName);
    f.AddFieldValue("DRIVERVERSION", v.FileVersion);
    f.AddFieldValue("COMPANYNAME", v.CompanyName);
    f.AddFieldValue("DESCRIPTION", v.Description);
    f.AddFieldValue("COPYRIGHT", v.Copyright);
    f.AddFieldValue("PRODUCTNAME", v.ProductName);
  }
  WriteScanSection(ctx, "SERVICES", f);
}

void ScanAccounts(ScanContext& ctx) {
  sorvik::TAccounts acc;
  GuardRefresh(ScanStep::kScanAccounts, [&] {
    uint32_t rc = acc.RefreshUsers();
    acc.RefreshLocalGroups();
    acc.RefreshGlobalGroups();
    if (rc != 0) throw EScanError(sorvik::GetErrorMessage(static_cast<int>(rc)));
  });
  TMemFields f;
  f.AddField("POS=i");
  f.AddField("USERNAME=s");
  f.AddField("FULLNAME=s");
  f.AddField("COMMENT=s");
  f.AddField("USERDOMAIN=s");
  f.AddField("SID=s");
  f.AddField("LASTLOGON=s");
  f.AddField("LOGONCOUNT=i");
  for (int i = 0; i < acc.UserCount(); ++i) {
    const sorvik::TUserInfo* u = acc.GetUser(i);
    f.AddFieldValue("POS", std::to_string(i + 1));
    f.AddFieldValue("USERNAME", u->Name);
    f.AddFieldValue("FULLNAME", u->FullName);
    f.AddFieldValue("COMMENT", u->Comment);
    f.AddFieldValue("USERDOMAIN", u->Domain);
    f.AddFieldValue("SID", u->Sid);
    f.AddFieldValue("LASTLOGON", LogonTimeText(u->LastLogon));
    f.AddFieldValue("LOGONCOUNT", std::to_string(u->LogonCount));
  }
  WriteScanSection(ctx, "LOCALUSER", f);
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
  TMemFields f;
  f.AddField("POS=i");
  f.AddField("NAME=s");
  f.AddField("USERNAME=s");
  f.AddField("IMAGENAME=s");
  AddVersionFields(f, true);
  int pos = 0;
  for (int i = 0; i < pl.ProcessCount(); ++i) {
    sorvik::TProcessRecord r;
    pl.GetProcess(i, r);
    if (r.ImageName.empty()) continue;
    f.AddFieldValue("POS", std::to_string(++pos));
    f.AddFieldValue("NAME", r.Name);
    f.AddFieldValue("USERNAME", r.UserName);
    f.AddFieldValue("IMAGENAME", r.ImageName);
    AddVersionValues(f, r.ImageName);
  }
  WriteScanSection(ctx, "PROZESSFILES", f);
}

void ScanSecurity(ScanContext& ctx) {
  sorvik::TSorvik_Security sec;
  GuardRefresh(ScanStep::kScanSecurity, [&] { sec.RefreshData(sorvik::TScanObjects::All()); });
  TMemFields f;
  f.AddField("POS=i");
  f.AddField("NAME=s");
  f.AddField("PATH=s");
  AddVersionFields(f, true);
  f.AddField("TYP=s");
  f.AddField("STATE=s");
  for (int i = 0; i < sec.Count(); ++i) {
    const sorvik::TSecurityProduct p = sec.GetItem(i);
    f.AddFieldValue("POS", std::to_string(i));
    f.AddFieldValue("NAME", p.Name);
    f.AddFieldValue("PATH", p.Path);
    AddVersionValues(f, p.Path);
    f.AddFieldValue("TYP", SecurityProductTypeText(p.Typ));
    f.AddFieldValue("STATE", sorvik::GetSecurityProductStateStr(p.State));
  }
  WriteScanSection(ctx, "ANTIVIRUS", f);
}

}  // namespace scan
