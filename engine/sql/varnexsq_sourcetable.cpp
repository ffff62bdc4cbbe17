#include "engine/sql/varnexsq_sourcetable.h"

#include <algorithm>

#include "engine/support/varnexlb_exprservices.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

namespace {

std::string WithoutDataExtension(const std::string& name) {
  const std::string extension = ExprServices().DataExtension();
  if (!extension.empty() && name.size() > extension.size() &&
      SameTextValues(name.substr(name.size() - extension.size()), extension))
    return name.substr(0, name.size() - extension.size());
  return name;
}

}  // namespace

void TVARNEXSourceTable::SetTableName(const std::string& value) {
  if (value == FWrittenName) return;
  FWrittenName = value;
  std::string name = value;
  std::replace(name.begin(), name.end(), '/', '\\');
  const size_t slash = name.rfind('\\');
  if (slash != std::string::npos || name.find(':') != std::string::npos) {
    const size_t cut = slash != std::string::npos ? slash : name.find(':');
    FTableName = WithoutDataExtension(name.substr(cut + 1));
    std::string path = name.substr(0, slash != std::string::npos ? cut : cut + 1);
    while (!path.empty() && path.back() == '\\') path.pop_back();
    FDatabaseName = path;
  } else {
    FTableName = WithoutDataExtension(name);
    FDatabaseName.clear();
  }
  if (FAliasName.empty()) FAliasName = FTableName;
}

}  // namespace varnex
