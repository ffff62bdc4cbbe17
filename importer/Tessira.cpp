/*
 * Runs the console import from the arguments to the exit status. RunTessira connects through TDM,
 * lists the folder's scan files and hands them to ImportScanFiles, which writes one file while a
 * second thread reads the next. Outcomes go to the output as stamped lines, and one rejected or
 * kept file is enough for status 1. Exceptions end in RunTessira as one line with class name and
 * message.
 */
#include "importer/Tessira.h"

#include <sys/stat.h>

#include <ctime>
#include <thread>
#include <exception>
#include <typeinfo>
#include <cxxabi.h>

#include "client/ImportData.h"
#include "client/ScanFiles.h"
#include "importer/ImportData.h"
#include "platform/db/sysutils.h"
#include "platform/scope_guard.h"

namespace tessira {
namespace {

constexpr const char* kUsage[] = {
    "Malvorn Trivok Import 5.5.0.0",
    "",
    "Params:",
    "        [Path] or [\"Path\"] [DBServer]",
    "Example:",
    "        tessira /Scans",
    "",
    "Press return to exit",
};

// Seconds on the monotonic clock, so setting the system time during an import does not distort its
// duration; only differences mean anything.
double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The class name of an exception without namespaces.
std::string ClassNameOf(const std::exception& e) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : typeid(e).name();
  std::free(demangled);
  // Cuts after the last "::", so platform::db::Exception is printed as Exception.
  const size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

}  // namespace

std::string FolderArgument(std::string text) {
  // The size check keeps a lone quote as it is. Quotes go first, so the separator inside them is
  // found: "/a/b/" in quotes becomes /a/b, while /a/b// loses just one slash.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  if (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return text;
}

void ConsoleLog(std::FILE* out, const std::string& text) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  std::fprintf(out, "[%s] %s\n", stamp, text.c_str());
  std::fflush(out);
}

bool ImportScanFiles(client::TIDM& import, const std::vector<std::string>& files, std::FILE* out) {
  bool all = true;
  import.OnLog = [out](const std::string& text) { ConsoleLog(out, text); };
  // The next file is read and parsed on a second thread while the current one is written.
  client::TScanRead reads[2];
  std::thread next;
  // Destroying a joinable thread ends the program, so an exception from the import must still join
  // it. Declared after reads and next, the guard runs before either is destroyed.
  auto join = platform::ScopeGuard([&] {
    if (next.joinable()) next.join();
  });
  const std::size_t cap = import.MaxInflatedSize;
  if (!files.empty()) reads[0].Read(files[0], cap);
  for (std::size_t i = 0; i < files.size(); ++i) {
    // The two slots take turns: file 0 is imported from reads[0] while file 1 is read into
    // reads[1], then file 2 goes into reads[0]. The join after the import makes the next slot
    // complete before it is used, and leaves next free for another thread.
    client::TScanRead& read = reads[i % 2];
    if (i + 1 < files.size()) next = std::thread([&read = reads[(i + 1) % 2], &file = files[i + 1], cap] { read.Read(file, cap); });
    const std::string& file = files[i];
    // Timed from here, the logged duration leaves out the time spent reading ahead.
    const double start = Now();
    const client::TScanFileResult r = client::ImportScanFile(import, read);
    if (next.joinable()) next.join();
    switch (r.Outcome) {
      // A file that no longer exists, as when another importer took it, is neither logged nor
      // counted as a failure.
      case client::TScanFileResult::Gone:
        break;
      case client::TScanFileResult::Imported: {
        ConsoleLog(out, client::ImportLogLine(file, Now() - start));
        break;
      }
      case client::TScanFileResult::Rejected:
        ConsoleLog(out, r.Message);
        ConsoleLog(out, "Rejected " + file + ", moved to " + r.RejectedAs);
        all = false;
        break;
      case client::TScanFileResult::Kept:
        ConsoleLog(out, r.Message);
        all = false;
        break;
    }
  }
  return all;
}

int RunTessira(const std::vector<std::string>& args, std::FILE* in, std::FILE* out) {
  if (args.empty()) {
    for (const char* line : kUsage) std::fprintf(out, "%s\n", line);
    std::fflush(out);
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n') {
    }
    return 0;
  }
  const std::string folder = FolderArgument(args[0]);
  // Only exactly two arguments name a server; with three, the import is local.
  const std::string host = args.size() == 2 ? args[1] : std::string();
  try {
    TDM dm;
    if (!dm.InitTessira(host)) {
      std::fprintf(out, "Error, can not connect to Database..\n");
      return 1;
    }
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      std::fprintf(out, "Error, %s not found..\n", folder.c_str());
      return 1;
    }
    std::vector<std::string> files;
    client::ListScanFiles(folder, &files);
    const bool ok = ImportScanFiles(dm.Import(), files, out);
    files.clear();
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(out, "%s: %s\n", ClassNameOf(e).c_str(), e.what());
    return 1;
  }
}

}  // namespace tessira
