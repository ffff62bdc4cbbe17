// The engine's sorted word list: a locale string list (case ignored, compared under its
// locale, no duplicates) with a 32-bit value beside each entry.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/support/varnexlb_localelist.h"

namespace varnex {

class TVARNEXStringList : public TVARNEXLocaleStringList {
 public:
  // The index of S; a new entry gets Value, an entry already there keeps its own.
  std::int32_t AddObject(std::string_view S, std::int32_t Value);
  // 0 for an entry added without a value.
  std::int32_t Objects(std::int32_t Index) const {
    const auto i = static_cast<std::size_t>(Index);
    return Index >= 0 && i < FObjects.size() ? FObjects[i] : 0;
  }
  void Clear();
  void Delete(std::int32_t Index);

 private:
  std::vector<std::int32_t> FObjects;
};

}  // namespace varnex
