/*
 * Ties the database, the configuration and the HTTP server together under start, pause, continue
 * and stop. ServiceStart brings them up in that order and undoes a partial start through
 * ServiceStop. Control requests from other threads wait in a queue that ServiceExecute empties
 * between sleeps. The server's worker threads call back into Render, where a mutex lets one
 * request at a time use the shared database session.
 */
#include "reportserver/TrivokWebSrv.h"

#include <syslog.h>

#include <QFile>

#include <chrono>
#include <iostream>
#include <thread>

#include "client/ClientRoutines.h"
#include "client/DM.h"
#include "client/SettingsStore.h"
#include "engine/components/varnexdb_engine.h"
#include "platform/db/fields.h"
#include "platform/fileinfo.h"
#include "platform/filewrite.h"
#include "platform/paths.h"
#include "platform/scope_guard.h"
#include "ui/PagePdf.h"
#include "ui/ReportHtml.h"
#include "ui/ReportService.h"

namespace reportserver {

TTrivokWebSrv::TTrivokWebSrv(std::string app_dir) : app_dir_(app_dir.empty() ? client::GetAppDir() : app_dir) {
  DBSession.SetName("DBSession");
  DBSession.SetAutoSessionName(true);
  DBSession.SetLockProtocol(varnex::lpOptimistic);
  DBSession.SetSessionType(varnex::stLocal);
  // The name is read back after automatic naming is switched on, so the database and the query
  // refer to the name the session has by then.
  myDatabase.SetSessionName(DBSession.SessionName());
  myDatabase.SetDatabaseName("ztDataBase");
  ExecQuery.SetSessionName(DBSession.SessionName());
  ExecQuery.SetDatabaseName(myDatabase.DatabaseName());
}

TTrivokWebSrv::~TTrivokWebSrv() { ServiceStop(); }

void TTrivokWebSrv::EventLog(const std::string& text, int priority) {
  // A set handler replaces both syslog and stderr, and it is not told the priority.
  if (OnEventLog) return OnEventLog(text);
  openlog(kWebServiceName, LOG_PID, LOG_DAEMON);
  // The text is passed as an argument, so a percent sign in it is not taken for a format
  // directive.
  syslog(priority, "%s", text.c_str());
  closelog();
  std::cerr << kWebServiceName << ": " << text << std::endl;
}

// ---- service events

bool TTrivokWebSrv::ServiceStart() {
  try {
    if (!ConnectDatabase()) throw std::runtime_error(kDBConnectFailed);
    if (!CheckDBVersion()) throw std::runtime_error(kVersionError);
    config_file_ = platform::JoinPath(app_dir_, kConfigFileName);
    if (const platform::Status s = LoadWebConfig(config_file_, app_dir_, &config_); !s.ok())
      throw std::runtime_error(s.message());
    // Both callbacks capture this, so the server must be stopped before the members they use are
    // destroyed; the destructor does that through ServiceStop.
    server_ = std::make_unique<TReportServer>(
        config_, [this](const TTemplateFile& f, bool pdf, std::string* body) { return Render(f, pdf, body); },
        [this](const std::string& text) { EventLog(text); });
    if (const platform::Status s = server_->Start(); !s.ok()) throw std::runtime_error(s.message());
    EventLog("Report server started on " + config_.address + ":" + std::to_string(config_.port) +
             (config_.Tls() ? " (TLS)" : ""),
             LOG_INFO);
    return true;
  } catch (const std::exception& e) {
    // A start that fails at any step, the server's activation too, leaves nothing running.
    EventLog(e.what());
    ServiceStop();
    return false;
  }
}

// The server stops first, so no request is still rendering when the database closes. Works from
// any state, also after a start that failed before the server existed.
void TTrivokWebSrv::ServiceStop() {
  if (server_) server_->Stop();
  server_.reset();
  CloseDatabase();
}

void TTrivokWebSrv::ServicePause() {
  // The stopped server object is kept, which is what lets ServiceContinue start it again; after
  // ServiceStop it is gone and ServiceContinue returns false.
  if (server_) server_->Stop();
}

bool TTrivokWebSrv::ServiceContinue() {
  if (!server_) return false;
  if (const platform::Status s = server_->Start(); !s.ok()) {
    EventLog(s.message());
    return false;
  }
  return true;
}

bool TTrivokWebSrv::ServiceExecute() {
  for (;;) {
    std::deque<TServiceControl> waiting;
    {
      std::lock_guard<std::mutex> lock(control_mutex_);
      // Taking the whole queue under the lock lets the requests run without it, so RequestControl
      // does not wait for a slow pause or continue.
      waiting.swap(controls_);
    }
    for (TServiceControl c : waiting) {
      switch (c) {
        // Ends the loop and drops the rest of the batch: with Pause, Stop, Continue waiting, the
        // server is paused and the Continue is discarded. Closing the server and the database is
        // left to ServiceStop.
        case TServiceControl::Stop: return true;
        case TServiceControl::Pause: ServicePause(); break;
        case TServiceControl::Continue:
          if (!ServiceContinue()) return false;
          break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void TTrivokWebSrv::RequestControl(TServiceControl control) {
  std::lock_guard<std::mutex> lock(control_mutex_);
  controls_.push_back(control);
}

// ---- internal operations

bool TTrivokWebSrv::DatabaseOpen() { return myDatabase.Connected(); }

bool TTrivokWebSrv::ConnectDatabase() {
  if (myDatabase.Connected()) return true;
  try {
    const std::string dir = GetAppSubDir("Database");
    // An empty folder would let the engine take the working folder in its place.
    if (dir.empty()) throw std::runtime_error("The folder " + platform::JoinPath(app_dir_, "Database") +
                                              " does not exist and cannot be created");
    myDatabase.SetDirectory(dir);
    // The private folder is set before the session opens, and the table password is added to the
    // open session before the database opens.
    DBSession.SetPrivateDir(client::GetTempDir());
    DBSession.Open();
    DBSession.AddPassword(client::ReadConnectionSettings().TablePassword);
    myDatabase.Open();
  } catch (const std::exception& e) {
    EventLog(e.what());
    CloseDatabase();
  }
  // A failure has been logged and its half-open parts closed by now, so the connection state is
  // the answer.
  return myDatabase.Connected();
}

void TTrivokWebSrv::CloseDatabase() {
  try {
    // Closed from the inside out: the query uses the database, and the database uses the session.
    ExecQuery.Close();
    myDatabase.Close();
    DBSession.Close();
  } catch (const std::exception& e) {
    EventLog(e.what());
  }
}

bool TTrivokWebSrv::CheckDBVersion() {
  const platform::db::Variant v = ExecScalar(client::kDBVersionQuery);
  // Null stands for a failed query, an empty result and a stored null alike; each counts as a
  // failed check.
  if (v.IsNull()) return false;
  try {
    // The limit itself is too old: 4100 fails and 4101 passes.
    return v.AsInteger() > kMinimumDBVersion;
  } catch (const std::exception& e) {
    EventLog(e.what());
    return false;
  }
}

// Gives the first field of the first row. An error is logged and returned as Null, so callers
// cannot tell it from a missing row.
platform::db::Variant TTrivokWebSrv::ExecScalar(const std::string& SQL) {
  ++scalar_queries_;
  platform::db::Variant result = platform::db::Variant::Null();
  try {
    // Closes the query on every way out, exceptions included; the value has been put into result
    // before that.
    auto close = platform::ScopeGuard([&] { ExecQuery.Close(); });
    ExecQuery.Close();
    ExecQuery.SQL().SetText(SQL);
    ExecQuery.Open();
    if (ExecQuery.FieldCount() > 0) {
      ExecQuery.First();
      if (!ExecQuery.Eof()) result = ExecQuery.Fields()[0]->AsVariant();
    }
  } catch (const std::exception& e) {
    EventLog(e.what());
    result = platform::db::Variant::Null();
  }
  return result;
}

std::string TTrivokWebSrv::GetAppSubDir(const std::string& Name) {
  // Refusing anything but a plain path component keeps the folder directly below the program
  // folder.
  if (!platform::IsSafePathComponent(Name)) return "";
  const std::string dir = platform::JoinPath(app_dir_, Name);
  if (platform::IsDirectory(dir)) return dir;
  (void)platform::MakeFolder(dir, 0755);  // the check below tells
  // Looking again also accepts a folder that something else created in the meantime.
  return platform::IsDirectory(dir) ? dir : "";
}

// ---- reports

platform::Status TTrivokWebSrv::Render(const TTemplateFile& file, bool pdf, std::string* body) {
  std::lock_guard<std::mutex> lock(render_mutex_);
  QFile in(QString::fromStdString(file.path));
  if (!in.open(QIODevice::ReadOnly))
    return platform::Status::NotFound("Cannot read " + file.path + ": " + in.errorString().toStdString());
  ui::report::TReportTemplate t;
  QString error;
  if (!ui::report::ReadReportTemplate(in.readAll(), QString::fromStdString(file.name + kTemplateExtension), &t,
                                      &error))
    return platform::Status::InvalidArgument(error.toStdString());
  try {
    varnex::TVARNEXQuery query;
    // Declared after query, so it runs before the query is destroyed.
    auto close = platform::ScopeGuard([&] { query.Close(); });
    // The template's own query, as stored, and only a single SELECT.
    if (!t.query.trimmed().isEmpty() &&
        !ui::OpenReportQuery(t.query, DBSession.SessionName(), myDatabase.DatabaseName(), query))
      return platform::Status::InvalidArgument("The query of the report is no single SELECT statement");
    // The pages may read from the query while they are written, so query is declared first and
    // outlives them. The template is moved from here and must not be used afterwards. A report
    // without a query gets nullptr.
    ui::report::TReportPages pages(std::move(t), query.Active() ? &query : nullptr);
    QByteArray bytes;
    const bool ok = pdf ? ui::PagesToPdf(pages, pages.PageLayout(), &bytes, &error)
                        : ui::report::ReportHtml(pages, pages.PageLayout(), &bytes, &error);
    if (!ok) return platform::Status::IOError(error.toStdString());
    // The explicit size keeps zero bytes, which a PDF may contain. body is written on success
    // alone.
    body->assign(bytes.constData(), size_t(bytes.size()));
    return platform::Status::OK();
  } catch (const std::exception& e) {
    return platform::Status::IOError(e.what());
  }
}

}  // namespace reportserver
