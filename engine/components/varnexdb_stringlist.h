// The engine's sorted word list: a locale string list (case ignored, compared under its
// locale, no duplicates) with a 32-bit value beside each entry. The values live with the
// strings in the base list, so every way of changing the list keeps them in step.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/support/varnexlb_localelist.h"

namespace varnex {

class TVARNEXStringList : public TVARNEXLocaleStringList {
 public:
  // The index of S; a new entry gets Value, an entry already there keeps its own.
  std::int32_t AddObject(std::string_view S, std::int32_t Value);
  // 0 for an entry added without a value.
  std::int32_t Objects(std::int32_t Index) const { return ValueAt(Index); }
};

}  // namespace varnex
