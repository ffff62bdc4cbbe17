// Shared by the client's benchmarks: a temporary program folder (its own user settings and
// temp folder) holding a database of the current schema.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "client/Schema.h"
#include "client/SchemaTools.h"

namespace client::bench {

// The folder /tmp/trivok-<name>-XXXXXX with app/Database made; its path.
inline std::string MakeProgramFolder(const std::string& name) {
  std::string tmpl = "/tmp/trivok-" + name + "-XXXXXX";
  const std::string root = mkdtemp(tmpl.data());
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("TMPDIR", root.c_str(), 1);
  std::filesystem::create_directories(root + "/app/Database");
  client::LocalDatabase db(root + "/app/Database");
  client::CreateSchema(db.Database(), client::kCurrentSchemaVersion);
  return root;
}

}  // namespace client::bench
