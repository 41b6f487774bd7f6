#pragma once
// The installer of the Windows program: expands a verified archive beside itself, checks that it
// holds DovelFennet.exe, and hands over to install.bat, which replaces the program folder's files
// once this process has ended and starts the new program. The application then ends in order.

#include <QString>
#include <df_updater/archive_expansion.h>
#include <df_updater/installer.h>
#include <functional>

namespace df {

class WindowsInstaller : public Installer
{
public:
    static constexpr const char *kProgram = "DovelFennet.exe";
    static constexpr const char *kBatch = "install.bat";

    // `onExit` is the application's orderly end; `executable` the running program's resolved path.
    WindowsInstaller(std::function<void()> onExit, QString executable, ExpansionLimits limits = {});

    QCoro::Task<std::optional<QString>> install(QString archivePath, QString version) override;

private:
    std::function<void()> _onExit;
    QString _executable;
    ExpansionLimits _limits;
};

} // namespace df
