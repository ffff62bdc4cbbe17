/*
 * Hands out small numbers for a client's cursors and statements, and ties one engine session to
 * whichever connection serves the client. The constructor starts the engine session, sets its
 * folders and installs hooks. Those hooks answer path and rights questions from the server's
 * configuration, and pass password, progress, log and data-loss calls to the connection thread
 * bound at that moment. Objects leave the number tables through the removal hooks or the
 * destructor, which frees them before it closes the engine session.
 */
#include "engine/server/varnexsv_session.h"

#include <stdexcept>

#include "engine/server/varnexsv_thread.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/support/varnexlb_errorhook.h"
#include "engine/support/varnexlb_text.h"

namespace varnex {

// ---- Handle tables ---------------------------------------------------------------------

template <typename T>
std::int32_t TVARNEXHandleTable<T>::Add(T* Object, bool Flag) {
  // A gap is filled before the table grows: with 1 and 3 in use, the next object gets 2.
  for (std::size_t i = 0; i < FSlots.size(); ++i) {
    if (FSlots[i].first) continue;
    FSlots[i] = {Object, Flag};
    return static_cast<std::int32_t>(i + 1);
  }
  // Reached only without gaps, so the size is the number in use: at a capacity of 4096 the 4096th
  // object still fits and the next one raises.
  if (static_cast<std::int32_t>(FSlots.size()) >= FCapacity)
    throw std::runtime_error("Handle objects container capacity (" + std::to_string(FCapacity) + ") exceeded");
  FSlots.emplace_back(Object, Flag);
  return static_cast<std::int32_t>(FSlots.size());
}

template <typename T>
T* TVARNEXHandleTable<T>::Find(std::int32_t Handle) const {
  // The range check comes before the conversion to an index, so 0, a negative number or one past
  // the end gives nullptr.
  if (Handle < 1 || Handle > static_cast<std::int32_t>(FSlots.size())) return nullptr;
  return FSlots[static_cast<std::size_t>(Handle - 1)].first;
}

template <typename T>
bool TVARNEXHandleTable<T>::Flag(std::int32_t Handle) const {
  // Find goes first because it also guards the index used after it.
  return Find(Handle) && FSlots[static_cast<std::size_t>(Handle - 1)].second;
}

template <typename T>
bool TVARNEXHandleTable<T>::Remove(const T* Object) {
  if (!Object) return false;
  for (auto& slot : FSlots) {
    if (slot.first != Object) continue;
    // The slot is emptied, not erased, so the other objects keep their numbers; only empty slots
    // at the end are dropped. With 1, 2 and 3 in use, removing 2 keeps three slots, and removing 3
    // then leaves one.
    slot = {nullptr, false};
    while (!FSlots.empty() && !FSlots.back().first) FSlots.pop_back();
    return true;
  }
  return false;
}

template <typename T>
std::vector<std::pair<T*, bool>> TVARNEXHandleTable<T>::Objects() const {
  // The result is a copy, so a caller may remove objects while walking it, as the session's
  // destructor does.
  std::vector<std::pair<T*, bool>> out;
  for (const auto& slot : FSlots)
    if (slot.first) out.push_back(slot);
  return out;
}

template <typename T>
std::int32_t TVARNEXHandleTable<T>::Count() const {
  std::int32_t n = 0;
  for (const auto& slot : FSlots) n += slot.first ? 1 : 0;
  return n;
}

// The template's bodies are in this source file, so each element type that other sources use has
// to be instantiated here.
template class TVARNEXHandleTable<TVARNEXDatabaseCursor>;
template class TVARNEXHandleTable<TVARNEXDatabaseStatement>;

// ---- Session ---------------------------------------------------------------------------

TVARNEXServerSession::TVARNEXServerSession(TVARNEXTCPServerManager& Manager) : TVARNEXBaseSession(Manager) {
  TVARNEXServerConfig config;
  Manager.Configuration().GetServer(config);
  FSessionManager = Manager.Engine().StartSession();
  // A constructor that throws never gets its destructor run, so from here on a failure has to
  // close the engine session itself.
  try {
    // A blank folder setting leaves the engine session's own value in place; the same holds for
    // the two below.
    if (!TrimText(config.TempDirectory).empty())
      FSessionManager->SetPrivateDirectory(ExpandServerPath(config.TempDirectory));
    const TVARNEXServerSettings& settings = Manager.Settings();
    if (!TrimText(settings.BackupDirectory).empty())
      FSessionManager->BackupDirectories = {ExpandServerPath(settings.BackupDirectory)};
    if (!TrimText(settings.ExchangeDirectory).empty())
      FSessionManager->ExchangeDirectories = {ExpandServerPath(settings.ExchangeDirectory)};
    InstallHooks();
  } catch (...) {
    Manager.Engine().CloseSession(FSessionManager);
    throw;
  }
}

TVARNEXServerSession::~TVARNEXServerSession() {
  // Nothing may escape a destructor. The two separate try blocks let the engine session be closed
  // even when freeing an object failed.
  try {
    // Result-set cursors go with their statements.
    for (auto& [cursor, resultSet] : FCursors.Objects()) {
      if (resultSet) continue;
      // Taken out of the table first, so the table never holds a freed pointer and a removal hook
      // fired by the delete finds nothing to do.
      FCursors.Remove(cursor);
      delete cursor;
    }
    for (auto& [statement, flag] : FStatementManagers.Objects()) {
      FStatementManagers.Remove(statement);
      delete statement;
    }
  } catch (...) {
    RecordSwallowedError("TVARNEXServerSession::~TVARNEXServerSession: freeing cursors and statements");
  }
  try {
    // The hooks capture this session, so the engine session has to be closed while the tables they
    // use still exist.
    FManager.Engine().CloseSession(FSessionManager);
  } catch (...) {
    RecordSwallowedError("TVARNEXServerSession::~TVARNEXServerSession: closing the engine session");
  }
}

TVARNEXBaseServerThread* TVARNEXServerSession::BoundThread() const { return Thread(); }

TVARNEXDatabaseManager* TVARNEXServerSession::FindDatabase(std::uint32_t Handle) const {
  if (!FSessionManager) return nullptr;
  return static_cast<TVARNEXDatabaseManager*>(FSessionManager->DatabaseManagers().FindObject(Handle));
}

std::int32_t TVARNEXServerSession::AddCursor(TVARNEXDatabaseCursor* Cursor, bool ResultSet) {
  return FCursors.Add(Cursor, ResultSet);
}

std::int32_t TVARNEXServerSession::AddStatementManager(TVARNEXDatabaseStatement* Statement) {
  return FStatementManagers.Add(Statement);
}

void TVARNEXServerSession::CheckRight(const TVARNEXDatabaseManager& Database, std::uint8_t Right) const {
  // The bound is tested before the bit is formed, so a value above drRestore is refused whatever
  // rights the database carries.
  if (Right <= drRestore && (Database.ServerRights & RightBit(Right)) != 0) return;
  TVARNEXErrorDetails details;
  details.UserName = FUserName;
  details.DatabaseName = Database.Name();
  FManager.Engine().RaiseError(VARNEX_REMOTENOTAUTH, details);
}

void TVARNEXServerSession::DoGetPath(const std::string& DatabaseName, std::string& Path) {
  // Trimmed here and in DoGetRights alike, so both hooks judge the same name.
  const std::string name = TrimText(DatabaseName);
  if (IsMemoryDatabaseName(name)) {
    Path = FMemoryDirectory;
    return;
  }
  std::string path;
  if (!FManager.Configuration().CheckForDatabase(FUserName, name, path)) {
    TVARNEXErrorDetails details;
    details.DatabaseName = name;
    FManager.Engine().RaiseError(VARNEX_REMOTENODB, details);
  }
  Path = path;
}

void TVARNEXServerSession::DoGetRights(const std::string& DatabaseName, TVARNEXRights& Rights) {
  const std::string name = TrimText(DatabaseName);
  Rights = IsMemoryDatabaseName(name) ? AllDatabaseRights
                                      : FManager.Configuration().GetDatabaseRights(FUserName, name);
}

void TVARNEXServerSession::InstallHooks() {
  TVARNEXSessionManager& s = *FSessionManager;
  // The hooks capture the session, not a connection: the bound thread is looked up at each call,
  // since a reconnect can change it.
  s.OnGetPath = [this](const std::string& name, std::string& path) { DoGetPath(name, path); };
  s.OnGetRights = [this](const std::string& name, std::uint32_t& rights) { DoGetRights(name, rights); };
  s.OnCheckRights = [this](TVARNEXDatabaseManager* database, std::uint8_t right) {
    // Without a database there is no name to report, so the refusal carries empty details.
    if (!database) FManager.Engine().RaiseError(VARNEX_REMOTENOTAUTH, {});
    CheckRight(*database, right);
  };
  s.SetOnPassword([this] {
    TVARNEXBaseServerThread* thread = BoundThread();
    return thread && thread->CallbackPassword();
  });
  s.OnProcedureProgress = [this](const std::string& status, std::uint16_t percent, bool& abort) {
    if (TVARNEXBaseServerThread* thread = BoundThread()) {
      thread->CallbackProcedureProgress(status, percent, abort);
    } else {
      // With no client left to ask or inform, the running procedure is told to stop.
      abort = true;
    }
  };
  // Dropping the number here keeps a client's handle from reaching an object that the engine has
  // removed.
  s.OnRemoveCursor = [this](TVARNEXDatabaseCursor* cursor) { FCursors.Remove(cursor); };
  s.OnRemoveStatementManager = [this](TVARNEXDatabaseStatement* statement) {
    FStatementManagers.Remove(statement);
  };
  // These handlers are only stored here; they take effect when ApplyEventHandlers passes them to
  // the engine session.
  TVARNEXDatabaseEventHandlers& handlers = FEventHandlers;
  handlers.OnProgress = [this](std::uint16_t percent) {
    if (TVARNEXBaseServerThread* thread = BoundThread()) thread->CallbackProgress(percent);
  };
  handlers.OnSteppedProgress = [this](const std::string& step, std::uint16_t percent) {
    if (TVARNEXBaseServerThread* thread = BoundThread()) thread->CallbackSteppedProgress(step, percent);
  };
  handlers.OnLog = [this](const std::string& text) {
    if (TVARNEXBaseServerThread* thread = BoundThread()) thread->CallbackLog(text);
  };
  handlers.OnDataLost = [this](const std::string& text, bool& proceed) {
    TVARNEXBaseServerThread* thread = BoundThread();
    // Nobody can agree to losing data on a session without a connection, so the answer is no.
    if (!thread) {
      proceed = false;
      return;
    }
    bool stopAsking = false;
    thread->CallbackDataLost(0, text, proceed, stopAsking);
  };
}

void TVARNEXServerSession::ApplyEventHandlers() { FSessionManager->SetDatabaseEventHandlers(FEventHandlers); }

}  // namespace varnex
