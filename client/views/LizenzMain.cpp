#include "client/views/LizenzMain.h"

#include <exception>
#include <iterator>

#include "platform/db/fields.h"

namespace client::views {

using platform::db::TField;

const char* const kLizenzListSQL =
    "SELECT TLIZENZ.LIZENZ_ID, TLIZENZ.AKTIV, TLIZENZ.LIZENZANZAHL, SUM(TINVENTAR.INV_ANZAHL) AS GESAMT, "
    "TLIZENZ.LIZENZNAME, TLIZENZ.LIZENZGEBER, TLIZENZ.LIZENZNEHMER, TLIZENZ1.LIZENZNAME AS UPDATEVON, "
    "TLIZENZ.WARTUNGSVERTRAG, TLIZENZ.WARTUNGSVERTRAGENDE, TLIZENZ.UPDATEVERTRAG, TLIZENZ.UPDATEVERTRAGENDE, "
    "TLIZENZ.LIZENZMODEL, TLIZENZ.LIZENZPOOL, TLIZENZ.LETZTEPRUEFUNG, TLIZENZ.\"UPDATE\", TLIZENZ.UPDATEURL, "
    "TLIZENZ.UPDATEPARENT_ID "
    "FROM TLIZENZ "
    "LEFT OUTER JOIN TINVENTAR ON (TLIZENZ.LIZENZ_ID = TINVENTAR.LIZENZ_ID) "
    "LEFT OUTER JOIN TLIZENZ TLIZENZ1 ON (TLIZENZ.UPDATEPARENT_ID = TLIZENZ1.LIZENZ_ID) "
    "GROUP BY TLIZENZ.LIZENZ_ID, TLIZENZ.AKTIV, TLIZENZ.LIZENZANZAHL, TLIZENZ.LIZENZNAME, TLIZENZ.LIZENZGEBER, "
    "TLIZENZ.LIZENZNEHMER, TLIZENZ1.LIZENZNAME, TLIZENZ.WARTUNGSVERTRAG, TLIZENZ.WARTUNGSVERTRAGENDE, "
    "TLIZENZ.UPDATEVERTRAG, TLIZENZ.UPDATEVERTRAGENDE, TLIZENZ.LIZENZMODEL, TLIZENZ.LIZENZPOOL, "
    "TLIZENZ.LETZTEPRUEFUNG, TLIZENZ.\"UPDATE\", TLIZENZ.UPDATEURL, TLIZENZ.UPDATEPARENT_ID "
    "ORDER BY TLIZENZ.LIZENZ_ID";

const char* const kLizenzInstallCountSQL =
    "SELECT TPROGRAMS.LIZENZ_ID, COUNT(TPC_ID.PC_ID) AS ANZAHL FROM TPROGRAMS "
    "INNER JOIN TPC_PROGRAMS ON (TPROGRAMS.PROGRAMS_ID = TPC_PROGRAMS.PROGRAMS_ID) "
    "INNER JOIN TPC_ID ON (TPC_PROGRAMS.PC_ID = TPC_ID.PC_ID) "
    "WHERE TPROGRAMS.LIZENZ_ID IS NOT NULL GROUP BY TPROGRAMS.LIZENZ_ID";

const TInventarAction kLizenzMainActions[] = {
    {"acClose", "Schlie\xC3\x9F" "en", 0},
    {"acNewLizenz", "Neue Lizenz", CANINSERT},
    {"acEditLizenz", "Lizenz bearbeiten", 0},
    {"acPrintPreview", "Print Preview", 0},
    {"acExport", "Export", 0},
};
const size_t kLizenzMainActionCount = std::size(kLizenzMainActions);

std::map<std::int32_t, std::int32_t> ReadInstallCounts(TDM& dm) {
  std::map<std::int32_t, std::int32_t> counts;
  varnex::TVARNEXQuery q;
  q.SetSessionName(dm.DBSession.SessionName());
  q.SetDatabaseName(dm.myDatabase.DatabaseName());
  q.SQL().SetText(kLizenzInstallCountSQL);
  q.Open();
  for (q.First(); !q.Eof(); q.Next())
    if (!q.Fields()[0]->IsNull()) counts[q.Fields()[0]->AsInteger()] = q.Fields()[1]->AsInteger();
  q.Close();
  return counts;
}

TfmLizenzMain::TfmLizenzMain(TDM& dm) : dm_(dm) {
  List.SetSessionName(dm.DBSession.SessionName());
  List.SetDatabaseName(dm.myDatabase.DatabaseName());
  List.SQL().SetText(kLizenzListSQL);
  List.OnCalcFields = [this](platform::db::TDataSet* ds) {
    const TField* id = ds->FieldByName("LIZENZ_ID");
    const auto it = id->IsNull() ? InstallCounts.end() : InstallCounts.find(id->AsInteger());
    ds->FieldByName("INSTALLATIONEN")->SetAsInteger(it == InstallCounts.end() ? 0 : it->second);
  };
  Source.SetDataSet(&List);
  Model.ReadOnly = true;
}

TfmLizenzMain::~TfmLizenzMain() {
  Model.SetDataSet(nullptr);
  try {
    List.Close();
  } catch (const std::exception&) {
  }
}

void TfmLizenzMain::CreateFields() {
  if (fields_made_) return;
  List.FieldDefs().Update();
  // INSTALLATIONEN between ANZAHL and GESAMT.
  for (int i = 0; i < List.FieldDefs().Count(); ++i) {
    List.FieldDefs().Items(i)->CreateField(&List);
    if (List.FieldDefs().Items(i)->Name() != "LIZENZANZAHL") continue;
    auto* calc = new platform::db::TIntegerField(&List);
    calc->SetFieldName("INSTALLATIONEN");
    calc->SetFieldKind(platform::db::fkCalculated);
    calc->SetDataSet(&List);
  }
  fields_made_ = true;
}

bool TfmLizenzMain::InitForm() {
  Model.SetDataSet(nullptr);
  try {
    List.Close();
    InstallCounts = ReadInstallCounts(dm_);
    CreateFields();
    List.Open();
  } catch (const std::exception& e) {
    List.Close();
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
    return false;
  }
  static const std::pair<const char*, const char*> kCaptions[] = {
      {"LIZENZ_ID", "ID"}, {"LIZENZANZAHL", "ANZAHL"}, {"GESAMT", "GESAMTNACHWEIS"}};
  for (const auto& [field, caption] : kCaptions)
    if (TField* f = List.FindField(field)) f->SetDisplayLabel(caption);
  if (TField* f = List.FindField("UPDATEPARENT_ID")) f->Visible = false;
  Model.SetDataSet(&List);
  Model.Reload();
  return true;
}

std::int32_t TfmLizenzMain::CurrentId() const {
  const TField* f = List.Active() && !List.IsEmpty() ? List.FindField("LIZENZ_ID") : nullptr;
  return f && !f->IsNull() ? f->AsInteger() : 0;
}

bool TfmLizenzMain::Locate(std::int32_t LIZENZ_ID) {
  if (!List.Active()) return false;
  // The row of the licence, else the current row stays.
  try {
    const platform::db::TBookmark here = List.GetBookmark();
    for (List.First(); !List.Eof(); List.Next())
      if (CurrentId() == LIZENZ_ID) return true;
    List.GotoBookmark(here);
  } catch (const std::exception&) {
  }
  return false;
}

void TfmLizenzMain::Refresh(std::int32_t locate) {
  if (!dm_.DBSession.Active()) return;
  const std::int32_t current = locate != 0 ? locate : CurrentId();
  if (!InitForm()) return;
  if (current != 0) Locate(current);
}

bool TfmLizenzMain::ActionEnabled(const std::string& name) const {
  if (name == "acEditLizenz" && CurrentId() == 0) return false;
  for (const TInventarAction& a : kLizenzMainActions)
    if (name == a.Name) return a.Right == 0 || (dm_.DBRecht & a.Right) != 0;
  return false;
}

void TfmLizenzMain::NeueLizenz() {
  if (!ShowLizenzEdit || !ActionEnabled("acNewLizenz")) return;
  ShowLizenzEdit(0);
  Refresh();
}

void TfmLizenzMain::LizenzBearbeiten() {
  const std::int32_t id = CurrentId();
  if (!ShowLizenzEdit || id == 0) return;
  ShowLizenzEdit(id);
  Refresh(id);
}

}  // namespace client::views
