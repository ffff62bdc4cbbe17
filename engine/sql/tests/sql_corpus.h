// The SQL the programs run as test data: the 24 schema upgrade scripts of the client (with
// the kinds of their statements) and the SNMP table script.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "client/UpgradeScripts.h"
#include "snmp/CreateDBSQL.h"

namespace varnex::sqltest {

inline const char* const kHeader = client::kUpgradeScriptHeader;

struct Script {
  std::string text;
  std::vector<int> kinds;
};

// The upgrade scripts with the kinds of their statements.
inline std::vector<Script> UpgradeScripts() {
  const std::vector<std::vector<int>> changes = {
      {6, 5, 16}, {6}, {6}, {}, {6}, {6}, {}, {16}, {6, 6}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {6}, {}, {6},
      {6, 6}, {6, 6}, {6}};
  std::vector<Script> scripts;
  const std::vector<client::UpgradeStep> steps = client::UpgradeSteps();
  for (size_t i = 0; i < steps.size(); ++i) {
    Script s{steps[i].text, changes[i]};
    if (steps[i].writes == 4500) s.kinds = {4, 2, 17};
    else s.kinds.insert(s.kinds.end(), {4, 2});
    scripts.push_back(std::move(s));
  }
  return scripts;
}

// Two tables and three indexes (kinds 5, 5, 16, 16, 16).
inline std::string SnmpScript() { return std::string(kHeader) + tarvish::kCreateDBSQLScript; }

}  // namespace varnex::sqltest
