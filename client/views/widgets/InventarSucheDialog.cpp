/*
 * Shows a searchable grid of items and hands the chosen ones back to the caller. ShowEx prepares
 * the search through Open, remembers where the result belongs and runs the modal loop; done
 * collects the selected IDs and lets form_.Finish deal with them. The dialog can be shown
 * repeatedly, so Open resets what the last search left behind.
 */
#include "client/views/widgets/InventarSucheDialog.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/views/widgets/Dialogs.h"
#include "ui/widgets/Forms.h"
#include "ui/widgets/Grid.h"

namespace client::views {

TInventarSucheDialog::TInventarSucheDialog(TDM& dm, QWidget* parent)
    : QDialog(parent), form_(dm), grid_(new ui::TGrid(this)) {
  setObjectName(kInventarSucheFormName);
  resize(900, 520);
  auto* layout = new QVBoxLayout(this);
  grid_->setObjectName("InventarSucheGrid");
  grid_->SetSourceModel(&form_.Model);
  grid_->SetFilterRowVisible(true);
  grid_->SetFindPanelAlwaysShown(true);
  grid_->SetFindHistory(kInventarSucheGridStore, kInventarSucheFindHistory);
  grid_->SetRowPinning(true);
  // Pins follow their items when the table is read again.
  grid_->Model().SetKeyField("INVENTAR_ID");
  layout->addWidget(grid_, 1);
  QPushButton* ok = AddButtonRow(*this, *layout, "\xC3\x9C" "bernehmen", "OkButton");
  connect(ok, &QPushButton::clicked, this, [this] { done(1); });
  // A double click takes the item just as the button does.
  connect(&grid_->View(), &QAbstractItemView::doubleClicked, this, [this] { done(1); });
  ui::LoadFormStore(*this, kInventarSucheFormName);
}

bool TInventarSucheDialog::Open(const std::string& aName, TMultiSelect aMultiSelect, bool LizenzFilter) {
  // Each opening starts without pinned rows.
  grid_->Model().ClearPinned();
  if (!form_.Prepare(aName, aMultiSelect, LizenzFilter)) return false;
  setWindowTitle(QString::fromStdString(form_.Caption));
  grid_->View().setSelectionMode(aMultiSelect == TMultiSelect::msOn ? QAbstractItemView::ExtendedSelection
                                                                    : QAbstractItemView::SingleSelection);
  grid_->View().setSelectionBehavior(QAbstractItemView::SelectRows);
  return true;
}

int TInventarSucheDialog::ShowEx(std::vector<std::string>& aList, const std::string& aUID, const std::string& aName,
                                 TMultiSelect aMultiSelect, bool GetIDList, bool LizenzFilter) {
  if (!Open(aName, aMultiSelect, LizenzFilter)) return 0;
  // done receives just a result code, so the target is kept in members while exec runs.
  list_ = &aList;
  uid_ = aUID;
  ids_ = GetIDList;
  const int result = exec();
  // The pointer refers to the caller's list and must not outlast this call.
  list_ = nullptr;
  return result;
}

void TInventarSucheDialog::done(int result) {
  const int r = result == 1 ? 1 : 2;
  QStringList ids;
  // IDs are read for result 1 alone; otherwise Finish gets an empty selection.
  if (r == 1) grid_->GetIDListFromSelected(form_.Model.ColumnOfField("INVENTAR_ID"), true, ids);
  std::vector<std::string> chosen;
  for (const QString& id : ids) chosen.push_back(id.toStdString());
  std::vector<std::string> none;
  // Without ShowEx there is no target list, so a local one stands in. The value Finish returns
  // becomes the modal result.
  const int stored = form_.Finish(r, chosen, list_ ? *list_ : none, uid_, ids_);
  ui::SaveFormStore(*this, kInventarSucheFormName);
  QDialog::done(stored);
}

}  // namespace client::views
