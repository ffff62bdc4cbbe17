// An answer kept for one check period (fsroot.h): a scan asks some facts in every collector
// it makes, and each scan step should read their files once. Outside a period every call
// computes afresh.
#pragma once

#include <mutex>

#include "platform/fsroot.h"
#include "platform/status.h"

namespace platform::internal {

template <typename T>
class PeriodMemo {
 public:
  // *out is the kept value, or compute(&value)'s when the period changed since the last one.
  template <typename F>
  Status Get(T* out, F&& compute) {
    std::lock_guard<std::mutex> lock(mu_);
    if (FileCheckDue(&checked_) || !have_) {
      value_ = T{};
      status_ = compute(&value_);
      have_ = true;
    }
    *out = value_;
    return status_;
  }

 private:
  std::mutex mu_;
  uint64_t checked_ = 0;
  bool have_ = false;
  Status status_;
  T value_{};
};

}  // namespace platform::internal
