/*
 * Shows two modal dialogs whose data and rules live in form objects. The catalog dialog borrows a
 * TfmCatalogAppEdit for the time of ShowEx: each button copies the fields into it, runs one of its
 * methods and fills the widgets again from the result. The tag dialog has its own form_, shows
 * that form's Tags data set through model_ in a grid, and edits it in place. Its accept and reject
 * both end in form_.Finish, which supplies the answer and tags that ShowEx hands back after exec.
 */
#include "client/views/widgets/CatalogEditDialog.h"

#include <QAction>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include "client/views/widgets/Dialogs.h"

namespace client::views {

// ---------------------------------------------------------------- TCatalogAppEditDialog

TCatalogAppEditDialog::TCatalogAppEditDialog(QWidget* parent)
    : QDialog(parent), name_(new QLineEdit(this)), tag_(new QLineEdit(this)), list_(new QListWidget(this)) {
  setObjectName("fmCatalogAppEdit");
  setWindowTitle(QString::fromUtf8(kCatalogEditCaption));
  resize(380, 420);
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox("Definition", this);
  auto* form = new QFormLayout(group);
  name_->setObjectName("NameEdit");
  form->addRow("Name", name_);
  list_->setObjectName("TagList");
  form->addRow("Tagliste", list_);
  auto* row = new QHBoxLayout;
  tag_->setObjectName("TagEdit");
  row->addWidget(tag_, 1);
  // Takes the editor's method as a pointer to member, so all three buttons share Run and its
  // copying back and forth.
  const auto button = [&](const char* text, const char* hint, void (TfmCatalogAppEdit::*step)()) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QStringLiteral("Button%1").arg(text));
    b->setToolTip(QString::fromUtf8(hint));
    // In a dialog, Enter would press an auto-default button; here Enter in the tag field has to
    // mean "add the tag" and nothing else.
    b->setAutoDefault(false);
    b->setMaximumWidth(32);
    connect(b, &QPushButton::clicked, this, [this, step] { Run(step); });
    row->addWidget(b);
  };
  button("A", "Neuer Tag", &TfmCatalogAppEdit::AddTag);
  button("C", "Tag \xC3\xA4ndern", &TfmCatalogAppEdit::ChangeTag);
  button("D", "Tag l\xC3\xB6schen", &TfmCatalogAppEdit::DeleteTag);
  form->addRow(row);
  layout->addWidget(group, 1);
  connect(tag_, &QLineEdit::returnPressed, this, [this] { Run(&TfmCatalogAppEdit::AddTag); });
  // itemClicked comes from the user's mouse only, so the setCurrentRow in Load does not lead back
  // into SelectTag.
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    if (!editor_) return;
    editor_->SelectTag(list_->row(item));
    tag_->setText(QString::fromStdString(editor_->TagText));
  });
  // The literal is split because "be" are hexadecimal digits and would otherwise be read as part
  // of the \x9C escape.
  QPushButton* ok = AddButtonRow(*this, *layout, "\xC3\x9C" "bernehmen", "OkButton");
  // With both properties off, Enter in the tag field adds a tag without also accepting the dialog.
  ok->setAutoDefault(false);
  ok->setDefault(false);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

// Keeps a pointer to the caller's editor, which must stay alive until ShowEx clears it.
void TCatalogAppEditDialog::Load(TfmCatalogAppEdit& editor) {
  editor_ = &editor;
  name_->setText(QString::fromStdString(editor.Name));
  tag_->setText(QString::fromStdString(editor.TagText));
  list_->clear();
  for (const std::string& t : editor.Tags) list_->addItem(QString::fromStdString(t));
  // Clearing the list left no current row, and a Selected outside the list, such as -1, keeps it
  // that way.
  if (editor.Selected >= 0 && editor.Selected < list_->count()) list_->setCurrentRow(editor.Selected);
}

// Only the name needs copying here; the tag list is changed by the editor's own methods.
void TCatalogAppEditDialog::Store() {
  if (editor_) editor_->Name = name_->text().toStdString();
}

void TCatalogAppEditDialog::Run(void (TfmCatalogAppEdit::*step)()) {
  if (!editor_) return;
  // Load writes editor_->Name back into the field, so a name typed but not stored before the step
  // would be lost.
  Store();
  editor_->TagText = tag_->text().toStdString();
  // currentRow is -1 when no row is chosen, and the step has to cope with that.
  editor_->Selected = list_->currentRow();
  (editor_->*step)();
  Load(*editor_);
  tag_->setFocus();
}

// Run may already have changed the editor when the user cancels, so the return value, not the
// editor's content, tells whether the dialog was accepted.
bool TCatalogAppEditDialog::ShowEx(TfmCatalogAppEdit& editor) {
  editor.TagText.clear();
  Load(editor);
  name_->setFocus();
  const bool ok = exec() == QDialog::Accepted;
  if (ok) Store();
  // From here on Run, Store and the click handler stop at their null checks and do not touch the
  // caller's object.
  editor_ = nullptr;
  return ok;
}

// ---------------------------------------------------------------- TTagEditDialog

TTagEditDialog::TTagEditDialog(TDM& dm, QWidget* parent) : QDialog(parent), form_(dm), grid_(new ui::TGrid(this)) {
  setObjectName("fmTagEdit");
  resize(320, 420);
  auto* layout = new QVBoxLayout(this);
  // The navigator: add, delete, post and cancel the current row.
  auto* bar = new QToolBar(this);
  const auto action = [&](const char* name, const char* caption, std::function<void()> run) {
    AddBarAction(*bar, name, caption, std::move(run));
  };
  // Runs one data set step and reloads the model whether it succeeded or threw, so the grid shows
  // the rows as they now are.
  const auto guarded = [this](auto step) {
    try {
      step();
    } catch (const std::exception&) {  // the guard or the engine said why
    }
    model_.Reload();
  };
  action("acTagAdd", "+", [this, guarded] {
    guarded([this] { form_.Tags.Append(); });
    grid_->View().setFocus();
  });
  action("acTagDelete", "-", [this, guarded] {
    const QModelIndex current = grid_->View().currentIndex();
    // The view's row is translated to the data set's row, since the grid's model can number rows
    // differently. Without a current row the result is -1 and nothing is deleted.
    const int row = current.isValid() ? grid_->Model().SourceRow(current.row()) : -1;
    if (row >= 0) guarded([this, row] { model_.DeleteRow(row); });
  });
  action("acTagPost", "\xE2\x9C\x93", [this, guarded] {
    guarded([this] {
      // In dsBrowse no row is being edited, so there is nothing to post; the reload still takes
      // place.
      if (form_.Tags.State() != platform::db::dsBrowse) form_.Tags.Post();
    });
  });
  action("acTagCancel", "\xE2\x9C\x97", [this, guarded] {
    guarded([this] {
      if (form_.Tags.State() != platform::db::dsBrowse) form_.Tags.Cancel();
    });
  });
  layout->addWidget(bar);
  model_.SetDataSet(&form_.Tags);
  // The handler keeps a reference to dm, so the data module must outlive the dialog.
  model_.OnError = [&dm](const std::string& message) { dm.Messages.ShowError(message); };
  grid_->setObjectName("TagGrid");
  grid_->SetSourceModel(&model_);
  grid_->SetFilterRowVisible(false);
  // Several whole rows can be selected, which is how accept comes to return more than one tag.
  grid_->View().setSelectionMode(QAbstractItemView::ExtendedSelection);
  grid_->View().setSelectionBehavior(QAbstractItemView::SelectRows);
  // Repeated on each model reset, so that only TAGVALUE stays visible after the columns are
  // rebuilt.
  connect(&model_, &QAbstractItemModel::modelReset, this, [this] {
    const int value = model_.ColumnOfField("TAGVALUE");
    for (int c = 0; c < model_.columnCount(); ++c) grid_->SetColumnHidden(c, c != value);
  });
  layout->addWidget(grid_, 1);
  QPushButton* ok = AddButtonRow(*this, *layout, "\xC3\x9C" "bernehmen", "OkButton");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

// The model lets go of the data set before any member is destroyed, whatever order the members go
// in.
TTagEditDialog::~TTagEditDialog() { model_.SetDataSet(nullptr); }

bool TTagEditDialog::Open(const std::string& title, const std::string& tag_class) {
  if (!form_.Prepare(title, tag_class)) return false;
  setWindowTitle(QString::fromStdString(form_.Caption()));
  model_.Reload();
  return true;
}

int TTagEditDialog::ShowEx(const std::string& title, const std::string& tag_class, std::vector<std::string>& result) {
  result.clear();
  // A form that cannot be prepared gives 2, the code reject passes to Finish, and an empty result;
  // the dialog does not appear.
  if (!Open(title, tag_class)) return 2;
  // The return value is not needed: Escape and closing the window go through reject, so both ways
  // out have set answer_ and result_.
  exec();
  result = result_;
  return answer_;
}

void TTagEditDialog::accept() {
  QStringList values;
  grid_->GetIDListFromSelected(model_.ColumnOfField("TAGVALUE"), true, values);
  std::vector<std::string> chosen;
  for (const QString& v : values) chosen.push_back(v.toStdString());
  // The selection is read before Finish and the reload, since a reload resets the grid's rows.
  // Finish decides the answer, which need not be the 1 passed in.
  answer_ = form_.Finish(1, chosen, result_);
  model_.Reload();
  QDialog::accept();
}

void TTagEditDialog::reject() {
  answer_ = form_.Finish(2, {}, result_);
  model_.Reload();
  QDialog::reject();
}

}  // namespace client::views
