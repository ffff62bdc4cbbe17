// The filter of a cursor: a callback filter (a handler decides for each record) or an
// expression filter (a parsed expression tree). Its result is a sparse bitmap of record
// numbers: bit N set means record slot N passes.
//
// An expression filter computes its bitmap from the table's indexes wherever the tree allows
// (comparisons, IN, BETWEEN and text searches walk key ranges; NOT, AND and OR combine
// bitmaps) and reads records only for the parts no index serves. Every token keeps its own
// result bitmap between updates; ResetFilterExpression frees only the bitmaps of the parts
// whose parameter values changed, so a join evaluates again only what depends on the outer
// row. The right side of an AND is evaluated only over the records that passed its left side.
//
// Logic is two-valued: NOT (x = 5) includes the records whose x is NULL.
//
// The filter reaches its table through TVARNEXFilterCursor (the cursor implements it). The
// cursor's current index is restored after every evaluation, also when an error ends it.
//
// Thread safety: a filter belongs to one cursor and is used by that cursor's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/support/varnexlb_bitmaps.h"
#include "engine/support/varnexlb_evaluate.h"
#include "engine/support/varnexlb_exprtoken.h"
#include "engine/support/varnexlb_handles.h"

namespace varnex {

// A search key of the cursor's current index (its layout is the cursor's).
using TVARNEXFilterKey = std::vector<std::uint8_t>;
// A callback filter's test: record size, record number, record buffer; true when it passes.
using TVARNEXFilterHandler =
    std::function<bool(std::int32_t RecordSize, std::int32_t RecordNumber, const void* RecordBuffer)>;

class TVARNEXFilter;

// What a filter needs of its cursor.
class TVARNEXFilterCursor {
 public:
  virtual ~TVARNEXFilterCursor() = default;

  virtual bool IsRemote() const = 0;
  virtual std::uint32_t LocaleID() const = 0;
  // Record slots in use (the bit count of every result bitmap).
  virtual std::int32_t PhysicalRecordsUsed() = 0;
  // How far the tree can be evaluated from indexes; chooses indexes and costs.
  virtual TVARNEXOptimizeLevel GetExpressionOptimizeLevel(TVARNEXExprToken* Root, bool Costs) = 0;
  // Reorders AND-ed conditions; true when the tree was rewritten.
  virtual bool RewriteExpression(TVARNEXExprToken* Root, bool Costs) = 0;

  virtual int CurrentIndexPos() const = 0;
  // Another index position without repositioning (255: physical order, 31: text index).
  virtual void SwitchIndexPos(int Position) = 0;
  // Makes current the best index whose first field is FieldNumber; its position.
  virtual int ChangeToIndexForFields(std::uint16_t FieldNumber, bool CaseInsensitive, bool AnyIndex) = 0;
  // Lower and upper keys of the current index for one comparison with Value (NullKey: the
  // key of a NULL). The ranges never reach into the NULL keys unless NullKey.
  virtual void BuildRangeKeys(TVARNEXExprOperator Operator, const TVARNEXExprToken& Value, bool NullKey,
                              std::int32_t PartialLength, TVARNEXFilterKey& Lower, TVARNEXFilterKey& Upper) = 0;
  // Sets the bits of the records whose keys of the current index lie from Lower to Upper.
  virtual void BuildKeyRangeBitmap(const TVARNEXFilterKey& Lower, const TVARNEXFilterKey& Upper,
                                   TVARNEXSparseBitmap& Bitmap) = 0;
  // Tests the candidate records (Candidates) or all records against the token or handler;
  // deleted, failing and vanished records lose their bits.
  virtual void EvaluateFilterBits(TVARNEXSparseBitmap& Bitmap, TVARNEXExprToken* Token,
                                  const TVARNEXFilterHandler& Handler, bool Candidates) = 0;
  virtual void ClearDeletedBits(TVARNEXSparseBitmap& Bitmap) = 0;
  // One record; a failing record's bit is cleared.
  virtual bool EvaluateFilterRecord(const void* RecordBuffer, std::int32_t RecordNumber, TVARNEXExprToken* Token,
                                    const TVARNEXFilterHandler& Handler, TVARNEXSparseBitmap& Bitmap) = 0;
  // The words of a text by the table's text index, and whether a word is a stop word.
  virtual void BuildWordList(const std::string& Text, std::vector<std::string>& Words) = 0;
  virtual bool IsStopWord(const std::string& Word) = 0;
  // Loads a column of the record into a field token (for field-free evaluation: nothing).
  virtual const TVARNEXEvaluateFieldEvent& EvaluateField() const = 0;
};

// The text index's position.
inline constexpr int TextIndexPosition = 31;

class TVARNEXFilter : public TVARNEXHandleObject {
 public:
  // With a handler: a callback filter (no tree, costs off); otherwise an expression filter.
  TVARNEXFilter(TVARNEXFilterCursor* Cursor, TVARNEXFilterHandler Handler, bool Costs,
                bool UseExistingBitmaps, bool FreeFilterTokens, TVARNEXExprToken* FilterTokens,
                std::string FilterExpr);
  ~TVARNEXFilter() override;

  void SetOptimizeLevel();
  // The same for a tree GetExpressionOptimizeLevel(tree, Costs) has just rated Rated.
  void SetOptimizeLevel(TVARNEXOptimizeLevel Rated);
  void Activate() { IsActive = true; }
  void Deactivate() { IsActive = false; }
  // Recomputes FilterBitmap; UpperOperator eoAND when the bitmap already holds candidates.
  void Update(TVARNEXExprOperator UpperOperator);
  // Every token's bitmap is freed: the next Update evaluates the whole tree again.
  void Reset();
  // Refreshes the parameter values of the tree from RecordBuffer; true when any changed.
  bool ResetFilterExpression(void* RecordBuffer, std::uint32_t LocaleID, bool Force,
                             const TVARNEXEvaluateFieldEvent& Evaluator);
  bool VerifyRecord(std::int32_t RecordNumber, const void* RecordBuffer);
  void UpdateRecord(std::int32_t RecordNumber, const void* RecordBuffer);
  void DeleteRecord(std::int32_t RecordNumber);

  TVARNEXFilterCursor* Cursor() const { return FCursor; }
  TVARNEXSparseBitmap* FilterBitmap() const { return FBitmap.get(); }
  TVARNEXExprToken* FilterTokens() const { return FTokens; }
  const std::string& FilterExpr() const { return FExpr; }
  bool IsCallbackFilter() const { return static_cast<bool>(FHandler); }
  const TVARNEXFilterHandler& Handler() const { return FHandler; }

  bool IsActive = false;
  TVARNEXOptimizeLevel OptimizeLevel = TVARNEXOptimizeLevel::olNone;
  bool UseExistingBitmaps = false;
  std::uint32_t RemoteID = 0;
  bool Rewritten = false;
  bool Costs = false;
  // Key ranges collected and records scanned since creation (what the plan reports).
  std::int64_t KeyRangeCount = 0, ScanCount = 0;

 private:
  bool EvaluateTokenBitmap(TVARNEXExprToken* Token, TVARNEXSparseBitmap* Candidates);
  void EvaluateOptimized(TVARNEXExprToken* Token, TVARNEXSparseBitmap* Candidates, TVARNEXSparseBitmap& Result);
  void IndexCompareBitmap(TVARNEXSparseBitmap& Bitmap, TVARNEXExprOperator Operator, std::int32_t PartialLength,
                          TVARNEXExprToken* Value, TVARNEXExprToken* Field, bool CaseInsensitive);
  void IndexRangeBitmap(TVARNEXSparseBitmap& Bitmap, TVARNEXExprOperator Operator, TVARNEXExprToken* Upper,
                        TVARNEXExprToken* Lower, TVARNEXExprToken* Field);
  void TextSearchBitmap(TVARNEXSparseBitmap& Bitmap, std::uint16_t FieldNumber, const std::string& SearchText);
  void CollectRange(TVARNEXExprOperator Operator, const TVARNEXExprToken& Value, bool NullKey,
                    std::int32_t PartialLength, TVARNEXSparseBitmap& Bitmap);
  // Switches to the index of the field token (chosen once, kept in OptimizeNumber).
  void UseIndexFor(TVARNEXExprToken* Owner, TVARNEXExprToken* Field, bool CaseInsensitive);
  void ScanRecords(TVARNEXSparseBitmap& Bitmap, TVARNEXExprToken* Token, bool Candidates);
  void RemoveDeletedRecords(TVARNEXSparseBitmap& Bitmap);
  bool ResetTokens(TVARNEXExprToken* Token, void* RecordBuffer, std::uint32_t LocaleID, bool Force,
                   const TVARNEXEvaluateFieldEvent& Evaluator);
  bool UpdateParameterToken(TVARNEXExprToken* Constant, void* RecordBuffer, std::uint32_t LocaleID, bool Force,
                            const TVARNEXEvaluateFieldEvent& Evaluator);
  void Prepare(TVARNEXSparseBitmap& Bitmap) { Bitmap.SetBitCount(FBitmap->BitCount()); }

  TVARNEXFilterCursor* FCursor;
  TVARNEXFilterHandler FHandler;
  bool FFreeFilterTokens;
  TVARNEXExprToken* FTokens;
  std::string FExpr;
  std::unique_ptr<TVARNEXSparseBitmap> FBitmap;
};

}  // namespace varnex
