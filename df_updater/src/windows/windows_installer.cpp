/*
 * Installs an update on Windows by expanding the archive and leaving the copying to a detached cmd
 * batch. The batch waits for this process to end, so install starts it first and calls the exit
 * callback afterwards. A returned text replaces the installation and is shown to the person; an
 * empty result means the batch is running. Failing to write or start the batch throws.
 */
#include "df_updater/windows_installer.h"

#include "df_updater/install_steps.h"
#include "df_updater/platform_installer.h"
#include "df_updater/windows_install_commands.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <df_core/log.h>
#include <stdexcept>

namespace df {

WindowsInstaller::WindowsInstaller(std::function<void()> onExit,
                                   QString executable,
                                   ExpansionLimits limits)
    : _onExit(std::move(onExit))
    , _executable(std::move(executable))
    , _limits(limits)
{ }

QCoro::Task<std::optional<QString>> WindowsInstaller::install(QString archivePath, QString version)
{
    const QString program = QLatin1String(kProgram);
    QCoro::Task<QString> expanding = expandRelease(archivePath, program, version, _limits);
    const QString expanded = co_await std::move(expanding);
    const QString installFolder = QFileInfo(_executable).absolutePath();
    // Decided before the batch is written, so in this case nothing is started and _onExit is not
    // called.
    if (std::optional<QString> elsewhere = cannotChange(installFolder, program, expanded))
        co_return elsewhere;

    // The batch lies beside the archive because it keeps its copy of the old files in a folder
    // next to itself.
    const QString batch
        = QFileInfo(archivePath).absolutePath() + QLatin1Char('/') + QLatin1String(kBatch);
    const QByteArray text = windows::installBatch();
    QSaveFile file(batch);
    // A short write counts as a failure, and no file appears under the batch's name before commit.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw std::runtime_error("the install batch could not be written");

    // cmd parses its own command line, so it is given whole rather than as quoted arguments.
    QProcess starter;
    starter.setProgram(qEnvironmentVariable("ComSpec", QStringLiteral("cmd.exe")));
    starter.setNativeArguments(windows::installArguments(
        batch, QCoreApplication::applicationPid(), expanded, installFolder));
    starter.setWorkingDirectory(QFileInfo(archivePath).absolutePath());
    if (!starter.startDetached())
        throw std::runtime_error("the install batch could not be started");
    logLine(QStringLiteral("update: handed over to the install batch"));
    if (_onExit)
        _onExit();
    co_return std::nullopt;
}

std::shared_ptr<Installer> platformInstaller(std::function<void()> onExit)
{
    // The canonical path resolves symbolic links, so the folder to replace is the one holding the
    // real executable.
    return std::make_shared<WindowsInstaller>(
        std::move(onExit), QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
}

} // namespace df
