// The property set editor ("Property Editor"), a thin widget over TPropertyEditFm: the sets
// on the left with their bar, the current set's names (value list as preview) on the right
// with the name and value-list edits.
#pragma once

#include <QDialog>

#include "client/views/PropertyEdit.h"
#include "ui/widgets/Grid.h"

namespace client::views {

class TPropertyEditDialog : public QDialog {
 public:
  explicit TPropertyEditDialog(TDM& dm, QWidget* parent = nullptr);
  // ShowEx: the sets opened on PID, shown modally; result 1 assigns the set to IID. The
  // modal result (0 when the tables could not be opened).
  int ShowEx(int PID, int IID);
  // The same without the modal loop (the dialog stays open); false when not opened.
  bool Open(int PID, int IID);
  TPropertyEditFm& Form() { return form_; }
  ui::TGrid& SetGrid() { return *sets_; }
  ui::TGrid& NameGrid() { return *names_; }
  void done(int result) override;

 private:
  TPropertyEditFm form_;
  ui::TGrid* sets_;
  ui::TGrid* names_;
};

}  // namespace client::views
