/*
 * Answers GET requests through one handler that checks the credentials, lists the folder, routes
 * the path and hands the chosen template to the render callback. Start binds the server before
 * storing it in server_, then waits until its loop runs; Stop reverses this, and Start may follow
 * again. The callbacks run on the HTTP library's worker threads, so they must cope with
 * overlapping calls.
 */
#include "reportserver/ReportServer.h"

#include <httplib.h>

#include <QByteArray>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace reportserver {
namespace {

constexpr const char* kRealm = "Basic realm=\"Trivok Reports\", charset=\"UTF-8\"";

// The user and password of a Basic header; false when there is none or it does not decode.
bool BasicCredentials(const httplib::Request& req, std::string* user, std::string* password) {
  const std::string header = req.get_header_value("Authorization");
  const std::string scheme = "Basic ";
  if (header.size() <= scheme.size() || strncasecmp(header.c_str(), scheme.c_str(), scheme.size()) != 0) return false;
  const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(header.substr(scheme.size())),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return false;
  const std::string text = decoded.decoded.toStdString();
  // The first colon splits the text, so a password may hold colons: "ann:x:y" gives the user "ann"
  // and the password "x:y".
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  *user = text.substr(0, colon);
  *password = text.substr(colon + 1);
  return true;
}

void Text(httplib::Response& res, int status, const char* text) {
  res.status = status;
  res.set_content(std::string(text) + "\n", "text/plain; charset=utf-8");
}

}  // namespace

TReportServer::TReportServer(TWebConfig config, TRenderFn render, TLogFn log)
    : config_(std::move(config)), render_(std::move(render)), log_(std::move(log)) {}

TReportServer::~TReportServer() { Stop(); }

platform::Status TReportServer::Start() {
  if (server_) return platform::Status::OK();
  std::unique_ptr<httplib::Server> server;
  if (config_.Tls()) {
    auto tls = std::make_unique<httplib::SSLServer>(config_.tls_certificate.c_str(), config_.tls_key.c_str());
    if (!tls->is_valid())
      return platform::Status::InvalidArgument("The TLS certificate " + config_.tls_certificate + " or its key " +
                                               config_.tls_key + " cannot be loaded");
    server = std::move(tls);
  } else {
    server = std::make_unique<httplib::Server>();
  }
  server->set_payload_max_length(64 * 1024);
  // One pattern takes every GET path, so the credentials are checked before routing and an unknown
  // path also gets 401 without them.
  server->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    if (!config_.accounts.empty()) {
      std::string user, password;
      const bool given = BasicCredentials(req, &user, &password);
      if (!given || !FindAccount(config_, user, password)) {
        // Browsers usually send a first request without credentials and wait for the challenge, so
        // only credentials that were sent and refused are logged.
        if (given) log_("Failed login of user \"" + LogSafe(user) + "\" from " + req.remote_addr);
        res.set_header("WWW-Authenticate", kRealm);
        return Text(res, 401, "Unauthorized");
      }
    }
    // The listing is read for every request, so the names are those of the folder now.
    const std::vector<TTemplateFile> listing = ListTemplates(config_.report_folder);
    // The route points into listing, a local of this handler that outlives the render call below.
    const TRoute route = Route(req.path, listing);
    if (route.kind == TRouteKind::NotFound) return Text(res, 404, "Not Found");
    if (route.kind == TRouteKind::List) return res.set_content(TemplateListPage(listing), "text/html; charset=utf-8");
    const std::string format = req.get_param_value("format");
    if (!format.empty() && format != "pdf" && format != "html") return Text(res, 400, "Unknown format");
    const bool pdf = format == "pdf";
    std::string body;
    if (const platform::Status s = render_(*route.file, pdf, &body); !s.ok()) {
      // The cause goes to the log; the client gets a fixed text.
      log_("Report " + LogSafe(route.file->name) + ": " + s.message());
      return Text(res, 500, "The report could not be rendered");
    }
    res.set_content(std::move(body), pdf ? "application/pdf" : "text/html; charset=utf-8");
  });
  // Cleared so that a bind failure which sets no errno is not reported with a stale one; it then
  // becomes a plain IOError.
  errno = 0;
  if (!server->bind_to_port(config_.address, config_.port)) {
    const int err = errno;
    const std::string where = "Cannot listen on " + config_.address + ":" + std::to_string(config_.port);
    return err ? platform::Status::FromErrno(err, where) : platform::Status::IOError(where);
  }
  server_ = std::move(server);
  // Set when the loop returns, so the wait below also ends if listening fails at once. The thread
  // shares ownership of the flag, which may be written long after Start has returned.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  thread_ = std::thread([s = server_.get(), ended] {
    s->listen_after_bind();
    *ended = true;
  });
  // Until it runs, a stop would not reach the listening loop.
  while (!server_->is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return platform::Status::OK();
}

void TReportServer::Stop() {
  if (!server_) return;
  // The thread uses a raw pointer to the server, so it must be joined before the server is
  // destroyed.
  server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

}  // namespace reportserver
