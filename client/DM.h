// The client's data module TDM: the one engine session and database, the choice of local
// folder or database server (registry value Logon), the logon row in SYSTEMLOG, the SQL and
// data-set helpers every view calls, the deletion of a PC or an SNMP device, the view hooks,
// the rights mask of the current user and the schema upgrade at start-up.
//
// A plain class without widgets: every message and question goes through TMessages.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "client/ClientMessages.h"
#include "engine/components/varnexdb_database.h"
#include "engine/components/varnexdb_engine.h"
#include "engine/components/varnexdb_query.h"
#include "engine/components/varnexdb_session.h"
#include "engine/components/varnexdb_table.h"
#include "platform/db/datalinks.h"
#include "platform/db/variants.h"

namespace client {

// Scoped, so the short names stay out of the namespace (TUserConnectType::User).
enum class TUserConnectType { User, Admin };
enum class TReportDataMode { All, Current };
enum class TReportOpenMode { rPreview, rDesign, rPrint, rNew };
enum class TReportOpenOption { ShowReport, DesignNewReport, DesignExistReport };
enum class TLoadFileOption { Open, Save };
enum class TPrintPrevClass { cGrid, cPivot, cSchedular };
enum class TFRLang { DEU, ENG };
enum class TMultiSelect { msOn, msOff };

// The engine's word that the database itself is lost: its folder gone or unreadable, a read or
// write of its files failing, the server's connection gone.
bool IsLostDatabaseCode(std::uint16_t code);
bool IsLostDatabaseError(const std::exception& e);

// Whether the SQL text holds a second statement after its first.
bool MoreThanOneStatement(const std::string& SQL);
// Sets the query's text and prepares it when it is one statement without INTO; true when
// that statement is a SELECT (stSelect). Nothing runs. Errors of the preparation are raised.
bool PrepareSelectOnly(varnex::TVARNEXQuery& Query, const std::string& SQL);

// The name of a document's extracted copy in the archive cache: "[%.3d] " and the base name
// of file_name, without folders, control characters, "." or ".." ("Dokument" then), at most
// 255 bytes.
std::string ArchivCacheFileName(std::int32_t id, const std::string& file_name);

// ---- Rights mask (bits 0 .. 18 of DBRecht, one per column of TRECHTE) ----
inline constexpr std::uint32_t CANINSERT = 0x1, CANDELETE = 0x2, CANEDIT = 0x4, RECHTEVERWALTEN = 0x8,
                               VIEWINV = 0x10, VIEWPC = 0x20, VIEWSOFT = 0x40, VIEWKONTAKT = 0x80,
                               VIEWDOC = 0x100, VIEWKALENDER = 0x200, CANIMPORT = 0x400, VIEWVERTRAG = 0x800,
                               VIEWLIZENZ = 0x1000, VIEWQUERY = 0x2000, VIEWABFRAGEN = 0x4000,
                               EDITREPORT = 0x8000, VIEWRSCAN = 0x10000, VIEWSNMP = 0x20000,
                               VIEWPATCHPANEL = 0x40000;
inline constexpr std::uint32_t kAllRights = 0x7FFFF;
// The column of TRECHTE behind each bit, lowest bit first.
extern const char* const kRightsColumns[19];

inline constexpr const char* kNoRightsMessage = "Sie haben keine Rechte f\xC3\xBCr diese Datenbank Operation";

// ---- Texts of the version check ----
inline constexpr const char* kDBVersionMissingMessage =
    "Die bestehende Datenbank Version ist zu alt f\xC3\xBCr ein Update, installieren Sie die Anwendung neu oder "
    "wenden Sie sich an den Support";
inline constexpr const char* kDBVersionTooOldMessage =
    "Ihre Version ist zu alt f\xC3\xBCr ein Update auf diese Version, bitte wenden Sie sich an den Support";
inline constexpr const char* kDBVersionTooNewMessage =
    "Die verwendete Datenbankversion ist aktueller als die Anwendung! Bitte verwenden Sie eine neuere Korvane "
    "Version.";
inline constexpr const char* kDBVersionQuery = "SELECT MAX(DBVERSION.TRIVOKDBVER) AS FIELD_1 FROM DBVERSION";

// What CreateDB asks of the program.
enum class TCreateDBResult { Continue, EndProgram };

// The Logon value: "SRV=<host>,DBSRV=<1 or other>".
struct TLogonData {
  std::string Host = "Localhost";
  bool Remote = false;
  bool operator==(const TLogonData&) const = default;
};
// Reads a Logon text; empty text: host "Localhost", local folder.
TLogonData ParseLogon(const std::string& text);
std::string FormatLogon(const TLogonData& data);

inline constexpr std::int32_t kUserPort = 12005, kAdminPort = 12006;

class TDM {
 public:
  // The data module's creation: Reports folder in the program folder, user and machine name.
  // app_path is the program folder (empty: the folder of the running program).
  explicit TDM(TMessages& messages, const std::string& app_path = "");
  // The orderly close: every data set, the database (logon row logged off), the session, and
  // the files of the archive cache (its folders stay).
  ~TDM();
  TDM(const TDM&) = delete;
  TDM& operator=(const TDM&) = delete;

  TMessages& Messages;

 private:
  // The engine's components are set up before the members below and freed after them.
  varnex::TVARNEXEngineComponentsUse FEngineUse;

 public:
  // ---- components
  varnex::TVARNEXSession DBSession;
  varnex::TVARNEXDatabase myDatabase;
  varnex::TVARNEXQuery ExecQuery;
  varnex::TVARNEXTable SystemLogTable;
  varnex::TVARNEXQuery DeletePC;
  varnex::TVARNEXQuery DeleteSNMP;
  varnex::TVARNEXTable RechteTable;
  varnex::TVARNEXTable QuerysTable;  // TQUERYS in name order (QUERYNAME_IDX)

  // ---- fields other parts read
  std::string WinUserName;  // the process user's name as the system gives it
  std::string UserName;     // WinUserName in upper case: key of the logon row
  std::string HostName;     // the computer name: key of the logon row
  std::string AppPath;      // the program folder, no trailing separator
  std::uint32_t DBRecht = 0;
  std::vector<std::string> UpdateBuffer;
  TLogonData Logon;         // the current logon choice (SaveUserData)

  // ---- view hooks (set by each view when it is created)
  using TCloseHook = std::function<void()>;
  TCloseHook DoClosePCSystem, DoCloseSoftware, DoCloseQuery, DoCloseQueryB, DoCloseImport, DoCloseInventar,
      DoCloseKalender, DoCloseDokumente, DoCloseSnmp, DoCloseKontakt, DoCloseVertrag, DoCloseLizenz, DoClosePatch;
  std::function<void()> DoUpdateRecords;
  // After the connection was lost (CheckLostDatabase).
  std::function<void()> DoConnectionLost;
  std::function<void(std::int32_t PC_ID)> DoPCSystemOpenMsg;
  std::function<void(std::int32_t SNMP_ID)> DoSnmpOpenMsg;
  std::function<void(std::int32_t QUERY_ID, const std::string& SQL, const std::string& Layout,
                     const std::string& Name)>
      DoQueryBuilderOpenQueryMsg;
  std::function<void(int Msg)> DoInventarMsg, DoKontaktMsg;

  // ---- connection
  // Connects with the Logon choice unless connected; errors are raised again with their message.
  bool ConnectDB();
  // (Re)starts the session: remote to aServer, or local on the folder Database of the program
  // folder (created when missing); port 12005 for User, 12006 for Admin. True when active.
  bool ConnectToVarnexSrv(TUserConnectType ConnectAs, bool ConnectToSrv, const std::string& aServer);
  // When e says the database itself is lost (its folder gone or unreadable, a read or write
  // failing, the server gone): the session ends ("Offline"), the rights are dropped until the
  // next connection, DoConnectionLost runs; true. False for any other error.
  bool CheckLostDatabase(const std::exception& e);
  void ReadUserData(std::string& Host, bool& Remote);
  void SaveUserData(const std::string& Host, bool Remote);
  // The logon row of (UserName, HostName) in SYSTEMLOG.
  void UpdateLogonState(bool LoggingOff);
  // The folder of the local database.
  std::string DatabaseDir() const { return AppPath + "/Database"; }

  // ---- SQL helpers on ExecQuery: never raise; an error is shown and gives 0, "" or Null.
  void SqlExecute(const std::string& SQL);
  std::int32_t SqlGetInt(const std::string& SQL);
  std::string SqlGetStr(const std::string& SQL);
  platform::db::Variant SqlGetValue(const std::string& SQL);

  // ---- data-set helpers: an error is shown, then the action is aborted silently (EAbort).
  void OpenData(platform::db::TDataSet* DataSet);
  void OpenManyDataSet(const std::vector<platform::db::TDataSet*>& DataSets, int HighIndex);
  void FirstOpenDataSet(const std::vector<platform::db::TDataSet*>& DataSets, int HighIndex);
  void CloseManyDataSet(const std::vector<platform::db::TDataSet*>& DataSets, int HighIndex);
  void RefreshData(platform::db::TDataSet* DataSet);
  void AutoSaveData(platform::db::TDataSet* DataSet);

  std::string GetGUID();
  std::int64_t GetTableSize(const std::string& TableName);
  std::string GetTempDir();
  void StartPellith();
  // Every assigned close hook in the fixed order, then every data set of the database closes.
  void SendGlobalCloseMsg();

  // ---- deleting
  // The PC's rows in all 39 tables, inside a transaction (its own unless one is open), rolled
  // back on any error, which is then raised again: all of them go, or none.
  void ExecDeletePC(std::int32_t PC_ID);
  void ExecDeleteSNMP(std::int32_t SNMP_ID);

  // ---- rights
  // The mask of the current user from TRECHTE: all rights when the table is empty, else the
  // true columns of the user's row; bits above 18 stay.
  void SetRightsForCurrentUser();
  // The editor rule on a data set: insert, edit and delete need CANINSERT, CANEDIT and
  // CANDELETE; without the bit the message is shown and the operation aborted silently.
  void ApplyRightsGuard(platform::db::TDataSet& DataSet);

  // ---- stored queries
  // The row of QUERY_ID edited, or a new row inserted when there is none (a key below 0);
  // QUERYSQL, QUERYNAME and QBUILDER set, posted, the table refreshed. The row's QUERY_ID.
  // Errors are raised (an empty name: the engine's message for the required QUERYNAME).
  std::int32_t SaveQueryToVarnex(std::int32_t Key, const std::string& Name, const std::string& SQL,
                                 const std::string& Layout);

  // ---- schema upgrade at start-up
  TCreateDBResult CreateDB();

  // ---- document archive (DMArchiv.cpp)
  // The archive table of each operation, re-pointed by name (fields ID, FileBlob).
  varnex::TVARNEXTable ArchiveTable;
  // The add dialog's pending files: the table FilesGrid of the session's in-memory database
  // (Filename text 255, Keywords memo), opened empty by OpenFilesGrid.
  varnex::TVARNEXTable FilesGrid;
  platform::db::TDataSource FilesGridData;
  // What LoadArchivFileFromDB asks of the window: the save question (the chosen path, ""
  // when cancelled; the proposed name given) and the shell's opening of an extracted file.
  struct TArchivFileUi {
    std::function<std::string(const std::string& proposed)> SaveFileName;
    std::function<void(const std::string& path)> OpenFile;
  };
  // Creates the archive table (ID AUTOINC, FileBlob BLOB, primary unique IDX on ID, index
  // pages and blob blocks of 4096 bytes); false, nothing changed, when it exists. The
  // database name and password are not used (the data module's database).
  bool CreateArchivVarnexTable(const std::string& TableName, const std::string& DatabaseName,
                               const std::string& Password);
  // Row aID of the archive table: Open extracts it once into the table's cache folder as
  // "[%.3d] <base name>" (the stored name's folders, "..", and control characters dropped;
  // written 0600 under a temporary name, renamed when complete; an extracted copy is reused)
  // and hands the path to Ui.OpenFile; Save writes it where Ui.SaveFileName says. The path
  // written or opened; "" when the row is missing, the question cancelled or the cache
  // folder cannot be made (its message shown). Engine and file errors are raised.
  std::string LoadArchivFileFromDB(const TArchivFileUi& Ui, const std::string& aTableName, TLoadFileOption Option,
                                   std::int32_t aID, const std::string& aFileName);
  // Deletes row aID of the archive table when it is there.
  void DeleteFileInArchivTable(const std::string& TableName, std::int32_t aID);
  // Deletes a document whole: its archive row, its contract links (TVERTRAG_DOK) and its
  // TDOKUMENT row, inside a transaction (its own unless one is open), rolled back on any
  // error, which is raised again. A missing document changes nothing. Rights are the caller's.
  void DeleteDokument(std::int32_t DOKUMENT_ID);
  // A new row of the archive table holding the file's bytes, read in blocks; its ID. Errors
  // are raised, and then no row is left.
  std::int32_t StoreFileInArchivTable(const std::string& TableName, const std::string& FileName);
  // FilesGrid opened and emptied (made in memory on first use).
  void OpenFilesGrid();
  // The size of an archive table when one is chosen for a new document: GetTableSize unless
  // a test sets it.
  std::function<std::int64_t(const std::string& TableName)> ArchivTableSize;

  // ---- update check
  // The automatic check by the day number in GUI\Update\Check: a stored day (at least 1)
  // less than two days before Today ends it, false and nothing written; otherwise
  // SilentCheck runs when a day was stored, and Today is written. SilentCheck's result, or
  // false.
  bool AutoCheckUpdate(std::int32_t Today, const std::function<bool()>& SilentCheck);

 private:
  void myDatabaseAfterConnect();
  void myDatabaseBeforeDisconnect();
  void RunExecQuery(const std::string& SQL);
  template <typename T, typename F>
  T SqlGet(const std::string& SQL, T Empty, F&& Read);
  void CheckRight(std::uint32_t Bit);
  // The archive's components set up, and the cache's files of an earlier run cleared.
  void InitArchiv();
};

// The one data module of the program (set by the program; null until then).
extern TDM* DM;

}  // namespace client
