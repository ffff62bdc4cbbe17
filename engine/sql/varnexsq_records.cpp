/*
 * Renames a select column; setting the name it already has leaves the result name untouched.
 */
#include "engine/sql/varnexsq_records.h"

namespace varnex {

void TVARNEXResultField::SetFieldName(const std::string& value) {
  if (value == FFieldName) return;
  FFieldName = value;
  if (ResultName.empty() && value == "*") ResultName = "*";
}

}  // namespace varnex
