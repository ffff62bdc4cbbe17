/*
 * Lists the waiting scan files and imports chosen ones. Checked names and files picked in the
 * dialog both end in ImportFiles, which takes them in order through one TIDM and afterwards lists
 * the folder again.
 */
#include "client/views/ImportScan.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "client/ImportData.h"
#include "client/ScanFiles.h"
#include "platform/db/sysutils.h"

namespace client::views {

namespace fs = std::filesystem;

TfmImportScan::TfmImportScan(TDM& dm, IImportScanView& view)
    : dm_(dm), view_(view), scan_dir_(dm.AppPath + "/" + kScanFolderName) {}

TfmImportScan::~TfmImportScan() = default;

void TfmImportScan::acRefreshExecute() {
  std::error_code ec;
  if (!fs::is_directory(scan_dir_, ec)) return;
  std::vector<std::string> files;
  ListScanFiles(scan_dir_, &files);
  std::vector<std::string> names;
  names.reserve(files.size());
  // Only bare names reach the view, so acImportExecute has to put the folder back in front.
  for (const std::string& f : files) names.push_back(fs::path(f).filename().string());
  view_.SetFiles(names);
}

void TfmImportScan::acImportExecute() {
  std::vector<std::string> files;
  for (const std::string& name : view_.CheckedFiles()) files.push_back(scan_dir_ + "/" + name);
  ImportFiles(files);
}

void TfmImportScan::acOpenDialogExecute() {
  const std::vector<std::string> files = view_.ChooseFiles(scan_dir_);
  if (!files.empty()) ImportFiles(files);
}

int TfmImportScan::ImportFiles(const std::vector<std::string>& files) {
  // The destructor takes the hourglass off on every way out, exceptions included.
  struct TBusy {
    IImportScanView& view;
    explicit TBusy(IImportScanView& v) : view(v) { view.SetBusy(true); }
    ~TBusy() { view.SetBusy(false); }
  } busy(view_);
  int imported = 0;
  std::string error;
  try {
    std::unique_ptr<TIDM> import;
    for (const std::string& file : files) {
      std::error_code ec;
      if (!fs::exists(file, ec)) continue;
      // Made for the first file that exists, so a run without one creates no TIDM.
      if (!import) import = std::make_unique<TIDM>(&dm_.myDatabase);
      const std::string name = fs::path(file).filename().string();
      const auto start = std::chrono::steady_clock::now();
      const TScanFileResult r = ImportScanFile(*import, file);
      // Gone is no failure: the next file follows, without a log line.
      if (r.Outcome == TScanFileResult::Gone) continue;
      // For "/app/Scans/a.scan: Fehler" the user reads "a.scan: Fehler"; a message without that
      // prefix stays whole.
      if (r.Outcome != TScanFileResult::Imported) {
        // The file's name in front, without its folder.
        error = r.Message.rfind(file + ": ", 0) == 0 ? name + r.Message.substr(file.size()) : r.Message;
        break;
      }
      ++imported;
      view_.AddLog(ImportLogLine(name, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()));
    }
  } catch (const platform::db::EAbort&) {
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!error.empty()) dm_.Messages.ShowError(error);
  // Runs after a failure too, because files imported before it are already in the database.
  if (imported > 0 && dm_.DoUpdateRecords) dm_.DoUpdateRecords();
  acRefreshExecute();
  return imported;
}

}  // namespace client::views
