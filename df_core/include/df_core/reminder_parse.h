#pragma once
// The grammar of a typed reminder line ("/remind in 10 minutes stretch", "/reminder @Anna
// tomorrow at 9 call the bank"): whether a line is a reminder command at all, and what it asks
// for. No state and no I/O. Every date and time is read in the zone that `now` carries, so the
// same line means the same wall-clock time wherever it is parsed.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace df {

// A line understood: when, what, for whom.
struct ReminderRequest
{
    QDateTime at; // never before `now`, at most 30 days after it, in `now`'s zone
    QString text; // 1 to 100 UTF-16 code units, the first character upper-cased
    std::optional<QString> friendName; // as in the name list; none for oneself

    bool operator==(const ReminderRequest &) const = default;
};

// A line not understood: the sentence to show the user.
struct ReminderProblem
{
    QString message;

    bool operator==(const ReminderProblem &) const = default;
};

using ReminderParse = std::variant<ReminderRequest, ReminderProblem>;

// How far ahead a reminder may be.
inline constexpr qint64 kReminderHorizonMs = 30LL * 86400 * 1000;
// The longest reminder text, in UTF-16 code units.
inline constexpr qsizetype kReminderTextUnits = 100;

// Whether the line holds the command word "/remind" or "/reminder" (any case) at its start or
// after whitespace, and not as the start of a longer word.
bool isReminderCommand(const QString &text);

// Reads a whole typed line, command word included. `names` are the friend names that may follow
// "@" (empty ones are ignored). Never throws: every line it cannot take is a problem.
ReminderParse parseReminder(const QString &text, const QDateTime &now, const QStringList &names);

// The wall-clock time `date` `time` in the zone of `zoneOf`, as a value in that zone. A time the
// clocks skip (spring forward) moves on by the gap, 2:30 becoming 3:30; a time they pass twice
// (fall back) is the earlier of the two.
QDateTime wallClockTime(const QDateTime &zoneOf, QDate date, QTime time);

// A reminder's time as people read it, relative to `now` and in its zone: "3:05 pm" today,
// "tomorrow 3:05 pm" on the next calendar day, "25/12 3:05 pm" on any other day.
QString reminderTime(const QDateTime &at, const QDateTime &now);

} // namespace df
