#include "engine/storage/varnexen_database.h"

#include "engine/storage/varnexen_errors.h"
#include "engine/support/varnexlb_os.h"
#include "engine/support/varnexlb_text.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

// Request codes of a database.
namespace {
constexpr std::uint32_t REQUEST_GETTABLENAMES = 50;
constexpr std::uint32_t REQUEST_TABLEEXISTS = 450;
}  // namespace

bool IsSafeTableFileName(const std::string& Name) {
  if (Name.empty() || Name == "." || Name.find("..") != std::string::npos) return false;
  for (char c : Name) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) return false;
    if (c == PathDelimiter || c == AltPathDelimiter || c == ':') return false;
  }
  return true;
}

TVARNEXDatabaseManager::TVARNEXDatabaseManager(TVARNEXSessionManager* Owner,
                                               const std::string& Directory,
                                               const std::string& Name)
    : FSession(Owner), FName(Name.substr(0, MaxDatabaseNameLength)), FDirectory(Directory) {
  if (!FSession->IsRemote()) {
    FLockManager = std::make_unique<TVARNEXDatabaseLockManager>(EngineManager(), this);
    FLockManager->Open();
    ReadOnly = FLockManager->ReadOnly;
  }
}

TVARNEXDatabaseManager::~TVARNEXDatabaseManager() {
  Reset(false);
  FLockManager.reset();
}

void TVARNEXDatabaseManager::Reset(bool /*ResetCursors*/) {
  Resetting = true;
  CallbackDatabaseObject.reset();
  Resetting = false;
}

TVARNEXEngineManager* TVARNEXDatabaseManager::EngineManager() const {
  return FSession->EngineManager();
}

std::string TVARNEXDatabaseManager::ProperDatabaseName() const {
  if (IsRemote() || FSession->IsServer()) return FName;
  return RemoveTrailingBackslash(FDirectory);
}

bool TVARNEXDatabaseManager::InMemory() const { return IsMemoryDatabaseName(FName); }

[[noreturn]] void TVARNEXDatabaseManager::RaiseTableError(std::uint16_t Code,
                                                          const std::string& TableName) const {
  TVARNEXErrorDetails details;
  details.TableName = TableName;
  details.DatabaseName = ProperDatabaseName();
  EngineManager()->RaiseError(Code, details);
}

// ---- Tables -------------------------------------------------------------------------------

std::string TVARNEXDatabaseManager::BareTableName(const std::string& Name, bool IsTemporary) const {
  std::string bare = TrimText(Name);
  const std::size_t cut = bare.find_last_of("\\/:");
  if (cut != std::string::npos) bare.erase(0, cut + 1);
  const TVARNEXEngineManager& engine = *EngineManager();
  bare = RemoveFileExtension(bare, IsTemporary ? engine.DataTempExtension : engine.DataExtension);
  return bare.substr(0, MaxTableNameLength);
}

void TVARNEXDatabaseManager::CheckTableName(const std::string& Name) const {
  if (!IsSafeTableFileName(TrimText(Name))) RaiseTableError(VARNEX_OSEACCES, Name);
}

void TVARNEXDatabaseManager::CheckNotReadOnly(const std::string& TableName) const {
  if (ReadOnly) RaiseTableError(VARNEX_OSEACCES, TableName);
}

bool TVARNEXDatabaseManager::TableExists(const std::string& SearchTableName, bool OpenOnly,
                                         bool IsTemporary) {
  // Open tables are kept by the table managers of this database (none yet).
  if (OpenOnly) return false;
  if (IsRemote()) {
    bool answer = false;
    RemoteRequest(
        REQUEST_TABLEEXISTS,
        [&](TVARNEXRemoteSession& r) {
          r.Pack(&RemoteID, 4);
          r.PackString(SearchTableName);
        },
        [&](TVARNEXRemoteSession& r) {
          std::uint8_t b = 0;
          r.Unpack(&b, 1);
          answer = b != 0;
        });
    return answer;
  }
  const TVARNEXEngineManager& engine = *EngineManager();
  std::string name = TrimText(SearchTableName);
  CheckTableName(name);
  name = IsTemporary ? ForceFileExtension(name, engine.DataExtension, engine.DataTempExtension)
                     : ForceFileExtension(name, engine.DataExtension, engine.DataExtension);
  return EngineManager()->FileExists(FDirectory + name, InMemory(), false);
}

std::string TVARNEXDatabaseManager::GetTempTableName() {
  const std::string prefix =
      std::to_string(CurrentProcessID()) + "_" + std::to_string(CurrentThreadID()) + "_";
  const std::string& extension = EngineManager()->DataTempExtension;
  for (std::uint64_t i = 0;; ++i) {
    std::string candidate = prefix + std::to_string(i) + extension;
    if (!TableExists(candidate, false, true)) return candidate;
  }
}

void TVARNEXDatabaseManager::ListTableNames(std::vector<std::string>& TableNameList,
                                            bool PartialDirectory) {
  TableNameList.clear();
  if (IsRemote()) {
    RemoteRequest(
        REQUEST_GETTABLENAMES, [&](TVARNEXRemoteSession& r) { r.Pack(&RemoteID, 4); },
        [&](TVARNEXRemoteSession& r) {
          std::int32_t count = 0;
          r.Unpack(&count, 4);
          for (std::int32_t i = 0; i < count; ++i) TableNameList.push_back(r.UnpackString());
        });
    return;
  }
  const std::string& extension = EngineManager()->DataExtension;
  const std::string mask =
      PartialDirectory
          ? AddTrailingBackslash(TrimText(RemoveTrailingBackslash(FDirectory) + "*")) + "*" +
                extension
          : FDirectory + "*" + extension;
  EngineManager()->GetFileNames(InMemory(), mask, TableNameList, false, false);
}

void TVARNEXDatabaseManager::CheckTransaction() {
  // Transactions run over the table managers of the database (none yet).
}

// ---- Progress and log ---------------------------------------------------------------------

void TVARNEXDatabaseManager::DoSteppedProgress(const std::string& Step, int PercentDone) {
  if (!OnSteppedProgress) return;
  const auto percent = static_cast<std::uint16_t>(PercentDone);
  if (IsRemote()) {
    OnSteppedProgress(Step, percent);
    return;
  }
  std::string name = Step;
  const std::size_t cut = name.find_last_of("\\/:");
  if (cut != std::string::npos) name.erase(0, cut + 1);
  const TVARNEXEngineManager& engine = *EngineManager();
  const std::string extension = ExtractFileExtension(name);
  const std::string bare = RemoveFileExtension(name, "");
  if (SameTextValues(extension, engine.DataExtension))
    OnSteppedProgress(bare + " (data)", percent);
  else if (SameTextValues(extension, engine.IndexExtension))
    OnSteppedProgress(bare + " (indexes)", percent);
  else if (SameTextValues(extension, engine.BlobExtension))
    OnSteppedProgress(bare + " (BLOBs)", percent);
}

void TVARNEXDatabaseManager::DoLog(const std::string& Text) {
  if (OnLog) OnLog(Text);
}

// ---- Remote requests ----------------------------------------------------------------------

void TVARNEXDatabaseManager::RemoteRequest(
    std::uint32_t Code, const std::function<void(TVARNEXRemoteSession&)>& Pack,
    const std::function<void(TVARNEXRemoteSession&)>& Reply) {
  TVARNEXRemoteSession& remote = *FSession->Remote;
  remote.BeginRequest();
  try {
    remote.CheckConnection(true);
    for (int attempt = 1;; ++attempt) {
      remote.SetRequestCode(Code);
      Pack(remote);
      remote.EndPack();
      try {
        RemoteSendReceive(remote);
        break;
      } catch (const EVARNEXEngineError& e) {
        if (e.ErrorCode == VARNEX_REMOTECOMMLOST || attempt > 1) throw;
      } catch (...) {
        if (attempt > 1) throw;
      }
      // The first failure: reconnect and repeat the whole exchange.
      if (!remote.Reconnect()) {
        TVARNEXErrorDetails details;
        details.RemoteName = remote.RemoteLocation();
        EngineManager()->RaiseError(VARNEX_REMOTECOMMLOST, details);
      }
    }
    remote.CheckForException();
    Reply(remote);
  } catch (...) {
    remote.EndRequest();
    throw;
  }
  remote.EndRequest();
}

void TVARNEXDatabaseManager::RemoteSendReceive(TVARNEXRemoteSession& Remote) {
  Remote.SendRequest();
  RemoteReceive(Remote);
}

void TVARNEXDatabaseManager::RemoteReceive(TVARNEXRemoteSession& Remote) {
  while (Remote.ReceiveReply() == VARNEX_REMOTECALLBACK) {
    const std::uint32_t type = Remote.CallbackType();
    if (type == 4) {
      const std::string step = Remote.UnpackString();
      std::uint16_t percent = 0;
      Remote.Unpack(&percent, 2);
      DoSteppedProgress(step, percent);
    } else if (type == 5) {
      DoLog(Remote.UnpackString());
    } else {
      break;
    }
  }
}

}  // namespace varnex
