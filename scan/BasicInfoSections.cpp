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

  TMemFields f;
  f.AddField("HOSTNAME=s");
  f.AddField("SYSTEMUUID=s");
  if (with_oid) f.AddField("TRIVOKOID=s");
  f.AddField("SCANDATE=ts");
  f.AddField("LOGONUSER=s");
  f.AddField("REG_USER=s");
  f.AddField("REG_DOMAIN=s");
  f.AddField("ISADMIN=b");
  f.AddField("TRIVOKVER=s");
  f.AddField("SRVCOMMENT=s");
  f.AddField("SCANIP=s");

  f.AddFieldValue("HOSTNAME", host);
  f.AddFieldValue("SYSTEMUUID", ctx.ScanSystemUUID);
  if (with_oid) f.AddFieldValue("TRIVOKOID", GetClientUID());
  f.AddFieldValue("SCANDATE", DateTimeToScanStamp(LocalDateTimeNow()));
  f.AddFieldValue("LOGONUSER", GetCurrentUserName());
  f.AddFieldValue("REG_USER", GetLastLogonUser());
  f.AddFieldValue("REG_DOMAIN", ctx.ScanDomain);
  f.AddFieldValue("ISADMIN", ctx.IsAdmin ? "1" : "0");
  f.AddFieldValue("TRIVOKVER", kTrivokVersion);
  f.AddFieldValue("SRVCOMMENT", GetServerComment());
  f.AddFieldValue("SCANIP", GetHostIPList());
  WriteScanSection(ctx, "SYSTEM19", f);
}

void ScanDialog(ScanContext& ctx) {
  TMemFields f;
  f.AddField("STANDORT=s");
  f.AddField("BESCHREIBUNG=s");
  f.AddFieldValue("STANDORT", ctx.ScanLocation);
  f.AddFieldValue("BESCHREIBUNG", ctx.ScanDescription);
  WriteScanSection(ctx, "SCANDIALOG", f);
}

}  // namespace scan
