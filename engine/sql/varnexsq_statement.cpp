/*
 * Parses and prepares one SQL statement and ties it to its database. Parsing calls back through
 * the installed expression services, where a layer added here answers for statements, sub-selects
 * and source tables and passes other requests down. Each parse starts from a reset and a fresh
 * query manager; preparation then gives that manager its database, and the statement text is
 * stored last, so a failed prepare leaves nothing to execute. A statement made over a database
 * holds one use of it, given back by the destructor or by a reset that comes from the database
 * itself.
 */
#include "engine/sql/varnexsq_statement.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_database.h"
#include "engine/storage/varnexen_errors.h"

#include "engine/support/varnexlb_errorhook.h"
#include "engine/support/varnexlb_exprservices.h"

namespace varnex {

namespace {

// Forwards everything to the services installed before, except what belongs to SQL
// statements.
class TVARNEXSQLExprServices final : public TVARNEXExprServices {
 public:
  explicit TVARNEXSQLExprServices(TVARNEXExprServices* next) : FNext(next) {}

  const TVARNEXFunctionDefinition* FunctionDefinitionByName(const std::string& name) override {
    return FNext->FunctionDefinitionByName(name);
  }
  TVARNEXFunctionSignature DescribeFunction(const TVARNEXFunctionDefinition* d) override {
    return FNext->DescribeFunction(d);
  }
  void CustomFunction(const std::string& upperName, int paramCount, const void* params,
                      const uint8_t* paramDefinitions, uint8_t resultType, uint8_t resultSubType,
                      std::vector<uint8_t>& result) override {
    FNext->CustomFunction(upperName, paramCount, params, paramDefinitions, resultType, resultSubType, result);
  }
  std::string DataExtension() override { return FNext->DataExtension(); }
  int32_t DefaultDataSize(uint8_t dataType, uint8_t subType) override {
    return FNext->DefaultDataSize(dataType, subType);
  }
  // The owner is recognised by its dynamic type, so a null or foreign owner falls through to the
  // next layer.
  bool IsStatementOwner(TVARNEXBaseObject* owner) override {
    return dynamic_cast<TVARNEXStatementManager*>(owner) != nullptr || FNext->IsStatementOwner(owner);
  }
  // Call order is parameter order: each token goes to the end of the statement's list, and the
  // values are later matched to the tokens by that index.
  void AddConstantParameter(TVARNEXBaseObject* owner, TVARNEXExprToken* parameter) override {
    if (auto* s = dynamic_cast<TVARNEXStatementManager*>(owner)) s->AddConstantParameter(parameter);
    else FNext->AddConstantParameter(owner, parameter);
  }
  // Needs both a statement as owner and a query as context; if either cast fails, the sub-query
  // belongs to another layer.
  TVARNEXBaseObject* ParseSubQuery(TVARNEXExprParser& parser, TVARNEXBaseObject* owner,
                                   TVARNEXBaseObject* objectContext) override {
    auto* statement = dynamic_cast<TVARNEXStatementManager*>(owner);
    auto* outer = dynamic_cast<TVARNEXQueryManager*>(objectContext);
    if (statement == nullptr || outer == nullptr) return FNext->ParseSubQuery(parser, owner, objectContext);
    auto* query = new TVARNEXQueryManager(statement);
    query->WantLiveResult = true;
    query->SubSelectType = stSubSelect;
    // The new query is handed to the outer one before it is parsed, so it is already attached
    // there if ParseQuery throws. The parser's context moves to it before its text is read.
    outer->AddSubQuery(query);
    parser.SetObjectContext(query);
    query->ParseQuery(outer);
    return query;
  }
  std::string SubQueryText(TVARNEXBaseObject* subQuery) override {
    if (auto* q = dynamic_cast<TVARNEXQueryManager*>(subQuery)) return q->StatementText;
    return FNext->SubQueryText(subQuery);
  }
  bool SubSelectHasRows(TVARNEXBaseObject* subQuery, TVARNEXExprToken* node) override {
    if (auto* q = dynamic_cast<TVARNEXQueryManager*>(subQuery)) {
      return q->SubSelectHolds(node);
    }
    return FNext->SubSelectHasRows(subQuery, node);
  }
  // The table goes to the statement's top query, whichever query is being verified, and is named
  // but not opened here. The returned pointer survives growth of the list, which moves the owning
  // pointers and not the tables.
  TVARNEXBaseObject* AddExtraTable(TVARNEXBaseObject* verifierOwner, const std::string& tableName) override {
    auto* statement = dynamic_cast<TVARNEXStatementManager*>(verifierOwner);
    if (statement == nullptr || statement->QueryManager() == nullptr)
      return FNext->AddExtraTable(verifierOwner, tableName);
    TVARNEXQueryManager* query = statement->QueryManager();
    query->ExtraTables.push_back(std::make_unique<TVARNEXSourceTable>(query));
    query->ExtraTables.back()->SetTableName(tableName);
    return query->ExtraTables.back().get();
  }
  // A source table's words are matched by its cursor.
  bool TextSearch(TVARNEXBaseObject* d, const TVARNEXExprToken& c, const std::string& s) override {
    // The cursor takes the table's place in the call down, because the next layer is asked about
    // cursors. A table not yet opened has none and matches nothing.
    if (auto* t = dynamic_cast<TVARNEXSourceTable*>(d)) return t->Cursor && FNext->TextSearch(t->Cursor, c, s);
    return FNext->TextSearch(d, c, s);
  }
  int32_t TextOccurs(TVARNEXBaseObject* d, const TVARNEXExprToken& c, const std::string& s) override {
    if (auto* t = dynamic_cast<TVARNEXSourceTable*>(d)) return t->Cursor ? FNext->TextOccurs(t->Cursor, c, s) : 0;
    return FNext->TextOccurs(d, c, s);
  }
  int32_t LastAutoIncID(TVARNEXBaseObject* d) override {
    if (auto* t = dynamic_cast<TVARNEXSourceTable*>(d)) return t->Cursor ? t->Cursor->LastAutoIncID() : 0;
    return FNext->LastAutoIncID(d);
  }
  std::string DataSourceTableName(TVARNEXBaseObject* d) override {
    if (auto* t = dynamic_cast<TVARNEXSourceTable*>(d)) return t->TableName();
    return FNext->DataSourceTableName(d);
  }

 private:
  TVARNEXExprServices* FNext;
};

}  // namespace

// The lock keeps two threads from both finding the layer absent and stacking it twice. The test
// looks at the topmost services: if others have been set over the SQL layer since, a new one goes
// on top and forwards to them.
void InstallSQLExprServices() {
  static std::mutex section;
  std::lock_guard<std::mutex> lock(section);
  TVARNEXExprServices& current = ExprServices();
  if (dynamic_cast<TVARNEXSQLExprServices*>(&current) != nullptr) return;
  // Kept for the process: installed services must outlive every parse.
  static std::vector<std::unique_ptr<TVARNEXSQLExprServices>> installed;
  installed.push_back(std::make_unique<TVARNEXSQLExprServices>(&current));
  SetExprServices(installed.back().get());
}

// Parser and verifier both get this statement as owner, which is how the expression services find
// their way back to it.
TVARNEXStatementManager::TVARNEXStatementManager(std::string databaseName)
    : FDatabaseName(std::move(databaseName)),
      FParser(std::make_unique<TVARNEXExprParser>(this)),
      FVerifier(std::make_unique<TVARNEXExprVerifier>(this)) {
  InstallSQLExprServices();
}

TVARNEXStatementManager::~TVARNEXStatementManager() {
  // Leaving the list comes first, so a reset of the database no longer reaches an object that is
  // being destroyed.
  if (FDatabase) FDatabase->RemoveStatementManager(this);
  // The query's cursors go before the database can.
  Reset();
  if (FHoldsDatabase) {
    // Cleared before the close, so the same use cannot be given back a second time. Errors are
    // recorded and go no further, because an exception leaving a destructor ends the process.
    FHoldsDatabase = false;
    try {
      FDatabase->SessionManager()->CloseDatabase(FDatabase, false);
    } catch (...) {
      RecordSwallowedError("TVARNEXStatementManager::~TVARNEXStatementManager: closing the database");
    }
  }
}

void TVARNEXStatementManager::Reset() {
  // Reset by its database, which is going away: the use is given back, never closed again.
  if (FHoldsDatabase && FDatabase->Resetting) {
    FHoldsDatabase = false;
    FDatabase->DecUseCount();
  }
  FStatementText.clear();
  FMaskedStatementText.clear();
  // These pointers lead into the query manager's trees, so the list is emptied before the trees
  // are freed.
  FConstantParameters.clear();
  FQueryManager.reset();
  FStatementType = 0;
  // A parse that threw may have skipped its LeaveNesting calls; without this the next statement
  // would start with part of its depth used up.
  FNesting = 0;
}

void TVARNEXStatementManager::EnterNesting() {
  if (++FNesting > kMaxQueryNesting) {
    // The refused level is taken back before the error is raised, so a failed entry needs no
    // LeaveNesting.
    --FNesting;
    FParser->GeneralError("Statement nested too deeply");
  }
}

std::string TVARNEXStatementManager::Rest() const {
  return FParser->TextRange(RestOffset(), int32_t(FParser->Expression().size()));
}

uint8_t TVARNEXStatementManager::ParseStatement(const std::string& text, uint32_t lineOffset,
                                                int32_t columnOffset) {
  Reset();
  InstallSQLExprServices();
  // Both objects report under the same code and database name, whether the parser or the verifier
  // finds the error. The table name is blanked so that none is carried over from an earlier
  // statement.
  for (TVARNEXErrorSettings* s : {static_cast<TVARNEXErrorSettings*>(FParser.get()),
                                  static_cast<TVARNEXErrorSettings*>(FVerifier.get())}) {
    s->SetErrorCode(VARNEX_SQLPARSE_ERROR);
    s->SetErrorDBName(FDatabaseName);
    s->SetErrorTableName("");
    s->SetErrorContext("SQL statement");
  }
  FQueryManager = std::make_unique<TVARNEXQueryManager>(this);
  FParser->SetObjectContext(FQueryManager.get());
  FParser->SetExpression(text, lineOffset, columnOffset);
  // Loads the first token, so ParseQuery starts on a current one. The null argument marks a query
  // without an outer query.
  FParser->NextToken();
  FQueryManager->ParseQuery(nullptr);
  // Set after the parse has succeeded; after an error the type stays 0 from Reset.
  FStatementType = FQueryManager->QueryType;
  return FStatementType;
}

}  // namespace varnex

// ---- The statement's database -------------------------------------------------------------

namespace varnex {

namespace {

// Plain ASCII comparison, independent of the locale; any other byte ends a word.
bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The word must be given in capitals, since just the text's side is converted. Neighbours count:
// at offset 1 of "XENCRYPTED" the answer is false because of the X before it.
bool WordAt(const std::string& text, size_t i, const char* word) {
  const size_t n = std::strlen(word);
  if (i + n > text.size() || (i > 0 && IsNameChar(text[i - 1])) || (i + n < text.size() && IsNameChar(text[i + n])))
    return false;
  for (size_t k = 0; k < n; ++k)
    if (std::toupper(static_cast<unsigned char>(text[i + k])) != word[k]) return false;
  return true;
}

// Past blanks and comments from i.
size_t SkipBlanks(const std::string& text, size_t i) {
  // Loops because blanks and comments may alternate. The offset may equal the text's size, where
  // compare sees an empty piece and the offset is returned; an unclosed block comment runs to the
  // end.
  for (;;) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (text.compare(i, 2, "--") == 0) {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (text.compare(i, 2, "/*") == 0) {
      const size_t end = text.find("*/", i + 2);
      i = end == std::string::npos ? text.size() : end + 2;
    } else {
      return i;
    }
  }
}

// The end of the quoted text starting at i (doubled quotes stay inside).
size_t QuotedEnd(const std::string& text, size_t i) {
  // A bracketed name ends at the first "]", without doubling. For 'it''s' from offset 0, the quote
  // at 3 is followed by another at 4, both are passed, and the one at 6 ends the text with result
  // 7. Unclosed text ends at the text's size.
  const char quote = text[i] == '[' ? ']' : text[i];
  for (size_t k = i + 1; k < text.size(); ++k) {
    if (text[k] != quote) continue;
    if (quote != ']' && k + 1 < text.size() && text[k + 1] == quote) {
      ++k;
      continue;
    }
    return k + 1;
  }
  return text.size();
}

}  // namespace

std::string MaskSQLSecrets(const std::string& text) {
  // Only an ENCRYPTED WITH literal is masked: without the word anywhere the text stays as it is.
  bool encrypted = false;
  for (size_t i = 0; i < text.size() && !encrypted; ++i)
    encrypted = std::toupper(static_cast<unsigned char>(text[i])) == 'E' && WordAt(text, i, "ENCRYPTED");
  if (!encrypted) return text;
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // Quoted text and comments are copied whole, so the words ENCRYPTED WITH inside them start no
    // masking.
    if (c == '\'' || c == '"' || c == '[') {
      const size_t end = QuotedEnd(text, i);
      out.append(text, i, end - i);
      i = end;
    } else if (text.compare(i, 2, "--") == 0 || text.compare(i, 2, "/*") == 0) {
      const size_t end = SkipBlanks(text, i);
      out.append(text, i, end - i);
      i = end;
    } else if (WordAt(text, i, "ENCRYPTED")) {
      // 9 is the length of ENCRYPTED, and 4 below that of WITH. Blanks and comments between the
      // words are skipped for the test but still copied to the output.
      size_t k = SkipBlanks(text, i + 9);
      if (!WordAt(text, k, "WITH")) {
        out.append(text, i, 9);
        i += 9;
        continue;
      }
      k = SkipBlanks(text, k + 4);
      out.append(text, i, k - i);
      i = k;
      if (i < text.size() && (text[i] == '\'' || text[i] == '"')) {
        // ENCRYPTED WITH 'abc' becomes ENCRYPTED WITH '***', whatever the literal's length.
        // Masking the result again changes nothing, so texts may pass through here more than once.
        // An unclosed literal is dropped up to the end of the text.
        out += std::string(1, text[i]) + "***" + text[i];
        i = QuotedEnd(text, i);
      }
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// A null database gives a statement that can parse but that PrepareStatement refuses.
TVARNEXStatementManager::TVARNEXStatementManager(TVARNEXDatabaseManager* database)
    : TVARNEXStatementManager(database ? database->ProperDatabaseName() : std::string()) {
  FDatabase = database;
  if (!FDatabase) return;
  // In the database's list, and one use of it: the database stays while the statement lives.
  FDatabase->AddStatementManager(this);
  FDatabase->IncUseCount();
  // Set last: once the delegated constructor is done, an exception here runs the destructor, which
  // must not close a use that was never taken.
  FHoldsDatabase = true;
}

TVARNEXSessionManager* TVARNEXStatementManager::SessionManager() const {
  return FDatabase ? FDatabase->SessionManager() : nullptr;
}

uint8_t TVARNEXStatementManager::PrepareStatement(const std::string& text, uint32_t lineOffset,
                                                  int32_t columnOffset) {
  if (FDatabase == nullptr) ExecuteError("The statement has no database");
  FStatementText.clear();
  FMaskedStatementText.clear();
  uint8_t kind = 0;
  try {
    kind = ParseStatement(text, lineOffset, columnOffset);
    // Has to follow the parse, which creates the query manager. BeforePrepare likewise needs the
    // statement type found by it.
    FQueryManager->DatabaseManager = FDatabase;
    BeforePrepare();
    FQueryManager->PrepareQuery();
    AfterPrepare();
  } catch (...) {
    RaiseMasked();
  }
  // Reaching this point means parse and preparation both succeeded; ExecuteStatement takes a
  // non-empty text as the sign of that.
  FStatementText = text;
  FMaskedStatementText = MaskSQLSecrets(text);
  return kind;
}

// Runs without parameters or plan; a SELECT's cursor can still be had from ResultCursor.
void TVARNEXStatementManager::ExecuteStatement() {
  TVARNEXCursor* ignored = nullptr;
  ExecuteStatement(ignored);
}

// Works without a database too, raising through the global engine manager then.
void TVARNEXStatementManager::ExecuteError(const std::string& message) const {
  TVARNEXErrorDetails details;
  details.DatabaseName = FDatabaseName;
  details.Message = MaskSQLSecrets(message);
  (FDatabase ? FDatabase->EngineManager() : EngineManager())->RaiseError(VARNEX_SQLEXEC, details);
}

}  // namespace varnex
