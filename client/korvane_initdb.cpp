// korvane-initdb DIR [--upgrade]: creates the version-3100 base inventory database in DIR
// through the engine's SQL; with --upgrade also runs the upgrade steps to the current version,
// answering each step's confirmation itself and printing it.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "client/Schema.h"
#include "client/SchemaTools.h"
#include "platform/filewrite.h"

namespace fs = std::filesystem;

namespace {

// Returns the exit code 1, so that main can print and leave in one statement.
int Fail(const std::string& message) {
  std::fprintf(stderr, "korvane-initdb: %s\n", message.c_str());
  return 1;
}

// Lists the folder's direct entries without going deeper. It throws when the folder cannot be
// read, so main calls it inside a try block.
std::set<fs::path> Entries(const fs::path& dir) {
  std::set<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  bool upgrade = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--upgrade") upgrade = true;
    else if (!arg.empty() && arg[0] != '-' && dir.empty()) dir = arg;
    else return Fail("usage: korvane-initdb DIR [--upgrade]");
  }
  if (dir.empty()) return Fail("usage: korvane-initdb DIR [--upgrade]");

  std::error_code ec;
  // symlink_status looks at a link itself and is_directory at its target: a link to a folder is
  // accepted, a dangling link is refused here.
  if (fs::exists(fs::symlink_status(dir, ec)) && !fs::is_directory(dir, ec))
    return Fail("'" + dir + "' is not a folder");
  if (const platform::Status made = platform::MakeFolders(dir); !made.ok()) return Fail(made.message());
  std::set<fs::path> before;
  try {
    // Taken before anything is created; the clean-up below compares with this list to spare what
    // was there already.
    before = Entries(dir);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  for (const fs::path& p : before)
    if (p.extension() == ".dat") return Fail("'" + dir + "' already holds a database; nothing written");

  // Divides failures in two: before it is set, the new entries are removed; afterwards, in the
  // upgrade, the finished base database stays.
  bool created = false;
  try {
    client::LocalDatabase local(dir);
    client::CreateSchema(local.Database(), client::kBaseSchemaVersion);
    created = true;
    std::printf("Database created at version %d in %s\n", client::kBaseSchemaVersion, dir.c_str());
    if (upgrade) {
      // Returning true is the yes to the step's question.
      const int reached = client::RunUpgradeSteps(local.Database(), [](const std::string& text) {
        std::printf("%s OK\n", text.c_str());
        return true;
      });
      std::printf("Database upgraded to version %d\n", reached);
    }
  } catch (const std::exception& e) {
    // The exception has already destroyed local by the time this runs, so the database object is
    // gone before its files are removed.
    if (!created) {
      // Leave the folder as it was: no half-built base database.
      for (const fs::path& p : Entries(dir))
        if (!before.count(p)) (void)platform::RemoveTree(p.string());
    }
    return Fail(e.what());
  }
  std::fflush(stdout);
  return 0;
}
