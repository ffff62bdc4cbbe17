/*
 * Runs the editing of one inventory item. Free helpers build its search text, insert defaults and
 * change log; TfmInventarEdit hangs them on the events of its Items table. Prepare opens the item
 * or begins a new one, SetPage switches the dependent page datasets, and Finish saves or cancels
 * and closes. Actions that need a stored item call SavePending first. It also keeps a copy of the
 * typed values when the database is lost and writes them back on the next save.
 */
#include "client/views/InventarEdit.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <iterator>

#include "client/ClientRoutines.h"
#include "client/ImportData.h"
#include "client/views/KalenderStore.h"
#include "client/views/InventarNr.h"
#include "client/views/InventarSuche.h"
#include "client/views/PropertyEdit.h"
#include "platform/db/fields.h"
#include "platform/db/sysutils.h"
#include "platform/localeinfo.h"
#include "ui/DataSetModel.h"
#include "ui/ReportExpr.h"
#include "ui/ReportService.h"
#include "ui/ShellOpen.h"

namespace client::views {

using platform::db::TField;
using platform::db::Variant;

namespace {

// Memo fields count as neither text nor date, so they stay out of the change log and out of the
// tag loop.
bool IsText(const TField& f) {
  return f.DataType() == platform::db::ftString || f.DataType() == platform::db::ftWideString ||
         f.DataType() == platform::db::ftFixedChar;
}

bool IsDate(const TField& f) {
  return f.DataType() == platform::db::ftDate || f.DataType() == platform::db::ftDateTime ||
         f.DataType() == platform::db::ftTimeStamp;
}

// The fallback covers a platform that returns no picture for the user's locale.
std::string Picture(platform::DWORD type, const char* fallback) {
  const std::string picture = platform::GetLocaleInfo(platform::LOCALE_USER_DEFAULT, type);
  return picture.empty() ? fallback : picture;
}

std::string Format(const std::string& picture, platform::db::TDateTime value) {
  return ui::report::FormatDateTime(QString::fromStdString(picture), ui::FromDateTime(value)).toStdString();
}

}  // namespace

// The list must already be sorted this way, ignoring case, or lower_bound would look in the wrong
// place. The first spelling stays: adding "HP" and then "hp" leaves only "HP".
void AddSortedOnce(std::vector<QString>& list, const QString& text) {
  const auto at = std::lower_bound(list.begin(), list.end(), text, [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  if (at == list.end() || at->compare(text, Qt::CaseInsensitive) != 0) list.insert(at, text);
}

// Serves both the change log and the tag text, so a name added to kUnloggedFields leaves both.
// Case does not matter.
bool IsUnloggedField(const std::string& field_name) {
  const QString name = QString::fromStdString(field_name);
  return std::any_of(std::begin(kUnloggedFields), std::end(kUnloggedFields),
                     [&](const char* f) { return name.compare(QString::fromLatin1(f), Qt::CaseInsensitive) == 0; });
}

// Joins the distinct texts in sorted order with line breaks. The description goes in even when
// empty and then sorts first: "" with "Dell" gives "\r\nDell".
std::string BuildTagText(const std::string& description, const std::vector<std::string>& texts) {
  std::vector<QString> list;
  const auto add = [&](const std::string& text) { AddSortedOnce(list, QString::fromStdString(text)); };
  add(description);
  for (const std::string& t : texts)
    if (!t.empty()) add(t);
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) out += (i ? "\r\n" : "") + list[i].toStdString();
  return out;
}

// The description is fetched by name, so it gets in whatever its field type. If the loop finds it
// as well, AddSortedOnce keeps one copy.
std::string InvTags(platform::db::TDataSet& items) {
  const TField* description = items.FindField("INV_BESCHREIBUNG");
  std::vector<std::string> texts;
  for (int i = 0; i < items.FieldCount(); ++i) {
    const TField* f = items.Fields()[i];
    if (IsText(*f) && !f->IsNull() && !IsUnloggedField(f->FieldName())) texts.push_back(f->AsString());
  }
  return BuildTagText(description && !description->IsNull() ? description->AsString() : std::string(), texts);
}

// Call it between Edit or Append and Post, after the last change to a text field, so that the
// stored tags match the row.
void BuildInvTags(platform::db::TDataSet& items) { items.FieldByName("INV_TAGS")->SetAsString(InvTags(items)); }

// Runs from Items.OnNewRecord, before the user types anything. The UID is set here because
// documents, relations and calendar events refer to the item by it.
void ApplyInsertDefaults(TDM& dm, platform::db::TDataSet& items, platform::db::TDateTime now,
                         const std::function<void()>& show_range_dialog) {
  items.FieldByName("INV_NAME")->SetAsString(kNewItemName);
  items.FieldByName("INV_ERSTELLT")->SetAsDateTime(now);
  items.FieldByName("UID")->SetAsString(dm.GetGUID());
  items.FieldByName("INV_STATUS_RADIO")->SetAsString(kNewItemStatus);
  if (AutoInventarNr(dm)) {
    // An empty number, for instance when no range gives one, leaves INV_NUMMER as it is.
    const std::string number = GetNextInventarNr(dm, show_range_dialog);
    if (!number.empty()) items.FieldByName("INV_NUMMER")->SetAsString(number);
  }
}

std::string UserDateText(platform::db::TDateTime value) {
  return Format(Picture(platform::LOCALE_SSHORTDATE, "dd.MM.yyyy"), value);
}

std::string UserDateTimeText(platform::db::TDateTime value) {
  return UserDateText(value) + " " + Format(Picture(platform::LOCALE_STIMEFORMAT, "HH:mm:ss"), value);
}

// Compares each field's old value with the current one, so it must run before the post makes them
// equal. A room changed from 101 to 102 gives "<stamp> [INV_RAUM] = 101 -> 102".
std::vector<std::string> ChangeLogLines(platform::db::TDataSet& items, platform::db::TDateTime now) {
  const std::string stamp = UserDateTimeText(now);
  const bool inserting = items.State() == platform::db::dsInsert;
  std::vector<std::string> lines;
  for (int i = 0; i < items.FieldCount(); ++i) {
    const TField& f = *items.Fields()[i];
    if (f.FieldKind() != platform::db::fkData || IsUnloggedField(f.FieldName()) || !(IsText(f) || IsDate(f))) continue;
    // A field that cannot be read is left out.
    try {
      // A new row has no old values; null makes every filled text field a "New" line.
      const Variant before = inserting ? Variant::Null() : f.OldValue();
      const bool was = !before.IsNull(), is = !f.IsNull();
      const auto line = [&](const std::string& from, const std::string& to) {
        lines.push_back(stamp + " [" + f.FieldName() + "] = " + from + " -> " + to);
      };
      if (IsText(f)) {
        if (!was && is) line("New", f.AsString());
        else if (was && !is) line(before.AsString(), "Delete");
        else if (was && is && before.AsString() != f.AsString()) line(before.AsString(), f.AsString());
      } else if (was && is) {
        const std::string from = UserDateText(before.AsDateTime()), to = UserDateText(f.AsDateTime());
        if (before.AsDateTime() != f.AsDateTime()) line(from, to);
      }
    } catch (const std::exception&) {
    }
  }
  return lines;
}

// Called from BeforePost, so the lines are stored by the same post as the changes they describe.
// Without changes the log field is not touched.
void AppendChangeLog(platform::db::TDataSet& items, platform::db::TDateTime now) {
  const std::vector<std::string> lines = ChangeLogLines(items, now);
  if (lines.empty()) return;
  TField* log = items.FieldByName("INV_CHANGE_LOG");
  std::string text = log->IsNull() ? std::string() : log->AsString();
  for (const std::string& l : lines) text += (text.empty() ? "" : "\r\n") + l;
  log->SetAsString(text);
}

}  // namespace client::views


// ---- the editor

namespace client::views {

using platform::db::TDataSet;

const char* const kInventarPageCaptions[kInventarPageCount] = {
    "Adresse", "Kontakt", "Kosten", "Garantie", "Bild", "Beschreibung", "Verkn\xC3\xBCpfung", "Beziehungen",
    "Dokumente", "Ver\xC3\xA4nderung", "Propertys", "Vertr\xC3\xA4ge"};

const char* const kInventarStatusValues[11] = {"Bestellt",     "Am Platz",     "Im Lager",  "Ausgeliehen",
                                               "Ausgetauscht", "Verschrottet", "Reparatur", "Defekt",
                                               "Verkauft",     "Gemietet",     "Verloren"};

const char* const kInventarComboFields[10] = {"INV_GRUPPE", "INV_HERSTELLER", "INV_LIEFERANT", "INV_ANWENDER",
                                              "INV_STANDORT", "INV_HAUS", "INV_RAUM", "INV_ABTEILUNG",
                                              "INV_UNTERNEHMEN", "INV_KOSTENSTELLE"};

// The third value is the right ActionEnabled tests in DBRecht; 0 leaves the action open to
// everyone. Literals such as "\xC3\x96" "ffnen" are split because a hex escape takes every hex
// digit that follows, and f is one.
const TInventarAction kInventarActions[] = {
    {"acAddInv", "Neues Inventar", 0},
    {"acDelInv", "Inventar l\xC3\xB6schen", 0},
    {"acInvClone", "Inventar klonen", CANINSERT},
    {"acNewEvent", "Neuer Termin", 0},
    {"acGoogleImage", "Google Bilder", 0},
    {"acNeuerKontakt", "Neu", CANINSERT},
    {"acKontaktShow", "\xC3\x96" "ffnen", VIEWKONTAKT},
    {"acDeleteKontakt", "L\xC3\xB6schen", CANDELETE},
    {"acAddVertrag", "Neu", CANINSERT},
    {"acVertragShow", "\xC3\x96" "ffnen", VIEWVERTRAG},
    {"acDelVertrag", "L\xC3\xB6schen", CANDELETE},
    {"acDokLink", "Dokument verkn\xC3\xBCpfen", CANINSERT},
    {"acDokAddFile", "Neue Datei", CANINSERT},
    {"acDokScan", "Dokument scannen", CANINSERT},
    {"acDokOpen", "Dokument \xC3\xB6" "ffnen", VIEWDOC},
    {"acDokLinkDel", "Verkn\xC3\xBCpfung l\xC3\xB6schen", CANDELETE},
    {"acNeueBeziehung", "Neue Beziehung", CANINSERT},
    {"acGeheZuBeziehung", "Beziehung \xC3\xB6" "ffnen", 0},
    {"acDelBeziehung", "L\xC3\xB6sche Beziehung", CANDELETE},
    {"acOpenPropertyEdit", "Bearbeiten", 0},
    {"acDelPropertys", "Propertys l\xC3\xB6schen", CANDELETE},
    {"acReport11", "Bearbeiten", EDITREPORT},
    {"acReport12", "Vorschau", 0},
    {"acReport13", "Druck", 0},
    {"acReport21", "Bearbeiten", EDITREPORT},
    {"acReport22", "Vorschau", 0},
    {"acReport23", "Druck", 0},
};
const size_t kInventarActionCount = std::size(kInventarActions);

// Runs of separators give no empty entries: "{A}, {B}\r\n" becomes "{A}" and "{B}".
std::vector<std::string> SplitUidList(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (const char c : text) {
    if (c == ',' || c == ' ' || c == '\r' || c == '\n' || c == '\t') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Whole entries are compared, so a UID that is only part of another does not match. An empty UID
// matches nothing, which keeps the filtered pages empty while no item is open.
bool UidListNames(const std::string& text, const std::string& uid) {
  if (uid.empty()) return false;
  const QString u = QString::fromStdString(uid);
  for (const std::string& e : SplitUidList(text))
    if (QString::fromStdString(e).compare(u, Qt::CaseInsensitive) == 0) return true;
  return false;
}

namespace {

// The local time now.
platform::db::TDateTime LocalNow() {
  const QDateTime now = QDateTime::currentDateTime();
  // TDateTime counts days from 30 December 1899 with the time as a fraction of a day: 18:00 is
  // 64800000 / 86400000 = 0.75.
  return static_cast<double>(now.date().toJulianDay() - QDate(1899, 12, 30).toJulianDay()) +
         now.time().msecsSinceStartOfDay() / 86400000.0;
}

// True while a row is being edited or inserted, whether or not anything was typed.
// HasPendingChanges makes that distinction for Items.
bool Pending(const TDataSet& ds) {
  return ds.Active() && (ds.State() == platform::db::dsEdit || ds.State() == platform::db::dsInsert);
}

std::string Text(const TDataSet& ds, const char* field) {
  const TField* f = ds.Active() ? ds.FindField(field) : nullptr;
  return f && !f->IsNull() ? f->AsString() : std::string();
}

// Accepts the records whose memo `field` names the edited item's UID.
platform::db::TDataSet::TFilterRecordEvent NamesUid(const char* field, std::function<std::string()> uid) {
  // The UID comes through a function because the filter is set in the constructor, before an item
  // is open, and must follow Items later.
  return [field, uid = std::move(uid)](TDataSet* ds, bool& accept) { accept = UidListNames(Text(*ds, field), uid()); };
}

}  // namespace

// Only wires the datasets; Prepare and OpenPage open them. The handlers ask for ItemID and ItemUID
// when they fire, so they work for whichever item is current then.
TfmInventarEdit::TfmInventarEdit(TDM& dm) : dm_(dm) {
  Now = LocalNow;
  // The hooks called without a null test get a default that does nothing; the window replaces
  // them.
  ShowRangeDialog = [] {};
  BindTo(dm, Items);
  Items.SetTableName("TINVENTAR");
  Items.SetIndexName("INVENTAR_ID_IDX");
  ItemSource.SetDataSet(&Items);
  // The contact links go while the row still exists, since ItemID reads the current row and would
  // name another one after the delete.
  Items.BeforeDelete = [this](TDataSet*) {
    dm_.SqlExecute("DELETE FROM TKONTAKT_INV WHERE INVENTAR_ID = " + std::to_string(ItemID()));
  };
  dm.ApplyRightsGuard(Items);
  Items.OnNewRecord = [this](TDataSet* ds) {
    // While RestoreUnsaved appends, the defaults are skipped, as the kept values already hold the
    // UID and the number.
    if (!restoring_) ApplyInsertDefaults(dm_, *ds, Now(), ShowRangeDialog);
  };
  Items.BeforePost = [this](TDataSet* ds) {
    // Kept before the new lines are added, so that SavePending can put the log back when the post
    // is refused.
    log_before_post_ = Text(*ds, "INV_CHANGE_LOG");
    AppendChangeLog(*ds, Now());
  };

  BindTo(dm, PCList);
  PCList.SetTableName("TPC_ID");
  PCList.SetIndexName("PC_ID_IDX");
  PCSource.SetDataSet(&PCList);

  BindTo(dm, Contacts);
  Contacts.SQL().SetText(
      "SELECT TKONTAKT.KONTAKTTYP, TKONTAKT.ANREDE, TKONTAKT.KONTAKTNAME, TKONTAKT.TEL_G, TKONTAKT.STANDORT, "
      "TKONTAKT.STATUS, TKONTAKT.KONTAKT_ID FROM TKONTAKT_INV INNER JOIN TKONTAKT ON "
      "TKONTAKT_INV.KONTAKT_ID = TKONTAKT.KONTAKT_ID WHERE TKONTAKT_INV.INVENTAR_ID = :INVENTAR_ID");
  ContactSource.SetDataSet(&Contacts);
  // The parameter is set at each opening, so after a move to another item the query has to be
  // opened again. Contracts works the same way.
  Contacts.BeforeOpen = [this](TDataSet*) { Contacts.ParamByName("INVENTAR_ID")->SetAsInteger(ItemID()); };

  BindTo(dm, Contracts);
  Contracts.SQL().SetText(
      "SELECT TVERTRAG.NAME, TVERTRAG.KATEGORIE, TVERTRAG.PARTNER, TVERTRAG.VNR, TVERTRAG.ABSCHLUSS, "
      "TVERTRAG.VERTRAG_ID, TVERTRAG_INV.INVENTAR_ID FROM TVERTRAG INNER JOIN TVERTRAG_INV ON "
      "TVERTRAG.VERTRAG_ID = TVERTRAG_INV.VERTRAG_ID WHERE TVERTRAG_INV.INVENTAR_ID = :INVENTAR_ID");
  ContractSource.SetDataSet(&Contracts);
  Contracts.BeforeOpen = [this](TDataSet*) { Contracts.ParamByName("INVENTAR_ID")->SetAsInteger(ItemID()); };

  BindTo(dm, Documents);
  Documents.SetTableName("TDOKUMENT");
  // The link is a list of UIDs inside a text, not a key, so each document is tested by the filter.
  Documents.SetOnFilterRecord(NamesUid("INVUID", [this] { return ItemUID(); }));
  Documents.SetFiltered(true);
  DocumentSource.SetDataSet(&Documents);

  BindTo(dm, Relations);
  // A second cursor on the same table as Items: the items whose BEZIEHUNG names the edited one.
  Relations.SetTableName("TINVENTAR");
  Relations.SetIndexName("INV_NAME_IDX");
  Relations.SetOnFilterRecord(NamesUid("BEZIEHUNG", [this] { return ItemUID(); }));
  Relations.SetFiltered(true);
  RelationSource.SetDataSet(&Relations);

  BindTo(dm, PropertyValues);
  PropertyValues.SetTableName("TPROPERTYVALUES");
  PropertyValues.SetIndexName("INV_IDX");
  // The master link limits the rows to the current item through INV_IDX. It covers reading only;
  // OnNewRecord below writes the item's id into new rows.
  PropertyValues.SetMasterSource(&ItemSource);
  PropertyValues.SetMasterFields("INVENTAR_ID");
  PropertyValues.OnNewRecord = [this](TDataSet* ds) { ds->FieldByName("INV_ID")->SetAsInteger(ItemID()); };
  PropertyValueSource.SetDataSet(&PropertyValues);
  BindTo(dm, PropertyNames);
  PropertyNames.SetTableName("TPROPERTYNAMES");
  PropertyNames.SetIndexName("PROPERTYNAMES_ID_IDX");
  PropertyNameSource.SetDataSet(&PropertyNames);
  ShowPropertyEdit = [](int, int) {};
  ShowReportEx = [](int tag, TDataSet* ds, TReportDataMode data, TReportOpenMode open) {
    if (ui::Reports) ui::Reports->ShowReportEx(tag, ds, data, open);
  };
  // Result 2 makes NeueBeziehung leave without a change while no dialog is connected.
  ShowInventarSuche = [](std::vector<std::string>&, const std::string&, const std::string&, TMultiSelect, bool,
                         bool) { return 2; };

  BindTo(dm, Suggest);
}

// ClosePages may still post an edited page row, so it comes while Items is open. Nothing may be
// thrown out of a destructor, hence the catch.
TfmInventarEdit::~TfmInventarEdit() {
  try {
    ClosePages();
    Suggest.Close();
    PCList.Close();
    Items.Close();
  } catch (const std::exception&) {
  }
}

// 0 stands for no open item or an id that is still null, so callers must not take it for a real
// row.
std::int32_t TfmInventarEdit::ItemID() const {
  const TField* f = Items.Active() ? Items.FindField("INVENTAR_ID") : nullptr;
  return f && !f->IsNull() ? f->AsInteger() : 0;
}

std::string TfmInventarEdit::ItemUID() const { return Text(Items, "UID"); }

// The result tells whether the database is lost; SavePending keeps the typed values in that case.
bool TfmInventarEdit::ShowFailure(const std::exception& e) {
  dm_.Messages.ShowError(e.what());
  return dm_.CheckLostDatabase(e);
}

// ID 0 begins a new item, any other is looked up. On false the item tables are closed again, and a
// kept copy from an earlier session is dropped at the start.
bool TfmInventarEdit::Prepare(int ID) {
  page_ = pgAdresse;
  unsaved_.reset();
  ClosePages();
  try {
    dm_.OpenManyDataSet({&Items, &PCList}, 1);
  } catch (const platform::db::EAbort&) {
    Items.Close();
    return false;
  }
  const auto fail = [this] {
    PCList.Close();
    Items.Close();
    return false;
  };
  try {
    if (ID != 0) {
      // An id that no longer exists ends here without a message.
      if (!Items.Locate("INVENTAR_ID", Variant(static_cast<std::int32_t>(ID)), {})) return fail();
    } else {
      // Append fires OnNewRecord, which fills the defaults and may draw an inventory number.
      Items.Append();
    }
  } catch (const platform::db::EAbort&) {
    return fail();
  } catch (const std::exception& e) {
    ShowFailure(e);
    return fail();
  }
  return true;
}

// A new row counts even when untouched, since it is not stored yet. A row in edit state counts
// only once a value was changed.
bool TfmInventarEdit::HasPendingChanges() const {
  return Items.Active() && (Items.State() == platform::db::dsInsert ||
                            (Items.State() == platform::db::dsEdit && Items.Modified()));
}

// Copies the data fields so that they can be written back by name after a reconnect. INVENTAR_ID
// is held apart: it finds an existing row again, and a new row must not be given the old one.
TfmInventarEdit::TUnsaved TfmInventarEdit::Snapshot() {
  TUnsaved u;
  u.insert = Items.State() == platform::db::dsInsert;
  u.id = ItemID();
  for (int i = 0; i < Items.FieldCount(); ++i) {
    const TField* f = Items.Fields()[i];
    if (f->FieldKind() == platform::db::fkData && f->FieldName() != "INVENTAR_ID")
      u.values.emplace_back(f->FieldName(), f->Value());
  }
  return u;
}

// Call only with unsaved_ set. It leaves the row in edit or insert state with the typed values,
// not posted; on false the copy stays for the next attempt.
bool TfmInventarEdit::RestoreUnsaved() {
  // Offline until "DB Logon" connects again.
  if (!dm_.DBSession.Active()) return false;
  try {
    if (!Items.Active()) dm_.OpenManyDataSet({&Items, &PCList}, 1);
    // A row still pending from before would otherwise be in the way of the Append or Locate below.
    if (Pending(Items)) Items.Cancel();
    if (unsaved_->insert) {
      // The defaults were set when the item was begun; no second number is drawn.
      restoring_ = true;
      Items.Append();
      restoring_ = false;
    } else {
      // The row may have been deleted by someone else meanwhile; then nothing is restored.
      if (!Items.Locate("INVENTAR_ID", Variant(unsaved_->id), {})) return false;
      Items.Edit();
    }
    for (const auto& [name, value] : unsaved_->values) Items.FieldByName(name)->SetValue(value);
  } catch (const platform::db::EAbort&) {
    // Append can throw while the flag is on. Left on, it would make the next new item start
    // without defaults.
    restoring_ = false;
    return false;
  } catch (const std::exception& e) {
    restoring_ = false;
    ShowFailure(e);
    return false;
  }
  // Dropped only when every value is back in the row.
  unsaved_.reset();
  return true;
}

// True means nothing is left unsaved and the caller may go on; on false it must stay on this item.
// A kept copy is restored first and then posted like any other change.
bool TfmInventarEdit::SavePending() {
  if (unsaved_ && !RestoreUnsaved()) return false;
  if (!Pending(Items)) return true;
  if (!HasPendingChanges()) {
    // An edit without changes is cancelled, so it writes nothing and sends no message.
    Items.Cancel();
    return true;
  }
  // Taken before the post, because a lost database can close Items and take the typed values
  // along. It also precedes the new log lines, so a later post does not add them twice.
  TUnsaved typed = Snapshot();
  try {
    BuildInvTags(Items);
    Items.Post();
  } catch (const platform::db::EAbort&) {
    return false;
  } catch (const std::exception& e) {
    // With the database gone, the copy is all that remains of the input.
    if (ShowFailure(e) || !Items.Active()) {
      unsaved_ = std::move(typed);
      return false;
    }
    // The record stays as typed; the log lines of the refused post go.
    if (Pending(Items)) {
      // BeforePost has already added its lines to the field. Left there, they would be added again
      // by each further attempt.
      try {
        TField* log = Items.FieldByName("INV_CHANGE_LOG");
        if (log_before_post_.empty()) log->Clear();
        else log->SetAsString(log_before_post_);
      } catch (const std::exception&) {
      }
    }
    return false;
  }
  SendInventarMsg(0, 2);
  if (const TField* pc = Items.FindField("PC_ID"); pc && !pc->IsNull()) {
    // The item is already stored, so a failure here is shown but does not turn the result into
    // false.
    try {
      TIDM idm(&dm_.myDatabase);
      idm.UpPCTags(pc->AsInteger());
    } catch (const std::exception& e) {
      ShowFailure(e);
    }
  }
  return true;
}

// Result 1 saves, any other discards. False keeps the dialog open: the save failed and there is
// still an open item or a kept copy to save.
bool TfmInventarEdit::Finish(int result) {
  if (result == 1) {
    if (!SavePending() && (Items.Active() || unsaved_)) return false;
  } else if (Pending(Items)) {
    try {
      Items.Cancel();
    } catch (const std::exception&) {
    }
  }
  // From here on the typed values are given up; a later Prepare must not find them.
  unsaved_.reset();
  ClosePages();
  try {
    dm_.CloseManyDataSet({&PCList, &Items}, 1);
  } catch (const std::exception&) {
  }
  return true;
}

// A stored item reads like "Drucker [17]"; a new one shows the default name until it is saved.
std::string TfmInventarEdit::Caption() const {
  if (!Items.Active() || Items.State() == platform::db::dsInsert) return kNewItemName;
  return Text(Items, "INV_NAME") + " [" + std::to_string(ItemID()) + "]";
}

// No purchase date gives no end. A missing warranty period counts as 0 months.
std::optional<platform::db::TDateTime> TfmInventarEdit::GarantieEnde() const {
  const TField* bought = Items.Active() ? Items.FindField("INV_KAUFDATUM") : nullptr;
  if (!bought || bought->IsNull()) return std::nullopt;
  const TField* months = Items.FindField("GARANTIE_ZEIT");
  return AddCalendarMonths(bought->AsDateTime(), months && !months->IsNull() ? months->AsInteger() : 0);
}

// True as long as no PC is linked, which includes the case that no item is open.
bool TfmInventarEdit::PCLinkEnabled() const {
  const TField* pc = Items.Active() ? Items.FindField("PC_ID") : nullptr;
  return !pc || pc->IsNull();
}

void TfmInventarEdit::AddInv() {
  if (!SavePending()) return;
  try {
    Items.Append();
  } catch (const platform::db::EAbort&) {
    // A silent abort: its message was shown where it was raised.
  } catch (const std::exception& e) {
    ShowFailure(e);
  }
  // The page still belongs to the item just left. pgAdresse has no dataset of its own and needs
  // nothing.
  if (page_ != pgAdresse) OpenPage(page_);
}

// An item never stored is only cancelled, as there is no row to delete. Both ways send the same
// message; false means that nothing was deleted.
bool TfmInventarEdit::DeleteInv() {
  if (!Items.Active() || !dm_.Messages.AskYesNo(kDeleteItemQuestion)) return false;
  try {
    if (Items.State() == platform::db::dsInsert) Items.Cancel();
    else Items.Delete();
  } catch (const platform::db::EAbort&) {
    return false;
  } catch (const std::exception& e) {
    ShowFailure(e);
    return false;
  }
  SendInventarMsg(0, 1);
  return true;
}

// Stores the line at once, along with any other change pending in the row. BeforePost may add its
// own lines after it.
void TfmInventarEdit::AddChangeLogLine(const std::string& text) {
  try {
    std::string log = Text(Items, "INV_CHANGE_LOG");
    log += (log.empty() ? "" : "\r\n") + UserDateTimeText(Now()) + " " + text;
    Items.Edit();
    Items.FieldByName("INV_CHANGE_LOG")->SetAsString(log);
    Items.Post();
  } catch (const platform::db::EAbort&) {
    // A silent abort: its message was shown where it was raised.
  } catch (const std::exception& e) {
    ShowFailure(e);
  }
}

// Null marks a page without its own dataset. ClosePages finds the datasets only through this
// switch, so a new page's dataset has to be listed here, and in OpenPageDataSets to be counted.
TDataSet* TfmInventarEdit::PageDataSet(int page) {
  switch (page) {
    case pgKontakt: return &Contacts;
    case pgBeziehungen: return &Relations;
    case pgDokumente: return &Documents;
    case pgPropertys: return &PropertyValues;
    case pgVertraege: return &Contracts;
    default: return nullptr;
  }
}

void TfmInventarEdit::ClosePages() {
  // The property names are only a lookup beside the values and belong to no page number, so they
  // are closed by hand.
  PropertyNames.Close();
  for (int p = 0; p < kInventarPageCount; ++p)
    if (TDataSet* ds = PageDataSet(p); ds && ds->Active()) {
      try {
        // A row still being typed in a grid is stored when the page is left. If that fails, the
        // message is shown and the input dropped, so that the dataset can close.
        if (Pending(*ds)) ds->Post();
      } catch (const std::exception& e) {
        ShowFailure(e);
        ds->Cancel();
      }
      ds->Close();
    }
}

// Does nothing for a page without a dataset or without an open item.
void TfmInventarEdit::OpenPage(int page) {
  TDataSet* ds = PageDataSet(page);
  if (!ds || !Items.Active()) return;
  try {
    // The names are opened before the values that refer to them.
    if (page == pgPropertys) dm_.OpenData(&PropertyNames);
    dm_.OpenData(ds);
  } catch (const platform::db::EAbort&) {
    return;
  }
  // The grid's columns: these fields with their captions, the others hidden.
  using Labels = std::vector<std::pair<const char*, const char*>>;
  // The last branch can only be pgPropertys: PageDataSet has already turned away the pages without
  // a dataset, and the other four are tested above it.
  const Labels labels = page == pgKontakt      ? Labels{{"KONTAKT_ID", "ID"}, {"KONTAKTTYP", "TYP"},
                                                        {"KONTAKTNAME", "NAME"}, {"TEL_G", "TEL"}}
                        : page == pgBeziehungen ? Labels{{"INVENTAR_ID", "ID"}, {"INV_NAME", "NAME"},
                                                        {"INV_MODEL", "MODEL"}, {"INV_GRUPPE", "GRUPPE"},
                                                        {"INV_NUMMER", "NUMMER"}}
                        : page == pgDokumente   ? Labels{{"FILENAME", "FILENAME"}, {"BESCHREIBUNG", "BESCHREIBUNG"}}
                        : page == pgVertraege   ? Labels{{"NAME", "NAME"}, {"PARTNER", "PARTNER"}}
                                                : Labels{{"PROPERTYNAMES_ID", "Name"}, {"VALUE", "Wert"}};
  for (int i = 0; i < ds->FieldCount(); ++i) {
    TField* f = ds->Fields()[i];
    const auto at = std::find_if(labels.begin(), labels.end(),
                                 [&](const auto& l) { return f->FieldName() == l.first; });
    // Set after opening, when the fields exist. INVENTAR_ID and the like stay readable in code
    // although hidden.
    f->Visible = at != labels.end();
    if (at != labels.end()) f->SetDisplayLabel(at->second);
  }
}

// Closing first stores a row typed on the old page while Items still stands on its item. The new
// page is remembered even when its dataset cannot be opened.
void TfmInventarEdit::SetPage(int page) {
  ClosePages();
  page_ = page;
  OpenPage(page);
}

// PropertyNames is left out, so an open property page counts as 1.
int TfmInventarEdit::OpenPageDataSets() const {
  int n = 0;
  for (const TDataSet* ds : {static_cast<const TDataSet*>(&Contacts), static_cast<const TDataSet*>(&Relations),
                             static_cast<const TDataSet*>(&Documents), static_cast<const TDataSet*>(&PropertyValues),
                             static_cast<const TDataSet*>(&Contracts)})
    n += ds->Active() ? 1 : 0;
  return n;
}

// One matching bit is enough when an entry names several rights. A name not in the table is
// disabled.
bool TfmInventarEdit::ActionEnabled(const std::string& name) const {
  for (const TInventarAction& a : kInventarActions)
    if (name == a.Name) return a.Right == 0 || (dm_.DBRecht & a.Right) != 0;
  return false;
}

namespace {

// Only the item table's own columns are asked for: no outside text reaches the SQL.
bool IsItemColumn(const TDataSet& items, const std::string& field) {
  if (field.empty()) return false;
  // Column names here are upper case, so a lower-case name is refused as well.
  for (const char c : field)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  // With Items closed there is no field list to ask, and the characters alone decide.
  return !items.Active() || items.FindField(field) != nullptr;
}

}  // namespace

// Values come in the query's order, and an error returns those read so far. Suggest is shared with
// ComboList, hence the close before and after use.
std::vector<std::string> TfmInventarEdit::TextSuggestions(const std::string& field) {
  std::vector<std::string> out;
  if (!IsItemColumn(Items, field)) return out;
  try {
    Suggest.Close();
    // A column name cannot be passed as a query parameter, so it is joined into the text after
    // IsItemColumn has accepted it.
    Suggest.SQL().SetText("SELECT DISTINCT TINVENTAR." + field + " FROM TINVENTAR");
    Suggest.Open();
    for (Suggest.First(); !Suggest.Eof(); Suggest.Next())
      if (const TField* f = Suggest.Fields()[0]; !f->IsNull()) out.push_back(f->AsString());
    Suggest.Close();
  } catch (const std::exception& e) {
    Suggest.Close();
    ShowFailure(e);
  }
  return out;
}

// The same query as TextSuggestions, but spellings that differ only in case are merged. The result
// is filled at the end, so an error gives an empty list rather than part of one.
std::vector<std::string> TfmInventarEdit::ComboList(const std::string& field) {
  std::vector<std::string> out;
  if (!IsItemColumn(Items, field)) return out;
  try {
    Suggest.Close();
    Suggest.SQL().SetText("SELECT DISTINCT TINVENTAR." + field + " FROM TINVENTAR ORDER BY 1");
    Suggest.Open();
    std::vector<QString> list;
    for (Suggest.First(); !Suggest.Eof(); Suggest.Next()) {
      const TField* f = Suggest.Fields()[0];
      if (f->IsNull()) continue;
      AddSortedOnce(list, QString::fromStdString(f->AsString()));
    }
    Suggest.Close();
    for (const QString& t : list) out.push_back(t.toStdString());
  } catch (const std::exception& e) {
    Suggest.Close();
    ShowFailure(e);
  }
  return out;
}

// Encoding keeps blanks and characters such as & inside the search words: "HP 400" becomes
// "HP%20400". The address constant must contain "%s", or replace would throw.
std::string TfmInventarEdit::PictureSearchAddress() const {
  const TField* model = Items.Active() ? Items.FindField("INV_MODEL") : nullptr;
  if (!model || model->IsNull()) return {};
  const std::string words = QUrl::toPercentEncoding(QString::fromStdString(model->AsString())).toStdString();
  std::string address = kPictureSearchAddress;
  address.replace(address.find("%s"), 2, words);
  return address;
}

bool TfmInventarEdit::PictureSearch() {
  const std::string address = PictureSearchAddress();
  return !address.empty() && ui::ShellOpen(address, dm_.Messages);
}

// The tag's tens choose the report and its ones the mode: 12 previews report 1000, 23 prints
// report 1001. Tags outside 11 to 13 and 21 to 23 do nothing.
void TfmInventarEdit::Report(int tag) {
  const int report = tag / 10 == 1 ? 1000 : tag / 10 == 2 ? 1001 : 0;
  const int mode = tag % 10;
  if (report == 0 || mode < 1 || mode > 3 || !Items.Active()) return;
  ShowReportEx(report, &Items, TReportDataMode::Current,
               mode == 1 ? TReportOpenMode::rDesign : mode == 2 ? TReportOpenMode::rPreview : TReportOpenMode::rPrint);
}

// Null or missing fields leave their label with nothing behind it, so the layout is the same for
// every item.
std::string TfmInventarEdit::GetEventBody() const {
  return "Name: " + Text(Items, "INV_NAME") + " [" + std::to_string(ItemID()) + "]\r\nModel: " +
         Text(Items, "INV_MODEL") + "\r\nGruppe: " + Text(Items, "INV_GRUPPE") + "\r\nNummer: " +
         Text(Items, "INV_NUMMER") + "\r\nSeriennummer: " + Text(Items, "INV_SERIENNUMMER") + "\r\nHersteller: " +
         Text(Items, "INV_HERSTELLER") + "\r\nAnwender: " + Text(Items, "INV_ANWENDER") + "\r\nBeschreibung:\r\n" +
         Text(Items, "INV_BESCHREIBUNG");
}

// Reads the row as it stands, unsaved typing included, and saves nothing. The UID goes along so
// that the event is linked to the item.
void TfmInventarEdit::NewCalendarEvent(const TOpenEventDialog& open) const {
  if (!open || !Items.Active()) return;
  open(WallTimeOf(platform::db::Variant::FromDate(Now())), QString::fromStdString(Text(Items, "INV_STANDORT")),
       QString::fromStdString(Text(Items, "INV_NAME")), QString::fromStdString(GetEventBody()),
       {QString::fromStdString(ItemUID())});
}

void TfmInventarEdit::NeueBeziehung() {
  if (!Items.Active() || !SavePending()) return;
  std::vector<std::string> chosen;
  if (ShowInventarSuche(chosen, ItemUID(), Text(Items, "INV_NAME"), TMultiSelect::msOn, false, false) != 1) return;
  // Closed while the item is written and opened again at the end, so that its filter runs over the
  // new state.
  Relations.Close();
  try {
    std::string list = Text(Items, "BEZIEHUNG");
    // An entry still an id names an item that is gone.
    for (const std::string& uid : chosen)
      if (!uid.empty() && uid.front() == '{') list = AddUidToList(list, uid);
    Items.Edit();
    Items.FieldByName("BEZIEHUNG")->SetAsString(list);
    // This post does not go through SavePending, so the tags have to be built here.
    BuildInvTags(Items);
    Items.Post();
  } catch (const platform::db::EAbort&) {
    // A silent abort: its message was shown where it was raised.
  } catch (const std::exception& e) {
    ShowFailure(e);
  }
  if (page_ == pgBeziehungen) OpenPage(pgBeziehungen);
}

// A relation can stand in both items' lists. The other item's list is stored at once; this item's
// own change stays in edit state until the next save.
void TfmInventarEdit::DelBeziehung() {
  const TField* id = Relations.Active() && !Relations.IsEmpty() ? Relations.FindField("INVENTAR_ID") : nullptr;
  if (!id || id->IsNull() || !dm_.Messages.AskYesNo(kDeleteRelationQuestion)) return;
  try {
    std::string theirs = Text(Relations, "BEZIEHUNG");
    if (!RemoveUidFromList(theirs, ItemUID())) return;
    // Read before the post: without our UID the row no longer passes the filter, and the cursor
    // may then stand on another one.
    const std::string related = Text(Relations, "UID");
    Relations.Edit();
    // An emptied list is stored as null.
    if (theirs.empty()) Relations.FieldByName("BEZIEHUNG")->Clear();
    else Relations.FieldByName("BEZIEHUNG")->SetAsString(theirs);
    Relations.Post();
    std::string mine = Text(Items, "BEZIEHUNG");
    if (RemoveUidFromList(mine, related)) {
      Items.Edit();
      if (mine.empty()) Items.FieldByName("BEZIEHUNG")->Clear();
      else Items.FieldByName("BEZIEHUNG")->SetAsString(mine);
    }
  } catch (const platform::db::EAbort&) {
    // A silent abort: its message was shown where it was raised.
  } catch (const std::exception& e) {
    if (Pending(Relations)) Relations.Cancel();
    ShowFailure(e);
  }
}

// Moves the editor to the related item. The current item is posted if changed; if that fails, the
// exception skips the move and the editor stays where it is.
void TfmInventarEdit::GeheZuBeziehung() {
  const TField* id = Relations.Active() && !Relations.IsEmpty() ? Relations.FindField("INVENTAR_ID") : nullptr;
  if (!id || id->IsNull() || id->AsInteger() == ItemID()) return;
  // Copied because the field cannot be read once Relations is closed below.
  const std::int32_t target = id->AsInteger();
  try {
    if (HasPendingChanges()) {
      BuildInvTags(Items);
      Items.Post();
    } else if (Pending(Items)) {
      Items.Cancel();
    }
    Relations.Close();
    Items.Locate("INVENTAR_ID", Variant(target), {});
  } catch (const platform::db::EAbort&) {
    // A silent abort: its message was shown where it was raised.
  } catch (const std::exception& e) {
    ShowFailure(e);
  }
  if (page_ == pgBeziehungen) OpenPage(pgBeziehungen);
}

void TfmInventarEdit::OpenPropertyEdit() {
  // The property rows refer to the item by its id, so a new item must be stored before the dialog
  // gets it.
  if (!Items.Active() || !SavePending()) return;
  ShowPropertyEdit(0, ItemID());
  OpenPage(pgPropertys);
}

void TfmInventarEdit::DelPropertys() {
  if (!Items.Active() || !DeleteProperties(dm_, ItemID())) return;
  OpenPage(pgPropertys);
}

// An empty list means that no property row is current or its name is not set.
std::vector<std::string> TfmInventarEdit::CurrentValueList() {
  const TField* name = PropertyValues.Active() ? PropertyValues.FindField("PROPERTYNAMES_ID") : nullptr;
  if (!name || name->IsNull()) return {};
  return PropertyValueList(dm_, name->AsInteger());
}

// Stores the text AcceptPropertyValue returns, which need not be the typed one. False leaves the
// old value in place.
bool TfmInventarEdit::SetPropertyValue(const std::string& text) {
  if (!PropertyValues.Active() || PropertyValues.IsEmpty()) return false;
  const std::optional<std::string> value = AcceptPropertyValue(CurrentValueList(), text);
  if (!value) return false;
  try {
    PropertyValues.Edit();
    PropertyValues.FieldByName("VALUE")->SetAsString(*value);
    PropertyValues.Post();
  } catch (const platform::db::EAbort&) {
    return false;
  } catch (const std::exception& e) {
    // Ends the failed edit, so that closing the page does not try to post it again.
    if (Pending(PropertyValues)) PropertyValues.Cancel();
    ShowFailure(e);
    return false;
  }
  return true;
}

// Only Msg reaches the receiver; the item id is ignored, which is why callers pass 0.
void TfmInventarEdit::SendInventarMsg(int /*INV_ID*/, int Msg) {
  if (dm_.DoInventarMsg) dm_.DoInventarMsg(Msg);
}

}  // namespace client::views
