#include "engine/support/varnexlb_exprservices.h"

#include <atomic>

#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_exprparser.h"
#include "engine/support/varnexlb_exprvalue_internal.h"

namespace varnex {

const TVARNEXFunctionDefinition* TVARNEXExprServices::FunctionDefinitionByName(const std::string&) { return nullptr; }

TVARNEXFunctionSignature TVARNEXExprServices::DescribeFunction(const TVARNEXFunctionDefinition*) { return {}; }

void TVARNEXExprServices::CustomFunction(const std::string&, int, const void*, const uint8_t*, uint8_t, uint8_t,
                                         std::vector<uint8_t>& result) {
  result.clear();
}

std::string TVARNEXExprServices::DataExtension() { return ".dat"; }

int32_t TVARNEXExprServices::DefaultDataSize(uint8_t dataType, uint8_t subType) {
  switch (dataType) {
    case dtString:
      if (subType == stWideChar) return 256;
      if (subType == stGUID) return 39;
      return 513;
    case dtBlob: case dtBytes: case dtVarBytes: return 513;
    case dtDate: case dtInteger: case dtTime: return 4;
    case dtBoolean: case dtSmallInt: case dtWord: return 2;
    case dtFloat: case dtTimeStamp: case dtLargeInt: return 8;
    case dtBCD: return 34;
    default: return 0;
  }
}

bool TVARNEXExprServices::IsStatementOwner(TVARNEXBaseObject*) { return false; }

void TVARNEXExprServices::AddConstantParameter(TVARNEXBaseObject*, TVARNEXExprToken*) {}

TVARNEXBaseObject* TVARNEXExprServices::ParseSubQuery(TVARNEXExprParser& parser, TVARNEXBaseObject*,
                                                      TVARNEXBaseObject*) {
  parser.InvalidExpressionError(false);
}

std::string TVARNEXExprServices::SubQueryText(TVARNEXBaseObject*) { return {}; }

bool TVARNEXExprServices::SubSelectHasRows(TVARNEXBaseObject*, TVARNEXExprToken*) { return false; }

TVARNEXBaseObject* TVARNEXExprServices::AddExtraTable(TVARNEXBaseObject*, const std::string&) { return nullptr; }

namespace {

std::string ColumnText(const TVARNEXExprToken& column) {
  return column.IsNull() ? std::string() : std::string(exprvalue::TextOf(column));
}

}  // namespace

bool TVARNEXExprServices::TextSearch(TVARNEXBaseObject* dataSource, const TVARNEXExprToken& column,
                                     const std::string& search) {
  auto* source = dynamic_cast<TVARNEXWordSearchSource*>(dataSource);
  return source != nullptr && source->SearchFieldWords(column.FieldNumber(), search, ColumnText(column));
}

int32_t TVARNEXExprServices::TextOccurs(TVARNEXBaseObject* dataSource, const TVARNEXExprToken& column,
                                        const std::string& search) {
  auto* source = dynamic_cast<TVARNEXWordSearchSource*>(dataSource);
  return source != nullptr ? source->CountFieldWords(column.FieldNumber(), search, ColumnText(column)) : 0;
}

int32_t TVARNEXExprServices::LastAutoIncID(TVARNEXBaseObject*) { return 0; }

std::string TVARNEXExprServices::DataSourceTableName(TVARNEXBaseObject*) { return {}; }

namespace {
TVARNEXExprServices defaults;
std::atomic<TVARNEXExprServices*> installed{nullptr};
}  // namespace

TVARNEXExprServices& ExprServices() {
  TVARNEXExprServices* s = installed.load();
  return s != nullptr ? *s : defaults;
}

void SetExprServices(TVARNEXExprServices* services) { installed.store(services); }

}  // namespace varnex
