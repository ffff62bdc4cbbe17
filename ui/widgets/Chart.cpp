/*
 * Copies the first data field of a pivot into plain label and value arrays and draws them as a pie
 * or as bars. SetPivot refills the arrays and the series box, while SetKind and a new choice in
 * the box leave the data alone. All three end in Build, which makes a whole new QChart from the
 * arrays.
 */
#include "ui/widgets/Chart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QPieSeries>
#include <QValueAxis>
#include <QVBoxLayout>

namespace ui {

TPivotChart::TPivotChart(QWidget* parent) : QWidget(parent), series_(new QComboBox(this)), view_(new QChartView(this)) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  series_->setObjectName("SeriesBox");
  view_->setObjectName("ChartView");
  view_->setRenderHint(QPainter::Antialiasing);
  box->addWidget(series_);
  box->addWidget(view_, 1);
  connect(series_, &QComboBox::currentIndexChanged, this, [this] { Build(); });
}

void TPivotChart::SetPivot(const TPivot& pivot) {
  row_labels_.clear();
  column_labels_.clear();
  values_.clear();
  for (const QStringList& key : pivot.RowKeys()) row_labels_.push_back(key.join(QStringLiteral(" / ")));
  for (const QStringList& key : pivot.ColumnKeys()) column_labels_.push_back(key.join(QStringLiteral(" / ")));
  // Column -1 is the totals, so they land in values_[0] and column c in values_[c + 1]. A cell
  // without a value counts as 0, which keeps each column as long as row_labels_.
  for (int c = -1; c < int(column_labels_.size()); ++c) {
    std::vector<double> column;
    for (int r = 0; r < int(row_labels_.size()); ++r) column.push_back(pivot.Value(r, c, 0).value_or(0));
    values_.push_back(std::move(column));
  }
  // Refilling moves the current index, and each move would run Build on a half-filled box. The
  // choice is kept by position, not by key: index 3 stays if at least four entries remain,
  // otherwise the totals are selected.
  const QSignalBlocker block(series_);
  const int keep = series_->currentIndex();
  series_->clear();
  series_->addItem(QString::fromUtf8(kPivotTotal), -1);
  for (int c = 0; c < int(column_labels_.size()); ++c) series_->addItem(column_labels_[size_t(c)], c);
  series_->setCurrentIndex(keep >= 0 && keep < series_->count() ? keep : 0);
  Build();
}

void TPivotChart::SetKind(TChartKind kind) {
  kind_ = kind;
  series_->setEnabled(kind == TChartKind::Pie);
  Build();
}

void TPivotChart::SetSeries(int column) {
  const int at = series_->findData(column);
  if (at >= 0) series_->setCurrentIndex(at);
}

// An empty box has no valid data and gives -1, so Slices then reads the totals at index 0.
int TPivotChart::Series() const { return series_->currentData().isValid() ? series_->currentData().toInt() : -1; }

std::vector<std::pair<QString, double>> TPivotChart::Slices() const {
  std::vector<std::pair<QString, double>> out;
  if (values_.empty()) return out;
  if (kind_ == TChartKind::Pie) {
    const auto& column = values_[size_t(Series() + 1)];
    for (size_t r = 0; r < row_labels_.size(); ++r) out.emplace_back(row_labels_[r], column[r]);
    return out;
  }
  for (size_t c = 0; c < column_labels_.size(); ++c)
    for (size_t r = 0; r < row_labels_.size(); ++r)
      out.emplace_back(column_labels_[c] + QStringLiteral(": ") + row_labels_[r], values_[c + 1][r]);
  return out;
}

void TPivotChart::Build() {
  auto* chart = new QChart;
  chart->legend()->setAlignment(Qt::AlignRight);
  if (kind_ == TChartKind::Pie) {
    auto* pie = new QPieSeries(chart);
    // Slices still reports zero and negative values; only the drawn pie leaves them out.
    for (const auto& [label, value] : Slices())
      if (value > 0) pie->append(label, value);
    pie->setLabelsVisible(true);
    chart->addSeries(pie);
    chart->setTitle(series_->currentText());
  } else {
    auto* bars = new QBarSeries(chart);
    for (size_t c = 0; c < column_labels_.size(); ++c) {
      auto* set = new QBarSet(column_labels_[c]);
      for (double v : values_[c + 1]) *set << v;
      bars->append(set);
    }
    chart->addSeries(bars);
    auto* categories = new QBarCategoryAxis(chart);
    for (const QString& label : row_labels_) categories->append(label);
    chart->addAxis(categories, Qt::AlignBottom);
    // attachAxis needs the series and the axis to be in the chart already, hence the order.
    bars->attachAxis(categories);
    auto* axis = new QValueAxis(chart);
    chart->addAxis(axis, Qt::AlignLeft);
    bars->attachAxis(axis);
  }
  // setChart gives the old chart back to the caller, so it is fetched first and deleted once the
  // view has let go of it.
  QChart* old = view_->chart();
  view_->setChart(chart);
  delete old;
}

}  // namespace ui
