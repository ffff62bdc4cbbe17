// The dialog of the external programs ("Anwendung ausführen"), a thin widget over
// TfmRunAppEdit.
#pragma once

#include <QDialog>

#include "client/views/RunAppEdit.h"
#include "ui/DataSetModel.h"
#include "ui/widgets/Grid.h"

namespace client::views {

class TRunAppEditDialog : public QDialog {
 public:
  explicit TRunAppEditDialog(TDM& dm, QWidget* parent = nullptr);
  ~TRunAppEditDialog() override;
  // Opened on the PC's values without the modal loop; false when TRUNAPP could not be opened.
  bool Open(const TAppParams& params);
  // ShowEx: Open, then the dialog modally; its result.
  int ShowEx(const TAppParams& params);
  TfmRunAppEdit& Form() { return form_; }
  ui::TGrid& Grid() { return *grid_; }
  void accept() override;
  void reject() override;

 private:
  void Browse();
  TfmRunAppEdit form_;
  ui::TDataSetModel model_;
  ui::TGrid* grid_;
};

}  // namespace client::views
