/*
 * Builds the calendar page and its small resource editor from Qt widgets and ties them to form_,
 * which makes the calendar's decisions. Clicks and drags in the scheduler, navigator and menus go
 * through callbacks into form_; form_ answers through the IKalenderView methods, which put events,
 * resources and days back into the widgets. A reminder timer runs beside this and is woken by a
 * second timer that watches the database connection. The widgets must exist before form_ gets its
 * view, and the timers must stop before the view is taken away again.
 */
#include "client/views/widgets/KalenderMainView.h"

#include <QActionGroup>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/GridPrintPreview.h"
#include "ui/widgets/SchedulerPrint.h"

namespace client::views {

namespace {

const ui::TSystemClock kSystemClock;
// Shared by all calendar widgets and never null, as SetClock puts the system clock back in place
// of a null pointer.
const ui::TClock* g_clock = &kSystemClock;

}  // namespace

// Only the pointer is kept, so the given clock must outlive its use here. A widget hands its form
// and reminder timer the clock found at construction, while UpdateNavigator looks at g_clock on
// each call; a clock set later therefore reaches only the navigator of an existing widget.
void TKalenderMainWidget::SetClock(const ui::TClock* clock) { g_clock = clock ? clock : &kSystemClock; }

// ---- TResourceDialog

TResourceDialog::TResourceDialog(TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName("TfmResource");
  setWindowTitle(kResourceEditCaption);
  BindCalendarTable(dm_, table_, kCalendarResourceTable);
  model_.OnError = [this](const std::string& message) { dm_.Messages.ShowError(message); };
  list_ = new QTableView(this);
  list_->setObjectName("ResourceList");
  list_->setModel(&model_);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->horizontalHeader()->setStretchLastSection(true);
  list_->verticalHeader()->hide();
  auto* add = new QPushButton("Neu", this);
  add->setObjectName("AddButton");
  auto* del = new QPushButton(QString::fromUtf8("L\xC3\xB6schen"), this);
  del->setObjectName("DeleteButton");
  // The literal is cut after \x9F because a hex escape takes in every hex digit that follows, and
  // the "e" of "en" is one.
  auto* close = new QPushButton(QString::fromUtf8("Schlie\xC3\x9F" "en"), this);
  close->setObjectName("CloseButton");
  connect(add, &QPushButton::clicked, this, [this] { AddResource(); });
  connect(del, &QPushButton::clicked, this, [this] { DeleteSelected(); });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(add);
  buttons->addWidget(del);
  buttons->addStretch();
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addLayout(buttons);
  resize(360, 320);
}

// The model lets go of the table before the table closes. A failed close is swallowed, since an
// exception leaving a destructor would end the program.
TResourceDialog::~TResourceDialog() {
  model_.SetDataSet(nullptr);
  try {
    table_.Close();
  } catch (const std::exception&) {
  }
}

// The model holds the table only while it is open: attached after OpenData, detached before Close.
// A failed open gives Rejected without showing the list. With `run` set, its return value takes
// the place of the modal result; `aid` is not used.
int TResourceDialog::ShowEx(int /*aid*/, const std::function<int(TResourceDialog&)>& run) {
  try {
    dm_.OpenData(&table_);
  } catch (const std::exception&) {
    return QDialog::Rejected;  // the message was shown
  }
  model_.SetDataSet(&table_);
  // Hidden columns stay in the model, so DeleteSelected can still read RESOURCEID from a row that
  // shows only the name.
  for (int c = 0; c < model_.columnCount(); ++c) list_->setColumnHidden(c, c != model_.ColumnOfField("RESOURCENAME"));
  model_.setHeaderData(model_.ColumnOfField("RESOURCENAME"), Qt::Horizontal, "NAME");
  const int result = run ? run(*this) : exec();
  model_.SetDataSet(nullptr);
  try {
    table_.Close();
  } catch (const std::exception&) {
  }
  return result;
}

// The new row is stored at once under a fixed name, to be renamed in the grid. Detaching and
// attaching the table makes the model read it afresh; when saving fails, the list is left as it
// was.
void TResourceDialog::AddResource() {
  TCalendarResource resource;
  resource.Name = "Resource";
  if (!SaveResource(dm_, table_, resource)) return;
  model_.SetDataSet(nullptr);
  model_.SetDataSet(&table_);
}

void TResourceDialog::DeleteSelected() {
  const QModelIndexList rows = list_->selectionModel() ? list_->selectionModel()->selectedRows() : QModelIndexList();
  if (rows.isEmpty()) {
    dm_.Messages.ShowInformation(kMarkRecordsMessage);
    return;
  }
  if (!dm_.Messages.AskYesNo(kDeleteEventQuestion)) return;
  // Ids are collected before the model is detached, because the selected indexes are worthless
  // once it has lost its rows.
  std::vector<int> ids;
  const int id_column = model_.ColumnOfField("RESOURCEID");
  for (const QModelIndex& r : rows) ids.push_back(model_.index(r.row(), id_column).data(ui::RawValueRole).toInt());
  model_.SetDataSet(nullptr);
  // The first failure ends the loop: with ids 4, 7, 9 and a failure at 7, row 4 is gone and 9 is
  // not tried. The model is attached again in either case.
  for (const int id : ids)
    if (!DeleteResource(dm_, table_, id)) break;
  model_.SetDataSet(&table_);
}

// ---- TKalenderMainWidget

TKalenderMainWidget::TKalenderMainWidget(TDM& dm, TMainFm* main, QWidget* parent)
    : QWidget(parent), dm_(dm), form_(dm, main, *g_clock) {
  setObjectName("TfmKalenderMain");
  ui::RegisterSchedulerPrint();
  auto* bar = new QToolBar(this);
  bar->setObjectName("KalenderBar");
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  AddViewAction(this, bar, "acClose", QString::fromUtf8("Schlie\xC3\x9F" "en"), [this] { form_.acCloseExecute(); });
  auto* edit_menu = new QMenu("Bearbeiten", this);
  edit_menu->setObjectName("EditMenu");
  for (const TKalenderAction& a : kOutlookActions) {
    QAction* sync = AddViewAction(this, edit_menu, a.Name, a.Caption, [] {});
    sync->setEnabled(false);
    sync->setToolTip(QString::fromUtf8("Outlook gibt es unter Linux nicht"));
  }
  edit_menu->addSeparator();
  AddViewAction(this, edit_menu, "acShowResourceEdit", "Resourcen bearbeiten",
                [this] { form_.acShowResourceEditExecute(); });
  auto* view_menu = new QMenu("Ansicht", this);
  view_menu->setObjectName("ViewMenu");
  auto* planning = view_menu->addMenu("Planung");
  // An action group is exclusive by default, so checking one view unchecks the one before;
  // ShowView relies on this.
  auto* group = new QActionGroup(this);
  const auto add_view = [&](QWidget* to, const TKalenderAction& a) {
    // The tag is captured by value, as the lambda runs long after the loop. The same tag is stored
    // as the action's data, where ShowView looks for it.
    QAction* action = AddViewAction(this, to, a.Name, QString::fromUtf8(a.Caption), [this, tag = a.Tag] {
      form_.ViewExecute(tag);
    });
    action->setCheckable(true);
    action->setData(a.Tag);
    action->setEnabled(KalenderViewBuilt(a.Tag));
    group->addAction(action);
  };
  // These numbers are positions in kKalenderViewActions: 6 and 7 go to the submenu, the other
  // seven directly into the menu below. The handler passes on the entry's own Tag, not the
  // position.
  add_view(planning, kKalenderViewActions[6]);
  add_view(planning, kKalenderViewActions[7]);
  for (const int tag : {0, 1, 2, 3, 4, 5, 8}) add_view(view_menu, kKalenderViewActions[static_cast<size_t>(tag)]);
  for (QMenu* menu : {edit_menu, view_menu}) {
    auto* button = new QToolButton(bar);
    button->setText(menu->title());
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    bar->addWidget(button);
  }
  AddViewAction(this, bar, "acPrintPreview", "Druckvorschau", [this] { form_.acPrintPreviewExecute(); });

  auto* left = new QWidget(this);
  navigator_ = new ui::TDateNavigator(left);
  navigator_->setObjectName("DateNavigator");
  navigator_->setMinimumSize(navigator_->sizeHint());
  items_ = new QTreeWidget(left);
  items_->setObjectName("InventarList");
  items_->setHeaderLabels({"INVENTAR"});
  items_->setRootIsDecorated(false);
  auto* left_layout = new QVBoxLayout(left);
  left_layout->setContentsMargins(0, 0, 0, 0);
  left_layout->addWidget(navigator_);
  left_layout->addWidget(items_, 1);
  auto* right = new QWidget(this);
  scheduler_ = new ui::TSchedulerWidget(right);
  scheduler_->setObjectName("Scheduler");
  // The resource navigator, always shown.
  auto* resource_bar = new QWidget(right);
  resource_bar->setObjectName("ResourceNavigator");
  auto* previous = new QToolButton(resource_bar);
  previous->setObjectName("PreviousResources");
  previous->setText(QStringLiteral("\u25c0"));
  auto* next = new QToolButton(resource_bar);
  next->setObjectName("NextResources");
  next->setText(QStringLiteral("\u25b6"));
  resource_label_ = new QLabel(resource_bar);
  resource_label_->setObjectName("ResourcePage");
  auto* resource_row = new QHBoxLayout(resource_bar);
  resource_row->setContentsMargins(2, 0, 2, 0);
  resource_row->addWidget(previous);
  resource_row->addWidget(resource_label_);
  resource_row->addWidget(next);
  resource_row->addStretch();
  connect(previous, &QToolButton::clicked, this, [this] { TurnResourcePage(-1); });
  connect(next, &QToolButton::clicked, this, [this] { TurnResourcePage(1); });
  auto* right_layout = new QVBoxLayout(right);
  right_layout->setContentsMargins(0, 0, 0, 0);
  right_layout->setSpacing(2);
  right_layout->addWidget(resource_bar);
  right_layout->addWidget(scheduler_, 1);
  LayoutViewPanes(this, bar, left, right, static_cast<int>(navigator_->sizeHint().width()) + 8);

  // The id under UserRole is the one ShowLinkedItems put there.
  connect(items_, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { form_.OpenLinkedItem(item->data(0, Qt::UserRole).toInt()); });
  navigator_->OnDateClicked = [this](const QDate& d) { SelectDay(d, true); };
  // A day changed inside the scheduler only refreshes the navigator; calling SelectDay here would
  // send the day back to where it came from.
  scheduler_->OnDayChanged = [this](const QDate&) { UpdateNavigator(); };
  scheduler_->OnSelectionChanged = [this](int event) { form_.SelectionChanged(event); };
  scheduler_->OnEventOpened = [this](int event) { form_.EditRow(event); };
  scheduler_->OnNewEvent = [this](const ui::TWallTime& start) { form_.NewEventAt(start); };
  scheduler_->OnEventMoved = [this](const ui::TShownEvent& s, const ui::TEventTimes& t) { form_.MoveEvent(s, t); };
  // The event number is ignored, because DeleteShown wants the shown entry itself. It is looked up
  // by its place in Shown(), and a negative place means there is nothing to delete.
  scheduler_->OnDeleteEvent = [this](int) {
    const int shown = scheduler_->SelectedShown();
    if (shown >= 0) form_.DeleteShown(scheduler_->Shown()[static_cast<size_t>(shown)]);
  };

  // The window comes before the timer, which is given a reference to it. As members are destroyed
  // in reverse order, the timer also goes first.
  reminder_window_ = std::make_unique<ui::TReminderWindow>(this);
  reminder_window_->OnDismiss = [this](const ui::TReminder& r) { return form_.Dismiss(r); };
  reminder_window_->OnSnooze = [this](const ui::TReminder& r, int minutes) { return form_.Snooze(r, minutes); };
  reminder_timer_ = std::make_unique<ui::TReminderTimer>(*g_clock, [this] { return form_.ReadReminders(); },
                                                          *reminder_window_);
  // A timer that waits after a failed read goes on at the next connection.
  connection_watch_.setInterval(5000);
  // Waiting alone does not resume the timer; the connection must also have been seen down. With
  // polls at 5, 10 and 15 seconds, a connection lost at 7 and back at 12 sets the flag at 10, and
  // a waiting timer resumes at 15.
  connect(&connection_watch_, &QTimer::timeout, this, [this] {
    if (!dm_.myDatabase.Connected()) {
      seen_offline_ = true;
    } else if (reminder_timer_->Waiting() && seen_offline_) {
      seen_offline_ = false;
      reminder_timer_->Resume();
    }
  });
  // From here on form_ can call the view methods, which use the scheduler, navigator and item list
  // without checking them, so all of these are built first.
  form_.SetView(this);
  if (dm_.myDatabase.Connected()) reminder_timer_->Start();
  connection_watch_.start();
}

// Both timers stop before the form closes, so no tick reaches it meanwhile. CloseQuery still has
// its view; the pointer is cleared afterwards because form_ outlives this body.
TKalenderMainWidget::~TKalenderMainWidget() {
  connection_watch_.stop();
  reminder_timer_->Stop();
  form_.CloseQuery();
  form_.SetView(nullptr);
}

QAction* TKalenderMainWidget::Action(const char* name) const { return findChild<QAction*>(name); }

// The selected event may be missing from the new list, so the selection as it stands after the
// exchange is reported to form_ explicitly.
void TKalenderMainWidget::SetEvents(std::vector<ui::TSchedulerEvent> events) {
  scheduler_->SetEvents(std::move(events));
  form_.SelectionChanged(scheduler_->SelectedEvent());
}

// The list is also kept in resources_, since the event editor and the page label need it later.
void TKalenderMainWidget::SetResources(const std::vector<TCalendarResource>& resources) {
  resources_.clear();
  for (const TCalendarResource& r : resources) resources_.push_back({r.Id, QString::fromStdString(r.Name)});
  scheduler_->SetResources(resources_, form_.ResourcesPerPage());
  TurnResourcePage(0);
}

// The page is read back after it is set, so the label follows what the scheduler accepted. Pages
// count from 0: with 3 per page and 7 resources, page 2 holding one resource gives first = 6 and
// the text "Resourcen 7–7 von 7".
void TKalenderMainWidget::TurnResourcePage(int step) {
  scheduler_->SetResourcePage(scheduler_->ResourcePage() + step);
  const int per_page = form_.ResourcesPerPage();
  const int first = scheduler_->ResourcePage() * per_page;
  const int shown = static_cast<int>(scheduler_->PageResources().size());
  resource_label_->setText(resources_.empty() ? QStringLiteral("Keine Resourcen")
                                              : QStringLiteral("Resourcen %1–%2 von %3")
                                                    .arg(first + 1)
                                                    .arg(first + shown)
                                                    .arg(resources_.size()));
}

QDate TKalenderMainWidget::SelectionStart() const { return scheduler_->SelectedDay(); }

void TKalenderMainWidget::SelectDay(const QDate& day, bool make_visible) {
  scheduler_->SelectDay(day, make_visible);
  UpdateNavigator();
}

void TKalenderMainWidget::ShowView(int tag, ui::TSchedulerView kind, const std::vector<QDate>& days) {
  scheduler_->SetViewKind(kind);
  scheduler_->ShowDays(days);
  // An action without data reads as 0 and would match a tag of 0, hence the extra tests for
  // checkable and the name prefix. setChecked does not emit triggered.
  for (QAction* a : findChildren<QAction*>())
    if (a->isCheckable() && a->data().toInt() == tag && QString(a->objectName()).startsWith("acView")) a->setChecked(true);
  UpdateNavigator();
}

// Today is read from the clock on each call, so a page left open past midnight marks the new day
// at its next update.
void TKalenderMainWidget::UpdateNavigator() {
  navigator_->SetToday(g_clock->Now().date());
  navigator_->SetSelection({scheduler_->SelectedDay()});
}

void TKalenderMainWidget::SetNavigatorRows(int rows) {
  navigator_->SetRows(rows);
  navigator_->setMinimumSize(navigator_->sizeHint());
}

// The editor lives on the stack, so RunEventEditor must be done with it when it returns.
void TKalenderMainWidget::EditEvent(const ui::TEventFields& fields, const ui::TEventEditor::TStore& store) {
  ui::TEventEditorForm editor(
      fields, store, [this](const QString& m) { dm_.Messages.ShowError(m.toStdString()); }, resources_, this);
  if (RunEventEditor)
    RunEventEditor(editor);
  else
    editor.exec();
}

void TKalenderMainWidget::ShowLinkedItems(const std::vector<TLinkedItem>& items) {
  items_->clear();
  for (const TLinkedItem& i : items) {
    auto* row = new QTreeWidgetItem(items_, {i.Name});
    row->setData(0, Qt::UserRole, i.InventarId);
  }
}

void TKalenderMainWidget::ShowResourceEdit() {
  TResourceDialog dialog(dm_, this);
  // An empty function makes ShowEx run the dialog modally; a replaced editor counts as Accepted.
  // Both branches are spelled as std::function to give the conditional one type.
  dialog.ShowEx(255, RunResourceEditor ? std::function<int(TResourceDialog&)>([this](TResourceDialog& d) {
    RunResourceEditor(d);
    return static_cast<int>(QDialog::Accepted);
  })
                                       : std::function<int(TResourceDialog&)>());
}

void TKalenderMainWidget::ShowPrintPreview() {
  ui::PrintPreview(*scheduler_, kSchedulerPrintStore, TPrintPrevClass::cSchedular, kSchedulerPrintTitle, dm_.Messages);
}

// ---- TKalenderMainDock

TKalenderMainDock::TKalenderMainDock(TDM& dm, TMainFm* main) : widget_(new TKalenderMainWidget(dm, main)) {
  // The page number passed in is ignored and the dock reports its own currentPageIndex.
  // DoCloseFormMsg is looked at only when closing, so it may be set after construction.
  widget_->Form().DoCloseFormMsg = [this](int) {
    if (DoCloseFormMsg) DoCloseFormMsg(currentPageIndex);
  };
}

// The QPointer turns null if a Qt parent has already deleted the widget, and deleting null does
// nothing.
TKalenderMainDock::~TKalenderMainDock() { delete widget_; }

void TKalenderMainDock::InitForm() { widget_->Form().InitForm(); }

}  // namespace client::views
