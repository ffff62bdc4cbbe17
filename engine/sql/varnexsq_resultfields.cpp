// The result or target table of a statement (OpenResultCursor, CloseResult), result column
// names (MakeResultName) and the result table of a canned SELECT (CreateResultTable).
#include <algorithm>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/sql/varnexsq_querymanager.h"
#include "engine/sql/varnexsq_statement.h"
#include "engine/storage/varnexen_database.h"
#include "engine/storage/varnexen_session.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_errorhook.h"
#include "engine/support/varnexlb_exprtree.h"
#include "engine/support/varnexlb_exprverifier.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

namespace {

// Counted in bytes of the std::string; MakeResultName keeps names within it, numeric suffix
// included.
constexpr size_t kMaxNameChars = 60;
constexpr size_t kMaxResultFields = 1024;
// The record ID follows these fields in the primary key, so the key holds at most 128 entries.
constexpr size_t kMaxOrderKeyFields = 127;

// Keeps the end of the text: with a count of 60, a text of 70 bytes loses its first 10.
std::string LastChars(const std::string& text, size_t count) {
  return text.size() > count ? text.substr(text.size() - count) : text;
}

// An empty source name stands for an expression: rcSum gives "Sum Of Expr" for it and "Sum Of
// Price" for the field Price. rcNone leaves the switch and returns the field name itself.
std::string CalculationName(TVARNEXResultCalculation calculation, const std::string& sourceName) {
  const bool expr = sourceName.empty();
  switch (calculation) {
    case rcSum: return expr ? "Sum Of Expr" : "Sum Of " + sourceName;
    case rcRunSum: return expr ? "Running Sum Of Expr" : "Running Sum Of " + sourceName;
    case rcMin: return expr ? "Min Of Expr" : "Min Of " + sourceName;
    case rcMax: return expr ? "Max Of Expr" : "Max Of " + sourceName;
    case rcAvg: return expr ? "Average Of Expr" : "Average Of " + sourceName;
    case rcStdDev:
    case rcStdDevSum: return expr ? "StdDev Of Expr" : "StdDev Of " + sourceName;
    case rcCount: return expr ? "Count Of Expr" : "Count Of " + sourceName;
    case rcList: return expr ? "List of Expr" : "List Of " + sourceName;
    case rcNone: break;
  }
  return expr ? "Expression" : sourceName;
}

bool IsStringType(uint8_t type) { return type == dtString; }
bool IsBytesType(uint8_t type) { return type == dtBytes || type == dtVarBytes; }

// A result column as a field definition of the result table.
TVARNEXFieldDefinition ResultFieldDefinition(const TVARNEXResultField& f, const TVARNEXSourceTable* source,
                                             const std::string& databaseOrigin) {
  TVARNEXFieldDefinition d{};
  // Plain means a bare table field without a calculation. It is described by its source type and
  // size, all other columns by their Result members.
  const bool plain = !f.IsExpression && f.CalculationType == rcNone;
  const uint8_t type = plain ? f.DataType : f.ResultDataType;
  const uint16_t size = plain ? f.DataSize : f.ResultDataSize;
  d.DataType = type;
  d.SubType = plain ? f.SubType : f.ResultSubType;
  // A string's size is one more than its length, so 513 gives 512. Size 0 is kept at 0, as the
  // subtraction would wrap to 65535. Byte fields have no such extra byte.
  if (IsStringType(type)) d.Length = uint16_t(size > 0 ? size - 1 : 0);
  if (IsBytesType(type)) d.Length = size;
  if (type == dtBCD) d.Decimals = plain ? f.DataDecimals : f.ResultDataDecimals;
  d.FieldNum = f.ResultNum;
  d.FieldName.Set(f.ResultName);
  d.Hidden = f.IsHidden ? 1 : 0;
  // The origin is written only for a plain column whose table was passed in; BuildLiveFieldMapping
  // passes none for its expressions.
  if (plain && source != nullptr) {
    d.FieldOrigin.Set(source->TableName() + "." + f.FieldName());
    d.FieldDatabaseOrigin.Set(databaseOrigin);
  }
  return d;
}

// A hidden working column. Its number is part of its name, as in Sys__Avg__Count4, so two averages
// in one result do not clash.
TVARNEXFieldDefinition AuxiliaryField(uint16_t number, const std::string& name, uint8_t type) {
  TVARNEXFieldDefinition d{};
  d.FieldNum = number;
  d.FieldName.Set(name + std::to_string(number));
  d.DataType = type;
  d.Hidden = 1;
  return d;
}

}  // namespace

// ---- Result and target tables -----------------------------------------------------------

void TVARNEXQueryManager::CloseResult() {
  // The members are cleared before anything is closed, so they never point at a cursor that is
  // being deleted.
  TVARNEXCursor* cursor = ResultCursor;
  TVARNEXDatabaseManager* database = ResultDatabaseManager;
  ResultCursor = nullptr;
  ResultDatabaseManager = nullptr;
  // An in-place result borrows the source table's cursor (PrepareLiveResult), which must not be
  // deleted here. The flag is therefore reset only after this test.
  if (cursor != nullptr && !InPlaceResult) {
    try {
      if (cursor->IsOpen()) cursor->CloseCursor(true);
    } catch (...) {
      // A failed close is recorded and goes no further, so the cursor is still deleted and the
      // database still closed.
      RecordSwallowedError("TVARNEXQueryManager::CloseResult: closing the result cursor");
    }
    delete cursor;
  }
  InPlaceResult = false;
  // The database goes last because the cursor was created on it.
  if (database != nullptr) database->SessionManager()->CloseDatabase(database, false);
}

// Chooses the database of the result table and creates a named cursor on it. An unnamed result
// becomes a temporary table in the session's private directory, a name with a database part goes
// there, and other names go to the statement's own database. The table itself is created later, by
// CreateResultTable.
void TVARNEXQueryManager::OpenResultCursor() {
  CloseResult();
  TVARNEXDatabaseManager* own = FOwner->DatabaseManager();
  if (own == nullptr) FOwner->ExecuteError("The statement has no database");
  TVARNEXSessionManager& session = *own->SessionManager();
  // A local source table record serves only to split ResultTableName into its database and table
  // parts.
  TVARNEXSourceTable target(this);
  target.SetTableName(ResultTableName);
  const bool temporary = ResultTableName.empty();
  if (temporary) {
    ResultDatabaseManager = session.OpenDatabase("", session.PrivateDirectory(), false, false, false);
  } else if (!target.DatabaseName().empty()) {
    std::string path = target.DatabaseName();
    std::string bare = path;
    // Backslashes are dropped for the comparison only, so \Memory and Memory both select the
    // in-memory database; a real path is opened from the unchanged text.
    bare.erase(std::remove(bare.begin(), bare.end(), '\\'), bare.end());
    if (SameTextValues(bare, "Memory")) ResultDatabaseManager = session.OpenDatabase("Memory", "", false, false, true);
    else ResultDatabaseManager = session.OpenDatabase("", path + "\\", false, false, false);
  } else {
    ResultDatabaseManager = session.OpenDatabase(own->Name(), own->Directory(), false, false, true);
  }
  // The database is open from here on, so a failure below has to close it again; CloseResult also
  // deletes the cursor if it exists by then.
  auto release = OnFailure([&] { CloseResult(); });
  ResultCursor = new TVARNEXCursor(ResultDatabaseManager);
  if (temporary) {
    const std::string name = ResultDatabaseManager->BareTableName(ResultDatabaseManager->GetTempTableName(), true);
    ResultCursor->SetTableName(name);
    ResultCursor->SetErrorTableName("query (" + name + ")");
  } else {
    ResultCursor->SetTableName(target.TableName());
  }
}

// ---- Result names ------------------------------------------------------------------------

std::string TVARNEXQueryManager::MakeResultName(const std::string& sourceName, const std::string& alias,
                                                TVARNEXResultCalculation calculation, size_t before) const {
  // An alias takes precedence over the generated name. Both are cut from the front when too long.
  const std::string base = !alias.empty() ? LastChars(alias, kMaxNameChars)
                                          : LastChars(CalculationName(calculation, sourceName), kMaxNameChars);
  // Only the first "before" columns are compared, because later ones do not have their final names
  // yet. The two system field names count as taken even for the first column, so an alias RecordID
  // becomes RecordID_1.
  auto taken = [&](const std::string& name) {
    if (SameTextValues(name, "RecordID") || SameTextValues(name, "RecordHash")) return true;
    for (size_t i = 0; i < before && i < ResultFields.size(); ++i)
      if (SameTextValues(ResultFields[i]->ResultName, name)) return true;
    return false;
  };
  if (!taken(base)) return base;
  // Three columns named Total become Total, Total_1 and Total_2.
  for (uint32_t n = 1;; ++n) {
    const std::string suffix = "_" + std::to_string(n);
    // The base gives way to the suffix: with "_1" a base of 60 bytes keeps its last 58, and the
    // name is 60 bytes again.
    const std::string name = LastChars(base, kMaxNameChars - suffix.size()) + suffix;
    if (!taken(name)) return name;
  }
}

// ---- Lookups ----------------------------------------------------------------------------

TVARNEXSourceTable* TVARNEXQueryManager::FindSourceTableByAlias(const std::string& alias) const {
  // An empty alias means the first source table, or null when the statement has none.
  if (alias.empty()) return SourceTables.empty() ? nullptr : SourceTables.front().get();
  return SourceTableByAlias(alias);
}

// Returns the first matching column, still owned by ResultFields. resultNum is written only on a
// match, so a caller must test the pointer before using it.
TVARNEXResultField* TVARNEXQueryManager::FindResultField(bool includeAggregates, const std::string& name,
                                                         uint16_t& resultNum, const std::string& alias) const {
  for (const auto& f : ResultFields) {
    if (!includeAggregates && (f->CalculationType != rcNone || f->IsAggregateExpression)) continue;
    bool match = false;
    // With an alias, only the source field name counts; without one, the result name matches too.
    // For T.Price AS Cost, both Price and Cost find the column, but with alias T only Price does.
    if (!alias.empty()) match = SameTextValues(f->AliasName, alias) && SameTextValues(f->FieldName(), name);
    else match = SameTextValues(f->FieldName(), name) || SameTextValues(f->ResultName, name);
    if (match) {
      resultNum = f->ResultNum;
      return f.get();
    }
  }
  return nullptr;
}

// Columns without a tree are passed over, and the first of several equal expressions is returned.
TVARNEXResultField* TVARNEXQueryManager::FindResultFieldByExpression(const TVARNEXExprToken* expression) const {
  for (const auto& f : ResultFields)
    if (f->ExpressionTokens && ExpressionsEqual(f->ExpressionTokens.get(), expression)) return f.get();
  return nullptr;
}

// Without an alias the tables are searched in list order and the first one that has the field
// wins. For "*" the first table the alias admits is returned with fieldNum 0, so only a null
// result means failure.
TVARNEXSourceTable* TVARNEXQueryManager::FindSourceTable(const std::string& alias, const std::string& fieldName,
                                                         uint16_t& fieldNum) const {
  fieldNum = 0;
  for (const auto& t : SourceTables) {
    if (!alias.empty() && !SameTextValues(t->AliasName(), alias)) continue;
    if (fieldName == "*") return t.get();
    if ((fieldNum = t->FindField(fieldName)) != 0) return t.get();
  }
  return nullptr;
}

// Makes the source table's own cursor show the select list of a live result. It needs a first
// source table with a cursor. The two vectors run in parallel, one entry per column, and the trees
// in them remain owned by ResultFields.
void TVARNEXQueryManager::BuildLiveFieldMapping() {
  TVARNEXSourceTable& source = *SourceTables.front();
  TVARNEXCursor& c = *source.Cursor;
  const std::string databaseOrigin =
      FOwner->DatabaseManager() ? FOwner->DatabaseManager()->Directory() : std::string();
  std::vector<TVARNEXFieldDefinition> definitions;
  std::vector<TVARNEXExprToken*> trees;
  for (const auto& f : ResultFields) {
    TVARNEXFieldDefinition d{};
    // A column without a source field number is mapped as an expression too.
    if (f->IsExpression || !f->FieldNum) {
      d = ResultFieldDefinition(*f, nullptr, databaseOrigin);
      d.ExpressionField = 1;
      trees.push_back(f->ExpressionTokens.get());
    } else {
      // Starting from a copy of the physical definition keeps the properties not replaced below.
      // Field 7 selected as the second column gets OriginFieldNum 7 and FieldNum 2.
      d = *c.GetPhysicalFieldDefinitionByNumber(f->FieldNum);
      d.FieldName.Set(f->ResultName);
      d.OriginFieldNum = f->FieldNum;
      d.FieldNum = f->ResultNum;
      d.FieldOrigin.Set((source.TableName() + "." + f->FieldName()).substr(0, 100));
      d.FieldDatabaseOrigin.Set(databaseOrigin.substr(0, 100));
      trees.push_back(nullptr);
    }
    definitions.push_back(d);
  }
  c.SetFieldMapping(uint16_t(definitions.size()), definitions, trees);
}

// ---- Resolution of the select list ------------------------------------------------------

void TVARNEXQueryManager::CheckStarAliases() {
  // A star stands for several columns and cannot carry one given name. This has to run while the
  // stars are still in the list, since ResolveResultFields replaces them.
  for (const auto& f : ResultFields)
    if (!f->IsExpression && f->FieldName() == "*" && !f->AutoResultName)
      VerifierError(f->ExpressionTokens.get(), "Invalid use of column correlation name " + f->ResultName);
}

// Turns the parsed select list into final columns: stars are expanded, then each expression is
// verified and its column typed, numbered and named. ORDER BY resolution and the result table rely
// on the numbers given here.
void TVARNEXQueryManager::ResolveResultFields() {
  // Hidden columns join the list first, so they are verified and numbered with the others and
  // count towards the limit.
  AppendHiddenResultFields();
  std::vector<TVARNEXSourceTable*> named;
  for (auto& t : SourceTables) named.push_back(t.get());
  // Stars list the tables by OutputOrder, which need not be the order of SourceTables; equal
  // values keep their list order.
  std::stable_sort(named.begin(), named.end(), [](auto* a, auto* b) { return a->OutputOrder < b->OutputOrder; });
  std::vector<std::unique_ptr<TVARNEXResultField>> resolved;
  for (auto& f : ResultFields) {
    // A star with a calculation stays a single column and is not expanded.
    if (f->IsExpression || f->FieldName() != "*" || f->CalculationType != rcNone) {
      resolved.push_back(std::move(f));
      continue;
    }
    TVARNEXExprToken* token = f->ExpressionTokens.get();
    bool found = false;
    for (TVARNEXSourceTable* source : named) {
      if (!f->AliasName.empty() && !SameTextValues(f->AliasName, source->AliasName())) continue;
      found = true;
      for (uint16_t k = 1; k <= source->Cursor->PhysicalFieldCount(); ++k) {
        const TVARNEXFieldDefinition* d = source->Cursor->GetPhysicalFieldDefinitionByPos(k);
        if (d->Hidden) continue;
        auto all = std::make_unique<TVARNEXResultField>(this);
        all->SetFieldName(d->FieldName.Get());
        all->AliasName = source->AliasName();
        all->ExpressionLiteral = all->FieldName();
        // Every new column needs its own copy of the star's token, because each record frees its
        // tree; a shared one would be freed more than once.
        all->ExpressionTokens.reset(CopyExpression(token));
        all->ExpressionTokens->SetFieldName(d->FieldName.Get());
        all->ExpressionTokens->SetSourceAlias(source->AliasName());
        resolved.push_back(std::move(all));
      }
    }
    // Reached when the star's alias names no source table. A matching table counts as found even
    // if all its fields are hidden.
    if (!found) {
      TVARNEXTokenTypeSet field;
      field.set(etFIELD);
      V().ExpectedTokenTypesError(token, field);
    }
  }
  ResultFields = std::move(resolved);
  // Checked after the expansion, since one star can add many columns. The error points at the
  // first column too many, the 1025th.
  if (ResultFields.size() > kMaxResultFields)
    VerifierError(ResultFields[kMaxResultFields]->ExpressionTokens.get(),
                  "Maximum number of columns (" + std::to_string(kMaxResultFields) + ") exceeded");

  TVARNEXExprVerifier& v = V();
  TVARNEXVerifyFieldEvent saved = v.OnVerifyField();
  // The verifier's field handler is replaced for this method only; the guard puts the saved one
  // back on every way out, errors included.
  v.SetOnVerifyField([this](TVARNEXExprToken* t) { return VerifySourceField(t); });
  TVARNEXScopeGuard restore([&] { v.SetOnVerifyField(std::move(saved)); });
  for (size_t k = 0; k < ResultFields.size(); ++k) {
    TVARNEXResultField& f = *ResultFields[k];
    TVARNEXExprToken* t = f.ExpressionTokens.get();
    // Untyped operands (the NULL of IS NULL) pass, as in WHERE; a bare NULL column is refused below.
    v.VerifyExpression(t, false, true, false);
    if (f.IsExpression && t->DataType() == 0)
      VerifierError(t, "Invalid column expression");
    int32_t size = t->DataSize();
    const bool bytes = IsBytesType(t->DataType());
    // Both limits mean 512 bytes of data, as a string's size includes one extra byte.
    if ((IsStringType(t->DataType()) && size > 513) || (bytes && size > 512))
      VerifierError(t, "Maximum field size (512) exceeded for column expression " + f.ExpressionLiteral);
    // An expression of unknown length gets the largest size, so that its values have room.
    if (IsStringType(t->DataType()) && size <= 1) size = 513;
    if (bytes && size == 0) size = 512;
    f.DataType = f.ResultDataType = t->DataType();
    f.SubType = f.ResultSubType = t->SubType();
    f.DataSize = f.ResultDataSize = uint16_t(std::min(size, 513));
    f.DataDecimals = f.ResultDataDecimals = t->DataDecimals();
    if (f.DataType == dtBlob) HasBlobFields = true;
    if (!f.IsExpression) {
      // The verifier has resolved the field by now. Taking over the table's alias lets an
      // unqualified column be found later by a qualified name, for example in ORDER BY.
      f.SourceTable = dynamic_cast<TVARNEXSourceTable*>(t->DataSource());
      f.FieldNum = t->FieldNumber();
      if (f.SourceTable) f.AliasName = f.SourceTable->AliasName();
    }
    // Result numbers are 1-based list positions. Passing k to MakeResultName compares the name
    // with the columns already finished.
    f.ResultNum = uint16_t(k + 1);
    f.ResultName = MakeResultName(f.IsExpression ? std::string() : f.FieldName(),
                                  f.AutoResultName ? std::string() : f.ResultName, rcNone, k);
    if (f.CalculationType != rcNone) ResolveAggregateColumn(f, k);
  }
  // Waits for the end of the loop, when every column has its number and name.
  if (HasAggregateCalcs) ReplaceAggregatesByFields();
}

// Replaces each ORDER BY item by the number of a result column, so ResolveResultFields must have
// run before.
void TVARNEXQueryManager::ResolveOrderByFields() {
  if (OrderByFields.size() > kMaxResultFields)
    VerifierError(OrderByFields[kMaxResultFields]->ExpressionTokens.get(),
                  "Maximum number of ORDER BY columns (" + std::to_string(kMaxResultFields) + ") exceeded");
  for (auto& o : OrderByFields) {
    TVARNEXExprToken* t = o->ExpressionTokens.get();
    const TVARNEXResultField* column = nullptr;
    if (t->TokenType() == etCONST) {
      // ORDER BY 2 takes the element at index 1; 0 or a number past the list leaves no column and
      // is reported.
      if (o->FieldNum >= 1 && o->FieldNum <= ResultFields.size()) column = ResultFields[o->FieldNum - 1].get();
      if (!column) V().ExpectedExpressionError(t, "column number");
      if (column->ResultDataType == dtBlob) VerifierError(t, "Invalid ORDER BY BLOB column number");
    } else {
      uint16_t number = 0;
      // Aggregate columns are excluded from the search by name, while the number form above
      // accepts them.
      column = FindResultField(false, o->FieldName, number, o->AliasName);
      if (!column) V().ExpectedExpressionError(t, "column name");
      if (column->ResultDataType == dtBlob) VerifierError(t, "Invalid ORDER BY BLOB column name");
    }
    // CreateResultTable uses this number as a key field of the primary index.
    o->FieldNum = column->ResultNum;
  }
}

// ---- The result table of a canned SELECT -----------------------------------------------------

void TVARNEXQueryManager::CreateResultTable() {
  // OpenResultCursor must have run, and the columns must be resolved. Old definitions go first
  // because the new ones are appended and counted.
  ClearDefinitions();
  TVARNEXSessionManager& session = *ResultDatabaseManager->SessionManager();
  const std::string databaseOrigin =
      FOwner->DatabaseManager() ? FOwner->DatabaseManager()->Directory() : std::string();
  auto add = [&](const TVARNEXFieldDefinition& d) {
    // Working columns count as well: 1024 selected columns with one average already exceed the
    // limit.
    if (FieldDefinitions.size() >= kMaxResultFields)
      FOwner->ExecuteError("Maximum number of columns (" + std::to_string(kMaxResultFields) + ") exceeded");
    FieldDefinitions.push_back(d);
    ++FieldCount;
  };
  if (IdentityOnly) {
    TVARNEXFieldDefinition d{};
    d.FieldNum = 1;
    d.FieldName.Set("Identity");
    d.DataType = dtInteger;
    add(d);
  } else {
    std::vector<TVARNEXResultField*> columns;
    for (auto& f : ResultFields) columns.push_back(f.get());
    // Columns are laid out by result number, so the working columns can take the numbers after
    // them.
    std::stable_sort(columns.begin(), columns.end(),
                     [](const TVARNEXResultField* a, const TVARNEXResultField* b) { return a->ResultNum < b->ResultNum; });
    for (TVARNEXResultField* f : columns) add(ResultFieldDefinition(*f, f->SourceTable, databaseOrigin));
    for (TVARNEXResultField* f : columns) {
      if (f->CalculationType == rcAvg) {
        // With three selected columns and a 32-bit average among them, the count becomes field 4
        // and the wide sum field 5. The column keeps both numbers to find them again.
        f->CountNum = uint16_t(FieldCount + 1);
        add(AuxiliaryField(f->CountNum, "Sys__Avg__Count", dtInteger));
        // A 32-bit average sums in 64 bits beside its column.
        if (NeedsWideAverageSum(*f)) {
          f->SumNum = uint16_t(FieldCount + 1);
          add(AuxiliaryField(f->SumNum, "Sys__Avg__Sum", dtLargeInt));
        }
      } else if (f->CalculationType == rcStdDev) {
        f->CountNum = uint16_t(FieldCount + 1);
        add(AuxiliaryField(f->CountNum, "Sys__StdDev__Count", dtInteger));
        f->SumNum = uint16_t(FieldCount + 1);
        add(AuxiliaryField(f->SumNum, "Sys__StdDev__Sum", dtFloat));
      }
    }
    // One mark column, placed after all others, serves the whole result however many INTERSECT
    // queries are merged.
    const bool intersect = std::any_of(MergeQueries.begin(), MergeQueries.end(), [](const auto& m) {
      return m->MergeType == TVARNEXMergeType::mtIntersect || m->MergeType == TVARNEXMergeType::mtIntersectAll;
    });
    if (intersect) add(AuxiliaryField(uint16_t(FieldCount + 1), "Sys__Intersect__Mark", dtBoolean));
  }

  // Index 0: the ORDER BY columns, or the GROUP BY columns, then the record ID.
  TVARNEXIndexDefinition& primary = IndexDefinitions[0];
  primary = TVARNEXIndexDefinition{};
  primary.KeyUnique = 1;
  primary.KeyCompressionType = 3;
  uint8_t keys = 0;
  const bool grouped = GroupedResult && !GroupByFields.empty();
  if (OrderedResult && !OrderByFields.empty()) {
    bool allDescending = true;
    for (const auto& o : OrderByFields) {
      // Stopping here leaves a place for the record ID; ORDER BY items beyond the limit do not
      // enter the key.
      if (keys >= kMaxOrderKeyFields) break;
      primary.KeyDescendingFields[keys] = o->Descending ? 1 : 0;
      allDescending = allDescending && o->Descending;
      primary.KeyFields[keys++] = o->FieldNum;
    }
    primary.KeyCaseInsensitive = OrderByCaseInsensitive ? 1 : 0;
    // Set only when all items descend: A DESC, B gives the field flags 1 and 0 and leaves this at
    // 0.
    primary.KeyDescending = allDescending ? 1 : 0;
  } else if (grouped) {
    for (const auto& g : GroupByFields)
      if (keys < kMaxOrderKeyFields) primary.KeyFields[keys++] = g->FieldNum;
  }
  // The key is unique, so the record ID is what lets rows with equal ORDER BY or GROUP BY values
  // stand side by side. Without either clause it is the whole key.
  primary.KeyFields[keys++] = RecordIDFieldNum;
  primary.KeyFieldCount = keys;
  if (grouped) {
    // The count is raised before it is used, so slot 0 stays with the primary index. Groups get an
    // index of their own because the primary one may follow ORDER BY instead.
    TVARNEXIndexDefinition& group = IndexDefinitions[size_t(++IndexCount)];
    group.IndexName.Set("GroupBy");
    group.KeyCompressionType = 3;
    for (const auto& g : GroupByFields)
      if (group.KeyFieldCount < MaxKeyFields) group.KeyFields[group.KeyFieldCount++] = g->FieldNum;
  }
  if (DistinctResult) {
    // One key field is enough for any number of columns, as the index holds the record hash. It is
    // not marked unique, so it does not itself refuse a second row with the same hash.
    TVARNEXIndexDefinition& distinct = IndexDefinitions[size_t(++IndexCount)];
    distinct.IndexName.Set("Distinct");
    distinct.KeyCompressionType = 1;
    distinct.KeyFieldCount = 1;
    distinct.KeyFields[0] = RecordHashFieldNum;
  }

  TVARNEXCursor& c = *ResultCursor;
  c.Exclusive = true;
  c.Temporary = ResultTableName.empty();
  c.ResultSet = true;
  c.SuppressTriggers = true;
  // Has to follow the last field and index definition, as the page size is computed from them.
  const int32_t pageSize = TVARNEXCursor::GetMaxPageSize(FieldCount, FieldDefinitions, IndexCount, IndexDefinitions);
  // A password the session already holds is neither added nor removed. One added here is taken out
  // again by the guard, also when CreateTable fails.
  const bool addPassword = Encrypted && !session.CheckForPassword(EncryptionPassword);
  if (addPassword) session.AddPassword(EncryptionPassword);
  TVARNEXScopeGuard forget([&] {
    if (addPassword) session.DeletePassword(EncryptionPassword);
  });
  c.CreateTable(LocaleID, uint16_t(UserMajorVersion), uint16_t(UserMinorVersion), Encrypted, EncryptionPassword,
                Description, pageSize, BlobBlockSize, -1, nullptr, TVARNEXCharSet{}, TVARNEXCharSet{}, true, FieldCount,
                FieldDefinitions, IndexCount, IndexDefinitions, true);
  forget.Run();
}

}  // namespace varnex
