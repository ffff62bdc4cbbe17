// The PC view's widget (view 0), a thin widget over TfmPCMain: the master list
// "PCOverViewGrid2" with its row styles and actions, and beside it the section pages on a
// page control with its tabs on the left (each page a grid of levels, table or card views),
// the overview card, the note page and the "Inventar" page.
#pragma once

#include <QIdentityProxyModel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSplitter>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <memory>
#include <vector>

#include "client/views/PCMain.h"
#include "client/views/widgets/InventarSucheDialog.h"
#include "client/views/widgets/MainWindow.h"
#include "client/views/widgets/RunAppEditDialog.h"
#include "ui/widgets/CardView.h"
#include "ui/widgets/Grid.h"
#include "ui/widgets/GridLevels.h"
#include "ui/widgets/PageControl.h"

namespace client::views {

// The master model with the list's row styles as font and text colour.
class TPCMasterStyleModel : public QIdentityProxyModel {
 public:
  explicit TPCMasterStyleModel(ui::TDataSetModel& source, QObject* parent = nullptr);
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  QVariant Raw(int row, const char* field) const;
  ui::TDataSetModel& source_;
};

// A section's model with its 0/1 columns as check boxes.
class TPCCheckModel : public QIdentityProxyModel {
 public:
  explicit TPCCheckModel(ui::TDataSetModel& source, QObject* parent = nullptr);
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  bool Check(int column) const;
  ui::TDataSetModel& source_;
};

class TPCMainWidget : public QWidget {
 public:
  explicit TPCMainWidget(TDM& dm, QWidget* parent = nullptr);
  ~TPCMainWidget() override;
  TfmPCMain& Form() { return form_; }
  ui::TGrid& Grid() { return *grid_; }
  TPCMasterStyleModel& Styles() { return styles_; }
  // InitForm: the list opened.
  bool InitForm();
  // FormCloseQuery: the table views' layouts stored, the note posted, the data sets closed.
  void FormCloseQuery();
  ui::TPageControl& Pages() { return *pages_; }
  // A page's levels (none for the note page), by level.
  const std::vector<QWidget*>& LevelViews(int page) const { return level_views_[static_cast<size_t>(page)]; }
  ui::TCardView& OverviewCard() { return *overview_card_; }
  QPlainTextEdit& NoteMemo() { return *memo_; }
  // Opens an item in the item editor (the main window's shared "InventarEdit").
  std::function<void(std::int32_t INVENTAR_ID)> OpenInventar;
  // "Schließen".
  std::function<void()> DoClose;
  // The view's action by its object name (kPCActions); null when unknown.
  QAction* Action(const char* name) const;
  // DoPCSystemOpenMsg: the PC's row made current and, unfiltered, the only one selected.
  bool ShowPC(std::int32_t PC_ID);
  // A double click on a card of the "Inventar" page: its item opened, the page read again.
  void OpenInventarOfCard(int row);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The page control narrowed to half of the view when it is wider.
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The grid's current row put on the master's current record.
  void SyncCurrent();
  QWidget* LevelView(TPCDetail& detail, QWidget* parent);
  // The grid's layout from the store, kept across its model's resets, stored on closing.
  void KeepLayout(ui::TGrid& grid, QAbstractItemModel& model, const std::string& store);
  void PageShown();
  void LoadNote();
  // The selected rows' values of a column, comma-separated; the selection cleared unless
  // `clear` is false.
  std::string Selected(const char* field, bool clear = true);
  // The actions by the rights; "Gruppe ein/ausklappen" only while grouped.
  void UpdateActions();
  TDM& dm_;
  TfmPCMain form_;
  TPCMasterStyleModel styles_;
  ui::TGrid* grid_;
  ui::TPageControl* pages_;
  QSplitter* split_ = nullptr;
  ui::TCardView* overview_card_ = nullptr;
  QPlainTextEdit* memo_ = nullptr;
  bool loading_note_ = false;
  bool closed_ = false;
  QTimer page_timer_;
  std::vector<std::vector<QWidget*>> level_views_;
  struct TStoredGrid {
    ui::TGrid* Grid;
    std::string Store;
    std::optional<ui::TGridLayout> Layout;
    bool Shown;  // its layout came from its columns
  };
  std::vector<std::shared_ptr<TStoredGrid>> stored_grids_;
  std::vector<QAction*> actions_;
  std::unique_ptr<TRunAppEditDialog> run_app_;
  std::unique_ptr<TInventarSucheDialog> suche_;
};

// View 0 docked in the main window: the data module's DoUpdateRecords and DoPCSystemOpenMsg
// go to it while it lives.
class TPCMainDock : public TDockedView {
 public:
  explicit TPCMainDock(TDM& dm);
  ~TPCMainDock() override;
  QWidget* Widget() override { return widget_; }
  TPCMainWidget* View() const { return widget_; }
  void InitForm() override;

 private:
  TDM& dm_;
  QPointer<TPCMainWidget> widget_;
};

}  // namespace client::views
