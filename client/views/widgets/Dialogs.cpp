/*
 * Builds the logon, rights and info dialogs plus two helpers for buttons and bar actions. The
 * widgets hold what the user sees, while the decisions stay in the form objects: values are copied
 * into the form, the form is asked, and the dialog closes depending on its answer. The rights
 * dialog works directly on the form's model through the grid and has a fixed order: Open()
 * prepares the table, then accept() or reject() ends the work with Finish(). Layouts are loaded on
 * opening and saved in the destructor.
 */
#include "client/views/widgets/Dialogs.h"

#include <QAction>

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/views/Info.h"
#include "client/views/MainFm.h"
#include "platform/db/sysutils.h"
#include "ui/ShellOpen.h"
#include "ui/widgets/Forms.h"

namespace client::views {

// The bar is the context object of the connection, so run is dropped together with the bar.
// Whatever run captures must live at least as long as the bar.
QAction* AddBarAction(QToolBar& bar, const char* name, const char* caption, std::function<void()> run) {
  QAction* a = bar.addAction(QString::fromUtf8(caption));
  a->setObjectName(name);
  QObject::connect(a, &QAction::triggered, &bar, [run = std::move(run)] { run(); });
  return a;
}

// Only "Abbrechen" is wired here. The caller has to connect the returned button itself, because
// what confirming means differs: the logon dialog, for instance, closes only after a successful
// logon.
QPushButton* AddButtonRow(QDialog& dialog, QBoxLayout& layout, const QString& text, const char* name) {
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(text, &dialog);
  ok->setObjectName(name);
  ok->setDefault(true);
  auto* cancel = new QPushButton("Abbrechen", &dialog);
  cancel->setObjectName("CancelButton");
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout.addLayout(buttons);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  return ok;
}

namespace {
constexpr const char* kDeleteQuestion = "Datensatz l\xC3\xB6schen?";
}  // namespace

// ---- TLoginDialog

TLoginDialog::TLoginDialog(TDM& dm, QWidget* parent) : QDialog(parent), form_(dm) {
  setObjectName("fmLogin");
  setWindowTitle(kLoginCaption);
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox("Anmelden", this);
  auto* g = new QVBoxLayout(group);
  g->addWidget(new QLabel("Trivok DBServer", group));
  server_ = new QLineEdit(group);
  server_->setObjectName("edServerName");
  g->addWidget(server_);
  save_ = new QCheckBox("Anmeldung speichern", group);
  save_->setObjectName("SaveLoginCheckBox");
  g->addWidget(save_);
  remote_ = new QCheckBox("Server Datenbank verwenden", group);
  remote_->setObjectName("ConnectToSrvCheckBox");
  g->addWidget(remote_);
  layout->addWidget(group);
  QPushButton* ok = AddButtonRow(*this, *layout, "Anmelden", "LoginButton");

  // FormCreate() has to come before the fields are read, as the widgets take their starting values
  // from the form. The toggled handler is connected after setChecked(), so this filling does not
  // trigger it.
  form_.FormCreate();
  server_->setText(QString::fromStdString(form_.edServerName));
  save_->setChecked(form_.SaveLoginCheckBox);
  remote_->setChecked(form_.ConnectToSrvCheckBox);
  server_->setEnabled(form_.ServerNameEnabled());
  connect(remote_, &QCheckBox::toggled, this, [this](bool on) {
    // The form gets the new tick before it is asked again, so that ServerNameEnabled() answers for
    // the current state and not the previous one.
    form_.ConnectToSrvCheckBox = on;
    server_->setEnabled(form_.ServerNameEnabled());
  });
  connect(ok, &QPushButton::clicked, this, &TLoginDialog::AnmeldenClick);
}

// Copies the widgets back into the form and lets it log on. If that fails the dialog stays open
// with the entries intact, so the user can correct them and try again.
void TLoginDialog::AnmeldenClick() {
  form_.edServerName = server_->text().toStdString();
  form_.SaveLoginCheckBox = save_->isChecked();
  form_.ConnectToSrvCheckBox = remote_->isChecked();
  ui::TBusyCursor busy;
  if (form_.AnmeldenClick()) accept();
}

// ---- TRechteDialog

TRechteDialog::TRechteDialog(TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm), form_(dm) {
  setObjectName(kRechteFormName);
  setWindowTitle(kRechteCaption);
  resize(900, 420);
  auto* layout = new QVBoxLayout(this);
  grid_ = new ui::TGrid(this);
  grid_->SetSourceModel(&form_.Model);
  grid_->SetFilterRowVisible(false);
  // Deleting inside the grid asks the same question as the delete button, which goes through
  // DeleteUser().
  grid_->ConfirmDelete = [this] { return dm_.Messages.AskYesNo(kDeleteQuestion); };
  layout->addWidget(grid_, 1);
  auto* buttons = new QHBoxLayout;
  auto* add = new QPushButton("Hinzuf\xC3\xBCgen", this);
  add->setObjectName("AddButton");
  auto* remove = new QPushButton("L\xC3\xB6schen", this);
  remove->setObjectName("DeleteButton");
  // The literal is split because a hex escape takes in every hex digit that follows: the "b" and
  // "e" of "bernehmen" would otherwise become part of \x9C.
  auto* ok = new QPushButton("\xC3\x9C" "bernehmen", this);
  ok->setObjectName("OkButton");
  ok->setToolTip("\xC3\x9C" "bernehmen und schlie\xC3\x9F" "en");
  auto* cancel = new QPushButton("Abbrechen", this);
  cancel->setObjectName("CancelButton");
  buttons->addWidget(add);
  buttons->addWidget(remove);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(add, &QPushButton::clicked, this, &TRechteDialog::AddUser);
  connect(remove, &QPushButton::clicked, this, &TRechteDialog::DeleteUser);
  // accept() and reject() are virtual, so these connections reach the overrides below and with
  // them the form's OK(), Cancel() and Finish().
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // The managing right first, as designed; a stored layout may change it.
  connect(&form_.Model, &QAbstractItemModel::modelReset, this, [this] {
    // Runs after each model reset, when the header may have its columns in default order again.
    // Visual position 1 is the second place: a field shown at position 5 moves to 1, and those at
    // 1 to 4 shift right by one. A missing field gives a negative column and leaves the order
    // alone.
    const int manager = form_.Model.ColumnOfField("RECHTEVERWALTEN");
    QHeaderView* header = grid_->View().horizontalHeader();
    if (manager >= 0 && header->visualIndex(manager) != 1 && header->count() > 1)
      header->moveSection(header->visualIndex(manager), 1);
  });
  ui::LoadFormStore(*this, kRechteFormName);
}

// The grid is a child widget and is destroyed only after this body, so its layout can still be
// read here.
TRechteDialog::~TRechteDialog() {
  grid_->SaveGridStore(kRechteGridStore);
  ui::SaveFormStore(*this, kRechteFormName);
}

// EAbort counts as a quiet refusal and gives false; other exceptions pass on to the caller.
bool TRechteDialog::Open() {
  try {
    form_.Prepare();
  } catch (const platform::db::EAbort&) {
    return false;
  }
  // The stored layout is loaded after Prepare(), so that it is applied to the prepared columns and
  // overrides the default position of the managing right.
  grid_->LoadGridStore(kRechteGridStore);
  grid_->View().setEditTriggers(form_.ReadOnly() ? QAbstractItemView::NoEditTriggers
                                                 : QAbstractItemView::EditKeyPressed | QAbstractItemView::DoubleClicked);
  findChild<QPushButton*>("AddButton")->setEnabled(!form_.ReadOnly());
  findChild<QPushButton*>("DeleteButton")->setEnabled(!form_.ReadOnly());
  return true;
}

int TRechteDialog::ShowEx() {
  if (!Open()) return QDialog::Rejected;
  return exec();
}

// When OK() refuses, the dialog stays open and Finish() is not called, so editing can go on.
// Finish() belongs to the actual closing, here as in reject().
void TRechteDialog::accept() {
  if (!form_.OK()) return;
  form_.Finish();
  QDialog::accept();
}

// Escape and the window's close button arrive here too, so leaving that way also cancels the
// changes before Finish().
void TRechteDialog::reject() {
  form_.Cancel();
  form_.Finish();
  QDialog::reject();
}

void TRechteDialog::AddUser() {
  const QString name = ui::InputBox(this, kRechteCaption, kUserNameCaption, QString());
  // A cancelled or blank input adds nothing; "  anna " is appended as "anna".
  if (!name.trimmed().isEmpty()) form_.AppendUser(name.trimmed().toStdString());
}

void TRechteDialog::DeleteUser() {
  const QModelIndex current = grid_->View().currentIndex();
  // The view's row is translated into the source model's row, which is what DeleteRow() works
  // with. Without a current cell current.row() is -1, and a negative result ends the method before
  // the question is asked.
  const int row = grid_->Model().SourceRow(current.row());
  if (row < 0) return;
  if (!dm_.Messages.AskYesNo(kDeleteQuestion)) return;
  form_.DeleteRow(row);
}

// ---- TInfoDialog

TInfoDialog::TInfoDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("InfoFm");
  setWindowTitle(kInfoCaption);
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(kInfoGroup, this);
  auto* g = new QVBoxLayout(group);
  auto* version = new QLabel(group);
  version->setObjectName("VersionLabel");
  version->setText(kInfoVersion);
  // font() gives access to the label's font but not for changing it, so a copy is altered and set
  // again. A 9 point font becomes 13 point bold.
  QFont f = version->font();
  f.setBold(true);
  f.setPointSize(f.pointSize() + 4);
  version->setFont(f);
  g->addWidget(version);
  auto* memo = new QPlainTextEdit(group);
  memo->setObjectName("ContactMemo");
  memo->setReadOnly(true);
  memo->setPlainText(QString::fromUtf8(kInfoContact));
  g->addWidget(memo);
  auto* link = new QLabel(group);
  link->setObjectName("WebLink");
  // One arg() call replaces both %1, so target and visible text are the same address.
  link->setText(QString("<a href=\"%1\">%1</a>").arg(kMakerWebAddress));
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // QLabel does not open links by itself unless told to; it emits linkActivated, and ShellOpen
  // reports through a message object whose parent is this dialog.
  connect(link, &QLabel::linkActivated, this, [this](const QString& target) {
    ui::TQtMessages messages(this);
    ui::ShellOpen(target.toStdString(), messages);
  });
  g->addWidget(link);
  layout->addWidget(group);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(box);
  resize(420, 300);
}

}  // namespace client::views
