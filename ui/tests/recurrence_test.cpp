// Recurring events: the RECURRENCEINFO text, its occurrences beside python3-dateutil's rrule,
// changed and deleted occurrences, rules that cannot be read, and daylight-saving changes.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ui/Recurrence.h"
#include "ui/tests/export_support.h"

namespace ui {
namespace {

using testing::RunTool;
using testing::TToolOutput;

// Compares the recurrence code with python3-dateutil by passing the same rule texts to both and
// matching the occurrence starts as strings. Fixed cases cover known calendar traps, and a seeded
// generator adds a thousand rules, each of which must also survive being written and read back.
// The remaining tests cover what the reader refuses, dates without a time, and whole event lists
// with changed, deleted and unreadable rows. Times are wall-clock values without a zone; a zone is
// applied only in the daylight-saving test, after the expansion.
TWallTime At(int y, int m, int d, int hh = 0, int mm = 0) { return WallTime(QDate(y, m, d), QTime(hh, mm)); }

// The same form as the script's format string, so that both sides can be compared as plain text.
std::string Stamp(const TWallTime& t) { return t.toString("yyyyMMddTHHmmss").toStdString(); }

// Before is exclusive, and Limit caps the number of occurrences; either one ends a rule that has
// no end of its own.
struct TRuleCase {
  std::string Name;
  TWallTime Start;
  QByteArray Info;
  TWallTime Before;
  int Limit = 60;
};

// Each case's occurrence starts, one line per case, as dateutil.rrule gives them.
std::vector<std::string> DateutilOccurrences(const std::vector<TRuleCase>& cases) {
  // The directory and the rules file in it are removed when this goes out of scope, so the script
  // has to run inside this function.
  QTemporaryDir dir;
  const QString path = dir.filePath("rules.txt");
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  for (const TRuleCase& c : cases) {
    // Each case has to fit on one line, so line breaks in the rule travel as a bar, which the
    // script turns back into newlines.
    QByteArray info = c.Info;
    info.replace("\r\n", "|");
    file.write((Stamp(c.Start) + "\t" + Stamp(c.Before) + "\t" + std::to_string(c.Limit) + "\t").c_str());
    file.write(info + "\n");
  }
  // Closing flushes the buffered lines; without it the script could read an incomplete file.
  file.close();
  // The shell passes the script in single quotes, so the Python text itself uses only double
  // quotes. It stops at the first start that is not before the end of the window, or at the limit,
  // as the expansion here is asked to do.
  const TToolOutput run = RunTool(
      "/usr/bin/python3 -c '\n"
      "import sys\n"
      "from datetime import datetime\n"
      "from dateutil.rrule import rrulestr\n"
      "f = \"%Y%m%dT%H%M%S\"\n"
      "for line in open(sys.argv[1]):\n"
      "    start, before, limit, text = line.rstrip(\"\\n\").split(\"\\t\")\n"
      "    b = datetime.strptime(before, f)\n"
      "    r = rrulestr(text.replace(\"|\", \"\\n\"), dtstart=datetime.strptime(start, f), forceset=True)\n"
      "    out = []\n"
      "    for d in r:\n"
      "        if d >= b or len(out) >= int(limit): break\n"
      "        out.append(d.strftime(f))\n"
      "    print(\" \".join(out))\n"
      "' " +
      path.toStdString());
  EXPECT_EQ(run.Status, 0) << run.Text;
  std::vector<std::string> lines;
  // A case without occurrences prints an empty line, which must be kept because results are
  // matched to cases by position. The newline at the end of the output adds no extra entry, as the
  // loop ends when it reaches the end of the text.
  size_t at = 0;
  while (at < run.Text.size()) {
    const size_t end = run.Text.find('\n', at);
    lines.push_back(run.Text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

std::string OurOccurrences(const TRuleCase& c) {
  const std::optional<TRecurrenceInfo> info = ParseRecurrenceInfo(c.Info);
  // This word can match no line of dateutil's, so a rule that is not read fails the comparison
  // instead of looking like a rule without occurrences.
  if (!info) return "unreadable";
  std::string out;
  for (const TOccurrence& o : ExpandRecurrence(*info, c.Start, c.Before, c.Limit)) {
    if (!out.empty()) out += ' ';
    out += Stamp(o.Start);
  }
  return out;
}

void ExpectSameAsDateutil(const std::vector<TRuleCase>& cases) {
  const std::vector<std::string> theirs = DateutilOccurrences(cases);
  // Guards the indexing below when the script stopped early and printed fewer lines.
  ASSERT_EQ(theirs.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(OurOccurrences(cases[i]), theirs[i]) << cases[i].Name << ": " << cases[i].Info.toStdString();
}

TEST(Recurrence, RulesGiveDateutilsOccurrences) {
  // A start that does not match its rule is not an occurrence: from Friday 2 January 2026,
  // BYDAY=MO with COUNT=2 gives 5 and 12 January. An UNTIL that falls exactly on an occurrence
  // still includes it, as in the first case.
  const std::vector<TRuleCase> cases = {
      {"every 2 days until", At(2026, 2, 1, 9), "RRULE:FREQ=DAILY;INTERVAL=2;UNTIL=20260215T090000",
       At(2027, 1, 1)},
      {"Monday and Wednesday 10 times", At(2026, 1, 5, 10), "RRULE:FREQ=WEEKLY;BYDAY=MO,WE;COUNT=10",
       At(2027, 1, 1)},
      {"monthly on the 31st", At(2026, 1, 31, 8, 30), "RRULE:FREQ=MONTHLY;BYMONTHDAY=31;COUNT=8", At(2030, 1, 1)},
      {"monthly from the 31st", At(2026, 1, 31, 8, 30), "RRULE:FREQ=MONTHLY;COUNT=5", At(2030, 1, 1)},
      {"last Friday", At(2026, 1, 1, 12), "RRULE:FREQ=MONTHLY;BYDAY=-1FR;COUNT=6", At(2030, 1, 1)},
      {"29 February", At(2024, 2, 29, 9), "RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29;COUNT=3", At(2040, 1, 1)},
      {"yearly from 29 February", At(2024, 2, 29, 9), "RRULE:FREQ=YEARLY;COUNT=3", At(2040, 1, 1)},
      {"deleted occurrences", At(2026, 3, 2, 9),
       "RRULE:FREQ=WEEKLY;COUNT=6\r\nEXDATE:20260309T090000\r\nEXDATE:20260323T090000,20260330T090000",
       At(2027, 1, 1)},
      {"last work day", At(2026, 1, 1, 17), "RRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1;COUNT=5",
       At(2030, 1, 1)},
      {"second Tuesday of November", At(2026, 1, 1, 9), "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=2TU;COUNT=3",
       At(2040, 1, 1)},
      {"20th Monday of the year", At(2026, 1, 1, 9), "RRULE:FREQ=YEARLY;BYDAY=20MO;COUNT=3", At(2040, 1, 1)},
      {"every 2 weeks from Sunday", At(2026, 1, 4, 9), "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,SU;WKST=SU;COUNT=6",
       At(2027, 1, 1)},
      {"start not matching", At(2026, 1, 2, 9), "RRULE:FREQ=WEEKLY;BYDAY=MO;COUNT=2", At(2027, 1, 1)},
      {"no end, bounded by the window", At(2026, 1, 1, 7), "RRULE:FREQ=DAILY", At(2026, 2, 1)},
  };
  ExpectSameAsDateutil(cases);
  // The cases are not empty on both sides.
  EXPECT_EQ(OurOccurrences(cases[0]), "20260201T090000 20260203T090000 20260205T090000 20260207T090000 "
                                      "20260209T090000 20260211T090000 20260213T090000 20260215T090000");
  // Months without a 31st are skipped, not moved to their last day, and do not use up the count:
  // February, April, June, September and November are missing, yet there are eight starts.
  EXPECT_EQ(OurOccurrences(cases[2]), "20260131T083000 20260331T083000 20260531T083000 20260731T083000 "
                                      "20260831T083000 20261031T083000 20261231T083000 20270131T083000");
  EXPECT_EQ(OurOccurrences(cases[5]), "20240229T090000 20280229T090000 20320229T090000");
  // COUNT is applied before the exclusions: the six starts run from 2 March to 6 April, and taking
  // out 9, 23 and 30 March leaves three.
  EXPECT_EQ(OurOccurrences(cases[7]), "20260302T090000 20260316T090000 20260406T090000");
}

// Gives one to three weekdays, possibly with repeats. With max_ordinal at 0 they stay plain
// weekdays; otherwise each gets an ordinal from 1 to max_ordinal, negative about half the time to
// count from the end.
std::vector<TRecurDay> RandomDays(std::mt19937& rng, int max_ordinal) {
  std::vector<TRecurDay> days;
  const int n = 1 + static_cast<int>(rng() % 3);
  for (int i = 0; i < n; ++i) {
    TRecurDay d;
    d.Weekday = 1 + static_cast<int>(rng() % 7);
    if (max_ordinal > 0) {
      d.Ordinal = 1 + static_cast<int>(rng() % static_cast<unsigned>(max_ordinal));
      if (rng() % 2) d.Ordinal = -d.Ordinal;
    }
    days.push_back(d);
  }
  return days;
}

// Gives between one and most values from lo to hi, both included, with repeats possible. With sign
// set, about a third are negated; the callers pass a lo of 1, so 0, which the reader refuses as a
// month day, cannot come up.
std::vector<int> RandomList(std::mt19937& rng, int lo, int hi, bool sign, int most) {
  std::vector<int> values;
  const int n = 1 + static_cast<int>(rng() % static_cast<unsigned>(most));
  for (int i = 0; i < n; ++i) {
    int v = lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1));
    if (sign && rng() % 3 == 0) v = -v;
    values.push_back(v);
  }
  return values;
}

TEST(Recurrence, RandomRulesGiveDateutilsOccurrences) {
  // The fixed seed makes a failing case, named by its number, come back on the next run.
  std::mt19937 rng(60);
  std::vector<TRuleCase> cases;
  for (int i = 0; i < 1000; ++i) {
    TRecurrenceInfo info;
    TRecurrenceRule& r = info.Rule;
    // The cast needs the four frequencies to be numbered 0 to 3.
    r.Frequency = static_cast<TRecurFrequency>(rng() % 4);
    r.Interval = rng() % 4 == 0 ? 1 + static_cast<int>(rng() % 10) : 1;
    const TWallTime start = WallTime(QDate(2020, 1, 1).addDays(rng() % 3650),
                                     QTime(static_cast<int>(rng() % 24), 15 * static_cast<int>(rng() % 4)));
    // A rule gets a count, an end or neither, but not both, since the reader refuses COUNT
    // together with UNTIL.
    switch (rng() % 3) {
      case 0: r.Count = 1 + static_cast<int>(rng() % 30); break;
      case 1: r.Until = start.addDays(rng() % 800).addSecs(static_cast<int>(rng() % 86400)); break;
      default: break;
    }
    // For daily and weekly rules the two bits switch two parts on independently; for monthly and
    // yearly ones the number picks one of four forms.
    const unsigned shape = rng() % 4;
    switch (r.Frequency) {
      case TRecurFrequency::Daily:
        if (shape & 1) r.ByDay = RandomDays(rng, 0);
        if (shape & 2) r.ByMonthDay = RandomList(rng, 1, 28, true, 3);
        if (rng() % 3 == 0) r.ByMonth = RandomList(rng, 1, 12, false, 4);
        break;
      case TRecurFrequency::Weekly:
        // Weekly rules get weekdays without ordinals and no month days, because the reader refuses
        // both.
        if (shape & 1) r.ByDay = RandomDays(rng, 0);
        if (shape & 2) r.WeekStart = 1 + static_cast<int>(rng() % 7);
        if (rng() % 4 == 0) r.ByMonth = RandomList(rng, 1, 12, false, 4);
        break;
      case TRecurFrequency::Monthly:
      case TRecurFrequency::Yearly: {
        const bool yearly = r.Frequency == TRecurFrequency::Yearly;
        if (rng() % 2) r.ByMonth = RandomList(rng, 1, 12, false, 3);
        // In a yearly rule without months an ordinal counts through the year, as in the 20th
        // Monday, so it may go up to 52. Otherwise it counts within a month, where four of each
        // weekday are certain.
        const int ordinals = yearly && r.ByMonth.empty() ? 52 : 4;
        if (shape == 1) r.ByMonthDay = RandomList(rng, 1, 28, true, 3);
        if (shape == 2) r.ByDay = RandomDays(rng, ordinals);
        if (shape == 3) {
          // BYSETPOS picks from the set that another part produces, and the reader refuses it
          // alone, so the weekdays are filled in as well.
          r.ByDay = RandomDays(rng, 0);
          r.BySetPos = RandomList(rng, 1, 4, true, 2);
        }
        break;
      }
    }
    const TWallTime before = start.addYears(3);
    // Some of the rule's own occurrences excluded.
    if (rng() % 5 == 0) {
      const std::vector<TOccurrence> all = ExpandRecurrence(info, start, before, 60);
      // The check for an empty list also prevents a modulus by zero. The same start may be drawn
      // twice, so repeated exclusions are covered too.
      for (int k = 0; k < 2 && !all.empty(); ++k) info.ExDates.push_back({all[rng() % all.size()].Start, false});
    }
    const QByteArray text = FormatRecurrenceInfo(info);
    // The text must read back to the same rule before it is handed to dateutil, or the two sides
    // could be expanding different rules.
    ASSERT_EQ(ParseRecurrenceInfo(text), info) << text.toStdString();
    cases.push_back({"random " + std::to_string(i), start, text, before, 60});
  }
  ExpectSameAsDateutil(cases);
  // Most rules have occurrences in their window, so the comparison says something.
  const auto empty =
      std::count_if(cases.begin(), cases.end(), [](const TRuleCase& c) { return OurOccurrences(c).empty(); });
  EXPECT_LT(empty, 150);
}

TEST(Recurrence, ReaderRefusesWhatItDoesNotUnderstand) {
  // Among these are parts given twice, numbers out of range, a day that does not exist (30
  // February), a UTC end, zoned exclusions and lower-case keywords. One bad part refuses the whole
  // text; it is not skipped.
  const char* refused[] = {
      "",
      "EXDATE:20260101T090000",
      "RRULE:FREQ=HOURLY",
      "RRULE:INTERVAL=2",
      "RRULE:FREQ=DAILY;BYHOUR=9",
      "RRULE:FREQ=DAILY;COUNT=2;UNTIL=20260101T000000",
      "RRULE:FREQ=DAILY;COUNT=0",
      "RRULE:FREQ=DAILY;INTERVAL=0",
      "RRULE:FREQ=DAILY;INTERVAL=10000",
      "RRULE:FREQ=DAILY;FREQ=DAILY",
      "RRULE:FREQ=WEEKLY;BYDAY=1MO",
      "RRULE:FREQ=WEEKLY;BYMONTHDAY=3",
      "RRULE:FREQ=MONTHLY;BYDAY=6MO",
      "RRULE:FREQ=MONTHLY;BYMONTHDAY=0",
      "RRULE:FREQ=MONTHLY;BYMONTHDAY=32",
      "RRULE:FREQ=YEARLY;BYMONTH=13",
      "RRULE:FREQ=DAILY;BYSETPOS=1",
      "RRULE:FREQ=DAILY;UNTIL=20260101T090000Z",
      "RRULE:FREQ=DAILY;UNTIL=20260230T090000",
      "RRULE:FREQ=DAILY\r\nRRULE:FREQ=WEEKLY",
      "RRULE:FREQ=DAILY\r\nEXDATE;TZID=Europe/Berlin:20260101T090000",
      "RRULE:FREQ=DAILY\r\nEXDATE;VALUE=DATE:20260101T090000",
      "RRULE:FREQ=DAILY\r\nDTSTART:20260101T090000",
      "RRULE:FREQ=DAILY;BYDAY=XX",
      "RRULE:FREQ=DAILY;BYDAY=",
      "rrule:freq=daily",
  };
  for (const char* text : refused) EXPECT_FALSE(ParseRecurrenceInfo(text)) << text;
  // A blob of the original pack: binary.
  EXPECT_FALSE(ParseRecurrenceInfo(QByteArray("\x01\x00\x00\x00RRULE:FREQ=DAILY", 20)));
  // A valid rule followed by bytes outside ASCII is refused as well, not cut off at the last
  // readable day.
  EXPECT_FALSE(ParseRecurrenceInfo("RRULE:FREQ=DAILY;BYDAY=MO\xc3\xa4"));

  // What it reads is written back as it was.
  const char* kept[] = {
      "RRULE:FREQ=DAILY",
      "RRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=10;BYDAY=MO,WE;WKST=SU",
      "RRULE:FREQ=MONTHLY;UNTIL=20261231T235959;BYDAY=-1FR,+2MO;BYMONTH=1,7",
      "RRULE:FREQ=YEARLY;UNTIL=20301231;BYMONTHDAY=-1;BYSETPOS=1,-1\r\nEXDATE;VALUE=DATE:20270131\r\n"
      "EXDATE:20280131T090000",
  };
  // The comparison is byte by byte, so these texts list their parts in the order the writer uses.
  for (const char* text : kept) {
    const auto info = ParseRecurrenceInfo(text);
    ASSERT_TRUE(info) << text;
    QByteArray expected(text);
    // A plus sign is read but not written back, the one difference allowed here.
    expected.replace("+2MO", "2MO");
    EXPECT_EQ(FormatRecurrenceInfo(*info), expected);
  }
  // LF alone and empty lines are read too.
  EXPECT_EQ(ParseRecurrenceInfo("RRULE:FREQ=DAILY\n\nEXDATE:20260101T090000,20260102T090000\n")->ExDates.size(), 2u);
}

TEST(Recurrence, UntilADateTakesTheWholeDayAndExdateADateTheDay) {
  const auto info = ParseRecurrenceInfo("RRULE:FREQ=DAILY;UNTIL=20260105\r\nEXDATE;VALUE=DATE:20260103");
  ASSERT_TRUE(info);
  const std::vector<TOccurrence> o = ExpandRecurrence(*info, At(2026, 1, 1, 18), At(2027, 1, 1));
  // The days from 1 to 5 January less the excluded 3rd make four. The 18:00 start on the 5th
  // counts although UNTIL names only the date.
  ASSERT_EQ(o.size(), 4u);
  EXPECT_EQ(o[1].Start, At(2026, 1, 2, 18));
  EXPECT_EQ(o[2].Start, At(2026, 1, 4, 18));
  EXPECT_EQ(o[2].Index, 3);  // the excluded day keeps its index
  EXPECT_EQ(o[3].Start, At(2026, 1, 5, 18));
}

TEST(Recurrence, OccurrencesKeepTheirWallClockTimeAcrossDaylightSaving) {
  const QTimeZone berlin("Europe/Berlin");
  // Without the zone's data the offsets checked below would mean nothing.
  ASSERT_TRUE(berlin.isValid());
  std::vector<TEventRecurrence> events(1);
  events[0].Id = "{P}";
  events[0].EventType = etPattern;
  events[0].Start = At(2026, 3, 16, 9);
  events[0].Finish = At(2026, 3, 16, 10, 30);
  events[0].RecurrenceInfo = "RRULE:FREQ=WEEKLY;COUNT=4";
  // The window and the events are wall times, so the expansion itself knows nothing of the clock
  // change.
  const std::vector<TShownEvent> shown = ShownEvents(events, At(2026, 3, 1), At(2026, 5, 1));
  ASSERT_EQ(shown.size(), 4u);
  std::vector<int> offsets;
  for (const TShownEvent& s : shown) {
    const QDateTime start = InZone(s.Start, berlin);
    const QDateTime finish = InZone(s.Finish, berlin);
    EXPECT_EQ(start.time(), QTime(9, 0));
    EXPECT_EQ(finish.time(), QTime(10, 30));
    // 5400 seconds is the hour and a half from 09:00 to 10:30 in elapsed time, as no occurrence
    // spans the change itself.
    EXPECT_EQ(start.secsTo(finish), 5400);
    offsets.push_back(start.offsetFromUtc());
  }
  // The starts are 16, 23 and 30 March and 6 April: the first two are an hour ahead of UTC, the
  // last two are two hours ahead.
  EXPECT_EQ(offsets, (std::vector<int>{3600, 3600, 7200, 7200}));  // the clocks changed on 29 March
}

TEST(Recurrence, ChangedDeletedAndUnreadablePatterns) {
  std::vector<TEventRecurrence> events(6);
  // The pattern's own starts are 2, 9, 16, 23 and 30 March, with indexes 0 to 4; the rows below
  // refer to it by its Id and to an occurrence by its index.
  events[0] = {"{P}", "", etPattern, -1, At(2026, 3, 2, 9), At(2026, 3, 2, 10), "RRULE:FREQ=WEEKLY;COUNT=5"};
  // The second occurrence moved to a Wednesday afternoon, the fourth deleted by a row.
  events[1] = {"{C}", "{P}", etChangedOccurrence, 1, At(2026, 3, 11, 15), At(2026, 3, 11, 16), ""};
  events[2] = {"{D}", "{P}", etDeletedOccurrence, 3, At(2026, 3, 23, 9), At(2026, 3, 23, 10), ""};
  // Rules that cannot be read: the pack's binary blob, a part we do not know.
  events[3] = {"{B}", "", etPattern, -1, At(2026, 3, 4, 8), At(2026, 3, 4, 9), QByteArray("\x02\x00\xff\x10", 4)};
  // This row starts on 1 April at 08:00, after the window below has ended, so it is absent from
  // the expected list.
  events[4] = {"{H}", "", etPattern, -1, At(2026, 4, 1, 8), At(2026, 4, 1, 9), "RRULE:FREQ=DAILY;BYHOUR=8"};
  events[5] = {"{S}", "", etSingle, -1, At(2026, 3, 9, 23), At(2026, 3, 10, 1), ""};

  const std::vector<TShownEvent> shown = ShownEvents(events, At(2026, 3, 1), At(2026, 4, 1));
  // Each entry holds the position of the row in events, the occurrence index or -1, start, finish,
  // and a flag set for an unreadable rule. Such a pattern is shown once, at its own start. The
  // moved occurrence points to its own row but keeps index 1, index 3 is gone, and the list is
  // ordered by start across all rows.
  const std::vector<TShownEvent> expected = {
      {0, 0, At(2026, 3, 2, 9), At(2026, 3, 2, 10), false},
      {3, -1, At(2026, 3, 4, 8), At(2026, 3, 4, 9), true},
      {5, -1, At(2026, 3, 9, 23), At(2026, 3, 10, 1), false},
      {1, 1, At(2026, 3, 11, 15), At(2026, 3, 11, 16), false},
      {0, 2, At(2026, 3, 16, 9), At(2026, 3, 16, 10), false},
      {0, 4, At(2026, 3, 30, 9), At(2026, 3, 30, 10), false},
  };
  EXPECT_EQ(shown, expected);

  // The same days from dateutil: the pattern without the replaced occurrences, plus the moved one.
  const std::vector<std::string> theirs = DateutilOccurrences(
      {{"moved and deleted", At(2026, 3, 2, 9),
        "RRULE:FREQ=WEEKLY;COUNT=5\r\nEXDATE:20260309T090000,20260323T090000\r\nRDATE:20260311T150000",
        At(2026, 4, 1)}});
  std::string ours;
  // Only the pattern and its moved occurrence are compared, as dateutil was not given the other
  // rows.
  for (const TShownEvent& s : shown)
    if (s.Event <= 1) ours += (ours.empty() ? "" : " ") + Stamp(s.Start);
  ASSERT_EQ(theirs.size(), 1u);
  EXPECT_EQ(ours, theirs[0]);

  // A window that only touches the second part of the overnight event, and one before everything.
  const std::vector<TShownEvent> night = ShownEvents(events, At(2026, 3, 10), At(2026, 3, 11));
  // The event from 23:00 on the 9th to 01:00 on the 10th overlaps the window although it starts
  // before it. The pattern adds nothing, since its second occurrence now starts on the 11th at
  // 15:00.
  ASSERT_EQ(night.size(), 1u);
  EXPECT_EQ(night[0].Event, 5);
  // The window ends exactly when the first occurrence starts, and its end is exclusive.
  EXPECT_TRUE(ShownEvents(events, At(2026, 1, 1), At(2026, 3, 2, 9)).empty());
  // Nothing was changed in the rows given.
  EXPECT_EQ(events[3].RecurrenceInfo, QByteArray("\x02\x00\xff\x10", 4));
}

}  // namespace
}  // namespace ui
