// The PC view's widget (so far the master list "PCOverViewGrid2" with its row styles and the
// list's actions), a thin widget over TfmPCMain.
#pragma once

#include <QIdentityProxyModel>
#include <QWidget>

#include "client/views/PCMain.h"
#include "ui/widgets/Grid.h"

namespace client::views {

// The master model with the list's row styles as font and text colour.
class TPCMasterStyleModel : public QIdentityProxyModel {
 public:
  explicit TPCMasterStyleModel(ui::TDataSetModel& source, QObject* parent = nullptr);
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  QVariant Raw(int row, const char* field) const;
  ui::TDataSetModel& source_;
};

class TPCMainWidget : public QWidget {
 public:
  explicit TPCMainWidget(TDM& dm, QWidget* parent = nullptr);
  ~TPCMainWidget() override;
  TfmPCMain& Form() { return form_; }
  ui::TGrid& Grid() { return *grid_; }
  TPCMasterStyleModel& Styles() { return styles_; }
  // InitForm: the list opened.
  bool InitForm();

 private:
  // The selected rows' values of a column, comma-separated.
  std::string Selected(const char* field);
  TDM& dm_;
  TfmPCMain form_;
  TPCMasterStyleModel styles_;
  ui::TGrid* grid_;
};

}  // namespace client::views
