// The software view (view 1, "Software"): the catalogue tree with its bar and the tags memo
// on the left, the program list "SoftwareOverViewGrid" on the right; and its dialogs, the
// installations (TSoftwareInstallDialog) and the operating-system check (TCheckOSDialog).
// Thin widgets over TfmSwMain, TSoftwareInstallFm and TCheckOSfm.
#pragma once

#include <QDialog>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTabWidget>
#include <QWidget>

#include <memory>

#include "client/views/SoftwareInstall.h"
#include "client/views/SwMain.h"
#include "client/views/widgets/CatalogEditDialog.h"
#include "client/views/widgets/MainWindow.h"
#include "ui/widgets/Chart.h"
#include "ui/widgets/Grid.h"
#include "ui/widgets/PivotGrid.h"
#include "ui/widgets/TreeListView.h"

namespace client::views {

inline constexpr int kSoftwareView = 1;

// The program list with its styles: the text in PROGRAMCOLOR, the product of the operating
// system itself (ISOS 1) bold.
class TProgramStyleModel : public QIdentityProxyModel {
 public:
  explicit TProgramStyleModel(ui::TDataSetModel& source, QObject* parent = nullptr);
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  ui::TDataSetModel& source_;
};

class TSoftwareInstallDialog : public QDialog {
 public:
  explicit TSoftwareInstallDialog(TDM& dm, QWidget* parent = nullptr);
  ~TSoftwareInstallDialog() override;
  // Opened without the modal loop; false when the query failed.
  bool Open(const std::string& ids, const std::string& title);
  int ShowEx(const std::string& ids, const std::string& title);
  TSoftwareInstallFm& Form() { return form_; }
  QTabWidget& Pages() { return *pages_; }
  ui::TGrid& Grid() { return *grid_; }
  ui::TPivotGrid& Pivot() { return *pivot_; }
  ui::TPivotChart& Chart() { return *chart_; }
  void done(int result) override;

 private:
  void PageChanged(int page);
  TSoftwareInstallFm form_;
  QTabWidget* pages_;
  ui::TGrid* grid_;
  ui::TPivotGrid* pivot_;
  ui::TPivotGrid* chart_pivot_;
  ui::TPivotChart* chart_;
};

class TCheckOSDialog : public QDialog {
 public:
  explicit TCheckOSDialog(TDM& dm, QWidget* parent = nullptr);
  // The dialog for the keys; "Übernehmen" runs the job and closes with OK.
  int ShowEx(const std::vector<std::int32_t>& keys, const std::string& title);
  void Prepare(const std::vector<std::int32_t>& keys, const std::string& title);
  TCheckOSfm& Form() { return form_; }
  QProgressBar& Progress() { return *progress_; }
  void accept() override;
  void reject() override;

 private:
  TCheckOSfm form_;
  std::vector<std::int32_t> keys_;
  QLabel* message_;
  QProgressBar* progress_;
  bool running_ = false;
};

class TSwMainWidget : public QWidget, public TSwMainUi {
 public:
  explicit TSwMainWidget(TDM& dm, QWidget* parent = nullptr);
  ~TSwMainWidget() override;
  TfmSwMain& Form() { return form_; }
  ui::TGrid& Grid() { return *grid_; }
  ui::TTreeListView& Tree() { return *tree_; }
  QPlainTextEdit& TagsMemo() { return *memo_; }
  QAction* Action(const char* name) const;
  // InitForm: the catalogues and the list opened, the layout restored.
  bool InitForm();
  void StoreLayout();
  // The actions' states from the form.
  void UpdateActions();
  // Set by the dock: "Schließen".
  std::function<void()> DoClose;

  // TSwMainUi
  std::optional<std::string> AskText(const std::string& caption, const std::string& prompt) override;
  std::optional<std::int32_t> AskColor() override;
  int ShowTagEdit(const std::string& title, const std::string& tag_class, std::vector<std::string>& tags) override;
  void ShowInstallations(const std::string& ids, const std::string& title) override;
  void ShowCheckOS(const std::vector<std::int32_t>& ids, const std::string& title) override;

 private:
  std::string Selected(const char* field);
  std::vector<std::string> SelectedProducts();
  void CurrentCatalogChanged();
  TDM& dm_;
  TfmSwMain form_;
  TProgramStyleModel styles_;
  ui::TGrid* grid_;
  ui::TTreeListView* tree_;
  QPlainTextEdit* memo_;
  TCatalogAppEditDialog* catalog_editor_;
  TTagEditDialog* tag_editor_ = nullptr;
  TSoftwareInstallDialog* installs_ = nullptr;
  TCheckOSDialog* check_os_ = nullptr;
};

class TSwMainDock : public TDockedView {
 public:
  explicit TSwMainDock(TDM& dm);
  ~TSwMainDock() override;
  QWidget* Widget() override { return widget_; }
  TSwMainWidget* View() const { return widget_; }
  void InitForm() override;

 private:
  TDM& dm_;
  QPointer<TSwMainWidget> widget_;
};

}  // namespace client::views
