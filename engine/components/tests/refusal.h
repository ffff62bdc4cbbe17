// The message of the data-access error a call raises, empty when it raises none.
#pragma once

#include <string>

#include "platform/db/sysutils.h"

namespace varnex {

template <typename F>
std::string RefusalOf(F&& f) {
  try {
    f();
  } catch (const platform::db::EDatabaseError& e) {
    return e.what();
  }
  return "";
}

}  // namespace varnex
