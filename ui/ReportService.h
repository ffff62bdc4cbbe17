// The report service of the client: templates of the report places in TREPORT, shown,
// designed and printed over a data set (ShowReportEx), and free report files (OpenReport).
// The data module stays free of it; the service talks to the user through the data
// module's messages and to its windows through TReportUi.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <string>

#include "client/DM.h"
#include "ui/ReportRender.h"

namespace ui {

inline constexpr const char* kReportImportedMessage =
    "Die Reportvorlage wurde erstmalig importiert, wiederholen Sie bitte den Vorgang.";
inline constexpr const char* kReportMissingMessage = "Die Reportvorlage (%s) konnte nicht gefunden werden, Abbruch.";
inline constexpr const char* kReportChangedQuestion = "Der Report wurde ver\xC3\xA4ndert, jetzt speichern?";
inline constexpr const char* kReportQueryRefusedMessage =
    "Die Abfrage des Reports \"%s\" ist keine einzelne SELECT-Anweisung und wird nicht ausgef\xC3\xBChrt.";
inline constexpr const char* kReportFileFilter = "Report Formular|*.rep";

// A free report's query, opened read-only on a database of a session, only when the engine
// prepares it as one statement of type stSelect; false (nothing run) otherwise. Engine errors
// are raised.
bool OpenReportQuery(const QString& sql, const std::string& session, const std::string& database,
                     varnex::TVARNEXQuery& query);

// The windows the service opens; the Qt forms in widgets/ReportDesigner, a recorder in tests.
class TReportUi {
 public:
  virtual ~TReportUi() = default;
  // The preview window, modal, over pages already paginated for their template's layout.
  virtual void Preview(report::TReportPages& pages) = 0;
  // The print dialog, then the job; false with `error` when printing failed (a cancelled
  // dialog is no failure: true, nothing printed).
  virtual bool Print(report::TReportPages& pages, QString* error) = 0;
  // The template editor, modal, over the data set's fields; true when `report` was changed.
  virtual bool Design(report::TReportTemplate& report, platform::db::TDataSet* data) = 0;
  // A file chosen in `folder` with kReportFileFilter; empty when cancelled.
  virtual QString OpenFileName(const QString& folder) = 0;
  virtual QString SaveFileName(const QString& folder) = 0;
};

class TReportService {
 public:
  TReportService(client::TDM& dm, TReportUi& ui);
  ~TReportService();
  TReportService(const TReportService&) = delete;
  TReportService& operator=(const TReportService&) = delete;

  // Shows (rPreview), designs (rDesign) or prints (rPrint) the template of a report place
  // over DataSet (all records or the current one). A tag without a row imports its file
  // Reports/Rep_<tag>.rep into TREPORT and asks the user to repeat the action; a missing
  // file is said with its full path and leaves no row. Tag 0 only links the data set.
  // Every failure is shown through the data module's messages and ends the call.
  void ShowReportEx(int ReportTag, platform::db::TDataSet* DataSet, client::TReportDataMode DataMode,
                    client::TReportOpenMode OpenMode);
  // The main window's report actions on free report files in Reports/: show one, design a
  // new one, design one. A file's query runs only when the engine prepares it as a single
  // SELECT.
  void OpenReport(client::TReportOpenOption Option);

  // The data set and mode of the last ShowReportEx (the link of step 2).
  platform::db::TDataSet* LinkedDataSet() const { return linked_; }
  client::TReportDataMode LinkedMode() const { return linked_mode_; }
  std::string ReportsDir() const { return dm_.AppPath + "/Reports"; }

 private:
  bool Load(const QByteArray& bytes, const QString& what, report::TReportTemplate* t);
  void Show(report::TReportTemplate t, platform::db::TDataSet* data, bool current_only, bool print);
  // The free report's query opened on the data module's database; false (shown) when refused.
  bool OpenQuery(const report::TReportTemplate& t, const QString& what, varnex::TVARNEXQuery& query);
  void Fail(const std::exception& e);

  client::TDM& dm_;
  TReportUi& ui_;
  platform::db::TDataSet* linked_ = nullptr;
  client::TReportDataMode linked_mode_ = client::TReportDataMode::All;
};

// The program's one report service (set by the main window; null until then).
extern TReportService* Reports;

}  // namespace ui
