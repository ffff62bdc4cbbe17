// The calendar's month: 10,000 recurring events expanded into one month's occurrences, and
// the month view laid out (its 42 days and each day's events), beside python3-dateutil's
// rrule expanding the same rules into the same month.
//   Expand/ours        ShownEvents over May 2026
//   Expand/dateutil    rrulestr(...).between(...) for every rule (time measured inside python3)
//   MonthView/ours     ShownEvents over the month view's six weeks and EventsOfDays for its days
// Run by hand (build/bin/calendar_bench); no test runs it. Target: the month view in < 0.1 s.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ui/Recurrence.h"
#include "ui/SchedulerLayout.h"

namespace {

constexpr int kEvents = 10000;

const std::vector<ui::TEventRecurrence>& Events() {
  static const std::vector<ui::TEventRecurrence> events = [] {
    std::mt19937 rng(10000);
    const char* rules[] = {"RRULE:FREQ=DAILY", "RRULE:FREQ=DAILY;INTERVAL=3", "RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR",
                           "RRULE:FREQ=WEEKLY;INTERVAL=2", "RRULE:FREQ=MONTHLY;BYMONTHDAY=15",
                           "RRULE:FREQ=MONTHLY;BYDAY=-1FR", "RRULE:FREQ=YEARLY",
                           "RRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1"};
    std::vector<ui::TEventRecurrence> out(kEvents);
    for (int i = 0; i < kEvents; ++i) {
      ui::TEventRecurrence& e = out[static_cast<size_t>(i)];
      e.Id = QString::number(i);
      e.EventType = ui::etPattern;
      e.Start = ui::WallTime(QDate(2025, 1, 1).addDays(rng() % 480), QTime(static_cast<int>(rng() % 24), 0));
      e.Finish = e.Start.addSecs(3600);
      e.RecurrenceInfo = rules[rng() % std::size(rules)];
    }
    return out;
  }();
  return events;
}

const ui::TWallTime kFrom = ui::WallTime(QDate(2026, 5, 1), QTime(0, 0));
const ui::TWallTime kTo = ui::WallTime(QDate(2026, 6, 1), QTime(0, 0));

void ExpandOurs(benchmark::State& state) {
  size_t n = 0;
  for (auto _ : state) n = ui::ShownEvents(Events(), kFrom, kTo).size();
  state.counters["occurrences"] = static_cast<double>(n);
}

void ExpandDateutil(benchmark::State& state) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("rules.txt").toStdString();
  {
    std::ofstream out(path);
    for (const ui::TEventRecurrence& e : Events())
      out << e.Start.toString("yyyyMMddTHHmmss").toStdString() << '\t' << e.RecurrenceInfo.toStdString() << '\n';
  }
  const std::string command =
      "/usr/bin/python3 -c 'import sys, time\n"
      "from datetime import datetime\n"
      "from dateutil.rrule import rrulestr\n"
      "rules = [l.rstrip(\"\\n\").split(\"\\t\") for l in open(sys.argv[1])]\n"
      "t = time.perf_counter()\n"
      "n = 0\n"
      "for s, r in rules:\n"
      "    n += len(rrulestr(r, dtstart=datetime.strptime(s, \"%Y%m%dT%H%M%S\"))"
      ".between(datetime(2026, 5, 1), datetime(2026, 6, 1), inc=True))\n"
      "print(time.perf_counter() - t, n)\n"
      "' " + path;
  for (auto _ : state) {
    FILE* p = popen(command.c_str(), "r");
    double seconds = 0;
    long n = 0;
    if (!p || std::fscanf(p, "%lf %ld", &seconds, &n) != 2) {
      if (p) pclose(p);
      state.SkipWithError("python3-dateutil did not run");
      return;
    }
    pclose(p);
    state.SetIterationTime(seconds);
    state.counters["occurrences"] = static_cast<double>(n);
  }
}

void MonthViewOurs(benchmark::State& state) {
  const std::vector<QDate> days = ui::VisibleDays(ui::TSchedulerView::Month, QDate(2026, 5, 1));
  const ui::TWallTime from = ui::WallTime(days.front(), QTime(0, 0));
  const ui::TWallTime to = ui::WallTime(days.back().addDays(1), QTime(0, 0));
  size_t cells = 0;
  for (auto _ : state) {
    const std::vector<ui::TShownEvent> shown = ui::ShownEvents(Events(), from, to);
    cells = 0;
    for (const std::vector<int>& of_day : ui::EventsOfDays(shown, days)) cells += of_day.size();
    benchmark::DoNotOptimize(cells);
  }
  state.counters["entries"] = static_cast<double>(cells);
}

}  // namespace

BENCHMARK(ExpandOurs)->Name("Expand/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(ExpandDateutil)->Name("Expand/dateutil")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(MonthViewOurs)->Name("MonthView/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
