// The report web server's service TrivokWebSrv: opens the inventory database of the program
// folder's Database/ in the engine's local mode, checks its schema version, and runs the
// report server of config.xml over it.
//
//   stopped --ServiceStart--> started (database open, server active)
//   started --ServicePause--> paused (server closed, database open)
//   paused --ServiceContinue--> started (server reopened, no new version check)
//   any --ServiceStop--> stopped (server and database closed)
//
// A start that fails at any step (database, version, config.xml, the server's activation)
// leaves everything closed; each failure is an event-log entry (syslog and stderr).
// Not thread-safe but for RequestControl; the report server's requests render one at a time.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/components/varnexdb_database.h"
#include "engine/components/varnexdb_engine.h"
#include "engine/components/varnexdb_query.h"
#include "engine/components/varnexdb_session.h"
#include "platform/db/variants.h"
#include "platform/status.h"
#include "reportserver/ReportServer.h"
#include "reportserver/WebConfig.h"

namespace reportserver {

inline constexpr const char* kWebServiceName = "TrivokWebSrv";
inline constexpr const char* kDBConnectFailed = "DB Connect failed";
inline constexpr const char* kVersionError = "Version Error";
inline constexpr int kMinimumDBVersion = 4100;  // the stored version must exceed it

enum class TServiceControl { Pause, Continue, Stop };

class TTrivokWebSrv {
 public:
  // app_dir: the program folder; empty for the folder of the running program.
  explicit TTrivokWebSrv(std::string app_dir = "");
  ~TTrivokWebSrv();
  TTrivokWebSrv(const TTrivokWebSrv&) = delete;
  TTrivokWebSrv& operator=(const TTrivokWebSrv&) = delete;

  // ---- service events
  // Connects, checks the version, reads config.xml and activates the server; true when all
  // of it succeeded (Started).
  bool ServiceStart();
  void ServiceStop();
  void ServicePause();
  // False (logged) when the server cannot be reopened.
  bool ServiceContinue();
  // Until a Stop request: handles the waiting control requests, then sleeps 100 ms. False
  // when a Continue failed (the service then ends).
  bool ServiceExecute();
  // Queues a control request for ServiceExecute; safe from any thread (signal handling).
  void RequestControl(TServiceControl control);

  // ---- internal operations
  bool ConnectDatabase();
  bool CheckDBVersion();
  platform::db::Variant ExecScalar(const std::string& SQL);
  // The program folder + "/" + Name, created (one level) when missing; "" when it cannot be.
  std::string GetAppSubDir(const std::string& Name);

  // ---- state, for the program and its tests
  const std::string& ConfigFileName() const { return config_file_; }
  const TWebConfig& Config() const { return config_; }
  bool DatabaseOpen();
  bool ServerActive() const { return server_ && server_->Active(); }
  int ScalarQueries() const { return scalar_queries_; }
  // Renders one template of the report folder as HTML or PDF over the open database (what
  // the report server answers with); safe from any thread, one render at a time.
  platform::Status Render(const TTemplateFile& file, bool pdf, std::string* body);
  // Where event-log entries go; by default syslog (ident TrivokWebSrv) and stderr.
  std::function<void(const std::string&)> OnEventLog;

 private:
  void EventLog(const std::string& text, int priority = 3);  // syslog priority, LOG_ERR
  void CloseDatabase();

  varnex::TVARNEXEngineComponentsUse engine_use_;

  std::string app_dir_;
  std::string config_file_;
  TWebConfig config_;
  varnex::TVARNEXSession DBSession;
  varnex::TVARNEXDatabase myDatabase;
  varnex::TVARNEXQuery ExecQuery;
  std::unique_ptr<TReportServer> server_;
  std::mutex render_mutex_;
  std::mutex control_mutex_;
  std::deque<TServiceControl> controls_;
  int scalar_queries_ = 0;
};

}  // namespace reportserver
