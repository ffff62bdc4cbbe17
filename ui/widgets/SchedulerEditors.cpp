/*
 * Builds the dialogs for editing an event and its recurrence, and the reminder window with the
 * timer that feeds it. The event form copies the editor's fields into its widgets when built and
 * copies them back before saving or opening the series dialog, so that dialog works on what was
 * typed. The series dialog turns a pattern into controls and back; its result goes into the
 * event's fields and is saved with them when the event form is accepted. On a tick the timer reads
 * the reminders, passes them through a queue and hands the due ones to the window. A failed read
 * halts this until Resume.
 */
#include "ui/widgets/SchedulerEditors.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/widgets/Columns.h"

namespace ui {

namespace {

// Returns the pointer with its own type, so a widget can be created, named and assigned to a
// member within one expression.
template <typename W>
W* Named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}

// The roles decide the signals: accepted and rejected lead to the dialog's virtual accept() and
// reject(), so overrides run. A button added later with ActionRole triggers neither and needs its
// own connection.
QDialogButtonBox* OkCancel(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(dialog);
  Named(buttons->addButton("OK", QDialogButtonBox::AcceptRole), "OkButton");
  Named(buttons->addButton("Abbrechen", QDialogButtonBox::RejectRole), "CancelButton");
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

// Local wall-clock times in the edits: their zone is UTC, as TWallTime's.
QDateTimeEdit* TimeEdit(const char* name) {
  auto* e = Named(new QDateTimeEdit, name);
  e->setTimeSpec(Qt::UTC);
  e->setDisplayFormat("dd.MM.yyyy HH:mm");
  e->setCalendarPopup(true);
  return e;
}

// Days count as in Qt, 1 for Monday to 7 for Sunday. The locale is fixed, so the names don't
// follow the system's language.
QString WeekdayName(int d) { return QLocale(QLocale::German).dayName(d, QLocale::LongFormat); }

}  // namespace

// ---- TEventEditorForm

TEventEditorForm::TEventEditorForm(TEventFields fields, TEventEditor::TStore store,
                                   TEventEditor::TShowError show_error,
                                   std::vector<std::pair<int, QString>> resources, QWidget* parent)
    : QDialog(parent),
      editor_(std::move(fields), std::move(store), std::move(show_error)),
      resources_(std::move(resources)) {
  setObjectName("EventEditor");
  setWindowTitle("Termin");
  EditRecurrence = RunRecurrenceEditor;
  auto* form = new QFormLayout;
  form->addRow("Betreff:", subject_ = Named(new QLineEdit, "Subject"));
  subject_->setMaxLength(100);
  form->addRow("Ort:", location_ = Named(new QLineEdit, "Location"));
  location_->setMaxLength(50);
  form->addRow("Beginn:", start_ = TimeEdit("Start"));
  form->addRow("Ende:", finish_ = TimeEdit("Finish"));
  form->addRow("", all_day_ = Named(new QCheckBox("Ganztägig"), "AllDay"));
  form->addRow("Farbe:", label_ = Named(new TColorBox, "LabelColor"));
  form->addRow("Status:", state_ = Named(new QComboBox, "State"));
  for (const char* s : kEventStates) state_->addItem(QString::fromUtf8(s));
  form->addRow("Ressource:", resource_ = Named(new QComboBox, "Resource"));
  // The item data is the resource id; 0 stands for no resource, and TakeFields turns it into an
  // empty list.
  resource_->addItem("(Keine)", 0);
  for (const auto& [id, name] : resources_) resource_->addItem(name, id);
  auto* reminder_row = new QHBoxLayout;
  reminder_row->addWidget(reminder_ = Named(new QCheckBox("Erinnerung"), "Reminder"));
  reminder_row->addWidget(reminder_minutes_ = Named(new QSpinBox, "ReminderMinutes"));
  // Up to 14 days, 20160 minutes; the spin box clamps values outside the range.
  reminder_minutes_->setRange(0, 14 * 24 * 60);
  reminder_minutes_->setSuffix(" Minuten vorher");
  form->addRow("", reminder_row);
  form->addRow("Notiz:", message_ = Named(new QPlainTextEdit, "Message"));
  auto* series = Named(new QPushButton("Serie ..."), "RecurrenceButton");
  connect(series, &QPushButton::clicked, this, [this] {
    // The fields must be current first: RunRecurrenceEditor takes the start date for a new series
    // from them, not from the widgets.
    TakeFields();
    if (EditRecurrence) EditRecurrence(*this);
  });
  auto* box = OkCancel(this);
  box->addButton(series, QDialogButtonBox::ActionRole);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(box);
  // Connected before ShowFields, so that loading an all-day event already switches both edits to
  // the date alone. Only the display changes; the edits keep their time of day.
  connect(all_day_, &QCheckBox::toggled, this, [this](bool on) {
    start_->setDisplayFormat(on ? "dd.MM.yyyy" : "dd.MM.yyyy HH:mm");
    finish_->setDisplayFormat(on ? "dd.MM.yyyy" : "dd.MM.yyyy HH:mm");
  });
  ShowFields();
}

TEventEditorForm::~TEventEditorForm() = default;

void TEventEditorForm::ShowFields() {
  const TEventFields& f = editor_.Fields();
  subject_->setText(f.Subject);
  location_->setText(f.Location);
  start_->setDateTime(f.Start);
  finish_->setDateTime(f.Finish);
  all_day_->setChecked(f.AllDay);
  // A colour of 0 means none and shows as an empty choice; TakeFields maps the empty choice back
  // to 0.
  label_->SetValue(f.LabelColor != 0 ? std::optional<qint64>(f.LabelColor) : std::nullopt);
  state_->setCurrentIndex(std::clamp(f.State, 0, static_cast<int>(std::size(kEventStates)) - 1));
  // Remembers the index put on display, so that TakeFields can tell a choice of the user from the
  // initial state. An id that is not in the box shows as "(Keine)", index 0.
  resource_shown_ = 0;
  if (!f.Resources.empty()) {
    const int i = resource_->findData(f.Resources.front());
    if (i >= 0) resource_shown_ = i;
  }
  resource_->setCurrentIndex(resource_shown_);
  reminder_->setChecked(f.Reminder);
  reminder_minutes_->setValue(f.ReminderMinutes);
  message_->setPlainText(f.Message);
}

// Writes the widgets back into the editor's fields. Recurrence is not touched here, because the
// series dialog writes it straight into the same fields.
void TEventEditorForm::TakeFields() {
  TEventFields& f = editor_.Fields();
  f.Subject = subject_->text();
  f.Location = location_->text();
  f.Start = start_->dateTime().toUTC();
  f.Finish = finish_->dateTime().toUTC();
  f.AllDay = all_day_->isChecked();
  f.LabelColor = static_cast<int>(label_->Value().value_or(0));
  f.State = state_->currentIndex();
  // The box shows just the first resource of an event, so the list is replaced only after a
  // change. With resources 3 and 5 the box shows 3: left alone, both stay; choosing 5 leaves 5
  // alone.
  if (resource_->currentIndex() != resource_shown_) {
    const int id = resource_->currentData().toInt();
    f.Resources = id > 0 ? std::vector<int>{id} : std::vector<int>{};
    resource_shown_ = resource_->currentIndex();
  }
  f.Reminder = reminder_->isChecked();
  f.ReminderMinutes = reminder_minutes_->value();
  f.Message = message_->toPlainText();
}

// The dialog closes only when Save succeeds; otherwise it stays open with the input intact.
void TEventEditorForm::accept() {
  TakeFields();
  if (editor_.Save()) QDialog::accept();
}

// Escape comes here as well as the cancel button, so the editor hears of both.
void TEventEditorForm::reject() {
  editor_.Cancel();
  QDialog::reject();
}

// Starts from the pattern of the event's rule or, without one, from a weekly default on the start
// date. Cancelling leaves the rule as it was.
void RunRecurrenceEditor(TEventEditorForm& form) {
  TEventFields& f = form.Editor().Fields();
  std::optional<TRecurrencePattern> pattern;
  if (f.Recurrence) pattern = PatternOfRule(*f.Recurrence);
  TRecurrenceEditorForm editor(pattern.value_or(DefaultPattern(TRecurFrequency::Weekly, f.Start.date())), &form);
  if (editor.exec() != QDialog::Accepted) return;
  // Removing the series also ends the dialog as accepted, so this must be asked before the pattern
  // is used.
  if (editor.Removed())
    f.Recurrence.reset();
  else
    f.Recurrence = RuleOfPattern(editor.Pattern());
}

// ---- TRecurrenceEditorForm

TRecurrenceEditorForm::TRecurrenceEditorForm(const TRecurrencePattern& p, QWidget* parent) : QDialog(parent) {
  setObjectName("RecurrenceEditor");
  setWindowTitle("Terminserie");
  auto* layout = new QVBoxLayout(this);

  auto* pattern = new QGroupBox("Serienmuster");
  auto* pattern_layout = new QVBoxLayout(pattern);
  auto* kinds = new QHBoxLayout;
  const char* names[] = {"Daily", "Weekly", "Monthly", "Yearly"};
  const char* captions[] = {"Täglich", "Wöchentlich", "Monatlich", "Jährlich"};
  // Radio buttons under one parent exclude each other by default. The frequency buttons and the
  // two day choices share the group box, so without separate button groups choosing "Am" would
  // clear the frequency.
  auto* kind_group = new QButtonGroup(this);
  for (int i = 0; i < 4; ++i) {
    frequency_[i] = Named(new QRadioButton(QString::fromUtf8(captions[i])), names[i]);
    kind_group->addButton(frequency_[i]);
    kinds->addWidget(frequency_[i]);
  }
  // The enum value serves as the index, and Pattern() casts the index back, so the order of the
  // names, the captions and TRecurFrequency must agree.
  frequency_[static_cast<int>(p.Frequency)]->setChecked(true);
  pattern_layout->addLayout(kinds);
  auto* every = new QHBoxLayout;
  every->addWidget(new QLabel("Jede(n)"));
  every->addWidget(interval_ = Named(new QSpinBox, "Interval"));
  interval_->setRange(1, kMaxRecurInterval);
  interval_->setValue(p.Interval);
  every->addWidget(work_day_ = Named(new QCheckBox("Jeden Arbeitstag"), "EveryWorkDay"));
  work_day_->setChecked(p.EveryWorkDay);
  every->addStretch();
  pattern_layout->addLayout(every);
  auto* week = new QHBoxLayout;
  for (int d = 1; d <= 7; ++d) {
    // The weekday d, 1 to 7, sits at index d - 1. The temporary UTF-8 text lives until the end of
    // the statement, long enough for Named to copy it into the object name.
    weekday_[d - 1] = Named(new QCheckBox(WeekdayName(d)), QStringLiteral("Weekday%1").arg(d).toUtf8().constData());
    weekday_[d - 1]->setChecked(std::find(p.Weekdays.begin(), p.Weekdays.end(), d) != p.Weekdays.end());
    week->addWidget(weekday_[d - 1]);
  }
  pattern_layout->addLayout(week);
  auto* month_row = new QHBoxLayout;
  auto* day_group = new QButtonGroup(this);
  month_row->addWidget(by_day_ = Named(new QRadioButton("Am Tag"), "DayOfMonthChoice"));
  month_row->addWidget(day_ = Named(new QSpinBox, "DayOfMonth"));
  day_->setRange(1, 31);
  day_->setValue(p.Day);
  month_row->addWidget(by_weekday_ = Named(new QRadioButton("Am"), "ByWeekday"));
  day_group->addButton(by_day_);
  day_group->addButton(by_weekday_);
  (p.ByWeekday ? by_weekday_ : by_day_)->setChecked(true);
  month_row->addWidget(ordinal_ = Named(new QComboBox, "Ordinal"));
  for (const char* o : {"ersten", "zweiten", "dritten", "vierten", "letzten"}) ordinal_->addItem(o);
  // Ordinal -1, the last one, is index 4, and 1 to 4 become 0 to 3, so the third is index 2. Other
  // values are clamped, so 0 shows as the first.
  ordinal_->setCurrentIndex(p.Ordinal == -1 ? 4 : std::clamp(p.Ordinal, 1, 4) - 1);
  month_row->addWidget(weekday_box_ = Named(new QComboBox, "Weekday"));
  for (int d = 1; d <= 7; ++d) weekday_box_->addItem(WeekdayName(d));
  weekday_box_->setCurrentIndex(std::clamp(p.Weekday, 1, 7) - 1);
  month_row->addWidget(month_ = Named(new QComboBox, "Month"));
  for (int m = 1; m <= 12; ++m) month_->addItem(QLocale(QLocale::German).monthName(m));
  month_->setCurrentIndex(std::clamp(p.Month, 1, 12) - 1);
  month_row->addStretch();
  pattern_layout->addLayout(month_row);
  layout->addWidget(pattern);

  auto* range = new QGroupBox("Seriendauer");
  auto* range_layout = new QFormLayout(range);
  auto* end_group = new QButtonGroup(this);
  end_[0] = Named(new QRadioButton("Kein Enddatum"), "EndNever");
  end_[1] = Named(new QRadioButton("Endet nach"), "EndAfterCount");
  end_[2] = Named(new QRadioButton("Endet am"), "EndOnDate");
  for (QRadioButton* b : end_) end_group->addButton(b);
  // Again the enum value is the index: Never, AfterCount and OnDate must stay in the order of the
  // three buttons.
  end_[static_cast<int>(p.End)]->setChecked(true);
  count_ = Named(new QSpinBox, "Count");
  count_->setRange(1, 999);
  count_->setValue(std::clamp(p.Count, 1, 999));
  count_->setSuffix(" Terminen");
  until_ = Named(new QDateEdit, "Until");
  until_->setDisplayFormat("dd.MM.yyyy");
  until_->setCalendarPopup(true);
  // A pattern without an end date starts at today, so the edit holds a valid date if the user
  // switches to "Endet am".
  until_->setDate(p.Until.isValid() ? p.Until : QDate::currentDate());
  range_layout->addRow(end_[0]);
  range_layout->addRow(end_[1], count_);
  range_layout->addRow(end_[2], until_);
  layout->addWidget(range);

  auto* buttons = OkCancel(this);
  auto* remove = Named(buttons->addButton("Serie entfernen", QDialogButtonBox::ActionRole), "RemoveButton");
  // Closes as accepted with removed_ set, so the caller has to check Removed() before it reads
  // Pattern().
  connect(remove, &QPushButton::clicked, this, [this] {
    removed_ = true;
    QDialog::accept();
  });
  layout->addWidget(buttons);
  // A change of frequency toggles two buttons and so runs UpdateEnabled twice, which is harmless
  // as it only derives states. by_day_ needs no connection, since by_weekday_ toggles whenever the
  // choice between them changes.
  for (QRadioButton* b : frequency_) connect(b, &QRadioButton::toggled, this, [this] { UpdateEnabled(); });
  connect(by_weekday_, &QRadioButton::toggled, this, [this] { UpdateEnabled(); });
  connect(work_day_, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
  UpdateEnabled();
}

// Disabling keeps a control's value, so switching the frequency back and forth loses no input.
// Monthly here means neither daily nor weekly and so covers yearly too: a yearly series by weekday
// enables ordinal, weekday and month but not the day number.
void TRecurrenceEditorForm::UpdateEnabled() {
  const bool daily = frequency_[0]->isChecked(), weekly = frequency_[1]->isChecked();
  const bool yearly = frequency_[3]->isChecked();
  work_day_->setEnabled(daily);
  interval_->setEnabled(!(daily && work_day_->isChecked()));
  for (QCheckBox* c : weekday_) c->setEnabled(weekly);
  const bool monthly = !daily && !weekly;
  by_day_->setEnabled(monthly);
  by_weekday_->setEnabled(monthly);
  day_->setEnabled(monthly && by_day_->isChecked());
  ordinal_->setEnabled(monthly && by_weekday_->isChecked());
  weekday_box_->setEnabled(monthly && by_weekday_->isChecked());
  month_->setEnabled(yearly);
}

// Reads the disabled controls too, so the frequency and the end kind decide which values count.
// Weekdays come out in ascending order, and the list is empty when none is ticked.
TRecurrencePattern TRecurrenceEditorForm::Pattern() const {
  TRecurrencePattern p;
  for (int i = 0; i < 4; ++i)
    if (frequency_[i]->isChecked()) p.Frequency = static_cast<TRecurFrequency>(i);
  p.Interval = interval_->value();
  // Masked by the frequency, because the box may still be ticked after a switch away from daily.
  p.EveryWorkDay = p.Frequency == TRecurFrequency::Daily && work_day_->isChecked();
  for (int d = 1; d <= 7; ++d)
    if (weekday_[d - 1]->isChecked()) p.Weekdays.push_back(d);
  p.ByWeekday = by_weekday_->isChecked();
  p.Day = day_->value();
  // Reverses the mapping of the constructor: index 4 gives -1, index 2 gives 3.
  p.Ordinal = ordinal_->currentIndex() == 4 ? -1 : ordinal_->currentIndex() + 1;
  p.Weekday = weekday_box_->currentIndex() + 1;
  p.Month = month_->currentIndex() + 1;
  p.End = end_[1]->isChecked()   ? TRecurrencePattern::AfterCount
          : end_[2]->isChecked() ? TRecurrencePattern::OnDate
                                 : TRecurrencePattern::Never;
  p.Count = count_->value();
  p.Until = until_->date();
  return p;
}

// ---- TReminderWindow

TReminderWindow::TReminderWindow(QWidget* parent) : QDialog(parent) {
  setObjectName("ReminderWindow");
  setWindowTitle("Erinnerungen");
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_ = Named(new QListWidget, "ReminderList"));
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Erneut erinnern in:"));
  row->addWidget(snooze_ = Named(new QComboBox, "SnoozeBox"));
  // The minutes are kept as item data, so SnoozeMinutes needs no parsing of the caption.
  for (const int m : {5, 10, 15, 30, 60}) snooze_->addItem(QStringLiteral("%1 Minuten").arg(m), m);
  auto* snooze = Named(new QPushButton("Erneut erinnern"), "SnoozeButton");
  auto* dismiss = Named(new QPushButton("Verwerfen"), "DismissButton");
  row->addWidget(snooze);
  row->addWidget(dismiss);
  layout->addLayout(row);
  connect(snooze, &QPushButton::clicked, this, [this] { Snooze(); });
  connect(dismiss, &QPushButton::clicked, this, [this] { Dismiss(); });
}

// Skips reminders already listed, including repeats within the same batch, so one found due again
// adds no second row. The window comes to the front whenever any reminder is listed, even if
// nothing was added.
void TReminderWindow::AddReminders(const std::vector<TReminder>& reminders) {
  for (const TReminder& r : reminders)
    if (std::find(reminders_.begin(), reminders_.end(), r) == reminders_.end()) reminders_.push_back(r);
  Fill();
  if (!reminders_.empty()) {
    show();
    raise();
  }
}

// Rebuilds the list in the order of reminders_, so that a row number is also the index there;
// Dismiss, Snooze and Drop rely on this. The first row is selected afterwards.
void TReminderWindow::Fill() {
  list_->clear();
  const QLocale german(QLocale::German);
  // Both texts go into one arg call, so a "%2" inside a caption is not taken for a placeholder.
  for (const TReminder& r : reminders_)
    list_->addItem(QStringLiteral("%1 – %2").arg(r.Caption, german.toString(r.Start, "dd.MM.yyyy HH:mm")));
  if (!reminders_.empty()) list_->setCurrentRow(0);
}

int TReminderWindow::SnoozeMinutes() const { return snooze_->currentData().toInt(); }

// The row must be valid; the callers check it.
void TReminderWindow::Drop(int row) {
  reminders_.erase(reminders_.begin() + row);
  Fill();
  if (reminders_.empty()) hide();
}

// The current row is -1 when the list is empty. A callback that returns false keeps the reminder
// listed; without a callback it is simply dropped. The drop comes last, as the callback gets a
// reference into reminders_.
void TReminderWindow::Dismiss() {
  const int row = list_->currentRow();
  if (row < 0 || row >= static_cast<int>(reminders_.size())) return;
  if (!OnDismiss || OnDismiss(reminders_[static_cast<size_t>(row)])) Drop(row);
}

// Follows the rules of Dismiss and adds the chosen minutes. The window keeps no snooze time
// itself: bringing the reminder back is up to the callback.
void TReminderWindow::Snooze() {
  const int row = list_->currentRow();
  if (row < 0 || row >= static_cast<int>(reminders_.size())) return;
  if (!OnSnooze || OnSnooze(reminders_[static_cast<size_t>(row)], SnoozeMinutes())) Drop(row);
}

// ---- TReminderTimer

TReminderTimer::TReminderTimer(const TClock& clock, TRead read, TReminderWindow& window, int interval_msecs)
    : clock_(clock), read_(std::move(read)), window_(window) {
  timer_.setInterval(interval_msecs);
  // The window is the connection's context, so the connection ends with it and a tick can't reach
  // a destroyed window.
  QObject::connect(&timer_, &QTimer::timeout, &window_, [this] { Check(); });
}

// Does nothing after a failed read; only Resume leaves that state. The first check comes one
// interval after the start, not at once.
void TReminderTimer::Start() {
  if (!waiting_) timer_.start();
}

void TReminderTimer::Stop() { timer_.stop(); }

// No value from the read means failure and stops the checks, while an empty list is a normal
// result and goes to the queue.
void TReminderTimer::Check() {
  if (waiting_) return;
  std::optional<std::vector<TReminder>> read = read_();
  if (!read) {
    // The read showed its message; no more until the next connection.
    waiting_ = true;
    timer_.stop();
    return;
  }
  // The queue gets the fresh reminders before it is asked for the due ones, so a new one can come
  // up on the same tick.
  queue_.SetReminders(std::move(*read));
  const std::vector<TReminder> due = queue_.TakeDue(clock_.Now());
  if (!due.empty()) window_.AddReminders(due);
}

// Starts the timer even if it was stopped by Stop or never started; if it is running, its interval
// begins anew.
void TReminderTimer::Resume() {
  waiting_ = false;
  timer_.start();
}

}  // namespace ui
