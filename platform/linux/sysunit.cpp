#include "platform/sysunit.h"

#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/paths.h"

extern char** environ;

namespace platform {
namespace {

bool HasControl(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// One ExecStart word: quoted, with "\", quote, "%" and "$" escaped for systemd.
std::string ExecWord(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '%') out += '%';
    if (c == '$') out += '$';
    out += c;
  }
  return out + "\"";
}

Status RunSystemctl(std::vector<std::string> args) {
  args.insert(args.begin(), "systemctl");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, "systemctl", nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return Status::FromErrno(rc, "systemctl");
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return Status::IOError("systemctl " + args[1] + " failed");
  return Status::OK();
}

}  // namespace

std::string SystemUnitDir() { return "/etc/systemd/system"; }

Status RenderServiceUnit(const ServiceUnit& unit, std::string* text) {
  if (!IsSafePathComponent(unit.name)) return Status::InvalidArgument("Bad unit name");
  if (unit.exec_path.empty() || unit.exec_path.front() != '/')
    return Status::InvalidArgument("The program path is not absolute");
  std::vector<const std::string*> fields = {&unit.description, &unit.exec_path, &unit.type,
                                            &unit.restart, &unit.wanted_by};
  for (const std::string& a : unit.args) fields.push_back(&a);
  for (const std::string& l : unit.service_lines) fields.push_back(&l);
  for (const std::string* f : fields)
    if (HasControl(*f)) return Status::InvalidArgument("A unit field holds a control character");
  std::string exec = ExecWord(unit.exec_path);
  for (const std::string& a : unit.args) exec += " " + ExecWord(a);
  std::string t = "[Unit]\nDescription=" + unit.description + "\nAfter=network-online.target\n" +
                  "Wants=network-online.target\n\n[Service]\nType=" + unit.type +
                  "\nExecStart=" + exec + "\nRestart=" + unit.restart + "\n";
  for (const std::string& l : unit.service_lines) t += l + "\n";
  t += "\n[Install]\nWantedBy=" + unit.wanted_by + "\n";
  *text = std::move(t);
  return Status::OK();
}

Status InstallServiceUnit(const ServiceUnit& unit, const std::string& dir, bool run_systemctl) {
  std::string text;
  Status s = RenderServiceUnit(unit, &text);
  if (!s.ok()) return s;
  std::string path = JoinPath(dir, unit.name + ".service");
  std::string tmp = path + ".tmp";
  unlink(tmp.c_str());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return Status::FromErrno(errno, tmp);
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            fsync(fd) == 0;
  int err = errno;
  close(fd);
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    if (ok) err = errno;
    unlink(tmp.c_str());
    return Status::FromErrno(err, path);
  }
  if (!run_systemctl) return Status::OK();
  s = RunSystemctl({"daemon-reload"});
  if (!s.ok()) return s;
  return RunSystemctl({"enable", unit.name + ".service"});
}

Status UninstallServiceUnit(const std::string& name, const std::string& dir, bool run_systemctl) {
  if (!IsSafePathComponent(name)) return Status::InvalidArgument("Bad unit name");
  Status disabled = run_systemctl ? RunSystemctl({"disable", name + ".service"}) : Status::OK();
  std::string path = JoinPath(dir, name + ".service");
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return Status::FromErrno(errno, path);
  if (run_systemctl) {
    Status s = RunSystemctl({"daemon-reload"});
    if (!s.ok()) return s;
  }
  return disabled;
}

bool HasServiceSwitch(int argc, char** argv, const char* name, bool backslash) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if ((a[0] == '-' || a[0] == '/' || (backslash && a[0] == '\\')) &&
        strcasecmp(a + 1, name) == 0)
      return true;
  }
  return false;
}

bool StartedBySystemd() {
  const char* id = std::getenv("INVOCATION_ID");
  return id != nullptr && *id != '\0';
}

}  // namespace platform
