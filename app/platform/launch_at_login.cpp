#include "launch_at_login.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <df_core/log.h>

namespace df {

QString autostartEntryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/dovelfennet.desktop");
}

std::optional<QString> autostartExec(const QString &program)
{
    if (program.isEmpty() || program.contains(QLatin1Char('\n'))
        || program.contains(QLatin1Char('\r')))
        return std::nullopt;
    // Inside the double quotes of an Exec argument these four are escaped with a backslash, and
    // a percent sign is a field code unless doubled.
    QString quoted;
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
            || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    // GLib, which starts the entries of most desktops, looks for the program under its name with
    // the percent signs still doubled and gives up on the entry; "env" is found, and runs the
    // program by its real name once the field codes are expanded.
    if (program.contains(QLatin1Char('%')))
        quoted.prepend(QStringLiteral("env "));
    // The whole is then a string value, where a backslash is written twice.
    return quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
}

bool setLaunchAtLogin(bool on, const QString &program)
{
    const QString path = autostartEntryPath();
    if (!on) {
        if (!QFileInfo::exists(path))
            return true;
        QFile::remove(path);
        if (QFileInfo::exists(path)) {
            logLine(QStringLiteral("The login entry could not be removed: ") + path);
            return false;
        }
        return true;
    }

    const std::optional<QString> exec
        = autostartExec(program.isEmpty() ? QCoreApplication::applicationFilePath() : program);
    if (!exec) {
        logLine(QStringLiteral("The program's path cannot start it at login"));
        return false;
    }
    if (!QDir().mkpath(QFileInfo(path).path())) {
        logLine(QStringLiteral("The folder of login entries could not be made: ") + path);
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        logLine(QStringLiteral("The login entry could not be written: ") + file.errorString());
        return false;
    }
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Dovel Fennet\n"
                                         "Exec=%1\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(*exec);
    file.write(entry.toUtf8());
    if (!file.commit()) {
        logLine(QStringLiteral("The login entry could not be written: ") + file.errorString());
        return false;
    }
    return true;
}

} // namespace df
