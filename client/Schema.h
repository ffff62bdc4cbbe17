// The inventory database schema as statements of the engine's SQL: the tables at version 5200
// and the version-3100 base the upgrade scripts start from (5200 without what the scripts add).
#pragma once

#include <string>
#include <vector>

namespace client {

inline constexpr int kBaseSchemaVersion = 3100;
inline constexpr int kCurrentSchemaVersion = 5200;

// CREATE TABLE and CREATE INDEX statements of the schema at version 3100 or 5200 (others are
// refused with std::invalid_argument), then the statement writing the version into DBVERSION.
std::vector<std::string> SchemaStatements(int version);

// The section tables' names ("TPC_" plus the section name).
std::vector<std::string> SectionTableNames();

}  // namespace client
