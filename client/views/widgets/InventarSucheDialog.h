// The item selection dialog, a thin widget over TfmInventarSuche: the items in a read-only
// grid with its filter row, the find panel always shown (its last 15 texts kept) and rows
// pinned to the top, one or several rows chosen.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "client/views/InventarSuche.h"
#include "client/views/MainFm.h"

namespace ui {
class TGrid;
}

namespace client::views {

// The grid's store name (the find panel's remembered texts) and how many it keeps.
inline constexpr const char* kInventarSucheGridStore = "InventarSucheGrid";
inline constexpr int kInventarSucheFindHistory = 15;

class TInventarSucheDialog : public QDialog {
 public:
  explicit TInventarSucheDialog(TDM& dm, QWidget* parent = nullptr);
  // ShowEx: the items shown modally; see TfmInventarSuche. The modal result (0 when the
  // table could not be opened).
  int ShowEx(std::vector<std::string>& aList, const std::string& aUID, const std::string& aName,
             TMultiSelect aMultiSelect, bool GetIDList, bool LizenzFilter);
  // The first half without the modal loop; false when not opened.
  bool Open(const std::string& aName, TMultiSelect aMultiSelect, bool LizenzFilter);
  TfmInventarSuche& Form() { return form_; }
  ui::TGrid& Grid() { return *grid_; }
  void done(int result) override;

 private:
  TfmInventarSuche form_;
  ui::TGrid* grid_;
  std::vector<std::string>* list_ = nullptr;
  std::string uid_;
  bool ids_ = false;
};

// The shared selection dialog of the window's registry ("InventarSuche"); views call
// Dialog().ShowEx. Run shows it for choosing ids to no one.
class TInventarSucheShared : public TSharedDialog {
 public:
  TInventarSucheShared(TDM& dm, QWidget* parent) : dialog_(dm, parent) {}
  void Run(int) override {
    std::vector<std::string> list;
    dialog_.ShowEx(list, {}, {}, TMultiSelect::msOn, true, false);
  }
  TInventarSucheDialog& Dialog() { return dialog_; }

 private:
  TInventarSucheDialog dialog_;
};

}  // namespace client::views
