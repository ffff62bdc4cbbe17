// IN (sub-select) and NOT IN (sub-select): the sub-select runs once per execution of its
// statement; each outer row only sets a filter on its result asking for the rows equal to
// the tested value. NOT IN holds when no row is equal (NULLs in the sub-select do not make
// it unknown).
#include <algorithm>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/sql/varnexsq_querymanager.h"
#include "engine/sql/varnexsq_statement.h"
#include "engine/storage/varnexen_filter.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_exprtree.h"
#include "engine/support/varnexlb_filterprep.h"
#include "engine/support/varnexlb_text.h"

namespace varnex {

namespace {

// The sub-select's column as its result cursor holds it: a result column (canned) or the
// source field of its first column (live). Null when it has none.
struct TSubSelectColumn {
  uint16_t FieldNum = 0;
  std::string Name;
  uint8_t DataType = 0, SubType = 0, DataDecimals = 0;
  int32_t DataSize = 0;
  int32_t Count = 0;
  const TVARNEXExprToken* Second = nullptr;
};

TSubSelectColumn ColumnOf(TVARNEXQueryManager& q) {
  TSubSelectColumn col;
  if (q.ResultFields.empty()) return col;
  if (!q.InPlaceResult) {
    for (const auto& f : q.ResultFields) {
      if (f->IsHidden) continue;
      if (++col.Count == 2) col.Second = f->ExpressionTokens.get();
      if (col.Count > 1) continue;
      col.FieldNum = f->ResultNum;
      col.Name = f->ResultName;
      col.DataType = f->ResultDataType;
      col.SubType = f->ResultSubType;
      col.DataSize = f->ResultDataSize;
      col.DataDecimals = f->ResultDataDecimals;
    }
    return col;
  }
  // Live: the source table's visible fields for "*", else the column's own field.
  TVARNEXCursor& c = *q.ResultCursor;
  const TVARNEXResultField& first = *q.ResultFields.front();
  if (q.ResultFields.size() > 1) col.Second = q.ResultFields[1]->ExpressionTokens.get();
  uint16_t number = 0;
  if (!first.IsExpression && first.FieldName() == "*") {
    for (int k = 1; k <= c.PhysicalFieldCount(); ++k) {
      const TVARNEXFieldDefinition* d = c.GetPhysicalFieldDefinitionByPos(k);
      if (d->Hidden) continue;
      if (++col.Count == 2 && !col.Second) col.Second = first.ExpressionTokens.get();
      if (!number) number = d->FieldNum;
    }
    col.Count += int32_t(q.ResultFields.size()) - 1;
  } else {
    TVARNEXExprToken* t = first.ExpressionTokens.get();
    if (t->TokenType() == etFIELD && (t->DataSource() || q.VerifySourceField(t))) number = t->FieldNumber();
    col.Count = int32_t(q.ResultFields.size());
  }
  if (!number) return col;
  // The filter reads the table's own fields.
  const TVARNEXFieldDefinition* d = c.GetPhysicalFieldDefinitionByNumber(number);
  col.FieldNum = number;
  col.Name = d->FieldName.Get();
  col.DataType = d->DataType;
  col.SubType = d->SubType;
  col.DataSize = d->DataSize;
  col.DataDecimals = d->DataDecimals;
  return col;
}

void TypeToken(TVARNEXExprToken& t, const TSubSelectColumn& col) {
  t.SetFieldName(col.Name);
  t.SetFieldNumber(col.FieldNum);
  t.SetDataType(col.DataType);
  t.SetSubType(col.SubType);
  t.SetDataSize(col.DataSize);
  t.SetDataDecimals(col.DataDecimals);
}

}  // namespace

bool TVARNEXQueryManager::VerifySubSelectField(TVARNEXExprToken* t) {
  auto* q = dynamic_cast<TVARNEXQueryManager*>(t->SourceObject());
  if (!q || q == this || q->SubSelectType != stSubSelect) return false;
  const TSubSelectColumn col = ColumnOf(*q);
  if (col.Count > 1)
    VerifierError(const_cast<TVARNEXExprToken*>(col.Second ? col.Second : t),
                  "The number of columns in an IN sub-query cannot be more than 1");
  if (!col.FieldNum) return false;
  TypeToken(*t, col);
  return true;
}

TVARNEXExprToken* TVARNEXQueryManager::RewriteSubSelectCondition(TVARNEXExprToken* token) {
  const TVARNEXExprOperator op = token->TokenOperator();
  if (token->TokenType() != etEXTBINARY || (op != eoSUBIN && op != eoNOTSUBIN))
    ExecuteError("Internal error: a sub-select is tested only by IN or NOT IN");
  TVARNEXExprToken* tested = token->GetArgumentExpToken(0);
  const TSubSelectColumn col = ColumnOf(*this);
  if (!tested || !col.FieldNum) ExecuteError("Internal error: the IN sub-select has no column");
  auto* field = new TVARNEXExprToken;
  field->SetTokenType(etFIELD);
  field->SetTokenLiteral(col.Name);
  TypeToken(*field, col);
  auto* equal = new TVARNEXExprToken;
  equal->SetTokenType(etBINARY);
  equal->SetTokenOperator(eoEQ);
  equal->SetTokenLiteral("=");
  equal->SetDataType(dtBoolean);
  equal->SetDataSize(2);
  LinkLeftOperand(equal, field);
  // The tested value of the outer row, in the column's type; recomputed on each reset.
  const TVARNEXQueryManager* outer = ParentQuery ? ParentQuery : this;
  TVARNEXExprToken* value = FoldConstantExpression(field, tested, nullptr, LocaleID, outer->SourceFieldReader());
  value->SetParamExpToken(tested);
  LinkRightOperand(equal, value);
  return equal;
}

void TVARNEXQueryManager::BuildSubSelectFilter(TVARNEXExprToken* node) {
  if (!ResultCursor) ExecuteError("Internal error: the IN sub-select has not been executed");
  ++SubSelectFilterBuilds;
  TVARNEXQueryManager* outer = ParentQuery ? ParentQuery : this;
  if (SubSelectFilterHandle != 0) {
    ResultCursor->ResetFilter(SubSelectFilterHandle, nullptr, outer->SourceFieldReader(), LocaleID, false);
    return;
  }
  TVARNEXExprToken* filter = RewriteSubSelectCondition(node);
  SubSelectFilterHandle = ResultCursor->AddFilter("", filter, true, {}, true, true);
  const TVARNEXFilter& f = *ResultCursor->FindFilter(SubSelectFilterHandle);
  const TVARNEXExprToken* tokens = f.FilterTokens();
  // The statement's plan shows the section after its own result set lines.
  outer->WriteSubQueryPlan(node, f.Rewritten, f.OptimizeLevel, tokens ? tokens->OptimizeCost() : 0);
  ResultCursor->ActivateFilter(SubSelectFilterHandle);
}

bool TVARNEXQueryManager::SubSelectHasRows() {
  // Read, not counted: a shared table's cursor brings its filtered count up to date only
  // as it reads.
  std::vector<uint8_t> record(ResultCursor->RecordSize());
  ResultCursor->SetToBegin();
  return ResultCursor->GetNextRecord(record.data()) == ReadOK;
}

bool TVARNEXQueryManager::SubSelectHolds(TVARNEXExprToken* node) {
  TVARNEXExprToken* tested = node ? node->GetArgumentExpToken(0) : nullptr;
  // A live result reads its table: it stays for the run only when the statement is a
  // SELECT that writes nothing.
  const TVARNEXQueryManager* top = this;
  while (top->ParentQuery) top = top->ParentQuery;
  const bool stays = !InPlaceResult || (top->QueryType == qtSelect && top->ResultTableName.empty());
  if (!stays || !ResultCursor || !tested || tested->TokenType() != etFIELD) {
    BuildSubSelectFilter(node);
    return SubSelectHasRows();
  }
  // The field's value as the filter's constant is computed from it: its type, null flag and
  // bytes name the answer.
  TVARNEXQueryManager* outer = ParentQuery ? ParentQuery : this;
  EvaluateExpression(tested, nullptr, LocaleID, outer->SourceFieldReader());
  std::string key;
  key += char(tested->DataType());
  key += char(tested->DataDecimals());
  key += char(tested->IsNull() ? 1 : 0);
  if (!tested->IsNull() && tested->Value())
    key.append(reinterpret_cast<const char*>(tested->Value()),
               size_t(std::max(0, std::min(tested->DataSize(), tested->ValueBufferSize()))));
  if (SubSelectAnswersRun != ExecutionCount) {
    SubSelectAnswers.clear();
    SubSelectAnswersRun = ExecutionCount;
  }
  if (auto it = SubSelectAnswers.find(key); it != SubSelectAnswers.end()) return it->second;
  BuildSubSelectFilter(node);
  const bool rows = SubSelectHasRows();
  // Enough for the values of a large table's column; past it every new value asks again.
  if (SubSelectAnswers.size() < 65536) SubSelectAnswers.emplace(std::move(key), rows);
  return rows;
}

}  // namespace varnex
