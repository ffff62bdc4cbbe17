// Value conversion between the engine's data types, in the stored forms of
// varnexlb_values.h:
//   ConvertFieldData        general conversion in place (ALTER TABLE, IMPORT/EXPORT,
//                           assignments, CAST); strings take part in both directions.
//   ConvertValueForCompare  a constant into the type of the column it is compared
//                           with; out-of-range numbers are clamped and reported.
//   EvaluateCast            one token's value into another token's type (CAST, IF,
//                           IFNULL, COALESCE, CASE), with NULL and blob handling.
// Nothing here raises to its caller.
#pragma once

#include <cstdint>

#include "engine/support/varnexlb_exprtoken.h"

namespace varnex {

// Work buffer the engine's callers convert in: the largest string field and its zero.
inline constexpr int32_t kConvertBufferSize = 513;

// Converts the value in buffer from (sourceType, sourceSize, sourceDecimals) to
// (destType, destSize, destDecimals) in place. On failure the result is false and the
// destination bytes are zero (a date, time or timestamp read from a bad text holds
// date-time 0 instead). A value outside the destination's range fails: the text
// "70000" and the integer 70000 do not become a smallint, nor 3e9 an integer.
// REQUIRES: buffer holds max(sourceSize, destSize, 40) bytes.
bool ConvertFieldData(uint8_t sourceType, uint16_t sourceSize, uint8_t sourceDecimals, uint8_t* buffer,
                      uint8_t destDecimals, uint16_t destSize, uint8_t destType);

// Writes source in destType into dest; overflow becomes true when the value was clamped
// to the destination's range (NaN clamps to 0). Pairs without a rule leave dest alone.
void ConvertValueForCompare(uint8_t sourceType, const void* source, uint8_t destType, bool& overflow, void* dest,
                            uint8_t destDecimals);

// Target's DataType, SubType, DataSize and DataDecimals say what is wanted. Does not
// clear Target's IsNull (the evaluator does before it evaluates the node).
void EvaluateCast(TVARNEXExprToken* target, const TVARNEXExprToken* source);

// smallint, integer, word, largeint, float, BCD (currency / 10000); any other type 0.
double NumericValueAsFloat(uint8_t dataType, const void* value);
// smallint, integer, word; largeint its low 32 bits; any other type (float and BCD too) 0.
int32_t NumericValueAsInteger(uint8_t dataType, const void* value);

}  // namespace varnex
