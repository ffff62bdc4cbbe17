/*
 * Edits the users' rights in TRECHTE and sees to it that a post or delete made here does not take
 * away the last user who may manage rights. Prepare opens the table and binds it to Model, OK
 * posts the current row, and Finish discards what is still pending, closes the table and loads the
 * current user's rights again. The table events BeforePost and BeforeDelete hold the rules, so
 * they apply to edits in the grid as well as to AppendUser and DeleteRow.
 */
#include "client/views/Rechte.h"

#include <exception>

#include "platform/db/sysutils.h"

namespace client::views {

using platform::db::TDataSet;
using platform::db::TField;

// Entry n is the label of kRightsColumns[n], so both arrays must keep the same order. BeforePost
// also relies on index 3 being the right to manage rights.
const char* const kRightsCaptions[19] = {
    "INSERT",   "DELETE",   "EDIT",  "RECHTEVERWALTEN", "INVENTAR", "PCSYSTEM", "SOFTWARE",
    "KONTAKT",  "DOKUMENTE", "KALENDER", "IMPORT",      "VERTRAG",  "LIZENZ",   "QUERY",
    "ABFRAGEN", "REPORT",   "RSCAN", "SNMP",            "PATCHPANEL",
};

namespace {

// Changes only the letters A to Z and leaves the bytes of other characters alone: "MÜLLER" becomes
// "mÜller", whatever the locale.
std::string LowerAZ(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A missing field and a null value both count as a right not given.
bool IsTrue(const TField* f) { return f && !f->IsNull() && f->AsBoolean(); }

}  // namespace

TRechteFM::TRechteFM(TDM& dm) : dm_(dm) {
  RechteTable.SetSessionName(dm.DBSession.SessionName());
  RechteTable.SetDatabaseName(dm.myDatabase.DatabaseName());
  RechteTable.SetTableName("TRECHTE");
  RechteTable.SetIndexName("User_IDX");
  RechteTable.BeforePost = [this](TDataSet*) { BeforePost(); };
  RechteTable.BeforeDelete = [this](TDataSet*) { BeforeDelete(); };
  // The editor rule runs before the handlers above.
  dm.ApplyRightsGuard(RechteTable);
  Model.OnError = [this](const std::string& message) {
    dm_.Messages.ShowError(message);
    // Changed by another user: show what is stored now.
    dm_.RefreshData(&RechteTable);
  };
}

TRechteFM::~TRechteFM() {
  // The model lets go of the table before it is closed, and an error from Close must not leave the
  // destructor.
  Model.SetDataSet(nullptr);
  try {
    RechteTable.Close();
  } catch (const std::exception&) {
  }
}

// May be called again: the model is unbound and an open table closed first, so the read-only state
// is set anew from the current rights. Labels and visibility need the opened fields, and the model
// is bound last, when these are in place.
void TRechteFM::Prepare() {
  Model.SetDataSet(nullptr);
  if (RechteTable.Active()) RechteTable.Close();
  RechteTable.SetReadOnly((dm_.DBRecht & RECHTEVERWALTEN) == 0);
  dm_.OpenData(&RechteTable);
  if (TField* id = RechteTable.FindField("RECHTE_ID")) id->Visible = false;
  if (TField* user = RechteTable.FindField("USERNAME")) user->SetDisplayLabel(kUserNameCaption);
  for (int bit = 0; bit < 19; ++bit)
    if (TField* f = RechteTable.FindField(kRightsColumns[bit])) f->SetDisplayLabel(kRightsCaptions[bit]);
  Model.ReadOnly = RechteTable.ReadOnly();
  Model.SetDataSet(&RechteTable);
}

// Asks the database and not the row, because the row may already hold an unsaved change of this
// right. A row being inserted has no stored value and gives false.
bool TRechteFM::StoredManager() const {
  if (RechteTable.State() == platform::db::dsInsert) return false;
  const TField* id = RechteTable.FindField("RECHTE_ID");
  if (!id || id->IsNull()) return false;
  const platform::db::Variant v = dm_.SqlGetValue(
      "SELECT RECHTEVERWALTEN FROM TRECHTE WHERE RECHTE_ID = " + std::to_string(id->AsInteger()));
  return !v.IsNull() && v.AsBoolean();
}

void TRechteFM::BeforePost() {
  if (TField* user = RechteTable.FindField("USERNAME"); user && !user->IsNull()) {
    const std::string lowered = LowerAZ(user->AsString());
    if (lowered != user->AsString()) user->SetAsString(lowered);
  }
  TField* manager = RechteTable.FindField(kRightsColumns[3]);
  // The number of managers after the post: the stored count, less this row's stored value, plus
  // its new one. Clearing the right of the only manager gives 1 - 1 + 0 = 0, so it is set back and
  // the post goes on. With two managers it gives 2 - 1 + 0 = 1 and the change stands.
  const int after = dm_.SqlGetInt(kManagerCountQuery) - (StoredManager() ? 1 : 0) + (IsTrue(manager) ? 1 : 0);
  if (after <= 0 && manager) {
    dm_.Messages.ShowInformation(kLastManagerMessage);
    manager->SetAsBoolean(true);
  }
}

void TRechteFM::BeforeDelete() {
  if (StoredManager() && dm_.SqlGetInt(kManagerCountQuery) <= 1) {
    dm_.Messages.ShowInformation(kLastManagerMessage);
    // Abort raises EAbort, which stops the delete; DeleteRow catches it without a further message
    // and returns false.
    platform::db::Abort();
  }
}

// A new row is posted even when nothing was typed, an edited one only when modified. After an
// EAbort this method leaves the row's pending input alone; after any other error it is cancelled
// and the stored data read again.
bool TRechteFM::OK() {
  if (!RechteTable.Active()) return true;
  const auto state = RechteTable.State();
  if (state == platform::db::dsInsert || (state == platform::db::dsEdit && RechteTable.Modified())) {
    try {
      RechteTable.Post();
    } catch (const platform::db::EAbort&) {
      return false;
    } catch (const std::exception& e) {
      dm_.Messages.ShowError(e.what());
      RechteTable.Cancel();
      dm_.RefreshData(&RechteTable);
      return false;
    }
  }
  return true;
}

void TRechteFM::Cancel() {
  if (RechteTable.Active() && RechteTable.State() != platform::db::dsBrowse) RechteTable.Cancel();
}

// Pending input is cancelled here, so OK has to come first if it is to be kept. The rights are
// read again because the user may have changed their own row.
void TRechteFM::Finish() {
  Cancel();
  Model.SetDataSet(nullptr);
  RechteTable.Close();
  try {
    dm_.SetRightsForCurrentUser();
  } catch (const platform::db::EAbort&) {
  }
}

// Post runs BeforePost, so the name is stored in lower case, and a user added while nobody manages
// rights receives that right.
void TRechteFM::AppendUser(const std::string& user_name) {
  try {
    RechteTable.Append();
    RechteTable.FieldByName("USERNAME")->SetAsString(user_name);
    RechteTable.Post();
  } catch (const platform::db::EAbort&) {
    Cancel();
  } catch (const std::exception& e) {
    // Cancelled before the message, so the table is no longer in insert state while it is shown.
    Cancel();
    dm_.Messages.ShowError(e.what());
  }
}

bool TRechteFM::DeleteRow(int row) {
  try {
    // Delete acts on the table's current record, so the cursor must first be moved to the grid's
    // row.
    if (!Model.GotoRow(row)) return false;
    RechteTable.Delete();
    return true;
  } catch (const platform::db::EAbort&) {
  } catch (const std::exception& e) {
    dm_.Messages.ShowError(e.what());
  }
  return false;
}

}  // namespace client::views
