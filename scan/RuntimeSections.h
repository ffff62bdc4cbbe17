// Section writers of the runtime collectors: SERVICES, the LOCALUSER group (LOCALUSER,
// LOCALGROUPS, GLOBALGROUPS), PROZESSFILES and ANTIVIRUS. They follow the pattern of
// scan/ScanDispatcher.h.
#pragma once

#include <string>

#include "collectors/ORU_Security.h"
#include "collectors/Sorvik_Datetime.h"
#include "scan/ScanDispatcher.h"

namespace scan {

void ScanServices(ScanContext& ctx);
void ScanAccounts(ScanContext& ctx);
void ScanProcesses(ScanContext& ctx);
void ScanSecurity(ScanContext& ctx);

// A UTC date-time as the local date and time text of the user's locale format
// ("24.12.2021 08:15:00"); empty for 0 (never).
std::string LogonTimeText(sorvik::TDateTime utc);
// "AntiVirus", "AntiSpyware", "Firewall".
std::string SecurityProductTypeText(sorvik::TSecurityProductType t);

}  // namespace scan
