#include "reportserver/QueryMainForm.h"

#include <algorithm>

#include "client/DM.h"
#include "platform/scope_guard.h"

namespace reportserver {

namespace {

void CloseQuietly(varnex::TVARNEXQuery& query) {
  try {
    query.Close();
    query.UnPrepare();
  } catch (const std::exception&) {
  }
}

bool Blank(const std::string& sql) { return sql.find_first_not_of(" \t\r\n;") == std::string::npos; }

}  // namespace

TfrQueryMainForm::TfrQueryMainForm(varnex::TVARNEXSession& session, std::string database, IfrQueryView& view)
    : session_(session), database_(std::move(database)), view_(view) {
  Prepare(Query);
  Builder.OnChanged = [this] {
    if (feeding_) return;
    free_sql_.clear();
    view_.DiagramChanged();
  };
}

TfrQueryMainForm::~TfrQueryMainForm() {
  Builder.OnChanged = nullptr;
  CloseQuery();
}

std::string TfrQueryMainForm::FieldQuerySql(const std::string& table) {
  return "SELECT * FROM " + ui::QuoteSqlName(table) + " WHERE 0 = 1";
}

void TfrQueryMainForm::CloseQuery() { CloseQuietly(Query); }

void TfrQueryMainForm::Prepare(varnex::TVARNEXQuery& query) const {
  query.SetSessionName(session_.SessionName());
  query.SetDatabaseName(database_);
  query.SetReadOnly(true);
}

void TfrQueryMainForm::FormCreate() {
  Tables.clear();
  try {
    Tables = session_.GetTableNames(database_);
  } catch (const std::exception& e) {
    view_.ShowError(e.what());
  }
  std::sort(Tables.begin(), Tables.end());
  view_.SetTables(Tables);
}

void TfrQueryMainForm::FormShow() {
  if (SetBuilderSql(sSQL, false)) {
    view_.SetSqlText(BuilderSql());
    view_.SetSqlModified(false);
    return;
  }
  view_.SetPage(TQbPage::SQL);
  view_.SetSqlText(sSQL);
  view_.SetSqlModified(true);
}

std::vector<std::string> TfrQueryMainForm::FieldsOf(const std::string& table) {
  std::vector<std::string> fields;
  varnex::TVARNEXQuery query;
  Prepare(query);
  try {
    query.SQL().SetText(FieldQuerySql(table));
    query.Open();
    for (int i = 0; i < query.FieldCount(); ++i) fields.push_back(query.Fields()[i]->FieldName());
  } catch (const std::exception& e) {
    fields.clear();
    if (!feeding_) view_.ShowError(e.what());
  }
  CloseQuietly(query);
  FieldQueries.push_back(FieldQuerySql(table));
  return fields;
}

bool TfrQueryMainForm::AddTable(const std::string& table) {
  view_.SetBusy(true);
  auto idle = platform::ScopeGuard([&] { view_.SetBusy(false); });
  view_.SetResultVisible(false);
  const bool added = Builder.AddTable(table, [this](const std::string& t) { return FieldsOf(t); });
  view_.SetSqlText(BuilderSql());
  view_.SetSqlModified(false);
  return added;
}

bool TfrQueryMainForm::AddTable(const std::string& table, double x, double y) {
  view_.SetBusy(true);
  auto idle = platform::ScopeGuard([&] { view_.SetBusy(false); });
  view_.SetResultVisible(false);
  return Builder.AddTable(table, [this](const std::string& t) { return FieldsOf(t); }, x, y);
}

std::string TfrQueryMainForm::BuilderSql() const {
  if (!free_sql_.empty()) return free_sql_;
  return Builder.Tables().empty() ? std::string() : Builder.Sql();
}

bool TfrQueryMainForm::SetBuilderSql(const std::string& sql, bool report) {
  feeding_ = true;
  auto done = platform::ScopeGuard([&] {
    feeding_ = false;
    view_.DiagramChanged();
  });
  if (Blank(sql)) {
    Builder.Clear();
    free_sql_.clear();
    return true;
  }
  if (Builder.ReadSql(sql, [this](const std::string& t) { return FieldsOf(t); })) {
    free_sql_.clear();
    return true;
  }
  // Not of the diagram's form: the engine parses it (prepared only, never run).
  varnex::TVARNEXQuery query;
  Prepare(query);
  auto close = platform::ScopeGuard([&] { CloseQuietly(query); });
  try {
    if (!client::PrepareSelectOnly(query, sql)) {
      if (report) view_.ShowError(ui::kQueryRefusedMessage);
      return false;
    }
  } catch (const std::exception& e) {
    if (ui::IsSqlSyntaxError(e)) {
      if (report) {
        std::size_t start = 0, length = 0;
        if (ui::SqlErrorSpan(sql, e, start, length)) view_.SelectSql(start, length);
        view_.ShowError(e.what());
      }
      return false;
    }
    // A missing table and the like show when it runs.
  }
  Builder.Clear();
  free_sql_ = sql;
  return true;
}

bool TfrQueryMainForm::PagesChanging(TQbPage from, TQbPage to) {
  if (from == to) return true;
  if (from == TQbPage::Builder) {
    view_.SetSqlText(BuilderSql());
    view_.SetSqlModified(false);
  } else if (from == TQbPage::SQL && view_.SqlModified()) {
    if (!SetBuilderSql(view_.SqlText(), true)) return false;
    view_.SetSqlModified(false);
  }
  return true;
}

void TfrQueryMainForm::acExecute() {
  const TQbPage page = view_.Page();
  if (page == TQbPage::Result) return;
  const std::string sql = page == TQbPage::Builder ? BuilderSql() : view_.SqlText();
  // The step of leaving the page first: a text that does not parse is said once, there.
  if (Blank(sql) || !PagesChanging(page, TQbPage::Result)) return;
  view_.ShowResult(nullptr);
  CloseQuery();
  view_.SetBusy(true);
  auto idle = platform::ScopeGuard([&] { view_.SetBusy(false); });
  try {
    if (!client::PrepareSelectOnly(Query, sql)) {
      CloseQuery();
      view_.ShowError(ui::kQueryRefusedMessage);
      return;
    }
    Query.Open();
  } catch (const std::exception& e) {
    CloseQuery();
    view_.SetResultVisible(false);
    view_.ShowError(e.what());
    return;
  }
  view_.ShowResult(&Query);
  view_.SetResultVisible(true);
  view_.SetPage(TQbPage::Result);
}

void TfrQueryMainForm::acClear() {
  feeding_ = true;
  Builder.Clear();
  feeding_ = false;
  free_sql_.clear();
  view_.DiagramChanged();
  view_.SetSqlText("");
  view_.SetSqlModified(false);
  view_.ShowResult(nullptr);
  CloseQuery();
  view_.SetResultVisible(false);
}

void TfrQueryMainForm::acSave() {
  if (SaveEnabled()) view_.Close(1);
}

}  // namespace reportserver
