#include "scan/BasicInfoSections.h"

#include "collectors/Sorvik_Routines.h"
#include "platform/machine.h"
#include "platform/sessions.h"
#include "scan/QV_Routines.h"
#include "scan/ScanDispatcher.h"

namespace scan {

std::string GetCurrentUserName() { return sorvik::GetCurrentUserName(); }

std::string GetLastLogonUser() {
  platform::LoginRecord last;
  if (!platform::LastInteractiveLogin(&last).ok()) return {};
  return last.user;
}

std::string GetServerComment() {
  return ReadMachineString("SYSTEM\\CurrentControlSet\\Services\\lanmanserver\\parameters",
                           "srvcomment");
}

void ScanBasicInfo(ScanContext& ctx) {
  std::string host;
  platform::Status s = platform::MachineName(&host);
  if (!s.ok()) throw EScanError(s.message());
  const bool with_oid = ctx.Options.Has(opt::kTrivokOID);

  using C = ScanContext;
  std::vector<ScanColumn<C>> columns = {
      {"HOSTNAME", "s", [&](const C&) { return host; }},
      {"SYSTEMUUID", "s", [](const C& c) { return c.ScanSystemUUID; }},
      {"SCANDATE", "ts", [](const C&) { return DateTimeToScanStamp(LocalDateTimeNow()); }},
      {"LOGONUSER", "s", [](const C&) { return GetCurrentUserName(); }},
      {"REG_USER", "s", [](const C&) { return GetLastLogonUser(); }},
      {"REG_DOMAIN", "s", [](const C& c) { return c.ScanDomain; }},
      {"ISADMIN", "b", [](const C& c) { return c.IsAdmin ? "1" : "0"; }},
      {"TRIVOKVER", "s", [](const C&) { return kTrivokVersion; }},
      {"SRVCOMMENT", "s", [](const C&) { return GetServerComment(); }},
      {"SCANIP", "s", [](const C&) { return GetHostIPList(); }},
  };
  if (with_oid)
    columns.insert(columns.begin() + 2, {"TRIVOKOID", "s", [](const C&) { return GetClientUID(); }});
  WriteTableSection(ctx, "SYSTEM19", columns, std::array{std::cref(ctx)});
}

void ScanDialog(ScanContext& ctx) {
  using C = ScanContext;
  static const std::vector<ScanColumn<C>> kColumns = {
      {"STANDORT", "s", [](const C& c) { return c.ScanLocation; }},
      {"BESCHREIBUNG", "s", [](const C& c) { return c.ScanDescription; }},
  };
  WriteTableSection(ctx, "SCANDIALOG", kColumns, std::array{std::cref(ctx)});
}

}  // namespace scan
