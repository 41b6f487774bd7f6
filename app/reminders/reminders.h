#pragma once
// Reminders the user set for themselves and the ones friends set. For now no reminder is kept
// or falls due.

#include "reminders/scheduled_sends.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace df {

class AppState;
class Preferences;

struct Reminder
{
    QString id;
    QString text;
};

class ReminderCenter
{
public:
    ReminderCenter(Preferences &prefs, AppState &state)
        : _prefs(prefs)
        , _state(state)
    { }

    // Runs when a reminder falls due.
    std::function<void(const Reminder &)> onDue;

    // Loads the stored reminders and starts watching for due ones.
    void start() { }

    // Handles a typed line when it is a reminder command (showing its own result) and answers
    // true; any other line is left to the caller. No line is a command until reminders arrive.
    QCoro::Task<bool> command(QString line)
    {
        Q_UNUSED(line);
        co_return false;
    }

private:
    [[maybe_unused]] Preferences &_prefs;
    [[maybe_unused]] AppState &_state;
};

} // namespace df
