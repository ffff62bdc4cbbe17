// Operations over whole expression trees of TVARNEXExprToken: copy, free, compare,
// questions about what a tree holds, rewriting of conditions, aggregate names, and the
// tree printed back as text. Nothing here evaluates. All walks visit a node's left
// operand, right operand and arguments in that order.
#pragma once

#include <string>
#include <string_view>

#include "engine/support/varnexlb_exprtoken.h"

namespace varnex {

// ---- Copy, free, compare ----------------------------------------------------------------

// Deep copy (nil gives nil). Each copy's parent link names the copy of its parent, nil
// at the root, so the copy never points into the source tree.
TVARNEXExprToken* CopyExpression(const TVARNEXExprToken* root);
// A copy of one node without operands, arguments and parent (line, column and function
// definition kept), for rebuilding trees node by node.
TVARNEXExprToken* CopyExpressionNode(const TVARNEXExprToken* node);
// Sets the node's left or right operand and the operand's parent link (nil child: cleared).
void LinkLeftOperand(TVARNEXExprToken* node, TVARNEXExprToken* child);
void LinkRightOperand(TVARNEXExprToken* node, TVARNEXExprToken* child);
// Frees the left subtree, the right subtree, each argument subtree (clearing its slot),
// then the node, and sets root to nil; a nil root is left alone.
void FreeExpression(TVARNEXExprToken*& root);
// Same shape (operands, argument counts, nil arguments at the same places) and every
// pair of nodes equal by TVARNEXExprToken::Compare; two nil trees are equal.
bool ExpressionsEqual(const TVARNEXExprToken* a, const TVARNEXExprToken* b);

// ---- Questions (REQUIRES: a non-nil tree whose operands and arguments are present) ------

bool ExpressionHasNot(const TVARNEXExprToken* root);
bool ExpressionHasFields(const TVARNEXExprToken* root);
// Columns outside every aggregate (SUM .. STDDEV, LIST are not looked into).
bool ExpressionHasNonAggregateFields(const TVARNEXExprToken* root);
bool ExpressionHasConstants(const TVARNEXExprToken* root);
bool ExpressionHasTextSearch(const TVARNEXExprToken* root);
bool ExpressionHasAggregates(const TVARNEXExprToken* root);

// ---- Positions --------------------------------------------------------------------------

// The first column in left-to-right order, or nil.
TVARNEXExprToken* FirstFieldToken(TVARNEXExprToken* root);
// The node that stands last in the source text (greater Line, then greater Column; the
// right operand wins a tie).
TVARNEXExprToken* LastSourceToken(TVARNEXExprToken* root);

// ---- Rewriting --------------------------------------------------------------------------

// root := condition when root is nil, else a new "AND" node (boolean) over the old root
// and condition. Parent links are not set.
void AndExpressions(TVARNEXExprToken*& root, TVARNEXExprToken* condition);
// GT <-> LT, GE <-> LE; every other operator stays.
void MirrorCompareOperator(TVARNEXExprToken* token);
TVARNEXExprToken* SwapOperands(TVARNEXExprToken* token);
// Mirror, then swap: the comparison keeps its meaning with the operands exchanged.
void ReverseComparison(TVARNEXExprToken* token);
// b takes a's place under a's parent and a takes b's place under b's parent; parent
// links stay as they were; tokens of one parent stay where they are.
// REQUIRES: both tokens have a parent.
void ExchangeTokens(TVARNEXExprToken* a, TVARNEXExprToken* b);

// ---- Names and text ---------------------------------------------------------------------

// SUM, RUNSUM, AVG, STDDEV, MIN, MAX, COUNT, LIST in any case; eoNOTDEFINED otherwise.
TVARNEXExprOperator AggregateNameToOperator(std::string_view name);
// The tree printed back as text ("x IN (1 , 2)", "EXTRACT(YEAR,d)", "CAST(a,INTEGER)");
// a nil root gives an empty text.
void ExpressionToString(const TVARNEXExprToken* root, std::string& text);
std::string ExpressionToString(const TVARNEXExprToken* root);

// ---- Token predicates of the index-use checks -------------------------------------------

bool IsUpperLowerFunction(const TVARNEXExprToken* token);
// UPPER or LOWER with exactly one argument, a column.
bool IsUpperLowerOfField(const TVARNEXExprToken* token);
bool IsTextSearchFunction(const TVARNEXExprToken* token);

}  // namespace varnex
