// TDatabaseLostScope: while one lives (on the thread that made it), the data sets that close
// do so because their database is lost, so the controls over them keep what they show until
// they open again.
#pragma once

namespace platform::db {

class TDatabaseLostScope {
 public:
  TDatabaseLostScope();
  ~TDatabaseLostScope();
  TDatabaseLostScope(const TDatabaseLostScope&) = delete;
  TDatabaseLostScope& operator=(const TDatabaseLostScope&) = delete;
  static bool Active();
};

}  // namespace platform::db
