#include "engine/sql/varnexsq_sourcetable.h"

#include <algorithm>
#include <memory>
#include <cstring>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/sql/varnexsq_querymanager.h"
#include "engine/sql/varnexsq_tree_internal.h"
#include "engine/support/varnexlb_errorhook.h"
#include "engine/support/varnexlb_evaluate.h"
#include "engine/support/varnexlb_exprservices.h"
#include "engine/support/varnexlb_exprtree.h"
#include "engine/support/varnexlb_filterprep.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

namespace {

using namespace sqltree;

std::string WithoutDataExtension(const std::string& name) {
  const std::string extension = ExprServices().DataExtension();
  if (!extension.empty() && name.size() > extension.size() &&
      SameTextValues(name.substr(name.size() - extension.size()), extension))
    return name.substr(0, name.size() - extension.size());
  return name;
}

}  // namespace

void AndCondition(TVARNEXOwnedExpr& root, TVARNEXExprToken* condition) {
  if (!condition) return;
  condition->SetUpperExpToken(nullptr);
  TVARNEXExprToken* tree = root.release();
  AndExpressions(tree, condition);
  if (tree != condition) {
    tree->LeftExpToken()->SetUpperExpToken(tree);
    condition->SetUpperExpToken(tree);
  }
  root.reset(tree);
}

// ---- TVARNEXSourceTable ---------------------------------------------------------------------

TVARNEXSourceTable::~TVARNEXSourceTable() {
  JoinScanTokens.reset();
  Joins.clear();
  if (Cursor) {
    if (Cursor->IsOpen()) Cursor->CloseCursor();
    delete Cursor;
    Cursor = nullptr;
  }
  if (FOwnsDatabase && DatabaseManager) DatabaseManager->SessionManager()->CloseDatabase(DatabaseManager, false);
}

void TVARNEXSourceTable::SetTableName(const std::string& value) {
  if (Cursor || value == FWrittenName) return;
  FWrittenName = value;
  std::string name = value;
  std::replace(name.begin(), name.end(), '/', '\\');
  const size_t slash = name.rfind('\\');
  if (slash != std::string::npos || name.find(':') != std::string::npos) {
    const size_t cut = slash != std::string::npos ? slash : name.find(':');
    FTableName = WithoutDataExtension(name.substr(cut + 1));
    std::string path = name.substr(0, slash != std::string::npos ? cut : cut + 1);
    while (!path.empty() && path.back() == '\\') path.pop_back();
    FDatabaseName = path;
  } else {
    FTableName = WithoutDataExtension(name);
    FDatabaseName.clear();
  }
  if (FAliasName.empty()) FAliasName = FTableName;
}

void TVARNEXSourceTable::SetAliasName(const std::string& value) {
  if (!Cursor) FAliasName = value;
}

void TVARNEXSourceTable::Open(TVARNEXDatabaseManager* statementDatabase, bool wantLive) {
  if (Cursor) return;
  if (FDatabaseName.empty()) {
    DatabaseManager = statementDatabase;
  } else {
    // A local session opens the folder the name gives (a local process may read any).
    std::string path = FDatabaseName;
    const bool memory = IsMemoryDatabaseName(path);
    if (!memory) {
      std::replace(path.begin(), path.end(), '\\', '/');
      if (path.back() != '/') path += '/';
    }
    DatabaseManager = statementDatabase->SessionManager()->OpenDatabase(
        memory ? FDatabaseName : path, memory ? std::string() : path, statementDatabase->KeepTablesOpen(), false,
        false);
    FOwnsDatabase = true;
  }
  auto cursor = std::make_unique<TVARNEXCursor>(DatabaseManager);
  cursor->SetTableName(FTableName);
  cursor->ReadOnly = !wantLive;
  cursor->Exclusive = Exclusive;
  cursor->SourceTable = true;
  cursor->OpenCursor();
  cursor->SetIndexPos(PhysicalOrderPosition);
  Cursor = cursor.release();
  RecordSize = static_cast<uint16_t>(Cursor->RecordSize());
  CurRecordBuffer.assign(RecordSize, 0);
  FirstRecord();
}

uint16_t TVARNEXSourceTable::FindField(const std::string& name) const {
  for (uint16_t k = 1; Cursor && k <= Cursor->PhysicalFieldCount(); ++k) {
    const TVARNEXFieldDefinition* d = Cursor->GetPhysicalFieldDefinitionByPos(k);
    if (SameTextValues(d->FieldName.Get(), name)) return d->FieldNum;
  }
  return 0;
}

uint16_t TVARNEXSourceTable::FindFirstFieldName(std::string& name) const {
  if (!Cursor || Cursor->PhysicalFieldCount() == 0) return 0;
  const TVARNEXFieldDefinition* d = Cursor->GetPhysicalFieldDefinitionByPos(1);
  name = d->FieldName.Get();
  return d->FieldNum;
}

void TVARNEXSourceTable::AddJoin(TVARNEXJoinType joinType, TVARNEXExprToken* condition, TVARNEXSourceTable* target) {
  for (auto& join : Joins) {
    if (join->TargetTable == target && (join->JoinType == joinType || join->JoinType == TVARNEXJoinType::jtNone)) {
      join->AddJoinTokens(joinType, condition);
      return;
    }
  }
  if (condition) condition->SetUpperExpToken(nullptr);
  Joins.push_back(std::make_unique<TVARNEXJoin>(this, target, condition, joinType));
}

bool TVARNEXSourceTable::IsJoinedTo(TVARNEXJoinType joinType, const TVARNEXSourceTable* target) const {
  return GetJoin(joinType, target) != nullptr;
}

TVARNEXJoin* TVARNEXSourceTable::GetJoin(TVARNEXJoinType joinType, const TVARNEXSourceTable* target) const {
  for (const auto& join : Joins)
    if (join->JoinType == joinType && join->TargetTable == target) return join.get();
  return nullptr;
}

void TVARNEXSourceTable::BumpJoinOrders() {
  for (auto& join : Joins) {
    if (join->JoinType == TVARNEXJoinType::jtNone) continue;
    join->TargetTable->JoinOrder = static_cast<uint16_t>(JoinOrder + 1);
    join->TargetTable->BumpJoinOrders();
  }
}

void TVARNEXSourceTable::ReduceJoins() {
  for (auto& join : Joins)
    if (join->JoinTokens()) join->ReduceJoinExpression();
}

void TVARNEXSourceTable::BuildJoinFilters() {
  for (auto& join : Joins) join->BuildJoinFilter();
}

void TVARNEXSourceTable::ResetJoinFilters() {
  for (auto& join : Joins) join->ResetJoinFilter();
}

int TVARNEXSourceTable::GetJoinPosition(const TVARNEXJoin& join) const {
  int position = 0;
  for (size_t k = 0; k < Joins.size(); ++k)
    if (Joins[k].get() != &join && join.DependsUpon(Joins[k]->TargetTable)) position = static_cast<int>(k) + 1;
  return position;
}

void TVARNEXSourceTable::AddJoinScanTokens(TVARNEXExprToken* condition) { AndCondition(JoinScanTokens, condition); }

// ---- Reading one table ----------------------------------------------------------------------

bool TVARNEXSourceTable::PassesScan() {
  if (!JoinScanTokens) return true;
  EvaluateExpression(JoinScanTokens.get(), nullptr, QueryManager->LocaleID, QueryManager->SourceFieldReader());
  return ConditionValue(JoinScanTokens.get());
}

bool TVARNEXSourceTable::ReadNext() {
  do {
    EndOfTable = Cursor->GetNextRecord(CurRecordBuffer.data()) == VARNEX_EOF;
  } while (!EndOfTable && (CurRecordBuffer[0] != 0 || !PassesScan()));
  return !EndOfTable;
}

bool TVARNEXSourceTable::ReadPrior() {
  do {
    BeginOfTable = Cursor->GetPriorRecord(CurRecordBuffer.data()) == VARNEX_BOF;
  } while (!BeginOfTable && (CurRecordBuffer[0] != 0 || !PassesScan()));
  return !BeginOfTable;
}

bool TVARNEXSourceTable::FirstRecord() {
  Cursor->SetToBegin();
  BeginOfTable = false;
  return ReadNext();
}

bool TVARNEXSourceTable::LastRecord() {
  Cursor->SetToEnd();
  EndOfTable = false;
  return ReadPrior();
}

bool TVARNEXSourceTable::NextRecord() { return ReadNext(); }
bool TVARNEXSourceTable::PriorRecord() { return ReadPrior(); }
bool TVARNEXSourceTable::RefreshRecord() { return ReadNext(); }

// ---- Joined reading ---------------------------------------------------------------------------

bool TVARNEXSourceTable::InitializeJoins(bool stopAtFailure, bool backward) {
  bool all = true;
  for (auto& join : Joins) {
    if (join->InitializeJoin(backward)) continue;
    all = false;
    if (stopAtFailure) break;
  }
  return all;
}

bool TVARNEXSourceTable::FirstRecordRead() {
  FirstRecord();
  if (EndOfTable) {
    BlankRowJoinsHold = Joins.empty() || JoinOrder == 1 || InitializeJoins(false);
    return false;
  }
  if (Joins.empty()) return true;
  while (!InitializeJoins(false)) {
    NextRecord();
    if (EndOfTable) {
      BlankRowJoinsHold = JoinOrder == 1 || InitializeJoins(false);
      return false;
    }
  }
  return true;
}

bool TVARNEXSourceTable::LastRecordRead() {
  LastRecord();
  if (BeginOfTable) {
    BlankRowJoinsHold = Joins.empty() || JoinOrder == 1 || InitializeJoins(false, true);
    return false;
  }
  if (Joins.empty()) return true;
  while (!InitializeJoins(false, true)) {
    PriorRecord();
    if (BeginOfTable) {
      BlankRowJoinsHold = JoinOrder == 1 || InitializeJoins(false, true);
      return false;
    }
  }
  return true;
}

bool TVARNEXSourceTable::NextRecordRead() {
  if (Joins.empty()) return NextRecord();
  while (!PriorJoinReadNext(static_cast<int>(Joins.size()) - 1)) {
    NextRecord();
    if (EndOfTable) return false;
    if (InitializeJoins(true)) return true;
  }
  return true;
}

bool TVARNEXSourceTable::PriorRecordRead() {
  if (Joins.empty()) return PriorRecord();
  while (!PriorJoinReadPrior(static_cast<int>(Joins.size()) - 1)) {
    PriorRecord();
    if (BeginOfTable) return false;
    if (InitializeJoins(true, true)) return true;
  }
  return true;
}

bool TVARNEXSourceTable::PriorJoinReadNext(int joinPos) {
  if (joinPos < 0) return false;
  TVARNEXJoin& join = *Joins[static_cast<size_t>(joinPos)];
  if (join.TargetTable->NextRecordRead()) return true;
  if (!PriorJoinReadNext(joinPos - 1)) return false;
  return join.TargetTable->FirstRecordRead() || join.BlankTargetStands();
}

bool TVARNEXSourceTable::PriorJoinReadPrior(int joinPos) {
  if (joinPos < 0) return false;
  TVARNEXJoin& join = *Joins[static_cast<size_t>(joinPos)];
  if (join.TargetTable->PriorRecordRead()) return true;
  if (!PriorJoinReadPrior(joinPos - 1)) return false;
  return join.TargetTable->LastRecordRead() || join.BlankTargetStands();
}

bool TVARNEXSourceTable::RefreshRecordRead() {
  RefreshRecord();
  if (EndOfTable) {
    InitializeJoins(false);
    return false;
  }
  if (Joins.empty()) return true;
  while (!InitializeJoins(true)) {
    NextRecord();
    if (EndOfTable) return false;
  }
  return true;
}

// ---- TVARNEXJoin ------------------------------------------------------------------------------

TVARNEXJoin::TVARNEXJoin(TVARNEXSourceTable* source, TVARNEXSourceTable* target, TVARNEXExprToken* condition,
                         TVARNEXJoinType joinType)
    : SourceTable(source), JoinType(joinType), TargetTable(target), FJoinTokens(condition) {}

TVARNEXJoin::~TVARNEXJoin() { ResetJoinFilter(); }

void TVARNEXJoin::AddJoinTokens(TVARNEXJoinType joinType, TVARNEXExprToken* condition) {
  if (!condition) return;
  JoinType = joinType;
  AndCondition(FJoinTokens, condition);
}

namespace {

void Flip(TVARNEXExprToken* t) {
  if (!t) return;
  if (IsComparison(t)) {
    ReverseComparison(t);
    return;
  }
  if (t->TokenType() == etUNARY) {
    Flip(t->LeftExpToken());
  } else if (t->TokenType() == etBINARY) {
    Flip(t->LeftExpToken());
    Flip(t->RightExpToken());
  }
}

bool Depends(const TVARNEXExprToken* t, const TVARNEXSourceTable* table) {
  if (!t) return false;
  if (IsComparison(t))
    return FirstFieldTable(t->LeftExpToken()) == table || FirstFieldTable(t->RightExpToken()) == table;
  if (t->TokenType() == etUNARY) return Depends(t->LeftExpToken(), table);
  if (t->TokenType() == etBINARY && (t->TokenOperator() == eoAND || t->TokenOperator() == eoOR))
    return Depends(t->LeftExpToken(), table) || Depends(t->RightExpToken(), table);
  return false;
}

}  // namespace

void TVARNEXJoin::FlipJoinTokens() { Flip(FJoinTokens.get()); }

bool TVARNEXJoin::DependsUpon(const TVARNEXSourceTable* table) const {
  if (Depends(FJoinTokens.get(), table)) return true;
  for (const auto& join : TargetTable->Joins)
    if (join->DependsUpon(table)) return true;
  return false;
}

// ---- Join filter expression ------------------------------------------------------------------

namespace {

struct FilterBuilder {
  const TVARNEXSourceTable* target;
  uint32_t locale;
  const TVARNEXEvaluateFieldEvent& reader;

  // A constant of the reference's type computed from the other tables' current rows; it
  // keeps its subtree so that ResetFilter can compute it again.
  TVARNEXExprToken* Constant(const TVARNEXExprToken* reference, TVARNEXExprToken* e) const {
    TVARNEXExprToken* c = FoldConstantExpression(reference, e, nullptr, locale, reader);
    c->SetParamExpToken(e);
    return c;
  }
  TVARNEXExprToken* Prepared(TVARNEXExprToken* e) const {
    return PrepareFilterExpression(e, locale, false, true, reader);
  }
  TVARNEXExprToken* Comparison(TVARNEXExprToken* node, TVARNEXExprToken* left, TVARNEXExprToken* right) const {
    TVARNEXExprToken* c = CopyExpressionNode(node);
    c->SetTokenType(etBINARY);
    LinkLeftOperand(c, left);
    LinkRightOperand(c, right);
    return c;
  }
  bool TargetField(TVARNEXExprToken* side) const { return FirstFieldTable(side) == target; }

  TVARNEXExprToken* Build(TVARNEXExprToken* t) const {
    const bool fields = ExpressionHasFields(t);
    if (t->TokenType() == etUNARY && t->TokenOperator() == eoNOT && fields) {
      TVARNEXExprToken* c = CopyExpressionNode(t);
      LinkLeftOperand(c, Build(t->LeftExpToken()));
      return c;
    }
    if (IsComparison(t)) {
      TVARNEXExprToken* l = t->LeftExpToken();
      TVARNEXExprToken* r = t->RightExpToken();
      const bool lf = ExpressionHasFields(l), rf = ExpressionHasFields(r);
      if (lf && rf) {
        if (TargetField(l) && TargetField(r)) return Prepared(t);
        if (TargetField(r)) {
          TVARNEXExprToken* c = Comparison(t, Prepared(r), nullptr);
          MirrorCompareOperator(c);
          LinkRightOperand(c, Constant(r, l));
          if (IsUpperLowerFunction(l) && IsUpperLowerFunction(r) && l->TokenOperator() == r->TokenOperator())
            c->SetCaseInsensitive(true);
          return c;
        }
        return Comparison(t, Constant(l, l), Constant(l, r));
      }
      if (lf || rf) {
        TVARNEXExprToken* field = lf ? l : r;
        TVARNEXExprToken* other = lf ? r : l;
        if (!TargetField(field)) {
          TVARNEXExprToken* c = Comparison(t, Constant(field, field), Constant(field, other));
          if (!lf) MirrorCompareOperator(c);
          return c;
        }
      }
      return Prepared(t);
    }
    if (t->TokenType() == etBINARY && fields) {
      TVARNEXExprToken* c = CopyExpressionNode(t);
      LinkLeftOperand(c, Build(t->LeftExpToken()));
      LinkRightOperand(c, t->RightExpToken() ? Build(t->RightExpToken()) : nullptr);
      return c;
    }
    if (IsPredicateOrFunction(t) && t->ArgumentCount() > 0 && ExpressionHasFields(t->GetArgumentExpToken(0)) &&
        !TargetField(t->GetArgumentExpToken(0))) {
      TVARNEXExprToken* c = CopyExpressionNode(t);
      TVARNEXExprToken* first = t->GetArgumentExpToken(0);
      for (int32_t k = 0; k < t->ArgumentCount(); ++k) {
        TVARNEXExprToken* a = t->GetArgumentExpToken(k);
        TVARNEXExprToken* folded = a ? Constant(k == 0 ? a : first, a) : nullptr;
        c->AddArgumentExpToken(folded);
        if (folded) folded->SetUpperExpToken(c);
      }
      return c;
    }
    return Prepared(t);
  }
};

}  // namespace

TVARNEXExprToken* TVARNEXJoin::BuildFilterExpression(TVARNEXExprToken* condition) const {
  FilterBuilder builder{TargetTable, SourceTable->QueryManager->LocaleID, SourceTable->QueryManager->SourceFieldReader()};
  return builder.Build(condition);
}

void TVARNEXJoin::BuildJoinFilter() {
  TVARNEXQueryManager& q = *SourceTable->QueryManager;
  if (FJoinTokens && JoinFilterHandle == 0) {
    TVARNEXExprToken* tree = BuildFilterExpression(FJoinTokens.get());
    TVARNEXCursor& cursor = *TargetTable->Cursor;
    {
      auto release = OnFailure([&] { FreeExpression(tree); });
      JoinFilterHandle = cursor.AddFilter("", tree, true, {}, true, q.JoinOptimizeCosts);
    }
    JoinFilterReset = true;
    if (q.GeneratePlan) {
      const TVARNEXFilter* f = cursor.FindFilter(JoinFilterHandle);
      if (ExpressionHasTextSearch(FJoinTokens.get()))
        q.AddPlanLine("NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) "
                      "for any I/O costs"), q.AddPlanLine("");
      if (ExpressionHasNot(FJoinTokens.get()))
        q.AddPlanLine("NOTE: Using a NOT operator will force an optimized condition to be partially-optimized due "
                      "to the need for an additional record scan to remove deleted records"), q.AddPlanLine("");
      q.AddPlanLine("The expression:");
      q.AddPlanLine("");
      q.AddPlanLine(ExpressionToString(FJoinTokens.get()));
      q.AddPlanLine("");
      std::string line = std::string(f->Rewritten ? "has been rewritten and is " : "is ") +
                         std::string(OptimizeLevelToString(f->OptimizeLevel));
      if (q.JoinOptimizeCosts)
        line += " and is estimated to cost " + std::to_string(f->FilterTokens()->OptimizeCost()) +
                " bytes per candidate row";
      q.AddPlanLine(line);
      q.AddPlanLine("");
    }
  }
  if (TargetTable->JoinScanTokens && q.GeneratePlan) {
    q.AddPlanLine("The expression:");
    q.AddPlanLine("");
    q.AddPlanLine(ExpressionToString(TargetTable->JoinScanTokens.get()));
    q.AddPlanLine("");
    q.AddPlanLine("is UN-OPTIMIZED");
    q.AddPlanLine("");
  }
}

void TVARNEXJoin::ResetJoinFilter() {
  if (JoinFilterHandle == 0) return;
  const uint32_t handle = JoinFilterHandle;
  JoinFilterHandle = 0;
  if (TargetTable->Cursor) TargetTable->Cursor->DropFilter(handle);
}

bool TVARNEXJoin::InitializeJoin(bool backward) {
  if (JoinFilterHandle != 0) {
    TVARNEXQueryManager& q = *SourceTable->QueryManager;
    TargetTable->Cursor->ResetFilter(JoinFilterHandle, nullptr, q.SourceFieldReader(), q.LocaleID, JoinFilterReset);
    JoinFilterReset = false;
  }
  return (backward ? TargetTable->LastRecordRead() : TargetTable->FirstRecordRead()) || BlankTargetStands();
}

bool TVARNEXJoin::BlankTargetStands() const {
  return JoinType == TVARNEXJoinType::jtLeftOuter && TargetTable->BlankRowJoinsHold;
}

// ---- Join reduction ---------------------------------------------------------------------------

namespace {

struct Reducer {
  TVARNEXJoin& join;
  TVARNEXQueryManager& query;

  bool Mixes(TVARNEXExprToken* t) const {
    bool spans = false;
    query.CollectAliases(t, spans);
    return spans;
  }
  bool SidesDiffer(TVARNEXExprToken* t) const {
    bool spans = false;
    const std::string l = query.CollectAliases(t->LeftExpToken(), spans);
    const std::string r = query.CollectAliases(t->RightExpToken(), spans);
    bool different = false;
    const std::string merged = TVARNEXQueryManager::MergeAliasSets(l, r, different);
    return !l.empty() && !r.empty() && (different || !SameTextValues(merged, l) || !SameTextValues(merged, r));
  }
  bool Indexable(TVARNEXExprToken* t) const {
    TVARNEXExprToken* tree = join.BuildFilterExpression(t);
    const TVARNEXOptimizeLevel level = join.TargetTable->Cursor->GetExpressionOptimizeLevel(tree, false);
    FreeExpression(tree);
    return level != TVARNEXOptimizeLevel::olNone;
  }
  TVARNEXExprToken* ToScan(TVARNEXExprToken* t) const {
    join.TargetTable->AddJoinScanTokens(t);
    return nullptr;
  }
  // A term of one table: WHERE for an inner join, the target's scan condition for a
  // top-level term of a left outer join that no index serves; else it stays.
  TVARNEXExprToken* SingleTable(TVARNEXExprToken* t, bool insideOr, bool top) const {
    if (insideOr) return t;
    if (join.JoinType == TVARNEXJoinType::jtInner) {
      query.AddWhereCondition(t);
      return nullptr;
    }
    if (join.JoinType == TVARNEXJoinType::jtLeftOuter && top && !Indexable(t)) return ToScan(t);
    return t;
  }

  // The node's replacement: itself, another node, or null when it left the condition.
  TVARNEXExprToken* Walk(TVARNEXExprToken* t, bool insideOr, bool top) const {
    const TVARNEXExprOperator op = t->TokenOperator();
    if (t->TokenType() == etUNARY && op == eoNOT) return Mixes(t) ? ToScan(t) : SingleTable(t, insideOr, top);
    if (IsComparison(t)) {
      const bool lf = ExpressionHasFields(t->LeftExpToken()), rf = ExpressionHasFields(t->RightExpToken());
      if (lf && rf) return Mixes(t) ? ToScan(t) : t;
      if (!lf && !rf) return t;
      if (rf) ReverseComparison(t);
      return Mixes(t) ? ToScan(t) : SingleTable(t, insideOr, top);
    }
    if (t->TokenType() == etBINARY && (op == eoAND || op == eoOR)) {
      if (op == eoOR && (Mixes(t) || SidesDiffer(t))) return ToScan(t);
      if (!query.HasCrossTableComparison(t->LeftExpToken()) && !query.HasCrossTableComparison(t->RightExpToken()))
        return SingleTable(t, insideOr, top);
      const bool inOr = insideOr || op == eoOR;
      const bool childTop = top && op == eoAND;
      TVARNEXExprToken* l = Walk(t->LeftExpToken(), inOr, childTop);
      LinkLeftOperand(t, l);
      TVARNEXExprToken* r = Walk(t->RightExpToken(), inOr, childTop);
      LinkRightOperand(t, r);
      if (!l && !r) return FreeNodeKeeping(t, nullptr);
      if (!l) return FreeNodeKeeping(t, r);
      if (!r) return FreeNodeKeeping(t, l);
      return t;
    }
    if (IsPredicateOrFunction(t)) return Mixes(t) ? ToScan(t) : SingleTable(t, insideOr, top);
    return t;
  }
};

}  // namespace

void TVARNEXJoin::ReduceJoinExpression() {
  if (!FJoinTokens) return;
  Reducer reducer{*this, *SourceTable->QueryManager};
  TVARNEXExprToken* root = FJoinTokens.get();
  TVARNEXExprToken* rest = reducer.Walk(root, false, true);
  if (rest != root) {
    FJoinTokens.release();
    FJoinTokens.reset(rest);
  }
  if (rest) rest->SetUpperExpToken(nullptr);
}

// ---- Bulk reads over a scan

TSourceBulkRead::TSourceBulkRead(const std::vector<std::unique_ptr<TVARNEXSourceTable>>& Tables) : FTables(Tables) {
  // A failed take leaves no destructor to give back the locks taken before it.
  auto giveBack = OnFailure([&] { End(); });
  Begin();
}

TSourceBulkRead::~TSourceBulkRead() {
  try {
    End();
  } catch (...) {
    RecordSwallowedError("TSourceBulkRead: giving back read locks");
  }
}

void TSourceBulkRead::Step() {
  if (++FRows < BulkReadRows) return;
  FRows = 0;
  End();
  Begin();
}

void TSourceBulkRead::Begin() {
  for (const auto& t : FTables) {
    if (t && t->Cursor && t->Cursor->BeginBulkRead()) FTaken.push_back(t->Cursor);
  }
}

void TSourceBulkRead::End() {
  while (!FTaken.empty()) {
    TVARNEXCursor* c = FTaken.back();
    FTaken.pop_back();
    c->EndBulkRead(true);
  }
}

}  // namespace varnex
