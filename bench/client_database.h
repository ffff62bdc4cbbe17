// Shared by the client's benchmarks: a temporary folder with its own settings and temp folder,
// and a database of the current schema in its program folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "client/Schema.h"
#include "client/SchemaTools.h"

namespace varnex::bench {

// The folder made from `tmpl` ("/tmp/<name>-XXXXXX"), XDG_CONFIG_HOME and TMPDIR set inside it,
// and <root>/app/Database holding the schema; the root.
inline std::string MakeClientDatabase(std::string tmpl) {
  const std::string root = mkdtemp(tmpl.data());
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("TMPDIR", root.c_str(), 1);
  std::filesystem::create_directories(root + "/app/Database");
  client::LocalDatabase db(root + "/app/Database");
  client::CreateSchema(db.Database(), client::kCurrentSchemaVersion);
  return root;
}

}  // namespace varnex::bench
