/*
 * Runs the licence editor and its two pickers, for programs and for product keys, without widgets.
 * Prepare opens the tables, makes one licence the current record and fills the lists; the other
 * methods act on that record until Finish saves or cancels it and closes all. LizenzID identifies
 * the record, with 0 for none, and feeds the child queries at each open. Key changes go from Keys
 * into the record's pending edit and are stored by SavePending, whereas links to programs and
 * items are written by SQL at once and then shown through Reopen.
 */
#include "client/views/LizenzEdit.h"

#include <QFile>

#include <algorithm>
#include <exception>
#include <iterator>
#include <set>
#include <stdexcept>
#include <utility>

#include "client/views/KeyFile.h"
#include "platform/db/fields.h"
#include "platform/db/sysutils.h"

namespace client::views {

using platform::db::TField;
using platform::db::Variant;

// The third value is the right that ActionEnabled tests, 0 meaning none is needed. Umlauts are
// UTF-8 bytes in hex escapes; a letter from a to f directly after such an escape would be read as
// part of it.
const TInventarAction kLizenzEditActions[] = {
    {"acNewLizenz", "Neue Lizenz", CANINSERT},
    {"acDelLizenz", "Lizenz l\xC3\xB6schen", CANDELETE},
    {"acKalender", "Kalender Eintrag", 0},
    {"acAddApp", "Anwendung hinzuf\xC3\xBCgen", CANINSERT},
    {"acDelApp", "Anwendung entfernen", CANDELETE},
    {"acAddInv", "Hinzuf\xC3\xBCgen", CANINSERT},
    {"acShowInv", "Anzeigen", 0},
    {"acDelInv", "L\xC3\xB6schen", CANDELETE},
    {"acImportKeys", "Text Schl\xC3\xBCsselliste importieren", CANINSERT},
    {"acImportMSKeys", "MS Produkt KEYs importieren", CANINSERT},
};
const size_t kLizenzEditActionCount = std::size(kLizenzEditActions);

namespace {

void Bind(TDM& dm, varnex::TVARNEXDBDataSet& ds) {
  ds.SetSessionName(dm.DBSession.SessionName());
  ds.SetDatabaseName(dm.myDatabase.DatabaseName());
}

// The format must contain "%s": without it find returns npos and replace throws. Only the first
// one is replaced, so a "%s" inside the name stays as text.
std::string Formatted(const char* format, const std::string& name) {
  std::string text = format;
  text.replace(text.find("%s"), 2, name);
  return text;
}

bool Pending(const platform::db::TDataSet& ds) {
  return ds.Active() && (ds.State() == platform::db::dsInsert || ds.State() == platform::db::dsEdit);
}

// Columns the dataset lacks are passed over, which lets Reopen use one list of captions for three
// different queries.
void SetCaptions(platform::db::TDataSet& ds, std::initializer_list<std::pair<const char*, const char*>> captions) {
  for (const auto& [field, caption] : captions)
    if (TField* f = ds.FindField(field)) f->SetDisplayLabel(caption);
}

// The destructors rely on this: an exception leaving a destructor would end the program.
void CloseQuietly(platform::db::TDataSet& ds) {
  try {
    ds.Close();
  } catch (const std::exception&) {
  }
}

QString FieldText(const platform::db::TDataSet& ds, const char* name) {
  const TField* f = ds.FindField(name);
  return f && !f->IsNull() ? QString::fromStdString(f->AsString()) : QString();
}

}  // namespace

// The ids are spliced into SQL text by the callers, so only complete numbers in the 32-bit range
// get through.
std::vector<std::int32_t> IdsOf(const std::vector<std::string>& list) {
  std::vector<std::int32_t> ids;
  for (const std::string& e : list) {
    try {
      size_t used = 0;
      const long v = std::stol(e, &used);
      // stol stops at the first character that is no digit: for "12a" it returns 12 with used = 2,
      // and the size of 3 rejects the entry.
      if (used == e.size() && v >= INT32_MIN && v <= INT32_MAX) ids.push_back(static_cast<std::int32_t>(v));
    } catch (const std::invalid_argument&) {
      // No number: no such row, it is skipped.
    } catch (const std::out_of_range&) {
      // No number: no such row, it is skipped.
    }
  }
  return ids;
}

// ---- the program picker

TfmProgrammSuche::TfmProgrammSuche(TDM& dm) : dm_(dm) {
  Bind(dm, Programs);
  Programs.SQL().SetText(
      "SELECT PROGRAMS_ID, PRODUKT, SWVERSION, COMPANY, COMMENT FROM TPROGRAMS "
      "WHERE LIZENZ_ID IS NULL AND VISIBLE = TRUE ORDER BY PRODUKT");
  Source.SetDataSet(&Programs);
  Model.ReadOnly = true;
}

TfmProgrammSuche::~TfmProgrammSuche() {
  // The model lets go before the dataset is closed and destroyed, so it does not point at one that
  // is going away.
  Model.SetDataSet(nullptr);
  CloseQuietly(Programs);
}

// The model is attached last, once the query is open and its captions are set. A refused open
// returns false and leaves the model without a dataset.
bool TfmProgrammSuche::Prepare(const std::string& aName) {
  Caption = Formatted(kProgrammSucheCaption, aName);
  Model.SetDataSet(nullptr);
  try {
    Programs.Close();
    dm_.OpenData(&Programs);
  } catch (const platform::db::EAbort&) {
    return false;
  }
  SetCaptions(Programs, {{"PROGRAMS_ID", "ID"}});
  Model.SetDataSet(&Programs);
  return true;
}

// Result 1 accepts the choice. The chosen ids are appended, so entries already in aList stay; the
// result is handed back unchanged for the caller to test.
int TfmProgrammSuche::Finish(int result, const std::vector<std::string>& chosen, std::vector<std::string>& aList) {
  if (result == 1) aList.insert(aList.end(), chosen.begin(), chosen.end());
  Model.SetDataSet(nullptr);
  CloseQuietly(Programs);
  return result;
}

// ---- the key picker

std::vector<TMSKeyRow> ReadMSKeyRows(TDM& dm) {
  // The position of a query decides how its columns are read in the loop below and where its rows
  // stand in the result, so a change of order has to be made in both places.
  static const char* const kSources[] = {
      "SELECT DISTINCT OSNAME, OSEDITION, PRODUCTKEY FROM TPC_OS",
      "SELECT DISTINCT PRODUKTNAME, PRODUKTKEY FROM TPC_MSPRODUKT",
      "SELECT DISTINCT TPC_OS.OSNAME, TPC_BIOS.WINDOWSPRODUCTKEY FROM TPC_BIOS INNER JOIN TPC_OS ON "
      "(TPC_BIOS.PC_ID = TPC_OS.PC_ID) WHERE TPC_BIOS.WINDOWSPRODUCTKEY IS NOT NULL"};
  std::vector<TMSKeyRow> rows;
  varnex::TVARNEXQuery q;
  Bind(dm, q);
  for (size_t source = 0; source < std::size(kSources); ++source) {
    q.Close();
    q.SQL().SetText(kSources[source]);
    q.Open();
    std::vector<TMSKeyRow> part;
    const auto text = [&](int i) {
      const TField* f = q.Fields()[i];
      return f->IsNull() ? QString() : QString::fromStdString(f->AsString()).trimmed();
    };
    for (q.First(); !q.Eof(); q.Next()) {
      TMSKeyRow row;
      if (source == 0) {
        // Trimmed once more after joining, because an empty edition would leave a blank at the end
        // of the name.
        row.Name = (text(0) + " " + text(1)).trimmed();
        row.Key = text(2);
      } else if (source == 1) {
        row.Name = text(0);
        row.Key = text(1);
      } else {
        // An empty name must stay empty: "UEFI-" alone would pass the check below and list a key
        // without a system.
        row.Name = text(0).isEmpty() ? QString() : "UEFI-" + text(0);
        row.Key = text(1);
      }
      if (row.Name.isEmpty() || row.Key.isEmpty()) continue;
      // DISTINCT works on the raw columns, so rows can become equal only after trimming and
      // joining. The check covers one source; the same pair from two sources is listed twice.
      if (std::find(part.begin(), part.end(), row) == part.end()) part.push_back(std::move(row));
    }
    q.Close();
    // Each source is sorted by itself, ignoring case, and then appended, so the groups stay
    // together. Names that compare equal keep the order of the query.
    std::stable_sort(part.begin(), part.end(), [](const TMSKeyRow& a, const TMSKeyRow& b) {
      return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0;
    });
    rows.insert(rows.end(), part.begin(), part.end());
  }
  return rows;
}

TfmMSKeySuche::TfmMSKeySuche(TDM& dm) : dm_(dm) {
  // The rows of ReadMSKeyRows are merged from several queries, so the grid gets them through this
  // table in memory instead of from a query.
  Table.SetDatabaseName("Memory");
  Table.SetTableName("MSKeySuche");
  Table.FieldDefs().Add("NAME", platform::db::ftString, 255);
  Table.FieldDefs().Add("KEY", platform::db::ftString, 255);
  Source.SetDataSet(&Table);
  Model.ReadOnly = true;
}

TfmMSKeySuche::~TfmMSKeySuche() {
  Model.SetDataSet(nullptr);
  CloseQuietly(Table);
}

// The keys are read before the table is touched, so a failing query leaves its contents alone. Any
// failure ends with the table closed, the model detached and the message shown.
bool TfmMSKeySuche::Prepare(const std::string& aName) {
  Caption = Formatted(kMSKeySucheCaption, aName);
  Model.SetDataSet(nullptr);
  try {
    const std::vector<TMSKeyRow> rows = ReadMSKeyRows(dm_);
    Table.Close();
    Table.SetSessionName(dm_.DBSession.SessionName());
    // The table can still exist from an earlier use in the session. It is then reused, and rows
    // left in it are deleted before the new ones are added.
    if (!Table.Exists()) Table.CreateTable();
    Table.Open();
    while (!Table.IsEmpty()) Table.Delete();
    for (const TMSKeyRow& r : rows) {
      Table.Append();
      Table.FieldByName("NAME")->SetAsString(r.Name.toStdString());
      Table.FieldByName("KEY")->SetAsString(r.Key.toStdString());
      Table.Post();
    }
    Table.First();
  } catch (const std::exception& e) {
    // A failure between Append and Post leaves a half-filled row, which is cancelled before the
    // table is closed.
    if (Table.Active() && Table.State() != platform::db::dsBrowse) Table.Cancel();
    CloseQuietly(Table);
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
    return false;
  }
  Model.SetDataSet(&Table);
  return true;
}

int TfmMSKeySuche::Finish(int result, const QStringList& keys, QStringList& aList) {
  if (result == 1) aList.append(keys);
  Model.SetDataSet(nullptr);
  try {
    // The table is not open when Prepare failed, so there may be nothing to empty. Deleting the
    // rows keeps the keys from staying in the memory table after the dialog.
    if (Table.Active())
      while (!Table.IsEmpty()) Table.Delete();
  } catch (const std::exception&) {
    // The rows go with the session's memory database anyway.
  }
  CloseQuietly(Table);
  return result;
}

// ---- the editor

TfmLizenzEdit::TfmLizenzEdit(TDM& dm) : dm_(dm) {
  Bind(dm, Lizenz);
  Lizenz.SetTableName("TLIZENZ");
  Lizenz.SetIndexName("LIZENZ_ID_IDX");
  dm.ApplyRightsGuard(Lizenz);
  // Runs for each appended record before InsertNew sets the name, so a licence has its UID by the
  // time it is posted.
  Lizenz.OnNewRecord = [this](platform::db::TDataSet* ds) { ds->FieldByName("UID")->SetAsString(dm_.GetGUID()); };
  LizenzSource.SetDataSet(&Lizenz);

  Bind(dm, Parents);
  Parents.SQL().SetText("SELECT LIZENZ_ID, LIZENZNAME FROM TLIZENZ ORDER BY LIZENZ_ID");
  ParentSource.SetDataSet(&Parents);

  const auto param = [this](varnex::TVARNEXQuery& q) {
    // Bound at each open, so closing and opening a query is enough to follow a change of the
    // current licence. The handler holds the query by reference, which works because the queries
    // are members of this object.
    q.BeforeOpen = [this, &q](platform::db::TDataSet*) { q.ParamByName("LIZENZ_ID")->SetAsInteger(LizenzID()); };
  };
  Bind(dm, Programs);
  Programs.SQL().SetText(
      "SELECT PROGRAMS_ID, PRODUKT, SWVERSION, COMPANY, COMMENT FROM TPROGRAMS WHERE LIZENZ_ID = :LIZENZ_ID "
      "ORDER BY PRODUKT");
  param(Programs);
  Bind(dm, Installs);
  Installs.SQL().SetText(
      "SELECT TPROGRAMS.PRODUKT, TPROGRAMS.SWVERSION, TPC_ID.REG_DOMAIN, TPC_ID.HOSTNAME, TPC_ID.REG_USER, "
      "TPC_ID.SCANDATE, TPC_PROGRAMS.LIZENZKEY, TPROGRAMS.COMPANY, TPROGRAMS.COMMENT, TPC_ID.LOGONUSER, "
      "TPROGRAMS.ISOS, TPROGRAMS.PROGRAMS_ID, TPC_ID.PC_ID FROM TPROGRAMS "
      "INNER JOIN TPC_PROGRAMS ON (TPROGRAMS.PROGRAMS_ID = TPC_PROGRAMS.PROGRAMS_ID) "
      "INNER JOIN TPC_ID ON (TPC_PROGRAMS.PC_ID = TPC_ID.PC_ID) "
      "WHERE TPROGRAMS.LIZENZ_ID = :LIZENZ_ID AND TPC_PROGRAMS.ACTIVE = TRUE ORDER BY TPC_ID.HOSTNAME");
  param(Installs);
  Bind(dm, Items);
  Items.SQL().SetText(
      "SELECT INVENTAR_ID, INV_ANZAHL, INV_NAME, INV_STATUS_RADIO, INV_NUMMER, INV_SERIENNUMMER, INV_KOSTENSTELLE, "
      "INV_KAUFDATUM, INV_UNTERNEHMEN FROM TINVENTAR WHERE LIZENZ_ID = :LIZENZ_ID ORDER BY INV_NAME");
  param(Items);
  ProgramModel.ReadOnly = InstallModel.ReadOnly = ItemModel.ReadOnly = true;
}

TfmLizenzEdit::~TfmLizenzEdit() {
  ProgramModel.SetDataSet(nullptr);
  InstallModel.SetDataSet(nullptr);
  ItemModel.SetDataSet(nullptr);
  for (platform::db::TDataSet* ds : std::initializer_list<platform::db::TDataSet*>{&Items, &Installs, &Programs,
                                                                                   &Parents, &Lizenz})
    CloseQuietly(*ds);
}

// Returns what CheckLostDatabase says, so that LizenzLoeschen can refrain from refreshing once the
// database is lost.
bool TfmLizenzEdit::ShowFailure(const std::exception& e) {
  dm_.Messages.ShowError(e.what());
  return dm_.CheckLostDatabase(e);
}

// 0 covers a closed table, an empty one and a Null id alike; the methods that need a licence take
// it as their signal to do nothing.
std::int32_t TfmLizenzEdit::LizenzID() const {
  const TField* f = Lizenz.Active() && !Lizenz.IsEmpty() ? Lizenz.FindField("LIZENZ_ID") : nullptr;
  return f && !f->IsNull() ? f->AsInteger() : 0;
}

QString TfmLizenzEdit::LizenzName() const { return Lizenz.Active() ? FieldText(Lizenz, "LIZENZNAME") : QString(); }

// A new licence keeps the default title even after it was posted and has an id, until the next
// Prepare clears new_. Otherwise the title is the name and the id, such as "Muster [12]".
std::string TfmLizenzEdit::Caption() const {
  if (!Lizenz.Active() || LizenzID() == 0 || new_) return kNewLizenzName;
  return LizenzName().toStdString() + " [" + std::to_string(LizenzID()) + "]";
}

bool TfmLizenzEdit::FlagSet(const char* field) const {
  const TField* f = Lizenz.Active() ? Lizenz.FindField(field) : nullptr;
  return f && !f->IsNull() && f->AsBoolean();
}

// acKalender is answered first because it depends on the handler and on a current licence, not on
// a right. A name that is not in the table counts as disabled.
bool TfmLizenzEdit::ActionEnabled(const std::string& name) const {
  if (name == "acKalender") return CalendarEnabled();
  for (const TInventarAction& a : kLizenzEditActions)
    if (name == a.Name) return a.Right == 0 || (dm_.DBRecht & a.Right) != 0;
  return false;
}

// The model is detached while the query is closed and returns only after a successful open, so a
// refused open leaves an empty list rather than old rows.
void TfmLizenzEdit::Reopen(varnex::TVARNEXQuery& query, ui::TDataSetModel& model) {
  model.SetDataSet(nullptr);
  try {
    query.Close();
    dm_.OpenData(&query);
  } catch (const platform::db::EAbort&) {
    return;
  }
  SetCaptions(query, {{"PROGRAMS_ID", "ID"},
                      {"SWVERSION", "VERSION"},
                      {"REG_DOMAIN", "DOMAIN"},
                      {"REG_USER", "USER"},
                      {"INVENTAR_ID", "ID"},
                      {"INV_ANZAHL", "ANZAHL"},
                      {"INV_NAME", "NAME"},
                      {"INV_STATUS_RADIO", "STATUS"},
                      {"INV_NUMMER", "NUMMER"},
                      {"INV_SERIENNUMMER", "SERIENNUMMER"},
                      {"INV_KOSTENSTELLE", "KOSTENSTELLE"},
                      {"INV_KAUFDATUM", "KAUFDATUM"},
                      {"INV_UNTERNEHMEN", "UNTERNEHMEN"}});
  // Limited to Installs because Programs has some of the same columns and shows them. The hidden
  // ones stay in the dataset and can still be read.
  if (&query == &Installs)
    for (const char* hidden : {"COMPANY", "COMMENT", "LOGONUSER", "ISOS", "PROGRAMS_ID", "PC_ID"})
      if (TField* f = query.FindField(hidden)) f->Visible = false;
  model.SetDataSet(&query);
}

// WriteKeys joins with CR LF: splitting at the line feed and trimming removes the CR as well.
// "A1\r\n\r\nB2" gives A1 and B2.
void TfmLizenzEdit::ReadKeys() {
  Keys.clear();
  for (const QString& line : FieldText(Lizenz, "LIZENZKEYS").split(QChar('\n'))) {
    const QString key = line.trimmed();
    if (!key.isEmpty()) Keys.append(key);
  }
}

// Posted at once, because the child queries and the link updates need a stored LIZENZ_ID. The
// record therefore exists from here on, and a later Finish with cancel drops only the edits made
// after it.
bool TfmLizenzEdit::InsertNew() {
  try {
    Lizenz.Append();
    Lizenz.FieldByName("LIZENZNAME")->SetAsString(kNewLizenzName);
    Lizenz.Post();
  } catch (const platform::db::EAbort&) {
    if (Pending(Lizenz)) Lizenz.Cancel();
    return false;
  } catch (const std::exception& e) {
    if (Pending(Lizenz)) Lizenz.Cancel();
    ShowFailure(e);
    return false;
  }
  // Replaces the keys of the licence shown before, which NeueLizenz would otherwise leave in the
  // list.
  ReadKeys();
  new_ = true;
  return true;
}

// 0 asks for a new licence; any other id must exist. False means that the editor has nothing to
// show and its tables are closed again.
bool TfmLizenzEdit::Prepare(std::int32_t ID) {
  page_ = lpBeschreibung;
  new_ = false;
  Keys.clear();
  try {
    dm_.OpenManyDataSet({&Lizenz, &Parents}, 1);
  } catch (const platform::db::EAbort&) {
    // The open may have been refused at Parents, with Lizenz already open.
    CloseQuietly(Lizenz);
    return false;
  }
  const auto fail = [this] {
    // Any result other than 1 cancels a pending change; Finish then detaches the models and closes
    // the tables.
    Finish(2);
    return false;
  };
  if (ID != 0) {
    try {
      if (!Lizenz.Locate("LIZENZ_ID", Variant(ID), {})) return fail();
    } catch (const std::exception& e) {
      ShowFailure(e);
      return fail();
    }
    ReadKeys();
  } else if (!InsertNew()) {
    return fail();
  }
  // Only now, with the record current, since the queries take their parameter from LizenzID.
  // Installs waits until SetPage shows its page.
  Reopen(Programs, ProgramModel);
  Reopen(Items, ItemModel);
  return true;
}

// True means that nothing is left unsaved and the caller may leave the record; false keeps the
// user on it.
bool TfmLizenzEdit::SavePending() {
  if (!Pending(Lizenz)) return true;
  // An edit that changed nothing is cancelled instead of posted, so no write takes place. A
  // pending insert is posted even when untouched.
  if (Lizenz.State() == platform::db::dsEdit && !Lizenz.Modified()) {
    Lizenz.Cancel();
    return true;
  }
  try {
    Lizenz.Post();
  } catch (const platform::db::EAbort&) {
    return false;
  } catch (const std::exception& e) {
    ShowFailure(e);
    // If the failure closed the table, there is no record left to stay on, so the caller may go
    // on; otherwise the edit remains for another try.
    return !Lizenz.Active();
  }
  return true;
}

// False comes only from a refused save with result 1; tables and models are then still in place
// and the editor can stay open. On every other path errors are dropped, so closing goes through.
bool TfmLizenzEdit::Finish(int result) {
  if (result == 1) {
    if (!SavePending()) return false;
  } else if (Pending(Lizenz)) {
    try {
      Lizenz.Cancel();
    } catch (const std::exception&) {
    }
  }
  ProgramModel.SetDataSet(nullptr);
  InstallModel.SetDataSet(nullptr);
  ItemModel.SetDataSet(nullptr);
  try {
    dm_.CloseManyDataSet({&Items, &Installs, &Programs, &Parents, &Lizenz}, 4);
  } catch (const std::exception&) {
  }
  return true;
}

void TfmLizenzEdit::SetPage(int page) {
  // Kept even while the table is closed, because NeueLizenz reads it to decide whether the
  // installations are in view.
  page_ = page;
  if (!Lizenz.Active()) return;
  // Queried again on each visit, so the page shows the links as they are now and for the current
  // licence.
  if (page == lpAnwendungen) Reopen(Programs, ProgramModel);
  if (page == lpInstallationen) Reopen(Installs, InstallModel);
}

void TfmLizenzEdit::NeueLizenz() {
  // The current licence is saved before the record changes; a refusal stops here and leaves the
  // user on it.
  if (!Lizenz.Active() || !SavePending()) return;
  if (InsertNew()) {
    Reopen(Programs, ProgramModel);
    Reopen(Items, ItemModel);
    // Costs a query only when the page is visible; otherwise SetPage opens it on the next visit.
    if (page_ == lpInstallationen) Reopen(Installs, InstallModel);
    try {
      // Parents is a list read earlier, so it has to be queried again to contain the new licence.
      Parents.Close();
      dm_.OpenData(&Parents);
    } catch (const platform::db::EAbort&) {
      // A silent abort: its message was shown where it was raised.
    }
  }
}

// True only when the licence is gone. No answer, a missing right and a failure all return false,
// the last with its changes rolled back.
bool TfmLizenzEdit::LizenzLoeschen() {
  const std::int32_t id = LizenzID();
  if (id == 0 || !dm_.Messages.AskYesNo(kDeleteLizenzQuestion)) return false;
  // Checked before the transaction begins, so without the right no link is touched.
  if ((dm_.DBRecht & CANDELETE) == 0) {
    dm_.Messages.ShowError(kNoRightsMessage);
    return false;
  }
  const std::string ids = std::to_string(id);
  try {
    // An open edit is dropped first, as the record is to be deleted anyway.
    if (Pending(Lizenz)) Lizenz.Cancel();
    dm_.myDatabase.StartTransaction();
    try {
      // The links are cleared before the licence is deleted, in the same transaction: either no
      // program or item refers to it and it is gone, or everything is as before.
      for (const char* table : {"TPROGRAMS", "TINVENTAR"}) {
        dm_.ExecQuery.Close();
        dm_.ExecQuery.SQL().SetText(std::string("UPDATE ") + table + " SET LIZENZ_ID = Null WHERE LIZENZ_ID = " + ids);
        dm_.ExecQuery.ExecSQL();
        dm_.ExecQuery.Close();
      }
      Lizenz.Delete();
      dm_.myDatabase.Commit();
    } catch (...) {
      dm_.ExecQuery.Close();
      // The transaction may already have ended, for example with a lost connection, so it is asked
      // for first. The exception then goes on to the outer handlers, which do the reporting.
      if (dm_.myDatabase.InTransaction()) dm_.myDatabase.Rollback();
      throw;
    }
  } catch (const platform::db::EAbort&) {
    return false;
  } catch (const std::exception& e) {
    // With the database still there, the table is read again and put back on the licence, so the
    // editor goes on showing the record that was not deleted.
    if (!ShowFailure(e)) {
      try {
        Lizenz.Refresh();
        Lizenz.Locate("LIZENZ_ID", Variant(id), {});
      } catch (const std::exception&) {
      }
    }
    return false;
  }
  return true;
}

void TfmLizenzEdit::AddProgramme() {
  const std::int32_t id = LizenzID();
  // Without a current licence or a picker set by the window there is nothing to link.
  if (id == 0 || !ShowProgrammSuche) return;
  std::vector<std::string> chosen;
  if (ShowProgrammSuche(chosen, LizenzName().toStdString()) != 1) return;
  for (std::int32_t p : IdsOf(chosen))
    dm_.SqlExecute("UPDATE TPROGRAMS SET LIZENZ_ID = " + std::to_string(id) + " WHERE PROGRAMS_ID = " +
                   std::to_string(p));
  // Read from the table rather than from the choice, so the list shows what the updates really
  // stored.
  Reopen(Programs, ProgramModel);
}

// Only the link is cleared; the program row itself stays and is offered by the program picker
// again if it is visible.
void TfmLizenzEdit::RemoveProgramme(const std::vector<std::string>& PROGRAMS_IDs) {
  for (std::int32_t p : IdsOf(PROGRAMS_IDs))
    dm_.SqlExecute("UPDATE TPROGRAMS SET LIZENZ_ID = Null WHERE PROGRAMS_ID = " + std::to_string(p));
  Reopen(Programs, ProgramModel);
}

// Same steps as AddProgramme, with the inventory picker and TINVENTAR.
void TfmLizenzEdit::AddItems() {
  const std::int32_t id = LizenzID();
  if (id == 0 || !ShowInventarSuche) return;
  std::vector<std::string> chosen;
  if (ShowInventarSuche(chosen, LizenzName().toStdString()) != 1) return;
  for (std::int32_t i : IdsOf(chosen))
    dm_.SqlExecute("UPDATE TINVENTAR SET LIZENZ_ID = " + std::to_string(id) + " WHERE INVENTAR_ID = " +
                   std::to_string(i));
  Reopen(Items, ItemModel);
}

void TfmLizenzEdit::RemoveItems(const std::vector<std::string>& INVENTAR_IDs) {
  for (std::int32_t i : IdsOf(INVENTAR_IDs))
    dm_.SqlExecute("UPDATE TINVENTAR SET LIZENZ_ID = Null WHERE INVENTAR_ID = " + std::to_string(i));
  Reopen(Items, ItemModel);
}

void TfmLizenzEdit::ShowItem(std::int32_t INVENTAR_ID) {
  if (INVENTAR_ID == 0 || !ShowInventarEdit) return;
  ShowInventarEdit(INVENTAR_ID);
  // The item editor may have changed the item's name or its licence, so the list is read again.
  Reopen(Items, ItemModel);
}

bool TfmLizenzEdit::CalendarEnabled() const { return static_cast<bool>(OpenEventDialog) && LizenzID() != 0; }

void TfmLizenzEdit::CalendarEntry(const ui::TWallTime& now) {
  if (!CalendarEnabled()) return;
  OpenEventDialog(now, QString(), QString::fromUtf8(kLizenzEventPrefix) + LizenzName(), QString(), {});
}

// Values for the drop-down lists, sorted without regard to case. After a failure the values read
// up to then are still returned.
QStringList TfmLizenzEdit::DistinctValues(const std::string& column) {
  static const char* const kColumns[] = {"LIZENZGEBER", "LIZENZNEHMER", "LIZENZPOOL", "LIZENZMODEL"};
  QStringList values;
  // A column name cannot be a query parameter and is put into the SQL text, so only these four are
  // accepted; any other gives an empty list.
  if (std::find(std::begin(kColumns), std::end(kColumns), column) == std::end(kColumns)) return values;
  try {
    varnex::TVARNEXQuery q;
    Bind(dm_, q);
    q.SQL().SetText("SELECT DISTINCT TLIZENZ." + column + " FROM TLIZENZ");
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
      const TField* f = q.Fields()[0];
      const QString v = f->IsNull() ? QString() : QString::fromStdString(f->AsString());
      // Blank values are left out, but the others are returned untrimmed, exactly as stored.
      if (!v.trimmed().isEmpty()) values.append(v);
    }
    q.Close();
  } catch (const std::exception& e) {
    ShowFailure(e);
  }
  values.sort(Qt::CaseInsensitive);
  return values;
}

// ---- keys

void TfmLizenzEdit::WriteKeys() {
  // Writes the whole list into the record's edit without posting it; SavePending does that later.
  // If the edit is refused, Keys is read back from the record, so callers must not assume that
  // their change is still in the list.
  try {
    if (!Pending(Lizenz)) Lizenz.Edit();
    Lizenz.FieldByName("LIZENZKEYS")->SetAsString(Keys.join("\r\n").toStdString());
  } catch (const platform::db::EAbort&) {
    ReadKeys();
  } catch (const std::exception& e) {
    ShowFailure(e);
    // A table closed by the failure has no record to read from, so Keys then stays as it is.
    if (Lizenz.Active()) ReadKeys();
  }
}

int TfmLizenzEdit::KeyAdd(const QString& text) {
  const QString key = text.trimmed();
  if (key.isEmpty() || LizenzID() == 0) return -1;
  // A key already in the list is not added again; its index is returned so that the view can
  // select it.
  if (const int at = IndexOfKey(Keys, key); at >= 0) return at;
  Keys.append(key);
  WriteKeys();
  // Looked up again instead of taking the last index, because WriteKeys may have undone the
  // change; the result is then -1.
  return IndexOfKey(Keys, key);
}

int TfmLizenzEdit::KeyChange(int selected, const QString& text) {
  const QString key = text.trimmed();
  if (selected < 0 || selected >= Keys.size() || key.isEmpty()) return -1;
  if (const int at = IndexOfKey(Keys, key); at >= 0) return at;
  Keys[selected] = key;
  WriteKeys();
  // After a refused write the list was read again and can be shorter, so the index is checked once
  // more.
  return selected < Keys.size() ? selected : -1;
}

void TfmLizenzEdit::KeyDelete(int selected) {
  if (selected < 0 || selected >= Keys.size()) return;
  Keys.removeAt(selected);
  WriteKeys();
}

int TfmLizenzEdit::ImportKeyFile(std::string_view bytes) {
  if (LizenzID() == 0) return 0;
  const QStringList added = ReadKeyFile(bytes, Keys);
  if (added.isEmpty()) return 0;
  const qsizetype before = Keys.size();
  Keys.append(added);
  WriteKeys();
  // Counted from the list after the write: 3 keys and a file with 5 different ones, 2 of them
  // known, give 6 - 3 = 3. If the write was refused, the list is back at 3 and the result is 0.
  return static_cast<int>(Keys.size() - before);
}

int TfmLizenzEdit::ImportKeyFilePath(const std::string& path) {
  QFile file(QString::fromStdString(path));
  // Opened without text conversion, so ReadKeyFile gets the bytes as they are and judges encoding
  // and line ends itself.
  if (!file.open(QIODevice::ReadOnly)) {
    dm_.Messages.ShowError(path + ": " + file.errorString().toStdString());
    return 0;
  }
  const QByteArray bytes = file.readAll();
  return ImportKeyFile(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

int TfmLizenzEdit::ImportMSKeys() {
  if (LizenzID() == 0 || !ShowMSKeySuche) return 0;
  QStringList chosen;
  if (ShowMSKeySuche(chosen, LizenzName().toStdString()) != 1) return 0;
  // The chosen keys are passed on as the text of a key file, so trimming and the check for
  // duplicates are the same as for an import from disk.
  const QByteArray lines = chosen.join(QChar('\n')).toUtf8();
  return ImportKeyFile(std::string_view(lines.constData(), static_cast<size_t>(lines.size())));
}

}  // namespace client::views
