// The window side of the audit without widgets: the main window's logic TztMainFm (actions,
// selection jobs, status panels, the close rule, the one-time receiving-server check), the
// settings dialog's TScanConfigFm and the IP-range dialog's TfmIpRange. The Qt forms in
// views/ show them; tests drive them directly.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "audit/NetCalc.h"
#include "audit/ztData.h"
#include "client/ClientMessages.h"

namespace audit {

inline constexpr const char* kMsgNoSelection = "Treffen Sie bitte eine Auswahl!";
inline constexpr const char* kMsgWaitForThreads =
    "Bitte warten Sie, bis alle ausstehenden Threads abgearbeitet sind!";
inline constexpr const char* kMsgStartMardoc =
    "Starten Sie bitte auch mardoc um die Scanns empfangen zu k\xC3\xB6nnen!";
inline constexpr const char* kConfigKey = "Software\\Malvorn\\Trivok\\Pellith\\Config";
inline constexpr const char* kSingleInstanceName = "Malvorns Pellith Tool";

// A process whose executable file name (/proc/<pid>/exe) or command name (/proc/<pid>/comm)
// equals name, without regard to case and to a trailing ".exe".
bool ProcessRunning(const std::string& name);

// The IP-range dialog: eight boxes, se1_1..se1_4 ("von") then se2_1..se2_4 ("bis").
class TfmIpRange {
 public:
  std::array<int, 8> Boxes{};
  std::vector<std::string> ipRange;
  // A negative value is set back to 0, one above 255 to 255.
  void SetBox(int index, int value);
  void PresetIpRange(const TNetworkCalc& calc);
  TIpBox Box() const;
  // Closing with OK builds ipRange; a box above the limit shows its count and keeps the
  // dialog open (false).
  bool FormCloseQuery(bool ok, client::TMessages& messages);
};

// The settings dialog: the receiving server written into every PC's ini.
class TScanConfigFm {
 public:
  // Restores both values from the user's store and copies them to the data module.
  explicit TScanConfigFm(TDM& dm);
  std::string edFTPServer;
  int PortSpinEdit = 21;
  // An empty server box gets this PC's computer name.
  void FormShow();
  // Stores both values and copies them to the data module.
  void FormClose();

 private:
  TDM& dm_;
};

class TztMainFm {
 public:
  struct TAction {
    const char* Name;
    const char* Caption;
    const char* Place;  // "submenu", "bar", "popup", "bar popup" or "" (nowhere)
  };
  static const std::vector<TAction>& Actions();

  TztMainFm(TDM& dm, client::TMessages& messages);
  ~TztMainFm();

  // ---- what the form provides
  // The selected data rows (job number, address); clearing selection, filter and sorting;
  // selecting every row.
  std::function<std::vector<std::pair<int, std::string>>()> SelectedRows;
  std::function<void()> ClearSelection, SelectAll;
  // The dialogs: the IP-range dialog (true on OK), the settings, the file to import (empty:
  // cancelled).
  std::function<bool(TfmIpRange&)> ShowIpRange;
  std::function<void()> ShowConfig;
  std::function<std::string()> OpenIpListFile;
  std::function<void()> CloseWindow;
  // The status panels changed.
  std::function<void()> OnStatus;
  // The process check of Timer1Timer.
  std::function<bool(const std::string&)> IsRunning = ProcessRunning;

  // ---- state
  int myThreadCount = 0;
  std::string LastMessage;
  bool NetMonitorOn = false;
  TfmIpRange IpRange;

  // Runs the action of that name; false for an unknown name.
  bool Execute(const std::string& name);
  void StartJobsForSelection(TInstMethode Methode);
  void SetSelectionStatus(int Status, const std::string& Msg);
  // False (with the message) while installer threads run.
  bool FormCloseQuery();
  // One second after the start: the warning when no mardoc runs.
  void Timer1Timer();
  // The lines of an IP list file: at most 65,536 lines of at most 64 characters each;
  // raises std::runtime_error otherwise.
  static std::vector<std::string> ReadIpListFile(const std::string& path);

 private:
  void ShowScanMsg(const std::string& Msg);
  void ShowThreadCount(int Count);
  TDM& dm_;
  client::TMessages& messages_;
  bool timer_done_ = false;
};

}  // namespace audit
