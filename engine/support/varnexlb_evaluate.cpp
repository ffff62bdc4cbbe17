/*
 * Computes an expression tree for one record by walking it depth first and storing each result in
 * the token it belongs to. EvaluateExpression chooses by token type, and function tokens pass to
 * EvaluateFunction, which hands text, conditional and finally mathematical functions to their own
 * routines. Parents call Eval on an argument first and then read its value and NULL flag from the
 * argument's token. The record pointer, locale and field callback travel unchanged through the
 * recursion. Because results live in the tokens, evaluating a tree modifies it, and one tree must
 * not be evaluated by two threads at once.
 */
#include "engine/support/varnexlb_evaluate.h"

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/support/varnexlb_convert.h"
#include "engine/support/varnexlb_datetime.h"
#include "engine/support/varnexlb_errorhook.h"
#include "engine/support/varnexlb_exprservices.h"
#include "engine/support/varnexlb_exprvalue_internal.h"
#include "engine/support/varnexlb_operators.h"
#include "engine/support/varnexlb_os.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

using namespace exprvalue;

namespace {

// Holds the callback by reference, so a Context must not outlive the EvaluateExpression call that
// built it.
struct Context {
  void* record;
  uint32_t locale;
  const TVARNEXEvaluateFieldEvent& onField;
};

void Eval(TVARNEXExprToken* t, const Context& c) { EvaluateExpression(t, c.record, c.locale, c.onField); }

TVARNEXExprToken* Arg(TVARNEXExprToken* t, int i) { return t->GetArgumentExpToken(i); }

// Lets the text functions treat NULL as an empty text: the length of NULL is 0, and a search in it
// finds nothing. The view points into the token's own value, so that token must not be evaluated
// again while the view is in use.
std::string_view TextOrEmpty(const TVARNEXExprToken& t) { return t.IsNull() ? std::string_view() : TextOf(t); }

// A text result: DataSize length + 1; an empty text is NULL.
void SetText(TVARNEXExprToken& node, std::string_view s) {
  // The limit includes the terminating zero, so a text of exactly kMaxEvaluatedTextSize bytes is
  // already too long and becomes NULL.
  if (int64_t(s.size()) + 1 > kMaxEvaluatedTextSize) return SetNullValue(node);
  node.SetDataSize(int32_t(s.size() + 1));
  CopyBytes(node.Value(), s.data(), s.size());
  node.Value()[s.size()] = 0;
  if (s.empty()) node.SetIsNull(true);
}

void StoreInt32(TVARNEXExprToken& node, int32_t v) { Store<int32_t>(node, v); }

// Writes a float result; NaN and infinity become NULL.
void StoreFloatChecked(TVARNEXExprToken& node, double v) {
  // The mathematical functions rely on this test: they hand in NAN for an argument outside their
  // domain and let overflow run to infinity, and both end as NULL.
  if (!std::isfinite(v)) return SetNullValue(node);
  Store<double>(node, v);
}

double ArgFloat(const TVARNEXExprToken& t) { return NumericValueAsFloat(t.DataType(), t.Value()); }
int32_t ArgInt(const TVARNEXExprToken& t) { return NumericValueAsInteger(t.DataType(), t.Value()); }

// The evaluated argument, or nullptr when it is NULL (the node becomes NULL).
TVARNEXExprToken* NullInNullOut(TVARNEXExprToken* node, int i, const Context& c) {
  // On nullptr the caller has nothing left to do but return, since the result is already set. A
  // missing argument is treated like a NULL one.
  TVARNEXExprToken* a = Arg(node, i);
  if (a == nullptr) {
    SetNullValue(*node);
    return nullptr;
  }
  Eval(a, c);
  if (a->IsNull()) {
    SetNullValue(*node);
    return nullptr;
  }
  return a;
}

std::mt19937_64& RandomEngine() {
  // One generator for each thread, seeded on that thread's first use, so drawing numbers needs no
  // lock.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return engine;
}

// Gives true or false and not NULL: a NULL value or pattern counts as no match, which makes LIKE
// false and NOT LIKE true.
void EvaluateLike(TVARNEXExprToken* node, const Context& c) {
  TVARNEXExprToken* value = Arg(node, 0);
  TVARNEXExprToken* pattern = Arg(node, 1);
  TVARNEXExprToken* escape = Arg(node, 2);
  if (value == nullptr || pattern == nullptr) return StoreBoolean(*node, node->TokenOperator() == eoNOTLIKE);
  Eval(value, c);
  Eval(pattern, c);
  char esc = 0;
  if (escape != nullptr && !escape->IsNull()) {
    std::string_view e = TextOf(*escape);
    // One byte serves as the escape character; anything after it is ignored, and esc stays 0 when
    // no escape is given or it is empty.
    if (!e.empty()) esc = e[0];
  }
  bool match = false;
  if (!value->IsNull() && !pattern->IsNull()) match = LikeMatch(c.locale, TextOf(*value), TextOf(*pattern), esc);
  StoreBoolean(*node, node->TokenOperator() == eoNOTLIKE ? !match : match);
}

void EvaluateExtBinary(TVARNEXExprToken* node, const Context& c) {
  const TVARNEXExprOperator op = node->TokenOperator();
  switch (op) {
    case eoLIKE:
    case eoNOTLIKE:
      EvaluateLike(node, c);
      break;
    case eoIN:
    case eoNOTIN: {
      TVARNEXExprToken* value = Arg(node, 0);
      if (value == nullptr) break;
      Eval(value, c);
      bool found = false;
      // The value is evaluated once, before the loop. The search ends at the first equal item, so
      // items after it are not evaluated: for 2 IN (1, 2, 3) the 3 is not touched.
      for (int i = 1; i < node->ArgumentCount() && !found; ++i) {
        TVARNEXExprToken* item = Arg(node, i);
        if (item == nullptr) continue;
        Eval(item, c);
        // The node itself receives each comparison, so its answer has to be read into found before
        // the next item overwrites it.
        EvaluateBinaryOperator(eoEQ, *value, *item, *node, c.locale);
        found = Load<uint16_t>(*node) != 0;
      }
      StoreBoolean(*node, op == eoNOTIN ? !found : found);
      break;
    }
    case eoSUBIN:
    case eoNOTSUBIN: {
      TVARNEXExprToken* sub = Arg(node, 1);
      // The rows are tested by the expression services, not here. A missing subselect counts as
      // one without rows, so eoSUBIN gives false and eoNOTSUBIN true.
      const bool rows = sub != nullptr && ExprServices().SubSelectHasRows(sub->SourceObject(), node);
      StoreBoolean(*node, op == eoSUBIN ? rows : !rows);
      break;
    }
    case eoBETWEEN:
    case eoNOTBETWEEN: {
      TVARNEXExprToken* value = Arg(node, 0);
      TVARNEXExprToken* low = Arg(node, 1);
      TVARNEXExprToken* high = Arg(node, 2);
      if (value == nullptr || low == nullptr || high == nullptr) break;
      Eval(value, c);
      Eval(low, c);
      Eval(high, c);
      EvaluateBinaryOperator(eoGE, *value, *low, *node, c.locale);
      // The upper bound is compared only when the lower one held; otherwise the false from the
      // first comparison stays in the node. For 5 between 1 and 3 the first test is true and the
      // second false, so BETWEEN is false and NOT BETWEEN true.
      if (Load<uint16_t>(*node) != 0) EvaluateBinaryOperator(eoLE, *value, *high, *node, c.locale);
      const bool in = Load<uint16_t>(*node) != 0;
      StoreBoolean(*node, op == eoNOTBETWEEN ? !in : in);
      break;
    }
    default:
      break;
  }
  // Also reached by the cases that left early on a missing operand without storing a result, hence
  // the test for a buffer.
  if (node->Value() != nullptr) Store<uint16_t>(*node, NormalizeBoolean(Load<uint16_t>(*node)));
}

// Argument 0 is the character to strip and argument 1 the text. With x as the character, "xxabx"
// becomes "abx" for leading, "xxab" for trailing and "ab" for both. An empty or NULL character
// strips nothing, and a text stripped to nothing becomes NULL.
void EvaluateTrim(TVARNEXExprToken* node, const Context& c) {
  TVARNEXExprToken* ch = Arg(node, 0);
  TVARNEXExprToken* text = Arg(node, 1);
  if (ch == nullptr || text == nullptr) return SetNullValue(*node);
  Eval(ch, c);
  Eval(text, c);
  std::string_view s = TextOrEmpty(*text);
  const std::string_view chars = TextOrEmpty(*ch);
  if (!chars.empty()) {
    const char x = chars[0];
    const TVARNEXExprOperator op = node->TokenOperator();
    // Each pass is skipped only for the opposite one-sided operator, so eoTRIMBOTH runs through
    // both. The test for an empty text comes first because front and back may not be called on an
    // empty view.
    if (op != eoTRIMTRAILING)
      while (!s.empty() && s.front() == x) s.remove_prefix(1);
    if (op != eoTRIMLEADING)
      while (!s.empty() && s.back() == x) s.remove_suffix(1);
  }
  node->SetDataSize(text->DataSize());
  node->SetDataDecimals(text->DataDecimals());
  SetText(*node, s);
}

void EvaluateStringFunction(TVARNEXExprToken* node, const Context& c) {
  const TVARNEXExprOperator op = node->TokenOperator();
  switch (op) {
    case eoUPPER:
    case eoLOWER: {
      TVARNEXExprToken* a = Arg(node, 0);
      if (a == nullptr) return;
      Eval(a, c);
      // Changes case in the node's own copy, so the argument keeps its original text.
      node->CopyValue(*a);
      if (node->Value() != nullptr) {
        // The case routines get a bare pointer without a length; a zero in the last byte makes
        // sure they stop inside the buffer.
        node->Value()[node->ValueBufferSize() - 1] = 0;
        char* text = reinterpret_cast<char*>(node->Value());
        op == eoUPPER ? UpperCaseByLocale(c.locale, text) : LowerCaseByLocale(c.locale, text);
      }
      return;
    }
    case eoSUBSTRING: {
      TVARNEXExprToken* text = Arg(node, 0);
      TVARNEXExprToken* start = Arg(node, 1);
      TVARNEXExprToken* length = Arg(node, 2);
      if (text == nullptr || start == nullptr) return SetNullValue(*node);
      Eval(text, c);
      Eval(start, c);
      if (length != nullptr) Eval(length, c);
      const std::string_view s = TextOrEmpty(*text);
      // Positions count from 1, and a smaller start is raised to 1. For "abcdef" from 3 with
      // length 2, the rest of the text is 6 - 3 + 1 = 4 bytes, cut to 2, giving "cd". From 8 the
      // rest is -1, so the result is empty and therefore NULL.
      int64_t from = std::max<int64_t>(ArgInt(*start), 1);
      int64_t n = int64_t(s.size()) - from + 1;
      if (length != nullptr) n = std::min<int64_t>(n, ArgInt(*length));
      if (n <= 0) return SetText(*node, {});
      return SetText(*node, s.substr(size_t(from - 1), size_t(n)));
    }
    case eoREPLACE: {
      TVARNEXExprToken* search = Arg(node, 0);
      TVARNEXExprToken* replacement = Arg(node, 1);
      TVARNEXExprToken* text = Arg(node, 2);
      if (search == nullptr || replacement == nullptr || text == nullptr) return SetNullValue(*node);
      Eval(text, c);
      Eval(replacement, c);
      Eval(search, c);
      const std::string_view s = TextOrEmpty(*text), from = TextOrEmpty(*search), to = TextOrEmpty(*replacement);
      // An empty search text is found at every position without moving on, so the loops below
      // would not end.
      if (from.empty()) return SetText(*node, s);
      int64_t count = 0;
      // A first pass counts the matches so that the buffer is sized once. Both passes must step
      // over a whole match in the same way, or the text written would not agree with the size:
      // "aa" is found once in "aaa".
      for (size_t at = s.find(from); at != std::string_view::npos; at = s.find(from, at + from.size())) ++count;
      // Replacing "-" by "--" in "a-b-c" gives 5 + 2 * (2 - 1) = 7 bytes, and 8 with the
      // terminator. The difference is taken in signed 64 bits because a shorter replacement makes
      // it negative.
      const int64_t length = int64_t(s.size()) + count * (int64_t(to.size()) - int64_t(from.size()));
      if (length + 1 > kMaxEvaluatedTextSize) return SetNullValue(*node);
      node->SetDataSize(int32_t(length + 1));
      char* out = reinterpret_cast<char*>(node->Value());
      size_t pos = 0;
      for (size_t at = s.find(from); at != std::string_view::npos; at = s.find(from, pos)) {
        CopyBytes(out, s.data() + pos, at - pos);
        out += at - pos;
        CopyBytes(out, to.data(), to.size());
        out += to.size();
        pos = at + from.size();
      }
      // Copies what follows the last match, or the whole text when there was none.
      CopyBytes(out, s.data() + pos, s.size() - pos);
      out[s.size() - pos] = 0;
      if (length == 0) node->SetIsNull(true);
      return;
    }
    case eoPOS:
    case eoOCCURS: {
      TVARNEXExprToken* search = Arg(node, 0);
      TVARNEXExprToken* text = Arg(node, 1);
      if (search == nullptr || text == nullptr) return StoreInt32(*node, 0);
      Eval(search, c);
      Eval(text, c);
      const std::string_view s = TextOrEmpty(*text), sub = TextOrEmpty(*search);
      // Besides giving 0 for an empty search text, this keeps the counting loop below from
      // standing still on it.
      if (sub.empty() || text->IsNull()) return StoreInt32(*node, 0);
      if (op == eoPOS) {
        const size_t at = s.find(sub);
        // The position counts from 1, which leaves 0 free to mean not found: "c" in "abc" gives 3.
        return StoreInt32(*node, at == std::string_view::npos ? 0 : int32_t(at + 1));
      }
      int32_t count = 0;
      // Matches do not overlap, so "aa" occurs twice in "aaaa".
      for (size_t at = s.find(sub); at != std::string_view::npos; at = s.find(sub, at + sub.size())) ++count;
      return StoreInt32(*node, count);
    }
    case eoTRIMLEADING:
    case eoTRIMTRAILING:
    case eoTRIMBOTH:
      return EvaluateTrim(node, c);
    case eoLENGTH: {
      TVARNEXExprToken* text = Arg(node, 0);
      if (text == nullptr) return StoreInt32(*node, 0);
      Eval(text, c);
      // The length is in bytes, so a character stored in several bytes counts more than once.
      return StoreInt32(*node, int32_t(TextOrEmpty(*text).size()));
    }
    case eoLEFT:
    case eoRIGHT:
    case eoREPEAT: {
      TVARNEXExprToken* text = Arg(node, 0);
      TVARNEXExprToken* count = Arg(node, 1);
      if (text == nullptr || count == nullptr) return SetNullValue(*node);
      Eval(text, c);
      Eval(count, c);
      const std::string_view s = TextOrEmpty(*text);
      // A negative count acts as 0, which makes the result empty and so NULL.
      const int64_t n = std::max<int64_t>(ArgInt(*count), 0);
      if (op == eoLEFT) return SetText(*node, s.substr(0, size_t(std::min<int64_t>(n, int64_t(s.size())))));
      if (op == eoRIGHT) {
        // Limited to the text's length, since substr throws when its start lies past the end. The
        // last 2 of "abcdef" start at 6 - 2 = 4, giving "ef".
        const size_t k = size_t(std::min<int64_t>(n, int64_t(s.size())));
        return SetText(*node, s.substr(s.size() - k));
      }
      // Multiplied in 64 bits so that a huge count cannot wrap around and pass the limit test
      // below.
      const int64_t length = n * int64_t(s.size());
      if (length + 1 > kMaxEvaluatedTextSize) return SetNullValue(*node);
      node->SetDataSize(int32_t(length + 1));
      char* out = reinterpret_cast<char*>(node->Value());
      for (int64_t i = 0; i < n; ++i) CopyBytes(out + i * int64_t(s.size()), s.data(), s.size());
      out[length] = 0;
      if (length == 0) node->SetIsNull(true);
      return;
    }
    case eoCONCAT: {
      TVARNEXExprToken* a = Arg(node, 0);
      TVARNEXExprToken* b = Arg(node, 1);
      if (a == nullptr || b == nullptr) return SetNullValue(*node);
      Eval(a, c);
      Eval(b, c);
      const int64_t size = int64_t(TextOrEmpty(*a).size()) + int64_t(TextOrEmpty(*b).size()) + 1;
      if (size > kMaxEvaluatedTextSize) return SetNullValue(*node);
      // Leaves room for the joined text but goes no lower than the declared sizes together, less
      // one of the two terminators: sizes 11 and 21 give 31. The joining itself is left to the
      // eoADD operator.
      node->SetDataSize(int32_t(std::max<int64_t>(size, int64_t(a->DataSize()) + b->DataSize() - 1)));
      node->SetDataDecimals(0);
      return EvaluateBinaryOperator(eoADD, *a, *b, *node, c.locale);
    }
    default:
      return;
  }
}

void EvaluateMath(TVARNEXExprToken* node, const Context& c) {
  const TVARNEXExprOperator op = node->TokenOperator();
  switch (op) {
    case eoABS: {
      TVARNEXExprToken* a = NullInNullOut(node, 0, c);
      if (a == nullptr) return;
      switch (a->DataType()) {
        case dtSmallInt: { const int16_t v = Load<int16_t>(*a); return Store<int16_t>(*node, int16_t(v < 0 ? -v : v)); }
        // Negated as unsigned, where wrapping is defined; negating the lowest signed value would
        // be undefined. -2147483648 has no positive counterpart in 32 bits and comes out
        // unchanged. The largeint case below works the same way.
        case dtInteger: { const uint32_t v = Load<uint32_t>(*a); return Store<uint32_t>(*node, int32_t(v) < 0 ? 0u - v : v); }
        case dtLargeInt: { const uint64_t v = Load<uint64_t>(*a); return Store<uint64_t>(*node, int64_t(v) < 0 ? 0u - v : v); }
        case dtFloat: return Store<double>(*node, std::fabs(Load<double>(*a)));
        case dtBCD: { const TVARNEXCurrency v = CurrencyOf(*a); return StoreCurrency(*node, a->DataDecimals(), v < 0 ? -v : v); }
        case dtWord: return Store<uint16_t>(*node, Load<uint16_t>(*a));
        default: return;
      }
    }
    case eoROUND:
    case eoTRUNCATE: {
      TVARNEXExprToken* a = NullInNullOut(node, 0, c);
      if (a == nullptr) return;
      int32_t places = 0;
      if (TVARNEXExprToken* p = Arg(node, 1)) {
        Eval(p, c);
        places = ArgInt(*p);
      }
      // Without a second argument the places are 0. A negative number also becomes 0, so rounding
      // to tens or hundreds is not available, and anything above 20 becomes 20.
      const uint8_t dec = uint8_t(std::clamp(places, 0, 20));
      const bool round = op == eoROUND;
      switch (a->DataType()) {
        case dtFloat: {
          const double v = Load<double>(*a);
          return StoreFloatChecked(*node, round ? RoundFloat(dec, v) : TruncateFloat(dec, v));
        }
        case dtBCD: {
          const TVARNEXCurrency v = CurrencyOf(*a);
          // Currency values are handled with at most four places, so asking for 6 acts like 4.
          const uint8_t d4 = std::min<uint8_t>(dec, 4);
          return StoreCurrency(*node, round ? node->DataDecimals() : a->DataDecimals(),
                               round ? RoundCurrency(d4, v) : TruncateCurrency(d4, v));
        }
        // Whole numbers have no decimals to drop, so the value passes through as it is.
        case dtSmallInt: case dtInteger: case dtWord: case dtLargeInt:
          CopyBytes(Writable(*node, 8), a->Value(), 8);
          return;
        default:
          return;
      }
    }
    case eoMOD: {
      TVARNEXExprToken* a = Arg(node, 0);
      TVARNEXExprToken* b = Arg(node, 1);
      if (a == nullptr || b == nullptr) return SetNullValue(*node);
      Eval(a, c);
      Eval(b, c);
      // NULL operands are not tested here; the binary operator receives them as they are.
      return EvaluateBinaryOperator(eoMOD, *a, *b, *node, c.locale);
    }
    case eoACOS: case eoASIN: case eoCOT: case eoEXP: case eoLOG: case eoLOG10:
    case eoATAN: case eoCOS: case eoSIN: case eoTAN: case eoSQRT: case eoDEGREES: case eoRADIANS: {
      TVARNEXExprToken* a = NullInNullOut(node, 0, c);
      if (a == nullptr) return;
      const double x = ArgFloat(*a);
      double v = 0;
      switch (op) {
        // NAN marks an argument outside the function's domain here and in the cases below, and
        // StoreFloatChecked turns it into NULL. An overflow ends the same way: the exponential of
        // 1000 is infinite, so the result is NULL.
        case eoACOS: v = (x < -1 || x > 1) ? NAN : std::acos(x); break;
        case eoASIN: v = (x < -1 || x > 1) ? NAN : std::asin(x); break;
        case eoCOT: v = std::tan(x) == 0 ? NAN : 1.0 / std::tan(x); break;
        case eoEXP: v = std::exp(x); break;
        case eoLOG: v = x <= 0 ? NAN : std::log(x); break;
        case eoLOG10: v = x <= 0 ? NAN : std::log10(x); break;
        case eoATAN: v = std::atan(x); break;
        case eoCOS: v = std::cos(x); break;
        case eoSIN: v = std::sin(x); break;
        case eoTAN: v = std::tan(x); break;
        case eoSQRT: v = x < 0 ? NAN : std::sqrt(x); break;
        case eoDEGREES: v = x * 57.295779513082320877; break;
        // Among the operators that enter this block only eoRADIANS is left for the default.
        default: v = x * 0.017453292519943295769; break;
      }
      return StoreFloatChecked(*node, v);
    }
    case eoATAN2:
    case eoPOWER: {
      TVARNEXExprToken* a = NullInNullOut(node, 0, c);
      if (a == nullptr) return;
      // The second argument is evaluated only when the first is not NULL. A negative base with a
      // fractional exponent makes std::pow return NaN, which is stored as NULL.
      TVARNEXExprToken* b = NullInNullOut(node, 1, c);
      if (b == nullptr) return;
      const double x = ArgFloat(*a), y = ArgFloat(*b);
      return StoreFloatChecked(*node, op == eoATAN2 ? std::atan2(x, y) : std::pow(x, y));
    }
    case eoCEILING:
    case eoFLOOR: {
      TVARNEXExprToken* a = NullInNullOut(node, 0, c);
      if (a == nullptr) return;
      const double v = op == eoCEILING ? std::ceil(ArgFloat(*a)) : std::floor(ArgFloat(*a));
      // 64 bits: the result is a largeint.
      if (!(v >= -9.2233720368547758e18 && v < 9.2233720368547758e18)) return SetNullValue(*node);
      // Reached only for values from -2^63 up to but excluding 2^63, outside which the conversion
      // is undefined. The test is written as a negated range so that NaN, which fails every
      // comparison, also ends as NULL.
      return Store<int64_t>(*node, int64_t(v));
    }
    case eoPI:
      return Store<double>(*node, 3.141592653589793);
    // Without a limit, or with a NULL one, the result is a fraction from 0 up to but excluding 1.
    // With a limit n it is a whole number from 0 to n - 1, still stored as a float: a limit of 10
    // gives 0 to 9.
    case eoRAND: {
      TVARNEXExprToken* limit = Arg(node, 0);
      if (limit != nullptr) Eval(limit, c);
      if (limit == nullptr || limit->IsNull()) {
        return Store<double>(*node, std::uniform_real_distribution<double>(0.0, 1.0)(RandomEngine()));
      }
      const int32_t n = ArgInt(*limit);
      // The distribution requires its lower bound not to exceed its upper one, which 0 and n - 1
      // would break for a limit below 1.
      if (n <= 0) return Store<double>(*node, 0.0);
      return Store<double>(*node, double(std::uniform_int_distribution<int32_t>(0, n - 1)(RandomEngine())));
    }
    case eoSIGN: {
      TVARNEXExprToken* a = NullInNullOut(node, 0, c);
      if (a == nullptr) return;
      const double v = ArgFloat(*a);
      return StoreInt32(*node, v > 0 ? 1 : (v < 0 ? -1 : 0));
    }
    default:
      return;
  }
}

void EvaluateConditional(TVARNEXExprToken* node, const Context& c) {
  const TVARNEXExprOperator op = node->TokenOperator();
  // Evaluates the chosen branch and converts it to the node's own type, since the branches may
  // differ in type. A missing branch, such as an absent ELSE, gives NULL.
  auto castFrom = [&](TVARNEXExprToken* source) {
    if (source == nullptr) return SetNullValue(*node);
    Eval(source, c);
    EvaluateCast(node, source);
  };
  switch (op) {
    case eoIF: {
      TVARNEXExprToken* cond = Arg(node, 0);
      if (cond == nullptr) return;
      Eval(cond, c);
      // Only the branch chosen is evaluated, so an error raised by the other one does not surface.
      return castFrom(Arg(node, Load<uint16_t>(*cond) != 0 ? 1 : 2));
    }
    case eoIFNULL: {
      TVARNEXExprToken* value = Arg(node, 0);
      if (value == nullptr) return;
      Eval(value, c);
      // Takes three arguments: the value tested, the result when it is NULL and the result when it
      // is not.
      return castFrom(Arg(node, value->IsNull() ? 1 : 2));
    }
    case eoCOALESCE:
      for (int i = 0; i < node->ArgumentCount(); ++i) {
        TVARNEXExprToken* a = Arg(node, i);
        if (a == nullptr) continue;
        Eval(a, c);
        // Stops at the first argument that is not NULL; later ones are not evaluated.
        if (!a->IsNull()) return EvaluateCast(node, a);
      }
      return SetNullValue(*node);
    case eoNULLIF: {
      TVARNEXExprToken* a = Arg(node, 0);
      TVARNEXExprToken* b = Arg(node, 1);
      if (a == nullptr || b == nullptr) return;
      Eval(a, c);
      Eval(b, c);
      TVARNEXExprToken local;
      // The comparison goes into a separate boolean token, the third argument if there is one and
      // otherwise a local, because the node has the type of the first argument and must not
      // receive a boolean.
      TVARNEXExprToken* work = Arg(node, 2);
      if (work == nullptr) {
        local.SetDataType(dtBoolean);
        local.SetDataSize(2);
        work = &local;
      }
      EvaluateBinaryOperator(eoEQ, *a, *b, *work, c.locale);
      if (Load<uint16_t>(*work) != 0) return SetNullValue(*node);
      node->CopyValue(*a);
      node->SetIsNull(false);
      return;
    }
    // Conditions and results stand in two parallel argument lists: result i belongs to condition
    // i. Conditions are tried in order, and only the result of the first true one is evaluated.
    case eoCASE: {
      TVARNEXExprToken* options = Arg(node, 0);
      TVARNEXExprToken* results = Arg(node, 1);
      if (options == nullptr || results == nullptr) return SetNullValue(*node);
      const int n = options->ArgumentCount();
      for (int i = 0; i < n; ++i) {
        TVARNEXExprToken* cond = Arg(options, i);
        if (cond == nullptr) continue;
        Eval(cond, c);
        if (Load<uint16_t>(*cond) != 0) return castFrom(Arg(results, i));
      }
      // One result more than there are conditions is the ELSE: with 2 conditions, a third result
      // at index 2 is used when neither holds.
      if (results->ArgumentCount() == n + 1) return castFrom(Arg(results, n));
      return SetNullValue(*node);
    }
    // These are the list tokens beneath eoCASE, which reads their arguments directly. Evaluated on
    // their own, they evaluate their arguments and store no result themselves.
    case eoCASEOPTION:
    case eoCASERESULT:
      for (int i = 0; i < node->ArgumentCount(); ++i)
        if (TVARNEXExprToken* a = Arg(node, i)) Eval(a, c);
      return;
    default:
      return;
  }
}

void EvaluateFunction(TVARNEXExprToken* node, const Context& c) {
  const TVARNEXExprOperator op = node->TokenOperator();
  switch (op) {
    // An aggregate only takes over its argument's value for the current record here; nothing is
    // added up or counted. For eoLIST the second argument is evaluated as well, so that its value
    // is ready in its token.
    case eoSUM: case eoRUNSUM: case eoCOUNT: case eoMIN: case eoMAX: case eoAVG: case eoSTDDEV: case eoLIST: {
      TVARNEXExprToken* a = Arg(node, 0);
      if (a == nullptr) return;
      Eval(a, c);
      node->CopyValue(*a);
      if (op == eoLIST)
        if (TVARNEXExprToken* b = Arg(node, 1)) Eval(b, c);
      return;
    }
    case eoUPPER: case eoLOWER: case eoSUBSTRING: case eoREPLACE: case eoPOS: case eoOCCURS:
    case eoTRIMLEADING: case eoTRIMTRAILING: case eoTRIMBOTH: case eoLENGTH: case eoLEFT: case eoRIGHT:
    case eoREPEAT: case eoCONCAT:
      return EvaluateStringFunction(node, c);
    case eoCAST: {
      TVARNEXExprToken* a = Arg(node, 0);
      if (a == nullptr) return;
      Eval(a, c);
      return EvaluateCast(node, a);
    }
    case eoEXTRACTYEAR: case eoEXTRACTMONTH: case eoEXTRACTWEEK: case eoEXTRACTDAY: case eoEXTRACTDAYOFWEEK:
    case eoEXTRACTDAYOFYEAR: case eoEXTRACTHOUR: case eoEXTRACTMINUTE: case eoEXTRACTSECOND: case eoEXTRACTMSECOND: {
      TVARNEXExprToken* a = Arg(node, 0);
      if (a == nullptr) return;
      Eval(a, c);
      return EvaluateExtract(*a, *node);
    }
    case eoMSECSYEARS: case eoMSECSDAYS: case eoMSECSHOURS: case eoMSECSMINS: case eoMSECSSECS: case eoMSECSMSECS: {
      TVARNEXExprToken* a = NullInNullOut(node, 0, c);
      if (a == nullptr) return;
      // Fractions of a millisecond are cut toward zero, and a value beyond 64 bits becomes NULL
      // before the conversion to an integer.
      const double v = std::trunc(ArgFloat(*a));
      if (!(v >= -9.2233720368547758e18 && v < 9.2233720368547758e18)) return SetNullValue(*node);
      const int64_t ms = int64_t(v);
      int64_t r = 0;
      switch (op) {
        case eoMSECSYEARS: r = IntervalYears(ms); break;
        case eoMSECSDAYS: r = IntervalDays(ms); break;
        case eoMSECSHOURS: r = IntervalHours(ms); break;
        case eoMSECSMINS: r = IntervalMinutes(ms); break;
        case eoMSECSSECS: r = IntervalSeconds(ms); break;
        default: r = IntervalMilliseconds(ms); break;
      }
      return StoreInt32(*node, int32_t(r));
    }
    case eoIF: case eoIFNULL: case eoCOALESCE: case eoNULLIF: case eoCASE: case eoCASEOPTION: case eoCASERESULT:
      return EvaluateConditional(node, c);
    case eoTEXTSEARCH:
    case eoTEXTOCCURS: {
      TVARNEXExprToken* search = Arg(node, 0);
      TVARNEXExprToken* column = Arg(node, 1);
      if (search == nullptr || column == nullptr) return;
      Eval(search, c);
      // The evaluated column token goes to the search service together with its data source; a
      // NULL search text is passed on as an empty one.
      Eval(column, c);
      const std::string words(TextOrEmpty(*search));
      if (op == eoTEXTSEARCH) return StoreBoolean(*node, ExprServices().TextSearch(column->DataSource(), *column, words));
      return StoreInt32(*node, ExprServices().TextOccurs(column->DataSource(), *column, words));
    }
    case eoLASTAUTOINC:
    case eoIDENTCURRENT:
      // Without a data source there is no counter to ask, and the result is 0.
      return StoreInt32(*node, node->DataSource() ? ExprServices().LastAutoIncID(node->DataSource()) : 0);
    case eoCUSTOMFUNC:
      return EvaluateCustomFunction(node, c.record, c.locale, c.onField);
    case eoCURDATE:
      // A date is stored as its day number and, in the next case, a time as the milliseconds of
      // the day.
      return StoreInt32(*node, DateTimeToTimeStamp(LocalNow()).Date);
    case eoCURTIME:
      return StoreInt32(*node, DateTimeToTimeStamp(LocalNow()).Time);
    case eoCURTIMESTAMP: {
      // The clock is read once for both parts. Two readings around midnight could join the old day
      // with the new time and be off by a whole day.
      const TVARNEXTimeStamp s = DateTimeToTimeStamp(LocalNow());
      return Store<double>(*node, MakeTimeStampValue(s.Date, s.Time));
    }
    case eoCURGUID:
      return SetText(*node, NewGUIDString());
    default:
      // Operators not handled above go to the mathematical functions; one unknown there too leaves
      // the node's value as it was.
      return EvaluateMath(node, c);
  }
}

}  // namespace

// A null token is ignored. The record pointer is not read here, only handed to the field callback,
// so its layout is a matter between caller and callback.
void EvaluateExpression(TVARNEXExprToken* token, void* recordData, uint32_t localeID,
                        const TVARNEXEvaluateFieldEvent& onEvaluateField) {
  if (token == nullptr) return;
  token->SetInvalidValue(false);
  const Context c{recordData, localeID, onEvaluateField};
  const TVARNEXExprTokenType type = token->TokenType();
  // Clears the NULL flag left from the previous record on tokens that compute a value. Other token
  // types keep theirs, because a NULL constant would otherwise turn into a value.
  if (type == etUNARY || type == etBINARY || type == etCOMPARE || type == etEXTBINARY || type == etFIELD ||
      type == etFUNC)
    token->SetIsNull(false);
  TVARNEXExprToken* left = token->LeftExpToken();
  TVARNEXExprToken* right = token->RightExpToken();
  switch (type) {
    case etUNARY:
      if (left == nullptr) return;
      Eval(left, c);
      return EvaluateUnaryOperator(token->TokenOperator(), *left, *token);
    case etBINARY: {
      if (left == nullptr || right == nullptr) return;
      const TVARNEXExprOperator op = token->TokenOperator();
      if (op == eoAND || op == eoOR) {
        Eval(left, c);
        const bool leftTrue = Load<uint16_t>(*left) != 0;
        // The right side is evaluated only when the left has not settled the answer: true for AND,
        // false for OR. Otherwise the left value is the result: false AND x stores false, true OR
        // x stores true, and x is not evaluated.
        if ((op == eoAND) == leftTrue) {
          Eval(right, c);
          return EvaluateBinaryOperator(op, *left, *right, *token, localeID);
        }
        return StoreBoolean(*token, leftTrue);
      }
      Eval(left, c);
      Eval(right, c);
      // Sizes the result before the operator writes to it. Both data sizes include a terminator
      // and the joined text needs one, so 11 and 21 give 31, capped at the largest evaluated text.
      if (op == eoADD && IsText(left->DataType()) && IsText(right->DataType())) {
        token->SetDataSize(int32_t(std::min<int64_t>(int64_t(left->DataSize()) + right->DataSize() - 1,
                                                      kMaxEvaluatedTextSize)));
        token->SetDataDecimals(0);
      }
      return EvaluateBinaryOperator(op, *left, *right, *token, localeID);
    }
    case etCOMPARE:
      if (left == nullptr || right == nullptr) return;
      Eval(left, c);
      Eval(right, c);
      // Text comparisons carry a partial length and a case flag, which the plain operator has no
      // parameters for.
      if (IsText(left->DataType()))
        return EvaluateCompareOperator(token->TokenOperator(), uint16_t(token->PartialLength()),
                                       token->CaseInsensitive(), *left, *right, *token, localeID);
      return EvaluateBinaryOperator(token->TokenOperator(), *left, *right, *token, localeID);
    case etEXTBINARY:
      return EvaluateExtBinary(token, c);
    case etFIELD:
      // Without a callback a column has no source for its value, so this is raised as a parse
      // error naming the column instead of leaving an old value in place.
      if (!onEvaluateField) {
        TVARNEXSupportErrorDetails d;
        d.Message = "Internal error: Column \"" + token->FieldName() + "\" specified illegally";
        RaiseSupportError(kSQLParseError, d);
      }
      return onEvaluateField(recordData, token);
    case etFUNC:
      return EvaluateFunction(token, c);
    default:
      return;
  }
}

// Turns the stored date, time or timestamp into a date-time and takes one part from it. A part the
// source type does not have, such as the hour of a date, gives 0; only a NULL source gives NULL.
void EvaluateExtract(const TVARNEXExprToken& source, TVARNEXExprToken& result) {
  if (source.IsNull()) return SetNullValue(result);
  TVARNEXDateTime dt = 0;
  const uint8_t t = source.DataType();
  // A timestamp is rounded to whole milliseconds before it is taken apart. A bare time is placed
  // on day 1, the first day of the calendar: 3600000 becomes 86400000 + 3600000, which decodes to
  // hour 1.
  if (t == dtTimeStamp) dt = MSecsToDateTime(std::round(Load<double>(source)));
  else if (t == dtDate) dt = DayNumberToDateTime(Load<int32_t>(source));
  else if (t == dtTime) dt = MSecsToDateTime(double(MSecsPerDay) + Load<int32_t>(source));
  const bool hasDate = t == dtDate || t == dtTimeStamp, hasTime = t == dtTime || t == dtTimeStamp;
  int32_t part = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  switch (result.TokenOperator()) {
    case eoEXTRACTDAYOFWEEK: if (hasDate) part = ISODayOfWeek(dt); break;
    case eoEXTRACTDAYOFYEAR: if (hasDate) part = DayNumberOfYear(dt); break;
    case eoEXTRACTWEEK: if (hasDate) part = ISOWeekOfYear(dt); break;
    // DecodeDate fails outside years 1 to 9999, and the part then stays 0, as it does for month
    // and day below.
    case eoEXTRACTYEAR: if (hasDate && DecodeDate(dt, y, mo, d)) part = y; break;
    case eoEXTRACTMONTH: if (hasDate && DecodeDate(dt, y, mo, d)) part = mo; break;
    case eoEXTRACTDAY: if (hasDate && DecodeDate(dt, y, mo, d)) part = d; break;
    case eoEXTRACTHOUR: if (hasTime) { DecodeTime(dt, h, mi, s, ms); part = h; } break;
    case eoEXTRACTMINUTE: if (hasTime) { DecodeTime(dt, h, mi, s, ms); part = mi; } break;
    case eoEXTRACTSECOND: if (hasTime) { DecodeTime(dt, h, mi, s, ms); part = s; } break;
    case eoEXTRACTMSECOND: if (hasTime) { DecodeTime(dt, h, mi, s, ms); part = ms; } break;
    default: break;
  }
  StoreInt32(result, part);
}

namespace {

// Copies bytes instead of writing through a uint16_t pointer, since some fields start at odd
// offsets such as 169, where such a write would be misaligned.
void PutU16(uint8_t* p, uint16_t v) { CopyBytes(p, &v, 2); }

}  // namespace

// Calls a user-defined function with its arguments packed into two blocks: params holds the
// values, definitions one fixed-size record for each argument. The definition found by name is
// kept in the token, so later records skip the lookup. An unknown function, a failing one and an
// empty result all give NULL.
void EvaluateCustomFunction(TVARNEXExprToken* token, void* recordData, uint32_t localeID,
                            const TVARNEXEvaluateFieldEvent& onEvaluateField) {
  TVARNEXExprServices& services = ExprServices();
  if (token->FunctionDefinition() == nullptr)
    token->SetFunctionDefinition(services.FunctionDefinitionByName(token->TokenLiteral()));
  if (token->FunctionDefinition() == nullptr) return SetNullValue(*token);
  const TVARNEXFunctionSignature sig = services.DescribeFunction(token->FunctionDefinition());
  // Arguments beyond the declared parameters are neither evaluated nor passed, and parameters
  // without an argument are left out of the count.
  const int count = std::min<int>(int(sig.Params.size()), token->ArgumentCount());
  for (int i = 0; i < count; ++i)
    if (TVARNEXExprToken* a = token->GetArgumentExpToken(i)) EvaluateExpression(a, recordData, localeID, onEvaluateField);

  size_t total = 0;
  // Each value takes a presence byte and then its data: sizes 4 and 21 need 5 + 22 = 27 bytes,
  // with slots at offsets 0 and 5. The packing loop below must skip and advance in the same way,
  // or it would write past the block.
  for (int i = 0; i < count; ++i)
    if (const TVARNEXExprToken* a = token->GetArgumentExpToken(i)) total += size_t(a->GetParamDataSize()) + 1;
  std::vector<uint8_t> params(total, 0);
  std::vector<uint8_t> definitions(size_t(count) * kParamDefinitionSize, 0);
  size_t offset = 0;
  for (int i = 0; i < count; ++i) {
    const TVARNEXExprToken* a = token->GetArgumentExpToken(i);
    // A missing argument takes no slot and leaves its definition record all zeros.
    if (a == nullptr) continue;
    uint8_t* def = definitions.data() + size_t(i) * kParamDefinitionSize;
    const std::string number = std::to_string(i + 1);
    std::string name;
    if (a->TokenType() == etFIELD) {
      std::string table = a->DataSource() ? services.DataSourceTableName(a->DataSource()) : std::string();
      if (table.empty()) table = a->SourceAlias();
      // The argument's number at the end keeps names apart when a column is passed twice: Price of
      // table Items as third argument becomes "Items_Price_3". Arguments that are not columns are
      // named like "Param_3".
      name = table + "_" + a->FieldName() + "_" + number;
    } else {
      name = "Param_" + number;
    }
    // The name follows its length byte from offset 3, so 60 bytes end at offset 62, well before
    // the next field written at 164.
    if (name.size() > 60) name.resize(60);
    PutU16(def, uint16_t(i + 1));
    def[2] = uint8_t(name.size());
    CopyBytes(def + 3, name.data(), name.size());
    const int32_t size = a->GetParamDataSize();
    def[164] = a->GetParamDataType();
    def[165] = a->GetParamSubType();
    PutU16(def + 169, uint16_t(size));
    def[171] = a->DataDecimals();
    // This is the offset of the presence byte; the value itself starts one byte later.
    PutU16(def + 172, uint16_t(offset));
    uint8_t* slot = params.data() + offset;
    a->GetParamData(slot + 1);
    bool present = !a->IsNull();
    // Strings other than fixed-length ones lose their trailing blanks, and one with nothing left
    // is passed as absent: "ab  " becomes "ab", while a text of blanks counts as NULL.
    // Fixed-length strings keep their padding.
    if (present && a->GetParamDataType() == dtString && a->SubType() != stFixedChar) {
      char* text = reinterpret_cast<char*>(slot + 1);
      // Bounded by the data size, because the value may fill its slot without a terminating zero.
      size_t n = strnlen(text, size_t(size));
      while (n > 0 && text[n - 1] == ' ') text[--n] = 0;
      present = n > 0;
    }
    slot[0] = present ? 1 : 0;
    offset += size_t(size) + 1;
  }
  std::string upper = token->TokenLiteral();
  // The name is put in upper case under locale 0 and not under localeID, so the name passed does
  // not change with the locale of the expression.
  UpperCaseByLocale(0, upper.data());
  std::vector<uint8_t> result;
  try {
    services.CustomFunction(upper, count, params.data(), definitions.data(), token->DataType(), token->SubType(),
                            result);
  } catch (...) {
    // An exception from the function does not stop the evaluation. Output it may have left half
    // written is dropped, which makes the result NULL below.
    result.clear();
  }
  if (result.empty() || int64_t(result.size()) > kMaxEvaluatedTextSize) return SetNullValue(*token);
  // The token takes its size from the bytes returned, which are copied unconverted, so the
  // function has to deliver them in the stored form of the token's data type.
  token->SetDataSize(int32_t(result.size()));
  CopyBytes(token->Value(), result.data(), result.size());
}

}  // namespace varnex
