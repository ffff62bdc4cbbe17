/*
 * Lays out the editors for a number range and binds them to form_.Source, so values pass between
 * widgets and form_ by field name. The dialog only decides how it closes: accept needs the consent
 * of form_.OK(), reject calls form_.Cancel() first. Both save the form's store, which the
 * constructor loads at its end.
 */
#include "client/views/widgets/InventarNrDialog.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/views/widgets/Dialogs.h"
#include "ui/widgets/Editors.h"
#include "ui/widgets/Forms.h"

namespace client::views {

TInventarNrDialog::TInventarNrDialog(TDM& dm, QWidget* parent) : QDialog(parent), form_(dm) {
  setObjectName(kInventarNrFormName);
  setWindowTitle(kInventarNrCaption);
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(kInventarNrGroup, this);
  auto* fields = new QFormLayout(group);
  // The one name serves as object name and as field name, so it must match a field of the source
  // exactly.
  const auto text = [&](const char* name, const char* label) {
    auto* e = new ui::TDBTextEdit(group);
    e->setObjectName(name);
    e->SetField(&form_.Source, name);
    fields->addRow(QString::fromUtf8(label), e);
  };
  const auto spin = [&](const char* name, const char* label) {
    auto* e = new ui::TDBSpinEdit(group);
    e->setObjectName(name);
    e->SetField(&form_.Source, name);
    fields->addRow(QString::fromUtf8(label), e);
  };
  text("PRAEFIX", "Pr\xC3\xA4" "fix");
  text("SUFFIX", "Suffix");
  spin("STELLEN", "Stellen");
  spin("INKREMENT", "Schritte");
  spin("INVENTARNR", "Aktuelle NR");
  auto* automatic = new ui::TDBCheckBox("Automatisch bei neuem Inventar", group);
  automatic->setObjectName("AUTO");
  automatic->SetField(&form_.Source, "AUTO");
  fields->addRow(automatic);
  layout->addWidget(group);
  QPushButton* ok = AddButtonRow(*this, *layout, "\xC3\x9C" "bernehmen", "OkButton");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  ui::LoadFormStore(*this, kInventarNrFormName);
}

// If OK() returns false, nothing is saved and the dialog stays open with the input intact.
void TInventarNrDialog::accept() {
  if (!form_.OK()) return;
  ui::SaveFormStore(*this, kInventarNrFormName);
  QDialog::accept();
}

// Escape and closing the window also end up here, so Cancel() runs for them too.
void TInventarNrDialog::reject() {
  form_.Cancel();
  ui::SaveFormStore(*this, kInventarNrFormName);
  QDialog::reject();
}

void ShowInventarNrDlg(TDM& dm, QWidget* parent) {
  TInventarNrDialog dlg(dm, parent);
  dlg.exec();
}

}  // namespace client::views
