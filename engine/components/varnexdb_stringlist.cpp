/*
 * Compares the count before and after Add to tell a new entry from a duplicate.
 */
#include "engine/components/varnexdb_stringlist.h"

namespace varnex {

std::int32_t TVARNEXStringList::AddObject(std::string_view S, std::int32_t Value) {
  const std::int32_t before = Count();
  const std::int32_t index = Add(S);
  if (Count() > before) SetValueAt(index, Value);
  return index;
}

}  // namespace varnex
