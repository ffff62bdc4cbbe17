// The two views of a section: TfmTableView (the grid with its filter row, the first field
// hidden, check boxes for b fields) and TfmCardView (one 500 px card per row, auto width, no
// empty rows). Both are read-only and own their section's model.
#pragma once

#include <QWidget>

#include <memory>

#include "ui/ExportTable.h"
#include "ui/widgets/CardView.h"
#include "ui/widgets/Grid.h"
#include "viewer/ScanSections.h"

namespace viewer {

class TViewForm : public QWidget {
 public:
  explicit TViewForm(std::unique_ptr<TSectionModel> model, QWidget* parent = nullptr);
  TSectionModel& Model() const { return *model_; }
  // The rows as the view shows them, for the HTML export (the hidden first field left out).
  virtual ui::TExportTable ExportTable(const QString& title) const = 0;

 protected:
  std::unique_ptr<TSectionModel> model_;
};

class TfmTableView : public TViewForm {
 public:
  explicit TfmTableView(std::unique_ptr<TSectionModel> model, QWidget* parent = nullptr);
  ui::TGrid& Grid() const { return *grid_; }
  ui::TExportTable ExportTable(const QString& title) const override;

 private:
  ui::TGrid* grid_;
};

class TfmCardView : public TViewForm {
 public:
  explicit TfmCardView(std::unique_ptr<TSectionModel> model, QWidget* parent = nullptr);
  ui::TCardView& Cards() const { return *cards_; }
  ui::TExportTable ExportTable(const QString& title) const override;

 private:
  ui::TCardView* cards_;
};

}  // namespace viewer
