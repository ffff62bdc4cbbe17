// The range dialog of the inventory numbers ("Inventar Nummer"), a thin widget over
// TfmInventarNr.
#pragma once

#include <QDialog>

#include "client/views/InventarNr.h"

namespace client::views {

class TInventarNrDialog : public QDialog {
 public:
  explicit TInventarNrDialog(TDM& dm, QWidget* parent = nullptr);
  TfmInventarNr& Form() { return form_; }
  void accept() override;
  void reject() override;

 private:
  TfmInventarNr form_;
};

// ShowInventarNrDlg: the dialog made, shown modally and freed.
void ShowInventarNrDlg(TDM& dm, QWidget* parent);

}  // namespace client::views
