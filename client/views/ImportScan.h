// TfmImportScan: the scan-import view's logic. It lists the scan files waiting in the folder
// Scans of the program folder, all checked, and imports the checked ones (or files picked in
// any folder) one by one through TIDM, each with one log line. The first failure shows its
// message and stops; a file whose content fails goes to Scans/Rejected, one whose failure may
// pass stays (client/ScanFiles.h). The widget sits behind IImportScanView.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/DM.h"
#include "client/ScanFiles.h"

namespace client {
class TIDM;
}

namespace client::views {

inline constexpr const char* kScanFolderName = "Scans";
inline constexpr const char* kScanFileFilter = "Scan Files (*.scan)";

// What the controller asks of the widget.
class IImportScanView {
 public:
  virtual ~IImportScanView() = default;
  // ScanFileListBox: the names, all checked.
  virtual void SetFiles(const std::vector<std::string>& names) = 0;
  // The names checked, in list order.
  virtual std::vector<std::string> CheckedFiles() const = 0;
  virtual void SetAllChecked(bool checked) = 0;
  // ImportLog: one more line, shown at once (the window repaints).
  virtual void AddLog(const std::string& line) = 0;
  // The hourglass on (true) or off.
  virtual void SetBusy(bool busy) = 0;
  // The open dialog for several files; empty when cancelled.
  virtual std::vector<std::string> ChooseFiles(const std::string& folder) = 0;
};

using client::ImportLogLine;

class TfmImportScan {
 public:
  TfmImportScan(TDM& dm, IImportScanView& view);
  ~TfmImportScan();
  TfmImportScan(const TfmImportScan&) = delete;
  TfmImportScan& operator=(const TfmImportScan&) = delete;

  const std::string& ScanDir() const { return scan_dir_; }

  // "Aktualisieren", and when the view is shown: the waiting files, all checked; nothing
  // when the folder is missing.
  void acRefreshExecute();
  void acCheckAllExecute() { view_.SetAllChecked(true); }
  void acUncheckAllExecute() { view_.SetAllChecked(false); }
  // "Importieren": the checked files of ScanDir.
  void acImportExecute();
  // The files picked in the open dialog, from any folder.
  void acOpenDialogExecute();
  // "Schließen": the main window hides the tab.
  std::function<void()> DoClose;
  void acCloseExecute() {
    if (DoClose) DoClose();
  }

 private:
  // Imports the files (full paths) in order until the first failure; the count imported.
  int ImportFiles(const std::vector<std::string>& files);

  TDM& dm_;
  IImportScanView& view_;
  std::string scan_dir_;
};

}  // namespace client::views
