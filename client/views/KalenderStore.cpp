/*
 * Carries calendar rows between the tables, the event editor and the scheduler. A row is read into
 * a TCalendarEvent, becomes editor fields in EventFieldsOf, takes the edits back in
 * ApplyEventFields and is written by SaveEvent. Saves, deletes and the reminder read run inside
 * Change, which opens the table if needed and turns an exception into a false result. The only
 * state shared between calls is the table itself, whose cursor these functions move, so a caller
 * must not count on its position afterwards. BindCalendarTable has to come first, because opening
 * relies on the session, database and table name it sets.
 */
#include "client/views/KalenderStore.h"

#include <cmath>
#include <exception>

#include "client/ClientRoutines.h"
#include "platform/db/sysutils.h"
#include "ui/Recurrence.h"

namespace client::views {

using platform::db::TDataSet;
using platform::db::Variant;

namespace {

// Called while a failure is already being handled: an error from Cancel itself is dropped so that
// the first one stays the one reported.
void CancelQuietly(varnex::TVARNEXTable& table) {
  try {
    if (table.State() == platform::db::dsEdit || table.State() == platform::db::dsInsert) table.Cancel();
  } catch (const std::exception&) {
  }
}

// The engine's message for a failure; the lost database ends the session as well.
void ShowFailure(TDM& dm, const std::exception& e) {
  dm.Messages.ShowError(e.what());
  dm.CheckLostDatabase(e);
}

// Runs a change of the table; a refusal of the rights guard (its message shown) or an engine
// error (shown here) cancels it.
template <typename F>
bool Change(TDM& dm, varnex::TVARNEXTable& table, F&& change) {
  // An EAbort ends without a message here because one was already shown; any other exception is
  // reported. In both cases the edit is cancelled first, so the table is out of its edit state
  // before the message appears.
  try {
    if (!table.Active()) table.Open();
    change();
    return true;
  } catch (const platform::db::EAbort&) {
    CancelQuietly(table);
  } catch (const std::exception& e) {
    CancelQuietly(table);
    ShowFailure(dm, e);
  }
  return false;
}

}  // namespace

namespace {

// Day 0 of the date-time values: 1.0 is 31 December 1899 and 2.5 is noon on 1 January 1900.
const QDate kDateBase(1899, 12, 30);

// When no row has the id, nothing is written and the result is still true, so dismissing or
// snoozing an event deleted in the meantime counts as done.
bool SetReminderDate(TDM& dm, varnex::TVARNEXTable& table, const QString& id, const Variant& date) {
  return Change(dm, table, [&] {
    if (!table.Locate("ID", Variant(id.toStdString()), {})) return;
    table.Edit();
    table.FieldByName("REMINDERDATE")->SetValue(date);
    table.Post();
  });
}

}  // namespace

// The whole part counts days from kDateBase and the fraction is the time of day: 2.75 gives day 2
// and 0.75 * 86400000 = 64800000 ms, which is 1 January 1900, 18:00.
ui::TWallTime WallTimeOf(const Variant& value) {
  if (value.IsNull() || value.IsEmpty()) return {};
  const double v = value.AsDateTime();
  double days = std::floor(v);
  auto msecs = static_cast<qint64>(std::llround((v - days) * 86400000.0));
  // Rounding can reach a full day: 2.999999999 yields 86400000 ms, which QTime cannot hold, so it
  // becomes midnight of day 3.
  if (msecs >= 86400000) {
    days += 1;
    msecs = 0;
  }
  return ui::WallTime(kDateBase.addDays(static_cast<qint64>(days)),
                      QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs)));
}

// Inverse of WallTimeOf: 1 January 1900, 18:00 gives 2 + 64800000 / 86400000 = 2.75. An invalid
// time is stored as Null, which reads back as invalid.
Variant DateTimeValue(const ui::TWallTime& time) {
  if (!time.isValid()) return Variant::Null();
  return Variant::FromDate(static_cast<double>(kDateBase.daysTo(time.date())) +
                           time.time().msecsSinceStartOfDay() / 86400000.0);
}

namespace {

// Built from pointer and size, so zero bytes inside the blob survive, and QByteArray takes its own
// copy before the local vector goes.
QByteArray BlobOf(const Variant& v) {
  if (v.IsNull() || v.IsEmpty()) return {};
  const std::vector<uint8_t> b = v.AsBytes();
  return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

Variant BlobValue(const QByteArray& b) { return Variant::FromBytes(std::vector<uint8_t>(b.begin(), b.end())); }

QString TextOf(const Variant& v) {
  return v.IsNull() || v.IsEmpty() ? QString() : QString::fromStdString(v.AsString());
}

// The fallback replaces only Null or empty; a stored 0 comes back as 0.
int IntOf(const Variant& v, int fallback) { return v.IsNull() || v.IsEmpty() ? fallback : v.AsInteger(); }

Variant TextValue(const QString& t) { return Variant(t.toStdString()); }

}  // namespace

// ID is left Null, which makes SaveEvent insert a row and give it a GUID. The columns not set here
// stay Null as well.
TCalendarEvent NewEvent(const ui::TWallTime& date, const QString& location, const QString& subject,
                        const QString& body, const QStringList& uids) {
  TCalendarEvent e;
  e[cfStart] = DateTimeValue(date);
  e[cfFinish] = DateTimeValue(date);
  e[cfLocation] = TextValue(location);
  e[cfCaption] = TextValue(subject);
  e[cfMessage] = TextValue(body);
  e[cfEventType] = Variant(int32_t{ui::etSingle});
  e[cfInvUID] = InvUidValue(uids);
  return e;
}

ui::TEventFields EventFieldsOf(const TCalendarEvent& e) {
  ui::TEventFields f;
  f.Subject = TextOf(e[cfCaption]);
  f.Location = TextOf(e[cfLocation]);
  f.Message = TextOf(e[cfMessage]);
  f.Start = WallTimeOf(e[cfStart]);
  f.Finish = WallTimeOf(e[cfFinish]);
  f.AllDay = ui::IsAllDay(f.Start, f.Finish);
  f.LabelColor = IntOf(e[cfLabelColor], 0);
  f.State = IntOf(e[cfState], 0);
  // An unreadable blob shows as no resources. ApplyEventFields compares with this same list, so
  // the blob survives as long as the user picks none.
  f.Resources = ParseResourceIds(BlobOf(e[cfResourceID])).value_or(std::vector<int>{});
  f.Reminder = !e[cfReminderDate].IsNull() && !e[cfReminderDate].IsEmpty();
  f.ReminderMinutes = IntOf(e[cfReminderMinutesBeforeStart], 15);
  // Only a pattern row gets a rule; for other event types Recurrence stays empty whatever the blob
  // holds.
  if (IntOf(e[cfEventType], ui::etSingle) == ui::etPattern)
    if (const auto info = ui::ParseRecurrenceInfo(BlobOf(e[cfRecurrenceInfo]))) f.Recurrence = info->Rule;
  return f;
}

// `before` has to be what EventFieldsOf returned for this very row, since the differences between
// the two decide which of the guarded columns are written. The texts, times, label and state are
// written regardless.
void ApplyEventFields(const ui::TEventFields& before, const ui::TEventFields& after, TCalendarEvent& e) {
  const auto [start, finish] = ui::StoredTimes(after);
  e[cfCaption] = TextValue(after.Subject);
  e[cfLocation] = TextValue(after.Location);
  e[cfMessage] = TextValue(after.Message);
  e[cfStart] = DateTimeValue(start);
  e[cfFinish] = DateTimeValue(finish);
  e[cfLabelColor] = Variant(int32_t{after.LabelColor});
  e[cfState] = Variant(int32_t{after.State});
  if (after.Resources != before.Resources) e[cfResourceID] = BlobValue(FormatResourceIds(after.Resources));
  // The start counts as well, because the reminder date is computed from it. An edit that touches
  // neither start nor reminder keeps a snoozed REMINDERDATE.
  if (after.Reminder != before.Reminder || after.ReminderMinutes != before.ReminderMinutes ||
      after.Start != before.Start) {
    e[cfReminderMinutesBeforeStart] = Variant(int32_t{after.ReminderMinutes});
    e[cfReminderDate] =
        after.Reminder ? DateTimeValue(ui::ReminderDateFor(start, after.ReminderMinutes)) : Variant::Null();
  }
  // A changed rule is formatted anew with an empty second part, so nothing else from the old blob
  // is carried over. Removing the rule resets the type too, so that the row no longer reads as a
  // pattern.
  if (after.Recurrence != before.Recurrence) {
    if (after.Recurrence) {
      e[cfEventType] = Variant(int32_t{ui::etPattern});
      e[cfRecurrenceInfo] = BlobValue(ui::FormatRecurrenceInfo({*after.Recurrence, {}}));
    } else {
      e[cfEventType] = Variant(int32_t{ui::etSingle});
      e[cfRecurrenceInfo] = Variant::Null();
    }
  }
}

ui::TSchedulerEvent SchedulerEventOf(const TCalendarEvent& e) {
  ui::TSchedulerEvent s;
  s.Times.Id = TextOf(e[cfID]);
  s.Times.ParentId = TextOf(e[cfParentID]);
  s.Times.EventType = IntOf(e[cfEventType], ui::etSingle);
  // -1 keeps a row without an index apart from one whose index is 0.
  s.Times.RecurrenceIndex = IntOf(e[cfRecurrenceIndex], -1);
  s.Times.Start = WallTimeOf(e[cfStart]);
  s.Times.Finish = WallTimeOf(e[cfFinish]);
  s.Times.RecurrenceInfo = BlobOf(e[cfRecurrenceInfo]);
  s.Caption = TextOf(e[cfCaption]);
  s.Location = TextOf(e[cfLocation]);
  // 0 means no label: EventFieldsOf reads Null as 0 and the editor's 0 is stored as such, so both
  // leave the scheduler's default.
  if (const int color = IntOf(e[cfLabelColor], 0); color != 0) s.LabelColor = color;
  s.Resources = ParseResourceIds(BlobOf(e[cfResourceID])).value_or(std::vector<int>{});
  return s;
}

QString EventText(const Variant& value) { return TextOf(value); }

// An empty list means that no reminder is set. On a failure the rows gathered so far are dropped,
// so a partial list does not get out.
std::optional<std::vector<ui::TReminder>> ReadReminders(TDM& dm, varnex::TVARNEXTable& table) {
  std::vector<ui::TReminder> out;
  const bool ok = Change(dm, table, [&] {
    for (const TCalendarEvent& e : ReadEvents(table)) {
      if (e[cfReminderDate].IsNull()) continue;
      out.push_back({TextOf(e[cfID]), TextOf(e[cfCaption]), WallTimeOf(e[cfStart]), WallTimeOf(e[cfReminderDate])});
    }
  });
  if (!ok) return std::nullopt;
  return out;
}

bool DismissReminder(TDM& dm, varnex::TVARNEXTable& table, const QString& id) {
  return SetReminderDate(dm, table, id, Variant::Null());
}

bool SnoozeReminder(TDM& dm, varnex::TVARNEXTable& table, const QString& id, const ui::TWallTime& date) {
  return SetReminderDate(dm, table, id, DateTimeValue(date));
}

QByteArray FormatResourceIds(const std::vector<int>& ids) { return ui::CommaText(ids); }

// All or nothing: "3, 7" gives 3 and 7, a blank blob an empty list, while "3,,7" or "3,x" gives
// nullopt. Callers thus can tell no resources from a foreign blob.
std::optional<std::vector<int>> ParseResourceIds(const QByteArray& blob) {
  std::vector<int> ids;
  if (blob.trimmed().isEmpty()) return ids;
  for (const QByteArray& item : blob.split(',')) {
    const QByteArray text = item.trimmed();
    bool ok = false;
    const int id = text.toInt(&ok);
    // The signs are tested on the text because toInt accepts "+3", and "-0" would pass the test
    // for negative ids.
    if (!ok || id < 0 || text.startsWith('+') || text.startsWith('-')) return std::nullopt;
    ids.push_back(id);
  }
  return ids;
}

Variant InvUidValue(const QStringList& uids) {
  if (uids.isEmpty()) return Variant::Null();
  return Variant(uids.join(',').toStdString());
}

void BindCalendarTable(TDM& dm, varnex::TVARNEXTable& table, const char* name) {
  table.SetSessionName(dm.DBSession.SessionName());
  table.SetDatabaseName(dm.myDatabase.DatabaseName());
  table.SetTableName(name);
  dm.ApplyRightsGuard(table);
}

// The position in kCalendarFields serves as the TCalendarField value, so the array and the enum
// must keep the same order.
TCalendarEvent ReadEvent(const TDataSet& table) {
  TCalendarEvent event;
  for (size_t i = 0; i < kCalendarFields.size(); ++i)
    event.Values[i] = table.FieldByName(kCalendarFields[i].Column)->Value();
  return event;
}

TCalendarResource ReadResource(const TDataSet& table) {
  TCalendarResource r;
  r.Id = table.FieldByName("RESOURCEID")->AsInteger();
  r.Name = table.FieldByName("RESOURCENAME")->AsString();
  r.Color = table.FieldByName("RESOURCECOLOR")->Value();
  r.ImageIndex = table.FieldByName("RESOURCEIDIMAGEINDEX")->Value();
  return r;
}

namespace {

// The table must be open already, and its cursor is left at the end.
template <typename T, typename R>
std::vector<T> ReadAll(TDataSet& table, R read) {
  std::vector<T> out;
  for (table.First(); !table.Eof(); table.Next()) out.push_back(read(table));
  return out;
}

}  // namespace

std::vector<TCalendarEvent> ReadEvents(TDataSet& table) { return ReadAll<TCalendarEvent>(table, ReadEvent); }

std::vector<TCalendarResource> ReadResources(TDataSet& table) {
  return ReadAll<TCalendarResource>(table, ReadResource);
}

// Works on a copy, so a failed insert does not leave a generated ID in `event`, and a retry
// inserts again.
bool SaveEvent(TDM& dm, varnex::TVARNEXTable& table, TCalendarEvent& event) {
  TCalendarEvent stored = event;
  const bool ok = Change(dm, table, [&] {
    // An ID that no row has leads to an insert that keeps this ID, which brings back a row deleted
    // in the meantime.
    const bool found = !stored[cfID].IsNull() && table.Locate("ID", stored[cfID], {});
    if (found) {
      table.Edit();
    } else {
      table.Insert();
      if (stored[cfID].IsNull()) stored[cfID] = Variant(GetGUIDString());
    }
    // Every column is written except the ID of a found row. The event therefore has to be a
    // complete row as ReadEvent gives it; a column left unset would overwrite the stored value
    // with Null.
    for (size_t i = 0; i < kCalendarFields.size(); ++i)
      if (i != cfID || !found) table.FieldByName(kCalendarFields[i].Column)->SetValue(stored.Values[i]);
    table.Post();
  });
  if (ok) event = stored;
  return ok;
}

// A Null id or a missing row deletes nothing and still returns true, as the row is gone either
// way.
bool DeleteEvent(TDM& dm, varnex::TVARNEXTable& table, const Variant& id) {
  return Change(dm, table, [&] {
    if (!id.IsNull() && table.Locate("ID", id, {})) table.Delete();
  });
}

bool SaveResource(TDM& dm, varnex::TVARNEXTable& table, TCalendarResource& resource) {
  int id = resource.Id;
  const bool ok = Change(dm, table, [&] {
    if (id > 0 && table.Locate("RESOURCEID", Variant(id), {}))
      table.Edit();
    else
      table.Insert();
    table.FieldByName("RESOURCENAME")->SetAsString(resource.Name);
    table.FieldByName("RESOURCECOLOR")->SetValue(resource.Color);
    table.FieldByName("RESOURCEIDIMAGEINDEX")->SetValue(resource.ImageIndex);
    table.Post();
    // Read back after Post because the table assigns the id on insert. An id whose row is gone is
    // thus replaced by a new one.
    id = table.FieldByName("RESOURCEID")->AsInteger();
  });
  if (ok) resource.Id = id;
  return ok;
}

bool DeleteResource(TDM& dm, varnex::TVARNEXTable& table, int id) {
  return Change(dm, table, [&] {
    if (table.Locate("RESOURCEID", Variant(id), {})) table.Delete();
  });
}

}  // namespace client::views
