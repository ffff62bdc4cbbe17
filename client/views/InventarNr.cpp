/*
 * Draws inventory numbers from a counter row in TINVENTAR_NR and backs the dialog that edits this
 * row. A draw opens a table object of its own, adds the increment, posts, and only then formats
 * the text that is returned; an empty text means no number was drawn. NewInventarNr puts such a
 * text into an item's field, after the item's data set has gone into edit mode. An EAbort ends a
 * call without a message from here.
 */
#include "client/views/InventarNr.h"

#include <exception>

#include "platform/db/sysutils.h"

namespace client::views {

using platform::db::TField;

namespace {

constexpr const char* kRangeTable = "TINVENTAR_NR";

void Bind(TDM& dm, varnex::TVARNEXTable& table) {
  table.SetSessionName(dm.DBSession.SessionName());
  table.SetDatabaseName(dm.myDatabase.DatabaseName());
  table.SetTableName(kRangeTable);
}

std::int64_t IntOf(const TField* f) { return f && !f->IsNull() ? f->AsLargeInt() : 0; }
std::string TextOf(const TField* f) { return f && !f->IsNull() ? f->AsString() : std::string(); }

// Cancelling first drops a pending edit instead of leaving it to Close. Nothing may escape, since
// the dialog's destructor calls this too.
void CloseQuietly(varnex::TVARNEXTable& table) {
  try {
    if (table.State() == platform::db::dsEdit || table.State() == platform::db::dsInsert) table.Cancel();
    table.Close();
  } catch (const std::exception&) {
  }
}

// The engine's message for a failure; the lost database ends the session as well.
void ShowFailure(TDM& dm, const std::exception& e) {
  dm.Messages.ShowError(e.what());
  dm.CheckLostDatabase(e);
}

}  // namespace

std::string FormatInventarNr(const std::string& prefix, std::int64_t number, int digits, const std::string& suffix) {
  std::string n = std::to_string(number < 0 ? -number : number);
  // Zeros go in before the sign and prefix are added, so the sign does not count as a digit: -7
  // with 3 digits becomes "-007", and 12345 with 3 stays whole.
  if (digits > 0 && n.size() < static_cast<size_t>(digits)) n.insert(0, static_cast<size_t>(digits) - n.size(), '0');
  return prefix + (number < 0 ? "-" : "") + n + suffix;
}

std::string GetNextInventarNr(TDM& dm, const std::function<void()>& show_dialog) {
  varnex::TVARNEXTable table;
  Bind(dm, table);
  try {
    dm.OpenData(&table);
  } catch (const platform::db::EAbort&) {
    return {};
  }
  std::string result;
  try {
    table.First();
    if (table.IsEmpty()) {
      // The table is closed before the message and the dialog, which opens the same table itself.
      CloseQuietly(table);
      dm.Messages.ShowInformation(kNoNumberRangeMessage);
      if (show_dialog) show_dialog();
      return {};
    }
    table.Edit();
    TField* counter = table.FieldByName("INVENTARNR");
    // INVENTARNR holds the number drawn last, so the new one is the sum: 100 with an increment of
    // 5 gives 105, which is both stored and returned.
    const std::int64_t next = IntOf(counter) + IntOf(table.FieldByName("INKREMENT"));
    counter->SetAsLargeInt(next);
    // A refused post leaves before result is set, so no number goes out that was not stored.
    table.Post();
    const std::int64_t digits = IntOf(table.FieldByName("STELLEN"));
    result = FormatInventarNr(TextOf(table.FieldByName("PRAEFIX")), next, static_cast<int>(digits),
                              TextOf(table.FieldByName("SUFFIX")));
  } catch (const platform::db::EAbort&) {
    result.clear();
  } catch (const std::exception& e) {
    CloseQuietly(table);
    ShowFailure(dm, e);
    return {};
  }
  CloseQuietly(table);
  return result;
}

bool AutoInventarNr(TDM& dm) {
  varnex::TVARNEXTable table;
  Bind(dm, table);
  bool on = false;
  try {
    dm.OpenData(&table);
    table.First();
    const TField* f = table.IsEmpty() ? nullptr : table.FindField("AUTO");
    on = f && !f->IsNull() && f->AsBoolean();
  } catch (const platform::db::EAbort&) {
  } catch (const std::exception& e) {
    ShowFailure(dm, e);
  }
  CloseQuietly(table);
  return on;
}

bool NewInventarNr(TDM& dm, TField& number, const std::function<void()>& show_dialog) {
  if (!number.IsNull() && !number.AsString().empty() && !dm.Messages.AskYesNo(kOverwriteNumberQuestion)) return false;
  platform::db::TDataSet* ds = number.DataSet();
  try {
    // Edit mode comes before the draw, so an item that may not be edited uses up no number.
    if (ds->State() != platform::db::dsEdit && ds->State() != platform::db::dsInsert) ds->Edit();
  } catch (const platform::db::EAbort&) {
    return false;
  } catch (const std::exception& e) {
    ShowFailure(dm, e);
    return false;
  }
  const std::string drawn = GetNextInventarNr(dm, show_dialog);
  if (drawn.empty()) number.Clear();
  else number.SetAsString(drawn);
  return true;
}

TfmInventarNr::TfmInventarNr(TDM& dm) : dm_(dm) {
  Bind(dm, Table);
  Source.SetDataSet(&Table);
  try {
    dm.OpenData(&Table);
    Table.First();
    if (Table.IsEmpty()) {
      Table.Append();
      Table.Post();
      Table.First();
    }
  } catch (const platform::db::EAbort&) {
  } catch (const std::exception& e) {
    ShowFailure(dm, e);
    // Closing makes Opened() return false.
    CloseQuietly(Table);
  }
}

TfmInventarNr::~TfmInventarNr() { CloseQuietly(Table); }

bool TfmInventarNr::OK() {
  // A table that never opened has nothing to post, so the dialog may close.
  if (!Table.Active()) return true;
  try {
    if (Table.State() == platform::db::dsEdit || Table.State() == platform::db::dsInsert) Table.Post();
    return true;
  } catch (const platform::db::EAbort&) {
    return false;
  } catch (const std::exception& e) {
    ShowFailure(dm_, e);
    return false;
  }
}

void TfmInventarNr::Cancel() {
  try {
    if (Table.Active() && Table.State() != platform::db::dsBrowse) Table.Cancel();
  } catch (const std::exception&) {
  }
}

}  // namespace client::views
