/*
 * Keeps a query's diagram, its SQL text and its result in step while the user moves between the
 * builder's pages. Text from the editor or a stored query goes through FeedBuilder, which draws
 * it, keeps it as free_sql_ when only the diagram cannot show it, or rejects it for a syntax
 * error. BuilderSql is the way back and supplies the text for the editor, for running from the
 * builder page and for saving. While feeding_ is set, changes made to the model by code are not
 * taken for user edits.
 */
#include "client/views/QueryMain.h"

#include <cctype>

#include "engine/components/varnexdb_defs.h"
#include "platform/db/sysutils.h"
#include "platform/scope_guard.h"

namespace client::views {

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string SqlErrorMessage(const std::string& token, const std::string& sql) {
  return "SQL Fehler, korrigieren Sie \"" + token + "\"\r\n" + sql;
}

// A syntax error brings the failed text to the SQL page. The text is set after SetPage, because
// leaving the builder page makes PageChanged write BuilderSql into the editor.
TQueryMainfm::TQueryMainfm(TDM& dm, IQueryMainView& view) : Result(dm), dm_(dm), view_(view) {
  Builder.OnChanged = [this] { BuilderChanged(); };
  Result.OnError = [this](const std::string& sql, const std::exception& e) {
    if (!IsSqlSyntaxError(e)) {
      dm_.Messages.ShowError(e.what());
      return;
    }
    dm_.Messages.ShowError(SqlErrorMessage(SqlErrorToken(sql, e), sql));
    view_.SetPage(TBuilderPage::SQL);
    view_.SetEditorText(sql);
  };
}

// Members declared after Builder, such as free_sql_, are destroyed before it, so a late change
// signal must not reach BuilderChanged.
TQueryMainfm::~TQueryMainfm() { Builder.OnChanged = nullptr; }

// After an error, the tables read up to then are still given to the view.
void TQueryMainfm::InitForm() {
  fields_.clear();
  std::vector<std::pair<std::string, std::vector<std::string>>> tables;
  try {
    for (const std::string& name : dm_.DBSession.GetTableNames(dm_.myDatabase.DatabaseName())) {
      varnex::TVARNEXTable t;
      t.SetSessionName(dm_.DBSession.SessionName());
      t.SetDatabaseName(dm_.myDatabase.DatabaseName());
      t.SetTableName(name);
      t.FieldDefs().Update();
      std::vector<std::string> fields;
      for (int i = 0; i < t.FieldDefs().Count(); ++i) fields.push_back(t.FieldDefs().Items(i)->Name());
      // Stored under the upper-case name so that FieldsOf finds a table however the SQL spells it;
      // the tree keeps the original spelling.
      fields_[Upper(name)] = fields;
      tables.emplace_back(name, std::move(fields));
    }
  } catch (const platform::db::EAbort&) {
  } catch (const std::exception& e) {
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
  }
  view_.SetMetadata(tables);
}

std::vector<std::string> TQueryMainfm::FieldsOf(const std::string& table) const {
  auto it = fields_.find(Upper(table));
  return it == fields_.end() ? std::vector<std::string>{} : it->second;
}

// free_sql_ comes first, since the diagram is empty while it is set. With neither text nor tables
// the result is empty, which Run treats as a request to clear.
std::string TQueryMainfm::BuilderSql() const {
  if (!free_sql_.empty()) return free_sql_;
  return Builder.Tables().empty() ? std::string() : Builder.Sql();
}

// An edit of the diagram replaces text it could not show: free_sql_ is dropped and the editor gets
// the SQL generated from the tables.
void TQueryMainfm::BuilderChanged() {
  if (feeding_) return;
  free_sql_.clear();
  view_.SetEditorText(BuilderSql());
  view_.SetEditorModified(false);
  view_.DiagramChanged();
}

void TQueryMainfm::acNewQueryExecute() {
  // Keeps BuilderChanged out while the model is emptied; the view is updated once below instead.
  feeding_ = true;
  Builder.Clear();
  feeding_ = false;
  free_sql_.clear();
  view_.SetEditorText("");
  view_.SetEditorModified(false);
  view_.DiagramChanged();
  Result.Clear();
  view_.SetResultVisible(false);
  key_ = -1;
  name_.clear();
}

// The builder page is selected before everything is cleared, so whatever PageChanged fed from the
// old editor text is wiped as well. Key and name are set afterwards because acNewQueryExecute
// resets them.
void TQueryMainfm::OpenQuery(std::int32_t key, const std::string& sql, const std::string& layout,
                             const std::string& name) {
  view_.SetPage(TBuilderPage::Builder);
  acNewQueryExecute();
  key_ = key;
  name_ = name;
  if (!FeedBuilder(sql)) {
    view_.SetPage(TBuilderPage::SQL);
    view_.SetEditorText(sql);
    // Marked as modified so that leaving the SQL page sends the text through FeedBuilder again.
    view_.SetEditorModified(true);
    return;
  }
  // The layout follows the SQL because FeedBuilder refills or empties the diagram. Without
  // feeding_, a change signal from ReadLayout would make BuilderChanged discard free_sql_.
  feeding_ = true;
  Builder.ReadLayout(layout);
  feeding_ = false;
  view_.SetEditorText(sql);
  view_.SetEditorModified(false);
  view_.DiagramChanged();
}

// The token and error are set only when false is returned.
bool TQueryMainfm::CheckSyntax(const std::string& sql, std::string& token, std::string& error) {
  varnex::TVARNEXQuery query;
  query.SetSessionName(dm_.DBSession.SessionName());
  query.SetDatabaseName(dm_.myDatabase.DatabaseName());
  // The guard runs in a destructor, so an exception from UnPrepare must not leave it.
  auto done = platform::ScopeGuard([&] {
    try {
      query.UnPrepare();
    } catch (const std::exception&) {
    }
  });
  try {
    // Prepared only, never run.
    query.SQL().SetText(sql);
    query.Prepare();
  } catch (const std::exception& e) {
    if (!IsSqlSyntaxError(e)) return true;  // a missing table and the like show when it runs
    token = SqlErrorToken(sql, e);
    error = e.what();
    return false;
  }
  return true;
}

// Blank text empties the diagram and counts as success.
bool TQueryMainfm::FeedBuilder(const std::string& sql) {
  feeding_ = true;
  auto done = platform::ScopeGuard([&] { feeding_ = false; });
  free_sql_.clear();
  if (sql.find_first_not_of(" \t\r\n;") == std::string::npos) {
    Builder.Clear();
    view_.DiagramChanged();
    return true;
  }
  // A refusal by the builder does not yet mean the SQL is wrong. The engine's check separates a
  // syntax error from valid text the diagram cannot express.
  if (!Builder.ReadSql(sql, Lookup())) {
    std::string token, error;
    if (!CheckSyntax(sql, token, error)) {
      dm_.Messages.ShowError(SqlErrorMessage(token, sql));
      return false;
    }
    Builder.Clear();
    free_sql_ = sql;
  }
  view_.DiagramChanged();
  return true;
}

// Unmodified text is not parsed again when the SQL page is left, so the diagram and its layout
// survive a mere look at the SQL. After a false the text is still marked modified and is tried
// again on the next attempt.
bool TQueryMainfm::PageChanged(TBuilderPage from, TBuilderPage to) {
  if (from == to) return true;
  if (from == TBuilderPage::Builder) {
    view_.SetEditorText(BuilderSql());
    view_.SetEditorModified(false);
  } else if (from == TBuilderPage::SQL && view_.EditorModified()) {
    if (!FeedBuilder(view_.EditorText())) return false;
    view_.SetEditorModified(false);
  }
  return true;
}

void TQueryMainfm::acRunQueryExecute() {
  const TBuilderPage page = view_.Page();
  if (page == TBuilderPage::Result) return;
  const std::string sql = page == TBuilderPage::Builder ? BuilderSql() : view_.EditorText();
  view_.SetBusy(true);
  auto idle = platform::ScopeGuard([&] { view_.SetBusy(false); });
  if (!Result.Run(sql)) return;
  // The result page is hidden until a run succeeds, so it is made visible before it is selected.
  // Coming from the SQL page, this selection also passes a modified text to the builder through
  // PageChanged.
  view_.SetResultVisible(true);
  view_.SetPage(TBuilderPage::Result);
}

bool TQueryMainfm::SaveEnabled() const {
  return view_.Page() == TBuilderPage::Builder && (dm_.DBRecht & CANINSERT) != 0;
}

void TQueryMainfm::acSaveQueryExecute() {
  if (!SaveEnabled()) return;
  std::string name = name_;
  // The page is checked again because it may have changed while the dialog was open.
  if (!view_.AskSaveName(name) || view_.Page() != TBuilderPage::Builder) return;
  try {
    // The returned key is kept, so saving again after a first save with -1 passes the key of the
    // row just written. If the call throws, the old key and name both remain.
    key_ = dm_.SaveQueryToVarnex(key_, name, BuilderSql(), Builder.Layout());
    name_ = name;
  } catch (const platform::db::EAbort&) {
  } catch (const std::exception& e) {
    dm_.Messages.ShowError(e.what());
    dm_.CheckLostDatabase(e);
  }
}

}  // namespace client::views
