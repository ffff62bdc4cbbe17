// The regional settings (GetLocaleInfoW) of the user's locale: the C library's locale of the
// environment (LC_ALL, LC_*, LANG), read with nl_langinfo_l without changing the process
// locale. Texts are UTF-8.
#pragma once

#include <string>

#include "platform/wintypes.h"

namespace platform {

inline constexpr DWORD LOCALE_USER_DEFAULT = 0x0400;
inline constexpr DWORD LOCALE_SYSTEM_DEFAULT = 0x0800;

// LCTYPE values answered here.
inline constexpr DWORD LOCALE_ILANGUAGE = 0x01, LOCALE_SLANGUAGE = 0x02, LOCALE_SABBREVLANGNAME = 0x03,
                       LOCALE_ICOUNTRY = 0x05, LOCALE_SCOUNTRY = 0x06,
                       LOCALE_SABBREVCTRYNAME = 0x07, LOCALE_SLIST = 0x0C,
                       LOCALE_IMEASURE = 0x0D, LOCALE_SDECIMAL = 0x0E, LOCALE_STHOUSAND = 0x0F,
                       LOCALE_IDIGITS = 0x11, LOCALE_SCURRENCY = 0x14,
                       LOCALE_SINTLSYMBOL = 0x15, LOCALE_SMONDECIMALSEP = 0x16,
                       LOCALE_SMONTHOUSANDSEP = 0x17, LOCALE_ICURRDIGITS = 0x19,
                       LOCALE_ICURRENCY = 0x1B, LOCALE_INEGCURR = 0x1C, LOCALE_SDATE = 0x1D,
                       LOCALE_STIME = 0x1E, LOCALE_SSHORTDATE = 0x1F, LOCALE_SLONGDATE = 0x20,
                       LOCALE_IDATE = 0x21, LOCALE_ILDATE = 0x22, LOCALE_ITIME = 0x23,
                       LOCALE_ICENTURY = 0x24, LOCALE_SENGLANGUAGE = 0x1001,
                       LOCALE_STIMEFORMAT = 0x1003;

// The text of one setting of the locale (LOCALE_USER_DEFAULT or LOCALE_SYSTEM_DEFAULT, both
// the environment's locale here). Empty when the locale has no such setting or for other
// locale ids.
//   ILANGUAGE: the Windows language id of the locale's language and territory codes as four
//   hexadecimal digits ("0407" for de_DE; a territory Windows has no id for takes the
//   language's default; empty for C and unknown languages); SLIST: ";" where the decimal
//   separator is the comma, else "," (the C library has no list separator; Windows sets it so);
//   IDIGITS: the fraction digits of the locale's money format (it has none for numbers);
//   SLANGUAGE / SENGLANGUAGE: the language's own and English name; SABBREVLANGNAME: its
//   three-letter term in upper case; ICOUNTRY: the international dialling prefix; SCOUNTRY,
//   SABBREVCTRYNAME: the country name and its three-letter code; SDECIMAL, STHOUSAND,
//   SCURRENCY, SINTLSYMBOL (trimmed), SMONDECIMALSEP, SMONTHOUSANDSEP, ICURRDIGITS: the
//   number and money settings; ICURRENCY 0..3 and INEGCURR 0..15: the Windows patterns of the
//   positive and negative money forms; SSHORTDATE, SLONGDATE, STIMEFORMAT: the date, date and
//   time, and time formats as Windows pictures ("dd.MM.yyyy"); SDATE, STIME: their first
//   separators; IDATE, ILDATE (0 MDY, 1 DMY, 2 YMD), ITIME (0 12-hour, 1 24-hour), ICENTURY
//   (0 two-digit, 1 four-digit year): read off the formats (ILDATE off the long date format
//   of date(1), _DATE_FMT); IMEASURE: 0 metric, 1 U.S.
std::string GetLocaleInfo(DWORD locale, DWORD lctype);

// A strftime pattern as a Windows date and time picture: %d dd, %e d, %m MM, %b MMM, %B MMMM,
// %y yy, %Y yyyy, %a ddd, %A dddd, %H HH, %k H, %I hh, %l h, %M mm, %S ss, %p tt, and the
// combined forms %D %F %T %R %r; letters of the text in single quotes; zone and other
// conversions dropped.
std::string StrftimeToPicture(const std::string& pattern);

// The system's default language id: that of LANG in /etc/default/locale (or
// /etc/locale.conf; below the fixture root), else of the environment's locale; 0 for the C
// locale and unknown languages.
WORD GetSystemDefaultLangID();

}  // namespace platform
