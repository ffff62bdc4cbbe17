// TCardView: a card view over any item model — one card per row, each a caption and value row
// per shown column (a check box for columns answering Qt::CheckStateRole), the cards side by
// side as many as fit the width, then wrapping. Read-only; the model's changes rebuild it.
#pragma once

#include <QAbstractItemModel>
#include <QFrame>
#include <QGridLayout>
#include <QPointer>
#include <QScrollArea>

#include <vector>

#include "ui/CardRows.h"

namespace ui {

class TCardView : public QScrollArea {
 public:
  explicit TCardView(QWidget* parent = nullptr);
  ~TCardView() override;

  void SetModel(QAbstractItemModel* model);
  QAbstractItemModel* Model() const { return model_; }

  void SetColumnHidden(int column, bool hidden);
  // Cards are card_width wide; with auto width they share the whole width of a line.
  void SetCardWidth(int width);
  int CardWidth() const { return card_width_; }
  void SetAutoWidth(bool on);
  void SetHideEmptyRows(bool on);

  int CardCount() const { return static_cast<int>(cards_.size()); }
  // The card of the model's row (objectName "Card<row>"): its value widgets are named
  // "Value<column>" (a QLabel, or a QCheckBox for a check-box row), its captions "Caption<column>".
  QFrame* Card(int row) const;
  const std::vector<TCardRow>& RowsOfCard(int row) const { return rows_.at(static_cast<size_t>(row)); }
  // Cards side by side in the current width.
  int CardsPerLine() const { return per_line_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Rebuild();
  void Relayout();

  QPointer<QAbstractItemModel> model_;
  std::vector<QMetaObject::Connection> connections_;
  TCardOptions options_;
  int card_width_ = 300;
  bool auto_width_ = false;
  int per_line_ = 1;
  QWidget* content_;
  QGridLayout* layout_;
  std::vector<QFrame*> cards_;
  std::vector<std::vector<TCardRow>> rows_;
};

}  // namespace ui
