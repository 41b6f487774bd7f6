#pragma once
// The texts of the chat pane that come from times: a moment's time in its bubble and the day and
// time of a planned send.

#include <QDateTime>
#include <QString>
#include <optional>

namespace df {

// "1:05 pm"; preceded by "7/3 " (day/month) when `at` falls on another local day than `now`.
QString timeText(const QDateTime &at, const QDateTime &now);

// "5 Mar, 3:07 pm" in local time; the year is never shown.
QString whenText(const QDateTime &at);

// "3:07 pm"; midnight reads "12:00 am" and noon "12:00 pm".
QString clockText(const QTime &time);

// The time of day a person typed: "3", "3pm", "3:07 p.m.", "15:07", "1507", "3.07". An hour from
// 1 to 11 without am or pm is the next of its two to come after `notBefore` (the time now, when
// the day is today: "4" at 10 am means 4 pm); when both or neither still come it falls in the same
// half of the day as `before` (the time the box showed before), so "4" over "1:28 pm" means 4 pm.
// 0 and 12 to 23 read as the 24-hour clock. None when the text names no time.
std::optional<QTime>
typedTime(const QString &typed, const QTime &before, const QTime &notBefore = QTime());

} // namespace df
