// The program: one instance per user session, a host window for the engine, and the application
// library from the data folder beside the program.
#include "entry_arguments.h"
#include "host_window.h"
#include "platform_choice.h"
#include "single_instance.h"

#include <QApplication>
#include <df_core/clock.h>
#include <df_core/log.h>

namespace {

// The log line of the platform choice, written before the application opens the log itself.
void logPlatform(const QString &line)
{
    if (line.isEmpty())
        return;
    df::Log log(df::Clock::system());
    if (log.open(df::Log::defaultFolder()))
        log.write(line);
}

} // namespace

int main(int argc, char **argv)
{
    // Read before Qt sees them: every argument reaches the application, in order.
    const std::vector<std::string> arguments = entryArguments(argc, argv);

    SingleInstance instance;
    if (!instance.claim()) {
        instance.wakeFirst(1000);
        return 0;
    }

    // Asked on the command line rather than through QT_QPA_PLATFORM, so the programs we start
    // (a browser, an image tool) still get the session's own platform. Put first, a platform
    // the user names on the command line still wins.
    const PlatformChoice platform = choosePlatform(SessionEnvironment::current());
    std::vector<char *> qtArguments(argv, argv + argc);
    char platformOption[] = "-platform";
    QByteArray platformName = platform.platform.toLatin1();
    if (!platform.platform.isEmpty() && argc > 0)
        qtArguments.insert(qtArguments.begin() + 1, { platformOption, platformName.data() });
    int qtArgc = int(qtArguments.size());
    qtArguments.push_back(nullptr);

    // Every view is painted in software. Said so, the film's frames are turned into pictures on
    // the processor too, which for a film's sizes costs far less than a round trip through a GL
    // context (on a machine without a graphics card, a GL drawn in software).
    QApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(qtArgc, qtArguments.data());
    QApplication::setApplicationName(QStringLiteral("DovelFennet"));
    QApplication::setApplicationDisplayName(QStringLiteral("Dovel Fennet"));
    QApplication::setDesktopFileName(QStringLiteral("DovelFennet"));
    logPlatform(platform.logLine);

    df::engine::EngineProject project("data");
    project.entryArguments = arguments;
    HostWindow window(project);
    if (!window.createScaled(QStringLiteral("Dovel Fennet"), QPoint(10, 10), QSize(1280, 720)))
        return 1;

    instance.listen();
    QObject::connect(&instance, &SingleInstance::wakeRequested, &window, &HostWindow::sendReopen);
    return app.exec();
}
