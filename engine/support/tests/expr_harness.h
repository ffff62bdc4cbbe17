// A small record of typed columns for the parse / verify / evaluate tests: the field
// callbacks a cursor would give, and the result of an expression printed as text.
#pragma once

#include <cstring>
#include <map>
#include <string>

#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_datetime.h"
#include "engine/support/varnexlb_errorhook.h"
#include "engine/support/varnexlb_evaluate.h"
#include "engine/support/varnexlb_exprparser.h"
#include "engine/support/varnexlb_exprtree.h"
#include "engine/support/varnexlb_exprverifier.h"
#include "engine/support/varnexlb_numeric.h"
#include "engine/support/varnexlb_sqltext.h"

namespace varnex::testing_expr {

// Runs one expression text over an in-memory record and reports its type and printed value, or the
// engine's error. The column builders put each value into bytes in its stored form. Record then
// serves as both callbacks: Verify gives a field token its type and size, and Load later copies
// the bytes into the token. RunExpression goes through parse, verify and evaluate in that order,
// and ValueText turns the root's value into text according to its data type.
struct Column {
  uint8_t type = 0;
  uint8_t sub = 0;
  int32_t size = 0;
  uint8_t decimals = 0;
  bool isNull = false;
  std::string bytes;  // stored form
};

// Four bytes are kept even for the two-byte types, whose readers take the first two. On a
// little-endian machine those are the low half: -3 starts with FD FF, which is -3 again as a
// 16-bit number.
inline Column IntCol(int32_t v, uint8_t type = dtInteger) {
  Column c{type, 0, type == dtSmallInt || type == dtWord ? 2 : 4, 0, false, std::string(4, '\0')};
  std::memcpy(c.bytes.data(), &v, 4);
  return c;
}
inline Column LargeCol(int64_t v) {
  Column c{dtLargeInt, 0, 8, 0, false, std::string(8, '\0')};
  std::memcpy(c.bytes.data(), &v, 8);
  return c;
}
// Time stamps are built here too, because they are stored as a double like dtFloat.
inline Column FloatCol(double v, uint8_t type = dtFloat, uint8_t sub = 0) {
  Column c{type, sub, 8, 0, false, std::string(8, '\0')};
  std::memcpy(c.bytes.data(), &v, 8);
  return c;
}
// The amount is scaled by 10000, so 12500 with 2 decimals is 1.25.
inline Column BcdCol(TVARNEXCurrency v, uint8_t decimals) {
  Column c{dtBCD, 0, 34, decimals, false, std::string(34, '\0')};
  TVARNEXBCD b;
  CurrencyToBcdValue(decimals, b, v);
  std::memcpy(c.bytes.data(), &b, 34);
  return c;
}
// Empty text makes a NULL column. The flag is taken from s before the terminator is appended. The
// declared size is independent of the text's real length.
inline Column TextCol(const std::string& s, int32_t size = 21, uint8_t type = dtString, uint8_t sub = 0) {
  Column c{type, sub, size, 0, s.empty(), s};
  c.bytes.push_back('\0');
  return c;
}
inline Column BoolCol(bool v) {
  Column c{dtBoolean, 0, 2, 0, false, std::string(2, '\0')};
  c.bytes[0] = v ? 1 : 0;
  return c;
}
inline Column NullCol(uint8_t type, int32_t size) {
  Column c{type, 0, size, 0, true, std::string(size_t(size), '\0')};
  return c;
}

// The columns of one record, looked up by name ignoring case.
struct Record {
  std::map<std::string, Column> columns;

  const Column* Find(const std::string& name) const {
    // The map's own lookup is case sensitive, so the names are compared one by one. If two keys
    // differ only in case, the first in map order wins.
    for (const auto& [n, c] : columns)
      if (SameTextValues(n, name)) return &c;
    return nullptr;
  }
  bool Verify(TVARNEXExprToken* t) const {
    const Column* c = Find(t->FieldName());
    // Returning false is how an unknown name is reported; the verifier turns it into the "Expected
    // column name" error.
    if (c == nullptr) return false;
    t->SetDataType(c->type);
    t->SetSubType(c->sub);
    t->SetDataSize(c->size);
    t->SetDataDecimals(c->decimals);
    return true;
  }
  void Load(TVARNEXExprToken* t) const {
    const Column* c = Find(t->FieldName());
    if (c == nullptr) return;
    // Cleared first, so a short value leaves no bytes of an earlier one behind it. The copy below
    // is clipped to the buffer.
    std::memset(t->Value(), 0, size_t(t->ValueBufferSize()));
    std::memcpy(t->Value(), c->bytes.data(), std::min(c->bytes.size(), size_t(t->ValueBufferSize())));
    t->SetIsNull(c->isNull);
  }
};

// A record with a column of every type (the random-input tests and the fuzz target).
inline Record EveryTypeRecord() {
  Record r;
  r.columns["I"] = IntCol(7);
  r.columns["S"] = IntCol(-3, dtSmallInt);
  // Close to the 64-bit minimum of about -9.22e18, so L * 2 goes out of range. F is likewise near
  // the largest double, about 1.8e308.
  r.columns["L"] = LargeCol(-9000000000000000000LL);
  r.columns["F"] = FloatCol(1e308);
  r.columns["B"] = BcdCol(-12345, 4);
  r.columns["N"] = TextCol("Smith", 21);
  r.columns["E"] = TextCol("", 21);
  r.columns["D"] = IntCol(DayNumberOfDate(2020, 3, 1), dtDate);
  r.columns["T"] = IntCol(1000, dtTime);
  r.columns["TS"] = FloatCol(1e12, dtTimeStamp);
  r.columns["A"] = BoolCol(true);
  r.columns["M"] = TextCol("memo", 8, dtBlob, stMemo);
  r.columns["W"] = IntCol(65535, dtWord);
  return r;
}

// The value of a token as text: NULL, TRUE/FALSE, numbers, 'texts', dates as SQL dates.
inline std::string ValueText(const TVARNEXExprToken& t) {
  if (t.IsNull()) return "NULL";
  // The argument only selects the type to read. Copying the bytes avoids alignment and aliasing
  // trouble with the raw buffer.
  auto load = [&](auto v) {
    std::memcpy(&v, t.Value(), sizeof(v));
    return v;
  };
  switch (t.DataType()) {
    // Both bytes are read, which is why BoolCol stores two and leaves the second zero.
    case dtBoolean: return load(int16_t()) ? "TRUE" : "FALSE";
    case dtSmallInt: return std::to_string(load(int16_t()));
    case dtWord: return std::to_string(load(uint16_t()));
    case dtInteger: case dtTime: return std::to_string(load(int32_t()));
    case dtLargeInt: return std::to_string(load(int64_t()));
    // Fifteen digits hide the last bits of rounding noise: pi prints as 3.14159265358979. Time
    // stamps print as their plain number.
    case dtFloat: case dtTimeStamp: return FormatGeneralFloat(load(double()), '.', 15);
    case dtBCD: return FormatCurrencyText(BcdToCurrencyValue(load(TVARNEXBCD())), '.');
    case dtDate: return DateToSQLString(DayNumberToDateTime(load(int32_t())));
    // Reads up to the first zero byte, so the text must be terminated.
    case dtString: case dtBlob: return "'" + std::string(reinterpret_cast<const char*>(t.Value())) + "'";
    default: return "?";
  }
}

// Test error to see whether a run failed, not type: ABS(NULL) succeeds with type 0.
struct Outcome {
  uint8_t type = 0;
  std::string value;
  std::string error;  // the error message when parsing or verifying failed
  uint32_t line = 0, column = 0;
};

// Parses as a cursor filter does (or with the given options), verifies and evaluates.
inline Outcome RunExpression(const std::string& text, const Record& record,
                   TVARNEXParseModifiers options = pmAllowExtPredicates, bool transformBooleans = false) {
  Outcome out;
  TVARNEXExprParser parser(nullptr);
  // Parser and verifier get the same code and context, so a message ends in "in filter expression"
  // whichever of them raised it.
  parser.SetErrorCode(kInvalidFilterError);
  parser.SetErrorContext("filter expression");
  TVARNEXExprVerifier verifier(nullptr);
  verifier.SetErrorCode(kInvalidFilterError);
  verifier.SetErrorContext("filter expression");
  verifier.SetOnVerifyField([&](TVARNEXExprToken* t) { return record.Verify(t); });
  TVARNEXExprToken* root = nullptr;
  try {
    parser.SetExpression(text);
    parser.NextToken();
    root = parser.ParseExpression1(options);
    // Without this check, text after a complete expression would be silently ignored.
    if (parser.Token() != tkEnd) parser.InvalidExpressionError(false);
    verifier.VerifyExpression(root, transformBooleans, true, false);
    EvaluateExpression(root, nullptr, 0, [&](void*, TVARNEXExprToken* t) { record.Load(t); });
    out.type = root->DataType();
    out.value = ValueText(*root);
  } catch (const EVARNEXSupportError& e) {
    out.error = e.Details().Message;
    out.line = e.Details().Line;
    out.column = e.Details().Column;
  }
  // Reached after success and failure alike; root is still null if parsing threw.
  FreeExpression(root);
  return out;
}

}  // namespace varnex::testing_expr
