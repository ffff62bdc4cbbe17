// Engine errors raised by the support library's expression machinery.
//
// The engine's numbered errors, their messages and the last-error record live with the
// engine manager, a layer above this library. The manager installs its raiser here
// (SetSupportErrorRaiser) so that support code raises the full engine error; until one
// is installed, and in tests, EVARNEXSupportError carries the code and message.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace varnex {

class EVARNEXSupportError : public std::runtime_error {
 public:
  EVARNEXSupportError(uint16_t code, const std::string& message)
      : std::runtime_error(message), FErrorCode(code) {}
  uint16_t ErrorCode() const { return FErrorCode; }

 private:
  uint16_t FErrorCode;
};

// Must not return (it raises). nullptr restores the default.
using TVARNEXSupportErrorRaiser = void (*)(uint16_t code, const std::string& message);
void SetSupportErrorRaiser(TVARNEXSupportErrorRaiser raiser);

// Raises engine error `code` with a free message (the last-error message field).
[[noreturn]] void RaiseSupportError(uint16_t code, const std::string& message = {});

}  // namespace varnex
