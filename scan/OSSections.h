// The operating-system sections: OS, and with their option bits INSTALLEDSUITES, OS_HOTFIX,
// ENVIRONMENT, FOLDER and LOCALINFO. OS adds the Windows key (or product id) to
// ProductKeyList, OS_HOTFIX each update id to HotfixList.
#pragma once

#include <string>
#include <vector>

namespace sorvik {
class TSorvik_OperatingSystem;
}

namespace scan {

struct ScanContext;

void ScanOS(ScanContext& ctx);
// The sections of an already refreshed collector (ScanOS refreshes one and calls this).
void WriteOSSections(ScanContext& ctx, const sorvik::TSorvik_OperatingSystem& os);

// One row per name=value line (POS, name, and the value of the first line of that name,
// compared without regard to case): ENVIRONMENT and FOLDER.
void WriteNameValueSection(ScanContext& ctx, const char* section, const char* name_field,
                           const char* value_field, const std::vector<std::string>& lines);

// "Windows 10" and the like for a TOSVersion ordinal; empty for an unknown one.
std::string OSGenerationName(int OSVersion);

}  // namespace scan
