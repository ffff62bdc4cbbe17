// The update check's download: a 50 MB file from a local HTTPS server (Python's http.server
// with ssl, certificate by openssl req -x509) through HttpsDownload, beside `curl -o` of the
// same file from the same server. Both sides' times are printed; the target is ours within
// 10 % of curl's.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/UpdateCheck.h"

extern char** environ;

namespace {

constexpr std::size_t kFileSize = 50u << 20;

// The strings in args own the characters argv points into, so they have to live until the spawn
// returns. With started set, the call returns 0 at once and the caller owes the waitpid; otherwise
// it waits and gives the exit code, or -1 when the spawn failed or a signal ended the child.
int Run(std::vector<std::string> args, int out_fd = -1, pid_t* started = nullptr) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  if (started) {
    *started = pid;
    return 0;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct TServer {
  TServer() {
    char tmpl[] = "/tmp/trivok-update-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    std::filesystem::create_directories(dir + "/www/dl");
    {
      // The inner scope closes the stream, so the whole file is written out before the server
      // starts.
      std::ofstream out(dir + "/www/dl/TrivokSetup.bin", std::ios::binary);
      std::string block(1 << 20, '\0');
      // The multiplication binds before the shift, so each byte is bits 24 to 31 of the product: i
      // = 0 gives 0, i = 1 gives 0x9E.
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 2654435761u >> 24);
      // kFileSize is a multiple of the block, so 50 rounds write exactly the size the benchmarks
      // report as processed.
      for (std::size_t n = 0; n < kFileSize; n += block.size()) out << block;
    }
    cert = dir + "/cert.pem";
    Run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", dir + "/key.pem", "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
         "subjectAltName=IP:127.0.0.1"});
    int out[2];
    if (pipe(out) != 0) return;
    Run({"/usr/bin/python3", std::string(TRIVOK_SOURCE_DIR) + "/client/views/tests/fixtures/https_server.py",
         dir + "/www", cert, dir + "/key.pem", dir + "/requests.log"},
        out[1], &pid);
    // With the parent's write end closed, a server that exits without printing its port gives end
    // of file below instead of a read that blocks.
    close(out[1]);
    char buf[32] = {};
    if (read(out[0], buf, sizeof buf - 1) > 0) port = std::atoi(buf);
    close(out[0]);
    url = "https://127.0.0.1:" + std::to_string(port) + "/dl/TrivokSetup.bin";
  }
  ~TServer() {
    // pid stays 0 when the server was not started, and kill with 0 would signal the bench's own
    // process group.
    if (pid > 0) {
      kill(pid, SIGTERM);
      // Waits for the server to end, so that it no longer uses the folder removed next.
      waitpid(pid, nullptr, 0);
    }
    std::filesystem::remove_all(dir);
  }
  std::string dir, cert, url;
  pid_t pid = 0;
  int port = 0;
};

// Built by the first benchmark that asks, before its timed loop, then shared by both.
TServer& Server() {
  static TServer server;
  return server;
}

void BM_Download_Ours(benchmark::State& state) {
  TServer& s = Server();
  client::TUpdateSettings settings;
  settings.CAFile = s.cert;
  const std::string out = s.dir + "/ours.bin";
  for (auto _ : state) {
    client::TDownloadControl control;
    const std::string error = client::HttpsDownload(s.url, out, settings, control);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_Download_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_Download_Curl(benchmark::State& state) {
  TServer& s = Server();
  const std::string out = s.dir + "/curl.bin";
  for (auto _ : state) {
    if (Run({"/usr/bin/curl", "-s", "--cacert", s.cert, "-o", out, s.url}) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}
// Real time is needed for the comparison: curl works in a child process, whose CPU time is not the
// bench's own.
BENCHMARK(BM_Download_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
