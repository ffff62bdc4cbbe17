// TVARNEXExprVerifier: checks and types an expression tree built by the parser before it
// is prepared or evaluated. Walking from the leaves up it checks operand types against the
// engine's type rules, sets every node's DataType, SubType, DataSize and DataDecimals,
// resolves columns through OnVerifyField, types parameter markers from their position,
// turns string constants compared with dates, times and timestamps into stored values,
// and optionally rewrites boolean leaves that stand as conditions into "x = TRUE".
//
// A server re-derives field types here from its own tables: trees unpacked from a peer
// must be verified again before evaluation.
//
// Errors are raised through RaiseSupportError with ErrorCode, the failing token's line
// and column, the message, ErrorTableName and ErrorDBName; the tree keeps the types set
// so far. One verifier belongs to one owner and its thread; no lock.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/support/varnexlb_base.h"
#include "engine/support/varnexlb_errorhook.h"
#include "engine/support/varnexlb_exprtoken.h"

namespace varnex {

using TVARNEXDataTypeSet = std::bitset<256>;
using TVARNEXTokenTypeSet = std::bitset<16>;

// Fills a field token's number, data type, sub type, size and decimals; false when the
// column does not exist.
using TVARNEXVerifyFieldEvent = std::function<bool(TVARNEXExprToken* fieldToken)>;

// "NULL, Date, Time, or Timestamp expression" and the like.
std::string TypeListText(const TVARNEXDataTypeSet& dataTypes, const TVARNEXDataTypeSet& subTypes);
// "column name or constant value" and the like.
std::string TokenTypeListText(const TVARNEXTokenTypeSet& tokenTypes);

class TVARNEXExprVerifier : public TVARNEXBaseObject, public TVARNEXErrorSettings {
 public:
  explicit TVARNEXExprVerifier(TVARNEXBaseObject* owner) : FOwner(owner) {}

  TVARNEXBaseObject* Owner() const { return FOwner; }
  const TVARNEXVerifyFieldEvent& OnVerifyField() const { return FOnVerifyField; }
  void SetOnVerifyField(TVARNEXVerifyFieldEvent v) { FOnVerifyField = std::move(v); }

  // A cursor passes transformBooleans and allowUnknownTypes; SQL passes transformBooleans
  // for conditions and setupParameters where parameters take their neighbours' types.
  // Without allowUnknownTypes every untyped operand fails its check, the NULL of
  // "x IS NULL" and "x = NULL" included.
  void VerifyExpression(TVARNEXExprToken* expression, bool transformBooleans, bool allowUnknownTypes,
                        bool setupParameters);

  // ---- Checks (raise ExpectedTypesError) ------------------------------------------------
  void CheckTypes(TVARNEXExprToken* expToken, const TVARNEXDataTypeSet& validDataTypes,
                  const TVARNEXDataTypeSet& validSubTypes, bool allowUnknownTypes);
  void CheckStringTypes(TVARNEXExprToken* t, bool allowUnknownTypes);
  void CheckBlobTypes(TVARNEXExprToken* t, bool allowUnknownTypes);
  void CheckStringNumericDateTimeTypes(TVARNEXExprToken* t, bool allowUnknownTypes);
  void CheckBooleanTypes(TVARNEXExprToken* t, bool allowUnknownTypes);
  void CheckNumericTypes(TVARNEXExprToken* t, bool allowUnknownTypes);
  void CheckNumericDateTimeTypes(TVARNEXExprToken* t, bool allowUnknownTypes);
  void CheckIntegerTypes(TVARNEXExprToken* t, bool allowUnknownTypes);
  void CheckDateTimeTypes(TVARNEXExprToken* t, bool allowUnknownTypes);
  void CheckUnaryTypes(TVARNEXExprOperator op, TVARNEXExprToken* left, bool allowUnknownTypes);
  void CheckBinaryTypes(TVARNEXExprOperator op, TVARNEXExprToken* left, TVARNEXExprToken* right,
                        bool allowUnknownTypes, bool setupParameters);
  void CheckBinaryParamTypes(TVARNEXExprToken* left, TVARNEXExprToken* right);
  void CheckArgumentTypes(TVARNEXExprToken* left, TVARNEXExprToken* right, bool allowUnknownTypes,
                          bool setupParameters);
  void CheckArgumentParamTypes(TVARNEXExprToken* left, TVARNEXExprToken* right);
  void CheckCastTypes(TVARNEXExprToken* source, TVARNEXExprToken* dest, bool allowUnknownTypes);
  void CheckFieldTokenType(TVARNEXExprToken* t);
  void CheckConstantTokenType(TVARNEXExprToken* t);
  void CheckFieldConstantTokenType(TVARNEXExprToken* t);
  // Sizes a data type token (CAST target, column definition) from its arguments 1 and 2.
  void VerifyDataTypeToken(TVARNEXExprToken* expToken);
  // A string constant right of a date, time or timestamp becomes that type's stored value.
  void VerifyDateTimeLiteral(TVARNEXExprToken* leftToken, TVARNEXExprToken* rightToken);

  // ---- Errors (never return) ------------------------------------------------------------
  [[noreturn]] void ExpectedTypesError(TVARNEXExprToken* expToken, const TVARNEXDataTypeSet& dataTypes,
                                       const TVARNEXDataTypeSet& subTypes);
  [[noreturn]] void ExpectedExpressionError(TVARNEXExprToken* expToken, const std::string& expected);
  [[noreturn]] void ExpectedTokenTypesError(TVARNEXExprToken* expToken, const TVARNEXTokenTypeSet& tokenTypes);
  [[noreturn]] void GeneralError(int32_t line, int32_t column, const std::string& message);
  [[noreturn]] void GeneralError(TVARNEXExprToken* expToken, const std::string& message);

 private:
  void CheckRightByLeft(TVARNEXExprToken* left, TVARNEXExprToken* right, bool allowUnknownTypes, bool ordering,
                        bool arguments);
  void VerifyToken(TVARNEXExprToken* token, TVARNEXExprToken* parent);
  void VerifyFunction(TVARNEXExprToken* token);
  void VerifyCommonType(TVARNEXExprToken* token, const std::string& name, int first, int last);
  void TransformBooleanToken(TVARNEXExprToken* token);

  TVARNEXBaseObject* FOwner;
  TVARNEXVerifyFieldEvent FOnVerifyField;
  bool FTransformBooleans = false;
  bool FAllowUnknownTypes = false;
  bool FSetupParameters = false;
};

uint8_t BinaryResultType(TVARNEXExprOperator op, const TVARNEXExprToken& left, const TVARNEXExprToken& right);
uint8_t BinaryResultSubType(TVARNEXExprOperator op, const TVARNEXExprToken& left, const TVARNEXExprToken& right);

}  // namespace varnex
