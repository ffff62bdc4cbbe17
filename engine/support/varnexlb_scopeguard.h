// A cleanup that runs when a scope ends, in place of catch (...) { cleanup; throw; }.
//
//   Lock();
//   TVARNEXScopeGuard unlock([&] { Unlock(); });
//   Work();
//   unlock.Run();      // success path: the cleanup runs now and its errors propagate
//
//   auto undo = OnFailure([&] { Undo(); });   // runs only when the scope unwinds
//
// The destructor never throws: an error the cleanup raises there is recorded
// (RecordSwallowedError) and the error already in flight goes on. Not thread-safe; lives
// on the stack of one function.
#pragma once

#include <exception>
#include <utility>

#include "engine/support/varnexlb_errorhook.h"

namespace varnex {

template <class F>
class TVARNEXScopeGuard {
 public:
  // Runs `cleanup` at the end of the scope unless dismissed or already run.
  explicit TVARNEXScopeGuard(F cleanup) : FCleanup(std::move(cleanup)) {}
  ~TVARNEXScopeGuard() {
    if (!FArmed) return;
    if (FOnFailureOnly && std::uncaught_exceptions() <= FUncaught) return;
    try {
      FCleanup();
    } catch (...) {
      RecordSwallowedError("scope guard cleanup");
    }
  }
  TVARNEXScopeGuard(const TVARNEXScopeGuard&) = delete;
  TVARNEXScopeGuard& operator=(const TVARNEXScopeGuard&) = delete;

  // The scope ended well: the cleanup does not run.
  void Dismiss() noexcept { FArmed = false; }
  // Runs the cleanup now, once; its errors reach the caller.
  void Run() {
    if (!FArmed) return;
    FArmed = false;
    FCleanup();
  }

 private:
  template <class G>
  friend TVARNEXScopeGuard<G> OnFailure(G cleanup);
  struct TOnFailure {};
  TVARNEXScopeGuard(F cleanup, TOnFailure)
      : FCleanup(std::move(cleanup)), FOnFailureOnly(true), FUncaught(std::uncaught_exceptions()) {}

  F FCleanup;
  bool FArmed = true;
  bool FOnFailureOnly = false;
  int FUncaught = 0;
};

// A guard whose cleanup runs only when the scope is left by an exception (returns and the
// normal end leave it be).
template <class G>
TVARNEXScopeGuard<G> OnFailure(G cleanup) {
  return TVARNEXScopeGuard<G>(std::move(cleanup), typename TVARNEXScopeGuard<G>::TOnFailure{});
}

}  // namespace varnex
