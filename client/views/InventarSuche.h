// The item selection dialog's logic (TfmInventarSuche): every item by name, one or several
// chosen; their ids returned, or their UIDs with the relation to a given item recorded in
// each of them.
#pragma once

#include <string>
#include <vector>

#include "client/DM.h"
#include "engine/components/varnexdb_table.h"
#include "platform/db/datalinks.h"
#include "ui/DataSetModel.h"

namespace client::views {

inline constexpr const char* kInventarSucheFormName = "fmInventarSuche";
inline constexpr const char* kInventarSucheCaption = "Neue Beziehung zu: \"%s\"";
inline constexpr const char* kLizenzFilter = "LIZENZ_ID IS NULL";
inline constexpr const char* kDeleteRelationQuestion = "M\xC3\xB6" "chten Sie die Beziehung wirklich l\xC3\xB6schen?";

// A UID list (one per line, CR LF) with uid added: sorted without regard to case, each once.
std::string AddUidToList(const std::string& list, const std::string& uid);
// The list without the line equal to uid (any case); false when it has none.
bool RemoveUidFromList(std::string& list, const std::string& uid);

class TfmInventarSuche {
 public:
  explicit TfmInventarSuche(TDM& dm);
  ~TfmInventarSuche();
  TfmInventarSuche(const TfmInventarSuche&) = delete;
  TfmInventarSuche& operator=(const TfmInventarSuche&) = delete;

  // ShowEx's first half: the caption, the licence filter ("LIZENZ_ID IS NULL": items not
  // assigned to a licence), the table opened. False when it could not be opened.
  bool Prepare(const std::string& aName, TMultiSelect aMultiSelect, bool LizenzFilter);
  // The second half, with the INVENTAR_IDs of the chosen rows (for msOff the first only):
  // result 1 appends them to aList; unless GetIDList each entry whose item is found is
  // replaced by its UID and, with aUID, aUID is added to the item's BEZIEHUNG (an entry
  // whose item is gone stays as it is). Recording relations needs CANEDIT: without it the
  // rights message shows, nothing is written or appended and the result is 2. The table
  // closes; the result.
  int Finish(int result, const std::vector<std::string>& chosen, std::vector<std::string>& aList,
             const std::string& aUID, bool GetIDList);

  std::string Caption;
  TMultiSelect MultiSelect = TMultiSelect::msOn;
  varnex::TVARNEXTable Items;
  platform::db::TDataSource Source;
  ui::TDataSetModel Model;

 private:
  TDM& dm_;
};

}  // namespace client::views
