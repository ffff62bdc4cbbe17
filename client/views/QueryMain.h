// The query builder's logic TQueryMainfm ("Abfrage Generator", view 3): the pages "Builder"
// (metadata tree and diagram, TQueryBuilderModel), "SQL" (the text editor) and "Result" (a
// read-only grid over the builder's own query, hidden until a query ran), kept in step as
// the pages change; "Neue Abfrage", "Abfrage ausführen", "Abfrage speichern" (CANINSERT,
// only on "Builder"), and the stored query handed over by the stored-queries view.
//
// SQL that is sound but not of the builder's form stays as it is: the diagram is then empty
// and that text is the builder's SQL until the diagram changes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/DM.h"
#include "client/views/Query.h"
#include "ui/QueryBuilder.h"

namespace client::views {

using ui::TBuilderJoin;
using ui::TBuilderLayout;
using ui::TBuilderSql;
using ui::TBuilderTable;
using ui::TQueryBuilderModel;

enum class TBuilderPage { Builder, SQL, Result };

inline constexpr const char* kMetadataNodes[] = {"Tables", "Views", "Procedures", "Synonyms"};
// "SQL Fehler, korrigieren Sie "<token>"" CR LF <sql>.
std::string SqlErrorMessage(const std::string& token, const std::string& sql);

// What the controller asks of the widget.
class IQueryMainView {
 public:
  virtual ~IQueryMainView() = default;
  virtual TBuilderPage Page() const = 0;
  // Shows the page (the widget then reports the change through PageChanged).
  virtual void SetPage(TBuilderPage page) = 0;
  virtual void SetResultVisible(bool visible) = 0;
  virtual std::string EditorText() const = 0;
  virtual void SetEditorText(const std::string& text) = 0;
  virtual bool EditorModified() const = 0;
  virtual void SetEditorModified(bool modified) = 0;
  // The tables with their fields for the tree.
  virtual void SetMetadata(const std::vector<std::pair<std::string, std::vector<std::string>>>& tables) = 0;
  // The diagram drawn again from the model.
  virtual void DiagramChanged() = 0;
  // The save dialog TSaveSqlFm with the name; false after "Abbrechen".
  virtual bool AskSaveName(std::string& name) = 0;
  virtual void SetBusy(bool busy) = 0;
};

class TQueryMainfm {
 public:
  TQueryMainfm(TDM& dm, IQueryMainView& view);
  ~TQueryMainfm();
  TQueryMainfm(const TQueryMainfm&) = delete;
  TQueryMainfm& operator=(const TQueryMainfm&) = delete;

  // The metadata of the database: its tables and their fields.
  void InitForm();
  // The fields of a table of the metadata (empty for none).
  std::vector<std::string> FieldsOf(const std::string& table) const;
  TQueryBuilderModel::TFieldLookup Lookup() const {
    return [this](const std::string& t) { return FieldsOf(t); };
  }

  // "Neue Abfrage": everything cleared, "Result" hidden, key -1, no name.
  void acNewQueryExecute();
  // The stored query from the stored-queries view: "Builder" shown, cleared, the SQL then
  // the layout given to the builder, key and name kept.
  void OpenQuery(std::int32_t key, const std::string& sql, const std::string& layout, const std::string& name);
  // The page was left for another: leaving "Builder" copies the builder's SQL into the
  // editor (not modified); leaving "SQL" with a modified text gives it to the builder. A
  // syntax error shows SqlErrorMessage; false then, and the widget stays on "SQL".
  bool PageChanged(TBuilderPage from, TBuilderPage to);
  // "Abfrage ausführen": the SQL of the active page (none on "Result") runs into Result;
  // "Result" is shown on success.
  void acRunQueryExecute();
  bool SaveEnabled() const;
  // "Abfrage speichern": the name asked, then SaveQueryToVarnex with the kept key; the new
  // row's key is kept.
  void acSaveQueryExecute();
  void acCloseExecute() {
    if (DoClose) DoClose();
  }
  // The builder's SQL: the diagram's, or the text it could not show.
  std::string BuilderSql() const;

  std::function<void()> DoClose;
  TQueryBuilderModel Builder;
  TQueryResult Result;
  std::int32_t Key() const { return key_; }
  const std::string& Name() const { return name_; }

 private:
  // The text into the builder; a syntax error is shown (false), the builder unchanged. Text
  // it cannot draw stays as the builder's SQL.
  bool FeedBuilder(const std::string& sql);
  // The engine's syntax check; false with the error's token.
  bool CheckSyntax(const std::string& sql, std::string& token, std::string& error);
  void BuilderChanged();

  TDM& dm_;
  IQueryMainView& view_;
  std::map<std::string, std::vector<std::string>> fields_;  // by upper-case table name
  std::int32_t key_ = -1;
  std::string name_;
  std::string free_sql_;  // SQL the diagram cannot show
  bool feeding_ = false;
};

}  // namespace client::views
