#include "engine/sql/varnexsq_querymanager.h"

#include <cstring>

#include "engine/sql/varnexsq_statement.h"
#include "engine/storage/varnexen.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_exprparser.h"
#include "engine/support/varnexlb_exprverifier.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_sqltext.h"
#include "engine/support/varnexlb_text.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

namespace {

using Words = std::vector<const char*>;

const Words kSelectStops = {"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "ORDER", "GROUP",
                            "HAVING", "TOP", "RANGE", "ENCRYPTED", "LOCALE", "NOJOINOPTIMIZE",
                            "JOINOPTIMIZECOSTS", "NOWHEREJOINS", "UNION", "INTERSECT", "EXCEPT"};
const Words kUpdateFromStops = {"EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "COMMIT",
                                "NOJOINOPTIMIZE", "JOINOPTIMIZECOSTS", "NOWHEREJOINS"};
const Words kJoinStops = {"EXCLUSIVE", "ON"};

constexpr TVARNEXParseModifiers kSelectColumn =
    pmAllowAggregates | pmAllowAllFields | pmAllowExtPredicates | pmAllowTableQualifier;
constexpr TVARNEXParseModifiers kNameItem = pmAllowTableQualifier;
constexpr TVARNEXParseModifiers kJoinCondition = pmAllowExtPredicates | pmAllowParameters | pmAllowTableQualifier;
constexpr TVARNEXParseModifiers kWhere =
    pmAllowExtPredicates | pmAllowParameters | pmAllowSubSelects | pmAllowTableQualifier;
constexpr TVARNEXParseModifiers kHaving = pmAllowAggregates | pmAllowExtPredicates | pmAllowTableQualifier;
constexpr TVARNEXParseModifiers kInsertValue = pmAllowExtPredicates | pmAllowParameters;
constexpr TVARNEXParseModifiers kUpdateValue = pmAllowExtPredicates | pmAllowParameters | pmAllowTableQualifier;

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// Nesting of one query level, released on every exit.
struct NestingScope {
  TVARNEXStatementManager& s;
  explicit NestingScope(TVARNEXStatementManager& statement) : s(statement) { s.EnterNesting(); }
  ~NestingScope() { s.LeaveNesting(); }
};

// The parser's object context of a nested query, restored on every exit.
struct ContextScope {
  TVARNEXExprParser& p;
  TVARNEXBaseObject* saved;
  ContextScope(TVARNEXExprParser& parser, TVARNEXBaseObject* context) : p(parser), saved(parser.ObjectContext()) {
    p.SetObjectContext(context);
  }
  ~ContextScope() { p.SetObjectContext(saved); }
};

}  // namespace

TVARNEXQueryManager::TVARNEXQueryManager(TVARNEXStatementManager* owner)
    : FOwner(owner), FSourceFieldReader([this](void* r, TVARNEXExprToken* t) { GetSourceFieldValue(r, t); }) {}

// Sub-queries hold trees that point at this query's records (and the reverse): the
// records go first, then the nested queries.
TVARNEXQueryManager::~TVARNEXQueryManager() {
  // Join filters live on other tables' cursors: dropped while every cursor is there.
  for (auto& table : SourceTables) table->ResetJoinFilters();
  ResultFields.clear();
  HiddenResultFields.clear();
  WhereExpressionTokens.reset();
  HavingExpressionTokens.reset();
  JoinExpressions.clear();
  SourceTables.clear();
  MergeQueries.clear();
  SubQueries.clear();
}

TVARNEXExprParser& TVARNEXQueryManager::P() const { return FOwner->ExpressionParser(); }
TVARNEXExprVerifier& TVARNEXQueryManager::V() const { return FOwner->ExpressionVerifier(); }

// ---- Shared pieces ------------------------------------------------------------------------

void TVARNEXQueryManager::Expected(const std::string& what) { P().ExpectedExpressionError(what); }

void TVARNEXQueryManager::ErrorAt(int32_t line, int32_t column, const std::string& message) {
  V().GeneralError(line, column, message);
}

bool TVARNEXQueryManager::AtSymbol(const char* keyword) const { return P().CheckTokenSymbol(keyword); }

void TVARNEXQueryManager::RequireSymbol(const char* keyword) {
  if (!AtSymbol(keyword)) Expected(keyword);
  P().NextToken();
}

bool TVARNEXQueryManager::SkipSymbol(const char* keyword) {
  if (!AtSymbol(keyword)) return false;
  P().NextToken();
  return true;
}

bool TVARNEXQueryManager::AtName() const { return P().TokenIsSymbol(); }

std::string TVARNEXQueryManager::ParseName(const std::string& what) {
  if (!AtName()) Expected(what);
  std::string name = P().TokenAsString();
  P().NextToken();
  return name;
}

std::string TVARNEXQueryManager::ParseTableName() {
  std::string name = ParseName("table name");
  if (P().CheckToken('\\')) {
    P().NextToken();
    name += "\\" + ParseName("table name");
  }
  return name;
}

int32_t TVARNEXQueryManager::ParseInteger() {
  int64_t value = 0;
  if (!P().CheckToken(tkInteger) || !ParseIntegerText(P().TokenAsString(), value) || value > INT32_MAX)
    Expected("Integer");
  P().NextToken();
  return int32_t(value);
}

void TVARNEXQueryManager::ParseEndOfStatement() {
  if (P().CheckToken(';')) {
    P().NextToken();
    return;
  }
  if (!P().CheckToken(tkEnd)) Expected("end of statement");
}

TVARNEXExprToken* TVARNEXQueryManager::ParseFieldName(uint8_t options) {
  P().MarkExpression();
  TVARNEXExprToken* t = P().ParseExpression8(options);
  auto free_tree = OnFailure([&] { FreeExpression(t); });
  V().CheckFieldTokenType(t);
  return t;
}

TVARNEXSourceTable* TVARNEXQueryManager::AddSourceTable(const std::string& name, int32_t line, int32_t column) {
  auto table = std::make_unique<TVARNEXSourceTable>(this);
  table->SetTableName(name);
  table->OutputOrder = FNextOutputOrder++;
  table->Line = line;
  table->Column = column;
  SourceTables.push_back(std::move(table));
  return SourceTables.back().get();
}

void TVARNEXQueryManager::CheckDuplicateAlias(TVARNEXSourceTable* table) {
  for (const auto& other : SourceTables)
    if (other.get() != table && SameTextValues(other->AliasName(), table->AliasName()))
      ErrorAt(other->Line, other->Column, "Duplicate table or table correlation name " + table->AliasName());
}

void TVARNEXQueryManager::ParseCorrelation(TVARNEXSourceTable* table, const Words& stopWords) {
  if (SkipSymbol("AS")) {
    table->SetAliasName(ParseName("table correlation name"));
    return;
  }
  if (!AtName()) return;
  for (const char* w : stopWords)
    if (AtSymbol(w)) return;
  table->SetAliasName(P().TokenAsString());
  P().NextToken();
}

void TVARNEXQueryManager::ParseLocale() {
  TVARNEXEngineManager* engine = EngineManager();
  if (SkipSymbol("CODE")) {
    int64_t value = 0;
    if (!P().CheckToken(tkInteger) || !ParseIntegerText(P().TokenAsString(), value) || value < 0 ||
        value > UINT32_MAX || !engine->IsValidLocale(uint32_t(value)))
      Expected("locale code");
    LocaleID = uint32_t(value);
    P().NextToken();
  } else {
    if (!AtName() || !engine->IsValidLocaleConstant(P().TokenAsString())) Expected("locale constant");
    LocaleID = engine->ConvertLocaleConstantToID(P().TokenAsString());
    P().NextToken();
  }
  LocaleIDSet = true;
}

void TVARNEXQueryManager::ParseEncrypted() {
  RequireSymbol("ENCRYPTED");
  RequireSymbol("WITH");
  if (!P().TokenIsString()) Expected("String");
  EncryptionPassword = P().TokenAsString();
  Encrypted = !EncryptionPassword.empty();
  EncryptedSet = true;
  P().NextToken();
}

// ---- ParseQuery ---------------------------------------------------------------------------

void TVARNEXQueryManager::ParseQuery(TVARNEXQueryManager* callingQuery) {
  if (FParsed) return;
  FParsed = true;
  ParentQuery = callingQuery;
  NestingScope nesting(*FOwner);
  TVARNEXExprParser& p = P();
  const std::string outerContext = p.ErrorContext();
  int32_t start = 0;
  if (p.CheckToken('(')) {
    p.NextToken();
    start = p.TokenStart();
    UsingParentheses = true;
    if (!AtSymbol("SELECT")) Expected("SELECT");
    QueryType = qtSelect;
  } else {
    start = p.TokenStart();
    // A nested query (merge, INSERT ... SELECT, sub-select) is always a SELECT.
    if (IsNested() && !AtSymbol("SELECT")) Expected("SELECT");
    struct Single {
      const char* word;
      uint8_t type;
    };
    static const Single kSingle[] = {{"SELECT", qtSelect}, {"INSERT", qtInsert}, {"UPDATE", qtUpdate},
                                     {"DELETE", qtDelete}, {"ROLLBACK", qtRollback}, {"COMMIT", qtCommit}};
    static const Single kTable[] = {{"ALTER", qtAlterTable},      {"EMPTY", qtEmptyTable},
                                    {"OPTIMIZE", qtOptimizeTable}, {"EXPORT", qtExportTable},
                                    {"IMPORT", qtImportTable},     {"VERIFY", qtVerifyTable},
                                    {"REPAIR", qtRepairTable},     {"UPGRADE", qtUpgradeTable},
                                    {"RENAME", qtRenameTable}};
    for (const Single& s : kSingle)
      if (AtSymbol(s.word)) QueryType = s.type;
    for (const Single& s : kTable)
      if (AtSymbol(s.word)) {
        p.NextToken();
        if (!AtSymbol("TABLE")) Expected("TABLE");
        QueryType = s.type;
      }
    if (QueryType == qtNone) {
      if (AtSymbol("CREATE")) {
        p.NextToken();
        if (AtSymbol("TABLE")) QueryType = qtCreateTable;
        else if (AtSymbol("INDEX")) QueryType = qtCreateIndex;
        else if (AtSymbol("UNIQUE")) QueryType = qtCreateIndex, UniqueIndex = true;
        else if (AtSymbol("NOCASE")) QueryType = qtCreateIndex, NoCaseIndex = true;
        else Expected("TABLE, INDEX, UNIQUE, or NOCASE");
      } else if (AtSymbol("DROP")) {
        p.NextToken();
        if (AtSymbol("TABLE")) QueryType = qtDropTable;
        else if (AtSymbol("INDEX")) QueryType = qtDropIndex;
        else Expected("TABLE or INDEX");
      } else if (AtSymbol("START")) {
        p.NextToken();
        if (!AtSymbol("TRANSACTION")) Expected("TRANSACTION");
        QueryType = qtStartTransaction;
      } else {
        Expected(
            "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, "
            "VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT");
      }
    }
  }
  p.NextToken();
  const std::string context = UpperAscii(RemoveLineBreaks(p.TextRange(start, p.LastTokenEnd()))) + " SQL statement";
  p.SetErrorContext(context);
  V().SetErrorContext(context);

  switch (QueryType) {
    case qtSelect: ParseSelect(); break;
    case qtInsert: ParseInsert(); break;
    case qtUpdate: ParseUpdate(); break;
    case qtDelete: ParseDelete(); break;
    case qtStartTransaction: ParseStartTransaction(); break;
    case qtRollback: ParseRollback(); break;
    case qtCommit: ParseCommit(); break;
    case qtCreateTable: ParseCreateTable(); break;
    case qtCreateIndex: ParseCreateIndex(); break;
    case qtAlterTable: ParseAlterTable(); break;
    case qtDropIndex: ParseDropIndex(); break;
    case qtRenameTable: ParseRenameTable(); break;
    case qtExportTable:
    case qtImportTable: ParseTransfer(); break;
    default: ParseTableMaintenance(); break;
  }
  StatementText = p.TextRange(start, p.LastTokenEnd());
  if (IsNested()) {
    p.SetErrorContext(outerContext);
    V().SetErrorContext(outerContext);
  }
}

// ---- SELECT -------------------------------------------------------------------------------

void TVARNEXQueryManager::ParseSelect() {
  TVARNEXExprParser& p = P();
  if (p.CheckToken('@')) {
    p.NextToken();
    if (!p.CheckToken('@')) Expected("@");
    p.NextToken();
    RequireSymbol("IDENTITY");
    IdentityOnly = true;
    if (!IsNested()) ParseEndOfStatement();
    return;
  }
  SkipSymbol("ALL");
  if (SkipSymbol("DISTINCT")) DistinctResult = true;
  ParseSelectColumns();
  if (AtSymbol("INTO")) {
    if (IsNested()) p.InvalidExpressionError(false);
    p.NextToken();
    ResultTableName = ParseTableName();
    WantLiveResult = false;
  }
  RequireSymbol("FROM");
  Words stops = kSelectStops;
  if (SubSelectType == stInsertSelect) stops.push_back("COMMIT");
  ParseFrom(stops, nullptr);
  ParseWhere();
  ParseGroupBy();
  ParseHaving();
  if (!IsMerged()) ParseOrderBy();
  const bool explicitOrder = OrderedResult;
  ParseSelectOptions();
  if (UsingParentheses) {
    if (!p.CheckToken(')')) Expected(")");
    p.NextToken();
  }
  if (IsMerged()) return;
  if (!explicitOrder && (AtSymbol("UNION") || AtSymbol("INTERSECT") || AtSymbol("EXCEPT"))) {
    ParseMergeQueries();
    ParseOrderBy();
    ParseSelectOptions();
    // A merge cannot follow the ORDER BY of a merge chain.
    if (AtSymbol("UNION") || AtSymbol("INTERSECT") || AtSymbol("EXCEPT")) p.InvalidExpressionError(false);
  }
  if (!OrderedResult && SubSelectType == stSubSelect) {
    auto item = std::make_unique<TVARNEXOrderByField>(this);
    item->ExpressionLiteral = "1";
    auto* one = new TVARNEXExprToken;
    item->ExpressionTokens.reset(one);
    one->SetTokenType(etCONST);
    one->SetTokenLiteral("1");
    one->SetDataType(dtInteger);
    one->SetDataSize(4);
    const int32_t value = 1;
    std::memcpy(one->Value(), &value, sizeof value);
    item->FieldNum = 1;
    OrderByFields.push_back(std::move(item));
    OrderedResult = AutoOrderedResult = true;
    OrderByCaseInsensitive = false;
  }
  if (!IsNested()) ParseEndOfStatement();
}

void TVARNEXQueryManager::ParseSelectColumns() {
  TVARNEXExprParser& p = P();
  do {
    ResultFields.push_back(std::make_unique<TVARNEXResultField>(this));
    TVARNEXResultField& f = *ResultFields.back();
    p.MarkExpression();
    f.ExpressionTokens.reset(p.ParseExpression1(kSelectColumn));
    f.ExpressionLiteral = p.ExpressionAsString();
    const TVARNEXExprToken* t = f.ExpressionTokens.get();
    if (t->TokenType() == etFIELD) {
      f.SetFieldName(t->FieldName());
      f.AliasName = t->SourceAlias();
    } else {
      f.IsExpression = true;
    }
    if (SkipSymbol("AS") || (AtName() && !AtSymbol("INTO") && !AtSymbol("FROM"))) {
      p.MarkExpression();
      f.ResultExpressionTokens.reset(p.ParseExpression8(kNameItem));
      f.ResultExpressionLiteral = p.ExpressionAsString();
      V().CheckFieldTokenType(f.ResultExpressionTokens.get());
      f.ResultName = f.ResultExpressionTokens->FieldName();
      f.AutoResultName = false;
    }
  } while (p.SkipToken(','));
  SelectAllColumns = ResultFields.size() == 1 && ResultFields[0]->FieldName() == "*" &&
                     ResultFields[0]->AliasName.empty();
}

void TVARNEXQueryManager::ParseFrom(const Words& stopWords, TVARNEXSourceTable* updateTable) {
  bool first = true;
  do {
    if (!first) JoinedResult = true;
    ParseTableReference(stopWords, first && updateTable != nullptr, updateTable);
    first = false;
  } while (P().SkipToken(','));
}

void TVARNEXQueryManager::ParseTableReference(const Words& stopWords, bool updateFirst,
                                              TVARNEXSourceTable* updateTable) {
  TVARNEXExprParser& p = P();
  int open = 0;
  while (p.CheckToken('(')) {
    if (++open > kMaxQueryNesting) p.GeneralError("Statement nested too deeply");
    p.NextToken();
  }
  const int32_t line = int32_t(p.CurLine());
  const int32_t column = p.CurColumn();
  const std::string written = p.TokenLiteralString();
  const std::string name = ParseTableName();
  TVARNEXSourceTable* table = nullptr;
  if (updateFirst) {
    // The first FROM table of an UPDATE names the UPDATE table again.
    TVARNEXSourceTable probe(this);
    probe.SetTableName(name);
    if (!SameTextValues(probe.TableName(), updateTable->TableName()) ||
        !SameTextValues(probe.DatabaseName(), updateTable->DatabaseName()))
      ErrorAt(line, column, "Expected UPDATE table name but instead found " + written);
    const int32_t aliasLine = int32_t(p.CurLine());
    const int32_t aliasColumn = p.CurColumn();
    const std::string aliasWritten = p.TokenLiteralString();
    probe.SetAliasName("");
    ParseCorrelation(&probe, stopWords);
    if (!probe.AliasName().empty() && !SameTextValues(probe.AliasName(), updateTable->AliasName()))
      ErrorAt(aliasLine, aliasColumn, "Expected UPDATE table correlation name but instead found " + aliasWritten);
    if (SkipSymbol("EXCLUSIVE")) updateTable->Exclusive = true;
    table = updateTable;
  } else {
    table = AddSourceTable(name, line, column);
    ParseCorrelation(table, stopWords);
    CheckDuplicateAlias(table);
    if (SkipSymbol("EXCLUSIVE")) table->Exclusive = true;
  }
  if (AtJoin()) ParseJoins(table, open);
}

bool TVARNEXQueryManager::AtJoin() const {
  return AtSymbol("JOIN") || AtSymbol("INNER") || AtSymbol("LEFT") || AtSymbol("RIGHT");
}

void TVARNEXQueryManager::ParseJoins(TVARNEXSourceTable*, int& openParentheses) {
  TVARNEXExprParser& p = P();
  while (AtJoin()) {
    TVARNEXJoinType type = TVARNEXJoinType::jtInner;
    if (SkipSymbol("INNER")) {
      RequireSymbol("JOIN");
    } else if (AtSymbol("LEFT") || AtSymbol("RIGHT")) {
      type = AtSymbol("LEFT") ? TVARNEXJoinType::jtLeftOuter : TVARNEXJoinType::jtRightOuter;
      p.NextToken();
      SkipSymbol("OUTER");
      RequireSymbol("JOIN");
    } else {
      RequireSymbol("JOIN");
    }
    const int32_t line = int32_t(p.CurLine());
    const int32_t column = p.CurColumn();
    TVARNEXSourceTable* target = AddSourceTable(ParseTableName(), line, column);
    ParseCorrelation(target, kJoinStops);
    CheckDuplicateAlias(target);
    if (SkipSymbol("EXCLUSIVE")) target->Exclusive = true;
    RequireSymbol("ON");
    JoinExpressions.push_back(std::make_unique<TVARNEXJoinExpression>(this));
    TVARNEXJoinExpression& join = *JoinExpressions.back();
    join.JoinType = type;
    join.TargetTable = target;
    join.JoinTokens.reset(p.ParseExpression1(kJoinCondition));
    JoinedResult = true;
    while (openParentheses > 0 && p.CheckToken(')')) {
      p.NextToken();
      --openParentheses;
    }
  }
  if (AtSymbol("FULL")) p.InvalidExpressionError(false);
  if (openParentheses > 0) Expected(")");
}

void TVARNEXQueryManager::ParseWhere() {
  if (!SkipSymbol("WHERE")) return;
  HasWhereExpression = true;
  WhereExpressionTokens.reset(P().ParseExpression1(kWhere));
}

// One GROUP BY or ORDER BY item: a column name or a column number.
template <class Item>
void TVARNEXQueryManager::ParseColumnReference(Item& item) {
  P().MarkExpression();
  item.ExpressionTokens.reset(P().ParseExpression8(kNameItem));
  item.ExpressionLiteral = P().ExpressionAsString();
  TVARNEXExprToken* t = item.ExpressionTokens.get();
  V().CheckFieldConstantTokenType(t);
  if (t->TokenType() == etCONST) {
    V().CheckIntegerTypes(t, false);
    int64_t n = 0;
    ParseIntegerText(t->TokenLiteral(), n);
    item.FieldNum = uint16_t(n < 0 || n > UINT16_MAX ? 0 : n);
  } else {
    item.FieldName = t->FieldName();
    item.AliasName = t->SourceAlias();
  }
}

void TVARNEXQueryManager::ParseGroupBy() {
  if (!SkipSymbol("GROUP")) return;
  RequireSymbol("BY");
  do {
    GroupByFields.push_back(std::make_unique<TVARNEXGroupByField>(this));
    ParseColumnReference(*GroupByFields.back());
  } while (P().SkipToken(','));
  GroupedResult = true;
}

void TVARNEXQueryManager::ParseHaving() {
  if (!SkipSymbol("HAVING")) return;
  HasHavingExpression = HavingResult = true;
  HavingExpressionTokens.reset(P().ParseExpression1(kHaving));
}

void TVARNEXQueryManager::ParseOrderBy() {
  if (!SkipSymbol("ORDER")) return;
  RequireSymbol("BY");
  do {
    OrderByFields.push_back(std::make_unique<TVARNEXOrderByField>(this));
    TVARNEXOrderByField& o = *OrderByFields.back();
    ParseColumnReference(o);
    if (SkipSymbol("DESC") || SkipSymbol("DESCENDING")) o.Descending = true;
    else if (!SkipSymbol("ASC")) SkipSymbol("ASCENDING");
  } while (P().SkipToken(','));
  if (SkipSymbol("NOCASE")) OrderByCaseInsensitive = true;
  OrderedResult = true;
}

void TVARNEXQueryManager::ParseSelectOptions() {
  if (SkipSymbol("TOP")) TopRows = ParseInteger();
  if (SkipSymbol("LOCALE")) ParseLocale();
  if (AtSymbol("ENCRYPTED")) ParseEncrypted();
  ParseJoinOptions();
}

void TVARNEXQueryManager::ParseJoinOptions() {
  if (SkipSymbol("NOJOINOPTIMIZE")) NoJoinOptimizations = true;
  if (SkipSymbol("JOINOPTIMIZECOSTS")) JoinOptimizeCosts = true;
  if (SkipSymbol("NOWHEREJOINS")) NoWhereJoins = true;
}

void TVARNEXQueryManager::ParseMergeQueries() {
  TVARNEXExprParser& p = P();
  while (AtSymbol("UNION") || AtSymbol("INTERSECT") || AtSymbol("EXCEPT")) {
    const int kind = AtSymbol("UNION") ? 0 : AtSymbol("INTERSECT") ? 1 : 2;
    p.NextToken();
    bool all = false;
    if (SkipSymbol("ALL")) all = true;
    else SkipSymbol("DISTINCT");
    static const TVARNEXMergeType kTypes[3][2] = {
        {TVARNEXMergeType::mtUnion, TVARNEXMergeType::mtUnionAll}, {TVARNEXMergeType::mtIntersect, TVARNEXMergeType::mtIntersectAll}, {TVARNEXMergeType::mtExcept, TVARNEXMergeType::mtExceptAll}};
    auto* merged = new TVARNEXQueryManager(FOwner);
    AddMergeQuery(merged);
    merged->WantLiveResult = true;
    merged->MergeType = kTypes[kind][all ? 1 : 0];
    ContextScope context(p, merged);
    merged->ParseQuery(this);
  }
}

// ---- INSERT, UPDATE, DELETE -----------------------------------------------------------------

void TVARNEXQueryManager::ParseInsert() {
  TVARNEXExprParser& p = P();
  RequireSymbol("INTO");
  WantLiveResult = true;
  const int32_t line = int32_t(p.CurLine());
  const int32_t column = p.CurColumn();
  TVARNEXSourceTable* table = AddSourceTable(ParseTableName(), line, column);
  ParseCorrelation(table, {"EXCLUSIVE", "VALUES", "SELECT"});
  if (SkipSymbol("EXCLUSIVE")) table->Exclusive = true;
  auto allColumns = [&] {
    UpdateFields.push_back(std::make_unique<TVARNEXUpdateField>(this));
    UpdateFields.back()->FieldName = "*";
  };
  auto insertSelect = [&] {
    auto* query = new TVARNEXQueryManager(FOwner);
    AddSubQuery(query);
    query->WantLiveResult = true;
    query->SubSelectType = stInsertSelect;
    ContextScope context(p, query);
    query->ParseQuery(this);
  };
  bool valuesDone = false;
  if (p.SkipToken('(')) {
    if (AtSymbol("SELECT")) {
      allColumns();
      insertSelect();
      if (!p.CheckToken(')')) Expected(")");
      p.NextToken();
      valuesDone = true;
    } else {
      do {
        ParseUpdateField();
      } while (p.SkipToken(','));
      if (!p.CheckToken(')')) Expected(")");
      p.NextToken();
    }
  } else {
    allColumns();
  }
  if (!valuesDone) {
    if (SkipSymbol("VALUES")) {
      if (!p.CheckToken('(')) Expected("(");
      p.NextToken();
      do {
        UpdateValues.push_back(std::make_unique<TVARNEXUpdateValue>(this));
        TVARNEXUpdateValue& v = *UpdateValues.back();
        p.MarkExpression();
        v.ExpressionTokens.reset(p.ParseExpression1(kInsertValue));
        v.ExpressionLiteral = p.ExpressionAsString();
      } while (p.SkipToken(','));
      if (!p.CheckToken(')')) Expected(")");
      p.NextToken();
    } else if (AtSymbol("SELECT")) {
      insertSelect();
    } else {
      Expected("VALUES or SELECT");
    }
  }
  ParseCommitClause();
  ParseEndOfStatement();
}

// One target column of INSERT or UPDATE.
void TVARNEXQueryManager::ParseUpdateField() {
  UpdateFields.push_back(std::make_unique<TVARNEXUpdateField>(this));
  TVARNEXUpdateField& f = *UpdateFields.back();
  f.ExpressionTokens.reset(ParseFieldName(kNameItem));
  f.ExpressionLiteral = P().ExpressionAsString();
  f.FieldName = f.ExpressionTokens->FieldName();
  f.AliasName = f.ExpressionTokens->SourceAlias();
}

void TVARNEXQueryManager::ParseUpdate() {
  TVARNEXExprParser& p = P();
  WantLiveResult = true;
  const int32_t line = int32_t(p.CurLine());
  const int32_t column = p.CurColumn();
  TVARNEXSourceTable* table = AddSourceTable(ParseTableName(), line, column);
  ParseCorrelation(table, {"EXCLUSIVE", "SET"});
  if (SkipSymbol("EXCLUSIVE")) table->Exclusive = true;
  RequireSymbol("SET");
  do {
    ParseUpdateField();
    if (!p.CheckToken('=')) Expected("=");
    p.NextToken();
    UpdateValues.push_back(std::make_unique<TVARNEXUpdateValue>(this));
    TVARNEXUpdateValue& v = *UpdateValues.back();
    p.MarkExpression();
    v.ExpressionTokens.reset(p.ParseExpression1(kUpdateValue));
    v.ExpressionLiteral = p.ExpressionAsString();
  } while (p.SkipToken(','));
  if (SkipSymbol("FROM")) ParseFrom(kUpdateFromStops, table);
  ParseWhere();
  ParseCommitClause();
  ParseJoinOptions();
  ParseEndOfStatement();
}

void TVARNEXQueryManager::ParseDelete() {
  RequireSymbol("FROM");
  WantLiveResult = true;
  ParseFrom(kUpdateFromStops, nullptr);
  ParseWhere();
  ParseCommitClause();
  ParseJoinOptions();
  ParseEndOfStatement();
}

void TVARNEXQueryManager::ParseCommitClause() {
  if (!SkipSymbol("COMMIT")) return;
  if (SkipSymbol("INTERVAL")) {
    CommitInterval = ParseInteger();
    CommitIntervalSet = true;
    if (SkipSymbol("FLUSH")) CommitFlush = true;
  } else if (SkipSymbol("FLUSH")) {
    CommitFlush = true;
  } else {
    Expected("INTERVAL and/or FLUSH");
  }
}

// ---- Transactions ---------------------------------------------------------------------------

void TVARNEXQueryManager::ParseStartTransaction() {
  if (SkipSymbol("WITH")) {
    TransactionTables.clear();
    do TransactionTables.push_back(ParseTableName());
    while (P().SkipToken(','));
  }
  ParseEndOfStatement();
}

void TVARNEXQueryManager::ParseRollback() {
  SkipSymbol("WORK");
  ParseEndOfStatement();
}

void TVARNEXQueryManager::ParseCommit() {
  SkipSymbol("WORK");
  if (SkipSymbol("FLUSH")) CommitFlush = true;
  ParseEndOfStatement();
}

}  // namespace varnex
