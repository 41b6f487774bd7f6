#pragma once
// What the Windows installer hands to the system, as pure functions: the batch file that puts
// the update in place and the arguments that start it through cmd.

#include <QByteArray>
#include <QString>

namespace df::windows {

// install.bat, six lines each ending in CR LF. Its arguments: the old process's id, the expanded
// folder and the install folder, each taken without its quotes (%~1 to %~3) and quoted again where
// used, so a path with spaces reaches every tool whole. It waits until the process has gone, saves
// the install folder beside itself, copies the expanded tree over it and starts the program; when
// saving or copying fails (robocopy 8 or more), it puts the saved folder back, writes a line to
// the log and starts the old program.
QByteArray installBatch();

// The arguments after "cmd" for the batch file, as one command line: AutoRun off, delayed
// expansion off, and /s so that cmd strips exactly the outer pair of quotes and keeps the quoted
// paths inside. Windows paths hold no double quote, so quoting each one is enough.
QString
installArguments(const QString &batch, qint64 pid, const QString &expanded, const QString &install);

} // namespace df::windows
