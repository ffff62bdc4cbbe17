// TVARNEXDBDataSet: a data set bound to a database component by SessionName / DatabaseName.
// The database is held exactly while at least one of sixteen use flags is set: flag 0 while
// the cursor is open, flag 6 during provider transactions, the table's 3, 4 and 5 for its
// maintenance, field and index definition reads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/components/varnexdb_dataset.h"

namespace varnex {

class TVARNEXDatabase;
class TVARNEXSession;

inline constexpr const char* SOpenDatabaseChange = "Cannot perform this operation on an open database";

enum TUpdateAction : std::uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };
// The answer a cache cursor takes for an update action: fail 0, abort 1, retry 2, skip and
// applied 3.
std::uint8_t UpdateActionResponse(TUpdateAction Action);

class TVARNEXDBDataSet : public TVARNEXDataSet {
 public:
  explicit TVARNEXDBDataSet(platform::db::TComponent* Owner = nullptr);
  ~TVARNEXDBDataSet() override;
  const char* ClassName() const override { return "TVARNEXDBDataSet"; }

  TVARNEXDatabase* Database() const { return FDatabase; }
  TVARNEXDatabaseManager* DBHandle() const;
  TVARNEXSession* DBSession() const;
  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& Value);
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& Value);

  TVARNEXDatabase* OpenDatabase();
  void CloseDatabase(TVARNEXDatabase* Database);
  // Returns the flag's old state; flags above 15 read as not set and change nothing.
  virtual bool SetDatabaseUse(int Flag, bool Value);
  bool DatabaseUse(int Flag) const { return Flag >= 0 && Flag < 16 && (FDBFlags & (1u << Flag)) != 0; }
  virtual void Disconnect() { Close(); }

  std::string PSGetQuoteChar() override { return "\""; }
  bool PSIsSQLBased() override { return false; }
  bool PSInTransaction() override;
  void PSStartTransaction() override;
  void PSEndTransaction(bool Commit) override;
  // True when OnUpdateRecord applied the update.
  bool PSUpdateRecord(platform::db::TUpdateKind UpdateKind, platform::db::TDataSet* Delta) override;
  // An engine error keeps its code.
  platform::db::EUpdateError* PSGetUpdateException(const std::exception& E, platform::db::EUpdateError* Prev) override;
  bool PSIsSQLSupported() { return true; }
  using TUpdateRecordEvent =
      std::function<void(platform::db::TDataSet* DataSet, platform::db::TUpdateKind UpdateKind, TUpdateAction& Action)>;
  TUpdateRecordEvent OnUpdateRecord;

 protected:
  void OpenCursor(bool InfoQuery) override;
  void CloseCursor() override;
  // Sets Flag for the scope of a call and clears it again unless it was set before.
  class TDatabaseUse {
   public:
    TDatabaseUse(TVARNEXDBDataSet* DataSet, int Flag) : FDataSet(DataSet), FFlag(Flag) {
      FWasSet = DataSet->SetDatabaseUse(Flag, true);
    }
    ~TDatabaseUse() {
      if (!FWasSet) FDataSet->SetDatabaseUse(FFlag, false);
    }
    TDatabaseUse(const TDatabaseUse&) = delete;
    TDatabaseUse& operator=(const TDatabaseUse&) = delete;

   private:
    TVARNEXDBDataSet* FDataSet;
    int FFlag;
    bool FWasSet = false;
  };

 private:
  void RepairBinding();
  std::uint16_t FDBFlags = 0;
  TVARNEXDatabase* FDatabase = nullptr;
  std::string FDatabaseName, FSessionName;
};

}  // namespace varnex
