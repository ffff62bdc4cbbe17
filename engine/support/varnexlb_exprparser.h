// TVARNEXExprParser: the tokenizer and recursive-descent parser of the engine's
// expression language (filters, SQL expressions and data types).
//
// A cursor owns one for its filter (error code 10051, context "filter expression",
// options pmAllowExtPredicates); a statement manager owns one for its statement (error
// code 11949, context "SQL statement") and drives the tokenizer itself between the
// expression levels. Every parse error is raised through RaiseSupportError with the
// parser's ErrorCode, line and column, message, table and database. A failed parse
// frees the partial tree; the parser keeps its text and position and stays usable.
//
// Client text is outside input: nesting ("(", NOT, signs, function arguments, CASE)
// deeper than kMaxParseNesting levels, or a tree deeper than kMaxParseTreeDepth nodes
// (long operator chains), raises the parse error "Expression nested too deeply",
// never exhausts the stack, and keeps every tree packable for the wire.
//
// Grammar, lowest precedence first:
//   e1  e2 { OR e2 }          e5  e6 { (+ | - | "||") e6 }
//   e2  e3 { AND e3 }         e6  e7 { (* | / | MOD) e7 }
//   e3  NOT e4 | e4           e7  + e8 | - e8 | e8
//   e4  e5 [ comparison ]     e8  primary
//
// One parser belongs to one owner and its thread; no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "engine/support/varnexlb_base.h"
#include "engine/support/varnexlb_errorhook.h"
#include "engine/support/varnexlb_exprtoken.h"

namespace varnex {

// Parse options, one bit each (stored in one byte).
enum TVARNEXParseModifier : uint8_t {
  pmAllowAggregates = 1 << 0,
  pmAllowAllFields = 1 << 1,
  pmAllowExtPredicates = 1 << 2,
  pmAllowParameters = 1 << 3,
  pmAllowSubSelects = 1 << 4,
  pmAllowTableQualifier = 1 << 5,
};
using TVARNEXParseModifiers = uint8_t;

// Token kinds of NextToken; any other value is a single character's code.
inline constexpr uint8_t tkEnd = 0;
inline constexpr uint8_t tkIdentifier = 1;
inline constexpr uint8_t tkBracketName = 2;
inline constexpr uint8_t tkString = 3;
inline constexpr uint8_t tkQuotedName = 4;
inline constexpr uint8_t tkCharCode = 5;
inline constexpr uint8_t tkInteger = 6;
inline constexpr uint8_t tkFloat = 7;

inline constexpr int kMaxParseNesting = 128;
inline constexpr int kMaxParseTreeDepth = 1000;

// Error codes of the two callers.
inline constexpr uint16_t kInvalidFilterError = 10051;  // VARNEX_INVALIDFILTER

class TVARNEXExprParser : public TVARNEXBaseObject, public TVARNEXErrorSettings {
 public:
  explicit TVARNEXExprParser(TVARNEXBaseObject* owner);
  ~TVARNEXExprParser() override;

  // ---- Properties ------------------------------------------------------------------------
  TVARNEXBaseObject* Owner() const { return FOwner; }
  TVARNEXBaseObject* ObjectContext() const { return FObjectContext; }
  void SetObjectContext(TVARNEXBaseObject* v) { FObjectContext = v; }
  uint32_t CurLine() const { return FCurLine; }
  int32_t CurColumn() const;
  uint32_t CurSaveTokenLine() const { return FCurSaveTokenLine; }
  int32_t CurSaveTokenColumn() const;
  uint8_t Token() const { return FToken; }
  // The loaded text (without the terminator).
  std::string Expression() const;
  // Offset of the scan position in the loaded text (for a statement parser that reads
  // on from here).
  int32_t Position() const { return FSize == 0 ? 0 : int32_t(FPtr - FExpression); }
  // Offsets of the current token's start and of the end of the token before it (the scan
  // position before the current token's leading blanks and comments).
  int32_t TokenStart() const { return FSize == 0 || FTokenPtr == nullptr ? 0 : int32_t(FTokenPtr - FExpression); }
  int32_t LastTokenEnd() const { return FSize == 0 || FLastPtr == nullptr ? 0 : int32_t(FLastPtr - FExpression); }
  // The loaded text between two offsets (clamped to the text).
  std::string TextRange(int32_t from, int32_t to) const;

  // ---- Text -------------------------------------------------------------------------------
  void ClearExpression();
  // Copies text; positions count from lineOffset and columnOffset. Call NextToken before
  // the first parse call.
  void SetExpression(const std::string& text, uint32_t lineOffset = 1, int32_t columnOffset = 1);

  // ---- Tokenizer --------------------------------------------------------------------------
  uint8_t NextToken();
  void SkipBlanks();
  void SkipComments();
  void NextChar();
  void MarkStatement() { FStatementPtr = FTokenPtr; }
  void MarkExpression() { FExpressionPtr = FTokenPtr; }
  void MarkSaveToken();
  std::string StatementAsString() const;
  std::string ExpressionAsString() const;
  std::string TokenLiteralString() const;
  std::string SaveTokenLiteralString() const;
  std::string TokenAsString() const;
  bool TokenIsSymbol() const { return FToken == tkIdentifier || FToken == tkBracketName || FToken == tkQuotedName; }
  bool TokenIsString() const { return FToken == tkString; }
  bool CheckTokenSymbol(const std::string& value) const;
  bool CheckTokenString(const std::string& value) const;
  bool CheckToken(uint8_t value) const { return FToken == value; }
  void ErrorIfNotToken(uint8_t value);
  void ErrorIfNotSymbol(const std::string& value);
  bool SkipToken(uint8_t value);
  void ErrorIfNotSkipToken(uint8_t value);

  // ---- Errors (never return) ----------------------------------------------------------------
  [[noreturn]] void ExpectedTokenError(char expectedToken);
  [[noreturn]] void ExpectedExpressionError(const std::string& expectedExpression, bool saved = false);
  [[noreturn]] void InvalidExpressionError(bool saved);
  [[noreturn]] void GeneralError(const std::string& message);

  // ---- Parse levels ------------------------------------------------------------------------
  // Each returns a new tree the caller owns (FreeExpression); the current token is the
  // first one not consumed.
  TVARNEXExprToken* ParseExpression1(TVARNEXParseModifiers options);
  TVARNEXExprToken* ParseExpression2(TVARNEXParseModifiers options);
  TVARNEXExprToken* ParseExpression3(TVARNEXParseModifiers options);
  TVARNEXExprToken* ParseExpression4(TVARNEXParseModifiers options);
  TVARNEXExprToken* ParseExpression5(TVARNEXParseModifiers options);
  TVARNEXExprToken* ParseExpression6(TVARNEXParseModifiers options);
  TVARNEXExprToken* ParseExpression7(TVARNEXParseModifiers options);
  TVARNEXExprToken* ParseExpression8(TVARNEXParseModifiers options);
  // Reads a type name with its size or precision and scale (arguments 1 and 2 of
  // fieldToken). False when none is found and ignoreMissing, else the parse error.
  bool ParseDataTypeExpression(TVARNEXExprToken* fieldToken, TVARNEXParseModifiers options, bool ignoreMissing);
  // A new token with the saved token's literal, line and column.
  TVARNEXExprToken* GetNewExpToken();
  void CheckNotAllFields(const TVARNEXExprToken* token);

 private:
  struct NestingGuard;
  struct ParseScope;
  // operatorNode (at the current operator token) takes left and the operand parsed behind
  // the operator; freed with both when that fails.
  TVARNEXExprToken* Chain(TVARNEXExprToken* left, TVARNEXExprToken* operatorNode,
                          const std::function<TVARNEXExprToken*()>& right);
  TVARNEXExprToken* ParseLogical(TVARNEXParseModifiers options, bool isOr);
  TVARNEXExprToken* ParseArithmetic(TVARNEXParseModifiers options, bool additive);
  TVARNEXExprToken* ParsePrimary(TVARNEXParseModifiers options);
  TVARNEXExprToken* ParseKeywordPrimary(TVARNEXParseModifiers options, bool& matched);
  TVARNEXExprToken* ParseField(TVARNEXParseModifiers options);
  TVARNEXExprToken* ParseComparison(TVARNEXExprToken* left, TVARNEXParseModifiers options);
  TVARNEXExprToken* ParseCase(TVARNEXExprToken* node, TVARNEXParseModifiers options);
  TVARNEXExprToken* NewConstant(uint8_t dataType, int32_t size);
  // Records a node's depth (one more than its deepest operand or argument).
  TVARNEXExprToken* Noted(TVARNEXExprToken* node);
  int DepthOf(const TVARNEXExprToken* node) const;
  [[noreturn]] void Raise(const std::string& message, uint32_t line, int32_t column);
  std::string Text(const char* from, const char* to) const { return std::string(from, size_t(to - from)); }
  bool ScanQuoted(char close, bool doubling);

  TVARNEXBaseObject* FOwner;
  TVARNEXBaseObject* FObjectContext = nullptr;
  int32_t FSize = 0;
  char* FExpression = nullptr;
  const char* FPtr = nullptr;
  const char* FTokenPtr = nullptr;
  const char* FSaveTokenPtr = nullptr;
  uint8_t FToken = 0;
  const char* FStringPtr = nullptr;
  const char* FStatementPtr = nullptr;
  const char* FExpressionPtr = nullptr;
  const char* FLastPtr = nullptr;
  uint32_t FCurLine = 0;
  const char* FLinePtr = nullptr;
  uint32_t FCurSaveTokenLine = 0;
  const char* FSaveLinePtr = nullptr;
  int32_t FColumnOffset = 0;
  int FNesting = 0;
  int FOpenParses = 0;
  std::unordered_map<const TVARNEXExprToken*, int> FDepths;
};

}  // namespace varnex
