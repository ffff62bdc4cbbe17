/*
 * Scans zero-terminated import text one token at a time, without copying it. NextToken moves FPtr
 * past a token and leaves FTokenPtr on its start, so the text between the two is the token until
 * the next call. The token readers and checks work on that span together with FToken. FCurLine and
 * FLinePtr give errors their line and column.
 */
#include "engine/support/varnexlb_importparser.h"

#include "engine/support/varnexlb_text.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

// Restarts line counting at 1, so SetCurLine has to come after this call. With null text NextToken
// reports itEnd.
void TVARNEXImportParser::SetExpression(const char* text) {
  FExpression = FPtr = FTokenPtr = FStringPtr = FLinePtr = text;
  FToken = itEnd;
  FCurLine = 1;
}

void TVARNEXImportParser::SkipBlanks() {
  while (*FPtr == ' ') ++FPtr;
}

// Call it after the break is consumed and before the next token is read, because FPtr becomes
// column 1 of the new line.
void TVARNEXImportParser::IncLine() {
  ++FCurLine;
  FLinePtr = FPtr;
}

uint8_t TVARNEXImportParser::NextToken() {
  if (FPtr == nullptr) return FToken = itEnd;
  SkipBlanks();
  FTokenPtr = FPtr;
  const char c = *FPtr;
  if (c == 0) return FToken = itEnd;
  if (c == '\'' || c == '"') {
    FToken = c == '\'' ? itSingleQuoted : itDoubleQuoted;
    ++FPtr;
    for (;;) {
      if (*FPtr == 0 || (!FQuotedLineBreaks && (*FPtr == '\r' || *FPtr == '\n'))) ExpectedTokenError(c);
      if (*FPtr == '\n') {
        // The line start now lies behind FTokenPtr, so CurColumn reports 1 for this token.
        ++FCurLine;
        FLinePtr = FPtr + 1;
      }
      if (*FPtr == c) {
        // Reading FPtr[1] stays in bounds, as FPtr[0] is a quote and not the closing zero.
        if (FPtr[1] == c) {
          FPtr += 2;
          continue;
        }
        ++FPtr;
        FStringPtr = FPtr;
        return FToken;
      }
      ++FPtr;
    }
  }
  // An empty field yields no value token: "a,,b" gives value, delimiter, delimiter, value.
  if (c == '\r' || c == '\n' || c == FFieldDelimiter) {
    ++FPtr;
    return FToken = uint8_t(c);
  }
  while (*FPtr != 0 && *FPtr != '\r' && *FPtr != '\n' && *FPtr != FFieldDelimiter) ++FPtr;
  return FToken = itValue;
}

std::string TVARNEXImportParser::TokenLiteralString() const {
  if (FTokenPtr == nullptr) return {};
  return std::string(FTokenPtr, size_t(FPtr - FTokenPtr));
}

std::string TVARNEXImportParser::TokenAsString() const {
  const std::string s = TokenLiteralString();
  if ((FToken == itSingleQuoted || FToken == itDoubleQuoted) && s.size() >= 2)
    return UndoubleQuotes(FToken == itSingleQuoted ? '\'' : '"', s.substr(1, s.size() - 2));
  return UndoubleQuotes(0, s);
}

// A quoted text fails here whatever it contains, which keeps a bare word apart from the same word
// given as data.
bool TVARNEXImportParser::CheckTokenSymbol(const std::string& value) const {
  return FToken == itValue && SameTextValues(TokenAsString(), value);
}

bool TVARNEXImportParser::CheckTokenString(const std::string& value) const {
  return (FToken == itSingleQuoted || FToken == itDoubleQuoted) && SameTextValues(TokenAsString(), value);
}

void TVARNEXImportParser::Raise(const std::string& message) {
  RaiseInContext(message, uint32_t(FCurLine), uint32_t(CurColumn()));
}

void TVARNEXImportParser::ExpectedTokenError(char expectedToken) {
  const std::string expected(1, expectedToken);
  const char first = FTokenPtr != nullptr ? *FTokenPtr : 0;
  if (first == 0 || first == '\r' || first == '\n') Raise("Missing " + expected);
  Raise("Expected " + expected + " but instead found " + TokenLiteralString());
}

void TVARNEXImportParser::ExpectedExpressionError(const std::string& expectedExpression) {
  if (FToken == itEnd) Raise("Missing " + expectedExpression);
  Raise("Expected " + expectedExpression + " but instead found " + TokenLiteralString());
}

void TVARNEXImportParser::InvalidExpressionError() {
  Raise("Invalid expression " + TokenLiteralString() + " found ");
}

void TVARNEXImportParser::InvalidError(const std::string& invalidMessage) { Raise(invalidMessage); }

}  // namespace varnex
