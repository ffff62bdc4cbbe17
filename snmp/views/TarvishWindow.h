// The scanner's Qt forms, thin over the controllers of snmp/Main.h: the main window with the
// device grid (communities masked), the log list and the status bar, and the settings dialog.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QSocketNotifier>
#include <QTimer>

#include <array>
#include <map>
#include <memory>

#include "snmp/Main.h"
#include "ui/DataSetModel.h"
#include "ui/widgets/Forms.h"
#include "ui/widgets/Grid.h"

namespace tarvish {

// TTARVISH with the community column shown as "***".
class TTarvishModel : public ui::TDataSetModel {
 public:
  using ui::TDataSetModel::TDataSetModel;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

class TConfigEditDialog : public QDialog {
 public:
  TConfigEditDialog(TConfigEditFm& form, client::TMessages& messages, QWidget* parent = nullptr);
  // ShowEx: the modal result.
  int ShowEx();
  void done(int result) override;

 private:
  void Load();
  TConfigEditFm& form_;
  client::TMessages& messages_;
  std::map<std::string, QWidget*> boxes_;
  class QLineEdit* password_ = nullptr;
};

class TTarvishWindow : public QMainWindow {
 public:
  explicit TTarvishWindow(TDM& dm, std::string log_file = "", QWidget* parent = nullptr);
  ~TTarvishWindow() override;
  TMainFm& Form() { return *form_; }
  TConfigEditFm& Config() { return *config_; }
  ui::TGrid& Grid() { return *grid_; }
  TTarvishModel& Model() { return model_; }
  QListWidget& LogList() { return *log_; }
  QLabel* Panel(int index) const { return panels_.at(static_cast<std::size_t>(index)); }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void UpdateState();
  void WatchSockets();
  TDM& dm_;
  ui::TQtMessages messages_;
  std::unique_ptr<TMainFm> form_;
  std::unique_ptr<TConfigEditFm> config_;
  TTarvishModel model_;
  ui::TGrid* grid_;
  QListWidget* log_;
  std::array<QLabel*, 4> panels_{};
  QMenu* scan_menu_ = nullptr;
  // The manager's answers in the event loop: its sockets and its time-outs.
  std::vector<std::unique_ptr<QSocketNotifier>> notifiers_;
  QTimer poll_;
};

}  // namespace tarvish
