// Helpers of the client core's tests: environment variables for one scope, running a test
// program and reading a shell tool's answer.
#pragma once

#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/tests/deadline.h"

extern char** environ;

namespace client::testing {

// Sets (or, with nullopt, removes) an environment variable until the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_.c_str(), old_->c_str(), 1);
    else unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Runs a program with the given arguments (argv[0] is the program) and the current
// environment; its exit code, or -1 when it could not start or did not exit normally.
inline int RunChild(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  const int status = platform::testing::WaitChild(pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The first line a fixed command prints (the command holds no outside input).
inline std::string FirstLineOf(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    int c;
    while ((c = std::fgetc(p)) != EOF && c != '\n') out += static_cast<char>(c);
    pclose(p);
  }
  return out;
}

// The permission bits of a path; -1 when it does not exist.
inline int ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// A program of the test folder.
inline std::string TestProgram(const char* name) {
  return std::string(TRIVOK_BINARY_DIR) + "/tests/" + name;
}

}  // namespace client::testing
