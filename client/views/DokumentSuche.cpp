/*
 * Drives the document selection dialog over its own TDOKUMENT cursor. Prepare opens the table and
 * attaches the grid model, then exactly one of Finish or FinishLink ends the dialog, and both go
 * through Close. The model is detached before the table is closed or reopened.
 */
#include "client/views/DokumentSuche.h"

#include <exception>
#include <stdexcept>

#include "client/views/InventarSuche.h"

namespace client::views {

using platform::db::TField;
using platform::db::Variant;

TfmDokumentSuche::TfmDokumentSuche(TDM& dm) : dm_(dm) {
  Documents.SetSessionName(dm.DBSession.SessionName());
  Documents.SetDatabaseName(dm.myDatabase.DatabaseName());
  Documents.SetTableName("TDOKUMENT");
  Source.SetDataSet(&Documents);
  Model.ReadOnly = true;
}

TfmDokumentSuche::~TfmDokumentSuche() {
  Model.SetDataSet(nullptr);
  try {
    Documents.Close();
  } catch (const std::exception&) {
  }
}

bool TfmDokumentSuche::Prepare(const std::string& aName, TMultiSelect aMultiSelect) {
  Caption = kDokumentSucheCaption;
  Caption.replace(Caption.find("%s"), 2, aName);
  MultiSelect = aMultiSelect;
  Model.SetDataSet(nullptr);
  try {
    Documents.Close();
    Documents.SetFilterText("");
    Documents.SetFiltered(false);
    dm_.OpenData(&Documents);
  } catch (const platform::db::EAbort&) {
    // An abort is silent here; other errors are shown and also tested for a lost database.
    return false;
  } catch (const std::exception& e) {
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
    return false;
  }
  // The field list is read once the table is open, and visibility is set before the model is
  // attached.
  for (int i = 0; i < Documents.FieldCount(); ++i) {
    TField* f = Documents.Fields()[i];
    const std::string& n = f->FieldName();
    f->Visible = n == "DOKUMENT_ID" || n == "FILENAME" || n == "BESCHREIBUNG" || n == "UPLOADTIME";
  }
  Model.SetDataSet(&Documents);
  return true;
}

int TfmDokumentSuche::Close(int result) {
  Model.SetDataSet(nullptr);
  try {
    Documents.Close();
  } catch (const std::exception&) {
  }
  return result;
}

int TfmDokumentSuche::Finish(int result, const std::vector<std::string>& chosen, std::vector<std::string>& aList) {
  if (result == 1)
    for (const std::string& id : chosen) {
      aList.push_back(id);
      // Without multi-selection the first id is enough, however many the grid hands over.
      if (MultiSelect == TMultiSelect::msOff) break;
    }
  return Close(result);
}

int TfmDokumentSuche::FinishLink(int result, const std::vector<std::string>& chosen, const std::string& aUID) {
  if (result != 1 || aUID.empty()) return Close(result);
  for (const std::string& text : chosen) {
    try {
      const int id = std::stoi(text);
      // A document deleted since it was chosen is not found and is skipped.
      if (!Documents.Locate("DOKUMENT_ID", Variant(static_cast<std::int32_t>(id)), {})) continue;
      TField* inv = Documents.FieldByName("INVUID");
      const std::string list = inv->IsNull() ? std::string() : inv->AsString();
      const std::string added = AddUidToList(list, aUID);
      // An unchanged list means the document already names the item, so no edit is started and
      // nothing is written.
      if (added == list) continue;
      Documents.Edit();
      inv->SetAsString(added);
      Documents.Post();
    } catch (const std::invalid_argument&) {
      // No number: no such row, it is skipped.
    } catch (const std::out_of_range&) {
      // No number: no such row, it is skipped.
    } catch (const std::exception& e) {
      // Leaves the failed edit so that the next chosen document can be located. The loop goes on
      // after a failure unless the database is lost.
      if (Documents.State() == platform::db::dsEdit) Documents.Cancel();
      dm_.Messages.ShowError(e.what());
      if (dm_.CheckLostDatabase(e)) break;
    }
  }
  return Close(result);
}

}  // namespace client::views
