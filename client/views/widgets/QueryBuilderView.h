// The query builder's widget (view 3, "Abfrage Generator"): a bar with "Neue Abfrage",
// "Abfrage ausführen" (F5), "Abfrage speichern" and "Schließen", and the pages "Builder"
// (the metadata tree MetadataTree with "Tables", "Views", "Procedures", "Synonyms"; a double
// click on a table puts its box into the diagram), "SQL" (SqlEditor) and "Result"
// (ResultGrid, hidden until a query ran).
//
// The diagram (TQueryDiagram on QGraphicsView) draws the model's boxes: a title bar to move
// the box (right click: "Entfernen"), a row per field with its check box; a drag from one
// field to a field of another box makes a join, drawn as a line between the two rows (a
// double click on it removes it).
#pragma once

#include <QGraphicsView>
#include <QTabWidget>
#include <QTreeWidget>

#include <optional>

#include "client/views/QueryMain.h"
#include "client/views/widgets/MainWindow.h"
#include "ui/widgets/Forms.h"
#include "ui/widgets/Grid.h"
#include "ui/widgets/SqlEdit.h"

namespace client::views {

class TQueryDiagram : public QGraphicsView {
 public:
  TQueryDiagram(TQueryBuilderModel& model, TQueryBuilderModel::TFieldLookup lookup, QWidget* parent = nullptr);
  // The scene drawn again from the model (after the current event).
  void Rebuild();
  void RebuildNow();
  // Where a field's row sits in the scene: its left and right ends; false when not shown.
  bool FieldAnchor(const std::string& table, const std::string& field, QPointF& left, QPointF& right) const;
  void UpdateLines();
  TQueryBuilderModel& Model() { return model_; }

 private:
  TQueryBuilderModel& model_;
  TQueryBuilderModel::TFieldLookup lookup_;
  bool pending_ = false;
};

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
