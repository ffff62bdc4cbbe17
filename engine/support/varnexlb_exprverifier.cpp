/*
 * Checks an expression tree and works out the data type, sub type, size and decimals of its
 * operators and functions. VerifyExpression stores three flags in the object and starts
 * VerifyToken at the root; that verifies the operands first, then types the node from them, and
 * passes functions on to VerifyFunction. The Check methods hold a token against sets of allowed
 * types and report through GeneralError. The walk also changes the tree: string constants beside
 * dates become dates, untyped parameters take a type, and a bare value used as a condition becomes
 * a comparison with TRUE.
 */
#include "engine/support/varnexlb_exprverifier.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_convert.h"
#include "engine/support/varnexlb_datetime.h"
#include "engine/support/varnexlb_errorhook.h"
#include "engine/support/varnexlb_evaluate.h"
#include "engine/support/varnexlb_exprservices.h"
#include "engine/support/varnexlb_exprtree.h"
#include "engine/support/varnexlb_exprvalue_internal.h"

namespace varnex {

using namespace exprvalue;

namespace {

using Set = TVARNEXDataTypeSet;

// The code itself is the bit number. The same set type serves data types and sub types, so the two
// kinds of set must not be mixed up in a call.
Set Of(std::initializer_list<int> codes) {
  Set s;
  for (int c : codes) s.set(size_t(c));
  return s;
}

const Set kNumbers = Of({dtSmallInt, dtInteger, dtFloat, dtBCD, dtWord, dtLargeInt});
const Set kIntegers = Of({dtSmallInt, dtInteger, dtWord, dtLargeInt});
const Set kDateKinds = Of({dtDate, dtTime, dtTimeStamp});
// Code 0, the unknown type, is left out on purpose of the check: an untyped token passes only
// through allowUnknown in CheckTypes.
const Set kAllTypes = Of({dtString, dtDate, dtBlob, dtBoolean, dtSmallInt, dtInteger, dtFloat, dtBCD, dtBytes, dtTime,
                          dtTimeStamp, dtWord, dtVarBytes, dtLargeInt});
const Set kBoolean = Of({dtBoolean});
const Set kBlob = Of({dtBlob});
const Set kString = Of({dtString});
const Set kStringBlob = Of({dtString, dtBlob});
const Set kBytes = Of({dtBytes, dtVarBytes});

// In the sub type sets 0 stands for a token without a sub type. It is listed in each of them
// because CheckTypes requires the sub type to be a member as well.
const Set kSub0 = Of({0});
const Set kSubNum = Of({0, stMoney, stAutoInc});
const Set kSubInt = Of({0, stAutoInc});
const Set kSubStr = Of({0, stFixedChar, stGUID});
const Set kSubEqLeft = Of({0, stMoney, stMemo, stGraphic, stAutoInc, stFixedChar, stGUID});
// The same as kSubEqLeft without stGraphic, so a graphic on the left is already refused for
// ordering comparisons and for addition.
const Set kSubOrdLeft = Of({0, stMoney, stMemo, stAutoInc, stFixedChar, stGUID});
const Set kSubTextRight = Of({0, stMemo, stFixedChar, stGUID});
const Set kSubBlob = Of({0, stMemo, stGraphic});
const Set kSubCastSrc = Of({0, stFixedChar});
const Set kSubCastNum = Of({0, stMoney, stAutoInc, stFixedChar});

bool IsMemo(const TVARNEXExprToken& t) { return t.DataType() == dtBlob && t.SubType() == stMemo; }
// Data type 0 means that no type has been given yet. Once a parameter has taken a type it no
// longer counts here, so a type that was inferred earlier is kept.
bool IsUntypedParameter(const TVARNEXExprToken* t) { return t != nullptr && t->IsParameter() && t->DataType() == 0; }

// The width of the stored form, matching what Load and Store read and write. Types of variable
// length give 0, and callers take that as a sign to find the size elsewhere.
int32_t SizeOfType(uint8_t type) {
  switch (type) {
    case dtBoolean: case dtSmallInt: case dtWord: return 2;
    case dtInteger: case dtDate: case dtTime: return 4;
    case dtFloat: case dtTimeStamp: case dtLargeInt: return 8;
    case dtBCD: return 34;
    default: return 0;
  }
}

// Sets all four attributes together so that none is left over from an earlier type; decimals fall
// back to 0. Setting the size also makes room in the value buffer, which is why callers write a
// value only after this call.
void SetType(TVARNEXExprToken* t, uint8_t type, uint8_t sub, int32_t size, uint8_t decimals = 0) {
  t->SetDataType(type);
  t->SetSubType(sub);
  t->SetDataSize(size);
  t->SetDataDecimals(decimals);
}

// Data type, sub type and size of an argument; a blob argument makes a memo.
void TypeFrom(TVARNEXExprToken* node, const TVARNEXExprToken* arg) {
  // A missing argument leaves the node's type as it was.
  if (arg == nullptr) return;
  if (arg->DataType() == dtBlob) SetType(node, dtBlob, stMemo, arg->DataSize());
  else SetType(node, arg->DataType(), arg->SubType(), arg->DataSize(), arg->DataDecimals());
}

// Must run before the type check of the same argument: an untyped parameter would fail there
// whenever unknown types are not allowed.
void ParamDefault(TVARNEXExprToken* arg, uint8_t type, int32_t size) {
  if (IsUntypedParameter(arg)) SetType(arg, type, 0, size);
}

// Knows many pairs in one order only and gives 0 for the rest, so BinaryResultType asks a second
// time with the operands exchanged. Integer + LargeInt gives 0 here, and then LargeInt + Integer
// gives LargeInt.
uint8_t ResultTypeOrdered(TVARNEXExprOperator op, uint8_t a, uint8_t b) {
  const bool add = op == eoADD, sub = op == eoSUB, mul = op == eoMUL, div = op == eoDIV, mod = op == eoMOD;
  // Division leaves the integers: 7 / 2 on two Integer operands is typed Float. The other
  // operators give Integer even for two SmallInt operands, which leaves room for a larger result.
  if (IsIntType(a) && IsIntType(b)) return div ? dtFloat : dtInteger;
  if (a == dtLargeInt && IsIntOrLarge(b)) return div ? dtFloat : dtLargeInt;
  if (a == dtFloat && IsNumber(b)) return mod ? 0 : dtFloat;
  // BCD with Float is not matched here; the exchanged call finds it in the line above, so the
  // mixture is typed Float.
  if (a == dtBCD && (IsIntOrLarge(b) || b == dtBCD)) return mod ? 0 : dtBCD;
  if (add && a == dtString && b == dtString) return dtString;
  if (add && (a == dtString || a == dtBlob) && b == dtBlob) return dtBlob;
  // The date kind survives when an integer is added or subtracted.
  if ((add || sub) && (a == dtDate || a == dtTime || a == dtTimeStamp) && IsIntOrLarge(b)) return a;
  // The difference of two dates or of two times is a whole number, while a difference with a
  // timestamp in it is a Float.
  if (sub && ((a == dtDate && b == dtDate) || (a == dtTime && b == dtTime))) return dtInteger;
  if (sub && a == dtTimeStamp && IsDateKind(b)) return dtFloat;
  if (sub && (a == dtDate || a == dtTime) && b == dtTimeStamp) return dtFloat;
  (void)mul;
  return 0;
}

// Also tried in both orders by BinaryResultSubType. For text addition a blob on either side
// therefore makes the result a memo: string + blob matches at once, blob + string through the left
// operand's blob type.
uint8_t SubTypeOrdered(TVARNEXExprOperator op, const TVARNEXExprToken& l, const TVARNEXExprToken& r) {
  const bool lm = l.SubType() == stMoney, rm = r.SubType() == stMoney;
  switch (op) {
    case eoADD:
      if (l.DataType() == dtBlob) return stMemo;
      if (l.DataType() == dtString) return r.DataType() == dtBlob ? stMemo : 0;
      return (lm || rm) ? stMoney : 0;
    case eoMUL:
      return (lm || rm) ? stMoney : 0;
    case eoSUB:
    case eoDIV:
      return (rm || (lm && IsNumber(r.DataType()))) ? stMoney : 0;
    default:
      return 0;
  }
}

}  // namespace

// Comparisons and AND/OR are Boolean whatever the operands are; this function does not judge
// whether they fit. A result of 0 means that the operator has no type for the pair.
uint8_t BinaryResultType(TVARNEXExprOperator op, const TVARNEXExprToken& left, const TVARNEXExprToken& right) {
  switch (op) {
    case eoEQ: case eoNE: case eoGT: case eoLT: case eoGE: case eoLE: case eoAND: case eoOR:
      return dtBoolean;
    case eoADD: case eoSUB: case eoMUL: case eoDIV: case eoMOD: {
      const uint8_t t = ResultTypeOrdered(op, left.DataType(), right.DataType());
      // The exchange ignores direction, so an Integer minus a Date would be typed Date.
      // CheckBinaryTypes refuses that order, and VerifyToken calls it first.
      return t != 0 ? t : ResultTypeOrdered(op, right.DataType(), left.DataType());
    }
    default:
      return 0;
  }
}

uint8_t BinaryResultSubType(TVARNEXExprOperator op, const TVARNEXExprToken& left, const TVARNEXExprToken& right) {
  const uint8_t s = SubTypeOrdered(op, left, right);
  return s != 0 ? s : SubTypeOrdered(op, right, left);
}

// ---- Texts ------------------------------------------------------------------------------

std::string TypeListText(const TVARNEXDataTypeSet& types, const TVARNEXDataTypeSet& subs) {
  // Starts with NULL, so the list always has something before the first name. Boolean and Date
  // give "NULL, Boolean, or Date expression", and Boolean alone gives "NULL, Boolean expression".
  std::string text = "NULL";
  int names = 0;
  auto add = [&](const char* name) {
    text += ", ";
    text += name;
    ++names;
  };
  // Type, required sub type (-1: any), name, in the order the list is written.
  static const struct {
    uint8_t type;
    int sub;
    const char* name;
  } kNames[] = {
      {dtString, stFixedChar, "FixedChar"}, {dtString, stGUID, "GUID"},      {dtString, 0, "String"},
      {dtBytes, -1, "Bytes"},               {dtVarBytes, -1, "VarBytes"},    {dtBoolean, -1, "Boolean"},
      {dtSmallInt, -1, "SmallInt"},         {dtWord, -1, "Word"},            {dtInteger, stAutoInc, "AutoInc"},
      {dtInteger, 0, "Integer"},            {dtLargeInt, -1, "LargeInt"},    {dtFloat, stMoney, "Currency"},
      {dtFloat, 0, "Float"},                {dtBCD, -1, "BCD"},              {dtDate, -1, "Date"},
      {dtTime, -1, "Time"},                 {dtTimeStamp, -1, "Timestamp"},  {dtBlob, stMemo, "Memo"},
      {dtBlob, stGraphic, "Graphic"},       {dtBlob, 0, "BLOB"},
  };
  // A row counts only if its type is allowed and, where it names a sub type, that sub type too. So
  // Float with both 0 and stMoney allowed is listed as Currency and as Float.
  for (const auto& n : kNames)
    if (types[n.type] && (n.sub < 0 || subs[size_t(n.sub)])) add(n.name);
  if (names >= 2) {
    // The last blank stands right before the last name because no name in the table contains one.
    // A name with a blank would put the "or" in the wrong place.
    const size_t blank = text.rfind(' ');
    text.replace(blank, 1, " or ");
  }
  return text + " expression";
}

std::string TokenTypeListText(const TVARNEXTokenTypeSet& tokenTypes) {
  static const std::pair<TVARNEXExprTokenType, const char*> kNames[] = {
      {etUNARY, "unary operator"}, {etBINARY, "binary operator"}, {etCOMPARE, "compare operator"},
      {etEXTBINARY, "extended binary operator"}, {etFIELD, "column name"}, {etCONST, "constant value"},
      {etFUNC, "function name"}};
  std::string text;
  int names = 0;
  for (const auto& [type, name] : kNames) {
    if (!tokenTypes[type]) continue;
    if (names++ > 0) text += ", ";
    text += name;
  }
  if (names >= 2) {
    // These names do contain blanks, so the last comma is looked up instead and the blank after it
    // is replaced: "column name, or constant value".
    const size_t comma = text.rfind(", ");
    text.replace(comma + 1, 1, " or ");
  }
  return text;
}

// ---- Errors -----------------------------------------------------------------------------

void TVARNEXExprVerifier::GeneralError(int32_t line, int32_t column, const std::string& message) {
  RaiseInContext(message, uint32_t(line), uint32_t(column));
}

void TVARNEXExprVerifier::GeneralError(TVARNEXExprToken* expToken, const std::string& message) {
  TVARNEXExprToken* at = expToken != nullptr ? LastSourceToken(expToken) : nullptr;
  if (at == nullptr) at = expToken;
  GeneralError(at ? at->Line() : 0, at ? at->Column() : 0, message);
}

// Uses the token's own position, since the message also quotes the token's literal; the two must
// name the same place.
void TVARNEXExprVerifier::ExpectedTypesError(TVARNEXExprToken* t, const TVARNEXDataTypeSet& dataTypes,
                                             const TVARNEXDataTypeSet& subTypes) {
  GeneralError(t->Line(), t->Column(),
               "Expected " + TypeListText(dataTypes, subTypes) + " but instead found " + t->TokenLiteral());
}

void TVARNEXExprVerifier::ExpectedExpressionError(TVARNEXExprToken* t, const std::string& expected) {
  GeneralError(t->Line(), t->Column(), "Expected " + expected + " but instead found " + t->TokenLiteral());
}

void TVARNEXExprVerifier::ExpectedTokenTypesError(TVARNEXExprToken* t, const TVARNEXTokenTypeSet& tokenTypes) {
  GeneralError(t->Line(), t->Column(),
               "Expected " + TokenTypeListText(tokenTypes) + " but instead found " + t->TokenLiteral());
}

// ---- Checks -----------------------------------------------------------------------------

void TVARNEXExprVerifier::CheckTypes(TVARNEXExprToken* t, const TVARNEXDataTypeSet& types,
                                     const TVARNEXDataTypeSet& subs, bool allowUnknown) {
  // A nil token passes, so callers can hand over optional arguments without a test of their own.
  if (t == nullptr) return;
  if (allowUnknown && t->DataType() == 0) return;
  // Type and sub type are tested separately, not as a pair, so a sub type set has to cover the sub
  // types of all types allowed with it.
  if (types[t->DataType()] && subs[t->SubType()]) return;
  ExpectedTypesError(t, types, subs);
}

// Whatever is not a string is judged as a memo, so a plain or graphic BLOB fails here.
void TVARNEXExprVerifier::CheckStringTypes(TVARNEXExprToken* t, bool au) {
  if (t == nullptr) return;
  if (t->DataType() == dtString) CheckTypes(t, kString, kSubStr, au);
  else CheckTypes(t, kBlob, Of({stMemo}), au);
}
void TVARNEXExprVerifier::CheckBlobTypes(TVARNEXExprToken* t, bool au) { CheckTypes(t, kBlob, kSubBlob, au); }
void TVARNEXExprVerifier::CheckStringNumericDateTimeTypes(TVARNEXExprToken* t, bool au) {
  CheckTypes(t, kString | kDateKinds | kNumbers, Of({0, stMoney, stAutoInc, stFixedChar, stGUID}), au);
}
// Integers count as conditions, too.
void TVARNEXExprVerifier::CheckBooleanTypes(TVARNEXExprToken* t, bool au) { CheckTypes(t, kBoolean | kIntegers, kSubInt, au); }
void TVARNEXExprVerifier::CheckNumericTypes(TVARNEXExprToken* t, bool au) { CheckTypes(t, kNumbers, kSubNum, au); }
void TVARNEXExprVerifier::CheckNumericDateTimeTypes(TVARNEXExprToken* t, bool au) {
  CheckTypes(t, kDateKinds | kNumbers, kSubNum, au);
}
void TVARNEXExprVerifier::CheckIntegerTypes(TVARNEXExprToken* t, bool au) { CheckTypes(t, kIntegers, kSubInt, au); }
void TVARNEXExprVerifier::CheckDateTimeTypes(TVARNEXExprToken* t, bool au) { CheckTypes(t, kDateKinds, kSub0, au); }

// Operators other than NOT, minus and plus are not checked.
void TVARNEXExprVerifier::CheckUnaryTypes(TVARNEXExprOperator op, TVARNEXExprToken* left, bool au) {
  if (op == eoNOT) CheckTypes(left, kBoolean, kSub0, au);
  else if (op == eoMINUS || op == eoPLUS) CheckTypes(left, kNumbers, kSubNum, au);
}

// In x = :p the parameter takes over the attributes of x, and the same happens with the sides
// exchanged. When both sides are untyped parameters there is nothing to infer from, and the left
// one is reported.
void TVARNEXExprVerifier::CheckBinaryParamTypes(TVARNEXExprToken* left, TVARNEXExprToken* right) {
  const bool lp = IsUntypedParameter(left), rp = IsUntypedParameter(right);
  if (lp && rp) GeneralError(left, "Cannot infer parameter type");
  if (lp) left->CopyAttributes(*right);
  else if (rp) right->CopyAttributes(*left);
}

// The right operand of a comparison or the second of two function arguments, by the left
// one's data type. Ordering comparisons take only numbers right of an integer; arguments
// take a memo or any blob right of a memo or blob.
void TVARNEXExprVerifier::CheckRightByLeft(TVARNEXExprToken* l, TVARNEXExprToken* r, bool au, bool ordering,
                                           bool arguments) {
  const uint8_t lt = l->DataType();
  if (lt == dtString || IsMemo(*l)) {
    // A string and a memo have different sub types, so a right operand that is a string is held
    // against the string sub types alone.
    if (r->DataType() == dtString) CheckTypes(r, kString, kSubStr, au);
    else if (arguments && IsMemo(*l)) CheckTypes(r, kBlob, Of({stMemo}), au);
    else CheckTypes(r, kStringBlob, kSubTextRight, au);
  } else if (lt == dtBlob) {
    // Outside of arguments a blob that is not a memo compares with nothing: the empty sets refuse
    // every known type, and only an unknown one can still pass.
    if (arguments) CheckTypes(r, kBlob, kSubBlob, au);
    else CheckTypes(r, Set(), Set(), au);
  } else if (lt == dtDate || lt == dtTimeStamp) {
    // Dates and timestamps compare with each other, but a time compares only with a time.
    CheckTypes(r, Of({dtDate, dtTimeStamp}), kSub0, au);
  } else if (lt == dtTime) {
    CheckTypes(r, Of({dtTime}), kSub0, au);
  } else if (lt == dtBoolean) {
    CheckTypes(r, kBoolean | kIntegers, kSubInt, au);
  } else if (IsIntOrLarge(lt)) {
    // An integer may be tested for equality with a Boolean but not ordered against one.
    CheckTypes(r, ordering ? kNumbers : (kBoolean | kNumbers), kSubNum, au);
  } else if (lt == dtFloat || lt == dtBCD) {
    CheckTypes(r, kNumbers, kSubNum, au);
  } else if (IsBytes(lt)) {
    // Ordering too: bytes compare only with bytes.
    CheckTypes(r, kBytes, kSub0, au);
  }
}

void TVARNEXExprVerifier::CheckBinaryTypes(TVARNEXExprOperator op, TVARNEXExprToken* l, TVARNEXExprToken* r, bool au,
                                           bool sp) {
  if (l == nullptr || r == nullptr) return;
  // Has to come before the left type is read below: an untyped parameter on the left has its type
  // by then, and the right operand is judged by it.
  if (sp) CheckBinaryParamTypes(l, r);
  const uint8_t lt = l->DataType();
  auto equalityRight = [&](bool ordering) { CheckRightByLeft(l, r, au, ordering, false); };
  switch (op) {
    case eoEQ:
    case eoNE:
      CheckTypes(l, kAllTypes, kSubEqLeft, au);
      // With an unknown left type there is nothing to judge the right operand by, so it goes
      // unchecked. The arithmetic operators below do the same.
      if (lt != 0) equalityRight(false);
      return;
    case eoGT: case eoLT: case eoGE: case eoLE: {
      Set left = kAllTypes;
      // Booleans have no order here: they can be tested for equality but not with a less or
      // greater comparison.
      left.reset(dtBoolean);
      CheckTypes(l, left, kSubOrdLeft, au);
      if (lt != 0) equalityRight(true);
      return;
    }
    case eoAND:
    case eoOR:
      CheckTypes(l, kBoolean, kSub0, au);
      CheckTypes(r, kBoolean, kSub0, au);
      return;
    case eoADD:
      CheckTypes(l, kStringBlob | kDateKinds | kNumbers, kSubOrdLeft, au);
      if (lt == 0) return;
      // Text takes the same right operands as in an equality test. A date kind takes only
      // integers, while an integer also takes a date kind on its right, so addition works in both
      // orders.
      if (IsText(lt)) equalityRight(false);
      else if (IsDateKind(lt)) CheckTypes(r, kIntegers, kSubInt, au);
      else if (IsIntOrLarge(lt)) CheckTypes(r, kDateKinds | kNumbers, kSubNum, au);
      else CheckTypes(r, kNumbers, kSubNum, au);
      return;
    case eoSUB:
      CheckTypes(l, kDateKinds | kNumbers, kSubNum, au);
      if (lt == 0) return;
      // Subtraction is not symmetric: a date minus an integer is allowed, but an integer takes
      // only numbers on its right.
      if (lt == dtDate) CheckTypes(r, Of({dtDate}) | kIntegers, kSubInt, au);
      else if (lt == dtTime) CheckTypes(r, Of({dtTime}) | kIntegers, kSubInt, au);
      else if (lt == dtTimeStamp) CheckTypes(r, kDateKinds | kIntegers, kSubInt, au);
      else CheckTypes(r, kNumbers, kSubNum, au);
      return;
    case eoMUL:
    case eoDIV:
      CheckTypes(l, kNumbers, kSubNum, au);
      if (lt != 0) CheckTypes(r, kNumbers, kSubNum, au);
      return;
    case eoMOD:
      CheckTypes(l, kIntegers, kSubInt, au);
      if (lt != 0) CheckTypes(r, kIntegers, kSubInt, au);
      return;
    default:
      return;
  }
}

// Works in one direction only: the left argument learns from the right one. Unlike
// CheckBinaryParamTypes, two untyped parameters raise no error at this point.
void TVARNEXExprVerifier::CheckArgumentParamTypes(TVARNEXExprToken* left, TVARNEXExprToken* right) {
  if (IsUntypedParameter(left) && right != nullptr) left->CopyAttributes(*right);
}

void TVARNEXExprVerifier::CheckArgumentTypes(TVARNEXExprToken* l, TVARNEXExprToken* r, bool au, bool sp) {
  if (l == nullptr || r == nullptr) return;
  if (sp) CheckArgumentParamTypes(l, r);
  CheckTypes(l, kAllTypes, kSubEqLeft, au);
  CheckRightByLeft(l, r, au, false, true);
}

// dest is the CAST token itself, whose data type is the target. Targets that fall to the default,
// such as strings and blobs, accept a source of any type.
void TVARNEXExprVerifier::CheckCastTypes(TVARNEXExprToken* source, TVARNEXExprToken* dest, bool au) {
  CheckTypes(dest, kAllTypes, kSubEqLeft, au);
  switch (dest->DataType()) {
    case dtDate:
      // A time is missing from the list, as a date is from the one for time targets. A timestamp
      // target takes both.
      return CheckTypes(source, Of({dtString, dtDate, dtBytes, dtTimeStamp, dtVarBytes}), kSubCastSrc, au);
    case dtBoolean: case dtSmallInt: case dtInteger: case dtFloat: case dtBCD: case dtWord: case dtLargeInt:
      return CheckTypes(source, kString | kBoolean | kNumbers | kBytes, kSubCastNum, au);
    case dtTime:
      return CheckTypes(source, Of({dtString, dtBytes, dtTime, dtTimeStamp, dtVarBytes}), kSubCastSrc, au);
    case dtTimeStamp:
      return CheckTypes(source, Of({dtString, dtDate, dtBytes, dtTime, dtTimeStamp, dtVarBytes}), kSubCastSrc, au);
    default:
      return;
  }
}

void TVARNEXExprVerifier::CheckFieldTokenType(TVARNEXExprToken* t) {
  if (t != nullptr && t->TokenType() != etFIELD) {
    TVARNEXTokenTypeSet s;
    s.set(etFIELD);
    ExpectedTokenTypesError(t, s);
  }
}

void TVARNEXExprVerifier::CheckConstantTokenType(TVARNEXExprToken* t) {
  if (t != nullptr && t->TokenType() != etCONST) {
    TVARNEXTokenTypeSet s;
    s.set(etCONST);
    ExpectedTokenTypesError(t, s);
  }
}

void TVARNEXExprVerifier::CheckFieldConstantTokenType(TVARNEXExprToken* t) {
  if (t != nullptr && t->TokenType() != etFIELD && t->TokenType() != etCONST) {
    TVARNEXTokenTypeSet s;
    s.set(etFIELD);
    s.set(etCONST);
    ExpectedTokenTypesError(t, s);
  }
}

void TVARNEXExprVerifier::VerifyDataTypeToken(TVARNEXExprToken* t) {
  // The arguments are the value to convert, the length and the scale, and any of them may be
  // absent.
  TVARNEXExprToken* operand = t->GetArgumentExpToken(0);
  TVARNEXExprToken* sizeArg = t->GetArgumentExpToken(1);
  TVARNEXExprToken* scaleArg = t->GetArgumentExpToken(2);
  // Called without tolerance for unknown types, because the values are read as integers right
  // below.
  CheckIntegerTypes(sizeArg, false);
  CheckIntegerTypes(scaleArg, false);
  const int64_t n = sizeArg ? IntegerOf(*sizeArg) : 0;
  static const char* kLength = "Length argument must be greater than 0 and less than or equal to 512";
  switch (t->DataType()) {
    case dtString:
      if (t->SubType() == stGUID) {
        t->SetDataSize(39);
      } else if (sizeArg != nullptr) {
        // The limit applies to bytes, and a wide character takes two: a length of 300 counts as
        // 600 and is refused, while 256 just fits.
        const int64_t bytes = t->SubType() == stWideChar ? 2 * n : n;
        if (bytes < 1 || bytes > 512) GeneralError(sizeArg, kLength);
        // One more than the length, for the terminator: a length of 20 gives a size of 21. The
        // byte types below have none and use the length as it stands.
        t->SetDataSize(int32_t(n + 1));
      } else {
        // Without a length the size follows the operand, and 10 is used when there is no operand
        // either.
        t->SetDataSize(operand ? operand->DataSize() : 10);
      }
      t->SetDataDecimals(0);
      return;
    case dtBytes:
    case dtVarBytes:
      if (sizeArg != nullptr) {
        if (n < 1 || n > 512) GeneralError(sizeArg, kLength);
        t->SetDataSize(int32_t(n));
      } else {
        t->SetDataSize(operand ? operand->DataSize() : 10);
      }
      return;
    case dtBCD:
      t->SetDataSize(34);
      // The scale is read only together with a length; otherwise the decimals stay as they were.
      if (sizeArg != nullptr && scaleArg != nullptr) {
        const int64_t scale = IntegerOf(*scaleArg);
        if (scale < 0 || scale > 4)
          GeneralError(scaleArg, "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0");
        t->SetDataDecimals(uint8_t(scale));
      }
      return;
    case dtBlob:
      if (operand != nullptr) t->SetDataSize(operand->DataSize());
      return;
    default:
      if (SizeOfType(t->DataType()) > 0) t->SetDataSize(SizeOfType(t->DataType()));
      return;
  }
}

// Turns the string constant r into a constant of l's date kind, in place. Callers run it in both
// directions and before the type check, which would refuse a string beside a date. NULL constants
// and parameters are left alone.
void TVARNEXExprVerifier::VerifyDateTimeLiteral(TVARNEXExprToken* l, TVARNEXExprToken* r) {
  if (l == nullptr || r == nullptr || !IsDateKind(l->DataType())) return;
  if (r->TokenType() != etCONST || r->DataType() != dtString || r->IsNull() || r->IsParameter()) return;
  char buffer[kConvertBufferSize] = {};
  const std::string_view text = TextOf(*r);
  // The text is copied out first because SetType below may resize the buffer that TextOf looks
  // into. At most size - 1 bytes are taken, so the zeroed array always keeps a terminator; longer
  // text is cut.
  std::memcpy(buffer, text.data(), std::min(text.size(), sizeof(buffer) - 1));
  // The conversion works in place: on success the buffer no longer holds text but the stored
  // value.
  if (!SQLTextToStoredDateTime(buffer, sizeof(buffer), l->DataType())) ExpectedTypesError(r, kDateKinds, kSub0);
  SetType(r, l->DataType(), 0, l->DataSize() > 0 ? l->DataSize() : SizeOfType(l->DataType()), l->DataDecimals());
  // Copies the fixed width of the date kind, not the token's DataSize, after SetType has made room
  // for it.
  std::memcpy(r->Value(), buffer, size_t(SizeOfType(l->DataType())));
}

// ---- Walk -------------------------------------------------------------------------------

void TVARNEXExprVerifier::VerifyExpression(TVARNEXExprToken* expression, bool transformBooleans,
                                           bool allowUnknownTypes, bool setupParameters) {
  // The flags stay in the object for the whole walk, so a verifier must not start on a second tree
  // while one is in progress. A nil expression only sets the flags.
  FTransformBooleans = transformBooleans;
  FAllowUnknownTypes = allowUnknownTypes;
  FSetupParameters = setupParameters;
  if (expression != nullptr) VerifyToken(expression, nullptr);
}

// Turns a bare value that stands as a condition into a comparison: active AND x > 1 becomes
// (active = TRUE) AND x > 1. The token keeps its address and becomes the "=" node, so its parent
// and the caller's root pointer stay valid, while the old content moves into a new left operand.
void TVARNEXExprVerifier::TransformBooleanToken(TVARNEXExprToken* token) {
  if (!FTransformBooleans) return;
  const uint8_t t = token->DataType();
  if (t != dtBoolean && !IsIntOrLarge(t)) return;
  TVARNEXExprToken* parent = token->UpperExpToken();
  // A root without a parent counts as a condition. Below any parent except NOT, AND and OR the
  // value stays as it is. This also stops a second verification from wrapping it again, since the
  // moved value then sits under "=".
  if (parent != nullptr) {
    const bool logical = (parent->TokenType() == etUNARY && parent->TokenOperator() == eoNOT) ||
                         (parent->TokenType() == etBINARY &&
                          (parent->TokenOperator() == eoAND || parent->TokenOperator() == eoOR));
    if (!logical) return;
  }
  auto* copy = new TVARNEXExprToken;
  copy->Copy(*token);
  copy->SetLine(token->Line());
  copy->SetColumn(token->Column());
  copy->SetFunctionDefinition(token->FunctionDefinition());
  // The operands and arguments now belong to the copy, so their parent links have to move from the
  // token to it as well.
  copy->SetUpperExpToken(token);
  for (int i = 0; i < copy->ArgumentCount(); ++i)
    if (TVARNEXExprToken* a = copy->GetArgumentExpToken(i)) a->SetUpperExpToken(copy);
  if (copy->LeftExpToken()) copy->LeftExpToken()->SetUpperExpToken(copy);
  if (copy->RightExpToken()) copy->RightExpToken()->SetUpperExpToken(copy);
  auto* truth = new TVARNEXExprToken;
  truth->SetTokenType(etCONST);
  truth->SetTokenLiteral("TRUE");
  SetType(truth, dtBoolean, 0, 2);
  truth->Value()[0] = 1;
  truth->SetLine(token->Line());
  truth->SetColumn(token->Column());
  truth->SetUpperExpToken(token);
  // Without this the token and its copy would both hold the same arguments, and FreeExpression
  // would delete them twice.
  token->ArgumentExpTokens().Clear();
  token->SetTokenType(etBINARY);
  token->SetTokenOperator(eoEQ);
  token->SetTokenLiteral("=");
  // Whatever described the old value is wiped; otherwise the "=" node would still carry a column
  // name, a parameter mark, a NULL flag or a function.
  token->SetFieldName("");
  token->SetIsParameter(false);
  token->SetIsNull(false);
  token->SetFunctionDefinition(nullptr);
  SetType(token, dtBoolean, 0, 2);
  token->SetLeftExpToken(copy);
  token->SetRightExpToken(truth);
}

void TVARNEXExprVerifier::VerifyToken(TVARNEXExprToken* token, TVARNEXExprToken* parent) {
  // Set before anything else, because TransformBooleanToken decides by the parent.
  token->SetUpperExpToken(parent);
  const bool au = FAllowUnknownTypes, sp = FSetupParameters;
  TVARNEXExprToken* l = token->LeftExpToken();
  TVARNEXExprToken* r = token->RightExpToken();
  switch (token->TokenType()) {
    case etUNARY:
      if (l == nullptr) return;
      VerifyToken(l, token);
      l = token->LeftExpToken();
      CheckUnaryTypes(token->TokenOperator(), l, au);
      // A sign keeps the operand's type, size and decimals.
      if (token->TokenOperator() == eoNOT) SetType(token, dtBoolean, 0, 2);
      else SetType(token, l->DataType(), l->SubType(), l->DataSize(), l->DataDecimals());
      return;
    case etBINARY:
    case etCOMPARE: {
      // A node with a missing operand is left untyped and reports no error.
      if (l == nullptr || r == nullptr) return;
      VerifyToken(l, token);
      VerifyToken(r, token);
      l = token->LeftExpToken();
      r = token->RightExpToken();
      // Either side may be the string constant, so both directions are tried. At most one of them
      // acts, as the other operand must already be a date kind.
      VerifyDateTimeLiteral(l, r);
      VerifyDateTimeLiteral(r, l);
      const TVARNEXExprOperator op = token->TokenOperator();
      CheckBinaryTypes(op, l, r, au, sp);
      // Taken only after the check, which may have given a parameter its type.
      const uint8_t type = BinaryResultType(op, *l, *r);
      token->SetDataType(type);
      token->SetSubType(BinaryResultSubType(op, *l, *r));
      token->SetDataDecimals(0);
      if (op == eoADD && IsText(l->DataType()) && IsText(r->DataType())) {
        // Both sizes count a terminator and the result needs just one: 21 + 11 - 1 gives 31. The
        // sum is made in 64 bits so that two large sizes cannot overflow before the cap applies.
        token->SetDataSize(int32_t(std::min<int64_t>(int64_t(l->DataSize()) + r->DataSize() - 1, kMaxEvaluatedTextSize)));
      } else if (type == dtBCD) {
        token->SetDataSize(34);
        // The larger scale wins, so 2 and 4 decimals give 4.
        token->SetDataDecimals(std::max(l->DataDecimals(), r->DataDecimals()));
      } else if (type != 0) {
        token->SetDataSize(SizeOfType(type));
      }
      return;
    }
    case etEXTBINARY: {
      const TVARNEXExprOperator op = token->TokenOperator();
      TVARNEXExprToken* value = token->GetArgumentExpToken(0);
      if (value == nullptr) return;
      if (op == eoLIKE || op == eoNOTLIKE) {
        for (int i = 0; i < token->ArgumentCount(); ++i)
          if (TVARNEXExprToken* a = token->GetArgumentExpToken(i)) VerifyToken(a, token);
        value = token->GetArgumentExpToken(0);
        TVARNEXExprToken* pattern = token->GetArgumentExpToken(1);
        // The value and its pattern can give each other a type, but further arguments take none
        // from them.
        if (sp && pattern != nullptr) CheckBinaryParamTypes(value, pattern);
        for (int i = 0; i < token->ArgumentCount(); ++i) CheckStringTypes(token->GetArgumentExpToken(i), au);
      } else {
        VerifyToken(value, token);
        value = token->GetArgumentExpToken(0);
        for (int i = 1; i < token->ArgumentCount(); ++i) {
          TVARNEXExprToken* a = token->GetArgumentExpToken(i);
          if (a == nullptr) continue;
          VerifyToken(a, token);
          a = token->GetArgumentExpToken(i);
          VerifyDateTimeLiteral(value, a);
          VerifyDateTimeLiteral(a, value);
          // Each further argument is held against the value as if by "=", so x IN (1, 2) is
          // checked like x = 1 and x = 2. An untyped parameter as the value takes its type from
          // the first argument and is judged by that type from then on.
          CheckBinaryTypes(eoEQ, value, a, au, sp);
        }
      }
      SetType(token, dtBoolean, 0, 2);
      return;
    }
    case etFIELD:
      // The name "*" stands for no single column and is not looked up.
      if (token->FieldName() != "*" && FOnVerifyField) {
        if (!FOnVerifyField(token)) {
          TVARNEXTokenTypeSet s;
          s.set(etFIELD);
          ExpectedTokenTypesError(token, s);
        }
      }
      // Follows the lookup, since the choice to transform depends on the token's data type.
      TransformBooleanToken(token);
      return;
    case etCONST:
      TransformBooleanToken(token);
      return;
    case etFUNC:
      // The arguments come first because VerifyFunction derives the result from their types.
      for (int i = 0; i < token->ArgumentCount(); ++i)
        if (TVARNEXExprToken* a = token->GetArgumentExpToken(i)) VerifyToken(a, token);
      VerifyFunction(token);
      return;
    default:
      return;
  }
}

void TVARNEXExprVerifier::VerifyCommonType(TVARNEXExprToken* token, const std::string& name, int first, int last) {
  // A shorter argument list narrows the range; if nothing is left of it, the token keeps its type.
  last = std::min(last, token->ArgumentCount() - 1);
  if (first > last) return;
  bool anyValue = false;
  for (int i = first; i <= last; ++i) {
    const TVARNEXExprToken* a = token->GetArgumentExpToken(i);
    if (a != nullptr && !a->IsNull()) anyValue = true;
  }
  if (!anyValue)
    GeneralError(token->GetArgumentExpToken(first),
                 "At least one of the " + name + " expression arguments must be a non-NULL value");
  // Only neighbours are compared, first with second, second with third. Converting date literals
  // in both directions before each check lets a date beside a string constant turn that constant
  // into a date for the next pair.
  for (int i = first; i < last; ++i) {
    TVARNEXExprToken* a = token->GetArgumentExpToken(i);
    TVARNEXExprToken* b = token->GetArgumentExpToken(i + 1);
    VerifyDateTimeLiteral(a, b);
    VerifyDateTimeLiteral(b, a);
    // Unknown types are allowed here whatever the flag says, so an untyped argument among typed
    // ones passes.
    CheckArgumentTypes(a, b, true, FSetupParameters);
  }
  const TVARNEXExprToken* f = token->GetArgumentExpToken(first);
  SetType(token, f->DataType(), f->SubType(), f->DataSize(), f->DataDecimals());
  for (int i = first; i <= last; ++i) {
    const TVARNEXExprToken* a = token->GetArgumentExpToken(i);
    // Starting from the first argument, one with a larger size or more decimals replaces the whole
    // type. SmallInt and LargeInt, of 2 and 8 bytes, give LargeInt; strings of 11 and 21 give 21.
    if (a != nullptr && (a->DataSize() > token->DataSize() || a->DataDecimals() > token->DataDecimals()))
      SetType(token, a->DataType(), a->SubType(), a->DataSize(), a->DataDecimals());
  }
  TransformBooleanToken(token);
}

void TVARNEXExprVerifier::VerifyFunction(TVARNEXExprToken* token) {
  const bool au = FAllowUnknownTypes, sp = FSetupParameters;
  auto arg = [&](int i) { return token->GetArgumentExpToken(i); };
  // Missing arguments arrive as nil, which the checks, ParamDefault and TypeFrom accept.
  TVARNEXExprToken* a0 = arg(0);
  TVARNEXExprToken* a1 = arg(1);
  TVARNEXExprToken* a2 = arg(2);
  // Goes one integer type up so that a total has more room than a single value: SmallInt and Word
  // become Integer, Integer becomes LargeInt. An unknown type counts as Float, and the remaining
  // types keep their own.
  auto sumType = [&](TVARNEXExprToken* a) {
    const uint8_t t = a ? a->DataType() : 0;
    if (t == dtSmallInt || t == dtWord) SetType(token, dtInteger, 0, 4);
    else if (t == dtInteger) SetType(token, dtLargeInt, 0, 8);
    else if (t == 0) SetType(token, dtFloat, 0, 8);
    else SetType(token, t, a->SubType(), a->DataSize(), a->DataDecimals());
  };
  switch (token->TokenOperator()) {
    case eoSUM: case eoRUNSUM:
      CheckNumericTypes(a0, au);
      return sumType(a0);
    case eoAVG:
      CheckNumericDateTimeTypes(a0, au);
      return sumType(a0);
    // The argument is not checked, so COUNT takes any type.
    case eoCOUNT:
      return SetType(token, dtInteger, 0, 4);
    case eoMIN: case eoMAX:
      CheckStringNumericDateTimeTypes(a0, au);
      if (a0 == nullptr || a0->DataType() == 0) return SetType(token, dtFloat, 0, 8);
      // The result is a value and no longer a counting column, so stAutoInc is dropped; other sub
      // types stay.
      return SetType(token, a0->DataType(), a0->SubType() == stAutoInc ? 0 : a0->SubType(), a0->DataSize(),
                     a0->DataDecimals());
    case eoSTDDEV:
      CheckNumericTypes(a0, au);
      return SetType(token, dtFloat, 0, 8);
    case eoLIST:
      CheckStringTypes(a0, au);
      CheckStringTypes(a1, au);
      return SetType(token, dtBlob, stMemo, a0 ? std::max(a0->DataSize(), 1) : 1);
    case eoUPPER: case eoLOWER: case eoLENGTH:
      // As in the cases below, the default type comes before the check that would refuse an
      // untyped parameter.
      ParamDefault(a0, dtString, 512);
      CheckStringTypes(a0, au);
      if (token->TokenOperator() == eoLENGTH) return SetType(token, dtInteger, 0, 4);
      return TypeFrom(token, a0);
    case eoSUBSTRING:
      ParamDefault(a0, dtString, 512);
      ParamDefault(a1, dtInteger, 4);
      ParamDefault(a2, dtInteger, 4);
      CheckStringTypes(a0, au);
      CheckIntegerTypes(a1, au);
      CheckIntegerTypes(a2, au);
      // The size of the whole source text is kept, as an upper limit for any part of it.
      return TypeFrom(token, a0);
    case eoREPLACE:
      for (TVARNEXExprToken* a : {a0, a1, a2}) ParamDefault(a, dtString, 512);
      for (TVARNEXExprToken* a : {a0, a1, a2}) CheckStringTypes(a, au);
      // Type and size follow the third argument, not the first.
      return TypeFrom(token, a2);
    case eoPOS: case eoOCCURS:
      ParamDefault(a0, dtString, 512);
      ParamDefault(a1, dtString, 512);
      CheckStringTypes(a0, au);
      CheckStringTypes(a1, au);
      return SetType(token, dtInteger, 0, 4);
    case eoTRIMLEADING: case eoTRIMTRAILING: case eoTRIMBOTH:
      ParamDefault(a0, dtString, 512);
      ParamDefault(a1, dtString, 512);
      CheckStringTypes(a0, au);
      CheckStringTypes(a1, au);
      // Here the second argument decides the type, the first being only the text printed right
      // after LEADING, TRAILING or BOTH.
      return TypeFrom(token, a1);
    case eoLEFT: case eoRIGHT: case eoREPEAT: {
      ParamDefault(a0, dtString, 512);
      ParamDefault(a1, dtInteger, 4);
      CheckStringTypes(a0, au);
      CheckIntegerTypes(a1, au);
      TypeFrom(token, a0);
      // Only a constant count gives a size in advance; otherwise the size of the text stays. Size
      // 11 repeated 3 times gives 10 * 3 + 1 = 31, the terminator counted once. A negative count
      // is taken as 0 and gives 1.
      if (token->TokenOperator() == eoREPEAT && a0 != nullptr && a1 != nullptr && a1->TokenType() == etCONST) {
        const int64_t count = std::max<int64_t>(IntegerOf(*a1), 0);
        const int64_t size = std::clamp<int64_t>((int64_t(a0->DataSize()) - 1) * count + 1, 1, kMaxEvaluatedTextSize);
        token->SetDataSize(int32_t(size));
      }
      return;
    }
    case eoCONCAT:
      ParamDefault(a0, dtString, 512);
      ParamDefault(a1, dtString, 512);
      CheckStringTypes(a0, au);
      CheckStringTypes(a1, au);
      if (a0 == nullptr || a1 == nullptr) return;
      // Typed exactly like text joined with "+", size formula included; a change to one belongs in
      // the other.
      return SetType(token, BinaryResultType(eoADD, *a0, *a1), BinaryResultSubType(eoADD, *a0, *a1),
                     int32_t(std::min<int64_t>(int64_t(a0->DataSize()) + a1->DataSize() - 1, kMaxEvaluatedTextSize)));
    case eoCAST:
      // The size first, so that a bad length is reported as such (also for WIDECHAR,
      // which no type check admits).
      VerifyDataTypeToken(token);
      // Parameters and NULL constants can be cast to any type, so the check of source against
      // target is skipped for them.
      if (a0 != nullptr && !a0->IsParameter() && !(a0->TokenType() == etCONST && a0->IsNull()))
        CheckCastTypes(a0, token, au);
      return TransformBooleanToken(token);
    case eoEXTRACTYEAR: case eoEXTRACTMONTH: case eoEXTRACTWEEK: case eoEXTRACTDAY: case eoEXTRACTDAYOFWEEK:
    case eoEXTRACTDAYOFYEAR: case eoEXTRACTHOUR: case eoEXTRACTMINUTE: case eoEXTRACTSECOND: case eoEXTRACTMSECOND:
      if (a0 != nullptr && a0->TokenType() == etCONST && a0->DataType() == dtString && !a0->IsNull() &&
          !a0->IsParameter()) {
        bool converted = false;
        // Tries the kinds in this order and keeps the first that accepts the text. Each attempt
        // starts from a fresh copy, because the conversion writes into the buffer.
        for (uint8_t type : {dtDate, dtTime, dtTimeStamp}) {
          char buffer[kConvertBufferSize] = {};
          const std::string_view text = TextOf(*a0);
          std::memcpy(buffer, text.data(), std::min(text.size(), sizeof(buffer) - 1));
          if (SQLTextToStoredDateTime(buffer, sizeof(buffer), type)) {
            SetType(a0, type, 0, SizeOfType(type));
            std::memcpy(a0->Value(), buffer, size_t(SizeOfType(type)));
            converted = true;
            break;
          }
        }
        if (!converted) ExpectedTypesError(a0, kDateKinds, kSub0);
      }
      ParamDefault(a0, dtTimeStamp, 8);
      CheckDateTimeTypes(a0, au);
      return SetType(token, dtInteger, 0, 4);
    case eoMSECSYEARS: case eoMSECSDAYS: case eoMSECSHOURS: case eoMSECSMINS: case eoMSECSSECS: case eoMSECSMSECS:
      ParamDefault(a0, dtLargeInt, 8);
      CheckNumericTypes(a0, au);
      return SetType(token, dtInteger, 0, 4);
    case eoIF:
      CheckBooleanTypes(a0, au);
      // The condition is argument 0 and may be Boolean or integer; only the two results need a
      // common type.
      return VerifyCommonType(token, "IF", 1, 2);
    case eoCOALESCE:
      return VerifyCommonType(token, "COALESCE", 0, token->ArgumentCount() - 1);
    case eoIFNULL:
      // Argument 0 is left out, so its type puts no limit on the two results.
      return VerifyCommonType(token, "IFNULL", 1, 2);
    case eoNULLIF:
      VerifyCommonType(token, "NULLIF", 0, 1);
      // VerifyCommonType may just have turned the token into a "=" node, which must not receive
      // the argument. The test for an empty slot adds the work constant only once when a tree is
      // verified again.
      if (token->TokenType() == etFUNC && token->GetArgumentExpToken(2) == nullptr) {
        auto* work = new TVARNEXExprToken;
        work->SetTokenType(etCONST);
        SetType(work, dtBoolean, 0, 2);
        work->SetUpperExpToken(token);
        token->SetArgumentExpToken(2, work);
      }
      return;
    case eoCASE:
      // Arguments were verified before, so the second one already carries its common type.
      if (a1 != nullptr) SetType(token, a1->DataType(), a1->SubType(), a1->DataSize(), a1->DataDecimals());
      return;
    case eoCASEOPTION:
      for (int i = 0; i < token->ArgumentCount(); ++i) CheckBooleanTypes(arg(i), au);
      return;
    case eoCASERESULT:
      return VerifyCommonType(token, "CASE..THEN", 0, token->ArgumentCount() - 1);
    case eoABS:
      ParamDefault(a0, dtFloat, 8);
      CheckNumericTypes(a0, au);
      if (a0 != nullptr) SetType(token, a0->DataType(), a0->SubType(), a0->DataSize(), a0->DataDecimals());
      return;
    case eoROUND: case eoTRUNCATE:
      ParamDefault(a0, dtFloat, 8);
      ParamDefault(a1, dtInteger, 4);
      CheckNumericTypes(a0, au);
      CheckIntegerTypes(a1, au);
      if (a0 != nullptr) SetType(token, a0->DataType(), a0->SubType(), a0->DataSize(), a0->DataDecimals());
      return;
    case eoMOD:
      // Both operands are tested as integers before CheckBinaryTypes, which can infer a
      // parameter's type from the other side. Hence an untyped parameter gets that far only when
      // unknown types are allowed.
      CheckIntegerTypes(a0, au);
      CheckIntegerTypes(a1, au);
      if (a0 == nullptr || a1 == nullptr) return;
      CheckBinaryTypes(eoMOD, a0, a1, au, sp);
      return SetType(token, BinaryResultType(eoMOD, *a0, *a1), BinaryResultSubType(eoMOD, *a0, *a1),
                     SizeOfType(BinaryResultType(eoMOD, *a0, *a1)));
    case eoACOS: case eoASIN: case eoATAN: case eoCOS: case eoCOT: case eoDEGREES: case eoEXP: case eoLOG:
    case eoLOG10: case eoRADIANS: case eoSIN: case eoSQRT: case eoTAN:
      ParamDefault(a0, dtFloat, 8);
      CheckNumericTypes(a0, au);
      return SetType(token, dtFloat, 0, 8);
    case eoATAN2: case eoPOWER:
      ParamDefault(a0, dtFloat, 8);
      ParamDefault(a1, dtFloat, 8);
      CheckNumericTypes(a0, au);
      CheckNumericTypes(a1, au);
      return SetType(token, dtFloat, 0, 8);
    case eoCEILING: case eoFLOOR:
      ParamDefault(a0, dtFloat, 8);
      CheckNumericTypes(a0, au);
      // LargeInt even for a Float or BCD argument.
      return SetType(token, dtLargeInt, 0, 8);
    case eoPI:
      return SetType(token, dtFloat, 0, 8);
    case eoRAND:
      ParamDefault(a0, dtInteger, 4);
      CheckIntegerTypes(a0, au);
      return SetType(token, dtFloat, 0, 8);
    case eoSIGN:
      ParamDefault(a0, dtFloat, 8);
      CheckNumericTypes(a0, au);
      return SetType(token, dtInteger, 0, 4);
    case eoTEXTSEARCH: case eoTEXTOCCURS:
      ParamDefault(a0, dtString, 512);
      CheckStringTypes(a0, au);
      CheckStringTypes(a1, au);
      // The text to search must be a column, not just any string expression.
      CheckFieldTokenType(a1);
      if (token->TokenOperator() == eoTEXTOCCURS) return SetType(token, dtInteger, 0, 4);
      SetType(token, dtBoolean, 0, 2);
      return TransformBooleanToken(token);
    case eoLASTAUTOINC: case eoIDENTCURRENT:
      ParamDefault(a0, dtString, 512);
      CheckStringTypes(a0, au);
      CheckConstantTokenType(a0);
      SetType(token, dtInteger, 0, 4);
      // The table is added only while the token has no data source, so verifying the tree again
      // does not add it twice.
      if (token->DataSource() == nullptr && a0 != nullptr)
        token->SetDataSource(ExprServices().AddExtraTable(FOwner, std::string(TextOf(*a0))));
      return;
    case eoCUSTOMFUNC: {
      TVARNEXExprServices& services = ExprServices();
      const TVARNEXFunctionDefinition* def = services.FunctionDefinitionByName(token->TokenLiteral());
      // A name without a definition raises no error here; its arguments are simply not held
      // against a signature.
      if (def != nullptr) {
        token->SetFunctionDefinition(def);
        const TVARNEXFunctionSignature sig = services.DescribeFunction(def);
        // Stops at the shorter of the two lists, so surplus arguments and surplus parameters are
        // not compared.
        for (int i = 0; i < token->ArgumentCount() && i < int(sig.Params.size()); ++i) {
          TVARNEXExprToken* a = arg(i);
          if (a == nullptr) continue;
          TVARNEXExprToken work;
          work.SetDataType(sig.Params[size_t(i)].first);
          work.SetSubType(sig.Params[size_t(i)].second);
          work.SetLine(a->Line());
          work.SetColumn(a->Column());
          work.SetTokenLiteral(a->TokenLiteral());
          CheckArgumentTypes(&work, a, au, sp);
        }
      }
      return TransformBooleanToken(token);
    }
    default:
      return;
  }
}

}  // namespace varnex
