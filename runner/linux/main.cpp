// The program: one instance per user session, a host window for the engine, and the application
// library from the data folder beside the program.
#include "entry_arguments.h"
#include "host_window.h"
#include "single_instance.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // Read before Qt sees them: every argument reaches the application, in order.
    const std::vector<std::string> arguments = entryArguments(argc, argv);

    SingleInstance instance;
    if (!instance.claim()) {
        instance.wakeFirst(1000);
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("DovelFennet"));
    QApplication::setApplicationDisplayName(QStringLiteral("Dovel Fennet"));
    QApplication::setDesktopFileName(QStringLiteral("DovelFennet"));

    df::engine::EngineProject project("data");
    project.entryArguments = arguments;
    HostWindow window(project);
    if (!window.createScaled(QStringLiteral("Dovel Fennet"), QPoint(10, 10), QSize(1280, 720)))
        return 1;

    instance.listen();
    QObject::connect(&instance, &SingleInstance::wakeRequested, &window, &HostWindow::sendReopen);
    return app.exec();
}
