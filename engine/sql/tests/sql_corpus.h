// The SQL the programs run as test data: the 24 schema upgrade scripts of the client (with
// the kinds of their statements) and the SNMP table script.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "client/UpgradeScripts.h"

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
inline std::string SnmpScript() {
  return std::string(kHeader) +
      "CREATE TABLE IF NOT EXISTS \"TSNMPCONFIG\"\n(\n"
      "  \"NAME\" VARCHAR(50) NOT NULL,\n  \"COMMUNITY\" VARCHAR(60) DEFAULT 'public',\n"
      "  \"SNMPPORT\" INTEGER DEFAULT 161,\n  \"SNMPVERSION\" SMALLINT DEFAULT 0,\n"
      "  \"SNMPUSER\" VARCHAR(25),\n  \"SNMPPASS\" VARCHAR(35),\n"
      "  \"SNMPWALKSTARTOID\" VARCHAR(50) DEFAULT '1.3.6.1.2',\n  \"SNMPWALKLIMIT\" INTEGER DEFAULT 0,\n"
      "  \"OID_DESCRIPTION\" VARCHAR(50) DEFAULT '1.3.6.1.2.1.1.1.0',\n"
      "  \"OID_NAME\" VARCHAR(50) DEFAULT '1.3.6.1.2.1.1.5.0',\n"
      "  \"OID_LOCATION\" VARCHAR(50) DEFAULT '1.3.6.1.2.1.1.6.0',\n"
      "  \"OID_ID\" VARCHAR(50) DEFAULT '1.3.6.1.2.1.1.2.0',\n"
      "  \"OID_CONTACT\" VARCHAR(50) DEFAULT '1.3.6.1.2.1.1.4.0',\n"
      "  \"OID_UPTIME\" VARCHAR(50) DEFAULT '1.3.6.1.2.1.1.3.0',\n"
      "PRIMARY KEY (\"RecordID\") COMPRESS NONE\nDESCRIPTION 'SNMP Config'\nLOCALE CODE 0\n"
      "USER MAJOR VERSION 1\n);\n"
      "/*Mit Korvane Synchron halten*/\n"
      "CREATE TABLE IF NOT EXISTS \"TTARVISH\"\n(\n"
      "  \"SNMP_ID\" AUTOINC,\n  \"MACADR\" VARCHAR(25),\n  \"IPADR\" VARCHAR(25),\n"
      "  \"SCANDATETIME\" TIMESTAMP,\n  \"SNMPLOCATION\" VARCHAR(50),\n  \"SNMPNAME\" VARCHAR(50),\n"
      "  \"SNMPCONTACT\" VARCHAR(50),\n  \"SNMPDESCRIPTION\" VARCHAR(250),\n  \"SNMPUPTIME\" VARCHAR(25),\n"
      "  \"SNMPID\" VARCHAR(25),\n  \"SNMPORGANIZATION\" VARCHAR(50),\n  \"SNMPUSER\" VARCHAR(25),\n"
      "  \"SNMPCOMMUNITY\" VARCHAR(50),\n  \"ISWALK\" BOOLEAN DEFAULT false,\n"
      "PRIMARY KEY (\"RecordID\") COMPRESS NONE\nDESCRIPTION 'SNMP SCAN TABLE'\nLOCALE CODE 0\n"
      "USER MAJOR VERSION 1\n);\n"
      "CREATE INDEX IF NOT EXISTS \"SNMP_ID_IDX\" ON \"TTARVISH\" (\"SNMP_ID\");\n"
      "CREATE INDEX IF NOT EXISTS \"MACADR_IDX\" ON \"TTARVISH\" (\"MACADR\");\n"
      "CREATE INDEX IF NOT EXISTS \"IPADR_IDX\" ON \"TTARVISH\" (\"IPADR\");\n";
}

}  // namespace varnex::sqltest
