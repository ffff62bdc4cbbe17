// The licence editor's logic (TfmLizenzEdit): one TLIZENZ row with its five pages — the
// description, the catalogue programs it covers, their installations on active PCs, the items
// that prove the purchase and the list of licence keys — and the two pickers it opens: the
// program picker (TfmProgrammSuche) and the product-key picker (TfmMSKeySuche).
#pragma once

#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "client/DM.h"
#include "client/views/EventDialog.h"
#include "client/views/InventarEdit.h"
#include "engine/components/varnexdb_query.h"
#include "engine/components/varnexdb_table.h"
#include "platform/db/datalinks.h"
#include "ui/DataSetModel.h"

namespace client::views {

inline constexpr const char* kLizenzEditFormName = "fmLizenzEdit";
inline constexpr const char* kNewLizenzName = "Neuer Lizenzeintrag";
inline constexpr const char* kDeleteLizenzQuestion = "M\xC3\xB6" "chten Sie diese Lizenz wirklich l\xC3\xB6schen?";
inline constexpr const char* kProgrammSucheCaption = "Neue Beziehung zu: \"%s\"";
inline constexpr const char* kMSKeySucheCaption = "Importiere Keys zu: \"%s\"";
inline constexpr const char* kLizenzEventPrefix = "Lizenz ";
inline constexpr const char* kKeyFileFilter = "Text Files (*.txt);;Any Files (*)";
inline constexpr const char* kLizenzAppGridStore = "LizenzAppViewGrid";
inline constexpr const char* kLizenzInstallGridStore = "LizenzInstallViewGrid";
inline constexpr const char* kLizenzInvGridStore = "LizenzInvViewGrid";
// The editor's pages.
enum TLizenzPage { lpBeschreibung = 0, lpAnwendungen = 1, lpInstallationen = 2, lpKaufnachweise = 3, lpSchluessel = 4 };

// The editor's actions and the rights they need (0: none).
extern const TInventarAction kLizenzEditActions[];
extern const size_t kLizenzEditActionCount;

// The integers of a list of texts; entries that are not integers left out.
std::vector<std::int32_t> IdsOf(const std::vector<std::string>& list);

// The program picker's logic: visible programs without a licence, by product.
class TfmProgrammSuche {
 public:
  explicit TfmProgrammSuche(TDM& dm);
  ~TfmProgrammSuche();
  TfmProgrammSuche(const TfmProgrammSuche&) = delete;
  TfmProgrammSuche& operator=(const TfmProgrammSuche&) = delete;
  // The caption, the list opened; false when it could not be.
  bool Prepare(const std::string& aName);
  // Result 1 appends the chosen PROGRAMS_IDs to aList; the list closes; the result.
  int Finish(int result, const std::vector<std::string>& chosen, std::vector<std::string>& aList);

  std::string Caption;
  varnex::TVARNEXQuery Programs;
  platform::db::TDataSource Source;
  ui::TDataSetModel Model;

 private:
  TDM& dm_;
};

// A row of the key picker's memory table.
struct TMSKeyRow {
  QString Name;
  QString Key;
  bool operator==(const TMSKeyRow&) const = default;
};
// The product keys of the scanned PCs: TPC_OS ("OSNAME OSEDITION"), TPC_MSPRODUKT
// (PRODUKTNAME), TPC_BIOS joined with TPC_OS ("UEFI-" OSNAME, WINDOWSPRODUCTKEY), each source
// distinct and by name, rows with an empty name or key left out. Errors are raised.
std::vector<TMSKeyRow> ReadMSKeyRows(TDM& dm);

// The key picker's logic over its memory table (columns NAME and KEY).
class TfmMSKeySuche {
 public:
  explicit TfmMSKeySuche(TDM& dm);
  ~TfmMSKeySuche();
  TfmMSKeySuche(const TfmMSKeySuche&) = delete;
  TfmMSKeySuche& operator=(const TfmMSKeySuche&) = delete;
  // The caption, the memory table filled; false (the message shown) when a source fails.
  bool Prepare(const std::string& aName);
  // Result 1 appends the chosen rows' KEY values to aList; the memory table is emptied.
  int Finish(int result, const QStringList& keys, QStringList& aList);

  std::string Caption;
  // "MSKeySuche" (NAME, KEY) in the session's in-memory database "Memory", read-only in the
  // picker's grid.
  varnex::TVARNEXTable Table;
  platform::db::TDataSource Source;
  ui::TDataSetModel Model;

 private:
  TDM& dm_;
};

class TfmLizenzEdit {
 public:
  explicit TfmLizenzEdit(TDM& dm);
  ~TfmLizenzEdit();
  TfmLizenzEdit(const TfmLizenzEdit&) = delete;
  TfmLizenzEdit& operator=(const TfmLizenzEdit&) = delete;

  // ShowEx's first half: page 0, the data sets opened, the licence found (false when missing
  // or not opened: nothing shows) or, for 0, a new one inserted and posted at once; the key
  // list read from LIZENZKEYS.
  bool Prepare(std::int32_t ID);
  // 1 "Übernehmen": a pending insert or a modified edit posted (refused: its message, the
  // editor stays, false); 2 "Abbrechen": a modified record cancelled. Every data set closes.
  bool Finish(int result);

  // "%s [%d]" (name, id), or kNewLizenzName for the licence made by the editor.
  std::string Caption() const;
  std::int32_t LizenzID() const;
  QString LizenzName() const;
  bool ActionEnabled(const std::string& name) const;
  // Pages 1 and 2 are read again each time they show.
  void SetPage(int page);
  int Page() const { return page_; }
  // Whether the check boxes UPDATE, WARTUNGSVERTRAG and UPDATEVERTRAG are set (their edits
  // enabled).
  bool FlagSet(const char* field) const;

  // "Neue Lizenz": what is pending posted, a licence named kNewLizenzName inserted and posted.
  void NeueLizenz();
  // "Lizenz löschen": asked; the links of programs and items cleared and the row deleted in
  // one transaction (a failure rolls all back and shows its message). True when deleted.
  bool LizenzLoeschen();
  // "Anwendung hinzufügen" through ShowProgrammSuche, "Anwendung entfernen" of the ids given.
  void AddProgramme();
  void RemoveProgramme(const std::vector<std::string>& PROGRAMS_IDs);
  // "Hinzufügen" through ShowInventarSuche (the licence filter), "Löschen" of the ids given.
  void AddItems();
  void RemoveItems(const std::vector<std::string>& INVENTAR_IDs);
  // "Anzeigen": ShowInventarEdit on the item, page 3 read again.
  void ShowItem(std::int32_t INVENTAR_ID);
  // The calendar entry: OpenEventDialog with "Lizenz <name>" at `now`. Enabled only while a
  // licence is current and the hook is set.
  bool CalendarEnabled() const;
  void CalendarEntry(const ui::TWallTime& now);
  // The distinct non-empty values of one of the combo boxes' columns.
  QStringList DistinctValues(const std::string& column);

  // ---- the key list (the editing copy of LIZENZKEYS)
  QStringList Keys;
  // "A": text appended unless listed (any case); the index to select (-1: nothing).
  int KeyAdd(const QString& text);
  // "C": the selected entry replaced unless listed; the index to select.
  int KeyChange(int selected, const QString& text);
  // "D": the selected entry removed.
  void KeyDelete(int selected);
  // The lines of a key file (bytes) not yet listed appended; how many.
  int ImportKeyFile(std::string_view bytes);
  // "Text Schlüsselliste importieren" of a path (unreadable: its message).
  int ImportKeyFilePath(const std::string& path);
  // "MS Produkt KEYs importieren" through ShowMSKeySuche.
  int ImportMSKeys();

  // Set by the dialog (tests set their own).
  std::function<int(std::vector<std::string>& list, const std::string& name)> ShowProgrammSuche;
  std::function<int(std::vector<std::string>& list, const std::string& name)> ShowInventarSuche;
  std::function<int(QStringList& list, const std::string& name)> ShowMSKeySuche;
  std::function<void(std::int32_t INVENTAR_ID)> ShowInventarEdit;
  TOpenEventDialog OpenEventDialog;

  varnex::TVARNEXTable Lizenz;    // TLIZENZ
  varnex::TVARNEXQuery Parents;   // every licence's id and name, for the parent lookup
  varnex::TVARNEXQuery Programs;  // page 1
  varnex::TVARNEXQuery Installs;  // page 2
  varnex::TVARNEXQuery Items;     // page 3
  platform::db::TDataSource LizenzSource, ParentSource;
  ui::TDataSetModel ProgramModel, InstallModel, ItemModel;

 private:
  bool ShowFailure(const std::exception& e);
  bool SavePending();
  bool InsertNew();
  void WriteKeys();
  void ReadKeys();
  void Reopen(varnex::TVARNEXQuery& query, ui::TDataSetModel& model);
  TDM& dm_;
  int page_ = lpBeschreibung;
  bool new_ = false;  // the licence "Neue Lizenz" made
};

}  // namespace client::views
