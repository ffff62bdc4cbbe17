// Reading and writing token values in their stored forms; shared by the operator,
// evaluation, folding and verification units. Not part of their API.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_exprtoken.h"
#include "engine/support/varnexlb_numeric.h"

namespace varnex::exprvalue {

inline bool IsIntType(uint8_t t) { return t == dtSmallInt || t == dtInteger || t == dtWord; }
inline bool IsIntOrLarge(uint8_t t) { return IsIntType(t) || t == dtLargeInt; }
inline bool IsNumber(uint8_t t) { return IsIntOrLarge(t) || t == dtFloat || t == dtBCD; }
inline bool IsText(uint8_t t) { return t == dtString || t == dtBlob; }
inline bool IsDateKind(uint8_t t) { return t == dtDate || t == dtTime || t == dtTimeStamp; }
inline bool IsBytes(uint8_t t) { return t == dtBytes || t == dtVarBytes; }

// memcpy that accepts an empty range with a null pointer (an empty text view).
inline void CopyBytes(void* dest, const void* source, size_t n) {
  if (n != 0) std::memcpy(dest, source, n);
}

template <typename T>
T Load(const TVARNEXExprToken& t) {
  T v{};
  if (t.Value() != nullptr && t.ValueBufferSize() >= int32_t(sizeof(T))) std::memcpy(&v, t.Value(), sizeof(T));
  return v;
}

// The value buffer, grown to at least bytes (DataSize rises with it only when smaller).
inline uint8_t* Writable(TVARNEXExprToken& t, int32_t bytes) {
  if (t.ValueBufferSize() < bytes) t.SetDataSize(std::max(t.DataSize(), bytes));
  return t.Value();
}

template <typename T>
void Store(TVARNEXExprToken& t, T v) {
  std::memcpy(Writable(t, int32_t(sizeof(T))), &v, sizeof(T));
}

inline void StoreBoolean(TVARNEXExprToken& t, bool v) { Store<uint16_t>(t, v ? 1 : 0); }

// Integer types, boolean and largeint as a signed 64-bit number (word unsigned).
inline int64_t IntegerOf(const TVARNEXExprToken& t) {
  switch (t.DataType()) {
    case dtSmallInt: case dtBoolean: return Load<int16_t>(t);
    case dtWord: return Load<uint16_t>(t);
    case dtInteger: case dtDate: case dtTime: return Load<int32_t>(t);
    case dtLargeInt: return Load<int64_t>(t);
    default: return 0;
  }
}

inline TVARNEXCurrency CurrencyOf(const TVARNEXExprToken& t) {
  return BcdToCurrencyValue(Load<TVARNEXBCD>(t));
}

// Any number as a double (BCD as currency / 10000).
inline double FloatOf(const TVARNEXExprToken& t) {
  switch (t.DataType()) {
    case dtFloat: case dtTimeStamp: return Load<double>(t);
    case dtBCD: return double(CurrencyOf(t)) / double(CurrencyScale);
    default: return double(IntegerOf(t));
  }
}

inline void StoreCurrency(TVARNEXExprToken& t, uint8_t decimals, TVARNEXCurrency c) {
  TVARNEXBCD bcd;
  CurrencyToBcdValue(decimals, bcd, c);
  Store(t, bcd);
}

// The text in the value buffer up to its terminator (never beyond the buffer).
inline std::string_view TextOf(const TVARNEXExprToken& t) {
  if (t.Value() == nullptr) return {};
  const char* p = reinterpret_cast<const char*>(t.Value());
  return std::string_view(p, strnlen(p, size_t(t.ValueBufferSize())));
}

// Zero-fills DataSize bytes and sets the NULL flag.
inline void SetNullValue(TVARNEXExprToken& t) {
  t.SetIsNull(true);
  if (t.Value() != nullptr) std::memset(t.Value(), 0, size_t(std::min(t.DataSize(), t.ValueBufferSize())));
}

}  // namespace varnex::exprvalue
