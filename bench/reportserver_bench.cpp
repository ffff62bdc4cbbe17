// The report web server over a database of 1,000 items: a report page per request through
// the service's HTTP side (1 and 8 connections, keep-alive), the render alone, and python3's
// http.server handing out the same rendered bytes from disk as the floor of the HTTP cost.
// The load comes from cpp-httplib's client in the benchmark's threads. Runs offscreen; never
// part of the test suite.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/tests/loopback.h"
#include "reportserver/TrivokWebSrv.h"

namespace {

constexpr int kItems = 1000;

struct TSetup {
  std::string app;
  int port = 0, python_port = 0;
  pid_t python = -1;
  std::unique_ptr<reportserver::TTrivokWebSrv> srv;
  reportserver::TTemplateFile file;

  TSetup() {
    char tmpl[] = "/tmp/reportserver-bench-XXXXXX";
    app = mkdtemp(tmpl);
    std::filesystem::create_directories(app + "/Database");
    std::filesystem::create_directories(app + "/Reports");
    std::filesystem::create_directories(app + "/static/report");
    {
      std::ofstream sql(app + "/items.sql");
      sql << "CREATE TABLE DBVERSION (TRIVOKDBVER INTEGER);\nINSERT INTO DBVERSION VALUES (5200);\n"
             "CREATE TABLE ITEMS (NAME VARCHAR(40), QTY INTEGER);\n";
      for (int i = 0; i < kItems; ++i)
        sql << "INSERT INTO ITEMS VALUES ('Notebook " << i + 1 << "', " << i % 17 << ");\n";
    }
    if (std::system((TRIVOK_BINARY_DIR "/bin/varnexsql " + app + "/Database < " + app + "/items.sql > /dev/null").c_str()) != 0)
      std::abort();
    std::ofstream(app + "/Reports/Items.rep")
        << "{\"format\":\"Trivok Report\",\"version\":1,\"name\":\"Items\",\"title\":\"Items\","
           "\"query\":\"SELECT NAME, QTY FROM ITEMS\",\"page\":{\"size\":\"A4\",\"orientation\":\"portrait\","
           "\"margins\":[10,10,10,10]},\"bands\":[{\"kind\":\"MasterData\",\"height\":6,\"objects\":["
           "{\"type\":\"Text\",\"x\":0,\"y\":0,\"w\":80,\"h\":5,\"text\":\"[NAME]\"},"
           "{\"type\":\"Text\",\"x\":90,\"y\":0,\"w\":30,\"h\":5,\"text\":\"[QTY]\"}]}]}";
    port = platform::testing::FreeLoopbackPort();
    std::ofstream(app + "/config.xml") << "<ulvaro><server port=\"" << port
                                       << "\"/><reports folder=\"Reports\"/></ulvaro>";
    srv = std::make_unique<reportserver::TTrivokWebSrv>(app);
    srv->OnEventLog = [](const std::string&) {};
    if (!srv->ServiceStart()) std::abort();
    file = {"Items", app + "/Reports/Items.rep"};
    std::string html;
    if (!srv->Render(file, false, &html).ok()) std::abort();
    std::ofstream(app + "/static/report/Items", std::ios::binary) << html;
    python_port = platform::testing::FreeLoopbackPort();
    python = fork();
    if (python == 0) {
      const std::string p = std::to_string(python_port), dir = app + "/static";
      freopen("/dev/null", "w", stderr);
      execlp("python3", "python3", "-m", "http.server", p.c_str(), "--bind", "127.0.0.1", "--directory", dir.c_str(),
             nullptr);
      _exit(127);
    }
    httplib::Client probe("127.0.0.1", python_port);
    for (int i = 0; i < 500 && !probe.Get("/report/Items"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~TSetup() {
    srv.reset();
    if (python > 0) {
      kill(python, SIGTERM);
      waitpid(python, nullptr, 0);
    }
    std::filesystem::remove_all(app);
  }
};

TSetup& Setup() {
  static TSetup s;
  return s;
}

void Requests(benchmark::State& state, int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  size_t bytes = 0;
  for (auto _ : state) {
    auto res = client.Get("/report/Items");
    if (!res || res->status != 200) {
      state.SkipWithError("request failed");
      break;
    }
    bytes += res->body.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(int64_t(bytes));
}

void BM_ReportPage_Ulvaro(benchmark::State& state) { Requests(state, Setup().port); }
void BM_ReportPage_PythonStatic(benchmark::State& state) { Requests(state, Setup().python_port); }

void BM_ReportRender_Html(benchmark::State& state) {
  std::string body;
  for (auto _ : state)
    if (!Setup().srv->Render(Setup().file, false, &body).ok()) state.SkipWithError("render failed");
  state.SetItemsProcessed(state.iterations());
}

void BM_ReportRender_Pdf(benchmark::State& state) {
  std::string body;
  for (auto _ : state)
    if (!Setup().srv->Render(Setup().file, true, &body).ok()) state.SkipWithError("render failed");
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ReportRender_Html)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportRender_Pdf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportPage_Ulvaro)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportPage_PythonStatic)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  Setup();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
