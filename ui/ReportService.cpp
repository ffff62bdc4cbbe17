/*
 * Turns stored templates into previews, prints or design sessions and saves the changed ones. Both
 * entry points follow one path: get the bytes, let Load parse them, then either Show paginates and
 * hands the pages to the window interface, or the designer edits the template and it is written
 * back after a yes. Report places live in rows of TREPORT; free reports live in files and may
 * carry their own query. Exceptions end in Fail at the entry point, and scope guards close the
 * table or query on the way out.
 */
#include "ui/ReportService.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>

#include "engine/components/varnexdb_query.h"
#include "engine/components/varnexdb_table.h"
#include "platform/db/fields.h"
#include "platform/db/sysutils.h"
#include "platform/filewrite.h"
#include "platform/scope_guard.h"

namespace ui {

TReportService* Reports = nullptr;

namespace {

using client::TReportOpenMode;
using platform::db::TBlobField;
using platform::db::Variant;

// The format must contain "%s": without it find gives npos and replace throws std::out_of_range.
// Only the first "%s" is filled.
std::string Replace(const char* format, const std::string& value) {
  std::string out = format;
  out.replace(out.find("%s"), 2, value);
  return out;
}

// An empty report on the designer's default paper (A4 portrait).
report::TReportTemplate EmptyReport(const QString& name) {
  report::TReportTemplate t;
  t.name = name;
  report::TBand band;
  band.kind = report::TBandKind::MasterData;
  t.bands.push_back(std::move(band));
  return t;
}

// The cast is unchecked, so the column must be a blob field. It reads or writes the table's
// current record, so FindKey or Insert has to come first.
TBlobField* StreamField(varnex::TVARNEXTable& table) {
  return static_cast<TBlobField*>(table.FieldByName("FR3_STREAM"));
}

// Copies the data, so the result stays valid after the table is closed. An empty vector gives an
// empty array, which Load takes as a report not designed yet.
QByteArray Bytes(const std::vector<uint8_t>& v) {
  return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

std::vector<uint8_t> Bytes(const QByteArray& b) { return std::vector<uint8_t>(b.begin(), b.end()); }

}  // namespace

TReportService::TReportService(client::TDM& dm, TReportUi& ui) : dm_(dm), ui_(ui) {}
TReportService::~TReportService() {
  // Clears the global only when it points to this service, so destroying another instance leaves
  // the registered one in place.
  if (Reports == this) Reports = nullptr;
}

void TReportService::Fail(const std::exception& e) {
  // An EAbort ends the action silently; other exceptions are shown first and then passed on to the
  // check for a lost database.
  if (dynamic_cast<const platform::db::EAbort*>(&e)) return;
  dm_.Messages.ShowError(e.what());
  dm_.CheckLostDatabase(e);
}

bool TReportService::Load(const QByteArray& bytes, const QString& what, report::TReportTemplate* t) {
  // No bytes is not a parse error: the user gets a blank report with one MasterData band, named
  // after `what`.
  if (bytes.isEmpty()) {
    *t = EmptyReport(what);
    return true;
  }
  QString error;
  if (report::ReadReportTemplate(bytes, what, t, &error)) return true;
  dm_.Messages.ShowError(error.toStdString());
  return false;
}

void TReportService::Show(report::TReportTemplate t, platform::db::TDataSet* data, bool current_only, bool print) {
  report::TReportPages pages(std::move(t), data, current_only);
  QString error;
  // Preview and Print both take finished pages, so a failed pagination stops here with its message
  // and opens no window.
  if (!pages.Paginate(pages.PageLayout(), &error)) {
    dm_.Messages.ShowError(error.toStdString());
    return;
  }
  if (!print) {
    ui_.Preview(pages);
  } else if (!ui_.Print(pages, &error)) {
    dm_.Messages.ShowError(error.toStdString());
  }
}

void TReportService::ShowReportEx(int ReportTag, platform::db::TDataSet* DataSet, client::TReportDataMode DataMode,
                                  client::TReportOpenMode OpenMode) {
  // The link is stored before the tag is looked at, because a call with tag 0 does nothing else.
  linked_ = DataSet;
  linked_mode_ = DataMode;
  if (ReportTag == 0) return;
  const bool current_only = DataMode == client::TReportDataMode::Current;
  const QString what = QStringLiteral("Report %1").arg(ReportTag);
  varnex::TVARNEXTable dsReport;
  dsReport.SetSessionName(dm_.DBSession.SessionName());
  dsReport.SetDatabaseName(dm_.myDatabase.DatabaseName());
  dsReport.SetTableName("TREPORT");
  dsReport.SetIndexName("ReportTag_IDX");
  // Declared after the table, so it runs before the table is destroyed, on returns and exceptions
  // alike. An Edit or Insert that never reached Post is cancelled first; the Active test skips
  // Cancel when the table was already closed. Errors are swallowed, as a throw during unwinding
  // would end the program.
  auto close = platform::ScopeGuard([&] {
    try {
      if (dsReport.State() != platform::db::dsBrowse && dsReport.Active()) dsReport.Cancel();
      dsReport.Close();
    } catch (...) {
    }
  });
  try {
    dsReport.Open();
    // Without a row the requested mode is dropped and the import runs instead, which is why the
    // user is asked to repeat the action.
    if (!dsReport.FindKey({Variant(ReportTag)})) OpenMode = TReportOpenMode::rNew;
    switch (OpenMode) {
      case TReportOpenMode::rPreview:
      case TReportOpenMode::rPrint: {
        report::TReportTemplate t;
        if (!Load(Bytes(StreamField(dsReport)->AsBytes()), what, &t)) return;
        // The template is already parsed into `t`, so the table need not stay open while the
        // preview or print dialog is up.
        dsReport.Close();
        Show(std::move(t), DataSet, current_only, OpenMode == TReportOpenMode::rPrint);
        return;
      }
      case TReportOpenMode::rDesign: {
        const QByteArray stored = Bytes(StreamField(dsReport)->AsBytes());
        report::TReportTemplate t;
        if (!Load(stored, what, &t)) return;
        if (!ui_.Design(t, DataSet)) return;
        if (!dm_.Messages.AskYesNo(kReportChangedQuestion)) return;
        // Edit starts only after the designer has closed and the user agreed, so the record is not
        // in edit state while the user works.
        dsReport.Edit();
        StreamField(dsReport)->SetAsBytes(Bytes(report::WriteReportTemplate(t)));
        dsReport.Post();
        return;
      }
      case TReportOpenMode::rNew: {
        const std::string path = ReportsDir() + "/Rep_" + std::to_string(ReportTag) + ".rep";
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly)) {
          dm_.Messages.ShowError(Replace(kReportMissingMessage, path));
          return;
        }
        // The file is read before Insert and stored unparsed; its content is checked by Load at
        // the next preview, print or design. Tag 42, for example, reads Rep_42.rep.
        const QByteArray bytes = file.readAll();
        dsReport.Insert();
        dsReport.FieldByName("ReportTag")->SetAsInteger(ReportTag);
        StreamField(dsReport)->SetAsBytes(Bytes(bytes));
        dsReport.Post();
        dm_.Messages.ShowInformation(kReportImportedMessage);
        return;
      }
    }
  } catch (const std::exception& e) {
    Fail(e);
  }
}

bool OpenReportQuery(const QString& sql, const std::string& session, const std::string& database,
                     varnex::TVARNEXQuery& query) {
  query.SetSessionName(session);
  query.SetDatabaseName(database);
  query.SetReadOnly(true);
  // The check comes before Open, so a refused text is never opened. Engine exceptions pass through
  // to the caller's handler.
  if (!client::PrepareSelectOnly(query, sql.toStdString())) return false;
  query.Open();
  return true;
}

bool TReportService::OpenQuery(const report::TReportTemplate& t, const QString& what, varnex::TVARNEXQuery& query) {
  if (OpenReportQuery(t.query, dm_.DBSession.SessionName(), dm_.myDatabase.DatabaseName(), query)) return true;
  dm_.Messages.ShowError(Replace(kReportQueryRefusedMessage, what.toStdString()));
  return false;
}

void TReportService::OpenReport(client::TReportOpenOption Option) {
  const QString folder = QString::fromStdString(ReportsDir());
  try {
    report::TReportTemplate t;
    QString path;
    // An empty `path` marks a new report from here on: it decides the name used in messages and
    // whether a file name is asked for when saving.
    if (Option == client::TReportOpenOption::DesignNewReport) {
      t = EmptyReport(QStringLiteral("Trivok Report"));
    } else {
      path = ui_.OpenFileName(folder);
      if (path.isEmpty()) return;
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) {
        dm_.Messages.ShowError(Replace(kReportMissingMessage, path.toStdString()));
        return;
      }
      if (!Load(file.readAll(), QFileInfo(path).fileName(), &t)) return;
    }
    varnex::TVARNEXQuery query;
    auto close = platform::ScopeGuard([&] {
      try {
        query.Close();
      } catch (...) {
      }
    });
    if (!t.query.trimmed().isEmpty() && !OpenQuery(t, path.isEmpty() ? t.name : QFileInfo(path).fileName(), query))
      return;
    // A report without a query runs with a null data set, so its bands print once.
    platform::db::TDataSet* data = query.Active() ? &query : nullptr;
    // Show finishes before the guard closes the query that `data` points to.
    if (Option == client::TReportOpenOption::ShowReport) return Show(std::move(t), data, false, false);
    if (!ui_.Design(t, data)) return;
    if (!dm_.Messages.AskYesNo(kReportChangedQuestion)) return;
    if (path.isEmpty()) path = ui_.SaveFileName(folder);
    if (path.isEmpty()) return;
    const QByteArray bytes = report::WriteReportTemplate(t);
    const platform::Status s =
        platform::ReplaceFile(path.toStdString(), std::string_view(bytes.constData(), size_t(bytes.size())), 0644);
    if (!s.ok()) dm_.Messages.ShowError(s.message());
  } catch (const std::exception& e) {
    Fail(e);
  }
}

}  // namespace ui
