#include "receiver/views/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

namespace receiver {
namespace {

QIcon ServerIcon(bool on) {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(on ? QColor(0x2e, 0xa0, 0x43) : QColor(0xc0, 0x39, 0x2b));
  p.setPen(Qt::NoPen);
  p.drawEllipse(2, 2, 28, 28);
  return QIcon(pm);
}

}  // namespace

TMainWindow::TMainWindow(const std::string& app_directory, const std::string& program_file,
                         bool use_tray)
    : QWidget(nullptr, Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      use_tray_(use_tray) {
  setObjectName("MainForm");
  setWindowTitle("Trivok ScanFile Server");
  setWindowIcon(ServerIcon(false));
  auto* group = new QGroupBox("Session Information", this);
  mem_log_ = new QPlainTextEdit(group);
  mem_log_->setObjectName("memLog");
  mem_log_->setReadOnly(true);
  mem_log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* gl = new QVBoxLayout(group);
  gl->addWidget(mem_log_);
  start_button_ = new QPushButton("&Start", this);
  start_button_->setObjectName("StartButton");
  stop_button_ = new QPushButton("S&top", this);
  stop_button_->setObjectName("StopButton");
  stop_button_->setEnabled(false);
  close_button_ = new QPushButton("&Close", this);
  close_button_->setObjectName("CloseButton");
  auto* bl = new QHBoxLayout;
  bl->addStretch();
  bl->addWidget(start_button_);
  bl->addWidget(stop_button_);
  bl->addWidget(close_button_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(bl);
  resize(520, 320);
  connect(start_button_, &QPushButton::clicked, this, &TMainWindow::StartButtonClick);
  connect(stop_button_, &QPushButton::clicked, this, &TMainWindow::StopButtonClick);
  connect(close_button_, &QPushButton::clicked, this, &TMainWindow::CloseButtonClick);

  if (use_tray_) {
    tray_menu_ = new QMenu(this);
    QAction* open = tray_menu_->addAction("&Open", this, &TMainWindow::OpenItemClick);
    tray_menu_->setDefaultAction(open);
    tray_menu_->addSeparator();
    start_item_ = tray_menu_->addAction("&Start", this, &TMainWindow::StartButtonClick);
    stop_item_ = tray_menu_->addAction("S&top", this, &TMainWindow::StopButtonClick);
    stop_item_->setEnabled(false);
    tray_menu_->addSeparator();
    tray_menu_->addAction("E&xit", this, &TMainWindow::ExitItemClick);
    tray_ = new QSystemTrayIcon(ServerIcon(false), this);
    tray_->setContextMenu(tray_menu_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
      if (r == QSystemTrayIcon::DoubleClick && !isVisible()) OpenItemClick();
    });
    tray_->show();
    icon_timer_ = new QTimer(this);
    icon_timer_->setInterval(1000);
    connect(icon_timer_, &QTimer::timeout, this,
            [this] { UpdateTrayIcon(form_->IconHint(), form_->Server().Active()); });
    icon_timer_->start();
  }
  form_ = std::make_unique<TMainForm>(app_directory, program_file, this);
}

TMainWindow::~TMainWindow() {
  if (icon_timer_) icon_timer_->stop();
  form_->Shutdown();
  form_.reset();
}

void TMainWindow::SetStartEnabled(bool on) {
  start_button_->setEnabled(on);
  if (start_item_) start_item_->setEnabled(on);
}

void TMainWindow::SetStopEnabled(bool on) {
  stop_button_->setEnabled(on);
  if (stop_item_) stop_item_->setEnabled(on);
}

void TMainWindow::UpdateTrayIcon(const std::string& hint, bool active) {
  setWindowIcon(ServerIcon(active));
  if (!tray_) return;
  tray_->setIcon(ServerIcon(active));
  tray_->setToolTip(QString::fromStdString(hint));
}

bool TMainWindow::ConfirmStop(const std::string& question) {
  QString q = QString::fromStdString(question);
  if (confirm_hook_) return confirm_hook_(q);
  return QMessageBox::question(this, windowTitle(), q, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

void TMainWindow::LogLinesPending() {
  QMetaObject::invokeMethod(this, &TMainWindow::DrainLog, Qt::QueuedConnection);
}

void TMainWindow::DrainLog() {
  for (const std::string& line : form_->TakeLogLines())
    mem_log_->appendPlainText(QString::fromStdString(line));
}

void TMainWindow::ShowFailure(const platform::Status& s) {
  if (!s.ok()) QMessageBox::critical(this, windowTitle(), QString::fromStdString(s.message()));
}

void TMainWindow::StartButtonClick() { ShowFailure(form_->StartButtonClick()); }

void TMainWindow::StopButtonClick() { ShowFailure(form_->StopButtonClick()); }

void TMainWindow::CloseButtonClick() {
  if (use_tray_)
    hide();
  else
    close();
}

void TMainWindow::OpenItemClick() {
  showNormal();
  raise();
  activateWindow();
}

void TMainWindow::ExitItemClick() {
  if (!form_->ExitItemClick()) return;
  exiting_ = true;
  close();
  QApplication::quit();
}

void TMainWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (QScreen* screen = this->screen()) {
    QRect area = screen->availableGeometry();
    QRect frame = frameGeometry();
    move(area.right() - frame.width() - 10 + 1, area.bottom() - frame.height() - 10 + 1);
  }
  close_button_->setFocus();
}

void TMainWindow::closeEvent(QCloseEvent* e) {
  if (use_tray_ && !exiting_) {  // the tray keeps the program
    hide();
    e->ignore();
    return;
  }
  if (!exiting_ && !form_->ExitItemClick()) {
    e->ignore();
    return;
  }
  exiting_ = true;
  e->accept();
  QApplication::quit();
}

void TMainWindow::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (use_tray_ && e->type() == QEvent::WindowStateChange && isMinimized())
    QTimer::singleShot(0, this, &QWidget::hide);
}

}  // namespace receiver
