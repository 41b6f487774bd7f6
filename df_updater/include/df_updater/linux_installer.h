#pragma once
// The installer of the Linux program: expands a verified archive beside itself, checks that it
// holds the program, and hands over to a small sh script that replaces the program folder's files
// once this process has ended and starts the new program. The application then ends in order.

#include <QString>
#include <df_updater/archive_expansion.h>
#include <df_updater/installer.h>
#include <functional>

namespace df {

class LinuxInstaller : public Installer
{
public:
    static constexpr const char *kProgram = "DovelFennet";
    static constexpr const char *kScript = "install.sh";
    // The environment variable that tells the script where the log is.
    static constexpr const char *kLogVariable = "DF_UPDATE_LOG";

    struct Setup
    {
        // The application's orderly end, started once the script runs.
        std::function<void()> onExit;
        // The running program's resolved path; its folder is the one updated.
        QString executable;
        // The process the script waits for.
        qint64 pid = 0;
        // The log the script writes to when the copy fails; none: it writes nothing.
        QString logFile;
        ExpansionLimits limits;
    };

    explicit LinuxInstaller(Setup setup);

    QCoro::Task<std::optional<QString>> install(QString archivePath, QString version) override;

    // The script's text, the same every time: sh install.sh PID EXPANDED INSTALL.
    static QByteArray script();

private:
    Setup _setup;
};

} // namespace df
