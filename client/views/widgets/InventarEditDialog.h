// The inventory item editor, a thin widget over TfmInventarEdit: the item's main fields and
// the status group above twelve pages, the tool bar and "Übernehmen" / "Abbrechen".
#pragma once

#include <QDialog>

#include <memory>
#include <vector>

#include "client/views/InventarEdit.h"
#include "client/views/MainFm.h"
#include "ui/DataSetModel.h"
#include "ui/widgets/Editors.h"

class QAction;
class QStyledItemDelegate;
class QTabWidget;

namespace ui {
class TGrid;
}

namespace client::views {

class TInventarSucheDialog;
class TDokumentSucheDialog;
class TScannerDialog;

class TInventarEditDialog : public QDialog {
 public:
  explicit TInventarEditDialog(TDM& dm, QWidget* parent = nullptr);
  ~TInventarEditDialog() override;
  // Item ID (0: a new one) shown modally; the modal result, 0 for an unknown ID.
  int ShowEx(int ID, const std::string& FormTitel = {});
  // The same without the modal loop; false when the item is not shown.
  bool Open(int ID);
  TfmInventarEdit& Form() { return form_; }
  // The calendar's event dialog hook (TMainFm::OpenEventDialog) "Neuer Termin" opens; set by
  // the main window.
  const TOpenEventDialog* EventDialog = nullptr;
  QTabWidget& Pages() { return *pages_; }
  QAction* Action(const char* name) const;
  void done(int result) override;

 private:
  void PageChanged(int page);
  ui::TGrid* StoredGrid(int page) const;
  // The shown page's grid layout into the user's store, for the grids that keep one.
  void SaveShownLayout();
  void UpdateActions();
  void ShowCaption();
  TfmInventarEdit form_;
  QTabWidget* pages_;
  ui::TGrid* property_grid_ = nullptr;
  QStyledItemDelegate* value_delegate_ = nullptr;
  std::unique_ptr<TInventarSucheDialog> suche_;
  std::unique_ptr<TDokumentSucheDialog> dok_suche_;  // the documents page's, made on first use
  std::unique_ptr<TScannerDialog> scanner_;           // likewise
  ui::TFieldLink bought_link_, months_link_;  // the warranty's end follows them
  ui::TDataSetModel contacts_, relations_, documents_, properties_, contracts_;
  std::vector<QAction*> actions_;
};

// The shared editor of the window's registry ("InventarEdit"): Run shows item `tag` (0: a
// new one).
class TInventarEditShared : public TSharedDialog {
 public:
  TInventarEditShared(TDM& dm, QWidget* parent) : dialog_(dm, parent) {}
  void Run(int tag) override { dialog_.ShowEx(tag); }
  TInventarEditDialog& Editor() { return dialog_; }

 private:
  TInventarEditDialog dialog_;
};

}  // namespace client::views
