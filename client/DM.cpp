#include "client/DM.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "client/ClientRoutines.h"
#include "client/Schema.h"
#include "client/SchemaTools.h"
#include "client/SettingsStore.h"
#include "engine/components/varnexdb_engine.h"
#include "engine/components/varnexdb_errors.h"
#include "engine/components/varnexdb_params.h"
#include "engine/support/varnexlb_datetime.h"
#include "engine/support/varnexlb_errorhook.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "platform/db/lostscope.h"
#include "platform/db/sysutils.h"
#include "platform/filewrite.h"
#include "platform/scope_guard.h"

namespace client {

TDM* DM = nullptr;

const char* const kRightsColumns[19] = {
    "CANINSERT", "CANDELETE",    "CANEDIT",    "RECHTEVERWALTEN", "VIEWINV",    "VIEWPC",       "VIEWSOFT",
    "VIEWKONTAKT", "VIEWDOC",    "VIEWKALENDER", "CANIMPORT",     "VIEWVERTRAG", "VIEWLIZENZ",  "VIEWQUERY",
    "VIEWABFRAGEN", "EDITREPORT", "VIEWRSCAN",  "VIEWSNMP",        "VIEWPATCHPANEL"};

namespace {

using platform::db::EAbort;
using platform::db::TDataSet;
using platform::db::Variant;

// The tables DeletePC clears, in order.
const char* const kPCTables[] = {
    "TPC_ID",           "TPC_BIOS",      "TPC_BIOS_CACHE",  "TPC_BIOS_CPU",    "TPC_CPU",        "TPC_CPU_FEATURES",
    "TPC_DEVICES",      "TPC_DISK",      "TPC_DISPLAY",     "TPC_DISPLAYMODES", "TPC_ENGINES",   "TPC_ENVIRONMENT",
    "TPC_FOLDER",       "TPC_LOCALGROUPS", "TPC_LOCALINFO", "TPC_LOCALUSER",   "TPC_MEMORY",     "TPC_MEMORYDEVICE",
    "TPC_MEMORYMODULE", "TPC_MONITOR",   "TPC_MSPRODUKT",   "TPC_NTSHARE",     "TPC_ONBOARDDEVICE", "TPC_OS",
    "TPC_OS_HOTFIX",    "TPC_PORTSLOT",  "TPC_PRINTER",     "TPC_PROGRAMS",    "TPC_SERVICES",   "TPC_STARTUP",
    "TPC_STORAGE",      "TPC_STORAGEDEVICE", "TPC_SYSTEMSLOT", "TPC_TCPIP",    "TPC_TCPIP_ADAPTER", "TPC_NOTIZ",
    "TPC_CONTACT",      "TINVENTAR",     "TPC_ANTIVIRUS"};
static_assert(std::size(kPCTables) == 39);

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The items of a comma text: commas separate; an item may be double-quoted ("" is one quote).
std::vector<std::string> SplitCommaText(const std::string& text) {
  std::vector<std::string> items;
  std::string item;
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') item += c;
      else if (i + 1 < text.size() && text[i + 1] == '"') item += text[++i];
      else quoted = false;
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ',') {
      items.push_back(item);
      item.clear();
    } else {
      item += c;
      any = true;
    }
  }
  if (any || !items.empty()) items.push_back(item);
  return items;
}

std::string QuoteItem(const std::string& item) {
  if (item.find_first_of(",\" ") == std::string::npos) return item;
  std::string out = "\"";
  for (char c : item) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

void CloseQuietly(TDataSet& DataSet) {
  try {
    DataSet.Close();
  } catch (...) {
    varnex::RecordSwallowedError("TDM: closing a data set");
  }
}

// Closed and no statement kept prepared (a prepared statement keeps its tables open).
void EndQuery(varnex::TVARNEXQuery& Query) {
  try {
    Query.Close();
    Query.UnPrepare();
  } catch (...) {
    varnex::RecordSwallowedError("TDM: closing a query");
  }
}

}  // namespace

TLogonData ParseLogon(const std::string& text) {
  TLogonData d;
  if (text.empty()) return d;
  d.Host.clear();
  for (const std::string& item : SplitCommaText(text)) {
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = UpperAscii(item.substr(0, eq)), value = item.substr(eq + 1);
    if (name == "SRV") d.Host = value;
    else if (name == "DBSRV") d.Remote = value == "1";
  }
  return d;
}

std::string FormatLogon(const TLogonData& data) {
  return QuoteItem("SRV=" + data.Host) + ",DBSRV=" + (data.Remote ? "1" : "0");
}

// ---- creation and close

TDM::TDM(TMessages& messages, const std::string& app_path) : Messages(messages) {
  AppPath = app_path.empty() ? GetAppDir() : app_path;
  (void)platform::MakeFolders(AppPath + "/Reports");  // saving a report tells when it is missing
  WinUserName = GetWinUserName();
  UserName = UpperAscii(WinUserName);
  HostName = ReadComputerName();

  DBSession.SetName("DBSession");
  DBSession.SetAutoSessionName(true);
  DBSession.SetLockProtocol(varnex::lpOptimistic);
  DBSession.SetRemoteAddress("127.0.0.1");
  myDatabase.SetSessionName(DBSession.SessionName());
  myDatabase.SetDatabaseName("ztDataBase");
  myDatabase.SetRemoteDatabase("Trivok Database");
  myDatabase.AfterConnect = [this](platform::db::TCustomConnection*) { myDatabaseAfterConnect(); };
  myDatabase.BeforeDisconnect = [this](platform::db::TCustomConnection*) { myDatabaseBeforeDisconnect(); };

  for (varnex::TVARNEXDBDataSet* d : std::initializer_list<varnex::TVARNEXDBDataSet*>{
           &ExecQuery, &SystemLogTable, &DeletePC, &DeleteSNMP, &RechteTable, &QuerysTable}) {
    d->SetSessionName(DBSession.SessionName());
    d->SetDatabaseName(myDatabase.DatabaseName());
  }
  SystemLogTable.SetTableName("SYSTEMLOG");
  SystemLogTable.SetIndexName("UH_IDX");
  RechteTable.SetTableName("TRECHTE");
  RechteTable.SetIndexName("User_IDX");
  QuerysTable.SetTableName("TQUERYS");
  QuerysTable.SetIndexName("QUERYNAME_IDX");
  std::string deletePC;
  for (const char* table : kPCTables)
    deletePC += std::string("DELETE FROM  ") + table + " WHERE  PC_ID = :PC_ID;\n";
  DeletePC.SQL().SetText(deletePC);
  DeleteSNMP.SQL().SetText(
      "DELETE FROM  TTARVISH WHERE  SNMP_ID = :SNMP_ID;\nDELETE FROM TINVENTAR WHERE SNMP_ID = :SNMP_ID;\n");
  InitArchiv();
}

TDM::~TDM() {
  try {
    myDatabase.CloseDataSets();
    myDatabase.Close();
  } catch (const EAbort&) {
    // Silent by design: whoever aborted has shown why.
  } catch (const std::exception& e) {
    Messages.ShowError(e.what());
  }
  // A logon row that could not be written does not keep the database open.
  myDatabase.AfterConnect = nullptr;
  myDatabase.BeforeDisconnect = nullptr;
  try {
    myDatabase.Close();
    DBSession.Close();
  } catch (const std::exception& e) {
    Messages.ShowError(e.what());
  }
  ClearArchiveCache();
  if (DM == this) DM = nullptr;
}

// ---- connection

bool TDM::ConnectDB() {
  if (myDatabase.Connected()) return true;
  try {
    std::string host;
    bool remote = false;
    ReadUserData(host, remote);
    if (ConnectToVarnexSrv(TUserConnectType::User, remote, host)) myDatabase.Open();
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    throw platform::db::Exception(e.what());
  }
  return myDatabase.Connected();
}

bool IsLostDatabaseCode(std::uint16_t code) {
  using namespace varnex;
  return code == VARNEX_READERR || code == VARNEX_WRITEERR ||
         (code >= VARNEX_OSENOENT && code <= VARNEX_OSUNKNOWN) ||
         (code >= VARNEX_REMOTECOMMLOST && code <= VARNEX_REMOTEINVREQUEST);
}

bool IsLostDatabaseError(const std::exception& e) {
  const auto* engine = dynamic_cast<const varnex::EVARNEXEngineError*>(&e);
  return engine && (engine->OSErrorCode != 0 || IsLostDatabaseCode(engine->ErrorCode));
}

bool MoreThanOneStatement(const std::string& SQL) {
  varnex::TVARNEXParams params(nullptr);
  int pos = 1, last_column = 0, last_line = 0, column = 1, line = 1;
  std::string first, next;
  varnex::ParseSQL(params, SQL, pos, first, false, last_column, last_line, column, line);
  while (pos <= int(SQL.size())) {
    const int before = pos;
    varnex::ParseSQL(params, SQL, pos, next, false, last_column, last_line, column, line);
    if (next.find_first_not_of(" \t\r\n;") != std::string::npos) return true;
    if (pos <= before) break;
  }
  return false;
}

namespace {

// Whether the word stands in the SQL outside strings, quoted names and comments.
bool HasSqlWord(const std::string& SQL, const std::string& Word) {
  const auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  std::size_t i = 0;
  while (i < SQL.size()) {
    const char c = SQL[i];
    if (c == '\'' || c == '"' || c == '[') {
      const char close = c == '[' ? ']' : c;
      for (++i; i < SQL.size(); ++i)
        if (SQL[i] == close) {
          if (close != ']' && i + 1 < SQL.size() && SQL[i + 1] == close) ++i;
          else break;
        }
      ++i;
    } else if (SQL.compare(i, 2, "--") == 0) {
      while (i < SQL.size() && SQL[i] != '\n') ++i;
    } else if (SQL.compare(i, 2, "/*") == 0) {
      const std::size_t end = SQL.find("*/", i + 2);
      i = end == std::string::npos ? SQL.size() : end + 2;
    } else if (word_char(c)) {
      const std::size_t start = i;
      while (i < SQL.size() && word_char(SQL[i])) ++i;
      if (UpperAscii(SQL.substr(start, i - start)) == Word) return true;
    } else {
      ++i;
    }
  }
  return false;
}

}  // namespace

bool PrepareSelectOnly(varnex::TVARNEXQuery& Query, const std::string& SQL) {
  // SELECT ... INTO replaces the table it names.
  if (MoreThanOneStatement(SQL) || HasSqlWord(SQL, "INTO")) return false;
  Query.SQL().SetText(SQL);
  Query.Prepare();
  return Query.SQLStatementType() == varnex::stSelect;
}

namespace {

// Whether an error that may mean a lost database does: a remote session's only when the
// connection is gone (the server answers for its tables); a local one's when a read or write
// failed or the folder can no longer be used, not for a missing table or one held elsewhere.
bool DatabaseGone(const std::exception& e, bool remote, const std::string& folder) {
  const auto* engine = dynamic_cast<const varnex::EVARNEXEngineError*>(&e);
  if (!engine) return false;
  const std::uint16_t code = engine->ErrorCode;
  if (code >= varnex::VARNEX_REMOTECOMMLOST && code <= varnex::VARNEX_REMOTEINVREQUEST) return true;
  if (remote) return false;
  if (code == varnex::VARNEX_READERR || code == varnex::VARNEX_WRITEERR) return true;
  return access(folder.c_str(), R_OK | W_OK | X_OK) != 0;
}

}  // namespace

bool TDM::CheckLostDatabase(const std::exception& e) {
  if (!IsLostDatabaseError(e) || !DBSession.Active() ||
      !DatabaseGone(e, DBSession.SessionType() == varnex::stRemote, DatabaseDir()))
    return false;
  DBRecht = 0;
  // The logoff row, if it can still be written; the session ends either way.
  try {
    UpdateLogonState(true);
  } catch (const std::exception&) {
  }
  auto before = std::move(myDatabase.BeforeDisconnect);
  myDatabase.BeforeDisconnect = nullptr;
  try {
    // The lists over the closing data sets keep their rows.
    platform::db::TDatabaseLostScope lost;
    DBSession.Close();
  } catch (const std::exception&) {
  }
  myDatabase.BeforeDisconnect = std::move(before);
  if (DoConnectionLost) DoConnectionLost();
  return true;
}

bool TDM::ConnectToVarnexSrv(TUserConnectType ConnectAs, bool ConnectToSrv, const std::string& aServer) {
  // A session left half set up is closed; an error of that close is recorded, the first one
  // goes on.
  auto close = platform::OnFailure<varnex::TVARNEXSwallowedErrorRecord>([&] { DBSession.Close(); });
  if (DBSession.Active()) DBSession.Close();
  if (ConnectToSrv) {
    DBSession.SetSessionType(varnex::stRemote);
  } else {
    DBSession.SetSessionType(varnex::stLocal);
    if (const platform::Status made = platform::MakeFolders(DatabaseDir()); !made.ok())
      throw std::runtime_error(made.message());
    myDatabase.SetDirectory(DatabaseDir());
  }
  DBSession.SetRemotePort(ConnectAs == TUserConnectType::User ? kUserPort : kAdminPort);
  DBSession.SetRemoteHost(aServer);
  DBSession.SetPrivateDir(GetTempDir());
  DBSession.Open();
  return DBSession.Active();
}

void TDM::ReadUserData(std::string& Host, bool& Remote) {
  const TLogonData d = ParseLogon(ReadRegString(platform::HKEY_CURRENT_USER, kUserKey, kLogonValue));
  Host = d.Host;
  Remote = d.Remote;
}

void TDM::SaveUserData(const std::string& Host, bool Remote) {
  Logon = {Host, Remote};
  WriteRegString(platform::HKEY_CURRENT_USER, kUserKey, kLogonValue, FormatLogon(Logon));
}

void TDM::myDatabaseAfterConnect() {
  // The session takes UTF-8 and hands the engine its Windows-1252 bytes.
  DBSession.AddPassword(ReadConnectionSettings().TablePassword);
  UpdateLogonState(false);
}

void TDM::myDatabaseBeforeDisconnect() { UpdateLogonState(true); }

void TDM::UpdateLogonState(bool LoggingOff) {
  auto close = platform::ScopeGuard([&] { CloseQuietly(SystemLogTable); });
  SystemLogTable.Open();
  if (SystemLogTable.FindKey({Variant(UserName), Variant(HostName)})) {
    SystemLogTable.Edit();
  } else {
    SystemLogTable.Insert();
    SystemLogTable.FieldByName("HOSTNAME")->SetAsString(HostName);
    SystemLogTable.FieldByName("USERNAME")->SetAsString(UserName);
  }
  SystemLogTable.FieldByName("LOGON")->SetAsBoolean(!LoggingOff);
  if (!LoggingOff) SystemLogTable.FieldByName("LASTLOGON")->SetAsDateTime(varnex::LocalNow());
  SystemLogTable.Post();
}

// ---- SQL helpers

void TDM::RunExecQuery(const std::string& SQL) {
  ExecQuery.Close();
  ExecQuery.SQL().Clear();
  ExecQuery.SQL().SetText(SQL);
  ExecQuery.Prepare();
  ExecQuery.ExecSQL();
}

void TDM::SqlExecute(const std::string& SQL) {
  try {
    RunExecQuery(SQL);
    EndQuery(ExecQuery);
  } catch (const EAbort&) {
    EndQuery(ExecQuery);
  } catch (const std::exception& e) {
    EndQuery(ExecQuery);
    Messages.ShowError(e.what());
    CheckLostDatabase(e);
  }
}

template <typename T, typename F>
T TDM::SqlGet(const std::string& SQL, T Empty, F&& Read) {
  try {
    RunExecQuery(SQL);
    T result = Empty;
    if (ExecQuery.Active() && ExecQuery.FieldCount() > 0) {
      ExecQuery.First();
      if (!ExecQuery.Eof()) result = Read(*ExecQuery.Fields()[0]);
    }
    EndQuery(ExecQuery);
    return result;
  } catch (const EAbort&) {
    EndQuery(ExecQuery);
  } catch (const std::exception& e) {
    EndQuery(ExecQuery);
    Messages.ShowError(e.what());
    CheckLostDatabase(e);
  }
  return Empty;
}

std::int32_t TDM::SqlGetInt(const std::string& SQL) {
  return SqlGet<std::int32_t>(SQL, 0, [](platform::db::TField& f) { return f.IsNull() ? 0 : f.AsInteger(); });
}

std::string TDM::SqlGetStr(const std::string& SQL) {
  return SqlGet<std::string>(SQL, "", [](platform::db::TField& f) { return f.AsString(); });
}

Variant TDM::SqlGetValue(const std::string& SQL) {
  return SqlGet<Variant>(SQL, Variant::Null(), [](platform::db::TField& f) { return f.AsVariant(); });
}

// ---- data-set helpers

void TDM::OpenData(TDataSet* DataSet) {
  DataSet->DisableControls();
  auto enable = platform::ScopeGuard([&] { DataSet->EnableControls(); });
  try {
    if (DataSet->Active()) DataSet->Close();
    DataSet->Open();
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    Messages.ShowError(e.what());
    CheckLostDatabase(e);
    platform::db::Abort();
  }
}

void TDM::OpenManyDataSet(const std::vector<TDataSet*>& DataSets, int HighIndex) {
  for (int i = 0; i <= HighIndex && i < static_cast<int>(DataSets.size()); ++i) OpenData(DataSets[i]);
}

void TDM::FirstOpenDataSet(const std::vector<TDataSet*>& DataSets, int HighIndex) {
  for (int i = 0; i <= HighIndex && i < static_cast<int>(DataSets.size()); ++i) {
    if (DataSets[i]->Active()) continue;
    try {
      DataSets[i]->Open();
    } catch (const EAbort&) {
      return;
    } catch (const std::exception& e) {
      Messages.ShowError(e.what());
      CheckLostDatabase(e);
      return;
    }
  }
}

void TDM::CloseManyDataSet(const std::vector<TDataSet*>& DataSets, int HighIndex) {
  for (int i = 0; i <= HighIndex && i < static_cast<int>(DataSets.size()); ++i)
    if (DataSets[i]->Active()) DataSets[i]->Close();
}

void TDM::RefreshData(TDataSet* DataSet) {
  if (!DataSet->Active() || DataSet->IsEmpty()) {
    OpenData(DataSet);
    return;
  }
  DataSet->DisableControls();
  auto enable = platform::ScopeGuard([&] { DataSet->EnableControls(); });
  try {
    const platform::db::TBookmark mark = DataSet->GetBookmark();
    DataSet->Close();
    DataSet->Open();
    if (DataSet->BookmarkValid(mark)) DataSet->GotoBookmark(mark);
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    Messages.ShowError(e.what());
    platform::db::Abort();
  }
}

void TDM::AutoSaveData(TDataSet* DataSet) {
  if (DataSet->State() == platform::db::dsInsert ||
      (DataSet->State() == platform::db::dsEdit && DataSet->Modified()))
    DataSet->Post();
}

std::string TDM::GetGUID() { return GetGUIDString(); }

std::int64_t TDM::GetTableSize(const std::string& TableName) {
  varnex::TVARNEXTable t;
  t.SetSessionName(DBSession.SessionName());
  t.SetDatabaseName(myDatabase.DatabaseName());
  t.SetTableName(TableName);
  t.Open();
  return t.TableSize();
}

std::string TDM::GetTempDir() { return client::GetTempDir(); }

void TDM::StartPellith() {
  // The network-audit program as it is built beside this one (no ".exe", lower case).
  const std::string program = AppPath + "/pellith";
  std::error_code ec;
  if (std::filesystem::is_regular_file(program, ec)) RunProgram(program, "");
}

void TDM::SendGlobalCloseMsg() {
  for (const TCloseHook* hook : {&DoClosePCSystem, &DoCloseSoftware, &DoCloseQuery, &DoCloseQueryB, &DoCloseImport,
                                 &DoCloseInventar, &DoCloseKalender, &DoCloseDokumente, &DoCloseSnmp, &DoCloseKontakt,
                                 &DoCloseLizenz, &DoCloseVertrag, &DoClosePatch})
    if (*hook) {
      // A copy: the hook may clear or replace itself while it runs.
      const TCloseHook run = *hook;
      run();
    }
  myDatabase.CloseDataSets();
}

// ---- deleting

void TDM::ExecDeletePC(std::int32_t PC_ID) {
  const bool own = !myDatabase.InTransaction();
  if (own) myDatabase.StartTransaction();
  auto undo = platform::OnFailure<varnex::TVARNEXSwallowedErrorRecord>([&] {
    EndQuery(DeletePC);
    if (own && myDatabase.InTransaction()) myDatabase.Rollback();
  });
  DeletePC.ParamByName("PC_ID")->SetAsInteger(PC_ID);
  DeletePC.ExecSQL();
  EndQuery(DeletePC);
  if (own) myDatabase.Commit();
}

void TDM::ExecDeleteSNMP(std::int32_t SNMP_ID) {
  DeleteSNMP.ParamByName("SNMP_ID")->SetAsInteger(SNMP_ID);
  auto close = platform::ScopeGuard([&] { EndQuery(DeleteSNMP); });
  DeleteSNMP.ExecSQL();
}

// ---- rights

void TDM::SetRightsForCurrentUser() {
  OpenData(&RechteTable);
  auto close = platform::ScopeGuard([&] { CloseQuietly(RechteTable); });
  if (RechteTable.IsEmpty()) {
    DBRecht |= kAllRights;
    return;
  }
  DBRecht &= ~kAllRights;
  if (!RechteTable.FindKey({Variant(LowerAscii(WinUserName))})) return;
  for (int bit = 0; bit < 19; ++bit) {
    platform::db::TField* f = RechteTable.FindField(kRightsColumns[bit]);
    if (f && !f->IsNull() && f->AsBoolean()) DBRecht |= 1u << bit;
  }
}

void TDM::CheckRight(std::uint32_t Bit) {
  if (DBRecht & Bit) return;
  Messages.ShowError(kNoRightsMessage);
  platform::db::Abort();
}

void TDM::ApplyRightsGuard(TDataSet& DataSet) {
  // The data set's own handlers run after the check.
  const auto guard = [this](std::uint32_t Bit, TDataSet::TDataSetNotifyEvent Next) {
    return [this, Bit, Next](TDataSet* d) {
      CheckRight(Bit);
      if (Next) Next(d);
    };
  };
  DataSet.BeforeInsert = guard(CANINSERT, DataSet.BeforeInsert);
  DataSet.BeforeEdit = guard(CANEDIT, DataSet.BeforeEdit);
  DataSet.BeforeDelete = guard(CANDELETE, DataSet.BeforeDelete);
}

// ---- stored queries

std::int32_t TDM::SaveQueryToVarnex(std::int32_t Key, const std::string& Name, const std::string& SQL,
                                    const std::string& Layout) {
  if (!QuerysTable.Active()) QuerysTable.Open();
  const bool found = Key >= 0 && QuerysTable.Locate("QUERY_ID", Variant(Key), {});
  if (found)
    QuerysTable.Edit();
  else
    QuerysTable.Insert();
  auto cancel = platform::OnFailure<varnex::TVARNEXSwallowedErrorRecord>([&] { QuerysTable.Cancel(); });
  QuerysTable.FieldByName("QUERYSQL")->SetAsString(SQL);
  QuerysTable.FieldByName("QUERYNAME")->SetAsString(Name);
  QuerysTable.FieldByName("QBUILDER")->SetAsString(Layout);
  QuerysTable.Post();
  const std::int32_t id = QuerysTable.FieldByName("QUERY_ID")->AsInteger();
  QuerysTable.Refresh();
  return id;
}

// ---- schema upgrade

TCreateDBResult TDM::CreateDB() {
  try {
    const std::vector<std::string> names = DBSession.GetTableNames(myDatabase.DatabaseName());
    if (std::none_of(names.begin(), names.end(), [](const std::string& n) { return UpperAscii(n) == "DBVERSION"; })) {
      Messages.ShowError(kDBVersionMissingMessage);
      return TCreateDBResult::EndProgram;
    }
    // The largest DBVERSION value; SqlGetValue shows a failed read and gives Null, which
    // counts as no version.
    const auto version = [&] {
      const platform::db::Variant v = SqlGetValue(kDBVersionQuery);
      return v.IsNull() ? 0 : v.AsInteger();
    };
    if (version() < kBaseSchemaVersion) {
      Messages.ShowError(kDBVersionTooOldMessage);
      return TCreateDBResult::EndProgram;
    }
    // One confirmation per step; a step the user declines ends the program before it runs.
    bool declined = false;
    try {
      RunUpgradeSteps(myDatabase.Handle(), [&](const std::string& text) {
        declined = !Messages.AskYesNo(text);
        return !declined;
      });
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception& e) {
      // The failed step wrote no version: the next start repeats it.
      Messages.ShowError(e.what());
      return TCreateDBResult::EndProgram;
    }
    if (declined) return TCreateDBResult::EndProgram;
    if (version() > kCurrentSchemaVersion) {
      Messages.ShowError(kDBVersionTooNewMessage);
      return TCreateDBResult::EndProgram;
    }
    try {
      SetRightsForCurrentUser();
    } catch (const EAbort&) {
      // OpenData has shown why.
    }
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    throw platform::db::Exception(e.what());
  }
  return TCreateDBResult::Continue;
}

bool TDM::AutoCheckUpdate(std::int32_t Today, const std::function<bool()>& SilentCheck) {
  using platform::HKEY_CURRENT_USER;
  const std::int32_t check = ReadRegInteger(HKEY_CURRENT_USER, kUpdateKey, kUpdateCheckValue);
  if (check >= 1 && Today - check < 2) return false;
  bool result = false;
  if (check >= 1) result = SilentCheck();
  WriteRegInteger(HKEY_CURRENT_USER, kUpdateKey, kUpdateCheckValue, Today);
  return result;
}

}  // namespace client
