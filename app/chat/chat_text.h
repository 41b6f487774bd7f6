#pragma once
// The texts of the chat pane that come from times: a moment's time in its bubble and the day and
// time of a planned send.

#include <QDateTime>
#include <QString>

namespace df {

// "1:05 pm"; preceded by "7/3 " (day/month) when `at` falls on another local day than `now`.
QString timeText(const QDateTime &at, const QDateTime &now);

// "5 Mar, 3:07 pm" in local time; the year is never shown.
QString whenText(const QDateTime &at);

} // namespace df
