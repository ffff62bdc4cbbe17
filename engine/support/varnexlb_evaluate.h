// Evaluation of verified expression trees for one record, with every built-in function.
//
// Every node computes its value into its own token, children first, so that after
// EvaluateExpression the root holds the result and each inner node its part. Columns are
// read through the caller's field callback. One tree is evaluated by one thread at a time.
//
// Data faults do not raise: NULL operands, division by zero, failed conversions, and
// floating-point results outside the domain (SQRT(-1), LOG(0), an overflowing POWER:
// NaN or infinity) give NULL. Results whose size a value decides (LEFT, RIGHT, REPEAT,
// REPLACE, concatenation) are computed in 64 bits and never exceed the text's own length
// or kMaxEvaluatedTextSize; a result that would is NULL.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/support/varnexlb_exprtoken.h"

namespace varnex {

// Fills a field token's Value, DataSize and IsNull from the record.
using TVARNEXEvaluateFieldEvent = std::function<void(void* recordData, TVARNEXExprToken* fieldToken)>;

// Largest text an expression produces (the terminator included).
inline constexpr int64_t kMaxEvaluatedTextSize = 16 * 1024 * 1024;

// Engine error of a column node evaluated without a field callback (VARNEX_SQLPARSE):
// "Internal error: Column "x" specified illegally".
inline constexpr uint16_t kSQLParseError = 11949;

// token: the (sub)tree root; recordData is handed unchanged to onEvaluateField.
void EvaluateExpression(TVARNEXExprToken* token, void* recordData, uint32_t localeID,
                        const TVARNEXEvaluateFieldEvent& onEvaluateField);
// A date part of source's value into result (EXTRACT).
void EvaluateExtract(const TVARNEXExprToken& source, TVARNEXExprToken& result);
// A custom function node through the installed expression services.
void EvaluateCustomFunction(TVARNEXExprToken* token, void* recordData, uint32_t localeID,
                            const TVARNEXEvaluateFieldEvent& onEvaluateField);

}  // namespace varnex
