// The session manager: one session of the engine, created and owned by the engine manager
// (TVARNEXEngineManager::StartSession). Only what the engine manager relies on stands here yet.
#pragma once

#include <string>

namespace varnex {

class TVARNEXEngineManager;

class TVARNEXSessionManager {
 public:
  explicit TVARNEXSessionManager(TVARNEXEngineManager* Owner) : FEngineManager(Owner) {}
  virtual ~TVARNEXSessionManager() = default;
  TVARNEXSessionManager(const TVARNEXSessionManager&) = delete;
  TVARNEXSessionManager& operator=(const TVARNEXSessionManager&) = delete;

  TVARNEXEngineManager* EngineManager() const { return FEngineManager; }

  // True while the engine runs a callback of this session (trigger, server procedure, ...).
  bool InsideEngine() const { return FInsideEngine; }
  virtual void SetInsideEngine(bool Value) { FInsideEngine = Value; }

  std::string Name;

 private:
  TVARNEXEngineManager* FEngineManager;
  bool FInsideEngine = false;
};

}  // namespace varnex
