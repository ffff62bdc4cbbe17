// The stored-queries view's widget (view 2, "Auswertungen"): the list of names under
// "ABFRAGEN" on the left (QueryList; a double click runs the query), the read-only result
// grid ResultGrid with its filter row on the right, and a bar with "Abfrage ausführen" (F5),
// "SQL Bearbeiten", "Druckvorschau", "Export", "Ergebnis speichern" and "Schließen".
#pragma once

#include <QListWidget>
#include <QWidget>

#include <optional>

#include "client/views/Query.h"
#include "client/views/widgets/MainWindow.h"
#include "ui/widgets/Forms.h"
#include "ui/widgets/Grid.h"

namespace client::views {

// The read-only grid ResultGrid over a query's result, with the filter row.
ui::TGrid* NewResultGrid(QWidget* parent, TQueryResult& result);

class TQueryWidget : public QWidget, public IQueryView {
 public:
  explicit TQueryWidget(TDM& dm, QWidget* parent = nullptr);
  ~TQueryWidget() override;

  TQueryFm& Form() { return form_; }
  QListWidget& Names() { return *names_; }
  ui::TGrid& Grid() { return *grid_; }
  QAction* Action(const char* name) const;

  // IQueryView
  void SetNames(const std::vector<std::string>& names) override;
  int SelectedIndex() const override;
  void SetBusy(bool busy) override;
  bool InputBox(const std::string& caption, const std::string& prompt, std::string& value) override;
  void ShowPrintPreview() override;
  void ShowExport() override;

 protected:
  // The names read again (a query saved in the builder shows).
  void showEvent(QShowEvent* event) override;

 private:
  QAction* AddAction(QWidget* to, const char* name, const QString& caption, void (TQueryFm::*run)());
  TDM& dm_;
  TQueryFm form_;
  QListWidget* names_;
  ui::TGrid* grid_;
  std::optional<ui::TBusyCursor> busy_;
};

// View 2 docked in the main window; the data module's DoCloseQuery drops its result.
class TQueryDock : public TDockedView {
 public:
  explicit TQueryDock(TDM& dm);
  ~TQueryDock() override;
  QWidget* Widget() override { return widget_; }
  TQueryWidget* View() const { return widget_; }
  void InitForm() override;

 private:
  TDM& dm_;
  QPointer<TQueryWidget> widget_;
};

}  // namespace client::views
