// The audit's Qt forms, thin over the controllers of audit/ztMain.h: the main window with the
// job grid, the IP-range dialog and the settings dialog.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QSpinBox>
#include <QTimer>

#include <array>
#include <memory>

#include "audit/ztMain.h"
#include "ui/DataSetModel.h"
#include "ui/widgets/Forms.h"
#include "ui/widgets/Grid.h"

namespace audit {

class TIpRangeDialog : public QDialog {
 public:
  TIpRangeDialog(TfmIpRange& form, client::TMessages& messages, QWidget* parent = nullptr);
  // Shows the form's boxes; true on "Übernehmen" with the list built.
  bool Run();
  void done(int result) override;

 private:
  TfmIpRange& form_;
  client::TMessages& messages_;
  std::array<QSpinBox*, 8> boxes_{};
};

class TScanConfigDialog : public QDialog {
 public:
  TScanConfigDialog(TScanConfigFm& form, QWidget* parent = nullptr);
  void Run();

 private:
  TScanConfigFm& form_;
  QLineEdit* server_;
  QSpinBox* port_;
};

class TztMainWindow : public QMainWindow {
 public:
  explicit TztMainWindow(TDM& dm, QWidget* parent = nullptr);
  ~TztMainWindow() override;
  TztMainFm& Form() { return *form_; }
  ui::TGrid& Grid() { return *grid_; }
  QLabel* Panel(int index) const { return panels_.at(static_cast<std::size_t>(index)); }
  TScanConfigFm& Config() { return *config_; }
  // The one-second timer of the start.
  QTimer Timer1;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void UpdatePanels();
  TDM& dm_;
  ui::TQtMessages messages_;
  std::unique_ptr<TztMainFm> form_;
  std::unique_ptr<TScanConfigFm> config_;
  ui::TDataSetModel model_;
  ui::TGrid* grid_;
  std::array<QLabel*, 4> panels_{};
};

}  // namespace audit
