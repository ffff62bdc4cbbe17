#include "snmp/views/TarvishWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "audit/views/AuditWindow.h"

namespace tarvish {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Display labels of TTARVISH.
const std::pair<const char*, const char*> kLabels[] = {
    {"MACADR", "MAC"},          {"IPADR", "IP"},           {"SCANDATETIME", "SCANDATE"},
    {"SNMPLOCATION", "LOCATION"}, {"SNMPNAME", "NAME"},     {"SNMPDESCRIPTION", "DESCRIPTION"},
    {"SNMPUPTIME", "UPTIME"},   {"SNMPCONTACT", "CONTACT"}, {"SNMPID", "OBJECT"},
    {"SNMPUSER", "USER"},       {"SNMPCOMMUNITY", "COMMUNITY"}, {"SNMPORGANIZATION", "ORGANIZATION"}};

}  // namespace

QVariant TTarvishModel::data(const QModelIndex& index, int role) const {
  QVariant v = ui::TDataSetModel::data(index, role);
  if ((role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::ToolTipRole) &&
      index.column() == ColumnOfField("SNMPCOMMUNITY") && v.isValid())
    return Q(MaskedCommunity(v.toString().toStdString()));
  return v;
}

// ---- TConfigEditDialog

TConfigEditDialog::TConfigEditDialog(TConfigEditFm& form, client::TMessages& messages, QWidget* parent)
    : QDialog(parent), form_(form), messages_(messages) {
  setWindowTitle("SNMP Einstellungen");
  setObjectName("ConfigEditFm");
  auto* layout = new QVBoxLayout(this);
  std::map<std::string, QFormLayout*> groups;
  for (const char* g : {"SNMP", "SNMP OID"}) {
    auto* box = new QGroupBox(g, this);
    groups[g] = new QFormLayout(box);
    layout->addWidget(box);
  }
  for (const auto& b : TConfigEditFm::Boxes()) {
    const std::string column = b.Column;
    QWidget* w = nullptr;
    if (column == "SNMPVERSION") {
      auto* combo = new QComboBox(this);
      for (const auto& [value, name] : TConfigEditFm::Versions()) combo->addItem(name, value);
      connect(combo, &QComboBox::activated, this,
              [this, combo] { form_.SetValue("SNMPVERSION", std::to_string(combo->currentData().toInt())); });
      w = combo;
    } else {
      auto* edit = new QLineEdit(this);
      if (column == "COMMUNITY") edit->setEchoMode(QLineEdit::Password);
      connect(edit, &QLineEdit::editingFinished, this,
              [this, edit, column] { form_.SetValue(column, edit->text().toStdString()); });
      w = edit;
    }
    w->setObjectName(QString("ed") + b.Column);
    boxes_[column] = w;
    groups[b.Group]->addRow(b.Caption, w);
    if (column == "SNMPUSER") {
      password_ = new QLineEdit(this);
      password_->setObjectName("edSNMPPASS");
      password_->setEchoMode(QLineEdit::Password);
      groups["SNMP"]->addRow("Passwort", password_);
    }
  }
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton("Abbrechen", QDialogButtonBox::RejectRole)->setObjectName("btnCancel");
  auto* ok = buttons->addButton("\xC3\x9C" "bernehmen", QDialogButtonBox::AcceptRole);
  ok->setObjectName("btnOK");
  ok->setToolTip("\xC3\x9C" "bernehmen und schlie\xC3\x9F" "en");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

void TConfigEditDialog::Load() {
  form_.FormShow();
  for (auto& [column, w] : boxes_) {
    if (auto* combo = qobject_cast<QComboBox*>(w))
      combo->setCurrentIndex(combo->findData(std::stoi("0" + form_.Value(column))));
    else if (auto* edit = qobject_cast<QLineEdit*>(w))
      edit->setText(Q(form_.Value(column)));
  }
  password_->setText(Q(form_.Password));
}

int TConfigEditDialog::ShowEx() {
  Load();
  return exec();
}

void TConfigEditDialog::done(int result) {
  if (result == QDialog::Accepted) {
    // The box being edited passes its value too.
    for (auto& [column, w] : boxes_)
      if (auto* edit = qobject_cast<QLineEdit*>(w)) form_.SetValue(column, edit->text().toStdString());
    form_.Password = password_->text().toStdString();
  }
  if (!form_.FormClose(result == QDialog::Accepted, messages_)) return;
  QDialog::done(result);
}

// ---- TTarvishWindow

TTarvishWindow::TTarvishWindow(TDM& dm, std::string log_file, QWidget* parent)
    : QMainWindow(parent), dm_(dm), messages_(this) {
  setObjectName("MainFm");
  dm_.ProcessMessages = [] { QCoreApplication::processEvents(); };
  form_ = std::make_unique<TMainFm>(dm_, messages_, std::move(log_file));
  config_ = std::make_unique<TConfigEditFm>(dm_);
  setWindowTitle(Q(form_->ShowConnection()));

  for (auto [name, label] : kLabels)
    if (auto* f = dm_.TarvishTable.FindField(name)) f->SetDisplayLabel(label);
  for (const char* hidden : {"SNMP_ID", "ISWALK", "SNMPUSER"})
    if (auto* f = dm_.TarvishTable.FindField(hidden)) f->Visible = false;
  model_.ReadOnly = true;
  model_.SetDataSet(&dm_.TarvishTable);
  grid_ = new ui::TGrid(this);
  grid_->setObjectName("cxGrid");
  grid_->SetSourceModel(&model_);
  grid_->View().setSelectionMode(QAbstractItemView::ExtendedSelection);
  grid_->View().setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->SetSummaries({{"MACADR", "count"}});
  grid_->SetFieldFixed("MACADR");
  grid_->SetFieldFixed("IPADR");
  grid_->SetEmptyText("SNMP Data");
  const int mac_column = model_.ColumnOfField("MACADR"), ip_column = model_.ColumnOfField("IPADR");

  form_->SelectedRows = [this, mac_column, ip_column] {
    QStringList macs, ips;
    grid_->GetIDListFromSelected(mac_column, false, macs);
    grid_->GetIDListFromSelected(ip_column, false, ips);
    std::vector<std::pair<std::string, std::string>> rows;
    for (int i = 0; i < macs.size() && i < ips.size(); ++i) rows.emplace_back(macs[i].toStdString(), ips[i].toStdString());
    return rows;
  };
  form_->ClearSelection = [this] { grid_->View().clearSelection(); };
  form_->ShowConfig = [this] { TConfigEditDialog(*config_, messages_, this).ShowEx(); };
  form_->CloseWindow = [this] { close(); };
  form_->OnState = [this] { UpdateState(); };
  form_->OnLogLine = [this](const std::string& line) {
    log_->addItem(Q(line));
    log_->scrollToBottom();
  };
  form_->OnRowsChanged = [this] { model_.Reload(); };
  dm_.ShowIpRange = [this](audit::TfmIpRange& f) { return audit::TIpRangeDialog(f, messages_, this).Run(); };

  auto* bar = addToolBar("Bar");
  bar->setObjectName("MainBar");
  std::map<std::string, QMenu*> menus;
  for (const char* m : {"Bearbeiten", "Scannen"}) menus[m] = menuBar()->addMenu(m);
  scan_menu_ = menus["Scannen"];
  for (const auto& a : TMainFm::Actions()) {
    auto* action = new QAction(Q(a.Caption), this);
    action->setObjectName(a.Name);
    const std::string name = a.Name;
    connect(action, &QAction::triggered, this, [this, name] {
      form_->Execute(name);
      WatchSockets();
    });
    addAction(action);
    if (*a.Menu) menus[a.Menu]->addAction(action);
    if (std::string(a.Menu) != "Bearbeiten") bar->addAction(action);
  }

  log_ = new QListWidget(this);
  log_->setObjectName("lvSnmpLock");
  log_->setSelectionMode(QAbstractItemView::NoSelection);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(grid_);
  splitter->addWidget(log_);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 1);
  setCentralWidget(splitter);

  for (int i = 0; i < 4; ++i) {
    auto* l = new QLabel(this);
    l->setObjectName(QString("StatusPanel%1").arg(i));
    if (i == 1) l->setMinimumWidth(300);
    statusBar()->addWidget(l, i == 3 ? 1 : 0);
    panels_[static_cast<std::size_t>(i)] = l;
  }
  panels_[0]->setText("Status");
  panels_[2]->setText("SNMP Requests");
  UpdateState();
  resize(1000, 650);

  poll_.setInterval(200);
  connect(&poll_, &QTimer::timeout, this, [this] {
    if (!form_->Running && dm_.ipnSNMPMgr.Active()) dm_.ipnSNMPMgr.Poll();
  });
  poll_.start();
}

TTarvishWindow::~TTarvishWindow() {
  notifiers_.clear();
  dm_.ProcessMessages = nullptr;
  dm_.ShowIpRange = nullptr;
  form_.reset();
  model_.SetDataSet(nullptr);
}

void TTarvishWindow::WatchSockets() {
  notifiers_.clear();
  for (int fd : dm_.ipnSNMPMgr.Sockets()) {
    auto n = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(n.get(), &QSocketNotifier::activated, this, [this] {
      if (!form_->Running) dm_.ipnSNMPMgr.Poll();
      if (!dm_.ipnSNMPMgr.Active()) QTimer::singleShot(0, this, [this] { notifiers_.clear(); });
    });
    notifiers_.push_back(std::move(n));
  }
}

void TTarvishWindow::UpdateState() {
  for (QAction* a : findChildren<QAction*>())
    if (!a->objectName().isEmpty()) a->setEnabled(form_->Enabled(a->objectName().toStdString()));
  scan_menu_->setEnabled(!form_->Running);
  panels_[1]->setText(Q(form_->StatusMessage));
  panels_[3]->setText(Q(form_->StatusRequest));
}

void TTarvishWindow::closeEvent(QCloseEvent* event) {
  if (form_->Running) {
    event->ignore();
    return;
  }
  event->accept();
}

}  // namespace tarvish
