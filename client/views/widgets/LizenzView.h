// The licence windows, thin widgets over their controllers: the editor TLizenzEditDialog with
// its five pages, the program picker TProgrammSucheDialog, the key picker TMSKeySucheDialog,
// and the licence view's widget TLizenzMainWidget docked as view 10 (TLizenzDock).
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTabWidget>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/views/LizenzEdit.h"
#include "client/views/LizenzMain.h"
#include "client/views/widgets/MainWindow.h"
#include "ui/widgets/Grid.h"

namespace client::views {

class TInventarSucheDialog;
class TInventarEditDialog;

class TProgrammSucheDialog : public QDialog {
 public:
  explicit TProgrammSucheDialog(TDM& dm, QWidget* parent = nullptr);
  // The programs shown modally; the chosen PROGRAMS_IDs appended to aList. The modal result
  // (0 when the list could not be opened).
  int ShowEx(std::vector<std::string>& aList, const std::string& aName);
  bool Open(const std::string& aName);
  TfmProgrammSuche& Form() { return form_; }
  ui::TGrid& Grid() { return *grid_; }
  void done(int result) override;

 private:
  TfmProgrammSuche form_;
  ui::TGrid* grid_;
  std::vector<std::string>* list_ = nullptr;
};

class TMSKeySucheDialog : public QDialog {
 public:
  explicit TMSKeySucheDialog(TDM& dm, QWidget* parent = nullptr);
  int ShowEx(QStringList& aList, const std::string& aName);
  bool Open(const std::string& aName);
  TfmMSKeySuche& Form() { return form_; }
  ui::TGrid& Grid() { return *grid_; }
  void done(int result) override;

 private:
  TfmMSKeySuche form_;
  ui::TGrid* grid_;
  QStringList* list_ = nullptr;
};

class TLizenzEditDialog : public QDialog {
 public:
  explicit TLizenzEditDialog(TDM& dm, QWidget* parent = nullptr);
  ~TLizenzEditDialog() override;
  // ShowEx: the licence (0: a new one) edited modally; the modal result, 0 when not found.
  int ShowEx(std::int32_t ID);
  // The first half without the modal loop; false when not found.
  bool Open(std::int32_t ID);
  TfmLizenzEdit& Form() { return form_; }
  QTabWidget& Pages() { return *pages_; }
  QListWidget& KeyList() { return *key_list_; }
  QLineEdit& KeyEdit() { return *key_edit_; }
  QAction* Action(const char* name) const;
  void done(int result) override;
  // The calendar's event dialog as the main window has it when the editor opens.
  std::function<TOpenEventDialog()> EventDialogSource;
  // The open dialog of "Text Schlüsselliste importieren" (tests set their own).
  std::function<QString()> AskKeyFile;

 private:
  QWidget* BeschreibungPage();
  QWidget* GridPage(ui::TGrid*& grid, ui::TDataSetModel& model, const char* name,
                    std::initializer_list<const char*> actions);
  QWidget* KeyPage();
  std::vector<std::string> Selected(ui::TGrid& grid, ui::TDataSetModel& model, const char* field);
  void ShowKeys(int select);
  void UpdateStates();
  TDM& dm_;
  TfmLizenzEdit form_;
  QTabWidget* pages_;
  ui::TGrid* programs_ = nullptr;
  ui::TGrid* installs_ = nullptr;
  ui::TGrid* items_ = nullptr;
  QListWidget* key_list_ = nullptr;
  QLineEdit* key_edit_ = nullptr;
  QWidget* parent_lookup_ = nullptr;
  QWidget* wartung_date_ = nullptr;
  QWidget* update_date_ = nullptr;
  std::unique_ptr<TProgrammSucheDialog> programm_suche_;
  std::unique_ptr<TMSKeySucheDialog> key_suche_;
  std::unique_ptr<TInventarSucheDialog> inventar_suche_;
  std::unique_ptr<TInventarEditDialog> inventar_edit_;
};

class TLizenzMainWidget : public QWidget {
 public:
  explicit TLizenzMainWidget(TDM& dm, QWidget* parent = nullptr);
  ~TLizenzMainWidget() override;
  TfmLizenzMain& Form() { return form_; }
  ui::TGrid& Grid() { return *grid_; }
  TLizenzEditDialog& Editor();
  QAction* Action(const char* name) const;
  // InitForm: the stored layout, the list opened, the actions by the rights.
  bool InitForm();
  std::function<void()> DoClose;
  std::function<TOpenEventDialog()> EventDialogSource;

 private:
  void UpdateActions();
  TDM& dm_;
  TfmLizenzMain form_;
  ui::TGrid* grid_;
  std::unique_ptr<TLizenzEditDialog> editor_;
};

// View 10 docked in the main window; the data module's DoCloseLizenz closes its tab.
class TLizenzDock : public TDockedView {
 public:
  TLizenzDock(TDM& dm, std::function<TOpenEventDialog()> events);
  ~TLizenzDock() override;
  QWidget* Widget() override { return widget_; }
  TLizenzMainWidget* View() const { return widget_; }
  void InitForm() override;

 private:
  TDM& dm_;
  QPointer<TLizenzMainWidget> widget_;
};

}  // namespace client::views
