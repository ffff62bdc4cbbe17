// The operating-system sections: OS, and with their option bits INSTALLEDSUITES, OS_HOTFIX,
// ENVIRONMENT, FOLDER and LOCALINFO. OS adds the Windows key (or product id) to
// ProductKeyList, OS_HOTFIX each update id to HotfixList.
#pragma once

#include <string>

namespace sorvik {
class TSorvik_OperatingSystem;
}

namespace scan {

struct ScanContext;

void ScanOS(ScanContext& ctx);
// The sections of an already refreshed collector (ScanOS refreshes one and calls this).
void WriteOSSections(ScanContext& ctx, const sorvik::TSorvik_OperatingSystem& os);

// "Windows 10" and the like for a TOSVersion ordinal; empty for an unknown one.
std::string OSGenerationName(int OSVersion);

}  // namespace scan
