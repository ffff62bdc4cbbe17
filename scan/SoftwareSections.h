// The software sections: STARTUP (start-up entries), MSPRODUKT (Microsoft products and their
// keys), PROGRAMS (the operating system and the installed programs) and ENGINES.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "scan/QV_Routines.h"

namespace scan {

struct ScanContext;

// STARTUP: POS, STARTSECTION, STARTNAME, STARTVALUE, DESCRIPTION, COMPANY, VERSION.
void ScanStartup(ScanContext& ctx);
// MSPRODUKT: POS, PRODUKTKEY, PRODUKTID, PRODUKTNAME; appends "name=key" (or the product id
// when there is no key) to ctx.ProductKeyList per product.
void ScanMSProduct(ScanContext& ctx);
// PROGRAMS: row 1 the operating system, then one row per installed program not listed as a
// hotfix (ctx.HotfixList); the SHA field only with opt::kProgramsSHA.
void ScanPrograms(ScanContext& ctx);
// ENGINES: one row of engine versions.
void ScanEngines(ScanContext& ctx);

// The value part of the first "name=value" line whose name equals product_name ignoring
// case; empty when none.
std::string LookupLicenseKey(const std::vector<std::string>& product_key_list,
                             std::string_view product_name);
// A date as text in the short date format ("dd.MM.yyyy" and the like: d, dd, M, MM, yy,
// yyyy; "/" stands for the date separator); empty when the date is out of range.
std::string ShortDateText(TDateTime value, const std::string& format, char date_separator);

}  // namespace scan
