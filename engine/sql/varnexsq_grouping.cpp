// Grouping and aggregates of canned SELECT results: the select list classified into
// aggregate columns (hidden columns for aggregate expressions), GROUP BY, HAVING and
// DISTINCT resolved, the ORDER BY index looked for, and the row producers (one aggregate
// row, grouped rows, distinct rows) with the TOP rules.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/support/varnexlb_unaligned.h"
#include "engine/sql/varnexsq_querymanager.h"
#include "engine/sql/varnexsq_rowloop_internal.h"
#include "engine/sql/varnexsq_statement.h"
#include "engine/sql/varnexsq_tree_internal.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_convert.h"
#include "engine/support/varnexlb_exprtree.h"
#include "engine/support/varnexlb_exprverifier.h"
#include "engine/support/varnexlb_numeric.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

namespace {

// Upper limit for GROUP BY columns and for DISTINCT columns; entry kMaxItems of the list, the
// first one too many, is the one the error points to.
constexpr size_t kMaxItems = 1024;

// Relies on the aggregate operators lying next to each other in the enumeration from eoSUM to
// eoSTDDEV, with eoLIST outside that range.
bool IsAggregateOperator(TVARNEXExprOperator op) { return (op >= eoSUM && op <= eoSTDDEV) || op == eoLIST; }

bool IsAggregateCall(const TVARNEXExprToken* t) {
  return t && t->TokenType() == etFUNC && IsAggregateOperator(t->TokenOperator());
}

TVARNEXResultCalculation CalculationOf(TVARNEXExprOperator op) {
  switch (op) {
    case eoSUM: return rcSum;
    case eoRUNSUM: return rcRunSum;
    case eoMIN: return rcMin;
    case eoMAX: return rcMax;
    case eoAVG: return rcAvg;
    case eoSTDDEV: return rcStdDev;
    case eoCOUNT: return rcCount;
    case eoLIST: return rcList;
    default: return rcNone;
  }
}

// Every node of a tree, parents before their operands and arguments.
template <class Visit>
void ForEachNode(TVARNEXExprToken* t, Visit&& visit) {
  if (!t) return;
  // The node is visited before its children are read, so a visitor may change the node itself; it
  // must not free it.
  visit(t);
  ForEachNode(t->LeftExpToken(), visit);
  ForEachNode(t->RightExpToken(), visit);
  for (int32_t i = 0; i < t->ArgumentCount(); ++i) ForEachNode(t->GetArgumentExpToken(i), visit);
}

// The node whose operand or argument is node, or null.
TVARNEXExprToken* FindParent(TVARNEXExprToken* root, const TVARNEXExprToken* node) {
  // Nodes are compared by address, not by content. Null is also the answer when node is the root
  // itself, which ResolveHavingAggregates uses to recognise that case.
  if (!root) return nullptr;
  if (root->LeftExpToken() == node || root->RightExpToken() == node) return root;
  for (int32_t i = 0; i < root->ArgumentCount(); ++i)
    if (root->GetArgumentExpToken(i) == node) return root;
  if (TVARNEXExprToken* p = FindParent(root->LeftExpToken(), node)) return p;
  if (TVARNEXExprToken* p = FindParent(root->RightExpToken(), node)) return p;
  for (int32_t i = 0; i < root->ArgumentCount(); ++i)
    if (TVARNEXExprToken* p = FindParent(root->GetArgumentExpToken(i), node)) return p;
  return nullptr;
}

// The aggregate calls of a tree that stand inside no other call.
void CollectAggregateCalls(TVARNEXExprToken* t, std::vector<TVARNEXExprToken*>& calls) {
  if (!t) return;
  if (IsAggregateCall(t)) {
    calls.push_back(t);
    // The search stops at an aggregate call, so calls nested in its arguments are not collected;
    // SetCalculationType reports those as errors.
    return;
  }
  CollectAggregateCalls(t->LeftExpToken(), calls);
  CollectAggregateCalls(t->RightExpToken(), calls);
  for (int32_t i = 0; i < t->ArgumentCount(); ++i) CollectAggregateCalls(t->GetArgumentExpToken(i), calls);
}

// The first column of a tree that stands outside every aggregate call, or null.
TVARNEXExprToken* FirstNonAggregateField(TVARNEXExprToken* t) {
  // For SUM(a) + b this skips the call and returns b.
  if (!t || IsAggregateCall(t)) return nullptr;
  if (t->TokenType() == etFIELD) return t;
  if (TVARNEXExprToken* f = FirstNonAggregateField(t->LeftExpToken())) return f;
  if (TVARNEXExprToken* f = FirstNonAggregateField(t->RightExpToken())) return f;
  for (int32_t i = 0; i < t->ArgumentCount(); ++i)
    if (TVARNEXExprToken* f = FirstNonAggregateField(t->GetArgumentExpToken(i))) return f;
  return nullptr;
}

// Replaces child `from` of node `parent` by `to` (operand or argument).
void ReplaceChild(TVARNEXExprToken* parent, TVARNEXExprToken* from, TVARNEXExprToken* to) {
  // Only the first matching link is changed, in the order left, right, arguments. The removed
  // child is not freed here; the callers do that afterwards.
  if (parent->LeftExpToken() == from) LinkLeftOperand(parent, to);
  else if (parent->RightExpToken() == from) LinkRightOperand(parent, to);
  else
    for (int32_t i = 0; i < parent->ArgumentCount(); ++i)
      if (parent->GetArgumentExpToken(i) == from) {
        parent->SetArgumentExpToken(i, to);
        to->SetUpperExpToken(parent);
      }
}

bool IsIntegerKind(uint8_t type) {
  // Dates and times count as integers because they are held as 32-bit numbers, which the default
  // branches of LoadInteger and StoreInteger handle.
  return type == dtSmallInt || type == dtWord || type == dtInteger || type == dtDate || type == dtTime ||
         type == dtLargeInt;
}

int64_t LoadInteger(uint8_t type, const uint8_t* p) {
  switch (type) {
    case dtSmallInt: return LoadUnaligned<int16_t>(p);
    case dtWord: return LoadUnaligned<uint16_t>(p);
    case dtLargeInt: return LoadUnaligned<int64_t>(p);
    default: return LoadUnaligned<int32_t>(p);
  }
}

// Narrow types keep the low bits (two's complement).
void StoreInteger(uint8_t type, uint8_t* p, int64_t v) {
  switch (type) {
    // For example, 32767 + 1 stored as SMALLINT becomes -32768, which is why sums of narrow types
    // are kept in wider fields.
    case dtSmallInt: StoreUnaligned(p, static_cast<int16_t>(static_cast<uint16_t>(v))); break;
    case dtWord: StoreUnaligned(p, static_cast<uint16_t>(v)); break;
    case dtLargeInt: StoreUnaligned(p, v); break;
    default: StoreUnaligned(p, static_cast<int32_t>(static_cast<uint32_t>(v))); break;
  }
}

// An evaluated numeric value as a float (the STDDEV sums).
double TokenNumber(const TVARNEXExprToken& t) { return t.Value() ? NumericValueAsFloat(t.DataType(), t.Value()) : 0.0; }

// Adding as unsigned makes an overflow wrap around, where signed overflow would be undefined
// behaviour.
int64_t Add64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }

// One field of a result record, read and written through the cursor.
// A field value's bytes, zeroed: in place up to a small size, so that a number read for each
// source row allocates nothing.
class TFieldBytes {
 public:
  explicit TFieldBytes(std::size_t Size) : FSize(Size) {
    // Up to 48 bytes stay in the object itself; 49 or more go to the heap vector. FSize alone
    // decides which of the two data() returns.
    if (Size > sizeof FInline) FHeap.assign(Size, 0);
  }
  TFieldBytes& operator=(const TFieldBytes& Other) {
    if (this == &Other) return *this;
    FSize = Other.FSize;
    if (FSize > sizeof FInline) FHeap.assign(Other.data(), Other.data() + FSize);
    else std::memcpy(FInline, Other.data(), FSize);
    return *this;
  }
  uint8_t* data() { return FSize > sizeof FInline ? FHeap.data() : FInline; }
  const uint8_t* data() const { return FSize > sizeof FInline ? FHeap.data() : FInline; }

 private:
  std::size_t FSize;
  uint8_t FInline[48] = {};
  std::vector<uint8_t> FHeap;
};

struct TFieldValue {
  // Holds a reference to the cursor and a pointer to its field definition, so it must not outlive
  // the cursor. Def is null for an unknown field number, and Blank then stays true.
  TVARNEXCursor& C;
  uint16_t Num;
  const TVARNEXFieldDefinition* Def;
  TFieldBytes Bytes;
  bool Blank = true;
  TFieldValue(TVARNEXCursor& c, uint16_t num, const uint8_t* record)
      : C(c), Num(num), Def(c.GetPhysicalFieldDefinitionByNumber(num)), Bytes(Def ? Def->DataSize + 2u : 2u) {
    if (Def) C.GetPhysicalField(Num, record, Bytes.data(), Blank);
  }
  // Writes the bytes back as a non-blank value; Blank is not consulted, so callers check it first.
  void Store(uint8_t* record) { C.PutPhysicalField(Num, record, Bytes.data()); }
};

// Adds (SUM, RUNSUM, AVG, the STDDEV sums, COUNT) or keeps the smaller or larger (MIN, MAX)
// of field num of row into group; a blank running value takes the new value.
void Accumulate(TVARNEXCursor& c, uint32_t locale, TVARNEXResultCalculation calc, uint16_t num, uint8_t* group,
                const uint8_t* row) {
  TFieldValue running(c, num, group);
  const TFieldValue value(c, num, row);
  // A blank value in the row changes nothing, so NULLs drop out of sums, MIN and MAX, and a group
  // with nothing but NULLs stays blank.
  if (!running.Def || value.Blank) return;
  if (running.Blank) {
    running.Bytes = value.Bytes;
    running.Store(group);
    return;
  }
  const bool min = calc == rcMin, max = calc == rcMax;
  const uint8_t type = running.Def->DataType;
  uint8_t* a = running.Bytes.data();
  const uint8_t* b = value.Bytes.data();
  if (IsIntegerKind(type)) {
    const int64_t x = LoadInteger(type, a), y = LoadInteger(type, b);
    // Every calculation other than MIN and MAX adds, which also covers COUNT, whose entries are 0
    // or 1. With 7 in the group and 5 in the row, MIN stores 5, MAX 7 and SUM 12.
    StoreInteger(type, a, min ? std::min(x, y) : max ? std::max(x, y) : Add64(x, y));
  } else if (type == dtFloat || type == dtTimeStamp) {
    const double x = LoadUnaligned<double>(a), y = LoadUnaligned<double>(b);
    StoreUnaligned(a, min ? std::min(x, y) : max ? std::max(x, y) : x + y);
  } else if (type == dtBCD) {
    // BCD values are compared and added as currency integers and then converted back with the
    // field's own number of decimals.
    const TVARNEXCurrency x = BcdToCurrencyValue(LoadUnaligned<TVARNEXBCD>(a));
    const TVARNEXCurrency y = BcdToCurrencyValue(LoadUnaligned<TVARNEXBCD>(b));
    TVARNEXBCD bcd{};
    CurrencyToBcdValue(running.Def->DataDecimals, bcd, min ? std::min(x, y) : max ? std::max(x, y) : Add64(x, y));
    StoreUnaligned(a, bcd);
  } else if (type == dtString && (min || max)) {
    // The row's value is the first operand, so a negative order means it sorts before the group's.
    // Strings that compare equal leave the group's value in place, so the first one met is kept.
    const int order = CompareStringsByLocale(locale, reinterpret_cast<const char*>(b), reinterpret_cast<const char*>(a),
                                             false);
    if ((min && order < 0) || (max && order > 0)) running.Bytes = value.Bytes;
  } else {
    return;
  }
  running.Store(group);
}

void AddToCount(TVARNEXCursor& c, uint16_t num, uint8_t* record, int32_t n) {
  TFieldValue count(c, num, record);
  // A blank counter counts as 0, so the first addition to a new record needs no separate setup.
  const int32_t v = (count.Blank ? 0 : LoadUnaligned<int32_t>(count.Bytes.data())) + n;
  c.PutPhysicalField(num, record, &v);
}

std::string BlobText(TVARNEXCursor& c, uint16_t num, uint8_t* record) {
  // A blob without an open handle is opened first; a blank field has nothing to open and gives an
  // empty text.
  if (!c.ValidBlobHandle(num, record, true)) {
    TFieldValue ref(c, num, record);
    if (ref.Blank) return {};
    c.OpenBlob(num, record, 2, true);
  }
  std::string text(c.GetBlobSize(num, record, true), '\0');
  if (!text.empty()) c.GetBlob(num, record, 0, text.data(), uint32_t(text.size()), true);
  return text;
}

void AppendBlobText(TVARNEXCursor& c, uint16_t num, uint8_t* record, const std::string& text) {
  if (!c.ValidBlobHandle(num, record, true)) c.OpenBlob(num, record, 2, true);
  // The current size is the offset of the write, so the text goes after what the blob already
  // holds.
  const uint32_t at = c.GetBlobSize(num, record, true);
  if (!text.empty()) c.PutBlob(num, record, at, text.data(), uint32_t(text.size()), true);
}

// A condition holds when it is true (not NULL, not false).
bool Holds(const TVARNEXExprToken& t) { return sqltree::ConditionValue(&t); }

// Every qualifying candidate row as a result record handed to take (record is the caller's
// buffer, filled anew for each row); false when a progress handler stopped the scan.
template <class Take>
bool ScanRows(TVARNEXQueryManager& q, std::vector<uint8_t>& record, bool sourceRecordIDs, Take&& take) {
  TVARNEXCursor& c = *q.ResultCursor;
  TVARNEXSourceTable& first = *q.SourceTables.front();
  sqlrows::TRowProgress progress(q, first);
  int32_t count = 0;
  bool aborted = false;
  // Sets the scan order of a single table: the ORDER BY index if one was chosen, else position 0.
  // With joined tables the index position is left as it is.
  if (q.SourceTables.size() == 1) first.Cursor->SetIndexPos(q.OrderByExistingIndex ? q.OrderByIndexPos : 0);
  // The source record's ID is carried over only when the result has an automatic primary index and
  // one table supplies the rows; with several tables there is no single ID to take.
  const bool sourceIDs = sourceRecordIDs && q.SourceTables.size() == 1 && c.AutoPrimaryIndex();
  c.SuppressRecordIDs = sourceIDs;
  // The flag is reset on every exit, so later appends outside this scan number their records
  // again. EndTopRows runs after this point and therefore has to set it once more.
  TVARNEXScopeGuard suppressed([&] { c.SuppressRecordIDs = false; });
  auto release = OnFailure([&] { q.ReleaseSourceBlobs(); });
  TSourceBulkRead bulk(q.SourceTables);
  for (bool row = q.FirstCandidateRow(); row && !aborted; row = q.NextCandidateRow()) {
    bulk.Step();
    aborted = progress.Step();
    if (q.EvaluateScanExpression() && q.EvaluateTempScanExpression()) {
      // Tested after the conditions and before the result row is built, so rejected rows do not
      // count towards the limit. Stopping here is a normal end and not an abort.
      if (q.RowLimitReached(count)) break;
      // The buffer is sized anew for each row because take may swap it away, as
      // ExecuteSingleRowAggregate does with the first row.
      record.assign(c.RecordSize(), 0);
      c.InitRecord(record.data());
      {
        // Covers both filling the record and take, so blobs opened for a row that could not be
        // delivered are cancelled.
        auto cancel = OnFailure([&] { if (q.HasBlobFields) c.CancelAllBlobs(record.data()); });
        q.FillResultRecord(record.data());
        if (sourceIDs) TVARNEXCursor::PutRecordID(TVARNEXCursor::GetRecordID(first.CurRecordBuffer.data()), record.data());
        take(record.data());
      }
      ++count;
    }
    q.ReleaseSourceBlobs();
  }
  // Needed for the break above, which leaves the loop before the release at its end.
  q.ReleaseSourceBlobs();
  if (!aborted) progress.End();
  return !aborted;
}

}  // namespace

// ---- Preparation --------------------------------------------------------------------------

void TVARNEXQueryManager::SetCalculationType(TVARNEXResultField& f, TVARNEXExprToken* call) {
  TVARNEXExprToken* arg = call->GetArgumentExpToken(0);
  if (arg && ExpressionHasAggregates(arg)) VerifierError(arg, "Invalid nesting of aggregate functions");
  f.CalculationType = CalculationOf(call->TokenOperator());
  // These flags let the execution skip the finishing passes when no column needs them.
  if (f.CalculationType == rcRunSum) HasRunSums = true;
  if (f.CalculationType == rcAvg) HasAvgs = true;
  if (f.CalculationType == rcStdDev) HasStdDevs = true;
  // COUNT(*) is recognised by the address of its call node, since its "*" has already been
  // replaced by a real column name in PrepareGrouping.
  f.CountAll = std::find(CountAllCalls.begin(), CountAllCalls.end(), call) != CountAllCalls.end();
  if (f.CalculationType == rcList) {
    f.ListSeparator = ",";
    if (TVARNEXExprToken* sep = call->GetArgumentExpToken(1)) {
      if (ExpressionHasFields(sep)) VerifierError(sep, "Invalid LIST separator, a constant is expected");
      V().VerifyExpression(sep, false, false, false);
      EvaluateExpression(sep, nullptr, LocaleID, SourceFieldReader());
      // The separator is evaluated once, during preparation; a NULL separator joins the values
      // with nothing between them.
      f.ListSeparator = sep->IsNull() || !sep->Value() ? std::string()
                                                       : std::string(reinterpret_cast<const char*>(sep->Value()));
    }
  }
  if (arg && arg->TokenType() == etFIELD) {
    f.IsExpression = false;
    f.SetFieldName(f.CountAll ? "*" : arg->FieldName());
    f.AliasName = arg->SourceAlias();
    // A generated name is cleared so that ResolveAggregateColumn makes a new one from the column
    // and the calculation.
    if (f.AutoResultName) f.ResultName.clear();
  } else {
    f.IsExpression = true;
  }
}

void TVARNEXQueryManager::AddAggregateHiddenFields(TVARNEXResultField& f) {
  TVARNEXExprToken* root = f.ExpressionTokens.get();
  // In SUM(a) + b the column b has no single value for the group, so the expression is rejected.
  if (TVARNEXExprToken* column = FirstNonAggregateField(root))
    VerifierError(column, "Invalid use of non-aggregated column in expression");
  std::vector<TVARNEXExprToken*> calls;
  CollectAggregateCalls(root, calls);
  // Each call gets a hidden column of its own: SUM(a) / COUNT(*) adds two, and the division is
  // later computed from their finished values.
  for (TVARNEXExprToken* t : calls) {
    {
      auto hidden = std::make_unique<TVARNEXResultField>(this);
      hidden->IsHidden = true;
      hidden->ExpressionTokens.reset(CopyExpression(t));
      hidden->ExpressionLiteral = ExpressionToString(t);
      // The copy has a new address, so it must be entered in CountAllCalls itself, before
      // SetCalculationType looks it up there.
      if (std::find(CountAllCalls.begin(), CountAllCalls.end(), t) != CountAllCalls.end())
        CountAllCalls.push_back(hidden->ExpressionTokens.get());
      SetCalculationType(*hidden, hidden->ExpressionTokens.get());
      AggregateCallFields.emplace_back(t, hidden.get());
      // Collected in a separate list because PrepareGrouping is still looping over ResultFields;
      // AppendHiddenResultFields moves them over later.
      HiddenResultFields.push_back(std::move(hidden));
    }
  }
  f.IsExpression = f.IsAggregateExpression = true;
}

void TVARNEXQueryManager::PrepareGrouping() {
  // COUNT(*) reads the first field of its table and counts every row.
  auto countAll = [&](TVARNEXExprToken* root) {
    ForEachNode(root, [&](TVARNEXExprToken* t) {
      if (t->TokenType() != etFUNC || t->TokenOperator() != eoCOUNT) return;
      TVARNEXExprToken* arg = t->GetArgumentExpToken(0);
      if (!arg || arg->TokenType() != etFIELD || arg->FieldName() != "*") return;
      TVARNEXSourceTable* table = FindSourceTableByAlias(arg->SourceAlias());
      if (!table || !table->Cursor || table->Cursor->PhysicalFieldCount() == 0) {
        TVARNEXTokenTypeSet field;
        field.set(etFIELD);
        V().ExpectedTokenTypesError(arg, field);
      }
      arg->SetFieldName(table->Cursor->GetPhysicalFieldDefinitionByPos(1)->FieldName.Get());
      arg->SetSourceAlias(table->AliasName());
      CountAllCalls.push_back(t);
    });
  };
  // Must run before the loop below: SetCalculationType relies on the CountAllCalls entries made
  // here, for the select list and for HAVING.
  for (auto& f : ResultFields) countAll(f->ExpressionTokens.get());
  countAll(HavingExpressionTokens.get());

  for (auto& f : ResultFields) {
    TVARNEXExprToken* t = f->ExpressionTokens.get();
    if (!t || !ExpressionHasAggregates(t)) continue;
    HasAggregateCalcs = true;
    if (IsAggregateCall(t)) SetCalculationType(*f, t);
    else AddAggregateHiddenFields(*f);
  }
  // Grouping already makes the rows distinct.
  if (GroupedResult && DistinctResult) DistinctResult = false;
  if (!GroupedResult) {
    if (HasHavingExpression)
      VerifierError(HavingExpressionTokens.get(), "A GROUP BY clause must exist in order to use the HAVING clause");
    SingleRowResult = IsSingleRowResult();
    // A single aggregate row is treated as a grouped result without group columns, so code that
    // means real groups has to test SingleRowResult as well.
    if (SingleRowResult) GroupedResult = true;
    SimpleFunctionResult = SingleRowResult && IsSimpleFunctionResult();
  }
}

bool TVARNEXQueryManager::IsSingleRowResult() const {
  bool aggregates = false;
  for (const auto& f : ResultFields) {
    if (f->CalculationType != rcNone || f->IsAggregateExpression) aggregates = true;
    else if (!f->IsExpression || ExpressionHasFields(f->ExpressionTokens.get())) return false;
  }
  return aggregates;
}

bool TVARNEXQueryManager::IsSimpleFunctionResult() {
  // Decides whether the answer can come without a scan: COUNT(*) from the record count, or MIN or
  // MAX of a plain column from one end of an index. IndexAvailableForFields also fills in the
  // position of that index.
  if (!SubQueries.empty() || SourceTables.size() != 1 || ResultFields.size() != 1) return false;
  const TVARNEXResultField& f = *ResultFields.front();
  if (f.CalculationType == rcCount) return f.CountAll;
  if ((f.CalculationType != rcMin && f.CalculationType != rcMax) || f.IsExpression) return false;
  TVARNEXSourceTable& table = *SourceTables.front();
  const uint16_t field = table.FindField(f.FieldName());
  if (!field || !table.Cursor) return false;
  return table.Cursor->IndexAvailableForFields(1, &field, false, false, SimpleFunctionIndexPos);
}

void TVARNEXQueryManager::AppendHiddenResultFields() {
  // Hidden columns go behind the visible ones, so column numbers written in GROUP BY or ORDER BY
  // keep their meaning. Moving the owning pointers does not move the fields, so the pointers in
  // AggregateCallFields stay valid.
  for (auto& h : HiddenResultFields) ResultFields.push_back(std::move(h));
  HiddenResultFields.clear();
}

void TVARNEXQueryManager::ResolveAggregateColumn(TVARNEXResultField& f, size_t position) {
  TVARNEXExprToken* call = f.ExpressionTokens.get();
  const TVARNEXExprToken* arg = call->GetArgumentExpToken(0);
  if (arg) {
    f.DataType = arg->DataType();
    f.SubType = arg->SubType();
    f.DataSize = uint16_t(std::clamp(arg->DataSize(), 0, 513));
    f.DataDecimals = arg->DataDecimals();
  }
  // Integer sums run in 64 bits, so a SUM over SMALLINT or WORD is a LARGEINT (no wrap).
  if ((f.CalculationType == rcSum || f.CalculationType == rcRunSum) && (f.DataType == dtSmallInt || f.DataType == dtWord)) {
    f.ResultDataType = dtLargeInt;
    f.ResultSubType = 0;
    f.ResultDataSize = 8;
  }
  if (!f.IsExpression && arg) {
    // The cast gives null when the argument's data source is not a source table; the alias is then
    // left as it was.
    f.SourceTable = dynamic_cast<TVARNEXSourceTable*>(arg->DataSource());
    f.FieldNum = arg->FieldNumber();
    if (f.SourceTable) f.AliasName = f.SourceTable->AliasName();
  }
  ContainsCalcFields = true;
  f.ResultName = MakeResultName(f.IsExpression ? std::string() : f.FieldName(),
                                f.AutoResultName ? std::string() : f.ResultName, f.CalculationType, position);
}

void TVARNEXQueryManager::ReplaceAggregatesByFields() {
  // Each aggregate call of an aggregate expression reads its hidden column.
  for (auto& [call, hidden] : AggregateCallFields) {
    auto* field = new TVARNEXExprToken;
    field->SetTokenType(etFIELD);
    field->SetFieldName(hidden->ResultName);
    field->SetTokenLiteral(hidden->ResultName);
    field->SetFieldNumber(hidden->ResultNum);
    field->SetDataType(hidden->ResultDataType);
    field->SetSubType(hidden->ResultSubType);
    field->SetDataSize(hidden->ResultDataSize);
    field->SetDataDecimals(hidden->ResultDataDecimals);
    field->SetLine(call->Line());
    field->SetColumn(call->Column());
    for (auto& f : ResultFields)
      if (f->IsAggregateExpression)
        if (TVARNEXExprToken* parent = FindParent(f->ExpressionTokens.get(), call)) {
          ReplaceChild(parent, call, field);
          break;
        }
    TVARNEXExprToken* gone = call;
    // Freed only after the tree links to the new field, so nothing in the expression points to
    // released memory.
    FreeExpression(gone);
  }
  // The calls in this list have just been freed, so their addresses must not be used again.
  AggregateCallFields.clear();
  // The aggregate expressions again, now over the result columns (their types follow).
  TVARNEXExprVerifier& v = V();
  TVARNEXVerifyFieldEvent saved = v.OnVerifyField();
  // From here on a field in an aggregate expression means a result column and is matched by both
  // number and name, no longer by source table.
  v.SetOnVerifyField([this](TVARNEXExprToken* t) {
    for (const auto& f : ResultFields)
      if (f->ResultNum == t->FieldNumber() && SameTextValues(f->ResultName, t->FieldName())) return true;
    return false;
  });
  TVARNEXScopeGuard restore([&] { v.SetOnVerifyField(std::move(saved)); });
  bool calcs = false, others = false;
  TVARNEXResultField* firstCalc = nullptr;
  for (auto& f : ResultFields) {
    const bool aggregate = f->CalculationType != rcNone || f->IsAggregateExpression;
    if (f->IsAggregateExpression) {
      TVARNEXExprToken* t = f->ExpressionTokens.get();
      v.VerifyExpression(t, false, false, false);
      f->ResultDataType = t->DataType();
      f->ResultSubType = t->SubType();
      f->ResultDataSize = uint16_t(std::clamp(t->DataSize(), 0, 513));
      // A string result of unknown length gets the largest size used here, 513, so that its values
      // are not cut.
      if (f->ResultDataType == dtString && f->ResultDataSize <= 1) f->ResultDataSize = 513;
      f->ResultDataDecimals = t->DataDecimals();
    }
    if (f->IsHidden) continue;
    if (aggregate) {
      calcs = true;
      if (!firstCalc) firstCalc = f.get();
    } else if (!f->IsExpression || ExpressionHasFields(f->ExpressionTokens.get())) {
      others = true;
      ContainsNonCalcFields = true;
    }
  }
  // For example, a plain column selected next to SUM(b) without GROUP BY ends here. Hidden columns
  // were skipped above, so only what the statement itself lists counts.
  if (calcs && others && GroupByFields.empty())
    VerifierError(firstCalc->ExpressionTokens.get(),
                  "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
}

void TVARNEXQueryManager::ResolveGroupByFields() {
  if (GroupByFields.size() > kMaxItems)
    VerifierError(GroupByFields[kMaxItems]->ExpressionTokens.get(),
                  "Maximum number of GROUP BY columns (" + std::to_string(kMaxItems) + ") exceeded");
  for (auto& g : GroupByFields) {
    TVARNEXExprToken* t = g->ExpressionTokens.get();
    const TVARNEXResultField* column = nullptr;
    // A constant is a column number counted from 1. Hidden, aggregate and out-of-range columns all
    // lead to the same error below.
    if (t->TokenType() == etCONST) {
      // Groups are made of plain and expression columns, never of aggregates.
      if (g->FieldNum >= 1 && g->FieldNum <= ResultFields.size() && !ResultFields[g->FieldNum - 1]->IsHidden &&
          ResultFields[g->FieldNum - 1]->CalculationType == rcNone && !ResultFields[g->FieldNum - 1]->IsAggregateExpression)
        column = ResultFields[g->FieldNum - 1].get();
      if (!column) V().ExpectedExpressionError(t, "column number");
      if (column->ResultDataType == dtBlob) VerifierError(t, "Invalid GROUP BY BLOB column number");
    } else {
      uint16_t number = 0;
      column = FindResultField(false, g->FieldName, number, g->AliasName);
      if (!column) V().ExpectedExpressionError(t, "column name");
      if (column->ResultDataType == dtBlob) VerifierError(t, "Invalid GROUP BY BLOB column name");
    }
    // The meaning of FieldNum changes here from the position in the statement to the number of the
    // result column, so this resolution must run only once.
    g->FieldNum = column->ResultNum;
  }
}

void TVARNEXQueryManager::CheckDistinctFields() {
  if (ResultFields.size() > kMaxItems)
    VerifierError(ResultFields[kMaxItems]->ExpressionTokens.get(),
                  "Maximum number of DISTINCT columns (" + std::to_string(kMaxItems) + ") exceeded");
  // Reads the resolved result types, so it has to run after the result columns have been typed.
  for (const auto& f : ResultFields)
    if (f->ResultDataType == dtBlob) VerifierError(f->ExpressionTokens.get(), "Invalid DISTINCT BLOB column");
}

void TVARNEXQueryManager::ResolveHavingAggregates() {
  TVARNEXExprToken* having = HavingExpressionTokens.get();
  if (!having) return;
  TVARNEXExprVerifier& v = V();
  TVARNEXVerifyFieldEvent saved = v.OnVerifyField();
  TVARNEXScopeGuard restore([&] { v.SetOnVerifyField(std::move(saved)); });
  // Fields inside the aggregate calls belong to the source tables.
  std::vector<TVARNEXExprToken*> calls;
  CollectAggregateCalls(having, calls);
  // The text is taken before the aggregate calls are replaced, so it shows the condition as it was
  // written.
  HavingText = ExpressionToString(having);
  v.SetOnVerifyField([this](TVARNEXExprToken* t) { return VerifySourceField(t); });
  // The calls are verified first because they are compared below with select-list calls that have
  // already been verified.
  for (TVARNEXExprToken* call : calls) v.VerifyExpression(call, false, false, false);
  for (TVARNEXExprToken* call : calls) {
    const TVARNEXResultField* column = nullptr;
    for (const auto& f : ResultFields)
      if (f->CalculationType != rcNone && f->ExpressionTokens && ExpressionsEqual(f->ExpressionTokens.get(), call)) {
        column = f.get();
        break;
      }
    if (!column) VerifierError(call, "Expression in HAVING clause not found in source columns");
    auto* field = new TVARNEXExprToken;
    field->SetTokenType(etFIELD);
    field->SetFieldName(column->ResultName);
    field->SetTokenLiteral(column->ResultName);
    field->SetFieldNumber(column->ResultNum);
    field->SetLine(call->Line());
    field->SetColumn(call->Column());
    if (TVARNEXExprToken* parent = FindParent(HavingExpressionTokens.get(), call)) {
      ReplaceChild(parent, call, field);
    } else {
      // When the whole HAVING tree is one call, it is released rather than deleted, because it is
      // freed explicitly below; deleting it here as well would free it twice.
      HavingExpressionTokens.release();
      HavingExpressionTokens.reset(field);
    }
    TVARNEXExprToken* gone = call;
    FreeExpression(gone);
  }
  // Every field now reads a result column (aggregate columns included).
  v.SetOnVerifyField([this](TVARNEXExprToken* t) {
    uint16_t number = 0;
    const TVARNEXResultField* f = nullptr;
    for (const auto& r : ResultFields)
      if (r->ResultNum == t->FieldNumber() && SameTextValues(r->ResultName, t->FieldName()) && t->SourceAlias().empty())
        f = r.get();
    if (!f) f = FindResultField(true, t->FieldName(), number, t->SourceAlias());
    if (!f) return false;
    t->SetFieldNumber(f->ResultNum);
    t->SetDataType(f->ResultDataType);
    t->SetSubType(f->ResultSubType);
    t->SetDataSize(f->ResultDataSize);
    t->SetDataDecimals(f->ResultDataDecimals);
    // A null source separates the field from the source tables; its value is read from the result
    // record during execution.
    t->SetDataSource(nullptr);
    return true;
  });
  having = HavingExpressionTokens.get();
  v.VerifyExpression(having, true, true, false);
  // A condition such as SUM(a) alone is not Boolean and is rejected here, before any row is read.
  if (having->DataType() != dtBoolean) {
    TVARNEXDataTypeSet types, subTypes;
    types.set(dtBoolean);
    subTypes.set(0);
    v.ExpectedTypesError(having, types, subTypes);
  }
}

void TVARNEXQueryManager::FindOrderByIndex() {
  OrderByContainsExpressions = false;
  OrderByExistingIndex = false;
  // These defaults mean that no index serves the order; every early return below leaves them in
  // place.
  OrderByIndexPos = PhysicalOrderPosition;
  if (!OrderedResult || OrderByFields.empty() || SourceTables.empty() || !SourceTables.front()->Cursor) return;
  TVARNEXSourceTable& first = *SourceTables.front();
  // The method can run before or after the result columns have numbers. Afterwards FieldNum leads
  // straight to the column; before that, the ORDER BY item is interpreted from its token or name.
  const bool resolved = !ResultFields.empty() && ResultFields.front()->ResultNum != 0;
  TVARNEXIndexDefinition wanted{};
  bool allDescending = true;
  for (const auto& o : OrderByFields) {
    if (wanted.KeyFieldCount >= MaxKeyFields) return;
    // The item's source field: a result column once resolved, else a column of the list.
    std::string name = o->FieldName, alias = o->AliasName;
    const TVARNEXResultField* column = nullptr;
    if (resolved) {
      if (o->FieldNum >= 1 && o->FieldNum <= ResultFields.size()) column = ResultFields[o->FieldNum - 1].get();
    } else if (o->ExpressionTokens && o->ExpressionTokens->TokenType() == etCONST) {
      if (!SelectAllColumns && o->FieldNum >= 1 && o->FieldNum <= ResultFields.size())
        column = ResultFields[o->FieldNum - 1].get();
      else if (SelectAllColumns) {
        uint16_t visible = 0;
        for (uint16_t k = 1; k <= first.Cursor->PhysicalFieldCount(); ++k) {
          const TVARNEXFieldDefinition* d = first.Cursor->GetPhysicalFieldDefinitionByPos(k);
          // Hidden columns are not counted: if the second physical column is hidden, ORDER BY 2
          // means the third.
          if (!d->Hidden && ++visible == o->FieldNum) name = d->FieldName.Get();
        }
        alias.clear();
      }
    } else {
      for (const auto& f : ResultFields)
        if (!f->AutoResultName && SameTextValues(f->ResultName, name)) {
          column = f.get();
          break;
        }
    }
    if (column) {
      if (column->IsExpression || column->CalculationType != rcNone) {
        // A computed column has no source field an index could be built on, so the search ends
        // with this flag set.
        OrderByContainsExpressions = true;
        return;
      }
      name = column->FieldName();
      alias = column->AliasName;
    }
    // Only an index of the first table can supply the order, so a column of another table ends the
    // search.
    if (!alias.empty() && !SameTextValues(alias, first.AliasName())) return;
    const uint16_t field = name.empty() || name == "*" ? 0 : first.FindField(name);
    if (!field) return;
    wanted.KeyDescendingFields[wanted.KeyFieldCount] = o->Descending ? 1 : 0;
    allDescending = allDescending && o->Descending;
    wanted.KeyFields[wanted.KeyFieldCount++] = field;
  }
  wanted.KeyCaseInsensitive = OrderByCaseInsensitive ? 1 : 0;
  wanted.KeyDescending = allDescending ? 1 : 0;
  // Checked after the loop on purpose: merged queries use no source index, but
  // OrderByContainsExpressions is still determined for them.
  if (!MergeQueries.empty()) return;
  // Both ends are included, so position 0 is tried along with the positions up to IndexCount, and
  // the first match wins.
  for (int p = 0; p <= first.Cursor->IndexCount(); ++p) {
    const TVARNEXIndexDefinition* d = first.Cursor->GetIndexDefinition(p);
    if (d && d->KeyFieldCount > 0 && first.Cursor->CompareIndexDefinitions(wanted, *d, !AutoOrderedResult, true)) {
      OrderByExistingIndex = true;
      OrderByIndexPos = uint8_t(p);
      return;
    }
  }
}

void TVARNEXQueryManager::PrepareCannedGrouping() {
  // An existing ORDER BY index serves a canned result only with TOP.
  FindOrderByIndex();
  // Joined rows come in the driving table's order only while it drives: a join keeps the
  // result table's own ordering.
  if (TopRows == -1 || SourceTables.size() > 1) {
    OrderByExistingIndex = false;
    OrderByIndexPos = PhysicalOrderPosition;
  }
  if (HasHavingExpression) ResolveHavingAggregates();
  // A single aggregate row has no group columns to resolve. If DISTINCT came with GROUP BY,
  // PrepareGrouping has already switched it off.
  if (GroupedResult && !SingleRowResult) ResolveGroupByFields();
  else if (DistinctResult) CheckDistinctFields();
}

// ---- Execution ----------------------------------------------------------------------------

void TVARNEXQueryManager::GetResultFieldValue(void* record, TVARNEXExprToken* fieldToken) {
  ResultCursor->GetFilterFieldValue(record, fieldToken);
}

void TVARNEXQueryManager::SelectResultIndex() {
  TVARNEXCursor& c = *ResultCursor;
  // ExactFind searches through the index selected here, which is how the row producers recognise a
  // duplicate row or an existing group.
  if (DistinctResult) c.SetIndexName("Distinct");
  else if (GroupedResult && !SingleRowResult) c.SetIndexName("GroupBy");
  else c.SetIndexPos(0);
}

bool TVARNEXQueryManager::ProduceCannedRows() {
  // The single-row case also has GroupedResult set, so it must be tested first.
  if (GroupedResult && SingleRowResult) return ExecuteSingleRowAggregate();
  if (GroupedResult) return ExecuteGrouped();
  if (DistinctResult) return ExecuteDistinct();
  return ExecuteSelectRows();
}

bool TVARNEXQueryManager::NeedsWideAverageSum(const TVARNEXResultField& f) {
  // Two SMALLINT values of 30000 add up to 60000, which does not fit the result column; the
  // separate 64-bit sum still gives 60000 / 2 = 30000. A LARGEINT column already adds in 64 bits.
  return f.CalculationType == rcAvg && IsIntegerKind(f.ResultDataType) && f.ResultDataType != dtLargeInt;
}

int32_t TVARNEXQueryManager::ResultRowLimit() const {
  int32_t limit = -1;
  // -1 means no limit. With TOP 10 and MaxNumOfRows 5 a grouped result gets 5; an ordered plain
  // SELECT gets 10 here, because MaxNumOfRows is applied only to grouped and distinct results.
  if (TopRows != -1 && MergeQueries.empty() && (OrderedResult || GroupedResult || DistinctResult)) limit = TopRows;
  // A grouped or distinct result counts its own rows against MaxNumOfRows.
  if (MaxNumOfRows >= 0 && (GroupedResult || DistinctResult) && (limit < 0 || MaxNumOfRows < limit))
    limit = MaxNumOfRows;
  return limit;
}

void TVARNEXQueryManager::PutAggregateEntry(const TVARNEXResultField& f, uint8_t* record) {
  TVARNEXCursor& c = *ResultCursor;
  TVARNEXExprToken& call = *f.ExpressionTokens;
  // The call is evaluated for the sake of its argument; what is stored is this one row's share,
  // which MergeAggregates later combines with the group.
  EvaluateExpression(&call, nullptr, LocaleID, SourceFieldReader());
  TVARNEXExprToken* arg = call.GetArgumentExpToken(0);
  const bool present = f.CountAll || (arg && !arg->IsNull());
  const int32_t one = 1;
  switch (f.CalculationType) {
    case rcCount: {
      const int32_t n = present ? 1 : 0;
      c.PutPhysicalField(f.ResultNum, record, &n);
      return;
    }
    case rcStdDev: {
      if (!present) return;
      const double x = TokenNumber(*arg), square = x * x;
      c.PutPhysicalField(f.SumNum, record, &x);
      // Until FinishAveragesAndDeviations runs, the result column of STDDEV holds the sum of
      // squares, with the plain sum and the count in two helper columns.
      c.PutPhysicalField(f.ResultNum, record, &square);
      c.PutPhysicalField(f.CountNum, record, &one);
      return;
    }
    case rcList: {
      if (!present || !arg->Value()) return;
      const char* text = reinterpret_cast<const char*>(arg->Value());
      AppendBlobText(c, f.ResultNum, record, std::string(text, strnlen(text, size_t(arg->ValueBufferSize()))));
      return;
    }
    default:
      // A NULL argument writes nothing, so the value and its counter stay blank and the row does
      // not weigh in the average.
      if (!present) return;
      if (!sqltree::PutTokenValue(c, record, f.ResultNum, f.ResultDataType, f.ResultDataSize, f.ResultDataDecimals,
                                  *arg, false))
        ExecuteError("Internal error: the value of column " + f.ResultName + " does not fit its type");
      if (f.CalculationType == rcAvg) c.PutPhysicalField(f.CountNum, record, &one);
      if (NeedsWideAverageSum(f) && f.SumNum) {
        const TFieldValue value(c, f.ResultNum, record);
        const int64_t sum = LoadInteger(value.Def->DataType, value.Bytes.data());
        c.PutPhysicalField(f.SumNum, record, &sum);
      }
      return;
  }
}

void TVARNEXQueryManager::MergeAggregates(uint8_t* row, uint8_t* group) {
  TVARNEXCursor& c = *ResultCursor;
  for (const auto& f : ResultFields) {
    if (f->CalculationType == rcNone) continue;
    if (f->CalculationType == rcList) {
      const std::string text = BlobText(c, f->ResultNum, row);
      if (!text.empty()) AppendBlobText(c, f->ResultNum, group, f->ListSeparator + text);
      continue;
    }
    const bool present = !TFieldValue(c, f->ResultNum, row).Blank;
    Accumulate(c, LocaleID, f->CalculationType, f->ResultNum, group, row);
    if (f->CalculationType == rcStdDev || (NeedsWideAverageSum(*f) && f->SumNum))
      Accumulate(c, LocaleID, rcStdDevSum, f->SumNum, group, row);
    // Only rows with a value raise the counter, so the values 4, NULL and 8 are averaged over 2
    // and give 6.
    if ((f->CalculationType == rcAvg || f->CalculationType == rcStdDev) && present)
      AddToCount(c, f->CountNum, group, 1);
  }
}

void TVARNEXQueryManager::FinishAveragesAndDeviations(uint8_t* row) {
  TVARNEXCursor& c = *ResultCursor;
  for (const auto& f : ResultFields) {
    if (f->CalculationType != rcAvg && f->CalculationType != rcStdDev) continue;
    TFieldValue value(c, f->ResultNum, row);
    // A blank value means that no row had a value for this column, so the average or deviation
    // stays NULL.
    if (value.Blank || !value.Def) continue;
    const TFieldValue countValue(c, f->CountNum, row);
    const int64_t n = countValue.Blank ? 0 : LoadUnaligned<int32_t>(countValue.Bytes.data());
    uint8_t* v = value.Bytes.data();
    const uint8_t type = value.Def->DataType;
    if (f->CalculationType == rcAvg) {
      if (IsIntegerKind(type)) {
        int64_t sum = LoadInteger(type, v);
        if (NeedsWideAverageSum(*f) && f->SumNum) {
          const TFieldValue wide(c, f->SumNum, row);
          if (!wide.Blank) sum = LoadUnaligned<int64_t>(wide.Bytes.data());
        }
        // Integer averages drop the fraction: 7 / 2 gives 3 and -7 / 2 gives -3. The sum in the
        // result column is overwritten, so this method may run only once for a row.
        StoreInteger(type, v, n == 0 ? 0 : sum / n);
      } else if (type == dtFloat || type == dtTimeStamp) {
        StoreUnaligned(v, n == 0 ? 0.0 : LoadUnaligned<double>(v) / double(n));
      } else if (type == dtBCD) {
        const TVARNEXCurrency sum = BcdToCurrencyValue(LoadUnaligned<TVARNEXBCD>(v));
        TVARNEXBCD bcd{};
        CurrencyToBcdValue(value.Def->DataDecimals, bcd,
                           n == 0 ? 0 : TVARNEXCurrency(std::llround(static_cast<long double>(sum) / n)));
        StoreUnaligned(v, bcd);
      }
    } else {
      const TFieldValue sumValue(c, f->SumNum, row);
      const double s = sumValue.Blank ? 0.0 : LoadUnaligned<double>(sumValue.Bytes.data());
      const double q = LoadUnaligned<double>(v);
      // Rounding can leave the variance a little below zero.
      const double variance = std::max(0.0, q - (n == 0 ? 0.0 : s * s / double(n)));
      // Sample deviation with n - 1 as divisor: for 2, 4 and 6 the sum is 12 and the squares add
      // up to 56, so 56 - 144 / 3 = 8, 8 / 2 = 4 and the result is 2. A single value gives 0.
      StoreUnaligned(v, n <= 1 ? 0.0 : std::sqrt(variance / double(n - 1)));
    }
    value.Store(row);
  }
}

void TVARNEXQueryManager::CalcAggregateExpressions(uint8_t* row) {
  TVARNEXCursor& c = *ResultCursor;
  const TVARNEXEvaluateFieldEvent reader = [this](void* r, TVARNEXExprToken* t) { GetResultFieldValue(r, t); };
  for (const auto& f : ResultFields) {
    if (!f->IsAggregateExpression) continue;
    TVARNEXExprToken& value = *f->ExpressionTokens;
    // Reads the other columns of the same result row, so the averages and deviations in it must be
    // finished first.
    EvaluateExpression(&value, row, LocaleID, reader);
    if (!sqltree::PutTokenValue(c, row, f->ResultNum, f->ResultDataType, f->ResultDataSize, f->ResultDataDecimals,
                                value, true))
      ExecuteError("Internal error: the value of column " + f->ResultName + " does not fit its type");
  }
}

bool TVARNEXQueryManager::ExecuteSingleRowAggregate() {
  TVARNEXCursor& c = *ResultCursor;
  std::vector<uint8_t> record, group;
  bool have = false, done = true;
  TVARNEXSourceTable& first = *SourceTables.front();
  const TVARNEXResultField& only = *ResultFields.front();
  auto dropGroup = OnFailure([&] {
    if (HasBlobFields && have) c.CancelAllBlobs(group.data());
  });
  // The short way needs a table without conditions left to test per row. If there is no first row,
  // control goes to the scan, which finds nothing, and the empty case below builds the result.
  if (SimpleFunctionResult && !ScanExpressionTokens && !TempScanExpressionTokens && FirstCandidateRow()) {
    group.assign(c.RecordSize(), 0);
    c.InitRecord(group.data());
    have = true;
    if (only.CalculationType == rcCount) {
      const int32_t n = first.Cursor->RecordCount();
      c.PutPhysicalField(only.ResultNum, group.data(), &n);
    } else {
      // MIN from the index's first value, MAX from its last (exchanged on a descending key).
      TVARNEXCursor& source = *first.Cursor;
      const uint8_t saved = source.IndexPos();
      TVARNEXScopeGuard back([&] { source.SetIndexPos(saved); });
      source.SetIndexPos(SimpleFunctionIndexPos);
      const TVARNEXIndexDefinition* d = source.GetIndexDefinition(SimpleFunctionIndexPos);
      // MIN on an ascending key gives true != false and reads forward; MIN on a descending key
      // gives true != true and reads from the end. MAX is the reverse in both cases.
      const bool forward = (only.CalculationType == rcMin) != (d && d->KeyDescendingFields[0] != 0);
      uint8_t* buffer = first.CurRecordBuffer.data();
      if (forward) source.SetToBegin();
      else source.SetToEnd();
      while ((forward ? source.GetNextRecord(buffer) : source.GetPriorRecord(buffer)) == ReadOK) {
        std::vector<uint8_t> value(kConvertBufferSize + 2, 0);
        bool blank = true;
        source.GetPhysicalField(only.FieldNum, buffer, value.data(), blank);
        // Blank keys at this end of the index are passed over; if all values are blank, the result
        // stays NULL.
        if (blank) continue;
        FillResultRecord(group.data());
        break;
      }
    }
  } else {
    done = ScanRows(*this, record, false, [&](uint8_t* row) {
      if (!have) {
        // The first row becomes the group itself, blob handles included, so its blobs must not be
        // cancelled here; later rows are merged into it and theirs are.
        group.swap(record);
        have = true;
        return;
      }
      MergeAggregates(row, group.data());
      if (HasBlobFields) c.CancelAllBlobs(row);
    });
  }
  if (!done) {
    if (HasBlobFields && have) c.CancelAllBlobs(group.data());
    return false;
  }
  // An aggregate without GROUP BY gives a row even when nothing qualified: COUNT is 0 and the
  // other aggregates stay NULL.
  if (!have) {
    group.assign(c.RecordSize(), 0);
    c.InitRecord(group.data());
    const int32_t zero = 0;
    for (const auto& f : ResultFields)
      if (f->CalculationType == rcCount) c.PutPhysicalField(f->ResultNum, group.data(), &zero);
    have = true;
  }
  if (HasAvgs || HasStdDevs) FinishAveragesAndDeviations(group.data());
  if (HasAggregateCalcs) CalcAggregateExpressions(group.data());
  c.AppendRecord(group.data(), true, true, true, true);
  return true;
}

// Groups merged in memory before they are written (ExecuteGrouped).
constexpr size_t kPendingGroups = 65536;

bool TVARNEXQueryManager::ExecuteGrouped() {
  TVARNEXCursor& c = *ResultCursor;
  std::vector<uint8_t> record, group(c.RecordSize(), 0);
  // Without blob columns the groups found again are merged in memory, by record number, and
  // written once at the end (or when too many wait): a write per source row costs far more.
  std::map<int32_t, std::vector<uint8_t>> pending;
  auto writePending = [&] {
    for (auto& [number, image] : pending) {
      // Finding the group again also positions the cursor on it, which ModifyRecord needs; the
      // number check makes sure the merged image goes to the record it came from.
      if (!c.ExactFind(image.data(), group.data()) || c.PhysicalRecordNumber() != number)
        ExecuteError("Internal error: a group was not found again");
      c.GetCurrentRecord(group.data(), true);
      c.ModifyRecord(image.data(), true, false, true);
    }
    pending.clear();
  };
  // While they fit the engine's query memory budget (and without blob columns) the groups are
  // held in memory, found by their key as the group index compares it, and appended at the end
  // in the order of their first rows (as the table path appends them); past the budget they go
  // to the table and the rest of the scan finds them there.
  const std::size_t keySize = std::size_t(c.KeySize());
  // A rough cost per group: the record, two copies of the key's size and 128 bytes of overhead.
  // With 200-byte records and 20-byte keys that is 368, so a budget of 1048576 holds 2849 groups.
  const uint64_t perGroup = uint64_t{c.RecordSize()} + 2 * keySize + 128;
  // A zero budget switches the memory path off for results with blob columns, whose records refer
  // to open blobs and cannot be kept as plain bytes.
  const uint64_t budget = HasBlobFields ? 0 : c.DatabaseManager->EngineManager()->QueryMemoryBudget;
  auto keyLess = [&c, keySize](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    return c.CompareKeys(a.data(), b.data(), int(keySize)) < 0;
  };
  // Keys that compare equal exactly when their bytes are equal are found by a hash of them.
  struct TKeyHash {
    std::size_t operator()(const std::vector<uint8_t>& k) const {
      return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(k.data()), k.size()));
    }
  };
  // Hashing is allowed only if equal keys have equal bytes. Otherwise, two different byte
  // sequences could be the same group, and the ordered map with the cursor's own comparison is
  // used.
  const bool hashed = c.KeysEqualAsBytes();
  std::map<std::vector<uint8_t>, std::size_t, decltype(keyLess)> held(keyLess);
  std::unordered_map<std::vector<uint8_t>, std::size_t, TKeyHash> heldByBytes;
  std::vector<std::vector<uint8_t>> heldGroups;
  bool inMemory = budget >= perGroup;
  std::vector<uint8_t> key(keySize, 0);
  auto findHeld = [&]() -> std::size_t* {
    if (hashed) {
      auto it = heldByBytes.find(key);
      return it == heldByBytes.end() ? nullptr : &it->second;
    }
    auto it = held.find(key);
    return it == held.end() ? nullptr : &it->second;
  };
  auto writeHeld = [&] {
    for (auto& image : heldGroups) c.AppendRecord(image.data(), true, true, true, true);
    heldGroups.clear();
    held.clear();
    heldByBytes.clear();
  };
  const bool done = ScanRows(*this, record, false, [&](uint8_t* row) {
    if (inMemory) {
      // The key buffer is reused, so it is cleared first; bytes left from the previous key would
      // make equal keys differ when compared byte by byte.
      std::fill(key.begin(), key.end(), uint8_t{0});
      c.GetKeyValues(row, key.data());
      if (const std::size_t* at = findHeld()) {
        MergeAggregates(row, heldGroups[*at].data());
        return;
      }
      if ((heldGroups.size() + 1) * perGroup <= budget) {
        // The stored number is the index the group is about to get, so this must come before the
        // record is added to heldGroups.
        if (hashed) heldByBytes.emplace(key, heldGroups.size());
        else held.emplace(key, heldGroups.size());
        heldGroups.emplace_back(row, row + c.RecordSize());
        return;
      }
      // The budget is used up: all held groups go to the table, and the current row continues
      // below on the table path. Nothing is lost, because ExactFind can now find every group
      // there.
      writeHeld();
      inMemory = false;
    }
    if (!c.ExactFind(row, group.data())) {
      c.AppendRecord(row, true, true, true, true);
      return;
    }
    if (!HasBlobFields) {
      auto [at, added] = pending.try_emplace(c.PhysicalRecordNumber());
      if (added) {
        at->second.assign(c.RecordSize(), 0);
        // The stored record is read only the first time a group is found again; after that the
        // pending image is newer than the table.
        c.GetCurrentRecord(at->second.data(), false);
      }
      MergeAggregates(row, at->second.data());
      if (pending.size() >= kPendingGroups) writePending();
      return;
    }
    c.GetCurrentRecord(group.data(), true);
    MergeAggregates(row, group.data());
    if (HasBlobFields) c.CancelAllBlobs(row);
    c.ModifyRecord(group.data(), true, false, true);
  });
  // Has an effect only if the groups still fit in memory; after a switch to the table the list is
  // already empty. It also runs after an abort, before false is returned.
  writeHeld();
  writePending();
  if (!done) return false;
  if (!HasAggregateCalcs && !HasRunSums && !HasAvgs && !HasStdDevs && !HasHavingExpression) return true;
  // The finished groups in output order: running sums over them, averages, deviations,
  // aggregate expressions, and HAVING. Each is found again by its group key.
  std::vector<std::vector<uint8_t>> rows;
  c.SetIndexPos(0);
  c.SetToBegin();
  // All rows are copied out before the first change, so the modifications and deletions below
  // cannot disturb this scan.
  for (std::vector<uint8_t> r(c.RecordSize(), 0); c.GetNextRecord(r.data()) == ReadOK;) rows.push_back(r);
  c.SetIndexName("GroupBy");
  std::vector<uint8_t> running;
  bool firstRow = true;
  const TVARNEXEvaluateFieldEvent reader = [this](void* r, TVARNEXExprToken* t) { GetResultFieldValue(r, t); };
  for (auto& key : rows) {
    if (!c.ExactFind(key.data(), group.data())) continue;
    c.GetCurrentRecord(group.data(), true);
    if (HasRunSums) {
      if (firstRow) {
        running = group;
      } else {
        for (const auto& f : ResultFields)
          if (f->CalculationType == rcRunSum) {
            // The running total takes in each group before HAVING is tested, so groups removed
            // later still count. Sums of 10, 20 and 5 become 10, 30 and 35, and the last stays 35
            // even if HAVING removes the second group.
            Accumulate(c, LocaleID, rcSum, f->ResultNum, running.data(), group.data());
            TFieldValue total(c, f->ResultNum, running.data());
            if (!total.Blank) total.Store(group.data());
          }
      }
      firstRow = false;
    }
    // The order matters: expressions read finished averages, and HAVING reads both.
    if (HasAvgs || HasStdDevs) FinishAveragesAndDeviations(group.data());
    if (HasAggregateCalcs) CalcAggregateExpressions(group.data());
    if (HasHavingExpression) {
      TVARNEXExprToken& having = *HavingExpressionTokens;
      EvaluateExpression(&having, group.data(), LocaleID, reader);
      if (!Holds(having)) {
        c.CancelAllBlobs(group.data());
        c.DeleteRecord(group.data(), false);
        continue;
      }
    }
    c.ModifyRecord(group.data(), true, false, true);
  }
  return true;
}

bool TVARNEXQueryManager::ExecuteDistinct() {
  TVARNEXCursor& c = *ResultCursor;
  std::vector<uint8_t> record;
  // Rows need to be ranked only when they do not already arrive in ORDER BY order through an
  // index.
  const bool top = TopRows != -1 && MergeQueries.empty() && !OrderByExistingIndex;
  if (top) BeginTopRows();
  auto drop = OnFailure([&] { TopRowsKept.reset(); });
  // Without TOP the hashes of the rows written are held in memory while they fit the budget,
  // and answer instead of the Distinct index; past it the index answers for every row.
  struct THashOf {
    // Folds the four words of the digest into one bucket number; collisions do no harm because
    // equality compares the whole digest.
    std::size_t operator()(const TMD5Digest& d) const { return (std::size_t{d.A} << 32) ^ d.B ^ (std::size_t{d.C} << 16) ^ d.D; }
  };
  struct TSameHash {
    bool operator()(const TMD5Digest& a, const TMD5Digest& b) const { return MD5DigestsEqual(a, b); }
  };
  std::unordered_set<TMD5Digest, THashOf, TSameHash> written;
  constexpr uint64_t perHash = 64;
  const uint64_t budget = c.DatabaseManager->EngineManager()->QueryMemoryBudget;
  bool inMemory = !top && budget >= perHash;
  const bool done = ScanRows(*this, record, true, [&](uint8_t* row) {
    const TMD5Digest hash = c.CalcRecordHash(row);
    // The hash is stored in the record, where both the Distinct index and KeepTopRow read it.
    TVARNEXCursor::PutRecordHash(hash, row);
    if (inMemory) {
      if (written.count(hash) != 0) return;
    } else if (c.ExactFind(row, nullptr)) {
      return;
    }
    if (top) AddTopRow(row);
    else c.AppendRecord(row, true, false, true, true);
    if (inMemory) {
      // Entered only after the append has succeeded, so the set never names a row that is not in
      // the table.
      written.insert(hash);
      // At 64 bytes per hash, a budget of 6400 is exceeded by hash number 101. The set can be
      // dropped without loss, because every row in it is also in the table and the index finds it
      // there.
      if (written.size() * perHash > budget) {
        written = {};
        inMemory = false;
      }
    }
  });
  EndTopRows();
  return done;
}

void TVARNEXQueryManager::AddTopRow(uint8_t* record) {
  // KeepTopRow takes the row when the kept rows fit in memory; the rest of this method does the
  // same ranking in the result table.
  if (KeepTopRow(record)) return;
  TVARNEXCursor& c = *ResultCursor;
  const uint8_t saved = c.IndexPos();
  // Ranking needs the primary index, while the duplicate test of ExecuteDistinct needs the
  // Distinct index, so the earlier position is put back on every exit.
  if (saved != 0) c.SetIndexPos(0);
  TVARNEXScopeGuard restore([&] {
    if (saved != 0) c.SetIndexPos(saved);
  });
  const bool hashed = DistinctResult;
  if (c.RecordCount() < TopRows) {
    c.AppendRecord(record, true, !hashed, true, true);
    return;
  }
  if (TopRows <= 0) {
    if (HasBlobFields) c.CancelAllBlobs(record);
    return;
  }
  c.CompareFind(record, OrderedResult ? int(OrderByFields.size()) : 0);
  // With TOP 3 and three rows present, a position above 3 means the new row would come after all
  // of them, so it is dropped.
  if (c.RecordNumber() > TopRows) {
    if (HasBlobFields) c.CancelAllBlobs(record);
    return;
  }
  c.AppendRecord(record, true, !hashed, true, true);
  std::vector<uint8_t> last(c.RecordSize(), 0);
  // The new row came before the end, so the table now holds one row too many and the last in order
  // is removed.
  c.SetToEnd();
  if (c.GetPriorRecord(last.data()) == ReadOK) c.DeleteRecord(last.data(), true);
}

// The kept rows in result order: by the primary index's key (its record ID part as the row
// has it before the append), then by arrival, as the result index orders the rows AddTopRow
// appends.
namespace {
bool BeforeInResult(TVARNEXCursor& c, const TVARNEXQueryManager::TTopRow& a, const TVARNEXQueryManager::TTopRow& b) {
  const int k = c.CompareKeys(a.Key.data(), b.Key.data(), c.KeySize());
  return k != 0 ? k < 0 : a.Arrival < b.Arrival;
}
}  // namespace

void TVARNEXQueryManager::BeginTopRows() {
  TopRowsKept.reset();
  TVARNEXCursor& c = *ResultCursor;
  // Leaving TopRowsKept null sends every row to the table path in AddTopRow. That happens for TOP
  // 0, for blob columns and when the rows would not fit the budget.
  if (TopRows <= 0 || HasBlobFields) return;
  const uint64_t perRow = uint64_t{c.RecordSize()} + MaxKeyDataSize + sizeof(TTopRow) + 64;
  // Dividing the budget, instead of multiplying the row count, keeps a very large TOP value from
  // overflowing.
  if (uint64_t(TopRows) > c.DatabaseManager->EngineManager()->QueryMemoryBudget / perRow) return;
  TopRowsKept = std::make_unique<TTopRows>();
}

bool TVARNEXQueryManager::KeepTopRow(uint8_t* record) {
  TTopRows* t = TopRowsKept.get();
  // False means that rows are not kept in memory; true means that the row was dealt with, whether
  // it was kept or turned away.
  if (t == nullptr) return false;
  TVARNEXCursor& c = *ResultCursor;
  const uint8_t saved = c.IndexPos();
  if (saved != 0) c.SwitchIndexPos(0);
  TVARNEXScopeGuard restore([&] {
    if (saved != 0) c.SwitchIndexPos(saved);
  });
  // Remembered at the first row because ScanRows resets the flag when it ends, before EndTopRows
  // appends the rows.
  if (t->Arrivals == 0) t->SourceRecordIDs = c.SuppressRecordIDs;
  std::array<uint8_t, 16> hash{};
  if (DistinctResult) {
    const TMD5Digest d = TVARNEXCursor::GetRecordHash(record);
    std::memcpy(hash.data(), &d, hash.size());
    if (t->Hashes.count(hash) != 0) return true;
  }
  TTopRow row;
  // Rows dropped earlier lend their key and record buffers to new ones, so a long scan need not
  // allocate for each row.
  if (!t->Spare.empty()) {
    row = std::move(t->Spare.back());
    t->Spare.pop_back();
  }
  row.Key.assign(size_t(c.KeySize()), 0);
  c.GetKeyValues(record, row.Key.data());
  row.Arrival = t->Arrivals++;
  auto before = [&](const TTopRow& a, const TTopRow& b) { return BeforeInResult(c, a, b); };
  // The heap keeps the last of the kept rows at its front, so one comparison decides. With TOP 3
  // and keys 2, 5 and 9 kept, key 7 replaces 9 and key 12 stays out.
  if (t->Heap.size() >= size_t(TopRows)) {
    // A row after the last kept one (a duplicate of a dropped one among them) stays out.
    if (!before(row, t->Heap.front())) {
      t->Spare.push_back(std::move(row));
      return true;
    }
    std::pop_heap(t->Heap.begin(), t->Heap.end(), before);
    if (DistinctResult) {
      std::array<uint8_t, 16> old{};
      const TMD5Digest d = TVARNEXCursor::GetRecordHash(t->Heap.back().Record.data());
      std::memcpy(old.data(), &d, old.size());
      // The hash leaves with its row, so the set holds only the rows that are kept and does not
      // grow with the scan.
      t->Hashes.erase(old);
    }
    t->Spare.push_back(std::move(t->Heap.back()));
    t->Heap.pop_back();
  }
  // The record is copied only now, once the row is known to stay; a row that was turned away cost
  // no more than its key.
  row.Record.assign(record, record + c.RecordSize());
  if (DistinctResult) t->Hashes.insert(hash);
  t->Heap.push_back(std::move(row));
  std::push_heap(t->Heap.begin(), t->Heap.end(), before);
  return true;
}

void TVARNEXQueryManager::EndTopRows() {
  // Ownership moves to a local first, so the kept rows are gone and a second call does nothing,
  // even if an append below raises.
  std::unique_ptr<TTopRows> t = std::move(TopRowsKept);
  if (!t) return;
  TVARNEXCursor& c = *ResultCursor;
  // In arrival order, so the record IDs the appends give follow it.
  std::sort(t->Heap.begin(), t->Heap.end(), [](const TTopRow& a, const TTopRow& b) { return a.Arrival < b.Arrival; });
  const bool suppressed = c.SuppressRecordIDs;
  // Restores the setting the rows were collected under, so record IDs copied from the source are
  // treated as they would have been during the scan.
  c.SuppressRecordIDs = t->SourceRecordIDs;
  TVARNEXScopeGuard restore([&] { c.SuppressRecordIDs = suppressed; });
  for (TTopRow& row : t->Heap) c.AppendRecord(row.Record.data(), true, !DistinctResult, true, true);
}

}  // namespace varnex
