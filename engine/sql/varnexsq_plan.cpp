// Query plans: the plan's frame (header with the masked SQL text, footer with rows and
// seconds), the tables involved, the result set lines and the scan and join sections, and
// the wrapping of plan items at 80 columns.
#include <algorithm>
#include <charconv>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/sql/varnexsq_querymanager.h"
#include "engine/sql/varnexsq_statement.h"
#include "engine/support/varnexlb_exprtree.h"
#include "engine/support/varnexlb_format.h"
#include "engine/support/varnexlb_text.h"

namespace varnex {

namespace {

// Shared by the rulers and the wrapping, so a ruler is as wide as the longest wrapped line that
// could be broken.
constexpr size_t kPlanWidth = 80;

const std::string& Ruler(char c) {
  // Built on the first call and kept for the program's lifetime, so returning a reference is
  // valid. A character other than '=' gives dashes.
  static const std::string equals(kPlanWidth, '='), dashes(kPlanWidth, '-');
  return c == '=' ? equals : dashes;
}

std::string TrimRight(std::string text) {
  // Text made up of blanks alone ends up empty; the emptiness test has to precede back().
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.pop_back();
  return text;
}

// One line of at most width characters, broken after the last space, comma or hyphen that
// stands outside quotes (a breaking space is dropped); a word longer than the line stays whole.
void WrapLine(const std::string& line, size_t width, std::string& out) {
  size_t start = 0;
  // start does not pass line.size(), so the unsigned subtraction cannot wrap.
  while (line.size() - start > width) {
    size_t cut = std::string::npos;
    // Starts unquoted for each output line. That holds because a cut is taken outside quotes, so
    // the rest of the line begins outside them too.
    char quote = 0;
    // Within the width the scan goes on and keeps the latest break. Past the width it continues
    // just until a first break turns up, which is how an overlong word or quoted text stays in one
    // piece.
    for (size_t k = start; k < line.size() && (k - start < width || cut == std::string::npos); ++k) {
      const char c = line[k];
      if (quote) {
        if (c == quote) quote = 0;
        continue;
      }
      // A separator at the very start is not taken as a break, so each pass moves past at least
      // one more character.
      if (c == '\'' || c == '"') quote = c;
      else if ((c == ' ' || c == ',' || c == '-') && k > start) cut = k;
      if (cut != std::string::npos && k - start >= width) break;
    }
    // No break in the whole remainder: it goes out unbroken through the final append.
    if (cut == std::string::npos) break;
    // A comma or hyphen stays at the end of the line, a space is dropped. At width 80, a comma at
    // offset 70 gives a line of 71 characters, a space there one of 70, and both continue from
    // offset 71. Further spaces around the cut are removed too.
    size_t end = cut + 1, next = cut + 1;
    if (line[cut] == ' ') end = cut;
    while (end > start && line[end - 1] == ' ') --end;
    while (next < line.size() && line[next] == ' ') ++next;
    out.append(line, start, end - start);
    out += "\r\n";
    start = next;
  }
  out.append(line, start, std::string::npos);
}

}  // namespace

// Wraps each input line on its own and joins the results with CRLF, whichever line ending came in.
// Empty lines are kept, and a final line break yields a final CRLF.
std::string TVARNEXQueryManager::WrapPlanText(const std::string& text) {
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t end = text.find_first_of("\r\n", start);
    WrapLine(text.substr(start, end == std::string::npos ? std::string::npos : end - start), kPlanWidth, out);
    if (end == std::string::npos) break;
    start = end + 1;
    // CR followed by LF is one line end; taken separately they would add an empty line.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    out += "\r\n";
  }
  return out;
}

// Climbs the ParentQuery chain, so a sub-query at any depth reaches the outermost query.
TVARNEXQueryManager* TVARNEXQueryManager::PlanRoot() {
  TVARNEXQueryManager* root = this;
  while (root->ParentQuery) root = root->ParentQuery;
  return root;
}

// The root's flag decides for the whole tree; a nested query's own GeneratePlan is not consulted.
bool TVARNEXQueryManager::PlanRequested() { return PlanRoot()->GeneratePlan; }

void TVARNEXQueryManager::WritePlanHeader() {
  if (!PlanRequested()) return;
  const bool merged = MergeType != TVARNEXMergeType::mtNone;
  // True for the outermost statement, which gets the '=' frame. Merged queries and sub-queries get
  // dashes, and a merged query is titled by its merge type even if it also has a parent.
  const bool own = !ParentQuery && !merged;
  const char rule = own ? '=' : '-';
  AddPlanLine(Ruler(rule));
  AddPlanLine(own ? "SQL statement (Executed with 4.49 Build 4)" : merged ? std::string(MergeTypeToString(MergeType)) + " query" : "Sub-query");
  AddPlanLine(Ruler(rule));
  AddPlanLine("");
  // The outermost query shows the owning statement's text if it has an owner; the others show
  // their own part.
  const std::string text = own && FOwner ? FOwner->StatementText() : StatementText;
  // Masking comes before the text enters the plan, so the plan receives the masked form.
  AddPlanLine(MaskSQLSecrets(TrimRight(text)));
  AddPlanLine("");
}

void TVARNEXQueryManager::WritePlanTables() {
  if (!PlanRequested() || SourceTables.empty()) return;
  AddPlanLine("Tables Involved");
  AddPlanLine("---------------");
  AddPlanLine("");
  // Sorts a list of pointers and leaves SourceTables alone, because WriteResultSetPlan takes its
  // first entry as the driving table. The stable sort keeps tables with equal OutputOrder in their
  // existing sequence.
  std::vector<const TVARNEXSourceTable*> tables;
  for (const auto& t : SourceTables) tables.push_back(t.get());
  std::stable_sort(tables.begin(), tables.end(), [](auto* a, auto* b) { return a->OutputOrder < b->OutputOrder; });
  for (const TVARNEXSourceTable* t : tables) {
    // Either the table's own flag or its open cursor's is enough for "exclusive". A table without
    // a cursor is listed with 0 rows.
    const bool exclusive = t->Exclusive || (t->Cursor && t->Cursor->Exclusive);
    const int32_t rows = t->Cursor ? t->Cursor->TotalRecordCount() : 0;
    AddPlanLine(t->TableName() + " (" + t->AliasName() + ") table opened " + (exclusive ? "exclusive" : "shared") +
                ", has " + std::to_string(rows) + " rows");
  }
  AddPlanLine("");
}

void TVARNEXQueryManager::WriteResultSetPlan() {
  if (!PlanRequested() || SourceTables.empty()) return;
  const TVARNEXSourceTable& first = *SourceTables.front();
  // Position 0 stands for the primary index. The same wording is used if the cursor or the index
  // definition is not there.
  auto indexLine = [&](uint8_t position) {
    const TVARNEXIndexDefinition* d = first.Cursor ? first.Cursor->GetIndexDefinition(position) : nullptr;
    if (position != 0 && d)
      return "Result set will be ordered by the secondary index " + d->IndexName.Get() + " for the table " +
             first.TableName();
    return "Result set will be ordered by the primary index for the table " + first.TableName();
  };
  AddPlanLine("Result Set Generation");
  AddPlanLine("---------------------");
  AddPlanLine("");
  // A live result ends the section here, so the grouping, distinct, ordering and merge lines below
  // belong to canned results.
  if (InPlaceResult) {
    const bool nested = ParentQuery != nullptr || MergeType != TVARNEXMergeType::mtNone;
    AddPlanLine("Result set will be live");
    AddPlanLine("");
    AddPlanLine("Result set will consist of one or more rows");
    AddPlanLine("");
    if (nested) AddPlanLine("Result set will be in physical record order for the table " + first.TableName());
    else AddPlanLine(indexLine(OrderedResult && OrderByExistingIndex ? OrderByIndexPos : 0));
    AddPlanLine("");
    return;
  }
  AddPlanLine("Result set will be canned");
  AddPlanLine("");
  auto columnName = [&](uint16_t number) {
    const TVARNEXFieldDefinition* d = ResultCursor ? ResultCursor->GetPhysicalFieldDefinitionByNumber(number) : nullptr;
    // An unknown field number, or no result cursor, gives an empty name instead of a null access.
    return d ? d->FieldName.Get() : std::string();
  };
  // The order of the tests matters: the single grouped row comes first because it is grouped as
  // well, and DISTINCT is reported just for ungrouped results.
  if (GroupedResult && SingleRowResult) {
    AddPlanLine("Result set will consist of one grouped row");
    AddPlanLine("");
  } else if (GroupedResult) {
    AddPlanLine("Result set will consist of one or more grouped rows");
    AddPlanLine("");
    AddPlanLine("Result set will be grouped by the following column(s) using a temporary index:");
    AddPlanLine("");
    for (const auto& g : GroupByFields) AddPlanLine(columnName(g->FieldNum));
    AddPlanLine("");
    if (HasHavingExpression && HavingExpressionTokens) {
      AddPlanLine("The expression:");
      AddPlanLine("");
      // Prefers the stored HAVING text and rebuilds it from the tokens if there is none.
      AddPlanLine(HavingText.empty() ? ExpressionToString(HavingExpressionTokens.get()) : HavingText);
      AddPlanLine("");
      AddPlanLine("will be applied to each grouped row in the result set after the result set is generated");
      AddPlanLine("");
    }
  } else if (DistinctResult) {
    AddPlanLine("Result set will consist of one or more distinct rows");
    AddPlanLine("");
    AddPlanLine("Duplicate result set rows will be removed using a temporary index on all of the result set columns");
    AddPlanLine("");
  } else {
    AddPlanLine("Result set will consist of one or more rows");
    AddPlanLine("");
  }
  // An existing index takes precedence over the column list. The grouping's order is reported
  // last, if neither ORDER BY case applied.
  if (OrderedResult && OrderByExistingIndex) {
    AddPlanLine(indexLine(OrderByIndexPos));
    AddPlanLine("");
  } else if (OrderedResult && !OrderByFields.empty()) {
    AddPlanLine(std::string("Result set will be ordered by the following column(s) using a ") +
                (OrderByCaseInsensitive ? "case-insensitive" : "case-sensitive") + " temporary index:");
    AddPlanLine("");
    // The columns and directions come from the key at index position 0 of the result cursor.
    // Without that definition the loop does not run and the heading stands alone.
    const TVARNEXIndexDefinition* key = ResultCursor ? ResultCursor->GetIndexDefinition(0) : nullptr;
    for (int k = 0; key && k < key->KeyFieldCount; ++k) {
      const uint16_t field = key->KeyFields[k];
      // The record ID and record hash are internal key parts, not columns of the query, so they
      // are not listed.
      if (field == RecordIDFieldNum || field == RecordHashFieldNum) continue;
      AddPlanLine(columnName(field) + " " + (key->KeyDescendingFields[k] ? "DESC" : "ASC"));
    }
    AddPlanLine("");
  } else if (GroupedResult && !SingleRowResult) {
    AddPlanLine("Result set will be ordered by the temporary index created for the grouping");
    AddPlanLine("");
  }
  if (!MergeQueries.empty()) {
    AddPlanLine("Result set will be merged with another result set by the UNION, INTERSECT, or EXCEPT operations, and "
                "any distinct merging will use a temporary index");
    AddPlanLine("");
  }
}

void TVARNEXQueryManager::WriteScanAndJoinPlan() {
  if (!PlanRequested()) return;
  // Written for any query type that has scan expressions; the join section below has stricter
  // conditions.
  if (HasScanExpressions && ScanExpressionTokens) {
    AddPlanLine("Scan Expression Execution");
    AddPlanLine("-------------------------");
    AddPlanLine("");
    AddPlanLine("The expression:");
    AddPlanLine("");
    AddPlanLine(ExpressionToString(ScanExpressionTokens.get()));
    AddPlanLine("");
    AddPlanLine("is UN-OPTIMIZED and will be applied to each candidate row in the result set as the result set is "
                "generated");
    AddPlanLine("");
  }
  // A join section needs a SELECT with a canned result and at least two source tables.
  if (QueryType != qtSelect || InPlaceResult || SourceTables.size() < 2) return;
  AddPlanLine("Join Execution");
  AddPlanLine("--------------");
  AddPlanLine("");
  if (JoinOptimizeCosts) {
    AddPlanLine("Costs ARE being taken into account when executing this join");
    AddPlanLine("Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to stop "
                "considering costs when optimizing this join");
  } else {
    AddPlanLine("Costs ARE NOT being taken into account when executing this join");
    AddPlanLine("Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to consider "
                "costs when optimizing this join");
  }
  AddPlanLine("");
}

void TVARNEXQueryManager::WriteSubQueryPlan(const TVARNEXExprToken* condition, bool rewritten,
                                            TVARNEXOptimizeLevel level, int64_t cost) {
  if (!PlanRequested()) return;
  AddPlanLine("Sub-Query Execution");
  AddPlanLine("-------------------");
  AddPlanLine("");
  AddPlanLine("The expression:");
  AddPlanLine("");
  AddPlanLine(ExpressionToString(condition));
  AddPlanLine("");
  // With rewritten set and a cost of 1024, the line starts "has been rewritten and is", continues
  // with the level's text and ends "and is estimated to cost 1024 bytes per candidate row".
  AddPlanLine(std::string(rewritten ? "has been rewritten and is " : "is ") + std::string(OptimizeLevelToString(level)) +
              " and is estimated to cost " + std::to_string(cost) + " bytes per candidate row");
  AddPlanLine("");
}

void TVARNEXQueryManager::WritePlanFooter() {
  if (!PlanRequested()) return;
  // Nested and merged queries close with a plain ruler; the row count and time are reported once,
  // for the outermost statement.
  if (ParentQuery || MergeType != TVARNEXMergeType::mtNone) {
    AddPlanLine(Ruler('-'));
    AddPlanLine("");
    return;
  }
  char digits[64];
  // Fixed format without a precision writes the fewest digits that read back as the same value, so
  // 0.25 gives "0.25" and not an exponent form.
  const auto written = std::to_chars(digits, digits + sizeof digits, ExecutionTime, std::chars_format::fixed);
  // If the number did not fit in the buffer, the text of the seconds is left empty.
  std::string seconds(digits, written.ec == std::errc() ? written.ptr : digits);
  // to_chars ignores the locale and writes '.', so this one replacement is enough to apply the
  // configured separator.
  std::replace(seconds.begin(), seconds.end(), '.', FormatSettings().DecimalSeparator);
  AddPlanLine(Ruler('='));
  AddPlanLine(">>>>> " + std::to_string(RowsAffected) + " rows affected in " + seconds + " seconds");
  AddPlanLine(Ruler('='));
}

}  // namespace varnex
