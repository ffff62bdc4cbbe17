// Expression token: the node of every expression tree of the engine (filters, WHERE and
// HAVING conditions, column expressions, defaults, CASE, custom function calls, constant
// statement parameters), with its packed form for the client/server protocol.
//
// A token owns its value buffer and its bitmap. Operands and arguments are references:
// a whole tree is freed with FreeExpression (varnexlb_exprtree.h), never by deleting
// single tokens. Tokens are not thread-safe; a tree belongs to one holder at a time.
//
// Packed token record: 19 items, each a 4-byte little-endian length and that many bytes.
//
// | item | bytes | content                                               |
// |------|-------|-------------------------------------------------------|
// |  1   |  L    | TokenLiteral, 8-bit, no terminator                    |
// |  2   |  1    | TokenType (packed numbering for old peers)            |
// |  3   |  1    | TokenOperator                                         |
// |  4   |  1    | OptimizeLevel                                         |
// |  5   |  F    | FieldName, 8-bit, no terminator                       |
// |  6   |  2    | FieldNumber                                           |
// |  7   |  4    | DataSize                                              |
// |  8   |  D    | value bytes (D = DataSize)                            |
// |  9   |  1    | IsNull                                                |
// | 10   |  4    | PartialLength                                         |
// | 11   |  1    | CaseInsensitive                                       |
// | 12   |  1    | Descending                                            |
// | 13   |  1    | DataType                                              |
// | 14   |  1    | SubType                                               |
// | 15   |  1    | DataDecimals                                          |
// | 16   |  4    | LeftPackOffset  (absolute position, 0 = none)         |
// | 17   |  4    | RightPackOffset (absolute position, 0 = none)         |
// | 18   |  4    | argument count                                        |
// | 19   |  4    | ArgumentsPackOffset (absolute position, 0 = none)     |
//
// A record takes 111 + L + F + D bytes. A packed tree is laid out depth-first: a token's
// record, then its left subtree, its right subtree and its argument subtrees in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/support/varnexlb_base.h"
#include "engine/support/varnexlb_lists.h"
#include "engine/support/varnexlb_text.h"

namespace varnex {

class TVARNEXSparseBitmap;
struct TVARNEXFunctionDefinition;

// Node kinds; the ordinals are part of the packed form.
enum TVARNEXExprTokenType : uint8_t {
  etNULL = 0,
  etUNARY = 1,      // LeftExpToken
  etBINARY = 2,     // LeftExpToken, RightExpToken
  etCOMPARE = 3,    // LeftExpToken, RightExpToken (prepared string equality)
  etEXTBINARY = 4,  // arguments
  etFIELD = 5,
  etCONST = 6,
  etTUPLE = 7,      // arguments
  etFUNC = 8,       // arguments
};
inline constexpr uint8_t kLastExprTokenType = etFUNC;

// Operators and functions; the ordinals are part of the packed form.
enum TVARNEXExprOperator : uint8_t {
  eoNOTDEFINED, eoISBLANK, eoNOTBLANK, eoEQ, eoNE, eoGT, eoLT, eoGE, eoLE, eoNOT,
  eoAND, eoOR, eoTUPLE, eoFIELD, eoCONST, eoMINUS, eoPLUS, eoADD, eoSUB, eoMUL,
  eoDIV, eoSUM, eoRUNSUM, eoCOUNT, eoMIN, eoMAX, eoAVG, eoSTDDEV, eoLIKE, eoIN,
  eoSUBIN, eoUPPER, eoLOWER, eoBETWEEN, eoNOTBETWEEN, eoNOTLIKE, eoNOTIN, eoNOTSUBIN, eoSUBSTRING, eoREPLACE,
  eoPOS, eoOCCURS, eoTRIMLEADING, eoTRIMTRAILING, eoTRIMBOTH, eoLENGTH, eoLEFT, eoRIGHT, eoREPEAT, eoCONCAT,
  eoCAST, eoEXTRACTYEAR, eoEXTRACTMONTH, eoEXTRACTWEEK, eoEXTRACTDAY, eoEXTRACTDAYOFWEEK, eoEXTRACTDAYOFYEAR,
  eoEXTRACTHOUR, eoEXTRACTMINUTE, eoEXTRACTSECOND,
  eoEXTRACTMSECOND, eoMSECSYEARS, eoMSECSDAYS, eoMSECSHOURS, eoMSECSMINS, eoMSECSSECS, eoMSECSMSECS, eoIF,
  eoCOALESCE, eoIFNULL,
  eoABS, eoROUND, eoMOD, eoACOS, eoASIN, eoATAN, eoATAN2, eoCEILING, eoCOS, eoCOT,
  eoDEGREES, eoEXP, eoFLOOR, eoLOG, eoLOG10, eoPI, eoPOWER, eoRADIANS, eoRAND, eoSIGN,
  eoSIN, eoSQRT, eoTAN, eoTRUNCATE, eoTEXTSEARCH, eoTEXTOCCURS, eoLASTAUTOINC, eoIDENTCURRENT, eoCUSTOMFUNC,
  eoCURDATE,
  eoCURTIME, eoCURTIMESTAMP, eoCURGUID, eoSUBEXISTS, eoNOTSUBEXISTS, eoNULLIF, eoCASE, eoCASEOPTION, eoCASERESULT,
  eoLIST,
};
inline constexpr uint8_t kLastExprOperator = eoLIST;
static_assert(eoCAST == 50 && eoABS == 70 && eoCURDATE == 99 && eoLIST == 109);

// Bytes of the fixed items and length words of a packed record.
inline constexpr int32_t kPackedTokenFixedSize = 111;
// Deepest packed tree a reader accepts.
inline constexpr int kMaxPackedTreeDepth = 1024;
// Engine error of a malformed packed tree ("An invalid or unknown request was made to
// the database server at '%s'").
inline constexpr uint16_t kMalformedPackedTreeError = 11308;

class TVARNEXExprToken : public TVARNEXBaseObject {
 public:
  // Value buffer of 1024 zero bytes, no arguments, OptimizeNumber -1, all else zero.
  TVARNEXExprToken();
  // Frees the bitmap and the value buffer; operands and arguments stay.
  ~TVARNEXExprToken() override;

  // ---- Properties ------------------------------------------------------------------------
  const std::string& TokenLiteral() const { return FTokenLiteral; }
  void SetTokenLiteral(std::string v) { FTokenLiteral = std::move(v); }
  TVARNEXExprTokenType TokenType() const { return FTokenType; }
  void SetTokenType(TVARNEXExprTokenType v) { FTokenType = v; }
  TVARNEXExprOperator TokenOperator() const { return FTokenOperator; }
  void SetTokenOperator(TVARNEXExprOperator v) { FTokenOperator = v; }
  TVARNEXOptimizeLevel OptimizeLevel() const { return FOptimizeLevel; }
  void SetOptimizeLevel(TVARNEXOptimizeLevel v) { FOptimizeLevel = v; }
  int32_t OptimizeNumber() const { return FOptimizeNumber; }
  void SetOptimizeNumber(int32_t v) { FOptimizeNumber = v; }
  int32_t OptimizeCount() const { return FOptimizeCount; }
  void SetOptimizeCount(int32_t v) { FOptimizeCount = v; }
  int64_t OptimizeCost() const { return FOptimizeCost; }
  void SetOptimizeCost(int64_t v) { FOptimizeCost = v; }
  int32_t Level() const { return FLevel; }
  void SetLevel(int32_t v) { FLevel = v; }
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(std::string v) { FFieldName = std::move(v); }
  uint16_t FieldNumber() const { return FFieldNumber; }
  void SetFieldNumber(uint16_t v) { FFieldNumber = v; }
  const std::string& SourceAlias() const { return FSourceAlias; }
  void SetSourceAlias(std::string v) { FSourceAlias = std::move(v); }
  TVARNEXBaseObject* DataSource() const { return FDataSource; }
  void SetDataSource(TVARNEXBaseObject* v) { FDataSource = v; }
  TVARNEXBaseObject* SourceObject() const { return FSourceObject; }
  void SetSourceObject(TVARNEXBaseObject* v) { FSourceObject = v; }
  bool IsParameter() const { return FIsParameter; }
  void SetIsParameter(bool v) { FIsParameter = v; }
  // The value in the stored form of DataType; at least DataSize bytes (nullptr when the
  // size was set to 0).
  uint8_t* Value() { return FValue.empty() ? nullptr : FValue.data(); }
  const uint8_t* Value() const { return FValue.empty() ? nullptr : FValue.data(); }
  int32_t ValueBufferSize() const { return int32_t(FValue.size()); }
  bool IsNull() const { return FIsNull; }
  void SetIsNull(bool v) { FIsNull = v; }
  bool InvalidValue() const { return FInvalidValue; }
  void SetInvalidValue(bool v) { FInvalidValue = v; }
  int32_t PartialLength() const { return FPartialLength; }
  void SetPartialLength(int32_t v) { FPartialLength = v; }
  bool CaseInsensitive() const { return FCaseInsensitive; }
  void SetCaseInsensitive(bool v) { FCaseInsensitive = v; }
  bool Descending() const { return FDescending; }
  void SetDescending(bool v) { FDescending = v; }
  uint8_t DataType() const { return FDataType; }
  void SetDataType(uint8_t v) { FDataType = v; }
  uint8_t SubType() const { return FSubType; }
  void SetSubType(uint8_t v) { FSubType = v; }
  int32_t DataSize() const { return FDataSize; }
  // A changed size applies the value buffer rule: 1..1024 gives exactly 1024 bytes,
  // larger grows to that size (never shrinks a bigger buffer), 0 frees; new bytes zero.
  void SetDataSize(int32_t v);
  uint8_t DataDecimals() const { return FDataDecimals; }
  void SetDataDecimals(uint8_t v) { FDataDecimals = v; }
  int32_t Line() const { return FLine; }
  void SetLine(int32_t v) { FLine = v; }
  int32_t Column() const { return FColumn; }
  void SetColumn(int32_t v) { FColumn = v; }
  TVARNEXExprToken* UpperExpToken() const { return FUpperExpToken; }
  void SetUpperExpToken(TVARNEXExprToken* v) { FUpperExpToken = v; }
  TVARNEXExprToken* LeftExpToken() const { return FLeftExpToken; }
  void SetLeftExpToken(TVARNEXExprToken* v) { FLeftExpToken = v; }
  TVARNEXExprToken* RightExpToken() const { return FRightExpToken; }
  void SetRightExpToken(TVARNEXExprToken* v) { FRightExpToken = v; }
  TVARNEXExprToken* ParamExpToken() const { return FParamExpToken; }
  void SetParamExpToken(TVARNEXExprToken* v) { FParamExpToken = v; }
  int32_t LeftPackOffset() const { return FLeftPackOffset; }
  void SetLeftPackOffset(int32_t v) { FLeftPackOffset = v; }
  int32_t RightPackOffset() const { return FRightPackOffset; }
  void SetRightPackOffset(int32_t v) { FRightPackOffset = v; }
  int32_t ExtraPackOffset() const { return FExtraPackOffset; }
  void SetExtraPackOffset(int32_t v) { FExtraPackOffset = v; }
  int32_t ArgumentsPackOffset() const { return FArgumentsPackOffset; }
  void SetArgumentsPackOffset(int32_t v) { FArgumentsPackOffset = v; }
  const TVARNEXFunctionDefinition* FunctionDefinition() const { return FFunctionDefinition; }
  void SetFunctionDefinition(const TVARNEXFunctionDefinition* v) { FFunctionDefinition = v; }
  TVARNEXSparseBitmap* Bitmap() const { return FBitmap.get(); }

  // ---- Arguments (references, not owned) -------------------------------------------------
  TVARNEXObjectListOf<TVARNEXExprToken>& ArgumentExpTokens() { return FArgumentExpTokens; }
  const TVARNEXObjectListOf<TVARNEXExprToken>& ArgumentExpTokens() const { return FArgumentExpTokens; }
  int32_t ArgumentCount() const { return FArgumentExpTokens.Count(); }
  // nil when index is not below the count. REQUIRES: index >= 0.
  TVARNEXExprToken* GetArgumentExpToken(int32_t index) const;
  // Grows the list to index + 1 (new items nil) when needed, then stores value.
  void SetArgumentExpToken(int32_t index, TVARNEXExprToken* value);
  void AddArgumentExpToken(TVARNEXExprToken* value) { FArgumentExpTokens.Add(value); }

  // ---- Operations ------------------------------------------------------------------------
  void FreeBitmap();
  // Creates a minimal, owning bitmap of initial level 0 when there is none; true then.
  bool CheckBitmap();
  // Everything but OptimizeNumber, Line, Column, ParamExpToken, the pack offsets,
  // FunctionDefinition and Bitmap; operands, parent and arguments as the same references.
  void Copy(const TVARNEXExprToken& source);
  // The value buffer (all of it), IsNull, InvalidValue, DataType, SubType, DataSize,
  // DataDecimals.
  void CopyValue(const TVARNEXExprToken& source);
  // InvalidValue, DataType, SubType, DataDecimals of source; this token becomes NULL with
  // DataSize 1 for strings and memos, 0 otherwise, and a zero-filled value buffer.
  void CopyAttributes(const TVARNEXExprToken& source);

  // How the value is handed to a parameter reader or a custom function: a string longer
  // than 512 characters counts as a memo blob; blobs and such strings are handed as a
  // 32-bit length followed by a pointer to a std::malloc copy the receiver frees
  // (FreeMemAndNil), a NULL value as length 0 and a nil pointer.
  uint8_t GetParamDataType() const;
  uint8_t GetParamSubType() const;
  int32_t GetParamDataSize() const;
  // REQUIRES: buffer holds GetParamDataSize() bytes.
  void GetParamData(void* buffer) const;

  // Same kind, operator, field name (ignoring case), source alias (ignoring case),
  // partial length, case and order flags, data type, sub type, size and decimals; for
  // constants also IsNull and the value bytes. Operands and arguments are not compared.
  bool Compare(const TVARNEXExprToken& other) const;
  // Whether a value of this token's data type in buffer equals this token's value.
  // Time, bytes and varbytes always give false.
  bool CompareValue(const void* buffer, int32_t bufferDataSize) const;

  // ---- Packed form -----------------------------------------------------------------------
  int32_t GetTotalPackSize() const;
  // Writes this token's record at pos, growing dest (zero-filled) to the end of each
  // item as needed; returns the position behind the record.
  int32_t CopyToBuffer(std::vector<uint8_t>& dest, int32_t pos) const;
  // Reads a record at pos of source (size bytes) into this token; returns the position
  // behind it. The argument count sets the argument list to that many nil slots.
  // Raises the malformed-tree engine error for a record that breaks the layout: an item
  // length other than its field's size, a value item other than DataSize, an unknown
  // token type, operator or optimise level, or any item reaching past size.
  int32_t CopyFromBuffer(const uint8_t* source, size_t size, int32_t pos, bool packedNumbering = false);

 private:
  void ApplyValueBufferRule(int32_t size);

  std::string FTokenLiteral;
  TVARNEXExprTokenType FTokenType = etNULL;
  TVARNEXExprOperator FTokenOperator = eoNOTDEFINED;
  TVARNEXOptimizeLevel FOptimizeLevel = TVARNEXOptimizeLevel::olNone;
  int32_t FOptimizeNumber = -1;
  int32_t FOptimizeCount = 0;
  int64_t FOptimizeCost = 0;
  int32_t FLevel = 0;
  std::string FFieldName;
  uint16_t FFieldNumber = 0;
  std::string FSourceAlias;
  TVARNEXBaseObject* FDataSource = nullptr;
  TVARNEXBaseObject* FSourceObject = nullptr;
  bool FIsParameter = false;
  std::vector<uint8_t> FValue;
  bool FIsNull = false;
  bool FInvalidValue = false;
  int32_t FPartialLength = 0;
  bool FCaseInsensitive = false;
  bool FDescending = false;
  uint8_t FDataType = 0;
  uint8_t FSubType = 0;
  int32_t FDataSize = 0;
  uint8_t FDataDecimals = 0;
  int32_t FLine = 0;
  int32_t FColumn = 0;
  TVARNEXExprToken* FUpperExpToken = nullptr;
  TVARNEXExprToken* FLeftExpToken = nullptr;
  TVARNEXExprToken* FRightExpToken = nullptr;
  TVARNEXExprToken* FParamExpToken = nullptr;
  TVARNEXObjectListOf<TVARNEXExprToken> FArgumentExpTokens{false};
  int32_t FLeftPackOffset = 0;
  int32_t FRightPackOffset = 0;
  int32_t FExtraPackOffset = 0;
  int32_t FArgumentsPackOffset = 0;
  const TVARNEXFunctionDefinition* FFunctionDefinition = nullptr;
  struct BitmapDeleter {
    void operator()(TVARNEXSparseBitmap* bitmap) const;
  };
  std::unique_ptr<TVARNEXSparseBitmap, BitmapDeleter> FBitmap;
};

// ---- Trees on the wire ------------------------------------------------------------------

// Packs the whole tree at position 0 of buffer (grown as needed) and returns its size;
// a nil root gives 0 and leaves buffer alone.
// REQUIRES: no nil arguments in the tree.
int32_t PackExpression(TVARNEXExprToken* root, std::vector<uint8_t>& buffer);
// Rebuilds a tree from buffer (size bytes) and returns the position behind it; a nil
// buffer gives 0 and leaves root alone. Parent links of the new tokens stay nil. With
// packedNumbering the token types are read in the older peers' numbering and mapped back.
// Raises the malformed-tree engine error (and frees what it built) for a buffer that
// breaks the record layout, ends early, nests deeper than kMaxPackedTreeDepth, announces
// more arguments than the bytes left can hold, or lacks the operands of a unary, binary
// or compare node; nothing is read past size.
int32_t UnpackExpression(const uint8_t* buffer, size_t size, TVARNEXExprToken*& root,
                         bool packedNumbering = false);

// Renumber the token types of every node between the current numbering and the older
// peers' one (FIELD 4, CONST 5, TUPLE 6, FUNC 10, EXTBINARY 12); a nil root is left alone.
void MapTokenTypesToPacked(TVARNEXExprToken* root);
void MapTokenTypesFromPacked(TVARNEXExprToken* root);

}  // namespace varnex
