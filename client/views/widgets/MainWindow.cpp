/*
 * Puts the application's main window on screen and passes everything the user does to form_, which
 * in turn drives tabs, menus, status panels and dialogs through the IMainFmView overrides. The
 * constructor first builds the widgets, then registers factories for views and dialogs, builds the
 * actions and at last calls FormCreate. Actions travel by name: a trigger ends in form_.Execute,
 * and enabled or checked states come back through SetActionState. closed_ is shared by closeEvent,
 * the destructor and the update check, so that FormCloseQuery runs once and no check starts after
 * closing.
 */
#include "client/views/widgets/MainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QLayout>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

#include "client/views/widgets/DBWartungDialog.h"
#include "client/views/widgets/Dialogs.h"
#include "client/views/widgets/ImportScanView.h"
#include "client/views/widgets/InventarEditDialog.h"
#include "client/views/widgets/KalenderMainView.h"
#include "client/views/widgets/InventarSucheDialog.h"
#include "client/views/widgets/LizenzView.h"
#include "client/views/widgets/PCMainView.h"
#include "client/views/widgets/QueryBuilderView.h"
#include "client/views/widgets/QueryView.h"
#include "client/views/widgets/SwMainView.h"
#include "client/views/widgets/UpdateCheckDialog.h"
#include "ui/ShellOpen.h"
#include "ui/widgets/Forms.h"
#include "ui/widgets/ReportDesigner.h"

namespace client::views {

TDockedView::~TDockedView() = default;

// The splitter takes both panes as its children, and the new layout belongs to view, which must
// not have a layout yet. bar may be null, and then the panes fill the view alone.
QSplitter* LayoutViewPanes(QWidget* view, QToolBar* bar, QWidget* left, QWidget* right, int left_width) {
  auto* split = new QSplitter(Qt::Horizontal, view);
  split->addWidget(left);
  split->addWidget(right);
  split->setStretchFactor(1, 1);
  // These are proportions, not fixed widths: Qt spreads the real width by them, so a left_width of
  // 200 starts the panes at 1 to 3. On later resizing the stretch factor gives the extra room to
  // the right pane.
  split->setSizes({left_width, 600});
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 0, 0, 0);
  if (bar) layout->addWidget(bar);
  layout->addWidget(split, 1);
  return split;
}

QAction* AddViewAction(QWidget* view, QWidget* to, const char* name, const QString& caption,
                       std::function<void()> run) {
  auto* action = new QAction(caption, view);
  action->setObjectName(name);
  action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(action, &QAction::triggered, view, [run = std::move(run)] { run(); });
  to->addAction(action);
  // The shortcut works only within widgets that carry the action. Adding it to the view as well
  // lets it fire while the focus is in any child of the view, not just in the bar or menu.
  view->addAction(action);
  return action;
}

namespace {

// A tab page for a view without a widget of its own.
QWidget* Placeholder(const std::string& caption) {
  auto* label = new QLabel(QString::fromStdString(caption));
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// An index outside the table falls back to the first icon: with nine entries, 0 to 8 pick their
// own, while -1 and 9 both give the computer icon.
QIcon TabIcon(int image_index) {
  static const QStyle::StandardPixmap icons[] = {
      QStyle::SP_ComputerIcon,       QStyle::SP_DriveCDIcon,      QStyle::SP_FileDialogDetailedView,
      QStyle::SP_ArrowDown,          QStyle::SP_FileDialogInfoView, QStyle::SP_FileIcon,
      QStyle::SP_DriveNetIcon,       QStyle::SP_DirHomeIcon,      QStyle::SP_FileDialogContentsView,
  };
  const int n = static_cast<int>(sizeof icons / sizeof icons[0]);
  return QApplication::style()->standardIcon(icons[image_index >= 0 && image_index < n ? image_index : 0]);
}

// The main window's report actions on free report files: tags 1, 2, 3.
class TReportActions : public TSharedDialog {
 public:
  explicit TReportActions(ui::TReportService& service) : service_(service) {}
  // Tag 2 designs a new report and tag 3 an existing one; every other value shows a report.
  void Run(int tag) override {
    service_.OpenReport(tag == 2   ? TReportOpenOption::DesignNewReport
                        : tag == 3 ? TReportOpenOption::DesignExistReport
                                   : TReportOpenOption::ShowReport);
  }

 private:
  // Only a reference: the main window declares its service before form_, so the service is
  // destroyed after it.
  ui::TReportService& service_;
};

}  // namespace

TMainWindow::TMainWindow(TDM& dm, bool auto_start, QWidget* parent)
    : QMainWindow(parent),
      dm_(dm),
      report_ui_(std::make_unique<ui::TQtReportUi>(this)),
      report_service_(std::make_unique<ui::TReportService>(dm, *report_ui_)),
      form_(dm, *this),
      auto_start_(auto_start) {
  ui::Reports = report_service_.get();
  setObjectName(kMainFormName);
  resize(1100, 720);
  pages_ = new QTabWidget(this);
  pages_->setObjectName("cxPageControl");
  pages_->setDocumentMode(true);
  pages_->setTabsClosable(true);
  pages_->tabBar()->setStyleSheet("QTabBar::tab { min-width: 110px; min-height: 24px; }");
  setCentralWidget(pages_);
  // A click on a tab's close button removes nothing by itself; Qt only reports the page, and form_
  // decides what happens to it.
  connect(pages_, &QTabWidget::tabCloseRequested, this, [this](int page) { form_.CloseViewTab(page); });

  for (int i = 0; i < 4; ++i) {
    panels_[i] = new QLabel(this);
    panels_[i]->setObjectName(QString("StatusPanel%1").arg(i));
  }
  panels_[2]->setMinimumWidth(200);
  // Panel 3 holds an HTML link. The label does not open it on its own but emits linkActivated with
  // the target, which goes on to OpenLink.
  panels_[3]->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  connect(panels_[3], &QLabel::linkActivated, this, [this](const QString& t) { OpenLink(t.toStdString()); });
  statusBar()->addWidget(panels_[0]);
  statusBar()->addWidget(panels_[1], 1);
  statusBar()->addPermanentWidget(panels_[2]);
  statusBar()->addPermanentWidget(panels_[3]);

  form_.RegisterView(kPCView, [this] {
    auto view = std::make_unique<TPCMainDock>(dm_);
    // The PC view does not know the item editor; it asks for an id, and the shared dialog is
    // fetched from form_ at that moment. A null dialog leaves the request without effect.
    view->View()->OpenInventar = [this](std::int32_t id) {
      if (TSharedDialog* d = form_.Dialog(kInventarEditDialog)) d->Run(id);
    };
    return view;
  });
  form_.RegisterView(kImportView, [this] { return std::make_unique<TImportScanDock>(dm_); });
  form_.RegisterView(kQueryView, [this] {
    auto view = std::make_unique<TQueryDock>(dm_);
    view->View()->Form().DoShowQueryBuilder = [this] { form_.ShowView(kQueryBuilderView); };
    return view;
  });
  form_.RegisterView(kQueryBuilderView, [this] { return std::make_unique<TQueryBuilderDock>(dm_); });
  form_.RegisterView(kLizenzView, [this] {
    // A getter instead of the present value, so the view sees whatever OpenEventDialog holds when
    // it asks, even if it was assigned after the view was made.
    return std::make_unique<TLizenzDock>(dm_, [this] { return form_.OpenEventDialog; });
  });
  form_.RegisterView(kSoftwareView, [this] { return std::make_unique<TSwMainDock>(dm_); });
  form_.RegisterView(kKalenderView, [this] { return std::make_unique<TKalenderMainDock>(dm_, &form_); });
  form_.RegisterDialog(kReportDialog, [this] { return std::make_unique<TReportActions>(*report_service_); });
  form_.RegisterDialog(kMaintenanceDialog, [this] { return std::make_unique<TDBWartungActions>(dm_, this); });
  form_.RegisterDialog(kUpdatesDialog,
                       [this] { return std::make_unique<TUpdateActions>(dm_, this, [this] { QuitProgram(); }); });
  form_.RegisterDialog(kInventarEditDialog, [this] {
    auto editor = std::make_unique<TInventarEditShared>(dm_, this);
    // The address is passed for the same reason as the getter above: a later assignment is seen.
    // It ties the editor to the lifetime of form_.
    editor->Editor().EventDialog = &form_.OpenEventDialog;
    return editor;
  });
  form_.RegisterDialog(kInventarSucheDialog, [this] { return std::make_unique<TInventarSucheShared>(dm_, this); });
  // The actions must exist before form_ starts work, because SetActionState silently skips a name
  // that is not yet in actions_.
  BuildActions();
  ui::LoadFormStore(*this, kMainFormName);
  form_.FormCreate();
  // One pass over the actions whenever the focus moves.
  connect(qApp, &QApplication::focusChanged, this, [this] { form_.UpdateActions(); });
}

// A window destroyed without a closeEvent still gets its FormCloseQuery here. The rights dialog is
// deleted by hand because, left as a child widget, it would go only after this class's members are
// gone.
TMainWindow::~TMainWindow() {
  if (!closed_) form_.FormCloseQuery();
  ui::SaveFormStore(*this, kMainFormName);
  form_.FormDestroy();
  delete rechte_;
  // The members die before the QObject base would drop its connections, so a focus change during
  // the teardown could otherwise reach a destroyed form_.
  disconnect(qApp, nullptr, this, nullptr);
}

void TMainWindow::BuildActions() {
  QMenu* database = menuBar()->addMenu("Datenbank");
  QMenu* views = menuBar()->addMenu("Bearbeiten");
  QMenu* reports = menuBar()->addMenu("Reports");
  QMenu* layout = menuBar()->addMenu("Layout");
  QMenu* info = menuBar()->addMenu("Info");
  QMenu* imports = database->addMenu("Import");
  QToolBar* bar = addToolBar("Auswertung");
  bar->setObjectName("MainToolBar");
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // An action group is exclusive by default, so checking one style unchecks the one chosen before.
  auto* styles = new QActionGroup(this);
  // The order of the table is the order within each menu, and Kind alone picks the menu. View and
  // Pellith actions also go on the tool bar.
  for (const TActionDef& a : Actions()) {
    auto* action = new QAction(QString::fromUtf8(a.Caption), this);
    action->setObjectName(a.Name);
    actions_[a.Name] = action;
    const std::string name = a.Name;
    connect(action, &QAction::triggered, this, [this, name] { form_.Execute(name); });
    switch (a.Kind) {
      case TActionKind::View:
      case TActionKind::Pellith:
        views->addAction(action);
        bar->addAction(action);
        break;
      case TActionKind::Rechte:
      case TActionKind::Maintenance:
      case TActionKind::Login:
        database->addAction(action);
        break;
      case TActionKind::ExImport:
        imports->addAction(action);
        break;
      case TActionKind::Report:
        reports->addAction(action);
        break;
      case TActionKind::Style:
        action->setCheckable(true);
        styles->addAction(action);
        layout->addAction(action);
        break;
      case TActionKind::Updates:
      case TActionKind::Info:
        info->addAction(action);
        break;
      case TActionKind::Close:
        // The separator is added when the Close entry is reached, so database actions listed after
        // it in the table would land below it.
        database->addSeparator();
        database->addAction(action);
        action->setShortcut(QKeySequence::Quit);
        break;
    }
  }
  // Both names must be in the action table, since operator[] would insert a null pointer for a
  // missing one.
  actions_["acLogin"]->setShortcut(QKeySequence("Ctrl+L"));
  actions_["acInfo"]->setShortcut(QKeySequence::HelpContents);
}

QAction* TMainWindow::Action(const std::string& name) const {
  auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

// panel must be 0 to 3. For panel 3 the result is the whole anchor markup, not the bare target.
QString TMainWindow::StatusText(int panel) const { return panels_[panel]->text(); }

void TMainWindow::SetCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

void TMainWindow::SetActionState(const TActionDef& a, bool enabled, bool checked) {
  QAction* action = Action(a.Name);
  if (!action) return;
  action->setEnabled(enabled);
  // setChecked emits toggled but not triggered, so setting the state here does not run the action
  // again.
  if (action->isCheckable()) action->setChecked(checked);
}

void TMainWindow::SetStatusText(int panel, const std::string& text) {
  if (panel < 0 || panel > 3) return;
  const QString t = QString::fromStdString(text);
  panels_[panel]->setText(panel == 3 ? QString("<a href=\"%1\">%1</a>").arg(t) : t);
  // The connection text is shown whole.
  if (panel == 2) {
    // The text width plus 16 pixels, but at least 200: a text of 250 pixels gives 266, one of 100
    // gives 200. A shorter text later lets the panel shrink again.
    panels_[2]->setMinimumWidth(std::max(200, panels_[2]->fontMetrics().horizontalAdvance(t) + 16));
    if (QLayout* l = statusBar()->layout()) l->activate();
  }
}

// The result is the tab's position in pages_, the same number by which SetTabVisible and
// SetCurrentTab address it. The tab widget becomes the parent of the page.
int TMainWindow::AddViewTab(TViewForm& view, const std::string& caption, int image_index) {
  auto* docked = dynamic_cast<TDockedView*>(&view);
  QWidget* page = docked && docked->Widget() ? docked->Widget() : Placeholder(caption);
  return pages_->addTab(page, TabIcon(image_index), QString::fromStdString(caption));
}

void TMainWindow::SetTabVisible(int page, bool visible) {
  pages_->setTabVisible(page, visible);
  if (!visible && pages_->currentIndex() == page) {
    // Looks to the right and wraps round: with five tabs and page 3 hidden, it tries 4, 0, 1, 2.
    // If no other tab is visible, the current index stays as it is.
    for (int i = 1; i < pages_->count(); ++i) {
      const int next = (page + i) % pages_->count();
      if (pages_->isTabVisible(next)) {
        pages_->setCurrentIndex(next);
        break;
      }
    }
  }
}

void TMainWindow::SetCurrentTab(int page) { pages_->setCurrentIndex(page); }

void TMainWindow::ApplySkin(int tag) { ui::ApplySkin(tag); }

bool TMainWindow::ShowLogin() {
  TLoginDialog dialog(dm_, this);
  return dialog.exec() == QDialog::Accepted;
}

void TMainWindow::ShowRechte() {
  // Made on first use and kept, so RechteDialog() returns null until then.
  if (!rechte_) rechte_ = new TRechteDialog(dm_, this);
  rechte_->ShowEx();
}

void TMainWindow::ShowInfo() {
  // exec runs its own event loop, in which the action could be triggered again; the flag keeps a
  // second dialog from opening on top.
  if (info_shown_) return;
  info_shown_ = true;
  TInfoDialog dialog(this);
  dialog.exec();
  info_shown_ = false;
}

void TMainWindow::OpenLink(const std::string& target) { ui::ShellOpen(target, dm_.Messages); }

void TMainWindow::QuitProgram() {
  // Deferred to the event loop so that the caller, such as a dialog's callback, can return first.
  // close() comes before quit() so that closeEvent still runs FormCloseQuery.
  QTimer::singleShot(0, this, [this] {
    close();
    QCoreApplication::quit();
  });
}

void TMainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // A window can be shown many times, so started_ limits the start-up to the first. When FormShow
  // returns false, no update check is scheduled.
  if (started_ || !auto_start_) return;
  started_ = true;
  // After the window is on screen.
  QTimer::singleShot(0, this, [this] {
    // The update timer: once, a second after the start-up.
    if (form_.FormShow()) QTimer::singleShot(1000, this, [this] { AutoCheckUpdate(); });
  });
}

void TMainWindow::AutoCheckUpdate() {
  // The window may have been closed during the second between the start-up and this call.
  if (closed_) return;
  if (auto* updates = dynamic_cast<TUpdateActions*>(form_.Dialog(kUpdatesDialog))) updates->AutoCheck();
}

void TMainWindow::closeEvent(QCloseEvent* event) {
  if (!closed_) {
    // Set before the call, so a further close event or the destructor cannot run the query again.
    // The close is accepted in either case.
    closed_ = true;
    form_.FormCloseQuery();
  }
  event->accept();
}

}  // namespace client::views
