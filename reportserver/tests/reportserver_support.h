// Helpers of the report web server tests: a scratch program folder with ulvaro, its
// database (made through the SQL shell varnexsql) and config.xml, the program as a child on
// a free loopback port, and command lines run with a deadline.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/deadline.h"
#include "platform/tests/loopback.h"
#include "platform/tests/test_support.h"

extern char** environ;

namespace reportserver::testing {

using platform::testing::ReadFileBytes;
using platform::testing::WriteFileBytes;

// Standard output of a shell command run with a 60 s limit; the exit code in *code.
inline std::string Command(const std::string& cmd, int* code = nullptr) {
  std::string out;
  FILE* p = popen(("timeout -k 5 60 " + cmd).c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  const int st = pclose(p);
  if (code) *code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

template <class F>
bool WaitUntil(F pred, std::chrono::milliseconds limit = platform::testing::kChildDeadline) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

// A program folder holding ulvaro, Database/, Reports/ and config.xml.
class TAppFolder {
 public:
  TAppFolder() : app_(tmp_.path() + "/app") {
    std::filesystem::create_directories(app_ + "/Database");
    std::filesystem::create_directories(app_ + "/Reports");
    const std::string exe = TRIVOK_BINARY_DIR "/bin/ulvaro";
    std::error_code ec;
    std::filesystem::create_hard_link(exe, Exe(), ec);
    if (ec) std::filesystem::copy_file(exe, Exe());
    port_ = platform::testing::FreeLoopbackPort();
  }
  const std::string& Path() const { return app_; }
  std::string Exe() const { return app_ + "/ulvaro"; }
  std::string Err() const { return ReadFileBytes(app_ + "/stderr.txt"); }
  int Port() const { return port_; }
  std::string Url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // The rows of SQL run through the SQL shell on the database ("|" between values).
  std::string Sql(const std::string& sql, int* code = nullptr) const {
    return Command(TRIVOK_BINARY_DIR "/bin/varnexsql " + app_ + "/Database \"" + sql + "\" 2>&1", code);
  }
  // DBVERSION with these rows (none: the table is left out), and ITEMS with three rows.
  void MakeDatabase(const std::vector<std::string>& versions, bool with_table = true) const {
    if (with_table) Sql("CREATE TABLE DBVERSION (TRIVOKDBVER INTEGER)");
    for (const std::string& v : versions) Sql("INSERT INTO DBVERSION VALUES (" + v + ")");
    Sql("CREATE TABLE ITEMS (NAME VARCHAR(40), QTY INTEGER)");
    Sql("INSERT INTO ITEMS VALUES ('Drucker <HP>', 2); INSERT INTO ITEMS VALUES ('Laptop & Dock', 7); "
        "INSERT INTO ITEMS VALUES ('Monitor', 11)");
  }
  void WriteTemplate(const std::string& name, const std::string& query) const {
    WriteFileBytes(app_ + "/Reports/" + name + ".rep",
                   "{\"format\":\"Trivok Report\",\"version\":1,\"name\":\"" + name + "\",\"title\":\"" + name +
                       "\",\"query\":\"" + query +
                       "\",\"page\":{\"size\":\"A4\",\"orientation\":\"portrait\",\"margins\":[10,10,10,10]},"
                       "\"bands\":[{\"kind\":\"MasterData\",\"height\":8,\"objects\":["
                       "{\"type\":\"Text\",\"x\":0,\"y\":0,\"w\":80,\"h\":6,\"text\":\"[NAME]\"},"
                       "{\"type\":\"Text\",\"x\":90,\"y\":0,\"w\":30,\"h\":6,\"text\":\"[QTY]\"}]}]}");
  }
  // config.xml with the server element's address and the free port, and further elements.
  void WriteConfig(const std::string& more = "", const std::string& address = "127.0.0.1") const {
    WriteFileBytes(app_ + "/config.xml", "<?xml version=\"1.0\"?>\n<ulvaro>\n  <server address=\"" + address +
                                             "\" port=\"" + std::to_string(port_) +
                                             "\"/>\n  <reports folder=\"Reports\"/>\n" + more + "</ulvaro>\n");
  }

  // Starts ulvaro with its stderr in stderr.txt.
  pid_t Start() {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, (app_ + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string exe = Exe();
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    pid_ = pid;
    return pid;
  }
  // Starts it and waits until it serves; false (the child reaped) when it ended instead.
  bool StartServing() {
    if (Start() < 0) return false;
    int status = 0;
    const bool up = WaitUntil([&] {
      return Err().find("Report server started") != std::string::npos || waitpid(pid_, &status, WNOHANG) == pid_;
    });
    if (up && Err().find("Report server started") != std::string::npos) return true;
    pid_ = -1;
    return false;
  }
  // The exit status of the child (killed at the deadline).
  int Wait() {
    const int st = platform::testing::WaitChild(pid_);
    pid_ = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  // SIGTERM, then its exit code.
  int Stop() {
    kill(pid_, SIGTERM);
    return Wait();
  }
  pid_t Pid() const { return pid_; }
  ~TAppFolder() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  platform::testing::TempDir tmp_;
  std::string app_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// curl's output for a URL with further options; its HTTP code in *http when given.
inline std::string Curl(const std::string& args, int* http = nullptr, int* code = nullptr) {
  const std::string out = Command("curl -s --max-time 20 -w '\\n%{http_code}' " + args, code);
  const size_t nl = out.rfind('\n');
  if (http) *http = nl == std::string::npos ? 0 : std::atoi(out.c_str() + nl + 1);
  return nl == std::string::npos ? out : out.substr(0, nl);
}

}  // namespace reportserver::testing
