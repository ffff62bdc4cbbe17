// What the expression parser, verifier and evaluator need from the engine layers above
// this library: custom function definitions and calls, the data-file extension, default
// field sizes, sub-queries, statement parameters, text search and the auto-increment
// value of a source table. The engine manager installs its implementation with
// SetExprServices; the defaults answer "none" (no custom functions, no sub-queries, text
// search only through a data source that does it itself), which is what a bare filter needs.
//
// One set of services per process; installed before expressions are parsed and kept
// while any may be. Implementations must be callable from any engine thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/support/varnexlb_base.h"

namespace varnex {

class TVARNEXExprToken;
class TVARNEXExprParser;
struct TVARNEXFunctionDefinition;

// A custom function's declaration as the expression machinery reads it.
struct TVARNEXFunctionSignature {
  std::string Name;
  uint8_t ResultType = 0;
  uint8_t ResultSubType = 0;
  // Per parameter: data type, sub type.
  std::vector<std::pair<uint8_t, uint8_t>> Params;
};

// Bytes of one parameter definition record handed to a custom function (the layout of a
// table's field definition: FieldNum at 0, FieldName at 2 as length byte and 60
// characters, DataType 164, SubType 165, DataSize 169 (16-bit), DataDecimals 171, Offset
// 172 (16-bit)).
inline constexpr int32_t kParamDefinitionSize = 768;

// A data source that matches search words against a value of one of its fields itself (a
// cursor over its table); the default TextSearch and TextOccurs ask it.
class TVARNEXWordSearchSource {
 public:
  virtual ~TVARNEXWordSearchSource() = default;
  // Every search word in Value ("ab*": a word starting so); the count of their occurrences.
  virtual bool SearchFieldWords(uint16_t fieldNumber, const std::string& search, const std::string& value) = 0;
  virtual int32_t CountFieldWords(uint16_t fieldNumber, const std::string& search, const std::string& value) = 0;
};

class TVARNEXExprServices {
 public:
  virtual ~TVARNEXExprServices() = default;

  // ---- Custom functions ---------------------------------------------------------------
  // First definition of that name (ignoring case), or nullptr.
  virtual const TVARNEXFunctionDefinition* FunctionDefinitionByName(const std::string& name);
  // The declaration of a definition FunctionDefinitionByName returned.
  virtual TVARNEXFunctionSignature DescribeFunction(const TVARNEXFunctionDefinition* definition);
  // Calls the application's handler. params: the parameter buffer (per parameter an
  // indicator byte and the value); paramDefinitions: paramCount records of
  // kParamDefinitionSize bytes. An empty result means "no result" (NULL).
  virtual void CustomFunction(const std::string& upperName, int paramCount, const void* params,
                              const uint8_t* paramDefinitions, uint8_t resultType, uint8_t resultSubType,
                              std::vector<uint8_t>& result);

  // ---- Names and sizes -------------------------------------------------------------------
  // Extension of table data files, removed from qualified names ("t.dat".a).
  virtual std::string DataExtension();
  // Value size of a type without declared length (string 513, wide 256, GUID 39 ...).
  virtual int32_t DefaultDataSize(uint8_t dataType, uint8_t subType);

  // ---- SQL statements ---------------------------------------------------------------------
  // Whether owner is a statement manager (then it collects parameters and sub-queries).
  virtual bool IsStatementOwner(TVARNEXBaseObject* owner);
  // Appends a parameter marker token to the statement's list, in source order.
  virtual void AddConstantParameter(TVARNEXBaseObject* owner, TVARNEXExprToken* parameter);
  // Parses "SELECT ..." from the parser's current token as a sub-query of objectContext
  // and returns its query manager (the parser's ObjectContext is switched by the caller).
  // The default raises the parser's invalid-expression error: no SQL layer, no sub-query.
  virtual TVARNEXBaseObject* ParseSubQuery(TVARNEXExprParser& parser, TVARNEXBaseObject* owner,
                                           TVARNEXBaseObject* objectContext);
  // The sub-query's statement text (the literal of its token).
  virtual std::string SubQueryText(TVARNEXBaseObject* subQuery);
  // Restricts the sub-select to rows matching node's value; true when it has rows.
  virtual bool SubSelectHasRows(TVARNEXBaseObject* subQuery, TVARNEXExprToken* node);
  // A source table for LASTAUTOINC / IDENT_CURRENT in the query manager bound to the
  // verifier (verifierOwner), or nullptr when there is none.
  virtual TVARNEXBaseObject* AddExtraTable(TVARNEXBaseObject* verifierOwner, const std::string& tableName);

  // ---- Data sources (a source table of a statement or a cursor) -------------------------
  // The column token holds its value; the defaults ask a TVARNEXWordSearchSource, else
  // false and 0.
  virtual bool TextSearch(TVARNEXBaseObject* dataSource, const TVARNEXExprToken& column, const std::string& search);
  virtual int32_t TextOccurs(TVARNEXBaseObject* dataSource, const TVARNEXExprToken& column,
                             const std::string& search);
  virtual int32_t LastAutoIncID(TVARNEXBaseObject* dataSource);
  // Table name of a data source, empty when unknown.
  virtual std::string DataSourceTableName(TVARNEXBaseObject* dataSource);
};

// The installed services (the defaults until one is installed). nullptr restores them.
TVARNEXExprServices& ExprServices();
void SetExprServices(TVARNEXExprServices* services);

}  // namespace varnex
