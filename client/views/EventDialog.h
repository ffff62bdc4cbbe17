#pragma once
// How other forms open the calendar's new-event dialog (the calendar view's OpenEventDialog).

#include <QString>
#include <QStringList>

#include <functional>

#include "ui/Recurrence.h"

namespace client::views {

// Prepares a new event with start and finish `date`, the location, caption and message and,
// when `uids` is not empty, INVUID their comma text, then opens the event editor on it; the
// event is stored only when the user saves it there. Empty when no calendar view is made.
using TOpenEventDialog = std::function<void(const ui::TWallTime& date, const QString& location,
                                            const QString& subject, const QString& body,
                                            const QStringList& uids)>;

}  // namespace client::views
