// The stored-queries view TQueryFm ("Auswertungen", view 2): the names of TQUERYS, the result
// of the chosen one in a read-only grid whose columns are the result's fields, its print
// preview, export and "Ergebnis speichern" (a table TMP_<name>). TQueryResult runs one query
// for a grid; the query builder's result page uses it too.
//
// Only a SELECT runs: the text is prepared first and opened only as one statement of type
// stSelect, anything else is refused with kQueryRefusedMessage before it runs. The grid shows
// a copy of the result's rows, so a database lost afterwards (or while the next query runs)
// leaves it as it was.
#pragma once

#include <QStandardItemModel>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/DM.h"
#include "ui/QueryBuilder.h"

namespace client::views {

using ui::kQueryRefusedMessage;
inline constexpr const char* kSaveTableCaption = "Save as Table";
inline constexpr const char* kSaveTablePrompt = "Name:";
inline constexpr const char* kResultTablePrefix = "TMP_";
inline constexpr const char* kTableNameRefusedMessage =
    "Der Tabellenname darf nur aus Buchstaben, Ziffern und _ bestehen (h\xC3\xB6" "chstens 56 Zeichen).";
// %s: the table's name.
inline constexpr const char* kTableExistsQuestion = "Die Tabelle %s existiert bereits. \xC3\x9C" "berschreiben?";
inline constexpr const char* kQueryPrintStore = "AbfrageTab";
inline constexpr const char* kQueryPrintTitle = "Abfrage";
inline constexpr const char* kQueryListCaption = "ABFRAGEN";

// A name for TMP_<name>: letters, digits and "_" only, and the whole table name within the
// engine's 60 characters.
bool IsResultTableName(const std::string& name);

using ui::IsSqlSyntaxError;
using ui::kSqlParseError;
using ui::SqlErrorToken;

// One query's result for a grid.
class TQueryResult {
 public:
  explicit TQueryResult(TDM& dm);
  ~TQueryResult();
  TQueryResult(const TQueryResult&) = delete;
  TQueryResult& operator=(const TQueryResult&) = delete;

  // Runs the text: blank text clears the result; a text that is not one SELECT is refused
  // with kQueryRefusedMessage; an engine error is shown (OnError when set, else the
  // messages), the result cleared unless the database was lost (then it stays). True when
  // a result is shown.
  bool Run(const std::string& sql);
  void Clear();
  // The open result (the engine's query), null when none.
  varnex::TVARNEXQuery* Query() const { return query_.get(); }
  bool HasRows() const { return Model.rowCount() > 0; }

  // The grid's rows: display text, raw value (ui::RawValueRole), alignment, check state;
  // headers with ui::FieldNameRole.
  QStandardItemModel Model;
  // An engine error of Run (sql, error); unset: the message is shown.
  std::function<void(const std::string& sql, const std::exception& e)> OnError;

 private:
  void Copy(varnex::TVARNEXQuery& query);
  TDM& dm_;
  std::unique_ptr<varnex::TVARNEXQuery> query_;
};

struct TStoredQuery {
  std::int32_t QUERY_ID = -1;
  std::string QUERYNAME, QUERYSQL, QBUILDER;
};

// What the controller asks of the widget.
class IQueryView {
 public:
  virtual ~IQueryView() = default;
  // The list of names (index order of Queries()); the selection kept by position.
  virtual void SetNames(const std::vector<std::string>& names) = 0;
  // The selected name's index, -1 for none.
  virtual int SelectedIndex() const = 0;
  virtual void SetBusy(bool busy) = 0;
  // The input box; false when cancelled.
  virtual bool InputBox(const std::string& caption, const std::string& prompt, std::string& value) = 0;
  virtual void ShowPrintPreview() = 0;
  virtual void ShowExport() = 0;
};

class TQueryFm {
 public:
  TQueryFm(TDM& dm, IQueryView& view);
  ~TQueryFm();
  TQueryFm(const TQueryFm&) = delete;
  TQueryFm& operator=(const TQueryFm&) = delete;

  // The stored queries opened and listed.
  void InitForm();
  // The rows of TQUERYS read again, in name order.
  void ReadQueries();
  const std::vector<TStoredQuery>& Queries() const { return queries_; }

  // "Abfrage ausführen" (F5, a double click on a name): the selected row's QUERYSQL.
  void acRunQueryExecute();
  // "SQL Bearbeiten": the builder shown (DoShowQueryBuilder), then the row handed to it
  // through the data module's DoQueryBuilderOpenQueryMsg.
  void acEditSqlExecute();
  void acPrintPreviewExecute();
  void acExportExecute();
  // "Ergebnis speichern": with a result that has rows, the name asked; TMP_<name> written
  // (an existing one only after a Yes). A name that is not IsResultTableName saves nothing.
  void acSaveResultExecute();
  void acCloseExecute() {
    if (DoClose) DoClose();
  }

  std::function<void()> DoClose, DoShowQueryBuilder;
  TQueryResult Result;

 private:
  const TStoredQuery* Selected() const;
  TDM& dm_;
  IQueryView& view_;
  std::vector<TStoredQuery> queries_;
};

}  // namespace client::views
