/*
 * Runs stored SELECT queries and keeps a copy of the rows for the grid. ReadQueries fills queries_
 * and hands the names to the view in the same order, so the view's selected index picks the row
 * whose SQL goes to TQueryResult::Run. Run builds each new result in a query of its own and
 * replaces query_ and Model only when the whole result has been read. Saving works on query_, the
 * open engine result, and not on the copied rows in Model.
 */
#include "client/views/Query.h"

#include <algorithm>
#include <cctype>

#include "engine/components/varnexdb_errors.h"
#include "engine/support/varnexlb_errorhook.h"
#include "platform/db/sysutils.h"
#include "platform/scope_guard.h"
#include "ui/DataSetModel.h"

namespace client::views {

namespace {

constexpr std::size_t kMaxTableName = 60;  // the engine's longest table name

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Replace(std::string text, const std::string& value) {
  const std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

// For the destructor and the error paths, where a second exception would hide the first one or end
// the program. If Close throws, UnPrepare is skipped.
void CloseQuietly(varnex::TVARNEXQuery& query) {
  try {
    query.Close();
    query.UnPrepare();
  } catch (const std::exception&) {
  }
}

}  // namespace

// The prefix TMP_ takes 4 of the 60 characters: a name of 56 passes, one of 57 is refused. The
// ranges are plain ASCII, so the result does not depend on the locale and the bytes of an umlaut
// are refused.
bool IsResultTableName(const std::string& name) {
  if (name.empty() || name.size() + std::char_traits<char>::length(kResultTablePrefix) > kMaxTableName) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// ---- TQueryResult

TQueryResult::TQueryResult(TDM& dm) : dm_(dm) {}

TQueryResult::~TQueryResult() {
  if (query_) CloseQuietly(*query_);
}

void TQueryResult::Clear() {
  Model.clear();
  if (query_) CloseQuietly(*query_);
  query_.reset();
}

// A refused text or an abort leaves the previous result on show, and so does a lost database.
// Other engine errors clear it, after they have been reported.
bool TQueryResult::Run(const std::string& sql) {
  // Semicolons count as blank here, so a text such as " ;" clears the result and is not sent to
  // the engine.
  if (sql.find_first_not_of(" \t\r\n;") == std::string::npos) {
    Clear();
    return false;
  }
  auto query = std::make_unique<varnex::TVARNEXQuery>();
  query->SetSessionName(dm_.DBSession.SessionName());
  query->SetDatabaseName(dm_.myDatabase.DatabaseName());
  query->SetReadOnly(true);
  try {
    // The check must come before Open, because opening is what runs the statement.
    if (!PrepareSelectOnly(*query, sql)) {
      CloseQuietly(*query);
      dm_.Messages.ShowError(kQueryRefusedMessage);
      return false;
    }
    query->Open();
    // Copy touches Model only in its last steps, so an error while rows are fetched still finds
    // the old grid complete.
    Copy(*query);
  } catch (const platform::db::EAbort&) {
    CloseQuietly(*query);
    return false;
  } catch (const std::exception& e) {
    CloseQuietly(*query);
    if (OnError)
      OnError(sql, e);
    else
      dm_.Messages.ShowError(e.what());
    // CheckLostDatabase decides whether the old rows stay: they are a copy and remain readable
    // without the connection.
    if (!dm_.CheckLostDatabase(e)) Clear();
    return false;
  }
  // Only now is the previous query closed. Model already holds the new rows, so from here query_
  // and Model belong to the same result again.
  if (query_) CloseQuietly(*query_);
  query_ = std::move(query);
  return true;
}

// Reads all rows through a temporary TDataSetModel, so the copy gets the same display texts and
// roles as a grid bound to the query. The rows go into a local model first, and Model is filled
// from it at the end.
void TQueryResult::Copy(varnex::TVARNEXQuery& query) {
  ui::TDataSetModel source;
  std::string error;
  source.OnError = [&](const std::string& message) { error = message; };
  source.SetDataSet(&query);
  source.FetchAll();
  // The source model reports errors through its callback. Throwing here hands them to Run's error
  // handling; otherwise a partly fetched result would be shown as complete.
  if (!error.empty()) throw platform::db::Exception(error);
  QStandardItemModel copy(source.rowCount(), source.columnCount());
  for (int c = 0; c < source.columnCount(); ++c) {
    auto* header = new QStandardItem(source.headerData(c, Qt::Horizontal).toString());
    header->setData(source.headerData(c, Qt::Horizontal, ui::FieldNameRole), ui::FieldNameRole);
    copy.setHorizontalHeaderItem(c, header);
  }
  static const int kRoles[] = {Qt::DisplayRole, ui::RawValueRole, Qt::TextAlignmentRole, Qt::CheckStateRole};
  for (int r = 0; r < source.rowCount(); ++r)
    for (int c = 0; c < source.columnCount(); ++c) {
      const QModelIndex from = source.index(r, c);
      auto* item = new QStandardItem;
      // A QStandardItem is editable by default, so the flags are set without ItemIsEditable to
      // keep the grid read-only.
      item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
      // Roles without a value are left unset. For Qt::CheckStateRole this matters, because any
      // valid value there makes the view draw a check box.
      for (int role : kRoles)
        if (const QVariant v = source.data(from, role); v.isValid()) item->setData(v, role);
      copy.setItem(r, c, item);
    }
  // Unbinds the temporary model; the query itself stays open, since Run keeps it for Query() and
  // for saving.
  source.SetDataSet(nullptr);
  // The grid sees one reset: the new columns and rows at once.
  Model.clear();
  Model.setColumnCount(copy.columnCount());
  // The take calls release ownership from the local model, so each item moves to Model and is not
  // deleted together with the copy.
  for (int c = 0; c < copy.columnCount(); ++c) Model.setHorizontalHeaderItem(c, copy.takeHorizontalHeaderItem(c));
  Model.setRowCount(copy.rowCount());
  for (int r = 0; r < copy.rowCount(); ++r)
    for (int c = 0; c < copy.columnCount(); ++c) Model.setItem(r, c, copy.takeItem(r, c));
}

// ---- TQueryFm

TQueryFm::TQueryFm(TDM& dm, IQueryView& view) : Result(dm), dm_(dm), view_(view) {}

TQueryFm::~TQueryFm() = default;

// ReadQueries opens the table outside its own try block, so an EAbort from OpenData arrives here
// and ends quietly with the list unchanged.
void TQueryFm::InitForm() {
  try {
    ReadQueries();
  } catch (const platform::db::EAbort&) {
  }
}

// Rows and names are collected in locals first. An error halfway shows the message and leaves both
// queries_ and the view's list as they were.
void TQueryFm::ReadQueries() {
  varnex::TVARNEXTable& t = dm_.QuerysTable;
  if (!t.Active()) dm_.OpenData(&t);
  std::vector<TStoredQuery> rows;
  std::vector<std::string> names;
  try {
    t.DisableControls();
    // The guard enables the controls again on every way out of the block, also when reading a
    // field throws.
    auto enable = platform::ScopeGuard([&] { t.EnableControls(); });
    for (t.First(); !t.Eof(); t.Next()) {
      TStoredQuery q;
      q.QUERY_ID = t.FieldByName("QUERY_ID")->AsInteger();
      q.QUERYNAME = t.FieldByName("QUERYNAME")->AsString();
      q.QUERYSQL = t.FieldByName("QUERYSQL")->AsString();
      q.QBUILDER = t.FieldByName("QBUILDER")->AsString();
      names.push_back(q.QUERYNAME);
      rows.push_back(std::move(q));
    }
  } catch (const std::exception& e) {
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
    return;
  }
  // queries_ is replaced before the view gets the names, so an index asked for during SetNames
  // already refers to the new rows.
  queries_ = std::move(rows);
  view_.SetNames(names);
}

// The pointer leads into queries_ and is valid only until ReadQueries replaces the vector. An
// index outside the list gives null.
const TStoredQuery* TQueryFm::Selected() const {
  const int i = view_.SelectedIndex();
  return i >= 0 && i < static_cast<int>(queries_.size()) ? &queries_[static_cast<std::size_t>(i)] : nullptr;
}

void TQueryFm::acRunQueryExecute() {
  const TStoredQuery* q = Selected();
  if (!q) return;
  view_.SetBusy(true);
  auto idle = platform::ScopeGuard([&] { view_.SetBusy(false); });
  Result.Run(q->QUERYSQL);
}

void TQueryFm::acEditSqlExecute() {
  const TStoredQuery* q = Selected();
  if (!q) return;
  // A copy, because the callbacks below may lead to ReadQueries, which would leave q dangling.
  const TStoredQuery row = *q;
  if (DoShowQueryBuilder) DoShowQueryBuilder();
  if (dm_.DoQueryBuilderOpenQueryMsg) dm_.DoQueryBuilderOpenQueryMsg(row.QUERY_ID, row.QUERYSQL, row.QBUILDER, row.QUERYNAME);
}

void TQueryFm::acPrintPreviewExecute() { view_.ShowPrintPreview(); }

void TQueryFm::acExportExecute() { view_.ShowExport(); }

void TQueryFm::acSaveResultExecute() {
  varnex::TVARNEXQuery* query = Result.Query();
  // Needs the engine's query open and with rows; the copied rows in Model alone are not enough to
  // save from.
  if (!query || !query->Active() || query->IsEmpty()) return;
  std::string name;
  if (!view_.InputBox(kSaveTableCaption, kSaveTablePrompt, name)) return;
  if (!IsResultTableName(name)) {
    dm_.Messages.ShowError(kTableNameRefusedMessage);
    return;
  }
  const std::string table = kResultTablePrefix + name;
  try {
    const std::vector<std::string> names = dm_.DBSession.GetTableNames(dm_.myDatabase.DatabaseName());
    // Names are compared without regard to case: for the input "Kunden", an existing table
    // tmp_kunden also brings up the question before anything is written.
    const bool exists = std::any_of(names.begin(), names.end(),
                                    [&](const std::string& n) { return Upper(n) == Upper(table); });
    if (exists && !dm_.Messages.AskYesNo(Replace(kTableExistsQuestion, table))) return;
    view_.SetBusy(true);
    auto idle = platform::ScopeGuard([&] { view_.SetBusy(false); });
    // Into the database itself: a copied result lives in the session's private folder.
    query->SaveToTable(dm_.DBSession.SessionType() == varnex::stRemote ? dm_.myDatabase.RemoteDatabase()
                                                                        : dm_.myDatabase.Directory(),
                       table);
  } catch (const platform::db::EAbort&) {
  } catch (const std::exception& e) {
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
  }
}

}  // namespace client::views
