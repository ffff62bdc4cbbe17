// The shared catalogue editor ("Katalog bearbeiten") and the tag list, thin widgets over
// TfmCatalogAppEdit and TfmTagEdit.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>

#include "client/views/CatalogEdit.h"
#include "ui/DataSetModel.h"
#include "ui/widgets/Grid.h"

namespace client::views {

class TCatalogAppEditDialog : public QDialog {
 public:
  explicit TCatalogAppEditDialog(QWidget* parent = nullptr);
  // The editor shown modally; its name and tags taken back on "Übernehmen". True for OK.
  bool ShowEx(TfmCatalogAppEdit& editor);
  // Shows the editor's state (tests use it without the modal loop).
  void Load(TfmCatalogAppEdit& editor);
  void Store();
  QLineEdit* NameEdit() const { return name_; }
  QLineEdit* TagEdit() const { return tag_; }
  QListWidget* TagList() const { return list_; }

 private:
  void Run(void (TfmCatalogAppEdit::*step)());
  TfmCatalogAppEdit* editor_ = nullptr;
  QLineEdit* name_;
  QLineEdit* tag_;
  QListWidget* list_;
};

class TTagEditDialog : public QDialog {
 public:
  explicit TTagEditDialog(TDM& dm, QWidget* parent = nullptr);
  ~TTagEditDialog() override;
  // Opened without the modal loop; false when TTAGS could not be opened.
  bool Open(const std::string& title, const std::string& tag_class);
  // ShowEx: Open, the dialog, the chosen tags in result; the answer (1 OK, 2 Cancel).
  int ShowEx(const std::string& title, const std::string& tag_class, std::vector<std::string>& result);
  TfmTagEdit& Form() { return form_; }
  ui::TGrid& Grid() { return *grid_; }
  const std::vector<std::string>& Result() const { return result_; }
  void accept() override;
  void reject() override;

 private:
  TfmTagEdit form_;
  ui::TDataSetModel model_;
  ui::TGrid* grid_;
  std::vector<std::string> result_;
  int answer_ = 2;
};

}  // namespace client::views
