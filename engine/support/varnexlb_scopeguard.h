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

template <class F>
using TVARNEXScopeGuard = platform::ScopeGuard<F, TVARNEXSwallowedErrorRecord>;

// A guard whose cleanup runs only when the scope is left by an exception.
template <class G>
TVARNEXScopeGuard<G> OnFailure(G cleanup) {
  return platform::OnFailure<TVARNEXSwallowedErrorRecord>(std::move(cleanup));
}

}  // namespace varnex
