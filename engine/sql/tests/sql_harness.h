// Parses SQL text with a fresh statement manager and reports the kind code or the
// error text with its position.
#pragma once

#include <string>

#include "engine/sql/varnexsq_statement.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/support/varnexlb_errorhook.h"

namespace varnex::sqltest {

struct Outcome {
  int kind = -1;          // statement kind, -1 on error
  std::string message;    // error message (without the 11949 frame)
  uint32_t line = 0;
  uint32_t column = 0;
  uint16_t code = 0;
  std::string database;
};

inline Outcome Parse(TVARNEXStatementManager& s, const std::string& sql) {
  Outcome o;
  try {
    o.kind = s.ParseStatement(sql);
  } catch (const EVARNEXSupportError& e) {
    o.message = e.Details().Message;
    o.line = e.Details().Line;
    o.column = e.Details().Column;
    o.code = e.ErrorCode();
    o.database = e.Details().DatabaseName;
  }
  return o;
}

inline Outcome Parse(const std::string& sql) {
  TVARNEXStatementManager s("DB");
  return Parse(s, sql);
}

// The message of the engine or parse error the call raises ("" when none).
template <typename F>
std::string ErrorOf(F&& f, std::uint16_t* code = nullptr) {
  try {
    f();
  } catch (const EVARNEXSupportError& e) {
    if (code) *code = e.ErrorCode();
    return e.Details().Message;
  } catch (const EVARNEXEngineError& e) {
    if (code) *code = e.ErrorCode;
    return e.ErrorMessage;
  }
  return {};
}

}  // namespace varnex::sqltest
