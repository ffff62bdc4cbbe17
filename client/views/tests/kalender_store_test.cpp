// The calendar's storage over a real 5200 database: every field of an event and a resource
// written and read back, INVUID and RESOURCEID as comma text, the rights, and a failed save.
#include <gtest/gtest.h>

#include "client/views/KalenderStore.h"
#include "client/views/tests/views_test_support.h"
#include "engine/components/varnexdb_session.h"
#include "platform/db/sysutils.h"

namespace client::views {
namespace {

using Kind = ScriptedMessages::Kind;
using platform::db::Variant;

// Takes raw byte values, zeros included, so that blob fields can hold data that is not text.
Variant Bytes(std::initializer_list<uint8_t> b) { return Variant::FromBytes(std::vector<uint8_t>(b)); }
Variant Text(const char* t) { return Variant(std::string(t)); }

// Binds one table object for events and one for resources to the same connection. Neither is
// opened here; the tests hand them to the save and delete functions just as they are bound.
class KalenderStoreTest : public testing::TConnectedTest {
 protected:
  KalenderStoreTest() {
    BindCalendarTable(*dm_, events_, kCalendarTable);
    BindCalendarTable(*dm_, resources_, kCalendarResourceTable);
  }
  // The events as a fresh table reads them.
  std::vector<TCalendarEvent> Stored() {
    // A separate table object has to fetch its rows from the database, so a value that merely
    // stayed in the buffer of events_ cannot pass for a stored one.
    varnex::TVARNEXTable t;
    BindCalendarTable(*dm_, t, kCalendarTable);
    t.Open();
    return ReadEvents(t);
  }
  int Rows() { return dm_->SqlGetInt("SELECT COUNT(*) FROM TCALENDAR"); }

  varnex::TVARNEXTable events_;
  varnex::TVARNEXTable resources_;
};

// Fills the fields with distinct, recognisable values but leaves cfID unset. That makes the result
// a new event: SaveEvent inserts it and puts the new id into the caller's object.
TCalendarEvent FullEvent() {
  TCalendarEvent e;
  e[cfParentID] = Text("{0B1C2D3E-4F50-4162-8374-95A6B7C8D9E0}");
  e[cfCaption] = Text("Wartung Drucker");
  e[cfLocation] = Text("Raum 2.14");
  // The literal is split after \xBC because f and e are hex digits too and would otherwise be read
  // as part of the escape. The line break and the two-byte letter must both come back unchanged.
  e[cfMessage] = Text("Toner tauschen\r\nTrommel pr\xC3\xBC" "fen");
  e[cfStart] = Variant::FromDate(46140.375);  // 2026-04-27 09:00
  // The fraction is the part of the day: 0.4375 * 24 = 10.5, so 10:30, ninety minutes after the
  // start.
  e[cfFinish] = Variant::FromDate(46140.4375);
  e[cfActualStart] = Variant(int32_t{540});
  e[cfActualFinish] = Variant(int32_t{630});
  e[cfEventType] = Variant(int32_t{1});
  e[cfLabelColor] = Variant(int32_t{0x0000FF});
  e[cfOptions] = Variant(int32_t{3});
  e[cfState] = Variant(int32_t{2});
  e[cfRecurrenceIndex] = Variant(int32_t{-1});
  e[cfRecurrenceInfo] = Bytes({'R', 'R', 'U', 'L', 'E', ':', 'F', 'R', 'E', 'Q', '=', 'D', 'A', 'I', 'L', 'Y'});
  // 0.364583333336 * 24 is 8.75, so 08:45, which agrees with the 15 minutes before a 09:00 start
  // in the next field.
  e[cfReminderDate] = Variant::FromDate(46140.364583333336);
  e[cfReminderMinutesBeforeStart] = Variant(int32_t{15});
  // The zero and the bytes above 0x7F would be cut off or changed if the blob were handled as text
  // anywhere on the way.
  e[cfReminderResourcesData] = Bytes({0x01, 0x00, 0xFF, 0x7F});  // the original pack's kind of blob
  // The ids 3 and 7 as comma text in a blob. Most tests store no such resources, and the save is
  // still expected to succeed.
  e[cfResourceID] = Variant::FromBytes({'3', ',', '7'});
  e[cfTaskComplete] = Variant(int32_t{50});
  e[cfTaskIndex] = Variant(int32_t{4});
  e[cfTaskLinks] = Bytes({0x00, 0x00, 0x00, 0x02, 0xC0});
  e[cfTaskStatus] = Variant(int32_t{1});
  e[cfSyncID] = Text("00000000A1B2C3D4E5F6");
  e[cfInvUID] = InvUidValue({"{U1}", "{U2}"});
  return e;
}

TEST_F(KalenderStoreTest, EveryFieldSurvivesAWriteAndAReRead) {
  TCalendarEvent e = FullEvent();
  // SaveEvent changes its argument: the id it assigns is needed by the comparison, the second save
  // and the delete below.
  ASSERT_TRUE(SaveEvent(*dm_, events_, e));
  // 32 hex digits, four hyphens and two braces make 38 characters.
  EXPECT_EQ(e[cfID].AsString().size(), 38u);  // a new GUID
  std::vector<TCalendarEvent> stored = Stored();
  ASSERT_EQ(stored.size(), 1u);
  // Compared field by field so that a failure names the column. Values and kCalendarFields share
  // one index, and the new id is compared as well.
  for (size_t i = 0; i < kCalendarFields.size(); ++i)
    EXPECT_EQ(stored[0].Values[i], e.Values[i]) << kCalendarFields[i].Column;
  // Plain SQL shows the column as it is stored: the ids joined by a comma without a space.
  EXPECT_EQ(dm_->SqlGetStr("SELECT INVUID FROM TCALENDAR"), "{U1},{U2}");

  // Changed and written again: the same row, the new value, every other field as it was.
  e[cfCaption] = Text("Wartung Drucker 2");
  // An empty list becomes null, not empty text; the check on the row read back depends on that
  // difference.
  e[cfInvUID] = InvUidValue({});
  // The event now carries an id, so this save has to update its row. A second row would fail the
  // size check.
  ASSERT_TRUE(SaveEvent(*dm_, events_, e));
  stored = Stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0], e);
  EXPECT_TRUE(stored[0][cfInvUID].IsNull());

  ASSERT_TRUE(DeleteEvent(*dm_, events_, e[cfID]));
  EXPECT_EQ(Rows(), 0);
  EXPECT_TRUE(msgs_.All().empty());
}

TEST_F(KalenderStoreTest, ResourcesKeepTheirIdsAndEventsShareThem) {
  // An Id of 0 marks a resource that is not stored yet. SaveResource replaces it with the assigned
  // number, so both structs must be saved before their ids are used.
  TCalendarResource room{0, "Raum 2.14", Variant(int32_t{0x00FF00}), Variant::Null()};
  TCalendarResource printer{0, "Drucker", Variant::Null(), Variant(int32_t{3})};
  ASSERT_TRUE(SaveResource(*dm_, resources_, room));
  ASSERT_TRUE(SaveResource(*dm_, resources_, printer));
  EXPECT_GT(room.Id, 0);
  EXPECT_NE(room.Id, printer.Id);
  TCalendarEvent shared = FullEvent();
  // The ids are known only after the two saves, so the blob is built here. Ids 1 and 2, for
  // example, would give the three bytes of "1,2".
  shared[cfResourceID] = Variant::FromBytes([&] {
    const QByteArray t = FormatResourceIds({room.Id, printer.Id});
    return std::vector<uint8_t>(t.begin(), t.end());
  }());
  ASSERT_TRUE(SaveEvent(*dm_, events_, shared));

  varnex::TVARNEXTable t;
  BindCalendarTable(*dm_, t, kCalendarResourceTable);
  t.Open();
  // The comparison includes the order: the resources are expected in the order they were saved,
  // with null colours and images still null.
  EXPECT_EQ(ReadResources(t), (std::vector<TCalendarResource>{room, printer}));
  const std::vector<uint8_t> ids = Stored()[0][cfResourceID].AsBytes();
  EXPECT_EQ(ParseResourceIds(QByteArray(reinterpret_cast<const char*>(ids.data()), static_cast<qsizetype>(ids.size()))),
            (std::vector<int>{room.Id, printer.Id}));

  room.Name = "Raum 3.01";
  ASSERT_TRUE(SaveResource(*dm_, resources_, room));
  ASSERT_TRUE(DeleteResource(*dm_, resources_, printer.Id));
  // This table stayed open while the rows were changed through resources_, so it has to fetch them
  // again.
  t.Refresh();
  EXPECT_EQ(ReadResources(t), (std::vector<TCalendarResource>{room}));
}

TEST(ResourceIds, CommaTextAndBlobsItCannotRead) {
  EXPECT_EQ(FormatResourceIds({3, 7, 12}), "3,7,12");
  EXPECT_EQ(FormatResourceIds({}), "");
  // Reading accepts a space after the comma, although FormatResourceIds writes none.
  EXPECT_EQ(ParseResourceIds("3, 7,12"), (std::vector<int>{3, 7, 12}));
  // Empty text is a valid list without ids. It yields a result holding an empty vector, unlike the
  // blobs below, which yield no result at all.
  EXPECT_EQ(ParseResourceIds(""), std::vector<int>{});
  // An empty item, a negative number, a letter and binary data are each refused as a whole. The
  // last array needs its explicit length, because construction from a plain C string would stop at
  // the first zero byte.
  for (const QByteArray& bad : {QByteArray("3,,7"), QByteArray("-1"), QByteArray("x"), QByteArray("\x01\x00\x00", 3)})
    EXPECT_FALSE(ParseResourceIds(bad)) << bad.toHex().toStdString();
}

TEST_F(KalenderStoreTest, RightsAreCheckedWithTheStandardMessage) {
  TCalendarEvent e = FullEvent();
  // Takes away a single right and leaves the others, so the refusal can only come from the one
  // under test.
  dm_->DBRecht = kAllRights & ~CANINSERT;
  EXPECT_FALSE(SaveEvent(*dm_, events_, e));
  EXPECT_EQ(msgs_.Texts(Kind::kError), std::vector<std::string>{kNoRightsMessage});
  EXPECT_EQ(Rows(), 0);
  // A refused insert must not leave an id behind. With one, the save after the right is restored
  // would look for an existing row instead of inserting.
  EXPECT_TRUE(e[cfID].IsNull());  // the event as it was
  TCalendarResource r{0, "Raum", Variant::Null(), Variant::Null()};
  EXPECT_FALSE(SaveResource(*dm_, resources_, r));
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TCALENDARRESOURCE"), 0);

  dm_->DBRecht = kAllRights;
  ASSERT_TRUE(SaveEvent(*dm_, events_, e));
  dm_->DBRecht = kAllRights & ~CANEDIT;
  // The copy has the id of the stored row, so saving it is an edit and needs CANEDIT, not
  // CANINSERT.
  TCalendarEvent changed = e;
  changed[cfCaption] = Text("anders");
  EXPECT_FALSE(SaveEvent(*dm_, events_, changed));
  EXPECT_EQ(changed[cfCaption], Text("anders"));  // the values kept for another try
  dm_->DBRecht = kAllRights & ~CANDELETE;
  EXPECT_FALSE(DeleteEvent(*dm_, events_, e[cfID]));
  EXPECT_EQ(Stored(), std::vector<TCalendarEvent>{e});
  // One message for each refusal: the new event, the new resource, the edit and the delete.
  EXPECT_EQ(msgs_.Count(Kind::kError), 4u);
}

TEST_F(KalenderStoreTest, ATableLockedElsewhereShowsTheMessageOnceAndKeepsTheValues) {
  TCalendarEvent e = FullEvent();
  ASSERT_TRUE(SaveEvent(*dm_, events_, e));
  TCalendarEvent changed = e;
  changed[cfCaption] = Text("anders");
  // Holds the events table from outside the session, so the save fails although the rights are
  // there.
  testing::THeldTable held(dm_->DatabaseDir(), kCalendarTable);
  EXPECT_FALSE(SaveEvent(*dm_, events_, changed));
  EXPECT_EQ(msgs_.Count(Kind::kError), 1u);
  EXPECT_EQ(changed[cfCaption], Text("anders"));
  // The id has to survive the failure, since the retry at the end needs it to reach the same row.
  EXPECT_EQ(changed[cfID], e[cfID]);
  held.Release();
  EXPECT_EQ(Stored(), std::vector<TCalendarEvent>{e});  // the row as it was
  EXPECT_TRUE(SaveEvent(*dm_, events_, changed));       // and saved once the lock is gone
}

TEST_F(KalenderStoreTest, DismissClearsTheReminderAndSnoozeMovesIt) {
  TCalendarEvent e = FullEvent();
  // 29 March 2026, the day the clocks change: times read back as they were written.
  const ui::TWallTime start = ui::WallTime(QDate(2026, 3, 29), QTime(9, 0));
  e[cfStart] = DateTimeValue(start);
  // 15 minutes before 09:00 gives 08:45, the time the reminder list has to report below.
  e[cfReminderDate] = DateTimeValue(ui::ReminderDateFor(start, 15));
  ASSERT_TRUE(SaveEvent(*dm_, events_, e));
  TCalendarEvent plain = FullEvent();
  // An event without a reminder date is stored beside the other one to show that ReadReminders
  // leaves it out.
  plain[cfReminderDate] = Variant::Null();
  ASSERT_TRUE(SaveEvent(*dm_, events_, plain));

  const auto reminders = ReadReminders(*dm_, events_);
  // The result can be empty-handed, so it is checked before the list inside is used. A list
  // without entries is a different, successful answer.
  ASSERT_TRUE(reminders);
  ASSERT_EQ(reminders->size(), 1u);
  const QString id = QString::fromStdString(e[cfID].AsString());
  const ui::TReminder expected{id, "Wartung Drucker", start, ui::WallTime(QDate(2026, 3, 29), QTime(8, 45))};
  EXPECT_EQ((*reminders)[0], expected);

  // The new time is worked out from the old reminder time: 08:45 becomes 08:50. Reading row 0
  // relies on this event having been saved first.
  ASSERT_TRUE(SnoozeReminder(*dm_, events_, id, ui::SnoozedReminderDate((*reminders)[0].ReminderDate)));
  EXPECT_EQ(WallTimeOf(Stored()[0][cfReminderDate]), ui::WallTime(QDate(2026, 3, 29), QTime(8, 50)));
  ASSERT_TRUE(DismissReminder(*dm_, events_, id));
  EXPECT_TRUE(Stored()[0][cfReminderDate].IsNull());
  EXPECT_TRUE(ReadReminders(*dm_, events_)->empty());
  EXPECT_TRUE(msgs_.All().empty());
}

TEST_F(KalenderStoreTest, ANewEventFromOtherViewsStoresItsLinkedItems) {
  const ui::TWallTime now = ui::WallTime(QDate(2026, 4, 27), QTime(14, 5, 30));
  // The seconds in the time matter: 14:05:30 must come back exactly, as both start and finish,
  // because NewEvent gives the event no length.
  TCalendarEvent linked = NewEvent(now, "", "X", "", {"u1", "u2"});
  ASSERT_TRUE(SaveEvent(*dm_, events_, linked));
  TCalendarEvent plain = NewEvent(now, "Lager", "Neuer Termin", "Termin mit 0 verkn\xC3\xBCpften Inventaren", {});
  ASSERT_TRUE(SaveEvent(*dm_, events_, plain));
  EXPECT_EQ(Rows(), 2);
  EXPECT_EQ(dm_->SqlGetStr("SELECT INVUID FROM TCALENDAR WHERE CAPTION = 'X'"), "u1,u2");
  EXPECT_EQ(dm_->SqlGetInt("SELECT COUNT(*) FROM TCALENDAR WHERE INVUID IS NULL"), 1);
  const std::vector<TCalendarEvent> stored = Stored();
  ASSERT_EQ(stored.size(), 2u);
  // The order of the two rows is not assumed; the caption decides which one is the linked event.
  const ui::TEventFields f = EventFieldsOf(stored[0][cfCaption] == Text("X") ? stored[0] : stored[1]);
  EXPECT_EQ(f.Start, now);
  EXPECT_EQ(f.Finish, now);
  EXPECT_EQ(f.Subject, "X");
  EXPECT_TRUE(msgs_.All().empty());
}

TEST_F(KalenderStoreTest, TheEditorWritesBlobsItCannotReadOnlyWhenTheUserChangesThem) {
  TCalendarEvent e = FullEvent();
  e[cfResourceID] = Bytes({0x07, 0x00, 0x01});                    // the original pack's
  e[cfRecurrenceInfo] = Bytes({0x01, 0x00, 0x00, 0x00, 0x2A, 0x00});
  ASSERT_TRUE(SaveEvent(*dm_, events_, e));
  // Fields that cannot be decoded get an empty display value here, while the raw blobs stay in the
  // event. This snapshot is what later edits are compared with.
  const ui::TEventFields before = EventFieldsOf(e);
  EXPECT_FALSE(before.Recurrence);  // shown as a single event
  EXPECT_TRUE(before.Resources.empty());
  EXPECT_TRUE(before.Reminder);

  ui::TEventFields after = before;
  after.Subject = "Wartung Kopierer";
  TCalendarEvent edited = e;
  // ApplyEventFields writes what differs between before and after. Only the subject does, so both
  // unreadable blobs have to pass through byte for byte.
  ApplyEventFields(before, after, edited);
  ASSERT_TRUE(SaveEvent(*dm_, events_, edited));
  TCalendarEvent expected = e;
  expected[cfCaption] = Text("Wartung Kopierer");
  EXPECT_EQ(Stored(), std::vector<TCalendarEvent>{expected});

  // Now the user's values differ from the empty ones in the snapshot, so the old blobs are
  // replaced: the resources become the text "3,7" and the recurrence becomes the rule text.
  after.Resources = {3, 7};
  after.Recurrence = ui::ParseRecurrenceInfo("RRULE:FREQ=WEEKLY;COUNT=4")->Rule;
  after.Reminder = false;
  ApplyEventFields(before, after, edited);
  ASSERT_TRUE(SaveEvent(*dm_, events_, edited));
  const TCalendarEvent stored = Stored()[0];
  EXPECT_EQ(stored[cfResourceID], Variant::FromBytes({'3', ',', '7'}));
  EXPECT_EQ(stored[cfRecurrenceInfo].AsBytes(), (std::vector<uint8_t>{'R', 'R', 'U', 'L', 'E', ':', 'F', 'R', 'E', 'Q',
                                                                       '=', 'W', 'E', 'E', 'K', 'L', 'Y', ';', 'C', 'O',
                                                                       'U', 'N', 'T', '=', '4'}));
  // A rule also makes the event a pattern; type and recurrence blob have to agree.
  EXPECT_EQ(stored[cfEventType], Variant(int32_t{ui::etPattern}));
  EXPECT_TRUE(stored[cfReminderDate].IsNull());
  // These three fields are not touched by the edit, so they must equal what was first saved.
  EXPECT_EQ(stored[cfTaskLinks], e[cfTaskLinks]);
  EXPECT_EQ(stored[cfReminderResourcesData], e[cfReminderResourcesData]);
  EXPECT_EQ(stored[cfSyncID], e[cfSyncID]);
  EXPECT_EQ(EventFieldsOf(stored).Recurrence, after.Recurrence);
}

}  // namespace
}  // namespace client::views
