// The software view's two dialogs without widgets: where the selected programs are installed
// (TSoftwareInstallFm: one grouped query, its grid, pivot and chart pages, only the shown
// page bound to it) and under which operating systems they were found (TCheckOSfm).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/DM.h"
#include "engine/components/varnexdb_query.h"
#include "engine/components/varnexdb_table.h"
#include "ui/DataSetModel.h"
#include "ui/GridLayout.h"

namespace client::views {

// ---- installations

inline constexpr const char* kSoftwareInstalledGridStore = "SoftwareInstalledGrid";
inline constexpr const char* kSoftwareInstallFormName = "SoftwareInstallFm";
// The grouped join over the id list (digits and commas).
std::string SoftwareInstallSQL(const std::string& ids);
// Rows HOSTNAME, columns PRODUKT, data ANZAHL summed.
ui::TPivotLayout SoftwareInstallPivot();

class TSoftwareInstallFm {
 public:
  enum Page { kGridPage = 0, kPivotPage = 1, kChartPage = 2 };
  explicit TSoftwareInstallFm(TDM& dm);
  ~TSoftwareInstallFm();
  TSoftwareInstallFm(const TSoftwareInstallFm&) = delete;
  TSoftwareInstallFm& operator=(const TSoftwareInstallFm&) = delete;

  // Runs the query over the ids and sets the caption "<title> <rows> PCs"; false (the error
  // shown) when it failed.
  bool Prepare(const std::string& ids, const std::string& title);
  // Closes the query; every page unbound.
  void Finish();
  // Binds the page's model to the result and unbinds the others.
  void SetActivePage(int page);
  int ActivePage() const { return page_; }
  const std::string& Caption() const { return caption_; }
  int RowCount() const { return rows_; }

  varnex::TVARNEXQuery Query;
  // One model per page; only the active one is bound.
  ui::TDataSetModel GridModel, PivotModel, ChartModel;

 private:
  ui::TDataSetModel& ModelOf(int page);
  TDM& dm_;
  std::string caption_;
  int rows_ = 0;
  int page_ = kGridPage;
};

// ---- operating systems

inline constexpr const char* kCheckOSLabel = "Betriebssysteme der Installation";
// The flag columns an OSTYPE and edition set: the flag of the type (exact names), and X64
// for an edition containing "64".
std::vector<std::string> OSFlags(const std::string& ostype, const std::string& edition);

class TCheckOSfm {
 public:
  explicit TCheckOSfm(TDM& dm);
  // ShowEx's start: the caption, the message cleared, BreakJob and the progress reset.
  void Prepare(const std::string& title);
  // The job over the keys: the progress per program, ProcessMessages between programs, each
  // OS of the program's PCs setting its flags (never clearing one); stops between rows once
  // BreakJob is set. The flags already posted stay. False when an error stopped it (shown).
  bool RunJob(const std::vector<std::int32_t>& KeyList);
  // "Abbrechen".
  void Cancel() { BreakJob = true; }

  std::string Caption, Message;
  bool BreakJob = false;
  int Position = 0, Maximum = 0;
  // Lets the window handle input (the progress shown, "Abbrechen" clicked).
  std::function<void()> ProcessMessages;

 private:
  TDM& dm_;
};

}  // namespace client::views
