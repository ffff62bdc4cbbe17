#include "engine/components/varnexdb_stringlist.h"

namespace varnex {

std::int32_t TVARNEXStringList::AddObject(std::string_view S, std::int32_t Value) {
  FObjects.resize(static_cast<std::size_t>(Count()), 0);
  const std::int32_t before = Count();
  const std::int32_t index = Add(S);
  if (Count() > before) FObjects.insert(FObjects.begin() + index, Value);
  return index;
}

void TVARNEXStringList::Clear() {
  TVARNEXLocaleStringList::Clear();
  FObjects.clear();
}

void TVARNEXStringList::Delete(std::int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  TVARNEXLocaleStringList::Delete(Index);
  if (static_cast<std::size_t>(Index) < FObjects.size()) FObjects.erase(FObjects.begin() + Index);
}

}  // namespace varnex
