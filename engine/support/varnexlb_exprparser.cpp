/*
 * Turns SQL expression text into a tree of TVARNEXExprToken nodes by recursive descent with one
 * token of lookahead. SetExpression copies the text and NextToken scans it; a parse method expects
 * the first token of its phrase to be scanned already and leaves the first token behind it.
 * Control descends from ParseExpression1 (OR) through AND, NOT, comparison, additive,
 * multiplicative and sign levels to ParsePrimary, which climbs back up for nested parts.
 * MarkSaveToken must run before GetNewExpToken, which takes a node's text and position from that
 * mark. Held guards own partial trees, since errors leave by exception.
 */
#include "engine/support/varnexlb_exprparser.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_errorhook.h"
#include "engine/support/varnexlb_exprservices.h"
#include "engine/support/varnexlb_exprtree.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_sqltext.h"
#include "engine/support/varnexlb_text.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

namespace {

// Owns a partial tree until it is handed on; frees it when an error passes.
struct Held {
  TVARNEXExprToken* t = nullptr;
  Held() = default;
  explicit Held(TVARNEXExprToken* token) : t(token) {}
  // Copying is off because two guards over one tree would free it twice.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { FreeExpression(t); }
  TVARNEXExprToken* get() const { return t; }
  TVARNEXExprToken* operator->() const { return t; }
  // Clearing t keeps the destructor from freeing a tree that now has another owner, so a release
  // belongs in the same step as the handover.
  TVARNEXExprToken* release() {
    TVARNEXExprToken* r = t;
    t = nullptr;
    return r;
  }
};

// The terminator counts as a line end, so a scan that stops at line ends also stops at the end of
// the buffer.
bool IsLineEnd(char c) { return c == 0 || c == '\r' || c == '\n'; }

// Changes a to z and nothing else, so keyword lookup gives the same answer under any locale; bytes
// of other letters pass through.
std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// Mask that clears one flag and keeps the rest. It is applied wherever a lone * makes no sense:
// right operands, signed or negated operands, parentheses and most function arguments.
constexpr TVARNEXParseModifiers kNoAllFields = TVARNEXParseModifiers(~pmAllowAllFields);

}  // namespace

// Counts how deep ParseExpression8 is inside itself. Parentheses, call arguments and CASE parts
// recurse through that method, so the count limits the stack they use.
struct TVARNEXExprParser::NestingGuard {
  TVARNEXExprParser& p;
  explicit NestingGuard(TVARNEXExprParser& parser) : p(parser) {
    if (++p.FNesting > kMaxParseNesting) {
      // The destructor does not run for an object whose constructor throws, so the count is taken
      // back by hand before the error.
      --p.FNesting;
      p.GeneralError("Expression nested too deeply");
    }
  }
  ~NestingGuard() { --p.FNesting; }
};

// Open parse calls; the outermost one starts with a fresh depth record, so entries of
// trees already handed out (and maybe freed) never count.
struct TVARNEXExprParser::ParseScope {
  TVARNEXExprParser& p;
  explicit ParseScope(TVARNEXExprParser& parser) : p(parser) {
    if (p.FOpenParses++ == 0) p.FDepths.clear();
  }
  ~ParseScope() { --p.FOpenParses; }
};

TVARNEXExprParser::TVARNEXExprParser(TVARNEXBaseObject* owner) : FOwner(owner) {}

// Frees the text buffer. Trees handed out earlier are untouched and belong to their receivers.
TVARNEXExprParser::~TVARNEXExprParser() { ClearExpression(); }

// Distance from the start of the line plus the offset of that line. After a line break the offset
// is 1, so a token 4 characters into its line is in column 5; the first line uses the offset given
// to SetExpression.
int32_t TVARNEXExprParser::CurColumn() const {
  return FTokenPtr == nullptr ? FColumnOffset : int32_t(FTokenPtr - FLinePtr) + FColumnOffset;
}

int32_t TVARNEXExprParser::CurSaveTokenColumn() const {
  return FSaveTokenPtr == nullptr ? FColumnOffset : int32_t(FSaveTokenPtr - FSaveLinePtr) + FColumnOffset;
}

// FSize counts the terminator, so the text is one shorter; FSize 0 means that no text is set.
std::string TVARNEXExprParser::Expression() const {
  return FSize == 0 ? std::string() : std::string(FExpression, size_t(FSize - 1));
}

// Positions are character indexes, with to exclusive. Both are clamped, from first and then to
// against it, so reversed or outlying ranges give a shorter or empty text: (-3, 2) on "abc" gives
// "ab", and (2, 1) gives "".
std::string TVARNEXExprParser::TextRange(int32_t from, int32_t to) const {
  const int32_t length = FSize == 0 ? 0 : FSize - 1;
  from = std::clamp(from, 0, length);
  to = std::clamp(to, from, length);
  return std::string(FExpression + from, size_t(to - from));
}

void TVARNEXExprParser::ClearExpression() {
  if (FExpression != nullptr) {
    delete[] FExpression;
    FExpression = nullptr;
  }
  // These all point into the buffer just deleted. A null FPtr is also the state in which NextToken
  // reports tkEnd.
  FPtr = FTokenPtr = FStringPtr = FStatementPtr = FExpressionPtr = FLastPtr = FLinePtr = nullptr;
  FSaveTokenPtr = FSaveLinePtr = nullptr;
  FToken = 0;
  FSize = 0;
  FCurLine = 0;
  FNesting = 0;
  FDepths.clear();
}

// Takes a private copy, so the caller's string may go away. lineOffset and columnOffset place the
// text inside a larger statement so that errors report positions there. No token is scanned here:
// the caller needs a NextToken before the first parse method, because those look at FToken
// straight away.
void TVARNEXExprParser::SetExpression(const std::string& text, uint32_t lineOffset, int32_t columnOffset) {
  ClearExpression();
  // The text ends at its first zero, as a zero-terminated text does.
  const size_t n = strnlen(text.data(), text.size());
  // Sizes and columns are kept in int32_t, so the length with its terminator has to fit. The old
  // text is already cleared at this point.
  if (n + 1 > size_t(std::numeric_limits<int32_t>::max())) GeneralError("Expression too long");
  FExpression = new char[n + 1];
  std::memcpy(FExpression, text.data(), n);
  FExpression[n] = 0;
  FSize = int32_t(n + 1);
  FPtr = FTokenPtr = FStringPtr = FLinePtr = FExpression;
  FCurLine = FCurSaveTokenLine = lineOffset;
  FColumnOffset = columnOffset;
}

// ---- Tokenizer ------------------------------------------------------------------------

void TVARNEXExprParser::NextChar() {
  if (*FPtr == 0) return;
  const char c = *FPtr++;
  if (c == '\r' || c == '\n') {
    if (c == '\r' && *FPtr == '\n') ++FPtr;
    ++FCurLine;
    FColumnOffset = 1;
    FLinePtr = FPtr;
  }
}

void TVARNEXExprParser::SkipBlanks() {
  while (*FPtr >= 1 && *FPtr <= 32) NextChar();
}

void TVARNEXExprParser::SkipComments() {
  for (;;) {
    SkipBlanks();
    if (FPtr[0] == '-' && FPtr[1] == '-') {
      while (!IsLineEnd(*FPtr)) ++FPtr;
    } else if (FPtr[0] == '/' && FPtr[1] == '*') {
      // The start position is kept because NextChar changes line, line start and column offset
      // while it looks for the end of the comment.
      const char* start = FPtr;
      const char* startLine = FLinePtr;
      const uint32_t line = FCurLine;
      const int32_t offset = FColumnOffset;
      FPtr += 2;
      while (*FPtr != 0 && !(FPtr[0] == '*' && FPtr[1] == '/')) NextChar();
      if (*FPtr == 0) {
        // Reported at the comment's start.
        FTokenPtr = start;
        FLinePtr = startLine;
        FCurLine = line;
        FColumnOffset = offset;
        FToken = '/';
        ExpectedTokenError('/');
      }
      FPtr += 2;
    } else {
      return;
    }
  }
}

// Scans from the opening delimiter to just behind the closing one. With doubling, two delimiters
// in a row stand for one and do not close, so 'it''s' is one token; brackets are scanned without
// it. Returns false at a line end or the end of the text, so a quoted token cannot span lines.
bool TVARNEXExprParser::ScanQuoted(char close, bool doubling) {
  ++FPtr;
  for (;;) {
    if (IsLineEnd(*FPtr)) return false;
    if (*FPtr == close) {
      if (doubling && FPtr[1] == close) {
        FPtr += 2;
        continue;
      }
      ++FPtr;
      FStringPtr = FPtr;
      return true;
    }
    ++FPtr;
  }
}

// Scans the next token and returns its kind: a tk constant for names, quoted texts, numbers,
// character codes and the end, else the character itself. The token's text is the range from
// FTokenPtr to FPtr. At the end of the text it keeps returning tkEnd.
uint8_t TVARNEXExprParser::NextToken() {
  if (FPtr == nullptr) return FToken = tkEnd;
  // Taken before blanks and comments are skipped, so it marks the end of the previous token.
  // StatementAsString and ExpressionAsString stop here and so leave out the lookahead token.
  FLastPtr = FPtr;
  SkipComments();
  FTokenPtr = FPtr;
  const char c = *FPtr;
  if (c == 0) return FToken = tkEnd;
  if (IsIdentStartChar(c) && uint8_t(c) != 255) {
    ++FPtr;
    while (*FPtr != 0 && uint8_t(*FPtr) != 255 && (IsIdentChar(*FPtr) || IsIdentExtraChar(*FPtr))) ++FPtr;
    return FToken = tkIdentifier;
  }
  if (c == '[' || c == '\'' || c == '"') {
    const char close = c == '[' ? ']' : c;
    FToken = c == '[' ? tkBracketName : (c == '\'' ? tkString : tkQuotedName);
    if (!ScanQuoted(close, c != '[')) ExpectedTokenError(close);
    return FToken;
  }
  if (c == '#') {
    ++FPtr;
    while (IsDigitChar(*FPtr)) ++FPtr;
    return FToken = tkCharCode;
  }
  // A sign belongs to the number only right behind an E: 1E-5 is one token, while 1-5 is three.
  auto exponentSign = [this] { return (*FPtr == '+' || *FPtr == '-') && (FPtr[-1] == 'E' || FPtr[-1] == 'e'); };
  if (IsDigitChar(c)) {
    FToken = tkInteger;
    while (IsDigitChar(*FPtr)) ++FPtr;
    // Deliberately loose: 1.2.3 becomes a single tkFloat token, and whether it is a number is left
    // to ParseFloatText in ParsePrimary.
    while (IsDigitChar(*FPtr) || *FPtr == '.' || *FPtr == 'E' || *FPtr == 'e' || exponentSign()) {
      ++FPtr;
      FToken = tkFloat;
    }
    return FToken;
  }
  // A dot starts a number only before a digit; otherwise it is a token of its own, which
  // ParseField reads as the separator in t.x.
  if (c == '.' && IsDigitChar(FPtr[1])) {
    ++FPtr;
    while (IsDigitChar(*FPtr) || *FPtr == 'E' || *FPtr == 'e' || exponentSign()) ++FPtr;
    return FToken = tkFloat;
  }
  // Operators of two characters arrive as two tokens. <= comes as < and then =, and is joined in
  // ParseComparison; || is joined in ParseArithmetic.
  ++FPtr;
  return FToken = uint8_t(c);
}

// Remembers the current token as the one the next node, or a later error about it, refers to.
// There is a single mark and ParsePrimary overwrites it, so a mark does not survive the parsing of
// an operand.
void TVARNEXExprParser::MarkSaveToken() {
  FSaveTokenPtr = FTokenPtr;
  FCurSaveTokenLine = FCurLine;
  FSaveLinePtr = FLinePtr;
}

std::string TVARNEXExprParser::StatementAsString() const {
  if (FStatementPtr == nullptr || FLastPtr == nullptr || FLastPtr < FStatementPtr) return {};
  return Text(FStatementPtr, FLastPtr);
}

std::string TVARNEXExprParser::ExpressionAsString() const {
  if (FExpressionPtr == nullptr || FLastPtr == nullptr || FLastPtr < FExpressionPtr) return {};
  return RemoveLineBreaks(Text(FExpressionPtr, FLastPtr));
}

std::string TVARNEXExprParser::TokenLiteralString() const {
  if (FTokenPtr == nullptr) return {};
  return Text(FTokenPtr, FPtr);
}

// Runs from the marked token through the current one, not just over the marked one. That is how
// NOT LIKE and <= get their full text once the second word or character has been scanned.
std::string TVARNEXExprParser::SaveTokenLiteralString() const {
  if (FSaveTokenPtr == nullptr) return {};
  return Text(FSaveTokenPtr, FPtr);
}

// The token's text without its delimiters and with doubled quotes resolved. The length test covers
// a quoted token cut off before its closing delimiter.
std::string TVARNEXExprParser::TokenAsString() const {
  std::string s = TokenLiteralString();
  if (FToken == tkBracketName || FToken == tkString || FToken == tkQuotedName) {
    s = s.size() >= 2 ? s.substr(1, s.size() - 2) : std::string();
    return UndoubleQuotes(FToken == tkString ? '\'' : 0, s);
  }
  return UndoubleQuotes(0, s);
}

// Matches unquoted identifiers only. A column written as [AND] or "AND" therefore does not act as
// the operator.
bool TVARNEXExprParser::CheckTokenSymbol(const std::string& value) const {
  return FToken == tkIdentifier && SameTextValues(TokenAsString(), value);
}

bool TVARNEXExprParser::CheckTokenString(const std::string& value) const {
  return FToken == tkString && SameTextValues(TokenAsString(), value);
}

void TVARNEXExprParser::ErrorIfNotToken(uint8_t value) {
  if (FToken != value) ExpectedTokenError(char(value));
}

void TVARNEXExprParser::ErrorIfNotSymbol(const std::string& value) {
  if (!CheckTokenSymbol(value)) ExpectedExpressionError(value);
}

// For optional tokens: reports whether the token was there and moves on only if it was.
// ErrorIfNotSkipToken is the form for required ones.
bool TVARNEXExprParser::SkipToken(uint8_t value) {
  if (FToken != value) return false;
  NextToken();
  return true;
}

void TVARNEXExprParser::ErrorIfNotSkipToken(uint8_t value) {
  ErrorIfNotToken(value);
  NextToken();
}

// ---- Errors ---------------------------------------------------------------------------

void TVARNEXExprParser::Raise(const std::string& message, uint32_t line, int32_t column) {
  RaiseInContext(message, line, uint32_t(column));
}

void TVARNEXExprParser::ExpectedTokenError(char expectedToken) {
  const std::string expected(1, expectedToken);
  // At the end of the text there is nothing to quote as found, so the message says what is missing
  // instead.
  const char first = FTokenPtr != nullptr ? *FTokenPtr : 0;
  if (IsLineEnd(first)) Raise("Missing " + expected, FCurLine, CurColumn());
  Raise("Expected " + expected + " but instead found " + TokenLiteralString(), FCurLine,
        CurColumn());
}

// With saved set, position and text come from the marked token instead of the current one, which
// suits errors noticed after the parser has moved on.
void TVARNEXExprParser::ExpectedExpressionError(const std::string& expectedExpression, bool saved) {
  const uint32_t line = saved ? FCurSaveTokenLine : FCurLine;
  const int32_t column = saved ? CurSaveTokenColumn() : CurColumn();
  if (FToken == tkEnd) Raise("Missing " + expectedExpression, line, column);
  const std::string found = saved ? SaveTokenLiteralString() : TokenLiteralString();
  Raise("Expected " + expectedExpression + " but instead found " + found, line, column);
}

void TVARNEXExprParser::InvalidExpressionError(bool saved) {
  const uint32_t line = saved ? FCurSaveTokenLine : FCurLine;
  const int32_t column = saved ? CurSaveTokenColumn() : CurColumn();
  const std::string found = saved ? SaveTokenLiteralString() : TokenLiteralString();
  Raise("Invalid expression " + found + " found ", line, column);
}

void TVARNEXExprParser::GeneralError(const std::string& message) {
  Raise(message, FCurLine, CurColumn());
}

// ---- Nodes ----------------------------------------------------------------------------

TVARNEXExprToken* TVARNEXExprParser::GetNewExpToken() {
  auto* t = new TVARNEXExprToken;
  t->SetTokenLiteral(SaveTokenLiteralString());
  t->SetLine(int32_t(FCurSaveTokenLine));
  t->SetColumn(CurSaveTokenColumn());
  t->SetSourceObject(FObjectContext);
  FDepths[t] = 1;
  return t;
}

// For text, size includes the terminator: 'abc' has size 4. Type 0 with size 0 is used for NULL
// and for parameters, which have no type of their own.
TVARNEXExprToken* TVARNEXExprParser::NewConstant(uint8_t dataType, int32_t size) {
  TVARNEXExprToken* t = GetNewExpToken();
  t->SetTokenType(etCONST);
  t->SetDataType(dataType);
  t->SetDataSize(size);
  return t;
}

// Null has depth 0, since operands and arguments may be absent. A node without an entry counts as
// 1, which is too low for a copied tree; ParseCase handles that case itself.
int TVARNEXExprParser::DepthOf(const TVARNEXExprToken* node) const {
  if (node == nullptr) return 0;
  auto it = FDepths.find(node);
  return it == FDepths.end() ? 1 : it->second;
}

// Records a finished node as one deeper than its deepest child and enforces the height limit, so
// it has to run after the children are attached. The nesting count does not cover this: a + b + c
// is parsed by a loop without nesting, yet its tree grows by a level per operator, from 1 for a to
// 2 for a + b and 3 for the whole.
TVARNEXExprToken* TVARNEXExprParser::Noted(TVARNEXExprToken* node) {
  int depth = std::max(DepthOf(node->LeftExpToken()), DepthOf(node->RightExpToken()));
  for (int i = 0; i < node->ArgumentCount(); ++i) depth = std::max(depth, DepthOf(node->GetArgumentExpToken(i)));
  FDepths[node] = depth + 1;
  if (depth + 1 > kMaxParseTreeDepth) GeneralError("Expression nested too deeply");
  return node;
}

// Rejects * as the left operand of an operator. It reports the marked token, so callers run it
// before MarkSaveToken, while the mark still names the operand.
void TVARNEXExprParser::CheckNotAllFields(const TVARNEXExprToken* token) {
  if (token != nullptr && token->TokenType() == etFIELD && SameTextValues(token->FieldName(), "*"))
    InvalidExpressionError(true);
}

// ---- Grammar --------------------------------------------------------------------------

namespace {

void SetBoolean(TVARNEXExprToken* t) {
  t->SetDataType(dtBoolean);
  t->SetDataSize(2);
}

}  // namespace

// Builds one step of a left-associative chain and takes over left and operatorNode. The current
// token is the operator's last one. left is attached before NextToken and right() run, so an error
// in either frees both through node.
TVARNEXExprToken* TVARNEXExprParser::Chain(TVARNEXExprToken* left, TVARNEXExprToken* operatorNode,
                                            const std::function<TVARNEXExprToken*()>& right) {
  Held node(operatorNode);
  node->SetLeftExpToken(left);
  NextToken();
  node->SetRightExpToken(right());
  Noted(node.get());
  return node.release();
}

// Serves OR and AND. The operands of OR are whole AND chains, so a OR b AND c becomes a OR (b AND
// c).
TVARNEXExprToken* TVARNEXExprParser::ParseLogical(TVARNEXParseModifiers options, bool isOr) {
  auto operand = [&](TVARNEXParseModifiers o) { return isOr ? ParseExpression2(o) : ParseExpression3(o); };
  Held left(operand(options));
  while (CheckTokenSymbol(isOr ? "OR" : "AND")) {
    CheckNotAllFields(left.get());
    MarkSaveToken();
    Held node(GetNewExpToken());
    node->SetTokenType(etBINARY);
    node->SetTokenOperator(isOr ? eoOR : eoAND);
    SetBoolean(node.get());
    // The finished node becomes the left operand of the next round, so a AND b AND c groups as (a
    // AND b) AND c.
    left.t = Chain(left.release(), node.release(), [&] { return operand(options & kNoAllFields); });
  }
  return left.release();
}

TVARNEXExprToken* TVARNEXExprParser::ParseExpression1(TVARNEXParseModifiers options) {
  ParseScope scope(*this);
  return ParseLogical(options, true);
}

TVARNEXExprToken* TVARNEXExprParser::ParseExpression2(TVARNEXParseModifiers options) {
  ParseScope scope(*this);
  return ParseLogical(options, false);
}

TVARNEXExprToken* TVARNEXExprParser::ParseExpression3(TVARNEXParseModifiers options) {
  ParseScope scope(*this);
  if (!CheckTokenSymbol("NOT")) return ParseExpression4(options);
  MarkSaveToken();
  Held node(GetNewExpToken());
  node->SetTokenType(etUNARY);
  node->SetTokenOperator(eoNOT);
  SetBoolean(node.get());
  NextToken();
  // The operand is a whole comparison, so NOT a = b means NOT (a = b).
  node->SetLeftExpToken(ParseExpression4(options & kNoAllFields));
  Noted(node.get());
  return node.release();
}

TVARNEXExprToken* TVARNEXExprParser::ParseExpression4(TVARNEXParseModifiers options) {
  ParseScope scope(*this);
  Held left(ParseExpression5(options));
  return ParseComparison(left.release(), options);
}

// Parses at most one comparison or predicate behind leftToken, which it takes over; without one,
// leftToken comes back unchanged. Comparisons do not chain: in a = b = c the second = is left for
// the caller. Plain comparisons and IS NULL become etBINARY nodes with left and right. LIKE,
// BETWEEN and IN become etEXTBINARY nodes with a list of arguments, the tested value first.
TVARNEXExprToken* TVARNEXExprParser::ParseComparison(TVARNEXExprToken* leftToken, TVARNEXParseModifiers options) {
  Held left(leftToken);
  const TVARNEXParseModifiers rightOptions = options & kNoAllFields;
  const bool ext = (options & pmAllowExtPredicates) != 0;
  auto binary = [&](TVARNEXExprOperator op, Held& node) {
    node->SetTokenType(etBINARY);
    node->SetTokenOperator(op);
    SetBoolean(node.get());
    node->SetLeftExpToken(left.release());
    node->SetRightExpToken(ParseExpression5(rightOptions));
    Noted(node.get());
    return node.release();
  };
  // Only types the node and attaches the tested value. Each caller adds its further arguments and
  // then calls Noted, since the depth is not known before that.
  auto ext_node = [&](TVARNEXExprOperator op, Held& node) {
    node->SetTokenType(etEXTBINARY);
    node->SetTokenOperator(op);
    SetBoolean(node.get());
    node->AddArgumentExpToken(left.release());
  };

  if (FToken == '=' || FToken == '<' || FToken == '>') {
    CheckNotAllFields(left.get());
    MarkSaveToken();
    Held node(GetNewExpToken());
    const uint8_t first = FToken;
    NextToken();
    TVARNEXExprOperator op = eoEQ;
    if (first == '<' || first == '>') {
      op = first == '<' ? eoLT : eoGT;
      // Accepts <> and also >< as not equal.
      if (FToken == (first == '<' ? '>' : '<')) op = eoNE;
      else if (FToken == '=') op = first == '<' ? eoLE : eoGE;
      if (op == eoNE || op == eoLE || op == eoGE) {
        // The node was made when just the first character had been scanned; now that the second is
        // current, its text can cover both.
        node->SetTokenLiteral(SaveTokenLiteralString());
        NextToken();
      }
    }
    return binary(op, node);
  }

  if (FToken != tkIdentifier) return left.release();
  const bool isNot = CheckTokenSymbol("NOT"), isIs = CheckTokenSymbol("IS");
  if (!isNot && !isIs && !CheckTokenSymbol("LIKE") && !CheckTokenSymbol("BETWEEN") && !CheckTokenSymbol("IN"))
    return left.release();
  CheckNotAllFields(left.get());
  MarkSaveToken();
  // LIKE, BETWEEN, IN and IS need pmAllowExtPredicates. The = < > comparisons above are open to
  // any caller.
  if (!ext) InvalidExpressionError(isNot || isIs);
  Held node(GetNewExpToken());
  bool negated = false;
  if (isIs) {
    NextToken();
    TVARNEXExprOperator op = eoEQ;
    if (CheckTokenSymbol("NOT")) {
      NextToken();
      if (!CheckTokenSymbol("NULL")) ExpectedExpressionError("NULL");
      op = eoNE;
    } else if (!CheckTokenSymbol("NULL")) {
      ExpectedExpressionError("NULL or NOT");
    }
    // The text now covers IS NULL or IS NOT NULL. The predicate is stored as eoEQ or eoNE against
    // a constant flagged NULL.
    node->SetTokenLiteral(SaveTokenLiteralString());
    NextToken();
    node->SetTokenType(etBINARY);
    node->SetTokenOperator(op);
    SetBoolean(node.get());
    node->SetLeftExpToken(left.release());
    TVARNEXExprToken* nullConstant = NewConstant(0, 0);
    nullConstant->SetTokenLiteral("");
    nullConstant->SetIsNull(true);
    node->SetRightExpToken(nullConstant);
    Noted(node.get());
    return node.release();
  }
  if (isNot) {
    NextToken();
    // This NOT follows an operand, as in x NOT IN (1, 2); the one in front of a condition is
    // handled by ParseExpression3.
    if (!CheckTokenSymbol("BETWEEN") && !CheckTokenSymbol("LIKE") && !CheckTokenSymbol("IN"))
      ExpectedExpressionError("expression");
    node->SetTokenLiteral(SaveTokenLiteralString());
    negated = true;
  }
  if (CheckTokenSymbol("LIKE")) {
    NextToken();
    ext_node(negated ? eoNOTLIKE : eoLIKE, node);
    node->AddArgumentExpToken(ParseExpression5(rightOptions));
    if (CheckTokenSymbol("ESCAPE")) {
      NextToken();
      // An optional third argument, so the node has three arguments with ESCAPE and two without.
      node->AddArgumentExpToken(ParseExpression8(rightOptions));
    }
    Noted(node.get());
    return node.release();
  }
  if (CheckTokenSymbol("BETWEEN")) {
    NextToken();
    ext_node(negated ? eoNOTBETWEEN : eoBETWEEN, node);
    node->AddArgumentExpToken(ParseExpression5(rightOptions));
    // This AND belongs to BETWEEN. The bounds are parsed at the additive level, which does not
    // consume AND, so x BETWEEN 1 AND 5 AND y ends its range at 5 and leaves the second AND to
    // ParseLogical.
    if (!CheckTokenSymbol("AND")) ExpectedExpressionError("AND");
    NextToken();
    node->AddArgumentExpToken(ParseExpression5(rightOptions));
    Noted(node.get());
    return node.release();
  }
  // IN
  NextToken();
  ErrorIfNotSkipToken('(');
  if (CheckTokenSymbol("SELECT")) {
    if ((options & pmAllowSubSelects) == 0) InvalidExpressionError(false);
    ext_node(negated ? eoNOTSUBIN : eoSUBIN, node);
    // Marks the SELECT word, so the subquery's node gets its position and not that of IN.
    MarkSaveToken();
    Held sub(GetNewExpToken());
    sub->SetTokenType(etFIELD);
    TVARNEXBaseObject* outer = FObjectContext;
    TVARNEXBaseObject* query = nullptr;
    {
      // Puts the outer context back when the block ends, also when the subquery fails. Without it,
      // later nodes of the outer expression could carry the wrong source object.
      TVARNEXScopeGuard restore([&] { FObjectContext = outer; });
      query = ExprServices().ParseSubQuery(*this, FOwner, outer);
    }
    // The subquery hangs on an etFIELD node as its source object. It is the second argument, where
    // an IN list would have its first value.
    sub->SetSourceObject(query);
    sub->SetTokenLiteral(ExprServices().SubQueryText(query));
    node->AddArgumentExpToken(sub.release());
    ErrorIfNotSkipToken(')');
    Noted(node.get());
    return node.release();
  }
  ext_node(negated ? eoNOTIN : eoIN, node);
  // At least one value is required: with IN () the closing parenthesis reaches ParsePrimary, which
  // raises an error. An IN node holds the tested value and then the list in written order.
  node->AddArgumentExpToken(ParseExpression5(rightOptions));
  while (SkipToken(',')) node->AddArgumentExpToken(ParseExpression5(rightOptions));
  ErrorIfNotSkipToken(')');
  Noted(node.get());
  return node.release();
}

// e5 (additive: + - ||) and e6 (* / MOD): left-associative loops.
TVARNEXExprToken* TVARNEXExprParser::ParseArithmetic(TVARNEXParseModifiers options, bool additive) {
  // Operands come from the next tighter level, so 2 + 3 * 4 becomes 2 + (3 * 4), while the loop
  // groups 10 - 4 - 3 as (10 - 4) - 3.
  auto operand = [&](TVARNEXParseModifiers o) { return additive ? ParseExpression6(o) : ParseExpression7(o); };
  auto atOperator = [&] {
    return additive ? (FToken == '+' || FToken == '-' || FToken == '|')
                    : (FToken == '*' || FToken == '/' || CheckTokenSymbol("MOD"));
  };
  Held left(operand(options));
  while (atOperator()) {
    CheckNotAllFields(left.get());
    MarkSaveToken();
    TVARNEXExprOperator op = eoMOD;
    switch (FToken) {
      case '+': op = eoADD; break;
      case '-': op = eoSUB; break;
      case '*': op = eoMUL; break;
      case '/': op = eoDIV; break;
      // Concatenation is stored as eoADD, the same operator as +. The second | is a separate token
      // and must be current when the node is made, so that the node's text covers both.
      case '|':
        op = eoADD;
        NextToken();
        if (FToken != '|') ExpectedTokenError('|');
        break;
      default: break;
    }
    Held node(GetNewExpToken());
    node->SetTokenType(etBINARY);
    node->SetTokenOperator(op);
    node->SetDataType(left->DataType());
    left.t = Chain(left.release(), node.release(), [&] { return operand(options & kNoAllFields); });
  }
  return left.release();
}

TVARNEXExprToken* TVARNEXExprParser::ParseExpression5(TVARNEXParseModifiers options) {
  ParseScope scope(*this);
  return ParseArithmetic(options, true);
}

TVARNEXExprToken* TVARNEXExprParser::ParseExpression6(TVARNEXParseModifiers options) {
  ParseScope scope(*this);
  return ParseArithmetic(options, false);
}

TVARNEXExprToken* TVARNEXExprParser::ParseExpression7(TVARNEXParseModifiers options) {
  ParseScope scope(*this);
  if (FToken != '+' && FToken != '-') return ParseExpression8(options);
  MarkSaveToken();
  Held node(GetNewExpToken());
  node->SetTokenType(etUNARY);
  node->SetTokenOperator(FToken == '-' ? eoMINUS : eoPLUS);
  NextToken();
  // A sign binds tighter than * and +: -a * b is (-a) * b. The operand is a primary, so a second
  // sign needs parentheses, as in -(-a).
  TVARNEXExprToken* operand = ParseExpression8(options & kNoAllFields);
  node->SetLeftExpToken(operand);
  node->SetDataType(operand->DataType());
  // Joins sign and operand text, so the node for -5 reads "-5" even if a blank stood between them.
  node->SetTokenLiteral(node->TokenLiteral() + operand->TokenLiteral());
  Noted(node.get());
  return node.release();
}

TVARNEXExprToken* TVARNEXExprParser::ParseExpression8(TVARNEXParseModifiers options) {
  ParseScope scope(*this);
  NestingGuard guard(*this);
  return ParsePrimary(options);
}

// Parses one constant, column, function call, parenthesized expression, * or parameter. It sets
// the mark first, so nodes made below carry this token's position.
TVARNEXExprToken* TVARNEXExprParser::ParsePrimary(TVARNEXParseModifiers options) {
  MarkSaveToken();
  switch (FToken) {
    // Only an unquoted identifier is looked up as a keyword or function. A column that shares such
    // a name can be reached as [LEFT] or "LEFT", which go straight to ParseField.
    case tkIdentifier: {
      bool matched = false;
      TVARNEXExprToken* keyword = ParseKeywordPrimary(options, matched);
      if (matched) return keyword;
      return ParseField(options);
    }
    case tkBracketName:
    case tkQuotedName:
      return ParseField(options);
    case tkString: {
      const std::string text = TokenAsString();
      // The size includes the terminator, which is copied too. A literal without characters gets
      // size 1 and is flagged NULL.
      Held t(NewConstant(dtString, int32_t(text.size() + 1)));
      std::memcpy(t->Value(), text.c_str(), text.size() + 1);
      if (text.empty()) t->SetIsNull(true);
      NextToken();
      return t.release();
    }
    case tkCharCode: {
      const std::string digits = TokenLiteralString().substr(1);
      int64_t code = -1;
      // Takes one to three digits up to 255: #65 gives the one-character text A with size 2, while
      // a bare # and #256 are errors.
      if (digits.empty() || digits.size() > 3 || !ParseIntegerText(digits, code) || code > 255)
        ExpectedExpressionError("character constant");
      Held t(NewConstant(dtString, 2));
      t->Value()[0] = uint8_t(code);
      t->Value()[1] = 0;
      NextToken();
      return t.release();
    }
    case tkInteger:
    case tkFloat: {
      const std::string text = TokenLiteralString();
      int64_t i = 0;
      double f = 0;
      Held t;
      // Picks the smallest integer type that holds the value: 2147483647 becomes dtInteger and
      // 2147483648 becomes dtLargeInt. Digits that ParseIntegerText refuses are tried as a float.
      // A minus sign is not part of the token but a unary node above it.
      if (FToken == tkInteger && ParseIntegerText(text, i)) {
        if (i >= std::numeric_limits<int32_t>::min() && i <= std::numeric_limits<int32_t>::max()) {
          t.t = NewConstant(dtInteger, 4);
          const int32_t v = int32_t(i);
          std::memcpy(t->Value(), &v, 4);
        } else {
          t.t = NewConstant(dtLargeInt, 8);
          std::memcpy(t->Value(), &i, 8);
        }
      } else if (ParseFloatText(text[0] == '.' ? "0" + text : text, '.', f)) {
        t.t = NewConstant(dtFloat, 8);
        std::memcpy(t->Value(), &f, 8);
      } else {
        ExpectedExpressionError("numeric expression");
      }
      NextToken();
      return t.release();
    }
    case '(': {
      NextToken();
      // Starts again at the loosest level, so parentheses can hold any expression. No node is made
      // for them; the grouping lives in the shape of the tree.
      Held inner(ParseExpression1(options & kNoAllFields));
      ErrorIfNotSkipToken(')');
      return inner.release();
    }
    case '*':
      if ((options & pmAllowAllFields) == 0) InvalidExpressionError(false);
      return ParseField(options);
    case '?': {
      if ((options & pmAllowParameters) == 0) InvalidExpressionError(false);
      Held t(NewConstant(0, 0));
      t->SetIsParameter(true);
      t->SetIsNull(true);
      NextToken();
      // Registered only if the owner is a statement. The call gets the node itself, not its text
      // or position.
      if (ExprServices().IsStatementOwner(FOwner)) ExprServices().AddConstantParameter(FOwner, t.get());
      return t.release();
    }
    default:
      ExpectedExpressionError("expression");
  }
}

// Reads name, table.name, * or table.*. The first name is stored as the column name and becomes
// the source alias once a dot follows, so a bare name needs no lookahead. Qualifier and * each
// need their own option flag.
TVARNEXExprToken* TVARNEXExprParser::ParseField(TVARNEXParseModifiers options) {
  Held t(GetNewExpToken());
  t->SetTokenType(etFIELD);
  t->SetFieldName(FToken == '*' ? std::string("*") : TrimText(TokenAsString()));
  NextToken();
  if (FToken != '.') return t.release();
  if ((options & pmAllowTableQualifier) == 0) InvalidExpressionError(false);
  NextToken();
  if (FToken == '*') {
    if ((options & pmAllowAllFields) == 0) InvalidExpressionError(false);
  } else if (!TokenIsSymbol()) {
    ExpectedExpressionError("identifier");
  }
  t->SetSourceAlias(ExtractBaseFileName(t->FieldName(), ExprServices().DataExtension()));
  t->SetFieldName(FToken == '*' ? std::string("*") : TrimText(TokenAsString()));
  // Extends the node's text from the qualifier alone to the whole of table.name.
  t->SetTokenLiteral(SaveTokenLiteralString());
  NextToken();
  return t.release();
}

namespace {

// Shape of the argument list after a keyword. Several keywords share one shape, and
// ParseKeywordPrimary has a branch for each value, so a new value needs a new branch there.
enum class Syntax {
  Aggregate, One, TwoSep, Substring, Replace, Cast, Trim, TrimShort, Extract, RoundLike, TwoComma,
  OptionalParens, Rand, If, IfNull, NullIf, Coalesce, Case, TextSearch, OneE8, Constant,
};

struct Keyword {
  const char* name;
  TVARNEXExprOperator op;
  // Result type and size known from the name alone. 0 means that the parser leaves them undecided,
  // as for SUM, IF or CAST, where they depend on the arguments or the target type.
  uint8_t type;
  int32_t size;
  Syntax syntax;
  // Only TwoSep rows set this and sepText. The words for Substring and Replace are written out in
  // their branches.
  const char* sep = nullptr;      // separator word of TwoSep / the first of Substring, Replace
  const char* sepText = nullptr;  // its error text
};

// Names are in upper case because FindKeyword compares them with an upper-cased token, character
// by character. Synonyms such as LOWER and LCASE are separate rows with the same operator.
const Keyword kKeywords[] = {
    {"SUM", eoSUM, 0, 0, Syntax::Aggregate}, {"RUNSUM", eoRUNSUM, 0, 0, Syntax::Aggregate},
    {"AVG", eoAVG, 0, 0, Syntax::Aggregate}, {"STDDEV", eoSTDDEV, 0, 0, Syntax::Aggregate},
    {"MIN", eoMIN, 0, 0, Syntax::Aggregate}, {"MAX", eoMAX, 0, 0, Syntax::Aggregate},
    {"COUNT", eoCOUNT, 0, 0, Syntax::Aggregate}, {"LIST", eoLIST, 0, 0, Syntax::Aggregate},
    {"LOWER", eoLOWER, dtString, 0, Syntax::One}, {"LCASE", eoLOWER, dtString, 0, Syntax::One},
    {"UPPER", eoUPPER, dtString, 0, Syntax::One}, {"UCASE", eoUPPER, dtString, 0, Syntax::One},
    {"LEFT", eoLEFT, dtString, 0, Syntax::TwoSep, "FOR", "FOR or ,"},
    {"RIGHT", eoRIGHT, dtString, 0, Syntax::TwoSep, "FOR", "FOR or ,"},
    {"REPEAT", eoREPEAT, dtString, 0, Syntax::TwoSep, "FOR", "FOR or ,"},
    {"CONCAT", eoCONCAT, dtString, 0, Syntax::TwoSep, "WITH", "WITH or ,"},
    {"LENGTH", eoLENGTH, dtInteger, 4, Syntax::One},
    {"SUBSTRING", eoSUBSTRING, dtString, 0, Syntax::Substring},
    {"REPLACE", eoREPLACE, dtString, 0, Syntax::Replace},
    {"POS", eoPOS, dtInteger, 4, Syntax::TwoSep, "IN", "IN or ,"},
    {"POSITION", eoPOS, dtInteger, 4, Syntax::TwoSep, "IN", "IN or ,"},
    {"OCCURS", eoOCCURS, dtInteger, 4, Syntax::TwoSep, "IN", "IN or ,"},
    {"CAST", eoCAST, 0, 0, Syntax::Cast},
    {"TRIM", eoTRIMBOTH, dtString, 0, Syntax::Trim},
    {"ALLTRIM", eoTRIMBOTH, dtString, 0, Syntax::TrimShort},
    {"LTRIM", eoTRIMLEADING, dtString, 0, Syntax::TrimShort},
    {"RTRIM", eoTRIMTRAILING, dtString, 0, Syntax::TrimShort},
    {"EXTRACT", eoEXTRACTYEAR, dtInteger, 4, Syntax::Extract},
    {"YEARSFROMMSECS", eoMSECSYEARS, dtInteger, 4, Syntax::One},
    {"DAYSFROMMSECS", eoMSECSDAYS, dtInteger, 4, Syntax::One},
    {"HOURSFROMMSECS", eoMSECSHOURS, dtInteger, 4, Syntax::One},
    {"MINSFROMMSECS", eoMSECSMINS, dtInteger, 4, Syntax::One},
    {"SECSFROMMSECS", eoMSECSSECS, dtInteger, 4, Syntax::One},
    {"MSECSFROMMSECS", eoMSECSMSECS, dtInteger, 4, Syntax::One},
    {"ABS", eoABS, 0, 0, Syntax::One},
    {"ROUND", eoROUND, 0, 0, Syntax::RoundLike},
    {"MOD", eoMOD, 0, 0, Syntax::TwoComma},
    {"ACOS", eoACOS, dtFloat, 8, Syntax::One}, {"ASIN", eoASIN, dtFloat, 8, Syntax::One},
    {"ATAN", eoATAN, dtFloat, 8, Syntax::One}, {"COS", eoCOS, dtFloat, 8, Syntax::One},
    {"COT", eoCOT, dtFloat, 8, Syntax::One}, {"DEGREES", eoDEGREES, dtFloat, 8, Syntax::One},
    {"EXP", eoEXP, dtFloat, 8, Syntax::One}, {"LOG", eoLOG, dtFloat, 8, Syntax::One},
    {"LOG10", eoLOG10, dtFloat, 8, Syntax::One}, {"RADIANS", eoRADIANS, dtFloat, 8, Syntax::One},
    {"SIN", eoSIN, dtFloat, 8, Syntax::One}, {"SQRT", eoSQRT, dtFloat, 8, Syntax::One},
    {"TAN", eoTAN, dtFloat, 8, Syntax::One},
    {"ATAN2", eoATAN2, dtFloat, 8, Syntax::TwoComma},
    {"CEILING", eoCEILING, dtLargeInt, 8, Syntax::One}, {"CEIL", eoCEILING, dtLargeInt, 8, Syntax::One},
    {"FLOOR", eoFLOOR, dtLargeInt, 8, Syntax::One},
    {"PI", eoPI, dtFloat, 8, Syntax::OptionalParens},
    {"POWER", eoPOWER, dtFloat, 8, Syntax::TwoSep, "TO", "TO or ,"},
    {"RAND", eoRAND, dtFloat, 8, Syntax::Rand},
    {"SIGN", eoSIGN, dtInteger, 4, Syntax::One},
    {"TRUNCATE", eoTRUNCATE, 0, 0, Syntax::RoundLike}, {"TRUNC", eoTRUNCATE, 0, 0, Syntax::RoundLike},
    {"IF", eoIF, 0, 0, Syntax::If},
    {"IFNULL", eoIFNULL, 0, 0, Syntax::IfNull},
    {"NULLIF", eoNULLIF, 0, 0, Syntax::NullIf},
    {"COALESCE", eoCOALESCE, 0, 0, Syntax::Coalesce},
    {"CASE", eoCASE, 0, 0, Syntax::Case},
    {"TEXTSEARCH", eoTEXTSEARCH, dtBoolean, 2, Syntax::TextSearch},
    {"TEXTOCCURS", eoTEXTOCCURS, dtWord, 2, Syntax::TextSearch},
    {"LASTAUTOINC", eoLASTAUTOINC, dtInteger, 4, Syntax::OneE8},
    {"IDENT_CURRENT", eoIDENTCURRENT, dtInteger, 4, Syntax::OneE8},
    {"CURRENT_DATE", eoCURDATE, dtDate, 4, Syntax::OptionalParens},
    {"CURRENT_TIME", eoCURTIME, dtTime, 4, Syntax::OptionalParens},
    {"CURRENT_TIMESTAMP", eoCURTIMESTAMP, dtTimeStamp, 8, Syntax::OptionalParens},
    {"CURRENT_GUID", eoCURGUID, dtString, 39, Syntax::OptionalParens},
    {"TRUE", eoNOTDEFINED, dtBoolean, 2, Syntax::Constant},
    {"FALSE", eoNOTDEFINED, dtBoolean, 2, Syntax::Constant},
    {"NULL", eoNOTDEFINED, 0, 0, Syntax::Constant},
};

const Keyword* FindKeyword(const std::string& upper) {
  for (const Keyword& k : kKeywords)
    if (upper == k.name) return &k;
  return nullptr;
}

// Runs in step with kExtractOps: entry i here selects operator i there, so both lists must change
// together. Whole words are compared, so DAY does not match DAYOFWEEK.
const char* const kExtractParts[] = {"YEAR", "MONTH", "WEEK", "DAY", "DAYOFWEEK", "DAYOFYEAR",
                                     "HOUR", "MINUTE", "SECOND", "MSECOND"};
const TVARNEXExprOperator kExtractOps[] = {eoEXTRACTYEAR, eoEXTRACTMONTH, eoEXTRACTWEEK, eoEXTRACTDAY,
                                           eoEXTRACTDAYOFWEEK, eoEXTRACTDAYOFYEAR, eoEXTRACTHOUR,
                                           eoEXTRACTMINUTE, eoEXTRACTSECOND, eoEXTRACTMSECOND};

}  // namespace

// Parses a built-in keyword or custom function at the current identifier. matched stays false,
// with no token consumed, when the name is neither; ParsePrimary then reads it as a column.
// Built-in names are looked up first, so a custom function cannot replace one.
TVARNEXExprToken* TVARNEXExprParser::ParseKeywordPrimary(TVARNEXParseModifiers options, bool& matched) {
  const std::string upper = UpperAscii(TokenAsString());
  const Keyword* k = FindKeyword(upper);
  TVARNEXExprServices& services = ExprServices();
  const TVARNEXFunctionDefinition* custom = nullptr;
  if (k == nullptr) {
    custom = services.FunctionDefinitionByName(TokenAsString());
    if (custom == nullptr) return nullptr;
  }
  matched = true;
  const TVARNEXParseModifiers argOptions = options & kNoAllFields;

  if (k != nullptr && k->syntax == Syntax::Constant) {
    Held t(NewConstant(k->type, k->size));
    if (upper == "NULL") t->SetIsNull(true);
    else t->Value()[0] = upper == "TRUE" ? 1 : 0;
    NextToken();
    return t.release();
  }
  // Checked before the name is consumed, so the error points at the function name.
  if (k != nullptr && k->syntax == Syntax::Aggregate && (options & pmAllowAggregates) == 0)
    InvalidExpressionError(false);

  // Made while the name is still the current token, so the node's text is just the name, without
  // its arguments.
  Held node(GetNewExpToken());
  node->SetTokenType(etFUNC);
  NextToken();
  auto open = [&] { ErrorIfNotSkipToken('('); };
  auto close = [&] { ErrorIfNotSkipToken(')'); };
  auto add = [&](TVARNEXExprToken* arg) { node->AddArgumentExpToken(arg); };
  // Accepts the SQL word or a comma, so SUBSTRING(s FROM 2 FOR 3) and SUBSTRING(s, 2, 3) give the
  // same tree.
  auto separator = [&](const char* word, const char* text) {
    if (CheckTokenSymbol(word) || FToken == ',') NextToken();
    else ExpectedExpressionError(text);
  };

  if (custom != nullptr) {
    const TVARNEXFunctionSignature sig = services.DescribeFunction(custom);
    node->SetTokenOperator(eoCUSTOMFUNC);
    node->SetFunctionDefinition(custom);
    node->SetDataType(sig.ResultType);
    node->SetSubType(sig.ResultSubType);
    node->SetDataSize(services.DefaultDataSize(sig.ResultType, sig.ResultSubType));
    // Parentheses are required even without parameters, and the number of arguments must match the
    // signature: one too few fails at the missing comma, one too many at the closing parenthesis.
    open();
    for (size_t i = 0; i < sig.Params.size(); ++i) {
      if (i > 0) ErrorIfNotSkipToken(',');
      add(ParseExpression1(argOptions));
    }
    close();
    Noted(node.get());
    return node.release();
  }

  node->SetTokenOperator(k->op);
  node->SetDataType(k->type);
  if (k->size > 0) node->SetDataSize(k->size);
  switch (k->syntax) {
    case Syntax::Aggregate:
      open();
      // COUNT is the one aggregate that turns * on for its argument, whatever the caller allowed.
      add(ParseExpression5(k->op == eoCOUNT ? TVARNEXParseModifiers(options | pmAllowAllFields) : argOptions));
      if (k->op == eoLIST && SkipToken(',')) add(ParseExpression5(argOptions));
      close();
      break;
    case Syntax::One:
      open();
      add(ParseExpression5(argOptions));
      close();
      break;
    case Syntax::TwoSep:
      open();
      // The first argument is parsed at the additive level because IN can be the separator. At
      // comparison level, POS(a IN b) would take a IN b as a predicate and then miss its
      // separator.
      add(ParseExpression5(argOptions));
      separator(k->sep, k->sepText);
      add(ParseExpression5(argOptions));
      close();
      break;
    case Syntax::Substring:
      open();
      add(ParseExpression5(argOptions));
      separator("FROM", "FROM or ,");
      add(ParseExpression5(argOptions));
      if (CheckTokenSymbol("FOR") || FToken == ',') {
        NextToken();
        add(ParseExpression5(argOptions));
      }
      close();
      break;
    case Syntax::Replace:
      open();
      // Arguments keep their written order: REPLACE(x WITH y IN s) stores x, y, s, with the
      // searched text last.
      add(ParseExpression5(argOptions));
      separator("WITH", "WITH or ,");
      add(ParseExpression5(argOptions));
      separator("IN", "IN or ,");
      add(ParseExpression5(argOptions));
      close();
      break;
    case Syntax::Cast:
      open();
      add(ParseExpression1(argOptions));
      separator("AS", "AS or ,");
      // Writes the target type into the CAST node itself. The value is already argument 0, and a
      // size goes in behind it.
      ParseDataTypeExpression(node.get(), argOptions, false);
      close();
      break;
    case Syntax::Trim: {
      open();
      // The operator from the keyword table is only a start value; the required word LEADING,
      // TRAILING or BOTH sets the final one.
      if (CheckTokenSymbol("LEADING")) node->SetTokenOperator(eoTRIMLEADING);
      else if (CheckTokenSymbol("TRAILING")) node->SetTokenOperator(eoTRIMTRAILING);
      else if (CheckTokenSymbol("BOTH")) node->SetTokenOperator(eoTRIMBOTH);
      else ExpectedExpressionError("LEADING, TRAILING, or BOTH");
      NextToken();
      add(ParseExpression8(argOptions));
      separator("FROM", "FROM or ,");
      add(ParseExpression5(argOptions));
      close();
      break;
    }
    case Syntax::TrimShort: {
      open();
      // Supplies the blank that LTRIM, RTRIM and ALLTRIM leave unsaid, so these have the argument
      // layout of TRIM: the character first, the text second.
      TVARNEXExprToken* blank = NewConstant(dtString, 2);
      blank->SetTokenLiteral(" ");
      blank->Value()[0] = ' ';
      add(blank);
      add(ParseExpression5(argOptions));
      close();
      break;
    }
    case Syntax::Extract: {
      open();
      bool found = false;
      for (size_t i = 0; i < std::size(kExtractParts) && !found; ++i)
        if (CheckTokenSymbol(kExtractParts[i])) {
          node->SetTokenOperator(kExtractOps[i]);
          found = true;
        }
      if (!found)
        ExpectedExpressionError("YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND");
      NextToken();
      separator("FROM", "FROM or ,");
      add(ParseExpression5(argOptions));
      close();
      break;
    }
    case Syntax::RoundLike:
      open();
      add(ParseExpression5(argOptions));
      if (CheckTokenSymbol("TO") || FToken == ',') {
        NextToken();
        // The number of digits is a single primary and may be left out, in which case the node has
        // one argument.
        add(ParseExpression8(argOptions));
      }
      close();
      break;
    case Syntax::TwoComma:
      open();
      add(ParseExpression5(argOptions));
      ErrorIfNotSkipToken(',');
      add(ParseExpression5(argOptions));
      close();
      break;
    case Syntax::OptionalParens:
      // Both CURRENT_DATE and CURRENT_DATE() are accepted; an opening parenthesis must be closed
      // at once.
      if (SkipToken('(')) close();
      break;
    case Syntax::Rand:
      if (SkipToken('(')) {
        if (FToken != ')') {
          // RANGE is optional: RAND(RANGE 10) and RAND(10) give the same node, and RAND or RAND()
          // gives one without arguments.
          if (CheckTokenSymbol("RANGE")) NextToken();
          add(ParseExpression5(argOptions));
        }
        close();
      }
      break;
    case Syntax::If:
    case Syntax::IfNull: {
      const TVARNEXParseModifiers o =
          k->syntax == Syntax::If ? TVARNEXParseModifiers(options | pmAllowExtPredicates) : argOptions;
      open();
      add(ParseExpression1(o));
      separator("THEN", "THEN or ,");
      add(ParseExpression1(o));
      separator("ELSE", "ELSE or ,");
      add(ParseExpression1(o));
      close();
      break;
    }
    case Syntax::NullIf:
      open();
      add(ParseExpression1(argOptions));
      if (FToken != ',') ExpectedExpressionError(",");
      NextToken();
      add(ParseExpression1(argOptions));
      close();
      break;
    case Syntax::Coalesce:
      open();
      add(ParseExpression1(argOptions));
      while (SkipToken(',')) add(ParseExpression1(argOptions));
      close();
      break;
    case Syntax::Case:
      return ParseCase(node.release(), options);
    case Syntax::TextSearch:
      open();
      add(ParseExpression5(argOptions));
      separator("IN", "IN or ,");
      add(ParseExpression8(argOptions));
      close();
      break;
    case Syntax::OneE8:
      open();
      add(ParseExpression8(argOptions));
      close();
      break;
    case Syntax::Constant:
      break;
  }
  Noted(node.get());
  return node.release();
}

// Takes over caseNode and gives it two arguments: a list of conditions and a list of results.
// Condition i goes with result i, and the last result is the ELSE value, so two WHEN parts give 2
// conditions and 3 results.
TVARNEXExprToken* TVARNEXExprParser::ParseCase(TVARNEXExprToken* caseNode, TVARNEXParseModifiers options) {
  Held node(caseNode);
  const TVARNEXParseModifiers o = options & kNoAllFields;
  Held operand;
  // CASE x WHEN 1 ... has an operand; CASE WHEN x = 1 ... has none. The operand form is rewritten
  // below into the other one.
  if (!CheckTokenSymbol("WHEN")) operand.t = ParseExpression1(o);
  if (!CheckTokenSymbol("WHEN")) ExpectedExpressionError("WHEN");
  Held conditions(GetNewExpToken());
  conditions->SetTokenType(etFUNC);
  conditions->SetTokenOperator(eoCASEOPTION);
  Held results(GetNewExpToken());
  results->SetTokenType(etFUNC);
  results->SetTokenOperator(eoCASERESULT);
  while (CheckTokenSymbol("WHEN")) {
    // Puts this WHEN's position on the equality node built below.
    MarkSaveToken();
    NextToken();
    Held cond(ParseExpression1(o));
    if (operand.get() != nullptr) {
      Held eq(GetNewExpToken());
      eq->SetTokenType(etBINARY);
      eq->SetTokenOperator(eoEQ);
      eq->SetTokenLiteral("=");
      SetBoolean(eq.get());
      // Each condition gets its own copy, because a tree frees its children and sharing one
      // operand would free it more than once. Held releases the original at the end.
      eq->SetLeftExpToken(CopyExpression(operand.get()));
      // Worked out by hand because the copy has no depth entry and would count as 1. It is read
      // before cond is released, and the limit is checked when conditions is noted.
      const int depth = std::max(DepthOf(operand.get()), DepthOf(cond.get())) + 1;
      eq->SetRightExpToken(cond.release());
      FDepths[eq.get()] = depth;
      cond.t = eq.release();
    }
    conditions->AddArgumentExpToken(cond.release());
    if (!CheckTokenSymbol("THEN")) ExpectedExpressionError("THEN");
    NextToken();
    results->AddArgumentExpToken(ParseExpression1(o));
  }
  if (CheckTokenSymbol("ELSE")) {
    NextToken();
    results->AddArgumentExpToken(ParseExpression1(o));
  } else {
    // Without ELSE the result is NULL, stored as a real constant so that the extra last result
    // exists in either case.
    TVARNEXExprToken* none = NewConstant(0, 0);
    none->SetTokenLiteral("NULL");
    none->SetIsNull(true);
    results->AddArgumentExpToken(none);
  }
  if (!CheckTokenSymbol("END")) ExpectedExpressionError("END");
  NextToken();
  Noted(conditions.get());
  Noted(results.get());
  node->AddArgumentExpToken(conditions.release());
  node->AddArgumentExpToken(results.release());
  Noted(node.get());
  return node.release();
}

// Reads a type name into fieldToken. With ignoreMissing, a token that is not a type name returns
// false and leaves both parser and fieldToken unchanged; without it, that is an error.
bool TVARNEXExprParser::ParseDataTypeExpression(TVARNEXExprToken* fieldToken, TVARNEXParseModifiers options,
                                                bool ignoreMissing) {
  ParseScope scope(*this);
  struct TypeName {
    const char* name;
    uint8_t type;
    // Kept as int so that -1 fits beside the subtypes; 0 is a real subtype and is written.
    int sub;  // -1: unchanged
    int sizePart;  // 0 none, 1 optional precision and scale, 2 required size
  };
  static const TypeName kTypes[] = {
      {"SMALLINT", dtSmallInt, -1, 0}, {"WORD", dtWord, -1, 0}, {"INTEGER", dtInteger, -1, 0},
      {"INT", dtInteger, -1, 0}, {"LARGEINT", dtLargeInt, -1, 0}, {"AUTOINC", dtInteger, stAutoInc, 0},
      {"DECIMAL", dtBCD, -1, 1}, {"NUMERIC", dtBCD, -1, 1}, {"FLOAT", dtFloat, -1, 1},
      {"MONEY", dtFloat, stMoney, 0}, {"CHARACTER", dtString, stFixedChar, 2}, {"CHAR", dtString, stFixedChar, 2},
      {"VARCHAR", dtString, 0, 2}, {"WIDECHAR", dtString, stWideChar, 2}, {"GUID", dtString, stGUID, 0},
      {"BYTES", dtBytes, -1, 2}, {"BINARY", dtBytes, -1, 2}, {"VARBYTES", dtVarBytes, -1, 2},
      {"VARBINARY", dtVarBytes, -1, 2}, {"DATE", dtDate, -1, 0}, {"TIME", dtTime, -1, 0},
      {"TIMESTAMP", dtTimeStamp, -1, 0}, {"BOOLEAN", dtBoolean, -1, 0}, {"BOOL", dtBoolean, -1, 0},
      {"BIT", dtBoolean, -1, 0}, {"BLOB", dtBlob, 0, 0}, {"LONGVARBINARY", dtBlob, 0, 0},
      {"MEMO", dtBlob, stMemo, 0}, {"LONGVARCHAR", dtBlob, stMemo, 0}, {"GRAPHIC", dtBlob, stGraphic, 0},
  };
  const TypeName* match = nullptr;
  if (FToken == tkIdentifier)
    for (const TypeName& t : kTypes)
      if (CheckTokenSymbol(t.name)) {
        match = &t;
        break;
      }
  if (match == nullptr) {
    if (ignoreMissing) return false;
    ExpectedExpressionError("SQL data type");
  }
  NextToken();
  fieldToken->SetDataType(match->type);
  if (match->sub >= 0) fieldToken->SetSubType(uint8_t(match->sub));
  // INTEGER IDENTITY gets the same type and subtype as AUTOINC. The test on sub keeps AUTOINC
  // itself from taking the word a second time.
  if (match->type == dtInteger && match->sub < 0 && CheckTokenSymbol("IDENTITY")) {
    fieldToken->SetSubType(stAutoInc);
    NextToken();
  }
  const TVARNEXParseModifiers o = options & kNoAllFields;
  auto argument = [&](int index) {
    TVARNEXExprToken* old = fieldToken->GetArgumentExpToken(index);
    FreeExpression(old);
    fieldToken->SetArgumentExpToken(index, ParseExpression8(o));
  };
  // VARCHAR and the other sized types must have parentheses. DECIMAL, NUMERIC and FLOAT may do
  // without, but when present they hold both precision and scale, as in DECIMAL(10, 2).
  if (match->sizePart == 2 || (match->sizePart == 1 && FToken == '(')) {
    ErrorIfNotSkipToken('(');
    // Argument 0 is the place of the value in a CAST. A token without arguments gets a null there,
    // so size or precision is argument 1 and scale argument 2 either way.
    if (fieldToken->ArgumentCount() == 0) fieldToken->SetArgumentExpToken(0, nullptr);
    argument(1);
    if (match->sizePart == 1) {
      ErrorIfNotSkipToken(',');
      argument(2);
    }
    ErrorIfNotSkipToken(')');
  }
  return true;
}

}  // namespace varnex
