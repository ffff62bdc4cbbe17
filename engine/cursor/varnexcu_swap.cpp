// Putting a rebuilt table in the place of the old one, so that a crash at any point leaves
// either the old table or the new one, whole.
//
// The new files are complete and synced under a temporary name first. Then a marker file
// "<table>.swp" is written and synced in the database folder:
//
//   VARNEX table swap 1
//   <temporary table name>
//   <the files the new table has: any of dat idx blb, blank separated>
//   keep | drop            (the old files stay under the backup names, or go)
//   end
//
// and held locked by the swapping process. Then, per file: the old one moves to its backup
// name (an older backup goes first), the new one to the table's name; an old file the new
// table has no counterpart for moves to its backup name too. With "drop" the backups are
// deleted, and last the marker. Every step can be run again, so the next open of the table
// that finds a marker nobody holds locked completes the swap. A marker without its last line
// was cut short before any file moved and is only removed.
//
// An index build changes the index file in place after copying it to its backup name (synced);
// its marker is "VARNEX index build 1" and "end". An open that finds it puts the backup back in
// place of the index file, so a build that died leaves the table as it was before.
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_buffers.h"
#include "engine/storage/varnexen_errors.h"

namespace varnex {

namespace {

const char* const SwapMagic = "VARNEX table swap 1";
const char* const IndexBuildMagic = "VARNEX index build 1";
const char* const SwapExtension = ".swp";

struct TSwapPlan {
  std::string TempName;
  bool Has[3] = {false, false, false};
  bool DropBackups = false;
};

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < Text.size()) {
    const std::size_t end = Text.find('\n', at);
    if (end == std::string::npos) {
      out.push_back(Text.substr(at));
      break;
    }
    out.push_back(Text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// The folder's entries on disk (the marker's, and the renames), so that a power loss keeps
// them in the order they were made.
void SyncFolder(TVARNEXEngineManager* Engine, const std::string& Directory, bool Memory) {
  if (Memory) return;
  if (!FlushDiskFolder(Directory)) throw EVARNEXEngineError(Engine->OSError());
}

// A bare table name: no folder, no "..", no control characters.
bool PlainName(const std::string& Name) {
  if (Name.empty() || Name.size() > 255 || Name.find("..") != std::string::npos) return false;
  for (unsigned char c : Name)
    if (c < 32 || c == '/' || c == '\\' || c == ':') return false;
  return true;
}

// The marker of a swap that moves the files of TempName in.
std::string SwapMarkerText(TVARNEXEngineManager* Engine, const std::string& Directory, bool Memory,
                           const std::string& TempName, bool DropBackups) {
  const std::string* ext[3] = {&Engine->DataExtension, &Engine->IndexExtension, &Engine->BlobExtension};
  const char* kinds[3] = {"dat", "idx", "blb"};
  std::string has;
  for (int k = 0; k < 3; ++k)
    if (Engine->FileExists(Directory + TempName + *ext[k], Memory, false))
      has += std::string(has.empty() ? "" : " ") + kinds[k];
  return std::string(SwapMagic) + "\n" + TempName + "\n" + has + "\n" + (DropBackups ? "drop" : "keep") + "\nend\n";
}

}  // namespace

void TVARNEXCursor::SwapInNewTable(const std::string& TempName, bool SuppressBackups) {
  TVARNEXEngineManager* engine = DatabaseManager->EngineManager();
  const bool memory = DatabaseManager->InMemory();
  const std::string dir = DatabaseManager->DatabaseDirectory();
  const std::string* ext[3] = {&engine->DataExtension, &engine->IndexExtension, &engine->BlobExtension};
  const std::string text = SwapMarkerText(engine, dir, memory, TempName, SuppressBackups);

  // Until the marker is on disk a failure leaves the old table and removes the new files.
  auto dropNew = OnFailure([&] {
    for (int k = 0; k < 3; ++k)
      if (engine->FileExists(dir + TempName + *ext[k], memory, false)) engine->DeleteFile(dir + TempName + *ext[k], memory);
  });
  DatabaseManager->CloseUnusedTables();
  std::unique_ptr<TVARNEXEngineFile> marker = WriteSwapMarker(text);
  // From here on the swap is completed, now or by the next open.
  dropNew.Dismiss();
  CompleteSwap(text);
  RemoveSwapMarker(marker);
}

bool TVARNEXCursor::RestoreTableThroughSwap(TVARNEXDatabaseManager* Target, const std::string& TargetName) {
  TVARNEXEngineManager* engine = DatabaseManager->EngineManager();
  const std::string dir = DatabaseManager->DatabaseDirectory();
  if (IsRemote() || DatabaseManager->InMemory() || Target->InMemory() || Target->DatabaseDirectory() != dir ||
      !PlainName(FTableName) || !PlainName(TargetName) || SameTextValues(FTableName, TargetName))
    return false;
  DatabaseManager->CheckNotReadOnly(FTableName);
  Target->CheckNotReadOnly(TargetName);
  // Neither table may be in use; the unused ones are closed so nobody keeps the old files.
  DatabaseManager->CloseUnusedTables();
  Target->CloseUnusedTables();
  for (const auto& [db, table] : {std::pair{DatabaseManager, FTableName}, std::pair{Target, TargetName}}) {
    std::int32_t at = 0;
    if (db->FindTableManager(table, at) && db->TableManagers()[at]->UseCount != 0)
      Raise(VARNEX_OSEACCES, {}, {}, "Table " + table + " is in use");
  }
  if (!engine->FileExists(dir + FTableName + engine->DataExtension, false, false)) Raise(VARNEX_OSENOENT);
  const std::string text = SwapMarkerText(engine, dir, false, FTableName, false);
  std::unique_ptr<TVARNEXEngineFile> marker = WriteSwapMarker(text, TargetName);
  CompleteSwap(text, TargetName);
  RemoveSwapMarker(marker);
  return true;
}

std::unique_ptr<TVARNEXEngineFile> TVARNEXCursor::WriteSwapMarker(const std::string& Text, const std::string& Target) {
  const bool memory = DatabaseManager->InMemory();
  auto marker = std::make_unique<TVARNEXEngineFile>(DatabaseManager->EngineManager());
  marker->InMemory = memory;
  marker->FileName = DatabaseManager->DatabaseDirectory() + (Target.empty() ? FTableName : Target) + SwapExtension;
  marker->CreateFile();
  auto removeMarker = OnFailure([&] {
    marker->CloseFile();
    marker->DeleteFile();
  });
  if (!memory && !marker->LockRegion(true, 0, 1)) Raise(VARNEX_LOCKED);
  marker->Write(Text.data(), static_cast<std::int32_t>(Text.size()));
  marker->Flush();
  SyncFolder(DatabaseManager->EngineManager(), DatabaseManager->DatabaseDirectory(), memory);
  return marker;
}

void TVARNEXCursor::RemoveSwapMarker(std::unique_ptr<TVARNEXEngineFile>& Marker) {
  if (!Marker) return;
  Marker->CloseFile();
  Marker->DeleteFile();
  Marker.reset();
  SyncFolder(DatabaseManager->EngineManager(), DatabaseManager->DatabaseDirectory(), DatabaseManager->InMemory());
}

std::unique_ptr<TVARNEXEngineFile> TVARNEXCursor::BeginIndexBuild() {
  TVARNEXEngineManager* engine = DatabaseManager->EngineManager();
  // The backup copy is on disk before the marker says it can be put back.
  TVARNEXEngineFile backup(engine);
  backup.InMemory = DatabaseManager->InMemory();
  backup.FileName = DatabaseManager->DatabaseDirectory() + FTableName + engine->IndexBackupExtension;
  backup.OpenFile();
  {
    auto close = OnFailure([&] { backup.CloseFile(); });
    backup.Flush();
  }
  backup.CloseFile();
  return WriteSwapMarker(std::string(IndexBuildMagic) + "\nend\n");
}

void TVARNEXCursor::RestoreIndexBackup() {
  TVARNEXEngineManager* engine = DatabaseManager->EngineManager();
  const bool memory = DatabaseManager->InMemory();
  const std::string dir = DatabaseManager->DatabaseDirectory();
  const std::string backup = dir + FTableName + engine->IndexBackupExtension;
  if (!engine->FileExists(backup, memory, false)) return;
  // The half-built file goes first (a rename does not replace); the marker stays until the
  // backup is in its place.
  const std::string table = dir + FTableName + engine->IndexExtension;
  auto check = [&](std::int32_t Result) {
    if (Result < 0) Raise(static_cast<std::uint16_t>(-Result));
  };
  if (OnSwapStep) OnSwapStep(0);
  if (engine->FileExists(table, memory, false)) check(engine->DeleteFile(table, memory));
  if (OnSwapStep) OnSwapStep(1);
  check(engine->RenameFile(backup, memory, table));
  SyncFolder(engine, dir, memory);
}

void TVARNEXCursor::CompleteSwap(const std::string& MarkerText, const std::string& Target) {
  const std::string& name = Target.empty() ? FTableName : Target;
  TVARNEXEngineManager* engine = DatabaseManager->EngineManager();
  const bool memory = DatabaseManager->InMemory();
  const std::string dir = DatabaseManager->DatabaseDirectory();
  const std::vector<std::string> lines = Lines(MarkerText);
  TSwapPlan plan;
  bool valid = lines.size() == 5 && lines[0] == SwapMagic && PlainName(lines[1]) && lines[4] == "end" &&
               (lines[3] == "keep" || lines[3] == "drop");
  if (valid) {
    plan.TempName = lines[1];
    plan.DropBackups = lines[3] == "drop";
    std::size_t at = 0;
    const std::string& kinds = lines[2];
    while (valid && at < kinds.size()) {
      const std::size_t end = std::min(kinds.find(' ', at), kinds.size());
      const std::string kind = kinds.substr(at, end - at);
      if (kind == "dat") plan.Has[0] = true;
      else if (kind == "idx") plan.Has[1] = true;
      else if (kind == "blb") plan.Has[2] = true;
      else valid = false;
      at = end + 1;
    }
  }
  if (!valid || !plan.Has[0])
    Raise(VARNEX_HEADERCORRUPT, {}, {}, "The swap marker " + dir + name + SwapExtension + " is damaged");

  const std::string* ext[3] = {&engine->DataExtension, &engine->IndexExtension, &engine->BlobExtension};
  const std::string* backup[3] = {&engine->DataBackupExtension, &engine->IndexBackupExtension,
                                  &engine->BlobBackupExtension};
  int step = 0;
  auto check = [&](std::int32_t Result) {
    if (Result < 0) Raise(static_cast<std::uint16_t>(-Result));
  };
  auto exists = [&](const std::string& Name) { return engine->FileExists(Name, memory, false); };
  auto next = [&] {
    if (OnSwapStep) OnSwapStep(step);
    ++step;
  };
  for (int k = 0; k < 3; ++k) {
    const std::string table = dir + name + *ext[k], old = dir + name + *backup[k];
    const std::string fresh = dir + plan.TempName + *ext[k];
    const bool moveFresh = plan.Has[k] && exists(fresh);
    // The old file goes aside unless the new one is in its place already.
    if ((moveFresh || !plan.Has[k]) && exists(table)) {
      next();
      if (exists(old)) check(engine->DeleteFile(old, memory));
      next();
      check(engine->RenameFile(table, memory, old));
    }
    if (moveFresh) {
      next();
      check(engine->RenameFile(fresh, memory, table));
    }
  }
  if (plan.DropBackups)
    for (int k = 0; k < 3; ++k) {
      const std::string old = dir + name + *backup[k];
      if (!exists(old)) continue;
      next();
      check(engine->DeleteFile(old, memory));
    }
  SyncFolder(engine, dir, memory);
  next();
}

bool TVARNEXCursor::RecoverInterruptedSwap() {
  TVARNEXEngineManager* engine = DatabaseManager->EngineManager();
  if (IsRemote() || DatabaseManager->InMemory() || FTableName.empty()) return false;
  const std::string name = DatabaseManager->DatabaseDirectory() + FTableName + SwapExtension;
  if (!engine->FileExists(name, false, false)) return false;
  TVARNEXEngineFile marker(engine);
  marker.FileName = name;
  marker.OpenFile();
  std::string text;
  bool complete = false;
  {
    auto close = OnFailure([&] { marker.CloseFile(); });
    // Held by a swap that is still running.
    if (!marker.LockRegion(true, 0, 1)) Raise(VARNEX_LOCKED);
    const std::int64_t size = marker.GetSize();
    if (size > 4096) Raise(VARNEX_HEADERCORRUPT, {}, {}, "The swap marker " + name + " is damaged");
    text.resize(static_cast<std::size_t>(size));
    if (size > 0) marker.Read(text.data(), static_cast<std::int32_t>(size), true);
    // Cut short while it was written: no file had moved yet.
    complete = text.size() >= 5 && text.compare(text.size() - 5, 5, "\nend\n") == 0;
    if (complete && text == std::string(IndexBuildMagic) + "\nend\n") RestoreIndexBackup();
    else if (complete) CompleteSwap(text);
  }
  marker.CloseFile();
  marker.DeleteFile();
  const std::string line = "Table " + ProperTableName() +
                           (complete ? ": an interrupted swap of its files was completed"
                                     : ": the marker of a swap that had not started was removed");
  DoLog(line);
  DatabaseManager->DoLog(line);
  return true;
}

}  // namespace varnex
