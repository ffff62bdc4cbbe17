// Rules of the inventory item editor that other operations on the item table share: the
// fields left out of the change log and the search tags, and the search tags themselves.
#pragma once

#include <string>
#include <vector>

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

}  // namespace client::views
