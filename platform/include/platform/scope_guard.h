// Runs a cleanup when the scope ends, unless dismissed first:
//   ScopeGuard undo([&] { Rollback(); });  Work();  undo.Dismiss();
#pragma once

#include <utility>

namespace platform {

template <class F>
class ScopeGuard {
 public:
  explicit ScopeGuard(F f) : f_(std::move(f)) {}
  ~ScopeGuard() {
    if (armed_) f_();
  }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;
  void Dismiss() { armed_ = false; }

 private:
  F f_;
  bool armed_ = true;
};

}  // namespace platform
