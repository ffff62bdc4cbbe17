// The SQL the programs run as test data: the 24 schema upgrade scripts (with the kinds of
// their statements) and the SNMP table script.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace varnex::sqltest {

inline const char* const kHeader = "/* SQL-92 Table Creation Script with VARNEX Extensions */\n";

inline std::string VersionStatements(int version) {
  return "/*Alte Nummern l\xF6schen*/\nDELETE FROM \"DBVERSION\";\n/*Version Schreiben*/\nINSERT INTO \"DBVERSION\" "
         "VALUES (" + std::to_string(version) + ");\n";
}

inline std::string AddColumns(const std::string& table, const std::vector<std::pair<std::string, std::string>>& cols) {
  std::string s = "ALTER TABLE IF EXISTS \"" + table + "\"";
  for (size_t i = 0; i < cols.size(); ++i)
    s += std::string(i ? ", " : " ") + "ADD IF NOT EXISTS \"" + cols[i].first + "\" " + cols[i].second;
  return s + ";\n";
}

struct Script {
  std::string text;
  std::vector<int> kinds;
};

inline std::vector<Script> UpgradeScripts() {
  const std::string antivirus =
      "CREATE TABLE IF NOT EXISTS \"TPC_ANTIVIRUS\"\n(\n  \"PC_ID\" INTEGER,\n  \"POS\" INTEGER,\n"
      "  \"NAME\" VARCHAR(50),\n  \"PATH\" VARCHAR(255),\n  \"FILEVERSION\" VARCHAR(25),\n"
      "  \"COMPANYNAME\" VARCHAR(50),\n  \"DESCRIPTION\" VARCHAR(50),\n  \"COPYRIGHT\" VARCHAR(50),\n"
      "  \"PRODUCTNAME\" VARCHAR(50),\n  \"COMMENTS\" VARCHAR(125),\nPRIMARY KEY (\"RecordID\") COMPRESS NONE\n"
      "LOCALE CODE 0\nUSER MAJOR VERSION 1\n);\n";
  struct Step {
    int writes;
    std::string changes;
    std::vector<int> kinds;
  };
  const std::vector<Step> steps = {
      {3101,
       AddColumns("TPC_OS", {{"MACHINEGUID", "VARCHAR(50)"},
                             {"TRUEWINDOWSVERSION", "VARCHAR(15)"},
                             {"INSTALLATIONTYPE", "VARCHAR(25)"}}) +
           antivirus + "CREATE INDEX IF NOT EXISTS \"PC_ID_IDX\" ON \"TPC_ANTIVIRUS\" (\"PC_ID\");\n",
       {6, 5, 16}},
      {3200, AddColumns("TPROGRAMS", {{"OS10", "BOOLEAN"}}), {6}},
      {3400, AddColumns("TPROGRAMS", {{"OS10", "BOOLEAN"}}), {6}},
      {3500, "", {}},
      {3600, AddColumns("TLIZENZ", {{"LIZENZKEYS", "MEMO"}}), {6}},
      {3700, AddColumns("TKONTAKT", {{"BILD", "GRAPHIC"}}), {6}},
      {3800, "", {}},
      {3801, "CREATE INDEX IF NOT EXISTS \"IMPORT_IDX\" ON \"TPROGRAMS\" (\"PRODUKT\", \"SWVERSION\");\n", {16}},
      {3812,
       AddColumns("TPC_PROGRAMS", {{"ACTIVE", "BOOLEAN DEFAULT True"}}) +
           AddColumns("TPC_ID", {{"ACTIVE", "BOOLEAN DEFAULT True"}}),
       {6, 6}},
      {3900, "", {}}, {3901, "", {}}, {4000, "", {}}, {4100, "", {}}, {4200, "", {}}, {4300, "", {}},
      {4400, "", {}},
      {4500, "", {}},  // version first, then the index drop (below)
      {4600, "", {}},
      {4700, AddColumns("TRECHTE", {{"VIEWPATCHPANEL", "BOOLEAN"}}), {6}},
      {4800, "", {}},
      {4900, AddColumns("TINVENTAR", {{"PCLINK_ID", "INTEGER"}}), {6}},
      {5000,
       AddColumns("TPC_BIOS", {{"WINDOWSPRODUCTKEY", "VARCHAR(50)"}}) +
           AddColumns("TPC_ANTIVIRUS", {{"TYP", "VARCHAR(10)"}, {"STATE", "VARCHAR(10)"}}),
       {6, 6}},
      {5100,
       AddColumns("TNETDEVICEPORT", {{"TAGGED", "BOOLEAN"}}) +
           AddColumns("TPANELPORT",
                      {{"LINENUMBER", "VARCHAR(25)"}, {"RAUM", "VARCHAR(25)"}, {"LINKDEVICE_UID", "GUID"}}),
       {6, 6}},
      {5200, AddColumns("TPROGRAMS", {{"OS11", "BOOLEAN"}, {"OS2019", "BOOLEAN"}}), {6}},
  };
  std::vector<Script> scripts;
  for (const Step& step : steps) {
    Script s;
    s.text = kHeader;
    s.kinds = step.kinds;
    if (step.writes == 4500) {
      s.text += VersionStatements(step.writes) + "DROP INDEX IF EXISTS \"TLIZENZ\".\"LIZENZNAME_IDX\";\n";
      s.kinds = {4, 2, 17};
    } else {
      s.text += step.changes + VersionStatements(step.writes);
      s.kinds.push_back(4);
      s.kinds.push_back(2);
    }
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
