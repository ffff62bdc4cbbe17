// Helpers shared by the number, date and conversion units; not part of their API.
#pragma once

#include <cstddef>
#include <string>

namespace varnex::internal {

// Decimal digits of a finite, non-zero |value| and the power of ten of the first one
// (value = d0.d1d2... x 10^exponent): the shortest digits that read back as value when
// significant is 0, else that many significant digits correctly rounded. Trailing
// zeros are dropped.
struct DecimalDigits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};
DecimalDigits DigitsOf(double value, int significant);

// Writes text and its terminator into buffer when ok and it fits, else an empty text;
// the result tells which.
bool StoreTextResult(char* buffer, size_t bufferSize, const std::string& text, bool ok);

}  // namespace varnex::internal
