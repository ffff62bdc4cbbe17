/*
 * Raises the errors of the data layer and passes exceptions and dialog requests on to installed
 * hooks. The hooks are shared by all threads under one mutex. Each caller copies its hook under
 * the lock and runs the copy after releasing it, so a hook may install another without deadlock.
 */
#include "platform/db/sysutils.h"

#include <cstdio>
#include <mutex>

#include "platform/db/classes.h"

namespace platform::db {
namespace {

std::mutex hooks_mu;
ExceptionHandler exception_handler;
PasswordDialogHook password_hook;
LoginDialogHook login_hook;

}  // namespace

void Abort() { throw EAbort(); }

// Both %s and %d insert the next argument as text, so numbers must arrive already converted. "%s:
// 100%%" with "A" gives "A: 100%". A placeholder without an argument vanishes, and any other
// percent sign is copied as it stands.
std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '%' && i + 1 < pattern.size()) {
      char k = pattern[i + 1];
      if (k == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (k == 's' || k == 'd') {
        if (next != args.end()) out += *next++;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

void DatabaseError(const std::string& message, const TComponent* component) {
  if (component && !component->Name().empty()) throw EDatabaseError(component->Name() + ": " + message);
  throw EDatabaseError(message);
}

void DatabaseErrorFmt(std::string_view pattern, std::initializer_list<std::string_view> args,
                      const TComponent* component) {
  DatabaseError(Format(pattern, args), component);
}

void SetApplicationExceptionHandler(ExceptionHandler handler) {
  std::lock_guard lock(hooks_mu);
  exception_handler = std::move(handler);
}

void HandleApplicationException() {
  ExceptionHandler handler;
  {
    std::lock_guard lock(hooks_mu);
    handler = exception_handler;
  }
  try {
    // Rethrows the exception being handled, so this function must be called from within a catch
    // block; with none in flight the program terminates.
    throw;
  } catch (const EAbort&) {
    // EAbort is the silent exception: it ends the action and shows nothing
  } catch (const std::exception& e) {
    if (handler)
      handler(e);
    else
      std::fprintf(stderr, "%s\n", e.what());
  } catch (...) {
    // A thrown object outside std::exception has no message to read, so the handler gets an
    // exception with a fixed text.
    Exception unknown("Unbekannte Ausnahme");
    if (handler)
      handler(unknown);
    else
      std::fprintf(stderr, "%s\n", unknown.what());
  }
}

void SetPasswordDialogHook(PasswordDialogHook hook) {
  std::lock_guard lock(hooks_mu);
  password_hook = std::move(hook);
}

void SetLoginDialogHook(LoginDialogHook hook) {
  std::lock_guard lock(hooks_mu);
  login_hook = std::move(hook);
}

bool PasswordDialog(IDBSession& session) {
  PasswordDialogHook hook;
  {
    std::lock_guard lock(hooks_mu);
    hook = password_hook;
  }
  // Without a hook the answer is false, the same as a hook that declines.
  return hook ? hook(session) : false;
}

bool RemoteLoginDialog(std::string& user, std::string& password) {
  LoginDialogHook hook;
  {
    std::lock_guard lock(hooks_mu);
    hook = login_hook;
  }
  return hook ? hook(user, password) : false;
}

}  // namespace platform::db
