// The basic-information section SYSTEM19 (written last, always) and the location section
// SCANDIALOG.
#pragma once

#include <string>

namespace scan {

struct ScanContext;

// SYSTEM19, one row: HOSTNAME, SYSTEMUUID, TRIVOKOID (only with opt::kTrivokOID), SCANDATE,
// LOGONUSER, REG_USER, REG_DOMAIN, ISADMIN, TRIVOKVER, SRVCOMMENT, SCANIP.
void ScanBasicInfo(ScanContext& ctx);
// SCANDIALOG, one row: STANDORT, BESCHREIBUNG (the scan state's location and description).
void ScanDialog(ScanContext& ctx);

// The user who last logged on interactively; empty when none is known.
std::string GetLastLogonUser();
// The user name of the account the scanner runs under; empty when it has none.
std::string GetCurrentUserName();
// The server comment of the PC; empty when there is none.
std::string GetServerComment();

inline constexpr char kTrivokVersion[] = "5.5.0.0";

}  // namespace scan
