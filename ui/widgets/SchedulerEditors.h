// The scheduler's dialogs, thin forms over ui/EventEditor and ui/Reminders: the event editor
// ("Termin"), the recurrence editor ("Terminserie") and the reminder window ("Erinnerungen")
// with the timer that fills it.
#pragma once

#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ui/EventEditor.h"
#include "ui/Reminders.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;

namespace ui {

class TColorBox;

// Captions of the state (STATE 0..3).
inline constexpr const char* kEventStates[] = {"Frei", "Mit Vorbehalt", "Beschäftigt", "Abwesend"};

// The event editor: Subject, Location, Start, Finish, AllDay, LabelColor, State, Resource (the
// first of the event's resources; changed only when the user picks another), Reminder with
// ReminderMinutes, Message, the button RecurrenceButton ("Serie ...") and OkButton /
// CancelButton. OK takes the widgets into the editor's fields and saves; the dialog closes
// only when that stored. Cancel and Escape drop the changes.
class TEventEditorForm : public QDialog {
 public:
  TEventEditorForm(TEventFields fields, TEventEditor::TStore store, TEventEditor::TShowError show_error,
                   std::vector<std::pair<int, QString>> resources, QWidget* parent = nullptr);
  ~TEventEditorForm() override;
  TEventEditor& Editor() { return editor_; }
  // The widgets' values into the fields (OK does it first).
  void TakeFields();
  void accept() override;
  void reject() override;
  // The recurrence editor on the event's rule; replaceable for tests.
  std::function<void(TEventEditorForm&)> EditRecurrence;

 private:
  void ShowFields();
  TEventEditor editor_;
  std::vector<std::pair<int, QString>> resources_;
  QLineEdit* subject_;
  QLineEdit* location_;
  QDateTimeEdit* start_;
  QDateTimeEdit* finish_;
  QCheckBox* all_day_;
  TColorBox* label_;
  QComboBox* state_;
  QComboBox* resource_;
  int resource_shown_ = 0;
  QCheckBox* reminder_;
  QSpinBox* reminder_minutes_;
  QPlainTextEdit* message_;
};

// Runs the recurrence editor for the form's event and puts its answer into the fields.
void RunRecurrenceEditor(TEventEditorForm& form);

// The recurrence editor: Daily, Weekly, Monthly, Yearly; Interval; EveryWorkDay; Weekday1 ..
// Weekday7; DayOfMonth or ByWeekday with Ordinal and Weekday; Month; EndNever, EndAfterCount
// with Count, EndOnDate with Until; OkButton, CancelButton, RemoveButton ("Serie entfernen").
class TRecurrenceEditorForm : public QDialog {
 public:
  TRecurrenceEditorForm(const TRecurrencePattern& pattern, QWidget* parent = nullptr);
  TRecurrencePattern Pattern() const;
  // "Serie entfernen" was pressed: the event is single again.
  bool Removed() const { return removed_; }

 private:
  void UpdateEnabled();
  QRadioButton* frequency_[4];
  QSpinBox* interval_;
  QCheckBox* work_day_;
  QCheckBox* weekday_[7];
  QRadioButton* by_day_;
  QRadioButton* by_weekday_;
  QSpinBox* day_;
  QComboBox* ordinal_;
  QComboBox* weekday_box_;
  QComboBox* month_;
  QRadioButton* end_[3];
  QSpinBox* count_;
  QDateEdit* until_;
  bool removed_ = false;
};

// The reminder window: the due reminders in ReminderList, SnoozeBox (minutes, 5 unless
// changed), DismissButton ("Verwerfen") and SnoozeButton ("Erneut erinnern") for the selected
// one, which then leaves the list; the window hides when the list is empty.
class TReminderWindow : public QDialog {
 public:
  explicit TReminderWindow(QWidget* parent = nullptr);
  void AddReminders(const std::vector<TReminder>& reminders);
  const std::vector<TReminder>& Reminders() const { return reminders_; }
  int SnoozeMinutes() const;
  void Dismiss();
  void Snooze();
  std::function<bool(const TReminder&)> OnDismiss;
  std::function<bool(const TReminder&, int minutes)> OnSnooze;

 private:
  void Fill();
  void Drop(int row);
  std::vector<TReminder> reminders_;
  QListWidget* list_;
  QComboBox* snooze_;
};

// The reminder timer: each check reads the reminders (a failed read has shown its message;
// the timer then waits for Resume, the next connection) and shows the due ones, each once.
class TReminderTimer {
 public:
  using TRead = std::function<std::optional<std::vector<TReminder>>()>;
  TReminderTimer(const TClock& clock, TRead read, TReminderWindow& window, int interval_msecs = 30000);
  void Start();
  void Stop();
  // Reads and shows what is due now.
  void Check();
  void Resume();
  bool Waiting() const { return waiting_; }
  QTimer& Timer() { return timer_; }

 private:
  const TClock& clock_;
  TRead read_;
  TReminderWindow& window_;
  TReminderQueue queue_;
  QTimer timer_;
  bool waiting_ = false;
};

}  // namespace ui
