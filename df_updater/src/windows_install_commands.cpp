/*
 * Builds the batch that replaces the installed program and the cmd arguments that run it.
 * installArguments passes the process id, the new files and the install folder as %1 to %3, the
 * order that the batch lines rely on. The batch waits for the process to go, saves the old files,
 * copies the new ones over them and starts the program.
 */
#include "df_updater/windows_install_commands.h"

#include <QStringList>

namespace df::windows {
namespace {

// Windows' own separators whatever the path was written with, so this reads the same on any
// system.
QString quoted(QString path)
{
    return QLatin1Char('"') + path.replace(QLatin1Char('/'), QLatin1Char('\\')) + QLatin1Char('"');
}

} // namespace

QByteArray installBatch()
{
    // robocopy reports failure with codes from 8 up, and "errorlevel 8" means 8 or more. If saving
    // fails, nothing has been replaced yet; if copying fails, /MIR puts the saved files back and
    // removes those that only the new version had.
    static const char *const lines[] = {
        "@echo off",
        ":wait",
        R"(tasklist /FI "PID eq %~1" 2>nul | find "%~1" >nul)",
        R"(if not errorlevel 1 (timeout /t 1 /nobreak >nul & goto wait))",
        R"(robocopy "%~3" "%~dp0saved" /E /R:5 /W:1 >nul & if errorlevel 8 (echo update: the files to replace could not be saved; nothing was changed>>"%APPDATA%\Dovel Fennet\logs\dovel.log" & start "" "%~3\DovelFennet.exe" & exit /b 1))",
        R"(robocopy "%~2" "%~3" /E /R:5 /W:1 >nul & if errorlevel 8 (robocopy "%~dp0saved" "%~3" /MIR /IS /IT /R:5 /W:1 >nul & echo update: copying the new version failed; the old version was put back>>"%APPDATA%\Dovel Fennet\logs\dovel.log") & start "" "%~3\DovelFennet.exe")",
    };
    QByteArray out;
    for (const char *line : lines)
        out += QByteArray(line) + "\r\n";
    return out;
}

QString
installArguments(const QString &batch, qint64 pid, const QString &expanded, const QString &install)
{
    const QStringList command {
        quoted(batch), QString::number(pid), quoted(expanded), quoted(install)
    };
    // /s makes cmd strip just the outer pair of quotes, so the quoted paths inside survive. /v:off
    // keeps a ! in a path literal.
    return QStringLiteral("/d /v:off /s /c \"") + command.join(QLatin1Char(' ')) + QLatin1Char('"');
}

} // namespace df::windows
