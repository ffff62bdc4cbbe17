// The document scanner's logic (TScannerDlgFm, "Scanner Dialog") over SANE: the sources
// ("Scanner Auswahl" and the devices of sane_get_devices), a source's colour modes (SANE's
// Lineart, Gray and Color as "Black&White", "GrayScale" and "RGB"), feeder and duplex (the
// option "source"), its resolution; a scan in a worker thread that appends its pages, its
// progress from the bytes read; the pages written as one PDF into DataArchivCache/ScanTmp.
#pragma once

#include <QImage>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/DM.h"

namespace client::views {

inline constexpr const char* kScannerCaption = "Scanner Dialog";
inline constexpr const char* kScannerChoose = "Scanner Auswahl";
inline constexpr const char* kNoPaperMessage = "Bitte legen Sie Papier ein.";
inline constexpr const char* kScanErrorPrefix = "Scan Fehler: ";
inline constexpr const char* kInvalidScanName = " ist kein g\xC3\xBCltiger Dateiname, Abbruch!";
inline constexpr const char* kScanNameTitle = "Dokument";
inline constexpr const char* kScanNamePrompt = "Name ohne Erweiterung";
inline constexpr const char* kScanNameDefault = "Neuer Scan";
// The pixel-type names by their TWAIN value 0 .. 9.
extern const char* const kPixelTypeNames[10];
// The pixel-type name of a SANE mode: Lineart "Black&White", Gray "GrayScale", Color "RGB"
// (any case); "" for a mode without one (it is not offered).
std::string PixelTypeOfMode(const std::string& mode);
// The source's kind: a feeder ("ADF", "Automatic Document Feeder"), its duplex form ("ADF
// Duplex"), or neither.
enum class TSourceKind { Flatbed, Feeder, Duplex };
TSourceKind SourceKindOf(const std::string& source);

class TSaneDevice;

class TScannerDlgFm {
 public:
  explicit TScannerDlgFm(TDM& dm);
  // Closes (a running scan cancelled).
  ~TScannerDlgFm();
  TScannerDlgFm(const TScannerDlgFm&) = delete;
  TScannerDlgFm& operator=(const TScannerDlgFm&) = delete;

  // ShowEx's preparation: the source list filled once, the folder for scans made (FilePath).
  void Prepare();
  std::vector<std::string> Sources;

  // A source chosen by its list index: 0 closes the scanner; another opens that device and
  // reads its capabilities. False (the message shown) when it cannot be opened.
  bool SelectSource(int index);
  int Source() const { return source_; }
  bool ScanEnabled() const { return source_ > 0 && device_ != nullptr && !Scanning(); }
  std::vector<std::string> Colors;  // the scanner's modes with a pixel-type name, in its order
  int CurrentColor = -1;
  bool FeederAvailable = false, Feeder = false, DuplexAvailable = false;
  int Resolution = 300;
  int MinResolution = 1, MaxResolution = 9600;

  // "Dokument(e) scannen" with the dialog's settings: starts the worker; false when no
  // scanner is open or a scan runs.
  bool StartScan(const std::string& color, int dpi, bool feeder, bool duplex);
  bool Scanning() const { return worker_.joinable() && !done_; }
  // The current page's percentage.
  int Progress() const { return progress_; }
  // Once the worker has ended: its pages appended to Pages, its message shown; true when the
  // scan succeeded. Nothing while it runs or after it was taken.
  std::optional<bool> TakeResult();
  // Waits for the worker to end.
  void WaitScan();
  std::vector<QImage> Pages;

  // "Speichern und schließen" with the name asked: a name that IsValidFileName refuses shows
  // "\"<name>\" ist kein gültiger Dateiname, Abbruch!" and gives false; otherwise every page
  // goes into FilePath/<name>.pdf (replaced), which sFileName then names.
  bool Save(const std::string& name);
  std::string FilePath;
  std::string sFileName;

  // Any closing: a running scan cancelled (sane_cancel) and waited for, the device closed,
  // the pages cleared.
  void Close();
  // Further options set by their SANE names before each scan (tests use the test backend's).
  std::map<std::string, std::string> ExtraOptions;

 private:
  void Run(std::string mode, int dpi, bool feeder, bool duplex);
  void Finish(bool ok, std::string message);
  TDM& dm_;
  int source_ = 0;
  std::unique_ptr<TSaneDevice> device_;
  std::vector<std::string> modes_;  // SANE's names, beside Colors
  std::thread worker_;
  std::atomic<bool> done_{false}, cancel_{false};
  std::atomic<int> progress_{0};
  std::mutex mutex_;
  std::vector<QImage> scanned_;
  std::optional<std::pair<bool, std::string>> result_;
};

}  // namespace client::views
