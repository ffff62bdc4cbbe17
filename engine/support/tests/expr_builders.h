// Small builders of expression trees for the tests.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>

#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_exprtoken.h"
#include "engine/support/varnexlb_exprtree.h"

namespace varnex::testing_trees {

// Builds expression trees token by token, so that a test can have a tree without parsing any text.
// Node allocates a token and sets its type, operator and literal, and the other builders start
// from it and add a value, a field description or child tokens. Children are passed as raw
// pointers and linked into their parent, so the caller holds only the root in the end. Handing
// that root to a Tree frees the whole expression when the test's scope closes.
inline TVARNEXExprToken* Node(TVARNEXExprTokenType type, TVARNEXExprOperator op, const std::string& literal) {
  auto* t = new TVARNEXExprToken;
  t->SetTokenType(type);
  t->SetTokenOperator(op);
  t->SetTokenLiteral(literal);
  return t;
}

// The name serves as both literal and field name. No value is written here, only the declared type
// and size, so a loader has to supply the value before it is read.
inline TVARNEXExprToken* Field(const std::string& name, uint8_t dataType = dtInteger, int32_t size = 4) {
  TVARNEXExprToken* t = Node(etFIELD, eoNOTDEFINED, name);
  t->SetFieldName(name);
  t->SetDataType(dataType);
  t->SetDataSize(size);
  return t;
}

inline TVARNEXExprToken* Int(int32_t v) {
  TVARNEXExprToken* t = Node(etCONST, eoNOTDEFINED, std::to_string(v));
  t->SetDataType(dtInteger);
  t->SetDataSize(4);
  // Copies the number in the machine's own byte order, four bytes to match the data size above.
  std::memcpy(t->Value(), &v, 4);
  return t;
}

inline TVARNEXExprToken* Str(const std::string& s) {
  TVARNEXExprToken* t = Node(etCONST, eoNOTDEFINED, "'" + s + "'");
  t->SetDataType(dtString);
  // The size counts the terminating zero, so "abc" gives 4. The text and its terminator must fit
  // in the token's value buffer.
  t->SetDataSize(int32_t(s.size() + 1));
  std::memcpy(t->Value(), s.c_str(), s.size() + 1);
  return t;
}

inline TVARNEXExprToken* Unary(TVARNEXExprOperator op, const std::string& literal, TVARNEXExprToken* operand) {
  TVARNEXExprToken* t = Node(etUNARY, op, literal);
  // A single operand goes in the left slot.
  t->SetLeftExpToken(operand);
  return t;
}

inline TVARNEXExprToken* Binary(TVARNEXExprOperator op, const std::string& literal, TVARNEXExprToken* l,
                                TVARNEXExprToken* r, TVARNEXExprTokenType type = etBINARY) {
  TVARNEXExprToken* t = Node(type, op, literal);
  t->SetLeftExpToken(l);
  t->SetRightExpToken(r);
  return t;
}

inline TVARNEXExprToken* WithArgs(TVARNEXExprTokenType type, TVARNEXExprOperator op, const std::string& literal,
                                  std::initializer_list<TVARNEXExprToken*> args) {
  TVARNEXExprToken* t = Node(type, op, literal);
  // Arguments are appended in the order of the braces, which becomes their position in the call.
  for (TVARNEXExprToken* a : args) t->AddArgumentExpToken(a);
  return t;
}

// Frees the tree when the test ends.
struct Tree {
  explicit Tree(TVARNEXExprToken* r = nullptr) : root(r) {}
  // Frees whatever root holds at this moment, so a test that replaces root takes over the old
  // tree.
  ~Tree() { FreeExpression(root); }
  // Two copies would hold the same root and free it twice.
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  TVARNEXExprToken* root;
};

}  // namespace varnex::testing_trees
