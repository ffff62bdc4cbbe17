// The query builder's widget (view 3, "Abfrage Generator"): a bar with "Neue Abfrage",
// "Abfrage ausführen" (F5), "Abfrage speichern" and "Schließen", and the pages "Builder"
// (the metadata tree MetadataTree with "Tables", "Views", "Procedures", "Synonyms"; a double
// click on a table puts its box into the diagram), "SQL" (SqlEditor) and "Result"
// (ResultGrid, hidden until a query ran).
//
// The diagram is ui's TQueryDiagram over the form's builder.
#pragma once

#include <QTabWidget>
#include <QTreeWidget>

#include <optional>

#include "client/views/QueryMain.h"
#include "client/views/widgets/MainWindow.h"
#include "ui/widgets/Forms.h"
#include "ui/widgets/Grid.h"
#include "ui/widgets/QueryDiagram.h"
#include "ui/widgets/SqlEdit.h"

namespace client::views {

using ui::TQueryDiagram;

class TQueryMainWidget : public QWidget, public IQueryMainView {
 public:
  explicit TQueryMainWidget(TDM& dm, QWidget* parent = nullptr);
  ~TQueryMainWidget() override;

  TQueryMainfm& Form() { return form_; }
  QTabWidget& Pages() { return *pages_; }
  QTreeWidget& Metadata() { return *tree_; }
  TQueryDiagram& Diagram() { return *diagram_; }
  ui::TSqlEdit& Editor() { return *editor_; }
  ui::TGrid& Grid() { return *grid_; }
  QAction* Action(const char* name) const;

  // IQueryMainView
  TBuilderPage Page() const override;
  void SetPage(TBuilderPage page) override;
  void SetResultVisible(bool visible) override;
  std::string EditorText() const override;
  void SetEditorText(const std::string& text) override;
  bool EditorModified() const override;
  void SetEditorModified(bool modified) override;
  void SetMetadata(const std::vector<std::pair<std::string, std::vector<std::string>>>& tables) override;
  void DiagramChanged() override;
  bool AskSaveName(std::string& name) override;
  void SetBusy(bool busy) override;

 private:
  void PageShown(int index);
  void UpdateSaveAction();
  TDM& dm_;
  TQueryMainfm form_;
  QTabWidget* pages_;
  QTreeWidget* tree_;
  TQueryDiagram* diagram_;
  ui::TSqlEdit* editor_;
  ui::TGrid* grid_;
  QAction* save_ = nullptr;
  TBuilderPage shown_ = TBuilderPage::Builder;
  std::optional<ui::TBusyCursor> busy_;
};

// The save dialog TSaveSqlFm ("Save", "Save Query", "Query Description", "Speichern",
// "Abbrechen").
class TSaveSqlDialog : public QDialog {
 public:
  explicit TSaveSqlDialog(QWidget* parent = nullptr);
  QLineEdit& QueryDescription() { return *name_; }

 private:
  QLineEdit* name_;
};

// View 3 docked in the main window; the data module's DoCloseQueryB clears the builder and
// its DoQueryBuilderOpenQueryMsg opens a stored query in it.
class TQueryBuilderDock : public TDockedView {
 public:
  explicit TQueryBuilderDock(TDM& dm);
  ~TQueryBuilderDock() override;
  QWidget* Widget() override { return widget_; }
  TQueryMainWidget* View() const { return widget_; }
  void InitForm() override;

 private:
  TDM& dm_;
  QPointer<TQueryMainWidget> widget_;
};

}  // namespace client::views
