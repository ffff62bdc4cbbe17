// The engine's triggers, error events and custom-function calls at the components' level: the
// engine manager calls the instance's forwarding routines, which show the engine's session,
// database and record as components and call the program's handlers. Sender is always the
// engine instance. Texts cross as UTF-8.
#pragma once

#include <cstdint>
#include <atomic>
#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/components/varnexdb_convert.h"
#include "engine/storage/varnexen.h"
#include "platform/db/dbtypes.h"
#include "platform/db/variants.h"

namespace varnex {

class TVARNEXEngineInstance;
class TVARNEXSession;
class TVARNEXDatabase;
namespace components {
class TVARNEXRecord;
}

// One argument of a custom function call, by position: "Param_<n>" or
// "<table>_<field>_<n>" for a column, its field type and its value (Null when blank).
struct TVARNEXFunctionArgument {
  std::string Name;
  platform::db::TFieldType DataType = platform::db::ftUnknown;
  platform::db::Variant Value;
};
using TVARNEXFunctionArguments = std::vector<TVARNEXFunctionArgument>;

// Result starts Null; Null or Empty gives the SQL value NULL.
using TCustomFunctionEvent =
    std::function<void(TVARNEXEngineInstance* Sender, const std::string& FunctionName,
                       const TVARNEXFunctionArguments& FunctionParams, platform::db::Variant& Result)>;
// Session and database are the program's components that hold the engine's session and
// database, nullptr when the program holds none.
using TTriggerEvent =
    std::function<void(TVARNEXEngineInstance* Sender, TVARNEXSession* TriggerSession,
                       TVARNEXDatabase* TriggerDatabase, const std::string& TableName,
                       components::TVARNEXRecord* CurrentRecord)>;
using TErrorEvent = std::function<void(TVARNEXEngineInstance* Sender, TVARNEXSession* ErrorSession,
                                       TVARNEXDatabase* ErrorDatabase, const std::string& TableName,
                                       components::TVARNEXRecord* CurrentRecord, const std::exception& E,
                                       platform::db::TDataAction& Action)>;
using TRecordLockTriggerEvent =
    std::function<void(TVARNEXEngineInstance* Sender, TVARNEXSession* TriggerSession,
                       TVARNEXDatabase* TriggerDatabase, const std::string& TableName, std::int32_t RecordNumber)>;
using TStartTransactionTriggerEvent =
    std::function<void(TVARNEXEngineInstance* Sender, TVARNEXSession* TriggerSession,
                       TVARNEXDatabase* TriggerDatabase, const std::vector<std::string>& Tables)>;
using TEndTransactionTriggerEvent = std::function<void(TVARNEXEngineInstance* Sender, TVARNEXSession* TriggerSession,
                                                       TVARNEXDatabase* TriggerDatabase)>;
using TSQLTriggerEvent =
    std::function<void(TVARNEXEngineInstance* Sender, TVARNEXSession* TriggerSession,
                       TVARNEXDatabase* TriggerDatabase, TSQLStatementType StatementType, const std::string& SQL,
                       double ExecutionTime, std::int32_t RowsAffected)>;

struct TVARNEXEngineTriggers;

// A handler held like the std::function F; each assignment tells the triggers holding it,
// which keep the engine manager told whether a row or lock trigger call would run anything.
template <typename F>
class TVARNEXWatchedEvent {
 public:
  explicit TVARNEXWatchedEvent(TVARNEXEngineTriggers* Owner) : FOwner(Owner) {}
  TVARNEXWatchedEvent(const TVARNEXWatchedEvent&) = delete;
  TVARNEXWatchedEvent& operator=(const TVARNEXWatchedEvent& Other) { return *this = Other.FHandler; }
  template <typename H, typename = std::enable_if_t<!std::is_same_v<std::decay_t<H>, TVARNEXWatchedEvent> &&
                                                    std::is_assignable_v<F&, H&&>>>
  TVARNEXWatchedEvent& operator=(H&& Handler) {
    FHandler = std::forward<H>(Handler);
    Changed();
    return *this;
  }
  explicit operator bool() const noexcept { return static_cast<bool>(FHandler); }
  template <typename... A>
  void operator()(A&&... Args) const {
    FHandler(std::forward<A>(Args)...);
  }

 private:
  void Changed();
  F FHandler;
  TVARNEXEngineTriggers* FOwner;
};

// The events whose setters only store the handler; the routines that call them are installed
// on the engine manager once, with the instance.
struct TVARNEXEngineTriggers {
  TVARNEXEngineTriggers() = default;
  TVARNEXEngineTriggers(const TVARNEXEngineTriggers& Other) { *this = Other; }
  TVARNEXEngineTriggers& operator=(const TVARNEXEngineTriggers&) = default;

  TVARNEXWatchedEvent<TTriggerEvent> BeforeInsertTrigger{this}, AfterInsertTrigger{this}, BeforeUpdateTrigger{this},
      AfterUpdateTrigger{this}, BeforeDeleteTrigger{this}, AfterDeleteTrigger{this};
  TErrorEvent OnInsertError, OnUpdateError, OnDeleteError;
  TVARNEXWatchedEvent<TRecordLockTriggerEvent> RecordLockTrigger{this}, RecordUnlockTrigger{this};
  TStartTransactionTriggerEvent StartTransactionTrigger;
  TEndTransactionTriggerEvent CommitTrigger, RollbackTrigger;
  TSQLTriggerEvent SQLTrigger;

  // ---- What the engine manager is told (the instance's own triggers only) ----
  // From now on Events learns which row and lock trigger calls may run anything.
  void TellEngine(TVARNEXEngineEvents* Events);
  // A callback record object is about to be made: from now on an after trigger may have an
  // edit to end, whatever handlers are set.
  void NoteRecordObject();
  void HandlersChanged();

 private:
  // Not copied with the handlers.
  struct TEngineLink {
    TVARNEXEngineEvents* Events = nullptr;
    std::atomic<bool> RecordObjects{false};  // set by the session thread that makes the first one
    TEngineLink() = default;
    TEngineLink(const TEngineLink&) {}
    TEngineLink& operator=(const TEngineLink&) { return *this; }
  } FEngine;
};

template <typename F>
void TVARNEXWatchedEvent<F>::Changed() {
  FOwner->HandlersChanged();
}

// What the engine manager's custom-function call carries as its parameters: the value buffer
// (per argument an indicator byte and the value) and one definition record per argument.
struct TVARNEXCustomFunctionCall {
  const void* Params = nullptr;
  const std::uint8_t* ParamDefinitions = nullptr;
};

// Installs the trigger, error, lock, transaction, SQL and function-definition routines on the
// instance's engine manager, and (once per process) the expression services through which
// filters and SQL reach the engine's custom functions.
void InstallEngineEvents(TVARNEXEngineInstance& Instance);

// The instance's DoCustomFunction: the arguments unpacked, the handler called, its Result
// stored in the declared type. Result stays empty (NULL) without a handler, for Null or
// Empty, and when the value does not convert.
void DoCustomFunction(TVARNEXEngineInstance& Instance, const std::string& FunctionName, int ParamCount,
                      const TVARNEXCustomFunctionCall& Call, std::uint8_t ResultType, std::uint8_t ResultSubType,
                      TVARNEXByteBuffer& Result);

}  // namespace varnex
