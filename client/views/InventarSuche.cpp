/*
 * Lets the user pick items from TINVENTAR and hands back their ids or UIDs. Prepare must come
 * first: it sets the filter, opens the table and attaches the model; Finish then takes the chosen
 * ids, may record a relation in each item, and closes the table whatever the result. Relations are
 * kept as a text list of UIDs in the item's BEZIEHUNG field, which AddUidToList rebuilds.
 */
#include "client/views/InventarSuche.h"

#include <QString>

#include <algorithm>
#include <exception>
#include <iterator>
#include <stdexcept>

#include "client/views/InventarEdit.h"
#include "platform/db/sysutils.h"

namespace client::views {

using platform::db::TField;
using platform::db::Variant;

std::string AddUidToList(const std::string& list, const std::string& uid) {
  std::vector<QString> sorted;
  // The old entries are inserted anew, so a stored list that was unsorted or had doubles comes out
  // in order as well.
  for (const std::string& e : SplitUidList(list)) AddSortedOnce(sorted, QString::fromStdString(e));
  if (!uid.empty()) AddSortedOnce(sorted, QString::fromStdString(uid));
  std::string out;
  for (const QString& e : sorted) out += (out.empty() ? "" : "\r\n") + e.toStdString();
  return out;
}

bool RemoveUidFromList(std::string& list, const std::string& uid) {
  const QString u = QString::fromStdString(uid);
  std::string out;
  bool found = false;
  for (const std::string& e : SplitUidList(list)) {
    // Only the first match is dropped, and the list is written back only when there was one, so a
    // call without a match leaves its text and line ends untouched.
    if (!found && QString::fromStdString(e).compare(u, Qt::CaseInsensitive) == 0) {
      found = true;
      continue;
    }
    out += (out.empty() ? "" : "\r\n") + e;
  }
  if (found) list = out;
  return found;
}

TfmInventarSuche::TfmInventarSuche(TDM& dm) : dm_(dm) {
  Items.SetSessionName(dm.DBSession.SessionName());
  Items.SetDatabaseName(dm.myDatabase.DatabaseName());
  Items.SetTableName("TINVENTAR");
  Items.SetIndexName("INV_NAME_IDX");
  Source.SetDataSet(&Items);
  Model.ReadOnly = true;
}

TfmInventarSuche::~TfmInventarSuche() {
  // The model lets go of the table before the table closes, here and in Finish.
  Model.SetDataSet(nullptr);
  try {
    Items.Close();
  } catch (const std::exception&) {
  }
}

bool TfmInventarSuche::Prepare(const std::string& aName, TMultiSelect aMultiSelect, bool LizenzFilter) {
  Caption = kInventarSucheCaption;
  Caption.replace(Caption.find("%s"), 2, aName);
  MultiSelect = aMultiSelect;
  Model.SetDataSet(nullptr);
  try {
    Items.Close();
    Items.SetFilterText(LizenzFilter ? kLizenzFilter : "");
    Items.SetFiltered(LizenzFilter);
    dm_.OpenData(&Items);
  } catch (const platform::db::EAbort&) {
    return false;
  } catch (const std::exception& e) {
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
    return false;
  }
  static const char* const kShown[] = {"INVENTAR_ID",      "INV_NAME",     "INV_MODEL",      "INV_GRUPPE", "INV_NUMMER",
                                       "INV_SERIENNUMMER", "INV_STANDORT", "INV_HERSTELLER", "INV_ANWENDER"};
  for (int i = 0; i < Items.FieldCount(); ++i) {
    TField* f = Items.Fields()[i];
    f->Visible = std::find_if(std::begin(kShown), std::end(kShown), [&](const char* n) { return f->FieldName() == n; }) !=
                 std::end(kShown);
    // Cuts the four characters of "INV_", so INV_MODEL shows as MODEL; INVENTAR_ID is the one
    // shown name without that prefix.
    if (f->Visible) f->SetDisplayLabel(f->FieldName() == "INVENTAR_ID" ? "ID" : f->FieldName().substr(4));
  }
  Model.SetDataSet(&Items);
  return true;
}

int TfmInventarSuche::Finish(int result, const std::vector<std::string>& chosen, std::vector<std::string>& aList,
                             const std::string& aUID, bool GetIDList) {
  const auto close = [this](int r) {
    Model.SetDataSet(nullptr);
    try {
      Items.Close();
    } catch (const std::exception&) {
    }
    return r;
  };
  if (result != 1) return close(result);
  // Checked before aList is touched, so a refusal leaves the caller's list as it was.
  if (!GetIDList && !aUID.empty() && (dm_.DBRecht & CANEDIT) == 0) {
    dm_.Messages.ShowError(kNoRightsMessage);
    return close(2);
  }
  // Entries the caller already had in aList lie before first and are not looked up or replaced.
  const size_t first = aList.size();
  for (const std::string& id : chosen) {
    aList.push_back(id);
    if (MultiSelect == TMultiSelect::msOff) break;
  }
  if (!GetIDList) {
    for (size_t i = first; i < aList.size(); ++i) {
      try {
        // An entry that is no number or too large for int throws here; it is skipped without a
        // message and keeps its text.
        const int id = std::stoi(aList[i]);
        // The filter would hide an item of a licence; every chosen item is looked up.
        Items.SetFiltered(false);
        if (!Items.Locate("INVENTAR_ID", Variant(static_cast<std::int32_t>(id)), {})) continue;
        if (!aUID.empty()) {
          Items.Edit();
          TField* list = Items.FieldByName("BEZIEHUNG");
          list->SetAsString(AddUidToList(list->IsNull() ? std::string() : list->AsString(), aUID));
          Items.Post();
        }
        aList[i] = Items.FieldByName("UID")->AsString();
      } catch (const std::invalid_argument&) {
      } catch (const std::out_of_range&) {
      } catch (const std::exception& e) {
        // An edit that failed midway is dropped before the loop goes on to the next item.
        if (Items.State() == platform::db::dsEdit) Items.Cancel();
        dm_.Messages.ShowError(e.what());
        if (dm_.CheckLostDatabase(e)) break;
      }
    }
  }
  return close(result);
}

}  // namespace client::views
