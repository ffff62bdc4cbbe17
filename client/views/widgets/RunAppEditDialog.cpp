/*
 * Edits the list of external programs, with a grid of names on the left and edits bound to
 * form_.RunAppSource on the right. The grid's model reads form_.RunApps, and selecting a row moves
 * that data set to the program. Open has to succeed before the dialog is of use, as it prepares
 * the form and loads the list. Both ways of closing report to the form first, then store the
 * dialog's state and only then end the modal loop.
 */
#include "client/views/widgets/RunAppEditDialog.h"

#include <QAction>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include "client/views/widgets/Dialogs.h"
#include "ui/widgets/Editors.h"
#include "ui/widgets/Forms.h"

namespace client::views {

TRunAppEditDialog::TRunAppEditDialog(TDM& dm, QWidget* parent)
    : QDialog(parent), form_(dm), grid_(new ui::TGrid(this)) {
  setObjectName(kRunAppEditFormName);
  setWindowTitle(QString::fromUtf8(kRunAppEditCaption));
  resize(720, 360);
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QToolBar(this);
  const auto action = [&](const char* name, const char* caption, std::function<void()> run) {
    AddBarAction(*bar, name, caption, std::move(run));
  };
  action("acNewApp", "Neue Anwendung", [this] { form_.NeueAnwendung(); });
  action("acDelApp", "Anwendung l\xC3\xB6schen", [this] {
    form_.AnwendungLoeschen();
    // The form has changed the data set behind the model's back, so the list is read again.
    model_.Reload();
  });
  action("acRunApp", "Anwendung starten", [this] {
    form_.AnwendungStarten();
    model_.Reload();
  });
  layout->addWidget(bar);

  auto* body = new QHBoxLayout;
  model_.ReadOnly = true;
  model_.SetDataSet(&form_.RunApps);
  grid_->setObjectName("RunAppGrid");
  grid_->SetSourceModel(&model_);
  grid_->SetFilterRowVisible(false);
  // The list shows the names only.
  connect(&model_, &QAbstractItemModel::modelReset, this, [this] {
    for (int c = 0; c < model_.columnCount(); ++c)
      grid_->SetColumnHidden(c, c != model_.ColumnOfField("NAME"));
  });
  // The view's row is first mapped to the model's row; -1, as when no row is current, moves
  // nothing. The connection belongs after SetSourceModel, because a Qt view gets a new selection
  // model with each new model.
  connect(grid_->View().selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            const int source = current.isValid() ? grid_->Model().SourceRow(current.row()) : -1;
            if (source >= 0) model_.GotoRow(source);
          });
  body->addWidget(grid_, 1);

  auto* fields = new QFormLayout;
  auto* name = new ui::TDBTextEdit(this);
  name->setObjectName("NAME");
  name->SetField(&form_.RunAppSource, "NAME");
  fields->addRow("Name", name);
  auto* app_row = new QHBoxLayout;
  auto* app = new ui::TDBTextEdit(this);
  app->setObjectName("APPLICATION");
  app->SetField(&form_.RunAppSource, "APPLICATION");
  auto* browse = new QPushButton("...", this);
  browse->setObjectName("BrowseButton");
  connect(browse, &QPushButton::clicked, this, &TRunAppEditDialog::Browse);
  app_row->addWidget(app, 1);
  app_row->addWidget(browse);
  fields->addRow("Anwendung", app_row);
  auto* param = new ui::TDBTextEdit(this);
  param->setObjectName("APPPARAM");
  param->SetField(&form_.RunAppSource, "APPPARAM");
  fields->addRow("Parameter der Anwendung", param);
  fields->addRow(new QLabel(QString::fromUtf8(kRunAppParamHint), this));
  body->addLayout(fields, 2);
  layout->addLayout(body, 1);

  QPushButton* ok = AddButtonRow(*this, *layout, "\xC3\x9C" "bernehmen", "OkButton");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  ui::LoadFormStore(*this, kRunAppEditFormName);
}

// The model is detached while form_ and its data set still exist.
TRunAppEditDialog::~TRunAppEditDialog() { model_.SetDataSet(nullptr); }

bool TRunAppEditDialog::Open(const TAppParams& params) {
  if (!form_.Prepare(params)) return false;
  setWindowTitle(QString::fromStdString(form_.Caption()));
  model_.Reload();
  return true;
}

int TRunAppEditDialog::ShowEx(const TAppParams& params) {
  // 0 is also what exec gives for a rejected dialog, so the result does not tell a failed Open
  // from Cancel.
  if (!Open(params)) return 0;
  return exec();
}

void TRunAppEditDialog::Browse() {
  const QString file = QFileDialog::getOpenFileName(this, "Anwendung");
  if (!file.isEmpty()) form_.ChooseApplication(file.toStdString());
}

void TRunAppEditDialog::accept() {
  // The form receives 1 here and 2 in reject, while exec returns Qt's own 1 and 0. Escape and the
  // window's close button arrive in reject.
  form_.Finish(1);
  ui::SaveFormStore(*this, kRunAppEditFormName);
  QDialog::accept();
}

void TRunAppEditDialog::reject() {
  form_.Finish(2);
  ui::SaveFormStore(*this, kRunAppEditFormName);
  QDialog::reject();
}

}  // namespace client::views
