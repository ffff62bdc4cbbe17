/*
 * Builds the property set dialog around form_, which does the work: the grids show its SetModel
 * and NameModel, both edits are bound to its NameSource, and the buttons pass straight on to its
 * methods. Open lets the form prepare its data and has to succeed before ShowEx starts the modal
 * loop. The bottom buttons, Escape and the window's close all end in done, which lets the form
 * finish and stores the dialog's state.
 */
#include "client/views/widgets/PropertyEditDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

#include "ui/widgets/Editors.h"
#include "ui/widgets/Forms.h"

namespace client::views {

TPropertyEditDialog::TPropertyEditDialog(TDM& dm, QWidget* parent)
    : QDialog(parent), form_(dm), sets_(new ui::TGrid(this)), names_(new ui::TGrid(this)) {
  setObjectName(kPropertyEditFormName);
  setWindowTitle(kPropertyEditCaption);
  resize(760, 460);
  auto* layout = new QVBoxLayout(this);
  auto* split = new QSplitter(this);

  auto* left = new QWidget(split);
  auto* left_layout = new QVBoxLayout(left);
  left_layout->addWidget(new QLabel("Property Set", left));
  auto* bar = new QToolBar(left);
  // The helper captures by reference and is used only while the constructor runs. The slots
  // capture just the dialog, which is also the connection's context.
  const auto action = [&](const char* name, const char* caption, auto slot) {
    QAction* a = bar->addAction(QString::fromUtf8(caption));
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, slot);
  };
  action("acSetInsert", "Ein&f\xC3\xBCgen", [this] {
    form_.InsertSet(ui::InputBox(this, kNewSetCaption, kSetNamePrompt, {}).toStdString());
  });
  action("acSetEdit", "B&earbeiten", [this] {
    form_.RenameSet(
        ui::InputBox(this, QString::fromUtf8(kChangeSetCaption), kSetNamePrompt, QString::fromStdString(form_.SetName()))
            .toStdString());
  });
  // The literal is split after \x9C because a hex escape takes in every hex digit that follows,
  // here the b and e of the caption. "f\xC3\xBCgen" needs no split, as g is no hex digit.
  action("acSetPost", "\xC3\x9C" "berneh&men", [this] { form_.PostSet(); });
  action("acSetCancel", "&Abbrechen", [this] { form_.CancelSet(); });
  left_layout->addWidget(bar);
  sets_->SetSourceModel(&form_.SetModel);
  sets_->SetFilterRowVisible(false);
  left_layout->addWidget(sets_, 1);

  auto* right = new QWidget(split);
  auto* right_layout = new QVBoxLayout(right);
  right_layout->addWidget(new QLabel("Property Namen", right));
  names_->SetSourceModel(&form_.NameModel);
  names_->SetFilterRowVisible(false);
  right_layout->addWidget(names_, 1);
  auto* fields = new QGridLayout;
  auto* name = new ui::TDBTextEdit(right);
  name->setObjectName("NameEdit");
  name->SetField(&form_.NameSource, "NAME");
  auto* list = new ui::TDBMemo(right);
  list->setObjectName("ValueListEdit");
  list->SetField(&form_.NameSource, "VALUELIST");
  list->setMaximumHeight(90);
  fields->addWidget(new QLabel("Name", right), 0, 0);
  fields->addWidget(name, 0, 1);
  fields->addWidget(new QLabel("Nachschlage Liste", right), 1, 0, Qt::AlignTop);
  fields->addWidget(list, 1, 1);
  auto* name_buttons = new QHBoxLayout;
  auto* add = new QPushButton("Neu", right);
  add->setObjectName("NameNewButton");
  auto* remove = new QPushButton("&L\xC3\xB6schen", right);
  remove->setObjectName("NameDeleteButton");
  name_buttons->addWidget(add);
  name_buttons->addWidget(remove);
  name_buttons->addStretch();
  fields->addLayout(name_buttons, 2, 1);
  right_layout->addLayout(fields);
  connect(add, &QPushButton::clicked, this, [this, name] {
    name->setFocus();
    form_.NewName();
  });
  connect(remove, &QPushButton::clicked, this, [this] { form_.DeleteName(); });
  layout->addWidget(split, 1);

  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton("\xC3\x9C" "bernehmen", this);
  ok->setObjectName("OkButton");
  ok->setToolTip("\xC3\x9C" "bernehmen, speichern  und schlie\xC3\x9F" "en");
  auto* close = new QPushButton("Schlie\xC3\x9F" "en", this);
  close->setObjectName("CloseButton");
  close->setToolTip("Speichern und Schlie\xC3\x9F" "en");
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, [this] { done(1); });
  connect(close, &QPushButton::clicked, this, [this] { done(2); });
  ui::LoadFormStore(*this, kPropertyEditFormName);
}

bool TPropertyEditDialog::Open(int PID, int IID) {
  if (!form_.Prepare(PID, IID)) return false;
  const int list = form_.NameModel.ColumnOfField("VALUELIST");
  // A negative column means that the model has no VALUELIST; the preview is then left out.
  if (list >= 0) names_->SetPreview(list, 3);
  return true;
}

// The 0 of a failed Open cannot be mistaken for a modal result, since done lets only 1 and 2
// through.
int TPropertyEditDialog::ShowEx(int PID, int IID) {
  if (!Open(PID, IID)) return 0;
  return exec();
}

// QDialog's reject, for example, arrives here as 0 and becomes 2. Finish comes first, while the
// dialog is still open; QDialog::done comes last, since it hides the dialog and ends the modal
// loop.
void TPropertyEditDialog::done(int result) {
  // Escape and the window's close count as "Schließen".
  form_.Finish(result == 1 ? 1 : 2);
  ui::SaveFormStore(*this, kPropertyEditFormName);
  QDialog::done(result == 1 ? 1 : 2);
}

}  // namespace client::views
