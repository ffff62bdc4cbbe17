#include "scan/TrivokConsole.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "platform/machine.h"
#include "scan/BasicInfoSections.h"
#include "scan/ScanDispatcher.h"
#include "scan/ScanOutput.h"

namespace scan {
namespace {

bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string CurrentFolder() {
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof(buf)) == nullptr) return ".";
  return buf;
}

}  // namespace

std::string ScanFilePath(std::string folder, const std::string& machine_name) {
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder + "/" + machine_name + ".scan";
}

int RunTrivok(const std::vector<std::string>& args, std::istream& in, ScanOutput& out) {
  out.Line(std::string("trivok ") + kTrivokVersion + " - Trivok PC-Inventar-Scanner");
  std::string folder;
  if (args.empty()) {
    out.Line("");
    out.Line("Befehl: trivok Verzeichnis");
    out.Line("trivok /pfad/zum/ordner");
    out.Line("oder");
    out.Line("trivok /mnt/server/freigabe");
    out.Line("");
    out.Line("Press [Enter] to Scan ...");
    out.Line("Press [CTRL + C] to Exit ...");
    std::string line;
    std::getline(in, line);
    folder = CurrentFolder();
  } else {
    folder = args.front();
  }
  if (!IsFolder(folder)) {
    out.Line("Auf das Verzeichnis kann nicht zugegriffen werden, " + folder);
    return 1;
  }
  std::string machine;
  platform::Status s = platform::MachineName(&machine);
  if (!s.ok()) {
    out.Line(s.message());
    return 1;
  }
  const std::string path = ScanFilePath(folder, machine);

  ScanContext ctx(out);
  out.Line("Das System wird gescannt, dieser Vorgang kann etwas dauern.");
  out.Text("Start trivok ");
  RunScan(ctx, BuiltinScanOptions());
  out.Line(" Ok");
  return SaveScanFile(ctx.ScanStream, path, out) ? 0 : 1;
}

}  // namespace scan
