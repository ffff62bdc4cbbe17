// The query builder's diagram (TQueryDiagram on QGraphicsView) over a TQueryBuilderModel:
// a box per table with a title bar to move it (right click: "Entfernen") and a row per
// field with its check box; a drag from one field to a field of another box makes a join,
// drawn as a line between the two rows (a double click on it removes it).
#pragma once

#include <QDropEvent>
#include <QGraphicsView>

#include <functional>
#include <string>

#include "ui/QueryBuilder.h"

namespace ui {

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

  // A drag over the diagram: the table it carries, or "" when the drop is not taken; then
  // the drop with the table and its point in the scene. Unset: no drops.
  std::function<std::string(const QDropEvent& event)> OnDragTable;
  std::function<void(const std::string& table, QPointF at)> OnDropTable;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  TQueryBuilderModel& model_;
  TQueryBuilderModel::TFieldLookup lookup_;
  bool pending_ = false;
};

}  // namespace ui
