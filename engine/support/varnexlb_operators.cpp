/*
 * Evaluates one operator of an expression on typed tokens and writes the value into a result token
 * whose type was set beforehand. The entry points put up a guard that normalises a boolean result
 * on the way out, then answer directly or hand over to the comparison or arithmetic helper.
 * Comparison settles NULL operands first, reduces the pair to a three-way number and turns that
 * into true or false for the operator. Arithmetic picks its branch in a fixed order: text join,
 * NULL, MOD, dates, division by zero, float, currency, integer. A pair without a rule stores
 * nothing, so the result keeps the value it had.
 */
#include "engine/support/varnexlb_operators.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "engine/support/varnexlb_exprvalue_internal.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

using namespace exprvalue;

namespace {

// Normalises a boolean result when the routine ends, also on an exception.
struct BooleanResultGuard {
  // Held by reference, so the destructor sees whatever the routine stored last.
  TVARNEXExprToken& result;
  ~BooleanResultGuard() {
    // The type is tested before the 16-bit load, which fits only a boolean's buffer. A stored 7
    // leaves as 1.
    if (result.DataType() == dtBoolean && result.Value() != nullptr) Store<uint16_t>(result, NormalizeBoolean(Load<uint16_t>(result)));
  }
};

// c is below, equal to or above zero as the left value is to the right one: -1 holds for eoLT,
// eoLE and eoNE. For equality a plain 1 only means "different".
bool Holds(TVARNEXExprOperator op, int c) {
  switch (op) {
    case eoEQ: return c == 0;
    case eoNE: return c != 0;
    case eoGT: return c > 0;
    case eoLT: return c < 0;
    case eoGE: return c >= 0;
    case eoLE: return c <= 0;
    default: return false;
  }
}

// Needs nothing but operator< and never subtracts, so extreme 64-bit and 128-bit values cannot
// overflow into the wrong sign.
template <typename T>
int Cmp(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

// A token's text as a terminated string: the buffer itself, or a copy when a value from
// a peer fills its buffer without a terminator.
class TerminatedText {
 public:
  explicit TerminatedText(const TVARNEXExprToken& t) {
    const std::string_view v = TextOf(t);
    // The test is strict because the terminator needs a byte of its own: 9 characters in a buffer
    // of 10 are used in place, 10 in 10 are copied.
    if (t.Value() != nullptr && v.size() < size_t(t.ValueBufferSize())) {
      FPtr = v.data();
    } else {
      FCopy.assign(v);
      FPtr = FCopy.c_str();
    }
  }
  const char* c_str() const { return FPtr; }

 private:
  std::string FCopy;
  // Points into the token's buffer or into FCopy, so it is good only while both the token and this
  // object live. The callers use the object as a temporary inside one call.
  const char* FPtr;
};

// The three-way value comparison of a pair, or nothing when the pair has no rule.
std::optional<int> CompareValues(TVARNEXExprOperator op, const TVARNEXExprToken& l, const TVARNEXExprToken& r,
                                 uint32_t locale) {
  const uint8_t lt = l.DataType(), rt = r.DataType();
  if (IsText(lt) && (IsText(rt) || rt == 0)) {
    if (rt == 0 && (op == eoEQ || op == eoNE)) return 1;  // never equal to the untyped NULL
    // Both temporaries last until the comparison returns, which keeps the two pointers valid for
    // the whole call.
    return CompareStringsByLocale(locale, TerminatedText(l).c_str(), TerminatedText(r).c_str(), false, 0);
  }
  if (lt == 0 || rt == 0) {
    // 1 stands for "different", making eoEQ false and eoNE true; an ordering against an untyped
    // operand has no answer.
    if (op == eoEQ || op == eoNE) return 1;
    return std::nullopt;
  }
  switch (lt) {
    case dtDate:
      if (rt == dtDate) return Cmp(Load<int32_t>(l), Load<int32_t>(r));
      // A date counts days and a timestamp milliseconds. The day number becomes a double before
      // scaling, since the product goes far beyond 32 bits.
      if (rt == dtTimeStamp) return Cmp(double(Load<int32_t>(l)) * MSecsPerDay, Load<double>(r));
      return std::nullopt;
    case dtTime:
      if (rt == dtTime) return Cmp(Load<int32_t>(l), Load<int32_t>(r));
      return std::nullopt;
    case dtTimeStamp:
      if (rt == dtDate) return Cmp(Load<double>(l), double(Load<int32_t>(r)) * MSecsPerDay);
      if (rt == dtTimeStamp) return Cmp(Load<double>(l), Load<double>(r));
      return std::nullopt;
    case dtBoolean:
      // Compared by truth and not by number, so the integer 5 equals true. Ordering a boolean has
      // no rule.
      if ((op == eoEQ || op == eoNE) && (rt == dtBoolean || IsIntOrLarge(rt)))
        return (IntegerOf(l) != 0) == (IntegerOf(r) != 0) ? 0 : 1;
      return std::nullopt;
    case dtBytes:
    case dtVarBytes:
      // Ordering comparisons too: unsigned bytes, never a stale result.
      if (IsBytes(rt)) {
        // The left DataSize sets the length, cut to both buffers so neither is read past its end:
        // size 10 with buffers of 10 and 6 compares 6 bytes. The floor of 0 keeps a negative size
        // from turning into a huge size_t.
        const int32_t n = std::max(0, std::min({l.DataSize(), l.ValueBufferSize(), r.ValueBufferSize()}));
        return CompareBuffers(l.Value(), r.Value(), size_t(n));
      }
      return std::nullopt;
    default:
      break;
  }
  // An integer against a boolean (the verifier admits it): equal when both are zero or both not.
  if (rt == dtBoolean && IsIntOrLarge(lt) && (op == eoEQ || op == eoNE))
    return (IntegerOf(l) != 0) == (IntegerOf(r) != 0) ? 0 : 1;
  if (!IsNumber(lt) || !IsNumber(rt)) return std::nullopt;
  // Float is tested before BCD and integer, so one float operand makes the whole comparison a
  // double one.
  if (lt == dtFloat || rt == dtFloat) return Cmp(FloatOf(l), FloatOf(r));
  if (lt == dtBCD && rt == dtBCD) return Cmp(CurrencyOf(l), CurrencyOf(r));
  // The integer is lifted to currency's scale, 3 against 2.5 being 30000 against 25000. The
  // product needs 128 bits, as 64 would overflow from about 9.2e14 on.
  if (lt == dtBCD) return Cmp<__int128>(CurrencyOf(l), __int128(IntegerOf(r)) * CurrencyScale);
  if (rt == dtBCD) return Cmp<__int128>(__int128(IntegerOf(l)) * CurrencyScale, CurrencyOf(r));
  return Cmp(IntegerOf(l), IntegerOf(r));
}

void EvaluateComparison(TVARNEXExprOperator op, const TVARNEXExprToken& l, const TVARNEXExprToken& r,
                        TVARNEXExprToken& result, uint32_t locale) {
  // NULL operands are answered in the switch below, before their buffers are read; only an
  // ordering with text on the left goes on to CompareValues with a NULL.
  const bool ln = l.IsNull(), rn = r.IsNull();
  const bool textLeft = IsText(l.DataType());
  switch (op) {
    case eoEQ:
      if (ln || rn) return StoreBoolean(result, ln && rn);
      break;
    case eoNE:
      if (ln || rn) return StoreBoolean(result, ln != rn);
      break;
    case eoGT:
    case eoLT:
      if (!textLeft && (ln || rn)) return StoreBoolean(result, false);
      break;
    default:  // eoGE, eoLE
      if (!textLeft && (ln || rn)) return StoreBoolean(result, ln && rn);
      break;
  }
  // With no rule for the pair nothing is stored here.
  if (std::optional<int> c = CompareValues(op, l, r, locale)) StoreBoolean(result, Holds(op, *c));
}

// Passing through unsigned types keeps the low 64 bits, so INT64_MAX + 1 becomes INT64_MIN without
// signed overflow.
int64_t Wrap64(__int128 v) { return int64_t(uint64_t(static_cast<unsigned __int128>(v))); }
int32_t Wrap32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// Currency arithmetic rounds to an integer, halves to the even neighbour.
TVARNEXCurrency RoundHalfEven(long double v) {
  // nearbyint follows the current rounding mode; under the default one 2.5 gives 2 and 3.5 gives
  // 4.
  long double r = std::nearbyint(v);
  // Written as a negated range test so that a NaN, which fails both comparisons, also ends as 0.
  // Casting a value outside the range would be undefined.
  if (!(r >= -9.2233720368547758e18L && r < 9.2233720368547758e18L)) return 0;
  return TVARNEXCurrency(r);
}

void StoreFloat(TVARNEXExprToken& result, double v) { Store(result, v); }

void EvaluateArithmetic(TVARNEXExprOperator op, const TVARNEXExprToken& l, const TVARNEXExprToken& r,
                        TVARNEXExprToken& result) {
  const uint8_t lt = l.DataType(), rt = r.DataType();
  if (op == eoADD && IsText(lt) && IsText(rt)) {
    const std::string_view a = l.IsNull() ? std::string_view() : TextOf(l);
    const std::string_view b = r.IsNull() ? std::string_view() : TextOf(r);
    // One byte more than both texts for the terminator: "ab" and "cde" ask for 6 bytes and the
    // zero goes to index 5.
    uint8_t* out = Writable(result, int32_t(a.size() + b.size() + 1));
    CopyBytes(out, a.data(), a.size());
    CopyBytes(out + a.size(), b.data(), b.size());
    out[a.size() + b.size()] = 0;
    return;
  }
  // Has to follow the text join, which treats a NULL text as empty instead of giving NULL.
  if (l.IsNull() || r.IsNull()) return SetNullValue(result);
  const bool isDiv = op == eoDIV, isMod = op == eoMOD;

  if (isMod) {
    if (!IsIntOrLarge(lt) || !IsIntOrLarge(rt)) return;
    const int64_t a = IntegerOf(l), b = IntegerOf(r);
    if (b == 0) return SetNullValue(result);
    // A divisor of -1 is answered without dividing: the remainder is 0 anyway, and INT64_MIN % -1
    // overflows.
    const int64_t m = (b == -1) ? 0 : a % b;  // sign of the dividend
    if (lt == dtLargeInt || rt == dtLargeInt) Store<int64_t>(result, m);
    else Store<int32_t>(result, Wrap32(m));
    return;
  }

  // Date and time arithmetic.
  if (IsDateKind(lt) || IsDateKind(rt)) {
    if (op != eoADD && op != eoSUB) return;
    // Addition works in either order, so the date operand and the number are sorted out first.
    const TVARNEXExprToken& d = IsDateKind(lt) ? l : r;
    const TVARNEXExprToken& n = IsDateKind(lt) ? r : l;
    const uint8_t dt = d.DataType(), nt = n.DataType();
    if (op == eoADD) {
      // Two date operands cannot be added; the number must be an integer.
      if (!IsIntOrLarge(nt) || (IsDateKind(lt) && IsDateKind(rt))) return;
      if (dt == dtTimeStamp) return StoreFloat(result, Load<double>(d) + double(IntegerOf(n)));
      // Only the low 32 bits of n count.
      return Store<uint32_t>(result, Load<uint32_t>(d) + uint32_t(uint64_t(IntegerOf(n))));
    }
    if (!IsDateKind(lt)) return;  // n - date has no meaning
    if (IsIntOrLarge(rt)) {
      if (lt == dtTimeStamp) return StoreFloat(result, Load<double>(l) - double(IntegerOf(r)));
      // Unsigned subtraction wraps where a signed one would be undefined.
      return Store<uint32_t>(result, Load<uint32_t>(l) - uint32_t(uint64_t(IntegerOf(r))));
    }
    // Widened to 64 bits before subtracting, then wrapped back to 32. The result is a count of
    // days.
    if (lt == dtDate && rt == dtDate) return Store<int32_t>(result, Wrap32(int64_t(Load<int32_t>(l)) - Load<int32_t>(r)));
    if (lt == dtTime && rt == dtTime) return Store<int32_t>(result, Wrap32(int64_t(Load<int32_t>(l)) - Load<int32_t>(r)));
    if (lt == dtTimeStamp) {
      const double ts = Load<double>(l);
      if (rt == dtTime) return StoreFloat(result, ts - Load<int32_t>(r));
      if (rt == dtDate) return StoreFloat(result, ts - double(Load<int32_t>(r)) * MSecsPerDay);
      if (rt == dtTimeStamp) return StoreFloat(result, ts - Load<double>(r));
    }
    return;
  }
  if (!IsNumber(lt) || !IsNumber(rt)) return;

  // Division by zero gives NULL.
  if (isDiv) {
    // Tested ahead of the type branches, so they divide without a check of their own. MOD has
    // already tested its divisor above.
    const bool zero = rt == dtBCD ? CurrencyOf(r) == 0 : (rt == dtFloat ? Load<double>(r) == 0.0 : IntegerOf(r) == 0);
    if (zero) return SetNullValue(result);
  }

  if (lt == dtFloat || rt == dtFloat) {
    const double a = FloatOf(l), b = FloatOf(r);
    switch (op) {
      case eoADD: return StoreFloat(result, a + b);
      case eoSUB: return StoreFloat(result, a - b);
      case eoMUL: return StoreFloat(result, a * b);
      case eoDIV: return StoreFloat(result, a / b);
      default: return;
    }
  }
  if (lt == dtBCD || rt == dtBCD) {
    const long double scale = CurrencyScale;
    if (lt == dtBCD && rt == dtBCD) {
      const long double a = CurrencyOf(l), b = CurrencyOf(r);
      long double v = 0;
      switch (op) {
        case eoADD: v = a + b; break;
        case eoSUB: v = a - b; break;
        // Both factors carry the scale, so it is divided out once: 1.5 * 2 is 15000 * 20000 /
        // 10000 = 30000, that is 3.
        case eoMUL: v = a * b / scale; break;
        // The quotient of two scaled values has lost the scale, so it is put back: 3 / 2 is 30000
        // / 20000 * 10000 = 15000.
        case eoDIV: v = a / b * scale; break;
        default: return;
      }
      // The left operand's decimals decide the places of the result.
      return StoreCurrency(result, l.DataDecimals(), RoundHalfEven(v));
    }
    const bool bcdLeft = lt == dtBCD;
    const TVARNEXExprToken& bcdToken = bcdLeft ? l : r;
    const long double c = CurrencyOf(bcdToken);
    const long double n = IntegerOf(bcdLeft ? r : l);
    long double v = 0;
    switch (op) {
      case eoADD: v = c + n * scale; break;
      case eoSUB: v = bcdLeft ? c - n * scale : n * scale - c; break;
      // The integer is unscaled, so the product already has currency's scale: 15000 * 3 = 45000,
      // that is 4.5.
      case eoMUL: v = c * n; break;
      // For integer by currency 1e8 is the scale squared: once to undo the divisor's scale, once
      // for the result. 3 / 1.5 is 3 / 15000 * 1e8 = 20000, that is 2.
      case eoDIV: v = bcdLeft ? c / n : n / c * 1e8L; break;
      default: return;
    }
    return StoreCurrency(result, bcdToken.DataDecimals(), RoundHalfEven(v));
  }
  // 128 bits hold the exact product of any two 64-bit integers, so wrapping happens only at the
  // store.
  const __int128 a = IntegerOf(l), b = IntegerOf(r);
  // Integer division gives a float: 7 / 2 is 3.5.
  if (isDiv) return StoreFloat(result, double(a) / double(b));
  __int128 v = 0;
  switch (op) {
    case eoADD: v = a + b; break;
    case eoSUB: v = a - b; break;
    case eoMUL: v = a * b; break;
    default: return;
  }
  // One 64-bit operand makes the result 64-bit; otherwise it wraps to 32 bits.
  if (lt == dtLargeInt || rt == dtLargeInt) Store<int64_t>(result, Wrap64(v));
  else Store<int32_t>(result, Wrap32(Wrap64(v)));
}

}  // namespace

uint16_t NormalizeBoolean(uint16_t value) { return value == 0 ? 0 : 1; }

int32_t SignOfInteger(int32_t value) { return value > 0 ? 1 : (value < 0 ? -1 : 0); }

void EvaluateUnaryOperator(TVARNEXExprOperator op, const TVARNEXExprToken& operand, TVARNEXExprToken& result) {
  BooleanResultGuard guard{result};
  // Comes before the NULL test because NOT looks only at the stored 16-bit value.
  if (op == eoNOT) return StoreBoolean(result, Load<uint16_t>(operand) == 0);
  if (op != eoMINUS && op != eoPLUS) return;
  if (operand.IsNull()) return SetNullValue(result);
  const bool neg = op == eoMINUS;
  switch (operand.DataType()) {
    case dtDate: case dtTime: case dtInteger: {
      // Negated as unsigned, so the smallest integer wraps to itself instead of overflowing. The
      // bits are the same for signed types.
      const uint32_t v = Load<uint32_t>(operand);
      return Store<uint32_t>(result, neg ? 0u - v : v);
    }
    case dtSmallInt: case dtWord: {
      const uint16_t v = Load<uint16_t>(operand);
      // The subtraction runs in a wider type and is cut back to 16 bits: 1 becomes 65535, which a
      // small integer reads as -1.
      return Store<uint16_t>(result, neg ? uint16_t(0u - v) : v);
    }
    case dtFloat: case dtTimeStamp: {
      const double v = Load<double>(operand);
      return Store<double>(result, neg ? -v : v);
    }
    case dtBCD: {
      const TVARNEXCurrency c = CurrencyOf(operand);
      return StoreCurrency(result, operand.DataDecimals(), neg ? -c : c);
    }
    case dtLargeInt: {
      const uint64_t v = Load<uint64_t>(operand);
      return Store<uint64_t>(result, neg ? 0u - v : v);
    }
    default:
      return;
  }
}

void EvaluateBinaryOperator(TVARNEXExprOperator op, const TVARNEXExprToken& left, const TVARNEXExprToken& right,
                            TVARNEXExprToken& result, uint32_t localeID) {
  BooleanResultGuard guard{result};
  switch (op) {
    case eoEQ: case eoNE: case eoGT: case eoLT: case eoGE: case eoLE:
      return EvaluateComparison(op, left, right, result, localeID);
    case eoAND:
      // The NULL flags are not consulted for AND and OR; the stored 16-bit values alone decide.
      return StoreBoolean(result, Load<uint16_t>(left) != 0 && Load<uint16_t>(right) != 0);
    case eoOR:
      return StoreBoolean(result, Load<uint16_t>(left) != 0 || Load<uint16_t>(right) != 0);
    case eoADD: case eoSUB: case eoMUL: case eoDIV: case eoMOD:
      return EvaluateArithmetic(op, left, right, result);
    default:
      return;
  }
}

void EvaluateCompareOperator(TVARNEXExprOperator op, uint16_t partialLength, bool caseInsensitive,
                             const TVARNEXExprToken& left, const TVARNEXExprToken& right, TVARNEXExprToken& result,
                             uint32_t localeID) {
  BooleanResultGuard guard{result};
  // Other operators leave the result unwritten.
  if (op != eoEQ && op != eoNE) return;
  const bool ln = left.IsNull(), rn = right.IsNull();
  if (ln || rn) return StoreBoolean(result, op == eoEQ ? (ln && rn) : (ln != rn));
  // An untyped right operand that is not flagged NULL still counts as different from every left
  // value.
  if (right.DataType() == 0) return StoreBoolean(result, op == eoNE);
  if (!IsText(left.DataType()) || !IsText(right.DataType())) return;
  const int c = CompareStringsByLocale(localeID, TerminatedText(left).c_str(), TerminatedText(right).c_str(),
                                      caseInsensitive, partialLength);
  StoreBoolean(result, op == eoEQ ? c == 0 : c != 0);
}

}  // namespace varnex
