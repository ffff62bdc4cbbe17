// Process-wide number, date and time format settings of the engine, and the
// conversion error the text readers raise.
//
// The settings mirror what a locale supplies (decimal separator, date and time
// patterns, AM/PM texts, the two-digit-year window). They are one explicit object,
// never the C library's locale: readers and writers of the engine take their
// separators and patterns from here. The locale layer installs a table locale's
// settings for an import or export and restores them afterwards, under its own lock.
#pragma once

#include <array>
#include <stdexcept>
#include <string>

namespace varnex {

struct TVARNEXFormatSettings {
  std::string CurrencyString;
  int CurrencyFormat = 0;
  int NegCurrFormat = 0;
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  int CurrencyDecimals = 2;
  char DateSeparator = '/';
  std::string ShortDateFormat = "m/d/yyyy";
  std::string LongDateFormat = "dddd, mmmm d, yyyy";
  char TimeSeparator = ':';
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::string ShortTimeFormat = "h:mm AMPM";
  std::string LongTimeFormat = "h:mm:ss AMPM";
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",
                                             "May",     "June",     "July",      "August",
                                             "September", "October", "November", "December"};
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
  // Two-digit years fall into the hundred years ending this many years after the
  // current year; 0 places them in the current century.
  int TwoDigitYearCenturyWindow = 50;
};

// The process-wide settings. Initialised once from the user's environment locale
// (LC_NUMERIC, LC_TIME), falling back to the defaults above.
// Thread-safety: read freely; change only while no conversion runs (the locale layer
// serialises its save-install-restore sequence with its own lock).
TVARNEXFormatSettings& FormatSettings();

// Replaces the process-wide settings as a whole.
void SetFormatSettings(const TVARNEXFormatSettings& settings);

// The conversion error of the text readers ("'x' is not a valid date", ...). Callers
// that only test a text catch it and answer false; the engine never lets it escape
// as an engine error.
class EVARNEXConvertError : public std::runtime_error {
 public:
  explicit EVARNEXConvertError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace varnex
