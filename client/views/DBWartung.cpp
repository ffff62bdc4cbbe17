#include "client/views/DBWartung.h"

#include <exception>

#include "client/SettingsStore.h"
#include "platform/scope_guard.h"

namespace client::views {

TfmDBWartungDlg::TfmDBWartungDlg(TDM& dm, IDBWartungView& view) : dm_(dm), view_(view) {
  WartungTable.SetSessionName(dm_.DBSession.SessionName());
  WartungTable.OnOptimizeProgress = [this](varnex::TVARNEXTable*, std::uint16_t p) { Progress(p); };
  WartungTable.OnVerifyProgress = [this](varnex::TVARNEXTable*, const std::string&, std::uint16_t p) {
    Progress(p);
  };
  WartungTable.OnRepairProgress = WartungTable.OnVerifyProgress;
  WartungTable.OnVerifyLog = [this](varnex::TVARNEXTable*, const std::string& line) { view_.AddLog(line); };
  WartungTable.OnRepairLog = WartungTable.OnVerifyLog;
}

void TfmDBWartungDlg::Prepare(TWartungstyp typ) {
  aWartungstyp = typ;
  view_.SetCaption(typ == wtRepair ? kRepairCaption : kOptimizeCaption);
  view_.SetProgress(0);
  TableNames.clear();
  if (dm_.DBSession.SessionType() == varnex::stRemote) return;
  // The session the main window closed, again on the folder alone: no data module table
  // (the logon row's among them) holds a table meanwhile.
  const std::string dir = dm_.DatabaseDir();
  WartungTable.SetDatabaseName(dir);
  TableNames = dm_.DBSession.GetTableNames(dir);
  dm_.DBSession.AddPassword(ReadConnectionSettings().TablePassword);
}

void TfmDBWartungDlg::Progress(int percent) {
  view_.SetProgress(percent);
  view_.ProcessEvents();
}

bool TfmDBWartungDlg::Work(const std::string& name) {
  try {
    WartungTable.SetTableName(name);
    const bool exists = WartungTable.Exists();
    if (aWartungstyp == wtOptimize) {
      // Natural order, no backup copy.
      if (exists) WartungTable.OptimizeTable("", true);
      view_.AddLog(name + " OK");
    } else if (exists && !WartungTable.VerifyTable()) {
      WartungTable.RepairTable();
    }
    return true;
  } catch (const std::exception& e) {
    view_.AddLog(name + ": " + e.what());
    return false;
  }
}

void TfmDBWartungDlg::StartenClick() {
  if (running_) return;
  running_ = true;
  auto done = platform::ScopeGuard([&] { running_ = false; });
  view_.ClearLog();
  aBreak = false;
  for (const std::string& name : TableNames) {
    view_.SetProgress(0);
    view_.ProcessEvents();
    if (!Work(name) || aBreak) break;
  }
  view_.SetProgress(0);
  view_.AddLog(kWartungDone);
  view_.SelectLastLog();
  running_ = false;
  if (close_pending_) {
    close_pending_ = false;
    view_.CloseDialog();
  }
}

void TfmDBWartungDlg::SchliessenClick() {
  aBreak = true;
  view_.AddLog(kWartungBreak);
  // A table being worked on is finished first; the run then closes the dialog.
  if (running_) close_pending_ = true;
  else view_.CloseDialog();
}

}  // namespace client::views
