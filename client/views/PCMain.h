// The PC view's logic (view 0, "PC-Systeme"): the master list of every scanned PC with its
// firmware, processor, OS and item columns, and the actions on the selected PCs.
#pragma once

#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/DM.h"
#include "client/views/InventarEdit.h"
#include "client/views/MainFm.h"
#include "client/views/RunAppEdit.h"
#include "engine/components/varnexdb_query.h"
#include "engine/components/varnexdb_table.h"
#include "platform/db/datalinks.h"
#include "ui/DataSetModel.h"

namespace client::views {

inline constexpr int kPCView = 0;
inline constexpr const char* kPCMainCaption = "PC-Systeme";
inline constexpr const char* kPCMasterGridStore = "PCOverViewGrid2";
// The master list TPC_MASTER: every PC, inactive ones too, once per linked item.
extern const char* const kPCMasterSQL;

inline constexpr const char* kSelectRecordsMessage = "Please select one or more Records!";
inline constexpr const char* kRecordNotFoundMessage = "Der Datensatz konnte nicht gefunden werden!";
inline constexpr const char* kDeactivateQuestion =
    "Das Deaktivieren wirkt sich auf die Programmz\xC3\xA4hlung aus und kann nur durch einen erneuten PC Import "
    "r\xC3\xBC" "ckg\xC3\xA4ngig gemacht werden.";
inline constexpr const char* kRenameQuestion =
    "PC Umbennen setzt vor dem Original PC Namen Ihre Eingabe, dieser Schritt kann nicht r\xC3\xBC" "ckg\xC3\xA4ngig "
    "gemacht werden.";
inline constexpr const char* kUnlinkItemQuestion =
    "Das Aufheben der Verlinkung l\xC3\xB6scht nicht das Inventar. Eine erneute Verlinkung erzeugt ein neues Inventar.";
inline constexpr const char* kDeletePCQuestion = "Datensatz l\xC3\xB6schen?";
inline constexpr const char* kNoInventarLinkMessage = "Mit diesem PC gibt es noch keine Inventarverkn\xC3\xBCpfung!";
inline constexpr const char* kPCPrintStore = "PCSysteme_01";
inline constexpr const char* kPCPrintTitle = "PC-Systeme";
inline constexpr const char* kAutoInventarLinkHint = "Erstellt ein neues Inventar und verkn\xC3\xBCpft es mit dem PC-System";
inline constexpr const char* kRenameHint = "Pr\xC3\xA4" "fix vor dem Hostnamen";
// The reports "PC Bericht A" and "PC Bericht B".
inline constexpr int kPCReportA = 2001, kPCReportB = 2002;
// %s: the longest new host name. HOSTNAME holds 25 characters.
inline constexpr const char* kRenameTooLongMessage =
    "Der neue Hostname \"%s\" ist l\xC3\xA4nger als 25 Zeichen, es wurde nichts umbenannt.";
inline constexpr int kHostNameWidth = 25;

// ---- The section pages, in page-control order.
inline constexpr int kPCPageCount = 14;
inline constexpr int kPCOverviewPage = 0, kPCSoftwarePage = 6, kPCNotizPage = 12, kPCInventarPage = 13;
extern const char* const kPCPageCaptions[kPCPageCount];
inline constexpr const char* kPCNotizCaption = "Notizen";
// The overview card TPC_OVERVIEW of the current PC.
extern const char* const kPCOverviewSQL;
// A grid level of a page: a table or card view over a query taking :PC_ID.
struct TPCLevel {
  int Page;
  const char* Caption;
  bool Card;
  const char* Store;    // the table view's layout store ("": none)
  const char* Table;    // TPC_<section>, or "" with SQL
  const char* Columns;  // shown, in order
  const char* Order;    // "": POS
  const char* SQL;      // "": built from Table and Columns
};
extern const TPCLevel kPCLevels[];
extern const size_t kPCLevelCount;
// The level's statement: PC_ID and (all but the BIOS card) POS, then its columns.
std::string PCLevelSQL(const TPCLevel& level);
// Integer 0/1 columns shown as check boxes.
bool PCCheckColumn(const std::string& field);

// One level's query with its model; Opens counts its openings.
struct TPCDetail {
  explicit TPCDetail(const TPCLevel& level) : Level(level) {}
  const TPCLevel& Level;
  varnex::TVARNEXQuery Query;
  ui::TDataSetModel Model;
  int Opens = 0;
};

// The view's actions and the rights they need (0: none).
extern const TInventarAction kPCActions[];
extern const size_t kPCActionCount;

class TfmPCMain {
 public:
  explicit TfmPCMain(TDM& dm);
  ~TfmPCMain();
  TfmPCMain(const TfmPCMain&) = delete;
  TfmPCMain& operator=(const TfmPCMain&) = delete;

  // Opens the master list and the overview card; a failure shows its message and leaves the
  // list empty.
  bool InitForm();
  // FormCloseQuery: a modified note posted, every data set closed.
  void FormCloseQuery();

  // ---- pages: only the shown page's data sets are open.
  // Leaving a page posts its pending note and closes its data sets; the new page's data sets
  // not open yet are opened for the current PC. A failure shows its message once.
  void SetPage(int page);
  int Page() const { return page_; }
  std::vector<platform::db::TDataSet*> PageDataSets(int page);
  // The current PC moved: a pending note posted, the overview and the shown page read for it.
  void MasterScrolled();
  // The page's levels.
  std::vector<TPCDetail*> PageDetails(int page);
  TPCDetail& Overview() { return *overview_; }
  // The note of the current PC; typing edits it (a new row when it has none), posted on
  // leaving the page, moving to another PC or closing, with CHANGEDATE set to Now.
  std::string NoteText() const;
  void SetNoteText(const std::string& text);
  void PostNote();
  std::function<platform::db::TDateTime()> Now;
  // "Aktualisieren" and DoUpdateRecords: the list read again, the current PC kept.
  void Refresh();
  bool ActionEnabled(const std::string& name) const;

  // The actions on the selected rows' PC_IDs (or INVENTAR_IDs), comma-separated. Each
  // refuses an empty selection with kSelectRecordsMessage and a missing right with the
  // rights message, and re-reads the list after a change.
  // "PC deaktivieren": asked; ACTIVE false in TPC_ID and TPC_PROGRAMS.
  void Deactivate(const std::string& PC_IDs);
  // "PC Umbenennen": asked, then the prefix (AskPrefix; none or empty: nothing) put before
  // every selected host name as a statement parameter; refused whole when a name would grow
  // past HOSTNAME's width.
  void Rename(const std::string& PC_IDs);
  std::function<std::optional<std::string>()> AskPrefix;
  // "Inventarlink auflösen": asked; the items' PC_ID cleared. Empty ids are skipped; nothing
  // when none remain.
  void Unlink(const std::string& INVENTAR_IDs);
  // Deleting PCs (Del in the list): asked; each PC through TDM::ExecDeletePC, all or nothing;
  // a failure shows the engine's message and stops there.
  void DeletePCs(const std::string& PC_IDs);
  // "Setze Inventarlink (auto)": a new item for each selected PC without one (PCImport);
  // an empty selection does nothing.
  void AutoInventarLink(const std::string& PC_IDs);
  // "Ändere Inventar Link" on the current PC: the item chosen by ChooseItem (the selection
  // dialog on the host name, one item; its UID, none: nothing) stands for it after
  // ChangePCLink's questions.
  void ChangeInventarLink();
  std::function<std::optional<std::string>(const std::string& HostName)> ChooseItem;
  // "Inventar öffnen": the current PC's item in the item editor (OpenItem), the list read
  // again; kNoInventarLinkMessage without one.
  void OpenInventar();
  std::function<void(std::int32_t INVENTAR_ID)> OpenItem;
  // "Anwendungen": the current PC's values for the external programs' dialog.
  TAppParams AppParams() const;
  // The report actions by tag: 11, 12, 13 report 2001 and 21, 22, 23 report 2002, designed,
  // shown or printed over TPC_ID filtered to the selected PCs (kMarkRecordsMessage when none),
  // opened only while the report runs.
  void ShowReport(int tag, const std::string& PC_IDs);
  std::function<void(int ReportTag, platform::db::TDataSet* DataSet, TReportDataMode DataMode,
                     TReportOpenMode OpenMode)>
      ShowReportEx;
  varnex::TVARNEXTable ReportData;

  // DoPCSystemOpenMsg: the list's current row moves to the PC; false with
  // kRecordNotFoundMessage when it is not listed.
  bool ShowPC(std::int32_t PC_ID);
  std::int32_t CurrentPCId() const;

  varnex::TVARNEXQuery Master;
  platform::db::TDataSource MasterSource;
  ui::TDataSetModel MasterModel;
  varnex::TVARNEXTable Notiz;
  platform::db::TDataSource NotizSource;
  int NotizOpens = 0;

 private:
  void ReadPage(bool again);
  bool LocatePC(std::int32_t PC_ID);
  bool Check(const std::string& ids, std::uint32_t right);
  bool Execute(const std::string& sql);
  TDM& dm_;
  std::string CurrentText(const char* field) const;
  TfmInventarEdit& Editor();
  std::unique_ptr<TfmInventarEdit> editor_;
  std::unique_ptr<TPCDetail> overview_;
  std::vector<std::unique_ptr<TPCDetail>> details_;  // by level
  int page_ = kPCOverviewPage;
};

// The master list's row styles by the row's ACTIVE, INVENTAR_ID and INV_COLOR: the text
// colour of INV_COLOR (a Windows colour value), italic and struck out for an inactive PC
// (over the colour), bold and underlined HOSTNAME for a linked PC.
QVariant PCMasterFont(const QVariant& active, const QVariant& inventar_id, bool host_column);
QVariant PCMasterForeground(const QVariant& active, const QVariant& inv_color);

}  // namespace client::views
