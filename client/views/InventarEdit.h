// Rules of the inventory item editor that other operations on the item table share: the
// fields left out of the change log and the search tags, the search tags, and the change
// log's lines.
#pragma once

#include <string>
#include <vector>

#include <functional>

#include "client/DM.h"
#include "platform/db/dataset.h"

namespace client::views {

// The fields that never enter the change log or the search tags.
inline constexpr const char* kUnloggedFields[] = {"INV_BILD", "INV_TAGS", "BEZIEHUNG", "UID"};
bool IsUnloggedField(const std::string& field_name);

// The search tags of a description and the item's other texts: a list sorted without regard
// to case, entries equal without regard to case kept once, the description always among
// them (also when empty), empty texts left out; one entry per line, CR LF between them.
std::string BuildTagText(const std::string& description, const std::vector<std::string>& texts);

// BuildInvTags: the tags of the items' current record (INV_BESCHREIBUNG and every string
// field that is not Null, not empty and not unlogged), written into INV_TAGS; the data set
// must be in edit or insert mode.
std::string InvTags(platform::db::TDataSet& items);
void BuildInvTags(platform::db::TDataSet& items);

inline constexpr const char* kNewItemName = "Neues Inventar";
inline constexpr const char* kNewItemStatus = "Neu";

// The defaults of a new item (the items' record being inserted): INV_NAME "Neues Inventar",
// INV_ERSTELLT `now`, UID a new GUID (TDM::GetGUID), INV_STATUS_RADIO "Neu", and when the
// number range draws automatically, INV_NUMMER the next number (show_range_dialog opens the
// range's dialog when there is no range).
void ApplyInsertDefaults(TDM& dm, platform::db::TDataSet& items, platform::db::TDateTime now,
                         const std::function<void()>& show_range_dialog);

// The user's date and date-time texts: the environment locale's short date format and its
// time format (LOCALE_SSHORTDATE, LOCALE_STIMEFORMAT), "18.12.2026 09:15:02" under de_DE.
std::string UserDateText(platform::db::TDateTime value);
std::string UserDateTimeText(platform::db::TDateTime value);

// The change log's lines for the pending post of the items' current record, stamped `now`:
// "<now> [<field>] = <old> -> <new>" for each string field whose value changed ("New" for
// a Null old value, "Delete" for a Null new one; every field Null before an insert), the two
// dates for a date field changed from one date to another; unlogged and calculated fields
// and other types never. Field order.
std::vector<std::string> ChangeLogLines(platform::db::TDataSet& items, platform::db::TDateTime now);
// The lines appended to INV_CHANGE_LOG (CR LF between lines); nothing when there are none.
void AppendChangeLog(platform::db::TDataSet& items, platform::db::TDateTime now);

}  // namespace client::views
