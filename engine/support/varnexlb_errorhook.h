// Engine errors raised by the support library's expression machinery.
//
// The engine's numbered errors, their messages and the last-error record live with the
// engine manager, a layer above this library. The manager installs its raiser here
// (SetSupportErrorRaiser, SetSupportDetailedErrorRaiser) so that support code raises the
// full engine error; until one is installed, and in tests, EVARNEXSupportError carries
// the code and the details.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace varnex {

// What a parse or type error reports beside its code: the free message, the position
// in the source text and the table and database it concerns.
struct TVARNEXSupportErrorDetails {
  std::string Message;
  std::string TableName;
  std::string DatabaseName;
  uint32_t Line = 0;
  uint32_t Column = 0;
};

class EVARNEXSupportError : public std::runtime_error {
 public:
  EVARNEXSupportError(uint16_t code, const std::string& message)
      : std::runtime_error(message), FErrorCode(code) {
    FDetails.Message = message;
  }
  EVARNEXSupportError(uint16_t code, const TVARNEXSupportErrorDetails& details)
      : std::runtime_error(details.Message), FErrorCode(code), FDetails(details) {}
  uint16_t ErrorCode() const { return FErrorCode; }
  const TVARNEXSupportErrorDetails& Details() const { return FDetails; }

 private:
  uint16_t FErrorCode;
  TVARNEXSupportErrorDetails FDetails;
};

// Must not return (it raises). nullptr restores the default.
using TVARNEXSupportErrorRaiser = void (*)(uint16_t code, const std::string& message);
void SetSupportErrorRaiser(TVARNEXSupportErrorRaiser raiser);
using TVARNEXSupportDetailedErrorRaiser = void (*)(uint16_t code, const TVARNEXSupportErrorDetails& details);
void SetSupportDetailedErrorRaiser(TVARNEXSupportDetailedErrorRaiser raiser);

// The error code, database, table and context a parser, verifier or tokenizer reports
// with every error it raises; Raise appends " in " and the context to the message.
class TVARNEXErrorSettings {
 public:
  uint16_t ErrorCode() const { return FErrorCode; }
  void SetErrorCode(uint16_t v) { FErrorCode = v; }
  const std::string& ErrorDBName() const { return FErrorDBName; }
  void SetErrorDBName(std::string v) { FErrorDBName = std::move(v); }
  const std::string& ErrorTableName() const { return FErrorTableName; }
  void SetErrorTableName(std::string v) { FErrorTableName = std::move(v); }
  const std::string& ErrorContext() const { return FErrorContext; }
  void SetErrorContext(std::string v) { FErrorContext = std::move(v); }

 protected:
  [[noreturn]] void RaiseInContext(const std::string& message, uint32_t line, uint32_t column) const;

  uint16_t FErrorCode = 0;
  std::string FErrorDBName;
  std::string FErrorTableName;
  std::string FErrorContext;
};

// Raises engine error `code` with a free message (the last-error message field).
[[noreturn]] void RaiseSupportError(uint16_t code, const std::string& message = {});
// Raises engine error `code` with message, position, table and database. Without a
// detailed raiser the plain raiser gets the message alone.
[[noreturn]] void RaiseSupportError(uint16_t code, const TVARNEXSupportErrorDetails& details);

}  // namespace varnex
