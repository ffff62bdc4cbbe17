// A cleanup that runs when a scope ends, in place of catch (...) { cleanup; throw; }.
//
//   Lock();
//   ScopeGuard unlock([&] { Unlock(); });
//   Work();
//   unlock.Run();      // success path: the cleanup runs now and its errors propagate
//
//   auto undo = OnFailure([&] { Undo(); });   // runs only when the scope unwinds
//   ScopeGuard undo([&] { Rollback(); });  Work();  undo.Dismiss();
//
// The destructor never throws: an error the cleanup raises there is handed to the guard's
// record (Record::Record(where) inside the catch block) and the error already in flight
// goes on. The default record notes it as an absent fact (platform/absence.h); the engine
// plugs in its swallowed-error record. Not thread-safe; lives on the stack of one function.
#pragma once

#include <exception>
#include <utility>

#include "platform/absence.h"

namespace platform {

// The default record of a cleanup's error: a note of this thread's absent facts.
struct NoteCleanupError {
  static void Record(const char* where) noexcept {
    try {
      NoteAbsentFactOfCurrentException(where);
    } catch (...) {
      // No memory left for the note: the cleanup's error is dropped.
    }
  }
};

template <class F, class Record = NoteCleanupError>
class ScopeGuard {
 public:
  // Runs `cleanup` at the end of the scope unless dismissed or already run.
  explicit ScopeGuard(F cleanup) : cleanup_(std::move(cleanup)) {}
  ~ScopeGuard() {
    if (!armed_) return;
    if (on_failure_only_ && std::uncaught_exceptions() <= uncaught_) return;
    try {
      cleanup_();
    } catch (...) {
      Record::Record("scope guard cleanup");
    }
  }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

  // The scope ended well: the cleanup does not run.
  void Dismiss() noexcept { armed_ = false; }
  // Runs the cleanup now, once; its errors reach the caller.
  void Run() {
    if (!armed_) return;
    armed_ = false;
    cleanup_();
  }

 private:
  template <class R, class G>
  friend ScopeGuard<G, R> OnFailure(G cleanup);
  struct OnFailureTag {};
  ScopeGuard(F cleanup, OnFailureTag)
      : cleanup_(std::move(cleanup)), on_failure_only_(true), uncaught_(std::uncaught_exceptions()) {}

  F cleanup_;
  bool armed_ = true;
  bool on_failure_only_ = false;
  int uncaught_ = 0;
};

// A guard whose cleanup runs only when the scope is left by an exception (returns and the
// normal end leave it be).
template <class Record = NoteCleanupError, class G>
ScopeGuard<G, Record> OnFailure(G cleanup) {
  return ScopeGuard<G, Record>(std::move(cleanup), typename ScopeGuard<G, Record>::OnFailureTag{});
}

}  // namespace platform
