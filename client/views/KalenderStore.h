// The calendar's storage: events in TCALENDAR and resources in TCALENDARRESOURCE, field by
// field, one table of columns declared once (kCalendarFields), values kept as the engine's
// values so a row written back is the row read (blobs the scheduler cannot read included).
//
// RESOURCEID of an event holds the comma text of its resources' ids ("3,7"); INVUID the
// comma text of the linked items' UIDs, Null without items. Inserting, changing and deleting
// events and resources need CANINSERT, CANEDIT and CANDELETE (the standard message). A save
// that fails shows the engine's message once, leaves the row as it was and the event's
// values as they were.
#pragma once

#include <QByteArray>
#include <QStringList>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "client/DM.h"
#include "engine/components/varnexdb_table.h"
#include "platform/db/variants.h"
#include "ui/EventEditor.h"
#include "ui/Reminders.h"
#include "ui/SchedulerLayout.h"

namespace client::views {

inline constexpr const char* kCalendarTable = "TCALENDAR";
inline constexpr const char* kCalendarResourceTable = "TCALENDARRESOURCE";

enum TCalendarField {
  cfID, cfParentID, cfCaption, cfLocation, cfMessage, cfStart, cfFinish, cfActualStart, cfActualFinish,
  cfEventType, cfLabelColor, cfOptions, cfState, cfRecurrenceIndex, cfRecurrenceInfo, cfReminderDate,
  cfReminderMinutesBeforeStart, cfReminderResourcesData, cfResourceID, cfTaskComplete, cfTaskIndex,
  cfTaskLinks, cfTaskStatus, cfSyncID, cfInvUID,
  kCalendarFieldCount
};

struct TCalendarFieldDef {
  const char* Storage;  // the scheduler's name of the field
  const char* Column;
};

inline constexpr std::array<TCalendarFieldDef, kCalendarFieldCount> kCalendarFields = {{
    {"ID", "ID"}, {"ParentID", "PARENDID"}, {"Caption", "CAPTION"}, {"Location", "LOCATION"},
    {"Message", "MESSAGE"}, {"Start", "START_TS"}, {"Finish", "FINISH"}, {"ActualStart", "ACTUALSTART"},
    {"ActualFinish", "ACTUALFINISH"}, {"EventType", "EVENTTYPE"}, {"LabelColor", "LABELCOLOR"},
    {"Options", "OPTIONS"}, {"State", "STATE"}, {"RecurrenceIndex", "RECURRENCEINDEX"},
    {"RecurrenceInfo", "RECURRENCEINFO"}, {"ReminderDate", "REMINDERDATE"},
    {"ReminderMinutesBeforeStart", "REMINDERMINUTESBEFORESTART"},
    {"ReminderResourcesData", "REMINDERRESOURCESDATA"}, {"ResourceID", "RESOURCEID"},
    {"TaskComplete", "TASKCOMPLETEFIELD"}, {"TaskIndex", "TASKINDEXFIELD"}, {"TaskLinks", "TASKLINKSFIELD"},
    {"TaskStatus", "TASKSTATUSFIELD"}, {"SYNCID", "SYNCID"}, {"INVUID", "INVUID"},
}};

// One event: the value of every column, Null where the row has none.
struct TCalendarEvent {
  TCalendarEvent() { Values.fill(platform::db::Variant::Null()); }
  std::array<platform::db::Variant, kCalendarFieldCount> Values;
  platform::db::Variant& operator[](TCalendarField f) { return Values[f]; }
  const platform::db::Variant& operator[](TCalendarField f) const { return Values[f]; }
  bool operator==(const TCalendarEvent&) const = default;
};

struct TCalendarResource {
  int Id = 0;  // 0: not stored yet (RESOURCEID is an auto-increment)
  std::string Name;
  platform::db::Variant Color = platform::db::Variant::Null();       // a Windows colour value, or Null
  platform::db::Variant ImageIndex = platform::db::Variant::Null();  // or Null
  bool operator==(const TCalendarResource&) const = default;
};

// The comma text of ids, and back; nothing for a blob that is not such a text (the
// original pack's), which then stays as it is.
QByteArray FormatResourceIds(const std::vector<int>& ids);
std::optional<std::vector<int>> ParseResourceIds(const QByteArray& blob);
// INVUID of a list of UIDs: their comma text, Null for none.
platform::db::Variant InvUidValue(const QStringList& uids);

// A date-time value of the table as a wall-clock time and back (invalid for Null).
ui::TWallTime WallTimeOf(const platform::db::Variant& value);
platform::db::Variant DateTimeValue(const ui::TWallTime& time);

// A table of the data module's database, its rights guarded.
void BindCalendarTable(TDM& dm, varnex::TVARNEXTable& table, const char* name);

// The current row.
TCalendarEvent ReadEvent(const platform::db::TDataSet& table);
TCalendarResource ReadResource(const platform::db::TDataSet& table);
// Every row of the open table, in its order.
std::vector<TCalendarEvent> ReadEvents(platform::db::TDataSet& table);
std::vector<TCalendarResource> ReadResources(platform::db::TDataSet& table);

// Writes the event: the row of its ID changed, or a new row with a new ID when it has none
// (or no row has it). True when stored; the ID is then set. False: the message was shown
// once (the rights guard's or the engine's), nothing was written and `event` is as it was.
bool SaveEvent(TDM& dm, varnex::TVARNEXTable& table, TCalendarEvent& event);
bool DeleteEvent(TDM& dm, varnex::TVARNEXTable& table, const platform::db::Variant& id);
// The same for a resource; a new one gets its RESOURCEID from the table.
bool SaveResource(TDM& dm, varnex::TVARNEXTable& table, TCalendarResource& resource);
bool DeleteResource(TDM& dm, varnex::TVARNEXTable& table, int id);

// A new event as the event dialog is opened for it (OpenEventDialog): start and finish
// `date`, the location, caption and message, INVUID the comma text of `uids` (Null for none).
TCalendarEvent NewEvent(const ui::TWallTime& date, const QString& location, const QString& subject,
                        const QString& body, const QStringList& uids);
// The editor's fields of a row; no recurrence when the row's rule cannot be read.
ui::TEventFields EventFieldsOf(const TCalendarEvent& event);
// The row after the editor (`before`: the fields it began with). RESOURCEID, RECURRENCEINFO
// and the reminder are written only when the user changed them, so blobs the scheduler
// cannot read stay as they were.
void ApplyEventFields(const ui::TEventFields& before, const ui::TEventFields& after, TCalendarEvent& event);

// What the scheduler shows of a row: its recurrence, times, caption, location and label.
ui::TSchedulerEvent SchedulerEventOf(const TCalendarEvent& event);
// A text column's value ("" for Null).
QString EventText(const platform::db::Variant& value);

// The events with a REMINDERDATE; nothing when the read failed (its message shown).
std::optional<std::vector<ui::TReminder>> ReadReminders(TDM& dm, varnex::TVARNEXTable& table);
// "Dismiss": REMINDERDATE of the event cleared; "Snooze": set to `date`.
bool DismissReminder(TDM& dm, varnex::TVARNEXTable& table, const QString& id);
bool SnoozeReminder(TDM& dm, varnex::TVARNEXTable& table, const QString& id, const ui::TWallTime& date);

}  // namespace client::views
