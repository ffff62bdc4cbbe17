// The 24 schema upgrade scripts, 3100 to 5200: each script's text and the version it runs at.
// Every change is guarded (IF [NOT] EXISTS); every script ends by writing its new version.
// The texts are single-byte (Windows-1252) as the engine stores them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace client {

// One link of the upgrade chain: a database at version runsWhen gets text, which leaves it at
// version writes.
struct UpgradeStep {
  int runsWhen;  // the version that selects the step
  int writes;    // the version the script writes
  std::string text;
};

inline const char* const kUpgradeScriptHeader = "/* SQL-92 Table Creation Script with VARNEX Extensions */\n";

// The old rows are deleted before the insert, so DBVERSION ends up with a single row. \xF6 is "ö"
// in Windows-1252; the hex escape ends there because the "s" after it is no hex digit.
inline std::string UpgradeVersionStatements(int version) {
  return "/*Alte Nummern l\xF6schen*/\nDELETE FROM \"DBVERSION\";\n/*Version Schreiben*/\nINSERT INTO \"DBVERSION\" "
         "VALUES (" + std::to_string(version) + ");\n";
}

// Builds one ALTER TABLE for the given columns: TPROGRAMS with OS10 gives ALTER TABLE IF EXISTS
// "TPROGRAMS" ADD IF NOT EXISTS "OS10" BOOLEAN; and a newline. cols must not be empty, or the
// statement would name no change.
inline std::string UpgradeAddColumns(const std::string& table,
                                     const std::vector<std::pair<std::string, std::string>>& cols) {
  std::string s = "ALTER TABLE IF EXISTS \"" + table + "\"";
  for (size_t i = 0; i < cols.size(); ++i)
    s += std::string(i ? ", " : " ") + "ADD IF NOT EXISTS \"" + cols[i].first + "\" " + cols[i].second;
  return s + ";\n";
}

// The table step 1 creates.
inline std::string UpgradeAntivirusTable() {
  return "CREATE TABLE IF NOT EXISTS \"TPC_ANTIVIRUS\"\n(\n  \"PC_ID\" INTEGER,\n  \"POS\" INTEGER,\n"
         "  \"NAME\" VARCHAR(50),\n  \"PATH\" VARCHAR(255),\n  \"FILEVERSION\" VARCHAR(25),\n"
         "  \"COMPANYNAME\" VARCHAR(50),\n  \"DESCRIPTION\" VARCHAR(50),\n  \"COPYRIGHT\" VARCHAR(50),\n"
         "  \"PRODUCTNAME\" VARCHAR(50),\n  \"COMMENTS\" VARCHAR(125),\nPRIMARY KEY (\"RecordID\") COMPRESS NONE\n"
         "LOCALE CODE 0\nUSER MAJOR VERSION 1\n);\n";
}

// Returns the steps in the order they have to run. Texts are built anew on each call.
inline std::vector<UpgradeStep> UpgradeSteps() {
  const auto add = UpgradeAddColumns;
  struct Change {
    int writes;
    std::string changes;
  };
  // The order of the rows is the upgrade path, since a step starts at the version the row before
  // it wrote. A new version therefore goes at the end. Rows with an empty text just raise the
  // version number. OS10 stands under both 3200 and 3400; the second finds the column there and
  // changes nothing. Within 3101 the table must come before its index.
  const std::vector<Change> changes = {
      {3101, add("TPC_OS", {{"MACHINEGUID", "VARCHAR(50)"},
                            {"TRUEWINDOWSVERSION", "VARCHAR(15)"},
                            {"INSTALLATIONTYPE", "VARCHAR(25)"}}) +
                 UpgradeAntivirusTable() + "CREATE INDEX IF NOT EXISTS \"PC_ID_IDX\" ON \"TPC_ANTIVIRUS\" (\"PC_ID\");\n"},
      {3200, add("TPROGRAMS", {{"OS10", "BOOLEAN"}})},
      {3400, add("TPROGRAMS", {{"OS10", "BOOLEAN"}})},
      {3500, ""},
      {3600, add("TLIZENZ", {{"LIZENZKEYS", "MEMO"}})},
      {3700, add("TKONTAKT", {{"BILD", "GRAPHIC"}})},
      {3800, ""},
      {3801, "CREATE INDEX IF NOT EXISTS \"IMPORT_IDX\" ON \"TPROGRAMS\" (\"PRODUKT\", \"SWVERSION\");\n"},
      {3812, add("TPC_PROGRAMS", {{"ACTIVE", "BOOLEAN DEFAULT True"}}) + add("TPC_ID", {{"ACTIVE", "BOOLEAN DEFAULT True"}})},
      {3900, ""}, {3901, ""}, {4000, ""}, {4100, ""}, {4200, ""}, {4300, ""}, {4400, ""},
      {4500, ""},  // version first, then the index drop (below)
      {4600, ""},
      {4700, add("TRECHTE", {{"VIEWPATCHPANEL", "BOOLEAN"}})},
      {4800, ""},
      {4900, add("TINVENTAR", {{"PCLINK_ID", "INTEGER"}})},
      {5000, add("TPC_BIOS", {{"WINDOWSPRODUCTKEY", "VARCHAR(50)"}}) +
                 add("TPC_ANTIVIRUS", {{"TYP", "VARCHAR(10)"}, {"STATE", "VARCHAR(10)"}})},
      {5100, add("TNETDEVICEPORT", {{"TAGGED", "BOOLEAN"}}) +
                 add("TPANELPORT", {{"LINENUMBER", "VARCHAR(25)"}, {"RAUM", "VARCHAR(25)"}, {"LINKDEVICE_UID", "GUID"}})},
      {5200, add("TPROGRAMS", {{"OS11", "BOOLEAN"}, {"OS2019", "BOOLEAN"}})},
  };
  std::vector<UpgradeStep> steps;
  // The version of the base database, where the chain begins.
  int runsWhen = 3100;
  for (const Change& c : changes) {
    std::string text = kUpgradeScriptHeader;
    // The one step that writes its version before its change; the drop comes last here.
    if (c.writes == 4500)
      text += UpgradeVersionStatements(c.writes) + "DROP INDEX IF EXISTS \"TLIZENZ\".\"LIZENZNAME_IDX\";\n";
    else
      text += c.changes + UpgradeVersionStatements(c.writes);
    steps.push_back({runsWhen, c.writes, std::move(text)});
    // Links the steps: the first runs at 3100 and writes 3101, the second runs at 3101 and writes
    // 3200, and the last runs at 5100 and writes 5200.
    runsWhen = c.writes;
  }
  return steps;
}

}  // namespace client
