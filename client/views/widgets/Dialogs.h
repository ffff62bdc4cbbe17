// The main window's dialogs: the logon dialog (TfmLogin), the rights editor (TRechteFM) and
// the info dialog (TInfoFm), thin widgets over their controllers.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QToolBar>

#include <functional>

#include "client/views/Login.h"
#include "client/views/Rechte.h"
#include "ui/widgets/Grid.h"

class QBoxLayout;
class QPushButton;

namespace client::views {

// Ends layout with a right-aligned row of a default button (text, object name) and
// "Abbrechen" (CancelButton, rejects the dialog); returns the default button.
QPushButton* AddButtonRow(QDialog& dialog, QBoxLayout& layout, const QString& text, const char* name);
// An action on a dialog's bar: its object name and caption (UTF-8), run when triggered.
QAction* AddBarAction(QToolBar& bar, const char* name, const char* caption, std::function<void()> run);

class TLoginDialog : public QDialog {
 public:
  TLoginDialog(TDM& dm, QWidget* parent = nullptr);
  TfmLogin& Form() { return form_; }
  // "Anmelden": closes with OK when connected.
  void AnmeldenClick();

 private:
  TfmLogin form_;
  QLineEdit* server_;
  QCheckBox* save_;
  QCheckBox* remote_;
};

class TRechteDialog : public QDialog {
 public:
  TRechteDialog(TDM& dm, QWidget* parent = nullptr);
  ~TRechteDialog() override;
  // ShowEx: prepares the table and shows the dialog modally; the dialog's result.
  int ShowEx();
  // The same without the modal loop (the dialog stays open).
  bool Open();
  TRechteFM& Form() { return form_; }
  ui::TGrid& Grid() { return *grid_; }
  void accept() override;
  void reject() override;

 private:
  void AddUser();
  void DeleteUser();
  TDM& dm_;
  TRechteFM form_;
  ui::TGrid* grid_;
};

class TInfoDialog : public QDialog {
 public:
  explicit TInfoDialog(QWidget* parent = nullptr);
};

}  // namespace client::views
