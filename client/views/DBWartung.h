// TfmDBWartungDlg: the database maintenance dialog's logic ("DB Optimierung", "DB Reparatur").
// Every table of the local database folder is optimised, or verified and repaired when
// damaged, one after the other through WartungTable; each operation takes the table
// exclusively, so a table another program holds fails with the engine's message in the log
// (the table's name first) and the run stops there. "FERTIG" ends every run. A remote
// session has no folder: the list is empty. The run stays in the window thread; the view
// repaints and handles input between tables and in the engine's progress events, so
// "Schließen" can ask for the end while a table is still being worked on.
#pragma once

#include <string>
#include <vector>

#include "client/DM.h"
#include "engine/components/varnexdb_table.h"

namespace client::views {

enum TWartungstyp { wtOptimize = 0, wtRepair = 1, wtBackup = 2 };

inline constexpr const char* kWartungCaption = "DB Tool";
inline constexpr const char* kOptimizeCaption = "DB Optimierung";
inline constexpr const char* kRepairCaption = "DB Reparatur";
inline constexpr const char* kWartungDone = "FERTIG";
inline constexpr const char* kWartungBreak = "Abbruch";

// What the controller asks of the dialog.
class IDBWartungView {
 public:
  virtual ~IDBWartungView() = default;
  virtual void SetCaption(const std::string& caption) = 0;
  // cxProgressBar, 0 .. 100.
  virtual void SetProgress(int percent) = 0;
  // LogBox.
  virtual void ClearLog() = 0;
  virtual void AddLog(const std::string& line) = 0;
  virtual void SelectLastLog() = 0;
  // Repaints and handles pending input (the window stays alive during a run).
  virtual void ProcessEvents() = 0;
  // Closes the dialog with OK.
  virtual void CloseDialog() = 0;
};

class TfmDBWartungDlg {
 public:
  TfmDBWartungDlg(TDM& dm, IDBWartungView& view);
  TfmDBWartungDlg(const TfmDBWartungDlg&) = delete;
  TfmDBWartungDlg& operator=(const TfmDBWartungDlg&) = delete;

  // The part of ShowEx before the dialog shows: type, caption, progress 0, the table names
  // of the local database folder (a remote session: none).
  void Prepare(TWartungstyp typ);
  // "Starten": the run over TableNames; always ends with "FERTIG".
  void StartenClick();
  // "Schließen": sets aBreak and logs "Abbruch"; the dialog closes once the current table is
  // done (at once when nothing runs).
  void SchliessenClick();

  bool Running() const { return running_; }
  TWartungstyp aWartungstyp = wtOptimize;
  bool aBreak = false;
  std::vector<std::string> TableNames;
  // The data module's maintenance table: no table name, pointed at each table in turn.
  varnex::TVARNEXTable WartungTable;

 private:
  void Progress(int percent);
  // One table; false when an error stopped the run (logged).
  bool Work(const std::string& name);

  TDM& dm_;
  IDBWartungView& view_;
  bool running_ = false;
  bool close_pending_ = false;
};

}  // namespace client::views
