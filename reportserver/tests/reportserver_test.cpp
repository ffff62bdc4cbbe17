// The report web server: config.xml, the start outcomes, the reports over HTTP and PDF, the
// accounts and TLS, pause, continue and stop, and the unit. ulvaro runs as a child on a free
// loopback port, with curl as its client.
#include <gtest/gtest.h>

#include <QImage>

#include <set>

#include "reportserver/ReportRoutes.h"
#include "reportserver/TrivokWebSrv.h"
#include "reportserver/WebConfig.h"
#include "reportserver/WebServiceInstall.h"
#include "reportserver/tests/reportserver_support.h"

namespace reportserver {
namespace {

using testing::Curl;
using testing::Command;
using testing::TAppFolder;
using testing::WaitUntil;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---- config.xml

TEST(WebConfig, ReadsItsFileAndRefusesAnythingElse) {
  const std::string head = "<?xml version=\"1.0\"?><ulvaro>";
  const std::string serve = "<server port=\"8087\"/><reports folder=\"Reports\"/>";
  // A well-formed account: two bytes of salt and sixteen of hash (32 hex digits). A hash of one
  // byte is refused further down.
  const std::string account = "<account name=\"u\" iterations=\"10\" salt=\"0a0b\" hash=\"" + std::string(32, 'a') + "\"/>";
  const std::string tls = "<tls certificate=\"c.pem\" key=\"/etc/k.pem\"/>";
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  };
  // Accepted files come first, then refused ones with a part of the expected reason. The port runs
  // from 1 to 65535: both ends are taken, 0 and 65536 are not. A name with a colon could not log
  // in, as HTTP Basic authentication ends the name at the first colon. The last three listen
  // beyond loopback without an account, without TLS or without both.
  const Case cases[] = {
      {head + serve + "</ulvaro>", ""},
      {head + "<!-- note -->" + serve + account + tls + "</ulvaro>", ""},
      {head + "<server address=\"0.0.0.0\" port=\"1\"/><reports folder=\"R\"/>" + account + tls + "</ulvaro>", ""},
      {head + "<server address=\"::1\" port=\"65535\"/><reports folder=\"R\"/></ulvaro>", ""},
      {"", "line 1"},
      {"<?xml version=\"1.0\"?><other/>", "<ulvaro>"},
      {"<ulvaro>", "line"},
      {head + "<reports folder=\"R\"/></ulvaro>", "<server> missing"},
      {head + "<server port=\"1\"/></ulvaro>", "<reports> missing"},
      {head + "<server port=\"0\"/><reports folder=\"R\"/></ulvaro>", "port"},
      {head + "<server port=\"65536\"/><reports folder=\"R\"/></ulvaro>", "port"},
      {head + "<server port=\"80x\"/><reports folder=\"R\"/></ulvaro>", "port"},
      {head + "<server address=\"example.org\" port=\"1\"/><reports folder=\"R\"/></ulvaro>", "no IP address"},
      {head + serve + "<server port=\"2\"/></ulvaro>", "twice"},
      {head + serve + "<cache size=\"1\"/></ulvaro>", "unknown element"},
      {head + "<server port=\"1\" sql=\"x\"/><reports folder=\"R\"/></ulvaro>", "unknown attribute"},
      {head + serve + "<account name=\"u\"/></ulvaro>", "missing"},
      {head + serve + account + account + "</ulvaro>", "twice"},
      {head + serve + "<account name=\"a:b\" iterations=\"1\" salt=\"00\" hash=\"" + std::string(32, '0') + "\"/></ulvaro>",
       "account name"},
      {head + serve + "<account name=\"u\" iterations=\"1\" salt=\"0g\" hash=\"" + std::string(32, '0') + "\"/></ulvaro>",
       "salt"},
      {head + serve + "<account name=\"u\" iterations=\"1\" salt=\"00\" hash=\"00\"/></ulvaro>", "hash"},
      {head + serve + "<account name=\"u\" iterations=\"0\" salt=\"00\" hash=\"" + std::string(32, '0') + "\"/></ulvaro>",
       "iterations"},
      {head + serve + "<tls certificate=\"c.pem\"/></ulvaro>", "missing"},
      {head + serve + "text</ulvaro>", "unexpected text"},
      {"<!DOCTYPE u [<!ENTITY e \"x\">]>" + head + serve + "</ulvaro>", "DTD"},
      // The safe form: another address than loopback needs an account and TLS.
      {head + "<server address=\"0.0.0.0\" port=\"1\"/><reports folder=\"R\"/></ulvaro>", "needs at least one account"},
      {head + "<server address=\"0.0.0.0\" port=\"1\"/><reports folder=\"R\"/>" + account + "</ulvaro>",
       "needs at least one account and a TLS certificate"},
      {head + "<server address=\"192.168.1.2\" port=\"1\"/><reports folder=\"R\"/>" + tls + "</ulvaro>",
       "needs at least one account"},
  };
  for (const Case& c : cases) {
    TWebConfig config;
    const platform::Status s = ParseWebConfig(QByteArray::fromStdString(c.text), "/app", &config);
    if (c.error.empty()) {
      EXPECT_TRUE(s.ok()) << c.text << ": " << s.message();
    } else {
      EXPECT_FALSE(s.ok()) << c.text;
      EXPECT_TRUE(Contains(s.message(), c.error)) << c.text << ": " << s.message();
    }
  }
  TWebConfig config;
  ASSERT_TRUE(ParseWebConfig(QByteArray::fromStdString(head + serve + tls + "</ulvaro>"), "/app", &config).ok());
  EXPECT_EQ(config.address, "127.0.0.1");
  // Relative paths are joined to the program folder passed in, so Reports becomes /app/Reports;
  // the absolute key path stays as it is.
  EXPECT_EQ(config.report_folder, "/app/Reports");
  EXPECT_EQ(config.tls_certificate, "/app/c.pem");
  EXPECT_EQ(config.tls_key, "/etc/k.pem");
}

// Reads the config.xml in the build's bin folder but passes /app as the program folder, so the
// result also shows that relative paths follow app_dir and not the place of the file.
TEST(WebConfig, TheBuildsDefaultFileIsLoopbackWithoutAccounts) {
  TWebConfig config;
  const platform::Status s = LoadWebConfig(TRIVOK_BINARY_DIR "/bin/config.xml", "/app", &config);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(config.address, "127.0.0.1");
  EXPECT_EQ(config.report_folder, "/app/Reports");
  EXPECT_TRUE(config.accounts.empty());
  EXPECT_FALSE(config.Tls());
}

// ---- routes

TEST(ReportRoutes, NamesComeOnlyFromTheFolderListing) {
  TAppFolder app;
  app.WriteTemplate("Items", "");
  app.WriteTemplate("Zeta A", "");
  // Four entries that must not be listed: a hidden file, another extension, a symbolic link, which
  // could lead out of the folder, and a directory with a matching name.
  testing::WriteFileBytes(app.Path() + "/Reports/.hidden.rep", "{}");
  testing::WriteFileBytes(app.Path() + "/Reports/notes.txt", "x");
  std::filesystem::create_symlink(app.Path() + "/config.xml", app.Path() + "/Reports/link.rep");
  std::filesystem::create_directories(app.Path() + "/Reports/dir.rep");
  const auto listing = ListTemplates(app.Path() + "/Reports");
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[0].name, "Items");
  EXPECT_EQ(listing[1].name, "Zeta A");
  EXPECT_EQ(listing[1].path, app.Path() + "/Reports/Zeta A.rep");
  struct Case {
    std::string path;
    TRouteKind kind;
  };
  // Names are compared as a whole and with their case, without the extension, so items, Items.rep
  // and Items/ find nothing. /report/link and /report/../config fail in the same way: no such name
  // is in the listing.
  const Case cases[] = {
      {"/", TRouteKind::List},          {"/report/Items", TRouteKind::Report}, {"/report/Zeta A", TRouteKind::Report},
      {"/report/items", TRouteKind::NotFound}, {"/report/../config", TRouteKind::NotFound},
      {"/report/Items.rep", TRouteKind::NotFound}, {"/report/link", TRouteKind::NotFound},
      {"/report/", TRouteKind::NotFound}, {"/report/Items/", TRouteKind::NotFound}, {"//", TRouteKind::NotFound},
      {"/Reports/Items.rep", TRouteKind::NotFound}, {"", TRouteKind::NotFound},
  };
  for (const Case& c : cases) {
    const TRoute r = Route(c.path, listing);
    EXPECT_EQ(r.kind, c.kind) << c.path;
    if (r.kind == TRouteKind::Report) {
      // substr(7) cuts off "/report": "/report/Items" leaves "/Items", and the path ends in
      // /Reports/Items.rep.
      EXPECT_EQ(r.file->path, app.Path() + "/Reports" + c.path.substr(7) + ".rep");
    }
  }
  EXPECT_TRUE(Contains(TemplateListPage(listing), "<a href=\"/report/Zeta%20A\">Zeta A</a>"));
}

// ---- the program: start outcomes

TEST(Ulvaro, StartOutcomes) {
  struct Case {
    const char* name;
    std::vector<std::string> versions;
    bool table;
    std::vector<std::string> messages;  // on stderr, in this order; empty: it serves
  };
  // The version must be above 4100: 4101 serves here and 5200 in a later test, while 4100, NULL
  // and an empty table end in Version Error. A missing table first logs the engine's own message.
  const Case cases[] = {
      {"4101", {"4101"}, true, {}},
      {"4100 and 4000", {"4100", "4000"}, true, {"Version Error"}},
      {"NULL", {"NULL"}, true, {"Version Error"}},
      {"empty table", {}, true, {"Version Error"}},
      {"missing table", {}, false, {"'DBVERSION' does not exist", "Version Error"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TAppFolder app;
    app.MakeDatabase(c.versions, c.table);
    app.WriteTemplate("Items", "SELECT NAME, QTY FROM ITEMS");
    app.WriteConfig();
    if (c.messages.empty()) {
      ASSERT_TRUE(app.StartServing()) << app.Err();
      int http = 0;
      EXPECT_TRUE(Contains(Curl(app.Url(), &http), "<a href=\"/report/Items\">Items</a>"));
      EXPECT_EQ(http, 200);
      EXPECT_EQ(app.Stop(), 0);
      continue;
    }
    ASSERT_GT(app.Start(), 0);
    EXPECT_EQ(app.Wait(), 1);
    const std::string err = app.Err();
    size_t at = 0;
    for (const std::string& m : c.messages) {
      // Each search begins at the previous hit, which checks the order of the messages; once one
      // is missing, npos makes the later searches fail too.
      at = err.find(m, at);
      EXPECT_NE(at, std::string::npos) << m << " in " << err;
    }
    EXPECT_FALSE(Contains(err, "Report server started"));
  }
}

TEST(Ulvaro, AFailingDatabaseConfigOrPortFailsTheStart) {
  const int busy = platform::testing::FreeLoopbackPort();
  struct Case {
    const char* name;
    // Runs after a valid database and config.xml are in place, so each case fails for the one
    // thing it changes.
    std::function<void(TAppFolder&)> spoil;
    std::string message;
  };
  const Case cases[] = {
      {"a file in place of Database",
       [](TAppFolder& a) {
         std::filesystem::remove_all(a.Path() + "/Database");
         testing::WriteFileBytes(a.Path() + "/Database", "x");
       },
       "DB Connect failed"},
      {"no config.xml", [](TAppFolder& a) { std::filesystem::remove(a.Path() + "/config.xml"); }, "config.xml"},
      {"a bad config.xml", [](TAppFolder& a) { testing::WriteFileBytes(a.Path() + "/config.xml", "<ulvaro>"); },
       "config.xml"},
      {"0.0.0.0 without an account or a certificate", [](TAppFolder& a) { a.WriteConfig("", "0.0.0.0"); },
       "needs at least one account and a TLS certificate"},
      {"a certificate that does not load",
       [](TAppFolder& a) { a.WriteConfig("<tls certificate=\"none.pem\" key=\"none.key\"/>"); }, "none.pem"},
      {"a port in use",
       [busy](TAppFolder& a) {
         testing::WriteFileBytes(a.Path() + "/config.xml",
                                 "<ulvaro><server port=\"" + std::to_string(busy) +
                                     "\"/><reports folder=\"Reports\"/></ulvaro>");
       },
       "Cannot listen on 127.0.0.1:" + std::to_string(busy)},
  };
  // The busy port: a listener of this process.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Bound before the first case and closed after the last, so the port stays taken whenever the
  // program is started. SOCK_CLOEXEC keeps the started children from inheriting the socket.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(busy));
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TAppFolder app;
    app.MakeDatabase({"4101"});
    app.WriteConfig();
    c.spoil(app);
    ASSERT_GT(app.Start(), 0);
    EXPECT_EQ(app.Wait(), 1);
    EXPECT_TRUE(Contains(app.Err(), c.message)) << app.Err();
    EXPECT_FALSE(Contains(app.Err(), "Report server started"));
  }
  close(fd);
}

// ---- the program: reports

TEST(Ulvaro, ServesTheTemplatesRowsAsHtmlAndPdfAndNothingOutsideTheListing) {
  TAppFolder app;
  app.MakeDatabase({"5200"});
  app.WriteTemplate("Items", "SELECT NAME, QTY FROM ITEMS ORDER BY NAME");
  app.WriteTemplate("Wipe", "DELETE FROM ITEMS");
  // A template by its extension, but one folder above Reports, so only its place keeps it from
  // being served.
  testing::WriteFileBytes(app.Path() + "/secret.rep", "{}");
  app.WriteConfig();
  ASSERT_TRUE(app.StartServing()) << app.Err();

  // The expected rows come from the SQL shell and not from the server, in the order that the
  // template's query asks for.
  const std::string rows = app.Sql("SELECT NAME, QTY FROM ITEMS ORDER BY NAME");
  ASSERT_EQ(rows, "Drucker <HP>|2\nLaptop & Dock|7\nMonitor|11\n");
  int http = 0;
  const std::string html = Curl(app.Url("/report/Items"), &http);
  EXPECT_EQ(http, 200);
  // Each row's values, escaped, in the query's order.
  size_t at = 0;
  // The brackets in >2< match a digit only as the whole text of an element, not one inside a style
  // or a size. Searching on from the last hit checks the order of rows and columns.
  for (const char* v : {"Drucker &lt;HP&gt;", ">2<", "Laptop &amp; Dock", ">7<", "Monitor", ">11<"}) {
    at = html.find(v, at);
    EXPECT_NE(at, std::string::npos) << v;
  }
  EXPECT_FALSE(Contains(html, "<HP>"));

  const std::string pdf_path = app.Path() + "/items.pdf";
  Curl("-o " + pdf_path + " '" + app.Url("/report/Items?format=pdf") + "'", &http);
  EXPECT_EQ(http, 200);
  EXPECT_EQ(testing::ReadFileBytes(pdf_path).substr(0, 5), "%PDF-");
  const std::string text = Command("pdftotext -layout " + pdf_path + " -");
  for (const char* v : {"Drucker <HP>", "Laptop & Dock", "Monitor", "11"}) EXPECT_TRUE(Contains(text, v)) << v;

  // A request selects a template and nothing else: parameters change no byte.
  for (const char* extra : {"?sql=DELETE%20FROM%20ITEMS", "?filter=QTY%3D2", "?NAME=Monitor&where=1%3D0",
                            "?format=html&sql=SELECT%201"})
    EXPECT_EQ(Curl("'" + app.Url(std::string("/report/Items") + extra) + "'"), html) << extra;

  // Ways out of the folder, plain and percent-encoded, and real files under other paths.
  // --path-as-is keeps curl from resolving /../ itself, so the server receives the path as
  // written.
  for (const char* path : {"/report/..%2Fsecret", "/report/../secret", "/report/secret", "/report/Items.rep",
                           "/report/%2E%2E/config.xml", "/Reports/Items.rep", "/config.xml"}) {
    Curl("--path-as-is '" + app.Url(path) + "'", &http);
    EXPECT_EQ(http, 404) << path;
  }
  Curl("'" + app.Url("/report/Items?format=rtf") + "'", &http);
  EXPECT_EQ(http, 400);
  // A template whose query is no SELECT is refused and not run.
  Curl(app.Url("/report/Wipe"), &http);
  EXPECT_EQ(http, 500);
  EXPECT_EQ(app.Sql("SELECT COUNT(*) FROM ITEMS"), "3\n");
  EXPECT_TRUE(Contains(app.Err(), "Report Wipe: "));
  // A template that does not read, or one of the client's report places (its data comes from
  // a view, it has no query), fails with its message.
  testing::WriteFileBytes(app.Path() + "/Reports/Broken.rep", "{\"x\": 1}");
  // Both files arrive while the server runs. The answer 500 instead of 404 shows that the folder
  // is listed again after the start.
  std::filesystem::copy_file(TRIVOK_BINARY_DIR "/bin/Reports/Rep_1003.rep", app.Path() + "/Reports/Rep_1003.rep");
  for (const char* name : {"Broken", "Rep_1003"}) {
    Curl(app.Url(std::string("/report/") + name), &http);
    EXPECT_EQ(http, 500) << name;
  }
  EXPECT_TRUE(Contains(app.Err(), "Report Broken: Report template \"Broken.rep\""));
  EXPECT_TRUE(Contains(app.Err(), "Report Rep_1003: Report template \"Inventar Liste\""));

  // What a browser shows of the page is not blank.
  testing::WriteFileBytes(app.Path() + "/page.html", html);
  const std::string shot = app.Path() + "/page.png";
  // The page is opened from the saved file, so the check covers the HTML alone. If no screenshot
  // is written, the image is null and the test stops there.
  Command("chromium --headless --no-sandbox --disable-gpu --window-size=900,400 --screenshot=" + shot + " file://" +
      app.Path() + "/page.html >/dev/null 2>&1");
  QImage image(QString::fromStdString(shot));
  ASSERT_FALSE(image.isNull());
  std::set<QRgb> colors;
  // Every second pixel in both directions; an empty page would give one colour, while text adds
  // the shades of its edges.
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) colors.insert(image.pixel(x, y));
  EXPECT_GT(colors.size(), 3u);
  EXPECT_EQ(app.Stop(), 0);
}

// ---- the program: accounts and TLS

// The account's element with a hash made by the README's recipe (openssl kdf).
std::string AccountElement(const std::string& name, const std::string& password) {
  // The salt has 16 bytes and the derived key 32. Salt and round count must be the same in the
  // command and in the element, or the password will not match. The password goes into the shell
  // command as it is, so it must hold no character that the shell treats specially. openssl prints
  // the key as hex bytes with colons, which the reader takes.
  const std::string salt = "5a1b2c3d4e5f60718293a4b5c6d7e8f9";
  const std::string hash = Command("openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:" + password +
                               " -kdfopt hexsalt:" + salt + " -kdfopt iter:1000 PBKDF2");
  // Cut at the line break that openssl puts after the key; it would otherwise end up inside the
  // attribute.
  return "<account name=\"" + name + "\" iterations=\"1000\" salt=\"" + salt + "\" hash=\"" +
         hash.substr(0, hash.find('\n')) + "\"/>\n";
}

TEST(Ulvaro, AnAccountIsAskedOnEveryRequestAndAFailedLoginLoggedWithoutThePassword) {
  TAppFolder app;
  app.MakeDatabase({"4101"});
  app.WriteTemplate("Items", "SELECT NAME, QTY FROM ITEMS");
  app.WriteConfig(AccountElement("admin", "Geheim-42"));
  ASSERT_TRUE(app.StartServing()) << app.Err();
  struct Case {
    std::string credentials;
    int http;
  };
  const Case cases[] = {
      {"", 401},
      {"-u admin:Falsch-17", 401},
      {"-u nobody:Geheim-42", 401},
      {"-u admin:Geheim-42x", 401},
      {"-H 'Authorization: Basic !!!'", 401},
      {"-u admin:Geheim-42", 200},
  };
  for (const Case& c : cases) {
    for (const char* path : {"/", "/report/Items", "/report/none"}) {
      int http = 0;
      Curl(c.credentials + " '" + app.Url(path) + "'", &http);
      // The login is checked before the path: without it even /report/none gives 401, so the
      // answer does not tell which reports exist. With the right one that path gives 404 and the
      // other two 200.
      EXPECT_EQ(http, c.http == 200 && std::string(path) == "/report/none" ? 404 : c.http) << c.credentials << path;
    }
  }
  const std::string err = app.Err();
  EXPECT_TRUE(Contains(err, "Failed login of user \"admin\" from 127.0.0.1")) << err;
  EXPECT_TRUE(Contains(err, "Failed login of user \"nobody\"")) << err;
  EXPECT_FALSE(Contains(err, "Falsch-17"));
  // Covers the mistyped Geheim-42x too, as it contains this text.
  EXPECT_FALSE(Contains(err, "Geheim-42"));
  EXPECT_EQ(app.Stop(), 0);
}

TEST(Ulvaro, ServesOverTlsWithItsCertificate) {
  TAppFolder app;
  app.MakeDatabase({"4101"});
  app.WriteTemplate("Items", "SELECT NAME, QTY FROM ITEMS");
  int code = 0;
  // Self-signed and valid for a day. The address must be in subjectAltName, as curl checks the
  // host of the URL against it.
  Command("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
      "-keyout " + app.Path() + "/server.key -out " + app.Path() + "/server.crt 2>/dev/null",
      &code);
  ASSERT_EQ(code, 0);
  app.WriteConfig(AccountElement("admin", "Geheim-42") + "<tls certificate=\"server.crt\" key=\"server.key\"/>\n");
  ASSERT_TRUE(app.StartServing()) << app.Err();
  const std::string https = "https://127.0.0.1:" + std::to_string(app.Port());
  int http = 0;
  // --cacert makes curl trust this one certificate; without it the handshake fails and curl ends
  // with a code other than 0, as the next request checks.
  const std::string page = Curl("--cacert " + app.Path() + "/server.crt -u admin:Geheim-42 " + https + "/report/Items", &http);
  EXPECT_EQ(http, 200);
  EXPECT_TRUE(Contains(page, "Monitor"));
  // Not without the certificate's trust, and no clear text on the port.
  Curl("-u admin:Geheim-42 " + https + "/", &http, &code);
  EXPECT_NE(code, 0);
  Curl("-u admin:Geheim-42 " + app.Url(), &http);
  EXPECT_NE(http, 200);
  EXPECT_EQ(app.Stop(), 0);
}

// ---- the program: pause, continue, stop

TEST(Ulvaro, PauseClosesTheServerButNotTheDatabaseAndStopClosesBoth) {
  TAppFolder app;
  app.MakeDatabase({"4101"});
  app.WriteConfig();
  ASSERT_TRUE(app.StartServing()) << app.Err();
  // Built once, as the process stays the same through pause and continue. lsof lists its open
  // files, which shows whether the database is still open while the port is closed.
  const std::string lsof = "lsof -n -P -p " + std::to_string(app.Pid()) + " 2>/dev/null";
  const auto served = [&] {
    int http = 0, code = 0;
    Curl(app.Url(), &http, &code);
    return code == 0 && http == 200;
  };
  EXPECT_TRUE(served());
  kill(app.Pid(), SIGUSR1);
  // A signal is handled some time after kill returns, so the change is polled for and not checked
  // once.
  EXPECT_TRUE(WaitUntil([&] {
    int code = 0;
    Curl(app.Url(), nullptr, &code);
    return code == 7;  // connection refused
  }));
  EXPECT_TRUE(Contains(Command(lsof), app.Path() + "/Database/"));
  kill(app.Pid(), SIGUSR2);
  EXPECT_TRUE(WaitUntil(served));
  EXPECT_EQ(app.Stop(), 0);
  // The next start checks the version again.
  app.Sql("DELETE FROM DBVERSION; INSERT INTO DBVERSION VALUES (4100)");
  // Start truncates stderr.txt, so the error text read below comes from this second run alone.
  ASSERT_GT(app.Start(), 0);
  EXPECT_EQ(app.Wait(), 1);
  EXPECT_TRUE(Contains(app.Err(), "Version Error"));
}

// Uses the service object in this process, without signals or a child, so its counters and states
// can be read directly. ScalarQueries is 1 after the first start, still 1 after pause and
// continue, and 2 after a stop and a new start.
TEST(TrivokWebSrv, ContinuingRunsNoSecondVersionQueryAndAStartAfterAStopDoes) {
  TAppFolder app;
  app.MakeDatabase({"4101"});
  app.WriteConfig();
  std::vector<std::string> log;
  TTrivokWebSrv srv(app.Path());
  srv.OnEventLog = [&](const std::string& text) { log.push_back(text); };
  ASSERT_TRUE(srv.ServiceStart()) << (log.empty() ? "" : log.back());
  EXPECT_EQ(srv.ConfigFileName(), app.Path() + "/config.xml");
  EXPECT_EQ(srv.ScalarQueries(), 1);
  EXPECT_TRUE(srv.ServerActive());
  int http = 0;
  Curl(app.Url(), &http);
  EXPECT_EQ(http, 200);
  srv.ServicePause();
  EXPECT_FALSE(srv.ServerActive());
  EXPECT_TRUE(srv.DatabaseOpen());
  int code = 0;
  Curl(app.Url(), &http, &code);
  EXPECT_EQ(code, 7);
  ASSERT_TRUE(srv.ServiceContinue());
  EXPECT_TRUE(srv.ServerActive());
  Curl(app.Url(), &http);
  EXPECT_EQ(http, 200);
  EXPECT_EQ(srv.ScalarQueries(), 1);
  srv.ServiceStop();
  EXPECT_FALSE(srv.DatabaseOpen());
  EXPECT_FALSE(srv.ServerActive());
  ASSERT_TRUE(srv.ServiceStart());
  EXPECT_EQ(srv.ScalarQueries(), 2);
  // Control requests as the signals queue them; a stop ends ServiceExecute.
  srv.RequestControl(TServiceControl::Pause);
  srv.RequestControl(TServiceControl::Continue);
  srv.RequestControl(TServiceControl::Stop);
  // All three requests are queued before the loop begins. Stop only ends the loop: the server is
  // still active when ServiceExecute returns, and closing it and the database is left to
  // ServiceStop.
  EXPECT_TRUE(srv.ServiceExecute());
  EXPECT_TRUE(srv.ServerActive());
  EXPECT_EQ(srv.ScalarQueries(), 2);
  srv.ServiceStop();
}

// A new name is created and its full path returned. The empty string comes back where a file
// already has the name, where the name has a second level, and for .., which would leave the
// program folder.
TEST(TrivokWebSrv, GetAppSubDirCreatesOneLevelOrGivesEmpty) {
  TAppFolder app;
  TTrivokWebSrv srv(app.Path());
  EXPECT_EQ(srv.GetAppSubDir("Logs"), app.Path() + "/Logs");
  EXPECT_TRUE(std::filesystem::is_directory(app.Path() + "/Logs"));
  testing::WriteFileBytes(app.Path() + "/File", "x");
  EXPECT_EQ(srv.GetAppSubDir("File"), "");
  EXPECT_EQ(srv.GetAppSubDir("a/b"), "");
  EXPECT_EQ(srv.GetAppSubDir(".."), "");
}

// ---- the unit

TEST(WebServiceInstall, WritesAUnitThatSystemdAccepts) {
  platform::testing::TempDir dir;
  const std::string exe = TRIVOK_BINARY_DIR "/bin/ulvaro";
  // With run_systemctl false just the file is written and removed, so the test needs no running
  // systemd and no rights outside its scratch folder.
  ASSERT_TRUE(InstallWebService(exe, dir.path(), false).ok());
  const std::string unit = dir.path() + "/TrivokWebSrv.service";
  const std::string text = testing::ReadFileBytes(unit);
  EXPECT_TRUE(Contains(text, "Type=exec\n")) << text;
  EXPECT_TRUE(Contains(text, "ExecStart=\"" + exe + "\"\n")) << text;
  int code = 0;
  // verify also checks that the program named in ExecStart exists and is executable, hence the
  // real path above.
  const std::string out = Command("systemd-analyze verify " + unit + " 2>&1", &code);
  EXPECT_EQ(code, 0) << out;
  ASSERT_TRUE(UninstallWebService(dir.path(), false).ok());
  EXPECT_FALSE(std::filesystem::exists(unit));
}

TEST(WebServiceInstall, ProgramInstallsAndUninstallsItsUnit) {
  // Mounting in a private namespace usually needs root; the probe tries it with a command that
  // does nothing.
  if (std::system("unshare -m --propagation private true 2>/dev/null") != 0)
    GTEST_SKIP() << "no mount namespace here (needs root)";
  TAppFolder app;
  const std::string out = app.Path() + "/out";
  std::filesystem::create_directories(out);
  // An empty tmpfs covers the unit folder inside the private mount namespace, so the host's units
  // are neither seen nor changed. The copy and the listing go to the out folder, which outlives
  // the namespace. The exit code is that of the final ls, so what the two runs did is read from
  // the files. One switch is written /INSTALL and the other -uninstall, so both forms are tried.
  // The script stands between single quotes and must contain none.
  const std::string script = "mount -t tmpfs none /etc/systemd/system && " + app.Exe() +
                             " /INSTALL 2>/dev/null; cp /etc/systemd/system/TrivokWebSrv.service " + out +
                             "/unit 2>/dev/null; " + app.Exe() + " -uninstall 2>/dev/null; ls /etc/systemd/system > " +
                             out + "/left";
  int code = 0;
  Command("unshare -m --propagation private sh -c '" + script + "'", &code);
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(Contains(testing::ReadFileBytes(out + "/unit"), "ExecStart=\"" + app.Exe() + "\"\n"));
  EXPECT_EQ(testing::ReadFileBytes(out + "/left"), "");
}

}  // namespace
}  // namespace reportserver
