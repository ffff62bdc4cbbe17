/*
 * Finds scan files, runs each through TIDM and then deletes, moves or leaves the file depending on
 * how the import ended. ImportScanFile drives this: it checks that the path still names the file
 * that was read, imports it, and on an exception lets IsPassingImportFailure choose between
 * keeping the file and RejectScanFile. Nothing is remembered here between calls. Other importers
 * may work on the same folder, so a file that vanishes between two steps is expected and not
 * treated as an error.
 */
#include "client/ScanFiles.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "client/DM.h"
#include "client/ImportData.h"
#include "engine/components/varnexdb_errors.h"
#include "platform/filewrite.h"
#include "platform/scope_guard.h"

namespace client {
namespace {

bool EndsWithScan(const std::string& name) {
  if (name.size() < 5) return false;
  std::string ext = name.substr(name.size() - 5);
  // The cast matters: a byte above 0x7F may be negative as char, and std::tolower is undefined for
  // such values.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".scan";
}

// Engine errors of the database, its files and its locks rather than of the file's values.
bool IsPassingEngineCode(std::uint16_t code) {
  using namespace varnex;
  return IsLostDatabaseCode(code) || (code >= VARNEX_HEADERCORRUPT && code <= VARNEX_INDEXCORRUPT) ||
         code == VARNEX_TABLEFULL || code == VARNEX_DATABASEFULL ||
         (code >= VARNEX_LOCKREADLOCK && code <= VARNEX_RECLOCKFAILED);
}

// Raises the failure; the file stays where it was.
void Check(const platform::Status& s) {
  if (!s.ok()) throw std::runtime_error(s.message());
}

}  // namespace

void ListScanFiles(const std::string& folder, std::vector<std::string>* list) {
  DIR* d = opendir(folder.c_str());
  if (!d) return;
  auto close = platform::ScopeGuard([d] { closedir(d); });
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.empty() || name[0] == '.' || !EndsWithScan(name)) continue;
    const std::string path = folder + "/" + name;
    struct stat st {};
    // lstat does not follow links, so a link to a scan file fails S_ISREG here; stat would let it
    // through.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) continue;
    list->push_back(path);
  }
}

// The first match decides: an engine error is judged by its own codes, then memory and system
// errors pass, then a nested error is judged by the same rules. A runtime_error nesting an engine
// lock error gives true; a plain runtime_error gives false, so its file is rejected.
bool IsPassingImportFailure(const std::exception& e) {
  if (const auto* engine = dynamic_cast<const varnex::EVARNEXEngineError*>(&e))
    return engine->OSErrorCode != 0 || IsPassingEngineCode(engine->ErrorCode);
  if (dynamic_cast<const std::bad_alloc*>(&e) || dynamic_cast<const std::system_error*>(&e)) return true;
  // A row error keeps the engine's error it came from.
  if (const auto* nested = dynamic_cast<const std::nested_exception*>(&e); nested && nested->nested_ptr()) {
    try {
      nested->rethrow_nested();
    } catch (const std::exception& inner) {
      return IsPassingImportFailure(inner);
    } catch (...) {
    }
  }
  return false;
}

std::string RejectScanFile(const std::string& file) {
  namespace fs = std::filesystem;
  const fs::path path(file);
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string name = path.filename().string();
  platform::Folder from, to;
  Check(platform::Folder::Open(parent.string(), &from));
  // Only a folder made just now gets its mode set; one that was there keeps its own.
  if (const platform::Status made = from.MakeFolder(kRejectedFolderName, 0750); made.ok()) {
    (void)from.SetMode(kRejectedFolderName, 0750);
  } else if (!made.IsAlreadyExists()) {
    Check(made);
  }
  // Only a real folder: a link there would send the file elsewhere.
  Check(from.OpenFolder(kRejectedFolderName, &to));
  const std::string stem = path.stem().string(), extension = path.extension().string();
  constexpr int kMaxNumber = 9999;
  // For a.scan the names tried are a.scan, a-2.scan, a-3.scan and so on up to a-9999.scan. The
  // move itself reports a taken name, so there is no separate check that could be outdated by the
  // time of the move.
  for (int n = 1; n <= kMaxNumber; ++n) {
    const std::string target = n == 1 ? name : stem + "-" + std::to_string(n) + extension;
    const platform::Status moved = from.MoveNoReplace(name, to, target);
    if (moved.ok()) return (parent / kRejectedFolderName / target).string();
    if (!moved.IsAlreadyExists()) Check(moved);
  }
  throw std::runtime_error("Cannot move " + file + ": no free name in " + (parent / kRejectedFolderName).string());
}

std::string ImportLogLine(const std::string& name, double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, " (%.3g Sec.)", seconds);
  return "Import " + name + text;
}

TScanFileResult ImportScanFile(TIDM& import, const std::string& file) { return ImportScanFile(import, import.Read(file)); }

TScanFileResult ImportScanFile(TIDM& import, TScanRead& read) {
  const std::string file = read.FileName;
  TScanFileResult r;
  if (read.Found) {
    // A failed read too: a bad file replaced meanwhile is not rejected in place of the new one.
    const std::optional<TScanRead::Identity> now = TScanRead::IdentityOf(file);
    if (!now) return r;  // taken meanwhile
    if (*now != read.File) read.Read(file, import.MaxInflatedSize);
  }
  try {
    if (!import.Import(read)) return r;
  } catch (const std::exception& e) {
    r.Message = file + ": " + e.what();
    // Set before the move is tried, so a failed move leaves the result at Kept.
    r.Outcome = TScanFileResult::Kept;
    if (IsPassingImportFailure(e)) return r;
    try {
      r.RejectedAs = RejectScanFile(file);
      r.Outcome = TScanFileResult::Rejected;
    } catch (const std::exception& move) {
      struct stat st {};
      if (lstat(file.c_str(), &st) != 0 && errno == ENOENT) return r;  // taken meanwhile
      r.Message += std::string("; ") + move.what();
    }
    return r;
  }
  r.Outcome = TScanFileResult::Imported;
  // Only the file that was read: one written under its name since is the next scan.
  if (TScanRead::IdentityOf(file) != read.File) return r;
  if (const platform::Status removed = platform::RemoveFile(file);
      !removed.ok() && !removed.IsNotFound()) {
    // The rows are already committed; importing the file again on the next run replaces them.
    r.Outcome = TScanFileResult::Kept;
    r.Message = removed.message();
  }
  return r;
}

}  // namespace client
