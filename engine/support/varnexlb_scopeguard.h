// The engine's names for the scope guard of platform/scope_guard.h: a cleanup's error while
// the scope unwinds is recorded with RecordSwallowedError ("scope guard cleanup") instead of
// being thrown.
//
//   TVARNEXScopeGuard unlock([&] { Unlock(); });  ...  unlock.Run();
//   auto undo = OnFailure([&] { Undo(); });
#pragma once

#include <utility>

#include "engine/support/varnexlb_errorhook.h"
#include "platform/scope_guard.h"

namespace varnex {

struct TVARNEXSwallowedErrorRecord {
  static void Record(const char* where) noexcept { RecordSwallowedError(where); }
};

// A class of its own rather than an alias, so that `TVARNEXScopeGuard g([&] { ... });`
// deduces its argument with every compiler (clang 14 deduces none through alias templates).
template <class F>
class TVARNEXScopeGuard : public platform::ScopeGuard<F, TVARNEXSwallowedErrorRecord> {
 public:
  explicit TVARNEXScopeGuard(F cleanup)
      : platform::ScopeGuard<F, TVARNEXSwallowedErrorRecord>(std::move(cleanup)) {}
};
template <class F>
TVARNEXScopeGuard(F) -> TVARNEXScopeGuard<F>;

// A guard whose cleanup runs only when the scope is left by an exception.
template <class G>
platform::ScopeGuard<G, TVARNEXSwallowedErrorRecord> OnFailure(G cleanup) {
  return platform::OnFailure<TVARNEXSwallowedErrorRecord>(std::move(cleanup));
}

}  // namespace varnex
