// The script CREATEDBSQL of the SNMP scanner (engine SQL, run at every start; "IF NOT EXISTS"
// keeps a second run from changing anything): TSNMPCONFIG, TTARVISH and its three indexes.
// The engine's SQL tests run it too.
#pragma once

namespace tarvish {

inline constexpr const char* kCreateDBSQLScript =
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

}  // namespace tarvish
