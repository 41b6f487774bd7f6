/*
 * Installs a verified release on Linux by handing the file replacement to a shell script that
 * outlives this process. The program expands and checks the archive, writes the script beside it,
 * starts it detached and then asks the application to end. The script waits for the process id to
 * go, saves what it will replace, copies the new tree over the install folder and starts the
 * program again. If the copy fails, it puts the old files back from what it saved.
 */
#include "df_updater/linux_installer.h"

#include "df_updater/install_steps.h"
#include "df_updater/platform_installer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <df_core/log.h>
#include <stdexcept>

namespace df {
namespace {

// Waits for the old process, saves what the copy replaces and marks what it adds, copies, starts
// the program from its folder in a session of its own. A failed copy puts the saved files back,
// takes the added ones away, starts the old program and says so in the log.
constexpr char kScriptText[]
    = R"sh(# Puts a verified update in place once the program has ended, then starts it again.
# sh install.sh PID EXPANDED INSTALL
pid=$1
expanded=$2
install=$3
work=$(dirname -- "$expanded")
saved=$work/saved
added=$work/added
log=${DF_UPDATE_LOG:-/dev/null}

note() {
    printf '%s %s\n' "$(date +%Y-%m-%dT%H:%M:%S.%3N)" "$1" >>"$log" 2>/dev/null
}

# A process that has ended but is not yet reaped counts as gone.
alive() {
    state=$(sed -n 's/.*) \(.\).*/\1/p' "/proc/$1/stat" 2>/dev/null)
    [ -n "$state" ] && [ "$state" != Z ]
}

start() {
    (cd -- "$install" && exec setsid ./DovelFennet </dev/null >/dev/null 2>&1) &
}

# Once a program runs again, this try's folder (the expanded tree, the saved files, this script)
# has done its work; only an update folder of ours is ever removed.
clean() {
    case ${work##*/} in
    df-update-?*) cd / && rm -rf -- "$work" ;;
    esac
}

# Files the copy replaces go to $saved; what it adds is marked under $added, a folder by one
# mark for the whole folder.
save() {
    rm -rf -- "$saved" "$added" &&
    mkdir -p -- "$saved" "$added/files" "$added/folders" &&
    (cd -- "$expanded" && find . ! -name . -exec sh -c '
        install=$1 saved=$2 added=$3
        shift 3
        for entry; do
            [ -d "$install/${entry%/*}" ] || continue
            if [ -e "$install/$entry" ] || [ -L "$install/$entry" ]; then
                [ -d "$install/$entry" ] && continue
                mkdir -p -- "$saved/${entry%/*}" &&
                    cp -P -p -- "$install/$entry" "$saved/$entry" || exit 1
            elif [ -d "$entry" ]; then
                mkdir -p -- "$added/folders/${entry%/*}" && : >"$added/folders/$entry" || exit 1
            else
                mkdir -p -- "$added/files/${entry%/*}" && : >"$added/files/$entry" || exit 1
            fi
        done' sh "$install" "$saved" "$added" {} +)
}

restore() {
    (cd -- "$added/folders" && find . -type f -exec sh -c '
        install=$1; shift; for entry; do rm -rf -- "$install/$entry"; done' sh "$install" {} +)
    (cd -- "$added/files" && find . -type f -exec sh -c '
        install=$1; shift; for entry; do rm -f -- "$install/$entry"; done' sh "$install" {} +)
    (cd -- "$saved" && find . ! -type d -exec sh -c '
        install=$1; shift; for entry; do cp -P -p -f -- "$entry" "$install/$entry"; done' \
        sh "$install" {} +)
}

while alive "$pid"; do sleep 1; done
if ! save >/dev/null 2>&1; then
    note "update: the files to replace could not be saved; nothing was changed"
    start
    clean
    exit 1
fi
if cp -R -f -- "$expanded/." "$install/" >/dev/null 2>&1; then
    start
    clean
    exit 0
fi
restore >/dev/null 2>&1
note "update: copying the new version failed; the old version was put back"
start
clean
exit 1
)sh";

} // namespace

LinuxInstaller::LinuxInstaller(Setup setup)
    : _setup(std::move(setup))
{ }

// The text is fixed, and the process id and folders reach it as arguments, so a path with spaces
// or quotes needs no escaping. When saving, an existing ./data/version is copied under "saved",
// while a new folder ./data/new gets a single mark under "added/folders". Its contents are skipped
// because their parent is not in the install folder, and restoring removes that folder whole.
QByteArray LinuxInstaller::script()
{
    return QByteArray(kScriptText);
}

QCoro::Task<std::optional<QString>> LinuxInstaller::install(QString archivePath, QString version)
{
    const QString program = QLatin1String(kProgram);
    QCoro::Task<QString> expanding = expandRelease(archivePath, program, version, _setup.limits);
    const QString expanded = co_await std::move(expanding);
    // The executable's path is already resolved by platformInstaller, so this is the real program
    // folder even when the program was started through a link.
    const QString installFolder = QFileInfo(_setup.executable).absolutePath();
    // A text ends the install without starting the script or calling onExit: the running program
    // stays open and shows where the new one is.
    if (std::optional<QString> elsewhere = cannotChange(installFolder, program, expanded))
        co_return elsewhere;

    const QString folder = QFileInfo(archivePath).absolutePath();
    const QString scriptPath = folder + QLatin1Char('/') + QLatin1String(kScript);
    const QByteArray text = script();
    QSaveFile file(scriptPath);
    // The script must be committed before the shell starts, so that it never reads a half-written
    // file.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw std::runtime_error("the install script could not be written");

    QProcess starter;
    // Naming the shell explicitly means the script file needs no execute permission.
    starter.setProgram(QStringLiteral("/bin/sh"));
    // The script works in the parent of the expanded folder: for /tmp/df-update-a1B2c3/expanded it
    // keeps its saved files in /tmp/df-update-a1B2c3 and removes that folder at the end. It does
    // so only if the name begins with "df-update-", so that prefix must stay in step with the one
    // the download uses.
    starter.setArguments({ scriptPath, QString::number(_setup.pid), expanded, installFolder });
    starter.setWorkingDirectory(folder);
    // The whole environment is passed on because the script starts the new program, which inherits
    // its display and session settings from it. An empty log path is harmless: the script then
    // writes its notes to /dev/null.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kLogVariable), _setup.logFile);
    starter.setProcessEnvironment(environment);
    // With the null device on all three streams, the script does not hold on to a terminal or pipe
    // of the program that is ending.
    starter.setStandardInputFile(QProcess::nullDevice());
    starter.setStandardOutputFile(QProcess::nullDevice());
    starter.setStandardErrorFile(QProcess::nullDevice());
    // A detached process is not ended with its parent, which the script depends on. If it cannot
    // start, the throw comes before onExit and the program keeps running.
    if (!starter.startDetached())
        throw std::runtime_error("the install script could not be started");
    logLine(QStringLiteral("update: handed over to the install script"));
    // This comes last because the script checks once a second whether this process has gone and
    // copies nothing before then.
    if (_setup.onExit)
        _setup.onExit();
    // No value means handed over, not finished: a later copy failure shows up only in the log and
    // in the old version starting again.
    co_return std::nullopt;
}

std::shared_ptr<Installer> platformInstaller(std::function<void()> onExit)
{
    // The values are matched to the fields of Setup by position, so their order must follow its
    // declaration. The empty braces leave the expansion limits at their defaults.
    return std::make_shared<LinuxInstaller>(LinuxInstaller::Setup {
        std::move(onExit),
        QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath(),
        QCoreApplication::applicationPid(),
        Log::shared().filePath(),
        {} });
}

} // namespace df
