// Exceptions, message formatting and the application exception handler of the data-access
// layer. Texts are UTF-8.
#pragma once

#include <exception>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace platform::db {

class TComponent;

// Base of every exception the layer raises; Message() is the text shown to the user.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

// The silent exception: it cancels an operation and is never shown.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation abgebrochen") {}
};
// A value that cannot be converted (variants, field values, code page).
class EConvertError : public Exception {
  using Exception::Exception;
};
// An index outside a list or collection.
class EListError : public Exception {
  using Exception::Exception;
};
// A component name that is taken or invalid.
class EComponentError : public Exception {
  using Exception::Exception;
};
// Stream read, write and open failures.
class EStreamError : public Exception {
  using Exception::Exception;
};
class EReadError : public EStreamError {
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
  using EStreamError::EStreamError;
};
// The data-access error; a component's errors carry "Name: " in front of the text.
class EDatabaseError : public Exception {
  using Exception::Exception;
};

// Raises EAbort.
[[noreturn]] void Abort();

// The text with each %s or %d replaced by the next argument, in order; "%%" is one "%".
std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args);

// Raise EDatabaseError with the text; when the component has a name, "Name: " comes first.
[[noreturn]] void DatabaseError(const std::string& message, const TComponent* component = nullptr);
[[noreturn]] void DatabaseErrorFmt(std::string_view pattern,
                                   std::initializer_list<std::string_view> args,
                                   const TComponent* component = nullptr);

// The application exception handler: shows an exception that no caller handles. The default
// writes the message to stderr and ignores EAbort; a program may install its own (empty
// restores the default).
using ExceptionHandler = std::function<void(const std::exception&)>;
void SetApplicationExceptionHandler(ExceptionHandler handler);
// Call inside a catch block: passes the current exception to the handler.
void HandleApplicationException();

// Optional dialog hooks. An absent hook answers false.
class IDBSession {
 public:
  virtual ~IDBSession() = default;
  virtual void AddPassword(const std::string& password) = 0;
  virtual void RemovePassword(const std::string& password) = 0;
  virtual void RemoveAllPasswords() = 0;
};
using PasswordDialogHook = std::function<bool(IDBSession&)>;
using LoginDialogHook = std::function<bool(std::string& user, std::string& password)>;
void SetPasswordDialogHook(PasswordDialogHook hook);
void SetLoginDialogHook(LoginDialogHook hook);
bool PasswordDialog(IDBSession& session);
bool RemoteLoginDialog(std::string& user, std::string& password);

}  // namespace platform::db
