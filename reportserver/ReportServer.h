// The HTTP side of the report web server, on cpp-httplib (its OpenSSL server with TLS):
//   GET /                          the report folder's templates
//   GET /report/<name>             one template rendered as HTML
//   GET /report/<name>?format=pdf  the same as PDF
// Nothing else of a request is read: no other parameter, no body. With accounts configured
// every request needs HTTP Basic credentials of one of them (401 otherwise; a wrong password
// is logged with the user name and the peer, never the password).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/status.h"
#include "reportserver/ReportRoutes.h"
#include "reportserver/WebConfig.h"

namespace httplib {
class Server;
}

namespace reportserver {

// Renders one template; fills body (HTML or PDF bytes) or returns the error.
using TRenderFn = std::function<platform::Status(const TTemplateFile& file, bool pdf, std::string* body)>;
using TLogFn = std::function<void(const std::string& text)>;

class TReportServer {
 public:
  TReportServer(TWebConfig config, TRenderFn render, TLogFn log);
  ~TReportServer();
  TReportServer(const TReportServer&) = delete;
  TReportServer& operator=(const TReportServer&) = delete;

  // Loads the TLS certificate, binds the address and serves on a thread of its own. An error
  // (a certificate that does not load, a port in use) leaves nothing running.
  platform::Status Start();
  // Closes the listening socket and ends the open connections; no-op when not running.
  void Stop();
  bool Active() const { return server_ != nullptr; }

 private:
  TWebConfig config_;
  TRenderFn render_;
  TLogFn log_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
};

}  // namespace reportserver
