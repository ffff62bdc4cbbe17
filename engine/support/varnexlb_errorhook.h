// Engine errors raised by the support library's expression machinery, and the record of
// errors the engine swallows on purpose.
//
// The engine's numbered errors, their messages and the last-error record live with the
// engine manager, a layer above this library. The manager installs its raiser here
// (SetSupportErrorRaiser, SetSupportDetailedErrorRaiser) so that support code raises the
// full engine error; until one is installed, and in tests, EVARNEXSupportError carries
// the code and the details.
#pragma once

#include <cstdint>
#include <exception>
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

// ---- Swallowed errors ----------------------------------------------------------------------
// Where the engine drops an error on purpose (a cleanup after another failure, a release in a
// destructor), it records it here so that "nothing happened" can be told from "it failed".

// One swallowed error: where it was dropped and what it said. Code is the error's code when
// it carries one (engine and support errors), else 0.
struct TVARNEXSwallowedError {
  std::string Where;
  std::string Message;
  uint16_t Code = 0;
};

// Takes the code of an exception the support library cannot name (the engine error lives a
// layer above); the engine manager installs one. Returns 0 for an exception without a code.
using TVARNEXErrorCodeReader = uint16_t (*)(const std::exception& e);
void SetSwallowedErrorCodeReader(TVARNEXErrorCodeReader reader);

// Called for every swallowed error, on the thread that swallowed it (a log, a test).
// Must not throw. nullptr removes it.
using TVARNEXSwallowedErrorHook = void (*)(const TVARNEXSwallowedError& error);
void SetSwallowedErrorHook(TVARNEXSwallowedErrorHook hook);

// REQUIRES: called inside a catch block. Records the exception being handled as swallowed
// at `where` (the function, and what it was doing): in this thread's record and the hook.
// Never throws.
void RecordSwallowedError(const char* where) noexcept;

// The last error this thread swallowed, and how many it swallowed since the last clear.
TVARNEXSwallowedError LastSwallowedError();
uint64_t SwallowedErrorCount();
void ClearSwallowedErrors();

}  // namespace varnex
