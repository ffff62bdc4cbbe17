// The query builder's diagram (TQueryDiagram on QGraphicsView) over a TQueryBuilderModel:
// a box per table with a title bar to move it (right click: "Entfernen") and a row per
// field with its check box; a drag from one field to a field of another box makes a join,
// drawn as a line between the two rows (a double click on it removes it).
#pragma once

#include <QGraphicsView>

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

 private:
  TQueryBuilderModel& model_;
  TQueryBuilderModel::TFieldLookup lookup_;
  bool pending_ = false;
};

}  // namespace ui
