#pragma once
// Starting the program when the user logs in: an XDG autostart entry,
// "$XDG_CONFIG_HOME/autostart/dovelfennet.desktop", whose Exec line holds the running program's
// path quoted by the Desktop Entry rules.

#include <QString>
#include <optional>

namespace df {

class Preferences;

// The Exec value that runs `program` with no arguments, the path in double quotes (through
// "env" when it holds a percent sign); none for a path no Exec line can hold (a line break).
std::optional<QString> autostartExec(const QString &program);

// Whether the system now has the requested state: on writes the entry for `program` (by default
// the running program) at once and whole; off removes it, and an entry that was never there
// counts as removed, one still there afterwards does not.
bool setLaunchAtLogin(bool on, const QString &program = {});

// Where the entry lives.
QString autostartEntryPath();

// Moving the program into a folder of applications is offered on no system this runs on.
inline bool offerMoveToApplications(Preferences &)
{
    return false;
}

} // namespace df
