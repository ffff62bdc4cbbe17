/*
 * Looks for a newer build and, on request, downloads, verifies and starts its setup, reporting
 * through the view. CheckClick fills the DownLoadUrl and SetupFileName that Download works from,
 * so a check comes first. Both hand their network calls to RunWorker, which holds the caller but
 * keeps handling window events, so button handlers can be entered again meanwhile; busy_ and
 * FIsLoading decide what such a click does. Progress and cancel cross the threads through atomics,
 * and the other results are read after the join.
 */
#include "client/views/UpdateCheck.h"

#include <QLocale>
#include <QString>

#include <chrono>
#include <exception>
#include <filesystem>
#include <thread>

#include "client/ClientRoutines.h"
#include "platform/scope_guard.h"

namespace client::views {

// Both values are divided by 1024: 1536 bytes at 2048 per second give "1.50 Kb, speed 2.00 Kb/sec"
// in an English locale, with decimal commas in a German one.
std::string DownloadStatusText(std::int64_t bytes, double speed) {
  const QLocale locale;
  return QString("%1 Kb, speed %2 Kb/sec")
      .arg(locale.toString(static_cast<double>(bytes) / 1024, 'f', 2), locale.toString(speed / 1024, 'f', 2))
      .toStdString();
}

TfmUpdateCheck::TfmUpdateCheck(TDM& dm, IUpdateCheckView& view) : dm_(dm), view_(view) {}

namespace {

// The error_code overload reports a failed removal without throwing, so cleanup cannot replace the
// result being logged.
void RemoveQuietly(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace

// Returns after the join, which is why body may capture the caller's locals by reference.
void TfmUpdateCheck::RunWorker(const std::function<void()>& body, bool show_progress) {
  busy_ = true;
  std::atomic<bool> done{false};
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      body();
    } catch (...) {
      // An exception leaving the thread function would end the program, so it is carried over to
      // the caller's thread.
      failure = std::current_exception();
    }
    done = true;
  });
  while (!done) {
    view_.ProcessEvents();
    if (show_progress && bytes_ > 0) view_.SetStatus(DownloadStatusText(bytes_, speed_));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  worker.join();
  // Cleared before the rethrow, or one failed download would block all later clicks.
  busy_ = false;
  if (failure) std::rethrow_exception(failure);
}

void TfmUpdateCheck::CheckClick() {
  // A click while a request or download runs waits for it.
  if (busy_) return;
  view_.ClearLog();
  view_.AddLog(kUpdateChecking);
  NewUpdateExist = false;
  view_.SetUpdateEnabled(false);
  std::string ini;
  try {
    const TUpdateSettings settings = ReadUpdateSettings();
    const std::string dir = dm_.GetTempDir();
    if (dir.empty()) {
      view_.AddLog(kNoTempDir);
      return;
    }
    ini = dir + "/" + kUpdateIniName;
    const std::string url = "https://" + settings.Server + kUpdateInfoPath;
    std::string error;
    TDownloadControl control;
    RunWorker([&] { error = HttpsDownload(url, ini, settings, control); }, false);
    if (!error.empty()) view_.AddLog(error);
    if (std::filesystem::exists(ini)) {
      const TUpdateInfo info = ReadUpdateInfo(ini);
      NewsUrlStr = info.NewsUrl;
      // An equal build counts as newest: if kThisBuild were 100, 100 offers nothing and 101 offers
      // the update.
      if (info.Build <= kThisBuild) {
        view_.AddLog(kUpdateNewest);
      } else {
        NewUpdateExist = true;
        view_.AddLog(kUpdateNewer + info.Version);
        view_.AddLog(info.UpdateMsg);
        view_.AddLog("");
        view_.AddLog(kUpdateClickHint);
        DownLoadUrl = info.Url;
        SetupFileName = info.FileName;
      }
    }
  } catch (const std::exception& e) {
    view_.AddLog(e.what());
  }
  // Also reached after an exception; ini is still empty when the failure came before the path was
  // built.
  if (!ini.empty()) RemoveQuietly(ini);
  view_.SetUpdateEnabled(NewUpdateExist);
}

bool TfmUpdateCheck::SilentCheck() {
  CheckClick();
  return NewUpdateExist;
}

void TfmUpdateCheck::acDownloadExecute() {
  if (SetupFileName.empty() || FIsLoading || busy_) return;
  try {
    Download();
  } catch (const std::exception& e) {
    view_.SetStatus("");
    view_.AddLog(e.what());
  }
}

void TfmUpdateCheck::Download() {
  // The name comes from the downloaded information and is joined to the temp folder below, so it
  // must not carry a path.
  if (!IsPlainBaseName(SetupFileName)) {
    view_.AddLog(kNameRefused + SetupFileName);
    return;
  }
  if (!IsHttpsUrl(DownLoadUrl)) {
    view_.AddLog(kUrlRefused + DownLoadUrl);
    return;
  }
  const std::string dir = dm_.GetTempDir();
  if (dir.empty()) {
    view_.AddLog(kNoTempDir);
    return;
  }
  const TUpdateSettings settings = ReadUpdateSettings();
  LocalFile = dir + "/" + SetupFileName;
  const std::string sig = LocalFile + kSignatureSuffix;
  // An earlier run can leave its setup here, for instance after No to the question.
  RemoveQuietly(LocalFile);
  RemoveQuietly(sig);
  FIsLoading = true;
  cancel_ = false;
  bytes_ = 0;
  speed_ = 0;
  std::string error;
  TDownloadControl control;
  control.Cancel = &cancel_;
  // Stores numbers only; the view is updated from the loop in RunWorker, on the caller's thread.
  control.Progress = [this](std::int64_t bytes, double speed) {
    bytes_ = bytes;
    speed_ = speed;
  };
  std::string why;
  // Covers an exception raised by RunWorker, which skips the plain reset below.
  auto loading = platform::ScopeGuard([&] { FIsLoading = false; });
  RunWorker(
      [&] {
        error = HttpsDownload(DownLoadUrl, LocalFile, settings, control);
        if (!error.empty() || control.Cancelled) return;
        if (settings.PublisherKey.empty()) {
          why = "no publisher key is set (PublisherKey)";
          return;
        }
        TDownloadControl sig_control;
        sig_control.Cancel = &cancel_;
        const std::string sig_error = HttpsDownload(DownLoadUrl + kSignatureSuffix, sig, settings, sig_control);
        // A cancel during the signature download must count as a stop, not as a missing signature.
        control.Cancelled = sig_control.Cancelled;
        if (!sig_error.empty() && !control.Cancelled) why = "the signature is missing: " + sig_error;
      },
      true);
  // From here on Abbrechen closes the dialog, as no download is left to stop.
  FIsLoading = false;
  view_.SetStatus("");
  if (control.Cancelled || !error.empty()) {
    RemoveQuietly(LocalFile);
    RemoveQuietly(sig);
    view_.AddLog(control.Cancelled ? kProcessStopped : error);
    if (control.Cancelled) dm_.Messages.ShowInformation(kProcessStopped);
    return;
  }
  // Nothing runs unless the publisher's signature holds.
  if (why.empty()) why = VerifyFileSignature(LocalFile, sig, settings.PublisherKey);
  RemoveQuietly(sig);
  if (!why.empty()) {
    RemoveQuietly(LocalFile);
    view_.AddLog(kSignatureRefused + why);
    view_.CloseCancel();
    return;
  }
  if (!dm_.Messages.AskYesNo(kUpdateQuestion)) {
    view_.CloseCancel();
    return;
  }
  if (StartVerifiedProgram(LocalFile)) {
    view_.QuitProgram();
    return;
  }
  view_.AddLog(kNotStarted + LocalFile);
  view_.CloseCancel();
}

void TfmUpdateCheck::AbbrechenClick() {
  // Only sets the flag; Download logs the stop once the worker has ended.
  if (FIsLoading) cancel_ = true;
  else view_.CloseCancel();
}

}  // namespace client::views
