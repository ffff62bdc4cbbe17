#include "audit/ztData.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>

#include "client/ClientRoutines.h"
#include "engine/components/varnexdb_engine.h"
#include "engine/components/varnexdb_query.h"
#include "engine/support/varnexlb_datetime.h"
#include "platform/logfile.h"

namespace audit {
namespace {

std::mutex& SessionCounterLock() {
  static std::mutex mu;
  return mu;
}
int& SessionCounter() {
  static int n = 0;
  return n;
}

// At most n characters of UTF-8 text (the field's width).
std::string Cut(const std::string& s, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && chars++ == n) return s.substr(0, i);
  }
  return s;
}

std::string ReplaceCrLf(std::string s) {
  for (std::size_t p; (p = s.find("\r\n")) != std::string::npos;) s.replace(p, 2, " ");
  return s;
}

}  // namespace

std::atomic<bool>& StopFlag() {
  static std::atomic<bool> flag{false};
  return flag;
}

// ---- TCallQueue

void TCallQueue::Post(std::function<void()> call) {
  {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
  }
  cv_.notify_all();
}

int TCallQueue::ProcessPending() {
  int n = 0;
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard lock(mu_);
      if (calls_.empty()) return n;
      call = std::move(calls_.front());
      calls_.pop_front();
    }
    call();
    ++n;
  }
}

int TCallQueue::WaitAndProcess(int timeout_ms) {
  {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return !calls_.empty(); });
  }
  return ProcessPending();
}

// ---- the status updates

std::string StatusSQL(const TStatusUpdate& u) {
  std::string sql = "UPDATE ScanTab SET ";
  if (u.IP) sql += "IP = :IP, ";
  sql += "Host = :Host, Scandate = :Scandate, ScanMsg = :ScanMsg, Status = :Status";
  if (u.Status == 5)
    sql += u.Probe >= 0 ? ", ScanProbe = :ScanProbe + 1" : ", ScanProbe = ScanProbe + 1";
  else if (u.Probe >= 0)
    sql += ", ScanProbe = :ScanProbe";
  if (u.Status == 5) sql += ", NextScan = :NextScan";
  if (u.FileName) sql += ", ScanFileName = :ScanFileName";
  sql += " WHERE RecNo = :RecNo";
  return sql;
}

std::int16_t StatusForReport(const TInstallReport& r) {
  const bool install = r.Methode == svInstallAuto || r.Methode == svInstallMan;
  if (!r.Success && r.Methode == svInstallAuto && r.Status == svFinish) return 5;
  if (!r.Success && r.Methode == svInstallMan && r.Status == svFinish) return 3;
  if (install && r.Status == svStart) return 2;
  if (r.Success && install && r.Status == svFinish) return 2;
  if (r.Success && r.Methode == svUninstall && r.Status == svFinish) return 1;
  return 3;
}

TStatusWriter::TStatusWriter(std::string db_name, std::string db_dir, std::function<void(const std::string&)> done)
    : db_name_(std::move(db_name)), db_dir_(std::move(db_dir)), done_(std::move(done)) {
  thread_ = std::thread([this] { Run(); });
}

TStatusWriter::~TStatusWriter() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void TStatusWriter::Push(TStatusUpdate update) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(update));
    ++pushed_;
  }
  cv_.notify_all();
}

void TStatusWriter::Flush() {
  std::unique_lock lock(mu_);
  const std::uint64_t target = pushed_;
  cv_.wait(lock, [&] { return written_ >= target; });
}

void TStatusWriter::Run() {
  std::string session_name;
  {
    std::lock_guard lock(SessionCounterLock());
    session_name = "NewSession" + std::to_string(++SessionCounter());
  }
  std::unique_ptr<varnex::TVARNEXSession> session;
  std::unique_ptr<varnex::TVARNEXDatabase> db;
  std::string open_error;
  try {
    session = std::make_unique<varnex::TVARNEXSession>();
    session->SetSessionName(session_name);
    session->SetPrivateDir(client::GetTempDir());
    db = std::make_unique<varnex::TVARNEXDatabase>(session.get());
    db->SetDatabaseName(db_name_ + "_" + session_name);
    db->SetDirectory(db_dir_);
    db->SetConnected(true);
  } catch (const std::exception& e) {
    open_error = e.what();
  }
  for (;;) {
    TStatusUpdate u;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) break;
      u = std::move(queue_.front());
      queue_.pop_front();
    }
    std::string error = open_error;
    if (error.empty()) {
      varnex::TVARNEXQuery q;
      try {
        q.SetSessionName(session->SessionName());
        q.SetDatabaseName(db->DatabaseName());
        q.SQL().SetText(StatusSQL(u));
        const double now = varnex::LocalNow();
        if (u.IP) q.ParamByName("IP")->SetAsString(Cut(*u.IP, 21));
        q.ParamByName("Host")->SetAsString(Cut(u.Host.value_or(""), 50));
        q.ParamByName("Scandate")->SetAsDateTime(now);
        q.ParamByName("ScanMsg")->SetAsString(Cut(u.Msg, 150));
        q.ParamByName("Status")->SetAsSmallInt(u.Status);
        if (u.Probe >= 0) q.ParamByName("ScanProbe")->SetAsSmallInt(u.Probe);
        if (u.Status == 5) q.ParamByName("NextScan")->SetAsDateTime(now + 180.0 / 86400.0);
        if (u.FileName) q.ParamByName("ScanFileName")->SetAsString(Cut(*u.FileName, 50));
        q.ParamByName("RecNo")->SetAsInteger(u.RecNo);
        q.Prepare();
        db->StartTransaction();
        q.ExecSQL();
        db->Commit(true);
      } catch (const std::exception& e) {
        error = e.what();
        try {
          if (db->InTransaction()) db->Rollback();
        } catch (const std::exception&) {
        }
      }
      try {
        q.UnPrepare();
      } catch (const std::exception&) {
      }
    }
    if (done_) done_(error);
    {
      std::lock_guard lock(mu_);
      ++written_;
    }
    cv_.notify_all();
  }
  db.reset();
  session.reset();
}

// ---- settings

TRemoteSettings ReadRemoteSettings() {
  TRemoteSettings s;
  auto fit = [](const std::string& v) {
    return !v.empty() && std::none_of(v.begin(), v.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  };
  auto text = [&](const char* name, std::string& field, bool absolute) {
    const std::string v = client::ReadRegString(platform::HKEY_CURRENT_USER, kRemoteSettingsKey, name);
    if (fit(v) && (!absolute || v.front() == '/')) field = v;
  };
  text("RemoteUser", s.RemoteUser, false);
  text("KeyFile", s.KeyFile, true);
  text("KnownHostsFile", s.KnownHostsFile, true);
  text("ProgramDir", s.ProgramDir, true);
  text("UnitDir", s.UnitDir, true);
  const int port = client::ReadRegInteger(platform::HKEY_CURRENT_USER, kRemoteSettingsKey, "SshPort");
  if (port >= 1 && port <= 65535) s.SshPort = port;
  return s;
}

// ---- TDM

TDM::TDM(const std::string& app_path) {
  LocalPath = app_path.empty() ? client::GetAppDir() : app_path;
  PostToWindow = [this](std::function<void()> call) { Calls.Post(std::move(call)); };
  ProcessMessages = [this] { Calls.ProcessPending(); };
  RemoteHostFactory = [](const TRemoteSettings& s) { return NewLinuxRemoteHost(s); };
  RemoteSettings = ReadRemoteSettings();
  InitDataModule();
}

TDM::~TDM() {
  for (auto& [id, t] : threads_)
    if (t.joinable()) t.join();
  writer_.reset();
  alive_->store(false);
  try {
    ScanJobView.Close();
    ScanJobAutoUpdate.Close();
    Database.Close();
    DBSession.Close();
  } catch (const std::exception&) {
  }
}

void TDM::Post(std::function<void()> call) {
  std::shared_ptr<std::atomic<bool>> alive = alive_;
  PostToWindow([alive, call = std::move(call)] {
    if (alive->load()) call();
  });
}

void TDM::InitDataModule() {
  NetworkCalc = LocalNetwork();
  ServerLog = LocalPath + "/Scan.log";
  auto sub = [&](const char* name) {
    const std::string dir = LocalPath + "/" + name;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return std::filesystem::is_directory(dir, ec) ? dir : std::string();
  };
  ScanSaveDir = sub("Scans");
  DatabaseDir = sub("Database");
  if (DatabaseDir.empty()) throw std::runtime_error("cannot create the folder " + LocalPath + "/Database");

  DBSession.SetAutoSessionName(true);
  DBSession.SetLockProtocol(varnex::lpOptimistic);
  DBSession.SetPrivateDir(client::GetTempDir());
  Database.SetSessionName(DBSession.SessionName());
  Database.SetDatabaseName("ztDataBase");
  Database.SetDirectory(DatabaseDir);
  for (varnex::TVARNEXTable* t : {&ScanJobView, &ScanJobAutoUpdate}) {
    t->SetSessionName(DBSession.SessionName());
    t->SetDatabaseName(Database.DatabaseName());
    t->SetTableName(kScanTab);
  }
  ScanJobView.SetIndexName("IPNum_IDX");
  ScanJobAutoUpdate.SetIndexName("IP_IDX");
  CreateJobTable();
  Database.SetConnected(true);
  ScanJobView.Open();
  FTPPort = 21;
  writer_ = std::make_unique<TStatusWriter>(Database.DatabaseName(), DatabaseDir, [this](const std::string& error) {
    Post([this, error] { WriterThreadDone(error); });
  });
}

void TDM::CreateJobTable() {
  varnex::TVARNEXTable t;
  t.SetSessionName(DBSession.SessionName());
  t.SetDatabaseName(Database.DatabaseName());
  t.SetTableName(kScanTab);
  if (t.Exists()) return;
  varnex::TVARNEXQuery q;
  q.SetSessionName(DBSession.SessionName());
  q.SetDatabaseName(Database.DatabaseName());
  q.SQL().SetText(
      "CREATE TABLE ScanTab (RecNo AUTOINC NOT NULL, IP VARCHAR(21), IPNum LARGEINT DEFAULT 0, Host VARCHAR(50), "
      "Scandate TIMESTAMP, ScanMsg VARCHAR(150), Status SMALLINT DEFAULT 0, NextScan TIMESTAMP, "
      "ScanProbe SMALLINT DEFAULT 0, ScanFileName VARCHAR(50), PRIMARY KEY (\"RecordID\"));"
      "CREATE UNIQUE INDEX RecNo_IDX ON ScanTab (RecNo);"
      "CREATE INDEX IP_IDX ON ScanTab (IP);"
      "CREATE INDEX IPNum_IDX ON ScanTab (IPNum)");
  q.ExecSQL();
}

void TDM::DoScanMsg(const std::string& Text) {
  if (OnScanMsg) OnScanMsg(Text);
}

void TDM::DoThreadMsg(int Count) {
  if (OnThreadMsg) OnThreadMsg(Count);
}

void TDM::AddIpFromList(const std::vector<std::string>& IpList) {
  ScanJobAutoUpdate.Open();
  for (const std::string& line : IpList) {
    if (StopFlag().load()) break;
    const std::uint32_t num = IpToNum(line);
    const std::string ip = NumToIp(num);
    if (ScanJobAutoUpdate.FindKey({platform::db::Variant(ip)})) continue;
    ScanJobAutoUpdate.Insert();
    ScanJobAutoUpdate.FieldByName("IP")->SetAsString(ip);
    ScanJobAutoUpdate.FieldByName("IPNum")->SetAsLargeInt(static_cast<std::int64_t>(num));
    ScanJobAutoUpdate.FieldByName("ScanMsg")->SetAsString("New IP Address");
    ScanJobAutoUpdate.Post();
  }
  DoScanMsg("Add new IPs");
  ScanJobView.Refresh();
}

void TDM::AddScanJobFromList(const std::vector<std::string>& JobList, TInstMethode Methode) {
  static thread_local std::mt19937 rng{std::random_device{}()};
  for (const std::string& line : JobList) {
    if (StopFlag().load()) break;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::int32_t rec = 0;
    try {
      rec = std::stoi(line.substr(0, eq));
    } catch (const std::exception&) {
      continue;
    }
    const std::string address = line.substr(eq + 1);
    UpdateScanTable({rec, std::nullopt, std::nullopt, std::nullopt, "Add Scan Job", 1, -1});
    StartInstallThread(rec, address, Methode);
    if (ProcessMessages) ProcessMessages();
    if (JobPauseMax > JobPauseMin) {
      std::uniform_int_distribution<int> pause(JobPauseMin, JobPauseMax - 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
    }
  }
}

void TDM::StartInstallThread(std::int32_t RecID, const std::string& Address, TInstMethode Methode) {
  DoScanMsg("Add new Scan Thread on " + Address);
  // Only a valid address reaches a PC: the text goes into messages and the SSH target.
  const auto num = ParseIpv4(Address);
  TInstallJob job{FTPServer, num ? NumToIp(*num) : Address, LocalPath, FTPPort, Methode, RecID, SetPassiveMode};
  std::unique_ptr<TRemoteHost> host = RemoteHostFactory(RemoteSettings);
  auto inst = std::make_shared<TServiceInstall>(job, RemoteSettings, std::move(host));
  const std::string id = std::to_string(++next_thread_id_);
  inst->DoInstallClient = [this](const TInstallReport& r) { Post([this, r] { InstallNotify(r); }); };
  ThreadList.push_back(id);
  const std::string invalid = num ? std::string() : "'" + Cut(Address, 21) + "' is not a valid IP address";
  threads_[id] = std::thread([this, inst, id, invalid, RecID, Methode] {
    if (invalid.empty())
      inst->Execute();
    else
      inst->DoInstallClient({RecID, invalid, false, Methode, svFinish, ""});
    Post([this, id] { InstallThreadDone(id); });
  });
  DoThreadMsg(ThreadCount());
}

void TDM::InstallThreadDone(const std::string& id) {
  auto it = threads_.find(id);
  if (it != threads_.end()) {
    if (it->second.joinable()) it->second.join();
    threads_.erase(it);
  }
  std::erase(ThreadList, id);
  DoThreadMsg(ThreadCount());
  DoScanMsg("");
}

void TDM::InstallNotify(const TInstallReport& Report) {
  UpdateScanTable({Report.RecID, std::nullopt, Report.Host, std::nullopt, ReplaceCrLf(Report.Msg),
                   StatusForReport(Report), -1});
}

void TDM::UpdateScanTable(const TStatusUpdate& Update) { writer_->Push(Update); }

void TDM::WriterThreadDone(const std::string& error) {
  if (!error.empty()) WriteScanLog(error);
  try {
    ScanJobView.Refresh();
  } catch (const std::exception& e) {
    WriteScanLog(e.what());
  }
  if (OnRowsChanged) OnRowsChanged();
}

void TDM::WriteScanLog(const std::string& Text) { (void)platform::AppendLogLine(ServerLog, Text); }

void TDM::FlushWrites() { writer_->Flush(); }

}  // namespace audit
