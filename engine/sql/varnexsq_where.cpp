// WHERE conditions and join placement: the query manager's preparation of the join tree
// (default chain, JOIN clauses, RIGHT OUTER joins rerooted, WHERE comparisons between two
// tables turned into inner joins), the split of the WHERE clause at execution into cursor
// filters and per-row tests, the join order optimisation, and the field resolvers.
#include <algorithm>
#include <cstring>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/sql/varnexsq_querymanager.h"
#include "engine/sql/varnexsq_tree_internal.h"
#include "engine/sql/varnexsq_statement.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_errorhook.h"
#include "engine/support/varnexlb_exprtree.h"
#include "engine/support/varnexlb_filterprep.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

namespace {

using namespace sqltree;

using TLevel = TVARNEXOptimizeLevel;

bool FieldsOnBothSides(const TVARNEXExprToken* t) {
  return IsComparison(t) && t->LeftExpToken() && t->RightExpToken() && ExpressionHasFields(t->LeftExpToken()) &&
         ExpressionHasFields(t->RightExpToken());
}

bool IsAndOr(const TVARNEXExprToken* t) {
  return t->TokenType() == etBINARY && (t->TokenOperator() == eoAND || t->TokenOperator() == eoOR);
}

// Verifies a condition with the given field resolver, then puts the verifier's own back
// (a resolver must not outlive the query it points into); it must be boolean.
void VerifyCondition(TVARNEXExprVerifier& v, TVARNEXExprToken* t, TVARNEXVerifyFieldEvent resolver,
                     bool allowUnknownTypes, bool setupParameters);

// A WHERE, scan or join condition must be boolean.
void CheckCondition(TVARNEXExprVerifier& v, TVARNEXExprToken* t) {
  if (t->DataType() == dtBoolean) return;
  TVARNEXDataTypeSet types, subTypes;
  types.set(dtBoolean);
  subTypes.set(0);
  v.ExpectedTypesError(t, types, subTypes);
}

void VerifyCondition(TVARNEXExprVerifier& v, TVARNEXExprToken* t, TVARNEXVerifyFieldEvent resolver,
                     bool allowUnknownTypes, bool setupParameters) {
  TVARNEXVerifyFieldEvent saved = v.OnVerifyField();
  v.SetOnVerifyField(std::move(resolver));
  TVARNEXScopeGuard restore([&] { v.SetOnVerifyField(std::move(saved)); });
  v.VerifyExpression(t, true, allowUnknownTypes, setupParameters);
  CheckCondition(v, t);
}

// The names of an alias set, sorted without duplicates (case-insensitive).
std::vector<std::string> SplitAliases(const std::string& text) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(';', start), text.size());
    if (end > start) names.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return CompareTextValues(a, b) < 0;
  });
  names.erase(std::unique(names.begin(), names.end(),
                          [](const std::string& a, const std::string& b) { return SameTextValues(a, b); }),
              names.end());
  return names;
}

std::string JoinAliases(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : ";") + n;
  return text;
}

std::string UnionAliases(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return JoinAliases(SplitAliases(a + ";" + b));
}

bool FieldsWithin(const TVARNEXExprToken* t, uint16_t order) {
  if (!t) return true;
  if (t->TokenType() == etFIELD) {
    const TVARNEXSourceTable* table = TableOf(t);
    return !table || table->JoinOrder <= order;
  }
  if (!FieldsWithin(t->LeftExpToken(), order) || !FieldsWithin(t->RightExpToken(), order)) return false;
  for (int32_t k = 0; k < t->ArgumentCount(); ++k)
    if (!FieldsWithin(t->GetArgumentExpToken(k), order)) return false;
  return true;
}

// Whether an AND appears anywhere in the tree.
bool HasAnd(const TVARNEXExprToken* t) {
  if (!t) return false;
  if (t->TokenType() == etBINARY && t->TokenOperator() == eoAND) return true;
  if (HasAnd(t->LeftExpToken()) || HasAnd(t->RightExpToken())) return true;
  for (int32_t k = 0; k < t->ArgumentCount(); ++k)
    if (HasAnd(t->GetArgumentExpToken(k))) return true;
  return false;
}

// Full only when both are full, partial when either is at least partial.
TLevel CombineLevels(TLevel a, TLevel b) {
  if (a == TLevel::olFull && b == TLevel::olFull) return TLevel::olFull;
  if (a != TLevel::olNone || b != TLevel::olNone) return TLevel::olPartial;
  return TLevel::olNone;
}

bool NotWorse(TLevel before, TLevel after) {
  if (before == TLevel::olFull) return after == TLevel::olFull;
  if (before == TLevel::olPartial) return after != TLevel::olNone;
  return true;
}

std::string TableText(const TVARNEXSourceTable& t) { return t.TableName() + " table (" + t.AliasName() + ")"; }

// Whether to is the target of a join of from or of a table from reaches that way (with
// chaining: joins without a type too).
bool Reaches(const TVARNEXSourceTable* from, const TVARNEXSourceTable* to, bool chaining) {
  std::vector<const TVARNEXSourceTable*> pending{from}, seen;
  while (!pending.empty()) {
    const TVARNEXSourceTable* t = pending.back();
    pending.pop_back();
    if (std::find(seen.begin(), seen.end(), t) != seen.end()) continue;
    seen.push_back(t);
    for (const auto& j : t->Joins) {
      if (!chaining && j->JoinType == TVARNEXJoinType::jtNone) continue;
      if (j->TargetTable == to) return true;
      pending.push_back(j->TargetTable);
    }
  }
  return false;
}

}  // namespace

// ---- Small services ---------------------------------------------------------------------------

void TVARNEXQueryManager::AddPlanLine(const std::string& line) {
  TVARNEXQueryManager* root = PlanRoot();
  if (root->GeneratePlan) root->Plan.push_back(WrapPlanText(line));
}

void TVARNEXQueryManager::AddWhereCondition(TVARNEXExprToken* condition) {
  AndCondition(WhereExpressionTokens, condition);
  HasWhereExpression = true;
}

void TVARNEXQueryManager::AddScanCondition(TVARNEXExprToken* condition) {
  AndCondition(ScanExpressionTokens, condition);
  HasScanExpressions = true;
}

void TVARNEXQueryManager::AddTempScanCondition(TVARNEXExprToken* condition) {
  AndCondition(TempScanExpressionTokens, condition);
  HasTempScanExpressions = true;
}

void TVARNEXQueryManager::GetSourceFieldValue(void*, TVARNEXExprToken* fieldToken) {
  TVARNEXSourceTable* table = TableOf(fieldToken);
  if (!table || !table->Cursor) {
    fieldToken->SetIsNull(true);
    return;
  }
  table->Cursor->GetFilterFieldValue(table->CurRecordBuffer.data(), fieldToken);
}

TVARNEXSourceTable* TVARNEXQueryManager::SourceTableByAlias(const std::string& alias) const {
  for (const auto& t : SourceTables)
    if (SameTextValues(t->AliasName(), alias)) return t.get();
  return nullptr;
}

void TVARNEXQueryManager::VerifierError(TVARNEXExprToken* token, const std::string& message) {
  V().GeneralError(token, message);
}

void TVARNEXQueryManager::VerifierErrorAt(int32_t line, int32_t column, const std::string& message) {
  V().GeneralError(line, column, message);
}

void TVARNEXQueryManager::ExecuteError(const std::string& message) { RaiseSupportError(VARNEX_SQLEXEC, message); }

// ---- Field resolvers and verification ---------------------------------------------------------

bool TVARNEXQueryManager::VerifySourceField(TVARNEXExprToken* t) {
  uint16_t number = 0;
  TVARNEXSourceTable* table = FindSourceTable(t->SourceAlias(), t->FieldName(), number);
  if (!table || !number) return false;
  const TVARNEXFieldDefinition* d = table->Cursor->GetPhysicalFieldDefinitionByNumber(number);
  t->SetFieldNumber(number);
  t->SetDataType(d->DataType);
  t->SetSubType(d->SubType);
  t->SetDataSize(d->DataSize);
  t->SetDataDecimals(d->DataDecimals);
  t->SetDataSource(table);
  return true;
}

// The sub-select side of an IN (sub-select) takes the sub-select's column.
bool TVARNEXQueryManager::VerifyWhereField(TVARNEXExprToken* t) { return VerifySubSelectField(t) || VerifySourceField(t); }

void TVARNEXQueryManager::VerifyJoinExpression(TVARNEXExprToken* condition, bool allowUnknownTypes,
                                               bool setupParameters) {
  if (!condition) return;
  VerifyCondition(V(), condition, [this](TVARNEXExprToken* t) { return VerifySourceField(t); }, allowUnknownTypes,
                  setupParameters);
}

void TVARNEXQueryManager::VerifyWhereExpression(bool setupParameters) {
  if (!WhereExpressionTokens) return;
  // Untyped operands (NULL constants, as in IS NULL) pass, as in the cursor's filters.
  VerifyCondition(V(), WhereExpressionTokens.get(), [this](TVARNEXExprToken* t) { return VerifyWhereField(t); },
                  true, setupParameters);
}

void TVARNEXQueryManager::VerifyScanExpression() {
  if (!ScanExpressionTokens) return;
  VerifyCondition(V(), ScanExpressionTokens.get(), [this](TVARNEXExprToken* t) { return VerifyWhereField(t); },
                  true, false);
}

// ---- Correlation-name sets --------------------------------------------------------------------

std::string TVARNEXQueryManager::MergeAliasSets(const std::string& a, const std::string& b, bool& different) {
  different = false;
  if (a.empty()) return b;
  if (b.empty()) return a;
  const std::vector<std::string> x = SplitAliases(a), y = SplitAliases(b);
  if (x.size() == 1 && y.size() == 1) {
    if (SameTextValues(x[0], y[0])) return a;
    different = true;
    return a + ";" + b;
  }
  const auto holds = [](const std::vector<std::string>& big, const std::vector<std::string>& small) {
    return std::all_of(small.begin(), small.end(), [&](const std::string& n) {
      return std::any_of(big.begin(), big.end(), [&](const std::string& m) { return SameTextValues(m, n); });
    });
  };
  if (holds(x, y)) return a;
  if (holds(y, x)) return b;
  different = true;
  return {};
}

std::string TVARNEXQueryManager::CollectAliases(TVARNEXExprToken* t, bool& spans) {
  spans = false;
  if (!t) return {};
  switch (t->TokenType()) {
    case etFIELD: {
      const TVARNEXSourceTable* table = TableOf(t);
      return table ? table->AliasName() : std::string();
    }
    case etCONST:
    case etNULL:
      return {};
    case etUNARY:
      return CollectAliases(t->LeftExpToken(), spans);
    default:
      break;
  }
  if (FieldsOnBothSides(t)) {
    bool l = false, r = false;
    const std::string a = CollectAliases(t->LeftExpToken(), l);
    const std::string b = CollectAliases(t->RightExpToken(), r);
    spans = l || r;
    return UnionAliases(a, b);
  }
  std::vector<TVARNEXExprToken*> parts;
  if (t->LeftExpToken()) parts.push_back(t->LeftExpToken());
  if (t->RightExpToken()) parts.push_back(t->RightExpToken());
  for (int32_t k = 0; k < t->ArgumentCount(); ++k)
    if (t->GetArgumentExpToken(k)) parts.push_back(t->GetArgumentExpToken(k));
  std::string merged, all;
  for (TVARNEXExprToken* part : parts) {
    bool partSpans = false, different = false;
    const std::string names = CollectAliases(part, partSpans);
    merged = MergeAliasSets(merged, names, different);
    if (partSpans || different) spans = true;
    all = UnionAliases(all, names);
  }
  if (t->TokenOperator() == eoSUBIN || t->TokenOperator() == eoNOTSUBIN) spans = true;
  return all;
}

bool TVARNEXQueryManager::HasCrossTableComparison(TVARNEXExprToken* t) {
  if (!t) return false;
  if (IsAndOr(t)) return HasCrossTableComparison(t->LeftExpToken()) || HasCrossTableComparison(t->RightExpToken());
  const auto differ = [this](TVARNEXExprToken* a, TVARNEXExprToken* b) {
    bool spans = false;
    const std::string x = JoinAliases(SplitAliases(CollectAliases(a, spans)));
    const std::string y = JoinAliases(SplitAliases(CollectAliases(b, spans)));
    return !SameTextValues(x, y);
  };
  if (FieldsOnBothSides(t)) return differ(t->LeftExpToken(), t->RightExpToken());
  if (IsPredicateOrFunction(t) && t->ArgumentCount() > 1) {
    TVARNEXExprToken* first = t->GetArgumentExpToken(0);
    if (!first || !ExpressionHasFields(first)) return false;
    for (int32_t k = 1; k < t->ArgumentCount(); ++k) {
      TVARNEXExprToken* a = t->GetArgumentExpToken(k);
      if (a && ExpressionHasFields(a) && differ(first, a)) return true;
    }
  }
  return false;
}

// ---- The join tree ----------------------------------------------------------------------------

TVARNEXSourceTable* TVARNEXQueryManager::FindJoiningTable(TVARNEXJoinType kind,
                                                          const TVARNEXSourceTable* target) const {
  for (const auto& t : SourceTables)
    for (const auto& j : t->Joins)
      if (j->JoinType == kind && j->TargetTable == target) return t.get();
  return nullptr;
}

bool TVARNEXQueryManager::IsInnerJoinTarget(const TVARNEXSourceTable* table) const {
  return FindJoiningTable(TVARNEXJoinType::jtInner, table) != nullptr;
}

bool TVARNEXQueryManager::IsOnOuterSide(TVARNEXJoinType kind, const TVARNEXSourceTable* table) const {
  for (size_t steps = 0; table && steps <= SourceTables.size(); ++steps) {
    if (FindJoiningTable(kind, table)) return true;
    table = FindJoiningTable(TVARNEXJoinType::jtInner, table);
  }
  return false;
}

TVARNEXSourceTable* TVARNEXQueryManager::FindJoinRoot(TVARNEXSourceTable* table) const {
  for (size_t steps = 0; steps <= SourceTables.size(); ++steps) {
    TVARNEXSourceTable* up = FindJoiningTable(TVARNEXJoinType::jtInner, table);
    if (!up) up = FindJoiningTable(TVARNEXJoinType::jtLeftOuter, table);
    if (!up) up = FindJoiningTable(TVARNEXJoinType::jtRightOuter, table);
    if (!up) return table;
    table = up;
  }
  return table;
}

bool TVARNEXQueryManager::HasTypedJoinTo(const TVARNEXJoin* join, const TVARNEXSourceTable* target) const {
  for (const auto& t : SourceTables)
    for (const auto& j : t->Joins)
      if (j.get() != join && j->JoinType != TVARNEXJoinType::jtNone && j->TargetTable == target) return true;
  return false;
}

bool TVARNEXQueryManager::ReachesByJoins(const TVARNEXSourceTable* from, const TVARNEXSourceTable* to) const {
  return Reaches(from, to, false);
}

bool TVARNEXQueryManager::FieldsWithinJoinOrder(TVARNEXExprToken* expression, uint16_t order) const {
  return FieldsWithin(expression, order);
}

// ---- Preparation ------------------------------------------------------------------------------

void TVARNEXQueryManager::ChainSourceTables() {
  for (size_t k = 0; k + 1 < SourceTables.size(); ++k)
    SourceTables[k]->Joins.push_back(std::make_unique<TVARNEXJoin>(SourceTables[k].get(), SourceTables[k + 1].get(),
                                                                   nullptr, TVARNEXJoinType::jtNone));
}

TVARNEXSourceTable* TVARNEXQueryManager::FindJoinDrivingTable(TVARNEXExprToken* c, TVARNEXSourceTable* target) {
  if (!c) return nullptr;
  if (IsAndOr(c)) {
    TVARNEXSourceTable* l = FindJoinDrivingTable(c->LeftExpToken(), target);
    TVARNEXSourceTable* r = FindJoinDrivingTable(c->RightExpToken(), target);
    if (!l) return r;
    if (!r) return l;
    return l->JoinOrder > r->JoinOrder ? l : r;
  }
  if (IsComparison(c)) {
    TVARNEXSourceTable* l = FirstFieldTable(c->LeftExpToken());
    TVARNEXSourceTable* r = FirstFieldTable(c->RightExpToken());
    if (FieldsOnBothSides(c)) {
      if (l && l != target) return l;
      if (!r || r == target) return nullptr;
      ReverseComparison(c);
      return r;
    }
    // A single-table term of the target does not say where the join comes from.
    TVARNEXSourceTable* side = l ? l : r;
    return side == target ? nullptr : side;
  }
  if (c->TokenType() == etBINARY) return nullptr;
  if (c->TokenType() == etUNARY) return FindJoinDrivingTable(c->LeftExpToken(), target);
  if (IsPredicateOrFunction(c) && c->ArgumentCount() > 0 && c->GetArgumentExpToken(0) &&
      ExpressionHasFields(c->GetArgumentExpToken(0))) {
    for (int32_t k = 0; k < c->ArgumentCount(); ++k) {
      TVARNEXExprToken* a = c->GetArgumentExpToken(k);
      if (!a || !ExpressionHasFields(a)) continue;
      TVARNEXSourceTable* t = FirstFieldTable(a);
      if (t && t != target) return t;
    }
  }
  return nullptr;
}

void TVARNEXQueryManager::AddJoinExpressions() {
  for (auto& expression : JoinExpressions) {
    TVARNEXExprToken* condition = expression->JoinTokens.get();
    TVARNEXSourceTable* target = expression->TargetTable;
    if (!condition || !target) continue;
    VerifyJoinExpression(condition, false, false);
    TVARNEXSourceTable* driving = FindJoinDrivingTable(condition, target);
    if (!driving) VerifierError(condition, "JOIN clause expression for table " + target->AliasName() + " is invalid");
    if (driving->JoinOrder >= target->JoinOrder || !FieldsWithinJoinOrder(condition, target->JoinOrder))
      VerifierError(condition, "Table correlation name " + driving->AliasName() + " in JOIN clause expression is invalid");
    driving->AddJoin(expression->JoinType, expression->JoinTokens.release(), target);
  }
  JoinExpressions.clear();
}

void TVARNEXQueryManager::RerootJoin(TVARNEXJoinType kind, TVARNEXSourceTable* b) {
  TVARNEXJoinType found = kind;
  TVARNEXSourceTable* c = FindJoiningTable(kind, b);
  if (!c && kind == TVARNEXJoinType::jtRightOuter) {
    found = TVARNEXJoinType::jtInner;
    c = FindJoiningTable(found, b);
  }
  if (!c) {
    found = TVARNEXJoinType::jtNone;
    c = FindJoiningTable(found, b);
  }
  if (!c) return;
  RerootJoin(kind, c);
  auto it = std::find_if(c->Joins.begin(), c->Joins.end(),
                         [&](const auto& j) { return j->TargetTable == b && j->JoinType == found; });
  if (it == c->Joins.end()) ExecuteError("Internal error: join optimization error");
  const bool severalJoins = c->Joins.size() > 1;
  std::unique_ptr<TVARNEXJoin> join = std::move(*it);
  c->Joins.erase(it);
  join->SourceTable = b;
  join->TargetTable = c;
  join->FlipJoinTokens();
  if (join->JoinType == TVARNEXJoinType::jtRightOuter) join->JoinType = TVARNEXJoinType::jtLeftOuter;
  const int position = b->GetJoinPosition(*join);
  b->Joins.insert(b->Joins.begin() + position, std::move(join));
  // The source list follows the new direction: b before c.
  const auto indexOf = [this](const TVARNEXSourceTable* t) {
    for (size_t k = 0; k < SourceTables.size(); ++k)
      if (SourceTables[k].get() == t) return k;
    ExecuteError("Internal error: join optimization error");
  };
  const size_t bi = indexOf(b), ci = indexOf(c);
  if (!severalJoins) {
    std::swap(SourceTables[bi], SourceTables[ci]);
    return;
  }
  std::vector<TVARNEXSourceTable*> moved{b};
  for (const auto& j : b->Joins)
    if (j->TargetTable != c) moved.push_back(j->TargetTable);
  std::vector<std::unique_ptr<TVARNEXSourceTable>> taken;
  for (TVARNEXSourceTable* t : moved) {
    const size_t k = indexOf(t);
    if (k < ci) continue;  // already before c
    taken.push_back(std::move(SourceTables[k]));
  }
  SourceTables.erase(std::remove(SourceTables.begin(), SourceTables.end(), nullptr), SourceTables.end());
  const size_t at = indexOf(c);
  SourceTables.insert(SourceTables.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(taken.begin()),
                      std::make_move_iterator(taken.end()));
}

void TVARNEXQueryManager::ResolveRightOuterJoins() {
  for (size_t rounds = 0; rounds <= SourceTables.size(); ++rounds) {
    TVARNEXSourceTable* found = nullptr;
    for (const auto& t : SourceTables)
      if (FindJoiningTable(TVARNEXJoinType::jtRightOuter, t.get())) {
        found = t.get();
        break;
      }
    if (!found) return;
    // Re-rooting walks up chaining joins too: below the changed table of an UPDATE or
    // DELETE it would take that table's place as the first one read.
    TVARNEXSourceTable* changed = SourceTables.front().get();
    if (QueryType != qtSelect && (FindJoinRoot(found) == changed || Reaches(changed, found, true)))
      VerifierErrorAt(changed->Line, changed->Column,
                      changed->TableName() + " table cannot be the target of a RIGHT OUTER JOIN");
    RerootJoin(TVARNEXJoinType::jtRightOuter, found);
    NumberJoinOrders();
  }
}

void TVARNEXQueryManager::RemoveRedundantJoins() {
  for (auto& t : SourceTables) {
    for (size_t k = t->Joins.size(); k-- > 0;) {
      TVARNEXJoin* j = t->Joins[k].get();
      const bool chaining = j->JoinType == TVARNEXJoinType::jtNone;
      if (HasTypedJoinTo(j, j->TargetTable)) {
        if (!chaining) {
          const std::string message = "Table correlation name " + j->TargetTable->AliasName() +
                                      " is the target of multiple join conditions in the WHERE or JOIN clause";
          if (j->JoinTokens()) VerifierError(j->JoinTokens(), message);
          VerifierErrorAt(j->TargetTable->Line, j->TargetTable->Column, message);
        }
        t->Joins.erase(t->Joins.begin() + static_cast<std::ptrdiff_t>(k));
      } else if (chaining && j->TargetTable->JoinOrder == 1) {
        t->Joins.erase(t->Joins.begin() + static_cast<std::ptrdiff_t>(k));
      }
    }
  }
}

void TVARNEXQueryManager::SortSourceTables() {
  std::stable_sort(SourceTables.begin(), SourceTables.end(),
                   [](const auto& a, const auto& b) { return a->JoinOrder < b->JoinOrder; });
}

void TVARNEXQueryManager::NumberJoinOrders() {
  for (size_t k = 0; k < SourceTables.size(); ++k) SourceTables[k]->JoinOrder = static_cast<uint16_t>(k + 1);
}

void TVARNEXQueryManager::VerifyAllJoins() {
  for (auto& t : SourceTables)
    for (auto& j : t->Joins) VerifyJoinExpression(j->JoinTokens(), false, false);
}

void TVARNEXQueryManager::ReduceAllJoins() {
  for (auto& t : SourceTables) t->ReduceJoins();
}

// ---- WHERE comparisons between tables become joins ----------------------------------------------

namespace {

// Whether to is reached from from through joins of any kind, chaining ones included.
bool ChainsTo(const TVARNEXSourceTable* from, const TVARNEXSourceTable* to) { return Reaches(from, to, true); }

struct WhereMover {
  TVARNEXQueryManager& q;

  TVARNEXExprToken* ToScan(TVARNEXExprToken* t) const {
    q.AddScanCondition(t);
    return nullptr;
  }
  static void SetChild(TVARNEXExprToken* node, bool left, TVARNEXExprToken* child) {
    if (left) node->SetLeftExpToken(child);
    else node->SetRightExpToken(child);
    if (child) child->SetUpperExpToken(node);
  }

  // The node's replacement: itself, another node, or null when it left the WHERE tree.
  TVARNEXExprToken* Walk(TVARNEXExprToken* t) const {
    bool spans = false;
    q.CollectAliases(t, spans);
    const TVARNEXExprOperator op = t->TokenOperator();
    if (t->TokenType() == etUNARY && op == eoNOT) {
      if (spans || q.HasCrossTableComparison(t->LeftExpToken())) return ToScan(t);
      TVARNEXExprToken* operand = Walk(t->LeftExpToken());
      SetChild(t, true, operand);
      if (!operand) return FreeNodeKeeping(t, nullptr);
      return t;
    }
    if (IsAndOr(t)) {
      if (op == eoOR && (spans || q.HasCrossTableComparison(t->LeftExpToken()) ||
                         q.HasCrossTableComparison(t->RightExpToken())))
        return ToScan(t);
      TVARNEXExprToken* l = Walk(t->LeftExpToken());
      SetChild(t, true, l);
      TVARNEXExprToken* r = Walk(t->RightExpToken());
      SetChild(t, false, r);
      if (!l && !r) return FreeNodeKeeping(t, nullptr);
      if (!l) return FreeNodeKeeping(t, r);
      if (!r) return FreeNodeKeeping(t, l);
      return t;
    }
    if (FieldsOnBothSides(t)) return Comparison(t);
    if (IsComparison(t)) {
      if (ExpressionHasFields(t->RightExpToken())) ReverseComparison(t);
      return spans ? ToScan(t) : t;
    }
    if (IsPredicateOrFunction(t) && spans) return ToScan(t);
    return t;
  }

  TVARNEXExprToken* Comparison(TVARNEXExprToken* t) const {
    bool ls = false, rs = false;
    const std::string left = q.CollectAliases(t->LeftExpToken(), ls);
    const std::string right = q.CollectAliases(t->RightExpToken(), rs);
    if (ls || rs) return ToScan(t);
    if (SameTextValues(left, right)) return t;
    if (q.NoWhereJoins) return ToScan(t);
    TVARNEXSourceTable* a = q.SourceTableByAlias(left);
    TVARNEXSourceTable* b = q.SourceTableByAlias(right);
    if (!a || !b) q.VerifierError(t, "Internal error: cannot validate table correlation names involved in join");
    if (b->JoinOrder < a->JoinOrder) {
      std::swap(a, b);
      ReverseComparison(t);
    }
    using J = TVARNEXJoinType;
    if (a->IsJoinedTo(J::jtInner, b)) {
      // join condition A -> B
    } else if (a->IsJoinedTo(J::jtLeftOuter, b) || b->IsJoinedTo(J::jtLeftOuter, a)) {
      return ToScan(t);
    } else if (b->IsJoinedTo(J::jtInner, a)) {
      std::swap(a, b);
      ReverseComparison(t);
    } else if (!q.IsInnerJoinTarget(b)) {
      // join condition A -> B
    } else if (q.ReachesByJoins(a, b) || q.IsInnerJoinTarget(a)) {
      return ToScan(t);
    } else if (q.QueryType != qtSelect && a->JoinOrder == 1) {
      // Re-rooting B's chain must not pass through the changed table: the join tree
      // would turn into a cycle with that table no longer read first.
      if (ChainsTo(a, b)) return ToScan(t);
      q.RerootJoin(J::jtInner, b);
      q.NumberJoinOrders();
    } else {
      ReverseComparison(t);
      std::swap(a, b);
      b->JoinOrder = static_cast<uint16_t>(a->JoinOrder + 1);
      b->BumpJoinOrders();
    }
    if (ExpressionHasConstants(t->RightExpToken())) return ToScan(t);
    a->AddJoin(J::jtInner, t, b);
    q.JoinedResult = true;
    return nullptr;
  }
};

}  // namespace

void TVARNEXQueryManager::MoveWhereJoins() {
  if (!WhereExpressionTokens) return;
  WhereMover mover{*this};
  TVARNEXExprToken* root = WhereExpressionTokens.get();
  TVARNEXExprToken* rest = mover.Walk(root);
  if (rest != root) {
    WhereExpressionTokens.release();
    WhereExpressionTokens.reset(rest);
  }
  if (rest) rest->SetUpperExpToken(nullptr);
  HasWhereExpression = rest != nullptr;
}

// ---- Execution ----------------------------------------------------------------------------------

void TVARNEXQueryManager::ResetSourceFilters() {
  for (auto& t : SourceTables) {
    t->ResetJoinFilters();
    if (t->Cursor) t->Cursor->DropFilter(0);
    t->EndOfTable = false;
  }
  SubSelectFilterHandle = 0;
  SubSelectAnswers.clear();
  SubSelectAnswersRun = -1;
  AppliedWhereFilters.clear();
  FilteredWhereConditions.clear();
}

namespace {

struct WhereApplier {
  TVARNEXQueryManager& q;
  int pass;

  void PlanCondition(TVARNEXExprToken* condition, const std::string& line) const {
    if (!q.PlanRequested()) return;
    q.AddPlanLine("The expression:");
    q.AddPlanLine("");
    q.AddPlanLine(ExpressionToString(condition));
    q.AddPlanLine("");
    q.AddPlanLine(line);
    q.AddPlanLine("");
  }
  void PlanFilter(TVARNEXExprToken* condition, const TVARNEXFilter& f, const TVARNEXSourceTable& t) const {
    if (!q.PlanRequested()) return;
    const TVARNEXExprToken* tokens = f.FilterTokens();
    PlanCondition(condition, std::string(f.Rewritten ? "has been rewritten and is " : "is ") +
                                 std::string(OptimizeLevelToString(f.OptimizeLevel)) + ", covers " +
                                 std::to_string(tokens ? tokens->OptimizeCount() : 0) +
                                 " rows or index keys, costs " + std::to_string(tokens ? tokens->OptimizeCost() : 0) +
                                 " bytes, and will be applied to the " + TableText(t) + " before any joins");
  }
  void PerRow(TVARNEXExprToken* condition, TVARNEXExprToken* prepared, const std::string& line) const {
    PlanCondition(condition, line);
    q.AddTempScanCondition(prepared);
  }
  // Rated: the level the cursor has just given the prepared tree (with costs or not).
  uint32_t AddFilter(TVARNEXSourceTable& t, TVARNEXExprToken* prepared, const TLevel* rated = nullptr,
                     bool costs = true) const {
    auto release = OnFailure([&] { FreeExpression(prepared); });
    return t.Cursor->AddRatedFilter("", prepared, true, {}, false, costs, false, false, rated);
  }
  int64_t CostOf(TVARNEXSourceTable& t, uint32_t handle) const {
    const TVARNEXExprToken* tokens = t.Cursor->FindFilter(handle)->FilterTokens();
    return tokens ? tokens->OptimizeCost() : 0;
  }
  void Keep(TVARNEXExprToken* condition, TVARNEXSourceTable& t, uint32_t handle) const {
    PlanFilter(condition, *t.Cursor->FindFilter(handle), t);
    t.Cursor->ActivateFilter(handle);
    q.AppliedWhereFilters.emplace_back(t.AliasName(), ExpressionToString(condition));
  }

  // One table: the second pass would rate a condition the first made a filter the same.
  bool SingleTable() const { return !q.LiveResult && !q.JoinedResult && q.SourceTables.size() == 1; }
  bool FilteredByFirstPass(const TVARNEXExprToken* condition) const {
    const auto& done = q.FilteredWhereConditions;
    return pass == 0 && SingleTable() && std::find(done.begin(), done.end(), condition) != done.end();
  }

  void Condition(TVARNEXExprToken* condition, TVARNEXSourceTable& t) const {
    if (FilteredByFirstPass(condition)) return;
    TVARNEXExprToken* prepared =
        PrepareFilterExpression(condition, q.LocaleID, false, true, q.SourceFieldReader());
    const auto outer = [&t] {
      return "will be applied to each candidate row in the result set as the result set is generated due to the " +
             TableText(t) + " being the target of an OUTER join";
    };
    if (q.LiveResult) {
      Keep(condition, t, AddFilter(t, prepared));
      return;
    }
    // Counts and costs are read by the plan and the cost comparisons of joined tables; they
    // decide levels and order only through an AND, so without those they are not taken.
    const bool costs = q.PlanRequested() || q.JoinedResult || HasAnd(prepared);
    const TLevel level = t.Cursor->GetExpressionOptimizeLevel(prepared, costs);
    const bool nullSide = q.JoinedResult && q.IsOnOuterSide(TVARNEXJoinType::jtLeftOuter, &t);
    if (level != TLevel::olNone) {
      if (pass != 1) return FreeExpression(prepared);
      if (nullSide) return PerRow(condition, prepared, outer());
      const uint32_t handle = AddFilter(t, prepared, &level, costs);
      q.WhereCostSet = true;
      q.TotalWhereCost += CostOf(t, handle);
      Keep(condition, t, handle);
      if (SingleTable()) q.FilteredWhereConditions.push_back(condition);
      return;
    }
    if (pass != 0) return FreeExpression(prepared);
    const std::string perRow = "is " + std::string(OptimizeLevelToString(level)) +
                               " and will be applied to each candidate row in the " + TableText(t) +
                               " as the result set is generated";
    if (!q.JoinedResult) return PerRow(condition, prepared, perRow);
    if (nullSide) return PerRow(condition, prepared, outer());
    const uint32_t handle = AddFilter(t, prepared, &level, costs);
    const int64_t cost = CostOf(t, handle);
    if (q.WhereCostSet && cost > q.TotalWhereCost) {
      t.Cursor->DropFilter(handle);
      return PerRow(condition, PrepareFilterExpression(condition, q.LocaleID, false, true, q.SourceFieldReader()),
                    perRow);
    }
    q.WhereCostSet = true;
    q.TotalWhereCost += cost;
    Keep(condition, t, handle);
  }

  void Node(TVARNEXExprToken* t) const {
    // The node reaches Condition again, which would leave it as it is.
    if (FilteredByFirstPass(t)) return;
    bool spans = false;
    const std::vector<std::string> names = SplitAliases(q.CollectAliases(t, spans));
    if (!spans && names.size() <= 1) {
      TVARNEXSourceTable* table = names.empty() ? q.SourceTables.front().get() : q.SourceTableByAlias(names[0]);
      if (!table)
        q.ExecuteError("Internal error: table correlation name " + names[0] +
                       " referenced in WHERE clause is not defined in the FROM clause");
      Condition(t, *table);
      return;
    }
    if (t->TokenType() == etUNARY) return Node(t->LeftExpToken());
    if (IsAndOr(t)) {
      Node(t->LeftExpToken());
      Node(t->RightExpToken());
      return;
    }
    q.ExecuteError("Internal error: table filter error");
  }
};

}  // namespace

void TVARNEXQueryManager::ApplyWhereExpression(int pass) {
  if (!WhereExpressionTokens || SourceTables.empty()) return;
  if (pass == 1) {
    AddPlanLine("WHERE Clause Execution (Optimized Only)");
    AddPlanLine("---------------------------------------");
  } else {
    AddPlanLine("WHERE Clause Execution (Optimized and Un-Optimized)");
    AddPlanLine("---------------------------------------------------");
  }
  AddPlanLine("");
  if (pass == 1) FilteredWhereConditions.clear();
  if (!NoWhereJoins) {
    AddPlanLine("Optimizer will attempt to move any joins in the WHERE clause into the JOIN clause");
    AddPlanLine("Use the NOWHEREJOINS clause at the end of the SQL statement to force the optimizer to leave the "
                "joins in the WHERE clause so that they are evaluated after the JOIN clause expressions");
    AddPlanLine("");
  }
  if (ExpressionHasTextSearch(WhereExpressionTokens.get())) {
    AddPlanLine("NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for any I/O "
                "costs");
    AddPlanLine("");
  }
  if (ExpressionHasNot(WhereExpressionTokens.get())) {
    AddPlanLine("NOTE: Using a NOT operator will force an optimized condition to be partially-optimized due to the "
                "need for an additional record scan to remove deleted records");
    AddPlanLine("");
  }
  WhereApplier{*this, pass}.Node(WhereExpressionTokens.get());
}

bool TVARNEXQueryManager::EvaluateScanExpression() {
  if (!ScanExpressionTokens) return true;
  EvaluateExpression(ScanExpressionTokens.get(), nullptr, LocaleID, FSourceFieldReader);
  return ConditionValue(ScanExpressionTokens.get());
}

bool TVARNEXQueryManager::EvaluateTempScanExpression() {
  if (!TempScanExpressionTokens) return true;
  EvaluateExpression(TempScanExpressionTokens.get(), nullptr, LocaleID, FSourceFieldReader);
  return ConditionValue(TempScanExpressionTokens.get());
}

// ---- Join order -----------------------------------------------------------------------------------

namespace {

// The table with the fewest records that may drive instead of the first one, or null.
TVARNEXSourceTable* SmallestCandidate(const TVARNEXQueryManager& q) {
  const TVARNEXSourceTable* first = q.SourceTables.front().get();
  TVARNEXSourceTable* best = nullptr;
  int32_t bestCount = 0;
  for (const auto& t : q.SourceTables) {
    TVARNEXSourceTable* joining = q.FindJoiningTable(TVARNEXJoinType::jtInner, t.get());
    if (!joining || q.IsOnOuterSide(TVARNEXJoinType::jtLeftOuter, joining)) continue;
    if (std::find(q.LastSmallestTable.begin(), q.LastSmallestTable.end(), t.get()) != q.LastSmallestTable.end())
      continue;
    if (q.QueryType != qtSelect && (t.get() == first || q.FindJoinRoot(t.get()) == first || ChainsTo(first, t.get())))
      continue;
    const int32_t count = t->Cursor->RecordCount();
    if (!best || count < bestCount) {
      best = t.get();
      bestCount = count;
    }
  }
  return best && bestCount < first->Cursor->RecordCount() ? best : nullptr;
}

}  // namespace

bool TVARNEXQueryManager::CanReorderJoins() {
  if (NoJoinOptimizations || SourceTables.empty()) return false;
  for (const auto& t : SourceTables)
    if (t->JoinScanTokens) return false;
  return SmallestCandidate(*this) != nullptr;
}

TVARNEXSourceTable* TVARNEXQueryManager::ReorderToSmallestTable() {
  TVARNEXSourceTable* former = SourceTables.front().get();
  if (TVARNEXSourceTable* candidate = SmallestCandidate(*this)) {
    RerootJoin(TVARNEXJoinType::jtInner, candidate);
    NumberJoinOrders();
  }
  return former;
}

void TVARNEXQueryManager::MakeDrivingTable(TVARNEXSourceTable* table) {
  RerootJoin(TVARNEXJoinType::jtInner, table);
  NumberJoinOrders();
}

TVARNEXOptimizeLevel TVARNEXQueryManager::RateJoinOptimization() {
  TLevel level = TLevel::olFull;
  for (auto& t : SourceTables) {
    for (auto& j : t->Joins) {
      if (!j->JoinTokens()) continue;
      TVARNEXExprToken* tree = j->BuildFilterExpression(j->JoinTokens());
      j->JoinOptimizeLevel = j->TargetTable->Cursor->GetExpressionOptimizeLevel(tree, JoinOptimizeCosts);
      FreeExpression(tree);
      level = CombineLevels(level, j->JoinOptimizeLevel);
    }
  }
  return level;
}

bool TVARNEXQueryManager::JoinConditionsValid() const {
  for (const auto& t : SourceTables)
    for (const auto& j : t->Joins)
      if (j->JoinTokens() && !FieldsWithinJoinOrder(j->JoinTokens(), j->TargetTable->JoinOrder)) return false;
  return true;
}

std::string TVARNEXQueryManager::JoinDescription() const {
  if (SourceTables.empty()) return {};
  std::string text = "The driver table is the " + TableText(*SourceTables.front());
  for (const auto& t : SourceTables) {
    for (const auto& j : t->Joins) {
      text += "\r\n\r\n";
      const std::string head = "The " + TableText(*t) + " is joined to the " + TableText(*j->TargetTable);
      const TVARNEXExprToken* scan = j->TargetTable->JoinScanTokens.get();
      const std::string type(JoinTypeToString(j->JoinType));
      if (j->JoinType == TVARNEXJoinType::jtNone) {
        text += head + " with a CARTESIAN JOIN";
      } else if (j->JoinTokens()) {
        text += head + " with the " + type + " expression:\r\n\r\n" + ExpressionToString(j->JoinTokens());
        if (scan) text += " AND " + ExpressionToString(scan);
      } else if (scan) {
        text += head + " with the " + type + " expression:\r\n\r\n" + ExpressionToString(scan);
      }
    }
  }
  return text;
}

void TVARNEXQueryManager::OptimizeJoinOrder() {
  if (SourceTables.empty()) return;
  const TLevel before = RateJoinOptimization();
  AddPlanLine("Join Ordering");
  AddPlanLine("-------------");
  AddPlanLine("");
  AddPlanLine(JoinDescription());
  AddPlanLine("");
  if (!NoJoinOptimizations) {
    AddPlanLine("Optimizer will attempt to re-order the joins to a more optimal order");
    AddPlanLine("Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the optimizer to leave the "
                "joins in their declared order");
    AddPlanLine("");
  }
  LastSmallestTable.clear();
  bool attempted = false, accepted = false;
  for (size_t n = 0; n < SourceTables.size() && !accepted; ++n) {
    if (!CanReorderJoins()) continue;
    attempted = true;
    TVARNEXSourceTable* former = ReorderToSmallestTable();
    LastSmallestTable.push_back(SourceTables.front().get());
    const TLevel after = RateJoinOptimization();
    if (NotWorse(before, after) && JoinConditionsValid()) accepted = true;
    else MakeDrivingTable(former);
  }
  if (accepted) {
    AddPlanLine("Optimized Join Ordering");
    AddPlanLine("-----------------------");
    AddPlanLine("");
    AddPlanLine(JoinDescription());
  } else if (!attempted && NoJoinOptimizations) {
    AddPlanLine("The joins have not been attempted to be optimized due to the inclusion of the NOJOINOPTIMIZE clause");
  } else {
    AddPlanLine("The joins are already in optimal order and cannot be optimized any further");
  }
  AddPlanLine("");
}

void TVARNEXQueryManager::BuildAllJoinFilters() {
  for (auto& t : SourceTables) t->BuildJoinFilters();
}

}  // namespace varnex
