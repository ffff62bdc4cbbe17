// The network audit's data module TDM: the job table ScanTab in the folder Database beside
// the program, the local network, the adding of addresses, one installer thread per queued
// job, the translation of installer reports into status codes, and the status updates,
// written in order by one writer thread with its own engine session.
//
// A plain class without widgets. Installer and writer threads hand their results to the
// window thread through PostToWindow (by default a queue the owner drains with
// ProcessMessages; the window posts them as queued calls), so the events below all run on
// the window thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audit/NetCalc.h"
#include "audit/RemoteHost.h"
#include "audit/ServiceInstall.h"
#include "engine/components/varnexdb_database.h"
#include "engine/components/varnexdb_engine.h"
#include "engine/components/varnexdb_session.h"
#include "engine/components/varnexdb_table.h"

namespace audit {

// The process-wide stop flag: set by closing the window, never cleared. It ends the loops of
// AddIpFromList, AddScanJobFromList and the window's selection loops.
std::atomic<bool>& StopFlag();

// Calls posted from other threads, run by the owner's thread in the order posted.
class TCallQueue {
 public:
  void Post(std::function<void()> call);
  // Runs what is waiting (and what those calls post meanwhile); the number run.
  int ProcessPending();
  // Waits up to timeout_ms for a call, then ProcessPending.
  int WaitAndProcess(int timeout_ms);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> calls_;
};

inline constexpr const char* kScanTab = "ScanTab";

// One status update of a job row (UpdateScanTable's arguments).
struct TStatusUpdate {
  std::int32_t RecNo = 0;
  std::optional<std::string> IP, Host, FileName;
  std::string Msg;
  std::int16_t Status = 0;
  std::int32_t Probe = -1;
};

// The writer: one thread, one engine session ("NewSession" + counter), a FIFO of updates,
// each run in its own transaction committed with a forced flush.
class TStatusWriter {
 public:
  // Done(error) runs on the writer thread after each update; error empty on success.
  TStatusWriter(std::string db_name, std::string db_dir, std::function<void(const std::string&)> done);
  ~TStatusWriter();  // writes what is queued, then ends
  void Push(TStatusUpdate update);
  // Blocks until every update pushed so far is written.
  void Flush();

 private:
  void Run();
  std::string db_name_, db_dir_;
  std::function<void(const std::string&)> done_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<TStatusUpdate> queue_;
  std::uint64_t pushed_ = 0, written_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

// The UPDATE of one update, every value a parameter (:IP, :Host, :Scandate, :ScanMsg,
// :Status, :ScanProbe, :NextScan, :ScanFileName, :RecNo).
std::string StatusSQL(const TStatusUpdate& u);

// Maps an installer's report to a status code (the ordered rules).
std::int16_t StatusForReport(const TInstallReport& r);

class TDM {
 public:
  // app_path: the program folder (empty: the folder of the running program).
  explicit TDM(const std::string& app_path = "");
  ~TDM();  // waits for the installer threads and the writer, then closes
  TDM(const TDM&) = delete;
  TDM& operator=(const TDM&) = delete;

 private:
  varnex::TVARNEXEngineComponentsUse FEngineUse;

 public:
  varnex::TVARNEXSession DBSession;
  varnex::TVARNEXDatabase Database;
  varnex::TVARNEXTable ScanJobView;        // ordered by IPNum: the grid's rows
  varnex::TVARNEXTable ScanJobAutoUpdate;  // ordered by IP: finding and inserting addresses
  TNetworkCalc NetworkCalc;

  std::string LocalPath, ServerLog, ScanSaveDir, DatabaseDir;
  std::vector<std::string> ThreadList;  // ids of the running installer threads
  std::function<void(const std::string& Msg)> OnScanMsg;
  std::function<void(int ThreadCount)> OnThreadMsg;
  // Called after each status update has been written (the grid refreshes).
  std::function<void()> OnRowsChanged;
  bool SetPassiveMode = false;
  std::string FTPServer;
  std::int32_t FTPPort = 21;

  // How the installer threads reach the PCs; the default is the SSH backend.
  TRemoteSettings RemoteSettings;
  std::function<std::unique_ptr<TRemoteHost>(const TRemoteSettings&)> RemoteHostFactory;
  // Where threads hand their results to the window thread, and how the window's pending
  // messages are processed during long loops. Defaults: Calls.
  std::function<void(std::function<void()>)> PostToWindow;
  std::function<void()> ProcessMessages;
  TCallQueue Calls;
  // The pause between two installer starts, milliseconds [min, max).
  int JobPauseMin = 50, JobPauseMax = 150;

  // Inserts each new address (canonical dotted quad); raises EIpAddressError at a bad line,
  // the lines before it stay added.
  void AddIpFromList(const std::vector<std::string>& IpList);
  // Lines "job number=address".
  void AddScanJobFromList(const std::vector<std::string>& JobList, TInstMethode Methode);
  void StartInstallThread(std::int32_t RecID, const std::string& Address, TInstMethode Methode);
  void UpdateScanTable(const TStatusUpdate& Update);
  void InstallNotify(const TInstallReport& Report);
  void WriteScanLog(const std::string& Text);
  // Blocks until every status update queued so far is written.
  void FlushWrites();
  int ThreadCount() const { return static_cast<int>(ThreadList.size()); }

 private:
  void InitDataModule();
  void CreateJobTable();
  void InstallThreadDone(const std::string& id);
  void WriterThreadDone(const std::string& error);
  void DoScanMsg(const std::string& Text);
  void DoThreadMsg(int Count);
  void Post(std::function<void()> call);

  std::unique_ptr<TStatusWriter> writer_;
  std::map<std::string, std::thread> threads_;
  std::uint64_t next_thread_id_ = 0;
  // Reports and results posted by threads are dropped once the module is closing.
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace audit
