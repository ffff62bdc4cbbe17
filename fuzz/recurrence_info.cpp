// A calendar event's RECURRENCEINFO, as a stored row (or the original pack's blob) hands it over.
#include <cstdlib>

#include "fuzz/fuzz_target.h"
#include "ui/Recurrence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray blob(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const std::optional<ui::TRecurrenceInfo> info = ui::ParseRecurrenceInfo(blob);
  // An event of this rule, shown over a year as the views do; unreadable rules show once.
  std::vector<ui::TEventRecurrence> events(1);
  events[0].Id = "{E}";
  events[0].EventType = ui::etPattern;
  events[0].Start = ui::WallTime(QDate(2026, 1, 31), QTime(9, 30));
  events[0].Finish = events[0].Start.addSecs(3600);
  events[0].RecurrenceInfo = blob;
  const ui::TWallTime from = ui::WallTime(QDate(2026, 6, 1), QTime(0, 0));
  const ui::TWallTime to = ui::WallTime(QDate(2027, 6, 1), QTime(0, 0));
  const std::vector<ui::TShownEvent> shown = ui::ShownEvents(events, from, to);
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i].Start >= to || shown[i].Finish <= from) std::abort();
    if (i > 0 && shown[i].Start <= shown[i - 1].Start) std::abort();
  }
  if (!info) {
    if (!shown.empty()) std::abort();  // the start lies before the window
    return 0;
  }
  // What is written back reads back the same.
  const std::optional<ui::TRecurrenceInfo> again = ui::ParseRecurrenceInfo(ui::FormatRecurrenceInfo(*info));
  if (!again || !(*again == *info)) std::abort();
  return 0;
}
