// The scheduled-task records of the autostart collector.
#pragma once

#include <string>
#include <vector>

#include "collectors/Sorvik_Datetime.h"

namespace sorvik {

enum class TTaskState : uint8_t { tsUnknown, tsDisabled, tsQueued, tsReady, tsRunning };

struct TTSTask {
  std::string Name, Path, Description, Author, Version, ImagePath, Args;
  TDateTime LastRun = 0, NextRun = 0;
  bool Logon = false, Boot = false, Enabled = false;
  TTaskState Status = TTaskState::tsUnknown;
  std::string Delay;
};
using TTSTasks = std::vector<TTSTask>;

}  // namespace sorvik
