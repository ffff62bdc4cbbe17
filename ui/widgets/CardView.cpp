/*
 * Shows each row of an item model as a card of captions and values inside a vertically scrolling
 * area. A change in the model or in the choice of fields goes through Rebuild, which makes all
 * cards anew. A change of width only goes through Relayout, which places the existing cards in a
 * grid. Rebuild ends with Relayout, so new cards are always placed. Cards and their row data are
 * kept in two lists with the same index, the model row.
 */
#include "ui/widgets/CardView.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>

namespace ui {

// The layout is created on content_, so content_ has to be declared before layout_ in the class.
TCardView::TCardView(QWidget* parent) : QScrollArea(parent), content_(new QWidget), layout_(new QGridLayout(content_)) {
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  layout_->setContentsMargins(6, 6, 6, 6);
  layout_->setSpacing(6);
  layout_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  setWidget(content_);
}

// Cuts the model's signals first, so no rebuild can run while the members are being destroyed.
TCardView::~TCardView() {
  for (const auto& c : connections_) disconnect(c);
}

// Drops the old model's connections before the new ones are made, so just one model triggers
// rebuilds. Null is allowed and leaves the view without cards.
void TCardView::SetModel(QAbstractItemModel* model) {
  for (const auto& c : connections_) disconnect(c);
  connections_.clear();
  model_ = model;
  if (model) {
    auto rebuild = [this] { Rebuild(); };
    connections_ = {
        connect(model, &QAbstractItemModel::modelReset, this, rebuild),
        connect(model, &QAbstractItemModel::rowsInserted, this, rebuild),
        connect(model, &QAbstractItemModel::rowsRemoved, this, rebuild),
        connect(model, &QAbstractItemModel::rowsMoved, this, rebuild),
        connect(model, &QAbstractItemModel::columnsInserted, this, rebuild),
        connect(model, &QAbstractItemModel::columnsRemoved, this, rebuild),
        connect(model, &QAbstractItemModel::dataChanged, this, rebuild),
        connect(model, &QAbstractItemModel::headerDataChanged, this, rebuild),
        connect(model, &QAbstractItemModel::layoutChanged, this, rebuild),
    };
  }
  Rebuild();
}

void TCardView::SetColumnHidden(int column, bool hidden) {
  if (hidden)
    options_.HiddenColumns.insert(column);
  else
    options_.HiddenColumns.erase(column);
  Rebuild();
}

void TCardView::SetCardWidth(int width) {
  card_width_ = width;
  Relayout();
}

void TCardView::SetAutoWidth(bool on) {
  auto_width_ = on;
  Relayout();
}

void TCardView::SetHideEmptyRows(bool on) {
  options_.HideEmptyRows = on;
  Rebuild();
}

// Gives null for a row out of range. The pointer holds only until the next Rebuild, which deletes
// the cards.
QFrame* TCardView::Card(int row) const {
  return row >= 0 && row < CardCount() ? cards_[static_cast<size_t>(row)] : nullptr;
}

void TCardView::Rebuild() {
  for (QFrame* card : cards_) delete card;
  cards_.clear();
  rows_.clear();
  const int rows = model_ ? model_->rowCount() : 0;
  for (int r = 0; r < rows; ++r) {
    auto* card = new QFrame(content_);
    card->setObjectName(QStringLiteral("Card%1").arg(r));
    card->setFrameShape(QFrame::StyledPanel);
    card->setAutoFillBackground(true);
    card->setBackgroundRole(QPalette::Base);
    auto* form = new QFormLayout(card);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignLeft);
    rows_.push_back(CardRows(*model_, r, options_));
    for (const TCardRow& row : rows_.back()) {
      auto* caption = new QLabel(row.Caption, card);
      // Named after the model column, not the position on the card, so hiding a column does not
      // rename the others.
      caption->setObjectName(QStringLiteral("Caption%1").arg(row.Column));
      QWidget* value;
      if (row.CheckBox) {
        auto* box = new QCheckBox(card);
        box->setChecked(row.Checked);
        box->setAttribute(Qt::WA_TransparentForMouseEvents);  // read-only, but not greyed
        box->setFocusPolicy(Qt::NoFocus);
        value = box;
      } else {
        auto* label = new QLabel(row.Text, card);
        // Otherwise QLabel would guess the format and could render a cell's text as markup.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value = label;
      }
      value->setObjectName(QStringLiteral("Value%1").arg(row.Column));
      form->addRow(caption, value);
    }
    cards_.push_back(card);
  }
  Relayout();
}

void TCardView::Relayout() {
  const int spacing = layout_->spacing();
  const QMargins m = layout_->contentsMargins();
  const int width = viewport()->width() - m.left() - m.right();
  per_line_ = CardColumns(width, card_width_, spacing);
  // With automatic width the cards share the line after the gaps are taken off: a viewport of 450
  // leaves 438, and two cards get (438 - 6) / 2 = 216 each. A single card also shrinks when the
  // view is narrower than the card width. The lower bound of 1 covers a view with hardly any
  // width.
  const int card_width = auto_width_ || (per_line_ == 1 && width < card_width_)
                             ? std::max(1, (width - spacing * (per_line_ - 1)) / per_line_)
                             : card_width_;
  for (QFrame* card : cards_) layout_->removeWidget(card);
  for (size_t i = 0; i < cards_.size(); ++i) {
    cards_[i]->setFixedWidth(card_width);
    layout_->addWidget(cards_[i], static_cast<int>(i) / per_line_, static_cast<int>(i) % per_line_, Qt::AlignTop);
  }
}

void TCardView::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  // The height has no influence on the placement, so a change of height alone is ignored.
  if (event->size().width() != event->oldSize().width()) Relayout();
}

}  // namespace ui
