#include "engine/support/varnexlb_exprtoken.h"
#include "engine/support/varnexlb_unaligned.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_bitmaps.h"
#include "engine/support/varnexlb_errorhook.h"
#include "engine/support/varnexlb_exprtree.h"
#include "engine/support/varnexlb_numeric.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

namespace {

constexpr int32_t kSmallValueBuffer = 1024;
constexpr int32_t kLongStringLimit = 512;

[[noreturn]] void Malformed(const char* what) {
  RaiseSupportError(kMalformedPackedTreeError, std::string("malformed packed expression: ") + what);
}

bool IsLongString(uint8_t dataType, int32_t dataSize) {
  return dataType == dtString && dataSize - 1 > kLongStringLimit;
}

// Reader of one packed record: every length word and item is checked against the
// bytes that remain.
class RecordReader {
 public:
  RecordReader(const uint8_t* data, size_t size, size_t pos) : FData(data), FSize(size), FPos(pos) {}

  // The next item's bytes; its length must equal expected unless expected is -1.
  const uint8_t* Item(int64_t expected, uint32_t& length, const char* what) {
    if (FPos > FSize || FSize - FPos < 4) Malformed(what);
    length = LoadUnaligned<uint32_t>(FData + FPos);
    FPos += 4;
    if (expected >= 0 && length != uint64_t(expected)) Malformed(what);
    if (length > FSize - FPos) Malformed(what);
    const uint8_t* item = FData + FPos;
    FPos += length;
    return item;
  }
  std::string Text(const char* what) {
    uint32_t length = 0;
    const uint8_t* p = Item(-1, length, what);
    return std::string(reinterpret_cast<const char*>(p), length);
  }
  uint8_t Byte(const char* what) {
    uint32_t length = 0;
    return *Item(1, length, what);
  }
  bool Flag(const char* what) { return Byte(what) != 0; }
  template <typename T>
  T Number(const char* what) {
    uint32_t length = 0;
    return LoadUnaligned<T>(Item(sizeof(T), length, what));
  }
  size_t Pos() const { return FPos; }

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPos;
};

class RecordWriter {
 public:
  RecordWriter(std::vector<uint8_t>& dest, size_t pos) : FDest(dest), FPos(pos) {}
  void Item(const void* data, size_t length) {
    const size_t end = FPos + 4 + length;
    if (FDest.size() < end) FDest.resize(end, 0);
    const uint32_t word = uint32_t(length);
    std::memcpy(FDest.data() + FPos, &word, 4);
    if (length > 0) std::memcpy(FDest.data() + FPos + 4, data, length);
    FPos = end;
  }
  void Text(const std::string& text) { Item(text.data(), text.size()); }
  template <typename T>
  void Number(T value) {
    Item(&value, sizeof value);
  }
  size_t Pos() const { return FPos; }

 private:
  std::vector<uint8_t>& FDest;
  size_t FPos;
};

bool IsPackedTokenType(uint8_t t) { return t <= 6 || t == 10 || t == 12; }

}  // namespace

void TVARNEXExprToken::BitmapDeleter::operator()(TVARNEXSparseBitmap* bitmap) const { delete bitmap; }

TVARNEXExprToken::TVARNEXExprToken() { ApplyValueBufferRule(513); }

TVARNEXExprToken::~TVARNEXExprToken() = default;

void TVARNEXExprToken::ApplyValueBufferRule(int32_t size) {
  if (size <= 0) {
    FValue.clear();
    FValue.shrink_to_fit();
  } else if (size <= kSmallValueBuffer) {
    const bool shrinking = FValue.size() > size_t(kSmallValueBuffer);
    FValue.resize(size_t(kSmallValueBuffer), 0);
    if (shrinking) FValue.shrink_to_fit();
  } else if (FValue.size() < size_t(size)) {
    FValue.resize(size_t(size), 0);
  }
}

void TVARNEXExprToken::SetDataSize(int32_t v) {
  if (v < 0) v = 0;
  if (v != FDataSize) ApplyValueBufferRule(v);
  FDataSize = v;
}

TVARNEXExprToken* TVARNEXExprToken::GetArgumentExpToken(int32_t index) const {
  return index >= 0 && index < FArgumentExpTokens.Count() ? FArgumentExpTokens[index] : nullptr;
}

void TVARNEXExprToken::SetArgumentExpToken(int32_t index, TVARNEXExprToken* value) {
  if (index < 0) return;
  if (index >= FArgumentExpTokens.Count()) FArgumentExpTokens.SetCount(index + 1);
  FArgumentExpTokens.SetObject(index, value);
}

void TVARNEXExprToken::FreeBitmap() { FBitmap.reset(); }

bool TVARNEXExprToken::CheckBitmap() {
  if (FBitmap) return false;
  FBitmap.reset(new TVARNEXSparseBitmap(/*minimal=*/true, /*initialLevel=*/0, /*ownsObjects=*/true));
  return true;
}

void TVARNEXExprToken::Copy(const TVARNEXExprToken& s) {
  if (&s == this) return;
  FTokenLiteral = s.FTokenLiteral;
  FTokenType = s.FTokenType;
  FTokenOperator = s.FTokenOperator;
  FOptimizeLevel = s.FOptimizeLevel;
  FOptimizeCount = s.FOptimizeCount;
  FOptimizeCost = s.FOptimizeCost;
  FLevel = s.FLevel;
  FFieldName = s.FFieldName;
  FFieldNumber = s.FFieldNumber;
  FSourceAlias = s.FSourceAlias;
  FDataSource = s.FDataSource;
  FSourceObject = s.FSourceObject;
  FIsParameter = s.FIsParameter;
  CopyValue(s);
  FPartialLength = s.FPartialLength;
  FCaseInsensitive = s.FCaseInsensitive;
  FDescending = s.FDescending;
  FUpperExpToken = s.FUpperExpToken;
  FLeftExpToken = s.FLeftExpToken;
  FRightExpToken = s.FRightExpToken;
  FArgumentExpTokens.Assign(s.FArgumentExpTokens);
}

void TVARNEXExprToken::CopyValue(const TVARNEXExprToken& s) {
  if (&s == this) return;
  FValue = s.FValue;
  FIsNull = s.FIsNull;
  FInvalidValue = s.FInvalidValue;
  FDataType = s.FDataType;
  FSubType = s.FSubType;
  FDataSize = s.FDataSize;
  FDataDecimals = s.FDataDecimals;
}

void TVARNEXExprToken::CopyAttributes(const TVARNEXExprToken& s) {
  FInvalidValue = s.FInvalidValue;
  FDataType = s.FDataType;
  FSubType = s.FSubType;
  FDataDecimals = s.FDataDecimals;
  FIsNull = true;
  SetDataSize(FDataType == dtString || (FDataType == dtBlob && FSubType == stMemo) ? 1 : 0);
  std::fill(FValue.begin(), FValue.end(), uint8_t(0));
}

uint8_t TVARNEXExprToken::GetParamDataType() const {
  return IsLongString(FDataType, FDataSize) ? dtBlob : FDataType;
}

uint8_t TVARNEXExprToken::GetParamSubType() const {
  return IsLongString(FDataType, FDataSize) ? stMemo : FSubType;
}

int32_t TVARNEXExprToken::GetParamDataSize() const {
  if (FDataType == dtBlob || IsLongString(FDataType, FDataSize)) return int32_t(4 + sizeof(void*));
  return FDataSize;
}

void TVARNEXExprToken::GetParamData(void* buffer) const {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (FDataType == dtBlob || IsLongString(FDataType, FDataSize)) {
    int32_t length = 0;
    void* copy = nullptr;
    if (!FIsNull) {
      length = FSubType == stMemo ? FDataSize - 1 : FDataSize;
      if (length < 0) length = 0;
      if (length > 0 && Value() != nullptr) {
        copy = std::malloc(size_t(length));
        if (copy == nullptr) throw std::bad_alloc();
        std::memcpy(copy, Value(), size_t(length));
      } else {
        length = 0;
      }
    }
    std::memcpy(out, &length, 4);
    std::memcpy(out + 4, &copy, sizeof copy);
    return;
  }
  if (FDataSize > 0 && Value() != nullptr) std::memcpy(out, Value(), size_t(FDataSize));
}

bool TVARNEXExprToken::Compare(const TVARNEXExprToken& o) const {
  if (FTokenType != o.FTokenType || FTokenOperator != o.FTokenOperator || !SameTextValues(FFieldName, o.FFieldName) ||
      !SameTextValues(FSourceAlias, o.FSourceAlias) || FPartialLength != o.FPartialLength ||
      FCaseInsensitive != o.FCaseInsensitive || FDescending != o.FDescending || FDataType != o.FDataType ||
      FSubType != o.FSubType || FDataSize != o.FDataSize || FDataDecimals != o.FDataDecimals)
    return false;
  if (FTokenType == etCONST) {
    if (FIsNull != o.FIsNull) return false;
    if (FDataSize > 0 && std::memcmp(Value(), o.Value(), size_t(FDataSize)) != 0) return false;
  }
  return true;
}

bool TVARNEXExprToken::CompareValue(const void* buffer, int32_t bufferDataSize) const {
  const uint8_t* v = Value();
  if (v == nullptr || buffer == nullptr) return false;
  switch (FDataType) {
    case dtString:
    case dtBlob:
      return bufferDataSize == FDataSize && std::memcmp(buffer, v, size_t(FDataSize)) == 0;
    case dtDate:
    case dtInteger:
      return LoadUnaligned<int32_t>(buffer) == LoadUnaligned<int32_t>(v);
    case dtSmallInt:
    case dtWord:
      return LoadUnaligned<uint16_t>(buffer) == LoadUnaligned<uint16_t>(v);
    case dtBoolean:
      return (LoadUnaligned<uint16_t>(buffer) != 0) == (LoadUnaligned<uint16_t>(v) != 0);
    case dtFloat:
    case dtTimeStamp:
      return LoadUnaligned<double>(buffer) == LoadUnaligned<double>(v);
    case dtBCD:
      return BcdToCurrencyValue(LoadUnaligned<TVARNEXBCD>(buffer)) == BcdToCurrencyValue(LoadUnaligned<TVARNEXBCD>(v));
    case dtLargeInt:
      return LoadUnaligned<int64_t>(buffer) == LoadUnaligned<int64_t>(v);
    default:
      return false;
  }
}

int32_t TVARNEXExprToken::GetTotalPackSize() const {
  return kPackedTokenFixedSize + int32_t(FTokenLiteral.size()) + int32_t(FFieldName.size()) + FDataSize;
}

int32_t TVARNEXExprToken::CopyToBuffer(std::vector<uint8_t>& dest, int32_t pos) const {
  RecordWriter w(dest, size_t(pos));
  w.Text(FTokenLiteral);
  w.Number<uint8_t>(FTokenType);
  w.Number<uint8_t>(FTokenOperator);
  w.Number<uint8_t>(uint8_t(FOptimizeLevel));
  w.Text(FFieldName);
  w.Number<uint16_t>(FFieldNumber);
  w.Number<int32_t>(FDataSize);
  w.Item(Value(), size_t(FDataSize));
  w.Number<uint8_t>(FIsNull);
  w.Number<int32_t>(FPartialLength);
  w.Number<uint8_t>(FCaseInsensitive);
  w.Number<uint8_t>(FDescending);
  w.Number<uint8_t>(FDataType);
  w.Number<uint8_t>(FSubType);
  w.Number<uint8_t>(FDataDecimals);
  w.Number<int32_t>(FLeftPackOffset);
  w.Number<int32_t>(FRightPackOffset);
  w.Number<int32_t>(FArgumentExpTokens.Count());
  w.Number<int32_t>(FArgumentsPackOffset);
  return int32_t(w.Pos());
}

int32_t TVARNEXExprToken::CopyFromBuffer(const uint8_t* source, size_t size, int32_t pos, bool packedNumbering) {
  if (source == nullptr || pos < 0 || size > size_t(std::numeric_limits<int32_t>::max())) Malformed("buffer");
  RecordReader r(source, size, size_t(pos));
  FTokenLiteral = r.Text("literal");
  const uint8_t type = r.Byte("token type");
  if (packedNumbering ? !IsPackedTokenType(type) : type > kLastExprTokenType) Malformed("token type");
  FTokenType = TVARNEXExprTokenType(type);
  const uint8_t op = r.Byte("operator");
  if (op > kLastExprOperator) Malformed("operator");
  FTokenOperator = TVARNEXExprOperator(op);
  const uint8_t level = r.Byte("optimise level");
  if (level > uint8_t(TVARNEXOptimizeLevel::olFull)) Malformed("optimise level");
  FOptimizeLevel = TVARNEXOptimizeLevel(level);
  FFieldName = r.Text("field name");
  FFieldNumber = r.Number<uint16_t>("field number");
  const int32_t dataSize = r.Number<int32_t>("data size");
  if (dataSize < 0) Malformed("data size");
  uint32_t valueLength = 0;
  const uint8_t* value = r.Item(dataSize, valueLength, "value");
  SetDataSize(dataSize);
  std::fill(FValue.begin(), FValue.end(), uint8_t(0));
  if (dataSize > 0) std::memcpy(FValue.data(), value, size_t(dataSize));
  FIsNull = r.Flag("null flag");
  FPartialLength = r.Number<int32_t>("partial length");
  FCaseInsensitive = r.Flag("case flag");
  FDescending = r.Flag("descending flag");
  FDataType = r.Byte("data type");
  FSubType = r.Byte("sub type");
  FDataDecimals = r.Byte("decimals");
  FLeftPackOffset = r.Number<int32_t>("left offset");
  FRightPackOffset = r.Number<int32_t>("right offset");
  const int32_t count = r.Number<int32_t>("argument count");
  FArgumentsPackOffset = r.Number<int32_t>("arguments offset");
  // Each argument needs a record of its own behind this one.
  if (count < 0 || size_t(count) > (size - r.Pos()) / size_t(kPackedTokenFixedSize)) Malformed("argument count");
  if (count > 0 && FArgumentsPackOffset == 0) Malformed("arguments offset");
  // A text value must be terminated within the buffer the evaluator reads.
  if (FDataType == dtString && dataSize >= kSmallValueBuffer && std::memchr(value, 0, size_t(dataSize)) == nullptr)
    Malformed("unterminated text");
  FArgumentExpTokens.Clear();
  FArgumentExpTokens.SetCount(count);
  return int32_t(r.Pos());
}

// ---- Trees on the wire ------------------------------------------------------------------

namespace {

int32_t PackNode(TVARNEXExprToken* token, std::vector<uint8_t>& buffer, int32_t pos) {
  int32_t next = pos + token->GetTotalPackSize();
  token->SetLeftPackOffset(0);
  token->SetRightPackOffset(0);
  token->SetArgumentsPackOffset(0);
  if (TVARNEXExprToken* left = token->LeftExpToken()) {
    token->SetLeftPackOffset(next);
    next = PackNode(left, buffer, next);
  }
  if (TVARNEXExprToken* right = token->RightExpToken()) {
    token->SetRightPackOffset(next);
    next = PackNode(right, buffer, next);
  }
  if (token->ArgumentCount() > 0) {
    token->SetArgumentsPackOffset(next);
    for (int32_t i = 0; i < token->ArgumentCount(); ++i) next = PackNode(token->GetArgumentExpToken(i), buffer, next);
  }
  token->CopyToBuffer(buffer, pos);
  return next;
}

uint8_t ToPacked(uint8_t t) {
  switch (t) {
    case etFIELD: return 4;
    case etCONST: return 5;
    case etTUPLE: return 6;
    case etFUNC: return 10;
    case etEXTBINARY: return 12;
    default: return t;
  }
}

uint8_t FromPacked(uint8_t t) {
  switch (t) {
    case 4: return etFIELD;
    case 5: return etCONST;
    case 6: return etTUPLE;
    case 10: return etFUNC;
    case 12: return etEXTBINARY;
    default: return t;
  }
}

template <typename Map>
void MapTypes(TVARNEXExprToken* token, Map map) {
  if (token == nullptr) return;
  MapTypes(token->LeftExpToken(), map);
  MapTypes(token->RightExpToken(), map);
  for (int32_t i = 0; i < token->ArgumentCount(); ++i) MapTypes(token->GetArgumentExpToken(i), map);
  token->SetTokenType(TVARNEXExprTokenType(map(token->TokenType())));
}

TVARNEXExprToken* UnpackNode(const uint8_t* buffer, size_t size, int32_t& pos, int depth, bool packedNumbering) {
  if (depth > kMaxPackedTreeDepth) Malformed("nesting too deep");
  TVARNEXExprToken* token = new TVARNEXExprToken;
  {
    auto freeToken = OnFailure([&] { FreeExpression(token); });
    pos = token->CopyFromBuffer(buffer, size, pos, packedNumbering);
    const uint8_t type = packedNumbering ? FromPacked(token->TokenType()) : uint8_t(token->TokenType());
    const bool needsLeft = type == etUNARY || type == etBINARY || type == etCOMPARE;
    const bool needsRight = type == etBINARY || type == etCOMPARE;
    if ((needsLeft && token->LeftPackOffset() == 0) || (needsRight && token->RightPackOffset() == 0))
      Malformed("operand missing");
    if (token->LeftPackOffset() != 0) token->SetLeftExpToken(UnpackNode(buffer, size, pos, depth + 1, packedNumbering));
    if (token->RightPackOffset() != 0)
      token->SetRightExpToken(UnpackNode(buffer, size, pos, depth + 1, packedNumbering));
    if (token->ArgumentsPackOffset() != 0)
      for (int32_t i = 0; i < token->ArgumentCount(); ++i)
        token->SetArgumentExpToken(i, UnpackNode(buffer, size, pos, depth + 1, packedNumbering));
  }
  return token;
}

}  // namespace

int32_t PackExpression(TVARNEXExprToken* root, std::vector<uint8_t>& buffer) {
  if (root == nullptr) return 0;
  return PackNode(root, buffer, 0);
}

int32_t UnpackExpression(const uint8_t* buffer, size_t size, TVARNEXExprToken*& root, bool packedNumbering) {
  if (buffer == nullptr) return 0;
  int32_t pos = 0;
  TVARNEXExprToken* tree = UnpackNode(buffer, size, pos, 1, packedNumbering);
  if (packedNumbering) MapTokenTypesFromPacked(tree);
  root = tree;
  return pos;
}

void MapTokenTypesToPacked(TVARNEXExprToken* root) { MapTypes(root, ToPacked); }
void MapTokenTypesFromPacked(TVARNEXExprToken* root) { MapTypes(root, FromPacked); }

}  // namespace varnex
