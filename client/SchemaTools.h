// Running the schema's SQL over an open engine database: a script statement by statement, the
// stored version, the upgrade steps, and a text dump of the tables for comparisons.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace varnex {
class TVARNEXDatabaseManager;
}

namespace client {

// An engine session with one database folder open; the session's private files go to a
// temporary folder of its own, removed again on destruction.
class LocalDatabase {
 public:
  explicit LocalDatabase(const std::string& folder);
  ~LocalDatabase();
  LocalDatabase(const LocalDatabase&) = delete;
  LocalDatabase& operator=(const LocalDatabase&) = delete;
  varnex::TVARNEXDatabaseManager* Database() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Creates the schema of that version (see SchemaStatements) in the database.
void CreateSchema(varnex::TVARNEXDatabaseManager* db, int version);

// Runs every statement of the script in turn. An error saying that a table, column or index
// already exists or is missing skips that statement; any other error is raised and the rest
// of the script does not run.
void RunSchemaScript(varnex::TVARNEXDatabaseManager* db, const std::string& script);

// The largest DBVERSION.TRIVOKDBVER; empty when the table is missing or holds no value.
std::optional<int> ReadSchemaVersion(varnex::TVARNEXDatabaseManager* db);

// Runs the upgrade steps from the stored version on: before each step, confirm(text of the
// step's message) is called; a false answer stops before that step. Returns the version
// reached. Script errors (see RunSchemaScript) are raised with the version left as it was.
int RunUpgradeSteps(varnex::TVARNEXDatabaseManager* db, const std::function<bool(const std::string&)>& confirm);

// The message shown before every upgrade step.
inline constexpr const char* kUpgradeStepMessage =
    "Es wird ein Datenbank Update durchgef\xC3\xBChrt. Achten Sie darauf, dass es keine weiteren "
    "Datenbankzugriffe gibt und klicken auf OK.";

// Every table in name order: its fields in order with type, sub-type, size and required
// mark, then its indexes by name with their fields, uniqueness and primary mark. One line
// per table, field and index.
std::string DumpSchema(varnex::TVARNEXDatabaseManager* db);

}  // namespace client
