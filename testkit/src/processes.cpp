#include "df_testkit/processes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace df::testing {

Xvfb::Xvfb(QSize size)
    : _server(std::make_unique<QProcess>())
{
    // -displayfd makes Xvfb pick a free display and print its number once it accepts clients.
    const QString screen = QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height());
    _server->start(QStringLiteral("Xvfb"),
                   { QStringLiteral("-displayfd"),
                     QStringLiteral("1"),
                     QStringLiteral("-screen"),
                     QStringLiteral("0"),
                     screen,
                     QStringLiteral("-nolisten"),
                     QStringLiteral("tcp") });
    if (!_server->waitForStarted(5000))
        return;
    QByteArray out;
    QDeadlineTimer deadline(10000);
    while (!out.contains('\n') && !deadline.hasExpired()) {
        _server->waitForReadyRead(100);
        out += _server->readAllStandardOutput();
    }
    const QByteArray number = out.trimmed();
    if (!number.isEmpty())
        _display = QStringLiteral(":") + QString::fromLatin1(number);
}

Xvfb::~Xvfb()
{
    if (_server->state() != QProcess::NotRunning) {
        _server->terminate();
        if (!_server->waitForFinished(3000))
            _server->kill();
        _server->waitForFinished(1000);
    }
}

bool screenshot(const QString &display, const QString &pngPath)
{
    QProcess import;
    import.start(QStringLiteral("import"),
                 { QStringLiteral("-display"),
                   display,
                   QStringLiteral("-window"),
                   QStringLiteral("root"),
                   QStringLiteral("png:") + pngPath });
    return import.waitForFinished(20000) && import.exitStatus() == QProcess::NormalExit
        && import.exitCode() == 0;
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

} // namespace df::testing
