// The scanner's window logic without widgets: the main window TMainFm (actions, their
// enabled states, the log list and Snmp.log, the status panels, the caption) and the
// settings dialog TConfigEditFm over the current row of TSNMPCONFIG. The Qt forms in views/
// show them; tests drive them directly.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "client/ClientMessages.h"
#include "snmp/Data.h"

namespace tarvish {

inline constexpr const char* kMsgNoSelection = "Bitte treffen Sie eine Auswahl";
inline constexpr const char* kMainCaption = "Malvorns Tarvish";
inline constexpr const char* kMaskedCommunity = "***";

// The grid's text of a community: "***" unless it is empty.
std::string MaskedCommunity(const std::string& community);

// The settings dialog: its boxes are the columns of the current settings row; a box passes
// its value to the row as it is left (the row is then in edit state).
class TConfigEditFm {
 public:
  struct TBox {
    const char* Column;
    const char* Caption;
    const char* Group;  // "SNMP" or "SNMP OID"
    bool Required;
  };
  static const std::vector<TBox>& Boxes();
  static const std::vector<std::pair<int, const char*>>& Versions();  // "snmpverV1" ... by value

  explicit TConfigEditFm(TDM& dm);
  // Opens TSNMPCONFIG if needed (a row is made when it is empty) and reads the password box.
  void FormShow();
  std::string Value(const std::string& column) const;
  // Passes one box's value to the row.
  void SetValue(const std::string& column, const std::string& value);
  // The password box (the user's settings store, never the row).
  std::string Password;
  // OK: a changed row is posted, the password stored and the manager set up again; false
  // (the dialog stays) when a required box is empty or the row cannot be posted.
  // Cancel: nothing is saved; values passed to the row stay pending there.
  bool FormClose(bool ok, client::TMessages& messages);

 private:
  TDM& dm_;
};

class TMainFm {
 public:
  struct TAction {
    const char* Name;
    const char* Caption;
    const char* Menu;  // "Bearbeiten", "Scannen" or "" (the button)
  };
  static const std::vector<TAction>& Actions();

  // SetupMainWindow: hooks the data module's events, makes the settings row when there is
  // none, sets up the manager. log_file empty: Snmp.log beside the program.
  TMainFm(TDM& dm, client::TMessages& messages, std::string log_file = "");
  ~TMainFm();

  // ---- what the form provides
  // The selected rows as (MACADR, IPADR); clearing the selection.
  std::function<std::vector<std::pair<std::string, std::string>>()> SelectedRows;
  std::function<void()> ClearSelection;
  std::function<void()> ShowConfig;
  std::function<void()> CloseWindow;
  // The log, the panels or the actions' states changed; a line was added to the log list.
  std::function<void()> OnState;
  std::function<void(const std::string& Line)> OnLogLine;
  // The rows of TTARVISH changed.
  std::function<void()> OnRowsChanged;

  // ---- state
  std::vector<std::string> LogLines;  // lvSnmpLock
  std::string StatusMessage, StatusRequest;
  std::string LogFileName;
  bool Running = false;

  // "Malvorns SNMP Connect to <host>:<port>" or "... to <database folder>".
  std::string ShowConnection() const;
  bool Execute(const std::string& name);
  bool Enabled(const std::string& name) const;
  void WriteSnmpLog(const std::string& text);

 private:
  void ShowSnmpMsg(const std::string& msg);
  void ShowSnmpRun(bool running);
  void ShowSnmpRequest(std::int32_t id);
  void State();
  std::vector<std::string> SelectionLines();
  TDM& dm_;
  client::TMessages& messages_;
};

}  // namespace tarvish
