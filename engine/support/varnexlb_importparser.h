// TVARNEXImportParser: splits delimited import text into value, delimiter and line-break
// tokens for a table import. The caller decides what a line means, calls IncLine after
// each line break it consumes, and keeps the text alive (it is not copied).
//
// Token kinds: 0 end of text; 1 bare value (up to a CR, LF, zero or the delimiter, inner
// and trailing blanks kept); 3 '...' and 4 "..." (a doubled quote is one quote); 10 LF;
// 13 CR; the delimiter's own code. Leading blanks are skipped; quotes count only at a
// token's start. Errors go through RaiseSupportError with ErrorCode (the importer sets
// 11309, context "import data"), the current line and column, table and database.
//
// One tokenizer per import run, used by the importing thread only.
#pragma once

#include <cstdint>
#include <string>

#include "engine/support/varnexlb_base.h"
#include "engine/support/varnexlb_errorhook.h"

namespace varnex {

inline constexpr uint8_t itEnd = 0;
inline constexpr uint8_t itValue = 1;
inline constexpr uint8_t itSingleQuoted = 3;
inline constexpr uint8_t itDoubleQuoted = 4;
inline constexpr uint8_t itLineFeed = 10;
inline constexpr uint8_t itCarriageReturn = 13;

class TVARNEXImportParser : public TVARNEXBaseObject, public TVARNEXErrorSettings {
 public:
  explicit TVARNEXImportParser(TVARNEXBaseObject* owner) : FOwner(owner) {}

  TVARNEXBaseObject* Owner() const { return FOwner; }
  char FieldDelimiter() const { return FFieldDelimiter; }
  void SetFieldDelimiter(char v) { FFieldDelimiter = v; }
  // On: CR and LF may stand inside quoted values (each LF there counts a line).
  void SetQuotedLineBreaks(bool v) { FQuotedLineBreaks = v; }
  // The number of the current line (text handed over in pieces).
  void SetCurLine(int32_t v) { FCurLine = v; }
  const char* TokenPtr() const { return FTokenPtr; }
  uint8_t Token() const { return FToken; }
  int32_t CurLine() const { return FCurLine; }
  int32_t CurColumn() const { return FTokenPtr == nullptr || FTokenPtr < FLinePtr ? 1 : int32_t(FTokenPtr - FLinePtr) + 1; }

  // REQUIRES: text is zero-terminated and outlives the tokenizer's use of it.
  void SetExpression(const char* text);
  uint8_t NextToken();
  void IncLine();
  void SkipBlanks();
  std::string TokenLiteralString() const;
  std::string TokenAsString() const;
  bool CheckTokenSymbol(const std::string& value) const;
  bool CheckTokenString(const std::string& value) const;
  bool CheckToken(uint8_t value) const { return FToken == value; }

  [[noreturn]] void ExpectedTokenError(char expectedToken);
  [[noreturn]] void ExpectedExpressionError(const std::string& expectedExpression);
  [[noreturn]] void InvalidExpressionError();
  [[noreturn]] void InvalidError(const std::string& invalidMessage);

 private:
  [[noreturn]] void Raise(const std::string& message);

  TVARNEXBaseObject* FOwner;
  char FFieldDelimiter = ',';
  bool FQuotedLineBreaks = false;
  const char* FExpression = nullptr;
  const char* FPtr = nullptr;
  const char* FTokenPtr = nullptr;
  uint8_t FToken = 0;
  const char* FStringPtr = nullptr;
  int32_t FCurLine = 0;
  const char* FLinePtr = nullptr;
};

}  // namespace varnex
