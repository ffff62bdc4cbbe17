// TfmUpdateCheck: the update dialog's logic ("Suche nach Updates"). The check fetches the
// information file over HTTPS into the private temp folder, reads section "Trivok 5.5" and
// deletes it; "Update" downloads the setup named there (a plain base name only, an https
// address only) with its Ed25519 signature beside it, and only a file whose signature holds
// for the publisher's key is started, after the confirmation. Requests and downloads run in
// a worker thread while the window goes on handling input (ProcessEvents); "Abbrechen"
// stops a download. Errors of the check are swallowed: the log shows what arrived.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "client/DM.h"
#include "client/UpdateCheck.h"

namespace client::views {

inline constexpr const char* kUpdateCaption = "Suche nach Updates";
inline constexpr const char* kUpdateChecking = "Pr\xC3\xBC" "fe auf Updates..";
inline constexpr const char* kUpdateNewest = "Sie haben bereits die neueste Version";
inline constexpr const char* kUpdateNewer = "Neuere Version: ";
inline constexpr const char* kUpdateClickHint = "Klicken Sie auf Update um die neueste Version zu installiern...";
inline constexpr const char* kUpdateQuestion =
    "Trivok wird jetzt geschlossen um das Update auszuf\xC3\xBChren, schlie\xC3\x9F" "en Sie auch alle anderen Trivok "
    "Programme!";
inline constexpr const char* kProcessStopped = "Process stopped";
inline constexpr const char* kNameRefused = "Der Dateiname des Updates wurde abgelehnt: ";
inline constexpr const char* kUrlRefused = "Die Adresse des Updates wurde abgelehnt (nur https): ";
inline constexpr const char* kSignatureRefused = "Das Update wurde gel\xC3\xB6scht, es ist nicht gepr\xC3\xBC" "ft: ";
inline constexpr const char* kNoTempDir = "Kein privater Ordner f\xC3\xBCr tempor\xC3\xA4re Dateien";
inline constexpr const char* kNotStarted = "Das Update konnte nicht gestartet werden: ";

// What the controller asks of the dialog.
class IUpdateCheckView {
 public:
  virtual ~IUpdateCheckView() = default;
  virtual void ClearLog() = 0;
  virtual void AddLog(const std::string& line) = 0;
  // cxLabel1.
  virtual void SetStatus(const std::string& text) = 0;
  virtual void SetUpdateEnabled(bool enabled) = 0;
  // Handles pending input while a worker runs.
  virtual void ProcessEvents() = 0;
  // Closes the dialog with Cancel.
  virtual void CloseCancel() = 0;
  // Ends the program (the setup started).
  virtual void QuitProgram() = 0;
};

// The status text of a download: "%.2n Kb, speed %.2n Kb/sec" in the user's number format.
std::string DownloadStatusText(std::int64_t bytes, double speed);

class TfmUpdateCheck {
 public:
  TfmUpdateCheck(TDM& dm, IUpdateCheckView& view);
  TfmUpdateCheck(const TfmUpdateCheck&) = delete;
  TfmUpdateCheck& operator=(const TfmUpdateCheck&) = delete;

  // "Nach Updates suchen" and the silent check.
  void CheckClick();
  // "Update" (acDownload), enabled while NewUpdateExist.
  void acDownloadExecute();
  // "Abbrechen": stops a running download; otherwise closes the dialog with Cancel.
  void AbbrechenClick();
  // The silent check of AutoCheckUpdate: NewUpdateExist after it.
  bool SilentCheck();

  const std::string aUserAgent = kUpdateUserAgent;
  bool NewUpdateExist = false;
  std::string DownLoadUrl, SetupFileName, NewsUrlStr, LocalFile;
  bool FIsLoading = false;

 private:
  // The steps of "Update"; what fails is raised.
  void Download();
  // body in a worker thread; the window handles input until it ends. What it throws is
  // raised again here.
  void RunWorker(const std::function<void()>& body, bool show_progress);

  TDM& dm_;
  IUpdateCheckView& view_;
  bool busy_ = false;
  std::atomic<bool> cancel_{false};
  std::atomic<std::int64_t> bytes_{0};
  std::atomic<double> speed_{0};
};

}  // namespace client::views
