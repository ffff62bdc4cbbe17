/*
 * Runs the editing of property sets and the names belonging to each set, and gives an item a value
 * row for each name of a chosen set. Two tables are linked as master and detail, so the current
 * row in Sets decides which rows Names holds. Prepare opens both and hands them to the models, the
 * editing methods work on the current rows, and Finish posts, assigns if accepted, and closes. The
 * free functions at the end handle one property's list of permitted values and the removal of an
 * item's values.
 */
#include "client/views/PropertyEdit.h"

#include <QString>

#include <exception>

#include "platform/db/sysutils.h"

namespace client::views {

using platform::db::TDataSet;
using platform::db::TField;
using platform::db::Variant;

namespace {

void Bind(TDM& dm, varnex::TVARNEXTable& table, const char* name) {
  table.SetSessionName(dm.DBSession.SessionName());
  table.SetDatabaseName(dm.myDatabase.DatabaseName());
  table.SetTableName(name);
}

bool Pending(const TDataSet& ds) {
  return ds.State() == platform::db::dsEdit || ds.State() == platform::db::dsInsert;
}

// QString folds case beyond ASCII, so the UTF-8 texts "Ä" and "ä" match as well.
bool SameText(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

TPropertyEditFm::TPropertyEditFm(TDM& dm) : dm_(dm) {
  Bind(dm, Sets, "TPROPERTY");
  Bind(dm, Names, "TPROPERTYNAMES");
  SetSource.SetDataSet(&Sets);
  NameSource.SetDataSet(&Names);
  Names.SetIndexName("PROPERTY_IDX");
  Names.SetMasterSource(&SetSource);
  Names.SetMasterFields("PROPERTY_ID");
  // A new name takes its set's key here; with a null key the field stays unset.
  Names.OnNewRecord = [this](TDataSet*) {
    if (const TField* id = Sets.FindField("PROPERTY_ID"); id && !id->IsNull())
      Names.FieldByName("PROPERTY_ID")->SetAsInteger(id->AsInteger());
  };
}

TPropertyEditFm::~TPropertyEditFm() { CloseTables(); }

void TPropertyEditFm::CloseTables() {
  SetModel.SetDataSet(nullptr);
  NameModel.SetDataSet(nullptr);
  // A failing close leaves nothing to undo: the dialog is done with both tables.
  try {
    Names.Close();
    Sets.Close();
  } catch (const std::exception&) {
  }
}

bool TPropertyEditFm::Prepare(int PID, int IID) {
  item_ = IID;
  SetModel.SetDataSet(nullptr);
  NameModel.SetDataSet(nullptr);
  try {
    dm_.OpenManyDataSet({&Sets, &Names}, 1);
  } catch (const platform::db::EAbort&) {
    return false;
  }
  // A PID of 0 leaves the cursor where opening put it, while an unknown PID falls back to the
  // first set.
  if (PID != 0 && !Sets.Locate("PROPERTY_ID", Variant(static_cast<int32_t>(PID)), {})) Sets.First();
  if (TField* id = Sets.FindField("PROPERTY_ID")) id->Visible = false;
  for (const char* hidden : {"PROPERTYNAMES_ID", "PROPERTY_ID"})
    if (TField* f = Names.FindField(hidden)) f->Visible = false;
  SetModel.SetDataSet(&Sets);
  NameModel.SetDataSet(&Names);
  return true;
}

// A post that fails with an error is shown and then cancelled, so the row does not stay in edit
// state.
void TPropertyEditFm::PostPending(TDataSet& ds) {
  try {
    if (ds.Active() && Pending(ds)) ds.Post();
  } catch (const platform::db::EAbort&) {
  } catch (const std::exception& e) {
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
    try {
      ds.Cancel();
    } catch (const std::exception&) {
    }
  }
}

// Names go first, while Sets still stands on their master row. Pending edits are posted whatever
// the result; only 1 also assigns the set, which has to happen before the tables close.
int TPropertyEditFm::Finish(int result) {
  PostPending(Names);
  PostPending(Sets);
  if (result == 1) AssignSet(item_);
  CloseTables();
  return result;
}

void TPropertyEditFm::InsertSet(const std::string& name) {
  if (name.empty()) return;
  // Appending a set moves the master row, so a half-typed name is stored under its own set first.
  PostPending(Names);
  StoreSetName(true, name);
}

void TPropertyEditFm::RenameSet(const std::string& name) {
  if (name.empty() || Sets.IsEmpty()) return;
  StoreSetName(false, name);
}

void TPropertyEditFm::StoreSetName(bool insert, const std::string& name) {
  try {
    if (insert) Sets.Append();
    else Sets.Edit();
    Sets.FieldByName("NAME")->SetAsString(name);
    Sets.Post();
  } catch (const platform::db::EAbort&) {
    Sets.Cancel();
  } catch (const std::exception& e) {
    dm_.Messages.ShowError(e.what());
    Sets.Cancel();
  }
}

void TPropertyEditFm::PostSet() { PostPending(Sets); }

void TPropertyEditFm::CancelSet() {
  if (Pending(Sets)) Sets.Cancel();
}

std::string TPropertyEditFm::SetName() const {
  const TField* f = Sets.Active() ? Sets.FindField("NAME") : nullptr;
  return f ? f->AsString() : std::string();
}

void TPropertyEditFm::NewName() {
  if (Sets.IsEmpty()) return;
  // The set must be stored before its key can be copied into the new name.
  PostPending(Sets);
  PostPending(Names);
  Names.Append();
}

void TPropertyEditFm::DeleteName() {
  // A name still being typed is only discarded; a stored row is deleted.
  if (Pending(Names)) {
    Names.Cancel();
    return;
  }
  if (Names.IsEmpty()) return;
  try {
    Names.Delete();
  } catch (const std::exception& e) {
    dm_.Messages.ShowError(e.what());
  }
}

// Adds only the missing value rows, so repeating it creates no duplicates. For item 7 and names 3,
// 4, 5 with 4 already present, it inserts (7,3) and (7,5).
void TPropertyEditFm::AssignSet(int IID) {
  if (IID == 0 || !Names.Active()) return;
  // The ids first: the statements below must not move the names' cursor.
  std::vector<int> ids;
  Names.DisableControls();
  const platform::db::TBookmark mark = Names.IsEmpty() ? platform::db::TBookmark() : Names.GetBookmark();
  for (Names.First(); !Names.Eof(); Names.Next()) ids.push_back(Names.FieldByName("PROPERTYNAMES_ID")->AsInteger());
  if (!mark.empty()) Names.GotoBookmark(mark);
  Names.EnableControls();
  for (int id : ids) {
    const std::string item = std::to_string(IID), name = std::to_string(id);
    if (dm_.SqlGetInt("SELECT TPROPERTYVALUES.PROPERTYVALUES_ID FROM TPROPERTYVALUES WHERE TPROPERTYVALUES.INV_ID = " +
                      item + " AND TPROPERTYVALUES.PROPERTYNAMES_ID = " + name) == 0)
      dm_.SqlExecute("INSERT INTO TPROPERTYVALUES (INV_ID, PROPERTYNAMES_ID) VALUES (" + item + "," + name + ")");
  }
}

std::vector<std::string> PropertyValueList(TDM& dm, int property_names_id) {
  const std::string text = dm.SqlGetStr(
      "SELECT TPROPERTYNAMES.VALUELIST FROM TPROPERTYNAMES WHERE TPROPERTYNAMES.PROPERTYNAMES_ID = " +
      std::to_string(property_names_id));
  std::vector<std::string> list;
  std::string line;
  // Running one step past the end flushes the last line. In "red\r\nblue" the CR stores "red", the
  // LF finds an empty line and adds nothing, and the end stores "blue".
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
      if (!line.empty()) list.push_back(line);
      line.clear();
    } else {
      line += text[i];
    }
  }
  return list;
}

// An empty list accepts any text. Otherwise the list's own spelling is returned: with "Red"
// listed, "red" gives "Red" and "green" gives nullopt.
std::optional<std::string> AcceptPropertyValue(const std::vector<std::string>& list, const std::string& text) {
  if (list.empty()) return text;
  for (const std::string& entry : list)
    if (SameText(entry, text)) return entry;
  return std::nullopt;
}

// True means the delete statement ran; a missing right or a declined question returns false with
// nothing changed.
bool DeleteProperties(TDM& dm, int IID) {
  if ((dm.DBRecht & CANDELETE) == 0) {
    dm.Messages.ShowError(kNoRightsMessage);
    return false;
  }
  if (!dm.Messages.AskYesNo(kDeletePropertiesQuestion)) return false;
  dm.SqlExecute("DELETE FROM TPROPERTYVALUES WHERE TPROPERTYVALUES.INV_ID = " + std::to_string(IID));
  return true;
}

}  // namespace client::views
