/*
 * Lets the user pick documents in a searchable grid and passes the chosen ids to form_. Two
 * ShowEx() variants share Open() and done(): one appends the ids to the caller's list, the other
 * links them to an item. Which one applies is decided in done() by list_ alone, so it must be set
 * or cleared before exec().
 */
#include "client/views/widgets/DokumentSucheDialog.h"

#include <QAbstractItemView>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/views/widgets/Dialogs.h"
#include "ui/widgets/Forms.h"
#include "ui/widgets/Grid.h"

namespace client::views {

TDokumentSucheDialog::TDokumentSucheDialog(TDM& dm, QWidget* parent)
    : QDialog(parent), form_(dm), grid_(new ui::TGrid) {
  setObjectName(kDokumentSucheFormName);
  setWindowTitle("Dokument Beziehungen");
  resize(820, 500);
  auto* layout = new QVBoxLayout(this);
  auto* box = new QGroupBox("Suche Dokumente (Wildcard = *)", this);
  auto* box_layout = new QVBoxLayout(box);
  // The grid is created without a parent in the initialiser list, because its group box exists
  // only from here on.
  grid_->setParent(box);
  grid_->setObjectName("DokumentSucheGrid");
  grid_->SetSourceModel(&form_.Model);
  grid_->SetFindPanelAlwaysShown(true);
  grid_->SetRowPinning(true);
  // Pinned rows are recognised by their document id, which does not depend on a row's position.
  grid_->Model().SetKeyField("DOKUMENT_ID");
  box_layout->addWidget(grid_);
  layout->addWidget(box, 1);
  QPushButton* ok = AddButtonRow(*this, *layout, "OK", "OkButton");
  connect(ok, &QPushButton::clicked, this, [this] { done(1); });
  connect(&grid_->View(), &QAbstractItemView::doubleClicked, this, [this] { done(1); });
  ui::LoadFormStore(*this, kDokumentSucheFormName);
}

bool TDokumentSucheDialog::Open(const std::string& aName, TMultiSelect aMultiSelect) {
  // Pins from an earlier showing must not carry over into a new search.
  grid_->Model().ClearPinned();
  if (!form_.Prepare(aName, aMultiSelect)) return false;
  setWindowTitle(QString::fromStdString(form_.Caption));
  grid_->View().setSelectionMode(aMultiSelect == TMultiSelect::msOn ? QAbstractItemView::ExtendedSelection
                                                                    : QAbstractItemView::SingleSelection);
  grid_->View().setSelectionBehavior(QAbstractItemView::SelectRows);
  // The id column is merely hidden; done() still reads the chosen ids from it.
  const int id = form_.Model.ColumnOfField("DOKUMENT_ID");
  if (id >= 0) grid_->SetColumnHidden(id, true);
  return true;
}

int TDokumentSucheDialog::ShowEx(std::vector<std::string>& aList, const std::string& aName,
                                 TMultiSelect aMultiSelect) {
  multi_ = aMultiSelect;
  if (!Open(aName, aMultiSelect)) return 0;
  // Set only after a successful Open() and cleared after exec(), so no pointer to the caller's
  // list is left behind for the next showing.
  list_ = &aList;
  uid_.clear();
  const int result = exec();
  list_ = nullptr;
  return result;
}

int TDokumentSucheDialog::ShowEx(const std::string& aUID, const std::string& aName) {
  // The selection mode as last set (on at first).
  if (!Open(aName, multi_)) return 0;
  list_ = nullptr;
  uid_ = aUID;
  return exec();
}

// Results other than 1 become 2, so Escape (0) counts as cancel. The form is told of a cancel as
// well, with an empty selection, and its return value becomes the dialog's result.
void TDokumentSucheDialog::done(int result) {
  const int r = result == 1 ? 1 : 2;
  QStringList ids;
  if (r == 1) grid_->GetIDListFromSelected(form_.Model.ColumnOfField("DOKUMENT_ID"), true, ids);
  std::vector<std::string> chosen;
  for (const QString& id : ids) chosen.push_back(id.toStdString());
  const int stored = list_ ? form_.Finish(r, chosen, *list_) : form_.FinishLink(r, chosen, uid_);
  ui::SaveFormStore(*this, kDokumentSucheFormName);
  QDialog::done(stored);
}

}  // namespace client::views
