// The query dialog of the report designer, TfrQueryMainForm ("QB"), without widgets: the
// database's tables (sorted), the pages "Builder" (ui's query builder), "SQL" and "Result",
// a double click adding a table with the fields of FieldQuerySql, the pages kept in step
// as they change (a text that does not parse keeps "SQL", its token selected and the
// engine's message shown), "Abfrage ausführen" (one SELECT only; a failure shows the
// engine's message), "Neue Abfrage", "Übernehmen" (1, only on "Builder") and "Abbrechen" (2).
//
// SQL that the engine takes but the diagram cannot show stays as the builder's SQL until the
// diagram changes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/components/varnexdb_query.h"
#include "engine/components/varnexdb_session.h"
#include "ui/QueryBuilder.h"

namespace reportserver {

enum class TQbPage { Builder, SQL, Result };

// What the controller asks of the dialog.
class IfrQueryView {
 public:
  virtual ~IfrQueryView() = default;
  virtual TQbPage Page() const = 0;
  // Shows the page (the dialog then asks PagesChanging).
  virtual void SetPage(TQbPage page) = 0;
  virtual void SetResultVisible(bool visible) = 0;
  virtual void SetTables(const std::vector<std::string>& tables) = 0;
  virtual std::string SqlText() const = 0;
  virtual void SetSqlText(const std::string& text) = 0;
  virtual bool SqlModified() const = 0;
  virtual void SetSqlModified(bool modified) = 0;
  // Selects bytes [start, start + length) of the SQL page's text.
  virtual void SelectSql(std::size_t start, std::size_t length) = 0;
  virtual void ShowError(const std::string& message) = 0;
  virtual void DiagramChanged() = 0;
  // The result grid over the open data set; nullptr empties it.
  virtual void ShowResult(platform::db::TDataSet* data) = 0;
  virtual void SetBusy(bool busy) = 0;
  // Ends the modal dialog with the result.
  virtual void Close(int result) = 0;
};

class TfrQueryMainForm {
 public:
  TfrQueryMainForm(varnex::TVARNEXSession& session, std::string database, IfrQueryView& view);
  ~TfrQueryMainForm();
  TfrQueryMainForm(const TfrQueryMainForm&) = delete;
  TfrQueryMainForm& operator=(const TfrQueryMainForm&) = delete;

  // The statement that gives a table's fields and no rows: the name always in the engine's
  // identifier quotes, a quote inside doubled.
  static std::string FieldQuerySql(const std::string& table);

  // The table list: the database's table names, sorted.
  void FormCreate();
  // The builder's SQL := sSQL; a text it cannot take opens on "SQL", modified.
  void FormShow();
  // The table's fields through FieldQuerySql (run, then closed); an error is shown.
  std::vector<std::string> FieldsOf(const std::string& table);
  // A double click on the table list: the table into the builder, the SQL page's text after.
  bool AddTable(const std::string& table);
  // A drop from the table list: the table placed at (x, y).
  bool AddTable(const std::string& table, double x, double y);
  // The page `from` is left for `to`; false keeps `from` (a text that did not parse).
  bool PagesChanging(TQbPage from, TQbPage to);
  void acExecute();
  void acClear();
  bool SaveEnabled() const { return view_.Page() == TQbPage::Builder; }
  void acSave();
  void acCancel() { view_.Close(2); }

  // The diagram's SQL, or the text it could not show.
  std::string BuilderSql() const;
  // The text to the builder; false (builder unchanged) with the error shown and its token
  // selected when the engine does not parse it.
  bool SetBuilderSql(const std::string& sql, bool report);

  ui::TQueryBuilderModel Builder;
  varnex::TVARNEXQuery Query;
  std::vector<std::string> Tables;
  std::string sSQL;
  // The field statements run, in order.
  std::vector<std::string> FieldQueries;

 private:
  void Prepare(varnex::TVARNEXQuery& query) const;
  void CloseQuery();
  varnex::TVARNEXSession& session_;
  std::string database_;
  IfrQueryView& view_;
  std::string free_sql_;
  bool feeding_ = false;
};

}  // namespace reportserver
