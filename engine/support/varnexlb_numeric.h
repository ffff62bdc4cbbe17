// Numeric values: rounding and truncation of floats and currency, currency <-> BCD,
// the older packed-decimal form, number texts, literal checks, and the separator-aware
// texts of IMPORT TABLE and EXPORT TABLE.
//
// Currency is a signed 64-bit integer scaled by 10000. BCD is the 34-byte record
// TVARNEXBCD (precision, sign and places, packed nibbles); the engine writes it with
// precision 32. The "locale" separator below is FormatSettings().DecimalSeparator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

// ---- Rounding and truncation (decimals above the limit are clamped to it) --------------

// Halves away from zero; decimals at most 20.
double RoundFloat(uint8_t decimals, double value);
// Cuts toward zero at the given decimals (at most 20), working on the value's shortest
// decimal text, so TruncateFloat(2, 1.239) is 1.23 and TruncateFloat(1, 1.15) is 1.1.
double TruncateFloat(uint8_t decimals, double value);
// Halves away from zero; decimals at most 4.
TVARNEXCurrency RoundCurrency(uint8_t decimals, TVARNEXCurrency value);
// Toward zero; decimals at most 4.
TVARNEXCurrency TruncateCurrency(uint8_t decimals, TVARNEXCurrency value);

// ---- BCD and currency -------------------------------------------------------------------

// Zero-fills the record and writes value with precision 32 and `decimals` places
// (at most 32; fewer than 4 round half away from zero). False, with the record left
// zero, when the value does not fit 32 digits.
bool CurrencyToBcdValue(uint8_t decimals, TVARNEXBCD& bcd, TVARNEXCurrency value);
// The currency value of a record (precision 0 is zero); more than 4 places round half
// away from zero. False, with 0, for a record that is not a valid BCD or whose value
// lies outside the currency range.
bool BcdToCurrency(const TVARNEXBCD& bcd, TVARNEXCurrency& value);
TVARNEXCurrency BcdToCurrencyValue(const TVARNEXBCD& bcd);
// Older table format: the last decimal digit counts the places of the digits before it
// (123452 is 123.45). A value that cannot be read gives 0.
TVARNEXCurrency PackedDecimalToCurrency(int64_t value);

// ---- Number text ------------------------------------------------------------------------

std::string IntegerToString(int32_t value);
std::string LargeIntToString(int64_t value);
// [blanks][sign]digits as a 32-bit integer; EVARNEXConvertError
// ("'%s' is not a valid integer value") otherwise.
int32_t StringToInteger(std::string_view text);
// General float text (15 significant digits) with the locale separator.
std::string FloatToString(double value);

// Literal checks: never raise.
bool IsWordString(std::string_view text);      // 0 .. 65535
bool IsIntegerString(std::string_view text);   // any 32-bit integer
bool IsSmallIntString(std::string_view text);  // -32768 .. 32767
bool IsLargeIntString(std::string_view text);  // any 64-bit integer
bool IsSQLBooleanString(std::string_view text);
bool IsSQLFloatString(std::string_view text);
bool IsSQLCurrencyString(std::string_view text);

// ---- IMPORT TABLE / EXPORT TABLE texts --------------------------------------------------

// Every `separator` becomes the locale separator, then the locale reading applies;
// EVARNEXConvertError on a bad text.
double TextToFloatBySeparator(std::string_view text, char separator);
TVARNEXCurrency TextToCurrencyBySeparator(std::string_view text, char separator);
// The locale text with every locale separator replaced by `separator`.
std::string FloatToTextBySeparator(char separator, double value);
std::string CurrencyToTextBySeparator(char separator, TVARNEXCurrency value);

// buffer holds the null-terminated text of one field value (at most bufferSize bytes)
// and receives its stored form in place: float (7) the 8-byte double, BCD (8) the
// 34-byte record with `decimals`. Other types are left alone and reported as
// converted. A text that does not convert stores zero and gives false.
// REQUIRES: bufferSize >= 34 for BCD, >= 8 for float.
bool FormattedTextToStoredNumber(char* buffer, size_t bufferSize, uint8_t dataType, uint8_t decimals,
                                 char separator);
// The reverse: a stored float or BCD becomes its null-terminated text; a text that does
// not fit bufferSize gives an empty text and false.
bool StoredNumberToFormattedText(char* buffer, size_t bufferSize, uint8_t dataType, char separator);

}  // namespace varnex
