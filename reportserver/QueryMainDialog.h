// The query dialog's window TfrQueryMainDialog ("QB") over TfrQueryMainForm: the bar with
// "Neue Abfrage", "Abbrechen", "Übernehmen" and "Abfrage ausführen" (acClear, acCancel,
// acSave, acExecute), the table list lvTables ("Tables"; a double click adds the table) and
// the pages tsBuilder (the diagram), tsSQL (mmSQL) and tsResult (cxGrid, read-only, hidden
// until a query ran). In its own library: ulvaro links no Widgets.
#pragma once

#include <QDialog>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

#include <memory>
#include <optional>

#include "reportserver/QueryMainForm.h"
#include "ui/DataSetModel.h"
#include "ui/widgets/Forms.h"
#include "ui/widgets/QueryDiagram.h"
#include "ui/widgets/ReportDesigner.h"
#include "ui/widgets/SqlEdit.h"

namespace reportserver {

class TfrQueryMainDialog : public QDialog, public IfrQueryView {
 public:
  TfrQueryMainDialog(varnex::TVARNEXSession& session, const std::string& database, QWidget* parent = nullptr);
  ~TfrQueryMainDialog() override;

  // Modal: 1 after "Übernehmen", 2 otherwise; sSQL then holds the builder's SQL.
  int ShowEx(const std::string& sql);

  TfrQueryMainForm& Form() { return form_; }
  QTreeWidget& TableList() { return *tables_; }
  QTabWidget& Pages() { return *pages_; }
  ui::TQueryDiagram& Diagram() { return *diagram_; }
  ui::TSqlEdit& Editor() { return *editor_; }
  QTableView& ResultGrid() { return *grid_; }
  QAction* Action(const char* name) const;
  // Where the messages go (a message box over the dialog unless set).
  void SetMessages(client::TMessages* messages) { messages_ = messages ? messages : &boxes_; }

  // IfrQueryView
  TQbPage Page() const override { return shown_; }
  void SetPage(TQbPage page) override;
  void SetResultVisible(bool visible) override;
  void SetTables(const std::vector<std::string>& tables) override;
  std::string SqlText() const override;
  void SetSqlText(const std::string& text) override;
  bool SqlModified() const override;
  void SetSqlModified(bool modified) override;
  void SelectSql(std::size_t start, std::size_t length) override;
  void ShowError(const std::string& message) override;
  void DiagramChanged() override;
  void ShowResult(platform::db::TDataSet* data) override;
  void SetBusy(bool busy) override;
  void Close(int result) override { done(result); }

 private:
  void PageShown(int index);
  TfrQueryMainForm form_;
  QTreeWidget* tables_;
  QTabWidget* pages_;
  ui::TQueryDiagram* diagram_;
  ui::TSqlEdit* editor_;
  QTableView* grid_;
  ui::TDataSetModel* result_;
  QAction* save_ = nullptr;
  ui::TQtMessages boxes_;
  client::TMessages* messages_ = &boxes_;
  TQbPage shown_ = TQbPage::Builder;
  std::optional<ui::TBusyCursor> busy_;
};

// The report designer's query builder over the dialog on a database of the session: a
// dialog per click, ShowEx with the editor's SQL, on 1 its sSQL in place of it.
ui::TQueryBuilderHook QueryBuilderHook(varnex::TVARNEXSession& session, std::string database);

}  // namespace reportserver
