#include "engine/sql/varnexsq_statement.h"

#include <mutex>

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
  bool IsStatementOwner(TVARNEXBaseObject* owner) override {
    return dynamic_cast<TVARNEXStatementManager*>(owner) != nullptr || FNext->IsStatementOwner(owner);
  }
  void AddConstantParameter(TVARNEXBaseObject* owner, TVARNEXExprToken* parameter) override {
    if (auto* s = dynamic_cast<TVARNEXStatementManager*>(owner)) s->AddConstantParameter(parameter);
    else FNext->AddConstantParameter(owner, parameter);
  }
  TVARNEXBaseObject* ParseSubQuery(TVARNEXExprParser& parser, TVARNEXBaseObject* owner,
                                   TVARNEXBaseObject* objectContext) override {
    auto* statement = dynamic_cast<TVARNEXStatementManager*>(owner);
    auto* outer = dynamic_cast<TVARNEXQueryManager*>(objectContext);
    if (statement == nullptr || outer == nullptr) return FNext->ParseSubQuery(parser, owner, objectContext);
    auto* query = new TVARNEXQueryManager(statement);
    query->WantLiveResult = true;
    query->SubSelectType = stSubSelect;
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
    return FNext->SubSelectHasRows(subQuery, node);
  }
  TVARNEXBaseObject* AddExtraTable(TVARNEXBaseObject* verifierOwner, const std::string& tableName) override {
    auto* statement = dynamic_cast<TVARNEXStatementManager*>(verifierOwner);
    if (statement == nullptr || statement->QueryManager() == nullptr)
      return FNext->AddExtraTable(verifierOwner, tableName);
    TVARNEXQueryManager* query = statement->QueryManager();
    query->ExtraTables.push_back(std::make_unique<TVARNEXSourceTable>(query));
    query->ExtraTables.back()->SetTableName(tableName);
    return query->ExtraTables.back().get();
  }
  bool TextSearch(TVARNEXBaseObject* d, const TVARNEXExprToken& c, const std::string& s) override {
    return FNext->TextSearch(d, c, s);
  }
  int32_t TextOccurs(TVARNEXBaseObject* d, const TVARNEXExprToken& c, const std::string& s) override {
    return FNext->TextOccurs(d, c, s);
  }
  int32_t LastAutoIncID(TVARNEXBaseObject* d) override { return FNext->LastAutoIncID(d); }
  std::string DataSourceTableName(TVARNEXBaseObject* d) override {
    if (auto* t = dynamic_cast<TVARNEXSourceTable*>(d)) return t->TableName();
    return FNext->DataSourceTableName(d);
  }

 private:
  TVARNEXExprServices* FNext;
};

}  // namespace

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

TVARNEXStatementManager::TVARNEXStatementManager(std::string databaseName)
    : FDatabaseName(std::move(databaseName)),
      FParser(std::make_unique<TVARNEXExprParser>(this)),
      FVerifier(std::make_unique<TVARNEXExprVerifier>(this)) {
  InstallSQLExprServices();
}

TVARNEXStatementManager::~TVARNEXStatementManager() { Reset(); }

void TVARNEXStatementManager::Reset() {
  FConstantParameters.clear();
  FQueryManager.reset();
  FStatementType = 0;
  FNesting = 0;
}

void TVARNEXStatementManager::EnterNesting() {
  if (++FNesting > kMaxQueryNesting) {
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
  FParser->NextToken();
  FQueryManager->ParseQuery(nullptr);
  FStatementType = FQueryManager->QueryType;
  return FStatementType;
}

}  // namespace varnex
