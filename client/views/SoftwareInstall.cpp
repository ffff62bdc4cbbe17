/*
 * Shows where programs are installed and sets operating-system flags on programs.
 * TSoftwareInstallFm::Prepare runs one grouped join, counts its rows and binds the result to the
 * current page's model; SetActivePage moves that binding, and Finish undoes it before closing the
 * query. TCheckOSfm works through a key list: for each program it reads the systems of the PCs
 * that have it, turns them into flag names with OSFlags and posts those to TPROGRAMS. Its Prepare
 * has to run before each RunJob, because RunJob itself does not reset BreakJob.
 */
#include "client/views/SoftwareInstall.h"

#include <algorithm>
#include <cctype>

#include "platform/db/fields.h"
#include "platform/db/sysutils.h"

namespace client::views {

namespace db = platform::db;

namespace {

const std::pair<const char*, const char*> kInstallCaptions[] = {
    {"REG_USER", "REGISTRY USER"},   {"REG_DOMAIN", "REGISTRY DOMAIN"}, {"SWVERSION", "VERSION"},
    {"INV_UNTERNEHMEN", "UNTERNEHMEN"}, {"INV_ABTEILUNG", "ABTEILUNG"},   {"INV_STANDORT", "STANDORT"},
    {"INV_HAUS", "HAUS"},            {"INV_RAUM", "RAUM"},               {"INV_STATUS_RADIO", "STATUS"},
    {"INV_NUMMER", "INVNUMMER"},
};

// The flag of each operating-system name, compared exactly.
const std::pair<const char*, const char*> kOSFlags[] = {
    {"XP", "OSXP"},           {"Server 2003", "OS2003"},    {"Server 2008 R2", "OS2008"}, {"Server 2008", "OS2008"},
    {"Vista", "OSVISTA"},     {"Windows Seven", "OS7"},    {"XP64", "X64"},              {"Windows 8", "OS8"},
    {"Windows 10", "OS10"},   {"Windows 11", "OS11"},       {"Server 2019", "OS2019"},
};

}  // namespace

std::string SoftwareInstallSQL(const std::string& ids) {
  std::string safe;
  // Only digits and commas reach the statement text: "12, 7" becomes "12,7".
  for (char c : ids)
    if (std::isdigit(static_cast<unsigned char>(c)) || c == ',') safe += c;
  // The same list serves as select list and GROUP BY, so a column added here is grouped as well
  // and COUNT stays the only aggregate.
  const std::string columns =
      "TPC_ID.HOSTNAME, TPC_ID.REG_USER, TPC_ID.REG_DOMAIN, TPC_ID.SCANDATE, TPROGRAMS.PRODUKT, TPROGRAMS.SWVERSION, "
      "TPC_PROGRAMS.LIZENZKEY, TPROGRAMS.COMPANY, TPC_PROGRAMS.INSTALLSOURCE, TPC_PROGRAMS.INSTALLDATE, "
      "TPC_ID.TRIVOKVER, TINVENTAR.INV_UNTERNEHMEN, TINVENTAR.INV_ABTEILUNG, TINVENTAR.INV_STANDORT, "
      "TINVENTAR.INV_HAUS, TINVENTAR.INV_RAUM, TINVENTAR.INV_STATUS_RADIO, TINVENTAR.INV_NUMMER, TPC_PROGRAMS.PC_ID, "
      "TPC_PROGRAMS.PROGRAMS_ID";
  // The outer join keeps PCs without an inventory record, with their INV_ columns null. An id list
  // with nothing left becomes -1, since IN () would not be valid SQL.
  return "SELECT " + columns +
         ", COUNT(TPC_PROGRAMS.PC_ID) AS ANZAHL FROM TPC_PROGRAMS "
         "INNER JOIN TPC_ID ON TPC_PROGRAMS.PC_ID = TPC_ID.PC_ID "
         "INNER JOIN TPROGRAMS ON TPC_PROGRAMS.PROGRAMS_ID = TPROGRAMS.PROGRAMS_ID "
         "LEFT OUTER JOIN TINVENTAR ON TPC_PROGRAMS.PC_ID = TINVENTAR.PC_ID "
         "WHERE TPC_PROGRAMS.ACTIVE = TRUE AND TPC_PROGRAMS.PROGRAMS_ID IN (" +
         (safe.empty() ? std::string("-1") : safe) + ") GROUP BY " + columns;
}

ui::TPivotLayout SoftwareInstallPivot() {
  ui::TPivotLayout layout;
  layout.Rows = {"HOSTNAME"};
  layout.Columns = {"PRODUKT"};
  layout.Data = {{"ANZAHL", "sum"}};
  return layout;
}

TSoftwareInstallFm::TSoftwareInstallFm(TDM& dm) : dm_(dm) {
  for (ui::TDataSetModel* m : {&GridModel, &PivotModel, &ChartModel}) {
    m->ReadOnly = true;
    m->OnError = [this](const std::string& message) { dm_.Messages.ShowError(message); };
  }
}

TSoftwareInstallFm::~TSoftwareInstallFm() { Finish(); }

// Any number other than the pivot or chart page gives the grid model.
ui::TDataSetModel& TSoftwareInstallFm::ModelOf(int page) {
  return page == kPivotPage ? PivotModel : page == kChartPage ? ChartModel : GridModel;
}

bool TSoftwareInstallFm::Prepare(const std::string& ids, const std::string& title) {
  // Unbinds the models and closes the previous result before the SQL text changes.
  Finish();
  try {
    Query.SetSessionName(dm_.DBSession.SessionName());
    Query.SetDatabaseName(dm_.myDatabase.DatabaseName());
    Query.SQL().SetText(SoftwareInstallSQL(ids));
    Query.Open();
    // A field that the result lacks is skipped.
    for (const auto& [field, caption] : kInstallCaptions)
      if (db::TField* f = Query.FindField(field)) f->SetDisplayLabel(caption);
    rows_ = 0;
    // Counts by walking the whole result, then returns to the first row for the page about to be
    // bound. With 12 rows and the title "Test" the caption reads "Test 12 PCs".
    for (Query.First(); !Query.Eof(); Query.Next()) ++rows_;
    Query.First();
  } catch (const std::exception& e) {
    Query.Close();
    rows_ = 0;
    // After a failure the caption is the bare title, and no model is bound.
    caption_ = title;
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
    return false;
  }
  caption_ = title + " " + std::to_string(rows_) + " PCs";
  // Binds the page that was active before, so a second Prepare does not jump back to the grid.
  SetActivePage(page_);
  return true;
}

void TSoftwareInstallFm::Finish() {
  // The models let go of the query first, so none is still attached when it closes.
  for (ui::TDataSetModel* m : {&GridModel, &PivotModel, &ChartModel}) m->SetDataSet(nullptr);
  Query.Close();
}

void TSoftwareInstallFm::SetActivePage(int page) {
  // A page outside the range falls back to the grid: 5 gives 0. The page is remembered even while
  // the query is closed, and Prepare binds it later.
  page_ = page < kGridPage || page > kChartPage ? kGridPage : page;
  for (int p = kGridPage; p <= kChartPage; ++p)
    if (p != page_) ModelOf(p).SetDataSet(nullptr);
  if (Query.Active()) {
    ui::TDataSetModel& m = ModelOf(page_);
    m.SetDataSet(&Query);
    m.FetchAll();
  }
}

// ---------------------------------------------------------------- TCheckOSfm

std::vector<std::string> OSFlags(const std::string& ostype, const std::string& edition) {
  std::vector<std::string> flags;
  // Names must match in full, so "Server 2008 R2" matches its own entry and not the one for
  // "Server 2008" too.
  for (const auto& [name, flag] : kOSFlags)
    if (ostype == name) flags.push_back(flag);
  // "Windows 10" with an edition containing "64" gives OS10 and X64. "XP64" already has X64 from
  // the table, and the search keeps it from being added twice.
  if (edition.find("64") != std::string::npos && std::find(flags.begin(), flags.end(), "X64") == flags.end())
    flags.push_back("X64");
  return flags;
}

TCheckOSfm::TCheckOSfm(TDM& dm) : dm_(dm) {}

void TCheckOSfm::Prepare(const std::string& title) {
  Caption = title;
  Message.clear();
  BreakJob = false;
  Position = 0;
  Maximum = 0;
}

// Returns true after a cancel as well; only an exception gives false.
bool TCheckOSfm::RunJob(const std::vector<std::int32_t>& KeyList) {
  Maximum = static_cast<int>(KeyList.size());
  varnex::TVARNEXTable programs;
  varnex::TVARNEXQuery os;
  try {
    programs.SetSessionName(dm_.DBSession.SessionName());
    programs.SetDatabaseName(dm_.myDatabase.DatabaseName());
    programs.SetTableName("TPROGRAMS");
    programs.SetIndexName("PROGRAMS_ID_IDX");
    dm_.ApplyRightsGuard(programs);
    programs.Open();
    os.SetSessionName(dm_.DBSession.SessionName());
    os.SetDatabaseName(dm_.myDatabase.DatabaseName());
    os.SQL().SetText(
        "SELECT DISTINCT TPC_OS.OSTYPE, TPC_OS.OSEDITION FROM TPC_PROGRAMS INNER JOIN TPC_OS ON TPC_PROGRAMS.PC_ID = "
        "TPC_OS.PC_ID WHERE TPC_PROGRAMS.PROGRAMS_ID = :ID");
    for (size_t i = 0; i < KeyList.size(); ++i) {
      Position = static_cast<int>(i) + 1;
      // The callback is where BreakJob can change during the run. If it is set here, the query
      // below still opens, but the row loop is skipped and the job ends.
      if (ProcessMessages) ProcessMessages();
      os.Close();
      os.ParamByName("ID")->SetAsInteger(KeyList[i]);
      os.Open();
      for (os.First(); !os.Eof() && !BreakJob; os.Next()) {
        // Edit acts on the current record, so the table is positioned first; a key without a
        // record is passed over.
        if (!programs.Locate("PROGRAMS_ID", db::Variant(KeyList[i]), {})) continue;
        const std::string type = os.FieldByName("OSTYPE")->AsString();
        Message = type;
        const std::vector<std::string> flags = OSFlags(type, os.FieldByName("OSEDITION")->AsString());
        // An unknown system without a 64-bit edition leaves the record untouched instead of
        // posting an unchanged one.
        if (flags.empty()) continue;
        programs.Edit();
        for (const std::string& f : flags) programs.FieldByName(f)->SetAsBoolean(true);
        programs.Post();
      }
      os.Close();
      if (BreakJob) break;
    }
  } catch (const std::exception& e) {
    // An edit left open by the error is discarded before the table closes. EAbort ends the job
    // without a message, though the result is still false.
    if (programs.Active() && programs.State() != db::dsBrowse) programs.Cancel();
    os.Close();
    programs.Close();
    if (!dynamic_cast<const db::EAbort*>(&e)) {
      dm_.Messages.ShowError(e.what());
      dm_.CheckLostDatabase(e);
    }
    return false;
  }
  programs.Close();
  return true;
}

}  // namespace client::views
