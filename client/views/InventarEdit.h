// Rules of the inventory item editor that other operations on the item table share: the
// fields left out of the change log and the search tags, the search tags, and the change
// log's lines.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "client/DM.h"
#include "client/views/EventDialog.h"
#include "engine/components/varnexdb_query.h"
#include "engine/components/varnexdb_table.h"
#include "platform/db/datalinks.h"
#include "platform/db/dataset.h"

namespace client::views {

// The fields that never enter the change log or the search tags.
inline constexpr const char* kUnloggedFields[] = {"INV_BILD", "INV_TAGS", "BEZIEHUNG", "UID"};
bool IsUnloggedField(const std::string& field_name);

// Inserts text into a list sorted without regard to case unless it holds it (any case).
void AddSortedOnce(std::vector<QString>& list, const QString& text);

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

namespace client::views {

// A data set on the data module's session and database.
template <class T>
void BindTo(TDM& dm, T& ds) {
  ds.SetSessionName(dm.DBSession.SessionName());
  ds.SetDatabaseName(dm.myDatabase.DatabaseName());
}

inline constexpr const char* kInventarEditFormName = "fmInventarEdit";
inline constexpr const char* kDeleteItemQuestion = "M\xC3\xB6" "chten Sie dieses Inventar wirklich l\xC3\xB6schen?";
// The address of the picture search; %s takes the percent-encoded model.
inline constexpr const char* kPictureSearchAddress = "https://www.google.com/search?tbm=isch&q=%s";

inline constexpr const char* kPCItemGroup = "PC-System";
inline constexpr const char* kSnmpItemGroup = "SNMP-System";
inline constexpr const char* kSnmpItemModel = "SNMP";
inline constexpr const char* kEmptySnmpName = "<Empty>";
// %s: the name of the item that stands for the PC or device now.
inline constexpr const char* kUnlinkQuestion =
    "Die bestehende Verkn\xC3\xBCpfung \"%s\" wird aufgehoben. Klicken Sie auf Ja um eine neue Verkn\xC3\xBCpfung zu setzen.";
// %s, %s: the chosen item's name, the host or device name.
inline constexpr const char* kRelinkQuestion =
    "Das Inventar \"%s\" wird jetzt mit \"%s\" verkn\xC3\xBCpft und der Inventarname ge\xC3\xA4ndert!";

// The integers of a comma-separated list as decimal text joined by ","; empty entries and
// entries that are not integers left out.
std::string CleanIdList(const std::string& ids);

// The editor's pages in their order.
enum TInventarPage {
  pgAdresse, pgKontakt, pgKosten, pgGarantie, pgBild, pgBeschreibung, pgVerknuepfung, pgBeziehungen, pgDokumente,
  pgVeraenderung, pgPropertys, pgVertraege, kInventarPageCount
};
extern const char* const kInventarPageCaptions[kInventarPageCount];
// The values of the status group (the insert default "Neu" is none of them).
extern const char* const kInventarStatusValues[11];
// The ten combo boxes whose lists are read on every drop-down.
extern const char* const kInventarComboFields[10];

// An action of the editor and the right it needs (0: always enabled).
struct TInventarAction {
  const char* Name;
  const char* Caption;
  std::uint32_t Right;
};
extern const TInventarAction kInventarActions[];
extern const size_t kInventarActionCount;

// The UIDs of a memo list (split at commas, blanks and line breaks).
std::vector<std::string> SplitUidList(const std::string& text);
// The list names uid (any case).
bool UidListNames(const std::string& text, const std::string& uid);

// The inventory item editor's logic: the item table with its rules (rights, insert defaults,
// change log), the PC list of "PC Link", the pages' data sets opened while their page shows,
// the suggestion lists and the actions. The dialog calls Prepare, shows itself, then Finish.
class TfmInventarEdit {
 public:
  explicit TfmInventarEdit(TDM& dm);
  ~TfmInventarEdit();
  TfmInventarEdit(const TfmInventarEdit&) = delete;
  TfmInventarEdit& operator=(const TfmInventarEdit&) = delete;

  // The clock of the creation time and the change log.
  std::function<platform::db::TDateTime()> Now;
  // The number range's dialog, when a number is drawn without a range.
  std::function<void()> ShowRangeDialog;

  // ShowEx's first half: page 0, the item table and the PC list opened, item ID made current
  // (0: a new item inserted). False, everything closed, when ID is not found, the tables
  // could not be opened or the new item was refused.
  bool Prepare(int ID);
  // The second half: result 1 saves pending changes, result 2 cancels them. False when the
  // save failed: the editor stays open with what was typed. Otherwise every data set closes.
  bool Finish(int result);
  // "Neues Inventar" or "<INV_NAME> [<INVENTAR_ID>]".
  std::string Caption() const;
  // GARANTIE_ENDE: the purchase date plus GARANTIE_ZEIT calendar months (Null counts as 0);
  // none without a purchase date.
  std::optional<platform::db::TDateTime> GarantieEnde() const;
  // "PC Link" is enabled for an item that stands for no scanned PC.
  bool PCLinkEnabled() const;

  // The pending save: tags, post, SendInventarMsg 2 and the PC's tags when PC_ID is set. True
  // when nothing was pending or the post went through; a refused post shows the engine's
  // message once and keeps the record as typed. When the database was lost meanwhile the
  // typed record is kept here and the next save (after a reconnect) opens the table again
  // and writes it.
  bool SavePending();
  bool HasPendingChanges() const;
  // "Neues Inventar": a new item in the dialog.
  void AddInv();
  // "Inventar löschen": asks, deletes (rights, the item's contact links first), message 1.
  // True when deleted (the dialog then closes with result 2).
  bool DeleteInv();
  // Appends "<now> <text>" to the change log and posts.
  void AddChangeLogLine(const std::string& text);

  // The page shown: its data set opens, the others close.
  void SetPage(int page);
  int Page() const { return page_; }
  // How many of the pages' data sets are open.
  int OpenPageDataSets() const;
  // The picture search's button shows only on page 4.
  bool PictureSearchVisible() const { return page_ == pgBild; }

  bool ActionEnabled(const std::string& name) const;

  // The suggestions of a text edit (name, model): the column's distinct values.
  std::vector<std::string> TextSuggestions(const std::string& field);
  // A combo's list: the column's distinct values, sorted and once without regard to case.
  std::vector<std::string> ComboList(const std::string& field);

  // The picture search's address for the model; empty when the item has none.
  std::string PictureSearchAddress() const;
  // "Google Bilder": the address opened through the shell; false when there is no model.
  bool PictureSearch();
  // The report actions over the current item: tags 11, 12, 13 report 1000 ("Inventar
  // Label"), 21, 22, 23 report 1001 ("Inventar Blatt"), designed, shown or printed; any other
  // tag nothing. Through ShowReportEx (default: the program's report service).
  void Report(int tag);
  std::function<void(int ReportTag, platform::db::TDataSet* DataSet, TReportDataMode DataMode,
                     TReportOpenMode OpenMode)>
      ShowReportEx;
  // The body of a calendar event for the item.
  std::string GetEventBody() const;
  // "Neuer Termin": the calendar's event dialog with the item's location, name, body and UID,
  // starting now. Nothing without an item or a calendar.
  void NewCalendarEvent(const TOpenEventDialog& open) const;
  // The data module's DoInventarMsg with Msg, when set (INV_ID is always 0 here).
  void SendInventarMsg(int INV_ID, int Msg);

  // ---- the relations page (7)
  // The item selection dialog (TfmInventarSuche's ShowEx), shown by the dialog.
  std::function<int(std::vector<std::string>& aList, const std::string& aUID, const std::string& aName,
                    TMultiSelect aMultiSelect, bool GetIDList, bool LizenzFilter)>
      ShowInventarSuche;
  // "Neue Beziehung": the pending save, the chosen items relate to this one (the dialog
  // writes their side), then this item's BEZIEHUNG gets their UIDs (sorted, once), posted.
  void NeueBeziehung();
  // "Lösche Beziehung" on the page's current row: asked; this item's UID leaves the related
  // item's list (posted) and, when it was there, the related UID this item's (left in edit
  // mode for the dialog's OK).
  void DelBeziehung();
  // "Beziehung öffnen": the editor moves to the page's current item (this one saved first).
  void GeheZuBeziehung();

  // ---- the properties page (10)
  // The property set editor on the item (PID 0), shown by the dialog.
  std::function<void(int PID, int IID)> ShowPropertyEdit;
  // "Bearbeiten": the pending save, the property set editor, the page's values read again.
  void OpenPropertyEdit();
  // "Propertys löschen": DeleteProperties for the item, the values read again.
  void DelPropertys();
  // The allowed values of the current value row's name (none: any value).
  std::vector<std::string> CurrentValueList();
  // Sets the current value row's VALUE when its name's list accepts the text (the list's
  // spelling); false, nothing written, when refused.
  bool SetPropertyValue(const std::string& text);

  // ---- the documents page (8; InventarDokument.cpp)
  // Shown by the dialog: the add dialog (a file, or "" for the file question, and the UID to
  // link; its result), the selection dialog's UID form (UID and name; its result) and the
  // scanner (its result; after 1 the written file in FileName).
  std::function<int(const std::string& aFileName, const std::string& INVUID)> ShowDokumentAdd;
  std::function<int(const std::string& aUID, const std::string& aName)> ShowDokumentSuche;
  std::function<int(std::string& FileName)> ShowScanner;
  // The opening of an extracted document (default: ui::ShellOpen).
  std::function<void(const std::string& path)> OpenDokumentFile;
  // "Neue Datei", "Dokument scannen", "Dokument verknüpfen": the pending save, the dialog,
  // then, unless it answered 2, the page's documents read again.
  void DokAddFile();
  void DokScan();
  void DokLink();
  // "Dokument öffnen": the current document extracted into the cache and opened.
  void DokOpen();
  // "Verknüpfung löschen": asked; the item's UID leaves the current document's INVUID (any
  // case), posted; needs CANEDIT. The document stays.
  void DokLinkDel();

  // ---- items of scanned PCs and SNMP devices (InventarLink.cpp)
  // One new item for every PC (comma-separated PC_IDs) or SNMP device (SNMP_IDs) that no item
  // stands for yet, filled from its scan data; entries that are not integers are left out.
  void PCImport(const std::string& IDs);
  void SnmpImport(const std::string& IDs);
  // The item named by the request's "UID=" line comes to stand for its "PC_ID=" (with
  // "HOSTNAME=") or "SNMP_ID=" (with "SNMPNAME=") after two questions; the item that stood
  // for it loses the link after the first.
  void ChangePCLink(const std::vector<std::string>& aPCInfoBlock);
  void ChangeSnmpLink(const std::vector<std::string>& aPCInfoBlock);

  varnex::TVARNEXTable Items, PCList;
  varnex::TVARNEXQuery Contacts, Contracts, Suggest;
  varnex::TVARNEXTable Documents, Relations, PropertyValues;
  // The names of the property values' lookup column, open with the properties page.
  varnex::TVARNEXTable PropertyNames;
  platform::db::TDataSource ItemSource, PCSource, ContactSource, ContractSource, DocumentSource, RelationSource,
      PropertyValueSource, PropertyNameSource;

 private:
  void ImportLinked(bool snmp, const std::string& IDs);
  void ChangeLink(bool snmp, const std::vector<std::string>& request);
  platform::db::TDataSet* PageDataSet(int page);
  void ClosePages();
  void OpenPage(int page);
  std::string ItemUID() const;
  std::int32_t ItemID() const;
  bool ShowFailure(const std::exception& e);
  // The record of a post that the lost database refused, written again by the next save.
  struct TUnsaved {
    bool insert = false;
    std::int32_t id = 0;
    std::vector<std::pair<std::string, platform::db::Variant>> values;
  };
  TUnsaved Snapshot();
  bool RestoreUnsaved();
  TDM& dm_;
  int page_ = 0;
  std::string log_before_post_;
  std::optional<TUnsaved> unsaved_;
  bool restoring_ = false;
};

}  // namespace client::views
