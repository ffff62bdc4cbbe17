// SQL literal forms of dates, times, timestamps, booleans, floats and currency values:
// one fixed text form that does not depend on the regional settings.
//
//   date       yyyy-mm-dd (year padded to 4 digits; any widths on reading)
//   time       hh:mm[:ss[.z]] [AM|PM]; milliseconds as a plain number, so 5 ms is ".5"
//   timestamp  date, a blank, time
//   boolean    True / False (TRUE or FALSE in any case on reading)
//   float      at most 15 significant digits, "." as decimal separator, exponent form
//              ("1E20", "1.5E-5") for very large or small values
//   currency   up to 4 decimals, "."
//
// Writers never fail. Readers raise EVARNEXConvertError with the whole input in the
// message ("'%s' is not a valid date" ...).
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/support/varnexlb_datetime.h"
#include "engine/support/varnexlb_format.h"

namespace varnex {

std::string DateToSQLString(TVARNEXDateTime value);
// 12-hour clock with " AM"/" PM" unless militaryTime. Seconds are written when they
// or the milliseconds are not 0 (so a time of 10:30:00.500 keeps its milliseconds).
std::string TimeToSQLString(bool militaryTime, TVARNEXDateTime value);
std::string DateTimeToSQLString(bool militaryTime, TVARNEXDateTime value);

TVARNEXDateTime SQLStringToDate(std::string_view text);
TVARNEXDateTime SQLStringToTime(std::string_view text);
// A blank splits date and time; without one, a text holding ":" is a time alone (on
// day 0), any other a date alone.
TVARNEXDateTime SQLStringToDateTime(std::string_view text);

std::string BooleanToString(bool value);
bool SQLStringToBoolean(std::string_view text);

std::string FloatToSQLString(double value);
// "." is the only decimal separator, whatever the format settings say.
double SQLStringToFloat(std::string_view text);
std::string CurrencyToSQLString(TVARNEXCurrency value);
TVARNEXCurrency SQLStringToCurrency(std::string_view text);

// Raises EVARNEXConvertError with format, its "%s" replaced by argument.
[[noreturn]] void RaiseConvertError(std::string_view format, std::string_view argument);

// Frees a block from std::malloc and clears the variable (the variable first).
template <typename T>
void FreeMemAndNil(T*& block) {
  T* held = block;
  block = nullptr;
  std::free(held);
}

// ---- Number text shared by the SQL and the locale forms ---------------------------------

// Reads [blanks][sign]decimal digits, nothing behind; false on anything else or a value
// outside the 64-bit range.
bool ParseIntegerText(std::string_view text, int64_t& value);

// General float text: at most `precision` significant digits, trailing zeros dropped,
// exponent form when the decimal exponent exceeds precision or lies below -3.
// "NAN", "INF", "-INF" for the non-finite values.
std::string FormatGeneralFloat(double value, char decimalSeparator, int precision = 15);
// Reads [blanks][sign]digits[sep digits][E[sign]digits][blanks]; false on anything else
// or a value outside the double range.
bool ParseFloatText(std::string_view text, char decimalSeparator, double& value);
// Currency text: integer part, and up to 4 decimals without trailing zeros.
std::string FormatCurrencyText(TVARNEXCurrency value, char decimalSeparator);
// Like ParseFloatText, the value rounded to 4 decimals (halves to even) exactly;
// false outside the currency range.
bool ParseCurrencyText(std::string_view text, char decimalSeparator, TVARNEXCurrency& value);

}  // namespace varnex
