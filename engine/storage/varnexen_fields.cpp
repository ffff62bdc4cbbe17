#include "engine/storage/varnexen_fields.h"
#include "engine/support/varnexlb_unaligned.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include "engine/storage/varnexen_cursorservices.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_datetime.h"
#include "engine/support/varnexlb_numeric.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

void SetFieldDataSize(TVARNEXFieldDefinition& d) {
  switch (d.DataType) {
    case dtString:
      d.DataSize = static_cast<std::uint16_t>(d.SubType == stWideChar ? 2 * d.Length + 1
                                                                      : d.Length + 1);
      break;
    case dtDate:
    case dtInteger:
    case dtTime:
      d.DataSize = 4;
      break;
    case dtBlob:
    case dtFloat:
    case dtTimeStamp:
    case dtLargeInt:
      d.DataSize = 8;
      break;
    case dtBoolean:
    case dtSmallInt:
    case dtWord:
      d.DataSize = 2;
      break;
    case dtBCD:
      d.DataSize = sizeof(TVARNEXBCD);
      break;
    default:
      d.DataSize = d.Length;
      break;
  }
}

void SetFieldDataDecimals(TVARNEXFieldDefinition& d) { d.DataDecimals = d.Decimals; }

std::uint16_t GetDefaultDataSize(std::uint8_t DataType, std::uint8_t SubType) {
  switch (DataType) {
    case dtString:
      if (SubType == stWideChar) return 256;
      if (SubType == stGUID) return 39;
      return 513;
    case dtBlob:
    case dtBytes:
    case dtVarBytes:
      return 513;
    case dtDate:
    case dtInteger:
    case dtTime:
      return 4;
    case dtBoolean:
    case dtSmallInt:
    case dtWord:
      return 2;
    case dtFloat:
    case dtTimeStamp:
    case dtLargeInt:
      return 8;
    case dtBCD:
      return sizeof(TVARNEXBCD);
    default:
      return 0;
  }
}

std::uint16_t GetFieldKeySize(const TVARNEXFieldDefinition& d) {
  return d.DataType == dtBCD ? 8 : d.DataSize;
}

std::uint64_t NewDefinitionGeneration() {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

namespace {

}  // namespace

void PutFieldKeyValue(const TVARNEXFieldDefinition& d, const void* Value,
                      std::uint8_t* KeyPosition, std::uint32_t LocaleID, bool CaseInsensitive) {
  std::uint8_t* key = KeyPosition + 1;
  switch (d.DataType) {
    case dtString: {
      // A damaged record may lack its terminator: the copy stays inside the field.
      std::memset(key, 0, d.DataSize);
      if (d.DataSize == 0) break;
      const auto* src = static_cast<const std::uint8_t*>(Value);
      std::size_t n = 0;
      if (d.SubType == stWideChar) {
        // 16-bit characters: copy up to the 16-bit terminator.
        while (n + 1 < static_cast<std::size_t>(d.DataSize - 1) && (src[n] | src[n + 1]) != 0) {
          n += 2;
        }
        std::memcpy(key, src, n);
      } else {
        while (n < static_cast<std::size_t>(d.DataSize - 1) && src[n] != 0) ++n;
        std::memcpy(key, src, n);
        if (CaseInsensitive) UpperCaseByLocale(LocaleID, reinterpret_cast<char*>(key));
      }
      break;
    }
    case dtDate:
    case dtInteger:
    case dtTime:
      EncodeIntegerKey(key, LoadUnaligned<std::int32_t>(Value));
      break;
    case dtBoolean:
    case dtWord:
      EncodeWordKey(key, LoadUnaligned<std::uint16_t>(Value));
      break;
    case dtSmallInt:
      EncodeSmallIntKey(key, LoadUnaligned<std::int16_t>(Value));
      break;
    case dtFloat:
    case dtTimeStamp:
      EncodeFloatKey(key, LoadUnaligned<double>(Value));
      break;
    case dtBCD: {
      const auto bcd = LoadUnaligned<TVARNEXBCD>(Value);
      TVARNEXCurrency c = 0;
      if (!BcdToCurrency(bcd, c) && bcd.Precision != 0) {
        // Outside the currency range: the end of the key range on the value's side, so the
        // key order stays that of the values.
        c = (bcd.SignSpecialPlaces & 0x80) ? std::numeric_limits<TVARNEXCurrency>::min()
                                           : std::numeric_limits<TVARNEXCurrency>::max();
      }
      EncodeCurrencyKey(key, c);
      break;
    }
    case dtLargeInt:
      EncodeLargeIntKey(key, LoadUnaligned<std::int64_t>(Value));
      break;
    default:
      std::memcpy(key, Value, d.DataSize);
      break;
  }
}

namespace {

bool IsAnyOf(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return SameTextValues(text, w); });
}

}  // namespace

bool IsValidFieldValueText(std::string_view Text, std::uint8_t DataType) {
  if (DataType == dtString || DataType == dtBytes || DataType == dtVarBytes) return true;
  if (Text.empty()) return true;
  switch (DataType) {
    case dtDate:
      return IsAnyOf(Text, {"CURRENT_DATE"}) || IsSQLDateString(Text);
    case dtBlob:
      return false;
    case dtBoolean:
      return IsSQLBooleanString(Text);
    case dtSmallInt:
      return IsSmallIntString(Text);
    case dtInteger:
      return IsIntegerString(Text);
    case dtFloat:
      return IsSQLFloatString(Text);
    case dtBCD:
      return IsSQLCurrencyString(Text);
    case dtWord:
      return IsWordString(Text);
    case dtLargeInt:
      return IsLargeIntString(Text);
    case dtTime:
      return IsAnyOf(Text, {"CURRENT_TIME"}) || IsSQLTimeString(Text);
    case dtTimeStamp:
      return IsAnyOf(Text, {"CURRENT_TIMESTAMP", "CURRENT_DATE", "CURRENT_TIME"}) ||
             IsSQLDateString(Text) || IsSQLDateTimeString(Text) || IsSQLTimeString(Text);
    default:
      return true;
  }
}

int CompareFilterKey(TVARNEXCursorServices& Cursor, const void* A, const void* B) {
  int r = Cursor.CompareKeys(A, B, Cursor.KeySize());
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

}  // namespace varnex
