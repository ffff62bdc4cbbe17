#include "audit/views/AuditWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace audit {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

constexpr const char* kNote =
    "Der Remote Agent wird als Dienst (RemoteTrivok) auf den Clients installiert und startet nach der "
    "Installation automatisch. Die Scan Ergebnisse werden per FTP an Port 21 gesendet: mardoc muss dazu "
    "laufen und Port 21 muss offen sein. Statt mardoc kann jeder FTP Server im Passiv Modus verwendet werden; "
    "Benutzer und Passwort tragen Sie dann in \"RemoteTrivok.ini\" ein. Fragen und Antworten: "
    "https://www.malvorn.example/faq";

}  // namespace

// ---- TIpRangeDialog

TIpRangeDialog::TIpRangeDialog(TfmIpRange& form, client::TMessages& messages, QWidget* parent)
    : QDialog(parent), form_(form), messages_(messages) {
  setWindowTitle("TCP/IP Adressen");
  auto* group = new QGroupBox("TCP/IP Teilnetz", this);
  auto* grid = new QGridLayout(group);
  grid->addWidget(new QLabel("von", group), 0, 0);
  grid->addWidget(new QLabel("bis", group), 1, 0);
  for (int i = 0; i < 8; ++i) {
    auto* box = new QSpinBox(group);
    box->setObjectName(QString("se%1_%2").arg(i / 4 + 1).arg(i % 4 + 1));
    box->setRange(-255, 255);
    connect(box, &QSpinBox::valueChanged, this, [this, i, box](int v) {
      form_.SetBox(i, v);
      if (v != form_.Boxes[static_cast<std::size_t>(i)]) box->setValue(form_.Boxes[static_cast<std::size_t>(i)]);
    });
    boxes_[static_cast<std::size_t>(i)] = box;
    grid->addWidget(box, i / 4, i % 4 + 1);
  }
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton("Abbrechen", QDialogButtonBox::RejectRole)->setObjectName("btnCancel");
  buttons->addButton("\xC3\x9C" "bernehmen", QDialogButtonBox::AcceptRole)->setObjectName("btnOK");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(buttons);
}

bool TIpRangeDialog::Run() {
  for (int i = 0; i < 8; ++i) boxes_[static_cast<std::size_t>(i)]->setValue(form_.Boxes[static_cast<std::size_t>(i)]);
  return exec() == QDialog::Accepted;
}

void TIpRangeDialog::done(int result) {
  if (!form_.FormCloseQuery(result == QDialog::Accepted, messages_)) return;
  QDialog::done(result);
}

// ---- TScanConfigDialog

TScanConfigDialog::TScanConfigDialog(TScanConfigFm& form, QWidget* parent) : QDialog(parent), form_(form) {
  setWindowTitle("Config");
  server_ = new QLineEdit(this);
  server_->setObjectName("edFTPServer");
  port_ = new QSpinBox(this);
  port_->setObjectName("PortSpinEdit");
  port_->setRange(0, 65535);
  auto* ok = new QPushButton("OK", this);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QFormLayout(this);
  layout->addRow("Pellith Server Name", server_);
  layout->addRow("FTP Port", port_);
  layout->addRow(ok);
}

void TScanConfigDialog::Run() {
  form_.FormShow();
  server_->setText(Q(form_.edFTPServer));
  port_->setValue(form_.PortSpinEdit);
  exec();
  form_.edFTPServer = server_->text().toStdString();
  form_.PortSpinEdit = port_->value();
  form_.FormClose();
}

// ---- TztMainWindow

TztMainWindow::TztMainWindow(TDM& dm, QWidget* parent) : QMainWindow(parent), dm_(dm), messages_(this) {
  setWindowTitle("Trivok Network Audit 5.5");
  setObjectName("ztMainFm");
  // Threads reach this window as queued calls.
  dm_.PostToWindow = [this](std::function<void()> call) {
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
  };
  dm_.ProcessMessages = [] { QCoreApplication::processEvents(); };
  form_ = std::make_unique<TztMainFm>(dm_, messages_);
  config_ = std::make_unique<TScanConfigFm>(dm_);

  for (const char* name : {"IPNum", "Status", "NextScan", "ScanProbe", "ScanFileName"})
    if (auto* f = dm_.ScanJobView.FindField(name)) f->Visible = false;
  for (auto [name, label] : {std::pair{"IP", "TCP/IP"}, {"Scandate", "Date"}, {"ScanMsg", "Message"}})
    if (auto* f = dm_.ScanJobView.FindField(name)) f->SetDisplayLabel(label);
  model_.ReadOnly = true;
  model_.SetDataSet(&dm_.ScanJobView);
  grid_ = new ui::TGrid(this);
  grid_->setObjectName("cxGrid");
  grid_->SetSourceModel(&model_);
  grid_->SetFilterRowVisible(true);
  const int rec_column = model_.ColumnOfField("RecNo");
  const int ip_column = model_.ColumnOfField("IP");
  if (rec_column >= 0) grid_->SetColumnHidden(rec_column, true);
  grid_->View().setSelectionMode(QAbstractItemView::ExtendedSelection);
  grid_->View().setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->View().horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  grid_->SetSummaries({{"IP", "count"}});

  form_->SelectedRows = [this, rec_column, ip_column] {
    QStringList recs, ips;
    grid_->GetIDListFromSelected(rec_column, false, recs);
    grid_->GetIDListFromSelected(ip_column, false, ips);
    std::vector<std::pair<int, std::string>> rows;
    for (int i = 0; i < recs.size() && i < ips.size(); ++i) rows.emplace_back(recs[i].toInt(), ips[i].toStdString());
    return rows;
  };
  form_->ClearSelection = [this] {
    grid_->View().clearSelection();
    for (int c = 0; c < model_.columnCount(); ++c)
      if (auto* e = grid_->FilterEdit(c)) e->clear();
    grid_->View().sortByColumn(-1, Qt::AscendingOrder);
  };
  form_->SelectAll = [this] { grid_->View().selectAll(); };
  form_->ShowIpRange = [this](TfmIpRange& f) { return TIpRangeDialog(f, messages_, this).Run(); };
  form_->ShowConfig = [this] { TScanConfigDialog(*config_, this).Run(); };
  form_->OpenIpListFile = [this] {
    return QFileDialog::getOpenFileName(this, "IP Liste \xC3\xB6" "ffnen", {}, "Text (*.txt);;Alle (*)").toStdString();
  };
  form_->CloseWindow = [this] { close(); };
  form_->OnStatus = [this] {
    UpdatePanels();
    QCoreApplication::processEvents();
  };
  dm_.OnRowsChanged = [this] { model_.Reload(); };

  auto* bar = addToolBar("Bar");
  bar->setObjectName("MainBar");
  auto* edit = menuBar()->addMenu("Bearbeiten");
  auto* popup = new QMenu(this);
  for (const auto& a : TztMainFm::Actions()) {
    auto* action = new QAction(Q(a.Caption), this);
    action->setObjectName(a.Name);
    const std::string name = a.Name, place = a.Place;
    if (name == "acNetMonitor") {
      action->setCheckable(true);
      action->setToolTip("Auto Scan starten/anhalten");
    }
    connect(action, &QAction::triggered, this, [this, name, action] {
      form_->Execute(name);
      if (action->isCheckable()) action->setChecked(form_->NetMonitorOn);
    });
    addAction(action);
    if (place == "submenu") edit->addAction(action);
    if (place.find("bar") != std::string::npos) bar->addAction(action);
    if (place.find("popup") != std::string::npos) popup->addAction(action);
  }
  grid_->View().setContextMenuPolicy(Qt::CustomContextMenu);
  connect(&grid_->View(), &QWidget::customContextMenuRequested, this,
          [this, popup](const QPoint& p) { popup->exec(grid_->View().viewport()->mapToGlobal(p)); });

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->addWidget(grid_, 1);
  auto* note = new QPlainTextEdit(Q(kNote), central);
  note->setObjectName("Note");
  note->setReadOnly(true);
  note->setMaximumHeight(70);
  layout->addWidget(note);
  setCentralWidget(central);

  const std::array<int, 4> widths = {80, 35, 40, 0};
  for (int i = 0; i < 4; ++i) {
    auto* l = new QLabel(this);
    l->setObjectName(QString("StatusPanel%1").arg(i));
    if (widths[static_cast<std::size_t>(i)]) l->setMinimumWidth(widths[static_cast<std::size_t>(i)]);
    statusBar()->addWidget(l, i == 3 ? 1 : 0);
    panels_[static_cast<std::size_t>(i)] = l;
  }
  panels_[0]->setText("Threadcount");
  panels_[2]->setText("MSG");
  UpdatePanels();
  resize(900, 600);

  Timer1.setSingleShot(true);
  Timer1.setInterval(1000);
  connect(&Timer1, &QTimer::timeout, this, [this] { form_->Timer1Timer(); });
  Timer1.start();
}

TztMainWindow::~TztMainWindow() {
  dm_.OnRowsChanged = nullptr;
  dm_.PostToWindow = [&dm = dm_](std::function<void()> call) { dm.Calls.Post(std::move(call)); };
  dm_.ProcessMessages = [&dm = dm_] { dm.Calls.ProcessPending(); };
  model_.SetDataSet(nullptr);
}

void TztMainWindow::UpdatePanels() {
  panels_[1]->setText(QString::number(form_->myThreadCount));
  panels_[3]->setText(Q(form_->LastMessage));
}

void TztMainWindow::closeEvent(QCloseEvent* event) {
  if (!form_->FormCloseQuery()) {
    event->ignore();
    return;
  }
  event->accept();
}

}  // namespace audit
