// Unary, two-operand and compare operators of the expression evaluator.
//
// Each routine reads the operand tokens' values in their stored forms and writes the
// result into the result token, whose DataType, SubType, DataSize and DataDecimals the
// verifier has set; the type is never changed. The engine's logic is two-valued:
//   - NULL = NULL is true, NULL <> NULL false, x = NULL false, x <> NULL true;
//   - > and < with a NULL operand are false, >= and <= true when both are NULL, except
//     that a string or blob left operand compares its buffers as text (a NULL text holds
//     the empty text);
//   - arithmetic with a NULL operand, division and MOD by zero give NULL; 32- and 64-bit
//     integers wrap; string + string joins the texts and ignores NULL.
// Nothing here raises for data.
#pragma once

#include <cstdint>

#include "engine/support/varnexlb_exprtoken.h"

namespace varnex {

// 0 and 1 stay, any other 16-bit value becomes 1.
uint16_t NormalizeBoolean(uint16_t value);
// -1, 0 or 1.
int32_t SignOfInteger(int32_t value);

// eoNOT (ignores the NULL flag: NOT NULL is true), eoMINUS, eoPLUS.
void EvaluateUnaryOperator(TVARNEXExprOperator op, const TVARNEXExprToken& operand, TVARNEXExprToken& result);
// Comparisons, eoAND, eoOR, eoADD, eoSUB, eoMUL, eoDIV, eoMOD. localeID 0 compares
// strings by bytes. For eoADD of two texts the result buffer must hold both texts (the
// evaluator sizes it); it is grown when it does not.
void EvaluateBinaryOperator(TVARNEXExprOperator op, const TVARNEXExprToken& left, const TVARNEXExprToken& right,
                            TVARNEXExprToken& result, uint32_t localeID);
// The prepared string (in)equality of a compare node: eoEQ and eoNE only, over the first
// partialLength characters (0: whole texts), ignoring case when caseInsensitive.
void EvaluateCompareOperator(TVARNEXExprOperator op, uint16_t partialLength, bool caseInsensitive,
                             const TVARNEXExprToken& left, const TVARNEXExprToken& right, TVARNEXExprToken& result,
                             uint32_t localeID);

}  // namespace varnex
