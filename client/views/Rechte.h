// TRechteFM: the rights editor's logic ("Rechte verwalten"): TRECHTE in an editable grid of
// check-box columns, read-only without RECHTEVERWALTEN, the editor rule (CANINSERT,
// CANEDIT, CANDELETE) on the table itself, and the last-manager rule: a post that would
// leave no row with RECHTEVERWALTEN sets it on the row being saved, with the message, and
// the last manager's row cannot be deleted. Managers are counted as they will be after the
// change (the stored rows without the edited row's stored value, plus its new value).
#pragma once

#include <string>

#include "client/DM.h"
#include "engine/components/varnexdb_table.h"
#include "ui/DataSetModel.h"

namespace client::views {

inline constexpr const char* kRechteCaption = "Rechte verwalten";
inline constexpr const char* kRechteFormName = "RechteFM";
inline constexpr const char* kRechteGridStore = "RechteViewGrid";
inline constexpr const char* kUserNameCaption = "USERNAME (Ohne Dom\xC3\xA4ne)";
inline constexpr const char* kLastManagerMessage =
    "Min. ein Anwender sollte das Recht haben Rechte zu verwalten. Das Recht wird automatisch hinzugef\xC3\xBCgt.";
inline constexpr const char* kManagerCountQuery =
    "SELECT DISTINCT COUNT(TRECHTE.RECHTEVERWALTEN) AS RECHTECOUNT FROM TRECHTE WHERE TRECHTE.RECHTEVERWALTEN = True";

// The editor's caption of each rights column, lowest bit first (client::kRightsColumns).
extern const char* const kRightsCaptions[19];

class TRechteFM {
 public:
  explicit TRechteFM(TDM& dm);
  ~TRechteFM();
  TRechteFM(const TRechteFM&) = delete;
  TRechteFM& operator=(const TRechteFM&) = delete;

  // The first half of ShowEx: the table read-only unless the mask has RECHTEVERWALTEN, then
  // opened (an error is shown and the action aborted, EAbort). The dialog shows the model.
  void Prepare();
  bool ReadOnly() const { return RechteTable.ReadOnly(); }
  // "Übernehmen": posts a pending change with the last-manager rule. False when the post was
  // refused (the engine's message shown, the table read again): the dialog stays.
  bool OK();
  // "Abbrechen": a pending change is cancelled.
  void Cancel();
  // After either: the table closes and the mask is loaded again.
  void Finish();
  // A new row for the user (the name stored with A-Z lowered).
  void AppendUser(const std::string& user_name);
  // Deletes the model's row, with the rules; false when refused.
  bool DeleteRow(int row);

  varnex::TVARNEXTable RechteTable;
  ui::TDataSetModel Model;

 private:
  void BeforePost();
  void BeforeDelete();
  bool StoredManager() const;  // the current row's stored RECHTEVERWALTEN
  TDM& dm_;
};

}  // namespace client::views
