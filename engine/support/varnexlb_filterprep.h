// Filter preparation: a verified filter or SQL condition becomes a prepared copy that is
// cheaper to evaluate and that the index optimiser can read.
//   - Column-free subtrees are computed once into constants of the compared column's
//     type; a constant that does not fit that type carries InvalidValue.
//   - String (in)equalities against a constant become compare nodes (etCOMPARE) carrying
//     the filter's case option and a prefix length: Name = 'Sm*' compares the prefix "Sm",
//     Name LIKE 'Sm%' likewise.
//   - UPPER/LOWER of a column compared with UPPER/LOWER of the other side is flagged
//     case-insensitive.
// The given tree keeps its shape (its nodes' values are computed while folding); the
// prepared tree is new, its parent links are its own, and the caller frees it with
// FreeExpression.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/support/varnexlb_evaluate.h"
#include "engine/support/varnexlb_exprtoken.h"

namespace varnex {

// caseInsensitive and noPartialMatch are the cursor's filter options (SQL passes false and
// true). Parts that cannot be prepared (tuples, nodes already prepared) are nil.
TVARNEXExprToken* PrepareFilterExpression(TVARNEXExprToken* token, uint32_t localeID, bool caseInsensitive,
                                          bool noPartialMatch, const TVARNEXEvaluateFieldEvent& onEvaluateField);

// A new constant holding expression's value in reference's data type (strings keep theirs).
TVARNEXExprToken* FoldConstantExpression(const TVARNEXExprToken* reference, TVARNEXExprToken* expression,
                                         void* recordData, uint32_t localeID,
                                         const TVARNEXEvaluateFieldEvent& onEvaluateField);

// Whether the pattern's wildcards form one run at its end (or the whole pattern).
bool HasOnlyTrailingWildcard(std::string_view pattern, char wildcard, char escape);

}  // namespace varnex
